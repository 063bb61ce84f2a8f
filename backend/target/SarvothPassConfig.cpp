//===- SarvothPassConfig.cpp - Code-generation pipelines ------------------===//

#include "SarvothPassConfig.h"

#include "Sarvoth.h"
#include "SarvothDAGToDAGISel.h"
#include "SarvothEmitPasses.h"
#include "SarvothIRPasses.h"
#include "SarvothMIRPasses.h"
#include "SarvothPreRASchedDAG.h"
#include "SarvothSchedPasses.h"
#include "SarvothShaderVariants.h"
#include "SarvothTargetMachine.h"

#include "frontend_ext/GpuIntrinsicFolding.h"
#include "frontend_ext/GpuMemoryIntrinsics.h"

#include "llvm/Analysis/PostDominators.h"
#include "llvm/CodeGen/Passes.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/PassRegistry.h"
#include "llvm/Transforms/InstCombine/InstCombine.h"
#include "llvm/Transforms/Scalar.h"
#include "llvm/Transforms/Utils.h"

using namespace llvm;

SarvothPassConfig::SarvothPassConfig(SarvothTargetMachine &TM, PassManagerBase &PM)
    : TargetPassConfig(TM, PM), Manager(PM) {
  // Kernels collect no garbage.
  disablePass(&GCLoweringID);
  disablePass(&ShadowStackGCLoweringID);
  // Clauses are formed by the target's own post-RA scheduler.
  disablePass(&PostRASchedulerID);
  // At the optimising levels these run as themselves wherever the framework
  // adds them; their enabling and disabling options still apply.
  if (getOptLevel() == CodeGenOpt::Default || getOptLevel() == CodeGenOpt::Aggressive) {
    for (AnalysisID ID : {&MachineCopyPropagationID, &MachineCSEID, &DeadMachineInstructionElimID,
                          &MachineSchedulerID, &MachineClusterSchedulerID})
      substitutePass(ID, IdentifyingPassPtr(ID));
    // The cluster scheduler runs right after LLVM's machine scheduler, with
    // its DAG from createClusterMachineScheduler; the framework makes it
    // from the registry.
    initializeMachineClusterSchedulerPass(*PassRegistry::getPassRegistry());
    insertPass(&MachineSchedulerID, &MachineClusterSchedulerID);
  }
}

SarvothScheduleDAGMILive *SarvothPassConfig::createClusterMachineScheduler(MachineSchedContext *C) const {
  return createSarvothPreRAMachineScheduler(C);
}

SarvothTargetMachine &SarvothPassConfig::getSarvothTargetMachine() const {
  return getTM<SarvothTargetMachine>();
}

void SarvothPassConfig::addPassUnverified(Pass *P) {
  // A pipeline cut by -start-before/-start-after/-stop-before/-stop-after
  // must leave these passes to the framework, which alone knows whether the
  // cut includes them: a run that starts after them reads clauses already
  // formed. Such runs verify only when asked to.
  if (hasLimitedCodeGenPipeline()) {
    addPass(P);
    return;
  }
  Manager.add(P);
}

void SarvothPassConfig::addIRPasses() {
  addPass(createSarvothLDVarTranslatorPass());
  addPass(createSarvothMemDepsPass(&getSarvothTargetMachine()));
  // The framework's partial inlining of library calls finds nothing to do:
  // the GPU's library information marks every C library function
  // unavailable.
  TargetPassConfig::addIRPasses();
  // Again at every level, after the framework's: loops the optimiser left
  // behind and blocks it made unreachable cost the selector most.
  addPass(createLoopDeletionPass());
  addPass(createLoopStrengthReducePass());
  addPass(createUnreachableBlockEliminationPass());
  addPass(createConstantHoistingPass());
}

void SarvothPassConfig::addCodeGenPrepare() {
  addShaderEarlyPasses();
  TargetPassConfig::addCodeGenPrepare();
  CodeGenOpt::Level Level = getOptLevel();
  if (Level == CodeGenOpt::Default || Level == CodeGenOpt::Aggressive) {
    addPass(fext::createGuardedGVNPass());
    addPass(createSarvothOptimizeNodePass(&getSarvothTargetMachine()));
    addPass(createInstructionCombiningPass());
    addPass(fext::createGpuIntrinsicFoldPass());
    addShaderOptimizationPasses();
    addPass(fext::createGuardedGVNPass());
    addPass(createCFGSimplificationPass());
    addPass(createPromoteMemoryToRegisterPass());
    addPass(createSinkingPass());
    addPass(createSarvothSinkEpiloguePass());
    addPass(createPostDomTree());
    addPass(createSarvothTextureSkipPass());
    addShaderAlphaPasses();
    addPass(createSarvothScalarizerPass());
    addPass(createSarvothVectElemConstPropPass());
    addPass(createSarvothFuseFMAPass());
    addPass(createAggressiveDCEPass());
    addPass(createInstSimplifyLegacyPass());
    addPass(fext::createGpuIntrinsicFoldPass());
  }
  addPass(createSarvothIndexAllocationPass());
  addShaderResourcePasses();
  addPass(createSarvothSRTOptPass(&getSarvothTargetMachine()));
  addPass(createSarvothUniformAllocationPass());
}

void SarvothPassConfig::addISelPrepare() {
  const SarvothTargetMachine &TM = getSarvothTargetMachine();
  addPass(createSarvothHWIssuesPass(&TM));
  addPass(createSarvothScalarizerPass());
  addPass(createAggressiveDCEPass());
  addPass(createSarvothAddrSpaceNormalizePass());
  addPass(createSarvothLibCallExpansionPass());
  addPass(createSarvothPreISelPass());
  addPass(createSarvothGlobalVarAllocPass());
  addPass(createSarvothFeaturePresencePass(&TM));
  addPass(createSarvothVectorTransformPass());
  addPass(createSarvothLegalizeV3Pass());
  addPass(createSarvothAllocaCheckerPass());
  // The framework's stack protector stays: it protects only functions with a
  // stack-protector attribute, which no kernel carries.
  TargetPassConfig::addISelPrepare();
}

bool SarvothPassConfig::addInstSelector() {
  addPass(createSarvothISelDag(getSarvothTargetMachine()));
  addPass(createISelPlaceholderPass());
  if (getOptLevel() == CodeGenOpt::Default || getOptLevel() == CodeGenOpt::Aggressive)
    addPass(createSarvothSelectionOrderPass());
  return false;
}

void SarvothPassConfig::addPreRegAlloc() {
  addPass(createSarvothModifiersPass());
  addPass(createSarvothGlobalModifiersPass());
  addPass(createSarvothPreRegAlloc());
  addPass(createSarvothGlobalConstPropPass());
  if (getOptLevel() == CodeGenOpt::Default || getOptLevel() == CodeGenOpt::Aggressive) {
    addPass(createSarvothUpdateModePass());
    addPass(&DeadMachineInstructionElimID);
    addPass(createSarvothSSAPlacementBeginPass());
    addPass(&MachineBlockPlacementID);
    addPass(createSarvothSSAPlacementEndPass());
    addPass(createSarvothFPBranchFixupPass());
  }
  addPass(createSarvothSplitPhiUsesPass());
  addShaderVariantPasses();
}

bool SarvothPassConfig::addRegAssignAndRewriteOptimized() {
  addPass(createRegAllocPass(true));
  addPass(createRAPlaceholderPass());
  addPreRewrite();
  addPass(&VirtRegRewriterID);
  return true;
}

void SarvothPassConfig::addPreSched2() {
  if (getOptLevel() == CodeGenOpt::Default || getOptLevel() == CodeGenOpt::Aggressive)
    addPass(&BranchFolderPassID);
  addPass(createSarvothConvergencePass());
}

void SarvothPassConfig::addPreEmitPass() {
  addPassUnverified(createSarvothInstrPatcherPass());
  addPassUnverified(createSarvothPostRASchedulerPass());
  if (getSarvothTargetMachine().getSubtargetImpl()->hasInitializeRegisterValues())
    addPassUnverified(createSarvothInitializeRegisterValuesPass());
  addPassUnverified(createSarvothClauseDepAnalysisPass());
  addPassUnverified(createSarvothFinalizePass());
  addPassUnverified(createSarvothLateInstrPatcherPass());
  addPassUnverified(createSarvothStaticInstrCountPass());
}

//===----------------------------------------------------------------------===//
// Graphics shaders.
//===----------------------------------------------------------------------===//

void SarvothShaderPassConfig::addShaderEarlyPasses() {
  // Vertex shaders find their pass-through attributes before the functions
  // are ordered.
  if (ShaderKind == 1)
    addPass(createSarvothPassthroughAttrPass());
  addPass(createSarvothFunctionOrderPass());
}

void SarvothShaderPassConfig::addShaderOptimizationPasses() {
  if (ShaderKind != 2 && ShaderKind != 10)
    return;
  // Promoted operations give the node optimisation new chances.
  addPass(createSarvothPromotePrecisionPass());
  addPass(createSarvothOptimizeNodePass(&getSarvothTargetMachine()));
}

void SarvothShaderPassConfig::addShaderAlphaPasses() {
  if (ShaderKind == 2)
    addPass(createSarvothAlphaInfoPass());
}

void SarvothShaderPassConfig::addShaderResourcePasses() {
  addPass(createSarvothTexelFetchYUVPass(&getSarvothTargetMachine()));
}

void SarvothShaderPassConfig::addShaderVariantPasses() {
  // The variants clone selected machine functions; the tagging pass marks
  // the instructions each variant keeps, so it comes first.
  switch (ShaderKind) {
  case 2:
    addPass(createSarvothNoATestVariantPass());
    break;
  case 6:
    addPass(createSarvothVariantsPass());
    addPass(createSarvothLateAttrShaderPass());
    addPass(createSarvothLatePosShaderPass());
    break;
  case 1:
    addPass(createSarvothVariantsPass());
    addPass(createSarvothLatePassThroughAttrAndAttribShaderPass());
    addPass(createSarvothLateAttrShaderPass());
    addPass(createSarvothLatePosShaderPass());
    addPass(createSarvothLatePassThroughAttrPass());
    break;
  default:
    break;
  }
}

void SarvothShaderPassConfig::addMachineSSAOptimization() {
  addPass(createSarvothPilotOffsetPass());
  TargetPassConfig::addMachineSSAOptimization();
}

TargetPassConfig *llvm::createSarvothPassConfig(SarvothTargetMachine &TM, PassManagerBase &PM) {
  unsigned Kind = TM.getShaderKind();
  if (Kind - 1u > 14u)
    return new SarvothPassConfig(TM, PM);
  return new SarvothShaderPassConfig(TM, PM, Kind);
}
