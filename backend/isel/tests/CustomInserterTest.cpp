//===- CustomInserterTest.cpp - Which pseudos the custom inserter expands -===//

#include "TestTargets.h"

#include "SarvothCustomInserter.h"
#include "SarvothISAInfo.h"
#include "SarvothInstrInfo.h"
#include "SarvothModifiers.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineMemOperand.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetLowering.h"

#include "llvm/ADT/StringSet.h"

#include "gtest/gtest.h"

using namespace llvm;
using namespace sarvoth_test;

namespace {

// Every pseudo the custom inserter expands, by name: all "PSEUDO_" forms but
// the four that pass through to the later passes, and the three 64-bit
// compares among the unit opcodes.
const char *const Expanded[] = {
    "PSEUDO_ABS_s64_R", "PSEUDO_ACOS_R", "PSEUDO_ASIN_R", "PSEUDO_ATAN2_RR", "PSEUDO_ATEST_MASK_OVERRIDE_RR",
    "PSEUDO_ATEST_MASK_RR", "PSEUDO_ATEST_R", "PSEUDO_ATOM_CMUX_32_RR", "PSEUDO_ATOM_CMUX_64_RR",
    "PSEUDO_ATOM_C_32_RRR", "PSEUDO_ATOM_C_64_32_RRR", "PSEUDO_ATOM_C_64_RRR", "PSEUDO_BLEND_D3D_3_v4f16_RRRRRR",
    "PSEUDO_BLEND_D3D_3_v4f32_RRRRRR", "PSEUDO_BLEND_D3D_v4f16_RRRRR", "PSEUDO_BLEND_D3D_v4f32_RRRRR",
    "PSEUDO_BLEND_v4f16_RRRR", "PSEUDO_BLEND_v4f32_RRRR", "PSEUDO_CLZ_M_u64_R", "PSEUDO_CLZ_u64_R",
    "PSEUDO_CUBEMAP_RRR", "PSEUDO_DIV_s16_RR", "PSEUDO_DIV_s32_RR", "PSEUDO_DIV_s64_RR", "PSEUDO_DIV_s8_RR",
    "PSEUDO_DIV_u16_RR", "PSEUDO_DIV_u32_RR", "PSEUDO_DIV_u64_RR", "PSEUDO_DIV_u8_RR", "PSEUDO_F32_TO_S64_RTE_R",
    "PSEUDO_F32_TO_S64_RTN_R", "PSEUDO_F32_TO_S64_RTP_R", "PSEUDO_F32_TO_S64_RTZ_R", "PSEUDO_F32_TO_U64_RTE_R",
    "PSEUDO_F32_TO_U64_RTN_R", "PSEUDO_F32_TO_U64_RTP_R", "PSEUDO_F32_TO_U64_RTZ_R", "PSEUDO_FACOSH_R",
    "PSEUDO_FASINH_R", "PSEUDO_FATANH_R", "PSEUDO_FATAN_R", "PSEUDO_FCBRT_R", "PSEUDO_FCOSH_R", "PSEUDO_FCOSPI_R",
    "PSEUDO_FCOS_FAST_R", "PSEUDO_FCOS_GLES_R", "PSEUDO_FCOS_RR", "PSEUDO_FDIV_ROUND_NE_RR", "PSEUDO_FDIV_f32_RR",
    "PSEUDO_FDIV_f64_RR", "PSEUDO_FDIV_v2f16_RR", "PSEUDO_FEXP10_FAST_R", "PSEUDO_FEXP10_R", "PSEUDO_FEXP2_FAST_R",
    "PSEUDO_FEXP2_MUL_FAST_RR", "PSEUDO_FEXP2_R", "PSEUDO_FEXPM1_R", "PSEUDO_FEXP_FAST_R", "PSEUDO_FEXP_R",
    "PSEUDO_FLOG10_FAST_R", "PSEUDO_FLOG10_R", "PSEUDO_FLOG1P_R", "PSEUDO_FLOG2_FAST_R", "PSEUDO_FLOG2_R",
    "PSEUDO_FLOG_FAST_R", "PSEUDO_FLOG_R", "PSEUDO_FRECIP_FAST_f32_R", "PSEUDO_FRECIP_f32_R", "PSEUDO_FRECIP_f64_R",
    "PSEUDO_FRSQRT_FAST_f32_R", "PSEUDO_FRSQRT_f32_R", "PSEUDO_FRSQRT_f64_R", "PSEUDO_FSINH_R", "PSEUDO_FSINPI_R",
    "PSEUDO_FSIN_FAST_R", "PSEUDO_FSIN_GLES_R", "PSEUDO_FSIN_RR", "PSEUDO_FSQRT_FAST_f32_R", "PSEUDO_FSQRT_RNE_R",
    "PSEUDO_FSQRT_f16_R", "PSEUDO_FSQRT_f32_R", "PSEUDO_FSQRT_f64_R", "PSEUDO_FTANH_R", "PSEUDO_HADD_s64_RR",
    "PSEUDO_HADD_u64_RR", "PSEUDO_HALF_DIVIDE_RR", "PSEUDO_HALF_EXP10_R", "PSEUDO_HALF_EXP2_R", "PSEUDO_HALF_EXP_R",
    "PSEUDO_HALF_LOG10_R", "PSEUDO_HALF_LOG2_R", "PSEUDO_HALF_LOG_R", "PSEUDO_HALF_RECIP_R", "PSEUDO_HALF_RSQRT_R",
    "PSEUDO_HALF_SQRT_R", "PSEUDO_IADD_SAT_s64_RR", "PSEUDO_IADD_SAT_u64_RR", "PSEUDO_IMUL_i64_RR",
    "PSEUDO_ISUB_SAT_s64_RR", "PSEUDO_ISUB_SAT_u64_RR", "PSEUDO_LENGTH_2F_R", "PSEUDO_LENGTH_2H_R",
    "PSEUDO_LENGTH_3F_R", "PSEUDO_LENGTH_3H_R", "PSEUDO_LENGTH_4F_R", "PSEUDO_LENGTH_4H_R", "PSEUDO_NORM_2F_R",
    "PSEUDO_NORM_2H_R", "PSEUDO_NORM_3F_R", "PSEUDO_NORM_3H_R", "PSEUDO_NORM_4F_R", "PSEUDO_NORM_4H_R",
    "PSEUDO_POWR_RR", "PSEUDO_POW_RR", "PSEUDO_REM_s16_RR", "PSEUDO_REM_s32_RR", "PSEUDO_REM_s64_RR",
    "PSEUDO_REM_s8_RR", "PSEUDO_REM_u16_RR", "PSEUDO_REM_u32_RR", "PSEUDO_REM_u64_RR", "PSEUDO_REM_u8_RR",
    "PSEUDO_RHADD_s64_RR", "PSEUDO_RHADD_u64_RR", "PSEUDO_S64_TO_F32_RTE_R", "PSEUDO_S64_TO_F32_RTN_R",
    "PSEUDO_S64_TO_F32_RTP_R", "PSEUDO_S64_TO_F32_RTZ_R", "PSEUDO_S_EMIT_R", "PSEUDO_TEXC_ARG_DTSEL_IMM_RRIRRRRRR",
    "PSEUDO_TEXC_ARG_DTSEL_IMM_RRIRRRRRRR", "PSEUDO_TEXC_ARG_DTSEL_IMM_RRIRRRRRRRR",
    "PSEUDO_TEXC_ARG_DTSEL_RRIRRRRRR", "PSEUDO_TEXC_ARG_DTSEL_RRIRRRRRRR", "PSEUDO_TEXC_ARG_DTSEL_RRIRRRRRRRR",
    "PSEUDO_TEXC_ARG_RRIRRRRR", "PSEUDO_TEXC_ARG_RRIRRRRRR", "PSEUDO_TEXC_ARG_RRIRRRRRRR", "PSEUDO_U64_TO_F32_RTE_R",
    "PSEUDO_U64_TO_F32_RTN_R", "PSEUDO_U64_TO_F32_RTP_R", "PSEUDO_U64_TO_F32_RTZ_R",
    "PSEUDO_VIEWPORT_TRANSFORM_STCVT_R", "PSEUDO_VIEWPORT_TRANSFORM_STCVT_W1_R",
    "PSEUDO_VIEWPORT_TRANSFORM_STCVT_Z0W1_R", "PSEUDO_ZS_EMIT_RR", "PSEUDO_Z_EMIT_R", "FMA_PSEUDO_CMP_u64_RR",
    "FMA_PSEUDO_CMP_s64_RR", "FMA_PSEUDO_CMP_i64_RR",
};

// Checks the list and the flag in both directions. The loop compares them opcode by opcode, which
// catches a flag that is missing or unexpected, but it cannot see a listed name that belongs to no
// opcode; the final count does, as Flagged would then fall short of 150.
TEST(CustomInserterTest, TheFlagMarksExactlyTheExpandedPseudos) {
  auto TM = makeTargetMachine("sarvoth32", "tQAx");
  const SarvothInstrInfo &TII = *TM->getInstrInfo();
  StringSet<> Names;
  // insert reports false in second for a name already present, so a duplicate entry stops the test
  // before it can distort the count.
  for (const char *Name : Expanded)
    ASSERT_TRUE(Names.insert(Name).second) << Name;
  EXPECT_EQ(Names.size(), 150u);
  unsigned Flagged = 0;
  // The framework's own opcodes (stack maps, patch points) carry the flag for
  // LLVM's inserter; the target's start after them.
  for (unsigned Opcode = TargetOpcode::GENERIC_OP_END + 1; Opcode < TII.getNumOpcodes(); ++Opcode) {
    StringRef Name = TII.getName(Opcode);
    bool Flag = TII.get(Opcode).usesCustomInsertionHook();
    EXPECT_EQ(Flag, Names.count(Name) != 0) << Name.str();
    Flagged += Flag;
  }
  EXPECT_EQ(Flagged, 150u);
  // These carry the PSEUDO_ prefix yet must stay unflagged, because they have to survive
  // instruction selection for later passes.
  for (unsigned Opcode : {Sarvoth::PSEUDO_ATOM_PRE_C_RRRR, Sarvoth::PSEUDO_FI_i64, Sarvoth::PSEUDO_MOV_i64,
                          Sarvoth::PSEUDO_RET})
    EXPECT_FALSE(TII.get(Opcode).usesCustomInsertionHook()) << TII.getName(Opcode).str();
}

// Every row of the expansions' step tables names an opcode of the
// description whose roles take the row's codes, and builds into a form with
// the row's sources.
TEST(CustomInserterTest, EveryExpansionRowEncodesAndBuilds) {
  auto TM = makeTargetMachine("sarvoth32", "tQAx");
  MachineFunctionFixture Fixture(*TM);
  const SarvothInstrInfo &TII = *TM->getInstrInfo();
  MachineRegisterInfo &MRI = Fixture.MF->getRegInfo();
  MachineBasicBlock *MBB = Fixture.MF->CreateMachineBasicBlock();
  Fixture.MF->push_back(MBB);
  // The builder belongs to the instruction info and is taken by reference, so its whole position
  // and context are set here before any row is emitted. InsertPt is null because the block is
  // empty whenever a row is built and there is no instruction to insert before.
  SarvothMIBuilder &B = TII.getMIBuilder();
  B.MBB = MBB;
  B.InsertPt = nullptr;
  B.TII = &TII;
  B.MRI = &MRI;
  B.Context = &Fixture.Context;
  // The inputs are created once and shared by all the rows; the temporaries are replaced before
  // each build.
  Register In[4], T[SarvothSeq::NumTemps];
  for (Register &R : In)
    R = MRI.createVirtualRegister(&Sarvoth::GP64RegsRegClass);
  for (const SarvothSeq::Sequence &Seq : getExpansionSequences()) {
    // A sequence is a half-open range, so one with Begin equal to End contributes no rows.
    for (const SarvothSeq::Step *S = Seq.Begin; S != Seq.End; ++S) {
      // Values from FirstCall up are not machine opcodes. They have to be skipped before getName,
      // which indexes the instruction table with the opcode.
      if (S->Opcode >= SarvothSeq::FirstCall)
        continue;
      SCOPED_TRACE(std::string(Seq.Name) + " row " + std::to_string(S - Seq.Begin + 1) + " " +
                   TII.getName(S->Opcode).str());
      ASSERT_TRUE(Sarvoth::hasOpcodeRow(S->Opcode));
      // The codes are checked against the opcode the subtarget really offers for this row, not
      // necessarily the one the table names.
      unsigned Base = Sarvoth::getAvailableOpcode(S->Opcode, Fixture.MF->getSubtarget());
      // Receives the encoded bits, which are not examined; only the failure flag in the result's
      // first member matters.
      uint64_t Word;
      bool Fails =
          Sarvoth::encodeModifiers(Sarvoth::ModifierRoleCursor(Base, OperandRole::DstMod), S->DstMods, 2, Word, true)
              .first;
      EXPECT_FALSE(Fails);
      for (unsigned K = 0; K < 5; ++K) {
        // A zero Modifier means that the source has no codes to encode.
        if (!S->Sources[K].Modifier)
          continue;
        // One or two codes are passed on: with Modifier set and Modifier2 zero the count is 1, so
        // the zero is not offered to the encoder as a code.
        uint16_t Codes[] = {S->Sources[K].Modifier, S->Sources[K].Modifier2};
        bool SrcFails = Sarvoth::encodeModifiers(Sarvoth::ModifierRoleCursor(Base, sourceModifierRole(K)), Codes,
                                                 Codes[1] ? 2 : 1, Word, true)
                            .first;
        EXPECT_FALSE(SrcFails) << "source " << K;
        Fails |= SrcFails;
      }
      // The failure is already recorded; building a row whose codes do not encode would add
      // nothing to it.
      if (Fails)
        continue;
      // Built alone, the row becomes one instruction of its base with its
      // sources' kinds.
      MBB->clear();
      // Fresh temporaries keep whatever the previous row did to the array T out of this one.
      for (Register &R : T)
        R = MRI.createVirtualRegister(&Sarvoth::GPRegsRegClass);
      B.emitSteps(*S, MRI.createVirtualRegister(&Sarvoth::GPRegsRegClass), In, T);
      ASSERT_EQ(MBB->size(), 1u);
      const MachineInstr &MI = MBB->front();
      // Base opcodes are compared because the builder picks the form by the kinds of the sources,
      // so the built opcode may differ from the one in the row.
      EXPECT_EQ(getSarvothISAInfo().getBaseOpcode(MI.getOpcode()), getSarvothISAInfo().getBaseOpcode(S->Opcode));
      // Operand 0 is the destination, and each source is followed by its modifier word: source 0
      // is operand 1, source 1 is operand 3, source 2 is operand 5. The first Absent source ends
      // the list.
      for (unsigned K = 0, Op = 1; K < 5 && S->Sources[K].K != SarvothSeq::Source::Absent; ++K, Op += 2) {
        // Inputs and temporaries must arrive as register operands, while a source of another kind
        // must not.
        bool Reg = S->Sources[K].K == SarvothSeq::Source::Input || S->Sources[K].K == SarvothSeq::Source::Temp;
        ASSERT_LT(Op, MI.getNumOperands());
        EXPECT_EQ(MI.getOperand(Op).isReg(), Reg) << "source " << K;
      }
    }
  }
}

// The fragment-output instructions keep the pseudo's memory operands (their
// order against memory accesses rests on them); the copies and mask steps
// in front of them get none.
TEST(CustomInserterTest, FragmentOutputsKeepTheirMemoryOperands) {
  auto TM = makeTargetMachine("sarvoth32", "tQAx");
  MachineFunctionFixture Fixture(*TM);
  MachineFunction &MF = *Fixture.MF;
  const SarvothInstrInfo &TII = *TM->getInstrInfo();
  const TargetLowering &TLI = *MF.getSubtarget().getTargetLowering();
  MachineRegisterInfo &MRI = MF.getRegInfo();
  const TargetRegisterInfo *TRI = MF.getSubtarget().getRegisterInfo();
  const struct {
    unsigned Pseudo;
    unsigned Sources;
    unsigned Expected; ///< the last instruction of the expansion
  } Cases[] = {
      {Sarvoth::PSEUDO_ATEST_R, 1, Sarvoth::ADD_ATEST_CO_RRI},
      {Sarvoth::PSEUDO_ATEST_MASK_RR, 2, Sarvoth::ADD_ATEST_CO_RRI},
      {Sarvoth::PSEUDO_ZS_EMIT_RR, 2, Sarvoth::ADD_ZS_EMIT_RRR},
      {Sarvoth::PSEUDO_S_EMIT_R, 1, Sarvoth::ADD_ZS_EMIT_IRR},
      {Sarvoth::PSEUDO_BLEND_D3D_v4f32_RRRRR, 5, Sarvoth::ADD_BLEND_Q1_D3D_v4f32_RRRR},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(TII.getName(C.Pseudo).str());
    // A block per case, so that the last instruction and the walk over the block concern this
    // expansion only.
    MachineBasicBlock *MBB = MF.CreateMachineBasicBlock();
    MF.push_back(MBB);
    // Built without a destination, so source K is operand 2 * K, unlike in the expansion rows
    // above, where sources start at operand 1.
    MachineInstrBuilder MIB = BuildMI(*MBB, MBB->end(), DebugLoc(), TII.get(C.Pseudo));
    // Each source of the class its operand takes, followed by its word.
    for (unsigned K = 0; K < C.Sources; ++K)
      MIB.addReg(MRI.createVirtualRegister(TII.getRegClass(TII.get(C.Pseudo), 2 * K, TRI, MF))).addImm(0);
    // One more immediate closes the operand list: a pseudo with one source has 3 operands, one
    // with five has 11.
    MIB.addImm(0);
    // The pointer info is left empty because the test follows the identity of this object, not the
    // address it describes.
    MachineMemOperand *MMO =
        MF.getMachineMemOperand(MachinePointerInfo(), MachineMemOperand::MOStore, 4, Align(4));
    MIB->addMemOperand(MF, MMO);
    // Getting the same block back means that the expansion did not split it. MIB is not used after
    // this call, since the expansion replaces the pseudo.
    EXPECT_EQ(TLI.EmitInstrWithCustomInserter(*MIB, MBB), MBB);
    ASSERT_FALSE(MBB->empty());
    const MachineInstr &Last = MBB->back();
    EXPECT_EQ(Last.getOpcode(), C.Expected) << TII.getName(Last.getOpcode()).str();
    // Has to hold before memoperands_begin is dereferenced.
    ASSERT_EQ(Last.getNumMemOperands(), 1u);
    // Compares pointers: the very object attached to the pseudo must be carried over, not an equal
    // copy.
    EXPECT_EQ(*Last.memoperands_begin(), MMO);
    // A pseudo left in front of the output instruction would fail here as well, since it still
    // carries the operand.
    for (const MachineInstr &MI : *MBB)
      if (&MI != &Last)
        EXPECT_EQ(MI.getNumMemOperands(), 0u) << TII.getName(MI.getOpcode()).str();
  }
}

} // namespace

