//===- SarvothSelectionOrder.cpp - Alpha tests up, blends down ------------===//
//
// The selection-DAG scheduler is LLVM's hybrid list scheduler, whose queue
// takes no target predicates. This pass, right after selection at the
// optimising levels, gives the order the GPU wants: within each block an
// alpha test or discard moves up as far as its dependencies allow, so that
// threads stop early, and a blend, with the copies into its fixed
// registers, moves down as far as they allow, so that it comes last.
//
// Dependencies are register ones (physical and implicit operands included),
// memory order (a store against any access) and side-effect order;
// nothing crosses a PHI, a label or a terminator.
//
//===----------------------------------------------------------------------===//

#include "Sarvoth.h"
#include "SarvothISAInfo.h"
#include "SarvothMCTargetDesc.h"
#include "SarvothSchedPasses.h"

#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/TargetRegisterInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/InitializePasses.h"
#include "llvm/Target/TargetMachine.h"

using namespace llvm;

#define DEBUG_TYPE "sarvoth-selection-order"

namespace {

class SarvothSelectionOrder : public MachineFunctionPass {
public:
  static char ID;
  SarvothSelectionOrder() : MachineFunctionPass(ID) {
    initializeSarvothSelectionOrderPass(*PassRegistry::getPassRegistry());
  }
  StringRef getPassName() const override { return "Sarvoth Selection Order"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesCFG();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
  bool runOnMachineFunction(MachineFunction &MF) override;

private:
  bool orderSegment(MachineBasicBlock &MBB, MachineBasicBlock::iterator Begin, MachineBasicBlock::iterator End);
  const TargetRegisterInfo *TRI = nullptr;
};

} // namespace

char SarvothSelectionOrder::ID = 0;
INITIALIZE_PASS(SarvothSelectionOrder, DEBUG_TYPE, "Sarvoth Selection Order", false, false)

FunctionPass *llvm::createSarvothSelectionOrderPass() { return new SarvothSelectionOrder(); }

bool Sarvoth::isAlphaTestOrDiscard(const MachineInstr &MI) {
  unsigned Base = getSarvothISAInfo().getBaseOpcode(MI.getOpcode());
  return MI.getOpcode() == Sarvoth::PSEUDO_ATEST_R || Base == Sarvoth::PSEUDO_ATEST_R ||
         Base == Sarvoth::ADD_DISCARD_f32_RR;
}

bool Sarvoth::isBlend(const MachineInstr &MI) {
  return MI.getOpcode() == Sarvoth::PSEUDO_BLEND_v4f16_RRRR || MI.getOpcode() == Sarvoth::PSEUDO_BLEND_v4f32_RRRR;
}

/// Whether B, placed after A, must stay after it.
static bool dependsOn(const MachineInstr &A, const MachineInstr &B, const TargetRegisterInfo &TRI) {
  bool AEffects = A.hasUnmodeledSideEffects() || A.isCall(), BEffects = B.hasUnmodeledSideEffects() || B.isCall();
  bool AMem = A.mayLoadOrStore(), BMem = B.mayLoadOrStore();
  if ((AEffects && (BEffects || BMem)) || (BEffects && AMem))
    return true;
  if (AMem && BMem && (A.mayStore() || B.mayStore()))
    return true;
  for (const MachineOperand &MA : A.operands()) {
    if (!MA.isReg() || !MA.getReg())
      continue;
    for (const MachineOperand &MB : B.operands()) {
      if (!MB.isReg() || !MB.getReg() || (!MA.isDef() && !MB.isDef()))
        continue;
      Register RA = MA.getReg(), RB = MB.getReg();
      if (RA == RB || (RA.isPhysical() && RB.isPhysical() && TRI.regsOverlap(RA, RB)))
        return true;
    }
  }
  return false;
}

static bool isSegmentBoundary(const MachineInstr &MI) {
  return MI.isPHI() || MI.isLabel() || MI.isTerminator() || MI.isPosition();
}

bool SarvothSelectionOrder::orderSegment(MachineBasicBlock &MBB, MachineBasicBlock::iterator Begin,
                                         MachineBasicBlock::iterator End) {
  bool Changed = false;
  SmallVector<MachineInstr *, 8> Tests, Blends;
  for (auto I = Begin; I != End; ++I) {
    if (Sarvoth::isAlphaTestOrDiscard(*I))
      Tests.push_back(&*I);
    else if (Sarvoth::isBlend(*I))
      Blends.push_back(&*I);
  }
  // Alpha tests and discards, top first: each goes right below the last
  // instruction above it that it depends on.
  for (MachineInstr *T : Tests) {
    MachineBasicBlock::iterator TIt(T);
    MachineBasicBlock::iterator Pos = TIt;
    while (Pos != Begin && !dependsOn(*std::prev(Pos), *T, *TRI))
      --Pos;
    if (Pos != TIt) {
      if (Begin == MachineBasicBlock::iterator(T))
        ++Begin;
      MBB.splice(Pos, &MBB, T);
      if (Pos == Begin)
        Begin = T;
      Changed = true;
    }
  }
  // Blends, bottom first, each with the copies into the physical registers
  // it reads: the group goes right above the first instruction below it
  // that depends on one of them.
  for (auto BI = Blends.rbegin(), BE = Blends.rend(); BI != BE; ++BI) {
    MachineInstr *B = *BI;
    MachineBasicBlock::iterator BIt(B);
    SmallVector<MachineInstr *, 8> Group{B};
    for (MachineBasicBlock::iterator I = BIt; I != Begin;) {
      --I;
      if (!I->isCopy() || !I->getOperand(0).getReg().isPhysical())
        continue;
      Register Fixed = I->getOperand(0).getReg();
      bool Feeds = B->readsRegister(Fixed, TRI);
      // Another reader in between keeps the copy where it is.
      for (MachineBasicBlock::iterator J = std::next(I); Feeds && J != BIt; ++J)
        if (J->readsRegister(Fixed, TRI) || J->modifiesRegister(Fixed, TRI))
          Feeds = false;
      if (Feeds)
        Group.insert(Group.begin(), &*I);
    }
    MachineBasicBlock::iterator Pos = std::next(BIt);
    while (Pos != End && !any_of(Group, [&](MachineInstr *G) { return dependsOn(*G, *Pos, *TRI); }))
      ++Pos;
    // The group moves when something that does not depend on it lies
    // between its members or below it.
    bool Moves = Pos != std::next(BIt);
    for (unsigned K = 1; !Moves && K < Group.size(); ++K)
      Moves = std::next(MachineBasicBlock::iterator(Group[K - 1])) != MachineBasicBlock::iterator(Group[K]);
    if (!Moves)
      continue;
    for (MachineInstr *G : Group) {
      if (Begin == MachineBasicBlock::iterator(G))
        ++Begin;
      MBB.splice(Pos, &MBB, G);
    }
    Changed = true;
  }
  return Changed;
}

bool SarvothSelectionOrder::runOnMachineFunction(MachineFunction &MF) {
  CodeGenOpt::Level Level = MF.getTarget().getOptLevel();
  if (skipFunction(MF.getFunction()) || Level == CodeGenOpt::None || Level == CodeGenOpt::Less)
    return false;
  TRI = MF.getSubtarget().getRegisterInfo();
  bool Changed = false;
  for (MachineBasicBlock &MBB : MF) {
    for (MachineBasicBlock::iterator Begin = MBB.begin(), E = MBB.end(); Begin != E;) {
      if (isSegmentBoundary(*Begin)) {
        ++Begin;
        continue;
      }
      MachineBasicBlock::iterator End = Begin;
      while (End != E && !isSegmentBoundary(*End))
        ++End;
      Changed |= orderSegment(MBB, Begin, End);
      Begin = End;
    }
  }
  return Changed;
}
