// The table-driven operations against MPFR: the published tables hold the values they are defined as, the
// linear seeds stay within their recorded error over every fraction, and the interpolated operations stay
// within the bounds the table generator fitted them to (gen/cfold_table_gen.cpp). Those bounds are this
// project's design: results through fitted rows are not an oracle of the hardware.
//
// The interpolated operations are swept over every input of one or more binades with the stride of
// VESK_ARITH_F32_STRIDE (default 256 in the test suite; 1 visits every input).
#include "cfold.h"
#include "cfold_mpfr_util.h"

#include "cfold_table_gen.inc"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <mpfr.h>

namespace {

using namespace cfoldtest;

// The error of the fp32 (or fp64) value y against e, in units of the last place of e's binade.
double ulpError(mpfr_srcptr e, mpfr_srcptr y, int fracBits) {
  Mp d(256);
  mpfr_sub(d.get(), y, e, MPFR_RNDN);
  mpfr_mul_2si(d.get(), d.get(), fracBits + 1 - mpfr_get_exp(e), MPFR_RNDN);
  return std::fabs(mpfr_get_d(d.get(), MPFR_RNDN));
}

double ulpErrorF32(mpfr_srcptr e, uint32_t y) {
  Mp v(64);
  setExact(v.get(), kSingle, y);
  return ulpError(e, v.get(), 23);
}

uint32_t roundedF32(mpfr_srcptr e) { return uint32_t(roundExact(kSingle, e, CFOLD_ROUND_TE)); }

TEST(CfoldTableMpfr, PublishedTablesHoldTheirValues) {
  Mp pi(256), v(256), t(256);
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  for (uint32_t i = 0; i < 16; ++i) {
    mpfr_set_ui(v.get(), i, MPFR_RNDN);
    mpfr_div_ui(v.get(), v.get(), 16, MPFR_RNDN);
    mpfr_exp2(v.get(), v.get(), MPFR_RNDN);
    EXPECT_EQ(hex(cfold_fexp_table_f32(i)), hex(roundedF32(v.get()))) << "2^(" << i << "/16)";
  }
  // The sine lookups at angle j (units of pi/32): j in [1, 15] without multiples of 8 read SIN16.
  for (uint32_t j = 1; j < 16; ++j) {
    mpfr_mul_ui(v.get(), pi.get(), j, MPFR_RNDN);
    mpfr_div_ui(v.get(), v.get(), 32, MPFR_RNDN);
    mpfr_sin(v.get(), v.get(), MPFR_RNDN);
    EXPECT_EQ(hex(cfold_sin_lookup_f32(0x49400000 + j)), hex(roundedF32(v.get()))) << "sin(" << j << "pi/32)";
  }
}

TEST(CfoldTableMpfr, LogarithmPositionsHoldTheLogOfTheirFactor) {
  Mp factor(64), exact(256), hi(64), sum(256), lo(64);
  for (uint32_t idx = 0; idx < 64; ++idx) {
    uint32_t x = 0x3f800000 | idx << 17;
    setExact(factor.get(), kSingle, cfold_flog_table_f32(x));
    struct Form {
      const char *name;
      uint32_t whole, high, low;
      bool natural;
    } forms[] = {
        {"log2", cfold_llvm::cfold_flog_table_log2_f32(x), cfold_llvm::cfold_flog_table_log2_hi_f32(x),
         cfold_flog_table_log2_lo_f32(x), false},
        {"ln", cfold_flog_table_ln_f32(x), cfold_flog_table_ln_hi_f32(x), cfold_flog_table_ln_lo_f32(x), true},
    };
    for (const Form &f : forms) {
      if (f.natural)
        mpfr_log(exact.get(), factor.get(), MPFR_RNDN);
      else
        mpfr_log2(exact.get(), factor.get(), MPFR_RNDN);
      mpfr_neg(exact.get(), exact.get(), MPFR_RNDN);
      if (mpfr_zero_p(exact.get())) {
        EXPECT_EQ(f.whole & 0x7fffffff, 0u) << f.name << " idx " << idx;
        continue;
      }
      // The whole word is the value rounded to fp32; the high part is it with the low mantissa bits (below
      // 2^-14 of the mantissa) cleared; high + low carries the value beyond fp32 precision (the log2 pairs to
      // 2^-9 ulp, the ln pairs to 2^-4 ulp).
      EXPECT_EQ(hex(f.whole), hex(roundedF32(exact.get()))) << f.name << " idx " << idx;
      uint32_t bits = f.whole ^ f.high;
      EXPECT_LT(bits, 0x4000u) << f.name << " idx " << idx;
      EXPECT_EQ(f.high & bits, 0u) << f.name << " idx " << idx;
      setExact(hi.get(), kSingle, f.high);
      setExact(lo.get(), kSingle, f.low);
      mpfr_add(sum.get(), hi.get(), lo.get(), MPFR_RNDN);
      EXPECT_LE(ulpError(exact.get(), sum.get(), 23), f.natural ? 1.0 / 16 : 1.0 / 512) << f.name << " idx " << idx;
    }
  }
}

TEST(CfoldTableMpfr, FourOverPiWindows) {
  static const uint32_t kWindows[32] = {CFOLD_FOUR_OVER_PI_WINDOWS};
  Mp f(400), w(400);
  mpfr_const_pi(f.get(), MPFR_RNDN);
  mpfr_ui_div(f.get(), 4, f.get(), MPFR_RNDN);
  mpfr_mul_2si(f.get(), f.get(), 176, MPFR_RNDN);
  mpfr_floor(f.get(), f.get()); // 4/pi truncated after 176 fraction bits, times 2^176
  EXPECT_EQ(kWindows[0], 0u);
  for (int j = 1; j < 32; ++j) {
    mpfr_mul_2si(w.get(), f.get(), 8 * j + 4 - 176, MPFR_RNDN);
    mpfr_floor(w.get(), w.get());
    mpfr_fmod_ui(w.get(), w.get(), 1ul << 32, MPFR_RNDN);
    EXPECT_EQ(hex(kWindows[j]), hex(uint32_t(mpfr_get_ui(w.get(), MPFR_RNDN)))) << "window " << j;
  }
}

// Sweeps the fraction of one binade with the given stride (the first and last fraction always included).
void forFractions(uint32_t stride, const std::function<void(uint32_t)> &body) {
  for (uint32_t f = 0; f < 0x800000; f += stride)
    body(f);
  body(0x7fffff);
}

// Linear seeds: result in range, the same for every exponent of a parity class, the sign copied, and within
// the recorded relative error of the function they approximate:
//   reciprocal 2 / 1.f                   2^-12
//   reciprocal square root 2 / sqrt(m')  2^-12.5
//   cube root 2 / cbrt(1.f)              2^-12
// The range and the dependence are checked for every fraction, the error against MPFR every
// VESK_ARITH_F32_STRIDE-th fraction (default 32).
TEST(CfoldTableMpfr, LinearSeedsOverEveryFraction) {
  struct Seed {
    const char *name;
    std::function<uint32_t(uint32_t)> op;
    std::function<void(mpfr_ptr, mpfr_srcptr)> exact; // of the mantissa m' in [1, 4)
    int parities;                                   // 2: the exponent's parity selects m' = 1.f or 2 x 1.f
    double bound;
    uint32_t lo, hi; // result range
  } seeds[] = {
      {"rcp", cfold_frcp_approx_f32, [](mpfr_ptr r, mpfr_srcptr m) { mpfr_ui_div(r, 2, m, MPFR_RNDN); }, 1,
       std::ldexp(1.0, -12), 0x3f800001, 0x40000000},
      {"rsq", [](uint32_t x) { return cfold_frsq_approx_f32(x, false); },
       [](mpfr_ptr r, mpfr_srcptr m) {
         mpfr_rec_sqrt(r, m, MPFR_RNDN);
         mpfr_mul_2ui(r, r, 1, MPFR_RNDN);
       },
       2, std::exp2(-12.5), 0x3f800000, 0x40000000},
      {"cbrt", cfold_cbrt_table_f32,
       [](mpfr_ptr r, mpfr_srcptr m) {
         mpfr_cbrt(r, m, MPFR_RNDN);
         mpfr_ui_div(r, 2, r, MPFR_RNDN);
       },
       1, std::ldexp(1.0, -12), 0x3fc00000, 0x40000000},
  };
  Mp m(64), e(128), y(64), d(128);
  uint32_t stride = uint32_t(f32Stride(32));
  for (const Seed &s : seeds) {
    double worst = 0;
    for (int parity = 0; parity < s.parities; ++parity) {
      forFractions(1, [&](uint32_t f) {
        uint32_t x = (127u - parity) << 23 | f;
        uint32_t r = s.op(x);
        ASSERT_GE(r, s.lo) << s.name << " " << hex(x);
        ASSERT_LE(r, s.hi) << s.name << " " << hex(x);
        // Only the fraction (and the parity) count: other exponents and the sign give the same word.
        if (f % 61 == 0) {
          EXPECT_EQ(s.op((253u - parity) << 23 | f), r) << s.name << " " << hex(x);
          if (s.parities == 1)
            EXPECT_EQ(s.op(x | 0x80000000u), r | 0x80000000u) << s.name << " " << hex(x);
        }
        if (f % stride != 0)
          return;
        setExact(m.get(), kSingle, 0x3f800000 | f);
        if (parity)
          mpfr_mul_2ui(m.get(), m.get(), 1, MPFR_RNDN);
        s.exact(e.get(), m.get());
        setExact(y.get(), kSingle, r);
        mpfr_sub(d.get(), y.get(), e.get(), MPFR_RNDN);
        mpfr_div(d.get(), d.get(), e.get(), MPFR_RNDN);
        worst = std::fmax(worst, std::fabs(mpfr_get_d(d.get(), MPFR_RNDN)));
      });
    }
    EXPECT_LE(worst, s.bound) << s.name;
    RecordProperty(std::string(s.name) + "_log2_error", std::to_string(std::log2(worst)));
  }
  // A denormal reads its aligned fraction: 0x00300000 is 1.5 x 2^-128.
  EXPECT_EQ(cfold_frcp_approx_f32(0x00300000), cfold_frcp_approx_f32(0x3fc00000));
  EXPECT_EQ(cfold_cbrt_table_f32(0x80300000), cfold_cbrt_table_f32(0xbfc00000));
  EXPECT_EQ(cfold_frsq_approx_f32(0x00300000, false), cfold_frsq_approx_f32(0x3fc00000, false));
}

// An interpolated operation against its exact value over sweeps of its inputs.
struct Interpolated {
  const char *name;
  std::function<uint32_t(uint32_t)> op;
  std::function<void(mpfr_ptr, uint32_t)> exact;
  std::vector<uint32_t> firstInputs; // each sweep covers 2^23 inputs from here
  double bound;                      // ulp
};

void checkInterpolated(const Interpolated &c) {
  uint32_t stride = uint32_t(f32Stride(256));
  Mp e(128);
  double worst = 0;
  uint32_t worstInput = 0;
  for (uint32_t first : c.firstInputs) {
    forFractions(stride, [&](uint32_t f) {
      uint32_t x = first + f;
      uint32_t y = c.op(x);
      c.exact(e.get(), x);
      double err = ulpErrorF32(e.get(), y);
      if (err > worst) {
        worst = err;
        worstInput = x;
      }
    });
  }
  EXPECT_LE(worst, c.bound) << c.name << ": worst input " << hex(worstInput);
}

// The operations that read the fitted rows: within 1 ulp (the logarithm factor 1.5 ulp), as the generator
// fitted them.
TEST(CfoldTableMpfr, InterpolatedOperationsHoldTheirBounds) {
  auto setF32 = [](mpfr_ptr r, uint32_t x) { setExact(r, kSingle, x); };
  const Interpolated cases[] = {
      {"frcp", cfold_frcp_f32,
       [&](mpfr_ptr r, uint32_t x) {
         setF32(r, x);
         mpfr_ui_div(r, 1, r, MPFR_RNDN);
       },
       {0x3f800000, 0x00800000}, 1.0},
      {"frsq", cfold_frsq_f32,
       [&](mpfr_ptr r, uint32_t x) {
         setF32(r, x);
         mpfr_rec_sqrt(r, r, MPFR_RNDN);
       },
       {0x3f000000, 0x3f800000}, 1.0},
      {"fexp", [](uint32_t n) { return cfold_fexp_f32_op(n, 0); },
       [](mpfr_ptr r, uint32_t n) {
         mpfr_set_si_2exp(r, int32_t(n), -24, MPFR_RNDN);
         mpfr_exp2(r, r, MPFR_RNDN);
       },
       {0x00000000, 0x00800000, 0xff000000, 0xff800000}, 1.0},
      {"flogd factor", cfold_llvm::cfold_flogd_f32,
       [&](mpfr_ptr r, uint32_t x) {
         // log2(m) / (m - 1) for m = 1.f reduced into [0.75, 1.5); 1/ln 2 at m = 1.
         Mp m(64), num(128);
         setF32(m.get(), 0x3f800000 | (x & 0x7fffff));
         if (x & 0x400000)
           mpfr_div_2ui(m.get(), m.get(), 1, MPFR_RNDN);
         mpfr_sub_ui(m.get(), m.get(), 1, MPFR_RNDN);
         if (mpfr_zero_p(m.get())) {
           mpfr_const_log2(r, MPFR_RNDN);
           mpfr_ui_div(r, 1, r, MPFR_RNDN);
           return;
         }
         mpfr_log1p(num.get(), m.get(), MPFR_RNDN);
         mpfr_div(r, num.get(), m.get(), MPFR_RNDN);
         mpfr_const_log2(num.get(), MPFR_RNDN);
         mpfr_div(r, r, num.get(), MPFR_RNDN);
       },
       {0x3f800000}, 1.5},
      {"fsqrt", cfold_shader_ir::cfold_fsqrt_f32,
       [&](mpfr_ptr r, uint32_t x) {
         setF32(r, x);
         mpfr_sqrt(r, r, MPFR_RNDN);
       },
       {0x3f000000, 0x3f800000, 0x00000001}, 1.0},
      {"fcbrt", cfold_shader_ir::cfold_fcbrt_f32,
       [&](mpfr_ptr r, uint32_t x) {
         setF32(r, x);
         mpfr_cbrt(r, r, MPFR_RNDN);
       },
       {0x3f000000, 0x3f800000, 0x40000000, 0x80800000, 0x00000001, 0x00400000}, 1.0},
      {"exp2", cfold_shader_ir::cfold_exp2_f32,
       [&](mpfr_ptr r, uint32_t x) {
         setF32(r, x);
         mpfr_exp2(r, r, MPFR_RNDN);
       },
       {0x3f000000, 0x3f800000, 0xbf800000, 0x42800000}, 1.0},
  };
  for (const Interpolated &c : cases)
    checkInterpolated(c);
}

// The fp64 forms carry the fp32 interpolation's precision: within 2^-22 relatively (1 ulp of the fp32 result
// plus the operand's fraction bits below the 23 that the interpolation reads).
TEST(CfoldTableMpfr, Fp64FormsKeepTheSeedPrecision) {
  Rng rng(31);
  Mp x(64), e(128), y(64), d(128);
  for (uint64_t i = 0, n = sweepCount(100000); i < n; ++i) {
    uint64_t bits = (rng.next() & 0x000fffffffffffffull) | uint64_t(1 + rng.next() % 2044) << 52;
    struct {
      uint64_t got;
      bool rsqrt;
    } forms[] = {{cfold_shader_ir::cfold_recip_f64(bits), false}, {cfold_shader_ir::cfold_rsqrt_f64(bits), true}};
    setExact(x.get(), kDouble, bits);
    for (auto &f : forms) {
      if (f.rsqrt)
        mpfr_rec_sqrt(e.get(), x.get(), MPFR_RNDN);
      else
        mpfr_ui_div(e.get(), 1, x.get(), MPFR_RNDN);
      if (!f.rsqrt && bits > 0x7fd0000000000000ull) {
        EXPECT_EQ(f.got, 0u) << hex(bits);
        continue;
      }
      setExact(y.get(), kDouble, f.got);
      mpfr_sub(d.get(), y.get(), e.get(), MPFR_RNDN);
      mpfr_div(d.get(), d.get(), e.get(), MPFR_RNDN);
      EXPECT_LE(std::fabs(mpfr_get_d(d.get(), MPFR_RNDN)), std::ldexp(1.0, -22)) << (f.rsqrt ? "rsqrt " : "recip ")
                                                                                 << hex(bits);
    }
  }
}

} // namespace
