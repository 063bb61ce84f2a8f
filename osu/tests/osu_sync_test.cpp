// Static mutexes, semaphores and sync objects.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "osu_sync.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every new pointer is compared with all earlier ones, and each mutex is locked and unlocked
// without any setup by the test, since the library initialises them itself.
TEST(OsuStaticMutex, ThirteenDistinctMutexesAndNothingBeyond)
{
    std::vector<osup_mutex *> seen;
    for (int i = 0; i < osup_static_mutex_count; ++i) {
        osup_mutex *mutex = osup_mutex_static_get(i);
        ASSERT_NE(mutex, nullptr) << i;
        for (osup_mutex *other : seen)
            EXPECT_NE(mutex, other) << i;
        seen.push_back(mutex);
        EXPECT_EQ(osup_mutex_lock(mutex), 0);
        EXPECT_EQ(osup_mutex_unlock(mutex), 0);
    }
    EXPECT_EQ(osup_mutex_static_get(osup_static_mutex_count), nullptr);
    // As an unsigned number -1 is huge, so a single comparison in the getter rejects both ends of
    // the range.
    EXPECT_EQ(osup_mutex_static_get(-1), nullptr);
}

// The counters are plain longs, so a lock that failed to exclude other threads could lose
// increments. Four threads adding 10000 each must reach 40000.
TEST(OsuMutex, SerialisesIncrements)
{
    osup_mutex mutex;
    ASSERT_EQ(osup_d_mutex_init(&mutex), 0);
    osup_spinlock spin;
    ASSERT_EQ(osup_spinlock_init(&spin), 0);
    long counter = 0;
    long spinCounter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                osup_mutex_lock(&mutex);
                ++counter;
                osup_mutex_unlock(&mutex);
                osup_spinlock_lock(&spin);
                ++spinCounter;
                osup_spinlock_unlock(&spin);
            }
        });
    }
    // Joining comes first, so no thread still uses the counters or locks when they are read and
    // destroyed.
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(counter, 40000);
    EXPECT_EQ(spinCounter, 40000);
    EXPECT_EQ(osup_spinlock_term(&spin), 0);
    EXPECT_EQ(osup_d_mutex_term(&mutex), 0);
}

TEST(OsuSemaphore, CountsPostsAndWaits)
{
    osup_sem sem;
    // One unit is available at the start: the first trywait takes it and the second finds none.
    ASSERT_EQ(osup_sem_init(&sem, 1), 0);
    EXPECT_EQ(osup_sem_trywait(&sem), 0);
    EXPECT_EQ(osup_sem_trywait(&sem), 1) << "an empty semaphore would block";
    EXPECT_EQ(osup_sem_post(&sem), 0);
    EXPECT_EQ(osup_sem_wait(&sem), 0);

    // The late post lets the main thread block first. If the post came earlier, its unit would be
    // kept, so the wait succeeds either way.
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        osup_sem_post(&sem);
    });
    EXPECT_EQ(osup_sem_wait(&sem), 0);
    poster.join();
    EXPECT_EQ(osup_sem_term(&sem), 0);
}

TEST(OsuSemaphore, TimedWaitTimesOutAndAcquires)
{
    osup_sem sem;
    ASSERT_EQ(osup_sem_init(&sem, 0), 0);
    auto start = Clock::now();
    EXPECT_EQ(osup_sem_timedwait(&sem, 30000000), 1);
    // The bound lies 5 ms under the 30 ms timeout because the deadline runs on the realtime clock
    // and the elapsed time is measured on the steady one.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(25));

    // A timeout above one second carries its nanoseconds into seconds correctly.
    osup_sem_post(&sem);
    // This is 1 s and 999999999 ns, so any current nanosecond count above 0 forces a carry. The
    // unit posted above lets the call succeed without waiting.
    EXPECT_EQ(osup_sem_timedwait(&sem, 1999999999ull), 0);
    EXPECT_EQ(osup_sem_term(&sem), 0);
}

TEST(OsuSyncObject, SetObjectReturnsAtOnceAndClearKeepsItClear)
{
    osup_sync_object object;
    ASSERT_EQ(osup_sync_object_init(&object), 0);
    EXPECT_EQ(object.flag, 0);
    EXPECT_EQ(osup_sync_object_clear(&object), 0);
    EXPECT_EQ(object.flag, 0);
    // Nobody sets the flag, so the wait runs out its 1 ms and reports 1.
    EXPECT_EQ(osup_sync_object_timedwait(&object, 1000000), 1);

    EXPECT_EQ(osup_sync_object_set_and_broadcast(&object), 0);
    EXPECT_EQ(osup_sync_object_set_and_broadcast(&object), 0) << "setting a set object is harmless";
    // Waiting does not use up the flag, so the timed wait that follows still finds it set.
    EXPECT_EQ(osup_sync_object_wait(&object), 0);
    // A set object answers at once: even a wait of one nanosecond finds it set.
    EXPECT_EQ(osup_sync_object_timedwait(&object, 1), 0);

    EXPECT_EQ(osup_sync_object_clear(&object), 0);
    EXPECT_EQ(osup_sync_object_timedwait(&object, 1000000), 1);
    EXPECT_EQ(osup_sync_object_term(&object), 0);
}

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// The two conditions are nested because a preprocessor without __has_feature could not parse the
// inner one.
#define OSU_SYNC_TEST_UNDER_TSAN 1
#endif
#endif

// Misuses each mutex on purpose and checks the error numbers, which shows that the shared
// attributes reached every object.
TEST(OsuSyncObject, EveryObjectHasAnErrorCheckingMutex)
{
#ifdef OSU_SYNC_TEST_UNDER_TSAN
    GTEST_SKIP() << "ThreadSanitizer reports the misuse the error checks answer; the other runs check them";
#endif
    // The attributes are shared by all objects: objects made side by side and after others are gone keep them.
    for (int round = 0; round < 2; ++round) {
        // Three objects exist at once, and the second round makes new ones after the first three
        // were destroyed.
        osup_sync_object objects[3];
        for (osup_sync_object &object : objects)
            ASSERT_EQ(osup_sync_object_init(&object), 0);
        for (osup_sync_object &object : objects) {
            ASSERT_EQ(pthread_mutex_unlock(&object.mutex), EPERM) << "unlocking a mutex this thread does not hold";
            ASSERT_EQ(pthread_mutex_lock(&object.mutex), 0);
            // A mutex without error checking could hang here instead of returning.
            EXPECT_EQ(pthread_mutex_lock(&object.mutex), EDEADLK) << "locking it twice";
            ASSERT_EQ(pthread_mutex_unlock(&object.mutex), 0);
        }
        for (osup_sync_object &object : objects)
            EXPECT_EQ(osup_sync_object_term(&object), 0);
    }
}

// Runs the same scenario with both setters, since they differ in whether the broadcast happens
// before or after the mutex is released.
TEST(OsuSyncObject, BroadcastWakesEveryWaiter)
{
    for (auto set : {osup_sync_object_set_and_broadcast, osup_sync_object_set_then_broadcast}) {
        SCOPED_TRACE(set == osup_sync_object_set_and_broadcast ? "broadcast under the mutex" : "broadcast after it");
        osup_sync_object object;
        ASSERT_EQ(osup_sync_object_init(&object), 0);
        std::atomic<int> woken{0};
        std::vector<std::thread> waiters;
        for (int t = 0; t < 3; ++t) {
            waiters.emplace_back([&] {
                if (osup_sync_object_wait(&object) == 0)
                    ++woken;
            });
        }
        // One waiter uses the timed call. Its 10 s are far longer than the test needs, and a
        // timeout would not be counted as woken.
        waiters.emplace_back([&] {
            if (osup_sync_object_timedwait(&object, 10000000000ull) == 0)
                ++woken;
        });
        // The pause gives the waiters time to block. One that arrives late still passes, because
        // the flag stays set.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(woken.load(), 0);
        EXPECT_EQ(set(&object), 0);
        // The flag is already 1, so this call skips the broadcast and still returns 0.
        EXPECT_EQ(set(&object), 0) << "setting a set object is harmless";
        for (std::thread &waiter : waiters)
            waiter.join();
        // Three plain waiters and one timed waiter make 4.
        EXPECT_EQ(woken.load(), 4);
        EXPECT_EQ(osup_sync_object_term(&object), 0);
    }
}

} // namespace
