//===- SarvothDAGRewritePhase.cpp - One walk that rewrites a selection DAG -===//

#include "SarvothDAGRewritePhase.h"

#include "llvm/CodeGen/SelectionDAG.h"

using namespace llvm;

SarvothDAGRewritePhase::SarvothDAGRewritePhase(SelectionDAG &DAG, bool TopDown) : DAG(DAG), TopDown(TopDown) {
  // Sized once from the DAG: a walk allocates at most the worklist's
  // overflow.
  Seen.reserve(DAG.allnodes_size());
}

SarvothDAGRewritePhase::~SarvothDAGRewritePhase() = default;

void SarvothDAGRewritePhase::pushUnseen(SDNode *N) {
  if (Seen.insert(N).second)
    Worklist.push_back({N, false});
}

void SarvothDAGRewritePhase::pushOperands(SDNode *N) {
  for (unsigned I = N->getNumOperands(); I-- != 0;)
    pushUnseen(N->getOperand(I).getNode());
}

void SarvothDAGRewritePhase::replaceOperands(SDNode *N, ArrayRef<SDValue> Ops) {
  SDNode *Updated = DAG.UpdateNodeOperands(N, Ops);
  if (Updated != N)
    DAG.ReplaceAllUsesWith(N, Updated);
}

void SarvothDAGRewritePhase::run() {
  Seen.clear();
  if (TopDown)
    walkTopDown();
  else
    walkBottomUp();
  finish();
  if (Changed)
    DAG.RemoveDeadNodes();
}

void SarvothDAGRewritePhase::walkTopDown() {
  pushUnseen(DAG.getRoot().getNode());
  while (!Worklist.empty()) {
    SDNode *N = Worklist.pop_back_val().getPointer();
    VisitedGone = false;
    visitNode(N);
    // Read after the visit: a phase that replaced N's operands directs the
    // walk into the new ones; one that replaced N itself, into those of its
    // replacement.
    if (!VisitedGone)
      pushOperands(N);
    else if (VisitedReplacement)
      pushOperands(VisitedReplacement);
  }
}

void SarvothDAGRewritePhase::walkBottomUp() {
  pushUnseen(DAG.getRoot().getNode());
  while (!Worklist.empty()) {
    SDNode *N = Worklist.back().getPointer();
    if (!Worklist.back().getInt()) {
      Worklist.back().setInt(true);
      pushOperands(N);
      continue;
    }
    // Every operand N's expansion pushed has been visited. The visit may
    // delete N, which the walk never reads again.
    visitNode(N);
    Worklist.pop_back();
  }
}
