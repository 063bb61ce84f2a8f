// Throughput of the model's fp32 add, fused multiply-add, ldexp and scaled fused multiply-add against the host's
// own instructions and libm, of the instruction emulator's dispatch against direct model calls, and of the
// folded reciprocal, reciprocal square root, exp2 and log2 sequences against the host's, so that folding work knows what a folded operation costs. Each benchmark walks a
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

// Every operand vector has this length, and the loops index up to it without a bounds check, so a
// new table must use it too. Both sides of a ratio do this many operations per iteration, which
// makes the ratio of iteration times also the ratio per operation.
constexpr size_t kOperands = 4096;

// Operands are kept as raw fp32 bit patterns, the form the model functions take. The host
// benchmarks reinterpret the same bits as floats, so both sides of a ratio work on identical
// values.
struct Table {
  std::vector<uint32_t> a, b, c;
  Table() : a(kOperands), b(kOperands), c(kOperands) {
    // The seed is fixed so that runs of one build walk the same operands. It must not be zero: the
    // shift-and-xor steps below map zero to zero and the generator would stay there.
    uint64_t s = 0x243f6a8885a308d3ull;
    auto next = [&s] {
      s ^= s << 13, s ^= s >> 7, s ^= s << 17;
      return s;
    };
    // Finite values of mixed signs over a moderate exponent range: the common case of folding.
    auto value = [&next] { return uint32_t((next() & 0x807fffff) | ((100 + next() % 56) << 23)); };
    // The biased exponent is 100 + (0..55), so with the bias of 127 magnitudes run from 2^-27 to
    // just under 2^29. No operand is a zero, denormal, infinity or NaN, and a product of two stays
    // below 2^58, far from overflow.
    for (size_t i = 0; i < kOperands; ++i)
      a[i] = value(), b[i] = value(), c[i] = value();
  }
};

// Built on the first call and shared read-only afterwards. The benchmarks call it before their
// state loop, so filling the table is not timed.
const Table &table() {
  static const Table t;
  return t;
}

// The copy reinterprets the bits without breaking the aliasing rules, which a pointer cast would
// do.
float asFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

void BM_HostAddF32(benchmark::State &state) {
  const Table &t = table();
  // The conversion to float happens here, ahead of the timed loop; done inside it, the host would
  // be charged for work the model does not do.
  std::vector<float> a(kOperands), b(kOperands);
  for (size_t i = 0; i < kOperands; ++i)
    a[i] = asFloat(t.a[i]), b[i] = asFloat(t.b[i]);
  for (auto _ : state) {
    for (size_t i = 0; i < kOperands; ++i) {
      float r = a[i] + b[i];
      // Without this the result would be unused and the compiler could delete the addition,
      // leaving an empty loop to time.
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
  // An iteration is one pass over the whole table, so the item count is the iterations times 4096,
  // and the reported rate is per operation.
  state.SetItemsProcessed(int64_t(state.iterations()) * kOperands);
}

void BM_HostFmaF32(benchmark::State &state) {
  const Table &t = table();
  std::vector<float> a(kOperands), b(kOperands), c(kOperands);
  for (size_t i = 0; i < kOperands; ++i)
    a[i] = asFloat(t.a[i]), b[i] = asFloat(t.b[i]), c[i] = asFloat(t.c[i]);
  for (auto _ : state) {
    for (size_t i = 0; i < kOperands; ++i) {
      // The float overload rounds once, after the addition. Whether it becomes a single
      // instruction or a libm call depends on the target the benchmark is built for.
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
    // Like the operand table's seed, this must be nonzero for the generator to move.
    uint64_t s = 0x13198a2e03707344ull;
    for (size_t i = 0; i < kOperands; ++i) {
      s ^= s << 13, s ^= s >> 7, s ^= s << 17;
      // The remainder is converted to int before 30 is subtracted, since the unsigned subtraction
      // would wrap. The usual range is -30..30, which takes the smallest operand, 2^-27, to 2^-57
      // at the least, still normal. Every 64th entry gets 200 more, so 170..230; even 2^-27 scaled
      // by 2^170 is 2^143, past the fp32 range.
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

// The emulator's dispatch: the same add and fused multiply-add through cfold_emulate.
void BM_EmulateAddF32(benchmark::State &state) {
  const Table &t = table();
  // Built once outside the timed loop, so an iteration pays only for storing the operands and for
  // the dispatch. The 2 matches the number of operands filled in below, as the 3 does in the fused
  // multiply-add benchmark.
  cfold_llvm::cfold_instruction instr{cfold_llvm::CFOLD_OP_ADD_FADD_F32_RR, 2, nullptr, {0, 0, 0, 0}};
  for (auto _ : state) {
    for (size_t i = 0; i < kOperands; ++i) {
      instr.operands[0] = t.a[i];
      instr.operands[1] = t.b[i];
      uint32_t r = cfold_llvm::cfold_emulate(instr, 0, 0);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kOperands);
}

void BM_EmulateFmaF32(benchmark::State &state) {
  const Table &t = table();
  cfold_llvm::cfold_instruction instr{cfold_llvm::CFOLD_OP_FMA_FMA_F32_RRR, 3, nullptr, {0, 0, 0, 0}};
  for (auto _ : state) {
    for (size_t i = 0; i < kOperands; ++i) {
      instr.operands[0] = t.a[i];
      instr.operands[1] = t.b[i];
      instr.operands[2] = t.c[i];
      uint32_t r = cfold_llvm::cfold_emulate(instr, 0, 0);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kOperands);
}

// Operands of the sequences: positive values for the reciprocal, the reciprocal square root and log2, and
// exponents in [-100, 100) for exp2, where neither side overflows or underflows.
struct SequenceOperands {
  std::vector<uint32_t> positive, exponent;
  SequenceOperands() : positive(kOperands), exponent(kOperands) {
    const Table &t = table();
    for (size_t i = 0; i < kOperands; ++i) {
      // Clearing the sign bit keeps the magnitude, so these values still lie between 2^-27 and
      // 2^29 and their reciprocals are normal.
      positive[i] = t.a[i] & 0x7fffffff;
      // The remainder 0..19999 becomes signed before the subtraction, so it can go negative: 0
      // gives -100, 10000 gives 0 and 19999 gives 99.99.
      float e = float(int32_t(t.b[i] % 20000) - 10000) / 100.0f;
      std::memcpy(&exponent[i], &e, 4);
    }
  }
};

const SequenceOperands &sequenceOperands() {
  static const SequenceOperands s;
  return s;
}

// The function is a template argument, so its target is known at compile time and the call can be
// inlined. Exponent selects the operand set and must fit the function: the positive set reaches
// values whose exp2 overflows, while the exponent set has negative values, for which log2 and the
// square root give NaN.
template <float (*Host)(float), bool Exponent> void BM_HostSequence(benchmark::State &state) {
  const SequenceOperands &s = sequenceOperands();
  std::vector<float> x(kOperands);
  for (size_t i = 0; i < kOperands; ++i)
    x[i] = asFloat(Exponent ? s.exponent[i] : s.positive[i]);
  for (auto _ : state) {
    for (size_t i = 0; i < kOperands; ++i) {
      float r = Host(x[i]);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kOperands);
}

template <uint32_t (*Model)(uint32_t, uint32_t), bool Exponent> void BM_ModelSequence(benchmark::State &state) {
  const SequenceOperands &s = sequenceOperands();
  // Both arms are const vectors of the same type, so this binds to the chosen one without copying
  // it.
  const std::vector<uint32_t> &x = Exponent ? s.exponent : s.positive;
  for (auto _ : state) {
    for (size_t i = 0; i < kOperands; ++i) {
      // The second argument is the flag. The exports fuzzer requires flag 0 to equal the flagless
      // form for the reciprocal and the reciprocal square root.
      uint32_t r = Model(x[i], 0);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kOperands);
}

float hostRecip(float x) { return 1.0f / x; }
// Two rounded operations, the square root and then the division, as the host has no single libm
// call for this in standard C++.
float hostRsqrt(float x) { return 1.0f / sqrtf(x); }
float hostExp2(float x) { return exp2f(x); }
float hostLog2(float x) { return log2f(x); }

} // namespace

BENCHMARK(BM_EmulateAddF32);
BENCHMARK(BM_EmulateFmaF32);
// Name replaces the default name, which would be formed from the template and its arguments. The
// strings here must match those in the table in main.
BENCHMARK_TEMPLATE(BM_HostSequence, hostRecip, false)->Name("BM_HostRecipF32");
BENCHMARK_TEMPLATE(BM_ModelSequence, cfold_sarvoth_recip_fast_f32, false)->Name("BM_SequenceRecipF32");
BENCHMARK_TEMPLATE(BM_HostSequence, hostRsqrt, false)->Name("BM_HostRsqrtF32");
BENCHMARK_TEMPLATE(BM_ModelSequence, cfold_sarvoth_rsqrt_fast_f32, false)->Name("BM_SequenceRsqrtF32");
BENCHMARK_TEMPLATE(BM_HostSequence, hostExp2, true)->Name("BM_HostExp2F32");
BENCHMARK_TEMPLATE(BM_ModelSequence, cfold_sarvoth_exp2_fast_f32, true)->Name("BM_SequenceExp2F32");
BENCHMARK_TEMPLATE(BM_HostSequence, hostLog2, false)->Name("BM_HostLog2F32");
BENCHMARK_TEMPLATE(BM_ModelSequence, cfold_sarvoth_log2_fast_f32, false)->Name("BM_SequenceLog2F32");
// Registered under the function's own identifier, so renaming the function means changing its
// entries in main as well.
BENCHMARK(BM_HostAddF32);
BENCHMARK(BM_ModelAddF32);
BENCHMARK(BM_HostFmaF32);
BENCHMARK(BM_ModelFmaF32);
BENCHMARK(BM_HostLdexpF32);
BENCHMARK(BM_ModelLdexpF32);
BENCHMARK(BM_HostFmaLdexpF32);
BENCHMARK(BM_ModelFmaRscaleF32);

// Each entry is a label, the benchmark whose time is divided, and the one it is divided by: 20 ns
// against 0.5 ns would give 40. A benchmark may serve on both sides, as the direct model add does:
// measured against the host in one entry, it is the peer of the emulated add in another.
int main(int argc, char **argv) {
  // Each iteration runs kOperands operations; the ratio is model time over host time per operation.
  return vesk_bench::RunAndPrintRatios(
      argc, argv, "model time / host time per operation (fp32)",
      {{"add", "BM_ModelAddF32", "BM_HostAddF32"},
       {"fma", "BM_ModelFmaF32", "BM_HostFmaF32"},
       {"ldexp (peer ldexpf)", "BM_ModelLdexpF32", "BM_HostLdexpF32"},
       {"fma_rscale (peer fmaf + ldexpf)", "BM_ModelFmaRscaleF32", "BM_HostFmaLdexpF32"},
       {"emulated add (peer: direct model call, target 1.1)", "BM_EmulateAddF32", "BM_ModelAddF32"},
       {"emulated fma (peer: direct model call, target 1.1)", "BM_EmulateFmaF32", "BM_ModelFmaF32"},
       {"emulated add (peer host add)", "BM_EmulateAddF32", "BM_HostAddF32"},
       {"emulated fma (peer fmaf)", "BM_EmulateFmaF32", "BM_HostFmaF32"},
       {"recip sequence (peer 1.0f / x, target 40)", "BM_SequenceRecipF32", "BM_HostRecipF32"},
       {"rsqrt sequence (peer 1.0f / sqrtf, target 40)", "BM_SequenceRsqrtF32", "BM_HostRsqrtF32"},
       {"exp2 sequence (peer exp2f, target 30)", "BM_SequenceExp2F32", "BM_HostExp2F32"},
       {"log2 sequence (peer log2f, target 30)", "BM_SequenceLog2F32", "BM_HostLog2F32"}});
}
