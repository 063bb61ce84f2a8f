//===- MIBuilderTest.cpp - Building instructions by role ------------------===//

#include "TestTargets.h"

#include "SarvothInstrInfo.h"
#include "SarvothMIBuilder.h"
#include "SarvothModifiers.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineInstrBundle.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "SarvothISAInfo.h"
#include "llvm/IR/DebugInfoMetadata.h"

#include "gtest/gtest.h"

using namespace llvm;
using namespace sarvoth_test;

namespace {

// Checks the builder that assembles machine instructions operand by operand. A build call opens an
// instruction and sets a cursor on its sources; the operand calls then append a source and, where
// the opcode has one, its modifier word. finish appends the destination word and may switch the
// opcode to the form that fits the kinds of sources given. The fixture points the shared builder
// at one empty block, and the tests read the result back by operand index, which makes the operand
// layout the main rule under test.
class MIBuilderTest : public ::testing::Test {
protected:
  MIBuilderTest() : TM(makeTargetMachine("sarvoth32", "tQAx")), Fixture(*TM), TII(*TM->getInstrInfo()) {
    MachineFunction &MF = *Fixture.MF;
    MBB = MF.CreateMachineBasicBlock();
    MF.push_back(MBB);
    // The builder comes from the instruction info and is shared, so its fields have to be pointed
    // at this test's function before use.
    B = &TII.getMIBuilder();
    B->MBB = MBB;
    // Null means that new instructions go to the end of MBB.
    B->InsertPt = nullptr;
    B->TII = &TII;
    B->MRI = &MF.getRegInfo();
    B->Context = &Fixture.Context;
  }

  // Appends through BuildMI without touching B, so a test can place neighbours while the builder
  // keeps its state.
  MachineInstr *add(unsigned Opcode) { return BuildMI(MBB, DebugLoc(), TII.get(Opcode)).addImm(0).getInstr(); }

  // The word expected for modifier 0, taken from the opcode that getAvailableOpcode gives for this
  // subtarget. It comes unshifted; for a destination word the caller shifts it left by four.
  uint64_t defaultWord(unsigned Opcode, OperandRole Role) {
    return Sarvoth::getRoleDefaultWord(Sarvoth::ModifierRoleCursor(Sarvoth::getAvailableOpcode(Opcode, Fixture.MF->getSubtarget()), Role));
  }

  // Declared first because Fixture and TII are initialised from it.
  std::unique_ptr<SarvothTargetMachine> TM;
  MachineFunctionFixture Fixture;
  const SarvothInstrInfo &TII;
  MachineBasicBlock *MBB;
  SarvothMIBuilder *B;
};

TEST_F(MIBuilderTest, OneBuilderFromTheInstructionInfo) {
  EXPECT_EQ(&TII.getMIBuilder(), B);
  SarvothMIBuilder Fresh;
  EXPECT_EQ(Fresh.MI, nullptr);
  EXPECT_EQ(Fresh.Desc, nullptr);
  EXPECT_EQ(Fresh.Opcode, 0u);
  EXPECT_TRUE(Fresh.Finished);
  EXPECT_TRUE(Fresh.Cursor.atEnd());
}

TEST_F(MIBuilderTest, WhereInstructionsGo) {
  // Without an insertion point: at the end, without a debug location.
  MachineInstr *First = add(Sarvoth::FMA_NOP_i32);
  buildMIBefore(*B, Sarvoth::ADD_NOP_i32);
  EXPECT_EQ(&MBB->back(), B->MI);
  EXPECT_FALSE(B->MI->getDebugLoc());
  EXPECT_EQ(B->Opcode, unsigned(Sarvoth::ADD_NOP_i32));
  EXPECT_FALSE(B->Finished);
  // A NOP has no source: the cursor has ended.
  EXPECT_TRUE(B->Cursor.atEnd());
  B->finish(0);

  // A bundle of three: in front of its second member the new instruction
  // joins the bundle; in front of the BUNDLE head it stays outside.
  MachineInstr *A = add(Sarvoth::FMA_NOP_i32), *C = add(Sarvoth::ADD_NOP_i32);
  // Puts a BUNDLE head in front of A and ties A and C to it, which is why the head is found one
  // step before A.
  finalizeBundle(*MBB, A->getIterator(), std::next(C->getIterator()));
  MachineInstr *Head = &*std::prev(A->getIterator());
  ASSERT_TRUE(Head->isBundle());
  DILocation *Loc = DILocation::get(Fixture.Context, 7, 0, DIFile::get(Fixture.Context, "f.cl", "/"));
  C->setDebugLoc(DebugLoc(Loc));
  B->InsertPt = C;
  buildMIBefore(*B, Sarvoth::FMA_NOP_i32);
  MachineInstr *Inside = B->MI;
  EXPECT_TRUE(Inside->isBundledWithPred());
  EXPECT_TRUE(Inside->isBundledWithSucc());
  EXPECT_EQ(std::next(Inside->getIterator()), C->getIterator());
  EXPECT_EQ(Inside->getDebugLoc().getLine(), 7u);
  // The size leaves out the head and counts A, the new instruction and C.
  EXPECT_EQ(Head->getBundleSize(), 3u);

  B->InsertPt = Head;
  buildMIBefore(*B, Sarvoth::ADD_NOP_i32);
  EXPECT_FALSE(B->MI->isBundled());
  EXPECT_EQ(std::next(B->MI->getIterator()), Head->getIterator());
  // The NOP appended at the start stands between First and the new instruction, so the order is
  // First, that NOP, the new one, Head.
  EXPECT_EQ(&*std::next(First->getIterator()), &*std::prev(B->MI->getIterator()));
}

TEST_F(MIBuilderTest, SourcesTakeTheirModifierWords) {
  buildMIBefore(*B, Sarvoth::ADD_FADD_f32_RR);
  // The definition is added straight to the instruction, since addISAOperand handles sources and
  // would move the cursor on.
  B->MI->addOperand(MachineOperand::CreateReg(Sarvoth::R3, /*isDef=*/true));
  // A register that was a dead definition elsewhere comes in as a plain use.
  MachineOperand Dead = MachineOperand::CreateReg(Sarvoth::R1, /*isDef=*/true, /*isImp=*/false, /*isKill=*/false,
                                                  /*isDead=*/true);
  addISAOperand(*B, Dead, 0);
  uint16_t Neg = uint16_t(Sarvoth::lookupModifierName("neg"));
  addISAOperand(*B, MachineOperand::CreateImm(0x3f800000), Neg);
  EXPECT_TRUE(B->Cursor.atEnd());
  B->finish(0);
  MachineInstr &MI = *B->MI;
  // The layout is the definition, then each source followed by its modifier word, then the
  // destination word: with two sources, 1 + 2 * 2 + 1 = 6.
  ASSERT_EQ(MI.getNumOperands(), 6u);
  const MachineOperand &Src0 = MI.getOperand(1);
  EXPECT_TRUE(Src0.isReg() && !Src0.isDef() && !Src0.isDead() && !Src0.isKill() && !Src0.isImplicit());
  EXPECT_EQ(Src0.getReg(), unsigned(Sarvoth::R1));
  // Modifier 0: every field at its default. A modifier: that field set, the
  // others at their defaults.
  EXPECT_EQ(uint64_t(MI.getOperand(2).getImm()), defaultWord(Sarvoth::ADD_FADD_f32_RR, OperandRole::Src0Mod));
  uint64_t Negated = 0;
  Sarvoth::encodeModifiers(Sarvoth::ModifierRoleCursor(Sarvoth::ADD_FADD_f32_RR, sourceModifierRole(1)), &Neg, 1,
                           Negated, true);
  // Guards the next check, which could otherwise pass even if neg had no effect on the word.
  EXPECT_NE(Negated, defaultWord(Sarvoth::ADD_FADD_f32_RR, sourceModifierRole(1)));
  EXPECT_EQ(uint64_t(MI.getOperand(4).getImm()), Negated);
  // The destination word is stored shifted left by four, while source words are stored as encoded.
  EXPECT_EQ(uint64_t(MI.getOperand(5).getImm()), defaultWord(Sarvoth::ADD_FADD_f32_RR, OperandRole::DstMod) << 4);
  // The immediate second source picks the form that takes one there.
  EXPECT_EQ(MI.getOpcode(), unsigned(Sarvoth::ADD_FADD_f32_RI));
  EXPECT_EQ(B->Opcode, unsigned(Sarvoth::ADD_FADD_f32_RI));
  EXPECT_TRUE(B->Finished);

  // A destination modifier given to finish.
  buildMIBefore(*B, Sarvoth::ADD_FADD_f32_RR);
  B->MI->addOperand(MachineOperand::CreateReg(Sarvoth::R3, /*isDef=*/true));
  addISARegOperand(*B, Sarvoth::R1, 0);
  addISARegOperand(*B, Sarvoth::R2, 0);
  uint16_t Clamp = uint16_t(Sarvoth::lookupModifierName("clamp_0_1"));
  // Code 0 asks for the defaults, so with it the checks below would say nothing about clamping.
  ASSERT_NE(Clamp, 0);
  B->finish(Clamp);
  uint64_t Clamped = 0;
  Sarvoth::encodeModifiers(Sarvoth::ModifierRoleCursor(Sarvoth::ADD_FADD_f32_RR, OperandRole::DstMod), &Clamp, 1,
                           Clamped, true);
  EXPECT_EQ(uint64_t(B->MI->getOperand(5).getImm()), Clamped << 4);
  EXPECT_EQ(B->MI->getOpcode(), unsigned(Sarvoth::ADD_FADD_f32_RR));

  // An immediate in the second place.
  buildMIBefore(*B, Sarvoth::FMA_FMA_f32_RRR);
  B->MI->addOperand(MachineOperand::CreateReg(Sarvoth::R3, /*isDef=*/true));
  addISARegOperand(*B, Sarvoth::R1, 0);
  addISAOperand(*B, MachineOperand::CreateImm(4), 0);
  addISARegOperand(*B, Sarvoth::R2, 0);
  B->finish(0);
  // The letters at the end of the opcode follow the sources in order: an immediate between two
  // registers turns RRR into RIR.
  EXPECT_EQ(B->MI->getOpcode(), unsigned(Sarvoth::FMA_FMA_f32_RIR));
}

TEST_F(MIBuilderTest, OperandsPastTheLastSourceAndPseudoOpcodes) {
  // A generic opcode: the register alone.
  buildMIBefore(*B, TargetOpcode::COPY);
  B->MI->addOperand(MachineOperand::CreateReg(Sarvoth::R3, /*isDef=*/true));
  addISARegOperand(*B, Sarvoth::R1, 0);
  EXPECT_EQ(B->MI->getNumOperands(), 2u);

  // A pseudo whose register sources carry modifier words, then one whose
  // sources have none.
  buildMIBefore(*B, Sarvoth::__MODS_1_T);
  B->MI->addOperand(MachineOperand::CreateReg(Sarvoth::R3, /*isDef=*/true));
  addISARegOperand(*B, Sarvoth::R1, 0);
  // The definition, the source and its modifier word.
  EXPECT_EQ(B->MI->getNumOperands(), 3u);
  buildMIBefore(*B, Sarvoth::CLAUSE_BEGIN);
  addISAOperand(*B, MachineOperand::CreateImm(0x1800), 0);
  EXPECT_EQ(B->MI->getNumOperands(), 1u);
  EXPECT_TRUE(B->Cursor.atEnd());

  // Once the sources are done, an operand comes without a modifier word.
  buildMIBefore(*B, Sarvoth::FMA_MOV_i32_R);
  B->MI->addOperand(MachineOperand::CreateReg(Sarvoth::R3, /*isDef=*/true));
  addISARegOperand(*B, Sarvoth::R1, 0);
  addISARegOperand(*B, Sarvoth::R2, 0);
  // The opcode has one source, so R1 gets a word and R2 arrives after the cursor has ended:
  // definition, R1, word, R2.
  EXPECT_EQ(B->MI->getNumOperands(), 4u);
  EXPECT_TRUE(B->MI->getOperand(3).isReg());
}

TEST_F(MIBuilderTest, NoFormTakesTheSources) {
  // Registers where the only form reads immediates.
  buildMIBefore(*B, Sarvoth::ADD_INSTANCE_INDEX_PRE_INC_III);
  B->MI->addOperand(MachineOperand::CreateReg(Sarvoth::R3, /*isDef=*/true));
  for (unsigned Reg : {Sarvoth::R1, Sarvoth::R2, Sarvoth::R4})
    addISARegOperand(*B, Reg, 0);
  // The form is chosen in finish, so adding the registers succeeds and the stop comes here, in the
  // child process of the death test.
  EXPECT_DEATH(B->finish(0), "no form of ADD_INSTANCE_INDEX_PRE_INC_III takes sources of shape 0x300");
}

TEST_F(MIBuilderTest, DefinitionsByWidthClass) {
  MachineRegisterInfo &MRI = Fixture.MF->getRegInfo();
  // Narrow and Wide are outputs: buildNewDef creates a virtual register of the class that fits the
  // opcode's width and stores it there. Kept goes in with a register already set, and COPY, with
  // width class 3, uses it unchanged.
  Register Narrow, Wide, Kept = Sarvoth::R7;
  B->buildNewDef(Sarvoth::FMA_FADD_f32_RR, Narrow);
  EXPECT_EQ(MRI.getRegClass(Narrow), &Sarvoth::GPRegsRegClass);
  EXPECT_EQ(B->MI->getOperand(0).getReg(), Narrow);
  EXPECT_TRUE(B->MI->getOperand(0).isDef());
  B->buildNewDef(Sarvoth::FMA_FADD_f64_RR, Wide);
  EXPECT_EQ(MRI.getRegClass(Wide), &Sarvoth::GP64RegsRegClass);
  // An opcode outside the units defines the caller's register.
  ASSERT_EQ(getSarvothISAInfo().getClauseWidthClass(TargetOpcode::COPY), 3u);
  B->buildNewDef(TargetOpcode::COPY, Kept);
  EXPECT_EQ(Kept, Register(Sarvoth::R7));
  EXPECT_EQ(B->MI->getOperand(0).getReg(), Register(Sarvoth::R7));
  // COPY has no modifier words: the source alone.
  B->addUse(Sarvoth::R1);
  EXPECT_EQ(B->MI->getNumOperands(), 2u);
}

TEST_F(MIBuilderTest, NegationShiftedOnlyInTheDestination) {
  uint16_t Neg = SarvothMod::neg;
  ASSERT_EQ(Neg, Sarvoth::lookupModifierName("neg"));
  // The exponent's negation in the destination word, shifted.
  B->buildDef(Sarvoth::FMA_FREXPE_f32_R, Sarvoth::R2).addUse(Sarvoth::R1).finish(Neg);
  uint64_t Dst = 0;
  // The encoded word serves as the expected value only if first is false, hence the ASSERT before
  // it is compared.
  ASSERT_FALSE(Sarvoth::encodeModifiers(Sarvoth::ModifierRoleCursor(Sarvoth::FMA_FREXPE_f32_R, OperandRole::DstMod),
                                        &Neg, 1, Dst, true).first);
  EXPECT_NE(Dst, defaultWord(Sarvoth::FMA_FREXPE_f32_R, OperandRole::DstMod));
  ASSERT_EQ(B->MI->getNumOperands(), 4u);
  EXPECT_EQ(uint64_t(B->MI->getOperand(3).getImm()), Dst << 4);
  // A negated source: its own word, unshifted.
  B->buildDef(Sarvoth::FMA_FMA_f32_RRR, Sarvoth::R2).addUse(Sarvoth::R1).addNegUse(Sarvoth::R3).addUse(Sarvoth::R4)
      .finish(0);
  uint64_t Src = 0;
  ASSERT_FALSE(Sarvoth::encodeModifiers(Sarvoth::ModifierRoleCursor(Sarvoth::FMA_FMA_f32_RRR, sourceModifierRole(1)),
                                        &Neg, 1, Src, true).first);
  EXPECT_NE(Src, defaultWord(Sarvoth::FMA_FMA_f32_RRR, sourceModifierRole(1)));
  // Counting sources from 0, source n has its register at operand 1 + 2n and its word at 2 + 2n,
  // so operand 4 belongs to the negated R3. The next check shows that its neighbour R1 keeps the
  // default word.
  EXPECT_EQ(uint64_t(B->MI->getOperand(4).getImm()), Src);
  EXPECT_EQ(uint64_t(B->MI->getOperand(2).getImm()), defaultWord(Sarvoth::FMA_FMA_f32_RRR, OperandRole::Src0Mod));

  // Two destination codes at once.
  uint16_t Two[] = {SarvothMod::gt, SarvothMod::m1};
  // finish2 puts both codes into the one destination word. Calling finish twice is no substitute,
  // because each call appends a word, as the jump test below shows.
  B->buildDef(Sarvoth::FMA_FCMP_f32_RR, Sarvoth::R2).addUse(Sarvoth::R1).addImm(0x3f800000).finish2(Two[0], Two[1]);
  uint64_t Both = 0;
  ASSERT_FALSE(Sarvoth::encodeModifiers(Sarvoth::ModifierRoleCursor(Sarvoth::FMA_FCMP_f32_RR, OperandRole::DstMod), Two,
                                        2, Both, true).first);
  EXPECT_EQ(uint64_t(B->MI->getOperand(5).getImm()), Both << 4);
  EXPECT_EQ(B->MI->getOpcode(), unsigned(Sarvoth::FMA_FCMP_f32_RI));
}

TEST_F(MIBuilderTest, SourcesOfEveryKind) {
  LLVMContext &Ctx = Fixture.Context;
  // The low and high uses of D1 name the same register with subreg_0 and subreg_1. The immediate
  // in third place selects the RRI form.
  B->buildDef(Sarvoth::FMA_FMA_f32_RRR, Sarvoth::R4).addLoUse(Sarvoth::D1).addHiUse(Sarvoth::D1).addImm(-64).finish(0);
  MachineInstr &MI = *B->MI;
  EXPECT_EQ(MI.getOpcode(), unsigned(Sarvoth::FMA_FMA_f32_RRI));
  EXPECT_EQ(MI.getOperand(1).getSubReg(), unsigned(Sarvoth::subreg_0));
  EXPECT_EQ(MI.getOperand(3).getSubReg(), unsigned(Sarvoth::subreg_1));
  EXPECT_EQ(MI.getOperand(5).getImm(), -64);

  B->buildDef(Sarvoth::FMA_FMA_f32_RRR, Sarvoth::R4)
      .addSubRegUse(Sarvoth::Q1, Sarvoth::subreg_2)
      .addFloatImm(1.0f)
      .addDoubleImm(0.5)
      .finish(0);
  const MachineOperand &F = B->MI->getOperand(3), &Dbl = B->MI->getOperand(5);
  ASSERT_TRUE(F.isFPImm() && Dbl.isFPImm());
  // Floating-point constants are unique within a context, so this pointer comparison works because
  // the builder was given the same context. The type checks below show that 0.5 stays a double
  // even in an f32 instruction.
  EXPECT_EQ(F.getFPImm(), ConstantFP::get(Ctx, APFloat(1.0f)));
  EXPECT_TRUE(F.getFPImm()->getType()->isFloatTy());
  EXPECT_TRUE(Dbl.getFPImm()->getType()->isDoubleTy());
  EXPECT_EQ(B->MI->getOperand(1).getSubReg(), unsigned(Sarvoth::subreg_2));
}

TEST_F(MIBuilderTest, EmptyDestinationRoleAndFinishingTwice) {
  // A jump's destination role has no modifiers: finish(0) appends 0. The
  // block operand goes in directly, so the first finish takes its modifier
  // word's place and the second is the destination word.
  buildMIBefore(*B, Sarvoth::ADD_JUMP_I);
  B->MI->addOperand(MachineOperand::CreateMBB(MBB));
  B->finish(0).finish(0);
  ASSERT_EQ(B->MI->getNumOperands(), 3u);
  EXPECT_EQ(B->MI->getOperand(1).getImm(), 0);
  EXPECT_EQ(B->MI->getOperand(2).getImm(), 0);
  EXPECT_EQ(B->MI->getOpcode(), unsigned(Sarvoth::ADD_JUMP_I));
}

TEST_F(MIBuilderTest, PHIsGoWhereInstructionsGo) {
  MachineBasicBlock *Other = Fixture.MF->CreateMachineBasicBlock();
  Fixture.MF->push_back(Other);
  MachineInstr *Last = add(Sarvoth::FMA_NOP_i32);
  B->InsertPt = Last;
  B->buildPHI(Sarvoth::R1, Sarvoth::R2, MBB, Sarvoth::R3, Other);
  MachineInstr &Phi = *B->MI;
  EXPECT_TRUE(Phi.isPHI());
  EXPECT_EQ(std::next(Phi.getIterator()), Last->getIterator());
  // The definition, then a register and a block for each of the two incoming edges: 1 + 2 * 2 = 5.
  ASSERT_EQ(Phi.getNumOperands(), 5u);
  EXPECT_EQ(Phi.getOperand(2).getMBB(), MBB);
  EXPECT_EQ(Phi.getOperand(4).getMBB(), Other);
  EXPECT_TRUE(B->Cursor.atEnd());
}

TEST_F(MIBuilderTest, ACodeTheRoleRefusesIsAnInternalError) {
  // Built outside the death check, so that the stop tested below can come from finish alone. The
  // modifier is encoded there, and the message names the opcode, the refused code and the role.
  B->buildDef(Sarvoth::FMA_FREXPE_f32_R, Sarvoth::R2).addUse(Sarvoth::R1);
  EXPECT_DEATH(B->finish(SarvothMod::stencil), "FMA_FREXPE_f32_R does not take modifiers stencil in dst_mod");
}

} // namespace
