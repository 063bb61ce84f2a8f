//===- SarvothPreRAClustering.cpp - Clusters and list scheduling ----------===//
//
// The strategy behind the pre-RA DAG: instructions are grouped into clusters
// of at most sixteen that exchange few registers with the rest, the
// clusters are ordered, and then the instructions cluster by cluster, each
// level by the same list scheduler that takes the ready node adding the
// fewest live 32-bit registers. The running count it keeps is the region's
// new peak.
//
//===----------------------------------------------------------------------===//

#include "SarvothPreRASchedDAG.h"

#include "Sarvoth.h"
#include "SarvothISAInfo.h"
#include "SarvothInstrProperties.h"
#include "SarvothMCTargetDesc.h"
#include "SarvothRegisterInfo.h"

#include "llvm/ADT/SmallSet.h"
#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>

using namespace llvm;

static EdgeDirection opposite(EdgeDirection Dir) {
  return Dir == EdgeDirection::Out ? EdgeDirection::In : EdgeDirection::Out;
}

// The cast is unchecked, so an edge handed in must really be a SarvothSlotEdge. Region edges and
// cluster edges both come through here, which lets the same scheduler run on either graph.
static const SlotSet &slotsOf(const SarvothDepGraphEdge *E) { return static_cast<const SarvothSlotEdge *>(E)->Slots; }

//===----------------------------------------------------------------------===//
// Cluster nodes and edges
//===----------------------------------------------------------------------===//

static bool hasMessage(unsigned Properties) { return (Properties & 0x1f) < 16; }

void SarvothSchedClusterNode::addMember(SarvothSchedInstrNode *N) {
  Members.insert(N);
  if (const MachineInstr *MI = N->getInstr()) {
    unsigned P = Sarvoth::getInstrProperties(*MI);
    // Only a member with a message overwrites Properties. The cluster therefore keeps the value of
    // the message member added last, and plain members that join later do not clear it.
    if (hasMessage(P))
      Properties = uint16_t(P);
  }
}

void SarvothSchedClusterNode::print(raw_ostream &OS) const {
  OS << 'N' << getId() << ":\n";
  for (const SarvothDepGraphNode *M : Members)
    if (const MachineInstr *MI = static_cast<const SarvothSchedInstrNode *>(M)->getInstr())
      OS << *MI;
}

SmallVector<int, 4> SarvothSchedClusterNode::getAttributes() const {
  if (hasMessage(Properties))
    return {4, 7};
  return {};
}

SmallVector<int, 4> SarvothSchedClusterEdge::getAttributes() const {
  if (!CarriesRegisters)
    return {2};
  return {};
}

//===----------------------------------------------------------------------===//
// The list scheduler
//===----------------------------------------------------------------------===//

namespace {
/// Depth of each node: its weight plus the largest depth of the nodes the
/// walk came from.
class DepthWalk : public SarvothStackTraversal {
public:
  explicit DepthWalk(std::vector<unsigned> &Depth) : Depth(Depth) {}
  // The nodes the walk came from are finished by now, so their depths are final. With weights of
  // 1, a chain of three nodes gets depths 1, 2 and 3 in walk order; a node without such neighbours
  // gets just its own weight.
  void onVisitEnd(SarvothDepGraphNode *N) override {
    unsigned Max = 0;
    for (SarvothDepGraphEdge *E : IncidentEdgeRange(*N, opposite(Direction)))
      Max = std::max(Max, Depth[getOtherEnd(*E, N)->getId()]);
    Depth[N->getId()] = static_cast<SarvothSchedNode *>(N)->getWeight() + Max;
  }

private:
  std::vector<unsigned> &Depth;
};
} // namespace

SarvothPreRAListScheduler::SarvothPreRAListScheduler(const SarvothSlotMap &Map)
    : Map(Map), Live(Map.getNumSlots()) {}

// Depths and register sets are worked out once, before the walk, because the candidate comparisons
// ask for them again and again while the graph's edges stay as they are.
void SarvothPreRAListScheduler::init(const SarvothSourceSinkGraph &G, EdgeDirection Dir) {
  SarvothTopoTraversal::init(G, Dir);
  unsigned Size = G.nodes().size();
  Ready.clear();
  // The clear must come before the resize: resizing alone would keep the bits left from the
  // previous graph.
  Released.clear();
  Released.resize(Size);
  NearlyReady.clear();
  NearlyReady.resize(Size);
  Depth.assign(Size, 0);
  Position.assign(Size, 0);
  CurPressure = MaxPressure = 0;
  Live = SlotVector(Map.getNumSlots());
  DefCount.clear();

  // Walking against Dir makes a node's depth the weight of the longest path the real walk still
  // has ahead of it, the node included. For a chain A to B to C scheduled from the bottom, C gets
  // the largest depth, and isBetter() prefers large depths.
  DepthWalk D(Depth);
  D.init(G, opposite(Dir));
  walkAll(D);

  DefRegs.assign(Size, {});
  UseRegs.assign(Size, {});
  for (SarvothDepGraphNode *N : G.nodes())
    if (N) {
      DefRegs[N->getId()] = collectRegisters(N, /*Defs=*/true);
      UseRegs[N->getId()] = collectRegisters(N, /*Defs=*/false);
      // Counts the nodes that define each virtual register. The lists hold no duplicates, so a
      // node that writes several slots of one register adds one. commit() counts down again to
      // find the last definition.
      for (Register R : DefRegs[N->getId()])
        if (R.isVirtual())
          ++DefCount[R];
    }
}

// Reads the registers off the slots of the edges: outgoing edges give the definitions, incoming
// ones the uses. A register that no edge carries is thus not seen at all. Sorting and removing
// duplicates make a register count once, however many of its slots or edges appear.
SmallVector<Register, 8> SarvothPreRAListScheduler::collectRegisters(const SarvothDepGraphNode *N,
                                                                     bool Defs) const {
  SmallVector<Register, 8> Regs;
  for (SarvothDepGraphEdge *E : IncidentEdgeRange(*N, Defs ? EdgeDirection::Out : EdgeDirection::In))
    for (unsigned S : slotsOf(E))
      Regs.push_back(Map.slotRegister(S));
  llvm::sort(Regs);
  Regs.erase(std::unique(Regs.begin(), Regs.end()), Regs.end());
  return Regs;
}

// The unit is one 32-bit register. Physical registers that are neither a GPR nor the null register
// weigh 0, so they are marked live and dead like the others but never change a score.
unsigned SarvothPreRAListScheduler::weight(Register R) const {
  if (R.isVirtual())
    return Map.virtRegWords(R);
  return Sarvoth::isGPROrNull(R) ? 1 : 0;
}

void SarvothPreRAListScheduler::setLive(Register R, bool Value) {
  auto Range = R.isVirtual() ? std::make_pair(Map.firstLane(R), Map.firstLane(R) + Map.virtRegWords(R))
                             : Map.slotRange(R, 0);
  if (Value)
    Live.set(Range.first, Range.second);
  else
    Live.reset(Range.first, Range.second);
}

bool SarvothPreRAListScheduler::anyLive(Register R) const {
  auto Range = R.isVirtual() ? std::make_pair(Map.firstLane(R), Map.firstLane(R) + 8) : Map.slotRange(R, 0);
  return Live.any(Range.first, Range.second);
}

// The change in live 32-bit registers if N is taken next, counted from uses towards definitions: a
// definition ends a live range, and a use starts one unless the register is live already. Defining
// a two-word register while reading a one-word register that is not yet live gives -2 + 1 = -1.
int SarvothPreRAListScheduler::score(const SarvothDepGraphNode *N) const {
  int Score = 0;
  SmallSet<unsigned, 8> Remembered;
  for (Register D : registers(N, /*Defs=*/true)) {
    // While other definitions of the register are still to be taken, it has to stay live above
    // this one, so nothing is freed. The test is for 1 because commit() has not yet counted this
    // definition down.
    if (D.isVirtual() && DefCount.lookup(D) != 1)
      continue;
    Score -= weight(D);
    Remembered.insert(D);
  }
  // A register that N both defines and uses was subtracted above although it remains live above N.
  // Adding it back brings its share to zero, which matches commit(), where the use sets it live
  // again.
  for (Register U : registers(N, /*Defs=*/false))
    if (!anyLive(U) || Remembered.count(U))
      Score += weight(U);
  return Score;
}

// Tells whether N leads to a node whose awaited nodes have all been released, that is, are in
// Ready or already taken. Such a node may still wait for other ready nodes besides N.
bool SarvothPreRAListScheduler::releases(const SarvothDepGraphNode *N) const {
  for (SarvothDepGraphEdge *E : IncidentEdgeRange(*N, Direction))
    if (NearlyReady.test(getOtherEnd(*E, N)->getId()))
      return true;
  return false;
}

// Only cluster nodes can be special, so the test has no effect when single instructions are
// compared. Looking at one member is enough: clusters start with at most one, and mergeIteration()
// never merges a special cluster.
bool SarvothPreRAListScheduler::isSpecial(const SarvothDepGraphNode *N) {
  const auto *S = static_cast<const SarvothSchedNode *>(N);
  if (S->getKind() != ClusterNodeKind)
    return false;
  const SarvothNodeSet &Members = static_cast<const SarvothSchedClusterNode *>(S)->members();
  if (Members.empty())
    return false;
  const MachineInstr *MI = static_cast<const SarvothSchedInstrNode *>(*Members.begin())->getInstr();
  if (!MI)
    return false;
  unsigned Base = getSarvothISAInfo().getBaseOpcode(MI->getOpcode());
  return Base == Sarvoth::ADD_DISCARD_f32_RR || Base == Sarvoth::ADD_ATEST_CO_RRR;
}

// Released covers nodes that are ready as well as those already taken. If P waits for A and B,
// pushing A alone leaves P unmarked, and pushing B then marks it nearly ready, even if neither has
// been scheduled.
void SarvothPreRAListScheduler::push(SarvothDepGraphNode *N) {
  Ready.push_back(N);
  Released.set(N->getId());
  // The nodes the walk reaches from N become nearly ready once every node
  // they wait for is released.
  for (SarvothDepGraphEdge *E : IncidentEdgeRange(*N, Direction)) {
    SarvothDepGraphNode *P = getOtherEnd(*E, N);
    bool All = true;
    for (SarvothDepGraphEdge *F : IncidentEdgeRange(*P, opposite(Direction)))
      if (!Released.test(getOtherEnd(*F, P)->getId())) {
        All = false;
        break;
      }
    if (All)
      NearlyReady.set(P->getId());
  }
}

// Returns whether C should replace B. Score, Releases and Depth start at sentinel values and are
// filled in on first use, then stay in the candidate, so the current best is not evaluated anew
// against each rival.
bool SarvothPreRAListScheduler::isBetter(Candidate &B, Candidate &C) const {
  if (B.Special != C.Special) {
    if (B.Special)
      return false;
    return !isBottomUp();
  }
  auto ScoreOf = [this](Candidate &X) {
    if (X.Score == INT_MAX)
      X.Score = score(X.Node);
    return X.Score;
  };
  auto ReleasesOf = [this](Candidate &X) {
    if (X.Releases < 0)
      X.Releases = releases(X.Node);
    return X.Releases != 0;
  };
  // When B would raise the pressure, a candidate that does not raise it wins at once. If both
  // raise it, one that leads to a nearly ready node goes first even at a higher cost: a score of 4
  // that releases beats a score of 2 that does not.
  if (ScoreOf(B) > 0) {
    if (ScoreOf(C) <= 0)
      return true;
    bool RB = ReleasesOf(B), RC = ReleasesOf(C);
    if (RB != RC)
      return RC;
  }
  if (ScoreOf(B) != ScoreOf(C))
    return ScoreOf(C) < ScoreOf(B);
  if (B.Depth < 0)
    B.Depth = Depth[B.Node->getId()];
  if (C.Depth < 0)
    C.Depth = Depth[C.Node->getId()];
  if (B.Depth != C.Depth)
    return C.Depth > B.Depth;
  // Node ids are distinct, so a full tie does not depend on the order within Ready, which pick()
  // disturbs when it removes an entry.
  return isBottomUp() ? C.Node->getId() > B.Node->getId() : C.Node->getId() < B.Node->getId();
}

// Takes the best accepted node out of Ready and books its effect. Ready[First] is taken as the
// starting candidate without asking Accept, so the caller must pass a valid index of an acceptable
// node.
SarvothDepGraphNode *SarvothPreRAListScheduler::pick(unsigned First,
                                                     function_ref<bool(const SarvothDepGraphNode *)> Accept) {
  Candidate Best{First, Ready[First]};
  Best.Special = isSpecial(Best.Node);
  for (unsigned I = First + 1; I < Ready.size(); ++I) {
    if (!Accept(Ready[I]))
      continue;
    Candidate C{I, Ready[I]};
    C.Special = isSpecial(C.Node);
    if (isBetter(Best, C))
      Best = C;
  }
  SarvothDepGraphNode *N = Best.Node;
  // The score is still unset if there was no rival or the special flag decided. It has to be
  // computed before commit(), which changes the live set and the definition counts it depends on.
  if (Best.Score == INT_MAX)
    Best.Score = score(N);
  // Scores of 3, 2 and -4 in turn move the current pressure to 3, 5 and 1, and the maximum stays
  // at 5.
  CurPressure += Best.Score;
  MaxPressure = std::max(MaxPressure, CurPressure);
  commit(N);
  // The last entry fills the gap, which avoids shifting the list but does not preserve its order.
  Ready[Best.ReadyIndex] = Ready.back();
  Ready.pop_back();
  return N;
}

// Definitions are cleared before uses are set, so a register that N both reads and writes ends up
// live. A virtual register with two defining nodes stays live after the first commit, when its
// count drops to 1, and is cleared by the second.
void SarvothPreRAListScheduler::commit(SarvothDepGraphNode *N) {
  for (Register D : registers(N, /*Defs=*/true)) {
    if (D.isVirtual()) {
      auto It = DefCount.find(D);
      if (It == DefCount.end() || --It->second != 0)
        continue;
    }
    setLive(D, false);
  }
  for (Register U : registers(N, /*Defs=*/false))
    setLive(U, true);
}

// Ready must not be empty, since pick() reads its first entry unconditionally.
SarvothDepGraphNode *SarvothPreRAListScheduler::pop() {
  return pick(0, [](const SarvothDepGraphNode *) { return true; });
}

void SarvothPreRAListScheduler::onVisitEnd(SarvothDepGraphNode *N) { Position[N->getId()] = VisitOrder.size(); }

//===----------------------------------------------------------------------===//
// The cluster scheduler
//===----------------------------------------------------------------------===//

void SarvothPreRAClusterScheduler::init(const SarvothSourceSinkGraph &G, EdgeDirection Dir) {
  SarvothPreRAListScheduler::init(G, Dir);
  buildClusters(G);
  // Ends by itself: an iteration returns true only after at least one merge, and each merge
  // removes a cluster.
  while (mergeIteration()) {
  }
  // The clusters are ordered by the plain list scheduler, with a live set and counts of its own,
  // so this object's state for the instruction walk is left untouched.
  SarvothPreRAListScheduler Order(Map);
  Order.init(ClusterGraph, Dir);
  walkAll(Order);
  ClusterOrder.assign(Order.getVisitOrder().begin(), Order.getVisitOrder().end());
  // pop() advances the cursor before reading, so -1 makes it start with the first cluster.
  Cursor = -1;
  CurrentMembers.clear();
}

void SarvothPreRAClusterScheduler::buildClusters(const SarvothSourceSinkGraph &G) {
  ClusterGraph.clear();
  ClusterOrder.clear();
  std::vector<SarvothSchedClusterNode *> ById(G.nodes().size(), nullptr);
  // One cluster per node, with the node's id: ids are given in order, and
  // a placeholder keeps the numbering where the region graph has a hole.
  for (unsigned Id = 0; Id < G.nodes().size(); ++Id) {
    auto *C = new SarvothSchedClusterNode(ClusterGraph);
    if (SarvothDepGraphNode *N = G.nodes()[Id])
      C->addMember(static_cast<SarvothSchedInstrNode *>(N));
    ById[Id] = C;
  }
  for (unsigned Id = 0; Id < G.nodes().size(); ++Id)
    if (!G.nodes()[Id])
      ClusterGraph.removeNode(ById[Id]);
  for (SarvothDepGraphEdge *E : G.edges()) {
    if (!E)
      continue;
    auto *CE = new SarvothSchedClusterEdge(ClusterGraph, ById[E->getFrom()->getId()], ById[E->getTo()->getId()]);
    CE->Slots = slotsOf(E);
    // An edge without slots only expresses order. It is never a reason to merge, but it still
    // restricts which merges and cluster orders are possible.
    CE->CarriesRegisters = !CE->Slots.empty();
    CE->RepresentedEdges.insert(E);
  }
}

// Collects the pairs that may merge, then merges them from the least traffic upwards, using each
// cluster at most once. Returns whether anything changed, as a merge can make new pairs possible
// in the next iteration.
bool SarvothPreRAClusterScheduler::mergeIteration() {
  const SarvothDepGraphNode *FirstSource =
      ClusterGraph.sources().empty() ? nullptr : *ClusterGraph.sources().begin();
  const SarvothDepGraphNode *FirstSink = ClusterGraph.sinks().empty() ? nullptr : *ClusterGraph.sinks().begin();

  struct Pair {
    unsigned Traffic;
    SarvothSchedClusterNode *R, *C;
    unsigned RId, CId;
  };
  std::vector<Pair> Candidates;
  for (SarvothDepGraphEdge *E : ClusterGraph.edges()) {
    if (!E)
      continue;
    auto *CE = static_cast<SarvothSchedClusterEdge *>(E);
    auto *R = static_cast<SarvothSchedClusterNode *>(E->getFrom());
    auto *C = static_cast<SarvothSchedClusterNode *>(E->getTo());
    if (!CE->CarriesRegisters || R == FirstSource || C == FirstSink || R == C)
      continue;
    if (isSpecial(R) || isSpecial(C) || R->getWeight() + C->getWeight() > MaxClusterMembers)
      continue;
    // R's only outgoing edge must be the one to C. With a second path from R through X to C, the
    // merged cluster would come both before and after X, a cycle that no order satisfies. Edges
    // that only express order count too, since they could close such a cycle.
    unsigned Outgoing = 0;
    for (SarvothDepGraphEdge *O : IncidentEdgeRange(*R, EdgeDirection::Out)) {
      (void)O;
      ++Outgoing;
    }
    if (Outgoing != 1)
      continue;
    // Slots that cross the border of the would-be cluster; the edge from R to C becomes internal
    // and is left out. A slot that enters both R and C counts once: incoming 3, 4, 4, 9 and
    // outgoing 7 give sizes 3 and 1, so the traffic is 3.
    SmallVector<unsigned, 16> In, Out;
    for (SarvothSchedClusterNode *X : {R, C}) {
      for (SarvothDepGraphEdge *I : IncidentEdgeRange(*X, EdgeDirection::In))
        if (I->getFrom() != R && static_cast<SarvothSchedClusterEdge *>(I)->CarriesRegisters)
          In.append(slotsOf(I).begin(), slotsOf(I).end());
      for (SarvothDepGraphEdge *O : IncidentEdgeRange(*X, EdgeDirection::Out))
        if (O->getTo() != C && static_cast<SarvothSchedClusterEdge *>(O)->CarriesRegisters)
          Out.append(slotsOf(O).begin(), slotsOf(O).end());
    }
    for (auto *V : {&In, &Out}) {
      llvm::sort(*V);
      V->erase(std::unique(V->begin(), V->end()), V->end());
    }
    unsigned Traffic = std::max(In.size(), Out.size());
    if (Traffic <= MaxClusterTraffic)
      Candidates.push_back({Traffic, R, C, R->getId(), C->getId()});
  }
  // The ids break ties, so the merge order does not depend on pointer values.
  std::stable_sort(Candidates.begin(), Candidates.end(), [](const Pair &A, const Pair &B) {
    return std::make_tuple(A.Traffic, A.RId, A.CId) < std::make_tuple(B.Traffic, B.RId, B.CId);
  });
  BitVector Merged(ClusterGraph.nodes().size());
  bool Any = false;
  for (const Pair &P : Candidates) {
    // A cluster merged away in this iteration was marked before it went, so
    // its pointer is not followed.
    if (Merged.test(P.RId) || Merged.test(P.CId))
      continue;
    // R is marked as well as C: it has grown, so the weight and traffic checked for its other
    // pairs no longer hold. Those are judged afresh in the next iteration.
    Merged.set(P.RId);
    Merged.set(P.CId);
    merge(P.R, P.C);
    Any = true;
  }
  return Any;
}

// Folds C into R: C's outside edges are moved to R, then its members, and C is removed last, when
// nothing refers to it any more.
void SarvothPreRAClusterScheduler::merge(SarvothSchedClusterNode *R, SarvothSchedClusterNode *C) {
  // Works on a copy, because the loop removes edges from C while it runs.
  std::vector<SarvothDepGraphEdge *> Edges(C->edges().begin(), C->edges().end());
  for (SarvothDepGraphEdge *E : Edges) {
    auto *CE = static_cast<SarvothSchedClusterEdge *>(E);
    SarvothDepGraphNode *X = getOtherEnd(*E, C);
    if (X == R || X == C) {
      ClusterGraph.removeEdge(E);
      continue;
    }
    bool Outgoing = E->getFrom() == C;
    SarvothSchedClusterEdge *Into = nullptr;
    // A register edge joins an existing one between R and X in the same direction: slots 1, 2 and
    // slots 2, 3 become one edge with 1, 2, 3. An edge that only expresses order always gets a new
    // edge of its own.
    if (CE->CarriesRegisters)
      for (SarvothDepGraphEdge *RE : IncidentEdgeRange(*R, Outgoing ? EdgeDirection::Out : EdgeDirection::In))
        if (getOtherEnd(*RE, R) == X && static_cast<SarvothSchedClusterEdge *>(RE)->CarriesRegisters) {
          Into = static_cast<SarvothSchedClusterEdge *>(RE);
          break;
        }
    if (!Into) {
      Into = Outgoing ? new SarvothSchedClusterEdge(ClusterGraph, R, X) : new SarvothSchedClusterEdge(ClusterGraph, X, R);
      Into->CarriesRegisters = CE->CarriesRegisters;
    }
    Into->Slots.insert(CE->Slots.begin(), CE->Slots.end());
    Into->RepresentedEdges.insert(CE->RepresentedEdges.begin(), CE->RepresentedEdges.end());
    // Must follow the two inserts, which still read the slots and represented edges of E.
    ClusterGraph.removeEdge(E);
  }
  // Edges between R and C that leave from R.
  std::vector<SarvothDepGraphEdge *> Between;
  for (SarvothDepGraphEdge *E : R->edges())
    if (getOtherEnd(*E, R) == C)
      Between.push_back(E);
  for (SarvothDepGraphEdge *E : Between)
    ClusterGraph.removeEdge(E);
  for (SarvothDepGraphNode *M : C->members())
    R->addMember(static_cast<SarvothSchedInstrNode *>(M));
  ClusterGraph.removeNode(C);
}

// Stays within one cluster until all its members are taken, then moves on to the next in
// ClusterOrder. Within the cluster, pick() applies the usual comparison.
SarvothDepGraphNode *SarvothPreRAClusterScheduler::pop() {
  if (CurrentMembers.empty()) {
    while (CurrentMembers.empty() && Cursor + 1 < int(ClusterOrder.size())) {
      ++Cursor;
      const auto *Cluster = static_cast<const SarvothSchedClusterNode *>(ClusterOrder[Cursor]);
      CurrentMembers.insert(Cluster->members().begin(), Cluster->members().end());
    }
  }
  auto InCluster = [this](const SarvothDepGraphNode *N) {
    return CurrentMembers.count(const_cast<SarvothDepGraphNode *>(N)) != 0;
  };
  // Finds the first ready member, because pick() does not check its starting entry against the
  // filter.
  unsigned First = 0;
  while (First < Ready.size() && !InCluster(Ready[First]))
    ++First;
  // A cluster order is topological, so a member of the current cluster is
  // always ready; should it not be, the plain pick keeps the walk going.
  if (First == Ready.size())
    return SarvothPreRAListScheduler::pop();
  SarvothDepGraphNode *N = pick(First, InCluster);
  CurrentMembers.erase(N);
  return N;
}
