// Eight application threads on one command queue, as OpenCL allows: each mixes non-blocking writes with completion
// callbacks, copies, blocking maps, blocking reads, markers with waits and clFinish on its own slice of buffers the
// threads share, while a ninth thread only finishes the queue. Every byte read back is checked, and every callback
// must run exactly once. The amount of work scales with settings, so that CI runs it bounded:
//   VESK_SHARED_QUEUE_COMMANDS  commands per queue kind at least (default 100000),
//   VESK_SHARED_QUEUE_SECONDS   and for at least this long (default 0).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "zcl_runtime.h"
#include "zcl_test_support.h"

namespace
{

const ::testing::Environment *const kModel = ::testing::AddGlobalTestEnvironment(new DeviceModelEnvironment);
const cl_device_id kDevice = zcl_device_handle(&zcl_the_device);

constexpr unsigned kThreads = 8;
// A slice per thread. Most rounds move a few bytes, which run where they are dispatched; every fourth moves the
// whole slice, which a utility worker runs unless the dispatching thread waits for it.
constexpr size_t kSlice = 96 * 1024;
constexpr size_t kSmall = 4096;
constexpr unsigned kCommandsPerRound = 6; // write, copy, map, unmap, read, marker
constexpr unsigned kFinishEvery = 16;

uint64_t Setting(const char *name, uint64_t fallback)
{
    const char *text = getenv(name);
    return text && *text ? strtoull(text, nullptr, 10) : fallback;
}

unsigned char PatternByte(unsigned thread, uint64_t round, size_t i)
{
    return static_cast<unsigned char>((i * 131 + thread * 29 + round * 7 + (i >> 9)) & 0xFF);
}

// One completion callback of a write: the number of calls and the status each reported.
struct CallbackRecord {
    std::atomic<int> calls{0};
    std::atomic<int> status{1};
    static void CL_CALLBACK Record(cl_event, cl_int status, void *user_data)
    {
        auto *record = static_cast<CallbackRecord *>(user_data);
        record->status.store(status);
        record->calls.fetch_add(1);
    }
};

struct Shared {
    cl_command_queue queue;
    cl_mem data, copy;
    uint64_t rounds;
    std::chrono::steady_clock::time_point until;
    std::atomic<unsigned> running{kThreads};
};

// What one thread checked; failures are counted here and reported by the test's thread.
struct ThreadResult {
    uint64_t rounds = 0, commands = 0, wrong_bytes = 0, failed_calls = 0;
    std::string first_failure;
    std::deque<CallbackRecord> callbacks;

    void Fail(const char *what, cl_int error)
    {
        if (failed_calls++ == 0)
            first_failure = std::string(what) + " gave " + std::to_string(error);
    }
};

void Worker(Shared &shared, unsigned t, ThreadResult &result)
{
    const size_t offset = t * kSlice;
    std::vector<unsigned char> source[2] = {std::vector<unsigned char>(kSlice), std::vector<unsigned char>(kSlice)};
    std::vector<unsigned char> read_back(kSlice);
    for (uint64_t round = 0; round < shared.rounds || std::chrono::steady_clock::now() < shared.until; ++round) {
        const size_t size = round % 4 == 3 ? kSlice : kSmall;
        std::vector<unsigned char> &bytes = source[round % 2];
        for (size_t i = 0; i < size; ++i)
            bytes[i] = PatternByte(t, round, i);
        cl_int error;
        // The write reads the host bytes later: they stay untouched until the blocking read below has waited for it.
        cl_event written = nullptr, copied = nullptr, unmapped = nullptr, marker = nullptr;
        if ((error = clEnqueueWriteBuffer(shared.queue, shared.data, CL_FALSE, offset, size, bytes.data(), 0, nullptr,
                                          &written)) != CL_SUCCESS) {
            result.Fail("clEnqueueWriteBuffer", error);
            break;
        }
        CallbackRecord &callback = result.callbacks.emplace_back();
        if ((error = clSetEventCallback(written, CL_COMPLETE, CallbackRecord::Record, &callback)) != CL_SUCCESS)
            result.Fail("clSetEventCallback", error);
        // Each command names what it needs, so the round means the same on both queue kinds.
        if ((error = clEnqueueCopyBuffer(shared.queue, shared.data, shared.copy, offset, offset, size, 1, &written,
                                         &copied)) != CL_SUCCESS)
            result.Fail("clEnqueueCopyBuffer", error);
        void *mapped = clEnqueueMapBuffer(shared.queue, shared.copy, CL_TRUE, CL_MAP_READ, offset, size, 1, &copied,
                                          nullptr, &error);
        if (!mapped) {
            result.Fail("clEnqueueMapBuffer", error);
        } else {
            const auto *view = static_cast<const unsigned char *>(mapped);
            for (size_t i = 0; i < size; ++i)
                result.wrong_bytes += view[i] != bytes[i];
            if ((error = clEnqueueUnmapMemObject(shared.queue, shared.copy, mapped, 0, nullptr, &unmapped)) !=
                CL_SUCCESS)
                result.Fail("clEnqueueUnmapMemObject", error);
        }
        if ((error = clEnqueueReadBuffer(shared.queue, shared.data, CL_TRUE, offset, size, read_back.data(), 1,
                                         &written, nullptr)) != CL_SUCCESS)
            result.Fail("clEnqueueReadBuffer", error);
        for (size_t i = 0; i < size; ++i)
            result.wrong_bytes += read_back[i] != bytes[i];
        if ((error = clEnqueueMarkerWithWaitList(shared.queue, unmapped ? 1 : 0, unmapped ? &unmapped : nullptr,
                                                  &marker)) != CL_SUCCESS ||
            (error = clWaitForEvents(1, &marker)) != CL_SUCCESS)
            result.Fail("the marker after the unmap", error);
        if (round % kFinishEvery == kFinishEvery - 1 && (error = clFinish(shared.queue)) != CL_SUCCESS)
            result.Fail("clFinish", error);
        for (cl_event event : {written, copied, unmapped, marker})
            if (event)
                clReleaseEvent(event);
        result.commands += kCommandsPerRound;
        result.rounds = round + 1;
    }
    shared.running.fetch_sub(1);
}

class ZclSharedQueue : public ::testing::TestWithParam<cl_command_queue_properties>
{
};

TEST_P(ZclSharedQueue, EightThreadsLoseNoByteAndNoCallback)
{
    const uint64_t commands = Setting("VESK_SHARED_QUEUE_COMMANDS", 100000);
    const uint64_t seconds = Setting("VESK_SHARED_QUEUE_SECONDS", 0);
    cl_int error = 1;
    cl_context context = clCreateContext(nullptr, 1, &kDevice, nullptr, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    Shared shared;
    shared.queue = clCreateCommandQueue(context, kDevice, GetParam(), &error);
    ASSERT_EQ(error, CL_SUCCESS);
    shared.data = clCreateBuffer(context, CL_MEM_READ_WRITE, kThreads * kSlice, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    shared.copy = clCreateBuffer(context, CL_MEM_READ_WRITE, kThreads * kSlice, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    shared.rounds = (commands + kThreads * kCommandsPerRound - 1) / (kThreads * kCommandsPerRound);
    shared.until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);

    std::vector<ThreadResult> results(kThreads);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t)
        threads.emplace_back(Worker, std::ref(shared), t, std::ref(results[t]));
    // One thread that only finishes the queue while the others use it.
    uint64_t finishes = 0, failed_finishes = 0;
    std::thread finisher([&] {
        while (shared.running.load() != 0) {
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
        const ThreadResult &result = results[t];
        EXPECT_EQ(result.failed_calls, 0u) << result.first_failure;
        EXPECT_EQ(result.wrong_bytes, 0u);
        EXPECT_GE(result.rounds, shared.rounds);
        uint64_t calls_not_once = 0, failed_callbacks = 0;
        for (const CallbackRecord &callback : result.callbacks) {
            calls_not_once += callback.calls.load() != 1;
            failed_callbacks += callback.status.load() != CL_COMPLETE;
        }
        EXPECT_EQ(result.callbacks.size(), result.rounds);
        EXPECT_EQ(calls_not_once, 0u) << "every callback runs exactly once";
        EXPECT_EQ(failed_callbacks, 0u);
        total += result.commands;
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
