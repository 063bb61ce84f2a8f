// The rewrite rules of the conversions and their follow-on checks.
#include "lir_rule_internal.h"

namespace {

// Rewrites a conversion node in two stages. The first matches the conversion against its operand:
// cancelling pairs, halves of wider values, selects of converted booleans. The second takes
// whatever node that gave, which may be the original or no conversion at all, and moves a
// truncation, zero extension or boolean-to-integer conversion further down into the operands.
// Replacement nodes are built before they take the old one's place, and a null from a builder is
// passed straight up as failure, while getting the same node back means that no rule applied.
lir_node *operand(const lir_node *node, uint32_t slot) { return lir_node_get_operand(node, slot); }

uint32_t componentBits(lir_type type) { return 8 * lir_width_class_bytes(lir_type_width_class(type)); }

lir_node *convert(lir_context *context, lir_block *block, lir_opcode opcode, lir_type type, uint32_t word,
                  lir_node *value) {
  return lir_simplified(context, lir_build_unary_imm(context, block, opcode, type, word, value));
}

// The constant operand of a two-operand node, or null.
lir_node *constOperand(const lir_node *node) {
  // Operand 1 is tried first, so with two constants the second one is returned.
  lir_node *b = operand(node, 1);
  if (lir_is_const(b))
    return b;
  lir_node *a = operand(node, 0);
  return lir_is_const(a) ? a : nullptr;
}

// Whether the low `bits` bits of every component of the value are zero: a multiply by powers of two of at least
// 2^bits, or a widening that puts a source at least `bits` bits narrower into the high bits.
bool lowBitsZero(const lir_node *value, uint32_t bits) {
  if (value->opcode == LIR_OP_IMUL) {
    lir_node *m = constOperand(value);
    // The limit on bits also keeps the 64-bit shift below defined.
    if (!m || bits >= 64)
      return false;
    for (uint32_t i = 0; i < lir_type_count(m->type); ++i) {
      uint64_t v = lir_const_get_u64(m, i);
      // v & (v - 1) is 0 for a power of two but also for 0, which the second test then rejects.
      // With bits = 32, 2^32 passes and 2^31 does not.
      if ((v & (v - 1)) != 0 || v < (uint64_t{1} << bits))
        return false;
    }
    return true;
  }
  if (value->opcode == LIR_OP_WIDEN_TO_HIGH) {
    lir_node *source = operand(value, 0);
    // A 32-bit source in the high half of a 64-bit value leaves 32 low bits clear: 64 >= 32 + 32.
    return source && componentBits(value->type) >= componentBits(source->type) + bits;
  }
  return false;
}

// Accepts null, so callers can pass an operand they have not checked.
bool isBoolWidthChange(const lir_node *node) {
  return node && (node->opcode == LIR_OP_BOOL_WIDEN || node->opcode == LIR_OP_BOOL_NARROW);
}

// A conversion of a conversion back to the inner one's source type.
bool undoes(lir_opcode inner, lir_opcode outer) {
  // Narrowing first and widening after is listed for booleans only: for integers and floats the
  // narrowing may already have lost bits.
  static const struct {
    lir_opcode inner, outer;
  } pairs[] = {{LIR_OP_ZERO_EXTEND, LIR_OP_TRUNCATE},
               {LIR_OP_SIGN_EXTEND, LIR_OP_TRUNCATE},
               {LIR_OP_BOOL_NARROW, LIR_OP_BOOL_WIDEN},
               {LIR_OP_BOOL_WIDEN, LIR_OP_BOOL_NARROW},
               {LIR_OP_FLOAT_WIDEN, LIR_OP_FLOAT_NARROW}};
  for (const auto &pair : pairs)
    if (pair.inner == inner && pair.outer == outer)
      return true;
  return false;
}

// A boolean conversion of a single-use select of a constant and converted booleans selects among the unconverted
// booleans instead.
lir_node *selectOfConvertedBools(lir_context *context, lir_node *node, lir_node *x) {
  // With a second use the old select would have to stay beside the new one.
  if (context->module->in_builder || !x || x->opcode != LIR_OP_SELECT || lir_node_num_uses(x) != 1)
    return node;
  uint32_t width = lir_type_width_class(node->type);
  lir_node *mask = operand(x, 2);
  for (uint32_t k = 0; k < 2; ++k) {
    lir_node *constant = operand(x, k), *value = operand(x, 1 - k);
    if (!lir_is_const(constant) || !isBoolWidthChange(value) || !isBoolWidthChange(mask))
      continue;
    // Both sources must already have the result's width, so the new select needs no conversion of
    // its own.
    lir_node *vs = operand(value, 0), *ms = operand(mask, 0);
    if (!vs || !ms || lir_type_width_class(vs->type) != width || lir_type_width_class(ms->type) != width)
      continue;
    uint32_t n = lir_type_count(constant->type);
    uint32_t words[16] = {};
    // Any nonzero component counts as true and becomes all ones.
    for (uint32_t i = 0; i < n && i < 16; ++i)
      words[i] = lir_const_get_u64(constant, i) ? 0xffffffffu : 0;
    lir_node *truth = lir_build_const_bool(context, x->block, words, n, width);
    if (!truth)
      return nullptr;
    // The constant keeps its slot k; swapping the two values would invert the selection.
    lir_node *values[2];
    values[k] = truth;
    values[1 - k] = vs;
    return lir_simplified(context, lir_build_ternary(context, x->block, LIR_OP_SELECT,
                                                     lir_type_make(lir_kind_bool, width, n), values[0], values[1],
                                                     ms));
  }
  return node;
}

lir_node *conversionRules(lir_context *context, lir_node *node) {
  lir_opcode c = node->opcode;
  lir_type type = node->type;
  lir_block *block = node->block;
  lir_node *x = operand(node, 0);
  if (!x)
    return node;
  // The separate rounding node drops out: word 2 on a floor becomes word 1 on the floor's operand,
  // and on a ceil word 0. Other words are left alone.
  if ((c == LIR_OP_FLOAT_TO_SINT || c == LIR_OP_FLOAT_TO_UINT) && node->payload[0] == 2 &&
      (x->opcode == LIR_OP_FFLOOR || x->opcode == LIR_OP_FCEIL))
    return lir_simplified(context, lir_build_unary_imm2(context, block, c, type,
                                                        x->opcode == LIR_OP_FFLOOR ? 1 : 0, operand(x, 0)));
  // An OR side whose kept bits are all zero adds nothing to the result: truncating (a * 2^32) | b
  // to 32 bits is truncating b.
  if (c == LIR_OP_TRUNCATE && x->opcode == LIR_OP_OR) {
    uint32_t bits = componentBits(type);
    lir_node *a = operand(x, 0), *b = operand(x, 1);
    if (lowBitsZero(a, bits))
      return convert(context, block, c, type, node->payload[0], b);
    if (lowBitsZero(b, bits))
      return convert(context, block, c, type, node->payload[0], a);
  }
  // The saturating narrows do not take this shortcut even when the types match.
  if (c != LIR_OP_NARROW_SAT_SIGNED && c != LIR_OP_NARROW_SAT_UNSIGNED && x->type == type)
    return x;
  if (lir_is_conversion_op(x) && undoes(x->opcode, c)) {
    lir_node *y = operand(x, 0);
    // The types must match exactly: 16 bits extended to 64 and truncated to 32 is not the 16-bit
    // source.
    if (y && y->type == type)
      return y;
  }
  // Shifting 64 bits right by 32 and keeping the low 32 gives the high half. Arithmetic and
  // logical shifts agree here, since the bits they fill in differently are cut off.
  if (c == LIR_OP_TRUNCATE && (x->opcode == LIR_OP_ASHR || x->opcode == LIR_OP_LSHR) &&
      lir_type_width_class(type) + 1 == lir_type_width_class(x->type) && lir_is_const(operand(x, 1)) &&
      lir_const_all_equal_u(operand(x, 1), componentBits(x->type) / 2))
    return convert(context, block, LIR_OP_NARROW_TO_HIGH, type, 0, operand(x, 0));
  if (c == LIR_OP_NARROW_TO_HIGH && x->opcode == LIR_OP_ZERO_EXTEND)
    return lir_build_const_zero(context, block, type);
  if (c == LIR_OP_BOOL_WIDEN || c == LIR_OP_BOOL_NARROW)
    return selectOfConvertedBools(context, node, x);
  return node;
}

// The lowest set bit of v as a value; 0 for v = 0.
uint64_t lowestBit(uint64_t v) { return v & (~v + 1); }

// Tests the opcode of r afresh, since the first stage may have returned any kind of node. A result
// of the truncation part goes on through the later checks.
lir_node *followOn(lir_context *context, lir_node *r) {
  lir_block *block = r->block;
  lir_node *x = r->opcode == LIR_OP_TRUNCATE ? operand(r, 0) : nullptr;
  if (x && lir_type_width_class(r->type) == lir_width_32) {
    lir_type type = r->type;
    if (x->opcode == LIR_OP_SHL && lir_is_const(operand(x, 1))) {
      lir_node *s = operand(x, 1);
      bool small = true;
      // A 64-bit shift by 40 clears the low 32 bits, which a 32-bit shift by 40 need not do, so
      // one amount of 32 or more keeps the wide shift.
      for (uint32_t i = 0; i < lir_type_count(s->type); ++i)
        small = small && lir_const_get_u64(s, i) < 32;
      if (small) {
        lir_node *y = convert(context, block, LIR_OP_TRUNCATE, type, r->payload[0], operand(x, 0));
        lir_node *t = y ? convert(context, block, LIR_OP_TRUNCATE, type, r->payload[0], s) : nullptr;
        r = t ? lir_simplified(context, lir_build_binary(context, block, LIR_OP_SHL, type, y, t)) : nullptr;
      }
    } else if (x->opcode == LIR_OP_SWIZZLE && operand(x, 0) && !lir_type_node_is_wide(operand(x, 0))) {
      lir_node *y = operand(x, 0);
      // The truncation keeps the source's own lane count, because the swizzle may pick two lanes
      // out of four.
      lir_node *t = convert(context, block, LIR_OP_TRUNCATE,
                            lir_type_make(lir_type_get_kind(y->type), lir_width_32, lir_type_count(y->type)),
                            r->payload[0], y);
      r = t ? lir_simplified(context, lir_build_swizzle(context, block, type, x->payload, t)) : nullptr;
    } else if (x->opcode == LIR_OP_IMUL || x->opcode == LIR_OP_IADD) {
      // Carries only move upwards, so the low 32 bits of a sum or product depend only on the low
      // 32 bits of the operands.
      lir_node *a = convert(context, block, LIR_OP_TRUNCATE, type, r->payload[0], operand(x, 0));
      lir_node *b = a ? convert(context, block, LIR_OP_TRUNCATE, type, r->payload[0], operand(x, 1)) : nullptr;
      r = b ? lir_simplified(context, lir_build_binary(context, block, x->opcode, type, a, b)) : nullptr;
    } else if (x->opcode == LIR_OP_UNIFORM_LOAD && lir_type_width_class(x->type) == lir_width_64 &&
               lir_type_count(x->type) <= 8) {
      uint32_t n = lir_type_count(x->type);
      lir_node *words = lir_simplified(
          context, lir_build_unary(context, block, LIR_OP_COPY, lir_type_make(lir_kind_int, lir_width_32, 2 * n), x));
      lir_swizzle low = lir_swizzle_undef();
      // The load is read as 2n words of 32 bits, and the even ones are the low halves: for n = 2,
      // lanes 0 and 2. At most 8 components keeps this within 16 lanes.
      for (uint32_t i = 0; i < n; ++i)
        low.lane[i] = static_cast<int8_t>(2 * i);
      r = words ? lir_build_swizzle_lanes(context, block, type, low, words) : nullptr;
    }
    if (!r)
      return nullptr;
  }
  if (r->opcode == LIR_OP_ZERO_EXTEND) {
    lir_node *add = operand(r, 0);
    // Scalars only: the tests below read component 0 and the new constant has one component.
    // Constants are looked for in operand 1 alone, where the dispatcher's operand ordering puts
    // them.
    lir_node *a = add && add->opcode == LIR_OP_IADD && lir_type_count(add->type) == 1 ? operand(add, 0) : nullptr;
    lir_node *k = a ? operand(add, 1) : nullptr;
    lir_node *m = a && a->opcode == LIR_OP_IMUL ? operand(a, 1) : nullptr;
    // The product, even wrapped, is a multiple of the lowest set bit of m, so a smaller k fills
    // clear bits without a carry and the extension can move inside the add. For m = 12 that bit is
    // 4: k = 3 qualifies, k = 4 does not.
    if (lir_is_const(k) && lir_is_const(m) && lir_const_get_u64(m, 0) != 0 &&
        lir_const_get_u64(k, 0) < lowestBit(lir_const_get_u64(m, 0))) {
      lir_node *wide = convert(context, block, LIR_OP_ZERO_EXTEND, r->type, r->payload[0], a);
      uint64_t value = lir_const_get_u64(k, 0);
      lir_node *kk = wide ? lir_build_const_int(context, block, static_cast<uint32_t>(value),
                                                static_cast<uint32_t>(value >> 32), 1,
                                                lir_type_width_class(r->type))
                          : nullptr;
      r = kk ? lir_simplified(context, lir_build_binary(context, block, LIR_OP_IADD, r->type, wide, kk)) : nullptr;
      if (!r)
        return nullptr;
    }
  }
  // The integer depends only on the boolean's truth, which a width change keeps, so the conversion
  // reads the boolean before it.
  if (r->opcode == LIR_OP_BOOL_TO_INT && isBoolWidthChange(operand(r, 0)) && !context->undef_as_zero_default)
    r = convert(context, block, LIR_OP_BOOL_TO_INT, r->type, r->payload[0], operand(operand(r, 0), 0));
  return r;
}

} // namespace

lir_node *lir_rewrite_conversion(lir_context *context, lir_node *node) {
  lir_node *r = conversionRules(context, node);
  return r ? followOn(context, r) : nullptr;
}
