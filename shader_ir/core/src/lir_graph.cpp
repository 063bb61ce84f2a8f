// The LIR graph arena: records from a pool, per-kind edge lists, visit marks and depth-first post-order.
#include "lir_graph.h"

#include <string.h>

// Keeps a directed graph whose edges are threaded through their end nodes, with separate lists for
// each edge kind. An edge runs from ends[0] to ends[1] and sits in two lists at once: list 1 of
// its source and list 0 of its target. In list L, next[L] leads on and link[L] holds the address
// of the pointer that leads to the edge, so an edge can be taken out without a search. Records
// come from the pool and are not freed one by one; removal only disconnects them. Traversals take
// a mark, walk, and release it.
lir_graph *lir_graph_new(cmpbe_mempool *pool, uint32_t *shared_node_ids, uint32_t *shared_edge_ids,
                         size_t node_size, size_t edge_size, uint32_t kind_count) {
  if (node_size < sizeof(lir_graph_node) || edge_size < sizeof(lir_edge) || kind_count == 0 ||
      kind_count > LIR_GRAPH_MAX_KINDS)
    return nullptr;
  lir_graph *graph = static_cast<lir_graph *>(cmpbe_mempool_alloc(pool, sizeof(lir_graph)));
  if (!graph)
    return nullptr;
  // Only some fields are set here. The node list, the marks in use and the generations are counted
  // on to start at zero, so the pool has to hand out zeroed memory.
  graph->pool = pool;
  graph->own_node_id = 1;
  graph->own_edge_id = 1;
  // With shared counters several graphs draw ids from one series. Without them the pointers lead
  // into this very record, so a graph must not be copied by value: the copy would go on counting
  // in the original.
  graph->node_ids = shared_node_ids ? shared_node_ids : &graph->own_node_id;
  graph->edge_ids = shared_edge_ids ? shared_edge_ids : &graph->own_edge_id;
  graph->node_size = node_size;
  graph->edge_size = edge_size;
  graph->kind_count = kind_count;
  return graph;
}

// The counter is raised before it is read, so with the graph's own counter, which starts at 1, the
// first node gets id 2.
void lir_graph_take_node_id(lir_graph *graph, uint32_t *id) { *id = ++*graph->node_ids; }

// The size may exceed the graph's node_size for larger records, but must hold the base record. The
// node is not yet on the node list; the caller adds it, or a wrap in lir_graph_new_mark cannot
// clear its marks.
lir_graph_node *lir_graph_alloc_node(lir_graph *graph, size_t size) {
  if (size < sizeof(lir_graph_node))
    return nullptr;
  lir_graph_node *node = static_cast<lir_graph_node *>(cmpbe_mempool_alloc(graph->pool, size));
  if (!node)
    return nullptr;
  lir_graph_take_node_id(graph, &node->id);
  return node;
}

lir_graph_node *lir_graph_new_node(lir_graph *graph) { return lir_graph_alloc_node(graph, graph->node_size); }

void lir_graph_node_push_front(lir_graph *graph, lir_graph_node *node) {
  node->prev = nullptr;
  node->next = graph->node_list;
  if (graph->node_list)
    graph->node_list->prev = node;
  graph->node_list = node;
}

// The list head needs no update, because b never becomes the first node; a must already be on the
// list.
void lir_graph_node_insert_after(lir_graph_node *a, lir_graph_node *b) {
  b->prev = a;
  b->next = a->next;
  if (a->next)
    a->next->prev = b;
  a->next = b;
}

static void push_front(lir_edge *edge, uint32_t end) {
  // The edge goes into list L = 1 - E of its end E.
  lir_graph_node *node = edge->ends[end];
  uint32_t list = 1 - end;
  lir_edge **head = &node->lists[edge->kind][list];
  edge->next[list] = *head;
  // The old head was reached from the node's head slot; now it is reached from the new edge's next
  // field, and its link has to say so.
  if (*head)
    (*head)->link[list] = &edge->next[list];
  *head = edge;
  edge->link[list] = head;
}

// Does not look for an existing edge, so two nodes can be joined several times. The new edge goes
// to the front of both lists, which makes walks meet the newest edge first.
lir_edge *lir_graph_add_edge(lir_graph *graph, lir_graph_node *source, lir_graph_node *target, uint32_t kind) {
  if (kind >= graph->kind_count)
    return nullptr;
  lir_edge *edge = static_cast<lir_edge *>(cmpbe_mempool_alloc(graph->pool, graph->edge_size));
  if (!edge)
    return nullptr;
  edge->id = ++*graph->edge_ids;
  edge->kind = static_cast<uint8_t>(kind);
  edge->ends[0] = source;
  edge->ends[1] = target;
  // Both ends must be set by now, since push_front finds the node through them.
  push_front(edge, 0);
  push_front(edge, 1);
  return edge;
}

static void clear_pair(lir_edge *edge) {
  if (edge->pair) {
    // The partner may have been paired anew: after an original is copied twice, the first copy
    // still names the original, but the original names the second copy. Only a mutual pair is
    // cleared on both sides.
    if (edge->pair->pair == edge)
      edge->pair->pair = nullptr;
    edge->pair = nullptr;
  }
}

// Takes the edge out of the list of its end E; answers whether it was there.
static bool unlink_from(lir_edge *edge, uint32_t end) {
  uint32_t list = 1 - end;
  // A null link means the edge is in no list at this end, which makes a second unlink harmless.
  // Otherwise writing through link works alike for the head of the list and for an edge in the
  // middle.
  lir_edge **link = edge->link[list];
  if (!edge->ends[end] || !link)
    return false;
  *link = edge->next[list];
  if (edge->next[list])
    edge->next[list]->link[list] = link;
  edge->next[list] = nullptr;
  edge->link[list] = nullptr;
  return true;
}

// The ends keep their nodes, so they can still be read afterwards.
void lir_edge_unlink(lir_edge *edge) {
  unlink_from(edge, 0);
  unlink_from(edge, 1);
  clear_pair(edge);
}

// Only the given end changes lists; at the other end the edge keeps its place. At the new node it
// goes to the front, whatever its position was before.
void lir_edge_retarget(lir_edge *edge, uint32_t end, lir_graph_node *node) {
  unlink_from(edge, end);
  clear_pair(edge);
  edge->ends[end] = node;
  push_front(edge, end);
}

// Acts only when a and b are the first two edges in the out list of a's source, in either order.
// It moves the second to the front: a, b, c becomes b, a, c. In other cases nothing changes.
void lir_edge_swap_out_order(lir_edge *a, lir_edge *b) {
  lir_edge *head = a->ends[0]->lists[a->kind][1];
  lir_edge *second = head == a && a->next[1] == b ? b : head == b && b->next[1] == a ? a : nullptr;
  if (second) {
    unlink_from(second, 0);
    push_front(second, 0);
  }
}

// Splices each chosen list as a whole in front of the target's list, keeping its order. The edges'
// far ends stay where they are, so a self loop on from becomes an edge between to and from.
void lir_graph_move_edges(lir_graph *graph, lir_graph_node *from, lir_graph_node *to, uint32_t direction,
                          uint32_t kind_mask) {
  if (from == to)
    return;
  uint32_t near = 1 - direction;
  for (uint32_t kind = 0; kind < graph->kind_count; ++kind) {
    if (!(kind_mask >> kind & 1u))
      continue;
    lir_edge *first = from->lists[kind][direction];
    if (!first)
      continue;
    lir_edge *last = first;
    for (lir_edge *edge = first; edge; edge = edge->next[direction]) {
      // Inside the chain the links point into other edges, not into the node, so they stay valid.
      // Only the two joints need new links, after the loop.
      edge->ends[near] = to;
      last = edge;
    }
    last->next[direction] = to->lists[kind][direction];
    if (last->next[direction])
      last->next[direction]->link[direction] = &last->next[direction];
    to->lists[kind][direction] = first;
    first->link[direction] = &to->lists[kind][direction];
    from->lists[kind][direction] = nullptr;
  }
}

// The guard keeps the shift within the 32 bits of the mask; a larger kind does nothing.
void lir_graph_move_out_edges(lir_graph *graph, lir_graph_node *from, lir_graph_node *to, uint32_t kind) {
  if (kind < 32)
    lir_graph_move_edges(graph, from, to, 1, 1u << kind);
}

void lir_graph_move_in_edges(lir_graph *graph, lir_graph_node *from, lir_graph_node *to, uint32_t kind) {
  if (kind < 32)
    lir_graph_move_edges(graph, from, to, 0, 1u << kind);
}

void lir_graph_remove_node_edges(lir_graph *graph, lir_graph_node *node, uint32_t direction, uint32_t kind) {
  if (kind >= graph->kind_count)
    return;
  uint32_t far = direction;
  // The whole list is detached first, so each edge needs a real unlink only at its far end. In
  // list direction that far end is ends[direction].
  lir_edge *edge = node->lists[kind][direction];
  node->lists[kind][direction] = nullptr;
  while (edge) {
    // Read before the fields are cleared, or the walk would lose the rest of the chain.
    lir_edge *next = edge->next[direction];
    edge->next[direction] = nullptr;
    edge->link[direction] = nullptr;
    unlink_from(edge, far); // for a self loop this is the node's other list
    clear_pair(edge);
    edge = next;
  }
}

// The edges go first, in both directions and for every kind, so that no neighbour keeps a pointer
// to the node. A node that was never on the node list passes too, since the head is moved only if
// it is this node.
void lir_graph_remove_node(lir_graph *graph, lir_graph_node *node) {
  for (uint32_t kind = 0; kind < graph->kind_count; ++kind) {
    lir_graph_remove_node_edges(graph, node, 0, kind);
    lir_graph_remove_node_edges(graph, node, 1, kind);
  }
  if (node->prev)
    node->prev->next = node->next;
  else if (graph->node_list == node)
    graph->node_list = node->next;
  if (node->next)
    node->next->prev = node->prev;
  node->prev = node->next = nullptr;
}

static int copy_kind(lir_graph *graph, lir_graph_node *from, lir_graph_node *to, uint32_t kind,
                     uint32_t direction) {
  // First pass: the copies, paired with their originals, chained through next[direction] last to first.
  lir_edge *reversed = nullptr;
  // No copy joins a list during this pass, so a failed allocation returns with the lists of this
  // kind unchanged; kinds copied earlier stay copied.
  for (lir_edge *edge = from->lists[kind][direction]; edge; edge = edge->next[direction]) {
    lir_edge *copy = static_cast<lir_edge *>(cmpbe_mempool_alloc(graph->pool, graph->edge_size));
    if (!copy)
      return 0;
    copy->id = ++*graph->edge_ids;
    copy->kind = static_cast<uint8_t>(kind);
    copy->pair = edge;
    edge->pair = copy;
    // Copies what the graph's user keeps behind the base record. The base itself is filled by
    // hand, because a copied link or next would tie the copy into the original's lists.
    memcpy(reinterpret_cast<char *>(copy) + sizeof(lir_edge), reinterpret_cast<const char *>(edge) + sizeof(lir_edge),
           graph->edge_size - sizeof(lir_edge));
    copy->ends[direction] = edge->ends[direction];
    copy->ends[1 - direction] = to;
    copy->next[direction] = reversed;
    reversed = copy;
  }
  // Second pass, last copy first: each joins its far end's list and goes in front of the copies chained so far,
  // so that to's list starts with the copies in the originals' order.
  lir_edge *old = to->lists[kind][direction], *head = old;
  while (reversed) {
    lir_edge *copy = reversed;
    reversed = copy->next[direction];
    // For originals A, B the chain holds B', A'. B' is handled first and then A', so to's list
    // reads A', B', then its old edges; a far end shared by both also meets A' before B'.
    push_front(copy, direction);
    copy->next[direction] = head;
    head = copy;
  }
  to->lists[kind][direction] = head;
  lir_edge **link = &to->lists[kind][direction];
  // The links in this direction could not be set while the head was still changing, so they are
  // written in one walk that stops at the first old edge.
  for (lir_edge *e = head; e != old; e = e->next[direction]) {
    e->link[direction] = link;
    link = &e->next[direction];
  }
  if (old)
    old->link[direction] = link;
  return 1;
}

int lir_graph_copy_edges(lir_graph *graph, lir_graph_node *from, lir_graph_node *to, uint32_t kind_mask,
                         uint32_t direction) {
  for (uint32_t kind = 0; kind < graph->kind_count; ++kind)
    if (kind_mask >> kind & 1u)
      if (!copy_kind(graph, from, to, kind, direction))
        return 0;
  return 1;
}

// A kind that the mask cannot express copies nothing and counts as success, as does one at or
// above the graph's kind_count.
int lir_graph_copy_edges_of_kind(lir_graph *graph, lir_graph_node *from, lir_graph_node *to, uint32_t kind,
                                 uint32_t direction) {
  if (kind >= 32)
    return 1;
  return lir_graph_copy_edges(graph, from, to, 1u << kind, direction);
}

int lir_graph_copy_all_edges(lir_graph *graph, lir_graph_node *from, lir_graph_node *to, uint32_t direction) {
  return lir_graph_copy_edges(graph, from, to, 0xffffffffu, direction);
}

// Up to three marks can be held at once; a fourth request gets LIR_MARK_NONE. A mark is generation
// * 32 + 4 * slot, so slot 2 in generation 5 gives 168. Raising the generation makes older marks
// stale without a walk over the nodes.
lir_mark lir_graph_new_mark(lir_graph *graph) {
  uint32_t slot = 0;
  while (slot < 3 && (graph->marks_in_use >> slot & 1u))
    ++slot;
  if (slot == 3)
    return LIR_MARK_NONE;
  graph->marks_in_use = static_cast<uint16_t>(graph->marks_in_use | 1u << slot);
  uint32_t generation = ++graph->generation[slot];
  if (generation <= LIR_MARK_MAX_GENERATION)
    return generation * 32 + 4 * slot;
  // The generations wrap. Every free slot restarts with the wrapping one; the slots held by running traversals
  // keep theirs. Every record of the graph is on the arena's node list (the node graphs put their nodes there
  // too), so no stale mark word survives to match a new generation.
  uint32_t restart = 0;
  for (uint32_t s = 0; s < 3; ++s)
    if (s == slot || !(graph->marks_in_use >> s & 1u)) {
      graph->generation[s] = 0;
      restart |= 1u << s;
    }
  for (lir_graph_node *node = graph->node_list; node; node = node->next)
    for (uint32_t s = 0; s < 3; ++s)
      if (restart >> s & 1u)
        node->mark[s] = 0;
  graph->generation[slot] = 1;
  return 32 + 4 * slot;
}

// Recovers the slot from the mark: 168 >> 2 is 42, and 42 & 7 is 2. The nodes keep their mark
// words, which the slot's next generation outdates.
void lir_graph_release_mark(lir_graph *graph, lir_mark mark) {
  graph->marks_in_use = static_cast<uint16_t>(graph->marks_in_use & ~(1u << ((mark >> 2) & 7u)));
}

namespace {
// One step of the explicit stack: edge is the next edge to look at, and parent is the frame below,
// or the next spare frame once popped.
struct Frame {
  lir_graph_node *node;
  lir_edge *edge;
  Frame *parent;
};
} // namespace

// On entry *count is the room in the result; on return it is the number of nodes stored, or room +
// 1 when more nodes were reached. With room for 3 and 4 reachable nodes it becomes 4, and the
// caller must not read the fourth. A null result means failure and leaves *count alone. The caller
// takes the mark beforehand and releases it afterwards.
lir_graph_node **lir_graph_postorder(cmpbe_mempool *pool, lir_graph *graph, uint32_t kind, lir_graph_node *start,
                                     uint32_t direction, lir_mark mark, uint32_t *count) {
  uint32_t capacity = *count;
  lir_graph_node **order =
      static_cast<lir_graph_node **>(cmpbe_mempool_alloc(pool, (capacity ? capacity : 1) * sizeof(*order)));
  if (!order || kind >= graph->kind_count)
    return nullptr;
  cmpbe_mempool frames;
  if (!cmpbe_mempool_init(&frames, 0, cmpbe_mempool_get_allocator(pool)))
    return nullptr;
  Frame *top = nullptr;
  Frame *spare = nullptr; // popped frames, reused so that memory follows the depth, not the node count
  uint32_t stored = 0;
  bool overflow = false;
  lir_graph_node *next = start;
  for (;;) {
    if (next) {
      Frame *frame = spare;
      if (frame)
        spare = frame->parent;
      else if (!(frame = static_cast<Frame *>(cmpbe_mempool_alloc(&frames, sizeof(Frame))))) {
        cmpbe_mempool_term(&frames);
        return nullptr;
      }
      // Marked on entry and not when stored, so a cycle cannot push a node that is still on the
      // stack.
      lir_graph_node_set_mark(next, mark);
      frame->node = next;
      frame->edge = next->lists[kind][direction];
      frame->parent = top;
      top = frame;
      next = nullptr;
    }
    if (!top)
      break;
    if (lir_edge *edge = top->edge) {
      // Advanced before going down, so that the frame resumes with the following edge when it is
      // on top again.
      top->edge = edge->next[direction];
      lir_graph_node *far = edge->ends[direction];
      if (!lir_graph_node_is_marked(far, mark))
        next = far;
      continue;
    }
    if (stored == capacity) {
      overflow = true;
      break;
    }
    order[stored++] = top->node;
    Frame *done = top;
    top = top->parent;
    done->parent = spare;
    spare = done;
  }
  cmpbe_mempool_term(&frames);
  *count = overflow ? capacity + 1 : stored;
  return order;
}
