// The math-library models: their documented special values in both instances, and error bounds against MPFR over
// their ranges (every input for the fp16 models). The bounds catch a wrong constant or step; they are not an oracle
// of the GPU. Random inputs per model: VESK_ARITH_SWEEP.
#include "cfold.h"
#include "cfold_mpfr_sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include <mpfr.h>

namespace {

using namespace cfoldtest;

constexpr uint32_t kInf = 0x7f800000u, kNegInf = 0xff800000u, kOne = 0x3f800000u, kNan = 0x7fc00000u;

TEST(CfoldModel, SpecialValuesInBothInstances) {
  namespace s = cfold_shader_ir;
  namespace l = cfold_llvm;
  const uint32_t third = 0x3eaaaaab, two40 = 0x53800000;
  checkAll({
      {"pow(-8, 1/3)", l::cfold_model_pow_f32(0xc1000000, third), 0x7fe80000},
      {"pow(-2, 3) negates 2^3", l::cfold_model_pow_f32(0xc0000000, 0x40400000),
       l::cfold_model_pow_f32(0x40000000, 0x40400000) ^ 0x80000000u},
      {"powr(-2, 3)", l::cfold_model_powr_f32(0xc0000000, 0x40400000), 0x7fe80000},
      {"pow(1, NaN)", l::cfold_model_pow_f32(kOne, 0x7f800001), kOne},
      {"powr(1, NaN)", l::cfold_model_powr_f32(kOne, 0x7f800001), 0x7fc00001},
      {"pow(0.5, 2^40)", l::cfold_model_pow_f32(0x3f000000, two40), 0},
      {"pow(2, 2^40)", l::cfold_model_pow_f32(0x40000000, two40), kInf},
      {"pow(-0, -3)", s::cfold_model_pow_f32(0x80000000, 0xc0400000), kNegInf},
      {"pow(-inf, 3)", s::cfold_model_pow_f32(kNegInf, 0x40400000), kNegInf},
      {"sinpi(-0.5)", l::cfold_model_sinpi_f32(0xbf000000), 0xbf800000},
      {"cospi(0.5)", l::cfold_model_cospi_f32(0x3f000000), 0},
      {"exp2(NaN) is a NaN", l::cfold_model_exp2_f32(0x7f800001) & 0x7fc00000u, kNan},
      {"exp2(-200)", l::cfold_model_exp2_f32(0xc3480000), 0},
      {"exp2(3)", s::cfold_model_exp2_f32(0x40400000), 0x41000000},
      {"half.exp2(0)", l::cfold_model_half_exp2_f32(0), kOne},
      {"log.fast(1)", l::cfold_model_log_fast_f32(kOne), 0},
      {"half.log2(-1), LLVM side", l::cfold_model_half_log2_f32(0xbf800000), 0x7fd80000},
      {"half.log2(-1), shader IR", s::cfold_model_half_log2_f32(0xbf800000), kNan},
      {"sqrt fp16 of -0", l::cfold_model_sqrt_f16(0x8000), 0x8000},
      {"sqrt fp16 of 4", l::cfold_model_sqrt_f16(0x4400), 0x4000},
      {"recip fp16 of 2", s::cfold_model_recip_f16(0x4000), 0x3800},
      {"atan2(+0, -1)", l::cfold_model_atan2_f32(0, 0xbf800000), 0x40490fdb},
      {"atan2(-0, -1)", l::cfold_model_atan2_f32(0x80000000, 0xbf800000), 0xc0490fdb},
      {"atan2(+0, -0)", l::cfold_model_atan2_f32(0, 0x80000000), 0},
      {"atan2(-0, -0)", l::cfold_model_atan2_f32(0x80000000, 0x80000000), 0x80000000},
      {"atan(+inf) and atan(-inf) are opposite", l::cfold_model_atan_f32(kInf) ^ 0x80000000u,
       l::cfold_model_atan_f32(kNegInf)},
      {"copysign", cfold_model_copysign_f32(0xc0400000, 0x00000001), 0x40400000},
      {"atan2 reference of (inf, 1): 8.0, scale -32768", cfold_atan2_prepare_f32(kInf, kOne), 0x48008000},
      {"atan2 reference of (1, 0): 8.0, scale 0", cfold_atan2_prepare_f32(kOne, 0), 0x48000000},
      {"atan2 reference of (0, 0): scale 16384", cfold_atan2_prepare_f32(0, 0x80000000), 0x00004000},
      {"atan2 reference of (2^100, 1): scale -32", cfold_atan2_prepare_f32(0x71800000, kOne), 0x4800ffe0},
      {"atan2 reference of (NaN, 1)", cfold_atan2_prepare_f32(0x7fc00000, kOne), 0},
      {"atan2 special of (1, 1)", cfold_atan2_special_f32(kOne, kOne), 0x3f490fdb},
      {"atan2 special of (inf, inf)", cfold_atan2_special_f32(kInf, kNegInf), 0x3f490fdb},
      {"pow action keep", cfold_pow_special_f32(0, 0x40000000, 0x3fc00000), 0x7fa00000},
      {"pow action negate", cfold_pow_special_f32(0, 0xc0000000, 0x40400000), 0xffa00000},
      {"pow action NaN pair", cfold_pow_special_f32(0, 0xffc00000, 0x7f800001), 0x7fc00001},
      {"powr action 0^0", cfold_pow_special_f32(2, 0, 0), 0x7fe80000},
      {"pow apply keeps r with w's sign (shader IR)", s::cfold_pow_apply_f32(0x41000000, 0xffa00000), 0xc1000000},
      {"pow apply leaves a NaN r unquieted (shader IR)", s::cfold_pow_apply_f32(0x7f800001, 0x7fa00000), 0x7f800001},
      {"pow apply quiets a NaN r (LLVM side)", l::cfold_pow_apply_f32(0x7f800001, 0x7fa00000, false, false),
       0x7fc00001},
      {"pow apply: infinity to the largest finite", l::cfold_pow_apply_f32(0, kNegInf, true, false), 0xff7fffff},
      {"pow apply: NaN to +0", l::cfold_pow_apply_f32(0, 0x7fe80000, false, true), 0},
  });
  // atan(2^100) scales both operands by 2^-32 before the division; the result is pi/2 in fp32.
  EXPECT_EQ(hex(l::cfold_model_atan_f32(0x71800000)), hex(0x3fc90fdbu));
  // The fp64 entries have no model: no folded value, the result untouched.
  for (auto entry : {l::cfold_model_recip_f64, l::cfold_model_rsqrt_f64, l::cfold_model_sqrt_f64,
                     s::cfold_model_recip_f64, s::cfold_model_rsqrt_f64, s::cfold_model_sqrt_f64}) {
    uint64_t r = 0x1234;
    EXPECT_FALSE(entry(0x4010000000000000ull, &r));
    EXPECT_EQ(r, 0x1234u);
  }
}

TEST(CfoldModel, InstancesDifferOnlyWhereTheirOperationsDo) {
  // An invalid product's NaN: signed on the shader-IR side, positive on the LLVM side; elsewhere equal.
  Rng rng(5);
  for (int i = 0; i < 2000; ++i) {
    uint32_t a = finiteIn(rng, 100, 150);
    EXPECT_EQ(cfold_shader_ir::cfold_model_sin_f32(a, true), cfold_llvm::cfold_model_sin_f32(a, true)) << hex(a);
    EXPECT_EQ(cfold_shader_ir::cfold_model_exp_fast_f32(a), cfold_llvm::cfold_model_exp_fast_f32(a)) << hex(a);
    uint32_t b = finiteIn(rng, 110, 140, true);
    EXPECT_EQ(cfold_shader_ir::cfold_model_pow_f32(b, a), cfold_llvm::cfold_model_pow_f32(b, a)) << hex(b);
  }
}

// The largest errors measured over 20000 inputs are recorded beside each bound (ulps of fp32). The fast and half
// forms are accurate to about 2^-11: their bounds are in thousands of ulps.
TEST(CfoldModel, SequencesStayWithinTheirBounds) {
  using namespace cfold_llvm;
  const uint64_t n = sweepCount(5000);
  auto one = [](int lo, int hi, bool positive) {
    return [lo, hi, positive](Rng &r, uint32_t &a, uint32_t &) { a = finiteIn(r, lo, hi, positive); };
  };
  auto unary = [](uint32_t (*m)(uint32_t)) { return [m](uint32_t a, uint32_t) { return m(a); }; };
  struct Check {
    const char *name;
    std::function<void(Rng &, uint32_t &, uint32_t &)> draw;
    std::function<uint32_t(uint32_t, uint32_t)> model;
    Oracle oracle;
    double bound;
  };
  const Check checks[] = {
      {"sin gles", one(100, 127, false), [](uint32_t a, uint32_t) { return cfold_model_sin_f32(a, true); },
       [](mpfr_ptr e, mpfr_srcptr x, mpfr_srcptr) { mpfr_sin(e, x, MPFR_RNDN); }, 8192 /* 5245 */},
      {"cos gles", one(100, 127, false), [](uint32_t a, uint32_t) { return cfold_model_cos_f32(a, true); },
       [](mpfr_ptr e, mpfr_srcptr x, mpfr_srcptr) { mpfr_cos(e, x, MPFR_RNDN); }, 8192 /* 5017 */},
      {"sinpi", one(100, 150, false), unary(cfold_model_sinpi_f32),
       [](mpfr_ptr e, mpfr_srcptr x, mpfr_srcptr) { mpfr_sinpi(e, x, MPFR_RNDN); }, 2 /* 1.32 */},
      {"cospi", one(100, 150, false), unary(cfold_model_cospi_f32),
       [](mpfr_ptr e, mpfr_srcptr x, mpfr_srcptr) { mpfr_cospi(e, x, MPFR_RNDN); }, 2 /* 1.05 */},
      {"exp2", one(100, 132, false), unary(cfold_model_exp2_f32),
       [](mpfr_ptr e, mpfr_srcptr x, mpfr_srcptr) { mpfr_exp2(e, x, MPFR_RNDN); }, 1.5 /* 0.95 */},
      {"exp.fast", one(100, 132, false), unary(cfold_model_exp_fast_f32),
       [](mpfr_ptr e, mpfr_srcptr x, mpfr_srcptr) { mpfr_exp(e, x, MPFR_RNDN); }, 5 /* 3.28 */},
      {"half.exp", one(100, 132, false), unary(cfold_model_half_exp_f32),
       [](mpfr_ptr e, mpfr_srcptr x, mpfr_srcptr) { mpfr_exp(e, x, MPFR_RNDN); }, 8192 /* 4018 */},
      {"half.exp2", one(100, 132, false), unary(cfold_model_half_exp2_f32),
       [](mpfr_ptr e, mpfr_srcptr x, mpfr_srcptr) { mpfr_exp2(e, x, MPFR_RNDN); }, 8192 /* 3914 */},
      {"log.fast", one(1, 254, true), unary(cfold_model_log_fast_f32),
       [](mpfr_ptr e, mpfr_srcptr x, mpfr_srcptr) { mpfr_log(e, x, MPFR_RNDN); }, 8 /* 5.27 */},
      {"half.log", one(1, 254, true), unary(cfold_model_half_log_f32),
       [](mpfr_ptr e, mpfr_srcptr x, mpfr_srcptr) { mpfr_log(e, x, MPFR_RNDN); }, 1024 /* 597 */},
      {"half.log2", one(1, 254, true), unary(cfold_model_half_log2_f32),
       [](mpfr_ptr e, mpfr_srcptr x, mpfr_srcptr) { mpfr_log2(e, x, MPFR_RNDN); }, 1024 /* 704 */},
      {"sqrt", one(1, 254, true), unary(cfold_model_sqrt_f32),
       [](mpfr_ptr e, mpfr_srcptr x, mpfr_srcptr) { mpfr_sqrt(e, x, MPFR_RNDN); }, 1 /* 0.93 */},
      {"half.sqrt", one(1, 254, true), unary(cfold_model_half_sqrt_f32),
       [](mpfr_ptr e, mpfr_srcptr x, mpfr_srcptr) { mpfr_sqrt(e, x, MPFR_RNDN); }, 4096 /* 2306 */},
      {"half.rsqrt", one(1, 254, true), unary(cfold_model_half_rsqrt_f32),
       [](mpfr_ptr e, mpfr_srcptr x, mpfr_srcptr) { mpfr_rec_sqrt(e, x, MPFR_RNDN); }, 4096 /* 1617 */},
      {"cbrt", one(1, 254, false), unary(cfold_model_cbrt_f32),
       [](mpfr_ptr e, mpfr_srcptr x, mpfr_srcptr) { mpfr_cbrt(e, x, MPFR_RNDN); }, 1.5 /* 0.84 */},
      {"atan", one(1, 254, false), unary(cfold_model_atan_f32),
       [](mpfr_ptr e, mpfr_srcptr x, mpfr_srcptr) { mpfr_atan(e, x, MPFR_RNDN); }, 2 /* 1.38 */},
      {"asin", one(100, 126, false), unary(cfold_model_asin_f32),
       [](mpfr_ptr e, mpfr_srcptr x, mpfr_srcptr) { mpfr_asin(e, x, MPFR_RNDN); }, 3 /* 1.95 */},
      {"acos", one(100, 126, false), unary(cfold_model_acos_f32),
       [](mpfr_ptr e, mpfr_srcptr x, mpfr_srcptr) { mpfr_acos(e, x, MPFR_RNDN); }, 3 /* 1.90 */},
      {"atan2",
       [](Rng &r, uint32_t &a, uint32_t &b) {
         a = finiteIn(r, 60, 190);
         b = finiteIn(r, 60, 190);
       },
       cfold_model_atan2_f32, [](mpfr_ptr e, mpfr_srcptr y, mpfr_srcptr x) { mpfr_atan2(e, y, x, MPFR_RNDN); }, 3 /* 2.25 */},
      {"pow",
       [](Rng &r, uint32_t &a, uint32_t &b) {
         a = finiteIn(r, 100, 154, true);
         b = finiteIn(r, 110, 131);
       },
       cfold_model_pow_f32, [](mpfr_ptr e, mpfr_srcptr x, mpfr_srcptr y) { mpfr_pow(e, x, y, MPFR_RNDN); }, 2 /* 1.01 */},
  };
  for (const Check &c : checks) {
    Worst w = sweep(n, std::hash<std::string>()(c.name), c.draw, c.model, c.oracle);
    EXPECT_WITHIN(c.name, w, c.bound);
  }
}

// The fast forms of sine and cosine (flag 0) correct the table's value linearly: sin(t + d) is taken as
// sin t + d cos t - |d| sin t / 64, and likewise for the cosine, where the exact second term is d^2 / 2. Over the
// remainders |d| <= pi / 64 that leaves an absolute error up to (pi/64)^2 / 2 - (pi/64) / 64 = 2^-11.16 (the
// largest measured over 10^6 inputs is recorded beside each bound), which the relative measure of the other models cannot express near the zeros of
// sine and cosine. The reduction by the fp32 quarter turn adds 2^-24 of the argument's quarter turns, so the
// inputs stay within |x| <= 1024 (and reach down to 2^-27, where sine is x itself).
TEST(CfoldModel, FastSineAndCosineStayWithinAnAbsoluteBound) {
  const uint64_t n = sweepCount(5000);
  struct Check {
    const char *name;
    uint32_t (*model)(uint32_t, bool);
    int (*oracle)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
    double bound;
  } checks[] = {
      {"sin.fast shader IR", cfold_shader_ir::cfold_model_sin_f32, mpfr_sin, 0x1p-11 /* 2^-11.16 */},
      {"sin.fast LLVM", cfold_llvm::cfold_model_sin_f32, mpfr_sin, 0x1p-11 /* 2^-11.15 */},
      {"cos.fast shader IR", cfold_shader_ir::cfold_model_cos_f32, mpfr_cos, 0x1p-11 /* 2^-11.16 */},
      {"cos.fast LLVM", cfold_llvm::cfold_model_cos_f32, mpfr_cos, 0x1p-11 /* 2^-11.16 */},
  };
  for (const Check &c : checks) {
    Rng rng(std::hash<std::string>()(c.name));
    Mp x(64), e(128);
    double worst = 0;
    uint32_t worstAt = 0;
    for (uint64_t i = 0; i < n; ++i) {
      uint32_t a = finiteIn(rng, 100, 136); // 2^-27 <= |x| < 2^10
      setExact(x.get(), kSingle, a);
      c.oracle(e.get(), x.get(), MPFR_RNDN);
      uint32_t y = c.model(a, false);
      float got;
      memcpy(&got, &y, sizeof got);
      double err = std::fabs(double(got) - mpfr_get_d(e.get(), MPFR_RNDN));
      if (!(err <= worst)) { // a NaN counts as the worst
        worst = err;
        worstAt = a;
      }
    }
    EXPECT_LE(worst, c.bound) << c.name << " at " << hex(worstAt) << ": 2^" << std::log2(worst);
  }
}

// The fp16 models over every input, against the correctly rounded results.
TEST(CfoldModel, HalfModelsOverEveryInput) {
  struct Check {
    const char *name;
    uint32_t (*model)(uint32_t);
    void (*oracle)(mpfr_ptr, mpfr_srcptr);
    double bound;
  };
  const Check checks[] = {
      {"rsqrt fp16", cfold_llvm::cfold_model_rsqrt_f16, [](mpfr_ptr e, mpfr_srcptr x) { mpfr_rec_sqrt(e, x, MPFR_RNDN); },
       1.0},
      {"sqrt fp16", cfold_llvm::cfold_model_sqrt_f16, [](mpfr_ptr e, mpfr_srcptr x) { mpfr_sqrt(e, x, MPFR_RNDN); },
       2.0 /* 1.60: the product of x and the reciprocal square root, rounded twice */},
      {"recip fp16", cfold_llvm::cfold_model_recip_f16, [](mpfr_ptr e, mpfr_srcptr x) { mpfr_ui_div(e, 1, x, MPFR_RNDN); },
       1.0},
  };
  Mp x(64), e(200);
  for (const Check &c : checks) {
    Worst w;
    for (uint32_t h = 0; h < 0x7c00; ++h) { // every positive finite input
      setExact(x.get(), kHalf, h);
      c.oracle(e.get(), x.get());
      double err = ulpError(kHalf, e.get(), c.model(h));
      if (err > w.ulps)
        w = {err, h, 0};
    }
    EXPECT_WITHIN(c.name, w, c.bound);
    EXPECT_EQ(cfold_shader_ir::cfold_model_recip_f16(0x3555), cfold_llvm::cfold_model_recip_f16(0x3555));
  }
}

} // namespace
