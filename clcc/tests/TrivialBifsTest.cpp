//===- TrivialBifsTest.cpp - The rewriting pass as a whole ----------------===//

#include "CompilerTestSupport.h"

#include "clcc/RewriteTrivialBifsPass.h"

#include "llvm/IR/Instructions.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Verifier.h"

#include "gtest/gtest.h"

using namespace clcc;
using namespace llvm;

namespace {

// Goes in front of each case's IR text, so the modules parsed here share one triple and have
// 32-bit pointers.
const char *const Layout = "target datalayout = \"e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64\"\n"
                           "target triple = \"sarvoth32\"\n";

/// Runs the pass over every function; whether it reported a change.
bool rewrite(Module &M, uint32_t CoreId = 0) {
  TrivialBifsOptions Options;
  Options.CoreId = CoreId;
  legacy::FunctionPassManager Manager(&M);
  // The manager owns the pass and deletes it, so no caller frees it.
  Manager.add(new RewriteTrivialBifsPass(Options));
  bool Changed = false;
  // Declarations have no body to run over, and skipping them also covers any the pass appends to
  // the module during the loop. The |= still runs the pass on later functions once one has
  // changed.
  for (Function &F : M)
    if (!F.isDeclaration())
      Changed |= Manager.run(F);
  return Changed;
}

TEST(TrivialBifsTest, ReportsWhetherACallWasReplaced) {
  struct Case {
    const char *What;
    const char *Body;
    bool Changed;
  } Cases[] = {
      {"a relational test", "declare i32 @_Z6islessff(float, float)\n"
                            "define i32 @k(float %x) {\n %r = call i32 @_Z6islessff(float %x, float %x)\n ret i32 %r\n}\n",
       true},
      {"a call no family takes", "declare float @_Z3sinf(float)\n"
                                 "define float @k(float %x) {\n %r = call float @_Z3sinf(float %x)\n ret float %r\n}\n",
       false},
      {"no calls", "define i32 @k(i32 %x) {\n ret i32 %x\n}\n", false},
  };
  for (const Case &C : Cases) {
    LLVMContext Context;
    std::unique_ptr<Module> M = parseModule(Context, std::string(Layout) + C.Body);
    // Taken before the first run, because the pass edits the module in place.
    const std::string Before = printedModule(*M);
    EXPECT_EQ(rewrite(*M), C.Changed) << C.What;
    // Checks the reported flag against the module text itself: for the sinf case the text must
    // stay identical, for the islessf case it must differ.
    EXPECT_EQ(printedModule(*M) == Before, !C.Changed) << C.What;
    // The replacement code must not itself match a rewrite, or the pass would keep reporting
    // changes.
    EXPECT_FALSE(rewrite(*M)) << C.What << ": a second run finds nothing";
  }
}

// A module may already hold a global under the name of an intrinsic a
// rewrite wants: the rewrite gives up and takes out what it made.
TEST(TrivialBifsTest, AnIntrinsicNameTakenByAnotherGlobal) {
  struct Case {
    const char *What;
    // Declares the wanted name as an i8 variable, so it cannot serve as the intrinsic function.
    const char *Taken;
    const char *Body;
    const char *First; // the opcode that is left before the return
  } Cases[] = {
      {"a saturation", "@llvm.sarvoth.minu.i32 = external global i8\n",
       "declare i32 @_Z15convert_int_satj(i32)\n"
       "define i32 @k(i32 %x) {\n %r = call i32 @_Z15convert_int_satj(i32 %x)\n ret i32 %r\n}\n", "call"},
      {"the second of three intrinsics", "@llvm.sarvoth.cos.fast.f32 = external global i8\n",
       "declare float @_Z10native_tanf(float)\n"
       "define float @k(float %x) {\n %r = call float @_Z10native_tanf(float %x)\n ret float %r\n}\n", "call"},
      // The generic conversion then takes the call.
      {"a clamp after a conversion", "@llvm.sarvoth.clamps.i32.i32.i32 = external global i8\n",
       "declare i8 @_Z12convert_charf(float)\n"
       "define i8 @k(float %x) {\n %r = call i8 @_Z12convert_charf(float %x)\n ret i8 %r\n}\n", "fptosi"},
      {"a permute", "@llvm.sarvoth.permute.v4i8 = external global i8\n",
       "declare <4 x i8> @_Z7shuffleDv4_hS_(<4 x i8>, <4 x i8>)\n"
       "define <4 x i8> @k(<4 x i8> %x, <4 x i8> %m) {\n"
       " %r = call <4 x i8> @_Z7shuffleDv4_hS_(<4 x i8> %x, <4 x i8> %m)\n ret <4 x i8> %r\n}\n", "call"},
  };
  for (const Case &C : Cases) {
    LLVMContext Context;
    std::unique_ptr<Module> M = parseModule(Context, std::string(Layout) + C.Taken + C.Body);
    // The result is left unchecked because it differs by case: the clamp case still ends in a
    // rewrite, to fptosi.
    rewrite(*M, P21CoreId);
    Function *K = M->getFunction("k");
    // Anything a rewrite inserted before it gave up would raise the count above two. In the
    // tangent case, that would be a leftover from the intrinsic ahead of the cosine.
    EXPECT_EQ(K->getEntryBlock().size(), 2u) << C.What << ": one instruction and the return\n" << printedModule(*M);
    EXPECT_STREQ(K->getEntryBlock().front().getOpcodeName(), C.First) << C.What;
    // verifyModule returns true for a broken module, hence the EXPECT_FALSE.
    EXPECT_FALSE(verifyModule(*M, &errs())) << C.What;
  }
}

TEST(TrivialBifsTest, OptionWordsComeFromTheCompilerOptions) {
  ClccTargetDesc Target;
  Target.CoreId = P21CoreId;
  Target.PointerWidth = 64;
  // The target is filled in first, since the options are built from it.
  ClccOptions Options(Target, /*Developer=*/false);
  const TrivialBifsOptions Words = getTrivialBifsOptions(Options);
  // Nothing above sets a language, so 1 is what the options give by default for this target.
  EXPECT_EQ(Words.Language, 1u);
  EXPECT_EQ(Words.PointerWidth, 64u);
  EXPECT_EQ(Words.CoreId, P21CoreId);
  // Builds the pass straight from the compiler options, where rewrite() passes the option words.
  EXPECT_EQ(RewriteTrivialBifsPass(Options).getPassName(), "Rewrite trivial built-in functions");
}

} // namespace
