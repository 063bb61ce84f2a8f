// Differential tests of the model against the host FPU in the four IEEE rounding modes (modes 0 to 3) and the
// host's libm, with the model's NaN rules applied where the GPU and IEEE differ.
//
// fp16 goes through the F16C conversions, which round by the current rounding mode. A value that is not exact
// in fp32 is first rounded to odd at fp32 (and, for sums of products, at fp64): rounding to odd at a precision
// of at least two more bits than the target's, then once to the target, equals rounding the exact value once.
//
// This file is built with -frounding-math and -ffp-contract=off, and the host operations read their operands
// through volatile variables, so that the compiler neither folds nor fuses them.
#include "cfold.h"
#include "cfold_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <cpuid.h>
#include <immintrin.h>

namespace {

using namespace cfoldtest;

const int kFeMode[4] = {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO, FE_TONEAREST};

// Holds the host rounding mode for the duration of a sweep. Mode 4, which the host lacks, runs under ties to
// even; its oracles round with libm's round().
class HostRounding {
public:
  explicit HostRounding(int mode) : saved_(std::fegetround()) { std::fesetround(kFeMode[mode < 4 ? mode : 3]); }
  ~HostRounding() { std::fesetround(saved_); }
  HostRounding(const HostRounding &) = delete;
  HostRounding &operator=(const HostRounding &) = delete;

private:
  int saved_;
};

bool hostHasF16cAndFma() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
    return false;
  return (ecx & bit_F16C) && (ecx & bit_FMA);
}

#define REQUIRE_F16C_AND_FMA()                                                                                         \
  do {                                                                                                                 \
    if (!hostHasF16cAndFma())                                                                                          \
      GTEST_SKIP() << "the host has no F16C or FMA instructions";                                                      \
  } while (0)

__attribute__((target("f16c"))) float halfToFloat(uint32_t h) { return _cvtsh_ss(uint16_t(h)); }

// fp32 to fp16 in the current rounding mode.
__attribute__((target("f16c"))) uint32_t floatToHalf(float f) {
  volatile float v = f;
  return _cvtss_sh(v, _MM_FROUND_CUR_DIRECTION);
}

// Rounds d to odd at fp32 precision: truncation, then the last bit set when anything was discarded.
float roundToOddFloat(double d) {
  int saved = std::fegetround();
  std::fesetround(FE_TOWARDZERO);
  std::feclearexcept(FE_INEXACT);
  volatile double vd = d;
  volatile float f = float(vd);
  bool inexact = std::fetestexcept(FE_INEXACT) != 0;
  std::fesetround(saved);
  return inexact ? floatOf(bitsOf(float(f)) | 1) : float(f);
}

// fp64 (exact, or already rounded to odd at fp64) to fp16 in the current rounding mode, rounded once.
uint32_t doubleToHalf(double d) { return floatToHalf(roundToOddFloat(d)); }

__attribute__((target("fma"))) float hostFma(float a, float b, float c) {
  volatile float va = a, vb = b, vc = c;
  return __builtin_fmaf(va, vb, vc);
}
__attribute__((target("fma"))) double hostFma(double a, double b, double c) {
  volatile double va = a, vb = b, vc = c;
  return __builtin_fma(va, vb, vc);
}

template <typename T> T hostAdd(T a, T b) {
  volatile T va = a, vb = b;
  return va + vb;
}
template <typename T> T hostMul(T a, T b) {
  volatile T va = a, vb = b;
  return va * vb;
}

// a + b and a x b + c rounded to odd at fp64. An exact zero takes its sign from the current rounding mode.
double sumRoundedToOdd(double a, double b) {
  int saved = std::fegetround();
  std::fesetround(FE_TOWARDZERO);
  std::feclearexcept(FE_INEXACT);
  double r = hostAdd(a, b);
  bool inexact = std::fetestexcept(FE_INEXACT) != 0;
  std::fesetround(saved);
  if (r == 0 && !inexact)
    return hostAdd(a, b);
  return inexact ? doubleOf(bitsOf(r) | 1) : r;
}

double fmaRoundedToOdd(double a, double b, double c) {
  int saved = std::fegetround();
  std::fesetround(FE_TOWARDZERO);
  std::feclearexcept(FE_INEXACT);
  double r = hostFma(a, b, c);
  bool inexact = std::fetestexcept(FE_INEXACT) != 0;
  std::fesetround(saved);
  if (r == 0 && !inexact)
    return hostFma(a, b, c);
  return inexact ? doubleOf(bitsOf(r) | 1) : r;
}

template <typename T> T hostToNarrow(double d) {
  volatile double v = d;
  return T(v);
}

constexpr uint64_t kSweepFpu = 300000;

TEST(CfoldFpu, AddF32) {
  differential<HostRounding>(
      "add_f32", {0, 1, 2, 3}, sweepCount(kSweepFpu), 1, drawPair<kSingle>,
      [](const Operands &o, int m) { return cfold_add_f32(uint32_t(o[0]), uint32_t(o[1]), m, 0x1234); },
      [](const Operands &o, int) -> uint64_t {
        uint64_t nan;
        if (sumNan(kSingle, o[0], o[1], 0x1234, nan))
          return nan;
        return bitsOf(hostAdd(floatOf(uint32_t(o[0])), floatOf(uint32_t(o[1]))));
      });
}

TEST(CfoldFpu, AddF64) {
  differential<HostRounding>(
      "add_f64", {0, 1, 2, 3}, sweepCount(kSweepFpu), 2, drawPair<kDouble>,
      [](const Operands &o, int m) { return cfold_add_f64(o[0], o[1], m, CFOLD_PAYLOAD_ADD_F64); },
      [](const Operands &o, int) -> uint64_t {
        uint64_t nan;
        if (sumNan(kDouble, o[0], o[1], CFOLD_PAYLOAD_ADD_F64, nan))
          return nan;
        return bitsOf(hostAdd(doubleOf(o[0]), doubleOf(o[1])));
      });
}

TEST(CfoldFpu, AddF16) {
  REQUIRE_F16C_AND_FMA();
  differential<HostRounding>(
      "add_f16", {0, 1, 2, 3}, sweepCount(kSweepFpu), 3, drawPair<kHalf>,
      [](const Operands &o, int m) { return cfold_add_f16(uint32_t(o[0]), uint32_t(o[1]), m, 0x240); },
      [](const Operands &o, int) -> uint64_t {
        uint64_t nan;
        if (sumNan(kHalf, o[0], o[1], 0x240, nan))
          return nan;
        // Any sum of two fp16 values is exact in fp64.
        return doubleToHalf(sumRoundedToOdd(double(halfToFloat(uint32_t(o[0]))), double(halfToFloat(uint32_t(o[1])))));
      });
}

TEST(CfoldFpu, WideningSums) {
  REQUIRE_F16C_AND_FMA();
  auto nearRange = [](Rng &rng, const Fmt &wide, int centre, int spread) {
    Operands ops{};
    operandPair(rng, wide, ops[0], ops[1]);
    if (rng.below(4) != 0) {
      int e0 = centre + int(rng.below(uint64_t(2 * spread))) - spread;
      int e1 = e0 + int(rng.below(61)) - 30;
      ops[0] = valueWithExponent(rng, wide, e0);
      ops[1] = valueWithExponent(rng, wide, e1);
    }
    return ops;
  };
  differential<HostRounding>(
      "add_f64_to_f32", {0, 1, 2, 3}, sweepCount(kSweepFpu), 4,
      [&](Rng &rng) { return nearRange(rng, kDouble, 1023, 160); },
      [](const Operands &o, int m) { return cfold_add_f64_to_f32(o[0], o[1], m, 0x480000); },
      [](const Operands &o, int) -> uint64_t {
        uint64_t nan;
        if (nanOperandResult(kDouble, {o[0], o[1]}, nan))
          return carryNan(kDouble, kSingle, nan);
        if (kDouble.isInf(o[0]) && kDouble.isInf(o[1]) && kDouble.sign(o[0]) != kDouble.sign(o[1]))
          return 0x7fc00000 | 0x480000;
        return bitsOf(hostToNarrow<float>(sumRoundedToOdd(doubleOf(o[0]), doubleOf(o[1]))));
      });
  differential<HostRounding>(
      "add_f32_to_f16", {0, 1, 2, 3}, sweepCount(kSweepFpu), 5,
      [&](Rng &rng) { return nearRange(rng, kSingle, 127, 24); },
      [](const Operands &o, int m) { return cfold_add_f32_to_f16(uint32_t(o[0]), uint32_t(o[1]), m, 0x240); },
      [](const Operands &o, int) -> uint64_t {
        uint64_t nan;
        if (nanOperandResult(kSingle, {o[0], o[1]}, nan))
          return carryNan(kSingle, kHalf, nan);
        if (kSingle.isInf(o[0]) && kSingle.isInf(o[1]) && kSingle.sign(o[0]) != kSingle.sign(o[1]))
          return 0x7e00 | 0x240;
        return doubleToHalf(sumRoundedToOdd(double(floatOf(uint32_t(o[0]))), double(floatOf(uint32_t(o[1])))));
      });
}

// The products: fp64 carries the operand signs on its default NaN; fp16 and fp32 are checked through both
// instances, whose NaNs differ only in that sign.
TEST(CfoldFpu, Multiply) {
  REQUIRE_F16C_AND_FMA();
  differential<HostRounding>(
      "mul_f64", {0, 1, 2, 3}, sweepCount(kSweepFpu), 6, drawPair<kDouble>,
      [](const Operands &o, int m) { return cfold_mul_f64(o[0], o[1], m, CFOLD_PAYLOAD_MUL_F64); },
      [](const Operands &o, int) -> uint64_t {
        uint64_t nan;
        if (nanOperandResult(kDouble, {o[0], o[1]}, nan))
          return nan;
        if (isInvalidProduct(kDouble, o[0], o[1]))
          return (kDouble.sign(o[0]) != kDouble.sign(o[1]) ? kDouble.signBit() : 0) | kDouble.defaultNan() |
                 CFOLD_PAYLOAD_MUL_F64;
        return bitsOf(hostMul(doubleOf(o[0]), doubleOf(o[1])));
      });
  differential<HostRounding>(
      "mul_f32 (LLVM side, by composition)", {0, 1, 2, 3}, sweepCount(kSweepFpu), 7, drawPair<kSingle>,
      [](const Operands &o, int m) -> uint64_t {
        return cfold_f64_to_f32(
            cfold_llvm::cfold_mul_f32_to_f64(uint32_t(o[0]), uint32_t(o[1]), uint64_t(CFOLD_PAYLOAD_MUL_F32) << 29), m);
      },
      [](const Operands &o, int) -> uint64_t {
        uint64_t nan;
        if (nanOperandResult(kSingle, {o[0], o[1]}, nan))
          return nan;
        if (isInvalidProduct(kSingle, o[0], o[1]))
          return 0x7fc00000 | CFOLD_PAYLOAD_MUL_F32;
        return bitsOf(hostMul(floatOf(uint32_t(o[0])), floatOf(uint32_t(o[1]))));
      });
  differential<HostRounding>(
      "mul_f32 (shader IR)", {0, 1, 2, 3}, sweepCount(kSweepFpu), 8, drawPair<kSingle>,
      [](const Operands &o, int m) -> uint64_t {
        return cfold_shader_ir::cfold_mul_f32(uint32_t(o[0]), uint32_t(o[1]), m);
      },
      [](const Operands &o, int) -> uint64_t {
        uint64_t nan;
        if (nanOperandResult(kSingle, {o[0], o[1]}, nan))
          return nan;
        if (isInvalidProduct(kSingle, o[0], o[1]))
          return (kSingle.sign(o[0]) != kSingle.sign(o[1]) ? 0x80000000 : 0) | 0x7fc00000;
        return bitsOf(hostMul(floatOf(uint32_t(o[0])), floatOf(uint32_t(o[1]))));
      });
  differential<HostRounding>(
      "mul_f16 (shader IR)", {0, 1, 2, 3}, sweepCount(kSweepFpu), 9, drawPair<kHalf>,
      [](const Operands &o, int m) -> uint64_t {
        return cfold_shader_ir::cfold_mul_f16(uint32_t(o[0]), uint32_t(o[1]), m, 0x220);
      },
      [](const Operands &o, int) -> uint64_t {
        uint64_t nan;
        if (nanOperandResult(kHalf, {o[0], o[1]}, nan))
          return nan;
        if (isInvalidProduct(kHalf, o[0], o[1]))
          return (kHalf.sign(o[0]) != kHalf.sign(o[1]) ? 0x8000 : 0) | 0x7e00 | 0x220;
        // A product of two fp16 values is exact in fp64.
        return doubleToHalf(double(halfToFloat(uint32_t(o[0]))) * double(halfToFloat(uint32_t(o[1]))));
      });
}

TEST(CfoldFpu, FusedMultiplyAdd) {
  REQUIRE_F16C_AND_FMA();
  differential<HostRounding>(
      "fma_f64", {0, 1, 2, 3}, sweepCount(kSweepFpu), 10, drawTriple<kDouble>,
      [](const Operands &o, int m) {
        return cfold_fma_f64(o[0], o[1], o[2], m, CFOLD_PAYLOAD_MUL_F64, CFOLD_PAYLOAD_ADD_F64);
      },
      [](const Operands &o, int) -> uint64_t {
        uint64_t nan;
        if (fmaNan(kDouble, o, CFOLD_PAYLOAD_MUL_F64, CFOLD_PAYLOAD_ADD_F64, nan))
          return nan;
        return bitsOf(hostFma(doubleOf(o[0]), doubleOf(o[1]), doubleOf(o[2])));
      });
  differential<HostRounding>(
      "fma_f32", {0, 1, 2, 3}, sweepCount(kSweepFpu), 11, drawTriple<kSingle>,
      [](const Operands &o, int m) {
        return cfold_fma_f32(uint32_t(o[0]), uint32_t(o[1]), uint32_t(o[2]), m, CFOLD_PAYLOAD_MUL_F32,
                             CFOLD_PAYLOAD_ADD_F32);
      },
      [](const Operands &o, int) -> uint64_t {
        uint64_t nan;
        if (fmaNan(kSingle, o, CFOLD_PAYLOAD_MUL_F32, CFOLD_PAYLOAD_ADD_F32, nan))
          return nan;
        return bitsOf(hostFma(floatOf(uint32_t(o[0])), floatOf(uint32_t(o[1])), floatOf(uint32_t(o[2]))));
      });
  differential<HostRounding>(
      "fma_f16", {0, 1, 2, 3}, sweepCount(kSweepFpu), 12, drawTriple<kHalf>,
      [](const Operands &o, int m) {
        return cfold_fma_f16(uint32_t(o[0]), uint32_t(o[1]), uint32_t(o[2]), m, CFOLD_PAYLOAD_MUL_F16,
                             CFOLD_PAYLOAD_ADD_F16);
      },
      [](const Operands &o, int) -> uint64_t {
        uint64_t nan;
        if (fmaNan(kHalf, o, CFOLD_PAYLOAD_MUL_F16, CFOLD_PAYLOAD_ADD_F16, nan))
          return nan;
        return doubleToHalf(fmaRoundedToOdd(double(halfToFloat(uint32_t(o[0]))), double(halfToFloat(uint32_t(o[1]))),
                                            double(halfToFloat(uint32_t(o[2])))));
      });
}

// Pairs of fp16 values walked with a stride over all 2^32 (VESK_ARITH_F16_PAIR_STRIDE=1 visits every pair):
// sums and products in the four IEEE modes.
TEST(CfoldFpu, HalfPairs) {
  REQUIRE_F16C_AND_FMA();
  uint64_t stride = 16411;
  if (const char *env = std::getenv("VESK_ARITH_F16_PAIR_STRIDE"))
    stride = std::max<uint64_t>(1, std::strtoull(env, nullptr, 10));
  for (int mode = 0; mode < 4; ++mode) {
    HostRounding rounding(mode);
    for (uint64_t p = 0; p < (uint64_t(1) << 32); p += stride) {
      uint32_t a = uint32_t(p >> 16), b = uint32_t(p & 0xffff);
      uint64_t want;
      if (!sumNan(kHalf, a, b, 0x240, want))
        want = doubleToHalf(sumRoundedToOdd(double(halfToFloat(a)), double(halfToFloat(b))));
      ASSERT_TRUE(sameBits(cfold_add_f16(a, b, mode, 0x240), want)) << hex(a) << " + " << hex(b) << " mode " << mode;
      if (!nanOperandResult(kHalf, {a, b}, want))
        want = isInvalidProduct(kHalf, a, b) ? 0x7e00 | 0x220
                                             : doubleToHalf(double(halfToFloat(a)) * double(halfToFloat(b)));
      ASSERT_TRUE(sameBits(cfold_llvm::cfold_mul_f16(a, b, mode, 0x220), want))
          << hex(a) << " x " << hex(b) << " mode " << mode;
    }
  }
}

// fp16 rounded to nearest with ties away from zero, which the host lacks: y is exact in a double.
uint32_t halfNearestAway(double y) {
  if (std::fabs(y) >= 65520.0) // halfway between the largest finite value and 2^16 and beyond
    return (std::signbit(y) ? 0x8000 : 0) | 0x7c00;
  int e;
  std::frexp(y, &e);
  double ulp = std::ldexp(1.0, std::max(e - 11, -24));
  return doubleToHalf(std::copysign(std::round(y / ulp) * ulp, y));
}

// Every fp16 value scaled by every n that changes its result, the +-16384 edges of the low and extended forms
// and the 32-bit extremes, in modes 0 to 4.
TEST(CfoldFpu, EveryHalfLdexp) {
  REQUIRE_F16C_AND_FMA();
  const int32_t edges[] = {-16385, -16384, 16383, 16384, INT32_MIN, INT32_MIN + 1, INT32_MAX, -100, 100};
  for (int mode = 0; mode < 5; ++mode) {
    HostRounding rounding(mode);
    for (uint32_t h = 0; h < 0x10000; ++h) {
      double v = double(halfToFloat(h));
      bool nan = kHalf.isNan(h);
      int e = 0;
      if (v != 0 && !std::isinf(v) && !nan)
        std::frexp(v, &e);
      auto check = [&](int32_t n) {
        // Beyond +-100 every fp16 result saturates, so the host may scale by the clamped n exactly.
        double y = std::ldexp(v, std::clamp(n, -100, 100));
        uint32_t want = nan ? h | 0x200 : mode == 4 ? halfNearestAway(y) : doubleToHalf(y);
        ASSERT_TRUE(sameBits(cfold_ldexp_f16(h, n, mode), want)) << hex(h) << " n " << n << " mode " << mode;
        uint32_t wantLow = n < -16384 && !nan ? (h & 0x8000) | (kHalf.isInf(h) ? 0x3c00 : 0) : want;
        ASSERT_TRUE(sameBits(cfold_ldexp_low_f16(h, n, mode), wantLow)) << hex(h) << " n " << n << " mode " << mode;
        uint32_t wantExt = n >= 16384 && !nan ? (h & 0x8000) | (kHalf.isZero(h) ? 0x3c00 : 0x7c00) : wantLow;
        ASSERT_TRUE(sameBits(cfold_ldexp_ext_f16(h, n, mode), wantExt)) << hex(h) << " n " << n << " mode " << mode;
      };
      for (int32_t n = -e - 26; n <= 17 - e; ++n)
        ASSERT_NO_FATAL_FAILURE(check(n));
      for (int32_t n : edges)
        ASSERT_NO_FATAL_FAILURE(check(n));
    }
  }
}

// Scaled products and sums of fp16 pairs walked with a stride (VESK_ARITH_F16_PAIR_STRIDE=1 visits every pair),
// with a scale that changes along the walk: both exact in a double, rounded once by the host.
TEST(CfoldFpu, HalfPairsScaled) {
  REQUIRE_F16C_AND_FMA();
  uint64_t stride = 16411;
  if (const char *env = std::getenv("VESK_ARITH_F16_PAIR_STRIDE"))
    stride = std::max<uint64_t>(1, std::strtoull(env, nullptr, 10));
  const int32_t scales[] = {-40, -30, -24, -16, -5, 0, 3, 17, 30, 80};
  for (int mode = 0; mode < 4; ++mode) {
    HostRounding rounding(mode);
    for (uint64_t p = 0, i = 0; p < (uint64_t(1) << 32); p += stride, ++i) {
      uint32_t a = uint32_t(p >> 16), b = uint32_t(p & 0xffff);
      int32_t n = scales[i % 10];
      double x = double(halfToFloat(a)), y = double(halfToFloat(b));
      uint64_t want;
      if (!sumNan(kHalf, a, b, 0x240, want))
        want = doubleToHalf(std::ldexp(hostAdd(x, y), n));
      ASSERT_TRUE(sameBits(cfold_shader_ir::cfold_fadd_rscale_f16(a, b, n, mode, 0x240), want))
          << hex(a) << " + " << hex(b) << " n " << n << " mode " << mode;
      if (!nanOperandResult(kHalf, {a, b}, want))
        want = isInvalidProduct(kHalf, a, b) ? 0x7e00 | 0x220 : doubleToHalf(std::ldexp(x * y, n));
      ASSERT_TRUE(sameBits(cfold_llvm::cfold_mul_scale_f16(a, b, n, mode, 0x220), want))
          << hex(a) << " x " << hex(b) << " n " << n << " mode " << mode;
    }
  }
}

// The prescale factors by the unbiased exponent e of the largest lane magnitude: the first row whose maxE is at
// least e. The fp32 factor below -95 is applied as two multiplications, 2^100 and 2^58.
struct PrescaleRow {
  int maxE;
  int scale;
};
const PrescaleRow kPrescaleF32Rows[] = {{-96, 158}, {-64, 126}, {-32, 94}, {0, 62},
                                        {32, 30},   {64, -2},   {96, -34}, {1000, -66}};
const PrescaleRow kPrescaleF16Rows[] = {{-12, 18}, {-8, 14}, {-4, 10}, {0, 6}, {4, 2}, {8, -2}, {12, -6}, {1000, -10}};

int prescaleScale(const PrescaleRow *rows, int e) {
  for (int r = 0;; ++r)
    if (e <= rows[r].maxE)
      return rows[r].scale;
}

// Four finite lanes whose largest magnitude has the unbiased exponent e (the format's smallest for zero or
// denormal maxima); the other lanes anywhere below it, denormals and zeros included.
std::array<uint32_t, 4> prescaleLanes(Rng &rng, const Fmt &f, int e) {
  std::array<uint32_t, 4> in{};
  int top = e + f.bias();
  int largest = int(rng.below(4));
  for (int i = 0; i < 4; ++i) {
    int biased = i == largest ? top : top - int(rng.below(uint64_t(2 * f.fracBits + 30)));
    in[i] = uint32_t(rng.below(6) == 0 ? (rng.coin() ? f.signBit() : 0) : valueWithExponent(rng, f, biased));
  }
  return in;
}

// The prescale against host multiplications rounding toward zero, with zero and denormal lane results flushed to
// zeros of their sign, for every exponent of the largest lane (every boundary of the factor tables).
TEST(CfoldFpu, VectorPrescaleCore) {
  REQUIRE_F16C_AND_FMA();
  HostRounding towardZero(2);
  Rng rng(0x5ca1e);
  uint64_t perExponent = std::max<uint64_t>(4, sweepCount(kSweepFpu) / 2000);
  for (int e = -127; e <= 127; ++e) {
    for (uint64_t k = 0; k < perExponent; ++k) {
      std::array<uint32_t, 4> in = prescaleLanes(rng, kSingle, e), out{};
      cfold_vec4_prescale_core_f32(in.data(), out.data());
      float largest = 0;
      for (uint32_t x : in)
        largest = std::max(largest, std::fabs(floatOf(x)));
      int eHost = std::fpclassify(largest) == FP_NORMAL ? std::ilogb(largest) : -127;
      int scale = prescaleScale(kPrescaleF32Rows, eHost);
      for (int i = 0; i < 4; ++i) {
        float x = floatOf(in[i]);
        float r = scale > 127 ? hostMul(hostMul(x, 0x1p100f), std::ldexp(1.0f, scale - 100))
                              : hostMul(x, std::ldexp(1.0f, scale));
        if (std::fpclassify(r) != FP_NORMAL)
          r = std::copysign(0.0f, x);
        ASSERT_TRUE(sameBits(out[i], bitsOf(r))) << "e " << e << " lane " << i << " of " << hex(in[0]) << ", "
                                                 << hex(in[1]) << ", " << hex(in[2]) << ", " << hex(in[3]);
      }
    }
  }
  for (int e = -15; e <= 15; ++e) {
    for (uint64_t k = 0; k < perExponent; ++k) {
      std::array<uint32_t, 4> in = prescaleLanes(rng, kHalf, e), out{};
      cfold_vec4_prescale_core_f16(in.data(), out.data());
      float largest = 0;
      for (uint32_t x : in)
        largest = std::max(largest, std::fabs(halfToFloat(x)));
      // An fp16 denormal maximum counts as exponent -15 although it is normal in fp32.
      int eHost = largest >= 0x1p-14f ? std::ilogb(largest) : -15;
      int scale = prescaleScale(kPrescaleF16Rows, eHost);
      for (int i = 0; i < 4; ++i) {
        uint32_t r = floatToHalf(hostMul(halfToFloat(in[i]), std::ldexp(1.0f, scale)));
        if ((r & 0x7c00) == 0)
          r &= 0x8000;
        ASSERT_TRUE(sameBits(out[i], r)) << "fp16 e " << e << " lane " << i << " of " << hex(in[0]) << ", "
                                         << hex(in[1]) << ", " << hex(in[2]) << ", " << hex(in[3]);
      }
    }
  }
}

// Every fp16 value widened, scaled, rounded to an integral value and converted to 16-bit integers.
TEST(CfoldFpu, EveryHalfUnary) {
  REQUIRE_F16C_AND_FMA();
  for (uint32_t h = 0; h < 0x10000; ++h) {
    float f = halfToFloat(h);
    uint32_t widened = kHalf.isNan(h) ? uint32_t(carryNan(kHalf, kSingle, h)) : bitsOf(f);
    ASSERT_TRUE(sameBits(cfold_f16_to_f32(h), widened)) << hex(h);
    uint32_t scaled14 = kHalf.isNan(h) || kHalf.isInf(h) ? widened : bitsOf(hostMul(f, 16384.0f));
    uint32_t scaled10 = kHalf.isNan(h) || kHalf.isInf(h) ? widened : bitsOf(hostMul(f, 1024.0f));
    ASSERT_TRUE(sameBits(cfold_shader_ir::cfold_f16_to_f32_mul2p14(h), scaled14)) << hex(h);
    ASSERT_TRUE(sameBits(cfold_shader_ir::cfold_f16_to_f32_mul2p10(h), scaled10)) << hex(h);
  }
  for (int mode = 0; mode < 5; ++mode) {
    HostRounding rounding(mode);
    for (uint32_t h = 0; h < 0x10000; ++h) {
      float f = halfToFloat(h);
      double r = mode == 4 ? std::round(double(f)) : std::nearbyint(double(f));
      uint32_t wantRound = kHalf.isNan(h) ? h | 0x200 : doubleToHalf(r);
      ASSERT_TRUE(sameBits(cfold_round_f16(h, mode), wantRound)) << hex(h) << " mode " << mode;
      int32_t wantS16 = kHalf.isNan(h) ? 0 : r >= 32767 ? 32767 : r <= -32768 ? -32768 : int32_t(r);
      ASSERT_EQ(cfold_f16_to_s16(h, mode), wantS16) << hex(h) << " mode " << mode;
      uint32_t wantU16 = kHalf.isNan(h) || kHalf.sign(h) ? 0 : r >= 65535 ? 65535 : uint32_t(r);
      ASSERT_EQ(cfold_f16_to_u16(h, mode), wantU16) << hex(h) << " mode " << mode;
    }
  }
}

// Conversions from fp32 and fp64: a walk over fp32 patterns (VESK_ARITH_F32_STRIDE=1 visits all of them) and
// random fp64 values.
TEST(CfoldFpu, ConversionsFromF32AndF64) {
  REQUIRE_F16C_AND_FMA();
  uint64_t stride = f32Stride(8191);
  for (int mode = 0; mode < 5; ++mode) {
    HostRounding rounding(mode);
    for (uint64_t i = 0; i < (uint64_t(1) << 32); i += stride) {
      uint32_t x = uint32_t(i ^ (i >> 7)); // also visits patterns off the stride's grid
      float f = floatOf(x);
      bool nan = kSingle.isNan(x);
      if (mode < 4) {
        uint32_t wantHalf = nan ? uint32_t(carryNan(kSingle, kHalf, x)) : floatToHalf(f);
        ASSERT_TRUE(sameBits(cfold_f32_to_f16(x, mode), wantHalf)) << hex(x) << " mode " << mode;
      }
      if (mode == 0) {
        uint64_t wantDouble = nan ? carryNan(kSingle, kDouble, x) : bitsOf(double(f));
        ASSERT_TRUE(sameBits(cfold_f32_to_f64(x), wantDouble)) << hex(x);
      }
      double r = mode == 4 ? std::round(double(f)) : std::nearbyint(double(f));
      uint32_t wantRound = nan ? x | 0x400000 : bitsOf(float(r));
      ASSERT_TRUE(sameBits(cfold_round_f32(x, mode), wantRound)) << hex(x) << " mode " << mode;
      int32_t wantS32 = nan ? 0 : r >= 2147483647.0 ? INT32_MAX : r <= -2147483648.0 ? INT32_MIN : int32_t(r);
      ASSERT_EQ(cfold_f32_to_s32(x, mode), wantS32) << hex(x) << " mode " << mode;
      uint32_t wantU32 = nan || kSingle.sign(x) ? 0 : r >= 4294967295.0 ? UINT32_MAX : uint32_t(r);
      ASSERT_EQ(cfold_f32_to_u32(x, mode), wantU32) << hex(x) << " mode " << mode;
    }
  }
  differential<HostRounding>(
      "f64 to f32, f16, integral, s64, u64", {0, 1, 2, 3, 4}, sweepCount(kSweepFpu), 13, drawOne<kDouble>,
      [](const Operands &o, int m) -> uint64_t {
        uint64_t x = o[0];
        // Mix the results so that one comparison checks all of them.
        uint64_t h = 0;
        if (m < 4)
          h = uint64_t(cfold_f64_to_f32(x, m)) << 32 | cfold_f64_to_f16(x, m);
        return h ^ cfold_round_f64(x, m) * 3 ^ uint64_t(cfold_f64_to_s64(x, m)) * 5 ^ cfold_f64_to_u64(x, m) * 7;
      },
      [](const Operands &o, int m) -> uint64_t {
        uint64_t x = o[0];
        double d = doubleOf(x);
        bool nan = kDouble.isNan(x);
        uint64_t h = 0;
        if (m < 4)
          h = uint64_t(nan ? carryNan(kDouble, kSingle, x) : bitsOf(hostToNarrow<float>(d))) << 32 |
              (nan ? carryNan(kDouble, kHalf, x) : doubleToHalf(d));
        double r = m == 4 ? std::round(d) : std::nearbyint(d);
        uint64_t round = nan ? x | kDouble.quietBit() : bitsOf(r);
        int64_t s64 = nan ? 0 : r >= 0x1p63 ? INT64_MAX : r <= -0x1p63 ? INT64_MIN : int64_t(r);
        uint64_t u64 = nan || kDouble.sign(x) ? 0 : r >= 0x1p64 ? UINT64_MAX : uint64_t(r);
        return h ^ round * 3 ^ uint64_t(s64) * 5 ^ u64 * 7;
      });
}

TEST(CfoldFpu, IntegersToFloats) {
  REQUIRE_F16C_AND_FMA();
  auto drawInteger = [](Rng &rng) {
    Operands ops{};
    uint64_t x = rng.next();
    switch (rng.below(4)) {
    case 0: x >>= rng.below(64); break;                                   // any magnitude
    case 1: x = (uint64_t(1) << rng.below(64)) + rng.below(3) - 1; break; // near powers of two
    case 2: x = ~uint64_t(0) << rng.below(64) >> rng.below(64); break;    // runs of ones
    default: break;
    }
    ops[0] = x;
    return ops;
  };
  differential<HostRounding>(
      "integers to floats", {0, 1, 2, 3}, sweepCount(kSweepFpu), 14, drawInteger,
      [](const Operands &o, int m) -> uint64_t {
        uint64_t x = o[0];
        return cfold_u64_to_f64(x, m) ^ cfold_s64_to_f64(int64_t(x), m) * 3 ^
               uint64_t(cfold_u32_to_f32(uint32_t(x), m)) * 5 ^
               uint64_t(cfold_s32_to_f32(int32_t(uint32_t(x)), m)) * 7 ^
               uint64_t(cfold_u32_to_f16(uint32_t(x), m)) << 40 ^
               uint64_t(cfold_s32_to_f16(int32_t(uint32_t(x)), m)) << 20;
      },
      [](const Operands &o, int) -> uint64_t {
        uint64_t x = o[0];
        volatile uint64_t vu = x;
        volatile int64_t vs = int64_t(x);
        volatile uint32_t vu32 = uint32_t(x);
        volatile int32_t vs32 = int32_t(uint32_t(x));
        uint64_t u64 = bitsOf(double(vu));
        uint64_t s64 = bitsOf(double(vs));
        uint64_t u32 = bitsOf(float(vu32));
        uint64_t s32 = bitsOf(float(vs32));
        // 32-bit integers are exact in fp64.
        uint64_t h32u = doubleToHalf(double(vu32));
        uint64_t h32s = doubleToHalf(double(vs32));
        return u64 ^ s64 * 3 ^ u32 * 5 ^ s32 * 7 ^ h32u << 40 ^ h32s << 20;
      });
}

// Ordered comparisons against the host's, total order and minimum and maximum against their definitions.
template <typename T, const Fmt &F> void checkComparisons(uint64_t seed) {
  using Word = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
  Rng rng(seed);
  uint64_t n = sweepCount(kSweepFpu);
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t a, b;
    operandPair(rng, F, a, b);
    if (rng.below(8) == 0)
      b = rng.coin() ? a : a ^ F.signBit();
    T x, y;
    if constexpr (sizeof(T) == 8) {
      x = doubleOf(a), y = doubleOf(b);
    } else {
      x = floatOf(uint32_t(a)), y = floatOf(uint32_t(b));
    }
    Word wa = Word(a), wb = Word(b);
    int eq, lt, le, tot;
    Word mn, mx, mnNan, mxNan;
    if constexpr (sizeof(T) == 8) {
      eq = cfold_cmp_eq_f64(wa, wb), lt = cfold_cmp_lt_f64(wa, wb), le = cfold_cmp_le_f64(wa, wb);
      tot = cfold_total_le_f64(wa, wb);
      mn = cfold_min_f64(wa, wb), mx = cfold_max_f64(wa, wb);
      mnNan = cfold_min_nan_f64(wa, wb), mxNan = cfold_max_nan_f64(wa, wb);
    } else {
      eq = cfold_cmp_eq_f32(wa, wb), lt = cfold_cmp_lt_f32(wa, wb), le = cfold_cmp_le_f32(wa, wb);
      tot = cfold_total_le_f32(wa, wb);
      mn = cfold_min_f32(wa, wb), mx = cfold_max_f32(wa, wb);
      mnNan = cfold_min_nan_f32(wa, wb), mxNan = cfold_max_nan_f32(wa, wb);
    }
    ASSERT_EQ(eq, x == y) << hex(a) << ", " << hex(b);
    ASSERT_EQ(lt, x < y) << hex(a) << ", " << hex(b);
    ASSERT_EQ(le, x <= y) << hex(a) << ", " << hex(b);
    ASSERT_EQ(tot, F.key(a) <= F.key(b)) << hex(a) << ", " << hex(b);
    uint64_t nan;
    bool anyNan = nanOperandResult(F, {a, b}, nan);
    // Numeric order, -0 below +0, the second operand on a tie.
    bool aBelow = x < y || (x == y && std::signbit(x) && !std::signbit(y));
    bool bBelow = y < x || (x == y && std::signbit(y) && !std::signbit(x));
    uint64_t wantMin = aBelow ? a : b, wantMax = bBelow ? a : b;
    ASSERT_TRUE(sameBits(mnNan, anyNan ? nan : wantMin)) << hex(a) << ", " << hex(b);
    ASSERT_TRUE(sameBits(mxNan, anyNan ? nan : wantMax)) << hex(a) << ", " << hex(b);
    bool bothNan = F.isNan(a) && F.isNan(b);
    uint64_t ignoring = bothNan ? nan : F.isNan(a) ? b : a;
    ASSERT_TRUE(sameBits(mn, anyNan ? ignoring : wantMin)) << hex(a) << ", " << hex(b);
    ASSERT_TRUE(sameBits(mx, anyNan ? ignoring : wantMax)) << hex(a) << ", " << hex(b);
  }
}

TEST(CfoldFpu, ComparisonsAndMinMax) {
  checkComparisons<float, kSingle>(15);
  checkComparisons<double, kDouble>(16);
}

TEST(CfoldFpu, ComparisonsAndMinMaxOfEveryHalfPairWithCorners) {
  REQUIRE_F16C_AND_FMA();
  // Every fp16 value against a set of corner values and neighbours, in both orders.
  const uint32_t corners[] = {0x0000, 0x8000, 0x0001, 0x8001, 0x03ff, 0x0400, 0x3c00, 0xbc00, 0x7bff,
                              0xfbff, 0x7c00, 0xfc00, 0x7c01, 0x7e00, 0xfe00, 0x7fff, 0xffff, 0x7d00};
  for (uint32_t h = 0; h < 0x10000; ++h) {
    for (uint32_t c : corners) {
      for (int order = 0; order < 2; ++order) {
        uint32_t a = order ? c : h, b = order ? h : c;
        float x = halfToFloat(a), y = halfToFloat(b);
        ASSERT_EQ(cfold_cmp_eq_f16(a, b), x == y) << hex(a) << ", " << hex(b);
        ASSERT_EQ(cfold_cmp_lt_f16(a, b), x < y) << hex(a) << ", " << hex(b);
        ASSERT_EQ(cfold_cmp_le_f16(a, b), x <= y) << hex(a) << ", " << hex(b);
        ASSERT_EQ(cfold_total_le_f16(a, b), kHalf.key(a) <= kHalf.key(b)) << hex(a) << ", " << hex(b);
        ASSERT_EQ(cfold_same_or_nan_f16(a, b), (kHalf.isNan(a) && kHalf.isNan(b)) || a == b);
        uint64_t nan;
        bool anyNan = nanOperandResult(kHalf, {a, b}, nan);
        bool aBelow = x < y || (x == y && std::signbit(x) && !std::signbit(y));
        bool bBelow = y < x || (x == y && std::signbit(y) && !std::signbit(x));
        ASSERT_TRUE(sameBits(cfold_min_nan_f16(a, b), anyNan ? nan : aBelow ? a : b)) << hex(a) << ", " << hex(b);
        ASSERT_TRUE(sameBits(cfold_max_nan_f16(a, b), anyNan ? nan : bBelow ? a : b)) << hex(a) << ", " << hex(b);
        uint64_t ignoring = kHalf.isNan(a) && kHalf.isNan(b) ? nan : kHalf.isNan(a) ? b : a;
        ASSERT_TRUE(sameBits(cfold_min_f16(a, b), anyNan ? ignoring : aBelow ? a : b)) << hex(a) << ", " << hex(b);
        ASSERT_TRUE(sameBits(cfold_max_f16(a, b), anyNan ? ignoring : bBelow ? a : b)) << hex(a) << ", " << hex(b);
      }
    }
  }
}

// The value tests, clamps and the frexp family against libm's frexp and plain definitions.
template <typename T> struct FrexpWant {
  T m;
  int e;
  T mSqrt;
  int eSqrt;
  T mLog;
  int eLog;
};

template <typename T> FrexpWant<T> frexpOracle(T v) {
  FrexpWant<T> w{};
  if (v == 0 || std::isinf(v) || std::isnan(v)) {
    w.m = w.mSqrt = v;
    w.mLog = std::isinf(v) ? std::copysign(T(1), v) : v;
    return w;
  }
  w.m = std::frexp(v, &w.e);
  bool odd = (w.e & 1) != 0;
  w.mSqrt = odd ? w.m / 2 : w.m;
  w.eSqrt = odd ? (w.e + 1) / 2 : w.e / 2;
  if (std::fabs(w.m) >= T(0.75)) {
    w.mLog = w.m, w.eLog = w.e;
  } else {
    w.mLog = w.m * 2, w.eLog = w.e - 1;
  }
  return w;
}

template <typename T> int hasFractionOracle(T v) { return std::isfinite(v) && v != std::trunc(v); }
template <typename T> T clampM11Oracle(T v) {
  return std::isnan(v) ? T(-1) : std::fabs(v) > 1 ? std::copysign(T(1), v) : v;
}
template <typename T> T clamp0InfOracle(T v) { return std::isnan(v) || std::signbit(v) ? T(0) : v; }

void checkValueF32(uint32_t x) {
  float v = floatOf(x);
  bool nan = kSingle.isNan(x);
  FrexpWant<float> w = frexpOracle(v);
  uint32_t q = x | 0x400000;
  ASSERT_TRUE(sameBits(cfold_frexpm_f32(x), nan ? q : bitsOf(w.m))) << hex(x);
  ASSERT_EQ(cfold_frexpe_f32(x), w.e) << hex(x);
  ASSERT_TRUE(sameBits(cfold_frexpm_sqrt_f32(x), nan ? q : bitsOf(w.mSqrt))) << hex(x);
  ASSERT_EQ(cfold_frexpe_sqrt_f32(x), w.eSqrt) << hex(x);
  ASSERT_TRUE(sameBits(cfold_frexpm_log_f32(x), nan ? q : bitsOf(w.mLog))) << hex(x);
  ASSERT_EQ(cfold_frexpe_log_f32(x), w.eLog) << hex(x);
  ASSERT_EQ(cfold_has_fraction_f32(x), hasFractionOracle(v)) << hex(x);
  ASSERT_TRUE(sameBits(cfold_clamp_m1_1_f32(x), bitsOf(clampM11Oracle(v)))) << hex(x);
  ASSERT_TRUE(sameBits(cfold_clamp_0_inf_f32(x), bitsOf(clamp0InfOracle(v)))) << hex(x);
  ASSERT_TRUE(sameBits(cfold_inf_to_max_f32(x), kSingle.isInf(x) ? x - 1 : x)) << hex(x);
  ASSERT_TRUE(sameBits(cfold_nan_to_zero_f32(x), nan ? 0 : x)) << hex(x);
}

TEST(CfoldFpu, ValueTestsAndFrexp) {
  REQUIRE_F16C_AND_FMA();
  for (uint32_t h = 0; h < 0x10000; ++h) {
    float v = halfToFloat(h);
    ASSERT_EQ(cfold_has_fraction_f16(h), hasFractionOracle(v)) << hex(h);
    ASSERT_TRUE(sameBits(cfold_clamp_m1_1_f16(h), floatToHalf(clampM11Oracle(v)))) << hex(h);
    ASSERT_TRUE(sameBits(cfold_clamp_0_inf_f16(h), floatToHalf(clamp0InfOracle(v)))) << hex(h);
    ASSERT_TRUE(sameBits(cfold_inf_to_max_f16(h), kHalf.isInf(h) ? h - 1 : h)) << hex(h);
    ASSERT_TRUE(sameBits(cfold_nan_to_zero_f16(h), kHalf.isNan(h) ? 0 : h)) << hex(h);
  }
  uint64_t stride = f32Stride(8191);
  for (uint64_t i = 0; i < (uint64_t(1) << 32); i += stride)
    ASSERT_NO_FATAL_FAILURE(checkValueF32(uint32_t(i ^ (i >> 7))));
  for (uint32_t x = 0; x < 0x1000; ++x) // every denormal class of exponent
    ASSERT_NO_FATAL_FAILURE(checkValueF32(x << (x & 15)));

  Rng rng(17);
  uint64_t n = sweepCount(kSweepFpu);
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t x = operand(rng, kDouble, int(rng.below(2047)));
    double v = doubleOf(x);
    bool nan = kDouble.isNan(x);
    uint64_t q = x | kDouble.quietBit();
    FrexpWant<double> w = frexpOracle(v);
    ASSERT_TRUE(sameBits(cfold_frexpm_f64(x), nan ? q : bitsOf(w.m))) << hex(x);
    ASSERT_EQ(cfold_frexpe_f64(x), w.e) << hex(x);
    ASSERT_TRUE(sameBits(cfold_frexpm_sqrt_f64(x), nan ? q : bitsOf(w.mSqrt))) << hex(x);
    ASSERT_EQ(cfold_frexpe_sqrt_f64(x), w.eSqrt) << hex(x);
    ASSERT_TRUE(sameBits(cfold_frexpm_log_f64(x), nan ? q : bitsOf(w.mLog))) << hex(x);
    ASSERT_EQ(cfold_frexpe_log_f64(x), w.eLog) << hex(x);
    ASSERT_EQ(cfold_has_fraction_f64(x), hasFractionOracle(v)) << hex(x);
    ASSERT_TRUE(sameBits(cfold_clamp_m1_1_f64(x), bitsOf(clampM11Oracle(v)))) << hex(x);
    ASSERT_TRUE(sameBits(cfold_clamp_0_inf_f64(x), bitsOf(clamp0InfOracle(v)))) << hex(x);
    ASSERT_TRUE(sameBits(cfold_inf_to_max_f64(x), kDouble.isInf(x) ? x - 1 : x)) << hex(x);
    ASSERT_TRUE(sameBits(cfold_nan_to_zero_f64(x), nan ? 0 : x)) << hex(x);
  }
}

// The fp16 frexp variants against the host's frexpf of every widened fp16 value.
TEST(CfoldFpu, EveryHalfFrexpVariants) {
  REQUIRE_F16C_AND_FMA();
  for (uint32_t h = 0; h < 0x10000; ++h) {
    float v = halfToFloat(h);
    FrexpWant<float> w = frexpOracle(v);
    bool nan = kHalf.isNan(h);
    // Every mantissa of an fp16 value is exact in fp16, so the host's conversion needs no rounding mode.
    ASSERT_TRUE(sameBits(cfold_frexpm_f16(h), nan ? h | 0x200 : floatToHalf(w.m))) << hex(h);
    ASSERT_TRUE(sameBits(cfold_frexpm_sqrt_f16(h), nan ? h | 0x200 : floatToHalf(w.mSqrt))) << hex(h);
    ASSERT_TRUE(sameBits(cfold_frexpm_log_f16(h), nan ? h | 0x200 : floatToHalf(w.mLog))) << hex(h);
    ASSERT_EQ(cfold_frexpe_f16_to_f32(h), w.e) << hex(h);
    ASSERT_EQ(cfold_frexpe_neg_f16_to_f32(h), -w.e) << hex(h);
    ASSERT_EQ(cfold_frexpe_sqrt_f16_to_f32(h), w.eSqrt) << hex(h);
    ASSERT_EQ(cfold_frexpe_sqrt_neg_f16_to_f32(h), -w.eSqrt) << hex(h);
    ASSERT_EQ(cfold_frexpe_log_f16_to_f32(h), w.eLog) << hex(h);
  }
  // The fp32 and fp64 negated exponents over a walk of fp32 patterns and random fp64 values.
  uint64_t stride = f32Stride(8191);
  for (uint64_t i = 0; i < (uint64_t(1) << 32); i += stride) {
    uint32_t x = uint32_t(i ^ (i >> 7));
    FrexpWant<float> w = frexpOracle(floatOf(x));
    ASSERT_EQ(cfold_frexpe_neg_f32(x), -w.e) << hex(x);
    ASSERT_EQ(cfold_frexpe_sqrt_neg_f32(x), -w.eSqrt) << hex(x);
  }
  Rng rng(18);
  for (uint64_t i = 0, n = sweepCount(kSweepFpu); i < n; ++i) {
    uint64_t x = operand(rng, kDouble, int(rng.below(2047)));
    FrexpWant<double> w = frexpOracle(doubleOf(x));
    ASSERT_EQ(cfold_frexpe_neg_f64(x), -w.e) << hex(x);
    ASSERT_EQ(cfold_frexpe_sqrt_neg_f64(x), -w.eSqrt) << hex(x);
  }
}

} // namespace
