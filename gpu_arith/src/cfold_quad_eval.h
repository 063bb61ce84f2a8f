// The interpolation step of the quadratic-table operations, shared by the library and by the generator that
// fits the table's rows, so that the rows are fitted to exactly the arithmetic that evaluates them.
#ifndef VESK_GPU_ARITH_CFOLD_QUAD_EVAL_H
#define VESK_GPU_ARITH_CFOLD_QUAD_EVAL_H

#include <cstdint>

namespace cfold {

// One table row: four signed 64-bit coefficients held as eight 32-bit words, low word first, in the order
// A (w1:w0), C (w3:w2), B (w5:w4), D (w7:w6).
struct QuadRow {
  uint32_t w[8];
};

inline int64_t quadCoef(const QuadRow &row, int i) {
  return int64_t(uint64_t(row.w[2 * i]) | uint64_t(row.w[2 * i + 1]) << 32);
}

// The interpolated value for the 20-bit segment offset x, roughly D + B x/2^17 + C x^2/2^36 + A x^3/2^55,
// computed with the hardware's truncations. Products and sums wrap modulo 2^64 as the hardware's do.
inline int32_t quadEval(uint32_t x, const QuadRow &row) {
  uint64_t a = uint64_t(quadCoef(row, 0)), c = uint64_t(quadCoef(row, 1));
  uint64_t b = uint64_t(quadCoef(row, 2)), d = uint64_t(quadCoef(row, 3));
  x &= 0xfffff;
  uint64_t xh = x >> 10, xm = x >> 5;
  uint64_t q = (xm * xm) >> 12;
  uint64_t p = uint64_t(int64_t(a * xh) >> 5);
  uint64_t qc = p + c * 16;
  uint64_t s = d * (uint64_t(1) << 18) + 2 * b * x + qc * q;
  return int32_t(uint32_t(s >> 18));
}

} // namespace cfold

#endif
