// Rewrite rules of the float arithmetic opcodes: add, multiply, divide, reciprocal, negate, absolute value and the
// power functions, with the special-value identity test several of them fall back on.
#include <math.h>
#include <string.h>

#include "lir_node_tests.h"
#include "lir_rule_internal.h"

namespace {

lir_node *operand(const lir_node *node, uint32_t slot) { return lir_node_get_operand(node, slot); }

// A null operand gives a null result, so a chain of builds needs a single check at its end. The
// node goes into the block of a, while unary takes its block from the caller.
lir_node *binary(lir_context *context, lir_opcode opcode, lir_type type, lir_node *a, lir_node *b) {
  return a && b ? lir_simplified(context, lir_build_binary(context, a->block, opcode, type, a, b)) : nullptr;
}

lir_node *unary(lir_context *context, lir_block *block, lir_opcode opcode, lir_type type, lir_node *a) {
  return a ? lir_simplified(context, lir_build_unary(context, block, opcode, type, a)) : nullptr;
}

// Collects the kinds of float that the value may hold. Flags are switched on and not off again, so
// the caller has to start with them all false.
void classesOf(const lir_node *node, lir_value_classes *classes, uint32_t depth) {
  while (node && depth < 64) {
    ++depth;
    switch (node->opcode) {
    // Narrowing can push a finite value out of range: in 16 bits 1e6 becomes infinite and 1e-10
    // becomes zero. The flags are set without looking at the source, so the answer errs towards
    // more classes.
    case LIR_OP_FLOAT_NARROW:
      classes->may_pos_inf = classes->may_neg_inf = classes->may_zero = true;
      node = operand(node, 0);
      continue;
    case LIR_OP_FLOAT_WIDEN:
    case LIR_OP_SWIZZLE:
      node = operand(node, 0);
      continue;
    case LIR_OP_SELECT:
      classesOf(operand(node, 0), classes, depth);
      node = operand(node, 1);
      continue;
    case LIR_OP_VECTOR_COMBINE:
      for (uint32_t slot = 0; slot < lir_node_num_operands(node); ++slot)
        classesOf(operand(node, slot), classes, depth);
      return;
    case LIR_OP_CONSTANT:
      if (lir_is_const(node) && lir_type_get_kind(node->type) == lir_kind_float) {
        for (uint32_t i = 0; i < lir_type_count(node->type); ++i) {
          double v = lir_const_get_f64(node, i);
          if (isnan(v))
            classes->may_nan = true;
          else if (isinf(v))
            (v > 0 ? classes->may_pos_inf : classes->may_neg_inf) = true;
          else if (v == 0)
            classes->may_zero = true;
          else
            classes->may_finite = true;
        }
        return;
      }
      break;
    default:
      break;
    }
    // The cases that follow an operand use continue, so an unknown node gets here. Like a null
    // node or depth 64, it ends with the flags all set.
    break;
  }
  *classes = {true, true, true, true, true};
}

// A constant of the node's type holding the value in every component.
lir_node *splatLike(lir_context *context, const lir_node *node, double value) {
  return lir_build_const_float(context, node->block, lir_type_count(node->type),
                               lir_type_width_class(node->type), value);
}

// The same operation on a constant operand 0 holding the value: does it give the value back?
int keepsValue(lir_context *context, lir_node *node, double value, int zero_fails) {
  // The answer is 1 when the value comes back, 0 when it does not or the copy does not fold to a
  // constant, and -1 when a build failed.
  lir_node *in = splatLike(context, node, value);
  if (!in)
    return -1;
  // The trial runs on a separate node, so node itself keeps its operands whatever comes of it.
  lir_node *copy = lir_node_new(node->block, node->opcode, node->type);
  if (!copy)
    return -1;
  for (int w = 0; w < 8; ++w)
    copy->payload[w] = node->payload[w];
  uint32_t k = lir_node_num_operands(node);
  for (uint32_t slot = 0; slot < k; ++slot)
    if (!lir_node_set_operand(copy, slot, slot ? operand(node, slot) : in))
      return -1;
  lir_node *out = lir_simplified(context, copy);
  if (!out)
    return -1;
  return lir_is_const(out) && lir_const_same_values(out, in, zero_fails);
}

// x times x ... for the small exponents that have a short product; null when there is none (or memory ran out,
// *failed then set).
lir_node *powerProduct(lir_context *context, lir_node *x, double t, bool *failed) {
  lir_type type = x->type;
  lir_node *result = nullptr;
  // x to the power 0 is 1.0 for every x, a NaN included, so x gives nothing but the type.
  if (t == 0)
    result = splatLike(context, x, 1.0);
  else if (t == 1)
    return x;
  else if (t == 2 || t == 3 || t == 4 || t == 5 || t == 6 || t == 8) {
    // Shared parts keep this to three multiplies at most: 5 is x2 times x3, 6 is x3 times x3, 8 is
    // x4 times x4. An exponent of 7 has no product here.
    lir_node *x2 = binary(context, LIR_OP_FMUL, type, x, x);
    lir_node *x3 = t == 3 || t == 5 || t == 6 ? binary(context, LIR_OP_FMUL, type, x2, x) : nullptr;
    lir_node *x4 = t == 4 || t == 8 ? binary(context, LIR_OP_FMUL, type, x2, x2) : nullptr;
    if (t == 2)
      result = x2;
    else if (t == 3)
      result = x3;
    else if (t == 4)
      result = x4;
    else if (t == 5)
      result = binary(context, LIR_OP_FMUL, type, x2, x3);
    else if (t == 6)
      result = binary(context, LIR_OP_FMUL, type, x3, x3);
    else
      result = binary(context, LIR_OP_FMUL, type, x4, x4);
  } else {
    // failed stays as the caller set it, which tells a missing product from a failed build.
    return nullptr;
  }
  *failed = !result;
  return result;
}

} // namespace

lir_value_classes lir_node_value_classes(const lir_node *node) {
  lir_value_classes classes = {false, false, false, false, false};
  classesOf(node, &classes, 0);
  return classes;
}

// Float components match when == says so, which takes +0 and -0 as equal, or when both are NaN. A
// nonzero zero_fails refuses zero components, for callers to whom the sign of zero counts.
int lir_const_same_values(const lir_node *a, const lir_node *b, int zero_fails) {
  if (!lir_is_const(a) || !lir_is_const(b) || lir_type_count(a->type) != lir_type_count(b->type))
    return 0;
  bool isFloat = lir_type_get_kind(a->type) == lir_kind_float;
  for (uint32_t i = 0; i < lir_type_count(a->type); ++i) {
    if (isFloat) {
      double x = lir_const_get_f64(a, i), y = lir_const_get_f64(b, i);
      if (!(x == y || (isnan(x) && isnan(y))) || (zero_fails && x == 0))
        return 0;
    } else if (lir_const_get_s64(a, i) != lir_const_get_s64(b, i)) {
      return 0;
    }
  }
  return 1;
}

// When operand 0 can hold nothing but infinities, NaNs or zeros and the operation gives each
// possible one back, the node is operand 0. A select of +inf and -inf, plus 1.0, is that select.
lir_node *lir_rule_special_values(lir_context *context, lir_node *node) {
  uint32_t k = lir_node_num_operands(node);
  lir_node *x = k ? operand(node, 0) : nullptr;
  if (!x)
    return node;
  // The trial in keepsValue can fold to a constant because the remaining operands are constants.
  for (uint32_t slot = 1; slot < k; ++slot)
    if (!lir_is_const(operand(node, slot)))
      return node;
  lir_value_classes classes = lir_node_value_classes(x);
  // may_finite stands for nonzero finite values, which are too many to try one by one.
  if (classes.may_finite)
    return node;
  struct {
    bool may;
    double value;
  } cases[] = {{classes.may_pos_inf, INFINITY}, {classes.may_neg_inf, -INFINITY}, {classes.may_nan, NAN},
               {classes.may_zero, 0.0}};
  for (const auto &c : cases) {
    if (!c.may)
      continue;
    int kept = keepsValue(context, node, c.value, 0);
    if (kept < 0)
      return nullptr;
    if (!kept)
      return node;
  }
  // With signed zeros kept, a result equal to -0.0 is itself a zero, which zero_fails refuses, so
  // an operand that may be zero keeps its operation.
  if (classes.may_zero && lir_rule_flags_of(context).signed_zeros) {
    int kept = keepsValue(context, node, -0.0, 1);
    if (kept <= 0)
      return kept < 0 ? nullptr : node;
  }
  return x;
}

namespace {

// -s + s where s is a select of two constants under a mask of whole lanes: the select of k1 + (-k1) and
// k2 + (-k2), one constant when they agree.
lir_node *selectOfConstantsMinusItself(lir_context *context, lir_node *node, lir_node *a, lir_node *b) {
  for (int side = 0; side < 2; ++side) {
    lir_node *neg = side ? b : a, *sel = side ? a : b;
    if (neg->opcode != LIR_OP_FNEG || operand(neg, 0) != sel || sel->opcode != LIR_OP_SELECT ||
        sel->type != node->type)
      continue;
    lir_node *k1 = operand(sel, 0), *k2 = operand(sel, 1), *m = operand(sel, 2);
    if (!lir_is_const(k1) || !lir_is_const(k2) || !lir_is_lane_mask(m))
      continue;
    lir_block *block = node->block;
    // k + (-k) is 0.0 for a finite k but NaN for an infinite or NaN one, so the sum is worked out
    // per constant. For k1 = 2.0 and k2 = +inf the sums are 0.0 and NaN and still need the select.
    lir_node *r1 = binary(context, LIR_OP_FADD, node->type, k1, unary(context, block, LIR_OP_FNEG, k1->type, k1));
    lir_node *r2 = binary(context, LIR_OP_FADD, node->type, k2, unary(context, block, LIR_OP_FNEG, k2->type, k2));
    if (!r1 || !r2)
      return nullptr;
    // signed_zeros is passed as zero_fails, so two zero sums merge into one constant just when the
    // sign of zero does not matter.
    if (lir_is_const(r1) && lir_is_const(r2) && lir_const_same_values(r1, r2, lir_rule_flags_of(context).signed_zeros))
      return r1;
    return lir_simplified(context, lir_build_ternary(context, block, LIR_OP_SELECT, node->type, r1, r2, m));
  }
  return node;
}

// The float of a boolean (44, 1.0 or 0.0) behind a swizzle: the swizzle, else null.
lir_node *swizzledBoolFloat(lir_node *value, lir_node **boolean) {
  lir_node *f = value && value->opcode == LIR_OP_SWIZZLE ? operand(value, 0) : nullptr;
  if (!f || f->opcode != LIR_OP_BOOL_TO_FLOAT || !operand(f, 0))
    return nullptr;
  *boolean = operand(f, 0);
  return value;
}

// (s1 times w1) + ((s2 times v) times k), s1 the float of a boolean f and s2 one minus it, under the same swizzle:
// w1 where f holds, else v times k. A select gives -0, infinities and NaNs of the unpicked side no say: only with
// NaNs relaxed and signed zeros clear.
lir_node *booleanMix(lir_context *context, lir_node *node, lir_node *a, lir_node *b) {
  // Where f is true, s1 is 1 and s2 is 0, and 1 * w1 + (0 * v) * k is w1. Where f is false, 0 * w1
  // + (1 * v) * k is v * k.
  lir_rule_flags flags = lir_rule_flags_of(context);
  if (!flags.nan_relaxed || flags.signed_zeros || a->opcode != LIR_OP_FMUL || b->opcode != LIR_OP_FMUL)
    return node;
  lir_node *f = nullptr, *f2 = nullptr;
  // Operands are matched in this order alone: the float of f first in a, the inner multiply first
  // in b.
  lir_node *s1 = swizzledBoolFloat(operand(a, 0), &f), *w1 = operand(a, 1);
  lir_node *inner = operand(b, 0), *k = operand(b, 1);
  if (!s1 || !w1 || !inner || !k || inner->opcode != LIR_OP_FMUL)
    return node;
  lir_node *s2 = operand(inner, 0), *v = operand(inner, 1);
  lir_node *oneMinus = s2 && s2->opcode == LIR_OP_SWIZZLE ? operand(s2, 0) : nullptr;
  if (!v || !oneMinus || oneMinus->opcode != LIR_OP_FADD || !lir_const_all_equal_f(operand(oneMinus, 1), 1.0))
    return node;
  lir_node *neg = operand(oneMinus, 0);
  lir_node *f44 = neg && neg->opcode == LIR_OP_FNEG ? operand(neg, 0) : nullptr;
  // The two floats may be separate nodes but must come from one boolean node and pick the same
  // lanes. The boolean needs the width of s1 because it is swizzled directly into the mask.
  if (!f44 || f44->opcode != LIR_OP_BOOL_TO_FLOAT || (f2 = operand(f44, 0)) != f ||
      memcmp(s1->payload, s2->payload, 16) != 0 || w1->type != node->type ||
      lir_type_width_class(f->type) != lir_type_width_class(s1->type))
    return node;
  lir_block *block = node->block;
  lir_type maskType = lir_type_make(lir_kind_bool, lir_type_width_class(s1->type), lir_type_count(s1->type));
  lir_node *mask = lir_simplified(context, lir_build_swizzle(context, block, maskType, s1->payload, f));
  lir_node *product = binary(context, LIR_OP_FMUL, node->type, v, k);
  if (!mask || !product)
    return nullptr;
  return lir_simplified(context, lir_build_ternary(context, block, LIR_OP_SELECT, node->type, w1, product, mask));
}

} // namespace

namespace {

// +inf times a value clamped to [0, 1] (275), or by a clamp (152) with a positive finite high bound and a low bound
// of 0.0 or above: +inf where the clamped value y is above zero and NaN where it is zero, so a select on y > 0; a
// positive low bound leaves only +inf. The clamp's NaN is not known to the interpreter, and looking from y through
// a multiply by a positive constant misses products that round to zero: both only with NaNs relaxed. The node when
// nothing applies.
lir_node *infinityTimesClamp(lir_context *context, lir_node *node, lir_node *x) {
  lir_rule_flags flags = lir_rule_flags_of(context);
  // The work is done in the lanes of the clamp; a swizzle above it is put back at the end with the
  // same payload.
  lir_node *swizzle = x->opcode == LIR_OP_SWIZZLE ? x : nullptr, *clamped = swizzle ? operand(x, 0) : x;
  if (!clamped)
    return nullptr;
  lir_node *y = operand(clamped, 0);
  bool lowPositive = false;
  if (clamped->opcode == LIR_OP_FCLAMP && flags.nan_relaxed) {
    lir_node *low = operand(clamped, 1), *high = operand(clamped, 2);
    if (!lir_is_const(low) || !lir_is_const(high) || !lir_const_all_positive_finite(high))
      return node;
    // With bounds 0.5 and 2.0 the product is +inf for every number y. With a low bound of 0.0, y =
    // -3 clamps to 0 and gives NaN, while y = 3 still gives +inf.
    lowPositive = lir_const_all_positive_finite(low);
    if (!lowPositive && !lir_const_all_equal_f(low, 0.0))
      return node;
  } else if (clamped->opcode != LIR_OP_FSAT) {
    return node;
  }
  if (!y)
    return nullptr;
  // z * 2.0 is above zero when z is, so the multiply is passed over and z compared instead.
  if (y->opcode == LIR_OP_FMUL && flags.nan_relaxed && lir_is_const(operand(y, 1)) &&
      lir_const_all_positive_finite(operand(y, 1)) && operand(y, 0))
    y = operand(y, 0);
  lir_block *block = node->block;
  uint32_t width = lir_type_width_class(node->type), n = lir_type_count(y->type);
  // The compare and the select are made in y's type. Its lane count may differ from node's when a
  // swizzle follows; without one the check at the end gives node back.
  if (lir_type_get_kind(y->type) != lir_kind_float || lir_type_width_class(y->type) != width)
    return node;
  lir_node *inf = lir_build_const_inf(context, block, n, width);
  lir_node *result = inf;
  if (inf && !lowPositive) {
    lir_node *nan = lir_build_const_float(context, block, n, width, NAN);
    lir_node *zero = nan ? lir_build_const_float(context, block, n, width, 0.0) : nullptr;
    // Code 13 is greater-than; a NaN y makes it false and so picks the NaN.
    lir_node *above = zero ? lir_simplified(context, lir_build_binary_imm2(context, block, LIR_OP_FCMP,
                                                                           lir_type_make(lir_kind_bool, width, n), 13,
                                                                           y, zero))
                           : nullptr;
    result = above ? lir_simplified(context, lir_build_ternary(context, block, LIR_OP_SELECT, y->type, inf, nan, above))
                   : nullptr;
  }
  if (!result)
    return nullptr;
  if (swizzle)
    return lir_simplified(context, lir_build_swizzle(context, block, node->type, swizzle->payload, result));
  return result->type == node->type ? result : node;
}

// A 32-bit reciprocal, under at most one float narrowing: its operand, else null; *narrowed tells which.
lir_node *reciprocalOf(lir_node *value, bool *narrowed) {
  *narrowed = value && value->opcode == LIR_OP_FLOAT_NARROW;
  lir_node *r = *narrowed ? operand(value, 0) : value;
  if (!r || r->opcode != LIR_OP_FRECIP || lir_type_width_class(r->type) != lir_width_32)
    return nullptr;
  return operand(r, 0);
}

// (c times 1/x) times 1/y of a vertex shader is c times 1/(x y): one reciprocal instead of two, which rounds
// differently, so only with reassociation allowed. The node when it does not apply.
lir_node *reciprocalPair(lir_context *context, lir_node *node, lir_node *a, lir_node *b) {
  if (node->opcode != LIR_OP_FMUL || !lir_rule_flags_of(context).fp_reassociate || context->stage != LIR_STAGE_VERTEX ||
      a->opcode != LIR_OP_FMUL)
    return node;
  bool narrowY, narrowX;
  // The second reciprocal is looked for in b alone; within a, the first may be either operand, and
  // the loop tries both.
  lir_node *y = reciprocalOf(b, &narrowY);
  for (uint32_t side = 0; y && side < 2; ++side) {
    lir_node *c = operand(a, 1 - side), *x = reciprocalOf(operand(a, side), &narrowX);
    if (!x || !c || x->type != y->type || c->type != node->type)
      continue;
    lir_block *block = node->block;
    // The product and its reciprocal are computed in 32 bits, and one narrowing brings the result
    // to node's type. For c = 6, x = 2 and y = 3 this is 6 * (1 / 6).
    lir_node *r = unary(context, block, LIR_OP_FRECIP, x->type, binary(context, LIR_OP_FMUL, x->type, x, y));
    if (r && r->type != node->type)
      r = lir_simplified(context, lir_build_unary_imm(context, block, LIR_OP_FLOAT_NARROW, node->type, 3, r));
    return binary(context, LIR_OP_FMUL, node->type, c, r);
  }
  return node;
}

} // namespace

// Rewrites are tried in a fixed order and the first that changes the node is returned;
// lir_rule_combine_split comes last, when the others have left the node as it was.
lir_node *lir_rule_fadd(lir_context *context, lir_node *node) {
  lir_node *a = operand(node, 0), *b = operand(node, 1);
  if (!a || !b)
    return node;
  lir_rule_flags flags = lir_rule_flags_of(context);
  for (int side = 0; side < 2; ++side) {
    lir_node *c = side ? a : b, *other = side ? b : a;
    if (!lir_is_const(c))
      continue;
    // x + -0.0 is x even for a zero x, but -0.0 + 0.0 is +0.0, so a positive zero can be dropped
    // only when signed zeros do not matter.
    if ((lir_const_all_equal_f(c, 0.0) && !flags.signed_zeros) || lir_const_all_negative_zero(c))
      return other;
  }
  if (flags.fp_reassociate) {
    // (u + v) + -v is u, which drops the rounding of the first sum: in 32 bits (1 + 1e8) - 1e8 is
    // 0, while the rewrite gives 1.
    for (int side = 0; side < 2; ++side) {
      lir_node *sum = side ? b : a, *neg = side ? a : b;
      if (neg->opcode != LIR_OP_FNEG)
        continue;
      lir_node *negated = operand(neg, 0);
      if (sum->opcode == LIR_OP_FADD) {
        if (operand(sum, 1) == negated)
          return operand(sum, 0);
        if (operand(sum, 0) == negated)
          return operand(sum, 1);
      }
    }
    // (-(u + v)) + u is -v.
    for (int side = 0; side < 2; ++side) {
      lir_node *neg = side ? b : a, *u = side ? a : b;
      lir_node *sum = neg->opcode == LIR_OP_FNEG ? operand(neg, 0) : nullptr;
      if (!sum || sum->opcode != LIR_OP_FADD)
        continue;
      if (operand(sum, 0) == u)
        return unary(context, node->block, LIR_OP_FNEG, u->type, operand(sum, 1));
      if (operand(sum, 1) == u)
        return unary(context, node->block, LIR_OP_FNEG, u->type, operand(sum, 0));
    }
  }
  lir_node *selectSum = selectOfConstantsMinusItself(context, node, a, b);
  if (selectSum != node)
    return selectSum;
  // A nested FADD is moved to operand 0. The test that a is not one as well keeps two sums from
  // being swapped back and forth.
  if (b->opcode == LIR_OP_FADD && a->opcode != LIR_OP_FADD) {
    lir_node *swapped = lir_simplified(context, lir_build_binary(context, node->block, LIR_OP_FADD, node->type, b, a));
    if (swapped && swapped != node)
      lir_node_replace_uses(node, swapped);
    return swapped;
  }
  lir_node *special = lir_rule_special_values(context, node);
  if (special != node)
    return special;
  lir_node *mix = booleanMix(context, node, a, b);
  if (mix != node)
    return mix;
  return lir_rule_combine_split(context, node);
}

lir_node *lir_rule_fmul(lir_context *context, lir_node *node) {
  lir_node *a = operand(node, 0), *b = operand(node, 1);
  if (!a || !b)
    return node;
  lir_rule_flags flags = lir_rule_flags_of(context);
  lir_node *pair = reciprocalPair(context, node, a, b);
  if (pair != node)
    return pair;
  for (int side = 0; side < 2; ++side) {
    lir_node *k = side ? a : b, *x = side ? b : a;
    // The constant must have node's type because it may be returned in place of the node.
    if (!lir_is_const(k) || lir_type_get_kind(k->type) != lir_kind_float || k->type != node->type)
      continue;
    // x * 0 is NaN for an infinite or NaN x and -0 for a negative one, so both flags must allow
    // the plain zero.
    if (flags.nan_relaxed && !flags.signed_zeros && lir_const_all_equal_f(k, 0.0))
      return k;
    // Multiplying by 1.0 is exact, so no flag is asked. The types must agree, as x takes the place
    // of node.
    if (lir_const_all_equal_f(k, 1.0) && x->type == node->type)
      return x;
    if (lir_const_all_equal_f(k, -1.0) && x->type == node->type)
      return unary(context, node->block, LIR_OP_FNEG, node->type, x);
    // A null from infinityTimesClamp differs from node and so goes up as a failure; getting node
    // back lets the rules below run.
    if (lir_const_all_equal_f(k, INFINITY) && node->opcode == LIR_OP_FMUL) {
      lir_node *r = infinityTimesClamp(context, node, x);
      if (r != node)
        return r;
    }
  }
  lir_node *special = lir_rule_special_values(context, node);
  if (special != node)
    return special;
  return lir_rule_combine_split(context, node);
}

lir_node *lir_rule_fdiv(lir_context *context, lir_node *node) {
  lir_node *a = operand(node, 0), *b = operand(node, 1);
  if (!a || !b)
    return node;
  // Dividing by 1.0 is exact, for zeros and infinities too, so no flag is needed.
  if (lir_const_all_equal_f(b, 1.0))
    return a;
  if (lir_const_all_equal_f(a, 1.0))
    return unary(context, node->block, LIR_OP_FRECIP, node->type, b);
  return lir_rule_combine_split(context, node);
}

// Turns 1 / sqrt(s) into RSQRT of s. The walk goes down from the operand to the SQRT and remembers
// one swizzle and one FMAX_ZERO, which are put back over the result.
lir_node *lir_rule_recip(lir_context *context, lir_node *node) {
  lir_rule_flags flags = lir_rule_flags_of(context);
  lir_node *swizzle = nullptr, *positive = nullptr;
  lir_node *at = operand(node, 0);
  for (uint32_t steps = 0; at && steps < 16; ++steps) {
    if (at->opcode == LIR_OP_SQRT) {
      lir_node *s = operand(at, 0);
      // RSQRT is made in the type of s; the swizzle comes next, then FMAX_ZERO, whatever order
      // they were met in. A failed build leaves result null through both.
      lir_node *result = s ? unary(context, node->block, LIR_OP_RSQRT, s->type, s) : nullptr;
      if (result && swizzle)
        result = lir_simplified(context, lir_build_swizzle(context, node->block, node->type, swizzle->payload, result));
      if (result && positive)
        result = unary(context, node->block, LIR_OP_FMAX_ZERO, node->type, result);
      return result;
    }
    if (at->opcode == LIR_OP_SWIZZLE && !swizzle) {
      swizzle = at;
      at = operand(at, 0);
    } else if (at->opcode == LIR_OP_FMAX_ZERO && !positive) {
      positive = at;
      at = operand(at, 0);
    } else if (at->opcode == LIR_OP_FLOAT_WIDEN && flags.fp_reassociate) {
      // Passing over a narrowing that is widened again takes the value from before it was rounded,
      // so the result can differ; hence the fp_reassociate test.
      lir_node *inner = operand(at, 0);
      if (inner && inner->opcode == LIR_OP_FMAX_ZERO && !positive) {
        positive = inner;
        inner = operand(inner, 0);
      }
      lir_node *narrowed = inner && inner->opcode == LIR_OP_FLOAT_NARROW ? operand(inner, 0) : nullptr;
      if (!narrowed || narrowed->type != at->type)
        return node;
      at = narrowed;
    } else {
      return node;
    }
  }
  return node;
}

lir_node *lir_rule_fneg(lir_context *context, lir_node *node) {
  if (context->module->in_builder)
    return node;
  lir_node *a = operand(node, 0);
  if (!a)
    return nullptr;
  if (a->opcode == LIR_OP_FNEG && operand(a, 0) && operand(a, 0)->type == node->type)
    return operand(a, 0);
  // A multiply in the same block, used by nothing but this negation, stays under it: the return
  // comes before the special-value test.
  if ((a->opcode == LIR_OP_FMUL || a->opcode == LIR_OP_FMUL_ZERO_WINS || a->opcode == LIR_OP_FMUL_WIDEN) &&
      a->block == node->block && lir_node_num_uses(a) == 1 && lir_node_get_use(a, 0) == node)
    return node;
  // Among the special values an infinity changes its sign and stops the rule, a NaN passes, and a
  // zero passes when signed zeros are clear.
  return lir_rule_special_values(context, node);
}

lir_node *lir_rule_fabs(lir_context *context, lir_node *node) {
  lir_node *a = operand(node, 0);
  if (!a)
    return nullptr;
  // The sign of the inner value does not matter under an absolute value: |-x| and ||x|| are both
  // |x|.
  if ((a->opcode == LIR_OP_FABS || a->opcode == LIR_OP_FNEG) && operand(a, 0))
    return unary(context, node->block, LIR_OP_FABS, node->type, operand(a, 0));
  return node;
}

namespace {

lir_node *powBaseOne(lir_context *context, lir_node *node, lir_node *x, lir_node *e) {
  lir_rule_flags flags = lir_rule_flags_of(context);
  const lir_shader_desc *desc = context->shader_desc;
  bool compute = desc && desc->stage == LIR_STAGE_COMPUTE;
  // Outside compute, or with NaNs relaxed, 1 to whatever power is taken as 1, and x is that
  // constant. A null description counts as not compute.
  if (!compute || flags.nan_relaxed)
    return x;
  // pow(1, y) is a NaN for an infinite or NaN y: a select on the exponent's bits.
  if (lir_type_width_class(e->type) != lir_width_32 || lir_type_count(node->type) != 1)
    return node;
  lir_block *block = node->block;
  lir_type i32 = lir_type_make(lir_kind_int, lir_width_32, 1);
  // An infinity has its exponent bits all set and a zero mantissa; the extra low bit in nanBits
  // makes it a NaN.
  uint32_t infBits = 0x7f800000u, nanBits = 0x7f800001u;
  lir_node *inf = lir_build_const_u32(context, block, i32, 1, &infBits);
  lir_node *bits = inf ? unary(context, block, LIR_OP_COPY, i32, e) : nullptr;
  // The AND removes sign and mantissa: -inf, 0xff800000, becomes 0x7f800000 and matches, while
  // 2.0, 0x40000000, does not.
  lir_node *exponent = bits ? binary(context, LIR_OP_AND, i32, inf, bits) : nullptr;
  lir_node *mask = exponent ? lir_simplified(context, lir_build_binary_imm(context, block, LIR_OP_ICMP,
                                                                           lir_type_make(lir_kind_bool, 2, 1), 0,
                                                                           exponent, inf))
                            : nullptr;
  lir_node *nanInt = mask ? lir_build_const_u32(context, block, i32, 1, &nanBits) : nullptr;
  lir_node *nan = nanInt ? unary(context, block, LIR_OP_COPY, node->type, nanInt) : nullptr;
  return nan ? lir_simplified(context, lir_build_ternary(context, block, LIR_OP_SELECT,
                                                         lir_type_make(lir_kind_float, 2, 1), nan, x, mask))
             : nullptr;
}

lir_node *powRule(lir_context *context, lir_node *node, bool integerExponent) {
  lir_node *x = operand(node, 0), *e = operand(node, 1);
  if (!x || !e)
    return node;
  lir_node *result = node;
  if (lir_const_all_equal_f(x, 1.0)) {
    // An integer exponent cannot be infinite or NaN, so 1 stays 1 without the select.
    if (integerExponent)
      return x;
    result = powBaseOne(context, node, x, e);
    if (!result)
      return nullptr;
  }
  double t;
  // One product is built for the whole vector and in x's type, so the lanes must share one
  // constant exponent and x must have node's type.
  if (!lir_is_const(e) || !lir_const_splat_value(e, &t, 0) || x->type != node->type)
    return result;
  // An integer exponent is read again as a signed integer; component 0 will do because the splat
  // test has passed.
  if (integerExponent)
    t = static_cast<double>(lir_const_get_s64(e, 0));
  bool failed = false;
  lir_node *product = powerProduct(context, x, t, &failed);
  if (failed)
    return nullptr;
  return product ? product : result;
}

} // namespace

lir_node *lir_rule_pow(lir_context *context, lir_node *node) { return powRule(context, node, false); }

lir_node *lir_rule_pown(lir_context *context, lir_node *node) { return powRule(context, node, true); }
