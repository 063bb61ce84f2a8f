// dot and cross: sums of products, written out per width (they combine
// lanes, so no width template can give them). Products and sums round as
// the GPU's multiply-add rounds them.

#include "bifl_math.h"

#define BIFL_DOT(E)                                                                                     \
  BIFL_OVERLOAD E dot(E a, E b) { return a * b; }                                                       \
  BIFL_OVERLOAD E dot(E##2 a, E##2 b) { return a.x * b.x + a.y * b.y; }                                 \
  BIFL_OVERLOAD E dot(E##3 a, E##3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }                     \
  BIFL_OVERLOAD E dot(E##4 a, E##4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

BIFL_DOT(float)
BIFL_DOT(half)

// The fourth lane of a four-lane cross product is 0.
#define BIFL_CROSS(E)                                                                                   \
  BIFL_OVERLOAD E##3 cross(E##3 a, E##3 b) {                                                            \
    return (E##3)(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);                 \
  }                                                                                                     \
  BIFL_OVERLOAD E##4 cross(E##4 a, E##4 b) {                                                            \
    return (E##4)(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, (E)0);           \
  }

BIFL_CROSS(float)
BIFL_CROSS(half)

// length, distance and normalize: the lanes scaled by the largest one's
// power of two, so that the sum of squares neither overflows nor loses the
// small lanes; a NaN lane gives NaN and an infinite one infinity. Half
// computes in single precision and rounds once. The fast_ forms are the
// plain sums of squares under half_sqrt and half_rsqrt.

// The exponent that brings the largest magnitude m into [1, 2), or the
// subnormals' -126.
BIFL_HELPER int bifl_lanes_exponent(float m) {
  const int field = (int)(__builtin_astype(m, uint) >> 23);
  return (field != 0 ? field : 1) - 127;
}

#define BIFL_GEOMETRIC_F(N)                                                                             \
  BIFL_OVERLOAD float length(float##N v) {                                                              \
    float m = 0.0f;                                                                                     \
    bool nan = false;                                                                                   \
    for (int i = 0; i < N; ++i) {                                                                       \
      nan |= BIFL_ISNAN(v[i]);                                                                               \
      m = fmax(m, fabs(v[i]));                                                                          \
    }                                                                                                   \
    if (nan)                                                                                            \
      return __builtin_astype(0x7fc00000u, float);                                                      \
    if (m == 0.0f || isinf(m))                                                                          \
      return m;                                                                                         \
    const int e = bifl_lanes_exponent(m);                                                               \
    float s = 0.0f;                                                                                     \
    for (int i = 0; i < N; ++i) {                                                                       \
      const float t = bifl_scale(v[i], -e);                                                             \
      s = fma(t, t, s);                                                                                 \
    }                                                                                                   \
    return bifl_scale(sqrt(s), e);                                                                      \
  }                                                                                                     \
  BIFL_OVERLOAD float distance(float##N a, float##N b) { return length(a - b); }                        \
  BIFL_OVERLOAD float##N normalize(float##N v) {                                                        \
    float m = 0.0f;                                                                                     \
    bool nan = false, inf = false;                                                                      \
    for (int i = 0; i < N; ++i) {                                                                       \
      nan |= BIFL_ISNAN(v[i]);                                                                               \
      inf |= isinf(v[i]);                                                                               \
      m = fmax(m, fabs(v[i]));                                                                          \
    }                                                                                                   \
    if (nan)                                                                                            \
      return (float##N)(__builtin_astype(0x7fc00000u, float));                                          \
    if (m == 0.0f)                                                                                      \
      return v;                                                                                         \
    float##N t;                                                                                         \
    int e = 0;                                                                                          \
    if (inf) {                                                                                          \
      /* Infinite lanes count as units of their sign, the others as zeros. */                           \
      for (int i = 0; i < N; ++i)                                                                       \
        t[i] = isinf(v[i]) ? copysign(1.0f, v[i]) : 0.0f * v[i];                                        \
    } else {                                                                                            \
      e = bifl_lanes_exponent(m);                                                                       \
      for (int i = 0; i < N; ++i)                                                                       \
        t[i] = bifl_scale(v[i], -e);                                                                    \
    }                                                                                                   \
    float s = 0.0f;                                                                                     \
    for (int i = 0; i < N; ++i)                                                                         \
      s = fma(t[i], t[i], s);                                                                           \
    const float l = sqrt(s);                                                                            \
    float##N r;                                                                                         \
    for (int i = 0; i < N; ++i)                                                                         \
      r[i] = bifl_divide(t[i], l);                                                                      \
    return r;                                                                                           \
  }                                                                                                     \
  BIFL_OVERLOAD float fast_length(float##N v) {                                                         \
    float s = 0.0f;                                                                                     \
    for (int i = 0; i < N; ++i)                                                                         \
      s = fma(v[i], v[i], s);                                                                           \
    return half_sqrt(s);                                                                                \
  }                                                                                                     \
  BIFL_OVERLOAD float fast_distance(float##N a, float##N b) { return fast_length(a - b); }              \
  BIFL_OVERLOAD float##N fast_normalize(float##N v) {                                                   \
    float s = 0.0f;                                                                                     \
    for (int i = 0; i < N; ++i)                                                                         \
      s = fma(v[i], v[i], s);                                                                           \
    return s == 0.0f ? v : v * half_rsqrt(s);                                                           \
  }                                                                                                     \
  BIFL_OVERLOAD half length(half##N v) { return (half)length(__builtin_convertvector(v, float##N)); }   \
  BIFL_OVERLOAD half distance(half##N a, half##N b) {                                                   \
    return (half)distance(__builtin_convertvector(a, float##N), __builtin_convertvector(b, float##N));  \
  }                                                                                                     \
  BIFL_OVERLOAD half##N normalize(half##N v) {                                                          \
    return __builtin_convertvector(normalize(__builtin_convertvector(v, float##N)), half##N);           \
  }

BIFL_GEOMETRIC_F(2)
BIFL_GEOMETRIC_F(3)
BIFL_GEOMETRIC_F(4)

BIFL_OVERLOAD float length(float v) { return fabs(v); }
BIFL_OVERLOAD float distance(float a, float b) { return fabs(a - b); }
BIFL_OVERLOAD float normalize(float v) { return v == 0.0f || BIFL_ISNAN(v) ? v : copysign(1.0f, v); }
BIFL_OVERLOAD float fast_length(float v) { return fabs(v); }
BIFL_OVERLOAD float fast_distance(float a, float b) { return fabs(a - b); }
BIFL_OVERLOAD float fast_normalize(float v) { return v == 0.0f || BIFL_ISNAN(v) ? v : copysign(1.0f, v); }
BIFL_OVERLOAD half length(half v) { return fabs(v); }
BIFL_OVERLOAD half distance(half a, half b) { return (half)fabs((float)a - (float)b); }
BIFL_OVERLOAD half normalize(half v) { return v == (half)0.0f || BIFL_ISNAN(v) ? v : copysign((half)1.0f, v); }
