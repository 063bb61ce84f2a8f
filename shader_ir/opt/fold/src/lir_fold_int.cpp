// Integer folders: wrapping add, subtract and multiply, the divisions, float negation, the width conversions of
// integers and booleans, the lane arithmetic (absolute differences, halving adds, minima and maxima, saturating
// adds and subtracts, widening multiplies), the shifts and bit counts, the bit select and the bitwise logic. Every
// lane is a bit pattern of the node's width; signedness belongs to the opcode.
#include "lir_fold_internal.h"

using namespace lir_fold;

namespace {

using s128 = __int128;
using u128 = unsigned __int128;

// Two operands of the node's lane format, lane by lane: result lane i = op(x_i, y_i) at the node's width. Nodes of
// a width class above 3 or of too many lanes, and operands shorter than the node, stay.
template <typename Op> lir_node *binary(lir_context *context, lir_node *node, Op op) {
  lir_lanes s = lir_lanes_of(node->type);
  const uint8_t *a = components(node, 0, s.total()), *b = components(node, 1, s.total());
  // The shape must pass before any lane is written: it caps the lane count for the fixed buffer
  // and the width at what a uint64_t holds. Returning the node itself means nothing was folded.
  if (!shapeOk(s) || !a || !b)
    return node;
  uint8_t out[kMaxBytes];
  uint64_t mask = lir_lane_mask(s.bits());
  // The mask is applied here, after op, so an op may leave carries, borrows, complements or sign
  // copies above the lane. The lane width is passed along for the ops that need a sign bit or a
  // shift range.
  for (uint32_t i = 0; i < s.count; ++i)
    lir_lane_store(out, s.bytes, i, op(lir_lane_load(a, s.bytes, i), lir_lane_load(b, s.bytes, i), s.bits()) & mask);
  // A null from an exhausted pool goes straight to the caller, distinct from the unchanged node
  // that means no fold.
  return buildLanes(context, node, s.width, s.count, out);
}

// The one-operand counterpart of binary, with the same refusals and the same masking of op's
// result to the node's width.
template <typename Op> lir_node *unary(lir_context *context, lir_node *node, Op op) {
  lir_lanes s = lir_lanes_of(node->type);
  const uint8_t *a = components(node, 0, s.total());
  if (!shapeOk(s) || !a)
    return node;
  uint8_t out[kMaxBytes];
  uint64_t mask = lir_lane_mask(s.bits());
  for (uint32_t i = 0; i < s.count; ++i)
    lir_lane_store(out, s.bytes, i, op(lir_lane_load(a, s.bytes, i), s.bits()) & mask);
  return buildLanes(context, node, s.width, s.count, out);
}

// A width conversion, source lane at operand 0's width, result at the node's; the pairs the opcode serves only.
enum class Pairs { Wider, WiderOrEqual, Narrower, Any };

// op receives the source lane, then the source and destination widths in bits; its result is cut
// to the destination width here, which is all the work that the truncating folds need.
template <typename Op> lir_node *convert(lir_context *context, lir_node *node, Pairs pairs, Op op) {
  lir_lanes to = lir_lanes_of(node->type);
  if (!shapeOk(to))
    return node;
  // Operand 0's type is read before components tests the operand, so the node must have one.
  lir_lanes from = operandShape(node, 0);
  bool served = pairs == Pairs::Any || (pairs == Pairs::Wider && to.width > from.width) ||
                (pairs == Pairs::WiderOrEqual && to.width >= from.width) ||
                (pairs == Pairs::Narrower && to.width < from.width);
  // The byte count uses the node's lane count with the source's lane size, so an operand with
  // fewer lanes than the node leaves it unfolded, while extra lanes are ignored.
  const uint8_t *a = components(node, 0, to.count * from.bytes);
  if (!served || from.width > lir_width_64 || !a)
    return node;
  uint8_t out[kMaxBytes];
  for (uint32_t i = 0; i < to.count; ++i)
    lir_lane_store(out, to.bytes, i,
                   op(lir_lane_load(a, from.bytes, i), from.bits(), to.bits()) & lir_lane_mask(to.bits()));
  return buildLanes(context, node, to.width, to.count, out);
}

// Signed lane value in 128 bits, so that sums, differences and negations of 64-bit lanes cannot
// overflow before they are clamped, halved or masked.
s128 sgn(uint64_t v, uint32_t bits) { return lir_lane_sign_extend(v, bits); }

// Clamps to the signed range of the given width: at 8 bits 200 gives 127 and -300 gives -128. A
// negative result has ones above the lane, which the caller's mask removes.
uint64_t clampSigned(s128 v, uint32_t bits) {
  s128 max = (s128{1} << (bits - 1)) - 1, min = -max - 1;
  return uint64_t(v > max ? max : v < min ? min : v);
}

// Halves rounding toward minus infinity. C++ division truncates toward zero, so -3 / 2 would be
// -1; the negative branch computes -((3 + 1) / 2) = -2.
s128 floorHalf(s128 v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// Minimum and maximum: operand 1 broadcast from its lane 0 when it has one component; any other count but the
// node's stays.
template <typename Op> lir_node *minMax(lir_context *context, lir_node *node, Op op) {
  lir_lanes s = lir_lanes_of(node->type);
  if (!shapeOk(s))
    return node;
  uint32_t second = lir_type_count(lir_node_get_operand(node, 1)->type);
  if (second != 1 && second != s.count)
    return node;
  const uint8_t *a = components(node, 0, s.total()), *b = components(node, 1, second * s.bytes);
  if (!a || !b)
    return node;
  uint8_t out[kMaxBytes];
  // No mask is needed, because op returns one of the two loaded lanes as it stands. An op that
  // computes a new value would need one.
  for (uint32_t i = 0; i < s.count; ++i)
    lir_lane_store(out, s.bytes, i,
                   op(lir_lane_load(a, s.bytes, i), lir_lane_load(b, s.bytes, second == 1 ? 0 : i), s.bits()));
  return buildLanes(context, node, s.width, s.count, out);
}

// Widening multiply: the low halves of the W-bit lanes multiplied into the full lane; W of 16, 32 or 64 bits.
lir_node *widening(lir_context *context, lir_node *node, bool isSigned) {
  lir_lanes s = lir_lanes_of(node->type);
  // Halves of an 8-bit lane would be 4 bits wide; binary would accept that width, so it is refused
  // here.
  if (s.width == lir_width_8)
    return node;
  return binary(context, node, [isSigned](uint64_t x, uint64_t y, uint32_t bits) {
    uint32_t half = bits / 2;
    // Each half is at most 32 bits, so the product fits the full lane. For 16-bit lanes 0x12FF and
    // 0x3402 the signed form computes -1 * 2 = 0xFFFE, the unsigned one 255 * 2 = 0x01FE.
    if (isSigned)
      return uint64_t(sgn(x & lir_lane_mask(half), half) * sgn(y & lir_lane_mask(half), half));
    return (x & lir_lane_mask(half)) * (y & lir_lane_mask(half));
  });
}

// Length of the run of equal bits from the top, the sign bit itself included, so the result is 1
// to bits: 0xF0 at 8 bits gives 4, and 0 gives 8.
uint64_t leadingSign(uint64_t x, uint32_t bits) {
  uint64_t sign = x >> (bits - 1) & 1;
  uint32_t n = 1;
  while (n < bits && (x >> (bits - 1 - n) & 1) == sign)
    ++n;
  return n;
}

// Scans down from the lane's own top bit, not bit 63: 0x10 at 8 bits gives 3. A zero lane ends the
// loop at the full width.
uint64_t leadingZeros(uint64_t x, uint32_t bits) {
  uint32_t n = 0;
  while (n < bits && !(x >> (bits - 1 - n) & 1))
    ++n;
  return n;
}

} // namespace

// ---- integer arithmetic and float negation ----

lir_node *lir_fold_add(lir_context *c, lir_node *n) {
  // Wraps through binary's mask: at 8 bits 200 + 100 = 0x12C is stored as 0x2C. Subtract and
  // multiply wrap the same way, so one fold serves both signednesses.
  return binary(c, n, [](uint64_t x, uint64_t y, uint32_t) { return x + y; });
}
lir_node *lir_fold_sub(lir_context *c, lir_node *n) {
  return binary(c, n, [](uint64_t x, uint64_t y, uint32_t) { return x - y; });
}
lir_node *lir_fold_mul(lir_context *c, lir_node *n) {
  return binary(c, n, [](uint64_t x, uint64_t y, uint32_t) { return x * y; });
}

// A zero divisor gives all ones; the most negative value over -1 gives itself. Every width, 64-bit lanes by the
// same rules as the interpreter divides them.
lir_node *lir_fold_div_signed(lir_context *c, lir_node *n) {
  return binary(c, n, [](uint64_t x, uint64_t y, uint32_t bits) {
    s128 a = sgn(x, bits), b = sgn(y, bits);
    if (b == 0)
      return ~uint64_t{0};
    // Dividing by -1 is a negation in 128 bits: -128 at 8 bits becomes 128, stored as 0x80. Other
    // quotients truncate toward zero, so -7 / 2 is -3.
    return uint64_t(b == -1 ? -a : a / b);
  });
}
lir_node *lir_fold_div_unsigned(lir_context *c, lir_node *n) {
  return binary(c, n, [](uint64_t x, uint64_t y, uint32_t bits) { return y == 0 ? ~uint64_t{0} : x / y; });
}

// The sign bit flipped in fp16, fp32 and fp64 lanes; 8-bit lanes carry no float and stay.
lir_node *lir_fold_fneg(lir_context *c, lir_node *n) {
  // Tested here because unary would also accept 8-bit lanes.
  if (!isFloatWidth(lir_type_width_class(n->type)))
    return n;
  // Only the sign bit changes, so zeros and NaNs flip too and no rounding occurs: fp16 0x3C00
  // becomes 0xBC00.
  return unary(c, n, [](uint64_t x, uint32_t bits) { return x ^ (uint64_t{1} << (bits - 1)); });
}

// ---- integer and boolean width conversions ----

lir_node *lir_fold_bool_widen(lir_context *c, lir_node *n) {
  // Any nonzero source lane counts as true and becomes all ones at the new width.
  return convert(c, n, Pairs::Wider, [](uint64_t x, uint32_t, uint32_t to) { return x ? lir_lane_mask(to) : 0; });
}
lir_node *lir_fold_bool_to_int(lir_context *c, lir_node *n) {
  return convert(c, n, Pairs::Any, [](uint64_t x, uint32_t, uint32_t) { return uint64_t(x != 0); });
}
lir_node *lir_fold_bool_narrow(lir_context *c, lir_node *n) {
  // Keeps the low bits without testing for nonzero: 0xFFFFFFFF narrows to 0xFF, but 0x0100 narrows
  // to 0 at 8 bits.
  return convert(c, n, Pairs::Narrower, [](uint64_t x, uint32_t, uint32_t) { return x; });
}
lir_node *lir_fold_widen_to_high(lir_context *c, lir_node *n) {
  // The source lands in the top bits with zeros below: 0xAB from 8 to 32 bits gives 0xAB000000.
  // Pairs::Wider keeps the shift positive.
  return convert(c, n, Pairs::Wider, [](uint64_t x, uint32_t from, uint32_t to) { return x << (to - from); });
}
lir_node *lir_fold_widen_replicate(lir_context *c, lir_node *n) {
  return convert(c, n, Pairs::Wider, [](uint64_t x, uint32_t from, uint32_t to) {
    uint64_t r = 0;
    // Copies are placed one source width apart: 0xAB from 8 to 32 bits uses shifts 0, 8, 16 and 24
    // and gives 0xABABABAB.
    for (uint32_t shift = 0; shift < to; shift += from)
      r |= x << shift;
    return r;
  });
}
lir_node *lir_fold_int_to_bool(lir_context *c, lir_node *n) {
  // The same rule as lir_fold_bool_widen, but for any pair of widths, narrowing included.
  return convert(c, n, Pairs::Any, [](uint64_t x, uint32_t, uint32_t to) { return x ? lir_lane_mask(to) : 0; });
}
lir_node *lir_fold_truncate(lir_context *c, lir_node *n) {
  return convert(c, n, Pairs::Narrower, [](uint64_t x, uint32_t, uint32_t) { return x; });
}
lir_node *lir_fold_narrow_to_high(lir_context *c, lir_node *n) {
  // Keeps the top bits and drops the rest without rounding: 0x12345678 from 32 to 8 bits gives
  // 0x12.
  return convert(c, n, Pairs::Narrower, [](uint64_t x, uint32_t from, uint32_t to) { return x >> (from - to); });
}
lir_node *lir_fold_narrow_sat_signed(lir_context *c, lir_node *n) {
  // The source is read as signed at its own width before clamping: 16-bit 0x0100 gives 0x7F and
  // 0xFF00, which is -256, gives 0x80.
  return convert(c, n, Pairs::Narrower,
                 [](uint64_t x, uint32_t from, uint32_t to) { return clampSigned(sgn(x, from), to); });
}
lir_node *lir_fold_narrow_sat_unsigned(lir_context *c, lir_node *n) {
  // The source is read as unsigned, so 16-bit 0xFFFF saturates to 0xFF rather than counting as
  // negative.
  return convert(c, n, Pairs::Narrower,
                 [](uint64_t x, uint32_t, uint32_t to) { return x > lir_lane_mask(to) ? lir_lane_mask(to) : x; });
}
lir_node *lir_fold_sign_extend(lir_context *c, lir_node *n) {
  // 8-bit 0x80 becomes 0xFF80 at 16 bits; the sign copies above the destination are masked off in
  // convert.
  return convert(c, n, Pairs::Wider, [](uint64_t x, uint32_t from, uint32_t) { return uint64_t(sgn(x, from)); });
}
lir_node *lir_fold_zero_extend(lir_context *c, lir_node *n) {
  // Equal widths are served too, and then the lanes are copied unchanged into a new constant.
  return convert(c, n, Pairs::WiderOrEqual, [](uint64_t x, uint32_t, uint32_t) { return x; });
}

// ---- integer lane arithmetic ----

lir_node *lir_fold_abs_diff_signed(lir_context *c, lir_node *n) {
  // Only the comparison is signed. The difference is an unsigned pattern, so 127 and -128 at 8
  // bits give 0xFF, meaning 255, without saturating.
  return binary(c, n, [](uint64_t x, uint64_t y, uint32_t bits) { return sgn(x, bits) > sgn(y, bits) ? x - y : y - x; });
}
lir_node *lir_fold_abs_diff_unsigned(lir_context *c, lir_node *n) {
  return binary(c, n, [](uint64_t x, uint64_t y, uint32_t) { return x > y ? x - y : y - x; });
}
lir_node *lir_fold_halving_add_signed(lir_context *c, lir_node *n) {
  // Rounds down: -3 and 0 give -2, where the rounding form below adds one first and gives -1.
  return binary(c, n, [](uint64_t x, uint64_t y, uint32_t bits) { return uint64_t(floorHalf(sgn(x, bits) + sgn(y, bits))); });
}
lir_node *lir_fold_rounding_halving_add_signed(lir_context *c, lir_node *n) {
  return binary(c, n,
                [](uint64_t x, uint64_t y, uint32_t bits) { return uint64_t(floorHalf(sgn(x, bits) + sgn(y, bits) + 1)); });
}
lir_node *lir_fold_halving_add_unsigned(lir_context *c, lir_node *n) {
  // The 128-bit sum keeps the carry out of 64-bit lanes: all ones plus 1 halves to 2^63 instead of
  // 0.
  return binary(c, n, [](uint64_t x, uint64_t y, uint32_t) { return uint64_t((u128{x} + y) >> 1); });
}
lir_node *lir_fold_rounding_halving_add_unsigned(lir_context *c, lir_node *n) {
  return binary(c, n, [](uint64_t x, uint64_t y, uint32_t) { return uint64_t((u128{x} + y + 1) >> 1); });
}
lir_node *lir_fold_add_sat_signed(lir_context *c, lir_node *n) {
  // The exact sum is clamped, not the wrapped one: 100 + 100 at 8 bits gives 127.
  return binary(c, n, [](uint64_t x, uint64_t y, uint32_t bits) { return clampSigned(sgn(x, bits) + sgn(y, bits), bits); });
}
lir_node *lir_fold_sub_sat_signed(lir_context *c, lir_node *n) {
  return binary(c, n, [](uint64_t x, uint64_t y, uint32_t bits) { return clampSigned(sgn(x, bits) - sgn(y, bits), bits); });
}
lir_node *lir_fold_add_sat_unsigned(lir_context *c, lir_node *n) {
  return binary(c, n, [](uint64_t x, uint64_t y, uint32_t bits) {
    // Summed in 128 bits so that a carry out of a 64-bit lane is still seen by the comparison; at
    // 8 bits 200 + 100 gives 255.
    u128 sum = u128{x} + y;
    return sum > lir_lane_mask(bits) ? lir_lane_mask(bits) : uint64_t(sum);
  });
}
lir_node *lir_fold_sub_sat_unsigned(lir_context *c, lir_node *n) {
  return binary(c, n, [](uint64_t x, uint64_t y, uint32_t) { return x > y ? x - y : 0; });
}
lir_node *lir_fold_max_signed(lir_context *c, lir_node *n) {
  // The comparison is signed but the original pattern is returned: of 0xFF and 0x01 at 8 bits the
  // result is 0x01.
  return minMax(c, n, [](uint64_t x, uint64_t y, uint32_t bits) { return sgn(x, bits) > sgn(y, bits) ? x : y; });
}
lir_node *lir_fold_min_signed(lir_context *c, lir_node *n) {
  return minMax(c, n, [](uint64_t x, uint64_t y, uint32_t bits) { return sgn(x, bits) < sgn(y, bits) ? x : y; });
}
lir_node *lir_fold_max_unsigned(lir_context *c, lir_node *n) {
  return minMax(c, n, [](uint64_t x, uint64_t y, uint32_t) { return x > y ? x : y; });
}
lir_node *lir_fold_min_unsigned(lir_context *c, lir_node *n) {
  return minMax(c, n, [](uint64_t x, uint64_t y, uint32_t) { return x < y ? x : y; });
}
lir_node *lir_fold_widening_mul_signed(lir_context *c, lir_node *n) { return widening(c, n, true); }
lir_node *lir_fold_widening_mul_unsigned(lir_context *c, lir_node *n) { return widening(c, n, false); }

// ---- shifts, bit counts and the bit select ----

lir_node *lir_fold_shift_right_arith(lir_context *c, lir_node *n) {
  // The count is taken modulo the lane width, a power of two, so a count of 9 on 8-bit lanes
  // shifts by 1. Sign copies fill from above: 0x80 shifted by 1 gives 0xC0.
  return binary(c, n, [](uint64_t x, uint64_t y, uint32_t bits) { return uint64_t(sgn(x, bits) >> (y & (bits - 1))); });
}
lir_node *lir_fold_shift_right_logical(lir_context *c, lir_node *n) {
  // Zeros enter from above, so 0x80 shifted by 1 at 8 bits gives 0x40. Reducing the count also
  // avoids a shift by 64 or more, undefined in C++.
  return binary(c, n, [](uint64_t x, uint64_t y, uint32_t bits) { return x >> (y & (bits - 1)); });
}
lir_node *lir_fold_shift_left(lir_context *c, lir_node *n) {
  return binary(c, n, [](uint64_t x, uint64_t y, uint32_t bits) { return x << (y & (bits - 1)); });
}
lir_node *lir_fold_count_leading_sign(lir_context *c, lir_node *n) { return unary(c, n, leadingSign); }
lir_node *lir_fold_count_leading_zeros(lir_context *c, lir_node *n) { return unary(c, n, leadingZeros); }
lir_node *lir_fold_popcount(lir_context *c, lir_node *n) {
  // Counts over all 64 bits, so it relies on the loaded lane having nothing set above its width.
  return unary(c, n, [](uint64_t x, uint32_t) { return uint64_t(__builtin_popcountll(x)); });
}

lir_node *lir_fold_bit_select(lir_context *context, lir_node *node) {
  lir_lanes s = lir_lanes_of(node->type);
  const uint8_t *a = components(node, 0, s.total()), *b = components(node, 1, s.total());
  const uint8_t *m = components(node, 2, s.total());
  if (!shapeOk(s) || !a || !b || !m)
    return node;
  uint8_t out[kMaxBytes];
  for (uint32_t i = 0; i < s.count; ++i) {
    uint64_t mask = lir_lane_load(m, s.bytes, i);
    // A set mask bit takes operand 0, a clear one operand 1, bit by bit: 0xAA and 0x55 under mask
    // 0xF0 give 0xA5.
    lir_lane_store(out, s.bytes, i, (lir_lane_load(a, s.bytes, i) & mask) | (lir_lane_load(b, s.bytes, i) & ~mask));
  }
  return buildLanes(context, node, s.width, s.count, out);
}

// ---- bitwise logic ----

lir_node *lir_fold_and(lir_context *c, lir_node *n) {
  return binary(c, n, [](uint64_t x, uint64_t y, uint32_t) { return x & y; });
}
lir_node *lir_fold_and_not(lir_context *c, lir_node *n) {
  // Operand 1 is the complemented one, so operand order matters here and in lir_fold_or_not.
  return binary(c, n, [](uint64_t x, uint64_t y, uint32_t) { return x & ~y; });
}
lir_node *lir_fold_nand(lir_context *c, lir_node *n) {
  // The complement also sets the bits above the lane and binary's mask clears them: 0xF0 and 0x3C
  // at 8 bits give 0xCF.
  return binary(c, n, [](uint64_t x, uint64_t y, uint32_t) { return ~(x & y); });
}
lir_node *lir_fold_nor(lir_context *c, lir_node *n) {
  return binary(c, n, [](uint64_t x, uint64_t y, uint32_t) { return ~(x | y); });
}
lir_node *lir_fold_or(lir_context *c, lir_node *n) {
  return binary(c, n, [](uint64_t x, uint64_t y, uint32_t) { return x | y; });
}
lir_node *lir_fold_or_not(lir_context *c, lir_node *n) {
  return binary(c, n, [](uint64_t x, uint64_t y, uint32_t) { return x | ~y; });
}
lir_node *lir_fold_xnor(lir_context *c, lir_node *n) {
  // Ones where the operands agree, so two equal lanes give all ones of the node's width.
  return binary(c, n, [](uint64_t x, uint64_t y, uint32_t) { return ~(x ^ y); });
}
lir_node *lir_fold_xor(lir_context *c, lir_node *n) {
  return binary(c, n, [](uint64_t x, uint64_t y, uint32_t) { return x ^ y; });
}
