//===- ReplaceIntrinsicBifs.cpp - Built-ins the GPU has as intrinsics -----===//
//
// Each direct call of a built-in in the table becomes a call of the
// intrinsic its kind chooses. The intrinsic is declared with the type the
// call needs, its overload types read off that type by the intrinsic's own
// signature; when no declaration of the intrinsic has that type (the module's
// IR came from an application and may declare a built-in with any types),
// nothing is made and the call stays.
//
//===----------------------------------------------------------------------===//

#include "clcc/ReplaceIntrinsicBifsPass.h"

#include "clcc/KernelInfo.h"
#include "clcc/OpenCLTypes.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"
#include "llvm/PassRegistry.h"

using namespace llvm;

namespace llvm {
void initializeReplaceIntrinsicBifsPassPass(PassRegistry &Registry);
} // namespace llvm

namespace clcc {

namespace {

/// Element count of a fixed vector, 1 for anything else.
unsigned elementCount(const Type *Ty) {
  if (const auto *Vector = dyn_cast<FixedVectorType>(Ty))
    return Vector->getNumElements();
  return 1;
}

/// Element of Shape's count (a scalar for a scalar Shape).
Type *withElement(const Type *Shape, Type *Element) {
  if (const auto *Vector = dyn_cast<FixedVectorType>(Shape))
    return FixedVectorType::get(Element, Vector->getNumElements());
  return Element;
}

/// A scalar, or a fixed vector of one.
bool isScalarOrFixedVector(const Type *Ty) { return !Ty->isVectorTy() || isa<FixedVectorType>(Ty); }

/// Whether Scalar is a floating-point type the mask allows.
bool isAllowedFloat(const Type *Scalar, int32_t Widths) {
  if (Scalar->isHalfTy())
    return Widths & HalfWidth;
  if (Scalar->isFloatTy())
    return Widths & FloatWidth;
  if (Scalar->isDoubleTy())
    return Widths & DoubleWidth;
  return false;
}

/// The identifier by the call's types: floating-point result, unsigned
/// first parameter, else signed.
unsigned chooseByType(const IntrinsicBifEntry &Entry, const CallInst &Call, const ClccDemangledName &Name) {
  if (Call.getType()->getScalarType()->isFloatingPointTy())
    return Entry.FloatIntrinsic;
  if (!Name.ParameterCodes.empty() && Name.ParameterCodes.front() == 1)
    return Entry.UnsignedIntrinsic;
  return Entry.SignedIntrinsic;
}

/// The declaration of Id for a call of Args giving Result; null when none
/// fits. Without Overloaded, only a declaration without overload types does.
Function *declareFor(Module &M, unsigned Id, bool Overloaded, Type *Result, ArrayRef<Type *> Args) {
  FunctionType *FT = FunctionType::get(Result, Args, /*isVarArg=*/false);
  SmallVector<Type *, 4> Overloads;
  if (!matchIntrinsicOverloads(Id, FT, Overloads) || (!Overloaded && !Overloads.empty()))
    return nullptr;
  return declareIntrinsic(M, Id, FT);
}

/// A builder placing instructions right before Call, with its location.
class BeforeCall : public IRBuilder<> {
public:
  explicit BeforeCall(CallInst &Call) : IRBuilder<>(&Call) { SetCurrentDebugLocation(Call.getDebugLoc()); }
};

/// Replaces Call's uses by Result and erases it.
void replaceCall(CallInst &Call, Value *Result) {
  Call.replaceAllUsesWith(Result);
  Call.eraseFromParent();
}

/// Calls Declaration with Args before Call and takes Call's place.
void callInstead(CallInst &Call, Function *Declaration, ArrayRef<Value *> Args) {
  replaceCall(Call, BeforeCall(Call).CreateCall(Declaration, Args));
}

SmallVector<Value *, 4> argumentsOf(const CallInst &Call) {
  return SmallVector<Value *, 4>(Call.arg_begin(), Call.arg_end());
}

SmallVector<Type *, 4> typesOf(ArrayRef<Value *> Values) {
  SmallVector<Type *, 4> Types;
  for (Value *V : Values)
    Types.push_back(V->getType());
  return Types;
}

} // namespace

/// Declares the intrinsic for the arguments, calls it in Call's place.
static bool createIntrinsicCall(CallInst &Call, unsigned Id, bool Overloaded, ArrayRef<Value *> Args) {
  Function *Declaration = declareFor(*Call.getModule(), Id, Overloaded, Call.getType(), typesOf(Args));
  if (!Declaration)
    return false;
  callInstead(Call, Declaration, Args);
  return true;
}

/// The call's arguments, scalars broadcast to a vector result's shape when
/// asked, go to the intrinsic.
static bool replaceCallWithIntrinsic(CallInst &Call, unsigned Id, bool Overloaded, bool Broadcast) {
  SmallVector<Value *, 4> Args = argumentsOf(Call);
  SmallVector<Type *, 4> Types = typesOf(Args);
  auto *Vector = dyn_cast<FixedVectorType>(Call.getType());
  const bool Splat = Broadcast && Vector;
  if (Splat)
    for (Type *&Ty : Types)
      if (!Ty->isVectorTy() && VectorType::isValidElementType(Ty))
        Ty = FixedVectorType::get(Ty, Vector->getNumElements());
  // Declared before anything is made: a call no declaration fits stays as
  // it was.
  Function *Declaration = declareFor(*Call.getModule(), Id, Overloaded, Call.getType(), Types);
  if (!Declaration)
    return false;
  if (Splat)
    for (unsigned I = 0; I < Args.size(); ++I)
      if (Args[I]->getType() != Types[I])
        Args[I] = splatToType(Args[I], Vector, &Call);
  callInstead(Call, Declaration, Args);
  return true;
}

/// frexp (x, exponent pointer): the mantissa from frexpm; the exponent from
/// frexpe, at the pointer's integer width, stored through it.
static bool rewriteFrexp(CallInst &Call, const IntrinsicBifEntry &Entry, const DataLayout &Layout) {
  if (Call.arg_size() != 2)
    return false;
  Value *X = Call.getArgOperand(0);
  Value *ExponentPointer = Call.getArgOperand(1);
  Type *ValueType = X->getType();
  auto *Pointer = dyn_cast<PointerType>(ExponentPointer->getType());
  if (Call.getType() != ValueType || !Pointer || Pointer->isOpaque())
    return false;
  Type *Stored = Pointer->getNonOpaquePointerElementType();
  if (!isScalarOrFixedVector(ValueType) || !Stored->isIntOrIntVectorTy() ||
      elementCount(Stored) != elementCount(ValueType) || Stored->isVectorTy() != ValueType->isVectorTy())
    return false;
  Module &M = *Call.getModule();
  Type *Exponent =
      withElement(ValueType, IntegerType::get(M.getContext(), ValueType->getScalarType()->getPrimitiveSizeInBits()));
  const size_t FunctionsBefore = M.size();
  Function *Mantissa = declareFor(M, Entry.SignedIntrinsic, Entry.Overloaded, ValueType, {ValueType});
  const bool MantissaIsNew = M.size() > FunctionsBefore;
  Function *Exponents = declareFor(M, Entry.UnsignedIntrinsic, Entry.Overloaded, Exponent, {ValueType});
  if (!Mantissa || !Exponents) {
    // The call stays: a mantissa declaration made for it alone goes too.
    if (MantissaIsNew && Mantissa->use_empty())
      Mantissa->eraseFromParent();
    return false;
  }

  BeforeCall Builder(Call);
  Value *M1 = Builder.CreateCall(Mantissa, {X});
  Value *E = Builder.CreateCall(Exponents, {X});
  const unsigned From = Exponent->getScalarSizeInBits(), To = Stored->getScalarSizeInBits();
  if (From < To)
    E = Builder.CreateSExt(E, Stored);
  else if (From > To)
    E = Builder.CreateTrunc(E, Stored);
  // The stored type's alignment: the exponent's own would promise 8 bytes
  // for double through an int pointer.
  Builder.CreateAlignedStore(E, ExponentPointer, Layout.getABITypeAlign(Stored));
  replaceCall(Call, M1);
  return true;
}

/// The packed integer type bitselect of T runs on; null when there is none.
static Type *packedBitselectType(Type *T) {
  LLVMContext &Ctx = T->getContext();
  Type *Scalar = T->getScalarType();
  if (Scalar->isFloatingPointTy())
    return withElement(T, IntegerType::get(Ctx, Scalar->getPrimitiveSizeInBits()));
  Type *I16 = Type::getInt16Ty(Ctx), *I32 = Type::getInt32Ty(Ctx);
  if (!T->isVectorTy())
    return I16;
  switch (elementCount(T)) {
  case 2: return I16;
  case 3: return FixedVectorType::get(I16, 2);
  case 4: return I32;
  case 8: return FixedVectorType::get(I32, 2);
  case 16: return FixedVectorType::get(I32, 4);
  default: return nullptr;
  }
}

/// bitselect (a, b, c) is the intrinsic's (b, a, c). Floating-point and
/// 8-bit values go through an integer type of the GPU's widths.
static bool lowerBitselect(CallInst &Call, const IntrinsicBifEntry &Entry) {
  Type *T = Call.getType();
  if (Call.arg_size() != 3 || !isScalarOrFixedVector(T))
    return false;
  SmallVector<Value *, 3> Args = {Call.getArgOperand(1), Call.getArgOperand(0), Call.getArgOperand(2)};
  for (Value *Arg : Args)
    if (Arg->getType() != T)
      return false;
  Type *Scalar = T->getScalarType();
  if (!Scalar->isFloatingPointTy() && !Scalar->isIntegerTy(8))
    return createIntrinsicCall(Call, Entry.SignedIntrinsic, Entry.Overloaded, Args);

  Type *Packed = packedBitselectType(T);
  Function *Declaration =
      Packed ? declareFor(*Call.getModule(), Entry.SignedIntrinsic, Entry.Overloaded, Packed, {Packed, Packed, Packed})
             : nullptr;
  if (!Declaration)
    return false;
  BeforeCall Builder(Call);
  const bool Narrow = Scalar->isIntegerTy(8);
  const bool ThreeBytes = Narrow && T->isVectorTy() && elementCount(T) == 3;
  for (Value *&Arg : Args) {
    if (Narrow && !T->isVectorTy())
      Arg = Builder.CreateZExt(Arg, Packed);
    else if (ThreeBytes)
      Arg = Builder.CreateBitCast(Builder.CreateShuffleVector(Arg, UndefValue::get(T), ArrayRef<int>{0, 1, 2, 3}),
                                  Packed);
    else
      Arg = Builder.CreateBitCast(Arg, Packed);
  }
  Value *Result = Builder.CreateCall(Declaration, Args);
  if (Narrow && !T->isVectorTy()) {
    Result = Builder.CreateTrunc(Result, T);
  } else if (ThreeBytes) {
    Type *FourBytes = FixedVectorType::get(Scalar, 4);
    Result = Builder.CreateShuffleVector(Builder.CreateBitCast(Result, FourBytes), UndefValue::get(FourBytes),
                                         ArrayRef<int>{0, 1, 2});
  } else {
    Result = Builder.CreateBitCast(Result, T);
  }
  replaceCall(Call, Result);
  return true;
}

/// clamp with the types of all its arguments; frexp and bitselect.
static bool rewriteSpecial(CallInst &Call, const IntrinsicBifEntry &Entry, const ClccDemangledName &Name,
                           const DataLayout &Layout) {
  if (Name.Name == "clamp")
    return createIntrinsicCall(Call, chooseByType(Entry, Call, Name), Entry.Overloaded, argumentsOf(Call));
  if (isAllowedFloat(Call.getType()->getScalarType(), Entry.FloatWidths) && Name.Name == "frexp")
    return rewriteFrexp(Call, Entry, Layout);
  if (Name.Name == "bitselect")
    return lowerBitselect(Call, Entry);
  return false;
}

static bool replaceBuiltinCall(CallInst &Call, const IntrinsicBifEntry &Entry, const ClccDemangledName &Name,
                               const DataLayout &Layout) {
  switch (Entry.Kind) {
  case IntrinsicBifKind::Direct:
    return replaceCallWithIntrinsic(Call, Entry.SignedIntrinsic, Entry.Overloaded, Entry.Broadcast);
  case IntrinsicBifKind::Special:
    return rewriteSpecial(Call, Entry, Name, Layout);
  case IntrinsicBifKind::ByType:
    return replaceCallWithIntrinsic(Call, chooseByType(Entry, Call, Name), Entry.Overloaded, Entry.Broadcast);
  case IntrinsicBifKind::FloatOnly: {
    Function *Callee = Call.getCalledFunction();
    if (Callee->arg_empty() || !isAllowedFloat(Callee->getArg(0)->getType()->getScalarType(), Entry.FloatWidths))
      return false;
    return replaceCallWithIntrinsic(Call, Entry.FloatIntrinsic, Entry.Overloaded, Entry.Broadcast);
  }
  }
  return false;
}

char ReplaceIntrinsicBifsPass::ID = 0;

void initializeReplaceIntrinsicBifsPass(PassRegistry &Registry) { initializeReplaceIntrinsicBifsPassPass(Registry); }

ReplaceIntrinsicBifsPass::ReplaceIntrinsicBifsPass() : ModulePass(ID) {}

void ReplaceIntrinsicBifsPass::getAnalysisUsage(AnalysisUsage &AU) const { AU.setPreservesCFG(); }

bool ReplaceIntrinsicBifsPass::runOnModule(Module &M) {
  bool Changed = false;
  for (Function &F : M)
    if (!F.isDeclaration())
      Changed |= runOnFunction(F);
  return Changed;
}

bool ReplaceIntrinsicBifsPass::runOnFunction(Function &F) {
  const DataLayout Layout = F.getParent()->getDataLayout();
  bool Changed = false;
  // Early increment: a rewrite erases the call and inserts before it, so new
  // instructions are not visited.
  for (Instruction &I : make_early_inc_range(instructions(F))) {
    ClccDemangledName Name;
    if (!getBuiltinCallee(I, Name))
      continue;
    if (const IntrinsicBifEntry *Entry = lookupIntrinsicBif(Name.Name))
      Changed |= replaceBuiltinCall(cast<CallInst>(I), *Entry, Name, Layout);
  }
  return Changed;
}

} // namespace clcc

using clcc::ReplaceIntrinsicBifsPass;
INITIALIZE_PASS(ReplaceIntrinsicBifsPass, "clcc_replace_bifs_sarvoth", "Replace intrinsic bifs with LLVM intrinsics",
                false, false)
