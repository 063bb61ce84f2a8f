//===- MiddleEndBench.cpp - The middle end against LLVM's -O2 -------------===//
//
// From the front end's module to resolved declarations, on a kernel set: the
// front-end benchmark's kernels plus kernels that use the trivial rewrites,
// the intrinsic table, native math and the built-in library's bodies.
//
//   BM_MiddleEnd      ours: optimize, linkBuiltins and resolveDeclarations of
//                     a compiler object on a clone of each front-end module,
//                     the built-in library loaded once for the run;
//   BM_LlvmO2         the peer: LLVM 14's per-module default pipeline at -O2,
//                     as "opt-14 -O2" builds it, on a clone of each module;
//   BM_FixedPasses    ours with "-cl-opt-disable": the passes that run
//                     around every sequence, the link and the resolution
//                     (no bar);
//   BM_FirstBuild     the library kernel's first build in a fresh compiler
//                     context, which reads the library and instantiates its
//                     templates (no bar; the front end is not timed).
//
// The goal: BM_MiddleEnd at most 1.0 times BM_LlvmO2.
//
//===----------------------------------------------------------------------===//

#include "../frontend/bench/BenchKernels.h"
#include "clcc/ClccCompiler.h"
#include "clcc/ClccContext.h"
#include "clcc/ClccOptions.h"
#include "clcc/frontend/ClccFrontend.h"
#include "clcc_interface.h"
#include "vesk_bench_ratio.h"

#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Passes/PassBuilder.h"
#include "llvm/Transforms/Utils/Cloning.h"

#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

/// A kernel whose built-ins come from the library's bodies: work-item
/// functions and width templates, one calling an internal helper.
const char *const LibraryKernel =
    R"(#pragma OPENCL EXTENSION cl_khr_fp16 : enable
kernel void library(global float3 *d, global float4 *r, global half *h) {
  size_t g = get_global_id(0) + get_local_size(0) * get_group_id(1);
  d[g] = degrees(d[g]) + sign(d[g + 1]);
  r[g] = radians(r[g]) + (float4)(get_global_size(0));
  h[g] = degrees(h[g]);
}
)";

/// Kernels using the library's bodies and every rewrite: trivial, intrinsic and
/// native math.
const char *const RewriteKernels[] = {
    LibraryKernel,
    R"(kernel void families(global float4 *f, global int4 *i, global uint *u, global float *s) {
  size_t g = get_global_id(0);
  f[g] = max(f[g], f[g + 1]) + clamp(f[g], 0.0f, 1.0f) + sqrt(f[g]) + native_sin(f[g]) + fmin(f[g], 2.0f);
  i[g] = max(i[g], i[g + 1]) + convert_int4(f[g]) + select(i[g], i[g + 1], i[g] > 0) + as_int4(abs_diff(i[g], i[g + 2]));
  u[g] = as_uint(s[g]) + (isnan(s[g]) ? 1u : 0u) + mul24(u[g], u[g + 1]) + clz(u[g]);
  vstore4(vload4(g, s) * 2.0f, g + 1, s);
  atomic_add((global int *)u, 1);
}
)",
    R"(kernel void fastmath(global float *x, global float8 *v) {
  size_t g = get_global_id(0);
  x[g] = log(x[g]) + exp(x[g + 1]) + rsqrt(x[g + 2]) + fabs(x[g + 3]);
  v[g] = mad(v[g], v[g + 1], v[g + 2]) + shuffle(v[g], (uint8)(7, 6, 5, 4, 3, 2, 1, 0));
}
)",
};

struct Program {
  std::string Name;
  std::unique_ptr<Module> FrontEnd;
};

/// The front end's module of Source in Context; null when it did not compile.
std::unique_ptr<Module> frontEndModule(LLVMContext &Context, const char *Source, const std::string &Name,
                                       const char *Options) {
  clcc::ClccOptions FrontEndOptions(clcc::ClccTargetDesc(), /*Developer=*/false);
  if (FrontEndOptions.parseOptionText(Options, clcc::ModeBuild) != 0)
    return nullptr;
  int Status = 0;
  std::unique_ptr<clcc::ClccFrontend> Frontend = clcc::ClccFrontend::create(FrontEndOptions, Status);
  if (!Frontend)
    return nullptr;
  Frontend->setMainSource(Source);
  std::unique_ptr<Module> M;
  if (Frontend->buildPrelude(Name, Context, M) != 0)
    return nullptr;
  return M;
}

/// The front end's modules of the kernel set, made once in Context.
std::vector<Program> &frontEndModules(LLVMContext &Context, const char *Options) {
  static std::vector<Program> Programs;
  if (!Programs.empty())
    return Programs;
  std::vector<const char *> Sources(std::begin(clcc_bench::Kernels), std::end(clcc_bench::Kernels));
  Sources.insert(Sources.end(), std::begin(RewriteKernels), std::end(RewriteKernels));
  for (const char *Source : Sources) {
    std::string Name = "kernel" + std::to_string(Programs.size()) + ".cl";
    std::unique_ptr<Module> M = frontEndModule(Context, Source, Name, Options);
    if (!M) {
      Programs.clear();
      return Programs;
    }
    Programs.push_back({Name, std::move(M)});
  }
  return Programs;
}

/// One compiler object per kernel in a context; the object owns the clone.
class MiddleEnd {
public:
  MiddleEnd() {
    Ready = clcc_context_create(&Context, nullptr) == 0;
  }
  ~MiddleEnd() {
    for (clcc_compiler C : Compilers)
      clcc_compiler_destroy(C);
    if (Ready)
      clcc_context_destroy(Context);
  }
  LLVMContext &llvmContext() { return contextObject().getLLVMContext(); }

  /// Runs the middle end over a clone of M; false when a step failed.
  bool run(const Module &M, const char *Options, std::string &Log) {
    clcc_compiler Handle = nullptr;
    if (clcc_compiler_create(1, 32, 0, Context, &Handle) != 0)
      return false;
    Compilers.push_back(Handle);
    clcc::ClccCompiler &Compiler = *reinterpret_cast<clcc::ClccCompiler *>(Handle);
    if (Compiler.getOptions().parseOptionText(Options, clcc::ModeBuild) != 0)
      return false;
    Compiler.setModule(CloneModule(M));
    int Status = Compiler.optimize();
    if (Status == 0)
      Status = Compiler.linkBuiltins();
    if (Status == 0)
      Status = Compiler.resolveDeclarations();
    if (Status != 0)
      Log = clcc_get_build_log(Handle);
    clcc_compiler_destroy(Handle);
    Compilers.pop_back();
    return Status == 0;
  }

  bool ready() const { return Ready; }

private:
  clcc::ClccContext &contextObject() { return *reinterpret_cast<clcc::ClccContext *>(Context); }

  clcc_context Context = nullptr;
  bool Ready = false;
  std::vector<clcc_compiler> Compilers;
};

constexpr const char *BuildOptions = "-cl-std=CL1.2";

/// The front-end modules live in the first context's LLVM context for the run.
MiddleEnd &sharedMiddleEnd() {
  static MiddleEnd Shared;
  return Shared;
}

void runOurs(benchmark::State &State, MiddleEnd &Ours, std::vector<Program> &Programs, const char *Options) {
  for (Program &P : Programs) {
    std::string Log;
    if (!Ours.run(*P.FrontEnd, Options, Log)) {
      State.SkipWithError((P.Name + ": " + Log).c_str());
      return;
    }
  }
}

/// Ours with Options; the first run loads the built-in library.
void measureOurs(benchmark::State &State, const char *Options) {
  MiddleEnd &Ours = sharedMiddleEnd();
  std::vector<Program> &Programs = frontEndModules(Ours.llvmContext(), BuildOptions);
  if (!Ours.ready() || Programs.empty()) {
    State.SkipWithError("the kernel set did not compile");
    return;
  }
  runOurs(State, Ours, Programs, Options);
  for (auto _ : State)
    runOurs(State, Ours, Programs, Options);
  State.SetItemsProcessed(State.iterations() * int64_t(Programs.size()));
}

void BM_MiddleEnd(benchmark::State &State) { measureOurs(State, BuildOptions); }
void BM_FixedPasses(benchmark::State &State) { measureOurs(State, "-cl-std=CL1.2 -cl-opt-disable"); }

void BM_FirstBuild(benchmark::State &State) {
  for (auto _ : State) {
    State.PauseTiming();
    auto Fresh = std::make_unique<MiddleEnd>();
    std::unique_ptr<Module> M =
        Fresh->ready() ? frontEndModule(Fresh->llvmContext(), LibraryKernel, "library.cl", BuildOptions) : nullptr;
    State.ResumeTiming();
    std::string Log;
    if (!M || !Fresh->run(*M, BuildOptions, Log)) {
      State.SkipWithError(("the library kernel: " + Log).c_str());
      return;
    }
    State.PauseTiming();
    M.reset();
    Fresh.reset();
    State.ResumeTiming();
  }
}

void BM_LlvmO2(benchmark::State &State) {
  std::vector<Program> &Programs = frontEndModules(sharedMiddleEnd().llvmContext(), BuildOptions);
  if (Programs.empty()) {
    State.SkipWithError("the kernel set did not compile");
    return;
  }
  for (auto _ : State) {
    for (Program &P : Programs) {
      std::unique_ptr<Module> Clone = CloneModule(*P.FrontEnd);
      LoopAnalysisManager LAM;
      FunctionAnalysisManager FAM;
      CGSCCAnalysisManager CGAM;
      ModuleAnalysisManager MAM;
      PassBuilder Builder;
      Builder.registerModuleAnalyses(MAM);
      Builder.registerCGSCCAnalyses(CGAM);
      Builder.registerFunctionAnalyses(FAM);
      Builder.registerLoopAnalyses(LAM);
      Builder.crossRegisterProxies(LAM, FAM, CGAM, MAM);
      ModulePassManager Pipeline = Builder.buildPerModuleDefaultPipeline(OptimizationLevel::O2);
      Pipeline.run(*Clone, MAM);
      benchmark::DoNotOptimize(Clone.get());
    }
  }
  State.SetItemsProcessed(State.iterations() * int64_t(Programs.size()));
}

BENCHMARK(BM_MiddleEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LlvmO2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedPasses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstBuild)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  return vesk_bench::RunAndPrintRatios(argc, argv, "Middle end from the front end's module",
                                       {{"ours / LLVM 14 -O2 (goal 1.0)", "BM_MiddleEnd", "BM_LlvmO2"}});
}
