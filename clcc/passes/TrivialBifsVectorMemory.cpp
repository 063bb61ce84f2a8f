//===- TrivialBifsVectorMemory.cpp - vloadn, vstoren and the half forms ---===//
//
// Element group `offset` of a vloadn or vstoren lies n elements per group
// from the pointer. Groups of 2, 4, 8 and 16 elements, and scalars, are
// whole vectors in memory: the address advances in units of the vector.
// Three-element groups are not: their allocation size is that of four, so
// the address is counted in elements (3 per group, 4 for the aligned forms).
//
//===----------------------------------------------------------------------===//

#include "TrivialBifs.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"

using namespace llvm;

namespace clcc {
namespace trivialbifs {

namespace {

/// The pointer's element type, when it is a typed pointer.
Type *pointeeOf(Value *Pointer) {
  auto *Ty = dyn_cast<PointerType>(Pointer->getType());
  return Ty && !Ty->isOpaque() ? Ty->getNonOpaquePointerElementType() : nullptr;
}

/// The address of group Offset of memory type L behind Pointer, whose
/// elements are L's.
Value *groupAddress(IRBuilderBase &B, const DataLayout &Layout, Type *L, Value *Offset, Value *Pointer,
                    unsigned Stride) {
  Type *Element = L->getScalarType();
  auto *PointerToL = PointerType::get(L, Pointer->getType()->getPointerAddressSpace());
  if (Layout.getTypeAllocSize(L) == elementCount(L) * Layout.getTypeAllocSize(Element))
    return B.CreateInBoundsGEP(L, B.CreateBitCast(Pointer, PointerToL, "bitcast"), Offset, "gep");
  Value *Index = B.CreateMul(Offset, ConstantInt::get(Offset->getType(), Stride), "mul");
  return B.CreateBitCast(B.CreateInBoundsGEP(Element, Pointer, Index, "gep"), PointerToL, "bitcast");
}

/// The group stride: n, or 4 for a three-element group of an aligned form.
unsigned strideOf(Type *L, StringRef Name, StringRef AlignedPrefix) {
  const unsigned Count = elementCount(L);
  return Count == 3 && Name.startswith(AlignedPrefix) ? 4 : Count;
}

bool isNumber(Type *Ty) { return isIntegerNumber(Ty) || isFloatNumber(Ty); }

} // namespace

bool rewriteVectorLoad(CallInst &Call, const BuiltinName &Name, const DataLayout &Layout) {
  if (Call.arg_size() != 2)
    return false;
  StringRef Plain = Name.Name;
  Value *Offset = Call.getArgOperand(0), *Pointer = Call.getArgOperand(1);
  Type *Result = Call.getType();
  const bool Half = Plain.contains("_half");
  Type *L = Result;
  if (Half) {
    if (!isFloatNumber(Result) || !Result->getScalarType()->isFloatTy())
      return false;
    L = withElement(Result, Type::getHalfTy(Call.getContext()));
  }
  Type *Element = L->getScalarType();
  if (!isNumber(L) || !Offset->getType()->isIntegerTy() || pointeeOf(Pointer) != Element)
    return false;
  // A generic pointer made from a global or local one addresses that space.
  if (auto *Cast = dyn_cast<AddrSpaceCastInst>(Pointer))
    if (pointeeOf(Cast->getOperand(0)) == Element)
      Pointer = Cast->getOperand(0);

  CallRewrite Rewrite(Call);
  IRBuilderBase &B = Rewrite.builder();
  Value *Address = groupAddress(B, Layout, L, Offset, Pointer, strideOf(L, Plain, "vloada"));
  Value *Loaded = B.CreateAlignedLoad(L, Address, Layout.getABITypeAlign(Element), Plain);
  return Rewrite.finish(Half ? B.CreateFPExt(Loaded, Result, "fpext") : Loaded);
}

bool rewriteVectorStore(CallInst &Call, const BuiltinName &Name, const DataLayout &Layout) {
  if (Call.arg_size() != 3 || !Call.getType()->isVoidTy())
    return false;
  Value *Data = Call.getArgOperand(0), *Offset = Call.getArgOperand(1), *Pointer = Call.getArgOperand(2);
  Type *L = Data->getType();
  Type *Element = L->getScalarType();
  if (!isNumber(L) || !Offset->getType()->isIntegerTy() || pointeeOf(Pointer) != Element)
    return false;

  CallRewrite Rewrite(Call);
  IRBuilderBase &B = Rewrite.builder();
  Value *Address = groupAddress(B, Layout, L, Offset, Pointer, elementCount(L));
  B.CreateAlignedStore(Data, Address, Layout.getABITypeAlign(Element));
  return Rewrite.finish(nullptr);
}

bool rewriteHalfStore(Function &, CallInst &Call, const BuiltinName &Name, const DataLayout &Layout) {
  if (Call.arg_size() != 3 || !Call.getType()->isVoidTy())
    return false;
  StringRef Plain = Name.Name;
  Value *Data = Call.getArgOperand(0), *Offset = Call.getArgOperand(1), *Pointer = Call.getArgOperand(2);
  Type *DataType = Data->getType();
  Type *HalfType = Type::getHalfTy(Call.getContext());
  if (!isFloatNumber(DataType) || DataType->getScalarType()->isHalfTy() || !Offset->getType()->isIntegerTy() ||
      pointeeOf(Pointer) != HalfType)
    return false;
  const bool NearestDefault = !Plain.contains("_rt") || Plain.contains("_rte");

  CallRewrite Rewrite(Call);
  IRBuilderBase &B = Rewrite.builder();
  Value *Converted = Data;
  Rewrite.useCallLocation(true);
  if (DataType->getScalarSizeInBits() == 64) {
    // Round to odd first, so that the second rounding is the only one.
    Type *Float = withElement(DataType, B.getFloatTy());
    Converted = Rewrite.callIntrinsic(
        chooseConversionIntrinsic(Plain, DataType, true, HalfType, true, /*Sticky=*/NearestDefault), {Float, DataType},
        {Converted});
    if (!Converted)
      return false;
  }
  Type *L = withElement(DataType, HalfType);
  Converted = Rewrite.callIntrinsic(chooseConversionIntrinsic(Plain, Converted->getType(), true, HalfType, true, false),
                                {L, Converted->getType()}, {Converted});
  Rewrite.useCallLocation(false);
  if (!Converted)
    return false;
  Value *Address = groupAddress(B, Layout, L, Offset, Pointer, strideOf(L, Plain, "vstorea"));
  B.CreateAlignedStore(Converted, Address, Layout.getABITypeAlign(HalfType));
  return Rewrite.finish(nullptr);
}

} // namespace trivialbifs
} // namespace clcc
