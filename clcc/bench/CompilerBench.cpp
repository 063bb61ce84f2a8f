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
//                      ICD loader, printed for reference only: PoCL also
//                      generates code. Skipped when PoCL is not installed.
//
// The bar: BM_ClccBuild at most 1.15 times BM_StockBitcode.
//
//===----------------------------------------------------------------------===//

#include "../frontend/bench/BenchKernels.h"
#include "clcc_interface.h"
#include "vesk_bench_ratio.h"

#include "clang/AST/ASTConsumer.h"
#include "clang/Basic/Diagnostic.h"
#include "clang/CodeGen/ModuleBuilder.h"
#include "clang/Frontend/CompilerInstance.h"
#include "clang/Frontend/CompilerInvocation.h"
#include "clang/Frontend/FrontendAction.h"
#include "llvm/Bitcode/BitcodeWriter.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"

#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>

using namespace llvm;
using clcc_bench::Kernels;

namespace {

const char *const BuildOptions = "-cl-std=CL1.2";

void BM_ClccBuild(benchmark::State &State) {
  clcc_context Context = nullptr;
  if (clcc_context_create(&Context, nullptr) != 0) {
    State.SkipWithError("no compiler context");
    return;
  }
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
  State.SetItemsProcessed(State.iterations() * int64_t(std::size(Kernels)));
  clcc_context_destroy(Context);
}

/// Parses and generates the module with clang's code generator under a
/// stock CompilerInstance, then writes its bitcode.
class StockBitcodeAction : public clang::ASTFrontendAction {
public:
  explicit StockBitcodeAction(LLVMContext &Context) : Context(Context) {}
  const std::string &bitcode() const { return Bitcode; }

protected:
  std::unique_ptr<clang::ASTConsumer> CreateASTConsumer(clang::CompilerInstance &CI, StringRef File) override {
    std::unique_ptr<clang::CodeGenerator> Generator(
        clang::CreateLLVMCodeGen(CI.getDiagnostics(), File, CI.getHeaderSearchOpts(), CI.getPreprocessorOpts(),
                                 CI.getCodeGenOpts(), Context));
    CodeGen = Generator.get();
    return Generator;
  }
  void EndSourceFileAction() override {
    if (!CodeGen)
      return;
    std::unique_ptr<Module> M(CodeGen->ReleaseModule());
    if (!M)
      return;
    raw_string_ostream OS(Bitcode);
    WriteBitcodeToFile(*M, OS);
  }

private:
  LLVMContext &Context;
  clang::CodeGenerator *CodeGen = nullptr;
  std::string Bitcode;
};

void BM_StockBitcode(benchmark::State &State) {
  LLVMContext Context;
  for (auto _ : State) {
    for (const char *Source : Kernels) {
      clang::CompilerInstance Instance;
      Instance.createDiagnostics(new clang::IgnoringDiagConsumer(), /*ShouldOwnClient=*/true);
      const char *const Args[] = {"-triple", "spir", "-emit-llvm", BuildOptions, "-x", "cl", "<source>"};
      if (!clang::CompilerInvocation::CreateFromArgs(Instance.getInvocation(), Args, Instance.getDiagnostics())) {
        State.SkipWithError("no invocation");
        return;
      }
      std::unique_ptr<MemoryBuffer> Buffer = MemoryBuffer::getMemBuffer(Source, "<source>");
      Instance.getFrontendOpts().Inputs = {
          clang::FrontendInputFile(Buffer->getMemBufferRef(), clang::InputKind(clang::Language::OpenCL))};
      StockBitcodeAction Action(Context);
      if (!Instance.ExecuteAction(Action) || Action.bitcode().empty()) {
        State.SkipWithError("a kernel did not compile");
        return;
      }
      benchmark::DoNotOptimize(Action.bitcode().data());
    }
  }
  State.SetItemsProcessed(State.iterations() * int64_t(std::size(Kernels)));
}

/// The ICD loader's entry points, looked up at run time.
struct OpenCL {
  void *Library = nullptr;
  decltype(&clGetPlatformIDs) GetPlatformIDs = nullptr;
  decltype(&clGetPlatformInfo) GetPlatformInfo = nullptr;
  decltype(&clGetDeviceIDs) GetDeviceIDs = nullptr;
  decltype(&clCreateContext) CreateContext = nullptr;
  decltype(&clCreateProgramWithSource) CreateProgramWithSource = nullptr;
  decltype(&clBuildProgram) BuildProgram = nullptr;
  decltype(&clReleaseProgram) ReleaseProgram = nullptr;
  decltype(&clReleaseContext) ReleaseContext = nullptr;

  bool load() {
    Library = dlopen("libOpenCL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!Library)
      return false;
    auto Get = [this](auto &Slot, const char *Name) { Slot = reinterpret_cast<std::decay_t<decltype(Slot)>>(dlsym(Library, Name)); };
    Get(GetPlatformIDs, "clGetPlatformIDs");
    Get(GetPlatformInfo, "clGetPlatformInfo");
    Get(GetDeviceIDs, "clGetDeviceIDs");
    Get(CreateContext, "clCreateContext");
    Get(CreateProgramWithSource, "clCreateProgramWithSource");
    Get(BuildProgram, "clBuildProgram");
    Get(ReleaseProgram, "clReleaseProgram");
    Get(ReleaseContext, "clReleaseContext");
    return GetPlatformIDs && GetPlatformInfo && GetDeviceIDs && CreateContext && CreateProgramWithSource &&
           BuildProgram && ReleaseProgram && ReleaseContext;
  }
};

void BM_PoclBuild(benchmark::State &State) {
  OpenCL CL;
  cl_platform_id Platforms[8];
  cl_uint Count = 0;
  if (!CL.load() || CL.GetPlatformIDs(8, Platforms, &Count) != CL_SUCCESS) {
    State.SkipWithError("no OpenCL platform through the ICD loader");
    return;
  }
  cl_platform_id Pocl = nullptr;
  for (cl_uint I = 0; I < Count && !Pocl; ++I) {
    char Name[256] = {};
    CL.GetPlatformInfo(Platforms[I], CL_PLATFORM_NAME, sizeof(Name) - 1, Name, nullptr);
    if (std::strstr(Name, "Portable Computing Language"))
      Pocl = Platforms[I];
  }
  cl_device_id Device = nullptr;
  if (!Pocl || CL.GetDeviceIDs(Pocl, CL_DEVICE_TYPE_ALL, 1, &Device, nullptr) != CL_SUCCESS) {
    State.SkipWithError("PoCL is not installed");
    return;
  }
  cl_int Error = 0;
  cl_context Context = CL.CreateContext(nullptr, 1, &Device, nullptr, nullptr, &Error);
  for (auto _ : State) {
    for (const char *Source : Kernels) {
      cl_program Program = CL.CreateProgramWithSource(Context, 1, &Source, nullptr, &Error);
      if (CL.BuildProgram(Program, 1, &Device, BuildOptions, nullptr, nullptr) != CL_SUCCESS) {
        State.SkipWithError("PoCL did not build a kernel");
        CL.ReleaseProgram(Program);
        CL.ReleaseContext(Context);
        return;
      }
      CL.ReleaseProgram(Program);
    }
  }
  State.SetItemsProcessed(State.iterations() * int64_t(std::size(Kernels)));
  CL.ReleaseContext(Context);
}

BENCHMARK(BM_ClccBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StockBitcode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PoclBuild)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  // PoCL is the reference platform: it alone, and compiling every time.
  setenv("POCL_KERNEL_CACHE", "0", 1);
  if (!getenv("OCL_ICD_VENDORS"))
    setenv("OCL_ICD_VENDORS", "/etc/OpenCL/vendors/pocl.icd", 1);
  return vesk_bench::RunAndPrintRatios(argc, argv, "CLCC build into a program binary",
                                       {{"ours / clang CompilerInstance bitcode (bar 1.15)", "BM_ClccBuild",
                                         "BM_StockBitcode"},
                                        {"ours / PoCL clBuildProgram (reference, PoCL also generates code)",
                                         "BM_ClccBuild", "BM_PoclBuild"}});
}
