/* The LIR graph arena: a directed multigraph whose node and edge records come from a memory pool.
 *
 * Every graph-shaped structure of the shader IR is built on it: the node graph of a function (nodes are values and
 * instructions; edge kind 0 data operands, kind 1 ordering), the control-flow graph of a function (blocks; kind 0
 * control transfers), the module's graph of functions and the private graphs of passes. Owner records begin with
 * lir_graph_node and lir_edge and carry their own fields after them.
 *
 * Records are never freed one by one: they live until the pool is released. Unlinked edges and removed nodes just
 * become unreachable.
 *
 * Two indices are used throughout:
 *   list direction L: 0 = a node's incoming list, 1 = its outgoing list;
 *   edge end E:       0 = source, 1 = target.
 * An edge lies in list 1 of its source and list 0 of its target; walking list L of a node, the far end of each edge
 * is end E = L and the link that leads on is next[L]. */
#ifndef LIR_GRAPH_H
#define LIR_GRAPH_H

#include <stddef.h>
#include <stdint.h>

#include "cmpbe_mempool.h"

/* Edge kinds a graph can have; kinds are tested as bits of a 32-bit mask. */
#define LIR_GRAPH_MAX_KINDS 2u

/* A visit mark: generation x 32 + 4 x slot. */
typedef uint32_t lir_mark;
/* lir_graph_new_mark's answer when all three slots are held. */
#define LIR_MARK_NONE 0xffffffe0u
/* Highest generation a slot reaches before the generations wrap. */
#define LIR_MARK_MAX_GENERATION 0x7fffffdu

struct lir_edge;

/* The prefix of every node record. */
typedef struct lir_graph_node {
  uint32_t id;
  uint32_t mark[3]; /* per mark slot: the generation of the last traversal of that slot that visited the node */
  struct lir_graph_node *prev, *next; /* the arena's node list */
  struct lir_edge *lists[LIR_GRAPH_MAX_KINDS][2]; /* [kind][L]: heads of the incoming and outgoing lists */
} lir_graph_node;

/* The prefix of every edge record. The owner's payload follows it: copies take every byte after the prefix. */
typedef struct lir_edge {
  uint32_t id;
  uint8_t kind;
  lir_graph_node *ends[2];   /* [E]: source, target */
  struct lir_edge *next[2];  /* [L]: next in the target's incoming list, next in the source's outgoing list */
  struct lir_edge **link[2]; /* [L]: the word of list L that points at the edge (null while unlinked), so that
                                the edge leaves its lists in constant time */
  struct lir_edge *pair;     /* partner from a copy; cleared on both sides when either is unlinked or retargeted */
} lir_edge;

typedef struct lir_graph {
  cmpbe_mempool *pool;
  uint16_t marks_in_use; /* bit i set while mark slot i is handed out */
  uint32_t generation[3];
  uint32_t own_node_id;
  uint32_t own_edge_id;
  uint32_t *node_ids; /* the own counter or one shared with other graphs */
  uint32_t *edge_ids;
  size_t node_size;
  size_t edge_size;
  lir_graph_node *node_list; /* head of the arena's doubly linked node list */
  uint32_t kind_count;
} lir_graph;

/* A zeroed header from the pool; own counters start at 1 so that the first id taken is 2. Shared counters, when
 * given, are used instead of the own ones. Null when the pool fails, when a record size is smaller than its prefix
 * or when kind_count is 0 or above LIR_GRAPH_MAX_KINDS. */
lir_graph *lir_graph_new(cmpbe_mempool *pool, uint32_t *shared_node_ids, uint32_t *shared_edge_ids,
                         size_t node_size, size_t edge_size, uint32_t kind_count);

/* A zeroed record of the graph's node size (or of size) with the next node id; null when the pool fails. The
 * record is not on the arena's node list: lir_graph_node_push_front puts it there. */
lir_graph_node *lir_graph_new_node(lir_graph *graph);
lir_graph_node *lir_graph_alloc_node(lir_graph *graph, size_t size);
/* Takes the next node id into *id (for records recycled from a free list). */
void lir_graph_take_node_id(lir_graph *graph, uint32_t *id);

/* Links a node at the head of the arena's node list. */
void lir_graph_node_push_front(lir_graph *graph, lir_graph_node *node);
/* Links b into the arena's node list right after a. */
void lir_graph_node_insert_after(lir_graph_node *a, lir_graph_node *b);

/* A zeroed edge of the graph's edge size, with the next edge id and the kind, at the front of the source's
 * outgoing and the target's incoming list of the kind; null when the pool fails or the kind is out of range. */
lir_edge *lir_graph_add_edge(lir_graph *graph, lir_graph_node *source, lir_graph_node *target, uint32_t kind);

/* Takes the edge out of both its lists and clears its pairing. An edge already unlinked is left alone. */
void lir_edge_unlink(lir_edge *edge);
/* Moves end E of the edge to node: out of the old end's list, pairing cleared, at the front of node's list 1 - E. */
void lir_edge_retarget(lir_edge *edge, uint32_t end, lir_graph_node *node);
/* Swaps the first two edges of their common source's outgoing list; a and b must be those two edges. */
void lir_edge_swap_out_order(lir_edge *a, lir_edge *b);

/* For each kind in the mask: list L of from, in its order, goes in front of list L of to; the near end (E = 1 - L)
 * of each moved edge becomes to. The far ends' lists are not touched. */
void lir_graph_move_edges(lir_graph *graph, lir_graph_node *from, lir_graph_node *to, uint32_t direction,
                          uint32_t kind_mask);
void lir_graph_move_out_edges(lir_graph *graph, lir_graph_node *from, lir_graph_node *to, uint32_t kind);
void lir_graph_move_in_edges(lir_graph *graph, lir_graph_node *from, lir_graph_node *to, uint32_t kind);

/* Unlinks every edge of the node's list L of the kind from the far end's list, clears their pairings and empties
 * the list. */
void lir_graph_remove_node_edges(lir_graph *graph, lir_graph_node *node, uint32_t direction, uint32_t kind);
/* Unlinks every edge of the node and takes the node out of the arena's node list. */
void lir_graph_remove_node(lir_graph *graph, lir_graph_node *node);

/* For each kind in the mask, copies every edge of list L of from into a new edge of to (fresh id, same kind, same
 * far end, same payload, paired with its original); the copies stand in front of to's list L in the order of the
 * originals. 1, or 0 when the pool fails (the copies of the current kind then stay unlinked from to). */
int lir_graph_copy_edges(lir_graph *graph, lir_graph_node *from, lir_graph_node *to, uint32_t kind_mask,
                         uint32_t direction);
int lir_graph_copy_edges_of_kind(lir_graph *graph, lir_graph_node *from, lir_graph_node *to, uint32_t kind,
                                 uint32_t direction);
int lir_graph_copy_all_edges(lir_graph *graph, lir_graph_node *from, lir_graph_node *to, uint32_t direction);

/* A fresh visit mark, or LIR_MARK_NONE when all three slots are held. When a slot's generation would pass
 * LIR_MARK_MAX_GENERATION, the generations of that slot and of every free slot restart and their mark words are
 * cleared in every record on the arena's node list. */
lir_mark lir_graph_new_mark(lir_graph *graph);
/* Gives the mark's slot back. */
void lir_graph_release_mark(lir_graph *graph, lir_mark mark);

inline uint32_t lir_mark_slot(lir_mark mark) { return (mark & 31u) / 4u; }
inline bool lir_graph_node_is_marked(const lir_graph_node *node, lir_mark mark) {
  return node->mark[lir_mark_slot(mark)] == mark >> 5;
}
inline void lir_graph_node_set_mark(lir_graph_node *node, lir_mark mark) { node->mark[lir_mark_slot(mark)] = mark >> 5; }

/* The nodes reachable from start along edges of the kind in direction L, in depth-first post-order (start last),
 * each once, marked with the mark. *count gives the capacity n; it receives the number of nodes stored, or n + 1
 * when more than n nodes are reachable (the array then holds the first n finished). Null when a pool fails. */
lir_graph_node **lir_graph_postorder(cmpbe_mempool *pool, lir_graph *graph, uint32_t kind, lir_graph_node *start,
                                     uint32_t direction, lir_mark mark, uint32_t *count);

#endif /* LIR_GRAPH_H */
