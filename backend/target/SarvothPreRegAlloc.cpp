//===- SarvothPreRegAlloc.cpp - Freeze the reserved registers -------------===//
//
// Runs before register allocation: takes the function's reserved registers
// from the register info once, so that later passes see one fixed set.
//
//===----------------------------------------------------------------------===//

#include "Sarvoth.h"

#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/InitializePasses.h"
#include "llvm/PassRegistry.h"

using namespace llvm;

#define DEBUG_TYPE "SarvothPreRegAlloc"

namespace {
class SarvothPreRegAlloc : public MachineFunctionPass {
public:
  static char ID;

  SarvothPreRegAlloc() : MachineFunctionPass(ID) {
    initializeSarvothPreRegAllocPass(*PassRegistry::getPassRegistry());
  }

  StringRef getPassName() const override { return "Sarvoth Pre-RegAlloc"; }

  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
  }

  bool runOnMachineFunction(MachineFunction &MF) override {
    MF.getRegInfo().freezeReservedRegs(MF);
    return false;
  }
};
} // namespace

char SarvothPreRegAlloc::ID = 0;

INITIALIZE_PASS(SarvothPreRegAlloc, DEBUG_TYPE, "Sarvoth pre register allocation pass", false,
                false)

FunctionPass *llvm::createSarvothPreRegAlloc() { return new SarvothPreRegAlloc(); }
