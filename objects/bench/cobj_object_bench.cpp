// Object model under clCreateBuffer: a buffer template created and released against a PoCL buffer with
// CL_MEM_ALLOC_HOST_PTR created and released, at 4 KiB, 64 KiB and 1 MiB, in one process. Ours runs on the device
// model and counts the kernel calls (ioctls and mmaps) of its timed loop per iteration in "kernel_calls": none in
// the steady state. PoCL is found by its platform name through the ICD loader; without it the peer runs are
// skipped. After the runs the time ratios are printed (below 1: ours is faster).
#include <benchmark/benchmark.h>

#define CL_TARGET_OPENCL_VERSION 200
#include <CL/cl.h>

#include <stdlib.h>
#include <string.h>

#include "cctx_context.h"
#include "cobj_buffer.h"
#include "vesk_bench_model.h"
#include "vesk_bench_pocl.h"
#include "vesk_bench_ratio.h"

namespace {

// GPU memory the CPU and the GPU read and write at one address, as buffers of an OpenCL context use; the heap
// keeps its empty chunks for the next buffers. The second class gives them back to the hoard at once.
constexpr uint32_t kBufferClass = 0xf | CMEM_FLAG_SAME_VA | CMEM_FLAG_RETAIN;
constexpr uint32_t kReturningClass = 0xf | CMEM_FLAG_SAME_VA;

// A PoCL context on its first device, or NULL when the loader offers no PoCL platform.
cl_context poclContext()
{
    static cl_context ctx = vesk_bench::PoclContext();
    return ctx;
}

void buffer_rounds(benchmark::State &state, uint32_t heap_class)
{
    const uint64_t size = (uint64_t)state.range(0);
    cctx_context *ctx = vesk_bench::ModelContext();
    // One round first, so that the heap holds its chunk and the runs measure the steady state.
    cobj_template_release(&cobj_buffer_template_new(ctx, heap_class, size, 12)->base);
    vesk_bench::KernelCallCounter calls(state);
    for (auto _ : state) {
        cobj_buffer_template *tmpl = cobj_buffer_template_new(ctx, heap_class, size, 12);
        if (!tmpl) {
            state.SkipWithError("buffer template creation failed");
            break;
        }
        benchmark::DoNotOptimize(tmpl);
        cobj_template_release(&tmpl->base);
    }
}

void BM_Buffer_Template(benchmark::State &state)
{
    buffer_rounds(state, kBufferClass);
}

void BM_Buffer_TemplateReturning(benchmark::State &state)
{
    buffer_rounds(state, kReturningClass);
}

void BM_Buffer_Pocl(benchmark::State &state)
{
    cl_context ctx = poclContext();
    if (!ctx) {
        state.SkipWithError("no PoCL platform through the ICD loader");
        return;
    }
    const size_t size = (size_t)state.range(0);
    for (auto _ : state) {
        cl_int error;
        cl_mem buffer = clCreateBuffer(ctx, CL_MEM_READ_WRITE | CL_MEM_ALLOC_HOST_PTR, size, nullptr, &error);
        if (error != CL_SUCCESS) {
            state.SkipWithError("clCreateBuffer failed");
            break;
        }
        benchmark::DoNotOptimize(buffer);
        clReleaseMemObject(buffer);
    }
}

BENCHMARK(BM_Buffer_Template)->Arg(4096)->Arg(65536)->Arg(1 << 20);
BENCHMARK(BM_Buffer_TemplateReturning)->Arg(4096)->Arg(65536)->Arg(1 << 20);
BENCHMARK(BM_Buffer_Pocl)->Arg(4096)->Arg(65536)->Arg(1 << 20);

} // namespace

int main(int argc, char **argv)
{
    vesk_bench::ModelContext();
    poclContext();
    return vesk_bench::RunAndPrintRatios(argc, argv, "Time relative to PoCL (below 1.00: faster than the peer)",
                                         {{"buffer create + release, template / clCreateBuffer", "BM_Buffer_Template",
                                           "BM_Buffer_Pocl"},
                                          {"the same, heap giving empty chunks back / clCreateBuffer",
                                           "BM_Buffer_TemplateReturning", "BM_Buffer_Pocl"}});
}
