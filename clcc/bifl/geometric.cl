// dot and cross: sums of products, written out per width (they combine
// lanes, so no width template can give them). Products and sums round as
// the GPU's multiply-add rounds them.

#include "bifl.h"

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
