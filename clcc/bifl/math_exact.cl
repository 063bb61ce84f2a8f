// The math functions whose results are exact: fdim, maxmag, minmag,
// nextafter, nan, modf, fract, fmod, remainder, remquo, and ldexp of half.
//
// fmod, remainder and remquo divide the integer significands, so the
// remainder is exact at every exponent distance; remquo's quotient keeps
// its low seven bits.

#include "bifl_math.h"

BIFL_OVERLOAD float fdim(float x, float y) {
  if (BIFL_ISNAN(x) || BIFL_ISNAN(y))
    return x + y;
  return x > y ? x - y : 0.0f;
}

// The larger or smaller magnitude; equal magnitudes (and a NaN) as fmax
// and fmin decide.
BIFL_OVERLOAD float maxmag(float x, float y) {
  const float ax = fabs(x), ay = fabs(y);
  return ax > ay ? x : (ay > ax ? y : fmax(x, y));
}
BIFL_OVERLOAD float minmag(float x, float y) {
  const float ax = fabs(x), ay = fabs(y);
  return ax < ay ? x : (ay < ax ? y : fmin(x, y));
}

// The neighbour of x towards y; a zero steps to the smallest subnormal of
// y's sign.
BIFL_OVERLOAD float nextafter(float x, float y) {
  if (BIFL_ISNAN(x) || BIFL_ISNAN(y))
    return x + y;
  if (x == y)
    return y;
  if (x == 0.0f)
    return copysign(__builtin_astype(1u, float), y);
  const int bits = __builtin_astype(x, int);
  return __builtin_astype((x < y) == (x > 0.0f) ? bits + 1 : bits - 1, float);
}

// A quiet NaN that carries the code in its significand.
BIFL_OVERLOAD float nan(uint code) { return __builtin_astype(0x7fc00000u | (code & 0x003fffffu), float); }
BIFL_OVERLOAD half nan(ushort code) { return __builtin_astype((ushort)(0x7e00u | (code & 0x01ffu)), half); }

// modf: the fraction with x's sign (zero for infinities) and the integral
// part.
BIFL_HELPER float bifl_modf(float x, private float *whole) {
  const float t = trunc(x);
  *whole = t;
  return copysign(isinf(x) ? 0.0f : x - t, x);
}

// fract: x - floor(x) kept below 1, the floor stored; infinities give
// zeros of their sign.
BIFL_HELPER float bifl_fract(float x, private float *whole) {
  const float f = floor(x);
  *whole = f;
  if (BIFL_ISNAN(x))
    return x;
  if (isinf(x))
    return copysign(0.0f, x);
  return fmin(x - f, 0x1.fffffep-1f);
}

// The significand of a finite non-zero magnitude as an integer and its
// exponent field (1 for subnormals): the value is m * 2^(e - 150).
BIFL_HELPER void bifl_split(uint magnitude, private uint *m, private int *e) {
  const int field = (int)(magnitude >> 23);
  *m = (magnitude & 0x007fffffu) | (field != 0 ? 0x00800000u : 0u);
  *e = field != 0 ? field : 1;
}

// x - k y for finite x and finite non-zero y: k truncated (fmod) or the
// nearest integer with ties to even (remainder); *quo gets k's low seven
// bits with the sign of x / y.
BIFL_HELPER float bifl_remainder(float x, float y, bool nearest, private int *quo) {
  const uint ux = __builtin_astype(x, uint) & 0x7fffffffu, uy = __builtin_astype(y, uint) & 0x7fffffffu;
  *quo = 0;
  if (ux == 0)
    return x;
  uint mx, my;
  int ex, ey;
  bifl_split(ux, &mx, &ex);
  bifl_split(uy, &my, &ey);
  ulong r, divisor;
  uint q = 0;
  int base;
  if (ex >= ey) {
    // Long division by the significand, up to 31 exponent steps at a time.
    divisor = my;
    base = ey;
    q = mx / my;
    r = mx % my;
    for (int d = ex - ey; d > 0;) {
      const int s = d < 31 ? d : 31;
      r <<= s;
      q = (q << s) + (uint)(r / divisor);
      r %= divisor;
      d -= s;
    }
  } else {
    // |x| < |y|: the remainder is x, or x - y when |x| exceeds half of |y|.
    if (!nearest || ey - ex > 25)
      return x;
    divisor = (ulong)my << (ey - ex);
    base = ex;
    r = mx;
  }
  bool negated = false;
  if (nearest && (2 * r > divisor || (2 * r == divisor && (q & 1u)))) {
    r = divisor - r;
    ++q;
    negated = true;
  }
  const bool quotientNegative = (x < 0.0f) != (y < 0.0f);
  *quo = quotientNegative ? -(int)(q & 0x7fu) : (int)(q & 0x7fu);
  // The remainder is representable, so it has at most 24 significant bits.
  const float magnitude = r == 0 ? 0.0f : bifl_scale((float)r, base - 150);
  return (x < 0.0f) != negated ? -magnitude : magnitude;
}

// NaN for a NaN, an infinite x or a zero y; x itself for an infinite y.
#define BIFL_REMAINDER_SPECIALS(x, y)                                                                    \
  if (BIFL_ISNAN(x) || BIFL_ISNAN(y) || isinf(x) || y == 0.0f) {                                                   \
    *quo = 0;                                                                                            \
    return __builtin_astype(0x7fc00000u, float);                                                         \
  }                                                                                                      \
  if (isinf(y)) {                                                                                        \
    *quo = 0;                                                                                            \
    return x;                                                                                            \
  }

BIFL_HELPER float bifl_remquo(float x, float y, bool nearest, private int *quo) {
  BIFL_REMAINDER_SPECIALS(x, y)
  return bifl_remainder(x, y, nearest, quo);
}

BIFL_OVERLOAD float fmod(float x, float y) {
  int q;
  return bifl_remquo(x, y, false, &q);
}
BIFL_OVERLOAD float remainder(float x, float y) {
  int q;
  return bifl_remquo(x, y, true, &q);
}

BIFL_OVERLOAD half fdim(half x, half y) { return (half)fdim((float)x, (float)y); }
BIFL_OVERLOAD half maxmag(half x, half y) { return (half)maxmag((float)x, (float)y); }
BIFL_OVERLOAD half minmag(half x, half y) { return (half)minmag((float)x, (float)y); }
BIFL_OVERLOAD half fmod(half x, half y) { return (half)fmod((float)x, (float)y); }
BIFL_OVERLOAD half remainder(half x, half y) { return (half)remainder((float)x, (float)y); }

BIFL_OVERLOAD half nextafter(half x, half y) {
  if (BIFL_ISNAN(x) || BIFL_ISNAN(y))
    return x + y;
  if (x == y)
    return y;
  if (x == (half)0.0f)
    return copysign(__builtin_astype((ushort)1, half), y);
  const short bits = __builtin_astype(x, short);
  return __builtin_astype((short)((x < y) == (x > (half)0.0f) ? bits + 1 : bits - 1), half);
}

// ldexp of half through float, where every half times any power of two is
// exact before the one rounding to half.
float __attribute__((overloadable, const)) ldexp(float, int);
BIFL_OVERLOAD half ldexp(half x, int n) {
  n = n < -64 ? -64 : (n > 64 ? 64 : n);
  return (half)ldexp((float)x, n);
}

#define BIFL_EXACT_SCALARS_2(NAME) BIFL_LANE_WIDTHS(BIFL_LANES_2, float, NAME) BIFL_LANE_WIDTHS(BIFL_LANES_2, half, NAME)
BIFL_EXACT_SCALARS_2(fdim)
BIFL_EXACT_SCALARS_2(maxmag)
BIFL_EXACT_SCALARS_2(minmag)
BIFL_EXACT_SCALARS_2(nextafter)
BIFL_EXACT_SCALARS_2(fmod)
BIFL_EXACT_SCALARS_2(remainder)
BIFL_LANE_WIDTHS(BIFL_LANES_FROM, float, uint, nan)
BIFL_LANE_WIDTHS(BIFL_LANES_FROM, half, ushort, nan)
BIFL_LANE_WIDTHS(BIFL_LANES_2U, half, int, ldexp)

#define BIFL_LDEXP_SCALAR_EXPONENT(N, T) BIFL_OVERLOAD T##N ldexp(T##N x, int n) BIFL_LANE_BODY(N, T, ldexp, x[i], n)
BIFL_LANE_WIDTHS(BIFL_LDEXP_SCALAR_EXPONENT, half)

// The pointer functions in every address space.
#define BIFL_POINTER_SCALARS(AS, _)                                                                      \
  BIFL_OVERLOAD float modf(float x, AS float *whole) {                                                   \
    float w;                                                                                             \
    const float r = bifl_modf(x, &w);                                                                    \
    *whole = w;                                                                                          \
    return r;                                                                                            \
  }                                                                                                      \
  BIFL_OVERLOAD float fract(float x, AS float *whole) {                                                  \
    float w;                                                                                             \
    const float r = bifl_fract(x, &w);                                                                   \
    *whole = w;                                                                                          \
    return r;                                                                                            \
  }                                                                                                      \
  BIFL_OVERLOAD float remquo(float x, float y, AS int *quo) {                                            \
    int q;                                                                                               \
    const float r = bifl_remquo(x, y, true, &q);                                                         \
    *quo = q;                                                                                            \
    return r;                                                                                            \
  }                                                                                                      \
  BIFL_OVERLOAD half modf(half x, AS half *whole) {                                                      \
    float w;                                                                                             \
    const float r = bifl_modf((float)x, &w);                                                             \
    *whole = (half)w;                                                                                    \
    return (half)r;                                                                                      \
  }                                                                                                      \
  BIFL_OVERLOAD half fract(half x, AS half *whole) {                                                     \
    half w = floor(x);                                                                                   \
    *whole = w;                                                                                          \
    if (BIFL_ISNAN(x))                                                                                        \
      return x;                                                                                          \
    if (isinf(x))                                                                                        \
      return copysign((half)0.0f, x);                                                                    \
    return fmin(x - w, (half)0x1.ffcp-1f);                                                               \
  }                                                                                                      \
  BIFL_OVERLOAD half remquo(half x, half y, AS int *quo) {                                               \
    int q;                                                                                               \
    const float r = bifl_remquo((float)x, (float)y, true, &q);                                           \
    *quo = q;                                                                                            \
    return (half)r;                                                                                      \
  }                                                                                                      \
  BIFL_LANE_WIDTHS(BIFL_LANES_OUT, float, float, AS, modf)                                               \
  BIFL_LANE_WIDTHS(BIFL_LANES_OUT, float, float, AS, fract)                                              \
  BIFL_LANE_WIDTHS(BIFL_LANES_OUT, half, half, AS, modf)                                                 \
  BIFL_LANE_WIDTHS(BIFL_LANES_OUT, half, half, AS, fract)                                                \
  BIFL_LANE_WIDTHS(BIFL_LANES_2_OUT, float, AS, remquo)                                                  \
  BIFL_LANE_WIDTHS(BIFL_LANES_2_OUT, half, AS, remquo)

BIFL_ADDRESS_SPACES(BIFL_POINTER_SCALARS, )
