// Block passes: optimize_basic_block_sequences fuses chains of blocks that follow each other unconditionally,
// split_blocks cuts very large blocks into pieces. Both keep blocks at or below 1024 nodes where they can and keep
// the ordering of ordered nodes with the dependence builder.
#include <string.h>

#include "lir_build.h"
#include "lir_dep.h"
#include "lir_metadata.h"
#include "lir_opt_passes.h"
#include "lir_pass_internal.h"
#include "lir_surgery.h"

namespace {

using lir_pass::PoolVec;

constexpr uint32_t kBlockLimit = 1024;
constexpr uint32_t kAllEdgeKinds = (1u << LIR_GRAPH_MAX_KINDS) - 1;

uint32_t countEdges(const lir_block *block, uint32_t direction) {
  uint32_t n = 0;
  for (lir_edge *e = block->graph.lists[0][direction]; e; e = e->next[direction])
    ++n;
  return n;
}

lir_block *onlySuccessor(const lir_block *block) {
  lir_edge *e = block->graph.lists[0][1];
  return e && !e->next[1] ? reinterpret_cast<lir_block *>(e->ends[1]) : nullptr;
}

// The block `to` ends as `from` ended: its terminator kind, control value and successors, whose phis now name
// `to`; `from` is left without successors.
bool takeTerminator(lir_context *ctx, lir_block *from, lir_block *to) {
  lir_block *whenTrue = nullptr, *whenFalse = nullptr;
  for (lir_edge *e = from->graph.lists[0][1]; e; e = e->next[1]) {
    auto *target = reinterpret_cast<lir_block *>(e->ends[1]);
    if (reinterpret_cast<lir_cfg_edge *>(e)->side)
      whenTrue = target;
    else
      whenFalse = target;
  }
  lir_node *value = lir_block_control_node(from);
  uint32_t kind = from->terminator;
  bool ok;
  if (kind == LIR_TERM_EXIT)
    ok = lir_block_set_terminator(ctx, to, kind, value, nullptr, nullptr) != nullptr;
  else if (kind == LIR_TERM_BRANCH && value)
    ok = lir_block_set_terminator(ctx, to, kind, value, whenTrue, whenFalse) != nullptr;
  else if (whenFalse || whenTrue)
    ok = lir_block_set_terminator(ctx, to, kind ? kind : LIR_TERM_BRANCH, nullptr, whenFalse ? whenFalse : whenTrue,
                                  nullptr) != nullptr;
  else
    ok = true;
  if (!ok || !lir_block_move_phi_preds(from, to))
    return false;
  lir_graph_remove_node_edges(from->function->cfg->blocks, &from->graph, 1, 0);
  return lir_block_set_control_node(from, nullptr);
}

// ---- optimize_basic_block_sequences ----

bool fuseChain(lir_pass_state *state, PoolVec<lir_block *> &chain) {
  lir_context *ctx = state->context;
  lir_function *fn = state->function;
  lir_cfg *cfg = fn->cfg;
  lir_block *first = chain[0], *last = chain[chain.count - 1];
  lir_block *fused = lir_block_new(ctx, fn);
  if (!fused)
    return false;
  lir_graph_move_edges(cfg->blocks, &first->graph, &fused->graph, 0, kAllEdgeKinds);
  lir_dep_builder deps;
  lir_dep_builder_init(&deps, ctx, state->scratch_pool);
  for (lir_block *block : chain) {
    lir_node_iter nodes;
    if (!lir_node_iter_init_snapshot(state->scratch_pool, block, &nodes))
      return false;
    while (lir_node *node = lir_node_iter_next(&nodes)) {
      if (node->opcode == LIR_OP_PHI) {
        lir_node *replacement = nullptr;
        if (block == first) {
          replacement = lir_build_phi_typed(ctx, fused, node->type);
          if (!replacement)
            return false;
          for (lir_edge *in = node->graph.lists[LIR_EDGE_DATA][0]; in; in = in->next[0]) {
            auto *edge = reinterpret_cast<lir_node_edge *>(in);
            auto *pred = reinterpret_cast<lir_block *>(edge->cfg_edge->ends[0]);
            if (!lir_phi_add_incoming(ctx, fused, replacement, reinterpret_cast<lir_node *>(in->ends[0]), pred))
              return false;
          }
        } else if (lir_edge *in = node->graph.lists[LIR_EDGE_DATA][0]) {
          replacement = reinterpret_cast<lir_node *>(in->ends[0]);
        }
        if (replacement)
          lir_node_replace_uses(node, replacement);
        if (!lir_pass::hasUses(node))
          lir_node_delete(node);
      } else if (node->flags & LIR_NODE_ORDERED) {
        lir_node_pin_at_block_end(node, fused);
        if (!lir_dep_add_node(&deps, node))
          return false;
      } else {
        lir_node_move_to_block_end(node, fused);
      }
    }
  }
  // Inside the chain both lists are empty; the fused block keeps the first start list and the last end list.
  fused->start_list = first->start_list;
  fused->end_list = last->end_list;
  if (!takeTerminator(ctx, last, fused))
    return false;
  bool wasEntry = false, wasExit = false;
  for (lir_block *block : chain) {
    wasEntry |= cfg->entry == block;
    wasExit |= cfg->exit == block;
    if (!lir_cfg_remove_block(cfg, block))
      return false;
  }
  if (wasEntry)
    cfg->entry = fused;
  if (wasExit)
    cfg->exit = fused;
  return true;
}

} // namespace

int lir_optimize_basic_block_sequences(lir_pass_state *state) {
  lir_function *fn = state->function;
  lir_block_iter blocks;
  if (!lir_block_iter_init_postorder(state->scratch_pool, fn, &blocks))
    return 0;
  cmpbe_ptrset *fusedSet = cmpbe_ptrset_new(state->scratch_pool);
  if (!fusedSet)
    return 0;
  PoolVec<lir_block *> chain(state->scratch_pool);
  while (lir_block *x = lir_block_iter_next(&blocks)) {
    if (cmpbe_ptrset_contains(fusedSet, x))
      continue;
    chain.clear();
    if (!chain.push(x))
      return 0;
    uint32_t total = x->node_count;
    for (lir_block *y = x;;) {
      lir_block *z = onlySuccessor(y);
      if (!z || z == x || countEdges(z, 0) != 1 || y->end_list || z->start_list || cmpbe_ptrset_contains(fusedSet, z))
        break;
      total += z->node_count;
      if (total > kBlockLimit)
        break;
      if (!chain.push(z))
        return 0;
      y = z;
    }
    if (chain.count == 1)
      continue;
    for (lir_block *b : chain)
      if (!cmpbe_ptrset_insert(fusedSet, b))
        return 0;
    if (!fuseChain(state, chain))
      return 0;
  }
  return lir_function_compute_dominators(state->context->pool, fn);
}

// ---- split_blocks ----

int lir_split_blocks(lir_pass_state *state) {
  lir_context *ctx = state->context;
  lir_function *fn = state->function;
  lir_block_iter blocks;
  if (!lir_block_iter_init_postorder(state->scratch_pool, fn, &blocks))
    return 0;
  bool split = false;
  while (lir_block *q = lir_block_iter_next(&blocks)) {
    if (q->node_count <= kBlockLimit)
      continue;
    uint32_t chunk = q->node_count;
    do
      chunk >>= 1;
    while (chunk > kBlockLimit);
    lir_block *current = lir_block_new(ctx, fn);
    if (!current)
      return 0;
    lir_block *first = current;
    lir_dep_builder deps;
    lir_dep_builder_init(&deps, ctx, state->scratch_pool);
    lir_dep_builder_init_chain(&deps);
    lir_node_iter nodes;
    if (!lir_node_iter_init_snapshot(state->scratch_pool, q, &nodes))
      return 0;
    uint32_t counter = chunk;
    while (lir_node *node = lir_node_iter_next(&nodes)) {
      if (node->opcode == LIR_OP_PHI)
        continue;
      if (--counter == 0) {
        lir_block *next = lir_block_new(ctx, fn);
        if (!next || !lir_block_set_terminator(ctx, current, LIR_TERM_BRANCH, nullptr, next, nullptr))
          return 0;
        current = next;
        counter = chunk;
        lir_dep_builder_init_chain(&deps);
      }
      if (node->flags & LIR_NODE_ORDERED) {
        lir_node_pin_at_block_end(node, current);
        if (!lir_dep_add_node(&deps, node))
          return 0;
      } else {
        lir_node_move_to_block_end(node, current);
      }
    }
    if (!takeTerminator(ctx, q, current) || !lir_block_set_terminator(ctx, q, LIR_TERM_BRANCH, nullptr, first, nullptr))
      return 0;
    split = true;
  }
  if (split && !lir_metadata_set_ptr(fn->metadata, "disable_fbb", reinterpret_cast<void *>(uintptr_t(1))))
    return 0;
  return lir_function_compute_dominators(ctx->pool, fn);
}
