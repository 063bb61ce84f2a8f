// The glibc malloc/free peers that the memory benchmarks share, with their request patterns.
#pragma once

#include <benchmark/benchmark.h>

#include <stdint.h>
#include <stdlib.h>

#include <random>
#include <vector>

namespace memory_bench {

constexpr int kBatch = 1024;
constexpr uint32_t kObjectSize = 64;

inline void touch(void *p)
{
    *static_cast<volatile char *>(p) = 1;
}

// Sizes of the bump-and-release batches: 16 to 128 bytes.
inline const std::vector<uint32_t> &bumpSizes()
{
    static const std::vector<uint32_t> sizes = [] {
        std::mt19937_64 rng(13);
        std::vector<uint32_t> out(kBatch);
        for (uint32_t &v : out)
            v = 16 + (uint32_t)(rng() % 113);
        return out;
    }();
    return sizes;
}

// Batches of fixed-size objects allocated and then freed.
inline void BM_Fixed_Malloc(benchmark::State &state)
{
    std::vector<void *> objects(kBatch);
    for (auto _ : state) {
        for (void *&p : objects) {
            p = malloc(kObjectSize);
            touch(p);
        }
        for (void *p : objects)
            free(p);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// Batches of small allocations of the bump sizes, each freed.
inline void BM_Bump_Malloc(benchmark::State &state)
{
    const std::vector<uint32_t> &sizes = bumpSizes();
    std::vector<void *> objects(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            objects[i] = malloc(sizes[i]);
            touch(objects[i]);
        }
        for (void *p : objects)
            free(p);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

} // namespace memory_bench
