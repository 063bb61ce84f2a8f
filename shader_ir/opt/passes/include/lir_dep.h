/* Memory dependences: which ordered nodes of a block must keep their relative order, and the builder that adds
 * the ordering edges (kind 1 of the function's node graph) between them.
 *
 * An ordering edge a -> b says that a stays before b. The builder is fed the ordered nodes of one block in block
 * order. In scan mode it orders each node after every earlier node it conflicts with, leaving out the edges that
 * other new edges already imply; in chain mode it orders every participating node after the previous one. */
#ifndef LIR_DEP_H
#define LIR_DEP_H

#include <stdint.h>

#include "cutils_map.h"
#include "lir_ir.h"
#include "lir_pass.h"

/* A cell of the builder's node lists. */
typedef struct lir_dep_cell {
  struct lir_dep_cell *next;
  lir_node *node;
} lir_dep_cell;

/* A frame of the predecessor scan: the node whose incoming ordering edges are walked, the next edge to take and
 * whether what is reached is covered. */
typedef struct lir_dep_frame {
  lir_node *node;
  lir_edge *edge;
  int covered;
} lir_dep_frame;

typedef struct lir_dep_builder {
  cmpbe_mempool *pool;
  lir_node *current;          /* the node being added */
  lir_dep_cell *open;         /* ordered nodes that no later node is directly ordered after yet, latest first */
  lir_dep_cell *found;        /* conflicting predecessors found for the current node; empty between calls */
  lir_context *context;       /* builds the scalarised address operands */
  cutils_ptr_map address_cache; /* address operand -> its scalar component-0 form */
  lir_mark visited;
  lir_mark covered;
  int mode;                   /* 0 scan mode, 1 chain mode */
  lir_node *last;             /* chain mode: the previous participating node */
  lir_dep_frame *stack;       /* the predecessor scan's frames, from the pool, kept between calls */
  uint32_t stack_capacity;
} lir_dep_builder;

/* Scan mode, empty lists, the cache on the pool. */
void lir_dep_builder_init(lir_dep_builder *builder, lir_context *context, cmpbe_mempool *pool);
/* Chain mode with no previous node; pool and context stay as they are. */
void lir_dep_builder_init_chain(lir_dep_builder *builder);
/* Drops the node's ordering edges and, when it takes part in ordering, orders it after the earlier nodes it must
 * follow. Call it for the ordered nodes of one block in block order. 1, or 0 when an allocation failed. */
int lir_dep_add_node(lir_dep_builder *builder, lir_node *node);

/* Whether a node takes part in ordering at all. */
int lir_dep_participates(const lir_node *node);
/* Whether e (the earlier node) and n must keep their order. */
int lir_dep_conflict(lir_dep_builder *builder, lir_node *e, lir_node *n);
/* Nodes that order everything around them: coverage writes, tile loads, the tile stores of an even key, the
 * reserved serialising opcodes and plain reads of the reserved words of address space 2. */
int lir_dep_is_serializing(const lir_node *node);
/* Tile loads and stores: conflict on equal keys unless both sub-keys are constants that differ. */
int lir_dep_keyed_conflict(const lir_node *e, const lir_node *n);
/* Whether two memory operations may touch the same bytes. */
int lir_mem_may_conflict(lir_dep_builder *builder, lir_node *a, lir_node *b);

/* An address as base + index + constant offset; index null when there is none. */
void lir_addr_decompose(lir_node *address, lir_node **base, lir_node **index, uint64_t *offset);
/* Whether access a at (base_a, index_a, offset_a) and an access of type type_b at (base_b, index_b, offset_b) may
 * overlap; access sizes come from the address space of a's operand 0. */
int lir_addr_may_overlap(const lir_node *a, const lir_node *base_a, const lir_node *index_a, uint64_t offset_a,
                         lir_type type_b, const lir_node *base_b, const lir_node *index_b, uint64_t offset_b);
/* A uniform load of a constant element of a class-8 buffer: its element number. */
int lir_addr_const_element(const lir_node *node, uint64_t *value);
/* Component c of x as a one-component node, rebuilding lane-wise operations down to the depth; null on failure. */
lir_node *lir_node_scalarize_component(lir_context *context, lir_node *x, uint32_t c, uint32_t depth);
/* The type of the bytes an access reads or writes: a store's value, else the node's own type. */
lir_type lir_access_type(const lir_node *node);

/* The pass "control_dep_calc": recomputes the ordering edges of every block. */
int lir_control_dep_calc(lir_pass_state *state);

#endif /* LIR_DEP_H */
