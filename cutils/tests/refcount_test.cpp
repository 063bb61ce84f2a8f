// The reference record: counts that reached 0 stay released, and the callback runs exactly once, on the
// thread that drops the last reference.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "cutils_refcount.h"

namespace {

std::atomic<int> g_released{0};

void countRelease(cutils_refcount *record)
{
    EXPECT_EQ(cutils_refcount_get(record), 0u);
    g_released.fetch_add(1);
}

TEST(Refcount, ReleasedRecordRefusesRetainAndRelease)
{
    g_released = 0;
    cutils_refcount record;
    cutils_refcount_init(&record, countRelease, 2);
    EXPECT_EQ(cutils_refcount_try_release(&record), 1);
    EXPECT_EQ(g_released, 0);
    EXPECT_EQ(cutils_refcount_try_release(&record), 1);
    EXPECT_EQ(g_released, 1);
    EXPECT_EQ(cutils_refcount_try_retain(&record), 0);
    EXPECT_EQ(cutils_refcount_try_release(&record), 0);
    EXPECT_EQ(cutils_refcount_get(&record), 0u);
    EXPECT_EQ(g_released, 1);
}

TEST(Refcount, RacingReleasesRunTheCallbackOnce)
{
    constexpr int kThreads = 8, kPerThread = 1000;
    g_released = 0;
    cutils_refcount record;
    cutils_refcount_init(&record, countRelease, 1);
    for (int i = 0; i < kThreads * kPerThread; ++i)
        cutils_refcount_retain(&record);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&record, t] {
            for (int i = 0; i < kPerThread; ++i) {
                if (t % 2)
                    cutils_refcount_release(&record);
                else
                    EXPECT_EQ(cutils_refcount_try_release(&record), 1);
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(g_released, 0);
    EXPECT_EQ(cutils_refcount_get(&record), 1u);
    cutils_refcount_release(&record);
    EXPECT_EQ(g_released, 1);
}

// Each change of a count publishes what its thread wrote before it: a thread that sees the count a change left
// reads those writes without a race. Run under ThreadSanitizer, this fails for any change weaker than a release.
TEST(Refcount, EveryChangePublishesEarlierWrites)
{
    struct Change {
        const char *name;
        uint32_t start, seen;
        void (*change)(cutils_refcount *record);
    } changes[] = {
        {"retain", 1, 2, [](cutils_refcount *r) { cutils_refcount_retain(r); }},
        {"try_retain", 1, 2, [](cutils_refcount *r) { EXPECT_EQ(cutils_refcount_try_retain(r), 1); }},
        {"release", 2, 1, [](cutils_refcount *r) { cutils_refcount_release(r); }},
        {"try_release", 2, 1, [](cutils_refcount *r) { EXPECT_EQ(cutils_refcount_try_release(r), 1); }},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 200; ++round) {
            cutils_refcount record;
            cutils_refcount_init(&record, countRelease, c.start);
            int payload = 0;
            std::thread writer([&] {
                payload = round + 1;
                c.change(&record);
            });
            while (cutils_refcount_get(&record) != c.seen)
                std::this_thread::yield();
            EXPECT_EQ(payload, round + 1);
            writer.join();
        }
    }
}

} // namespace
