//===- KernelIRPassesBench.cpp - The kernel IR passes against instcombine -===//
//
// Each kernel IR pass but the scalariser and the library-call expansion
// (which have benchmarks of their own) against LLVM 14's instcombine on the
// same kernel set: OpenCL C kernels as the middle end leaves them
// (vesk-clcc -emit=opts; three-element, narrow and wide vectors, a struct
// copy, printf, loops, barriers, atomics), one pass per run over fresh
// copies of the modules. The hardware workarounds run for tQAx.r0p0, which
// has all four.
//
// The goal: every pass at most 0.5 times BM_InstCombine.
//
//===----------------------------------------------------------------------===//

#include "PassBench.h"
#include "MCTargetDesc/SarvothMCTargetDesc.h"
#include "SarvothIRPasses.h"
#include "SarvothTargetMachine.h"
#include "TargetInfo/SarvothTargetInfo.h"
#include "vesk_bench_ratio.h"

#include "llvm/IR/LLVMContext.h"
#include "llvm/IRReader/IRReader.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Target/TargetOptions.h"
#include "llvm/Transforms/InstCombine/InstCombine.h"

#include <functional>
#include <vector>

using namespace llvm;

namespace {

/// The kernel set, compiled when the benchmark is built.
const char *const KernelFiles[] = {VESK_KERNEL_PASSES_DIR "/kernel_passes_vectors.ll",
                                   VESK_KERNEL_PASSES_DIR "/kernel_passes_uniformity.ll"};

struct KernelSet {
  LLVMContext Context;
  std::vector<std::unique_ptr<Module>> Modules;
  std::vector<const Module *> View;
  unsigned Instructions = 0;

  KernelSet() {
    for (const char *Path : KernelFiles) {
      SMDiagnostic Error;
      std::unique_ptr<Module> M = parseIRFile(Path, Error, Context);
      if (!M) {
        Error.print("bench_backend_kernel_ir_passes", errs());
        vesk_bench::fail("cannot read the kernel set");
      }
      for (const Function &F : *M)
        for (const BasicBlock &BB : F)
          Instructions += BB.size();
      View.push_back(M.get());
      Modules.push_back(std::move(M));
    }
  }
};

KernelSet &kernels() {
  static KernelSet Set;
  return Set;
}

const SarvothTargetMachine &targetMachine() {
  static std::unique_ptr<TargetMachine> TM = [] {
    LLVMInitializeSarvothTargetInfo();
    LLVMInitializeSarvothTarget();
    LLVMInitializeSarvothTargetMC();
    return std::unique_ptr<TargetMachine>(getTheSarvoth32Target().createTargetMachine(
        "sarvoth32", "tQAx.r0p0", "", TargetOptions(), None, None, CodeGenOpt::Default));
  }();
  return static_cast<const SarvothTargetMachine &>(*TM);
}

void runPass(benchmark::State &State, Pass *P) {
  legacy::PassManager PM;
  PM.add(P);
  vesk_bench::runOnClones(State, kernels().View, PM, [](ArrayRef<std::unique_ptr<Module>>) {});
  State.counters["instructions"] = kernels().Instructions;
}

struct KernelPass {
  const char *Name;
  std::function<Pass *()> Create;
};

const KernelPass Passes[] = {
    {"BM_LegalizeV3", [] { return createSarvothLegalizeV3Pass(); }},
    {"BM_VectorTransform", [] { return createSarvothVectorTransformPass(); }},
    {"BM_VectElemConstProp", [] { return createSarvothVectElemConstPropPass(); }},
    {"BM_AddrSpaceNormalize", [] { return createSarvothAddrSpaceNormalizePass(); }},
    {"BM_FunctionOrder", [] { return createSarvothFunctionOrderPass(); }},
    {"BM_FuseFMA", [] { return createSarvothFuseFMAPass(); }},
    {"BM_HWIssues", [] { return createSarvothHWIssuesPass(&targetMachine()); }},
    {"BM_InstCombine", [] { return createInstructionCombiningPass(); }},
};

} // namespace

int main(int argc, char **argv) {
  vesk_bench::KeepFreedPages();
  for (const KernelPass &P : Passes)
    benchmark::RegisterBenchmark(P.Name, [&P](benchmark::State &State) { runPass(State, P.Create()); })
        ->Unit(benchmark::kMicrosecond);
  return vesk_bench::RunAndPrintRatios(
      argc, argv, "Kernel IR passes against LLVM 14's instcombine on the same kernel set",
      {{"SarvothLegalizeV3 (at most 0.5)", "BM_LegalizeV3", "BM_InstCombine"},
       {"SarvothVectorTransform (at most 0.5)", "BM_VectorTransform", "BM_InstCombine"},
       {"SarvothVectElemConstProp (at most 0.5)", "BM_VectElemConstProp", "BM_InstCombine"},
       {"SarvothAddrSpaceNormalize (at most 0.5)", "BM_AddrSpaceNormalize", "BM_InstCombine"},
       {"SarvothFunctionOrder (at most 0.5)", "BM_FunctionOrder", "BM_InstCombine"},
       {"SarvothFuseFMA (at most 0.5)", "BM_FuseFMA", "BM_InstCombine"},
       {"SarvothHWIssues (at most 0.5)", "BM_HWIssues", "BM_InstCombine"}});
}
