// What the math sources share: the vector forms of scalar bodies, exact
// scaling by powers of two and the correctly rounded quotient.
//
// The math bodies branch on their input's class and range, so they are
// written for scalars; each vector form applies the scalar body lane by
// lane (the optimiser unrolls the constant-count loops). Half computes in
// single precision and rounds once at the end: every float body is far more
// accurate than half's bounds ask, so the result is the correctly rounded
// half or its neighbour.

#ifndef CLCC_BIFL_BIFL_MATH_H
#define CLCC_BIFL_BIFL_MATH_H

#include "bifl.h"

// The correctly rounded single-precision quotient: plain division is the
// GPU's reciprocal sequence, which the bodies' error budgets cannot afford.
float bifl_divide(float, float) __asm("llvm.sarvoth.divide.round.ne.f32");

// The library defines no isnan (the trivial rewriting gives programs theirs).
#define BIFL_ISNAN(x) ((x) != (x))

#define BIFL_LANE_WIDTHS(M, ...) M(2, __VA_ARGS__) M(3, __VA_ARGS__) M(4, __VA_ARGS__) M(8, __VA_ARGS__) M(16, __VA_ARGS__)

// The lanes of a vector result, each the scalar NAME of the lane's
// operands (written with i as the lane).
#define BIFL_LANE_BODY(N, T, NAME, ...)                                                                  \
  {                                                                                                      \
    T##N r;                                                                                              \
    for (int i = 0; i < N; ++i)                                                                          \
      r[i] = NAME(__VA_ARGS__);                                                                          \
    return r;                                                                                            \
  }
// T##N NAME(T##N x), T##N NAME(T##N x, T##N y), T##N NAME(T##N x, U##N n)
// and T##N NAME(U##N n).
#define BIFL_LANES_1(N, T, NAME) BIFL_OVERLOAD T##N NAME(T##N x) BIFL_LANE_BODY(N, T, NAME, x[i])
#define BIFL_LANES_2(N, T, NAME) BIFL_OVERLOAD T##N NAME(T##N x, T##N y) BIFL_LANE_BODY(N, T, NAME, x[i], y[i])
#define BIFL_LANES_2U(N, T, U, NAME) BIFL_OVERLOAD T##N NAME(T##N x, U##N n) BIFL_LANE_BODY(N, T, NAME, x[i], n[i])
#define BIFL_LANES_FROM(N, T, U, NAME) BIFL_OVERLOAD T##N NAME(U##N n) BIFL_LANE_BODY(N, T, NAME, n[i])
// T##N NAME(T##N x, AS P##N *out): the scalar body writes a private lane.
#define BIFL_LANES_OUT(N, T, P, AS, NAME)                                                                \
  BIFL_OVERLOAD T##N NAME(T##N x, AS P##N *out) {                                                        \
    T##N r;                                                                                              \
    P##N o;                                                                                              \
    for (int i = 0; i < N; ++i) {                                                                        \
      P lane;                                                                                            \
      r[i] = NAME(x[i], &lane);                                                                          \
      o[i] = lane;                                                                                       \
    }                                                                                                    \
    *out = o;                                                                                            \
    return r;                                                                                            \
  }
// T##N NAME(T##N x, T##N y, AS int##N *quo)
#define BIFL_LANES_2_OUT(N, T, AS, NAME)                                                                 \
  BIFL_OVERLOAD T##N NAME(T##N x, T##N y, AS int##N *quo) {                                              \
    T##N r;                                                                                              \
    int##N q;                                                                                            \
    for (int i = 0; i < N; ++i) {                                                                        \
      int lane;                                                                                          \
      r[i] = NAME(x[i], y[i], &lane);                                                                    \
      q[i] = lane;                                                                                       \
    }                                                                                                    \
    *quo = q;                                                                                            \
    return r;                                                                                            \
  }

// The four address spaces the pointer functions take, private first.
#define BIFL_ADDRESS_SPACES(M, ...) M(private, __VA_ARGS__) M(global, __VA_ARGS__) M(local, __VA_ARGS__) M(generic, __VA_ARGS__)

// A scalar half function computed by its float body, rounded once.
#define BIFL_HALF_VIA_FLOAT_1(NAME)                                                                      \
  BIFL_OVERLOAD half NAME(half x) { return (half)NAME((float)x); }
#define BIFL_HALF_VIA_FLOAT_2(NAME)                                                                      \
  BIFL_OVERLOAD half NAME(half x, half y) { return (half)NAME((float)x, (float)y); }

// The built-in float overload of a name whose body the library leaves to
// the intrinsic replacement. Declared before a source defines the name's
// other overloads: lookup then finds the definitions and no longer asks for
// the built-in declarations, and (float)x would convert back to half.
#define BIFL_DECLARE_FLOAT_1(NAME) float __attribute__((overloadable, const)) NAME(float);
#define BIFL_DECLARE_FLOAT_2(NAME) float __attribute__((overloadable, const)) NAME(float, float);

// x * 2^n for n in [-252, 254] in two steps of half the exponent each:
// exact when x * 2^(n - n / 2) is normal and the result representable, so
// that a subnormal result is rounded once.
static inline float bifl_scale(float x, int n) {
  const int second = n / 2, first = n - second;
  return x * __builtin_astype((uint)(first + 127) << 23, float) * __builtin_astype((uint)(second + 127) << 23, float);
}

#endif // CLCC_BIFL_BIFL_MATH_H
