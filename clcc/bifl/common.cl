// smoothstep: the Hermite interpolation t * t * (3 - 2 t) of
// t = (x - edge0) / (edge1 - edge0) clamped to [0, 1]; a NaN t stays NaN.
// half computes in single precision and rounds once.

#include "bifl.h"

#define BIFL_SMOOTHSTEP(T, F, TO_F, TO_T)                                                               \
  BIFL_OVERLOAD T smoothstep(T edge0, T edge1, T x) {                                                   \
    F t = (TO_F(x) - TO_F(edge0)) / (TO_F(edge1) - TO_F(edge0));                                        \
    t = t < (F)0.0f ? (F)0.0f : t;                                                                      \
    t = t > (F)1.0f ? (F)1.0f : t;                                                                      \
    return TO_T(t * t * ((F)3.0f - (F)2.0f * t));                                                       \
  }

#define BIFL_SAME(x) (x)
#define BIFL_TO_FLOAT(x) ((float)(x))
#define BIFL_TO_HALF(x) ((half)(x))
#define BIFL_TO_FLOAT5(x) __builtin_convertvector(x, float5)
#define BIFL_TO_HALF5(x) __builtin_convertvector(x, half5)

BIFL_SMOOTHSTEP(float, float, BIFL_SAME, BIFL_SAME)
BIFL_SMOOTHSTEP(float5, float5, BIFL_SAME, BIFL_SAME)
BIFL_SMOOTHSTEP(half, float, BIFL_TO_FLOAT, BIFL_TO_HALF)
BIFL_SMOOTHSTEP(half5, float5, BIFL_TO_FLOAT5, BIFL_TO_HALF5)

// Scalar edges, for half only, at each width: widening a scalar to a
// vector takes lanes, which a width template must not.
#define BIFL_SMOOTHSTEP_SCALAR_EDGES(N)                                                                 \
  BIFL_OVERLOAD half##N smoothstep(half edge0, half edge1, half##N x) {                                 \
    float##N t = (__builtin_convertvector(x, float##N) - (float)edge0) / ((float)edge1 - (float)edge0);  \
    t = t < (float##N)0.0f ? (float##N)0.0f : t;                                                        \
    t = t > (float##N)1.0f ? (float##N)1.0f : t;                                                        \
    return __builtin_convertvector(t * t * ((float##N)3.0f - (float##N)2.0f * t), half##N);             \
  }

BIFL_SMOOTHSTEP_SCALAR_EDGES(2)
BIFL_SMOOTHSTEP_SCALAR_EDGES(3)
BIFL_SMOOTHSTEP_SCALAR_EDGES(4)
BIFL_SMOOTHSTEP_SCALAR_EDGES(8)
BIFL_SMOOTHSTEP_SCALAR_EDGES(16)
