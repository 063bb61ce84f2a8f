// Rewrite rules of float max and min, of the clamps they merge into, and of the rounding opcodes.
//
// Max and min (157, 159) ignore a single NaN operand and keep the sign of a zero operand they pick; the clamps
// (275 to [0, 1], 276 max with 0, 277 to [-1, 1]) pass a NaN on, and 275 and 276 give +0 for -0. Merging max and
// min into a clamp therefore needs relaxed NaNs, and a merge that replaces a max with 0.0 by 275 or 276 also
// needs signed zeros clear; the merges into 277 and min(276 of y, 1.0) into 275 agree on every zero.
#include "lir_rule_internal.h"

namespace {

lir_node *operand(const lir_node *node, uint32_t slot) { return lir_node_get_operand(node, slot); }

lir_node *clampOf(lir_context *context, const lir_node *node, lir_opcode clamp, lir_node *y) {
  return lir_simplified(context, lir_build_unary(context, node->block, clamp, node->type, y));
}

// The source of a swizzle, or the value itself.
lir_node *throughSwizzle(lir_node *value) {
  return value && value->opcode == LIR_OP_SWIZZLE ? operand(value, 0) : value;
}

// A float min (159) of (y, all 1.0), typed as the node: its y, else null.
lir_node *minWithOne(const lir_node *node, const lir_node *a) {
  lir_node *y = a->opcode == LIR_OP_FMIN ? operand(a, 0) : nullptr;
  return y && y->type == node->type && lir_const_all_equal_f(operand(a, 1), 1.0) ? y : nullptr;
}

} // namespace

lir_node *lir_rule_fmax(lir_context *context, lir_node *node) {
  lir_node *a = operand(node, 0), *b = operand(node, 1);
  if (!a || !b)
    return node;
  lir_rule_flags flags = lir_rule_flags_of(context);
  if (!flags.nan_relaxed)
    return node;
  lir_node *y = minWithOne(node, a);
  if (lir_const_all_equal_f(b, 0.0)) {
    // max(-0, 0.0) is -0 where 275 and 276 give +0.
    if (flags.signed_zeros)
      return node;
    if (y)
      return clampOf(context, node, LIR_OP_FSAT, y);
    return lir_build_unary(context, node->block, LIR_OP_FMAX_ZERO, node->type, a);
  }
  if (lir_const_all_equal_f(b, -1.0) && y)
    return clampOf(context, node, LIR_OP_FCLAMP_SNORM, y);
  return node;
}

lir_node *lir_rule_fmin(lir_context *context, lir_node *node) {
  lir_node *a = operand(node, 0), *b = operand(node, 1);
  if (!a || !b)
    return node;
  lir_rule_flags flags = lir_rule_flags_of(context);
  if (!flags.nan_relaxed || !lir_const_all_equal_f(b, 1.0))
    return node;
  lir_node *y = operand(a, 0);
  if (!y || y->type != node->type)
    return node;
  if (a->opcode == LIR_OP_FMAX) {
    lir_node *s = operand(a, 1);
    const lir_shader_desc *desc = context->shader_desc;
    double v;
    if (!lir_is_const(s) || !lir_const_splat_value(s, &v, desc && desc->stage == LIR_STAGE_FRAGMENT))
      return node;
    // min(max(-0, 0.0), 1.0) is -0 where 275 gives +0.
    if (v == 0.0 && !flags.signed_zeros)
      return clampOf(context, node, LIR_OP_FSAT, y);
    if (v == -1.0)
      return clampOf(context, node, LIR_OP_FCLAMP_SNORM, y);
    return node;
  }
  if (a->opcode == LIR_OP_FMAX_ZERO)
    return clampOf(context, node, LIR_OP_FSAT, y);
  return node;
}

lir_node *lir_rule_clamp_nested(lir_context *, lir_node *node) {
  lir_node *a = operand(node, 0);
  if (!a)
    return nullptr;
  lir_node *s = throughSwizzle(a);
  if (s && (s->opcode == node->opcode || s->opcode == LIR_OP_FSAT) && a->type == node->type)
    return a;
  return node;
}

lir_node *lir_rule_round(lir_context *context, lir_node *node) {
  lir_node *a = operand(node, 0);
  if (!a)
    return nullptr;
  if (a->opcode == LIR_OP_SWIZZLE) {
    lir_node *source = operand(a, 0);
    if (!source)
      return nullptr;
    // Rounding the fewer lanes of the source is cheaper than rounding the swizzle's lanes.
    if (lir_type_count(a->type) >= lir_type_count(source->type) && a->type == node->type) {
      lir_node *rounded =
          lir_simplified(context, lir_build_unary(context, node->block, node->opcode, source->type, source));
      return rounded ? lir_simplified(context,
                                      lir_build_swizzle(context, node->block, a->type, a->payload, rounded))
                     : nullptr;
    }
  }
  lir_node *s = throughSwizzle(a);
  switch (s ? s->opcode : LIR_OP_UNDEF) {
  case LIR_OP_SIGN:
  case LIR_OP_FTRUNC:
  case LIR_OP_SINT_TO_FLOAT:
  case LIR_OP_UINT_TO_FLOAT:
  case LIR_OP_FROUND_AWAY:
  case LIR_OP_FFLOOR:
  case LIR_OP_FCEIL:
  case LIR_OP_BOOL_TO_FLOAT:
    // Already integral.
    if (a->type == node->type)
      return a;
    break;
  default:
    break;
  }
  return lir_rule_special_values(context, node);
}

lir_node *lir_rule_op188(lir_context *, lir_node *node) {
  lir_node *a = operand(node, 0);
  if (!a)
    return nullptr;
  lir_node *s = throughSwizzle(a);
  if (s && (s->opcode == LIR_OP_BOOL_TO_FLOAT || s->opcode == LIR_OP_SIGN) && a->type == node->type)
    return a;
  return node;
}
