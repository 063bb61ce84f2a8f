//===- BuiltinBench.cpp - Built-ins declared on first use -----------------===//
//
// What declaring built-ins on first use costs, in process:
//
//   BM_HookDeclared / BM_SelfDeclared / BM_SelfDeclaredCalled
//       a small kernel calling get_global_id, mad, vload4 and vstore4: with
//       the hook declaring them; declaring in its own source exactly the
//       overloads the hook declares, so that the hook never runs for them
//       and the program is the same; and declaring only the four overloads
//       it calls, which also spares clang's overload resolution among the
//       83 candidates (reported, no bar);
//   BM_ManyBuiltins / BM_ClangHeader / BM_ClangDeclareBuiltins
//       a kernel calling 200 distinct built-ins as OpenCL C 1.2, with our
//       front end and with clang's CompilerInstance given its default header
//       ("-triple spir -cl-std=CL1.2 -finclude-default-header
//       -cl-ext=-cl_khr_fp64 -emit-llvm"), and with clang's driver default
//       that adds "-fdeclare-opencl-builtins".
//
// The time measured is the CPU time of the whole process. Before the run the
// small kernel's three forms are checked to call the same functions; after
// it the ratios are printed (below 1: ours is faster).
//
//===----------------------------------------------------------------------===//

#include "clcc/ClccOptions.h"
#include "clcc/frontend/ClccFrontend.h"

#include "clang/Basic/Diagnostic.h"
#include "clang/CodeGen/CodeGenAction.h"
#include "clang/Frontend/CompilerInstance.h"
#include "clang/Frontend/CompilerInvocation.h"
#include "clang/Frontend/FrontendOptions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/MemoryBuffer.h"

#include "vesk_bench_ratio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

const char *const SmallKernel = R"(kernel void k(global const float *in, global float *out, float a) {
  size_t i = get_global_id(0);
  float4 v = vload4(i, in);
  vstore4(mad(v, (float4)a, v), i, out);
}
)";

/// The four overloads the small kernel calls.
const char *const CalledOverloadDeclarations =
    R"(__attribute__((overloadable, const)) size_t get_global_id(uint);
__attribute__((overloadable, const)) float4 mad(float4, float4, float4);
__attribute__((overloadable, pure)) float4 vload4(size_t, const global float *);
__attribute__((overloadable)) void vstore4(float4, size_t, global float *);
)";

/// Every overload the hook declares for the small kernel's four names as
/// OpenCL C 1.2 on this device: get_global_id once, mad for float and half
/// at six widths (12), vload4 for the ten elements from four address spaces
/// (40) and vstore4 to three (30).
std::string allOverloadDeclarations() {
  std::string Text = "#pragma OPENCL EXTENSION cl_khr_fp16 : enable\n"
                     "__attribute__((overloadable, const)) size_t get_global_id(uint);\n";
  for (const char *Element : {"float", "half"})
    for (const char *Width : {"", "2", "3", "4", "8", "16"}) {
      std::string T = std::string(Element) + Width;
      Text += "__attribute__((overloadable, const)) " + T + " mad(" + T + ", " + T + ", " + T + ");\n";
    }
  const char *const Elements[] = {"char", "uchar", "short", "ushort", "int", "uint", "long", "ulong", "float", "half"};
  for (const char *Element : Elements)
    for (const char *Space : {"global", "local", "constant", "private"})
      Text += std::string("__attribute__((overloadable, pure)) ") + Element + "4 vload4(size_t, const " + Space + " " +
              Element + " *);\n";
  for (const char *Element : Elements)
    for (const char *Space : {"global", "local", "private"})
      Text += std::string("__attribute__((overloadable)) void vstore4(") + Element + "4, size_t, " + Space + " " +
              Element + " *);\n";
  return Text + "#pragma OPENCL EXTENSION cl_khr_fp16 : disable\n";
}

/// A kernel calling 200 distinct built-ins: unary math on float4 and
/// conversions of float vectors.
std::string manyBuiltinsKernel() {
  const char *const Math[] = {"acos",  "acosh", "acospi", "asin",  "asinh", "asinpi", "atan",  "atanh",
                              "atanpi", "cbrt", "ceil",   "cos",   "cosh",  "cospi",  "erf",   "erfc",
                              "exp",   "exp2",  "exp10",  "expm1", "fabs",  "floor",  "lgamma", "log",
                              "log2",  "log10", "log1p",  "logb",  "rint",  "round",  "rsqrt", "sin",
                              "sinh",  "sinpi", "sqrt",   "tan",   "tanh",  "tanpi",  "tgamma", "trunc"};
  std::string Body;
  unsigned Count = 0;
  for (const char *Name : Math) {
    Body += std::string("  acc += ") + Name + "(f4);\n";
    ++Count;
  }
  const char *const Types[] = {"char", "uchar", "short", "ushort", "int", "uint", "long", "ulong"};
  const char *const Widths[] = {"", "2", "4", "8", "16"};
  const char *const Rounding[] = {"", "_rte", "_rtz", "_rtp", "_rtn"};
  for (const char *Width : Widths)
    for (const char *Type : Types)
      for (const char *Round : Rounding) {
        if (Count == 200)
          break;
        std::string Arg = *Width ? std::string("f") + Width : "f";
        std::string Call = std::string("convert_") + Type + Width + Round + "(" + Arg + ")";
        Body += "  acc.x += (float)(" + Call + (*Width ? ".s0" : "") + ");\n";
        ++Count;
      }
  return "kernel void many(global float4 *out, float f, float2 f2, float4 f4, float8 f8, float16 f16) {\n"
         "  float4 acc = 0;\n" +
         Body + "  out[0] = acc;\n}\n";
}

std::unique_ptr<Module> compileOurs(LLVMContext &Context, const std::string &Source) {
  clcc::ClccTargetDesc Target;
  clcc::ClccOptions Options(Target, /*Developer=*/false);
  Options.parseOptionText("-cl-std=CL1.2", clcc::ModeBuild);
  int Status = 0;
  std::unique_ptr<clcc::ClccFrontend> Frontend = clcc::ClccFrontend::create(Options, Status);
  if (!Frontend)
    return nullptr;
  Frontend->setMainSource(Source);
  std::unique_ptr<Module> M;
  Frontend->buildPrelude("<source>", Context, M);
  return M;
}

/// Clang's own front end with its default header of the built-ins; with
/// DeclareBuiltins, as its driver sets it up by default.
template <bool DeclareBuiltins> std::unique_ptr<Module> compileClang(LLVMContext &Context, const std::string &Source) {
  clang::CompilerInstance Instance;
  Instance.createDiagnostics(new clang::IgnoringDiagConsumer(), /*ShouldOwnClient=*/true);
  std::vector<const char *> Args = {"-triple", "spir", "-emit-llvm", "-cl-std=CL1.2", "-finclude-default-header",
                                    "-cl-ext=-cl_khr_fp64", "-resource-dir", VESK_CLANG_RESOURCE_DIR};
  if (DeclareBuiltins)
    Args.push_back("-fdeclare-opencl-builtins");
  Args.insert(Args.end(), {"-x", "cl", "<source>"});
  if (!clang::CompilerInvocation::CreateFromArgs(Instance.getInvocation(), Args, Instance.getDiagnostics()))
    return nullptr;
  std::unique_ptr<MemoryBuffer> Buffer = MemoryBuffer::getMemBuffer(Source, "<source>");
  Instance.getFrontendOpts().Inputs = {
      clang::FrontendInputFile(Buffer->getMemBufferRef(), clang::InputKind(clang::Language::OpenCL))};
  clang::EmitLLVMOnlyAction Run(&Context);
  if (!Instance.ExecuteAction(Run))
    return nullptr;
  return Run.takeModule();
}

template <std::unique_ptr<Module> (*Compile)(LLVMContext &, const std::string &)>
void run(benchmark::State &State, const std::string &Source) {
  for (auto _ : State) {
    LLVMContext Context;
    std::unique_ptr<Module> M = Compile(Context, Source);
    if (!M) {
      State.SkipWithError("the kernel did not compile");
      return;
    }
    benchmark::DoNotOptimize(M.get());
  }
}

void BM_HookDeclared(benchmark::State &State) { run<compileOurs>(State, SmallKernel); }
void BM_SelfDeclared(benchmark::State &State) { run<compileOurs>(State, allOverloadDeclarations() + SmallKernel); }
void BM_SelfDeclaredCalled(benchmark::State &State) {
  run<compileOurs>(State, std::string(CalledOverloadDeclarations) + SmallKernel);
}
void BM_ManyBuiltins(benchmark::State &State) { run<compileOurs>(State, manyBuiltinsKernel()); }
void BM_ClangHeader(benchmark::State &State) { run<compileClang<false>>(State, manyBuiltinsKernel()); }
void BM_ClangDeclareBuiltins(benchmark::State &State) { run<compileClang<true>>(State, manyBuiltinsKernel()); }

BENCHMARK(BM_HookDeclared)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelfDeclared)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelfDeclaredCalled)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyBuiltins)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClangHeader)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClangDeclareBuiltins)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

} // namespace

/// The names of the functions a module declares and calls, sorted; empty
/// when the source does not compile.
std::vector<std::string> calledFunctions(const std::string &Source) {
  LLVMContext Context;
  std::unique_ptr<Module> M = compileOurs(Context, Source);
  std::vector<std::string> Names;
  if (M)
    for (const Function &F : *M)
      if (F.isDeclaration() && !F.isIntrinsic() && !F.use_empty())
        Names.push_back(F.getName().str());
  std::sort(Names.begin(), Names.end());
  return Names;
}

int main(int argc, char **argv) {
  std::vector<std::string> Hooked = calledFunctions(SmallKernel);
  if (Hooked.size() != 4 || calledFunctions(allOverloadDeclarations() + SmallKernel) != Hooked ||
      calledFunctions(std::string(CalledOverloadDeclarations) + SmallKernel) != Hooked) {
    std::fprintf(stderr, "the small kernel's three forms do not call the same four functions\n");
    return 1;
  }
  return vesk_bench::RunAndPrintRatios(
      argc, argv, "ours / peer time (below 1: ours faster)",
      {{"built-ins declared by the hook against the same overloads in the kernel's source (bar 1.10)",
        "BM_HookDeclared", "BM_SelfDeclared"},
       {"built-ins declared by the hook against only the called overloads in the source (no bar)", "BM_HookDeclared",
        "BM_SelfDeclaredCalled"},
       {"200 built-ins against clang's default header (bar 1.0)", "BM_ManyBuiltins", "BM_ClangHeader"},
       {"200 built-ins against clang's driver default (no bar)", "BM_ManyBuiltins", "BM_ClangDeclareBuiltins"}});
}
