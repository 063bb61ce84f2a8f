// ls_merge: the keys of accesses, the runs that merge into one access and the values they keep.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_opt_passes.h"
#include "lir_opt_test_equiv.h"
#include "lir_pass_test_util.h"
#include "lir_symbol.h"
#include "lir_test_ir.h"

namespace {

using namespace lir_test;
using lir_opt_test::runPass;
using lir_pass_test::ofOpcode;

const lir_type kI64 = lir_type_make(lir_kind_int, lir_width_64, 1);
const lir_type kPtr8 = lir_type_make_pointer(lir_width_64, 8);
const lir_type kPtr5 = lir_type_make_pointer(lir_width_64, 5);

lir_type intOfBytes(uint32_t bytes) {
  switch (bytes) {
  case 1:
    return lir_type_make(lir_kind_int, lir_width_8, 1);
  case 2:
    return lir_type_make(lir_kind_int, lir_width_16, 1);
  case 4:
    return kI32;
  case 8:
    return kI64;
  default:
    return lir_type_make(lir_kind_int, lir_width_8, bytes);
  }
}

// control_dep_calc, then ls_merge, each through the registry and the driver.
int orderThenMerge(lir_context *ctx, lir_function *fn) {
  return runPass("control_dep_calc")(ctx, fn) && runPass("ls_merge")(ctx, fn);
}

// One block of accesses to a read-only table (space 8, initial data 0x03020100, 0x07060504, ...) or to a local
// (space 5), returning what the loads read.
class LsMergeTest : public ::testing::Test, public IrModule {
protected:
  lir_function *fn = nullptr;
  lir_block *b = nullptr;
  lir_node *table = nullptr, *local = nullptr;
  std::vector<lir_node *> results;

  void SetUp() override {
    static const uint32_t data[8] = {0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c,
                                     0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c};
    lir_symbol *symbol = lir_module_add_symbol_with_values(ctx, "table", 0, 64, 16, 8, data);
    ASSERT_NE(symbol, nullptr);
    const lir_type params[2] = {kI64, kI64};
    fn = lir_module_add_function(ctx, 0, nullptr, "main", 1, 2, params);
    b = fn ? lir_block_new(ctx, fn) : nullptr;
    ASSERT_NE(b, nullptr);
    table = lir_build_symbol_address(ctx, b, kPtr8, symbol);
    local = lir_build_alloca(ctx, b, kPtr5, 64, 0, 16);
    ASSERT_TRUE(table && local);
  }

  lir_node *constant(uint64_t v, lir_type type = kI64) { return lir_build_const_u64(ctx, b, type, 1, &v); }
  lir_node *at(lir_node *base, uint64_t offset) { return node(b, LIR_OP_IADD, base->type, {base, constant(offset)}); }
  lir_node *ordered(lir_node *n) {
    lir_node_pin_at_block_end(n, b);
    return n;
  }
  lir_node *load(lir_node *address, lir_type type, uint32_t alignment = 0) {
    lir_node *n = ordered(node(b, LIR_OP_LOAD, type, {address}));
    n->payload[0] = alignment;
    results.push_back(n);
    return n;
  }
  lir_node *store(lir_node *address, lir_node *value, uint32_t alignment = 0) {
    lir_node *n = ordered(node(b, LIR_OP_STORE, 0, {address, value}));
    n->payload[0] = alignment;
    return n;
  }
  // Returns the loads' values: the function's results are set here.
  void finish() {
    std::vector<lir_type> types;
    for (lir_node *r : results)
      types.push_back(r->type);
    fn->result_count = uint32_t(results.size());
    fn->result_types = static_cast<lir_type *>(lir_context_alloc(ctx, sizeof(lir_type) * (types.size() + 1)));
    for (size_t i = 0; i < types.size(); ++i)
      fn->result_types[i] = types[i];
    ASSERT_TRUE(lir_block_set_return(ctx, b, uint32_t(results.size()), results.data()));
    ASSERT_EQ(verifyFunction(fn), "");
  }
  // Runs the pass after control_dep_calc and checks that the values stay (the interpreter and the memory client).
  void mergeKeepingValues() {
    finish();
    lir_opt_test::Choices in(11);
    lir_opt_test::EquivalenceReport report = lir_opt_test::checkEquivalence(*this, fn, orderThenMerge, in);
    ASSERT_TRUE(report.ok({})) << report.text();
    ASSERT_EQ(report.compared, 4u) << report.text();
  }
  // The accesses of an opcode left in the block, by byte size.
  std::vector<uint32_t> sizes(lir_opcode op) {
    std::vector<uint32_t> out;
    for (lir_node *n : ofOpcode(b, op))
      out.push_back(lir_type_byte_size(op == LIR_OP_STORE ? lir_node_get_operand(n, 1)->type : n->type));
    return out;
  }
};

TEST_F(LsMergeTest, FourBytesBecomeOneAccessReadThroughOneLaneSwizzles) {
  const lir_type i8 = intOfBytes(1);
  for (uint64_t o = 0; o < 4; ++o)
    load(at(table, o), i8);
  mergeKeepingValues();
  std::vector<lir_node *> loads = ofOpcode(b, LIR_OP_LOAD);
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0]->type, lir_type_make(lir_kind_int, lir_width_8, 4));
  EXPECT_EQ(lir_node_get_operand(loads[0], 0)->opcode, LIR_OP_IADD);
  lir_node *control = lir_block_control_node(b);
  for (uint32_t i = 0; i < 4; ++i) {
    lir_node *r = lir_node_get_operand(control, i);
    ASSERT_EQ(r->opcode, LIR_OP_SWIZZLE) << i;
    EXPECT_EQ(lir_node_get_operand(r, 0), loads[0]);
    EXPECT_EQ(lir_swizzle_copy(r->payload).lane[0], int8_t(i));
    EXPECT_EQ(r->type, i8);
  }
}

TEST_F(LsMergeTest, TwoFloatsBecomeAFloatPair) {
  const lir_type f32 = lir_type_make(lir_kind_float, lir_width_32, 1);
  load(at(table, 8), f32, 4);
  load(at(table, 12), f32, 4);
  mergeKeepingValues();
  std::vector<lir_node *> loads = ofOpcode(b, LIR_OP_LOAD);
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0]->type, lir_type_make(lir_kind_float, lir_width_32, 2));
  EXPECT_EQ(loads[0]->payload[0], 4u);
}

// Bytes 2-5 lie between two 2-byte accesses at 0 and 6: loads may read them, stores may not write them.
TEST_F(LsMergeTest, GapMergesLoadsButNotStores) {
  const lir_type i16 = intOfBytes(2);
  load(at(table, 0), i16, 2);
  load(at(table, 6), i16, 2);
  lir_node *x = lir_build_parameter(ctx, b, kI64, 0);
  lir_node *low = node(b, LIR_OP_TRUNCATE, i16, {x});
  store(at(local, 0), low, 2);
  store(at(local, 6), low, 2);
  load(local, intOfBytes(8), 8);
  mergeKeepingValues();
  EXPECT_EQ(sizes(LIR_OP_STORE), (std::vector<uint32_t>{2, 2}));
  std::vector<lir_node *> loads = ofOpcode(b, LIR_OP_LOAD);
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(loads[0]->type, lir_type_make(lir_kind_int, lir_width_16, 4));
}

// Stores of neighbouring bytes become one store of their values placed side by side; a later store's bytes win
// over an earlier one's.
TEST_F(LsMergeTest, NeighbouringStoresBecomeOneStore) {
  lir_node *x = lir_build_parameter(ctx, b, kI64, 0), *y = lir_build_parameter(ctx, b, kI64, 1);
  store(at(local, 0), node(b, LIR_OP_TRUNCATE, kI32, {x}), 4);
  store(at(local, 4), node(b, LIR_OP_TRUNCATE, kI32, {y}), 4);
  store(at(local, 8), y, 4);
  load(local, lir_type_make(lir_kind_int, lir_width_32, 4), 16);
  mergeKeepingValues();
  EXPECT_EQ(sizes(LIR_OP_STORE), (std::vector<uint32_t>{16}));
}

// The span of a run is shrunk from its end while it is 5, 7, 9, 11 or 13 to 15 bytes; the accesses left out stay.
TEST_F(LsMergeTest, SpansOfNoAccessSizeShrink) {
  struct Case {
    std::vector<std::pair<uint64_t, uint32_t>> accesses; // offset, bytes
    std::vector<uint32_t> after;                          // the loads' sizes afterwards, in block order
  } cases[] = {
      {{{0, 4}, {4, 1}}, {4, 1}},                    // 5: nothing to merge
      {{{0, 4}, {4, 2}, {6, 1}}, {6, 1}},            // 7 → 6
      {{{0, 8}, {8, 1}}, {8, 1}},                    // 9
      {{{0, 8}, {8, 2}, {10, 1}}, {8, 2, 1}},        // 11 → 10, which no layout takes
      {{{0, 8}, {8, 4}, {12, 1}}, {12, 1}},          // 13 → 12
      {{{0, 8}, {8, 4}, {12, 2}}, {12, 2}},          // 14 → 12
      {{{0, 8}, {8, 4}, {12, 2}, {14, 1}}, {12, 3}}, // 15 → 14 → 12, then the rest: 3
  };
  for (const Case &c : cases) {
    IrModule m;
    std::vector<lir_type> types;
    for (const auto &a : c.accesses)
      types.push_back(intOfBytes(a.second));
    lir_function *f = lir_module_add_function(m.ctx, uint32_t(types.size()), types.data(), "main", 1, 0, nullptr);
    lir_block *blk = lir_block_new(m.ctx, f);
    static const uint32_t data[4] = {1, 2, 3, 4};
    std::vector<lir_node *> loaded;
    lir_symbol *symbol = lir_module_add_symbol_with_values(m.ctx, "t", 0, 16, 16, 4, data);
    lir_node *base = lir_build_symbol_address(m.ctx, blk, kPtr8, symbol);
    for (const auto &a : c.accesses) {
      uint64_t o = a.first;
      lir_node *address = m.node(blk, LIR_OP_IADD, kPtr8, {base, lir_build_const_u64(m.ctx, blk, kI64, 1, &o)});
      lir_node *n = m.node(blk, LIR_OP_LOAD, intOfBytes(a.second), {address});
      lir_node_pin_at_block_end(n, blk);
      loaded.push_back(n);
    }
    ASSERT_TRUE(lir_block_set_return(m.ctx, blk, uint32_t(loaded.size()), loaded.data()));
    ASSERT_EQ(orderThenMerge(m.ctx, f), 1);
    EXPECT_EQ(verifyFunction(f), "");
    std::vector<uint32_t> got;
    for (lir_node *n : ofOpcode(blk, LIR_OP_LOAD))
      got.push_back(lir_type_byte_size(n->type));
    EXPECT_EQ(got, c.after) << "span of " << c.accesses.size() << " accesses ending at "
                            << c.accesses.back().first + c.accesses.back().second;
  }
}

// A different index starts a new run; a run takes no access ending more than 16 bytes after its first offset.
TEST_F(LsMergeTest, RunsEndAtAnotherIndexAndPastSixteenBytes) {
  lir_node *i = lir_build_parameter(ctx, b, kI64, 0), *j = lir_build_parameter(ctx, b, kI64, 1);
  lir_node *mask = constant(3);
  lir_node *ki = node(b, LIR_OP_SHL, kI64, {node(b, LIR_OP_AND, kI64, {i, mask}), constant(2)});
  lir_node *kj = node(b, LIR_OP_SHL, kI64, {node(b, LIR_OP_AND, kI64, {j, mask}), constant(2)});
  auto indexed = [&](lir_node *index, uint64_t o) {
    return node(b, LIR_OP_IADD, kPtr8, {table, node(b, LIR_OP_IADD, kI64, {index, constant(o)})});
  };
  load(indexed(ki, 0), kI32, 4);
  load(indexed(ki, 4), kI32, 4);
  load(indexed(kj, 8), kI32, 4);
  for (uint64_t o = 0; o <= 16; o += 4)
    load(at(table, o), kI32, 4);
  mergeKeepingValues();
  EXPECT_EQ(sizes(LIR_OP_LOAD), (std::vector<uint32_t>{8, 4, 16, 4}));
  lir_ls_key key = lir_ls_address_key(ofOpcode(b, LIR_OP_LOAD)[0]);
  EXPECT_EQ(key.base, table);
  EXPECT_EQ(key.index1, ki);
  EXPECT_EQ(key.offset, 0u);
}

// Accesses in between: a store to the bytes of the second load keeps the loads apart; a store elsewhere lets the
// second load move up to the first.
TEST_F(LsMergeTest, AccessesInBetweenDecideWhetherALoadMovesUp) {
  for (uint64_t stored : {8u, 24u}) {
    SCOPED_TRACE(stored);
    IrModule m;
    const lir_type params[1] = {kI32};
    lir_function *f = lir_module_add_function(m.ctx, 0, nullptr, "main", 1, 1, params);
    lir_block *blk = lir_block_new(m.ctx, f);
    lir_node *p = lir_build_alloca(m.ctx, blk, kPtr5, 64, 0, 16);
    auto offset = [&](uint64_t o) {
      return m.node(blk, LIR_OP_IADD, kPtr5, {p, lir_build_const_u64(m.ctx, blk, kI64, 1, &o)});
    };
    lir_node *x = lir_build_parameter(m.ctx, blk, kI32, 0);
    lir_node *first = m.node(blk, LIR_OP_LOAD, kI32, {offset(4)});
    lir_node_pin_at_block_end(first, blk);
    lir_node *between = m.node(blk, LIR_OP_STORE, 0, {offset(stored), x});
    lir_node_pin_at_block_end(between, blk);
    lir_node *second = m.node(blk, LIR_OP_LOAD, kI32, {offset(8)});
    lir_node_pin_at_block_end(second, blk);
    lir_node *values[2] = {first, second};
    f->result_count = 2;
    f->result_types = static_cast<lir_type *>(lir_context_alloc(m.ctx, 2 * sizeof(lir_type)));
    f->result_types[0] = f->result_types[1] = kI32;
    ASSERT_TRUE(lir_block_set_return(m.ctx, blk, 2, values));
    lir_opt_test::Choices in(5);
    lir_opt_test::EquivalenceReport report = lir_opt_test::checkEquivalence(m, f, orderThenMerge, in);
    EXPECT_TRUE(report.ok({})) << report.text();
    EXPECT_EQ(ofOpcode(blk, LIR_OP_LOAD).size(), stored == 8 ? 2u : 1u);
  }
}

// Key order: base, then index1, then the offset as an unsigned number; keys of one word (zero-extended offsets).
TEST_F(LsMergeTest, KeysSplitAddressesAndCompare) {
  lir_node *i = lir_build_parameter(ctx, b, kI64, 0);
  lir_node *plain = load(table, kI32);
  lir_node *byConstant = load(at(table, 12), kI32);
  lir_node *byIndex = load(node(b, LIR_OP_IADD, kPtr8, {table, node(b, LIR_OP_IADD, kI64, {i, constant(4)})}), kI32);
  lir_node *high = load(at(table, 0x8000000000000000ull), kI32);
  lir_ls_key k0 = lir_ls_address_key(plain), k1 = lir_ls_address_key(byConstant), k2 = lir_ls_address_key(byIndex),
             k3 = lir_ls_address_key(high);
  EXPECT_EQ(k0.base, table);
  EXPECT_EQ(k0.offset, 0u);
  EXPECT_EQ(k1.base, table);
  EXPECT_EQ(k1.offset, 12u);
  EXPECT_EQ(k2.index1, i);
  EXPECT_EQ(k2.offset, 4u);
  EXPECT_EQ(lir_ls_key_compare(&k0, &k1), -1);
  EXPECT_EQ(lir_ls_key_compare(&k1, &k3), -1); // unsigned
  EXPECT_EQ(lir_ls_key_compare(&k1, &k1), 0);
  EXPECT_NE(lir_ls_key_compare(&k1, &k2), 0);
  EXPECT_EQ(lir_ls_key_compare(&k1, &k2), -lir_ls_key_compare(&k2, &k1));
  lir_node *other = node(b, LIR_OP_ICMP, kB32, {i, i});
  lir_ls_key none = lir_ls_address_key(other);
  EXPECT_EQ(none.base, nullptr);
  finish();
}

// Uniform loads (buffer, offset) merge likewise: one load at the run's start offset.
TEST_F(LsMergeTest, UniformLoadsMergeAtTheStartOffset) {
  lir_node *buffer = lir_build_parameter(ctx, b, kI64, 0);
  lir_node *i = lir_build_parameter(ctx, b, kI64, 1);
  for (uint64_t o : {20u, 16u}) {
    lir_node *n = node(b, LIR_OP_UNIFORM_LOAD, kI32, {buffer, node(b, LIR_OP_IADD, kI64, {i, constant(o)})});
    results.push_back(n);
  }
  finish();
  ASSERT_EQ(runPass("ls_merge")(ctx, fn), 1);
  EXPECT_EQ(verifyFunction(fn), "");
  std::vector<lir_node *> loads = ofOpcode(b, LIR_OP_UNIFORM_LOAD);
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0]->type, lir_type_make(lir_kind_int, lir_width_32, 2));
  lir_node *offset = lir_node_get_operand(loads[0], 1);
  ASSERT_EQ(offset->opcode, LIR_OP_IADD);
  EXPECT_EQ(lir_node_get_operand(offset, 0), i);
  EXPECT_EQ(lir_const_get_u64(lir_node_get_operand(offset, 1), 0), 16u);
  lir_node *control = lir_block_control_node(b);
  EXPECT_EQ(lir_swizzle_copy(lir_node_get_operand(control, 0)->payload).lane[0], 1); // offset 20
  EXPECT_EQ(lir_swizzle_copy(lir_node_get_operand(control, 1)->payload).lane[0], 0);
}

// On random functions with loads, stores and copies (their ordering computed first): the values stay, and the
// check's invariants hold; some functions had accesses merged.
TEST(LsMergeEquivalence, RandomFunctionsKeepTheirValues) {
  const char *text = getenv("VESK_LIR_EQUIV_SAMPLES");
  uint32_t samples = text ? uint32_t(strtoul(text, nullptr, 10)) : 200, merged = 0;
  lir_opt_test::EquivalenceSettings settings;
  for (uint32_t seed = 0; seed < samples; ++seed) {
    IrModule m;
    lir_opt_test::Choices in(seed);
    lir_function *fn = lir_opt_test::generateFunction(m, in, "generated", true);
    ASSERT_NE(fn, nullptr) << seed;
    size_t before = ofOpcode(fn, LIR_OP_LOAD).size() + ofOpcode(fn, LIR_OP_STORE).size();
    lir_opt_test::EquivalenceReport report = lir_opt_test::checkEquivalence(m, fn, orderThenMerge, in, settings);
    EXPECT_TRUE(report.ok(settings)) << "seed " << seed << ": " << report.text();
    merged += ofOpcode(fn, LIR_OP_LOAD).size() + ofOpcode(fn, LIR_OP_STORE).size() < before;
  }
  EXPECT_GT(merged, samples / 20);
  RecordProperty("merged", int(merged));
}

// With the pool failing after k more blocks, for every k until the pass succeeds: 0 only on a pool failure.
TEST(LsMergeEquivalence, FailsCleanlyWhenMemoryRunsOut) {
  for (uint32_t seed = 0; seed < 4; ++seed) {
    bool succeeded = false;
    long k = 0;
    for (; k < 4000 && !succeeded; ++k) {
      IrModule m(256);
      lir_opt_test::Choices in(seed);
      lir_function *fn = lir_opt_test::generateFunction(m, in, "generated", true);
      ASSERT_NE(fn, nullptr);
      ASSERT_EQ(runPass("control_dep_calc")(m.ctx, fn), 1);
      m.testPool.failAfter(k);
      succeeded = runPass("ls_merge")(m.ctx, fn) != 0;
      if (!succeeded)
        EXPECT_TRUE(m.testPool.failed()) << "failed without a pool failure at k = " << k;
    }
    EXPECT_TRUE(succeeded) << seed;
  }
}

} // namespace
