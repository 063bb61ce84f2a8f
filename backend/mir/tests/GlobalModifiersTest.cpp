//===- GlobalModifiersTest.cpp - Combining modifier summaries -------------===//

#include "../../target/tests/TestTargets.h"
#include "SarvothMIRPasses.h"
#include "SarvothSubtarget.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"

#include "gtest/gtest.h"

using namespace llvm;

namespace {

constexpr uint32_t lane(uint32_t L) { return L; }
constexpr uint32_t conversion(uint32_t C) { return C << 8; }
constexpr uint32_t Abs = 1 << 16;
constexpr uint32_t Neg = 1 << 24;

// The lane codes a user's source (rows) and a modifier instruction
// (columns) combine to; 0 refuses.
TEST(GlobalModifiersTest, LaneTable) {
  const unsigned UserCodes[] = {1, 2, 3, 5, 6};
  const unsigned ModifierCodes[] = {0, 1, 2, 3, 4, 5, 6};
  const unsigned Expected[5][7] = {
      // M: 0  1  2  3  4  5  6
      {1, 0, 0, 1, 1, 2, 2}, // U 1
      {2, 0, 0, 1, 2, 1, 2}, // U 2
      {3, 0, 0, 3, 3, 6, 6}, // U 3
      {5, 0, 0, 3, 5, 4, 6}, // U 5
      {6, 0, 0, 3, 6, 3, 6}, // U 6
  };
  for (unsigned R = 0; R < 5; ++R)
    for (unsigned C = 0; C < 7; ++C) {
      uint32_t Result = 0;
      // Both carry something, so neither side is taken unchanged.
      bool Combined =
          Sarvoth::combineModifierSummaries(lane(ModifierCodes[C]) | Abs, lane(UserCodes[R]), Result);
      EXPECT_EQ(Combined, Expected[R][C] != 0) << "U" << UserCodes[R] << " M" << ModifierCodes[C];
      if (Combined)
        EXPECT_EQ(Result & 0xFF, Expected[R][C]) << "U" << UserCodes[R] << " M" << ModifierCodes[C];
    }
  // A user's code 0 or 4 takes the instruction's.
  for (unsigned U : {0u, 4u})
    for (unsigned M : ModifierCodes) {
      uint32_t Result = 0;
      ASSERT_TRUE(Sarvoth::combineModifierSummaries(lane(M) | Abs, lane(U) | Neg, Result));
      EXPECT_EQ(Result & 0xFF, M);
    }
}

TEST(GlobalModifiersTest, ConversionAbsoluteValueAndNegation) {
  struct Case {
    uint32_t M, U;
    bool Combined;
    uint32_t Result;
  } Cases[] = {
      // Conversions do not stack; one of them passes through.
      {conversion(1), conversion(2), false, 0},
      {conversion(3) | lane(1), Neg, true, conversion(3) | lane(1) | Neg},
      {Abs, conversion(2) | lane(1), true, conversion(2) | lane(1) | Abs},
      // A negation cancels a negation and cannot go under an absolute value.
      {Neg, Neg | lane(1), true, lane(1)},
      {Neg, lane(1), true, lane(1) | Neg},
      {Neg, Abs | lane(1), false, 0},
      {Neg | Abs | lane(3), lane(1), false, 0},
      // The absolute value goes first, so the user's negation stays.
      {Abs, Neg | lane(1), true, lane(1) | Abs | Neg},
      {Abs, Abs | lane(1), true, lane(1) | Abs},
      // Nothing on one side takes the other unchanged.
      {0, Neg | Abs | lane(6), true, Neg | Abs | lane(6)},
      {Neg | lane(5), 0, true, Neg | lane(5)},
  };
  for (const Case &C : Cases) {
    uint32_t Result = 0;
    EXPECT_EQ(Sarvoth::combineModifierSummaries(C.M, C.U, Result), C.Combined) << std::hex << C.M << " " << C.U;
    if (C.Combined)
      EXPECT_EQ(Result, C.Result) << std::hex << C.M << " " << C.U;
  }
}

// A negation whose instruction lacks its destination modifier operand is
// not a modifier instruction the pass knows: it stays, and its user keeps
// reading it. The same negation with the operand folds, so the refusal is
// the operand's absence and nothing else.
TEST(GlobalModifiersTest, NegationWithoutDestinationModifierIsNotFolded) {
  auto TM = sarvoth_test::makeTargetMachine("sarvoth32", "tWOx.r0p1");
  for (bool WithDstMod : {true, false}) {
    sarvoth_test::MachineFunctionFixture Fixture(*TM);
    MachineFunction &MF = *Fixture.MF;
    MachineRegisterInfo &MRI = MF.getRegInfo();
    const TargetInstrInfo &TII = *MF.getSubtarget().getInstrInfo();
    MachineBasicBlock *B = MF.CreateMachineBasicBlock();
    MF.push_back(B);
    const Register X = MRI.createVirtualRegister(&Sarvoth::GPRegsRegClass);
    const Register N = MRI.createVirtualRegister(&Sarvoth::GPRegsRegClass);
    const Register Sum = MRI.createVirtualRegister(&Sarvoth::GPRegsRegClass);
    BuildMI(B, DebugLoc(), TII.get(TargetOpcode::IMPLICIT_DEF), X);
    MachineInstrBuilder Neg = BuildMI(B, DebugLoc(), TII.get(Sarvoth::FMA_FNEG_f32_R), N).addReg(X).addImm(0);
    if (WithDstMod)
      Neg.addImm(0);
    MachineInstr *User = BuildMI(B, DebugLoc(), TII.get(Sarvoth::FMA_FADD_f32_RR), Sum)
                             .addReg(N).addImm(0).addReg(X).addImm(0).addImm(0);
    BuildMI(B, DebugLoc(), TII.get(Sarvoth::PSEUDO_RET)).addImm(0).addReg(Sum, RegState::Implicit);

    std::unique_ptr<FunctionPass> Pass(createSarvothGlobalModifiersPass());
    const bool Changed = sarvoth_test::runMachineFunctionPass(*Pass, MF);
    EXPECT_EQ(Changed, WithDstMod);
    // FMA_FADD_f32_RR holds src0's negation at bit 7 of its modifier word.
    EXPECT_EQ(User->getOperand(1).getReg(), WithDstMod ? X : N);
    EXPECT_EQ(User->getOperand(2).getImm(), WithDstMod ? 128 : 0);
    EXPECT_EQ(MRI.use_nodbg_empty(N), WithDstMod);
  }
}

} // namespace
