// transform_vector_combine and split_vector_combine: combines of scalar operations as one vector operation, and
// combines split by the lanes their readers take.
#include <gtest/gtest.h>

#include <vector>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_opt_passes.h"
#include "lir_opt_test_equiv.h"
#include "lir_pass_test_util.h"
#include "lir_test_ir.h"

namespace {

using namespace lir_test;
using lir_opt_test::runPass;

const lir_type kV2F32 = lir_type_make(lir_kind_float, lir_width_32, 2);

lir_node *broadcast(IrModule &m, lir_block *b, lir_type type, lir_node *scalar) {
  return lir_build_splat(m.ctx, scalar, lir_type_count(type));
}

lir_node *combine(IrModule &m, lir_block *b, lir_type type, std::vector<lir_node *> ops) {
  uint32_t words[4] = {0x03020100u, 0, 0, 0};
  return lir_build_vector_combine(m.ctx, b, type, words, uint32_t(ops.size()), ops.data());
}

using lir_pass_test::ofOpcode;

// A combine of n lanes, lane i from a scalar operation of opcodes[i] on parameters 2i and 2i+1 (a float
// reciprocal of parameter 2i for any other opcode than the kinds), each broadcast by a swizzle.
struct Lanes {
  IrModule m;
  lir_function *fn;
  lir_block *b;
  Lanes(std::vector<lir_opcode> opcodes, uint32_t stage = LIR_STAGE_FRAGMENT, bool uniformLoads = false) {
    m.ctx->stage = stage;
    uint32_t n = uint32_t(opcodes.size());
    lir_type type = lir_type_make(lir_kind_float, lir_width_32, n);
    std::vector<lir_type> params(2 * n, kF32);
    if (uniformLoads)
      params.assign(1, lir_type_make_pointer(lir_width_64, 9));
    fn = lir_module_add_function(m.ctx, 1, &type, "main", 1, uint32_t(params.size()), params.data());
    b = lir_block_new(m.ctx, fn);
    std::vector<lir_node *> p;
    for (uint32_t i = 0; i < params.size(); ++i)
      p.push_back(lir_build_parameter(m.ctx, b, params[i], i));
    std::vector<lir_node *> ops;
    for (uint32_t i = 0; i < n; ++i) {
      lir_node *x, *y;
      if (uniformLoads) {
        x = m.node(b, LIR_OP_LOAD, kF32, {p[0]});
        y = m.node(b, LIR_OP_LOAD, kF32, {p[0]});
        x->payload[0] = y->payload[0] = 4;
      } else {
        x = p[2 * i];
        y = p[2 * i + 1];
      }
      lir_opcode op = opcodes[i];
      lir_node *s = op == LIR_OP_FNEG ? m.node(b, op, kF32, {x})
                    : op == LIR_OP_FADD || op == LIR_OP_FMUL ? m.node(b, op, kF32, {x, y})
                                                             : m.node(b, LIR_OP_FRECIP, kF32, {x});
      ops.push_back(broadcast(m, b, type, s));
    }
    lir_node *c = combine(m, b, type, ops);
    lir_block_set_return(m.ctx, b, 1, &c);
  }
  void run(const char *pass = "transform_vector_combine") {
    lir_opt_test::Choices in(5);
    auto report = lir_opt_test::checkEquivalence(m, fn, runPass(pass), in);
    EXPECT_TRUE(report.ok(lir_opt_test::EquivalenceSettings{})) << report.text();
  }
  size_t scalar(lir_opcode op) {
    size_t k = 0;
    for (lir_node *x : ofOpcode(b, op))
      k += lir_type_count(x->type) == 1;
    return k;
  }
  size_t vector(lir_opcode op) { return ofOpcode(b, op).size() - scalar(op); }
};

TEST(TransformVectorCombine, ScalarOperationsOfOneKindBecomeOneVectorOperation) {
  {
    Lanes f({LIR_OP_FADD, LIR_OP_FADD, LIR_OP_FADD, LIR_OP_FADD});
    f.run();
    EXPECT_EQ(f.scalar(LIR_OP_FADD), 0u);
    EXPECT_EQ(f.vector(LIR_OP_FADD), 1u);
  }
  {
    // Adds and multiplies mixed: kept.
    Lanes f({LIR_OP_FADD, LIR_OP_FMUL, LIR_OP_FADD, LIR_OP_FMUL});
    f.run();
    EXPECT_EQ(f.scalar(LIR_OP_FADD), 2u);
    EXPECT_EQ(f.scalar(LIR_OP_FMUL), 2u);
  }
  {
    // One add among other values: at least two lanes must be vectorised.
    Lanes f({LIR_OP_FADD, LIR_OP_FRECIP, LIR_OP_FRECIP});
    f.run();
    EXPECT_EQ(f.scalar(LIR_OP_FADD), 1u);
    EXPECT_EQ(f.vector(LIR_OP_FADD), 0u);
  }
}

TEST(TransformVectorCombine, NegationsBecomeAMultiplyBySigns) {
  Lanes f({LIR_OP_FNEG, LIR_OP_FRECIP});
  f.run();
  EXPECT_EQ(f.scalar(LIR_OP_FNEG), 0u);
  std::vector<lir_node *> products = ofOpcode(f.b, LIR_OP_FMUL);
  ASSERT_EQ(products.size(), 1u);
  EXPECT_EQ(products[0]->type, kV2F32);
  lir_node *signs = nullptr;
  for (uint32_t i = 0; i < 2; ++i)
    if (lir_node_get_operand(products[0], i)->opcode == LIR_OP_CONSTANT)
      signs = lir_node_get_operand(products[0], i);
  ASSERT_NE(signs, nullptr);
  EXPECT_EQ(lir_const_get_f64(signs, 0), -1.0);
  EXPECT_EQ(lir_const_get_f64(signs, 1), 1.0);
}

// Reads of uniform memory (space 9) stay scalar in a vertex shader and are vectorised in a fragment shader.
TEST(TransformVectorCombine, UniformReadsInVertexShadersStayScalar) {
  for (uint32_t stage : {uint32_t(LIR_STAGE_VERTEX), uint32_t(LIR_STAGE_FRAGMENT)}) {
    Lanes f({LIR_OP_FADD, LIR_OP_FADD}, stage, true);
    ASSERT_EQ(runPass("transform_vector_combine")(f.m.ctx, f.fn), 1);
    EXPECT_EQ(f.scalar(LIR_OP_FADD), stage == LIR_STAGE_VERTEX ? 2u : 0u) << stage;
  }
}

// Two swizzles reading lanes 0-1 and 2-3 of one combine: each reads a combine of its own two lanes. The split runs
// at the end of transform_vector_combine also when nothing is vectorised.
TEST(SplitVectorCombine, CombineSplitByTheLanesItsReadersTake) {
  for (const char *pass : {"split_vector_combine", "transform_vector_combine"}) {
    IrModule m;
    lir_type results[2] = {kV2F32, kV2F32};
    lir_type params[4] = {kV4F32, kV4F32, kV4F32, kV4F32};
    lir_function *fn = lir_module_add_function(m.ctx, 2, results, "main", 1, 4, params);
    lir_block *b = lir_block_new(m.ctx, fn);
    std::vector<lir_node *> p;
    for (uint32_t i = 0; i < 4; ++i)
      p.push_back(lir_build_parameter(m.ctx, b, kV4F32, i));
    lir_node *c = combine(m, b, kV4F32, p);
    uint32_t low[4] = {0xffff0100u, 0xffffffffu, 0xffffffffu, 0xffffffffu};
    uint32_t high[4] = {0xffff0302u, 0xffffffffu, 0xffffffffu, 0xffffffffu};
    lir_node *r[2] = {lir_build_swizzle(m.ctx, b, kV2F32, low, c), lir_build_swizzle(m.ctx, b, kV2F32, high, c)};
    lir_block_set_return(m.ctx, b, 2, r);
    lir_opt_test::Choices in(9);
    auto report = lir_opt_test::checkEquivalence(m, fn, runPass(pass), in);
    EXPECT_TRUE(report.ok(lir_opt_test::EquivalenceSettings{})) << report.text();
    // No combine of four lanes is left; each combine left reads two operands.
    for (lir_node *x : ofOpcode(b, LIR_OP_VECTOR_COMBINE)) {
      EXPECT_EQ(lir_node_num_operands(x), 2u) << pass;
      EXPECT_LE(lir_type_count(x->type), 2u) << pass;
    }
    EXPECT_FALSE(ofOpcode(b, LIR_OP_VECTOR_COMBINE).empty()) << pass;
  }
}

} // namespace
