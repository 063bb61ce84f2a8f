// remove_dead_code and remove_undefs: the lanes each node needs, dead stores, narrowed operations and deleted
// writes of undefined values.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_opt_passes.h"
#include "lir_opt_test_equiv.h"
#include "lir_swizzle_legal.h"
#include "lir_pass_test_util.h"
#include "lir_test_ir.h"

namespace {

using namespace lir_test;
using lir_opt_test::runPass;

const lir_type kPtr = lir_type_make_pointer(lir_width_64, 0);
const lir_type kV4I32 = lir_type_make(lir_kind_int, lir_width_32, 4);

size_t countOpcode(lir_function *fn, lir_opcode op) { return lir_pass_test::ofOpcode(fn, op).size(); }

lir_node *swizzle(IrModule &m, lir_block *b, lir_type type, std::vector<int> lanes, lir_node *value) {
  return lir_pass_test::swizzleOf(m.ctx, b, type, lanes, value);
}

// A local written with a 4-byte value and read back; the read feeds the return or nothing.
struct LocalFixture {
  IrModule m;
  lir_function *fn;
  lir_block *b;
  lir_node *local, *write, *read;
  explicit LocalFixture(bool readIsUsed, bool addressEscapes = false) {
    fn = m.function("main", 1);
    b = lir_block_new(m.ctx, fn);
    lir_node *p = lir_build_parameter(m.ctx, b, kI32, 0);
    local = lir_build_alloca(m.ctx, b, kPtr, 16, 0, 16);
    write = m.store(b, {local, p});
    write->payload[0] = 4;
    if (addressEscapes) {
      lir_node *other = lir_build_alloca(m.ctx, b, kPtr, 16, 0, 16);
      m.store(b, {other, local})->payload[0] = 8;
    }
    read = m.node(b, LIR_OP_LOAD, kI32, {local});
    read->payload[0] = 4;
    lir_node_pin_at_block_end(read, b);
    lir_node_add_order_edge(fn, write, read);
    lir_node *r = readIsUsed ? read : p;
    lir_block_set_return(m.ctx, b, 1, &r);
  }
};

TEST(RemoveDeadCode, StoresToLocalsNothingReadsBackGo) {
  {
    LocalFixture f(false);
    ASSERT_EQ(runPass("remove_dead_code")(f.m.ctx, f.fn), 1);
    EXPECT_EQ(countOpcode(f.fn, LIR_OP_STORE), 0u);
    EXPECT_EQ(countOpcode(f.fn, LIR_OP_LOAD), 0u);
    EXPECT_EQ(verifyFunction(f.fn), "");
  }
  {
    LocalFixture f(true);
    ASSERT_EQ(runPass("remove_dead_code")(f.m.ctx, f.fn), 1);
    EXPECT_EQ(countOpcode(f.fn, LIR_OP_STORE), 1u);
    EXPECT_EQ(countOpcode(f.fn, LIR_OP_LOAD), 1u);
  }
  {
    // The address is stored as a value: the local escapes and keeps its store though nothing reads it here.
    LocalFixture f(false, true);
    cmpbe_ptrset reads, writes;
    cmpbe_ptrset_init(&reads, f.m.ctx->pool);
    cmpbe_ptrset_init(&writes, f.m.ctx->pool);
    EXPECT_EQ(lir_alloca_collect_accesses(f.local, &reads, &writes, f.m.ctx->pool), 0);
    ASSERT_EQ(runPass("remove_dead_code")(f.m.ctx, f.fn), 1);
    // (The store of the address into the other local, which nothing reads, goes itself.)
    bool kept = false;
    for (lir_node *x : blockNodes(f.b))
      kept = kept || x == f.write;
    EXPECT_TRUE(kept);
  }
}

// A function returning one lane of a vector add of its parameter, with swizzles_legal set or clear.
lir_function *oneLaneOfAnAdd(IrModule &m, int lane, int legal, lir_block **block) {
  lir_function *fn = lir_module_add_function(m.ctx, 1, &kI32, "main", 1, 1, &kV4I32);
  lir_block *b = lir_block_new(m.ctx, fn);
  lir_node *p = lir_build_parameter(m.ctx, b, kV4I32, 0);
  lir_node *sum = m.node(b, LIR_OP_IADD, kV4I32, {p, p});
  lir_node *one = swizzle(m, b, kI32, {lane}, sum);
  lir_block_set_return(m.ctx, b, 1, &one);
  lir_context_set_option(m.ctx, LIR_OPT_SWIZZLES_LEGAL, legal);
  *block = b;
  return fn;
}

TEST(RemoveDeadCode, VectorAddWithOneLiveLaneBecomesScalar) {
  for (int legal = 0; legal < 2; ++legal) {
    IrModule m;
    lir_block *b;
    lir_function *fn = oneLaneOfAnAdd(m, 2, legal, &b);
    lir_opt_test::Choices in(3);
    auto report = lir_opt_test::checkEquivalence(m, fn, runPass("remove_dead_code"), in);
    EXPECT_TRUE(report.ok(lir_opt_test::EquivalenceSettings{})) << report.text();
    lir_node *add = nullptr;
    for (lir_node *x : blockNodes(b))
      if (x->opcode == LIR_OP_IADD)
        add = x;
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->type, kI32) << legal;
    // Its operand reads lane 2 of the parameter; whatever reads the add takes lane 2 of a placing swizzle or,
    // once the swizzles merged, the add itself.
    lir_node *operand = lir_node_get_operand(add, 0);
    ASSERT_EQ(operand->opcode, LIR_OP_SWIZZLE);
    EXPECT_EQ(reinterpret_cast<int8_t *>(operand->payload)[0], 2);
    EXPECT_EQ(verifyFunction(fn), "");
  }
}

// An interpolated read of which only the first lanes are live reads up to its highest live lane (16-bit lanes in
// pairs); a read whose last 32-bit unit is live keeps its width.
TEST(RemoveDeadCode, InterpolatedReadsAreShortened) {
  struct Case {
    uint32_t width, count;
    std::vector<int> used;
    uint32_t expected;
  } cases[] = {
      {lir_width_32, 4, {0}, 1},
      {lir_width_32, 4, {1, 0}, 2},
      {lir_width_32, 4, {3}, 4},
      {lir_width_16, 8, {0, 2}, 4},
      {lir_width_16, 8, {6}, 8},
  };
  for (const Case &c : cases) {
    IrModule m;
    lir_type t = lir_type_make(lir_kind_float, c.width, c.count);
    lir_type r = lir_type_with_count(t, uint32_t(c.used.size()));
    lir_function *fn = lir_module_add_function(m.ctx, 1, &r, "main", 1, 1, &kI32);
    lir_block *b = lir_block_new(m.ctx, fn);
    lir_node *p = lir_build_parameter(m.ctx, b, kI32, 0);
    lir_node *read = m.node(b, LIR_OP_VARYING_LOAD, t, {p, p});
    lir_node *x = swizzle(m, b, r, c.used, read);
    lir_block_set_return(m.ctx, b, 1, &x);
    ASSERT_EQ(runPass("remove_dead_code")(m.ctx, fn), 1);
    EXPECT_EQ(verifyFunction(fn), "");
    std::vector<lir_node *> reads = lir_pass_test::ofOpcode(b, LIR_OP_VARYING_LOAD);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(lir_type_count(reads[0]->type), c.expected) << c.width << " " << c.used[0];
  }
}

TEST(RemoveDeadCode, CombineFeedingNoLiveLaneBecomesUndefined) {
  IrModule m;
  lir_function *fn = m.function("main", 1);
  lir_block *b = lir_block_new(m.ctx, fn);
  lir_node *p = lir_build_parameter(m.ctx, b, kI32, 0);
  lir_node *v = lir_build_splat(m.ctx, p, 4);
  lir_node *values[2] = {v, v};
  uint32_t words[4] = {0x01000100u, 0, 0, 0};
  lir_node *combine = lir_build_vector_combine(m.ctx, b, kV4I32, words, 2, values);
  lir_node_set_live_lanes(combine, 0);
  lir_node *r = lir_narrow_shuffle_node(m.ctx, m.ctx->pool, combine);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->opcode, LIR_OP_UNDEF);
  EXPECT_EQ(r->type, kV4I32);
}

// The narrowing runs again only while swizzles must stay legal, and only after a round that changed something.
TEST(RemoveDeadCode, SecondRoundOnlyWhenSwizzlesMustStayLegal) {
  for (int legal = 0; legal < 2; ++legal) {
    IrModule m;
    lir_block *b;
    lir_function *fn = oneLaneOfAnAdd(m, 1, legal, &b);
    lir_pass_state s{};
    s.context = m.ctx;
    s.module = m.ctx->module;
    s.function = fn;
    cmpbe_mempool scratch;
    ASSERT_EQ(cmpbe_mempool_init(&scratch, 0, cmpbe_mempool_get_allocator(m.ctx->pool)), 1);
    s.scratch_pool = &scratch;
    uint32_t rounds = 0;
    EXPECT_EQ(lir_remove_dead_code_rounds(&s, &rounds), 1);
    EXPECT_EQ(rounds, legal ? 2u : 1u) << legal;
    // An unchanged function takes one round either way.
    EXPECT_EQ(lir_remove_dead_code_rounds(&s, &rounds), 1);
    EXPECT_EQ(rounds, 1u) << legal;
    cmpbe_mempool_term(&scratch);
  }
}

// One opcode of every row of the demand table: the lanes its operands must supply when lane 2 of the node (lane 0
// for the three-lane cross product) is live.
TEST(LiveLanes, DemandOfEachRow) {
  const lir_type v4f = kV4F32, v4b = lir_type_make(lir_kind_bool, lir_width_32, 4);
  const lir_type v8h = lir_type_make(lir_kind_int, lir_width_16, 8), v3f = lir_type_make(lir_kind_float, lir_width_32, 3);
  struct Row {
    const char *what;
    lir_opcode op;
    lir_type type;
    std::vector<lir_type> operands;
    uint32_t live;
    std::vector<uint32_t> demand;
  };
  const Row rows[] = {
      {"no demand", 33, v4f, {v4f}, 4, {0}},
      {"every operand whole", LIR_OP_BOOL_ALL, kB32, {v4b}, 1, {0xf}},
      {"first two whole", LIR_OP_VARYING_LOAD, v4f, {v4f, v4f}, 4, {0xf, 0xf}},
      {"address whole, the rest live", 220, v4f, {v4f, v4f}, 4, {0xf, 4}},
      {"conversion", LIR_OP_BOOL_WIDEN, v4b, {lir_type_make(lir_kind_bool, lir_width_16, 4)}, 4, {4}},
      {"faceforward", LIR_OP_FACEFORWARD, v4f, {v4f, v4f, v4f}, 4, {4, 0xf, 0xf}},
      {"cross product", LIR_OP_CROSS, v3f, {v3f, v3f}, 1, {6, 6}},
      {"reinterpretation to wider lanes", LIR_OP_COPY, v8h, {kV4I32}, 4, {2}},
      {"reinterpretation to narrower lanes", LIR_OP_COPY, kV4I32, {v8h}, 4, {0x30}},
      {"no lanes", LIR_OP_BARRIER, 0, {v4f}, 1, {0}},
      {"other: vector and scalar operands", LIR_OP_IADD, kV4I32, {kV4I32, kI32}, 4, {4, 1}},
  };
  for (const Row &row : rows) {
    IrModule m;
    lir_function *fn = m.function();
    lir_block *b = lir_block_new(m.ctx, fn);
    std::vector<lir_node *> ops;
    for (lir_type t : row.operands)
      ops.push_back(m.node(b, LIR_OP_IADD, t));
    lir_node *n = m.node(b, row.op, row.type, ops);
    lir_node_set_live_lanes(n, row.live);
    ASSERT_EQ(lir_live_lanes_propagate(m.ctx, m.ctx->pool, n), 1);
    for (size_t i = 0; i < ops.size(); ++i)
      EXPECT_EQ(lir_node_live_lanes(ops[i]), row.demand[i]) << row.what << ", operand " << i;
  }
  // Swizzle, combine, phi and call.
  IrModule m;
  lir_function *callee = m.function("callee", 1);
  lir_function *fn = m.function("main", 1);
  std::vector<lir_block *> blocks = m.buildCfg(fn, {"two", {{1}, {}}});
  ASSERT_EQ(blocks.size(), 2u);
  lir_block *b = blocks[0];
  lir_node *a = m.node(b, LIR_OP_IADD, kV4I32), *c = m.node(b, LIR_OP_IADD, kV4I32);
  lir_node *s = swizzle(m, b, kV4I32, {3, 3, 0, 1}, a);
  lir_node_set_live_lanes(s, 4);
  ASSERT_EQ(lir_live_lanes_propagate(m.ctx, m.ctx->pool, s), 1);
  EXPECT_EQ(lir_node_live_lanes(a), 1u) << "swizzle";
  lir_node *d = m.node(b, LIR_OP_IADD, kV4I32), *e = m.node(b, LIR_OP_IADD, kV4I32);
  lir_node *values[2] = {d, e};
  uint32_t words[4] = {0x01000100u, 0, 0, 0};
  lir_node *combine = lir_build_vector_combine(m.ctx, b, kV4I32, words, 2, values);
  lir_node_set_live_lanes(combine, 6);
  ASSERT_EQ(lir_live_lanes_propagate(m.ctx, m.ctx->pool, combine), 1);
  EXPECT_EQ(lir_node_live_lanes(d), 4u) << "combine";
  EXPECT_EQ(lir_node_live_lanes(e), 2u) << "combine";
  lir_node *phi = lir_build_phi_typed(m.ctx, blocks[1], kV4I32);
  ASSERT_NE(lir_phi_add_incoming(m.ctx, blocks[1], phi, c, b), nullptr);
  lir_node_set_live_lanes(phi, 8);
  ASSERT_EQ(lir_live_lanes_propagate(m.ctx, m.ctx->pool, phi), 1);
  EXPECT_EQ(lir_node_live_lanes(c), 8u) << "phi";
  lir_node *arg = m.node(b, LIR_OP_IADD, kV4I32);
  lir_node *call = lir_build_call(m.ctx, b, callee, 1, &arg);
  ASSERT_NE(call, nullptr);
  lir_node_set_live_lanes(call, 1);
  ASSERT_EQ(lir_live_lanes_propagate(m.ctx, m.ctx->pool, call), 1);
  EXPECT_EQ(lir_node_live_lanes(arg), 0xfu) << "call";
}

TEST(RemoveUndefs, WritesOfUndefinedValues) {
  struct Case {
    const char *what;
    lir_opcode op;
    uint32_t undefSlot;
    bool deleted;
  } cases[] = {
      {"attribute store, undefined operand 1", LIR_OP_ATTRIBUTE_STORE_S, 1, true},
      {"attribute store, undefined operand 2", LIR_OP_ATTRIBUTE_STORE_S, 2, false},
      {"blend of an undefined colour", LIR_OP_BLEND, 0, true},
      {"blend, undefined operand 1", LIR_OP_BLEND, 1, false},
  };
  for (const Case &c : cases) {
    IrModule m;
    lir_function *fn = m.function("main", 1);
    lir_block *b = lir_block_new(m.ctx, fn);
    lir_node *p = lir_build_parameter(m.ctx, b, kI32, 0);
    lir_node *undef = m.node(b, LIR_OP_UNDEF, kV4F32);
    std::vector<lir_node *> ops = {p, p, p};
    ops[c.undefSlot] = undef;
    if (c.op == LIR_OP_BLEND)
      ops.resize(2);
    lir_node *write = m.node(b, c.op, 0, ops);
    lir_node_pin_at_block_end(write, b);
    lir_block_set_return(m.ctx, b, 1, &p);
    ASSERT_EQ(runPass("remove_undefs")(m.ctx, fn), 1) << c.what;
    EXPECT_EQ(countOpcode(fn, c.op), c.deleted ? 0u : 1u) << c.what;
    EXPECT_EQ(verifyFunction(fn), "") << c.what;
  }
}

// Random functions after legalize_swizzle: the narrowing keeps every swizzle legal and every value.
TEST(RemoveDeadCode, AfterLegalisationSwizzlesStayLegal) {
  const char *text = getenv("VESK_LIR_EQUIV_SAMPLES");
  uint32_t samples = text ? uint32_t(strtoul(text, nullptr, 10)) : 200;
  uint32_t illegal = 0;
  lir_opt_test::EquivalenceSettings settings;
  for (uint32_t seed = 0; seed < samples; ++seed) {
    IrModule m;
    lir_opt_test::Choices in(seed);
    in.favourLanes(seed % 2 == 1);
    lir_function *fn = lir_opt_test::generateFunction(m, in, "generated", seed % 3 == 0);
    ASSERT_NE(fn, nullptr);
    auto both = [&](lir_context *ctx, lir_function *f) {
      int ok = runPass("legalize_swizzle")(ctx, f) && runPass("remove_dead_code")(ctx, f);
      for (lir_block *b : blocksInCreationOrder(f))
        for (lir_node *x : blockNodes(b))
          illegal += x->opcode == LIR_OP_SWIZZLE && !lir_node_swizzle_is_legal(x);
      return ok;
    };
    auto report = lir_opt_test::checkEquivalence(m, fn, both, in, settings);
    EXPECT_TRUE(report.ok(settings)) << "seed " << seed << ": " << report.text();
  }
  EXPECT_EQ(illegal, 0u);
}

} // namespace
