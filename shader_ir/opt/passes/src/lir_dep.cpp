// Memory dependences: the conflict rules between ordered nodes, address comparison, the ordering-edge builder and
// the pass control_dep_calc.
#include "lir_dep.h"

#include <string.h>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_equal.h"
#include "lir_opcode.h"
#include "lir_simplify.h"

namespace {

bool isOp(const lir_node *node, lir_opcode a) { return node->opcode == a; }
template <typename... More> bool isOp(const lir_node *node, lir_opcode a, More... more) {
  return node->opcode == a || isOp(node, more...);
}

bool isBarrier(const lir_node *node) { return isOp(node, LIR_OP_BARRIER, LIR_OP_FENCE); }
bool isAddressed(const lir_node *node) {
  return isOp(node, LIR_OP_DERIVATIVE, LIR_OP_TEXTURE_211, LIR_OP_TEXTURE_213, LIR_OP_ADDRESSED_ACCESS_296);
}
bool isKeyed(const lir_node *node) { return isOp(node, LIR_OP_TILE_LOAD, LIR_OP_TILE_STORE); }
// The opcodes that order every serialising or atomic access around them.
bool isFence4(const lir_node *node) { return isOp(node, LIR_OP_RESERVED_331, LIR_OP_ALPHA_TEST, LIR_OP_RESERVED_34, LIR_OP_DISCARD); }
// Only a later LIR_OP_RESERVED_331 or LIR_OP_BLEND is tested against this wider set. As the
// earlier node, a blend is thus ordered before those two but not before a discard or an alpha
// test.
bool isFence5(const lir_node *node) { return isFence4(node) || isOp(node, LIR_OP_BLEND); }

bool hasOperand(const lir_node *node, uint32_t slot) { return lir_node_find_operand_edge(node, slot) != nullptr; }

bool isPointer(const lir_node *node) { return lir_type_get_kind(node->type) == lir_kind_ptr; }
uint32_t spaceOf(const lir_node *node) { return lir_type_address_space(node->type); }
// The address space of an access (the type of its operand 0); all ones without an operand.
uint32_t accessSpace(const lir_node *node) {
  return hasOperand(node, 0) ? spaceOf(lir_node_get_operand(node, 0)) : ~0u;
}

bool isConstant(const lir_node *node) { return node && node->opcode == LIR_OP_CONSTANT; }

// The range test comes before the shift because accessSpace answers all ones for a node without
// operands, and a 32-bit value must not be shifted by 32 or more. Such a node is simply in no
// mask.
bool inBarrierMask(const lir_node *barrier, uint32_t space) { return space < 32 && (barrier->payload[0] >> space & 1); }

// The barrier rule: a barrier orders the accesses of the spaces in its mask that its flags select (bit 0 the
// reads, bit 1 the writes). A copy is both: it reads the space of its source (operand 1) and writes the space of
// its target (operand 0), and a barrier orders it as it would the load and the store the copy stands for; neither
// class of the opcode table names it, so the loads-and-stores test alone would let it pass the barrier.
int barrierConflict(const lir_node *barrier, const lir_node *access) {
  // These opcodes keep their order against the barrier whatever its mask and flags say, so they
  // are settled before either is read.
  if (isOp(access, LIR_OP_RESERVED_331, LIR_OP_ALPHA_TEST, LIR_OP_BLEND, LIR_OP_RESERVED_34, LIR_OP_DISCARD))
    return 1;
  uint32_t flags = barrier->payload[1] & 0xffu;
  if (access->opcode == LIR_OP_MEMCPY)
    return ((flags & 2) && inBarrierMask(barrier, accessSpace(access))) ||
           ((flags & 1) && hasOperand(access, 1) && inBarrierMask(barrier, spaceOf(lir_node_get_operand(access, 1))));
  if (!inBarrierMask(barrier, accessSpace(access)))
    return 0;
  // With mask 0x20 and flags 1, a load from space 5 is ordered while a plain store to space 5 may
  // still cross.
  return ((flags & 1) && lir_loads_memory(access)) || ((flags & 2) && lir_stores_memory(access));
}

lir_dep_cell *pushCell(cmpbe_mempool *pool, lir_dep_cell *head, lir_node *node) {
  lir_dep_cell *cell = static_cast<lir_dep_cell *>(cmpbe_mempool_alloc(pool, sizeof(lir_dep_cell)));
  if (cell) {
    cell->next = head;
    cell->node = node;
  }
  return cell;
}

// Pushes a frame whose cursor starts at the first incoming ordering edge of the node. Growing
// moves the stack to a new array, so a frame pointer taken before this call must not be used after
// it.
bool pushFrame(lir_dep_builder *b, uint32_t *depth, lir_node *node, int covered) {
  if (*depth == b->stack_capacity) {
    // The capacity outlives the walk in the builder, so later walks reuse the array; growth goes
    // 64, 128, 256 and so on.
    uint32_t capacity = b->stack_capacity ? 2 * b->stack_capacity : 64;
    lir_dep_frame *grown =
        static_cast<lir_dep_frame *>(cmpbe_mempool_alloc(b->pool, capacity * sizeof(lir_dep_frame)));
    if (!grown)
      return false;
    if (*depth)
      memcpy(grown, b->stack, *depth * sizeof(lir_dep_frame));
    b->stack = grown;
    b->stack_capacity = capacity;
  }
  b->stack[(*depth)++] = {node, node->graph.lists[LIR_EDGE_ORDER][0], covered};
  return true;
}

// Walks the incoming ordering edges of x depth first. Covered: everything reached is marked covered. Not covered:
// each predecessor not yet visited that conflicts with the current node joins `found`, and what lies behind it is
// covered by the edge that will come from it. 0 when an allocation failed.
int scanPreds(lir_dep_builder *b, lir_node *x, int covered) {
  uint32_t depth = 0;
  if (!pushFrame(b, &depth, x, covered))
    return 0;
  while (depth) {
    lir_dep_frame *frame = &b->stack[depth - 1];
    lir_edge *edge = frame->edge;
    if (!edge) {
      --depth;
      continue;
    }
    // The cursor moves on before anything is pushed, both because a push may relocate this frame
    // and because the walk resumes here at the next edge.
    frame->edge = edge->next[0];
    lir_node *p = reinterpret_cast<lir_node *>(edge->ends[0]);
    bool wasVisited = lir_graph_node_is_marked(&p->graph, b->visited);
    if (frame->covered) {
      // The covered mark is set before the visited test on purpose: a node that joined `found`
      // along another path can still turn out to be implied by a newer edge, and the mark then
      // keeps its redundant edge from being added.
      lir_graph_node_set_mark(&p->graph, b->covered);
      if (wasVisited)
        continue;
      lir_graph_node_set_mark(&p->graph, b->visited);
      if (!pushFrame(b, &depth, p, 1))
        return 0;
      continue;
    }
    if (wasVisited)
      continue;
    lir_graph_node_set_mark(&p->graph, b->visited);
    // The argument order matters, since the conflict test is not symmetric: p is the earlier node
    // and the current one the later.
    int conflict = lir_dep_conflict(b, p, b->current);
    if (conflict) {
      lir_dep_cell *cell = pushCell(b->pool, b->found, p);
      if (!cell)
        return 0;
      b->found = cell;
    }
    // A conflict turns the rest of this branch into a covered walk. Without one, the search goes
    // on for conflicts further back.
    if (!pushFrame(b, &depth, p, conflict))
      return 0;
  }
  return 1;
}

// Adds the ordering edges into n, leaving out those that a path through another edge already
// implies. `open` holds the added nodes that have no outgoing ordering edge yet. Say A -> B exists
// and B is open: if n conflicts with both, only B -> n is added, as A is covered through B; if n
// conflicts with A alone, A is found behind B, A -> n is added and B stays open beside n.
int addNodeScan(lir_dep_builder *b, lir_node *n) {
  lir_function *function = lir_node_function(n);
  lir_graph *graph = function->nodes;
  b->visited = lir_graph_new_mark(graph);
  b->covered = b->visited == LIR_MARK_NONE ? LIR_MARK_NONE : lir_graph_new_mark(graph);
  // Both marks are needed at once; if the second cannot be had, the first is handed back before
  // failing.
  if (b->covered == LIR_MARK_NONE) {
    if (b->visited != LIR_MARK_NONE)
      lir_graph_release_mark(graph, b->visited);
    return 0;
  }
  b->current = n;
  int ok = 1;
  for (lir_dep_cell **link = &b->open; ok && *link;) {
    lir_dep_cell *cell = *link;
    lir_node *e = cell->node;
    lir_graph_node_set_mark(&e->graph, b->visited);
    if (lir_dep_conflict(b, e, n)) {
      if (!lir_node_add_order_edge(function, e, n)) {
        ok = 0;
        break;
      }
      *link = cell->next;
      // The cell was unlinked just above, so `link` already refers to the next one and must not be
      // advanced here.
      ok = scanPreds(b, e, 1);
    } else {
      link = &cell->next;
      ok = scanPreds(b, e, 0);
    }
  }
  // This waits until the whole open list has been walked, because a node found behind one open
  // node may be covered by way of a later one.
  for (lir_dep_cell *cell = b->found; ok && cell; cell = cell->next)
    if (!lir_graph_node_is_marked(&cell->node->graph, b->covered) && !lir_node_add_order_edge(function, cell->node, n))
      ok = 0;
  lir_dep_cell *cell = ok ? pushCell(b->pool, b->open, n) : nullptr;
  if (cell)
    b->open = cell;
  // The cleanup runs on failure too, so that neither the found list nor the two marks leak into
  // the next call.
  b->found = nullptr;
  b->current = nullptr;
  lir_graph_release_mark(graph, b->covered);
  lir_graph_release_mark(graph, b->visited);
  return cell != nullptr;
}

// The scalar component-0 form of an address operand, built once per builder; null when it cannot be built.
lir_node *scalarAddress(lir_dep_builder *b, lir_node *address) {
  void *known = nullptr;
  if (cutils_ptr_map_get(&b->address_cache, address, &known) == DRV_STATUS_OK && known)
    return static_cast<lir_node *>(known);
  // The result is cached because scalarising can create nodes, and one address is usually compared
  // with many others. A depth of 6 allows five nested levels to be rebuilt before a plain
  // component extract is used.
  lir_node *scalar = lir_node_scalarize_component(b->context, address, 0, 6);
  if (!scalar || cutils_ptr_map_insert(&b->address_cache, address, scalar) != DRV_STATUS_OK)
    return nullptr;
  return scalar;
}

// The component size test of the overlap rule, free of overflow: whether `to` lies below `from` + size, for
// from <= to (signed).
bool below(int64_t from, int64_t to, uint64_t size) { return uint64_t(to) - uint64_t(from) < size; }

} // namespace

// For a store the type that counts is that of the stored value, operand 1, not that of the node
// itself. The overlap test takes its access sizes from here.
lir_type lir_access_type(const lir_node *node) {
  if (isOp(node, LIR_OP_STORE, LIR_OP_STORE_VOLATILE) && hasOperand(node, 1))
    return lir_node_get_operand(node, 1)->type;
  return node->type;
}

// Nodes rejected here get no ordering edges at all, in either mode of the builder.
int lir_dep_participates(const lir_node *node) {
  return lir_is_memory_op(node) || isOp(node, LIR_OP_CALL, LIR_OP_INDIRECT_CALL, LIR_OP_RESERVED_331, LIR_OP_BLEND) ||
         isBarrier(node) || isAddressed(node) || lir_dep_is_serializing(node);
}

int lir_dep_is_serializing(const lir_node *node) {
  if (isOp(node, LIR_OP_CUMULATIVE_COVERAGE, LIR_OP_TILE_LOAD, LIR_OP_ALPHA_TEST, LIR_OP_RESERVED_331,
           LIR_OP_RESERVED_34, LIR_OP_DISCARD))
    return 1;
  if (isOp(node, LIR_OP_TILE_STORE)) {
    lir_node *key = hasOperand(node, 0) ? lir_node_get_operand(node, 0) : nullptr;
    // Only a constant key with bit 0 clear serialises: key 4 does, key 5 does not, and a key
    // unknown at this point does not either.
    return isConstant(key) && !(lir_const_get_u64(key, 0) & 1);
  }
  if (!lir_is_load_op(node) || !hasOperand(node, 0) || accessSpace(node) != 2)
    return 0;
  lir_node *base, *index;
  uint64_t offset;
  lir_addr_decompose(lir_node_get_operand(node, 0), &base, &index, &offset);
  // A symbol's own location is added, so a symbol at 96 accessed at constant offset 4 is judged as
  // 100 and serialises. The index is ignored; only the constant part decides.
  if (base->opcode == LIR_OP_SYMBOL_ADDRESS && base->payload_ptr)
    offset += lir_symbol_location64(static_cast<const lir_symbol *>(base->payload_ptr));
  return (offset >= 96 && offset <= 98) || (offset >= 100 && offset <= 103) || offset == ~uint64_t(0);
}

// Answers 0 only when the pair is provably independent: two loads, differing constant keys, or
// equal constant keys with differing constant second operands. Anything not constant counts as a
// conflict.
int lir_dep_keyed_conflict(const lir_node *e, const lir_node *n) {
  if (!isKeyed(e) || !isKeyed(n) || (isOp(e, LIR_OP_TILE_LOAD) && isOp(n, LIR_OP_TILE_LOAD)))
    return 0;
  lir_node *ke = lir_node_get_operand(e, 0), *kn = lir_node_get_operand(n, 0);
  if (!isConstant(ke) || !isConstant(kn))
    return 1;
  if (lir_const_get_s64(ke, 0) != lir_const_get_s64(kn, 0))
    return 0;
  lir_node *se = lir_node_get_operand(e, 1), *sn = lir_node_get_operand(n, 1);
  if (isConstant(se) && isConstant(sn))
    return lir_const_get_s64(se, 0) == lir_const_get_s64(sn, 0);
  return 1;
}

// Tells whether e, the earlier node, must stay before n. The first matching rule decides, so the
// order of the tests is part of the result, and swapping e and n can change the answer.
int lir_dep_conflict(lir_dep_builder *builder, lir_node *e, lir_node *n) {
  // An addressed node is held only before a later discard and itself waits for nothing, not even a
  // call or a barrier. These two tests must therefore precede the call and barrier rules.
  if (isAddressed(e))
    return isOp(n, LIR_OP_DISCARD);
  if (isAddressed(n))
    return 0;
  if (isOp(e, LIR_OP_CALL, LIR_OP_INDIRECT_CALL) || isOp(n, LIR_OP_CALL, LIR_OP_INDIRECT_CALL))
    return 1;
  if (isBarrier(e) && isBarrier(n))
    return 1;
  if (isBarrier(e))
    return barrierConflict(e, n);
  if (isBarrier(n))
    return barrierConflict(n, e);
  if (isOp(n, LIR_OP_RESERVED_331, LIR_OP_BLEND))
    return isFence5(e) || isOp(e, LIR_OP_TILE_STORE, LIR_OP_TILE_LOAD);
  // The isFence4 opcodes are themselves serialising, so two of them always keep their order, while
  // a plain load or store may move up past one.
  if (isFence4(e))
    return lir_dep_is_serializing(n) || lir_is_atomic_op(n);
  if (lir_dep_is_serializing(e) || lir_is_atomic_op(e)) {
    if (isFence4(n))
      return 1;
    // A serialising node that is not a memory operation is done here; one that is may still clash
    // with n through its address, so it goes on to the tests below.
    if (!lir_is_memory_op(e))
      return 0;
  }
  if (isFence4(n))
    return 0;
  if (isKeyed(e) || isKeyed(n))
    return lir_dep_keyed_conflict(e, n);
  if (lir_is_memory_op(e) && lir_is_memory_op(n))
    return lir_mem_may_conflict(builder, e, n);
  return 0;
}

int lir_mem_may_conflict(lir_dep_builder *builder, lir_node *a, lir_node *b) {
  bool copyA = isOp(a, LIR_OP_MEMCPY), copyB = isOp(b, LIR_OP_MEMCPY);
  // Two copies are compared by address space alone, without offsets. Sharing only the source space
  // is no conflict, as both merely read it.
  if (copyA && copyB) {
    uint32_t a0 = spaceOf(lir_node_get_operand(a, 0)), a1 = spaceOf(lir_node_get_operand(a, 1));
    uint32_t b0 = spaceOf(lir_node_get_operand(b, 0)), b1 = spaceOf(lir_node_get_operand(b, 1));
    return a0 == b0 || a0 == b1 || a1 == b0;
  }
  if (copyA || copyB) {
    lir_node *copy = copyA ? a : b, *other = copyA ? b : a;
    lir_node *target = lir_node_get_operand(copy, 0);
    if (!isPointer(target) || !hasOperand(other, 0))
      return 0;
    uint32_t space = spaceOf(target);
    return space == accessSpace(other) || (hasOperand(other, 1) && space == spaceOf(lir_node_get_operand(other, 1)));
  }
  if (!hasOperand(a, 0) || !hasOperand(b, 0))
    return 0;
  lir_node *pa = lir_node_get_operand(a, 0), *pb = lir_node_get_operand(b, 0);
  if (!isPointer(pa) || !isPointer(pb))
    return 0;
  uint32_t sa = spaceOf(pa), sb = spaceOf(pb);
  // Spaces 3 and 7 are treated as able to alias each other, so a pair across them conflicts
  // whatever the offsets. Other unequal spaces are independent.
  if ((sa == 3 && sb == 7) || (sa == 7 && sb == 3))
    return 1;
  if (sa != sb)
    return 0;
  // A read-modify-write conflicts with any access of its space that gets this far, without a look
  // at the address.
  if (lir_is_atomic_rmw(a) || lir_is_atomic_rmw(b))
    return 1;
  if (lir_is_read_only_access(a) && lir_is_read_only_access(b))
    return 0;
  lir_node *baseA, *indexA, *baseB, *indexB;
  uint64_t offsetA, offsetB;
  lir_addr_decompose(pa, &baseA, &indexA, &offsetA);
  lir_addr_decompose(pb, &baseB, &indexB, &offsetB);
  // The addresses are first compared as they stand, which builds no nodes. Only if that cannot
  // separate them are the scalar forms tried, whose simplified shape may expose a common base or
  // constant offsets.
  if (!lir_addr_may_overlap(a, baseA, indexA, offsetA, lir_access_type(b), baseB, indexB, offsetB))
    return 0;
  lir_node *qa = scalarAddress(builder, pa), *qb = qa ? scalarAddress(builder, pb) : nullptr;
  // When a scalar form cannot be built, the first verdict stands and the pair keeps its order.
  if (!qb)
    return 1;
  lir_addr_decompose(qa, &baseA, &indexA, &offsetA);
  lir_addr_decompose(qb, &baseB, &indexB, &offsetB);
  return lir_addr_may_overlap(a, baseA, indexA, offsetA, lir_access_type(b), baseB, indexB, offsetB);
}

void lir_addr_decompose(lir_node *address, lir_node **base, lir_node **index, uint64_t *offset) {
  *base = address;
  *index = nullptr;
  *offset = 0;
  // Recognises pointer + constant, pointer + (index + constant) and pointer + index, with the
  // constant on the right. So p + (i + 16) gives base p, index i, offset 16; any other shape is
  // returned whole as the base.
  if (!isOp(address, LIR_OP_IADD))
    return;
  lir_node *left = lir_node_get_operand(address, 0), *right = lir_node_get_operand(address, 1);
  if (!isPointer(left))
    return;
  *base = left;
  if (isConstant(right)) {
    *offset = lir_const_get_u64(right, 0);
  } else if (isOp(right, LIR_OP_IADD) && isConstant(lir_node_get_operand(right, 1))) {
    *index = lir_node_get_operand(right, 0);
    *offset = lir_const_get_u64(lir_node_get_operand(right, 1), 0);
  } else {
    *index = right;
  }
}

// Matches a base pointer that is itself loaded from a constant element of a storage class 8
// buffer. `value` is written only on success.
int lir_addr_const_element(const lir_node *node, uint64_t *value) {
  if (!isOp(node, LIR_OP_UNIFORM_LOAD))
    return 0;
  lir_node *ref = lir_node_get_operand(node, 0), *element = lir_node_get_operand(node, 1);
  const lir_symbol *symbol = static_cast<const lir_symbol *>(ref->payload_ptr);
  if (!isOp(ref, LIR_OP_BUFFER_REF) || !symbol || symbol->storage_class != 8 || !isConstant(element))
    return 0;
  *value = lir_const_get_u64(element, 0);
  return 1;
}

int lir_addr_may_overlap(const lir_node *a, const lir_node *base_a, const lir_node *index_a, uint64_t offset_a,
                         lir_type type_b, const lir_node *base_b, const lir_node *index_b, uint64_t offset_b) {
  if (!lir_node_equal(base_a, base_b, 5)) {
    uint64_t ea, eb;
    // Pointers loaded from different elements are taken as distinct memory, so elements 0 and 1 do
    // not overlap. Equal elements count as overlapping with no look at the offsets.
    if (lir_addr_const_element(base_a, &ea) && lir_addr_const_element(base_b, &eb))
      return ea == eb;
    auto named = [](const lir_node *n) { return isOp(n, LIR_OP_ALLOCA, LIR_OP_SYMBOL_ADDRESS); };
    if (!named(base_a) || !named(base_b))
      return 1;
    // Two different allocas, or two different symbols, cannot share memory. Past this test the
    // bases name the same symbol, and the offsets decide.
    if (base_a->opcode != base_b->opcode || base_a->opcode == LIR_OP_ALLOCA || base_a->payload_ptr != base_b->payload_ptr)
      return 0;
  }
  // Offsets are comparable only if both accesses have the same index or neither has one; otherwise
  // overlap is assumed.
  if ((index_a && index_b && !lir_node_equal(index_a, index_b, 5)) || (!index_a != !index_b))
    return 1;
  if (offset_a == ~uint64_t(0) || offset_b == ~uint64_t(0))
    return 1;
  uint32_t space = accessSpace(a);
  uint64_t sizeA = 0, sizeB = 0;
  // Spaces 5 to 9 compare byte ranges, whereas spaces 0 to 4 and 10 count a slot as one unit, so
  // only equal offsets meet there.
  if (space >= 5 && space <= 9) {
    sizeA = lir_type_byte_size(lir_access_type(a));
    sizeB = lir_type_byte_size(type_b);
  } else if (space <= 10) {
    sizeA = sizeB = 1;
  }
  int64_t oa = int64_t(offset_a), ob = int64_t(offset_b);
  // The size of the lower access decides. Four bytes at 16 reach 18 (2 < 4) but not 20 (4 < 4
  // fails). The signed comparison places an offset of -4 below 0 rather than far above it.
  return oa < ob ? below(oa, ob, sizeA) : below(ob, oa, sizeB);
}

// Yields component c of x as a scalar expression by rebuilding the operand tree. Swizzles and
// combines are looked through without using up depth; other nodes are copied with scalar operands
// and simplified. Null means a node could not be built.
lir_node *lir_node_scalarize_component(lir_context *context, lir_node *x, uint32_t c, uint32_t depth) {
  while (depth > 1 && lir_opcode_has_result(x)) {
    if (isOp(x, LIR_OP_SWIZZLE)) {
      lir_swizzle lanes = lir_swizzle_copy(x->payload);
      // A negative lane names no source component, so the walk stops and the component is
      // extracted from x as it is.
      if (c >= 16 || lanes.lane[c] < 0)
        break;
      c = uint32_t(lanes.lane[c]);
      x = lir_node_get_operand(x, 0);
      continue;
    }
    if (isOp(x, LIR_OP_VECTOR_COMBINE)) {
      lir_swizzle lanes = lir_swizzle_copy(x->payload);
      if (c >= 16 || lanes.lane[c] < 0)
        break;
      x = lir_node_get_operand(x, uint32_t(lanes.lane[c]));
      continue;
    }
    // A pointer keeps its type, since the address tests read the address space and pointer kind
    // from it.
    lir_type type = isPointer(x) ? x->type : lir_type_with_count(x->type, 1);
    lir_node *scalar = lir_node_new(x->block, x->opcode, type);
    if (!scalar)
      return nullptr;
    memcpy(scalar->payload, x->payload, sizeof scalar->payload);
    for (uint32_t i = 0, n = lir_node_num_operands(x); i < n; ++i) {
      lir_node *operand = lir_node_scalarize_component(context, lir_node_get_operand(x, i), c, depth - 1);
      if (!operand || !lir_node_set_operand(scalar, i, operand))
        return nullptr;
    }
    return lir_simplify_node(context, scalar);
  }
  // Reached when the depth is used up or a lane is unusable. A value that is already scalar is
  // returned itself, not a copy.
  if (lir_type_count(x->type) <= 1)
    return x;
  uint32_t words[4];
  lir_swizzle_to_words(lir_swizzle_single(c), words);
  return lir_build_swizzle(context, x->block, lir_type_with_count(x->type, 1), words, x);
}

void lir_dep_builder_init(lir_dep_builder *builder, lir_context *context, cmpbe_mempool *pool) {
  memset(builder, 0, sizeof *builder);
  builder->pool = pool;
  builder->context = context;
  builder->visited = builder->covered = LIR_MARK_NONE;
  cutils_ptr_map_init(&builder->address_cache, pool, cmpbe_mempool_alloc_cb, nullptr);
}

// Call this after lir_dep_builder_init, which clears the mode. In chain mode each participating
// node gets one edge from the previous one, giving a total order without conflict tests.
void lir_dep_builder_init_chain(lir_dep_builder *builder) {
  builder->mode = 1;
  builder->last = nullptr;
}

// Nodes must be added in program order, as edges run only from nodes added before to this one. Old
// ordering edges go first, on both sides, so a repeated run does not build on stale ones.
int lir_dep_add_node(lir_dep_builder *builder, lir_node *node) {
  lir_graph *graph = lir_node_function(node)->nodes;
  lir_graph_remove_node_edges(graph, &node->graph, 0, LIR_EDGE_ORDER);
  lir_graph_remove_node_edges(graph, &node->graph, 1, LIR_EDGE_ORDER);
  if (!lir_dep_participates(node))
    return 1;
  if (builder->mode == 1) {
    if (builder->last && !lir_node_add_order_edge(lir_node_function(node), builder->last, node))
      return 0;
    builder->last = node;
    return 1;
  }
  return addNodeScan(builder, node);
}

int lir_control_dep_calc(lir_pass_state *state) {
  lir_block_iter blocks;
  if (!lir_block_iter_init_postorder(state->scratch_pool, state->function, &blocks))
    return 0;
  // The snapshot iterates from its end: reverse post-order.
  while (lir_block *block = lir_block_iter_next(&blocks)) {
    lir_dep_builder builder;
    // Each block gets a fresh builder, so the edges built here join only nodes of the same block.
    lir_dep_builder_init(&builder, state->context, state->scratch_pool);
    lir_node_iter nodes;
    // A snapshot is iterated because comparing addresses can create scalar nodes in the block
    // during the walk.
    if (!lir_node_iter_init_snapshot(state->scratch_pool, block, &nodes))
      return 0;
    while (lir_node *node = lir_node_iter_next(&nodes))
      if ((node->flags & LIR_NODE_ORDERED) && !lir_dep_add_node(&builder, node))
        return 0;
  }
  return 1;
}
