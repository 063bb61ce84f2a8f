//===- ClauseModelTest.cpp - Clauses, their size and their waits ----------===//

#include "MIRFixture.h"

#include "SarvothClause.h"
#include "SarvothISAInfo.h"
#include "SarvothInstrProperties.h"
#include "SarvothMachineFunctionInfo.h"
#include "SarvothShaderFlow.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"

#include "gtest/gtest.h"

using namespace llvm;
using namespace sarvoth_test;

namespace {

// Checks the word count of a clause and the room check against each other. Both turn on the same
// edge: a clause that would come to 8 words is accepted, one that would come to 9 is refused.
TEST(ClauseModelTest, SizeRule) {
  // An empty clause still counts one word, and eight tuples without constants count six. In mode 0
  // the constants pair up into 64-bit slots: 10 of them fill five slots, while 11 need a sixth and
  // take eight tuples from 8 words to 9.
  struct {
    unsigned Tuples, Constants, Mode, Words;
  } Cases[] = {
      {3, 0, 0, 3}, {3, 2, 0, 3}, // two 32-bit constants share the embedded slot
      {4, 2, 0, 4}, {8, 8, 0, 8}, {8, 10, 0, 8}, {8, 11, 0, 9},
      {8, 5, 1, 8}, {8, 6, 1, 9}, // mode 1 counts 64-bit slots
      {8, 0, 0, 6}, {4, 1, 1, 4}, {0, 0, 0, 1},
  };
  for (auto &C : Cases)
    EXPECT_EQ(Sarvoth::getClauseWordCount(C.Tuples, C.Constants, C.Mode), C.Words)
        << C.Tuples << " tuples, " << C.Constants << " constants, mode " << C.Mode;

  // Room for one more slot: 15 placed slots make eight tuples, 16 a ninth.
  for (unsigned K = 0; K < 12; ++K)
    EXPECT_FALSE(Sarvoth::clauseHasRoomFor(16, K, 1)) << K;
  // The slot to be added is counted first: 15 + 1 = 16 slots are eight tuples, which with five
  // 64-bit constants make 8 words. A sixth constant makes 9, matching the {8, 6, 1, 9} row above.
  EXPECT_TRUE(Sarvoth::clauseHasRoomFor(15, 5, 1));
  EXPECT_FALSE(Sarvoth::clauseHasRoomFor(15, 6, 1));
  // The same edge in mode 0, where ten 32-bit constants take the room of five 64-bit ones and the
  // eleventh opens another slot.
  EXPECT_TRUE(Sarvoth::clauseHasRoomFor(15, 10, 0));
  EXPECT_FALSE(Sarvoth::clauseHasRoomFor(15, 11, 0));
  EXPECT_TRUE(Sarvoth::clauseHasRoomFor(0, 1, 1));
}

//===----------------------------------------------------------------------===//
// The wait rule.
//===----------------------------------------------------------------------===//

const char KindsIR[] = R"(
define void @kernel() { ret void }
define void @blend() { ret void }
!opencl.kernels = !{!0}
!blend.shaders = !{!1}
!0 = !{void ()* @kernel}
!1 = !{void ()* @blend}
)";

// Gives the wait rule a function of each kind. The two functions in KindsIR have the same empty
// body and differ only in name and in the metadata list that holds them.
class WaitMaskTest : public ::testing::Test {
protected:
  WaitMaskTest() : TM(makeTargetMachine("sarvoth32", "tQAx")), Fixture(*TM, KindsIR) {}

  const SarvothMachineFunctionInfo &info(StringRef Name) {
    return SarvothMachineFunctionInfo::getOrCreate(Fixture.mf(Name));
  }

  /// An opcode and every variant of its base.
  static std::vector<unsigned> formsOf(unsigned Opcode) {
    // The cursor starts from one opcode and walks its variants, so a form added to the instruction
    // set later is tested without touching the tables.
    std::vector<unsigned> Forms;
    for (Sarvoth::OpcodeVariantCursor C(Opcode); C.valid(); C.next())
      Forms.push_back(C.getOpcode());
    return Forms;
  }

  // Must stay declared before Fixture, whose constructor takes *TM. Members are built in this
  // order and destroyed in reverse, so the target machine outlives the module that uses it.
  std::unique_ptr<SarvothTargetMachine> TM;
  ModuleFixture Fixture;
};

// These opcodes have one fixed mask each, given without any message properties. As bits, 63 is 0
// to 5, 64 is bit 6, and 193 is 128 + 64 + 1, or bits 7, 6 and 0.
TEST_F(WaitMaskTest, FixedMasks) {
  const SarvothMachineFunctionInfo &Kernel = info("kernel");
  struct {
    unsigned Opcode;
    uint32_t Mask;
  } Cases[] = {
      {Sarvoth::ADD_BARRIER, 63},
      {Sarvoth::ADD_COPY_SMASK_R, 64},
      {Sarvoth::ADD_ATEST_CO_RRR, 64},
      {Sarvoth::FMA_AND_SMASK_RR, 64},
      {Sarvoth::ADD_BLEND_CO_v4f16_RRRR, 193},
      {Sarvoth::ADD_BLEND_FRAG_v4f32_RRRR, 193},
      {Sarvoth::ADD_BLEND_D1_D3D_v4i32_RRRR, 193},
      {Sarvoth::ADD_BLEND_D1_D2_D3D_v4f16_RRRR, 193},
      {Sarvoth::ADD_BLEND_Q1_D3D_v4f32_RRRR, 193},
      {Sarvoth::ADD_BLEND_Q1_Q2_D3D_v4i32_RRRR, 193},
  };
  for (auto &C : Cases) {
    // Every form of the opcode answers as its base (these opcodes have no
    // immediate forms in this instruction set; the walk covers any).
    for (unsigned Opcode : formsOf(C.Opcode)) {
      // A start value with bits outside the expected masks shows that the mask is replaced, not
      // merged: OR-ing 64 into 0x5A5 would give 0x5E5 and fail.
      uint32_t Mask = 0x5A5;
      EXPECT_TRUE(Sarvoth::getRequiredWaitMask(&Kernel, Opcode, Mask, nullptr)) << Opcode;
      EXPECT_EQ(Mask, C.Mask) << Opcode;
    }
  }
}

// The return value and the mask are separate results here. In a kernel the answer is true for
// every row, but only 15 (with or without bit 7) and 12 write a mask; the others leave the
// caller's value in place.
TEST_F(WaitMaskTest, TileBufferAccessesByMessageKind) {
  const SarvothMachineFunctionInfo &Kernel = info("kernel"), &Blend = info("blend");
  const unsigned Tiles[] = {Sarvoth::ADD_LD_TILE_CO_i16_RRR,   Sarvoth::ADD_LD_TILE_CO_i128_RRR,
                            Sarvoth::ADD_ST_TILE_CO_i32_RRRR,  Sarvoth::ADD_ST_TILE_CO_i96_RRRR,
                            Sarvoth::ADD_ST_TILE_CO_i128_RRRR, Sarvoth::ADD_LD_TILE_CO_i64_RRR};
  struct {
    int Props; // -1: none given
    bool Answer;
    uint32_t Mask;
  } Cases[] = {
      {15, true, 64}, {0x80 | 15, true, 64}, {12, true, 128}, {9, true, 0x11}, {112, true, 0x11}, {-1, true, 0x11},
  };
  for (unsigned Opcode : Tiles) {
    for (auto &C : Cases) {
      // 0x11 shares no bit with 64 or 128, so an untouched mask, a replaced one and a merged one
      // (0x51 or 0x91) can be told apart.
      uint32_t Mask = 0x11;
      // For -1 this wraps to a huge value, but it is never read, because the call below then
      // passes a null pointer.
      unsigned Props = unsigned(C.Props);
      EXPECT_EQ(Sarvoth::getRequiredWaitMask(&Kernel, Opcode, Mask, C.Props < 0 ? nullptr : &Props), C.Answer);
      EXPECT_EQ(Mask, C.Mask) << Opcode << " with properties " << C.Props;
    }
    // A blend shader does not wait for its own tile buffer.
    uint32_t Mask = 0x11;
    // The kernel answers 12 with mask 128, so the refusal and the unchanged mask below come from
    // the shader kind and not from the properties.
    unsigned Props = 12;
    EXPECT_FALSE(Sarvoth::getRequiredWaitMask(&Blend, Opcode, Mask, &Props));
    EXPECT_EQ(Mask, 0x11u);
  }
}

TEST_F(WaitMaskTest, OtherOpcodesLeaveTheMask) {
  const SarvothMachineFunctionInfo &Kernel = info("kernel");
  // The casts give the braced list a single element type, which the loop needs to deduce it; COPY
  // comes from a different enum than the target's opcodes.
  for (unsigned Opcode : {unsigned(Sarvoth::FMA_FMA_f32_RRR), unsigned(Sarvoth::ADD_LOAD_i32_RR),
                          unsigned(Sarvoth::ADD_BLEND_RRRR), unsigned(Sarvoth::CLAUSE_BEGIN),
                          unsigned(Sarvoth::ADD_BAR_REL_RR), unsigned(TargetOpcode::COPY)}) {
    uint32_t Mask = 0x42;
    EXPECT_FALSE(Sarvoth::getRequiredWaitMask(&Kernel, Opcode, Mask, nullptr)) << Opcode;
    EXPECT_EQ(Mask, 0x42u);
  }
}

//===----------------------------------------------------------------------===//
// Headers and widths.
//===----------------------------------------------------------------------===//

class ClauseHeaderTest : public ::testing::Test {
protected:
  // Builds a block holding a lone CLAUSE_BEGIN, without a bundle around it. The function in
  // Fixture owns both block and instruction, so the raw pointers are valid as long as Fixture is.
  ClauseHeaderTest() : TM(makeTargetMachine("sarvoth32", "tQAx")), Fixture(*TM) {
    MachineFunction &MF = *Fixture.MF;
    MBB = MF.CreateMachineBasicBlock();
    MF.push_back(MBB);
    Header = BuildMI(MBB, DebugLoc(), TM->getInstrInfo()->get(Sarvoth::CLAUSE_BEGIN))
                 .addImm(int64_t(ShaderFlow::getDefaultHeader()))
                 .getInstr();
  }

  std::unique_ptr<SarvothTargetMachine> TM;
  MachineFunctionFixture Fixture;
  MachineBasicBlock *MBB;
  MachineInstr *Header;
};

TEST_F(ClauseHeaderTest, SetHeaderFields) {
  SarvothClauseBlock Block(MBB);
  SarvothBundleClause Clause(Block, 0);
  // The clause is made by hand and not read from a block, so it has to be told which instruction
  // holds its header word.
  Clause.HeaderInstr = Header;
  EXPECT_EQ(Clause.getWidth(), ClauseUndecided);

  // Field 1 only says "32-bit".
  EXPECT_EQ(Clause.setHeader(Mark32BitField, {7}), 0x1800u);
  // The word is still 0x1800, the same 6144 that reads back as undecided in ClausesOfABlock. The
  // 32-bit mark is therefore kept in the clause and cannot be recovered from the instruction.
  EXPECT_EQ(Header->getOperand(0).getImm(), 0x1800);
  EXPECT_EQ(Clause.getWidth(), Clause32);

  // A flag goes into the instruction's word; "c64" makes the clause 64-bit.
  Clause.setHeader(ShaderFlow::TerminateDiscarded);
  EXPECT_EQ(Header->getOperand(0).getImm(), 0x1800 | 0x8000);
  // Flags accumulate: the earlier 0x8000 stays while the new field is filled in. The cast is
  // needed because shifting a plain int by 35 would overflow.
  EXPECT_EQ(Clause.setHeader(ShaderFlow::C64), 0x1800u | 0x8000u | uint64_t(15) << 35);
  EXPECT_EQ(Clause.getWidth(), Clause64);
  EXPECT_TRUE(Clause.is64Bit());

  // The bundle clause reads its header from the instruction.
  Header->getOperand(0).setImm(0x1234);
  EXPECT_EQ(Clause.getHeader(), 0x1234u);
  // The slot is stored twice, in the member and in the header word, and both must agree
  // afterwards.
  Clause.setDependencySlot(5);
  EXPECT_EQ(Clause.DependencySlot, 5);
  EXPECT_EQ(ShaderFlow::getField(Clause.getHeader(), ShaderFlow::DependencySlot), 5);
}

TEST_F(ClauseHeaderTest, InvalidFlowCombinationStops) {
  SarvothClauseBlock Block(MBB);
  SarvothBundleClause Clause(Block, 0);
  Clause.HeaderInstr = Header;
  Clause.setHeader(ShaderFlow::EFBB);
  // The first flag is accepted alone; only the combination stops the program. The death check runs
  // the call in a child process, so this process carries on.
  EXPECT_DEATH(Clause.setHeader(ShaderFlow::BrPC),
               "Error: Invalid ShaderFlow flags combination. Valid combinations are:");
}

//===----------------------------------------------------------------------===//
// Clause bundles read back.
//===----------------------------------------------------------------------===//

const char BundlesMIR[] = R"(
--- |
  define void @f() { ret void }
...
---
name: f
tracksRegLiveness: false
body: |
  bb.0:
    BUNDLE {
      CLAUSE_BEGIN 6144
      $r2 = FMA_FMA_f32_RRR $r0, 0, $r1, 0, $r1, 0, 0
      ADD_NOP_i32 0
    }
    BUNDLE {
      CLAUSE_BEGIN 171798697984
      FMA_NOP_i32 0
      $r3 = ADD_LOAD_i32_RR $r0, 0, $r1, 0, 0
      FMA_NOP_i32 0
      ADD_STORE_i32_RRR $r3, 0, $r0, 0, $r1, 0, 0
    }
    BUNDLE {
      CLAUSE_BEGIN 515396081664
      $d2 = FMA_FADD_f64_RR $d0, 0, $d1, 0, 0
      C_EOS
      ADD_NOP_i64 0
    }
...
)";

TEST(BundleClauseTest, ClausesOfABlock) {
  MIRFixture Fixture(BundlesMIR);
  MachineFunction &MF = Fixture.mf("f");
  SarvothClauseBlockMap Map(MF);
  const MachineBasicBlock &MBB = MF.front();
  EXPECT_EQ(Map.Blocks.size(), 1u);
  EXPECT_EQ(Map.Blocks[0], &MBB);
  SarvothClauseBlock &Entry = Map.getBlockEntry(&MBB);
  EXPECT_EQ(&Map.getBlockFirst(&MBB), &Entry);
  // An assertion and not an expectation, since the lines below index the clauses and would run
  // past the end if one were missing.
  ASSERT_EQ(Entry.Clauses.size(), 3u);
  auto clause = [&](unsigned I) { return static_cast<SarvothBundleClause *>(Entry.Clauses[I].get()); };

  // Slots are numbered across the block; the next clause starts after the
  // slot instructions of the one before.
  EXPECT_EQ(clause(0)->getFirstIndex(), 0u);
  // Clause 0 has two slots (0 and 1) and clause 1 has four (2 to 5), so clause 2 starts at 6.
  // CLAUSE_BEGIN takes no number.
  EXPECT_EQ(clause(1)->getFirstIndex(), 2u);
  EXPECT_EQ(clause(2)->getFirstIndex(), 6u);
  EXPECT_EQ(clause(0)->getTupleCount(), 1u);
  EXPECT_EQ(clause(1)->getTupleCount(), 2u);
  EXPECT_EQ(clause(2)->getTupleCount(), 1u);

  // No message: 112. Two messages: the later one (a store, kind 10).
  EXPECT_EQ(clause(0)->MessageKind, 112);
  EXPECT_EQ(clause(0)->MessageInstr, nullptr);
  ASSERT_NE(clause(1)->MessageInstr, nullptr);
  EXPECT_EQ(clause(1)->MessageInstr->getOpcode(), unsigned(Sarvoth::ADD_STORE_i32_RRR));
  EXPECT_EQ(clause(1)->MessageKind, 10);

  // Widths from the header, instructions indexed by slot.
  EXPECT_EQ(clause(0)->getWidth(), ClauseUndecided);
  // The header 515396081664 is 15 << 35, the field value that C64 sets in SetHeaderFields, so this
  // width does survive in the instruction.
  EXPECT_EQ(clause(2)->getWidth(), Clause64);
  const MachineInstr *Load = clause(1)->Instrs[1];
  // The index counts across the block: clause 1 starts at 2 and the load is its slot 1, giving 3.
  // The cast to the base class makes the pair's type match the stored one.
  EXPECT_EQ(Entry.InstrIndex.lookup(Load), std::make_pair(static_cast<SarvothClause *>(clause(1)), 3u));
  EXPECT_EQ(clause(2)->Instrs.size(), 2u); // C_EOS has no slot

  // Tuples: FMA slot then ADD slot; -1 adds nothing.
  SmallVector<MachineInstr *, 4> Out;
  clause(1)->getTuple(-1, Out);
  EXPECT_TRUE(Out.empty());
  clause(1)->getTuple(1, Out);
  ASSERT_EQ(Out.size(), 2u);
  EXPECT_EQ(Out[0]->getOpcode(), unsigned(Sarvoth::FMA_NOP_i32));
  EXPECT_EQ(Out[1]->getOpcode(), unsigned(Sarvoth::ADD_STORE_i32_RRR));
}

TEST(BundleClauseTest, TupleCounts) {
  // (slots + 1) / 2, for clauses under construction and read back alike.
  MIRFixture Fixture(BundlesMIR);
  // The block only serves as a parent for the clause; its own bundles play no part in the counts.
  SarvothClauseBlock Block(&Fixture.mf("f").front());
  SarvothBundleClause Clause(Block, 0);
  for (auto [Slots, Tuples] : {std::pair<unsigned, unsigned>{0, 0}, {1, 1}, {2, 1}, {15, 8}, {16, 8}}) {
    // Null entries are enough because the count depends on the number of slots alone. An odd count
    // rounds up: 15 slots give 16 / 2 = 8, the same as 16 slots.
    Clause.Instrs.assign(Slots, nullptr);
    EXPECT_EQ(Clause.getTupleCount(), Tuples) << Slots;
  }
}

} // namespace
