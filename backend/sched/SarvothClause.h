//===- SarvothClause.h - Clauses of FMA/ADD tuples ---------------*- C++ -*-===//
//
// The GPU runs code in clauses: a 64-bit header word (a ShaderFlow word) and
// one to eight tuples, each one instruction on the FMA unit and one on the
// ADD unit issued together. The post-RA scheduler fills SarvothSchedClause
// objects slot by slot and emits every clause as an instruction bundle:
//
//   BUNDLE, CLAUSE_BEGIN <header>, FMA slot 0, ADD slot 0, FMA slot 1, ...
//
// Empty slots hold the NOP of the clause's width, so a finished clause has an
// even number of slot instructions. Later passes read the bundles back as
// SarvothBundleClause objects through a SarvothClauseBlockMap.
//
// Slot indices count the slots of a scheduling region from 0: even indices
// are FMA slots, odd indices ADD slots.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SCHED_SARVOTHCLAUSE_H
#define SARVOTH_SCHED_SARVOTHCLAUSE_H

#include "SarvothClauseConstantSet.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace llvm {
class MachineBasicBlock;
class MachineFunction;
class MachineInstr;
class SarvothISAInfo;
class SarvothMachineFunctionInfo;
class SarvothPostRASchedDAG;
class SUnit;
class SarvothClauseBlock;

/// Which unit an instruction may use. Values 0 to 4 are the unit field of
/// an opcode's target flags; P_FMA_or_ADD is given by the scheduler.
enum SlotKind : uint8_t {
  P_None = 0,
  P_FMA = 1,
  P_ADD = 2,
  P_FMA_and_ADD = 3,
  P_SEQ = 4,
  P_FMA_or_ADD = 5,
};
constexpr unsigned NumSlotKinds = 6;

/// The width of a clause: undecided until its first unit or its padding.
enum ClauseWidth : int32_t { Clause32 = 0, Clause64 = 1, ClauseUndecided = 3 };

/// Pseudo field id of setHeader: marks the clause 32-bit.
constexpr int32_t Mark32BitField = 1;

class SarvothClause {
public:
  SarvothClause(SarvothClauseBlock &Owner, unsigned FirstIndex);
  virtual ~SarvothClause();

  virtual unsigned getTupleCount() const = 0;
  /// Writes "Clause " and the two printed parts of the header to the error
  /// stream; the clause kinds below print nothing.
  virtual void print() const;
  virtual uint64_t getHeader() const { return Header; }
  /// Sets a ShaderFlow field through the checked setter; field 1 only marks
  /// the clause 32-bit. An invalid combination stops compilation with
  /// "Error: " and the validator's message.
  virtual uint64_t setHeader(int32_t FieldId, ArrayRef<int64_t> Values = {});

  SarvothClauseBlock &getOwner() const { return *Owner; }
  unsigned getFirstIndex() const { return FirstIndex; }
  /// The kind of slot I of any tuple.
  SlotKind getSlotKind(unsigned SlotIndex) const { return SlotOrder[SlotIndex % 2]; }
  ClauseWidth getWidth() const { return Width; }
  bool is64Bit() const { return Width == Clause64; }

protected:
  /// Stores a new header word where the clause keeps it.
  virtual void storeHeader(uint64_t Word);

  SarvothClauseBlock *Owner;
  unsigned FirstIndex;
  SlotKind SlotOrder[2];
  uint64_t Header;
  ClauseWidth Width = ClauseUndecided;
};

/// A clause while the post-RA scheduler fills it.
class SarvothSchedClause : public SarvothClause {
public:
  SarvothSchedClause(SarvothClauseBlock &Owner, unsigned FirstIndex, SarvothPostRASchedDAG &DAG,
                     MachineInstr *HeaderInstr, unsigned RegionUnits, bool FirstInRegion, bool InEntryBlock);

  unsigned getTupleCount() const override { return (Slots.size() + 1) / 2; }
  void print() const override {}

  /// A region opens a clause every few instructions: their blocks come from
  /// the scheduler's pool (`new (Pool) SarvothSchedClause(...)`).
  static void *operator new(size_t Size, SarvothBlockPool &Pool) { return Pool.allocate(Size); }
  static void operator delete(void *P) { SarvothBlockPool::release(P); }
  static void operator delete(void *P, SarvothBlockPool &) { SarvothBlockPool::release(P); }

  /// The two slots of the tuple that holds absolute slot SlotIndex, as they
  /// would be with Candidate placed there (and its partner beside it when
  /// Candidate takes the FMA slot). A fresh look ignores the placed slots.
  void getTupleWith(unsigned SlotIndex, SUnit *Out[2], bool Fresh, SUnit *Candidate) const;

  /// The index after the last slot.
  unsigned getEndIndex() const { return FirstIndex + Slots.size(); }
  /// The slot at absolute index I, or null when empty or not reached.
  SUnit *getSlot(unsigned I) const {
    return I >= FirstIndex && I < getEndIndex() ? Slots[I - FirstIndex] : nullptr;
  }
  /// Marks the width once decided.
  void setWidth(ClauseWidth W) { Width = W; }

  SmallVector<SUnit *, 16> Slots;
  SarvothPostRASchedDAG *DAG;
  bool HasMessage = false;
  bool HasDiscard = false;
  std::unique_ptr<ClauseConstantSet> Constants;
  /// 1: constants count 64-bit slots; any other value: 32-bit constants,
  /// paired two to a slot.
  uint32_t ConstantMode = 3;
  uint32_t Counters[2] = {0, 0};
  bool FirstInRegion;
  bool InEntryBlock;
  const SarvothISAInfo *ISAInfo;
  MachineInstr *HeaderInstr;
  int32_t ChainId = -1;
  /// The staging registers of the clause's message instructions.
  SmallVector<unsigned, 2> StagingRegs;

protected:
  void storeHeader(uint64_t Word) override;
};

/// A finished clause bundle of a block, read back.
class SarvothBundleClause : public SarvothClause {
public:
  SarvothBundleClause(SarvothClauseBlock &Owner, unsigned FirstIndex) : SarvothClause(Owner, FirstIndex) {}

  unsigned getTupleCount() const override { return (Instrs.size() + 1) / 2; }
  void print() const override {}
  /// Read from the header instruction, not from the cached copy.
  uint64_t getHeader() const override;

  /// Reads the clause whose bundle is the first at or after From; returns
  /// the slot index the next clause starts at.
  unsigned init(MachineInstr &From);
  /// Appends slot instructions 2N (FMA) and 2N + 1 (ADD); N = -1 adds none.
  void getTuple(int N, SmallVectorImpl<MachineInstr *> &Out) const;
  void addInstr(MachineInstr &MI, unsigned SlotIndex);
  /// Records the clause's dependency slot and writes "ds" into its header.
  void setDependencySlot(int Slot);

  MachineInstr *BundleInstr = nullptr;
  MachineInstr *HeaderInstr = nullptr;
  MachineInstr *MessageInstr = nullptr;
  MachineInstr *BranchInstr = nullptr;
  uint8_t MessageKind = 112;
  SmallVector<MachineInstr *, 16> Instrs;
  int32_t DependencySlot = -1;
  /// Kept for the clause's users, who define its content.
  std::map<unsigned, unsigned> UserData;

protected:
  void storeHeader(uint64_t Word) override;
};

/// The clauses of one basic block.
class SarvothClauseBlock {
public:
  explicit SarvothClauseBlock(MachineBasicBlock *Block = nullptr, bool Reversed = false)
      : Block(Block), Reversed(Reversed) {}

  /// Destroys every clause and empties the index and the slot classes.
  void clear();

  /// Slot classes: 0 the opcode's own unit, 1 either unit, 2 only the FMA
  /// form, 3 only the ADD form.
  enum SlotClass : uint32_t { OwnUnit = 0, EitherUnit = 1, OnlyFMA = 2, OnlyADD = 3 };
  /// The kind of a unit from its partner and its slot class.
  SlotKind getSlotKind(const SUnit &SU, bool HasPartner) const;
  /// Fills the slot classes of the region's units.
  void computeSlotClasses(const SarvothPostRASchedDAG &DAG);

  MachineBasicBlock *Block;
  bool Reversed;
  std::vector<std::unique_ptr<SarvothClause>> Clauses;
  DenseMap<const MachineInstr *, std::pair<SarvothClause *, unsigned>> InstrIndex;
  std::vector<uint32_t> SlotClasses;
};

/// The clauses of every block of a scheduled function.
class SarvothClauseBlockMap {
public:
  explicit SarvothClauseBlockMap(MachineFunction &MF);

  /// Creates the bundle clauses of the entry's block.
  void collectBlockClauses(SarvothClauseBlock &Entry);
  /// The block must belong to the function the map was built for.
  SarvothClauseBlock &getBlockEntry(const MachineBasicBlock *MBB) { return Entries.at(MBB); }
  SarvothClauseBlock &getBlockFirst(const MachineBasicBlock *MBB) { return Entries.at(MBB); }

  std::vector<MachineBasicBlock *> Blocks;
  std::map<const MachineBasicBlock *, SarvothClauseBlock> Entries;
};

namespace Sarvoth {
/// The words a clause of T tuples with K constants takes: K counts 64-bit
/// slots in mode 1, 32-bit constants paired two to a slot otherwise.
unsigned getClauseWordCount(unsigned T, unsigned K, unsigned Mode);
/// Whether a clause of N placed slots has room for one more slot with K
/// constants.
bool clauseHasRoomFor(unsigned N, unsigned K, unsigned Mode);

/// The dependency slots (bit s for slot s) a clause holding an instruction of
/// Opcode waits for. False leaves Mask as it is. MessageProps, when given,
/// is the instruction's message property word.
bool getRequiredWaitMask(const SarvothMachineFunctionInfo *FuncInfo, unsigned Opcode, uint32_t &Mask,
                         const unsigned *MessageProps);

/// The ShaderFlow id announcing a message kind; 0 for kinds without one.
int32_t getMessageIndicatorFlagId(unsigned Kind);
/// Stops compilation with "Error: " and the message.
[[noreturn]] void reportInvalidClauseHeader(const std::string &Message);
} // namespace Sarvoth

} // namespace llvm

#endif
