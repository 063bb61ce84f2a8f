//===- SarvothDepGraph.cpp - The back end's owning directed graph ---------===//

#include "SarvothDepGraph.h"

#include "llvm/Support/ErrorHandling.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;

// The node registers itself and the graph later frees it with delete, so nodes must be created
// with new and not deleted by their creator.
SarvothDepGraphNode::SarvothDepGraphNode(SarvothDepGraph &G) : Graph(&G) { G.addNode(this); }

SarvothDepGraphNode::~SarvothDepGraphNode() = default;

void SarvothDepGraphNode::print(raw_ostream &OS) const { OS << 'N' << Id; }

// The qualified call selects this class's print, so the label is N and the id, such as N3,
// whatever print a derived class has.
std::string SarvothDepGraphNode::getLabel() const {
  std::string S;
  raw_string_ostream OS(S);
  SarvothDepGraphNode::print(OS);
  return OS.str();
}

SmallVector<int, 4> SarvothDepGraphNode::getAttributes() const { return {}; }

// From and To are set before addEdge runs, because addEdge enters the edge in the sets of both
// ends. The graph owns the edge from here on.
SarvothDepGraphEdge::SarvothDepGraphEdge(SarvothDepGraph &G, SarvothDepGraphNode *From, SarvothDepGraphNode *To)
    : From(From), To(To) {
  G.addEdge(this);
}

SarvothDepGraphEdge::~SarvothDepGraphEdge() = default;

void SarvothDepGraphEdge::print(raw_ostream &OS) const {
  OS << From->getLabel() << " -> " << To->getLabel();
}

std::string SarvothDepGraphEdge::getLabel() const { return std::string(); }

SmallVector<int, 4> SarvothDepGraphEdge::getAttributes() const { return {}; }

// For an edge from a node to itself the first test returns that same node. A node at neither end
// is a fatal error.
SarvothDepGraphNode *llvm::getOtherEnd(const SarvothDepGraphEdge &E, const SarvothDepGraphNode *N) {
  if (N == E.getFrom())
    return E.getTo();
  if (N == E.getTo())
    return E.getFrom();
  report_fatal_error("No other for such node", true);
}

//===----------------------------------------------------------------------===//
// SarvothDepGraph
//===----------------------------------------------------------------------===//

SarvothDepGraph::~SarvothDepGraph() { SarvothDepGraph::clear(); }

// The id is the node's index in Nodes. Removal leaves a null slot instead of shifting the rest, so
// ids stay valid and loops over Nodes must expect null.
void SarvothDepGraph::addNode(SarvothDepGraphNode *N) {
  N->Id = Nodes.size();
  Nodes.push_back(N);
}

void SarvothDepGraph::addEdge(SarvothDepGraphEdge *E) {
  E->Id = Edges.size();
  Edges.push_back(E);
  E->From->Edges.insert(E);
  if (E->To != E->From)
    E->To->Edges.insert(E);
}

// Invalidates E. The slot is nulled through E->Id before the delete, and the ids of the other
// edges do not change.
void SarvothDepGraph::removeEdge(SarvothDepGraphEdge *E) {
  E->From->Edges.erase(E);
  E->To->Edges.erase(E);
  Edges[E->Id] = nullptr;
  delete E;
}

void SarvothDepGraph::removeNode(SarvothDepGraphNode *N) {
  Nodes[N->Id] = nullptr;
  // Each removeEdge erases from this same set, so begin is read afresh every round instead of
  // keeping an iterator.
  while (!N->Edges.empty())
    removeEdge(*N->Edges.begin());
  delete N;
}

// Deletes nodes and edges directly, without unlinking them from each other, as both sets of
// objects go together. Ids start from 0 again afterwards.
void SarvothDepGraph::clear() {
  for (SarvothDepGraphNode *N : Nodes)
    delete N;
  for (SarvothDepGraphEdge *E : Edges)
    delete E;
  Nodes.clear();
  Edges.clear();
}

//===----------------------------------------------------------------------===//
// SarvothSourceSinkGraph
//===----------------------------------------------------------------------===//

SarvothSourceSinkGraph::~SarvothSourceSinkGraph() { SarvothSourceSinkGraph::clear(); }

// A new node has no edges yet, so it starts as both a source and a sink.
void SarvothSourceSinkGraph::addNode(SarvothDepGraphNode *N) {
  SarvothDepGraph::addNode(N);
  Sources.insert(N);
  Sinks.insert(N);
}

// After an edge from A to B, B is no source and A is no sink; an edge from a node to itself takes
// it out of both sets.
void SarvothSourceSinkGraph::addEdge(SarvothDepGraphEdge *E) {
  SarvothDepGraph::addEdge(E);
  Sources.erase(E->getTo());
  Sinks.erase(E->getFrom());
}

static bool hasEdge(const SarvothDepGraphNode &N, EdgeDirection Dir) {
  for (const SarvothDepGraphEdge *E : N.edges())
    if ((Dir == EdgeDirection::Out ? E->getFrom() : E->getTo()) == &N)
      return true;
  return false;
}

// The ends are saved first because the base call deletes E. An end rejoins a set only if no other
// edge in that direction remains, which hasEdge finds by scanning the node's edges.
void SarvothSourceSinkGraph::removeEdge(SarvothDepGraphEdge *E) {
  SarvothDepGraphNode *From = E->getFrom();
  SarvothDepGraphNode *To = E->getTo();
  SarvothDepGraph::removeEdge(E);
  if (isLive(From) && !hasEdge(*From, EdgeDirection::Out))
    Sinks.insert(From);
  if (isLive(To) && !hasEdge(*To, EdgeDirection::In))
    Sources.insert(To);
}

// N leaves both sets while it is still valid, since the base call ends by deleting it.
void SarvothSourceSinkGraph::removeNode(SarvothDepGraphNode *N) {
  Sources.erase(N);
  Sinks.erase(N);
  SarvothDepGraph::removeNode(N);
}

void SarvothSourceSinkGraph::clear() {
  Sources.clear();
  Sinks.clear();
  SarvothDepGraph::clear();
}

//===----------------------------------------------------------------------===//
// IncidentEdgeRange
//===----------------------------------------------------------------------===//

static bool alwaysTrue(const SarvothDepGraphNode *, const SarvothDepGraphEdge *) { return true; }

IncidentEdgeRange::IncidentEdgeRange(const SarvothDepGraphNode &N, EdgeDirection Dir, Predicate Pred)
    : Node(&N), Dir(Dir), Pred(std::move(Pred)) {
  // The parameter Pred has been moved from and hides the member, hence the explicit this.
  if (!this->Pred)
    report_fatal_error("incident-edge range without a predicate");
}

IncidentEdgeRange::IncidentEdgeRange(const SarvothDepGraphNode &N, EdgeDirection Dir)
    : IncidentEdgeRange(N, Dir, alwaysTrue) {}

bool IncidentEdgeRange::accepts(const SarvothDepGraphEdge *E) const {
  switch (Dir) {
  case EdgeDirection::Out:
    return E->getFrom() == Node && Pred(Node, E);
  case EdgeDirection::In:
    return E->getTo() == Node && Pred(Node, E);
  case EdgeDirection::Both:
    // The edges come from Node's own set, so no end is compared; the predicate may hold as seen
    // from either end.
    return Pred(E->getFrom(), E) || Pred(E->getTo(), E);
  }
  llvm_unreachable("edge direction");
}

// Does not move when the current edge is already accepted, so an advance has to step past that
// edge first.
void IncidentEdgeRange::iterator::skip() {
  const SarvothEdgeSet::const_iterator End = Range->Node->edges().end();
  while (I != End && !Range->accepts(*I))
    ++I;
}

//===----------------------------------------------------------------------===//
// Walks
//===----------------------------------------------------------------------===//

SarvothGraphWalker::~SarvothGraphWalker() = default;

// Gives one start node per call and resumes at StartCursor. With five slots, an In walk tries ids
// 4 down to 0, other directions 0 up to 4. An empty result means that the slots are used up.
SmallVector<SarvothDepGraphNode *, 4> SarvothGraphWalker::getStartNodes() {
  const std::vector<SarvothDepGraphNode *> &Nodes = Graph->nodes();
  while (StartCursor < Nodes.size()) {
    unsigned Id = Direction == EdgeDirection::In ? Nodes.size() - 1 - StartCursor : StartCursor;
    ++StartCursor;
    SarvothDepGraphNode *N = Nodes[Id];
    if (N && !Excluded.test(Id) && !Visited.test(Id))
      return {N};
  }
  return {};
}

// Nodes on a cycle are neither sources nor sinks, so a component that is one closed cycle yields
// no root.
SmallVector<SarvothDepGraphNode *, 4> SarvothGraphWalker::getRootNodes() {
  const SarvothNodeSet &Roots = Direction == EdgeDirection::Out ? Graph->sources() : Graph->sinks();
  SmallVector<SarvothDepGraphNode *, 4> Result;
  for (SarvothDepGraphNode *N : Roots)
    if (!Visited.test(N->getId()))
      Result.push_back(N);
  return Result;
}

// The tables are sized by node slots, so nodes added later need a new init. Pending counts the
// edges that must be walked before a node is ready: for 0->1, 0->2, 1->3 and 2->3, an Out walk
// starts with 0, 1, 1 and 2.
void SarvothTopoTraversal::init(const SarvothSourceSinkGraph &G, EdgeDirection Dir) {
  Graph = &G;
  Direction = Dir;
  const unsigned Size = G.nodes().size();
  Discovered.clear();
  Discovered.resize(Size);
  Visited.clear();
  Visited.resize(Size);
  Excluded.clear();
  Excluded.resize(Size);
  VisitOrder.clear();
  Pending.assign(Size, 0);
  const EdgeDirection Against = Dir == EdgeDirection::Out ? EdgeDirection::In : EdgeDirection::Out;
  for (SarvothDepGraphNode *N : G.nodes()) {
    if (!N || isExcluded(N))
      continue;
    for (SarvothDepGraphEdge *E : IncidentEdgeRange(*N, Against))
      if (!isExcluded(getOtherEnd(*E, N)))
        ++Pending[N->getId()];
  }
}

// Start nodes are pushed whatever their Pending count; other nodes wait for it to reach 0. In the
// graph above, visiting 0 releases 1 and 2, and 3 follows only after both.
unsigned SarvothTopoTraversal::run(ArrayRef<SarvothDepGraphNode *> StartNodes) {
  for (SarvothDepGraphNode *N : StartNodes) {
    if (isExcluded(N))
      continue;
    push(N);
    Discovered.set(N->getId());
    onDiscover(N);
  }
  unsigned Count = 0;
  while (!isEmpty()) {
    SarvothDepGraphNode *N = pop();
    if (isExcluded(N))
      continue;
    Visited.set(N->getId());
    onVisitBegin(N);
    auto NotExcluded = [this](const SarvothDepGraphNode *Self, const SarvothDepGraphEdge *E) {
      return !isExcluded(getOtherEnd(*E, Self));
    };
    IncidentEdgeRange Walked(*N, Direction, NotExcluded);
    // All counts drop before any node is tested, so two parallel edges to M are both paid when the
    // first is looked at; isDiscovered then keeps the second from pushing M again.
    for (SarvothDepGraphEdge *E : Walked)
      --Pending[getOtherEnd(*E, N)->getId()];
    for (SarvothDepGraphEdge *E : Walked) {
      SarvothDepGraphNode *M = getOtherEnd(*E, N);
      if (isDiscovered(M) || Pending[M->getId()] != 0)
        continue;
      Discovered.set(M->getId());
      onEdge(E);
      onDiscover(M);
      push(M);
    }
    VisitOrder.push_back(N);
    onVisitEnd(N);
    ++Count;
  }
  onFinish();
  return Count;
}

// W must be initialized beforehand. An empty start list makes SarvothTopoTraversal::run return 0,
// which ends the loop; its onFinish runs in every round, including that last one.
unsigned llvm::walkAll(SarvothGraphWalker &W) {
  unsigned Total = 0;
  for (;;) {
    SmallVector<SarvothDepGraphNode *, 4> Start = W.getStartNodes();
    unsigned N = W.run(Start);
    Total += N;
    if (N == 0)
      return Total;
  }
}
