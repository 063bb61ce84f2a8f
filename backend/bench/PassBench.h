//===- PassBench.h - Timing IR passes on fresh copies of modules -*- C++ -*-===//
//
// The kernel IR passes rewrite the module they run on: every timed run gets
// fresh clones, made and freed outside the timed region.
//
//===----------------------------------------------------------------------===//

#ifndef VESK_BACKEND_BENCH_PASSBENCH_H
#define VESK_BACKEND_BENCH_PASSBENCH_H

#include <benchmark/benchmark.h>

#include "llvm/ADT/ArrayRef.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Transforms/Utils/Cloning.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace vesk_bench {

[[noreturn]] inline void fail(const char *What) {
  fprintf(stderr, "%s\n", What);
  std::abort();
}

/// Runs PM once over a clone of each module and hands the results to Check
/// (after verifying them), then times PM over fresh clones.
template <typename CheckFn>
void runOnClones(benchmark::State &State, llvm::ArrayRef<const llvm::Module *> Modules,
                 llvm::legacy::PassManager &PM, CheckFn Check) {
  std::vector<std::unique_ptr<llvm::Module>> Clones;
  auto makeClones = [&] {
    Clones.clear();
    for (const llvm::Module *M : Modules)
      Clones.push_back(llvm::CloneModule(*M));
  };
  makeClones();
  for (std::unique_ptr<llvm::Module> &M : Clones) {
    PM.run(*M);
    if (llvm::verifyModule(*M, &llvm::errs()))
      fail("a pass left a broken module");
  }
  Check(llvm::ArrayRef<std::unique_ptr<llvm::Module>>(Clones));
  for (auto _ : State) {
    State.PauseTiming();
    makeClones();
    State.ResumeTiming();
    for (std::unique_ptr<llvm::Module> &M : Clones)
      PM.run(*M);
  }
  Clones.clear();
}

} // namespace vesk_bench

#endif // VESK_BACKEND_BENCH_PASSBENCH_H
