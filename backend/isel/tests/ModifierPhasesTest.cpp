//===- ModifierPhasesTest.cpp - Modifier nodes folded after selection -----===//
//
// Selected instructions are built by hand as machine nodes with the
// modifier nodes over or under them, the phases run on the DAG, and the
// modifier words are read back family by family.
//
//===----------------------------------------------------------------------===//

#include "LoweringFixture.h"

#include "SarvothInstrInfo.h"
#include "SarvothModifierPhases.h"
#include "SarvothModifierWords.h"
#include "SarvothModifiers.h"
#include "SarvothRegisterInfo.h"

#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/SelectionDAG.h"
#include "llvm/CodeGen/TargetInstrInfo.h"

#include "gtest/gtest.h"

#include <vector>

using namespace llvm;
using namespace sarvoth_test;

namespace {

constexpr unsigned ClampFamily = 136, BranchHalfFamily = 5, NegFamily = 83, AbsFamily = 84;
constexpr unsigned IdClamp01 = 68, IdClampM11 = 70, IdH1 = 93, IdNeg = 120, IdAbs = 6;

struct PhaseFixture : LoweringFixture {
  explicit PhaseFixture(StringRef FS = "")
      : LoweringFixture("define void @f() { ret void }", "f", "sarvoth32", "tWOx.r0p1", FS) {}

  const SarvothSubtarget &subtarget() const { return static_cast<const SarvothSubtarget &>(DAG->getSubtarget()); }

  SDValue value(MVT VT) { return registerValue(VT); }
  SDValue placeholder() { return DAG->getTargetConstant(Sarvoth::UnsetModifierWord, DL, MVT::i64); }
  SDValue word(uint64_t W) { return DAG->getTargetConstant(W, DL, MVT::i64); }
  /// The destination-modifier operand of Opcode holding the codes.
  SDValue dstMods(unsigned Opcode, ArrayRef<uint16_t> Codes) {
    Optional<uint64_t> W = Sarvoth::encodeModifierOperand(Opcode, OperandRole::DstMod, Codes, subtarget());
    EXPECT_TRUE(W.hasValue());
    return word(W.getValueOr(Sarvoth::UnsetModifierWord));
  }
  /// FMA_FMA_f32_RRR of three values with default source modifiers.
  SDValue fma(SDValue DstMod) {
    SDValue Ops[] = {value(MVT::f32), placeholder(), value(MVT::f32), placeholder(), value(MVT::f32),
                     placeholder(), DstMod};
    return SDValue(DAG->getMachineNode(Sarvoth::FMA_FMA_f32_RRR, DL, MVT::f32, Ops), 0);
  }
  SDValue node(unsigned Opcode, EVT VT, SDValue Op) { return DAG->getNode(Opcode, DL, VT, Op); }
  /// Makes the values live: the root reads each through a register copy.
  void useAll(ArrayRef<SDValue> Values) {
    SmallVector<SDValue, 4> Chains;
    for (SDValue V : Values)
      Chains.push_back(DAG->getCopyToReg(DAG->getEntryNode(), DL,
                                         MF->getRegInfo().createVirtualRegister(&Sarvoth::GPRegsRegClass), V));
    DAG->setRoot(DAG->getNode(ISD::TokenFactor, DL, MVT::Other, Chains));
  }
  /// The value the root's Kth register copy stores.
  SDValue used(unsigned K) {
    SDValue Root = DAG->getRoot();
    return (Root.getOpcode() == ISD::TokenFactor ? Root.getOperand(K) : Root).getOperand(2);
  }

  /// The unshifted word of a role of a machine node.
  uint64_t roleWord(SDValue N, OperandRole Role) {
    const MCInstrDesc &Desc = DAG->getSubtarget().getInstrInfo()->get(N.getMachineOpcode());
    int Index = OperandRoleIterator::indexOfRole(Desc, Role) - int(Desc.getNumDefs());
    EXPECT_GE(Index, 0);
    uint64_t W = cast<ConstantSDNode>(N.getOperand(Index))->getZExtValue();
    return Role == OperandRole::DstMod && W != Sarvoth::UnsetModifierWord ? W >> 4 : W;
  }
  unsigned member(SDValue N, OperandRole Role, unsigned Family) {
    Sarvoth::ModifierRoleCursor Cursor(Sarvoth::getOpcodeModifierInfo(N.getMachineOpcode(), subtarget()), Role);
    uint64_t W = roleWord(N, Role);
    if (W == Sarvoth::UnsetModifierWord)
      W = Sarvoth::getRoleDefaultWord(Cursor);
    return Sarvoth::getModifierMember(Cursor, W, Family);
  }
};

TEST(ModifierPhasesTest, ClampFoldsIntoItsSingleUseProducerOnly) {
  // Alone under the clamp, the FMA takes clamp_0_1 and the clamp goes.
  {
    PhaseFixture F;
    SDValue P = F.fma(F.placeholder());
    F.useAll({F.node(SarvothISD::OUT_CLAMP_0_1, MVT::f32, P)});
    std::vector<SDNode *> Selected;
    runModifierPhases(*F.DAG, [&](SDNode *N) {
      Selected.push_back(N);
      return N;
    });
    EXPECT_TRUE(Selected.empty());
    SDValue R = F.used(0);
    ASSERT_TRUE(R.isMachineOpcode());
    EXPECT_EQ(R.getMachineOpcode(), unsigned(Sarvoth::FMA_FMA_f32_RRR));
    EXPECT_EQ(F.member(R, OperandRole::DstMod, ClampFamily), IdClamp01);
    EXPECT_TRUE(F.nodes(SarvothISD::OUT_CLAMP_0_1).empty());
  }
  // With a second user the FMA keeps its result; the clamp is handed to
  // selection as a node of its own, by the output-modifier walk.
  {
    PhaseFixture F;
    SDValue P = F.fma(F.placeholder());
    SDValue Clamp = F.node(SarvothISD::OUT_CLAMP_0_1, MVT::f32, P);
    F.useAll({Clamp, P});
    SarvothDestModifierFoldPhase Fold(*F.DAG);
    Fold.run();
    EXPECT_FALSE(Fold.hasChanged());
    std::vector<SDNode *> Selected;
    auto Record = [&](SDNode *N) {
      Selected.push_back(N);
      return N;
    };
    SarvothOutputModifierPhase Output(*F.DAG, Record);
    Output.run();
    ASSERT_EQ(Selected.size(), 1u);
    EXPECT_EQ(Selected[0], Clamp.getNode());
    EXPECT_EQ(F.member(P, OperandRole::DstMod, ClampFamily), Sarvoth::getModifierFamilyDefault(ClampFamily));
  }
}

TEST(ModifierPhasesTest, AClampIsNeverMergedIntoAnother) {
  // Whatever the second clamp, a producer already clamped keeps its own.
  for (unsigned Kind : {SarvothISD::OUT_CLAMP_0_1, SarvothISD::OUT_CLAMP_M1_1, SarvothISD::OUT_CLAMP_0_INF}) {
    PhaseFixture F;
    SDValue P = F.fma(F.dstMods(Sarvoth::FMA_FMA_f32_RRR, {IdClampM11}));
    SDValue Clamp = F.node(Kind, MVT::f32, P);
    F.useAll({Clamp});
    EXPECT_FALSE(Sarvoth::foldIntoDestinationModifier(*F.DAG, Clamp.getNode())) << Kind;
    EXPECT_EQ(F.member(P, OperandRole::DstMod, ClampFamily), IdClampM11);
    EXPECT_EQ(F.used(0), Clamp);
  }
  // A producer that is not a machine node is left to selection.
  PhaseFixture F;
  SDValue Clamp = F.node(SarvothISD::OUT_CLAMP_0_1, MVT::f32, F.value(MVT::f32));
  F.useAll({Clamp});
  EXPECT_FALSE(Sarvoth::foldIntoDestinationModifier(*F.DAG, Clamp.getNode()));
}

TEST(ModifierPhasesTest, SourceChainsFoldIntoTheSourceModifier) {
  // in:NEG over in:ABS over x on an FMA source: both fold, the FMA reads x.
  {
    PhaseFixture F;
    SDValue X = F.value(MVT::f32);
    SDValue Neg = F.node(SarvothISD::IN_NEG, MVT::f32, F.node(SarvothISD::IN_ABS, MVT::f32, X));
    SDValue Ops[] = {Neg, F.placeholder(), F.value(MVT::f32), F.placeholder(), F.value(MVT::f32), F.placeholder(),
                     F.placeholder()};
    SDValue P(F.DAG->getMachineNode(Sarvoth::FMA_FMA_f32_RRR, F.DL, MVT::f32, Ops), 0);
    F.useAll({P});
    SarvothSourceModifierFoldPhase Phase(*F.DAG);
    Phase.run();
    EXPECT_EQ(P.getOperand(0), X);
    EXPECT_EQ(F.member(P, OperandRole::Src0Mod, NegFamily), IdNeg);
    EXPECT_EQ(F.member(P, OperandRole::Src0Mod, AbsFamily), IdAbs);
    EXPECT_TRUE(F.nodes(SarvothISD::IN_NEG).empty());
    EXPECT_TRUE(F.nodes(SarvothISD::IN_ABS).empty());
  }
  // in:NEG over in:NEG: the second finds neg set and stops; the inner node
  // is left as the source, and the last walk selects it.
  {
    PhaseFixture F;
    SDValue Inner = F.node(SarvothISD::IN_NEG, MVT::f32, F.value(MVT::f32));
    SDValue Ops[] = {F.node(SarvothISD::IN_NEG, MVT::f32, Inner), F.placeholder(), F.value(MVT::f32),
                     F.placeholder(), F.value(MVT::f32), F.placeholder(), F.placeholder()};
    SDValue P(F.DAG->getMachineNode(Sarvoth::FMA_FMA_f32_RRR, F.DL, MVT::f32, Ops), 0);
    F.useAll({P});
    std::vector<SDNode *> Selected;
    runModifierPhases(*F.DAG, [&](SDNode *N) {
      Selected.push_back(N);
      return N;
    });
    EXPECT_EQ(P.getOperand(0), Inner);
    EXPECT_EQ(F.member(P, OperandRole::Src0Mod, NegFamily), IdNeg);
    ASSERT_EQ(Selected.size(), 1u);
    EXPECT_EQ(Selected[0], Inner.getNode());
  }
}

// The 16-bit zero branch must not read the upper half of its first source
// through a modifier on cores with that hardware issue.
TEST(ModifierPhasesTest, UpperHalfOfABranchZ16SourceStaysApartWithTheIssue) {
  struct Case {
    const char *Features;
    uint16_t Condition;
    bool Folds;
  };
  // Only the conditions gt, eq and lt of the i16 form are affected.
  for (const Case &C : {Case{"", Sarvoth::ModEq, true}, Case{"+hw_issue_tjux_753", Sarvoth::ModEq, false},
                        Case{"+hw_issue_tjux_753", Sarvoth::ModNe, true}}) {
    PhaseFixture F(C.Features);
    ASSERT_EQ(F.subtarget().hasHwIssueTjux753(), *C.Features != 0);
    SDValue X = F.value(MVT::v2i16);
    SDValue Widen = F.node(SarvothISD::IN_WIDEN_H, MVT::f32, X);
    SDValue Ops[] = {Widen, F.placeholder(), F.value(MVT::i32), F.placeholder(),
                     F.dstMods(Sarvoth::ADD_BRANCHZ_i16_RR, {C.Condition}), F.DAG->getEntryNode()};
    SDValue B(F.DAG->getMachineNode(Sarvoth::ADD_BRANCHZ_i16_RR, F.DL, MVT::Other, Ops), 0);
    F.DAG->setRoot(B);
    SarvothSourceModifierFoldPhase Phase(*F.DAG);
    Phase.run();
    EXPECT_EQ(Phase.hasChanged(), C.Folds) << C.Features;
    if (C.Folds) {
      EXPECT_EQ(B.getOperand(0), X);
      EXPECT_EQ(F.member(B, OperandRole::Src0Mod, BranchHalfFamily), IdH1);
    } else {
      EXPECT_EQ(B.getOperand(0), Widen);
      EXPECT_EQ(B.getConstantOperandVal(1), Sarvoth::UnsetModifierWord);
    }
  }
}

// Every candidate names a family of the instruction-set tables that holds
// its member: a fold can never write a member into a field of another
// meaning.
TEST(ModifierPhasesTest, EveryCandidateFamilyHoldsItsMember) {
  for (unsigned Kind = SarvothISD::IN_ABS; Kind <= SarvothISD::OUT_SPLAT_BIT0; ++Kind) {
    std::pair<unsigned, unsigned> Candidates[3];
    unsigned Count = Sarvoth::getModifierKindCandidates(Kind, Candidates);
    EXPECT_GE(Count, 1u) << Kind;
    for (unsigned I = 0; I < Count; ++I) {
      bool Holds = false;
      for (const SarvothModifierMember &M : Sarvoth::getFamilyMembers(Candidates[I].first))
        Holds |= M.Id == Candidates[I].second;
      EXPECT_TRUE(Holds) << "kind " << Kind << ": family " << Candidates[I].first << " lacks "
                         << Sarvoth::getModifierName(Candidates[I].second).str();
    }
  }
  EXPECT_EQ(Sarvoth::getModifierKindCandidates(SarvothISD::FCLAMP, nullptr), 0u);
}

} // namespace
