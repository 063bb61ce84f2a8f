// erf, erfc, tgamma, lgamma and lgamma_r.
//
// erf is its series below 1; beyond, erfc(x) = exp(-x^2) R(x), with R fitted
// in x on [1, 2] and x R(x) fitted in 1/x^2 on [2, 4] and [4, 10.1]
// (Chebyshev fits of single-precision coefficients, 2^-25.7 relative or
// better), and exp(-x^2) corrected for the rounding of x^2. tgamma is
// Gamma(1 + t) = 1 + t Q(t) on [0, 1] (Q fitted to 2^-25.9), raised by the
// product of x - k in two floats, and reflected for negative x.

#include "bifl_math.h"

#define BIFL_PI_HI 0x1.921fb6p+1f
#define BIFL_LOG_PI 0x1.250d04p+0f
#define BIFL_HALF_LOG_TWO_PI 0x1.d67f1cp-1f

#define BIFL_NAN __builtin_astype(0x7fc00000u, float)

// Horner's scheme with fma over coefficients from the highest power down.
#define BIFL_HORNER(p, t, ...)                                                                           \
  {                                                                                                      \
    const float c_[] = {__VA_ARGS__};                                                                    \
    p = c_[0];                                                                                           \
    for (int i_ = 1; i_ < (int)(sizeof(c_) / sizeof(c_[0])); ++i_)                                       \
      p = fma(p, t, c_[i_]);                                                                             \
  }

// erf(x) for |x| < 1: x + x P(x^2), P the series less its leading 1.
BIFL_HELPER float bifl_erf_series(float x) {
  float p;
  BIFL_HORNER(p, x * x, -0x1.51d718p-30f, 0x1.fcc572p-27f, -0x1.5f742ep-23f, 0x1.b9e6cap-20f, -0x1.f4d25cp-17f,
              0x1.f9a326p-14f, -0x1.c02db4p-11f, 0x1.565bcep-8f, -0x1.b82ce4p-6f, 0x1.ce2f22p-4f, -0x1.812746p-2f,
              0x1.06eba8p-3f)
  return fma(x, p, x);
}

// erfc(x) for 1 <= x.
BIFL_HELPER float bifl_erfc_tail(float x) {
  if (x >= 10.1f)
    return 0.0f;
  float r;
  if (x < 2.0f) {
    BIFL_HORNER(r, x - 1.5f, 0x1.984f10p-16f, -0x1.45a3c8p-14f, 0x1.d388aep-13f, -0x1.5a61a6p-11f,
                0x1.ee731ep-10f, -0x1.51412ap-8f, 0x1.b65942p-7f, -0x1.0dc51ap-5f, 0x1.37ea28p-4f,
                -0x1.4f1988p-3f, 0x1.494db0p-2f)
  } else {
    const float t = bifl_divide(1.0f, x * x);
    float s;
    if (x < 4.0f) {
      BIFL_HORNER(s, t - 0.15625f, 0x1.70fb4ep+6f, -0x1.061baep+5f, 0x1.3e69c4p+3f, -0x1.fe6e96p+1f,
                  0x1.ba5776p+0f, -0x1.9a9f9ap-1f, 0x1.a834b8p-2f, -0x1.fb1374p-3f, 0x1.77b07cp-3f,
                  -0x1.91cdeep-3f, 0x1.0e3520p-1f)
    } else {
      BIFL_HORNER(s, t - 0.03125f, 0x1.63e276p+9f, -0x1.1308acp+7f, 0x1.bfd032p+4f, -0x1.badf18p+2f,
                  0x1.00fd60p+1f, -0x1.6ec4d4p-1f, 0x1.5dcd44p-2f, -0x1.088ffcp-2f, 0x1.1c8c56p-1f)
    }
    r = bifl_divide(s, x);
  }
  // exp(-(h + l)) = exp(-h) (1 - l) for x^2 = h + l.
  const float h = x * x, l = fma(x, x, -h);
  const float e = exp(-h);
  return fma(-l, e, e) * r;
}

BIFL_OVERLOAD float erf(float x) {
  if (BIFL_ISNAN(x))
    return x;
  const float ax = fabs(x);
  if (ax < 1.0f)
    return bifl_erf_series(x);
  const float magnitude = ax >= 4.0f ? 1.0f : 1.0f - bifl_erfc_tail(ax);
  return copysign(magnitude, x);
}

BIFL_OVERLOAD float erfc(float x) {
  if (BIFL_ISNAN(x))
    return x;
  const float ax = fabs(x);
  if (ax < 1.0f)
    return 1.0f - bifl_erf_series(x);
  const float tail = bifl_erfc_tail(ax);
  return x < 0.0f ? 2.0f - tail : tail;
}

// Gamma(1 + t) - 1 = t Q(t) for t in [0, 1].
BIFL_HELPER float bifl_gamma_q(float t) {
  float q;
  BIFL_HORNER(q, t, 0x1.50e054p-8f, -0x1.50dd12p-5f, 0x1.3a795cp-3f, -0x1.7109a0p-2f, 0x1.37dfdcp-1f,
              -0x1.a0edccp-1f, 0x1.dd7c7ep-1f, -0x1.f5517ap-1f, 0x1.faf0f2p-1f, -0x1.f698e8p-1f, 0x1.f6a1a8p-1f,
              -0x1.d0a0f8p-1f, 0x1.fa658cp-1f, -0x1.2788d0p-1f)
  return t * q;
}

// Gamma(x) * scale for 1 <= x <= 42: Gamma(1 + t) of the fraction t times
// x - 1, x - 2, ... down to 1 + t, each x - k exact, the product carried in
// two floats.
BIFL_HELPER float bifl_gamma_product(float x, float scale) {
  const float whole = floor(x);
  const float t = x - whole;
  float hi = (1.0f + bifl_gamma_q(t)) * scale, lo = 0.0f;
  const int n = (int)whole - 1;
  for (int k = 1; k <= n; ++k) {
    const float f = x - (float)k;
    const float p = hi * f;
    const float e = fma(hi, f, -p);
    lo = fma(lo, f, e);
    hi = p;
  }
  return isinf(hi) ? hi : hi + lo;
}

BIFL_OVERLOAD float tgamma(float x) {
  if (BIFL_ISNAN(x) || x == INFINITY)
    return x;
  if (x == 0.0f)
    return copysign(INFINITY, x);
  if (x < 0.0f && (isinf(x) || floor(x) == x))
    return BIFL_NAN;
  if (x > 36.0f)
    return INFINITY;
  if (x >= 1.0f)
    return bifl_gamma_product(x, 1.0f);
  if (x > 0.0f)
    return bifl_divide(1.0f + bifl_gamma_q(x), x);
  // Gamma(x) = -pi / (x sin(pi x) Gamma(-x)), Gamma(-x) scaled by 2^-64
  // where it would overflow.
  const bool odd = ((int)floor(fmax(x, -0x1p24f)) & 1) != 0;
  if (x < -42.0f)
    return odd ? -0.0f : 0.0f;
  const float ax = -x;
  if (ax < 0x1p-20f)
    return bifl_divide(1.0f + bifl_gamma_q(x), x);
  if (ax < 1.0f) {
    // Gamma(ax) = Gamma(1 + ax) / ax, where 1 + ax needs no rounding.
    const float g = bifl_divide(1.0f + bifl_gamma_q(ax), ax);
    return bifl_divide(-BIFL_PI_HI, x * sinpi(x) * g);
  }
  const bool scaled = ax > 30.0f;
  const float g = bifl_gamma_product(ax, scaled ? 0x1p-64f : 1.0f);
  const float r = bifl_divide(-BIFL_PI_HI, x * sinpi(x) * g);
  return scaled ? r * 0x1p-64f : r;
}

// log Gamma(x) for finite x > 0. Around the zeros at 1 and 2, x = z + t
// with t exact and log Gamma(z + t) = t L(t), L fitted on [-1/4, 1/4]
// (2^-25.5 and 2^-25.8), so that the result keeps its relative accuracy.
BIFL_HELPER float bifl_lgamma_positive(float x) {
  if (x >= 0.75f && x < 1.25f) {
    float l;
    BIFL_HORNER(l, x - 1.0f, -0x1.b046e6p-4f, 0x1.daa6b0p-4f, -0x1.c42d04p-4f, 0x1.fdec48p-4f, -0x1.27114cp-3f,
                0x1.5b4f92p-3f, -0x1.a8b99ap-3f, 0x1.15130ep-2f, -0x1.9a4d56p-2f, 0x1.a51a66p-1f, -0x1.2788d0p-1f)
    return (x - 1.0f) * l;
  }
  if (x >= 1.75f && x < 2.25f) {
    float l;
    BIFL_HORNER(l, x - 2.0f, -0x1.86ce70p-15f, 0x1.b04a58p-14f, -0x1.d3c520p-13f, 0x1.0b1830p-11f, -0x1.38ac8ep-10f,
                0x1.7adda4p-9f, -0x1.e404fcp-8f, 0x1.51322ap-6f, -0x1.13e002p-4f, 0x1.4a34ccp-2f, 0x1.b0ee60p-2f)
    return (x - 2.0f) * l;
  }
  if (x < 1.0f)
    return log1p(bifl_gamma_q(x)) - log(x);
  if (x < 2.0f)
    return log1p(bifl_gamma_q(x - 1.0f));
  if (x < 3.0f)
    return log1p(x - 2.0f) + log1p(bifl_gamma_q(x - 2.0f));
  if (x < 32.0f)
    return log(bifl_gamma_product(x, 1.0f));
  // Stirling's series with two terms of the correction.
  const float r = bifl_divide(1.0f, x);
  const float correction = r * fma(r * r, -0x1.6c16c2p-9f, 0x1.555556p-4f);
  return fma(x - 0.5f, log(x), -x) + (BIFL_HALF_LOG_TWO_PI + correction);
}

// log |Gamma(x)| and the sign of Gamma(x): 0 for NaN and the poles at the
// negative integers; a zero's own sign for its pole.
BIFL_HELPER float bifl_lgamma(float x, private int *sign) {
  *sign = 1;
  if (BIFL_ISNAN(x)) {
    *sign = 0;
    return x;
  }
  if (isinf(x))
    return INFINITY;
  if (x == 0.0f) {
    *sign = signbit(x) ? -1 : 1;
    return INFINITY;
  }
  if (x > 0.0f)
    return bifl_lgamma_positive(x);
  if (floor(x) == x) {
    *sign = 0;
    return INFINITY;
  }
  *sign = ((int)floor(x) & 1) != 0 ? -1 : 1;
  // log |Gamma(x)| = log(pi) - log |x sin(pi x)| - log Gamma(-x); below 1
  // the factors -x cancel, and near 0 only -log |x| is left.
  const float ax = -x;
  if (ax < 0x1p-20f)
    return -log(ax);
  if (ax < 1.0f)
    return BIFL_LOG_PI - log(sinpi(ax)) - log1p(bifl_gamma_q(ax));
  return BIFL_LOG_PI - log(fabs(x * sinpi(x))) - bifl_lgamma_positive(ax);
}

BIFL_OVERLOAD float lgamma(float x) {
  int sign;
  return bifl_lgamma(x, &sign);
}

BIFL_HALF_VIA_FLOAT_1(erf)
BIFL_HALF_VIA_FLOAT_1(erfc)
BIFL_HALF_VIA_FLOAT_1(tgamma)
BIFL_HALF_VIA_FLOAT_1(lgamma)

#define BIFL_SPECIAL_LANES(NAME) BIFL_LANE_WIDTHS(BIFL_LANES_1, float, NAME) BIFL_LANE_WIDTHS(BIFL_LANES_1, half, NAME)
BIFL_SPECIAL_LANES(erf)
BIFL_SPECIAL_LANES(erfc)
BIFL_SPECIAL_LANES(tgamma)
BIFL_SPECIAL_LANES(lgamma)

#define BIFL_LGAMMA_R_SPACE(AS, _)                                                                       \
  BIFL_OVERLOAD float lgamma_r(float x, AS int *sign) {                                                  \
    int s;                                                                                               \
    const float r = bifl_lgamma(x, &s);                                                                  \
    *sign = s;                                                                                           \
    return r;                                                                                            \
  }                                                                                                      \
  BIFL_OVERLOAD half lgamma_r(half x, AS int *sign) {                                                    \
    int s;                                                                                               \
    const float r = bifl_lgamma((float)x, &s);                                                           \
    *sign = s;                                                                                           \
    return (half)r;                                                                                      \
  }                                                                                                      \
  BIFL_LANE_WIDTHS(BIFL_LANES_OUT, float, int, AS, lgamma_r)                                             \
  BIFL_LANE_WIDTHS(BIFL_LANES_OUT, half, int, AS, lgamma_r)

BIFL_ADDRESS_SPACES(BIFL_LGAMMA_R_SPACE, )
