//===- SelectionPipeline.h - Compile a module to the end of selection -*- C++ -*-===//
//
// Runs a target machine's code-generation pipeline over a module in the
// calling process, up to and including finalize-isel, followed by the
// machine verifier; what an llc run with -stop-after=finalize-isel does,
// without touching llc's global options.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_TESTS_SELECTIONPIPELINE_H
#define SARVOTH_TESTS_SELECTIONPIPELINE_H

#include "SarvothTargetMachine.h"

#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/CodeGen/Passes.h"
#include "llvm/CodeGen/TargetPassConfig.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"

namespace sarvoth_test {

/// Selects every function of M; false when the pipeline could not be built.
inline bool compileToSelection(llvm::SarvothTargetMachine &TM, llvm::Module &M) {
  llvm::legacy::PassManager PM;
  llvm::TargetLibraryInfoImpl TLII(TM.getTargetTriple());
  PM.add(new llvm::TargetLibraryInfoWrapperPass(TLII));
  llvm::TargetPassConfig *Config = TM.createPassConfig(PM);
  PM.add(Config);
  PM.add(new llvm::MachineModuleInfoWrapperPass(&TM));
  if (Config->addISelPasses())
    return false;
  Config->setInitialized();
  PM.add(llvm::createMachineVerifierPass("after instruction selection"));
  PM.run(M);
  return true;
}

} // namespace sarvoth_test

#endif
