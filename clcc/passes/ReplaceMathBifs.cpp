//===- ReplaceMathBifs.cpp - Native math under relaxed options ------------===//
//
// A called math built-in's declaration takes the mangled name of its native_
// form, so every call of it changes at once. Calls returning a scalar double
// keep the accurate form: native_ double functions are not faster on the GPU.
//
//===----------------------------------------------------------------------===//

#include "clcc/ReplaceMathBifsPass.h"

#include "clcc/KernelInfo.h"
#include "clcc/NameHelpers.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"
#include "llvm/PassRegistry.h"

#include <string>

using namespace llvm;

namespace llvm {
void initializeReplaceMathBifsPassPass(PassRegistry &Registry);
} // namespace llvm

namespace clcc {

namespace {

constexpr StringLiteral NativeMathNames[] = {"cos",  "exp",   "exp2", "exp10", "log", "log2",
                                             "log10", "powr", "rsqrt", "sin",  "sqrt", "tan"};

/// Points Callee's calls at the function named NewName. A free name is
/// simply taken. A name held by a function of the same type, usually the
/// program's own native_ declaration, is shared instead: renaming would give
/// a suffixed name that no library body carries. The function left without
/// uses goes into Dead. False when the name is held by anything else.
bool redirect(Function &Callee, const std::string &NewName, SmallVectorImpl<Function *> &Dead) {
  GlobalValue *Holder = Callee.getParent()->getNamedValue(NewName);
  if (!Holder) {
    Callee.setName(NewName);
    return true;
  }
  auto *Existing = dyn_cast<Function>(Holder);
  if (!Existing || Existing->getType() != Callee.getType())
    return false;
  if (Callee.isDeclaration()) {
    Callee.replaceAllUsesWith(Existing);
    Dead.push_back(&Callee);
    return true;
  }
  // A body named after the accurate form keeps serving the calls.
  if (!Existing->isDeclaration())
    return false;
  Existing->replaceAllUsesWith(&Callee);
  Callee.takeName(Existing);
  Dead.push_back(Existing);
  return true;
}

} // namespace

bool isNativeMathName(StringRef Name) { return is_contained(NativeMathNames, Name); }

char ReplaceMathBifsPass::ID = 0;

void initializeReplaceMathBifsPass(PassRegistry &Registry) { initializeReplaceMathBifsPassPass(Registry); }

ReplaceMathBifsPass::ReplaceMathBifsPass() : ModulePass(ID) {
  initializeReplaceMathBifsPass(*PassRegistry::getPassRegistry());
}

void ReplaceMathBifsPass::getAnalysisUsage(AnalysisUsage &AU) const { AU.setPreservesCFG(); }

bool ReplaceMathBifsPass::runOnModule(Module &M) {
  bool Changed = false;
  // Functions left without uses go after the walk, which they may be part of.
  SmallVector<Function *, 4> Dead;
  for (Function &F : M) {
    for (Instruction &I : instructions(F)) {
      ClccDemangledName Name;
      Function *Callee = getBuiltinCallee(I, Name);
      if (!Callee || !isNativeMathName(Name.Name) || I.getType()->isDoubleTy())
        continue;
      Changed |= redirect(*Callee, replaceNamePrefix(Name.Name, Callee->getName(), "native_" + Name.Name), Dead);
    }
  }
  for (Function *F : Dead)
    F->eraseFromParent();
  return Changed;
}

} // namespace clcc

using clcc::ReplaceMathBifsPass;
INITIALIZE_PASS(ReplaceMathBifsPass, "replace_math_bifs", "Replace math bifs with their native versions", false,
                false)
