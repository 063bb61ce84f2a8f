// The math functions the GPU's own sequences compute: their half forms,
// which the intrinsic replacement leaves (it takes float only), computed by
// the float sequence and rounded once; and acospi, asinpi, atanpi and
// atan2pi, the sequences' result times 1/pi in two parts.

#include "bifl_math.h"

#define BIFL_INV_PI_HI 0x1.45f306p-2f
#define BIFL_INV_PI_LO 0x1.b93910p-27f

// v / pi, rounded once from v * (1/pi) carried in two floats.
BIFL_HELPER float bifl_over_pi(float v) { return fma(v, BIFL_INV_PI_HI, v * BIFL_INV_PI_LO); }

BIFL_OVERLOAD float acospi(float x) { return bifl_over_pi(acos(x)); }
BIFL_OVERLOAD float asinpi(float x) { return bifl_over_pi(asin(x)); }
BIFL_OVERLOAD float atanpi(float x) { return bifl_over_pi(atan(x)); }
// The GPU's atan2 answers 0 for a zero y over -0, where the quotient's
// angle is pi.
BIFL_OVERLOAD float atan2pi(float y, float x) {
  if (y == 0.0f && x == 0.0f)
    return copysign(signbit(x) ? 1.0f : 0.0f, y);
  return bifl_over_pi(atan2(y, x));
}

#define BIFL_HALF_LANES_1(NAME) BIFL_HALF_VIA_FLOAT_1(NAME) BIFL_LANE_WIDTHS(BIFL_LANES_1, half, NAME)
#define BIFL_HALF_LANES_2(NAME) BIFL_HALF_VIA_FLOAT_2(NAME) BIFL_LANE_WIDTHS(BIFL_LANES_2, half, NAME)
#define BIFL_VIA_FLOAT_1(NAME) BIFL_DECLARE_FLOAT_1(NAME) BIFL_HALF_LANES_1(NAME)
#define BIFL_VIA_FLOAT_2(NAME) BIFL_DECLARE_FLOAT_2(NAME) BIFL_HALF_LANES_2(NAME)

BIFL_LANE_WIDTHS(BIFL_LANES_1, float, acospi)
BIFL_LANE_WIDTHS(BIFL_LANES_1, float, asinpi)
BIFL_LANE_WIDTHS(BIFL_LANES_1, float, atanpi)
BIFL_LANE_WIDTHS(BIFL_LANES_2, float, atan2pi)
BIFL_HALF_LANES_1(acospi)
BIFL_HALF_LANES_1(asinpi)
BIFL_HALF_LANES_1(atanpi)
BIFL_HALF_LANES_2(atan2pi)

BIFL_VIA_FLOAT_1(acos)
BIFL_VIA_FLOAT_1(acosh)
BIFL_VIA_FLOAT_1(asin)
BIFL_VIA_FLOAT_1(asinh)
BIFL_VIA_FLOAT_1(atan)
BIFL_VIA_FLOAT_1(atanh)
BIFL_VIA_FLOAT_1(cbrt)
BIFL_VIA_FLOAT_1(cosh)
BIFL_VIA_FLOAT_1(cospi)
BIFL_VIA_FLOAT_1(exp)
BIFL_VIA_FLOAT_1(exp2)
BIFL_VIA_FLOAT_1(exp10)
BIFL_VIA_FLOAT_1(expm1)
BIFL_VIA_FLOAT_1(log)
BIFL_VIA_FLOAT_1(log2)
BIFL_VIA_FLOAT_1(log10)
BIFL_VIA_FLOAT_1(log1p)
BIFL_VIA_FLOAT_1(sinh)
BIFL_VIA_FLOAT_1(sinpi)
BIFL_VIA_FLOAT_1(tanh)
BIFL_VIA_FLOAT_1(sqrt)
BIFL_VIA_FLOAT_1(rsqrt)
BIFL_DECLARE_FLOAT_2(atan2)
BIFL_OVERLOAD half atan2(half y, half x) {
  if (y == (half)0.0f && x == (half)0.0f && signbit(x))
    return copysign((half)0x1.92p+1f, y);
  return (half)atan2((float)y, (float)x);
}
BIFL_LANE_WIDTHS(BIFL_LANES_2, half, atan2)
BIFL_VIA_FLOAT_2(pow)
BIFL_VIA_FLOAT_2(powr)
