// Mutexes, spinlocks, semaphores and sync objects.
#include "osu_sync.h"

#include <errno.h>
#include <time.h>

namespace {

// Wraps pthread mutexes, POSIX semaphores and a waitable flag in C functions that return 0 for
// success. The mutex and spinlock calls pass on the pthread error number, while the semaphore and
// sync object calls reduce any failure to 1. A sync object is a flag guarded by a mutex, with a
// condition variable to announce that it was set; the flag stays set, letting every waiter
// through, until it is cleared. Timed waits take a relative timeout and turn it into an absolute
// deadline on the clock their primitive measures.
constexpr uint64_t nsPerSecond = 1000000000ull;

// Only the part of the timeout below one second is added to tv_nsec, so the sum stays under two
// seconds and at most one second carries over. At 10 s 600000000 ns with a timeout of 1500000000
// ns, nsec is 1100000000, which gives a deadline of 12 s 100000000 ns.
timespec deadlineAfter(clockid_t clock, uint64_t timeoutNs)
{
    timespec now;
    clock_gettime(clock, &now);
    uint64_t nsec = static_cast<uint64_t>(now.tv_nsec) + timeoutNs % nsPerSecond;
    timespec deadline;
    deadline.tv_sec = now.tv_sec + static_cast<time_t>(timeoutNs / nsPerSecond + nsec / nsPerSecond);
    deadline.tv_nsec = static_cast<long>(nsec % nsPerSecond);
    return deadline;
}

// Every sync object has the same attributes, so they are made once for the process (and never destroyed:
// they hold no resources) instead of at every object's creation.
struct SyncObjectAttributes {
    pthread_condattr_t cond;
    pthread_mutexattr_t mutex;
    int status; // 0 when both were made
};

pthread_once_t syncObjectAttributesOnce = PTHREAD_ONCE_INIT;
SyncObjectAttributes syncObjectAttributesStore;

void createSyncObjectAttributes()
{
    SyncObjectAttributes &attributes = syncObjectAttributesStore;
    // Failure is recorded first, so every early return below leaves it in place; each of them also
    // destroys what was made before it.
    attributes.status = 1;
    if (pthread_condattr_init(&attributes.cond) != 0)
        return;
    // This clock must match the one osup_sync_object_timedwait computes its deadline on. Being
    // monotonic, it is not moved by changes to the wall clock.
    if (pthread_condattr_setclock(&attributes.cond, CLOCK_MONOTONIC) != 0) {
        pthread_condattr_destroy(&attributes.cond);
        return;
    }
    if (pthread_mutexattr_init(&attributes.mutex) != 0) {
        pthread_condattr_destroy(&attributes.cond);
        return;
    }
    // With error checking, relocking by the owner returns EDEADLK instead of hanging, and
    // unlocking by another thread returns EPERM.
    if (pthread_mutexattr_settype(&attributes.mutex, PTHREAD_MUTEX_ERRORCHECK) != 0) {
        pthread_mutexattr_destroy(&attributes.mutex);
        pthread_condattr_destroy(&attributes.cond);
        return;
    }
    attributes.status = 0;
}

// Callers must check status: pthread_once does not run the setup again, so a failure lasts for the
// life of the process.
const SyncObjectAttributes *syncObjectAttributes()
{
    pthread_once(&syncObjectAttributesOnce, createSyncObjectAttributes);
    return &syncObjectAttributesStore;
}

} // namespace

extern "C" int osup_d_mutex_init(osup_mutex *mutex)
{
    return pthread_mutex_init(mutex, nullptr);
}

extern "C" int osup_d_mutex_term(osup_mutex *mutex)
{
    return pthread_mutex_destroy(mutex);
}

extern "C" int osup_mutex_lock(osup_mutex *mutex)
{
    return pthread_mutex_lock(mutex);
}

extern "C" int osup_mutex_unlock(osup_mutex *mutex)
{
    return pthread_mutex_unlock(mutex);
}

// The lock is an ordinary mutex, so a contending thread may sleep instead of spinning.
extern "C" int osup_spinlock_init(osup_spinlock *lock)
{
    return pthread_mutex_init(lock, nullptr);
}

extern "C" int osup_spinlock_lock(osup_spinlock *lock)
{
    return pthread_mutex_lock(lock);
}

extern "C" int osup_spinlock_unlock(osup_spinlock *lock)
{
    return pthread_mutex_unlock(lock);
}

extern "C" int osup_spinlock_term(osup_spinlock *lock)
{
    return pthread_mutex_destroy(lock);
}

extern "C" int osup_sem_init(osup_sem *sem, unsigned int value)
{
    // The 0 makes the semaphore usable by the threads of this process only.
    return sem_init(sem, 0, value) == 0 ? 0 : 1;
}

extern "C" int osup_sem_term(osup_sem *sem)
{
    return sem_destroy(sem) == 0 ? 0 : 1;
}

extern "C" int osup_sem_post(osup_sem *sem)
{
    return sem_post(sem) == 0 ? 0 : 1;
}

// An empty semaphore and a real error both give 1; only errno tells them apart.
extern "C" int osup_sem_trywait(osup_sem *sem)
{
    return sem_trywait(sem) == 0 ? 0 : 1;
}

extern "C" int osup_sem_wait(osup_sem *sem)
{
    int result;
    // A signal handler can interrupt the wait without a unit being taken, so EINTR is retried.
    do {
        result = sem_wait(sem);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : 1;
}

extern "C" int osup_sem_timedwait(osup_sem *sem, uint64_t timeout_ns)
{
    // sem_timedwait measures its deadline on CLOCK_REALTIME.
    timespec deadline = deadlineAfter(CLOCK_REALTIME, timeout_ns);
    int result;
    // The deadline is absolute, so retrying after a signal does not lengthen the wait.
    do {
        result = sem_timedwait(sem, &deadline);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : 1;
}

extern "C" int osup_sync_object_init(osup_sync_object *object)
{
    const SyncObjectAttributes *attributes = syncObjectAttributes();
    if (attributes->status != 0)
        return 1;
    if (pthread_cond_init(&object->cond, &attributes->cond) != 0)
        return 1;
    // The condition already exists here, so it is destroyed before failure is reported.
    if (pthread_mutex_init(&object->mutex, &attributes->mutex) != 0) {
        pthread_cond_destroy(&object->cond);
        return 1;
    }
    object->flag = 0;
    return 0;
}

// No thread may still be waiting on the object. Both parts are destroyed even if the first one
// reports an error.
extern "C" int osup_sync_object_term(osup_sync_object *object)
{
    int condResult = pthread_cond_destroy(&object->cond);
    int mutexResult = pthread_mutex_destroy(&object->mutex);
    return condResult != 0 || mutexResult != 0;
}

extern "C" int osup_sync_object_wait(osup_sync_object *object)
{
    if (pthread_mutex_lock(&object->mutex) != 0)
        return 1;
    int result = 0;
    // The flag is checked again after each wake-up, because a wait can end spuriously or the flag
    // can be cleared before this thread has the mutex back.
    while (object->flag == 0 && result == 0)
        result = pthread_cond_wait(&object->cond, &object->mutex);
    pthread_mutex_unlock(&object->mutex);
    return result != 0;
}

extern "C" int osup_sync_object_timedwait(osup_sync_object *object, uint64_t timeout_ns)
{
    if (pthread_mutex_lock(&object->mutex) != 0)
        return 1;
    // A set flag answers before the clock is read, whatever the timeout.
    if (object->flag != 0) {
        pthread_mutex_unlock(&object->mutex);
        return 0;
    }
    timespec deadline = deadlineAfter(CLOCK_MONOTONIC, timeout_ns);
    int result = 0;
    while (object->flag == 0 && result == 0)
        result = pthread_cond_timedwait(&object->cond, &object->mutex, &deadline);
    // The flag decides the result, not the return value of the wait, so a set that coincides with
    // the deadline still counts as success.
    int set = object->flag;
    pthread_mutex_unlock(&object->mutex);
    return set != 0 ? 0 : 1;
}

extern "C" int osup_sync_object_set_and_broadcast(osup_sync_object *object)
{
    if (pthread_mutex_lock(&object->mutex) != 0)
        return 1;
    int result = 0;
    // A flag that is already set has been announced by the call that set it, so there is nobody
    // new to wake.
    if (object->flag == 0) {
        object->flag = 1;
        result = pthread_cond_broadcast(&object->cond);
    }
    pthread_mutex_unlock(&object->mutex);
    return result != 0;
}

// Broadcasting after the unlock spares woken threads from blocking at once on a mutex the setter
// still holds. The object must stay alive until this call returns, since the condition is used
// after the mutex is released.
extern "C" int osup_sync_object_set_then_broadcast(osup_sync_object *object)
{
    if (pthread_mutex_lock(&object->mutex) != 0)
        return 1;
    int was_clear = object->flag == 0;
    object->flag = 1;
    pthread_mutex_unlock(&object->mutex);
    /* A waiter either saw the flag under the mutex or was already waiting when it was set. */
    return was_clear && pthread_cond_broadcast(&object->cond) != 0;
}

// A waiter that was woken but does not have the mutex yet finds the flag at 0 and goes back to
// waiting.
extern "C" int osup_sync_object_clear(osup_sync_object *object)
{
    if (pthread_mutex_lock(&object->mutex) != 0)
        return 1;
    object->flag = 0;
    pthread_mutex_unlock(&object->mutex);
    return 0;
}
