// The special-function unit against MPFR: the division and square-root protocols must give the correctly rounded
// result in every mode; the reduction words must be 2/pi; and the functions built on the segment tables must stay
// within the error bounds recorded here. Those bounds hold for this project's fitted rows
// (gen/cfold_segment_gen.cpp): they catch a wrong constant or step, they are not an oracle of the hardware.
//
// Random operands per check: VESK_ARITH_SWEEP (default sized for the sanitizer build).
#include "cfold.h"
#include "cfold_mpfr_sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <mpfr.h>

namespace {

using namespace cfoldtest;
using namespace cfold_shader_ir;

double ulpErrorF32(mpfr_srcptr e, uint32_t y) { return ulpError(kSingle, e, y); }

// Runs the protocol of a setup record: a final value, or the step with product (code -10).
uint32_t finish(const cfold_special_record &record, uint32_t mode = 3) {
  if (record.w[0] == 0)
    return record.w[1];
  uint32_t in1[4] = {0, 0, 0, 0}, out[4] = {0, 0, 0, 0};
  EXPECT_EQ(cfold_eval_special_function(-10, record.w, in1, out, mode), CFOLD_SPECIAL_OK);
  return out[0];
}

uint32_t special(int32_t code, uint32_t a, uint32_t b = 0) {
  uint32_t in0[4] = {a, 0, 0, 0}, in1[4] = {b, 0, 0, 0}, out[4] = {0, 0, 0, 0};
  EXPECT_EQ(cfold_eval_special_function(code, in0, in1, out, 3), CFOLD_SPECIAL_OK);
  return out[0];
}

// Measured over the default sweep (largest seen): sine family 0.88, atan2 1.64 (half turns 2.12), exp and exp10
// 1.00, pow and powr 2.30, pown 2.00 ulps; log2 0.9 ulps.
constexpr double kSinBound = 1.0, kAtanBound = 2.5, kExpBound = 1.5, kPowBound = 3.0;


TEST(CfoldSpecialMpfr, DivisionProtocolRoundsCorrectlyInEveryMode) {
  // Setup, the shader's product (the quotient estimate) and the fix-up give the correctly rounded quotient.
  Rng rng(11);
  Mp x(64), y(64), q(200);
  uint64_t n = sweepCount(40000);
  int disagreements = 0;
  for (uint64_t i = 0; i < n; ++i) {
    uint32_t a = uint32_t(operand(rng, kSingle, 127)), b = uint32_t(operand(rng, kSingle, biasedExponentOf(kSingle, a)));
    if (kSingle.isNan(a) || kSingle.isNan(b) || kSingle.isInf(a) || kSingle.isInf(b) || kSingle.isZero(a) ||
        kSingle.isZero(b))
      continue; // the setup's own special cases are tested by value
    setExact(x.get(), kSingle, a);
    setExact(y.get(), kSingle, b);
    mpfr_div(q.get(), x.get(), y.get(), MPFR_RNDN); // exact at this precision for the rounding below
    for (uint32_t mode = 0; mode < 4; ++mode) {
      uint32_t got = finish(cfold_div_setup_f32(a, b), mode);
      uint32_t want = uint32_t(roundExact(kSingle, q.get(), int(mode)));
      if (got != want && ++disagreements <= 5)
        ADD_FAILURE() << hex(a) << " / " << hex(b) << " mode " << mode << ": " << hex(got) << ", want " << hex(want);
    }
  }
  EXPECT_EQ(disagreements, 0);
}

TEST(CfoldSpecialMpfr, SquareRootProtocolRoundsCorrectlyInEveryMode) {
  Rng rng(12);
  Mp x(64), r(200);
  uint64_t n = sweepCount(40000);
  int disagreements = 0;
  for (uint64_t i = 0; i < n; ++i) {
    uint32_t a = uint32_t(operand(rng, kSingle, 127)) & 0x7fffffffu;
    if (kSingle.isNan(a) || kSingle.isInf(a) || kSingle.isZero(a))
      continue;
    setExact(x.get(), kSingle, a);
    mpfr_sqrt(r.get(), x.get(), MPFR_RNDN);
    cfold_special_record rec = cfold_sqrt_setup_f32(a);
    ASSERT_EQ(rec.w[0], 2u);
    for (uint32_t mode = 0; mode < 4; ++mode) {
      uint32_t in1[4] = {0, 0, 0, 0}, out[4];
      ASSERT_EQ(cfold_eval_special_function(32, rec.w, in1, out, mode), CFOLD_SPECIAL_OK);
      uint32_t want = uint32_t(roundExact(kSingle, r.get(), int(mode)));
      if (out[0] != want && ++disagreements <= 5)
        ADD_FAILURE() << "sqrt " << hex(a) << " mode " << mode << ": " << hex(out[0]) << ", want " << hex(want);
    }
  }
  EXPECT_EQ(disagreements, 0);
}

TEST(CfoldSpecialMpfr, ReductionWordsAreTwoOverPi) {
  // m x W(E), bits 32..95, is x x 2/pi in quarter turns with 62 fraction bits, truncated through W's own
  // truncation: at most one unit below the exact value modulo 2^64.
  Mp twoOverPi(600), v(600), scaled(600), whole(600);
  mpfr_const_pi(twoOverPi.get(), MPFR_RNDN);
  mpfr_ui_div(twoOverPi.get(), 2, twoOverPi.get(), MPFR_RNDN);
  Rng rng(13);
  for (int e = 115; e <= 254; ++e) {
    for (int k = 0; k < 8; ++k) {
      uint32_t x = uint32_t(e) << 23 | uint32_t(structuredFraction(rng, kSingle));
      cfold_reduced_angle angle = cfold_trig_reduce_f32(x);
      setExact(v.get(), kSingle, x);
      mpfr_mul(scaled.get(), v.get(), twoOverPi.get(), MPFR_RNDN);
      mpfr_mul_2si(scaled.get(), scaled.get(), 62, MPFR_RNDN);
      mpfr_floor(whole.get(), scaled.get());
      // The exact value modulo 2^64.
      Mp mod(600);
      mpfr_set_ui_2exp(mod.get(), 1, 64, MPFR_RNDN);
      mpfr_fmod(whole.get(), whole.get(), mod.get(), MPFR_RNDN);
      uint64_t want = mpfr_get_uj(whole.get(), MPFR_RNDZ);
      uint64_t got = uint64_t(angle.hi) << 32 | angle.lo;
      EXPECT_LE(want - got, 1u) << "x " << hex(x) << ": " << hex(got) << ", want " << hex(want);
      // A negative x gives the ones' complement.
      cfold_reduced_angle negated = cfold_trig_reduce_f32(x | 0x80000000u);
      EXPECT_EQ(uint64_t(negated.hi) << 32 | negated.lo, ~got);
    }
  }
}

// Bounds of the single-value functions, in ulps of the exact result, over the ranges drawn.
TEST(CfoldSpecialMpfr, FunctionsStayWithinTheirBounds) {
  const uint64_t n = sweepCount(20000);
  auto positive = [](Rng &r, uint32_t &a, uint32_t &) { a = finiteIn(r, 1, 254, true); };
  EXPECT_WITHIN("log2", sweep(n, 1, positive, [](uint32_t a, uint32_t) { return cfold_log2_f32(a); },
                      [](mpfr_ptr e, mpfr_srcptr x, mpfr_srcptr) { mpfr_log2(e, x, MPFR_RNDN); }),
                1.0);
  // Sine and cosine through the reduction, for |x| up to 2^30 (relative to the result, so zeros of the
  // functions are avoided by the draw's granularity only: the bound is on the absolute error near them).
  auto angle = [](Rng &r, uint32_t &a, uint32_t &) { a = finiteIn(r, 115, 150); };
  EXPECT_WITHIN("sin", sweep(
                    n, 2, angle,
                    [](uint32_t a, uint32_t) {
                      cfold_reduced_angle t = cfold_trig_reduce_f32(a);
                      return cfold_sin_reduced_f32(t.lo, t.hi);
                    },
                    [](mpfr_ptr e, mpfr_srcptr x, mpfr_srcptr) { mpfr_sin(e, x, MPFR_RNDN); }),
                kSinBound);
  EXPECT_WITHIN("cos", sweep(
                    n, 3, angle,
                    [](uint32_t a, uint32_t) {
                      cfold_reduced_angle t = cfold_trig_reduce_f32(a);
                      return cfold_cos_reduced_f32(t.lo, t.hi);
                    },
                    [](mpfr_ptr e, mpfr_srcptr x, mpfr_srcptr) { mpfr_cos(e, x, MPFR_RNDN); }),
                kSinBound);
  auto halfTurns = [](Rng &r, uint32_t &a, uint32_t &) { a = finiteIn(r, 113, 149); };
  EXPECT_WITHIN("sinpi", sweep(n, 4, halfTurns, [](uint32_t a, uint32_t) { return cfold_sinpi_f32(a); },
                      [](mpfr_ptr e, mpfr_srcptr x, mpfr_srcptr) { mpfr_sinpi(e, x, MPFR_RNDN); }),
                kSinBound);
  EXPECT_WITHIN("cospi", sweep(n, 5, halfTurns, [](uint32_t a, uint32_t) { return cfold_cospi_f32(a); },
                      [](mpfr_ptr e, mpfr_srcptr x, mpfr_srcptr) { mpfr_cospi(e, x, MPFR_RNDN); }),
                kSinBound);
  auto pair = [](Rng &r, uint32_t &a, uint32_t &b) {
    a = finiteIn(r, 60, 190);
    b = finiteIn(r, 60, 190);
  };
  EXPECT_WITHIN("atan2", sweep(n, 6, pair, [](uint32_t y, uint32_t x) { return finish(cfold_atan2_setup_f32(y, x)); },
                      [](mpfr_ptr e, mpfr_srcptr y, mpfr_srcptr x) { mpfr_atan2(e, y, x, MPFR_RNDN); }),
                kAtanBound);
  EXPECT_WITHIN("atan2pi", sweep(n, 7, pair, [](uint32_t y, uint32_t x) { return finish(cfold_atan2pi_setup_f32(y, x)); },
                      [](mpfr_ptr e, mpfr_srcptr y, mpfr_srcptr x) {
                        mpfr_atan2(e, y, x, MPFR_RNDN);
                        Mp pi(200);
                        mpfr_const_pi(pi.get(), MPFR_RNDN);
                        mpfr_div(e, e, pi.get(), MPFR_RNDN);
                      }),
                kAtanBound);
  auto exponent = [](Rng &r, uint32_t &a, uint32_t &) { a = finiteIn(r, 100, 132); };
  EXPECT_WITHIN("exp", sweep(n, 8, exponent, [](uint32_t a, uint32_t) { return special(-2, a); },
                      [](mpfr_ptr e, mpfr_srcptr x, mpfr_srcptr) { mpfr_exp(e, x, MPFR_RNDN); }),
                kExpBound);
  EXPECT_WITHIN("exp10", sweep(n, 9, exponent, [](uint32_t a, uint32_t) { return special(-3, a); },
                      [](mpfr_ptr e, mpfr_srcptr x, mpfr_srcptr) { mpfr_exp10(e, x, MPFR_RNDN); }),
                kExpBound);
  auto powOperands = [](Rng &r, uint32_t &a, uint32_t &b) {
    a = finiteIn(r, 100, 154, true);
    b = finiteIn(r, 110, 131);
  };
  EXPECT_WITHIN("pow", sweep(n, 10, powOperands, [](uint32_t x, uint32_t y) { return finish(cfold_pow_setup_f32(x, y)); },
                      [](mpfr_ptr e, mpfr_srcptr x, mpfr_srcptr y) { mpfr_pow(e, x, y, MPFR_RNDN); }),
                kPowBound);
  EXPECT_WITHIN("powr", sweep(n, 11, powOperands, [](uint32_t x, uint32_t y) { return finish(cfold_powr_setup_f32(x, y)); },
                      [](mpfr_ptr e, mpfr_srcptr x, mpfr_srcptr y) { mpfr_pow(e, x, y, MPFR_RNDN); }),
                kPowBound);
}

TEST(CfoldSpecialMpfr, PownStaysWithinItsBound) {
  Rng rng(12);
  Mp x(64), e(200);
  Worst w;
  for (uint64_t i = 0, n = sweepCount(20000); i < n; ++i) {
    uint32_t a = finiteIn(rng, 110, 144);
    int32_t k = int32_t(rng.below(81)) - 40;
    setExact(x.get(), kSingle, a);
    mpfr_pow_si(e.get(), x.get(), k, MPFR_RNDN);
    double err = ulpErrorF32(e.get(), finish(cfold_pown_setup_f32(k, a)));
    if (err > w.ulps)
      w = {err, a, uint32_t(k)};
  }
  EXPECT_WITHIN("pown", w, kPowBound);
}

} // namespace
