// __sizeof5: the size in bytes of its argument's type, three-component
// vectors taking the storage of four. One overload per width: the answer
// depends on it, so no width template can give it.

#include "bifl.h"

typedef char char3_ __attribute__((ext_vector_type(3)));

#define BIFL_SIZEOF_WIDTHS(E)                                                                            \
  BIFL_OVERLOAD int __sizeof5(E x) { return sizeof(E); }                                                \
  BIFL_OVERLOAD int __sizeof5(E##2 x) { return sizeof(E##2); }                                          \
  BIFL_OVERLOAD int __sizeof5(E##3 x) { return sizeof(E##3); }                                          \
  BIFL_OVERLOAD int __sizeof5(E##4 x) { return sizeof(E##4); }                                          \
  BIFL_OVERLOAD int __sizeof5(E##8 x) { return sizeof(E##8); }                                          \
  BIFL_OVERLOAD int __sizeof5(E##16 x) { return sizeof(E##16); }

BIFL_SIZEOF_WIDTHS(char)
BIFL_SIZEOF_WIDTHS(uchar)
BIFL_SIZEOF_WIDTHS(short)
BIFL_SIZEOF_WIDTHS(ushort)
BIFL_SIZEOF_WIDTHS(int)
BIFL_SIZEOF_WIDTHS(uint)
BIFL_SIZEOF_WIDTHS(long)
BIFL_SIZEOF_WIDTHS(ulong)
BIFL_SIZEOF_WIDTHS(half)
BIFL_SIZEOF_WIDTHS(float)
