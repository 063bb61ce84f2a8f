// The host allocators against glibc malloc/free, in one process on the same request patterns:
//   fixed   - batches of fixed-size objects allocated and then freed (slab and heap vs malloc);
//   churn   - a working set of fixed-size objects with random replacement (slab vs malloc);
//   mixed   - a working set of mixed small sizes with random replacement (heap vs malloc);
//   shared  - threads making and freeing short batches of records on one slab, with and without a cache each;
//   bump    - many small allocations released all at once (linear with a pin, chain with a new chain, vs
//             malloc and the heap with a free of each).
// After the runs the ratios allocator time / malloc time are printed (below 1: the allocator is faster).
//
// The allocators run on a context with the "CMEM" step made, so the purge thread is running and the process
// is multi-threaded, as it is in the driver.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "cctx_context.h"
#include "cmem_context.h"
#include "cmem_hmem.h"
#include "malloc_peers.h"
#include "vesk_bench_ratio.h"

namespace {

using namespace memory_bench;

constexpr int kWorkingSet = 4096;

cctx_context *context()
{
    static cctx_context *ctx = [] {
        cctx_context *c = static_cast<cctx_context *>(calloc(1, sizeof(cctx_context)));
        cctx_context_init(c);
        if (!cmem_context_init(c))
            abort();
        return c;
    }();
    return ctx;
}

std::vector<uint32_t> randomIndices(size_t n, uint32_t bound, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::vector<uint32_t> out(n);
    for (uint32_t &v : out)
        v = (uint32_t)(rng() % bound);
    return out;
}

std::vector<uint32_t> mixedSizes(size_t n)
{
    std::mt19937_64 rng(11);
    std::vector<uint32_t> out(n);
    for (uint32_t &v : out)
        v = 8 + (uint32_t)(rng() % 505); // 8 to 512 bytes
    return out;
}

// ---- fixed-size objects, batches ----

// Batches of `count` objects made and then freed.
template <typename Alloc, typename Free>
void batches(benchmark::State &state, int count, Alloc alloc, Free release)
{
    std::vector<void *> objects(count);
    for (auto _ : state) {
        for (void *&p : objects) {
            p = alloc();
            touch(p);
        }
        for (void *p : objects)
            release(p);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_Fixed_Slab(benchmark::State &state)
{
    cmem_hmem_slab slab;
    cmem_hmem_slab_init(&slab, context(), kObjectSize, 0);
    batches(state, kBatch, [&slab] { return cmem_hmem_slab_alloc(&slab); }, [](void *p) { cmem_hmem_slab_free(p); });
    cmem_hmem_slab_term(&slab);
}

void BM_Fixed_Heap(benchmark::State &state)
{
    cmem_hmem_heap heap;
    cmem_hmem_heap_init(&heap, context(), 12, 0);
    batches(state, kBatch, [&heap] { return cmem_hmem_heap_alloc(&heap, kObjectSize); },
            [](void *p) { cmem_hmem_heap_free(p); });
    cmem_hmem_heap_term(&heap);
}

// The same batches through an owner's cache of the slab: the lock is taken once per half cache of objects.
void BM_Fixed_SlabCache(benchmark::State &state)
{
    cmem_hmem_slab slab;
    cmem_hmem_slab_init(&slab, context(), kObjectSize, 0);
    cmem_hmem_slab_cache cache;
    cmem_hmem_slab_cache_init(&cache, &slab);
    batches(state, kBatch, [&cache] { return cmem_hmem_slab_cache_alloc(&cache); },
            [&cache](void *p) { cmem_hmem_slab_cache_free(&cache, p); });
    cmem_hmem_slab_cache_flush(&cache);
    cmem_hmem_slab_term(&slab);
}

// ---- threads sharing one slab: each thread makes and frees short batches of records ----

constexpr int kThreadBatch = 16;

cmem_hmem_slab *sharedSlab()
{
    static cmem_hmem_slab *slab = [] {
        static cmem_hmem_slab s;
        cmem_hmem_slab_init(&s, context(), kObjectSize, CMEM_FLAG_RETAIN);
        return &s;
    }();
    return slab;
}

void BM_Shared_Malloc(benchmark::State &state)
{
    batches(state, kThreadBatch, [] { return malloc(kObjectSize); }, [](void *p) { free(p); });
}

void BM_Shared_Slab(benchmark::State &state)
{
    cmem_hmem_slab *slab = sharedSlab();
    batches(state, kThreadBatch, [slab] { return cmem_hmem_slab_alloc(slab); }, [](void *p) { cmem_hmem_slab_free(p); });
}

void BM_Shared_SlabCache(benchmark::State &state)
{
    cmem_hmem_slab_cache cache;
    cmem_hmem_slab_cache_init(&cache, sharedSlab());
    batches(state, kThreadBatch, [&cache] { return cmem_hmem_slab_cache_alloc(&cache); },
                  [&cache](void *p) { cmem_hmem_slab_cache_free(&cache, p); });
    cmem_hmem_slab_cache_flush(&cache);
}

// ---- fixed-size objects, random replacement in a working set ----

template <typename Alloc, typename Free>
void churn(benchmark::State &state, Alloc alloc, Free release)
{
    static const std::vector<uint32_t> victims = randomIndices(1 << 16, kWorkingSet, 3);
    std::vector<void *> live(kWorkingSet);
    for (void *&p : live)
        p = alloc();
    size_t i = 0;
    for (auto _ : state) {
        uint32_t v = victims[i++ & 0xffff];
        release(live[v]);
        live[v] = alloc();
        touch(live[v]);
    }
    for (void *p : live)
        release(p);
    state.SetItemsProcessed(state.iterations());
}

void BM_Churn_Malloc(benchmark::State &state)
{
    churn(state, [] { return malloc(kObjectSize); }, [](void *p) { free(p); });
}

void BM_Churn_Slab(benchmark::State &state)
{
    static cmem_hmem_slab slab;
    cmem_hmem_slab_init(&slab, context(), kObjectSize, 0);
    churn(state, [] { return cmem_hmem_slab_alloc(&slab); }, [](void *p) { cmem_hmem_slab_free(p); });
    cmem_hmem_slab_term(&slab);
}

// ---- mixed small sizes, random replacement ----

template <typename Alloc, typename Free>
void mixed(benchmark::State &state, Alloc alloc, Free release)
{
    static const std::vector<uint32_t> sizes = mixedSizes(1 << 16);
    static const std::vector<uint32_t> victims = randomIndices(1 << 16, kWorkingSet, 7);
    std::vector<void *> live(kWorkingSet);
    size_t s = 0;
    for (void *&p : live)
        p = alloc(sizes[s++ & 0xffff]);
    size_t i = 0;
    for (auto _ : state) {
        uint32_t v = victims[i++ & 0xffff];
        release(live[v]);
        live[v] = alloc(sizes[s++ & 0xffff]);
        touch(live[v]);
    }
    for (void *p : live)
        release(p);
    state.SetItemsProcessed(state.iterations());
}

void BM_Mixed_Malloc(benchmark::State &state)
{
    mixed(state, [](uint32_t n) { return malloc(n); }, [](void *p) { free(p); });
}

void BM_Mixed_Heap(benchmark::State &state)
{
    static cmem_hmem_heap heap;
    cmem_hmem_heap_init(&heap, context(), 12, 0);
    mixed(state, [](uint32_t n) { return cmem_hmem_heap_alloc(&heap, n); }, [](void *p) { cmem_hmem_heap_free(p); });
    cmem_hmem_heap_term(&heap);
}

// ---- bump and release ----

void BM_Bump_Heap(benchmark::State &state)
{
    const std::vector<uint32_t> &sizes = bumpSizes();
    cmem_hmem_heap heap;
    cmem_hmem_heap_init(&heap, context(), 12, 0);
    std::vector<void *> objects(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            objects[i] = cmem_hmem_heap_alloc(&heap, sizes[i]);
            touch(objects[i]);
        }
        for (void *p : objects)
            cmem_hmem_heap_free(p);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    cmem_hmem_heap_term(&heap);
}

void BM_Bump_Linear(benchmark::State &state)
{
    const std::vector<uint32_t> &sizes = bumpSizes();
    cmem_hmem_linear linear;
    cmem_hmem_linear_init(&linear, context(), 16, CMEM_FLAG_RETAIN);
    for (auto _ : state) {
        cmem_hmem_linear_pin *pin = cmem_hmem_linear_pin_new(&linear);
        for (int i = 0; i < kBatch; ++i)
            touch(cmem_hmem_linear_alloc(&linear, sizes[i], 3));
        cmem_hmem_linear_pin_delete(pin);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    cmem_hmem_linear_term(&linear);
}

void BM_Bump_Chain(benchmark::State &state)
{
    const std::vector<uint32_t> &sizes = bumpSizes();
    cmem_hmem_chain chain;
    cmem_hmem_chain_record *current = nullptr;
    cmem_hmem_chain_init(&chain, context(), 16, CMEM_FLAG_RETAIN, &current);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            touch((void *)cmem_hmem_chain_alloc(&chain, sizes[i], 3));
        cmem_hmem_chain_record *previous = current;
        current = cmem_hmem_chain_new(&chain);
        cmem_hmem_chain_delete(previous);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    cmem_hmem_chain_term(&chain);
}

BENCHMARK(BM_Fixed_Malloc);
BENCHMARK(BM_Fixed_Slab);
BENCHMARK(BM_Fixed_Heap);
BENCHMARK(BM_Fixed_SlabCache);
BENCHMARK(BM_Shared_Malloc)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Shared_Slab)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Shared_SlabCache)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Churn_Malloc);
BENCHMARK(BM_Churn_Slab);
BENCHMARK(BM_Mixed_Malloc);
BENCHMARK(BM_Mixed_Heap);
BENCHMARK(BM_Bump_Malloc);
BENCHMARK(BM_Bump_Heap);
BENCHMARK(BM_Bump_Linear);
BENCHMARK(BM_Bump_Chain);

} // namespace

int main(int argc, char **argv)
{
    // The context (and with it the purge thread) exists before the first run, so that malloc, too, runs in a
    // multi-threaded process throughout, as it does under the driver.
    context();
    return vesk_bench::RunAndPrintRatios(argc, argv, "Time relative to glibc malloc/free (below 1.00: faster than malloc)",
                                         {{"fixed-size batches, slab", "BM_Fixed_Slab", "BM_Fixed_Malloc"},
                                          {"fixed-size batches, heap", "BM_Fixed_Heap", "BM_Fixed_Malloc"},
                                          {"fixed-size batches, slab through an owner's cache", "BM_Fixed_SlabCache",
                                           "BM_Fixed_Malloc"},
                                          {"threads on one slab", "BM_Shared_Slab", "BM_Shared_Malloc"},
                                          {"threads on one slab, a cache each", "BM_Shared_SlabCache",
                                           "BM_Shared_Malloc"},
                                          {"fixed-size replacement, slab", "BM_Churn_Slab", "BM_Churn_Malloc"},
                                          {"mixed small sizes, heap", "BM_Mixed_Heap", "BM_Mixed_Malloc"},
                                          {"bump-and-release, heap", "BM_Bump_Heap", "BM_Bump_Malloc"},
                                          {"bump-and-release, linear", "BM_Bump_Linear", "BM_Bump_Malloc"},
                                          {"bump-and-release, chain", "BM_Bump_Chain", "BM_Bump_Malloc"}});
}
