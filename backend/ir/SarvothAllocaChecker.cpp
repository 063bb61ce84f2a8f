//===- SarvothAllocaChecker.cpp - A slot for an alloca check --------------===//
//
// Holds the place of a check of allocas outside the entry block in the
// code-generation pipeline. It checks nothing, reports nothing and changes
// nothing.
//
//===----------------------------------------------------------------------===//

#include "SarvothIRPasses.h"

#include "llvm/Pass.h"

using namespace llvm;

namespace {

class SarvothAllocaChecker : public FunctionPass {
public:
  static char ID;

  SarvothAllocaChecker() : FunctionPass(ID) {
    initializeSarvothAllocaCheckerPass(*PassRegistry::getPassRegistry());
  }

  StringRef getPassName() const override { return "SarvothAllocaChecker"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override { AU.setPreservesAll(); }
  bool runOnFunction(Function &) override { return false; }
};

} // namespace

char SarvothAllocaChecker::ID = 0;
INITIALIZE_PASS(SarvothAllocaChecker, "SarvothAllocaChecker", "Detect use of alloca outside the entry-block",
                /*cfg=*/true, /*analysis=*/true)

FunctionPass *llvm::createSarvothAllocaCheckerPass() { return new SarvothAllocaChecker(); }
