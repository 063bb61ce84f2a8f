//===- PostRASchedulerBench.cpp - Clause forming against post-RA-sched ----===//
//
// Times "SarvothPostRAScheduler" over generated register-allocated code, one
// region of 50, 200 or 1,000 FMA, ADD and message instructions, against
// LLVM's own post-RA list scheduler ("post-RA-sched", forced on) over the same
// functions in the same run. Both run in a pass manager with the analyses
// they ask for; parsing the function is left out of the time. Reported: the
// ratio per instruction, the growth of our time per instruction from 200 to
// 1,000 instructions, and heap allocations per instruction, in a fresh pass
// and in one that has scheduled a function before (untimed).
//
//===----------------------------------------------------------------------===//

#include "HeapCounter.h"
#include "MIRPassBench.h"
#include "vesk_bench_ratio.h"

#include "MCTargetDesc/SarvothMCTargetDesc.h"
#include "Sarvoth.h"
#include "SarvothTargetMachine.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "llvm/CodeGen/MIRParser/MIRParser.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/CodeGen/Passes.h"
#include "llvm/CodeGen/TargetPassConfig.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Target/TargetOptions.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace llvm;

namespace {

SarvothTargetMachine &targetMachine() {
  static std::unique_ptr<SarvothTargetMachine> TM = [] {
    initializeSarvothPostRASchedulerPass(*PassRegistry::getPassRegistry());
    const char *Args[] = {"bench", "-post-RA-scheduler"};
    cl::ParseCommandLineOptions(2, Args);
    return sarvoth_bench::createTargetMachine();
  }();
  return *TM;
}

/// Functions of one block of N instructions each: FMA and ADD arithmetic,
/// loads and stores, reading and writing r0 to r31, the last ending the
/// block. Every function has the same body.
std::string generate(unsigned N, unsigned Functions = 1) {
  std::mt19937 Rng(N);
  auto reg = [&] { return "$r" + std::to_string(Rng() % 32); };
  std::string Body;
  for (unsigned I = 0; I < N; ++I) {
    unsigned Kind = Rng() % 10;
    std::string Line;
    if (Kind < 4)
      Line = reg() + " = FMA_FMA_f32_RRR " + reg() + ", 0, " + reg() + ", 0, " + reg() + ", 0, 0";
    else if (Kind < 6)
      Line = reg() + " = ADD_IADD_i32_RR " + reg() + ", 0, " + reg() + ", 0, 0";
    else if (Kind < 8)
      Line = reg() + " = ADD_FADD_f32_RR " + reg() + ", 0, " + reg() + ", 0, 0";
    else if (Kind < 9)
      Line = reg() + " = ADD_LOAD_i32_RR " + reg() + ", 0, " + reg() + ", 0, 0";
    else
      Line = "ADD_STORE_i32_RRR " + reg() + ", 0, " + reg() + ", 0, " + reg() + ", 0, 0";
    Body += "    " + Line + "\n";
  }
  const std::string LiveIns = sarvoth_bench::allRegisterLiveIns();
  auto Name = [](unsigned F) { return F ? "f" + std::to_string(F) : std::string("f"); };
  std::string MIR = "--- |\n";
  for (unsigned F = 0; F < Functions; ++F)
    MIR += "  define void @" + Name(F) + "() { ret void }\n";
  MIR += "...\n";
  for (unsigned F = 0; F < Functions; ++F)
    MIR += "---\nname: " + Name(F) + "\ntracksRegLiveness: true\nbody: |\n  bb.0:\n    liveins: " + LiveIns + "\n" +
           Body + "    PSEUDO_RET 0\n...\n";
  return MIR;
}

/// Takes the process's heap allocation count after each function.
class HeapMark : public MachineFunctionPass {
public:
  static char ID;
  explicit HeapMark(std::vector<uint64_t> &Marks) : MachineFunctionPass(ID), Marks(Marks) {}
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
  bool runOnMachineFunction(MachineFunction &) override {
    Marks.push_back(HeapAllocations.load(std::memory_order_relaxed));
    return false;
  }

private:
  std::vector<uint64_t> &Marks;
};
char HeapMark::ID = 0;

/// The heap allocations of a pass over its second function of N
/// instructions, after it has scheduled a first one alike: what the pass
/// takes once warm. Each function's own analyses are in it too.
uint64_t warmAllocations(unsigned N, bool Ours) {
  std::vector<uint64_t> Marks;
  Marks.reserve(2);
  sarvoth_bench::PreparedMIR P(targetMachine(), generate(N, 2),
                               Ours ? createSarvothPostRASchedulerPass()
                                    : sarvoth_bench::createRegisteredPass("post-RA-sched"),
                               new HeapMark(Marks));
  P.PM.run(*P.M);
  return Marks.size() == 2 ? Marks[1] - Marks[0] : 0;
}

void runScheduler(benchmark::State &State, bool Ours) {
  unsigned N = unsigned(State.range(0));
  std::string MIR = generate(N);
  uint64_t Allocations = 0, Runs = 0;
  for (auto _ : State) {
    State.PauseTiming();
    auto P = std::make_unique<sarvoth_bench::PreparedMIR>(
        targetMachine(), MIR,
        Ours ? createSarvothPostRASchedulerPass() : sarvoth_bench::createRegisteredPass("post-RA-sched"));
    uint64_t Before = HeapAllocations.load(std::memory_order_relaxed);
    State.ResumeTiming();
    P->PM.run(*P->M);
    State.PauseTiming();
    Allocations += HeapAllocations.load(std::memory_order_relaxed) - Before;
    ++Runs;
    P.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(int64_t(Runs) * N);
  State.counters["heap_allocs_per_instr"] = double(Allocations) / double(Runs * N);
  State.counters["warm_heap_allocs_per_instr"] = double(warmAllocations(N, Ours)) / double(N);
}

void BM_SarvothPostRAScheduler(benchmark::State &State) { runScheduler(State, true); }
void BM_LLVMPostRASched(benchmark::State &State) { runScheduler(State, false); }

/// The ratio reporter, also keeping our time and heap allocations per
/// instruction by size.
class Reporter : public vesk_bench::RatioReporter {
public:
  void ReportRuns(const std::vector<Run> &Runs) override {
    for (const Run &R : Runs) {
      if (R.iterations <= 0 || !(R.run_type == Run::RT_Iteration || R.aggregate_name == "median"))
        continue;
      if (R.run_name.function_name == "BM_LLVMPostRASched") {
        auto It = R.counters.find("warm_heap_allocs_per_instr");
        if (It != R.counters.end())
          PeerWarmAllocs[R.run_name.args] = double(It->second);
        continue;
      }
      if (R.run_name.function_name != "BM_SarvothPostRAScheduler")
        continue;
      double Instrs = std::stod(R.run_name.args);
      PerInstr[R.run_name.args] =
          R.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(R.time_unit) * 1e9 / Instrs;
      auto It = R.counters.find("heap_allocs_per_instr");
      if (It != R.counters.end())
        Allocs[R.run_name.args] = double(It->second);
      It = R.counters.find("warm_heap_allocs_per_instr");
      if (It != R.counters.end())
        WarmAllocs[R.run_name.args] = double(It->second);
    }
    RatioReporter::ReportRuns(Runs);
  }
  std::map<std::string, double> PerInstr, Allocs, WarmAllocs, PeerWarmAllocs;
};

} // namespace

int main(int argc, char **argv) {
  if (!sarvoth_bench::startBenchmarks(argc, argv, targetMachine))
    return 1;
  sarvoth_bench::registerAgainstPeer("BM_SarvothPostRAScheduler", BM_SarvothPostRAScheduler, "BM_LLVMPostRASched",
                                     BM_LLVMPostRASched, {50, 200, 1000}, benchmark::kMicrosecond);
  Reporter R;
  benchmark::RunSpecifiedBenchmarks(&R);
  R.PrintRatios("SarvothPostRAScheduler against post-RA-sched, per region (the same instructions)",
                {{"clause forming", "BM_SarvothPostRAScheduler", "BM_LLVMPostRASched"}});
  if (R.PerInstr.count("200") && R.PerInstr.count("1000"))
    printf("  growth of our time per instruction from 200 to 1000: %.2f (%.4g ns to %.4g ns)\n",
           R.PerInstr["1000"] / R.PerInstr["200"], R.PerInstr["200"], R.PerInstr["1000"]);
  // A function's set-up allocates once; what each further unit costs:
  if (R.Allocs.count("200") && R.Allocs.count("1000"))
    printf("  heap allocations per further placed unit (200 to 1000): %.3f\n",
           (R.Allocs["1000"] * 1000 - R.Allocs["200"] * 200) / 800);
  // The same over a second function, the pass having scheduled one before.
  auto Further = [](std::map<std::string, double> &A) { return (A["1000"] * 1000 - A["200"] * 200) / 800; };
  if (R.WarmAllocs.count("200") && R.WarmAllocs.count("1000") && R.PeerWarmAllocs.count("200") &&
      R.PeerWarmAllocs.count("1000"))
    printf("  once warm, heap allocations per further placed unit (200 to 1000): %.3f (post-RA-sched %.3f)\n",
           Further(R.WarmAllocs), Further(R.PeerWarmAllocs));
  benchmark::Shutdown();
  return 0;
}
