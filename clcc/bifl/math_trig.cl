// sin, cos, tan, sincos and tanpi, and the half_ forms of sin, cos and tan.
//
// An argument beyond pi/4 is reduced by the integer product of its
// significand with 128 bits of 2/pi taken at its exponent, so the remainder
// keeps 54 bits at every magnitude; the quadrant is the integral part
// modulo 4. The kernels evaluate sine and cosine on [-pi/4, pi/4] from the
// remainder's head and tail; tangent is their correctly rounded quotient.

#include "bifl_math.h"

#define BIFL_PIO2_HI 0x1.921fb6p+0f
#define BIFL_PIO2_LO -0x1.777a5cp-25f
#define BIFL_PI_HI 0x1.921fb6p+1f
#define BIFL_PI_LO -0x1.777a5cp-24f

// 2/pi = sum of word[i] * 2^(-32 (i + 1)).
static constant uint twoOverPiWords[8] = {0xa2f9836eu, 0x4e441529u, 0xfc2757d1u, 0xf534ddc0u,
                                          0xdb629599u, 0x3c439041u, 0xfe5163abu, 0xdebbc561u};

// |x| > pi/4, finite: |x| = k pi/2 + (head + tail), k's low two bits
// returned.
BIFL_HELPER __attribute__((noinline)) int bifl_reduce(float ax, private float *head, private float *tail) {
  const uint bits = __builtin_astype(ax, uint);
  const uint m = (bits & 0x007fffffu) | 0x00800000u;
  // ax = m * 2^s.
  const int s = (int)(bits >> 23) - 150;
  // Words before i0 contribute multiples of 4 only.
  const int i0 = s >= 34 ? (s - 34) / 32 + 1 : 0;
  // The 152-bit product of m and the four words from i0, least significant
  // word first; its bit j weighs 2^(j + s - 32 (i0 + 4)).
  ulong t = (ulong)m * twoOverPiWords[i0 + 3];
  const uint p0 = (uint)t;
  t = (t >> 32) + (ulong)m * twoOverPiWords[i0 + 2];
  const uint p1 = (uint)t;
  t = (t >> 32) + (ulong)m * twoOverPiWords[i0 + 1];
  const uint p2 = (uint)t;
  t = (t >> 32) + (ulong)m * twoOverPiWords[i0];
  const uint p3 = (uint)t, p4 = (uint)(t >> 32);
  (void)p0;
  // The 64 bits from weight 2^1 down: lowest bit index 32 i0 + 66 - s,
  // between 33 and 90.
  const int low = 32 * i0 + 66 - s;
  const int word = low >> 5, shift = low & 31;
  const uint a = word == 1 ? p1 : p2, b = word == 1 ? p2 : p3, c = word == 1 ? p3 : p4;
  ulong window = ((ulong)b << 32) | a;
  if (shift != 0)
    window = (window >> shift) | ((ulong)c << (64 - shift));
  // Quadrant and the fraction as a signed value in [-1/2, 1/2) of 2^62,
  // shifted to 2^56 so that its conversions stay in range.
  const int k = (int)((window >> 62) + ((window >> 61) & 1));
  const long f = ((long)(window << 2)) >> 8;
  const float fh = (float)f;
  const float fl = (float)(f - (long)fh);
  // (fh + fl) * pi/2 in two floats, then scaled by 2^-56.
  const float ph = fh * BIFL_PIO2_HI;
  float pe = fma(fh, BIFL_PIO2_HI, -ph);
  pe = fma(fh, BIFL_PIO2_LO, pe);
  pe = fma(fl, BIFL_PIO2_HI, pe);
  const float rh = ph + pe;
  const float rl = pe - (rh - ph);
  *head = rh * 0x1p-56f;
  *tail = rl * 0x1p-56f;
  return k & 3;
}

// sin(h + l) and cos(h + l) for |h| <= pi/4, |l| below h's ulp.
BIFL_HELPER float bifl_sin_kernel(float h, float l) {
  const float h2 = h * h;
  float p = -0x1.ae6456p-26f;
  p = fma(p, h2, 0x1.71de3ap-19f);
  p = fma(p, h2, -0x1.a01a02p-13f);
  p = fma(p, h2, 0x1.111112p-7f);
  p = fma(p, h2, -0x1.555556p-3f);
  return h + fma(h * h2, p, l);
}
BIFL_HELPER float bifl_cos_kernel(float h, float l) {
  const float h2 = h * h;
  float q = 0x1.1eed8ep-29f;
  q = fma(q, h2, -0x1.27e4fcp-22f);
  q = fma(q, h2, 0x1.a01a02p-16f);
  q = fma(q, h2, -0x1.6c16c2p-10f);
  q = fma(q, h2, 0x1.555556p-5f);
  const float half2 = 0.5f * h2;
  const float w = 1.0f - half2;
  return w + (((1.0f - w) - half2) + fma(h2 * h2, q, -h * l));
}

// The remainder of |x| and its quadrant.
BIFL_HELPER int bifl_quadrant(float ax, private float *h, private float *l) {
  if (ax <= 0x1.921fb6p-1f) {
    *h = ax;
    *l = 0.0f;
    return 0;
  }
  return bifl_reduce(ax, h, l);
}

// sin(|x|) for finite x, or cos(x) = sin(|x| + pi/2), one quadrant on.
BIFL_HELPER float bifl_sin_or_cos(float x, int cosine) {
  float h, l;
  const int k = bifl_quadrant(fabs(x), &h, &l) + cosine;
  const float r = (k & 1) ? bifl_cos_kernel(h, l) : bifl_sin_kernel(h, l);
  return (k & 2) ? -r : r;
}

BIFL_OVERLOAD float sin(float x) {
  if (!isfinite(x))
    return x - x;
  const float s = bifl_sin_or_cos(x, 0);
  return signbit(x) ? -s : s;
}

BIFL_OVERLOAD float cos(float x) { return isfinite(x) ? bifl_sin_or_cos(x, 1) : x - x; }

BIFL_HELPER float bifl_sincos(float x, private float *c) {
  if (!isfinite(x)) {
    *c = x - x;
    return x - x;
  }
  float h, l;
  const int k = bifl_quadrant(fabs(x), &h, &l);
  const float sk = bifl_sin_kernel(h, l), ck = bifl_cos_kernel(h, l);
  const float s = (k & 1) ? ck : sk, co = (k & 1) ? sk : ck;
  *c = ((k + 1) & 2) ? -co : co;
  const float ss = (k & 2) ? -s : s;
  return signbit(x) ? -ss : ss;
}

BIFL_OVERLOAD float tan(float x) {
  if (!isfinite(x))
    return x - x;
  float h, l;
  const int k = bifl_quadrant(fabs(x), &h, &l);
  const float s = bifl_sin_kernel(h, l), c = bifl_cos_kernel(h, l);
  const float t = (k & 1) ? -bifl_divide(c, s) : bifl_divide(s, c);
  return signbit(x) ? -t : t;
}

// tan(pi x): periodic with 1, so only x - floor(x) matters, which is
// exact; integers give zeros and odd multiples of 1/2 infinities by the
// parity of the integral part.
BIFL_OVERLOAD float tanpi(float x) {
  if (!isfinite(x))
    return x - x;
  const float ax = fabs(x);
  float magnitude;
  if (ax >= 0x1p24f) {
    magnitude = 0.0f;
  } else {
    const float whole = floor(ax);
    const float r = ax - whole;
    const bool odd = ((int)whole & 1) != 0;
    if (r == 0.0f) {
      magnitude = odd ? -0.0f : 0.0f;
    } else if (r == 0.5f) {
      magnitude = odd ? -INFINITY : INFINITY;
    } else {
      // tan(pi r) as tan(pi u) for u within a quarter of 0 or 1, or as
      // cot(pi u) for u = 1/2 - r.
      const bool cotangent = r > 0.25f && r < 0.75f;
      const float u = cotangent ? 0.5f - r : (r >= 0.75f ? r - 1.0f : r);
      const float ph = u * BIFL_PI_HI;
      float pe = fma(u, BIFL_PI_HI, -ph);
      pe = fma(u, BIFL_PI_LO, pe);
      const float h = ph + pe, l = pe - (h - ph);
      const float s = bifl_sin_kernel(h, l), c = bifl_cos_kernel(h, l);
      magnitude = cotangent ? bifl_divide(c, s) : bifl_divide(s, c);
    }
  }
  return signbit(x) ? -magnitude : magnitude;
}

BIFL_OVERLOAD float half_sin(float x) { return sin(x); }
BIFL_OVERLOAD float half_cos(float x) { return cos(x); }
BIFL_OVERLOAD float half_tan(float x) { return tan(x); }

BIFL_HALF_VIA_FLOAT_1(sin)
BIFL_HALF_VIA_FLOAT_1(cos)
BIFL_HALF_VIA_FLOAT_1(tan)
BIFL_HALF_VIA_FLOAT_1(tanpi)

#define BIFL_TRIG_LANES(NAME) BIFL_LANE_WIDTHS(BIFL_LANES_1, float, NAME) BIFL_LANE_WIDTHS(BIFL_LANES_1, half, NAME)
BIFL_TRIG_LANES(sin)
BIFL_TRIG_LANES(cos)
BIFL_TRIG_LANES(tan)
BIFL_TRIG_LANES(tanpi)
BIFL_LANE_WIDTHS(BIFL_LANES_1, float, half_sin)
BIFL_LANE_WIDTHS(BIFL_LANES_1, float, half_cos)
BIFL_LANE_WIDTHS(BIFL_LANES_1, float, half_tan)

#define BIFL_SINCOS_SPACE(AS, _)                                                                         \
  BIFL_OVERLOAD float sincos(float x, AS float *c) {                                                     \
    float co;                                                                                            \
    const float s = bifl_sincos(x, &co);                                                                 \
    *c = co;                                                                                             \
    return s;                                                                                            \
  }                                                                                                      \
  BIFL_OVERLOAD half sincos(half x, AS half *c) {                                                        \
    float co;                                                                                            \
    const float s = bifl_sincos((float)x, &co);                                                          \
    *c = (half)co;                                                                                       \
    return (half)s;                                                                                      \
  }                                                                                                      \
  BIFL_LANE_WIDTHS(BIFL_LANES_OUT, float, float, AS, sincos)                                             \
  BIFL_LANE_WIDTHS(BIFL_LANES_OUT, half, half, AS, sincos)

BIFL_ADDRESS_SPACES(BIFL_SINCOS_SPACE, )
