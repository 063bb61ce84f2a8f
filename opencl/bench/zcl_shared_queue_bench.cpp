// Eight application threads on one shared command queue through the ICD loader, ours against PoCL in one process,
// both chosen by platform name: each thread runs rounds of a non-blocking write with a completion callback, a copy,
// a blocking map, an unmap, a blocking read and a waited marker, with clFinish every 16 rounds (the load of the
// shared-queue test, zcl_shared_queue_load.h), on in-order (argument 0) and out-of-order (1) queues. An iteration is
// kRounds rounds of every thread; the figure is commands per second (items_per_second) and the wall-clock time of an
// iteration, whose ratio to PoCL's is printed at the end. Bytes and callbacks are checked as in the test: a run that
// loses one is reported as an error. Without OCL_ICD_VENDORS the program names a folder with both vendor files
// itself; without PoCL the peer runs are skipped. Eight threads contend for the machine's cores: on a machine that
// runs other work, compare with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true, whose ratio is
// that of the medians.
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "zcl_bench_platforms.h"

#include "../tests/zcl_shared_queue_load.h"
#include "vesk_bench_ratio.h"

namespace
{

constexpr unsigned kThreads = 8;
constexpr uint64_t kRounds = 64;

struct Platform {
    cl_context context = nullptr;
    zcl_load::SharedQueue shared[2] = {};
};

Platform Open(const char *name_part)
{
    Platform made;
    cl_device_id device;
    made.context = ZclBenchOpen(name_part, &device);
    if (!made.context)
        return made;
    for (int kind = 0; kind < 2; ++kind) {
        zcl_load::SharedQueue &shared = made.shared[kind];
        shared.queue =
            clCreateCommandQueue(made.context, device, kind ? CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE : 0, nullptr);
        shared.data = clCreateBuffer(made.context, CL_MEM_READ_WRITE, kThreads * zcl_load::kSlice, nullptr, nullptr);
        shared.copy = clCreateBuffer(made.context, CL_MEM_READ_WRITE, kThreads * zcl_load::kSlice, nullptr, nullptr);
        if (!shared.queue || !shared.data || !shared.copy)
            shared.queue = nullptr;
    }
    return made;
}

Platform &Ours() { return ZclBenchOurs<Platform, Open>(); }
Platform &Pocl() { return ZclBenchPocl<Platform, Open>(); }

void SharedQueueLoad(benchmark::State &state, Platform &platform)
{
    const zcl_load::SharedQueue &shared = platform.shared[state.range(0)];
    if (!shared.queue) {
        state.SkipWithError("the platform is not available through the ICD loader");
        return;
    }
    std::vector<zcl_load::ThreadTally> tallies(kThreads);
    uint64_t first = 0;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (uint64_t round = first; round < first + kRounds; ++round)
                    if (!zcl_load::RunRound(shared, t, round, tallies[t]))
                        break;
            });
        for (std::thread &thread : threads)
            thread.join();
        first += kRounds;
    }
    clFinish(shared.queue);
    uint64_t commands = 0, lost = 0;
    for (const zcl_load::ThreadTally &tally : tallies) {
        commands += tally.commands;
        lost += tally.wrong_bytes + tally.failed_calls;
        for (const zcl_load::CallbackRecord &callback : tally.callbacks)
            lost += callback.calls.load() != 1 || callback.status.load() != CL_COMPLETE;
    }
    if (lost)
        state.SkipWithError("a byte, a call or a callback was lost");
    state.SetItemsProcessed(int64_t(commands));
}

void BothOrders(benchmark::internal::Benchmark *b)
{
    b->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}

ZCL_BENCH_PAIR(SharedQueueLoad, SharedQueueLoad, BothOrders)

} // namespace

int main(int argc, char **argv)
{
    ZclBenchChooseVendors(VESK_LIBRARY_PATH);
    ZclBenchReportMissing(Ours().context != nullptr, Pocl().context != nullptr);
    return vesk_bench::RunAndPrintRatios(
        argc, argv,
        "Wall-clock time of the same commands relative to PoCL (at most 1.00: at least PoCL's commands per second)",
        {{"8 threads on one shared queue (0 in order, 1 out of order)", "BM_Ours_SharedQueueLoad",
          "BM_Pocl_SharedQueueLoad"}});
}
