// Integer evaluators: bit counts, wrapping/saturating/halving arithmetic, minima and maxima, widening multiplies,
// bitwise operations and shifts. Exact two's-complement arithmetic at the lane width; 128-bit intermediates where
// a result must be exact before it is clamped or halved.
#include "lir_eval.h"

namespace lir_eval {

namespace {

using s128 = __int128;

uint64_t countLane(uint32_t op, uint64_t x, uint32_t bits) {
  switch (op) {
  case 165: { // leading bits equal to the sign bit, the sign bit counted
    uint64_t sign = x >> (bits - 1) & 1;
    uint32_t n = 1;
    while (n < bits && (x >> (bits - 1 - n) & 1) == sign)
      ++n;
    return n;
  }
  case 166: {
    uint32_t n = 0;
    while (n < bits && !(x >> (bits - 1 - n) & 1))
      ++n;
    return n;
  }
  default: // 178
    return static_cast<uint64_t>(__builtin_popcountll(x));
  }
}

uint64_t saturateSigned(s128 value, uint32_t bits) {
  s128 max = (s128{1} << (bits - 1)) - 1, min = -(s128{1} << (bits - 1));
  return static_cast<uint64_t>(value > max ? max : value < min ? min : value);
}

uint64_t intLane(uint32_t op, uint64_t a, uint64_t b, uint32_t bits) {
  int64_t sa = signExtend(a, bits), sb = signExtend(b, bits);
  switch (op) {
  case 0:
    return a + b;
  case 12:
    return a - b;
  case 9:
    return a * b;
  case 120:
    return sa > sb ? a - b : b - a;
  case 132:
    return a > b ? a - b : b - a;
  case 121: // floor((a + b) / 2) on the exact sum
    return static_cast<uint64_t>((s128{sa} + sb) >> 1);
  case 122:
    return static_cast<uint64_t>((s128{sa} + sb + 1) >> 1);
  case 129:
    return saturateSigned(s128{sa} + sb, bits);
  case 130:
    return saturateSigned(s128{sa} - sb, bits);
  case 141:
    return b > laneMask(bits) - a ? laneMask(bits) : a + b;
  case 142:
    return a > b ? a - b : 0;
  case 126:
    return sa > sb ? a : b;
  case 127:
    return sa < sb ? a : b;
  case 138:
    return a > b ? a : b;
  case 139:
    return a < b ? a : b;
  case 295: { // low halves sign-extended, full product
    uint32_t half = bits / 2;
    return static_cast<uint64_t>(signExtend(a & laneMask(half), half) * signExtend(b & laneMask(half), half));
  }
  default: // 297
    return (a & laneMask(bits / 2)) * (b & laneMask(bits / 2));
  }
}

bool isScalarOperandMinMax(uint32_t op) { return op == 126 || op == 127 || op == 138 || op == 139; }

uint64_t bitwiseLane(uint32_t op, uint64_t a, uint64_t b, uint64_t m, uint32_t bits) {
  uint32_t count = static_cast<uint32_t>(b) & (bits - 1);
  switch (op) {
  case 108:
    return a & b;
  case 109:
    return a & ~b;
  case 110:
    return ~(a & b);
  case 111:
    return ~(a | b);
  case 113:
    return a | b;
  case 114:
    return a | ~b;
  case 115:
    return ~(a ^ b);
  case 116:
    return a ^ b;
  case 177:
    return (m & a) | (~m & b);
  case 162:
    return static_cast<uint64_t>(signExtend(a, bits) >> count);
  case 175:
    return a >> count;
  default: // 185
    return a << count;
  }
}

} // namespace

// Opcodes 165, 166, 178 at every lane width.
lir_node *evalBitCount(lir_context *, lir_node *node, uint32_t op) {
  Lanes l = lanesOf(node->type);
  const uint8_t *a = operandBytes(node, 0, l.total());
  if (!a || l.width > lir_width_64)
    return nullptr;
  uint8_t out[kMaxValueBytes];
  for (uint32_t i = 0; i < l.count; ++i)
    storeLane(out, l.bytes, i, countLane(op, loadLane(a, l.bytes, i), l.bits()));
  return commit(node, out, l.total());
}

// Integer arithmetic at every lane width; the widening multiplies have no 8-bit result and decline it.
lir_node *evalIntArith(lir_context *, lir_node *node, uint32_t op) {
  Lanes l = lanesOf(node->type);
  if (l.width > lir_width_64 || ((op == 295 || op == 297) && l.width == lir_width_8))
    return nullptr;
  // Minimum and maximum compare every lane with a one-lane operand 1.
  lir_node *second = lir_node_get_operand(node, 1);
  bool scalar = isScalarOperandMinMax(op) && second && lir_type_count(second->type) == 1;
  const uint8_t *a = operandBytes(node, 0, l.total());
  const uint8_t *b = operandBytes(node, 1, scalar ? l.bytes : l.total());
  if (!a || !b)
    return nullptr;
  uint8_t out[kMaxValueBytes];
  uint64_t mask = laneMask(l.bits());
  for (uint32_t i = 0; i < l.count; ++i) {
    uint64_t x = loadLane(a, l.bytes, i), y = loadLane(b, l.bytes, scalar ? 0 : i);
    storeLane(out, l.bytes, i, intLane(op, x, y, l.bits()) & mask);
  }
  return commit(node, out, l.total());
}

// Bitwise operations, bit select and masked shifts at every lane width.
lir_node *evalBitwise(lir_context *, lir_node *node, uint32_t op) {
  Lanes l = lanesOf(node->type);
  const uint8_t *a = operandBytes(node, 0, l.total());
  const uint8_t *b = operandBytes(node, 1, l.total());
  const uint8_t *m = op == 177 ? operandBytes(node, 2, l.total()) : a;
  if (!a || !b || !m || l.width > lir_width_64)
    return nullptr;
  uint8_t out[kMaxValueBytes];
  uint64_t mask = laneMask(l.bits());
  for (uint32_t i = 0; i < l.count; ++i) {
    uint64_t r = bitwiseLane(op, loadLane(a, l.bytes, i), loadLane(b, l.bytes, i), loadLane(m, l.bytes, i), l.bits());
    storeLane(out, l.bytes, i, r & mask);
  }
  return commit(node, out, l.total());
}

} // namespace lir_eval
