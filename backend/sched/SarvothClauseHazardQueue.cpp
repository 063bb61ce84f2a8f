//===- SarvothClauseHazardQueue.cpp - Units ready to be packed ------------===//

#include "SarvothClauseHazardQueue.h"

#include "SarvothISAInfo.h"
#include "SarvothPostRASchedDAG.h"

#include "llvm/ADT/STLExtras.h"

#include <algorithm>

using namespace llvm;

void SarvothClauseHazardQueue::initNodes(std::vector<SUnit> &SUnits) {
  Available.clear();
  Info.assign(SUnits.size(), UnitInfo());
  Remaining.fill(0);
  Discards.clear();
  for (SUnit &SU : SUnits) {
    ++Remaining[DAG.getSlotKind(SU)];
    Info[SU.NodeNum].Depth = SU.getDepth();
    const MachineInstr *MI = SU.getInstr();
    unsigned Base = MI ? getSarvothISAInfo().getBaseOpcode(MI->getOpcode()) : 0;
    // The stored depth is the initial one; placed and scheduledNode later raise only the copy in
    // Info.
    if (MI && (Base == Sarvoth::ADD_DISCARD_f32_RR || (AdmitsAlphaTests && Base == Sarvoth::ADD_ATEST_CO_RRR)))
      Discards[MI] = Info[SU.NodeNum].Depth;
  }

  // Order: the slots a unit still needs to the region's end. Successors of
  // one unit kind need a tuple each, so for each of the two kinds the j
  // latest of them take 2(j - 1) slots more than the closest. Units are
  // visited in reverse; a successor numbered before its predecessor (edges
  // added over the graph) is finished first.
  std::vector<uint8_t> State(SUnits.size(), 0); // 0 new, 1 open, 2 done
  SmallVector<std::pair<SUnit *, unsigned>, 32> Stack;
  SmallVector<std::pair<unsigned, unsigned>, 8> ByKind[2]; // {order, latency}
  for (unsigned N = SUnits.size(); N-- > 0;) {
    if (State[N])
      continue;
    Stack.push_back({&SUnits[N], 0});
    State[N] = 1;
    while (!Stack.empty()) {
      // Both names refer into Stack, so the push_back below may leave them dangling; the loop
      // breaks at once for that reason. Next stays on the pushed successor, which is in state 2 on
      // return and is then skipped.
      auto &[SU, Next] = Stack.back();
      bool Descended = false;
      for (; Next < SU->Succs.size(); ++Next) {
        SUnit *S = SU->Succs[Next].getSUnit();
        if (S->isBoundaryNode() || State[S->NodeNum] == 2)
          continue;
        if (State[S->NodeNum] == 1)
          continue; // a cycle cannot occur; ignore the edge
        State[S->NodeNum] = 1;
        Stack.push_back({S, 0});
        Descended = true;
        break;
      }
      if (Descended)
        continue;
      // Here the successors that are not open have their final Order, so the longest latency path
      // through one edge can be taken directly.
      unsigned Order = 0;
      ByKind[0].clear();
      ByKind[1].clear();
      for (const SDep &E : SU->Succs) {
        SUnit *S = E.getSUnit();
        if (S->isBoundaryNode())
          continue;
        unsigned SO = Info[S->NodeNum].Order;
        Order = std::max(Order, E.getLatency() + SO);
        SlotKind K = DAG.getSlotKind(*S);
        if (K == P_FMA || K == P_ADD)
          ByKind[K == P_ADD].push_back({SO, E.getLatency()});
      }
      // Sorted by falling order, entry J is the last of J + 1 units of one kind, which need 2 * J
      // extra slots between them. MinLatency covers the edges seen so far, so the bound holds
      // whichever of them goes first. Three P_ADD successors of orders 6, 6 and 4 at latency 2
      // give 8, 10 and 10: Order becomes 10, where single edges alone give 8.
      for (auto &List : ByKind) {
        llvm::sort(List, [](const std::pair<unsigned, unsigned> &A, const std::pair<unsigned, unsigned> &B) {
          return A.first > B.first;
        });
        unsigned MinLatency = ~0u;
        for (unsigned J = 0; J < List.size(); ++J) {
          MinLatency = std::min(MinLatency, List[J].second);
          Order = std::max(Order, 2 * J + MinLatency + List[J].first);
        }
      }
      Info[SU->NodeNum].Order = Order;
      State[SU->NodeNum] = 2;
      Stack.pop_back();
    }
  }
}

// With Info empty, getDepth answers 0 and scheduledNode returns early, but the blocked counts and
// getOrder index Info unchecked and need initNodes first.
void SarvothClauseHazardQueue::releaseState() {
  Available.clear();
  Info.clear();
  Remaining.fill(0);
  Discards.clear();
}

void SarvothClauseHazardQueue::push(SUnit *SU) {
  UnitInfo &I = Info[SU->NodeNum];
  I.BlockedCount = 0;
  I.BlockedByKind.fill(0);
  for (const SDep &E : SU->Succs) {
    SUnit *S = E.getSUnit();
    // One predecessor left means that only SU still holds S back, since SU's own edge stays
    // counted until scheduledNode runs for it.
    if (S->isBoundaryNode() || E.isWeak() || S->NumPredsLeft != 1)
      continue;
    ++I.BlockedCount;
    ++I.BlockedByKind[DAG.getSlotKind(*S)];
  }
  SU->isAvailable = true;
  Available.push_back(SU);
}

// Takes the unit added last without weighing any priority; the choice by counts and order is left
// to readers of getAvailable.
SUnit *SarvothClauseHazardQueue::pop() {
  if (Available.empty())
    return nullptr;
  SUnit *SU = Available.back();
  Available.pop_back();
  SU->isAvailable = false;
  return SU;
}

// Fills the gap with the last unit, so the order of Available changes. A unit that is not in the
// list is ignored.
void SarvothClauseHazardQueue::remove(SUnit *SU) {
  auto It = llvm::find(Available, SU);
  if (It == Available.end())
    return;
  *It = Available.back();
  Available.pop_back();
  SU->isAvailable = false;
}

// The depth must rise before scheduledNode reads it: a unit of depth 3 placed at slot 5 puts a
// successor at latency 2 no earlier than slot 7, not 5.
void SarvothClauseHazardQueue::placed(SUnit *SU, unsigned Slot) {
  if (SU->NodeNum < Info.size())
    Info[SU->NodeNum].Depth = std::max(Info[SU->NodeNum].Depth, Slot);
  scheduledNode(SU);
}

void SarvothClauseHazardQueue::scheduledNode(SUnit *SU) {
  if (SU->NodeNum >= Info.size())
    return;
  --Remaining[DAG.getSlotKind(*SU)];
  unsigned Depth = Info[SU->NodeNum].Depth;
  for (SDep &E : SU->Succs) {
    SUnit *S = E.getSUnit();
    // Weak edges are not counted in NumPredsLeft, so lowering it for them would release S too
    // early.
    if (E.isWeak() || S->isBoundaryNode())
      continue;
    unsigned &SuccDepth = Info[S->NodeNum].Depth;
    SuccDepth = std::max(SuccDepth, Depth + E.getLatency());
    if (--S->NumPredsLeft == 0 && !S->isScheduled)
      push(S);
  }
}
