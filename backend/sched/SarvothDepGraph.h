//===- SarvothDepGraph.h - The back end's owning directed graph -*- C++ -*-===//
//
// A directed graph that owns its nodes and edges, indexed by stable ids, with
// a subclass that keeps the sets of source and sink nodes, a filtered range
// over one node's incident edges and a small framework of topological walks
// whose hooks the schedulers and the constant propagation specialise.
//
// Nodes and edges register themselves with their graph when constructed:
// clients create them with new and the graph deletes them. Removing a node or
// an edge leaves a null entry behind, so ids are never reused.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SCHED_SARVOTHDEPGRAPH_H
#define SARVOTH_SCHED_SARVOTHDEPGRAPH_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/BitVector.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/iterator.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace llvm {
class raw_ostream;

class SarvothDepGraph;
class SarvothDepGraphNode;
class SarvothDepGraphEdge;

/// Orders nodes and edges by id.
struct SarvothDepGraphIdLess {
  template <typename T> bool operator()(const T *A, const T *B) const { return A->getId() < B->getId(); }
};

using SarvothNodeSet = std::set<SarvothDepGraphNode *, SarvothDepGraphIdLess>;

/// A set of graph elements ordered by id, kept as a sorted vector: elements
/// are made with rising ids, so most insertions append, and a node's few
/// incident edges are scanned far more often than changed. Changing the set
/// invalidates its iterators.
template <typename T> class SarvothIdSet {
  using Storage = SmallVector<T *, 4>;

public:
  using value_type = T *;
  using const_iterator = typename Storage::const_iterator;
  using iterator = const_iterator;

  std::pair<const_iterator, bool> insert(T *X) {
    if (Items.empty() || Items.back()->getId() < X->getId()) {
      Items.push_back(X);
      return {std::prev(Items.end()), true};
    }
    auto I = lowerBound(X);
    if (I != Items.end() && (*I)->getId() == X->getId())
      return {I, false};
    return {Items.insert(I, X), true};
  }
  template <typename It> void insert(It First, It Last) {
    for (; First != Last; ++First)
      insert(*First);
  }
  size_t erase(const T *X) {
    auto I = lowerBound(X);
    if (I == Items.end() || (*I)->getId() != X->getId())
      return 0;
    Items.erase(I);
    return 1;
  }
  size_t count(const T *X) const { return find(X) != end(); }
  const_iterator find(const T *X) const {
    auto I = std::lower_bound(Items.begin(), Items.end(), X, SarvothDepGraphIdLess());
    return I != Items.end() && (*I)->getId() == X->getId() ? I : Items.end();
  }
  const_iterator begin() const { return Items.begin(); }
  const_iterator end() const { return Items.end(); }
  bool empty() const { return Items.empty(); }
  size_t size() const { return Items.size(); }
  void clear() { Items.clear(); }

private:
  typename Storage::iterator lowerBound(const T *X) {
    return std::lower_bound(Items.begin(), Items.end(), X, SarvothDepGraphIdLess());
  }
  Storage Items;
};

using SarvothEdgeSet = SarvothIdSet<SarvothDepGraphEdge>;

class SarvothDepGraphNode {
public:
  /// Registers the node with G, which gives it the next node id.
  explicit SarvothDepGraphNode(SarvothDepGraph &G);
  SarvothDepGraphNode(const SarvothDepGraphNode &) = delete;
  SarvothDepGraphNode &operator=(const SarvothDepGraphNode &) = delete;
  virtual ~SarvothDepGraphNode();

  /// "N" and the id.
  virtual void print(raw_ostream &OS) const;
  virtual std::string getLabel() const;
  /// Drawing attributes for the graph writers; none in the base class.
  virtual SmallVector<int, 4> getAttributes() const;

  SarvothDepGraph &getGraph() const { return *Graph; }
  unsigned getId() const { return Id; }
  /// Incident edges of both directions, by ascending edge id; a self-loop
  /// is held once.
  const SarvothEdgeSet &edges() const { return Edges; }

private:
  friend class SarvothDepGraph;
  SarvothDepGraph *Graph;
  unsigned Id = 0;
  SarvothEdgeSet Edges;
};

class SarvothDepGraphEdge {
public:
  /// Registers the edge From -> To with G, which gives it the next edge id.
  SarvothDepGraphEdge(SarvothDepGraph &G, SarvothDepGraphNode *From, SarvothDepGraphNode *To);
  SarvothDepGraphEdge(const SarvothDepGraphEdge &) = delete;
  SarvothDepGraphEdge &operator=(const SarvothDepGraphEdge &) = delete;
  virtual ~SarvothDepGraphEdge();

  /// The labels of both ends joined by " -> ".
  virtual void print(raw_ostream &OS) const;
  virtual std::string getLabel() const;
  virtual SmallVector<int, 4> getAttributes() const;

  unsigned getId() const { return Id; }
  SarvothDepGraphNode *getFrom() const { return From; }
  SarvothDepGraphNode *getTo() const { return To; }

private:
  friend class SarvothDepGraph;
  unsigned Id = 0;
  SarvothDepGraphNode *From;
  SarvothDepGraphNode *To;
};

/// The end of E that is not N. N must be one of E's ends; anything else is
/// an internal error.
SarvothDepGraphNode *getOtherEnd(const SarvothDepGraphEdge &E, const SarvothDepGraphNode *N);

class SarvothDepGraph {
public:
  SarvothDepGraph() = default;
  SarvothDepGraph(const SarvothDepGraph &) = delete;
  SarvothDepGraph &operator=(const SarvothDepGraph &) = delete;
  virtual ~SarvothDepGraph();

  virtual void addNode(SarvothDepGraphNode *N);
  virtual void addEdge(SarvothDepGraphEdge *E);
  /// Deletes every node, then every edge, without touching edge sets.
  virtual void clear();
  /// Removes N's edges through removeEdge, lowest id first, then deletes N.
  virtual void removeNode(SarvothDepGraphNode *N);
  virtual void removeEdge(SarvothDepGraphEdge *E);

  /// Indexed by id; removed entries are null.
  const std::vector<SarvothDepGraphNode *> &nodes() const { return Nodes; }
  const std::vector<SarvothDepGraphEdge *> &edges() const { return Edges; }
  /// The node of an id when it is live, else null.
  SarvothDepGraphNode *getLiveNode(unsigned Id) const { return Id < Nodes.size() ? Nodes[Id] : nullptr; }
  bool isLive(const SarvothDepGraphNode *N) const { return getLiveNode(N->getId()) == N; }

private:
  std::vector<SarvothDepGraphNode *> Nodes;
  std::vector<SarvothDepGraphEdge *> Edges;
};

/// A graph that keeps the nodes without incoming edges (sources) and the
/// nodes without outgoing edges (sinks) up to date.
class SarvothSourceSinkGraph : public SarvothDepGraph {
public:
  ~SarvothSourceSinkGraph() override;

  void addNode(SarvothDepGraphNode *N) override;
  void addEdge(SarvothDepGraphEdge *E) override;
  void clear() override;
  void removeNode(SarvothDepGraphNode *N) override;
  void removeEdge(SarvothDepGraphEdge *E) override;

  const SarvothNodeSet &sources() const { return Sources; }
  const SarvothNodeSet &sinks() const { return Sinks; }

private:
  SarvothNodeSet Sources;
  SarvothNodeSet Sinks;
};

/// Which of a node's incident edges an iteration yields.
enum class EdgeDirection : unsigned { Out = 0, In = 1, Both = 2 };

/// A forward range over one node's incident edges, by ascending edge id,
/// filtered by direction and by Pred(node, edge): Out yields the edges that
/// leave the node, In those that enter it, each when Pred(node, edge) holds;
/// Both yields an edge when Pred holds for either of its ends.
class IncidentEdgeRange {
public:
  using Predicate = std::function<bool(const SarvothDepGraphNode *, const SarvothDepGraphEdge *)>;

  class iterator
      : public iterator_facade_base<iterator, std::forward_iterator_tag, SarvothDepGraphEdge *, std::ptrdiff_t,
                                    SarvothDepGraphEdge **, SarvothDepGraphEdge *> {
  public:
    iterator(const IncidentEdgeRange *R, SarvothEdgeSet::const_iterator I) : Range(R), I(I) { skip(); }
    SarvothDepGraphEdge *operator*() const { return *I; }
    iterator &operator++() {
      ++I;
      skip();
      return *this;
    }
    bool operator==(const iterator &O) const { return I == O.I; }

  private:
    void skip();
    const IncidentEdgeRange *Range;
    SarvothEdgeSet::const_iterator I;
  };

  IncidentEdgeRange(const SarvothDepGraphNode &N, EdgeDirection Dir, Predicate Pred);
  /// Every edge of the direction.
  IncidentEdgeRange(const SarvothDepGraphNode &N, EdgeDirection Dir);

  iterator begin() const { return iterator(this, Node->edges().begin()); }
  iterator end() const { return iterator(this, Node->edges().end()); }
  bool accepts(const SarvothDepGraphEdge *E) const;

private:
  const SarvothDepGraphNode *Node;
  EdgeDirection Dir;
  Predicate Pred;
};

/// The root of the walk framework. Hooks do nothing by default; run walks
/// from the given start nodes and answers how many nodes it visited.
class SarvothGraphWalker {
public:
  virtual ~SarvothGraphWalker();

  /// The next node by id, upwards for a forward walk and downwards for a
  /// backward one, that is neither excluded nor visited, continuing where
  /// the previous call stopped; empty when none is left.
  virtual SmallVector<SarvothDepGraphNode *, 4> getStartNodes();
  /// The unvisited sources (forward walk) or sinks (backward walk), by id.
  virtual SmallVector<SarvothDepGraphNode *, 4> getRootNodes();
  virtual void onDiscover(SarvothDepGraphNode *) {}
  virtual void onEdge(SarvothDepGraphEdge *) {}
  virtual void onVisitBegin(SarvothDepGraphNode *) {}
  virtual void onVisitEnd(SarvothDepGraphNode *) {}
  virtual void onFinish() {}
  virtual unsigned run(ArrayRef<SarvothDepGraphNode *> StartNodes) = 0;

  const SarvothSourceSinkGraph *getGraph() const { return Graph; }
  EdgeDirection getDirection() const { return Direction; }
  bool isExcluded(const SarvothDepGraphNode *N) const { return Excluded.test(N->getId()); }
  bool isVisited(const SarvothDepGraphNode *N) const { return Visited.test(N->getId()); }
  bool isDiscovered(const SarvothDepGraphNode *N) const { return Discovered.test(N->getId()); }
  void exclude(const SarvothDepGraphNode *N) { Excluded.set(N->getId()); }
  /// The nodes in the order run finished them.
  ArrayRef<SarvothDepGraphNode *> getVisitOrder() const { return VisitOrder; }

protected:
  const SarvothSourceSinkGraph *Graph = nullptr;
  EdgeDirection Direction = EdgeDirection::Both;
  BitVector Discovered;
  BitVector Visited;
  BitVector Excluded;
  std::vector<SarvothDepGraphNode *> VisitOrder;

private:
  /// Where getStartNodes goes on; a count of ids already passed.
  unsigned StartCursor = 0;
};

/// Kahn's algorithm with hooks: a node is visited once every edge against
/// the walk that comes from a non-excluded node has been walked. Nodes on a
/// cycle, self-loops included, are never visited.
class SarvothTopoTraversal : public SarvothGraphWalker {
public:
  SmallVector<SarvothDepGraphNode *, 4> getStartNodes() override { return getRootNodes(); }
  unsigned run(ArrayRef<SarvothDepGraphNode *> StartNodes) override;

  virtual bool isEmpty() const = 0;
  virtual void push(SarvothDepGraphNode *N) = 0;
  virtual SarvothDepGraphNode *pop() = 0;
  /// Prepares a walk of G in direction Dir (Out or In).
  virtual void init(const SarvothSourceSinkGraph &G, EdgeDirection Dir);

  unsigned getPending(const SarvothDepGraphNode *N) const { return Pending[N->getId()]; }

protected:
  std::vector<unsigned> Pending;
};

/// Depth-first among the ready nodes: the worklist is a stack.
class SarvothStackTraversal : public SarvothTopoTraversal {
public:
  bool isEmpty() const override { return Worklist.empty(); }
  void push(SarvothDepGraphNode *N) override { Worklist.push_back(N); }
  SarvothDepGraphNode *pop() override { return Worklist.pop_back_val(); }

protected:
  SmallVector<SarvothDepGraphNode *, 16> Worklist;
};

/// Runs W from its start nodes until a run visits nothing; answers the
/// number of nodes visited in all.
unsigned walkAll(SarvothGraphWalker &W);

} // namespace llvm

#endif
