//===- SarvothClauseDepAnalysis.cpp - Waits between message clauses -------===//
//
// The table of message clauses and the resources each one queries and marks.
// The data flow that turns them into waits is in SarvothClauseDepFlow.cpp.
//
//===----------------------------------------------------------------------===//

#include "SarvothClauseDepAnalysis.h"

#include "SarvothFinalize.h"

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

// Reads a machine function once into per-instruction records, finds the message clauses among them
// and derives the resources each one queries and marks. The entry point is analyze: readClauses
// fills the records, the table and the block ranges, runClauseDepFlow works on them, and
// groupWaits turns the waits recorded through addWaitEntry and addStagingBarrierEntry into tables
// indexed by waiting record. Record indices and row positions are handed out during that first
// walk, so it must finish before the flow runs. Results point at the function's instructions and
// hold only while those stay in place.
#define DEBUG_TYPE "SarvothClauseDepAnalysis"

//===- Resource sets. -------------------------------------------------------===//

void ClauseResourceSet::outOfRange() {
  report_fatal_error("internal compiler error: clause resource out of range", false);
}

ClauseResourceSet ClauseResourceSet::range(unsigned First, unsigned Last) {
  ClauseResourceSet S;
  S.setRange(First, Last);
  return S;
}

void ClauseResourceSet::setRange(unsigned First, unsigned Last) {
  // Both ends are included, and First above Last adds nothing. A number past the set ends in
  // outOfRange through set.
  for (unsigned I = First; I <= Last; ++I)
    set(I);
}

const ClauseResourceSet &ClauseResourceSet::allAccessed() {
  // Bits 65 to 101: ordinary words, frame words, the tile buffer and twenty attribute slots follow
  // one another without a gap, so one range covers them all.
  static const ClauseResourceSet S = range(OrdinaryAccessedBase, SlotAccessedBase + 19);
  return S;
}
const ClauseResourceSet &ClauseResourceSet::allWritten() {
  static const ClauseResourceSet S = range(OrdinaryWrittenBase, SlotWrittenBase + 19);
  return S;
}
const ClauseResourceSet &ClauseResourceSet::allMemory() {
  // Bits 65 to 138. One range is enough because the written marks start at 102, right after the
  // last accessed mark at 101. Registers, HiddenReg and bit 139 stay out.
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

// Looks for the family among the modifier slots of the destination role only; a family held by
// another operand does not count.
bool hasDstFamily(const MachineInstr &MI, unsigned Family) {
  const MCSubtargetInfo &STI = MI.getMF()->getSubtarget();
  Sarvoth::SarvothOpcodeModifierInfo Info = Sarvoth::getOpcodeModifierInfo(MI.getOpcode(), STI);
  Sarvoth::ModifierRoleCursor Cursor(Info, OperandRole::DstMod);
  return Sarvoth::findFamilySlot(Cursor.slotBegin(), Cursor.slotEnd(), Family) != Cursor.slotEnd();
}

// Makes the message conflict with any other that touches memory. Querying the accessed marks alone
// is enough, because stores leave an accessed mark beside the written one; marking both halves
// lets later loads, which query written marks, see it too.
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
  // Keeping the low 64 bits first matters for wider constants, as getZExtValue asserts on a value
  // that needs more than 64 bits.
  Value = CI->getValue().getLoBits(64).getZExtValue();
  return true;
}

// Folds a tag value into the twenty slots 0 to 19: 23 gives 3, while 24 gives 4 + 10 = 14.
// Different values may share a slot (3, 13 and 23 do), which can only add waits, not lose one.
unsigned attributeSlot(uint64_t A) { return unsigned(A % 10) + (A > 23 ? 10 : 0); }

bool isAllocaAddress(const Value *V) {
  if (!V)
    return false;
  if (isa<AllocaInst>(V))
    return true;
  // Looks through a single address computation. An alloca behind a cast or a second GEP is not
  // recognised, and the caller then keeps its wider answer.
  if (auto *GEP = dyn_cast<GetElementPtrInst>(V))
    return isa<AllocaInst>(GEP->getPointerOperand());
  if (auto *CE = dyn_cast<ConstantExpr>(V))
    return CE->getOpcode() == Instruction::GetElementPtr && isa<AllocaInst>(CE->getOperand(0));
  return false;
}

/// The immediate of the operand of role R, when it is one.
bool getRoleImm(const MachineInstr &MI, OperandRole R, int64_t &Imm) {
  int Index = OperandRoleIterator::indexOfRole(MI.getDesc(), R);
  // Imm is left unwritten on failure, so callers must test the result before using it.
  if (Index < 0 || unsigned(Index) >= MI.getNumOperands() || !MI.getOperand(Index).isImm())
    return false;
  Imm = MI.getOperand(Index).getImm();
  return true;
}

} // namespace

bool Sarvoth::hasHiddenRegDependency(const MachineInstr &Message) {
  unsigned Explicit = Message.getNumExplicitOperands();
  // Exactly one operand may follow the explicit ones. With two or more the answer is false, even
  // if HiddenReg is among them.
  if (Message.getNumOperands() != Explicit + 1)
    return false;
  const MachineOperand &MO = Message.getOperand(Explicit);
  return MO.isReg() && MO.getReg() == Sarvoth::HiddenReg;
}

void Sarvoth::computeMemoryWordResources(const MachineInstr &Message, RS &A, RS &W) {
  // Starts from the widest answer, all eight ordinary words, and narrows it only as facts are
  // proved. Each early return below therefore leaves a complete, conservative pair of sets.
  A = RS::ordinaryAccessed();
  W = RS::ordinaryWritten();
  if (!Message.hasOneMemOperand())
    return;
  const MachineMemOperand &MMO = **Message.memoperands_begin();
  unsigned AccessBase, WrittenBase;
  const PseudoSourceValue *PSV = MMO.getPseudoValue();
  // Stack accesses get marks of their own, so a frame access and an ordinary one never conflict
  // through these word sets.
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
  // The two address halves are sources 0 and 1 of a load but 1 and 2 of a store. If either is not
  // an immediate the word is unknown, and the whole class chosen above stays marked.
  if (!getRoleImm(Message, sourceRole(Load ? 0 : 1), Low) || !getRoleImm(Message, sourceRole(Load ? 1 : 2), High))
    return;
  uint64_t Size = MMO.getSize();
  // The class-wide sets must be emptied before single words are added, or the narrowing would have
  // no effect. An access of size zero leaves both empty and so takes part in no conflict.
  A = RS();
  W = RS();
  if (Size == 0)
    return;
  // Joined in unsigned arithmetic, because shifting or adding signed halves could overflow.
  int64_t Address = int64_t(uint64_t(Low) + (uint64_t(High) << 32));
  int64_t First = Address / 4;
  // Only eight word slots exist: an access of eight words or more (an
  // unknown size among them) marks all of them.
  uint64_t Count = Size >= 29 ? 8 : (Size + 3) / 4;
  for (uint64_t K = 0; K < Count; ++K) {
    // Words wrap modulo eight, so addresses 32 bytes apart share a slot. For address 36 and size
    // 8, First is 9 and Count is 2, which marks slots 1 and 2.
    unsigned Slot = unsigned((uint64_t(First) + K) & 7);
    A.set(AccessBase + Slot);
    W.set(WrittenBase + Slot);
  }
}

void Sarvoth::computeEntryResources(const MachineInstr &Message, unsigned Flags, AAResults *AA, RS &Q, RS &M) {
  // Both sets start empty, so a bare return below means the message has no memory dependency.
  // Loads query written marks and leave accessed ones; stores query accessed marks and leave both.
  // Two loads thus never meet, while a store meets earlier loads and stores alike.
  Q = RS();
  M = RS();
  if (Message.hasUnmodeledSideEffects())
    return setAll(Q, M);
  // The low five bits of the property word hold the message kind, which selects the rule.
  unsigned Kind = Flags & 0x1F;
  unsigned Base = getSarvothISAInfo().getBaseOpcode(Message.getOpcode());
  switch (Kind) {
  case 1:
    // These three base opcodes get no memory resources; other messages of kind 1 go on to the load
    // and store rules.
    if (Base == Sarvoth::ADD_LEA_ATTR_IMM_RRI || Base == Sarvoth::ADD_LEA_ATTR_RRR ||
        Base == Sarvoth::ADD_LEA_ATTR_TEX_RRR)
      return;
    break;
  case 4:
  case 5:
  case 6:
  case 8:
    // These kinds are ordered against all memory, whatever their operands say.
    return setAll(Q, M);
  case 9:
  case 10:
    break;
  case 12:
    // The tile buffer is one resource with the usual rule: reads may pass each other, but a write
    // waits for earlier reads and writes, and a read waits for earlier writes.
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
  // Only the first memory operand is consulted here, and it may be missing. Tests that need it
  // check for null, and without it the segment modifier decides.
  const MachineMemOperand *MMO = Message.memoperands_empty() ? nullptr : *Message.memoperands_begin();
  const PseudoSourceValue *PSV = MMO ? MMO->getPseudoValue() : nullptr;
  uint64_t TagValue = 0;
  RS A, W;
  // Plain loads only; an instruction that both loads and stores takes the store path below.
  if (!MayStore) {
    if (MMO && MMO->isVolatile())
      return setAll(Q, M);
    // Invariant memory does not change while it can be read, so such a load needs no ordering. The
    // volatile test comes first, so a volatile load stays ordered even if it is also marked
    // invariant.
    if (MMO && MMO->isInvariant())
      return;
    // Alias analysis can prove the same for memory that is constant. AA may be null, in which case
    // this shortcut is skipped.
    if (MMO && MMO->getValue() && AA &&
        AA->pointsToConstantMemory(
            MemoryLocation(MMO->getValue(), LocationSize::precise(MMO->getSize()), MMO->getAAInfo()), false))
      return;
    if (PSV && Kind == 1) {
      // PSV is set, so MMO is not null here. Tag value 27 gives slot 17: the load queries bit 136
      // and marks bit 99.
      if (getAccessTagValue(*MMO, TagValue)) {
        unsigned S = attributeSlot(TagValue);
        Q.set(RS::SlotWrittenBase + S);
        M.set(RS::SlotAccessedBase + S);
      } else {
        // Without a tag the slot is unknown, so the load waits for a write to any memory, yet
        // still passes other loads.
        Q = RS::allWritten();
        M = RS::allAccessed();
      }
      return;
    }
    // Without the segment modifier this is not a plain access the word model describes, so it is
    // ordered against everything.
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
      // An attribute store needs its slot number. Without a tag it falls back to full ordering
      // rather than guess a slot.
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
  // Querying accessed marks alone catches earlier stores too, since a store leaves its accessed
  // marks along with the written ones.
  Q = A;
  M = A;
  M |= W;
}

bool Sarvoth::addRegisterResources(unsigned Reg, const TargetRegisterInfo &TRI, RS &Set) {
  // These registers take part in no register conflict. HiddenReg is left out because it is tracked
  // by flags of its own.
  if (!Reg || Reg == Sarvoth::HiddenReg || Reg == Sarvoth::RN || Reg == Sarvoth::RN1 || Reg == Sarvoth::DN ||
      isTemporaryRegister(Reg))
    return false;
  bool Any = false;
  // Walks register units down to their roots, so a wide register marks each r register it covers:
  // one made of r4 and r5 sets bits 4 and 5. Roots outside r0 to r63 are ignored, and if none
  // qualifies the result is false.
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
}

int SarvothClauseDepMatrix::positionOf(const MachineInstr *Head, unsigned Row) const {
  for (unsigned P = 0; P < Rows[Row].size(); ++P)
    if (Entries[Rows[Row][P]].Head == Head)
      return int(P);
  return -1;
}

void SarvothClauseDepMatrix::add(ClauseRecord &R, unsigned C, AAResults *AA, unsigned Mode) {
  // Only a bundle with a message whose property bit 0x10 is clear gets an entry. For anything else
  // both positions in R keep their -1.
  if (!R.IsBundle || (R.Properties & 0x10) || !R.Message)
    return;
  const MachineInstr *Message = R.Message;
  unsigned Flags = R.Properties;
  // Rows store indices into Entries rather than pointers, so they stay valid when the vector
  // grows.
  unsigned N = Entries.size();
  ClauseDepEntry Entry{R.Head, Message, uint16_t(Flags & 0xFFFF), {}, {}};
  Sarvoth::computeEntryResources(*Message, Flags, AA, Entry.Query, Entry.Marks);
  Entry.Hidden = Sarvoth::hasHiddenRegDependency(*Message);
  Entry.Clause = C;
  Entries.push_back(Entry);

  // The clause holds a message (kind below 16): whether it reads a staging
  // register and whether it defines one follow from its descriptor.
  Register Staging;
  // Row 1 does not depend on Mode: a message that reads a staging register is listed whichever
  // dependency kinds are selected.
  if (Sarvoth::getStagingOperandInfo(Staging, *Message, Flags)) {
    R.Position[1] = Rows[1].size();
    Rows[1].push_back(N);
  }
  bool Data = Sarvoth::getStagingRegister(Staging, *Message, Flags);
  // An empty query set stands for no memory dependency.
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
  // Mode filters row 0 only. The entry itself is already stored, so a clause may be in both rows,
  // in one or in neither.
  if (Selected) {
    R.Position[0] = Rows[0].size();
    Rows[0].push_back(N);
  }
}

//===- The records. ---------------------------------------------------------===//

const ClauseResourceSet *SarvothClauseDepAnalysis::registerResources(Register Reg, const TargetRegisterInfo &TRI) {
  unsigned R = Reg;
  if (!Reg.isPhysical() || R >= RegisterState.size()) {
    // Not a register of the target's table: asked afresh (into a slot of
    // its own past the table).
    RegisterSets.back() = RS();
    // This last slot is overwritten by the next such request, so the caller has to use the
    // returned set before asking again.
    return Sarvoth::addRegisterResources(R, TRI, RegisterSets.back()) ? &RegisterSets.back() : nullptr;
  }
  // State 0 means not read yet, 1 read without resources and 2 read with some. Remembering 1 as
  // well avoids repeating the unit walk for registers that have none.
  if (!RegisterState[R])
    RegisterState[R] = Sarvoth::addRegisterResources(R, TRI, RegisterSets[R]) ? 2 : 1;
  return RegisterState[R] == 2 ? &RegisterSets[R] : nullptr;
}

void SarvothClauseDepAnalysis::readClauses(MachineFunction &MF, AAResults *AA, unsigned Mode) {
  const TargetRegisterInfo &TRI = *MF.getSubtarget().getRegisterInfo();
  const SarvothISAInfo &ISA = getSarvothISAInfo();
  // Sized by block numbers, not by blocks, since numbering can have gaps. A number without a block
  // keeps an empty range and -1.
  unsigned NumBlocks = MF.getNumBlockIDs();
  BlockBegin.assign(NumBlocks, 0);
  BlockSize.assign(NumBlocks, 0);
  LastNonDebug.assign(NumBlocks, -1);
  EnteringBegin.assign(NumBlocks, 0);
  EnteringEnd.assign(NumBlocks, 0);
  RegisterState.assign(TRI.getNumRegs(), 0);
  // The extra element is the scratch slot registerResources uses for registers outside the table.
  RegisterSets.assign(TRI.getNumRegs() + 1, RS());

  for (MachineBasicBlock &MBB : MF) {
    unsigned First = Clauses.size();
    BlockBegin[MBB.getNumber()] = First;
    // This iteration steps over whole bundles, so a clause yields one record, as does an
    // instruction outside any bundle.
    for (MachineInstr &Head : MBB) {
      ClauseRecord R;
      R.Head = &Head;
      R.BlockFirst = First;
      // What MachineBasicBlock::getLastNonDebugInstr skips.
      if (!Head.isDebugInstr() && !Head.isPseudoProbe())
        LastNonDebug[MBB.getNumber()] = int(Clauses.size());
      if (Head.isBundle()) {
        R.IsBundle = true;
        R.Properties = Sarvoth::getInstrClauseFlags(Head, R.Message);
        if (R.Message)
          R.MessageOpcode = R.Message->getOpcode();
        R.Branch = Sarvoth::findClauseBranch(Head);
        if (R.Branch) {
          R.BranchIsBarrier = R.Branch->isBarrier();
          R.BranchIsIndirect = R.Branch->isIndirectBranch();
        }
        // The waits of its own instructions, the clause header among them;
        // the properties of the head and every instruction of the bundle
        // (MachineInstr::isCall and isReturn of a bundle head).
        uint64_t Properties = Head.getDesc().getFlags();
        for (auto It = std::next(Head.getIterator()); It != MBB.instr_end() && It->isBundledWithPred(); ++It) {
          Properties |= It->getDesc().getFlags();
          // Compares base opcodes, so modifier variants of the same instruction are recognised
          // too.
          unsigned Base = ISA.getBaseOpcode(It->getOpcode());
          if (Base == Sarvoth::ADD_COPY_SMASK_R || Base == Sarvoth::FMA_AND_SMASK_RR)
            R.FixedWait |= 64;
          else if (Base == Sarvoth::ADD_BARRIER)
            R.FixedWait |= 128;
        }
        R.IsCall = Properties & (1ULL << MCID::Call);
        R.IsReturn = Properties & (1ULL << MCID::Return);
        // The registers of the instructions after the header.
        auto It = std::next(Head.getIterator());
        // The increment in the loop's start skips the first bundled instruction, the header, whose
        // registers must not count as the clause's own.
        if (It != MBB.instr_end())
          for (++It; It != MBB.instr_end() && It->isBundledWithPred(); ++It) {
            R.HoldsEndOfShader |= It->getOpcode() == Sarvoth::C_EOS;
            for (const MachineOperand &MO : It->operands()) {
              if (!MO.isReg() || !MO.getReg())
                continue;
              // HiddenReg has no bit in Registers or Definitions; only its definition is noted, in
              // DefinesHidden.
              if (MO.getReg() == Sarvoth::HiddenReg) {
                R.DefinesHidden |= MO.isDef();
                continue;
              }
              if (const RS *Set = registerResources(MO.getReg(), TRI)) {
                R.Registers |= *Set;
                if (MO.isDef())
                  R.Definitions |= *Set;
              }
            }
          }
      }
      // The table's entry while the clause was just read.
      Table.add(R, Clauses.size(), AA, Mode);
      // Stored after Table.add because that call writes the row positions into R, and the record
      // copies them. The index passed to add is the one this push gives the record.
      Clauses.push_back(R);
    }
    BlockSize[MBB.getNumber()] = Clauses.size() - First;
    // The clauses entering the block, while the blocks before it, which
    // are most of its predecessors, were just read.
    EnteringBegin[MBB.getNumber()] = Entering.size();
    // An empty block has no first instruction to start the cursor from, so its entering range
    // stays empty.
    if (!MBB.empty())
      for (IncomingClauseCursor Cursor(*MBB.begin()); !Cursor.atEnd(); Cursor.advance())
        Entering.push_back({Cursor.getPredecessor(), Cursor.Current});
    EnteringEnd[MBB.getNumber()] = Entering.size();
  }
}

void SarvothClauseDepAnalysis::groupWaits(std::vector<PendingWait> &Pending, ClauseWaitTable &Result) {
  Result.Entries.clear();
  Result.Entries.reserve(Pending.size());
  // One element more than there are records, so a record's end can be read as the next one's
  // start. With nothing pending, all zeros already describe empty lists.
  Result.Begin.assign(Clauses.size() + 1, 0);
  if (Pending.empty())
    return;
  // A stable counting sort by waiting instruction keeps the recording
  // order under each.
  for (const PendingWait &P : Pending)
    ++Result.Begin[P.V + 1];
  // Turns the counts into start offsets. With three records and waits under 2, 0 and 2, the counts
  // 0, 1, 0, 2 become 0, 1, 1, 3.
  for (unsigned C = 0; C < Clauses.size(); ++C)
    Result.Begin[C + 1] += Result.Begin[C];
  // A copy of the starts serves as the next free place under each record, leaving Begin intact for
  // the merge below.
  std::vector<unsigned> Fill(Result.Begin.begin(), Result.Begin.end() - 1);
  std::vector<const PendingWait *> Sorted(Pending.size());
  for (const PendingWait &P : Pending)
    Sorted[Fill[P.V]++] = &P;
  // One entry per waiting instruction and carrier, the sources merged.
  std::vector<unsigned> Grouped(Clauses.size() + 1, 0);
  for (unsigned C = 0, I = 0; C < Clauses.size(); ++C) {
    Grouped[C] = Result.Entries.size();
    unsigned First = Result.Entries.size();
    for (unsigned End = Result.Begin[C + 1]; I < End; ++I) {
      const PendingWait &P = *Sorted[I];
      ClauseWaitEntry *Entry = nullptr;
      // Merges waits of one record that share a carrier. In the example, if both waits of record 2
      // do, the final offsets are 0, 1, 1, 2.
      for (unsigned K = First; K < Result.Entries.size() && !Entry; ++K)
        if (Result.Entries[K].Carrier == P.Carrier)
          Entry = &Result.Entries[K];
      if (!Entry) {
        Result.Entries.push_back({P.Carrier, BitVector()});
        Entry = &Result.Entries.back();
      }
      // The bit vector grows only to the largest position seen, so its size can be smaller than
      // the row; readers must not assume the two match.
      if (P.N >= Entry->Sources.size())
        Entry->Sources.resize(P.N + 1);
      Entry->Sources.set(P.N);
    }
  }
  Grouped[Clauses.size()] = Result.Entries.size();
  // Begin held offsets into the sorted waits until now; the merged offsets replace them only after
  // the loop has finished reading it.
  Result.Begin = std::move(Grouped);
  // Cleared last, because Sorted points into this vector.
  Pending.clear();
}

unsigned SarvothClauseDepAnalysis::recordOf(const MachineInstr *MI) const {
  // Built on the first lookup by instruction and reused until analyze clears it. Only heads are
  // keys, so an instruction inside a bundle is not found.
  if (RecordOf.empty())
    for (unsigned C = 0; C < Clauses.size(); ++C)
      RecordOf[Clauses[C].Head] = C;
  auto It = RecordOf.find(MI);
  return It == RecordOf.end() ? ~0u : It->second;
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
  // The analysis only reads the function, so nothing computed earlier is invalidated.
  AU.setPreservesAll();
  AU.addRequired<AAResultsWrapperPass>();
  MachineFunctionPass::getAnalysisUsage(AU);
}

bool SarvothClauseDepAnalysis::analyze(MachineFunction &MF, AAResults *AA) {
  // The same object can serve several functions, so results of the previous one are dropped first.
  // Waits and StagingBarriers are not cleared here because groupWaits rebuilds them.
  Table.clear();
  Clauses.clear();
  Entering.clear();
  RecordOf.clear();
  PendingWaits.clear();
  PendingBarriers.clear();
  ReturnWaitList.clear();
  unsigned Mode = OptSarvothClauseDepAnalysis;
  readClauses(MF, AA, Mode);
  Sarvoth::runClauseDepFlow(*this, MF, AA, Mode, OptSarvothClauseDepLocalAnalysis);
  // Has to be read before groupWaits, which empties the pending lists.
  bool Found = !PendingWaits.empty() || !PendingBarriers.empty() || !ReturnWaitList.empty();
  groupWaits(PendingWaits, Waits);
  groupWaits(PendingBarriers, StagingBarriers);
  return Found;
}

ArrayRef<ClauseWaitEntry> SarvothClauseDepAnalysis::getWaits(const MachineInstr *Clause) const {
  return Waits.at(recordOf(Clause));
}

ArrayRef<ClauseWaitEntry> SarvothClauseDepAnalysis::getStagingBarriers(const MachineInstr *Clause) const {
  return StagingBarriers.at(recordOf(Clause));
}

void SarvothClauseDepAnalysis::addWaitEntry(unsigned N, unsigned V, MachineInstr *Carrier) {
  // The braces follow PendingWait's field order, waiting record first, which is the reverse of the
  // parameters. The wait becomes visible through getWaits only after groupWaits has run.
  PendingWaits.push_back({V, N, Carrier});
}

void SarvothClauseDepAnalysis::addStagingBarrierEntry(unsigned N, unsigned V, MachineInstr *Carrier) {
  // Kept in a separate list because N counts positions in row 1 here, and mixing it with row 0
  // positions would merge unrelated sources.
  PendingBarriers.push_back({V, N, Carrier});
}
