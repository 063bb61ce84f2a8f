//===- InstrPropertiesTest.cpp - Messages, sources and expansion ----------===//

#include "TestTargets.h"

#include "MCTargetDesc/SarvothMCClause.h"
#include "SarvothClauseConstant.h"
#include "SarvothClauseLimits.h"
#include "SarvothInstrProperties.h"
#include "SarvothModifiers.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/MC/MCInstrInfo.h"

#include <vector>

using namespace llvm;
using namespace llvm::Sarvoth;
using namespace sarvoth_test;

namespace {

enum : uint16_t { Abs = 6, H0 = 90, H1 = 93, Neg = 120, Stream = 164, W0 = 190 };

const OperandRole Src1 = sourceRole(1), Src2 = sourceRole(2), Src1Mod = sourceModifierRole(1);


uint64_t encode(unsigned Opcode, OperandRole R, std::initializer_list<uint16_t> Ids) {
  uint64_t Word = 0;
  EXPECT_FALSE(encodeModifiers(ModifierRoleCursor(Opcode, R), makeArrayRef(Ids.begin(), Ids.size()), Word, true)
                   .first);
  return Word;
}

class InstrPropertiesTest : public ::testing::Test {
protected:
  void SetUp() override {
    TM = makeTargetMachine("sarvoth", "tQAx");
    Fixture = std::make_unique<MachineFunctionFixture>(*TM);
    MF = Fixture->MF;
    TII = MF->getSubtarget().getInstrInfo();
    MBB = MF->CreateMachineBasicBlock();
    MF->push_back(MBB);
  }

  /// An instruction at the end of the block: its definitions, then per
  /// source a register (or an immediate when Imm has its bit) with its
  /// modifier word, then dst_mod.
  MachineInstr *build(unsigned Opcode, ArrayRef<unsigned> Regs, ArrayRef<uint64_t> Mods, uint64_t DstMod,
                      unsigned ImmMask = 0, int64_t Imm = 0) {
    const MCInstrDesc &Desc = TII->get(Opcode);
    MachineInstrBuilder B = BuildMI(*MBB, MBB->end(), DebugLoc(), Desc);
    unsigned R = 0;
    for (unsigned D = 0; D < Desc.getNumDefs(); ++D)
      B.addReg(Regs[R++], RegState::Define);
    for (unsigned K = 0; K < Mods.size(); ++K) {
      if (ImmMask >> K & 1)
        B.addImm(Imm);
      else
        B.addReg(Regs[R++]);
      B.addImm(Mods[K]);
    }
    B.addImm(DstMod);
    return B.getInstr();
  }

  std::unique_ptr<SarvothTargetMachine> TM;
  std::unique_ptr<MachineFunctionFixture> Fixture;
  MachineFunction *MF = nullptr;
  const TargetInstrInfo *TII = nullptr;
  MachineBasicBlock *MBB = nullptr;
};

TEST_F(InstrPropertiesTest, MessagesOfInstructionsAndTuples) {
  const uint64_t U = UnsetModifierWord;
  MachineInstr *Mul = build(FMA_FMUL_f32_RR, {R0, R1, R2}, {U, U}, U);
  MachineInstr *Add = build(FMA_IADD_i64_RR, {R0, R1, R2}, {U, U}, U);
  MachineInstr *Load = build(ADD_LOAD_i32_RR, {R3, R4, R5}, {U, U}, U);
  MachineInstr *Wide = build(ADD_LOAD_i128_RR, {R4, R4, R5}, {U, U}, encode(ADD_LOAD_i128_RR, OperandRole::DstMod, {Stream}) << 4);
  MachineInstr *Shift = build(FMA_SHADDXL_u32_RR, {R0, R1, R2}, {U, U}, U);
  MachineInstr *Atomic = build(ADD_AXCHG_i64_RRR, {R4, R1, R2, R3}, {U, U, U}, U);

  EXPECT_EQ(getInstrProperties(*Mul), NoMessageProperties);
  EXPECT_EQ(getMessageInfo(FMA_FMUL_f32_RR), nullptr);
  EXPECT_EQ(getMessageInfo(PHI), nullptr);
  EXPECT_EQ(getTupleProperties(Mul, nullptr), NoTupleMessage);
  EXPECT_EQ(getTupleProperties(Mul, Add), NoTupleMessage);
  EXPECT_EQ(getMessageKind({Mul, Add}), NoTupleMessage);

  // A 32-bit load: type 9 supplied by the ADD slot, staging registers of 32
  // bits (code 3).
  unsigned LoadWord = getInstrProperties(*Load);
  EXPECT_EQ(LoadWord & 0x1F, 9u);
  EXPECT_EQ(getMessageIndicatorFlag(LoadWord & 0x1F), "mi_ml");
  EXPECT_EQ(LoadWord, 0x80u | 1u << 5 | 9u | (3u << 3) << 8);
  EXPECT_EQ(getTupleProperties(Mul, Load), LoadWord);
  EXPECT_EQ(getMessageKind({Mul, Load}), LoadWord);
  EXPECT_EQ(getTupleProperties(nullptr, Load), LoadWord);
  // An atomic in the ADD slot announces "mi_ma"; a store's staging value is 1.
  EXPECT_EQ(getMessageIndicatorFlag(getTupleProperties(Mul, Atomic) & 0x1F), "mi_ma");
  EXPECT_EQ(getTupleProperties(Mul, Atomic) >> 8 & 7, 1u);
  EXPECT_EQ(getInstrProperties(*Wide) >> 11, 15u) << "128 bits of staging";

  // An override on the other instruction's base opcode changes only the
  // type bits.
  unsigned Overridden = getTupleProperties(Shift, Load);
  EXPECT_EQ(Overridden & 0x1F, 8u);
  EXPECT_EQ(Overridden & ~0x1Fu, LoadWord & ~0x1Fu);
  EXPECT_EQ(computeInstrProperties(*Load, FMA_SHADDXL_u32_RI, getMessageInfo(ADD_LOAD_i32_RR)) & 0x1F, 8u)
      << "a variant of the base opcode matches";
  // On the supplying instruction's modifiers: dst_mod "stream" wins over
  // the later opcode override.
  EXPECT_EQ(getInstrProperties(*Wide) & 0x1F, 12u);
  EXPECT_EQ(computeInstrProperties(*Wide, FMA_SHADDXL_i64_RR, getMessageInfo(ADD_LOAD_i128_RR)) & 0x1F, 12u);
  MachineInstr *Plain = build(ADD_LOAD_i128_RR, {R4, R4, R5}, {U, U}, U);
  EXPECT_EQ(getInstrProperties(*Plain) & 0x1F, 9u);
  EXPECT_EQ(computeInstrProperties(*Plain, FMA_SHADDXL_i64_RR, getMessageInfo(ADD_LOAD_i128_RR)) & 0x1F, 8u);
  // The record names the ADD slot as supplier; a one-instruction list
  // supplies the instruction itself.
  EXPECT_EQ(getMessageKind({Load}), LoadWord);
  EXPECT_EQ(getMessageKind({nullptr, Load}), LoadWord);

  // The clause encoder's tuples: empty slots hold NOPs.
  SarvothMCTuple Tuple;
  const MCSubtargetInfo &STI = MF->getSubtarget();
  EXPECT_EQ(getEncoderTupleProperties(Tuple, STI), NoTupleMessage);
  Tuple.ADD.setOpcode(ADD_LOAD_i32_RR);
  Tuple.FMA.setOpcode(FMA_SHADDXL_u32_RR);
  EXPECT_EQ(getEncoderTupleProperties(Tuple, STI) & 0x1F, 8u);
}

TEST_F(InstrPropertiesTest, SourceAccessRecords) {
  auto desc = [&](unsigned Opcode) -> const MCInstrDesc & { return TII->get(Opcode); };
  // A vector source: the data of a 64-bit store.
  const SarvothSourceAccess *Data = getOperandAccess(desc(ADD_STORE_i64_RRR), Src2);
  ASSERT_NE(Data, nullptr);
  EXPECT_EQ(Data->RegisterCount, 2u);
  EXPECT_EQ(Data->RegisterMask, 3u);
  EXPECT_TRUE(Data->isSelectorEncoded());
  const SarvothSourceAccess *Colour = getOperandAccess(desc(ADD_BLEND_CO_v4f32_RRRR), sourceRole(0));
  ASSERT_NE(Colour, nullptr);
  EXPECT_EQ(Colour->RegisterCount, 4u);
  EXPECT_EQ(Colour->RegisterMask, 15u);
  // Inline immediates: a field of their own, no selector.
  struct {
    unsigned Opcode;
    OperandRole Role;
    unsigned Width, Position;
    int Min, Max;
  } Inline[] = {
      {ADD_COP_RRI, Src2, 8, 48, 0, 255},
      {ADD_WMASK_RI, Src1, 8, 48, 0, 255},
      {FMA_FMA_MSCALE_f32_RIRR, Src1, 8, 48, 0, 255},
      {ADD_FADD_ASCALE_f32_RIR, Src1, 8, 48, 0, 255},
      {ADD_INSTANCE_INDEX_PRE_INC_III, Src2, 4, 20, 0, 15},
      {ADD_LEA_ATTR_IMM_DTSEL_RII, Src2, 6, 24, 0, 63},
  };
  for (auto &C : Inline) {
    const SarvothSourceAccess *A = getOperandAccess(desc(C.Opcode), C.Role);
    ASSERT_NE(A, nullptr) << C.Opcode;
    EXPECT_EQ(A->InlineWidth, C.Width);
    EXPECT_EQ(A->InlinePosition, C.Position);
    EXPECT_EQ(A->InlineMin, C.Min);
    EXPECT_EQ(A->InlineMax, C.Max);
    EXPECT_TRUE(A->hasDirectConstantFlag());
    EXPECT_FALSE(A->isSelectorEncoded());
  }
  // Roles without a record: none, and every flag counts as set.
  EXPECT_EQ(getOperandAccess(desc(ADD_STORE_i64_RRR), sourceRole(0)), nullptr);
  EXPECT_EQ(getOperandAccess(desc(ADD_STORE_i64_RRR), OperandRole::Src0Mod), nullptr);
  EXPECT_EQ(getOperandAccess(desc(PHI), sourceRole(0)), nullptr);
  EXPECT_TRUE(isOperandRegisterRead(desc(FMA_FMUL_f32_RR), sourceRole(0)));
  EXPECT_FALSE(isOperandRegisterRead(desc(ADD_IADD_i32_RR), sourceRole(0))) << "ADD unit, 32 bits";
  EXPECT_TRUE(isOperandRegisterRead(desc(ADD_IADD_s64_RR), sourceRole(0))) << "ADD unit, wide";
  EXPECT_FALSE(isOperandRegisterRead(desc(FMA_FMA_MSCALE_f32_RIRR), Src1)) << "an inline field";
  EXPECT_TRUE(isOperandRegisterRead(desc(FMA_FMA_MSCALE_f32_RIRR), sourceRole(0)));

  // Selector positions: moved for the 64-bit select, 3 x source otherwise.
  const MCInstrDesc &Csel = desc(FMA_CSEL_f64_RRRR);
  using Positions = std::pair<uint8_t, uint8_t>;
  EXPECT_EQ(getSourceFieldPositions(getOperandAccess(Csel, sourceRole(0)), sourceRole(0)), Positions(3, 3));
  EXPECT_EQ(getSourceFieldPositions(getOperandAccess(Csel, Src1), Src1), Positions(0, 9));
  EXPECT_EQ(getSourceFieldPositions(getOperandAccess(Csel, Src2), Src2), Positions(6, 6));
  EXPECT_EQ(getSourceFieldPositions(getOperandAccess(Csel, Src1), OperandRole::Last), Positions(0, 9))
      << "Last takes the record's role";

  // The ADD unit's collected reads: sources whose record has flag bit 3
  // clear.
  const uint64_t U = UnsetModifierWord;
  MachineInstr *Cop = build(ADD_COP_RRI, {R1, R2}, {U, U, U}, U, 0b100, 7);
  SmallVector<OperandRole, 4> Reads;
  EXPECT_FALSE(collectOperandReads(*Cop, Reads));
  EXPECT_EQ(std::vector<OperandRole>(Reads.begin(), Reads.end()), std::vector<OperandRole>{Src2});
  Reads.clear();
  MachineInstr *Mul = build(FMA_FMUL_f32_RR, {R0, R1, R2}, {U, U}, U);
  EXPECT_TRUE(collectOperandReads(*Mul, Reads));
  EXPECT_TRUE(Reads.empty());
}

TEST_F(InstrPropertiesTest, OperandUnitsOfPairs) {
  // Operands in role order: dst0, src0, src0_mod, src1, src1_mod, dst_mod.
  struct {
    unsigned Opcode, Index, Unit;
    OperandRole Role;
  } Cases[] = {
      {FMA_and_ADD_SEG_ADD_i32_RR, 0, 1, OperandRole::Last},
      {FMA_and_ADD_SEG_ADD_i32_RR, 1, 1, OperandRole::Last},
      {FMA_and_ADD_SEG_ADD_i32_RR, 3, 2, Src1},
      {FMA_and_ADD_SEG_ADD_i32_RR, 4, 1, OperandRole::Last},
      {FMA_and_ADD_SEG_ADD_i32_RR, 99, 1, OperandRole::Last},
      // Three sources: the FMA half reads src0, the ADD half t0, src1, src2.
      {FMA_and_ADD_ARSHIFT_LONG_CO_i64_RRI, 3, 2, Src1},
      {FMA_and_ADD_ARSHIFT_LONG_CO_i64_RRI, 5, 2, Src2},
      {FMA_FMUL_f32_RR, 1, 1, OperandRole::Last},
      {ADD_IADD_i32_RR, 1, 2, OperandRole::Last},
  };
  for (auto &C : Cases) {
    auto Unit = getOperandUnit(C.Opcode, C.Index);
    EXPECT_EQ(Unit.first, C.Unit) << C.Opcode << " " << C.Index;
    EXPECT_EQ(Unit.second, C.Role) << C.Opcode << " " << C.Index;
  }
  // A zero read by a pair's FMA half needs no constant; one read by its ADD
  // half does.
  MachineOperand Zero = MachineOperand::CreateImm(0);
  EXPECT_TRUE(isFreeZeroOperand(FMA_and_ADD_SEG_ADD_i32_RR, 1, Zero, 0));
  EXPECT_FALSE(isFreeZeroOperand(FMA_and_ADD_SEG_ADD_i32_RR, 3, Zero, 0));
  EXPECT_TRUE(isFreeZeroOperand(FMA_and_ADD_SEG_ADD_i32_RR, 1, Zero, UnitPair));
  EXPECT_FALSE(isFreeZeroOperand(ADD_IADD_i32_RR, 1, Zero, 0));
}

TEST_F(InstrPropertiesTest, RelatedForms) {
  const uint64_t U = UnsetModifierWord;
  const unsigned Fadd = FMA_FADD_f32_RR;
  auto fadd = [&](uint64_t A, uint64_t B) { return build(Fadd, {R0, R1, R2}, {A, B}, U); };
  struct {
    std::initializer_list<uint16_t> Src0, Src1;
    bool Unset1;
    bool Expected;
  } Cases[] = {
      {{}, {}, false, true},
      {{H0, Abs}, {H0, Neg}, false, true},
      {{H1}, {H1}, false, false},  // both lanes set, not both the first
      {{H1}, {H0}, false, false},
      {{H1}, {}, true, true},      // an unset source word
  };
  for (auto &C : Cases) {
    MachineInstr *MI = fadd(encode(Fadd, OperandRole::Src0Mod, C.Src0),
                            C.Unset1 ? U : encode(Fadd, Src1Mod, C.Src1));
    EXPECT_EQ(canUseRelatedForm(Fadd, *MI, ExpandPlain), C.Expected);
  }
  MachineInstr *MI = fadd(U, U);
  EXPECT_FALSE(canUseRelatedForm(Fadd, *MI, ExpandAlias)) << "another kind";
  EXPECT_FALSE(canUseRelatedForm(FMA_FMUL_f32_RR, *MI, ExpandPlain)) << "no related form";
  EXPECT_TRUE(canUseRelatedForm(ADD_LOAD_f32_RR, *MI, ExpandAlias));
  EXPECT_TRUE(canUseRelatedForm(FMA_and_ADD_SEG_ADD_i32_RR, *MI, ExpandSequence));

  // The float compare's negation rules, on its own role table.
  const unsigned Cmp = FMA_FCMP_f32_RR;
  struct {
    std::initializer_list<uint16_t> Src0, Src1;
    bool Expected;
  } Compares[] = {
      {{Neg, H0}, {H1}, false},
      {{Neg, H0}, {H0}, true},
      {{Neg}, {Neg}, false}, // both negated
      {{}, {Neg}, true},
      {{Abs}, {}, true},
  };
  for (auto &C : Compares) {
    uint64_t Words[NumModifierRoles] = {encode(Cmp, OperandRole::Src0Mod, C.Src0), encode(Cmp, Src1Mod, C.Src1),
                                        U, U, U, U, U};
    EXPECT_EQ(canRoleTakeModifiers(ModifierRoleCursor(Cmp, OperandRole::Src0Mod), Cmp, Words,
                                   OperandRole::Src0Mod),
              C.Expected);
  }
  // A member the alternative's role lacks.
  uint64_t Words[NumModifierRoles] = {encode(FMA_FMUL_f32_RR, OperandRole::Src0Mod, {Neg}), U, U, U, U, U, U};
  EXPECT_FALSE(canRoleTakeModifiers(ModifierRoleCursor(FMA_SWZ_v4i8_R, OperandRole::Src0Mod), FMA_FMUL_f32_RR,
                                    Words, OperandRole::Src0Mod));
}

TEST_F(InstrPropertiesTest, ExpandingDerivedInstructions) {
  const uint64_t U = UnsetModifierWord;
  auto opcodes = [&] {
    std::vector<unsigned> Out;
    for (MachineInstr &MI : *MBB)
      Out.push_back(MI.getOpcode());
    return Out;
  };
  auto operand = [](MachineInstr &MI, OperandRole R) -> MachineOperand & {
    return MI.getOperand(OperandRoleIterator::indexOfRole(MI.getDesc(), R));
  };
  // Every operand on a register's use list is one of an instruction in the
  // block, never a stray copy (which would dangle once its frame is gone).
  auto useListsHoldOnlyTheBlocksOperands = [&] {
    const MachineRegisterInfo &MRI = MF->getRegInfo();
    for (unsigned Reg = 1; Reg < MRI.getTargetRegisterInfo()->getNumRegs(); ++Reg)
      for (const MachineOperand &MO : MRI.reg_operands(Reg)) {
        const MachineInstr *Parent = MO.getParent();
        if (!Parent || Parent->getParent() != MBB || &MO < Parent->operands_begin() ||
            &MO >= Parent->operands_end())
          return false;
      }
    return true;
  };

  // A pair: its FMA half writes t0, its ADD half reads it, in entry order.
  MachineInstr *Pair = build(FMA_and_ADD_ARSHIFT_LONG_CO_i64_RRI, {R0, R1, R2}, {U, U, U}, U, 0b100, 5);
  MachineInstr *After = build(FMA_FMUL_f32_RR, {R0, R1, R2}, {U, U}, U);
  auto Result = expandInstruction(*Pair);
  EXPECT_EQ(Result.second, 2u);
  EXPECT_EQ(&*Result.first, After);
  ASSERT_EQ(opcodes(), (std::vector<unsigned>{FMA_ARSHIFT_LONG_CO_i64_R, ADD_ARSHIFT_LONG_CO_i64_RRI,
                                              FMA_FMUL_f32_RR}));
  MachineInstr &First = MBB->front(), &Second = *std::next(MBB->begin());
  EXPECT_EQ(operand(First, OperandRole::Dst0).getReg(), unsigned(T0));
  EXPECT_TRUE(operand(First, OperandRole::Dst0).isDef());
  EXPECT_EQ(operand(First, sourceRole(0)).getReg(), unsigned(R1));
  EXPECT_EQ(operand(First, OperandRole::DstMod).getImm() & 0xF, 1) << "t0 recorded in dst_mod";
  EXPECT_EQ(operand(Second, OperandRole::Dst0).getReg(), unsigned(R0));
  EXPECT_EQ(operand(Second, sourceRole(0)).getReg(), unsigned(T0));
  EXPECT_EQ(operand(Second, Src1).getReg(), unsigned(R2));
  EXPECT_EQ(operand(Second, Src2).getImm(), 5) << "the immediate form was chosen";
  EXPECT_TRUE(useListsHoldOnlyTheBlocksOperands());
  MBB->clear();

  // The sequence: three rounds of an FMA and an ADD half.
  MachineInstr *Seq = build(SEQ_YUV_FAST_TRANSFORM_RRRRR, {R8, R1, R2, R3, R4, R5}, {U, U, U, U, U}, U);
  EXPECT_EQ(expandInstruction(*Seq).second, 6u);
  unsigned Round = 0, Index = 0;
  for (MachineInstr &MI : *MBB) {
    if (Index++ % 2 == 0) {
      EXPECT_EQ(MI.getOpcode(), unsigned(FMA_YUV_FAST_TRANSFORM_RRRI));
      EXPECT_EQ(operand(MI, OperandRole::Dst0).getReg(), T0 + Round);
      EXPECT_EQ(operand(MI, sourceRole(3)).getImm(), Round);
    } else {
      EXPECT_EQ(MI.getOpcode(), unsigned(ADD_YUV_FAST_TRANSFORM_RRRR));
      EXPECT_EQ(operand(MI, OperandRole::Dst0).getReg(), R8 + Round) << "a register offset per round";
      EXPECT_EQ(operand(MI, sourceRole(0)).getReg(), T0 + Round);
      EXPECT_EQ(operand(MI, Src1).getReg(), unsigned(R4));
      EXPECT_EQ(operand(MI, sourceRole(3)).getReg(), unsigned(RN)) << "the null register";
      ++Round;
    }
  }
  EXPECT_EQ(Index, 6u);
  EXPECT_TRUE(useListsHoldOnlyTheBlocksOperands()) << "register offsets and def flags on new operands";
  MBB->clear();

  // A typed alias, keeping its modifiers and its immediate source.
  uint64_t Segment = encode(ADD_LOAD_f32_RR, OperandRole::DstMod, {Stream});
  MachineInstr *Alias = build(ADD_LOAD_f32_RR, {R0, R1}, {U, U}, Segment << 4, 0b10, 16);
  EXPECT_EQ(expandInstruction(*Alias).second, 1u);
  ASSERT_EQ(opcodes(), std::vector<unsigned>{ADD_LOAD_i32_RI});
  EXPECT_EQ(operand(MBB->front(), OperandRole::DstMod).getImm(),
            int64_t(encode(ADD_LOAD_i32_RR, OperandRole::DstMod, {Stream}) << 4));
  // A hardware instruction stays.
  MachineInstr *Hardware = &MBB->front();
  EXPECT_EQ(expandInstruction(*Hardware).second, 0u);
  EXPECT_EQ(opcodes(), std::vector<unsigned>{ADD_LOAD_i32_RI});
}

// Words other stages compare against the defaults, for every opcode and
// modifier role.
TEST_F(InstrPropertiesTest, DefaultWordsAndAppliedModifiers) {
  for (unsigned Opcode = 0; Opcode < INSTRUCTION_LIST_END; ++Opcode) {
    if (!hasOpcodeRow(Opcode))
      continue;
    const MCInstrDesc &Desc = TII->get(Opcode);
    for (OperandRoleIterator It(&Desc, OperandRoleIterator::Modifiers); !It.atEnd(); ++It) {
      ModifierRoleCursor C(Opcode, It.getRole());
      uint64_t Expected = 0;
      for (unsigned Slot = C.slotBegin(); Slot < C.slotEnd(); ++Slot)
        Expected |= uint64_t(getModifierEntry(Slot).Default) << getModifierEntry(Slot).WordPosition;
      ASSERT_EQ(getDefaultModifierWord(It), Expected) << Opcode;
      EXPECT_TRUE(matchesDefaultModifierWord(It, Expected));
      EXPECT_TRUE(matchesDefaultModifierWord(It, UnsetModifierWord));
    }
  }
  OperandRoleIterator Src0Mod(&TII->get(FMA_FMUL_f32_RR), OperandRoleIterator::Modifiers);
  EXPECT_FALSE(matchesDefaultModifierWord(Src0Mod, encode(FMA_FMUL_f32_RR, OperandRole::Src0Mod, {Neg})));

  // applyModifiers replaces the fields of the families it sets and keeps
  // the rest of the word.
  ModifierRoleCursor C(FMA_FMUL_f32_RR, OperandRole::Src0Mod);
  uint64_t Word = encode(FMA_FMUL_f32_RR, OperandRole::Src0Mod, {H1, Abs});
  const uint16_t SetH0Neg[] = {H0, Neg, W0 /* not accepted: left out */};
  ASSERT_TRUE(applyModifiers(C, SetH0Neg, 3, Word));
  EXPECT_EQ(Word, encode(FMA_FMUL_f32_RR, OperandRole::Src0Mod, {H0, Neg, Abs}));
  const uint16_t Conflict[] = {H0, H1};
  uint64_t Before = Word;
  EXPECT_FALSE(applyModifiers(C, Conflict, 2, Word));
  EXPECT_EQ(Word, Before);
}

// A vector source is a register run: collecting the constants skips it even
// when it holds an immediate.
TEST_F(InstrPropertiesTest, VectorSourcesNeedNoConstant) {
  const uint64_t U = UnsetModifierWord;
  MachineInstr *Store = build(ADD_STORE_i64_RIR, {R1, R2}, {U, U, U}, U, 0b010, 64);
  SmallVector<ClauseConstant, 4> List;
  collectInstrConstants(*Store, 0, false, List);
  ASSERT_EQ(List.size(), 1u);
  EXPECT_EQ(List[0].Value, 64u);
  MBB->clear();
  MachineInstr *Data = BuildMI(*MBB, MBB->end(), DebugLoc(), TII->get(ADD_STORE_i64_RRR))
                           .addReg(R1).addImm(U).addReg(R2).addImm(U).addImm(9).addImm(U).addImm(U)
                           .getInstr();
  List.clear();
  collectInstrConstants(*Data, 0, false, List);
  EXPECT_TRUE(List.empty());
}

} // namespace
