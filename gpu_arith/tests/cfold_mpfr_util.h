// MPFR as the oracle of the arithmetic model's tests: exact values of patterns, and the rounding of an exact
// value to a format in every mode of the model, including the two the host FPU lacks:
//   mode 4: MPFR's nearest-even result, unless the exact value lies exactly halfway between the truncated and
//           the away-rounded neighbours, in which case the away one;
//   mode 5: the truncated result with its last bit set when inexact, infinity at and above 2^(emax+1).
#ifndef VESK_GPU_ARITH_TESTS_CFOLD_MPFR_UTIL_H
#define VESK_GPU_ARITH_TESTS_CFOLD_MPFR_UTIL_H

#include "cfold_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <mpfr.h>

namespace cfoldtest {

// Enough bits to hold any exact sum of values and products of a format (for fp64, from 2^-2148 up to 2^2048).
inline mpfr_prec_t exactPrecision(const Fmt &f) { return 2 * (f.maxExp() + f.fracBits) + 64; }

class Mp {
public:
  explicit Mp(mpfr_prec_t precision) { mpfr_init2(v_, precision); }
  ~Mp() { mpfr_clear(v_); }
  Mp(const Mp &) = delete;
  Mp &operator=(const Mp &) = delete;
  mpfr_ptr get() { return v_; }

private:
  mpfr_t v_;
};

// Sets r to the exact value of the pattern x (not a NaN).
inline void setExact(mpfr_ptr r, const Fmt &f, uint64_t x) {
  int sign = f.sign(x) ? -1 : 1;
  if (f.isInf(x)) {
    mpfr_set_inf(r, sign);
    return;
  }
  if (f.isZero(x)) {
    mpfr_set_zero(r, sign);
    return;
  }
  int biased = biasedExponentOf(f, x);
  uint64_t sig = x & f.fracMask();
  int scale = 1 - f.bias() - f.fracBits;
  if (biased != 0) {
    sig |= uint64_t(1) << f.fracBits;
    scale = biased - f.bias() - f.fracBits;
  }
  int inexact = mpfr_set_ui_2exp(r, sig, scale, MPFR_RNDN);
  if (sign < 0)
    mpfr_neg(r, r, MPFR_RNDN);
  EXPECT_EQ(inexact, 0);
}

// The pattern of a value that f represents exactly (or an infinity).
inline uint64_t encode(const Fmt &f, mpfr_srcptr r) {
  uint64_t s = mpfr_signbit(r) ? f.signBit() : 0;
  if (mpfr_inf_p(r))
    return s | f.inf();
  if (mpfr_zero_p(r))
    return s;
  mpfr_exp_t e; // r = m x 2^e with 0.5 <= |m| < 1
  double m = mpfr_get_d_2exp(&e, r, MPFR_RNDN);
  uint64_t sig = uint64_t(std::ldexp(std::fabs(m), 53)); // 53-bit significand, leading one at bit 52
  int unbiased = int(e) - 1;
  if (unbiased >= 1 - f.bias())
    return s | (uint64_t(unbiased + f.bias()) << f.fracBits) | ((sig >> (52 - f.fracBits)) & f.fracMask());
  return s | (sig >> (52 - f.fracBits + (1 - f.bias() - unbiased)));
}

// z rounded to f with an MPFR rounding, subnormals included; `inexact` tells whether it moved.
inline uint64_t roundDirected(const Fmt &f, mpfr_srcptr z, mpfr_rnd_t rnd, bool &inexact) {
  int precision = f.fracBits + 1;
  Mp r(precision);
  int t = mpfr_set(r.get(), z, rnd);
  // Then into the format's exponent range, which rounds once more onto the denormal grid without rounding twice.
  mpfr_exp_t savedMin = mpfr_get_emin(), savedMax = mpfr_get_emax();
  mpfr_set_emin(3 - f.bias() - precision);
  mpfr_set_emax(f.bias() + 1);
  t = mpfr_check_range(r.get(), t, rnd);
  t = mpfr_subnormalize(r.get(), t, rnd);
  mpfr_set_emin(savedMin);
  mpfr_set_emax(savedMax);
  inexact = t != 0;
  return encode(f, r.get());
}

inline uint64_t roundExact(const Fmt &f, mpfr_srcptr z, int mode) {
  bool inexact;
  switch (mode) {
  case 0: return roundDirected(f, z, MPFR_RNDU, inexact);
  case 1: return roundDirected(f, z, MPFR_RNDD, inexact);
  case 2: return roundDirected(f, z, MPFR_RNDZ, inexact);
  case 3: return roundDirected(f, z, MPFR_RNDN, inexact);
  case 4: {
    uint64_t nearest = roundDirected(f, z, MPFR_RNDN, inexact);
    uint64_t truncated = roundDirected(f, z, MPFR_RNDZ, inexact);
    uint64_t away = roundDirected(f, z, MPFR_RNDA, inexact);
    if (!inexact || f.isInf(nearest) || f.isInf(away))
      return nearest;
    mpfr_prec_t precision = std::max(mpfr_get_prec(z), exactPrecision(f));
    Mp t(precision), a(precision), below(precision), above(precision);
    setExact(t.get(), f, truncated);
    setExact(a.get(), f, away);
    mpfr_sub(below.get(), z, t.get(), MPFR_RNDN); // exact at this precision
    mpfr_sub(above.get(), a.get(), z, MPFR_RNDN);
    return mpfr_cmpabs(below.get(), above.get()) == 0 ? away : nearest;
  }
  default: {
    uint64_t truncated = roundDirected(f, z, MPFR_RNDZ, inexact);
    if (!inexact)
      return truncated;
    Mp limit(8);
    mpfr_set_ui_2exp(limit.get(), 1, f.bias() + 1, MPFR_RNDN);
    if (mpfr_cmpabs(z, limit.get()) >= 0)
      return (mpfr_signbit(z) ? f.signBit() : 0) | f.inf();
    return truncated | 1;
  }
  }
}

// Exact a + b; an exact zero of opposite-signed operands is +0, or -0 in mode 1.
inline void exactSum(mpfr_ptr z, const Fmt &f, uint64_t a, uint64_t b, int mode) {
  Mp x(64), y(64);
  setExact(x.get(), f, a);
  setExact(y.get(), f, b);
  EXPECT_EQ(mpfr_add(z, x.get(), y.get(), mode == 1 ? MPFR_RNDD : MPFR_RNDN), 0);
}

inline void exactFma(mpfr_ptr z, const Fmt &f, uint64_t a, uint64_t b, uint64_t c, int mode) {
  Mp x(64), y(64), w(64);
  setExact(x.get(), f, a);
  setExact(y.get(), f, b);
  setExact(w.get(), f, c);
  EXPECT_EQ(mpfr_fma(z, x.get(), y.get(), w.get(), mode == 1 ? MPFR_RNDD : MPFR_RNDN), 0);
}

// An integer operand of any magnitude, often a run of ones below its top bit.
inline Operands drawIntegerOperand(Rng &rng) {
  Operands ops{};
  ops[0] = rng.next() >> rng.below(64);
  if (rng.coin())
    ops[0] |= (uint64_t(1) << rng.below(64)) - 1;
  return ops;
}

} // namespace cfoldtest

#endif
