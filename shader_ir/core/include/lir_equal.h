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
/* lir_node_equal_depth for a map whose keys all carry `mark` (a mark of their function's node graph): nodes
 * without it are not looked up. LIR_MARK_NONE looks every node up. */
int lir_node_equal_depth_marked(const lir_node *a, const lir_node *b, uint32_t depth, uint32_t limit,
                                const cutils_ptr_map *map, lir_mark mark);
int lir_access_payload_equal(const lir_node *a, const lir_node *b);
int lir_node_same_swizzle_source(const lir_node *a, const lir_node *b);
int lir_phi_equal(const lir_node *a, const lir_node *b);
uint32_t lir_node_hash(const lir_node *node, uint32_t limit);
uint32_t lir_node_hash_depth(const lir_node *node, uint32_t depth, uint32_t limit);
/* Hashes for a caller that hashes many nodes sharing operand trees while no node changes: a node's hashes at every
 * remaining depth up to the cache's limit are kept in a pool record on its scratch word, under a mark of the
 * function's node graph that the caller takes for the cache and holds while it uses it. Every node is hashed once
 * for all depths; the caller lends the scratch words of the nodes it hashes (and of their operands to the limit). */
#define LIR_HASH_CACHE_MAX_LIMIT 7u
typedef struct lir_hash_cache {
  cmpbe_mempool *pool;
  lir_mark mark;
  uint32_t limit; /* at most LIR_HASH_CACHE_MAX_LIMIT */
} lir_hash_cache;
/* lir_node_hash(node, cache->limit) through the cache: the same answers, computed without the cache once its pool
 * is exhausted, and always when the cache's mark is LIR_MARK_NONE. */
uint32_t lir_node_hash_cached(lir_node *node, lir_hash_cache *cache);
uint32_t lir_node_payload_hash(const lir_node *node);
uint32_t lir_component_hash(lir_node *node, int component, uint32_t depth, uint32_t limit);
int lir_component_equal_depth(lir_node *a, int ca, lir_node *b, int cb, uint32_t depth, uint32_t limit);
int lir_component_equal(lir_node *a, int ca, lir_node *b, int cb, uint32_t limit);
/* Per result component: the sum of the component hashes of every operand (0 when any is 0). */
void lir_node_component_scan(lir_node *node, uint32_t *hashes, uint32_t limit);

#endif /* LIR_EQUAL_H */
