// Block passes: optimize_basic_block_sequences fuses chains of blocks that follow each other unconditionally,
// optimize_basic_block_joins folds a small block that jumps into a join into that join, split_blocks cuts very
// large blocks into pieces. All keep blocks at or below 1024 nodes where they can and keep the ordering of ordered
// nodes with the dependence builder.
#include <string.h>

#include "lir_build.h"
#include "lir_dep.h"
#include "lir_metadata.h"
#include "lir_node_tests.h"
#include "lir_opcode.h"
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

// ---- optimize_basic_block_joins ----

constexpr uint32_t kJoinCloneCost = 3;

lir_block *sourceBlock(const lir_edge *e) { return reinterpret_cast<lir_block *>(e->ends[0]); }
lir_block *inputBlock(const lir_edge *input) {
  return sourceBlock(reinterpret_cast<const lir_node_edge *>(input)->cfg_edge);
}
lir_node *inputValue(const lir_edge *input) { return reinterpret_cast<lir_node *>(input->ends[0]); }

lir_node *firstNonPhi(const lir_block *block) {
  lir_node *n = block->first;
  while (n && n->opcode == LIR_OP_PHI)
    n = n->next;
  return n;
}

bool hasPhis(const lir_block *block) { return block->first && block->first->opcode == LIR_OP_PHI; }

bool hasEdgeTo(const lir_block *from, const lir_block *to) {
  for (lir_edge *e = from->graph.lists[0][1]; e; e = e->next[1])
    if (e->ends[1] == &to->graph)
      return true;
  return false;
}

uint32_t edgesBetween(const lir_block *from, const lir_block *to) {
  uint32_t n = 0;
  for (lir_edge *e = from->graph.lists[0][1]; e; e = e->next[1])
    n += e->ends[1] == &to->graph;
  return n;
}

// What a fold of B into its join S needs: the values B hands to S's phis, and the single predecessor that takes
// B's nodes first when one of those values is computed from B's own nodes.
struct Join {
  lir_block *b = nullptr, *s = nullptr, *single = nullptr;
  PoolVec<lir_node *> flowing;
  bool flows(const lir_node *v) const {
    for (lir_node *f : const_cast<PoolVec<lir_node *> &>(flowing))
      if (f == v)
        return true;
    return false;
  }
};

// The conditions under which B folds into S. False also when the pool fails (*failed set).
bool canJoin(lir_context *ctx, lir_function *fn, Join &j, bool *failed) {
  lir_block *b = j.b, *s = j.s;
  // One unconditional jump into a join that it does not close as a loop; S is no loop header at all.
  if (b == fn->cfg->entry || b->terminator != LIR_TERM_BRANCH || b->control || s == b || countEdges(s, 0) < 2 ||
      b->postorder <= s->postorder)
    return false;
  for (lir_edge *in = s->graph.lists[0][0]; in; in = in->next[0])
    if (sourceBlock(in) != b && sourceBlock(in)->postorder <= s->postorder)
      return false;
  // Nothing is lost at the block boundaries: one start list at most, no end list in B.
  if (b->end_list || (b->start_list && s->start_list))
    return false;
  // B's ordered nodes run on every path into S once folded: none may write memory, and none may read it either (a
  // read moved onto paths that never made it may reach memory those paths never touch). Copies write memory
  // without being counted among the stores, so no memory operation and nothing with side effects goes along.
  bool ordered = false;
  for (lir_node *n = b->first; n; n = n->next)
    if (n->flags & LIR_NODE_ORDERED) {
      ordered = true;
      if (!lir_is_speculatable(n) || lir_is_memory_op(n) || lir_stores_memory(n) || lir_loads_memory(n) ||
          lir_node_has_side_effects(ctx, n))
        return false;
    }
  // B's phis feed S's phis only. Two edges from one predecessor into B could carry different values into B's phis,
  // and they become one edge into S.
  if (hasPhis(b)) {
    if (!hasPhis(s))
      return false;
    for (lir_edge *in = b->graph.lists[0][0]; in; in = in->next[0])
      if (edgesBetween(sourceBlock(in), b) > 1)
        return false;
    for (lir_node *phi = b->first; phi && phi->opcode == LIR_OP_PHI; phi = phi->next)
      for (lir_edge *use = phi->graph.lists[LIR_EDGE_DATA][1]; use; use = use->next[1]) {
        lir_node *user = reinterpret_cast<lir_node *>(use->ends[1]);
        if (!reinterpret_cast<lir_node_edge *>(use)->phi_input || user->block != s || user->opcode != LIR_OP_PHI ||
            inputBlock(use) != b)
          return false;
      }
  }
  j.flowing.clear();
  for (lir_node *phi = s->first; phi && phi->opcode == LIR_OP_PHI; phi = phi->next)
    for (lir_edge *in = phi->graph.lists[LIR_EDGE_DATA][0]; in; in = in->next[0]) {
      if (inputBlock(in) != b)
        continue;
      lir_node *v = inputValue(in);
      for (lir_edge *pred = b->graph.lists[0][0]; pred; pred = pred->next[0])
        if (hasEdgeTo(sourceBlock(pred), s))
          return false;
      if (v->block == b && v->opcode != LIR_OP_PHI) {
        if (v->flags & LIR_NODE_ORDERED)
          return false;
        for (uint32_t slot = 0, k = lir_node_num_operands(v); slot < k; ++slot) {
          lir_node *operand = lir_node_get_operand(v, slot);
          if (operand && operand->block == b) {
            if (countEdges(b, 0) != 1 || ordered)
              return false;
            j.single = sourceBlock(b->graph.lists[0][0]);
          }
        }
      }
      if (!j.flows(v) && !j.flowing.push(v)) {
        *failed = true;
        return false;
      }
    }
  for (lir_node *n = firstNonPhi(b); n; n = n->next)
    for (uint32_t slot = 0, k = lir_node_num_operands(n); slot < k; ++slot) {
      lir_node *operand = lir_node_get_operand(n, slot);
      if (operand && ((operand->block != b && !lir_block_dominates(operand->block, s)) || j.flows(operand)))
        return false;
    }
  lir_mark mark = lir_graph_new_mark(fn->nodes);
  if (mark == LIR_MARK_NONE) {
    *failed = true;
    return false;
  }
  uint32_t weight = 0;
  for (lir_node *v : j.flowing)
    weight += lir_node_tree_weight(v, b, mark);
  lir_graph_release_mark(fn->nodes, mark);
  return weight <= kJoinCloneCost && b->node_count + s->node_count <= kBlockLimit;
}

// Moves B's non-phi nodes into T with their ordering rebuilt: into S in front of its own nodes (B runs first), into
// B's single predecessor at its end.
bool moveNodes(lir_pass_state *state, lir_block *b, lir_block *t, bool before) {
  lir_dep_builder deps;
  lir_dep_builder_init(&deps, state->context, state->scratch_pool);
  lir_block *order[2] = {before ? b : t, before ? t : b};
  for (lir_block *block : order)
    for (lir_node *n = block->first; n; n = n->next)
      if ((n->flags & LIR_NODE_ORDERED) && !lir_dep_add_node(&deps, n))
        return false;
  lir_node_iter nodes;
  if (!lir_node_iter_init_snapshot(state->scratch_pool, b, &nodes))
    return false;
  lir_node *anchor = before ? firstNonPhi(t) : nullptr;
  while (lir_node *n = lir_node_iter_next(&nodes)) {
    if (n->opcode == LIR_OP_PHI)
      continue;
    if (anchor)
      lir_node_move_before(anchor, n);
    else if (n->flags & LIR_NODE_ORDERED)
      lir_node_pin_at_block_end(n, t);
    else
      lir_node_move_to_block_end(n, t);
  }
  return true;
}

// A copy of v at the end of the block (one per value and block).
struct Clone {
  lir_node *value;
  lir_block *block;
  lir_node *copy;
};

bool foldJoin(lir_pass_state *state, Join &j) {
  lir_context *ctx = state->context;
  lir_function *fn = state->function;
  lir_block *b = j.b, *s = j.s;
  if (j.single && !moveNodes(state, b, j.single, false))
    return false;
  if (b->start_list)
    s->start_list = b->start_list;
  lir_edge *firstIn = b->graph.lists[0][0];
  PoolVec<lir_edge *> inputs(state->scratch_pool);
  PoolVec<Clone> clones(state->scratch_pool);
  for (lir_node *phi = s->first; phi && phi->opcode == LIR_OP_PHI; phi = phi->next) {
    inputs.clear();
    for (lir_edge *in = phi->graph.lists[LIR_EDGE_DATA][0]; in; in = in->next[0])
      if (inputBlock(in) == b && !inputs.push(in))
        return false;
    for (lir_edge *in : inputs) {
      lir_node *v = inputValue(in);
      if (v->opcode == LIR_OP_PHI && v->block == b) {
        for (lir_edge *vin = v->graph.lists[LIR_EDGE_DATA][0]; vin; vin = vin->next[0])
          if (!lir_phi_add_incoming_edge(fn, inputValue(vin), phi, reinterpret_cast<lir_node_edge *>(vin)->cfg_edge))
            return false;
        lir_edge_remove_requeue(in);
        if (!lir_pass::hasUses(v))
          lir_node_delete(v);
        continue;
      }
      bool computedInB = v->block == b;
      reinterpret_cast<lir_node_edge *>(in)->cfg_edge = firstIn;
      if (computedInB)
        lir_node_move_to_block_end(v, sourceBlock(firstIn));
      for (lir_edge *pred = firstIn->next[0]; pred; pred = pred->next[0]) {
        lir_node *value = v;
        if (computedInB) {
          value = nullptr;
          for (const Clone &c : clones)
            if (c.value == v && c.block == sourceBlock(pred))
              value = c.copy;
          if (!value) {
            value = lir_node_clone(ctx, v);
            if (!value || !clones.push({v, sourceBlock(pred), value}))
              return false;
            lir_node_move_to_block_end(value, sourceBlock(pred));
          }
        }
        if (!lir_phi_add_incoming_edge(fn, value, phi, pred))
          return false;
      }
    }
  }
  if (!moveNodes(state, b, s, true))
    return false;
  lir_cfg_remove_edge(reinterpret_cast<lir_cfg_edge *>(b->graph.lists[0][1]));
  PoolVec<lir_block *> preds(state->scratch_pool);
  while (lir_edge *in = b->graph.lists[0][0]) {
    if (!preds.push(sourceBlock(in)))
      return false;
    lir_block_remove_phi_inputs_from(reinterpret_cast<lir_cfg_edge *>(in));
    lir_edge_retarget(in, 1, &s->graph);
  }
  // B's phis fed S's phis only and are left without uses.
  while (b->first && b->first->opcode == LIR_OP_PHI)
    lir_node_delete(b->first);
  // A branch of B's predecessor whose two edges both led to B is now a jump to S.
  for (lir_block *pred : preds) {
    lir_edge *out = pred->graph.lists[0][1];
    if (pred->terminator != LIR_TERM_BRANCH || !out || !out->next[1] || out->ends[1] != out->next[1]->ends[1])
      continue;
    auto *second = reinterpret_cast<lir_cfg_edge *>(out->next[1]);
    lir_block_remove_phi_inputs_from(second);
    lir_cfg_remove_edge(second);
    if (!lir_block_set_control_node(pred, nullptr))
      return false;
  }
  return lir_cfg_remove_block(fn->cfg, b) != 0;
}

} // namespace

int lir_optimize_basic_block_joins(lir_pass_state *state) {
  lir_function *fn = state->function;
  if (!fn->dominators_valid && !lir_function_compute_dominators(state->context->pool, fn))
    return 0;
  lir_block_iter blocks;
  if (!lir_block_iter_init_postorder(state->scratch_pool, fn, &blocks))
    return 0;
  Join j;
  j.flowing = PoolVec<lir_node *>(state->scratch_pool);
  while (lir_block *b = lir_block_iter_next(&blocks)) {
    lir_block *s = onlySuccessor(b);
    if (!s)
      continue;
    j.b = b;
    j.s = s;
    j.single = nullptr;
    bool failed = false;
    if (canJoin(state->context, fn, j, &failed)) {
      if (!foldJoin(state, j))
        return 0;
    } else if (failed) {
      return 0;
    }
  }
  return lir_function_compute_dominators(state->context->pool, fn);
}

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
