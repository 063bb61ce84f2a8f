// The pass find_best_block: global code motion. Every floating node moves to the block of the shallowest loop
// nesting on the dominator path between the earliest block where its operands are available and the latest block
// that dominates all its uses; phis, ordered nodes, the blocks' start lists and two anchors per block stay put.
#include <string.h>

#include "lir_build.h"
#include "lir_loop.h"
#include "lir_metadata.h"
#include "lir_opt_passes.h"
#include "lir_pass_internal.h"

namespace {

using lir_pass::PoolVec;

constexpr uint32_t kMoveLimit = 8000; // functions of this many nodes or more are only analysed

enum : uint32_t { kUnvisited = 0, kPinned = 1, kVisited = 2, kPlaced = 3 };

// The record of a node, on its scratch word while it carries the pass's mark.
struct lir_fbb_info {
  uint32_t state;
  lir_block *early; // null: the entry block
  lir_block *late;
};

struct lir_fbb_state {
  cmpbe_mempool *pool;
  lir_function *function;
  lir_cfg *cfg;
  lir_block *block; // the block being placed
  lir_mark mark;
};

lir_fbb_info *infoOf(lir_fbb_state &s, lir_node *node) {
  if (lir_graph_node_is_marked(&node->graph, s.mark))
    return reinterpret_cast<lir_fbb_info *>(node->scratch);
  auto *info = static_cast<lir_fbb_info *>(cmpbe_mempool_alloc(s.pool, sizeof(lir_fbb_info)));
  if (!info)
    return nullptr;
  memset(info, 0, sizeof *info);
  node->scratch = reinterpret_cast<uintptr_t>(info);
  lir_graph_node_set_mark(&node->graph, s.mark);
  return info;
}

bool pin(lir_fbb_state &s, lir_node *node, lir_block *block) {
  lir_fbb_info *info = infoOf(s, node);
  if (!info)
    return false;
  *info = {kPinned, block, block};
  return true;
}

uint32_t depthOf(const lir_block *block) { return block && block->loop ? block->loop->depth : 0; }

// Propagates late blocks from user to operand and early blocks back, depth first without recursion.
bool propagate(lir_fbb_state &s, lir_node *root, lir_node *rootUser) {
  struct Frame {
    lir_node *node, *user;
    lir_fbb_info *info;
    uint32_t slot, count;
  };
  PoolVec<Frame> stack(s.pool);
  if (!stack.push({root, rootUser, nullptr, 0, 0}))
    return false;
  while (!stack.empty()) {
    Frame &f = stack[stack.count - 1];
    if (!f.info) {
      lir_fbb_info *info = infoOf(s, f.node), *user = infoOf(s, f.user);
      if (!info || !user)
        return false;
      bool first = info->state != kVisited;
      if (first) {
        if (info->state != kPinned)
          info->early = info->late = nullptr;
        info->state = kVisited;
        if (f.node->flags & LIR_NODE_ORDERED)
          info->early = info->late = f.node->block;
      }
      lir_block *late = !info->late ? user->late
                        : !user->late ? info->late
                                      : lir_block_common_dominator(info->late, user->late);
      bool changed = late != info->late;
      info->late = late;
      f.info = info;
      f.slot = 0;
      f.count = first || changed ? lir_node_num_operands(f.node) : 0;
    }
    if (f.slot < f.count) {
      lir_node *operand = lir_node_get_operand(f.node, f.slot++);
      lir_node *user = f.node;
      if (!stack.push({operand, user, nullptr, 0, 0}))
        return false;
      continue;
    }
    // The user's early block: the deeper of its own and this node's.
    lir_fbb_info *user = infoOf(s, f.user);
    lir_block *o = user->early ? user->early : s.cfg->entry;
    lir_block *u = f.info->early ? f.info->early : s.cfg->entry;
    user->early = lir_block_common_dominator(o, u) == o ? u : o;
    stack.count--;
  }
  return true;
}

// The incoming value of each successor phi along an edge from the block.
template <typename Fn> bool eachSuccessorPhiInput(lir_block *block, Fn fn) {
  for (lir_edge *e = block->graph.lists[0][1]; e; e = e->next[1]) {
    auto *succ = reinterpret_cast<lir_block *>(e->ends[1]);
    for (lir_list_cell *cell = succ->phi_list; cell; cell = cell->next) {
      auto *phi = static_cast<lir_node *>(cell->item);
      for (lir_edge *in = phi->graph.lists[LIR_EDGE_DATA][0]; in; in = in->next[0]) {
        auto *edge = reinterpret_cast<lir_node_edge *>(in);
        if (!edge->cfg_edge)
          return false;
        if (edge->cfg_edge == e && !fn(reinterpret_cast<lir_node *>(in->ends[0])))
          return false;
      }
    }
  }
  return true;
}

template <typename Fn> bool eachRoot(lir_fbb_state &s, lir_block *block, Fn fn) {
  if (!eachSuccessorPhiInput(block, fn))
    return false;
  for (lir_list_cell *cell = block->end_list; cell; cell = cell->next)
    if (!fn(static_cast<lir_node *>(cell->item)))
      return false;
  if (block->control && !fn(block->control))
    return false;
  lir_node_iter nodes;
  if (!lir_node_iter_init_snapshot(s.pool, block, &nodes))
    return false;
  while (lir_node *node = lir_node_iter_next(&nodes))
    if ((node->flags & LIR_NODE_ORDERED) && !fn(node))
      return false;
  return true;
}

bool analyse(lir_fbb_state &s, lir_block *b, uint64_t *total) {
  uint32_t count = b->node_count;
  lir_node *top = lir_build_phi(b), *bottom = top ? lir_build_phi(b) : nullptr;
  b->top_anchor = top;
  b->bottom_anchor = bottom;
  if (!bottom || !pin(s, top, b) || !pin(s, bottom, b))
    return false;
  for (lir_list_cell *cell = b->phi_list; cell; cell = cell->next)
    if (!pin(s, static_cast<lir_node *>(cell->item), b))
      return false;
  for (lir_list_cell *cell = b->start_list; cell; cell = cell->next)
    if (!pin(s, static_cast<lir_node *>(cell->item), b))
      return false;
  if (!eachRoot(s, b, [&](lir_node *root) { return propagate(s, root, bottom); }) || !propagate(s, top, bottom))
    return false;
  *total += count;
  return true;
}

// Moves a node to its best block, then its operands and what orders it.
bool place(lir_fbb_state &s, lir_node *root) {
  PoolVec<lir_node *> stack(s.pool);
  if (!stack.push(root))
    return false;
  while (!stack.empty()) {
    lir_node *x = stack[--stack.count];
    lir_fbb_info *info = infoOf(s, x);
    if (!info)
      return false;
    if (info->state == kPlaced)
      continue;
    info->state = kPlaced;
    lir_block *early = info->early ? info->early : s.cfg->entry;
    lir_block *best = info->late ? info->late : early;
    uint32_t shallowest = depthOf(best);
    for (lir_block *b = best; b && b != early;) {
      b = b->idom;
      if (b && depthOf(b) < shallowest) {
        best = b;
        shallowest = depthOf(b);
      }
    }
    // A block's control node stands outside its node list and stays with its block.
    if (best != x->block && x->opcode != LIR_OP_CONTROL)
      lir_node_move_to_block_end(x, best);
    // Pushed in reverse, so that they are placed in slot order.
    uint32_t mark = stack.count;
    for (uint32_t i = 0, n = lir_node_num_operands(x); i < n; ++i)
      if (!stack.push(lir_node_get_operand(x, i)))
        return false;
    if (x->flags & LIR_NODE_ORDERED) {
      lir_edge *pred = x->graph.lists[LIR_EDGE_ORDER][0];
      if (!pred && !stack.push(static_cast<lir_node *>(s.block->top_anchor)))
        return false;
      for (; pred; pred = pred->next[0])
        if (!stack.push(reinterpret_cast<lir_node *>(pred->ends[0])))
          return false;
    }
    for (uint32_t i = mark, j = stack.count; i + 1 < j; ++i) {
      --j;
      lir_node *t = stack[i];
      stack[i] = stack[j];
      stack[j] = t;
    }
  }
  return true;
}

int mainStep(lir_fbb_state &s, lir_context *context) {
  lir_function *fn = s.function;
  s.cfg = fn->cfg;
  lir_block *first = lir_pass::firstBlock(fn);
  if (first && !lir_pass::nextBlock(first)) {
    first->top_anchor = lir_build_phi(first);
    first->bottom_anchor = first->top_anchor ? lir_build_phi(first) : nullptr;
    return first->bottom_anchor != nullptr;
  }
  if (!first || !lir_function_compute_dominators(context->pool, fn) || !lir_function_compute_loops(context->pool, fn))
    return 0;
  s.mark = lir_graph_new_mark(fn->nodes);
  if (s.mark == LIR_MARK_NONE)
    return 0;
  int ok = 1;
  uint64_t total = 0;
  for (uint32_t i = s.cfg->block_count; ok && i-- > 0;)
    ok = analyse(s, s.cfg->postorder[i], &total);
  if (ok && total < kMoveLimit && !lir_metadata_get_ptr(fn->metadata, "disable_fbb"))
    for (uint32_t i = 0; ok && i < s.cfg->block_count; ++i) {
      s.block = s.cfg->postorder[i];
      ok = eachRoot(s, s.block, [&](lir_node *root) { return place(s, root); }) &&
           place(s, static_cast<lir_node *>(s.block->top_anchor));
    }
  lir_graph_release_mark(fn->nodes, s.mark);
  return ok;
}

} // namespace

int lir_find_best_block(lir_pass_state *state) {
  lir_fbb_state s{};
  s.pool = state->scratch_pool;
  s.function = state->function;
  int ok = mainStep(s, state->context);
  // The anchors belong to this run only; the driver's drain removes their phis.
  for (lir_block *b = lir_pass::firstBlock(state->function); b; b = lir_pass::nextBlock(b))
    b->top_anchor = b->bottom_anchor = nullptr;
  return ok;
}
