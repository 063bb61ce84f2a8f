// The compiler library's pool and dictionary against their obvious peers in the same run:
//  - allocation: n small records from a pool, released with the pool, against malloc and free of each;
//  - dictionary: inserts into a fresh cmpbe_dict and lookups of present keys, against
//    std::unordered_map<std::string_view, void *> on the same keys.
// After the run, the ratio of the two times is printed for each size (below 1: ours is faster).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cmpbe_dict.h"
#include "cmpbe_mempool.h"
#include "vesk_bench_ratio.h"

namespace {

// Record sizes like the container reader's: small records and strings of 8 to 64 bytes.
size_t recordSize(size_t i) { return 8 + (i * 24) % 57; }

void BM_PoolAlloc(benchmark::State &state) {
  size_t n = (size_t)state.range(0);
  cmpbe_mempool_allocator allocator;
  cmpbe_mempool_allocator_init(&allocator, malloc, free);
  for (auto _ : state) {
    cmpbe_mempool pool;
    cmpbe_mempool_init(&pool, 0, &allocator);
    for (size_t i = 0; i < n; ++i)
      benchmark::DoNotOptimize(cmpbe_mempool_alloc(&pool, recordSize(i)));
    cmpbe_mempool_term(&pool);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)n);
}

void BM_MallocAlloc(benchmark::State &state) {
  size_t n = (size_t)state.range(0);
  std::vector<void *> blocks(n);
  for (auto _ : state) {
    for (size_t i = 0; i < n; ++i) {
      blocks[i] = calloc(1, recordSize(i));
      benchmark::DoNotOptimize(blocks[i]);
    }
    for (void *block : blocks)
      free(block);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)n);
}

const std::vector<std::string> &keys(size_t n) {
  static std::map<size_t, std::vector<std::string>> cache;
  auto &k = cache[n];
  if (k.empty()) {
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
      x = x * 1664525u + 1013904223u;
      k.push_back("kernel_arg_" + std::to_string(x % 100000) + "_" + std::to_string(i));
    }
  }
  return k;
}

void BM_DictInsert(benchmark::State &state) {
  const auto &k = keys((size_t)state.range(0));
  cmpbe_mempool_allocator allocator;
  cmpbe_mempool_allocator_init(&allocator, malloc, free);
  for (auto _ : state) {
    cmpbe_mempool pool;
    cmpbe_mempool_init(&pool, 0, &allocator);
    cmpbe_dict dict;
    cmpbe_dict_init(&dict, &pool);
    for (auto &key : k)
      cmpbe_dict_insert(&dict, key.data(), (int32_t)key.size(), (void *)&key);
    benchmark::DoNotOptimize(dict.live);
    cmpbe_mempool_term(&pool);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)k.size());
}

void BM_StdDictInsert(benchmark::State &state) {
  const auto &k = keys((size_t)state.range(0));
  for (auto _ : state) {
    std::unordered_map<std::string_view, void *> map;
    for (auto &key : k)
      map[key] = (void *)&key;
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)k.size());
}

void BM_DictLookup(benchmark::State &state) {
  const auto &k = keys((size_t)state.range(0));
  cmpbe_mempool_allocator allocator;
  cmpbe_mempool_allocator_init(&allocator, malloc, free);
  cmpbe_mempool pool;
  cmpbe_mempool_init(&pool, 0, &allocator);
  cmpbe_dict dict;
  cmpbe_dict_init(&dict, &pool);
  for (auto &key : k)
    cmpbe_dict_insert(&dict, key.data(), (int32_t)key.size(), (void *)&key);
  for (auto _ : state)
    for (auto &key : k)
      benchmark::DoNotOptimize(cmpbe_dict_lookup(&dict, key.data(), (int32_t)key.size()));
  cmpbe_mempool_term(&pool);
  state.SetItemsProcessed(state.iterations() * (int64_t)k.size());
}

void BM_StdDictLookup(benchmark::State &state) {
  const auto &k = keys((size_t)state.range(0));
  std::unordered_map<std::string_view, void *> map;
  for (auto &key : k)
    map[key] = (void *)&key;
  for (auto _ : state)
    for (auto &key : k)
      benchmark::DoNotOptimize(map.find(key)->second);
  state.SetItemsProcessed(state.iterations() * (int64_t)k.size());
}

#define SIZES Arg(16)->Arg(256)->Arg(4096)->Arg(65536)
BENCHMARK(BM_PoolAlloc)->SIZES;
BENCHMARK(BM_MallocAlloc)->SIZES;
BENCHMARK(BM_DictInsert)->SIZES;
BENCHMARK(BM_StdDictInsert)->SIZES;
BENCHMARK(BM_DictLookup)->SIZES;
BENCHMARK(BM_StdDictLookup)->SIZES;

} // namespace

int main(int argc, char **argv) {
  // The pool returns whole blocks at the end of every iteration; keep those pages in the process.
  vesk_bench::KeepFreedPages();
  return vesk_bench::RunAndPrintRatios(argc, argv, "ours / peer time (below 1: ours faster)",
                                       {{"alloc", "BM_PoolAlloc", "BM_MallocAlloc"},
                                        {"insert", "BM_DictInsert", "BM_StdDictInsert"},
                                        {"lookup", "BM_DictLookup", "BM_StdDictLookup"}});
}
