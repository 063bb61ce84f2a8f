// Throughput of the model's fp32 add, fused multiply-add, ldexp and scaled fused multiply-add against the host's
// own instructions and libm, so that folding work knows what a folded operation costs. Each benchmark walks a
// fixed table of operands; the ratio of model time over host time per operation is printed at the end of the
// run.
#include "cfold.h"

#include <benchmark/benchmark.h>

#include "vesk_bench_ratio.h"

#include <cmath>
#include <cstdint>
#include <cstring>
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

// Scales that mostly keep results normal, as the common case of range reduction does, with a few that
// overflow or reach the denormal range.
const std::vector<int> &scales() {
  static const std::vector<int> n = [] {
    std::vector<int> v(kOperands);
    uint64_t s = 0x13198a2e03707344ull;
    for (size_t i = 0; i < kOperands; ++i) {
      s ^= s << 13, s ^= s >> 7, s ^= s << 17;
      v[i] = int(s % 61) - 30 + (i % 64 == 0 ? 200 : 0);
    }
    return v;
  }();
  return n;
}

void BM_HostLdexpF32(benchmark::State &state) {
  const Table &t = table();
  const std::vector<int> &n = scales();
  std::vector<float> a(kOperands);
  for (size_t i = 0; i < kOperands; ++i)
    a[i] = asFloat(t.a[i]);
  for (auto _ : state) {
    for (size_t i = 0; i < kOperands; ++i) {
      float r = ldexpf(a[i], n[i]);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kOperands);
}

void BM_ModelLdexpF32(benchmark::State &state) {
  const Table &t = table();
  const std::vector<int> &n = scales();
  for (auto _ : state) {
    for (size_t i = 0; i < kOperands; ++i) {
      uint32_t r = cfold_ldexp_f32(t.a[i], n[i], CFOLD_ROUND_TE);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kOperands);
}

// The host does the same work rounded twice: a fused multiply-add, then the scaling.
void BM_HostFmaLdexpF32(benchmark::State &state) {
  const Table &t = table();
  const std::vector<int> &n = scales();
  std::vector<float> a(kOperands), b(kOperands), c(kOperands);
  for (size_t i = 0; i < kOperands; ++i)
    a[i] = asFloat(t.a[i]), b[i] = asFloat(t.b[i]), c[i] = asFloat(t.c[i]);
  for (auto _ : state) {
    for (size_t i = 0; i < kOperands; ++i) {
      float r = ldexpf(std::fma(a[i], b[i], c[i]), n[i]);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kOperands);
}

void BM_ModelFmaRscaleF32(benchmark::State &state) {
  const Table &t = table();
  const std::vector<int> &n = scales();
  for (auto _ : state) {
    for (size_t i = 0; i < kOperands; ++i) {
      uint32_t r = cfold_llvm::cfold_fma_rscale_f32(t.a[i], t.b[i], t.c[i], n[i], CFOLD_ROUND_TE, CFOLD_PAYLOAD_ADD_F32,
                                                    CFOLD_PAYLOAD_MUL_F32);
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
BENCHMARK(BM_HostLdexpF32);
BENCHMARK(BM_ModelLdexpF32);
BENCHMARK(BM_HostFmaLdexpF32);
BENCHMARK(BM_ModelFmaRscaleF32);

int main(int argc, char **argv) {
  // Each iteration runs kOperands operations; the ratio is model time over host time per operation.
  return vesk_bench::RunAndPrintRatios(
      argc, argv, "model time / host time per operation (fp32)",
      {{"add", "BM_ModelAddF32", "BM_HostAddF32"},
       {"fma", "BM_ModelFmaF32", "BM_HostFmaF32"},
       {"ldexp (peer ldexpf)", "BM_ModelLdexpF32", "BM_HostLdexpF32"},
       {"fma_rscale (peer fmaf + ldexpf)", "BM_ModelFmaRscaleF32", "BM_HostFmaLdexpF32"}});
}
