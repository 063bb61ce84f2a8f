// The pass ls_merge: within each block, accesses to neighbouring bytes of one object become one wider access.
// Value-producing accesses (244, 249) become one load whose value every merged access's result is cut out of;
// stores (260) become one store of a value assembled from theirs. A merged access covers at most 16 bytes.
//
// The candidate accesses of a block are keyed by their address (base, two index nodes, a constant offset) and
// sorted per base; a run of neighbouring offsets is gathered into adjacent places of the block's access list (its
// ordered nodes and loads, in block order) by moving the run's nodes past accesses they may cross, and is then
// replaced. The access list and the block's node list are kept in the same order: every move in the list moves the
// node in the block, and only when every value stays defined before its uses.
#include <string.h>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_equal.h"
#include "lir_opcode.h"
#include "lir_opt_passes.h"
#include "lir_pass_internal.h"

namespace {

using lir_pass::placeBefore;
using lir_pass::PoolVec;

constexpr uint32_t kMaxBytes = 16;
constexpr uint32_t kEqualDepth = 5;
// The deepest chain of pure nodes moved ahead so that an address is defined before the merged access.
constexpr uint32_t kHoistDepth = 8;

bool isProducer(const lir_node *n) { return n->opcode == LIR_OP_UNIFORM_LOAD || n->opcode == LIR_OP_LOAD; }
bool isConsumer(const lir_node *n) { return n->opcode == LIR_OP_STORE; }
bool isConstant(const lir_node *n) { return n && n->opcode == LIR_OP_CONSTANT; }
bool isOrdered(const lir_node *n) { return n->flags & LIR_NODE_ORDERED; }

lir_node *operand(const lir_node *n, uint32_t slot) {
  return lir_node_find_operand_edge(n, slot) ? lir_node_get_operand(n, slot) : nullptr;
}
lir_node *stripWidening(lir_node *n) { return n && n->opcode == LIR_OP_ZERO_EXTEND ? operand(n, 0) : n; }

bool sameOrBothNull(const lir_node *a, const lir_node *b) {
  return a == b || (a && b && lir_node_equal(a, b, kEqualDepth));
}

// The bytes an access reads or writes: its value's size.
uint32_t accessBytes(const lir_node *n) {
  if (isConsumer(n)) {
    lir_node *value = operand(n, 1);
    return value ? lir_type_byte_size(value->type) : 0;
  }
  return lir_type_byte_size(n->type);
}

int64_t idOf(const lir_node *n) { return n ? int64_t(lir_node_id(n)) : -1; }

} // namespace

void lir_ls_split_offset(lir_node *p, lir_ls_key *key) {
  if (!p)
    return;
  if (isConstant(p)) {
    key->offset = lir_const_get_u64(p, 0);
    return;
  }
  if (p->opcode != LIR_OP_IADD)
    return;
  lir_node *q = operand(p, 0), *r = stripWidening(operand(p, 1));
  if (!q || !r)
    return;
  if (isConstant(q)) {
    key->offset = lir_const_get_u64(q, 0);
    return;
  }
  if (isConstant(r)) {
    key->offset = lir_const_get_u64(r, 0);
    return;
  }
  if (r->opcode == LIR_OP_IADD && isConstant(operand(r, 1))) {
    key->index1 = operand(r, 0);
    key->offset = lir_const_get_u64(operand(r, 1), 0);
    return;
  }
  int d = r->opcode == LIR_OP_SWIZZLE ? lir_swizzle_copy(r->payload).lane[0] : -1;
  lir_node *source = d >= 0 ? operand(r, 0) : nullptr;
  if (source && isConstant(source) && uint32_t(d) < lir_type_count(source->type)) {
    key->offset = lir_const_get_u64(source, uint32_t(d));
    return;
  }
  key->index1 = r;
  if (!source || source->opcode != LIR_OP_IADD)
    return;
  // A lane of (swizzle of a one-component E) + constant: E indexes, the constant's lane is the offset.
  lir_node *s = operand(source, 0), *k = operand(source, 1);
  lir_node *e = s && s->opcode == LIR_OP_SWIZZLE ? operand(s, 0) : nullptr;
  if (e && lir_type_count(e->type) == 1 && isConstant(k) && uint32_t(d) < lir_type_count(k->type)) {
    key->index1 = e;
    key->offset = lir_const_get_u64(k, uint32_t(d));
  }
}

lir_ls_key lir_ls_address_key(lir_node *x) {
  lir_ls_key key{};
  if (x->opcode == LIR_OP_LOAD || x->opcode == LIR_OP_STORE) {
    lir_node *a = operand(x, 0);
    if (!a)
      return key;
    key.base = a;
    if (a->opcode == LIR_OP_IADD) {
      lir_node *first = operand(a, 0);
      key.base = isConstant(first) ? stripWidening(operand(a, 1)) : first;
    }
    lir_ls_split_offset(a, &key);
  } else if (x->opcode == LIR_OP_UNIFORM_LOAD) {
    lir_node *a = operand(x, 1);
    key.base = operand(x, 0);
    if (!key.base || !a)
      return lir_ls_key{};
    if (!isConstant(a)) {
      if (a->opcode != LIR_OP_IADD)
        key.index2 = a;
      else
        key.index2 = isConstant(operand(a, 0)) ? stripWidening(operand(a, 1)) : operand(a, 0);
    }
    lir_ls_split_offset(a, &key);
  }
  return key;
}

int lir_ls_key_compare(const lir_ls_key *a, const lir_ls_key *b) {
  int64_t x = idOf(a->base), y = idOf(b->base);
  if (x != y)
    return x < y ? -1 : 1;
  if (!sameOrBothNull(a->index1, b->index1) && (x = idOf(a->index1)) != (y = idOf(b->index1)))
    return x < y ? -1 : 1;
  if (!sameOrBothNull(a->index2, b->index2) && (x = idOf(a->index2)) != (y = idOf(b->index2)))
    return x < y ? -1 : 1;
  return a->offset < b->offset ? -1 : a->offset > b->offset ? 1 : 0;
}

namespace {

// A candidate access: its place in its base's sorted list, its key and size.
struct Record {
  Record *next, *prev;
  lir_node *node;
  lir_ls_key key;
  uint32_t bytes;
};

// A base and its records, sorted by key.
struct BaseList {
  lir_node *base;
  Record *head;
};

// What the layout of a run decides: the merged access's type and value type, where the run starts and how long it
// is, the cell whose address it takes and whether the value is a vector of the cells' elements.
struct Layout {
  lir_type access, value;
  uint64_t start;
  uint32_t span, alignment;
  Record *at;
  bool elements;
  uint32_t elementBytes;
};

struct Merger {
  lir_context *ctx;
  cmpbe_mempool *pool;
  lir_block *block = nullptr;
  PoolVec<BaseList> producers, consumers;
  // Nodes of an earlier gathering attempt whose group missed its run's first offset.
  PoolVec<lir_node *> rejected;
  bool failed = false;

  Merger(lir_context *c, cmpbe_mempool *p) : ctx(c), pool(p), producers(p), consumers(p), rejected(p) {}

  lir_node *check(lir_node *n) {
    failed = failed || !n;
    return n;
  }

  // ---- the access list ----

  static lir_node *listNext(const lir_node *n) { return n->pass_next; }
  static void unlink(lir_node *n) {
    if (n->pass_prev)
      n->pass_prev->pass_next = n->pass_next;
    if (n->pass_next)
      n->pass_next->pass_prev = n->pass_prev;
    n->pass_prev = n->pass_next = nullptr;
  }
  // Moves n, in the list and in the block, to just before `at`.
  static void moveBefore(lir_node *at, lir_node *n) {
    unlink(n);
    lir_node_list_link(n, at, at->pass_prev);
    lir_node_move_before(at, n);
  }
  static void moveAfter(lir_node *at, lir_node *n) {
    unlink(n);
    lir_node_list_link(n, at->pass_next, at);
    lir_node_move_after(at, n);
  }

  bool buildAccessList() {
    lir_node_iter nodes;
    if (!lir_node_iter_init_snapshot(pool, block, &nodes))
      return false;
    lir_node *last = nullptr;
    while (lir_node *n = lir_node_iter_next(&nodes)) {
      n->pass_prev = n->pass_next = nullptr;
      if (!isOrdered(n) && !isProducer(n))
        continue;
      lir_node_list_link(n, nullptr, last);
      last = n;
    }
    // The records are made from the last access to the first.
    for (lir_node *n = last; n; n = n->pass_prev)
      if ((isProducer(n) || isConsumer(n)) && !addRecord(n))
        return false;
    return true;
  }

  bool addRecord(lir_node *n) {
    lir_ls_key key = lir_ls_address_key(n);
    uint32_t bytes = accessBytes(n);
    if (!key.base || !bytes || bytes > kMaxBytes)
      return true;
    PoolVec<BaseList> &map = isConsumer(n) ? consumers : producers;
    BaseList *list = nullptr;
    for (BaseList &l : map)
      if (l.base == key.base || lir_node_equal(l.base, key.base, kEqualDepth)) {
        list = &l;
        break;
      }
    if (!list) {
      if (!map.push({key.base, nullptr}))
        return false;
      list = &map[map.count - 1];
    }
    key.base = list->base;
    Record *r = static_cast<Record *>(cmpbe_mempool_alloc(pool, sizeof(Record)));
    if (!r)
      return false;
    *r = Record{nullptr, nullptr, n, key, bytes};
    // In front of the first record that does not compare less, but behind a first record of an equal key.
    Record *before = list->head, *after = nullptr;
    while (before && lir_ls_key_compare(&before->key, &key) < 0) {
      after = before;
      before = before->next;
    }
    if (before && before == list->head && lir_ls_key_compare(&before->key, &key) == 0) {
      after = before;
      before = before->next;
    }
    r->prev = after;
    r->next = before;
    (after ? after->next : list->head) = r;
    if (before)
      before->prev = r;
    return true;
  }

  static void removeRecord(BaseList &list, Record *r) {
    (r->prev ? r->prev->next : list.head) = r->next;
    if (r->next)
      r->next->prev = r->prev;
  }

  // ---- moving accesses ----

  // Whether n is defined before `anchor` of the block, moving the pure nodes of its chain ahead when they are not.
  bool defineBefore(lir_node *n, lir_node *anchor, uint32_t depth) {
    if (!n || n->block != anchor->block || n->order_key < anchor->order_key || n->opcode == LIR_OP_PHI)
      return true;
    if (!depth || n == anchor || isOrdered(n))
      return false;
    for (uint32_t i = 0, count = lir_node_num_operands(n); i < count; ++i)
      if (!defineBefore(operand(n, i), anchor, depth - 1))
        return false;
    lir_node_move_before(anchor, n);
    return true;
  }

  static bool inGroup(const PoolVec<Record *> &group, const lir_node *n) {
    for (Record *r : group)
      if (r->node == n)
        return true;
    return false;
  }

  static bool hasKey(const lir_node *n) {
    return (isProducer(n) || isConsumer(n)) && lir_ls_address_key(const_cast<lir_node *>(n)).base;
  }

  // Whether a node of `from` is a direct ordering predecessor of x.
  template <typename InSet> static bool orderedAfter(const lir_node *x, InSet inSet) {
    for (lir_edge *e = x->graph.lists[LIR_EDGE_ORDER][0]; e; e = e->next[0])
      if (inSet(reinterpret_cast<const lir_node *>(e->ends[0])))
        return true;
    return false;
  }

  // May g pass m (a node of the group, or one between the group and the next cell)?
  static bool mayCross(lir_node *m, lir_node *g) {
    if (lir_loads_memory(m) && lir_loads_memory(g)) {
      lir_ls_key km = lir_ls_address_key(m), kg = lir_ls_address_key(g);
      if (km.base && kg.base && sameOrBothNull(km.base, kg.base) && sameOrBothNull(km.index1, kg.index1) &&
          sameOrBothNull(km.index2, kg.index2))
        return true;
      if (kg.base && !kg.index1 && !kg.index2 &&
          (kg.base->opcode == LIR_OP_ALLOCA || kg.base->opcode == LIR_OP_SYMBOL_ADDRESS ||
           kg.base->opcode == LIR_OP_BUFFER_REF))
        return true;
    }
    return lir_stores_memory(m);
  }

  static bool lir_ls_can_move_up(const PoolVec<Record *> &group, lir_node *x) {
    if (!hasKey(x) || orderedAfter(x, [&](const lir_node *p) { return inGroup(group, p); }))
      return false;
    if (lir_loads_memory(x))
      return true;
    for (Record *r : group)
      if (!lir_stores_memory(r->node))
        return false;
    return true;
  }

  // Whether the group may be moved down to just before d: no value of it is used in the block before d.
  static bool usesAllowSinking(const PoolVec<Record *> &group, const lir_node *d) {
    for (Record *r : group)
      for (lir_edge *e = r->node->graph.lists[LIR_EDGE_DATA][1]; e; e = e->next[1]) {
        const lir_node *user = reinterpret_cast<const lir_node *>(e->ends[1]);
        if (user->block == d->block && user->order_key < d->order_key && !inGroup(group, user) &&
            user->opcode != LIR_OP_PHI)
          return false;
      }
    return true;
  }

  // Tries to bring the cell's node right after the group's last node; true when it is there.
  bool bringNext(PoolVec<Record *> &group, lir_node *&last, Record *cell, bool *moved) {
    lir_node *x = cell->node;
    if (listNext(last) == x)
      return lir_ls_can_move_up(group, x);
    // The group moves down past the accesses between that it may cross.
    lir_node *stop = x;
    for (lir_node *n = listNext(last); n && n != x; n = listNext(n)) {
      bool passes = n->opcode == LIR_OP_UNDEF ||
                    (hasKey(n) && !orderedAfter(n, [&](const lir_node *p) { return inGroup(group, p); }));
      for (uint32_t i = 0; passes && i < group.count; ++i)
        passes = mayCross(group[i]->node, n);
      if (!passes) {
        stop = n;
        break;
      }
    }
    if (stop != listNext(last) && usesAllowSinking(group, stop)) {
      for (Record *r : group)
        moveBefore(stop, r->node);
      *moved = true;
      if (stop == x)
        return lir_ls_can_move_up(group, x);
    }
    // Else x moves up past the accesses between.
    auto between = [&](const lir_node *p) {
      for (lir_node *n = listNext(last); n && n != x; n = listNext(n))
        if (n == p)
          return true;
      return false;
    };
    for (lir_node *n = listNext(last); n && n != x; n = listNext(n))
      if (n->opcode != LIR_OP_UNDEF && !mayCross(n, x))
        return false;
    if (orderedAfter(x, between) || !lir_ls_can_move_up(group, x))
      return false;
    for (uint32_t i = 0, count = lir_node_num_operands(x); i < count; ++i) {
      lir_node *o = operand(x, i);
      if (between(o) || (o != last && !defineBefore(o, last, kHoistDepth)))
        return false;
    }
    moveAfter(last, x);
    *moved = true;
    return true;
  }

  // Gathers the records b..c into adjacent places of the access list: the cells that make it, earliest first, in
  // `group`; moved when a node changed its place. Records of earlier failed attempts are left out.
  bool lir_ls_gather_run(Record *b, Record *c, PoolVec<Record *> &group, bool *moved) {
    for (;;) {
      PoolVec<Record *> cells(pool);
      for (Record *r = b;; r = r->next) {
        bool left = false;
        for (lir_node *n : rejected)
          left = left || n == r->node;
        if (!left && !cells.push(r))
          return false;
        if (r == c)
          break;
      }
      group.clear();
      if (cells.count <= 1) {
        for (Record *r : cells)
          if (!group.push(r))
            return false;
        return true;
      }
      lir_ls_sort_by_position(cells);
      lir_node *last = cells[0]->node;
      if (!group.push(cells[0]))
        return false;
      for (uint32_t i = 1; i < cells.count; ++i)
        if (bringNext(group, last, cells[i], moved)) {
          if (!group.push(cells[i]))
            return false;
          last = cells[i]->node;
        }
      bool hasFirst = false;
      for (Record *r : group)
        hasFirst = hasFirst || r->key.offset == b->key.offset;
      if (hasFirst)
        return true;
      for (Record *r : group)
        if (!rejected.push(r->node))
          return false;
      *moved = true;
    }
  }

  // Earliest node first.
  static void lir_ls_sort_by_position(PoolVec<Record *> &cells) {
    for (uint32_t i = 1; i < cells.count; ++i)
      for (uint32_t j = i; j > 0 && cells[j - 1]->node->order_key > cells[j]->node->order_key; --j) {
        Record *t = cells[j];
        cells[j] = cells[j - 1];
        cells[j - 1] = t;
      }
  }

  // ---- the merged access ----

  static bool lir_ls_run_layout(Record *const *cells, uint32_t count, Layout *out) {
    uint64_t start = ~uint64_t{0}, end = 0;
    for (uint32_t i = 0; i < count; ++i) {
      uint64_t o = cells[i]->key.offset;
      if (o > ~uint64_t{0} - cells[i]->bytes)
        return false;
      if (o < start) {
        start = o;
        out->at = cells[i];
      }
      end = o + cells[i]->bytes > end ? o + cells[i]->bytes : end;
    }
    uint64_t span = end - start;
    if (!span || span > kMaxBytes)
      return false;
    lir_node *first = cells[0]->node;
    lir_type type = isConsumer(first) ? operand(first, 1)->type : first->type;
    uint32_t a = out->at->node->payload[0] ? out->at->node->payload[0] : out->at->bytes;
    out->start = start;
    out->span = uint32_t(span);
    out->alignment = a;
    // A vector of the cells' elements when every cell has the first cell's type (no pointer) at a multiple of the
    // alignment and of the element size from the start.
    uint32_t width = lir_type_width_class(type), eb = lir_width_class_bytes(width);
    bool elements = lir_type_get_kind(type) != lir_kind_ptr && span % eb == 0;
    for (uint32_t i = 0; elements && i < count; ++i) {
      lir_node *n = cells[i]->node;
      uint64_t distance = cells[i]->key.offset - start;
      elements = (isConsumer(n) ? operand(n, 1)->type : n->type) == type && distance % a == 0 && distance % eb == 0;
    }
    if (elements) {
      if (width == lir_width_8)
        elements = span <= 4 || span == 8 || span == 16;
      else if (width == lir_width_16)
        elements = span != 10 && span != 14;
    }
    out->elements = elements;
    out->elementBytes = elements ? eb : 1;
    if (elements) {
      out->access = out->value = lir_type_make(lir_type_get_kind(type), width, uint32_t(span / eb));
      return true;
    }
    out->value = lir_type_make(lir_kind_int, lir_width_8, uint32_t(span));
    if (span <= 4 || span == 8 || span == 16) {
      out->access = out->value;
      return true;
    }
    if (span == 6 || span == 12) {
      out->access = lir_type_make(lir_kind_int, lir_width_16, uint32_t(span / 2));
      return true;
    }
    return false;
  }

  lir_node *reinterpret(lir_node *anchor, lir_type type, lir_node *value) {
    if (!value || value->type == type)
      return value;
    return check(placeBefore(anchor, lir_build_unary(ctx, block, LIR_OP_COPY, type, value)));
  }

  lir_node *swizzle(lir_node *anchor, lir_type type, lir_swizzle lanes, lir_node *value) {
    uint32_t words[4];
    lir_swizzle_to_words(lanes, words);
    return check(placeBefore(anchor, lir_build_swizzle(ctx, block, type, words, value)));
  }

  // The offset operand of a merged uniform load: index2 + index1 + start, of the first cell's offset type.
  lir_node *uniformOffset(lir_node *anchor, const Record *first, uint64_t start) {
    lir_type type = operand(first->node, 1)->type;
    lir_node *offset = first->key.index2;
    if (lir_node *index = first->key.index1) {
      if (lir_type_width_class(index->type) < lir_type_width_class(type))
        index = check(placeBefore(anchor, lir_build_unary(ctx, block, LIR_OP_ZERO_EXTEND, type, index)));
      offset = offset && index ? check(placeBefore(anchor, lir_build_binary(ctx, block, LIR_OP_IADD, type, offset,
                                                                            index)))
                               : index;
    }
    if (failed || (offset && !start))
      return offset;
    lir_node *k = check(placeBefore(anchor, lir_build_const_u64(ctx, block, type, 1, &start)));
    return offset && k ? check(placeBefore(anchor, lir_build_binary(ctx, block, LIR_OP_IADD, type, offset, k))) : k;
  }

  static bool isCell(Record *const *cells, uint32_t count, const lir_node *n) {
    for (uint32_t i = 0; i < count; ++i)
      if (cells[i]->node == n)
        return true;
    return false;
  }

  // Takes the ordering of every cell (edges between cells go with them), then deletes the cells. The merged node
  // is ordered when a cell was.
  bool replaceCells(lir_node *merged, Record *const *cells, uint32_t count) {
    bool ordered = false;
    for (uint32_t i = 0; i < count; ++i)
      ordered = ordered || isOrdered(cells[i]->node);
    if (ordered) {
      lir_node *at = merged->next;
      lir_node_pin_at_block_end(merged, block);
      if (at)
        lir_node_move_before(at, merged);
      lir_function *fn = block->function;
      for (uint32_t i = 0; i < count; ++i)
        for (uint32_t dir = 0; dir < 2; ++dir)
          for (lir_edge *e = cells[i]->node->graph.lists[LIR_EDGE_ORDER][dir]; e; e = e->next[dir]) {
            lir_node *other = reinterpret_cast<lir_node *>(e->ends[dir]);
            if (isCell(cells, count, other) || other == merged)
              continue;
            if (!(dir == 0 ? lir_node_add_order_edge(fn, other, merged) : lir_node_add_order_edge(fn, merged, other)))
              return false;
          }
    }
    for (uint32_t i = 0; i < count; ++i) {
      unlink(cells[i]->node);
      lir_pass::deleteNode(cells[i]->node);
    }
    return true;
  }

  bool lir_ls_merge_producers(Record *const *cells, uint32_t count) {
    Layout layout{};
    while (count > 1 && !lir_ls_run_layout(cells, count, &layout)) {
      ++cells;
      --count;
    }
    if (count <= 1)
      return true;
    lir_node *first = cells[0]->node, *at = layout.at->node;
    lir_node *address = operand(at, 0);
    if (!defineBefore(address, first, kHoistDepth))
      return true;
    lir_node *access;
    if (first->opcode == LIR_OP_UNIFORM_LOAD) {
      lir_node *offset = uniformOffset(first, cells[0], layout.start);
      access = offset ? check(placeBefore(first, lir_build_binary(ctx, block, LIR_OP_UNIFORM_LOAD, layout.access,
                                                                  address, offset)))
                      : nullptr;
      if (access)
        access->payload[0] = at->payload[0];
    } else {
      access = check(placeBefore(first, lir_build_unary_imm(ctx, block, LIR_OP_LOAD, layout.access,
                                                            layout.alignment, address)));
    }
    lir_node *value = access ? reinterpret(first, layout.value, access) : nullptr;
    if (!value)
      return false;
    lir_node_list_link(access, first, first->pass_prev);
    for (uint32_t i = 0; i < count; ++i) {
      lir_node *n = cells[i]->node;
      uint32_t from = uint32_t(cells[i]->key.offset - layout.start) / layout.elementBytes;
      lir_node *part;
      if (layout.elements) {
        uint32_t lanes = lir_type_count(n->type);
        part = from == 0 && n->type == layout.value
                   ? value
                   : swizzle(first, n->type, lir_swizzle_sequence(from, lanes), value);
      } else {
        lir_type bytes = lir_type_make(lir_kind_int, lir_width_8, cells[i]->bytes);
        part = reinterpret(first, n->type, swizzle(first, bytes, lir_swizzle_sequence(from, cells[i]->bytes),
                                                    value));
      }
      if (!part)
        return false;
      lir_node_replace_uses(n, part);
    }
    return replaceCells(access, cells, count);
  }

  bool lir_ls_merge_consumers(Record *const *cells, uint32_t count) {
    Layout layout{};
    for (; count > 1; ++cells, --count) {
      if (!lir_ls_run_layout(cells, count, &layout))
        continue;
      // The cells' bytes must cover the span without a gap: nothing else may be written.
      uint32_t mask = 0;
      for (uint32_t i = 0; i < count; ++i)
        mask |= ((1u << cells[i]->bytes) - 1) << (cells[i]->key.offset - layout.start);
      if ((mask & (mask + 1)) == 0)
        break;
    }
    if (count <= 1)
      return true;
    // The merged store takes the place of the last cell, where every cell's value is defined; nothing but the
    // cells lies between the first and the last in the access list.
    lir_node *last = cells[count - 1]->node;
    lir_node *address = operand(layout.at->node, 0);
    lir_node *parts[kMaxBytes];
    uint32_t selector[4] = {};
    uint8_t *select = reinterpret_cast<uint8_t *>(selector);
    for (uint32_t i = 0; i < count; ++i) {
      lir_node *value = operand(cells[i]->node, 1);
      uint32_t from = uint32_t(cells[i]->key.offset - layout.start) / layout.elementBytes;
      uint32_t n = layout.elements ? lir_type_count(value->type) : cells[i]->bytes;
      if (!layout.elements)
        value = reinterpret(last, lir_type_make(lir_kind_int, lir_width_8, n), value);
      lir_swizzle place = lir_swizzle_undef();
      for (uint32_t k = 0; k < n; ++k) {
        place.lane[from + k] = int8_t(k);
        select[from + k] = uint8_t(i); // a later store's bytes win
      }
      parts[i] = value ? swizzle(last, layout.value, place, value) : nullptr;
      if (!parts[i])
        return false;
    }
    lir_node *combined =
        check(placeBefore(last, lir_build_vector_combine(ctx, block, layout.value, selector, count, parts)));
    lir_node *stored = combined ? reinterpret(last, layout.access, combined) : nullptr;
    lir_node *store = stored ? check(placeBefore(last, lir_build_binary_imm(ctx, block, LIR_OP_STORE, 0,
                                                                              layout.alignment, address, stored)))
                             : nullptr;
    if (!store)
      return false;
    lir_node_list_link(store, last, last->pass_prev);
    return replaceCells(store, cells, count);
  }

  // ---- the runs of one map ----

  static bool badSpan(uint64_t span) {
    return span == 5 || span == 7 || span == 9 || span == 11 || span == 13 || span == 14 || span == 15;
  }

  bool mergeRuns(PoolVec<BaseList> &map, bool consumers) {
    for (uint32_t l = 0; l < map.count; ++l) {
      BaseList &list = map[l];
      while (Record *b = list.head) {
        Record *c = b;
        for (Record *r = b->next; r; r = r->next) {
          if (!sameOrBothNull(r->key.index1, b->key.index1) || !sameOrBothNull(r->key.index2, b->key.index2) ||
              r->key.offset >> 32 != b->key.offset >> 32 || r->key.offset - b->key.offset > kMaxBytes - r->bytes)
            break;
          c = r;
        }
        while (c != b && badSpan(c->key.offset + c->bytes - b->key.offset))
          c = c->prev;
        if (c == b) {
          removeRecord(list, b);
          continue;
        }
        PoolVec<Record *> group(pool);
        bool moved = false;
        if (!lir_ls_gather_run(b, c, group, &moved))
          return false;
        Record *end = c->next;
        for (Record *r = b; r != end;) {
          Record *next = r->next;
          removeRecord(list, r);
          r = next;
        }
        if (group.count > 1 && !(consumers ? lir_ls_merge_consumers(group.items, group.count)
                                           : lir_ls_merge_producers(group.items, group.count)))
          return false;
        if (failed)
          return false;
      }
    }
    return true;
  }

  bool lir_ls_merge_block(lir_block *b) {
    block = b;
    producers.clear();
    consumers.clear();
    rejected.clear();
    if (!buildAccessList())
      return false;
    bool ok = mergeRuns(producers, false) && mergeRuns(consumers, true);
    for (lir_node *n = b->first; n; n = n->next)
      n->pass_prev = n->pass_next = nullptr;
    return ok && !failed;
  }
};

} // namespace

int lir_ls_merge(lir_pass_state *state) {
  lir_pass::NoSimplify hold(state->context);
  Merger merger(state->context, state->scratch_pool);
  for (lir_block *b = lir_pass::firstBlock(state->function); b; b = lir_pass::nextBlock(b))
    if (!merger.lir_ls_merge_block(b))
      return 0;
  return 1;
}
