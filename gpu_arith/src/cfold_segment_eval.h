// The segment evaluations of the special-function unit: arctangent, base-2 logarithm and sine rows, each a cubic
// in the offset within its segment computed with the unit's own fixed-point steps. Shared by the library and by
// the generator that fits the rows, so that the rows are fitted to exactly the arithmetic that evaluates them.
#ifndef VESK_GPU_ARITH_CFOLD_SEGMENT_EVAL_H
#define VESK_GPU_ARITH_CFOLD_SEGMENT_EVAL_H

#include <cstdint>

namespace cfold {

// Arctangent row p0..p7 at the 23-bit offset x, as a 64-bit fixed-point value: roughly
// (p7:p6) 2^19 + (p5:p4) x + ((x^2 >> 23) H) >> 10 with H = (p2 2^23 + (p1:p0) x) >> 18, formed on 32-bit words
// with the unit's partial carries (the carry of L + M reaches the high word through the middle term).
inline uint64_t atanRowEval(const uint32_t *p, uint32_t x) {
  const uint64_t x64 = x;
  uint64_t p0x = uint64_t(p[0]) * x64;
  uint32_t f = uint32_t((((p0x + (uint64_t(p[2] & 0x7ffffffu) << 23)) & ((uint64_t(1) << 50) - 1)) >> 32) << 14);
  uint32_t g = uint32_t(((uint64_t(p[1]) * x64) & 0x3ffff) << 14);
  uint32_t h = ((32u * p[2] + (uint32_t(p0x) >> 18)) & 0x3fffu) + f + g;
  bool negative = int32_t(f + g) < 0;
  uint64_t k = ((x64 * x64) & ((uint64_t(1) << 46) - 1)) >> 23;
  uint32_t n = negative ? uint32_t(0) - uint32_t(k) : 0;
  uint32_t l = (n & 0x3ffu) << 22;
  uint64_t kh = k * h;
  uint32_t m = uint32_t((kh & ((uint64_t(1) << 42) - 1)) >> 10);
  uint32_t low = uint32_t(p[4]) * x + (p[6] << 19) + l + m;
  uint32_t mid24 = (n + uint32_t((kh >> 32) & 0x7fffff)) & 0xffffffu;
  int32_t mid = int32_t(mid24 << 8) >> 8;
  uint64_t carrySum = ((x64 * p[4]) & ((uint64_t(1) << 55) - 1)) + (uint64_t(p[6]) << 19) + uint32_t(l + m);
  uint32_t high = ((p[7] & 0x1fffu) << 19) + p[5] * x + uint32_t(mid >> 10) + uint32_t((carrySum >> 32) & 0xffffff);
  return uint64_t(high) << 32 | low;
}

// Sine row p0..p7 at the 23-bit offset x: (p7:p6) 2^19 + (p5:p4) x + (((p3:p2) 2^23 + (p1:p0) x) >> 18) o >> 10
// with o = x^2 >> 23, on 64-bit words.
inline uint64_t trigRowEval(const uint32_t *p, uint32_t x) {
  auto pair = [p](int i) { return uint64_t(p[i]) | uint64_t(p[i + 1]) << 32; };
  uint64_t v = (pair(2) << 23) + pair(0) * x;
  uint64_t o = (uint64_t(x) * x) >> 23;
  uint64_t w = uint64_t(int64_t(v) >> 18) * o;
  return (pair(6) << 19) + pair(4) * x + uint64_t(int64_t(w) >> 10);
}

// Logarithm row p0..p5 at the interpolation value x with the range's shift s: the fraction
// 4 (p5:p4) + (p2 x - p1 x^2/2^22 + p0 x^3/2^40) >> s in units of 2^-55, before any complement.
inline uint64_t log2RowEval(const uint32_t *p, uint32_t x, int s) {
  uint64_t q = (uint64_t(x) * x) >> 10;
  int32_t o = int32_t(uint32_t((uint64_t(x) * p[0]) >> 18) - p[1]);
  int64_t t = int64_t(x) * int32_t(p[2]) + ((int64_t(q) * o) >> 12);
  uint64_t d = uint64_t(p[4]) | uint64_t(p[5]) << 32;
  return uint64_t(t >> s) + 4 * d;
}

} // namespace cfold

#endif
