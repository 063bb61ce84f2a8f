// Rewrite rules of the compares and the compare reductions: a negated operand against zero, equal operands, a
// boolean made integer and compared with zero, a reduction of a compare against all true or all false.
#include "lir_rule_internal.h"

namespace {

lir_node *operand(const lir_node *node, uint32_t slot) { return lir_node_get_operand(node, slot); }

// The tests compare opcode numbers, so a family's opcodes must stay next to each other, with its
// ANY_HALVES form last.
bool isFloatCompare(lir_opcode op) { return op >= LIR_OP_FCMP && op <= LIR_OP_FCMP_ANY_HALVES; }
bool isIntCompare(lir_opcode op) { return op >= LIR_OP_ICMP && op <= LIR_OP_ICMP_ANY_HALVES; }
bool isEquality(lir_opcode op) { return op >= LIR_OP_IEQ && op <= LIR_OP_IEQ_ANY_HALVES; }

bool codeOfFamily(lir_opcode op, uint32_t code) { return lir_cmp_code_of_family(op, code); }

// The lane count and the block come from the value; target gives nothing but the width.
lir_node *widthAs(lir_context *context, lir_node *value, lir_type target) {
  uint32_t from = lir_type_width_class(value->type), to = lir_type_width_class(target);
  if (from == to)
    return value;
  lir_type type = lir_type_make(lir_kind_bool, to, lir_type_count(value->type));
  return lir_simplified(context, lir_build_unary(context, value->block,
                                                 to > from ? LIR_OP_BOOL_WIDEN : LIR_OP_BOOL_NARROW, type, value));
}

} // namespace

// Codes 0 and 1 serve equality and integer compares, 2 to 9 integer compares, 10 to 15 float
// compares. Code 12 passes for FCMP and fails for ICMP.
int lir_cmp_code_of_family(lir_opcode op, uint32_t code) {
  if (isEquality(op))
    return code <= 1;
  if (isIntCompare(op))
    return code <= 9;
  return isFloatCompare(op) && code >= 10 && code <= 15;
}

// An integer compare against zero of a boolean made 0/1 (45) or reinterpreted (41) is the boolean or its not.
lir_node *lir_compare_of_boolean(lir_context *context, lir_node *node) {
  if (node->opcode != LIR_OP_ICMP)
    return node;
  lir_node *a = operand(node, 0), *b = operand(node, 1);
  if (!a || !b)
    return node;
  bool zeroFirst = lir_const_is_zero(a) && lir_is_const(a);
  lir_node *v = zeroFirst ? b : (lir_is_const(b) && lir_const_is_zero(b) ? a : nullptr);
  if (!v)
    return node;
  lir_node *y = operand(v, 0);
  bool toInt = v->opcode == LIR_OP_BOOL_TO_INT;
  // A copy may regroup bits, so it counts as a reinterpreted boolean just when one boolean lane
  // becomes one integer lane.
  bool reinterpret = v->opcode == LIR_OP_COPY && y && lir_type_get_kind(y->type) == lir_kind_bool &&
                     lir_type_count(y->type) == lir_type_count(v->type);
  if (!y || (!toInt && !reinterpret) || !lir_is_lane_mask(y))
    return node;
  uint32_t q = node->payload[0];
  lir_node *result;
  // True is 1 after BOOL_TO_INT but -1 when reinterpreted, so the signed order differs. With zero
  // second, 1 >s 0 is code 3 and -1 <s 0 is code 5. Code 1 is y in both cases, code 0 its not.
  if (q == 0)
    result = lir_build_not(context, y);
  else if (q == 1 || (toInt && ((q == 3 && !zeroFirst) || (q == 5 && zeroFirst))) ||
           (reinterpret && ((q == 3 && zeroFirst) || (q == 5 && !zeroFirst))))
    result = y;
  else
    return node;
  // Null stands for a failed build and is passed up; returning node means that nothing applied.
  if (!result)
    return nullptr;
  // y can have another width than the compare it replaces, so the result is converted to the width
  // of node.
  uint32_t from = lir_type_width_class(result->type), to = lir_type_width_class(node->type);
  if (from == to)
    return result;
  lir_type type = lir_type_make(lir_kind_bool, to, lir_type_count(result->type));
  return lir_simplified(context, lir_build_unary(context, node->block, to > from ? LIR_OP_BOOL_WIDEN
                                                                                  : LIR_OP_BOOL_NARROW,
                                                 type, result));
}

// Drops the negation and mirrors the condition, leaving the zero on its own side: -y > 0 becomes y
// < 0.
lir_node *lir_compare_negated_operand(lir_context *context, lir_node *node) {
  lir_node *a = operand(node, 0), *b = operand(node, 1);
  if (!a || !b)
    return node;
  // The condition the code word is evaluated as: a word of another set reads as one of this opcode's.
  uint32_t q = lir_cmp_code_read(node->opcode, node->payload[0]);
  bool zeroFirst = lir_is_const(a) && lir_const_is_zero_value(context, a);
  lir_node *z = zeroFirst ? a : (lir_is_const(b) && lir_const_is_zero_value(context, b) ? b : nullptr);
  // The q > 15 test has to come before the table read, which q indexes. An entry of 16 marks a
  // condition without a mirrored form.
  if (!z || q > 15 || lir_cmp_swap_signed[q] == 16 || !codeOfFamily(node->opcode, q))
    return node;
  // In 32 bits, for y = 0x80000000, 0 - y is y again: 0 - y >s 0 is false although y <s 0 is true.
  // Codes 0 and 1 survive, since 0 - y is zero exactly when y is.
  lir_node *other = zeroFirst ? b : a, *y = nullptr;
  // -y against zero is y against zero the other way round, NaNs and zeros alike. 0 - y wraps for the most negative
  // y: only equality moves through the subtraction.
  if (isFloatCompare(node->opcode) && other->opcode == LIR_OP_FNEG)
    y = operand(other, 0);
  else if (isIntCompare(node->opcode) && q <= 1 && other->opcode == LIR_OP_ISUB && lir_is_const(operand(other, 0)) &&
           lir_const_is_zero(operand(other, 0)))
    y = operand(other, 1);
  // The zero constant is reused as it stands, so y must have its type.
  if (!y || y->type != z->type)
    return node;
  uint32_t swapped = lir_cmp_swap_signed[q];
  return zeroFirst ? lir_build_binary_imm2(context, node->block, node->opcode, node->type, swapped, z, y)
                   : lir_build_binary_imm2(context, node->block, node->opcode, node->type, swapped, y, z);
}

// Null is handed back, so callers can pass on the result of an earlier step unchecked. Equal
// operands means one and the same node.
lir_node *lir_rule_compare_same(lir_context *context, lir_node *node) {
  if (!node || !lir_is_compare_op(node) || lir_node_num_operands(node) != 2)
    return node;
  lir_node *a = operand(node, 0);
  // A float compared with itself is left alone, because a NaN is not equal to itself.
  if (!a || a != operand(node, 1) || lir_type_get_kind(a->type) == lir_kind_float)
    return node;
  uint32_t code = node->payload[0];
  bool holds;
  // Equal operands satisfy the conditions that include equality: ==, >=s, <=s, >=u and <=u, the
  // even codes. The lanes agree, so an ALL or ANY form gets the same answer.
  if (isEquality(node->opcode))
    holds = code == 0;
  else if (isIntCompare(node->opcode))
    holds = code == 0 || code == 2 || code == 4 || code == 6 || code == 8;
  else
    return node;
  return lir_build_const_bool_splat(context, node->block, holds ? 0xffffffffu : 0, lir_type_count(node->type),
                                    lir_type_width_class(node->type));
}

lir_node *lir_rule_compare_bool(lir_context *context, lir_node *node) {
  lir_node *a = operand(node, 0), *b = operand(node, 1);
  if (!a || !b)
    return node;
  uint32_t code = node->payload[0];
  bool zero = lir_is_const(b) && lir_const_is_zero(b), ones = lir_is_const(b) && lir_const_all_ones(b);
  // Only a mask of whole lanes is its own compare with zero.
  if ((zero || ones) && code <= 1 && a->type == node->type && lir_is_lane_mask(a)) {
    // a != false and a == true are a; a == false and a != true are its not.
    bool same = (code == 1) == zero;
    return same ? a : lir_build_not(context, a);
  }
  return lir_rule_compare_same(context, node);
}

namespace {

// From the value through boolean width conversions and at most one swizzle: the node reached, the swizzle met (or
// null).
lir_node *reduceWalk(lir_node *value, lir_node **swizzle) {
  *swizzle = nullptr;
  // Width conversions leave the truth of a lane as it is. A second swizzle ends the walk.
  while (value) {
    if (value->opcode == LIR_OP_BOOL_WIDEN || value->opcode == LIR_OP_BOOL_NARROW) {
      value = operand(value, 0);
    } else if (value->opcode == LIR_OP_SWIZZLE && !*swizzle) {
      *swizzle = value;
      value = operand(value, 0);
    } else {
      break;
    }
  }
  return value;
}

// Folds the compare into the reduction: all((x < y) == true) becomes one ALL compare of x and y.
lir_node *reduceOfCompare(lir_context *context, lir_node *node) {
  lir_node *swizzles[2];
  lir_node *r = reduceWalk(operand(node, 0), &swizzles[0]), *s = reduceWalk(operand(node, 1), &swizzles[1]);
  // If both sides reach a compare, side 0 is taken, and the rule gives up because k is no
  // constant.
  int side = r && (r->opcode == LIR_OP_IEQ || r->opcode == LIR_OP_ICMP || r->opcode == LIR_OP_FCMP) ? 0 : 1;
  lir_node *c = side ? s : r, *k = side ? operand(node, 0) : operand(node, 1);
  lir_node *swizzle = swizzles[side];
  if (!c || !(c->opcode == LIR_OP_IEQ || c->opcode == LIR_OP_ICMP || c->opcode == LIR_OP_FCMP) || !lir_is_const(k))
    return node;
  bool allFalse = lir_const_is_zero(k), allTrue = lir_const_all_ones(k);
  if (!allFalse && !allTrue)
    return node;
  uint32_t p = node->payload[0], code = c->payload[0];
  // c == false and c != true ask for the opposite of c. The inversion is made per lane, so ALL
  // stays ALL.
  bool invert = allFalse ? p == 0 : p != 0;
  // Float codes above 11, such as 13 for x > y, are not inverted: with a NaN, x > y and x <= y are
  // both false, so one is not the negation of the other.
  if (!codeOfFamily(c->opcode, code) || (invert && code > 11))
    return node;
  if (invert)
    code = lir_cmp_negate[code];
  lir_node *x = operand(c, 0), *y = operand(c, 1);
  if (!x || !y)
    return node;
  uint32_t n = lir_type_count(operand(node, 0)->type);
  // Swizzling the result of a compare equals comparing swizzled operands. With lanes 2 and 0, n is
  // 2 and just those lanes of x and y reach the reduction.
  if (swizzle) {
    lir_swizzle lanes = lir_swizzle_copy(swizzle->payload);
    for (uint32_t i = 0; i < n; ++i)
      if (lanes.lane[i] < 0)
        return node;
    lir_node **values[2] = {&x, &y};
    for (lir_node **v : values) {
      lir_type t = lir_type_make(lir_type_get_kind((*v)->type), lir_type_width_class((*v)->type), n);
      if (!lir_rule_swizzle_allowed(context, lanes, t, lir_type_count((*v)->type)))
        return node;
      if (!(*v = lir_build_swizzle_lanes(context, node->block, t, lanes, *v)))
        return nullptr;
    }
  } else if (lir_type_count(c->type) != n) {
    return node;
  }
  lir_opcode op = node->opcode;
  if (c->opcode == LIR_OP_ICMP)
    op = node->opcode == LIR_OP_IEQ_ALL ? LIR_OP_ICMP_ALL : LIR_OP_ICMP_ANY;
  else if (c->opcode == LIR_OP_FCMP)
    op = node->opcode == LIR_OP_IEQ_ALL ? LIR_OP_FCMP_ALL : LIR_OP_FCMP_ANY;
  // The reduction is made at the compare's width, since the walk may have skipped conversions;
  // widthAs restores node's width.
  lir_type type = lir_type_make(lir_kind_bool, lir_type_width_class(c->type), n);
  lir_node *reduced = lir_simplified(context, lir_build_binary_imm2(context, node->block, op, type, code, x, y));
  return reduced ? widthAs(context, reduced, node->type) : nullptr;
}

} // namespace

lir_node *lir_rule_compare_reduce(lir_context *context, lir_node *node) {
  if (!operand(node, 0) || !operand(node, 1))
    return node;
  lir_node *r = reduceOfCompare(context, node);
  return r == node ? lir_rule_compare_same(context, node) : r;
}

lir_node *lir_rule_compare_negated(lir_context *context, lir_node *node) {
  return lir_compare_negated_operand(context, node);
}

lir_node *lir_rule_icmp(lir_context *context, lir_node *node) {
  node = lir_compare_negated_operand(context, node);
  // The null test is needed because lir_compare_of_boolean reads the opcode at once.
  if (node && node->opcode == LIR_OP_ICMP)
    node = lir_compare_of_boolean(context, node);
  return lir_rule_compare_same(context, node);
}

lir_node *lir_rule_compare_halves(lir_context *context, lir_node *node) {
  return lir_rule_compare_same(context, lir_compare_negated_operand(context, node));
}

lir_node *lir_rule_compare_all_any(lir_context *context, lir_node *node) {
  lir_node *r = lir_compare_negated_operand(context, node);
  if (r != node)
    return lir_rule_compare_same(context, r);
  lir_node *a = operand(node, 0), *b = operand(node, 1);
  if (!a || !b)
    return node;
  bool zeroFirst = lir_is_const(a) && lir_const_is_zero(a);
  bool zeroSecond = !zeroFirst && lir_is_const(b) && lir_const_is_zero(b);
  lir_node *v = zeroFirst ? b : (zeroSecond ? a : nullptr);
  lir_node *c = v && v->opcode == LIR_OP_BOOL_TO_INT ? operand(v, 0) : nullptr;
  // The new compare takes node->type directly, without a width conversion as in reduceOfCompare,
  // so lanes and width must match already.
  if (c && (c->opcode == LIR_OP_ICMP || c->opcode == LIR_OP_FCMP) && codeOfFamily(c->opcode, c->payload[0]) &&
      lir_type_count(c->type) == lir_type_count(node->type) &&
      lir_type_width_class(c->type) == lir_type_width_class(node->type)) {
    // v is 1 where c holds, else 0: v != 0, v >s 0 and v >u 0 are c; v == 0, v <=s 0 and v <=u 0 its negation.
    uint32_t code = node->payload[0], q = c->payload[0];
    const bool same = zeroSecond ? (code == 1 || code == 3 || code == 7) : (code == 1 || code == 5 || code == 9);
    const bool negated = zeroSecond ? (code == 0 || code == 4 || code == 8) : (code == 0 || code == 2 || code == 6);
    if ((same || negated) && !(negated && q > 11)) {
      uint32_t newCode = negated ? lir_cmp_negate[q] : q;
      lir_opcode op = node->opcode;
      if (c->opcode == LIR_OP_FCMP)
        op = node->opcode == LIR_OP_ICMP_ANY ? LIR_OP_FCMP_ANY : LIR_OP_FCMP_ALL;
      r = lir_build_binary_imm2(context, node->block, op, node->type, newCode, operand(c, 0), operand(c, 1));
      if (!r)
        return nullptr;
    }
  }
  return lir_rule_compare_same(context, r);
}
