//===- MathBifsTest.cpp - Native math under relaxed options ---------------===//

#include "CompilerTestSupport.h"

#include "clcc/ReplaceIntrinsicBifsPass.h"
#include "clcc/ReplaceMathBifsPass.h"

#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Verifier.h"
#include "llvm/PassInfo.h"
#include "llvm/PassRegistry.h"

#include "gtest/gtest.h"

using namespace clcc;
using namespace llvm;

namespace {

// Checks that calls to accurate math builtins are redirected to their native_ forms, and that the
// intrinsic replacement can pick up the result. Most tests hand a module body to run, which puts
// this layout and triple in front, applies the passes, verifies the module and returns its printed
// text. The tests then search that text for names that must be present or gone. The order matters:
// the native replacement runs first, because the fast intrinsics are reached through the native
// names. Further tests cover name collisions, pass registration and the list of accepted names.
const char *const Layout = "target datalayout = \"e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64\"\n"
                           "target triple = \"sarvoth32\"\n";

struct MathRun {
  // Result of the native replacement alone; the intrinsic replacement never affects it.
  bool Changed = false;
  std::string Text;
};

/// The native math replacement, then the intrinsic replacement when asked,
/// as the optimiser appends them; the module must verify.
MathRun run(StringRef Body, bool WithIntrinsics = false) {
  // Declared before the module because the module must be destroyed before its context.
  LLVMContext Context;
  std::unique_ptr<Module> M = parseModule(Context, std::string(Layout) + Body.str());
  // A body that does not parse yields an empty text and Changed false, so a check for an expected
  // piece then fails instead of using a null module.
  if (!M)
    return {};
  legacy::PassManager Manager;
  Manager.add(new ReplaceMathBifsPass());
  MathRun Result;
  Result.Changed = Manager.run(*M);
  if (WithIntrinsics) {
    // A second manager keeps this run out of Changed, and its result is deliberately not stored.
    legacy::PassManager Intrinsics;
    Intrinsics.add(new ReplaceIntrinsicBifsPass());
    Intrinsics.run(*M);
  }
  std::string Errors;
  raw_string_ostream OS(Errors);
  // verifyModule returns true when the module is broken, and OS then carries the reason.
  EXPECT_FALSE(verifyModule(*M, &OS)) << OS.str();
  Result.Text = printedModule(*M);
  // LLVM appends a numeric suffix when a name is already taken. Such a name would link to no
  // builtin, so each run through this helper checks for it.
  EXPECT_EQ(Result.Text.find(".1("), std::string::npos) << "a suffixed name\n" << Result.Text;
  return Result;
}

bool contains(const std::string &Text, StringRef Piece) { return Text.find(Piece.str()) != std::string::npos; }

TEST(MathBifsTest, RenamesTheCalledMathBuiltins) {
  // Present must occur in the printed module and Absent must not. Where a call is renamed, Absent
  // is the old name, which shows that its declaration has gone too; where nothing changes it is
  // "native". The new mangled name counts the prefix in its length: "sin" has 3 letters and
  // "native_sin" has 10, so _Z3sinf becomes _Z10native_sinf, and the argument suffix is kept.
  struct Case {
    const char *What;
    const char *Body;
    bool Changed;
    const char *Present;
    const char *Absent;
  } Cases[] = {
      {"sin of a float", "declare float @_Z3sinf(float)\n"
                         "define float @k(float %x) {\n  %r = call float @_Z3sinf(float %x)\n  ret float %r\n}\n",
       true, "call float @_Z10native_sinf(float %x)", "@_Z3sinf"},
      {"sin of a double", "declare double @_Z3sind(double)\n"
                          "define double @k(double %x) {\n  %r = call double @_Z3sind(double %x)\n  ret double %r\n}\n",
       false, "call double @_Z3sind(double %x)", "native"},
      {"sin of a double2", "declare <2 x double> @_Z3sinDv2_d(<2 x double>)\n"
                           "define <2 x double> @k(<2 x double> %x) {\n"
                           "  %r = call <2 x double> @_Z3sinDv2_d(<2 x double> %x)\n  ret <2 x double> %r\n}\n",
       true, "call <2 x double> @_Z10native_sinDv2_d(<2 x double> %x)", "@_Z3sin"},
      {"powr of two floats", "declare float @_Z4powrff(float, float)\n"
                             "define float @k(float %x) {\n"
                             "  %r = call float @_Z4powrff(float %x, float %x)\n  ret float %r\n}\n",
       true, "call float @_Z11native_powrff(float %x, float %x)", "@_Z4powr"},
      {"tan, which the intrinsics lack", "declare <4 x float> @_Z3tanDv4_f(<4 x float>)\n"
                                         "define <4 x float> @k(<4 x float> %x) {\n"
                                         "  %r = call <4 x float> @_Z3tanDv4_f(<4 x float> %x)\n"
                                         "  ret <4 x float> %r\n}\n",
       true, "@_Z10native_tanDv4_f(", "@_Z3tan"},
      {"pow", "declare float @_Z3powff(float, float)\n"
              "define float @k(float %x) {\n  %r = call float @_Z3powff(float %x, float %x)\n  ret float %r\n}\n",
       false, "@_Z3powff", "native"},
      {"log1p", "declare float @_Z5log1pf(float)\n"
                "define float @k(float %x) {\n  %r = call float @_Z5log1pf(float %x)\n  ret float %r\n}\n",
       false, "@_Z5log1pf", "native"},
      {"a name beginning with __", "declare float @__sin(float)\n"
                                   "define float @k(float %x) {\n  %r = call float @__sin(float %x)\n  ret float %r\n}\n",
       false, "@__sin", "native"},
      {"a call through a cast", "declare float @_Z3sinf(float)\n"
                                "define float @k(i32 %x) {\n"
                                "  %r = call float bitcast (float (float)* @_Z3sinf to float (i32)*)(i32 %x)\n"
                                "  ret float %r\n}\n",
       false, "@_Z3sinf", "native"},
      {"no calls", "define float @k(float %x) {\n  ret float %x\n}\n", false, "@k", "native"},
  };
  // Some pairs mark the limits. A scalar double stays while double2 is renamed, powr is renamed
  // while pow is not, and a call through a bitcast stays because its callee operand is not the
  // function itself.
  for (const Case &C : Cases) {
    const MathRun R = run(C.Body);
    EXPECT_EQ(R.Changed, C.Changed) << C.What;
    EXPECT_TRUE(contains(R.Text, C.Present)) << C.What << "\n" << R.Text;
    EXPECT_FALSE(contains(R.Text, C.Absent)) << C.What << "\n" << R.Text;
  }
}

TEST(MathBifsTest, CallsInSeveralFunctionsShareTheRenamedDeclaration) {
  // Three calls in two functions use one declaration. If each call or function made its own native
  // declaration, a later one would get a suffixed name.
  const MathRun R = run(R"(
declare float @_Z3cosf(float)
define float @f(float %x) {
  %a = call float @_Z3cosf(float %x)
  %b = call float @_Z3cosf(float %a)
  ret float %b
}
define float @g(float %x) {
  %c = call float @_Z3cosf(float %x)
  ret float %c
}
)");
  EXPECT_TRUE(R.Changed);
  EXPECT_TRUE(contains(R.Text, "%b = call float @_Z10native_cosf(float %a)")) << R.Text;
  EXPECT_TRUE(contains(R.Text, "%c = call float @_Z10native_cosf(float %x)")) << R.Text;
  // Searches for the bare name, so a leftover unused declaration would fail here as well as a
  // leftover call.
  EXPECT_FALSE(contains(R.Text, "_Z3cosf")) << R.Text;
}

// The intrinsic replacement of the same run takes the native forms it knows.
TEST(MathBifsTest, TheIntrinsicReplacementFollows) {
  // Both builtins have a native form, but they differ when the intrinsic replacement runs alone:
  // log has an accurate intrinsic and sin has none.
  const char *Body = R"(
declare float @_Z3logf(float)
declare float @_Z3sinf(float)
define float @k(float %x) {
  %a = call float @_Z3logf(float %x)
  %b = call float @_Z3sinf(float %a)
  ret float %b
}
)";
  // Each call takes two steps: _Z3logf becomes native_log in the first pass, and the second turns
  // that into the log.fast intrinsic.
  const MathRun Relaxed = run(Body, /*WithIntrinsics=*/true);
  EXPECT_TRUE(contains(Relaxed.Text, "call float @llvm.sarvoth.log.fast.f32(float %x)")) << Relaxed.Text;
  EXPECT_TRUE(contains(Relaxed.Text, "call float @llvm.sarvoth.sin.fast.f32(")) << Relaxed.Text;

  // Without the native replacement log stays accurate; sin has no row.
  LLVMContext Context;
  // Parsed afresh and run by hand, since the run helper cannot leave out the native replacement.
  std::unique_ptr<Module> M = parseModule(Context, std::string(Layout) + Body);
  legacy::PassManager Manager;
  Manager.add(new ReplaceIntrinsicBifsPass());
  Manager.run(*M);
  const std::string Strict = printedModule(*M);
  EXPECT_TRUE(contains(Strict, "call float @llvm.sarvoth.log.f32(float %x)")) << Strict;
  // Without an intrinsic for the accurate form, the call must survive untouched.
  EXPECT_TRUE(contains(Strict, "call float @_Z3sinf(")) << Strict;
}

// A module declaring both forms: renaming would give "_Z10native_sinf.1",
// which no library body carries. The calls go to the existing declaration.
TEST(MathBifsTest, AnExistingNativeDeclarationReceivesTheCalls) {
  // The native call %b sits between two accurate ones, so the test also shows that a call which
  // already has the right target keeps its operands.
  const MathRun R = run(R"(
declare float @_Z3sinf(float)
declare float @_Z10native_sinf(float)
define float @k(float %x) {
  %a = call float @_Z3sinf(float %x)
  %b = call float @_Z10native_sinf(float %a)
  %c = call float @_Z3sinf(float %b)
  ret float %c
}
)",
                    /*WithIntrinsics=*/false);
  EXPECT_TRUE(R.Changed);
  EXPECT_TRUE(contains(R.Text, "%a = call float @_Z10native_sinf(float %x)")) << R.Text;
  EXPECT_TRUE(contains(R.Text, "%c = call float @_Z10native_sinf(float %b)")) << R.Text;
  // Once its calls have moved over, the accurate declaration must be removed too.
  EXPECT_FALSE(contains(R.Text, "@_Z3sinf")) << R.Text;

  const MathRun Joined = run(R"(
declare float @_Z3sinf(float)
declare float @_Z10native_sinf(float)
define float @k(float %x) {
  %a = call float @_Z3sinf(float %x)
  %b = call float @_Z10native_sinf(float %a)
  ret float %b
}
)",
                         /*WithIntrinsics=*/true);
  // No mangled call may remain, neither the redirected one nor the one that was native from the
  // start; both have to end up as intrinsics.
  EXPECT_FALSE(contains(Joined.Text, "call float @_Z")) << Joined.Text;
}

// Calls can be merged only if the native name belongs to a function of the same type and at most
// one of the two has a body. In three cases the module must stay as it was; in the third row the
// accurate body takes over the native name, so Changed is true.
TEST(MathBifsTest, CollisionsThatCannotMerge) {
  struct Case {
    const char *What;
    const char *Body;
    bool Changed;
    const char *Present;
  } Cases[] = {
      // A native_ name held by a function of another type: the call stays.
      {"another type", "declare float @_Z3sinf(float)\n"
                       "declare double @_Z10native_sinf(float)\n"
                       "define float @k(float %x) {\n  %r = call float @_Z3sinf(float %x)\n  ret float %r\n}\n",
       false, "%r = call float @_Z3sinf(float %x)"},
      {"a variable", "declare float @_Z3sinf(float)\n"
                     "@_Z10native_sinf = external global i32\n"
                     "define float @k(float %x) {\n  %r = call float @_Z3sinf(float %x)\n  ret float %r\n}\n",
       false, "%r = call float @_Z3sinf(float %x)"},
      // A body of the accurate form takes the native name: the calls of the
      // native declaration reach it too.
      {"a body of the accurate form", "define float @_Z3sinf(float %x) {\n  ret float %x\n}\n"
                                      "declare float @_Z10native_sinf(float)\n"
                                      "define float @k(float %x) {\n  %a = call float @_Z3sinf(float %x)\n"
                                      "  %b = call float @_Z10native_sinf(float %a)\n  ret float %b\n}\n",
       true, "define float @_Z10native_sinf(float %x)"},
      {"two bodies", "define float @_Z3sinf(float %x) {\n  ret float %x\n}\n"
                     "define float @_Z10native_sinf(float %x) {\n  ret float %x\n}\n"
                     "define float @k(float %x) {\n  %a = call float @_Z3sinf(float %x)\n  ret float %a\n}\n",
       false, "%a = call float @_Z3sinf(float %x)"},
  };
  for (const Case &C : Cases) {
    const MathRun R = run(C.Body);
    EXPECT_EQ(R.Changed, C.Changed) << C.What;
    EXPECT_TRUE(contains(R.Text, C.Present)) << C.What << "\n" << R.Text;
  }
  // Index 2 is the row with a body of the accurate form, so rows inserted before it would shift
  // this check to another case.
  const MathRun Body = run(Cases[2].Body);
  // This call used the native declaration from the start and must now reach the body that took
  // over its name.
  EXPECT_TRUE(contains(Body.Text, "%b = call float @_Z10native_sinf(float %a)")) << Body.Text;
  EXPECT_FALSE(contains(Body.Text, "_Z3sinf")) << Body.Text;
}

TEST(MathBifsTest, RegistersUnderItsArgument) {
  PassRegistry &Registry = *PassRegistry::getPassRegistry();
  // Registration has to come first, because the lookup below goes by the address of the pass ID
  // and finds only registered passes.
  initializeReplaceMathBifsPass(Registry);
  const PassInfo *Info = Registry.getPassInfo(&ReplaceMathBifsPass::ID);
  // Stops the test if the lookup fails, since the following lines dereference Info.
  ASSERT_NE(Info, nullptr);
  EXPECT_EQ(Info->getPassArgument(), "replace_math_bifs");
  EXPECT_EQ(Info->getPassName(), "Replace math bifs with their native versions");
  // The pass must not claim to look at control flow only, nor to be an analysis, because it
  // changes calls in the module.
  EXPECT_FALSE(Info->isCFGOnlyPass());
  EXPECT_FALSE(Info->isAnalysis());
  // The instance reports its own text, which differs from the registered name checked above;
  // changing one does not change the other.
  EXPECT_EQ(ReplaceMathBifsPass().getPassName(), "Replace math built-in functions with native versions");
  // Takes plain names, without mangling or the native_ prefix.
  for (const char *Name : {"cos", "exp", "exp2", "exp10", "log", "log2", "log10", "powr", "rsqrt", "sin", "sqrt", "tan"})
    EXPECT_TRUE(isNativeMathName(Name)) << Name;
  // The match is on the whole name and respects case: "pow" is only the start of "powr", "sincos"
  // only begins with "sin", and "Sin" differs by its capital.
  for (const char *Name : {"pow", "log1p", "native_sin", "sincos", "", "Sin"})
    EXPECT_FALSE(isNativeMathName(Name)) << Name;
}

} // namespace
