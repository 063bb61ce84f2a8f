// The pass "simplify_nodes".
#include "lir_opcode.h"
#include "lir_simplify.h"

namespace {

bool isBoolWidthChange(const lir_node *node) {
  return node->opcode == LIR_OP_BOOL_WIDEN || node->opcode == LIR_OP_BOOL_NARROW;
}

// A two-way branch on a chain of boolean widenings and narrowings branches on the value the chain starts from; the
// chain loses its use.
int branchOnChainStart(lir_block *block) {
  lir_node *condition = block->terminator == LIR_TERM_BRANCH ? lir_block_control_node(block) : nullptr;
  if (!condition || !isBoolWidthChange(condition))
    return 1;
  lir_node *start = condition;
  while (start && isBoolWidthChange(start))
    start = lir_node_get_operand(start, 0);
  return start ? lir_block_set_control_node(block, start) : 1;
}

} // namespace

int simplify_nodes(lir_pass_state *state) {
  lir_context *context = state->context;
  lir_function *function = state->function;
  lir_context_set_option(context, LIR_OPT_UNDEF_AS_ZERO, 0);
  lir_block_iter blocks;
  if (!lir_block_iter_init_postorder(state->scratch_pool, function, &blocks))
    return 0;
  while (lir_block *block = lir_block_iter_next(&blocks)) {
    if (!branchOnChainStart(block))
      return 0;
    // Nodes made while the block is simplified are not in the snapshot: they were simplified as they were built.
    lir_node_iter nodes;
    if (!lir_node_iter_init_snapshot(state->scratch_pool, block, &nodes))
      return 0;
    while (lir_node *node = lir_node_iter_next(&nodes))
      if (!lir_simplify_node(context, node))
        return 0;
    if (!lir_function_remove_dead(function))
      return 0;
  }
  if (context->undef_as_zero_default)
    lir_context_set_option(context, LIR_OPT_UNDEF_AS_ZERO, 1);
  return 1;
}
