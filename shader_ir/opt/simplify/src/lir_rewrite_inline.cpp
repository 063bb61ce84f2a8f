// The rules the dispatcher holds itself: float compare against zero, not-or, or, not-xor, fused multiply-add with
// a zero factor, extract by index, dot product, and the split of an operation over a two-source vector combine.
#include <math.h>

#include "lir_node_tests.h"
#include "lir_rule_internal.h"

namespace {

lir_node *operand(const lir_node *node, uint32_t slot) { return lir_node_get_operand(node, slot); }

lir_node *binary(lir_context *context, lir_opcode opcode, lir_type type, lir_node *a, lir_node *b) {
  return lir_simplified(context, lir_build_binary(context, a->block, opcode, type, a, b));
}

lir_node *peelReinterpret(lir_node *node) {
  while (node && node->opcode == LIR_OP_COPY)
    node = operand(node, 0);
  return node;
}

// Component i of a constant holding a finite float.
bool finiteComponent(const lir_node *node, uint32_t i) {
  return lir_is_const(node) && lir_type_get_kind(node->type) == lir_kind_float &&
         i < lir_type_count(node->type) && isfinite(lir_const_get_f64(node, i));
}

// The constant operand of a two-operand node (operand 1 first) in *c and the other in *x: 1; 0 when neither is a
// constant; -1 when an operand is missing.
int constantSide(const lir_node *node, lir_node **c, lir_node **x) {
  lir_node *a = operand(node, 0), *b = operand(node, 1);
  if (!a || !b)
    return -1;
  *c = lir_is_const(b) ? b : (lir_is_const(a) ? a : nullptr);
  *x = *c == b ? a : b;
  return *c != nullptr;
}

// An integer compare against zero of a boolean made 0/1 (45) or reinterpreted (41) is the boolean or its not.
lir_node *icmpOfBoolean(lir_context *context, lir_node *node) {
  if (node->opcode != LIR_OP_ICMP)
    return node;
  lir_node *a = operand(node, 0), *b = operand(node, 1);
  if (!a || !b)
    return nullptr;
  bool zeroFirst = lir_const_is_zero(a) && lir_is_const(a);
  lir_node *v = zeroFirst ? b : (lir_is_const(b) && lir_const_is_zero(b) ? a : nullptr);
  if (!v)
    return node;
  lir_node *y = operand(v, 0);
  bool toInt = v->opcode == LIR_OP_BOOL_TO_INT;
  bool reinterpret = v->opcode == LIR_OP_COPY && y && lir_type_get_kind(y->type) == lir_kind_bool &&
                     lir_type_count(y->type) == lir_type_count(v->type);
  if (!y || (!toInt && !reinterpret))
    return node;
  uint32_t q = node->payload[0];
  lir_node *result;
  if (q == 0)
    result = lir_build_not(context, y);
  else if (q == 1 || (toInt && ((q == 3 && !zeroFirst) || (q == 5 && zeroFirst))) ||
           (reinterpret && ((q == 3 && zeroFirst) || (q == 5 && !zeroFirst))))
    result = y;
  else
    return node;
  if (!result)
    return nullptr;
  uint32_t from = lir_type_width_class(result->type), to = lir_type_width_class(node->type);
  if (from == to)
    return result;
  lir_type type = lir_type_make(lir_kind_bool, to, lir_type_count(result->type));
  return lir_simplified(context, lir_build_unary(context, node->block, to > from ? LIR_OP_BOOL_WIDEN
                                                                                  : LIR_OP_BOOL_NARROW,
                                                 type, result));
}

// Whether component i of the value is known to be a zero of either sign.
bool knownZero(const lir_node *node, uint32_t i, uint32_t depth) {
  if (!node || i >= 16 || depth > 16)
    return false;
  switch (node->opcode) {
  case LIR_OP_CONSTANT:
    return lir_is_const(node) && i < lir_type_count(node->type) && lir_type_get_kind(node->type) == lir_kind_float &&
           lir_const_get_f64(node, i) == 0.0;
  case LIR_OP_VECTOR_COMBINE: {
    int8_t source = static_cast<int8_t>(reinterpret_cast<const uint8_t *>(node->payload)[i]);
    return source >= 0 && static_cast<uint32_t>(source) < lir_node_num_operands(node) &&
           knownZero(operand(node, static_cast<uint32_t>(source)), i, depth + 1);
  }
  case LIR_OP_SWIZZLE: {
    int lane = lir_swizzle_copy(node->payload).lane[i];
    return lane >= 0 && knownZero(operand(node, 0), static_cast<uint32_t>(lane), depth + 1);
  }
  case LIR_OP_FABS:
    return knownZero(operand(node, 0), i, depth + 1);
  default:
    return false;
  }
}

// The lanes of a dot product that stay once the lanes where `zeros` is known zero are dropped. A dropped product
// is a zero only when the other factor is finite (else a NaN), and adding a zero keeps the sum only while the sign
// of a zero may change.
uint32_t keptLanes(const lir_rule_flags &flags, const lir_node *zeros, const lir_node *other, uint32_t n,
                   lir_swizzle *kept) {
  *kept = lir_swizzle_undef();
  uint32_t m = 0;
  for (uint32_t i = 0; i < n; ++i) {
    bool drop = !flags.signed_zeros && knownZero(zeros, i, 0) && (flags.nan_relaxed || finiteComponent(other, i));
    if (!drop)
      kept->lane[m++] = static_cast<int8_t>(i);
  }
  return m;
}

// Every use of the dot product clamps its result at zero from below, so the sign of a zero result does not show. A
// node without uses (one a builder has just made) is not known to be clamped.
bool usesIgnoreZeroSign(const lir_node *node) {
  uint32_t uses = lir_node_num_uses(node);
  if (uses == 0)
    return false;
  for (uint32_t u = 0; u < uses; ++u) {
    lir_node *user = lir_node_get_use(node, u);
    if (user->opcode == LIR_OP_FSAT || user->opcode == LIR_OP_FMAX_ZERO)
      continue;
    if (user->opcode != LIR_OP_FCLAMP || operand(user, 0) != node)
      return false;
    lir_node *low = operand(user, 1);
    if (lir_is_const(low))
      for (uint32_t i = 0; i < lir_type_count(low->type); ++i)
        if (lir_const_get_f64(low, i) < 0.0)
          return false;
  }
  return true;
}

} // namespace

lir_node *lir_rule_fcmp(lir_context *context, lir_node *node) {
  lir_node *a = operand(node, 0), *b = operand(node, 1);
  if (!a || !b)
    return nullptr;
  // The float condition the code word stands for: the integer words 0..9 read as ordered less-than, and an
  // integer subtract from zero is no float negation under any of the float conditions.
  uint32_t q = lir_cmp_code_read(LIR_OP_FCMP, node->payload[0]);
  bool zeroFirst = lir_is_const(a) && lir_const_is_zero_value(context, a);
  lir_node *z = zeroFirst ? a : (lir_is_const(b) && lir_const_is_zero_value(context, b) ? b : nullptr);
  if (z && lir_cmp_swap_signed[q] != 16) {
    lir_node *other = zeroFirst ? b : a;
    lir_node *y = other->opcode == LIR_OP_FNEG ? operand(other, 0) : nullptr;
    if (y) {
      uint32_t q2 = lir_cmp_swap_signed[q];
      node = zeroFirst ? lir_build_binary_imm2(context, node->block, LIR_OP_FCMP, node->type, q2, z, y)
                       : lir_build_binary_imm2(context, node->block, LIR_OP_FCMP, node->type, q2, y, z);
      if (!node)
        return nullptr;
      if (node->opcode == LIR_OP_ICMP)
        return icmpOfBoolean(context, node);
    }
  }
  if (node->opcode == LIR_OP_FCMP && (node->payload[0] == 13 || node->payload[0] == 15)) {
    lir_node *sum = operand(node, 0), *zero = operand(node, 1);
    lir_node *negated = sum && sum->opcode == LIR_OP_FADD ? operand(sum, 1) : nullptr;
    if (lir_const_all_equal_f(zero, 0.0) && negated && negated->opcode == LIR_OP_FNEG)
      return lir_build_binary_imm2(context, node->block, LIR_OP_FCMP, node->type, node->payload[0], operand(sum, 0),
                                   operand(negated, 0));
  }
  return node;
}

lir_node *lir_rule_nor(lir_context *context, lir_node *node) {
  lir_node *c, *x;
  int found = constantSide(node, &c, &x);
  if (found <= 0)
    return found ? nullptr : node;
  if (lir_const_is_zero(c))
    return lir_build_not(context, x);
  if (lir_const_all_ones(c))
    return lir_build_const_zero(context, node->block, node->type);
  return node;
}

lir_node *lir_rule_or(lir_context *context, lir_node *node) {
  lir_node *a = operand(node, 0), *b = operand(node, 1);
  if (!a || !b)
    return nullptr;
  for (int k = 0; k < 2; ++k) {
    lir_node *p = k ? b : a, *q = k ? a : b;
    if (q->opcode == LIR_OP_NAND && peelReinterpret(operand(q, 0)) == peelReinterpret(operand(q, 1)) &&
        operand(q, 0))
      return binary(context, LIR_OP_OR_NOT, node->type, p, operand(q, 0));
  }
  if (lir_const_all_ones(b) || lir_const_is_zero(a))
    return b;
  if (lir_const_is_zero(b) || lir_const_all_ones(a))
    return a;
  if (a->opcode == LIR_OP_IMUL && lir_is_const(operand(a, 1)) && lir_is_const(b) &&
      lir_type_get_kind(node->type) == lir_kind_int) {
    lir_node *m = operand(a, 1);
    uint32_t n = lir_type_count(b->type), mn = lir_type_count(m->type);
    bool below = mn == n || mn == 1;
    for (uint32_t i = 0; below && i < n; ++i) {
      uint64_t mv = lir_const_get_u64(m, mn == 1 ? 0 : i);
      // A product with the low bits clear takes the constant's bits without a carry.
      below = mv == 0 || lir_const_get_u64(b, i) < (mv & (~mv + 1));
    }
    if (below)
      return binary(context, LIR_OP_IADD, node->type, a, b);
  }
  return lir_rule_combine_split(context, node);
}

lir_node *lir_rule_xnor(lir_context *context, lir_node *node) {
  lir_node *c, *x;
  int found = constantSide(node, &c, &x);
  if (found <= 0)
    return found ? nullptr : node;
  if (lir_const_is_zero(c))
    return lir_build_not(context, x);
  if (lir_const_all_ones(c))
    return x;
  return node;
}

lir_node *lir_rule_fma_zero(lir_context *context, lir_node *node) {
  lir_node *factors = operand(node, 0), *addend = operand(node, 1);
  if (!factors || !addend)
    return nullptr;
  lir_rule_flags flags = lir_rule_flags_of(context);
  if (flags.signed_zeros || !lir_is_const(factors) || lir_type_count(factors->type) < 2)
    return node;
  // 0 times an infinity is a NaN: the other factor must be finite unless NaNs may change.
  for (uint32_t i = 0; i < 2; ++i)
    if (lir_const_get_f64(factors, i) == 0.0 && (flags.nan_relaxed || finiteComponent(factors, 1 - i)))
      return addend;
  return node;
}

lir_node *lir_rule_extract_dynamic(lir_context *context, lir_node *node) {
  lir_node *v = operand(node, 0), *index = operand(node, 1);
  if (!v || !index)
    return nullptr;
  uint32_t n = lir_type_count(v->type);
  if (lir_is_const(index) && n > 0) {
    uint64_t k = lir_const_get_u64(index, 0);
    uint32_t lane = static_cast<uint32_t>(n == 3 ? (k & 3) % 3 : k % n);
    lir_swizzle lanes = lir_swizzle_single(lane);
    if (lir_rule_swizzle_allowed(context, lanes, node->type, n))
      return lir_build_swizzle_lanes(context, node->block, node->type, lanes, v);
    return node;
  }
  if (lir_is_const(v) && n > 0) {
    for (uint32_t i = 1; i < n; ++i)
      if (lir_const_get_u64(v, i) != lir_const_get_u64(v, 0))
        return node;
    lir_type type = lir_type_with_count(node->type, 1);
    if (lir_type_width_class(type) != lir_type_width_class(v->type))
      return node;
    return lir_build_const_raw(context, node->block, type, lir_const_get_u64(v, 0));
  }
  return node;
}

lir_node *lir_rule_dot(lir_context *context, lir_node *node) {
  lir_node *a = operand(node, 0), *b = operand(node, 1);
  if (!a || !b)
    return nullptr;
  lir_rule_flags flags = lir_rule_flags_of(context);
  lir_block *block = node->block;
  uint32_t n = lir_type_count(a->type);
  // The dot product adds its products to +0: a one-lane dot of a -0 product is +0, the product itself -0.
  if (n == 1 && !flags.signed_zeros)
    return binary(context, LIR_OP_FMUL, a->type, a, b);
  lir_swizzle kept;
  uint32_t m = keptLanes(flags, b, a, n, &kept);
  if (m == n)
    m = keptLanes(flags, a, b, n, &kept);
  if (m < n) {
    if (m == 0)
      return lir_build_const_float(context, block, 1, lir_type_width_class(node->type), 0.0);
    lir_type type = lir_type_with_count(a->type, m);
    if (lir_rule_swizzle_allowed(context, kept, type, n) &&
        lir_rule_swizzle_allowed(context, kept, lir_type_with_count(b->type, m), lir_type_count(b->type))) {
      lir_node *sa = lir_build_swizzle_lanes(context, block, type, kept, a);
      lir_node *sb = sa ? lir_build_swizzle_lanes(context, block, lir_type_with_count(b->type, m), kept, b) : nullptr;
      return sb ? binary(context, LIR_OP_DOT, node->type, sa, sb) : nullptr;
    }
  }
  if (flags.fp_reassociate && lir_is_const(b) && a->opcode == LIR_OP_FMUL && lir_is_const(operand(a, 1))) {
    lir_node *k = binary(context, LIR_OP_FMUL, b->type, operand(a, 1), b);
    return k ? binary(context, LIR_OP_DOT, node->type, operand(a, 0), k) : nullptr;
  }
  bool negA = a->opcode == LIR_OP_FNEG, negB = b->opcode == LIR_OP_FNEG;
  if (negA && negB)
    return binary(context, LIR_OP_DOT, node->type, operand(a, 0), operand(b, 0));
  if ((negA || negB) && (!flags.signed_zeros || usesIgnoreZeroSign(node))) {
    lir_node *dot = binary(context, LIR_OP_DOT, node->type, negA ? operand(a, 0) : a, negB ? operand(b, 0) : b);
    return dot ? lir_simplified(context, lir_build_unary(context, block, LIR_OP_FNEG, node->type, dot)) : nullptr;
  }
  return node;
}

namespace {

enum SplitRole { kNone, kIdentity, kAbsorbing };

// What a source of the combine is to the operation: an identity (its lanes take the other operand) or absorbing
// (its lanes stay as they are). Where the identity or absorbing value would move the sign of a zero, a NaN or a
// division by zero, the flags must allow it.
SplitRole splitRole(lir_context *context, lir_opcode op, const lir_node *u, bool combineSecond,
                    const lir_node *other) {
  if (!lir_is_const(u))
    return kNone;
  lir_rule_flags flags = lir_rule_flags_of(context);
  bool zero = lir_const_is_zero(u), ones = lir_const_all_ones(u);
  bool floatNegZero = lir_type_get_kind(u->type) == lir_kind_float && lir_const_all_equal_f(u, 0.0);
  switch (op) {
  case LIR_OP_IADD:
  case LIR_OP_XOR:
    return zero ? kIdentity : kNone;
  case LIR_OP_FADD:
    // x + (-0.0) is x for every x; x + (+0.0) turns -0 into +0.
    if (floatNegZero && (!flags.signed_zeros || lir_const_all_negative_zero(u)))
      return kIdentity;
    return kNone;
  case LIR_OP_FDIV:
    if (combineSecond && lir_const_all_equal_f(u, 1.0))
      return kIdentity;
    if (!combineSecond && floatNegZero && flags.nan_relaxed && !flags.signed_zeros)
      return kAbsorbing;
    return kNone;
  case LIR_OP_FMUL:
    if (lir_const_all_equal_f(u, 1.0))
      return kIdentity;
    if (floatNegZero && flags.nan_relaxed && !flags.signed_zeros)
      return kAbsorbing;
    return kNone;
  case LIR_OP_IMUL:
    return lir_const_all_equal_u(u, 1) ? kIdentity : (zero ? kAbsorbing : kNone);
  case LIR_OP_SDIV:
  case LIR_OP_UDIV:
    if (combineSecond && lir_const_all_equal_u(u, 1))
      return kIdentity;
    // 0 divided by 0 is all ones: only divisors known nonzero keep the zero.
    if (!combineSecond && zero && lir_is_const(other)) {
      for (uint32_t i = 0; i < lir_type_count(other->type); ++i)
        if (lir_const_get_u64(other, i) == 0)
          return kNone;
      return kAbsorbing;
    }
    return kNone;
  case LIR_OP_ISUB:
    return combineSecond && zero ? kIdentity : kNone;
  case LIR_OP_AND:
    return ones ? kIdentity : (zero ? kAbsorbing : kNone);
  case LIR_OP_AND_NOT:
    return combineSecond && zero ? kIdentity : kNone;
  case LIR_OP_OR:
    return zero ? kIdentity : (ones ? kAbsorbing : kNone);
  case LIR_OP_OR_NOT:
    return combineSecond && ones ? kIdentity : kNone;
  default:
    return kNone;
  }
}

} // namespace

lir_node *lir_rule_combine_split(lir_context *context, lir_node *node) {
  if (lir_node_num_operands(node) != 2)
    return node;
  lir_node *p = operand(node, 0), *q = operand(node, 1);
  if (!p || !q)
    return nullptr;
  bool combineSecond = !(p->opcode == LIR_OP_VECTOR_COMBINE && lir_node_num_operands(p) == 2);
  lir_node *r = combineSecond ? q : p, *other = combineSecond ? p : q;
  if (r->opcode != LIR_OP_VECTOR_COMBINE || lir_node_num_operands(r) != 2)
    return node;
  uint32_t count = lir_type_count(r->type);
  if (count > 16 || r->type != node->type)
    return node;
  lir_swizzle selector = lir_swizzle_copy(r->payload);
  lir_block *block = node->block;
  for (uint32_t i = 0; i < 2; ++i) {
    lir_node *u = operand(r, i);
    SplitRole role = splitRole(context, node->opcode, u, combineSecond, other);
    if (role == kNone)
      continue;
    lir_swizzle rest = lir_swizzle_undef(), back = lir_swizzle_undef(), parts = lir_swizzle_undef();
    uint32_t m = 0;
    for (uint32_t j = 0; j < count; ++j) {
      bool fromU = selector.lane[j] == static_cast<int8_t>(i);
      parts.lane[j] = fromU ? 0 : 1;
      if (!fromU) {
        back.lane[j] = static_cast<int8_t>(m);
        rest.lane[m++] = static_cast<int8_t>(j);
      }
    }
    if (m == 0 || m == count)
      return node;
    lir_type part = lir_type_with_count(node->type, m);
    lir_node *source = operand(r, 1 - i);
    if (!lir_rule_swizzle_allowed(context, rest, part, lir_type_count(other->type)) ||
        !lir_rule_swizzle_allowed(context, rest, part, lir_type_count(source->type)) ||
        !lir_rule_swizzle_allowed(context, back, node->type, m))
      return node;
    lir_node *o = lir_build_swizzle_lanes(context, block, part, rest, other);
    lir_node *s = o ? lir_build_swizzle_lanes(context, block, part, rest, source) : nullptr;
    lir_node *computed = s ? (combineSecond ? binary(context, node->opcode, part, o, s)
                                            : binary(context, node->opcode, part, s, o))
                           : nullptr;
    lir_node *spread = computed ? lir_build_swizzle_lanes(context, block, node->type, back, computed) : nullptr;
    if (!spread)
      return nullptr;
    lir_node *values[2] = {role == kIdentity ? other : u, spread};
    uint32_t words[4];
    lir_swizzle_to_words(parts, words);
    return lir_simplified(context, lir_build_vector_combine(context, block, node->type, words, 2, values));
  }
  return node;
}
