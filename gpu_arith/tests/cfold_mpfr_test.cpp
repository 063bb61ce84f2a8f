// Differential tests of the model against MPFR in every rounding mode, above all the two the host FPU lacks:
// round to nearest with ties away from zero (mode 4) and round to odd (mode 5). MPFR computes each exact
// result; cfold_mpfr_util.h rounds it to the target format. Modes 0 to 3 use MPFR's own roundings and check the
// oracle against the FPU-tested modes.
#include "cfold.h"
#include "cfold_mpfr_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <mpfr.h>

namespace {

using namespace cfoldtest;

// NaN operands are settled first, then infinities of opposite sign, so MPFR only sees sums that
// have a value. The payload enters only the invalid case and is laid out for the out format: the
// fp32 to fp16 sum passes 0x240, which fits the fp16 fraction.
uint64_t oracleSum(const Fmt &in, const Fmt &out, const Operands &o, int mode, uint64_t payload) {
  uint64_t nan;
  if (nanOperandResult(in, {o[0], o[1]}, nan))
    return carryNan(in, out, nan);
  if (in.isInf(o[0]) && in.isInf(o[1]) && in.sign(o[0]) != in.sign(o[1]))
    return out.defaultNan() | payload;
  // The precision comes from the input format so that the sum is held exactly and roundExact does
  // the one rounding. Rounding here as well could turn a near tie into a tie and change the
  // result.
  Mp z(exactPrecision(in));
  exactSum(z.get(), in, o[0], o[1], mode);
  return roundExact(out, z.get(), mode);
}

// Unlike the payload of oracleSum, invalidNan is the whole expected word. The two instances
// disagree on the sign of that NaN, so the caller has to decide it.
uint64_t oracleProduct(const Fmt &f, const Operands &o, int mode, uint64_t invalidNan) {
  uint64_t nan;
  if (nanOperandResult(f, {o[0], o[1]}, nan))
    return nan;
  if (isInvalidProduct(f, o[0], o[1]))
    return invalidNan;
  // 64 bits hold an fp64 significand of 53 bits and 128 hold the product's 106. MPFR returns 0 for
  // an exact result, so the expectation fails if these precisions ever stop being enough.
  Mp x(64), y(64), z(128);
  setExact(x.get(), f, o[0]);
  setExact(y.get(), f, o[1]);
  EXPECT_EQ(mpfr_mul(z.get(), x.get(), y.get(), MPFR_RNDN), 0);
  return roundExact(f, z.get(), mode);
}

// An invalid product and an invalid sum carry separate payloads, hence two parameters in the same
// order as the model's. The product is not rounded before the addition; the only rounding is the
// one in roundExact.
uint64_t oracleFma(const Fmt &f, const Operands &o, int mode, uint64_t productPayload, uint64_t sumPayload) {
  uint64_t nan;
  if (fmaNan(f, o, productPayload, sumPayload, nan))
    return nan;
  Mp z(exactPrecision(f));
  exactFma(z.get(), f, o[0], o[1], o[2], mode);
  return roundExact(f, z.get(), mode);
}

// The NaN takes the sign the product would have had: -inf times +0 gives a negative NaN, -inf
// times -0 a positive one. Callers build this word for each operand pair, and oracleProduct
// returns it only when the product is invalid.
uint64_t signedInvalid(const Fmt &f, const Operands &o, uint64_t payload) {
  return (f.sign(o[0]) != f.sign(o[1]) ? f.signBit() : 0) | f.defaultNan() | payload;
}

constexpr uint64_t kSweepMpfr = 25000;

TEST(CfoldMpfr, Add) {
  uint64_t n = sweepCount(kSweepMpfr);
  differential<NoModeScope>(
      "add_f16", {0, 1, 2, 3, 4, 5}, n, 21, drawPair<kHalf>,
      [](const Operands &o, int m) { return cfold_add_f16(uint32_t(o[0]), uint32_t(o[1]), m, 0x240); },
      [](const Operands &o, int m) { return oracleSum(kHalf, kHalf, o, m, 0x240); });
  differential<NoModeScope>(
      "add_f32", {0, 1, 2, 3, 4, 5}, n, 22, drawPair<kSingle>,
      [](const Operands &o, int m) { return cfold_add_f32(uint32_t(o[0]), uint32_t(o[1]), m, 0x480000); },
      [](const Operands &o, int m) { return oracleSum(kSingle, kSingle, o, m, 0x480000); });
  differential<NoModeScope>(
      "add_f64", {0, 1, 2, 3, 4, 5}, n, 23, drawPair<kDouble>,
      [](const Operands &o, int m) { return cfold_add_f64(o[0], o[1], m, CFOLD_PAYLOAD_ADD_F64); },
      [](const Operands &o, int m) { return oracleSum(kDouble, kDouble, o, m, CFOLD_PAYLOAD_ADD_F64); });
  // The narrowing sums round once, straight from the exact sum to the narrower format. Rounding to
  // the operand format first would be a double rounding and would disagree with the oracle near
  // ties.
  differential<NoModeScope>(
      "add_f32_to_f16", {3, 4}, n, 24, drawPair<kSingle>,
      [](const Operands &o, int m) { return cfold_add_f32_to_f16(uint32_t(o[0]), uint32_t(o[1]), m, 0x240); },
      [](const Operands &o, int m) { return oracleSum(kSingle, kHalf, o, m, 0x240); });
  differential<NoModeScope>(
      "add_f64_to_f32", {3, 4}, n, 25, drawPair<kDouble>,
      [](const Operands &o, int m) { return cfold_add_f64_to_f32(o[0], o[1], m, 0x480000); },
      [](const Operands &o, int m) { return oracleSum(kDouble, kSingle, o, m, 0x480000); });
}

TEST(CfoldMpfr, Multiply) {
  uint64_t n = sweepCount(kSweepMpfr);
  // Round to odd gives fp64 products below 2^-1076 a zero of their sign.
  differential<NoModeScope>(
      "mul_f64", {0, 1, 2, 3, 4, 5}, n, 31,
      [](Rng &rng) {
        Operands ops = drawPair<kDouble>(rng);
        // The exponents are chosen so that the two unbiased ones add up to between -1134 and
        // -1073, on both sides of the smallest denormal, 2^-1074. With a biased exponent of 500 in
        // ops[0], ops[1] is asked for one from 412 to 473.
        if (rng.below(4) == 0) // products around the bottom of the denormal range
          ops[1] = valueWithExponent(
              rng, kDouble, 1023 - 52 - int(rng.below(60)) - biasedExponentOf(kDouble, ops[0]) + int(rng.below(3)));
        return ops;
      },
      [](const Operands &o, int m) { return cfold_mul_f64(o[0], o[1], m, CFOLD_PAYLOAD_MUL_F64); },
      [](const Operands &o, int m) -> uint64_t {
        uint64_t want = oracleProduct(kDouble, o, m, signedInvalid(kDouble, o, CFOLD_PAYLOAD_MUL_F64));
        // NaN, infinite and zero operands keep the result of oracleProduct; the cutoff concerns
        // nonzero finite products alone.
        if (m == 5 && !kDouble.isNan(o[0]) && !kDouble.isNan(o[1]) && !kDouble.isInf(o[0]) && !kDouble.isInf(o[1]) &&
            !kDouble.isZero(o[0]) && !kDouble.isZero(o[1])) {
          Mp x(64), y(64), z(128), limit(8);
          setExact(x.get(), kDouble, o[0]);
          setExact(y.get(), kDouble, o[1]);
          mpfr_mul(z.get(), x.get(), y.get(), MPFR_RNDN);
          mpfr_set_ui_2exp(limit.get(), 1, -1076, MPFR_RNDN);
          // Plain round to odd would turn every nonzero product below 2^-1074 into the smallest
          // denormal. Here 2^-600 times 2^-477 = 2^-1077 becomes a zero instead, while a product
          // of exactly 2^-1076 is not below the limit and keeps the odd result.
          if (mpfr_cmpabs(z.get(), limit.get()) < 0)
            return kDouble.sign(o[0]) != kDouble.sign(o[1]) ? kDouble.signBit() : 0;
        }
        return want;
      });
  differential<NoModeScope>(
      "mul_f32 (shader IR)", {3, 4}, n, 32, drawPair<kSingle>,
      [](const Operands &o, int m) -> uint64_t {
        return cfold_shader_ir::cfold_mul_f32(uint32_t(o[0]), uint32_t(o[1]), m);
      },
      [](const Operands &o, int m) { return oracleProduct(kSingle, o, m, signedInvalid(kSingle, o, 0)); });
  // On this side an invalid product's NaN is positive whatever the operand signs, so a fixed word
  // replaces signedInvalid.
  differential<NoModeScope>(
      "mul_f16 (LLVM side)", {3, 4}, n, 33, drawPair<kHalf>,
      [](const Operands &o, int m) -> uint64_t {
        return cfold_llvm::cfold_mul_f16(uint32_t(o[0]), uint32_t(o[1]), m, CFOLD_PAYLOAD_MUL_F16);
      },
      [](const Operands &o, int m) { return oracleProduct(kHalf, o, m, 0x7e00 | CFOLD_PAYLOAD_MUL_F16); });
}

TEST(CfoldMpfr, FusedMultiplyAdd) {
  uint64_t n = sweepCount(kSweepMpfr);
  differential<NoModeScope>(
      "fma_f16", {3, 4}, n, 41, drawTriple<kHalf>,
      [](const Operands &o, int m) {
        return cfold_fma_f16(uint32_t(o[0]), uint32_t(o[1]), uint32_t(o[2]), m, CFOLD_PAYLOAD_MUL_F16,
                             CFOLD_PAYLOAD_ADD_F16);
      },
      [](const Operands &o, int m) { return oracleFma(kHalf, o, m, CFOLD_PAYLOAD_MUL_F16, CFOLD_PAYLOAD_ADD_F16); });
  differential<NoModeScope>(
      "fma_f32", {3, 4}, n, 42, drawTriple<kSingle>,
      [](const Operands &o, int m) {
        return cfold_fma_f32(uint32_t(o[0]), uint32_t(o[1]), uint32_t(o[2]), m, CFOLD_PAYLOAD_MUL_F32,
                             CFOLD_PAYLOAD_ADD_F32);
      },
      [](const Operands &o, int m) { return oracleFma(kSingle, o, m, CFOLD_PAYLOAD_MUL_F32, CFOLD_PAYLOAD_ADD_F32); });
  differential<NoModeScope>(
      "fma_f64", {0, 1, 2, 3, 4}, n, 43, drawTriple<kDouble>,
      [](const Operands &o, int m) {
        return cfold_fma_f64(o[0], o[1], o[2], m, CFOLD_PAYLOAD_MUL_F64, CFOLD_PAYLOAD_ADD_F64);
      },
      [](const Operands &o, int m) { return oracleFma(kDouble, o, m, CFOLD_PAYLOAD_MUL_F64, CFOLD_PAYLOAD_ADD_F64); });
}

// NaNs bypass MPFR, whose NaN has no payload to carry over. Any other source value fits 64 bits
// exactly, leaving the rounding to roundExact.
uint64_t oracleConvert(const Fmt &from, const Fmt &to, uint64_t x, int mode) {
  if (from.isNan(x))
    return carryNan(from, to, x);
  Mp z(64);
  setExact(z.get(), from, x);
  return roundExact(to, z.get(), mode);
}

TEST(CfoldMpfr, Conversions) {
  uint64_t n = sweepCount(kSweepMpfr);
  differential<NoModeScope>(
      "f64 to f32 and f16", {0, 1, 2, 3, 4}, n, 51,
      [](Rng &rng) {
        Operands ops{};
        // Around the fp32 and fp16 ranges as often as anywhere.
        int centre = rng.coin() ? 1023 : rng.coin() ? 1023 - 126 : 1023 - 14;
        // The windows reach 30 binades either side of 1.0, 2^-126 or 2^-14. The last two are the
        // smallest normals of fp32 and fp16, so the draws cross into the denormals and below them:
        // around 2^-14 they go down to 2^-44, past the smallest fp16 denormal, 2^-24.
        ops[0] = rng.coin() ? operand(rng, kDouble, int(rng.below(2047)))
                            : valueWithExponent(rng, kDouble, centre + int(rng.below(61)) - 30);
        return ops;
      },
      [](const Operands &o, int m) -> uint64_t {
        // Both results share one word, fp32 in the upper half and fp16 in the lower, so a mismatch
        // shows which conversion failed.
        return uint64_t(cfold_f64_to_f32(o[0], m)) << 32 | cfold_f64_to_f16(o[0], m);
      },
      [](const Operands &o, int m) -> uint64_t {
        return oracleConvert(kDouble, kSingle, o[0], m) << 32 | oracleConvert(kDouble, kHalf, o[0], m);
      });
  differential<NoModeScope>(
      "integers to floats", {4}, n, 52, drawIntegerOperand,
      [](const Operands &o, int m) -> uint64_t {
        uint64_t x = o[0];
        // Six conversions are mixed into one word. Signed and unsigned results are equal for small
        // positive inputs and would cancel under a plain xor, so each gets its own factor or
        // shift. The oracle must mix in exactly the same way.
        return cfold_u64_to_f64(x, m) ^ cfold_s64_to_f64(int64_t(x), m) * 3 ^
               uint64_t(cfold_u32_to_f32(uint32_t(x), m)) * 5 ^
               uint64_t(cfold_s32_to_f32(int32_t(uint32_t(x)), m)) * 7 ^
               uint64_t(cfold_u32_to_f16(uint32_t(x), m)) << 40 ^
               uint64_t(cfold_s32_to_f16(int32_t(uint32_t(x)), m)) << 20;
      },
      [](const Operands &o, int m) -> uint64_t {
        uint64_t x = o[0];
        auto fromInt = [m](const Fmt &f, bool isSigned, uint64_t v) {
          Mp z(64);
          if (isSigned)
            mpfr_set_sj(z.get(), intmax_t(int64_t(v)), MPFR_RNDN);
          else
            mpfr_set_uj(z.get(), uintmax_t(v), MPFR_RNDN);
          if (mpfr_zero_p(z.get()))
            return uint64_t(0);
          return roundExact(f, z.get(), m);
        };
        // Sign extension keeps the value when it passes through fromInt's unsigned parameter:
        // 0xffffffff arrives as -1 here but as 4294967295 in the unsigned conversions.
        int64_t s32 = int32_t(uint32_t(x));
        return fromInt(kDouble, false, x) ^ fromInt(kDouble, true, x) * 3 ^ fromInt(kSingle, false, uint32_t(x)) * 5 ^
               fromInt(kSingle, true, uint64_t(s32)) * 7 ^ fromInt(kHalf, false, uint32_t(x)) << 40 ^
               fromInt(kHalf, true, uint64_t(s32)) << 20;
      });
}

// fp32 to fp16 in mode 4 over a walk of fp32 patterns (VESK_ARITH_F32_STRIDE=1 visits all of them).
TEST(CfoldMpfr, F32ToF16NearestAway) {
  uint64_t stride = f32Stride(8191) * 4;
  // The counter needs 64 bits, since a 32-bit one would wrap before reaching 2^32.
  for (uint64_t i = 0; i < (uint64_t(1) << 32); i += stride) {
    // Xoring in the shifted counter varies the low fraction bits from step to step. The mapping is
    // invertible on 32 bits, so no pattern repeats.
    uint32_t x = uint32_t(i ^ (i >> 7));
    ASSERT_TRUE(sameBits(cfold_f32_to_f16(x, 4), oracleConvert(kSingle, kHalf, x, 4))) << hex(x);
  }
}

// Every fp16 sum and product with one operand from a set of values that makes ties and overflows likely, in the
// two modes the FPU lacks.
TEST(CfoldMpfr, EveryHalfAgainstTieMakers) {
  // 1.0 and 2^-11 make sums with values of [1, 2) and [2^-1, 1) halfway cases, 1.5 makes halfway products of
  // odd significands, the largest finite value reaches overflow.
  const uint32_t partners[] = {0x3c00, 0x1000, 0x3e00, 0x7bff};
  for (uint32_t h = 0; h < 0x10000; ++h) {
    for (uint32_t p : partners) {
      for (int mode : {4, 5}) {
        Operands o{h, p, 0};
        // For 0x3c01 + 0x1000, that is 1 + 2^-10 + 2^-11, the sum lies halfway between 0x3c01 and
        // 0x3c02: mode 4 gives 0x3c02, mode 5 keeps the odd 0x3c01.
        ASSERT_TRUE(sameBits(cfold_add_f16(h, p, mode, 0), oracleSum(kHalf, kHalf, o, mode, 0)))
            << hex(h) << " + " << hex(p) << " mode " << mode;
        // Products are compared in mode 4 only. As an example, 0x3c01 times 1.5 is 1537.5 units of
        // 2^-10, a tie that goes away from zero to 1538, or 0x3e02.
        if (mode == 4)
          ASSERT_TRUE(sameBits(cfold_llvm::cfold_mul_f16(h, p, mode, 0), oracleProduct(kHalf, o, mode, 0x7e00)))
              << hex(h) << " x " << hex(p);
      }
    }
  }
}

} // namespace
