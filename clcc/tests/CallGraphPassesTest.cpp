//===- CallGraphPassesTest.cpp - noduplicate marking, recursion check -----===//

#include "CompilerTestSupport.h"

#include "clcc/ContainsRecursionPass.h"
#include "clcc/NoDuplicatePass.h"

#include "llvm/IR/DiagnosticInfo.h"
#include "llvm/IR/DiagnosticPrinter.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Verifier.h"

#include "gtest/gtest.h"

using namespace clcc;
using namespace llvm;

namespace {

/// Runs the noduplicate marking on a module; whether it reported a change.
bool markNoDuplicate(Module &M) {
  // The manager owns the pass from add() on and deletes it, so the raw new needs no matching
  // delete. run() returns true if a pass reports having modified the module.
  legacy::PassManager Manager;
  Manager.add(new NoDuplicatePass());
  return Manager.run(M);
}

// The mark has to climb a whole call chain: barrier carries it in the source, g gets it from
// calling barrier, and kernel gets it from g although it never calls barrier itself. The function
// other calls nothing and must stay unmarked.
TEST(NoDuplicatePassTest, SpreadsFromCalleesToCallers) {
  LLVMContext Context;
  std::unique_ptr<Module> M = parseModule(Context, R"(
declare void @barrier() noduplicate
define void @g() {
  call void @barrier()
  ret void
}
define void @kernel() {
  call void @g()
  ret void
}
define void @other() {
  ret void
}
)");
  EXPECT_TRUE(markNoDuplicate(*M));
  EXPECT_TRUE(M->getFunction("g")->hasFnAttribute(Attribute::NoDuplicate));
  EXPECT_TRUE(M->getFunction("kernel")->hasFnAttribute(Attribute::NoDuplicate));
  EXPECT_FALSE(M->getFunction("other")->hasFnAttribute(Attribute::NoDuplicate));
}

// A callee's mark counts only when the call names that function directly. Through a cast or a
// function pointer the callee is not looked up, so only an attribute on the call itself could mark
// the caller.
TEST(NoDuplicatePassTest, CallSitesCountByTheirOwnMarkOnly) {
  LLVMContext Context;
  std::unique_ptr<Module> M = parseModule(Context, R"(
declare void @barrier() noduplicate
declare void @plain()
define void @through_cast() {
  call void bitcast (void ()* @barrier to void (i32)*)(i32 0)
  ret void
}
define void @through_pointer(void ()* %f) {
  call void %f()
  ret void
}
define void @marked_site() {
  call void @plain() noduplicate
  ret void
}
)");
  // The change reported here comes from marked_site alone, as none of the other functions gains
  // the attribute.
  EXPECT_TRUE(markNoDuplicate(*M));
  EXPECT_FALSE(M->getFunction("through_cast")->hasFnAttribute(Attribute::NoDuplicate));
  EXPECT_FALSE(M->getFunction("through_pointer")->hasFnAttribute(Attribute::NoDuplicate));
  EXPECT_TRUE(M->getFunction("marked_site")->hasFnAttribute(Attribute::NoDuplicate));
  // Marks move from callee to caller, never down: the attribute on one call of plain says nothing
  // about plain itself.
  EXPECT_FALSE(M->getFunction("plain")->hasFnAttribute(Attribute::NoDuplicate));
}

TEST(NoDuplicatePassTest, NothingToMarkIsNoChange) {
  LLVMContext Context;
  std::unique_ptr<Module> M = parseModule(Context, R"(
declare void @plain()
define void @k() {
  call void @plain()
  ret void
}
)");
  EXPECT_FALSE(markNoDuplicate(*M));
  EXPECT_FALSE(M->getFunction("k")->hasFnAttribute(Attribute::NoDuplicate));
}

TEST(NoDuplicatePassTest, RegisteredUnderItsArgument) {
  initializeNoDuplicatePass(*PassRegistry::getPassRegistry());
  // The lookup is by the address of ID and gives null for an unregistered pass, so registration
  // comes first and the pointer is asserted before use.
  const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(&NoDuplicatePass::ID);
  ASSERT_TRUE(Info);
  EXPECT_EQ(Info->getPassArgument(), "noduplicate");
  EXPECT_EQ(Info->getPassName(), "Mark functions as noduplicate");
  EXPECT_TRUE(Info->isCFGOnlyPass());
  EXPECT_TRUE(Info->isAnalysis());
  // No pass manager takes this instance, so the unique_ptr has to free it.
  std::unique_ptr<Pass> Made(Info->createPass());
  // The instance reports its own name, which differs from the one stored at registration.
  EXPECT_EQ(Made->getPassName(), "Add noduplicate attribute");
}

TEST(RecursionCheckTest, ReportsTheFirstRecursiveComponent) {
  const char *const Header = "error: the OpenCL program contains recursion.\n"
                             "The following functions can call themselves:\n";
  const char *const Footer = "An OpenCL module cannot contain recursion.\n\n";
  struct Case {
    const char *What;
    const char *Module;
    // One name per line, indented by two spaces, with the callee ahead of its caller: when a calls
    // b and b calls a, the walk enters at a and the list reads b, then a. With separate cycles x
    // and y, only x is listed.
    const char *Listed; // null: no report
  } Cases[] = {
      {"a function that calls itself", "define void @f() {\n call void @f()\n ret void\n}\n", "  f\n"},
      {"two functions calling each other",
       "define void @a() {\n call void @b()\n ret void\n}\n"
       "define void @b() {\n call void @a()\n ret void\n}\n",
       "  b\n  a\n"},
      {"two separate cycles",
       "define void @x() {\n call void @x()\n ret void\n}\n"
       "define void @y() {\n call void @y()\n ret void\n}\n",
       "  x\n"},
      {"a cycle below a caller",
       "define void @k() {\n call void @p()\n ret void\n}\n"
       "define internal void @p() {\n call void @q()\n ret void\n}\n"
       "define internal void @q() {\n call void @p()\n ret void\n}\n",
       "  q\n  p\n"},
      {"calls of declarations only",
       "declare void @d()\ndefine void @f() {\n call void @d()\n call void @d()\n ret void\n}\n", nullptr},
      {"an internal cycle nothing reaches",
       "define internal void @p() {\n call void @q()\n ret void\n}\n"
       "define internal void @q() {\n call void @p()\n ret void\n}\n"
       "define void @k() {\n ret void\n}\n",
       nullptr},
      {"no recursion",
       "define void @leaf() {\n ret void\n}\ndefine void @k() {\n call void @leaf()\n call void @leaf()\n ret void\n}\n",
       nullptr},
      {"an intrinsic called twice",
       "declare float @llvm.fabs.f32(float)\n"
       "define float @k(float %x) {\n %a = call float @llvm.fabs.f32(float %x)\n"
       " %b = call float @llvm.fabs.f32(float %a)\n ret float %b\n}\n",
       nullptr},
  };
  // A new fixture for each case keeps the log free of earlier reports, which the exact comparisons
  // below depend on.
  for (const Case &C : Cases) {
    CompilerFixture Fixture;
    ClccCompiler &Compiler = Fixture.compiler();
    // The module must be parsed in the compiler's own LLVMContext, because LLVM types and
    // constants cannot be mixed between contexts.
    Compiler.setModule(parseModule(Compiler.getContext().getLLVMContext(), C.Module));
    // For f this is the header, the line with f and the footer. Without recursion it is empty, so
    // the log must then hold nothing at all.
    const std::string Report = C.Listed ? std::string(Header) + C.Listed + Footer : std::string();
    EXPECT_EQ(checkRecursion(*Compiler.getModule(), Compiler), C.Listed != nullptr) << C.What;
    EXPECT_EQ(Fixture.log(), Report) << C.What;
    // The optimiser's step fails with 3 and adds nothing of its own. Without
    // a sequence: tail calls would become loops.
    ASSERT_EQ(Compiler.getOptions().parseOptionText("-cl-opt-disable", ModeBuild), 0);
    EXPECT_EQ(Compiler.optimize(), C.Listed ? 3 : 0) << C.What;
    // optimize() repeats the check on the same module and appends to the same log, so a recursive
    // case shows its report twice.
    EXPECT_EQ(Fixture.log(), Report + Report) << C.What;
  }
}

TEST(RecursionCheckTest, BuildsFailWithTheMappedStatus) {
  CompilerFixture Fixture;
  // Not a tail call, which the optimiser would turn into a loop.
  const char *Source = "int f(int n) { return n ? f(n - 1) * f(n - 2) : 0; }\n"
                       "kernel void k(global int *p) { p[0] = f(p[1]); }\n";
  // Recursion must fail the build with the optimiser's sequence disabled and with default options
  // alike. The status is 14 here, not the 3 that optimize() returns.
  for (const char *Options : {"-cl-opt-disable", ""}) {
    clcc_compiler Compiler = Fixture.create();
    EXPECT_EQ(clcc_build(Compiler, Source, Options), 14) << Options;
    const std::string Log = clcc_get_build_log(Compiler);
    // A search, not an equality check, so other text in the build log does not matter.
    EXPECT_NE(Log.find("error: the OpenCL program contains recursion.\n"
                       "The following functions can call themselves:\n  f\n"
                       "An OpenCL module cannot contain recursion.\n\n"),
              std::string::npos)
        << Log;
  }
}

/// Keeps the text of every diagnostic.
struct CollectingHandler : DiagnosticHandler {
  // The context takes ownership of the handler, so results go into the caller's vector, which must
  // outlive every diagnostic sent.
  explicit CollectingHandler(std::vector<std::pair<DiagnosticSeverity, std::string>> &Seen) : Seen(Seen) {}
  bool handleDiagnostics(const DiagnosticInfo &Diagnostic) override {
    std::string Text;
    raw_string_ostream OS(Text);
    DiagnosticPrinterRawOStream Printer(OS);
    Diagnostic.print(Printer);
    Seen.emplace_back(Diagnostic.getSeverity(), OS.str());
    // True means handled, which stops LLVM from printing the diagnostic itself.
    return true;
  }
  std::vector<std::pair<DiagnosticSeverity, std::string>> &Seen;
};

TEST(RecursionCheckTest, CreatedByNameItWarnsThroughTheContext) {
  LLVMContext Context;
  std::vector<std::pair<DiagnosticSeverity, std::string>> Seen;
  Context.setDiagnosticHandler(std::make_unique<CollectingHandler>(Seen));
  std::unique_ptr<Module> M = parseModule(Context, "define void @f() {\n call void @f()\n ret void\n}\n");

  // Nothing is initialised by hand here: the lookup relies on the registration made at load time.
  const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(&ContainsRecursionPass::ID);
  ASSERT_TRUE(Info) << "registered when the library is loaded";
  EXPECT_EQ(Info->getPassArgument(), "contains-recursion");
  EXPECT_EQ(Info->getPassName(), "Contains recursion pass");
  EXPECT_FALSE(Info->isCFGOnlyPass());
  EXPECT_FALSE(Info->isAnalysis());
  legacy::PassManager Manager;
  Manager.add(Info->createPass());
  // Finding recursion is not a change to the module, so run() returns false even though the
  // warning was issued.
  EXPECT_FALSE(Manager.run(*M));
  // Asserted, since the next checks index the first element.
  ASSERT_EQ(Seen.size(), 1u);
  EXPECT_EQ(Seen[0].first, DS_Warning);
  // Unlike the compiler's log, the text has no "error: " prefix, as the severity is carried
  // separately, and it ends in one newline instead of two.
  EXPECT_EQ(Seen[0].second, "the OpenCL program contains recursion.\nThe following functions can call themselves:\n"
                            "  f\nAn OpenCL module cannot contain recursion.\n");
}

} // namespace
