// LIR functions, blocks, terminators, control nodes, block orders, call-graph order and cloning.
#include <string.h>

#include "cmpbe_list.h"
#include "lir_internal.h"

namespace {

// An edge keeps its source block in ends[0] and its target in ends[1]. In the same way,
// lists[0][1] of a block is the head of its outgoing edges, chained through next[1].
lir_block *edgeTarget(const lir_edge *edge) { return lirp_as_block(edge->ends[1]); }
lir_block *edgeSource(const lir_edge *edge) { return lirp_as_block(edge->ends[0]); }

// An empty array and a failed allocation both return null, so ok tells them apart: a count of 0
// gives null with ok true. With null items the array is allocated but nothing is copied into it.
template <typename T> T *copyArray(cmpbe_mempool *pool, const T *items, uint32_t count, bool *ok) {
  *ok = true;
  if (count == 0)
    return nullptr;
  T *copy = static_cast<T *>(cmpbe_mempool_alloc(pool, count * sizeof(T)));
  if (!copy) {
    *ok = false;
    return nullptr;
  }
  if (items)
    memcpy(copy, items, count * sizeof(T));
  return copy;
}

// A null name becomes the empty string, so a null result can only mean that the allocation failed.
const char *copyName(cmpbe_mempool *pool, const char *name) {
  if (!name)
    name = "";
  size_t len = strlen(name);
  char *copy = static_cast<char *>(cmpbe_mempool_alloc(pool, len + 1));
  if (copy)
    memcpy(copy, name, len);
  return copy;
}

} // namespace

lir_function *lir_function_new(lir_context *context, uint32_t result_count, const lir_type *result_types,
                               const char *name, uint32_t entry_marker, uint32_t param_count,
                               const lir_type *param_types) {
  cmpbe_mempool *pool = context->pool;
  lir_module *module = context->module;
  auto *cfg = static_cast<lir_cfg *>(cmpbe_mempool_alloc(pool, sizeof(lir_cfg)));
  if (!cfg)
    return nullptr;
  // The id counter belongs to the module, as does the one for nodes below, so blocks of different
  // functions draw their ids from the same sequence.
  cfg->blocks = lir_graph_new(pool, &module->block_ids, nullptr, sizeof(lir_block), sizeof(lir_cfg_edge), 1);
  if (!cfg->blocks)
    return nullptr;
  auto *function = reinterpret_cast<lir_function *>(lir_graph_alloc_node(module->functions, sizeof(lir_function)));
  if (!function)
    return nullptr;
  function->name = copyName(pool, name);
  function->module = module;
  function->word_one = 1;
  function->locals = cmpbe_ptrset_new(pool);
  function->nodes = lir_graph_new(pool, &module->node_ids, nullptr, sizeof(lir_node), sizeof(lir_node_edge), 2);
  function->cfg = cfg;
  function->metadata = lir_metadata_new(pool);
  if (!function->name || !function->locals || !function->nodes || !function->metadata)
    return nullptr;
  bool ok1, ok2, ok3;
  function->param_count = param_count;
  function->param_types = copyArray(pool, param_types, param_count, &ok1);
  // One slot per parameter and no source to copy from; lir_build_parameter fills the slots as the
  // parameter nodes are built.
  function->param_nodes = copyArray<lir_node *>(pool, nullptr, param_count, &ok2);
  function->result_count = result_count;
  function->result_types = copyArray(pool, result_types, result_count, &ok3);
  if (!ok1 || !ok2 || !ok3)
    return nullptr;
  function->word_minus_one = -1;
  function->entry_marker = entry_marker;
  // Linking comes last, so a creation that fails in any step above never puts a half-built
  // function into the module's graph.
  lir_graph_node_push_front(module->functions, &function->graph);
  return function;
}

// Creates the function and also appends it to function_list, which therefore keeps creation order.
// lir_function_new alone only enters it in the module's function graph, where
// lir_module_find_function does not look.
lir_function *lir_module_add_function(lir_context *context, uint32_t result_count, const lir_type *result_types,
                                      const char *name, uint32_t entry_marker, uint32_t param_count,
                                      const lir_type *param_types) {
  lir_function *function =
      lir_function_new(context, result_count, result_types, name, entry_marker, param_count, param_types);
  if (!function)
    return nullptr;
  auto *cell = static_cast<lir_list_cell *>(cmpbe_list_node_new(context->pool, sizeof(lir_list_cell)));
  if (!cell)
    return nullptr;
  cell->item = function;
  cmpbe_list_append(&context->module->function_list, cell);
  return function;
}

// With duplicate names the function added first wins, since the list is in creation order. A null
// name matches nothing.
lir_function *lir_module_find_function(const lir_module *module, const char *name) {
  for (const lir_list_cell *cell = module->function_list; cell; cell = cell->next) {
    auto *function = static_cast<lir_function *>(cell->item);
    if (name && strcmp(function->name, name) == 0)
      return function;
  }
  return nullptr;
}

lir_block *lir_block_new(lir_context *, lir_function *function) {
  lir_cfg *cfg = function->cfg;
  auto *block = lirp_as_block(lir_graph_new_node(cfg->blocks));
  if (!block)
    return nullptr;
  block->function = function;
  block->postorder = -1;
  function->dominators_valid = 0;
  // Must be read before the push, which makes the list non-empty. The first block created becomes
  // the entry; later blocks go in front of it, so the entry is normally not the head of the list.
  bool first = cfg->blocks->node_list == nullptr;
  lir_graph_node_push_front(cfg->blocks, &block->graph);
  if (first)
    cfg->entry = block;
  return block;
}

// Keeps the successor order that the rest of the code relies on: the false edge (side 0) comes
// first and the true edge (side 1) second, whichever of them is added first.
lir_cfg_edge *lir_cfg_add_edge(lir_cfg *cfg, lir_block *from, lir_block *to, uint32_t side) {
  lir_edge *edge = lir_graph_add_edge(cfg->blocks, &from->graph, &to->graph, 0);
  if (!edge)
    return nullptr;
  // A true edge goes behind an existing false edge.
  if (side && from->graph.lists[0][1] == edge && edge->next[1])
    lir_edge_swap_out_order(edge, edge->next[1]);
  lirp_as_cfg_edge(edge)->side = side;
  from->function->dominators_valid = 0;
  return lirp_as_cfg_edge(edge);
}

lir_cfg_edge *lir_cfg_remove_edge(lir_cfg_edge *edge) {
  lir_block *source = edgeSource(&edge->base);
  // If the first of two edges goes, the survivor becomes the only successor and must carry side 0,
  // like the edge of a plain jump. Removing the second edge needs no change, as the first already
  // has side 0.
  if (source->graph.lists[0][1] == &edge->base && edge->base.next[1])
    lirp_as_cfg_edge(edge->base.next[1])->side = 0;
  lir_edge_unlink(&edge->base);
  source->function->dominators_valid = 0;
  return edge;
}

lir_cfg_edge *lir_block_first_succ_edge(const lir_block *block) {
  return lirp_as_cfg_edge(block->graph.lists[0][1]);
}

// The block does not hold value directly but through a wrapper node whose operand 0 is value, so
// the block's use shows up as an ordinary data edge. A null value just clears the old one and
// counts as success.
int lir_block_set_control_node(lir_block *block, lir_node *value) {
  if (lir_node *old = block->control) {
    // Each removal takes the head off the wrapper's operand list, so the loop ends once the old
    // control no longer uses anything.
    while (lir_edge *edge = old->graph.lists[LIR_EDGE_DATA][0])
      lir_edge_remove_requeue(edge);
    block->control = nullptr;
  }
  if (!value)
    return 1;
  lir_node *control = lir_node_new(block, LIR_OP_CONTROL, value->type);
  if (!control)
    return 0;
  // lir_node_new has put the wrapper into the block's node list and on the worklist. It is taken
  // out of both, so that walks over the block, such as lir_block_count_nodes, do not meet it and
  // block->control alone refers to it.
  lirp_node_unlink_from_block(control);
  lirp_node_worklist_unlink(control);
  control->queue_state = LIR_QUEUE_UNTRACKED;
  block->control = control;
  return lir_node_set_operand(control, 0, value);
}

// Returns the wrapped value, not the wrapper. A control that is a phi is reported as having no
// value.
lir_node *lir_block_control_node(const lir_block *block) {
  const lir_node *control = block->control;
  if (!control || control->opcode == LIR_OP_PHI)
    return nullptr;
  return lir_node_get_operand(control, 0);
}

// True for a branch that was set without a condition, which is how lir_block_set_terminator
// records a plain jump to one successor.
int lir_block_is_open_branch(const lir_block *block) {
  return block->terminator == LIR_TERM_BRANCH && !lir_block_control_node(block);
}

// Kinds 1 to 4 need two targets. LIR_TERM_BRANCH needs two with a condition and one without, and
// LIR_TERM_EXIT takes no target but may carry a node in condition.
lir_function *lir_block_set_terminator(lir_context *, lir_block *block, uint32_t kind, lir_node *condition,
                                       lir_block *first, lir_block *second) {
  // Everything is checked before the block changes, so a rejected call leaves it as it was.
  bool twoWay = kind >= 1 && kind <= 4 ? true : kind == LIR_TERM_BRANCH && condition;
  if (kind < 1 || kind > 6 || (kind <= 5 && !first) || (twoWay && !second))
    return nullptr;
  lir_function *function = block->function;
  lir_cfg *cfg = function->cfg;
  // The old successors have to go first, because lir_cfg_add_edge only adds and would otherwise
  // mix old and new edges.
  lir_graph_remove_node_edges(cfg->blocks, &block->graph, 1, 0);
  block->terminator = kind;
  function->dominators_valid = 0;
  if (kind == LIR_TERM_EXIT) {
    cfg->exit = block;
    if (!lir_block_set_control_node(block, condition))
      return nullptr;
  } else if (!twoWay) {
    if (!lir_block_set_control_node(block, nullptr) || !lir_cfg_add_edge(cfg, block, first, 0))
      return nullptr;
  } else {
    // first is the target when the condition holds (side 1) and second the one when it does not
    // (side 0). After both calls second heads the successor list.
    if (!lir_block_set_control_node(block, condition) || !lir_cfg_add_edge(cfg, block, first, 1) ||
        !lir_cfg_add_edge(cfg, block, second, 0))
      return nullptr;
  }
  return function;
}

// The returned values become operands of one return node, which in turn becomes the control value
// of the exit block. With a count of 0 there is no return node and the exit has no control value.
lir_function *lir_block_set_return(lir_context *context, lir_block *block, uint32_t count,
                                   lir_node *const *values) {
  lir_node *ret = nullptr;
  if (count > 0) {
    ret = lir_node_new(block, LIR_OP_RETURN, 0x40202u);
    if (!ret)
      return nullptr;
    for (uint32_t i = 0; i < count; ++i)
      if (!lir_node_set_operand(ret, i, values[i]))
        return nullptr;
  }
  return lir_block_set_terminator(context, block, LIR_TERM_EXIT, ret, nullptr, nullptr);
}

// The control goes first, so that the value it wraps loses this use. If the block was the entry or
// the exit, that field becomes null and no other block is picked, so the caller has to set a new
// one.
int lir_cfg_remove_block(lir_cfg *cfg, lir_block *block) {
  if (!lir_block_set_control_node(block, nullptr))
    return 0;
  lir_graph_remove_node(cfg->blocks, &block->graph);
  if (cfg->entry == block)
    cfg->entry = nullptr;
  if (cfg->exit == block)
    cfg->exit = nullptr;
  block->function->dominators_valid = 0;
  return 1;
}

uint32_t lir_block_count_nodes(const lir_block *block) {
  uint32_t n = 0;
  for (const lir_node *node = block->first; node; node = node->next)
    ++n;
  return n;
}

// Puts the block between prev and next; note that next is the earlier argument. Without prev the
// block becomes the head of the function's list. The old neighbours are not updated, so the block
// must not be linked elsewhere at the time.
lir_block *lir_list_link(lir_block *block, lir_block *next, lir_block *prev) {
  block->graph.prev = prev ? &prev->graph : nullptr;
  block->graph.next = next ? &next->graph : nullptr;
  if (prev)
    prev->graph.next = &block->graph;
  else
    block->function->cfg->blocks->node_list = &block->graph;
  if (next)
    next->graph.prev = &block->graph;
  return block;
}

static uint32_t countBlocks(const lir_cfg *cfg) {
  uint32_t n = 0;
  for (const lir_graph_node *b = cfg->blocks->node_list; b; b = b->next)
    ++n;
  return n;
}

// Collects the blocks reachable from the entry into an array, so later changes to the graph do not
// alter the walk. A function without an entry gives an empty iterator and still succeeds.
static int postorderSnapshot(cmpbe_mempool *pool, lir_function *function, lir_block_iter *iter, uint32_t mode) {
  memset(iter, 0, sizeof(*iter));
  iter->mode = mode;
  lir_cfg *cfg = function->cfg;
  if (!cfg->entry)
    return 1;
  uint32_t capacity = countBlocks(cfg);
  lir_mark mark = lir_graph_new_mark(cfg->blocks);
  if (mark == LIR_MARK_NONE)
    return 0;
  uint32_t count = capacity;
  lir_graph_node **order = lir_graph_postorder(pool, cfg->blocks, 0, &cfg->entry->graph, 1, mark, &count);
  // Released before the result is checked, so the mark is given back on failure too.
  lir_graph_release_mark(cfg->blocks, mark);
  if (!order)
    return 0;
  iter->items = reinterpret_cast<lir_block **>(order);
  iter->count = count > capacity ? capacity : count;
  // Mode 0 starts past the end and counts down, mode 1 starts at 0 and counts up.
  iter->index = mode == 0 ? iter->count : 0;
  return 1;
}

// Despite its name this walks in reverse post-order, with the entry first. The _fwd variant yields
// true post-order, with the entry last.
int lir_block_iter_init_postorder(cmpbe_mempool *pool, lir_function *function, lir_block_iter *iter) {
  return postorderSnapshot(pool, function, iter, 0);
}

int lir_block_iter_init_postorder_fwd(cmpbe_mempool *pool, lir_function *function, lir_block_iter *iter) {
  return postorderSnapshot(pool, function, iter, 1);
}

// Walks the live block list without allocating, so it also visits blocks the entry does not reach,
// in list order.
void lir_block_iter_init(lir_function *function, lir_block_iter *iter) {
  memset(iter, 0, sizeof(*iter));
  iter->mode = 2;
  iter->current = lirp_as_block(function->cfg->blocks->node_list);
}

lir_block *lir_block_iter_next(lir_block_iter *iter) {
  switch (iter->mode) {
  case 0:
    return iter->index ? iter->items[--iter->index] : nullptr;
  case 1:
    return iter->index < iter->count ? iter->items[iter->index++] : nullptr;
  default: {
    lir_block *block = iter->current;
    // The successor is fetched before the block is returned, so the caller may unlink that block.
    // Removing the one after it would leave the iterator on a stale block.
    if (block)
      iter->current = lirp_as_block(block->graph.next);
    return block;
  }
  }
}

namespace {
struct PostorderFrame {
  lir_block *block;
  lir_edge *edge;
};
} // namespace

// Numbers the reachable blocks with an explicit stack instead of recursion. For A branching to B
// and C, which both go to D, with B as first successor, the result is D 0, B 1, C 2, A 3.
// Unreachable blocks keep -1.
int lir_cfg_number_postorder(lir_cfg *cfg, cmpbe_mempool *pool) {
  uint32_t n = 0;
  for (lir_graph_node *b = cfg->blocks->node_list; b; b = b->next, ++n)
    lirp_as_block(b)->postorder = -1;
  cfg->block_count = 0;
  // At least one slot is requested, so a null result means failure even for a function without
  // blocks.
  cfg->postorder = static_cast<lir_block **>(cmpbe_mempool_alloc(pool, (n ? n : 1) * sizeof(lir_block *)));
  if (!cfg->postorder)
    return 0;
  if (!cfg->entry)
    return 1;
  cmpbe_mempool scratch;
  if (!cmpbe_mempool_init(&scratch, 0, cmpbe_mempool_get_allocator(pool)))
    return 0;
  // Room for n frames is enough, because a block is pushed only while its number is -1 and so at
  // most once.
  auto *stack = static_cast<PostorderFrame *>(cmpbe_mempool_alloc(&scratch, n * sizeof(PostorderFrame)));
  if (!stack) {
    cmpbe_mempool_term(&scratch);
    return 0;
  }
  uint32_t depth = 0;
  int32_t number = 0;
  stack[depth++] = {cfg->entry, cfg->entry->graph.lists[0][1]};
  cfg->entry->postorder = 1; // visited while on the stack; the real number comes when it is popped
  while (depth) {
    PostorderFrame &top = stack[depth - 1];
    if (lir_edge *edge = top.edge) {
      // The frame is moved on to its next edge before a successor is pushed, so the walk resumes
      // there once that successor is done.
      top.edge = edge->next[1];
      lir_block *succ = edgeTarget(edge);
      if (succ->postorder == -1) {
        succ->postorder = 1;
        stack[depth++] = {succ, succ->graph.lists[0][1]};
      }
      continue;
    }
    top.block->postorder = number;
    cfg->postorder[number++] = top.block;
    --depth;
  }
  cfg->block_count = static_cast<uint32_t>(number);
  cmpbe_mempool_term(&scratch);
  return 1;
}

// Unlike the post-order numbering this covers unreachable blocks too. The indices are a snapshot:
// adding, removing or relinking blocks makes them stale until the next call.
int lir_cfg_index_blocks(cmpbe_mempool *pool, lir_cfg *cfg) {
  uint32_t n = countBlocks(cfg);
  cfg->list_order = static_cast<lir_block **>(cmpbe_mempool_alloc(pool, (n ? n : 1) * sizeof(lir_block *)));
  if (!cfg->list_order)
    return 0;
  uint32_t i = 0;
  for (lir_graph_node *b = cfg->blocks->node_list; b; b = b->next, ++i) {
    lirp_as_block(b)->list_index = i;
    cfg->list_order[i] = lirp_as_block(b);
  }
  cfg->list_count = n;
  return 1;
}

// The arguments become operands 0 to count - 1 in order, and the callee hangs on the payload
// instead of being an operand. call_count rises by one per call node built here.
lir_node *lir_build_call(lir_context *, lir_block *block, lir_function *callee, uint32_t count,
                         lir_node *const *args) {
  lir_node *node = lir_node_new(block, LIR_OP_CALL, 0);
  if (!node)
    return nullptr;
  ++callee->call_count;
  node->payload_ptr = callee;
  for (uint32_t i = 0; i < count; ++i)
    if (!lir_node_set_operand(node, i, args[i]))
      return nullptr;
  return node;
}

lir_node *lir_build_parameter(lir_context *, lir_block *block, lir_type type, uint32_t index) {
  lir_node *node = lir_node_new(block, LIR_OP_PARAMETER, type);
  if (!node)
    return nullptr;
  node->payload[0] = index;
  lir_function *function = block->function;
  // An index beyond the declared parameters still yields a node but is not recorded. Building the
  // same index twice leaves the later node in the slot.
  if (index < function->param_count)
    function->param_nodes[index] = node;
  return node;
}

lir_node *lir_build_op67(lir_context *, lir_block *block, lir_type type, lir_node *value, uint32_t word) {
  lir_node *node = lir_node_new(block, LIR_OP_RESERVED_67, type);
  if (!node || !lir_node_set_operand(node, 0, value))
    return nullptr;
  node->payload[0] = word;
  return node;
}

// Only the nodes in the block lists are deleted here; the blocks stay in the function. Both loops
// rely on lir_node_delete taking the node out of its block, since they always delete the current
// first node.
void lir_function_delete_nodes(lir_function *function) {
  // Reverse post-order first, then whatever the entry does not reach, so that every block ends up empty.
  lir_cfg *cfg = function->cfg;
  cmpbe_mempool *pool = function->module->context->pool;
  lir_block_iter iter;
  if (lir_block_iter_init_postorder(pool, function, &iter))
    while (lir_block *block = lir_block_iter_next(&iter))
      while (block->first)
        lir_node_delete(block->first);
  // This pass also does the whole job when the snapshot above could not be allocated.
  for (lir_graph_node *b = cfg->blocks->node_list; b; b = b->next)
    while (lirp_as_block(b)->first)
      lir_node_delete(lirp_as_block(b)->first);
}
