/* Small node tests and builders that the canonicaliser, the rewrite rules and the block passes share. */
#ifndef LIR_NODE_TESTS_H
#define LIR_NODE_TESTS_H

#include "lir_graph.h"
#include "lir_ir.h"

/* 1 when every component of the float constant is above zero and finite (0.0, -0.0, infinities and NaNs are not);
 * 1 for a constant without components. */
int lir_const_all_positive_finite(const lir_node *constant);
/* The cost of the node's operand tree inside the block: 3 for a node of one operand, 2 of two, 1 of any other
 * number, 0 for a conversion that comes free with the operation it converts; every node of the tree once (those
 * carrying the mark count 0, the others are marked), nodes of other blocks 0. */
uint32_t lir_node_tree_weight(lir_node *node, const lir_block *block, lir_mark mark);
/* The boolean value at the width class and count of the target type: widened or narrowed, then resized; the value
 * itself when both already match. Null when memory ran out. */
lir_node *lir_bool_to_mask(lir_context *context, lir_block *block, lir_node *value, lir_type target);
/* Whether the opcode computes a value of its operands alone (an arithmetic, compare, conversion or lane
 * operation). */
int lir_opcode_in_value_set(lir_opcode opcode);
/* The node rebuilt lane by lane (after its rewrite rule had its chance): each lane computes the opcode on the
 * operands' components, and a vector combine joins the lanes. Null when memory ran out. */
lir_node *lir_scalarize_node(lir_context *context, lir_node *node);
/* Whether all (flag clear) or any (flag set) of the first four lanes of the boolean vector are true, as one lane;
 * shorter vectors repeat their component 0. Null when memory ran out. */
lir_node *lir_build_bool_reduce4(lir_context *context, lir_node *value, int any);

#endif /* LIR_NODE_TESTS_H */
