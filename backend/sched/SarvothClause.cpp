//===- SarvothClause.cpp - Clauses of FMA/ADD tuples ----------------------===//

#include "SarvothClause.h"

#include "SarvothClauseLimits.h"
#include "SarvothISAInfo.h"
#include "SarvothInstrProperties.h"
#include "SarvothMachineFunctionInfo.h"
#include "SarvothPostRASchedDAG.h"
#include "SarvothShaderFlow.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/Support/ErrorHandling.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;

//===----------------------------------------------------------------------===//
// The size rule and the wait rule.
//===----------------------------------------------------------------------===//

unsigned Sarvoth::getClauseWordCount(unsigned T, unsigned K, unsigned Mode) {
  // Outside mode 1 two 32-bit constants share a slot and an odd one still takes a whole slot: K =
  // 3 counts as 2.
  return getClauseWordsWithConstants(T, Mode == 1 ? K : (K + 1) / 2);
}

bool Sarvoth::clauseHasRoomFor(unsigned N, unsigned K, unsigned Mode) {
  // The tuple count once one more slot is filled. N = 4 opens a third tuple (4 / 2 + 1 = 3), and N
  // = 5 fills that tuple's second slot, so T stays 3.
  unsigned T = N / 2 + 1;
  return T <= getMaxTuplesPerClause() && clauseFits(T, Mode == 1 ? K : (K + 1) / 2);
}

namespace {
bool isOneOf(unsigned Opcode, std::initializer_list<unsigned> List) {
  for (unsigned X : List)
    if (X == Opcode)
      return true;
  return false;
}
} // namespace

bool Sarvoth::getRequiredWaitMask(const SarvothMachineFunctionInfo *FuncInfo, unsigned Opcode, uint32_t &Mask,
                                  const unsigned *MessageProps) {
  // Comparing base opcodes lets one list entry stand for all opcodes that share the base.
  unsigned Base = getSarvothISAInfo().getBaseOpcode(Opcode);
  if (Base == ADD_BARRIER) {
    // Bits 0 to 5: a barrier waits for dependency slots 0 through 5.
    Mask = 63;
    return true;
  }
  if (isOneOf(Base, {ADD_COPY_SMASK_R, ADD_ATEST_CO_RRR, FMA_AND_SMASK_RR})) {
    Mask = 64;
    return true;
  }
  if (isOneOf(Base, {ADD_BLEND_CO_v4f16_RRRR,         ADD_BLEND_CO_v4f32_RRRR,         ADD_BLEND_CO_v4i32_RRRR,
                     ADD_BLEND_FRAG_v4f16_RRRR,       ADD_BLEND_FRAG_v4f32_RRRR,       ADD_BLEND_FRAG_v4i32_RRRR,
                     ADD_BLEND_D1_D3D_v4f16_RRRR,     ADD_BLEND_D1_D3D_v4f32_RRRR,     ADD_BLEND_D1_D3D_v4i32_RRRR,
                     ADD_BLEND_D1_D2_D3D_v4f16_RRRR,  ADD_BLEND_D1_D2_D3D_v4f32_RRRR,  ADD_BLEND_D1_D2_D3D_v4i32_RRRR,
                     ADD_BLEND_Q1_D3D_v4f16_RRRR,     ADD_BLEND_Q1_D3D_v4f32_RRRR,     ADD_BLEND_Q1_D3D_v4i32_RRRR,
                     ADD_BLEND_Q1_Q2_D3D_v4f16_RRRR,  ADD_BLEND_Q1_Q2_D3D_v4f32_RRRR,  ADD_BLEND_Q1_Q2_D3D_v4i32_RRRR})) {
    // 193 is 128 + 64 + 1, so these opcodes wait for slots 7, 6 and 0.
    Mask = 193;
    return true;
  }
  if (isOneOf(Base, {ADD_LD_TILE_CO_i16_RRR, ADD_LD_TILE_CO_i32_RRR, ADD_LD_TILE_CO_i48_RRR,
                     ADD_LD_TILE_CO_i64_RRR, ADD_LD_TILE_CO_i96_RRR, ADD_LD_TILE_CO_i128_RRR,
                     ADD_ST_TILE_CO_i16_RRRR, ADD_ST_TILE_CO_i32_RRRR, ADD_ST_TILE_CO_i48_RRRR,
                     ADD_ST_TILE_CO_i64_RRRR, ADD_ST_TILE_CO_i96_RRRR, ADD_ST_TILE_CO_i128_RRRR})) {
    // Tile accesses in a Blend shader ask for no wait. A null FuncInfo counts as any other shader
    // kind.
    if (FuncInfo && FuncInfo->getShaderKind() == Blend)
      return false;
    // Without a property word Kind matches neither case below. The function then returns true with
    // Mask untouched, as it does for other kinds, so the caller has to give Mask a value first.
    unsigned Kind = MessageProps ? *MessageProps & 0x1F : ~0u;
    if (Kind == 15)
      Mask = 64;
    else if (Kind == 12)
      Mask = 128;
    return true;
  }
  return false;
}

int32_t Sarvoth::getMessageIndicatorFlagId(unsigned Kind) {
  StringRef Name = getMessageIndicatorFlag(Kind);
  const ShaderFlowFlag *Flag = Name.empty() ? nullptr : ShaderFlow::findFlag(Name);
  return Flag ? Flag->Id : 0;
}

void Sarvoth::reportInvalidClauseHeader(const std::string &Message) {
  errs() << "Error: " << Message << "\n";
  report_fatal_error("internal compiler error: invalid clause header", false);
}

//===----------------------------------------------------------------------===//
// Clauses.
//===----------------------------------------------------------------------===//

SarvothClause::SarvothClause(SarvothClauseBlock &Owner, unsigned FirstIndex)
    : Owner(&Owner), FirstIndex(FirstIndex), Header(ShaderFlow::getDefaultHeader()) {
  // In a reversed block the ADD slot comes first in each tuple. getSlotKind reads this order by
  // the parity of the slot index.
  SlotOrder[0] = Owner.Reversed ? P_ADD : P_FMA;
  SlotOrder[1] = Owner.Reversed ? P_FMA : P_ADD;
}

SarvothClause::~SarvothClause() = default;

void SarvothClause::print() const {
  errs() << "Clause " << ShaderFlow::print(getHeader(), 0) << " " << ShaderFlow::print(getHeader(), 1);
}

void SarvothClause::storeHeader(uint64_t Word) { Header = Word; }

uint64_t SarvothClause::setHeader(int32_t FieldId, ArrayRef<int64_t> Values) {
  // This pseudo field is not part of the header word: only Width changes, and the word is returned
  // as it stands.
  if (FieldId == Mark32BitField) {
    Width = Clause32;
    return getHeader();
  }
  std::string Message;
  // The new word is computed on a copy and stored only after the validator accepts it, so neither
  // the header nor Width ever holds a rejected combination. storeHeader is virtual and decides
  // where the word goes.
  uint64_t Word = ShaderFlow::setField(getHeader(), FieldId, Values, Message);
  if (!Message.empty())
    Sarvoth::reportInvalidClauseHeader(Message);
  if (FieldId == ShaderFlow::C64)
    Width = Clause64;
  storeHeader(Word);
  return Word;
}

SarvothSchedClause::SarvothSchedClause(SarvothClauseBlock &Owner, unsigned FirstIndex, SarvothPostRASchedDAG &DAG,
                                       MachineInstr *HeaderInstr, unsigned RegionUnits, bool FirstInRegion,
                                       bool InEntryBlock)
    : SarvothClause(Owner, FirstIndex), DAG(&DAG), Constants(new(DAG.getSetPool()) ClauseConstantSet()),
      FirstInRegion(FirstInRegion), InEntryBlock(InEntryBlock), ISAInfo(&getSarvothISAInfo()),
      HeaderInstr(HeaderInstr) {}

void SarvothSchedClause::storeHeader(uint64_t Word) {
  Header = Word;
  // The CLAUSE_BEGIN operand mirrors the member, so the emitted header follows each change. The
  // constructor does not write it: the default header reaches the instruction only with the first
  // store.
  if (HeaderInstr)
    HeaderInstr->getOperand(0).setImm(int64_t(Word));
}

void SarvothSchedClause::getTupleWith(unsigned SlotIndex, SUnit *Out[2], bool Fresh, SUnit *Candidate) const {
  Out[0] = Out[1] = nullptr;
  if (!Fresh && SlotIndex >= FirstIndex) {
    // Rounds down to the tuple's first slot. With FirstIndex 4 and SlotIndex 7 the offset 3
    // becomes 2, so local slots 2 and 3 are copied; slots not yet reached stay null.
    unsigned At = (SlotIndex - FirstIndex) & ~1u;
    for (unsigned K = 0; K < 2 && At + K < Slots.size(); ++K)
      Out[K] = Slots[At + K];
  }
  if (!Candidate)
    return;
  Out[SlotIndex % 2] = Candidate;
  // A partner is brought in only when the candidate is the FMA half, and it then replaces whatever
  // the ADD slot held. An ADD candidate leaves the FMA slot as placed.
  if (SUnit *Partner = DAG->getPartner(*Candidate))
    if (getSarvothISAInfo().getUnit(DAG->getInstr(*Candidate).getOpcode()) == Sarvoth::UnitFMA)
      Out[1] = Partner;
}

uint64_t SarvothBundleClause::getHeader() const {
  // The instruction's operand takes precedence, so a header changed directly on the instruction is
  // seen here; the member serves clauses without a header instruction.
  return HeaderInstr ? uint64_t(HeaderInstr->getOperand(0).getImm()) : Header;
}

void SarvothBundleClause::storeHeader(uint64_t Word) {
  Header = Word;
  if (HeaderInstr)
    HeaderInstr->getOperand(0).setImm(int64_t(Word));
}

void SarvothBundleClause::addInstr(MachineInstr &MI, unsigned SlotIndex) {
  Instrs.push_back(&MI);
  // Instrs is indexed from the clause's start, while InstrIndex records the slot index counted
  // across the block.
  Owner->InstrIndex[&MI] = {this, SlotIndex};
}

void SarvothBundleClause::getTuple(int N, SmallVectorImpl<MachineInstr *> &Out) const {
  if (N < 0)
    return;
  // The second bound allows a half tuple: with five instructions, N = 2 appends just one.
  for (unsigned I = 2 * unsigned(N); I < 2 * unsigned(N) + 2 && I < Instrs.size(); ++I)
    Out.push_back(Instrs[I]);
}

void SarvothBundleClause::setDependencySlot(int Slot) {
  DependencySlot = Slot;
  // Without a header instruction only the member is recorded, and the cached header word keeps its
  // old field.
  if (HeaderInstr)
    storeHeader(ShaderFlow::setFieldValue(getHeader(), ShaderFlow::DependencySlot, uint64_t(Slot)));
}

unsigned SarvothBundleClause::init(MachineInstr &From) {
  MachineBasicBlock &MBB = *From.getParent();
  MachineBasicBlock::instr_iterator I = From.getIterator(), E = MBB.instr_end();
  while (I != E && I->getOpcode() != TargetOpcode::BUNDLE)
    ++I;
  // No bundle is left, so the clause stays empty and the next one would start at the same index.
  if (I == E)
    return FirstIndex;
  BundleInstr = &*I;
  for (++I; I != E && I->getOpcode() != TargetOpcode::BUNDLE; ++I) {
    if (I->getOpcode() == Sarvoth::CLAUSE_BEGIN) {
      HeaderInstr = &*I;
      ++I;
      break;
    }
  }
  if (HeaderInstr && HeaderInstr->getNumOperands() && HeaderInstr->getOperand(0).isImm()) {
    Header = uint64_t(HeaderInstr->getOperand(0).getImm());
    // Only a set C64 field decides the width; otherwise it stays ClauseUndecided, not Clause32.
    if (ShaderFlow::getField(Header, ShaderFlow::C64))
      Width = Clause64;
  } else {
    // A header without an immediate operand is dropped, so later reads and stores use the cached
    // word instead of a missing operand.
    HeaderInstr = nullptr;
  }
  const SarvothISAInfo &ISA = getSarvothISAInfo();
  unsigned Count = 0;
  for (; I != E && I->getOpcode() != TargetOpcode::BUNDLE; ++I) {
    // Instructions without a unit occupy no slot and must not shift the indices of those after
    // them.
    if (ISA.getUnit(I->getOpcode()) == Sarvoth::UnitNone)
      continue;
    const MachineInstr *List[] = {&*I};
    unsigned Kind = Sarvoth::getMessageKind(List);
    // A clear bit 0x10 marks a message. The initial MessageKind, 112, has that bit set, so a
    // clause without messages still reads as having none; with several messages the last one wins.
    if (!(Kind & 0x10)) {
      MessageInstr = &*I;
      MessageKind = Kind & 0x1F;
    }
    if (I->isBranch(MachineInstr::AnyInBundle))
      BranchInstr = &*I;
    addInstr(*I, FirstIndex + Count);
    ++Count;
  }
  return FirstIndex + Count;
}

//===----------------------------------------------------------------------===//
// Blocks.
//===----------------------------------------------------------------------===//

void SarvothClauseBlock::clear() {
  Clauses.clear();
  // The index holds raw pointers to the clauses just destroyed, so the two must be emptied
  // together.
  InstrIndex.clear();
  SlotClasses.clear();
}

SlotKind SarvothClauseBlock::getSlotKind(const SUnit &SU, bool HasPartner) const {
  if (HasPartner)
    return P_FMA_and_ADD;
  // A node number past the table, as LLVM's boundary units have, falls back to the opcode's own
  // unit.
  uint32_t Class = SU.NodeNum < SlotClasses.size() ? SlotClasses[SU.NodeNum] : uint32_t(OwnUnit);
  switch (Class) {
  case EitherUnit:
    return P_FMA_or_ADD;
  case OnlyFMA:
    return P_FMA;
  case OnlyADD:
    return P_ADD;
  default:
    return SU.getInstr() ? SlotKind(getSarvothISAInfo().getUnit(SU.getInstr()->getOpcode())) : P_None;
  }
}

// A unit's own kind is its opcode's unit field, read as a slot kind.
static_assert(unsigned(P_None) == Sarvoth::UnitNone && unsigned(P_FMA) == Sarvoth::UnitFMA &&
                  unsigned(P_ADD) == Sarvoth::UnitADD && unsigned(P_FMA_and_ADD) == Sarvoth::UnitPair &&
                  unsigned(P_SEQ) == Sarvoth::UnitSequence,
              "slot kinds 0 to 4 are the unit field's values");

SarvothClauseBlockMap::SarvothClauseBlockMap(MachineFunction &MF) {
  // Indexed by block number; numbers no longer in use keep a null entry.
  Blocks.assign(MF.getNumBlockIDs(), nullptr);
  for (MachineBasicBlock &MBB : MF) {
    Blocks[MBB.getNumber()] = &MBB;
    // The entry goes into the map before its clauses are built, because each clause keeps a
    // pointer to it and map nodes do not move.
    auto Inserted = Entries.emplace(&MBB, SarvothClauseBlock(&MBB, false));
    collectBlockClauses(Inserted.first->second);
  }
}

void SarvothClauseBlockMap::collectBlockClauses(SarvothClauseBlock &Entry) {
  unsigned Index = 0;
  for (MachineInstr &MI : *Entry.Block) {
    auto Clause = std::make_unique<SarvothBundleClause>(Entry, Index);
    SarvothBundleClause &C = *Clause;
    Entry.Clauses.push_back(std::move(Clause));
    // Each clause starts where the last one ended: clauses of 6 and 4 slots start at 0 and 6, and
    // the next would start at 10.
    Index = C.init(MI);
  }
}
