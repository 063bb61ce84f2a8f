//===- TrivialBifsRelational.cpp - Relational tests, select, simple math --===//
//
// Relational tests become one floating compare, select one select
// instruction (on every triple). all, any, mix, step and native_tan are the
// GPU triples' own. OpenCL's results: a scalar test gives 1 or 0, a vector
// test -1 or 0 per element; a vector select looks at each mask element's
// sign bit, a scalar select at the whole mask.
//
//===----------------------------------------------------------------------===//

#include "TrivialBifs.h"

#include "clcc/OpenCLTypes.h"

#include "llvm/ADT/StringSwitch.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Intrinsics.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace clcc {
namespace trivialbifs {

namespace {

/// The predicate of a two-argument test; BAD_FCMP_PREDICATE for any other.
CmpInst::Predicate twoArgumentPredicate(StringRef Name) {
  return StringSwitch<CmpInst::Predicate>(Name)
      .Case("isequal", CmpInst::FCMP_OEQ)
      .Case("isnotequal", CmpInst::FCMP_UNE)
      .Case("isgreater", CmpInst::FCMP_OGT)
      .Case("isgreaterequal", CmpInst::FCMP_OGE)
      .Case("isless", CmpInst::FCMP_OLT)
      .Case("islessequal", CmpInst::FCMP_OLE)
      .Case("islessgreater", CmpInst::FCMP_ONE)
      .Case("isordered", CmpInst::FCMP_ORD)
      .Case("isunordered", CmpInst::FCMP_UNO)
      .Default(CmpInst::BAD_FCMP_PREDICATE);
}

/// A result of the test's shape whose elements are wider than one bit.
bool isTestResult(Type *Result, Type *Argument) {
  return isIntegerNumber(Result) && sameShape(Result, Argument) && Result->getScalarSizeInBits() > 1;
}

/// Whether the module can take a declaration of LLVM's intrinsic for Types:
/// a global of that name with another type is not one.
Function *llvmIntrinsic(Module &M, Intrinsic::ID Id, ArrayRef<Type *> Types) {
  const std::string Name = Intrinsic::getName(Id, Types, &M, nullptr);
  if (GlobalValue *Existing = M.getNamedValue(Name)) {
    auto *F = dyn_cast<Function>(Existing);
    return F && F->getFunctionType() == Intrinsic::getType(M.getContext(), Id, Types) ? F : nullptr;
  }
  return Intrinsic::getDeclaration(&M, Id, Types);
}

/// An operand that is either of Ty or, for a vector Ty, a scalar of its
/// element type (broadcast by splatToType).
bool isScalarOrSame(Type *Operand, Type *Ty) {
  return Operand == Ty || (Ty->isVectorTy() && Operand == Ty->getScalarType());
}

} // namespace

bool rewriteRelational(CallInst &Call, const BuiltinName &Name) {
  StringRef Plain = Name.Name;
  CmpInst::Predicate Predicate;
  Value *Left, *Right;
  if (Call.arg_size() == 1) {
    if (Plain != "isnan")
      return false;
    Predicate = CmpInst::FCMP_UNE;
    Left = Right = Call.getArgOperand(0);
  } else if (Call.arg_size() == 2) {
    Predicate = twoArgumentPredicate(Plain);
    if (Predicate == CmpInst::BAD_FCMP_PREDICATE)
      return false;
    Left = Call.getArgOperand(0);
    Right = Call.getArgOperand(1);
  } else {
    return false;
  }
  Type *Argument = Left->getType();
  if (!isFloatNumber(Argument) || Right->getType() != Argument || !isTestResult(Call.getType(), Argument))
    return false;

  CallRewrite Rewrite(Call);
  IRBuilderBase &B = Rewrite.builder();
  Value *Compare = B.CreateFCmp(Predicate, Left, Right, Plain);
  if (Call.getType()->isVectorTy())
    return Rewrite.finish(B.CreateSExt(Compare, Call.getType(), "sext_after_is"));
  return Rewrite.finish(B.CreateZExt(Compare, Call.getType(), "zext_after_is"));
}

bool rewriteSelect(CallInst &Call, const BuiltinName &) {
  if (Call.arg_size() != 3)
    return false;
  Value *A = Call.getArgOperand(0), *B = Call.getArgOperand(1), *C = Call.getArgOperand(2);
  Type *Ty = Call.getType();
  if (A->getType() != Ty || B->getType() != Ty || !(isIntegerNumber(Ty) || isFloatNumber(Ty)) ||
      !isIntegerNumber(C->getType()) || !sameShape(C->getType(), Ty))
    return false;

  // The deepest one-bit value behind the mask's truncations and sign
  // extensions (and, for a scalar, zero extensions) is the condition itself.
  const bool Vector = Ty->isVectorTy();
  Value *Condition = nullptr;
  for (Value *V = C;;) {
    auto *Cast = dyn_cast<CastInst>(V);
    if (!Cast || !(isa<TruncInst>(Cast) || isa<SExtInst>(Cast) || (!Vector && isa<ZExtInst>(Cast))))
      break;
    V = Cast->getOperand(0);
    if (V->getType()->getScalarSizeInBits() == 1)
      Condition = V;
  }

  CallRewrite Rewrite(Call);
  IRBuilderBase &Builder = Rewrite.builder();
  if (!Condition)
    Condition = Vector ? Builder.CreateICmpSLT(C, Constant::getNullValue(C->getType()), "cmp_zero_for_vector_select")
                       : Builder.CreateICmpNE(C, Constant::getNullValue(C->getType()), "cmp_zero_for_scalar_select");
  return Rewrite.finish(Builder.CreateSelect(Condition, B, A, "select"));
}

bool rewriteVectorTest(Function &, CallInst &Call, const BuiltinName &Name) {
  if (Call.arg_size() != 1 || !Call.getType()->isIntegerTy(32))
    return false;
  Value *X = Call.getArgOperand(0);
  Type *Ty = X->getType();
  if (!isIntegerNumber(Ty) || Ty->getScalarSizeInBits() < 2)
    return false;
  const unsigned Bits = Ty->getScalarSizeInBits() * elementCount(Ty);

  CallRewrite Rewrite(Call);
  IRBuilderBase &B = Rewrite.builder();
  IntegerType *Whole = B.getIntNTy(Bits);
  Value *Negative = B.CreateICmpSLT(X, Constant::getNullValue(Ty));
  Value *Test;
  if (Name.Name == "all")
    Test = B.CreateICmpEQ(B.CreateBitCast(B.CreateSExt(Negative, Ty), Whole), Constant::getAllOnesValue(Whole));
  else
    Test = B.CreateICmpNE(B.CreateBitCast(B.CreateZExt(Negative, Ty), Whole), Constant::getNullValue(Whole));
  return Rewrite.finish(B.CreateZExt(Test, Call.getType()));
}

bool rewriteInterpolation(Function &, CallInst &Call, const BuiltinName &Name) {
  Type *Ty = Call.getType();
  if (!isFloatNumber(Ty))
    return false;
  if (Name.Name == "mix") {
    if (Call.arg_size() != 3)
      return false;
    Value *X = Call.getArgOperand(0), *Y = Call.getArgOperand(1), *A = Call.getArgOperand(2);
    if (X->getType() != Ty || Y->getType() != Ty || !isScalarOrSame(A->getType(), Ty))
      return false;
    Function *Fma = llvmIntrinsic(*Call.getModule(), Intrinsic::fma, {Ty});
    if (!Fma)
      return false;
    CallRewrite Rewrite(Call);
    IRBuilderBase &B = Rewrite.builder();
    Value *Weight = splatToType(A, Ty, &Call);
    // x + (y - x) * a with one rounding.
    return Rewrite.finish(B.CreateCall(Fma, {B.CreateFSub(Y, X), Weight, X}));
  }
  if (Call.arg_size() != 2)
    return false;
  Value *Edge = Call.getArgOperand(0), *X = Call.getArgOperand(1);
  if (X->getType() != Ty || !isScalarOrSame(Edge->getType(), Ty))
    return false;
  CallRewrite Rewrite(Call);
  IRBuilderBase &B = Rewrite.builder();
  Value *Broadcast = splatToType(Edge, Ty, &Call);
  // A NaN in x or edge gives 1.0.
  Value *Below = B.CreateFCmpOLT(X, Broadcast);
  return Rewrite.finish(B.CreateSelect(Below, ConstantFP::get(Ty, 0.0), ConstantFP::get(Ty, 1.0)));
}

bool rewriteNativeTan(Function &, CallInst &Call, const BuiltinName &) {
  Type *Ty = Call.getType();
  if (Call.arg_size() != 1 || Call.getArgOperand(0)->getType() != Ty || !isFloatNumber(Ty))
    return false;
  CallRewrite Rewrite(Call);
  Rewrite.useCallLocation(true);
  Value *X = Call.getArgOperand(0);
  Value *Sine = Rewrite.callIntrinsic(gpuintr::sin_fast, {Ty}, {X});
  Value *Cosine = Sine ? Rewrite.callIntrinsic(gpuintr::cos_fast, {Ty}, {X}) : nullptr;
  Value *Tangent = Cosine ? Rewrite.callIntrinsic(gpuintr::divide, {Ty}, {Sine, Cosine}) : nullptr;
  return Tangent ? Rewrite.finish(Tangent) : Rewrite.abandon();
}

} // namespace trivialbifs
} // namespace clcc
