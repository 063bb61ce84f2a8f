/*
 * Exercises the nodes of a block: their place in the list, the operand and ordering edges between
 * them, and the worklist of nodes that may be removed. Adding or moving an edge can move nodes
 * too, since a definition must stand before its users and an ordering source before its target.
 * Losing the last use puts a node on the worklist, which lir_function_remove_dead then drains. The
 * tests build small blocks through the fixture's helpers and compare the resulting node order. The
 * last test covers a separate list that runs through its own links.
 */
#include <gtest/gtest.h>

#include "lir_ir.h"
#include "lir_test_fixture.h"

namespace {

using namespace lir_test;

// The distance between the order keys of nodes appended one after another. The wide gap lets later
// insertions take a key halfway between two neighbours without touching other nodes.
constexpr uint64_t kStep = uint64_t(1) << 32;

class LirNode : public IrTest {
protected:
  // Membership needs both signs to agree: the node is linked from the worklist head and its
  // queue_state says so.
  bool onWorklist(const lir_node *n) {
    for (const lir_node *w = fn->worklist_head; w; w = w->wl_next)
      if (w == n)
        return n->queue_state == LIR_QUEUE_ON_WORKLIST;
    return false;
  }
};

TEST_F(LirNode, PhisStandFirstInReverseCreationOrder) {
  lir_node *a = value(block);
  lir_node *p1 = node(block, LIR_OP_PHI, kI32);
  lir_node *p2 = node(block, LIR_OP_PHI, kI32);
  lir_node *b = value(block);
  EXPECT_EQ(blockNodes(block), (std::vector<lir_node *>{p2, p1, a, b}));
  // Phis share key 0 and new ones go to the front, so p2 precedes p1. Other nodes are appended
  // with keys of one step, two steps and so on.
  EXPECT_EQ(p1->order_key, 0u);
  EXPECT_EQ(p2->order_key, 0u);
  EXPECT_EQ(a->order_key, kStep);
  EXPECT_EQ(b->order_key, 2 * kStep);
  EXPECT_EQ(block->node_count, 4u);
}

TEST_F(LirNode, InsertingBetweenKeysOneApartRenumbersTheBlock) {
  node(block, LIR_OP_PHI, kI32);
  lir_node *a = value(block);
  lir_node *b = value(block);
  lir_node *c = value(block);
  // No whole number lies between 7 and 8, so placing x after a forces new keys: a, b and c get
  // one, two and three steps, and x then takes the midpoint of a and b, one and a half steps.
  a->order_key = 7;
  b->order_key = 8;
  c->order_key = 20;
  lir_node *x = value(block);
  lir_node_move_after(a, x);
  EXPECT_EQ(a->order_key, kStep);
  EXPECT_EQ(b->order_key, 2 * kStep);
  EXPECT_EQ(c->order_key, 3 * kStep);
  EXPECT_EQ(x->order_key, kStep + kStep / 2);
  EXPECT_EQ(a->next, x);

  // Before the first non-phi with a key below 2.
  a->order_key = 1;
  lir_node *y = value(block);
  lir_node_move_before(a, y);
  EXPECT_EQ(a->order_key, kStep);
  EXPECT_EQ(y->order_key, kStep / 2);
  EXPECT_EQ(y->next, a);
}

TEST_F(LirNode, MovingANodeDragsItsUsersAndOrderingSuccessorsAlong) {
  lir_node *a = value(block);
  lir_node *x = value(block);
  lir_node *u = node(block, kOpAdd, kI32, {x});
  lir_node *w = node(block, kOpAdd, kI32, {u});
  lir_node *z = value(block);
  // Moving x behind z would leave its user u, and u's user w, in front of their operands, so both
  // follow x and keep their order.
  lir_node_move_after(z, x);
  EXPECT_EQ(blockNodes(block), (std::vector<lir_node *>{a, z, x, u, w}));

  // Moving before drags the operands the other way.
  lir_node_move_before(a, w);
  EXPECT_EQ(blockNodes(block), (std::vector<lir_node *>{x, u, w, a, z}));
}

TEST_F(LirNode, AnOrderingEdgeMovesItsSourceInFrontOfItsTarget) {
  lir_node *s0 = store(block);
  lir_node *v = value(block);
  lir_node *s1 = store(block, {v});
  EXPECT_EQ(blockNodes(block), (std::vector<lir_node *>{s0, v, s1}));
  // The source comes first in the argument list: this edge says that s1 precedes s0, the reverse
  // of their present order.
  ASSERT_NE(lir_node_add_order_edge(fn, s1, s0), nullptr);
  // s1 goes in front of s0 and takes its operand with it.
  EXPECT_EQ(blockNodes(block), (std::vector<lir_node *>{v, s1, s0}));
}

TEST_F(LirNode, OperandsComeBeforeTheirUsers) {
  lir_node *user = value(block);
  lir_node *late = value(block);
  // The operand stands behind its new user, so setting it also moves late in front of user.
  ASSERT_EQ(lir_node_set_operand(user, 0, late), 1);
  EXPECT_EQ(blockNodes(block), (std::vector<lir_node *>{late, user}));
  lir_node *later = value(block);
  EXPECT_EQ(lir_node_replace_operand(user, 0, later), user);
  EXPECT_EQ(lir_node_get_operand(user, 0), later);
  EXPECT_EQ(blockNodes(block), (std::vector<lir_node *>{late, later, user}));
  // The old operand has lost its only use and becomes a candidate for removal, while the new one
  // has a use and leaves the worklist.
  EXPECT_TRUE(onWorklist(late));
  EXPECT_FALSE(onWorklist(later));
}

TEST_F(LirNode, WorklistRule) {
  // The last column is checked twice, right after pinning and again once the only use is gone. A
  // node with uses is off the worklist in each case. Without uses, a pinned store or reserved
  // memory operation stays off it, whereas a pinned load or cumulative coverage node may still be
  // removed.
  struct Case {
    const char *what;
    lir_opcode opcode;
    bool ordered;
    bool backOnWorklist;
  } cases[] = {
      {"plain value", kOpAdd, false, true},
      {"ordered store", kOpStore, true, false},
      {"ordered load", kOpLoad, true, true},
      {"ordered cumulative coverage", LIR_OP_CUMULATIVE_COVERAGE, true, true},
      {"ordered reserved memory operation", LIR_OP_RESERVED_222, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    lir_node *n = node(block, c.opcode, kI32);
    EXPECT_TRUE(onWorklist(n));
    if (c.ordered)
      lir_node_pin_at_block_end(n, block);
    // Pinned without uses, only the removable-ordered opcodes stay removal candidates.
    EXPECT_EQ(onWorklist(n), c.backOnWorklist);
    lir_node *user = node(block, kOpAdd, kI32, {n});
    EXPECT_FALSE(onWorklist(n));
    // Removing the edge this way also reconsiders its source for the worklist.
    lir_edge_remove_requeue(&lir_node_find_operand_edge(user, 0)->base);
    EXPECT_EQ(onWorklist(n), c.backOnWorklist);
  }
}

TEST_F(LirNode, OperandAndUseCounts) {
  lir_block *p1 = lir_block_new(ctx, fn), *p2 = lir_block_new(ctx, fn), *p3 = lir_block_new(ctx, fn);
  lir_block *join = lir_block_new(ctx, fn);
  // The branches have to exist before the phi gets its inputs, because an input is tied to an edge
  // from the predecessor into the block.
  for (lir_block *p : {p1, p2, p3})
    ASSERT_NE(lir_block_set_terminator(ctx, p, LIR_TERM_BRANCH, nullptr, join, nullptr), nullptr);
  lir_node *v = value(block);
  lir_node *phi = node(join, LIR_OP_PHI, kI32);
  for (lir_block *p : {p1, p2, p3})
    ASSERT_EQ(lir_phi_add_incoming(ctx, join, phi, v, p), phi);
  // Phi inputs do not count as operands of the phi, yet they do count as uses of v: three inputs
  // give v three uses, and the add makes it four.
  EXPECT_EQ(lir_node_num_operands(phi), 0u);
  EXPECT_EQ(lir_node_num_uses(v), 3u);
  lir_node *sum = node(join, kOpAdd, kI32, {phi, v});
  EXPECT_EQ(lir_node_num_operands(sum), 2u);
  EXPECT_EQ(lir_node_num_uses(v), 4u);
  EXPECT_EQ(lir_node_get_use(v, 0), sum); // newest use first
  EXPECT_EQ(lir_node_get_operand(sum, 1), v);
  EXPECT_EQ(lir_node_find_operand_edge(sum, 2), nullptr);
  // A predecessor without an edge into the block gives no input.
  EXPECT_EQ(lir_phi_add_incoming(ctx, join, phi, v, block), nullptr);
}

TEST_F(LirNode, ReplacingUses) {
  lir_node *a = value(block);
  lir_node *u1 = node(block, kOpAdd, kI32, {a});
  lir_node *u2 = node(block, kOpAdd, kI32, {a, a});
  // Replacing a node by itself must change nothing. The three uses are one by u1 and two by u2,
  // which has a as both operands.
  lir_node_replace_uses(a, a);
  EXPECT_EQ(lir_node_num_uses(a), 3u);
  lir_node *b = value(block); // stands after the users: moved in front of the earliest
  lir_node_replace_uses(a, b);
  EXPECT_EQ(lir_node_num_uses(a), 0u);
  EXPECT_EQ(lir_node_num_uses(b), 3u);
  EXPECT_EQ(lir_node_get_operand(u2, 1), b);
  EXPECT_EQ(b->next, u1);
  // Without any use left, a becomes a candidate for removal.
  EXPECT_TRUE(onWorklist(a));
}

TEST_F(LirNode, KeepListEntriesFollowReplacedNodesUnderOption16) {
  lir_node *a = value(block);
  lir_node *b = value(block);
  // The cell lives on the stack, so the block's keep_list has to be reset before the test returns.
  lir_list_cell cell = {nullptr, a};
  block->keep_list = &cell;
  lir_node_replace_uses(a, b);
  EXPECT_EQ(cell.item, a);
  lir_context_set_option(ctx, LIR_OPT_HONOUR_KEEP_LISTS, 1);
  // By now a has no uses left to move, but its keep list entry is still rewritten because the
  // option is on.
  lir_node_replace_uses(a, b);
  EXPECT_EQ(cell.item, b);
  block->keep_list = nullptr;
}

TEST_F(LirNode, CopyingOrderingEdges) {
  lir_node *s0 = store(block);
  lir_node *s1 = store(block);
  lir_node *s2 = store(block);
  ASSERT_NE(lir_node_add_order_edge(fn, s0, s1), nullptr);
  ASSERT_NE(lir_node_add_order_edge(fn, s1, s2), nullptr);
  lir_node *copy = value(block);
  // The copy takes over both ordering edges of s1, from s0 and to s2, and so has to stand between
  // those two. It also becomes ordered, which keeps it off the worklist.
  ASSERT_EQ(lir_node_copy_ordering(s1, copy), 1);
  EXPECT_TRUE(copy->flags & LIR_NODE_ORDERED);
  EXPECT_FALSE(onWorklist(copy));
  EXPECT_EQ(blockNodes(block), (std::vector<lir_node *>{s0, s1, copy, s2}));
  // The cast from the embedded graph node back to lir_node relies on graph being the first member.
  EXPECT_EQ(reinterpret_cast<lir_node *>(copy->graph.lists[LIR_EDGE_ORDER][0]->ends[0]), s0);
  EXPECT_EQ(reinterpret_cast<lir_node *>(copy->graph.lists[LIR_EDGE_ORDER][1]->ends[1]), s2);

  lir_node *late = store(block);
  ASSERT_EQ(lir_node_copy_order_succs(s0, late), 1);
  EXPECT_EQ(late->next, s1); // in front of its earliest new successor
  lir_node *early = store(block);
  // Starting in front of s0 makes the next call move early down, past both predecessors that it
  // inherits.
  lir_node_move_before(s0, early);
  // s2's ordering predecessors are s1 and the copy, the copy the later.
  ASSERT_EQ(lir_node_copy_order_preds(s2, early), 1);
  EXPECT_EQ(early->prev, copy);
}

TEST_F(LirNode, SnapshotsSurviveDeletionAndLiveWalksFollowTheList) {
  std::vector<lir_node *> nodes;
  for (int i = 0; i < 5; ++i)
    nodes.push_back(value(block));
  lir_node_iter fwd, back, live;
  ASSERT_EQ(lir_node_iter_init_snapshot(testPool.pool(), block, &fwd), 1);
  ASSERT_EQ(lir_node_iter_init_reverse(testPool.pool(), block, &back), 1);
  lir_node_iter_init(&live, block);
  std::vector<lir_node *> seen;
  while (lir_node *n = lir_node_iter_next(&fwd)) {
    seen.push_back(n);
    // The moves reorder the list under the walk, from 0 1 2 3 4 to 0 2 4 3 1 at the end. The
    // snapshot still yields the nodes in their order at the time it was taken, and so does the
    // reverse one.
    if (n->next)
      lir_node_move_to_block_end(n->next, block);
  }
  EXPECT_EQ(seen, nodes);
  seen.clear();
  while (lir_node *n = lir_node_iter_next(&back))
    seen.push_back(n);
  EXPECT_EQ(seen, (std::vector<lir_node *>(nodes.rbegin(), nodes.rend())));
  // The live iterator was set up before the moves but reads the list as it is now.
  EXPECT_EQ(lir_node_iter_next(&live), block->first);

  lir_block *empty = lir_block_new(ctx, fn);
  // An empty block is no failure: the setup answers 1 and the first step gives null.
  ASSERT_EQ(lir_node_iter_init_snapshot(testPool.pool(), empty, &fwd), 1);
  EXPECT_EQ(lir_node_iter_next(&fwd), nullptr);
  lir_node_iter_init(&live, empty);
  EXPECT_EQ(lir_node_iter_next(&live), nullptr);
}

TEST_F(LirNode, RecycledRecordsComeBackClearWithANewId) {
  lir_node *a = value(block);
  // These values must not leak into the next node that reuses the record.
  a->payload[3] = 9;
  a->scratch = 5;
  uint32_t oldId = a->graph.id;
  lir_node_delete(a);
  EXPECT_EQ(ctx->module->nodes_free, 1u);
  lir_node *b = node(block, LIR_OP_PARAMETER, kF32);
  // The deleted record is handed out again at the same address, so an old pointer cannot be told
  // from a new one; the id can. Two requests were thus served by one allocation.
  EXPECT_EQ(b, a);
  EXPECT_NE(b->graph.id, oldId);
  // A parameter node starts with all bits set in payload[0], while the stale payload[3] is
  // cleared.
  EXPECT_EQ(b->payload[0], 0xffffffffu);
  EXPECT_EQ(b->payload[3], 0u);
  EXPECT_EQ(b->scratch, 0u);
  EXPECT_EQ(b->flags, 0u);
  EXPECT_EQ(b->type, kF32);
  EXPECT_EQ(ctx->module->nodes_free, 0u);
  EXPECT_EQ(ctx->module->nodes_requested, 2u);
  EXPECT_EQ(ctx->module->nodes_allocated, 1u);
}

TEST_F(LirNode, KillingAPhiMakesAnUndefAtTheBlockEnd) {
  lir_node *v = value(block);
  lir_node *phi = node(block, LIR_OP_PHI, kI32);
  lir_list_cell cell = {nullptr, phi};
  block->phi_list = &cell;
  lir_node *user = node(block, kOpAdd, kI32, {phi});
  // The record stays in place and turns into an undef, so the operand edge of user remains valid.
  // The phi also has to leave phi_list, and it moves behind v because it no longer belongs among
  // the phis.
  lir_node_kill(phi);
  EXPECT_EQ(phi->opcode, LIR_OP_UNDEF);
  EXPECT_EQ(block->phi_list, nullptr);
  EXPECT_EQ(lir_node_get_operand(user, 0), phi);
  // At the end, then in front of its user.
  EXPECT_EQ(blockNodes(block), (std::vector<lir_node *>{v, phi, user}));
}

TEST_F(LirNode, KillingAnOrderedCallLowersTheCallCount) {
  lir_function *callee = function("callee", 0, 0);
  ASSERT_NE(callee, nullptr);
  lir_node *call = lir_build_call(ctx, block, callee, 0, nullptr);
  lir_node *call2 = lir_build_call(ctx, block, callee, 0, nullptr);
  ASSERT_TRUE(call && call2);
  EXPECT_EQ(callee->call_count, 2u);
  // Pinning makes the call ordered, and the kill lowers the callee's count for ordered calls
  // alone: 2 becomes 1 here and stays 1 after call2.
  lir_node_pin_at_block_end(call, block);
  lir_node_kill(call);
  EXPECT_EQ(callee->call_count, 1u);
  lir_node_kill(call2); // not ordered: the count stays
  EXPECT_EQ(callee->call_count, 1u);
}

TEST_F(LirNode, RemovingDeadNodesCascadesAndBridgesOrdering) {
  lir_node *a = store(block);
  lir_node *x = value(block);
  lir_node *y = node(block, kOpAdd, kI32, {x});
  lir_node *m = node(block, kOpLoad, kI32, {y});
  // A pinned load without uses is still a removal candidate, which starts the cascade: removing m
  // takes the last use of y, and removing y that of x.
  lir_node_pin_at_block_end(m, block);
  lir_node *b = store(block);
  ASSERT_NE(lir_node_add_order_edge(fn, a, m), nullptr);
  ASSERT_NE(lir_node_add_order_edge(fn, m, b), nullptr);
  ASSERT_EQ(lir_function_remove_dead(fn), 1);
  // The load had no use: it went, and with it y and then x; a stays ordered before b.
  EXPECT_EQ(blockNodes(block), (std::vector<lir_node *>{a, b}));
  ASSERT_NE(a->graph.lists[LIR_EDGE_ORDER][1], nullptr);
  // The path from a over m to b would vanish with m, so removal has to leave a direct edge from a
  // to b.
  EXPECT_EQ(a->graph.lists[LIR_EDGE_ORDER][1]->ends[1], &b->graph);
  EXPECT_EQ(fn->worklist_head, nullptr);
}

TEST_F(LirNode, KeepListsProtectNodesOnlyUnderOption16) {
  for (int honour = 0; honour < 2; ++honour) {
    lir_context_set_option(ctx, LIR_OPT_HONOUR_KEEP_LISTS, honour);
    lir_node *kept = value(block);
    lir_list_cell cell = {nullptr, kept};
    block->keep_list = &cell;
    ASSERT_EQ(lir_function_remove_dead(fn), 1);
    EXPECT_EQ(blockNodes(block).size(), honour ? 1u : 0u);
    // The cell goes out of scope with each round, so the block must not keep pointing at it.
    block->keep_list = nullptr;
    if (honour) {
      // Off the worklist while kept; back on when asked again.
      EXPECT_FALSE(onWorklist(kept));
      lir_node_delete(kept);
    }
  }
}

TEST_F(LirNode, OrderingBridgeAddsEachMissingEdgeOnce) {
  lir_node *p = store(block);
  lir_node *m = store(block);
  lir_node *s = store(block);
  ASSERT_NE(lir_node_add_order_edge(fn, p, m), nullptr);
  ASSERT_NE(lir_node_add_order_edge(fn, m, s), nullptr);
  cmpbe_ptrset added;
  cmpbe_ptrset_init(&added, testPool.pool());
  // Links each ordering predecessor of m to each successor, here p to s, and notes the new edge in
  // the set.
  ASSERT_EQ(lir_node_bridge_ordering_recorded(m, &added), 1);
  // This call must find the edge from p to s already there. The outgoing list of p then holds two
  // edges, one to m and one to s, and a duplicate would make it three.
  ASSERT_EQ(lir_node_order_memory(m), 1);
  uint32_t edges = 0;
  for (lir_edge *e = p->graph.lists[LIR_EDGE_ORDER][1]; e; e = e->next[1])
    ++edges;
  EXPECT_EQ(edges, 2u);
  cmpbe_ptrset_iter it;
  cmpbe_ptrset_iter_init(&it, &added);
  auto *edge = static_cast<lir_edge *>(cmpbe_ptrset_iter_next(&it));
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(edge->ends[1], &s->graph);
  EXPECT_EQ(cmpbe_ptrset_iter_next(&it), nullptr);
}

TEST_F(LirNode, RetargetingAnEdgeSourceRequeuesBothEnds) {
  lir_node *user = value(block);
  lir_node *a = value(block);
  lir_node *b = value(block);
  ASSERT_EQ(lir_node_set_operand(user, 0, a), 1);
  // The edge now starts at b. That takes the last use from a, which goes on the worklist, gives b
  // a use, which takes it off, and moves b in front of user.
  lir_edge_retarget_source(&lir_node_find_operand_edge(user, 0)->base, b);
  EXPECT_TRUE(onWorklist(a));
  EXPECT_FALSE(onWorklist(b));
  EXPECT_EQ(blockNodes(block), (std::vector<lir_node *>{a, b, user}));
}

} // namespace

namespace {

// A pass's own list: linking between two neighbours, at either end, and the block's list left alone.
TEST(LirNodePassList, LinksBetweenNeighbours) {
  lir_test::IrModule m;
  lir_function *fn = m.function();
  lir_block *b = lir_block_new(m.ctx, fn);
  lir_node *a = m.node(b, LIR_OP_IADD, lir_test::kI32), *c = m.node(b, LIR_OP_IADD, lir_test::kI32);
  lir_node *mid = m.node(b, LIR_OP_IADD, lir_test::kI32);
  lir_node_list_link(a, nullptr, nullptr);
  // The arguments are the node, its next and its previous neighbour, null at either end. Linking c
  // behind a also sets the forward link of a.
  lir_node_list_link(c, nullptr, a);
  // Both neighbours must already be adjacent in the pass list, as their links to each other are
  // replaced by links to mid.
  lir_node_list_link(mid, c, a);
  EXPECT_EQ(a->pass_next, mid);
  EXPECT_EQ(mid->pass_prev, a);
  EXPECT_EQ(mid->pass_next, c);
  EXPECT_EQ(c->pass_prev, mid);
  EXPECT_EQ(a->pass_prev, nullptr);
  EXPECT_EQ(c->pass_next, nullptr);
  // The block still lists mid last, in creation order, although the pass list now runs a, mid, c.
  EXPECT_EQ(lir_test::blockNodes(b), (std::vector<lir_node *>{a, c, mid}));
}

} // namespace
