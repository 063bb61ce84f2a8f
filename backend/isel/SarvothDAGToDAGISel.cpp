//===- SarvothDAGToDAGISel.cpp - The GPU's instruction selector -----------===//

#include "SarvothDAGToDAGISel.h"

#include "SarvothDependencyValues.h"
#include "SarvothISAInfo.h"
#include "SarvothISelDiagnostics.h"
#include "SarvothISelLowering.h"
#include "SarvothModifierPhases.h"
#include "SarvothLaneForwarding.h"
#include "SarvothPreprocessPhase.h"
#include "SarvothIRHelpers.h"
#include "SarvothInstrInfo.h"
#include "SarvothOptions.h"
#include "SarvothTargetMachine.h"
#include "ShaderMetadata.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/Analysis/AliasAnalysis.h"
#include "llvm/Analysis/TypeBasedAliasAnalysis.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/SelectionDAGNodes.h"
#include "llvm/IR/Intrinsics.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/Timer.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>

using namespace llvm;

// Turns each block's selection DAG into machine nodes for the GPU. The framework, entered through
// runOnMachineFunction, calls PreprocessISelDAG, then Select node by node, then
// PostprocessISelDAG. Select handles intrinsics, register parts, segment bases, calls and branches
// by hand and hands the rest to the generated table, leaving modifier nodes for post-processing to
// fold or select. A node that cannot be selected does not stop the walk: it is reported, its
// results become undefined values, and SelectionFailed makes runOnMachineFunction abandon the
// function at the end. The defaults placeholder is shared by the nodes of one block and dropped
// after it.
#define DEBUG_TYPE "sarvoth-isel"

#define GET_INTRINSIC_ENUM_VALUES
#include "SarvothGenIntrinsicEnums.inc"

static cl::opt<bool> PrintISelDAGs("sarvoth-print-isel-dags", cl::Hidden,
                                   cl::desc("Print each block's DAG entering preprocessing and leaving "
                                            "postprocessing of instruction selection"));

// Describes the timer group that the pre- and post-processing timers share.
static const char *const TimerGroupName = "Instruction Selection and Scheduling";

//===----------------------------------------------------------------------===//
// Listeners.
//===----------------------------------------------------------------------===//

void SarvothPlaceholderListener::NodeDeleted(SDNode *N, SDNode *E) {
  // E is the node that N was merged into, or null when N was simply deleted. Either way the cache
  // stops pointing at freed memory: it follows the merge, or becomes null so that
  // getDefaultsPlaceholder makes a new node.
  if (N == Cache)
    Cache = E;
}

// A slot is emptied even when N was merged into another node, so whoever reads the slots has to
// expect null entries.
void SarvothNodeSlotsListener::NodeDeleted(SDNode *N, SDNode *) {
  for (SDNode *&Slot : Slots)
    if (Slot == N) {
      Slot = nullptr;
      // The search ends at the first match, which relies on a node standing in at most one slot.
      return;
    }
}

//===----------------------------------------------------------------------===//
// The intrinsic numbers of the patterns.
//===----------------------------------------------------------------------===//

// The catalogue and the generated enumeration both number the intrinsics in
// the byte order of their names; pairing them by name here lets the compiler
// check that no intrinsic is missing from either.
static const unsigned PatternIntrinsicIDs[] = {
#define GPU_INTRINSIC(Enum, Suffix, Offset, Length, Overloads, Class, Builtin) Intrinsic::sarvoth_##Enum,
#include "frontend_ext/GpuIntrinsicTable.inc"
};
// Ties the table's length to the catalogue's count, which getPatternIntrinsicID needs to index the
// table without a bounds check of its own.
static_assert(sizeof(PatternIntrinsicIDs) / sizeof(PatternIntrinsicIDs[0]) == fext::gpuintr::NumGpuIntrinsics,
              "one pattern number per catalogue intrinsic");

// Subtracts the first catalogue number and uses the rest as an index: FirstGpuIntrinsic + 5 yields
// entry 5. Numbers outside the catalogue give 0, which is no intrinsic in LLVM's numbering.
unsigned Sarvoth::getPatternIntrinsicID(unsigned CatalogueID) {
  if (!fext::gpuintr::isGpuIntrinsic(CatalogueID))
    return 0;
  return PatternIntrinsicIDs[CatalogueID - fext::gpuintr::FirstGpuIntrinsic];
}

// Inverse of getPatternIntrinsicID, by a linear search; its use in this class is the naming of
// intrinsics in error messages. It returns 0 when PatternID is 0 or not in the table.
unsigned Sarvoth::getCatalogueIntrinsicID(unsigned PatternID) {
  const unsigned *Found = std::find(std::begin(PatternIntrinsicIDs), std::end(PatternIntrinsicIDs), PatternID);
  if (!PatternID || Found == std::end(PatternIntrinsicIDs))
    return 0;
  return fext::gpuintr::FirstGpuIntrinsic + unsigned(Found - std::begin(PatternIntrinsicIDs));
}

//===----------------------------------------------------------------------===//
// The pass.
//===----------------------------------------------------------------------===//

SarvothDAGToDAGISel::SarvothDAGToDAGISel(SarvothTargetMachine &TM)
    : SarvothGeneratedMatcher(TM, CodeGenOpt::Default), Subtarget(TM.getSubtargetImpl()), SarvothTM(TM),
      InstrInfo(*TM.getInstrInfo()), PlaceholderListener(*CurDAG, CachedDefaultsPlaceholder) {}

SarvothDAGToDAGISel::~SarvothDAGToDAGISel() = default;

StringRef SarvothDAGToDAGISel::getPassName() const { return "Sarvoth DAG-to-DAG Pattern Instruction Selection"; }

// The per-function state is reset before the framework starts, because one pass object serves many
// functions. The subtarget is looked up again since it may differ between functions.
bool SarvothDAGToDAGISel::runOnMachineFunction(MachineFunction &MF) {
  Subtarget = &MF.getSubtarget<SarvothSubtarget>();
  CachedDefaultsPlaceholder = nullptr;
  SelectionFailed = false;
  bool Changed = SelectionDAGISel::runOnMachineFunction(MF);
  // Done only after the framework has finished, so that selection runs over the whole function
  // even when a node in it failed.
  if (SelectionFailed)
    Sarvoth::abandonMachineCode(MF.getFunction());
  return Changed;
}

FunctionPass *llvm::createSarvothISelDag(SarvothTargetMachine &TM) { return new SarvothDAGToDAGISel(TM); }

// Gives the operand that stands for modifiers nobody has set yet. It is created on first use and
// then shared; PostprocessISelDAG clears it, since the node does not outlive the block's DAG, and
// PlaceholderListener keeps it valid while nodes are merged or deleted in between.
SDValue SarvothDAGToDAGISel::getDefaultsPlaceholder() {
  if (!CachedDefaultsPlaceholder)
    CachedDefaultsPlaceholder =
        CurDAG->getTargetConstant(Sarvoth::UnsetModifierWord, SDLoc(), MVT::i64).getNode();
  return SDValue(CachedDefaultsPlaceholder, 0);
}

void SarvothDAGToDAGISel::printDAG(StringRef When) const {
  if (!PrintISelDAGs)
    return;
  errs() << "=== " << When << ": " << MF->getName() << " ===\n";
  CurDAG->dump();
}

//===----------------------------------------------------------------------===//
// Pre- and post-processing.
//===----------------------------------------------------------------------===//

void SarvothDAGToDAGISel::PreprocessISelDAG() {
  NamedRegionTimer T("sarvoth-preprocess-isel", "Sarvoth Pre-Processing ISel DAG", "isel", TimerGroupName,
                     TimePassesIsEnabled);
  printDAG("entering preprocessing");
  {
    // A phase object serves for one walk, so each pass gets its own, destroyed before the next
    // begins. Lane forwarding therefore works on the DAG as the first phase left it.
    SarvothPreprocessRewritePhase Phase(*CurDAG);
    Phase.run();
  }
  {
    SarvothLaneForwardingPhase Phase(*CurDAG);
    Phase.run();
  }
  // Looks up the default index of each resource table kind from the shader's metadata, before the
  // block's nodes are selected.
  if (Subtarget->hasShaderresourcetables() && OptSarvothSrtOptEnable) {
    GlobalShaderMD MD(const_cast<Function &>(MF->getFunction()));
    for (unsigned Kind = 0; Kind < NumSRTKinds; ++Kind)
      DefaultSRTIndex[Kind] = ::getDefaultSRTIndex(MD, ::SRTKind(Kind));
  }
}

void SarvothDAGToDAGISel::PostprocessISelDAG() {
  NamedRegionTimer T("sarvoth-postprocess-isel", "Sarvoth Post-Processing ISel DAG", "isel", TimerGroupName,
                     TimePassesIsEnabled);
  // The order matters. The modifier nodes that Select left alone must become instructions or
  // operands first, with selectModifierNode as the way back into the generated table. Dependency
  // values come next, because assignMemorySegments recognizes them and leaves their instructions
  // alone.
  runModifierPhases(*CurDAG, [this](SDNode *N) { return selectModifierNode(N); });
  assignDependencyValues();
  assignMemorySegments();
  printDAG("leaving postprocessing");
  CachedDefaultsPlaceholder = nullptr;
}

// Replaces the first memory operand of loads and stores flagged MOTargetFlag1 by one whose
// location is a pseudo value instead of a pointer. Flags, size, alignment, alias tags, ranges and
// atomic orderings carry over, so that later passes lose nothing but the pointer.
void SarvothDAGToDAGISel::assignDependencyValues() {
  for (SDNode &N : CurDAG->allnodes()) {
    auto *MN = dyn_cast<MachineSDNode>(&N);
    if (!MN || MN->memoperands_empty())
      continue;
    const MCInstrDesc &Desc = InstrInfo.get(MN->getMachineOpcode());
    if (!Desc.mayLoad() && !Desc.mayStore())
      continue;
    MachineMemOperand *MMO = *MN->memoperands_begin();
    if (!(MMO->getFlags() & MachineMemOperand::MOTargetFlag1))
      continue;
    AAMDNodes Tags = MMO->getAAInfo();
    // An access without alias tags is told apart here, since getDependencyValue chooses the pseudo
    // value by it.
    bool HasTags = Tags.TBAA || Tags.Scope || Tags.NoAlias;
    const PseudoSourceValue *Value = Sarvoth::getDependencyValue(*MF, !HasTags);
    MachineMemOperand::Flags Flags = MMO->getFlags();
    // Only type-based alias analysis can answer for a location without a
    // pointer: the others (the function's whole chain, basic analysis
    // first) would follow the missing pointer. It is asked alone.
    if (Tags.TBAA && AA) {
      TypeBasedAAResult TypeBased;
      SimpleAAQueryInfo Query;
      // Size zero and the null pointer are placeholders; the type tag alone decides. A tag that
      // says the memory is constant adds MOInvariant, which lets later passes move the load more
      // freely.
      if (TypeBased.pointsToConstantMemory(MemoryLocation(nullptr, LocationSize::precise(0), Tags), Query,
                                           /*OrLocal=*/false))
        Flags |= MachineMemOperand::MOInvariant;
    }
    MachineMemOperand *New = MF->getMachineMemOperand(MachinePointerInfo(Value), Flags, MMO->getSize(),
                                                      MMO->getBaseAlign(), Tags, MMO->getRanges(),
                                                      MMO->getSyncScopeID(), MMO->getSuccessOrdering(),
                                                      MMO->getFailureOrdering());
    // The node's list of memory operands is copied and set anew rather than written in place.
    // Operands after the first keep their positions.
    SmallVector<MachineMemOperand *, 2> MMOs(MN->memoperands_begin(), MN->memoperands_end());
    MMOs[0] = New;
    CurDAG->setNodeMemRefs(MN, MMOs);
  }
}

/// The segment code of an address space; 0 for none.
static uint16_t segmentCode(unsigned AddressSpace) {
  // Address spaces 0 and 103 share one segment. The result 0 tells callers that the space has no
  // segment code, and they then add no segment modifier.
  switch (AddressSpace) {
  case 0:
  case 103:
    return Sarvoth::ModTl;
  case 3:
    return Sarvoth::ModWgl;
  case 100:
    return Sarvoth::ModPka;
  default:
    return 0;
  }
}

// Writes the segment of an access into its destination modifier word, taken from the address space
// of the first memory operand. Instructions that already name the ModPka segment go the other way:
// their word decides, and the memory operand is made to agree with it.
void SarvothDAGToDAGISel::assignMemorySegments() {
  bool Changed = false;
  for (SDNode &N : CurDAG->allnodes()) {
    auto *MN = dyn_cast<MachineSDNode>(&N);
    // A node replaced further down stays in the list without uses until the end of the walk, and
    // need not be looked at again.
    if (!MN || N.use_empty())
      continue;
    unsigned Opcode = MN->getMachineOpcode();
    const MCInstrDesc &Desc = InstrInfo.get(Opcode);
    if (!Desc.mayLoad() && !Desc.mayStore())
      continue;
    int DstModIndex = OperandRoleIterator::indexOfRole(Desc, OperandRole::DstMod);
    if (DstModIndex < 0)
      continue;
    // The descriptor counts the results first, while a DAG node's operands leave them out. With
    // one result and the modifier at index 3, the word is operand 2 of the node.
    unsigned OperandIndex = DstModIndex - Desc.getNumDefs();
    if (OperandIndex >= MN->getNumOperands())
      continue;
    auto *Word = dyn_cast<ConstantSDNode>(MN->getOperand(OperandIndex));
    if (!Word)
      continue;
    // The cursor is built on the opcode available on this subtarget, not on the node's own, so the
    // slots searched are those this core encodes.
    Sarvoth::ModifierRoleCursor Cursor(Sarvoth::getAvailableOpcode(Opcode, *Subtarget), OperandRole::DstMod);
    bool HasSegment = Sarvoth::findFamilySlot(Cursor.slotBegin(), Cursor.slotEnd(), Sarvoth::SegmentFamily) !=
                      Sarvoth::NoModifierSlot;
    if (HasSegment && Word->getZExtValue() != Sarvoth::UnsetModifierWord &&
        Sarvoth::getModifierMember(Cursor, Word->getZExtValue() >> 4, Sarvoth::SegmentFamily) == Sarvoth::ModPka) {
      // The word already selects ModPka, so the access is described as an invariant load from the
      // constant pool, whatever memory operands the node had. Size 0 and alignment 1 claim nothing
      // more about it.
      MachineMemOperand *MMO = MF->getMachineMemOperand(MachinePointerInfo::getConstantPool(*MF),
                                                        MachineMemOperand::MOLoad | MachineMemOperand::MOInvariant,
                                                        0, Align(1));
      CurDAG->setNodeMemRefs(MN, {MMO});
      continue;
    }
    if (MN->memoperands_empty())
      continue;
    const MachineMemOperand *MMO = *MN->memoperands_begin();
    // The address space is taken from an IR pointer or from a pseudo value. With neither, nothing
    // is known about the location and the word stays as it is.
    unsigned AddressSpace;
    if (MMO->getValue())
      AddressSpace = MMO->getAddrSpace();
    else if (const PseudoSourceValue *PSV = MMO->getPseudoValue()) {
      // A dependency value expresses ordering, not a place in memory, so its address space must
      // not choose a segment.
      if (Sarvoth::isDependencyValue(*PSV))
        continue;
      AddressSpace = MMO->getAddrSpace();
    } else
      continue;
    uint16_t Code = segmentCode(AddressSpace);
    if (!Code)
      continue;
    // An empty result means that the code could not be merged into the word; the instruction then
    // keeps the word it had.
    SDValue Merged = mergeModifierOperand(SDValue(Word, 0), Opcode, OperandRole::DstMod, {Code});
    if (!Merged)
      continue;
    // The copied operands include chain and glue, so the new node takes the old one's place in the
    // ordering. A new machine node starts without memory operands, which is why they are handed
    // over before the uses move.
    SmallVector<SDValue, 8> Ops(MN->op_begin(), MN->op_end());
    Ops[OperandIndex] = Merged;
    MachineSDNode *New = CurDAG->getMachineNode(Opcode, SDLoc(MN), MN->getVTList(), Ops);
    CurDAG->setNodeMemRefs(New, MN->memoperands());
    CurDAG->ReplaceAllUsesWith(MN, New);
    Changed = true;
  }
  // Dead nodes go only after the loop, since deleting them inside it would pull nodes out of the
  // list being walked.
  if (Changed)
    CurDAG->RemoveDeadNodes();
}

//===----------------------------------------------------------------------===//
// Select.
//===----------------------------------------------------------------------===//

void SarvothDAGToDAGISel::Select(SDNode *N) {
  // The node id -1 marks the node as selected for the framework, which may offer nodes that were
  // created as machine nodes already.
  if (N->isMachineOpcode()) {
    N->setNodeId(-1);
    return;
  }
  switch (N->getOpcode()) {
  case ISD::INTRINSIC_WO_CHAIN:
    // A false answer means that N was replaced or reported, so it must not be touched again.
    if (!mapIntrinsicNumber(N))
      return;
    // Runs after the mapping, because the varying loads are recognized by the patterns' numbers.
    // Null means some other intrinsic, N itself means that an error was reported, and another node
    // is the load with its modifiers encoded.
    if (SDNode *Rebuilt = SelectVaryingLoad(N)) {
      if (Rebuilt != N) {
        ReplaceNode(N, Rebuilt);
        // Goes straight to the generated table instead of through Select: the rebuilt node already
        // carries a pattern number, which mapIntrinsicNumber would take for a catalogue number.
        SelectCode(Rebuilt);
      }
      return;
    }
    break;
  case ISD::INTRINSIC_W_CHAIN:
  case ISD::INTRINSIC_VOID:
    if (!mapIntrinsicNumber(N))
      return;
    break;
  case SarvothISD::EXTRACT_REGISTER:
    return selectRegisterExtract(N);
  case SarvothISD::INSERT_REGISTER:
    return selectRegisterInsert(N);
  case SarvothISD::PROPAGATE_REGISTER:
    return selectRegisterPropagation(N);
  case SarvothISD::ADD_SEG_BASE:
  case SarvothISD::SUB_SEG_BASE:
    return selectSegmentBase(N);
  case SarvothISD::Call:
    return selectCall(N);
  case ISD::BR:
  case ISD::BRCOND:
    return selectBranch(N);
  default:
    // The modifier kinds stay for the post-processing phases, which fold
    // them into the instructions around them or select them on their own.
    if (Sarvoth::isModifierNode(N))
      return;
    break;
  }
  SelectCode(N);
}

// Selects a modifier node for the post-processing phases and returns the node that now stands in
// its place. SelectCode may delete N, so the handle holds a use of result 0, and that use is
// redirected along with the others.
SDNode *SarvothDAGToDAGISel::selectModifierNode(SDNode *N) {
  HandleSDNode Handle(SDValue(N, 0));
  SelectCode(N);
  return Handle.getValue().getNode();
}

// Selects both branch kinds by hand. The generic nodes carry the chain first, machine nodes carry
// it last, hence the reordered operands. SelectNodeTo turns N itself into the instruction where it
// can.
void SarvothDAGToDAGISel::selectBranch(SDNode *N) {
  SDLoc DL(N);
  SDValue Chain = N->getOperand(0);
  SDValue Defaults = getDefaultsPlaceholder();
  if (N->getOpcode() == ISD::BR) {
    CurDAG->SelectNodeTo(N, Sarvoth::ADD_JUMP_I, MVT::Other, {N->getOperand(1), Defaults, Defaults, Chain});
    return;
  }
  // A condition is zero or one: the branch is taken when it is not zero.
  SDValue Condition = N->getOperand(1);
  SDValue NotZero = getModifierOperand(Sarvoth::ADD_BRANCHZ_i32_RI, OperandRole::DstMod, Sarvoth::ModNe, DL);
  // A narrow condition (a comparison of i8 or i16 values has the type of
  // its operands) sits in the low bits of its register, whose upper bits
  // nothing defines: they are cleared before the zero test.
  EVT ConditionVT = Condition.getValueType();
  // For example, an i8 condition of 0 may sit in a register holding 0x1200. Tested as 32 bits it
  // would branch; 0x1200 & 0xFF is 0, and the branch is not taken.
  if (ConditionVT == MVT::i8 || ConditionVT == MVT::i16) {
    uint32_t Mask = ConditionVT == MVT::i8 ? 0xFFu : 0xFFFFu;
    Condition = SDValue(CurDAG->getMachineNode(Sarvoth::FMA_AND_i32_RI, DL, MVT::i32,
                                               {Condition, Defaults, CurDAG->getTargetConstant(Mask, DL, MVT::i32),
                                                Defaults, Defaults}),
                        0);
  }
  // After the masking only i32 conditions remain selectable. An empty NotZero means that the
  // not-equal modifier does not encode for this branch.
  if (Condition.getValueType() != MVT::i32 || !NotZero)
    return reportUnselectable(N, "cannot select");
  CurDAG->SelectNodeTo(N, Sarvoth::ADD_BRANCHZ_i32_RI, MVT::Other,
                       {Condition, Defaults, N->getOperand(2), Defaults, NotZero, Chain});
}

// Reports the first failure of a function only, so that one cause does not bring a string of
// follow-up errors. Later failing nodes are still replaced, since selection has to go on to the
// end of the function. PatternNumbered tells which numbering an intrinsic's constant is in.
void SarvothDAGToDAGISel::reportUnselectable(SDNode *N, const Twine &Why, bool PatternNumbered) {
  if (!SelectionFailed)
    reportUnselectableNode(N, Why, PatternNumbered);
  SelectionFailed = true;
  replaceByUndefined(N);
}

// Builds a message of the reason, the operation and its types, results before operands, such as
// "cannot select NAME (i32, ch from ch, i64)".
void SarvothDAGToDAGISel::reportUnselectableNode(SDNode *N, const Twine &Why, bool PatternNumbered) {
  std::string Types;
  raw_string_ostream OS(Types);
  for (unsigned I = 0; I < N->getNumValues(); ++I)
    OS << (I ? ", " : "") << EVT(N->getValueType(I)).getEVTString();
  OS << " from ";
  for (unsigned I = 0; I < N->getNumOperands(); ++I)
    OS << (I ? ", " : "") << N->getOperand(I).getValueType().getEVTString();
  Sarvoth::reportLoweringError(MF->getFunction(),
                               Why + " " + getOperationName(N, PatternNumbered) + " (" + OS.str() + ")");
}

// Moves the uses of each result of N to something harmless of the same type, so that the nodes
// around it can still be selected. N itself is not deleted, because callers, the matcher among
// them, still hold it.
void SarvothDAGToDAGISel::replaceByUndefined(SDNode *N) {
  SDLoc DL(N);
  SDValue InChain, InGlue;
  for (const SDValue &Op : N->op_values()) {
    // The first operand of type Other is the chain. Basic block operands have that type too, and
    // come after it, as in a conditional branch.
    if (Op.getValueType() == MVT::Other && !InChain)
      InChain = Op;
    if (Op.getValueType() == MVT::Glue)
      InGlue = Op;
  }
  for (unsigned I = 0; I < N->getNumValues(); ++I) {
    SDValue Value(N, I);
    if (Value.use_empty())
      continue;
    EVT VT = N->getValueType(I);
    SDValue Replacement;
    // A chain result is bypassed: its users hang on N's incoming chain, which keeps the order of
    // the remaining side effects. Without an incoming chain they start from the entry node.
    if (VT == MVT::Other)
      Replacement = InChain ? InChain : CurDAG->getEntryNode();
    else if (VT == MVT::Glue)
      Replacement = InGlue ? InGlue
                           : SDValue(CurDAG->getMachineNode(TargetOpcode::IMPLICIT_DEF, DL, MVT::i32, MVT::Glue, ArrayRef<SDValue>()), 1);
    else if (VT == MVT::Untyped) {
      // No register class holds an untyped tuple: the parts read from it are
      // undefined instead.
      SmallVector<SDNode *, 8> Readers;
      // The readers are collected before anything is replaced, because replacing values changes
      // the use lists. A reader that uses the value in several operands is listed once.
      for (SDNode::use_iterator U = N->use_begin(), E = N->use_end(); U != E; ++U)
        if (U.getUse().getResNo() == I && !is_contained(Readers, *U))
          Readers.push_back(*U);
      for (SDNode *Reader : Readers)
        for (unsigned K = 0; K < Reader->getNumValues(); ++K) {
          EVT ReaderVT = Reader->getValueType(K);
          // Only the readers' ordinary values become undefined; their chain, glue and tuple
          // results stay with them.
          if (ReaderVT != MVT::Other && ReaderVT != MVT::Glue && ReaderVT != MVT::Untyped)
            ReplaceUses(SDValue(Reader, K),
                        SDValue(CurDAG->getMachineNode(TargetOpcode::IMPLICIT_DEF, DL, ReaderVT), 0));
        }
      // The readers, dead now, still need an operand once N goes; it is
      // never emitted.
      Replacement = SDValue(CurDAG->getMachineNode(TargetOpcode::IMPLICIT_DEF, DL, VT), 0);
    } else
      Replacement = SDValue(CurDAG->getMachineNode(TargetOpcode::IMPLICIT_DEF, DL, VT), 0);
    ReplaceUses(Value, Replacement);
  }
}

// Names an operation for error messages. Intrinsics are named from their number operand, which
// follows the chain when the node has one; other nodes use LLVM's own name.
std::string SarvothDAGToDAGISel::getOperationName(const SDNode *N, bool PatternNumbered) const {
  unsigned IDIndex;
  switch (N->getOpcode()) {
  case ISD::INTRINSIC_WO_CHAIN:
    IDIndex = 0;
    break;
  case ISD::INTRINSIC_W_CHAIN:
  case ISD::INTRINSIC_VOID:
    IDIndex = 1;
    break;
  default:
    return N->getOperationName(CurDAG);
  }
  // LLVM's own naming reads our numbers as other intrinsics of its table.
  const auto *ID = IDIndex < N->getNumOperands() ? dyn_cast<ConstantSDNode>(N->getOperand(IDIndex)) : nullptr;
  if (!ID || ID->getAPIntValue().getActiveBits() > 32)
    return "a call of an intrinsic that is not a constant";
  unsigned Number = ID->getZExtValue();
  // The selector turns the catalogue number into a target constant of the
  // patterns' number. The framework makes the number a target constant too,
  // so only the caller knows which numbering it is in: the patterns' numbers
  // are among LLVM's own.
  if (PatternNumbered && ID->getOpcode() == ISD::TargetConstant)
    Number = Sarvoth::getCatalogueIntrinsicID(Number);
  if (fext::gpuintr::isGpuIntrinsic(Number))
    return fext::gpuintr::getBaseName(fext::gpuintr::ID(Number)).str();
  if (Number && Number < Intrinsic::num_intrinsics)
    return Intrinsic::getBaseName(Intrinsic::ID(Number)).str();
  // Prints the constant as it stands in the node, since Number may have been turned into 0.
  return "intrinsic " + std::to_string(ID->getZExtValue());
}

// Stands between the matcher and the generated checks. The one extra pattern number belongs to the
// last alternative built in selectCodeWithFallback; it reports the root and answers true, so that
// the match completes instead of failing.
bool SarvothDAGToDAGISel::CheckComplexPattern(SDNode *Root, SDNode *Parent, SDValue N, unsigned PatternNo,
                                              SmallVectorImpl<std::pair<SDValue, SDNode *>> &Result) {
  if (PatternNo != UnselectablePattern)
    return checkGeneratedComplexPattern(Root, Parent, N, PatternNo, Result);
  reportUnselectable(Root, "cannot select");
  return true;
}

// Wraps the generated table once and reuses the copy for every later node, so each call has to
// pass the same table. The generated SelectCode arrives here through the macro at the end of the
// file.
void SarvothDAGToDAGISel::selectCodeWithFallback(SDNode *N, const unsigned char *Table, unsigned TableSize) {
  if (GuardedTable.empty()) {
    // Scope(generated table, last resort). A node no pattern matches falls
    // through every alternative of the generated table into the last resort
    // instead of ending the process.
    auto appendVBR = [&](unsigned Value) {
      // Writes a size as the matcher reads it, seven bits at a time, lowest first, with the top
      // bit set while more follow. A size of 300 gives 172 (44 | 128) and then 2.
      while (Value >= 128) {
        GuardedTable.push_back((Value & 127) | 128);
        Value >>= 7;
      }
      GuardedTable.push_back(Value);
    };
    // Records the root, runs the extra complex pattern on recorded value 0, and completes with no
    // results. Completing that way requires that the root has no uses left, which
    // replaceByUndefined sees to.
    const unsigned char LastResort[] = {OPC_RecordNode, OPC_CheckComplexPat, UnselectablePattern, 0,
                                        OPC_CompleteMatch, 0};
    // The additions fit in 16 bytes: the scope opcode, at most five bytes of size, one more size
    // byte, the six bytes of the last resort and the closing 0 make 14.
    GuardedTable.reserve(TableSize + 16);
    GuardedTable.push_back(OPC_Scope);
    appendVBR(TableSize);
    GuardedTable.insert(GuardedTable.end(), Table, Table + TableSize);
    appendVBR(sizeof(LastResort));
    GuardedTable.insert(GuardedTable.end(), std::begin(LastResort), std::end(LastResort));
    // A size of 0 ends the list of alternatives in the scope.
    GuardedTable.push_back(0);
  }
  SelectCodeCommon(N, GuardedTable.data(), GuardedTable.size());
}

// Swaps the catalogue number of an intrinsic for the number that the generated patterns test. It
// returns true only when N was updated in place and selection can go on with it.
bool SarvothDAGToDAGISel::mapIntrinsicNumber(SDNode *N) {
  unsigned IDIndex = N->getOpcode() == ISD::INTRINSIC_WO_CHAIN ? 0 : 1;
  auto *ID = dyn_cast<ConstantSDNode>(N->getOperand(IDIndex));
  if (!ID) {
    reportUnselectable(N, "cannot select", /*PatternNumbered=*/false);
    return false;
  }
  unsigned Catalogue = ID->getZExtValue();
  if (!fext::gpuintr::isGpuIntrinsic(Catalogue)) {
    reportUnselectable(N, "cannot select an intrinsic of another target:", /*PatternNumbered=*/false);
    return false;
  }
  SmallVector<SDValue, 8> Ops(N->op_begin(), N->op_end());
  Ops[IDIndex] = CurDAG->getTargetConstant(Sarvoth::getPatternIntrinsicID(Catalogue), SDLoc(N),
                                           ID->getValueType(0));
  SDNode *Updated = CurDAG->UpdateNodeOperands(N, Ops);
  // Another node with the same operands already existed, so N's uses go to that node and N is
  // gone; nothing is left to select for N.
  if (Updated != N) {
    ReplaceNode(N, Updated);
    return false;
  }
  return true;
}

//===----------------------------------------------------------------------===//
// Register parts.
//===----------------------------------------------------------------------===//

void SarvothDAGToDAGISel::selectRegisterExtract(SDNode *N) {
  ReplaceNode(N, CurDAG->getMachineNode(TargetOpcode::EXTRACT_SUBREG, SDLoc(N), N->getValueType(0),
                                        N->getOperand(0), N->getOperand(1)));
}

void SarvothDAGToDAGISel::selectRegisterInsert(SDNode *N) {
  ReplaceNode(N, CurDAG->getMachineNode(TargetOpcode::INSERT_SUBREG, SDLoc(N), N->getValueType(0),
                                        {N->getOperand(0), N->getOperand(1), N->getOperand(2),
                                         getDefaultsPlaceholder()}));
}

/// The register class of a type by its size in bits; -1 for none.
static int registerClassOfSize(uint64_t Bits) {
  // Odd sizes take the next larger class: 24 bits live in a 32-bit register and 48 bits in a
  // 64-bit pair.
  switch (Bits) {
  case 8:
  case 16:
  case 24:
  case 32:
    return Sarvoth::GPRegsRegClassID;
  case 48:
  case 64:
    return Sarvoth::GP64RegsRegClassID;
  case 96:
    return Sarvoth::GP96RegsRegClassID;
  case 128:
    return Sarvoth::GP128RegsRegClassID;
  case 256:
    return Sarvoth::GP256RegsRegClassID;
  default:
    return -1;
  }
}

/// The sub-register index of the low part of a size in bits; 0 for none.
static unsigned lowPartOfSize(uint64_t Bits) {
  // Accepts 8, 16, 24 and 32 bits. All of them lie in the first 32-bit register, so they share one
  // index; larger sizes name the run of registers that covers them.
  if (Bits <= 32 && Bits % 8 == 0 && Bits)
    return Sarvoth::subreg_0;
  if (Bits == 48 || Bits == 64)
    return Sarvoth::subreg_0_subreg_1;
  if (Bits == 96)
    return Sarvoth::subreg_0_subreg_1_subreg_2;
  if (Bits == 128)
    return Sarvoth::subreg_0_subreg_1_subreg_2_subreg_3;
  return 0;
}

// Untyped tuples and extended types count as 0 bits, for which registerClassOfSize and
// lowPartOfSize both answer none.
static uint64_t sizeInBits(EVT VT) {
  return VT == MVT::Untyped || !VT.isSimple() ? 0 : VT.getSizeInBits().getKnownMinSize();
}

// Reinterprets a register value as another type. Types of one register class need only a class
// copy, and a narrower result takes the low registers of its operand. Widening has no such form
// and is reported.
void SarvothDAGToDAGISel::selectRegisterPropagation(SDNode *N) {
  SDLoc DL(N);
  EVT ResultVT = N->getValueType(0);
  EVT OperandVT = N->getOperand(0).getValueType();
  // The test on i1 matters for vectors: v8i1 has 8 bits and would otherwise pass for a general
  // register.
  int ResultClass = ResultVT.getScalarType() == MVT::i1 ? -1 : registerClassOfSize(sizeInBits(ResultVT));
  int OperandClass = OperandVT.getScalarType() == MVT::i1 ? -1 : registerClassOfSize(sizeInBits(OperandVT));
  // An i32 read as f32, or an i64 read as a 48-bit type, stays in its class. An untyped operand
  // has no class to compare, so the result's class decides alone.
  if (ResultClass >= 0 && (OperandVT == MVT::Untyped || OperandClass == ResultClass)) {
    ReplaceNode(N, CurDAG->getMachineNode(TargetOpcode::COPY_TO_REGCLASS, DL, ResultVT, N->getOperand(0),
                                          CurDAG->getTargetConstant(ResultClass, DL, MVT::i32)));
    return;
  }
  unsigned Part = lowPartOfSize(sizeInBits(ResultVT));
  // For example, an i32 result from an i64 operand takes subreg_0, and a 64-bit result from a
  // 128-bit operand takes subreg_0_subreg_1.
  if (ResultClass >= 0 && OperandClass >= 0 && Part && sizeInBits(ResultVT) < sizeInBits(OperandVT)) {
    ReplaceNode(N, CurDAG->getMachineNode(TargetOpcode::EXTRACT_SUBREG, DL, ResultVT, N->getOperand(0),
                                          CurDAG->getTargetConstant(Part, DL, MVT::i32)));
    return;
  }
  reportUnselectable(N, "cannot select");
}

//===----------------------------------------------------------------------===//
// Segment bases.
//===----------------------------------------------------------------------===//

bool SarvothDAGToDAGISel::needsPreserveNull(const Module &M) {
  // The position of a name counts: index 2 is tested as the kernel list below, and Nodes has one
  // entry per name.
  static const char *const Lists[] = {"vertex.shaders",
                                      "fragment.shaders",
                                      "opencl.kernels",
                                      "compute.shaders",
                                      "blend.shaders",
                                      "geometry.shaders",
                                      "tessellationControl.shaders",
                                      "tessellationEvaluation.shaders",
                                      "vertex.shader.pieces"};
  const NamedMDNode *Nodes[9];
  for (unsigned I = 0; I < 9; ++I)
    Nodes[I] = M.getNamedMetadata(Lists[I]);
  for (const Function &F : M) {
    if (F.getName().startswith("llvm."))
      continue;
    bool Graphics = false;
    // The first list that contains the function decides. One that is in both vertex.shaders and
    // opencl.kernels counts as a shader, because index 0 is met before index 2.
    for (unsigned I = 0; I < 9 && !Graphics; ++I) {
      if (!Nodes[I] || !isInNamedMDList(&F, Nodes[I]))
        continue;
      if (I == 2) // opencl.kernels
        return true;
      Graphics = true;
    }
    if (!Graphics)
      return true;
  }
  return false;
}

// Adds a segment's base to a pointer or subtracts it, with the segment named in the destination
// modifiers. The operation and the pointer's width pick one of four pseudo-instructions.
void SarvothDAGToDAGISel::selectSegmentBase(SDNode *N) {
  SDLoc DL(N);
  auto *Space = dyn_cast<ConstantSDNode>(N->getOperand(1));
  uint16_t Code = Space ? segmentCode(Space->getZExtValue()) : 0;
  if (!Code) {
    ReplaceNode(N, N->getOperand(0).getNode());
    return;
  }
  Sarvoth::ModifierCodeList Codes{Code};
  if (needsPreserveNull(*MF->getFunction().getParent()))
    Codes.push_back(Sarvoth::ModPreserveNull);
  bool Wide = N->getValueType(0) == MVT::i64;
  bool Add = N->getOpcode() == SarvothISD::ADD_SEG_BASE;
  unsigned Opcode = Wide ? (Add ? Sarvoth::FMA_and_ADD_SEG_ADD_i64_RR : Sarvoth::FMA_and_ADD_SEG_SUB_i64_RR)
                         : (Add ? Sarvoth::FMA_and_ADD_SEG_ADD_i32_RR : Sarvoth::FMA_and_ADD_SEG_SUB_i32_RR);
  SDValue DstMods = getModifierOperand(Opcode, OperandRole::DstMod, Codes, DL);
  if (!DstMods) {
    // A segment the instruction cannot name on this core would address
    // another one: an error, and the defaults keep the instruction whole.
    Sarvoth::reportLoweringError(MF->getFunction(), "the segment of " + InstrInfo.getName(Opcode) +
                                                        " does not encode on this core");
    DstMods = getDefaultsWordOperand(Opcode, OperandRole::DstMod, DL);
  }
  SDValue Src0Mods = getDefaultsWordOperand(Opcode, OperandRole::Src0Mod, DL);
  SDValue Src1Mods = getDefaultsWordOperand(Opcode, sourceModifierRole(1), DL);
  SDValue Pointer = N->getOperand(0);
  SmallVector<SDValue, 5> Ops;
  // A 64-bit pointer is passed as its two 32-bit halves, low first. A 32-bit pointer fills the
  // first source, and the constant 0 fills the second.
  if (Wide) {
    SDValue Low = CurDAG->getTargetExtractSubreg(Sarvoth::subreg_0, DL, MVT::i32, Pointer);
    SDValue High = CurDAG->getTargetExtractSubreg(Sarvoth::subreg_1, DL, MVT::i32, Pointer);
    Ops = {Low, Src0Mods, High, Src1Mods, DstMods};
  } else {
    Ops = {Pointer, Src0Mods, CurDAG->getTargetConstant(0, DL, MVT::i32), Src1Mods, DstMods};
  }
  ReplaceNode(N, CurDAG->getMachineNode(Opcode, DL, N->getValueType(0), Ops));
}

// Gives the actual default word for this opcode, operand role and subtarget, where
// getDefaultsPlaceholder gives the marker for a word still unset.
SDValue SarvothDAGToDAGISel::getDefaultsWordOperand(unsigned Opcode, OperandRole Role, const SDLoc &DL) {
  return CurDAG->getTargetConstant(Sarvoth::getRoleDefaultsWord(Opcode, Role, *Subtarget), DL, MVT::i64);
}

//===----------------------------------------------------------------------===//
// Varying loads.
//===----------------------------------------------------------------------===//

SDNode *SarvothDAGToDAGISel::SelectVaryingLoad(SDNode *N) {
  using namespace Sarvoth;
  // Turns the constant control word of a varying load into destination modifiers and rebuilds the
  // intrinsic with them, so that the generated patterns can match it. Null leaves N to the
  // ordinary path; N itself means that it was reported and replaced.
  auto *IDNode = dyn_cast<ConstantSDNode>(N->getOperand(0));
  if (!IDNode || N->getNumOperands() < 2)
    return nullptr;
  enum Control { UpdateAndSample, Special, Flat };
  struct VaryingLoad {
    unsigned ID;
    unsigned Opcode;
    bool Auto;
    Control Part;
    bool Unsigned;
  };
  // Each row gives the opcode, whether the register format is automatic, how the control word is
  // read, and the signedness of integer results. The center variants have no special treatment:
  // their sample location comes from the control word like that of the others.
  static const VaryingLoad Loads[] = {
      {Intrinsic::sarvoth_ld_var_auto_t, ADD_LD_VAR_RR, true, UpdateAndSample, false},
      {Intrinsic::sarvoth_ld_var_center_auto_t, ADD_LD_VAR_RR, true, UpdateAndSample, false},
      {Intrinsic::sarvoth_ld_var_center_t, ADD_LD_VAR_RR, false, UpdateAndSample, false},
      {Intrinsic::sarvoth_ld_var_flat, ADD_LD_VAR_FLAT_R, false, Flat, false},
      {Intrinsic::sarvoth_ld_var_flat_auto, ADD_LD_VAR_FLAT_R, true, Flat, false},
      {Intrinsic::sarvoth_ld_var_sys, ADD_LD_VAR_SPECIAL_R, false, Special, false},
      {Intrinsic::sarvoth_ld_var_sys_center, ADD_LD_VAR_SPECIAL_R, false, Special, false},
      {Intrinsic::sarvoth_ld_var_t, ADD_LD_VAR_RR, false, UpdateAndSample, false},
      {Intrinsic::sarvoth_ld_var_uflat, ADD_LD_VAR_FLAT_R, false, Flat, true},
  };
  const VaryingLoad *Load = llvm::find_if(Loads, [&](const VaryingLoad &L) { return L.ID == IDNode->getZExtValue(); });
  if (Load == std::end(Loads))
    return nullptr;
  auto *ControlNode = dyn_cast<ConstantSDNode>(N->getOperand(1));
  if (!ControlNode) {
    reportUnselectable(N, "the control word of a varying load must be a constant:");
    return N;
  }
  uint64_t Control = ControlNode->getZExtValue();
  EVT VT = N->getValueType(0);

  ModifierCodeList Codes;
  // Scalars add no width code; vectors other than those of two or three elements are taken to have
  // four.
  if (VT.isVector())
    Codes.push_back(VT.getVectorNumElements() == 2 ? ModV2 : VT.getVectorNumElements() == 3 ? ModV3 : ModV4);
  // An automatic format replaces the format code altogether, so the result type then matters only
  // for its element count.
  if (Load->Auto)
    Codes.push_back(ModAuto);
  else if (VT.getScalarType().isFloatingPoint())
    Codes.push_back(VT.getScalarSizeInBits() == 16 ? ModF16 : ModF32);
  else
    Codes.push_back(Load->Unsigned ? ModU32 : ModS32);
  auto sampleLocation = [](uint64_t Location) -> uint16_t {
    switch (Location) {
    case 0:
      return ModCenter;
    case 1:
      return ModCentroid;
    case 3:
      return ModExplicit;
    default:
      return ModSample;
    }
  };
  // The control word holds two 16-bit fields. For a v4f32 ld_var_t with control 0x10001, the upper
  // field 1 gives ModClobber and the lower field 1 ModCentroid, so the codes are ModV4, ModF32,
  // ModClobber, ModCentroid.
  unsigned Upper = Control >> 16 & 0xFFFF;
  switch (Load->Part) {
  case UpdateAndSample:
    Codes.push_back(Upper == 1 ? ModClobber : ModStore);
    Codes.push_back(sampleLocation(Control & 0xFFFF));
    break;
  case Special:
    // The upper field chooses the special value instead of the update mode, which is fixed to
    // ModClobber for these loads.
    Codes.push_back(Upper == 0 ? ModFragZ : Upper == 1 ? ModFragW : ModPoint);
    Codes.push_back(ModClobber);
    Codes.push_back(sampleLocation(Control & 0xFFFF));
    break;
  case Flat:
    // Flat loads compare the whole control word, not its halves; values other than 1 and 2 add no
    // code.
    if (Control == 1)
      Codes.push_back(ModAnd);
    else if (Control == 2)
      Codes.push_back(ModOr);
    break;
  }
  SDLoc DL(N);
  SDValue DstMods = getModifierOperand(Load->Opcode, OperandRole::DstMod, Codes, DL);
  if (!DstMods) {
    reportUnselectable(N, "the modifiers of a varying load do not encode for");
    return N;
  }
  SmallVector<SDValue, 6> Ops(N->op_begin(), N->op_end());
  // The encoded modifiers take the control word's place; the intrinsic number and the remaining
  // operands stay where they were.
  Ops[1] = DstMods;
  return CurDAG->getNode(ISD::INTRINSIC_WO_CHAIN, DL, N->getVTList(), Ops).getNode();
}

//===----------------------------------------------------------------------===//
// Calls.
//===----------------------------------------------------------------------===//

void SarvothDAGToDAGISel::selectCall(SDNode *N) {
  // The callee may change every argument and scratch register: r0 to r15.
  SmallVector<SDValue, 16> Ops(N->op_begin(), N->op_end());
  // The incoming operands are the chain, the callee, the arguments and perhaps glue. The machine
  // node wants the callee and modifiers first, then the arguments, the register mask, the chain
  // and last the glue.
  bool HasGlue = Ops.back().getValueType() == MVT::Glue;
  SmallVector<SDValue, 16> Call;
  SDLoc DL(N);
  SDValue Callee = Ops[1];
  bool Wide = Callee.getValueType() == MVT::i64;
  bool Direct = isa<GlobalAddressSDNode>(Callee) || isa<ExternalSymbolSDNode>(Callee);
  unsigned Opcode = Direct ? (Wide ? Sarvoth::FMA_and_ADD_PSEUDO_CALL_i64_RRR : Sarvoth::FMA_and_ADD_PSEUDO_CALL_i32_RR)
                           : (Wide ? Sarvoth::FMA_and_ADD_PSEUDO_CALL_IND_i64_RRR
                                   : Sarvoth::FMA_and_ADD_PSEUDO_CALL_IND_i32_RR);
  // The target forms of the symbols go into the call as they are, and are not selected as address
  // computations of their own. A global keeps its offset.
  if (auto *G = dyn_cast<GlobalAddressSDNode>(Callee))
    Callee = CurDAG->getTargetGlobalAddress(G->getGlobal(), DL, Callee.getValueType(), G->getOffset());
  else if (auto *S = dyn_cast<ExternalSymbolSDNode>(Callee))
    Callee = CurDAG->getTargetExternalSymbol(S->getSymbol(), Callee.getValueType());
  // Every source of the pseudo-instruction names the callee; the calls the
  // clause passes make of it read the halves they need.
  unsigned NumSources = InstrInfo.get(Opcode).getNumOperands() / 2;
  for (unsigned I = 0; I < NumSources; ++I) {
    Call.push_back(Callee);
    Call.push_back(getDefaultsPlaceholder());
  }
  Call.push_back(getDefaultsPlaceholder());
  // Starts after the chain and the callee and stops before the glue, if there is one; the
  // subtraction counts HasGlue as 0 or 1.
  for (unsigned I = 2, E = Ops.size() - HasGlue; I < E; ++I)
    Call.push_back(Ops[I]);
  Call.push_back(CurDAG->getRegisterMask(SarvothTM.getRegisterInfo()->getCallPreservedMask(*MF, 0)));
  Call.push_back(Ops[0]);
  if (HasGlue)
    Call.push_back(Ops.back());
  ReplaceNode(N, CurDAG->getMachineNode(Opcode, DL, N->getVTList(), Call));
}

//===----------------------------------------------------------------------===//
// Inline assembly.
//===----------------------------------------------------------------------===//

bool SarvothDAGToDAGISel::SelectInlineAsmMemoryOperand(const SDValue &Op, unsigned,
                                                       std::vector<SDValue> &OutOps) {
  // The GPU's inline assembly takes no memory operands. Report it and go on
  // with the address as a register, so that selection finishes.
  Sarvoth::reportLoweringError(MF->getFunction(), "inline assembly cannot take a memory operand");
  OutOps.push_back(Op);
  // False means success to the framework; true would make it stop with a fatal error of its own.
  return false;
}

// The generated body is included with two names redirected. Its SelectCode then calls
// selectCodeWithFallback, and its complex pattern checks are defined as
// checkGeneratedComplexPattern, which CheckComplexPattern calls. The macros have to come after the
// functions above, whose own uses of these names mean the real ones.
#define SelectCodeCommon selectCodeWithFallback
#define CheckComplexPattern checkGeneratedComplexPattern
#define GET_DAGISEL_BODY SarvothDAGToDAGISel
#include "SarvothGenDAGISel.inc"
#undef CheckComplexPattern
#undef SelectCodeCommon
