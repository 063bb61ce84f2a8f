// Killing and deleting nodes, the ordering bridge and the worklist-driven dead-node removal.
#include <string.h>

#include "lir_internal.h"

namespace {

// Walks the address of each link rather than the cells, so removing the head needs no special
// case. Only the first match is unlinked, and an item that is not in the list changes nothing.
void removeCell(lir_list_cell **list, const void *item) {
  for (lir_list_cell **link = list; *link; link = &(*link)->next)
    if ((*link)->item == item) {
      *link = (*link)->next;
      return;
    }
}

// Searches the keep list of every block in the function, so one call costs as much as all those
// lists together.
bool inKeepList(const lir_function *function, const lir_node *node) {
  for (lir_graph_node *b = function->cfg->blocks->node_list; b; b = b->next)
    for (const lir_list_cell *cell = lirp_as_block(b)->keep_list; cell; cell = cell->next)
      if (cell->item == node)
        return true;
  return false;
}

} // namespace

// Turns the node into an undef in place: its operands and ordering go, but its data users stay
// attached and now read an undef. The opcode tests must run before the opcode is overwritten.
void lir_node_kill(lir_node *node) {
  lir_function *function = lir_node_function(node);
  lir_graph *graph = function->nodes;
  // Clearing the flag in here means a second kill cannot lower the callee's call count again.
  if (node->flags & LIR_NODE_ORDERED) {
    lir_graph_remove_node_edges(graph, &node->graph, 0, LIR_EDGE_ORDER);
    lir_graph_remove_node_edges(graph, &node->graph, 1, LIR_EDGE_ORDER);
    if (node->opcode == LIR_OP_CALL && node->payload_ptr) {
      auto *callee = static_cast<lir_function *>(node->payload_ptr);
      if (callee->call_count)
        --callee->call_count;
    }
    node->flags &= ~LIR_NODE_ORDERED;
  }
  bool wasPhi = node->opcode == LIR_OP_PHI;
  if (wasPhi)
    removeCell(&node->block->phi_list, node);
  else if (node->opcode == LIR_OP_START_LIST)
    removeCell(&node->block->start_list, node);
  while (lir_edge *edge = node->graph.lists[LIR_EDGE_DATA][0])
    lir_edge_remove_requeue(edge);
  if (node->opcode == LIR_OP_ALLOCA && function->locals)
    cmpbe_ptrset_remove(function->locals, node);
  // The slot is cleared only if it still names this node, so another node registered under the
  // same index survives.
  if (node->opcode == LIR_OP_PARAMETER && node->payload[0] < function->param_count &&
      function->param_nodes[node->payload[0]] == node)
    function->param_nodes[node->payload[0]] = nullptr;
  node->opcode = LIR_OP_UNDEF;
  node->payload_ptr = nullptr;
  lir_node_requeue(node);
  if (wasPhi) {
    // An undef has no place among the phis.
    lir_block *block = node->block;
    // forEachPhi in lir_surgery.cpp stops at the first node that is not a phi, so an undef left in
    // the run would hide the phis behind it.
    lirp_node_unlink_from_block(node);
    lirp_node_append(block, node);
    lirp_node_place_before_earliest_succ(node);
  }
}

// Cuts the data uses as well, so users must be redirected beforehand. The memory is not released
// but goes to the module's free list.
void lir_node_delete(lir_node *node) {
  lir_function *function = lir_node_function(node);
  lir_graph *graph = function->nodes;
  for (uint32_t kind = 0; kind < 2; ++kind) {
    lir_graph_remove_node_edges(graph, &node->graph, 0, kind);
    lir_graph_remove_node_edges(graph, &node->graph, 1, kind);
  }
  // With no ordering edges left, kill only needs the call count, which it reads from the ordered flag.
  lir_node_kill(node);
  lirp_node_unlink_from_block(node);
  // The kill above requeues the node, so leaving the worklist has to come after it.
  lirp_node_worklist_unlink(node);
  lir_graph_remove_node(graph, &node->graph);
  lir_module *module = function->module;
  // Wipes the links too, which is why block, prev and next are set again afterwards.
  memset(node, 0xff, sizeof(*node));
  node->block = nullptr;
  node->prev = nullptr;
  node->next = module->free_head;
  if (module->free_head)
    module->free_head->prev = node;
  else
    module->free_tail = node;
  module->free_head = node;
  ++module->nodes_free;
}

// Joins each ordering predecessor to each successor, so their order survives the node's removal: a
// -> node -> b gains a -> b. On failure it returns 0 and the edges already added stay.
int lir_node_bridge_ordering_recorded(lir_node *node, cmpbe_ptrset *set) {
  lir_function *function = lir_node_function(node);
  for (lir_edge *in = node->graph.lists[LIR_EDGE_ORDER][0]; in; in = in->next[0]) {
    lir_node *pred = lirp_as_node(in->ends[0]);
    for (lir_edge *out = node->graph.lists[LIR_EDGE_ORDER][1]; out; out = out->next[1]) {
      lir_node *succ = lirp_as_node(out->ends[1]);
      if (pred == node || succ == node || pred == succ || lirp_has_order_edge(pred, succ))
        continue;
      lir_node_edge *edge = lir_node_add_order_edge(function, pred, succ);
      if (!edge || (set && !cmpbe_ptrset_insert(set, edge)))
        return 0;
    }
  }
  return 1;
}

int lir_node_order_memory(lir_node *node) { return lir_node_bridge_ordering_recorded(node, nullptr); }

// Sweeps the worklist until it is empty or a sweep deletes nothing. Operands requeued by a
// deletion are picked up by the next sweep, so a dead chain unravels from its last user upwards.
int lir_function_remove_dead(lir_function *function) {
  lir_context *context = function->module->context;
  bool honourKeep = context && lir_context_has_option(context, LIR_OPT_HONOUR_KEEP_LISTS);
  bool progress = true;
  while (function->worklist_head && progress) {
    progress = false;
    lir_node *next = nullptr;
    for (lir_node *node = function->worklist_head; node; node = next) {
      // Read now because deletion overwrites the node's links.
      next = node->wl_next;
      if ((honourKeep && inKeepList(function, node)) || node->graph.lists[LIR_EDGE_DATA][1]) {
        lirp_node_worklist_unlink(node);
        node->queue_state = LIR_QUEUE_OFF_WORKLIST;
        continue;
      }
      while (lir_edge *edge = node->graph.lists[LIR_EDGE_DATA][0])
        lir_edge_remove_requeue(edge);
      if ((node->flags & LIR_NODE_ORDERED) && !lir_node_order_memory(node))
        return 0;
      // The requeued operands went to the head: the remembered successor is still the next to handle.
      lir_node_delete(node);
      progress = true;
    }
  }
  return 1;
}

// The old source is requeued since it may have lost its last use, and the new one is moved up so
// that it stands ahead of its users.
void lir_edge_retarget_source(lir_edge *edge, lir_node *new_source) {
  lir_node *old = lirp_as_node(edge->ends[0]);
  lir_edge_retarget(edge, 0, &new_source->graph);
  lir_node_requeue(old);
  lir_node_requeue(new_source);
  lirp_node_place_before_earliest_succ(new_source);
}
