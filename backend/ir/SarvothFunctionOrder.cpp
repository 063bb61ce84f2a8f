//===- SarvothFunctionOrder.cpp - Pilot functions last --------------------===//
//
// A graphics shader module may carry pilot functions ("gles.is_pilot"),
// which the later stages expect after every other function. They move to
// the end of the module's function list, keeping their relative order; the
// other functions keep theirs.
//
//===----------------------------------------------------------------------===//

#include "SarvothIRPasses.h"
#include "ShaderMetadata.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"

using namespace llvm;

namespace {

class SarvothFunctionOrder : public ModulePass {
public:
  static char ID;

  SarvothFunctionOrder() : ModulePass(ID) {}

  void getAnalysisUsage(AnalysisUsage &AU) const override { AU.setPreservesAll(); }
  bool runOnModule(Module &M) override;
};

} // namespace

char SarvothFunctionOrder::ID = 0;
static RegisterPass<SarvothFunctionOrder> Registration("SarvothFunctionOrder", "Order functions", false, false);

bool SarvothFunctionOrder::runOnModule(Module &M) {
  SmallVector<Function *, 4> Pilots;
  for (Function &F : M)
    if (GlobalShaderMD(F).getBool("gles.is_pilot"))
      Pilots.push_back(&F);
  // Moving them is a change even when they were last already.
  Module::FunctionListType &List = M.getFunctionList();
  for (Function *F : Pilots)
    List.splice(List.end(), List, F->getIterator());
  return !Pilots.empty();
}

ModulePass *llvm::createSarvothFunctionOrderPass() { return new SarvothFunctionOrder(); }
