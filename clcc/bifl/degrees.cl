// degrees and radians: one multiplication by the rounded conversion factor.

#include "bifl.h"

#define DEGREES_PER_RADIAN 0x1.ca5dc2p+5f // 180 / pi
#define RADIANS_PER_DEGREE 0x1.1df46ap-6f // pi / 180

BIFL_OVERLOAD float degrees(float r) { return r * DEGREES_PER_RADIAN; }
BIFL_OVERLOAD float5 degrees(float5 r) { return r * DEGREES_PER_RADIAN; }
BIFL_OVERLOAD float radians(float d) { return d * RADIANS_PER_DEGREE; }
BIFL_OVERLOAD float5 radians(float5 d) { return d * RADIANS_PER_DEGREE; }

// In single precision, so that half keeps the rounding of the float factor.
BIFL_OVERLOAD half degrees(half r) { return (half)((float)r * DEGREES_PER_RADIAN); }
BIFL_OVERLOAD half5 degrees(half5 r) { return __builtin_convertvector(__builtin_convertvector(r, float5) * DEGREES_PER_RADIAN, half5); }
BIFL_OVERLOAD half radians(half d) { return (half)((float)d * RADIANS_PER_DEGREE); }
BIFL_OVERLOAD half5 radians(half5 d) { return __builtin_convertvector(__builtin_convertvector(d, float5) * RADIANS_PER_DEGREE, half5); }
