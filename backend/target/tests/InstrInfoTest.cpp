//===- InstrInfoTest.cpp - Spills, stack slots and branches ---------------===//

#include "SarvothInstrInfo.h"
#include "SarvothModifiers.h"
#include "SarvothSubtarget.h"
#include "TestTargets.h"

#include "llvm/CodeGen/DFAPacketizer.h"
#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"

using namespace llvm;
using namespace sarvoth_test;

namespace {

// Checks how the target's instruction info recognises spills and reloads, analyses and rewrites
// branches, and drives the packetizer. Most tests share a fixture that sets up one machine
// function with a single empty block, to which they append hand-built instructions before querying
// the instruction info. Branch tests pass conditions through the dst_mod operand, whose modifier
// word starts at bit 4, so the helpers shift by 4 when writing and reading it. The hooks follow
// LLVM's convention that true means failure for branch analysis and for reversal, which is why
// success is asserted with ASSERT_FALSE.
constexpr uint16_t Eq = 77, Ge = 87, Gt = 88, H1 = 93, Le = 108, Lt = 112, Ne = 119, Tl = 170;

struct InstrInfoTest : ::testing::Test {
  void SetUp() override {
    TM = makeTargetMachine("sarvoth32", CPU);
    Fixture = std::make_unique<MachineFunctionFixture>(*TM);
    MF = Fixture->MF;
    // The unchecked downcast relies on the function having been built for this target, which the
    // target machine above ensures.
    TII = static_cast<const SarvothInstrInfo *>(MF->getSubtarget().getInstrInfo());
    TRI = MF->getSubtarget().getRegisterInfo();
    MBB = MF->CreateMachineBasicBlock();
    // Creating a block only allocates it; it joins the function's layout when it is pushed.
    MF->push_back(MBB);
  }

  // New blocks go at the end of the function, so layout order is the order in which a test asks
  // for them.
  MachineBasicBlock *block() {
    MachineBasicBlock *B = MF->CreateMachineBasicBlock();
    MF->push_back(B);
    return B;
  }

  // Encodes the modifier ids for dst_mod and returns them as the operand stores them, above the
  // low four bits: an encoded word of 3 becomes 0x30. The first member of the encoder's result is
  // true on failure, so an id the opcode does not accept fails the test here.
  int64_t dstWord(unsigned Opcode, std::initializer_list<uint16_t> Ids) {
    uint64_t Word = 0;
    EXPECT_FALSE(Sarvoth::encodeModifiers(Sarvoth::ModifierRoleCursor(Opcode, OperandRole::DstMod),
                                          makeArrayRef(Ids.begin(), Ids.size()), Word, true)
                     .first);
    return int64_t(Word << 4);
  }

  // A conditional branch on r1 and r2 to Target with the given condition.
  MachineInstr *conditional(MachineBasicBlock *In, unsigned Opcode, MachineBasicBlock *Target, uint16_t Condition,
                            int64_t Src0Word = 0) {
    // Each source is followed by its modifier word, then come the target block with a word of its
    // own and dst_mod. That makes seven explicit operands with the condition in the last one,
    // which the reversal tests rely on when they read the back of the analysed condition.
    return BuildMI(In, DebugLoc(), TII->get(Opcode))
        .addReg(Sarvoth::R1)
        .addImm(Src0Word)
        .addReg(Sarvoth::R2)
        .addImm(0)
        .addMBB(Target)
        .addImm(0)
        .addImm(dstWord(Opcode, {Condition}))
        .getInstr();
  }

  MachineInstr *jump(MachineBasicBlock *In, MachineBasicBlock *Target) {
    return BuildMI(In, DebugLoc(), TII->get(Sarvoth::ADD_JUMP_I)).addMBB(Target).addImm(0).addImm(0).getInstr();
  }

  // Undoes the shift made by dstWord and returns which member of the given family is set. The cast
  // to unsigned keeps the shift from dragging in sign bits.
  uint16_t conditionOf(unsigned Opcode, int64_t DstOperand, unsigned Family) {
    return Sarvoth::getModifierMember(Sarvoth::ModifierRoleCursor(Opcode, OperandRole::DstMod),
                                      uint64_t(DstOperand) >> 4, Family);
  }

  const char *CPU = "tQAx";
  std::unique_ptr<SarvothTargetMachine> TM;
  // Declared after TM so that it is destroyed first, while the target machine it was built from
  // still exists.
  std::unique_ptr<MachineFunctionFixture> Fixture;
  MachineFunction *MF = nullptr;
  const SarvothInstrInfo *TII = nullptr;
  const TargetRegisterInfo *TRI = nullptr;
  MachineBasicBlock *MBB = nullptr;
};

TEST_F(InstrInfoTest, SpillsAndReloadsAreRecognised) {
  // Each register class is paired with the opcodes expected for its width, so picking an opcode of
  // the wrong size shows up as a mismatch.
  struct {
    const TargetRegisterClass *RC;
    unsigned Reload, Spill;
  } Cases[] = {
      {&Sarvoth::GPRegsRegClass, Sarvoth::FMA_and_ADD_LOAD_sBI_i32_IIII, Sarvoth::FMA_and_ADD_STORE_sBI_i32_RIIII},
      {&Sarvoth::GP64RegsRegClass, Sarvoth::FMA_and_ADD_LOAD_sBI_i64_IIII,
       Sarvoth::FMA_and_ADD_STORE_sBI_i64_RIIII},
      {&Sarvoth::GP160RegsRegClass, Sarvoth::FMA_and_ADD_PSEUDO_LOAD_BI_i160_IIII,
       Sarvoth::FMA_and_ADD_PSEUDO_STORE_BI_i160_RIIII},
  };
  for (auto &C : Cases) {
    unsigned Reg = *C.RC->begin();
    int FI = MF->getFrameInfo().CreateSpillStackObject(TRI->getSpillSize(*C.RC), Align(4));
    // Both calls insert at the end of the block, which also keeps the instructions of earlier
    // cases. The newest reload is therefore the last instruction and its spill the one before it.
    TII->storeRegToStackSlot(*MBB, MBB->end(), Reg, /*IsKill=*/true, FI, C.RC, TRI);
    TII->loadRegFromStackSlot(*MBB, MBB->end(), Reg, FI, C.RC, TRI);
    MachineInstr &Reload = MBB->back();
    MachineInstr &Spill = *std::prev(MBB->end(), 2);
    EXPECT_EQ(Spill.getOpcode(), C.Spill);
    EXPECT_EQ(Reload.getOpcode(), C.Reload);
    // Starts at a value no slot here has, so the check on Found passes only if the query wrote the
    // index. It is reset before the reload query for the same reason, as it would otherwise still
    // hold FI.
    int Found = -1;
    EXPECT_EQ(TII->isStoreToStackSlot(Spill, Found), Reg);
    EXPECT_EQ(Found, FI);
    EXPECT_TRUE(Spill.getOperand(0).isKill());
    Found = -1;
    EXPECT_EQ(TII->isLoadFromStackSlot(Reload, Found), Reg);
    EXPECT_EQ(Found, FI);
    // Register 0 means "not such an access": each query has to reject the opposite direction even
    // though the slot is the same.
    EXPECT_EQ(TII->isLoadFromStackSlot(Spill, Found), 0u);
    EXPECT_EQ(TII->isStoreToStackSlot(Reload, Found), 0u);
    for (MachineInstr *MI : {&Spill, &Reload}) {
      // Asserted rather than expected because the next line dereferences the first memory operand.
      ASSERT_TRUE(MI->hasOneMemOperand());
      EXPECT_EQ((*MI->memoperands_begin())->getSize(), TRI->getSpillSize(*C.RC));
      int Dst = OperandRoleIterator::indexOfRole(MI->getDesc(), OperandRole::DstMod);
      // Both directions must carry the Tl modifier in dst_mod, looked up after dropping the
      // operand's low four bits.
      EXPECT_TRUE(Sarvoth::hasModifier(Sarvoth::ModifierRoleCursor(MI->getOpcode(), OperandRole::DstMod),
                                       uint64_t(MI->getOperand(Dst).getImm()) >> 4,
                                       Sarvoth::isModifierCombinationValid(
                                           Sarvoth::ModifierRoleCursor(MI->getOpcode(), OperandRole::DstMod), Tl),
                                       Tl));
    }
  }
  // A size without an opcode inserts nothing.
  EXPECT_EQ(SarvothInstrInfo::getStackAccessOpcodes(3), std::make_pair(0u, 0u));
  // The size is in bytes and the second opcode is the store: 32 bytes are 256 bits, hence the i256
  // form.
  EXPECT_EQ(SarvothInstrInfo::getStackAccessOpcodes(32).second,
            unsigned(Sarvoth::FMA_and_ADD_PSEUDO_STORE_BI_i256_RIIII));

  // An address that is not a frame index, or a non-zero offset, is no
  // stack-slot access.
  int FI = MF->getFrameInfo().CreateSpillStackObject(4, Align(4));
  // After the defined register come four sources, each with a modifier word, and dst_mod. Source 0
  // is the immediate 0, source 1 the frame index and source 2 the immediate 4, so the frame index
  // alone must not be enough for a match.
  MachineInstr *Other = BuildMI(*MBB, MBB->end(), DebugLoc(), TII->get(Sarvoth::FMA_and_ADD_LOAD_sBI_i32_IIII),
                                Sarvoth::R5)
                            .addImm(0).addImm(0).addFrameIndex(FI).addImm(0).addImm(4).addImm(0)
                            .addImm(0).addImm(0).addImm(0)
                            .getInstr();
  int Found = -1;
  EXPECT_EQ(TII->isLoadFromStackSlot(*Other, Found), 0u);
  // Only source 0 is an immediate zero. The frame index is no immediate, source 2 holds 4, and
  // None and Last must give false rather than pick some operand.
  EXPECT_TRUE(Sarvoth::isZeroImmOperand(*Other, sourceRole(0)));
  EXPECT_FALSE(Sarvoth::isZeroImmOperand(*Other, sourceRole(1)));
  EXPECT_FALSE(Sarvoth::isZeroImmOperand(*Other, sourceRole(2)));
  EXPECT_FALSE(Sarvoth::isZeroImmOperand(*Other, OperandRole::None));
  EXPECT_FALSE(Sarvoth::isZeroImmOperand(*Other, OperandRole::Last));
}

TEST_F(InstrInfoTest, AnalysingInsertingAndRemovingBranches) {
  MachineBasicBlock *T = block(), *F = block();
  MBB->addSuccessor(T);
  MBB->addSuccessor(F);
  MachineInstr *Cond = conditional(MBB, Sarvoth::ADD_BRANCH_i32_RRR, T, Gt);
  jump(MBB, F);

  MachineBasicBlock *TBB = nullptr, *FBB = nullptr;
  SmallVector<MachineOperand, 8> Condition;
  ASSERT_FALSE(TII->analyzeBranch(*MBB, TBB, FBB, Condition, false));
  EXPECT_EQ(TBB, T);
  EXPECT_EQ(FBB, F);
  // The condition is the opcode followed by a copy of every explicit operand, here 1 + 7 = 8
  // entries. Keeping them all is what lets insertBranch rebuild the instruction later.
  ASSERT_EQ(Condition.size(), Cond->getNumExplicitOperands() + 1);
  EXPECT_EQ(Condition[0].getImm(), Sarvoth::ADD_BRANCH_i32_RRR);

  // Remove both, insert them back from the analysis: the same instructions.
  EXPECT_EQ(TII->removeBranch(*MBB), 2u);
  EXPECT_TRUE(MBB->empty());
  EXPECT_EQ(TII->insertBranch(*MBB, T, F, Condition, DebugLoc()), 2u);
  ASSERT_EQ(MBB->size(), 2u);
  EXPECT_EQ(MBB->front().getOpcode(), Sarvoth::ADD_BRANCH_i32_RRR);
  EXPECT_EQ(MBB->back().getOpcode(), Sarvoth::ADD_JUMP_I);
  // Cleared so that the checks below cannot pass on results left by the first analysis.
  TBB = FBB = nullptr;
  SmallVector<MachineOperand, 8> Again;
  ASSERT_FALSE(TII->analyzeBranch(*MBB, TBB, FBB, Again, false));
  EXPECT_EQ(TBB, T);
  EXPECT_EQ(FBB, F);
  EXPECT_EQ(Again.size(), Condition.size());

  // An unconditional branch alone.
  MachineBasicBlock *J = block();
  jump(J, T);
  // Without this reset FBB would still point to F, and the check for a null false target would
  // depend on the analysis clearing it.
  TBB = FBB = nullptr;
  Condition.clear();
  ASSERT_FALSE(TII->analyzeBranch(*J, TBB, FBB, Condition, false));
  EXPECT_EQ(TBB, T);
  EXPECT_EQ(FBB, nullptr);
  EXPECT_TRUE(Condition.empty());
  EXPECT_EQ(TII->removeBranch(*J), 1u);
  // An empty condition with no false target asks for a single unconditional jump.
  EXPECT_EQ(TII->insertBranch(*J, T, nullptr, {}, DebugLoc()), 1u);
  EXPECT_EQ(J->back().getOpcode(), Sarvoth::ADD_JUMP_I);

  // Blocks that end without a branch fall through; returns and indirect
  // jumps cannot be analysed; neither can two unconditional jumps.
  MachineBasicBlock *Empty = block();
  EXPECT_FALSE(TII->analyzeBranch(*Empty, TBB, FBB, Condition, false));
  EXPECT_EQ(TII->removeBranch(*Empty), 0u);
  MachineBasicBlock *Ret = block();
  BuildMI(Ret, DebugLoc(), TII->get(Sarvoth::PSEUDO_RET)).addImm(0);
  EXPECT_TRUE(TII->analyzeBranch(*Ret, TBB, FBB, Condition, false));
  MachineBasicBlock *Ind = block();
  BuildMI(Ind, DebugLoc(), TII->get(Sarvoth::ADD_JUMP_IND_R)).addReg(Sarvoth::R1).addImm(0).addImm(0);
  EXPECT_TRUE(TII->analyzeBranch(*Ind, TBB, FBB, Condition, false));
  MachineBasicBlock *Two = block();
  jump(Two, T);
  jump(Two, F);
  EXPECT_TRUE(TII->analyzeBranch(*Two, TBB, FBB, Condition, false));
  MachineBasicBlock *Three = block();
  // One condition and two targets cannot describe two conditional branches followed by a jump, so
  // the analysis has to give up.
  conditional(Three, Sarvoth::ADD_BRANCH_i32_RRR, T, Eq);
  conditional(Three, Sarvoth::ADD_BRANCH_i32_RRR, F, Ne);
  jump(Three, T);
  EXPECT_TRUE(TII->analyzeBranch(*Three, TBB, FBB, Condition, false));

  // Nothing goes after a call that ends a block.
  MachineBasicBlock *Call = block();
  BuildMI(Call, DebugLoc(), TII->get(Sarvoth::FMA_and_ADD_PSEUDO_CALL_IND_i32_RR), Sarvoth::R0)
      .addReg(Sarvoth::R1).addImm(0).addReg(Sarvoth::R2).addImm(0).addImm(0);
  // Returning 0 reports that nothing was inserted, and the size check confirms that the call is
  // still alone in the block.
  EXPECT_EQ(TII->insertBranch(*Call, T, nullptr, {}, DebugLoc()), 0u);
  EXPECT_EQ(Call->size(), 1u);
}

TEST_F(InstrInfoTest, ReversingConditions) {
  MachineBasicBlock *T = block();
  // Integer conditions swap with their complement: not (a > b) is a <= b. For floats a NaN makes
  // both of those false, so Gt and Lt have no reverse, while Eq and Ne still complement each
  // other. Family tells conditionOf which group to search, 18 in the integer rows and 109 in the
  // float rows.
  struct {
    unsigned Opcode;
    uint16_t Condition, Reversed; // 0: cannot be reversed
    unsigned Family;
  } Cases[] = {
      {Sarvoth::ADD_BRANCH_i32_RRR, Gt, Le, 18}, {Sarvoth::ADD_BRANCH_i32_RRR, Le, Gt, 18},
      {Sarvoth::ADD_BRANCH_u32_RRR, Eq, Ne, 18}, {Sarvoth::ADD_BRANCH_s16_RRR, Ge, Lt, 18},
      {Sarvoth::ADD_BRANCH_s32_RRR, Lt, Ge, 18}, {Sarvoth::ADD_BRANCH_f32_RRR, Gt, 0, 109},
      {Sarvoth::ADD_BRANCH_f32_RRR, Eq, Ne, 109}, {Sarvoth::ADD_BRANCH_f16_RRR, Ne, Eq, 109},
      {Sarvoth::ADD_BRANCH_f16_RRR, Lt, 0, 109},
  };
  for (auto &C : Cases) {
    MachineBasicBlock *B = block();
    conditional(B, C.Opcode, T, C.Condition);
    MachineBasicBlock *TBB = nullptr, *FBB = nullptr;
    SmallVector<MachineOperand, 8> Cond;
    ASSERT_FALSE(TII->analyzeBranch(*B, TBB, FBB, Cond, false));
    // The last entry is dst_mod, the one that holds the condition. It is saved to show that a
    // failed reversal leaves it untouched.
    int64_t Before = Cond.back().getImm();
    bool Failed = TII->reverseBranchCondition(Cond);
    EXPECT_EQ(Failed, C.Reversed == 0) << C.Opcode << " " << C.Condition;
    if (C.Reversed)
      EXPECT_EQ(conditionOf(C.Opcode, Cond.back().getImm(), C.Family), C.Reversed);
    else
      EXPECT_EQ(Cond.back().getImm(), Before) << "left as it was";
  }
  // No condition at all cannot be reversed.
  MachineBasicBlock *B = block();
  // With dst_mod 0 no condition is encoded. The branch can still be analysed, but there is nothing
  // to invert.
  BuildMI(B, DebugLoc(), TII->get(Sarvoth::ADD_BRANCH_i32_RRR))
      .addReg(Sarvoth::R1).addImm(0).addReg(Sarvoth::R2).addImm(0).addMBB(T).addImm(0).addImm(0);
  MachineBasicBlock *TBB = nullptr, *FBB = nullptr;
  SmallVector<MachineOperand, 8> Cond;
  ASSERT_FALSE(TII->analyzeBranch(*B, TBB, FBB, Cond, false));
  EXPECT_TRUE(TII->reverseBranchCondition(Cond));
  // The first entry is taken as the opcode, so a list holding just -5 must be refused instead of
  // being used for a lookup.
  SmallVector<MachineOperand, 2> Junk{MachineOperand::CreateImm(-5)};
  EXPECT_TRUE(TII->reverseBranchCondition(Junk));
}

// On cores with the half-word branch issue, a 16-bit branch on the high half
// keeps its condition.
TEST(InstrInfoIssueTest, HighHalfBranchesStayOnAffectedCores) {
  // Counts cores by the Affected flag: index 0 without the issue, index 1 with it.
  unsigned Seen[2] = {0, 0};
  for (const char *CPU : {"tQAx", "tJUx", "tWOx", "tLUx", "tXEx", "tZIx"}) {
    auto TM = makeTargetMachine("sarvoth32", CPU);
    MachineFunctionFixture Fixture(*TM);
    MachineFunction &MF = *Fixture.MF;
    const SarvothInstrInfo &TII = *static_cast<const SarvothInstrInfo *>(MF.getSubtarget().getInstrInfo());
    // The expectation comes from the subtarget's feature bit, not from a list of core names kept
    // in the test.
    bool Affected = MF.getSubtarget<SarvothSubtarget>().getFeatureBits()[Sarvoth::Feature58_HwIssueTjux753];
    MachineBasicBlock *B = MF.CreateMachineBasicBlock(), *T = MF.CreateMachineBasicBlock();
    MF.push_back(B);
    MF.push_back(T);
    uint64_t Src0 = 0, Dst = 0;
    const uint16_t High = H1, Condition = Gt;
    Sarvoth::encodeModifiers(Sarvoth::ModifierRoleCursor(Sarvoth::ADD_BRANCHZ_i16_RR, OperandRole::Src0Mod), &High,
                             1, Src0, true);
    Sarvoth::encodeModifiers(Sarvoth::ModifierRoleCursor(Sarvoth::ADD_BRANCHZ_i16_RR, OperandRole::DstMod),
                             &Condition, 1, Dst, true);
    // This branch has a single source, so there are five operands. Only the dst_mod word is
    // shifted by 4; the source word is stored as encoded.
    BuildMI(B, DebugLoc(), TII.get(Sarvoth::ADD_BRANCHZ_i16_RR))
        .addReg(Sarvoth::R1).addImm(Src0).addMBB(T).addImm(0).addImm(Dst << 4);
    MachineBasicBlock *TBB = nullptr, *FBB = nullptr;
    SmallVector<MachineOperand, 8> Cond;
    ASSERT_FALSE(TII.analyzeBranch(*B, TBB, FBB, Cond, false));
    // Reversal reports failure with true, so the result has to equal Affected: refused on cores
    // with the issue, done on the others.
    EXPECT_EQ(TII.reverseBranchCondition(Cond), Affected) << CPU;
    ++Seen[Affected];
  }
  // Keeps the loop from passing with only one kind of core, which would leave the other outcome
  // untested.
  EXPECT_TRUE(Seen[0] && Seen[1]) << "cores with and without the issue";
}

TEST_F(InstrInfoTest, SchedulingBoundariesAndTargetFlags) {
  MachineBasicBlock *T = block();
  MachineInstr *Jump = jump(MBB, T);
  EXPECT_TRUE(TII->isSchedulingBoundary(*Jump, MBB, *MF));
  // Inserted at the front because the block already ends in a jump, and ordinary instructions must
  // come before terminators.
  MachineInstr *Move = BuildMI(*MBB, MBB->begin(), DebugLoc(), TII->get(Sarvoth::FMA_MOV_i32_R), Sarvoth::R1)
                           .addReg(Sarvoth::R2).addImm(0).addImm(0).getInstr();
  EXPECT_FALSE(TII->isSchedulingBoundary(*Move, MBB, *MF));
  EXPECT_EQ(TII->decomposeMachineOperandsTargetFlags(2), std::make_pair(2u, 0u));
  auto Flags = TII->getSerializableDirectMachineOperandTargetFlags();
  ASSERT_EQ(Flags.size(), 2u);
  EXPECT_EQ(Flags[0].first, 1u);
  EXPECT_STREQ(Flags[0].second, ".w0");
  EXPECT_EQ(Flags[1].first, 2u);
  EXPECT_STREQ(Flags[1].second, ".w1");
  // The move is compared with itself and has no memory operand to reason from, so disjointness
  // cannot be proved and the answer has to be false.
  EXPECT_FALSE(TII->areMemAccessesTriviallyDisjoint(*Move, *Move));
  EXPECT_FALSE(Sarvoth::areMemAccessesDisjoint(*Move, *Move, nullptr));
}

// Each instruction's itinerary reserves one cycle of its execution unit, and
// the packetizer state built over the itineraries never puts two instructions
// of one unit in a packet, while instructions of different units share one.
TEST_F(InstrInfoTest, PacketizerStateReservesOneCyclePerUnit) {
  // Each mask is a single bit and no two rows share one, which the shared packet at the end of the
  // test depends on.
  struct {
    unsigned Opcode, UnitBit;
  } Units[] = {
      {Sarvoth::ADD_MOV_i32_R, 2},
      {Sarvoth::FMA_MOV_i32_R, 32},
      {Sarvoth::ADD_JUMP_I, 16},
      {Sarvoth::FMA_and_ADD_ARSHIFT_LONG_CO_i64_RRR, 4},
  };
  const InstrItineraryData *II = MF->getSubtarget().getInstrItineraryData();
  // The hook returns a newly allocated object that the caller owns, so it goes straight into a
  // unique_ptr.
  std::unique_ptr<DFAPacketizer> State(TII->CreateTargetScheduleState(MF->getSubtarget()));
  ASSERT_TRUE(State);
  // These instructions belong to the function but sit in no block; the packetizer needs only their
  // descriptions.
  auto make = [&](unsigned Opcode) { return MF->CreateMachineInstr(TII->get(Opcode), DebugLoc()); };

  for (const auto &Unit : Units) {
    SCOPED_TRACE(TII->getName(Unit.Opcode).str());
    unsigned Class = TII->get(Unit.Opcode).getSchedClass();
    // Exactly one stage must exist before beginStage is dereferenced below.
    ASSERT_EQ(II->endStage(Class) - II->beginStage(Class), 1);
    EXPECT_EQ(II->beginStage(Class)->getUnits(), Unit.UnitBit);
    EXPECT_EQ(II->beginStage(Class)->getCycles(), 1u);

    // Drops what the previous row reserved, so that a refusal can come only from this row's own
    // unit.
    State->clearResources();
    MachineInstr *First = make(Unit.Opcode);
    ASSERT_TRUE(State->canReserveResources(*First));
    State->reserveResources(*First);
    EXPECT_FALSE(State->canReserveResources(*make(Unit.Opcode)));
  }
  // COPY has an empty stage range and so occupies no unit.
  unsigned CopyClass = TII->get(TargetOpcode::COPY).getSchedClass();
  EXPECT_EQ(II->beginStage(CopyClass), II->endStage(CopyClass));

  // Now all four go into one packet without clearing in between. Their masks 2, 32, 16 and 4
  // combine to 54 with no overlap, so each reservation succeeds, and afterwards a second
  // instruction of any of these units is refused.
  State->clearResources();
  for (const auto &Unit : Units) {
    MachineInstr *MI = make(Unit.Opcode);
    ASSERT_TRUE(State->canReserveResources(*MI)) << TII->getName(Unit.Opcode).str();
    State->reserveResources(*MI);
  }
  for (const auto &Unit : Units)
    EXPECT_FALSE(State->canReserveResources(*make(Unit.Opcode))) << TII->getName(Unit.Opcode).str();
}

} // namespace
