// Control-flow surgery.
#include "lir_surgery.h"

#include "lir_build.h"
#include "lir_const.h"
#include "lir_internal.h"

namespace {

// Edges run from ends[0] to ends[1]. Accordingly lists[kind][0] holds a node's incoming edges,
// chained by next[0], and lists[kind][1] its outgoing ones, chained by next[1].
lir_block *target(const lir_edge *edge) { return lirp_as_block(edge->ends[1]); }
lir_block *source(const lir_edge *edge) { return lirp_as_block(edge->ends[0]); }

lir_context *contextOf(const lir_function *function) { return function->module->context; }

// Phis stand at the head of the block's node list.
template <typename F> bool forEachPhi(lir_block *block, F f) {
  // Steps on from the node after f has run, so f may drop the phi's edges but must not unlink the
  // phi itself. The scan ends early, with false, as soon as f returns false.
  for (lir_node *node = block->first; node && node->opcode == LIR_OP_PHI; node = node->next)
    if (!f(node))
      return false;
  return true;
}

} // namespace

// The block belongs to the graph but has no place in the block list yet; the caller links it where
// it is wanted, as lir_cfg_insert_fallthrough_blocks does.
lir_block *lir_block_new_unlinked(lir_function *function) {
  auto *block = lirp_as_block(lir_graph_new_node(function->cfg->blocks));
  if (!block)
    return nullptr;
  block->function = function;
  block->postorder = -1;
  return block;
}

int lir_block_is_kind_3_or_4(const lir_block *block) { return block->terminator == 3 || block->terminator == 4; }

// Marks the node and everything in the same block that it depends on, through data and ordering
// edges. Setting the mark before recursing means shared operands are visited once. The recursion
// goes as deep as the longest dependency chain.
void lir_node_mark_slice(lir_mark mark, lir_node *node, lir_block *block) {
  if (node->block != block || lir_graph_node_is_marked(&node->graph, mark))
    return;
  lir_graph_node_set_mark(&node->graph, mark);
  // A phi is marked but not followed: its inputs arrive along CFG edges, and in a loop they may
  // come from later in this same block.
  if (node->opcode == LIR_OP_PHI)
    return;
  for (lir_edge *edge = node->graph.lists[LIR_EDGE_DATA][0]; edge; edge = edge->next[0])
    lir_node_mark_slice(mark, lirp_as_node(edge->ends[0]), block);
  if (node->flags & LIR_NODE_ORDERED)
    for (lir_edge *edge = node->graph.lists[LIR_EDGE_ORDER][0]; edge; edge = edge->next[0])
      lir_node_mark_slice(mark, lirp_as_node(edge->ends[0]), block);
}

// Rewrites both records a phi keeps of its predecessor: the block in its payload list and the CFG
// edge on each input. The edge from new_pred to block must already exist. Without it a matching
// input is left with a null edge and the result is 0.
int lir_block_retarget_phi_preds(lir_block *block, lir_block *old_pred, lir_block *new_pred) {
  lir_edge *replacement = lir_node_find_use_edge(&new_pred->graph, &block->graph);
  return forEachPhi(block, [&](lir_node *phi) {
    for (auto *cell = static_cast<lir_list_cell *>(phi->payload_ptr); cell; cell = cell->next)
      if (cell->item == old_pred)
        cell->item = new_pred;
    bool ok = true;
    for (lir_edge *edge = phi->graph.lists[LIR_EDGE_DATA][0]; edge; edge = edge->next[0]) {
      lir_node_edge *input = lirp_as_node_edge(edge);
      if (input->phi_input && input->cfg_edge && source(input->cfg_edge) == old_pred) {
        input->cfg_edge = replacement;
        ok &= replacement != nullptr;
      }
    }
    return ok;
  });
}

// Visits the successors of new_pred, so the outgoing edges must have been moved there first. A
// failure does not stop the remaining successors from being updated.
int lir_block_move_phi_preds(lir_block *old_pred, lir_block *new_pred) {
  int ok = 1;
  for (lir_edge *edge = new_pred->graph.lists[0][1]; edge; edge = edge->next[1])
    ok &= lir_block_retarget_phi_preds(target(edge), old_pred, new_pred);
  return ok;
}

// Inputs are matched by the edge's address, so call this while the CFG edge still exists. Returns
// whether anything was removed.
int lir_block_remove_phi_inputs_from(lir_cfg_edge *edge) {
  int removed = 0;
  forEachPhi(target(&edge->base), [&](lir_node *phi) {
    for (lir_edge *e = phi->graph.lists[LIR_EDGE_DATA][0], *next; e; e = next) {
      next = e->next[0];
      if (lirp_as_node_edge(e)->cfg_edge == &edge->base) {
        lir_edge_remove_requeue(e);
        removed = 1;
      }
    }
    return true;
  });
  return removed;
}

// Works from the other end: it looks at phis in the edge's source block and drops those of their
// uses that feed a phi along this edge.
int lir_block_remove_phi_inputs_to(lir_cfg_edge *edge) {
  int removed = 0;
  forEachPhi(source(&edge->base), [&](lir_node *phi) {
    for (lir_edge *e = phi->graph.lists[LIR_EDGE_DATA][1], *next; e; e = next) {
      next = e->next[1];
      if (lirp_as_node_edge(e)->phi_input && lirp_as_node_edge(e)->cfg_edge == &edge->base) {
        lir_edge_remove_requeue(e);
        removed = 1;
      }
    }
    return true;
  });
  return removed;
}

// Keeps the node, its dependencies within the block and the phis, and moves everything else to a
// new successor. That block also takes over the outgoing edges, terminator, control, keep list
// and, if held, the role of exit. A null result can come after the CFG has already changed.
lir_block *lir_block_split(lir_block *block, lir_node *node, int fix_phis) {
  lir_function *function = block->function;
  lir_cfg *cfg = function->cfg;
  lir_block *next = lir_block_new(contextOf(function), function);
  if (!next)
    return nullptr;
  // The old edges must move before the joining edge is added, or that edge would move too and lead
  // from the new block to itself.
  lir_graph_move_out_edges(cfg->blocks, &block->graph, &next->graph, 0);
  if (!lir_cfg_add_edge(cfg, block, next, 0))
    return nullptr;
  function->dominators_valid = 0;
  next->terminator = block->terminator;
  next->control = block->control;
  if (next->control)
    next->control->block = next;
  next->keep_list = block->keep_list;
  block->terminator = LIR_TERM_BRANCH;
  block->control = nullptr;
  block->keep_list = nullptr;
  if (cfg->exit == block)
    cfg->exit = next;

  lir_graph *nodes = function->nodes;
  lir_mark mark = lir_graph_new_mark(nodes);
  if (mark == LIR_MARK_NONE)
    return nullptr;
  lir_node_mark_slice(mark, node, block);
  lir_graph_remove_node_edges(nodes, &node->graph, 1, LIR_EDGE_ORDER);
  lir_node_iter iter;
  // The loop moves nodes out of the list it walks, so it needs a snapshot.
  if (!lir_node_iter_init_snapshot(contextOf(function)->pool, block, &iter)) {
    lir_graph_release_mark(nodes, mark);
    return nullptr;
  }
  while (lir_node *n = lir_node_iter_next(&iter)) {
    // Phis stay because the incoming edges they describe still enter the original block.
    if (n->opcode == LIR_OP_PHI || lir_graph_node_is_marked(&n->graph, mark))
      continue;
    if (!(n->flags & LIR_NODE_ORDERED)) {
      lir_node_move_to_block_end(n, next);
      continue;
    }
    // The edge between the two blocks now puts the kept slice first, so ordering edges from it to
    // moved nodes are dropped.
    for (lir_edge *e = n->graph.lists[LIR_EDGE_ORDER][0], *after; e; e = after) {
      after = e->next[0];
      if (lir_graph_node_is_marked(e->ends[0], mark))
        lir_edge_unlink(e);
    }
    lir_node_pin_at_block_end(n, next);
  }
  lir_graph_release_mark(nodes, mark);
  // Phis in the successors still list the original block as predecessor. With fix_phis at 0 the
  // caller has to correct them.
  if (fix_phis && !lir_block_move_phi_preds(block, next))
    return nullptr;
  return next;
}

// Routes values that the exit uses from other blocks through phis in the exit, so that a further
// incoming edge can supply its own value. Values defined in the entry block are left alone, since
// the entry lies on every path.
int lir_exit_block_insert_phis(lir_context *context, lir_function *function, cmpbe_mempool *pool) {
  lir_block *exit = function->cfg->exit;
  if (!exit)
    return 1;
  // Maps each outside value to its phi, so a value used several times in the exit gets only one.
  cutils_ptr_map routed;
  cutils_ptr_map_init(&routed, pool, cmpbe_mempool_alloc_cb, nullptr);
  lir_node_iter iter;
  // The snapshot predates the phis built below, so the walk does not meet them.
  if (!lir_node_iter_init_snapshot(pool, exit, &iter))
    return 0;
  while (lir_node *n = lir_node_iter_next(&iter)) {
    if (n->opcode == LIR_OP_PHI)
      continue;
    for (uint32_t slot = 0, count = lir_node_num_operands(n); slot < count; ++slot) {
      lir_node *operand = lir_node_get_operand(n, slot);
      if (!operand || operand->block == n->block || operand->block == function->cfg->entry)
        continue;
      void *phi = nullptr;
      if (cutils_ptr_map_get(&routed, operand, &phi) != DRV_STATUS_OK || !phi) {
        lir_node *made = lir_build_phi_typed(context, exit, operand->type);
        if (!made || cutils_ptr_map_insert(&routed, operand, made) != DRV_STATUS_OK)
          return 0;
        // Every present edge brings the same operand, so the phi equals the value it replaces
        // until another edge is added.
        for (lir_edge *in = exit->graph.lists[0][0]; in; in = in->next[0])
          if (!lir_phi_add_incoming_edge(function, operand, made, in))
            return 0;
        phi = made;
      }
      lir_node_replace_operand(n, slot, static_cast<lir_node *>(phi));
    }
  }
  return 1;
}

// Gives the block an always-true condition and an exit edge on side 0, which is therefore never
// taken. The block's other edge must be on side 1. The exit's phis are built before the edge is
// added, so their real inputs cover only the earlier edges.
int lir_block_add_exit_edge(cmpbe_mempool *pool, lir_function *function, lir_block *block) {
  lir_context *context = contextOf(function);
  lir_cfg *cfg = function->cfg;
  lir_node *always = lir_build_const_bool_splat(context, block, 1, 1, lir_width_32);
  if (!always || !lir_block_set_control_node(block, always) || !lir_exit_block_insert_phis(context, function, pool))
    return 0;
  lir_cfg_edge *edge = lir_cfg_add_edge(cfg, block, cfg->exit, 0);
  if (!edge)
    return 0;
  // Covers the phis that were there before as well as the new ones, since each needs an input for
  // the added edge.
  for (lir_list_cell *cell = cfg->exit->phi_list; cell; cell = cell->next) {
    auto *phi = static_cast<lir_node *>(cell->item);
    lir_node *undef = lir_node_new(block, LIR_OP_UNDEF, phi->type);
    if (!undef || !lir_phi_add_incoming_edge(function, undef, phi, &edge->base))
      return 0;
  }
  return 1;
}

// Acts only on a branching block whose successors all have a postorder number no lower than its
// own. Block 3 leading to 5 qualifies; one that also leads to 2 has a way forward and is left
// alone. The numbers must be current, and 1 also means nothing had to be done.
int lir_block_break_infinite_loop(cmpbe_mempool *pool, lir_function *function, lir_block *block) {
  lir_cfg *cfg = function->cfg;
  lir_edge *first = block->graph.lists[0][1];
  if (block == cfg->exit || !cfg->exit || block->terminator != LIR_TERM_BRANCH || !first)
    return 1;
  for (lir_edge *edge = first; edge; edge = edge->next[1])
    if (target(edge)->postorder < block->postorder)
      return 1;
  // With no condition the block has a free side: its existing edge becomes the true side and the
  // exit edge takes the false one.
  if (!lir_block_control_node(block)) {
    lirp_as_cfg_edge(first)->side = 1;
    return lir_block_add_exit_edge(pool, function, block);
  }
  // Both sides are already in use here, so a new block on the first edge carries the exit edge
  // instead.
  lir_block *middle = lir_block_new(contextOf(function), function);
  if (!middle)
    return 0;
  middle->terminator = LIR_TERM_BRANCH;
  lir_block *loopTarget = target(first);
  lir_edge_retarget(first, 1, &middle->graph);
  if (!lir_cfg_add_edge(cfg, middle, loopTarget, 1) || !lir_block_add_exit_edge(pool, function, middle))
    return 0;
  // Phis in the old target must now name the middle block, which works only because the edge from
  // it to that target was added above.
  return lir_block_move_phi_preds(block, middle);
}

int lir_cfg_remove_fake_exit_edges(cmpbe_mempool *, lir_function *function) {
  lir_cfg *cfg = function->cfg;
  lir_block *exit = cfg->exit;
  if (!exit)
    return 1;
  // An edge into the exit that its block's constant condition never takes, along which only undefs arrive.
  auto artificial = [&](lir_edge *edge) {
    lir_block *from = source(edge);
    lir_node *condition = lir_block_control_node(from);
    if (from->terminator != LIR_TERM_BRANCH || !condition || condition->opcode != LIR_OP_CONSTANT ||
        lir_type_count(condition->type) != 1)
      return false;
    lir_edge *falseEdge = from->graph.lists[0][1];
    lir_edge *trueEdge = falseEdge ? falseEdge->next[1] : nullptr;
    // A constant of 1 takes the true edge, which makes the first outgoing edge the one not taken;
    // a constant of 0 makes it the second.
    lir_edge *notTaken = lir_const_get_u64(condition, 0) ? falseEdge : trueEdge;
    if (edge != notTaken)
      return false;
    bool onlyUndefs = forEachPhi(exit, [&](lir_node *phi) {
      for (lir_edge *in = phi->graph.lists[LIR_EDGE_DATA][0]; in; in = in->next[0])
        if (lirp_as_node_edge(in)->cfg_edge == edge && lirp_as_node(in->ends[0])->opcode != LIR_OP_UNDEF)
          return false;
      return true;
    });
    return onlyUndefs;
  };
  bool anyKept = false, anyFake = false;
  for (lir_edge *edge = exit->graph.lists[0][0]; edge; edge = edge->next[0]) {
    if (artificial(edge))
      anyFake = true;
    else
      anyKept = true;
  }
  // If every edge into the exit were artificial, removing them would leave it without
  // predecessors, so they all stay.
  if (!anyFake || !anyKept)
    return 1;
  for (lir_edge *edge = exit->graph.lists[0][0], *next; edge; edge = next) {
    next = edge->next[0];
    if (!artificial(edge))
      continue;
    lir_block *from = source(edge);
    // Phi inputs are found through the CFG edge and so must go before it does.
    lir_block_remove_phi_inputs_from(lirp_as_cfg_edge(edge));
    lir_cfg_remove_edge(lirp_as_cfg_edge(edge));
    // One edge remains, so the block no longer needs a condition.
    if (!lir_block_set_control_node(from, nullptr))
      return 0;
  }
  function->dominators_valid = 0;
  return 1;
}

// Gives two-way blocks a neighbour to fall into when their false target is not next in list order.
// With order A, B, C, D and A going to C if true and D if false, a block leading to D is put
// between A and B.
int lir_cfg_insert_fallthrough_blocks(cmpbe_mempool *pool, lir_function *function) {
  lir_cfg *cfg = function->cfg;
  if (!lir_cfg_index_blocks(pool, cfg))
    return 0;
  uint32_t count = cfg->list_count;
  lir_block **order = cfg->list_order;
  bool inserted = false;
  for (uint32_t i = 0; i < count; ++i) {
    lir_block *block = order[i];
    uint32_t kind = block->terminator;
    if ((kind < 3 || kind > 5) || !lir_block_control_node(block) || block == cfg->exit)
      continue;
    lir_edge *falseEdge = block->graph.lists[0][1];
    lir_edge *trueEdge = falseEdge ? falseEdge->next[1] : nullptr;
    if (!trueEdge)
      continue;
    lir_block *after = i + 1 < count ? order[i + 1] : nullptr;
    lir_block *f = target(falseEdge), *t = target(trueEdge);
    // Nothing is inserted when the false target comes next, or, for LIR_TERM_BRANCH alone, when
    // the true target does.
    if (!((t != after || kind != LIR_TERM_BRANCH) && f != after))
      continue;
    lir_block *fall = lir_block_new_unlinked(function);
    if (!fall)
      return 0;
    lir_list_link(fall, lirp_as_block(block->graph.next), block);
    fall->terminator = LIR_TERM_BRANCH;
    for (int k = 0; k < 2; ++k)
      if (!(fall->fallthrough_node[k] = lir_node_new(fall, LIR_OP_PHI, 0)))
        return 0;
    // This edge must exist before the phis of f are retargeted, because they are switched over to
    // it.
    if (!lir_cfg_add_edge(cfg, fall, f, 0))
      return 0;
    lir_edge_retarget(falseEdge, 1, &fall->graph);
    if (!lir_block_retarget_phi_preds(f, block, fall))
      return 0;
    inserted = true;
  }
  if (!inserted)
    return 1;
  function->dominators_valid = 0;
  // The index made at the start does not contain the inserted blocks, so it is rebuilt before
  // dominators are computed.
  return lir_cfg_index_blocks(pool, cfg) && lir_function_compute_dominators(pool, function);
}

// The four words are copied, so the caller's array need not outlive the call; the descriptor
// itself lives in the pool.
lir_access_desc *lir_access_desc_new(cmpbe_mempool *pool, lir_node *node, uint32_t word, const uint32_t words[4]) {
  auto *desc = static_cast<lir_access_desc *>(cmpbe_mempool_alloc(pool, sizeof(lir_access_desc)));
  if (!desc)
    return nullptr;
  desc->node = node;
  desc->word = word;
  desc->width_class = lir_type_width_class(node->type);
  for (int i = 0; i < 4; ++i)
    desc->words[i] = words[i];
  return desc;
}

static uint64_t numViews(const lir_context *context) {
  return lir_metadata_get_int(context->module->metadata, "gles.vert.num_views");
}

// Outside the vertex stage this and lir_multiview_is_enabled both return 0, so neither can stand
// in for the negation of the other.
int lir_multiview_is_disabled(const lir_context *context) {
  return context->stage == LIR_STAGE_VERTEX && numViews(context) == 0;
}

int lir_multiview_is_enabled(const lir_context *context) {
  return context->stage == LIR_STAGE_VERTEX && numViews(context) != 0;
}
