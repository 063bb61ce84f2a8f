//===- MIRPassBench.h - One machine pass over a parsed MIR function -*- C++ -*-===//
//
// Benchmarks of machine passes parse a generated MIR function, then run one
// pass over it (ours or LLVM's, looked up by name) behind the target's pass
// configuration, and free the machine function after it.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_BENCH_MIRPASSBENCH_H
#define SARVOTH_BENCH_MIRPASSBENCH_H

#include "MCTargetDesc/SarvothMCTargetDesc.h"
#include "SarvothTargetMachine.h"
#include "TargetInfo/SarvothTargetInfo.h"
#include "vesk_bench_ratio.h"

#include "benchmark/benchmark.h"

#include "llvm/CodeGen/MIRParser/MIRParser.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/CodeGen/Passes.h"
#include "llvm/CodeGen/TargetPassConfig.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Target/TargetOptions.h"

#include <cstdlib>
#include <memory>
#include <initializer_list>
#include <string>

namespace sarvoth_bench {

/// The target registered with LLVM's own passes, and a tQAx machine at the
/// default level; the caller registers the passes it measures.
inline std::unique_ptr<llvm::SarvothTargetMachine> createTargetMachine() {
  LLVMInitializeSarvothTargetInfo();
  LLVMInitializeSarvothTarget();
  LLVMInitializeSarvothTargetMC();
  llvm::PassRegistry &Registry = *llvm::PassRegistry::getPassRegistry();
  llvm::initializeCore(Registry);
  llvm::initializeCodeGen(Registry);
  llvm::initializeAnalysis(Registry);
  llvm::initializeTarget(Registry);
  const llvm::Target &T = llvm::getTheSarvoth32Target();
  return std::unique_ptr<llvm::SarvothTargetMachine>(static_cast<llvm::SarvothTargetMachine *>(T.createTargetMachine(
      "sarvoth32", "tQAx", "", llvm::TargetOptions(), llvm::None, llvm::None, llvm::CodeGenOpt::Default)));
}

/// LLVM's pass registered under Argument; the benchmark cannot run without it.
inline llvm::Pass *createRegisteredPass(llvm::StringRef Argument) {
  const llvm::PassInfo *Info = llvm::PassRegistry::getPassRegistry()->getPassInfo(Argument);
  if (!Info)
    abort();
  return Info->createPass();
}

/// The MIR list of the 32 general registers, for a block's "liveins:" line
/// in generated code that reads any of them.
inline std::string allRegisterLiveIns() {
  std::string LiveIns;
  for (unsigned R = 0; R < 32; ++R)
    LiveIns += (R ? ", $r" : "$r") + std::to_string(R);
  return LiveIns;
}

/// Parsed functions and a pass manager that runs Pass over each.
struct PreparedMIR {
  llvm::LLVMContext Context;
  std::unique_ptr<llvm::Module> M;
  llvm::legacy::PassManager PM;

  /// After, when given, runs right after Pass on each function.
  PreparedMIR(llvm::SarvothTargetMachine &TM, const std::string &MIR, llvm::Pass *Pass, llvm::Pass *After = nullptr) {
    auto Parser = llvm::createMIRParser(llvm::MemoryBuffer::getMemBufferCopy(MIR), Context);
    M = Parser->parseIRModule();
    if (!M)
      abort();
    M->setDataLayout(TM.createDataLayout());
    auto *MMIWP = new llvm::MachineModuleInfoWrapperPass(&TM);
    if (Parser->parseMachineFunctions(*M, MMIWP->getMMI()))
      abort();
    PM.add(MMIWP);
    llvm::TargetPassConfig *Config = TM.createPassConfig(PM);
    PM.add(Config);
    PM.add(Pass);
    if (After)
      PM.add(After);
    Config->setInitialized();
    PM.add(llvm::createFreeMachineFunctionPass());
  }
};

/// Registers ours and LLVM's peer at each size, one after the other, so that
/// both see the same load on the machine.
inline void registerAgainstPeer(const char *Ours, void (*RunOurs)(benchmark::State &), const char *Peer,
                                void (*RunPeer)(benchmark::State &), std::initializer_list<int64_t> Sizes,
                                benchmark::TimeUnit Unit) {
  for (int64_t N : Sizes) {
    benchmark::RegisterBenchmark(Ours, RunOurs)->Arg(N)->Unit(Unit);
    benchmark::RegisterBenchmark(Peer, RunPeer)->Arg(N)->Unit(Unit);
  }
}

/// The start of a machine-pass benchmark's main: freed pages stay with the
/// process (no page faults inside timed runs), the target machine and its
/// passes exist before the first run, and Google Benchmark takes its
/// arguments. False on an argument it does not know.
inline bool startBenchmarks(int &Argc, char **Argv, llvm::SarvothTargetMachine &(*Machine)()) {
  vesk_bench::KeepFreedPages();
  Machine();
  benchmark::Initialize(&Argc, Argv);
  return !benchmark::ReportUnrecognizedArguments(Argc, Argv);
}

} // namespace sarvoth_bench

#endif
