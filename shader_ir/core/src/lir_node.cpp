// LIR nodes: allocation and recycling, operands and uses, ordering edges, order keys and the dead-node worklist.
#include <string.h>

#include "lir_internal.h"

namespace {

// Creates nodes and keeps three structures in step while they are rewired: the block's node list,
// the function's worklist of unused nodes, and the data and ordering edges. Positions in a block
// are compared through order_key, which rises along the list; neighbours start 2^32 apart so that
// a moved node can take a key between them. Changing an operand means editing the edge, then
// calling lir_node_requeue on the values touched, then moving nodes so that operands stand before
// their users. Phis stay at the front and, like control nodes, are left out of that re-placing.
constexpr uint64_t keyStep = uint64_t(1) << 32;

lir_node *asNode(lir_graph_node *node) { return reinterpret_cast<lir_node *>(node); }
lir_node_edge *asNodeEdge(lir_edge *edge) { return reinterpret_cast<lir_node_edge *>(edge); }

lir_edge *inList(const lir_node *node, uint32_t kind) { return node->graph.lists[kind][0]; }
lir_edge *outList(const lir_node *node, uint32_t kind) { return node->graph.lists[kind][1]; }

bool isPhi(const lir_node *node) { return node->opcode == LIR_OP_PHI; }
bool isControl(const lir_node *node) { return node->opcode == LIR_OP_CONTROL; }

// ---- the block's node list ----

void unlinkFromBlock(lir_node *node) {
  // The node must be in its block's list, because the count drops unconditionally. Its block and
  // order key stay as they were until it is linked again.
  lir_block *block = node->block;
  if (node->prev)
    node->prev->next = node->next;
  else if (block->first == node)
    block->first = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else if (block->last == node)
    block->last = node->prev;
  node->prev = node->next = nullptr;
  --block->node_count;
}

// A null anchor means the front of the block. The order key is the caller's business and has to
// fit between the neighbours.
void linkAfter(lir_block *block, lir_node *anchor, lir_node *node) {
  node->block = block;
  node->prev = anchor;
  node->next = anchor ? anchor->next : block->first;
  if (node->next)
    node->next->prev = node;
  else
    block->last = node;
  if (anchor)
    anchor->next = node;
  else
    block->first = node;
  ++block->node_count;
}

void append(lir_block *block, lir_node *node) {
  // After keys of 1 and 2 x 2^32 the next is 3 x 2^32. If the block holds only fresh phis, whose
  // key is 0, the node gets 2^32, as in an empty block.
  node->order_key = block->last ? block->last->order_key + keyStep : keyStep;
  linkAfter(block, block->last, node);
}

// Keys 1, 2, 3 ... x 2^32 from the first non-phi on.
void renumber(lir_block *block) {
  uint64_t key = 0;
  for (lir_node *node = block->first; node; node = node->next) {
    // Only leading phis are passed over; key turns nonzero at the first other node. They keep
    // their keys, below those given here when they still have the 0 from lir_node_new.
    if (key == 0 && isPhi(node))
      continue;
    key += keyStep;
    node->order_key = key;
  }
}

lir_node *lastPhi(lir_block *block) {
  lir_node *phi = nullptr;
  for (lir_node *node = block->first; node && isPhi(node); node = node->next)
    phi = node;
  return phi;
}

lir_node *firstNonPhi(lir_block *block) {
  lir_node *node = block->first;
  while (node && isPhi(node))
    node = node->next;
  return node;
}

// ---- the worklist ----

void worklistUnlink(lir_node *node) {
  // Leaves queue_state alone; a caller that keeps the node has to set it, or the state would still
  // claim a place on the list.
  lir_function *function = lir_node_function(node);
  if (node->wl_prev)
    node->wl_prev->wl_next = node->wl_next;
  else if (function->worklist_head == node)
    function->worklist_head = node->wl_next;
  if (node->wl_next)
    node->wl_next->wl_prev = node->wl_prev;
  else if (function->worklist_tail == node)
    function->worklist_tail = node->wl_prev;
  node->wl_prev = node->wl_next = nullptr;
}

// Does not check whether the node is already listed, so callers look at queue_state first or pass
// a node that is on no list.
void worklistPush(lir_node *node) {
  lir_function *function = lir_node_function(node);
  node->wl_prev = nullptr;
  node->wl_next = function->worklist_head;
  if (function->worklist_head)
    function->worklist_head->wl_prev = node;
  else
    function->worklist_tail = node;
  function->worklist_head = node;
  node->queue_state = LIR_QUEUE_ON_WORKLIST;
}

// ---- re-placing after moves ----

void moveAfter(lir_node *anchor, lir_node *node);
// Declared ahead because moves and repairs call each other: a moved node can pull its users or
// operands along, and those can pull theirs.
void moveBefore(lir_node *anchor, lir_node *node);

// Same-block users (phis and control nodes excepted) and ordering successors that stand before the node follow it.
void repairAfter(lir_node *node) {
  for (uint32_t kind = 0; kind < 2; ++kind)
    for (lir_edge *edge = outList(node, kind); edge; edge = edge->next[1]) {
      lir_node *user = asNode(edge->ends[1]);
      if (user == node || user->block != node->block || isPhi(user) || isControl(user))
        continue;
      // The move changes block lists and keys but no edges, so the walk over this edge list stays
      // valid.
      if (user->order_key < node->order_key)
        moveAfter(node, user);
    }
}

// Same-block operands (phis excepted) and ordering predecessors that stand after the node go before it.
void repairBefore(lir_node *node) {
  for (uint32_t kind = 0; kind < 2; ++kind)
    for (lir_edge *edge = inList(node, kind); edge; edge = edge->next[0]) {
      lir_node *value = asNode(edge->ends[0]);
      if (value == node || value->block != node->block || isPhi(value) || isControl(value))
        continue;
      if (value->order_key > node->order_key)
        moveBefore(node, value);
    }
}

// Takes the node out of its own block and puts it right after the anchor, in the anchor's block.
// The anchor must be in a block list, since its neighbours and key decide the new position.
void moveAfter(lir_node *anchor, lir_node *node) {
  if (anchor == node)
    return;
  lir_block *block = anchor->block;
  // Unlinked before the successor is read; otherwise the node could turn out to be its own
  // successor.
  unlinkFromBlock(node);
  // Behind a phi means behind the last one, so that no other node comes between phis.
  if (isPhi(anchor)) {
    anchor = lastPhi(block);
  }
  lir_node *succ = anchor->next;
  if (succ) {
    // A gap below 2 has no key in between. Halving a gap of 2^32 at the same spot works 32 times;
    // the next insertion finds a gap of 1 and renumbers. Both keys are read again afterwards,
    // because renumbering changes them.
    if (succ->order_key - anchor->order_key < 2)
      renumber(block);
    node->order_key = anchor->order_key + (succ->order_key - anchor->order_key) / 2;
  } else {
    node->order_key = anchor->order_key + keyStep;
  }
  linkAfter(block, anchor, node);
  // A node moved up past its operands takes them along too, so that every move keeps operands first.
  repairAfter(node);
  repairBefore(node);
}

// The mirror of moveAfter, with the operands repaired before the users.
void moveBefore(lir_node *anchor, lir_node *node) {
  if (anchor == node)
    return;
  lir_block *block = anchor->block;
  unlinkFromBlock(node);
  if (isPhi(anchor)) {
    // Nothing goes in front of the phis: the node goes right after them.
    anchor = firstNonPhi(block);
    // Only phis are left in the block, so the end of the list is the place right after them.
    if (!anchor) {
      append(block, node);
      repairBefore(node);
      repairAfter(node);
      return;
    }
  }
  lir_node *pred = anchor->prev;
  if (pred) {
    if (anchor->order_key - pred->order_key < 2)
      renumber(block);
    node->order_key = pred->order_key + (anchor->order_key - pred->order_key) / 2;
  } else {
    // In front of the first node the key is half of the anchor's, so 2^32 gives 2^31. A key of 1
    // would halve to 0, the key of a fresh phi, so the block is renumbered first.
    if (anchor->order_key < 2)
      renumber(block);
    node->order_key = anchor->order_key / 2;
  }
  linkAfter(block, pred, node);
  repairBefore(node);
  repairAfter(node);
}

} // namespace

// Before the earliest same-block user (phis and control nodes excepted) or ordering successor.
static void placeBeforeEarliestSucc(lir_node *node) {
  if (isPhi(node) || isControl(node))
    return;
  lir_node *earliest = nullptr;
  for (uint32_t kind = 0; kind < 2; ++kind)
    for (lir_edge *edge = outList(node, kind); edge; edge = edge->next[1]) {
      lir_node *user = asNode(edge->ends[1]);
      if (user == node || user->block != node->block || isPhi(user) || isControl(user))
        continue;
      if (!earliest || user->order_key < earliest->order_key)
        earliest = user;
    }
  // A node that already stands before its earliest successor stays put. Going before the earliest
  // is enough, since the other successors have keys at least as large.
  if (earliest && earliest->order_key < node->order_key)
    moveBefore(earliest, node);
}

// After the latest same-block operand (phis excepted) or ordering predecessor.
static void placeAfterLatestPred(lir_node *node) {
  if (isPhi(node) || isControl(node))
    return;
  lir_node *latest = nullptr;
  for (uint32_t kind = 0; kind < 2; ++kind)
    for (lir_edge *edge = inList(node, kind); edge; edge = edge->next[0]) {
      lir_node *value = asNode(edge->ends[0]);
      if (value == node || value->block != node->block || isPhi(value) || isControl(value))
        continue;
      if (!latest || value->order_key > latest->order_key)
        latest = value;
    }
  // Moves the node only when an operand or ordering predecessor stands behind it; a node in order
  // keeps its place and key.
  if (latest && node->order_key < latest->order_key)
    moveAfter(latest, node);
}

// Has to follow every change to a node's data uses. A listed node that gained a use leaves the
// worklist; an unlisted, tracked node without uses joins it, unless it is ordered and its opcode
// is not removable. Ordering edges do not count as uses.
lir_node *lir_node_requeue(lir_node *node) {
  bool used = outList(node, LIR_EDGE_DATA) != nullptr;
  if (node->queue_state == LIR_QUEUE_ON_WORKLIST) {
    if (used) {
      worklistUnlink(node);
      node->queue_state = LIR_QUEUE_OFF_WORKLIST;
    }
  } else if (node->queue_state != LIR_QUEUE_UNTRACKED && !used &&
             (!(node->flags & LIR_NODE_ORDERED) || lir_opcode_is_removable_ordered(node->opcode))) {
    worklistPush(node);
  }
  return node;
}

// Reuses a node from the module's free list before asking the pool. A phi goes to the front of the
// block, so phis end up newest first; other nodes go to the end.
lir_node *lir_node_new(lir_block *block, lir_opcode opcode, lir_type type) {
  lir_function *function = block->function;
  lir_module *module = function->module;
  ++module->nodes_requested;
  lir_node *node = module->free_head;
  if (node) {
    module->free_head = node->next;
    if (module->free_head)
      module->free_head->prev = nullptr;
    else
      module->free_tail = nullptr;
    // Wipes edge lists, marks and links left from the node's earlier life, so the free list's next
    // must have been read before. The id is wiped as well, hence the new one.
    memset(node, 0, sizeof(*node));
    lir_graph_take_node_id(function->nodes, &node->graph.id);
    --module->nodes_free;
  } else {
    node = asNode(lir_graph_new_node(function->nodes));
    if (!node)
      return nullptr;
    ++module->nodes_allocated;
  }
  // Every live node is on its graph's node list, so that a wrap of the visit marks reaches it.
  lir_graph_node_push_front(function->nodes, &node->graph);
  node->block = block;
  node->opcode = opcode;
  node->type = type;
  if (opcode == LIR_OP_PARAMETER)
    node->payload[0] = 0xffffffffu;
  if (opcode == LIR_OP_PHI) {
    node->order_key = 0;
    linkAfter(block, nullptr, node);
  } else {
    append(block, node);
  }
  // A new node has no uses, so it starts as a candidate for removal; the first
  // lir_node_set_operand that uses it takes it off again.
  worklistPush(node);
  return node;
}

// A phi answers 0 even with incoming values, as those belong to control-flow edges and not to
// slots. For other nodes this counts edges: with slots 0 and 2 filled the answer is 2, not 3.
uint32_t lir_node_num_operands(const lir_node *node) {
  if (isPhi(node))
    return 0;
  uint32_t n = 0;
  for (const lir_edge *edge = inList(node, LIR_EDGE_DATA); edge; edge = edge->next[0])
    ++n;
  return n;
}

lir_node_edge *lir_node_find_operand_edge(const lir_node *node, uint32_t slot) {
  for (lir_edge *edge = inList(node, LIR_EDGE_DATA); edge; edge = edge->next[0]) {
    lir_node_edge *data = asNodeEdge(edge);
    if (!data->phi_input && data->slot == slot)
      return data;
  }
  return nullptr;
}

lir_node *lir_node_get_operand(const lir_node *node, uint32_t slot) {
  lir_node_edge *edge = lir_node_find_operand_edge(node, slot);
  return edge ? asNode(edge->base.ends[0]) : nullptr;
}

// Counts edges, not users: a node that takes this value in two slots counts twice.
uint32_t lir_node_num_uses(const lir_node *node) {
  uint32_t n = 0;
  for (const lir_edge *edge = outList(node, LIR_EDGE_DATA); edge; edge = edge->next[1])
    ++n;
  return n;
}

// The index follows the edge list, newest use first, so adding or removing a use shifts the
// numbering.
lir_node *lir_node_get_use(const lir_node *node, uint32_t i) {
  for (lir_edge *edge = outList(node, LIR_EDGE_DATA); edge; edge = edge->next[1])
    if (i-- == 0)
      return asNode(edge->ends[1]);
  return nullptr;
}

// Searches kind 0 of whatever graph the nodes belong to; lir_phi_add_incoming uses it on blocks to
// find a control-flow edge. Of several parallel edges it returns the first in the list.
lir_edge *lir_node_find_use_edge(const lir_graph_node *node, const lir_graph_node *target) {
  for (lir_edge *edge = node->lists[0][1]; edge; edge = edge->next[1])
    if (edge->ends[1] == target)
      return edge;
  return nullptr;
}

// A null value succeeds and adds nothing. An edge already in the slot is not looked for, so a
// filled slot is changed with lir_node_replace_operand instead.
int lir_node_set_operand(lir_node *user, uint32_t slot, lir_node *value) {
  if (!value)
    return 1;
  lir_function *function = lir_node_function(user);
  lir_edge *edge = lir_graph_add_edge(function->nodes, &value->graph, &user->graph, LIR_EDGE_DATA);
  if (!edge)
    return 0;
  asNodeEdge(edge)->slot = slot;
  lir_node_requeue(value);
  placeAfterLatestPred(user);
  return 1;
}

// The slot must already have an edge, which is used without a check. The old value is read before
// the retarget overwrites it, and is requeued because it may have lost its last use.
lir_node *lir_node_replace_operand(lir_node *user, uint32_t slot, lir_node *value) {
  lir_node_edge *edge = lir_node_find_operand_edge(user, slot);
  lir_node *old = asNode(edge->base.ends[0]);
  lir_edge_retarget(&edge->base, 0, &value->graph);
  lir_node_requeue(old);
  lir_node_requeue(value);
  placeBeforeEarliestSucc(value);
  placeAfterLatestPred(user);
  return user;
}

// Moves every data use, including one by new_node itself, in one splice. Ordering edges stay with
// old_node.
void lir_node_replace_uses(lir_node *old_node, lir_node *new_node) {
  if (old_node == new_node)
    return;
  lir_function *function = lir_node_function(old_node);
  lir_graph_move_out_edges(function->nodes, &old_node->graph, &new_node->graph, LIR_EDGE_DATA);
  lir_node_requeue(old_node);
  lir_node_requeue(new_node);
  placeBeforeEarliestSucc(new_node);
  lir_context *context = function->module->context;
  // Keep lists name nodes directly and not through edges, so moving the edges does not reach them;
  // each cell in each block of the function has to be rewritten.
  if (context && lir_context_has_option(context, LIR_OPT_HONOUR_KEEP_LISTS))
    for (lir_graph_node *b = function->cfg->blocks->node_list; b; b = b->next)
      for (lir_list_cell *cell = reinterpret_cast<lir_block *>(b)->keep_list; cell; cell = cell->next)
        if (cell->item == old_node)
          cell->item = new_node;
}

// The input is identified by its control-flow edge and not by a slot. Nothing is re-placed,
// because a phi's operand may stand after it, as a value carried round a loop does.
lir_node_edge *lir_phi_add_incoming_edge(lir_function *function, lir_node *value, lir_node *phi,
                                         lir_edge *cfg_edge) {
  lir_edge *edge = lir_graph_add_edge(function->nodes, &value->graph, &phi->graph, LIR_EDGE_DATA);
  if (!edge)
    return nullptr;
  lir_node_edge *data = asNodeEdge(edge);
  data->phi_input = 1;
  data->cfg_edge = cfg_edge;
  lir_node_requeue(value);
  return data;
}

// Needs an existing control-flow edge from pred to block; without one the result is null and the
// phi is unchanged.
lir_node *lir_phi_add_incoming(lir_context *, lir_block *block, lir_node *phi, lir_node *value, lir_block *pred) {
  lir_edge *cfg_edge = lir_node_find_use_edge(&pred->graph, &block->graph);
  if (!cfg_edge || !lir_phi_add_incoming_edge(block->function, value, phi, cfg_edge))
    return nullptr;
  return phi;
}

// Only before is moved, up in front of after if it stood behind it in the same block. The worklist
// is left alone, since ordering is not a use.
lir_node_edge *lir_node_add_order_edge(lir_function *function, lir_node *before, lir_node *after) {
  lir_edge *edge = lir_graph_add_edge(function->nodes, &before->graph, &after->graph, LIR_EDGE_ORDER);
  if (!edge)
    return nullptr;
  placeBeforeEarliestSucc(before);
  return asNodeEdge(edge);
}

int lir_node_copy_order_preds(lir_node *from, lir_node *to) {
  if (!lir_graph_copy_edges_of_kind(lir_node_function(to)->nodes, &from->graph, &to->graph, LIR_EDGE_ORDER, 0))
    return 0;
  placeAfterLatestPred(to);
  return 1;
}

int lir_node_copy_order_succs(lir_node *from, lir_node *to) {
  if (!lir_graph_copy_edges_of_kind(lir_node_function(to)->nodes, &from->graph, &to->graph, LIR_EDGE_ORDER, 1))
    return 0;
  placeBeforeEarliestSucc(to);
  return 1;
}

// Moves to to the end of its block, marks it ordered and gives it copies of from's ordering edges.
// Successors come first and pull it up, then predecessors push it down, each followed by its own
// re-placing. A result of 0 leaves the edges copied so far in place.
int lir_node_copy_ordering(lir_node *from, lir_node *to) {
  lir_graph *graph = lir_node_function(to)->nodes;
  to->flags |= LIR_NODE_ORDERED;
  if (to->queue_state == LIR_QUEUE_ON_WORKLIST)
    worklistUnlink(to);
  lir_block *block = to->block;
  unlinkFromBlock(to);
  append(block, to);
  // Set to off first, so that lir_node_requeue decides afresh under the ordered flag. This also
  // brings an untracked node back under tracking.
  to->queue_state = LIR_QUEUE_OFF_WORKLIST;
  lir_node_requeue(to);
  placeBeforeEarliestSucc(to);
  if (!lir_graph_copy_edges_of_kind(graph, &from->graph, &to->graph, LIR_EDGE_ORDER, 1))
    return 0;
  placeBeforeEarliestSucc(to);
  if (!lir_graph_copy_edges_of_kind(graph, &from->graph, &to->graph, LIR_EDGE_ORDER, 0))
    return 0;
  placeAfterLatestPred(to);
  return 1;
}

// Unlike lir_node_move_to_block_end, this also sets the ordered flag, which keeps an unused node
// off the worklist unless its opcode is removable. The end is only a starting point: users already
// in the block pull the node up in front of them.
void lir_node_pin_at_block_end(lir_node *node, lir_block *block) {
  node->flags |= LIR_NODE_ORDERED;
  if (node->queue_state == LIR_QUEUE_ON_WORKLIST)
    worklistUnlink(node);
  unlinkFromBlock(node);
  append(block, node);
  node->queue_state = LIR_QUEUE_OFF_WORKLIST;
  // An unused node of a removable-ordered opcode stays a candidate for removal.
  lir_node_requeue(node);
  placeBeforeEarliestSucc(node);
}

void lir_node_move_to_block_end(lir_node *node, lir_block *block) {
  unlinkFromBlock(node);
  append(block, node);
  placeBeforeEarliestSucc(node);
}

void lir_node_move_after(lir_node *anchor, lir_node *node) { moveAfter(anchor, node); }
void lir_node_move_before(lir_node *anchor, lir_node *node) { moveBefore(anchor, node); }

lir_node *lir_node_list_link(lir_node *node, lir_node *next, lir_node *prev) {
  node->pass_prev = prev;
  node->pass_next = next;
  if (prev)
    prev->pass_next = node;
  if (next)
    next->pass_prev = node;
  return node;
}

// The source is requeued after the unlink, because the requeue looks at the uses that remain.
void lir_edge_remove_requeue(lir_edge *edge) {
  lir_node *source = asNode(edge->ends[0]);
  lir_edge_unlink(edge);
  lir_node_requeue(source);
}

void lir_node_iter_init(lir_node_iter *iter, lir_block *block) {
  memset(iter, 0, sizeof(*iter));
  iter->current = block->first;
}

// Fixes the visiting order up front: nodes added later are not visited, and nodes taken out of the
// block are still returned. An empty block succeeds without an allocation; after a failed one the
// count is 0, so the iterator yields nothing.
static int snapshot(cmpbe_mempool *pool, lir_block *block, lir_node_iter *iter, bool backward) {
  memset(iter, 0, sizeof(*iter));
  iter->mode = backward ? 2 : 1;
  // The block keeps its node count: one walk over the nodes instead of two.
  uint32_t count = block->node_count;
  if (count == 0)
    return 1;
  iter->items = static_cast<lir_node **>(cmpbe_mempool_alloc(pool, count * sizeof(lir_node *)));
  if (!iter->items)
    return 0;
  uint32_t i = 0;
  if (backward) {
    for (lir_node *node = block->last; node && i < count; node = node->prev)
      iter->items[i++] = node;
  } else {
    for (lir_node *node = block->first; node && i < count; node = node->next)
      iter->items[i++] = node;
  }
  iter->count = i;
  return 1;
}

int lir_node_iter_init_snapshot(cmpbe_mempool *pool, lir_block *block, lir_node_iter *iter) {
  return snapshot(pool, block, iter, false);
}

int lir_node_iter_init_reverse(cmpbe_mempool *pool, lir_block *block, lir_node_iter *iter) {
  return snapshot(pool, block, iter, true);
}

lir_node *lir_node_iter_next(lir_node_iter *iter) {
  if (iter->mode == 0) {
    lir_node *node = iter->current;
    // The successor is saved before the node is handed out, so the caller may unlink the returned
    // node, but the one after it must stay in the block.
    if (node)
      iter->current = node->next;
    return node;
  }
  return iter->index < iter->count ? iter->items[iter->index++] : nullptr;
}

// ---- used by deletion (lir_node_delete.cpp) ----

void lirp_node_unlink_from_block(lir_node *node) { unlinkFromBlock(node); }
void lirp_node_append(lir_block *block, lir_node *node) { append(block, node); }
// Checks the state first, so it can be called for a node that is on no worklist. The state is not
// changed.
void lirp_node_worklist_unlink(lir_node *node) {
  if (node->queue_state == LIR_QUEUE_ON_WORKLIST)
    worklistUnlink(node);
}
void lirp_node_place_before_earliest_succ(lir_node *node) { placeBeforeEarliestSucc(node); }
void lirp_node_place_after_latest_pred(lir_node *node) { placeAfterLatestPred(node); }
