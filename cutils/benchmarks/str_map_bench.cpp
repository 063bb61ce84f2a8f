// cutils_str_map against std::unordered_map<std::string, void *> on the same keys: inserts of a
// fresh map and lookups of present keys. After the run, the ratio of the two times is printed for
// each size (below 1: cutils_str_map is faster).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "cutils_map.h"
#include "vesk_bench_ratio.h"

namespace {

void *heapAlloc(void *, size_t size) { return malloc(size); }

// Keys shaped like the configuration store's and the program linker's: identifiers with a shared
// prefix and a varying tail.
const std::vector<std::string> &keys(size_t n) {
  static std::map<size_t, std::vector<std::string>> cache;
  auto &k = cache[n];
  if (k.empty()) {
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
      x = x * 1664525u + 1013904223u;
      k.push_back("VESK_KEY_" + std::to_string(x % 100000) + "_" + std::to_string(i));
    }
  }
  return k;
}

void BM_StrMapInsert(benchmark::State &state) {
  const auto &k = keys((size_t)state.range(0));
  for (auto _ : state) {
    cutils_str_map map;
    cutils_str_map_init(&map, nullptr, heapAlloc, free);
    for (auto &key : k)
      cutils_str_map_insert(&map, key.c_str(), (void *)&key, false);
    benchmark::DoNotOptimize(map.count);
    cutils_str_map_term(&map);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)k.size());
}

void BM_StdMapInsert(benchmark::State &state) {
  const auto &k = keys((size_t)state.range(0));
  for (auto _ : state) {
    std::unordered_map<std::string, void *> map;
    for (auto &key : k)
      map[key] = (void *)&key;
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)k.size());
}

void BM_StrMapLookup(benchmark::State &state) {
  const auto &k = keys((size_t)state.range(0));
  cutils_str_map map;
  cutils_str_map_init(&map, nullptr, heapAlloc, free);
  for (auto &key : k)
    cutils_str_map_insert(&map, key.c_str(), (void *)&key, false);
  for (auto _ : state)
    for (auto &key : k) {
      void *value;
      cutils_str_map_get(&map, key.c_str(), &value);
      benchmark::DoNotOptimize(value);
    }
  cutils_str_map_term(&map);
  state.SetItemsProcessed(state.iterations() * (int64_t)k.size());
}

// The std::string keys are built once, as the C strings are for cutils_str_map: both sides look up
// with text that already exists.
void BM_StdMapLookup(benchmark::State &state) {
  const auto &k = keys((size_t)state.range(0));
  std::unordered_map<std::string, void *> map;
  for (auto &key : k)
    map[key] = (void *)&key;
  for (auto _ : state)
    for (auto &key : k) {
      auto it = map.find(key);
      benchmark::DoNotOptimize(it->second);
    }
  state.SetItemsProcessed(state.iterations() * (int64_t)k.size());
}

#define SIZES Arg(16)->Arg(256)->Arg(4096)->Arg(65536)
BENCHMARK(BM_StrMapInsert)->SIZES;
BENCHMARK(BM_StdMapInsert)->SIZES;
BENCHMARK(BM_StrMapLookup)->SIZES;
BENCHMARK(BM_StdMapLookup)->SIZES;

} // namespace

int main(int argc, char **argv) {
  vesk_bench::KeepFreedPages();
  return vesk_bench::RunAndPrintRatios(argc, argv,
                                       "cutils_str_map time / std::unordered_map time (below 1: cutils_str_map faster)",
                                       {{"insert", "BM_StrMapInsert", "BM_StdMapInsert"},
                                        {"lookup", "BM_StrMapLookup", "BM_StdMapLookup"}});
}
