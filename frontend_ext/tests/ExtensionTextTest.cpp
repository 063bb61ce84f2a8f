//===- ExtensionTextTest.cpp - Extension texts attached by the compiler ---===//
//
// The built-in declarations attach extension texts to the functions they
// declare. Here a consumer attaches one as soon as a declaration is parsed,
// in a parse that runs the extension's consumer after it, as the front end
// does.
//
//===----------------------------------------------------------------------===//

#include "frontend_ext/GpuFrontendExtension.h"

#include "clang/AST/ASTConsumer.h"
#include "clang/AST/Decl.h"
#include "clang/Frontend/CompilerInstance.h"
#include "clang/Frontend/CompilerInvocation.h"
#include "clang/Frontend/FrontendAction.h"
#include "clang/Frontend/MultiplexConsumer.h"
#include "clang/Frontend/TextDiagnosticBuffer.h"
#include "clang/Lex/PreprocessorOptions.h"
#include "clang/Sema/Sema.h"
#include "llvm/Support/MemoryBuffer.h"

#include "gmock/gmock.h"
#include "gtest/gtest.h"

using namespace clang;
using ::testing::ElementsAre;

namespace {

/// Attaches the text "cl_zov_core_id" to every function named "gated" and
/// remembers what the reader gives back.
class AttachingConsumer : public ASTConsumer {
public:
  // Both references are borrowed: GatedParse passes its own extension object and its caller's
  // vector, and these must outlive the consumer.
  AttachingConsumer(fext::GpuFrontendExtension &Ext, std::vector<std::string> &Read) : Ext(Ext), Read(Read) {}

  bool HandleTopLevelDecl(DeclGroupRef Group) override {
    for (Decl *D : Group)
      if (auto *Function = dyn_cast<FunctionDecl>(D)) {
        if (Function->getName() == "gated")
          fext::attachOpenCLExtension(*Ext.getSema(), *Function, "cl_zov_core_id");
        llvm::Optional<llvm::StringRef> Text = fext::getOpenCLExtension(*Function);
        Read.push_back(Function->getName().str() + "=" + (Text ? Text->str() : "<none>"));
      }
    // Returning false would stop the parse at this declaration.
    return true;
  }

private:
  fext::GpuFrontendExtension &Ext;
  std::vector<std::string> &Read;
};

class GatedParse : public ASTFrontendAction {
public:
  explicit GatedParse(std::vector<std::string> &Read) : Read(Read) {}

protected:
  std::unique_ptr<ASTConsumer> CreateASTConsumer(CompilerInstance &CI, llvm::StringRef) override {
    Ext.installPreprocessorCallbacks(CI.getPreprocessor());
    std::vector<std::unique_ptr<ASTConsumer>> Consumers;
    // MultiplexConsumer calls its consumers in order, so the text is on the function before the
    // extension's own consumer sees it.
    Consumers.push_back(std::make_unique<AttachingConsumer>(Ext, Read));
    Consumers.push_back(Ext.createConsumer());
    return std::make_unique<MultiplexConsumer>(std::move(Consumers));
  }
  void ExecuteAction() override {
    CompilerInstance &CI = getCompilerInstance();
    // The base ExecuteAction creates a Sema only if none exists. Making it here lets the extension
    // attach to it before the first declaration is parsed; otherwise getSema() would have nothing
    // to give to AttachingConsumer.
    CI.createSema(getTranslationUnitKind(), nullptr);
    Ext.attachSema(CI.getSema());
    ASTFrontendAction::ExecuteAction();
    // Detached while the Sema still exists, since the compiler instance destroys it when the
    // source file ends.
    Ext.detachSema();
  }

private:
  fext::GpuFrontendExtension Ext{fext::OpenCLExtensionSet().set()};
  std::vector<std::string> &Read;
};

TEST(ExtensionTextTest, AttachedTextGatesCalls) {
  const char *Source = "void gated(void);\n"
                       "void open(void);\n"
                       "kernel void before(void) { gated(); open(); }\n"
                       "#pragma OPENCL EXTENSION cl_zov_core_id : enable\n"
                       "kernel void after(void) { gated(); }\n";
  // The diagnostics engine owns this buffer, so the pointer is valid for as long as Instance
  // lives.
  auto *Buffer = new TextDiagnosticBuffer();
  CompilerInstance Instance;
  Instance.createDiagnostics(Buffer, /*ShouldOwnClient=*/true);
  const char *Args[] = {"-triple", "spir", "-x", "cl", "-cl-std=CL1.2", "-fsyntax-only", "input.cl"};
  ASSERT_TRUE(CompilerInvocation::CreateFromArgs(Instance.getInvocation(), Args, Instance.getDiagnostics()));
  // The program is served from memory under the name input.cl, so no such file is needed on disk.
  // The buffer does not copy the text, which is a literal and outlives it.
  Instance.getPreprocessorOpts().addRemappedFile("input.cl", llvm::MemoryBuffer::getMemBuffer(Source).release());

  std::vector<std::string> Read;
  GatedParse Action(Read);
  Instance.ExecuteAction(Action);

  EXPECT_THAT(Read, ElementsAre("gated=cl_zov_core_id", "open=<none>", "before=<none>", "after=<none>"));
  std::vector<std::string> Errors;
  for (auto It = Buffer->err_begin(); It != Buffer->err_end(); ++It)
    Errors.push_back(It->second);
  EXPECT_THAT(Errors, ElementsAre("Using 'gated' function requires the extension 'cl_zov_core_id' to be enabled"));
  ASSERT_EQ(Buffer->err_end() - Buffer->err_begin(), 1);
  // Reported at the opening parenthesis of the first call.
  PresumedLoc Where = Instance.getSourceManager().getPresumedLoc(Buffer->err_begin()->first);
  EXPECT_EQ(Where.getLine(), 3u);
  EXPECT_EQ(Where.getColumn(), 33u);
}

} // namespace
