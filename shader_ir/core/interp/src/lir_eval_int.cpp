// Integer evaluators: bit counts, wrapping/saturating/halving arithmetic, minima and maxima, widening multiplies,
// bitwise operations and shifts. Exact two's-complement arithmetic at the lane width; 128-bit intermediates where
// a result must be exact before it is clamped or halved.
#include "lir_eval.h"

namespace lir_eval {

namespace {

using s128 = __int128;

uint64_t countLane(lir_opcode op, uint64_t x, uint32_t bits) {
  switch (op) {
  case LIR_OP_CLS: { // leading bits equal to the sign bit, the sign bit counted
    uint64_t sign = x >> (bits - 1) & 1;
    uint32_t n = 1;
    while (n < bits && (x >> (bits - 1 - n) & 1) == sign)
      ++n;
    return n;
  }
  case LIR_OP_CLZ: {
    uint32_t n = 0;
    while (n < bits && !(x >> (bits - 1 - n) & 1))
      ++n;
    return n;
  }
  default: // POPCOUNT
    return static_cast<uint64_t>(__builtin_popcountll(x));
  }
}

uint64_t saturateSigned(s128 value, uint32_t bits) {
  s128 max = (s128{1} << (bits - 1)) - 1, min = -(s128{1} << (bits - 1));
  return static_cast<uint64_t>(value > max ? max : value < min ? min : value);
}

uint64_t intLane(lir_opcode op, uint64_t a, uint64_t b, uint32_t bits) {
  int64_t sa = lir_lane_sign_extend(a, bits), sb = lir_lane_sign_extend(b, bits);
  switch (op) {
  case LIR_OP_IADD:
    return a + b;
  case LIR_OP_ISUB:
    return a - b;
  case LIR_OP_IMUL:
    return a * b;
  case LIR_OP_SABS_DIFF:
    return sa > sb ? a - b : b - a;
  case LIR_OP_UABS_DIFF:
    return a > b ? a - b : b - a;
  case LIR_OP_SHADD: // floor((a + b) / 2) on the exact sum
    return static_cast<uint64_t>((s128{sa} + sb) >> 1);
  case LIR_OP_SRHADD:
    return static_cast<uint64_t>((s128{sa} + sb + 1) >> 1);
  case LIR_OP_SADD_SAT:
    return saturateSigned(s128{sa} + sb, bits);
  case LIR_OP_SSUB_SAT:
    return saturateSigned(s128{sa} - sb, bits);
  case LIR_OP_UADD_SAT:
    return b > lir_lane_mask(bits) - a ? lir_lane_mask(bits) : a + b;
  case LIR_OP_USUB_SAT:
    return a > b ? a - b : 0;
  case LIR_OP_SMAX:
    return sa > sb ? a : b;
  case LIR_OP_SMIN:
    return sa < sb ? a : b;
  case LIR_OP_UMAX:
    return a > b ? a : b;
  case LIR_OP_UMIN:
    return a < b ? a : b;
  case LIR_OP_SMUL_WIDEN: { // low halves sign-extended, full product
    uint32_t half = bits / 2;
    return static_cast<uint64_t>(lir_lane_sign_extend(a & lir_lane_mask(half), half) *
                                 lir_lane_sign_extend(b & lir_lane_mask(half), half));
  }
  default: // UMUL_WIDEN
    return (a & lir_lane_mask(bits / 2)) * (b & lir_lane_mask(bits / 2));
  }
}

bool isScalarOperandMinMax(lir_opcode op) {
  return op == LIR_OP_SMAX || op == LIR_OP_SMIN || op == LIR_OP_UMAX || op == LIR_OP_UMIN;
}

uint64_t bitwiseLane(lir_opcode op, uint64_t a, uint64_t b, uint64_t m, uint32_t bits) {
  uint32_t count = static_cast<uint32_t>(b) & (bits - 1);
  switch (op) {
  case LIR_OP_AND:
    return a & b;
  case LIR_OP_AND_NOT:
    return a & ~b;
  case LIR_OP_NAND:
    return ~(a & b);
  case LIR_OP_NOR:
    return ~(a | b);
  case LIR_OP_OR:
    return a | b;
  case LIR_OP_OR_NOT:
    return a | ~b;
  case LIR_OP_XNOR:
    return ~(a ^ b);
  case LIR_OP_XOR:
    return a ^ b;
  case LIR_OP_SELECT:
    return (m & a) | (~m & b);
  case LIR_OP_ASHR:
    return static_cast<uint64_t>(lir_lane_sign_extend(a, bits) >> count);
  case LIR_OP_LSHR:
    return a >> count;
  default: // SHL
    return a << count;
  }
}

} // namespace

// CLS, CLZ and POPCOUNT at every lane width.
lir_node *evalBitCount(lir_context *, lir_node *node, uint32_t) {
  lir_opcode op = node->opcode;
  lir_lanes l = lir_lanes_of(node->type);
  const uint8_t *a = operandBytes(node, 0, l.total());
  if (!a || l.width > lir_width_64)
    return nullptr;
  uint8_t out[kMaxValueBytes];
  for (uint32_t i = 0; i < l.count; ++i)
    lir_lane_store(out, l.bytes, i, countLane(op, lir_lane_load(a, l.bytes, i), l.bits()));
  return commit(node, out, l.total());
}

// Integer arithmetic at every lane width; the widening multiplies have no 8-bit result and decline it.
lir_node *evalIntArith(lir_context *, lir_node *node, uint32_t) {
  lir_opcode op = node->opcode;
  lir_lanes l = lir_lanes_of(node->type);
  if (l.width > lir_width_64 || ((op == LIR_OP_SMUL_WIDEN || op == LIR_OP_UMUL_WIDEN) && l.width == lir_width_8))
    return nullptr;
  // Minimum and maximum compare every lane with a one-lane operand 1.
  lir_node *second = lir_node_get_operand(node, 1);
  bool scalar = isScalarOperandMinMax(op) && second && lir_type_count(second->type) == 1;
  const uint8_t *a = operandBytes(node, 0, l.total());
  const uint8_t *b = operandBytes(node, 1, scalar ? l.bytes : l.total());
  if (!a || !b)
    return nullptr;
  uint8_t out[kMaxValueBytes];
  uint64_t mask = lir_lane_mask(l.bits());
  for (uint32_t i = 0; i < l.count; ++i) {
    uint64_t x = lir_lane_load(a, l.bytes, i), y = lir_lane_load(b, l.bytes, scalar ? 0 : i);
    lir_lane_store(out, l.bytes, i, intLane(op, x, y, l.bits()) & mask);
  }
  return commit(node, out, l.total());
}

// Bitwise operations, bit select and masked shifts at every lane width.
lir_node *evalBitwise(lir_context *, lir_node *node, uint32_t) {
  lir_opcode op = node->opcode;
  lir_lanes l = lir_lanes_of(node->type);
  const uint8_t *a = operandBytes(node, 0, l.total());
  const uint8_t *b = operandBytes(node, 1, l.total());
  const uint8_t *m = op == LIR_OP_SELECT ? operandBytes(node, 2, l.total()) : a;
  if (!a || !b || !m || l.width > lir_width_64)
    return nullptr;
  uint8_t out[kMaxValueBytes];
  uint64_t mask = lir_lane_mask(l.bits());
  for (uint32_t i = 0; i < l.count; ++i) {
    uint64_t r = bitwiseLane(op, lir_lane_load(a, l.bytes, i), lir_lane_load(b, l.bytes, i),
                             lir_lane_load(m, l.bytes, i), l.bits());
    lir_lane_store(out, l.bytes, i, r & mask);
  }
  return commit(node, out, l.total());
}

} // namespace lir_eval
