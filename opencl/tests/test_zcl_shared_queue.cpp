// Eight application threads on one command queue, as OpenCL allows, while a ninth only finishes the queue: every
// byte read back is checked and every callback must run exactly once (see zcl_shared_queue_load.h for a round).
// The amount of work scales with settings, so that CI runs it bounded:
//   VESK_SHARED_QUEUE_COMMANDS  commands per queue kind at least (default 100000; 20000 under ThreadSanitizer),
//   VESK_SHARED_QUEUE_SECONDS   and for at least this long (default 0).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "zcl_runtime.h"
#include "zcl_shared_queue_load.h"
#include "zcl_test_support.h"

namespace
{

const ::testing::Environment *const kModel = ::testing::AddGlobalTestEnvironment(new DeviceModelEnvironment);
const cl_device_id kDevice = zcl_device_handle(&zcl_the_device);

constexpr unsigned kThreads = 8;
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZCL_UNDER_TSAN 1
#endif
#endif
#ifdef ZCL_UNDER_TSAN
constexpr uint64_t kDefaultCommands = 20000;
#else
constexpr uint64_t kDefaultCommands = 100000;
#endif

uint64_t Setting(const char *name, uint64_t fallback)
{
    const char *text = getenv(name);
    return text && *text ? strtoull(text, nullptr, 10) : fallback;
}

class ZclSharedQueue : public ::testing::TestWithParam<cl_command_queue_properties>
{
};

TEST_P(ZclSharedQueue, EightThreadsLoseNoByteAndNoCallback)
{
    const uint64_t commands = Setting("VESK_SHARED_QUEUE_COMMANDS", kDefaultCommands);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(Setting("VESK_SHARED_QUEUE_SECONDS", 0));
    const uint64_t rounds = (commands + kThreads * zcl_load::kCommandsPerRound - 1) /
                            (kThreads * zcl_load::kCommandsPerRound);
    cl_int error = 1;
    cl_context context = clCreateContext(nullptr, 1, &kDevice, nullptr, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    zcl_load::SharedQueue shared;
    shared.queue = clCreateCommandQueue(context, kDevice, GetParam(), &error);
    ASSERT_EQ(error, CL_SUCCESS);
    shared.data = clCreateBuffer(context, CL_MEM_READ_WRITE, kThreads * zcl_load::kSlice, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    shared.copy = clCreateBuffer(context, CL_MEM_READ_WRITE, kThreads * zcl_load::kSlice, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);

    std::vector<zcl_load::ThreadTally> tallies(kThreads);
    std::atomic<unsigned> running{kThreads};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (uint64_t round = 0; round < rounds || std::chrono::steady_clock::now() < until; ++round)
                if (!zcl_load::RunRound(shared, t, round, tallies[t]))
                    break;
            running.fetch_sub(1);
        });
    // One thread that only finishes the queue while the others use it.
    uint64_t finishes = 0, failed_finishes = 0;
    std::thread finisher([&] {
        while (running.load() != 0) {
            failed_finishes += clFinish(shared.queue) != CL_SUCCESS;
            ++finishes;
        }
    });
    for (std::thread &thread : threads)
        thread.join();
    finisher.join();
    // The completion callbacks of the last writes have run once clFinish returns.
    ASSERT_EQ(clFinish(shared.queue), CL_SUCCESS);

    uint64_t total = 0;
    for (unsigned t = 0; t < kThreads; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        const zcl_load::ThreadTally &tally = tallies[t];
        EXPECT_EQ(tally.failed_calls, 0u) << tally.first_failure;
        EXPECT_EQ(tally.wrong_bytes, 0u);
        EXPECT_GE(tally.rounds, rounds);
        uint64_t calls_not_once = 0, failed_callbacks = 0;
        for (const zcl_load::CallbackRecord &callback : tally.callbacks) {
            calls_not_once += callback.calls.load() != 1;
            failed_callbacks += callback.status.load() != CL_COMPLETE;
        }
        EXPECT_EQ(tally.callbacks.size(), tally.rounds);
        EXPECT_EQ(calls_not_once, 0u) << "every callback runs exactly once";
        EXPECT_EQ(failed_callbacks, 0u);
        total += tally.commands;
    }
    EXPECT_GE(total, commands);
    EXPECT_EQ(failed_finishes, 0u) << "of " << finishes;
    EXPECT_EQ(clReleaseMemObject(shared.copy), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(shared.data), CL_SUCCESS);
    EXPECT_EQ(clReleaseCommandQueue(shared.queue), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(QueueKinds, ZclSharedQueue,
                         ::testing::Values(cl_command_queue_properties(0),
                                           cl_command_queue_properties(CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE)),
                         [](const ::testing::TestParamInfo<cl_command_queue_properties> &info) {
                             return info.param ? std::string("OutOfOrder") : std::string("InOrder");
                         });

} // namespace
