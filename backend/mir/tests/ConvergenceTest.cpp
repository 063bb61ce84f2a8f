//===- ConvergenceTest.cpp - Block order after allocation -----------------===//

#include "../../sched/tests/MIRFixture.h"

#include "SarvothMIRPasses.h"

#include "gtest/gtest.h"

#include <memory>
#include <string>
#include <vector>

using namespace llvm;
using namespace sarvoth_test;

namespace {

/// Two functions of the lit test: in "below_first" bb.5 has the
/// predecessors bb.3 and bb.7, in "last_above" bb.7 and bb.9.
const char MIR[] = R"(
---
name: below_first
tracksRegLiveness: true
body: |
  bb.0:
    successors: %bb.1, %bb.7
    liveins: $r0, $r1
    ADD_BRANCH_i32_RRR $r0, 0, $r1, 0, %bb.7, 0, 40960

  bb.1:
    successors: %bb.2
    liveins: $r0, $r1

  bb.2:
    successors: %bb.3, %bb.4
    liveins: $r0, $r1
    ADD_BRANCH_i32_RRR $r0, 0, $r1, 0, %bb.4, 0, 40960

  bb.3:
    successors: %bb.5
    ADD_JUMP_I %bb.5, 0, 0

  bb.4:
    PSEUDO_RET 0

  bb.5:
    successors: %bb.6

  bb.6:
    PSEUDO_RET 0

  bb.7:
    successors: %bb.5
    ADD_JUMP_I %bb.5, 0, 0
...
---
name: last_above
tracksRegLiveness: true
body: |
  bb.0:
    successors: %bb.1, %bb.9
    liveins: $r0, $r1
    ADD_BRANCH_i32_RRR $r0, 0, $r1, 0, %bb.9, 0, 40960

  bb.1:
    successors: %bb.2, %bb.7
    liveins: $r0, $r1
    ADD_BRANCH_i32_RRR $r0, 0, $r1, 0, %bb.7, 0, 40960

  bb.2:
    successors: %bb.3

  bb.3:
    successors: %bb.4

  bb.4:
    PSEUDO_RET 0

  bb.5:
    successors: %bb.6

  bb.6:
    PSEUDO_RET 0

  bb.7:
    successors: %bb.5, %bb.8
    liveins: $r0, $r1
    ADD_BRANCH_i32_RRR $r0, 0, $r1, 0, %bb.5, 0, 40960

  bb.8:
    successors: %bb.4
    ADD_JUMP_I %bb.4, 0, 0

  bb.9:
    successors: %bb.5
    ADD_JUMP_I %bb.5, 0, 0
...
)";

std::vector<int> layoutAfterPass(MachineFunction &MF) {
  std::unique_ptr<FunctionPass> Pass(createSarvothConvergencePass());
  EXPECT_TRUE(runMachineFunctionPass(*Pass, MF));
  std::vector<int> Numbers;
  for (MachineBasicBlock &B : MF)
    Numbers.push_back(B.getNumber());
  return Numbers;
}

/// Moves the edge From -> To to the end of To's predecessor list.
void movePredecessorLast(MachineFunction &MF, unsigned From, unsigned To) {
  MachineBasicBlock *F = MF.getBlockNumbered(From), *T = MF.getBlockNumbered(To);
  F->removeSuccessor(T);
  if (F->hasSuccessorProbabilities())
    F->addSuccessor(T, BranchProbability::getUnknown());
  else
    F->addSuccessorWithoutProb(T);
}

TEST(ConvergenceTest, PredecessorChoiceFollowsTheListOrder) {
  // The unmarked predecessor numbered highest below the block wins whatever
  // its place in the list: bb.5's predecessors as 7, 3 lead through 3 just
  // as 3, 7 do.
  for (bool Reversed : {false, true}) {
    SCOPED_TRACE(Reversed);
    MIRFixture Fixture(MIR);
    MachineFunction &MF = Fixture.mf("below_first");
    if (Reversed)
      movePredecessorLast(MF, 3, 5);
    ASSERT_EQ(MF.getBlockNumbered(5)->pred_size(), 2u);
    EXPECT_EQ((*MF.getBlockNumbered(5)->pred_begin())->getNumber(), Reversed ? 7 : 3);
    EXPECT_EQ(layoutAfterPass(MF), (std::vector<int>{0, 1, 2, 3, 7, 5, 6, 4}));
  }
  // With both above it, the last in the list wins: 7, 9 lead through 9,
  // 9, 7 through 7.
  {
    MIRFixture Fixture(MIR);
    EXPECT_EQ(layoutAfterPass(Fixture.mf("last_above")), (std::vector<int>{0, 9, 1, 7, 5, 6, 2, 3, 8, 4}));
  }
  {
    MIRFixture Fixture(MIR);
    MachineFunction &MF = Fixture.mf("last_above");
    movePredecessorLast(MF, 7, 5);
    EXPECT_EQ((*MF.getBlockNumbered(5)->pred_begin())->getNumber(), 9);
    EXPECT_EQ(layoutAfterPass(MF), (std::vector<int>{0, 1, 7, 9, 5, 6, 2, 3, 8, 4}));
  }
}

} // namespace
