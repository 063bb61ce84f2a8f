//===- SarvothPassConfig.cpp - Code-generation pipelines ------------------===//

#include "SarvothPassConfig.h"

#include "SarvothDAGToDAGISel.h"
#include "SarvothTargetMachine.h"

#include "llvm/CodeGen/Passes.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;

SarvothPassConfig::SarvothPassConfig(SarvothTargetMachine &TM, PassManagerBase &PM)
    : TargetPassConfig(TM, PM) {
  // Clauses are formed by the target's own post-RA scheduler.
  substitutePass(&PostRASchedulerID, IdentifyingPassPtr());
  // At the optimising levels these run as themselves wherever the framework
  // adds them; their enabling and disabling options still apply.
  if (getOptLevel() == CodeGenOpt::Default || getOptLevel() == CodeGenOpt::Aggressive) {
    for (AnalysisID ID : {&MachineCopyPropagationID, &MachineCSEID, &DeadMachineInstructionElimID,
                          &MachineSchedulerID})
      substitutePass(ID, IdentifyingPassPtr(ID));
  }
}

SarvothTargetMachine &SarvothPassConfig::getSarvothTargetMachine() const {
  return getTM<SarvothTargetMachine>();
}

bool SarvothPassConfig::addInstSelector() {
  addPass(createSarvothISelDag(getSarvothTargetMachine()));
  return false;
}

TargetPassConfig *llvm::createSarvothPassConfig(SarvothTargetMachine &TM, PassManagerBase &PM) {
  unsigned Kind = TM.getShaderKind();
  if (Kind - 1u > 14u)
    return new SarvothPassConfig(TM, PM);
  return new SarvothShaderPassConfig(TM, PM, Kind);
}
