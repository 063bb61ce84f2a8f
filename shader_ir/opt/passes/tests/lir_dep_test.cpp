// Memory dependences: the conflict rules, address comparison, the builder in both modes and control_dep_calc
// against a brute-force oracle on random blocks.
#include "lir_dep.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_opcode.h"
#include "lir_opt_test_equiv.h"
#include "lir_opt_test_order.h"
#include "lir_test_fixture.h"

namespace {

using namespace lir_test;

// control_dep_calc's run function on one function, without the driver's dead-node drain (which bridges the
// ordering of the loads it deletes).
int runDirect(lir_context *ctx, lir_function *fn) {
  lir_pass_state state{};
  state.context = ctx;
  state.module = ctx->module;
  state.function = fn;
  cmpbe_mempool scratch;
  int ok = cmpbe_mempool_init(&scratch, 0, cmpbe_mempool_get_allocator(ctx->pool));
  state.scratch_pool = &scratch;
  ok = ok && lir_control_dep_calc(&state);
  cmpbe_mempool_term(&scratch);
  return ok;
}

class DepTest : public IrTest {
protected:
  void SetUp() override {
    IrTest::SetUp();
    lir_dep_builder_init(&builder, ctx, ctx->pool);
  }

  lir_node *constant(uint64_t value, lir_type type = lir_type_make(lir_kind_int, lir_width_64, 1)) {
    return lir_build_const_u64(ctx, block, type, 1, &value);
  }
  lir_node *alloca_(uint32_t space = 5) {
    return lir_build_alloca(ctx, block, lir_type_make_pointer(lir_width_64, space), 64, 0, 16);
  }
  lir_node *at(lir_node *base, uint64_t offset) {
    return node(block, LIR_OP_IADD, base->type, {base, constant(offset)});
  }
  lir_node *ordered(lir_opcode op, lir_type type, std::vector<lir_node *> operands = {}) {
    lir_node *n = node(block, op, type, operands);
    lir_node_pin_at_block_end(n, block);
    return n;
  }
  lir_node *load(lir_node *address, lir_type type = kI32) { return ordered(LIR_OP_LOAD, type, {address}); }
  lir_node *storeTo(lir_node *address, lir_type type = kI32) {
    return ordered(LIR_OP_STORE, 0, {address, constant(7, type)});
  }
  lir_node *barrier(uint32_t mask, uint32_t flags) {
    lir_node *b = ordered(LIR_OP_BARRIER, 0);
    b->payload[0] = mask;
    b->payload[1] = flags;
    return b;
  }
  lir_node *keyed(lir_opcode op, uint64_t key, lir_node *sub) {
    return ordered(op, op == LIR_OP_TILE_LOAD ? kI32 : 0, {constant(key), sub});
  }

  bool edge(lir_node *from, lir_node *to) {
    for (lir_edge *e = from->graph.lists[LIR_EDGE_ORDER][1]; e; e = e->next[1])
      if (e->ends[1] == &to->graph)
        return true;
    return false;
  }
  int run() { return runDirect(ctx, fn); }
  void finish() { ASSERT_TRUE(lir_block_set_return(ctx, block, 0, nullptr)); }

  lir_dep_builder builder;
};

// One row per rule of the table (several where a rule has more than one outcome): the earlier node, the later
// node and whether they conflict.
TEST_F(DepTest, ConflictRuleTable) {
  lir_node *p5 = alloca_(5);
  struct Row {
    const char *rule;
    std::function<lir_node *()> earlier, later;
    int conflict;
  };
  auto op = [&](lir_opcode o) { return [&, o] { return ordered(o, 0); }; };
  auto ld = [&](uint64_t off) { return [&, off] { return load(at(p5, off)); }; };
  auto st = [&](uint64_t off) { return [&, off] { return storeTo(at(p5, off)); }; };
  auto atomic = [&] { return ordered(LIR_OP_ATOMIC_ADD, kI32, {at(p5, 32), constant(1, kI32)}); };
  auto bar = [&](uint32_t mask, uint32_t flags) { return [&, mask, flags] { return barrier(mask, flags); }; };
  // A copy of 16 bytes into the space-5 local from a space-8 one.
  lir_node *p8 = alloca_(8);
  auto copy = [&] {
    return ordered(LIR_OP_MEMCPY, 0, {at(p5, 0), at(p8, 0), constant(16, kI32), constant(0, kI32), constant(0, kI32)});
  };
  auto tile = [&](lir_opcode o, uint64_t key, uint64_t sub) {
    return [&, o, key, sub] { return keyed(o, key, constant(sub)); };
  };
  const std::vector<Row> rows = {
      {"1 addressed before a discard", op(LIR_OP_DERIVATIVE), op(LIR_OP_DISCARD), 1},
      {"1 addressed before a call", op(LIR_OP_TEXTURE_211), op(LIR_OP_CALL), 0},
      {"2 addressed after a call", op(LIR_OP_CALL), op(LIR_OP_ADDRESSED_ACCESS_296), 0},
      {"3 call after a load", ld(0), op(LIR_OP_CALL), 1},
      {"3 load after an indirect call", op(LIR_OP_INDIRECT_CALL), ld(0), 1},
      {"4 two barriers", bar(0, 0), op(LIR_OP_FENCE), 1},
      {"5 barrier reads, load of its space", bar(1u << 5, 1), ld(0), 1},
      {"5 barrier reads, store of its space", bar(1u << 5, 1), st(0), 0},
      {"5 barrier writes, store of its space", st(0), bar(1u << 5, 2), 1},
      {"5 barrier of another space", bar(1u << 1, 3), st(0), 0},
      {"5 barrier before a discard", bar(0, 0), op(LIR_OP_DISCARD), 1},
      {"5 barrier writes, copy into its space", bar(1u << 5, 2), copy, 1},
      {"5 copy from its space, barrier reads", copy, bar(1u << 8, 1), 1},
      {"5 barrier reads, copy only into its space", bar(1u << 5, 1), copy, 0},
      {"5 barrier writes, copy only from its space", copy, bar(1u << 8, 2), 0},
      {"6 tile store before a blend", tile(LIR_OP_TILE_STORE, 1, 0), op(LIR_OP_BLEND), 1},
      {"6 load before a blend", ld(0), op(LIR_OP_BLEND), 0},
      {"7 alpha test before an atomic", op(LIR_OP_ALPHA_TEST), atomic, 1},
      {"7 alpha test before a load", op(LIR_OP_ALPHA_TEST), ld(0), 0},
      {"8 coverage before a discard", op(LIR_OP_CUMULATIVE_COVERAGE), op(LIR_OP_DISCARD), 1},
      {"8 coverage (no memory) before a store", op(LIR_OP_CUMULATIVE_COVERAGE), st(0), 0},
      {"8 atomic then rule 11", atomic, ld(32), 1},
      {"9 load before a discard", ld(0), op(LIR_OP_DISCARD), 0},
      {"10 tile stores, equal keys and sub-keys", tile(LIR_OP_TILE_STORE, 1, 2), tile(LIR_OP_TILE_STORE, 1, 2), 1},
      {"10 tile stores, equal keys, other sub-keys", tile(LIR_OP_TILE_STORE, 1, 2), tile(LIR_OP_TILE_STORE, 1, 3),
       0},
      {"10 tile load and store of other keys", tile(LIR_OP_TILE_LOAD, 1, 2), tile(LIR_OP_TILE_STORE, 3, 2), 0},
      {"10 two tile loads", tile(LIR_OP_TILE_LOAD, 1, 2), tile(LIR_OP_TILE_LOAD, 1, 2), 0},
      {"11 store and load of one word", st(8), ld(8), 1},
      {"11 two loads", ld(8), ld(8), 0},
      {"12 blend before a store", op(LIR_OP_BLEND), st(0), 0},
  };
  for (const Row &row : rows) {
    lir_node *e = row.earlier(), *n = row.later();
    EXPECT_EQ(lir_dep_conflict(&builder, e, n), row.conflict) << row.rule;
  }
  finish();
}

// Addresses by space and offset, through control_dep_calc: the edges it leaves between two accesses.
TEST_F(DepTest, AddressOverlapBySpace) {
  struct Case {
    const char *name;
    uint32_t space;
    uint64_t second; // offset of the second access; the first is at 0
    bool edge;
  };
  const Case cases[] = {
      {"space 5, 4 bytes at 0 and 4", 5, 4, false}, {"space 5, 4 bytes at 0 and 2", 5, 2, true},
      {"space 1 at 0 and 1", 1, 1, false},          {"space 1 at 0 and 0", 1, 0, true},
      {"space 12 has no size", 12, 0, false},       {"all-ones offset", 5, ~uint64_t(0), true},
  };
  std::vector<std::pair<lir_node *, lir_node *>> pairs;
  for (const Case &c : cases) {
    lir_node *p = alloca_(c.space);
    pairs.push_back({storeTo(at(p, 0)), load(at(p, c.second))});
  }
  // Spaces 3 and 7 conflict whatever the bases; an atomic conflicts with every access of its space.
  lir_node *s3 = storeTo(alloca_(3)), *l7 = load(at(alloca_(7), 100));
  lir_node *p6 = alloca_(6);
  lir_node *atomic = ordered(LIR_OP_ATOMIC_ADD, kI32, {at(p6, 0), constant(1, kI32)});
  lir_node *far = load(at(p6, 48));
  finish();
  ASSERT_TRUE(run());
  for (size_t i = 0; i < pairs.size(); ++i)
    EXPECT_EQ(edge(pairs[i].first, pairs[i].second), cases[i].edge) << cases[i].name;
  EXPECT_TRUE(edge(s3, l7));
  EXPECT_TRUE(edge(atomic, far));
}

TEST_F(DepTest, OverlapNearTheTopOfTheOffsetRange) {
  lir_node *p = alloca_(5);
  lir_node *load8 = load(p, lir_type_make(lir_kind_int, lir_width_64, 1));
  const uint64_t top = uint64_t(INT64_MAX);
  // Without overflow: [top - 3, top + 1) and [top, ...) overlap; [top - 8, top) and [top, ...) do not.
  EXPECT_TRUE(lir_addr_may_overlap(load8, p, nullptr, top - 3, kI32, p, nullptr, top));
  EXPECT_FALSE(lir_addr_may_overlap(load8, p, nullptr, top - 8, kI32, p, nullptr, top));
  EXPECT_TRUE(lir_addr_may_overlap(load8, p, nullptr, top, kI32, p, nullptr, top - 3));
  // Across the sign: INT64_MIN is below INT64_MAX, far apart.
  EXPECT_FALSE(lir_addr_may_overlap(load8, p, nullptr, uint64_t(INT64_MIN), kI32, p, nullptr, top));
  finish();
}

TEST_F(DepTest, BasesIndexesAndConstantElements) {
  lir_node *a = alloca_(5), *b = alloca_(5);
  lir_node *i32 = node(block, LIR_OP_IADD, lir_type_make(lir_kind_int, lir_width_64, 1), {constant(1), constant(2)});
  lir_node *ld = load(a);
  // Two allocas never overlap; an unknown base may; equal indexes compare offsets, different ones may overlap.
  EXPECT_FALSE(lir_addr_may_overlap(ld, a, nullptr, 0, kI32, b, nullptr, 0));
  EXPECT_TRUE(lir_addr_may_overlap(ld, a, nullptr, 0, kI32, i32, nullptr, 64));
  EXPECT_FALSE(lir_addr_may_overlap(ld, a, i32, 0, kI32, a, i32, 4));
  EXPECT_TRUE(lir_addr_may_overlap(ld, a, i32, 0, kI32, a, nullptr, 4));
  lir_node *base = nullptr, *index = nullptr;
  uint64_t offset = 0;
  lir_addr_decompose(at(a, 12), &base, &index, &offset);
  EXPECT_EQ(base, a);
  EXPECT_EQ(index, nullptr);
  EXPECT_EQ(offset, 12u);
  lir_node *indexed = node(block, LIR_OP_IADD, a->type, {a, node(block, LIR_OP_IADD, i32->type, {i32, constant(8)})});
  lir_addr_decompose(indexed, &base, &index, &offset);
  EXPECT_EQ(base, a);
  EXPECT_EQ(index, i32);
  EXPECT_EQ(offset, 8u);
  finish();
}

TEST_F(DepTest, ReservedWordsOfSpaceTwoSerialise) {
  lir_symbol symbol{};
  symbol.storage_class = 9;
  lir_symbol_set_location64(&symbol, 96);
  lir_node *address = lir_build_symbol_address(ctx, block, lir_type_make_pointer(lir_width_64, 2), &symbol);
  struct Case {
    uint64_t offset;
    int serialising;
  };
  for (Case c : {Case{0, 1}, Case{2, 1}, Case{3, 0}, Case{4, 1}, Case{7, 1}, Case{8, 0}}) {
    lir_node *l = load(c.offset ? at(address, c.offset) : address);
    EXPECT_EQ(lir_dep_is_serializing(l), c.serialising) << c.offset;
  }
  lir_node *p2 = alloca_(2);
  EXPECT_EQ(lir_dep_is_serializing(load(at(p2, ~uint64_t(0)))), 1);
  EXPECT_EQ(lir_dep_is_serializing(keyed(LIR_OP_TILE_STORE, 2, constant(0))), 1);
  EXPECT_EQ(lir_dep_is_serializing(keyed(LIR_OP_TILE_STORE, 3, constant(0))), 0);
  finish();
}

TEST_F(DepTest, ChainModeOrdersEveryParticipant) {
  lir_node *p = alloca_(5);
  std::vector<lir_node *> nodes = {load(p), load(at(p, 4)), barrier(0, 0), load(at(p, 8))};
  lir_node *plain = ordered(LIR_OP_IADD, kI32, {constant(1, kI32), constant(2, kI32)});
  nodes.push_back(storeTo(at(p, 32)));
  lir_dep_builder_init_chain(&builder);
  for (lir_node *n : nodes)
    ASSERT_TRUE(lir_dep_add_node(&builder, n));
  ASSERT_TRUE(lir_dep_add_node(&builder, plain));
  for (size_t i = 0; i + 1 < nodes.size(); ++i)
    EXPECT_TRUE(edge(nodes[i], nodes[i + 1])) << i;
  EXPECT_FALSE(edge(nodes.back(), plain));
  finish();
}

TEST_F(DepTest, NonParticipantLosesItsEdges) {
  lir_node *p = alloca_(5);
  lir_node *first = storeTo(p);
  lir_node *flagged = ordered(LIR_OP_IADD, kI32, {constant(1, kI32), constant(2, kI32)});
  lir_node *last = load(p);
  ASSERT_TRUE(lir_node_add_order_edge(fn, first, flagged));
  ASSERT_TRUE(lir_node_add_order_edge(fn, flagged, last));
  finish();
  ASSERT_TRUE(run());
  EXPECT_FALSE(edge(first, flagged));
  EXPECT_FALSE(edge(flagged, last));
  EXPECT_TRUE(edge(first, last));
}

// The transitive marking: a later store after two conflicting ones gets one edge, not two.
TEST_F(DepTest, ImpliedEdgesAreLeftOut) {
  lir_node *p = alloca_(5);
  lir_node *a = storeTo(p), *b = storeTo(p), *c = storeTo(p);
  finish();
  ASSERT_TRUE(run());
  EXPECT_TRUE(edge(a, b));
  EXPECT_TRUE(edge(b, c));
  EXPECT_FALSE(edge(a, c));
}

// The registered pass runs through the driver: a chain of two stores to different locals loses its edge.
TEST_F(DepTest, RegisteredPassRecomputesTheOrdering) {
  lir_node *a = storeTo(alloca_()), *b = storeTo(alloca_());
  ASSERT_TRUE(lir_node_add_order_edge(fn, a, b));
  finish();
  lir_pass_state state{};
  state.context = ctx;
  state.module = ctx->module;
  ASSERT_EQ(lir_run_pass(&state, lir_pass_find("control_dep_calc")), 1);
  EXPECT_FALSE(edge(a, b));
}

// Random blocks of accesses, barriers, calls and keyed nodes: after control_dep_calc, what the ordering edges
// reach is exactly the transitive closure of the pairwise conflicts.
TEST(DepOracle, ReachabilityIsTheClosureOfConflicts) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    IrModule m;
    std::mt19937 rng(seed);
    lir_function *fn = m.function();
    lir_block *block = lir_block_new(m.ctx, fn);
    ASSERT_NE(block, nullptr);
    lir_opt_test::randomOrderedBlock(m, block, rng, 40);
    ASSERT_TRUE(lir_block_set_return(m.ctx, block, 0, nullptr));
    ASSERT_TRUE(runDirect(m.ctx, fn));
    EXPECT_EQ(lir_opt_test::orderingFaults(m.ctx, fn, true), "") << "seed " << seed;
    // The driver's drain deletes the unused loads and bridges their ordering: conflicts stay ordered.
    ASSERT_TRUE(lir_opt_test::runPass("control_dep_calc")(m.ctx, fn));
    EXPECT_EQ(lir_opt_test::orderingFaults(m.ctx, fn, false), "") << "seed " << seed;
    EXPECT_EQ(verifyFunction(fn), "");
  }
}

} // namespace
