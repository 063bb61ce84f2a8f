//===- ProgramLinkerTest.cpp - Linking objects and checking symbols -------===//

#include "CompilerTestSupport.h"

#include "llvm/IR/DiagnosticInfo.h"
#include "llvm/IR/LLVMContext.h"

#include "gtest/gtest.h"

using namespace clcc;
using namespace llvm;

namespace {

// Drives the link step through the C entry points and through ClccCompiler directly, and checks
// the status, the build log and what is left behind afterwards. A CompilerFixture supplies the
// compiler objects, and those of one fixture share an LLVMContext. That makes the context's
// diagnostic handler shared state, so two tests send it diagnostics after the linking object is
// gone. Inputs are compiled first and then handed to a new object that links them; the failures
// expected here return 58 and leave their text in that object's log.
TEST(ResolveDeclarationsTest, WhatMayStayUndefined) {
  struct Case {
    const char *What;
    const char *Module;
    int Status;
    // The whole log is compared, so order and count are fixed too. With both first and second
    // undefined only second is named, so constant variables are looked at before functions; of one
    // and two only one is named, so the check stops at its first error.
    const char *Log;
  } Cases[] = {
      {"a plain name", "declare void @helper()\n", 58, "error: Symbol definition not found: helper\n"},
      {"a mangled name", "declare float @_Z3sinf(float)\n", 0, ""},
      {"a name with two underscores", "declare void @__opencl_binop_and()\n", 0, ""},
      {"an intrinsic", "declare void @llvm.trap()\n", 0, ""},
      {"a constant variable", "@table = external addrspace(2) global i32\n", 58,
       "error: Symbol definition not found: table\n"},
      {"a global variable", "@data = external addrspace(1) global i32\n", 0, ""},
      {"a function and a constant variable", "declare void @first()\n@second = external addrspace(2) global i32\n",
       58, "error: Symbol definition not found: second\n"},
      {"two functions", "declare void @one()\ndeclare void @two()\n", 58, "error: Symbol definition not found: one\n"},
  };
  // A new fixture for each row keeps one row's messages out of the next row's log.
  for (const Case &C : Cases) {
    CompilerFixture Fixture;
    Fixture.compiler().setModule(parseModule(Fixture.compiler().getContext().getLLVMContext(), C.Module));
    EXPECT_EQ(Fixture.compiler().resolveDeclarations(), C.Status) << C.What;
    EXPECT_EQ(Fixture.log(), C.Log) << C.What;
  }
}

TEST(LinkModulesTest, DiagnosticsGoToTheLinkingLogOnlyWhileLinking) {
  CompilerFixture Fixture;
  clcc_compiler A = Fixture.create(), B = Fixture.create();
  ASSERT_EQ(clcc_compile(A, "void f(void) {}", "", 0, nullptr, nullptr), 0);
  ASSERT_EQ(clcc_compile(B, "void f(void) {}", "", 0, nullptr, nullptr), 0);
  clcc_compiler Linking = Fixture.create();
  // Both inputs define f, which gives the linker a duplicate symbol to report.
  clcc_compiler Inputs[] = {A, B};
  uint32_t Kind = 0;
  EXPECT_EQ(clcc_link(Linking, "", 2, Inputs, &Kind), 58);
  EXPECT_EQ(std::string(clcc_get_build_log(Linking)),
            "error: Linking globals named 'f': symbol multiply defined!\nerror: Linker failed.\n");
  EXPECT_TRUE(CompilerFixture::object(A).getModule()->getFunction("f")) << "the input keeps its module";

  // The compiler that linked goes; a later diagnostic of the shared context
  // must reach neither its freed log nor anyone else's, nor the streams.
  Fixture.destroy(Linking);
  LLVMContext &Shared = Fixture.compiler().getContext().getLLVMContext();
  // LLVMContext::diagnose exits the process on an error that no handler claims, so reaching the
  // next statement already shows that this one was taken.
  Shared.diagnose(DiagnosticInfoInlineAsm("a late diagnostic", DS_Error));
  Shared.diagnose(DiagnosticInfoInlineAsm("a late warning", DS_Warning));
  EXPECT_STREQ(clcc_get_build_log(A), "");
  EXPECT_STREQ(clcc_get_build_log(B), "");
}

/// Counts the diagnostics it is given.
struct CountingHandler : DiagnosticHandler {
  explicit CountingHandler(unsigned &Count) : Count(Count) {}
  bool handleDiagnostics(const DiagnosticInfo &) override {
    ++Count;
    // True marks the diagnostic as handled, which keeps LLVMContext from printing it.
    return true;
  }
  // Held by reference because the context takes ownership of the handler while the test still has
  // to read the count.
  unsigned &Count;
};

TEST(LinkModulesTest, TheHandlerBeforeTheLinkIsBackAfterIt) {
  CompilerFixture Fixture;
  LLVMContext &Shared = Fixture.compiler().getContext().getLLVMContext();
  unsigned Seen = 0;
  Shared.setDiagnosticHandler(std::make_unique<CountingHandler>(Seen));

  clcc_compiler A = Fixture.create(), B = Fixture.create();
  ASSERT_EQ(clcc_compile(A, "void h(void) {} void f(void) {}", "", 0, nullptr, nullptr), 0);
  ASSERT_EQ(clcc_compile(B, "void f(void) {}", "", 0, nullptr, nullptr), 0);
  const std::string Before = printedModule(*CompilerFixture::object(B).getModule());
  // The handler has to come back on both ways out: A alone links with 0, while A and B both define
  // f and end in 58.
  for (bool Fails : {false, true}) {
    clcc_compiler Linking = Fixture.create();
    std::vector<clcc_compiler> Inputs{A};
    if (Fails)
      Inputs.push_back(B);
    uint32_t Kind = 0;
    EXPECT_EQ(clcc_link(Linking, "-create-library", Inputs.size(), Inputs.data(), &Kind), Fails ? 58 : 0);
    EXPECT_EQ(Seen, 0u) << "the link's diagnostics went to its own log";
    Fixture.destroy(Linking);
    Shared.diagnose(DiagnosticInfoInlineAsm("after the link", DS_Warning));
    EXPECT_EQ(Seen, 1u) << (Fails ? "after a failed link" : "after a link");
    // Back to zero, so that the second round can again tell a diagnostic leaked by the link from
    // the one sent after it.
    Seen = 0;
  }
  EXPECT_EQ(printedModule(*CompilerFixture::object(B).getModule()), Before) << "a failed link leaves its input as it was";
}

TEST(LinkModulesTest, InputsWithoutModulesOrFromAnotherContext) {
  CompilerFixture Fixture, Elsewhere;
  clcc_compiler Empty = Fixture.create();
  clcc_compiler Foreign = Elsewhere.create();
  ASSERT_EQ(clcc_compile(Foreign, "void f(void) {}", "", 0, nullptr, nullptr), 0);
  // Empty was never given a source, and Foreign's module lives in another LLVMContext. Both are
  // turned down with the closing message alone.
  for (clcc_compiler Input : {Empty, Foreign}) {
    clcc_compiler Linking = Fixture.create();
    uint32_t Kind = 0;
    EXPECT_EQ(clcc_link(Linking, "", 1, &Input, &Kind), 58);
    EXPECT_STREQ(clcc_get_build_log(Linking), "error: Linker failed.\n");
  }
}

TEST(LinkModulesTest, IntermediateBitcodeSkipsTheDeclarationCheck) {
  CompilerFixture Fixture;
  clcc_compiler Input = Fixture.create();
  ASSERT_EQ(clcc_compile(Input, "void missing(void); kernel void k(void) { missing(); }", "", 0, nullptr, nullptr), 0);
  // "-emit=bc" is a developer option of compile and build lists: a compiler
  // object of the same context made with the developer class, whose options
  // add up over both lists.
  ClccOptions Options(ClccTargetDesc(), /*Developer=*/true);
  ClccCompiler Linking(Fixture.compiler().getContext(), Options);
  ASSERT_EQ(Options.parseOptionText("-emit=bc", ModeBuild), 0) << Options.getBuildLog();
  ASSERT_EQ(Options.parseOptionText("", ModeLink), 0) << Options.getBuildLog();
  // missing is a plain undefined name like helper in the first test, for which resolveDeclarations
  // returns 58. Status 0 with an empty log therefore shows that this link left the check out.
  EXPECT_EQ(Linking.link({&CompilerFixture::object(Input)}), 0) << Options.getBuildLog();
  EXPECT_EQ(Linking.getProgramKind(), 1u);
  EXPECT_EQ(Options.getBuildLog(), "");
  EXPECT_EQ(Linking.getModule()->getName(), "Common module");
}

} // namespace
