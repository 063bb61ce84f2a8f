//===- SarvothTargetLookup.cpp - The GPU target of a triple ---------------===//

#include "Sarvoth.h"

#include "TargetInfo/SarvothTargetInfo.h"

#include "frontend_ext/GpuTriple.h"

#include "llvm/ADT/Triple.h"
#include "llvm/MC/TargetRegistry.h"

using namespace llvm;

// Picks the target record by the architecture read from the triple's text. Any other architecture
// returns null with a message in Error, which is left untouched on success, so test the pointer.
const Target *Sarvoth::lookupTarget(const Triple &TT, std::string &Error) {
  switch (fext::GpuTriple(TT.str()).getArch()) {
  case fext::GpuArch::Sarvoth:
    return &getTheSarvothTarget();
  case fext::GpuArch::Sarvoth32:
    return &getTheSarvoth32Target();
  default:
    Error = "No available targets are compatible with triple \"" + TT.str() + "\"";
    return nullptr;
  }
}
