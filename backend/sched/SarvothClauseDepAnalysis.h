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
  void set(unsigned I);
  bool test(unsigned I) const;
  void setRange(unsigned First, unsigned Last);
  bool empty() const;
  bool intersects(const ClauseResourceSet &Other) const;
  ClauseResourceSet &operator|=(const ClauseResourceSet &Other);
  ClauseResourceSet &operator&=(const ClauseResourceSet &Other);
  bool operator==(const ClauseResourceSet &Other) const;
  bool operator!=(const ClauseResourceSet &Other) const { return !(*this == Other); }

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
  static constexpr unsigned NumWords = 5;
  uint32_t Words[NumWords] = {};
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

  unsigned getKind() const { return Flags & 0x1F; }
};

/// The message clauses of a function and its two rows: row 0 the dependency
/// sources the dependency-kind option selects, row 1 the messages that read a
/// staging register.
class SarvothClauseDepMatrix {
public:
  void clear();
  void build(MachineFunction &MF, AAResults *AA, unsigned Mode);

  const ClauseDepEntry &at(unsigned Position, unsigned Row) const { return Entries[Rows[Row][Position]]; }
  /// The head's position in the row, or -1.
  int positionOf(const MachineInstr *Head, unsigned Row) const;
  unsigned rowSize(unsigned Row) const { return Rows[Row].size(); }
  ArrayRef<ClauseDepEntry> entries() const { return Entries; }

private:
  SmallVector<ClauseDepEntry, 10> Entries;
  SmallVector<unsigned, 10> Rows[2];
  DenseMap<const MachineInstr *, std::pair<int, int>> Index;
};

/// A wait recorded under a waiting clause: the clause whose header carries it
/// and the row positions it waits for.
struct ClauseWaitEntry {
  MachineInstr *Carrier;
  BitVector Sources;
};

/// Looked up once per clause by Finalize; never walked in order.
using ClauseWaitMap = DenseMap<const MachineInstr *, SmallVector<ClauseWaitEntry, 1>>;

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
  const ClauseWaitMap &getWaitMap() const { return WaitMap; }
  const ClauseWaitMap &getStagingBarrierMap() const { return StagingBarrierMap; }
  ArrayRef<MachineInstr *> getReturnWaitList() const { return ReturnWaitList; }
  /// The entries recorded under a clause; empty when none.
  ArrayRef<ClauseWaitEntry> getWaits(const MachineInstr *Clause) const;
  ArrayRef<ClauseWaitEntry> getStagingBarriers(const MachineInstr *Clause) const;

  /// Records that clause V waits for source N of row 0 (row 1 for the
  /// staging barriers), carried by the header of Carrier.
  void addWaitEntry(unsigned N, const MachineInstr *V, MachineInstr *Carrier);
  void addStagingBarrierEntry(unsigned N, const MachineInstr *V, MachineInstr *Carrier);

  /// Mutable state of the data flow (SarvothClauseDepFlow.cpp).
  SmallVectorImpl<MachineInstr *> &getReturnWaitListForUpdate() { return ReturnWaitList; }

private:
  SarvothClauseDepMatrix Table;
  ClauseWaitMap WaitMap;
  ClauseWaitMap StagingBarrierMap;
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
