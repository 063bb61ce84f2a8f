/*
 * Exercises a directed graph whose edges lie in two linked lists at once, the outgoing list of
 * their source and the incoming list of their target, split by kind. The fixture gives its edges a
 * payload, so a test builds a small graph, changes it, compares list order by payload and then
 * checks that both lists still agree. Further tests cover ids, the marks that tell visited nodes,
 * and a postorder walk that takes a mark first and releases it afterwards. The last test makes the
 * pool fail at successive allocations.
 */
#include "lir_graph.h"

#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "lir_test_pool.h"

namespace {

// The graph hands out lir_edge pointers and the tests cast them to this type, so base has to stay
// the first member. The edge size passed to lir_graph_new leaves room for the payload.
struct TestEdge {
  lir_edge base;
  uint32_t payload;
};

class LirGraph : public ::testing::Test {
protected:
  lir_test::TestPool pool;
  // Declared after pool because members are initialised in declaration order and the graph draws
  // on the pool. The final 2 admits edge kinds 0 and 1.
  lir_graph *graph = lir_graph_new(pool.pool(), nullptr, nullptr, sizeof(lir_graph_node), sizeof(TestEdge), 2);

  lir_graph_node *node() {
    lir_graph_node *n = lir_graph_new_node(graph);
    EXPECT_NE(n, nullptr);
    return n;
  }
  TestEdge *edge(lir_graph_node *from, lir_graph_node *to, uint32_t payload = 0, uint32_t kind = 0) {
    auto *e = reinterpret_cast<TestEdge *>(lir_graph_add_edge(graph, from, to, kind));
    EXPECT_NE(e, nullptr);
    e->payload = payload;
    return e;
  }
  // The payloads of list L of a node, in list order.
  static std::vector<uint32_t> list(const lir_graph_node *n, uint32_t direction, uint32_t kind = 0) {
    std::vector<uint32_t> out;
    // Direction 1 follows the edges that leave n and direction 0 those that enter it. An edge has
    // one next link per direction, so the index must match the list being walked.
    for (const lir_edge *e = n->lists[kind][direction]; e; e = e->next[direction])
      out.push_back(reinterpret_cast<const TestEdge *>(e)->payload);
    return out;
  }
  // Both lists of every edge agree: each edge of a list names the node at the right end and lies in the far list.
  static void expectConsistent(const std::vector<lir_graph_node *> &nodes) {
    for (const lir_graph_node *n : nodes)
      for (uint32_t kind = 0; kind < LIR_GRAPH_MAX_KINDS; ++kind)
        for (uint32_t l = 0; l < 2; ++l)
          for (const lir_edge *e = n->lists[kind][l]; e; e = e->next[l]) {
            EXPECT_EQ(e->kind, kind);
            // In list l the near end is ends[1 - l]: an outgoing edge (l = 1) has n in ends[0], an
            // incoming one (l = 0) has n in ends[1].
            EXPECT_EQ(e->ends[1 - l], n);
            const lir_graph_node *far = e->ends[l];
            bool found = false;
            // The far node holds the same edge in its list of the opposite direction, reached
            // through the opposite next link. A self loop passes too, since its node has it in
            // both lists.
            for (const lir_edge *f = far->lists[kind][1 - l]; f; f = f->next[1 - l])
              found |= f == e;
            EXPECT_TRUE(found) << "edge " << e->id << " missing from its far end's list";
          }
  }
};

TEST_F(LirGraph, IdsStartAtTwoAndSharedCountersAreShared) {
  ASSERT_NE(graph, nullptr);
  lir_graph_node *a = node();
  lir_graph_node *b = node();
  EXPECT_EQ(a->id, 2u);
  EXPECT_EQ(b->id, 3u);
  // Edge ids run on a counter of their own, so the first edge gets 2 although node ids 2 and 3 are
  // already taken.
  EXPECT_EQ(edge(a, b)->base.id, 2u);
  uint32_t recycled = 0;
  // Takes the next node id without creating a node: after 2 and 3 it yields 4.
  lir_graph_take_node_id(graph, &recycled);
  EXPECT_EQ(recycled, 4u);

  // A counter passed in holds the last id given out. Starting from 10, g1 gets 11, g2 goes on with
  // 12, and the variable itself ends at 12, so ids stay unique across both graphs.
  uint32_t nodeIds = 10, edgeIds = 20;
  lir_graph *g1 = lir_graph_new(pool.pool(), &nodeIds, &edgeIds, sizeof(lir_graph_node), sizeof(lir_edge), 1);
  lir_graph *g2 = lir_graph_new(pool.pool(), &nodeIds, &edgeIds, sizeof(lir_graph_node), sizeof(lir_edge), 1);
  ASSERT_TRUE(g1 && g2);
  EXPECT_EQ(lir_graph_new_node(g1)->id, 11u);
  EXPECT_EQ(lir_graph_new_node(g2)->id, 12u);
  EXPECT_EQ(nodeIds, 12u);
  // A node of a size chosen by the caller draws its id from the same shared counter.
  lir_graph_node *big = lir_graph_alloc_node(g2, 64);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->id, 13u);
}

// A node or edge size of 4 is too small for the base record, and the number of kinds must be 1 or
// 2. Refusal is a null result, not an abort.
TEST_F(LirGraph, RejectsShapesItCannotHold) {
  EXPECT_EQ(lir_graph_new(pool.pool(), nullptr, nullptr, 4, sizeof(lir_edge), 1), nullptr);
  EXPECT_EQ(lir_graph_new(pool.pool(), nullptr, nullptr, sizeof(lir_graph_node), 4, 1), nullptr);
  EXPECT_EQ(lir_graph_new(pool.pool(), nullptr, nullptr, sizeof(lir_graph_node), sizeof(lir_edge), 0), nullptr);
  EXPECT_EQ(lir_graph_new(pool.pool(), nullptr, nullptr, sizeof(lir_graph_node), sizeof(lir_edge), 3), nullptr);
  ASSERT_NE(graph, nullptr);
  // The fixture's graph has two kinds, so kind 2 is one past the last valid index.
  EXPECT_EQ(lir_graph_add_edge(graph, node(), node(), 2), nullptr);
}

TEST_F(LirGraph, EdgesArePushedAtTheFrontOfBothLists) {
  ASSERT_NE(graph, nullptr);
  lir_graph_node *a = node(), *b = node(), *c = node();
  edge(a, b, 1);
  edge(a, c, 2);
  edge(c, b, 3);
  edge(a, b, 4, 1);
  // Edge 2 was added after edge 1 and therefore stands before it. Edge 4 also runs from a to b but
  // is of kind 1, so it shows up in the kind 1 lists alone.
  EXPECT_EQ(list(a, 1), (std::vector<uint32_t>{2, 1}));
  EXPECT_EQ(list(b, 0), (std::vector<uint32_t>{3, 1}));
  EXPECT_EQ(list(a, 1, 1), (std::vector<uint32_t>{4}));
  EXPECT_EQ(list(b, 0, 1), (std::vector<uint32_t>{4}));
  expectConsistent({a, b, c});
}

TEST_F(LirGraph, MovingEdgesPutsThemFirstAndRewritesTheirNearEnd) {
  ASSERT_NE(graph, nullptr);
  lir_graph_node *a = node(), *b = node(), *u1 = node(), *u2 = node(), *u3 = node(), *lone = node();
  edge(a, u1, 1);
  edge(a, u2, 2);
  edge(b, u3, 3);
  // A node with no uses moves nothing.
  lir_graph_move_out_edges(graph, lone, b, 0);
  EXPECT_EQ(list(b, 1), (std::vector<uint32_t>{3}));
  lir_graph_move_out_edges(graph, a, b, 0);
  // The moved run keeps its own order and goes in front of what b already had: {2, 1} before {3}.
  EXPECT_EQ(list(b, 1), (std::vector<uint32_t>{2, 1, 3}));
  EXPECT_TRUE(list(a, 1).empty());
  for (const lir_edge *e = b->lists[0][1]; e; e = e->next[1])
    EXPECT_EQ(e->ends[0], b);
  expectConsistent({a, b, u1, u2, u3, lone});

  // Incoming lists, and the mask selects kinds.
  edge(u1, a, 5, 1);
  edge(u2, a, 6, 0);
  // Bit k of the mask selects kind k, so 0x2 moves edge 5 of kind 1 and leaves edge 6 of kind 0
  // with a until the next call.
  lir_graph_move_edges(graph, a, lone, 0, 0x2);
  EXPECT_EQ(list(lone, 0, 1), (std::vector<uint32_t>{5}));
  EXPECT_EQ(list(a, 0, 0), (std::vector<uint32_t>{6}));
  lir_graph_move_in_edges(graph, a, lone, 0);
  EXPECT_EQ(list(lone, 0, 0), (std::vector<uint32_t>{6}));
  expectConsistent({a, b, u1, u2, u3, lone});
}

TEST_F(LirGraph, CopiesComeFirstInOrderAndPairLinksClearOnBothSides) {
  ASSERT_NE(graph, nullptr);
  lir_graph_node *from = node(), *to = node(), *x = node(), *y = node();
  TestEdge *e1 = edge(x, from, 1);
  TestEdge *e2 = edge(y, from, 2);
  edge(x, to, 3);
  // The incoming list of from is {2, 1}. Its copies keep that order and precede edge 3, which was
  // there before, giving {2, 1, 3}.
  ASSERT_EQ(lir_graph_copy_edges_of_kind(graph, from, to, 0, 0), 1);
  EXPECT_EQ(list(to, 0), (std::vector<uint32_t>{2, 1, 3}));
  lir_edge *c2 = to->lists[0][0];
  lir_edge *c1 = c2->next[0];
  EXPECT_EQ(c2->ends[0], y);
  EXPECT_EQ(c1->ends[0], x);
  // A copy and its original point at each other through pair, and the copy gets a fresh id rather
  // than that of its original.
  EXPECT_EQ(c2->pair, &e2->base);
  EXPECT_EQ(e2->base.pair, c2);
  EXPECT_EQ(e1->base.pair, c1);
  EXPECT_GT(c1->id, e2->base.id);
  expectConsistent({from, to, x, y});

  // Unlinking one partner has to clear the link in the other as well, or the original would still
  // point at an edge that has left the graph.
  lir_edge_unlink(c2);
  EXPECT_EQ(e2->base.pair, nullptr);
  EXPECT_EQ(c2->pair, nullptr);
  // Retargeting breaks a pair too, because the two edges no longer correspond. End 1 is the
  // target, so e1 leaves the incoming list of from and enters that of y.
  lir_edge_retarget(&e1->base, 1, y);
  EXPECT_EQ(c1->pair, nullptr);
  EXPECT_EQ(e1->base.pair, nullptr);
  EXPECT_EQ(list(y, 0), (std::vector<uint32_t>{1}));
  EXPECT_EQ(list(from, 0), (std::vector<uint32_t>{2}));
  expectConsistent({from, to, x, y});

  // Outgoing copies of every kind.
  edge(from, x, 7, 1);
  ASSERT_EQ(lir_graph_copy_all_edges(graph, from, y, 1), 1);
  EXPECT_EQ(list(y, 1, 1), (std::vector<uint32_t>{7}));
  expectConsistent({from, to, x, y});
}

TEST_F(LirGraph, RemovingANodeUnlinksEveryEdgeIncludingSelfLoops) {
  ASSERT_NE(graph, nullptr);
  lir_graph_node *a = node(), *b = node(), *c = node();
  // Pushing a and then b at the front gives b, a; inserting c after b gives b, c, a. Removing b
  // must therefore make c the head and leave a behind it.
  lir_graph_node_push_front(graph, a);
  lir_graph_node_push_front(graph, b);
  lir_graph_node_insert_after(b, c);
  edge(a, b, 1);
  edge(b, c, 2);
  // The self loop stands in both lists of b, so removal has to cope with an edge whose far end is
  // the node being removed.
  edge(b, b, 3);
  edge(c, b, 4, 1);
  lir_graph_remove_node(graph, b);
  for (uint32_t k = 0; k < 2; ++k)
    for (uint32_t l = 0; l < 2; ++l) {
      EXPECT_TRUE(list(b, l, k).empty());
      EXPECT_TRUE(list(a, l, k).empty());
      EXPECT_TRUE(list(c, l, k).empty());
    }
  EXPECT_EQ(graph->node_list, c);
  EXPECT_EQ(c->next, a);
  EXPECT_EQ(a->prev, c);
  lir_graph_remove_node(graph, a);
  EXPECT_EQ(c->next, nullptr);
}

TEST_F(LirGraph, RetargetAndSwapOfSuccessorEdges) {
  ASSERT_NE(graph, nullptr);
  lir_graph_node *a = node(), *t = node(), *f = node(), *z = node();
  TestEdge *ef = edge(a, f, 0);
  TestEdge *et = edge(a, t, 1);
  EXPECT_EQ(list(a, 1), (std::vector<uint32_t>{1, 0}));
  // The two edges are neighbours in a's outgoing list and trade places there. The same call with
  // the same arguments undoes the swap, so it works whichever of them comes first.
  lir_edge_swap_out_order(&et->base, &ef->base);
  EXPECT_EQ(list(a, 1), (std::vector<uint32_t>{0, 1}));
  lir_edge_swap_out_order(&et->base, &ef->base);
  EXPECT_EQ(list(a, 1), (std::vector<uint32_t>{1, 0}));
  // End 0 is the source: the edge moves from a's outgoing list to z's while its target stays t.
  lir_edge_retarget(&et->base, 0, z);
  EXPECT_EQ(list(a, 1), (std::vector<uint32_t>{0}));
  EXPECT_EQ(list(z, 1), (std::vector<uint32_t>{1}));
  expectConsistent({a, t, f, z});
}

TEST_F(LirGraph, MarksOfThreeSlotsThenNone) {
  ASSERT_NE(graph, nullptr);
  lir_mark m0 = lir_graph_new_mark(graph);
  lir_mark m1 = lir_graph_new_mark(graph);
  lir_mark m2 = lir_graph_new_mark(graph);
  // A mark is the generation times 32 plus the slot times 4. First use of slots 0, 1 and 2 gives
  // generation 1, hence 32, 36 and 40. With all three held, a fourth request gets LIR_MARK_NONE.
  EXPECT_EQ(m0, 32u + 0);
  EXPECT_EQ(m1, 32u + 4);
  EXPECT_EQ(m2, 32u + 8);
  EXPECT_EQ(lir_graph_new_mark(graph), LIR_MARK_NONE);
  lir_graph_release_mark(graph, m1);
  // The released slot 1 comes back with generation 2, so its mark is 2 * 32 + 4 = 68.
  EXPECT_EQ(lir_graph_new_mark(graph), 64u + 4);

  lir_graph_node *n = node();
  lir_graph_node_set_mark(n, m0);
  EXPECT_TRUE(lir_graph_node_is_marked(n, m0));
  EXPECT_FALSE(lir_graph_node_is_marked(n, m2));
  lir_graph_release_mark(graph, m0);
  lir_mark again = lir_graph_new_mark(graph);
  EXPECT_EQ(lir_mark_slot(again), 0u);
  // The node still carries the old generation in slot 0, which differs from the new one. That is
  // why releasing a mark need not visit the nodes.
  EXPECT_FALSE(lir_graph_node_is_marked(n, again));
}

TEST_F(LirGraph, ForcedWrapClearsOnlyTheFreeSlots) {
  ASSERT_NE(graph, nullptr);
  lir_graph_node *a = node(), *b = node();
  lir_graph_node_push_front(graph, a);
  lir_graph_node_push_front(graph, b);
  lir_mark held = lir_graph_new_mark(graph); // slot 0 stays held through the wrap
  lir_graph_node_set_mark(a, held);
  // Slot 2 is free, with a stale mark that a restarted generation would meet again.
  a->mark[2] = 1;
  b->mark[2] = 5;
  // With slot 0 held, the next request takes slot 1. Its generation is at the maximum, so it has
  // to restart at 1, the very value that b carries as a stale mark.
  graph->generation[1] = LIR_MARK_MAX_GENERATION;
  graph->generation[2] = 77;
  b->mark[1] = 1; // the generation slot 1 restarts at
  lir_mark wrapped = lir_graph_new_mark(graph);
  EXPECT_EQ(wrapped, 32u + 4);
  EXPECT_EQ(graph->generation[1], 1u);
  // The free slot 2 goes back to generation 0 with its marks cleared, so its next use has
  // generation 1 and yields 32 + 8.
  EXPECT_EQ(graph->generation[2], 0u);
  EXPECT_FALSE(lir_graph_node_is_marked(b, wrapped));
  EXPECT_EQ(a->mark[2], 0u);
  EXPECT_EQ(b->mark[2], 0u);
  // The held slot keeps its generation and its marks.
  EXPECT_EQ(graph->generation[0], 1u);
  EXPECT_TRUE(lir_graph_node_is_marked(a, held));
  EXPECT_EQ(lir_graph_new_mark(graph), 32u + 8);
}

class LirGraphPostorder : public LirGraph {
protected:
  std::vector<lir_graph_node *> walk(lir_graph_node *start, uint32_t direction, uint32_t capacity,
                                     uint32_t *count) {
    // A fresh mark for each walk keeps the nodes visited by an earlier walk from counting as
    // visited in this one.
    lir_mark mark = lir_graph_new_mark(graph);
    *count = capacity;
    lir_graph_node **order = lir_graph_postorder(pool.pool(), graph, 0, start, direction, mark, count);
    lir_graph_release_mark(graph, mark);
    EXPECT_NE(order, nullptr);
    // The count can come back one above the capacity, so the copy stops at the capacity to stay
    // within the array.
    uint32_t n = *count > capacity ? capacity : *count;
    return order ? std::vector<lir_graph_node *>(order, order + n) : std::vector<lir_graph_node *>();
  }
};

TEST_F(LirGraphPostorder, DiamondFromTheTop) {
  ASSERT_NE(graph, nullptr);
  lir_graph_node *a = node(), *b = node(), *c = node(), *d = node();
  edge(a, b);
  edge(a, c);
  edge(b, d);
  edge(c, d);
  uint32_t count;
  std::vector<lir_graph_node *> order = walk(a, 1, 8, &count);
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(order.front(), d);
  EXPECT_EQ(order.back(), a);
  // Either of b and c may come first, so the test asks just that the two middle entries differ.
  EXPECT_NE(order[1], order[2]);
  // Backwards from the bottom.
  order = walk(d, 0, 4, &count);
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(order.front(), a);
  EXPECT_EQ(order.back(), d);
}

TEST_F(LirGraphPostorder, CapacityTooSmallReportsOneMore) {
  ASSERT_NE(graph, nullptr);
  std::vector<lir_graph_node *> chain;
  for (int i = 0; i < 6; ++i)
    chain.push_back(node());
  for (int i = 0; i + 1 < 6; ++i)
    edge(chain[i], chain[i + 1]);
  edge(chain[5], chain[0]); // a cycle is walked once
  // When the nodes do not fit, the count is the capacity plus one, not the true total: capacity 1
  // gives 2 although six nodes are reachable. A caller detects this by count > capacity; at 6 or 7
  // the count is exact.
  struct Case {
    uint32_t capacity, count;
  } cases[] = {{0, 1}, {1, 2}, {5, 6}, {6, 6}, {7, 6}};
  for (const Case &c : cases) {
    uint32_t count;
    std::vector<lir_graph_node *> order = walk(chain[0], 1, c.capacity, &count);
    EXPECT_EQ(count, c.count) << c.capacity;
    if (count <= c.capacity) {
      // The order is checked for complete walks alone. Postorder lists a node after its
      // successors, so the chain comes out reversed and order[0] is chain[5].
      for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(order[i], chain[5 - i]);
    }
  }
}

TEST_F(LirGraphPostorder, LongChainsDoNotRecurse) {
  ASSERT_NE(graph, nullptr);
  // A walk that recursed once per node would need 200000 nested calls here and could exhaust the
  // stack.
  const uint32_t n = 200000;
  std::vector<lir_graph_node *> chain;
  for (uint32_t i = 0; i < n; ++i)
    chain.push_back(node());
  for (uint32_t i = 0; i + 1 < n; ++i)
    edge(chain[i], chain[i + 1]);
  uint32_t count;
  std::vector<lir_graph_node *> order = walk(chain[0], 1, n, &count);
  ASSERT_EQ(count, n);
  EXPECT_EQ(order.front(), chain.back());
  EXPECT_EQ(order.back(), chain.front());
}

TEST(LirGraphFailure, EveryAllocationFailureAnswersNullOrZero) {
  // Each round lets the pool fail at a later point. A stage runs only if the ones before it
  // succeeded, so a null node is not passed on to the edge calls.
  for (long k = 0; k < 12; ++k) {
    lir_test::TestPool pool(256);
    pool.failAfter(k);
    lir_graph *g = lir_graph_new(pool.pool(), nullptr, nullptr, sizeof(lir_graph_node), sizeof(lir_edge), 1);
    if (!g)
      continue;
    std::vector<lir_graph_node *> nodes;
    for (int i = 0; i < 8; ++i)
      nodes.push_back(lir_graph_new_node(g));
    bool ok = true;
    for (lir_graph_node *n : nodes)
      ok &= n != nullptr;
    if (ok) {
      for (int i = 0; i + 1 < 8; ++i)
        ok &= lir_graph_add_edge(g, nodes[i], nodes[i + 1], 0) != nullptr;
    }
    // The one incoming edge of nodes[1] starts at nodes[0], so its copy becomes a self loop on
    // nodes[0], which the walk below has to handle.
    if (ok)
      ok &= lir_graph_copy_all_edges(g, nodes[1], nodes[0], 0) == 1;
    if (ok) {
      uint32_t count = 8;
      ok &= lir_graph_postorder(pool.pool(), g, 0, nodes[0], 1, lir_graph_new_mark(g), &count) != nullptr;
    }
    // A null or zero result is accepted only if the pool did fail.
    EXPECT_TRUE(ok || pool.failed()) << k;
  }
}

} // namespace
