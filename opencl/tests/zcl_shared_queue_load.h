// The load of many application threads on one command queue, shared by its test and its benchmark: each thread
// works on its own slice of two buffers the threads share, and one round of a thread is a non-blocking write with a
// completion callback, a copy, a blocking map whose bytes are checked, an unmap, a blocking read whose bytes are
// checked and a marker that is waited for; every kFinishEvery-th round ends with clFinish. Each command names what
// it needs, so a round means the same on in-order and out-of-order queues. The includer chooses the OpenCL version.
#pragma once

#include <CL/cl.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace zcl_load
{

// A slice per thread. Most rounds move a few bytes, which run where they are dispatched; every fourth moves the
// whole slice, which a utility worker runs unless the dispatching thread waits for it.
constexpr size_t kSlice = 96 * 1024;
constexpr size_t kSmall = 4096;
constexpr unsigned kCommandsPerRound = 6; // write, copy, map, unmap, read, marker
constexpr unsigned kFinishEvery = 16;

inline unsigned char PatternByte(unsigned thread, uint64_t round, size_t i)
{
    return static_cast<unsigned char>((i * 131 + thread * 29 + round * 7 + (i >> 9)) & 0xFF);
}

// One completion callback of a write: the number of calls and the status the last one reported.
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

struct SharedQueue {
    cl_command_queue queue;
    cl_mem data, copy; // kThreads * kSlice bytes each
};

// What one thread did and saw; the records of its callbacks stay where the callbacks find them.
struct ThreadTally {
    uint64_t rounds = 0, commands = 0, wrong_bytes = 0, failed_calls = 0;
    std::string first_failure;
    std::deque<CallbackRecord> callbacks;
    std::vector<unsigned char> source[2] = {std::vector<unsigned char>(kSlice), std::vector<unsigned char>(kSlice)};
    std::vector<unsigned char> read_back = std::vector<unsigned char>(kSlice);

    void Fail(const char *what, cl_int error)
    {
        if (failed_calls++ == 0)
            first_failure = std::string(what) + " gave " + std::to_string(error);
    }
};

// Runs round `round` of thread `thread`; false when the write could not be enqueued, as nothing else can follow.
inline bool RunRound(const SharedQueue &shared, unsigned thread, uint64_t round, ThreadTally &tally)
{
    const size_t offset = thread * kSlice;
    const size_t size = round % 4 == 3 ? kSlice : kSmall;
    // The write reads these bytes later: they stay untouched until the blocking read has waited for it, and the next
    // round writes the other buffer.
    std::vector<unsigned char> &bytes = tally.source[round % 2];
    for (size_t i = 0; i < size; ++i)
        bytes[i] = PatternByte(thread, round, i);
    cl_int error;
    cl_event written = nullptr, copied = nullptr, unmapped = nullptr, marker = nullptr;
    if ((error = clEnqueueWriteBuffer(shared.queue, shared.data, CL_FALSE, offset, size, bytes.data(), 0, nullptr,
                                      &written)) != CL_SUCCESS) {
        tally.Fail("clEnqueueWriteBuffer", error);
        return false;
    }
    CallbackRecord &callback = tally.callbacks.emplace_back();
    if ((error = clSetEventCallback(written, CL_COMPLETE, CallbackRecord::Record, &callback)) != CL_SUCCESS)
        tally.Fail("clSetEventCallback", error);
    if ((error = clEnqueueCopyBuffer(shared.queue, shared.data, shared.copy, offset, offset, size, 1, &written,
                                     &copied)) != CL_SUCCESS)
        tally.Fail("clEnqueueCopyBuffer", error);
    void *mapped = clEnqueueMapBuffer(shared.queue, shared.copy, CL_TRUE, CL_MAP_READ, offset, size, copied ? 1 : 0,
                                      copied ? &copied : nullptr, nullptr, &error);
    if (!mapped) {
        tally.Fail("clEnqueueMapBuffer", error);
    } else {
        const auto *view = static_cast<const unsigned char *>(mapped);
        for (size_t i = 0; i < size; ++i)
            tally.wrong_bytes += view[i] != bytes[i];
        if ((error = clEnqueueUnmapMemObject(shared.queue, shared.copy, mapped, 0, nullptr, &unmapped)) !=
            CL_SUCCESS)
            tally.Fail("clEnqueueUnmapMemObject", error);
    }
    if ((error = clEnqueueReadBuffer(shared.queue, shared.data, CL_TRUE, offset, size, tally.read_back.data(), 1,
                                     &written, nullptr)) != CL_SUCCESS)
        tally.Fail("clEnqueueReadBuffer", error);
    for (size_t i = 0; i < size; ++i)
        tally.wrong_bytes += tally.read_back[i] != bytes[i];
    if ((error = clEnqueueMarkerWithWaitList(shared.queue, unmapped ? 1 : 0, unmapped ? &unmapped : nullptr,
                                             &marker)) != CL_SUCCESS ||
        (error = clWaitForEvents(1, &marker)) != CL_SUCCESS)
        tally.Fail("the marker after the unmap", error);
    if (round % kFinishEvery == kFinishEvery - 1 && (error = clFinish(shared.queue)) != CL_SUCCESS)
        tally.Fail("clFinish", error);
    for (cl_event event : {written, copied, unmapped, marker})
        if (event)
            clReleaseEvent(event);
    tally.commands += kCommandsPerRound;
    tally.rounds = round + 1;
    return true;
}

} // namespace zcl_load
