//===- CompilerBench.cpp - A whole build into a program binary ------------===//
//
// Builds the front-end benchmark's kernel set into program binaries through
// the compiler interface, as the runtime does (clcc_compiler_create,
// clcc_build, clcc_get_binary), against clang's own CompilerInstance doing
// the same parse, IR and bitcode with no LLVM passes:
//
//   BM_ClccBuild       ours, one compiler context for the run;
//   BM_StockBitcode    "clang-14 -cc1 -triple spir -emit-llvm -cl-std=CL1.2"
//                      through clang's code generator, then the bitcode writer;
//   BM_PoclBuild       clBuildProgram of the same sources on PoCL through the
//                      ICD loader, in a helper process, printed for reference
//                      only: PoCL also generates code. Skipped when PoCL is
//                      not installed.
//
// The bar: BM_ClccBuild at most 1.15 times BM_StockBitcode.
//
//===----------------------------------------------------------------------===//

#include "../frontend/bench/BenchKernels.h"
#include "../frontend/bench/BenchStockFrontend.h"
#include "clcc_interface.h"
#include "vesk_bench_ratio.h"

#include "llvm/Bitcode/BitcodeWriter.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/raw_ostream.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace llvm;
using clcc_bench::Kernels;

namespace {

const char *const BuildOptions = "-cl-std=CL1.2";

/// Seconds per kernel set of the last run of ours and of PoCL, for the
/// reference line (PoCL's time is measured in its helper process).
double OursSecondsPerSet = 0;
double PoclSecondsPerSet = 0;

void BM_ClccBuild(benchmark::State &State) {
  clcc_context Context = nullptr;
  if (clcc_context_create(&Context, nullptr) != 0) {
    State.SkipWithError("no compiler context");
    return;
  }
  auto Start = std::chrono::steady_clock::now();
  for (auto _ : State) {
    for (const char *Source : Kernels) {
      clcc_compiler Compiler = nullptr;
      clcc_program_binary Binary{};
      if (clcc_compiler_create(1, 32, 0, Context, &Compiler) != 0 || clcc_build(Compiler, Source, BuildOptions) != 0 ||
          clcc_get_binary(Compiler, &Binary) != 0) {
        State.SkipWithError(clcc_get_build_log(Compiler));
        clcc_compiler_destroy(Compiler);
        clcc_context_destroy(Context);
        return;
      }
      benchmark::DoNotOptimize(Binary.data);
      clcc_compiler_destroy(Compiler);
    }
  }
  std::chrono::duration<double> Elapsed = std::chrono::steady_clock::now() - Start;
  OursSecondsPerSet = Elapsed.count() / double(State.iterations());
  State.SetItemsProcessed(State.iterations() * int64_t(std::size(Kernels)));
  clcc_context_destroy(Context);
}

void BM_StockBitcode(benchmark::State &State) {
  LLVMContext Context;
  for (auto _ : State) {
    for (const char *Source : Kernels) {
      std::unique_ptr<Module> M = clcc_bench::compileStock<clcc_bench::StockCodeGen>(Context, Source);
      if (!M) {
        State.SkipWithError("a kernel did not compile");
        return;
      }
      std::string Bitcode;
      raw_string_ostream OS(Bitcode);
      WriteBitcodeToFile(*M, OS);
      benchmark::DoNotOptimize(OS.str().data());
    }
  }
  State.SetItemsProcessed(State.iterations() * int64_t(std::size(Kernels)));
}

/// PoCL carries its own, newer LLVM, which cannot share a process with ours:
/// a helper process without LLVM builds the kernel set and reports the time.
void BM_PoclBuild(benchmark::State &State) {
  const std::string Helper = POCL_HELPER_PATH;
  for (auto _ : State) {
    FILE *Pipe = popen((Helper + " 2>/dev/null").c_str(), "r");
    double Seconds = -1;
    if (!Pipe || std::fscanf(Pipe, "%lf", &Seconds) != 1 || pclose(Pipe) != 0 || Seconds < 0) {
      State.SkipWithError("PoCL is not installed or did not build the kernels");
      return;
    }
    State.SetIterationTime(Seconds);
    PoclSecondsPerSet = Seconds;
  }
  State.SetItemsProcessed(State.iterations() * int64_t(std::size(Kernels)));
}

BENCHMARK(BM_ClccBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StockBitcode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PoclBuild)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  int Status = vesk_bench::RunAndPrintRatios(
      argc, argv, "CLCC build into a program binary",
      {{"ours / clang CompilerInstance bitcode (bar 1.15)", "BM_ClccBuild", "BM_StockBitcode"}});
  if (OursSecondsPerSet > 0 && PoclSecondsPerSet > 0)
    std::printf("  reference, ours / PoCL clBuildProgram (PoCL also generates code): %.3f ms vs %.3f ms per "
                "kernel set, ratio %.3f\n",
                OursSecondsPerSet * 1e3, PoclSecondsPerSet * 1e3, OursSecondsPerSet / PoclSecondsPerSet);
  return Status;
}
