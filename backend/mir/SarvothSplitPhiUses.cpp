//===- SarvothSplitPhiUses.cpp - One register per PHI and edge ------------===//
//
// When several PHIs of one block take the same general-register value from
// the same predecessor, every PHI after the first gets its own copy of the
// value, made right after its definition (a clone of the PHI when the value
// is itself a PHI), so that each PHI receives a distinct register on that
// edge. At most four extra copies are made per value and edge; the n-th
// copy of a definition is shared by every block. Values arriving over an
// edge from a block already handled in post-order (a loop's back edge, or
// the block itself) are left alone.
//
//===----------------------------------------------------------------------===//

#include "SarvothMIRPasses.h"
#include "SarvothRegisterInfo.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/PostOrderIterator.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetInstrInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/InitializePasses.h"

#include <map>

using namespace llvm;

#define DEBUG_TYPE "SarvothSplitPhiUses"

namespace {
constexpr unsigned MaxExtraUses = 4;

class SarvothSplitPhiUses : public MachineFunctionPass {
public:
  static char ID;

  SarvothSplitPhiUses() : MachineFunctionPass(ID) {
    initializeSarvothSplitPhiUsesPass(*PassRegistry::getPassRegistry());
  }

  StringRef getPassName() const override { return "SplitPhiUses"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesCFG();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
  bool runOnMachineFunction(MachineFunction &MF) override;

private:
  bool processBlock(MachineBasicBlock &MBB);
  bool processPhi(MachineInstr &Phi);
  MachineInstr *getCopy(MachineInstr &Def, unsigned N);

  SmallPtrSet<const MachineBasicBlock *, 32> FinishedBlocks;
  std::map<std::pair<Register, const MachineBasicBlock *>, unsigned> PhiUseCount;
  DenseMap<MachineInstr *, SmallVector<MachineInstr *, MaxExtraUses>> CopiesOf;
  MachineRegisterInfo *MRI = nullptr;
  const TargetInstrInfo *TII = nullptr;
};
} // namespace

char SarvothSplitPhiUses::ID = 0;

INITIALIZE_PASS(SarvothSplitPhiUses, DEBUG_TYPE, "Sarvoth split PHI uses", false, false)

FunctionPass *llvm::createSarvothSplitPhiUsesPass() { return new SarvothSplitPhiUses(); }

bool SarvothSplitPhiUses::runOnMachineFunction(MachineFunction &MF) {
  MRI = &MF.getRegInfo();
  TII = MF.getSubtarget().getInstrInfo();
  CopiesOf.clear();
  FinishedBlocks.clear();
  bool Changed = false;
  for (MachineBasicBlock *MBB : post_order(&MF))
    Changed |= processBlock(*MBB);
  return Changed;
}

bool SarvothSplitPhiUses::processBlock(MachineBasicBlock &MBB) {
  FinishedBlocks.insert(&MBB);
  PhiUseCount.clear();
  bool Changed = false;
  for (MachineInstr &Phi : MBB.phis())
    Changed |= processPhi(Phi);
  return Changed;
}

bool SarvothSplitPhiUses::processPhi(MachineInstr &Phi) {
  bool Changed = false;
  for (unsigned I = 1; I + 1 < Phi.getNumOperands(); I += 2) {
    MachineOperand &Value = Phi.getOperand(I);
    const MachineBasicBlock *Incoming = Phi.getOperand(I + 1).getMBB();
    if (FinishedBlocks.count(Incoming) || !Value.getReg().isVirtual())
      continue;
    const TargetRegisterClass *RC = MRI->getRegClass(Value.getReg());
    if (RC != &Sarvoth::GPRegsRegClass && RC != &Sarvoth::GP64RegsRegClass)
      continue;
    auto [It, First] = PhiUseCount.try_emplace({Value.getReg(), Incoming}, 0);
    if (First || It->second >= MaxExtraUses)
      continue;
    MachineInstr *Def = MRI->getVRegDef(Value.getReg());
    if (!Def)
      continue;
    MachineInstr *Copy = getCopy(*Def, It->second++);
    Value.setReg(Copy->getOperand(0).getReg());
    Changed = true;
  }
  return Changed;
}

MachineInstr *SarvothSplitPhiUses::getCopy(MachineInstr &Def, unsigned N) {
  SmallVectorImpl<MachineInstr *> &Copies = CopiesOf[&Def];
  if (N < Copies.size())
    return Copies[N];
  const Register Source = Def.getOperand(0).getReg();
  const Register NewReg = MRI->createVirtualRegister(MRI->getRegClass(Source));
  MachineBasicBlock &MBB = *Def.getParent();
  MachineInstr *Copy;
  if (Def.isPHI()) {
    Copy = MBB.getParent()->CloneMachineInstr(&Def);
    Copy->getOperand(0).setReg(NewReg);
    MBB.insertAfter(Def.getIterator(), Copy);
  } else {
    MachineBasicBlock::iterator After = std::next(MachineBasicBlock::iterator(&Def));
    Copy = BuildMI(MBB, After, Def.getDebugLoc(), TII->get(TargetOpcode::COPY), NewReg).addReg(Source);
  }
  Copies.push_back(Copy);
  return Copy;
}
