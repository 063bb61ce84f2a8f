//===- ClauseLimitsTest.cpp - Clause numbers and uniform names ------------===//

#include "TestTargets.h"

#include "SarvothClauseLimits.h"
#include "SarvothISAInfo.h"
#include "SarvothOperandRoles.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/SelectionDAG.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/MC/MCInstrInfo.h"

#include "gtest/gtest.h"

#include <set>

using namespace llvm;
using namespace llvm::Sarvoth;
using namespace sarvoth_test;

namespace {

TEST(ClauseLimitsTest, TablesByTupleCount) {
  // One row for each tuple count, with the count as the index, from 0 to 8.
  struct Row {
    unsigned Words, Format;
    bool Spare;
    unsigned MaxConstants;
  };
  // MaxConstants rises with the tuple count up to 6 and drops to 5 at eight tuples, where six of
  // the eight words are already taken by the tuples.
  const Row Rows[] = {{1, 0, false, 0}, {1, 0, false, 1}, {2, 1, false, 2},
                      {3, 3, true, 3},  {3, 4, false, 4}, {4, 6, true, 5},
                      {5, 8, true, 6},  {5, 9, false, 6}, {6, 11, true, 5}};
  for (unsigned T = 0; T != 9; ++T) {
    EXPECT_EQ(getClauseWords(T), Rows[T].Words) << T;
    EXPECT_EQ(getClauseFormat(T), Rows[T].Format) << T;
    EXPECT_EQ(hasSpareConstantSlot(T), Rows[T].Spare) << T;
    EXPECT_EQ(getMaxClauseConstants(T), Rows[T].MaxConstants) << T;
    // The most constants is the smaller of T and what the size rule allows.
    unsigned Fit = 0;
    // Counts up to the last number of constants that fits. For 6 tuples it stops at 7, so the
    // limit is min(6, 7) = 6; for 8 tuples it stops at 5, so the limit is min(8, 5) = 5.
    while (clauseFits(T, Fit + 1))
      ++Fit;
    EXPECT_EQ(getMaxClauseConstants(T), std::min(T, Fit)) << T;
  }
  // The layout repeats every three tuples, 256 bits apart: 8, 264, 520 and 136, 392, 648 and 211,
  // 467. Within a group the steps are 128, 75 and 53 bits.
  const unsigned Offsets[] = {8, 136, 211, 264, 392, 467, 520, 648};
  for (unsigned I = 0; I != 8; ++I)
    EXPECT_EQ(getTupleBitOffset(I), Offsets[I]);
  // All ones marks an index with no tuple, since 0 could be taken for an offset.
  EXPECT_EQ(getTupleBitOffset(8), ~0u);
  // Beyond eight tuples there is no clause, whatever the constants.
  for (unsigned T : {9u, 100u, ~0u}) {
    // The counts go up to the largest unsigned value, so the range check has to come before any
    // table lookup or sum that could wrap.
    EXPECT_FALSE(clauseFits(T, 0)) << T;
    EXPECT_EQ(getMaxClauseConstants(T), 0u);
    EXPECT_FALSE(hasSpareConstantSlot(T));
  }
}

TEST(ClauseLimitsTest, SizeRule) {
  // Words is the size with constants included: the tuple words, plus one word for every two
  // constants left after the spare slot, rounded up. A clause fits with at most eight words.
  struct Case {
    unsigned T, C;
    unsigned Words;
    bool Fits;
  };
  // For 8 tuples and 5 constants: 6 words, one constant in the spare slot, four in two more words,
  // together 8. A sixth constant opens another word, giving 9. For 7 tuples there is no spare
  // slot, so 6 constants take 5 + 3 = 8 words.
  const Case Cases[] = {
      {8, 5, 8, true}, {8, 6, 9, false}, {7, 6, 8, true}, {7, 7, 9, false},
      {6, 7, 8, true}, {6, 8, 9, false}, {0, 0, 1, true}, {3, 1, 3, true},
      {3, 2, 4, true}, {4, 1, 4, true},
      // At the top of the count's range the constants' words do not wrap.
      {8, 0xFFFFFFFF, 6 + 0x7FFFFFFFu, false}, {8, 0xFFFFFFFE, 6 + 0x7FFFFFFFu, false},
      {7, 0xFFFFFFFF, 5 + 0x80000000u, false}, {0, 0xFFFFFFFF, 1 + 0x80000000u, false},
      {9, 0xFFFFFFFF, 9 + 0x80000000u, false},
  };
  for (const Case &C : Cases) {
    // In the rows near 0xFFFFFFFF, rounding up as (C + 1) / 2 would wrap to 0 in 32 bits and make
    // a huge count look as if it fitted.
    EXPECT_EQ(getClauseWordsWithConstants(C.T, C.C), C.Words) << C.T << "/" << C.C;
    EXPECT_EQ(clauseFits(C.T, C.C), C.Fits) << C.T << "/" << C.C;
  }
  // The two limits differ here: seven constants pass the size rule, but a clause may not have more
  // constants than tuples.
  EXPECT_EQ(getMaxClauseConstants(6), 6u) << "fits 7 by the rule, yet 6";
  EXPECT_EQ(getConstantsPerTuple(false), 2u);
  EXPECT_EQ(getConstantsPerTuple(true), 1u);
  EXPECT_EQ(getTupleSlotsPerClauseWidth(true), 1u);
  EXPECT_EQ(getTemporaryCount(), 4u);
}

// Sets the global option for the length of a scope. The option is shared by the whole process, so
// a value left behind would change the results of later lookups.
class OptionScope {
public:
  // Saved is initialised before the body runs, so it holds the value from before the change.
  explicit OptionScope(bool Value) : Saved(OptDecorateFAU) { OptDecorateFAU.setValue(Value); }
  // Runs on every way out of the scope, including the early return of a fatal assertion.
  ~OptionScope() { OptDecorateFAU.setValue(Saved); }

private:
  bool Saved;
};

TEST(ClauseLimitsTest, FAUNames) {
  struct Case {
    const char *Name;
    // The value of OptDecorateFAU during the lookup. With it set, text behind a slot's digits is
    // tolerated, so "u12a" resolves only in the decorated row.
    bool Decorate;
    bool Resolves;
    // Compared only for names that resolve; the 0 in the other rows is a filler.
    uint32_t Selector;
  };
  // A uniform's selector is 0x80 plus its slot: u5 gives 0x85 and u127 gives 0xff, the last one. A
  // blend descriptor's is 8 plus its number, so number 3 gives 11 and number 7 gives 15. A suffix
  // after '.' does not change the selector.
  const Case Cases[] = {
      {"u0", false, true, 0x80},
      {"u127", false, true, 0xff},
      {"u5", false, true, 0x85},
      {"u007", false, true, 0x87},
      {"u", false, false, 0},
      {"ux", false, false, 0},
      {"", false, false, 0},
      {".", false, false, 0},
      {"...", false, false, 0},
      {"u12a", false, false, 0},
      {"u12a", true, true, 0x8c},
      {"u12.w1", false, true, 0x8c},
      // Slots above 127 are not uniform names, however many digits.
      {"u128", false, false, 0},
      {"u300", false, false, 0},
      {"u999", true, false, 0},
      {"u99999999999999999999999999999999", false, false, 0},
      {"lane_id", false, true, 1},
      {"lane_id.w0", false, true, 1},
      {"warp_id", false, true, 2},
      {"core_id", false, true, 3},
      {"framebuffer_size", false, true, 4},
      {"atest_datum", false, true, 5},
      {"sample", false, true, 6},
      {"blend_descriptor_0", false, true, 8},
      {"blend_descriptor_7.pcrel", false, true, 15},
      {"blend_descriptor_8", false, false, 0},
      {"lane_idx", false, false, 0},
      {"U5", false, false, 0},
      {"u\xc3\xa9", true, false, 0},
      // Special names end where their table name ends, at a '.' or the end.
      {"lane_i", false, false, 0},
      {"l", false, false, 0},
      {"sample.w0.w1", false, true, 6},
      {"samplf", false, false, 0},
      {"samplee", false, false, 0},
      {"blend_descriptor_", false, false, 0},
      {"blend_descriptor_3", false, true, 11},
      {"blend_descriptor_07", false, false, 0},
      {"blend_descriptor_x", false, false, 0},
      // Only a blend descriptor's last letter may be a number.
      {"lane_i3", false, false, 0},
      {"sampl7", false, false, 0},
      {"blend_descriptoR_1", false, false, 0},
      {"clend_descriptor_1", false, false, 0},
      {"u.5", true, false, 0},
  };
  // Counted names and C strings resolve alike.
  for (const Case &C : Cases) {
    OptionScope Option(C.Decorate);
    // The lookup has an overload for a StringRef with its length and one for a NUL-terminated
    // string; each row goes through both.
    for (bool Counted : {true, false}) {
      uint32_t Selector = 0;
      bool Resolves = Counted ? lookupFAUName(StringRef(C.Name), Selector) : lookupFAUName(C.Name, Selector);
      EXPECT_EQ(Resolves, C.Resolves) << C.Name << (Counted ? " counted" : "");
      if (C.Resolves)
        EXPECT_EQ(Selector, C.Selector) << C.Name << (Counted ? " counted" : "");
    }
  }
  // A counted name goes on past a NUL: only a decorated slot takes it.
  uint32_t Selector = 0;
  {
    OptionScope Option(false);
    // The length 3 makes the NUL part of the name, where it counts as a stray character behind the
    // slot.
    EXPECT_FALSE(lookupFAUName(StringRef("u5\0", 3), Selector));
    EXPECT_FALSE(lookupFAUName(StringRef("lane_id\0", 8), Selector));
    // The C string overload stops at the NUL, so it sees just "u5" and never the x.
    EXPECT_TRUE(lookupFAUName("u5\0x", Selector));
    EXPECT_EQ(Selector, 0x85u);
  }
  {
    OptionScope Option(true);
    EXPECT_TRUE(lookupFAUName(StringRef("u6\0", 3), Selector));
    EXPECT_EQ(Selector, 0x86u);
  }
  // Ten thousand digits are no slot and read nothing past the name.
  std::string Long = "u" + std::string(10000, '1');
  // The slot value must be bounded while the digits are read, as a plain accumulation would
  // overflow long before the end.
  EXPECT_FALSE(lookupFAUName(Long, Selector));
  EXPECT_FALSE(lookupFAUName(Long.c_str(), Selector));
  // The limit is on the value, not on the number of digits: ten thousand leading zeros still leave
  // slot 5.
  std::string Zeros = "u" + std::string(10000, '0') + "5";
  EXPECT_TRUE(lookupFAUName(Zeros, Selector));
  EXPECT_EQ(Selector, 0x85u);
  // Cleared so that the 0x85 from the counted lookup cannot satisfy the next check.
  Selector = 0;
  EXPECT_TRUE(lookupFAUName(Zeros.c_str(), Selector));
  EXPECT_EQ(Selector, 0x85u);
}

TEST(ClauseLimitsTest, FAUNamesOfSelectors) {
  struct Case {
    uint32_t Selector;
    const char *Name; // null: no name
  };
  // 0x185 has the low byte of u5, so it shows that the selector is not cut to eight bits first. 7
  // is a gap between the special names, and 16 lies just past the last blend descriptor.
  const Case Cases[] = {{0x85, "u5"},  {0x80, "u0"},    {0xff, "u127"}, {1, "lane_id"},
                        {6, "sample"}, {7, nullptr},    {0, nullptr},   {8, "blend_descriptor_0"},
                        {15, "blend_descriptor_7"}, {16, nullptr}, {0x100, nullptr},
                        {0x185, nullptr}};
  for (const Case &C : Cases) {
    std::string Name;
    EXPECT_EQ(getFAUName(C.Selector, Name), C.Name != nullptr) << C.Selector;
    if (C.Name)
      EXPECT_EQ(Name, C.Name);
  }
  // Fatal on a mismatch, because the loop indexes the table up to 127.
  ASSERT_EQ(getUniformSlotNames().size(), 128u);
  for (unsigned Slot = 0; Slot != 128; ++Slot) {
    // Both sides are std::string, so the characters are compared and not the addresses.
    EXPECT_EQ(std::string(getUniformSlotName(Slot)), "u" + std::to_string(Slot));
    EXPECT_EQ(getUniformSlotNames()[Slot], getUniformSlotName(Slot));
  }
  EXPECT_EQ(getUniformSlotName(128), nullptr);
  EXPECT_TRUE(isUniformSelector(makeUniformSelector(5)));
  EXPECT_EQ(getSelectorSlot(makeUniformSelector(5)), 5u);
}

TEST(ClauseLimitsTest, RegisterAndBitUtilities) {
  for (unsigned I = 0; I != 8; ++I) {
    EXPECT_TRUE(isTemporaryRegister(Sarvoth::T0 + I));
    EXPECT_EQ(encodeTemporary(0x1230, Sarvoth::T0 + I), 0x1230u + I + 1);
    // The old field is cleared before the new one goes in: 0xffff with T0 gives 0xfff1. Merely
    // merging the bits would leave 0xffff.
    EXPECT_EQ(encodeTemporary(0xffff, Sarvoth::T0 + I), 0xfff0u + I + 1);
  }
  EXPECT_FALSE(isTemporaryRegister(Sarvoth::R0));
  EXPECT_EQ(encodeTemporary(0x1235, Sarvoth::R0), 0x1235u) << "no temporary: unchanged";
  // A destination word with fields above bit 28 keeps them.
  EXPECT_EQ(encodeTemporary(0x0F00000000000010ull, Sarvoth::T0 + 2), 0x0F00000000000013ull);
  // Odd arguments give DN and even ones RN.
  EXPECT_EQ(getNullRegister(1), unsigned(Sarvoth::DN));
  EXPECT_EQ(getNullRegister(3), unsigned(Sarvoth::DN));
  EXPECT_EQ(getNullRegister(0), unsigned(Sarvoth::RN));
  EXPECT_EQ(getNullRegister(2), unsigned(Sarvoth::RN));

  // Indexed by role minus one. The order is not linear: roles 1 and 2 take bits 62 and 63, while
  // roles 3 to 8 take 56 to 61.
  const unsigned NullBits[] = {62, 63, 56, 57, 58, 59, 60, 61};
  for (unsigned Role = 1; Role <= 8; ++Role)
    EXPECT_EQ(getNullFlagBit(Role), NullBits[Role - 1]) << Role;

  struct Replicate {
    uint64_t Value;
    unsigned Bit, Count;
    uint64_t Result;
  };
  // Copies the chosen bit into the Count bits above it, and a Count of 0 means all the way up to
  // bit 63. Bit 15 of 0x8000 copied four times sets bits 16 to 19, giving 0xF8000; in 0xFFFF0000
  // bit 15 is clear, so the same four bits are cleared. A Count that reaches past bit 63, as 7 +
  // 60 does, is cut off there.
  const Replicate Cases[] = {
      {0x8000, 15, 0, 0xFFFFFFFFFFFF8000ull}, {0x4000, 15, 4, 0x4000},
      {0x8000, 15, 4, 0xF8000},               {0xFFFF0000, 15, 4, 0xFFF00000},
      {0x1, 0, 1, 0x3},                       {1ull << 63, 63, 0, 1ull << 63},
      {0x80, 7, 60, 0xFFFFFFFFFFFFFF80ull},
  };
  for (const Replicate &C : Cases)
    EXPECT_EQ(replicateBit(C.Value, C.Bit, C.Count), C.Result) << C.Value << " " << C.Bit;

  // A shape holds the number of sources from bit 8 up and, below that, a mask with a bit set for
  // each immediate source.
  EXPECT_EQ(shapeSuffix(0x2 | 3 << 8), "RIR");
  EXPECT_EQ(shapeSuffix(0x1 | 1 << 8), "I");
  EXPECT_EQ(shapeSuffix(0x7 | 3 << 8), "III");
  EXPECT_EQ(shapeSuffix(0), "");
}

TEST(ClauseLimitsTest, FragmentShaders) {
  auto TM = makeTargetMachine("sarvoth32");
  // The two functions have the same empty body; they differ only in the metadata list that names
  // them.
  ModuleFixture Fixture(*TM, R"(
define void @fs() { ret void }
define void @k() { ret void }
!fragment.shaders = !{!0}
!opencl.kernels = !{!1}
!0 = !{void ()* @fs}
!1 = !{void ()* @k}
)");
  EXPECT_TRUE(isFragmentShader(Fixture.mf("fs")));
  EXPECT_FALSE(isFragmentShader(Fixture.mf("k")));
}

TEST(ClauseLimitsTest, InstructionSets) {
  std::set<unsigned> Nops = {Sarvoth::ADD_NOP_i32, Sarvoth::FMA_NOP_i32, Sarvoth::ADD_NOP_i64,
                             Sarvoth::FMA_NOP_i64};
  std::set<unsigned> BranchZ16 = {Sarvoth::ADD_BRANCHZ_i16_RR, Sarvoth::ADD_BRANCHZ_s16_RR,
                                  Sarvoth::ADD_BRANCHZ_f16_RR};
  // Goes through every opcode, the generic ones included, so an opcode wrongly accepted fails just
  // as a missing one does.
  for (unsigned Opcode = 0; Opcode != Sarvoth::INSTRUCTION_LIST_END; ++Opcode) {
    EXPECT_EQ(isNop(Opcode), Nops.count(Opcode) != 0) << Opcode;
    EXPECT_EQ(isBranchZ16(Opcode), BranchZ16.count(Opcode) != 0) << Opcode;
  }
  MCInst EOS, Clause;
  EOS.setOpcode(Sarvoth::C_EOS);
  Clause.setOpcode(Sarvoth::CLAUSE);
  EXPECT_TRUE(isEndOfShader(EOS));
  EXPECT_FALSE(isEndOfShader(Clause));
}

/// Builds MI with operands of the kinds its descriptor asks for: registers
/// where a register class is given, immediates elsewhere.
MachineInstr *buildByDescriptor(MachineFunction &MF, unsigned Opcode) {
  const MCInstrDesc &Desc = MF.getSubtarget().getInstrInfo()->get(Opcode);
  // The last argument suppresses implicit operands, so the instruction has just those the
  // descriptor lists. It is not inserted in a block, and the caller has to release it with
  // deleteMachineInstr.
  MachineInstr *MI = MF.CreateMachineInstr(Desc, DebugLoc(), true);
  MachineInstrBuilder MIB(MF, MI);
  for (unsigned I = 0; I != Desc.getNumOperands(); ++I) {
    // A negative register class means that the operand is not a register.
    if (Desc.OpInfo[I].RegClass >= 0)
      MIB.addReg(Sarvoth::R1, I < Desc.getNumDefs() ? RegState::Define : 0);
    else
      MIB.addImm(0x40000000);
  }
  return MI;
}

TEST(ClauseLimitsTest, OperandShapes) {
  auto TM = makeTargetMachine("sarvoth32");
  MachineFunctionFixture Fixture(*TM);
  MachineFunction &MF = *Fixture.MF;
  // On every form with a row, the operands' shape is the form's own.
  unsigned Checked = 0;
  for (unsigned Opcode = 0; Opcode != Sarvoth::INSTRUCTION_LIST_END; ++Opcode) {
    // Opcodes without a row have no shape of their own to compare with.
    if (!hasOpcodeRow(Opcode))
      continue;
    MachineInstr *MI = buildByDescriptor(MF, Opcode);
    unsigned Shape = getSarvothISAInfo().getOperandShape(Opcode);
    EXPECT_EQ(getOperandShape(*MI), Shape) << Opcode;
    MCInst Inst;
    Inst.setOpcode(Opcode);
    // The same operands as an MC instruction, so both shape functions are held to one expected
    // value.
    for (const MachineOperand &MO : MI->operands())
      Inst.addOperand(MO.isReg() ? MCOperand::createReg(MO.getReg()) : MCOperand::createImm(MO.getImm()));
    EXPECT_EQ(getMCOperandShape(Inst), Shape) << Opcode;
    ++Checked;
    MF.deleteMachineInstr(MI);
  }
  // Guards against a loop that skipped nearly everything and so passed without testing much.
  EXPECT_GT(Checked, 100u);

  MachineInstr *MI = buildByDescriptor(MF, Sarvoth::ADD_RSHIFT_AND_i32_RIR);
  EXPECT_EQ(getOperandShape(*MI), 0x302);
  EXPECT_EQ(shapeSuffix(getOperandShape(*MI)), "RIR");
  // Any operand that is not a register counts on a machine instruction; on
  // an MC instruction only immediates do.
  int Src2 = OperandRoleIterator::indexOfRole(MI->getDesc(), OperandRole(5));
  // Rejects a role that was not found as well as index 0, which is the destination.
  ASSERT_GT(Src2, 0);
  MI->getOperand(Src2).ChangeToFPImmediate(ConstantFP::get(Fixture.Context, APFloat(1.0f)));
  // The mask starts from the last source: src2 is bit 0, src1 bit 1 and src0 bit 2. Changing src2
  // to an immediate therefore turns 0x302 into 0x303, not 0x306.
  EXPECT_EQ(getOperandShape(*MI), 0x303);
  MF.deleteMachineInstr(MI);

  MCInst Inst;
  // The opcode's name says RIR, but the shape is taken from the operands present: immediates in
  // src0 and src1 set bits 2 and 1, which gives 0x306, and the expression in src2 leaves bit 0
  // clear.
  Inst.setOpcode(Sarvoth::ADD_RSHIFT_AND_i32_RIR);
  MCContext Ctx(Triple("sarvoth32"), nullptr, nullptr, nullptr);
  const MCInstrDesc &Desc = getSarvothISAInfo().getInstrDesc(Sarvoth::ADD_RSHIFT_AND_i32_RIR);
  for (unsigned I = 0; I != Desc.getNumOperands(); ++I)
    Inst.addOperand(int(I) == Src2 ? MCOperand::createExpr(MCConstantExpr::create(1, Ctx))
                    : I == 0       ? MCOperand::createReg(Sarvoth::R0)
                                   : MCOperand::createImm(0));
  // Sources: src0 is an immediate here, src1 an immediate, src2 an expression.
  EXPECT_EQ(getMCOperandShape(Inst), 0x306);
  // A copy's one source, by the roles of generic opcodes.
  MCInst Copy;
  Copy.setOpcode(TargetOpcode::COPY);
  Copy.addOperand(MCOperand::createReg(Sarvoth::R0));
  Copy.addOperand(MCOperand::createReg(Sarvoth::R1));
  // The destination is not counted, so one register source gives a count of 1 and an empty mask.
  EXPECT_EQ(getMCOperandShape(Copy), 0x100);
}

TEST(ClauseLimitsTest, ImmediatesOfSelectedNodes) {
  auto TM = makeTargetMachine("sarvoth32");
  SelectionDAGFixture Fixture(*TM);
  SelectionDAG &DAG = Fixture.DAG;
  SDLoc DL;
  const unsigned Opcode = Sarvoth::ADD_RSHIFT_AND_i32_RIR;
  const MCInstrDesc &Desc = getSarvothISAInfo().getInstrDesc(Opcode);

  struct Case {
    uint64_t DstMod;
    uint64_t Expect;
  };
  // The destination word is read without its low four bits, so 0x1235 gives 0x123, and 0xFFFFFFFF0
  // shows that the shift happens in 64 bits. 0x40000000 is the exception and comes back unshifted.
  for (Case C : {Case{0x1235, 0x123}, Case{0x40000000, 0x40000000}, Case{0xFFFFFFFF0ull, 0xFFFFFFFFull}}) {
    SmallVector<SDValue, 8> Ops;
    // Each immediate gets its own number in operand order, so a lookup that is off by one operand
    // returns a visibly different value.
    uint64_t Next = 100;
    // Starts after the definitions, because a selected node has its results as values and not as
    // operands. Operand indices from the descriptor are therefore too high by the number of
    // definitions.
    for (unsigned I = Desc.getNumDefs(); I != Desc.getNumOperands(); ++I) {
      if (Desc.OpInfo[I].RegClass >= 0)
        Ops.push_back(DAG.getRegister(Sarvoth::R2, MVT::i32));
      else if (I + 1 == Desc.getNumOperands())
        Ops.push_back(DAG.getTargetConstant(C.DstMod, DL, MVT::i64));
      else
        Ops.push_back(DAG.getTargetConstant(Next++, DL, MVT::i64));
    }
    MachineSDNode *Node = DAG.getMachineNode(Opcode, DL, MVT::i32, Ops);
    EXPECT_EQ(getOperandImmediate(Node, OperandRole::DstMod), C.Expect);
    // The immediate source and the source modifier words read as they stand.
    EXPECT_EQ(getOperandImmediate(Node, OperandRole(4)), 101u);
    // Roles 9 and 11 are the first and third source modifier words. The immediate source (101) and
    // the second modifier word (102) lie between them, hence 100 and 103.
    EXPECT_EQ(getOperandImmediate(Node, OperandRole(9)), 100u);
    EXPECT_EQ(getOperandImmediate(Node, OperandRole(11)), 103u);
  }
}

} // namespace
