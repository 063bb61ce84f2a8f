//===- SarvothPlugin.cpp - The GPU target for llc-14 and opt-14 -----------===//
//
// Loaded with -load; registers both GPU targets, their MC layer and target
// machine, and the back end's passes when the library is loaded. The
// test-only pass -sarvoth-test-target comes from SarvothTestTarget.cpp, the
// test-only graph writer -sarvoth-test-graphs from SarvothTestGraphs.cpp.
//
//===----------------------------------------------------------------------===//

#include "Sarvoth.h"
#include "SarvothAsmPrinter.h"
#include "SarvothEmitPasses.h"
#include "SarvothIRPasses.h"
#include "SarvothMIRPasses.h"
#include "SarvothMCTargetDesc.h"
#include "SarvothPassPipeline.h"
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
    // LLVM's families and the target passes of the one entry, then every
    // target pass outside it.
    llvm::initializeSarvothPasses(Registry);
    llvm::initializeISelPlaceholderPass(Registry);
    llvm::initializeRAPlaceholderPass(Registry);
    llvm::initializeSarvothLDVarTranslatorPass(Registry);
    llvm::initializeSarvothIndexAllocationPass(Registry);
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
    llvm::initializeSarvothVariantsPass(Registry);
    llvm::initializeSarvothUpdateModePass(Registry);
    llvm::initializeSarvothPilotOffsetPass(Registry);
    llvm::initializeSarvothSSAPlacementBeginPass(Registry);
    llvm::initializeSarvothSSAPlacementEndPass(Registry);
  }
} Registration;
} // namespace
