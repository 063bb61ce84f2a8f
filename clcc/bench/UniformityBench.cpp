//===- UniformityBench.cpp - Uniform variables against LLVM's divergence --===//
//
// One kernel set (kernels/uniformity.cl) in two forms, compiled when the
// benchmark is built:
//
//   BM_UniformVariables     ours: the thread-dependence and uniform variable
//                           analyses over the set as the middle end leaves
//                           it (vesk-clcc -emit=opts), every kernel listed;
//                           one run answers for dimensions 0, 1 and 2;
//   BM_LegacyDivergence     the peer: LLVM 14's LegacyDivergenceAnalysis
//                           with the amdgcn target's transform information,
//                           over clang-14's -O2 amdgcn form of the set, one
//                           answer for every dimension at once.
//
// Each run includes the dominator analyses the pass requires. The goal: per
// dimension (a third of our run) at most 1.0 times the peer's run.
//
//===----------------------------------------------------------------------===//

#include "clcc/OpenCLTypes.h"
#include "clcc/ThreadDependentAnalysis.h"
#include "clcc/UniformVariableAnalysis.h"
#include "vesk_bench_ratio.h"

#include "llvm/Analysis/LegacyDivergenceAnalysis.h"
#include "llvm/Analysis/TargetTransformInfo.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/IRReader/IRReader.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Target/TargetMachine.h"
#include "llvm/Target/TargetOptions.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

extern "C" void LLVMInitializeAMDGPUTargetInfo();
extern "C" void LLVMInitializeAMDGPUTarget();
extern "C" void LLVMInitializeAMDGPUTargetMC();

using namespace llvm;

namespace {

[[noreturn]] void fail(const char *What) {
  fprintf(stderr, "%s\n", What);
  std::abort();
}

struct KernelSet {
  LLVMContext Context;
  std::unique_ptr<Module> M;
  unsigned Kernels = 0, Instructions = 0;

  explicit KernelSet(const char *Path) {
    SMDiagnostic Error;
    M = parseIRFile(Path, Error, Context);
    if (!M) {
      Error.print("bench_clcc_uniformity", errs());
      fail("cannot read a kernel set");
    }
    for (const Function &F : *M)
      if (!F.isDeclaration())
        for (const BasicBlock &BB : F)
          Instructions += BB.size();
  }
};

KernelSet &ours() {
  static std::unique_ptr<KernelSet> Set = [] {
    auto S = std::make_unique<KernelSet>(VESK_UNIFORMITY_OURS_IR);
    // The analysis reads the kernels from the list the code generator fills.
    for (Function &F : *S->M)
      if (clcc::isFunctionInNamedList(*S->M, &F, "opencl.kernels")) {
        clcc::addFunctionToNamedList(*S->M, &F, "kernel");
        ++S->Kernels;
      }
    return S;
  }();
  return *Set;
}

KernelSet &peer() {
  static std::unique_ptr<KernelSet> Set = [] {
    auto S = std::make_unique<KernelSet>(VESK_UNIFORMITY_PEER_IR);
    for (const Function &F : *S->M)
      S->Kernels += F.getCallingConv() == CallingConv::AMDGPU_KERNEL;
    return S;
  }();
  return *Set;
}

TargetMachine &amdgcn() {
  static std::unique_ptr<TargetMachine> TM = [] {
    LLVMInitializeAMDGPUTargetInfo();
    LLVMInitializeAMDGPUTarget();
    LLVMInitializeAMDGPUTargetMC();
    std::string Error;
    const Target *T = TargetRegistry::lookupTarget("amdgcn-amd-amdhsa", Error);
    if (!T)
      fail("no amdgcn target");
    return std::unique_ptr<TargetMachine>(T->createTargetMachine("amdgcn-amd-amdhsa", "gfx900", "",
                                                                 TargetOptions(), None, None, CodeGenOpt::Default));
  }();
  return *TM;
}

void setCounters(benchmark::State &State, const KernelSet &Set) {
  State.counters["kernels"] = Set.Kernels;
  State.counters["instructions"] = Set.Instructions;
}

void BM_UniformVariables(benchmark::State &State) {
  KernelSet &Set = ours();
  auto *Analysis = new clcc::UniformVariableAnalysis();
  legacy::PassManager PM;
  PM.add(Analysis);
  for (auto _ : State)
    PM.run(*Set.M);
  // A kernel set with no divergence would measure nothing.
  unsigned NonUniform[3] = {};
  for (const Function &F : *Set.M)
    if (clcc::isFunctionInNamedList(*Set.M, &F, "kernel"))
      for (const BasicBlock &BB : F)
        for (const Instruction &I : BB)
          for (unsigned Dim = 0; Dim != 3; ++Dim)
            NonUniform[Dim] += !Analysis->isUniform(I, Dim);
  if (!Set.Kernels || !NonUniform[0] || !NonUniform[1] || !NonUniform[2])
    fail("the kernel set diverges in too few dimensions");
  setCounters(State, Set);
  State.counters["non_uniform_d0"] = NonUniform[0];
  State.counters["non_uniform_d1"] = NonUniform[1];
  State.counters["non_uniform_d2"] = NonUniform[2];
}
BENCHMARK(BM_UniformVariables)->Unit(benchmark::kMicrosecond);

void BM_LegacyDivergence(benchmark::State &State) {
  KernelSet &Set = peer();
  TargetMachine &TM = amdgcn();
  auto *Analysis = new LegacyDivergenceAnalysis();
  legacy::PassManager PM;
  PM.add(createTargetTransformInfoWrapperPass(TM.getTargetIRAnalysis()));
  PM.add(Analysis);
  for (auto _ : State)
    PM.run(*Set.M);
  setCounters(State, Set);
}
BENCHMARK(BM_LegacyDivergence)->Unit(benchmark::kMicrosecond);

/// The ratio reporter, which also keeps our run and the peer's for the
/// figure per dimension.
class UniformityReporter : public vesk_bench::RatioReporter {
public:
  void ReportRuns(const std::vector<Run> &Runs) override {
    for (const Run &R : Runs)
      if ((R.run_type == Run::RT_Iteration && R.iterations > 0) || R.aggregate_name == "median")
        (R.run_name.function_name == "BM_UniformVariables" ? Ours : Peer) =
            R.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(R.time_unit) * 1e9;
    RatioReporter::ReportRuns(Runs);
  }

  void printPerDimension() const {
    if (Ours > 0 && Peer > 0)
      printf("  Per dimension against LegacyDivergenceAnalysis (at most 1.0): %.4g ns vs %.4g ns, ratio %.2f\n",
             Ours / 3, Peer, Ours / 3 / Peer);
  }

private:
  double Ours = 0, Peer = 0;
};

} // namespace

int main(int argc, char **argv) {
  vesk_bench::KeepFreedPages();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  UniformityReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  Reporter.PrintRatios("Uniform variable analysis against LLVM 14's LegacyDivergenceAnalysis",
                       {{"Whole run, three dimensions (no bar)", "BM_UniformVariables", "BM_LegacyDivergence"}});
  Reporter.printPerDimension();
  benchmark::Shutdown();
  return 0;
}
