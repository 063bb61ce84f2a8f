// Node tests and small builders shared by the canonicaliser, the rules and the block passes.
#include "lir_node_tests.h"

#include <math.h>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_opcode.h"
#include "lir_rule_internal.h"

namespace {

// Operations that a conversion of their result comes with at no cost.
bool convertsForFree(lir_opcode opcode) {
  // An opcode left out of this list makes a conversion of its result count like any other node of
  // one operand, so the list directly shifts the weights ownWeight gives.
  switch (opcode) {
  case LIR_OP_IADD:
  case LIR_OP_FNEG:
  case LIR_OP_IMUL:
  case LIR_OP_INEG:
  case LIR_OP_IEQ:
  case LIR_OP_IEQ_ALL:
  case LIR_OP_IEQ_ANY:
  case LIR_OP_FCMP:
  case LIR_OP_FCMP_ALL:
  case LIR_OP_FCMP_ANY:
  case LIR_OP_ICMP:
  case LIR_OP_ICMP_ALL:
  case LIR_OP_ICMP_ANY:
  case LIR_OP_AND:
  case LIR_OP_AND_NOT:
  case LIR_OP_NAND:
  case LIR_OP_NOR:
  case LIR_OP_OR:
  case LIR_OP_OR_NOT:
  case LIR_OP_XNOR:
  case LIR_OP_XOR:
  case LIR_OP_SMAX:
  case LIR_OP_SMIN:
  case LIR_OP_UMAX:
  case LIR_OP_UMIN:
  case LIR_OP_FABS:
  case LIR_OP_FMAX:
  case LIR_OP_FMIN:
  case LIR_OP_SELECT:
    return true;
  default:
    return false;
  }
}

uint32_t ownWeight(const lir_node *node) {
  // Only the opcode of the converted value matters here, not its block: converting a LIR_OP_IADD
  // weighs 0, converting a LIR_OP_FMUL weighs 3. A conversion whose slot is empty falls through to
  // the operand count.
  if (lir_is_conversion_op(node)) {
    lir_node *source = lir_node_get_operand(node, 0);
    if (source && convertsForFree(source->opcode))
      return 0;
  }
  // The default takes in nodes without operands as well as those with three or more, so a leaf of
  // the block still weighs 1.
  switch (lir_node_num_operands(node)) {
  case 1:
    return 3;
  case 2:
    return 2;
  default:
    return 1;
  }
}

// The swizzle is placed in the block of the value it reads, which need not be the block of the
// node that will use it.
lir_node *swizzleOf(lir_context *context, lir_node *value, lir_type type, lir_swizzle lanes) {
  uint32_t words[4];
  lir_swizzle_to_words(lanes, words);
  return lir_simplified(context, lir_build_swizzle(context, value->block, type, words, value));
}

// Component i of the node computed on component i of its operands, in lane i of the node's type.
lir_node *scalarLane(lir_context *context, lir_node *node, uint32_t i) {
  // The caller guarantees at most three operands, the size of scalars. Component i is read from
  // each operand, so operands are taken to have as many lanes as the node.
  uint32_t k = lir_node_num_operands(node);
  lir_node *scalars[3];
  for (uint32_t slot = 0; slot < k; ++slot) {
    lir_node *operand = lir_node_get_operand(node, slot);
    scalars[slot] = swizzleOf(context, operand, lir_type_with_count(operand->type, 1), lir_swizzle_single(i));
    if (!scalars[slot])
      return nullptr;
  }
  lir_block *block = node->block;
  lir_type scalar = lir_type_with_count(node->type, 1);
  lir_node *lane;
  // The scalar operation keeps the opcode and takes the node's type at one lane. In the conversion
  // case payload[0] is handed on too, so the lane converts with the same immediate as the whole
  // node.
  if (k == 3)
    lane = lir_build_ternary(context, block, node->opcode, scalar, scalars[0], scalars[1], scalars[2]);
  else if (k == 2)
    lane = lir_build_binary(context, block, node->opcode, scalar, scalars[0], scalars[1]);
  else if (lir_is_conversion_subset(node))
    lane = lir_build_unary_imm(context, block, node->opcode, scalar, node->payload[0], scalars[0]);
  else
    lane = lir_build_unary(context, block, node->opcode, scalar, scalars[0]);
  lane = lir_simplified(context, lane);
  if (!lane)
    return nullptr;
  // The scalar is placed at lane i of a full-width vector with the others undefined. For i = 2 of
  // 4 that is (undefined, undefined, result, undefined), the layout the final combine selects
  // from.
  lir_swizzle into = lir_swizzle_undef();
  into.lane[i] = 0;
  return swizzleOf(context, lane, node->type, into);
}

} // namespace

int lir_const_all_positive_finite(const lir_node *constant) {
  uint32_t n = lir_type_count(constant->type);
  for (uint32_t i = 0; i < n; ++i) {
    double x = lir_const_get_f64(constant, i);
    // Written as !(x > 0) so that a NaN fails too, since comparing with NaN is false; x <= 0 would
    // let it pass. Positive infinity passes that test and needs its own.
    if (!(x > 0) || isinf(x))
      return 0;
  }
  return 1;
}

uint32_t lir_node_tree_weight(lir_node *node, const lir_block *block, lir_mark mark) {
  if (lir_graph_node_is_marked(&node->graph, mark))
    return 0;
  // Marking comes before the descent, so an operand reached by two paths is weighed once and a
  // cycle cannot recurse forever. Nodes of other blocks are marked as well, though they add
  // nothing. Calls sharing a mark add up: the second returns only what the first had not reached.
  lir_graph_node_set_mark(&node->graph, mark);
  if (node->block != block)
    return 0;
  // For a LIR_OP_FMUL whose two operands are the same LIR_OP_FNEG of a value from another block,
  // the sum is 2 + 3 + 0 + 0 = 5.
  uint32_t weight = ownWeight(node);
  uint32_t k = lir_node_num_operands(node);
  for (uint32_t slot = 0; slot < k; ++slot)
    if (lir_node *operand = lir_node_get_operand(node, slot))
      weight += lir_node_tree_weight(operand, block, mark);
  return weight;
}

lir_node *lir_bool_to_mask(lir_context *context, lir_block *block, lir_node *value, lir_type target) {
  uint32_t from = lir_type_width_class(value->type), to = lir_type_width_class(target);
  // The width is settled first, at the value's own lane count. A scalar condition meant for four
  // wider lanes is therefore widened as one lane and then spread. Only width and count are read
  // from the target; the kind stays that of the value.
  if (from != to) {
    lir_type type = lir_type_make(lir_type_get_kind(value->type), to, lir_type_count(value->type));
    lir_opcode opcode = to > from ? LIR_OP_BOOL_WIDEN : LIR_OP_BOOL_NARROW;
    value = lir_simplified(context, lir_build_unary(context, block, opcode, type, value));
    if (!value)
      return nullptr;
  }
  if (lir_type_count(value->type) != lir_type_count(target))
    value = lir_simplified(context, lir_build_splat(context, value, lir_type_count(target)));
  return value;
}

int lir_opcode_in_value_set(lir_opcode opcode) {
  // The ranges are inclusive and rely on the numeric order of the opcode enumeration. An opcode
  // inserted between the ends of a range becomes a member without any change here, and reordering
  // the enumeration changes the answers. A lone opcode stands as both ends.
  static const struct {
    lir_opcode first, last;
  } ranges[] = {
      {LIR_OP_IADD, LIR_OP_FDIV},
      {LIR_OP_FMUL, LIR_OP_FRECIP},
      {LIR_OP_IMUL, LIR_OP_IMUL},
      {LIR_OP_SDIV, LIR_OP_UDIV},
      {LIR_OP_IEQ, LIR_OP_IEQ_ANY_HALVES},
      {LIR_OP_FCMP, LIR_OP_ICMP_ANY_HALVES},
      {LIR_OP_COPY, LIR_OP_ZERO_EXTEND},
      {LIR_OP_SWIZZLE, LIR_OP_SWIZZLE},
      {LIR_OP_VECTOR_COMBINE, LIR_OP_VECTOR_COMBINE},
      {LIR_OP_RESERVED_86, LIR_OP_RESERVED_86},
      {LIR_OP_RESERVED_90, LIR_OP_RESERVED_90},
      {LIR_OP_RESERVED_94, LIR_OP_EXP2},
      {LIR_OP_LOG2, LIR_OP_NOR},
      {LIR_OP_OR, LIR_OP_XOR},
      {LIR_OP_SABS_DIFF, LIR_OP_SCLAMP},
      {LIR_OP_SMAX, LIR_OP_SMIN},
      {LIR_OP_SADD_SAT, LIR_OP_SSUB_SAT},
      {LIR_OP_UABS_DIFF, LIR_OP_URHADD},
      {LIR_OP_UMAX, LIR_OP_UMIN},
      {LIR_OP_UADD_SAT, LIR_OP_USUB_SAT},
      {LIR_OP_FABS, LIR_OP_FMIN_MAG_NAN},
      {LIR_OP_FMA_RTE, LIR_OP_FMIN_NAN},
      {LIR_OP_ASHR, LIR_OP_FCEIL},
      {LIR_OP_CLS, LIR_OP_CLZ},
      {LIR_OP_FFLOOR, LIR_OP_FFLOOR},
      {LIR_OP_EXTRACT_DYNAMIC, LIR_OP_LSHR},
      {LIR_OP_SELECT, LIR_OP_POPCOUNT},
      {LIR_OP_FROUND_EVEN, LIR_OP_FROUND_EVEN},
      {LIR_OP_FROUND_AWAY, LIR_OP_FROUND_AWAY},
      {LIR_OP_SHL, LIR_OP_SHL},
      {LIR_OP_FTRUNC, LIR_OP_FTRUNC},
      {LIR_OP_DOT, LIR_OP_DOT},
      {LIR_OP_PROJECTIVE_DIVIDE_1, LIR_OP_DERIVATIVE},
      {LIR_OP_PRESCALE_VEC3, LIR_OP_PRESCALE_VEC3},
      {LIR_OP_RESERVED_272, LIR_OP_FMUL_WIDEN},
      {LIR_OP_PRESCALE_VEC4, LIR_OP_SMUL_WIDEN},
      {LIR_OP_UMUL_WIDEN, LIR_OP_UMUL_WIDEN},
  };
  for (const auto &range : ranges)
    if (opcode >= range.first && opcode <= range.last)
      return 1;
  return 0;
}

lir_node *lir_scalarize_node(lir_context *context, lir_node *node) {
  lir_node *rewritten = lir_rewrite_node(context, node);
  // Any answer other than the node itself goes straight to the caller, which covers both a
  // replacement and the null of a failed rule.
  if (rewritten != node)
    return rewritten;
  uint32_t n = lir_type_count(node->type), k = lir_node_num_operands(node);
  // These limits match the arrays: 16 lanes here and three operands in scalarLane. A node outside
  // them is answered unchanged, so getting the same node back means nothing was split.
  if (n == 0 || n > 16 || k == 0 || k > 3)
    return node;
  lir_node *lanes[16];
  lir_swizzle parts = lir_swizzle_undef();
  for (uint32_t i = 0; i < n; ++i) {
    lanes[i] = scalarLane(context, node, i);
    if (!lanes[i])
      return nullptr;
    // Result lane i comes from value i, where scalarLane has put its result in that same lane.
    parts.lane[i] = static_cast<int8_t>(i);
  }
  uint32_t selector[4];
  lir_swizzle_to_words(parts, selector);
  return lir_simplified(context, lir_build_vector_combine(context, node->block, node->type, selector, n, lanes));
}

lir_node *lir_build_bool_reduce4(lir_context *context, lir_node *value, int any) {
  uint32_t n = lir_type_count(value->type);
  // Repeating component 0 leaves the answer unchanged, because that lane already counts: (a, b)
  // becomes (a, b, a, a), and both all and any of it equal those of a and b.
  if (n < 4) {
    value = swizzleOf(context, value, lir_type_with_count(value->type, 4), lir_swizzle_identity_padded(n, 4));
    if (!value)
      return nullptr;
    n = 4;
  }
  uint32_t width = lir_type_width_class(value->type);
  // A true lane is taken as all bits set, so testing for truth becomes an equality test against a
  // constant of ones. The constant has the lane count of the value, which is above 4 for longer
  // vectors.
  lir_node *ones = lir_build_const_bool_splat(context, value->block, 0xffffffffu, n, width);
  if (!ones)
    return nullptr;
  lir_opcode opcode = any ? LIR_OP_IEQ_ANY : LIR_OP_IEQ_ALL;
  lir_node *reduced =
      lir_simplified(context, lir_build_binary_imm2(context, value->block, opcode, value->type, 0, value, ones));
  if (!reduced)
    return nullptr;
  // The comparison is built with the full vector type of the value, so the single answer is read
  // from its component 0.
  return swizzleOf(context, reduced, lir_type_with_count(reduced->type, 1), lir_swizzle_single(0));
}
