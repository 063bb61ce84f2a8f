// The pass mem2reg: local variables (allocas) cut into byte intervals of at most 16 bytes become SSA values, with
// phis on the dominance frontiers where a value is live; copies between locals are split into loads and stores
// first. Sweeps repeat until one promotes nothing.
#include <string.h>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_opcode.h"
#include "lir_opt_passes.h"
#include "lir_pass_internal.h"

namespace {

using lir_pass::PoolVec;

// Compared with last - first, which is the length minus one: bytes 0 to 15 give 15 and pass, bytes
// 0 to 16 give 16 and make the local escape.
constexpr uint64_t kMaxInterval = 16;

// kCandidate has to be zero, because poolNew hands out zero-filled records and sweep never sets
// the state of a fresh one.
enum : uint32_t { kCandidate = 0, kEscaped = 1, kPromoted = 2 };
enum : uint32_t { kLoad = 0, kStore = 1, kPhi = 2 };

// A byte range with both ends inclusive. The intervals of one alloca form a list sorted by first
// and without overlaps; addInterval keeps it so. A zero type means that no access has been merged
// yet.
struct Interval {
  Interval *next;
  uint64_t first, last;
  lir_type type;
  // Index into Mem2Reg::vars. It is set in sweep only after the copies are handled, since merging
  // replaces Interval records until then.
  uint32_t var;
  uint32_t stores;
};

// Reached from the alloca's scratch word, which may be read as this type only while the node
// carries the sweep's mark.
struct AllocaRec {
  uint32_t state;
  Interval *intervals;
  lir_node *alloca;
  void *copyNode; // its node of the copy graph, null when no copy touches it
};

// What hangs on an access's or a phi's scratch word: its variable and the bytes it covers in the interval.
struct Attached {
  uint32_t kind;
  uint32_t var;
  uint64_t offset;
  uint64_t bytes;
};

// A copy between two locals is recorded twice, once from each side; buildCopyGraph drops the
// second record.
struct CopyUse {
  lir_node *copy;
  AllocaRec *alloca;
  uint32_t slot; // 0 the copy writes the alloca, 1 it reads it
  uint64_t offset;
};

// During renaming the top of the stack is the variable's current value. The bottom entry is an
// undef placed in the entry block, so the stack is not empty when an access looks at it.
struct Var {
  Interval *interval;
  AllocaRec *alloca;
  PoolVec<lir_node *> stack; // grows: one value per store and per phi on the path, never a fixed size
};

// Copy graph records.
struct CopyGraphNode {
  // Has to stay the first member: the graph hands out lir_graph_node pointers that are cast
  // straight to this record. The same holds for the edge in CopyGraphEdge.
  lir_graph_node graph;
  lir_node *pointer;
  AllocaRec *alloca; // null for other memory
  // ~0u until numberComponents visits the node, which also serves as its "not visited" test.
  uint32_t component;
  bool written, read;
};
struct CopyGraphEdge {
  lir_edge edge;
  lir_node *copy;
  // count is ~0 when the copy's length is not a constant, and copyIsPlain refuses that value.
  uint64_t sourceOffset, targetOffset, count;
};

// State of one sweep. The vectors are emptied and the mark is renewed at the start of each sweep,
// while the pool and its records live on across sweeps.
struct Mem2Reg {
  lir_context *context;
  cmpbe_mempool *pool;
  lir_function *function;
  lir_mark mark;
  PoolVec<AllocaRec *> allocas;
  PoolVec<CopyUse> copies;
  PoolVec<Var> vars;
  bool changed;
};

// Zero-filled memory without a constructor call, so T must be a type for which all zero bits is a
// valid start. Null when the pool fails.
template <typename T> T *poolNew(cmpbe_mempool *pool) {
  T *record = static_cast<T *>(cmpbe_mempool_alloc(pool, sizeof(T)));
  if (record)
    memset(static_cast<void *>(record), 0, sizeof(T));
  return record;
}

bool isConstant(const lir_node *node) { return node->opcode == LIR_OP_CONSTANT; }
bool isAllOnes(uint64_t v) { return v == ~uint64_t(0); }

// Order of preference when accesses of different kinds share an interval: the lowest rank wins, so
// an int and a float access give an int variable.
uint32_t kindRank(uint32_t kind) {
  switch (kind) {
  case lir_kind_int:
    return 0;
  case lir_kind_float:
    return 1;
  case lir_kind_ptr:
    return 2;
  case lir_kind_bool:
    return 3;
  case lir_kind_none:
    return 4;
  default:
    return 5;
  }
}

// The interval's type merged with an access type t at byte offset b: the smaller width class, the kind of lower
// rank (a pointer counts as an integer), the width lowered until the access's offset and the interval's length
// are whole components, as many components as the interval holds.
void mergeType(Interval *in, lir_type t, uint64_t b) {
  // b must lie inside the interval, or b - in->first would wrap. For a 12-byte interval and a
  // 64-bit access at relative offset 4, 8-byte components divide neither number, so the width
  // drops to 4-byte components, three of them.
  uint32_t width = lir_type_width_class(t), kind = lir_type_get_kind(t);
  if (in->type) {
    if (lir_type_width_class(in->type) < width)
      width = lir_type_width_class(in->type);
    if (kindRank(lir_type_get_kind(in->type)) <= kindRank(kind))
      kind = lir_type_get_kind(in->type);
  }
  // Done after the ranking, so a pointer still outranks bool and none before it turns into an
  // integer.
  if (kind == lir_kind_ptr)
    kind = lir_kind_int;
  if (width > lir_width_64)
    width = lir_width_64;
  // The component count follows from the final length, so the merged type always spans the whole
  // interval, whatever the size of the access.
  uint64_t length = in->last - in->first + 1;
  while (width > 0 && (((b - in->first) % lir_width_class_bytes(width)) || length % lir_width_class_bytes(width)))
    --width;
  in->type = lir_type_make(kind, width, uint32_t(length / lir_width_class_bytes(width)));
}

// Adds [first, last] with the access type to the alloca's sorted intervals, merging every overlapping one. False
// when the result is longer than 16 bytes.
bool addInterval(Mem2Reg &m, AllocaRec *rec, uint64_t first, uint64_t last, lir_type type, bool store) {
  // Skips the intervals that end before the new one. The test is strict, so neighbours such as [0,
  // 3] and [4, 7] stay two variables.
  Interval **link = &rec->intervals;
  while (*link && (*link)->last < first)
    link = &(*link)->next;
  Interval *merged = poolNew<Interval>(m.pool);
  if (!merged)
    return false;
  merged->first = first;
  merged->last = last;
  PoolVec<Interval *> absorbed(m.pool);
  // Testing against the original last is enough: an absorbed interval can extend the result, but
  // the next one in the list does not overlap the absorbed one. With [0, 3] and [8, 11] present,
  // adding [2, 9] absorbs both and yields [0, 11].
  while (*link && (*link)->first <= last) {
    Interval *old = *link;
    if (!absorbed.push(old))
      return false;
    merged->first = old->first < merged->first ? old->first : merged->first;
    merged->last = old->last > merged->last ? old->last : merged->last;
    merged->stores += old->stores;
    *link = old->next;
  }
  merged->next = *link;
  *link = merged;
  // The list already holds the oversized interval here. Callers must treat false as an escape of
  // the local and not go on using its intervals.
  if (merged->last - merged->first >= kMaxInterval)
    return false;
  // The old types are merged only now because mergeType needs the final bounds. Merging at
  // old->first covers all accesses inside the old interval, as they sit at whole components from
  // that point.
  for (Interval *old : absorbed)
    if (old->type)
      mergeType(merged, old->type, old->first);
  mergeType(merged, type, first);
  merged->stores += store;
  return true;
}

// Needs the whole range inside one interval; a range that only overlaps one, or spans two, gives
// null.
Interval *intervalAt(AllocaRec *rec, uint64_t first, uint64_t last) {
  for (Interval *in = rec->intervals; in; in = in->next)
    if (in->first <= first && last <= in->last)
      return in;
  return nullptr;
}

// The mark is tested before the scratch word is read, since the word means something only for
// nodes marked in this sweep. Null therefore also stands for "not a local of this function's set".
AllocaRec *recOf(Mem2Reg &m, lir_node *node) {
  if (node->opcode != LIR_OP_ALLOCA || !lir_graph_node_is_marked(&node->graph, m.mark))
    return nullptr;
  return reinterpret_cast<AllocaRec *>(node->scratch);
}

// A store is measured by the value it writes, operand 1; splitCopy, for one, builds stores whose
// own type is 0.
uint64_t accessBytes(const lir_node *access) {
  lir_type t = access->opcode == LIR_OP_STORE ? lir_node_get_operand(access, 1)->type : access->type;
  return lir_type_byte_size(t);
}
lir_type accessType(const lir_node *access) {
  return access->opcode == LIR_OP_STORE ? lir_node_get_operand(access, 1)->type : access->type;
}

// Walks the uses of an alloca through constant adds; fn(user, slot, offset) answers false to stop (escape).
template <typename Fn> bool walkUses(Mem2Reg &m, lir_node *alloca, Fn fn) {
  struct Item {
    lir_node *node;
    uint64_t offset;
  };
  // A work list of address nodes with their byte distance from the alloca. fn must leave the user
  // in place, because the next edge is read after it returns.
  PoolVec<Item> work(m.pool);
  if (!work.push({alloca, 0}))
    return false;
  while (!work.empty()) {
    Item item = work[--work.count];
    for (lir_edge *e = item.node->graph.lists[LIR_EDGE_DATA][1]; e; e = e->next[1]) {
      auto *user = reinterpret_cast<lir_node *>(e->ends[1]);
      auto *edge = reinterpret_cast<lir_node_edge *>(e);
      // A pointer that enters a phi is not followed: it may name different memory on each path, so
      // the test below turns it into an escape.
      if (user->opcode == LIR_OP_IADD && !edge->phi_input) {
        lir_node *other = lir_node_get_operand(user, 1 - edge->slot);
        if (other && isConstant(other)) {
          uint64_t step = lir_const_get_u64(other, 0), next = item.offset + step;
          // Offsets only grow. From offset 8, a step of 2^64 - 4 wraps to 4, which is less than 8,
          // and the walk gives up.
          if (next < item.offset || !work.push({user, next}))
            return false;
          continue;
        }
      }
      // An add with a non-constant operand also lands here as an ordinary user, and
      // collectIntervals refuses it because the offset is unknown.
      if (edge->phi_input || !fn(user, edge->slot, item.offset))
        return false;
    }
  }
  return true;
}

// Step 2: the intervals of one alloca, the copies touching it; false when it escapes.
bool collectIntervals(Mem2Reg &m, AllocaRec *rec) {
  // Renaming and liveness reach blocks through their post-order number only. An access in a block
  // without one could not be rewritten, so it makes the local escape.
  if (rec->alloca->block->postorder < 0)
    return false;
  return walkUses(m, rec->alloca, [&](lir_node *user, uint32_t slot, uint64_t offset) {
    if (user->block->postorder < 0)
      return false;
    // Slot 0 is the address. A store that has the alloca in slot 1 writes the address itself to
    // memory, which is an escape.
    if ((user->opcode == LIR_OP_LOAD || user->opcode == LIR_OP_STORE) && slot == 0) {
      uint64_t bytes = accessBytes(user);
      // Refuses an access of no bytes, which has no last byte, and one whose last byte would wrap
      // past the top of the offset range.
      if (!bytes || offset + (bytes - 1) < offset)
        return false;
      return addInterval(m, rec, offset, offset + bytes - 1, accessType(user), user->opcode == LIR_OP_STORE);
    }
    // Only recorded here: a copy adds no interval by itself, since its pieces are later cut along
    // the intervals that loads and stores ask for. Slots 0 and 1 are the target and the source.
    if (user->opcode == LIR_OP_MEMCPY && slot <= 1)
      return m.copies.push({user, rec, slot, offset});
    return false;
  });
}

// ---- copies ----

struct CopyGraph {
  lir_graph *graph;
  cutils_ptr_map others; // pointer of other memory -> its graph node
};

// One node per local, found through copyNode, and one per distinct pointer node for other memory.
// Null means an allocation failed.
CopyGraphNode *graphNodeOf(Mem2Reg &m, CopyGraph &g, lir_node *pointer, AllocaRec *rec) {
  void *known = nullptr;
  if (rec) {
    if (rec->copyNode)
      return static_cast<CopyGraphNode *>(rec->copyNode);
  } else if (cutils_ptr_map_get(&g.others, pointer, &known) == DRV_STATUS_OK && known) {
    return static_cast<CopyGraphNode *>(known);
  }
  auto *node = reinterpret_cast<CopyGraphNode *>(lir_graph_new_node(g.graph));
  if (!node)
    return nullptr;
  lir_graph_node_push_front(g.graph, &node->graph);
  node->pointer = pointer;
  node->alloca = rec;
  node->component = ~0u;
  if (rec)
    rec->copyNode = node;
  else if (cutils_ptr_map_insert(&g.others, pointer, node) != DRV_STATUS_OK)
    return nullptr;
  return node;
}

// A copy operand as a local and a byte offset in it, through constant adds; rec null for other memory.
struct Side {
  // For a local, pointer is the alloca itself and offset the sum of the adds. For other memory,
  // pointer is the operand as the copy holds it and offset is 0.
  lir_node *pointer;
  AllocaRec *rec;
  uint64_t offset;
};
// Follows adds towards a marked alloca: (alloca + 8) + 4 gives the alloca with offset 12. If the
// chain ends elsewhere the partial sum is dropped and the operand is returned whole, so its adds
// are not counted twice.
Side resolve(Mem2Reg &m, lir_node *operand) {
  uint64_t offset = 0;
  for (lir_node *p = operand;;) {
    if (AllocaRec *rec = recOf(m, p))
      return {p, rec, offset};
    if (p->opcode != LIR_OP_IADD)
      break;
    lir_node *a = lir_node_get_operand(p, 0), *b = lir_node_get_operand(p, 1);
    if (isConstant(b)) {
      offset += lir_const_get_u64(b, 0);
      p = a;
    } else if (isConstant(a)) {
      offset += lir_const_get_u64(a, 0);
      p = b;
    } else {
      break;
    }
  }
  return {operand, nullptr, 0};
}

bool buildCopyGraph(Mem2Reg &m, CopyGraph &g) {
  g.graph = lir_graph_new(m.pool, nullptr, nullptr, sizeof(CopyGraphNode), sizeof(CopyGraphEdge), 1);
  if (!g.graph)
    return false;
  cutils_ptr_map_init(&g.others, m.pool, cmpbe_mempool_alloc_cb, nullptr);
  cutils_ptr_map seen;
  cutils_ptr_map_init(&seen, m.pool, cmpbe_mempool_alloc_cb, nullptr);
  for (const CopyUse &c : m.copies) {
    // Without this check a copy between two locals would get two edges and be split twice.
    if (cutils_ptr_map_contains(&seen, c.copy))
      continue;
    if (cutils_ptr_map_insert(&seen, c.copy, c.copy) != DRV_STATUS_OK)
      return false;
    Side target = resolve(m, lir_node_get_operand(c.copy, 0)), source = resolve(m, lir_node_get_operand(c.copy, 1));
    // Each step depends on the one before, so a failure in any of them leaves edge null and is
    // caught by the single test below.
    CopyGraphNode *to = graphNodeOf(m, g, target.pointer, target.rec);
    CopyGraphNode *from = to ? graphNodeOf(m, g, source.pointer, source.rec) : nullptr;
    auto *edge = from ? reinterpret_cast<CopyGraphEdge *>(lir_graph_add_edge(g.graph, &from->graph, &to->graph, 0))
                      : nullptr;
    if (!edge)
      return false;
    edge->copy = c.copy;
    edge->sourceOffset = source.offset;
    edge->targetOffset = target.offset;
    lir_node *count = lir_node_get_operand(c.copy, 2);
    edge->count = isConstant(count) ? lir_const_get_u64(count, 0) : ~uint64_t(0);
    to->written = true;
    from->read = true;
  }
  return true;
}

// Numbers the connected components of the copy graph; the members of each component in visiting order.
bool numberComponents(Mem2Reg &m, CopyGraph &g, PoolVec<PoolVec<CopyGraphNode *>> &components) {
  // A breadth-first visit that ignores the direction of the copies. members is both the queue and
  // the result, hence the bound that is read again on each turn.
  for (lir_graph_node *n = g.graph->node_list; n; n = n->next) {
    auto *start = reinterpret_cast<CopyGraphNode *>(n);
    if (start->component != ~0u)
      continue;
    if (!components.push(PoolVec<CopyGraphNode *>(m.pool)))
      return false;
    // The reference stays valid for the rest of this turn because components gets no further push
    // until the next start node.
    PoolVec<CopyGraphNode *> &members = components[components.count - 1];
    start->component = components.count - 1;
    if (!members.push(start))
      return false;
    for (uint32_t i = 0; i < members.count; ++i)
      for (uint32_t dir = 0; dir < 2; ++dir)
        for (lir_edge *e = members[i]->graph.lists[0][dir]; e; e = e->next[dir]) {
          // dir 0 walks incoming copies and finds the source in ends[0]; dir 1 walks outgoing ones
          // and finds the target in ends[1].
          auto *far = reinterpret_cast<CopyGraphNode *>(e->ends[dir]);
          if (far->component != ~0u)
            continue;
          far->component = start->component;
          if (!members.push(far))
            return false;
        }
  }
  return true;
}

// Only a copy of constant length whose operands 3 and 4 are both constant zero may be split. Any
// other one makes its whole component escape.
bool copyIsPlain(const CopyGraphEdge *e) {
  lir_node *a = lir_node_get_operand(e->copy, 3), *b = lir_node_get_operand(e->copy, 4);
  return !isAllOnes(e->count) && isConstant(a) && isConstant(b) && lir_const_is_zero(a) && lir_const_is_zero(b);
}

// Adds the intervals of `from` inside [fromOffset, fromOffset + count) to `to`, shifted, as byte vectors. *grew
// tells whether `to` gained bytes. False when an interval grows past 16 bytes or an allocation fails.
bool copyIntervals(Mem2Reg &m, AllocaRec *from, uint64_t fromOffset, AllocaRec *to, uint64_t toOffset,
                   uint64_t count, bool *grew) {
  for (Interval *in = from->intervals; in; in = in->next) {
    // Clips the interval to the copied range. With interval [4, 11], fromOffset 8, count 8 and
    // toOffset 0, the common part is [8, 11] and lands at [0, 3] on the other side.
    uint64_t first = in->first > fromOffset ? in->first : fromOffset;
    uint64_t last = in->last < fromOffset + count - 1 ? in->last : fromOffset + count - 1;
    if (first > last || in->last < fromOffset || in->first > fromOffset + count - 1)
      continue;
    uint64_t a = first - fromOffset + toOffset, b = last - fromOffset + toOffset;
    lir_type bytes = lir_type_make(lir_kind_int, lir_width_8, uint32_t(b - a + 1));
    // Both sides are read and written as bytes by the pieces.
    mergeType(in, bytes, first);
    // A piece already inside one interval changes only the type there. Leaving *grew alone in that
    // case is what lets the loop in handleCopies come to rest.
    if (Interval *there = intervalAt(to, a, b)) {
      mergeType(there, bytes, a);
      continue;
    }
    if (!addInterval(m, to, a, b, bytes, false))
      return false;
    *grew = true;
  }
  return true;
}

lir_node *before(lir_node *anchor, lir_node *node) { return lir_pass::placeBefore(anchor, node); }

// Offset 0 adds no nodes. Otherwise the constant goes in ahead of the add that uses it, both
// before the anchor. Null on failure.
lir_node *offsetAddress(Mem2Reg &m, lir_node *anchor, lir_node *base, uint64_t offset) {
  if (!offset)
    return base;
  lir_type t = lir_type_make(lir_kind_int, lir_type_width_class(base->type), 1);
  lir_node *c = before(anchor, lir_build_const_u64(m.context, anchor->block, t, 1, &offset));
  return c ? before(anchor, lir_build_binary(m.context, anchor->block, LIR_OP_IADD, base->type, base, c)) : nullptr;
}

// An ordered access where the copy was.
bool orderLikeCopy(lir_node *copy, lir_node *access, bool ordered) {
  if (!ordered)
    return true;
  // The access is first pinned in the copy's block, then moved directly ahead of the copy, and
  // then takes over its ordering. The copy must still be in place for this, so splitCopy deletes
  // it last.
  lir_node_pin_at_block_end(access, copy->block);
  lir_node_move_before(copy, access);
  return lir_pass::copyOrdering(copy, access);
}

// Splits one copy into a load and a store per interval piece of the copied range.
bool splitCopy(Mem2Reg &m, CopyGraphEdge *e) {
  lir_node *copy = e->copy;
  auto *to = reinterpret_cast<CopyGraphNode *>(e->edge.ends[1]);
  auto *from = reinterpret_cast<CopyGraphNode *>(e->edge.ends[0]);
  // The local whose intervals dictate the cut, the target if it is one. When both sides are
  // locals, the exchange in handleCopies has made each piece fit into one interval on either side.
  AllocaRec *side = to->alloca ? to->alloca : from->alloca;
  uint64_t sideOffset = to->alloca ? e->targetOffset : e->sourceOffset;
  // Bytes of the range outside the intervals are not copied. No load reads them from a local
  // target, and no store has written them in a local source.
  for (Interval *in = side->intervals; in; in = in->next) {
    uint64_t first = in->first > sideOffset ? in->first : sideOffset;
    uint64_t end = sideOffset + e->count - 1, last = in->last < end ? in->last : end;
    if (in->last < sideOffset || in->first > end || first > last)
      continue;
    // piece is the distance from the start of the copied range, so the same number serves both
    // sides, each with its own base offset.
    uint64_t piece = first - sideOffset, bytes = last - first + 1;
    lir_type type = lir_type_make(lir_kind_int, lir_width_8, uint32_t(bytes));
    auto alignmentFor = [&](CopyGraphNode *n) -> uint32_t {
      if (n->alloca)
        return 1;
      if (lir_type_address_space(n->pointer->type) == 9)
        return 1;
      // The lowest set bit of the two numbers is the largest power of two that divides both. With
      // payload 16 and piece 4 the sum of bits is 20 and the result 4; for piece 0 it stays 16.
      uint64_t bits = piece | copy->payload[0];
      return bits ? uint32_t(bits & -bits) : 1u << 31;
    };
    lir_node *src = from->alloca ? offsetAddress(m, copy, from->pointer, e->sourceOffset + piece)
                                 : offsetAddress(m, copy, from->pointer, piece);
    lir_node *load = src ? before(copy, lir_build_unary_imm(m.context, copy->block, LIR_OP_LOAD, type,
                                                            alignmentFor(from), src))
                         : nullptr;
    // A load from a local must keep its place among the other accesses, because renaming reads the
    // variable's value in node order.
    if (!load || !orderLikeCopy(copy, load, from->alloca || lir_node_has_side_effects(m.context, load)))
      return false;
    lir_node *dst = to->alloca ? offsetAddress(m, copy, to->pointer, e->targetOffset + piece)
                               : offsetAddress(m, copy, to->pointer, piece);
    lir_node *store = dst ? before(copy, lir_build_binary_imm(m.context, copy->block, LIR_OP_STORE, 0,
                                                              alignmentFor(to), dst, load))
                          : nullptr;
    if (!store || !orderLikeCopy(copy, store, true))
      return false;
    // The new accesses are byte vectors, so the intervals must accept byte components before
    // promotion. Copies to or from other memory are not seen by copyIntervals and get this merge
    // only here.
    if (to->alloca) {
      if (Interval *target = intervalAt(to->alloca, e->targetOffset + piece, e->targetOffset + piece + bytes - 1)) {
        target->stores++;
        mergeType(target, type, e->targetOffset + piece);
      }
    }
    if (from->alloca)
      if (Interval *source = intervalAt(from->alloca, e->sourceOffset + piece, e->sourceOffset + piece + bytes - 1))
        mergeType(source, type, e->sourceOffset + piece);
  }
  // Last, since the copy is the anchor before which the pieces are placed and the origin of their
  // ordering.
  return lir_pass::deleteOrdered(copy);
}

// Works on whole components, because a copy left unsplit keeps the locals on both its ends in
// memory. An escape is no failure; false means that an allocation or a rewrite failed.
bool handleCopies(Mem2Reg &m) {
  if (m.copies.empty())
    return true;
  CopyGraph g{};
  PoolVec<PoolVec<CopyGraphNode *>> components(m.pool);
  if (!buildCopyGraph(m, g) || !numberComponents(m, g, components))
    return false;
  for (PoolVec<CopyGraphNode *> &members : components) {
    bool escapes = false;
    uint32_t written = 0, read = 0;
    for (CopyGraphNode *n : members) {
      // One escaped local spoils the whole component: its copies must stay, and their other ends
      // are addressed by them.
      if (n->alloca && n->alloca->state == kEscaped)
        escapes = true;
      if (!n->alloca) {
        written += n->written;
        read += n->read;
      }
      // Going through outgoing edges only visits each copy once, at its source.
      for (lir_edge *e = n->graph.lists[0][1]; e; e = e->next[1])
        if (!copyIsPlain(reinterpret_cast<CopyGraphEdge *>(e)))
          escapes = true;
    }
    // If data goes from other memory through a local to other memory, bytes that no load or store
    // touches in the local have no interval. Splitting would drop them, so such a component keeps
    // its copies.
    if (written && read)
      escapes = true;
    // The boundaries of each side of a copy between two locals go to the other side until nothing changes, so
    // that every piece lies inside one interval on both sides.
    for (bool grew = !escapes; grew && !escapes;) {
      grew = false;
      for (CopyGraphNode *n : members)
        for (lir_edge *e = n->graph.lists[0][1]; e && !escapes; e = e->next[1]) {
          auto *c = reinterpret_cast<CopyGraphEdge *>(e);
          auto *to = reinterpret_cast<CopyGraphNode *>(e->ends[1]);
          if (!n->alloca || !to->alloca)
            continue;
          if (!copyIntervals(m, n->alloca, c->sourceOffset, to->alloca, c->targetOffset, c->count, &grew) ||
              !copyIntervals(m, to->alloca, c->targetOffset, n->alloca, c->sourceOffset, c->count, &grew))
            escapes = true;
        }
    }
    // All locals of the component share the verdict, so sweep makes no variables for them and
    // their copies remain as they were.
    if (escapes) {
      for (CopyGraphNode *n : members)
        if (n->alloca)
          n->alloca->state = kEscaped;
      continue;
    }
    PoolVec<CopyGraphEdge *> edges(m.pool);
    for (CopyGraphNode *n : members)
      for (lir_edge *e = n->graph.lists[0][1]; e; e = e->next[1])
        if (!edges.push(reinterpret_cast<CopyGraphEdge *>(e)))
          return false;
    for (CopyGraphEdge *e : edges)
      if (!splitCopy(m, e))
        return false;
    // Makes sweep report progress even if no variable comes out of it, so that the pass looks at
    // the rewritten code again.
    m.changed = true;
  }
  return true;
}

// ---- promotion ----

struct BlockInfo {
  // Bit sets with one bit per variable. stores holds every variable the block writes, defs only
  // those it overwrites completely; live is the state at the block's entry.
  uint64_t *exposed, *defs, *live, *stores;
};

// Variable 70, for example, is bit 6 of word 1.
bool testBit(const uint64_t *set, uint32_t i) { return set[i / 64] >> (i % 64) & 1; }
void setBit(uint64_t *set, uint32_t i) { set[i / 64] |= uint64_t(1) << (i % 64); }

// Allocas carry the same mark but an AllocaRec in their scratch word, so they must be kept out of
// this cast.
Attached *attachedOf(Mem2Reg &m, lir_node *node) {
  return lir_graph_node_is_marked(&node->graph, m.mark) && node->opcode != LIR_OP_ALLOCA
             ? reinterpret_cast<Attached *>(node->scratch)
             : nullptr;
}

bool attach(Mem2Reg &m, lir_node *node, Attached value) {
  auto *a = poolNew<Attached>(m.pool);
  if (!a)
    return false;
  *a = value;
  node->scratch = reinterpret_cast<uintptr_t>(a);
  lir_graph_node_set_mark(&node->graph, m.mark);
  return true;
}

// Runs after the copies are split, so the users left are loads and stores, including the new
// pieces. Needs Interval::var to be set already. An access without an interval is reported as a
// failure.
bool recordAccesses(Mem2Reg &m, AllocaRec *rec) {
  return walkUses(m, rec->alloca, [&](lir_node *user, uint32_t, uint64_t offset) {
    uint64_t bytes = accessBytes(user);
    Interval *in = intervalAt(rec, offset, offset + bytes - 1);
    return in && attach(m, user, {user->opcode == LIR_OP_STORE ? kStore : kLoad, in->var, offset - in->first, bytes});
  });
}

lir_type varType(const Var &v) { return v.interval->type; }
uint64_t varBytes(const Var &v) { return v.interval->last - v.interval->first + 1; }

// The lanes of the variable an access at this offset covers, in the variable's components.
lir_swizzle coveredLanes(const Var &v, const Attached &a, bool intoPlace) {
  // The divisions are exact because mergeType lowered the width until they are. With 4-byte
  // components, an access of 8 bytes at offset 8 has first 2 and n 2: reading gives lanes 2, 3;
  // placing puts lanes 0, 1 at positions 2 and 3.
  uint32_t w = lir_width_class_bytes(lir_type_width_class(varType(v)));
  uint32_t first = uint32_t(a.offset / w), n = uint32_t(a.bytes / w);
  lir_swizzle s = lir_swizzle_undef();
  for (uint32_t i = 0; i < n && first + i < 16; ++i) {
    if (intoPlace)
      s.lane[first + i] = int8_t(i);
    else
      s.lane[i] = int8_t(first + i);
  }
  return s;
}

lir_node *swizzle(Mem2Reg &m, lir_node *anchor, lir_type type, lir_swizzle lanes, lir_node *value) {
  uint32_t words[4];
  lir_swizzle_to_words(lanes, words);
  return before(anchor, lir_build_swizzle(m.context, anchor->block, type, words, value));
}

// Changes the type and keeps the bits, so callers must pass a type of the same byte size as the
// value.
lir_node *reinterpret(Mem2Reg &m, lir_node *anchor, lir_type type, lir_node *value) {
  if (value->type == type)
    return value;
  return before(anchor, lir_build_unary(m.context, anchor->block, LIR_OP_COPY, type, value));
}

// The value a load reads out of the variable's current value.
lir_node *loadValue(Mem2Reg &m, const Var &v, const Attached &a, lir_node *load, lir_node *current) {
  // Equal types mean equal sizes, so the load covers the whole interval and needs no lane
  // selection.
  if (load->type == varType(v))
    return current;
  lir_type vt = varType(v);
  // The part is cut out in the variable's own components first and takes the load's type after
  // that, because lanes are numbered in the variable's component width.
  uint32_t w = lir_type_width_class(vt), n = uint32_t(a.bytes / lir_width_class_bytes(w));
  lir_node *part = current;
  if (n != lir_type_count(vt) || a.offset)
    part = swizzle(m, load, lir_type_make(lir_type_get_kind(vt), w, n), coveredLanes(v, a, false), current);
  return part ? reinterpret(m, load, load->type, part) : nullptr;
}

// The variable's value after a store.
lir_node *storeValue(Mem2Reg &m, const Var &v, const Attached &a, lir_node *store, lir_node *current) {
  lir_type vt = varType(v);
  lir_node *value = lir_node_get_operand(store, 1);
  if (value->type == vt)
    return value;
  uint32_t w = lir_type_width_class(vt), n = uint32_t(a.bytes / lir_width_class_bytes(w));
  lir_node *cast = reinterpret(m, store, lir_type_make(lir_type_get_kind(vt), w, n), value);
  // As many components as the variable has means the store covers it all, and the old value is not
  // needed.
  if (!cast || n == lir_type_count(vt))
    return cast;
  lir_node *placed = swizzle(m, store, vt, coveredLanes(v, a, true), cast);
  if (!placed)
    return nullptr;
  // Picks for each lane between the old value (0) and the stored one (1). A store of 8 bytes at
  // offset 8 into four 4-byte components selects 0, 0, 1, 1.
  lir_swizzle select = lir_swizzle_undef();
  for (uint32_t i = 0; i < lir_type_count(vt); ++i)
    select.lane[i] = 0;
  lir_swizzle covered = coveredLanes(v, a, true);
  for (uint32_t i = 0; i < 16; ++i)
    if (covered.lane[i] >= 0)
      select.lane[i] = 1;
  uint32_t words[4];
  lir_swizzle_to_words(select, words);
  lir_node *parts[2] = {current, placed};
  return before(store, lir_build_vector_combine(m.context, store->block, vt, words, 2, parts));
}

bool promote(Mem2Reg &m) {
  lir_function *fn = m.function;
  lir_cfg *cfg = fn->cfg;
  // V can be 0 when the promoted locals have no accesses at all; the sizes below are raised to 1
  // so that no empty block is requested from the pool.
  uint32_t V = m.vars.count, words = (V + 63) / 64, B = cfg->block_count;
  auto *infos = static_cast<BlockInfo *>(cmpbe_mempool_alloc(m.pool, sizeof(BlockInfo) * (B ? B : 1)));
  if (!infos)
    return false;
  for (uint32_t b = 0; b < B; ++b) {
    // One zeroed allocation per block, cut into the four sets of equal length.
    auto *bits = static_cast<uint64_t *>(cmpbe_mempool_alloc(m.pool, sizeof(uint64_t) * 4 * (words ? words : 1)));
    if (!bits)
      return false;
    memset(bits, 0, sizeof(uint64_t) * 4 * (words ? words : 1));
    infos[b] = {bits, bits + words, bits + 2 * words, bits + 3 * words};
  }
  // Upward-exposed uses and definitions: the first access of each variable in each block decides exposure; only
  // stores that cover their interval kill. A partial store reads the value it completes.
  PoolVec<uint32_t> seen(m.pool);
  auto *seenBits = static_cast<uint64_t *>(cmpbe_mempool_alloc(m.pool, sizeof(uint64_t) * (words ? words : 1)));
  if (!seenBits)
    return false;
  memset(seenBits, 0, sizeof(uint64_t) * (words ? words : 1));
  for (uint32_t b = 0; b < B; ++b) {
    lir_block *block = cfg->postorder[b];
    BlockInfo &info = infos[block->postorder];
    for (lir_node *n = block->first; n; n = n->next) {
      Attached *a = attachedOf(m, n);
      if (!a || a->kind == kPhi)
        continue;
      // A store of 4 bytes into an 8-byte variable does not cover it: it sets stores but not defs,
      // and exposes the variable if it comes first.
      bool covers = a->kind == kStore && a->offset == 0 && a->bytes == varBytes(m.vars[a->var]);
      if (a->kind == kStore)
        setBit(info.stores, a->var);
      if (!testBit(seenBits, a->var)) {
        setBit(seenBits, a->var);
        if (!seen.push(a->var))
          return false;
        if (!covers)
          setBit(info.exposed, a->var);
      }
      if (covers)
        setBit(info.defs, a->var);
    }
    // Clears only the bits this block set, so the cost follows the number of variables it uses and
    // not V.
    for (uint32_t v : seen)
      seenBits[v / 64] &= ~(uint64_t(1) << (v % 64));
    seen.clear();
  }
  // Liveness over a work list seeded in post-order.
  PoolVec<lir_block *> work(m.pool);
  for (uint32_t b = 0; b < B; ++b)
    if (!work.push(cfg->postorder[b]))
      return false;
  while (!work.empty()) {
    lir_block *block = work[--work.count];
    BlockInfo &info = infos[block->postorder];
    bool changed = false;
    for (uint32_t w = 0; w < words; ++w) {
      uint64_t out = 0;
      for (lir_edge *e = block->graph.lists[0][1]; e; e = e->next[1]) {
        auto *succ = reinterpret_cast<lir_block *>(e->ends[1]);
        if (succ->postorder >= 0)
          out |= infos[succ->postorder].live[w];
      }
      // Live at entry: read before being overwritten, or needed by a successor and not overwritten
      // here. Bits are only ever added, so the work list runs dry.
      uint64_t live = info.exposed[w] | (out & ~info.defs[w]);
      changed |= live != info.live[w];
      info.live[w] = live;
    }
    if (changed)
      for (lir_edge *e = block->graph.lists[0][0]; e; e = e->next[0]) {
        auto *pred = reinterpret_cast<lir_block *>(e->ends[0]);
        if (pred->postorder >= 0 && !work.push(pred))
          return false;
      }
  }
  // Phis on the iterated dominance frontiers of the storing blocks, where the variable is live.
  auto *placed = static_cast<uint8_t *>(cmpbe_mempool_alloc(m.pool, B ? B : 1));
  if (!placed)
    return false;
  // Seeds the list with every storing block, partial stores included, since each of them changes
  // the value. placed is cleared per variable and prevents a second phi in the same block.
  for (uint32_t v = 0; v < V; ++v) {
    memset(placed, 0, B ? B : 1);
    work.clear();
    for (uint32_t b = 0; b < B; ++b)
      if (testBit(infos[b].stores, v) && !work.push(cfg->postorder[b]))
        return false;
    while (!work.empty()) {
      lir_block *x = work[--work.count];
      cmpbe_ptrset_iter it;
      cmpbe_ptrset_iter_init(&it, lir_block_dom_frontier(x));
      while (auto *y = static_cast<lir_block *>(cmpbe_ptrset_iter_next(&it))) {
        // Where the variable is not live nothing would read the phi, so none is built and the walk
        // does not continue from that block.
        if (y->postorder < 0 || placed[y->postorder] || !testBit(infos[y->postorder].live, v))
          continue;
        placed[y->postorder] = 1;
        lir_node *phi = lir_build_phi_typed(m.context, y, varType(m.vars[v]));
        // The phi is itself a new value, so its block joins the list and its own frontier is
        // visited too. Its inputs are filled in during renaming.
        if (!phi || !attach(m, phi, {kPhi, v, 0, 0}) || !work.push(y))
          return false;
      }
    }
  }
  // Renaming over the dominator tree.
  lir_block *entry = cfg->entry;
  // A load that no store reaches gets this value. Lying in the entry block, it also serves as the
  // phi input on paths without a store.
  for (Var &v : m.vars) {
    // At the head of the entry block, where every use can see it.
    lir_node *undef = lir_node_new(entry, LIR_OP_UNDEF, varType(v));
    if (!undef || !v.stack.push(undef))
      return false;
    if (entry->first != undef)
      lir_node_move_before(entry->first, undef);
  }
  // One step of a recursion kept on an explicit stack: children remembers where to resume, and log
  // the height of the push log when the block was entered.
  struct Frame {
    lir_block *block;
    uint32_t log;
    cmpbe_ptrset_iter children;
    bool entered;
  };
  PoolVec<uint32_t> log(m.pool); // the variable of every push, to cut the stacks back
  PoolVec<Frame> stack(m.pool);
  if (!stack.push({entry, 0, {}, false}))
    return false;
  while (!stack.empty()) {
    // Fetched anew on every turn, since a push may move the frames. After a child is pushed, the
    // loop continues without touching f.
    Frame &f = stack[stack.count - 1];
    if (!f.entered) {
      f.entered = true;
      f.log = log.count;
      lir_block *block = f.block;
      // Phis take effect at the block's start, so their values are pushed before any access of the
      // block is looked at.
      for (lir_list_cell *c = block->phi_list; c; c = c->next) {
        Attached *a = attachedOf(m, static_cast<lir_node *>(c->item));
        if (a && a->kind == kPhi && (!m.vars[a->var].stack.push(static_cast<lir_node *>(c->item)) || !log.push(a->var)))
          return false;
      }
      // A snapshot, because the loop below inserts nodes into the block and deletes the accesses
      // as it goes.
      lir_node_iter nodes;
      if (!lir_node_iter_init_snapshot(m.pool, block, &nodes))
        return false;
      while (lir_node *n = lir_node_iter_next(&nodes)) {
        Attached *a = attachedOf(m, n);
        if (!a || a->kind == kPhi)
          continue;
        Var &v = m.vars[a->var];
        lir_node *current = v.stack[v.stack.count - 1];
        if (a->kind == kLoad) {
          lir_node *value = loadValue(m, v, *a, n, current);
          if (!value)
            return false;
          // The new value was placed before the load, so it is available to all users of the load.
          lir_node_replace_uses(n, value);
        } else {
          lir_node *value = storeValue(m, v, *a, n, current);
          if (!value || !v.stack.push(value) || !log.push(a->var))
            return false;
        }
        if (!lir_pass::deleteOrdered(n))
          return false;
      }
      // Only after the block's accesses are done is the top of each stack the value that leaves
      // the block. A phi in a loop header thus gets its input from the back edge when the block at
      // the loop's end is visited.
      for (lir_edge *e = block->graph.lists[0][1]; e; e = e->next[1]) {
        auto *succ = reinterpret_cast<lir_block *>(e->ends[1]);
        for (lir_list_cell *c = succ->phi_list; c; c = c->next) {
          auto *phi = static_cast<lir_node *>(c->item);
          Attached *a = attachedOf(m, phi);
          if (!a || a->kind != kPhi)
            continue;
          Var &v = m.vars[a->var];
          if (!lir_phi_add_incoming(m.context, succ, phi, v.stack[v.stack.count - 1], block))
            return false;
        }
      }
      cmpbe_ptrset_iter_init(&f.children, lir_block_dom_children(block));
    }
    auto *child = static_cast<lir_block *>(cmpbe_ptrset_iter_next(&f.children));
    if (child) {
      if (!stack.push({child, 0, {}, false}))
        return false;
      continue;
    }
    // Takes back the pushes of this block once its dominated blocks are finished, so that a
    // sibling starts with the values its common dominator left.
    while (log.count > f.log)
      m.vars[log[--log.count]].stack.count--;
    stack.count--;
  }
  return true;
}

// One sweep; *promoted tells whether it promoted or split anything.
bool sweep(Mem2Reg &m, bool *promoted) {
  *promoted = false;
  lir_function *fn = m.function;
  // Dead users go first; otherwise an unused address computation could make a local escape.
  if (!lir_function_remove_dead(fn))
    return false;
  // A fresh mark makes every scratch word from an earlier sweep count as unset.
  m.mark = lir_graph_new_mark(fn->nodes);
  if (m.mark == LIR_MARK_NONE)
    return false;
  m.allocas.clear();
  m.copies.clear();
  m.vars.clear();
  m.changed = false;
  bool ok = true;
  PoolVec<lir_node *> locals(m.pool);
  cmpbe_ptrset_iter it;
  cmpbe_ptrset_iter_init(&it, fn->locals);
  while (auto *a = ok ? static_cast<lir_node *>(cmpbe_ptrset_iter_next(&it)) : nullptr)
    ok = locals.push(a);
  for (uint32_t i = 0; ok && i < locals.count; ++i) {
    AllocaRec *rec = poolNew<AllocaRec>(m.pool);
    ok = rec && m.allocas.push(rec);
    if (!ok)
      break;
    rec->alloca = locals[i];
    // Every local gets its record and mark before handleCopies runs, because resolve recognises
    // the locals on both ends of a copy through them.
    locals[i]->scratch = reinterpret_cast<uintptr_t>(rec);
    lir_graph_node_set_mark(&locals[i]->graph, m.mark);
    if (!collectIntervals(m, rec)) {
      // The walk may have stopped halfway, so its list is incomplete and is dropped. Copies
      // already recorded stay in m.copies, which lets handleCopies pass the escape on to the other
      // locals.
      rec->state = kEscaped;
      rec->intervals = nullptr;
    }
  }
  if (ok) {
    lir_pass::NoSimplify hold(m.context);
    ok = handleCopies(m);
  }
  // Variables are numbered only now, as handling the copies can still merge intervals or turn a
  // candidate into an escaped local.
  for (AllocaRec *rec : m.allocas) {
    if (!ok || rec->state != kCandidate)
      continue;
    for (Interval *in = rec->intervals; ok && in; in = in->next) {
      in->var = m.vars.count;
      ok = m.vars.push({in, rec, PoolVec<lir_node *>(m.pool)});
    }
  }
  uint32_t count = 0;
  for (AllocaRec *rec : m.allocas)
    if (ok && rec->state == kCandidate) {
      rec->state = kPromoted;
      ok = recordAccesses(m, rec);
      // Counts locals, not variables: one without any access adds to count but not to m.vars, so
      // on its own it does not ask for another sweep.
      ++count;
    }
  if (ok && count) {
    lir_pass::NoSimplify hold(m.context);
    ok = promote(m);
  }
  // Released on failure too, and only after promote, which still finds its records through the
  // mark.
  lir_graph_release_mark(fn->nodes, m.mark);
  // The promoted locals and their address arithmetic are dead now: the drain removes them.
  if (ok && count)
    ok = lir_function_remove_dead(fn);
  *promoted = m.vars.count || m.changed;
  return ok;
}

} // namespace

// Returns 1 when the sweeps ran to the end, even if nothing was promoted, and 0 when a step
// failed. Code rewritten before a failure is not restored.
int lir_mem2reg(lir_pass_state *state) {
  Mem2Reg m{};
  m.context = state->context;
  m.pool = state->scratch_pool;
  m.function = state->function;
  m.allocas = PoolVec<AllocaRec *>(m.pool);
  m.copies = PoolVec<CopyUse>(m.pool);
  m.vars = PoolVec<Var>(m.pool);
  // Computed once for all sweeps: the rewriting here adds and removes nodes inside blocks but no
  // blocks or control flow edges.
  if (!lir_function_compute_dominators(m.context->pool, m.function) ||
      !lir_function_compute_dom_frontiers(m.context->pool, m.function, 0))
    return 0;
  for (bool again = true; again;)
    if (!sweep(m, &again))
      return 0;
  return 1;
}
