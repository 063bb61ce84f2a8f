// The equivalence check: simplify_nodes and the node simplifier on random functions, and the runner itself on
// small fixtures where it must see a fault.
#include "lir_opt_test_equiv.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <map>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_opcode.h"
#include "lir_opt_test_shapes.h"
#include "lir_symbol.h"

namespace {

using namespace lir_opt_test;

// The number of random functions per transformation: VESK_LIR_EQUIV_SAMPLES, else a count fit for CI.
uint32_t samples() {
  const char *text = getenv("VESK_LIR_EQUIV_SAMPLES");
  return text ? uint32_t(strtoul(text, nullptr, 10)) : 300;
}

// The nodes of the function that are neither constants nor phis.
size_t computations(const lir_function *fn) {
  size_t n = 0;
  for (lir_block *b : lir_test::blocksInCreationOrder(fn))
    for (lir_node *node : lir_test::blockNodes(b))
      n += node->opcode != LIR_OP_CONSTANT && node->opcode != LIR_OP_PHI;
  return n;
}

TEST(LirEquivalence, SimplificationKeepsRandomFunctionsEquivalent) {
  struct {
    const char *what;
    Transform transform;
  } transforms[] = {{"simplify_nodes", runPass("simplify_nodes")}, {"each node", simplifyEachNode}};
  EquivalenceSettings settings;
  for (const auto &t : transforms) {
    uint32_t changed = 0, compared = 0, runs = 0;
    for (uint32_t seed = 0; seed < samples(); ++seed) {
      lir_test::IrModule m;
      Choices in(seed);
      lir_function *fn = generateFunction(m, in);
      ASSERT_NE(fn, nullptr) << seed;
      ASSERT_EQ(lir_test::verifyFunction(fn), "") << seed;
      size_t before = computations(fn);
      EquivalenceReport report = checkEquivalence(m, fn, t.transform, in, settings);
      EXPECT_TRUE(report.ok(settings)) << t.what << ", seed " << seed << ": " << report.text();
      changed += computations(fn) < before;
      compared += report.compared;
      runs += report.runs;
    }
    // The functions give the simplifier work, and nearly every run finishes.
    EXPECT_GT(changed, samples() / 2) << t.what;
    EXPECT_GE(compared, runs * 9 / 10) << t.what;
  }
}

// simplify_nodes under each relaxation of the float flags alone and all of them together, with swizzles required
// legal on every other sample and lanes moved often (swizzles, combines, reinterpretations) on half of each: a run may differ only where its original computation met what a flag relaxes (a
// NaN, a -0); with reassociation the floats are small integers, whose sums and products are exact in any order.
TEST(LirEquivalence, RelaxedFlagsExcuseOnlyWhatTheOriginalMet) {
  struct Config {
    const char *what;
    uint32_t nanRelaxed, reassociate, signedZeros;
  } configs[] = {{"NaNs relaxed", 1, 0, 1},
                 {"signed zeros clear", 0, 0, 0},
                 {"reassociation", 0, 1, 1},
                 {"all relaxed", 1, 1, 0}};
  for (const Config &c : configs) {
    EquivalenceSettings settings;
    settings.options.nan_relaxed = c.nanRelaxed;
    settings.options.fp_reassociate = c.reassociate;
    settings.options.signed_zeros = c.signedZeros;
    uint32_t excused = 0, compared = 0;
    for (uint32_t seed = 0; seed < samples(); ++seed) {
      lir_test::IrModule m;
      Choices in(seed);
      in.useSmallFloats(c.reassociate != 0);
      in.favourLanes(seed % 4 < 2);
      lir_context_set_option(m.ctx, LIR_OPT_SWIZZLES_LEGAL, int(seed % 2));
      lir_function *fn = generateFunction(m, in);
      ASSERT_NE(fn, nullptr) << seed;
      EquivalenceReport report = checkEquivalence(m, fn, runPass("simplify_nodes"), in, settings);
      EXPECT_TRUE(report.ok(settings)) << c.what << ", seed " << seed << ": " << report.text();
      excused += report.excused;
      compared += report.compared;
    }
    // Most runs are compared exactly.
    EXPECT_LT(excused, compared / 2) << c.what;
  }
}

class RunnerFixture : public ::testing::Test, public lir_test::IrModule {
protected:
  const lir_type i32 = intType(W32, 1);
  lir_function *fn = nullptr;
  lir_block *entry = nullptr;
  void SetUp() override {
    fn = lir_module_add_function(ctx, 1, &i32, "f", 1, 1, &i32);
    entry = fn ? lir_block_new(ctx, fn) : nullptr;
    ASSERT_NE(entry, nullptr);
  }
  lir_node *u32(lir_block *b, uint32_t v) { return lir_build_const_u32(ctx, b, i32, 1, &v); }
};

// A transformation that changes a value is reported with the value's bits; one that fails is reported.
TEST_F(RunnerFixture, WrongOrFailingTransformationIsReported) {
  lir_node *x = lir_build_parameter(ctx, entry, i32, 0);
  lir_node *sum = node(entry, LIR_OP_IADD, i32, {x, u32(entry, 1)});
  ASSERT_TRUE(lir_block_set_return(ctx, entry, 1, &sum));
  Choices in(1);
  EquivalenceReport same = checkEquivalence(*this, fn, simplifyEachNode, in);
  EXPECT_TRUE(same.ok({})) << same.text();
  EXPECT_EQ(same.compared, 4u);
  EquivalenceReport wrong = checkEquivalence(
      *this, fn, [&](lir_context *, lir_function *) { return int(sum->opcode = LIR_OP_ISUB); }, in);
  EXPECT_FALSE(wrong.ok({}));
  EXPECT_EQ(wrong.faults.size(), 4u) << wrong.text();
  EquivalenceReport failing = checkEquivalence(
      *this, fn, [](lir_context *, lir_function *) { return 0; }, in);
  EXPECT_FALSE(failing.ok({}));
}

// A NaN may come back as any NaN; every other float bit, the sign of a zero among them, must stay.
TEST_F(RunnerFixture, FloatValuesCompareUnderTheNanRule) {
  const lir_type f32 = floatType(W32, 2);
  lir_function *f = lir_module_add_function(ctx, 1, &f32, "floats", 1, 0, nullptr);
  lir_block *b = f ? lir_block_new(ctx, f) : nullptr;
  ASSERT_NE(b, nullptr);
  const uint32_t bits[2] = {0x7fc00000u, 0x80000000u}; // a quiet NaN and -0
  lir_node *k = lir_build_const_u32(ctx, b, f32, 2, bits);
  ASSERT_TRUE(k && lir_block_set_return(ctx, b, 1, &k));
  struct Case {
    const char *what;
    uint32_t lane0, lane1;
    bool ok;
  } cases[] = {{"another NaN", 0xffa00001u, 0x80000000u, true},
               {"NaN to a number", 0x3f800000u, 0x80000000u, false},
               {"-0 to +0", 0x7fc00000u, 0x00000000u, false}};
  for (const Case &c : cases) {
    Choices in(3);
    EquivalenceReport report = checkEquivalence(
        *this, f,
        [&](lir_context *, lir_function *) {
          uint32_t *lanes = static_cast<uint32_t *>(k->payload_ptr);
          lanes[0] = c.lane0;
          lanes[1] = c.lane1;
          return 1;
        },
        in);
    EXPECT_EQ(report.ok({}), c.ok) << c.what << ": " << report.text();
    memcpy(k->payload_ptr, bits, sizeof bits);
  }
}

// A difference is excused only in runs whose original met what a relaxed flag allows to change: max (x, 1.0)
// made NaN-propagating differs where x is a NaN, x + 0.0 replaced by x where x is -0.
TEST_F(RunnerFixture, RelaxedFlagsExcuseRunsThatMetTheirValue) {
  const lir_type f32 = floatType(W32, 1);
  struct Case {
    const char *what;
    bool nanCase;
    uint32_t nanRelaxed, signedZeros;
    bool ok;
  } cases[] = {{"NaN, protected", true, 0, 1, false},  {"NaN, relaxed", true, 1, 1, true},
               {"-0, protected", false, 1, 1, false}, {"-0, relaxed", false, 0, 0, true}};
  for (const Case &c : cases) {
    lir_function *f = lir_module_add_function(ctx, 1, &f32, "relaxed", 1, 1, &f32);
    lir_block *b = f ? lir_block_new(ctx, f) : nullptr;
    ASSERT_NE(b, nullptr);
    lir_node *x = lir_build_parameter(ctx, b, f32, 0);
    lir_node *k = lir_build_const_float(ctx, b, 1, W32, c.nanCase ? 1.0 : 0.0);
    lir_node *r = node(b, c.nanCase ? LIR_OP_FMAX : LIR_OP_FADD, f32, {x, k});
    ASSERT_TRUE(r && lir_block_set_return(ctx, b, 1, &r));
    EquivalenceSettings settings;
    settings.inputs = 64;
    settings.options.nan_relaxed = c.nanRelaxed;
    settings.options.signed_zeros = c.signedZeros;
    Choices in(5);
    EquivalenceReport report = checkEquivalence(
        *this, f,
        [&](lir_context *, lir_function *) {
          if (c.nanCase)
            r->opcode = LIR_OP_FMAX_NAN;
          else
            lir_node_replace_uses(r, x);
          return 1;
        },
        in, settings);
    EXPECT_EQ(report.ok(settings), c.ok) << c.what << ": " << report.text();
    EXPECT_EQ(report.excused > 0, c.ok) << c.what << ": " << report.text();
  }
}

// Runs that do not finish are counted and skipped; with fewer than 90 % compared the check fails.
TEST_F(RunnerFixture, UnfinishedRunsAreCountedAndSkipped) {
  // entry -> spin, which loops while 0 == 0 and otherwise leaves to a return nobody reaches.
  lir_block *spin = lir_block_new(ctx, fn), *out = lir_block_new(ctx, fn);
  lir_node *zero = u32(spin, 0);
  lir_node *forever = node(spin, LIR_OP_ICMP, boolType(W32, 1), {zero, zero}); // word 0: equal
  lir_node *r = u32(out, 7);
  ASSERT_TRUE(forever && lir_block_set_terminator(ctx, entry, LIR_TERM_BRANCH, nullptr, spin, nullptr));
  ASSERT_TRUE(lir_block_set_terminator(ctx, spin, LIR_TERM_BRANCH, forever, spin, out));
  ASSERT_TRUE(lir_block_set_return(ctx, out, 1, &r));
  Choices in(2);
  EquivalenceSettings settings;
  settings.budget = 500;
  EquivalenceReport report = checkEquivalence(*this, fn, simplifyEachNode, in, settings);
  EXPECT_EQ(report.runs, settings.inputs);
  EXPECT_EQ(report.unfinished, settings.inputs);
  EXPECT_FALSE(report.ok(settings));
  settings.minCompared = 0;
  EXPECT_TRUE(report.ok(settings));
}

// The client's private memory: a local variable starts zeroed and keeps what is stored in it; a symbol starts with
// its initial data; a copy moves bytes between them; an access outside every region stops the run.
TEST_F(RunnerFixture, PrivateMemoryModel) {
  const lir_type ptr = lir_type_make_pointer(W32, 5), i32x4 = intType(W32, 4);
  const uint32_t data[] = {0x11111111, 0x22222222, 0x33333333};
  lir_symbol *symbol = lir_module_add_symbol_with_values(ctx, "table", 0, 16, 4, 3, data);
  ASSERT_NE(symbol, nullptr);
  for (uint32_t offset : {4u, 16u}) {
    SCOPED_TRACE(offset);
    lir_function *f = lir_module_add_function(ctx, 1, &i32x4, "memory", 1, 1, &i32);
    lir_block *b = f ? lir_block_new(ctx, f) : nullptr;
    ASSERT_NE(b, nullptr);
    lir_node *x = lir_build_parameter(ctx, b, i32, 0);
    lir_node *local = lir_build_alloca(ctx, b, ptr, 16, 0, 4);
    lir_node *table = lir_build_symbol_address(ctx, b, ptr, symbol);
    lir_node *four = lir_build_const_u32(ctx, b, ptr, 1, std::vector<uint32_t>{4}.data());
    lir_node *at = lir_build_const_u32(ctx, b, ptr, 1, &offset);
    ASSERT_TRUE(x && local && table && four && at);
    // local[4..12) = table[4..12); local[0..4) = x; load local[0..16) (or past its end).
    lir_node *second = node(b, LIR_OP_IADD, ptr, {local, four});
    lir_node *tableSecond = node(b, LIR_OP_IADD, ptr, {table, four});
    lir_node *copy = node(b, LIR_OP_MEMCPY, 0, {second, tableSecond, u32(b, 8), u32(b, 0), u32(b, 0)});
    lir_node *store = node(b, LIR_OP_STORE, 0, {local, x});
    lir_node *from = node(b, LIR_OP_IADD, ptr, {local, at});
    lir_node *load = node(b, LIR_OP_LOAD, i32x4, {offset == 4 ? local : from});
    ASSERT_TRUE(copy && store && load && lir_block_set_return(ctx, b, 1, &load));
    Client client;
    client.parameters = {{0x78, 0x56, 0x34, 0x12}};
    RunResult r = interpretFunction(ctx, f, client, 100);
    if (offset == 16) {
      EXPECT_FALSE(r.finished);
      continue;
    }
    ASSERT_TRUE(r.finished);
    std::vector<uint8_t> expected = {0x78, 0x56, 0x34, 0x12, 0x22, 0x22, 0x22, 0x22,
                                     0x33, 0x33, 0x33, 0x33, 0,    0,    0,    0};
    EXPECT_EQ(r.values, std::vector<std::vector<uint8_t>>{expected});
  }
}

// The client's reference of a run-time lane insert: for each index of a 16-bit vector of four lanes, that lane
// takes the value and the others keep the vector's; an index naming no lane stops the run. A transformation
// that drops the insert is reported.
TEST_F(RunnerFixture, DynamicInsertReference) {
  const lir_type i16x4 = intType(W16, 4), i16 = intType(W16, 1);
  const lir_type params[3] = {i32, i16, i16x4};
  // insert(index, value, vector), the index masked to the lanes when `masked`.
  struct Built {
    lir_function *f;
    lir_block *b;
    lir_node *vector, *insert;
  };
  auto build = [&](bool masked) {
    Built out{lir_module_add_function(ctx, 1, &i16x4, "insert", 1, 3, params), nullptr, nullptr, nullptr};
    out.b = out.f ? lir_block_new(ctx, out.f) : nullptr;
    if (!out.b)
      return out;
    lir_node *p[3];
    for (uint32_t i = 0; i < 3; ++i)
      p[i] = lir_build_parameter(ctx, out.b, params[i], i);
    lir_node *index = masked ? node(out.b, LIR_OP_AND, i32, {p[0], u32(out.b, 3)}) : p[0];
    out.vector = p[2];
    out.insert = node(out.b, LIR_OP_INSERT_DYNAMIC, i16x4, {index, p[1], p[2]});
    if (out.insert && !lir_block_set_return(ctx, out.b, 1, &out.insert))
      out.insert = nullptr;
    return out;
  };
  Built plain = build(false);
  ASSERT_NE(plain.insert, nullptr);
  const std::vector<uint8_t> vector = {0x10, 0x11, 0x20, 0x21, 0x30, 0x31, 0x40, 0x41};
  for (uint32_t index : {0u, 1u, 2u, 3u, 4u, 0x80000000u}) {
    SCOPED_TRACE(index);
    Client client;
    client.parameters = {std::vector<uint8_t>(4), {0xcd, 0xab}, vector};
    memcpy(client.parameters[0].data(), &index, 4);
    RunResult r = interpretFunction(ctx, plain.f, client, 100);
    if (index >= 4) {
      EXPECT_FALSE(r.finished);
      continue;
    }
    std::vector<uint8_t> expected = vector;
    expected[2 * index] = 0xcd;
    expected[2 * index + 1] = 0xab;
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.values, std::vector<std::vector<uint8_t>>{expected});
  }
  // With the index masked every run is compared: kept, the insert gives the same values; dropped, they differ.
  Built masked = build(true);
  ASSERT_NE(masked.insert, nullptr);
  Choices in(3);
  EquivalenceReport kept = checkEquivalence(*this, masked.f, simplifyEachNode, in);
  EXPECT_TRUE(kept.ok({})) << kept.text();
  EXPECT_EQ(kept.compared, 4u);
  // The inputs are often special values (zeros among them) on which the insert changes nothing: over a few
  // seeds some must differ.
  uint32_t seen = 0;
  for (uint32_t seed = 0; seed < 16; ++seed) {
    Choices choices(seed);
    EquivalenceReport dropped = checkEquivalence(
        *this, masked.f,
        [&](lir_context *, lir_function *) {
          return lir_node_set_operand(lir_block_control_node(masked.b), 0, masked.vector);
        },
        choices);
    seen += !dropped.faults.empty();
    ASSERT_TRUE(lir_node_set_operand(lir_block_control_node(masked.b), 0, masked.insert));
  }
  EXPECT_GT(seen, 4u);
}

// The reference of the composite opcodes on the opcodes' own cases: the interpreter's value of the node, returned
// from a run, is the expected one, and the run checked it against the reference without a difference.
TEST_F(RunnerFixture, CompositeReferenceAgreesOnKnownCases) {
  const uint32_t nan = 0x7fc00001u, one = 0x3f800000u, two = 0x40000000u;
  struct Case {
    const char *what;
    lir_opcode op;
    uint32_t width, count, code;
    std::vector<uint64_t> a, b;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"29 SLT on 8 bits", LIR_OP_ICMP_ALL, W8, 2, 5, {0xff, 5}, {0, 6}, {0xff, 0xff}},
      {"29 ULT on 8 bits", LIR_OP_ICMP_ALL, W8, 2, 9, {0xff, 5}, {0, 6}, {0, 0}},
      {"29 SGT on 64 bits, high words decide", LIR_OP_ICMP_ALL, W64, 1, 3, {0x0000000100000000ull}, {0xffffffffull},
       std::vector<uint8_t>(8, 0xff)},
      {"31 EQ, one lane equal", LIR_OP_ICMP_ANY, W32, 4, 0, {1, 2, 3, 4}, {9, 9, 3, 9}, std::vector<uint8_t>(16, 0xff)},
      {"31 any code past 8 is ULT", LIR_OP_ICMP_ANY, W16, 2, 12, {0x8000, 7}, {0x7fff, 7}, {0, 0, 0, 0}},
      {"17 equal in every lane", LIR_OP_IEQ_ALL, W32, 2, 0, {1, 2}, {1, 3}, std::vector<uint8_t>(8, 0)},
      {"17 word 1: every lane differs", LIR_OP_IEQ_ALL, W32, 2, 1, {1, 2}, {1, 3}, std::vector<uint8_t>(8, 0)},
      {"19 word 1: some lane differs", LIR_OP_IEQ_ANY, W32, 2, 1, {1, 2}, {1, 3}, std::vector<uint8_t>(8, 0xff)},
      {"24 OEQ with a NaN lane", LIR_OP_FCMP_ALL, W32, 2, 10, {nan, one}, {nan, one}, std::vector<uint8_t>(8, 0)},
      {"26 OEQ, the other lane equal", LIR_OP_FCMP_ANY, W32, 2, 10, {nan, one}, {nan, one},
       std::vector<uint8_t>(8, 0xff)},
      {"26 OGE, a NaN lane and a greater one", LIR_OP_FCMP_ANY, W32, 2, 12, {nan, two}, {one, one},
       std::vector<uint8_t>(8, 0xff)},
      {"24 OGE, the same", LIR_OP_FCMP_ALL, W32, 2, 12, {nan, two}, {one, one}, std::vector<uint8_t>(8, 0)},
      {"24 OEQ of +0 and -0 on fp16", LIR_OP_FCMP_ALL, W16, 1, 10, {0x0000}, {0x8000}, {0xff, 0xff}},
      {"26 word 99 is OLT on fp64", LIR_OP_FCMP_ANY, W64, 1, 99, {0xbff0000000000000ull}, {0},
       std::vector<uint8_t>(8, 0xff)},
      {"199 (1, 2, 3) . (4, 5, 6)", LIR_OP_DOT, W32, 3, 0, {one, two, 0x40400000}, {0x40800000, 0x40a00000, 0x40c00000},
       {0x00, 0x00, 0x00, 0x42}},
      {"199 every product -0 gives +0", LIR_OP_DOT, W32, 2, 0, {0x80000000, 0x80000000}, {0, 0}, {0, 0, 0, 0}},
      {"199 each product rounded before the sum", LIR_OP_DOT, W32, 2, 0, {0x3f800800, one}, {0x3f800800, 0xbf801000},
       {0, 0, 0, 0}},
      {"199 +inf plus -inf", LIR_OP_DOT, W32, 2, 0, {0x7149f2ca, 0xf149f2ca}, {0x7149f2ca, 0x7149f2ca},
       {0x00, 0x00, 0xc0, 0x7f}},
      {"199 on fp16: (1, 2) . (3, 4)", LIR_OP_DOT, W16, 2, 0, {0x3c00, 0x4000}, {0x4200, 0x4400}, {0x80, 0x49}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    bool isFloat = c.op == LIR_OP_FCMP_ALL || c.op == LIR_OP_FCMP_ANY || c.op == LIR_OP_DOT;
    lir_type operandType = isFloat ? floatType(c.width, c.count) : intType(c.width, c.count);
    lir_type resultType = c.op == LIR_OP_DOT ? floatType(c.width, 1) : boolType(c.width, c.count);
    lir_function *f = lir_module_add_function(ctx, 1, &resultType, "composite", 1, 0, nullptr);
    lir_block *b = f ? lir_block_new(ctx, f) : nullptr;
    ASSERT_NE(b, nullptr);
    uint32_t bytes = lir_width_class_bytes(c.width);
    std::vector<uint8_t> a(bytes * c.count), bb(bytes * c.count);
    for (uint32_t i = 0; i < c.count; ++i) {
      memcpy(a.data() + i * bytes, &c.a[i], bytes);
      memcpy(bb.data() + i * bytes, &c.b[i], bytes);
    }
    lir_node *x = lir_build_const_bytes(ctx, b, operandType, uint32_t(a.size()), a.data());
    lir_node *y = lir_build_const_bytes(ctx, b, operandType, uint32_t(bb.size()), bb.data());
    lir_node *n = node(b, c.op, resultType, {x, y});
    ASSERT_TRUE(n && lir_block_set_return(ctx, b, 1, &n));
    n->payload[0] = c.code;
    Client client;
    RunResult r = interpretFunction(ctx, f, client, 100);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.values, std::vector<std::vector<uint8_t>>{c.expected});
    EXPECT_EQ(r.referenceChecks, 1u);
    EXPECT_TRUE(r.referenceFaults.empty()) << r.referenceFaults.front();
  }
}

// A wrong value of a composite node is reported even when the transformation keeps the function as it was, so
// that before and after agree: one bit of its value flipped after the interpreter evaluated it, a stand-in for a
// faulty evaluator. The same flip on a node of another opcode goes unseen by this check (it is no composite).
TEST_F(RunnerFixture, WrongCompositeEvaluationIsReported) {
  const lir_type i32x4 = intType(W32, 4), f32x4 = floatType(W32, 4), f32 = floatType(W32, 1);
  const lir_type params[2] = {i32x4, f32x4};
  struct Case {
    lir_opcode op;
    bool reported;
  } cases[] = {{LIR_OP_IEQ_ALL, true},  {LIR_OP_IEQ_ANY, true},  {LIR_OP_FCMP_ALL, true}, {LIR_OP_FCMP_ANY, true},
               {LIR_OP_ICMP_ALL, true}, {LIR_OP_ICMP_ANY, true}, {LIR_OP_DOT, true},      {LIR_OP_XOR, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(lir_opcode_name(c.op));
    lir_type resultType = c.op == LIR_OP_DOT    ? f32
                          : c.op == LIR_OP_XOR ? i32x4
                          : boolType(W32, 4);
    lir_function *f = lir_module_add_function(ctx, 1, &resultType, "altered", 1, 2, params);
    lir_block *b = f ? lir_block_new(ctx, f) : nullptr;
    ASSERT_NE(b, nullptr);
    bool isFloat = c.op == LIR_OP_FCMP_ALL || c.op == LIR_OP_FCMP_ANY || c.op == LIR_OP_DOT;
    lir_node *p = lir_build_parameter(ctx, b, params[isFloat], isFloat);
    lir_node *n = node(b, c.op, resultType, {p, p});
    ASSERT_TRUE(p && n && lir_block_set_return(ctx, b, 1, &n));
    n->payload[0] = isFloat && c.op != LIR_OP_DOT ? 14 : 0;
    Choices in(7);
    EquivalenceSettings settings;
    EquivalenceReport honest = checkEquivalence(*this, f, [](lir_context *, lir_function *) { return 1; }, in, settings);
    EXPECT_TRUE(honest.ok(settings)) << honest.text();
    EXPECT_EQ(honest.referenceChecks, c.reported ? 2 * settings.inputs : 0u);
    settings.alterEvaluated = [&](lir_node *evaluated) {
      if (evaluated == n)
        static_cast<uint8_t *>(evaluated->value)[0] ^= 1;
    };
    Choices again(7);
    EquivalenceReport altered = checkEquivalence(*this, f, [](lir_context *, lir_function *) { return 1; }, again,
                                                 settings);
    EXPECT_EQ(altered.faults.size(), c.reported ? 2 * settings.inputs : 0u) << altered.text();
    if (c.reported)
      EXPECT_NE(altered.text().find("by the reference"), std::string::npos) << altered.text();
  }
}

// Random functions hold every composite opcode, and the runs check each composite node they evaluate.
TEST(LirEquivalence, RandomFunctionsCheckTheirCompositeNodes) {
  std::map<lir_opcode, uint32_t> held;
  uint32_t checks = 0;
  for (uint32_t seed = 0; seed < samples(); ++seed) {
    lir_test::IrModule m;
    Choices in(seed);
    lir_function *fn = generateFunction(m, in, "generated", seed % 2 == 1);
    ASSERT_NE(fn, nullptr) << seed;
    for (lir_block *b : lir_test::blocksInCreationOrder(fn))
      for (lir_node *n : lir_test::blockNodes(b))
        if (isCompositeOpcode(n->opcode))
          ++held[n->opcode];
    EquivalenceSettings settings;
    EquivalenceReport report = checkEquivalence(m, fn, simplifyEachNode, in, settings);
    EXPECT_TRUE(report.ok(settings)) << "seed " << seed << ": " << report.text();
    checks += report.referenceChecks;
  }
  for (lir_opcode op : {LIR_OP_IEQ_ALL, LIR_OP_IEQ_ANY, LIR_OP_FCMP_ALL, LIR_OP_FCMP_ANY, LIR_OP_ICMP_ALL,
                        LIR_OP_ICMP_ANY, LIR_OP_DOT})
    EXPECT_GT(held[op], 0u) << lir_opcode_name(op);
  EXPECT_GT(checks, samples());
}

// Random functions hold run-time lane inserts now and then, and their runs finish: the index always names a
// lane, and the client evaluates the insert.
TEST(LirEquivalence, RandomFunctionsHoldDynamicInserts) {
  uint32_t holding = 0, compared = 0, runs = 0;
  for (uint32_t seed = 0; seed < samples(); ++seed) {
    lir_test::IrModule m;
    Choices in(seed);
    lir_function *fn = generateFunction(m, in, "generated", seed % 2 == 0);
    ASSERT_NE(fn, nullptr) << seed;
    bool holds = false;
    for (lir_block *b : lir_test::blocksInCreationOrder(fn))
      for (lir_node *n : lir_test::blockNodes(b))
        holds = holds || n->opcode == LIR_OP_INSERT_DYNAMIC;
    if (!holds)
      continue;
    ++holding;
    EquivalenceSettings settings;
    EquivalenceReport report = checkEquivalence(m, fn, simplifyEachNode, in, settings);
    EXPECT_TRUE(report.ok(settings)) << "seed " << seed << ": " << report.text();
    compared += report.compared;
    runs += report.runs;
  }
  EXPECT_GT(holding, samples() / 10);
  EXPECT_GE(compared, runs * 9 / 10);
}

} // namespace
