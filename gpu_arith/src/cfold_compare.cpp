// Comparisons, the total order and the NaN choosers.
#include "cfold_compare.h"
#include "cfold_core.h"
#include "cfold_instance.h"

using namespace cfold;

namespace {

// Compares bit patterns using integers only. The eq, lt and le tests are false for NaNs and treat
// both zeros as equal, whereas the total order uses key alone, so NaNs take part and -0 sorts
// below +0. The rest tests for identical results, sorts the ratio of two fp32 magnitudes into
// classes, and picks one of two NaNs.
template <class F> bool bothZero(typename F::Word a, typename F::Word b) { return (magOf<F>(a) | magOf<F>(b)) == 0; }

template <class F> int cmpEq(typename F::Word a, typename F::Word b) {
  if (isNan<F>(a) || isNan<F>(b))
    return 0;
  // Apart from the zeros, each non-NaN value has a single pattern, so equal patterns suffice.
  return bothZero<F>(a, b) || a == b;
}

template <class F> int cmpLt(typename F::Word a, typename F::Word b) {
  // key gives -0 the value -1 and +0 the value 0, so without the bothZero test -0 would be less
  // than +0.
  if (isNan<F>(a) || isNan<F>(b) || bothZero<F>(a, b))
    return 0;
  return key<F>(a) < key<F>(b);
}

template <class F> int cmpLe(typename F::Word a, typename F::Word b) {
  if (isNan<F>(a) || isNan<F>(b))
    return 0;
  return bothZero<F>(a, b) || key<F>(a) <= key<F>(b);
}

template <class F> int sameOrNan(typename F::Word a, typename F::Word b) {
  // Unlike cmpEq, any two NaNs match and zeros of opposite sign differ.
  return (isNan<F>(a) && isNan<F>(b)) || a == b;
}

// Exponent and top five significand bits (16 to 31) of an fp32 magnitude, denormals brought to normal form.
void ratioParts(uint32_t x, int &e, uint32_t &top5) {
  int biased = expOf<F32>(x);
  uint32_t frac = x & F32::FracMask;
  if (biased != 0) {
    e = biased;
    // Moves the implicit bit from 23 to 4; 1.5 gives 24.
    top5 = (frac | F32::ImplicitBit) >> 19;
    return;
  }
  if (frac == 0) {
    // Below the -22 of the smallest denormal.
    e = -32;
    top5 = 0;
    return;
  }
  // Needs a non-zero frac, as __builtin_clz(0) is undefined; frac 0x400000 gives shift 0, e 0 and
  // top5 16.
  int shift = __builtin_clz(frac << 9);
  e = -shift;
  top5 = (frac << (shift + 1)) >> 19; // the leading one moved to the implicit position
}

} // namespace

int cfold_cmp_eq_f16(uint32_t a, uint32_t b) { return cmpEq<F16>(a, b); }
int cfold_cmp_eq_f32(uint32_t a, uint32_t b) { return cmpEq<F32>(a, b); }
int cfold_cmp_eq_f64(uint64_t a, uint64_t b) { return cmpEq<F64>(a, b); }
int cfold_cmp_lt_f16(uint32_t a, uint32_t b) { return cmpLt<F16>(a, b); }
int cfold_cmp_lt_f32(uint32_t a, uint32_t b) { return cmpLt<F32>(a, b); }
int cfold_cmp_lt_f64(uint64_t a, uint64_t b) { return cmpLt<F64>(a, b); }
int cfold_cmp_le_f16(uint32_t a, uint32_t b) { return cmpLe<F16>(a, b); }
int cfold_cmp_le_f32(uint32_t a, uint32_t b) { return cmpLe<F32>(a, b); }
int cfold_cmp_le_f64(uint64_t a, uint64_t b) { return cmpLe<F64>(a, b); }

int cfold_total_le_f16(uint32_t a, uint32_t b) { return key<F16>(a) <= key<F16>(b); }
int cfold_total_le_f32(uint32_t a, uint32_t b) { return key<F32>(a) <= key<F32>(b); }
int cfold_total_le_f64(uint64_t a, uint64_t b) { return key<F64>(a) <= key<F64>(b); }

int cfold_same_or_nan_f16(uint32_t a, uint32_t b) { return sameOrNan<F16>(a, b); }
int cfold_same_or_nan_f32(uint32_t a, uint32_t b) { return sameOrNan<F32>(a, b); }
int cfold_same_or_nan_f64(uint64_t a, uint64_t b) { return sameOrNan<F64>(a, b); }

int cfold_ratio_class_f32(uint32_t a, uint32_t b) {
  int eA, eB;
  uint32_t A, B;
  ratioParts(a, eA, A);
  ratioParts(b, eB, B);
  int step;
  // Cross-multiplying avoids a division, and a zero B simply lands in step 12.
  if (4 * A >= 7 * B)
    step = 12;
  else if (4 * A >= 5 * B)
    step = 11;
  else if (8 * A >= 7 * B)
    step = 10;
  else if (8 * A >= 5 * B)
    step = 9;
  else
    step = 8;
  // Each factor of two moves two classes: equal inputs give 10, a ratio of 1.5 gives 11 and a
  // ratio of 2 gives 12.
  int cls = step + 2 * (eA - eB);
  if (cls > 16)
    return 16;
  // 17 marks ratios below class 0, such as 0 over 1.0.
  return cls < 0 ? 17 : cls;
}

namespace cfold_shader_ir {

template <class F> static typename F::Word pickNan(typename F::Word a, typename F::Word b) {
  if (!isNan<F>(a))
    return b;
  if (!isNan<F>(b))
    return a;
  // Ranks by quieted patterns like chooseNan, with ties to b, but returns the operand unquieted.
  return key<F>(quiet<F>(a)) > key<F>(quiet<F>(b)) ? a : b;
}

uint32_t cfold_pick_nan_f16(uint32_t a, uint32_t b) { return pickNan<F16>(a, b); }
uint32_t cfold_pick_nan_f32(uint32_t a, uint32_t b) { return pickNan<F32>(a, b); }

} // namespace cfold_shader_ir
