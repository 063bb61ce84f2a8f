/*
 * Builds small functions by hand, runs them through the interpreter and checks two answers: ok
 * drops to 0 when a run cannot get a mark or memory, while notFinished is 1 when a run stopped
 * short of a return. The fixture supplies a context and a two-result function, and tests that need
 * another shape add functions of their own. The first block created in a function is where its run
 * starts, so the order of block creation matters. Teardown then verifies the module the test
 * built. The pool test stays outside the fixture because it needs a new module for each allocation
 * limit.
 */
#include <gtest/gtest.h>

#include "lir_build.h"
#include "lir_interp_test_util.h"

namespace {

using namespace lir_interp_test;
using lir_test::kI32;

// kXor serves as "not equal", being zero just when both operands match. kUnevaluated is an opcode
// the interpreter hands to the client, so a run without a client stops at it.
constexpr lir_opcode kAdd = LIR_OP_IADD, kXor = LIR_OP_XOR, kUnevaluated = LIR_OP_FDIV_COMPOSITE;

uint32_t u32(const lir_node *view) { return static_cast<uint32_t>(lir_const_get_u64(view, 0)); }

class InterpRun : public ::testing::Test, public InterpModule {
protected:
  // Each call adds a node to the block, and evaluating that node costs a step of the budget.
  lir_node *i32(lir_block *block, uint32_t v) { return lir_build_const_u32(ctx, block, kI32, 1, &v); }
  lir_function *fn = nullptr;
  void SetUp() override {
    ASSERT_NE(ctx, nullptr);
    fn = newFunction(2, kI32);
    ASSERT_NE(fn, nullptr);
  }
  void TearDown() override {
    // An empty string means no complaint. The check takes in the whole module, so functions added
    // through newFunction must pass too, not just fn.
    EXPECT_EQ(lir_test::verifyModule(ctx->module), "");
    // Every run gives its visit mark back, whatever way it ended.
    EXPECT_EQ(fn->nodes->marks_in_use, 0u);
  }
  // entry: a = 1, b = 2 -> loop: p = phi(a, q), q = phi(b, p), i = phi(0, n); n = i + 1; loop while n != trips.
  void buildSwapLoop(uint32_t trips) {
    lir_block *entry = lir_block_new(ctx, fn), *loop = lir_block_new(ctx, fn), *exit = lir_block_new(ctx, fn);
    lir_node *a = i32(entry, 1), *b = i32(entry, 2), *zero = i32(entry, 0);
    ASSERT_TRUE(lir_block_set_terminator(ctx, entry, LIR_TERM_BRANCH, nullptr, loop, nullptr));
    // The phis start without inputs because p and q name each other and i needs n; the inputs
    // follow once all these nodes exist.
    lir_node *p = lir_build_phi_typed(ctx, loop, kI32), *q = lir_build_phi_typed(ctx, loop, kI32);
    lir_node *i = lir_build_phi_typed(ctx, loop, kI32);
    lir_node *n = node(loop, kAdd, kI32, {i, i32(loop, 1)});
    // The branch reads only the first byte of this xor, so the loop ends when n and trips agree in
    // their low byte. For trips from 1 to 255 that is after exactly that many entries; for 1000000
    // (0xf4240) it is at n = 0x40, the 64th entry.
    lir_node *more = node(loop, kXor, kI32, {n, i32(loop, trips)});
    ASSERT_TRUE(lir_block_set_terminator(ctx, loop, LIR_TERM_BRANCH, more, loop, exit));
    ASSERT_TRUE(lir_phi_add_incoming(ctx, loop, p, a, entry) && lir_phi_add_incoming(ctx, loop, p, q, loop));
    // On the back edge p takes q and q takes p, so both inputs must be read before either phi is
    // written. Written one after the other, (1, 2) would become (2, 2) instead of (2, 1).
    ASSERT_TRUE(lir_phi_add_incoming(ctx, loop, q, b, entry) && lir_phi_add_incoming(ctx, loop, q, p, loop));
    ASSERT_TRUE(lir_phi_add_incoming(ctx, loop, i, zero, entry) && lir_phi_add_incoming(ctx, loop, i, n, loop));
    lir_node *values[2] = {p, q};
    ASSERT_TRUE(lir_block_set_return(ctx, exit, 2, values));
  }
};

TEST_F(InterpRun, PhisThatSwapExchangeTheirValuesEveryTrip) {
  buildSwapLoop(4);
  RunResult r = run(fn, 2);
  ASSERT_EQ(r.ok, 1);
  ASSERT_EQ(r.notFinished, 0);
  // Four entries of the loop: (1, 2), (2, 1), (1, 2), (2, 1).
  EXPECT_EQ(u32(r.results[0]), 2u);
  EXPECT_EQ(u32(r.results[1]), 1u);
  // The result views are scratch records dressed as constants.
  EXPECT_EQ(r.results[0]->opcode, LIR_OP_CONSTANT);
  // Results need a record each; with a shared one, both would show the same value.
  EXPECT_NE(r.results[0], r.results[1]);
}

TEST_F(InterpRun, BudgetBoundsTheRun) {
  buildSwapLoop(1000000); // does not end within any budget below
  struct {
    int budget;
    // The observer is called once per step paid for, so the count equals the budget and is 0 when
    // nothing may run. Running out is not a failure: ok stays 1.
    int observed;
  } cases[] = {{0, 0}, {1, 1}, {57, 57}};
  for (auto c : cases) {
    int calls = 0;
    RunResult r = run(fn, 2, c.budget, nullptr, nullptr,
                      [](lir_node *, void *data) {
                        // The counter arrives through observerData; returning 1 lets the run
                        // continue.
                        ++*static_cast<int *>(data);
                        return 1;
                      },
                      &calls);
    EXPECT_EQ(r.ok, 1) << c.budget;
    EXPECT_EQ(r.notFinished, 1) << c.budget;
    EXPECT_EQ(calls, c.observed) << c.budget;
  }
}

// Entering a block without nodes takes a step of the budget: a loop of empty blocks ends with the budget, and an
// empty block on the way to a return costs one.
TEST_F(InterpRun, EmptyBlocksTakeOneStepEach) {
  lir_block *entry = lir_block_new(ctx, fn), *loop = lir_block_new(ctx, fn);
  ASSERT_TRUE(lir_block_set_terminator(ctx, entry, LIR_TERM_BRANCH, nullptr, loop, nullptr));
  ASSERT_TRUE(lir_block_set_terminator(ctx, loop, LIR_TERM_BRANCH, nullptr, loop, nullptr));
  // No node is evaluated in this loop, so only the charge for entering a block can end the run.
  for (int budget : {0, 1, 10, 100000}) {
    RunResult r = run(fn, 2, budget);
    EXPECT_EQ(r.ok, 1) << budget;
    EXPECT_EQ(r.notFinished, 1) << budget;
  }

  lir_function *f = newFunction(1, kI32);
  lir_block *empty = lir_block_new(ctx, f), *exit = lir_block_new(ctx, f);
  ASSERT_TRUE(lir_block_set_terminator(ctx, empty, LIR_TERM_BRANCH, nullptr, exit, nullptr));
  lir_node *seven = i32(exit, 7);
  ASSERT_TRUE(lir_block_set_return(ctx, exit, 1, &seven));
  // The empty block, the constant, and the return: three steps.
  struct {
    int budget;
    // A budget of 2 pays for the empty block and the constant but not the return. A budget of 3 is
    // used up exactly and still finishes, so a run stops only when a step is due that it cannot
    // pay.
    int notFinished;
  } cases[] = {{1, 1}, {2, 1}, {3, 0}};
  for (auto c : cases) {
    RunResult r = run(f, 1, c.budget);
    EXPECT_EQ(r.ok, 1) << c.budget;
    EXPECT_EQ(r.notFinished, c.notFinished) << c.budget;
  }
}

TEST_F(InterpRun, ReturnFillsAtMostMaxResultsViews) {
  lir_block *entry = lir_block_new(ctx, fn);
  lir_node *values[2] = {i32(entry, 7), i32(entry, 9)};
  ASSERT_TRUE(lir_block_set_return(ctx, entry, 2, values));
  RunResult one = run(fn, 1);
  ASSERT_EQ(one.notFinished, 0);
  EXPECT_EQ(u32(one.results[0]), 7u);
  // run() fills its result slots with null beforehand, so null here means the interpreter did not
  // write past maxResults.
  EXPECT_EQ(one.results[1], nullptr);
  RunResult none = run(fn, 0);
  EXPECT_EQ(none.notFinished, 0);
  EXPECT_EQ(none.results[0], nullptr);
}

TEST_F(InterpRun, FunctionWithoutResultsFinishesAtItsExit) {
  lir_function *f = newFunction(0, 0);
  lir_block *entry = lir_block_new(ctx, f);
  i32(entry, 3);
  ASSERT_TRUE(lir_block_set_return(ctx, entry, 0, nullptr));
  // Asking for more results than the function returns is allowed; the extra slots stay null.
  RunResult r = run(f, 4);
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.notFinished, 0);
  EXPECT_EQ(r.results[0], nullptr);
}

TEST_F(InterpRun, BranchTestsOnlyTheFirstByteOfTheCondition) {
  struct Case {
    uint32_t condition;
    // 0x100 and 0xffffff00 are nonzero as integers, but their first byte in little-endian order is
    // 0, so they take the second target and give 22. 0xff has a nonzero first byte and gives 11.
    uint32_t expected;
  } cases[] = {{1, 11}, {0x100, 22}, {0xffffff00, 22}, {0x000000ff, 11}, {0, 22}};
  for (const Case &c : cases) {
    lir_function *f = newFunction(1, kI32);
    lir_block *entry = lir_block_new(ctx, f), *yes = lir_block_new(ctx, f), *no = lir_block_new(ctx, f);
    lir_node *cond = i32(entry, c.condition);
    ASSERT_TRUE(lir_block_set_terminator(ctx, entry, LIR_TERM_BRANCH, cond, yes, no));
    lir_node *a = i32(yes, 11), *b = i32(no, 22);
    ASSERT_TRUE(lir_block_set_return(ctx, yes, 1, &a));
    ASSERT_TRUE(lir_block_set_return(ctx, no, 1, &b));
    RunResult r = run(f, 1);
    ASSERT_EQ(r.notFinished, 0) << std::hex << c.condition;
    EXPECT_EQ(u32(r.results[0]), c.expected) << std::hex << c.condition;
  }
}

TEST_F(InterpRun, BranchWithoutControlNodeFollowsSideZero) {
  lir_block *entry = lir_block_new(ctx, fn), *yes = lir_block_new(ctx, fn), *no = lir_block_new(ctx, fn);
  ASSERT_TRUE(lir_block_set_terminator(ctx, entry, LIR_TERM_BRANCH, i32(entry, 1), yes, no));
  // Removing the control node keeps both targets. The constant 1 would have led to 11, so 22 shows
  // that the branch no longer looks at it and goes where a zero condition goes.
  ASSERT_TRUE(lir_block_set_control_node(entry, nullptr));
  lir_node *a = i32(yes, 11), *b = i32(no, 22);
  ASSERT_TRUE(lir_block_set_return(ctx, yes, 1, &a));
  ASSERT_TRUE(lir_block_set_return(ctx, no, 1, &b));
  RunResult r = run(fn, 1);
  ASSERT_EQ(r.notFinished, 0);
  EXPECT_EQ(u32(r.results[0]), 22u);
}

TEST_F(InterpRun, UndefAndNoValueOpcodesReadZero) {
  lir_block *entry = lir_block_new(ctx, fn);
  lir_function *f = newFunction(5, kI32);
  lir_block *b = lir_block_new(ctx, f);
  std::vector<lir_node *> values;
  for (lir_opcode op : {LIR_OP_UNDEF, LIR_OP_FDIV, LIR_OP_PROJECTIVE_DIVIDE_1, LIR_OP_PROJECTIVE_DIVIDE_2,
                        LIR_OP_PROJECTIVE_DIVIDE_3})
    values.push_back(node(b, op, kI32));
  ASSERT_TRUE(lir_block_set_return(ctx, b, 5, values.data()));
  // No client is passed, so a finished run also shows that the interpreter handles these opcodes
  // itself instead of declining them.
  RunResult r = run(f, 5);
  ASSERT_EQ(r.notFinished, 0);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(lir_const_get_u64(r.results[i], 0), 0u) << i;
  ASSERT_TRUE(lir_block_set_return(ctx, entry, 0, nullptr));
}

TEST_F(InterpRun, ClientEvaluatesWhatTheDispatcherDoesNot) {
  lir_block *entry = lir_block_new(ctx, fn);
  lir_node *custom = node(entry, kUnevaluated, kI32, {i32(entry, 5)});
  lir_node *sum = node(entry, kAdd, kI32, {custom, i32(entry, 1)});
  ASSERT_TRUE(lir_block_set_return(ctx, entry, 1, &sum));
  // The client writes the result straight into the node's value buffer, four bytes for a kI32, and
  // returns 1 to say it is done. The add then reads it like any other operand: 42 + 1 = 43.
  auto writes42 = [](lir_node *n, void *) {
    uint32_t v = 42;
    memcpy(n->value, &v, 4);
    return 1;
  };
  RunResult withClient = run(fn, 1, 100, writes42, nullptr);
  ASSERT_EQ(withClient.notFinished, 0);
  EXPECT_EQ(u32(withClient.results[0]), 43u);
  // A client that returns 0 ends the run as unfinished, just as having no client does; neither
  // makes ok 0.
  RunResult refused = run(fn, 1, 100, [](lir_node *, void *) { return 0; }, nullptr);
  EXPECT_EQ(refused.ok, 1);
  EXPECT_EQ(refused.notFinished, 1);
  RunResult noClient = run(fn, 1);
  EXPECT_EQ(noClient.notFinished, 1);
}

TEST_F(InterpRun, ObserverStopsTheRun) {
  buildSwapLoop(3);
  // The observer counts 3, 2, 1 and then 0, where it returns 0 and stops the run. A further call
  // would leave -1, so the final 0 proves there was none.
  int left = 4;
  RunResult r = run(fn, 2, 1000, nullptr, nullptr,
                    [](lir_node *, void *data) { return --*static_cast<int *>(data) > 0 ? 1 : 0; }, &left);
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.notFinished, 1);
  EXPECT_EQ(left, 0);
}

TEST_F(InterpRun, PhiWithoutInputAlongTheEdgeTakenStopsUnfinished) {
  // Entry-block phi.
  lir_function *f = newFunction(1, kI32);
  lir_block *entry = lir_block_new(ctx, f);
  // The entry block is not reached along an edge, so its phi has no input to pick.
  lir_node *phi = lir_build_phi_typed(ctx, entry, kI32);
  ASSERT_TRUE(lir_block_set_return(ctx, entry, 1, &phi));
  RunResult r = run(f, 1);
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.notFinished, 1);
  // A phi with an input only along another edge.
  lir_block *e = lir_block_new(ctx, fn), *other = lir_block_new(ctx, fn), *join = lir_block_new(ctx, fn);
  ASSERT_TRUE(lir_block_set_terminator(ctx, e, LIR_TERM_BRANCH, nullptr, join, nullptr));
  ASSERT_TRUE(lir_block_set_terminator(ctx, other, LIR_TERM_BRANCH, nullptr, join, nullptr));
  lir_node *p = lir_build_phi_typed(ctx, join, kI32);
  ASSERT_TRUE(lir_phi_add_incoming(ctx, join, p, i32(other, 4), other));
  ASSERT_TRUE(lir_block_set_return(ctx, join, 1, &p));
  RunResult stopped = run(fn, 1);
  EXPECT_EQ(stopped.ok, 1);
  EXPECT_EQ(stopped.notFinished, 1);
}

TEST_F(InterpRun, BlockWithoutTerminatorStopsUnfinished) {
  lir_block *entry = lir_block_new(ctx, fn);
  i32(entry, 1);
  RunResult r = run(fn, 1);
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.notFinished, 1);
}

TEST_F(InterpRun, NoFreeMarkFailsWithoutTakingOne) {
  buildSwapLoop(2);
  // marks_in_use has one bit per mark, so three held marks give 7, and that leaves none for the
  // run. It must fail and leave the mask as it was.
  lir_mark held[3];
  for (lir_mark &m : held)
    m = lir_graph_new_mark(fn->nodes);
  RunResult r = run(fn, 2);
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(fn->nodes->marks_in_use, 7u);
  for (lir_mark m : held)
    lir_graph_release_mark(fn->nodes, m);
  // Many runs in a row: each takes and gives back its mark.
  for (int i = 0; i < 10; ++i) {
    // Budgets 0 to 9 all fall short: three entry constants, two loop entries of at least four
    // nodes and the return need 12 steps or more. A run that kept its mark would use up the three
    // marks and make a later ok 0.
    RunResult again = run(fn, 2, i); // stopped by the budget
    EXPECT_EQ(again.ok, 1);
    EXPECT_EQ(again.notFinished, 1);
  }
  EXPECT_EQ(run(fn, 2).notFinished, 0);
}

TEST(InterpRunPool, AllocationFailureReturnsZeroAndGivesTheMarkBack) {
  // Fail after every possible number of pool blocks; a tiny block size makes each buffer a fresh block.
  bool sawFailure = false, sawSuccess = false;
  // k rises until a run succeeds, so each allocation the run makes gets its turn to fail; 40 only
  // caps the search.
  for (long k = 0; k < 40 && !sawSuccess; ++k) {
    InterpModule m(256);
    lir_function *f = m.newFunction(1, kI32);
    lir_block *entry = lir_block_new(m.ctx, f);
    lir_node *sum = nullptr;
    uint32_t one = 1;
    lir_node *prev = lir_build_const_u32(m.ctx, entry, kI32, 1, &one);
    // Each add doubles the value before it, so eight of them turn 1 into 256, and the run needs
    // buffers for a chain of nodes.
    for (int i = 0; i < 8; ++i)
      prev = sum = m.node(entry, kAdd, kI32, {prev, prev});
    ASSERT_TRUE(lir_block_set_return(m.ctx, entry, 1, &sum));
    // The limit is set after the function is built, so that it hits the run's allocations and not
    // the builder's.
    m.testPool.failAfter(k);
    RunResult r = m.run(f, 1);
    EXPECT_EQ(f->nodes->marks_in_use, 0u) << k;
    if (r.ok == 0) {
      sawFailure = true;
    } else {
      sawSuccess = true;
      EXPECT_EQ(r.notFinished, 0);
      EXPECT_EQ(u32(r.results[0]), 256u);
    }
  }
  // Both outcomes must occur, or the loop would have tested only one of the two paths.
  EXPECT_TRUE(sawFailure);
  EXPECT_TRUE(sawSuccess);
}

} // namespace
