// Exponent scaling and the scaled arithmetic against MPFR in modes 0 to 4, both instances: the exact a x b,
// a + b or a x b + c, times 2^n, rounded once to the format with denormals, with the model's NaN rules on top.
// The oracle scales by n limited only to +-2^20, so the tests also show that the model's narrower limits on
// the scale change no result.
#include "cfold.h"
#include "cfold_mpfr_util.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace cfoldtest;

constexpr uint64_t kSweepScale = 20000;

struct Scaled {
  uint64_t a, b, c;
  int32_t n;
};

// A scale that reaches the interesting results for a value of biased exponent `biased`: the overflow edge,
// the denormal range and the edge below half the smallest denormal, the 32-bit extremes and the +-16384 edges
// of the low and extended forms, or anything.
int32_t drawScale(Rng &rng, const Fmt &f, int biased) {
  int unbiased = biased - f.bias();
  switch (rng.below(10)) {
  case 0: {
    const int32_t edges[] = {INT32_MIN, INT32_MIN + 1, INT32_MAX, -16385, -16384, 16383, 16384, 0};
    return edges[rng.below(8)];
  }
  case 1: return int32_t(uint32_t(rng.next()));
  case 2:
  case 3: return f.bias() - unbiased + int32_t(rng.below(5)) - 3; // overflow edge
  case 4:
  case 5:
  case 6: // denormal results, down to half the smallest denormal and below
    return 1 - f.bias() - unbiased - int32_t(rng.below(uint64_t(f.fracBits) + 4));
  default: {
    int span = 2 * (f.bias() + f.fracBits);
    return int32_t(rng.below(uint64_t(2 * span + 1))) - span;
  }
  }
}

// z x 2^n rounded once to f; z is exact and not a NaN.
uint64_t roundScaled(const Fmt &f, mpfr_ptr z, int32_t n, int mode) {
  long k = std::clamp<long>(n, -(1L << 20), 1L << 20);
  EXPECT_EQ(mpfr_mul_2si(z, z, k, MPFR_RNDN), 0);
  return roundExact(f, z, mode);
}

uint64_t oracleLdexp(const Fmt &f, uint64_t x, int32_t n, int mode) {
  if (f.isNan(x))
    return f.quiet(x);
  Mp z(64);
  setExact(z.get(), f, x);
  return roundScaled(f, z.get(), n, mode);
}

uint64_t oracleLdexpLow(const Fmt &f, uint64_t x, int32_t n, int mode) {
  if (n >= -16384 || f.isNan(x))
    return oracleLdexp(f, x, n, mode);
  return (x & f.signBit()) | (f.isInf(x) ? f.one() : 0);
}

uint64_t oracleLdexpExt(const Fmt &f, uint64_t x, int32_t n, int mode) {
  if (n < 16384 || f.isNan(x))
    return oracleLdexpLow(f, x, n, mode);
  return (x & f.signBit()) | (f.isZero(x) ? f.one() : f.inf());
}

// invalidSigned: the default NaN of 0 x infinity carries the exclusive OR of the operand signs.
uint64_t oracleMulScale(const Fmt &f, const Scaled &s, int mode, uint64_t payload, bool invalidSigned) {
  uint64_t nan;
  if (nanOperandResult(f, {s.a, s.b}, nan))
    return nan;
  if (isInvalidProduct(f, s.a, s.b))
    return (invalidSigned && f.sign(s.a) != f.sign(s.b) ? f.signBit() : 0) | f.defaultNan() | payload;
  Mp x(64), y(64), z(128);
  setExact(x.get(), f, s.a);
  setExact(y.get(), f, s.b);
  EXPECT_EQ(mpfr_mul(z.get(), x.get(), y.get(), MPFR_RNDN), 0);
  return roundScaled(f, z.get(), s.n, mode);
}

uint64_t oracleFaddRscale(const Fmt &f, const Scaled &s, int mode, uint64_t payload) {
  uint64_t nan;
  if (sumNan(f, s.a, s.b, payload, nan))
    return nan;
  Mp z(exactPrecision(f));
  exactSum(z.get(), f, s.a, s.b, mode);
  return roundScaled(f, z.get(), s.n, mode);
}

// NaN operands: the NaN of a and b (ties: b), then against c, where a tie goes to the NaN of a or b.
uint64_t oracleFmaRscale(const Fmt &f, const Scaled &s, int mode, uint64_t sumPayload, uint64_t productPayload,
                         bool invalidSigned) {
  uint64_t ab;
  bool abNan = nanOperandResult(f, {s.a, s.b}, ab);
  if (f.isNan(s.c))
    return abNan && f.key(ab) >= f.key(f.quiet(s.c)) ? ab : f.quiet(s.c);
  if (abNan)
    return ab;
  if (isInvalidProduct(f, s.a, s.b))
    return (invalidSigned && f.sign(s.a) != f.sign(s.b) ? f.signBit() : 0) | f.defaultNan() | productPayload;
  bool productInfinite = f.isInf(s.a) || f.isInf(s.b);
  if (productInfinite && f.isInf(s.c) && f.sign(s.c) != (f.sign(s.a) != f.sign(s.b)))
    return f.defaultNan() | sumPayload;
  Mp z(exactPrecision(f));
  exactFma(z.get(), f, s.a, s.b, s.c, mode);
  return roundScaled(f, z.get(), s.n, mode);
}

template <class Draw, class Model, class Oracle>
void scaledSweep(const char *op, uint64_t seed, Draw draw, Model model, Oracle oracle) {
  uint64_t count = sweepCount(kSweepScale);
  for (int mode = 0; mode < 5; ++mode) {
    Rng rng(seed * 31 + uint64_t(mode));
    for (uint64_t i = 0; i < count; ++i) {
      Scaled s = draw(rng);
      uint64_t want = oracle(s, mode), got = model(s, mode);
      if (got != want) {
        ADD_FAILURE() << op << " mode " << mode << " of " << hex(s.a) << ", " << hex(s.b) << ", " << hex(s.c) << ", n "
                      << s.n << ": model " << hex(got) << ", oracle " << hex(want);
        return;
      }
    }
  }
}

template <const Fmt &F> Scaled drawScaledOne(Rng &rng) {
  Scaled s{};
  s.a = operand(rng, F, int(rng.below(uint64_t(F.maxExp()))));
  s.n = drawScale(rng, F, biasedExponentOf(F, s.a));
  return s;
}

template <const Fmt &F> Scaled drawScaledPair(Rng &rng) {
  Scaled s{};
  operandPair(rng, F, s.a, s.b);
  s.n = drawScale(rng, F, biasedExponentOf(F, s.a));
  return s;
}

template <const Fmt &F> Scaled drawScaledProduct(Rng &rng) {
  Scaled s{};
  operandTriple(rng, F, s.a, s.b, s.c);
  s.n = drawScale(rng, F, biasedExponentOf(F, s.a) + biasedExponentOf(F, s.b) - F.bias());
  return s;
}

TEST(CfoldScaleMpfr, Ldexp) {
  auto check = [](const char *op, const Fmt &f, uint64_t seed, Scaled (*draw)(Rng &),
                  uint64_t (*plain)(uint64_t, int32_t, int), uint64_t (*low)(uint64_t, int32_t, int),
                  uint64_t (*ext)(uint64_t, int32_t, int)) {
    scaledSweep(
        op, seed, draw,
        [&](const Scaled &s, int m) { return plain(s.a, s.n, m) ^ low(s.a, s.n, m) * 3 ^ ext(s.a, s.n, m) * 5; },
        [&](const Scaled &s, int m) {
          return oracleLdexp(f, s.a, s.n, m) ^ oracleLdexpLow(f, s.a, s.n, m) * 3 ^ oracleLdexpExt(f, s.a, s.n, m) * 5;
        });
  };
  check(
      "ldexp f16", kHalf, 61, drawScaledOne<kHalf>,
      [](uint64_t x, int32_t n, int m) -> uint64_t { return cfold_ldexp_f16(uint32_t(x), n, m); },
      [](uint64_t x, int32_t n, int m) -> uint64_t { return cfold_ldexp_low_f16(uint32_t(x), n, m); },
      [](uint64_t x, int32_t n, int m) -> uint64_t { return cfold_ldexp_ext_f16(uint32_t(x), n, m); });
  check(
      "ldexp f32", kSingle, 62, drawScaledOne<kSingle>,
      [](uint64_t x, int32_t n, int m) -> uint64_t { return cfold_ldexp_f32(uint32_t(x), n, m); },
      [](uint64_t x, int32_t n, int m) -> uint64_t { return cfold_ldexp_low_f32(uint32_t(x), n, m); },
      [](uint64_t x, int32_t n, int m) -> uint64_t { return cfold_ldexp_ext_f32(uint32_t(x), n, m); });
  check(
      "ldexp f64", kDouble, 63, drawScaledOne<kDouble>,
      [](uint64_t x, int32_t n, int m) { return cfold_ldexp_f64(x, n, m); },
      [](uint64_t x, int32_t n, int m) { return cfold_ldexp_low_f64(x, n, m); },
      [](uint64_t x, int32_t n, int m) { return cfold_ldexp_ext_f64(x, n, m); });
}

// The scaled products in both instances: they differ only in the sign of an invalid fp16 or fp32 product's NaN.
// The fp64 product and the scaled sums are one operation shared by both instances.
TEST(CfoldScaleMpfr, ScaledProducts) {
  for (bool shaderIr : {true, false}) {
    scaledSweep(
        "mul_scale f16", 71 + shaderIr, drawScaledPair<kHalf>,
        [shaderIr](const Scaled &s, int m) -> uint64_t {
          return shaderIr ? cfold_shader_ir::cfold_mul_scale_f16(uint32_t(s.a), uint32_t(s.b), s.n, m, 0x220)
                          : cfold_llvm::cfold_mul_scale_f16(uint32_t(s.a), uint32_t(s.b), s.n, m, 0x220);
        },
        [shaderIr](const Scaled &s, int m) { return oracleMulScale(kHalf, s, m, 0x220, shaderIr); });
    scaledSweep(
        "mul_scale f32", 73 + shaderIr, drawScaledPair<kSingle>,
        [shaderIr](const Scaled &s, int m) -> uint64_t {
          return shaderIr ? cfold_shader_ir::cfold_mul_scale_f32(uint32_t(s.a), uint32_t(s.b), s.n, m, 0x440000)
                          : cfold_llvm::cfold_mul_scale_f32(uint32_t(s.a), uint32_t(s.b), s.n, m, 0x440000);
        },
        [shaderIr](const Scaled &s, int m) { return oracleMulScale(kSingle, s, m, 0x440000, shaderIr); });
  }
  scaledSweep(
      "mul_scale f64", 75, drawScaledPair<kDouble>,
      [](const Scaled &s, int m) { return cfold_llvm::cfold_mul_scale_f64(s.a, s.b, s.n, m, CFOLD_PAYLOAD_MUL_F64); },
      [](const Scaled &s, int m) { return oracleMulScale(kDouble, s, m, CFOLD_PAYLOAD_MUL_F64, true); });
}

TEST(CfoldScaleMpfr, ScaledSums) {
  using namespace cfold_llvm;
  // fp64 sums beyond the largest finite value: the sum overflows, its scaled value need not.
  auto drawLargeF64 = [](Rng &rng) {
    Scaled s = drawScaledPair<kDouble>(rng);
    if (rng.below(3) == 0) {
      s.a = valueWithExponent(rng, kDouble, 2046 - int(rng.below(2)));
      s.b =
          (s.a & kDouble.signBit()) | (valueWithExponent(rng, kDouble, 2046 - int(rng.below(60))) & kDouble.magMask());
      s.n = rng.coin() ? -int32_t(rng.below(4)) : drawScale(rng, kDouble, 2046);
    }
    return s;
  };
  scaledSweep(
      "fadd_rscale f16", 81, drawScaledPair<kHalf>,
      [](const Scaled &s, int m) -> uint64_t {
        return cfold_fadd_rscale_f16(uint32_t(s.a), uint32_t(s.b), s.n, m, 0x240);
      },
      [](const Scaled &s, int m) { return oracleFaddRscale(kHalf, s, m, 0x240); });
  scaledSweep(
      "fadd_rscale f32", 83, drawScaledPair<kSingle>,
      [](const Scaled &s, int m) -> uint64_t {
        return cfold_fadd_rscale_f32(uint32_t(s.a), uint32_t(s.b), s.n, m, 0x480000);
      },
      [](const Scaled &s, int m) { return oracleFaddRscale(kSingle, s, m, 0x480000); });
  scaledSweep(
      "fadd_rscale f64", 85, drawLargeF64,
      [](const Scaled &s, int m) { return cfold_fadd_rscale_f64(s.a, s.b, s.n, m, CFOLD_PAYLOAD_ADD_F64); },
      [](const Scaled &s, int m) { return oracleFaddRscale(kDouble, s, m, CFOLD_PAYLOAD_ADD_F64); });
}

// The scaled fused multiply-adds: the shader-IR instance passes its one payload to both invalid cases and
// keeps the operand signs on an invalid fp16 or fp32 product; the LLVM side takes two payloads.
TEST(CfoldScaleMpfr, ScaledFusedMultiplyAdds) {
  scaledSweep(
      "fma_rscale f16 (shader IR)", 91, drawScaledProduct<kHalf>,
      [](const Scaled &s, int m) -> uint64_t {
        return cfold_shader_ir::cfold_fma_rscale_f16(uint32_t(s.a), uint32_t(s.b), uint32_t(s.c), s.n, m, 0x1a0);
      },
      [](const Scaled &s, int m) { return oracleFmaRscale(kHalf, s, m, 0x1a0, 0x1a0, true); });
  scaledSweep(
      "fma_rscale f16 (LLVM side)", 92, drawScaledProduct<kHalf>,
      [](const Scaled &s, int m) -> uint64_t {
        return cfold_llvm::cfold_fma_rscale_f16(uint32_t(s.a), uint32_t(s.b), uint32_t(s.c), s.n, m,
                                                CFOLD_PAYLOAD_ADD_F16, CFOLD_PAYLOAD_MUL_F16);
      },
      [](const Scaled &s, int m) {
        return oracleFmaRscale(kHalf, s, m, CFOLD_PAYLOAD_ADD_F16, CFOLD_PAYLOAD_MUL_F16, false);
      });
  scaledSweep(
      "fma_rscale f32 (shader IR)", 93, drawScaledProduct<kSingle>,
      [](const Scaled &s, int m) -> uint64_t {
        return cfold_shader_ir::cfold_fma_rscale_f32(uint32_t(s.a), uint32_t(s.b), uint32_t(s.c), s.n, m, 0x340000);
      },
      [](const Scaled &s, int m) { return oracleFmaRscale(kSingle, s, m, 0x340000, 0x340000, true); });
  scaledSweep(
      "fma_rscale f32 (LLVM side)", 94, drawScaledProduct<kSingle>,
      [](const Scaled &s, int m) -> uint64_t {
        return cfold_llvm::cfold_fma_rscale_f32(uint32_t(s.a), uint32_t(s.b), uint32_t(s.c), s.n, m,
                                                CFOLD_PAYLOAD_ADD_F32, CFOLD_PAYLOAD_MUL_F32);
      },
      [](const Scaled &s, int m) {
        return oracleFmaRscale(kSingle, s, m, CFOLD_PAYLOAD_ADD_F32, CFOLD_PAYLOAD_MUL_F32, false);
      });
  // fp64: an invalid product is made positive in both instances, as in the plain fused multiply-add.
  scaledSweep(
      "fma_rscale f64 (shader IR)", 95, drawScaledProduct<kDouble>,
      [](const Scaled &s, int m) {
        return cfold_shader_ir::cfold_fma_rscale_f64(s.a, s.b, s.c, s.n, m, 0x0003000000000000ull);
      },
      [](const Scaled &s, int m) {
        return oracleFmaRscale(kDouble, s, m, 0x0003000000000000ull, 0x0003000000000000ull, false);
      });
  scaledSweep(
      "fma_rscale f64 (LLVM side)", 96, drawScaledProduct<kDouble>,
      [](const Scaled &s, int m) {
        return cfold_llvm::cfold_fma_rscale_f64(s.a, s.b, s.c, s.n, m, CFOLD_PAYLOAD_ADD_F64, CFOLD_PAYLOAD_MUL_F64);
      },
      [](const Scaled &s, int m) {
        return oracleFmaRscale(kDouble, s, m, CFOLD_PAYLOAD_ADD_F64, CFOLD_PAYLOAD_MUL_F64, false);
      });
}

} // namespace

namespace {

using Lanes = std::array<uint64_t, 4>;

// The exact value of a finite pattern, and the weight of its last bit (a denormal's is the smallest normal's).
double lastBitOf(const Fmt &f, uint64_t x) {
  return std::ldexp(1.0, std::max(biasedExponentOf(f, x), 1) - f.bias() - f.fracBits);
}
double valueOf(const Fmt &f, uint64_t x) {
  uint64_t sig = (x & f.fracMask()) | (biasedExponentOf(f, x) != 0 ? uint64_t(1) << f.fracBits : 0);
  double v = double(sig) * lastBitOf(f, x);
  return f.sign(x) ? -v : v;
}

// Finite lanes: each exact product truncated toward zero onto the grid a quarter of the largest product of
// last bits, the terms summed exactly (they fit a double), the sum rounded once to nearest even.
uint64_t oracleDot(const Fmt &f, const Lanes &a, const Lanes &b) {
  double grid = 0;
  bool allNegative = true;
  for (int i = 0; i < 4; ++i) {
    allNegative = allNegative && f.sign(a[i]) != f.sign(b[i]);
    if (!f.isZero(a[i]) && !f.isZero(b[i]))
      grid = std::max(grid, lastBitOf(f, a[i]) * lastBitOf(f, b[i]) / 4);
  }
  if (grid == 0)
    return allNegative ? f.signBit() : 0;
  double sum = 0;
  for (int i = 0; i < 4; ++i)
    sum += std::trunc(valueOf(f, a[i]) * valueOf(f, b[i]) / grid) * grid;
  if (sum == 0)
    return 0;
  if (f.fracBits == kSingle.fracBits)
    return bitsOf(float(sum)); // the host's conversion rounds once, to nearest even by default
  Mp z(64);
  EXPECT_EQ(mpfr_set_d(z.get(), sum, MPFR_RNDN), 0);
  return roundExact(f, z.get(), 3);
}

// Lanes whose products lie near each other (with now and then one far below the rest, or a pair that cancels),
// around any binade of the products, the denormal results included.
void drawDotLanes(Rng &rng, const Fmt &f, Lanes &a, Lanes &b) {
  int target = int(rng.below(uint64_t(2 * f.bias() + f.fracBits + 8))) - f.fracBits - 4; // biased, of a product
  for (int i = 0; i < 4; ++i) {
    if (rng.below(8) == 0) {
      a[i] = rng.coin() ? f.signBit() : 0;
      b[i] = valueWithExponent(rng, f, int(rng.below(uint64_t(f.maxExp()))));
      continue;
    }
    int jitter = int(rng.below(uint64_t(2 * f.fracBits + 7))) - f.fracBits - 3;
    if (rng.below(6) == 0)
      jitter -= int(rng.below(uint64_t(3 * f.fracBits)));
    int ea = std::clamp(target / 2 + f.bias() / 2 + int(rng.below(9)) - 4, 0, f.maxExp() - 1);
    a[i] = valueWithExponent(rng, f, ea);
    b[i] = valueWithExponent(rng, f, target + f.bias() - ea + jitter);
  }
  if (rng.below(4) == 0) { // lane 1 nearly cancels lane 0
    uint64_t mag = b[0] & f.magMask();
    if (mag > 1 && mag < f.maxFinite())
      mag = mag + rng.below(3) - 1;
    a[1] = a[0] ^ f.signBit();
    b[1] = (b[0] & f.signBit()) | mag;
  }
}

template <class Model> void dotSweep(const char *op, const Fmt &f, uint64_t seed, Model model) {
  Rng rng(seed);
  uint64_t count = sweepCount(kSweepScale) * 4;
  for (uint64_t i = 0; i < count; ++i) {
    Lanes a, b;
    drawDotLanes(rng, f, a, b);
    uint64_t want = oracleDot(f, a, b), got = model(a, b);
    if (got != want) {
      ADD_FAILURE() << op << " of (" << hex(a[0]) << ", " << hex(a[1]) << ", " << hex(a[2]) << ", " << hex(a[3])
                    << ") . (" << hex(b[0]) << ", " << hex(b[1]) << ", " << hex(b[2]) << ", " << hex(b[3])
                    << "): model " << hex(got) << ", oracle " << hex(want);
      return;
    }
  }
}

TEST(CfoldScaleMpfr, DotProducts) {
  auto words = [](const Lanes &x) {
    return std::array<uint32_t, 4>{uint32_t(x[0]), uint32_t(x[1]), uint32_t(x[2]), uint32_t(x[3])};
  };
  dotSweep("dot4_f32", kSingle, 101, [&](const Lanes &a, const Lanes &b) -> uint64_t {
    return cfold_dot4_f32(words(a).data(), words(b).data());
  });
  dotSweep("dot4_f16", kHalf, 102, [&](const Lanes &a, const Lanes &b) -> uint64_t {
    return cfold_dot4_f16(words(a).data(), words(b).data());
  });
  // The three-lane forms ignore the fourth lanes.
  dotSweep("dot3_f32", kSingle, 103, [&](const Lanes &a, const Lanes &b) -> uint64_t {
    Lanes a3 = a, b3 = b;
    a3[3] = b3[3] = 0;
    uint64_t want = oracleDot(kSingle, a3, b3);
    uint64_t got = cfold_dot3_f32(words(a).data(), words(b).data());
    return got == want ? oracleDot(kSingle, a, b) : got ^ 0x100000000ull;
  });
}

} // namespace

namespace {

// Round to odd by the selection rule: MPFR's round to odd (mode 5 of the oracle) below 2^(emax+1) in magnitude;
// at and above it the largest finite value of the sign, where mode 5 gives an infinity.
bool beyondTwiceTheRange(const Fmt &f, mpfr_srcptr z) {
  Mp limit(8);
  mpfr_set_ui_2exp(limit.get(), 1, f.bias() + 1, MPFR_RNDN);
  return !mpfr_nan_p(z) && mpfr_cmpabs(z, limit.get()) >= 0;
}

uint64_t oracleOdd(const Fmt &f, mpfr_ptr z) {
  if (beyondTwiceTheRange(f, z) && !mpfr_inf_p(z))
    return (mpfr_signbit(z) ? f.signBit() : 0) | f.maxFinite();
  return roundExact(f, z, 5);
}

template <class Draw, class Model, class Oracle>
void oddSweep(const char *op, uint64_t seed, uint64_t count, Draw draw, Model model, Oracle oracle) {
  Rng rng(seed);
  for (uint64_t i = 0; i < count; ++i) {
    Operands o = draw(rng);
    uint64_t want = oracle(o), got = model(o);
    if (got != want) {
      ADD_FAILURE() << op << " of " << hex(o[0]) << ", " << hex(o[1]) << ", " << hex(o[2]) << ": model " << hex(got)
                    << ", oracle " << hex(want);
      return;
    }
  }
}

TEST(CfoldScaleMpfr, RoundToOdd) {
  uint64_t n = sweepCount(kSweepScale);
  // The sums also show the one difference from mode 5 of the plain sum: only at and beyond 2^(emax+1).
  int beyond = 0;
  oddSweep(
      "add_f32_sticky", 111, n, drawPair<kSingle>,
      [&](const Operands &o) -> uint64_t {
        uint32_t a = uint32_t(o[0]), b = uint32_t(o[1]);
        uint32_t odd = cfold_add_f32_sticky(a, b, 0x480000), mode5 = cfold_add_f32(a, b, 5, 0x480000);
        uint64_t nan;
        if (!sumNan(kSingle, a, b, 0x480000, nan) && !kSingle.isInf(a) && !kSingle.isInf(b)) {
          Mp z(exactPrecision(kSingle));
          exactSum(z.get(), kSingle, a, b, 0);
          if (beyondTwiceTheRange(kSingle, z.get())) {
            ++beyond;
            EXPECT_EQ(hex(odd & 0x7fffffff), hex(0x7f7fffff)) << hex(a) << " + " << hex(b);
            EXPECT_EQ(hex(mode5 & 0x7fffffff), hex(0x7f800000)) << hex(a) << " + " << hex(b);
            return odd;
          }
        }
        EXPECT_EQ(hex(odd), hex(mode5)) << hex(a) << " + " << hex(b);
        return odd;
      },
      [](const Operands &o) {
        uint64_t nan;
        if (sumNan(kSingle, o[0], o[1], 0x480000, nan))
          return nan;
        Mp z(exactPrecision(kSingle));
        exactSum(z.get(), kSingle, o[0], o[1], 0);
        return oracleOdd(kSingle, z.get());
      });
  EXPECT_GT(beyond, 0) << "no sum reached 2^(emax+1)";
  oddSweep(
      "add_f64_sticky", 112, n, drawPair<kDouble>,
      [](const Operands &o) { return cfold_add_f64_sticky(o[0], o[1], CFOLD_PAYLOAD_ADD_F64); },
      [](const Operands &o) {
        uint64_t nan;
        if (sumNan(kDouble, o[0], o[1], CFOLD_PAYLOAD_ADD_F64, nan))
          return nan;
        Mp z(exactPrecision(kDouble));
        exactSum(z.get(), kDouble, o[0], o[1], 0);
        return oracleOdd(kDouble, z.get());
      });
  oddSweep(
      "fma_f32_sticky", 113, n, drawTriple<kSingle>,
      [](const Operands &o) -> uint64_t {
        return cfold_fma_f32_sticky(uint32_t(o[0]), uint32_t(o[1]), uint32_t(o[2]), 0x440000);
      },
      [](const Operands &o) {
        uint64_t nan;
        if (fmaNan(kSingle, o, 0x440000, 0x440000, nan))
          return nan;
        Mp z(exactPrecision(kSingle));
        exactFma(z.get(), kSingle, o[0], o[1], o[2], 0);
        return oracleOdd(kSingle, z.get());
      });
  oddSweep(
      "fma_f64_sticky", 114, n, drawTriple<kDouble>,
      [](const Operands &o) {
        return cfold_fma_f64_sticky(o[0], o[1], o[2], CFOLD_PAYLOAD_MUL_F64, CFOLD_PAYLOAD_ADD_F64);
      },
      [](const Operands &o) {
        uint64_t nan;
        if (fmaNan(kDouble, o, CFOLD_PAYLOAD_MUL_F64, CFOLD_PAYLOAD_ADD_F64, nan))
          return nan;
        Mp z(exactPrecision(kDouble));
        exactFma(z.get(), kDouble, o[0], o[1], o[2], 0);
        return oracleOdd(kDouble, z.get());
      });
  oddSweep(
      "f64_to_f32_sticky", 115, n,
      [](Rng &rng) {
        Operands o{};
        o[0] = rng.coin() ? operand(rng, kDouble, int(rng.below(2047)))
                          : valueWithExponent(rng, kDouble, 1023 + int(rng.below(300)) - 160);
        return o;
      },
      [](const Operands &o) -> uint64_t { return cfold_f64_to_f32_sticky(o[0]); },
      [](const Operands &o) {
        if (kDouble.isNan(o[0]))
          return carryNan(kDouble, kSingle, o[0]);
        Mp z(64);
        setExact(z.get(), kDouble, o[0]);
        return oracleOdd(kSingle, z.get());
      });
  oddSweep(
      "integers to floats, sticky", 116, n, drawIntegerOperand,
      [](const Operands &o) -> uint64_t {
        uint64_t x = o[0];
        return cfold_u64_to_f64_sticky(x) ^ cfold_s64_to_f64_sticky(int64_t(x)) * 3 ^
               uint64_t(cfold_u32_to_f32_sticky(uint32_t(x))) * 5 ^
               uint64_t(cfold_s32_to_f32_sticky(int32_t(uint32_t(x)))) * 7;
      },
      [](const Operands &o) -> uint64_t {
        auto fromInt = [](const Fmt &f, bool isSigned, uint64_t v) {
          Mp z(64);
          if (isSigned)
            mpfr_set_sj(z.get(), intmax_t(int64_t(v)), MPFR_RNDN);
          else
            mpfr_set_uj(z.get(), uintmax_t(v), MPFR_RNDN);
          return mpfr_zero_p(z.get()) ? uint64_t(0) : oracleOdd(f, z.get());
        };
        uint64_t x = o[0];
        int64_t s32 = int32_t(uint32_t(x));
        return fromInt(kDouble, false, x) ^ fromInt(kDouble, true, x) * 3 ^ fromInt(kSingle, false, uint32_t(x)) * 5 ^
               fromInt(kSingle, true, uint64_t(s32)) * 7;
      });
}

} // namespace
