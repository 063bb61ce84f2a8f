// Threads, thread names and the thread-local value with its end-of-thread callback.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <string>

#include "osu_thread.h"

namespace {

// Runs small worker functions on new threads to check thread names, the thread-local value and the
// callback at a thread's end. The workers report through their argument, a string of failures or
// an array of pointers, which the test reads only after pthread_join. The end callback receives
// nothing but the thread's value, so it records its calls in global atomics.
struct NameCase {
    size_t size;
    const char *expected; // for the name "osu-name-test-0123456789"
};

// Runs on its own thread because setting the name changes the calling thread, and the test
// runner's name should stay as it is.
void *readNames(void *argument)
{
    auto *failures = static_cast<std::string *>(argument);
    // The kernel keeps the first 15 characters of a name.
    if (osup_thread_setname("osu-name-test-0123456789") != 0) {
        *failures += "setname failed;";
        return nullptr;
    }
    const NameCase cases[] = {
        {1, ""}, {2, "o"}, {8, "osu-nam"}, {15, "osu-name-test-"}, {16, "osu-name-test-0"}, {64, "osu-name-test-0"},
    };
    for (const NameCase &c : cases) {
        char buffer[64];
        // The filler makes leftover bytes visible if a call writes less than it should.
        memset(buffer, 'x', sizeof(buffer));
        osup_thread_getname(buffer, c.size);
        // Small sizes cut the name to size - 1 characters: 8 gives "osu-nam". Size 64 still gives
        // 15 characters, because the kernel stored no more.
        if (strcmp(buffer, c.expected) != 0)
            *failures += "size " + std::to_string(c.size) + " gave '" + buffer + "';";
    }
    char untouched[4] = "abc";
    // A zero size or a null buffer must return before anything is written.
    osup_thread_getname(untouched, 0);
    osup_thread_getname(nullptr, 16);
    if (strcmp(untouched, "abc") != 0)
        *failures += "size 0 wrote;";
    return nullptr;
}

TEST(OsuThreadName, ReadsTheNameCutToTheBuffer)
{
    std::string failures;
    osup_thread thread;
    ASSERT_EQ(osup_thread_create(&thread, readNames, &failures), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    EXPECT_EQ(failures, "");
}

std::atomic<void *> endedValue;
std::atomic<int> endCalls;

void onThreadEnd(void *value)
{
    endedValue = value;
    ++endCalls;
}

int threadValue = 42;

// Stores the value seen before setting, the result of the set call cast to a pointer, and the
// value seen afterwards.
void *setAndReadValue(void *argument)
{
    auto *seen = static_cast<void **>(argument);
    seen[0] = osup_thread_data_get();
    seen[1] = reinterpret_cast<void *>(static_cast<intptr_t>(osup_thread_data_set(&threadValue)));
    seen[2] = osup_thread_data_get();
    return nullptr;
}

TEST(OsuThreadData, IsPerThreadAndReachesTheEndCallback)
{
    int mainValue = 7;
    // Success is 1 here, not the 0 that osup_thread_create returns.
    ASSERT_EQ(osup_thread_data_set(&mainValue), 1);
    endCalls = 0;
    // The callback is shared by the whole process and looked up when a thread ends, so it is set
    // before the thread starts.
    osup_thread_callback_set(onThreadEnd);

    void *seen[3] = {};
    osup_thread thread;
    ASSERT_EQ(osup_thread_create(&thread, setAndReadValue, seen), 0);
    // The key's destructor runs on the ending thread before the join returns, so the counters can
    // be checked right after it.
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    EXPECT_EQ(seen[0], nullptr) << "a new thread starts without a value";
    EXPECT_EQ(seen[1], reinterpret_cast<void *>(1));
    EXPECT_EQ(seen[2], &threadValue);
    EXPECT_EQ(endCalls.load(), 1);
    EXPECT_EQ(endedValue.load(), &threadValue);
    // The worker's set did not touch the main thread's value.
    EXPECT_EQ(osup_thread_data_get(), &mainValue);

    osup_thread_callback_unset();
    // This thread also ends with a value, but the key's destructor now finds no callback to pass
    // it to.
    ASSERT_EQ(osup_thread_create(&thread, setAndReadValue, seen), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    EXPECT_EQ(endCalls.load(), 1) << "no callback once unset";
    // Drops the pointer to mainValue, which ceases to exist when the test returns.
    osup_thread_data_set(nullptr);
}

TEST(OsuCpuCount, CountsConfiguredProcessors)
{
    EXPECT_GE(osup_get_number_of_cpu_cores(), 1);
    // The mode is ignored, and the call reports success regardless.
    EXPECT_EQ(osup_thread_setdeferrability(1), 0);
}

} // namespace
