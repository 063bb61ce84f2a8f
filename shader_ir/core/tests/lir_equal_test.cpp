/*
 * Tests structural equality and hashing of IR nodes, the pair of answers that decides whether two
 * nodes may stand for each other. Each test builds small nodes in the fixture's block and compares
 * the result with a fixed number or with a second way to compute it. Equality and hash are tied
 * together: nodes that compare equal must hash equal, while unequal nodes may share a hash. Both
 * walk operands down to a depth limit, and variants of them add a cache, a map that substitutes
 * operands, or a view of single vector components.
 */
#include "lir_equal.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_test_fixture.h"

namespace {

using namespace lir_test;

class LirEqual : public IrTest {
protected:
  // Builds a two-lane constant with a different value in each lane: the builder is given a, then
  // the second 32-bit word is overwritten with b converted to a 32-bit float.
  lir_node *floats(double a, double b) {
    lir_node *k = lir_build_const_float(ctx, block, 2, lir_width_32, a);
    static_cast<uint32_t *>(k->payload_ptr)[1] = lir_f64_to_f32(b);
    return k;
  }
};

// Operands in the same position are compared by structure, but the swapped order of a commutative
// opcode is accepted only for identical pointers. So (x, y) equals (x2, y), yet (x, y) does not
// equal (y, x2), although x2 is a twin of x.
TEST_F(LirEqual, CommutedOperandsMatchOnlyWhenTheyAreTheSameNodes) {
  lir_node *x = node(block, LIR_OP_VERTEX_INDEX, kI32), *y = node(block, LIR_OP_PRIMITIVE_ID, kI32);
  lir_node *x2 = node(block, LIR_OP_VERTEX_INDEX, kI32); // equal to x, another node
  struct Case {
    const char *what;
    lir_node *a, *b;
    int equal;
  } cases[] = {
      {"same operands", node(block, LIR_OP_IADD, kI32, {x, y}), node(block, LIR_OP_IADD, kI32, {x, y}), 1},
      {"swapped, commutative", node(block, LIR_OP_IADD, kI32, {x, y}), node(block, LIR_OP_IADD, kI32, {y, x}), 1},
      {"swapped, equal but other nodes", node(block, LIR_OP_IADD, kI32, {x, y}),
       node(block, LIR_OP_IADD, kI32, {y, x2}), 0},
      {"equal operands", node(block, LIR_OP_IADD, kI32, {x, y}), node(block, LIR_OP_IADD, kI32, {x2, y}), 1},
      {"swapped, not commutative", node(block, LIR_OP_ISUB, kI32, {x, y}), node(block, LIR_OP_ISUB, kI32, {y, x}), 0},
      {"other opcode", node(block, LIR_OP_IADD, kI32, {x, y}), node(block, LIR_OP_IMUL, kI32, {x, y}), 0},
      {"other type", node(block, LIR_OP_IADD, kI32, {x, y}), node(block, LIR_OP_IADD, kF32, {x, y}), 0},
  };
  for (const Case &c : cases) {
    // Equal hashes are demanded only for equal pairs; a collision between unequal ones is allowed.
    EXPECT_EQ(lir_node_equal(c.a, c.b, 4), c.equal) << c.what;
    if (c.equal)
      EXPECT_EQ(lir_node_hash(c.a, 4), lir_node_hash(c.b, 4)) << c.what;
  }
  // The depth limit: operands compared below it only.
  lir_node *deepA = node(block, LIR_OP_INEG, kI32, {node(block, LIR_OP_INEG, kI32, {x})});
  // The two chains differ only in their leaf, two levels down: x in one, x2 in the other. Limit 2
  // reaches that pair and finds it equal. Limit 1 stops above it, and different pointers there
  // count as unequal.
  lir_node *deepB = node(block, LIR_OP_INEG, kI32, {node(block, LIR_OP_INEG, kI32, {x2})});
  EXPECT_EQ(lir_node_equal(deepA, deepB, 2), 1);
  EXPECT_EQ(lir_node_equal(deepA, deepB, 1), 0);
}

TEST_F(LirEqual, PayloadRules) {
  lir_node *x = node(block, LIR_OP_VERTEX_INDEX, kI32);
  // Makes a new node on each call, so a match below comes from comparing contents and never from
  // comparing a node with itself.
  auto withWord = [&](lir_opcode op, uint32_t word) {
    lir_node *n = node(block, op, kB32, {x, x});
    n->payload[0] = word;
    return n;
  };
  EXPECT_EQ(lir_node_equal(withWord(LIR_OP_IEQ, 2), withWord(LIR_OP_IEQ, 2), 2), 1);
  EXPECT_EQ(lir_node_equal(withWord(LIR_OP_IEQ, 2), withWord(LIR_OP_IEQ, 3), 2), 0);
  EXPECT_EQ(lir_node_equal(withWord(LIR_OP_BOOL_TO_INT, 1), withWord(LIR_OP_BOOL_TO_INT, 1), 2), 1);
  EXPECT_EQ(lir_node_equal(withWord(LIR_OP_BOOL_TO_INT, 1), withWord(LIR_OP_BOOL_TO_INT, 0), 2), 0);
  EXPECT_EQ(lir_node_equal(floats(1.0, 2.0), floats(1.0, 2.0), 2), 1);
  EXPECT_EQ(lir_node_hash(floats(1.0, 2.0), 2), lir_node_hash(floats(1.0, 2.0), 2));
  // The same two lanes in the other order are a different constant.
  EXPECT_EQ(lir_node_equal(floats(1.0, 2.0), floats(2.0, 1.0), 2), 0);
  // Two phis are unequal to lir_node_equal even with no inputs at all, and only the same node
  // matches itself. lir_phi_equal is the comparison that looks at their inputs.
  lir_node *p1 = node(block, LIR_OP_PHI, kI32), *p2 = node(block, LIR_OP_PHI, kI32);
  EXPECT_EQ(lir_node_equal(p1, p2, 2), 0);
  EXPECT_EQ(lir_node_equal(p1, p1, 2), 1);
  uint32_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint32_t other[8] = {1, 2, 3, 9, 5, 6, 7, 8}; // word 3 is not compared for a derivative
  lir_node *addr[] = {x};
  EXPECT_EQ(lir_node_equal(lir_build_access210(ctx, block, kI32, words, addr),
                           lir_build_access210(ctx, block, kI32, other, addr), 2),
            1);
  // Word 4 is now 0 against 5, and the result flips to 0. Word 3 still differs as before, so the
  // change comes from word 4 alone.
  other[4] = 0;
  EXPECT_EQ(lir_node_equal(lir_build_access210(ctx, block, kI32, words, addr),
                           lir_build_access210(ctx, block, kI32, other, addr), 2),
            0);
}

// The stores a load must follow are part of its identity: two loads of one address may see
// different values if different stores come before them.
TEST_F(LirEqual, LoadsWithDifferentOrderingPredecessorsDoNotMerge) {
  lir_node *address = node(block, LIR_OP_VERTEX_INDEX, lir_type_make_pointer(lir_width_32, 1));
  lir_node *s1 = store(block), *s2 = store(block);
  lir_node *l1 = node(block, LIR_OP_LOAD, kI32, {address}), *l2 = node(block, LIR_OP_LOAD, kI32, {address});
  EXPECT_EQ(lir_node_can_merge(l1, l2), 1);
  ASSERT_NE(lir_node_add_order_edge(fn, s1, l1), nullptr);
  ASSERT_NE(lir_node_add_order_edge(fn, s2, l2), nullptr);
  EXPECT_EQ(lir_node_can_merge(l1, l2), 0);
  EXPECT_EQ(lir_node_equal(l1, l2, 2), 0);
  // Now both loads follow s1 and s2, added in opposite orders, and are equal again: the
  // predecessors are compared as a set.
  ASSERT_NE(lir_node_add_order_edge(fn, s2, l1), nullptr);
  ASSERT_NE(lir_node_add_order_edge(fn, s1, l2), nullptr);
  EXPECT_EQ(lir_node_equal(l1, l2, 2), 1);
  // Atomics have the same address and no order edges here, and still do not merge, since each one
  // changes memory.
  lir_node *rmw1 = node(block, LIR_OP_ATOMIC_ADD, kI32, {address}),
           *rmw2 = node(block, LIR_OP_ATOMIC_ADD, kI32, {address});
  EXPECT_EQ(lir_node_can_merge(rmw1, rmw2), 0);
}

// Hashes through a cache are the plain hashes, for every limit: a dag of 1500 nodes sharing operands hashed in
// two orders (so that nodes are first asked at every remaining depth), a node whose operand slot is empty, a
// node with stale scratch words from an earlier cache, and caches whose pool runs out at every point of a walk.
TEST_F(LirEqual, CachedHashesAreThePlainOnes) {
  std::vector<lir_node *> nodes = {node(block, LIR_OP_VERTEX_INDEX, kI32), node(block, LIR_OP_PRIMITIVE_ID, kI32)};
  const lir_opcode ops[3] = {LIR_OP_IADD, LIR_OP_IMUL, LIR_OP_XOR};
  uint32_t seed = 7;
  // A small congruential generator with a fixed start, so the graph is the same in each run.
  // Unsigned overflow wraps as intended, and the low 8 bits are dropped because they repeat in
  // short cycles.
  auto draw = [&](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  while (nodes.size() < 1500) {
    size_t n = nodes.size();
    // One operand comes from the last 8 nodes, which builds long chains; the other comes from
    // anywhere, which makes nodes shared at many depths. While n is below 8 the draw is limited to
    // n, so the index can't go below 0.
    lir_node *a = nodes[n - 1 - draw(n < 8 ? uint32_t(n) : 8)], *b = nodes[draw(uint32_t(n))];
    nodes.push_back(node(block, ops[draw(3)], kI32, {a, b}));
  }
  nodes.push_back(node(block, LIR_OP_INEG, kI32, {nodes.back(), node(block, LIR_OP_DISCARD, 0)})); // hashes to 0
  lir_node *gap = node(block, LIR_OP_ISUB, kI32);
  ASSERT_TRUE(lir_node_set_operand(gap, 1, nodes[40]));
  nodes.push_back(gap);
  // Takes a new mark for each pass over the same nodes, so words left in them by an earlier pass
  // must not be taken for current ones. Reverse order asks for users before their operands, so an
  // operand is first met with less depth remaining than when it is asked for directly.
  auto check = [&](cmpbe_mempool *pool, uint32_t limit, bool reverse) {
    lir_hash_cache cache = {pool, lir_graph_new_mark(fn->nodes), limit};
    ASSERT_NE(cache.mark, LIR_MARK_NONE);
    for (size_t k = 0; k < nodes.size(); ++k) {
      size_t i = reverse ? nodes.size() - 1 - k : k;
      ASSERT_EQ(lir_node_hash_cached(nodes[i], &cache), lir_node_hash(nodes[i], limit)) << i;
    }
    lir_graph_release_mark(fn->nodes, cache.mark);
  };
  for (uint32_t limit : {0u, 1u, 2u, 4u, 7u}) {
    SCOPED_TRACE(limit);
    check(testPool.pool(), limit, false);
    check(testPool.pool(), limit, true);
  }
  // The second last node is the one with a void operand; `gap`, with operand slot 0 left empty, is
  // the last. Both hash to 0.
  EXPECT_EQ(lir_node_hash(nodes[nodes.size() - 2], 4), 0u);
  EXPECT_EQ(lir_node_hash(gap, 4), 0u);
  // Out of memory after k blocks of 256 bytes: records left half-done must not be read as done.
  for (long k : {0L, 1L, 3L, 10L, 40L}) {
    SCOPED_TRACE(k);
    TestPool small(256);
    small.failAfter(k);
    check(small.pool(), 4, true);
    check(small.pool(), 4, false);
    // Confirms that the pool really ran out; otherwise the passes above would not have tested the
    // fallback.
    EXPECT_TRUE(small.failed());
  }
}

// Operands compare through the map: every node is looked up without a mark, only marked nodes with one.
TEST_F(LirEqual, MapKeysAreLookedUpByTheirMark) {
  lir_node *x = node(block, LIR_OP_VERTEX_INDEX, kI32), *other = node(block, LIR_OP_PRIMITIVE_ID, kI32);
  lir_node *y = node(block, LIR_OP_WORKGROUP_ID, kI32);
  lir_node *a = node(block, LIR_OP_ISUB, kI32, {x, y}), *b = node(block, LIR_OP_ISUB, kI32, {other, y});
  cutils_ptr_map map;
  cutils_ptr_map_init(&map, testPool.pool(), cmpbe_mempool_alloc_cb, nullptr);
  // The map sends `other` to x, so b = other - y reads as x - y and matches a. Without the map the
  // first operands differ in opcode and the answer is 0.
  ASSERT_EQ(cutils_ptr_map_insert(&map, other, x), DRV_STATUS_OK);
  EXPECT_EQ(lir_node_equal_depth(a, b, 0, 4, nullptr), 0);
  EXPECT_EQ(lir_node_equal_depth(a, b, 0, 4, &map), 1);
  EXPECT_EQ(lir_node_equal_depth_marked(a, b, 0, 4, &map, LIR_MARK_NONE), 1);
  lir_mark mark = lir_graph_new_mark(fn->nodes);
  ASSERT_NE(mark, LIR_MARK_NONE);
  EXPECT_EQ(lir_node_equal_depth_marked(a, b, 0, 4, &map, mark), 0); // the key is not marked: not looked up
  lir_graph_node_set_mark(&other->graph, mark);
  EXPECT_EQ(lir_node_equal_depth_marked(a, b, 0, 4, &map, mark), 1);
  lir_graph_release_mark(fn->nodes, mark);
}

TEST_F(LirEqual, Hashes) {
  lir_node *x = node(block, LIR_OP_VERTEX_INDEX, kI32);
  lir_node *deep = node(block, LIR_OP_INEG, kI32, {node(block, LIR_OP_INEG, kI32, {x})});
  // Past the limit a walk contributes 17.
  uint32_t inner = LIR_OP_INEG + kI32 + 1;
  // With limit 1 the two INEG nodes at depths 0 and 1 each add `inner`, and x at depth 2 adds the
  // fixed 17.
  EXPECT_EQ(lir_node_hash(deep, 1), inner + inner + 17);
  EXPECT_EQ(lir_node_hash_depth(x, 3, 2), 17u);
  // An operand that hashes to 0 (a void node) makes the whole hash 0.
  lir_node *voidNode = node(block, LIR_OP_DISCARD, 0);
  EXPECT_EQ(lir_node_hash(node(block, LIR_OP_INEG, kI32, {x, voidNode}), 4), 0u);
  lir_node *barrier = lir_build_barrier(ctx, block, LIR_OP_BARRIER, 4, 1, 0);
  EXPECT_EQ(lir_node_hash(barrier, 2), 5u);
  lir_symbol symbol = {};
  symbol.name = "ab";
  // The name enters as the sum of its characters: 1 + 97 + 98 = 196.
  EXPECT_EQ(lir_node_payload_hash(lir_build_symbol_address(ctx, block, kI32, &symbol)), 1u + 'a' + 'b');
  EXPECT_EQ(lir_node_payload_hash(node(block, LIR_OP_UNDEF, kI32)), 789u);
  // The constant built from 0 gives 1 and not 0, which keeps it apart from the 0 that a void
  // operand spreads to its user.
  EXPECT_EQ(lir_node_payload_hash(lir_build_const_int(ctx, block, 0, 0, 2, lir_width_32)), 1u);
  EXPECT_EQ(lir_node_payload_hash(lir_build_const_int(ctx, block, 3, 0, 2, lir_width_32)), 6u);
}

TEST_F(LirEqual, PhisCompareInputsAlongTheSameEdges) {
  lir_block *a = lir_block_new(ctx, fn), *b = lir_block_new(ctx, fn), *join = lir_block_new(ctx, fn);
  // The branches are set first so that the edges a -> join and b -> join exist when phi inputs are
  // attached to them.
  ASSERT_NE(lir_block_set_terminator(ctx, a, LIR_TERM_BRANCH, nullptr, join, nullptr), nullptr);
  ASSERT_NE(lir_block_set_terminator(ctx, b, LIR_TERM_BRANCH, nullptr, join, nullptr), nullptr);
  lir_node *x = node(block, LIR_OP_VERTEX_INDEX, kI32), *y = node(block, LIR_OP_PRIMITIVE_ID, kI32),
           *x2 = node(block, LIR_OP_VERTEX_INDEX, kI32);
  // Uses EXPECT because the lambda returns a node, and a gtest ASSERT can only stand in a function
  // that returns void.
  auto phi = [&](lir_node *fromA, lir_node *fromB) {
    lir_node *p = node(join, LIR_OP_PHI, kI32);
    EXPECT_NE(lir_phi_add_incoming(ctx, join, p, fromA, a), nullptr);
    EXPECT_NE(lir_phi_add_incoming(ctx, join, p, fromB, b), nullptr);
    return p;
  };
  // Inputs are matched edge by edge and then by structure, so x2 may replace x, but swapping x and
  // y between the edges makes another phi.
  EXPECT_EQ(lir_phi_equal(phi(x, y), phi(x, y)), 1);
  EXPECT_EQ(lir_phi_equal(phi(x, y), phi(x2, y)), 1);
  EXPECT_EQ(lir_phi_equal(phi(x, y), phi(y, x)), 0);
  EXPECT_EQ(lir_phi_equal(node(join, LIR_OP_PHI, kI32), node(join, LIR_OP_PHI, kI32)), 1);
  // Its only input, y from b, agrees with the other phi; the input missing from a makes them
  // unequal.
  lir_node *shorter = node(join, LIR_OP_PHI, kI32);
  ASSERT_NE(lir_phi_add_incoming(ctx, join, shorter, y, b), nullptr);
  EXPECT_EQ(lir_phi_equal(phi(x, y), shorter), 0);
}

TEST_F(LirEqual, ComponentsReadThroughSwizzlesHashAndCompareLikeTheirSource) {
  lir_node *v = node(block, LIR_OP_VERTEX_INDEX, kV4F32);
  lir_node *w = node(block, LIR_OP_VERTEX_INDEX, kV4F32); // equal to v
  uint32_t words[4];
  lir_swizzle s = lir_swizzle_undef();
  // Lane 0 of the swizzle reads component 2 of v and lane 1 reads component 0, so component 0 of
  // `swz` has to behave exactly as component 2 of v.
  s.lane[0] = 2;
  s.lane[1] = 0;
  lir_swizzle_to_words(s, words);
  lir_node *swz = lir_build_swizzle(ctx, block, lir_type_make(lir_kind_float, 2, 2), words, v);
  EXPECT_EQ(lir_component_hash(swz, 0, 0, 4), lir_component_hash(v, 2, 0, 4));
  EXPECT_EQ(lir_component_equal(swz, 0, v, 2, 4), 1);
  EXPECT_EQ(lir_component_equal(swz, 0, w, 2, 4), 1);
  EXPECT_EQ(lir_component_equal(swz, 0, v, 1, 4), 0);
  lir_node *k = lir_build_const_u32(ctx, block, lir_type_make(lir_kind_int, 2, 2), 2, std::vector<uint32_t>{7, 9}.data());
  // The lanes hold 7 and 9, so their hashes differ by 2. Lane 2 is past the end of this two-lane
  // constant and hashes to 0.
  EXPECT_EQ(lir_component_hash(k, 1, 0, 4), lir_component_hash(k, 0, 0, 4) + 2);
  EXPECT_EQ(lir_component_hash(k, 2, 0, 4), 0u);
  EXPECT_EQ(lir_component_hash(node(block, LIR_OP_UNDEF, kI32), 0, 0, 4), 789u);
  uint32_t scan[4];
  lir_node *sum = node(block, LIR_OP_IADD, kV4F32, {v, w});
  // v and w hash alike, so each component of the sum comes to twice that of v. It is taken at
  // depth 1 because the operands sit one level below `sum`.
  lir_node_component_scan(sum, scan, 4);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(scan[i], 2 * lir_component_hash(v, i, 1, 4));
}

} // namespace
