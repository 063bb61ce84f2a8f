// Comparison evaluators: three predicate sets (integer equality IEQ.., float comparison FCMP.., integer ordering
// ICMP..) in five shapes (per lane, all, all per half, any, any per half). Predicate code in payload word 0; result
// lanes all ones or zero at the operands' lane width.
#include "cfold.h"
#include "lir_eval.h"

namespace lir_eval {

namespace {

int modelCompare(uint32_t width, int relation, uint64_t a, uint64_t b) {
  uint32_t a32 = static_cast<uint32_t>(a), b32 = static_cast<uint32_t>(b);
  switch (width) {
  case lir_width_16:
    return relation == 0 ? cfold_cmp_eq_f16(a32, b32) : relation == 1 ? cfold_cmp_lt_f16(a32, b32) : cfold_cmp_le_f16(a32, b32);
  case lir_width_32:
    return relation == 0 ? cfold_cmp_eq_f32(a32, b32) : relation == 1 ? cfold_cmp_lt_f32(a32, b32) : cfold_cmp_le_f32(a32, b32);
  default:
    return relation == 0 ? cfold_cmp_eq_f64(a, b) : relation == 1 ? cfold_cmp_lt_f64(a, b) : cfold_cmp_le_f64(a, b);
  }
}

bool floatPredicate(uint32_t code, uint32_t width, uint64_t a, uint64_t b) {
  enum { kEq, kLt, kLe };
  switch (code) {
  case 10:
    return modelCompare(width, kEq, a, b);
  case 11:
    return !modelCompare(width, kEq, a, b);
  case 12:
    return !modelCompare(width, kLt, a, b) && !lir_lane_is_nan(width, a) && !lir_lane_is_nan(width, b);
  case 13:
    return !modelCompare(width, kLe, a, b) && !lir_lane_is_nan(width, a) && !lir_lane_is_nan(width, b);
  case 14:
    return modelCompare(width, kLe, a, b);
  default:
    return modelCompare(width, kLt, a, b);
  }
}

bool orderingPredicate(uint32_t code, uint32_t bits, uint64_t a, uint64_t b) {
  int64_t sa = lir_lane_sign_extend(a, bits), sb = lir_lane_sign_extend(b, bits);
  switch (code) {
  case 0:
    return a == b;
  case 1:
    return a != b;
  case 2:
    return sa >= sb;
  case 3:
    return sa > sb;
  case 4:
    return sa <= sb;
  case 5:
    return sa < sb;
  case 6:
    return a >= b;
  case 7:
    return a > b;
  case 8:
    return a <= b;
  default:
    return a < b;
  }
}

} // namespace

// The selector is the predicate set or-ed with the shape. Float comparisons of 8-bit lanes are declined.
lir_node *evalCompare(lir_context *, lir_node *node, uint32_t selector) {
  uint32_t set = selector & ~LIR_SEL_SHAPE_MASK, shape = selector & LIR_SEL_SHAPE_MASK;
  lir_lanes l = lir_lanes_of(node->type);
  if (l.width > lir_width_64 || (set == LIR_SEL_FLOAT_ORDER && l.width == lir_width_8))
    return nullptr;
  const uint8_t *a = operandBytes(node, 0, l.total());
  const uint8_t *b = operandBytes(node, 1, l.total());
  if (!a || !b)
    return nullptr;
  uint32_t code = node->payload[0];
  auto predicate = [&](uint32_t i) {
    uint64_t x = lir_lane_load(a, l.bytes, i), y = lir_lane_load(b, l.bytes, i);
    if (set == LIR_SEL_EQUALITY)
      return code == 0 ? x == y : x != y;
    if (set == LIR_SEL_FLOAT_ORDER)
      return floatPredicate(code, l.width, x, y);
    return orderingPredicate(code, l.bits(), x, y);
  };
  bool lanes[16];
  if (shape == LIR_SEL_PER_LANE) {
    for (uint32_t i = 0; i < l.count; ++i)
      lanes[i] = predicate(i);
  } else {
    bool isAll = shape == LIR_SEL_ALL || shape == LIR_SEL_ALL_HALVES;
    // The whole vector is one group or two halves split at count / 2.
    uint32_t half = shape == LIR_SEL_ALL_HALVES || shape == LIR_SEL_ANY_HALVES ? l.count / 2 : 0;
    bool low = isAll, high = isAll;
    for (uint32_t i = 0; i < l.count; ++i) {
      bool &group = i < half ? low : high;
      group = isAll ? group && predicate(i) : group || predicate(i);
    }
    for (uint32_t i = 0; i < l.count; ++i)
      lanes[i] = i < half ? low : high;
  }
  uint8_t out[kMaxValueBytes];
  for (uint32_t i = 0; i < l.count; ++i)
    lir_lane_store(out, l.bytes, i, lanes[i] ? lir_lane_mask(l.bits()) : 0);
  return commit(node, out, l.total());
}

} // namespace lir_eval
