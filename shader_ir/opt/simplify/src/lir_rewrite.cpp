// The rewrite dispatcher: undef operands, conversions, operand order, reassociation with constants, then the rule
// of the node's opcode.
#include "lir_rule_internal.h"

namespace {

bool readsUndef(const lir_node *node) {
  uint32_t k = lir_node_num_operands(node);
  for (uint32_t slot = 0; slot < k; ++slot) {
    lir_node *operand = lir_node_get_operand(node, slot);
    if (operand && operand->opcode == LIR_OP_UNDEF)
      return true;
  }
  return false;
}

bool isCompare(lir_opcode op) {
  return (op >= LIR_OP_IEQ && op <= LIR_OP_IEQ_ANY_HALVES) || (op >= LIR_OP_FCMP && op <= LIR_OP_ICMP_ANY_HALVES);
}

bool isFloatMinMax(lir_opcode op) { return op >= LIR_OP_FMAX && op <= LIR_OP_FMIN_NAN; }

bool isReorderedCommutative(lir_opcode op) {
  switch (op) {
  case LIR_OP_IADD:
  case LIR_OP_FADD:
  case LIR_OP_FMUL:
  case LIR_OP_FMUL_ZERO_WINS:
  case LIR_OP_IMUL:
  case LIR_OP_AND:
  case LIR_OP_NAND:
  case LIR_OP_NOR:
  case LIR_OP_OR:
  case LIR_OP_XNOR:
  case LIR_OP_XOR:
  case LIR_OP_SABS_DIFF:
  case LIR_OP_SHADD:
  case LIR_OP_SRHADD:
  case LIR_OP_SMAX:
  case LIR_OP_SMIN:
  case LIR_OP_SADD_SAT:
  case LIR_OP_UABS_DIFF:
  case LIR_OP_UHADD:
  case LIR_OP_URHADD:
  case LIR_OP_UMAX:
  case LIR_OP_UMIN:
  case LIR_OP_UADD_SAT:
  case LIR_OP_FMAX:
  case LIR_OP_FMAX_NAN:
  case LIR_OP_FMIN:
  case LIR_OP_FMIN_NAN:
  case LIR_OP_PRESCALE_VEC3:
  case LIR_OP_FMUL_WIDEN:
  case LIR_OP_SMUL_WIDEN:
  case LIR_OP_UMUL_WIDEN:
    return true;
  default:
    return false;
  }
}

// A float constant with a zero component of either sign: float max and min pick one operand on ties of zeros.
bool hasZeroComponent(const lir_node *constant) {
  if (lir_type_get_kind(constant->type) != lir_kind_float)
    return false;
  for (uint32_t i = 0; i < lir_type_count(constant->type); ++i)
    if (lir_const_get_f64(constant, i) == 0.0)
      return true;
  return false;
}

// Constants second: commutative operations exchange their operands, compares exchange them and swap the code.
lir_node *canonicalOperandOrder(lir_context *context, lir_node *node) {
  lir_rule_flags flags = lir_rule_flags_of(context);
  for (;;) {
    lir_opcode op = node->opcode;
    if (lir_node_num_operands(node) != 2)
      return node;
    lir_node *a = lir_node_get_operand(node, 0), *b = lir_node_get_operand(node, 1);
    if (!a || !b)
      return nullptr;
    if (!lir_is_const(a) || lir_is_const(b))
      return node;
    lir_node *next;
    if (isReorderedCommutative(op)) {
      if (op == LIR_OP_IADD && lir_type_get_kind(node->type) == lir_kind_ptr &&
          lir_type_get_kind(a->type) == lir_kind_ptr && lir_type_get_kind(b->type) != lir_kind_ptr)
        return node;
      // With signed zeros kept, max(+0, -0) and max(-0, +0) differ: only a constant without zeros moves.
      if (isFloatMinMax(op) && flags.signed_zeros && hasZeroComponent(a))
        return node;
      next = lir_build_binary(context, node->block, op, node->type, b, a);
    } else if (isCompare(op) && node->payload[0] <= 15) {
      uint32_t swapped = lir_cmp_swap[lir_cmp_code_read(op, node->payload[0])];
      next = lir_simplified(context, lir_build_binary_imm2(context, node->block, op, node->type, swapped, b, a));
    } else {
      return node;
    }
    if (!next || next == node)
      return next;
    node = next;
  }
}

bool reassociates(lir_opcode op, const lir_rule_flags &flags) {
  switch (op) {
  case LIR_OP_IADD:
  case LIR_OP_IMUL:
  case LIR_OP_AND:
  case LIR_OP_OR:
  case LIR_OP_XOR:
  case LIR_OP_SMAX:
  case LIR_OP_SMIN:
  case LIR_OP_UMAX:
  case LIR_OP_UMIN:
  case LIR_OP_FMAX:
  case LIR_OP_FMAX_NAN:
  case LIR_OP_FMIN:
  case LIR_OP_FMIN_NAN:
    return true;
  case LIR_OP_FADD:
  case LIR_OP_FMUL:
  case LIR_OP_FMUL_ZERO_WINS:
    return flags.fp_reassociate;
  default:
    return false;
  }
}

} // namespace

// From the value through swizzles and, where allowed, float negations (counted) to the node they read.
lir_node *lir_reassoc_walk(lir_node *value, bool through_negations, uint32_t *negations) {
  *negations = 0;
  while (value && (value->opcode == LIR_OP_SWIZZLE || (through_negations && value->opcode == LIR_OP_FNEG))) {
    *negations += value->opcode == LIR_OP_FNEG;
    value = lir_node_get_operand(value, 0);
  }
  return value;
}

// Applies the swizzles of the chain from top down to inner, innermost first, to both *x and *c; 0 when a swizzle
// could not be built (memory, or a swizzle the target would not take).
int lir_reassoc_rebuild(lir_context *context, lir_node *top, lir_node *inner, lir_node **x, lir_node **c) {
  if (top == inner)
    return 1;
  if (!lir_reassoc_rebuild(context, lir_node_get_operand(top, 0), inner, x, c))
    return 0;
  if (top->opcode != LIR_OP_SWIZZLE)
    return 1;
  lir_swizzle lanes = lir_swizzle_copy(top->payload);
  lir_node **values[2] = {x, c};
  for (lir_node **value : values) {
    lir_type type = lir_type_make(lir_type_get_kind((*value)->type), lir_type_width_class(top->type),
                                  lir_type_count(top->type));
    if (!lir_rule_swizzle_allowed(context, lanes, type, lir_type_count((*value)->type)))
      return 0;
    *value = lir_build_swizzle_lanes(context, top->block, type, lanes, *value);
    if (!*value)
      return 0;
  }
  return 1;
}

namespace {

// op (op (x, c), b) with constants c and b becomes op (x, op (b, c)), also through swizzles and negations.
lir_node *reassociate(lir_context *context, lir_node *node, bool *failed) {
  lir_rule_flags flags = lir_rule_flags_of(context);
  lir_opcode op = node->opcode;
  if (!reassociates(op, flags) || lir_node_num_operands(node) != 2)
    return node;
  lir_node *a = lir_node_get_operand(node, 0), *b = lir_node_get_operand(node, 1);
  if (!a || !lir_is_const(b))
    return node;
  bool floatOp = op == LIR_OP_FADD || op == LIR_OP_FMUL || op == LIR_OP_FMUL_ZERO_WINS;
  uint32_t negations = 0;
  lir_node *inner = lir_reassoc_walk(a, floatOp && !flags.signed_zeros, &negations);
  if (!inner || inner->opcode != op || inner == node)
    return node;
  lir_node *x = lir_node_get_operand(inner, 0), *c = lir_node_get_operand(inner, 1);
  if (!x || !lir_is_const(c))
    return node;
  // Ties of zeros pick one operand of max and min: moving a zero constant can change the sign of a zero result.
  if (isFloatMinMax(op) && flags.signed_zeros && (hasZeroComponent(b) || hasZeroComponent(c)))
    return node;
  lir_node *rebuiltX = x, *rebuiltC = c;
  if (!lir_reassoc_rebuild(context, a, inner, &rebuiltX, &rebuiltC)) {
    // A missing swizzle for lack of memory fails; a swizzle the target would not take leaves the node.
    *failed = !rebuiltX || !rebuiltC;
    return node;
  }
  x = rebuiltX;
  c = rebuiltC;
  lir_block *block = node->block;
  if (negations % 2) {
    if (op == LIR_OP_FADD && !(x = lir_simplified(context, lir_build_unary(context, block, LIR_OP_FNEG, x->type, x))))
      return *failed = true, node;
    if (!(c = lir_simplified(context, lir_build_unary(context, block, LIR_OP_FNEG, c->type, c))))
      return *failed = true, node;
  }
  lir_node *k = lir_simplified(context, lir_build_binary(context, block, op, b->type, b, c));
  lir_node *result = k ? lir_simplified(context, lir_build_binary(context, block, op, node->type, x, k)) : nullptr;
  if (!result)
    *failed = true;
  return result ? result : node;
}

lir_node *ruleOf(lir_context *context, lir_node *node) {
  switch (node->opcode) {
  case LIR_OP_IADD:
    return lir_rule_iadd(context, node);
  case LIR_OP_ISUB:
    return lir_rule_isub(context, node);
  case LIR_OP_IMUL:
  case LIR_OP_SMUL_WIDEN:
  case LIR_OP_UMUL_WIDEN:
    return lir_rule_imul(context, node);
  case LIR_OP_SDIV:
  case LIR_OP_UDIV:
    return lir_rule_idiv(context, node);
  case LIR_OP_SADD_SAT:
  case LIR_OP_UMAX:
  case LIR_OP_UADD_SAT:
    return lir_rule_zero_operand(context, node);
  case LIR_OP_SSUB_SAT:
  case LIR_OP_USUB_SAT:
    return lir_rule_sub_sat_zero(context, node);
  case LIR_OP_UMIN:
    return lir_rule_umin_zero(context, node);
  case LIR_OP_ASHR:
  case LIR_OP_LSHR:
  case LIR_OP_SHL:
    return lir_rule_shift(context, node);
  case LIR_OP_FADD:
    return lir_rule_fadd(context, node);
  case LIR_OP_FDIV:
    return lir_rule_fdiv(context, node);
  case LIR_OP_FMUL:
  case LIR_OP_FMUL_ZERO_WINS:
  case LIR_OP_FMUL_WIDEN:
    return lir_rule_fmul(context, node);
  case LIR_OP_FNEG:
    return lir_rule_fneg(context, node);
  case LIR_OP_FRECIP:
    return lir_rule_recip(context, node);
  case LIR_OP_POW:
  case LIR_OP_POW_104:
    return lir_rule_pow(context, node);
  case LIR_OP_POWN:
    return lir_rule_pown(context, node);
  case LIR_OP_FABS:
    return lir_rule_fabs(context, node);
  case LIR_OP_FCMP:
    return lir_rule_fcmp(context, node);
  case LIR_OP_NOR:
    return lir_rule_nor(context, node);
  case LIR_OP_OR:
    return lir_rule_or(context, node);
  case LIR_OP_XNOR:
    return lir_rule_xnor(context, node);
  case LIR_OP_FMA_RTE:
  case LIR_OP_FMA_RTN:
  case LIR_OP_FMA_RTZ:
  case LIR_OP_FMA_RTP:
    return lir_rule_fma_zero(context, node);
  case LIR_OP_EXTRACT_DYNAMIC:
    return lir_rule_extract_dynamic(context, node);
  case LIR_OP_DOT:
    return lir_rule_dot(context, node);
  default:
    return node;
  }
}

} // namespace

lir_node *lir_rewrite_node(lir_context *context, lir_node *node) {
  lir_opcode op = node->opcode;
  if ((lir_is_conversion_op(node) || op == LIR_OP_COPY || op == LIR_OP_FCLAMP || op == LIR_OP_SWIZZLE) &&
      readsUndef(node)) {
    node = lir_simplified(context, lir_build_node(context, node->block, LIR_OP_UNDEF, node->type));
    if (!node)
      return nullptr;
  }
  if (lir_is_conversion_op(node))
    return lir_rewrite_conversion(context, node);
  lir_node *ordered = canonicalOperandOrder(context, node);
  if (ordered != node)
    return ordered;
  bool failed = false;
  lir_node *reassociated = reassociate(context, node, &failed);
  if (failed)
    return nullptr;
  if (reassociated != node)
    return reassociated;
  return ruleOf(context, node);
}
