// The command runtime and its GPU executor on the device model against PoCL through the ICD loader.
//
// Our job command carries a one-job chain (a write-value job that stamps the GPU time), so the model walks
// a chain for each; PoCL's peer is an empty kernel launched with a global size of 1 on an in-order queue.
// Measured: a round trip (enqueue, flush, wait), a stream of 10,000 commands then one wait, the enqueue
// cost on the client thread, and a marker. PoCL is found by its platform name; without it the peer runs
// are skipped and no ratio is printed.
#include <benchmark/benchmark.h>

#include <CL/cl.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include "cctx_context.h"
#include "cmar_gpu_executor.h"
#include "cmar_runtime.h"
#include "cmem_pmem.h"
#include "vesk_bench_model.h"
#include "vesk_bench_ratio.h"

namespace {

constexpr int kStream = 10000;
constexpr int kEnqueuesBeforeFinish = 1000;

// ---- PoCL ----

// The benchmark links the driver's own OpenCL entry points and its compiler's clang (through the common context).
// PoCL is reached through the loader's functions, looked up in the loader itself, and is loaded first with its
// own symbols preferred, so that the clang linked here does not take the place of the one inside PoCL.
struct LoaderApi {
    decltype(&clGetPlatformIDs) getPlatformIDs = nullptr;
    decltype(&clGetPlatformInfo) getPlatformInfo = nullptr;
    decltype(&clGetDeviceIDs) getDeviceIDs = nullptr;
    decltype(&clCreateContext) createContext = nullptr;
    decltype(&clCreateCommandQueueWithProperties) createQueue = nullptr;
    decltype(&clCreateProgramWithSource) createProgram = nullptr;
    decltype(&clBuildProgram) buildProgram = nullptr;
    decltype(&clCreateKernel) createKernel = nullptr;
    decltype(&clEnqueueNDRangeKernel) enqueueNDRange = nullptr;
    decltype(&clEnqueueMarkerWithWaitList) enqueueMarker = nullptr;
    decltype(&clFinish) finish = nullptr;
};

template <typename Fn> bool resolve(void *library, const char *name, Fn *out)
{
    *out = reinterpret_cast<Fn>(dlsym(library, name));
    return *out != nullptr;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CMAR_BENCH_SANITIZED 1
#endif
#endif

bool loadLoader(LoaderApi *api)
{
#ifdef CMAR_BENCH_SANITIZED
    // PoCL's kernel compiler needs its own symbol scope, which the sanitizer runtimes refuse: the peer runs only
    // in the optimised build, and a sanitized run checks our side alone.
    (void)api;
    return false;
#else
    dlopen("libpocl.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    void *library = dlopen("libOpenCL.so.1", RTLD_NOW | RTLD_LOCAL);
    return library && resolve(library, "clGetPlatformIDs", &api->getPlatformIDs) &&
           resolve(library, "clGetPlatformInfo", &api->getPlatformInfo) &&
           resolve(library, "clGetDeviceIDs", &api->getDeviceIDs) &&
           resolve(library, "clCreateContext", &api->createContext) &&
           resolve(library, "clCreateCommandQueueWithProperties", &api->createQueue) &&
           resolve(library, "clCreateProgramWithSource", &api->createProgram) &&
           resolve(library, "clBuildProgram", &api->buildProgram) &&
           resolve(library, "clCreateKernel", &api->createKernel) &&
           resolve(library, "clEnqueueNDRangeKernel", &api->enqueueNDRange) &&
           resolve(library, "clEnqueueMarkerWithWaitList", &api->enqueueMarker) &&
           resolve(library, "clFinish", &api->finish);
#endif
}

struct Pocl {
    LoaderApi cl;
    cl_context context = nullptr;
    cl_command_queue queue = nullptr;
    cl_kernel kernel = nullptr;
};

// A context on the first device of the loader's PoCL platform, or NULL.
cl_context poclContext(const LoaderApi &cl, cl_device_id *device)
{
    cl_uint count = 0;
    if (cl.getPlatformIDs(0, nullptr, &count) != CL_SUCCESS || count == 0)
        return nullptr;
    cl_platform_id platforms[16];
    if (cl.getPlatformIDs(count < 16 ? count : 16, platforms, nullptr) != CL_SUCCESS)
        return nullptr;
    for (cl_uint i = 0; i < count && i < 16; ++i) {
        char name[256] = {};
        if (cl.getPlatformInfo(platforms[i], CL_PLATFORM_NAME, sizeof name - 1, name, nullptr) != CL_SUCCESS ||
            !strstr(name, "Portable Computing Language"))
            continue;
        if (cl.getDeviceIDs(platforms[i], CL_DEVICE_TYPE_ALL, 1, device, nullptr) != CL_SUCCESS)
            return nullptr;
        cl_context_properties properties[] = {CL_CONTEXT_PLATFORM, (cl_context_properties)platforms[i], 0};
        return cl.createContext(properties, 1, device, nullptr, nullptr, nullptr);
    }
    return nullptr;
}

Pocl &pocl()
{
    static Pocl peer = [] {
        Pocl p;
        cl_device_id device;
        if (!loadLoader(&p.cl) || !(p.context = poclContext(p.cl, &device)))
            return p;
        cl_int error = CL_SUCCESS;
        p.queue = p.cl.createQueue(p.context, device, nullptr, &error);
        const char *source = "__kernel void empty(void) {}";
        cl_program program = p.cl.createProgram(p.context, 1, &source, nullptr, &error);
        if (program && p.cl.buildProgram(program, 1, &device, "", nullptr, nullptr) == CL_SUCCESS)
            p.kernel = p.cl.createKernel(program, "empty", &error);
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
    pocl().cl.enqueueNDRange(pocl().queue, pocl().kernel, 1, nullptr, &global, nullptr, 0, nullptr, nullptr);
}

void BM_RoundTrip_Pocl(benchmark::State &state)
{
    if (!poclReady(state))
        return;
    for (auto _ : state) {
        launch();
        pocl().cl.finish(pocl().queue);
    }
}

void streamPocl()
{
    for (int i = 0; i < kStream; ++i)
        launch();
    pocl().cl.finish(pocl().queue);
}

void BM_Stream_Pocl(benchmark::State &state)
{
    if (!poclReady(state))
        return;
    streamPocl(); // warm-up: the first stream also pays for memory the process has not touched yet
    for (auto _ : state)
        streamPocl();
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
    pocl().cl.finish(pocl().queue);
}

void BM_Enqueue_Pocl(benchmark::State &state)
{
    if (poclReady(state))
        enqueueRounds(state, launch, poclFinish);
}

void BM_Marker_Pocl(benchmark::State &state)
{
    if (poclReady(state))
        enqueueRounds(state, [] { pocl().cl.enqueueMarker(pocl().queue, 0, nullptr, nullptr); }, poclFinish);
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

void streamOurs()
{
    for (int i = 0; i < kStream; ++i)
        enqueueJob(nullptr);
    if (cmar_queue_finish(ours().queue) != 0)
        abort();
}

void BM_Stream_Ours(benchmark::State &state)
{
    streamOurs(); // warm-up: the first stream also pays for memory the process has not touched yet
    for (auto _ : state)
        streamOurs();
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
    pocl();
    ours();
    return vesk_bench::RunAndPrintRatios(argc, argv, "Time relative to PoCL (below 1.00: faster than the peer)",
                                         {{"round trip", "BM_RoundTrip_Ours", "BM_RoundTrip_Pocl"},
                                          {"10,000 commands, then one wait", "BM_Stream_Ours", "BM_Stream_Pocl"},
                                          {"enqueue on the client thread", "BM_Enqueue_Ours", "BM_Enqueue_Pocl"},
                                          {"marker", "BM_Marker_Ours", "BM_Marker_Pocl"}});
}
