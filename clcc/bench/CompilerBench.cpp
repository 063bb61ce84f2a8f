//===- CompilerBench.cpp - A whole build into a program binary ------------===//
//
// Builds the front-end benchmark's kernel set into program binaries through
// the compiler interface, as the runtime does (clcc_compiler_create,
// clcc_build, clcc_get_binary), against clang's own CompilerInstance doing
// the same parse, IR and bitcode with no LLVM passes, and against clang-14
// at -O2 to optimised bitcode, as our build also runs its optimiser:
//
//   BM_ClccBuild       ours, one compiler context for the run;
//   BM_StockBitcode    "clang-14 -cc1 -triple spir -emit-llvm -cl-std=CL1.2"
//                      through clang's code generator, then the bitcode writer;
//   BM_StockO2Bitcode  "clang-14 -target spir -O2 -c -emit-llvm -cl-std=CL1.2"
//                      in process: the cc1 line clang's driver makes for it
//                      (its default header with lazily declared built-ins,
//                      the -O2 pipeline with the vectorisers, bitcode written
//                      to memory by clang's EmitBCAction);
//   BM_StockO2BitcodeNoHeader  the same without the default header, which
//                      these core-language kernels do not need;
//   BM_ClccFrontend    our front end alone (parse and IR, prelude included);
//   BM_StockFrontend   clang's CompilerInstance generating the module alone;
//   BM_PoclBuild       clBuildProgram of the same sources on PoCL through the
//                      ICD loader, in a helper process, printed for reference
//                      only: PoCL also generates code. Skipped when PoCL is
//                      not installed.
//
// The bars: BM_ClccBuild at most 1.15 times BM_StockBitcode and at most
// 1.0 times BM_StockO2Bitcode; BM_ClccFrontend at most 1.15 times
// BM_StockFrontend.
//
//===----------------------------------------------------------------------===//

#include "../frontend/bench/BenchKernels.h"
#include "../frontend/bench/BenchOurFrontend.h"
#include "../frontend/bench/BenchStockFrontend.h"
#include "clcc_interface.h"
#include "vesk_bench_ratio.h"

#include "clang/CodeGen/CodeGenAction.h"
#include "llvm/ADT/SmallString.h"
#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/Bitcode/BitcodeWriter.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

/// The cc1 line of "clang-14 -target spir -O2 -c -emit-llvm -cl-std=CL1.2
/// -x cl <source>" as clang's driver writes it, without the file names,
/// debug paths and -disable-free (which would leak in process).
const char *const StockO2Args[] = {
    "-triple", "spir", "-Wspir-compat", "-emit-llvm-bc", "-emit-llvm-uselists", "-clear-ast-before-backend",
    "-disable-llvm-verifier", "-discard-value-names", "-mrelocation-model", "static", "-mframe-pointer=all",
    "-fmath-errno", "-ffp-contract=on", "-fno-rounding-math", "-mconstructor-aliases", "-resource-dir",
    VESK_CLANG_RESOURCE_DIR, "-O2", "-cl-std=CL1.2", "-finclude-default-header", "-fdeclare-opencl-builtins",
    "-fgnuc-version=4.2.1", "-fno-threadsafe-statics", "-vectorize-loops", "-vectorize-slp", "-x", "cl", "<source>"};

/// True when Bitcode reads back as a module with no stack slot left in a
/// function body: the -O2 pipeline ran (at -O0 every local is one).
bool isOptimisedBitcode(LLVMContext &Context, StringRef Bitcode) {
  Expected<std::unique_ptr<Module>> M = parseBitcodeFile(MemoryBufferRef(Bitcode, "<bitcode>"), Context);
  if (!M) {
    consumeError(M.takeError());
    return false;
  }
  for (const Function &F : **M)
    for (const BasicBlock &B : F)
      for (const Instruction &I : B)
        if (isa<AllocaInst>(I))
          return false;
  return true;
}

template <bool DefaultHeader> void BM_StockO2Bitcode(benchmark::State &State) {
  std::vector<const char *> Args(std::begin(StockO2Args), std::end(StockO2Args));
  if (!DefaultHeader)
    Args.erase(std::find(Args.begin(), Args.end(), StringRef("-finclude-default-header")));
  LLVMContext Context;
  SmallString<0> Bitcode;
  for (auto _ : State) {
    for (const char *Source : Kernels) {
      Bitcode.clear();
      clang::EmitBCAction Run(&Context);
      if (!clcc_bench::runStock(Run, Args, Source, std::make_unique<raw_svector_ostream>(Bitcode)) ||
          Bitcode.empty()) {
        State.SkipWithError("a kernel did not compile");
        return;
      }
      benchmark::DoNotOptimize(Bitcode.data());
    }
  }
  LLVMContext ReadContext;
  if (!isOptimisedBitcode(ReadContext, Bitcode))
    State.SkipWithError("the bitcode was not optimised");
  State.SetItemsProcessed(State.iterations() * int64_t(std::size(Kernels)));
}

/// Runs Compile on the kernel set, one LLVM context for the run, keeping the
/// modules only until the next kernel.
template <std::unique_ptr<Module> (*Compile)(LLVMContext &, const char *)>
void BM_Frontend(benchmark::State &State) {
  LLVMContext Context;
  for (auto _ : State) {
    for (const char *Source : Kernels) {
      std::unique_ptr<Module> M = Compile(Context, Source);
      if (!M) {
        State.SkipWithError("a kernel did not compile");
        return;
      }
      benchmark::DoNotOptimize(M.get());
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
BENCHMARK_TEMPLATE(BM_StockO2Bitcode, true)->Name("BM_StockO2Bitcode")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StockO2Bitcode, false)->Name("BM_StockO2BitcodeNoHeader")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Frontend, clcc_bench::compileOurs<clcc_bench::Cl12>)
    ->Name("BM_ClccFrontend")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Frontend, clcc_bench::compileStock<clcc_bench::StockCodeGen>)
    ->Name("BM_StockFrontend")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PoclBuild)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  int Status = vesk_bench::RunAndPrintRatios(
      argc, argv, "CLCC build into a program binary",
      {{"ours / clang CompilerInstance bitcode (bar 1.15)", "BM_ClccBuild", "BM_StockBitcode"},
       {"ours / clang-14 -O2 to bitcode (bar 1.0)", "BM_ClccBuild", "BM_StockO2Bitcode"},
       {"ours / clang-14 -O2 to bitcode without its default header", "BM_ClccBuild", "BM_StockO2BitcodeNoHeader"},
       {"front end alone, ours / clang CompilerInstance (bar 1.15)", "BM_ClccFrontend", "BM_StockFrontend"}});
  if (OursSecondsPerSet > 0 && PoclSecondsPerSet > 0)
    std::printf("  reference, ours / PoCL clBuildProgram (PoCL also generates code): %.3f ms vs %.3f ms per "
                "kernel set, ratio %.3f\n",
                OursSecondsPerSet * 1e3, PoclSecondsPerSet * 1e3, OursSecondsPerSet / PoclSecondsPerSet);
  return Status;
}
