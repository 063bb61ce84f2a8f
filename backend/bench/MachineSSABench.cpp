//===- MachineSSABench.cpp - Machine-SSA passes against machine-cse -------===//
//
// Times SarvothGlobalConstProp, SarvothGlobalModifiers and SarvothSplitPhiUses
// over the machine-SSA form of a generated kernel of about 10,000
// instructions (moves of constants, modifier instructions, arithmetic,
// diamonds joined by PHIs that share values), against LLVM's "machine-cse"
// over the same functions in the same run. Each runs in a pass manager with
// the analyses it asks for; parsing is left out of the time. It also times
// SarvothUniformAllocation over 1,000 and 10,000 uniform loads (the growth
// per load should stay flat).
//
//===----------------------------------------------------------------------===//

#include "MIRPassBench.h"
#include "vesk_bench_ratio.h"

#include "MCTargetDesc/SarvothMCTargetDesc.h"
#include "SarvothMIRPasses.h"
#include "SarvothTargetMachine.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "llvm/AsmParser/Parser.h"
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
#include "llvm/Support/SourceMgr.h"
#include "llvm/Target/TargetOptions.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// Generates machine code or IR as text and times one pass per benchmark over a freshly parsed copy
// of it. A BM_ wrapper hands its enum value to runMachine, which builds the text once and asks
// createMachinePass for a new pass in every iteration. The machine benchmarks share one target
// machine, built on the first call here, right after the passes are registered. Uniform allocation
// has its own loop over plain IR. Reporter gathers times while the benchmarks run, so main prints
// its summaries only afterwards.
SarvothTargetMachine &targetMachine() {
  static std::unique_ptr<SarvothTargetMachine> TM = [] {
    PassRegistry &Registry = *PassRegistry::getPassRegistry();
    initializeSarvothGlobalConstPropPass(Registry);
    initializeSarvothGlobalModifiersPass(Registry);
    initializeSarvothSplitPhiUsesPass(Registry);
    initializeSarvothUniformAllocationPass(Registry);
    return sarvoth_bench::createTargetMachine();
  }();
  return *TM;
}

/// About N instructions in diamonds of three blocks: the first holds most
/// of the work and branches over the second; the join starts with PHIs that
/// take the same values over both edges.
std::string generateMIR(unsigned N) {
  // Seeding with N gives every pass the same function for the same size, so their times can be
  // compared.
  std::mt19937 Rng(N);
  // %0 and %1 are taken by the copies in bb.0, so new registers start at 2.
  unsigned Next = 2;
  // Holds only registers whose definitions dominate the code written next; pick draws operands
  // from it, which keeps the function in valid SSA form.
  std::vector<unsigned> Pool{0, 1};
  // Picks among the last 16 pool entries, or all of them while there are fewer, so operands stay
  // close to their definitions. With the two starting entries the index is 1 or 0.
  auto pick = [&] { return "%" + std::to_string(Pool[Pool.size() - 1 - Rng() % std::min<size_t>(Pool.size(), 16)]); };
  auto def = [&] { return "%" + std::to_string(Next++) + ":gpregs = "; };
  std::string Body = "  bb.0:\n    successors: %bb.1\n    liveins: $r0, $r1\n    %0:gpregs = COPY $r0\n"
                     "    %1:gpregs = COPY $r1\n";
  unsigned Count = 0, Block = 1;
  // Out of 20 kinds, 4 are constant moves, 2 FABS, 2 FNEG, 6 FADD and 6 FMA. Operands always come
  // from Pool, while the result is recorded in Into, so the caller decides whether later code may
  // read it.
  auto instruction = [&](std::vector<unsigned> &Into) {
    unsigned Kind = Rng() % 20;
    std::string Line;
    if (Kind < 4)
      Line = def() + "FMA_MOV_i32_I " + std::to_string(Rng() % 64) + ", 0, 0";
    else if (Kind < 6)
      Line = def() + "FMA_FABS_f32_R " + pick() + ", 0, 0";
    else if (Kind < 8)
      Line = def() + "FMA_FNEG_f32_R " + pick() + ", 0, 0";
    else if (Kind < 14)
      Line = def() + "FMA_FADD_f32_RR " + pick() + ", 0, " + pick() + ", 0, 0";
    else
      Line = def() + "FMA_FMA_f32_RRR " + pick() + ", 0, " + pick() + ", 0, " + pick() + ", 0, 0";
    // def() has already advanced Next, so the register just defined is Next - 1.
    Into.push_back(Next - 1);
    Body += "    " + Line + "\n";
    ++Count;
  };
  // Each round adds 40 head instructions, 4 side instructions and 6 PHIs, 50 in all, so N = 10000
  // gives 200 diamonds. Branches are not counted, and other sizes round up to a whole diamond.
  while (Count < N) {
    const unsigned Head = Block, Side = Block + 1, Join = Block + 2;
    Body += "\n  bb." + std::to_string(Head) + ":\n    successors: %bb." + std::to_string(Join) + ", %bb." +
            std::to_string(Side) + "\n";
    for (unsigned I = 0; I < 40; ++I)
      instruction(Pool);
    Body += "    ADD_BRANCHZ_i32_RI %0, 0, %bb." + std::to_string(Join) + ", 0, 0\n";
    Body += "\n  bb." + std::to_string(Side) + ":\n    successors: %bb." + std::to_string(Join) + "\n";
    // Side values stay out of Pool because the side block does not dominate the join; later code
    // reaches them only through the PHIs.
    std::vector<unsigned> SideValues;
    for (unsigned I = 0; I < 4; ++I)
      instruction(SideValues);
    Body += "\n  bb." + std::to_string(Join) + ":\n    successors: %bb." + std::to_string(Join + 1) + "\n";
    // Three pairs of PHIs take the same value over the edge from the head.
    std::vector<unsigned> Phis;
    for (unsigned I = 0; I < 6; ++I) {
      static std::string V;
      if (I % 2 == 0)
        V = pick();
      // Over the side edge the four values are taken in the order 0, 1, 2, 3, 0, 1, so the two
      // PHIs of a pair share the head value but differ in the side value.
      Body += "    " + def() + "PHI " + V + ", %bb." + std::to_string(Head) + ", %" +
              std::to_string(SideValues[I % SideValues.size()]) + ", %bb." + std::to_string(Side) + "\n";
      Phis.push_back(Next - 1);
      ++Count;
    }
    // Added only after all six PHIs are written: a pick during the loop could otherwise name a PHI
    // of the join as a value coming from the head, which it does not dominate.
    Pool.insert(Pool.end(), Phis.begin(), Phis.end());
    // The join already names Join + 1 as its successor, so the step must be 3 for the next head,
    // or the returning block, to get that number.
    Block += 3;
  }
  Body += "\n  bb." + std::to_string(Block) + ":\n    PSEUDO_RET 0, implicit " + pick() + "\n";
  return "--- |\n  define void @f() { ret void }\n...\n---\nname: f\ntracksRegLiveness: true\nbody: |\n" + Body +
         "...\n";
}

enum class Machine { ConstProp, Modifiers, SplitPhiUses, MachineCSE };

/// The pass a run measures.
Pass *createMachinePass(Machine Which) {
  switch (Which) {
  case Machine::ConstProp:
    return createSarvothGlobalConstPropPass();
  case Machine::Modifiers:
    return createSarvothGlobalModifiersPass();
  case Machine::SplitPhiUses:
    return createSarvothSplitPhiUsesPass();
  case Machine::MachineCSE:
    // Leaves the switch for the lookup by name below, as LLVM's own pass is fetched from the
    // registry.
    break;
  }
  return sarvoth_bench::createRegisteredPass("machine-cse");
}

void runMachine(benchmark::State &State, Machine Which) {
  const unsigned N = unsigned(State.range(0));
  const std::string MIR = generateMIR(N);
  for (auto _ : State) {
    State.PauseTiming();
    // The pass changes the function it runs on, so each iteration parses the text anew with the
    // clock stopped.
    auto P = std::make_unique<sarvoth_bench::PreparedMIR>(targetMachine(), MIR, createMachinePass(Which));
    State.ResumeTiming();
    P->PM.run(*P->M);
    State.PauseTiming();
    // Freed while the clock is stopped, so that teardown does not count; the timer must then run
    // again before the next iteration pauses it.
    P.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * N);
}

void BM_SarvothGlobalConstProp(benchmark::State &State) { runMachine(State, Machine::ConstProp); }
void BM_SarvothGlobalModifiers(benchmark::State &State) { runMachine(State, Machine::Modifiers); }
void BM_SarvothSplitPhiUses(benchmark::State &State) { runMachine(State, Machine::SplitPhiUses); }
void BM_MachineCSE(benchmark::State &State) { runMachine(State, Machine::MachineCSE); }
BENCHMARK(BM_SarvothGlobalConstProp)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SarvothGlobalModifiers)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SarvothSplitPhiUses)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MachineCSE)->Arg(10000)->Unit(benchmark::kMillisecond);

/// A module with N uniform loads of N / 4 symbols.
std::string generateIR(unsigned N) {
  std::string Text = "declare i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata, i32)\n"
                     "declare i32 @llvm.sarvoth.default.uniform.buffer(metadata)\n"
                     "declare float @llvm.sarvoth.ld.uniform.f32(i32, i32)\n"
                     "declare void @use(float)\n"
                     "define void @k() {\n";
  std::string Symbols = "!symbols = !{";
  // Four loads per symbol, at 0, 4, 8 and 12 past the symbol's offset: N = 1000 gives 250 symbols.
  // N should be a multiple of 4, or fewer than N loads are made while the item count still says N.
  for (unsigned S = 0; S < N / 4; ++S) {
    const std::string Id = std::to_string(S);
    Text += "  %b" + Id + " = call i32 @llvm.sarvoth.default.uniform.buffer(metadata !" + Id + ")\n";
    Text += "  %o" + Id + " = call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !" + Id + ", i32 16)\n";
    for (unsigned L = 0; L < 4; ++L) {
      const std::string Load = Id + "_" + std::to_string(L);
      Text += "  %a" + Load + " = add i32 %o" + Id + ", " + std::to_string(4 * L) + "\n";
      Text += "  %l" + Load + " = call float @llvm.sarvoth.ld.uniform.f32(i32 %b" + Id + ", i32 %a" + Load + ")\n";
      // Passing the value to an external function gives every load a user.
      Text += "  call void @use(float %l" + Load + ")\n";
    }
    Symbols += (S ? ", !" : "!") + Id;
  }
  Text += "  ret void\n}\n" + Symbols + "}\n";
  // Defines the nodes that the calls and !symbols refer to by number; textual IR allows such
  // forward references.
  for (unsigned S = 0; S < N / 4; ++S)
    Text += "!" + std::to_string(S) + " = !{!\"u" + std::to_string(S) + "\"}\n";
  return Text;
}

void BM_SarvothUniformAllocation(benchmark::State &State) {
  const unsigned N = unsigned(State.range(0));
  const std::string IR = generateIR(N);
  for (auto _ : State) {
    State.PauseTiming();
    // A new context per iteration keeps types and metadata of earlier modules from piling up in
    // it.
    auto Context = std::make_unique<LLVMContext>();
    SMDiagnostic Error;
    std::unique_ptr<Module> M = parseAssemblyString(IR, Error, *Context);
    if (!M)
      abort();
    legacy::PassManager PM;
    PM.add(createSarvothUniformAllocationPass());
    State.ResumeTiming();
    PM.run(*M);
    State.PauseTiming();
    // The module must go before the context it lives in.
    M.reset();
    Context.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * N);
}
BENCHMARK(BM_SarvothUniformAllocation)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

/// The ratio reporter, also keeping the uniform allocation's time per load.
class Reporter : public vesk_bench::RatioReporter {
public:
  // Takes plain runs and medians; a median reported after its repetitions replaces their entry.
  // The time is divided by the unit's multiplier to get seconds, then turned into nanoseconds per
  // load: 2 ms over 1,000 loads is 0.002 s, or 2,000 ns per load.
  void ReportRuns(const std::vector<Run> &Runs) override {
    for (const Run &R : Runs)
      if (R.run_name.function_name == "BM_SarvothUniformAllocation" && R.iterations > 0 &&
          (R.run_type == Run::RT_Iteration || R.aggregate_name == "median"))
        PerLoad[R.run_name.args] = R.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(R.time_unit) * 1e9 /
                                   std::stod(R.run_name.args);
    RatioReporter::ReportRuns(Runs);
  }
  // Nanoseconds per load, keyed by the benchmark's argument as text, such as "1000".
  std::map<std::string, double> PerLoad;
};

} // namespace

int main(int argc, char **argv) {
  if (!sarvoth_bench::startBenchmarks(argc, argv, targetMachine))
    return 1;
  Reporter R;
  benchmark::RunSpecifiedBenchmarks(&R);
  R.PrintRatios("Machine-SSA passes against machine-cse over the same 10,000-instruction function",
                {{"constant propagation", "BM_SarvothGlobalConstProp", "BM_MachineCSE"},
                 {"modifier folding", "BM_SarvothGlobalModifiers", "BM_MachineCSE"},
                 {"PHI use splitting", "BM_SarvothSplitPhiUses", "BM_MachineCSE"}});
  // A benchmark filter can leave out either size; without this check operator[] would insert a
  // zero and the division would mean nothing. A growth of 1.00 means time linear in the loads;
  // 2,000 ns rising to 2,400 ns prints 1.20.
  if (R.PerLoad.count("1000") && R.PerLoad.count("10000"))
    printf("  uniform allocation, growth of the time per load from 1,000 to 10,000 loads: %.2f (%.4g ns to %.4g "
           "ns)\n",
           R.PerLoad["10000"] / R.PerLoad["1000"], R.PerLoad["1000"], R.PerLoad["10000"]);
  benchmark::Shutdown();
  return 0;
}
