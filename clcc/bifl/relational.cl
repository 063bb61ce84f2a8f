// Relational functions on the bits of floating-point values, and the
// element-wise logical operations of integer vectors.
//
// Scalars answer 1 or 0, vectors -1 or 0 in every lane, as OpenCL C's
// comparisons do.

#include "bifl.h"

// Classification by the magnitude's bits: below the exponent mask is
// finite, the exponent mask alone infinite, an exponent field neither zero
// nor all ones normal. Vector comparisons give the lanes' -1 or 0.
#define BIFL_CLASSIFY(F, I, MAGNITUDE, EXPONENT, R)                                                      \
  BIFL_OVERLOAD R isfinite(F x) { return (__builtin_astype(x, I) & (I)MAGNITUDE) < (I)EXPONENT; }       \
  BIFL_OVERLOAD R isinf(F x) { return (__builtin_astype(x, I) & (I)MAGNITUDE) == (I)EXPONENT; }         \
  BIFL_OVERLOAD R isnormal(F x) {                                                                        \
    I e = __builtin_astype(x, I) & (I)EXPONENT;                                                          \
    return (e != (I)0) & (e != (I)EXPONENT);                                                             \
  }                                                                                                      \
  BIFL_OVERLOAD R signbit(F x) { return __builtin_astype(x, I) < (I)0; }

BIFL_CLASSIFY(float, int, 0x7fffffff, 0x7f800000, int)
BIFL_CLASSIFY(float5, int5, 0x7fffffff, 0x7f800000, int5)
// A scalar half comparison is an int already; vectors compare shorts.
BIFL_CLASSIFY(half, short, 0x7fff, 0x7c00, int)
BIFL_CLASSIFY(half5, short5, 0x7fff, 0x7c00, short5)

// The lanes of vector && and ||: comparisons give -1 or 0 in the signed
// element of the operands' size. Written with & and | of the comparisons:
// the vector operators themselves may become these functions.
#define BIFL_LOGICAL(T, R)                                                                               \
  BIFL_OVERLOAD R __opencl_binop_and(T a, T b) { return (a != (T)0) & (b != (T)0); }                    \
  BIFL_OVERLOAD R __opencl_binop_or(T a, T b) { return (a != (T)0) | (b != (T)0); }

BIFL_LOGICAL(char5, char5)
BIFL_LOGICAL(uchar5, char5)
BIFL_LOGICAL(short5, short5)
BIFL_LOGICAL(ushort5, short5)
BIFL_LOGICAL(int5, int5)
BIFL_LOGICAL(uint5, int5)
BIFL_LOGICAL(long5, long5)
BIFL_LOGICAL(ulong5, long5)
