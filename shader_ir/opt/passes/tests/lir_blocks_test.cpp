// optimize_basic_block_sequences and split_blocks: where chains stop, the sizes of the pieces, the metadata.
#include <gtest/gtest.h>

#include <vector>

#include "lir_build.h"
#include "lir_metadata.h"
#include "lir_opt_test_equiv.h"
#include "lir_opt_test_order.h"
#include "lir_test_ir.h"

namespace {

using namespace lir_test;

// A straight chain of blocks with the given node counts: adds that each use the one before, the last returned, so
// that the driver's drain keeps them all.
struct Chain {
  IrModule m;
  lir_function *fn = nullptr;
  std::vector<lir_block *> blocks;
  explicit Chain(const std::vector<uint32_t> &counts) {
    fn = m.function();
    CfgShape shape{"chain", {}};
    for (size_t i = 0; i < counts.size(); ++i)
      shape.succs.push_back(i + 1 < counts.size() ? std::vector<int>{int(i + 1)} : std::vector<int>{});
    blocks = m.buildCfg(fn, shape);
    lir_node *last = nullptr;
    for (size_t i = 0; i < counts.size(); ++i) {
      uint32_t n = counts[i] - (i + 1 == counts.size()); // the return node counts too
      for (uint32_t k = 0; k < n; ++k)
        last = last ? m.node(blocks[i], LIR_OP_IADD, kI32, {last, last}) : m.node(blocks[i], LIR_OP_IADD, kI32);
    }
    lir_block_set_return(m.ctx, blocks.back(), 1, &last);
  }
  int run(const char *pass) { return lir_opt_test::runPass(pass)(m.ctx, fn); }
  // Node counts of the blocks from the entry along the only successors.
  std::vector<uint32_t> path() {
    std::vector<uint32_t> out;
    for (lir_block *b = fn->cfg->entry; b;) {
      out.push_back(b->node_count);
      std::vector<lir_block *> next = successors(b);
      b = next.empty() ? nullptr : next[0];
    }
    return out;
  }
};

TEST(BlockSequences, ChainsStopAt1024Nodes) {
  Chain c({400, 400, 400});
  ASSERT_EQ(c.run("optimize_basic_block_sequences"), 1);
  EXPECT_EQ(c.path(), (std::vector<uint32_t>{800, 400}));
  EXPECT_EQ(verifyFunction(c.fn), "");
}

TEST(BlockSequences, EndListEndsTheChain) {
  Chain c({10, 10, 10});
  lir_list_cell cell{nullptr, c.m.node(c.blocks[1], LIR_OP_IADD, kI32)};
  c.blocks[1]->end_list = &cell;
  ASSERT_EQ(c.run("optimize_basic_block_sequences"), 1);
  // The first two fuse (the end list's own node is dead and drained); the third stays apart.
  EXPECT_EQ(c.path(), (std::vector<uint32_t>{20, 10}));
  c.fn->cfg->entry->end_list = nullptr;
}

// A loop header has two predecessors: the block before it keeps its own, and the header absorbs nothing.
TEST(BlockSequences, LoopHeaderAbsorbsNothing) {
  IrModule m;
  lir_function *fn = m.function();
  std::vector<lir_block *> blocks = m.buildCfg(fn, {"loop", {{1}, {2}, {1, 3}, {}}});
  ASSERT_EQ(blocks.size(), 4u);
  ASSERT_TRUE(lir_block_set_return(m.ctx, blocks[3], 0, nullptr));
  ASSERT_EQ(lir_opt_test::runPass("optimize_basic_block_sequences")(m.ctx, fn), 1);
  // The header and its body fuse (the body's only predecessor is the header); the entry stays apart.
  EXPECT_EQ(successors(fn->cfg->entry).size(), 1u);
  lir_block *header = successors(fn->cfg->entry)[0];
  EXPECT_EQ(predecessors(header).size(), 2u);
  EXPECT_EQ(verifyFunction(fn), "");
}

TEST(SplitBlocks, PiecesAndChunkSizes) {
  struct Case {
    uint32_t nodes;
    std::vector<uint32_t> pieces; // after the original block, which keeps only its phis
  };
  const Case cases[] = {
      {2500, {624, 625, 625, 625, 1}},
      {1025, {511, 512, 2}},
      {1024, {}},
  };
  for (const Case &c : cases) {
    Chain chain({c.nodes});
    ASSERT_EQ(chain.run("split_blocks"), 1);
    std::vector<uint32_t> path = chain.path();
    if (c.pieces.empty()) {
      EXPECT_EQ(path, std::vector<uint32_t>{c.nodes});
      EXPECT_EQ(lir_metadata_get_ptr(chain.fn->metadata, "disable_fbb"), nullptr);
    } else {
      std::vector<uint32_t> expected = {0};
      expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
      EXPECT_EQ(path, expected) << c.nodes;
      EXPECT_EQ(lir_metadata_get_ptr(chain.fn->metadata, "disable_fbb"), reinterpret_cast<void *>(1));
      EXPECT_EQ(chain.fn->cfg->exit->node_count, c.pieces.back());
    }
    EXPECT_EQ(verifyFunction(chain.fn), "");
  }
}

// A split block's ordered nodes stay ordered: each piece is a chain, pieces follow each other.
TEST(SplitBlocks, OrderedNodesStayChained) {
  IrModule m;
  lir_function *fn = m.function();
  lir_block *b = lir_block_new(m.ctx, fn);
  lir_node *p = lir_build_alloca(m.ctx, b, lir_type_make_pointer(lir_width_64, 5), 4, 0, 4);
  for (int i = 0; i < 1030; ++i)
    m.store(b, {p, p});
  ASSERT_TRUE(lir_block_set_return(m.ctx, b, 0, nullptr));
  ASSERT_EQ(lir_opt_test::runPass("split_blocks")(m.ctx, fn), 1);
  EXPECT_EQ(lir_opt_test::orderingFaults(m.ctx, fn, false), "");
  EXPECT_EQ(verifyFunction(fn), "");
}

} // namespace
