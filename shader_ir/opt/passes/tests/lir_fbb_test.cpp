// find_best_block: what moves where, the size limit, "disable_fbb", pinned nodes and cleared anchors.
#include <gtest/gtest.h>

#include <vector>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_metadata.h"
#include "lir_opt_test_equiv.h"
#include "lir_test_fixture.h"

namespace {

using namespace lir_test;

class FbbTest : public IrFunctionTest {
protected:
  int run() { return lir_opt_test::runPass("find_best_block")(ctx, fn); }
  lir_node *u32(lir_block *b, uint32_t v) { return lir_build_const_u32(ctx, b, kI32, 1, &v); }
  void expectAnchorsCleared() {
    for (lir_graph_node *g = fn->cfg->blocks->node_list; g; g = g->next) {
      auto *b = reinterpret_cast<lir_block *>(g);
      EXPECT_EQ(b->top_anchor, nullptr);
      EXPECT_EQ(b->bottom_anchor, nullptr);
    }
  }
};

TEST_F(FbbTest, SingleBlockIsUnchanged) {
  lir_block *b = lir_block_new(ctx, fn);
  lir_node *x = u32(b, 1);
  lir_node *y = node(b, LIR_OP_IADD, kI32, {x, x});
  ASSERT_TRUE(lir_block_set_return(ctx, b, 1, &y));
  std::vector<lir_node *> before = blockNodes(b);
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(blockNodes(b), before);
  expectAnchorsCleared();
}

// A value of the entry block used only in the next block moves there (equal depths keep the latest block) when
// the function has fewer than 8000 nodes and no "disable_fbb".
TEST_F(FbbTest, SizeLimitAndDisableKeepNodesInPlace) {
  struct Case {
    uint32_t nodes;
    bool disable;
    bool moves;
  };
  for (Case c : {Case{7999, false, true}, Case{8000, false, false}, Case{100, true, false}}) {
    IrModule m;
    lir_function *f = m.function();
    std::vector<lir_block *> blocks = m.buildCfg(f, {"chain", {{1}, {}}});
    ASSERT_EQ(blocks.size(), 2u);
    uint32_t one = 1;
    lir_node *x = lir_build_const_u32(m.ctx, blocks[0], kI32, 1, &one);
    lir_node *y = m.node(blocks[0], LIR_OP_IADD, kI32, {x, x});
    lir_node *z = m.node(blocks[1], LIR_OP_IMUL, kI32, {y, y});
    ASSERT_TRUE(lir_block_set_return(m.ctx, blocks[1], 1, &z));
    uint32_t total = blocks[0]->node_count + blocks[1]->node_count;
    ASSERT_LE(total, c.nodes);
    for (; total < c.nodes; ++total)
      ASSERT_NE(m.node(blocks[1], LIR_OP_IADD, kI32, {z, z}), nullptr);
    if (c.disable)
      ASSERT_TRUE(lir_metadata_set_ptr(f->metadata, "disable_fbb", reinterpret_cast<void *>(1)));
    ASSERT_EQ(lir_opt_test::runPass("find_best_block")(m.ctx, f), 1);
    EXPECT_EQ(y->block == blocks[1], c.moves) << c.nodes << (c.disable ? " disabled" : "");
    EXPECT_EQ(verifyFunction(f), "");
  }
}

// entry -> header -> body -> header, header -> exit: a computation of the body on values of the entry block
// moves to the entry block (depth 0); the store that uses it stays in the body; a value used in the exit stays
// out of the loop.
TEST_F(FbbTest, LoopInvariantMovesOutAndOrderedNodesStay) {
  std::vector<lir_block *> blocks = buildCfg(fn, {"loop", {{1}, {2, 3}, {1}, {}}});
  ASSERT_EQ(blocks.size(), 4u);
  lir_block *entry = blocks[0], *body = blocks[2], *exit = blocks[3];
  lir_node *a = lir_build_parameter(ctx, entry, kI32, 0), *b = lir_build_parameter(ctx, entry, kI32, 1);
  lir_node *slot = lir_build_alloca(ctx, entry, lir_type_make_pointer(lir_width_64, 5), 4, 0, 4);
  lir_node *invariant = node(body, LIR_OP_IMUL, kI32, {a, b});
  lir_node *st = store(body, {slot, invariant});
  lir_node *late = node(entry, LIR_OP_IADD, kI32, {a, b});
  ASSERT_TRUE(lir_block_set_return(ctx, exit, 1, &late));
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(invariant->block, entry);
  EXPECT_EQ(st->block, body);
  EXPECT_EQ(late->block, exit);
  expectAnchorsCleared();
}

} // namespace
