//===- TrivialBifsInteger.cpp - mul24, mad24, mul_hi, upsample, abs -------===//
//
// The GPU triples' integer built-ins that integer IR says in a few
// instructions. clamp, max, min and the signed abs stay calls of the
// built-in library.
//
//===----------------------------------------------------------------------===//

#include "TrivialBifs.h"

#include "llvm/IR/Constants.h"

using namespace llvm;

namespace clcc {
namespace trivialbifs {

namespace {

/// Whether the call has Count arguments, each of the call's integer type.
bool hasIntegerOperands(CallInst &Call, unsigned Count) {
  Type *Ty = Call.getType();
  if (Call.arg_size() != Count || !isIntegerNumber(Ty))
    return false;
  for (Value *Operand : Call.args())
    if (Operand->getType() != Ty)
      return false;
  return true;
}

/// The high halves of the full products of a and b.
Value *multiplyHigh(IRBuilderBase &B, Value *A, Value *Bv, bool Unsigned) {
  Type *Ty = A->getType();
  const unsigned Width = Ty->getScalarSizeInBits(), Count = elementCount(Ty);
  Type *Wide = withElement(Ty, B.getIntNTy(2 * Width));
  Value *WideA = Unsigned ? B.CreateZExt(A, Wide) : B.CreateSExt(A, Wide);
  Value *WideB = Unsigned ? B.CreateZExt(Bv, Wide) : B.CreateSExt(Bv, Wide);
  Value *Product = B.CreateMul(WideA, WideB);
  // Little endian: element 2i+1 holds the high half of product i.
  Value *Halves = B.CreateBitCast(Product, FixedVectorType::get(B.getIntNTy(Width), 2 * Count));
  SmallVector<int, 16> HighLanes;
  for (unsigned I = 0; I < Count; ++I)
    HighLanes.push_back(2 * I + 1);
  Value *High = B.CreateShuffleVector(Halves, UndefValue::get(Halves->getType()), HighLanes);
  return B.CreateBitCast(High, Ty);
}

} // namespace

bool rewriteIntegerBuiltin(Function &, CallInst &Call, const BuiltinName &Name) {
  StringRef Plain = Name.Name;
  const bool Unsigned = parameterKind(Name, 0) == 1;
  if (Plain == "mul24" || Plain == "mad24") {
    // The full-width product: operands are not reduced to 24 bits.
    const bool Add = Plain == "mad24";
    if (!hasIntegerOperands(Call, Add ? 3 : 2))
      return false;
    CallRewrite Rewrite(Call);
    IRBuilderBase &B = Rewrite.builder();
    Value *Product = B.CreateMul(Call.getArgOperand(0), Call.getArgOperand(1));
    return Rewrite.finish(Add ? B.CreateAdd(Product, Call.getArgOperand(2)) : Product);
  }
  if (Plain == "abs") {
    if (!Unsigned || !hasIntegerOperands(Call, 1))
      return false;
    CallRewrite Rewrite(Call);
    return Rewrite.finish(Call.getArgOperand(0));
  }
  if (Plain == "mul_hi" || Plain == "mad_hi") {
    const bool Add = Plain == "mad_hi";
    // The 64-bit products stay calls; wider integers are no OpenCL type.
    if (!hasIntegerOperands(Call, Add ? 3 : 2) || Call.getType()->getScalarSizeInBits() >= 64)
      return false;
    CallRewrite Rewrite(Call);
    IRBuilderBase &B = Rewrite.builder();
    Value *High = multiplyHigh(B, Call.getArgOperand(0), Call.getArgOperand(1), Unsigned);
    return Rewrite.finish(Add ? B.CreateAdd(High, Call.getArgOperand(2)) : High);
  }
  if (Plain == "upsample") {
    if (Call.arg_size() != 2)
      return false;
    Value *High = Call.getArgOperand(0), *Low = Call.getArgOperand(1);
    Type *Ty = High->getType();
    if (!isIntegerNumber(Ty) || Low->getType() != Ty || Ty->getScalarSizeInBits() > 32)
      return false;
    const unsigned Width = Ty->getScalarSizeInBits();
    Type *Wide = withElement(Ty, IntegerType::get(Call.getContext(), 2 * Width));
    if (Call.getType() != Wide)
      return false;
    // Zero extension of a signed hi gives what sign extension would: the
    // bits above 2w do not exist.
    CallRewrite Rewrite(Call);
    IRBuilderBase &B = Rewrite.builder();
    Value *Shifted = B.CreateShl(B.CreateZExt(High, Wide), ConstantInt::get(Wide, Width));
    return Rewrite.finish(B.CreateOr(Shifted, B.CreateZExt(Low, Wide)));
  }
  return false;
}

} // namespace trivialbifs
} // namespace clcc
