//===- SarvothFinalize.h - Completing the clause headers ---------*- C++ -*-===//
//
// Once the clauses exist, Finalize gives every message clause a dependency
// slot and every clause its wait bitmap and flow flags. A wait that a clause
// needs is written into the header of the clause that runs just before it on
// each path into it; IncomingClauseCursor enumerates those clauses, and the
// clause dependency analysis and the late patcher walk them the same way.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_MIR_SARVOTHFINALIZE_H
#define SARVOTH_MIR_SARVOTHFINALIZE_H

#include "llvm/CodeGen/MachineBasicBlock.h"
#include "Sarvoth.h"

#include "llvm/CodeGen/MachineFunctionPass.h"

namespace llvm {

/// The clauses from which control passes directly into a clause V: the
/// clause before V when V is not its block's first instruction; otherwise,
/// per predecessor in predecessor-list order, the clause through which
/// control leaves it (SarvothFinalize::findBranchClause). The cursor only
/// refers into the function; blocks and clauses must not change during a
/// walk (header words may).
struct IncomingClauseCursor {
  /// The incoming clause the cursor stands at; null once the walk is over.
  MachineInstr *Current = nullptr;
  MachineBasicBlock::pred_iterator Position;
  MachineBasicBlock::pred_iterator End;
  MachineBasicBlock *Target;

  /// Starts a walk over the clauses entering clause head V.
  explicit IncomingClauseCursor(MachineInstr &V);

  bool atEnd() const { return !Current; }
  /// The predecessor Current leaves; null for the clause before V.
  MachineBasicBlock *getPredecessor() const { return Position == End ? nullptr : *Position; }
  /// Steps to the next predecessor's entering clause, past predecessors that
  /// hold no clause.
  void advance();

private:
  /// Finds the clause for the predecessor at Position, going on past
  /// predecessors without clauses.
  void settle();
};

class SarvothFinalize : public MachineFunctionPass {
public:
  static char ID;
  SarvothFinalize();

  StringRef getPassName() const override { return "Sarvoth Finalize"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  bool runOnMachineFunction(MachineFunction &MF) override;

  /// Sets Cursor.Current to the clause through which the predecessor at the
  /// cursor's position enters the cursor's target block: the predecessor's
  /// last clause, or the branch clause before it when the last clause
  /// branches elsewhere. Null for a predecessor without clauses.
  static void findBranchClause(IncomingClauseCursor &Cursor);

  /// Inserts every block from which MBB can be reached into Ancestors.
  static void collectAncestorBlocks(MachineBasicBlock *MBB, SmallPtrSetImpl<MachineBasicBlock *> &Ancestors);
};

namespace Sarvoth {
/// The clause head before clause head MI in its block; null for the first.
MachineInstr *getClauseBefore(MachineInstr &MI);
/// The last clause head of a block; null for an empty block.
MachineInstr *getLastClause(MachineBasicBlock &MBB);
} // namespace Sarvoth

} // namespace llvm

#endif
