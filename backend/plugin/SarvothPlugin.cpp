//===- SarvothPlugin.cpp - The GPU target for llc-14 and opt-14 -----------===//
//
// Loaded with -load; registers both GPU targets, their MC layer and target
// machine, and the back end's passes when the library is loaded. The
// test-only pass -sarvoth-test-target comes from SarvothTestTarget.cpp.
//
//===----------------------------------------------------------------------===//

#include "Sarvoth.h"
#include "SarvothAsmPrinter.h"
#include "SarvothEmitPasses.h"
#include "SarvothIRPasses.h"
#include "SarvothMIRPasses.h"
#include "SarvothMCTargetDesc.h"
#include "SarvothPreRASchedDAG.h"
#include "SarvothSchedPasses.h"
#include "SarvothTargetMachine.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "llvm/PassRegistry.h"

namespace {
struct RegisterSarvothTarget {
  RegisterSarvothTarget() {
    LLVMInitializeSarvothTargetInfo();
    LLVMInitializeSarvothTarget();
    LLVMInitializeSarvothTargetMC();
    LLVMInitializeSarvothAsmPrinter();
    llvm::PassRegistry &Registry = *llvm::PassRegistry::getPassRegistry();
    llvm::initializeSarvothPreRegAllocPass(Registry);
    llvm::initializeSarvothPreISelPass(Registry);
    llvm::initializeISelPlaceholderPass(Registry);
    llvm::initializeRAPlaceholderPass(Registry);
    llvm::initializeSarvothFeaturePresencePass(Registry);
    llvm::initializeSarvothAllocaCheckerPass(Registry);
    llvm::initializeSarvothLDVarTranslatorPass(Registry);
    llvm::initializeSarvothIndexAllocationPass(Registry);
    llvm::initializeSarvothMemDepsPass(Registry);
    llvm::initializeSarvothOptimizeNodePass(Registry);
    llvm::initializeSarvothSRTOptPass(Registry);
    llvm::initializeSarvothSinkEpiloguePass(Registry);
    llvm::initializeSarvothFuseFMAPass(Registry);
    llvm::initializeSarvothLibCallExpansionPass(Registry);
    llvm::initializeSarvothHWIssuesPass(Registry);
    llvm::initializeSarvothTexelFetchYUVPass(Registry);
    llvm::initializeSarvothInstrPatcherPass(Registry);
    llvm::initializeSarvothPostRASchedulerPass(Registry);
    llvm::initializeSarvothInitializeRegisterValuesPass(Registry);
    llvm::initializeSarvothClauseDepAnalysisPass(Registry);
    llvm::initializeSarvothFinalizePass(Registry);
    llvm::initializeSarvothLateInstrPatcherPass(Registry);
    llvm::initializeSarvothStaticInstrCountPass(Registry);
    llvm::initializeSarvothGlobalVarAllocPass(Registry);
    llvm::initializeSarvothUniformAllocationPass(Registry);
    llvm::initializeSarvothModifiersPass(Registry);
    llvm::initializeSarvothSplitPhiUsesPass(Registry);
    llvm::initializeSarvothGlobalModifiersPass(Registry);
    llvm::initializeSarvothGlobalConstPropPass(Registry);
    llvm::initializeSarvothVerifierPass(Registry);
    llvm::initializeMachineClusterSchedulerPass(Registry);
    llvm::initializeSarvothSelectionOrderPass(Registry);
    llvm::initializeSarvothFPBranchFixupPass(Registry);
    llvm::initializeSarvothConvergencePass(Registry);
    llvm::initializeSarvothVariantsPass(Registry);
    llvm::initializeSarvothUpdateModePass(Registry);
    llvm::initializeSarvothPilotOffsetPass(Registry);
  }
} Registration;
} // namespace
