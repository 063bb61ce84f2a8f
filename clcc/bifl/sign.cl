// sign: 1.0 for positive, -1.0 for negative values, the zero itself for
// zeros and 0.0 for NaN.

#include "bifl.h"

float copysign_f32(float, float) __asm("llvm.copysign.f32");
half copysign_f16(half, half) __asm("llvm.copysign.f16");
float5 copysign_v5f32(float5, float5) __asm("llvm.copysign.v5f32");
half5 copysign_v5f16(half5, half5) __asm("llvm.copysign.v5f16");

// Zeros keep their sign, NaN becomes zero, anything else the unit. Kept out
// of line: the width-5 helper is instantiated with its callers.
BIFL_HELPER __attribute__((noinline)) float5 signOrZero(float5 x, float5 unit) {
  return x != x ? 0.0f : (x == 0.0f ? x : unit);
}
BIFL_HELPER __attribute__((noinline)) half5 signOrZero(half5 x, half5 unit) {
  return x != x ? (half)0.0f : (x == (half)0.0f ? x : unit);
}

BIFL_OVERLOAD float sign(float x) { return x != x ? 0.0f : (x == 0.0f ? x : copysign_f32(1.0f, x)); }
BIFL_OVERLOAD float5 sign(float5 x) { return signOrZero(x, copysign_v5f32(1.0f, x)); }

BIFL_OVERLOAD half sign(half x) { return x != x ? (half)0.0f : (x == (half)0.0f ? x : copysign_f16((half)1.0f, x)); }
BIFL_OVERLOAD half5 sign(half5 x) { return signOrZero(x, copysign_v5f16((half)1.0f, x)); }
