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
class SarvothTargetMachine;

class SarvothPassConfig : public TargetPassConfig {
public:
  SarvothPassConfig(SarvothTargetMachine &TM, PassManagerBase &PM);

  SarvothTargetMachine &getSarvothTargetMachine() const;

  bool addInstSelector() override;

  /// The graphics shader kind this configuration adds passes for; 0 for
  /// the OpenCL configuration.
  virtual unsigned getShaderKind() const { return 0; }

  virtual void addShaderEarlyPasses() {}
  virtual void addShaderOptimizationPasses() {}
  virtual void addShaderAlphaPasses() {}
  virtual void addShaderResourcePasses() {}
  virtual void addShaderVariantPasses() {}
  virtual void addShaderLatePasses() {}
};

class SarvothShaderPassConfig : public SarvothPassConfig {
public:
  SarvothShaderPassConfig(SarvothTargetMachine &TM, PassManagerBase &PM, unsigned ShaderKind)
      : SarvothPassConfig(TM, PM), ShaderKind(ShaderKind) {}

  unsigned getShaderKind() const override { return ShaderKind; }

private:
  unsigned ShaderKind;
};

/// The configuration of TM's shader kind.
TargetPassConfig *createSarvothPassConfig(SarvothTargetMachine &TM, PassManagerBase &PM);

} // namespace llvm

#endif
