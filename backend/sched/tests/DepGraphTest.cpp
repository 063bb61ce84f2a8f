//===- DepGraphTest.cpp - The owning dependency graph and its walks -------===//

#include "SarvothDepGraph.h"

#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

#include <vector>

using namespace llvm;

namespace {

using Node = SarvothDepGraphNode;
using Edge = SarvothDepGraphEdge;

/// Node and edge destructors count themselves, so tests see what the graph
/// deletes and when.
struct Counts {
  unsigned NodesDeleted = 0;
  unsigned EdgesDeleted = 0;
};

// The base constructor registers the node with G, which then owns it, so tests allocate with new
// and never delete.
struct CountedNode : Node {
  CountedNode(SarvothDepGraph &G, Counts &C) : Node(G), C(C) {}
  ~CountedNode() override { ++C.NodesDeleted; }
  Counts &C;
};

struct CountedEdge : Edge {
  CountedEdge(SarvothDepGraph &G, Node *From, Node *To, Counts &C) : Edge(G, From, To), C(C) {}
  ~CountedEdge() override { ++C.EdgesDeleted; }
  Counts &C;
};

// Lists the set in its own iteration order. Tests compare it with ascending ids, so they also pin
// that order.
std::vector<unsigned> ids(const SarvothNodeSet &S) {
  std::vector<unsigned> R;
  for (const Node *N : S)
    R.push_back(N->getId());
  return R;
}

std::vector<unsigned> ids(ArrayRef<Node *> S) {
  std::vector<unsigned> R;
  for (const Node *N : S)
    R.push_back(N->getId());
  return R;
}

template <typename Range> std::vector<unsigned> edgeIds(const Range &R) {
  std::vector<unsigned> Ids;
  for (const Edge *E : R)
    Ids.push_back(E->getId());
  return Ids;
}

/// A walker that records its hooks in order.
struct RecordingWalk : SarvothStackTraversal {
  // One letter for the hook, then the node's label (N and its id). Edges are logged by id because
  // their default label is empty.
  std::vector<std::string> Log;
  void onDiscover(Node *N) override { Log.push_back("d" + N->getLabel()); }
  void onEdge(Edge *E) override { Log.push_back("e" + std::to_string(E->getId())); }
  void onVisitBegin(Node *N) override { Log.push_back("b" + N->getLabel()); }
  void onVisitEnd(Node *N) override { Log.push_back("v" + N->getLabel()); }
  void onFinish() override { Log.push_back("f"); }
};

// Sources and sinks must follow every removal, and an isolated node counts as both.
TEST(DepGraphTest, RemovingANodeTurnsItsNeighboursIntoSourcesAndSinks) {
  // a -> b -> c, a -> c: removing b leaves a still feeding c; then removing
  // a makes c a source.
  SarvothSourceSinkGraph G;
  // Ids follow construction order, and declarators initialise left to right, so A, B and C are 0,
  // 1 and 2.
  Node *A = new Node(G), *B = new Node(G), *C = new Node(G);
  new Edge(G, A, B);
  new Edge(G, B, C);
  new Edge(G, A, C);
  EXPECT_EQ(ids(G.sources()), std::vector<unsigned>({0}));
  EXPECT_EQ(ids(G.sinks()), std::vector<unsigned>({2}));

  // Takes edges 0 and 1 with it. Their slots turn null instead of closing up, so an id stays a
  // valid index into nodes() and edges().
  G.removeNode(B);
  EXPECT_EQ(G.nodes()[1], nullptr);
  EXPECT_EQ(G.edges()[0], nullptr);
  EXPECT_EQ(G.edges()[1], nullptr);
  EXPECT_EQ(ids(G.sources()), std::vector<unsigned>({0}));
  EXPECT_EQ(ids(G.sinks()), std::vector<unsigned>({2}));

  G.removeNode(A);
  EXPECT_EQ(ids(G.sources()), std::vector<unsigned>({2}));
  EXPECT_EQ(ids(G.sinks()), std::vector<unsigned>({2}));
  EXPECT_TRUE(C->edges().empty());

  // Ids are never reused: a new node and edge take the next index.
  Node *D = new Node(G);
  // Edges 0 to 2 were used before, so this one is 3 although no edge is left. It ends C's time as
  // a sink and keeps D from being a source.
  Edge *E = new Edge(G, C, D);
  EXPECT_EQ(D->getId(), 3u);
  EXPECT_EQ(E->getId(), 3u);
  EXPECT_EQ(C->getId(), 2u);
  EXPECT_EQ(G.nodes().size(), 4u);
  EXPECT_EQ(ids(G.sources()), std::vector<unsigned>({2}));
  EXPECT_EQ(ids(G.sinks()), std::vector<unsigned>({3}));
}

TEST(DepGraphTest, RemovingAnEdgeRestoresSourceAndSinkOnlyWhenTheLastGoes) {
  SarvothSourceSinkGraph G;
  Node *A = new Node(G), *B = new Node(G);
  Edge *E1 = new Edge(G, A, B);
  Edge *E2 = new Edge(G, A, B);
  // E2 still joins the same pair, so A does not become a sink nor B a source until that one goes
  // too.
  G.removeEdge(E1);
  EXPECT_EQ(ids(G.sources()), std::vector<unsigned>({0}));
  EXPECT_EQ(ids(G.sinks()), std::vector<unsigned>({1}));
  G.removeEdge(E2);
  EXPECT_EQ(ids(G.sources()), std::vector<unsigned>({0, 1}));
  EXPECT_EQ(ids(G.sinks()), std::vector<unsigned>({0, 1}));
}

TEST(DepGraphTest, SelfLoopsAndCyclesAreNeverVisited) {
  // 0 -> 1 -> 2 -> 1 (cycle), 3 with a self-loop, 4 alone, 0 -> 5.
  SarvothSourceSinkGraph G;
  Node *N[6];
  for (Node *&X : N)
    X = new Node(G);
  new Edge(G, N[0], N[1]);
  new Edge(G, N[1], N[2]);
  new Edge(G, N[2], N[1]);
  // Both ends are node 3, yet its edge set lists the loop once. The loop also keeps node 3 out of
  // both the sources and the sinks.
  Edge *Loop = new Edge(G, N[3], N[3]);
  new Edge(G, N[0], N[5]);
  EXPECT_EQ(N[3]->edges().size(), 1u);
  EXPECT_EQ(*N[3]->edges().begin(), Loop);
  EXPECT_EQ(ids(G.sources()), std::vector<unsigned>({0, 4}));
  EXPECT_EQ(ids(G.sinks()), std::vector<unsigned>({4, 5}));

  // Forwards 0 leads; backwards 0 waits for 1, which is on the cycle.
  struct Case {
    EdgeDirection Dir;
    std::vector<unsigned> Visited;
  } Cases[] = {{EdgeDirection::Out, {0, 4, 5}}, {EdgeDirection::In, {4, 5}}};
  for (const Case &C : Cases) {
    RecordingWalk W;
    W.init(G, C.Dir);
    // The loop counts as one pending edge in either direction, and only a visit to node 3 itself
    // could settle it, so the walk never reaches it.
    EXPECT_EQ(W.getPending(N[3]), 1u);
    unsigned Visited = walkAll(W);
    std::vector<unsigned> Order = ids(W.getVisitOrder());
    // Only the set of visited nodes matters here, so the stack's order is sorted away.
    std::sort(Order.begin(), Order.end());
    EXPECT_EQ(Order, C.Visited) << unsigned(C.Dir);
    EXPECT_EQ(Visited, C.Visited.size());
    EXPECT_FALSE(W.isVisited(N[1]) || W.isVisited(N[2]) || W.isVisited(N[3]));
  }
}

TEST(DepGraphTest, TopologicalWalkFiresItsHooksInOrder) {
  // A diamond 0 -> {1, 2} -> 3: 3 is discovered only once both edges into
  // it were walked; the stack takes the last ready node first.
  SarvothSourceSinkGraph G;
  Node *N[4];
  for (Node *&X : N)
    X = new Node(G);
  new Edge(G, N[0], N[1]);
  new Edge(G, N[0], N[2]);
  new Edge(G, N[1], N[3]);
  new Edge(G, N[2], N[3]);
  RecordingWalk W;
  W.init(G, EdgeDirection::Out);
  EXPECT_EQ(walkAll(W), 4u);
  // Edge 3 (2 -> 3) is missing from the log: when 2 is visited, 3 still waits for 1, and onEdge is
  // logged just for the edge that makes its target ready. Edge 2 does that later, directly before
  // dN3. Node 2 begins before 1 because it was pushed last. The two closing entries pin that
  // onFinish fires twice in one walkAll.
  EXPECT_EQ(W.Log, (std::vector<std::string>{"dN0", "bN0", "e0", "dN1", "e1", "dN2", "vN0", "bN2", "vN2", "bN1",
                                             "e2", "dN3", "vN1", "bN3", "vN3", "f", "f"}));

  RecordingWalk Back;
  Back.init(G, EdgeDirection::In);
  EXPECT_EQ(walkAll(Back), 4u);
  // From 3, edges 2 and 3 make 1 and then 2 ready. The stack pops 2 first, and 0 has to wait for
  // both.
  EXPECT_EQ(ids(Back.getVisitOrder()), (std::vector<unsigned>{3, 2, 1, 0}));
}

TEST(DepGraphTest, ExcludedNodesAreSkipped) {
  // 0 -> 2 <- 1, with 1 excluded after the pending counts were taken: 1 is
  // never visited, so 2 keeps waiting for it.
  SarvothSourceSinkGraph G;
  Node *N[3];
  for (Node *&X : N)
    X = new Node(G);
  new Edge(G, N[0], N[2]);
  new Edge(G, N[1], N[2]);
  SarvothStackTraversal W;
  W.init(G, EdgeDirection::Out);
  W.exclude(N[1]);
  EXPECT_EQ(walkAll(W), 1u);
  EXPECT_EQ(ids(W.getVisitOrder()), std::vector<unsigned>({0}));
  // Node 2 began with two pending edges, and the visit to 0 settled one.
  EXPECT_EQ(W.getPending(N[2]), 1u);
}

TEST(DepGraphTest, StartNodesOfTheBaseWalkerGoByIdAndResume) {
  SarvothSourceSinkGraph G;
  Node *N[4];
  for (Node *&X : N)
    X = new Node(G);
  new Edge(G, N[0], N[1]);
  // Leaves a null slot at id 2, which the start nodes must pass over. The node list still has four
  // slots, so id 3 stays in range.
  G.removeNode(N[2]);
  // A walker that visits each start node and nothing else.
  struct Single : SarvothGraphWalker {
    void init(const SarvothSourceSinkGraph &G, EdgeDirection Dir) {
      Graph = &G;
      Direction = Dir;
      // Sized by slots, not by live nodes, because run() indexes the bits by node id.
      Visited.resize(G.nodes().size());
      Excluded.resize(G.nodes().size());
    }
    // Follows no edges, so the visit order shows exactly which start nodes walkAll handed over.
    unsigned run(ArrayRef<Node *> Start) override {
      for (Node *N : Start) {
        Visited.set(N->getId());
        VisitOrder.push_back(N);
      }
      return Start.size();
    }
  };
  Single Up;
  Up.init(G, EdgeDirection::Out);
  EXPECT_EQ(walkAll(Up), 3u);
  // Node 1 has an incoming edge and still comes before 3, so the base walker's start nodes go by
  // id and are not limited to sources. Backwards the ids descend.
  EXPECT_EQ(ids(Up.getVisitOrder()), (std::vector<unsigned>{0, 1, 3}));
  Single Down;
  Down.init(G, EdgeDirection::In);
  EXPECT_EQ(walkAll(Down), 3u);
  EXPECT_EQ(ids(Down.getVisitOrder()), (std::vector<unsigned>{3, 1, 0}));
}

TEST(DepGraphTest, IncidentEdgesByDirectionAndPredicate) {
  SarvothDepGraph G;
  Node *A = new Node(G), *B = new Node(G), *C = new Node(G);
  new Edge(G, A, B); // 0
  new Edge(G, C, A); // 1
  new Edge(G, A, A); // 2
  new Edge(G, A, C); // 3
  EXPECT_EQ(edgeIds(IncidentEdgeRange(*A, EdgeDirection::Out)), (std::vector<unsigned>{0, 2, 3}));
  EXPECT_EQ(edgeIds(IncidentEdgeRange(*A, EdgeDirection::In)), (std::vector<unsigned>{1, 2}));
  // The self-loop, edge 2, matches both Out and In but is listed once here.
  EXPECT_EQ(edgeIds(IncidentEdgeRange(*A, EdgeDirection::Both)), (std::vector<unsigned>{0, 1, 2, 3}));
  // Self is the end from which the edge is being asked about. Going out from A, edge 3 fails
  // because its other end is C, while the loop's other end is A itself.
  auto OtherIsNotC = [C](const Node *Self, const Edge *E) { return getOtherEnd(*E, Self) != C; };
  EXPECT_EQ(edgeIds(IncidentEdgeRange(*A, EdgeDirection::Out, OtherIsNotC)), (std::vector<unsigned>{0, 2}));
  // Both directions ask the predicate from each end: the edge C -> A passes
  // from C's side, whose other end is A.
  EXPECT_EQ(edgeIds(IncidentEdgeRange(*A, EdgeDirection::Both, OtherIsNotC)), (std::vector<unsigned>{0, 1, 2, 3}));
}

TEST(DepGraphTest, ClearDeletesNodesAndEdgesThatAreStillConnected) {
  // Declared outside the inner block because the counting destructors still write to it when G
  // goes out of scope.
  Counts C;
  {
    SarvothSourceSinkGraph G;
    Node *A = new CountedNode(G, C), *B = new CountedNode(G, C);
    new CountedEdge(G, A, B, C);
    new CountedEdge(G, B, A, C);
    new CountedEdge(G, B, B, C);
    // Deletes B -> A at once and leaves an empty slot, so clear() meets a gap and deletes the
    // other two edges, which makes three.
    G.removeEdge(G.edges()[1]);
    EXPECT_EQ(C.EdgesDeleted, 1u);
    G.clear();
    EXPECT_EQ(C.NodesDeleted, 2u);
    EXPECT_EQ(C.EdgesDeleted, 3u);
    EXPECT_TRUE(G.nodes().empty() && G.edges().empty());
    EXPECT_TRUE(G.sources().empty() && G.sinks().empty());
    // The graph is usable again, from id 0.
    Node *D = new CountedNode(G, C);
    EXPECT_EQ(D->getId(), 0u);
  }
  // The destructor deletes what is left.
  EXPECT_EQ(C.NodesDeleted, 3u);
}

TEST(DepGraphTest, PrintingAndLabels) {
  SarvothDepGraph G;
  Node *A = new Node(G), *B = new Node(G);
  Edge *E = new Edge(G, B, A);
  std::string S;
  raw_string_ostream OS(S);
  E->print(OS);
  OS << '|';
  A->print(OS);
  // The edge prints its source before its target, and B, the source, has id 1.
  EXPECT_EQ(OS.str(), "N1 -> N0|N0");
  EXPECT_EQ(B->getLabel(), "N1");
  EXPECT_EQ(E->getLabel(), "");
  EXPECT_TRUE(A->getAttributes().empty() && E->getAttributes().empty());
}

TEST(DepGraphDeathTest, OtherEndOfAForeignNode) {
  // The fast style forks the child from the current state, so the graph built below is already
  // there when the statement runs.
  GTEST_FLAG_SET(death_test_style, "fast");
  SarvothDepGraph G;
  Node *A = new Node(G);
  Node *B = new Node(G);
  Node *C = new Node(G);
  Edge *E = new Edge(G, A, B);
  // The process ends in the child only, so the parent goes on to check both valid ends.
  EXPECT_DEATH(getOtherEnd(*E, C), "LLVM ERROR: No other for such node");
  EXPECT_EQ(getOtherEnd(*E, A), B);
  EXPECT_EQ(getOtherEnd(*E, B), A);
}

} // namespace
