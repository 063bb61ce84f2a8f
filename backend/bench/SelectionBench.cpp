//===- SelectionBench.cpp - Instruction selection per selected instruction ===//
//
// The time from IR to the end of finalize-isel for the reference kernels,
// per instruction selected, against LLVM 14's AMDGPU target (gfx900) doing
// the same through the same registry. The GPU's IR is what vesk-clcc
// -emit=opts makes of the kernels, the other target's what clang-14 makes.
// Each run counts the selected instructions as the bytes it processed, so
// the ratio of the time per byte is the ratio of the time per instruction.
//
//===----------------------------------------------------------------------===//

#include "PeerTargets.h"
#include "vesk_bench_ratio.h"

#include "MCTargetDesc/SarvothMCTargetDesc.h"
#include "SarvothTargetMachine.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/CodeGen/TargetPassConfig.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/IRReader/IRReader.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Target/TargetMachine.h"
#include "llvm/Target/TargetOptions.h"

#include <cstdlib>
#include <memory>

using namespace llvm;

namespace {

std::unique_ptr<LLVMTargetMachine> create(StringRef TripleText, StringRef CPU) {
  std::string Error;
  Triple TT(TripleText);
  const Target *T = TargetRegistry::lookupTarget(TripleText.startswith("sarvoth") ? TripleText.str() : "", TT, Error);
  if (!T)
    std::abort();
  return std::unique_ptr<LLVMTargetMachine>(static_cast<LLVMTargetMachine *>(
      T->createTargetMachine(TT.str(), CPU, "", TargetOptions(), None, None, CodeGenOpt::Default)));
}

/// Counts the machine instructions of every function it sees.
struct CountInstructions : MachineFunctionPass {
  static char ID;
  unsigned &Count;
  explicit CountInstructions(unsigned &Count) : MachineFunctionPass(ID), Count(Count) {}
  bool runOnMachineFunction(MachineFunction &MF) override {
    for (const MachineBasicBlock &MBB : MF)
      Count += MBB.size();
    return false;
  }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
};
char CountInstructions::ID;

/// Parses the file and runs the target's pipeline through finalize-isel over
/// it; the number of instructions selected.
unsigned selectFile(LLVMTargetMachine &TM, const char *Path) {
  LLVMContext Context;
  SMDiagnostic Error;
  std::unique_ptr<Module> M = parseIRFile(Path, Error, Context);
  if (!M)
    std::abort();
  M->setDataLayout(TM.createDataLayout());
  M->setTargetTriple(TM.getTargetTriple().str());
  legacy::PassManager PM;
  TargetLibraryInfoImpl TLII(TM.getTargetTriple());
  PM.add(new TargetLibraryInfoWrapperPass(TLII));
  TargetPassConfig *Config = TM.createPassConfig(PM);
  PM.add(Config);
  PM.add(new MachineModuleInfoWrapperPass(&TM));
  if (Config->addISelPasses())
    std::abort();
  Config->setInitialized();
  unsigned Count = 0;
  PM.add(new CountInstructions(Count));
  PM.run(*M);
  return Count;
}

void runSelection(benchmark::State &State, StringRef Triple, StringRef CPU, const char *Path) {
  sarvoth_bench::initializeTargetsWithPeer();
  auto TM = create(Triple, CPU);
  unsigned Instructions = 0;
  for (auto _ : State)
    Instructions = selectFile(*TM, Path);
  State.counters["instructions"] = Instructions;
  State.SetBytesProcessed(int64_t(Instructions) * State.iterations());
}

void BM_SarvothSelection(benchmark::State &State) {
  runSelection(State, "sarvoth32", "tWOx", VESK_SARVOTH_REFERENCE_IR);
}
BENCHMARK(BM_SarvothSelection)->Unit(benchmark::kMicrosecond);

void BM_AMDGPUSelection(benchmark::State &State) {
  runSelection(State, "amdgcn-amd-amdhsa", "gfx900", VESK_REFERENCE_IR);
}
BENCHMARK(BM_AMDGPUSelection)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
  return vesk_bench::RunAndPrintRatios(argc, argv, "Instruction selection against LLVM 14's AMDGPU target",
                                       {{"reference kernels to the end of finalize-isel", "BM_SarvothSelection",
                                         "BM_AMDGPUSelection"}});
}
