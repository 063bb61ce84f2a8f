//===- SarvothConvergence.cpp - Blocks after the blocks that reach them ---===//
//
// After register allocation the blocks are laid out so that every block
// comes after the blocks that branch to it wherever the graph allows: the
// order is the one in which a depth-first walk against the edges, starting
// at the exit blocks, finishes the blocks. Divergent paths are placed before
// the block where they join, so the threads that took them meet there. The
// entry block stays first. The branches are then repaired: lost
// fall-throughs become branches, and branches to the next block go.
//
//===----------------------------------------------------------------------===//

#include "SarvothMIRPasses.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/TargetInstrInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/InitializePasses.h"

using namespace llvm;

#define DEBUG_TYPE "SarvothConvergence"

namespace {

class SarvothConvergence : public MachineFunctionPass {
public:
  static char ID;
  SarvothConvergence() : MachineFunctionPass(ID) {
    initializeSarvothConvergencePass(*PassRegistry::getPassRegistry());
  }
  StringRef getPassName() const override { return "Sarvoth Convergence"; }
  bool runOnMachineFunction(MachineFunction &MF) override;
};

/// The walk's order: every block finished after the blocks it reaches
/// backwards, starting at the exit blocks in layout order.
void walkFromExits(MachineFunction &MF, SmallVectorImpl<MachineBasicBlock *> &Order) {
  SmallVector<MachineBasicBlock *, 16> Stack;
  SmallPtrSet<MachineBasicBlock *, 16> Pushed;
  for (MachineBasicBlock &B : MF)
    if (B.succ_empty()) {
      Stack.push_back(&B);
      Pushed.insert(&B);
    }
  while (!Stack.empty()) {
    MachineBasicBlock *B = Stack.back();
    // The unmarked predecessor numbered highest below B, else the last
    // unmarked one in the list.
    MachineBasicBlock *Below = nullptr, *Last = nullptr;
    for (MachineBasicBlock *P : B->predecessors()) {
      if (Pushed.count(P))
        continue;
      Last = P;
      if (P->getNumber() < B->getNumber() && (!Below || P->getNumber() > Below->getNumber()))
        Below = P;
    }
    MachineBasicBlock *Next = Below ? Below : Last;
    if (!Next) {
      Order.push_back(B);
      Stack.pop_back();
      continue;
    }
    Stack.push_back(Next);
    Pushed.insert(Next);
  }
}

} // namespace

char SarvothConvergence::ID = 0;
INITIALIZE_PASS(SarvothConvergence, DEBUG_TYPE, "Sarvoth Convergence", false, false)

FunctionPass *llvm::createSarvothConvergencePass() {
  initializeSarvothConvergencePass(*PassRegistry::getPassRegistry());
  return new SarvothConvergence();
}

bool SarvothConvergence::runOnMachineFunction(MachineFunction &MF) {
  if (MF.size() < 2)
    return false;
  const TargetInstrInfo &TII = *MF.getSubtarget().getInstrInfo();
  MF.RenumberBlocks();

  // The blocks that fall through, each to the block after it. A block
  // whose next block is not one of its successors does not fall through
  // (it ends in a call or in something else that does not return here), and
  // gets no branch to it later.
  SmallDenseMap<MachineBasicBlock *, MachineBasicBlock *, 4> OldFallThrough;
  for (auto BI = MF.begin(), BE = MF.end(); BI != BE; ++BI) {
    auto Next = std::next(BI);
    if (Next == BE)
      break;
    MachineBasicBlock *TBB = nullptr, *FBB = nullptr;
    SmallVector<MachineOperand, 8> Cond;
    if (TII.analyzeBranch(*BI, TBB, FBB, Cond, false))
      continue;
    bool NoBranch = !TBB && !FBB && Cond.empty();
    bool CondOnly = !Cond.empty() && !FBB;
    if ((NoBranch || CondOnly) && BI->isSuccessor(&*Next))
      OldFallThrough[&*BI] = &*Next;
  }

  SmallVector<MachineBasicBlock *, 16> Order;
  walkFromExits(MF, Order);
  if (Order.size() < 2)
    return false;
  bool Moved = false;
  for (size_t I = 1; I < Order.size(); ++I) {
    MachineBasicBlock *Prev = Order[I - 1], *B = Order[I];
    auto After = std::next(Prev->getIterator());
    if (After != MF.end() && &*After == B)
      continue;
    B->moveAfter(Prev);
    Moved = true;
  }
  if (!Moved)
    return false;
  MachineBasicBlock *Entry = MF.getBlockNumbered(0);
  if (&MF.front() != Entry)
    Entry->moveBefore(&MF.front());

  for (auto BI = MF.begin(), BE = MF.end(); BI != BE; ++BI) {
    MachineBasicBlock &B = *BI;
    auto NextIt = std::next(BI);
    MachineBasicBlock *N = NextIt == BE ? nullptr : &*NextIt;
    auto Recorded = OldFallThrough.find(&B);
    MachineBasicBlock *TBB = nullptr, *FBB = nullptr;
    SmallVector<MachineOperand, 8> Cond;
    DebugLoc DL = B.findBranchDebugLoc();
    if (Recorded != OldFallThrough.end() && Recorded->second != N) {
      MachineBasicBlock *O = Recorded->second;
      if (N && !TII.analyzeBranch(B, TBB, FBB, Cond, false) && !Cond.empty() && TBB == N && !FBB &&
          !TII.reverseBranchCondition(Cond)) {
        // The branch to what is now next becomes the fall-through.
        TII.removeBranch(B);
        TII.insertBranch(B, O, nullptr, Cond, DL);
      } else {
        TII.insertBranch(B, O, nullptr, {}, DL);
      }
      continue;
    }
    if (!N || TII.analyzeBranch(B, TBB, FBB, Cond, false))
      continue;
    if (TBB == N && !FBB && Cond.empty()) {
      TII.removeBranch(B);
    } else if (TBB && FBB == N) {
      TII.removeBranch(B);
      TII.insertBranch(B, TBB, nullptr, Cond, DL);
    }
  }
  return true;
}
