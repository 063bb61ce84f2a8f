// Checks of the ordering and dominance invariants, and random blocks of ordered nodes.
#include "lir_opt_test_order.h"

#include <map>
#include <sstream>
#include <vector>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_dep.h"

namespace lir_opt_test {

namespace {

// The cast relies on the graph node lying at the very start of lir_node, so both share one
// address.
lir_node *asNode(lir_graph_node *node) { return reinterpret_cast<lir_node *>(node); }

// Collects the blocks by walking the graph's own node list, so they come in list order, which need
// not be an order of execution. The same cast rule holds here for lir_block.
std::vector<lir_block *> blocksOf(const lir_function *fn) {
  std::vector<lir_block *> out;
  for (lir_graph_node *b = fn->cfg->blocks->node_list; b; b = b->next)
    out.push_back(reinterpret_cast<lir_block *>(b));
  return out;
}

std::string describe(const lir_node *node) {
  return "node " + std::to_string(lir_node_id(node)) + " (opcode " + std::to_string(node->opcode) + ")";
}

} // namespace

// Compares two relations per block: what the ordering edges reach, and the transitive closure of
// the pairwise conflicts. Paths count, not single edges, so a -> c may be left out where a -> b ->
// c exists. Returns one line per fault, and an empty string when there is none.
std::string orderingFaults(lir_context *ctx, lir_function *fn, bool exact) {
  std::ostringstream out;
  cmpbe_mempool pool;
  if (!cmpbe_mempool_init(&pool, 0, cmpbe_mempool_get_allocator(ctx->pool))) {
    cmpbe_mempool_term(&pool);
    return "the checker's pool failed";
  }
  for (lir_block *block : blocksOf(fn)) {
    std::vector<lir_node *> ordered;
    for (lir_node *n = block->first; n; n = n->next)
      if (n->flags & LIR_NODE_ORDERED)
        ordered.push_back(n);
    size_t n = ordered.size();
    // Maps a node to its position in block order; the matrices below are indexed by these
    // positions.
    std::map<const lir_node *, size_t> index;
    for (size_t i = 0; i < n; ++i)
      index[ordered[i]] = i;
    // reach[i][j]: j is reached from i through ordering edges; closure[i][j]: through conflicts.
    std::vector<std::vector<bool>> reach(n, std::vector<bool>(n)), closure(n, std::vector<bool>(n));
    lir_dep_builder builder;
    lir_dep_builder_init(&builder, ctx, &pool);
    // Only pairs with i before j are asked, so the closure never holds a backward entry.
    for (size_t j = 0; j < n; ++j)
      for (size_t i = 0; i < j; ++i)
        if (lir_dep_conflict(&builder, ordered[i], ordered[j]))
          closure[i][j] = true;
    // Runs from the last node to the first: an edge i -> j has j > i, so row j is already complete
    // when row i takes it over.
    for (size_t i = n; i-- > 0;) {
      for (lir_edge *e = ordered[i]->graph.lists[LIR_EDGE_ORDER][1]; e; e = e->next[1]) {
        auto to = index.find(asNode(e->ends[1]));
        // The edge's target is not among this block's ordered nodes, so it has no position to
        // compare.
        if (to == index.end())
          continue;
        size_t j = to->second;
        // A backward edge is reported but not followed, since row j would not be complete yet.
        if (j <= i) {
          out << "ordering edge " << describe(ordered[i]) << " -> " << describe(ordered[j]) << " points backwards\n";
          continue;
        }
        reach[i][j] = true;
        for (size_t k = j + 1; k < n; ++k)
          if (reach[j][k])
            reach[i][k] = true;
      }
    }
    // Again last to first, so that row j is final. With conflicts 0-1 and 1-2, row 1 holds 2 and
    // row 0 gains it, so ordering 0 before 2 counts as justified even though the two do not
    // conflict directly.
    for (size_t i = n; i-- > 0;)
      for (size_t j = i + 1; j < n; ++j)
        if (closure[i][j])
          for (size_t k = j + 1; k < n; ++k)
            if (closure[j][k])
              closure[i][k] = true;
    for (size_t i = 0; i < n; ++i)
      for (size_t j = i + 1; j < n; ++j) {
        // A missing order is a fault in either mode; a surplus one only when exact is set.
        if (closure[i][j] && !reach[i][j])
          out << "conflicting " << describe(ordered[i]) << " and " << describe(ordered[j]) << " are not ordered\n";
        else if (exact && reach[i][j] && !closure[i][j])
          out << describe(ordered[i]) << " is ordered before " << describe(ordered[j]) << " without a conflict\n";
      }
  }
  cmpbe_mempool_term(&pool);
  return out.str();
}

// Recomputes the dominators first, because the checks below read each block's postorder number and
// the dominance relation from the function.
std::string dominanceFaults(lir_context *ctx, lir_function *fn) {
  if (!lir_function_compute_dominators(ctx->pool, fn))
    return "the dominators cannot be computed";
  std::ostringstream out;
  auto available = [&](lir_node *value, lir_block *where, lir_node *user) {
    if (value->block == where && user && user->opcode != LIR_OP_PHI)
      return true; // the verifier checks the order inside a block
    return where->postorder < 0 || lir_block_dominates(value->block, where);
  };
  for (lir_block *block : blocksOf(fn)) {
    if (block->postorder < 0)
      continue;
    std::vector<lir_node *> users;
    for (lir_node *n = block->first; n; n = n->next)
      users.push_back(n);
    // The control node is added so that its operands are checked too; passing null for it below
    // skips the same-block shortcut and leaves the answer to the dominance test.
    if (block->control)
      users.push_back(block->control);
    for (lir_node *user : users)
      for (lir_edge *e = user->graph.lists[LIR_EDGE_DATA][0]; e; e = e->next[0]) {
        lir_node *value = asNode(e->ends[0]);
        lir_node_edge *edge = reinterpret_cast<lir_node_edge *>(e);
        lir_block *where = block;
        // A phi reads its input at the end of the predecessor, not in its own block. In a diamond
        // the left arm does not dominate the join, yet its value is a valid input along the edge
        // from left.
        if (edge->phi_input && edge->cfg_edge)
          where = reinterpret_cast<lir_block *>(edge->cfg_edge->ends[0]);
        bool ok = edge->phi_input ? where->postorder < 0 || lir_block_dominates(value->block, where)
                                  : available(value, where, user == block->control ? nullptr : user);
        if (!ok)
          out << describe(value) << " does not dominate its use by " << describe(user) << "\n";
      }
  }
  return out.str();
}

// Appends count random ordered nodes, each linked to the one before, so the block starts out
// totally ordered whether or not neighbours conflict.
void randomOrderedBlock(lir_test::IrModule &m, lir_block *block, std::mt19937 &rng, uint32_t count) {
  auto below = [&](uint32_t n) { return uint32_t(rng() % n); };
  const lir_type i64 = lir_type_make(lir_kind_int, lir_width_64, 1), i32 = lir_type_make(lir_kind_int, lir_width_32, 1);
  auto constant = [&](uint64_t v, lir_type t) { return lir_build_const_u64(m.ctx, block, t, 1, &v); };
  // Space 5 appears twice, giving two distinct allocations in one space; accesses to it can thus
  // differ by base alone.
  static const uint32_t kSpaces[] = {1, 3, 5, 5, 6, 7, 8};
  std::vector<lir_node *> bases;
  for (uint32_t space : kSpaces)
    bases.push_back(lir_build_alloca(m.ctx, block, lir_type_make_pointer(lir_width_64, space), 64, 0, 16));
  // An offset built as an add of 1 and 2 rather than as a constant node.
  lir_node *index = m.node(block, LIR_OP_IADD, i64, {constant(1, i64), constant(2, i64)});
  static const lir_type kTypes[] = {i32, lir_type_make(lir_kind_int, lir_width_8, 1),
                                    lir_type_make(lir_kind_float, lir_width_32, 4),
                                    lir_type_make(lir_kind_int, lir_width_16, 2)};
  // Half of the draws use a constant offset of 0 to 11, a quarter the bare base and a quarter the
  // computed index. Small offsets make partial overlaps common: 4-byte accesses at 0 and 2
  // overlap, at 0 and 4 they do not. The widest access, 16 bytes at 11, ends at 27, inside the 64
  // allocated.
  auto address = [&]() {
    lir_node *base = bases[below(uint32_t(bases.size()))];
    switch (below(4)) {
    case 0:
      return base;
    case 1:
      return m.node(block, LIR_OP_IADD, base->type, {base, index});
    default:
      return m.node(block, LIR_OP_IADD, base->type, {base, constant(below(12), i64)});
    }
  };
  lir_node *previous = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    lir_node *n = nullptr;
    lir_type t = kTypes[below(4)];
    // Repeated labels are weights: loads and stores take 3 draws in 14 each, tile accesses 2, the
    // other groups 1.
    switch (below(14)) {
    case 0:
    case 1:
    case 2:
      n = m.node(block, LIR_OP_LOAD, t, {address()});
      break;
    case 3:
    case 4:
    case 5:
      n = m.node(block, LIR_OP_STORE, 0, {address(), constant(below(9), t)});
      break;
    case 6:
      n = m.node(block, LIR_OP_ATOMIC_ADD, i32, {address(), constant(1, i32)});
      break;
    case 7:
      n = m.node(block, LIR_OP_MEMCPY, 0, {address(), address(), constant(4, i64), constant(0, i64), constant(0, i64)});
      break;
    case 8:
      n = m.node(block, below(2) ? LIR_OP_BARRIER : LIR_OP_FENCE, 0);
      n->payload[0] = uint32_t(rng());
      n->payload[1] = below(4);
      break;
    case 9:
      n = m.node(block, below(4) ? LIR_OP_CALL : LIR_OP_DISCARD, 0);
      break;
    case 10:
    case 11:
      n = m.node(block, below(2) ? LIR_OP_TILE_LOAD : LIR_OP_TILE_STORE, 0,
                 {constant(below(3), i32), below(3) ? constant(below(2), i32) : index});
      break;
    case 12:
      n = m.node(block, below(2) ? LIR_OP_ALPHA_TEST : LIR_OP_CUMULATIVE_COVERAGE, 0);
      break;
    default:
      n = m.node(block, below(2) ? LIR_OP_DERIVATIVE : LIR_OP_BLEND, 0);
      break;
    }
    // Pinning in creation order keeps block positions in step with the edges, which orderingFaults
    // requires to point forwards.
    lir_node_pin_at_block_end(n, block);
    if (previous)
      lir_node_add_order_edge(block->function, previous, n);
    previous = n;
  }
}

} // namespace lir_opt_test
