// The command runtime and its GPU executor on the device model against PoCL through the ICD loader.
//
// Our job command carries a one-job chain (a write-value job that stamps the GPU time), so the model walks
// a chain for each; PoCL's peer is an empty kernel launched with a global size of 1 on an in-order queue.
// Measured: a round trip (enqueue, flush, wait), a stream of 10,000 commands then one wait, the enqueue
// cost on the client thread, and a marker. PoCL is found by its platform name; without it the peer runs
// are skipped and no ratio is printed.
#include <benchmark/benchmark.h>

#include <CL/cl.h>

#include <stdlib.h>
#include <string.h>

#include "cctx_context.h"
#include "cmar_gpu_executor.h"
#include "cmar_runtime.h"
#include "cmem_pmem.h"
#include "vesk_bench_model.h"
#include "vesk_bench_pocl.h"
#include "vesk_bench_ratio.h"

namespace {

constexpr int kStream = 10000;
constexpr int kEnqueuesBeforeFinish = 1000;

// ---- PoCL ----

struct Pocl {
    cl_context context = nullptr;
    cl_command_queue queue = nullptr;
    cl_kernel kernel = nullptr;
};

Pocl &pocl()
{
    static Pocl peer = [] {
        Pocl p;
        cl_device_id device;
        p.context = vesk_bench::PoclContext(&device);
        if (!p.context)
            return p;
        cl_int error = CL_SUCCESS;
        p.queue = clCreateCommandQueueWithProperties(p.context, device, nullptr, &error);
        const char *source = "__kernel void empty(void) {}";
        cl_program program = clCreateProgramWithSource(p.context, 1, &source, nullptr, &error);
        if (program && clBuildProgram(program, 1, &device, "", nullptr, nullptr) == CL_SUCCESS)
            p.kernel = clCreateKernel(program, "empty", &error);
        return p;
    }();
    return peer;
}

bool poclReady(benchmark::State &state)
{
    if (pocl().kernel && pocl().queue)
        return true;
    state.SkipWithError("no PoCL platform through the ICD loader");
    return false;
}

void launch()
{
    size_t global = 1;
    clEnqueueNDRangeKernel(pocl().queue, pocl().kernel, 1, nullptr, &global, nullptr, 0, nullptr, nullptr);
}

void BM_RoundTrip_Pocl(benchmark::State &state)
{
    if (!poclReady(state))
        return;
    for (auto _ : state) {
        launch();
        clFinish(pocl().queue);
    }
}

void BM_Stream_Pocl(benchmark::State &state)
{
    if (!poclReady(state))
        return;
    for (auto _ : state) {
        for (int i = 0; i < kStream; ++i)
            launch();
        clFinish(pocl().queue);
    }
    state.SetItemsProcessed(state.iterations() * kStream);
}

// Times one enqueue per iteration; every kEnqueuesBeforeFinish the queue is finished outside the timing.
template <typename Enqueue, typename Finish> void enqueueRounds(benchmark::State &state, Enqueue enqueue, Finish finish)
{
    int pending = 0;
    for (auto _ : state) {
        enqueue();
        if (++pending == kEnqueuesBeforeFinish) {
            state.PauseTiming();
            finish();
            pending = 0;
            state.ResumeTiming();
        }
    }
    finish();
}

void poclFinish()
{
    clFinish(pocl().queue);
}

void BM_Enqueue_Pocl(benchmark::State &state)
{
    if (poclReady(state))
        enqueueRounds(state, launch, poclFinish);
}

void BM_Marker_Pocl(benchmark::State &state)
{
    if (poclReady(state))
        enqueueRounds(state, [] { clEnqueueMarkerWithWaitList(pocl().queue, 0, nullptr, nullptr); }, poclFinish);
}

// ---- Ours ----

struct Ours {
    cctx_context *ctx = nullptr;
    cmar_executor *executor = nullptr;
    cmar_queue *queue = nullptr;
    cmem_pmem_linear memory;
    cmar_gpu_job job = {};
};

Ours &ours()
{
    static Ours o = [] {
        Ours p;
        p.ctx = vesk_bench::ModelContext();
        p.executor = common_context_get_gpu_device(p.ctx);
        p.queue = cmar_queue_new(p.ctx, 0, nullptr);
        cmem_pmem_linear_handle header, target;
        if (cmem_pmem_linear_init(&p.memory, p.ctx, 12, 0xf) != 0 ||
            cmem_pmem_linear_alloc(&p.memory, &header, 64, 6) != 0 ||
            cmem_pmem_linear_alloc(&p.memory, &target, 8, 3) != 0)
            abort();
        // One write-value job: the GPU timestamp into the target.
        uint8_t *bytes = (uint8_t *)(uintptr_t)header.address;
        memset(bytes, 0, 64);
        bytes[16] = PLAT_MODEL_JOB_WRITE_VALUE << 1 | 1;
        memcpy(bytes + 32, &target.address, 8);
        bytes[40] = PLAT_MODEL_VALUE_GPU_TIMESTAMP;
        p.job.first_job = (uint32_t)header.address;
        p.job.core_requirements = 0x4;
        return p;
    }();
    return o;
}

void enqueueJob(cmar_event **event)
{
    if (cmar_enqueue_job(ours().queue, ours().executor, &ours().job, nullptr, nullptr, event) != CMAR_OK)
        abort();
}

void BM_RoundTrip_Ours(benchmark::State &state)
{
    for (auto _ : state) {
        cmar_event *event = nullptr;
        enqueueJob(&event);
        cmar_queue_flush(ours().queue);
        if (cmar_event_wait(event) != 0)
            abort();
        cmar_event_release(event);
    }
}

void BM_Stream_Ours(benchmark::State &state)
{
    for (auto _ : state) {
        for (int i = 0; i < kStream; ++i)
            enqueueJob(nullptr);
        if (cmar_queue_finish(ours().queue) != 0)
            abort();
    }
    state.SetItemsProcessed(state.iterations() * kStream);
}

void oursFinish()
{
    cmar_queue_finish(ours().queue);
}

void BM_Enqueue_Ours(benchmark::State &state)
{
    enqueueRounds(state, [] { enqueueJob(nullptr); }, oursFinish);
}

void BM_Marker_Ours(benchmark::State &state)
{
    enqueueRounds(state, [] { cmar_enqueue_marker(ours().queue, 0, nullptr, nullptr); }, oursFinish);
}

// Wall-clock time: the work happens on the backend and GPU threads, not on the measuring one.
BENCHMARK(BM_RoundTrip_Ours)->UseRealTime();
BENCHMARK(BM_RoundTrip_Pocl)->UseRealTime();
BENCHMARK(BM_Stream_Ours)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stream_Pocl)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Enqueue_Ours);
BENCHMARK(BM_Enqueue_Pocl);
BENCHMARK(BM_Marker_Ours);
BENCHMARK(BM_Marker_Pocl);

} // namespace

int main(int argc, char **argv)
{
    vesk_bench::KeepFreedPages();
    ours();
    pocl();
    return vesk_bench::RunAndPrintRatios(argc, argv, "Time relative to PoCL (below 1.00: faster than the peer)",
                                         {{"round trip", "BM_RoundTrip_Ours", "BM_RoundTrip_Pocl"},
                                          {"10,000 commands, then one wait", "BM_Stream_Ours", "BM_Stream_Pocl"},
                                          {"enqueue on the client thread", "BM_Enqueue_Ours", "BM_Enqueue_Pocl"},
                                          {"marker", "BM_Marker_Ours", "BM_Marker_Pocl"}});
}
