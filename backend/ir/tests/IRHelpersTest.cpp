//===- IRHelpersTest.cpp - Texture words, builders and constant readers ---===//

#include "IRTestUtil.h"

#include "SarvothIRHelpers.h"
#include "SarvothIntrinsicBuilder.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/MDBuilder.h"
#include "llvm/Support/raw_ostream.h"

#include <functional>
#include <string>

using namespace llvm;
using sarvoth_test::parse;
namespace gpuintr = fext::gpuintr;

namespace {

// Exercises helpers that pack texture descriptor words, build texture and varying intrinsic calls,
// classify or pair those calls, read integer constants, and copy alias metadata. Tests either
// parse a small module from text or build calls in front of the return of an otherwise empty
// function, then inspect the callee name, operands and metadata. The texture tests share a fixture
// that holds the context, module and builder, and a set of default fields that individual cases
// alter. No code is run: a result is judged by the IR or the value it leaves.
TEST(IRHelpersTest, NamedListMembership) {
  LLVMContext Context;
  auto M = parse(Context, R"(
define void @k() { ret void }
define void @other() { ret void }
@g = global i32 0
!opencl.kernels = !{!0, !1, !2, !3}
!empty.list = !{}
!0 = !{}
!1 = !{!"k"}
!2 = !{i32* @g}
!3 = !{void ()* @k, !"more"}
)");
  ASSERT_TRUE(M);
  const NamedMDNode *Kernels = M->getNamedMetadata("opencl.kernels");
  EXPECT_TRUE(isInNamedMDList(M->getFunction("k"), Kernels)) << "found past an empty entry and a string";
  EXPECT_FALSE(isInNamedMDList(M->getFunction("other"), Kernels));
  // Global variables are matched as well as functions: entry !2 holds @g as its operand, so the
  // lookup compares values and is not limited to shader entry points.
  EXPECT_TRUE(isInNamedMDList(M->getNamedGlobal("g"), Kernels));
  EXPECT_FALSE(isInNamedMDList(M->getFunction("k"), M->getNamedMetadata("empty.list")));
  // A module without the named list yields a null node from getNamedMetadata, so null has to read
  // as "not a member", just like the empty list above.
  EXPECT_FALSE(isInNamedMDList(M->getFunction("k"), nullptr));
}

/// A function to build texture calls in, with the values they use.
struct TextureFixture {
  // Metadata is appended behind the function text, so a caller can pass named lists that refer to
  // @f. The default empty text leaves @f in no shader list.
  explicit TextureFixture(StringRef Metadata = "") {
    M = parse(Context, (R"(
define void @f(float %x, float %y, i32 %n) {
  ret void
}
)" + Metadata)
                           .str());
    F = M->getFunction("f");
    // Inserting in front of the return keeps the block well formed and places successive calls in
    // the order they were built.
    B.SetInsertPoint(F->getEntryBlock().getTerminator());
  }
  // Indices 0 and 1 are the float operands %x and %y. Index 2 is the i32 %n, which tests use where
  // an operand must not be a constant.
  Value *arg(unsigned I) { return F->getArg(I); }
  Type *v4f16() { return FixedVectorType::get(B.getHalfTy(), 4); }
  Type *v4f32() { return FixedVectorType::get(B.getFloatTy(), 4); }
  /// A call with slots Sampler and Texture after the word.
  CallInst *call(TextureDescriptorFields Fields, Value *Sampler, Value *Texture, Value *X = nullptr) {
    // The descriptor word is not among these operands. The builder inserts it after the first two,
    // so four operands become five arguments: x, y, word, sampler, texture.
    Value *Ops[] = {X ? X : arg(0), arg(1), Sampler, Texture};
    return createTextureIntrinsicCall(B, *M, Ops, "t", Fields);
  }

  // Declared before the module and the builder because members are destroyed in reverse order, and
  // a context must outlive the IR created in it.
  LLVMContext Context;
  std::unique_ptr<Module> M;
  Function *F = nullptr;
  IRBuilder<> B{Context};
};

// The baseline that isPlain2DTextureCall accepts: operation 7, dimension 2 and mode 6, with the
// remaining fields at their defaults. Tests change one thing from here, so altering these values
// shifts the meaning of many tables below.
TextureDescriptorFields plain2D(Type *ResultTy, uint32_t Lod = 6) {
  TextureDescriptorFields Fields;
  Fields.ResultType = ResultTy;
  Fields.Operation = 7;
  Fields.Dimension = 2;
  Fields.LodMode = Lod;
  return Fields;
}

TEST(IRHelpersTest, TextureCallsPackTheirWordAndPickTheConvergentForm) {
  TextureFixture T;
  struct Case {
    const char *What;
    TextureDescriptorFields Fields;
    uint32_t Word;
    bool Convergent;
  };
  // Starts from the baseline and replaces the operation and dimension, so the words expected in
  // the table differ from the default word just in bits 12-14, 18-19 and 20-22.
  auto Fields = [&](uint32_t Op, uint32_t Lod, uint32_t Dim = 2) {
    TextureDescriptorFields F = plain2D(T.v4f32(), Lod);
    F.Operation = Op;
    F.Dimension = Dim;
    return F;
  };
  // Gives the fields nonzero values together, so a field packed at the wrong shift or overlapping
  // its neighbour changes the expected word.
  TextureDescriptorFields Every = Fields(6, 3, 3);
  Every.TexelOffset = Every.Shadow = Every.ArrayEnable = 1;
  Every.ResultFormat = 15;
  Every.Flag28 = 1;
  // The largest value for a six-bit index: 63 fills bits 0-5, and Index1 starts right after it at
  // bit 6.
  Every.Index0 = 63;
  Every.Index1 = 5;
  // The 0x410 in most rows comes from the default indices: 16 in bits 0-5 and 16 in bits 6-11 give
  // 16 + 1024 = 0x410. Operation 3, mode 7 and dimension 2 then add 0x3000, 0x700000 and 0x80000,
  // for 0x783410. The convergent rows are operation 3 with mode 7, operation 7 with mode 5, and
  // operation 5 with mode 0. Their neighbours with one changed field take the ordinary form.
  const Case Cases[] = {
      {"defaults", TextureDescriptorFields{T.v4f32()}, 0x410, false},
      {"op 3 lod 7", Fields(3, 7), 0x410 | 3 << 12 | 2 << 18 | 7 << 20, true},
      {"op 3 lod 6", Fields(3, 6), 0x410 | 3 << 12 | 2 << 18 | 6 << 20, false},
      {"op 7 lod 5", Fields(7, 5), 0x410 | 7 << 12 | 2 << 18 | 5 << 20, true},
      {"op 7 lod 4", Fields(7, 4), 0x410 | 7 << 12 | 2 << 18 | 4 << 20, false},
      {"op 5 lod 0", Fields(5, 0), 0x410 | 5 << 12 | 2 << 18, true},
      {"op 1 lod 7", Fields(1, 7), 0x410 | 1 << 12 | 2 << 18 | 7 << 20, false},
      {"every field", Every, 63 | 5 << 6 | 6 << 12 | 1 << 15 | 1 << 16 | 1 << 17 | 3 << 18 | 3 << 20 | 15u << 24 | 1u << 28,
       false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(C.Fields.pack().Word, C.Word);
    // Calls from successive cases pile up in the same function, which is harmless because each
    // check looks just at the call it has built.
    CallInst *Call = T.call(C.Fields, T.B.getInt32(0), T.B.getInt32(1));
    EXPECT_EQ(Call->getCalledFunction()->getName(),
              C.Convergent ? "llvm.sarvoth.texture.conv.v4f32" : "llvm.sarvoth.texture.v4f32")
        << "overloaded on the result type";
    ASSERT_EQ(Call->arg_size(), 5u);
    EXPECT_EQ(Call->getArgOperand(0), T.arg(0));
    EXPECT_EQ(Call->getArgOperand(1), T.arg(1));
    EXPECT_EQ(cast<ConstantInt>(Call->getArgOperand(2))->getZExtValue(), C.Word);
    // Integer constants are uniqued within a context, so comparing pointers here compares type and
    // value.
    EXPECT_EQ(Call->getArgOperand(3), T.B.getInt32(0));
    EXPECT_EQ(Call->getArgOperand(4), T.B.getInt32(1));
    // Reads the word back from the finished call, which ties the reader to the operand position
    // the builder chose.
    EXPECT_EQ(getTextureDescriptorWord(*Call)->Word, C.Word);
  }
}

TEST(IRHelpersTest, TextureCallsTakeTheFpmathTagButNoFastMathFlags) {
  TextureFixture T;
  MDNode *Accuracy = MDBuilder(T.Context).createFPMath(2.5);
  // Both the tag and the flags below are set on the builder, not passed to the helper, so the test
  // shows which of the two builder defaults reaches the call.
  T.B.setDefaultFPMathTag(Accuracy);
  FastMathFlags Fast;
  Fast.setFast();
  T.B.setFastMathFlags(Fast);

  // Two operands give the three-argument call (x, y, word).
  Value *Ops[] = {T.arg(0), T.arg(1)};
  CallInst *Call = createTextureIntrinsicCall(T.B, *T.M, Ops, "two", plain2D(T.v4f16()));
  EXPECT_EQ(Call->arg_size(), 3u);
  EXPECT_EQ(Call->getName(), "two");
  EXPECT_EQ(Call->getMetadata(LLVMContext::MD_fpmath), Accuracy);
  // The call returns a half vector, so it counts as a floating-point operation that could carry
  // flags. Their absence is therefore down to the helper and not to the type.
  EXPECT_FALSE(Call->getFastMathFlags().any());
  // Guards the caller's state: clearing the flags for this one call must not leak into
  // instructions built afterwards.
  EXPECT_TRUE(T.B.getFastMathFlags().isFast()) << "the builder keeps its flags";
  EXPECT_EQ(Call->getNextNode(), T.F->getEntryBlock().getTerminator()) << "at the insertion point";

}

TEST(IRHelpersTest, PlainTwoDimensionalSamples) {
  TextureFixture T;
  struct Case {
    const char *What;
    std::function<void(TextureDescriptorFields &)> Change;
    bool Plain;
  };
  // The first three rows are variations that stay plain. Each later row departs from the accepted
  // baseline in a single field, so a failure names the condition that broke.
  const Case Cases[] = {
      {"lod 6, format 0", [](TextureDescriptorFields &) {}, true},
      {"lod 7, format 4", [](TextureDescriptorFields &F) { F.LodMode = 7, F.ResultFormat = 4; }, true},
      {"flag 28 and indices do not matter", [](TextureDescriptorFields &F) { F.Flag28 = 1, F.Index0 = 3; }, true},
      {"lod 5", [](TextureDescriptorFields &F) { F.LodMode = 5; }, false},
      {"operation 5", [](TextureDescriptorFields &F) { F.Operation = 5; }, false},
      {"dimension 3", [](TextureDescriptorFields &F) { F.Dimension = 3; }, false},
      {"format 12", [](TextureDescriptorFields &F) { F.ResultFormat = 12; }, false},
      {"array", [](TextureDescriptorFields &F) { F.ArrayEnable = 1; }, false},
      {"shadow", [](TextureDescriptorFields &F) { F.Shadow = 1; }, false},
      {"texel offset", [](TextureDescriptorFields &F) { F.TexelOffset = 1; }, false},
  };
  for (const Case &C : Cases) {
    // Rebuilt for each case, since Change edits the fields in place and one case's edit must not
    // reach the next.
    TextureDescriptorFields Fields = plain2D(T.v4f16());
    C.Change(Fields);
    EXPECT_EQ(isPlain2DTextureCall(*T.call(Fields, T.B.getInt32(0), T.B.getInt32(0))), C.Plain) << C.What;
  }
  // A sixth argument, or a word that is no constant.
  Value *Six[] = {T.arg(0), T.arg(1), T.B.getInt32(0), T.B.getInt32(0), T.B.getInt32(0)};
  // Five operands plus the inserted word make six arguments, one more than the sampler and texture
  // form. The fields are still the plain ones, so the argument count alone decides.
  EXPECT_FALSE(isPlain2DTextureCall(*createTextureIntrinsicCall(T.B, *T.M, Six, "", plain2D(T.v4f16()))));
  CallInst *Call = T.call(plain2D(T.v4f16()), T.B.getInt32(0), T.B.getInt32(0));
  // Operand 2 is the descriptor word. Replacing the constant with the parameter %n leaves nothing
  // to decode, so the reader returns an empty result and the plain test has to answer false
  // instead of dereferencing it.
  Call->setArgOperand(2, T.arg(2));
  EXPECT_FALSE(getTextureDescriptorWord(*Call));
  EXPECT_FALSE(isPlain2DTextureCall(*Call));
}

TEST(IRHelpersTest, CompatibleTextureCalls) {
  struct Case {
    const char *Lists;
    uint32_t Lod;
    std::function<void(TextureDescriptorFields &)> ChangeSecond;
    bool OtherX;
    bool Compatible;
  };
  auto None = [](TextureDescriptorFields &) {};
  // The pointer type spelled in the metadata has to match the signature of the fixture's @f, or
  // the module text does not parse.
  const char *const Vertex = "!vertex.shaders = !{!0}\n!0 = !{void (float, float, i32)* @f}";
  const char *const Fragment = "!fragment.shaders = !{!0}\n!0 = !{void (float, float, i32)* @f}";
  const char *const Both = "!fragment.shaders = !{!0}\n!vertex.shaders = !{!0}\n"
                           "!0 = !{void (float, float, i32)* @f}";
  // The required mode depends on the shader list: 6 for a vertex shader, 7 for a fragment shader
  // or a function in no list. That alone is not enough, as the unlisted function with mode 7 is
  // still rejected.
  const Case Cases[] = {
      {Vertex, 7, None, false, false},
      {Vertex, 6, None, false, true},
      {"", 7, None, false, false},
      {Fragment, 7, None, false, true},
      {Fragment, 6, None, false, false},
      // A function in both lists is a vertex shader: that list is tested first.
      {Both, 7, None, false, false},
      {Fragment, 7, [](TextureDescriptorFields &F) { F.LodMode = 5; }, false, false},
      {Fragment, 7, [](TextureDescriptorFields &F) { F.Index0 = 2; }, false, false},
      {Fragment, 7, [](TextureDescriptorFields &F) { F.Index1 = 2; }, false, false},
      {Fragment, 7, None, true, false},
      // Fields other than the mode and the indices are not compared.
      {Fragment, 7, [](TextureDescriptorFields &F) { F.Operation = 3, F.ResultFormat = 4, F.Dimension = 1; },
       false, true},
  };
  for (const Case &C : Cases) {
    // The lists are part of the module text, so each case needs a fixture of its own.
    TextureFixture T(C.Lists);
    TextureDescriptorFields First = plain2D(T.v4f32(), C.Lod), Second = First;
    C.ChangeSecond(Second);
    CallInst *A = T.call(First, T.B.getInt32(0), T.B.getInt32(1));
    // The sampler and texture differ from the first call's (2 and 3 against 0 and 1) in every
    // case, so the compatible rows also show that slots are not compared. OtherX passes %y in
    // place of %x to make the first operand differ.
    CallInst *B = T.call(Second, T.B.getInt32(2), T.B.getInt32(3), C.OtherX ? T.arg(1) : nullptr);
    EXPECT_EQ(areTextureCallsCompatible(*A, *B), C.Compatible) << C.Lists << " lod " << C.Lod;
  }
}

TEST(IRHelpersTest, TexturePairs) {
  TextureFixture T;
  auto I32 = [&](uint64_t V) { return T.B.getInt32(uint32_t(V)); };
  CallInst *Half = T.call(plain2D(T.v4f16()), I32(0), I32(0));
  EXPECT_TRUE(canPairTextureCalls(*Half, *Half));
  EXPECT_EQ(packTexturePairWord(*Half, *Half), 0xF1E00004u) << "bits 2, 21-24 and 28-31";

  // Slots 1, 2, 3 and 1, along with unlike result types, let the two packed words below show which
  // bits belong to which call.
  CallInst *A = T.call(plain2D(T.v4f32()), I32(1), I32(2));
  CallInst *B = T.call(plain2D(T.v4f16()), I32(3), I32(1));
  EXPECT_TRUE(canPairTextureCalls(*A, *B));
  // The first call's sampler sits at bit 0 and its texture at bit 4, the second's at bits 6 and 8.
  // Bit 27 marks the first call as the 32-bit float one. Together: 0xF9E001E5.
  EXPECT_EQ(packTexturePairWord(*A, *B), 0xF1E00004u | 1 | 2 << 4 | 3 << 6 | 1 << 8 | 1u << 27);
  // Swapping the calls swaps their slot positions, and the 32-bit mark moves to bit 20 because
  // that call is now second: 0xF1F00257.
  EXPECT_EQ(packTexturePairWord(*B, *A), 0xF1E00004u | 3 | 1 << 4 | 1 << 6 | 2 << 8 | 1u << 20);

  // Slot 4 needs three bits and each slot has two, so it is refused in either position. Packed
  // regardless, it would spill into a neighbouring field.
  CallInst *Four = T.call(plain2D(T.v4f16()), I32(0), I32(4));
  // Slots given as 64-bit and 128-bit constants still pair, because their values, not their
  // widths, have to fit.
  CallInst *Wide = T.call(plain2D(T.v4f16()), T.B.getInt64(1), ConstantInt::get(T.B.getIntNTy(128), 3));
  CallInst *Variable = T.call(plain2D(T.v4f16()), T.arg(2), I32(0));
  // With three operands there is a sampler but no texture argument, so the pairing check must look
  // at the count before reading the slot.
  Value *Short[] = {T.arg(0), T.arg(1), I32(0)};
  CallInst *Missing = createTextureIntrinsicCall(T.B, *T.M, Short, "", plain2D(T.v4f16()));
  EXPECT_FALSE(canPairTextureCalls(*Half, *Four));
  EXPECT_FALSE(canPairTextureCalls(*Four, *Half));
  EXPECT_TRUE(canPairTextureCalls(*Wide, *Half));
  EXPECT_FALSE(canPairTextureCalls(*Half, *Variable));
  EXPECT_FALSE(canPairTextureCalls(*Missing, *Half));
}

TEST(IRHelpersTest, ConstantReaders) {
  LLVMContext Context;
  struct Case {
    unsigned Bits;
    uint64_t Value;
    uint8_t Byte0, Byte1;
    uint16_t Low16;
    bool TopOnes;
  };
  // The "top byte" is bits 24-31 whatever the width. The 64-bit 0xabcdff001234 has ff there and
  // passes although higher bits differ, while the 128-bit row has 00 there and fails despite the
  // ones above. An 8-bit 0xff has no such bits and counts as false, with byte 1 read as zero.
  const Case Cases[] = {
      {32, 0x12345678, 0x78, 0x56, 0x5678, false}, {32, 0xff000000, 0x00, 0x00, 0x0000, true},
      {32, 0xfeffffff, 0xff, 0xff, 0xffff, false}, {64, 0xabcdff001234, 0x34, 0x12, 0x1234, true},
      {8, 0xff, 0xff, 0x00, 0x00ff, false},        {128, 0xffffffff00c0ffee, 0xee, 0xff, 0xffee, false},
  };
  for (const Case &C : Cases) {
    const ConstantInt &V = *ConstantInt::get(Context, APInt(C.Bits, C.Value));
    EXPECT_EQ(getConstantByte0(V), C.Byte0) << C.Value;
    EXPECT_EQ(getConstantByte1(V), C.Byte1) << C.Value;
    EXPECT_EQ(getConstantLow16(V), C.Low16) << C.Value;
    EXPECT_EQ(hasAllOnesTopByte(V), C.TopOnes) << C.Value;
  }
  APInt Wide(128, 5);
  // Bit 100 makes the value too wide for getZExtValue, which asserts on it. The helper has to drop
  // the high bits and return 5.
  Wide.setBit(100);
  EXPECT_EQ(getLow64Bits(*ConstantInt::get(Context, Wide)), 5u);
}

TEST(IRHelpersTest, CopyAAMetadataCopiesTheThreeKindsAndClearsWhatTheSourceLacks) {
  LLVMContext Context;
  auto M = parse(Context, R"(
define void @f(i32* %p) {
  %a = load i32, i32* %p, !tbaa !0, !noalias !3, !range !5
  %b = load i32, i32* %p, !alias.scope !3, !range !6
  ret void
}
!0 = !{!1, !1, i64 0}
!1 = !{!"int", !2}
!2 = !{!"root"}
!3 = !{!4}
!4 = distinct !{!4, !7}
!7 = distinct !{!7}
!5 = !{i32 0, i32 10}
!6 = !{i32 0, i32 20}
)");
  ASSERT_TRUE(M);
  auto &Entry = M->getFunction("f")->getEntryBlock();
  // The first load is the source and the second the destination. They carry different kinds on
  // purpose, so copying, clearing and leaving alone each show up.
  Instruction &A = *Entry.begin(), &B = *std::next(Entry.begin());
  copyAAMetadata(A, B);
  EXPECT_EQ(B.getMetadata(LLVMContext::MD_tbaa), A.getMetadata(LLVMContext::MD_tbaa));
  EXPECT_EQ(B.getMetadata(LLVMContext::MD_noalias), A.getMetadata(LLVMContext::MD_noalias));
  // The source has no alias scope, so the destination's own one must go. Left in place, it would
  // describe the old access beside the new one's noalias data.
  EXPECT_EQ(B.getMetadata(LLVMContext::MD_alias_scope), nullptr);
  EXPECT_NE(B.getMetadata(LLVMContext::MD_range), A.getMetadata(LLVMContext::MD_range)) << "other kinds stay";
}

TEST(IRHelpersTest, VaryingLoadsCarryTheirModeWord) {
  LLVMContext Context;
  auto M = parse(Context, "define void @f(i32 %a, i32 %b) {\n  ret void\n}\n");
  ASSERT_TRUE(M);
  Function &F = *M->getFunction("f");
  Value *A = F.getArg(0), *B = F.getArg(1);
  Type *F32 = Type::getFloatTy(Context), *I32 = Type::getInt32Ty(Context);
  Type *V4F32 = FixedVectorType::get(F32, 4), *V2I32 = FixedVectorType::get(I32, 2);
  using Make = std::function<CallInst *(SarvothIntrinsicBuilder &)>;
  struct Case {
    const char *Callee;
    Make Build;
    uint64_t Mode;
    std::vector<Value *> Values;
  };
  // The mode word holds a 16-bit number in its low half and a flag at bit 16: 3 and 1 give
  // 0x10003. The row with 0x12345 and flag 0 expects 0x2345, so surplus bits are cut off and
  // cannot set the flag. The center forms take no number and leave the low half zero.
  const Case Cases[] = {
      {"llvm.sarvoth.ld.var.center.t.v4f32",
       [&](SarvothIntrinsicBuilder &IB) { return IB.createLdVarCenterT(*M, V4F32, 1, A); }, 0x10000, {A}},
      {"llvm.sarvoth.ld.var.center.auto.t.v2i32",
       [&](SarvothIntrinsicBuilder &IB) { return IB.createLdVarCenterAutoT(*M, V2I32, 0, B); }, 0, {B}},
      {"llvm.sarvoth.ld.var.t.f32",
       [&](SarvothIntrinsicBuilder &IB) { return IB.createLdVarT(*M, F32, 3, 1, A, B); }, 0x10003, {A, B}},
      {"llvm.sarvoth.ld.var.auto.t.i32",
       [&](SarvothIntrinsicBuilder &IB) { return IB.createLdVarAutoT(*M, I32, 0x12345, 0, B, A); }, 0x2345, {B, A}},
      {"llvm.sarvoth.ld.var.sys.f32",
       [&](SarvothIntrinsicBuilder &IB) { return IB.createLdVarSys(*M, F32, 2, 1, A); }, 0x10002, {A}},
      {"llvm.sarvoth.ld.var.sys.center.v4f32",
       [&](SarvothIntrinsicBuilder &IB) { return IB.createLdVarSysCenter(*M, V4F32, 1); }, 0x10000, {}},
      {"llvm.sarvoth.ld.var.flat.v4f32",
       [&](SarvothIntrinsicBuilder &IB) { return IB.createLdVarFlat(*M, V4F32, 2, A); }, 2, {A}},
      {"llvm.sarvoth.ld.var.uflat.i32",
       [&](SarvothIntrinsicBuilder &IB) { return IB.createLdVarUFlat(*M, I32, 1, B); }, 1, {B}},
      {"llvm.sarvoth.ld.var.flat.auto.v2i32",
       [&](SarvothIntrinsicBuilder &IB) { return IB.createLdVarFlatAuto(*M, V2I32, 0, A); }, 0, {A}},
  };
  MDNode *Accuracy = MDBuilder(Context).createFPMath(1.0);
  FastMathFlags Flags;
  Flags.setNoNaNs();
  Flags.setAllowReciprocal();
  for (const Case &C : Cases) {
    SarvothIntrinsicBuilder IB(F.getEntryBlock().getTerminator());
    IB.setDefaultFPMathTag(Accuracy);
    IB.setFastMathFlags(Flags);
    CallInst *Call = C.Build(IB);
    SCOPED_TRACE(C.Callee);
    EXPECT_EQ(Call->getCalledFunction()->getName(), C.Callee);
    // Checks the declaration against the type looked up from the intrinsic's ID, with the call's
    // result type as the one overload.
    EXPECT_EQ(Call->getCalledFunction()->getFunctionType(),
              gpuintr::getType(Context, gpuintr::getIntrinsicID(*Call->getCalledFunction()), {Call->getType()}));
    // The mode word comes first and the remaining operands follow in the order given, hence one
    // argument more than the listed values.
    ASSERT_EQ(Call->arg_size(), C.Values.size() + 1);
    const auto *Mode = dyn_cast<ConstantInt>(Call->getArgOperand(0));
    ASSERT_TRUE(Mode && Mode->getType()->isIntegerTy(64));
    EXPECT_EQ(Mode->getZExtValue(), C.Mode);
    for (unsigned I = 0; I < C.Values.size(); ++I)
      EXPECT_EQ(Call->getArgOperand(I + 1), C.Values[I]);
    bool FloatingPoint = Call->getType()->isFPOrFPVectorTy();
    EXPECT_EQ(Call->getMetadata(LLVMContext::MD_fpmath), FloatingPoint ? Accuracy : nullptr);
    // Integer results are not floating-point operations, and asking such a call for fast-math
    // flags would assert.
    if (FloatingPoint) {
      std::string Kept, Given;
      // The flags are compared through their printed form. The temporary stream ends with the
      // statement, so its text is in the string before the comparison.
      raw_string_ostream(Kept) << Call->getFastMathFlags();
      raw_string_ostream(Given) << Flags;
      EXPECT_EQ(Kept, Given);
      EXPECT_EQ(Kept, " nnan arcp");
    }
  }
}

TEST(IRHelpersTest, VaryingTextureLookups) {
  LLVMContext Context;
  auto M = parse(Context, "define void @f() {\n  ret void\n}\n");
  ASSERT_TRUE(M);
  Function &F = *M->getFunction("f");
  Type *V4F16 = FixedVectorType::get(Type::getHalfTy(Context), 4);
  struct Case {
    uint64_t Descriptor;
    const char *Callee;
  };
  // Of a 64-bit descriptor the low 32 bits count.
  const Case Cases[] = {
      {0x410 | 5 << 12, "llvm.sarvoth.var.tex.conv.v4f16"},
      {0x410 | 7 << 12 | 7 << 20, "llvm.sarvoth.var.tex.conv.v4f16"},
      {0x410 | 7 << 12 | 6 << 20, "llvm.sarvoth.var.tex.v4f16"},
      {0x0000500000007410ull, "llvm.sarvoth.var.tex.v4f16"},
      {0xffffffff00005410ull, "llvm.sarvoth.var.tex.conv.v4f16"},
  };
  // The row 0x0000500000007410 has a 5 at bits 44-46, where it would look like operation 5 if the
  // upper half were read. The low half says operation 7 with mode 0, which takes the ordinary
  // form.
  for (const Case &C : Cases) {
    SarvothIntrinsicBuilder IB(F.getEntryBlock().getTerminator());
    ConstantInt *Descriptor = IB.getInt64(C.Descriptor);
    CallInst *Call = IB.createVarTex(*M, V4F16, 2, 7, Descriptor, "v");
    EXPECT_EQ(Call->getCalledFunction()->getName(), C.Callee) << C.Descriptor;
    ASSERT_EQ(Call->arg_size(), 3u);
    EXPECT_EQ(Call->getArgOperand(0), IB.getInt32(2));
    EXPECT_EQ(Call->getArgOperand(1), IB.getInt32(7));
    // The descriptor is passed on as the same 64-bit constant. Just the choice of callee looks at
    // its low half.
    EXPECT_EQ(Call->getArgOperand(2), Descriptor);
  }
}

} // namespace
