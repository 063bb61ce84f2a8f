//===- SarvothDAGRewritePhase.h - One walk that rewrites a selection DAG -*- C++ -*-===//
//
// Around the generated matcher, the selector rewrites each block's DAG in
// passes of its own, one phase object per walk. The base class owns the
// walk: every node reachable from the root is offered to the phase exactly
// once, bottom-up (a depth-first post-order) or top-down (a depth-first
// pre-order, first operands first); then the phase finishes, and the nodes
// left without uses are deleted when the phase changed anything. A phase
// only decides, per node, whether and how to rewrite it.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_ISEL_SARVOTHDAGREWRITEPHASE_H
#define SARVOTH_ISEL_SARVOTHDAGREWRITEPHASE_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/DenseSet.h"
#include "llvm/ADT/PointerIntPair.h"
#include "llvm/ADT/SmallVector.h"

namespace llvm {
class SDNode;
class SDValue;
class SelectionDAG;

class SarvothDAGRewritePhase {
public:
  SarvothDAGRewritePhase(SelectionDAG &DAG, bool TopDown);
  SarvothDAGRewritePhase(const SarvothDAGRewritePhase &) = delete;
  SarvothDAGRewritePhase &operator=(const SarvothDAGRewritePhase &) = delete;
  virtual ~SarvothDAGRewritePhase();

  /// One complete walk; called once per object.
  void run();

  bool isTopDown() const { return TopDown; }
  bool hasChanged() const { return Changed; }

protected:
  /// Offers one reachable node to the phase; true when it rewrote something
  /// for the node (the walk ignores the answer).
  virtual bool visitNode(SDNode *N) = 0;
  /// Called after the last visit, before the dead nodes go.
  virtual void finish() {}

  /// Tells a top-down walk that the node being visited is gone: the walk
  /// goes on into the operands of Replacement instead (none when null).
  void replaceVisitedNode(SDNode *Replacement) {
    VisitedGone = true;
    VisitedReplacement = Replacement;
  }

  /// Notes a rewrite of the visit, when there was one; gives it back.
  bool noteChange(bool Rewrote) {
    Changed |= Rewrote;
    return Rewrote;
  }

  /// Gives N the operands Ops; when the DAG already held a node with them,
  /// N's uses go to that node instead.
  void replaceOperands(SDNode *N, ArrayRef<SDValue> Ops);

  /// Pushes N unless this walk has met it before.
  void pushUnseen(SDNode *N);
  /// Pushes each operand's node, last first, so that operand 0 ends on top.
  void pushOperands(SDNode *N);

  SelectionDAG &DAG;
  /// Set by a phase whenever it rewrote the DAG.
  bool Changed = false;

private:
  void walkTopDown();
  void walkBottomUp();

  const bool TopDown;
  bool VisitedGone = false;
  SDNode *VisitedReplacement = nullptr;
  // Inline room for the DAGs of most blocks, so that a walk over them
  // allocates nothing; larger DAGs size the set once from their node count.
  SmallDenseSet<SDNode *, 256> Seen;
  /// Nodes to visit; bottom-up, the flag marks a node whose operands have
  /// been pushed (each node is pushed once, so the entry stands for it).
  SmallVector<PointerIntPair<SDNode *, 1, bool>, 128> Worklist;
};

} // namespace llvm

#endif
