// Rewrite rules of the float arithmetic opcodes, each on a small fixture simplified once.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "lir_opcode.h"
#include "lir_opt_test_equiv.h"
#include "lir_rule_fixture.h"

namespace {

using namespace lir_rule_test;

class LirFloatRules : public RuleTest {};

TEST_F(LirFloatRules, AddAndMultiplyByIdentities) {
  lir_node *x = leaf(floatType(2));
  struct Case {
    const char *what;
    lir_opcode opcode;
    double constant;
    uint32_t flags;
    const char *want; // "x", "k" (the constant), "neg" (negation of x) or "kept"
  } cases[] = {
      {"x + -0.0", LIR_OP_FADD, -0.0, kZeros, "x"},
      {"x + 0.0 without signed zeros", LIR_OP_FADD, 0.0, 0, "x"},
      {"x + 0.0 with signed zeros", LIR_OP_FADD, 0.0, kZeros, "kept"},
      {"x * 1.0", LIR_OP_FMUL, 1.0, kZeros, "x"},
      {"x * -1.0", LIR_OP_FMUL, -1.0, kZeros, "neg"},
      {"x * 0.0 with NaNs relaxed and no signed zeros", LIR_OP_FMUL, 0.0, kNan, "k"},
      {"x * 0.0 without relaxed NaNs", LIR_OP_FMUL, 0.0, 0, "kept"},
      {"x * 0.0 with signed zeros", LIR_OP_FMUL, 0.0, kNan | kZeros, "kept"},
      {"x / 1.0", LIR_OP_FDIV, 1.0, kZeros, "x"},
  };
  for (const Case &c : cases) {
    flags(c.flags);
    lir_node *k = f32({c.constant, c.constant});
    lir_node *n = op(c.opcode, floatType(2), {x, k});
    lir_node *r = simplify(n);
    std::string want = c.want;
    if (want == "x")
      EXPECT_EQ(r, x) << c.what;
    else if (want == "k")
      EXPECT_EQ(r, k) << c.what;
    else if (want == "neg")
      EXPECT_TRUE(r->opcode == LIR_OP_FNEG && in(r, 0) == x) << c.what;
    else
      EXPECT_EQ(r, n) << c.what;
  }
  // 1.0 / y is the reciprocal of y.
  lir_node *r = simplify(op(LIR_OP_FDIV, floatType(2), {f32({1.0, 1.0}), x}));
  EXPECT_TRUE(r->opcode == LIR_OP_FRECIP && in(r, 0) == x);
}

TEST_F(LirFloatRules, CancellationOnlyWithReassociation) {
  lir_node *a = leaf(floatType()), *b = leaf(floatType());
  for (uint32_t set : {0u, uint32_t(kReassoc)}) {
    flags(set);
    lir_node *sum = op(LIR_OP_FADD, floatType(), {a, b});
    lir_node *n = op(LIR_OP_FADD, floatType(), {sum, op(LIR_OP_FNEG, floatType(), {b})});
    EXPECT_EQ(simplify(n) == a, set != 0) << set;
    // -(a + b) + a is -b.
    lir_node *m = op(LIR_OP_FADD, floatType(), {op(LIR_OP_FNEG, floatType(), {sum}), a});
    lir_node *r = simplify(m);
    EXPECT_EQ(r->opcode == LIR_OP_FNEG && in(r, 0) == b, set != 0) << set;
  }
}

TEST_F(LirFloatRules, NegationOfOnlySpecialValues) {
  // x can be a NaN or a zero only: its negation is x but for the sign of the zero.
  struct Case {
    double second;
    uint32_t flags;
    bool isX;
  } cases[] = {{0.0, 0, true}, {0.0, kZeros, false}, {INFINITY, 0, false}, {1.0, 0, false}};
  for (const Case &c : cases) {
    flags(c.flags);
    lir_node *x = swizzle(floatType(2), {1, 0}, f32({NAN, c.second}));
    lir_node *n = op(LIR_OP_FNEG, floatType(2), {x});
    EXPECT_EQ(simplify(n) == x, c.isX) << c.second << " flags " << c.flags;
  }
  lir_node *y = leaf(floatType());
  EXPECT_EQ(simplify(op(LIR_OP_FNEG, floatType(), {op(LIR_OP_FNEG, floatType(), {y})})), y);
  lir_node *r = simplify(op(LIR_OP_FABS, floatType(), {op(LIR_OP_FNEG, floatType(), {y})}));
  EXPECT_TRUE(r->opcode == LIR_OP_FABS && in(r, 0) == y);
}

TEST_F(LirFloatRules, ReciprocalOfASquareRoot) {
  lir_node *x = leaf(floatType(4));
  lir_node *r = simplify(op(LIR_OP_FRECIP, floatType(4), {op(LIR_OP_SQRT, floatType(4), {x})}));
  ASSERT_EQ(r->opcode, LIR_OP_RSQRT);
  EXPECT_EQ(in(r, 0), x);
  r = simplify(
      op(LIR_OP_FRECIP, floatType(2), {swizzle(floatType(2), {3, 1}, op(LIR_OP_SQRT, floatType(4), {x}))}));
  ASSERT_EQ(r->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(lanes(r), (std::vector<int>{3, 1}));
  EXPECT_EQ(in(r, 0)->opcode, LIR_OP_RSQRT);
}

TEST_F(LirFloatRules, PowerWithASmallConstantExponent) {
  lir_node *x = leaf(floatType());
  lir_node *r = simplify(op(LIR_OP_POW, floatType(), {x, f32({3.0})}));
  ASSERT_EQ(r->opcode, LIR_OP_FMUL);
  lir_node *square = in(r, 0);
  EXPECT_TRUE(square->opcode == LIR_OP_FMUL && in(square, 0) == x && in(square, 1) == x);
  EXPECT_EQ(in(r, 1), x);
  lir_node *seven = op(LIR_OP_POW, floatType(), {x, f32({7.0})});
  EXPECT_EQ(simplify(seven), seven);
  r = simplify(op(LIR_OP_POWN, floatType(), {x, i32({8})}));
  ASSERT_EQ(r->opcode, LIR_OP_FMUL);
  EXPECT_EQ(in(r, 0), in(r, 1)); // x^4 squared
  r = simplify(op(LIR_OP_POWN, floatType(), {x, i32({0})}));
  ASSERT_EQ(r->opcode, LIR_OP_CONSTANT);
  EXPECT_EQ(values(r), std::vector<double>{1.0});
}

// pow(1.0, y) of a compute shader without relaxed NaNs is a NaN for an infinite y, 1.0 for a finite one.
TEST(LirFloatRulesValues, PowerOfOneInAComputeShader) {
  for (uint32_t nanRelaxed : {0u, 1u}) {
    lir_test::IrModule m;
    lir_compile_options options{};
    options.nan_relaxed = nanRelaxed;
    lir_shader_desc desc{};
    desc.stage = LIR_STAGE_COMPUTE;
    desc.options = &options;
    m.ctx->shader_desc = &desc;
    lir_type f = floatType();
    lir_function *fn = lir_module_add_function(m.ctx, 1, &f, "f", 1, 1, &f);
    lir_block *b = fn ? lir_block_new(m.ctx, fn) : nullptr;
    ASSERT_NE(b, nullptr);
    lir_node *one = lir_build_const_float(m.ctx, b, 1, lir_width_32, 1.0);
    lir_node *n = m.node(b, LIR_OP_POW, f, {one, lir_build_parameter(m.ctx, b, f, 0)});
    ASSERT_TRUE(lir_block_set_return(m.ctx, b, 1, &n));
    ASSERT_TRUE(lir_opt_test::simplifyEachNode(m.ctx, fn));
    for (lir_node *left : lir_test::blockNodes(b))
      ASSERT_NE(left->opcode, LIR_OP_POW);
    for (float y : {INFINITY, 2.0f, -INFINITY, NAN}) {
      lir_opt_test::Client client;
      std::vector<uint8_t> bytes(4);
      memcpy(bytes.data(), &y, 4);
      client.parameters = {bytes};
      lir_opt_test::RunResult run = lir_opt_test::interpretFunction(m.ctx, fn, client, 100);
      ASSERT_TRUE(run.finished);
      float got;
      memcpy(&got, run.values[0].data(), 4);
      if (nanRelaxed || isfinite(y))
        EXPECT_EQ(got, 1.0f) << y;
      else
        EXPECT_TRUE(isnan(got)) << y;
    }
    m.ctx->shader_desc = nullptr;
  }
}

} // namespace
