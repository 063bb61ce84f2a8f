// The test's own reference of the composite opcodes the interpreter evaluates itself: the comparisons reduced over
// every lane or some lane, and the dot product. Written from the opcodes' definitions (lane predicates, the
// reductions, the dot product's rounding after every product and every sum from +0), so that an evaluator that
// reduces, orders or rounds differently is caught by the check rather than trusted on both sides of it.
#include <string.h>

#include "cfold_arith.h"
#include "cfold_compare.h"
#include "cfold_convert.h"
#include "cfold_instance.h"
#include "lir_interp.h"
#include "lir_lanes.h"
#include "lir_opcode.h"
#include "lir_opt_test_equiv.h"

namespace lir_opt_test {

namespace {

uint64_t laneOf(const lir_node *view, uint32_t bytes, uint32_t i) {
  return lir_lane_load(static_cast<const uint8_t *>(view->payload_ptr), bytes, i);
}

// Integer equality: the raw bits; code 0 asks equal, any other code differs.
bool equalityHolds(uint32_t code, uint64_t a, uint64_t b) { return code == 0 ? a == b : a != b; }

// The outcome of comparing two lanes, as a bit: which of the relations below holds.
enum Outcome : uint8_t { kLess = 1, kEqual = 2, kGreater = 4, kUnordered = 8 };

// Integer ordering, operand 0 on the left: for each code, whether the lanes are read signed and the outcomes
// that make it true; codes past 8 are unsigned less-than.
struct IntegerCondition {
  bool isSigned;
  uint8_t accepts;
};
constexpr IntegerCondition kIntegerConditions[10] = {
    {false, kEqual},           {false, kLess | kGreater}, {true, kEqual | kGreater}, {true, kGreater},
    {true, kLess | kEqual},    {true, kLess},             {false, kEqual | kGreater}, {false, kGreater},
    {false, kLess | kEqual},   {false, kLess},
};

bool orderHolds(uint32_t code, uint64_t a, uint64_t b, uint32_t bits) {
  const IntegerCondition &c = kIntegerConditions[code < 9 ? code : 9];
  bool less = c.isSigned ? lir_lane_sign_extend(a, bits) < lir_lane_sign_extend(b, bits) : a < b;
  uint8_t outcome = a == b ? kEqual : less ? kLess : kGreater;
  return (c.accepts & outcome) != 0;
}

// Float conditions 10 to 14 by the outcomes that make them true; any other code is ordered less-than.
uint8_t floatAccepts(uint32_t code) {
  static const uint8_t kAccepts[5] = {kEqual, kUnordered | kLess | kGreater, kEqual | kGreater, kGreater,
                                      kLess | kEqual};
  return code >= 10 && code <= 14 ? kAccepts[code - 10] : uint8_t(kLess);
}

// The outcome of two float lanes: unordered when either is a NaN (told from the bits); else the model's ordered
// equality and less-than of the lane's format decide (+0 and -0 are equal).
uint8_t floatOutcome(uint32_t width, uint64_t a, uint64_t b) {
  uint64_t magnitude = width == lir_width_16 ? 0x7fff : width == lir_width_32 ? 0x7fffffff : 0x7fffffffffffffffull;
  uint64_t infinity = width == lir_width_16 ? 0x7c00 : width == lir_width_32 ? 0x7f800000 : 0x7ff0000000000000ull;
  if ((a & magnitude) > infinity || (b & magnitude) > infinity)
    return kUnordered;
  int equal, less;
  if (width == lir_width_16) {
    equal = cfold_cmp_eq_f16(uint32_t(a), uint32_t(b));
    less = cfold_cmp_lt_f16(uint32_t(a), uint32_t(b));
  } else if (width == lir_width_32) {
    equal = cfold_cmp_eq_f32(uint32_t(a), uint32_t(b));
    less = cfold_cmp_lt_f32(uint32_t(a), uint32_t(b));
  } else {
    equal = cfold_cmp_eq_f64(a, b);
    less = cfold_cmp_lt_f64(a, b);
  }
  return equal ? kEqual : less ? kLess : kGreater;
}

bool floatHolds(uint32_t code, uint64_t a, uint64_t b, uint32_t width) {
  return (floatAccepts(code) & floatOutcome(width, a, b)) != 0;
}

// A comparison reduced over the whole vector: `all` asks the predicate to hold in every lane, else in some lane;
// the answer, as a mask of the lane width, fills every result lane.
int reduction(lir_node *node, bool all, std::vector<uint8_t> &value) {
  lir_node *a = lir_interp_operand_as_const(node, 0), *b = lir_interp_operand_as_const(node, 1);
  lir_lanes lanes = lir_lanes_of(node->type);
  if (!a || !b || !lanes.count || lir_type_byte_size(a->type) < lanes.total() ||
      lir_type_byte_size(b->type) < lanes.total())
    return 0;
  bool isFloat = node->opcode == LIR_OP_FCMP_ALL || node->opcode == LIR_OP_FCMP_ANY;
  if (isFloat && lanes.width == lir_width_8)
    return 0; // no 8-bit floats
  uint32_t code = node->payload[0];
  bool answer = all;
  for (uint32_t i = 0; i < lanes.count; ++i) {
    uint64_t x = laneOf(a, lanes.bytes, i), y = laneOf(b, lanes.bytes, i);
    bool holds = isFloat ? floatHolds(code, x, y, lanes.width)
                 : node->opcode == LIR_OP_IEQ_ALL || node->opcode == LIR_OP_IEQ_ANY
                     ? equalityHolds(code, x, y)
                     : orderHolds(code, x, y, lanes.bits());
    answer = all ? answer && holds : answer || holds;
  }
  value.assign(lanes.total(), answer ? 0xff : 0);
  return 1;
}

// The dot product of operand 0's lanes with operand 1's: the accumulator starts at +0 and takes every product,
// rounded to nearest before it is added, lane 0 first; every sum is rounded to nearest. fp16 and fp32 only.
int dotProduct(lir_node *node, std::vector<uint8_t> &value) {
  using namespace cfold_shader_ir;
  lir_node *a = lir_interp_operand_as_const(node, 0), *b = lir_interp_operand_as_const(node, 1);
  uint32_t width = lir_type_width_class(node->type);
  if (!a || !b || (width != lir_width_16 && width != lir_width_32))
    return 0;
  uint32_t bytes = lir_width_class_bytes(width), terms = lir_type_count(a->type);
  if (lir_type_byte_size(b->type) < terms * bytes || lir_type_byte_size(a->type) < terms * bytes)
    return 0;
  uint32_t sum = 0; // +0 in either format
  for (uint32_t i = 0; i < terms; ++i) {
    uint32_t x = uint32_t(laneOf(a, bytes, i)), y = uint32_t(laneOf(b, bytes, i));
    if (width == lir_width_16)
      sum = cfold_add_f16(sum, cfold_mul_f16(x, y, CFOLD_ROUND_TE, 0), CFOLD_ROUND_TE, 0);
    else
      sum = cfold_add_f32(sum, cfold_f64_to_f32(cfold_mul_f32_to_f64(x, y, 0), CFOLD_ROUND_TE),
                          CFOLD_ROUND_TE, 0);
  }
  value.assign(bytes, 0);
  memcpy(value.data(), &sum, bytes);
  return 1;
}

} // namespace

bool isCompositeOpcode(lir_opcode op) {
  static const lir_opcode kComposites[] = {LIR_OP_IEQ_ALL, LIR_OP_IEQ_ANY, LIR_OP_FCMP_ALL, LIR_OP_FCMP_ANY,
                                           LIR_OP_ICMP_ALL, LIR_OP_ICMP_ANY, LIR_OP_DOT};
  for (lir_opcode composite : kComposites)
    if (op == composite)
      return true;
  return false;
}

int compositeReference(lir_node *node, std::vector<uint8_t> &value) {
  switch (node->opcode) {
  case LIR_OP_IEQ_ALL:
  case LIR_OP_FCMP_ALL:
  case LIR_OP_ICMP_ALL:
    return reduction(node, true, value);
  case LIR_OP_IEQ_ANY:
  case LIR_OP_FCMP_ANY:
  case LIR_OP_ICMP_ANY:
    return reduction(node, false, value);
  case LIR_OP_DOT:
    return dotProduct(node, value);
  default:
    return 0;
  }
}

} // namespace lir_opt_test
