// Rewrite rules of the integer arithmetic opcodes and the shifts.
#include "lir_node_tests.h"
#include "lir_rule_internal.h"

namespace {

lir_node *operand(const lir_node *node, uint32_t slot) { return lir_node_get_operand(node, slot); }

// A null operand gives null without building, so calls can be nested: when an inner build fails,
// the outer one passes the null on.
lir_node *binary(lir_context *context, lir_block *block, lir_opcode opcode, lir_type type, lir_node *a, lir_node *b) {
  return a && b ? lir_simplified(context, lir_build_binary(context, block, opcode, type, a, b)) : nullptr;
}

// As the builder makes it: simplified on build only when that is enabled.
lir_node *asBuilt(lir_context *context, lir_block *block, lir_opcode opcode, lir_type type, lir_node *a, lir_node *b) {
  return a && b ? lir_build_binary(context, block, opcode, type, a, b) : nullptr;
}

lir_node *unary(lir_context *context, lir_block *block, lir_opcode opcode, lir_type type, lir_node *a) {
  return a ? lir_simplified(context, lir_build_unary(context, block, opcode, type, a)) : nullptr;
}

uint32_t bitsOf(lir_type type) { return 8 * lir_width_class_bytes(lir_type_width_class(type)); }

// A negation is held as zero minus the value, so operand 1 is the value negated. Only a constant
// zero on the left counts.
bool isNegation(const lir_node *node) {
  return node && node->opcode == LIR_OP_ISUB && lir_is_const(operand(node, 0)) && lir_const_is_zero(operand(node, 0));
}

bool isPointer(lir_type type) { return lir_type_get_kind(type) == lir_kind_ptr; }

// log2 of every component of a constant of nonzero powers of two; false when one is not.
bool log2s(const lir_node *k, uint64_t out[16]) {
  // The caller's array has 16 entries, so a wider constant is turned down before anything is
  // written.
  uint32_t n = lir_type_count(k->type);
  if (n > 16)
    return false;
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t v = lir_const_get_u64(k, i);
    // v & (v - 1) clears the lowest set bit, so anything left means more than one bit was set: 12
    // & 11 leaves 8, while 8 & 7 leaves 0. Zero has no log and needs its own test.
    if (v == 0 || (v & (v - 1)))
      return false;
    out[i] = lir_u64_highest_bit(static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32));
  }
  return true;
}

// Component i of a constant, or its component 0 when it has one.
uint64_t lane(const lir_node *k, uint32_t i) { return lir_const_get_u64(k, lir_type_count(k->type) == 1 ? 0 : i); }

// The node reached from value through swizzles.
lir_node *throughSwizzles(lir_node *value) {
  while (value && value->opcode == LIR_OP_SWIZZLE)
    value = operand(value, 0);
  return value;
}

// x times a 0/1 value of a boolean is the boolean as a mask and-ed with x.
lir_node *booleanMask(lir_context *context, lir_node *node, lir_node *x, lir_node *m) {
  // For each result lane, the lane of the boolean it comes from. Each swizzle on the way down is
  // composed in; width changes keep a 0/1 value and move no lanes, so they are just stepped over.
  lir_swizzle lanes = lir_swizzle_identity(16);
  while (m && (m->opcode == LIR_OP_SWIZZLE || m->opcode == LIR_OP_TRUNCATE || m->opcode == LIR_OP_SIGN_EXTEND ||
               m->opcode == LIR_OP_ZERO_EXTEND)) {
    if (m->opcode == LIR_OP_SWIZZLE)
      lanes = lir_swizzle_compose(lanes, lir_swizzle_copy(m->payload));
    m = operand(m, 0);
  }
  // Handing back the node itself means that nothing was rewritten, while null means that a node
  // could not be built. The rules below use the same two answers.
  if (!m || m->opcode != LIR_OP_BOOL_TO_INT)
    return node;
  lir_node *c = operand(m, 0);
  uint32_t n = lir_type_count(node->type);
  if (!c || n > 16)
    return node;
  lir_block *block = node->block;
  if (!lir_swizzle_is_identity_prefix(lanes, n) || lir_type_count(c->type) != n) {
    // Each lane in use must name a component the boolean has; an undefined (negative) or too high
    // lane drops the rewrite before anything is built.
    for (uint32_t i = 0; i < n; ++i)
      if (lanes.lane[i] < 0 || static_cast<uint32_t>(lanes.lane[i]) >= lir_type_count(c->type))
        return node;
    lir_swizzle used = lir_swizzle_undef();
    for (uint32_t i = 0; i < n; ++i)
      used.lane[i] = lanes.lane[i];
    lir_type type = lir_type_with_count(c->type, n);
    if (!lir_rule_swizzle_allowed(context, used, type, lir_type_count(c->type)))
      return node;
    c = lir_build_swizzle_lanes(context, block, type, used, c);
  }
  // The boolean is brought to the result's width first, so that the copy to the integer type is
  // bit for bit. True is then all ones and false all zeros: with x = 7 the and gives 7 or 0, the
  // same as 7 * 1 or 7 * 0.
  lir_node *mask = c ? lir_bool_to_mask_width(context, block, c, node->type) : nullptr;
  lir_node *bits = mask ? unary(context, block, LIR_OP_COPY, node->type, mask) : nullptr;
  return asBuilt(context, block, LIR_OP_AND, node->type, bits, x);
}

lir_node *maskForms(lir_context *context, lir_node *node) {
  lir_node *a = operand(node, 0), *b = operand(node, 1);
  // The product commutes, so each operand is tried as the 0/1 value. A null from the first try
  // also differs from the node and is returned at once, so a failed build is not hidden by the
  // second try.
  lir_node *r = booleanMask(context, node, b, a);
  if (r != node)
    return r;
  r = booleanMask(context, node, a, b);
  return r != node ? r : lir_rule_combine_split(context, node);
}

} // namespace

lir_node *lir_bool_to_mask_width(lir_context *context, lir_block *block, lir_node *value, lir_type target) {
  uint32_t from = lir_type_width_class(value->type), to = lir_type_width_class(target);
  if (from == to)
    return value;
  lir_type type = lir_type_make(lir_type_get_kind(value->type), to, lir_type_count(value->type));
  // The choice between widening and narrowing compares width classes, so their values must rise
  // with the width.
  return unary(context, block, to > from ? LIR_OP_BOOL_WIDEN : LIR_OP_BOOL_NARROW, type, value);
}

lir_node *lir_build_const_from_u64(lir_context *context, lir_block *block, lir_type type, uint32_t count,
                                   const uint64_t *values) {
  // The narrower cases copy through local arrays of 16 lanes, so a larger count must stop here.
  if (count > 16)
    return nullptr;
  switch (lir_type_width_class(type)) {
  case lir_width_8: {
    uint8_t lanes[16];
    for (uint32_t i = 0; i < count; ++i)
      lanes[i] = static_cast<uint8_t>(values[i]);
    // The cast keeps the low bits only: 0x1FF becomes 0xFF in an 8-bit lane.
    return lir_build_const_bytes(context, block, type, count, lanes);
  }
  case lir_width_16: {
    uint16_t lanes[16];
    for (uint32_t i = 0; i < count; ++i)
      lanes[i] = static_cast<uint16_t>(values[i]);
    return lir_build_const_u16(context, block, type, count, lanes);
  }
  case lir_width_32: {
    uint32_t lanes[16];
    for (uint32_t i = 0; i < count; ++i)
      lanes[i] = static_cast<uint32_t>(values[i]);
    return lir_build_const_u32(context, block, type, count, lanes);
  }
  case lir_width_64:
    return lir_build_const_u64(context, block, type, count, values);
  // Other width classes have no integer constant here. The null reaches the caller, and binary
  // passes it on.
  default:
    return nullptr;
  }
}

uint32_t lir_u64_highest_bit(uint32_t low, uint32_t high) {
  uint64_t v = uint64_t{high} << 32 | low;
  uint32_t bit = 0;
  // Counts the shifts until nothing is left: 40 goes 20, 10, 5, 2, 1, 0, and the five nonzero
  // steps give bit 5. Both 0 and 1 end at once with 0.
  while (v >>= 1)
    ++bit;
  return bit;
}

lir_node *lir_rule_iadd(lir_context *context, lir_node *node) {
  lir_node *a = operand(node, 0), *b = operand(node, 1);
  if (!a || !b)
    return node;
  lir_block *block = node->block;
  // Moves the buffer offset to operand 0, the only slot of a nested add in which the next test
  // looks for it.
  if (b->opcode == LIR_OP_UNIFORM_BUFFER_OFFSET)
    return binary(context, block, LIR_OP_IADD, node->type, b, a);
  if (a->opcode == LIR_OP_IADD && operand(a, 0) && operand(a, 1) &&
      (operand(a, 0)->opcode == LIR_OP_UNIFORM_BUFFER_OFFSET || (isPointer(node->type) && isPointer(a->type)))) {
    // (s + x) + b becomes s + (x + b). The base stays outermost and the plain offsets meet in the
    // inner add, where constants can fold: (p + 16) + 4 becomes p + 20.
    lir_node *s = operand(a, 0), *x = operand(a, 1);
    return binary(context, block, LIR_OP_IADD, s->type, s, binary(context, block, LIR_OP_IADD, x->type, x, b));
  }
  for (int side = 0; side < 2; ++side) {
    lir_node *zero = side ? a : b, *other = side ? b : a;
    if (!lir_is_const(zero) || !lir_const_is_zero(zero))
      continue;
    // The remaining operand may be a plain integer while the sum is a pointer; the copy gives it
    // the node's type, which users of the node expect.
    if (isPointer(node->type) && !isPointer(other->type))
      return unary(context, block, LIR_OP_COPY, node->type, other);
    return other;
  }
  lir_node *sub = throughSwizzles(a);
  // (k1 - x) + b becomes (k1 + b) - x, so 10 - x + 5 becomes 15 - x. This comes before the
  // negation test below, so a negated x plus 5 goes straight to 5 - x.
  if (lir_is_const(b) && sub && sub->opcode == LIR_OP_ISUB && lir_is_const(operand(sub, 0))) {
    lir_node *k1 = operand(sub, 0), *x = operand(sub, 1);
    // Swizzles between the add and the subtraction have to be applied to k1 and x, or their lanes
    // would no longer line up with b. If that fails, a null in either one is a failed build;
    // otherwise the node stays as it is.
    if (!lir_reassoc_rebuild(context, a, sub, &k1, &x))
      return k1 && x ? node : nullptr;
    return binary(context, block, LIR_OP_ISUB, a->type, binary(context, block, LIR_OP_IADD, k1->type, k1, b), x);
  }
  // a + (0 - y) is a - y, tried on both sides. Pointer sums are left as additions.
  if (!isPointer(node->type)) {
    if (isNegation(b))
      return binary(context, block, LIR_OP_ISUB, node->type, a, operand(b, 1));
    if (isNegation(a))
      return binary(context, block, LIR_OP_ISUB, node->type, b, operand(a, 1));
  }
  // (x times c) + (y times c) is (x + y) times c.
  lir_node *factored = lir_rule_factor(context, node, 2, 0, LIR_OP_IADD, true);
  return factored != node ? factored : lir_rule_combine_split(context, node);
}

lir_node *lir_rule_isub(lir_context *context, lir_node *node) {
  lir_node *a = operand(node, 0), *b = operand(node, 1);
  if (!a || !b)
    return node;
  lir_block *block = node->block;
  // x - 3 becomes x + (-3), which is equal under wrapping arithmetic, so constant offsets need
  // handling only in the add rule.
  if (lir_is_const(b))
    return binary(context, block, LIR_OP_IADD, node->type, a, unary(context, block, LIR_OP_INEG, b->type, b));
  lir_node *r = throughSwizzles(b);
  if (lir_is_const(a) && r && (r->opcode == LIR_OP_ISUB || r->opcode == LIR_OP_IADD)) {
    bool subtract = r->opcode == LIR_OP_ISUB;
    // The inner constant is looked for on the left of a subtraction and on the right of an
    // addition.
    lir_node *k2 = operand(r, subtract ? 0 : 1), *x = operand(r, subtract ? 1 : 0);
    if (lir_is_const(k2)) {
      if (!lir_reassoc_rebuild(context, b, r, &x, &k2))
        return k2 && x ? node : nullptr;
      lir_node *folded = binary(context, block, LIR_OP_ISUB, a->type, a, k2);
      // 10 - (3 - x) becomes x + 7, and 10 - (x + 3) becomes 7 - x. Both use the same folded
      // difference, a - k2.
      return subtract ? binary(context, block, LIR_OP_IADD, node->type, x, folded)
                      : binary(context, block, LIR_OP_ISUB, node->type, folded, x);
    }
  }
  if (isNegation(b))
    return binary(context, block, LIR_OP_IADD, node->type, a, operand(b, 1));
  lir_node *factored = lir_rule_factor(context, node, 2, 0, LIR_OP_ISUB, true);
  return factored != node ? factored : lir_rule_combine_split(context, node);
}

lir_node *lir_rule_imul(lir_context *context, lir_node *node) {
  lir_node *a = operand(node, 0), *k = operand(node, 1);
  if (!a || !k)
    return node;
  // The cases below need a constant in operand 1 and hold for the plain multiply only; other
  // opcodes that share this rule go no further than the mask forms.
  if (!lir_is_const(k) || node->opcode != LIR_OP_IMUL)
    return maskForms(context, node);
  lir_block *block = node->block;
  lir_type type = node->type;
  uint32_t n = lir_type_count(type), bits = bitsOf(type);
  // The constant itself is the result, so it must already have the node's exact type.
  if (lir_const_is_zero(k) && k->type == type)
    return k;
  if (lir_const_all_equal_s(k, 1))
    return a->type == type ? a : node;
  // Built as zero minus a, the form isNegation looks for, so an add or subtract around it can take
  // it in.
  if (lir_const_all_equal_s(k, -1))
    return binary(context, block, LIR_OP_ISUB, type, lir_build_const_zero(context, block, type), a);
  uint64_t logs[16];
  // The logs are filled in only when this is true, and they need one component of k for each lane
  // of the result.
  bool powers = n <= 16 && lir_type_count(k->type) == n && log2s(k, logs);
  // Only 8-bit multiplies turn into shifts here. The shift rule turns constant left shifts of the
  // other widths into multiplies and leaves 8 bits alone, so the two rules don't undo each other.
  if (powers && lir_type_width_class(type) == lir_width_8)
    return binary(context, block, LIR_OP_SHL, type, a, lir_build_const_from_u64(context, block, k->type, n, logs));
  if ((a->opcode == LIR_OP_ZERO_EXTEND || a->opcode == LIR_OP_SIGN_EXTEND) && operand(a, 0)) {
    lir_node *y = operand(a, 0);
    // Multiplying by 2 to the source width moves y into the upper half, as 65536 does for 16 bits
    // in 32. The extension bits are pushed out, so sign and zero extension give the same result.
    // The test for under 64 bits keeps the shift of 1 defined.
    if (lir_type_width_class(y->type) + 1 == lir_type_width_class(type) && bitsOf(y->type) < 64 &&
        lir_const_all_equal_u(k, uint64_t{1} << bitsOf(y->type)))
      return lir_simplified(context, lir_build_unary_imm(context, block, LIR_OP_WIDEN_TO_HIGH, type, 0, y));
  }
  if (powers && a->opcode == LIR_OP_SHL && lir_is_const(operand(a, 1))) {
    lir_node *s = operand(a, 1);
    bool fits = true;
    // (x << 3) * 16 is x << 7. The sum must stay below the width because counts are taken modulo
    // it: at 32 bits, 30 + 4 would shift by 2, where the true result is 0.
    for (uint32_t i = 0; i < n && fits; ++i)
      fits = lane(s, i) % bits + logs[i] < bits;
    if (fits) {
      lir_node *l = lir_build_const_from_u64(context, block, k->type, n, logs);
      return binary(context, block, LIR_OP_SHL, type, operand(a, 0), binary(context, block, LIR_OP_IADD, k->type, l, s));
    }
  }
  // (t + c) k is t k + c k; only on the add itself: through a sign extension the add's wrap would move.
  if (a->opcode == LIR_OP_IADD && a->type == type) {
    lir_node *t = operand(a, 0), *c = operand(a, 1);
    // The added constant may be on either side; after the exchange it is in c.
    if (lir_is_const(t) && !lir_is_const(c)) {
      lir_node *swap = t;
      t = c;
      c = swap;
    }
    // (x + 3) * 4 becomes x * 4 + 12: the product of the two constants can fold, and the offset
    // moves outward, where further adds can join it.
    if (t && lir_is_const(c))
      return binary(context, block, LIR_OP_IADD, type, binary(context, block, LIR_OP_IMUL, type, t, k),
                    binary(context, block, LIR_OP_IMUL, k->type, k, c));
  }
  return maskForms(context, node);
}

lir_node *lir_rule_idiv(lir_context *context, lir_node *node) {
  lir_node *a = operand(node, 0), *b = operand(node, 1);
  if (!a || !b)
    return node;
  if (lir_const_all_equal_s(b, 1))
    return a;
  // Signed only: to an unsigned divide, all ones is the largest value, and the quotient would be 0
  // or 1 rather than -a.
  if (node->opcode == LIR_OP_SDIV && lir_const_all_equal_s(b, -1))
    return lir_simplified(context, lir_build_unary(context, node->block, LIR_OP_INEG, node->type, a));
  return node;
}

lir_node *lir_rule_zero_operand(lir_context *, lir_node *node) {
  lir_node *a = operand(node, 0), *b = operand(node, 1);
  if (!a || !b)
    return node;
  // Holds only for operations that have zero as identity on both sides, since either operand may
  // be dropped.
  if (lir_is_const(a) && lir_const_is_zero(a))
    return b;
  if (lir_is_const(b) && lir_const_is_zero(b))
    return a;
  return node;
}

lir_node *lir_rule_sub_sat_zero(lir_context *, lir_node *node) {
  lir_node *a = operand(node, 0), *b = operand(node, 1);
  if (!a || !b)
    return node;
  // Only a zero on the right can go: 0 - b saturates and is not b.
  return lir_is_const(b) && lir_const_is_zero(b) ? a : node;
}

lir_node *lir_rule_umin_zero(lir_context *, lir_node *node) {
  lir_node *b = operand(node, 1);
  if (!b)
    return nullptr;
  // Zero is the least unsigned value, so the minimum with it is that zero, whatever operand 0
  // holds.
  return lir_is_const(b) && lir_const_is_zero(b) ? b : node;
}

lir_node *lir_rule_shift(lir_context *context, lir_node *node) {
  lir_node *a = operand(node, 0), *s = operand(node, 1);
  if (!a || !s)
    return node;
  lir_opcode op = node->opcode;
  lir_block *block = node->block;
  lir_type type = node->type;
  uint32_t w = bitsOf(a->type), n = lir_type_count(type), width = lir_type_width_class(type);
  if (lir_is_const(a) && lir_const_is_zero(a))
    return a;
  // Counts may be one per lane or a single one for all lanes, which lane() reads alike. The limit
  // of 16 also covers the local arrays below.
  bool sConst = lir_is_const(s) && (lir_type_count(s->type) == n || lir_type_count(s->type) == 1) && n <= 16;
  if (sConst) {
    bool none = true;
    // Counts are read modulo the width throughout this rule, so a shift of a 32-bit value by 32
    // leaves it unchanged, just as a shift by 0 does.
    for (uint32_t i = 0; i < n && none; ++i)
      none = lane(s, i) % w == 0;
    if (none && a->type == type)
      return a;
    // A right shift by half the width is the upper half extended back: 0x8001ABCD >> 16 gives
    // 0x00008001 when logical and 0xFFFF8001 when arithmetic. 8 bits are left out because the rule
    // needs a type of half the width.
    if ((op == LIR_OP_LSHR || op == LIR_OP_ASHR) && width != lir_width_8 && lir_const_all_equal_u(s, w / 2)) {
      lir_type half = lir_type_make(lir_type_get_kind(type), width - 1, n);
      lir_node *high = lir_simplified(context, lir_build_unary_imm(context, block, LIR_OP_NARROW_TO_HIGH, half, 0, a));
      return high ? lir_simplified(context, lir_build_unary_imm(context, block, op == LIR_OP_LSHR ? LIR_OP_ZERO_EXTEND
                                                                                                    : LIR_OP_SIGN_EXTEND,
                                                                type, 0, high))
                  : nullptr;
    }
  }
  lir_node *t = a->opcode == op || a->opcode == LIR_OP_SHL || a->opcode == LIR_OP_LSHR || a->opcode == LIR_OP_ASHR
                    ? operand(a, 1)
                    : nullptr;
  bool tConst = t && lir_is_const(t) && (lir_type_count(t->type) == n || lir_type_count(t->type) == 1);
  // Two shifts the same way add up, 5 and then 6 giving 11, but only below the width: 20 and 20 at
  // 32 bits would wrap to 8, although the pair moves 40 places.
  if (sConst && tConst && a->opcode == op) {
    bool fits = true;
    for (uint32_t i = 0; i < n && fits; ++i)
      fits = lane(s, i) % w + lane(t, i) % w < w;
    if (fits)
      return binary(context, block, op, type, operand(a, 0), binary(context, block, LIR_OP_IADD, s->type, s, t));
  }
  if (op == LIR_OP_ASHR && a->opcode == LIR_OP_SHL && sConst && tConst && width >= lir_width_16 &&
      lir_const_all_equal_u(s, w / 2) && lir_const_all_equal_u(t, w / 2)) {
    lir_node *low = lir_simplified(context, lir_build_unary_imm(context, block, LIR_OP_TRUNCATE,
                                                                lir_type_make(lir_type_get_kind(type), width - 1, n),
                                                                0, operand(a, 0)));
    return low ? lir_simplified(context, lir_build_unary_imm(context, block, LIR_OP_SIGN_EXTEND, type, 0, low))
               : nullptr;
  }
  // Shifting right and then left by the same count only clears the low bits: for 4 it is x &
  // 0xFFFFFFF0 at 32 bits. An arithmetic shift's copies of the sign are pushed out again, so both
  // kinds qualify. It must come before the multiply form below, which would take the same shift.
  if (op == LIR_OP_SHL && sConst && tConst && (a->opcode == LIR_OP_LSHR || a->opcode == LIR_OP_ASHR)) {
    bool same = true;
    for (uint32_t i = 0; i < n && same; ++i)
      same = lane(s, i) == lane(t, i);
    if (same) {
      lir_node *ones = lir_build_const_raw(context, block, type, ~uint64_t{0});
      return asBuilt(context, block, LIR_OP_AND, type, operand(a, 0),
                     asBuilt(context, block, LIR_OP_SHL, type, ones, s));
    }
  }
  if (op == LIR_OP_SHL && sConst && width != lir_width_8) {
    uint64_t factors[16];
    // x << 5 becomes x * 32. The width is a power of two, so the and is the modulo: a count of 37
    // at 32 bits also gives 32.
    for (uint32_t i = 0; i < n; ++i)
      factors[i] = uint64_t{1} << (lane(s, i) & (w - 1));
    return asBuilt(context, block, LIR_OP_IMUL, type, a, lir_build_const_from_u64(context, block, type, n, factors));
  }
  if (op == LIR_OP_LSHR && sConst) {
    lir_node *x = nullptr;
    // The inner left shift may already be a multiply by a power of two, since the case above
    // rewrites it that way, so both forms are matched against the count.
    if (a->opcode == LIR_OP_IMUL && lir_is_const(operand(a, 1))) {
      lir_node *m = operand(a, 1);
      bool matches = lir_type_count(m->type) == n || lir_type_count(m->type) == 1;
      for (uint32_t i = 0; i < n && matches; ++i)
        matches = lane(m, i) == uint64_t{1} << (lane(s, i) % w);
      x = matches ? operand(a, 0) : nullptr;
    } else if (a->opcode == LIR_OP_SHL && tConst) {
      bool matches = true;
      for (uint32_t i = 0; i < n && matches; ++i)
        matches = lane(t, i) % w == lane(s, i) % w;
      x = matches ? operand(a, 0) : nullptr;
    }
    if (x) {
      uint64_t masks[16];
      // Shifting up and back down by s clears the top s bits: for 8 at 32 bits the mask is
      // 0x00FFFFFF. All ones is spelled out for 64 bits because shifting a 64-bit value by 64 is
      // undefined in C++.
      uint64_t all = w >= 64 ? ~uint64_t{0} : (uint64_t{1} << w) - 1;
      for (uint32_t i = 0; i < n; ++i)
        masks[i] = all >> (lane(s, i) % w);
      return asBuilt(context, block, LIR_OP_AND, type, x, lir_build_const_from_u64(context, block, type, n, masks));
    }
    // With a count of 31 on a 32-bit value only the sign bit is left, and an arithmetic shift
    // keeps that bit, so the inner shift can go.
    if (a->opcode == LIR_OP_ASHR && lir_const_all_equal_u(s, bitsOf(s->type) - 1))
      return asBuilt(context, block, LIR_OP_LSHR, type, operand(a, 0), s);
  }
  if (s->opcode == LIR_OP_AND) {
    for (int side = 0; side < 2; ++side) {
      lir_node *m = operand(s, side ? 0 : 1), *amount = operand(s, side ? 1 : 0);
      if (!lir_is_const(m) || !amount)
        continue;
      bool covers = true;
      // Only the low bits of the count matter, so a mask that keeps all of them does nothing: at
      // 32 bits, 31 and 63 qualify, while 15 would change a count of 16 and does not.
      for (uint32_t i = 0; i < lir_type_count(m->type) && covers; ++i)
        covers = (lir_const_get_u64(m, i) & (bitsOf(type) - 1)) == bitsOf(type) - 1;
      if (covers)
        return asBuilt(context, block, op, type, a, amount);
    }
  }
  return node;
}
