//===- SarvothClauseHazardQueue.h - Units ready to be packed -----*- C++ -*-===//
//
// The available units of a scheduling region and what the packer's choice
// between them reads: how many successors each unit alone still holds back
// (by slot kind), how many slots it still needs to the region's end, how many
// units of each kind remain, and the discards with their depths.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SCHED_SARVOTHCLAUSEHAZARDQUEUE_H
#define SARVOTH_SCHED_SARVOTHCLAUSEHAZARDQUEUE_H

#include "SarvothClause.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/CodeGen/ScheduleDAG.h"

#include <array>
#include <vector>

namespace llvm {
class SarvothPostRASchedDAG;

class SarvothClauseHazardQueue : public SchedulingPriorityQueue {
public:
  explicit SarvothClauseHazardQueue(const SarvothPostRASchedDAG &DAG) : DAG(DAG) {}

  bool isBottomUp() const override { return false; }
  /// Sizes the tables to the region, counts the units per slot kind, records
  /// the discards and computes every unit's order.
  void initNodes(std::vector<SUnit> &SUnits) override;
  void addNode(const SUnit *) override {}
  void updateNode(const SUnit *) override {}
  void releaseState() override;
  bool empty() const override { return Available.empty(); }
  /// Appends a unit and computes what it holds back.
  void push(SUnit *SU) override;
  SUnit *pop() override;
  void remove(SUnit *SU) override;
  /// Releases the successors of a placed unit: each loses a predecessor,
  /// reaches at least the depth the edge allows and is pushed once it has
  /// none left. The remaining count of the unit's slot kind drops by one.
  void scheduledNode(SUnit *SU) override;
  /// Records the slot a unit was placed at (its depth from now on), then
  /// releases its successors.
  void placed(SUnit *SU, unsigned Slot);
  /// A unit's depth: the earliest slot its placed predecessors allow. Kept
  /// here rather than in the units, whose depths LLVM recomputes through
  /// every successor whenever one rises.
  unsigned getDepth(const SUnit &SU) const { return SU.NodeNum < Info.size() ? Info[SU.NodeNum].Depth : 0; }

  ArrayRef<SUnit *> getAvailable() const { return Available; }
  unsigned getBlockedCount(const SUnit &SU) const { return Info[SU.NodeNum].BlockedCount; }
  unsigned getBlockedByKind(const SUnit &SU, SlotKind K) const { return Info[SU.NodeNum].BlockedByKind[K]; }
  unsigned getOrder(const SUnit &SU) const { return Info[SU.NodeNum].Order; }
  unsigned getRemaining(SlotKind K) const { return Remaining[K]; }
  /// The region's discards with their depths, by instruction.
  const DenseMap<const MachineInstr *, unsigned> &getDiscards() const { return Discards; }
  /// Whether the discard map also takes ADD_ATEST_CO_RRR; this scheduler
  /// leaves it off.
  bool AdmitsAlphaTests = false;

private:
  struct UnitInfo {
    unsigned BlockedCount = 0;
    std::array<unsigned, NumSlotKinds> BlockedByKind{};
    unsigned Order = 0;
    unsigned Depth = 0;
  };

  const SarvothPostRASchedDAG &DAG;
  std::vector<SUnit *> Available;
  std::vector<UnitInfo> Info;
  std::array<unsigned, NumSlotKinds> Remaining{};
  DenseMap<const MachineInstr *, unsigned> Discards;
};

} // namespace llvm

#endif
