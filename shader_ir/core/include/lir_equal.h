/* Structural equality and hashing of LIR nodes, of single vector components and of phis.
 *
 * Hashes are unsigned 32-bit sums: 0 means "not to be hashed" and propagates, 17 stands past the depth limit, 789
 * for undefs and local variables. Equal nodes hash equally. */
#ifndef LIR_EQUAL_H
#define LIR_EQUAL_H

#include "cutils_map.h"
#include "lir_ir.h"

/* Whether a and b may be treated as one value at all (types, atomics, ordering of memory accesses). */
int lir_node_can_merge(const lir_node *a, const lir_node *b);
int lir_node_equal(const lir_node *a, const lir_node *b, uint32_t limit);
/* map (may be null) translates already mapped operands before they are compared. */
int lir_node_equal_depth(const lir_node *a, const lir_node *b, uint32_t depth, uint32_t limit,
                         const cutils_ptr_map *map);
int lir_access_payload_equal(const lir_node *a, const lir_node *b);
int lir_node_same_swizzle_source(const lir_node *a, const lir_node *b);
int lir_phi_equal(const lir_node *a, const lir_node *b);
uint32_t lir_node_hash(const lir_node *node, uint32_t limit);
uint32_t lir_node_hash_depth(const lir_node *node, uint32_t depth, uint32_t limit);
/* A memo of node hashes for a caller that hashes many nodes sharing operand trees while no node changes: each
 * (node, remaining depth) is hashed once. Cleared by lir_hash_memo_clear; a full memo just stops remembering. */
#define LIR_HASH_MEMO_SLOTS 1024u
typedef struct lir_hash_memo {
  uintptr_t keys[LIR_HASH_MEMO_SLOTS]; /* node address with the remaining depth in its low 3 bits; 0 free */
  uint32_t values[LIR_HASH_MEMO_SLOTS];
  uint16_t filled[LIR_HASH_MEMO_SLOTS];
  uint32_t used;
} lir_hash_memo;
void lir_hash_memo_clear(lir_hash_memo *memo);
/* lir_node_hash through the memo: the same answers. */
uint32_t lir_node_hash_memo(const lir_node *node, uint32_t limit, lir_hash_memo *memo);
uint32_t lir_node_payload_hash(const lir_node *node);
uint32_t lir_component_hash(lir_node *node, int component, uint32_t depth, uint32_t limit);
int lir_component_equal_depth(lir_node *a, int ca, lir_node *b, int cb, uint32_t depth, uint32_t limit);
int lir_component_equal(lir_node *a, int ca, lir_node *b, int cb, uint32_t limit);
/* Per result component: the sum of the component hashes of every operand (0 when any is 0). */
void lir_node_component_scan(lir_node *node, uint32_t *hashes, uint32_t limit);

#endif /* LIR_EQUAL_H */
