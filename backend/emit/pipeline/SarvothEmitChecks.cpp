//===- SarvothEmitChecks.cpp - What the emission cannot carry -------------===//
//
// The back end has no assembly parser, and the QVB2 streamers have no
// assignments: inline assembly would end the process inside LLVM and an
// alias would reach a directive the container cannot hold. Both come from
// applications (OpenCL C accepts GNU asm), so they are refused as compile
// errors before selection; the offending constructs are taken out of the
// module so that the rest of the run finishes without them.
//
//===----------------------------------------------------------------------===//

#include "SarvothEmitPasses.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DiagnosticInfo.h"
#include "llvm/IR/InlineAsm.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"

using namespace llvm;

bool llvm::checkEmittable(const Module &CM) {
  Module &M = const_cast<Module &>(CM);
  LLVMContext &Ctx = M.getContext();
  bool OK = true;
  if (!M.getModuleInlineAsm().empty()) {
    Ctx.emitError("module-level inline assembly is not supported by the GPU back end");
    M.setModuleInlineAsm("");
    OK = false;
  }
  for (Function &F : M) {
    SmallVector<CallBase *, 4> Asm;
    for (Instruction &I : instructions(F))
      if (auto *Call = dyn_cast<CallBase>(&I))
        if (Call->isInlineAsm())
          Asm.push_back(Call);
    for (CallBase *Call : Asm) {
      Ctx.emitError(Call, "inline assembly is not supported by the GPU back end (in '" + F.getName() + "')");
      if (!Call->getType()->isVoidTy())
        Call->replaceAllUsesWith(UndefValue::get(Call->getType()));
      Call->eraseFromParent();
      OK = false;
    }
  }
  for (GlobalAlias &A : llvm::make_early_inc_range(M.aliases())) {
    Ctx.emitError("alias '" + A.getName() + "' is not supported by the GPU back end");
    A.replaceAllUsesWith(A.getAliasee());
    A.eraseFromParent();
    OK = false;
  }
  for (GlobalIFunc &I : llvm::make_early_inc_range(M.ifuncs())) {
    Ctx.emitError("ifunc '" + I.getName() + "' is not supported by the GPU back end");
    I.replaceAllUsesWith(UndefValue::get(I.getType()));
    I.eraseFromParent();
    OK = false;
  }
  return OK;
}

namespace {
/// Runs checkEmittable first in every emission pipeline.
class SarvothEmitChecks : public ModulePass {
public:
  static char ID;
  SarvothEmitChecks() : ModulePass(ID) {}
  StringRef getPassName() const override { return "Sarvoth emission checks"; }
  bool runOnModule(Module &M) override { return !checkEmittable(M); }
};
} // namespace

char SarvothEmitChecks::ID = 0;

ModulePass *llvm::createSarvothEmitChecksPass() { return new SarvothEmitChecks(); }
