// ctz: the count of trailing zero bits, the bit width for 0.
//
// Scalars isolate the lowest set bit and look its position up in a table
// indexed by a de Bruijn sequence; vectors use LLVM's element-wise count.

#include "bifl.h"

// Position of bit i at index ((1 << i) * 0x077cb531) >> 27.
static constant uchar ctzDeBruijnPositions[32] = {
    0,  1,  28, 2,  29, 14, 24, 3, 30, 22, 20, 15, 25, 17, 4,  8,
    31, 27, 13, 23, 21, 19, 16, 7,  26, 12, 18, 6,  11, 5,  10, 9};

static uint ctz32(uint x) {
  if (x == 0)
    return 32;
  return ctzDeBruijnPositions[((x & -x) * 0x077cb531u) >> 27];
}

// The bit above the type's width stops the count there.
BIFL_OVERLOAD char ctz(char x) { return ctz32((uchar)x | 0x100u); }
BIFL_OVERLOAD uchar ctz(uchar x) { return ctz32(x | 0x100u); }
BIFL_OVERLOAD short ctz(short x) { return ctz32((ushort)x | 0x10000u); }
BIFL_OVERLOAD ushort ctz(ushort x) { return ctz32(x | 0x10000u); }
BIFL_OVERLOAD int ctz(int x) { return ctz32(x); }
BIFL_OVERLOAD uint ctz(uint x) { return ctz32(x); }
BIFL_OVERLOAD ulong ctz(ulong x) {
  uint low = (uint)x;
  return low != 0 ? ctz32(low) : 32 + ctz32((uint)(x >> 32));
}
BIFL_OVERLOAD long ctz(long x) { return ctz((ulong)x); }

// The second operand false: a zero element counts the whole width.
char5 cttz_v5i8(char5, bool) __asm("llvm.cttz.v5i8");
short5 cttz_v5i16(short5, bool) __asm("llvm.cttz.v5i16");
int5 cttz_v5i32(int5, bool) __asm("llvm.cttz.v5i32");
long5 cttz_v5i64(long5, bool) __asm("llvm.cttz.v5i64");

BIFL_OVERLOAD char5 ctz(char5 x) { return cttz_v5i8(x, false); }
BIFL_OVERLOAD uchar5 ctz(uchar5 x) { return __builtin_astype(cttz_v5i8(__builtin_astype(x, char5), false), uchar5); }
BIFL_OVERLOAD short5 ctz(short5 x) { return cttz_v5i16(x, false); }
BIFL_OVERLOAD ushort5 ctz(ushort5 x) {
  return __builtin_astype(cttz_v5i16(__builtin_astype(x, short5), false), ushort5);
}
BIFL_OVERLOAD int5 ctz(int5 x) { return cttz_v5i32(x, false); }
BIFL_OVERLOAD uint5 ctz(uint5 x) { return __builtin_astype(cttz_v5i32(__builtin_astype(x, int5), false), uint5); }
BIFL_OVERLOAD long5 ctz(long5 x) { return cttz_v5i64(x, false); }
BIFL_OVERLOAD ulong5 ctz(ulong5 x) { return __builtin_astype(cttz_v5i64(__builtin_astype(x, long5), false), ulong5); }
