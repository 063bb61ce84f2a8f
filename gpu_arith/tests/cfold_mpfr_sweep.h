// Random sweeps of an fp32 function against an MPFR oracle, measured in ulps of the exact result.
#ifndef VESK_GPU_ARITH_TESTS_CFOLD_MPFR_SWEEP_H
#define VESK_GPU_ARITH_TESTS_CFOLD_MPFR_SWEEP_H

#include "cfold_mpfr_util.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace cfoldtest {

// Error of the word y of format f against e, in units of the last place of e's binade (denormals: of the smallest
// denormal); an infinity is exact for a value beyond the largest finite of its sign, a NaN for a NaN.
inline double ulpError(const Fmt &f, mpfr_srcptr e, uint64_t y) {
  if (mpfr_nan_p(e))
    return f.isNan(y) ? 0 : INFINITY;
  if (mpfr_inf_p(e))
    return f.isInf(y) && (mpfr_signbit(e) != 0) == f.sign(y) ? 0 : INFINITY;
  if (f.isInf(y)) {
    bool beyond = !mpfr_zero_p(e) && mpfr_get_exp(e) > f.bias() + 1;
    return beyond && (mpfr_signbit(e) != 0) == f.sign(y) ? 0 : INFINITY;
  }
  if (f.isNan(y))
    return INFINITY;
  Mp v(64), d(256);
  setExact(v.get(), f, y);
  mpfr_sub(d.get(), v.get(), e, MPFR_RNDN);
  long minExp = 2 - f.bias();
  long exponent = mpfr_zero_p(e) ? minExp : std::max<long>(mpfr_get_exp(e), minExp);
  mpfr_mul_2si(d.get(), d.get(), f.fracBits + 1 - exponent, MPFR_RNDN);
  return std::fabs(mpfr_get_d(d.get(), MPFR_RNDN));
}

// A finite fp32 value with a biased exponent in [lo, hi] and a random sign (or positive).
inline uint32_t finiteIn(Rng &rng, int lo, int hi, bool positive = false) {
  uint32_t e = uint32_t(lo + int(rng.below(uint64_t(hi - lo + 1))));
  return (positive || rng.coin() ? 0 : 0x80000000u) | e << 23 | uint32_t(structuredFraction(rng, kSingle));
}

// The largest error seen and its operands.
struct Worst {
  double ulps = 0;
  uint32_t a = 0, b = 0;
};

using Oracle = std::function<void(mpfr_ptr, mpfr_srcptr, mpfr_srcptr)>;

// The largest error of model against oracle over n operand pairs from draw.
inline Worst sweep(uint64_t n, uint64_t seed, const std::function<void(Rng &, uint32_t &, uint32_t &)> &draw,
                   const std::function<uint32_t(uint32_t, uint32_t)> &model, const Oracle &oracle) {
  Rng rng(seed);
  Worst w;
  Mp x(64), y(64), e(200);
  for (uint64_t i = 0; i < n; ++i) {
    uint32_t a, b = 0;
    draw(rng, a, b);
    setExact(x.get(), kSingle, a);
    setExact(y.get(), kSingle, b);
    oracle(e.get(), x.get(), y.get());
    double err = ulpError(kSingle, e.get(), model(a, b));
    if (err > w.ulps)
      w = {err, a, b};
  }
  return w;
}

} // namespace cfoldtest

#define EXPECT_WITHIN(name, worst, bound)                                                                              \
  EXPECT_LE((worst).ulps, bound) << name << " at " << hex((worst).a) << ", " << hex((worst).b)

#endif
