// Integer functions the GPU has no instruction for: rotate, the high half
// of 64-bit products, the saturating multiply-add, and dpa.
//
// dpa(a, b, acc) is the sum of the four products of the unsigned bytes of a
// and b plus the accumulator, modulo 2^32: the GPU's four-way byte dot
// product.

#include "bifl.h"

// rotate: a left funnel shift of the value with itself takes the count
// modulo the element width, as rotate does. Signed elements rotate their
// bits as the unsigned ones.
#define BIFL_ROTATE(S, U, LLVM)                                                                          \
  U fshl_##LLVM(U, U, U) __asm("llvm.fshl." #LLVM);                                                       \
  BIFL_OVERLOAD U rotate(U v, U i) { return fshl_##LLVM(v, v, i); }                                      \
  BIFL_OVERLOAD S rotate(S v, S i) {                                                                     \
    U x = __builtin_astype(v, U);                                                                        \
    return __builtin_astype(fshl_##LLVM(x, x, __builtin_astype(i, U)), S);                               \
  }

BIFL_ROTATE(char, uchar, i8)
BIFL_ROTATE(short, ushort, i16)
BIFL_ROTATE(int, uint, i32)
BIFL_ROTATE(long, ulong, i64)
BIFL_ROTATE(char5, uchar5, v5i8)
BIFL_ROTATE(short5, ushort5, v5i16)
BIFL_ROTATE(int5, uint5, v5i32)
BIFL_ROTATE(long5, ulong5, v5i64)

// The high 64 bits of 64-bit products, from four 32-bit partial products.
// The middle sum cannot overflow: (2^32 - 1)^2 + 2 (2^32 - 1) < 2^64. The
// signed product's high half is the unsigned one less each operand where
// the other is negative.
#define BIFL_MUL_HI_64(L, UL)                                                                            \
  BIFL_OVERLOAD UL mul_hi(UL a, UL b) {                                                                  \
    UL aLow = a & 0xffffffffu, aHigh = a >> 32, bLow = b & 0xffffffffu, bHigh = b >> 32;                \
    UL lowLow = aLow * bLow, highLow = aHigh * bLow;                                                     \
    UL middle = (lowLow >> 32) + (highLow & 0xffffffffu) + aLow * bHigh;                                 \
    return aHigh * bHigh + (highLow >> 32) + (middle >> 32);                                             \
  }                                                                                                      \
  BIFL_OVERLOAD L mul_hi(L a, L b) {                                                                     \
    UL ua = __builtin_astype(a, UL), ub = __builtin_astype(b, UL);                                       \
    UL high = mul_hi(ua, ub) - (ub & __builtin_astype(a >> 63, UL)) - (ua & __builtin_astype(b >> 63, UL)); \
    return __builtin_astype(high, L);                                                                    \
  }                                                                                                      \
  BIFL_OVERLOAD UL mad_hi(UL a, UL b, UL c) { return mul_hi(a, b) + c; }                                 \
  BIFL_OVERLOAD L mad_hi(L a, L b, L c) { return mul_hi(a, b) + c; }

BIFL_MUL_HI_64(long, ulong)
BIFL_MUL_HI_64(long5, ulong5)

// mad_sat of the narrow elements: the exact result in a wider element, then
// clamped. ushort products need an unsigned int (65535^2 passes INT_MAX);
// int and uint products fit in 64 bits with the addend.
#define BIFL_MAD_SAT_WIDE(T, W, CONVERT_W, CONVERT_T, MIN, MAX)                                          \
  BIFL_OVERLOAD T mad_sat(T a, T b, T c) {                                                               \
    W r = CONVERT_W(a) * CONVERT_W(b) + CONVERT_W(c);                                                   \
    r = r < (W)(MIN) ? (W)(MIN) : r;                                                                     \
    r = r > (W)(MAX) ? (W)(MAX) : r;                                                                     \
    return CONVERT_T(r);                                                                                 \
  }

// Scalars cast; width templates convert element by element.
#define BIFL_TO_INT5(x) __builtin_convertvector(x, int5)
#define BIFL_TO_LONG5(x) __builtin_convertvector(x, long5)
#define BIFL_TO_ULONG5(x) __builtin_convertvector(x, ulong5)
#define BIFL_TO_CHAR5(x) __builtin_convertvector(x, char5)
#define BIFL_TO_UCHAR5(x) __builtin_convertvector(x, uchar5)
#define BIFL_TO_SHORT5(x) __builtin_convertvector(x, short5)
#define BIFL_TO_USHORT5(x) __builtin_convertvector(x, ushort5)
#define BIFL_TO_UINT5(x) __builtin_convertvector(x, uint5)

BIFL_MAD_SAT_WIDE(char, int, (int), (char), -128, 127)
BIFL_MAD_SAT_WIDE(uchar, int, (int), (uchar), 0, 255)
BIFL_MAD_SAT_WIDE(short, int, (int), (short), -32768, 32767)
BIFL_MAD_SAT_WIDE(ushort, uint, (uint), (ushort), 0, 65535)
BIFL_MAD_SAT_WIDE(int, long, (long), (int), -2147483647 - 1, 2147483647)
BIFL_MAD_SAT_WIDE(uint, ulong, (ulong), (uint), 0, 4294967295u)
BIFL_MAD_SAT_WIDE(char5, int5, BIFL_TO_INT5, BIFL_TO_CHAR5, -128, 127)
BIFL_MAD_SAT_WIDE(uchar5, int5, BIFL_TO_INT5, BIFL_TO_UCHAR5, 0, 255)
BIFL_MAD_SAT_WIDE(short5, int5, BIFL_TO_INT5, BIFL_TO_SHORT5, -32768, 32767)
BIFL_MAD_SAT_WIDE(ushort5, uint5, BIFL_TO_UINT5, BIFL_TO_USHORT5, 0, 65535)
BIFL_MAD_SAT_WIDE(int5, long5, BIFL_TO_LONG5, BIFL_TO_INT5, -2147483647 - 1, 2147483647)
BIFL_MAD_SAT_WIDE(uint5, ulong5, BIFL_TO_ULONG5, BIFL_TO_UINT5, 0, 4294967295u)

// 64-bit mad_sat: the 128-bit product as high and low halves, the addend
// added with its carry (and, signed, its sign extension). A signed result
// fits when the high half is the low half's sign extension; otherwise the
// high half's sign says which bound it passed.
#define BIFL_MAD_SAT_64(L, UL)                                                                           \
  BIFL_OVERLOAD UL mad_sat(UL a, UL b, UL c) {                                                           \
    UL low = a * b, sum = low + c;                                                                       \
    return ((mul_hi(a, b) != 0) | (sum < low)) ? (UL)0xffffffffffffffffu : sum;                               \
  }                                                                                                      \
  BIFL_OVERLOAD L mad_sat(L a, L b, L c) {                                                               \
    UL low = __builtin_astype(a, UL) * __builtin_astype(b, UL);                                          \
    UL sum = low + __builtin_astype(c, UL);                                                              \
    L high = mul_hi(a, b) + (c >> 63) + __builtin_astype(sum < low ? (UL)1 : (UL)0, L);                  \
    L result = __builtin_astype(sum, L);                                                                 \
    L bound = high < 0 ? (L)(-9223372036854775807l - 1) : (L)9223372036854775807l;                       \
    return high == (result >> 63) ? result : bound;                                                      \
  }

BIFL_MAD_SAT_64(long, ulong)
BIFL_MAD_SAT_64(long5, ulong5)

BIFL_OVERLOAD uint dpa(uchar4 a, uchar4 b, uint acc) {
  return (uint)__builtin_sarvoth_idpadd_v4u8(__builtin_astype(a, char4), __builtin_astype(b, char4), (int)acc);
}
