/* LIR opcode classes and side effects.
 *
 * Opcodes are the numbers 0 to 332; each class below is an exact set of them. Predicates answer 0 or 1. */
#ifndef LIR_OPCODE_H
#define LIR_OPCODE_H

#include "lir_ir.h"

/* Commutative two-operand operations: equality also tries the operands swapped. */
int lir_opcode_is_commutative(lir_opcode opcode);
/* 224..236, 243, 257, 267; 260 and 269 when operand 0 points into address space 6 or 7. */
int lir_is_atomic_op(const lir_node *node);
/* 218, 220..246, 249..269, 320, 321, 323, 329. */
int lir_is_memory_op(const lir_node *node);
int lir_opcode_is_memory(lir_opcode opcode);
/* Plain accesses that yield a value: 218, 220, 221, 237..239, 244, 249, 251..253, 261..263. */
int lir_is_load_op(const lir_node *node);
/* Accesses that yield a value read from memory: 218, 220, 221, 224..240, 244..249, 251..254, 261..264, 268. */
int lir_loads_memory(const lir_node *node);
/* Accesses that write memory: 222..236, 241..243, 255..260, 265..267, 269. */
int lir_stores_memory(const lir_node *node);
int lir_is_atomic_rmw(const lir_node *node);
int lir_is_atomic_range(const lir_node *node);
int lir_is_opcode_260(const lir_node *node);
int lir_is_opcode_260_or_269(const lir_node *node);
int lir_is_opcode_323(const lir_node *node);
int lir_is_opcode_329(const lir_node *node);
/* 220, 221, 239, 240, 244, 249, 253, 254, 263, 264. */
int lir_is_removable_ordered_op(const lir_node *node);
/* Accesses that only read memory: the removable-ordered ones and 268. */
int lir_is_read_only_access(const lir_node *node);
int lir_is_addressed_access(const lir_node *node);
int lir_is_compare_op(const lir_node *node);
int lir_is_conversion_op(const lir_node *node);
/* The float conversions 44, 47..50, 59, 60. */
int lir_is_conversion_subset(const lir_node *node);
int lir_opcode_is_float_conversion(lir_opcode opcode);
int lir_opcode_group_a(lir_opcode opcode);
int lir_opcode_group_b(lir_opcode opcode);
int lir_opcode_group_c(lir_opcode opcode);
int lir_is_low_opcode(lir_opcode opcode);
int lir_is_speculatable(const lir_node *node);
/* A conversion whose result or operand-0 type is wide. */
int lir_is_wide_conversion(const lir_node *node);
int lir_type_node_is_wide(const lir_node *node);
/* Component i of the result depends only on component i of each operand. */
int lir_opcode_is_lanewise(lir_opcode opcode);
/* The per-opcode flag of the 333-entry table: the lane-wise opcodes. */
int lir_opcode_has_result(const lir_node *node);
int lir_symbol_ref_is_movable(const lir_node *node);
int lir_node_has_side_effects(const lir_context *context, const lir_node *node);

#endif /* LIR_OPCODE_H */
