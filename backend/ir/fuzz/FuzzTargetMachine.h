//===- FuzzTargetMachine.h - One target machine per core, made once -*- C++ -*-===//
//
// The IR fuzzers run their passes on a core the input picks: each core's
// machine is made on first use and kept for the rest of the run.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_FUZZ_FUZZTARGETMACHINE_H
#define SARVOTH_FUZZ_FUZZTARGETMACHINE_H

#include "SarvothMCTargetDesc.h"
#include "SarvothTargetMachine.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "llvm/ADT/StringMap.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Target/TargetMachine.h"

#include <memory>

namespace sarvoth_fuzz {

inline llvm::SarvothTargetMachine *getTargetMachine(llvm::StringRef Core) {
  static bool Initialized = [] {
    LLVMInitializeSarvothTargetInfo();
    LLVMInitializeSarvothTarget();
    LLVMInitializeSarvothTargetMC();
    return true;
  }();
  (void)Initialized;
  static llvm::StringMap<std::unique_ptr<llvm::TargetMachine>> Machines;
  std::unique_ptr<llvm::TargetMachine> &TM = Machines[Core];
  if (!TM)
    TM.reset(llvm::getTheSarvoth32Target().createTargetMachine("sarvoth32", Core, "", llvm::TargetOptions(),
                                                                llvm::None));
  return static_cast<llvm::SarvothTargetMachine *>(TM.get());
}

} // namespace sarvoth_fuzz

#endif
