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
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/MemoryBuffer.h"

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

/// "clang-14 -cc1 -triple spir -emit-llvm" with the language option Std
/// (OpenCL C 1.2 by default) of one source under a stock CompilerInstance,
/// with Action generating the module.
template <typename Action, const char *Std = Cl12>
std::unique_ptr<llvm::Module> compileStock(llvm::LLVMContext &Context, const char *Source) {
  clang::CompilerInstance Instance;
  Instance.createDiagnostics(new clang::IgnoringDiagConsumer(), /*ShouldOwnClient=*/true);
  const char *const Args[] = {"-triple", "spir", "-emit-llvm", Std, "-x", "cl", "<source>"};
  if (!clang::CompilerInvocation::CreateFromArgs(Instance.getInvocation(), Args, Instance.getDiagnostics()))
    return nullptr;
  std::unique_ptr<llvm::MemoryBuffer> Buffer = llvm::MemoryBuffer::getMemBuffer(Source, "<source>");
  Instance.getFrontendOpts().Inputs = {
      clang::FrontendInputFile(Buffer->getMemBufferRef(), clang::InputKind(clang::Language::OpenCL))};
  Action Run(&Context);
  if (!Instance.ExecuteAction(Run))
    return nullptr;
  return Run.takeModule();
}

} // namespace clcc_bench

#endif // CLCC_FRONTEND_BENCH_BENCHSTOCKFRONTEND_H
