//===- ClauseHelpersTest.cpp - Questions about formed clauses -------------===//

#include "../../sched/tests/MIRFixture.h"

#include "SarvothClauseHelpers.h"
#include "SarvothISAInfo.h"
#include "SarvothInstrProperties.h"
#include "SarvothModifiers.h"
#include "SarvothShaderFlow.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"

#include "gtest/gtest.h"

#include <string>
#include <vector>

using namespace llvm;
using namespace sarvoth_test;

namespace {

/// The bundle heads of a block, in order.
std::vector<MachineInstr *> clausesOf(MachineBasicBlock &MBB) {
  std::vector<MachineInstr *> Heads;
  // Iterating a MachineBasicBlock directly steps from bundle to bundle, so the CLAUSE_BEGIN and
  // the instructions inside a clause are skipped and each pointer kept is a BUNDLE head.
  for (MachineInstr &MI : MBB)
    Heads.push_back(&MI);
  return Heads;
}

// One block of four clauses: no message; a load (staging definition); a
// store (staging use) that holds C_EOS without being the block's last; the
// last clause, which ends the shader and branches.
const char ClausesMIR[] = R"(
--- |
  define void @f() { ret void }
  define void @jump() { ret void }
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
      CLAUSE_BEGIN 6144
      FMA_NOP_i32 0
      $r3 = ADD_LOAD_i32_RR $r0, 0, $r1, 0, 0
    }
    BUNDLE {
      CLAUSE_BEGIN 6144
      FMA_NOP_i32 0
      ADD_STORE_i32_RRR $r3, 0, $r0, 0, $r1, 0, 0
      C_EOS
    }
    BUNDLE {
      CLAUSE_BEGIN 6144
      C_EOS
      FMA_NOP_i32 0
      ADD_BRANCHZ_i32_RR $r0, 0, $r1, 0, 0
    }
...
---
name: jump
tracksRegLiveness: false
body: |
  bb.0:
    BUNDLE {
      CLAUSE_BEGIN 6144
      FMA_NOP_i32 0
      ADD_JUMP_R $r0, 0, 0
    }
...
)";

class ClauseHelpersTest : public ::testing::Test {
protected:
  // GoogleTest constructs the fixture anew for each test, so the MIR is parsed again and a test
  // may rewrite headers or append instructions without disturbing the others.
  ClauseHelpersTest() : Fixture(ClausesMIR) {}

  // Reads the function's first block only. The pointers refer to instructions owned by Fixture and
  // are valid as long as it is.
  std::vector<MachineInstr *> clauses(StringRef Name) { return clausesOf(Fixture.mf(Name).front()); }

  MIRFixture Fixture;
};

TEST_F(ClauseHelpersTest, MessagesAndStaging) {
  std::vector<MachineInstr *> C = clauses("f");
  ASSERT_EQ(C.size(), 4u);

  struct Case {
    unsigned Clause;
    unsigned Type;         ///< message type; 16 none
    // Counted from the BUNDLE head as 0: CLAUSE_BEGIN is 1, the FMA instruction 2 and the ADD
    // instruction 3, which is why both senders have 3.
    unsigned MessageIndex; ///< position of the sender in the bundle
    // The two flags follow the direction of the staging register: the first is set where the
    // message defines it, the second where the message uses it.
    bool StagingRead, StagingOperand;
  } Cases[] = {
      {0, 16, 0, false, false},
      {1, 9, 3, true, false},  // the load writes its staging register
      {2, 10, 3, false, true}, // the store reads its data from one
      {3, 16, 0, false, false},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.Clause);
    // A non-null starting value, so that a helper which leaves the pointer alone can be told from
    // one which clears it.
    const MachineInstr *Sentinel = C[0];
    const MachineInstr *Message = Sentinel;
    unsigned Properties = Sarvoth::getInstrClauseFlags(*C[K.Clause], Message);
    // The message type is the low five bits of the flags.
    EXPECT_EQ(Properties & 0x1F, K.Type);
    if (K.Type == 16) {
      // With no message the whole word is fixed: 0x70 & 0x1F is 16, the type for none, and the
      // staging bit 0x80 is clear.
      EXPECT_EQ(Properties, 0x0070u);
      EXPECT_EQ(Message, Sentinel) << "left unchanged without a message";
    } else {
      // getIterator() on an instruction steps through single instructions, also within a bundle,
      // unlike the block iteration in clausesOf.
      EXPECT_EQ(Message, &*std::next(C[K.Clause]->getIterator(), K.MessageIndex));
      EXPECT_TRUE(Properties & 0x80) << "both messages have staging registers";
      // Bits 8 to 10 give the operand index of the staging register. It is 0 for both: the load's
      // definition and the store's data register each come first in their operand list.
      EXPECT_EQ(Properties >> 8 & 7, 0u);
    }
    EXPECT_EQ(Sarvoth::hasStagingRead(*C[K.Clause]), K.StagingRead);
    EXPECT_EQ(Sarvoth::getStagingOperand(*C[K.Clause]), K.StagingOperand);
  }

  // The registers themselves.
  const MachineInstr *Load = &*std::next(C[1]->getIterator(), 3);
  // Still index 3, because C_EOS stands behind the store in this bundle.
  const MachineInstr *Store = &*std::next(C[2]->getIterator(), 3);
  Register Reg;
  // getStagingRegister answers for a definition and getStagingOperandInfo for a register that is
  // read, so the checks below expect opposite results from the two on the same instruction.
  EXPECT_TRUE(Sarvoth::getStagingRegister(Reg, *Load, 0x80));
  EXPECT_EQ(Reg, Register(Sarvoth::R3));
  EXPECT_FALSE(Sarvoth::getStagingRegister(Reg, *Load, 0x00)) << "no staging bit";
  EXPECT_FALSE(Sarvoth::getStagingRegister(Reg, *Store, 0x80)) << "a use";
  // 0x780 is the staging bit 0x80 plus index 7 in bits 8 to 10. The load has six operands, 0 to 5,
  // so the index must be checked before the operand is fetched.
  EXPECT_FALSE(Sarvoth::getStagingRegister(Reg, *Load, 0x780)) << "index past the operands";
  EXPECT_FALSE(Sarvoth::getStagingOperandInfo(Reg, *Load, 0x80)) << "an untied definition";
  EXPECT_TRUE(Sarvoth::getStagingOperandInfo(Reg, *Store, 0x80));
  EXPECT_EQ(Reg, Register(Sarvoth::R3));
}

TEST_F(ClauseHelpersTest, StagingDefinitionTiedToAUse) {
  // A load whose staging definition reuses its address register.
  MachineFunction &MF = Fixture.mf("jump");
  MachineBasicBlock &MBB = MF.front();
  // Appended behind the existing clause and outside any bundle. That is enough here, as the
  // staging helpers are handed the instruction itself and not its clause.
  MachineInstr &Load = *BuildMI(MBB, MBB.end(), DebugLoc(), Fixture.TM->getInstrInfo()->get(Sarvoth::ADD_LOAD_i32_RR),
                                Sarvoth::R5)
                            .addReg(Sarvoth::R6)
                            .addImm(0)
                            .addReg(Sarvoth::R1)
                            .addImm(0)
                            .addImm(0);
  Register Reg;
  EXPECT_FALSE(Sarvoth::getStagingOperandInfo(Reg, Load, 0x80));
  // Ties definition 0 (R5) to use 1 (R6). The registers differ on purpose of the check: the result
  // shows which of the two operands was read.
  Load.tieOperands(0, 1);
  EXPECT_TRUE(Sarvoth::getStagingOperandInfo(Reg, Load, 0x80));
  EXPECT_EQ(Reg, Register(Sarvoth::R6)) << "the use the definition is tied to";
  // The tie does not change the answer for the definition, so a tied load has both a staging
  // register it writes and one it reads.
  EXPECT_TRUE(Sarvoth::getStagingRegister(Reg, Load, 0x80));
  EXPECT_EQ(Reg, Register(Sarvoth::R5));
}

TEST_F(ClauseHelpersTest, EndOfShaderAndBranches) {
  std::vector<MachineInstr *> C = clauses("f");
  ASSERT_EQ(C.size(), 4u);
  // C_EOS in the third clause does not count: only the block's last clause
  // can end the shader.
  EXPECT_FALSE(Sarvoth::isEndOfShaderClause(*C[0]));
  // This clause holds C_EOS, so the false comes from its position alone; the next check has both
  // conditions met.
  EXPECT_FALSE(Sarvoth::isEndOfShaderClause(*C[2]));
  EXPECT_TRUE(Sarvoth::isEndOfShaderClause(*C[3]));
  std::vector<MachineInstr *> J = clauses("jump");
  EXPECT_FALSE(Sarvoth::isEndOfShaderClause(*J[0])) << "last, without C_EOS";

  // The branch behind C_EOS is found; a conditional branch is no barrier, a
  // jump is.
  const MachineInstr *Branch = Sarvoth::findClauseBranch(*C[3]);
  // A fatal assertion, because the next line dereferences the pointer.
  ASSERT_NE(Branch, nullptr);
  EXPECT_EQ(Branch->getOpcode(), unsigned(Sarvoth::ADD_BRANCHZ_i32_RR));
  EXPECT_FALSE(Sarvoth::isClauseBranchBarrier(*C[3]));
  // Null is the result for a clause without a branch, and isClauseBranchBarrier has to cope with
  // that case too, answering false.
  EXPECT_EQ(Sarvoth::findClauseBranch(*C[2]), nullptr);
  EXPECT_FALSE(Sarvoth::isClauseBranchBarrier(*C[2]));
  Branch = Sarvoth::findClauseBranch(*J[0]);
  ASSERT_NE(Branch, nullptr);
  EXPECT_EQ(Branch->getOpcode(), unsigned(Sarvoth::ADD_JUMP_R));
  EXPECT_TRUE(Sarvoth::isClauseBranchBarrier(*J[0]));
}

TEST_F(ClauseHelpersTest, HeaderFields) {
  MachineInstr &Clause = *clauses("f")[0];
  // The header is the instruction right behind the BUNDLE head. The reference stays good while its
  // immediate is rewritten, so it shows the effect of the setters.
  MachineInstr &Header = *std::next(Clause.getIterator());
  EXPECT_EQ(Sarvoth::getClauseHeaderWord(Clause), 6144u);

  // Field 1 is clause formation's width mark, not a header field.
  Sarvoth::setClauseFlag(Clause, 1, 7);
  // Both setters have to ignore field 1; if either wrote the 7, the header immediate would no
  // longer be 6144.
  Sarvoth::setClauseFlagIfNeeded(Clause, 1, {7});
  EXPECT_EQ(Header.getOperand(0).getImm(), 6144);

  Sarvoth::setClauseFlag(Clause, ShaderFlow::DependencyWait, 0x40);
  // New wait bits are merged with those already there: 0x40 | 0x3 is 0x43.
  Sarvoth::addClauseDependencyWait(Clause, 0x3);
  EXPECT_EQ(ShaderFlow::getField(Sarvoth::getClauseHeaderWord(Clause), ShaderFlow::DependencyWait), 0x43);
  // Bit 0x40 and bit 0x1 are already set, so 0x43 | 0x41 stays 0x43. An arithmetic addition would
  // give 0x84 and lose the earlier waits.
  Sarvoth::addClauseDependencyWait(Clause, 0x41);
  EXPECT_EQ(ShaderFlow::getField(Sarvoth::getClauseHeaderWord(Clause), ShaderFlow::DependencyWait), 0x43);

  // With an empty value list the field is set to 1, as the read below shows.
  Sarvoth::setClauseFlagIfNeeded(Clause, ShaderFlow::TerminateDiscarded, {});
  uint64_t Word = Sarvoth::getClauseHeaderWord(Clause);
  EXPECT_EQ(ShaderFlow::getField(Word, ShaderFlow::TerminateDiscarded), 1);
  EXPECT_EQ(ShaderFlow::getField(Word, ShaderFlow::DependencyWait), 0x43) << "other fields stay";
}

TEST_F(ClauseHelpersTest, InvalidFlowCombinationStopsTheCompilation) {
  MachineInstr &Clause = *clauses("f")[0];
  // This flag alone is accepted and runs in the test process itself. Only the second flag makes
  // the combination invalid, and EXPECT_DEATH runs that call in a child process.
  Sarvoth::setClauseFlagIfNeeded(Clause, ShaderFlow::EFBB, {});
  // The reason, an empty line, then the internal error.
  EXPECT_DEATH(Sarvoth::setClauseFlagIfNeeded(Clause, ShaderFlow::BrPC, {}),
               "Invalid ShaderFlow flags combination[^\n]*(\n[^\n]+)*\n\nLLVM ERROR: internal compiler error");
}

//===----------------------------------------------------------------------===//
// Viewport transforms and the LOD modifier.
//===----------------------------------------------------------------------===//

std::string viewportMIR(StringRef First, bool ClauseAfter) {
  // The pieces are joined into one YAML block, where indentation matters: First lands at the depth
  // of the other bundled instructions and must bring no line break of its own.
  std::string Text = R"(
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
      )" + First.str() + R"(
      ADD_NOP_i32 0
    }
)";
  // The extra clause has to follow directly after the first one's closing brace, before the "..."
  // that ends the document.
  if (ClauseAfter)
    Text += R"(    BUNDLE {
      CLAUSE_BEGIN 6144
      FMA_NOP_i32 0
      ADD_NOP_i32 0
    }
)";
  return Text + "...\n";
}

TEST(ViewportClauseTest, LastClauseOfTheBlock) {
  struct Case {
    const char *First;
    // The opcode the helper reports, which it fills in even where its answer is false: the FMA_FMA
    // row gives RRR for an RRI instruction.
    unsigned Base;
    bool Viewport;
  } Cases[] = {
      {"FMA_VIEWPORT_TRANSFORM_STCVT_R $r0, 0, 0", Sarvoth::FMA_VIEWPORT_TRANSFORM_STCVT_R, true},
      {"FMA_VIEWPORT_TRANSFORM_STCVT_W1_R $r0, 0, 0", Sarvoth::FMA_VIEWPORT_TRANSFORM_STCVT_W1_R, true},
      {"FMA_VIEWPORT_TRANSFORM_STCVT_Z0W1_R $r0, 0, 0", Sarvoth::FMA_VIEWPORT_TRANSFORM_STCVT_Z0W1_R, true},
      {"FMA_VIEWPORT_TRANSFORM_R58R59_R $r0, 0, 0", Sarvoth::FMA_VIEWPORT_TRANSFORM_R58R59_R, true},
      {"FMA_VIEWPORT_TRANSFORM_R58R59_W1_R $r0, 0, 0", Sarvoth::FMA_VIEWPORT_TRANSFORM_R58R59_W1_R, true},
      {"FMA_VIEWPORT_TRANSFORM_R58R59_Z0W1_R $r0, 0, 0", Sarvoth::FMA_VIEWPORT_TRANSFORM_R58R59_Z0W1_R, true},
      // A variant reports its base opcode.
      {"$r2 = FMA_FMA_f32_RRI $r0, 0, $r1, 0, 7, 0, 0", Sarvoth::FMA_FMA_f32_RRR, false},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.First);
    MIRFixture Last(viewportMIR(K.First, false));
    unsigned Base = 0;
    EXPECT_EQ(Sarvoth::isViewportTransformClause(Last.mf("f").front().front(), Base), K.Viewport);
    EXPECT_EQ(Base, K.Base);
    // Another clause after it: not the block's last, nothing is read.
    MIRFixture NotLast(viewportMIR(K.First, true));
    // Reset because the earlier call wrote the variable; only then does a remaining 0 prove that
    // nothing was stored.
    Base = 0;
    EXPECT_FALSE(Sarvoth::isViewportTransformClause(NotLast.mf("f").front().front(), Base));
    EXPECT_EQ(Base, 0u);
  }

  // A header with nothing after it.
  MIRFixture Empty(R"(
--- |
  define void @f() { ret void }
...
---
name: f
body: |
  bb.0:
    BUNDLE {
      CLAUSE_BEGIN 6144
    }
...
)");
  // An arbitrary start value, which must survive because there is no instruction behind the header
  // whose opcode could be reported.
  unsigned Base = 12345;
  EXPECT_FALSE(Sarvoth::isViewportTransformClause(Empty.mf("f").front().front(), Base));
  EXPECT_EQ(Base, 12345u);
}

TEST(ComputedLodTest, ReadsTheDestinationModifiers) {
  auto TM = makeTargetMachine("sarvoth32");
  MachineFunctionFixture Function(*TM);
  MachineFunction &MF = *Function.MF;
  MachineBasicBlock *MBB = MF.CreateMachineBasicBlock();
  MF.push_back(MBB);
  const TargetInstrInfo &TII = *TM->getInstrInfo();

  unsigned Opcode = Sarvoth::ADD_TEXS_2D_f32_RRRR;
  Sarvoth::ModifierRoleCursor DstMod(Opcode, OperandRole::DstMod);
  // Turns a modifier name into a destination word. Id 0 means the name is unknown, and a true
  // first member of the encoder's result means failure. The checks are non-fatal because a lambda
  // that returns a value cannot use ASSERT macros.
  auto word = [&](const char *Name) {
    uint64_t Word = 0;
    uint16_t Id = uint16_t(Sarvoth::lookupModifierName(Name));
    EXPECT_NE(Id, 0) << Name;
    EXPECT_FALSE(Sarvoth::encodeModifiers(DstMod, &Id, 1, Word, true).first) << Name;
    return Word;
  };
  // Builds one definition, four pairs of register and source modifier, and the destination word as
  // the last operand.
  auto texture = [&](uint64_t DstWord) {
    MachineInstrBuilder B = BuildMI(*MBB, MBB->end(), DebugLoc(), TII.get(Opcode), Sarvoth::R4);
    for (unsigned I = 0; I < 4; ++I)
      B.addReg(Sarvoth::R0 + I).addImm(0);
    return B.addImm(int64_t(DstWord)).getInstr();
  };
  // The operand holds the word above a 4-bit temporary-register field.
  EXPECT_TRUE(Sarvoth::hasComputedLod(*texture(word("computed_lod") << 4)));
  // The low four bits hold 3 here and must not leak into the modifiers: the answer has to match
  // the line above.
  EXPECT_TRUE(Sarvoth::hasComputedLod(*texture(word("computed_lod") << 4 | 3)));
  EXPECT_FALSE(Sarvoth::hasComputedLod(*texture(word("zero_lod") << 4)));
  EXPECT_FALSE(Sarvoth::hasComputedLod(*texture(word("zero_lod") << 4 | 3)));
  // An unset word reads as the defaults, and a computed LOD is the default.
  EXPECT_TRUE(Sarvoth::hasComputedLod(*texture(Sarvoth::UnsetModifierWord << 4)));
  // A form without the LOD family never has it.
  MachineInstr &NoFamily = *texture(word("computed_lod") << 4);
  // Only the descriptor is exchanged. The operands, with computed_lod in the last one, stay as
  // built, so the false answer comes from the opcode.
  NoFamily.setDesc(TII.get(Sarvoth::ADD_TEXS_CUBE_f32_RRRRR));
  EXPECT_FALSE(Sarvoth::hasComputedLod(NoFamily));
  // No operands beyond the definitions; a non-target instruction.
  EXPECT_FALSE(Sarvoth::hasComputedLod(*BuildMI(*MBB, MBB->end(), DebugLoc(), TII.get(Opcode), Sarvoth::R4)));
  EXPECT_FALSE(Sarvoth::hasComputedLod(
      *BuildMI(*MBB, MBB->end(), DebugLoc(), TII.get(TargetOpcode::COPY), Sarvoth::R4).addReg(Sarvoth::R5)));
}

} // namespace
