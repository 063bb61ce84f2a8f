// optimize_basic_block_sequences, optimize_basic_block_joins and split_blocks: where chains stop, which blocks fold
// into their joins, the sizes of the pieces, the metadata.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <vector>

#include "lir_build.h"
#include "lir_const.h"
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

// A function of one 32-bit parameter x built block by block, interpreted on a few values of x.
struct Joins {
  IrModule m;
  lir_function *fn = nullptr;
  lir_block *entry = nullptr;
  lir_node *x = nullptr;
  Joins() {
    fn = lir_module_add_function(m.ctx, 1, &kI32, "f", 1, 1, &kI32);
    entry = fn ? lir_block_new(m.ctx, fn) : nullptr;
    x = entry ? lir_build_parameter(m.ctx, entry, kI32, 0) : nullptr;
  }
  lir_block *block() { return lir_block_new(m.ctx, fn); }
  lir_node *k(lir_block *b, uint32_t v) { return lir_build_const_u32(m.ctx, b, kI32, 1, &v); }
  lir_node *op(lir_block *b, lir_opcode opcode, lir_node *l, lir_node *r) { return m.node(b, opcode, kI32, {l, r}); }
  // b branches to t when x < limit (signed), else to f.
  void branch(lir_block *b, uint32_t limit, lir_block *t, lir_block *f) {
    lir_node *c = m.node(b, LIR_OP_ICMP, kB32, {x, k(b, limit)});
    c->payload[0] = 5;
    ASSERT_TRUE(lir_block_set_terminator(m.ctx, b, LIR_TERM_BRANCH, c, t, f));
  }
  void jump(lir_block *b, lir_block *to) {
    ASSERT_TRUE(lir_block_set_terminator(m.ctx, b, LIR_TERM_BRANCH, nullptr, to, nullptr));
  }
  lir_node *phi(lir_block *b, std::vector<std::pair<lir_node *, lir_block *>> inputs) {
    lir_node *p = lir_build_phi_typed(m.ctx, b, kI32);
    for (auto &[value, pred] : inputs)
      EXPECT_TRUE(lir_phi_add_incoming(m.ctx, b, p, value, pred));
    return p;
  }
  std::vector<std::vector<uint8_t>> values() {
    std::vector<std::vector<uint8_t>> out;
    for (int32_t v : {-3, 0, 1, 2, 4, 5, 100}) {
      lir_opt_test::Client client;
      client.parameters = {std::vector<uint8_t>(4)};
      memcpy(client.parameters[0].data(), &v, 4);
      lir_opt_test::RunResult run = lir_opt_test::interpretFunction(m.ctx, fn, client, 1000);
      EXPECT_TRUE(run.finished && run.values.size() == 1) << v;
      out.push_back(run.values.empty() ? std::vector<uint8_t>{} : run.values[0]);
    }
    return out;
  }
  size_t blocks() { return blocksInCreationOrder(fn).size(); }
  // Returns `result` from its block and runs the pass, the function sound on both sides; the values before it.
  std::vector<std::vector<uint8_t>> returnAndFold(lir_node *result) {
    EXPECT_TRUE(lir_block_set_return(m.ctx, result->block, 1, &result));
    EXPECT_EQ(verifyFunction(fn), "");
    std::vector<std::vector<uint8_t>> before = values();
    EXPECT_EQ(lir_opt_test::runPass("optimize_basic_block_joins")(m.ctx, fn), 1);
    EXPECT_EQ(verifyFunction(fn), "");
    return before;
  }
};

// entry -> {1, 4}; 1 -> {2, 3}; 2, 3 -> 5; 5, 4 -> 6. Blocks 2 and 3 hand costly values to 5's phi and stay; 4
// folds into 6, its value moving to the entry; 5 (two predecessors) folds into 6: its phi's inputs go to 6's phi,
// and its cheap value is moved into one of blocks 2 and 3 and copied into the other.
TEST(BlockJoins, SmallBlocksFoldIntoTheirJoins) {
  Joins j;
  ASSERT_NE(j.x, nullptr);
  lir_block *b1 = j.block(), *b2 = j.block(), *b3 = j.block(), *b4 = j.block(), *b5 = j.block(), *b6 = j.block();
  lir_node *one = j.k(j.entry, 1), *nine = j.k(j.entry, 9);
  j.branch(j.entry, 5, b1, b4);
  j.branch(b1, 2, b2, b3);
  lir_node *h2 = j.op(b2, LIR_OP_IADD, j.op(b2, LIR_OP_IMUL, j.x, j.k(b2, 3)), j.k(b2, 1));
  lir_node *h3 = j.op(b3, LIR_OP_IADD, j.op(b3, LIR_OP_IMUL, j.x, j.k(b3, 5)), j.k(b3, 1));
  j.jump(b2, b5);
  j.jump(b3, b5);
  lir_node *q = j.phi(b5, {{h2, b2}, {h3, b3}});
  lir_node *v = j.op(b5, LIR_OP_IADD, j.x, one);
  j.jump(b5, b6);
  lir_node *w = j.op(b4, LIR_OP_IADD, j.x, nine);
  j.jump(b4, b6);
  lir_node *r = j.phi(b6, {{v, b5}, {w, b4}}), *r2 = j.phi(b6, {{q, b5}, {w, b4}});
  std::vector<std::vector<uint8_t>> before = j.returnAndFold(j.op(b6, LIR_OP_IADD, r, r2));
  EXPECT_EQ(lir_opt_test::dominanceFaults(j.m.ctx, j.fn), "");
  EXPECT_EQ(j.blocks(), 5u);
  EXPECT_EQ(predecessors(b6).size(), 3u);
  EXPECT_EQ(w->block, j.entry);
  ASSERT_TRUE(v->block == b2 || v->block == b3);
  size_t copies = 0;
  for (lir_node *n : blockNodes(v->block == b2 ? b3 : b2))
    copies += n->opcode == LIR_OP_IADD && lir_node_get_operand(n, 0) == j.x && lir_node_get_operand(n, 1) == one;
  EXPECT_EQ(copies, 1u);
  EXPECT_EQ(j.values(), before);
}

// What keeps a block B out of its join S.
TEST(BlockJoins, BlocksThatStay) {
  enum Shape { kOrderedRead, kCostlyValue, kLoopHeader, kValueOfItsPhi };
  const struct {
    const char *what;
    Shape shape;
  } cases[] = {{"an ordered read in B", kOrderedRead},
               {"B hands S a value of weight 6", kCostlyValue},
               {"S is a loop header", kLoopHeader},
               {"a value of B's own phi with two predecessors", kValueOfItsPhi}};
  for (const auto &c : cases) {
    Joins j;
    ASSERT_NE(j.x, nullptr);
    lir_block *a = j.block(), *b = j.block(), *s = j.block();
    lir_node *result = nullptr;
    if (c.shape == kLoopHeader) {
      // entry -> a -> s; s -> b or out; b -> s.
      lir_block *out = j.block();
      j.jump(j.entry, a);
      j.jump(a, s);
      j.jump(b, s);
      lir_node *i = lir_build_phi_typed(j.m.ctx, s, kI32);
      lir_node *next = j.op(b, LIR_OP_IADD, i, j.k(b, 1));
      EXPECT_TRUE(lir_phi_add_incoming(j.m.ctx, s, i, j.k(a, 0), a));
      EXPECT_TRUE(lir_phi_add_incoming(j.m.ctx, s, i, next, b));
      lir_node *more = j.m.node(s, LIR_OP_ICMP, kB32, {i, j.x});
      more->payload[0] = 5;
      ASSERT_TRUE(lir_block_set_terminator(j.m.ctx, s, LIR_TERM_BRANCH, more, b, out));
      result = i;
      ASSERT_TRUE(lir_block_set_return(j.m.ctx, out, 1, &result));
    } else if (c.shape == kValueOfItsPhi) {
      // entry -> {a, other}; a -> {b, b2}; b2 -> b; b -> s; other -> s.
      lir_block *b2 = j.block(), *other = j.block();
      j.branch(j.entry, 5, a, other);
      j.branch(a, 2, b, b2);
      j.jump(b2, b);
      lir_node *p = j.phi(b, {{j.k(a, 3), a}, {j.k(b2, 4), b2}});
      lir_node *v = j.op(b, LIR_OP_IADD, p, j.x);
      j.jump(b, s);
      j.jump(other, s);
      result = j.phi(s, {{v, b}, {j.x, other}});
      ASSERT_TRUE(lir_block_set_return(j.m.ctx, s, 1, &result));
    } else {
      // entry -> {a, b}; a, b -> s.
      j.branch(j.entry, 5, a, b);
      j.jump(a, s);
      lir_node *v = c.shape == kCostlyValue ? j.op(b, LIR_OP_IADD, j.op(b, LIR_OP_IMUL, j.x, j.k(b, 3)), j.k(b, 1))
                                            : j.op(b, LIR_OP_IADD, j.x, j.k(j.entry, 1));
      if (c.shape == kOrderedRead) {
        lir_node *local = lir_build_alloca(j.m.ctx, j.entry, lir_type_make_pointer(lir_width_64, 5), 4, 0, 4);
        ASSERT_TRUE(j.m.store(j.entry, {local, j.x}));
        // The read is all that keeps B apart: it hands S nothing.
        lir_node_pin_at_block_end(j.m.node(b, LIR_OP_LOAD, kI32, {local}), b);
      }
      j.jump(b, s);
      // A's value is too costly to copy, so that A stays and only B's fold is in question.
      lir_node *costly = j.op(a, LIR_OP_IADD, j.op(a, LIR_OP_IMUL, j.x, j.k(a, 3)), j.k(a, 1));
      result = j.phi(s, {{costly, a}, {v, b}});
      ASSERT_TRUE(lir_block_set_return(j.m.ctx, s, 1, &result));
    }
    ASSERT_EQ(verifyFunction(j.fn), "") << c.what;
    ASSERT_EQ(lir_opt_test::runPass("optimize_basic_block_joins")(j.m.ctx, j.fn), 1) << c.what;
    std::vector<lir_block *> left = blocksInCreationOrder(j.fn);
    EXPECT_NE(std::find(left.begin(), left.end(), b), left.end()) << c.what;
    EXPECT_EQ(successors(b), std::vector<lir_block *>{s}) << c.what;
    EXPECT_EQ(verifyFunction(j.fn), "") << c.what;
  }
}

// entry -> {a, b}; a, b -> s. B copies the local x was stored in into a second local, which S reads: folded into S,
// the copy would also run on the path through A, which must read the second local still zero. A copy writes memory
// without being a store, and keeps B apart all the same.
TEST(BlockJoins, CopyStaysOnItsPath) {
  Joins j;
  ASSERT_NE(j.x, nullptr);
  lir_block *a = j.block(), *b = j.block(), *s = j.block();
  const lir_type address = lir_type_make_pointer(lir_width_64, 5), offset = lir_type_make(lir_kind_int, lir_width_64, 1);
  lir_node *from = lir_build_alloca(j.m.ctx, j.entry, address, 4, 0, 4);
  lir_node *to = lir_build_alloca(j.m.ctx, j.entry, address, 4, 0, 4);
  ASSERT_TRUE(from && to);
  lir_node *store = j.m.store(j.entry, {from, j.x});
  ASSERT_NE(store, nullptr);
  store->payload[0] = 4;
  j.branch(j.entry, 5, a, b);
  // A's value is too costly to copy, so that A stays and only B's fold is in question.
  lir_node *costly = j.op(a, LIR_OP_IADD, j.op(a, LIR_OP_IMUL, j.x, j.k(a, 3)), j.k(a, 1));
  j.jump(a, s);
  uint64_t four = 4, zero = 0;
  lir_node *size = lir_build_const_u64(j.m.ctx, b, offset, 1, &four);
  lir_node *none = lir_build_const_u64(j.m.ctx, b, offset, 1, &zero);
  lir_node *copy = j.m.node(b, LIR_OP_MEMCPY, 0, {to, from, size, none, none});
  ASSERT_NE(copy, nullptr);
  copy->payload[0] = 4;
  lir_node_pin_at_block_end(copy, b);
  j.jump(b, s);
  lir_node *p = j.phi(s, {{costly, a}, {j.x, b}});
  lir_node *read = j.m.node(s, LIR_OP_LOAD, kI32, {to});
  ASSERT_NE(read, nullptr);
  read->payload[0] = 4;
  lir_node_pin_at_block_end(read, s);
  std::vector<std::vector<uint8_t>> before = j.returnAndFold(j.op(s, LIR_OP_IADD, p, read));
  EXPECT_EQ(copy->block, b);
  EXPECT_EQ(successors(b), std::vector<lir_block *>{s});
  EXPECT_EQ(j.values(), before);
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
