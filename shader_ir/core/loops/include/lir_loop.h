/* The loop nesting forest of a function (Havlak's algorithm, irreducible loops classified), the block sets of
 * loops and the loop queries: single exiting block and counted-loop shapes. */
#ifndef LIR_LOOP_H
#define LIR_LOOP_H

#include "lir_ir.h"

enum : uint32_t { LIR_LOOP_ROOT = 0, LIR_LOOP_REDUCIBLE = 1, LIR_LOOP_IRREDUCIBLE = 2 };

typedef struct lir_loop {
  uint32_t kind;
  lir_block *header; /* the entry block for the root */
  cmpbe_ptrset blocks; /* blocks whose innermost loop this is: not its header, the headers of its children */
  uint32_t depth;
  struct lir_loop *parent;
  cmpbe_ptrset children;
} lir_loop;

/* The root of the function's forest, also stored in function->loops and every reached block's loop; null on
 * allocation failure. Blocks the entry does not reach belong to no loop. */
lir_loop *lir_function_compute_loops(cmpbe_mempool *pool, lir_function *function);
void lir_loop_assign_depths(lir_loop *loop, uint32_t depth);
uint32_t lir_union_find_root(uint32_t *parent, uint32_t index);

int lir_loop_collect_blocks(const lir_loop *loop, cmpbe_ptrset *set);
int lir_loop_collect_all_blocks(const lir_loop *loop, cmpbe_ptrset *set);
int lir_loop_collect_all_blocks_nested(cmpbe_ptrset *set, const lir_loop *loop);
int lir_loop_collect_innermost(const lir_loop *loop, cmpbe_ptrset *set);
int lir_block_in_loop(const lir_block *block);

/* 1 and the block when the loop is left along exactly one edge. */
int lir_loop_single_exiting_block(const lir_loop *loop, lir_block **exiting);
/* The latch's branch compares add(phi, step) with a bound: less-than back to the header, or equal to leave. */
int lir_loop_match_counted(const lir_loop *loop, lir_block *latch, lir_node **phi, int64_t *start, int64_t *bound,
                           int64_t *step);
/* lir_loop_match_counted with 0 <= start <= bound <= 127 and step 1; each out may be null. */
int lir_loop_match_small_counted(const lir_loop *loop, lir_block *latch, lir_node **phi, int64_t *start,
                                 int64_t *bound);
/* The header tests phi >= bound (signed, or unsigned under predicate 6) to leave, phi = start then add(phi, step):
 * count = how many times the header's test runs, ceil((bound - start) / step) + 1 (bound + 1 - start for a unit
 * step), 1 when start is not below the bound, 0 when the phi cannot reach the bound (step 0 or below, or it would
 * wrap around its lane first). */
int lir_loop_header_trip_count(const lir_loop *loop, lir_node **phi, int64_t *count);

/* Brings the loop into loop-closed SSA form: values of the loop used outside it reach those uses through phis at
 * the exit blocks and where exit paths join (an exit path without a definition brings an undefined value). 1, or
 * 0 on allocation failure. */
int lir_loop_make_lcssa(lir_context *context, lir_loop *loop, cmpbe_mempool *pool);
/* Phis of the type at the iterated dominance frontier of the block that has none in block_phi yet. */
int lir_loop_place_exit_phis(lir_context *context, cutils_ptr_map *block_phi, cutils_ptr_map *phi_block,
                             lir_type type, lir_block *block);

/* The smallest number of times the loop stays before one of its exits is taken, found by running each exit's
 * condition slice (at most four levels deep, one header phi) in the interpreter with a budget of 128 nodes; all
 * ones and phi null when no count was found. 1, or 0 on allocation failure. */
int lir_loop_simulate_trip_count(lir_context *context, cmpbe_mempool *pool, lir_loop *loop, uint32_t *count,
                                 lir_node **phi);

#endif /* LIR_LOOP_H */
