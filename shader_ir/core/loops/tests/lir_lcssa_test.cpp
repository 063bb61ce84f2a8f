/*
 * Checks lir_loop_make_lcssa on small loops built by hand. Each test computes the loops, applies
 * the transformation, and then inspects how many phis the exit and join blocks received. The
 * function is interpreted before and after wherever its result is defined, so a structurally valid
 * but wrong rewrite would show as a changed value. The verifier and a dominance check over data
 * edges cover the structure.
 */
#include <gtest/gtest.h>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_interp.h"
#include "lir_loop.h"
#include "lir_test_ir.h"

namespace {

using namespace lir_test;

// XOR with a constant serves as a "not equal" test: it is zero exactly when both values match, so
// the true side of the branch means they differ.
constexpr lir_opcode kAdd = LIR_OP_IADD, kXor = LIR_OP_XOR;

class LirLcssa : public ::testing::Test, public IrModule {
protected:
  lir_function *fn = nullptr;
  void SetUp() override { fn = function(); }
  lir_node *i32(lir_block *b, uint32_t v) { return lir_build_const_u32(ctx, b, kI32, 1, &v); }
  lir_block *blockOf() { return lir_block_new(ctx, fn); }

  // Runs fn with a budget of 1000 and fails the test if the run does not finish, so the loops
  // built here must end quickly.
  uint32_t interpret() {
    lir_node *results[1] = {};
    int notFinished = 1;
    EXPECT_EQ(lir_interp_run(ctx, ctx->pool, fn, 1, results, 1000, &notFinished, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(notFinished, 0);
    return results[0] ? static_cast<uint32_t>(lir_const_get_u64(results[0], 0)) : 0xdeadbeef;
  }
  // Counts the leading run of phis; one placed after an ordinary node would not be counted.
  size_t phis(const lir_block *b) {
    size_t n = 0;
    for (lir_node *x = b->first; x && x->opcode == LIR_OP_PHI; x = x->next)
      ++n;
    return n;
  }
  // Every operand's block dominates its user (a phi input: the block the input arrives from).
  void expectUsesDominated() {
    // Dominance is computed afresh because the check runs after the function has been rewritten.
    ASSERT_TRUE(lir_function_compute_dom_frontiers(ctx->pool, fn, 0));
    lir_block_iter it;
    lir_block_iter_init(fn, &it);
    while (lir_block *b = lir_block_iter_next(&it))
      for (lir_node *u = b->first; u; u = u->next)
        for (lir_edge *e = u->graph.lists[LIR_EDGE_DATA][0]; e; e = e->next[0]) {
          auto *data = reinterpret_cast<lir_node_edge *>(e);
          auto *def = reinterpret_cast<lir_node *>(e->ends[0]);
          // A phi reads its input at the end of the predecessor, so the definition has to dominate
          // that block and not the phi's own.
          lir_block *at = data->phi_input ? reinterpret_cast<lir_block *>(data->cfg_edge->ends[0]) : b;
          EXPECT_TRUE(lir_block_dominates_rec(def->block, at)) << "node " << u->graph.id << " operand " << def->graph.id;
        }
  }
  // Recomputes the loops on each call, so the returned record fits the function as it stands now.
  lir_loop *loopOf(lir_block *header) {
    EXPECT_NE(lir_function_compute_loops(ctx->pool, fn), nullptr);
    return header->loop;
  }
};

// n takes 1, 2, 3 and the loop leaves when n ^ 3 is 0. The exit returns the constant 7 and never
// reads n, so it must stay free of phis.
TEST_F(LirLcssa, ValueUsedOnlyInsideGetsNoPhi) {
  lir_block *entry = blockOf(), *header = blockOf(), *exit = blockOf();
  lir_node *zero = i32(entry, 0);
  ASSERT_TRUE(lir_block_set_terminator(ctx, entry, LIR_TERM_BRANCH, nullptr, header, nullptr));
  lir_node *i = lir_build_phi_typed(ctx, header, kI32);
  lir_node *n = node(header, kAdd, kI32, {i, i32(header, 1)});
  ASSERT_TRUE(lir_block_set_terminator(ctx, header, LIR_TERM_BRANCH, node(header, kXor, kI32, {n, i32(header, 3)}), header, exit));
  // The inputs are added last because n, the value on the back edge, itself uses i and cannot
  // exist before it.
  ASSERT_TRUE(lir_phi_add_incoming(ctx, header, i, zero, entry) && lir_phi_add_incoming(ctx, header, i, n, header));
  lir_node *seven = i32(exit, 7);
  ASSERT_TRUE(lir_block_set_return(ctx, exit, 1, &seven));
  uint32_t before = interpret();
  ASSERT_EQ(lir_loop_make_lcssa(ctx, loopOf(header), ctx->pool), 1);
  EXPECT_EQ(phis(exit), 0u);
  EXPECT_EQ(interpret(), before);
  EXPECT_EQ(verifyFunction(fn), "");
}

// entry -> H; H: i = phi(0, n); n = i + 1; n != 5 ? B : X1. B: defines m = n + 10; n != limit ? L : X2. L -> H.
// X1 -> J, X2 -> J; J returns the value under test.
struct TwoExits {
  lir_block *entry, *h, *b, *l, *x1, *x2, *j;
  lir_node *n, *m;
};

TEST_F(LirLcssa, TwoExitsThatJoinAndAPathWithoutDefinition) {
  // With limit 2 the loop leaves through X2 in its second round, with n = 2 and m = 12. With limit
  // 9 it leaves through X1 once n = 5.
  for (int returnM = 0; returnM < 2; ++returnM)
    for (uint32_t limit : {2u, 9u}) {
      fn = function(("f" + std::to_string(returnM) + std::to_string(limit)).c_str());
      // Braced initialisers are evaluated left to right, so the entry block is the first one
      // created.
      TwoExits t{blockOf(), blockOf(), blockOf(), blockOf(), blockOf(), blockOf(), blockOf(), nullptr, nullptr};
      lir_node *zero = i32(t.entry, 0);
      ASSERT_TRUE(lir_block_set_terminator(ctx, t.entry, LIR_TERM_BRANCH, nullptr, t.h, nullptr));
      lir_node *i = lir_build_phi_typed(ctx, t.h, kI32);
      t.n = node(t.h, kAdd, kI32, {i, i32(t.h, 1)});
      ASSERT_TRUE(lir_block_set_terminator(ctx, t.h, LIR_TERM_BRANCH, node(t.h, kXor, kI32, {t.n, i32(t.h, 5)}), t.b, t.x1));
      t.m = node(t.b, kAdd, kI32, {t.n, i32(t.b, 10)});
      ASSERT_TRUE(lir_block_set_terminator(ctx, t.b, LIR_TERM_BRANCH, node(t.b, kXor, kI32, {t.n, i32(t.b, limit)}), t.l, t.x2));
      ASSERT_TRUE(lir_block_set_terminator(ctx, t.l, LIR_TERM_BRANCH, nullptr, t.h, nullptr));
      ASSERT_TRUE(lir_phi_add_incoming(ctx, t.h, i, zero, t.entry) && lir_phi_add_incoming(ctx, t.h, i, t.n, t.l));
      ASSERT_TRUE(lir_block_set_terminator(ctx, t.x1, LIR_TERM_BRANCH, nullptr, t.j, nullptr));
      ASSERT_TRUE(lir_block_set_terminator(ctx, t.x2, LIR_TERM_BRANCH, nullptr, t.j, nullptr));
      // Adding 0 gives J an ordinary node that uses n or m, a use outside the loop that the
      // transformation has to reroute.
      lir_node *result = node(t.j, kAdd, kI32, {returnM ? t.m : t.n, i32(t.j, 0)});
      ASSERT_TRUE(lir_block_set_return(ctx, t.j, 1, &result));
      // Returning m along the exit through X1 reads a value never defined: only the limit-2 run avoids it.
      bool comparable = !returnM || limit == 2;
      uint32_t before = comparable ? interpret() : 0;
      // The loops are computed after the first interpretation and immediately before the rewrite
      // that consumes them.
      ASSERT_EQ(lir_loop_make_lcssa(ctx, loopOf(t.h), ctx->pool), 1);
      EXPECT_EQ(verifyFunction(fn), "");
      expectUsesDominated();
      if (!returnM) {
        // n dominates both exits: one phi in each exit block and one where they join.
        EXPECT_EQ(phis(t.x1), 1u);
        EXPECT_EQ(phis(t.x2), 1u);
        EXPECT_EQ(phis(t.j), 1u);
      } else {
        // m does not dominate H's exit: no phi in X1; the join's phi takes an undefined value from X1.
        EXPECT_EQ(phis(t.x1), 0u);
        EXPECT_EQ(phis(t.x2), 1u);
        ASSERT_EQ(phis(t.j), 1u);
        bool undefFromX1 = false;
        // The assertion above guarantees that J's first node is its phi; the loop looks for the
        // input whose CFG edge starts in X1.
        for (lir_edge *e = t.j->first->graph.lists[LIR_EDGE_DATA][0]; e; e = e->next[0]) {
          auto *data = reinterpret_cast<lir_node_edge *>(e);
          if (data->cfg_edge->ends[0] == &t.x1->graph)
            undefFromX1 = reinterpret_cast<lir_node *>(e->ends[0])->opcode == LIR_OP_UNDEF;
        }
        EXPECT_TRUE(undefFromX1);
      }
      if (comparable)
        EXPECT_EQ(interpret(), before) << returnM << " " << limit;
    }
}

} // namespace
