// The node simplifier, alone in its object file so that a test of the builders can link a double of it instead.
#include <assert.h>

#include "lir_fold.h"
#include "lir_opcode.h"
#include "lir_simplify.h"

namespace {

// The step's answer: null or another node end the call; another node first takes over the node's uses.
bool settled(lir_node *node, lir_node *result) {
  if (result && result != node)
    lir_node_replace_uses(node, result);
  return result != node;
}

// How deep simplifications may nest, one building and simplifying the nodes of the next, in debug builds: a rule
// that keeps undoing another one shows up here rather than as a stack overflow.
[[maybe_unused]] constexpr uint32_t kMaxSimplifyDepth = 256;

// Whether every operand slot of the node is filled: those of its opcode, or for an opcode without a fixed count
// slots 0 to n-1 for its n operands. A node with an empty slot is still being built and nothing can be said of its
// value. Slots are unique, so one walk over the operand edges tells.
bool operandsComplete(const lir_node *node) {
  int fixed = lir_opcode_operand_count(node->opcode);
  uint32_t operands = 0, inFixedSlots = 0, slotEnd = 0;
  for (const lir_edge *edge = node->graph.lists[LIR_EDGE_DATA][0]; edge; edge = edge->next[0]) {
    const lir_node_edge *data = reinterpret_cast<const lir_node_edge *>(edge);
    if (data->phi_input)
      continue;
    ++operands;
    inFixedSlots += fixed >= 0 && data->slot < static_cast<uint32_t>(fixed);
    slotEnd = data->slot + 1 > slotEnd ? data->slot + 1 : slotEnd;
  }
  return fixed >= 0 ? inFixedSlots == static_cast<uint32_t>(fixed) : slotEnd == operands;
}

lir_node *simplifyOnce(lir_context *context, lir_node *node) {
  if (!operandsComplete(node))
    return node;
  lir_node *result = lir_canonicalize_node(context, node);
  if (settled(node, result))
    return result;
  result = lir_fold_node(context, node);
  if (settled(node, result))
    return result;
  result = lir_rewrite_node(context, node);
  settled(node, result);
  return result;
}

} // namespace

lir_node *lir_simplify_node(lir_context *context, lir_node *node) {
  ++context->simplify_calls;
  ++context->simplify_depth;
  assert(context->simplify_depth <= kMaxSimplifyDepth && "simplifications nest without end");
  lir_node *result = simplifyOnce(context, node);
  --context->simplify_depth;
  return result;
}
