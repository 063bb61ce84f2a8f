//===- PreRASchedTest.cpp - Pressure, gates and clusters before allocation ===//

#include "MIRFixture.h"
#include "SarvothMachineFunctionInfo.h"
#include "SarvothMCTargetDesc.h"
#include "SarvothOptions.h"
#include "SarvothPreRASchedDAG.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetRegisterInfo.h"

#include "gtest/gtest.h"

#include <map>

using namespace llvm;
using namespace sarvoth_test;

namespace {

MachineBasicBlock &block(MachineFunction &MF, unsigned N) { return *MF.getBlockNumbered(N); }

//===----------------------------------------------------------------------===//
// Slots, liveness and pressure
//===----------------------------------------------------------------------===//

const char PressureMIR[] = R"(
--- |
  define void @wide() { ret void }
  define void @undefined() { ret void }
  define void @live_in() { ret void }
  define void @two_blocks() { ret void }
...
---
name: wide
tracksRegLiveness: true
body: |
  bb.0:
    %0:gp64regs = IMPLICIT_DEF
    %1:gpregs = FMA_IADD_i32_RR %0.subreg_0, 0, %0.subreg_0, 0, 0
    %2:gpregs = FMA_IADD_i32_RR %0.subreg_1, 0, %1, 0, 0
    PSEUDO_RET 0, implicit %2
...
---
name: undefined
tracksRegLiveness: true
registers:
  - { id: 0, class: gpregs }
  - { id: 1, class: gpregs }
body: |
  bb.0:
    %1:gpregs = FMA_IADD_i32_RR %0, 0, %0, 0, 0
    PSEUDO_RET 0, implicit %1
  bb.1:
    %0:gpregs = IMPLICIT_DEF
    PSEUDO_RET 0, implicit %0
...
---
name: live_in
tracksRegLiveness: true
body: |
  bb.0:
    liveins: $r5
    PSEUDO_RET 0
...
---
name: two_blocks
tracksRegLiveness: true
body: |
  bb.0:
    successors: %bb.1
    %0:gpregs = IMPLICIT_DEF
  bb.1:
    %1:gpregs = FMA_IADD_i32_RR %0, 0, %0, 0, 0
    PSEUDO_RET 0, implicit %1
...
)";

// A 64-bit value frees nothing while one lane stays live and its size in
// words with the last; a second definition of a live lane adds nothing.
TEST(PreRAPressureTest, WideRegisterCountsOnceAndFreesWithItsLastLane) {
  MIRFixture F(PressureMIR);
  MachineFunction &MF = F.mf("wide");
  SarvothSlotMap Map(MF);
  Register Wide = Register::index2VirtReg(0);
  unsigned Lo = Sarvoth::subreg_0, Hi = Sarvoth::subreg_1;
  ASSERT_EQ(Map.slotRange(Wide, 0), std::make_pair(Map.firstLane(Wide), Map.firstLane(Wide) + 2));
  ASSERT_EQ(Map.slotRange(Wide, Hi), std::make_pair(Map.firstLane(Wide) + 1, Map.firstLane(Wide) + 2));

  LiveSlotSet Live(Map);
  EXPECT_EQ(Live.define(Map.slotRange(Wide, Lo), nullptr, true), 2u);
  EXPECT_EQ(Live.define(Map.slotRange(Wide, Hi), nullptr, true), 0u);
  EXPECT_EQ(Live.count(), 2u);
  EXPECT_EQ(Live.kill(Map.slotRange(Wide, Lo), true), 0u);
  EXPECT_EQ(Live.count(), 2u);
  EXPECT_EQ(Live.kill(Map.slotRange(Wide, Hi), true), 2u);
  EXPECT_EQ(Live.count(), 0u);
  EXPECT_EQ(Live.kill(Map.slotRange(Wide, Hi), true), 0u);

  // Physical registers count by unit: d0 is two.
  EXPECT_EQ(Live.define(Map.slotRange(Sarvoth::D0, 0), nullptr, true), 2u);
  EXPECT_EQ(Live.kill(Map.slotRange(Sarvoth::R1, 0), true), 1u);
}

// Counted reserved registers stay live through their definitions; the
// wide value's high lane alone keeps it at two words.
TEST(PreRAPressureTest, PeakOfABlockSeesLanesAndReservedRegisters) {
  MIRFixture F(PressureMIR);
  MachineFunction &MF = F.mf("wide");
  SarvothPressureTracker T(MF);
  MachineBasicBlock &MBB = block(MF, 0);
  unsigned Reserved = T.blockRecord(MBB).In.count();
  EXPECT_EQ(T.blockRecord(MBB).Out.count(), Reserved);
  // After the first add: %0 (2, its high lane still read) and %1.
  EXPECT_EQ(T.peakPressure(MBB), Reserved + 3);
  EXPECT_EQ(T.peakPressure(MBB, MBB.begin(), MBB.begin()), 0u);

  // A definition of a counted register changes nothing.
  for (unsigned R = Sarvoth::R0; R <= Sarvoth::R63; ++R) {
    if (!T.isCounted(R))
      continue;
    MachineInstr *Def = MF.CloneMachineInstr(&*std::next(MBB.begin()));
    Def->getOperand(0).setReg(R);
    MBB.insert(MBB.back().getIterator(), Def);
    SarvothPressureTracker T2(MF);
    EXPECT_EQ(T2.peakPressure(MBB), Reserved + 3) << "r" << R - Sarvoth::R0;
    Def->eraseFromParent();
    return;
  }
  ADD_FAILURE() << "no counted general register in the function";
}

TEST(PreRAPressureTest, UndefinedValuesNeverRaisePressure) {
  MIRFixture F(PressureMIR);
  MachineFunction &MF = F.mf("undefined");
  SarvothPressureTracker T(MF);
  const MachineBasicBlock &MBB = block(MF, 0);
  Register Undef = Register::index2VirtReg(0);
  EXPECT_TRUE(T.getEngine().undefs().test(T.getSlotMap().firstLane(Undef)));
  EXPECT_FALSE(T.getEngine().liveIn(MBB).bits().test(T.getSlotMap().firstLane(Undef)));
  unsigned Reserved = T.blockRecord(MBB).In.count();
  EXPECT_EQ(T.peakPressure(MBB), Reserved + 1);
}

TEST(PreRAPressureTest, PhysicalLiveInStaysLive) {
  MIRFixture F(PressureMIR);
  MachineFunction &MF = F.mf("live_in");
  SarvothPressureTracker T(MF);
  auto R5 = T.getSlotMap().slotRange(Sarvoth::R5, 0);
  EXPECT_TRUE(T.blockRecord(block(MF, 0)).In.bits().test(R5.first));
}

TEST(PreRAPressureTest, OneBlockAnalysisComputesOnlyThatBlock) {
  MIRFixture F(PressureMIR);
  MachineFunction &MF = F.mf("two_blocks");
  SarvothSlotMap Map(MF);
  SarvothLiveness Whole(Map, MF);
  SarvothLiveness One(Map, MF, &block(MF, 1));
  Whole.solve();
  One.solve();
  EXPECT_TRUE(Whole.covers(block(MF, 0)));
  EXPECT_FALSE(One.covers(block(MF, 0)));
  ASSERT_TRUE(One.covers(block(MF, 1)));
  unsigned Slot0 = Map.firstLane(Register::index2VirtReg(0));
  EXPECT_TRUE(One.liveIn(block(MF, 1)).bits().test(Slot0));
  EXPECT_FALSE(Whole.liveIn(block(MF, 0)).bits().test(Slot0));

  std::string Text;
  raw_string_ostream OS(Text);
  One.print(OS);
  EXPECT_EQ(OS.str(), "Data Flow Analysis:\nBB#1:\n  Gens :  %vreg0(1)\n  Kills:  %vreg1(1)\n");
}

TEST(PreRAPressureTest, SlotVectorKeepsItsTailClear) {
  SlotVector V(37, true);
  EXPECT_EQ(V.findNext(36), 36u);
  EXPECT_EQ(V.findNext(37), 37u);
  V.flip();
  EXPECT_TRUE(V.none());
  V.flip();
  V.reset(0, 36);
  EXPECT_EQ(V.findNext(0), 36u);
}

//===----------------------------------------------------------------------===//
// The function gate and skipping
//===----------------------------------------------------------------------===//

const char KindsMIR[] = R"(
--- |
  define void @kernel() { ret void }
  define void @blend() { ret void }
  define void @fragment() { ret void }
  define void @helper() { ret void }
  !opencl.kernels = !{!0}
  !blend.shaders = !{!1}
  !fragment.shaders = !{!2}
  !0 = !{void ()* @kernel}
  !1 = !{void ()* @blend}
  !2 = !{void ()* @fragment}
...
---
name: kernel
body: |
  bb.0:
    PSEUDO_RET 0
...
---
name: blend
body: |
  bb.0:
    PSEUDO_RET 0
...
---
name: fragment
body: |
  bb.0:
    PSEUDO_RET 0
...
---
name: helper
body: |
  bb.0:
    PSEUDO_RET 0
...
)";

struct OptionValue {
  cl::opt<bool> &Opt;
  bool Saved;
  OptionValue(cl::opt<bool> &Opt, bool V) : Opt(Opt), Saved(Opt) { Opt = V; }
  ~OptionValue() { Opt = Saved; }
};

// Skipping a function lifts the register limit of numregsvsnumthreads
// cores, except for blend shaders and ordinary functions; without the
// feature the limit stays as it was.
TEST(PreRASchedDAGTest, SkippingClearsTheRegisterLimitByKind) {
  struct Case {
    const char *Function;
    const char *Features;
    uint32_t LimitAfter;
  } Cases[] = {
      {"kernel", "+numregsvsnumthreads", 0},   {"fragment", "+numregsvsnumthreads", 0},
      {"blend", "+numregsvsnumthreads", 1},    {"helper", "+numregsvsnumthreads", 1},
      {"kernel", "-numregsvsnumthreads", 2},
  };
  for (const Case &C : Cases) {
    MIRFixture F(KindsMIR, "tQAx", C.Features);
    MachineFunction &MF = F.mf(C.Function);
    auto &FI = SarvothMachineFunctionInfo::getOrCreate(MF);
    if (!StringRef(C.Features).startswith("+"))
      FI.setRegisterLimit(2);
    ASSERT_EQ(FI.getRegisterLimit(), StringRef(C.Features).startswith("+") ? 1u : 2u) << C.Function;
    MachineSchedContext Ctx;
    Ctx.MF = &MF;
    std::unique_ptr<SarvothScheduleDAGMILive> DAG(createSarvothPreRAMachineScheduler(&Ctx));
    DAG->notifySchedulingSkipped();
    EXPECT_EQ(FI.getRegisterLimit(), C.LimitAfter) << C.Function << " " << C.Features;
  }
}

TEST(PreRASchedDAGTest, EitherOptionOffDeclinesTheFunction) {
  EXPECT_EQ(preRASchedThreshold(64), 57u);
  EXPECT_EQ(preRASchedThreshold(32), 28u);
  for (cl::opt<bool> *Opt : {&OptSarvothPreRASched, &OptSarvothClustSched}) {
    MIRFixture F(KindsMIR);
    MachineSchedContext Ctx;
    Ctx.MF = &F.mf("kernel");
    std::unique_ptr<SarvothScheduleDAGMILive> DAG(createSarvothPreRAMachineScheduler(&Ctx));
    OptionValue Off(*Opt, false);
    EXPECT_FALSE(DAG->shouldSchedule()) << Opt->ArgStr.str();
  }
}

//===----------------------------------------------------------------------===//
// The region graph
//===----------------------------------------------------------------------===//

const char RegionMIR[] = R"(
--- |
  define void @twice() { ret void }
...
---
name: twice
tracksRegLiveness: true
body: |
  bb.0:
    successors: %bb.1
    liveins: $r0
    %0:gpregs = FMA_IADD_i32_RR $r0, 0, $r0, 0, 0
    %1:gpregs = FMA_IADD_i32_RR %0, 0, %0, 0, 0
    %0:gpregs = FMA_IADD_i32_RR %1, 0, %1, 0, 0
  bb.1:
    PSEUDO_RET 0, implicit %0
...
)";

struct PlainDAG : ScheduleDAGInstrs {
  explicit PlainDAG(MachineFunction &MF) : ScheduleDAGInstrs(MF, nullptr) {}
  void schedule() override {}
};

// A value defined twice and live out reaches the exit from its lower
// definition only; the upper one carries it to its reader.
TEST(PreRARegionGraphTest, LiveOutValueLeavesFromItsLowerDefinition) {
  MIRFixture F(RegionMIR);
  MachineFunction &MF = F.mf("twice");
  MachineBasicBlock &MBB = block(MF, 0);
  SarvothPressureTracker T(MF);
  PlainDAG DAG(MF);
  DAG.startBlock(&MBB);
  DAG.enterRegion(&MBB, MBB.begin(), MBB.end(), 3);
  DAG.buildSchedGraph(nullptr);
  ASSERT_EQ(DAG.SUnits.size(), 3u);
  SarvothPreRARegionGraph G(DAG, T.getSlotMap(), T.liveAt(MBB, MBB.end(), MBB.end()).second);

  unsigned Slot0 = T.getSlotMap().firstLane(Register::index2VirtReg(0));
  std::vector<unsigned> FromToExit;
  for (SarvothDepGraphEdge *E : IncidentEdgeRange(*G.getExit(), EdgeDirection::In))
    if (static_cast<SarvothSchedRegEdge *>(E)->Slots.count(Slot0))
      FromToExit.push_back(E->getFrom()->getId());
  EXPECT_EQ(FromToExit, std::vector<unsigned>{G.getNode(&DAG.SUnits[2])->getId()});

  // The upper definition carries %0 to its reader, and %1 flows on.
  auto Carried = [&](unsigned From, unsigned To) {
    SlotSet Slots;
    for (SarvothDepGraphEdge *E : IncidentEdgeRange(*G.getNode(&DAG.SUnits[From]), EdgeDirection::Out))
      if (E->getTo() == G.getNode(&DAG.SUnits[To]))
        Slots.insert(static_cast<SarvothSchedRegEdge *>(E)->Slots.begin(),
                     static_cast<SarvothSchedRegEdge *>(E)->Slots.end());
    return Slots;
  };
  EXPECT_EQ(Carried(0, 1), SlotSet{Slot0});
  EXPECT_EQ(Carried(1, 2), SlotSet{T.getSlotMap().firstLane(Register::index2VirtReg(1))});
  DAG.exitRegion();
  DAG.finishBlock();
}

//===----------------------------------------------------------------------===//
// Clusters and the list scheduler, on synthetic graphs
//===----------------------------------------------------------------------===//

const char ClusterMIR[] = R"(
--- |
  define void @f() { ret void }
...
---
name: f
registers:
  - { id: 0, class: gpregs }
  - { id: 1, class: gpregs }
  - { id: 2, class: gpregs }
  - { id: 3, class: gpregs }
  - { id: 4, class: gpregs }
  - { id: 5, class: gpregs }
  - { id: 6, class: gpregs }
  - { id: 7, class: gpregs }
  - { id: 8, class: gpregs }
  - { id: 9, class: gpregs }
  - { id: 10, class: gpregs }
  - { id: 11, class: gpregs }
  - { id: 12, class: gpregs }
  - { id: 13, class: gpregs }
  - { id: 14, class: gpregs }
  - { id: 15, class: gpregs }
body: |
  bb.0:
    %0:gpregs = IMPLICIT_DEF
    %1:gpregs = IMPLICIT_DEF
    ADD_DISCARD_f32_RR %0, 0, %1, 0, 0
    PSEUDO_RET 0
...
)";

/// A graph built by hand: nodes in id order, edges carrying the first lane
/// of the virtual registers given.
struct SyntheticGraph {
  MIRFixture F{ClusterMIR};
  SarvothSlotMap Map{F.mf("f")};
  SarvothPreRARegionGraph G;
  std::vector<SarvothSchedInstrNode *> Nodes;
  std::vector<std::unique_ptr<SUnit>> Units;

  SyntheticGraph(unsigned N) {
    for (unsigned I = 0; I < N; ++I)
      Nodes.push_back(new SarvothSchedInstrNode(G, nullptr));
  }
  /// A node holding the function's discard instruction.
  unsigned addDiscard() {
    Units.push_back(std::make_unique<SUnit>(&*std::next(F.mf("f").front().begin(), 2), Units.size()));
    Nodes.push_back(new SarvothSchedInstrNode(G, Units.back().get()));
    return Nodes.size() - 1;
  }
  void edge(unsigned From, unsigned To, std::initializer_list<unsigned> VRegs) {
    auto *E = new SarvothSchedRegEdge(G, Nodes[From], Nodes[To], nullptr);
    for (unsigned V : VRegs)
      E->Slots.insert(Map.firstLane(Register::index2VirtReg(V)));
  }
  /// Chain From -> From+1 -> ... -> To, each edge carrying register 0.
  void chain(unsigned From, unsigned To) {
    for (unsigned I = From; I < To; ++I)
      edge(I, I + 1, {0});
  }
  /// The members of the cluster holding node N, by node id.
  std::vector<unsigned> clusterOf(const SarvothPreRAClusterScheduler &S, unsigned N) const {
    for (SarvothDepGraphNode *C : S.getClusterGraph().nodes()) {
      if (!C)
        continue;
      const auto &M = static_cast<SarvothSchedClusterNode *>(C)->members();
      if (M.count(Nodes[N])) {
        std::vector<unsigned> Ids;
        for (SarvothDepGraphNode *X : M)
          Ids.push_back(X->getId());
        return Ids;
      }
    }
    return {};
  }
  unsigned largestCluster(const SarvothPreRAClusterScheduler &S) const {
    unsigned Max = 0;
    for (SarvothDepGraphNode *C : S.getClusterGraph().nodes())
      if (C)
        Max = std::max(Max, static_cast<SarvothSchedNode *>(C)->getWeight());
    return Max;
  }
};

TEST(PreRAClusterTest, ClustersStopAtSixteenMembers) {
  SyntheticGraph S(42);
  S.chain(0, 41);
  SarvothPreRAClusterScheduler Sched(S.Map);
  Sched.init(S.G, EdgeDirection::In);
  EXPECT_EQ(S.largestCluster(Sched), MaxClusterMembers);
  // Entry and exit stay alone.
  EXPECT_EQ(S.clusterOf(Sched, 0).size(), 1u);
  EXPECT_EQ(S.clusterOf(Sched, 41).size(), 1u);
  EXPECT_EQ(walkAll(Sched), 42u);
}

TEST(PreRAClusterTest, SpecialClustersAreNeverMerged) {
  SyntheticGraph S(3);
  unsigned D = S.addDiscard();
  unsigned After = S.Nodes.size();
  S.Nodes.push_back(new SarvothSchedInstrNode(S.G, nullptr));
  unsigned Exit = S.Nodes.size();
  S.Nodes.push_back(new SarvothSchedInstrNode(S.G, nullptr));
  S.chain(0, 2);
  S.edge(2, D, {0});
  S.edge(D, After, {1});
  S.edge(After, Exit, {2});
  SarvothPreRAClusterScheduler Sched(S.Map);
  Sched.init(S.G, EdgeDirection::In);
  EXPECT_EQ(S.clusterOf(Sched, D), std::vector<unsigned>{D});
  EXPECT_EQ(S.clusterOf(Sched, 1), (std::vector<unsigned>{1, 2}));
}

// r -> c merges only while r has one outgoing edge and the pair exchanges
// at most six slots each way.
TEST(PreRAClusterTest, TrafficAndFanOutKeepClustersApart) {
  struct Case {
    const char *Name;
    unsigned OutOfC; // registers on c's edge to the exit
    bool SecondEdge; // a second edge r -> c
    bool Merged;
  } Cases[] = {
      {"six slots out", 6, false, true},
      {"seven slots out", 7, false, false},
      {"two edges to one cluster", 1, true, false},
  };
  for (const Case &C : Cases) {
    SyntheticGraph S(4); // 0 entry, 1 r, 2 c, 3 exit
    S.edge(0, 1, {0});
    S.edge(1, 2, {1});
    if (C.SecondEdge)
      S.edge(1, 2, {2});
    auto *Out = new SarvothSchedRegEdge(S.G, S.Nodes[2], S.Nodes[3], nullptr);
    for (unsigned V = 0; V < C.OutOfC; ++V)
      Out->Slots.insert(S.Map.firstLane(Register::index2VirtReg(3 + V)));
    SarvothPreRAClusterScheduler Sched(S.Map);
    Sched.init(S.G, EdgeDirection::In);
    EXPECT_EQ(S.clusterOf(Sched, 1).size(), C.Merged ? 2u : 1u) << C.Name;
  }
}

// In one iteration a cluster takes part in one merge: a chain of four
// single-successor nodes becomes two pairs, then one cluster.
TEST(PreRAClusterTest, OneMergePerClusterPerIteration) {
  SyntheticGraph S(6);
  S.chain(0, 5);
  SarvothPreRAClusterScheduler Sched(S.Map);
  Sched.buildClusters(S.G);
  EXPECT_TRUE(Sched.mergeIteration());
  EXPECT_EQ(S.clusterOf(Sched, 1), (std::vector<unsigned>{1, 2}));
  EXPECT_EQ(S.clusterOf(Sched, 3), (std::vector<unsigned>{3, 4}));
  EXPECT_TRUE(Sched.mergeIteration());
  EXPECT_EQ(S.clusterOf(Sched, 4), (std::vector<unsigned>{1, 2, 3, 4}));
  EXPECT_FALSE(Sched.mergeIteration());
}

/// The list scheduler with scores chosen by the test and a count of the
/// times it was asked whether a node releases another.
struct ScriptedScheduler : SarvothPreRAListScheduler {
  using SarvothPreRAListScheduler::SarvothPreRAListScheduler;
  std::map<unsigned, int> Scores;
  std::map<unsigned, bool> Releasing;
  mutable unsigned ReleaseQueries = 0;
  int score(const SarvothDepGraphNode *N) const override { return Scores.at(N->getId()); }
  bool releases(const SarvothDepGraphNode *N) const override {
    ++ReleaseQueries;
    return Releasing.count(N->getId()) && Releasing.at(N->getId());
  }
  bool better(unsigned B, unsigned C, bool BSpecial = false, bool CSpecial = false) {
    Candidate CB{0, Graph->nodes()[B]}, CC{1, Graph->nodes()[C]};
    CB.Special = BSpecial;
    CC.Special = CSpecial;
    return isBetter(CB, CC);
  }
};

TEST(PreRAListSchedulerTest, ComparisonRules) {
  SyntheticGraph S(5);
  S.chain(0, 1);
  S.edge(1, 2, {0});
  S.edge(2, 4, {0});
  S.edge(1, 3, {1});
  S.edge(3, 4, {1});
  ScriptedScheduler Sched(S.Map);
  Sched.init(S.G, EdgeDirection::In);
  ASSERT_EQ(Sched.getDepth(S.Nodes[2]), 3u);

  // A positive best loses to any candidate at or below 0 before the
  // releasing rule is consulted.
  for (int CScore : {0, -3}) {
    Sched.Scores = {{2, 5}, {3, CScore}};
    Sched.Releasing = {{2, true}};
    Sched.ReleaseQueries = 0;
    EXPECT_TRUE(Sched.better(2, 3)) << CScore;
    EXPECT_EQ(Sched.ReleaseQueries, 0u);
  }
  // Both positive: the one that releases wins, even with a higher score.
  Sched.Scores = {{2, 1}, {3, 4}};
  Sched.Releasing = {{3, true}};
  EXPECT_TRUE(Sched.better(2, 3));
  // Otherwise the lower score, then the larger depth, then bottom-up the
  // larger id.
  Sched.Releasing.clear();
  EXPECT_FALSE(Sched.better(2, 3));
  Sched.Scores = {{1, 0}, {2, 0}, {3, 0}};
  EXPECT_TRUE(Sched.better(1, 2));
  EXPECT_TRUE(Sched.better(2, 3));
  EXPECT_FALSE(Sched.better(3, 2));
  // A special best stays; bottom-up a special candidate does not win.
  Sched.Scores = {{2, 9}, {3, -9}};
  EXPECT_FALSE(Sched.better(2, 3, /*BSpecial=*/true, false));
  EXPECT_FALSE(Sched.better(2, 3, false, /*CSpecial=*/true));
}

} // namespace
