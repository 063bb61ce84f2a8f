//===- SarvothModifierPhases.cpp - Modifier nodes folded after selection --===//

#include "SarvothModifierPhases.h"

#include "SarvothClauseLimits.h"
#include "SarvothISAInfo.h"
#include "SarvothISD.h"
#include "SarvothModifiers.h"
#include "SarvothSubtarget.h"

#include "llvm/CodeGen/SelectionDAG.h"
#include "llvm/CodeGen/TargetInstrInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/MC/MCInstrDesc.h"

using namespace llvm;
using namespace llvm::Sarvoth;

namespace {

/// One way to express a modifier kind: a family and its member.
struct Candidate {
  uint16_t Family;
  uint16_t Code;
};

/// Per modifier kind, in kind order: whether it modifies a source, whether
/// it may go into a destination modifier, and its candidates in order.
struct KindInfo {
  bool Input;
  bool Destination;
  uint8_t NumCandidates;
  Candidate Candidates[3];
};

constexpr unsigned FirstKind = SarvothISD::IN_ABS;
constexpr unsigned NumKinds = SarvothISD::OUT_SPLAT_BIT0 - FirstKind + 1;

// Family and member ids of the instruction-set description's modifier
// tables: 84 abs, 83 neg, 135 the byte lanes, 127 and 114 the half-word
// swizzles, 77 a half of a pair, 51 and 5 the half a 32-bit source widens
// (the two groups of instructions number it apart), 136 the clamps, 19 the
// comparison results.
constexpr KindInfo Kinds[NumKinds] = {
    /* in:ABS */ {true, true, 1, {{84, 6}}},
    /* in:NEG */ {true, true, 1, {{83, 120}}},
    /* in:LANE1 */ {true, false, 1, {{135, 35}}},
    /* in:LANE2 */ {true, false, 1, {{135, 42}}},
    /* in:LANE3 */ {true, false, 1, {{135, 50}}},
    /* in:SWIZZLE.XX */ {true, false, 2, {{127, 91}, {114, 91}}},
    /* in:SWIZZLE.YX */ {true, false, 2, {{127, 94}, {114, 94}}},
    /* in:SWIZZLE.YY */ {true, false, 3, {{77, 93}, {127, 95}, {114, 95}}},
    /* in:WIDEN.H */ {true, false, 2, {{51, 93}, {5, 93}}},
    /* in:WIDEN.L */ {true, false, 2, {{51, 90}, {5, 90}}},
    /* out:CLAMP[0, INF] */ {false, true, 1, {{136, 69}}},
    /* out:CLAMP[-1, 1] */ {false, true, 1, {{136, 70}}},
    /* out:CLAMP[0, 1] */ {false, true, 1, {{136, 68}}},
    /* out:SPLAT_BIT0 */ {false, true, 1, {{19, 113}}},
};
static_assert(SarvothISD::OUT_SPLAT_BIT0 - SarvothISD::IN_ABS == 13, "fourteen contiguous modifier kinds");

const KindInfo *kindInfo(unsigned Opcode) {
  if (Opcode < FirstKind || Opcode >= FirstKind + NumKinds)
    return nullptr;
  return &Kinds[Opcode - FirstKind];
}

const KindInfo *kindInfo(const SDNode *N) { return N && !N->isMachineOpcode() ? kindInfo(N->getOpcode()) : nullptr; }

/// The value a modifier node modifies: operand 0, or operand 1 of a node
/// with two results.
SDValue modifiedValue(const SDNode *N) { return N->getOperand(N->getNumValues() == 2 ? 1 : 0); }

const SarvothSubtarget &subtargetOf(SelectionDAG &DAG) {
  return static_cast<const SarvothSubtarget &>(DAG.getSubtarget());
}

const MCInstrDesc &descOf(SelectionDAG &DAG, unsigned Opcode) {
  return DAG.getSubtarget().getInstrInfo()->get(Opcode);
}

/// The node operand of a role of a machine node; -1 when the descriptor
/// lacks the role or the node holds no such operand.
int nodeOperandOfRole(const SDNode *N, const MCInstrDesc &Desc, OperandRole Role) {
  int Index = OperandRoleIterator::indexOfRole(Desc, Role);
  int NodeIndex = Index - int(Desc.getNumDefs());
  if (Index < 0 || NodeIndex < 0 || unsigned(NodeIndex) >= N->getNumOperands())
    return -1;
  return NodeIndex;
}

/// The unshifted word of a modifier operand, the defaults placeholder read
/// as the role's default word; false when the operand is not a constant.
bool readModifierWord(SDValue Operand, const ModifierRoleCursor &Cursor, uint64_t &Word) {
  const auto *C = dyn_cast<ConstantSDNode>(Operand);
  if (!C)
    return false;
  uint64_t Value = C->getZExtValue();
  if (Value == UnsetModifierWord)
    Word = getRoleDefaultWord(Cursor);
  else
    Word = Cursor.isDestination() ? Value >> 4 : Value;
  return true;
}

/// Replaces N's operands, and N itself by the node the DAG already held
/// when that list makes one.
void updateOperands(SelectionDAG &DAG, SDNode *N, ArrayRef<SDValue> Ops) {
  SDNode *Updated = DAG.UpdateNodeOperands(N, Ops);
  if (Updated != N)
    DAG.ReplaceAllUsesWith(N, Updated);
}

/// Whether a source-0 word reads the upper half of its register, in either
/// numbering of the half family.
bool readsUpperHalf(unsigned Opcode, uint64_t Word) {
  ModifierRoleCursor Cursor(Opcode, OperandRole::Src0Mod);
  if (Word == UnsetModifierWord)
    return false;
  for (unsigned Family : {51u, 5u})
    if (getModifierMember(Cursor, Word, Family) == 93)
      return true;
  return false;
}

} // namespace

bool Sarvoth::isModifierNode(const SDNode *N) { return kindInfo(N) != nullptr; }

unsigned Sarvoth::getModifierKindCandidates(unsigned Kind, std::pair<unsigned, unsigned> *Out) {
  const KindInfo *Info = kindInfo(Kind);
  if (!Info)
    return 0;
  for (unsigned I = 0; I < Info->NumCandidates; ++I)
    Out[I] = {Info->Candidates[I].Family, Info->Candidates[I].Code};
  return Info->NumCandidates;
}

bool Sarvoth::isInputModifierNode(const SDNode *N) {
  const KindInfo *Info = kindInfo(N);
  return Info && Info->Input;
}

bool Sarvoth::isDestinationFoldable(const SDNode *N) {
  const KindInfo *Info = kindInfo(N);
  return Info && Info->Destination;
}

bool Sarvoth::setModifierOfKind(unsigned Kind, unsigned Opcode, OperandRole Role, const MCSubtargetInfo &STI,
                                uint64_t &Word) {
  const KindInfo *Info = kindInfo(Kind);
  if (!Info)
    return false;
  ModifierRoleCursor Cursor(getOpcodeModifierInfo(Opcode, STI), Role);
  for (unsigned I = 0; I < Info->NumCandidates; ++I) {
    const Candidate &C = Info->Candidates[I];
    if (findFamilySlot(Cursor.slotBegin(), Cursor.slotEnd(), C.Family) == Cursor.slotEnd())
      continue;
    // The first candidate the role has decides.
    if (getModifierMember(Cursor, Word, C.Family) != getModifierFamilyDefault(C.Family))
      return false;
    int Choice = findModifierChoice(Cursor, C.Code);
    if (Choice < 0)
      return false;
    Word = (Word & ~getModifierFamilyMask(Cursor, Choice)) | getModifierFamilyValue(Cursor, Choice);
    return true;
  }
  return false;
}

bool Sarvoth::foldIntoDestinationModifier(SelectionDAG &DAG, SDNode *N) {
  if (!isDestinationFoldable(N))
    return false;
  SDValue Operand = modifiedValue(N);
  SDNode *P = Operand.getNode();
  if (!P->hasOneUse() || !P->isMachineOpcode())
    return false;
  unsigned Opcode = P->getMachineOpcode();
  const MCInstrDesc &Desc = descOf(DAG, Opcode);
  int ModIndex = nodeOperandOfRole(P, Desc, OperandRole::DstMod);
  if (ModIndex < 0)
    return false;
  const MCSubtargetInfo &STI = subtargetOf(DAG);
  ModifierRoleCursor Cursor(getOpcodeModifierInfo(Opcode, STI), OperandRole::DstMod);
  uint64_t Word;
  if (!readModifierWord(P->getOperand(ModIndex), Cursor, Word) ||
      !setModifierOfKind(N->getOpcode(), Opcode, OperandRole::DstMod, STI, Word))
    return false;
  SmallVector<SDValue, 8> Ops(P->op_begin(), P->op_end());
  Ops[ModIndex] = DAG.getTargetConstant(Word << 4, SDLoc(P), MVT::i64);
  // P has N as its only use, so updating it cannot affect another reader.
  SDValue Result = Operand;
  SDNode *Updated = DAG.UpdateNodeOperands(P, Ops);
  Result = SDValue(Updated, Operand.getResNo());
  DAG.ReplaceAllUsesOfValueWith(SDValue(N, 0), Result);
  return true;
}

bool Sarvoth::foldSourceModifiers(SelectionDAG &DAG, SDNode *N) {
  if (!N->isMachineOpcode() || N->getNumOperands() == 0 || !isTargetOpcode(N->getMachineOpcode()))
    return false;
  unsigned Opcode = N->getMachineOpcode();
  const MCInstrDesc &Desc = descOf(DAG, Opcode);
  const MCSubtargetInfo &STI = subtargetOf(DAG);
  const SarvothOpcodeModifierInfo Info = getOpcodeModifierInfo(Opcode, STI);
  ModifierCombinationTable Table = ModifierCombinationTable::fromNode(N);
  SmallVector<SDValue, 8> Ops(N->op_begin(), N->op_end());
  unsigned BaseOpcode = getSarvothISAInfo().getBaseOpcode(Opcode);
  bool Workaround =
      subtargetOf(DAG).hasHwIssueTjux753() && isBranchZ16(BaseOpcode);
  bool Changed = false;
  for (OperandRoleIterator It(&Desc, OperandRoleIterator::Sources); !It.atEnd(); ++It) {
    unsigned K = unsigned(It.getRole()) - unsigned(OperandRole::Src0);
    OperandRole ModRole = sourceModifierRole(K);
    int SrcIndex = nodeOperandOfRole(N, Desc, It.getRole());
    int ModIndex = nodeOperandOfRole(N, Desc, ModRole);
    // The modifier operand follows its source.
    if (SrcIndex < 0 || ModIndex != SrcIndex + 1)
      continue;
    SDValue Source = Ops[SrcIndex];
    if (!isInputModifierNode(Source.getNode()))
      continue;
    ModifierRoleCursor Cursor(Info, ModRole);
    uint64_t Word;
    if (!readModifierWord(Ops[ModIndex], Cursor, Word))
      continue;
    uint64_t NewWord = Word;
    SDValue X = Source;
    while (isInputModifierNode(X.getNode()) && setModifierOfKind(X.getOpcode(), Opcode, ModRole, STI, NewWord))
      X = modifiedValue(X.getNode());
    if (NewWord == Word)
      continue;
    unsigned Role = unsigned(ModRole) - unsigned(OperandRole::Src0Mod);
    uint64_t OldEntry = Table.Words[Role];
    Table.Words[Role] = NewWord;
    bool Refused = validateModifierState(Table) == 2;
    // With that hardware issue a 16-bit zero branch must not read the upper
    // half of its first source through a modifier.
    if (!Refused && Workaround && hasDestModifier(BaseOpcode, Table.getWord(OperandRole::DstMod)) &&
        readsUpperHalf(BaseOpcode, Table.getWord(OperandRole::Src0Mod)))
      Refused = true;
    if (Refused) {
      Table.Words[Role] = OldEntry;
      continue;
    }
    Ops[ModIndex] = DAG.getTargetConstant(NewWord, SDLoc(N), MVT::i64);
    Ops[SrcIndex] = X;
    Changed = true;
  }
  if (Changed)
    updateOperands(DAG, N, Ops);
  return Changed;
}

//===----------------------------------------------------------------------===//
// The walks.
//===----------------------------------------------------------------------===//

bool SarvothDestModifierFoldPhase::visitNode(SDNode *N) {
  return noteChange(Sarvoth::foldIntoDestinationModifier(DAG, N));
}

bool SarvothOutputModifierPhase::visitNode(SDNode *N) {
  if (!Sarvoth::isDestinationFoldable(N) || Sarvoth::isInputModifierNode(N))
    return false;
  if (Sarvoth::foldIntoDestinationModifier(DAG, N))
    DAG.RemoveDeadNodes();
  else
    Select(N);
  Changed = true;
  return true;
}

bool SarvothSourceModifierFoldPhase::visitNode(SDNode *N) {
  return noteChange(Sarvoth::foldSourceModifiers(DAG, N));
}

bool SarvothInputModifierSelectPhase::visitNode(SDNode *N) {
  if (!Sarvoth::isInputModifierNode(N))
    return false;
  SDNode *Selected = Select(N);
  if (Selected)
    Sarvoth::foldSourceModifiers(DAG, Selected);
  // Selection replaced N, which the walk must not read again.
  replaceVisitedNode(Selected);
  Changed = true;
  return true;
}

void llvm::runModifierPhases(SelectionDAG &DAG, SarvothModifierSelector Select) {
  {
    SarvothDestModifierFoldPhase Phase(DAG);
    Phase.run();
  }
  {
    SarvothOutputModifierPhase Phase(DAG, Select);
    Phase.run();
  }
  {
    SarvothSourceModifierFoldPhase Phase(DAG);
    Phase.run();
  }
  {
    SarvothInputModifierSelectPhase Phase(DAG, Select);
    Phase.run();
  }
}
