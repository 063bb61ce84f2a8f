//===- SarvothPassConfig.h - Code-generation pipelines ----------*- C++ -*-===//
//
// SarvothPassConfig lays out the pipeline of OpenCL kernels (shader kind 0,
// and any kind above 15); SarvothShaderPassConfig adds the passes of the
// graphics shader kinds 1 to 15 through five hooks.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHPASSCONFIG_H
#define SARVOTH_SARVOTHPASSCONFIG_H

#include "llvm/CodeGen/TargetPassConfig.h"

namespace llvm {
class SarvothScheduleDAGMILive;
class SarvothTargetMachine;
struct MachineSchedContext;

class SarvothPassConfig : public TargetPassConfig {
public:
  SarvothPassConfig(SarvothTargetMachine &TM, PassManagerBase &PM);

  SarvothTargetMachine &getSarvothTargetMachine() const;

  void addIRPasses() override;
  void addCodeGenPrepare() override;
  void addISelPrepare() override;
  bool addInstSelector() override;
  void addPreRegAlloc() override;
  bool addRegAssignAndRewriteOptimized() override;
  void addPreSched2() override;
  bool addGCPasses() override { return false; }
  void addBlockPlacement() override {}
  void addPreEmitPass() override;

  /// The DAG of "machine-scheduler-cluster"; LLVM's own machine scheduler
  /// keeps the framework's default.
  virtual SarvothScheduleDAGMILive *createClusterMachineScheduler(MachineSchedContext *C) const;

  /// The graphics shader kind this configuration adds passes for; 0 for
  /// the OpenCL configuration.
  virtual unsigned getShaderKind() const { return 0; }

  virtual void addShaderEarlyPasses() {}
  virtual void addShaderOptimizationPasses() {}
  virtual void addShaderAlphaPasses() {}
  virtual void addShaderResourcePasses() {}
  virtual void addShaderVariantPasses() {}
  /// Never called: no shader kind adds passes this late.
  virtual void addShaderLatePasses() {}

protected:
  /// Adds P with neither the machine verifier nor printing after it: the
  /// clause passes leave bundles the machine verifier was not written for.
  /// In a pipeline cut by start or stop options, P is added as any pass.
  void addPassUnverified(Pass *P);

private:
  /// The manager the framework adds to; LLVM 14 keeps its own pointer
  /// private.
  PassManagerBase &Manager;
};

class SarvothShaderPassConfig : public SarvothPassConfig {
public:
  SarvothShaderPassConfig(SarvothTargetMachine &TM, PassManagerBase &PM, unsigned ShaderKind)
      : SarvothPassConfig(TM, PM), ShaderKind(ShaderKind) {}

  unsigned getShaderKind() const override { return ShaderKind; }

  void addShaderEarlyPasses() override;
  void addShaderOptimizationPasses() override;
  void addShaderAlphaPasses() override;
  void addShaderResourcePasses() override;
  void addShaderVariantPasses() override;
  void addMachineSSAOptimization() override;

private:
  unsigned ShaderKind;
};

/// The configuration of TM's shader kind.
TargetPassConfig *createSarvothPassConfig(SarvothTargetMachine &TM, PassManagerBase &PM);

} // namespace llvm

#endif
