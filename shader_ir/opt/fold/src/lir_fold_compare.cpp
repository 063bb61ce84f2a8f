// Comparison folders: integer equality, integer order and float order, lane by lane, reduced over all lanes or over
// each half of them. Float lanes are compared by the GPU arithmetic model's ordered comparisons; a true lane is all
// ones of the node's width, a false lane 0.
#include "cfold.h"
#include "lir_fold_internal.h"

using namespace lir_fold;
using namespace cfold_shader_ir;

namespace {

// Signed conditions compare the copies extended from bit `bits` - 1, while equality and the
// unsigned conditions compare the raw 64-bit words, so a caller must pass lanes with nothing set
// above `bits`. With 8-bit lanes 0xff and 0x01, SLT holds (-1 < 1) but ULT does not (255 < 1).
bool integerHolds(uint32_t cond, uint64_t a, uint64_t b, uint32_t bits) {
  int64_t sa = lir_lane_sign_extend(a, bits), sb = lir_lane_sign_extend(b, bits);
  switch (cond) {
  case LIR_CMP_EQ:
    return a == b;
  case LIR_CMP_NE:
    return a != b;
  case LIR_CMP_SGE:
    return sa >= sb;
  case LIR_CMP_SGT:
    return sa > sb;
  case LIR_CMP_SLE:
    return sa <= sb;
  case LIR_CMP_SLT:
    return sa < sb;
  case LIR_CMP_UGE:
    return a >= b;
  case LIR_CMP_UGT:
    return a > b;
  case LIR_CMP_ULE:
    return a <= b;
  // Unsigned less-than, and also the answer for a condition code that has no case above.
  default:
    return a < b;
  }
}

// eq, lt and le of the float format: 0, 1, 2.
int modelCompare(uint32_t width, int relation, uint64_t a, uint64_t b) {
  uint32_t a32 = uint32_t(a), b32 = uint32_t(b);
  switch (width) {
  case lir_width_16:
    return relation == 0 ? cfold_cmp_eq_f16(a32, b32) : relation == 1 ? cfold_cmp_lt_f16(a32, b32)
                                                                      : cfold_cmp_le_f16(a32, b32);
  case lir_width_32:
    return relation == 0 ? cfold_cmp_eq_f32(a32, b32) : relation == 1 ? cfold_cmp_lt_f32(a32, b32)
                                                                      : cfold_cmp_le_f32(a32, b32);
  default:
    return relation == 0 ? cfold_cmp_eq_f64(a, b) : relation == 1 ? cfold_cmp_lt_f64(a, b) : cfold_cmp_le_f64(a, b);
  }
}

// Builds six conditions from the model's eq, lt and le. Greater-than forms are negations of lt and
// le, which alone would turn true on a NaN, hence the `ordered` term.
bool floatHolds(uint32_t cond, uint64_t a, uint64_t b, uint32_t width) {
  enum { kEq, kLt, kLe };
  bool ordered = !lir_lane_is_nan(width, a) && !lir_lane_is_nan(width, b);
  switch (cond) {
  case LIR_CMP_OEQ:
    return modelCompare(width, kEq, a, b);
  case LIR_CMP_UNE:
    // No `ordered` term here: a NaN makes eq fail, and the negation then reports the lanes as
    // unequal, which is what an unordered condition needs.
    return !modelCompare(width, kEq, a, b);
  case LIR_CMP_OGE:
    // For a NaN against 1.0, lt is false and its negation true; `ordered` brings the result back
    // to false.
    return ordered && !modelCompare(width, kLt, a, b);
  case LIR_CMP_OGT:
    return ordered && !modelCompare(width, kLe, a, b);
  case LIR_CMP_OLE:
    return modelCompare(width, kLe, a, b);
  default:
    return modelCompare(width, kLt, a, b);
  }
}

// Equality looks only at whether the condition is LIR_CMP_EQ; Integer and Float pass it on to
// integerHolds and floatHolds.
enum class Test { Equality, Integer, Float };
// PerLane keeps one verdict per lane. All and Any spread one verdict over the whole node, and the
// Halves forms give each half its own.
enum class Shape2 { PerLane, All, Any, AllHalves, AnyHalves };

// The lanes of the two operands under the test, combined by the shape; every result lane all ones or 0.
lir_node *compare(lir_context *context, lir_node *node, Test test, Shape2 shape) {
  lir_lanes s = lir_lanes_of(node->type);
  const uint8_t *a = components(node, 0, s.total()), *b = components(node, 1, s.total());
  // A node that fails here is returned unfolded. The float width test matters because modelCompare
  // would treat 8-bit lanes as fp64 in its default case.
  if (!shapeOk(s) || !a || !b || (test == Test::Float && !isFloatWidth(s.width)))
    return node;
  // The condition code sits in the first payload word of the node.
  uint32_t cond = node->payload[0];
  auto holds = [&](uint32_t i) {
    uint64_t x = lir_lane_load(a, s.bytes, i), y = lir_lane_load(b, s.bytes, i);
    switch (test) {
    case Test::Equality:
      return cond == LIR_CMP_EQ ? x == y : x != y;
    case Test::Integer:
      return integerHolds(cond, x, y, s.bits());
    default:
      return floatHolds(cond, x, y, s.width);
    }
  };
  bool lanes[kMaxLanes];
  if (shape == Shape2::PerLane) {
    for (uint32_t i = 0; i < s.count; ++i)
      lanes[i] = holds(i);
  } else {
    bool isAll = shape == Shape2::All || shape == Shape2::AllHalves;
    // With no halves the split is at 0, so every lane falls in the high group and `low` is never
    // used. An odd count gives the extra lane to the high half: 3 lanes split as 1 and 2.
    uint32_t half = shape == Shape2::AllHalves || shape == Shape2::AnyHalves ? s.count / 2 : 0;
    // Both groups start at the neutral value, true for an AND and false for an OR.
    bool low = isAll, high = isAll;
    // The high half is decided last: the scan stops once its value is settled.
    for (uint32_t i = 0; i < s.count && high == isAll; ++i) {
      // `high` cannot change while i is below `half`, so a settled low half never ends the scan
      // early. For AnyHalves over lane results 0, 0, 1, 0 the low group stays false, lane 2
      // settles the high group, lane 3 is not tested, and the output is 0, 0, ones, ones.
      bool &group = i < half ? low : high;
      group = isAll ? group && holds(i) : group || holds(i);
    }
    for (uint32_t i = 0; i < s.count; ++i)
      lanes[i] = i < half ? low : high;
  }
  uint8_t out[kMaxBytes];
  for (uint32_t i = 0; i < s.count; ++i)
    lir_lane_store(out, s.bytes, i, lanes[i] ? lir_lane_mask(s.bits()) : 0);
  return buildLanes(context, node, s.width, s.count, out);
}

// The reducers of one width: every lane of a node of that width compared by the comparator.
template <typename Word, typename Cmp>
lir_node *reduce(lir_context *context, lir_node *node, uint32_t width, Cmp cmp, bool isAll, bool halves) {
  lir_lanes s = lir_lanes_of(node->type);
  const uint8_t *a = components(node, 0, s.total()), *b = components(node, 1, s.total());
  // The exact width is required since the comparator is written for one lane size and Word must
  // hold the lane.
  if (s.width != width || !shapeOk(s) || !a || !b)
    return node;
  uint32_t cond = node->payload[0];
  // The comparator must return exactly this mask or 0, because its words are combined bitwise and
  // stored as the result. For 16-bit lanes the mask is 0xffff; a comparator returning 1 for true
  // would leave 0xffff & 1 = 1 and end an AND scan as if it had failed.
  Word all = Word(lir_lane_mask(s.bits()));
  uint32_t half = halves ? s.count / 2 : 0;
  Word low = isAll ? all : 0, high = low;
  // Stops as soon as the high group leaves its starting value, as in compare.
  for (uint32_t i = 0; i < s.count && high == (isAll ? all : 0); ++i) {
    Word &group = i < half ? low : high;
    Word r = cmp(cond, Word(lir_lane_load(a, s.bytes, i)), Word(lir_lane_load(b, s.bytes, i)));
    group = isAll ? Word(group & r) : Word(group | r);
  }
  uint8_t out[kMaxBytes];
  for (uint32_t i = 0; i < s.count; ++i)
    lir_lane_store(out, s.bytes, i, i < half ? low : high);
  return buildLanes(context, node, s.width, s.count, out);
}

} // namespace

// The masks drop bits above the lane, which integerHolds would otherwise count in equality and
// unsigned order: 0x1ff and 0xff are equal as 8-bit lanes.
uint32_t lir_fold_icmp8(uint32_t cond, uint32_t a, uint32_t b) { return integerHolds(cond, a & 0xff, b & 0xff, 8) ? 0xff : 0; }
uint32_t lir_fold_icmp16(uint32_t cond, uint32_t a, uint32_t b) {
  return integerHolds(cond, a & 0xffff, b & 0xffff, 16) ? 0xffff : 0;
}
uint32_t lir_fold_icmp32(uint32_t cond, uint32_t a, uint32_t b) { return integerHolds(cond, a, b, 32) ? 0xffffffffu : 0; }
uint64_t lir_fold_icmp64(uint32_t cond, uint64_t a, uint64_t b) { return integerHolds(cond, a, b, 64) ? ~uint64_t{0} : 0; }
// Takes raw fp64 bits and has the same signature as lir_fold_icmp64, so either can drive the
// 64-bit half reducers.
uint64_t lir_fold_cmp_f64(uint32_t cond, uint64_t a, uint64_t b) {
  return floatHolds(cond, a, b, lir_width_64) ? ~uint64_t{0} : 0;
}

lir_node *lir_fold_all_lanes16(lir_context *c, lir_node *n, lir_fold_cmp32_fn cmp) {
  return reduce<uint32_t>(c, n, lir_width_16, cmp, true, false);
}
lir_node *lir_fold_any_lane16(lir_context *c, lir_node *n, lir_fold_cmp32_fn cmp) {
  return reduce<uint32_t>(c, n, lir_width_16, cmp, false, false);
}
lir_node *lir_fold_all_lanes32(lir_context *c, lir_node *n, lir_fold_cmp32_fn cmp) {
  return reduce<uint32_t>(c, n, lir_width_32, cmp, true, false);
}
lir_node *lir_fold_any_lane32(lir_context *c, lir_node *n, lir_fold_cmp32_fn cmp) {
  return reduce<uint32_t>(c, n, lir_width_32, cmp, false, false);
}
// On a two-lane node each half is a single lane, so the AND and OR forms both give the plain
// lane-by-lane result.
lir_node *lir_fold_all_halves64(lir_context *c, lir_node *n, lir_fold_cmp64_fn cmp) {
  return reduce<uint64_t>(c, n, lir_width_64, cmp, true, true);
}
lir_node *lir_fold_any_halves64(lir_context *c, lir_node *n, lir_fold_cmp64_fn cmp) {
  return reduce<uint64_t>(c, n, lir_width_64, cmp, false, true);
}

// ---- the folders ----

lir_node *lir_fold_int_eq(lir_context *c, lir_node *n) { return compare(c, n, Test::Equality, Shape2::PerLane); }
lir_node *lir_fold_int_eq_all(lir_context *c, lir_node *n) { return compare(c, n, Test::Equality, Shape2::All); }
lir_node *lir_fold_int_eq_any(lir_context *c, lir_node *n) { return compare(c, n, Test::Equality, Shape2::Any); }
lir_node *lir_fold_int_eq_all_halves(lir_context *c, lir_node *n) {
  return compare(c, n, Test::Equality, Shape2::AllHalves);
}
lir_node *lir_fold_int_eq_any_halves(lir_context *c, lir_node *n) {
  return compare(c, n, Test::Equality, Shape2::AnyHalves);
}
lir_node *lir_fold_int_cmp(lir_context *c, lir_node *n) { return compare(c, n, Test::Integer, Shape2::PerLane); }
lir_node *lir_fold_float_cmp(lir_context *c, lir_node *n) { return compare(c, n, Test::Float, Shape2::PerLane); }
lir_node *lir_fold_float_cmp_all(lir_context *c, lir_node *n) { return compare(c, n, Test::Float, Shape2::All); }
lir_node *lir_fold_float_cmp_any(lir_context *c, lir_node *n) { return compare(c, n, Test::Float, Shape2::Any); }

// The reductions the dispatcher folds itself, each width by the reducer or comparator its table names; float
// lanes of 8 bits do not exist and stay.
lir_node *lir_fold_float_cmp_all_halves(lir_context *c, lir_node *n) {
  if (lir_type_width_class(n->type) == lir_width_64)
    return lir_fold_all_halves64(c, n, lir_fold_cmp_f64);
  return compare(c, n, Test::Float, Shape2::AllHalves);
}
lir_node *lir_fold_float_cmp_any_halves(lir_context *c, lir_node *n) {
  if (lir_type_width_class(n->type) == lir_width_64)
    return lir_fold_any_halves64(c, n, lir_fold_cmp_f64);
  return compare(c, n, Test::Float, Shape2::AnyHalves);
}
lir_node *lir_fold_int_cmp_all(lir_context *c, lir_node *n) {
  switch (lir_type_width_class(n->type)) {
  case lir_width_16:
    return lir_fold_all_lanes16(c, n, lir_fold_icmp16);
  case lir_width_32:
    return lir_fold_all_lanes32(c, n, lir_fold_icmp32);
  // 8- and 64-bit lanes take the general path; integerHolds decides the lanes on either route, so
  // the verdicts follow the same rules.
  default:
    return compare(c, n, Test::Integer, Shape2::All);
  }
}
lir_node *lir_fold_int_cmp_any(lir_context *c, lir_node *n) {
  switch (lir_type_width_class(n->type)) {
  case lir_width_16:
    return lir_fold_any_lane16(c, n, lir_fold_icmp16);
  case lir_width_32:
    return lir_fold_any_lane32(c, n, lir_fold_icmp32);
  default:
    return compare(c, n, Test::Integer, Shape2::Any);
  }
}
lir_node *lir_fold_int_cmp_all_halves(lir_context *c, lir_node *n) {
  // Only 64-bit lanes have a half reducer; narrower ones are split by compare, at the same count /
  // 2 boundary.
  if (lir_type_width_class(n->type) == lir_width_64)
    return lir_fold_all_halves64(c, n, lir_fold_icmp64);
  return compare(c, n, Test::Integer, Shape2::AllHalves);
}
lir_node *lir_fold_int_cmp_any_halves(lir_context *c, lir_node *n) {
  if (lir_type_width_class(n->type) == lir_width_64)
    return lir_fold_any_halves64(c, n, lir_fold_icmp64);
  return compare(c, n, Test::Integer, Shape2::AnyHalves);
}
