// Benchmarks of driver code on the device model: one common context for the whole program, and the kernel calls
// (ioctls and mmaps) a timed loop makes, reported per iteration in "kernel_calls".
#pragma once

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include "cctx_context.h"
#include "plat_model.h"

namespace vesk_bench {

// The program's common context over the device model; aborts when it cannot be made.
inline cctx_context *ModelContext()
{
    static cctx_context *ctx = [] {
        setenv("VESK_DEVICE_MODEL", "1", 1);
        cctx_context *c = cctx_new();
        if (!c)
            abort();
        return c;
    }();
    return ctx;
}

inline uint64_t ModelKernelCalls()
{
    plat_model_memory_stats stats;
    plat_model_memory_stats_get(&stats);
    uint64_t calls = stats.region_mmaps;
    for (uint64_t c : stats.calls)
        calls += c;
    return calls;
}

// Reports the kernel calls made during its lifetime, per iteration.
class KernelCallCounter {
public:
    explicit KernelCallCounter(benchmark::State &state) : state_(state), start_(ModelKernelCalls()) {}
    ~KernelCallCounter()
    {
        state_.counters["kernel_calls"] =
            benchmark::Counter(double(ModelKernelCalls() - start_), benchmark::Counter::kAvgIterations);
    }

private:
    benchmark::State &state_;
    uint64_t start_;
};

} // namespace vesk_bench
