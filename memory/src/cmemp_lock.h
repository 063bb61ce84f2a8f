/* The front-end lock (cmem_lock): one atomic exchange to take it, a release store to give it back. */
#ifndef CMEMP_LOCK_H
#define CMEMP_LOCK_H

#include <sched.h>

#include "cmem_records.h"

static inline void cmemp_lock_init(cmem_lock *lock)
{
    __atomic_store_n(&lock->state, 0u, __ATOMIC_RELAXED);
}

static inline void cmemp_lock_take(cmem_lock *lock)
{
    while (__atomic_exchange_n(&lock->state, 1u, __ATOMIC_ACQUIRE) != 0) {
        /* Wait for it to look free before trying again, so that waiters do not bounce the line. */
        for (unsigned spins = 0; __atomic_load_n(&lock->state, __ATOMIC_RELAXED) != 0; ++spins) {
            if (spins < 64)
                __builtin_ia32_pause();
            else
                sched_yield();
        }
    }
}

static inline void cmemp_lock_give(cmem_lock *lock)
{
    __atomic_store_n(&lock->state, 0u, __ATOMIC_RELEASE);
}

#endif
