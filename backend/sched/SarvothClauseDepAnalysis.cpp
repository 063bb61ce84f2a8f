//===- SarvothClauseDepAnalysis.cpp - Waits between message clauses -------===//
//
// The table of message clauses and the resources each one queries and marks.
// The data flow that turns them into waits is in SarvothClauseDepFlow.cpp.
//
//===----------------------------------------------------------------------===//

#include "SarvothClauseDepAnalysis.h"

#include "MCTargetDesc/SarvothMCTargetDesc.h"
#include "SarvothClauseHelpers.h"
#include "SarvothClauseLimits.h"
#include "SarvothISAInfo.h"
#include "SarvothModifiers.h"
#include "SarvothOperandRoles.h"
#include "SarvothOptions.h"

#include "llvm/Analysis/AliasAnalysis.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/CodeGen/MachineMemOperand.h"
#include "llvm/CodeGen/PseudoSourceValue.h"
#include "llvm/CodeGen/TargetRegisterInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Operator.h"
#include "llvm/InitializePasses.h"
#include "llvm/Support/ErrorHandling.h"

using namespace llvm;

#define DEBUG_TYPE "SarvothClauseDepAnalysis"

//===- Resource sets. -------------------------------------------------------===//

static void checkResource(unsigned I) {
  if (I >= ClauseResourceSet::Size)
    report_fatal_error("internal compiler error: clause resource out of range", false);
}

ClauseResourceSet ClauseResourceSet::range(unsigned First, unsigned Last) {
  ClauseResourceSet S;
  S.setRange(First, Last);
  return S;
}

void ClauseResourceSet::set(unsigned I) {
  checkResource(I);
  Words[I / 32] |= 1u << (I % 32);
}

bool ClauseResourceSet::test(unsigned I) const {
  checkResource(I);
  return Words[I / 32] >> (I % 32) & 1;
}

void ClauseResourceSet::setRange(unsigned First, unsigned Last) {
  for (unsigned I = First; I <= Last; ++I)
    set(I);
}

bool ClauseResourceSet::empty() const {
  for (uint32_t W : Words)
    if (W)
      return false;
  return true;
}

bool ClauseResourceSet::intersects(const ClauseResourceSet &Other) const {
  for (unsigned W = 0; W < NumWords; ++W)
    if (Words[W] & Other.Words[W])
      return true;
  return false;
}

ClauseResourceSet &ClauseResourceSet::operator|=(const ClauseResourceSet &Other) {
  for (unsigned W = 0; W < NumWords; ++W)
    Words[W] |= Other.Words[W];
  return *this;
}

ClauseResourceSet &ClauseResourceSet::operator&=(const ClauseResourceSet &Other) {
  for (unsigned W = 0; W < NumWords; ++W)
    Words[W] &= Other.Words[W];
  return *this;
}

bool ClauseResourceSet::operator==(const ClauseResourceSet &Other) const {
  for (unsigned W = 0; W < NumWords; ++W)
    if (Words[W] != Other.Words[W])
      return false;
  return true;
}

const ClauseResourceSet &ClauseResourceSet::allAccessed() {
  static const ClauseResourceSet S = range(OrdinaryAccessedBase, SlotAccessedBase + 19);
  return S;
}
const ClauseResourceSet &ClauseResourceSet::allWritten() {
  static const ClauseResourceSet S = range(OrdinaryWrittenBase, SlotWrittenBase + 19);
  return S;
}
const ClauseResourceSet &ClauseResourceSet::allMemory() {
  static const ClauseResourceSet S = range(OrdinaryAccessedBase, SlotWrittenBase + 19);
  return S;
}
const ClauseResourceSet &ClauseResourceSet::ordinaryAccessed() {
  static const ClauseResourceSet S = range(OrdinaryAccessedBase, OrdinaryAccessedBase + 7);
  return S;
}
const ClauseResourceSet &ClauseResourceSet::ordinaryWritten() {
  static const ClauseResourceSet S = range(OrdinaryWrittenBase, OrdinaryWrittenBase + 7);
  return S;
}
const ClauseResourceSet &ClauseResourceSet::frameAccessed() {
  static const ClauseResourceSet S = range(FrameAccessedBase, FrameAccessedBase + 7);
  return S;
}
const ClauseResourceSet &ClauseResourceSet::frameWritten() {
  static const ClauseResourceSet S = range(FrameWrittenBase, FrameWrittenBase + 7);
  return S;
}

//===- Resources of an entry. -----------------------------------------------===//

namespace {

using RS = ClauseResourceSet;

/// Modifier families that tell a plain memory access: the segment of loads
/// and of stores.
constexpr unsigned LoadSegmentFamily = 17;
constexpr unsigned StoreSegmentFamily = 76;

/// Address space of private memory the word model tracks.
constexpr unsigned PrivateAddressSpace = 103;

bool hasDstFamily(const MachineInstr &MI, unsigned Family) {
  const MCSubtargetInfo &STI = MI.getMF()->getSubtarget();
  Sarvoth::SarvothOpcodeModifierInfo Info = Sarvoth::getOpcodeModifierInfo(MI.getOpcode(), STI);
  Sarvoth::ModifierRoleCursor Cursor(Info, OperandRole::DstMod);
  return Sarvoth::findFamilySlot(Cursor.slotBegin(), Cursor.slotEnd(), Family) != Cursor.slotEnd();
}

void setAll(RS &Q, RS &M) {
  Q = RS::allAccessed();
  M = RS::allMemory();
}

/// The third operand of an access tag, read as unsigned; false when the tag
/// has none that is an integer.
bool getAccessTagValue(const MachineMemOperand &MMO, uint64_t &Value) {
  const MDNode *Tag = MMO.getAAInfo().TBAA;
  if (!Tag || Tag->getNumOperands() < 3)
    return false;
  auto *CAM = dyn_cast_or_null<ConstantAsMetadata>(Tag->getOperand(2).get());
  auto *CI = CAM ? dyn_cast<ConstantInt>(CAM->getValue()) : nullptr;
  if (!CI)
    return false;
  Value = CI->getValue().getLoBits(64).getZExtValue();
  return true;
}

unsigned attributeSlot(uint64_t A) { return unsigned(A % 10) + (A > 23 ? 10 : 0); }

bool isAllocaAddress(const Value *V) {
  if (!V)
    return false;
  if (isa<AllocaInst>(V))
    return true;
  if (auto *GEP = dyn_cast<GetElementPtrInst>(V))
    return isa<AllocaInst>(GEP->getPointerOperand());
  if (auto *CE = dyn_cast<ConstantExpr>(V))
    return CE->getOpcode() == Instruction::GetElementPtr && isa<AllocaInst>(CE->getOperand(0));
  return false;
}

/// The immediate of the operand of role R, when it is one.
bool getRoleImm(const MachineInstr &MI, OperandRole R, int64_t &Imm) {
  int Index = OperandRoleIterator::indexOfRole(MI.getDesc(), R);
  if (Index < 0 || unsigned(Index) >= MI.getNumOperands() || !MI.getOperand(Index).isImm())
    return false;
  Imm = MI.getOperand(Index).getImm();
  return true;
}

} // namespace

bool Sarvoth::hasHiddenRegDependency(const MachineInstr &Message) {
  unsigned Explicit = Message.getNumExplicitOperands();
  if (Message.getNumOperands() != Explicit + 1)
    return false;
  const MachineOperand &MO = Message.getOperand(Explicit);
  return MO.isReg() && MO.getReg() == Sarvoth::HiddenReg;
}

void Sarvoth::computeMemoryWordResources(const MachineInstr &Message, RS &A, RS &W) {
  A = RS::ordinaryAccessed();
  W = RS::ordinaryWritten();
  if (!Message.hasOneMemOperand())
    return;
  const MachineMemOperand &MMO = **Message.memoperands_begin();
  unsigned AccessBase, WrittenBase;
  const PseudoSourceValue *PSV = MMO.getPseudoValue();
  if (PSV && PSV->kind() == PseudoSourceValue::Stack) {
    A = RS::frameAccessed();
    W = RS::frameWritten();
    AccessBase = RS::FrameAccessedBase;
    WrittenBase = RS::FrameWrittenBase;
  } else if (MMO.getAddrSpace() == PrivateAddressSpace || isAllocaAddress(MMO.getValue())) {
    AccessBase = RS::OrdinaryAccessedBase;
    WrittenBase = RS::OrdinaryWrittenBase;
  } else {
    return;
  }
  bool Load = MMO.isLoad();
  int64_t Low, High;
  if (!getRoleImm(Message, sourceRole(Load ? 0 : 1), Low) || !getRoleImm(Message, sourceRole(Load ? 1 : 2), High))
    return;
  uint64_t Size = MMO.getSize();
  A = RS();
  W = RS();
  if (Size == 0)
    return;
  int64_t Address = int64_t(uint64_t(Low) + (uint64_t(High) << 32));
  int64_t First = Address / 4;
  // Only eight word slots exist: an access of eight words or more (an
  // unknown size among them) marks all of them.
  uint64_t Count = Size >= 29 ? 8 : (Size + 3) / 4;
  for (uint64_t K = 0; K < Count; ++K) {
    unsigned Slot = unsigned((uint64_t(First) + K) & 7);
    A.set(AccessBase + Slot);
    W.set(WrittenBase + Slot);
  }
}

void Sarvoth::computeEntryResources(const MachineInstr &Message, unsigned Flags, AAResults *AA, RS &Q, RS &M) {
  Q = RS();
  M = RS();
  if (Message.hasUnmodeledSideEffects())
    return setAll(Q, M);
  unsigned Kind = Flags & 0x1F;
  unsigned Base = getSarvothISAInfo().getBaseOpcode(Message.getOpcode());
  switch (Kind) {
  case 1:
    if (Base == Sarvoth::ADD_LEA_ATTR_IMM_RRI || Base == Sarvoth::ADD_LEA_ATTR_RRR ||
        Base == Sarvoth::ADD_LEA_ATTR_TEX_RRR)
      return;
    break;
  case 4:
  case 5:
  case 6:
  case 8:
    return setAll(Q, M);
  case 9:
  case 10:
    break;
  case 12:
    if (Message.mayStore()) {
      Q.set(RS::TileAccessed);
      M.set(RS::TileAccessed);
      M.set(RS::TileWritten);
    } else {
      Q.set(RS::TileWritten);
      M.set(RS::TileAccessed);
    }
    return;
  default:
    return;
  }

  bool MayLoad = Message.mayLoad(), MayStore = Message.mayStore();
  if (!MayLoad && !MayStore)
    return;
  const MachineMemOperand *MMO = Message.memoperands_empty() ? nullptr : *Message.memoperands_begin();
  const PseudoSourceValue *PSV = MMO ? MMO->getPseudoValue() : nullptr;
  uint64_t TagValue = 0;
  RS A, W;
  if (!MayStore) {
    if (MMO && MMO->isVolatile())
      return setAll(Q, M);
    if (MMO && MMO->isInvariant())
      return;
    if (MMO && MMO->getValue() && AA &&
        AA->pointsToConstantMemory(
            MemoryLocation(MMO->getValue(), LocationSize::precise(MMO->getSize()), MMO->getAAInfo()), false))
      return;
    if (PSV && Kind == 1) {
      if (getAccessTagValue(*MMO, TagValue)) {
        unsigned S = attributeSlot(TagValue);
        Q.set(RS::SlotWrittenBase + S);
        M.set(RS::SlotAccessedBase + S);
      } else {
        Q = RS::allWritten();
        M = RS::allAccessed();
      }
      return;
    }
    if (!hasDstFamily(Message, LoadSegmentFamily))
      return setAll(Q, M);
    computeMemoryWordResources(Message, A, W);
    Q = W;
    M = A;
    return;
  }

  if (MMO) {
    if (MMO->isVolatile())
      return setAll(Q, M);
    bool ConvertingStore = Base == Sarvoth::ADD_ST_CVT_RRRR || Base == Sarvoth::ADD_ST_CVT_CO_i16_RRRR ||
                           Base == Sarvoth::ADD_ST_CVT_CO_i32_RRRR || Base == Sarvoth::ADD_ST_CVT_CO_i64_RRRR ||
                           Base == Sarvoth::ADD_ST_CVT_CO_i96_RRRR || Base == Sarvoth::ADD_ST_CVT_CO_i128_RRRR;
    if (ConvertingStore && PSV) {
      if (!getAccessTagValue(*MMO, TagValue))
        return setAll(Q, M);
      unsigned S = attributeSlot(TagValue);
      Q.set(RS::SlotAccessedBase + S);
      M.set(RS::SlotAccessedBase + S);
      M.set(RS::SlotWrittenBase + S);
      return;
    }
  }
  if (!hasDstFamily(Message, StoreSegmentFamily))
    return setAll(Q, M);
  computeMemoryWordResources(Message, A, W);
  Q = A;
  M = A;
  M |= W;
}

bool Sarvoth::addRegisterResources(unsigned Reg, const TargetRegisterInfo &TRI, RS &Set) {
  if (!Reg || Reg == Sarvoth::HiddenReg || Reg == Sarvoth::RN || Reg == Sarvoth::RN1 || Reg == Sarvoth::DN ||
      isTemporaryRegister(Reg))
    return false;
  bool Any = false;
  for (MCRegUnitIterator Unit(MCRegister(Reg), &TRI); Unit.isValid(); ++Unit)
    for (MCRegUnitRootIterator Root(*Unit, &TRI); Root.isValid(); ++Root)
      if (*Root >= Sarvoth::R0 && *Root <= Sarvoth::R63) {
        Set.set(*Root - Sarvoth::R0);
        Any = true;
      }
  return Any;
}

//===- The table. -----------------------------------------------------------===//

void SarvothClauseDepMatrix::clear() {
  Entries.clear();
  Rows[0].clear();
  Rows[1].clear();
  Index.clear();
}

int SarvothClauseDepMatrix::positionOf(const MachineInstr *Head, unsigned Row) const {
  auto It = Index.find(Head);
  if (It == Index.end())
    return -1;
  return Row == 0 ? It->second.first : It->second.second;
}

void SarvothClauseDepMatrix::build(MachineFunction &MF, AAResults *AA, unsigned Mode) {
  clear();
  for (MachineBasicBlock &MBB : MF)
    for (MachineInstr &Head : MBB) {
      if (!Head.isBundle())
        continue;
      const MachineInstr *Message = nullptr;
      unsigned Flags = Sarvoth::getInstrClauseFlags(Head, Message);
      if ((Flags & 0x10) || !Message)
        continue;
      unsigned N = Entries.size();
      ClauseDepEntry Entry{&Head, Message, uint16_t(Flags & 0xFFFF), {}, {}};
      Sarvoth::computeEntryResources(*Message, Flags, AA, Entry.Query, Entry.Marks);
      Entry.Hidden = Sarvoth::hasHiddenRegDependency(*Message);
      Entries.push_back(Entry);

      int Row1 = -1, Row0 = -1;
      if (Sarvoth::getStagingOperand(Head)) {
        Row1 = Rows[1].size();
        Rows[1].push_back(N);
      }
      bool Data = Sarvoth::hasStagingRead(Head);
      bool Memory = !Entry.Query.empty();
      bool Selected;
      switch (Mode) {
      case 0:
        Selected = Memory;
        break;
      case 1:
        Selected = Entry.Hidden;
        break;
      case 2:
        Selected = Data;
        break;
      default:
        Selected = Memory || Entry.Hidden || Data;
        break;
      }
      if (Selected) {
        Row0 = Rows[0].size();
        Rows[0].push_back(N);
      }
      Index[&Head] = {Row0, Row1};
    }
}

//===- The pass. ------------------------------------------------------------===//

char SarvothClauseDepAnalysis::ID = 0;

INITIALIZE_PASS_BEGIN(SarvothClauseDepAnalysis, DEBUG_TYPE, "Sarvoth ClauseDep Analysis", false, false)
INITIALIZE_PASS_DEPENDENCY(AAResultsWrapperPass)
INITIALIZE_PASS_END(SarvothClauseDepAnalysis, DEBUG_TYPE, "Sarvoth ClauseDep Analysis", false, false)

SarvothClauseDepAnalysis::SarvothClauseDepAnalysis() : MachineFunctionPass(ID) {
  initializeSarvothClauseDepAnalysisPass(*PassRegistry::getPassRegistry());
}

FunctionPass *llvm::createSarvothClauseDepAnalysisPass() { return new SarvothClauseDepAnalysis(); }

void SarvothClauseDepAnalysis::getAnalysisUsage(AnalysisUsage &AU) const {
  AU.setPreservesAll();
  AU.addRequired<AAResultsWrapperPass>();
  MachineFunctionPass::getAnalysisUsage(AU);
}

bool SarvothClauseDepAnalysis::analyze(MachineFunction &MF, AAResults *AA) {
  Table.clear();
  WaitMap.clear();
  StagingBarrierMap.clear();
  ReturnWaitList.clear();
  unsigned Mode = OptSarvothClauseDepAnalysis;
  Table.build(MF, AA, Mode);
  Sarvoth::runClauseDepFlow(*this, MF, AA, Mode, OptSarvothClauseDepLocalAnalysis);
  return !WaitMap.empty() || !StagingBarrierMap.empty() || !ReturnWaitList.empty();
}

static ArrayRef<ClauseWaitEntry> lookup(const ClauseWaitMap &Map, const MachineInstr *Clause) {
  auto It = Map.find(Clause);
  if (It == Map.end())
    return {};
  return It->second;
}

ArrayRef<ClauseWaitEntry> SarvothClauseDepAnalysis::getWaits(const MachineInstr *Clause) const {
  return lookup(WaitMap, Clause);
}

ArrayRef<ClauseWaitEntry> SarvothClauseDepAnalysis::getStagingBarriers(const MachineInstr *Clause) const {
  return lookup(StagingBarrierMap, Clause);
}

static void record(ClauseWaitMap &Map, unsigned N, unsigned RowSize, const MachineInstr *V,
                   MachineInstr *Carrier) {
  SmallVectorImpl<ClauseWaitEntry> &List = Map[V];
  for (ClauseWaitEntry &E : List)
    if (E.Carrier == Carrier) {
      E.Sources.set(N);
      return;
    }
  BitVector Sources(RowSize);
  Sources.set(N);
  List.push_back({Carrier, std::move(Sources)});
}

void SarvothClauseDepAnalysis::addWaitEntry(unsigned N, const MachineInstr *V, MachineInstr *Carrier) {
  record(WaitMap, N, Table.rowSize(0), V, Carrier);
}

void SarvothClauseDepAnalysis::addStagingBarrierEntry(unsigned N, const MachineInstr *V, MachineInstr *Carrier) {
  record(StagingBarrierMap, N, Table.rowSize(1), V, Carrier);
}
