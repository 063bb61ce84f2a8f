//===- GpuVectorFormsTest.cpp - GPU math in the loop vectoriser -----------===//

#include "clcc/PassSequence.h"

#include "CompilerTestSupport.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Verifier.h"
#include "llvm/InitializePasses.h"
#include "llvm/PassRegistry.h"

#include <set>

using namespace llvm;

namespace clcc {
namespace {

/// A loop of 64 iterations over p[i] = f(p[i]), asking for four lanes.
const char LoopText[] = R"(
target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

declare float @CALLEE(float)

define void @loop(float* noalias %p) {
entry:
  br label %body
body:
  %i = phi i32 [ 0, %entry ], [ %next, %body ]
  %at = getelementptr inbounds float, float* %p, i32 %i
  %x = load float, float* %at
  %y = call float @CALLEE(float %x)
  store float %y, float* %at
  %next = add nuw nsw i32 %i, 1
  %done = icmp eq i32 %next, 64
  br i1 %done, label %exit, label %body, !llvm.loop !0
exit:
  ret void
}

!0 = distinct !{!0, !1, !2}
!1 = !{!"llvm.loop.vectorize.enable", i1 true}
!2 = !{!"llvm.loop.vectorize.width", i32 4}
)";

/// The functions the loop calls after the optimiser ran the sequence, with
/// the GPU's library-call facts.
std::set<std::string> calleesAfterVectorising(StringRef Callee, StringRef Sequence = "loop-vectorize") {
  LLVMContext Ctx;
  std::string Text = LoopText;
  for (size_t At = Text.find("CALLEE"); At != std::string::npos; At = Text.find("CALLEE"))
    Text.replace(At, 6, Callee.str());
  std::unique_ptr<Module> M = parseModule(Ctx, Text);
  if (!M)
    return {};
  for (Function &F : *M)
    if (fext::gpuintr::ID Id = fext::gpuintr::getIntrinsicID(F))
      fext::gpuintr::applyAttributes(F, Id);
  registerSequencePasses();
  // The vectorisers register themselves once the back end's pipeline is first made.
  initializeVectorization(*PassRegistry::getPassRegistry());
  ClccOptions Options(ClccTargetDesc(), /*Developer=*/true);
  EXPECT_EQ(Options.parseOptionText("-pass-sequence=" + Sequence.str(), ModeBuild), 0);
  EXPECT_EQ(runPassSequence(*M, Options), 0);
  EXPECT_EQ(Options.getBuildLog(), "");
  std::string Errors;
  raw_string_ostream OS(Errors);
  EXPECT_FALSE(verifyModule(*M, &OS)) << OS.str();
  std::set<std::string> Callees;
  for (Instruction &I : instructions(*M->getFunction("loop")))
    if (auto *Call = dyn_cast<CallInst>(&I))
      Callees.insert(Call->getCalledFunction()->getName().str());
  return Callees;
}

TEST(GpuVectorFormsTest, LaneWiseGpuMathVectorises) {
  const struct {
    const char *Scalar, *Vector;
    bool Vectorises;
  } Cases[] = {
      {"llvm.sarvoth.sqrt.f32", "llvm.sarvoth.sqrt.v4f32", true},
      {"llvm.sarvoth.recip.fast.f32", "llvm.sarvoth.recip.fast.v4f32", true},
      // Not lane-wise: the loop keeps its scalar calls.
      {"llvm.sarvoth.normalize.f32", "llvm.sarvoth.normalize.v4f32", false},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Scalar);
    const std::set<std::string> Callees = calleesAfterVectorising(C.Scalar);
    EXPECT_EQ(Callees.count(C.Vector), unsigned(C.Vectorises));
    EXPECT_EQ(Callees.size(), C.Vectorises ? 2u : 1u) << "nothing but the scalar and the vector form";
  }
  // The mappings alone, and the vectoriser after other passes that use them.
  EXPECT_EQ(calleesAfterVectorising("llvm.sarvoth.sqrt.f32", "inject-tli-mappings"),
            (std::set<std::string>{"llvm.sarvoth.sqrt.f32"}));
  EXPECT_EQ(calleesAfterVectorising("llvm.sarvoth.sqrt.f32", "inject-tli-mappings,slp-vectorizer,loop-vectorize")
                .count("llvm.sarvoth.sqrt.v4f32"),
            1u);
}

} // namespace
} // namespace clcc
