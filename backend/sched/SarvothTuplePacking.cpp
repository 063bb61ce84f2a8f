//===- SarvothTuplePacking.cpp - Packing units into tuples and clauses ----===//
//
// The packer walks a region top-down. At each step every available unit is
// evaluated as a candidate: the first slot of the open clause where it meets
// every clause, constant, register-port and FAU limit, or the first slot of
// a new clause. The best candidate is placed; a fresh one closes the open
// clause first.
//
//===----------------------------------------------------------------------===//

#include "SarvothPostRASchedDAG.h"

#include "SarvothClauseConstant.h"
#include "SarvothClauseLimits.h"
#include "SarvothISAInfo.h"
#include "SarvothInstrInfo.h"
#include "SarvothInstrProperties.h"
#include "SarvothMIBuilder.h"
#include "SarvothMachineFunctionInfo.h"
#include "SarvothModifiers.h"
#include "SarvothPostRAUtils.h"
#include "SarvothRegisterInfo.h"
#include "SarvothShaderFlow.h"
#include "SarvothSubtarget.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/Support/ErrorHandling.h"

#include <algorithm>

using namespace llvm;

namespace {

const SarvothISAInfo &isaInfo() { return getSarvothISAInfo(); }
unsigned unitOf(const MachineInstr &MI) { return isaInfo().getUnit(MI.getOpcode()); }
bool isWide(const MachineInstr &MI) { return isaInfo().isWideForm(MI.getOpcode()); }

/// Whether operand OperandIndex of MI, a source, can name a temporary the
/// previous tuple wrote. Without an access record nothing restricts it.
bool readsPreviousTemporary(const MachineInstr &MI, unsigned OperandIndex) {
  for (OperandRoleIterator It(&MI.getDesc(), OperandRoleIterator::Sources); !It.atEnd(); ++It)
    if (It.getIndex() == OperandIndex) {
      const SarvothSourceAccess *Access = Sarvoth::getOperandAccess(MI.getDesc(), It.getRole());
      return !Access || (Access->acceptsSelector(6) && Access->acceptsSelector(7));
    }
  // An index that matches no source role is reported as unrestricted, just like a source without
  // an access record.
  return true;
}
unsigned baseOf(const MachineInstr &MI) { return isaInfo().getBaseOpcode(MI.getOpcode()); }
bool isDiscard(const MachineInstr &MI) { return baseOf(MI) == Sarvoth::ADD_DISCARD_f32_RR; }
bool isFence(const MachineInstr &MI) { return baseOf(MI) == Sarvoth::FMA_FENCE; }
bool hasPropertyA(const MachineInstr &MI) { return Sarvoth::mustBeInPenultimateTuple(MI.getOpcode()); }
bool hasPropertyB(const MachineInstr &MI) { return Sarvoth::mustBeInLastTuple(MI.getOpcode()); }
// A null unit is not a NOP, so a caller that wants to skip both empty slots and NOPs tests for
// null as well.
bool isNopUnit(const SUnit *SU) { return SU && SU->getInstr() && Sarvoth::isNop(SU->getInstr()->getOpcode()); }

/// A message that a clause announces: kinds 5 (viewport stores) and 6
/// (fences) do not count.
bool isClauseMessage(unsigned Props) {
  // The low five bits of the properties hold the kind, and 16 or more means no message. Props 0x87
  // gives kind 7 and counts; 0x85 gives kind 5 and does not.
  unsigned Kind = Props & 0x1F;
  return Kind < 16 && Kind != 5 && Kind != 6;
}

// constantsFit uses this so that a result written to one of these registers does not count as a
// register definition.
bool isNullRegister(unsigned Reg) {
  return Reg == Sarvoth::RN || Reg == Sarvoth::RN1 || Reg == Sarvoth::DN;
}

// The range test relies on R0 to R63 being numbered consecutively in the register enumeration.
bool isGeneralRegister(unsigned Reg) { return Reg >= Sarvoth::R0 && Reg <= Sarvoth::R63; }

/// The operand index of a message's staging register; -1 without one.
int stagingOperand(const MachineInstr &MI, unsigned Props) {
  // Bit 7 says that there is a staging register, and bits 8 to 10 hold its operand index. Props
  // 0x281 has bit 7 set, kind 1 and index 2, so operand 2 is returned if it exists and is a
  // register.
  if (!(Props & 0x80) || (Props & 0x1F) >= 16)
    return -1;
  unsigned Index = Props >> 8 & 7;
  return Index < MI.getNumOperands() && MI.getOperand(Index).isReg() ? int(Index) : -1;
}



/// The destination modifier operand, or null.
MachineOperand *destinationModifier(MachineInstr &MI) {
  // Callers read or set the operand as an immediate without further checks, so a missing role, an
  // index past the operand list and a non-immediate all come back as null.
  int Index = OperandRoleIterator::indexOfRole(MI.getDesc(), OperandRole::DstMod);
  if (Index < 0 || unsigned(Index) >= MI.getNumOperands() || !MI.getOperand(Index).isImm())
    return nullptr;
  return &MI.getOperand(Index);
}

} // namespace

// The facts of a unit's opcode, from the unit's data when it has any.
#define UNIT_FACT(Name, Field, Compute)                                                                               \
  static bool Name(const SarvothPostRASchedDAG &DAG, const SUnit &SU) {                                            \
    const auto *D = DAG.getUnitData(SU);                                                                           \
    return D ? D->Field : Compute(*SU.getInstr());                                                                 \
  }
// Each predicate reads the field recorded for the unit and falls back to testing the opcode when
// the unit has no data, so it can be asked about either sort of unit.
UNIT_FACT(wideUnit, Wide, isWide)
UNIT_FACT(fenceUnit, Fence, isFence)
UNIT_FACT(discardUnit, Discard, isDiscard)
UNIT_FACT(propertyAUnit, PropertyA, hasPropertyA)
UNIT_FACT(propertyBUnit, PropertyB, hasPropertyB)
#undef UNIT_FACT

//===----------------------------------------------------------------------===//
// Clauses.
//===----------------------------------------------------------------------===//

MachineInstr *SarvothPostRASchedDAG::appendInstr(unsigned Opcode) {
  // The builder is obtained by reference, and issueMovedReads points its InsertPt at a NOP that it
  // then erases. Every field is therefore set again here, with a null insertion point, before the
  // instruction is built.
  SarvothMIBuilder &B = TII.getMIBuilder();
  B.MBB = BB;
  B.InsertPt = nullptr;
  B.TII = &TII;
  B.MRI = &MF.getRegInfo();
  B.Context = &MF.getFunction().getContext();
  return buildClauseInstr(B, Opcode);
}

// Wraps an instruction the packer creates itself in a scheduling unit, already marked as
// scheduled, and appends it to Sequence. The units live in fixed-size chunks because Sequence and
// the clauses keep pointers to them; a single growing array would move them. Node numbers continue
// after those of the region's own units, so the two never collide.
SUnit *SarvothPostRASchedDAG::newAddedUnit(MachineInstr *MI, unsigned SlotIndex) {
  unsigned Chunk = NumAdded / AddedChunkSize;
  if (Chunk == AddedChunks.size())
    AddedChunks.push_back(std::make_unique<SUnit[]>(AddedChunkSize));
  SUnit &SU = AddedChunks[Chunk][NumAdded % AddedChunkSize];
  SU = SUnit(MI, unsigned(SUnits.size() + NumAdded));
  ++NumAdded;
  SU.isScheduled = true;
  SU.setDepthToAtLeast(SlotIndex);
  Sequence.push_back(&SU);
  return &SU;
}

// Appends the clause header, creates the clause at SlotIndex and makes it the open one. The list
// in Clauses owns the clause, while Open is a plain pointer into it. SlotIndex must be even, since
// the tuple arithmetic elsewhere masks off the low bit; the callers pass 0 or the result of close.
void SarvothPostRASchedDAG::openClause(unsigned SlotIndex, bool FirstInRegion, SUnit *FirstUnit) {
  MachineInstr *Header = appendInstr(Sarvoth::CLAUSE_BEGIN);
  newAddedUnit(Header, SlotIndex);
  // Evaluated before the clause joins the list: the empty list is what identifies the region's
  // first clause.
  bool First = FirstInRegion && Clauses.Clauses.empty();
  std::unique_ptr<SarvothSchedClause> C(
      new (ClausePool) SarvothSchedClause(Clauses, SlotIndex, *this, Header, SUnits.size(), First, InEntryBlock));
  Open = C.get();
  Clauses.Clauses.push_back(std::move(C));
  // Temporaries are tracked in tuple numbers relative to the open clause, so entries of the
  // previous clause would clash with unrelated tuples of this one.
  Temporaries.clear();
  // The width is set at once because the candidate is evaluated again, and gaps are padded, before
  // the unit itself is added.
  if (FirstUnit && isWide(*FirstUnit->getInstr()))
    Open->setHeader(ShaderFlow::C64);
}

// Fills the clause with NOPs up to, but not including, SlotIndex. With four slots filled in a
// clause starting at 0, a target of 7 adds an FMA, an ADD and an FMA NOP in slots 4, 5 and 6. A
// target at or below the current end adds nothing.
void SarvothPostRASchedDAG::padWithNops(SarvothSchedClause &C, unsigned SlotIndex, SUnit *Unit) {
  // The NOP opcodes depend on the clause width, so an undecided width is settled first: by the
  // unit about to be placed, or as 32-bit when there is none. A unit that occupies no slot leaves
  // it undecided.
  if (C.getWidth() == ClauseUndecided) {
    if (!Unit)
      C.setHeader(Mark32BitField);
    else if (unitOf(*Unit->getInstr()) != Sarvoth::UnitNone)
      C.setHeader(isWide(*Unit->getInstr()) ? ShaderFlow::C64 : Mark32BitField);
  }
  while (C.getEndIndex() < SlotIndex) {
    bool FMASlot = C.getSlotKind(C.getEndIndex()) == P_FMA;
    unsigned Opcode = C.is64Bit() ? (FMASlot ? Sarvoth::FMA_NOP_i64 : Sarvoth::ADD_NOP_i64)
                                  : (FMASlot ? Sarvoth::FMA_NOP_i32 : Sarvoth::ADD_NOP_i32);
    C.Slots.push_back(newAddedUnit(appendInstr(Opcode), C.getEndIndex()));
  }
}

// Finishes a clause on a whole tuple and returns the slot index where the next one starts. C must
// be the open clause, because collectTupleWrites measures tuples and placements against Open.
unsigned SarvothPostRASchedDAG::close(SarvothSchedClause &C) {
  // A clause without slots gets no padding, and the next clause starts at the same index.
  if (C.Slots.empty())
    return C.getFirstIndex();
  unsigned Count = C.Slots.size();
  // Rounds down to the first slot of the last tuple: 5 or 6 filled slots both give offset 4.
  unsigned LastTuple = C.getFirstIndex() + ((Count - 1) & ~1u);
  // A candidate without a unit makes getTuple return just what is already placed.
  TupleCandidate Probe;
  SmallVector<TupleRegister, 4> Writes;
  collectTupleWrites(Probe, LastTuple, Writes);
  bool SameRegister = false;
  for (unsigned I = 0; I < Writes.size(); ++I)
    for (unsigned J = I + 1; J < Writes.size(); ++J)
      SameRegister |= ST.getRegisterInfo()->regsOverlap(Writes[I].Reg, Writes[J].Reg);
  // The last tuple's writes leave through one port: a second one needs a
  // tuple of its own.
  if (Writes.size() > Sarvoth::getTupleSlotsPerClauseWidth(true) || SameRegister)
    padWithNops(C, C.getFirstIndex() + alignTo(Count, 2) + 1, nullptr);
  // Completes the tuple left half full, including one just begun above. With 5 slots and a second
  // write, the first call pads to 7 and this one to 8; without it, 5 slots become 6. checkWrites
  // accepts two writes in the open clause only if that further tuple fits.
  padWithNops(C, C.getFirstIndex() + alignTo(C.Slots.size(), 2), nullptr);
  return C.getEndIndex();
}

// Switches an instruction bound to one unit to its counterpart when it lands in a slot of the
// other unit. The halves of a pair stay as they are, and so does an opcode without a related one.
void SarvothPostRASchedDAG::convertToSlotUnit(SUnit &SU, unsigned SlotIndex) {
  MachineInstr &MI = *SU.getInstr();
  unsigned Unit = unitOf(MI);
  SlotKind Slot = Open->getSlotKind(SlotIndex);
  if ((Unit != Sarvoth::UnitFMA && Unit != Sarvoth::UnitADD) || getPartner(SU) ||
      (Unit == Sarvoth::UnitFMA) == (Slot == P_FMA))
    return;
  const SarvothOpcodeInfo *Row = Sarvoth::getOpcodeInfo(MI.getOpcode());
  if (!Row || Row->Related < 0)
    return;
  // The same operation on the other unit: the same operands, each modifier
  // word rewritten for the other form's fields.
  unsigned AltBase = isaInfo().getBaseOpcode(unsigned(Row->Related));
  // The old opcode must stay in place during this loop: the operand roles come from its
  // description, and makeModifierOperand translates from its fields. The description is therefore
  // replaced last.
  for (OperandRoleIterator It(&MI.getDesc(), OperandRoleIterator::Modifiers); !It.atEnd(); ++It) {
    MachineOperand &MO = MI.getOperand(It.getIndex());
    if (!MO.isImm())
      continue;
    Sarvoth::RoleMapOperand Same;
    Same.Source = It.getRole();
    MO.setImm(int64_t(Sarvoth::makeModifierOperand(Same, AltBase, It.getRole(), MI.getOpcode(), uint64_t(MO.getImm()))));
  }
  MI.setDesc(TII.get(Sarvoth::selectFormByShape(AltBase, Sarvoth::getOperandShape(MI))));
}

//===----------------------------------------------------------------------===//
// Register accounting.
//===----------------------------------------------------------------------===//

unsigned SarvothPostRASchedDAG::tupleOf(unsigned SlotIndex) const {
  // Counts tuples from 0 within the open clause: with a first index of 8, slot 13 is in tuple 2.
  // The subtraction is unsigned, so a slot from an earlier clause would wrap; callers check that a
  // placement belongs to Open first.
  return (SlotIndex - Open->getFirstIndex()) / 2;
}

// Gives the two units of a tuple as they would stand with the candidate placed. The candidate's
// own tuple shows it beside what the slot's neighbour holds, another tuple comes straight from the
// open clause, and for a fresh candidate the other tuples are empty.
void SarvothPostRASchedDAG::getTuple(const TupleCandidate &C, unsigned TupleStart, SUnit *Out[2]) const {
  bool Own = C.Unit && C.SlotIndex >= TupleStart && C.SlotIndex < TupleStart + 2;
  // The cache is keyed by slot and freshness but not by unit. Since candidates are recycled,
  // TupleFor must be reset whenever one gets a new unit, as evaluate and packRegion do.
  if (Own && C.TupleFor == C.SlotIndex && C.TupleFresh == C.Fresh) {
    Out[0] = C.Tuple[0];
    Out[1] = C.Tuple[1];
    return;
  }
  Open->getTupleWith(TupleStart + (Own ? C.SlotIndex % 2 : 0), Out, C.Fresh, Own ? C.Unit : nullptr);
  if (!Own && C.Fresh)
    Out[0] = Out[1] = nullptr;
  if (Own) {
    C.Tuple[0] = Out[0];
    C.Tuple[1] = Out[1];
    C.TupleFor = C.SlotIndex;
    C.TupleFresh = C.Fresh;
  }
}

// Without liveness information every register counts as live, so no register write is taken to be
// avoidable. Otherwise one live register unit is enough: a wide register stays live when just half
// of it is read later.
bool SarvothPostRASchedDAG::isLiveAfterRegion(unsigned Reg) const {
  if (!LiveAfter)
    return true;
  for (MCRegUnitIterator U(Reg, ST.getRegisterInfo()); U.isValid(); ++U)
    if (LiveUnitsAfter.test(*U))
      return true;
  return false;
}

bool SarvothPostRASchedDAG::isForwardable(const SUnit &Producer, const SourceRead &Source) const {
  // Just the producer's first definition can be forwarded, and it must be exactly the register
  // read; an overlapping wider or narrower register does not qualify.
  const UnitData *P = infoOf(Producer);
  // Every producer asked about here is in an earlier tuple, or is the
  // reader's partner, which a source that cannot read an earlier tuple's
  // temporary then reads through the register file as well.
  if (!P || !Source.TemporaryOK || !Source.PreviousTemporaryOK || P->FirstDef != Source.Reg ||
      !isGeneralRegister(Source.Reg) ||
      P->DstModIndex < 0 || Sarvoth::isNop(Producer.getInstr()->getOpcode()))
    return false;
  // A producer that already writes a temporary of its own keeps it, unless
  // that temporary is ours.
  if (unsigned Field = unsigned(Producer.getInstr()->getOperand(P->DstModIndex).getImm()) & 0xF) {
    // The modifier field holds the temporary number plus one, with 0 for none, so field 1 matches
    // a recorded temporary 0.
    for (const TemporaryValue &T : Temporaries)
      if (T.Producer == &Producer && Field == T.Temporary + 1)
        return true;
    return false;
  }
  return true;
}

bool SarvothPostRASchedDAG::isForwardable(const SUnit &Producer, const MachineInstr &Reader, unsigned OperandIndex,
                                          unsigned Reg) const {
  // Finds the source recorded for this operand and asks the overload above. A reader without unit
  // data, or an operand that is not among its recorded sources, is not forwardable.
  const SUnit *R = const_cast<SarvothPostRASchedDAG *>(this)->getSUnit(const_cast<MachineInstr *>(&Reader));
  const UnitData *D = R ? infoOf(*R) : nullptr;
  if (!D)
    return false;
  for (const SourceRead &S : D->Sources)
    if (S.OperandIndex == OperandIndex)
      return S.Reg == Reg && isForwardable(Producer, S);
  return false;
}

// Collects the definitions of one tuple that must reach the register file. A definition is left
// out only if it is dead after the region and each of its readers is known to take it through a
// temporary; a reader that is not placed yet therefore keeps the write in the list.
void SarvothPostRASchedDAG::collectTupleWrites(const TupleCandidate &C, unsigned TupleStart,
                                               SmallVectorImpl<TupleRegister> &Out) const {
  SUnit *Units[2];
  getTuple(C, TupleStart, Units);
  const TargetRegisterInfo &TRI = *ST.getRegisterInfo();
  unsigned Tuple = tupleOf(TupleStart);
  for (unsigned Slot = 0; Slot < 2; ++Slot) {
    SUnit *SU = Units[Slot];
    const UnitData *D = SU ? infoOf(*SU) : nullptr;
    if (!D)
      continue; // NOPs, and the moves that read ahead into a temporary
    for (const UnitData::Def &Def : D->Defs) {
      // A value every reader takes through a temporary never reaches the
      // register file.
      bool AllForwarded = Def.Reg == D->FirstDef && !Def.ReadAfterRegion && !Def.Readers.empty() &&
                          !isLiveAfterRegion(Def.Reg);
      for (SUnit *R : Def.Readers) {
        if (!AllForwarded)
          break;
        unsigned RSlot;
        // The candidate has no recorded placement yet, so its proposed slot stands in for one. A
        // fresh candidate would be in another clause and goes through the lookup like any other
        // reader.
        if (R == C.Unit && !C.Fresh) {
          RSlot = C.SlotIndex;
        } else {
          auto [Clause, Placed] = getPlacement(*R);
          if (Clause != Open) {
            AllForwarded = false;
            break;
          }
          RSlot = Placed;
        }
        // A temporary reaches readers in the same tuple or the next. For a producer in tuple 2,
        // readers in tuples 2 and 3 may do without the register write, but one in tuple 4 needs
        // it.
        unsigned RTuple = tupleOf(RSlot);
        const UnitData *RD = infoOf(*R);
        if (!RD || RTuple > Tuple + 1 || RTuple < Tuple ||
            (RD->AddStagingReg && TRI.regsOverlap(RD->AddStagingReg, Def.Reg))) {
          AllForwarded = false;
          break;
        }
        // A reader whose recorded sources do not overlap the register uses it in some other way,
        // so the write has to stay.
        bool Reads = false;
        for (const SourceRead &RS : RD->Sources)
          if (TRI.regsOverlap(RS.Reg, Def.Reg)) {
            Reads = true;
            if (RS.Reg != Def.Reg || !isForwardable(*SU, RS))
              AllForwarded = false;
          }
        AllForwarded &= Reads;
      }
      if (!AllForwarded)
        Out.push_back({nullptr, SU, TupleStart + Slot, Def.Reg, Def.OperandIndex, -1});
    }
  }
}

// Splits the register sources of the candidate's tuple into those read from the register file,
// which checkReads counts against the port limits, and those taken through a temporary.
// Analysis.TupleStart must be set beforehand; both lists are rebuilt from scratch.
void SarvothPostRASchedDAG::collectTupleReads(TupleCandidate &C) {
  TupleAnalysis &A = C.Analysis;
  A.Reads.clear();
  A.ForwardedReads.clear();
  SUnit *Units[2];
  unsigned Start = A.TupleStart;
  getTuple(C, Start, Units);
  auto add = [&](SUnit *SU, unsigned UserSlot, unsigned Reg, unsigned Index, SUnit *Producer, bool Forwarded) {
    if (Forwarded) {
      // Every forwarded operand is renamed: keep each one.
      A.ForwardedReads.push_back({Producer, SU, UserSlot, Reg, Index, -1});
      return;
    }
    // One port read serves every operand that wants the same value: two reads of a register from
    // the same producer give one entry. Different producers give two entries, while a read without
    // a producer joins any entry for that register.
    for (const TupleRegister &R : A.Reads)
      if (R.Reg == Reg && (R.Producer == Producer || !Producer))
        return;
    A.Reads.push_back({Producer, SU, UserSlot, Reg, Index, -1});
  };
  for (unsigned Slot = 0; Slot < 2; ++Slot) {
    SUnit *SU = Units[Slot];
    if (!SU || isNopUnit(SU))
      continue;
    unsigned UserSlot = Start + Slot;
    // A fresh candidate has nothing placed before it, and its slot says nothing about a tuple of
    // the open clause.
    unsigned UserTuple = C.Fresh ? 0 : tupleOf(UserSlot);
    const UnitData *D = infoOf(*SU);
    if (!D) {
      // A move the packer added to read ahead: its register sources.
      MachineInstr &MI = *SU->getInstr();
      for (OperandRoleIterator It(&MI.getDesc(), OperandRoleIterator::Sources); !It.atEnd(); ++It)
        if (It.getIndex() < MI.getNumOperands() && MI.getOperand(It.getIndex()).isReg() &&
            isGeneralRegister(MI.getOperand(It.getIndex()).getReg()))
          add(SU, UserSlot, MI.getOperand(It.getIndex()).getReg(), It.getIndex(), nullptr, false);
      continue;
    }
    for (const SourceRead &S : D->Sources) {
      SUnit *Producer = nullptr;
      bool Forwarded = false;
      // The search stops at the first producer that can forward. If none can, the last one visited
      // stays recorded, and moveReadsToPreviousTuple later checks how far away it is.
      for (SUnit *P : S.Producers) {
        Producer = P;
        if (P == D->Partner) {
          Forwarded = true;
          break;
        }
        // In a new clause, no producer from the open clause can hand over a temporary; the partner
        // handled above is the sole exception.
        if (C.Fresh)
          continue;
        auto [Clause, PSlot] = getPlacement(*P);
        if (Clause == Open && tupleOf(PSlot) + Sarvoth::getClauseLimit1() >= UserTuple && isForwardable(*P, S)) {
          Forwarded = true;
          break;
        }
      }
      add(SU, UserSlot, S.Reg, S.OperandIndex, Producer, Forwarded);
    }
  }
}

//===----------------------------------------------------------------------===//
// Evaluating a candidate.
//===----------------------------------------------------------------------===//

unsigned SarvothPostRASchedDAG::startIndex() const { return std::max(Open->getEndIndex(), LastPlacedSlot); }

// Says whether the last placed unit ends the clause, in which case every candidate must start a
// new one. The partner is tested too, because the unit that has to be in the last tuple may be the
// other half of the pair whose ADD half was placed last.
bool SarvothPostRASchedDAG::forcesFreshClause() const {
  if (Open->Slots.empty())
    return false;
  const SUnit *Last = Open->Slots.back();
  const MachineInstr &MI = *Last->getInstr();
  if (isFence(MI) || isDiscard(MI) || hasPropertyB(MI))
    return true;
  const SUnit *P = getPartner(*Last);
  return P && hasPropertyB(*P->getInstr());
}

// Estimates where a new clause would start: 5 filled slots give offset 6. close may go one tuple
// further for a second register write, which is why packRegion evaluates the winner again once the
// new clause is open.
unsigned SarvothPostRASchedDAG::freshStart() const {
  return Open->getFirstIndex() + alignTo(Open->Slots.size(), 2);
}

// Gives the lowest slot at which evaluate could begin, without running any check. packRegion uses
// it to skip units that cannot beat the best so far, so it must follow the same depth and
// slot-kind rules as evaluate; a result that is too high would drop a valid choice.
unsigned SarvothPostRASchedDAG::lowestSlot(const SUnit &U, bool Fresh) const {
  unsigned Slot = Fresh ? freshStart() : startIndex();
  // Units that take no slot report 0 and are therefore never skipped on account of their position.
  SlotKind K = getSlotKind(U);
  if (K == P_None || unitOf(*U.getInstr()) == Sarvoth::UnitNone)
    return 0;
  Slot = std::max(Slot, Queue.getDepth(U));
  // A pair or a sequence starts in the FMA slot, so from an ADD slot it has to step on by one.
  SlotKind Want = K == P_FMA_and_ADD || K == P_SEQ ? P_FMA : K;
  if (K != P_FMA_or_ADD && Open->getSlotKind(Slot) != Want)
    ++Slot;
  return Slot;
}

void SarvothPostRASchedDAG::collectTupleConstants(SUnit *const Units[2], bool SkipFAU,
                                                  SmallVectorImpl<ClauseConstant> &Out) const {
  // Gathers the constants of both units without duplicates, so a value read by both halves of the
  // tuple is counted once.
  SmallVector<ClauseConstant, 4> List;
  for (unsigned Slot = 0; Slot < 2; ++Slot) {
    SUnit *SU = Units[Slot];
    if (!SU || isNopUnit(SU))
      continue;
    MachineInstr &MI = *SU->getInstr();
    List.clear();
    // By the unit of the slot: an instruction that may run on either unit
    // reads a zero for free on the FMA unit only, and needs it as a
    // constant on the add unit. A pair's halves keep their own units.
    unsigned Own = unitOf(MI);
    bool OneUnit = Own == Sarvoth::UnitFMA || Own == Sarvoth::UnitADD;
    Sarvoth::collectInstrConstants(MI, OneUnit ? (Slot ? Sarvoth::UnitADD : Sarvoth::UnitFMA) : 0u, SkipFAU, List);
    for (const ClauseConstant &K : List)
      if (none_of(Out, [&](const ClauseConstant &X) { return Sarvoth::matchConstantOperand(X, K, true); }))
        Out.push_back(K);
  }
}

std::pair<unsigned, unsigned> SarvothPostRASchedDAG::heldConstantSlots(const ClauseConstantSet &Set, bool Wide) {
  // A 64-bit clause gives every distinct constant an entry of its own; a
  // 32-bit one pairs them, a tuple's together.
  if (Wide)
    return Set.countValues();
  // Five constants in a 32-bit clause need (5 + 1) / 2 = 3 entries.
  auto [Constants, Others] = Set.count();
  return {(Constants + 1) / 2, Others};
}

// Checks whether the clause can still hold its constants with the candidate added. On success the
// enlarged set waits in C.Constants until addUnit hands it to the clause; a null there means that
// the clause's set is unchanged.
bool SarvothPostRASchedDAG::constantsFit(TupleCandidate &C) {
  MachineInstr &MI = *C.Unit->getInstr();
  unsigned First = C.Fresh ? C.FreshStart : Open->getFirstIndex();
  // The number of tuples the clause would have, counted from 1: with a first index of 8, slot 13
  // gives 3.
  unsigned T = (C.SlotIndex - First) / 2 + 1;
  SUnit *Units[2];
  getTuple(C, C.SlotIndex & ~1u, Units);
  auto definesRegister = [&](const SUnit *SU) {
    const UnitData *D = SU ? infoOf(*SU) : nullptr;
    return D && D->FirstDef && !isNullRegister(D->FirstDef) && !Sarvoth::isTemporaryRegister(D->FirstDef);
  };
  // The limit depends on the number of tuples, so a tuple that is bound to be followed by another
  // is judged with one more. That holds after a unit that must be in the penultimate tuple, and
  // for two register results, since close may have to add a tuple for the second.
  unsigned Count = T;
  if (Units[0] && !isNopUnit(Units[0]) && propertyAUnit(*this, *Units[0]) && T < 8)
    Count = T + 1;
  else if (Open->getSlotKind(C.SlotIndex) == P_ADD && definesRegister(Units[0]) && definesRegister(Units[1]) &&
           Sarvoth::getMaxClauseConstants(T + 1) < Sarvoth::getMaxClauseConstants(T))
    Count = T + 1;

  bool Wide = isWide(MI);
  auto fits = [&](std::pair<unsigned, unsigned> Held) {
    unsigned Max = Sarvoth::getMaxClauseConstants(Count);
    return Held.first <= Max && !(Held.first == Max && (Count == 5 || Count == 8) && Held.second);
  };
  SUnit *Partner = getPartner(*C.Unit);
  bool WithPartner = Partner && unitOf(MI) == Sarvoth::UnitFMA;
  const UnitData *D = infoOf(*C.Unit), *PD = WithPartner ? infoOf(*Partner) : nullptr;
  // Even when the candidate brings no constant the limit is tested again, because an additional
  // tuple can lower it.
  if (D && !D->HasConstants && (!WithPartner || (PD && !PD->HasConstants))) {
    // Nothing to add: the clause's set stands as it is.
    if (C.Fresh)
      return fits({0, 0});
    return fits(heldConstantSlots(*Open->Constants, Wide));
  }
  // Works on a copy, because many candidates are evaluated against the same clause and all but one
  // are discarded.
  auto Set = C.Fresh ? std::unique_ptr<ClauseConstantSet>(new (SetPool) ClauseConstantSet())
                     : Open->Constants->clone(SetPool);
  // The hardware reads one constant slot per tuple, as the clause encoder
  // lays them out: the tuple's constants go in as one list, under the
  // tuple's first instruction, and replace what that instruction brought
  // alone.
  SmallVector<ClauseConstant, 4> List;
  collectTupleConstants(Units, /*SkipFAU=*/true, List);
  // The key must be the tuple's first real instruction, so that adding the ADD half replaces the
  // entry its FMA neighbour made. With an empty FMA slot the candidate is its own key.
  MachineInstr *Key = Units[0] && !isNopUnit(Units[0]) ? Units[0]->getInstr() : &MI;
  Set->addInstrConstants(Key, List, Wide);
  Set->rebuild();
  if (!fits(heldConstantSlots(*Set, Wide)))
    return false;
  C.Constants = std::move(Set);
  return true;
}

// Tests the rules that depend on the open clause as a whole. A failure means that the unit cannot
// join this clause here, and evaluate then turns to a new one if it may. The constants come last
// because they are the costliest test and leave a result behind in the candidate.
bool SarvothPostRASchedDAG::checkClauseRules(TupleCandidate &C) {
  SUnit &U = *C.Unit;
  MachineInstr &MI = *U.getInstr();
  unsigned S = C.SlotIndex - Open->getFirstIndex();
  // The clause's width is fixed by its first unit; an empty clause accepts either.
  if (!Open->Slots.empty() && wideUnit(*this, U) != Open->is64Bit())
    return false;
  if (S / 2 >= Sarvoth::getMaxTuplesPerClause())
    return false;
  // A fence is accepted in the first tuple of a clause, slot 0 or 1, and nowhere later.
  if (fenceUnit(*this, U) && S > 1)
    return false;
  // Another tuple has to follow this unit, so the last possible one is refused. With a maximum of
  // 8 tuples, offsets 14 and 15 are ruled out.
  if (propertyAUnit(*this, U) && S >= 2 * Sarvoth::getMaxTuplesPerClause() - 2)
    return false;
  unsigned Props = getJudgedMessageProps(U);
  bool Message = isClauseMessage(Props);
  // A clause takes one message at most, and a message and a discard never share one, whichever
  // comes first.
  if ((Message && (Open->HasMessage || Open->HasDiscard)) ||
      (!Message && discardUnit(*this, U) && Open->HasMessage))
    return false;
  // The first clause of the entry block has further restrictions. On cores with the first issue a
  // blend shader puts no slot unit there, and on the cores tested next a unit that would have to
  // wait is refused, barriers excepted.
  if (Open->FirstInRegion && Open->InEntryBlock) {
    if (FuncInfo.getShaderKind() == Blend && ST.hasHwIssueTqax8395())
      return false;
    if (!ST.hasMessagepreloaddescriptor() || ST.hasHwIssueTwox1670()) {
      uint32_t Mask = 0;
      if (Sarvoth::getRequiredWaitMask(&FuncInfo, MI.getOpcode(), Mask, &Props) && baseOf(MI) != Sarvoth::ADD_BARRIER)
        return false;
    }
  }
  // A unit that reads a staging register of the clause's message has to go to a later clause.
  if (Open->HasMessage) {
    const TargetRegisterInfo &TRI = *ST.getRegisterInfo();
    for (const SDep &E : U.Preds)
      if (E.getKind() == SDep::Data && E.isAssignedRegDep())
        for (unsigned Staging : Open->StagingRegs)
          if (TRI.regsOverlap(E.getReg(), Staging))
            return false;
  }
  return constantsFit(C);
}

// Checks that the constants and uniform words read by one tuple fit its limit. Two uniform words
// that exceed it can still pass when the halves they use can be brought together in one word; that
// arrangement is merely noted in the candidate and applied by commitTuple.
bool SarvothPostRASchedDAG::checkTupleConstants(TupleCandidate &C) {
  SUnit *Units[2];
  getTuple(C, C.SlotIndex & ~1u, Units);
  // Units known to read no constant end the check early. An added move has no unit data and counts
  // as if it might read one.
  bool Any = false;
  for (SUnit *SU : Units)
    if (SU && !isNopUnit(SU)) {
      const UnitData *D = infoOf(*SU);
      Any |= !D || D->HasConstants;
    }
  if (!Any)
    return true;
  SmallVector<ClauseConstant, 4> All;
  collectTupleConstants(Units, /*SkipFAU=*/false, All);
  struct FAURead {
    MachineInstr *MI;
    unsigned Operand;
    uint32_t Selector;
    bool High;
  };
  SmallVector<FAURead, 4> FAUReads;
  unsigned Operands = 0;
  for (SUnit *SU : Units) {
    if (!SU || isNopUnit(SU))
      continue;
    MachineInstr &MI = *SU->getInstr();
    for (OperandRoleIterator It(&MI.getDesc(), OperandRoleIterator::Sources); !It.atEnd(); ++It) {
      if (It.getIndex() >= MI.getNumOperands() || MI.getOperand(It.getIndex()).isReg())
        continue;
      // Every source that is not a register is counted, so the pairing below can tell that the two
      // uniform reads are the tuple's sole such operands.
      ++Operands;
      ClauseConstant K = ClauseConstant::fromMachineOperand(MI.getOperand(It.getIndex()));
      if (K.Kind == ClauseConstant::FAUValue)
        FAUReads.push_back({&MI, It.getIndex(), uint32_t(K.Value),
                            MI.getOperand(It.getIndex()).getTargetFlags() == SarvothOperandFlags::HighWord});
    }
  }
  SmallVector<uint32_t, 4> Words;
  unsigned Others = 0;
  for (const ClauseConstant &K : All) {
    if (K.Kind == ClauseConstant::FAUValue) {
      uint32_t Word = uint32_t(K.Value);
      // Both halves of one uniform word cost a single entry.
      if (!is_contained(Words, Word))
        Words.push_back(Word);
    } else {
      ++Others;
    }
  }
  bool Wide = C.Fresh ? wideUnit(*this, *C.Unit) : (Open->is64Bit() || wideUnit(*this, *C.Unit));
  // In a 32-bit tuple two other constants share an entry: one uniform word and two constants use 1
  // + 1 = 2, against 1 + 2 = 3 in a 64-bit one.
  unsigned Used = Words.size() + (Wide ? Others : (Others + 1) / 2);
  if (Used <= Sarvoth::getClauseLimitB1())
    return true;
  // Two uniform words of a full tuple: a word that holds both halves.
  if (!FAU || Others || Words.size() != 2 || Operands > 2 || FAUReads.size() != 2 || !Units[0] || !Units[1] ||
      isNopUnit(Units[0]) || isNopUnit(Units[1]) || isWide(*Units[0]->getInstr()))
    return false;
  // Both words must be uniforms in slots that the layout has in use; other selectors cannot be
  // rearranged.
  for (const FAURead &R : FAUReads)
    if (!Sarvoth::isUniformSelector(R.Selector) || FAU->getLayout().isFree(Sarvoth::getSelectorSlot(R.Selector)))
      return false;
  FAUPairPlacement Pair;
  uint32_t WordA = Sarvoth::getSelectorSlot(FAUReads[0].Selector),
           WordB = Sarvoth::getSelectorSlot(FAUReads[1].Selector);
  if (!FAU->allocatePair(WordA, !FAUReads[0].High, WordB, !FAUReads[1].High, Pair))
    return false;
  // The operands are remembered along with the words, because rewriteFAUPair has to change exactly
  // these two reads.
  C.Pair = std::move(Pair);
  C.HasPair = true;
  for (unsigned I = 0; I < 2; ++I) {
    C.PairInstr[I] = FAUReads[I].MI;
    C.PairOperand[I] = FAUReads[I].Operand;
    C.PairWord[I] = Sarvoth::getSelectorSlot(FAUReads[I].Selector);
  }
  return true;
}

// Decides whether a unit in an ADD slot may depend on the instruction in the FMA slot beside it.
// An FMA slot, a fresh candidate, an empty neighbour and the unit's own partner pass without
// further tests.
bool SarvothPostRASchedDAG::checkSameTuple(const TupleCandidate &C) const {
  if (Open->getSlotKind(C.SlotIndex) != P_ADD || C.Fresh)
    return true;
  SUnit *F = Open->getSlot(C.SlotIndex - 1);
  if (!F || isNopUnit(F) || F == getPartner(*C.Unit))
    return true;
  SUnit &U = *C.Unit;
  MachineInstr &MI = *U.getInstr();
  const TargetRegisterInfo &TRI = *ST.getRegisterInfo();
  // The register a message in the FMA slot uses for staging is not available to the ADD slot of
  // the same tuple.
  int Staging = stagingOperand(*F->getInstr(), getMessageProps(*F));
  unsigned StagingReg = Staging >= 0 ? unsigned(F->getInstr()->getOperand(Staging).getReg()) : 0u;
  // Collected before the main loop, because an output dependency is judged by whether a data
  // dependency on the same neighbour exists, and the two may come in either order.
  bool HasData = false;
  for (const SDep &E : U.Preds)
    HasData |= E.getSUnit() == F && E.getKind() == SDep::Data;
  // Tells whether the unit may take this register from the FMA slot: the two opcodes must be
  // compatible and, on cores with restricted temporaries, so must each modifier on the sources
  // that read it.
  auto registerAllowed = [&](unsigned Reg) {
    if (!Sarvoth::shareExecResource(F->getInstr()->getOpcode(), MI.getOpcode()))
      return false;
    if (StagingReg && TRI.regsOverlap(StagingReg, Reg))
      return false;
    if (!ST.hasLimitedmodifierswithfmatoaddtemporaries())
      return true;
    if (!ST.isAllowedWithLimitedTempModifiers(MI.getOpcode()))
      return false;
    // The modifiers of every source that reads the temporary.
    for (OperandRoleIterator It(&MI.getDesc(), OperandRoleIterator::Sources); !It.atEnd(); ++It) {
      unsigned Index = It.getIndex();
      if (Index + 1 >= MI.getNumOperands() || !MI.getOperand(Index).isReg() ||
          !TRI.regsOverlap(MI.getOperand(Index).getReg(), Reg) || !MI.getOperand(Index + 1).isImm())
        continue;
      // The modifier word directly follows its source operand, so the role is derived from the
      // source's number and the word is read at Index + 1.
      OperandRole ModRole = sourceModifierRole(unsigned(It.getRole()) - unsigned(OperandRole::Src0));
      Sarvoth::ModifierRoleCursor Cursor(MI.getOpcode(), ModRole);
      uint64_t Word = uint64_t(MI.getOperand(Index + 1).getImm());
      SmallVector<uint16_t, 4> Ids;
      if (Word != Sarvoth::UnsetModifierWord)
        Sarvoth::collectModifierIds(Sarvoth::ModifierWordIterator(Cursor, Word), Ids);
      // A source without modifiers is still asked about, as id 0, since the core may restrict the
      // plain form as well.
      if (Ids.empty())
        Ids.push_back(0);
      for (uint16_t Id : Ids)
        if (!ST.isModifierAllowedWithLimitedTemps(MI.getOpcode(), Index + 1, Id))
          return false;
    }
    return true;
  };
  for (const SDep &E : U.Preds) {
    if (E.getSUnit() != F || !E.isAssignedRegDep())
      continue;
    // Both instructions would write the same register in one tuple although the second does not
    // read the first one's result.
    if (E.getKind() == SDep::Output && !HasData)
      return false;
    if ((E.getKind() == SDep::Data || E.getKind() == SDep::Output) && !registerAllowed(E.getReg()))
      return false;
  }
  return true;
}

// Limits the registers a tuple writes to the register file. Values that all their readers take
// through temporaries are not counted, so a tuple with several definitions may still pass.
bool SarvothPostRASchedDAG::checkWrites(TupleCandidate &C) {
  unsigned Start = C.SlotIndex & ~1u;
  C.Analysis.Writes.clear();
  // A tuple whose instructions define one register at most passes.
  {
    SUnit *Units[2];
    getTuple(C, Start, Units);
    unsigned Defs = 0;
    for (SUnit *SU : Units)
      if (SU)
        if (const UnitData *D = infoOf(*SU))
          Defs += D->Defs.size();
    if (Defs <= 1)
      return true;
  }
  collectTupleWrites(C, Start, C.Analysis.Writes);
  auto &Writes = C.Analysis.Writes;
  // Two writes are the maximum, and the second needs a following tuple to leave through. The tests
  // below make sure that such a tuple can exist.
  if (Writes.size() > 2)
    return false;
  SUnit *Units[2];
  getTuple(C, Start, Units);
  if (Writes.size() == 2) {
    // A unit that must be in the last tuple, or a discard in the ADD slot, ends the clause here
    // and leaves no room for the second write.
    for (SUnit *SU : Units)
      if (SU && !isNopUnit(SU) && hasPropertyB(*SU->getInstr()))
        return false;
    if (Units[1] && isDiscard(*Units[1]->getInstr()))
      return false;
    if (!C.Fresh) {
      // The number of this tuple counted from 1. With 7 tuples before it and a maximum of 8, T is
      // 8 and the candidate is refused. One more tuple must also leave enough room for the
      // constants already held, including those the candidate brings.
      unsigned T = tupleOf(Start) + 1;
      const ClauseConstantSet &Set = C.Constants ? *C.Constants : *Open->Constants;
      unsigned Held = heldConstantSlots(Set, Open->is64Bit()).first;
      if (T >= Sarvoth::getMaxTuplesPerClause() || Sarvoth::getMaxClauseConstants(T + 1) < Held)
        return false;
    }
  }
  for (unsigned I = 0; I < Writes.size(); ++I)
    for (unsigned J = I + 1; J < Writes.size(); ++J)
      if (ST.getRegisterInfo()->regsOverlap(Writes[I].Reg, Writes[J].Reg))
        return false;
  return true;
}

// Checks the register-file reads of the tuple. Fewer than the limit always pass; exactly the limit
// passes if the previous tuple's writes leave enough ports. Anything else depends on moving reads
// into empty slots of the previous tuple.
bool SarvothPostRASchedDAG::checkReads(TupleCandidate &C) {
  TupleAnalysis &A = C.Analysis;
  A.TupleStart = C.SlotIndex & ~1u;
  collectTupleReads(C);
  unsigned R = A.Reads.size();
  if (R < Sarvoth::getClauseLimitB3())
    return true;
  unsigned First = C.Fresh ? C.FreshStart : Open->getFirstIndex();
  // Collected with the candidate in view, so a value that the previous tuple forwards to it need
  // not count as a write.
  A.PreviousWrites.clear();
  if (!C.Fresh && A.TupleStart > First)
    collectTupleWrites(C, A.TupleStart - 2, A.PreviousWrites);
  unsigned W = A.PreviousWrites.size();
  if (R == Sarvoth::getClauseLimitB3() && R + W <= Sarvoth::getClauseLimitB4())
    return true;
  return moveReadsToPreviousTuple(C, R, W);
}

// Tries to relieve the tuple by letting empty slots of the previous one read registers into
// temporaries. It just marks the reads with the slot chosen; issueMovedReads creates the moves if
// the candidate wins. The moves are 32-bit, so 64-bit units and clauses are turned down.
bool SarvothPostRASchedDAG::moveReadsToPreviousTuple(TupleCandidate &C, unsigned R, unsigned W) {
  TupleAnalysis &A = C.Analysis;
  unsigned First = C.Fresh ? C.FreshStart : Open->getFirstIndex();
  // The previous tuple must belong to the same clause, since the temporary is handed from one
  // tuple to the next.
  if (A.TupleStart < First + 2 || isWide(*C.Unit->getInstr()) || (!C.Fresh && Open->is64Bit()))
    return false;
  unsigned Previous = A.TupleStart - 2;
  unsigned Tuple = (A.TupleStart - First) / 2;
  SmallVector<unsigned, 2> Empty;
  // A slot holding a NOP counts as empty, and so does one that is not filled yet: packRegion pads
  // with NOPs before the unit is added.
  for (unsigned S = Previous; S < Previous + 2; ++S)
    if (C.Fresh || !Open->getSlot(S) || isNopUnit(Open->getSlot(S)))
      Empty.push_back(S);
  // The previous tuple has port limits of its own, so its present reads and the writes of the
  // tuple before it are counted first.
  unsigned PreviousReads = 0, EarlierWrites = 0;
  if (!C.Fresh) {
    TupleCandidate Probe;
    Probe.Analysis.TupleStart = Previous;
    collectTupleReads(Probe);
    PreviousReads = Probe.Analysis.Reads.size();
    if (Previous >= First + 2) {
      SmallVector<TupleRegister, 4> Writes;
      collectTupleWrites(Probe, Previous - 2, Writes);
      EarlierWrites = Writes.size();
    }
  }
  // The same conditions as in checkReads, applied to the reads that would remain after moving some
  // away.
  auto passes = [&](unsigned Moved) {
    unsigned Left = R - Moved;
    return Left < Sarvoth::getClauseLimitB3() ||
           (Left == Sarvoth::getClauseLimitB3() && Left + W <= Sarvoth::getClauseLimitB4());
  };
  const TargetRegisterInfo &TRI = *ST.getRegisterInfo();
  unsigned Moved = 0;
  for (TupleRegister &Read : A.Reads) {
    if (passes(Moved))
      break;
    // Gives up when the empty slots run out or when one more read would put the previous tuple
    // over its own limits.
    if (Moved == Empty.size() || PreviousReads + Moved + 1 > Sarvoth::getClauseLimitB3() ||
        PreviousReads + Moved + 1 + EarlierWrites > Sarvoth::getClauseLimitB4())
      return false;
    if (!isGeneralRegister(Read.Reg))
      continue;
    if (Read.Producer && !C.Fresh) {
      auto [Clause, PSlot] = getPlacement(*Read.Producer);
      // The value must be in the register file a tuple early.
      if (Clause == Open && tupleOf(PSlot) + 3 > Tuple)
        continue;
      if (Clause == Open && tupleOf(PSlot) + 1 >= Tuple - 1 && isWideMultiplyUser(*Read.Producer->getInstr()))
        continue;
    }
    const MachineInstr &Reader = *Read.User->getInstr();
    // The operand must be able to name a temporary, both by its register class and by the
    // selectors it accepts.
    const MCOperandInfo &Info = Reader.getDesc().OpInfo[Read.OperandIndex];
    if (Info.RegClass < 0 || !TRI.getRegClass(Info.RegClass)->contains(Sarvoth::T0) ||
        !readsPreviousTemporary(Reader, Read.OperandIndex))
      continue;
    Read.MovedBy = int(Empty[Moved++]);
  }
  return passes(Moved);
}

// Returns how many slots the candidate must move on to keep its distance from producers in the
// open clause, or 0. It concerns units listed in WideMultiplyProducers.
unsigned SarvothPostRASchedDAG::producerDistance(const TupleCandidate &C) const {
  if (!WideMultiplyProducers.count(C.Unit))
    return 0;
  const TargetRegisterInfo &TRI = *ST.getRegisterInfo();
  MachineInstr &MI = *C.Unit->getInstr();
  unsigned Move = 0;
  for (const SDep &E : C.Unit->Preds) {
    if (E.getKind() != SDep::Data)
      continue;
    auto [Clause, P] = getPlacement(*E.getSUnit());
    if (Clause != Open)
      continue;
    bool Applies = isWideMultiplyUser(*E.getSUnit()->getInstr());
    for (const MachineOperand &MO : MI.explicit_uses())
      Applies |= MO.isReg() && E.isAssignedRegDep() && TRI.regsOverlap(MO.getReg(), E.getReg());
    if (!Applies)
      continue;
    // Either slot of the producer leads to the same place, the FMA slot two tuples later: a
    // producer in FMA slot 4 gives 4 + 4 = 8, one in ADD slot 5 gives 5 + 3 = 8.
    unsigned Need = P + (Clause->getSlotKind(P) == P_ADD ? 3 : 4);
    if (C.SlotIndex < Need)
      Move = std::max(Move, Need - C.SlotIndex);
  }
  return Move;
}

// Returns how far the candidate must move because it reads a value that is not in the register
// file yet and cannot come through a temporary. Producers in other clauses, or two or more tuples
// back, need no move.
unsigned SarvothPostRASchedDAG::unforwardableDistance(const TupleCandidate &C) const {
  const UnitData *D = infoOf(*C.Unit);
  if (C.Fresh || !D)
    return 0;
  unsigned Tuple = tupleOf(C.SlotIndex), Move = 0;
  auto need = [&](const UnitData &Reader) {
    for (const SourceRead &S : Reader.Sources) {
      for (SUnit *P : S.Producers) {
        if (P == Reader.Partner)
          continue;
        auto [Clause, PSlot] = getPlacement(*P);
        if (Clause != Open || tupleOf(PSlot) + 1 < Tuple)
          continue;
        // Within one tuple the value is not in the register file yet: the
        // operand must take it through a temporary.
        if (isForwardable(*P, S))
          continue;
        // The earliest tuple that can read the register file is two after the producer's. In a
        // clause starting at 0, with the producer in tuple 1 and the candidate in slot 4, Need is
        // 2 * 3 = 6 and the move is 2; the remainder keeps the slot kind.
        unsigned Need = Open->getFirstIndex() + 2 * (tupleOf(PSlot) + 2) + (C.SlotIndex % 2);
        if (Need > C.SlotIndex)
          Move = std::max(Move, Need - C.SlotIndex);
      }
    }
  };
  need(*D);
  // The ADD half of a pair goes beside its FMA half unasked: the FMA half
  // moves for the values the ADD half reads as well.
  if (D->Partner && unitOf(*C.Unit->getInstr()) == Sarvoth::UnitFMA)
    if (const UnitData *PD = infoOf(*D->Partner))
      need(*PD);
  return Move;
}

// Finds the first slot where the candidate may go, moving on until no check objects. With
// MayOpenClause it starts in the open clause and switches to a new one when the clause rules fail.
// Without it the clause is settled, and the unit is placed there in any case. The slot and the
// facts gathered on the way stay in C for isBetter and addUnit.
bool SarvothPostRASchedDAG::evaluate(TupleCandidate &C, bool MayOpenClause) {
  SUnit &U = *C.Unit;
  MachineInstr &MI = *U.getInstr();
  // Candidates are recycled, so whatever a previous unit left behind is cleared here.
  C.Fresh = false;
  C.TupleFor = ~0u;
  C.HasPair = false;
  C.Pair = FAUPairPlacement();
  C.Constants.reset();
  C.Analysis.clear();
  C.SlotIndex = startIndex();
  auto makeFresh = [&] {
    C.Fresh = true;
    C.FreshStart = freshStart();
    C.SlotIndex = C.FreshStart;
    C.Constants.reset();
    C.HasPair = false;
  };
  if (MayOpenClause && ForcedFresh)
    makeFresh();
  unsigned Base = ~0u;
  while (true) {
    SlotKind K = getSlotKind(U);
    if (K != P_None) {
      // Applied again on every round, since a move of one slot may land on the wrong kind. A unit
      // that fits either kind takes the slot as it comes.
      C.SlotIndex = std::max(C.SlotIndex, Queue.getDepth(U));
      if (K != P_FMA_or_ADD) {
        SlotKind Want = K == P_FMA_and_ADD || K == P_SEQ ? P_FMA : K;
        if (Open->getSlotKind(C.SlotIndex) != Want)
          ++C.SlotIndex;
      }
    }
    if (unitOf(MI) == Sarvoth::UnitNone)
      return true;
    // Remembers where the search began in this clause; it is forgotten on a switch to a new
    // clause, where counting starts afresh.
    if (Base == ~0u)
      Base = C.SlotIndex;
    // A unit alone in an empty stretch of slots meets every limit it can:
    // past two tuples of moving on it is placed as it stands.
    if ((C.Fresh || !MayOpenClause) && C.SlotIndex >= Base + 4)
      return true;
    // A fresh candidate skips these rules because they look at the open clause. They are applied
    // when packRegion evaluates the winner again in its new clause. In the open clause the search
    // is bounded as well, as running past the maximum number of tuples fails here.
    if (!C.Fresh && !checkClauseRules(C)) {
      if (MayOpenClause) {
        makeFresh();
        Base = ~0u;
      } else {
        ++C.SlotIndex;
      }
      continue;
    }
    // A failed check moves on by one slot, whereas the two distances give the slots needed
    // directly. checkWrites relies on the constant set that checkClauseRules has just prepared.
    unsigned Move = 0;
    if (!checkTupleConstants(C) || !checkSameTuple(C) || !checkWrites(C) || !checkReads(C))
      Move = 1;
    else if (!C.Fresh)
      Move = std::max(producerDistance(C), unforwardableDistance(C));
    if (!Move)
      return true;
    C.SlotIndex += Move;
    // A pairing of uniform halves was worked out for the tuple just left and must not be applied
    // to another.
    C.HasPair = false;
  }
}

//===----------------------------------------------------------------------===//
// Choosing.
//===----------------------------------------------------------------------===//

int SarvothPostRASchedDAG::compareUnits(const SUnit &B, const SUnit &C) const {
  // Compares two units by rules that need no slot: a positive result prefers C, a negative one
  // keeps B, and 0 leaves it open. packRegion calls it before evaluating C, so nothing here may
  // depend on an evaluation.
  const MachineInstr &BI = *B.getInstr(), &CI = *C.getInstr();
  const UnitData *BD = infoOf(B), *CD = infoOf(C);
  // C is tested first, so B is kept when both end the shader. The boundary and tuple-position
  // rules below settle such ties in the same way.
  if (CD ? CD->EndOfShader : Sarvoth::isEndOfShader(CI))
    return -1;
  if (BD ? BD->EndOfShader : Sarvoth::isEndOfShader(BI))
    return 1;
  // Once a clause has taken a chain, units of that chain go ahead of others.
  if (Open->ChainId != -1) {
    if (getChainId(B) == Open->ChainId)
      return -1;
    if (getChainId(C) == Open->ChainId)
      return 1;
  }
  auto isBoundary = [&](const UnitData *D, const MachineInstr &MI) {
    return D ? D->Boundary : MI.isCall() || TII.isSchedulingBoundary(MI, BB, MF);
  };
  if (isBoundary(CD, CI))
    return -1;
  if (isBoundary(BD, BI))
    return 1;
  if (propertyAUnit(*this, C) || propertyBUnit(*this, C))
    return -1;
  if (propertyAUnit(*this, B) || propertyBUnit(*this, B))
    return 1;
  return 0;
}

// Returns whether C should replace B. The rules are tried in turn and the first that tells them
// apart decides, so their order is their priority.
bool SarvothPostRASchedDAG::isBetter(const TupleCandidate &B, const TupleCandidate &C, unsigned MaxHeight) const {
  const MachineInstr &BI = *B.Unit->getInstr(), &CI = *C.Unit->getInstr();
  if (int Order = compareUnits(*B.Unit, *C.Unit))
    return Order > 0;
  // Within the same clause the lower slot wins; otherwise staying in the open clause beats
  // starting a new one.
  if (B.SlotIndex != C.SlotIndex) {
    if (B.Fresh == C.Fresh)
      return C.SlotIndex < B.SlotIndex;
    return !C.Fresh;
  }
  const auto &Discards = Queue.getDiscards();
  if (Discards.count(&BI) && Discards.count(&CI)) {
    // A result of 2 puts C first, any other nonzero result keeps B, and 0 passes the decision on.
    unsigned Order = compareInstrOrder(Discards, &BI, &CI);
    if (Order)
      return Order == 2;
  }
  if (B.Fresh != C.Fresh)
    return !C.Fresh;

  bool BM = isClauseMessage(getJudgedMessageProps(*B.Unit)), CM = isClauseMessage(getJudgedMessageProps(*C.Unit));
  if (BM != CM)
    return CM;
  SlotKind BK = getSlotKind(*B.Unit), CK = getSlotKind(*C.Unit);
  unsigned FMAOnly = Queue.getRemaining(P_FMA), ADDOnly = Queue.getRemaining(P_ADD);
  // One slot kind is treated as the bottleneck when twice the number of units bound to it reaches
  // the greatest height. With 6 ADD units, 3 FMA units and a height of 10, 12 >= 10 makes ADD the
  // scarce kind, and a unit that fits either slot loses if it would take an ADD slot.
  if (2 * std::max(FMAOnly, ADDOnly) >= MaxHeight) {
    SlotKind Loaded = ADDOnly > FMAOnly ? P_ADD : P_FMA;
    auto placedIn = [&](const TupleCandidate &X) { return X.Fresh ? P_FMA : Open->getSlotKind(X.SlotIndex); };
    if (BK != CK && BK == P_FMA_or_ADD && placedIn(B) == Loaded)
      return true;
    if (BK != CK && CK == P_FMA_or_ADD && placedIn(C) == Loaded)
      return false;
    // Next comes the unit that holds back more work for the scarce slot kind.
    unsigned BB2 = Queue.getBlockedByKind(*B.Unit, Loaded), CB = Queue.getBlockedByKind(*C.Unit, Loaded);
    if (BB2 != CB)
      return CB > BB2;
  }
  if (B.Unit->isScheduleHigh != C.Unit->isScheduleHigh)
    return C.Unit->isScheduleHigh;
  if (Queue.getOrder(*B.Unit) != Queue.getOrder(*C.Unit))
    return Queue.getOrder(*C.Unit) > Queue.getOrder(*B.Unit);
  if (Queue.getBlockedCount(*B.Unit) != Queue.getBlockedCount(*C.Unit))
    return Queue.getBlockedCount(*C.Unit) > Queue.getBlockedCount(*B.Unit);
  // A unit bound to one slot kind goes before a flexible one, which can still fill whichever slot
  // remains.
  if (BK != CK)
    return BK == P_FMA_or_ADD && CK != P_FMA_or_ADD;
  // More values taken through temporaries mean fewer reads from the register file.
  if (B.Analysis.ForwardedReads.size() != C.Analysis.ForwardedReads.size())
    return C.Analysis.ForwardedReads.size() > B.Analysis.ForwardedReads.size();
  bool BA = baseOf(BI) == Sarvoth::ADD_ATEST_CO_RRR, CA = baseOf(CI) == Sarvoth::ADD_ATEST_CO_RRR;
  if (BA != CA)
    return CA;
  // Node numbers are unique, so the result does not depend on the order in which the queue lists
  // the units.
  return C.Unit->NodeNum < B.Unit->NodeNum;
}

//===----------------------------------------------------------------------===//
// Placing.
//===----------------------------------------------------------------------===//

unsigned SarvothPostRASchedDAG::assignTemporary(SUnit &Producer, unsigned ProducerSlot, unsigned) {
  // All readers of one producer share its temporary.
  for (const TemporaryValue &T : Temporaries)
    if (T.Producer == &Producer)
      return T.Temporary;
  unsigned Tuple = tupleOf(ProducerSlot);
  // An FMA result can be read by the ADD slot beside it and by the next tuple, an ADD result by
  // the next tuple alone. In tuple 2 that makes the range 2 to 3 for FMA and just 3 for ADD.
  unsigned FirstTuple = Open->getSlotKind(ProducerSlot) == P_FMA ? Tuple : Tuple + 1, LastTuple = Tuple + 1;
  for (unsigned J = 0; J < Sarvoth::getTemporaryCount(); ++J) {
    bool Taken = false;
    // A temporary can be used again as soon as the tuple ranges, both ends included, no longer
    // overlap.
    for (const TemporaryValue &T : Temporaries)
      Taken |= T.Temporary == J && T.FirstTuple <= LastTuple && FirstTuple <= T.LastTuple;
    if (!Taken) {
      Temporaries.push_back({&Producer, J, FirstTuple, LastTuple});
      return J;
    }
  }
  report_fatal_error("internal compiler error: no temporary left for a forwarded value", false);
}

// Makes both operands name the single word that now holds the two halves. The candidate must carry
// a pair found by checkTupleConstants.
void SarvothPostRASchedDAG::rewriteFAUPair(TupleCandidate &C) {
  auto [Word, LowWord, HighWord] = FAU->getSlot(C.Pair);
  (void)HighWord;
  // An external-symbol operand keeps this pointer and does not copy the text, so the name has to
  // outlive the instruction.
  const char *Name = Sarvoth::getUniformSlotName(Word);
  for (unsigned I = 0; I < 2; ++I) {
    MachineOperand &MO = C.PairInstr[I]->getOperand(C.PairOperand[I]);
    bool Low = C.PairWord[I] == LowWord;
    MO.ChangeToES(Name, Low ? SarvothOperandFlags::LowWord : SarvothOperandFlags::HighWord);
  }
}

// Carries out the moves that moveReadsToPreviousTuple planned, replacing a NOP of the previous
// tuple with a move into a temporary. It runs after padding, so the chosen slots already hold
// NOPs.
void SarvothPostRASchedDAG::issueMovedReads(SarvothSchedClause &Clause, TupleCandidate &C) {
  for (TupleRegister &Read : C.Analysis.Reads) {
    if (Read.MovedBy < 0)
      continue;
    SUnit *Slot = Clause.getSlot(unsigned(Read.MovedBy));
    if (!isNopUnit(Slot))
      continue;
    // The empty slot reads the register into a temporary for the next tuple.
    MachineInstr &Nop = *Slot->getInstr();
    bool FMASlot = Clause.getSlotKind(unsigned(Read.MovedBy)) == P_FMA;
    unsigned Opcode = FMASlot ? Sarvoth::FMA_MOV_i32_R : Sarvoth::ADD_MOV_i32_R;
    SarvothMIBuilder &B = TII.getMIBuilder();
    B.MBB = BB;
    B.InsertPt = &Nop;
    buildMIBefore(B, Opcode);
    B.MI->addOperand(MF, MachineOperand::CreateReg(Sarvoth::RN, /*isDef=*/true));
    addISARegOperand(B, Read.Reg, 0);
    B.finish(0);
    MachineInstr *Move = B.MI;
    // The unit keeps its place in the clause and in Sequence and just gets another instruction; it
    // is switched over before the NOP is erased.
    Slot->setInstr(Move);
    Nop.eraseFromParent();
    unsigned J = assignTemporary(*Slot, unsigned(Read.MovedBy), Clause.getFirstIndex());
    MachineOperand *Mod = destinationModifier(*Move);
    Mod->setImm(int64_t(Sarvoth::encodeTemporary(uint64_t(Mod->getImm()), Sarvoth::T0 + J)));
    // Every operand of the tuple that reads the register from the register
    // file takes the temporary. One that takes the register's new value
    // through a temporary (from the FMA slot beside it, or the tuple before)
    // reads another value and keeps its own forwarding.
    SUnit *Units[2];
    Clause.getTupleWith(C.Analysis.TupleStart, Units, false, nullptr);
    // The clause does not contain the candidate yet, because addUnit appends it after commitTuple,
    // so it is put into its slot by hand.
    Units[C.SlotIndex % 2] = C.Unit;
    auto takesForwardedValue = [&](const SUnit *SU, unsigned Index) {
      for (const TupleRegister &F : C.Analysis.ForwardedReads)
        if (F.User == SU && F.OperandIndex == Index)
          return true;
      return false;
    };
    for (SUnit *SU : Units) {
      if (!SU || isNopUnit(SU))
        continue;
      MachineInstr &MI = *SU->getInstr();
      for (OperandRoleIterator It(&MI.getDesc(), OperandRoleIterator::Sources); !It.atEnd(); ++It)
        if (It.getIndex() < MI.getNumOperands() && MI.getOperand(It.getIndex()).isReg() &&
            MI.getOperand(It.getIndex()).getReg() == Read.Reg && readsPreviousTemporary(MI, It.getIndex()) &&
            !takesForwardedValue(SU, It.getIndex()))
          ForwardedReads.push_back({&MI, It.getIndex(), Move, J});
    }
  }
}

// Notes which operands of the newly placed unit take a temporary and assigns one to each producer.
// Reads of the tuple's other unit were handled when that unit was placed, and values from the
// partner are left out.
void SarvothPostRASchedDAG::recordForwardedReads(SarvothSchedClause &Clause, TupleCandidate &C, SUnit &Unit) {
  for (const TupleRegister &Read : C.Analysis.ForwardedReads) {
    if (Read.User != &Unit || !Read.Producer || Read.Producer == getPartner(Unit))
      continue;
    auto [PClause, PSlot] = getPlacement(*Read.Producer);
    if (PClause != &Clause)
      continue;
    unsigned J = assignTemporary(*Read.Producer, PSlot, Clause.getFirstIndex());
    ForwardedReads.push_back({Unit.getInstr(), Read.OperandIndex, Read.Producer->getInstr(), J});
  }
}

// Updates the clause for the unit about to be appended: chain, message, discard, uniform pair and
// temporaries. It must run before the unit joins Slots and after addUnit has settled the clause
// width, which the message test relies on.
void SarvothPostRASchedDAG::commitTuple(SarvothSchedClause &C, TupleCandidate &Cand) {
  SUnit &U = *Cand.Unit;
  MachineInstr &MI = *U.getInstr();
  if (C.ChainId == -1)
    C.ChainId = getChainId(U);
  unsigned Props = getJudgedMessageProps(U);
  if (isClauseMessage(Props)) {
    // The wide marker and the message indicator share a field: a clause
    // holds one or the other.
    if (C.is64Bit())
      report_fatal_error("internal compiler error: a message in a 64-bit clause", false);
    C.HasMessage = true;
    if (int32_t Flag = Sarvoth::getMessageIndicatorFlagId(Props & 0x1F))
      C.setHeader(Flag);
    // checkClauseRules uses this list to keep readers of the message's register out of the clause.
    int Staging = stagingOperand(MI, Props);
    if (Staging >= 0 && MI.getOperand(Staging).getReg())
      C.StagingRegs.push_back(MI.getOperand(Staging).getReg());
  }
  if (isDiscard(MI))
    C.HasDiscard = true;
  if (Cand.HasPair)
    rewriteFAUPair(Cand);
  issueMovedReads(C, Cand);
  // A temporary the instruction writes for its partner stays taken.
  if (MachineOperand *Mod = destinationModifier(MI))
    if (unsigned Field = unsigned(Mod->getImm()) & 0xF)
      if (Field <= Sarvoth::getTemporaryCount()) {
        // The field is the temporary number plus one, so field 2 reserves temporary 1 for this
        // tuple and the next.
        unsigned Tuple = tupleOf(Cand.SlotIndex);
        Temporaries.push_back({&U, Field - 1, Tuple, Tuple + 1});
      }
  recordForwardedReads(C, Cand, U);
}

// Puts the chosen unit into the next slot of the clause. The clause must already be padded up to
// Cand.SlotIndex, as the unit is simply appended. A unit that takes no slot just joins Sequence.
void SarvothPostRASchedDAG::addUnit(SarvothSchedClause &C, TupleCandidate &Cand) {
  SUnit &U = *Cand.Unit;
  MachineInstr &MI = *U.getInstr();
  Sequence.push_back(&U);
  if (unitOf(MI) == Sarvoth::UnitNone)
    return;
  // Done first, so that everything below sees the opcode that stays in the slot.
  convertToSlotUnit(U, Cand.SlotIndex);
  if (isWide(MI) && !C.is64Bit()) {
    if (C.HasMessage)
      report_fatal_error("internal compiler error: a 64-bit unit in a message clause", false);
    C.setHeader(ShaderFlow::C64);
  }
  commitTuple(C, Cand);
  C.Slots.push_back(&U);
  UnitData &D = UnitInfo[U.NodeNum];
  D.Clause = &C;
  D.Slot = Cand.SlotIndex;
  // startIndex never goes below this slot.
  LastPlacedSlot = Cand.SlotIndex;
  // A null set means that the unit added no constants, and the clause keeps the set it has.
  if (Cand.Constants)
    C.Constants = std::move(Cand.Constants);
  // An instruction that works on both units without a partner fills its
  // tuple alone.
  if (unitOf(MI) == Sarvoth::UnitPair && !getPartner(U))
    padWithNops(C, Cand.SlotIndex + 2, &U);
}

// Hands out a recycled candidate if there is one. Its fields still hold the values of the previous
// use and must be reset by the caller or by evaluate.
TupleCandidate *SarvothPostRASchedDAG::newCandidate() {
  if (FreeCandidates.empty()) {
    CandidatePool.push_back(std::make_unique<TupleCandidate>());
    return CandidatePool.back().get();
  }
  TupleCandidate *C = FreeCandidates.back();
  FreeCandidates.pop_back();
  return C;
}

// Frees the constant set at once and keeps the rest for reuse. The caller must not use C
// afterwards, as the next newCandidate may return it.
void SarvothPostRASchedDAG::releaseCandidate(TupleCandidate *C) {
  C->Constants.reset();
  FreeCandidates.push_back(C);
}

// Places one unit per round until the queue is empty: it picks the best candidate, closes the open
// clause if the unit needs a new one, pads up to its slot, adds it and tells the queue, which may
// make further units available.
void SarvothPostRASchedDAG::packRegion() {
  if (SUnits.empty())
    return;
  openClause(0, RegionBegin == BB->begin(), nullptr);
  while (!Queue.empty()) {
    TupleCandidate *Best = nullptr;
    if (PendingPartner && PendingPartner->isAvailable) {
      // The ADD half of a pair takes the slot beside its FMA half.
      Best = newCandidate();
      Best->Unit = PendingPartner;
      Best->Fresh = false;
      Best->SlotIndex = getPlacement(*getPartner(*PendingPartner)).second + 1;
      Best->Analysis.clear();
      Best->TupleFor = ~0u;
      Best->Analysis.TupleStart = Best->SlotIndex & ~1u;
      Best->Constants.reset();
      Best->HasPair = false;
      // The partner skips evaluation, but commitTuple still needs its list of forwarded reads.
      collectTupleReads(*Best);
    } else {
      // The greatest height among the available units is what isBetter measures the load of the
      // slot kinds against.
      unsigned MaxHeight = 0;
      for (SUnit *SU : Queue.getAvailable())
        MaxHeight = std::max(MaxHeight, SU->getHeight());
      // ForcedFresh passes the answer on to evaluate, so it is worked out once per round. The
      // local copy lets the shortcut below compare only with a best candidate of the same kind.
      bool AllFresh = ForcedFresh = forcesFreshClause();
      for (SUnit *SU : Queue.getAvailable()) {
        // A unit that cannot reach the best's slot loses to it whatever its
        // evaluation finds: the slot rule decides before any later one.
        if (Best && !compareUnits(*Best->Unit, *SU) && Best->Fresh == AllFresh &&
            lowestSlot(*SU, AllFresh) > Best->SlotIndex)
          continue;
        TupleCandidate *C = newCandidate();
        C->Unit = SU;
        evaluate(*C, /*MayOpenClause=*/true);
        if (!Best || isBetter(*Best, *C, MaxHeight)) {
          if (Best)
            releaseCandidate(Best);
          Best = C;
        } else {
          releaseCandidate(C);
        }
      }
    }
    PendingPartner = nullptr;
    SUnit &U = *Best->Unit;
    Queue.remove(&U);
    if (Best->Fresh) {
      // close may add padding, so the real start of the next clause can lie beyond the slot
      // estimated in the candidate. The unit is therefore evaluated again below.
      unsigned Next = close(*Open);
      openClause(Next, false, &U);
      ForcedFresh = false;
      // Placed again in the new, empty clause.
      evaluate(*Best, /*MayOpenClause=*/false);
    }
    // A clause's slots are contiguous, so the gap before the chosen slot is filled first. This
    // also provides the NOPs that issueMovedReads replaces.
    if (unitOf(*U.getInstr()) != Sarvoth::UnitNone)
      padWithNops(*Open, Best->SlotIndex, &U);
    addUnit(*Open, *Best);
    U.isScheduled = true;
    Queue.placed(&U, Best->SlotIndex);
    // After an FMA half, the next round takes its ADD half without a comparison, provided it is
    // available by then, so that no other unit gets between them.
    if (SUnit *P = getPartner(U))
      if (unitOf(*U.getInstr()) == Sarvoth::UnitFMA && !P->isScheduled)
        PendingPartner = P;
    releaseCandidate(Best);
  }
  // The last clause has no successor to trigger its closing, so it is completed here.
  close(*Open);
}
