//===- SarvothPlaceholders.cpp - Stand-ins for selection and allocation ---===//
//
// Two machine passes that change nothing. The pass configuration places them
// right after the instruction selector and at the register allocator, so
// that a recorded list of pass arguments names where those two go.
//
//===----------------------------------------------------------------------===//

#include "SarvothEmitPasses.h"

#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/InitializePasses.h"

using namespace llvm;

namespace {
class ISelPlaceholder : public MachineFunctionPass {
public:
  static char ID;
  ISelPlaceholder() : MachineFunctionPass(ID) { initializeISelPlaceholderPass(*PassRegistry::getPassRegistry()); }
  StringRef getPassName() const override { return "Sarvoth ISel Placeholder"; }
  bool runOnMachineFunction(MachineFunction &) override { return false; }
  // Nothing changes, so every analysis stays: between the allocator and the
  // rewriter the allocation itself lives in analyses.
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
};

class RAPlaceholder : public MachineFunctionPass {
public:
  static char ID;
  RAPlaceholder() : MachineFunctionPass(ID) { initializeRAPlaceholderPass(*PassRegistry::getPassRegistry()); }
  StringRef getPassName() const override { return "Sarvoth RegAlloc Placeholder"; }
  bool runOnMachineFunction(MachineFunction &) override { return false; }
  // Nothing changes, so every analysis stays: between the allocator and the
  // rewriter the allocation itself lives in analyses.
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
};
} // namespace

char ISelPlaceholder::ID = 0;
char RAPlaceholder::ID = 0;
INITIALIZE_PASS(ISelPlaceholder, "ISelPlaceholder", "ISel Placeholder", false, false)
INITIALIZE_PASS(RAPlaceholder, "RAPlaceholder", "RegAlloc Placeholder", false, false)

FunctionPass *llvm::createISelPlaceholderPass() { return new ISelPlaceholder(); }
FunctionPass *llvm::createRAPlaceholderPass() { return new RAPlaceholder(); }
