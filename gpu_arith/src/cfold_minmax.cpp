// Minimum and maximum in the NaN-propagating and the NaN-ignoring form.
#include "cfold_minmax.h"
#include "cfold_core.h"

using namespace cfold;

namespace {

// The comparison is strict, so b is returned when the keys are equal. Callers settle NaN operands
// first; there is no test for them here.
template <class F> typename F::Word minOf(typename F::Word a, typename F::Word b) {
  return key<F>(a) < key<F>(b) ? a : b;
}

// The operands of the comparison are swapped rather than its sense reversed, so equal keys return
// b here too, as in minOf.
template <class F> typename F::Word maxOf(typename F::Word a, typename F::Word b) {
  return key<F>(b) < key<F>(a) ? a : b;
}

// NaNs are settled before the ordering: one NaN operand is enough for chooseNan to supply the
// result, and a number on the other side is dropped.
template <class F> typename F::Word minNan(typename F::Word a, typename F::Word b) {
  if (isNan<F>(a) || isNan<F>(b))
    return chooseNan<F>(a, b);
  return minOf<F>(a, b);
}

template <class F> typename F::Word maxNan(typename F::Word a, typename F::Word b) {
  if (isNan<F>(a) || isNan<F>(b))
    return chooseNan<F>(a, b);
  return maxOf<F>(a, b);
}

// A single NaN operand is ignored; two NaNs still give a NaN.
template <class F> bool ignoreNans(typename F::Word a, typename F::Word b, typename F::Word &result) {
  bool nanA = isNan<F>(a), nanB = isNan<F>(b);
  // Returning false leaves result unwritten, so a caller may read it only after a true return.
  if (!nanA && !nanB)
    return false;
  // With one NaN the other operand comes back bit for bit: a = NaN and b = 1.0 give 1.0.
  result = nanA && nanB ? chooseNan<F>(a, b) : nanA ? b : a;
  return true;
}

template <class F> typename F::Word minNum(typename F::Word a, typename F::Word b) {
  typename F::Word r;
  // r starts uninitialized and is read only once ignoreNans has set it; otherwise both operands
  // are numbers and the ordering decides.
  return ignoreNans<F>(a, b, r) ? r : minOf<F>(a, b);
}

template <class F> typename F::Word maxNum(typename F::Word a, typename F::Word b) {
  typename F::Word r;
  return ignoreNans<F>(a, b, r) ? r : maxOf<F>(a, b);
}

} // namespace

uint32_t cfold_min_nan_f16(uint32_t a, uint32_t b) { return minNan<F16>(a, b); }
uint32_t cfold_min_nan_f32(uint32_t a, uint32_t b) { return minNan<F32>(a, b); }
uint64_t cfold_min_nan_f64(uint64_t a, uint64_t b) { return minNan<F64>(a, b); }
uint32_t cfold_max_nan_f16(uint32_t a, uint32_t b) { return maxNan<F16>(a, b); }
uint32_t cfold_max_nan_f32(uint32_t a, uint32_t b) { return maxNan<F32>(a, b); }
uint64_t cfold_max_nan_f64(uint64_t a, uint64_t b) { return maxNan<F64>(a, b); }

uint32_t cfold_min_f16(uint32_t a, uint32_t b) { return minNum<F16>(a, b); }
uint32_t cfold_min_f32(uint32_t a, uint32_t b) { return minNum<F32>(a, b); }
uint64_t cfold_min_f64(uint64_t a, uint64_t b) { return minNum<F64>(a, b); }
uint32_t cfold_max_f16(uint32_t a, uint32_t b) { return maxNum<F16>(a, b); }
uint32_t cfold_max_f32(uint32_t a, uint32_t b) { return maxNum<F32>(a, b); }
uint64_t cfold_max_f64(uint64_t a, uint64_t b) { return maxNum<F64>(a, b); }
