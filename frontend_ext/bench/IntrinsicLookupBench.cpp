// Lookup of GPU intrinsic identifiers by function name, plain and with overload suffixes, against LLVM's own
// lookup of as many upstream intrinsic names in the same run.
#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/IR/Function.h"
#include "llvm/IR/Intrinsics.h"

#include <benchmark/benchmark.h>

#include "vesk_bench_ratio.h"

#include <string>
#include <vector>

using namespace llvm;
namespace gi = fext::gpuintr;

namespace {

/// Every GPU intrinsic's name, and again with one suffix per overloaded type.
const std::vector<std::string> &gpuNames() {
  static const std::vector<std::string> Names = [] {
    std::vector<std::string> Result;
    for (unsigned Id = gi::FirstGpuIntrinsic; Id != gi::EndGpuIntrinsic; ++Id) {
      std::string Base = gi::getBaseName(gi::ID(Id)).str();
      Result.push_back(Base);
      std::string Suffixed = Base;
      for (unsigned I = 0; I != gi::getNumOverloads(gi::ID(Id)); ++I)
        Suffixed += I % 2 ? ".f32" : ".v4i32";
      Result.push_back(Suffixed);
    }
    return Result;
  }();
  return Names;
}

/// As many upstream names, spread over LLVM's table, suffixed in the same way.
const std::vector<std::string> &upstreamNames() {
  static const std::vector<std::string> Names = [] {
    std::vector<std::string> Result;
    unsigned Count = gi::NumGpuIntrinsics;
    for (unsigned I = 0; I != Count; ++I) {
      Intrinsic::ID Id = 1 + uint64_t(I) * (Intrinsic::num_intrinsics - 1) / Count;
      std::string Base = Intrinsic::getBaseName(Id).str();
      Result.push_back(Base);
      Result.push_back(Intrinsic::isOverloaded(Id) ? Base + ".v4i32" : Base);
    }
    return Result;
  }();
  return Names;
}

void BM_GpuLookup(benchmark::State &State) {
  const std::vector<std::string> &Names = gpuNames();
  for (auto _ : State)
    for (const std::string &Name : Names) {
      gi::ID Id = gi::lookupName(Name);
      benchmark::DoNotOptimize(Id);
    }
  State.SetItemsProcessed(int64_t(State.iterations()) * Names.size());
}

void BM_UpstreamLookup(benchmark::State &State) {
  const std::vector<std::string> &Names = upstreamNames();
  for (auto _ : State)
    for (const std::string &Name : Names) {
      Intrinsic::ID Id = Function::lookupIntrinsicID(Name);
      benchmark::DoNotOptimize(Id);
    }
  State.SetItemsProcessed(int64_t(State.iterations()) * Names.size());
}

BENCHMARK(BM_GpuLookup);
BENCHMARK(BM_UpstreamLookup);

} // namespace

int main(int argc, char **argv) {
  return vesk_bench::RunAndPrintRatios(argc, argv, "GPU intrinsic name lookup / LLVM's intrinsic name lookup",
                                       {{"names, plain and suffixed", "BM_GpuLookup", "BM_UpstreamLookup"}});
}
