// The GPU-visible allocators against glibc malloc/free, and the GPU heap against the host heap, in one process
// on the same request patterns, over the device model:
//   fixed  - batches of fixed-size objects allocated and then freed (pmem slab vs malloc);
//   bump   - many small allocations released all at once (pmem linear with a pin vs malloc);
//   mixed  - a working set of mixed small sizes with random replacement (GPU heap at the same address for the CPU,
//            host heap and malloc);
//   map    - mapping and unmapping one allocation of GPU memory mapped on demand.
// Each GPU run counts the kernel calls (ioctls and mmaps) it made per iteration in "kernel_calls"; in the steady
// state there are none. After the runs the time ratios are printed (below 1: ours is faster).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <random>
#include <vector>

#include "cctx_context.h"
#include "cmem_heap.h"
#include "cmem_hmem.h"
#include "cmem_pmem.h"
#include "plat_model.h"
#include "malloc_peers.h"
#include "vesk_bench_model.h"
#include "vesk_bench_ratio.h"

namespace {

using namespace memory_bench;

constexpr int kWorkingSet = 4096;

using vesk_bench::KernelCallCounter;

cctx_context *context()
{
    return vesk_bench::ModelContext();
}

// ---- fixed-size batches ----

void BM_Fixed_PmemSlab(benchmark::State &state)
{
    cmem_pmem_slab slab;
    cmem_pmem_slab_init(&slab, context(), kObjectSize, 0xf);
    std::vector<cmem_pmem_slab_handle> objects(kBatch);
    {
        // One batch first, so that the runs measure the steady state.
        for (auto &h : objects)
            cmem_pmem_slab_alloc(&slab, &h);
        for (auto &h : objects)
            cmem_pmem_slab_free(&h);
        KernelCallCounter counter(state);
        for (auto _ : state) {
            for (auto &h : objects) {
                cmem_pmem_slab_alloc(&slab, &h);
                touch((void *)(uintptr_t)h.address);
            }
            for (auto &h : objects)
                cmem_pmem_slab_free(&h);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    cmem_pmem_slab_term(&slab);
}

// ---- bump and release ----

void BM_Bump_PmemLinear(benchmark::State &state)
{
    const std::vector<uint32_t> &sizes = bumpSizes();
    cmem_pmem_linear linear;
    cmem_pmem_linear_init(&linear, context(), 16, CMEM_FLAG_RETAIN | 0xf);
    auto batch = [&] {
        cmem_pmem_linear_pin *pin = cmem_pmem_linear_pin_new(&linear);
        for (int i = 0; i < kBatch; ++i) {
            cmem_pmem_linear_handle h;
            cmem_pmem_linear_alloc(&linear, &h, sizes[i], 3);
            touch((void *)(uintptr_t)h.address);
        }
        cmem_pmem_linear_pin_delete(pin);
    };
    batch();
    {
        KernelCallCounter counter(state);
        for (auto _ : state)
            batch();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    cmem_pmem_linear_term(&linear);
}

// ---- mixed small sizes, random replacement ----

struct MixedPattern {
    std::vector<uint32_t> sizes, victims;
    MixedPattern() : sizes(1 << 16), victims(1 << 16)
    {
        std::mt19937_64 rng(11);
        for (uint32_t &v : sizes)
            v = 8 + (uint32_t)(rng() % 505); // 8 to 512 bytes
        for (uint32_t &v : victims)
            v = (uint32_t)(rng() % kWorkingSet);
    }
};

const MixedPattern &mixedPattern()
{
    static const MixedPattern pattern;
    return pattern;
}

template <typename Slot, typename Alloc, typename Free, typename Pointer>
void mixed(benchmark::State &state, Alloc alloc, Free release, Pointer pointer)
{
    const MixedPattern &p = mixedPattern();
    std::vector<Slot> live(kWorkingSet);
    size_t s = 0;
    for (Slot &slot : live)
        slot = alloc(p.sizes[s++ & 0xffff]);
    size_t i = 0;
    // Warm up into the steady state: the heap has grown to the pattern's needs.
    for (; i < (1 << 18); ++i) {
        uint32_t v = p.victims[i & 0xffff];
        release(live[v]);
        live[v] = alloc(p.sizes[s++ & 0xffff]);
    }
    {
        KernelCallCounter counter(state);
        for (auto _ : state) {
            uint32_t v = p.victims[i++ & 0xffff];
            release(live[v]);
            live[v] = alloc(p.sizes[s++ & 0xffff]);
            touch(pointer(live[v]));
        }
    }
    for (Slot &slot : live)
        release(slot);
    state.SetItemsProcessed(state.iterations());
}

void BM_Mixed_Malloc(benchmark::State &state)
{
    mixed<void *>(
        state, [](uint32_t n) { return malloc(n); }, [](void *p) { free(p); }, [](void *p) { return p; });
}

void BM_Mixed_HostHeap(benchmark::State &state)
{
    static cmem_hmem_heap heap;
    cmem_hmem_heap_init(&heap, context(), 12, 0);
    mixed<void *>(
        state, [](uint32_t n) { return cmem_hmem_heap_alloc(&heap, n); }, [](void *p) { cmem_hmem_heap_free(p); },
        [](void *p) { return p; });
    cmem_hmem_heap_term(&heap);
}

void BM_Mixed_GpuHeap(benchmark::State &state)
{
    static cmem_heap heap;
    cmem_heap_init(&heap, context(), 12, 0x200f);
    mixed<cmem_allocation>(
        state,
        [](uint32_t n) {
            cmem_allocation a;
            cmem_heap_alloc(&heap, &a, n, 4);
            return a;
        },
        [](cmem_allocation &a) { cmem_heap_free(&a); }, [](cmem_allocation &a) { return (void *)(uintptr_t)a.gpu_va; });
    cmem_heap_term(&heap);
}

// ---- repeated maps of one allocation ----

void BM_Map_GpuMapped(benchmark::State &state)
{
    cmem_heap heap;
    cmem_heap_init(&heap, context(), 12, 0xf);
    cmem_allocation a;
    cmem_heap_alloc(&heap, &a, 4096, 12);
    cmem_map map;
    cmem_heap_map(&a, &map); // the first map makes the mapping
    cmem_map_term(&map);
    {
        KernelCallCounter counter(state);
        for (auto _ : state) {
            cmem_heap_map(&a, &map);
            touch(map.cpu);
            cmem_map_term(&map);
        }
    }
    cmem_heap_free(&a);
    cmem_heap_term(&heap);
}

BENCHMARK(BM_Fixed_Malloc);
BENCHMARK(BM_Fixed_PmemSlab);
BENCHMARK(BM_Bump_Malloc);
BENCHMARK(BM_Bump_PmemLinear);
BENCHMARK(BM_Mixed_Malloc);
BENCHMARK(BM_Mixed_HostHeap);
BENCHMARK(BM_Mixed_GpuHeap);
BENCHMARK(BM_Map_GpuMapped);

} // namespace

int main(int argc, char **argv)
{
    context();
    return vesk_bench::RunAndPrintRatios(
        argc, argv, "Time relative to the peer (below 1.00: faster than the peer)",
        {{"fixed-size batches, pmem slab / malloc", "BM_Fixed_PmemSlab", "BM_Fixed_Malloc"},
         {"bump-and-release, pmem linear / malloc", "BM_Bump_PmemLinear", "BM_Bump_Malloc"},
         {"mixed small sizes, host heap / malloc", "BM_Mixed_HostHeap", "BM_Mixed_Malloc"},
         {"mixed small sizes, kind-1 GPU heap / malloc", "BM_Mixed_GpuHeap", "BM_Mixed_Malloc"},
         {"mixed small sizes, kind-1 GPU heap / host heap", "BM_Mixed_GpuHeap", "BM_Mixed_HostHeap"}});
}
