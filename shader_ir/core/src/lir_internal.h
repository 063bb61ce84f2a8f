// Helpers shared by the files of the LIR core; not part of its interface.
#ifndef LIR_INTERNAL_H
#define LIR_INTERNAL_H

#include "lir_ir.h"

void lirp_node_unlink_from_block(lir_node *node);
void lirp_node_append(lir_block *block, lir_node *node);
void lirp_node_worklist_unlink(lir_node *node);
void lirp_node_place_before_earliest_succ(lir_node *node);
void lirp_node_place_after_latest_pred(lir_node *node);

inline lir_node *lirp_as_node(lir_graph_node *node) { return reinterpret_cast<lir_node *>(node); }
inline lir_block *lirp_as_block(lir_graph_node *node) { return reinterpret_cast<lir_block *>(node); }
inline lir_node_edge *lirp_as_node_edge(lir_edge *edge) { return reinterpret_cast<lir_node_edge *>(edge); }
inline lir_cfg_edge *lirp_as_cfg_edge(lir_edge *edge) { return reinterpret_cast<lir_cfg_edge *>(edge); }

// Whether an ordering edge leads from `from` to `to`.
inline bool lirp_has_order_edge(const lir_node *from, const lir_node *to) {
  for (const lir_edge *edge = from->graph.lists[LIR_EDGE_ORDER][1]; edge; edge = edge->next[1])
    if (edge->ends[1] == &to->graph)
      return true;
  return false;
}

#endif
