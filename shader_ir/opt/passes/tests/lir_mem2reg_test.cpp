// mem2reg: which locals are promoted, how their intervals and types form, where phis go, copies and the value
// stacks on nested loops.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_opt_test_equiv.h"
#include "lir_opt_test_order.h"
#include "lir_test_fixture.h"

namespace {

using namespace lir_test;

const lir_type kPtr = lir_type_make_pointer(lir_width_64, 5);
const lir_type kI64 = lir_type_make(lir_kind_int, lir_width_64, 1);
const lir_type kV4I32 = lir_type_make(lir_kind_int, lir_width_32, 4);

class Mem2RegTest : public IrFunctionTest {
protected:
  int run() {
    int ok = lir_opt_test::runPass("mem2reg")(ctx, fn);
    EXPECT_EQ(lir_opt_test::dominanceFaults(ctx, fn), "");
    return ok;
  }
  lir_node *local(lir_block *b, uint32_t size) { return lir_build_alloca(ctx, b, kPtr, size, 0, 16); }
  lir_node *at(lir_block *b, lir_node *base, uint64_t offset) {
    if (!offset)
      return base;
    return node(b, LIR_OP_IADD, kPtr, {base, lir_build_const_u64(ctx, b, kI64, 1, &offset)});
  }
  lir_node *value(lir_block *b, lir_type type, uint32_t seed) {
    std::vector<uint32_t> words(lir_type_count(type) * 2, seed);
    return lir_build_const_u32(ctx, b, type, lir_type_count(type), words.data());
  }
  lir_node *ordered(lir_block *b, lir_node *n) {
    lir_node_pin_at_block_end(n, b);
    if (last[b] && !lir_node_add_order_edge(fn, last[b], n))
      return nullptr;
    last[b] = n;
    return n;
  }
  lir_node *load(lir_block *b, lir_node *address, lir_type type) {
    return ordered(b, node(b, LIR_OP_LOAD, type, {address}));
  }
  lir_node *storeAt(lir_block *b, lir_node *address, lir_node *v) {
    return ordered(b, node(b, LIR_OP_STORE, 0, {address, v}));
  }
  size_t count(lir_opcode op) {
    size_t n = 0;
    for (lir_block *b : blocksInCreationOrder(fn))
      for (lir_node *x : blockNodes(b))
        n += x->opcode == op;
    return n;
  }
  std::map<lir_block *, lir_node *> last;
};

TEST_F(Mem2RegTest, LocalEscapingIntoACallStays) {
  lir_block *b = lir_block_new(ctx, fn);
  lir_node *p = local(b, 4);
  storeAt(b, p, value(b, kI32, 1));
  ordered(b, node(b, LIR_OP_CALL, 0, {p}));
  lir_node *l = load(b, p, kI32);
  ASSERT_TRUE(lir_block_set_return(ctx, b, 1, &l));
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(count(LIR_OP_ALLOCA), 1u);
  EXPECT_EQ(count(LIR_OP_LOAD), 1u);
}

// 32 bytes as two 16-byte halves: two variables, each load reads its own half's store.
TEST_F(Mem2RegTest, TwoHalvesBecomeTwoVariables) {
  lir_block *b = lir_block_new(ctx, fn);
  lir_node *p = local(b, 32);
  lir_node *lo = value(b, kV4F32, 1), *hi = value(b, kV4F32, 2);
  storeAt(b, p, lo);
  storeAt(b, at(b, p, 16), hi);
  lir_node *a = load(b, at(b, p, 16), kV4F32), *c = load(b, p, kV4F32);
  lir_node *sum = node(b, LIR_OP_FADD, kV4F32, {a, c});
  ASSERT_TRUE(lir_block_set_return(ctx, b, 1, &sum));
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(count(LIR_OP_ALLOCA), 0u);
  EXPECT_EQ(count(LIR_OP_LOAD) + count(LIR_OP_STORE), 0u);
  EXPECT_EQ(lir_node_get_operand(sum, 0), hi);
  EXPECT_EQ(lir_node_get_operand(sum, 1), lo);
}

// A float vector at byte 0 and an integer at byte 8: one interval of four 32-bit integers; the integer load is
// component 2 of the stored vector reinterpreted.
TEST_F(Mem2RegTest, MixedTypesShareOneIntegerInterval) {
  lir_block *b = lir_block_new(ctx, fn);
  lir_node *p = local(b, 16);
  lir_node *v = value(b, kV4F32, 7);
  storeAt(b, p, v);
  lir_node *l = load(b, at(b, p, 8), kI32);
  lir_node *use = node(b, LIR_OP_IADD, kI32, {l, l});
  ASSERT_TRUE(lir_block_set_return(ctx, b, 1, &use));
  ASSERT_EQ(run(), 1);
  lir_node *part = lir_node_get_operand(use, 0);
  ASSERT_EQ(part->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(part->type, kI32);
  EXPECT_EQ(lir_swizzle_copy(part->payload).lane[0], 2);
  lir_node *cast = lir_node_get_operand(part, 0);
  EXPECT_EQ(cast->opcode, LIR_OP_COPY);
  EXPECT_EQ(cast->type, kV4I32);
  EXPECT_EQ(lir_node_get_operand(cast, 0), v);
}

TEST_F(Mem2RegTest, LoadBeforeEveryStoreReadsUndef) {
  lir_block *b = lir_block_new(ctx, fn);
  lir_node *p = local(b, 4);
  lir_node *l = load(b, p, kI32);
  storeAt(b, p, value(b, kI32, 3));
  lir_node *use = node(b, LIR_OP_IADD, kI32, {l, l});
  ASSERT_TRUE(lir_block_set_return(ctx, b, 1, &use));
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(lir_node_get_operand(use, 0)->opcode, LIR_OP_UNDEF);
}

// Stores on both arms of a diamond: one phi at the join when the join reads the local, none when it does not.
TEST_F(Mem2RegTest, PhiOnlyWhereTheVariableIsLive) {
  for (bool readAfterJoin : {true, false}) {
    IrModule m;
    lir_function *f = m.function();
    std::vector<lir_block *> blocks = m.buildCfg(f, {"diamond", {{1, 2}, {3}, {3}, {}}});
    ASSERT_EQ(blocks.size(), 4u);
    lir_node *p = lir_build_alloca(m.ctx, blocks[0], kPtr, 4, 0, 16);
    uint32_t one = 1, two = 2;
    lir_node *s1 = m.node(blocks[1], LIR_OP_STORE, 0, {p, lir_build_const_u32(m.ctx, blocks[1], kI32, 1, &one)});
    lir_node *s2 = m.node(blocks[2], LIR_OP_STORE, 0, {p, lir_build_const_u32(m.ctx, blocks[2], kI32, 1, &two)});
    lir_node_pin_at_block_end(s1, blocks[1]);
    lir_node_pin_at_block_end(s2, blocks[2]);
    lir_node *result = lir_build_const_u32(m.ctx, blocks[3], kI32, 1, &one);
    if (readAfterJoin) {
      result = m.node(blocks[3], LIR_OP_LOAD, kI32, {p});
      lir_node_pin_at_block_end(result, blocks[3]);
    }
    ASSERT_TRUE(lir_block_set_return(m.ctx, blocks[3], 1, &result));
    ASSERT_EQ(lir_opt_test::runPass("mem2reg")(m.ctx, f), 1);
    size_t phis = 0;
    for (lir_list_cell *c = blocks[3]->phi_list; c; c = c->next)
      ++phis;
    EXPECT_EQ(phis, readAfterJoin ? 1u : 0u);
    EXPECT_EQ(verifyFunction(f), "");
  }
}

// An 8-byte copy out of a local written as two 4-byte words, into other memory: two 4-byte stores remain.
TEST_F(Mem2RegTest, CopySplitsIntoOnePairPerInterval) {
  lir_block *b = lir_block_new(ctx, fn);
  lir_node *p = local(b, 8);
  lir_node *out = lir_build_parameter(ctx, b, kPtr, 0);
  storeAt(b, p, value(b, kI32, 1));
  storeAt(b, at(b, p, 4), value(b, kI32, 2));
  uint64_t eight = 8, zero = 0;
  lir_node *n8 = lir_build_const_u64(ctx, b, kI64, 1, &eight), *z = lir_build_const_u64(ctx, b, kI64, 1, &zero);
  ordered(b, node(b, LIR_OP_MEMCPY, 0, {out, p, n8, z, z}));
  ASSERT_TRUE(lir_block_set_return(ctx, b, 0, nullptr));
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(count(LIR_OP_MEMCPY), 0u);
  EXPECT_EQ(count(LIR_OP_ALLOCA), 0u);
  std::vector<lir_node *> stores;
  for (lir_node *x : blockNodes(b))
    if (x->opcode == LIR_OP_STORE)
      stores.push_back(x);
  ASSERT_EQ(stores.size(), 2u);
  for (lir_node *s : stores)
    EXPECT_EQ(lir_type_byte_size(lir_node_get_operand(s, 1)->type), 4u);
}

TEST_F(Mem2RegTest, TwentyByteOverlapEscapes) {
  lir_block *b = lir_block_new(ctx, fn);
  lir_node *p = local(b, 32);
  storeAt(b, p, value(b, kV4I32, 1));
  storeAt(b, at(b, p, 4), value(b, kV4I32, 2));
  lir_node *l = load(b, p, kI32);
  ASSERT_TRUE(lir_block_set_return(ctx, b, 1, &l));
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(count(LIR_OP_ALLOCA), 1u);
  EXPECT_EQ(count(LIR_OP_STORE), 2u);
}

// entry -> outer header -> inner header -> body -> inner header; inner header -> latch -> outer header; outer
// header -> exit. One store in the body: renaming pushes the value of the entry, both headers' phis and the store
// on one path, more than one value per store.
TEST_F(Mem2RegTest, NestedLoopsPushMoreValuesThanStores) {
  std::vector<lir_block *> blocks = buildCfg(fn, {"nested", {{1}, {2, 5}, {3, 4}, {2}, {1}, {}}});
  ASSERT_EQ(blocks.size(), 6u);
  lir_node *p = local(blocks[0], 4);
  lir_node *x = load(blocks[3], p, kI32);
  storeAt(blocks[3], p, node(blocks[3], LIR_OP_IADD, kI32, {x, x}));
  lir_node *result = load(blocks[5], p, kI32);
  ASSERT_TRUE(lir_block_set_return(ctx, blocks[5], 1, &result));
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(count(LIR_OP_ALLOCA), 0u);
  EXPECT_EQ(count(LIR_OP_LOAD) + count(LIR_OP_STORE), 0u);
  size_t phis = 0;
  for (lir_block *b : {blocks[1], blocks[2]})
    for (lir_list_cell *c = b->phi_list; c; c = c->next)
      phis += lir_node_num_uses(static_cast<lir_node *>(c->item)) > 0;
  EXPECT_EQ(phis, 2u);
}

} // namespace
