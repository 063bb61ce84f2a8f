// cse_nodes: equal nodes of one block, merged symbol loads with their users unified across dominating blocks,
// the limits of the categories and merged phis.
#include <gtest/gtest.h>

#include <vector>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_opt_passes.h"
#include "lir_opt_test_equiv.h"
#include "lir_opt_test_order.h"
#include "lir_symbol.h"
#include "lir_test_fixture.h"

namespace {

using namespace lir_test;

class CseTest : public IrFunctionTest {
protected:
  lir_node *u32(lir_block *b, uint32_t v) { return lir_build_const_u32(ctx, b, kI32, 1, &v); }
  int run() { return lir_opt_test::runPass("cse_nodes")(ctx, fn); }
  size_t count(lir_block *b, lir_opcode op) {
    size_t n = 0;
    for (lir_node *x : blockNodes(b))
      n += x->opcode == op;
    return n;
  }
};

TEST_F(CseTest, TwoEqualAddsBecomeOne) {
  lir_block *b = lir_block_new(ctx, fn);
  lir_node *x = u32(b, 3), *y = u32(b, 4);
  lir_node *first = node(b, LIR_OP_IADD, kI32, {x, y}), *second = node(b, LIR_OP_IADD, kI32, {x, y});
  lir_node *sum = node(b, LIR_OP_IMUL, kI32, {first, second});
  ASSERT_TRUE(lir_block_set_return(ctx, b, 1, &sum));
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(lir_node_get_operand(sum, 0), first);
  EXPECT_EQ(lir_node_get_operand(sum, 1), first);
  EXPECT_EQ(count(b, LIR_OP_IADD), 1u);
}

// Two equal loads of one word with nothing between them: the later one goes, even though it is ordered.
TEST_F(CseTest, EqualOrderedLoadsLoseTheLaterOne) {
  lir_block *b = lir_block_new(ctx, fn);
  lir_node *p = lir_build_alloca(ctx, b, lir_type_make_pointer(lir_width_64, 5), 16, 0, 16);
  lir_node *init = store(b, {p, u32(b, 9)});
  lir_node *l1 = node(b, LIR_OP_LOAD, kI32, {p}), *l2 = node(b, LIR_OP_LOAD, kI32, {p});
  lir_node_pin_at_block_end(l1, b);
  lir_node_pin_at_block_end(l2, b);
  ASSERT_TRUE(lir_node_add_order_edge(fn, init, l1));
  ASSERT_TRUE(lir_node_add_order_edge(fn, init, l2));
  lir_node *later = store(b, {p, node(b, LIR_OP_IADD, kI32, {l1, l2})});
  ASSERT_TRUE(lir_node_add_order_edge(fn, l1, later));
  ASSERT_TRUE(lir_node_add_order_edge(fn, l2, later));
  lir_node *result = node(b, LIR_OP_LOAD, kI32, {p});
  lir_node_pin_at_block_end(result, b);
  ASSERT_TRUE(lir_node_add_order_edge(fn, later, result));
  ASSERT_TRUE(lir_block_set_return(ctx, b, 1, &result));
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(count(b, LIR_OP_LOAD), 2u);
  lir_node *add = lir_node_get_operand(later, 1);
  EXPECT_EQ(lir_node_get_operand(add, 0), l1);
  EXPECT_EQ(lir_node_get_operand(add, 1), l1);
  EXPECT_EQ(lir_opt_test::orderingFaults(ctx, fn, false), "");
}

// A store between two loads of its word keeps both.
TEST_F(CseTest, LoadsAcrossAStoreStay) {
  lir_block *b = lir_block_new(ctx, fn);
  lir_node *p = lir_build_alloca(ctx, b, lir_type_make_pointer(lir_width_64, 5), 16, 0, 16);
  lir_node *l1 = node(b, LIR_OP_LOAD, kI32, {p});
  lir_node_pin_at_block_end(l1, b);
  lir_node *s = store(b, {p, u32(b, 1)});
  lir_node *l2 = node(b, LIR_OP_LOAD, kI32, {p});
  lir_node_pin_at_block_end(l2, b);
  ASSERT_TRUE(lir_node_add_order_edge(fn, l1, s));
  ASSERT_TRUE(lir_node_add_order_edge(fn, s, l2));
  lir_node *sum = node(b, LIR_OP_IADD, kI32, {l1, l2});
  ASSERT_TRUE(lir_block_set_return(ctx, b, 1, &sum));
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(lir_node_get_operand(sum, 1), l2);
}

TEST_F(CseTest, EqualNodesInDifferentBlocksStay) {
  std::vector<lir_block *> blocks = buildCfg(fn, {"chain", {{1}, {}}});
  ASSERT_EQ(blocks.size(), 2u);
  lir_node *x = u32(blocks[0], 3);
  lir_node *a = node(blocks[0], LIR_OP_IADD, kI32, {x, x});
  lir_node *b = node(blocks[1], LIR_OP_IADD, kI32, {x, x});
  lir_node *sum = node(blocks[1], LIR_OP_IMUL, kI32, {a, b});
  ASSERT_TRUE(lir_block_set_return(ctx, blocks[1], 1, &sum));
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(lir_node_get_operand(sum, 0), a);
  EXPECT_EQ(lir_node_get_operand(sum, 1), b);
}

// 101 distinct adds fill category 1; a 102nd, equal to the first, is not considered, a 101st would be.
TEST_F(CseTest, CategoryHoldsAHundredAndOneNodes) {
  for (uint32_t filler : {99u, 100u}) {
    IrModule m;
    lir_function *f = m.function();
    lir_block *b = lir_block_new(m.ctx, f);
    lir_node *x = lir_build_parameter(m.ctx, b, kI32, 0);
    std::vector<lir_node *> adds;
    for (uint32_t i = 0; i <= filler; ++i) {
      uint32_t v = i;
      adds.push_back(m.node(b, LIR_OP_IADD, kI32, {x, lir_build_const_u32(m.ctx, b, kI32, 1, &v)}));
    }
    uint32_t zero = 0;
    lir_node *again = m.node(b, LIR_OP_IADD, kI32, {x, lir_build_const_u32(m.ctx, b, kI32, 1, &zero)});
    lir_node *sum = again;
    for (lir_node *a : adds)
      sum = m.node(b, LIR_OP_IMUL, kI32, {sum, a});
    ASSERT_TRUE(lir_block_set_return(m.ctx, b, 1, &sum));
    ASSERT_EQ(lir_opt_test::runPass("cse_nodes")(m.ctx, f), 1);
    lir_node *first = sum;
    while (first->opcode == LIR_OP_IMUL)
      first = lir_node_get_operand(first, 0);
    // The innermost operand is the use of `again`: mapped to adds[0] when `again` was the 101st node.
    EXPECT_EQ(first == adds[0], filler == 99u) << filler;
  }
}

TEST_F(CseTest, EqualPhisMerge) {
  std::vector<lir_block *> blocks = buildCfg(fn, {"diamond", {{1, 2}, {3}, {3}, {}}});
  ASSERT_EQ(blocks.size(), 4u);
  lir_node *one = u32(blocks[0], 1), *two = u32(blocks[0], 2);
  lir_node *p = lir_build_phi_typed(ctx, blocks[3], kI32), *q = lir_build_phi_typed(ctx, blocks[3], kI32);
  for (lir_node *phi : {p, q}) {
    ASSERT_TRUE(lir_phi_add_incoming(ctx, blocks[3], phi, one, blocks[1]));
    ASSERT_TRUE(lir_phi_add_incoming(ctx, blocks[3], phi, two, blocks[2]));
  }
  lir_node *sum = node(blocks[3], LIR_OP_IADD, kI32, {p, q});
  ASSERT_TRUE(lir_block_set_return(ctx, blocks[3], 1, &sum));
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(lir_node_get_operand(sum, 0), lir_node_get_operand(sum, 1));
}

// Loads of one attribute with 2 x 16-bit and 4 x 32-bit floats: one 4 x 32-bit load in the entry block; the
// narrower, shorter load becomes a narrowing conversion and a swizzle of it. An equal user in a dominated block is
// unified with the one in the dominating block.
TEST_F(CseTest, SymbolLoadsMergeIntoTheEntryBlock) {
  std::vector<lir_block *> blocks = buildCfg(fn, {"chain", {{1}, {}}});
  ASSERT_EQ(blocks.size(), 2u);
  lir_block *entry = blocks[0], *later = blocks[1];
  lir_symbol *symbol = lir_module_add_symbol(ctx, "colour", 1, 16, 16);
  ASSERT_NE(symbol, nullptr);
  const lir_type address = lir_type_make_pointer(lir_width_32, 0);
  const lir_type v2f16 = lir_type_make(lir_kind_float, lir_width_16, 2);
  const lir_type v4f32 = lir_type_make(lir_kind_float, lir_width_32, 4);
  lir_node *a1 = lir_build_symbol_address(ctx, entry, address, symbol);
  lir_node *narrow = node(entry, LIR_OP_ATTRIBUTE_LOAD, v2f16, {a1});
  lir_node *a2 = lir_build_symbol_address(ctx, entry, address, symbol);
  lir_node *wide = node(entry, LIR_OP_ATTRIBUTE_LOAD, v4f32, {a2});
  lir_node *a3 = lir_build_symbol_address(ctx, later, address, symbol);
  lir_node *wideAgain = node(later, LIR_OP_ATTRIBUTE_LOAD, v4f32, {a3});
  // Users: an fmul of each wide load by its own copy of one constant, one in each block.
  std::vector<uint32_t> twos(4, 0x40000000u);
  lir_node *m1 = node(entry, LIR_OP_FMUL, v4f32, {wide, lir_build_const_u32(ctx, entry, v4f32, 4, twos.data())});
  lir_node *m2 = node(later, LIR_OP_FMUL, v4f32, {wideAgain, lir_build_const_u32(ctx, later, v4f32, 4, twos.data())});
  lir_node *sum = node(later, LIR_OP_FADD, v4f32, {m1, m2});
  lir_node *keep = node(later, LIR_OP_FADD, v2f16, {narrow, narrow});
  lir_node *results[2] = {sum, keep};
  ASSERT_TRUE(lir_block_set_return(ctx, later, 2, results));
  ASSERT_EQ(run(), 1);
  std::vector<lir_node *> loads;
  for (lir_block *b : blocks)
    for (lir_node *x : blockNodes(b))
      if (x->opcode == LIR_OP_ATTRIBUTE_LOAD)
        loads.push_back(x);
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0]->block, entry);
  EXPECT_EQ(loads[0]->type, v4f32);
  // The wide users read the merged load, the narrow one a swizzle of its narrowing conversion (immediate 3).
  EXPECT_EQ(lir_node_get_operand(m1, 0), loads[0]);
  lir_node *swizzle = lir_node_get_operand(keep, 0);
  ASSERT_EQ(swizzle->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(swizzle->type, v2f16);
  lir_node *conversion = lir_node_get_operand(swizzle, 0);
  ASSERT_EQ(conversion->opcode, LIR_OP_FLOAT_NARROW);
  EXPECT_EQ(conversion->payload[0], 3u);
  EXPECT_EQ(lir_node_get_operand(conversion, 0), loads[0]);
  // Both multiplies compute the same value now; the one in the dominating block takes the other's uses.
  EXPECT_EQ(lir_node_get_operand(sum, 0), m1);
  EXPECT_EQ(lir_node_get_operand(sum, 1), m1);
}

// With the pool failing after k blocks, for every k until the pass succeeds: 0 only on a failed pool.
TEST(CseFailure, EveryAllocationFailureIsReported) {
  for (long k = 0;; ++k) {
    IrModule m(256);
    lir_function *f = m.function();
    lir_block *b = lir_block_new(m.ctx, f);
    lir_node *x = lir_build_parameter(m.ctx, b, kI32, 0);
    lir_node *sum = x;
    for (int i = 0; i < 40; ++i)
      sum = m.node(b, LIR_OP_IMUL, kI32, {sum, m.node(b, LIR_OP_IADD, kI32, {x, x})});
    ASSERT_TRUE(lir_block_set_return(m.ctx, b, 1, &sum));
    m.testPool.failAfter(k);
    if (lir_opt_test::runPass("cse_nodes")(m.ctx, f))
      break;
    ASSERT_TRUE(m.testPool.failed()) << k;
    ASSERT_LT(k, 5000);
  }
}

} // namespace
