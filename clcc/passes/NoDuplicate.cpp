//===- NoDuplicate.cpp - Spreading noduplicate to callers -----------------===//
//
// The call-graph pass manager visits components bottom-up, callees before
// callers, so one run marks every function that reaches a noduplicate call
// through any chain of direct calls.
//
//===----------------------------------------------------------------------===//

#include "clcc/NoDuplicatePass.h"

#include "llvm/Analysis/CallGraph.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/InitializePasses.h"
#include "llvm/PassRegistry.h"

using namespace llvm;

namespace llvm {
void initializeNoDuplicatePassPass(PassRegistry &Registry);
} // namespace llvm

namespace clcc {

char NoDuplicatePass::ID = 0;

void initializeNoDuplicatePass(PassRegistry &Registry) { initializeNoDuplicatePassPass(Registry); }

NoDuplicatePass::NoDuplicatePass() : CallGraphSCCPass(ID) {
  initializeNoDuplicatePass(*PassRegistry::getPassRegistry());
}

/// A call site marked noduplicate, or a direct call of a noduplicate
/// function; a call through a cast or a pointer only counts by its own mark.
static bool callsNoDuplicate(const CallBase &Call) {
  if (Call.getAttributes().hasFnAttr(Attribute::NoDuplicate))
    return true;
  const auto *Callee = dyn_cast<Function>(Call.getCalledOperand());
  return Callee && Callee->getAttributes().hasFnAttr(Attribute::NoDuplicate);
}

bool NoDuplicatePass::runOnSCC(CallGraphSCC &SCC) {
  bool Changed = false;
  for (CallGraphNode *Node : SCC) {
    Function *F = Node->getFunction();
    if (!F)
      continue;
    for (Instruction &I : instructions(F)) {
      const auto *Call = dyn_cast<CallBase>(&I);
      if (!Call || !callsNoDuplicate(*Call))
        continue;
      if (!F->hasFnAttribute(Attribute::NoDuplicate))
        F->addFnAttr(Attribute::NoDuplicate);
      Changed = true;
    }
  }
  return Changed;
}

} // namespace clcc

using clcc::NoDuplicatePass;
INITIALIZE_PASS_BEGIN(NoDuplicatePass, "noduplicate", "Mark functions as noduplicate", true, true)
INITIALIZE_PASS_DEPENDENCY(CallGraphWrapperPass)
INITIALIZE_PASS_END(NoDuplicatePass, "noduplicate", "Mark functions as noduplicate", true, true)
