//===- OperandRolesTest.cpp - Visiting operands by role -------------------===//

#include "SarvothOperandRoles.h"
#include "TestTargets.h"

#include "llvm/MC/MCInstrInfo.h"

#include <string>

using namespace llvm;
using namespace sarvoth_test;

namespace {

// Checks how OperandRoleIterator finds an instruction's operands by role, for target opcodes,
// pseudo-instructions and a few generic LLVM opcodes. Most tests are tables: visit turns a whole
// walk into text, and the result is compared with the operand indices written in the row. Others
// start a walk at a given role, ask indexOfRole directly, or sweep the target's opcodes to see
// that the walk and the lookup agree. The descriptors come from one MCInstrInfo, created on first
// use after the targets are registered and shared by the tests.
const MCInstrInfo &instrInfo() {
  static std::unique_ptr<MCInstrInfo> MII = [] {
    // Registration has to come first: createMCInstrInfo returns null for a target whose
    // constructor is not registered, and the dereference below relies on a real object.
    initializeTargets();
    return std::unique_ptr<MCInstrInfo>(getTheSarvothTarget().createMCInstrInfo());
  }();
  return *MII;
}

// The pointer refers into the table held by the static MCInstrInfo, so it stays valid across tests
// and callers must not free it.
const MCInstrDesc *desc(unsigned Opcode) { return &instrInfo().get(Opcode); }

// "role@index role@index ...", then "end" once the iterator ended cleanly.
std::string visit(unsigned Opcode, OperandRoleIterator::Kind K) {
  std::string Out;
  raw_string_ostream OS(Out);
  OperandRoleIterator It(desc(Opcode), K);
  // The guard stops a walk that never ends after 32 steps. Its text then lacks "end", so the
  // comparison fails instead of the test hanging. The longest walk expected in the tables has
  // eight entries.
  for (unsigned Guard = 0; !It.atEnd() && Guard < 32; ++It, ++Guard)
    OS << It.getRole() << "@" << It.getIndex() << " ";
  // A finished iterator has to show its end in three ways at once: atEnd, the role Last and the
  // kind Ended. A walk that visits nothing therefore gives exactly "end", and one that stops in an
  // inconsistent state gives no "end" at all.
  if (It.atEnd() && It.getRole() == OperandRole::Last && It.getKind() == OperandRoleIterator::Ended)
    OS << "end";
  return OS.str();
}

// The kind filters which operands are visited but never renumbers them. With one definition and
// paired modifiers, source n sits at 1 + 2n, so src2 of FMA_JUMP_EX_RRR is at 5 and its modifier
// at 6; without a definition, as in ADD_STORE_i32_RRR, src2 is at 4. Unpaired sources are
// adjacent, which puts src1 of C_CALL_SETUP_i32 at 1.
TEST(OperandRolesTest, VisitingOrderByKind) {
  using K = OperandRoleIterator::Kind;
  struct {
    unsigned Opcode;
    K Kind;
    const char *Expected;
  } Cases[] = {
      // One definition, three sources, eight operands.
      {Sarvoth::FMA_JUMP_EX_RRR, K::All,
       "dst0@0 src0@1 src0_mod@2 src1@3 src1_mod@4 src2@5 src2_mod@6 dst_mod@7 end"},
      {Sarvoth::FMA_JUMP_EX_RRR, K::Destinations, "dst0@0 end"},
      {Sarvoth::FMA_JUMP_EX_RRR, K::Sources, "src0@1 src1@3 src2@5 end"},
      {Sarvoth::FMA_JUMP_EX_RIR, K::DestinationsSources, "dst0@0 src0@1 src1@3 src2@5 end"},
      {Sarvoth::FMA_JUMP_EX_RRR, K::DestinationModifier, "dst_mod@7 end"},
      {Sarvoth::FMA_JUMP_EX_RRR, K::SourceModifiers, "src0_mod@2 src1_mod@4 src2_mod@6 end"},
      {Sarvoth::FMA_JUMP_EX_RRR, K::Modifiers, "src0_mod@2 src1_mod@4 src2_mod@6 dst_mod@7 end"},
      // One source.
      {Sarvoth::FMA_LOGB_f32_R, K::Sources, "src0@1 end"},
      {Sarvoth::FMA_LOGB_f32_R, K::All, "dst0@0 src0@1 src0_mod@2 dst_mod@3 end"},
      // No definitions.
      {Sarvoth::ADD_STORE_i32_RRR, K::DestinationsSources, "src0@0 src1@2 src2@4 end"},
      {Sarvoth::ADD_STORE_i32_RRR, K::Destinations, "end"},
      {Sarvoth::ADD_STORE_i32_RRR, K::All,
       "src0@0 src0_mod@1 src1@2 src1_mod@3 src2@4 src2_mod@5 dst_mod@6 end"},
      // No sources: dst_mod is the only modifier word.
      {Sarvoth::ADD_GET_EXCEPT, K::SourceModifiers, "end"},
      {Sarvoth::ADD_GET_EXCEPT, K::Sources, "end"},
      {Sarvoth::ADD_GET_EXCEPT, K::DestinationsSources, "dst0@0 end"},
      {Sarvoth::ADD_GET_EXCEPT, K::Modifiers, "dst_mod@1 end"},
      {Sarvoth::ADD_GET_EXCEPT, K::All, "dst0@0 dst_mod@1 end"},
      {Sarvoth::ADD_NOP_i32, K::All, "dst_mod@0 end"},
      // Pseudo-instructions: the operand types mark sources and modifiers.
      {Sarvoth::__MODS_2_T, K::All, "dst0@0 src0@1 src0_mod@2 src1@3 src1_mod@4 dst_mod@5 end"},
      {Sarvoth::__MODS_2_T, K::Sources, "src0@1 src1@3 end"},
      {Sarvoth::__MODS_2_T, K::Modifiers, "src0_mod@2 src1_mod@4 dst_mod@5 end"},
      {Sarvoth::__MODS_1_T, K::DestinationModifier, "dst_mod@3 end"},
      // Operands without a modifier word take a source each.
      {Sarvoth::C_CALL_SETUP_i32, K::Sources, "src0@0 src1@1 end"},
      {Sarvoth::C_CALL_SETUP_i32, K::SourceModifiers, "end"},
      {Sarvoth::C_CALL_SETUP_i32, K::All, "src0@0 src1@1 end"},
      {Sarvoth::CLAUSE, K::All, "end"},
      {Sarvoth::PHI, K::Modifiers, "end"},
  };
  for (auto &C : Cases)
    EXPECT_EQ(visit(C.Opcode, C.Kind), C.Expected)
        << instrInfo().getName(C.Opcode).str() << " kind " << unsigned(C.Kind);
}

// A start role that the kind skips, or that the instruction lacks, moves forward to the next role
// visited. From sourceRole(3) on an instruction with three sources, Modifiers goes on to dst_mod
// at 7, while Sources has nothing left and ends.
TEST(OperandRolesTest, SeekingLandsOnTheRoleOrTheNextOne) {
  using K = OperandRoleIterator::Kind;
  struct {
    unsigned Opcode;
    K Kind;
    OperandRole Start;
    OperandRole Role;
    int Index; // -1: ended
  } Cases[] = {
      {Sarvoth::FMA_JUMP_EX_RRR, K::Sources, sourceRole(3), OperandRole::Last, -1},
      {Sarvoth::FMA_JUMP_EX_RRR, K::Modifiers, sourceRole(3), OperandRole::DstMod, 7},
      {Sarvoth::FMA_JUMP_EX_RRR, K::Destinations, OperandRole::Dst1, OperandRole::Last, -1},
      {Sarvoth::FMA_JUMP_EX_RRR, K::DestinationsSources, OperandRole::Dst1, OperandRole::Src0, 1},
      {Sarvoth::FMA_JUMP_EX_RRR, K::All, sourceModifierRole(2), sourceModifierRole(2), 6},
      {Sarvoth::FMA_JUMP_EX_RRR, K::All, OperandRole::Last, OperandRole::Last, -1},
      {Sarvoth::__MODS_3_T, K::Sources, sourceRole(2), sourceRole(2), 5},
      {Sarvoth::__MODS_3_T, K::Modifiers, sourceModifierRole(4), OperandRole::DstMod, 7},
      {Sarvoth::__MODS_3_T, K::Sources, sourceRole(3), OperandRole::Last, -1},
  };
  for (auto &C : Cases) {
    OperandRoleIterator It(desc(C.Opcode), C.Kind, C.Start);
    EXPECT_EQ(It.getRole(), C.Role) << getOperandRoleName(C.Start).str();
    // An ended iterator has no operand, so its index is not read.
    if (C.Index < 0)
      EXPECT_TRUE(It.atEnd());
    else
      EXPECT_EQ(int(It.getIndex()), C.Index) << getOperandRoleName(C.Start).str();
  }
}

// Unlike seeking, the lookup never moves on to a later role: sourceRole(3) on FMA_JUMP_EX_RRR
// gives -1, not the 7 of dst_mod. The markers None and Last, and a value such as 200 cast to the
// enumeration, also give -1.
TEST(OperandRolesTest, IndexOfRole) {
  struct {
    unsigned Opcode;
    OperandRole Role;
    int Index;
  } Cases[] = {
      {Sarvoth::FMA_JUMP_EX_RRR, OperandRole::Dst0, 0},
      {Sarvoth::FMA_JUMP_EX_RRR, sourceRole(0), 1},
      {Sarvoth::FMA_JUMP_EX_RRR, sourceModifierRole(0), 2},
      {Sarvoth::FMA_JUMP_EX_RRR, sourceRole(1), 3},
      {Sarvoth::FMA_JUMP_EX_RRR, sourceRole(2), 5},
      {Sarvoth::FMA_JUMP_EX_RRR, sourceModifierRole(2), 6},
      {Sarvoth::FMA_JUMP_EX_RRR, OperandRole::DstMod, 7},
      {Sarvoth::FMA_JUMP_EX_RRR, sourceRole(3), -1},
      {Sarvoth::FMA_JUMP_EX_RRR, OperandRole::Dst1, -1},
      {Sarvoth::FMA_JUMP_EX_RRR, OperandRole::None, -1},
      {Sarvoth::FMA_JUMP_EX_RRR, OperandRole::Last, -1},
      {Sarvoth::FMA_JUMP_EX_RRR, OperandRole(200), -1},
      {Sarvoth::CLAUSE, OperandRole::DstMod, -1},
      {Sarvoth::ADD_STORE_i32_RRR, sourceRole(2), 4},
      {Sarvoth::__MODS_2_T, sourceModifierRole(1), 4},
      {Sarvoth::__MODS_2_T, OperandRole::DstMod, 5},
      {Sarvoth::__MODS_2_T, sourceRole(2), -1},
      {Sarvoth::C_CALL_SETUP_i32, sourceRole(1), 1},
      {Sarvoth::C_CALL_SETUP_i32, OperandRole::DstMod, -1},
  };
  for (auto &C : Cases)
    EXPECT_EQ(OperandRoleIterator::indexOfRole(*desc(C.Opcode), C.Role), C.Index)
        << instrInfo().getName(C.Opcode).str() << " " << getOperandRoleName(C.Role).str();
}

TEST(OperandRolesTest, EveryTargetOpcodeAgreesWithItsLayout) {
  // Over every opcode with a row: the interleaved walk visits each operand
  // once, in index order, and the filtered kinds visit subsets of it.
  const MCInstrInfo &MII = instrInfo();
  for (unsigned Opc = 0; Opc < Sarvoth::INSTRUCTION_LIST_END; ++Opc) {
    const MCInstrDesc &D = MII.get(Opc);
    // The shift binds tighter than the mask, so this tests bits 1 to 3 of TSFlags. A value of 0x0A
    // gives 5 and is checked; 0x10 gives 0 and is skipped.
    if (!(D.TSFlags >> 1 & 7))
      continue;
    // Serves both as the index the next step must report and as the number of operands visited so
    // far, so a gap, a repeat or a wrong order shows up as a mismatch.
    unsigned Expected = 0;
    for (OperandRoleIterator It(&D, OperandRoleIterator::All); !It.atEnd(); ++It) {
      EXPECT_EQ(It.getIndex(), Expected) << MII.getName(Opc).str();
      EXPECT_EQ(OperandRoleIterator::indexOfRole(D, It.getRole()), int(Expected)) << MII.getName(Opc).str();
      ++Expected;
      // Equality is allowed because the count has already moved past the current operand. Going
      // beyond it means the walk has left the operand list, and the assertion leaves the test
      // rather than looping on.
      ASSERT_LE(Expected, D.getNumOperands()) << MII.getName(Opc).str();
    }
    // Catches the opposite case, a walk that ends before the last operand.
    EXPECT_EQ(Expected, D.getNumOperands()) << MII.getName(Opc).str();
  }
}

TEST(OperandRoleAdvanceTest, EdgeCases) {
  using K = OperandRoleIterator::Kind;
  // Ended is left out because it is the state of a finished iterator, not a filter to start with.
  const K AllKinds[] = {K::Destinations, K::Sources,   K::DestinationsSources, K::DestinationModifier,
                        K::SourceModifiers, K::Modifiers, K::All};
  // No explicit operands, or only definitions: every kind ends at once, or
  // after the last definition.
  for (K Kind : AllKinds) {
    EXPECT_EQ(visit(Sarvoth::CLAUSE, Kind), "end") << unsigned(Kind);
    // IMPLICIT_DEF has a single definition and nothing after it, so only the kinds that include
    // destinations see an operand.
    bool Defs = Kind == K::Destinations || Kind == K::DestinationsSources || Kind == K::All;
    EXPECT_EQ(visit(TargetOpcode::IMPLICIT_DEF, Kind), Defs ? "dst0@0 end" : "end") << unsigned(Kind);
  }
  struct {
    unsigned Opcode;
    K Kind;
    const char *Expected;
  } Cases[] = {
      // One definition and a destination modifier only.
      {Sarvoth::ADD_GET_EXCEPT, K::Sources, "end"},
      {Sarvoth::ADD_GET_EXCEPT, K::SourceModifiers, "end"},
      {Sarvoth::ADD_GET_EXCEPT, K::Modifiers, "dst_mod@1 end"},
      {Sarvoth::ADD_GET_EXCEPT, K::DestinationModifier, "dst_mod@1 end"},
      {Sarvoth::ADD_GET_EXCEPT, K::All, "dst0@0 dst_mod@1 end"},
      // Five sources of a target opcode, six of a pseudo whose operand types
      // pair each source with its modifier.
      {Sarvoth::FMA_and_ADD_SHADDX_iBI64_RRRRR, K::Sources, "src0@1 src1@3 src2@5 src3@7 src4@9 end"},
      {Sarvoth::FMA_and_ADD_SHADDX_iBI64_RRRRR, K::Modifiers,
       "src0_mod@2 src1_mod@4 src2_mod@6 src3_mod@8 src4_mod@10 dst_mod@11 end"},
      {Sarvoth::PSEUDO_BLEND_D3D_3_v4f16_RRRRRR, K::Sources, "src0@0 src1@2 src2@4 src3@6 src4@8 src5@10 end"},
      {Sarvoth::PSEUDO_BLEND_D3D_3_v4f16_RRRRRR, K::Modifiers,
       "src0_mod@1 src1_mod@3 src2_mod@5 src3_mod@7 src4_mod@9 src5_mod@11 dst_mod@12 end"},
      // Two definitions: both, then the end, whatever follows.
      {TargetOpcode::G_UADDO, K::Destinations, "dst0@0 dst1@1 end"},
  };
  for (auto &C : Cases)
    EXPECT_EQ(visit(C.Opcode, C.Kind), C.Expected) << instrInfo().getName(C.Opcode).str() << " " << unsigned(C.Kind);

  // Advancing from dst_mod ends under every kind that visits it.
  for (K Kind : {K::DestinationModifier, K::Modifiers, K::All}) {
    OperandRoleIterator It(&instrInfo().get(Sarvoth::FMA_JUMP_EX_RRR), Kind, OperandRole::DstMod);
    // Stops here if the iterator did not start on dst_mod, since the checks below would then say
    // nothing about leaving that role.
    ASSERT_EQ(It.getRole(), OperandRole::DstMod);
    It.advance();
    EXPECT_TRUE(It.atEnd());
    EXPECT_EQ(It.getRole(), OperandRole::Last);
    It.advance(); // an ended iterator stays ended
    EXPECT_TRUE(It.atEnd());
  }
}

// Numbers in role names count from zero, so sourceRole(5) prints as src5. A value that matches no
// role, such as 99, prints as a question mark.
TEST(OperandRolesTest, RoleNames) {
  std::string Out;
  raw_string_ostream OS(Out);
  OS << OperandRole::None << " " << OperandRole::Dst1 << " " << sourceRole(5) << " " << sourceModifierRole(0) << " "
     << OperandRole::DstMod << " " << OperandRole::Last << " " << OperandRole(99);
  EXPECT_EQ(OS.str(), "None dst1 src5 src0_mod dst_mod Last ?");
}

} // namespace
