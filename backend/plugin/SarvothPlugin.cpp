//===- SarvothPlugin.cpp - The GPU target for llc-14 and opt-14 -----------===//
//
// Loaded with -load; registers both GPU targets, their MC layer and target
// machine, and the back end's passes when the library is loaded.
//
//===----------------------------------------------------------------------===//

#include "Sarvoth.h"
#include "SarvothMCTargetDesc.h"
#include "SarvothTargetMachine.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "llvm/PassRegistry.h"

namespace {
struct RegisterSarvothTarget {
  RegisterSarvothTarget() {
    LLVMInitializeSarvothTargetInfo();
    LLVMInitializeSarvothTarget();
    LLVMInitializeSarvothTargetMC();
    llvm::initializeSarvothPreRegAllocPass(*llvm::PassRegistry::getPassRegistry());
    llvm::initializeSarvothPostRASchedulerPass(*llvm::PassRegistry::getPassRegistry());
    llvm::initializeSarvothInitializeRegisterValuesPass(*llvm::PassRegistry::getPassRegistry());
  }
} Registration;
} // namespace
