/* Mutexes, static mutexes, spinlocks, semaphores and sync objects of the OS layer.
 *
 * Every function returns 0 for success and nonzero for failure unless its comment says otherwise. */
#ifndef OSU_SYNC_H
#define OSU_SYNC_H

#include <pthread.h>
#include <semaphore.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef pthread_mutex_t osup_mutex;
typedef pthread_mutex_t osup_spinlock;
typedef sem_t osup_sem;

/* The process-wide static mutexes, created at library load and kept until unload. */
typedef enum osup_static_mutex_id {
    OSUP_STATIC_MUTEX_CCTX_DEFAULT = 0,      /* the default common context */
    OSUP_STATIC_MUTEX_CDBG_INIT = 1,         /* serialises the debug start-up */
    OSUP_STATIC_MUTEX_CDBG_INIT_THREAD = 2,  /* guards the record of the thread running the debug start-up */
    OSUP_STATIC_MUTEX_FREE_3 = 3,
    OSUP_STATIC_MUTEX_CL_CMAR_ADAPTER = 4,   /* the OpenCL runtime's process-wide command-runtime adapter */
    OSUP_STATIC_MUTEX_FREE_5 = 5,
    OSUP_STATIC_MUTEX_FREE_6 = 6,
    OSUP_STATIC_MUTEX_FREE_7 = 7,
    OSUP_STATIC_MUTEX_FREE_8 = 8,
    OSUP_STATIC_MUTEX_FREE_9 = 9,
    OSUP_STATIC_MUTEX_FREE_10 = 10,
    OSUP_STATIC_MUTEX_C_LOCALE = 11,         /* the "C" locale of number parsing */
    OSUP_STATIC_MUTEX_HIST_DUMP = 12,        /* the memory-report thread */
} osup_static_mutex_id;

enum { osup_static_mutex_count = 13 };

/* Static mutex `index` (0 to osup_static_mutex_count - 1); NULL for any other index. */
osup_mutex *osup_mutex_static_get(int index);

/* A plain (default-kind) mutex owned by its caller. */
int osup_d_mutex_init(osup_mutex *mutex);
int osup_d_mutex_term(osup_mutex *mutex);
int osup_mutex_lock(osup_mutex *mutex);
int osup_mutex_unlock(osup_mutex *mutex);

/* Spinlocks are plain mutexes on this platform. */
int osup_spinlock_init(osup_spinlock *lock);
int osup_spinlock_lock(osup_spinlock *lock);
int osup_spinlock_unlock(osup_spinlock *lock);
int osup_spinlock_term(osup_spinlock *lock);

/* Process-private counting semaphores. */
int osup_sem_init(osup_sem *sem, unsigned int value);
int osup_sem_term(osup_sem *sem);
int osup_sem_post(osup_sem *sem);
/* 0 when acquired, 1 when it would block (or fails). */
int osup_sem_trywait(osup_sem *sem);
/* Waits, retrying while interrupted; 0 when acquired. */
int osup_sem_wait(osup_sem *sem);
/* Waits at most `timeout_ns` nanoseconds (a CLOCK_REALTIME deadline); 0 when acquired, 1 on timeout or failure. */
int osup_sem_timedwait(osup_sem *sem, uint64_t timeout_ns);

/* An event: a flag with a condition variable on CLOCK_MONOTONIC and an error-checking mutex. */
typedef struct osup_sync_object {
    pthread_cond_t cond;
    pthread_mutex_t mutex;
    int flag; /* 0 clear, 1 set */
} osup_sync_object;

/* Starts clear. Nonzero when an attribute or object cannot be created; nothing is left created then. */
int osup_sync_object_init(osup_sync_object *object);
int osup_sync_object_term(osup_sync_object *object);
/* Waits until the flag is set. */
int osup_sync_object_wait(osup_sync_object *object);
/* 0 when the flag is set (at once or within `timeout_ns` nanoseconds), 1 on timeout. */
int osup_sync_object_timedwait(osup_sync_object *object, uint64_t timeout_ns);
/* Sets a clear flag and wakes every waiter. */
int osup_sync_object_set_and_broadcast(osup_sync_object *object);
/* The same, waking the waiters once the mutex is dropped, so that none wakes only to wait for it. The caller keeps
 * the object alive until the call returns, although a waiter may see the flag set before. */
int osup_sync_object_set_then_broadcast(osup_sync_object *object);
/* Makes a set flag clear. */
int osup_sync_object_clear(osup_sync_object *object);

#ifdef __cplusplus
}
#endif

#endif /* OSU_SYNC_H */
