/*
 * Checks edits of the control-flow graph on small fixed shapes: splitting a block, giving an
 * endless loop an edge to the exit and taking it away, inserting fall-through blocks and removing
 * phi inputs. Each test builds the blocks, adds values and phis, runs one edit and then looks at
 * both the edges between blocks and the phi inputs, because an input records the edge it arrives
 * along and must follow when that edge moves. Dominators are computed before the loop edits. The
 * last test covers the multiview queries, which depend on the stage and on metadata.
 */
#include "lir_surgery.h"

#include <gtest/gtest.h>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_test_fixture.h"

namespace {

using namespace lir_test;

using LirSurgery = IrFunctionTest;

TEST_F(LirSurgery, SplittingKeepsTheSliceAndMovesTheRestWithTheTerminator) {
  std::vector<lir_block *> b = buildCfg(fn, {"two", {{1}, {}}});
  ASSERT_EQ(b.size(), 2u);
  lir_node *a = value(b[0]);
  lir_node *unrelated = value(b[0]);
  lir_node *x = node(b[0], kOpAdd, kI32, {a});
  lir_node *s1 = store(b[0], {a});
  lir_node *n = node(b[0], kOpAdd, kI32, {x});
  lir_node *later = node(b[0], kOpAdd, kI32, {a});
  lir_node *s2 = store(b[0], {later});
  ASSERT_NE(lir_node_add_order_edge(fn, s1, s2), nullptr);
  lir_node *phi = lir_build_phi_typed(ctx, b[1], kI32);
  ASSERT_NE(lir_phi_add_incoming(ctx, b[1], phi, later, b[0]), nullptr);
  // Only n and what it needs stay: n uses x and x uses a. Position doesn't decide, so unrelated
  // moves although it stands before n.
  lir_block *tail = lir_block_split(b[0], n, 1);
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(blockNodes(b[0]), (std::vector<lir_node *>{a, x, n}));
  EXPECT_EQ(blockNodes(tail), (std::vector<lir_node *>{unrelated, s1, later, s2}));
  EXPECT_EQ(successors(b[0]), (std::vector<lir_block *>{tail}));
  EXPECT_EQ(successors(tail), (std::vector<lir_block *>{b[1]}));
  // The input arrived from b[0], but the branch to b[1] now leaves from the tail, so the source of
  // its edge must be the tail.
  auto *input = reinterpret_cast<lir_node_edge *>(phi->graph.lists[LIR_EDGE_DATA][0]);
  EXPECT_EQ(input->cfg_edge->ends[0], &tail->graph);
  EXPECT_EQ(b[0]->terminator, LIR_TERM_BRANCH);
}

TEST_F(LirSurgery, SplittingTheExitMovesTheReturn) {
  std::vector<lir_block *> b = buildCfg(fn, {"one", {{}}});
  lir_node *v = value(b[0]);
  lir_node *w = value(b[0]);
  ASSERT_NE(lir_block_set_return(ctx, b[0], 1, &w), nullptr);
  // w comes after v and isn't needed by it, so it moves to the tail together with the return that
  // uses it.
  lir_block *tail = lir_block_split(b[0], v, 0);
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(fn->cfg->exit, tail);
  EXPECT_EQ(tail->terminator, LIR_TERM_EXIT);
  EXPECT_EQ(lir_node_get_operand(lir_block_control_node(tail), 0), w);
  // The head now just runs on into the tail and must not keep a control node.
  EXPECT_EQ(b[0]->control, nullptr);
}

TEST_F(LirSurgery, AnInfiniteLoopGetsAGuardedExitEdgeAndLosesItAgain) {
  std::vector<lir_block *> b = buildCfg(fn, cfgFixtures()[6]); // 0 -> {1, 3}; 1 -> 2 -> 1; 3 exits
  ASSERT_EQ(b.size(), 4u);
  lir_node *v = value(b[0]);
  lir_node *exitPhi = lir_build_phi_typed(ctx, b[3], kI32);
  ASSERT_NE(lir_phi_add_incoming(ctx, b[3], exitPhi, v, b[0]), nullptr);
  lir_node *mid = value(b[1]);
  lir_node *user = node(b[3], kOpAdd, kI32, {v, mid});
  ASSERT_EQ(lir_function_compute_dominators(testPool.pool(), fn), 1);
  // The header has a higher number than the latch: the only way on is back.
  ASSERT_EQ(lir_block_break_infinite_loop(testPool.pool(), fn, b[1]), 1);
  EXPECT_EQ(successors(b[1]).size(), 1u);
  // On the latch the edit takes effect: the edge to the exit comes first and the edge back to the
  // header second.
  ASSERT_EQ(lir_block_break_infinite_loop(testPool.pool(), fn, b[2]), 1);
  ASSERT_EQ(successors(b[2]), (std::vector<lir_block *>{b[3], b[1]}));
  lir_node *guard = lir_block_control_node(b[2]);
  ASSERT_NE(guard, nullptr);
  EXPECT_EQ(guard->type, 0x10201u);
  // The guard is all ones and the back edge is side 1, so the loop goes round as before and the
  // exit edge exists only for the analysis.
  EXPECT_TRUE(lir_const_all_equal_s(guard, -1));
  EXPECT_EQ(reinterpret_cast<lir_cfg_edge *>(b[2]->graph.lists[0][1]->next[1])->side, 1u);
  // The exit's operand from outside the entry goes through a phi now; every exit phi has an undef along the new
  // edge.
  EXPECT_EQ(lir_node_get_operand(user, 0), v);
  // mid is computed inside the loop, so its use in the exit block needs a phi that merges the ways
  // in. v comes from the entry, which every path passes, and is still used directly.
  lir_node *routed = lir_node_get_operand(user, 1);
  EXPECT_EQ(routed->opcode, LIR_OP_PHI);
  EXPECT_EQ(routed->block, b[3]);
  // The list holds both the phi made by the test and the one made by the edit. Each needs an input
  // for the new predecessor, and no real value arrives there.
  for (lir_list_cell *cell = b[3]->phi_list; cell; cell = cell->next) {
    auto *phi = static_cast<lir_node *>(cell->item);
    bool undefAlongNewEdge = false;
    for (lir_edge *e = phi->graph.lists[LIR_EDGE_DATA][0]; e; e = e->next[0])
      undefAlongNewEdge |= reinterpret_cast<lir_node_edge *>(e)->cfg_edge->ends[0] == &b[2]->graph &&
                           reinterpret_cast<lir_node *>(e->ends[0])->opcode == LIR_OP_UNDEF;
    EXPECT_TRUE(undefAlongNewEdge);
  }
  // The post-dominators now reach every block.
  ASSERT_EQ(lir_function_compute_dom_frontiers(testPool.pool(), fn, 1), 1);
  EXPECT_EQ(lir_block_ipostdom(b[2]), b[3]);

  // Takes the edge away again together with its guard, leaving the exit reachable only from the
  // entry.
  ASSERT_EQ(lir_cfg_remove_fake_exit_edges(testPool.pool(), fn), 1);
  EXPECT_EQ(successors(b[2]), (std::vector<lir_block *>{b[1]}));
  EXPECT_EQ(b[2]->control, nullptr);
  EXPECT_EQ(predecessors(b[3]), (std::vector<lir_block *>{b[0]}));
}

TEST_F(LirSurgery, FakeEdgesStayWhenTheyAreTheExitsOnlyWay) {
  // Block 1 loops to itself and nothing leads to block 2, so the added edge is the only way to the
  // exit.
  std::vector<lir_block *> b = buildCfg(fn, {"loop only", {{1}, {1}, {}}});
  ASSERT_EQ(lir_function_compute_dominators(testPool.pool(), fn), 1);
  ASSERT_EQ(lir_block_break_infinite_loop(testPool.pool(), fn, b[1]), 1);
  ASSERT_EQ(predecessors(b[2]).size(), 1u);
  // Reports success but keeps the edge, since without it the exit would have no predecessor.
  ASSERT_EQ(lir_cfg_remove_fake_exit_edges(testPool.pool(), fn), 1);
  EXPECT_EQ(predecessors(b[2]), (std::vector<lir_block *>{b[1]}));
}

TEST_F(LirSurgery, ConditionalBlocksGetAFallThroughToTheirFalseSuccessor) {
  // Block list order is newest first: 3, 2, 1, 0. Block 0's false successor 2 is not after it.
  std::vector<lir_block *> b = buildCfg(fn, cfgFixtures()[1]);
  lir_node *v = value(b[0]);
  lir_node *phi = lir_build_phi_typed(ctx, b[2], kI32);
  ASSERT_NE(lir_phi_add_incoming(ctx, b[2], phi, v, b[0]), nullptr);
  uint32_t before = static_cast<uint32_t>(blocksInCreationOrder(fn).size());
  ASSERT_EQ(lir_cfg_insert_fallthrough_blocks(testPool.pool(), fn), 1);
  // Only block 0 is conditional, so exactly one block is added.
  ASSERT_EQ(blocksInCreationOrder(fn).size(), before + 1);
  lir_block *fall = successors(b[0])[0];
  EXPECT_NE(fall, b[2]);
  // Being next in the block list is the point of the new block: control can run into it without a
  // jump.
  EXPECT_EQ(reinterpret_cast<lir_block *>(b[0]->graph.next), fall);
  EXPECT_EQ(successors(fall), (std::vector<lir_block *>{b[2]}));
  EXPECT_EQ(fall->terminator, LIR_TERM_BRANCH);
  // The phi in block 2 must now receive its value along the edge from the new block, not from
  // block 0.
  EXPECT_EQ(reinterpret_cast<lir_node_edge *>(phi->graph.lists[LIR_EDGE_DATA][0])->cfg_edge->ends[0], &fall->graph);
  EXPECT_EQ(fn->dominators_valid, 1u);
  // The new block is the only predecessor of block 2 and so its immediate dominator. The edit has
  // to keep the dominators correct, as the flag still says they are valid.
  EXPECT_EQ(b[2]->idom, fall);
}

TEST_F(LirSurgery, RemovingPhiInputsAlongAnEdge) {
  std::vector<lir_block *> b = buildCfg(fn, cfgFixtures()[1]);
  lir_node *v = value(b[0]);
  lir_node *phi = lir_build_phi_typed(ctx, b[3], kI32);
  lir_node *inner = lir_build_phi_typed(ctx, b[1], kI32);
  ASSERT_NE(lir_phi_add_incoming(ctx, b[1], inner, v, b[0]), nullptr);
  ASSERT_NE(lir_phi_add_incoming(ctx, b[3], phi, inner, b[1]), nullptr);
  ASSERT_NE(lir_phi_add_incoming(ctx, b[3], phi, v, b[2]), nullptr);
  // Blocks are graph nodes too, so the search for a use edge also finds the edge between two
  // blocks.
  auto *edge = reinterpret_cast<lir_cfg_edge *>(lir_node_find_use_edge(&b[1]->graph, &b[3]->graph));
  EXPECT_EQ(lir_block_remove_phi_inputs_to(edge), 1);
  // inner was used only by the phi's input along this edge, so it must have no use left.
  EXPECT_EQ(lir_node_num_uses(inner), 0u);
  // Nothing arrives along the edge any more, which the result 0 reports. A second call is
  // harmless.
  EXPECT_EQ(lir_block_remove_phi_inputs_to(edge), 0);
  auto *other = reinterpret_cast<lir_cfg_edge *>(lir_node_find_use_edge(&b[2]->graph, &b[3]->graph));
  EXPECT_EQ(lir_block_remove_phi_inputs_from(other), 1);
  // The phi itself stays, now without inputs.
  EXPECT_EQ(phi->graph.lists[LIR_EDGE_DATA][0], nullptr);
}

TEST_F(LirSurgery, Multiview) {
  ctx->stage = LIR_STAGE_VERTEX;
  // With no view count in the metadata, multiview counts as disabled.
  EXPECT_TRUE(lir_multiview_is_disabled(ctx));
  EXPECT_FALSE(lir_multiview_is_enabled(ctx));
  ASSERT_EQ(lir_metadata_set_int(ctx->module->metadata, "gles.vert.num_views", 2), 1);
  EXPECT_FALSE(lir_multiview_is_disabled(ctx));
  EXPECT_TRUE(lir_multiview_is_enabled(ctx));
  // The view count was stored under the vertex key, so it must not enable multiview for the
  // fragment stage.
  ctx->stage = LIR_STAGE_FRAGMENT;
  EXPECT_FALSE(lir_multiview_is_enabled(ctx));
}

} // namespace
