//===- SarvothPreRASchedDAG.h - Scheduling before allocation ----*- C++ -*-===//
//
// Before register allocation the back end reorders a scheduling region only
// to lower register pressure, and only where the pressure is close to the
// register budget. The cluster machine scheduler pass asks the pass
// configuration for SarvothPreRASchedDAG; for each region worth it, the DAG
// builds a region graph whose edges carry the register slots flowing along
// them, groups its instructions into small clusters that exchange few
// registers, orders the clusters and then their instructions bottom-up,
// each time taking the ready instruction that adds the fewest live
// registers, and keeps the new order only when its peak is lower.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SCHED_SARVOTHPRERASCHEDDAG_H
#define SARVOTH_SCHED_SARVOTHPRERASCHEDDAG_H

#include "SarvothDepGraph.h"
#include "SarvothPreRAPressure.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/CodeGen/MachineScheduler.h"

#include <memory>
#include <set>
#include <vector>

namespace llvm {
class FunctionPass;
class PassRegistry;
class SarvothMachineFunctionInfo;

/// A live-interval scheduling DAG that may decline a whole function: the
/// cluster machine scheduler asks shouldSchedule once before any region,
/// and calls notifySchedulingSkipped instead of scheduling when it is false.
class SarvothScheduleDAGMILive : public ScheduleDAGMILive {
public:
  using ScheduleDAGMILive::ScheduleDAGMILive;

  virtual bool shouldSchedule() { return true; }
  virtual void notifySchedulingSkipped() {}
};

/// The DAG of the pre-RA scheduler for the context's function.
SarvothScheduleDAGMILive *createSarvothPreRAMachineScheduler(MachineSchedContext *C);

/// "machine-scheduler-cluster": LLVM's machine scheduler with the DAG from
/// the pass configuration's cluster hook.
FunctionPass *createMachineClusterSchedulerPass();
void initializeMachineClusterSchedulerPass(PassRegistry &Registry);
extern char &MachineClusterSchedulerID;

//===----------------------------------------------------------------------===//
// Region and cluster graphs
//===----------------------------------------------------------------------===//

using SlotSet = std::set<unsigned>;

/// The node kinds of the two graphs.
enum SarvothSchedNodeKind : unsigned { InstrNodeKind = 0, ClusterNodeKind = 1 };

/// A node of the region or cluster graph.
class SarvothSchedNode : public SarvothDepGraphNode {
public:
  SarvothSchedNode(SarvothDepGraph &G, unsigned Kind) : SarvothDepGraphNode(G), Kind(Kind) {}
  unsigned getKind() const { return Kind; }
  virtual unsigned getWeight() const = 0;

private:
  unsigned Kind;
};

/// An edge that carries register slots.
class SarvothSlotEdge : public SarvothDepGraphEdge {
public:
  using SarvothDepGraphEdge::SarvothDepGraphEdge;
  SlotSet Slots;
};

/// One instruction of the region, or the region's entry or exit (no unit).
class SarvothSchedInstrNode : public SarvothSchedNode {
public:
  SarvothSchedInstrNode(SarvothDepGraph &G, SUnit *SU) : SarvothSchedNode(G, InstrNodeKind), SU(SU) {}
  unsigned getWeight() const override { return 1; }
  SmallVector<int, 4> getAttributes() const override;
  SUnit *getUnit() const { return SU; }
  MachineInstr *getInstr() const { return SU ? SU->getInstr() : nullptr; }

private:
  SUnit *SU;
};

class SarvothSchedRegEdge : public SarvothSlotEdge {
public:
  SarvothSchedRegEdge(SarvothDepGraph &G, SarvothDepGraphNode *From, SarvothDepGraphNode *To, const SDep *Dep)
      : SarvothSlotEdge(G, From, To), Dep(Dep) {}
  /// The number of slots, empty for none.
  std::string getLabel() const override;
  SmallVector<int, 4> getAttributes() const override;
  const SDep *getDep() const { return Dep; }

private:
  const SDep *Dep;
};

/// The dependency graph of one region.
class SarvothPreRARegionGraph : public SarvothSourceSinkGraph {
public:
  /// Builds the graph of the DAG's current region. LiveOut holds the slots
  /// live at the region's end.
  SarvothPreRARegionGraph(ScheduleDAGInstrs &DAG, const SarvothSlotMap &Map, const LiveSlotSet &LiveOut);
  /// An empty graph that tests fill by hand.
  SarvothPreRARegionGraph() = default;

  SarvothSchedInstrNode *getEntry() const { return Entry; }
  SarvothSchedInstrNode *getExit() const { return Exit; }
  SarvothSchedInstrNode *getNode(const SUnit *SU) const { return UnitToNode.lookup(SU); }

private:
  SarvothSchedInstrNode *Entry = nullptr;
  SarvothSchedInstrNode *Exit = nullptr;
  DenseMap<const SUnit *, SarvothSchedInstrNode *> UnitToNode;
};

class SarvothSchedClusterEdge : public SarvothSlotEdge {
public:
  using SarvothSlotEdge::SarvothSlotEdge;
  SmallVector<int, 4> getAttributes() const override;
  bool CarriesRegisters = false;
  SarvothEdgeSet RepresentedEdges;
};

/// A group of region nodes scheduled together.
class SarvothSchedClusterNode : public SarvothSchedNode {
public:
  explicit SarvothSchedClusterNode(SarvothDepGraph &G) : SarvothSchedNode(G, ClusterNodeKind) {}
  unsigned getWeight() const override { return Members.size(); }
  void addMember(SarvothSchedInstrNode *N);
  void print(raw_ostream &OS) const override;
  SmallVector<int, 4> getAttributes() const override;
  const SarvothNodeSet &members() const { return Members; }
  uint16_t getProperties() const { return Properties; }

private:
  SarvothNodeSet Members;
  uint16_t Properties = 0x0070;
};

//===----------------------------------------------------------------------===//
// Schedulers
//===----------------------------------------------------------------------===//

/// A bottom-up (or top-down) list scheduler over a region or cluster graph
/// that takes the ready node adding the fewest live 32-bit registers.
class SarvothPreRAListScheduler : public SarvothTopoTraversal {
public:
  explicit SarvothPreRAListScheduler(const SarvothSlotMap &Map);

  void init(const SarvothSourceSinkGraph &G, EdgeDirection Dir) override;
  bool isEmpty() const override { return Ready.empty(); }
  void push(SarvothDepGraphNode *N) override;
  SarvothDepGraphNode *pop() override;
  void onVisitEnd(SarvothDepGraphNode *N) override;

  int getMaxPressure() const { return MaxPressure; }
  unsigned getDepth(const SarvothDepGraphNode *N) const { return Depth[N->getId()]; }
  unsigned getPosition(const SarvothDepGraphNode *N) const { return Position[N->getId()]; }
  bool isBottomUp() const { return Direction == EdgeDirection::In; }

  /// The registers carried by the node's outgoing (Defs) or incoming edges,
  /// sorted, each once; collected by init.
  ArrayRef<Register> registers(const SarvothDepGraphNode *N, bool Defs) const {
    return Defs ? DefRegs[N->getId()] : UseRegs[N->getId()];
  }
  /// The change in live registers were N scheduled next.
  virtual int score(const SarvothDepGraphNode *N) const;
  /// Whether scheduling N would bring a node next in the walk close to
  /// ready.
  virtual bool releases(const SarvothDepGraphNode *N) const;
  /// Whether N is a special cluster, kept apart and scheduled last
  /// bottom-up.
  static bool isSpecial(const SarvothDepGraphNode *N);

protected:
  struct Candidate {
    unsigned ReadyIndex;
    SarvothDepGraphNode *Node;
    int Depth = -1;
    int Score = INT_MAX;
    int Releases = -1;
    bool Special = false;
  };
  /// Whether C replaces B as the best candidate.
  bool isBetter(Candidate &B, Candidate &C) const;
  /// Picks among the ready nodes that Accept admits, starting at First.
  SarvothDepGraphNode *pick(unsigned First, function_ref<bool(const SarvothDepGraphNode *)> Accept);
  void commit(SarvothDepGraphNode *N);

  const SarvothSlotMap &Map;
  std::vector<SarvothDepGraphNode *> Ready;
  BitVector Released;
  BitVector NearlyReady;
  std::vector<unsigned> Depth;
  std::vector<unsigned> Position;
  int CurPressure = 0;
  int MaxPressure = 0;
  SlotVector Live;
  DenseMap<unsigned, unsigned> DefCount;

private:
  SmallVector<Register, 8> collectRegisters(const SarvothDepGraphNode *N, bool Defs) const;
  std::vector<SmallVector<Register, 8>> DefRegs, UseRegs;

  unsigned weight(Register R) const;
  void setLive(Register R, bool Value);
  bool anyLive(Register R) const;
};

/// The scheduler the DAG uses: clusters first, then their members.
class SarvothPreRAClusterScheduler : public SarvothPreRAListScheduler {
public:
  using SarvothPreRAListScheduler::SarvothPreRAListScheduler;

  void init(const SarvothSourceSinkGraph &G, EdgeDirection Dir) override;
  SarvothDepGraphNode *pop() override;

  const SarvothSourceSinkGraph &getClusterGraph() const { return ClusterGraph; }
  ArrayRef<SarvothDepGraphNode *> getClusterOrder() const { return ClusterOrder; }

  /// One cluster per node of G, one cluster edge per edge.
  void buildClusters(const SarvothSourceSinkGraph &G);
  /// Merges the best candidate pairs, each cluster at most once; false when
  /// nothing merged.
  bool mergeIteration();

private:
  void merge(SarvothSchedClusterNode *R, SarvothSchedClusterNode *C);

  SarvothSourceSinkGraph ClusterGraph;
  std::vector<SarvothDepGraphNode *> ClusterOrder;
  int Cursor = -1;
  SarvothNodeSet CurrentMembers;
};

/// The largest cluster, and the most register slots a merged cluster may
/// exchange in either direction.
constexpr unsigned MaxClusterMembers = 16;
constexpr unsigned MaxClusterTraffic = 6;

//===----------------------------------------------------------------------===//
// The DAG
//===----------------------------------------------------------------------===//

class SarvothPreRASchedDAG : public SarvothScheduleDAGMILive {
public:
  explicit SarvothPreRASchedDAG(MachineSchedContext *C);
  ~SarvothPreRASchedDAG() override;

  bool shouldSchedule() override;
  void notifySchedulingSkipped() override;
  void schedule() override;

  unsigned getRegisterBudget() const { return RegisterBudget; }
  unsigned getBlockPressure(const MachineBasicBlock &MBB) const { return BlockPressure[MBB.getNumber()]; }
  SarvothPressureTracker &getPressureTracker() { return *Tracker; }

private:
  std::unique_ptr<SarvothPressureTracker> Tracker;
  std::vector<unsigned> BlockPressure;
  unsigned RegisterBudget = 0;
};

/// The pressure at which scheduling starts: 90 % of the budget, in single
/// precision, truncated.
unsigned preRASchedThreshold(unsigned Budget);

} // namespace llvm

#endif
