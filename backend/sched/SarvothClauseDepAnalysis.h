//===- SarvothClauseDepAnalysis.h - Waits between message clauses -*- C++ -*-===//
//
// A message clause completes asynchronously: its results land in staging
// registers and its memory effects become visible after it has issued. This
// analysis finds, for a function whose clauses are formed, which clause must
// wait for which earlier message clause (memory, hidden-register and staging
// data dependencies), which clauses must not redefine a staging register a
// message still reads (outbound staging barriers), and which messages must
// complete before the function returns. Finalize runs it and turns the
// results into the clause headers' wait bitmaps and flags.
//
// Resources are bits of a 140-bit set: r0..r63 (0-63), HiddenReg (64),
// accessed marks of ordinary memory words (65-72), frame memory words
// (73-80), the tile buffer (81) and attribute slots (82-101), and the
// written marks of the same (102-138). An entry conflicts with an earlier
// one when its query set meets the earlier one's mark set.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SCHED_SARVOTHCLAUSEDEPANALYSIS_H
#define SARVOTH_SCHED_SARVOTHCLAUSEDEPANALYSIS_H

#include "llvm/ADT/BitVector.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"
#include "Sarvoth.h"

#include "llvm/CodeGen/MachineFunctionPass.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace llvm {
class AAResults;

/// A fixed set of the 140 clause resources.
class ClauseResourceSet {
public:
  static constexpr unsigned Size = 140;

  // Resource numbers.
  static constexpr unsigned HiddenRegBit = 64;
  static constexpr unsigned OrdinaryAccessedBase = 65;
  static constexpr unsigned FrameAccessedBase = 73;
  static constexpr unsigned TileAccessed = 81;
  static constexpr unsigned SlotAccessedBase = 82;
  static constexpr unsigned OrdinaryWrittenBase = 102;
  static constexpr unsigned FrameWrittenBase = 110;
  static constexpr unsigned TileWritten = 118;
  static constexpr unsigned SlotWrittenBase = 119;
  static constexpr unsigned NoResource = 139;

  ClauseResourceSet() = default;
  /// Bits First to Last, both included.
  static ClauseResourceSet range(unsigned First, unsigned Last);

  /// A resource outside 0..139 is an internal error.
  void set(unsigned I) {
    if (I >= Size)
      outOfRange();
    Words[I / 32] |= 1u << (I % 32);
  }
  bool test(unsigned I) const {
    if (I >= Size)
      outOfRange();
    return Words[I / 32] >> (I % 32) & 1;
  }
  void setRange(unsigned First, unsigned Last);
  // The set operations run for every clause of the data flow: inline.
  bool empty() const {
    uint32_t Any = 0;
    for (uint32_t W : Words)
      Any |= W;
    return !Any;
  }
  bool intersects(const ClauseResourceSet &Other) const {
    uint32_t Any = 0;
    for (unsigned W = 0; W < NumWords; ++W)
      Any |= Words[W] & Other.Words[W];
    return Any;
  }
  ClauseResourceSet &operator|=(const ClauseResourceSet &Other) {
    for (unsigned W = 0; W < NumWords; ++W)
      Words[W] |= Other.Words[W];
    return *this;
  }
  ClauseResourceSet &operator&=(const ClauseResourceSet &Other) {
    for (unsigned W = 0; W < NumWords; ++W)
      Words[W] &= Other.Words[W];
    return *this;
  }
  bool operator==(const ClauseResourceSet &Other) const {
    for (unsigned W = 0; W < NumWords; ++W)
      if (Words[W] != Other.Words[W])
        return false;
    return true;
  }
  bool operator!=(const ClauseResourceSet &Other) const { return !(*this == Other); }
  /// The number of members below I: where I's entry sits in a list that
  /// holds one entry per member, in increasing order.
  unsigned rank(unsigned I) const {
    unsigned Count = 0;
    for (unsigned W = 0; W < I / 32; ++W)
      Count += unsigned(__builtin_popcount(Words[W]));
    return Count + unsigned(__builtin_popcount(Words[I / 32] & ((1u << (I % 32)) - 1)));
  }

  /// Calls Visit(I) for every member, in increasing order.
  template <typename Fn> void forEach(Fn Visit) const {
    for (unsigned W = 0; W < NumWords; ++W)
      for (uint32_t Bits = Words[W]; Bits; Bits &= Bits - 1)
        Visit(W * 32 + unsigned(__builtin_ctz(Bits)));
  }

  // The named sets.
  static const ClauseResourceSet &allAccessed();
  static const ClauseResourceSet &allWritten();
  static const ClauseResourceSet &allMemory();
  static const ClauseResourceSet &ordinaryAccessed();
  static const ClauseResourceSet &ordinaryWritten();
  static const ClauseResourceSet &frameAccessed();
  static const ClauseResourceSet &frameWritten();

private:
  [[noreturn]] static void outOfRange();

  static constexpr unsigned NumWords = 5;
  uint32_t Words[NumWords] = {};
};

/// One instruction of a block's instruction list (a clause when it is a
/// bundle), with what the analysis and Finalize ask of it, read in one walk
/// over the function.
struct ClauseRecord {
  MachineInstr *Head = nullptr;
  /// The record of its block's first instruction.
  unsigned BlockFirst = 0;
  bool IsBundle = false;
  /// Of a bundle: the head is a call or a return (any instruction of it);
  /// its branch is unconditional (a barrier) or indirect.
  bool IsCall = false;
  bool IsReturn = false;
  bool BranchIsBarrier = false;
  bool BranchIsIndirect = false;
  /// An instruction of the clause defines HiddenReg.
  bool DefinesHidden = false;
  /// The clause holds C_EOS (Sarvoth::isEndOfShaderClause when it is its
  /// block's last).
  bool HoldsEndOfShader = false;
  /// The waits the clause's own instructions need: 64 for a sample-mask
  /// instruction, 128 for a barrier.
  uint8_t FixedWait = 0;
  /// Row positions of the clause, -1 when it is not in the row.
  int Position[2] = {-1, -1};
  /// Sarvoth::getInstrClauseFlags and the message instruction, and the
  /// clause's branch (Sarvoth::findClauseBranch).
  unsigned Properties = 0;
  const MachineInstr *Message = nullptr;
  unsigned MessageOpcode = 0;
  const MachineInstr *Branch = nullptr;
  /// The clause resources of the registers its instructions name, and of
  /// those they define (HiddenReg, null and temporary registers aside).
  ClauseResourceSet Registers;
  ClauseResourceSet Definitions;
};

/// A clause through which control enters a block from a predecessor.
struct EnteringClause {
  MachineBasicBlock *Pred;
  MachineInstr *Clause;
};

/// One message clause of the function.
struct ClauseDepEntry {
  MachineInstr *Head;
  const MachineInstr *Message;
  /// The low 16 bits of the clause's message property word.
  uint16_t Flags;
  /// The query set (resources whose marks it conflicts with) and the mark
  /// set (the marks it leaves).
  ClauseResourceSet Query;
  ClauseResourceSet Marks;
  /// The message has HiddenReg as its single implicit operand.
  bool Hidden = false;
  /// Its clause's record.
  unsigned Clause = 0;

  unsigned getKind() const { return Flags & 0x1F; }
};

/// The message clauses of a function and its two rows: row 0 the dependency
/// sources the dependency-kind option selects, row 1 the messages that read a
/// staging register.
class SarvothClauseDepMatrix {
public:
  void clear();
  /// Adds the clause of record C, when it holds a message, to the rows
  /// (called for the records in order) and notes its positions in R.
  void add(ClauseRecord &R, unsigned C, AAResults *AA, unsigned Mode);

  const ClauseDepEntry &at(unsigned Position, unsigned Row) const { return Entries[Rows[Row][Position]]; }
  /// The head's position in the row, or -1 (a search: the analysis reads
  /// positions from the records).
  int positionOf(const MachineInstr *Head, unsigned Row) const;
  unsigned rowSize(unsigned Row) const { return Rows[Row].size(); }
  ArrayRef<ClauseDepEntry> entries() const { return Entries; }

private:
  SmallVector<ClauseDepEntry, 10> Entries;
  SmallVector<unsigned, 10> Rows[2];
};

/// A wait recorded under a waiting clause: the clause whose header carries it
/// and the row positions it waits for.
struct ClauseWaitEntry {
  MachineInstr *Carrier;
  BitVector Sources;
};

/// The entries recorded under each waiting instruction, by record: those of
/// record C are Entries[Begin[C]] to Entries[Begin[C + 1] - 1], in the order
/// their carriers were first recorded.
struct ClauseWaitTable {
  std::vector<ClauseWaitEntry> Entries;
  std::vector<unsigned> Begin;

  ArrayRef<ClauseWaitEntry> at(unsigned C) const {
    if (C + 1 >= Begin.size())
      return {};
    return makeArrayRef(Entries).slice(Begin[C], Begin[C + 1] - Begin[C]);
  }
};

class SarvothClauseDepAnalysis : public MachineFunctionPass {
public:
  static char ID;
  SarvothClauseDepAnalysis();

  StringRef getPassName() const override { return "Sarvoth ClauseDep Analysis"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  /// The pipeline's instance computes nothing: Finalize runs its own.
  bool runOnMachineFunction(MachineFunction &MF) override { return false; }

  /// Recomputes every result for MF; true when any wait, barrier or return
  /// wait was found.
  bool analyze(MachineFunction &MF, AAResults *AA);

  const SarvothClauseDepMatrix &getTable() const { return Table; }
  ArrayRef<MachineInstr *> getReturnWaitList() const { return ReturnWaitList; }
  /// The entries recorded under a clause; empty when none.
  ArrayRef<ClauseWaitEntry> getWaits(const MachineInstr *Clause) const;
  ArrayRef<ClauseWaitEntry> getStagingBarriers(const MachineInstr *Clause) const;
  /// The same, by the waiting instruction's record.
  ArrayRef<ClauseWaitEntry> getWaitsAt(unsigned C) const { return Waits.at(C); }
  ArrayRef<ClauseWaitEntry> getStagingBarriersAt(unsigned C) const { return StagingBarriers.at(C); }

  /// The records of the function's instruction lists, block by block in
  /// layout order.
  ArrayRef<ClauseRecord> getClauses() const { return Clauses; }
  /// The records of a block: indices [first, second).
  std::pair<unsigned, unsigned> getBlockRange(const MachineBasicBlock &MBB) const {
    return {BlockBegin[MBB.getNumber()], BlockBegin[MBB.getNumber()] + BlockSize[MBB.getNumber()]};
  }
  /// The record of the block's last instruction that is no debug
  /// instruction, -1 when none.
  int getLastNonDebug(const MachineBasicBlock &MBB) const { return LastNonDebug[MBB.getNumber()]; }
  /// The instruction before record C in its block; null for the first.
  MachineInstr *getBefore(unsigned C) const {
    return C > Clauses[C].BlockFirst ? Clauses[C - 1].Head : nullptr;
  }
  /// The clauses through which control enters a block's first instruction
  /// (IncomingClauseCursor), in its predecessor-list order.
  ArrayRef<EnteringClause> getEnteringClauses(const MachineBasicBlock &MBB) const {
    unsigned N = MBB.getNumber();
    return makeArrayRef(Entering).slice(EnteringBegin[N], EnteringEnd[N] - EnteringBegin[N]);
  }

  /// Records that the instruction of record V waits for source N of row 0
  /// (row 1 for the staging barriers), carried by the header of Carrier.
  void addWaitEntry(unsigned N, unsigned V, MachineInstr *Carrier);
  void addStagingBarrierEntry(unsigned N, unsigned V, MachineInstr *Carrier);

  /// Mutable state of the data flow (SarvothClauseDepFlow.cpp).
  SmallVectorImpl<MachineInstr *> &getReturnWaitListForUpdate() { return ReturnWaitList; }

private:
  /// A recorded wait before the entries are grouped by waiting instruction.
  struct PendingWait {
    unsigned V;
    unsigned N;
    MachineInstr *Carrier;
  };

  void readClauses(MachineFunction &MF, AAResults *AA, unsigned Mode);
  const ClauseResourceSet *registerResources(Register Reg, const TargetRegisterInfo &TRI);
  void groupWaits(std::vector<PendingWait> &Pending, ClauseWaitTable &Table);
  unsigned recordOf(const MachineInstr *MI) const;

  SarvothClauseDepMatrix Table;
  std::vector<ClauseRecord> Clauses;
  std::vector<unsigned> BlockBegin, BlockSize;
  std::vector<int> LastNonDebug;
  std::vector<EnteringClause> Entering;
  std::vector<unsigned> EnteringBegin, EnteringEnd;
  /// The clause resources of each physical register, read once.
  std::vector<ClauseResourceSet> RegisterSets;
  std::vector<uint8_t> RegisterState;
  std::vector<PendingWait> PendingWaits, PendingBarriers;
  ClauseWaitTable Waits, StagingBarriers;
  /// Head to record, made when a caller asks by instruction.
  mutable DenseMap<const MachineInstr *, unsigned> RecordOf;
  SmallVector<MachineInstr *, 10> ReturnWaitList;
};

namespace Sarvoth {
/// The query and mark sets of a message instruction of message property word
/// Flags (rules of the entry resources).
void computeEntryResources(const MachineInstr &Message, unsigned Flags, AAResults *AA, ClauseResourceSet &Query,
                           ClauseResourceSet &Marks);
/// The word marks of a memory access (accessed part A, written part W).
void computeMemoryWordResources(const MachineInstr &Message, ClauseResourceSet &A, ClauseResourceSet &W);
/// Whether the message has HiddenReg as its single implicit operand.
bool hasHiddenRegDependency(const MachineInstr &Message);
/// Marks the clause resources of register Reg (r0..r63 roots of its units)
/// into Set; false when Reg takes part in no register conflict (temporaries,
/// null registers, HiddenReg).
bool addRegisterResources(unsigned Reg, const TargetRegisterInfo &TRI, ClauseResourceSet &Set);

/// Runs the data flow over a built table (SarvothClauseDepFlow.cpp): the
/// source flow, the return waits and the staging flow.
void runClauseDepFlow(SarvothClauseDepAnalysis &Analysis, MachineFunction &MF, AAResults *AA, unsigned Mode,
                      bool LocalAnalysis);
} // namespace Sarvoth

} // namespace llvm

#endif
