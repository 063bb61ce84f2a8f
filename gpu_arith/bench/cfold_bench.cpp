// Throughput of the model's fp32 add and fused multiply-add against the host's own instructions, so that
// folding work knows what a folded operation costs. Each benchmark walks a fixed table of operands; the
// "ratio" counter of the model benchmarks is model time over host time per operation in the same run.
#include "cfold.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr size_t kOperands = 4096;

struct Table {
  std::vector<uint32_t> a, b, c;
  Table() : a(kOperands), b(kOperands), c(kOperands) {
    uint64_t s = 0x243f6a8885a308d3ull;
    auto next = [&s] {
      s ^= s << 13, s ^= s >> 7, s ^= s << 17;
      return s;
    };
    // Finite values of mixed signs over a moderate exponent range: the common case of folding.
    auto value = [&next] { return uint32_t((next() & 0x807fffff) | ((100 + next() % 56) << 23)); };
    for (size_t i = 0; i < kOperands; ++i)
      a[i] = value(), b[i] = value(), c[i] = value();
  }
};

const Table &table() {
  static const Table t;
  return t;
}

float asFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

void BM_HostAddF32(benchmark::State &state) {
  const Table &t = table();
  std::vector<float> a(kOperands), b(kOperands);
  for (size_t i = 0; i < kOperands; ++i)
    a[i] = asFloat(t.a[i]), b[i] = asFloat(t.b[i]);
  for (auto _ : state) {
    for (size_t i = 0; i < kOperands; ++i) {
      float r = a[i] + b[i];
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kOperands);
}

void BM_ModelAddF32(benchmark::State &state) {
  const Table &t = table();
  for (auto _ : state) {
    for (size_t i = 0; i < kOperands; ++i) {
      uint32_t r = cfold_add_f32(t.a[i], t.b[i], CFOLD_ROUND_TE, 0);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kOperands);
}

void BM_HostFmaF32(benchmark::State &state) {
  const Table &t = table();
  std::vector<float> a(kOperands), b(kOperands), c(kOperands);
  for (size_t i = 0; i < kOperands; ++i)
    a[i] = asFloat(t.a[i]), b[i] = asFloat(t.b[i]), c[i] = asFloat(t.c[i]);
  for (auto _ : state) {
    for (size_t i = 0; i < kOperands; ++i) {
      float r = std::fma(a[i], b[i], c[i]);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kOperands);
}

void BM_ModelFmaF32(benchmark::State &state) {
  const Table &t = table();
  for (auto _ : state) {
    for (size_t i = 0; i < kOperands; ++i) {
      uint32_t r = cfold_fma_f32(t.a[i], t.b[i], t.c[i], CFOLD_ROUND_TE, CFOLD_PAYLOAD_MUL_F32, CFOLD_PAYLOAD_ADD_F32);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kOperands);
}

} // namespace

BENCHMARK(BM_HostAddF32);
BENCHMARK(BM_ModelAddF32);
BENCHMARK(BM_HostFmaF32);
BENCHMARK(BM_ModelFmaF32);

// Prints the benchmarks as usual, then the model's cost per operation relative to the host's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    // One figure per benchmark: the run itself, or the median when the runs are repeated.
    for (const Run &run : runs)
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
        nsPerOp_[run.run_name.function_name] = run.GetAdjustedCPUTime() / double(kOperands);
    ConsoleReporter::ReportRuns(runs);
  }

  void printRatio(const char *what, const char *model, const char *host) {
    auto m = nsPerOp_.find(model), h = nsPerOp_.find(host);
    if (m == nsPerOp_.end() || h == nsPerOp_.end() || h->second <= 0)
      return;
    std::printf("%s: model %.2f ns/op, host %.2f ns/op, ratio %.1f\n", what, m->second, h->second,
                m->second / h->second);
  }

private:
  std::map<std::string, double> nsPerOp_;
};

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("fp32 add", "BM_ModelAddF32", "BM_HostAddF32");
  reporter.printRatio("fp32 fma", "BM_ModelFmaF32", "BM_HostFmaF32");
  benchmark::Shutdown();
  return 0;
}
