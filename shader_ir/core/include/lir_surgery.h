/* LIR control-flow surgery: splitting blocks, moving phi bookkeeping between predecessors, routing values into
 * the exit block through phis, artificial exit edges for loops that never exit, and fall-through blocks. */
#ifndef LIR_SURGERY_H
#define LIR_SURGERY_H

#include "lir_ir.h"

/* Moves what follows the node (everything in the block that the node does not depend on) and the terminator
 * into a new block after the block; with fix_phis the successors' phis then name the new block. */
lir_block *lir_block_split(lir_block *block, lir_node *node, int fix_phis);
/* The phis of block: inputs and block entries from old now come from new (the edge new -> block). 0 when new has
 * no edge to block. */
int lir_block_retarget_phi_preds(lir_block *block, lir_block *old_pred, lir_block *new_pred);
int lir_block_move_phi_preds(lir_block *old_pred, lir_block *new_pred);
int lir_block_remove_phi_inputs_from(lir_cfg_edge *edge);
int lir_block_remove_phi_inputs_to(lir_cfg_edge *edge);
int lir_exit_block_insert_phis(lir_context *context, lir_function *function, cmpbe_mempool *pool);
int lir_block_add_exit_edge(cmpbe_mempool *pool, lir_function *function, lir_block *block);
/* Needs current post-order numbers. */
int lir_block_break_infinite_loop(cmpbe_mempool *pool, lir_function *function, lir_block *block);
int lir_cfg_remove_fake_exit_edges(cmpbe_mempool *pool, lir_function *function);
int lir_cfg_insert_fallthrough_blocks(cmpbe_mempool *pool, lir_function *function);
/* A block of the function's control-flow graph that is not in its block list. */
lir_block *lir_block_new_unlinked(lir_function *function);
/* Marks the node and, transitively, its same-block operands (not through phis) and ordering predecessors. */
void lir_node_mark_slice(lir_mark mark, lir_node *node, lir_block *block);
int lir_block_is_kind_3_or_4(const lir_block *block);

typedef struct lir_access_desc {
  lir_node *node;
  uint32_t word;
  uint32_t width_class;
  uint32_t words[4];
  uint32_t last; /* 0 */
} lir_access_desc;

lir_access_desc *lir_access_desc_new(cmpbe_mempool *pool, lir_node *node, uint32_t word, const uint32_t words[4]);
int lir_multiview_is_disabled(const lir_context *context);
int lir_multiview_is_enabled(const lir_context *context);

#endif /* LIR_SURGERY_H */
