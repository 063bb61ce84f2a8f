//===- SarvothTargetInfo.cpp - Registration of the GPU targets ------------===//
//
// LLVM 14 has no architecture numbers for the GPU, so the records are found
// by name only: their architecture match accepts no triple. Claiming the
// numbers the GPU's architectures had would capture spir and spir64 modules.
//
//===----------------------------------------------------------------------===//

#include "TargetInfo/SarvothTargetInfo.h"

#include "llvm/ADT/Triple.h"
#include "llvm/MC/TargetRegistry.h"

using namespace llvm;

Target &llvm::getTheSarvothTarget() {
  static Target TheTarget;
  return TheTarget;
}

Target &llvm::getTheSarvoth32Target() {
  static Target TheTarget;
  return TheTarget;
}

static bool matchesNoArchitecture(Triple::ArchType) { return false; }

extern "C" void LLVMInitializeSarvothTargetInfo() {
  // The registry ignores a record that already has a name, so this may run
  // any number of times.
  TargetRegistry::RegisterTarget(getTheSarvothTarget(), "sarvoth", "Sarvoth", "Sarvoth",
                                 matchesNoArchitecture, /*HasJIT=*/false);
  TargetRegistry::RegisterTarget(getTheSarvoth32Target(), "sarvoth32", "Sarvoth 32-bit",
                                 "Sarvoth", matchesNoArchitecture, /*HasJIT=*/false);
}
