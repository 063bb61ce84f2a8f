//===- KernelPrepareBench.cpp - Kernel preparation against its floor ------===//
//
// The preparation of each kernel's module for the back end, on the built
// programs of the front-end benchmark's kernels plus image and by-value
// kernels:
//
//   BM_KernelPreparation  ours: the whole preparation of every kernel from
//                         its program module;
//   BM_CloneInlineSROA    the floor it cannot avoid: LLVM 14's CloneModule of
//                         the same program module, then the legacy
//                         always-inline and SROA passes twice.
//
// The goal: BM_KernelPreparation at most 3.0 times BM_CloneInlineSROA (two
// copies of the program and three verifications).
//
//===----------------------------------------------------------------------===//

#include "../frontend/bench/BenchKernels.h"
#include "clcc/ClccCompiler.h"
#include "clcc/KernelCodeGen.h"
#include "clcc_interface.h"
#include "vesk_bench_ratio.h"

#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/Transforms/IPO/AlwaysInliner.h"
#include "llvm/Transforms/Scalar.h"
#include "llvm/Transforms/Utils/Cloning.h"

#include <iterator>
#include <string>
#include <vector>

using namespace llvm;

namespace {

const char *const ExtraKernels[] = {
    R"(kernel void images(read_only image2d_t src, write_only image2d_t dst, sampler_t s, float2 at) {
  int2 g = (int2)(get_global_id(0), get_global_id(1));
  write_imagef(dst, g, read_imagef(src, s, at + convert_float2(g)) + read_imagef(src, g));
}
)",
    R"(struct params { float scale; int offset; float4 bias; };
kernel void byvalue(global float4 *out, struct params p) {
  size_t g = get_global_id(0);
  out[g] = out[g + p.offset] * p.scale + p.bias;
}
)",
};

struct Program {
  clcc_compiler Handle = nullptr;
  std::vector<std::string> Kernels;
  clcc::ClccCompiler &compiler() const { return *reinterpret_cast<clcc::ClccCompiler *>(Handle); }
};

/// The built programs of the kernel set in one compiler context, made once
/// and released at exit.
class ProgramSet {
public:
  ProgramSet() {
    if (clcc_context_create(&Context, nullptr) != 0)
      return;
    std::vector<const char *> Sources(std::begin(clcc_bench::Kernels), std::end(clcc_bench::Kernels));
    Sources.insert(Sources.end(), std::begin(ExtraKernels), std::end(ExtraKernels));
    for (const char *Source : Sources) {
      Program P;
      bool Made = clcc_compiler_create(1, 32, 0, Context, &P.Handle) == 0;
      if (Made)
        Programs.push_back(P);
      if (!Made || clcc_build(P.Handle, Source, "") != 0) {
        Failed = true;
        return;
      }
      for (const char *Name : P.compiler().getKernelList())
        Programs.back().Kernels.push_back(Name);
    }
  }
  ~ProgramSet() {
    for (Program &P : Programs)
      clcc_compiler_destroy(P.Handle);
    if (Context)
      clcc_context_destroy(Context);
  }
  std::vector<Program> *get() { return Failed || !Context ? nullptr : &Programs; }

private:
  clcc_context Context = nullptr;
  std::vector<Program> Programs;
  bool Failed = false;
};

std::vector<Program> *programs() {
  static ProgramSet Set;
  return Set.get();
}

/// Runs Body on every kernel of the set in each iteration and counts the
/// kernels; Body answers false, after SkipWithError, to stop the run.
template <typename Fn> void forEachKernel(benchmark::State &State, Fn Body) {
  std::vector<Program> *Set = programs();
  if (!Set) {
    State.SkipWithError("the kernel set did not build");
    return;
  }
  int64_t Kernels = 0;
  for (auto _ : State)
    for (Program &P : *Set)
      for (const std::string &Name : P.Kernels) {
        if (!Body(P, Name))
          return;
        ++Kernels;
      }
  State.SetItemsProcessed(Kernels);
}

void BM_KernelPreparation(benchmark::State &State) {
  forEachKernel(State, [&](Program &P, const std::string &Name) {
    clcc::PreparedKernel Prepared;
    if (clcc::prepareKernelModule(P.compiler(), Name, Prepared) != 0) {
      State.SkipWithError(("preparing " + Name + " failed: " + clcc_get_build_log(P.Handle)).c_str());
      return false;
    }
    benchmark::DoNotOptimize(Prepared.Module.get());
    return true;
  });
}

void BM_CloneInlineSROA(benchmark::State &State) {
  forEachKernel(State, [](Program &P, const std::string &) {
    std::unique_ptr<Module> Clone = CloneModule(*P.compiler().getModule());
    for (int Round = 0; Round < 2; ++Round) {
      legacy::PassManager PM;
      PM.add(createAlwaysInlinerLegacyPass());
      PM.add(createSROAPass());
      PM.run(*Clone);
    }
    benchmark::DoNotOptimize(Clone.get());
    return true;
  });
}

BENCHMARK(BM_KernelPreparation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloneInlineSROA)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  return vesk_bench::RunAndPrintRatios(argc, argv, "Kernel preparation for the back end",
                                       {{"ours / clone, inline and SROA twice (goal 3.0)", "BM_KernelPreparation",
                                         "BM_CloneInlineSROA"}});
}
