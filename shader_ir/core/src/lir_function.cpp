// The module's call-graph order and the cloning of functions.
#include <string.h>

#include "cmpbe_list.h"
#include "lir_internal.h"

namespace {

lir_function *asFunction(lir_graph_node *node) { return reinterpret_cast<lir_function *>(node); }

// One function on the current call path, with the next outgoing call edge to follow; a null edge
// means its callees are done.
struct CallFrame {
  lir_function *function;
  lir_edge *edge;
};

} // namespace

// Rebuilds the call edges from the call nodes, then walks depth first from the functions with
// entry_marker set and relists them callees first: if main calls a and a calls b, the list becomes
// b, a, main. Functions not reached from such a root drop out of the list. The list is replaced
// only on success; a return of 0 leaves it as it was, though the edges may have changed.
int lir_module_sort_functions(lir_context *context, int *recursion) {
  lir_module *module = context->module;
  if (recursion)
    *recursion = 0;
  if (!module->function_list)
    return 1;
  lir_graph *calls = module->functions;
  uint32_t count = 0;
  for (lir_list_cell *cell = module->function_list; cell; cell = cell->next, ++count) {
    auto *function = static_cast<lir_function *>(cell->item);
    // Edges of an earlier sort are removed in both directions first, otherwise they would add up
    // or outlive the calls they came from.
    lir_graph_remove_node_edges(calls, &function->graph, 0, 0);
    lir_graph_remove_node_edges(calls, &function->graph, 1, 0);
  }
  for (lir_list_cell *cell = module->function_list; cell; cell = cell->next) {
    auto *function = static_cast<lir_function *>(cell->item);
    // A fresh mark per caller keeps it to one edge per distinct callee, however many calls there
    // are.
    lir_mark seen = lir_graph_new_mark(calls);
    if (seen == LIR_MARK_NONE)
      return 0;
    for (lir_graph_node *b = function->cfg->blocks->node_list; b; b = b->next)
      for (lir_node *node = lirp_as_block(b)->first; node; node = node->next) {
        // A call without payload_ptr has no callee to link, so it adds no edge and cannot show up
        // as recursion.
        if (node->opcode != LIR_OP_CALL || !node->payload_ptr)
          continue;
        auto *callee = static_cast<lir_function *>(node->payload_ptr);
        if (lir_graph_node_is_marked(&callee->graph, seen))
          continue;
        lir_graph_node_set_mark(&callee->graph, seen);
        if (!lir_graph_add_edge(calls, &function->graph, &callee->graph, 0)) {
          lir_graph_release_mark(calls, seen);
          return 0;
        }
      }
    lir_graph_release_mark(calls, seen);
  }

  lir_list_cell *oldList = module->function_list;
  lir_list_cell *sorted = nullptr;
  // onPath holds the functions on the stack and finished those already listed; a callee with
  // neither mark has not been visited.
  lir_mark onPath = lir_graph_new_mark(calls);
  lir_mark finished = lir_graph_new_mark(calls);
  cmpbe_mempool scratch;
  bool scratchOpen = onPath != LIR_MARK_NONE && finished != LIR_MARK_NONE &&
                     cmpbe_mempool_init(&scratch, 0, cmpbe_mempool_get_allocator(context->pool));
  // A function on the path is not pushed again, so a frame per function is enough; the depth test
  // below keeps a callee outside the list from overrunning it.
  CallFrame *stack =
      scratchOpen ? static_cast<CallFrame *>(cmpbe_mempool_alloc(&scratch, count * sizeof(CallFrame))) : nullptr;
  bool ok = stack != nullptr;
  for (lir_list_cell *cell = oldList; ok && cell; cell = cell->next) {
    auto *root = static_cast<lir_function *>(cell->item);
    if (!root->entry_marker || lir_graph_node_is_marked(&root->graph, finished))
      continue;
    uint32_t depth = 0;
    stack[depth++] = {root, root->graph.lists[0][1]};
    lir_graph_node_set_mark(&root->graph, onPath);
    while (ok && depth) {
      CallFrame &top = stack[depth - 1];
      if (lir_edge *edge = top.edge) {
        // Advanced before a callee is pushed, so the walk resumes at the next call when that
        // callee is popped.
        top.edge = edge->next[1];
        lir_function *callee = asFunction(edge->ends[1]);
        // A callee still on the path closes a cycle. The edge is noted and not followed, which is
        // what ends the walk on recursive programs.
        if (lir_graph_node_is_marked(&callee->graph, onPath)) {
          if (recursion)
            *recursion = 1;
        } else if (!lir_graph_node_is_marked(&callee->graph, finished) && depth < count) {
          lir_graph_node_set_mark(&callee->graph, onPath);
          stack[depth++] = {callee, callee->graph.lists[0][1]};
        }
        continue;
      }
      // Allocated from the context's pool because the list outlives scratch.
      auto *done = static_cast<lir_list_cell *>(cmpbe_list_node_new(context->pool, sizeof(lir_list_cell)));
      if (!done) {
        ok = false;
        break;
      }
      done->item = top.function;
      cmpbe_list_push_front(&sorted, done);
      // Off the path: the on-path mark word of the slot is overwritten by a generation no traversal holds.
      top.function->graph.mark[lir_mark_slot(onPath)] = 0;
      lir_graph_node_set_mark(&top.function->graph, finished);
      --depth;
    }
  }
  if (onPath != LIR_MARK_NONE)
    lir_graph_release_mark(calls, onPath);
  if (finished != LIR_MARK_NONE)
    lir_graph_release_mark(calls, finished);
  if (scratchOpen)
    cmpbe_mempool_term(&scratch);
  if (!ok)
    return 0;
  // Pushing to the front left callers first, as in main, a, b, so the reversal puts callees first.
  module->function_list = static_cast<lir_list_cell *>(cmpbe_list_reverse(sorted));
  return 1;
}

// ---- cloning ----

namespace {

struct CloneState {
  lir_context *context;
  cutils_ptr_map map; // old node or block -> new one
  bool ok = true;

  void *lookup(const void *old) {
    void *image = nullptr;
    return cutils_ptr_map_get(&map, old, &image) == DRV_STATUS_OK ? image : nullptr;
  }
  bool enter(const void *old, void *image) { return cutils_ptr_map_insert(&map, old, image) == DRV_STATUS_OK; }
};

// The edge before `after` in an incoming list (the last edge when `after` is null); null before the first.
lir_edge *previousEdge(lir_edge *head, const lir_edge *after) {
  // Steps backwards through a singly linked list by scanning from the head. For a list e3, e2, e1,
  // starting with null yields e1, e2, e3 and then null, which ends the callers' loops. The edge
  // passed as after must be null or in the list.
  lir_edge *previous = nullptr;
  for (lir_edge *edge = head; edge != after; edge = edge->next[0])
    previous = edge;
  return previous;
}

// Copies one node into the block, with its mapped operands and ordering predecessors.
bool cloneNode(CloneState &state, lir_function *destination, lir_block *source, lir_block *block, lir_node *old,
               int parameters_to_undef) {
  // The local opcode is used from here on, so a parameter turned into an undef is not entered in
  // param_nodes.
  lir_opcode opcode = old->opcode;
  if (opcode == LIR_OP_PARAMETER && parameters_to_undef)
    opcode = LIR_OP_UNDEF;
  lir_node *node = lir_node_new(block, opcode, old->type);
  if (!node)
    return false;
  // Edges are listed newest first: they are copied oldest first, so that the copy's lists read alike.
  if (opcode != LIR_OP_PHI) {
    // Each operand must have been copied already, or the clone fails. A phi gets no inputs here,
    // since a loop input can come from a block copied later.
    for (lir_edge *edge = nullptr; (edge = previousEdge(old->graph.lists[LIR_EDGE_DATA][0], edge));) {
      auto *image = static_cast<lir_node *>(state.lookup(edge->ends[0]));
      if (!image || !lir_node_set_operand(node, lirp_as_node_edge(edge)->slot, image))
        return false;
    }
  }
  node->flags |= old->flags & LIR_NODE_ATTRIBUTE_BITS;
  memcpy(node->payload, old->payload, sizeof(node->payload));
  // The pointer is shared, not what it points to: source and copy refer to the same object.
  node->payload_ptr = old->payload_ptr;
  if (old->flags & LIR_NODE_ORDERED)
    lir_node_pin_at_block_end(node, block);
  // Records the copy with the destination: parameters by index, allocas in locals, while a call
  // raises its callee's call_count. The index test guards param_nodes against a payload beyond
  // param_count.
  if (opcode == LIR_OP_PARAMETER && node->payload[0] < destination->param_count)
    destination->param_nodes[node->payload[0]] = node;
  else if (opcode == LIR_OP_ALLOCA && !cmpbe_ptrset_insert(destination->locals, node))
    return false;
  else if (opcode == LIR_OP_CALL && node->payload_ptr)
    ++static_cast<lir_function *>(node->payload_ptr)->call_count;
  if (opcode == LIR_OP_PHI) {
    // A phi of the source's phi list is listed in the copy too.
    for (lir_list_cell *c = source->phi_list; c; c = c->next)
      if (c->item == old) {
        auto *cell = static_cast<lir_list_cell *>(cmpbe_mempool_alloc(state.context->pool, sizeof(lir_list_cell)));
        if (!cell)
          return false;
        cell->item = node;
        cell->next = block->phi_list;
        block->phi_list = cell;
        break;
      }
  }
  if (!state.enter(old, node))
    return false;
  // Ordering predecessors must have copies too, so they have to precede this node in its block or
  // lie in a block copied before.
  for (lir_edge *edge = nullptr; (edge = previousEdge(old->graph.lists[LIR_EDGE_ORDER][0], edge));) {
    auto *pred = static_cast<lir_node *>(state.lookup(edge->ends[0]));
    if (!pred || !lir_node_add_order_edge(destination, pred, node))
      return false;
  }
  return true;
}

// Copies one block's nodes into a new block of the destination; nothing of the terminator and no phi inputs.
lir_block *cloneBlockNodes(CloneState &state, lir_function *destination, lir_block *source, int parameters_to_undef) {
  lir_block *block = lir_block_new(state.context, destination);
  if (!block || !state.enter(source, block))
    return nullptr;
  // A new phi goes in front of the others, so the phis are copied last to first.
  lir_node *lastPhi = nullptr;
  for (lir_node *old = source->first; old && old->opcode == LIR_OP_PHI; old = old->next)
    lastPhi = old;
  // Phis p1, p2, p3 are copied as p3, p2, p1, and each going in front restores p1, p2, p3.
  for (lir_node *old = lastPhi; old; old = old->prev)
    if (!cloneNode(state, destination, source, block, old, parameters_to_undef))
      return nullptr;
  for (lir_node *old = lastPhi ? lastPhi->next : source->first; old; old = old->next)
    if (!cloneNode(state, destination, source, block, old, parameters_to_undef))
      return nullptr;
  block->postorder = source->postorder;
  return block;
}

} // namespace

static int lir_block_clone(CloneState &state, cmpbe_ptrset *children, lir_function *destination, lir_block *root,
                    int parameters_to_undef) {
  // The dominator tree in pre-order, so that every operand's block is copied before its users' blocks.
  cmpbe_mempool scratch;
  if (!cmpbe_mempool_init(&scratch, 0, cmpbe_mempool_get_allocator(state.context->pool)))
    return 0;
  // Each block enters the stack at most once, as it has one parent in the dominator tree, so
  // block_count bounds the depth.
  uint32_t capacity = root->function->cfg->block_count;
  auto **stack = static_cast<lir_block **>(cmpbe_mempool_alloc(&scratch, (capacity + 1) * sizeof(lir_block *)));
  int ok = stack != nullptr;
  uint32_t depth = 0;
  if (ok)
    stack[depth++] = root;
  while (ok && depth) {
    lir_block *source = stack[--depth];
    if (!cloneBlockNodes(state, destination, source, parameters_to_undef)) {
      ok = 0;
      break;
    }
    // Children pushed newest first come out oldest first.
    cmpbe_ptrset_iter iter;
    cmpbe_ptrset_iter_init_reverse(&iter, &children[source->postorder]);
    while (void *child = cmpbe_ptrset_iter_next_reverse(&iter))
      if (depth < capacity)
        stack[depth++] = static_cast<lir_block *>(child);
  }
  cmpbe_mempool_term(&scratch);
  return ok;
}

// Copies in passes whose order matters: all nodes first, in dominator pre-order, then the
// terminators, which create the control-flow edges, then the phi inputs, which name a predecessor
// along such an edge. Blocks the entry does not reach get no copy. Returns null on failure, also
// when the function has no entry block.
lir_function *lir_function_clone(lir_context *context, const char *name, lir_function *function) {
  cmpbe_mempool *pool = context->pool;
  lir_cfg *cfg = function->cfg;
  if (!lir_function_compute_dominators(pool, function) || !cfg->entry)
    return nullptr;
  cmpbe_ptrset *children = lir_cfg_dom_children_sets(pool, cfg);
  if (!children)
    return nullptr;
  lir_function *copy = lir_module_add_function(context, function->result_count, function->result_types, name,
                                               function->entry_marker, function->param_count, function->param_types);
  if (!copy)
    return nullptr;
  lir_metadata *metadata = lir_metadata_clone(pool, function->metadata);
  if (!metadata)
    return nullptr;
  copy->metadata = metadata;

  CloneState state;
  state.context = context;
  cutils_ptr_map_init(&state.map, pool, cmpbe_mempool_alloc_cb, nullptr);
  if (!lir_block_clone(state, children, copy, cfg->entry, 0))
    return nullptr;

  // Terminators, in the source's list order. Every kind is rebuilt, the two-way kinds 1 to 4 with their own kind.
  for (lir_graph_node *b = cfg->blocks->node_list; b; b = b->next) {
    lir_block *source = lirp_as_block(b);
    auto *block = static_cast<lir_block *>(state.lookup(source));
    if (!block || source->terminator == LIR_TERM_NONE)
      continue;
    lir_node *condition = nullptr;
    if (lir_node *old = lir_block_control_node(source)) {
      condition = static_cast<lir_node *>(state.lookup(old));
      if (!condition)
        return nullptr;
    }
    lir_block *first = nullptr, *second = nullptr;
    const lir_edge *falseEdge = source->graph.lists[0][1];
    if (falseEdge) {
      const lir_edge *trueEdge = falseEdge->next[1];
      lir_block *falseTarget = static_cast<lir_block *>(state.lookup(falseEdge->ends[1]));
      lir_block *trueTarget = trueEdge ? static_cast<lir_block *>(state.lookup(trueEdge->ends[1])) : nullptr;
      if (!falseTarget || (trueEdge && !trueTarget))
        return nullptr;
      // The outgoing list holds the edge to the false target first. With targets T and F it reads
      // F, T, so first becomes T and second F; a lone edge is the head of the list and goes in as
      // first.
      first = trueEdge ? trueTarget : falseTarget;
      second = trueEdge ? falseTarget : nullptr;
    }
    if (!lir_block_set_terminator(context, block, source->terminator, condition, first, second))
      return nullptr;
  }

  // Phi inputs, in the order of the source's inputs; an input along an edge from a block the entry does not reach
  // has no edge in the copy and is left out.
  for (lir_graph_node *b = cfg->blocks->node_list; b; b = b->next) {
    lir_block *source = lirp_as_block(b);
    auto *block = static_cast<lir_block *>(state.lookup(source));
    if (!block)
      continue;
    for (lir_node *old = source->first; old && old->opcode == LIR_OP_PHI; old = old->next) {
      auto *phi = static_cast<lir_node *>(state.lookup(old));
      // Inputs are listed newest first: add them oldest first to keep the order.
      for (lir_edge *edge = nullptr; (edge = previousEdge(old->graph.lists[LIR_EDGE_DATA][0], edge));) {
        lir_edge *cfgEdge = lirp_as_node_edge(edge)->cfg_edge;
        auto *pred = cfgEdge ? static_cast<lir_block *>(state.lookup(cfgEdge->ends[0])) : nullptr;
        if (!pred)
          continue;
        // The nodes of all reached blocks are copied by now, so a value from a later block, as in
        // a loop, is found too.
        auto *value = static_cast<lir_node *>(state.lookup(edge->ends[0]));
        if (!value || !lir_phi_add_incoming(context, block, phi, value, pred))
          return nullptr;
      }
    }
    // Redirected to the copies, so the new block does not refer to nodes of the source.
    for (int i = 0; i < 2; ++i)
      block->fallthrough_node[i] =
          source->fallthrough_node[i] ? static_cast<lir_node *>(state.lookup(source->fallthrough_node[i])) : nullptr;
  }
  copy->clone_word = function->clone_word;
  return copy;
}
