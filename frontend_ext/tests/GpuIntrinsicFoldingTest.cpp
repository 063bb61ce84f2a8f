//===- GpuIntrinsicFoldingTest.cpp - GPU intrinsic calls on constants -----===//

#include "frontend_ext/GpuIntrinsicFolding.h"

#include "cfold.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Pass.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

#include <cstdlib>
#include <functional>
#include <random>
#include <set>

using namespace llvm;
using namespace fext::gpuintr;
namespace gi = fext::gpuintr;
using namespace cfold_llvm;

namespace {

/// A type by its short name: f16, f32, f64, iN, and vN.T for vectors.
Type *typeNamed(LLVMContext &Ctx, StringRef Name) {
  // The vector prefix is tested first because what follows it is itself a type name and goes back
  // through this function: "v4.f32" loses "v", yields 4 lanes, loses "." and leaves "f32", which
  // gives <4 x float>.
  if (Name.consume_front("v")) {
    unsigned Lanes = 0;
    Name.consumeInteger(10, Lanes);
    Name.consume_front(".");
    return FixedVectorType::get(typeNamed(Ctx, Name), Lanes);
  }
  if (Name == "f16")
    return Type::getHalfTy(Ctx);
  if (Name == "f32")
    return Type::getFloatTy(Ctx);
  if (Name == "f64")
    return Type::getDoubleTy(Ctx);
  // A name not matched above is read as an integer type: "i128" loses its "i" and parses to 128.
  // The parse result is ignored, so callers must pass well-formed names; text that is not a number
  // leaves Width at 0, which is no integer type.
  unsigned Width = 0;
  Name.consume_front("i");
  Name.getAsInteger(10, Width);
  return IntegerType::get(Ctx, Width);
}

// Splits at spaces and drops empty pieces, so "i32 f32" gives {i32, float} and an empty string
// gives no types. The order is kept because overload slots are positional, the result's type
// first.
SmallVector<Type *, 3> typesNamed(LLVMContext &Ctx, StringRef Names) {
  SmallVector<StringRef, 3> Parts;
  Names.split(Parts, ' ', -1, false);
  SmallVector<Type *, 3> Types;
  for (StringRef Part : Parts)
    Types.push_back(typeNamed(Ctx, Part));
  return Types;
}

/// A module whose function "cases" calls one intrinsic once per operand list
/// and hands every result to @use, so the folded values can be read back.
class FoldHarness {
public:
  // The module lives in the caller's context, which must outlive the harness. The feature goes in
  // as a named metadata node whose first operand is the string, the form that hasInstructionTable2
  // accepts, and it has to be there before the fold pass runs.
  FoldHarness(LLVMContext &Ctx, bool InstructionTable2 = false) : M("fold", Ctx) {
    if (InstructionTable2) {
      NamedMDNode *Features = M.getOrInsertNamedMetadata("sarvoth.features");
      Features->addOperand(MDNode::get(Ctx, MDString::get(Ctx, InstructionTable2Feature)));
    }
    F = Function::Create(FunctionType::get(Type::getVoidTy(Ctx), false), GlobalValue::ExternalLinkage, "cases", M);
    BasicBlock::Create(Ctx, "entry", F);
  }

  /// Adds a call; false when the overloads do not fit the intrinsic.
  bool addCall(ID Id, ArrayRef<Type *> Overloads, ArrayRef<Value *> Operands) {
    // The declaration is requested before anything is added to the block, so overloads that do not
    // fit leave no half-built call and no entry in Uses.
    Function *Callee = getDeclaration(M, Id, Overloads);
    if (!Callee)
      return false;
    // The builder sits at the end of the block, which has no terminator until fold() adds one.
    // Calls therefore keep their order, and addCall must not be used after fold().
    IRBuilder<> B(&F->getEntryBlock());
    Value *Result = B.CreateCall(Callee, Operands);
    // Each result gets a callee of its own, "use.0", "use.1" and so on, because one harness may
    // mix scalar and vector results and a function has one parameter type. The callee has no body,
    // so the value counts as used and cannot be dropped as dead.
    FunctionCallee Use = M.getOrInsertFunction(("use." + std::to_string(Uses.size())),
                                               FunctionType::get(B.getVoidTy(), {Result->getType()}, false));
    // The call to @use is remembered rather than Result. When the pass replaces an intrinsic call,
    // that instruction may be gone, while the argument of this call then holds the replacement.
    Uses.push_back(B.CreateCall(Use, {Result}));
    return true;
  }

  /// Runs the fold pass and gives what reaches each @use, in call order.
  std::vector<Value *> fold() {
    // Terminates the block, which both the pass and the verifier need. A second call would append
    // a second terminator, so a harness is folded once.
    IRBuilder<>(&F->getEntryBlock()).CreateRetVoid();
    legacy::FunctionPassManager Passes(&M);
    Passes.add(fext::createGpuIntrinsicFoldPass());
    Passes.doInitialization();
    Passes.run(*F);
    Passes.doFinalization();
    std::string Errors;
    raw_string_ostream OS(Errors);
    // Verifying after the pass makes a broken rewrite show up here with the verifier's text
    // instead of as a strange operand later. It is an expectation, not an assertion, so the
    // results are still returned.
    EXPECT_FALSE(verifyModule(M, &OS)) << OS.str();
    // A folded call appears as a Constant, one the pass left alone as the call instruction itself.
    // Instructions belong to M, so the returned pointers must not be used once the harness is
    // destroyed.
    std::vector<Value *> Results;
    for (CallInst *Use : Uses)
      Results.push_back(Use->getArgOperand(0));
    return Results;
  }

private:
  // M owns the function and its instructions; F and Uses merely point into it.
  Module M;
  Function *F;
  std::vector<CallInst *> Uses;
};

/// The operand a signature's parameter gets in the coverage test.
Constant *sampleOperand(Type *Ty) {
  // The value is chosen by scalar type and splatted for vectors. 0.75 is exact in half, float and
  // double and lies in the domain of asin, log and rsqrt alike; 3 fits even i8. A scalar that is
  // not floating point is taken to be an integer.
  Type *Scalar = Ty->getScalarType();
  Constant *C = Scalar->isFloatingPointTy() ? ConstantFP::get(Scalar, 0.75) : ConstantInt::get(Scalar, 3);
  if (auto *Vector = dyn_cast<FixedVectorType>(Ty))
    return ConstantVector::getSplat(Vector->getElementCount(), C);
  return C;
}

// The given types must be scalars, since LLVM has no vectors of vectors. {i32, float} on 2 lanes
// becomes {<2 x i32>, <2 x float>}, so the lane counts agree across all slots.
SmallVector<Type *, 3> vectorsOf(ArrayRef<Type *> Types, unsigned Lanes) {
  SmallVector<Type *, 3> Vectors;
  for (Type *Ty : Types)
    Vectors.push_back(FixedVectorType::get(Ty, Lanes));
  return Vectors;
}

// Pins the foldable set from both sides: the listed identifiers must fold or stay form by form,
// and a final scan counts what canConstantFold accepts over the whole identifier range. Equal
// totals then mean that the groups name the entire set.
TEST(GpuIntrinsicFoldingTest, EveryIntrinsicFoldsTheFormsItServesAndNoOther) {
  // Per group of intrinsics, overloads written as types (the result's
  // first) and whether that form folds.
  struct Form {
    // One string fills all slots: "i16 f32" under fptosi_tz is an i16 result from a float operand.
    // Intrinsics whose operands share the result's type have a single entry, such as "f16" for
    // fmax.
    const char *Overloads;
    // False means that the call has to remain, not that the overloads are invalid: the loop below
    // still demands a signature and a declaration for such a form.
    bool Folds;
  };
  struct Group {
    std::vector<ID> Ids;
    std::vector<Form> Forms;
  } Groups[] = {
      {{recip, recip_fast, rsqrt, gi::sqrt}, {{"f16", true}, {"f32", true}, {"f64", false}}},
      {{rsqrt_fast, exp2_fast, log2_fast}, {{"f16", false}, {"f32", true}, {"f64", false}}},
      {{fround_even, frexpm, half_exp, exp_fast, half_exp2, gi::exp2, half_log, log_fast, half_log2, half_rsqrt,
        half_sqrt, gi::cbrt, cospi, sinpi, sin_fast, sin_gles, cos_fast, cos_gles, gi::asin, gi::acos, gi::atan},
       {{"f16", true}, {"f32", true}, {"f64", true}}},
      {{fptosi_up, fptosi_down, fptosi_tz, fptosi_te, fptoui_up, fptoui_down, fptoui_tz, fptoui_te, frexpe},
       {{"i16 f32", true}, {"i32 f16", true}, {"i64 f32", true}, {"i8 f32", false}, {"i128 f64", false}}},
      {{fptrunc_up, fptrunc_down, fptrunc_tz, fptrunc_te, fptrunc_sticky},
       {{"f16 f32", true}, {"f32 f64", true}, {"f16 f64", true}}},
      {{gi::abs, clz, clz_m1, bitfield_reverse}, {{"i8", true}, {"i16", true}, {"i64", true}, {"i128", false}}},
      {{sitofp_up, sitofp_down, sitofp_tz, sitofp_te, uitofp_up, uitofp_down, uitofp_tz, uitofp_te, sitofp_sticky,
        uitofp_sticky},
       {{"f16 i32", true}, {"f32 i8", true}, {"f64 i64", true}, {"f32 i128", false}}},
      {{abs_diffs, abs_diffu, add_sats, add_satu, sub_sats, sub_satu, hadds, haddu, rhadds, rhaddu, maxs, mins,
        maxu, minu},
       {{"i8", true}, {"i32", true}, {"i64", true}, {"i128", false}}},
      {{rotate, bitfield_extracts, bitfield_extractu, bitfield_insert},
       {{"i32 i32", true}, {"i16 i64", true}, {"i128 i32", false}}},
      {{clamps, clampu}, {{"i32 i32 i32", true}, {"i16 i8 i64", true}, {"i128 i32 i32", false}}},
      {{gi::fmax, fmax_nan, gi::fmin, fmin_nan, gi::atan2, gi::pow, powr, gi::copysign, fma_round_up, fma_round_down, fma_round_tz,
        fma_round_ne},
       {{"f16", true}, {"f32", true}, {"f64", true}}},
      {{fclamp}, {{"f16 f16 f16", true}, {"f32 f32 f32", true}, {"f64 f64 f64", true}}},
  };

  LLVMContext Ctx;
  std::set<unsigned> Covered;
  for (const Group &G : Groups) {
    for (ID Id : G.Ids) {
      // This asks about the identifier alone, without types. rsqrt_fast passes here although its
      // f16 and f64 forms are listed as staying, so limits by type show only in the fold result
      // below.
      ASSERT_TRUE(canConstantFold(Id)) << getBaseName(Id).str();
      for (const Form &Form : G.Forms) {
        SCOPED_TRACE(getBaseName(Id).str() + " " + Form.Overloads);
        // Named variables are needed because the ArrayRefs in the loop below only refer to this
        // storage and do not keep it alive.
        const SmallVector<Type *, 3> Scalars = typesNamed(Ctx, Form.Overloads);
        // The scalar form and the same form on two lanes.
        const SmallVector<Type *, 3> Vectors = vectorsOf(Scalars, 2);
        for (ArrayRef<Type *> Overloads : {ArrayRef<Type *>(Scalars), ArrayRef<Type *>(Vectors)}) {
          FoldHarness Harness(Ctx);
          // Operands are built from the signature's parameters, so one group may mix operand
          // counts: from a single overload, fmax takes two operands and fma_round_tz three.
          FunctionType *FT = getType(Ctx, Id, Overloads);
          ASSERT_TRUE(FT);
          SmallVector<Value *, 4> Operands;
          for (Type *Param : FT->params())
            Operands.push_back(sampleOperand(Param));
          ASSERT_TRUE(Harness.addCall(Id, Overloads, Operands));
          Value *Result = Harness.fold().front();
          // The check works in both directions: a form listed as false fails if it folds, just as
          // one listed as true fails if the call stays.
          EXPECT_EQ(isa<Constant>(Result), Form.Folds);
        }
        if (Form.Folds)
          Covered.insert(Id);
      }
    }
  }
  // The groups hold 4 + 3 + 21 + 9 + 5 + 4 + 10 + 14 + 4 + 2 + 12 + 1 = 89 identifiers. Being a
  // set, Covered counts each once however many forms fold, and an identifier without a folding
  // form would be missing. A new foldable intrinsic needs a group entry and a change to both
  // totals.
  EXPECT_EQ(Covered.size(), 89u);

  unsigned Foldable = 0;
  // The scan starts at 0, so it takes in LLVM's own identifiers below the GPU range as well. Each
  // true adds one.
  for (unsigned Id = 0; Id != EndGpuIntrinsic; ++Id)
    Foldable += canConstantFold(ID(Id));
  EXPECT_EQ(Foldable, 89u) << "no identifier beyond the groups, upstream ones included";
}

// Calls constantFoldCall directly, because several of these operand lists could not stand in a
// well-formed call, such as five operands for bitfield_insert. Each row spoils one aspect of a
// foldable call, and null is the answer for "leave it".
TEST(GpuIntrinsicFoldingTest, OperandsOfOtherKindsCountsOrLanesStay) {
  LLVMContext Ctx;
  Type *F32 = Type::getFloatTy(Ctx), *I32 = Type::getInt32Ty(Ctx);
  Constant *One = ConstantFP::get(F32, 1.0), *Three = ConstantInt::get(I32, 3);
  // The address of a global is unknown until link time, so a ptrtoint of it stays a ConstantExpr:
  // a Constant of integer type that has no bits to compute with. The context destroys modules
  // still registered with it, which gives this one an owner.
  Constant *Global = new GlobalVariable(*new Module("m", Ctx), I32, true, GlobalValue::ExternalLinkage, nullptr, "g");
  struct Case {
    const char *Name;
    ID Id;
    // The result type is given apart from the operands, so a row can make the two disagree, as
    // with maxs on two i32 values and a float result.
    Type *Result;
    std::vector<Constant *> Operands;
  } Cases[] = {
      {"no operands", gi::sqrt, F32, {}},
      {"an integer where a float is read", gi::sqrt, F32, {Three}},
      {"mixed kinds", gi::fmax, F32, {One, Three}},
      {"two floats of different types", gi::fmax, F32, {One, ConstantFP::get(Type::getDoubleTy(Ctx), 1.0)}},
      {"five operands", bitfield_insert, I32, {Three, Three, Three, Three, Three}},
      {"a constant expression", maxs, I32, {ConstantExpr::getPtrToInt(Global, I32), Three}},
      {"poison", maxs, I32, {PoisonValue::get(I32), Three}},
      {"a float result of an integer operation", maxs, F32, {Three, Three}},
      {"an x86 long double", gi::sqrt, Type::getX86_FP80Ty(Ctx), {ConstantFP::get(Type::getX86_FP80Ty(Ctx), 4.0)}},
      {"an upstream identifier", ID(Intrinsic::sqrt), F32, {One}},
      {"a vector result with a scalar operand", gi::sqrt, FixedVectorType::get(F32, 2), {One}},
      {"a shorter vector operand", gi::fmax, FixedVectorType::get(F32, 4),
       {ConstantVector::getSplat(ElementCount::getFixed(4), One),
        ConstantVector::getSplat(ElementCount::getFixed(2), One)}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(constantFoldCall(C.Id, C.Result, C.Operands, false), nullptr);
  }
}

// The match must be exact in three ways: the name of the list, the position of the string as first
// operand of its node, and the whole string. The rows with "table" and "table23" rule out matching
// by prefix in either direction.
TEST(GpuIntrinsicFoldingTest, TheFeatureIsReadFromItsNamedMetadataOnly) {
  LLVMContext Ctx;
  auto Node = [&](std::vector<Metadata *> Operands) { return MDNode::get(Ctx, Operands); };
  Metadata *Exact = MDString::get(Ctx, InstructionTable2Feature);
  struct Case {
    const char *Name;
    const char *ListName;
    // Nodes are searched in order until one fits. The second row puts an empty node in front, so a
    // reader that takes operand 0 without checking the count would fail there.
    std::vector<MDNode *> Nodes;
    bool Expected;
  } Cases[] = {
      {"the feature", "sarvoth.features", {Node({Exact})}, true},
      {"after other features and an empty node",
       "sarvoth.features",
       {Node({}), Node({MDString::get(Ctx, "FeatureISA_implements_instructions_table")}), Node({Exact})},
       true},
      {"only the shorter feature", "sarvoth.features", {Node({MDString::get(Ctx, "FeatureISA_implements_instructions_table")})}, false},
      {"a longer name", "sarvoth.features", {Node({MDString::get(Ctx, "FeatureISA_implements_instructions_table23")})}, false},
      {"not the first operand", "sarvoth.features", {Node({MDString::get(Ctx, "x"), Exact})}, false},
      {"a number first", "sarvoth.features",
       {Node({ConstantAsMetadata::get(ConstantInt::get(Type::getInt32Ty(Ctx), 1)), Exact})}, false},
      {"another list", "sarvoth.feature", {Node({Exact})}, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // A fresh module per row keeps the nodes of one row out of the next. The nodes themselves
    // belong to the context and can be built once, in the table.
    Module M("m", Ctx);
    NamedMDNode *List = M.getOrInsertNamedMetadata(C.ListName);
    for (MDNode *N : C.Nodes)
      List->addOperand(N);
    EXPECT_EQ(hasInstructionTable2(M), C.Expected);
  }
}

//===----------------------------------------------------------------------===//
// Folded through IR, compared with the model on random bits
//===----------------------------------------------------------------------===//

/// How many random operand patterns each differential case folds; the
/// environment variable VESK_FOLD_PATTERNS changes it.
unsigned patternCount() {
  // The text is read as a decimal number. Text without leading digits reads as 0, and then the
  // differential cases fold and compare nothing.
  if (const char *Text = std::getenv("VESK_FOLD_PATTERNS"))
    return unsigned(std::strtoul(Text, nullptr, 10));
  return 10000;
}

// Comparing raw bits tells -0.0 from +0.0 and one NaN from another, which a floating-point
// comparison cannot do. 1.0 as a float gives 0x3F800000. The constant must be a scalar of at most
// 64 bits.
uint64_t bitsOf(const Constant *C) {
  if (const auto *FP = dyn_cast<ConstantFP>(C))
    return FP->getValueAPF().bitcastToAPInt().getZExtValue();
  return cast<ConstantInt>(C)->getZExtValue();
}

// The inverse of bitsOf. A float is built straight from its bit pattern, not converted from a
// double, so NaN payloads and subnormals arrive unchanged. Bits must already be cut to the type's
// width.
Constant *fromBits(Type *Ty, uint64_t Bits) {
  if (Ty->isFloatingPointTy())
    return ConstantFP::get(Ty->getContext(), APFloat(Ty->getFltSemantics(), APInt(Ty->getPrimitiveSizeInBits(), Bits)));
  return ConstantInt::get(Ty, Bits);
}

// 64 is a case of its own because shifting a 64-bit value by 64 is undefined. A half gives (1 <<
// 16) - 1 = 0xFFFF.
uint64_t mask(Type *Ty) {
  const unsigned Width = Ty->getScalarSizeInBits();
  return Width == 64 ? ~uint64_t(0) : (uint64_t(1) << Width) - 1;
}

using Model = std::function<uint64_t(const uint64_t *Operands)>;

// Expected receives the operands of one lane as zero-extended bits and returns the result's bits.
// It may read as many entries as the intrinsic has parameters; InstructionTable2 must agree with
// the flag that the model is called with.
struct DifferentialCase {
  const char *Name;
  ID Id;
  const char *Overloads;
  Model Expected;
  bool InstructionTable2 = false;
};

// Operands arrive zero-extended, so a signed model needs the sign restored at the right width:
// 0xFFFF must reach the 32-bit conversion as -1, not as 65535.
int16_t s16(uint64_t X) { return int16_t(uint16_t(X)); }
int32_t s32(uint64_t X) { return int32_t(uint32_t(X)); }
uint32_t u32(uint64_t X) { return uint32_t(X); }

// Rows that return signed integers go through the unsigned type of the same width first, so -1
// becomes 0xFFFFFFFF and not 64 one bits. In fclamp, X[0] is the value, X[1] the lower bound and
// X[2] the upper: the maximum is taken first, then the minimum.
const DifferentialCase DifferentialCases[] = {
    {"sqrt.f32", gi::sqrt, "f32", [](const uint64_t *X) { return cfold_model_sqrt_f32(u32(X[0])); }},
    {"sqrt.f16", gi::sqrt, "f16", [](const uint64_t *X) { return cfold_model_sqrt_f16(u32(X[0])); }},
    {"rsqrt.f16", rsqrt, "f16", [](const uint64_t *X) { return cfold_model_rsqrt_f16(u32(X[0])); }},
    {"recip.f32", recip, "f32", [](const uint64_t *X) { return cfold_sarvoth_recip_impl(u32(X[0])); }},
    {"recip.fast.f32", recip_fast, "f32",
     [](const uint64_t *X) { return cfold_sarvoth_recip_fast_impl(u32(X[0]), false); }},
    {"recip.fast.f32 with the feature", recip_fast, "f32",
     [](const uint64_t *X) { return cfold_sarvoth_recip_fast_impl(u32(X[0]), true); }, true},
    {"rsqrt.fast.f32 with the feature", rsqrt_fast, "f32",
     [](const uint64_t *X) { return cfold_sarvoth_rsqrt_fast_impl(u32(X[0]), true); }, true},
    {"exp2.fast.f32", exp2_fast, "f32",
     [](const uint64_t *X) { return cfold_sarvoth_exp2_fast_impl(u32(X[0]), false); }},
    {"log2.fast.f32 with the feature", log2_fast, "f32",
     [](const uint64_t *X) { return cfold_sarvoth_log2_fast_impl(u32(X[0]), true); }, true},
    {"sin.gles.f32", sin_gles, "f32", [](const uint64_t *X) { return cfold_model_sin_f32(u32(X[0]), true); }},
    {"cos.fast.f32", cos_fast, "f32", [](const uint64_t *X) { return cfold_model_cos_f32(u32(X[0]), false); }},
    {"half.log2.f32", half_log2, "f32", [](const uint64_t *X) { return cfold_model_half_log2_f32(u32(X[0])); }},
    {"atan.f32", gi::atan, "f32", [](const uint64_t *X) { return cfold_model_atan_f32(u32(X[0])); }},
    {"pow.f32", gi::pow, "f32",
     [](const uint64_t *X) { return cfold_model_pow_f32(u32(X[0]), u32(X[1])); }},
    {"atan2.f32", gi::atan2, "f32", [](const uint64_t *X) { return cfold_model_atan2_f32(u32(X[0]), u32(X[1])); }},
    {"copysign.f32", gi::copysign, "f32",
     [](const uint64_t *X) { return cfold_model_copysign_f32(u32(X[0]), u32(X[1])); }},
    {"fmax.f16", gi::fmax, "f16", [](const uint64_t *X) { return cfold_max_f16(u32(X[0]), u32(X[1])); }},
    {"fmin.nan.f64", fmin_nan, "f64", [](const uint64_t *X) { return cfold_min_nan_f64(X[0], X[1]); }},
    {"fma.round.tz.f32", fma_round_tz, "f32",
     [](const uint64_t *X) {
       return cfold_fma_f32(u32(X[0]), u32(X[1]), u32(X[2]), CFOLD_ROUND_TZ, 0x440000, 0x480000);
     }},
    {"fma.round.up.f16", fma_round_up, "f16",
     [](const uint64_t *X) {
       return cfold_fma_f16(u32(X[0]), u32(X[1]), u32(X[2]), CFOLD_ROUND_UP, 0x220, 0x240);
     }},
    {"fma.round.ne.f64", fma_round_ne, "f64",
     [](const uint64_t *X) {
       // The casts come before the shifts because shifting a 32-bit int by 32 is undefined.
       return cfold_fma_f64(X[0], X[1], X[2], CFOLD_ROUND_TE, uint64_t(0x88000) << 32, uint64_t(0x90000) << 32);
     }},
    {"fclamp.f32", fclamp, "f32 f32 f32",
     [](const uint64_t *X) { return cfold_min_f32(cfold_max_f32(u32(X[1]), u32(X[0])), u32(X[2])); }},
    {"fptosi.down.i32.f32", fptosi_down, "i32 f32",
     [](const uint64_t *X) { return uint64_t(uint32_t(cfold_f32_to_s32(u32(X[0]), CFOLD_ROUND_DOWN))); }},
    {"fptosi.te.i16.f16", fptosi_te, "i16 f16",
     [](const uint64_t *X) { return uint64_t(uint16_t(cfold_f16_to_s16(u32(X[0]), CFOLD_ROUND_TE))); }},
    {"fptoui.up.i64.f64", fptoui_up, "i64 f64",
     [](const uint64_t *X) { return cfold_f64_to_u64(X[0], CFOLD_ROUND_UP); }},
    {"frexpe.i32.f32", frexpe, "i32 f32",
     [](const uint64_t *X) { return uint64_t(uint32_t(cfold_frexpe_f32(u32(X[0])))); }},
    {"frexpm.f64", frexpm, "f64", [](const uint64_t *X) { return cfold_frexpm_f64(X[0]); }},
    {"fround.even.f32", fround_even, "f32",
     [](const uint64_t *X) { return uint64_t(cfold_round_f32(u32(X[0]), CFOLD_ROUND_TE)); }},
    {"fptrunc.tz.f16.f32", fptrunc_tz, "f16 f32",
     [](const uint64_t *X) { return uint64_t(cfold_f32_to_f16(u32(X[0]), CFOLD_ROUND_TZ)); }},
    {"fptrunc.up.f32.f64", fptrunc_up, "f32 f64",
     [](const uint64_t *X) { return uint64_t(cfold_f64_to_f32(X[0], CFOLD_ROUND_UP)); }},
    {"fptrunc.down.f16.f64", fptrunc_down, "f16 f64",
     [](const uint64_t *X) { return uint64_t(cfold_f64_to_f16(X[0], CFOLD_ROUND_DOWN)); }},
    {"fptrunc.sticky.f32.f64", fptrunc_sticky, "f32 f64",
     [](const uint64_t *X) { return uint64_t(cfold_f64_to_f32_sticky(X[0])); }},
    {"sitofp.tz.f32.i32", sitofp_tz, "f32 i32",
     [](const uint64_t *X) { return uint64_t(cfold_s32_to_f32(s32(X[0]), CFOLD_ROUND_TZ)); }},
    {"sitofp.up.f16.i16", sitofp_up, "f16 i16",
     [](const uint64_t *X) { return uint64_t(cfold_s32_to_f16(s16(X[0]), CFOLD_ROUND_UP)); }},
    {"uitofp.down.f64.i64", uitofp_down, "f64 i64",
     [](const uint64_t *X) { return cfold_u64_to_f64(X[0], CFOLD_ROUND_DOWN); }},
    {"sitofp.sticky.f64.i64", sitofp_sticky, "f64 i64",
     [](const uint64_t *X) { return cfold_s64_to_f64_sticky(int64_t(X[0])); }},
};

TEST(GpuIntrinsicFoldingTest, FoldedCallsEqualTheModelOnRandomBits) {
  const unsigned Patterns = patternCount();
  // The fixed seed repeats the same inputs on every run. One generator serves all cases in turn,
  // so adding a row or changing the pattern count also changes the inputs of the rows after it.
  std::mt19937_64 Random(0x61f01d);
  for (const DifferentialCase &C : DifferentialCases) {
    SCOPED_TRACE(C.Name);
    LLVMContext Ctx;
    const SmallVector<Type *, 3> Overloads = typesNamed(Ctx, C.Overloads);
    FunctionType *FT = getType(Ctx, C.Id, Overloads);
    ASSERT_TRUE(FT);
    // Scalar calls, then calls on four lanes, each lane with its own bits.
    const unsigned Lanes = 4;
    const SmallVector<Type *, 3> VectorOverloads = vectorsOf(Overloads, Lanes);
    FoldHarness Harness(Ctx, C.InstructionTable2);
    std::vector<std::vector<uint64_t>> Inputs;
    for (unsigned Call = 0; Call != Patterns; ++Call) {
      // One call in eight is a vector call. With 10000 patterns that makes 1250 vector and 8750
      // scalar calls, or 13750 compared lanes per case.
      const bool Vector = Call % 8 == 7;
      std::vector<uint64_t> Bits;
      SmallVector<Value *, 3> Operands;
      for (Type *Param : FT->params()) {
        SmallVector<Constant *, 4> LaneValues;
        for (unsigned Lane = 0; Lane != (Vector ? Lanes : 1); ++Lane) {
          // Bits are stored parameter by parameter, and lane by lane within each. The comparison
          // below relies on this layout.
          Bits.push_back(Random() & mask(Param));
          LaneValues.push_back(fromBits(Param, Bits.back()));
        }
        Operands.push_back(Vector ? ConstantVector::get(LaneValues) : LaneValues.front());
      }
      ASSERT_TRUE(Harness.addCall(C.Id, Vector ? ArrayRef<Type *>(VectorOverloads) : ArrayRef<Type *>(Overloads),
                                  Operands));
      Inputs.push_back(std::move(Bits));
    }
    const std::vector<Value *> Results = Harness.fold();
    for (unsigned Call = 0; Call != Patterns; ++Call) {
      const std::vector<uint64_t> &Bits = Inputs[Call];
      // The lane count is recovered from the stored bits: a vector fma has 12 values for 3
      // parameters, hence 4 lanes, and a scalar one has 3, hence 1.
      const unsigned NumLanes = unsigned(Bits.size() / FT->getNumParams());
      auto *Folded = dyn_cast<Constant>(Results[Call]);
      ASSERT_TRUE(Folded) << "call " << Call << " stayed";
      for (unsigned Lane = 0; Lane != NumLanes; ++Lane) {
        uint64_t Operands[3] = {};
        // For lane 2 of a vector pow, operand 0 is Bits[2] and operand 1 is Bits[1 * 4 + 2] =
        // Bits[6]. Operands has room for three parameters, the largest count in the table.
        for (unsigned I = 0; I != FT->getNumParams(); ++I)
          Operands[I] = Bits[I * NumLanes + Lane];
        const Constant *Value = NumLanes == 1 ? Folded : Folded->getAggregateElement(Lane);
        ASSERT_EQ(bitsOf(Value), C.Expected(Operands) & mask(FT->getReturnType()))
            << std::hex << "call " << Call << " lane " << Lane << " operands " << Operands[0] << ' ' << Operands[1]
            << ' ' << Operands[2];
      }
    }
  }
}

//===----------------------------------------------------------------------===//
// Integer forms on every pair of 8-bit values
//===----------------------------------------------------------------------===//

TEST(GpuIntrinsicFoldingTest, EightBitFormsEqualWideArithmeticOnEveryPair) {
  LLVMContext Ctx;
  Type *I8 = Type::getInt8Ty(Ctx);
  auto Saturate = [](int Value, int Low, int High) { return Value < Low ? Low : Value > High ? High : Value; };
  struct Case {
    ID Id;
    // The expected values are computed in int, where no 8-bit sum or difference overflows. C++
    // division truncates towards zero, so hadds shifts the sum into the positive range first: -1 +
    // 0 gives 511 / 2 - 256 = -1, where -1 / 2 would give 0. Rotating 0x81 by 9 uses 9 % 8 = 1 and
    // gives 0x03.
    std::function<int(int SA, int SB, int UA, int UB)> Expected;
  } Cases[] = {
      {abs_diffs, [](int SA, int SB, int, int) { return SA > SB ? SA - SB : SB - SA; }},
      {abs_diffu, [](int, int, int UA, int UB) { return UA > UB ? UA - UB : UB - UA; }},
      {add_sats, [&](int SA, int SB, int, int) { return Saturate(SA + SB, -128, 127); }},
      {add_satu, [&](int, int, int UA, int UB) { return Saturate(UA + UB, 0, 255); }},
      {sub_sats, [&](int SA, int SB, int, int) { return Saturate(SA - SB, -128, 127); }},
      {sub_satu, [&](int, int, int UA, int UB) { return Saturate(UA - UB, 0, 255); }},
      // Floor division by two of the exact sum.
      {hadds, [](int SA, int SB, int, int) { return (SA + SB + 512) / 2 - 256; }},
      {rhadds, [](int SA, int SB, int, int) { return (SA + SB + 513) / 2 - 256; }},
      {haddu, [](int, int, int UA, int UB) { return (UA + UB) / 2; }},
      {rhaddu, [](int, int, int UA, int UB) { return (UA + UB + 1) / 2; }},
      {maxs, [](int SA, int SB, int, int) { return SA > SB ? SA : SB; }},
      {minu, [](int, int, int UA, int UB) { return UA < UB ? UA : UB; }},
      {rotate, [](int, int, int UA, int UB) { return (UA << (UB % 8) | UA >> (8 - UB % 8)) & 255; }},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(getBaseName(C.Id).str());
    for (int UA = 0; UA != 256; ++UA)
      for (int UB = 0; UB != 256; ++UB) {
        Constant *Operands[] = {ConstantInt::get(I8, UA), ConstantInt::get(I8, UB)};
        // The folder is called without any IR, which keeps 13 operations on 65536 pairs each
        // affordable.
        Constant *Folded = constantFoldScalarCall(C.Id, I8, Operands, false);
        ASSERT_TRUE(Folded);
        // The same byte is passed as signed and as unsigned, 200 also being -56. The mask brings a
        // negative expectation back to its byte: -128 is compared as 128.
        ASSERT_EQ(cast<ConstantInt>(Folded)->getZExtValue(),
                  uint64_t(C.Expected(int8_t(UA), int8_t(UB), UA, UB) & 255))
            << UA << ", " << UB;
      }
  }
}

TEST(GpuIntrinsicFoldingTest, BitFieldsOnEightBitsMatchAReferenceOnEveryOffsetAndCount) {
  LLVMContext Ctx;
  Type *I8 = Type::getInt8Ty(Ctx);
  // Offsets and counts run to 19, past twice the width, so values at and beyond 8 are covered for
  // both the extracts and the insert.
  for (unsigned X : {0x00u, 0x5Au, 0xA5u, 0xFFu, 0x81u})
    for (unsigned Offset = 0; Offset != 20; ++Offset)
      for (unsigned Count = 0; Count != 20; ++Count) {
        SCOPED_TRACE(testing::Message() << X << " offset " << Offset << " count " << Count);
        Constant *Operands[] = {ConstantInt::get(I8, X), ConstantInt::get(I8, Offset), ConstantInt::get(I8, Count)};
        // The field as the GPU takes it: both numbers below the width, and
        // up to the top bit at most.
        const unsigned O = Offset & 7, N = Count & 7;
        // Offset 6 and count 5 on 0xA5 leave min(5, 2) = 2 bits, so the field is 0xA5 >> 6 = 2. A
        // count of 8 or 16 has N = 0 and gives an empty field.
        const unsigned Bits = Count == 0 || N == 0 ? 0 : std::min(N, 8 - O);
        const unsigned Field = (X >> O) & ((1u << Bits) - 1);
        // Bits is tested first because an empty field has no sign bit, and Bits - 1 would wrap.
        // For the field 2 of two bits the top bit is set, so the result is 0xFE.
        const unsigned Signed = Bits && (Field >> (Bits - 1) & 1) ? (Field | (0xFFu << Bits)) & 0xFF : Field;
        EXPECT_EQ(cast<ConstantInt>(constantFoldScalarCall(bitfield_extractu, I8, Operands, false))->getZExtValue(),
                  Field);
        EXPECT_EQ(cast<ConstantInt>(constantFoldScalarCall(bitfield_extracts, I8, Operands, false))->getZExtValue(),
                  Signed);

        Constant *Insert[] = {ConstantInt::get(I8, X), ConstantInt::get(I8, 0xFF), ConstantInt::get(I8, Offset),
                              ConstantInt::get(I8, Count)};
        // Unlike the extracts, the insert does not reduce its numbers modulo 8: an offset from 8
        // up changes nothing, and a count from 8 up covers all bits above the offset. Offset 6 and
        // count 5 give 31 << 6 & 0xFF = 0xC0. As the inserted value is all ones, the mask is also
        // the inserted field, so 0x5A becomes 0xDA.
        const unsigned Mask = Offset >= 8 ? 0 : (Count >= 8 ? 0xFFu : (1u << Count) - 1) << Offset & 0xFF;
        EXPECT_EQ(cast<ConstantInt>(constantFoldScalarCall(bitfield_insert, I8, Insert, false))->getZExtValue(),
                  (X & ~Mask & 0xFF) | Mask);
      }
}

} // namespace
