/* LIR opcode names, operand counts, classes and side effects.
 *
 * Every answer comes from the opcode's row in lir_opcodes.def. Predicates answer 0 or 1; an opcode above 332
 * belongs to no class. */
#ifndef LIR_OPCODE_H
#define LIR_OPCODE_H

#include "lir_ir.h"

/* Selectors: the variant of its evaluator family and folder an opcode's row names (lir_opcodes.def). */
enum : uint32_t {
  LIR_SEL_UNSIGNED = 0, /* the divisions */
  LIR_SEL_SIGNED = 1,
  LIR_SEL_INTO_HIGH_BITS = 0, /* the integer widenings that place or repeat the source bits */
  LIR_SEL_REPLICATED = 1,
  LIR_SEL_TRUNCATING = 0, /* the unsigned halving adds */
  LIR_SEL_ROUNDING = 1,
  /* Comparisons: the predicate set, or-ed with the shape that combines the lane results. */
  LIR_SEL_EQUALITY = 0x00,      /* raw bits equal (condition 0) or different */
  LIR_SEL_FLOAT_ORDER = 0x10,   /* the float condition words */
  LIR_SEL_INTEGER_ORDER = 0x20, /* the integer condition words */
  LIR_SEL_PER_LANE = 0,
  LIR_SEL_ALL = 1,        /* AND over all lanes, in every lane */
  LIR_SEL_ALL_HALVES = 2, /* AND over each half of the lanes */
  LIR_SEL_ANY = 3,        /* OR over all lanes, in every lane */
  LIR_SEL_ANY_HALVES = 4, /* OR over each half of the lanes */
  LIR_SEL_SHAPE_MASK = 0x0f,
  /* The special-function unit's functions that EXP2, LOG2 and SQRT are. */
  LIR_SEL_UNIT_LOG2 = 16,
  LIR_SEL_UNIT_EXP2 = 21,
  LIR_SEL_UNIT_SQRT = 30,
};

/* The opcode's name in lower case ("iadd", "reserved_21"), for dumps and messages; "invalid_opcode" above 332. */
const char *lir_opcode_name(lir_opcode opcode);
/* The number of operand slots of every node of the opcode; -1 when it is not fixed, and above 332. */
int lir_opcode_operand_count(lir_opcode opcode);

/* Commutative two-operand operations: equality also tries the operands swapped. */
int lir_opcode_is_commutative(lir_opcode opcode);
/* Atomic operations; an access that is atomic by its address space (STORE, STORE_VOLATILE) when operand 0 points
 * into address space 6 or 7. */
int lir_is_atomic_op(const lir_node *node);
/* Memory and resource operations. */
int lir_is_memory_op(const lir_node *node);
int lir_opcode_is_memory(lir_opcode opcode);
/* Plain accesses that yield a value, the loads among them. */
int lir_is_load_op(const lir_node *node);
/* Accesses that yield a value read from memory: the loads and the atomics. */
int lir_loads_memory(const lir_node *node);
/* Accesses that write memory: the stores and the atomics. */
int lir_stores_memory(const lir_node *node);
/* Atomic read-modify-write operations, the volatile load and store among them. */
int lir_is_atomic_rmw(const lir_node *node);
/* The atomic operations from ATOMIC_ADD to ATOMIC_XOR. */
int lir_is_atomic_range(const lir_node *node);
int lir_is_opcode_260(const lir_node *node);
int lir_is_opcode_260_or_269(const lir_node *node);
int lir_is_opcode_323(const lir_node *node);
int lir_is_opcode_329(const lir_node *node);
/* Ordered accesses that may be removed. */
int lir_is_removable_ordered_op(const lir_node *node);
/* Accesses that only read memory: the removable ordered ones and the volatile load. */
int lir_is_read_only_access(const lir_node *node);
/* Accesses whose payload word 0 equal to 1 gives them side effects: the derivative and texture operations. */
int lir_is_addressed_access(const lir_node *node);
int lir_is_compare_op(const lir_node *node);
int lir_is_conversion_op(const lir_node *node);
/* The conversions from or to a float: BOOL_TO_FLOAT, FLOAT_TO_BOOL, FLOAT_TO_SINT, FLOAT_TO_UINT, FLOAT_NARROW,
 * SINT_TO_FLOAT and UINT_TO_FLOAT. */
int lir_is_conversion_subset(const lir_node *node);
int lir_opcode_is_float_conversion(lir_opcode opcode);
int lir_opcode_group_a(lir_opcode opcode);
int lir_opcode_group_b(lir_opcode opcode);
int lir_opcode_group_c(lir_opcode opcode);
/* The low arithmetic group, IADD to UDIV. */
int lir_is_low_opcode(lir_opcode opcode);
/* Whether the node may be executed where the program would not execute it: calls, barriers, discards and the
 * other unspeculatable opcodes may not. */
int lir_is_speculatable(const lir_node *node);
/* A conversion whose result or operand-0 type is wide. */
int lir_is_wide_conversion(const lir_node *node);
int lir_type_node_is_wide(const lir_node *node);
/* Component i of the result depends only on component i of each operand. */
int lir_opcode_is_lanewise(lir_opcode opcode);
/* The per-opcode flag of the opcode table that says a node may be rebuilt component by component: the lane-wise
 * opcodes. */
int lir_opcode_has_result(const lir_node *node);
int lir_symbol_ref_is_movable(const lir_node *node);
int lir_node_has_side_effects(const lir_context *context, const lir_node *node);

#endif /* LIR_OPCODE_H */
