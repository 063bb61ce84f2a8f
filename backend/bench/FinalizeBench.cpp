//===- FinalizeBench.cpp - Clause completion against reaching definitions -===//
//
// Times "SarvothFinalize" (with the clause dependency analysis it runs) over
// generated clause-bundled functions of 1,000 and 10,000 clauses, a quarter
// of them loads or stores, in blocks of eight clauses that branch two ways,
// against LLVM's ReachingDefAnalysis ("reaching-deps-analysis") over the
// same functions in the same run. Parsing is left out of the time. Reported:
// the ratio per function. The two instruction patchers and the static cycle
// count run over the same functions (as a kernel, which the static count
// needs) and are reported as time per instruction.
//
//===----------------------------------------------------------------------===//

#include "MIRPassBench.h"
#include "vesk_bench_ratio.h"

#include "Sarvoth.h"
#include "SarvothOptions.h"

#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/PassRegistry.h"

#include <memory>
#include "llvm/InitializePasses.h"

#include <random>
#include <string>

using namespace llvm;

namespace {

SarvothTargetMachine &targetMachine() {
  static std::unique_ptr<SarvothTargetMachine> TM = [] {
    initializeSarvothFinalizePass(*PassRegistry::getPassRegistry());
    initializeReachingDefAnalysisPass(*PassRegistry::getPassRegistry());
    initializeSarvothStaticInstrCountPass(*PassRegistry::getPassRegistry());
    return sarvoth_bench::createTargetMachine();
  }();
  return *TM;
}

/// Every clause is a header and two slot instructions.
constexpr unsigned InstrsPerClause = 3;

/// N clauses in blocks of eight; every block but the last ends in a
/// conditional branch to the block after the next, or falls through. As a
/// kernel, the function is named in "opencl.kernels".
std::string generate(unsigned N, bool Kernel = false) {
  std::mt19937 Rng(N);
  auto reg = [&] { return "$r" + std::to_string(Rng() % 32); };
  const unsigned PerBlock = 8;
  unsigned Blocks = (N + PerBlock - 1) / PerBlock;
  // Every register is live into every block: the code reads what it likes.
  const std::string LiveIns = sarvoth_bench::allRegisterLiveIns();
  std::string Body;
  for (unsigned B = 0; B < Blocks; ++B) {
    Body += "  bb." + std::to_string(B) + ":\n    liveins: " + LiveIns + "\n";
    if (B + 1 < Blocks) {
      Body += "    successors: %bb." + std::to_string(B + 1);
      if (B + 2 < Blocks)
        Body += ", %bb." + std::to_string(B + 2);
      Body += "\n";
    }
    for (unsigned C = 0; C < PerBlock && B * PerBlock + C < N; ++C) {
      std::string Fma = reg() + " = FMA_FADD_f32_RR " + reg() + ", 0, " + reg() + ", 0, 0";
      std::string Add = "ADD_NOP_i32 0";
      unsigned Kind = Rng() % 8;
      if (C + 1 == PerBlock && B + 2 < Blocks)
        Add = "ADD_BRANCHZ_i32_RI " + reg() + ", 0, %bb." + std::to_string(B + 2) + ", 0, 0";
      else if (Kind == 0)
        Add = reg() + " = ADD_LOAD_i32_RR " + reg() + ", 0, " + reg() + ", 0, 0 :: (load (s32), addrspace 1)";
      else if (Kind == 1)
        Add = "ADD_STORE_i32_RRR " + reg() + ", 0, " + reg() + ", 0, " + reg() + ", 0, 0 :: (store (s32), addrspace 1)";
      Body += "    BUNDLE {\n      CLAUSE_BEGIN 6144\n      " + Fma + "\n      " + Add + "\n    }\n";
    }
  }
  std::string Lists = Kernel ? "  !opencl.kernels = !{!0}\n  !0 = !{void ()* @f}\n" : "";
  return "--- |\n  define void @f() { ret void }\n" + Lists + "...\n---\nname: f\ntracksRegLiveness: true\nbody: |\n" +
         Body + "...\n";
}

/// Runs a fresh pass over a fresh parse of MIR per iteration, timing only
/// the pass.
void timeRuns(benchmark::State &State, const std::string &MIR, function_ref<Pass *()> Create) {
  for (auto _ : State) {
    State.PauseTiming();
    auto P = std::make_unique<sarvoth_bench::PreparedMIR>(targetMachine(), MIR, Create());
    State.ResumeTiming();
    P->PM.run(*P->M);
    State.PauseTiming();
    P.reset();
    State.ResumeTiming();
  }
}

void runPass(benchmark::State &State, bool Ours) {
  timeRuns(State, generate(unsigned(State.range(0))), [&]() -> Pass * {
    return Ours ? createSarvothFinalizePass() : sarvoth_bench::createRegisteredPass("reaching-deps-analysis");
  });
}

/// One of our clause passes over the kernel form of the functions, timed per
/// instruction.
void runPerInstruction(benchmark::State &State, FunctionPass *(*Create)()) {
  unsigned N = unsigned(State.range(0));
  timeRuns(State, generate(N, true), Create);
  State.counters["per_instr"] = benchmark::Counter(double(N) * InstrsPerClause,
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void BM_SarvothFinalize(benchmark::State &State) { runPass(State, true); }
void BM_SarvothInstrPatcher(benchmark::State &State) { runPerInstruction(State, createSarvothInstrPatcherPass); }
void BM_SarvothLateInstrPatcher(benchmark::State &State) {
  runPerInstruction(State, createSarvothLateInstrPatcherPass);
}
void BM_SarvothStaticInstrCount(benchmark::State &State) {
  runPerInstruction(State, createSarvothStaticInstrCountPass);
}
void BM_LLVMReachingDefs(benchmark::State &State) { runPass(State, false); }

} // namespace

int main(int argc, char **argv) {
  if (!sarvoth_bench::startBenchmarks(argc, argv, targetMachine))
    return 1;
  sarvoth_bench::registerAgainstPeer("BM_SarvothFinalize", BM_SarvothFinalize, "BM_LLVMReachingDefs",
                                     BM_LLVMReachingDefs, {1000, 10000}, benchmark::kMillisecond);
  // The static count reports only when asked to.
  OptInstrCount = true;
  for (auto [Name, Run] : {std::pair{"BM_SarvothInstrPatcher", &BM_SarvothInstrPatcher},
                           {"BM_SarvothLateInstrPatcher", &BM_SarvothLateInstrPatcher},
                           {"BM_SarvothStaticInstrCount", &BM_SarvothStaticInstrCount}})
    for (int64_t N : {1000, 10000})
      // Each run parses its function afresh outside the time; a pass that
      // takes microseconds would otherwise make thousands of such runs.
      benchmark::RegisterBenchmark(Name, Run)->Arg(N)->Iterations(20)->Unit(benchmark::kMicrosecond);
  vesk_bench::RatioReporter R;
  benchmark::RunSpecifiedBenchmarks(&R);
  R.PrintRatios("SarvothFinalize against ReachingDefAnalysis, per function (the same clauses)",
                {{"clause completion", "BM_SarvothFinalize", "BM_LLVMReachingDefs"}});
  benchmark::Shutdown();
  return 0;
}
