//===- SarvothPreRASchedDAG.cpp - Scheduling before allocation ------------===//
//
// The DAG measures every block once per function; only functions and blocks
// whose peak reaches 90 % of the register budget are graphed. A region is
// reordered by the cluster scheduler and the new order is kept only when its
// peak is strictly lower than the block's.
//
//===----------------------------------------------------------------------===//

#include "SarvothPreRASchedDAG.h"

#include "SarvothInstrProperties.h"
#include "SarvothMachineFunctionInfo.h"
#include "SarvothOptions.h"
#include "SarvothSubtarget.h"

#include "llvm/CodeGen/LiveIntervals.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetRegisterInfo.h"
#include "llvm/Pass.h"
#include "llvm/Support/Timer.h"

#include <algorithm>
#include <map>

using namespace llvm;

// Reorders instructions ahead of register allocation in blocks where many registers are live. The
// threshold rounds down: a budget of 64 gives 57, one of 32 gives 28. shouldSchedule() sets the
// budget and measures the blocks; schedule() then turns a region of a block at or over the
// threshold into a graph, has the cluster scheduler walk it, and moves the instructions into the
// visited order if that lowers the peak. Graph edges carry the slots of values passed between
// instructions, the region's entry and its exit.
unsigned llvm::preRASchedThreshold(unsigned Budget) { return unsigned(float(Budget) * 0.9f); }

//===----------------------------------------------------------------------===//
// Region graph
//===----------------------------------------------------------------------===//

SmallVector<int, 4> SarvothSchedInstrNode::getAttributes() const {
  // Only the entry and exit nodes are built without a scheduling unit; they must be handled before
  // SU is dereferenced below.
  if (!SU)
    return {6, 7};
  if ((Sarvoth::getInstrProperties(*SU->getInstr()) & 0x1f) < 16)
    return {4, 7};
  return {};
}

std::string SarvothSchedRegEdge::getLabel() const { return Slots.empty() ? std::string() : std::to_string(Slots.size()); }

SmallVector<int, 4> SarvothSchedRegEdge::getAttributes() const {
  if (Slots.empty())
    return {2};
  return {};
}

static void addRange(SlotSet &S, std::pair<unsigned, unsigned> R) {
  for (unsigned I = R.first; I < R.second; ++I)
    S.insert(I);
}

/// The slots that MI's definitions of Reg write and that Reader's uses of it
/// read.
static SlotSet carriedSlots(const SarvothSlotMap &Map, const MachineInstr &Def, const MachineInstr &Reader,
                            Register Reg) {
  const TargetRegisterInfo &TRI = Map.getRegisterInfo();
  // Virtual registers match only by identity, physical ones also by overlap, so a write to a
  // register is joined with a read of just a part of it.
  auto Overlaps = [&](Register R) { return R == Reg || (R.isPhysical() && Reg.isPhysical() && TRI.regsOverlap(R, Reg)); };
  SlotSet Written, Carried;
  for (const MachineOperand &MO : Def.operands())
    if (isSlotOperand(MO) && MO.isDef() && Overlaps(MO.getReg()))
      addRange(Written, Map.slotRange(MO.getReg(), MO.getSubReg()));
  // Keeps the slots that are both written and read: a write of lanes 0 to 3 and a read of lanes 2
  // and 3 carry two slots.
  for (const MachineOperand &MO : Reader.operands()) {
    if (!isSlotOperand(MO) || !MO.isUse() || !Overlaps(MO.getReg()))
      continue;
    auto R = Map.slotRange(MO.getReg(), MO.getSubReg());
    for (unsigned S = R.first; S < R.second; ++S)
      if (Written.count(S))
        Carried.insert(S);
  }
  return Carried;
}

/// The slots of Def's first definition that Reader reads.
static SlotSet firstDefinitionRead(const SarvothSlotMap &Map, const MachineInstr &Def, const MachineInstr &Reader) {
  for (const MachineOperand &MO : Def.operands()) {
    if (!isSlotOperand(MO) || !MO.isDef())
      continue;
    auto R = Map.slotRange(MO.getReg(), MO.getSubReg());
    SlotSet Read;
    for (const MachineOperand &U : Reader.operands()) {
      if (!isSlotOperand(U) || !U.isUse())
        continue;
      auto UR = Map.slotRange(U.getReg(), U.getSubReg());
      // Intersects two half-open ranges: [100, 104) and [102, 106) share slots 102 and 103.
      // Disjoint ranges give no iterations.
      for (unsigned S = std::max(R.first, UR.first); S < std::min(R.second, UR.second); ++S)
        Read.insert(S);
    }
    if (!Read.empty())
      return Read;
  }
  return {};
}

SarvothPreRARegionGraph::SarvothPreRARegionGraph(ScheduleDAGInstrs &DAG, const SarvothSlotMap &Map,
                                                 const LiveSlotSet &LiveOut) {
  std::vector<SUnit> &Units = DAG.SUnits;
  std::vector<SarvothSchedInstrNode *> Nodes;
  for (SUnit &SU : Units) {
    auto *N = new SarvothSchedInstrNode(*this, &SU);
    UnitToNode[&SU] = N;
    Nodes.push_back(N);
  }
  Entry = new SarvothSchedInstrNode(*this, nullptr);
  Exit = new SarvothSchedInstrNode(*this, nullptr);

  // Starts as the slots live below the region and loses those an instruction defines, so what
  // remains after the walk is live out without being written in the region.
  SlotVector L = LiveOut.bits();
  // Slot -> the nodes below that read it, each once, in the order met.
  DenseMap<unsigned, SmallVector<SarvothDepGraphNode *, 4>> Readers;
  // Goes bottom-up, so that the readers of a slot are already known when the instruction that
  // writes it is reached.
  for (auto I = Units.rbegin(), E = Units.rend(); I != E; ++I) {
    SUnit &U = *I;
    SarvothSchedInstrNode *N = UnitToNode[&U];
    const MachineInstr &MI = *U.getInstr();
    SlotSet Carried;
    for (const SDep &D : U.Succs) {
      SUnit *T = D.getSUnit();
      if (T == &DAG.ExitSU || !UnitToNode.count(T))
        continue;
      auto *Edge = new SarvothSchedRegEdge(*this, N, UnitToNode[T], &D);
      // Only data dependences on a register get slots; the other edges keep an empty set and just
      // order their ends. Carried records what these edges cover, so the search through Readers
      // adds no second edge for the same slot.
      if (D.getKind() == SDep::Data && D.getReg()) {
        Edge->Slots = carriedSlots(Map, MI, *T->getInstr(), D.getReg());
        Carried.insert(Edge->Slots.begin(), Edge->Slots.end());
      }
    }
    SarvothNodeSet Joined;
    for (const MachineOperand &MO : MI.operands()) {
      if (!isSlotOperand(MO) || !MO.isDef())
        continue;
      auto R = Map.slotRange(MO.getReg(), MO.getSubReg());
      if (L.any(R.first, R.second)) {
        auto *Out = new SarvothSchedRegEdge(*this, N, Exit, nullptr);
        addRange(Out->Slots, R);
        // An earlier write to these slots is overwritten here, so it must not be joined to the
        // exit as well.
        L.reset(R.first, R.second);
      }
      for (unsigned S = R.first; S < R.second; ++S) {
        auto It = Readers.find(S);
        if (It == Readers.end())
          continue;
        // Adds edges for values that the DAG's own edges do not carry. Joined limits them to one
        // per reader, even when the reader uses several slots of this instruction.
        if (!Carried.count(S))
          for (SarvothDepGraphNode *M : It->second) {
            if (!Joined.insert(M).second)
              continue;
            auto *Edge = new SarvothSchedRegEdge(*this, N, M, nullptr);
            Edge->Slots = firstDefinitionRead(Map, MI, *static_cast<SarvothSchedInstrNode *>(M)->getInstr());
          }
        // This write supplies the readers met so far, so writes further up must not be joined to
        // them for this slot.
        Readers.erase(It);
      }
    }
    // Uses are recorded after definitions, so an instruction that reads and rewrites a register
    // waits for a writer above it instead of becoming its own reader.
    for (const MachineOperand &MO : MI.operands())
      if (isSlotOperand(MO) && MO.isUse()) {
        auto R = Map.slotRange(MO.getReg(), MO.getSubReg());
        for (unsigned S = R.first; S < R.second; ++S) {
          auto &List = Readers[S];
          // A node is added only during its own turn, so a duplicate could only be the last entry.
          if (List.empty() || List.back() != N)
            List.push_back(N);
        }
      }
  }

  // Values read in the region that it does not define come from the entry.
  std::map<SarvothDepGraphNode *, SlotSet, SarvothDepGraphIdLess> FromEntry;
  // Grouping by reader gives each one a single entry edge with all its slots, created in the order
  // of the map's comparator rather than DenseMap's iteration order.
  for (const auto &R : Readers)
    for (SarvothDepGraphNode *M : R.second)
      FromEntry[M].insert(R.first);
  Readers.clear();
  for (auto &F : FromEntry) {
    auto *Edge = new SarvothSchedRegEdge(*this, Entry, F.first, nullptr);
    Edge->Slots = std::move(F.second);
  }

  // Values live through the region: one edge per run of slots of one
  // register.
  for (unsigned S = L.findNext(0); S < L.size();) {
    Register Reg = Map.slotRegister(S);
    auto *Edge = new SarvothSchedRegEdge(*this, Entry, Exit, nullptr);
    unsigned Last = S;
    while (Last < L.size() && L.test(Last) &&
           (Map.isVirtualSlot(Last) ? Map.slotRegister(Last) == Reg : Last == S))
      Edge->Slots.insert(Last++);
    S = L.findNext(Last);
  }

  // Copies let the loops below walk fixed lists while they add edges to the graph. The new edges
  // carry no slots and only tie loose ends to the entry and exit.
  std::vector<SarvothDepGraphNode *> Sources(sources().begin(), sources().end());
  std::vector<SarvothDepGraphNode *> Sinks(sinks().begin(), sinks().end());
  for (SarvothDepGraphNode *N : Sources)
    if (N != Entry)
      new SarvothSchedRegEdge(*this, Entry, N, nullptr);
  for (SarvothDepGraphNode *N : Sinks)
    if (N != Exit)
      new SarvothSchedRegEdge(*this, N, Exit, nullptr);
}

//===----------------------------------------------------------------------===//
// The DAG
//===----------------------------------------------------------------------===//

SarvothPreRASchedDAG::SarvothPreRASchedDAG(MachineSchedContext *C)
    : SarvothScheduleDAGMILive(C, std::make_unique<GenericScheduler>(C)) {
  addMutation(createCopyConstrainDAGMutation(TII, TRI));
  Tracker = std::make_unique<SarvothPressureTracker>(MF);
  // Zero doubles as "not measured yet": shouldSchedule() measures just the blocks whose entry is
  // still zero.
  BlockPressure.assign(MF.getNumBlockIDs(), 0);
}

SarvothPreRASchedDAG::~SarvothPreRASchedDAG() = default;

bool SarvothPreRASchedDAG::shouldSchedule() {
  if (!OptSarvothClustSched || !OptSarvothPreRASched)
    return false;
  // A nonzero register limit selects the smaller budget. This must be set before schedule() runs,
  // which derives its threshold from the same field.
  RegisterBudget = SarvothMachineFunctionInfo::getOrCreate(MF).getRegisterLimit() ? 32 : 64;
  unsigned Max = 0;
  for (const MachineBasicBlock &MBB : MF) {
    unsigned &P = BlockPressure[MBB.getNumber()];
    if (!P)
      P = Tracker->peakPressure(MBB);
    Max = std::max(Max, P);
  }
  return Max >= preRASchedThreshold(RegisterBudget);
}

// Resets the limit to 0 on subtargets with this feature, except for blend shaders and ordinary
// functions. A limit of 0 is what shouldSchedule() reads as the 64-register budget.
void SarvothPreRASchedDAG::notifySchedulingSkipped() {
  SarvothMachineFunctionInfo &FI = SarvothMachineFunctionInfo::getOrCreate(MF);
  ShaderKind Kind = FI.getShaderKind();
  if (MF.getSubtarget<SarvothSubtarget>().hasNumregsvsnumthreads() && Kind != Blend && Kind != OrdinaryFunction)
    FI.setRegisterLimit(0);
}

void SarvothPreRASchedDAG::schedule() {
  if (RegionBegin == RegionEnd || BlockPressure[BB->getNumber()] < preRASchedThreshold(RegisterBudget))
    return;
  buildSchedGraph(AA);
  NamedRegionTimer T("Sarvoth Custom Pre-RA Scheduler", "Sarvoth Custom Pre-RA Scheduler",
                     "Pre-RA Machine Scheduler", "Pre-RA Machine Scheduler", TimePassesIsEnabled);
  // The reference points into the tracker's cache. Passing RegionEnd twice asks only for the slots
  // live below the region, where the graph's bottom-up walk begins.
  const LiveSlotSet &LiveOut = Tracker->liveAt(*BB, RegionEnd, RegionEnd).second;
  SarvothPreRARegionGraph Graph(*this, Tracker->getSlotMap(), LiveOut);
  SarvothPreRAClusterScheduler Scheduler(Tracker->getSlotMap());
  Scheduler.init(Graph, EdgeDirection::In);
  walkAll(Scheduler);

  unsigned &Peak = BlockPressure[BB->getNumber()];
  if (Scheduler.getMaxPressure() < 0 || unsigned(Scheduler.getMaxPressure()) >= Peak)
    return;
  // The block's remaining regions are held against this lowered value, both in the threshold test
  // at the top and in the comparison above.
  Peak = Scheduler.getMaxPressure();
  // Bottom-up, each instruction goes right above the ones placed before
  // it: every step leaves a valid order for the live intervals to follow.
  MachineBasicBlock::iterator InsertPos = RegionEnd;
  // For A B C visited as C, A, B: C is already in place, A moves right above C, and B then already
  // stands right above A, which leaves B A C.
  for (SarvothDepGraphNode *N : Scheduler.getVisitOrder()) {
    MachineInstr *MI = static_cast<SarvothSchedInstrNode *>(N)->getInstr();
    if (!MI)
      continue;
    if (std::next(MachineBasicBlock::iterator(MI)) != InsertPos) {
      // If the region's first instruction is about to move down, RegionBegin steps to the next one
      // first, or it would travel along with it.
      if (&*RegionBegin == MI)
        ++RegionBegin;
      BB->splice(InsertPos, BB, MI);
      // Called after the splice, because the live intervals are updated from the instruction's new
      // position.
      LIS->handleMove(*MI, /*UpdateFlags=*/true);
    }
    InsertPos = MI;
  }
  // The last instruction placed is the topmost, so it is the region's new start.
  RegionBegin = InsertPos;
}

SarvothScheduleDAGMILive *llvm::createSarvothPreRAMachineScheduler(MachineSchedContext *C) {
  return new SarvothPreRASchedDAG(C);
}
