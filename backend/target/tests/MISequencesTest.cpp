//===- MISequencesTest.cpp - The shared fp32 and 64-bit sequences ---------===//

#include "TestTargets.h"

#include "SarvothISAInfo.h"
#include "SarvothInstrInfo.h"
#include "SarvothMIBuilder.h"
#include "SarvothModifiers.h"

#include "llvm/CodeGen/MachineRegisterInfo.h"

#include "gtest/gtest.h"

#include <functional>

using namespace llvm;
using namespace sarvoth_test;

namespace {

/// An empty block of a function compiled with the features FS, the builder
/// aimed at its end.
class SequenceFixture {
public:
  // The initializers run in the order the members are declared: the target machine first, then the
  // fixture built on it, then the references to the instruction info and the register info. FS is
  // the feature string, so a test can build the same sequence with a feature on or off.
  explicit SequenceFixture(StringRef FS = "")
      : TM(makeTargetMachine("sarvoth32", "tQAx", FS)), Fixture(*TM), TII(*TM->getInstrInfo()),
        MRI(Fixture.MF->getRegInfo()) {
    MBB = Fixture.MF->CreateMachineBasicBlock();
    Fixture.MF->push_back(MBB);
    // The builder is borrowed from the instruction info, and the emit methods work from its
    // fields. So the block, insertion point, register info and context must all be set here before
    // the first emit call.
    B = &TII.getMIBuilder();
    B->MBB = MBB;
    B->InsertPt = nullptr;
    B->TII = &TII;
    B->MRI = &MRI;
    B->Context = &Fixture.Context;
  }

  Register reg32() { return MRI.createVirtualRegister(&Sarvoth::GPRegsRegClass); }
  Register reg64() { return MRI.createVirtualRegister(&Sarvoth::GP64RegsRegClass); }

  // Lists the opcodes in block order, so that one comparison covers the content, order and length
  // of a sequence.
  std::vector<unsigned> opcodes(const MachineBasicBlock &Block) const {
    std::vector<unsigned> Out;
    for (const MachineInstr &MI : Block)
      Out.push_back(MI.getOpcode());
    return Out;
  }

  // Keep this member order. Fixture and TII are initialized from TM and MRI from Fixture, so
  // moving a member up would read one that is not yet constructed.
  std::unique_ptr<SarvothTargetMachine> TM;
  MachineFunctionFixture Fixture;
  const SarvothInstrInfo &TII;
  MachineRegisterInfo &MRI;
  MachineBasicBlock *MBB;
  SarvothMIBuilder *B;
};

// Checks each sequence in two passes: first that every modifier in its rows can be encoded, then
// that emitting it gives one well-formed instruction per row.
TEST(MISequencesTest, EveryRowEncodesAndBuilds) {
  SequenceFixture F;
  const MCSubtargetInfo &ST = F.Fixture.MF->getSubtarget();
  for (const SarvothSeq::Sequence &Seq : SarvothSeq::getSequences()) {
    unsigned Row = 0;
    for (const SarvothSeq::Step *S = Seq.Begin; S != Seq.End; ++S, ++Row) {
      SCOPED_TRACE(std::string(Seq.Name) + " row " + std::to_string(Row + 1) + " " +
                   F.TII.getName(S->Opcode).str());
      // Fatal on purpose, since the modifier cursors below are meaningless for an opcode without a
      // row.
      ASSERT_TRUE(Sarvoth::hasOpcodeRow(S->Opcode));
      // Modifiers are checked against the opcode this subtarget would use, which may differ from
      // the one written in the row.
      unsigned Base = Sarvoth::getAvailableOpcode(S->Opcode, ST);
      uint64_t Word;
      // The first member of the result is true on error, and the encoded word itself is not looked
      // at. Both destination ids are passed even if one is zero, because a zero id adds nothing.
      EXPECT_FALSE(Sarvoth::encodeModifiers(Sarvoth::ModifierRoleCursor(Base, OperandRole::DstMod), S->DstMods, 2,
                                            Word, true)
                       .first);
      for (unsigned K = 0; K < 5; ++K)
        if (S->Sources[K].Modifier)
          EXPECT_FALSE(Sarvoth::encodeModifiers(Sarvoth::ModifierRoleCursor(Base, sourceModifierRole(K)),
                                                &S->Sources[K].Modifier, 1, Word, true)
                           .first)
              << "source " << K;
    }
    // HasFailure covers the whole test so far, not just this sequence. After one failure the later
    // sequences still get their row checks but are no longer built.
    if (::testing::Test::HasFailure())
      continue;
    // Built, each row ends in a form whose sources match, with one modifier
    // word per source and the destination word.
    F.MBB->clear();
    // Four inputs are offered to every sequence, whatever number its steps read.
    Register In[] = {F.reg64(), F.reg64(), F.reg64(), F.reg64()};
    Register T[SarvothSeq::NumTemps];
    F.B->emitSteps(makeArrayRef(Seq.Begin, Seq.End), F.reg64(), In, T);
    // Must stay fatal: the loop below advances S once per instruction, and with a surplus
    // instruction it would run past Seq.End.
    ASSERT_EQ(F.MBB->size(), size_t(Seq.End - Seq.Begin)) << Seq.Name;
    const SarvothSeq::Step *S = Seq.Begin;
    for (const MachineInstr &MI : *F.MBB) {
      // Base opcodes are compared because the builder may pick another variant of the same
      // instruction, such as one taking an immediate.
      EXPECT_EQ(getSarvothISAInfo().getBaseOpcode(MI.getOpcode()), getSarvothISAInfo().getBaseOpcode(S->Opcode));
      unsigned Sources = 0;
      // Sources are filled from index 0, so the first Absent one ends the count.
      while (Sources < 5 && S->Sources[Sources].K != SarvothSeq::Source::Absent)
        ++Sources;
      // One result, a value and a modifier word per source, and the destination word. With two
      // sources that is 1 + 4 + 1 = 6 operands, the last at index 5.
      EXPECT_EQ(MI.getNumOperands(), 1 + 2 * Sources + 1) << Seq.Name << " " << F.TII.getName(MI.getOpcode()).str();
      // Source K sits at operand 1 + 2K, just before its modifier word. It is a register exactly
      // when the step names an input or a temporary.
      for (unsigned K = 0; K < Sources; ++K)
        EXPECT_EQ(MI.getOperand(1 + 2 * K).isReg(), S->Sources[K].K == SarvothSeq::Source::Input ||
                                                        S->Sources[K].K == SarvothSeq::Source::Temp);
      ++S;
    }
  }
}

TEST(MISequencesTest, Exp2AndItsAnchors) {
  SequenceFixture F;
  Register X = F.reg32(), D = F.reg32();
  F.B->emitExp2(X, D);
  // Kept as the reference for the comparison with emitExp2Fast further down.
  std::vector<unsigned> Exp2 = F.opcodes(*F.MBB);
  ASSERT_EQ(Exp2.size(), 11u);
  // The bias 786432 and the scale -64 are plain 64-bit immediates.
  const MachineInstr &First = F.MBB->front();
  EXPECT_EQ(First.getOpcode(), unsigned(Sarvoth::ADD_FADD_RSCALE_f32_RII));
  // The second source, as its bit pattern: 786432 is 1.5 * 2^19, so the exponent field is 127 + 19
  // = 146 and the single-precision bits are 0x49400000, which is 1228931072.
  EXPECT_EQ(First.getOperand(3).getImm(), 1228931072);
  // The third source: -64 sign-extended to 64 bits. A zero-extended 32-bit value would fail here.
  EXPECT_EQ(uint64_t(First.getOperand(5).getImm()), 0xFFFFFFFFFFFFFFC0u);
  // It ends with the NaN-propagating maximum of the result and x.
  const MachineInstr &Last = F.MBB->back();
  EXPECT_EQ(Last.getOpcode(), unsigned(Sarvoth::FMA_FMAX_f32_RR));
  EXPECT_EQ(Last.getOperand(0).getReg(), D);
  EXPECT_EQ(Last.getOperand(3).getReg(), X);
  uint16_t NaN = SarvothMod::nan_propagate;
  uint64_t Word = 0;
  ASSERT_FALSE(Sarvoth::encodeModifiers(Sarvoth::ModifierRoleCursor(Sarvoth::FMA_FMAX_f32_RR, OperandRole::DstMod),
                                        &NaN, 1, Word, true).first);
  // With two sources the destination word is operand 5. The modifier word is stored four bits up,
  // and the low four bits are expected to be zero here.
  EXPECT_EQ(uint64_t(Last.getOperand(5).getImm()), Word << 4);

  // The fast form with its flag clear is the same sequence.
  F.MBB->clear();
  F.B->emitExp2Fast(X, D, false);
  EXPECT_EQ(F.opcodes(*F.MBB), Exp2);
  F.MBB->clear();
  F.B->emitExp2Fast(X, D, true);
  EXPECT_EQ(F.opcodes(*F.MBB),
            (std::vector<unsigned>{Sarvoth::FMA_FMA_RSCALE_f32_RIII, Sarvoth::ADD_F32_TO_S32_R, Sarvoth::ADD_FEXP_f32_RR}));
}

TEST(MISequencesTest, SequenceLengths) {
  SequenceFixture F;
  Register X = F.reg32(), Y = F.reg32(), D = F.reg32();
  // Each case emits into the same block and names the exact instruction count, so a deliberate
  // change to a sequence must update its number here.
  struct Case {
    const char *Name;
    std::function<void()> Emit;
    size_t Length;
  } Cases[] = {
      {"log1p", [&] { F.B->emitLog1p(D, X); }, 17},
      {"expm1", [&] { F.B->emitExpm1(D, X); }, 27},
      {"exp2 mul fast", [&] { F.B->emitExp2MulFast(X, Y, D); }, 3},
      {"log2 fast", [&] { F.B->emitLog2Fast(X, D, true); }, 5},
      {"log2", [&] { F.B->emitLog2Fast(X, D, false); }, 12},
      {"recip", [&] { F.B->emitRecip(X, D); }, 5},
      {"rsqrt", [&] { F.B->emitRsqrt(X, D); }, 6},
  };
  for (const Case &C : Cases) {
    // Clearing also removes the previous case's definition of D and its temporaries, so the
    // lookups of unique definitions below see the current case only.
    F.MBB->clear();
    C.Emit();
    EXPECT_EQ(F.MBB->size(), C.Length) << C.Name;
    // The last instruction must write D itself, not a temporary that would still need a copy.
    EXPECT_EQ(F.MBB->back().getOperand(0).getReg(), D) << C.Name;
    // Every temporary is a 32-bit register defined once, before its reads.
    for (const MachineInstr &MI : *F.MBB)
      for (const MachineOperand &MO : MI.uses())
        if (MO.isReg() && MO.getReg() != X && MO.getReg() != Y) {
          // getUniqueVRegDef gives null both for a register without a definition and for one
          // defined more than once, so this one check rejects both.
          MachineInstr *Def = F.MRI.getUniqueVRegDef(MO.getReg());
          ASSERT_NE(Def, nullptr) << C.Name;
          EXPECT_TRUE(Def->getParent() == F.MBB && Def != &MI) << C.Name;
          EXPECT_EQ(F.MRI.getRegClass(MO.getReg()), &Sarvoth::GPRegsRegClass) << C.Name << " " << F.TII.getName(Def->getOpcode()).str();
        }
  }
}

TEST(MISequencesTest, RsqrtLoReadsTheLowWord) {
  SequenceFixture F;
  Register A = F.reg64(), D = F.reg32();
  // The input is a 64-bit pair, so a read without the sub-register index would name the whole pair
  // instead of its low half.
  F.B->emitRsqrtLo(D, A);
  unsigned Reads = 0;
  for (const MachineInstr &MI : *F.MBB)
    for (const MachineOperand &MO : MI.uses())
      if (MO.isReg() && MO.getReg() == A) {
        EXPECT_EQ(MO.getSubReg(), unsigned(Sarvoth::subreg_0));
        ++Reads;
      }
  // The exact count also keeps the loop from passing with nothing checked, should the sequence
  // stop reading A.
  EXPECT_EQ(Reads, 3u);
}

TEST(MISequencesTest, MulRSubByFeature) {
  for (bool Fused : {false, true}) {
    // The feature is spelled out with a plus or a minus in both rounds, so the result does not
    // hang on the CPU's default.
    SequenceFixture F(Fused ? "+isa_implements_instructions_fma_pipe_integer_additions"
                            : "-isa_implements_instructions_fma_pipe_integer_additions");
    Register A = F.reg32(), B = F.reg32(), C = F.reg32(), D = F.reg32();
    F.B->emitMulRSub(Sarvoth::FMA_IMRSUB_i32_RRR, D, A, B, C);
    if (Fused) {
      EXPECT_EQ(F.opcodes(*F.MBB), std::vector<unsigned>{Sarvoth::FMA_IMRSUB_i32_RRR});
      continue;
    }
    ASSERT_EQ(F.opcodes(*F.MBB), (std::vector<unsigned>{Sarvoth::FMA_IMUL_i32_RR, Sarvoth::FMA_ISUB_i32_RR}));
    const MachineInstr &Sub = F.MBB->back();
    // The split form computes the product first and then subtracts. C has to be the first source
    // and the product the second (operand 3, after C's modifier word), as swapping them would
    // negate the result.
    EXPECT_EQ(Sub.getOperand(1).getReg(), C);
    EXPECT_EQ(Sub.getOperand(3).getReg(), F.MBB->front().getOperand(0).getReg());
  }
}

TEST(MISequencesTest, CompareMaskHalves) {
  // The second modifier decides how the high half of the mask is made: m1 needs another compare,
  // None a constant zero.
  for (uint16_t M2 : {uint16_t(SarvothMod::m1), uint16_t(SarvothMod::None)}) {
    SequenceFixture F;
    Register X = F.reg64(), Y = F.reg64(), D = F.reg64();
    F.B->emitCompare64Mask(Sarvoth::FMA_ICMPI_u32_RR, D, X, Y, SarvothMod::ge, M2);
    // An INSERT_SUBREG has the operands result, base register, inserted register and sub-register
    // index. Operand 2 is therefore the high half and operand 3 says where it goes.
    const MachineInstr &Last = F.MBB->back();
    ASSERT_TRUE(Last.isInsertSubreg());
    EXPECT_EQ(Last.getOperand(3).getImm(), Sarvoth::subreg_1);
    MachineInstr *High = F.MRI.getUniqueVRegDef(Last.getOperand(2).getReg());
    if (M2 == SarvothMod::m1) {
      EXPECT_EQ(High->getOpcode(), unsigned(Sarvoth::FMA_ICMPF_i32_RRR));
    } else {
      EXPECT_EQ(High->getOpcode(), unsigned(Sarvoth::FMA_MOV_i32_I));
      EXPECT_EQ(High->getOperand(1).getImm(), 0);
    }
  }
}

TEST(MISequencesTest, U64ToF32MakesItsResult) {
  SequenceFixture F;
  // Starts as a physical register, so the checks below fail unless emitU64ToF32 replaces the
  // caller's register with a new virtual one.
  Register A = F.reg64(), Result = Sarvoth::R5;
  F.B->emitU64ToF32(A, Result);
  EXPECT_TRUE(Result.isVirtual());
  EXPECT_EQ(F.MRI.getRegClass(Result), &Sarvoth::GPRegsRegClass);
  EXPECT_EQ(F.MBB->back().getOperand(0).getReg(), Result);
  // The count of leading zeros (6 instructions and a pack) comes first.
  EXPECT_EQ(F.MBB->size(), 9u + 12u);
}

TEST(MISequencesTest, AtomicPostForms) {
  // Operation and flag choose the opcode together: aadd gives the RIRR form with the flag set and
  // the RRRR form with it clear.
  struct Case {
    uint16_t Operation;
    bool Flag;
    unsigned Opcode;
  } Cases[] = {
      {SarvothMod::aadd, true, Sarvoth::FMA_and_ADD_ATOM_POST_HL_RIRR},
      {SarvothMod::aadds, false, Sarvoth::FMA_and_ADD_ATOM_POST_LH_RRRI},
      {SarvothMod::aadd, false, Sarvoth::FMA_and_ADD_ATOM_POST_LH_RRRR},
      {SarvothMod::None, false, Sarvoth::FMA_and_ADD_ATOM_POST_HL_RRRR},
  };
  for (const Case &C : Cases) {
    SequenceFixture F;
    // The source is a 128-bit register group, while the result is a 64-bit pair.
    Register S = F.MRI.createVirtualRegister(&Sarvoth::GP128RegsRegClass), D = F.reg64();
    F.B->emitAtomicPost64(D, S, C.Operation, C.Flag);
    ASSERT_EQ(F.MBB->size(), 1u);
    EXPECT_EQ(F.MBB->front().getOpcode(), C.Opcode) << F.TII.getName(C.Opcode).str();
  }
}

TEST(MISequencesTest, DivRem64SplitsIntoThreeBlocks) {
  SequenceFixture F;
  MachineFunction &MF = *F.Fixture.MF;
  // A following block with an edge to it, so the split has a successor to hand over.
  MachineBasicBlock *After = MF.CreateMachineBasicBlock();
  MF.push_back(After);
  F.MBB->addSuccessor(After);
  Register A = F.reg64(), B = F.reg64(), D = F.reg64();
  // Two harmless NOPs serve as the insertion point and as an instruction after it, since the split
  // must carry both along.
  MachineInstr *Pseudo = BuildMI(F.MBB, DebugLoc(), F.TII.get(Sarvoth::FMA_NOP_i32)).addImm(0);
  MachineInstr *Rest = BuildMI(F.MBB, DebugLoc(), F.TII.get(Sarvoth::ADD_NOP_i32)).addImm(0);
  F.B->InsertPt = Pseudo;
  MachineBasicBlock *Join = F.B->emitDivRem64(A, B, D, false);

  // The expected layout is the original block, Slow, Fast, Join, After. The iterator walks it in
  // that order.
  auto It = std::next(F.MBB->getIterator());
  MachineBasicBlock *Slow = &*It++, *Fast = &*It++;
  ASSERT_EQ(&*It++, Join);
  EXPECT_EQ(&*It, After);
  // The rest of the block, the pseudo first, moved to the join with the
  // successors.
  EXPECT_EQ(Pseudo->getParent(), Join);
  EXPECT_EQ(Rest->getParent(), Join);
  EXPECT_TRUE(Join->isSuccessor(After));
  // The old edge has to go: the original block now reaches After only through the join.
  EXPECT_FALSE(F.MBB->isSuccessor(After));
  // The test branches to the slow block and jumps to the fast one.
  MachineInstr &Jump = F.MBB->back(), &Branch = *std::prev(Jump.getIterator());
  EXPECT_EQ(Branch.getOpcode(), unsigned(Sarvoth::ADD_BRANCHC_i32_RI));
  EXPECT_EQ(Branch.getOperand(2).getMBB(), Slow);
  EXPECT_EQ(Jump.getOpcode(), unsigned(Sarvoth::ADD_JUMP_I));
  EXPECT_EQ(Jump.getOperand(0).getMBB(), Fast);
  // Two steps back from the branch, so one instruction lies between this compare and the branch.
  const MachineInstr &Bound = *std::prev(Branch.getIterator(), 2);
  EXPECT_EQ(Bound.getOpcode(), unsigned(Sarvoth::ADD_ICMP_u32_RI));
  EXPECT_EQ(Bound.getOperand(3).getImm(), 5657852);
  // Both paths end in an explicit jump, and the edge to the join must be recorded as well.
  for (MachineBasicBlock *Path : {Slow, Fast}) {
    EXPECT_EQ(Path->back().getOpcode(), unsigned(Sarvoth::ADD_JUMP_I));
    EXPECT_TRUE(Path->isSuccessor(Join));
  }
  // The join starts with the PHI of the two results.
  MachineInstr &Phi = Join->front();
  // PHI operands are the result, then pairs of value and block, which puts the incoming blocks at
  // indices 2 and 4.
  ASSERT_TRUE(Phi.isPHI());
  EXPECT_EQ(Phi.getOperand(0).getReg(), D);
  EXPECT_EQ(Phi.getOperand(2).getMBB(), Slow);
  EXPECT_EQ(Phi.getOperand(4).getMBB(), Fast);
  // The builder must be left in the join block, or the caller's next instruction would land in the
  // block that was split.
  EXPECT_EQ(F.B->MBB, Join);
}

TEST(MISequencesTest, TextureDescriptorImmediateConversion) {
  // Packs the fields into one word: Word(0x800, 3, true, true) is 0x800 | 0x3000 | 0x100000 |
  // 0x400000 = 0x503800.
  auto Word = [](unsigned Low, unsigned Format, bool B20, bool B22) {
    return Low | Format << 12 | unsigned(B20) << 20 | unsigned(B22) << 22;
  };
  struct Case {
    // The flag can decide alone: the word with Low 0x4, format 5 and both bits set appears twice,
    // and the expected answer follows the flag.
    uint32_t Word;
    bool Flag, Expected;
  } Cases[] = {
      {Word(0x800, 3, true, true), false, true},   {Word(0x800, 7, true, false), true, false},
      {Word(0x800, 5, false, false), false, true}, {Word(0x800, 4, true, true), true, false},
      {Word(0x800, 1, true, true), true, false},   {Word(0xC, 7, true, true), false, true},
      {Word(0xC, 5, false, false), false, true},   {Word(0xC, 6, true, true), true, false},
      {Word(0x4, 5, true, true), true, true},      {Word(0x4, 5, true, true), false, false},
      {Word(0x8, 5, true, true), true, false},     {Word(0, 3, true, true), true, false},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(texDescriptorAllowsImmConversion(C.Word, C.Flag), C.Expected) << std::hex << C.Word << " " << C.Flag;
}

} // namespace
