// Markers, barriers and clFinish through the ICD loader, ours against PoCL in one process, both chosen by platform
// name. Per command: the enqueue alone and a batch of 1,000 ended by one clFinish, for a marker without a wait list,
// a barrier and a marker gated on a user event, on in-order (argument 0) and out-of-order (1) queues; then one marker
// with its clFinish, and clFinish on an idle queue; threads on one context with a queue each (1 and 8 threads, by
// commands per second over all threads), and 1,000 non-blocking 64-byte writes ended by one clFinish. Times are wall-clock, as the work crosses threads. Without
// OCL_ICD_VENDORS the program names a folder with both vendor files itself; without PoCL the peer runs are skipped.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "zcl_bench_platforms.h"

#include "vesk_bench_ratio.h"

namespace
{

constexpr int kBatch = 1000;
constexpr size_t kSmallWrite = 64;
// Enqueue-alone runs drain their queue after this many commands, outside the timing.
constexpr int64_t kDrainEvery = 1024;

struct Platform {
    cl_context context = nullptr;
    cl_device_id device = nullptr;
    cl_command_queue queues[2] = {};
    cl_mem small = nullptr; // a buffer for the small writes
};

Platform Open(const char *name_part)
{
    Platform made;
    cl_device_id device;
    made.context = ZclBenchOpen(name_part, &device);
    if (made.context) {
        made.device = device;
        made.small = clCreateBuffer(made.context, CL_MEM_READ_WRITE, kSmallWrite * kBatch, nullptr, nullptr);
        made.queues[0] = clCreateCommandQueue(made.context, device, 0, nullptr);
        made.queues[1] = clCreateCommandQueue(made.context, device, CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE, nullptr);
    }
    return made;
}

Platform &Ours() { return ZclBenchOurs<Platform, Open>(); }
Platform &Pocl() { return ZclBenchPocl<Platform, Open>(); }

enum class Command { Marker, Barrier, GatedMarker };

// The queue of the run, or NULL after reporting why there is none.
cl_command_queue QueueOf(benchmark::State &state, Platform &platform)
{
    cl_command_queue queue = platform.queues[state.range(0)];
    if (!queue)
        state.SkipWithError("the platform is not available through the ICD loader");
    return queue;
}

bool Enqueue(cl_command_queue queue, Command command, cl_event gate)
{
    switch (command) {
    case Command::Marker:
        return clEnqueueMarkerWithWaitList(queue, 0, nullptr, nullptr) == CL_SUCCESS;
    case Command::Barrier:
        return clEnqueueBarrierWithWaitList(queue, 0, nullptr, nullptr) == CL_SUCCESS;
    case Command::GatedMarker:
        return clEnqueueMarkerWithWaitList(queue, 1, &gate, nullptr) == CL_SUCCESS;
    }
    return false;
}

cl_event NewGate(Platform &platform, Command command)
{
    return command == Command::GatedMarker ? clCreateUserEvent(platform.context, nullptr) : nullptr;
}

void OpenGate(cl_event gate)
{
    if (gate) {
        clSetUserEventStatus(gate, CL_COMPLETE);
        clReleaseEvent(gate);
    }
}

void EnqueueAlone(benchmark::State &state, Platform &platform, Command command)
{
    cl_command_queue queue = QueueOf(state, platform);
    if (!queue)
        return;
    cl_event gate = NewGate(platform, command);
    int64_t pending = 0;
    for (auto _ : state) {
        if (!Enqueue(queue, command, gate)) {
            state.SkipWithError("enqueue failed");
            break;
        }
        if (++pending == kDrainEvery) {
            state.PauseTiming();
            OpenGate(gate);
            clFinish(queue);
            gate = NewGate(platform, command);
            pending = 0;
            state.ResumeTiming();
        }
    }
    OpenGate(gate);
    clFinish(queue);
}

// A batch of kBatch commands and one clFinish; the time per command is the iteration's time / kBatch.
void Batch(benchmark::State &state, Platform &platform, Command command)
{
    cl_command_queue queue = QueueOf(state, platform);
    if (!queue)
        return;
    for (auto _ : state) {
        cl_event gate = NewGate(platform, command);
        for (int i = 0; i < kBatch; ++i)
            if (!Enqueue(queue, command, gate)) {
                state.SkipWithError("enqueue failed");
                break;
            }
        OpenGate(gate);
        clFinish(queue);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void RoundTrip(benchmark::State &state, Platform &platform)
{
    cl_command_queue queue = QueueOf(state, platform);
    if (!queue)
        return;
    for (auto _ : state) {
        clEnqueueMarkerWithWaitList(queue, 0, nullptr, nullptr);
        clFinish(queue);
    }
}

void IdleFinish(benchmark::State &state, Platform &platform)
{
    cl_command_queue queue = QueueOf(state, platform);
    if (!queue)
        return;
    clFinish(queue);
    for (auto _ : state)
        clFinish(queue);
}

// Threads on one context, each with an in-order queue of its own: every iteration enqueues kBatch markers and
// ends with clFinish. The figure is commands per second over all threads (items_per_second).
void ThreadsOwnQueues(benchmark::State &state, Platform &platform)
{
    if (!platform.context) {
        state.SkipWithError("the platform is not available through the ICD loader");
        return;
    }
    cl_command_queue queue = clCreateCommandQueue(platform.context, platform.device, 0, nullptr);
    if (!queue) {
        state.SkipWithError("no queue");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            if (clEnqueueMarkerWithWaitList(queue, 0, nullptr, nullptr) != CL_SUCCESS) {
                state.SkipWithError("enqueue failed");
                break;
            }
        clFinish(queue);
    }
    clReleaseCommandQueue(queue);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void OneAndEightThreads(benchmark::internal::Benchmark *b)
{
    b->Threads(1)->Threads(8)->UseRealTime();
}

// kBatch non-blocking writes of kSmallWrite bytes to consecutive places of one buffer, then one clFinish; the
// bytes are checked after the run.
void SmallWrites(benchmark::State &state, Platform &platform)
{
    cl_command_queue queue = QueueOf(state, platform);
    if (!queue || !platform.small)
        return;
    std::vector<unsigned char> source(kSmallWrite * kBatch);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = (unsigned char)(i * 7 + 1);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            if (clEnqueueWriteBuffer(queue, platform.small, CL_FALSE, i * kSmallWrite, kSmallWrite,
                                     source.data() + i * kSmallWrite, 0, nullptr, nullptr) != CL_SUCCESS) {
                state.SkipWithError("enqueue failed");
                break;
            }
        clFinish(queue);
    }
    std::vector<unsigned char> back(source.size());
    if (clEnqueueReadBuffer(queue, platform.small, CL_TRUE, 0, back.size(), back.data(), 0, nullptr, nullptr) !=
            CL_SUCCESS ||
        back != source)
        state.SkipWithError("the written bytes did not arrive");
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// In order (0) and out of order (1), by wall-clock time.
void BothOrders(benchmark::internal::Benchmark *b)
{
    b->Arg(0)->Arg(1)->UseRealTime();
}

void MarkerEnqueue(benchmark::State &s, Platform &p)
{
    EnqueueAlone(s, p, Command::Marker);
}
void BarrierEnqueue(benchmark::State &s, Platform &p)
{
    EnqueueAlone(s, p, Command::Barrier);
}
void GatedMarkerEnqueue(benchmark::State &s, Platform &p)
{
    EnqueueAlone(s, p, Command::GatedMarker);
}
void MarkerBatch(benchmark::State &s, Platform &p)
{
    Batch(s, p, Command::Marker);
}
void BarrierBatch(benchmark::State &s, Platform &p)
{
    Batch(s, p, Command::Barrier);
}
void GatedMarkerBatch(benchmark::State &s, Platform &p)
{
    Batch(s, p, Command::GatedMarker);
}

ZCL_BENCH_PAIR(MarkerEnqueue, MarkerEnqueue, BothOrders)
ZCL_BENCH_PAIR(BarrierEnqueue, BarrierEnqueue, BothOrders)
ZCL_BENCH_PAIR(GatedMarkerEnqueue, GatedMarkerEnqueue, BothOrders)
ZCL_BENCH_PAIR(MarkerBatch, MarkerBatch, BothOrders)
ZCL_BENCH_PAIR(BarrierBatch, BarrierBatch, BothOrders)
ZCL_BENCH_PAIR(GatedMarkerBatch, GatedMarkerBatch, BothOrders)
ZCL_BENCH_PAIR(MarkerAndFinish, RoundTrip, BothOrders)
ZCL_BENCH_PAIR(IdleFinish, IdleFinish, BothOrders)
ZCL_BENCH_PAIR(ThreadsOwnQueues, ThreadsOwnQueues, OneAndEightThreads)
ZCL_BENCH_PAIR(SmallWrites, SmallWrites, BothOrders)

} // namespace

int main(int argc, char **argv)
{
    ZclBenchChooseVendors(VESK_LIBRARY_PATH);
    ZclBenchReportMissing(Ours().context != nullptr, Pocl().context != nullptr);
    return vesk_bench::RunAndPrintRatios(
        argc, argv, "Wall-clock time relative to PoCL (below 1.00: faster than the peer; the goal is at most 0.50)",
        {{"marker enqueue (0 in order, 1 out of order)", "BM_Ours_MarkerEnqueue", "BM_Pocl_MarkerEnqueue"},
         {"barrier enqueue", "BM_Ours_BarrierEnqueue", "BM_Pocl_BarrierEnqueue"},
         {"gated marker enqueue", "BM_Ours_GatedMarkerEnqueue", "BM_Pocl_GatedMarkerEnqueue"},
         {"1,000 markers + clFinish", "BM_Ours_MarkerBatch", "BM_Pocl_MarkerBatch"},
         {"1,000 barriers + clFinish", "BM_Ours_BarrierBatch", "BM_Pocl_BarrierBatch"},
         {"1,000 gated markers + clFinish", "BM_Ours_GatedMarkerBatch", "BM_Pocl_GatedMarkerBatch"},
         {"one marker + clFinish", "BM_Ours_MarkerAndFinish", "BM_Pocl_MarkerAndFinish"},
         {"clFinish of an idle queue", "BM_Ours_IdleFinish", "BM_Pocl_IdleFinish"},
         {"threads with a queue each, 1,000 markers + clFinish", "BM_Ours_ThreadsOwnQueues",
          "BM_Pocl_ThreadsOwnQueues"},
         {"1,000 non-blocking 64-byte writes + clFinish", "BM_Ours_SmallWrites", "BM_Pocl_SmallWrites"}});
}
