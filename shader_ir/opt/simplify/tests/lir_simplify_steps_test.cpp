// The simplifier's steps and the sweep of simplify_nodes, with doubles of the canonicaliser and the rewrite rules
// (this file defines lir_canonicalize_node and lir_rewrite_node, so the linker takes them instead of the library's;
// the constant folder is the real one).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_simplify.h"
#include "lir_test_ir.h"

namespace {

std::function<lir_node *(lir_context *, lir_node *)> canonicalizeDouble, rewriteDouble;
std::vector<lir_node *> canonicalized, rewritten;

} // namespace

lir_node *lir_canonicalize_node(lir_context *context, lir_node *node) {
  canonicalized.push_back(node);
  return canonicalizeDouble ? canonicalizeDouble(context, node) : node;
}

lir_node *lir_rewrite_node(lir_context *context, lir_node *node) {
  rewritten.push_back(node);
  return rewriteDouble ? rewriteDouble(context, node) : node;
}

namespace {

const lir_type I32 = lir_type_make(lir_kind_int, lir_width_32, 1);

class LirSimplifySteps : public ::testing::Test, public lir_test::IrModule {
protected:
  void SetUp() override {
    canonicalizeDouble = rewriteDouble = nullptr;
    canonicalized.clear();
    rewritten.clear();
    fn = function("main", 1);
    block = lir_block_new(ctx, fn);
    ASSERT_NE(block, nullptr);
  }
  void TearDown() override { canonicalizeDouble = rewriteDouble = nullptr; }

  lir_node *constant(lir_block *b, uint32_t value) { return lir_build_const_u32(ctx, b, I32, 1, &value); }

  lir_function *fn = nullptr;
  lir_block *block = nullptr;
};

// The steps run in order and the first answer other than the node ends the call: a replacement takes over the
// uses, a null leaves them; later steps do not run.
TEST_F(LirSimplifySteps, FirstStepWithAnotherAnswerWins) {
  enum Answer { Same, Other, Null };
  struct {
    const char *what;
    Answer canonical;
    bool foldable;
    Answer rewrite;
    const char *result; // "node", "canonical", "fold", "rewrite" or "null"
    bool rewriteRuns;
  } cases[] = {
      {"nothing applies", Same, false, Same, "node", true},
      {"canonicaliser answers", Other, true, Other, "canonical", false},
      {"canonicaliser fails", Null, true, Other, "null", false},
      {"folder answers", Same, true, Other, "fold", false},
      {"rewrite answers", Same, false, Other, "rewrite", true},
      {"rewrite fails", Same, false, Null, "null", true},
  };
  for (const auto &c : cases) {
    SetUp();
    lir_node *p = lir_build_parameter(ctx, block, I32, 0);
    lir_node *other = lir_build_binary(ctx, block, LIR_OP_ISUB, I32, p, p);
    lir_node *left = c.foldable ? constant(block, 2) : p;
    lir_node *sum = lir_build_binary(ctx, block, LIR_OP_IADD, I32, left, constant(block, 3));
    lir_node *user = lir_build_unary(ctx, block, LIR_OP_INEG, I32, sum);
    ASSERT_TRUE(other && sum && user) << c.what;
    auto answer = [&](Answer a, lir_node *node) { return a == Same ? node : a == Other ? other : nullptr; };
    canonicalizeDouble = [&](lir_context *, lir_node *node) { return answer(c.canonical, node); };
    rewriteDouble = [&](lir_context *, lir_node *node) { return answer(c.rewrite, node); };

    lir_node *result = lir_simplify_node(ctx, sum);
    std::string got = result == sum                       ? "node"
                      : !result                           ? "null"
                      : result == other                   ? (rewritten.empty() ? "canonical" : "rewrite")
                      : result->opcode == LIR_OP_CONSTANT ? "fold"
                                                          : "?";
    EXPECT_EQ(got, c.result) << c.what;
    EXPECT_EQ(!rewritten.empty(), c.rewriteRuns) << c.what;
    EXPECT_EQ(canonicalized, std::vector<lir_node *>{sum}) << c.what;
    EXPECT_EQ(lir_node_get_operand(user, 0), result && result != sum ? result : sum) << c.what;
  }
}

// A node the canonicaliser changes is neither folded nor rewritten in the same call, even when its replacement
// could be: the replacement here is a sum of two constants, as built.
TEST_F(LirSimplifySteps, CanonicalReplacementIsNotFoldedInTheSameCall) {
  lir_node *p = lir_build_parameter(ctx, block, I32, 0);
  lir_node *node = lir_build_binary(ctx, block, LIR_OP_ISUB, I32, p, p);
  lir_node *foldable = lir_build_binary(ctx, block, LIR_OP_IADD, I32, constant(block, 2), constant(block, 3));
  ASSERT_TRUE(node && foldable);
  canonicalizeDouble = [&](lir_context *, lir_node *n) { return n == node ? foldable : n; };
  rewriteDouble = [&](lir_context *, lir_node *) { return nullptr; };
  EXPECT_EQ(lir_simplify_node(ctx, node), foldable);
  EXPECT_TRUE(rewritten.empty());
  // The next call on the replacement folds it.
  lir_node *folded = lir_simplify_node(ctx, foldable);
  ASSERT_EQ(folded->opcode, LIR_OP_CONSTANT);
  EXPECT_EQ(lir_const_get_u64(folded, 0), 5u);
}

// One sweep of simplify_nodes: blocks in reverse post-order, each block's nodes as they were when the sweep reached
// it (a node a step builds is not visited), undefs built during the pass stay undefs.
TEST_F(LirSimplifySteps, SweepVisitsTheNodesEachBlockHadInReversePostOrder) {
  // A diamond: entry, two arms, a join that returns.
  lir_block *left = lir_block_new(ctx, fn), *right = lir_block_new(ctx, fn), *join = lir_block_new(ctx, fn);
  lir_node *p = lir_build_parameter(ctx, block, I32, 0);
  lir_node *condition = lir_build_binary_imm(ctx, block, LIR_OP_ICMP, lir_type_make(lir_kind_bool, lir_width_32, 1), 0,
                                             p, constant(block, 0));
  ASSERT_TRUE(left && right && join && condition);
  ASSERT_TRUE(lir_block_set_terminator(ctx, block, LIR_TERM_BRANCH, condition, left, right));
  std::vector<lir_node *> kept;
  for (lir_block *b : {left, right, join}) {
    lir_node *n = lir_build_binary(ctx, b, LIR_OP_IADD, I32, p, p);
    kept.push_back(n);
    if (b != join)
      ASSERT_TRUE(lir_block_set_terminator(ctx, b, LIR_TERM_BRANCH, nullptr, join, nullptr));
  }
  lir_node *phi = lir_build_phi_typed(ctx, join, I32);
  ASSERT_TRUE(phi && lir_phi_add_incoming(ctx, join, phi, kept[0], left) &&
              lir_phi_add_incoming(ctx, join, phi, kept[1], right));
  lir_node *sum = lir_build_binary(ctx, join, LIR_OP_IADD, I32, phi, kept[2]);
  ASSERT_TRUE(lir_block_set_return(ctx, join, 1, &sum));

  lir_context_set_option(ctx, LIR_OPT_UNDEF_AS_ZERO, 1);
  ctx->undef_as_zero_default = 1;
  // Every node the rewrite step sees builds an undefined value and an add in its block; none of them may reach a
  // step in this sweep (the check is made while they live: the drain after the block deletes them).
  std::set<lir_node *> built;
  std::vector<lir_opcode> undefOpcodes;
  uint32_t builtVisited = 0;
  canonicalizeDouble = [&](lir_context *, lir_node *node) {
    builtVisited += uint32_t(built.count(node));
    return node;
  };
  rewriteDouble = [&](lir_context *context, lir_node *node) {
    lir_node *undef = lir_build_node(context, node->block, LIR_OP_UNDEF, I32);
    lir_node *add = undef ? lir_build_binary(context, node->block, LIR_OP_IADD, I32, undef, undef) : nullptr;
    if (!add)
      return static_cast<lir_node *>(nullptr);
    undefOpcodes.push_back(undef->opcode);
    built.insert({undef, add});
    return node;
  };
  std::vector<std::vector<lir_node *>> before;
  for (lir_block *b : {block, left, right, join})
    before.push_back(lir_test::blockNodes(b));

  lir_pass_state state{};
  state.context = ctx;
  state.module = ctx->module;
  ASSERT_TRUE(lir_run_pass(&state, lir_pass_find("simplify_nodes")));
  EXPECT_EQ(lir_context_has_option(ctx, LIR_OPT_UNDEF_AS_ZERO), 1);

  EXPECT_EQ(builtVisited, 0u);
  ASSERT_FALSE(undefOpcodes.empty());
  for (lir_opcode op : undefOpcodes)
    EXPECT_EQ(op, LIR_OP_UNDEF);
  // Every node a block had is visited once, a block's nodes in list order, the entry first and the join last.
  auto blockAt = [](lir_node *n) { return n->block; };
  for (const auto &nodes : before)
    for (lir_node *n : nodes)
      EXPECT_EQ(std::count(canonicalized.begin(), canonicalized.end(), n), 1);
  ASSERT_FALSE(canonicalized.empty());
  EXPECT_EQ(blockAt(canonicalized.front()), block);
  EXPECT_EQ(blockAt(canonicalized.back()), join);
  for (size_t b = 0; b < before.size(); ++b) {
    std::vector<lir_node *> order;
    for (lir_node *n : canonicalized)
      if (std::count(before[b].begin(), before[b].end(), n))
        order.push_back(n);
    EXPECT_EQ(order, before[b]) << "block " << b;
  }
  EXPECT_EQ(lir_test::verifyFunction(fn), "");
}

// A step failing inside the sweep fails the pass.
TEST_F(LirSimplifySteps, StepFailureFailsThePass) {
  lir_node *p = lir_build_parameter(ctx, block, I32, 0);
  lir_node *sum = lir_build_binary(ctx, block, LIR_OP_IADD, I32, p, p);
  ASSERT_TRUE(lir_block_set_return(ctx, block, 1, &sum));
  rewriteDouble = [](lir_context *, lir_node *) -> lir_node * { return nullptr; };
  lir_pass_state state{};
  state.context = ctx;
  state.module = ctx->module;
  EXPECT_EQ(lir_run_pass(&state, lir_pass_find("simplify_nodes")), 0);
  EXPECT_EQ(state.passes_run, 0u);
  EXPECT_EQ(state.scratch_pool, nullptr);
}

} // namespace
