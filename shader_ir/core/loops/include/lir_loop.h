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
/* The header tests phi >= bound to leave, phi = start then add(phi, step): count (bound + 1 - start) / step. */
int lir_loop_header_trip_count(const lir_loop *loop, lir_node **phi, int64_t *count);

#endif /* LIR_LOOP_H */
