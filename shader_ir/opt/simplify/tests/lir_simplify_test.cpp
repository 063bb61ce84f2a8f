// The node simplifier and the pass simplify_nodes, linked against the real folder and builders.
#include "lir_simplify.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>

#include "cfold_convert.h"
#include "cfold_instance.h"
#include "lir_build.h"
#include "lir_const.h"
#include "lir_fold.h"
#include "lir_opcode.h"
#include "lir_test_ir.h"

namespace {

using lir_test::blockNodes;

const lir_type I32 = lir_type_make(lir_kind_int, lir_width_32, 1);
const lir_type B16 = lir_type_make(lir_kind_bool, lir_width_16, 1);
const lir_type B32 = lir_type_make(lir_kind_bool, lir_width_32, 1);
const lir_type B64 = lir_type_make(lir_kind_bool, lir_width_64, 1);
const lir_type F32x4 = lir_type_make(lir_kind_float, lir_width_32, 4);

std::vector<uint32_t> words(const lir_node *constant) {
  std::vector<uint32_t> out(lir_type_byte_size(constant->type) / 4);
  memcpy(out.data(), constant->payload_ptr, out.size() * 4);
  return out;
}

bool contains(const lir_block *block, const lir_node *node) {
  std::vector<lir_node *> nodes = blockNodes(block);
  return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
}

class LirSimplify : public ::testing::Test, public lir_test::IrModule {
protected:
  void SetUp() override {
    fn = function("main", 1);
    block = lir_block_new(ctx, fn);
    ASSERT_NE(block, nullptr);
  }
  void options(uint32_t mask) {
    for (uint32_t bit : {LIR_OPT_SWIZZLES_LEGAL, LIR_OPT_UNDEF_AS_ZERO, LIR_OPT_SIMPLIFY_ON_BUILD})
      lir_context_set_option(ctx, bit, (mask & bit) != 0);
  }
  lir_node *u32(std::vector<uint32_t> lanes, uint32_t kind = lir_kind_int) {
    lir_type t = lir_type_make(kind, lir_width_32, uint32_t(lanes.size()));
    return lir_build_const_u32(ctx, block, t, uint32_t(lanes.size()), lanes.data());
  }

  lir_function *fn = nullptr;
  lir_block *block = nullptr;
};

// The Overview's road of one node: a float multiply of two constants built with simplify on build comes back as
// the constant of the model's products, rounded once to nearest; a multiply that already had a use hands it to the
// constant, and the multiply is gone after the next drain of dead nodes.
TEST_F(LirSimplify, FloatMultiplyOfConstantsBecomesTheModelsConstant) {
  // An inexact square, an invalid product (whose NaN takes the operands' sign in this instance), an overflow and
  // a product half-way below the smallest denormal.
  std::vector<uint32_t> a = {0x3f800001, 0xff800000, 0x7f7fffff, 0x00000001};
  std::vector<uint32_t> b = {0x3f800001, 0x00000000, 0x40000000, 0x3f000000};
  std::vector<uint32_t> expected;
  for (size_t i = 0; i < a.size(); ++i)
    expected.push_back(cfold_f64_to_f32(cfold_shader_ir::cfold_mul_f32_to_f64(a[i], b[i], 0), cfold_rounding_mode(3)));
  ASSERT_EQ(expected[1], 0xffc00000u);

  options(LIR_OPT_SIMPLIFY_ON_BUILD);
  lir_node *product = lir_build_binary(ctx, block, LIR_OP_FMUL, F32x4, u32(a, lir_kind_float), u32(b, lir_kind_float));
  ASSERT_NE(product, nullptr);
  EXPECT_EQ(product->opcode, LIR_OP_CONSTANT);
  EXPECT_EQ(product->type, F32x4);
  EXPECT_EQ(words(product), expected);
  ASSERT_TRUE(lir_function_remove_dead(fn));
  for (lir_node *n : blockNodes(block))
    EXPECT_NE(n->opcode, LIR_OP_FMUL);

  // The same multiply built plainly, with a user, then simplified.
  options(0);
  lir_node *mul = lir_build_binary(ctx, block, LIR_OP_FMUL, F32x4, u32(a, lir_kind_float), u32(b, lir_kind_float));
  lir_node *user = lir_build_unary(ctx, block, LIR_OP_FNEG, F32x4, mul);
  ASSERT_TRUE(mul && user && mul->opcode == LIR_OP_FMUL);
  lir_node *replacement = lir_simplify_node(ctx, mul);
  ASSERT_NE(replacement, nullptr);
  EXPECT_EQ(replacement->opcode, LIR_OP_CONSTANT);
  EXPECT_EQ(words(replacement), expected);
  EXPECT_EQ(lir_node_get_operand(user, 0), replacement);
  EXPECT_EQ(lir_node_num_uses(mul), 0u);
  EXPECT_TRUE(contains(block, mul)); // not deleted by the simplifier
  ASSERT_TRUE(lir_function_remove_dead(fn));
  EXPECT_FALSE(contains(block, mul));
}

// The builders simplify only with simplify on build set, swizzles_legal clear and simplification not suspended;
// with the real simplifier linked (the interim one that answered its node is gone), an integer add of two constants
// comes back folded.
TEST_F(LirSimplify, BuildersSimplifyOnlyWhenTheContextAsks) {
  struct {
    const char *what;
    uint32_t options;
    uint32_t suspended;
    bool folded;
  } cases[] = {
      {"simplify on build", LIR_OPT_SIMPLIFY_ON_BUILD, 0, true},
      {"simplify on build, undefs as zero", LIR_OPT_SIMPLIFY_ON_BUILD | LIR_OPT_UNDEF_AS_ZERO, 0, true},
      {"swizzles legal", LIR_OPT_SIMPLIFY_ON_BUILD | LIR_OPT_SWIZZLES_LEGAL, 0, false},
      {"suspended", LIR_OPT_SIMPLIFY_ON_BUILD, 1, false},
      {"no option", 0, 0, false},
  };
  for (const auto &c : cases) {
    options(c.options);
    ctx->simplify_suspended = c.suspended;
    uint32_t saved = ctx->module->in_builder;
    lir_node *sum = lir_build_binary(ctx, block, LIR_OP_IADD, I32, u32({0xfffffffe}), u32({5}));
    ASSERT_NE(sum, nullptr) << c.what;
    EXPECT_EQ(ctx->module->in_builder, saved) << c.what;
    if (c.folded) {
      ASSERT_EQ(sum->opcode, LIR_OP_CONSTANT) << c.what;
      EXPECT_EQ(words(sum), std::vector<uint32_t>{3}) << c.what;
    } else {
      EXPECT_EQ(sum->opcode, LIR_OP_IADD) << c.what;
    }
  }
  ctx->simplify_suspended = 0;
}

// A node nothing simplifies is its own answer and keeps its uses.
TEST_F(LirSimplify, NodeWithoutSimplificationIsItsOwnAnswer) {
  lir_node *p = lir_build_parameter(ctx, block, I32, 0);
  lir_node *sum = lir_build_binary(ctx, block, LIR_OP_IADD, I32, p, u32({5}));
  lir_node *user = lir_build_unary(ctx, block, LIR_OP_INEG, I32, sum);
  ASSERT_TRUE(p && sum && user);
  EXPECT_EQ(lir_simplify_node(ctx, sum), sum);
  EXPECT_EQ(lir_node_get_operand(user, 0), sum);
}

// A node whose operand slots are still empty is left as it is, whatever its opcode and type: the answer is the
// node, never the null that means the simplifier ran out of memory.
TEST_F(LirSimplify, NodeWithEmptyOperandSlotsIsItsOwnAnswer) {
  for (lir_type type : {I32, B32, F32x4, lir_type_make(lir_kind_float, lir_width_16, 2)}) {
    for (uint32_t op = 0; op < LIR_OPCODE_COUNT; ++op) {
      // The folder fails on purpose for some reserved opcodes, whatever their operands.
      if (op == LIR_OP_CONSTANT || strncmp(lir_opcode_name(static_cast<lir_opcode>(op)), "reserved_", 9) == 0)
        continue;
      lir_node *n = lir_build_node(ctx, block, static_cast<lir_opcode>(op), type);
      ASSERT_NE(n, nullptr);
      EXPECT_EQ(lir_simplify_node(ctx, n), n) << "opcode " << op << " type " << std::hex << type;
    }
  }
}

class SimplifyNodesPass : public LirSimplify {
protected:
  int run() {
    lir_pass_state state{};
    state.context = ctx;
    state.module = ctx->module;
    return lir_run_pass(&state, lir_pass_find("simplify_nodes"));
  }
};

// After the pass undef_as_zero is on exactly when undef_as_zero_default says so, whatever it was before.
TEST_F(SimplifyNodesPass, UndefAsZeroFollowsTheDefaultAfterThePass) {
  lir_node *r = u32({1});
  ASSERT_TRUE(lir_block_set_return(ctx, block, 1, &r));
  for (uint32_t before : {0u, 1u})
    for (uint32_t byDefault : {0u, 1u}) {
      lir_context_set_option(ctx, LIR_OPT_UNDEF_AS_ZERO, before);
      ctx->undef_as_zero_default = byDefault;
      ASSERT_TRUE(run());
      EXPECT_EQ(lir_context_has_option(ctx, LIR_OPT_UNDEF_AS_ZERO), int(byDefault)) << before << byDefault;
    }
}

// A branch on widen-narrow-widen of a boolean branches on that boolean; the chain is removed.
TEST_F(SimplifyNodesPass, BranchOnBooleanWidthChainsBranchesOnTheChainsStart) {
  lir_node *p = lir_build_parameter(ctx, block, I32, 0);
  lir_node *condition = lir_build_binary_imm(ctx, block, LIR_OP_ICMP, B32, LIR_CMP_SLT, p, u32({7}));
  lir_node *widened = lir_build_unary(ctx, block, LIR_OP_BOOL_WIDEN, B64, condition);
  lir_node *narrowed = lir_build_unary(ctx, block, LIR_OP_BOOL_NARROW, B16, widened);
  lir_node *again = lir_build_unary(ctx, block, LIR_OP_BOOL_WIDEN, B32, narrowed);
  lir_block *yes = lir_block_new(ctx, fn), *no = lir_block_new(ctx, fn);
  ASSERT_TRUE(condition && again && yes && no);
  lir_node *one = lir_build_const_u32(ctx, yes, I32, 1, std::vector<uint32_t>{1}.data());
  lir_node *two = lir_build_const_u32(ctx, no, I32, 1, std::vector<uint32_t>{2}.data());
  ASSERT_TRUE(lir_block_set_return(ctx, yes, 1, &one) && lir_block_set_return(ctx, no, 1, &two));
  ASSERT_TRUE(lir_block_set_terminator(ctx, block, LIR_TERM_BRANCH, again, yes, no));

  ASSERT_TRUE(run());
  EXPECT_EQ(lir_block_control_node(block), condition);
  for (lir_node *chain : {widened, narrowed, again})
    EXPECT_FALSE(contains(block, chain));
  EXPECT_EQ(lir_test::verifyFunction(fn), "");
}

// The chain is followed through boolean widenings and narrowings only: a widening of a conversion to boolean
// leaves the branch on the conversion.
TEST_F(SimplifyNodesPass, OnlyBooleanWidthChangesAreSkipped) {
  lir_node *p = lir_build_parameter(ctx, block, I32, 0);
  lir_node *condition = lir_build_binary_imm(ctx, block, LIR_OP_ICMP, B32, LIR_CMP_SLT, p, u32({7}));
  lir_node *converted = lir_build_unary(ctx, block, LIR_OP_INT_TO_BOOL, B32, p);
  lir_node *widened = lir_build_unary(ctx, block, LIR_OP_BOOL_WIDEN, B64, converted);
  lir_block *yes = lir_block_new(ctx, fn), *no = lir_block_new(ctx, fn);
  lir_node *one = lir_build_const_u32(ctx, yes, I32, 1, std::vector<uint32_t>{1}.data());
  ASSERT_TRUE(condition && widened && yes && no && one);
  ASSERT_TRUE(lir_block_set_return(ctx, yes, 1, &one) && lir_block_set_return(ctx, no, 1, &one));
  ASSERT_TRUE(lir_block_set_terminator(ctx, block, LIR_TERM_BRANCH, widened, yes, no));
  ASSERT_TRUE(run());
  EXPECT_EQ(lir_block_control_node(block), converted);
  EXPECT_EQ(lir_test::verifyFunction(fn), "");
}

} // namespace
