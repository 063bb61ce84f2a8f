//===- GraphicsPassesTest.cpp - Change reports and reuse of shader passes -===//
//
// The legacy pass manager keeps one object per pass and runs it on every
// module it is given: what a run reports decides which analyses survive,
// and nothing a run found may leak into the next module's output.
//
//===----------------------------------------------------------------------===//

#include "../../target/tests/TestTargets.h"
#include "IRTestUtil.h"
#include "SarvothIRPasses.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Pass.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

#include <functional>

using namespace llvm;
using namespace sarvoth_test;

namespace {

/// A vertex shader whose one output is attribute A with a constant lane,
/// under the shader language Language; the in-place analysis also asks for
/// the late pass-through variant.
std::string vertexShader(unsigned Language) {
  return R"(
declare i32 @llvm.sarvoth.get.attribute.index(metadata)
declare <3 x i32> @llvm.sarvoth.lea.attr.f32(i32, i32, i32)
declare <4 x float> @llvm.sarvoth.ld.attr.v4f32(i32, i32, i32)
declare void @llvm.sarvoth.st.cvt.v4f32(<4 x float>, <3 x i32>)
define void @vs() !target_variants_flags !5 {
  %ia = call i32 @llvm.sarvoth.get.attribute.index(metadata !3)
  %io = call i32 @llvm.sarvoth.get.attribute.index(metadata !4)
  %a = call <4 x float> @llvm.sarvoth.ld.attr.v4f32(i32 0, i32 0, i32 %ia)
  %o = call <3 x i32> @llvm.sarvoth.lea.attr.f32(i32 0, i32 0, i32 %io)
  %v = insertelement <4 x float> %a, float 1.0, i32 3
  call void @llvm.sarvoth.st.cvt.v4f32(<4 x float> %v, <3 x i32> %o)
  ret void
}
!tu.attribs = !{!0}
!vertex.shaders = !{!1}
!0 = !{!"hwver", i32 0, !"shader_lang", i32 )" +
         std::to_string(Language) + R"(}
!1 = !{void ()* @vs}
!2 = !{!"A", !"semantics", i32 1}
!6 = !{!"out", !"semantics", i32 2}
!3 = !{!2, i32 0, i32 0}
!4 = !{!6, i32 0, i32 1}
!5 = !{!"$0x2"}
)";
}

bool verifies(Module &M) {
  std::string Errors;
  raw_string_ostream OS(Errors);
  bool Broken = verifyModule(M, &OS);
  EXPECT_FALSE(Broken) << OS.str();
  return !Broken;
}

TEST(GraphicsPassesTest, PassThroughReportsTheCloneAndKeepsNoModeBetweenModules) {
  LLVMContext Context;
  // In place the constant lane disqualifies the store: nothing changes.
  std::unique_ptr<Module> InPlace = parse(Context, vertexShader(1));
  std::unique_ptr<Module> Clone = parse(Context, vertexShader(6));
  ASSERT_TRUE(InPlace && Clone);
  legacy::PassManager Passes;
  Passes.add(createSarvothPassthroughAttrPass());
  EXPECT_FALSE(Passes.run(*InPlace));
  EXPECT_EQ(InPlace->getFunction("vs_epta"), nullptr);
  EXPECT_EQ(InPlace->getFunction("vs")->getMetadata("eptaMD"), nullptr);

  // The same object in clone mode allows the constant lane: it clones,
  // records and says so.
  EXPECT_TRUE(Passes.run(*Clone));
  Function *Epta = Clone->getFunction("vs_epta");
  ASSERT_NE(Epta, nullptr);
  EXPECT_NE(Epta->getMetadata("gles.xpta"), nullptr);
  EXPECT_NE(Epta->getMetadata("gles.is_epta"), nullptr);
  EXPECT_EQ(Clone->getNamedMetadata("vertex.shaders")->getNumOperands(), 2u);
  EXPECT_TRUE(verifies(*Clone));

  // A shader that is itself a pass-through form is skipped: no change.
  std::unique_ptr<Module> Marked = parse(Context, vertexShader(6));
  ASSERT_TRUE(Marked);
  Marked->getFunction("vs")->setMetadata("gles.is_epta", Epta->getMetadata("gles.is_epta"));
  EXPECT_FALSE(Passes.run(*Marked));
  EXPECT_EQ(Marked->getFunction("vs_epta"), nullptr);
}

constexpr const char *BlendDecls = R"(
declare void @llvm.sarvoth.blend.v4f32(<4 x float>, i32)
)";

TEST(GraphicsPassesTest, AlphaInformationOfOneModuleDoesNotReachTheNext) {
  LLVMContext Context;
  std::unique_ptr<Module> Opaque = parse(Context, std::string(BlendDecls) + R"(
define void @main() !current_variant_flags !0 {
  call void @llvm.sarvoth.blend.v4f32(<4 x float> <float 0.0, float 0.0, float 0.0, float 1.0>, i32 2)
  ret void
}
!0 = !{i32 0}
)");
  // No function qualifies: it has no current variant flags.
  std::unique_ptr<Module> Unpicked = parse(Context, std::string(BlendDecls) + R"(
define void @main() {
  call void @llvm.sarvoth.blend.v4f32(<4 x float> <float 0.0, float 0.0, float 0.0, float 1.0>, i32 0)
  ret void
}
)");
  ASSERT_TRUE(Opaque && Unpicked);
  legacy::PassManager Passes;
  Passes.add(createSarvothAlphaInfoPass());
  Passes.run(*Opaque);
  const NamedMDNode *First = Opaque->getNamedMetadata("sarvoth.alpha_info");
  ASSERT_NE(First, nullptr);
  ASSERT_EQ(First->getNumOperands(), 3u); // targets 0 and 1 unrecognised, 2 one
  EXPECT_EQ(mdconst::extract<ConstantInt>(First->getOperand(2)->getOperand(0))->getZExtValue(), 2u);

  Passes.run(*Unpicked);
  EXPECT_EQ(Unpicked->getNamedMetadata("sarvoth.alpha_info"), nullptr);
  EXPECT_TRUE(verifies(*Unpicked));
}

/// A texel fetch from image 0, a YUV sampler, with the texture-size block;
/// the descriptor word is Word.
std::string texelFetch(unsigned Word) {
  return R"IR(
declare <4 x float> @llvm.sarvoth.texture.v4f32(float, float, i32, i32, i32, ...)
define <4 x float> @fs(i32 %x) {
  %u = sitofp i32 %x to float
  %t = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %u, float %u, i32 )IR" +
         std::to_string(Word) + R"IR(, i32 0, i32 0, i32 0)
  ret <4 x float> %t
}
!tu.attribs = !{!0}
!fragment.shaders = !{!1}
!symbols = !{!2, !3}
!sarvoth.set.image.index = !{!4}
!0 = !{!"hwver", i32 0, !"shader_lang", i32 2}
!1 = !{<4 x float> (i32)* @fs}
!2 = !{!"gl_vesk_TextureSizesFragment"}
!3 = !{!"yuv", !"a", i32 0, !"b", i32 0, !"c", i32 0, !"qvb2_type", !"qvb2_type(qvb2_tpsa(qvb2_kind = 89))"}
!4 = !{!5, i32 0}
!5 = !{!3, i32 1}
)IR";
}

TEST(GraphicsPassesTest, PrecisionAndYUVPassesReportWhatTheyChanged) {
  std::unique_ptr<SarvothTargetMachine> TQAx = makeTargetMachine("sarvoth32", "tQAx");
  std::unique_ptr<SarvothTargetMachine> TWOx = makeTargetMachine("sarvoth32", "tWOx");
  const std::string Web = R"(
define void @f(float %a, half addrspace(1)* %p) {
  %t = fptrunc float %a to half
  %u = fmul half %t, %t
  store half %u, half addrspace(1)* %p
  ret void
})";
  const std::string WebUsedTwice = R"(
define void @f(float %a, half addrspace(1)* %p) {
  %t = fptrunc float %a to half
  %u = fmul half %t, %t
  store half %u, half addrspace(1)* %p
  store half %u, half addrspace(1)* %p
  ret void
})";
  struct {
    const char *What;
    std::function<Pass *()> Make;
    std::string IR;
    bool Changed;
  } Cases[] = {
      {"a web promoted", [] { return createSarvothPromotePrecisionPass(); }, Web, true},
      {"a web left in half", [] { return createSarvothPromotePrecisionPass(); }, WebUsedTwice, false},
      {"a YUV fetch rewritten", [&] { return createSarvothTexelFetchYUVPass(TQAx.get()); }, texelFetch(548864), true},
      {"a YUV sample kept", [&] { return createSarvothTexelFetchYUVPass(TQAx.get()); }, texelFetch(6844416), false},
      {"a core without the issue", [&] { return createSarvothTexelFetchYUVPass(TWOx.get()); }, texelFetch(548864),
       false},
      {"no target machine", [] { return createSarvothTexelFetchYUVPass(); }, texelFetch(548864), false},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.What);
    LLVMContext Context;
    std::unique_ptr<Module> M = parse(Context, Case.IR);
    ASSERT_TRUE(M);
    legacy::PassManager Passes;
    Passes.add(Case.Make());
    EXPECT_EQ(Passes.run(*M), Case.Changed);
    EXPECT_EQ(M->getNamedMetadata("sarvoth.tqax.8343.yuv.texel.fetch") != nullptr,
              Case.Changed && Case.IR != Web);
    EXPECT_TRUE(verifies(*M));
  }
}

} // namespace
