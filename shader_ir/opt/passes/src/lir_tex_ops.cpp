// The pass rewrite_tex_ops: a texture access of opcode 213 at level 0.0 whose coordinate is the same for every
// invocation (computed from constants and read-only uniform memory only) becomes an access of opcode 214.
#include "lir_build.h"
#include "lir_const.h"
#include "lir_opcode.h"
#include "lir_opt_passes.h"
#include "lir_pass_internal.h"

namespace {

using lir_pass::PoolVec;

// Whether the value is computed from constants and uniform memory only. Passing nodes are marked, so that a shared
// operand is looked at once; a walk with an explicit stack, since operand chains may be long.
bool uniform(lir_node *root, lir_mark mark, cmpbe_mempool *pool, bool *failed) {
  struct Entry {
    lir_node *node;
    bool expanded;
  };
  PoolVec<Entry> stack(pool);
  if (!stack.push({root, false})) {
    *failed = true;
    return false;
  }
  while (stack.count) {
    Entry &top = stack[stack.count - 1];
    lir_node *n = top.node;
    // A node can be pushed by several users before it is marked, so a second copy is dropped here
    // without walking its operands again.
    if (lir_graph_node_is_marked(&n->graph, mark)) {
      --stack.count;
      continue;
    }
    // Second visit: the operands pushed above this entry have all been popped and passed, so the
    // node passes too. A failed walk returns earlier, so marks sit only on proven nodes and stay
    // valid for the next call with the same mark.
    if (top.expanded) {
      lir_graph_node_set_mark(&n->graph, mark);
      --stack.count;
      continue;
    }
    // Set before the pushes below, after which top is not touched again, since a push may move the
    // entries.
    top.expanded = true;
    if ((n->flags & LIR_NODE_ORDERED) || n->opcode == LIR_OP_PHI || n->opcode == LIR_OP_PARAMETER ||
        n->opcode == LIR_OP_RESERVED_67)
      return false;
    // A plain load passes only from address space 9, and its address is still walked below like
    // any other operand.
    if (n->opcode == LIR_OP_LOAD) {
      lir_node *address = lir_node_get_operand(n, 0);
      if (!address || lir_type_address_space(address->type) != 9)
        return false;
    } else if (n->opcode != LIR_OP_UNIFORM_LOAD && lir_is_memory_op(n)) {
      return false;
    }
    for (lir_edge *e = n->graph.lists[LIR_EDGE_DATA][0]; e; e = e->next[0]) {
      lir_node *v = reinterpret_cast<lir_node *>(e->ends[0]);
      if (!lir_graph_node_is_marked(&v->graph, mark) && !stack.push({v, false})) {
        *failed = true;
        return false;
      }
    }
  }
  return true;
}

bool levelZero(const lir_node *n) {
  return n && n->opcode == LIR_OP_CONSTANT && n->payload_ptr && lir_type_get_kind(n->type) == lir_kind_float &&
         lir_const_all_equal_f(n, 0.0);
}

bool rewrite(lir_context *ctx, lir_node *q) {
  lir_node *ops[5];
  for (uint32_t i = 0; i < 5; ++i) {
    ops[i] = lir_node_get_operand(q, i);
    // A missing operand leaves the access as it is and is no failure; false is kept for nodes that
    // could not be built.
    if (!ops[i])
      return true;
  }
  lir_node *last = ops[4];
  if (lir_type_width_class(last->type) == lir_width_32) {
    last = lir_pass::placeBefore(q, lir_build_unary(ctx, q->block, LIR_OP_TRUNCATE,
                                                    lir_type_with_width(last->type, lir_width_16), last));
    if (!last)
      return false;
  }
  lir_node *zero = lir_pass::placeBefore(q, lir_build_const_float(ctx, q->block, 1, lir_width_32, 0.0));
  if (!zero)
    return false;
  // Word 4 goes in as 0 and gets q's value once the node is built.
  uint32_t words[8] = {0, q->payload[1], q->payload[2], q->payload[3], 0, q->payload[5], 1, 1};
  lir_node *values[5] = {ops[0], ops[1], ops[2], zero, last};
  lir_node *r = lir_build_access214(ctx, q->block, q->type, words, values);
  if (!r)
    return false;
  r->payload[4] = q->payload[4];
  lir_pass::placeBefore(q, r);
  // q stays linked in the block without uses, so the caller's loop can still step to q->next.
  lir_node_replace_uses(q, r);
  return true;
}

} // namespace

int lir_rewrite_tex_ops(lir_pass_state *state) {
  lir_context *ctx = state->context;
  lir_function *fn = state->function;
  lir_pass::NoSimplify hold(ctx);
  // One mark serves all accesses of the function, so shared coordinate chains are walked once; it
  // is released after the loop on success and failure alike.
  lir_mark mark = lir_graph_new_mark(fn->nodes);
  if (mark == LIR_MARK_NONE)
    return 0;
  bool ok = true;
  for (lir_block *b = lir_pass::firstBlock(fn); b && ok; b = lir_pass::nextBlock(b))
    for (lir_node *q = b->first; q && ok; q = q->next) {
      if (q->opcode != LIR_OP_TEXTURE_213 || !levelZero(lir_node_get_operand(q, 3)) || !lir_node_get_operand(q, 2))
        continue;
      // uniform returns false both for a coordinate that varies and for a failed push; only this
      // flag tells them apart.
      bool failed = false;
      if (uniform(lir_node_get_operand(q, 2), mark, state->scratch_pool, &failed))
        ok = rewrite(ctx, q);
      ok = ok && !failed;
    }
  lir_graph_release_mark(fn->nodes, mark);
  return ok ? 1 : 0;
}
