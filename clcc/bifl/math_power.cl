// pown, rootn and hypot over the GPU's pow, powr, log and sqrt sequences,
// and the fast powers half_powr and __rs_native_powr.

#include "bifl_math.h"

// |x|^n for |n| below 2^24 by one pow of the exact exponent. Beyond, the
// result is 0 or infinite unless |x| = 1 + d with |d| <= 2^-16, and then
// exp(n log(1 + d)) with n d carried in two floats (pow itself would see
// the exponent rounded, and its sequence loses the scale of products near
// 2^32). The sign follows n's parity.
BIFL_HELPER float bifl_pown_large(float ax, int n) {
  if (ax == 1.0f || BIFL_ISNAN(ax))
    return ax;
  if (ax < 0.5f || ax > 2.0f || fabs(ax - 1.0f) > 0x1p-16f)
    return (ax > 1.0f) == (n > 0) ? INFINITY : 0.0f;
  const float d = ax - 1.0f;
  // n = high + low, each exact in a float.
  const float high = (float)(n & ~0xff), low = (float)(n & 0xff);
  const float p1 = high * d, e1 = fma(high, d, -p1);
  const float p2 = low * d, e2 = fma(low, d, -p2);
  const float s = p1 + p2;
  const float e = (p1 - s) + p2 + e1 + e2;
  // n (log(1 + d) - d) = n (-d^2/2 + d^3/3).
  const float tail = (float)n * (d * d * fma(d, 0x1.555556p-2f, -0.5f));
  const float hi = s, lo = e + tail;
  const float r = exp(hi);
  return isinf(r) || r == 0.0f ? r : fma(r, lo, r);
}

BIFL_OVERLOAD float pown(float x, int n) {
  if (n == 0)
    return 1.0f;
  const float ax = fabs(x);
  float magnitude;
  if (n > -0x1000000 && n < 0x1000000) {
    magnitude = pow(ax, (float)n);
  } else {
    magnitude = bifl_pown_large(ax, n);
  }
  return (n & 1) ? copysign(magnitude, x) : magnitude;
}

// x^(1/n): pow of the rounded reciprocal h = 1/n (1 + d), corrected by
// the first-order term of x^(l) for l = 1/n - h, which the rounding of h
// makes up to 29 ulps for large x.
BIFL_OVERLOAD float rootn(float x, int n) {
  if (n == 0 || BIFL_ISNAN(x) || (x < 0.0f && (n & 1) == 0))
    return __builtin_astype(0x7fc00000u, float);
  const float ax = fabs(x);
  const float nf = (float)n;
  const float h = bifl_divide(1.0f, nf);
  // n h - 1 exactly (|n| < 2^31 and h's 24 bits fit fma's product).
  const float l = bifl_divide(-fma(nf, h, -1.0f), nf);
  float magnitude = powr(ax, h);
  if (isfinite(ax) && ax != 0.0f && isfinite(magnitude) && magnitude != 0.0f)
    magnitude = fma(magnitude, l * log(ax), magnitude);
  if (ax == 0.0f)
    magnitude = n > 0 ? 0.0f : INFINITY;
  else if (isinf(ax))
    magnitude = n > 0 ? INFINITY : 0.0f;
  return (n & 1) ? copysign(magnitude, x) : magnitude;
}

// sqrt(x^2 + y^2) with the operands scaled by the larger one's power of
// two, so that neither the squares nor the sum overflow or underflow.
BIFL_OVERLOAD float hypot(float x, float y) {
  if (isinf(x) || isinf(y))
    return INFINITY;
  if (BIFL_ISNAN(x) || BIFL_ISNAN(y))
    return x + y;
  const float ax = fabs(x), ay = fabs(y);
  const float big = ax > ay ? ax : ay, small = ax > ay ? ay : ax;
  if (big == 0.0f)
    return 0.0f;
  const int field = (int)(__builtin_astype(big, uint) >> 23);
  const int e = (field != 0 ? field : 1) - 127;
  const float b = bifl_scale(big, -e), s = bifl_scale(small, -e);
  return bifl_scale(sqrt(fma(b, b, s * s)), e);
}

BIFL_OVERLOAD float half_powr(float x, float y) { return powr(x, y); }
BIFL_OVERLOAD float __rs_native_powr(float x, float y) { return native_powr(x, y); }
BIFL_OVERLOAD float4 __rs_native_powr(float4 x, float4 y) { return native_powr(x, y); }

BIFL_OVERLOAD half pown(half x, int n) { return (half)pown((float)x, n); }
BIFL_OVERLOAD half rootn(half x, int n) { return (half)rootn((float)x, n); }
BIFL_HALF_VIA_FLOAT_2(hypot)

BIFL_LANE_WIDTHS(BIFL_LANES_2U, float, int, pown)
BIFL_LANE_WIDTHS(BIFL_LANES_2U, float, int, rootn)
BIFL_LANE_WIDTHS(BIFL_LANES_2U, half, int, pown)
BIFL_LANE_WIDTHS(BIFL_LANES_2U, half, int, rootn)
BIFL_LANE_WIDTHS(BIFL_LANES_2, float, hypot)
BIFL_LANE_WIDTHS(BIFL_LANES_2, half, hypot)
BIFL_LANE_WIDTHS(BIFL_LANES_2, float, half_powr)
