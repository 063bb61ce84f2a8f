/* Reference-count record: a release callback and an atomic 32-bit count. A retain of a count that has
 * reached 0 fails; the last release issues a full barrier and calls the callback with the record's
 * address. Every counted driver object embeds one.
 *
 * Every access to a count is sequentially consistent: each change is an atomic read-modify-write that also
 * publishes what its thread wrote before it, and all changes of all counts fall in one order that every thread
 * sees. */
#ifndef CUTILS_REFCOUNT_H
#define CUTILS_REFCOUNT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cutils_refcount {
    void (*release)(struct cutils_refcount *record);
    uint32_t count;
} cutils_refcount;

/* Sets the callback and the starting count; no other thread may see the record yet. */
static inline void cutils_refcount_init(cutils_refcount *record, void (*release)(cutils_refcount *record),
                                        uint32_t count)
{
    record->release = release;
    __atomic_store_n(&record->count, count, __ATOMIC_SEQ_CST);
}

static inline uint32_t cutils_refcount_get(const cutils_refcount *record)
{
    return __atomic_load_n(&record->count, __ATOMIC_SEQ_CST);
}

/* Adds a reference for a caller that already holds one, so the count cannot be 0. */
static inline void cutils_refcount_retain(cutils_refcount *record)
{
    __atomic_add_fetch(&record->count, 1u, __ATOMIC_SEQ_CST);
}

/* Adds a reference unless the count has reached 0; returns 1 when it took one. */
static inline int cutils_refcount_try_retain(cutils_refcount *record)
{
    uint32_t count = __atomic_load_n(&record->count, __ATOMIC_SEQ_CST);
    do {
        if (count == 0)
            return 0;
    } while (!__atomic_compare_exchange_n(&record->count, &count, count + 1, 1, __ATOMIC_SEQ_CST,
                                          __ATOMIC_SEQ_CST));
    return 1;
}

static inline void cutilsp_refcount_last(cutils_refcount *record)
{
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    record->release(record);
}

/* Drops a reference the caller holds; the last one runs the callback. */
static inline void cutils_refcount_release(cutils_refcount *record)
{
    if (__atomic_sub_fetch(&record->count, 1u, __ATOMIC_SEQ_CST) == 0)
        cutilsp_refcount_last(record);
}

/* Drops a reference unless the count has already reached 0 (a release too many from an application);
 * returns 1 when it dropped one. The last one runs the callback. */
static inline int cutils_refcount_try_release(cutils_refcount *record)
{
    uint32_t count = __atomic_load_n(&record->count, __ATOMIC_SEQ_CST);
    do {
        if (count == 0)
            return 0;
    } while (!__atomic_compare_exchange_n(&record->count, &count, count - 1, 1, __ATOMIC_SEQ_CST,
                                          __ATOMIC_SEQ_CST));
    if (count == 1)
        cutilsp_refcount_last(record);
    return 1;
}

#ifdef __cplusplus
}
#endif

#endif
