// cutils_str_map against std::unordered_map<std::string, void *> on the same keys: inserts of a
// fresh map and lookups of present keys. After the run, the ratio of the two times is printed for
// each size (below 1: cutils_str_map is faster).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "cutils_map.h"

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

// Collects the time per item of every run so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0)
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    printf("\ncutils_str_map time / std::unordered_map time (below 1: cutils_str_map faster)\n");
    for (const char *op : {"Insert", "Lookup"})
      for (int n : {16, 256, 4096, 65536}) {
        std::string suffix = std::string(op) + "/" + std::to_string(n);
        auto ours = times_.find("BM_StrMap" + suffix);
        auto theirs = times_.find("BM_StdMap" + suffix);
        if (ours != times_.end() && theirs != times_.end() && theirs->second > 0)
          printf("  %-6s %6d keys: %.2f\n", op, n, ours->second / theirs->second);
      }
  }

private:
  std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char **argv) {
  // By default the C library maps every block above 128 KiB afresh and unmaps it on free, so each
  // growth of a large table would pay for page faults that a long-running process does not see
  // again. Keep freed memory for reuse unless VESK_BENCH_FRESH_PAGES=1 asks for that cost.
  const char *fresh = getenv("VESK_BENCH_FRESH_PAGES");
  if (!fresh || atoi(fresh) == 0) {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
