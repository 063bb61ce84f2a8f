//===- OutsideFrontendTest.cpp - The attributes in another clang parse ----===//
//
// The compiler's attributes live in clang's process-wide plugin registry. A
// parse that is not the compiler's front end (another clang user in the same
// process) sees them as unknown attributes.
//
//===----------------------------------------------------------------------===//

#include "frontend_ext/GpuFrontendExtension.h"

#include "clang/Frontend/CompilerInstance.h"
#include "clang/Frontend/CompilerInvocation.h"
#include "clang/Frontend/FrontendActions.h"
#include "clang/Frontend/TextDiagnosticBuffer.h"
#include "clang/Lex/PreprocessorOptions.h"
#include "llvm/Support/MemoryBuffer.h"

#include "gmock/gmock.h"
#include "gtest/gtest.h"

using namespace clang;
using ::testing::ElementsAre;

namespace {

// Parses the source with clang's plain syntax-only action and returns the warning texts in the
// order they were issued. Setup failures and any error diagnostics are reported as test failures,
// but the warnings are still returned.
std::vector<std::string> stockParseWarnings(const char *Source) {
  // Diags takes ownership of this buffer. It serves the argument parsing alone, so its messages
  // are not part of the result.
  auto *Buffer = new TextDiagnosticBuffer();
  IntrusiveRefCntPtr<DiagnosticsEngine> Diags =
      CompilerInstance::createDiagnostics(new DiagnosticOptions(), Buffer, /*ShouldOwnClient=*/true);
  auto Invocation = std::make_shared<CompilerInvocation>();
  const char *Args[] = {"-triple", "spir", "-x", "cl", "-cl-std=CL2.0", "-fsyntax-only", "input.cl"};
  EXPECT_TRUE(CompilerInvocation::CreateFromArgs(*Invocation, Args, *Diags));
  // Maps the name "input.cl" to memory, so no such file has to exist. The buffer does not copy the
  // text: Source must stay alive until the parse has ended.
  Invocation->getPreprocessorOpts().addRemappedFile("input.cl", llvm::MemoryBuffer::getMemBuffer(Source).release());

  CompilerInstance Instance;
  Instance.setInvocation(Invocation);
  // A second buffer for the parse itself. Its known type is what makes the static_cast below
  // valid.
  Instance.createDiagnostics(new TextDiagnosticBuffer(), /*ShouldOwnClient=*/true);
  auto *Client = static_cast<TextDiagnosticBuffer *>(Instance.getDiagnostics().getClient());
  SyntaxOnlyAction Action;
  EXPECT_TRUE(Instance.ExecuteAction(Action));
  // The instance owns the client, so the texts are copied out before both go away.
  std::vector<std::string> Warnings;
  for (auto It = Client->warn_begin(); It != Client->warn_end(); ++It)
    Warnings.push_back(It->second);
  EXPECT_EQ(Client->err_begin(), Client->err_end());
  return Warnings;
}

TEST(OutsideFrontendTest, AttributesAreUnknown) {
  // ElementsAre checks count and order: one warning for each attribute, in source order, and
  // nothing more for the call of f.
  EXPECT_THAT(stockParseWarnings("kernel __attribute__((zov_thread_limit_hint(64))) void k(void) {}\n"
                                 "void f(void) __attribute__((opencl_extension(\"cl_khr_fp64\"), opencl_version(2)));\n"
                                 "kernel void g(void) { f(); }\n"),
              ElementsAre("unknown attribute 'zov_thread_limit_hint' ignored",
                          "unknown attribute 'opencl_extension' ignored",
                          "unknown attribute 'opencl_version' ignored"));
}

} // namespace
