//===- IRPassChangeTest.cpp - What the IR-level passes report as changed --===//
//
// The pass manager runs later passes on what an earlier one reports: a pass
// that changes the module and says it did not leaves stale analyses behind.
// Each case runs one pass through the legacy pass manager and checks the
// report and that the output verifies.
//
//===----------------------------------------------------------------------===//

#include "IRTestUtil.h"
#include "SarvothIRPasses.h"

#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Pass.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

using namespace llvm;

namespace {

// Runs one IR pass per table row on a freshly parsed module and compares the pass manager's return
// value with the change the row expects. A row couples a factory for the pass with the module text
// and the expected report. The texts are assembled as strings at the top of the test and stay
// alive through the loop, since rows hold just pointers to their characters. After each run the
// module is verified, whatever the report was.
struct ChangeCase {
  const char *What;
  // A plain function pointer, called once per row, because the pass manager takes ownership of the
  // pass it is given and deletes it.
  Pass *(*Make)();
  const char *IR;
  bool Changed;
};

Pass *makeLDVarTranslator() { return createSarvothLDVarTranslatorPass(); }
Pass *makeSinkEpilogue() { return createSarvothSinkEpiloguePass(); }
Pass *makeTextureSkip() { return createSarvothTextureSkipPass(); }

constexpr const char *LoadDecls = R"(
declare float @llvm.sarvoth.ld.var.f32(i32, i32)
declare i32 @llvm.sarvoth.ldvar.perspective()
declare i32 @llvm.sarvoth.ldvar.center(i32)
declare void @sink(float)
)";

constexpr const char *EpilogueDecl = "declare void @llvm.sarvoth.viewport.transform.stcvt(<4 x float>, i32)\n";

TEST(IRPassChangeTest, PassesReportWhatTheyChanged) {
  // The usual chain: the perspective call feeds the center call, whose result is the mode operand
  // of the load.
  const std::string Load = std::string(LoadDecls) + R"(
define void @f(i32 %loc) {
  %p = call i32 @llvm.sarvoth.ldvar.perspective()
  %c = call i32 @llvm.sarvoth.ldvar.center(i32 %p)
  %v = call float @llvm.sarvoth.ld.var.f32(i32 %c, i32 %loc)
  call void @sink(float %v)
  ret void
})";
  // The mode call has no user here, yet a change is expected: the report does not depend on
  // finding a load.
  const std::string ModesOnly = std::string(LoadDecls) + R"(
define void @f() {
  %p = call i32 @llvm.sarvoth.ldvar.perspective()
  ret void
})";
  // The mode comes from the parameter %m, so there is no mode call to trace it to and the load
  // must be left as it is.
  const std::string UnusableLoad = std::string(LoadDecls) + R"(
define void @f(i32 %m, i32 %loc) {
  %v = call float @llvm.sarvoth.ld.var.f32(i32 %m, i32 %loc)
  call void @sink(float %v)
  ret void
})";
  const std::string EpilogueInPlace = std::string(EpilogueDecl) + R"(
define void @f(<4 x float> %p) {
  call void @llvm.sarvoth.viewport.transform.stcvt(<4 x float> %p, i32 0)
  ret void
})";
  const std::string EpilogueUnused = std::string(EpilogueDecl) + "define void @f() {\n  ret void\n}\n";
  // A lookup nothing needs, its skip flag (bit 28) already set or not.
  auto Fragment = [](const char *Word) {
    return std::string("declare float @llvm.sarvoth.texture.f32(float, float, i32, i32, i32, ...)\n"
                       "define float @f(float %u) {\n"
                       "  %t = call float (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.f32(float %u, "
                       "float %u, i32 ") +
           Word + ", i32 0, i32 0)\n  ret float %t\n}\n!fragment.shaders = !{!0}\n!0 = !{float (float)* @f}\n";
  };
  // 24576 is 6 << 12, with bit 28 clear. 268460032 is the same word with bit 28 set: 268435456 +
  // 24576.
  const std::string LookupUnflagged = Fragment("24576"), LookupFlagged = Fragment("268460032");
  const std::string NoLookup = "define void @f() {\n  ret void\n}\n!fragment.shaders = !{!0}\n!0 = !{void ()* @f}\n";
  // Two rows expect a report of change where the input is already in its final shape: the epilogue
  // call in front of the return and the flagged lookup. Over-reporting costs repeated analysis,
  // while under-reporting leaves stale results.
  const ChangeCase Cases[] = {
      {"a varying load and its modes", makeLDVarTranslator, Load.c_str(), true},
      {"mode calls no load reads", makeLDVarTranslator, ModesOnly.c_str(), true},
      {"a load whose mode is no mode call", makeLDVarTranslator, UnusableLoad.c_str(), false},
      {"no varying loads", makeLDVarTranslator, "define void @f() {\n  ret void\n}\n", false},
      {"an epilogue call already in place", makeSinkEpilogue, EpilogueInPlace.c_str(), true},
      {"an epilogue nothing calls", makeSinkEpilogue, EpilogueUnused.c_str(), false},
      {"no epilogue", makeSinkEpilogue, "define void @f() {\n  ret void\n}\n", false},
      {"a lookup to flag", makeTextureSkip, LookupUnflagged.c_str(), true},
      {"a lookup flagged before", makeTextureSkip, LookupFlagged.c_str(), true},
      {"a fragment shader without lookups", makeTextureSkip, NoLookup.c_str(), false},
  };
  for (const ChangeCase &C : Cases) {
    SCOPED_TRACE(C.What);
    // A context per row keeps types and metadata apart, and being declared first it outlives the
    // module.
    LLVMContext Context;
    std::unique_ptr<Module> M = sarvoth_test::parse(Context, C.IR);
    ASSERT_TRUE(M);
    legacy::PassManager PM;
    PM.add(C.Make());
    EXPECT_EQ(PM.run(*M), C.Changed);
    std::string Errors;
    raw_string_ostream OS(Errors);
    // verifyModule returns true when the module is broken, hence the inverted expectation.
    EXPECT_FALSE(verifyModule(*M, &OS)) << OS.str();
  }
}

} // namespace
