//===- BenchStockFrontend.h - Clang's stock front end for the benchmarks -===//
//
// The peer of the compiler benchmarks: clang's own CompilerInstance, set up
// by CompilerInvocation from a command line, generating the module with
// clang's code generator.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_FRONTEND_BENCH_BENCHSTOCKFRONTEND_H
#define CLCC_FRONTEND_BENCH_BENCHSTOCKFRONTEND_H

#include "clang/AST/ASTConsumer.h"
#include "clang/CodeGen/ModuleBuilder.h"
#include "clang/Basic/Diagnostic.h"
#include "clang/Frontend/CompilerInstance.h"
#include "clang/Frontend/CompilerInvocation.h"
#include "clang/Frontend/FrontendAction.h"
#include "llvm/ADT/ArrayRef.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"

#include <memory>

namespace clcc_bench {

/// Parses and generates the module with clang's code generator, as our front
/// end does, under a stock CompilerInstance.
class CodeGenOnlyAction : public clang::ASTFrontendAction {
public:
  explicit CodeGenOnlyAction(llvm::LLVMContext &Context) : Context(Context) {}
  std::unique_ptr<llvm::Module> takeModule() { return std::move(Generated); }

protected:
  std::unique_ptr<clang::ASTConsumer> CreateASTConsumer(clang::CompilerInstance &CI, llvm::StringRef File) override {
    std::unique_ptr<clang::CodeGenerator> Generator(
        clang::CreateLLVMCodeGen(CI.getDiagnostics(), File, CI.getHeaderSearchOpts(), CI.getPreprocessorOpts(),
                                 CI.getCodeGenOpts(), Context));
    CodeGen = Generator.get();
    return Generator;
  }
  void EndSourceFileAction() override {
    if (CodeGen)
      Generated.reset(CodeGen->ReleaseModule());
  }

private:
  llvm::LLVMContext &Context;
  clang::CodeGenerator *CodeGen = nullptr;
  std::unique_ptr<llvm::Module> Generated;
};

/// The stock code generator in the shape compileStock takes.
struct StockCodeGen : CodeGenOnlyAction {
  explicit StockCodeGen(llvm::LLVMContext *Context) : CodeGenOnlyAction(*Context) {}
};

inline constexpr char Cl12[] = "-cl-std=CL1.2";

/// Runs Run on one source under a stock CompilerInstance set up from the
/// cc1 arguments Args (which name the input last); Output, when given,
/// receives what the action writes instead of a file.
inline bool runStock(clang::FrontendAction &Run, llvm::ArrayRef<const char *> Args, const char *Source,
                     std::unique_ptr<llvm::raw_pwrite_stream> Output = nullptr) {
  clang::CompilerInstance Instance;
  Instance.createDiagnostics(new clang::IgnoringDiagConsumer(), /*ShouldOwnClient=*/true);
  if (!clang::CompilerInvocation::CreateFromArgs(Instance.getInvocation(), Args, Instance.getDiagnostics()))
    return false;
  std::unique_ptr<llvm::MemoryBuffer> Buffer = llvm::MemoryBuffer::getMemBuffer(Source, "<source>");
  Instance.getFrontendOpts().Inputs = {
      clang::FrontendInputFile(Buffer->getMemBufferRef(), clang::InputKind(clang::Language::OpenCL))};
  if (Output)
    Instance.setOutputStream(std::move(Output));
  return Instance.ExecuteAction(Run);
}

/// "clang-14 -cc1 -triple spir -emit-llvm" with the language option Std
/// (OpenCL C 1.2 by default) of one source under a stock CompilerInstance,
/// with Action generating the module.
template <typename Action, const char *Std = Cl12>
std::unique_ptr<llvm::Module> compileStock(llvm::LLVMContext &Context, const char *Source) {
  const char *const Args[] = {"-triple", "spir", "-emit-llvm", Std, "-x", "cl", "<source>"};
  Action Run(&Context);
  if (!runStock(Run, Args, Source))
    return nullptr;
  return Run.takeModule();
}

} // namespace clcc_bench

#endif // CLCC_FRONTEND_BENCH_BENCHSTOCKFRONTEND_H
