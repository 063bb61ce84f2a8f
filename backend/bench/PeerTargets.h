//===- PeerTargets.h - Our target and the peer GPU target -------*- C++ -*-===//
//
// Benchmarks that set our back end against LLVM 14's gfx900 back end on the
// same work register both targets first.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_BENCH_PEERTARGETS_H
#define SARVOTH_BENCH_PEERTARGETS_H

#include "MCTargetDesc/SarvothMCTargetDesc.h"
#include "SarvothTargetMachine.h"
#include "TargetInfo/SarvothTargetInfo.h"

extern "C" void LLVMInitializeAMDGPUTargetInfo();
extern "C" void LLVMInitializeAMDGPUTarget();
extern "C" void LLVMInitializeAMDGPUTargetMC();
extern "C" void LLVMInitializeAMDGPUAsmPrinter();

namespace sarvoth_bench {

/// Registers our target and the peer's: target information, target and MC
/// layer, and the peer's assembly printer where a benchmark emits code.
inline void initializeTargetsWithPeer(bool PeerAsmPrinter = false) {
  LLVMInitializeSarvothTargetInfo();
  LLVMInitializeSarvothTarget();
  LLVMInitializeSarvothTargetMC();
  LLVMInitializeAMDGPUTargetInfo();
  LLVMInitializeAMDGPUTarget();
  LLVMInitializeAMDGPUTargetMC();
  if (PeerAsmPrinter)
    LLVMInitializeAMDGPUAsmPrinter();
}

} // namespace sarvoth_bench

#endif
