// Small helpers the passes share: growable arrays and ordered sets in a pass's scratch pool.
#ifndef LIR_PASS_INTERNAL_H
#define LIR_PASS_INTERNAL_H

#include <stdint.h>
#include <string.h>

#include "cmpbe_mempool.h"
#include "lir_ir.h"

namespace lir_pass {

// An array of trivially copyable items in a pool; growing copies it into a block twice the size (the old block
// stays in the pool until the pool goes). push answers false when the pool fails.
template <typename T> struct PoolVec {
  cmpbe_mempool *pool = nullptr;
  T *items = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;

  PoolVec() = default;
  explicit PoolVec(cmpbe_mempool *p) : pool(p) {}
  bool reserve(uint32_t n) {
    if (n <= capacity)
      return true;
    uint32_t grown = capacity ? capacity : 8;
    while (grown < n)
      grown *= 2;
    T *fresh = static_cast<T *>(cmpbe_mempool_alloc(pool, size_t(grown) * sizeof(T)));
    if (!fresh)
      return false;
    if (count)
      memcpy(static_cast<void *>(fresh), items, size_t(count) * sizeof(T));
    items = fresh;
    capacity = grown;
    return true;
  }
  bool push(const T &item) {
    if (count == capacity && !reserve(count + 1))
      return false;
    items[count++] = item;
    return true;
  }
  T &operator[](uint32_t i) { return items[i]; }
  const T &operator[](uint32_t i) const { return items[i]; }
  T *begin() { return items; }
  T *end() { return items + count; }
  const T *begin() const { return items; }
  const T *end() const { return items + count; }
  bool empty() const { return count == 0; }
  void clear() { count = 0; }
};

// The users of a node (targets of its outgoing data edges), one per edge.
inline bool usersOf(lir_node *node, PoolVec<lir_node *> &out) {
  for (lir_edge *e = node->graph.lists[LIR_EDGE_DATA][1]; e; e = e->next[1])
    if (!out.push(reinterpret_cast<lir_node *>(e->ends[1])))
      return false;
  return true;
}

inline bool hasUses(const lir_node *node) { return node->graph.lists[LIR_EDGE_DATA][1] != nullptr; }

// The blocks of the function in block-list order.
inline lir_block *firstBlock(const lir_function *fn) { return reinterpret_cast<lir_block *>(fn->cfg->blocks->node_list); }
inline lir_block *nextBlock(const lir_block *block) { return reinterpret_cast<lir_block *>(block->graph.next); }

// Deletes a node; its operands go on the dead-node worklist.
inline void deleteNode(lir_node *node) {
  lir_node *operands[8] = {};
  uint32_t n = lir_node_num_operands(node);
  n = n < 8 ? n : 8;
  for (uint32_t i = 0; i < n; ++i)
    operands[i] = lir_node_get_operand(node, i);
  lir_node_delete(node);
  for (uint32_t i = 0; i < n; ++i)
    if (operands[i])
      lir_node_requeue(operands[i]);
}

// Deletes an ordered node once its ordering is bridged (its predecessors stay before its successors); its operands
// go on the dead-node worklist. False when the pool fails.
inline bool deleteOrdered(lir_node *node) {
  if (!lir_node_order_memory(node))
    return false;
  deleteNode(node);
  return true;
}

// Copies the ordering of `from` to `to` and leaves the copies unpaired: several nodes may take the ordering of one
// (a pairing is between two edges only).
inline void unpairOrdering(lir_node *node) {
  for (uint32_t dir = 0; dir < 2; ++dir)
    for (lir_edge *e = node->graph.lists[LIR_EDGE_ORDER][dir]; e; e = e->next[dir])
      if (e->pair) {
        if (e->pair->pair == e)
          e->pair->pair = nullptr;
        e->pair = nullptr;
      }
}
inline bool copyOrdering(lir_node *from, lir_node *to) {
  if (!lir_node_copy_order_preds(from, to) || !lir_node_copy_order_succs(from, to))
    return false;
  unpairOrdering(to);
  return true;
}
// Only the ordering predecessors, or only the successors, unpaired likewise.
inline bool copyOrderPreds(lir_node *from, lir_node *to) {
  if (!lir_node_copy_order_preds(from, to))
    return false;
  unpairOrdering(to);
  return true;
}
inline bool copyOrderSuccs(lir_node *from, lir_node *to) {
  if (!lir_node_copy_order_succs(from, to))
    return false;
  unpairOrdering(to);
  return true;
}

// Places a node built while simplification is held back (so that it stands at its block's end) right before the
// anchor; nodes of other blocks and nodes already before the anchor stay.
inline lir_node *placeBefore(lir_node *anchor, lir_node *node) {
  if (node && node->block == anchor->block && node->order_key > anchor->order_key)
    lir_node_move_before(anchor, node);
  return node;
}

// The orders a pass walks the blocks of a function in.
enum class BlockOrder { ReversePostorder, Postorder, List };

// Calls onNode for every node of a snapshot of each block taken when the walk reaches the block (nodes deleted or
// moved to another block since are skipped), then afterBlock for the block. False when a snapshot fails or a call
// answers false.
template <typename OnNode, typename AfterBlock>
bool eachSnapshotNode(cmpbe_mempool *pool, lir_function *fn, BlockOrder order, OnNode onNode, AfterBlock afterBlock) {
  lir_block_iter blocks;
  if (order != BlockOrder::List &&
      !(order == BlockOrder::ReversePostorder ? lir_block_iter_init_postorder(pool, fn, &blocks)
                                              : lir_block_iter_init_postorder_fwd(pool, fn, &blocks)))
    return false;
  for (lir_block *b = order == BlockOrder::List ? firstBlock(fn) : lir_block_iter_next(&blocks); b;
       b = order == BlockOrder::List ? nextBlock(b) : lir_block_iter_next(&blocks)) {
    lir_node_iter nodes;
    if (!lir_node_iter_init_snapshot(pool, b, &nodes))
      return false;
    while (lir_node *n = lir_node_iter_next(&nodes))
      if (n->block == b && !onNode(n))
        return false;
    if (!afterBlock(b))
      return false;
  }
  return true;
}
template <typename OnNode> bool eachSnapshotNode(cmpbe_mempool *pool, lir_function *fn, BlockOrder order, OnNode onNode) {
  return eachSnapshotNode(pool, fn, order, onNode, [](lir_block *) { return true; });
}

// Holds simplification on build back for its lifetime: builders then make exactly the node asked for.
struct NoSimplify {
  lir_context *context;
  uint32_t saved;
  explicit NoSimplify(lir_context *c) : context(c), saved(c->simplify_suspended) { c->simplify_suspended = 1; }
  ~NoSimplify() { context->simplify_suspended = saved; }
};

} // namespace lir_pass

#endif // LIR_PASS_INTERNAL_H
