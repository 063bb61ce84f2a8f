//===- PreRASchedBench.cpp - The cluster scheduler against LLVM's ---------===//
//
// Schedules the same pre-RA machine functions through "machine-scheduler-
// cluster" and through LLVM's "machine-scheduler" (its generic scheduler on
// this target) in the same run. Every block defines a run of values and
// then sums them: with 56 values a block peaks at the gate (57 of 64
// registers) and is rescheduled; with 40 the gate closes once the block
// pressures are known. Each pass runs with the analyses it asks for;
// parsing is left out of the time.
//
//===----------------------------------------------------------------------===//

#include "MIRPassBench.h"
#include "vesk_bench_ratio.h"

#include "SarvothPreRASchedDAG.h"

#include "llvm/PassRegistry.h"

#include <memory>
#include <string>

using namespace llvm;

namespace {

SarvothTargetMachine &targetMachine() {
  static std::unique_ptr<SarvothTargetMachine> TM = [] {
    initializeMachineClusterSchedulerPass(*PassRegistry::getPassRegistry());
    return sarvoth_bench::createTargetMachine();
  }();
  return *TM;
}

/// Blocks of Values definitions from $r0 and $r1 followed by their sum,
/// about N instructions in all.
std::string generateMIR(unsigned N, unsigned Values) {
  std::string Body;
  unsigned Next = 0, Blocks = N / (2 * Values);
  for (unsigned B = 0; B < Blocks; ++B) {
    Body += "  bb." + std::to_string(B) + ":\n";
    if (B + 1 < Blocks)
      Body += "    successors: %bb." + std::to_string(B + 1) + "\n";
    Body += "    liveins: $r0, $r1\n";
    const unsigned First = Next;
    for (unsigned V = 0; V < Values; ++V)
      Body += "    %" + std::to_string(Next++) + ":gpregs = FMA_IADD_i32_RR $r0, 0, $r1, 0, 0\n";
    unsigned Sum = First;
    for (unsigned V = 1; V < Values; ++V) {
      Body += "    %" + std::to_string(Next) + ":gpregs = FMA_IADD_i32_RR %" + std::to_string(Sum) + ", 0, %" +
              std::to_string(First + V) + ", 0, 0\n";
      Sum = Next++;
    }
    Body += "    $r2 = COPY %" + std::to_string(Sum) + "\n";
    if (B + 1 == Blocks)
      Body += "    PSEUDO_RET 0, implicit $r2\n";
  }
  return "--- |\n  define void @f() { ret void }\n  !opencl.kernels = !{!0}\n  !0 = !{void ()* @f}\n...\n"
         "---\nname: f\ntracksRegLiveness: true\nbody: |\n" +
         Body + "...\n";
}

void run(benchmark::State &State, bool Cluster, unsigned Values) {
  const unsigned N = unsigned(State.range(0));
  const std::string MIR = generateMIR(N, Values);
  for (auto _ : State) {
    State.PauseTiming();
    Pass *P = Cluster ? createMachineClusterSchedulerPass() : sarvoth_bench::createRegisteredPass("machine-scheduler");
    auto Prepared = std::make_unique<sarvoth_bench::PreparedMIR>(targetMachine(), MIR, P);
    State.ResumeTiming();
    Prepared->PM.run(*Prepared->M);
    State.PauseTiming();
    Prepared.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * N);
}

void BM_ClusterAboveGate(benchmark::State &State) { run(State, true, 56); }
void BM_GenericAboveGate(benchmark::State &State) { run(State, false, 56); }
void BM_ClusterBelowGate(benchmark::State &State) { run(State, true, 40); }
void BM_GenericBelowGate(benchmark::State &State) { run(State, false, 40); }
BENCHMARK(BM_ClusterAboveGate)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenericAboveGate)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClusterBelowGate)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenericBelowGate)->Arg(4000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  vesk_bench::KeepFreedPages();
  targetMachine();
  return vesk_bench::RunAndPrintRatios(
      argc, argv, "Pre-RA cluster scheduler against LLVM's machine-scheduler over the same functions",
      {{"peak at the gate (at most 2x)", "BM_ClusterAboveGate", "BM_GenericAboveGate"},
       {"peak below the gate (at most 0.5x)", "BM_ClusterBelowGate", "BM_GenericBelowGate"}});
}
