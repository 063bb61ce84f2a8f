//===- SarvothLegalizeV3.cpp - Three-element vectors before lowering ------===//
//
// The GPU moves three-element vectors of 8-, 16- and 32-bit elements in
// ways LLVM's type legalisation cannot express:
//
//   - a load or store of <3 x T> becomes an access of <2 x T> and one of T,
//     the third element's address computed by private.addV3combine, which
//     selection folds into the access;
//   - a GPU intrinsic call on such vectors is made on the four-element type
//     (the fourth lane undefined), of the same intrinsic or of its private
//     three-element form ("private.<name>V3"), and narrowed back.
//
// Other instructions on three-element vectors are left to the normal
// lowering. The instructions are collected over the whole module first and
// rewritten list by list: value calls, store calls, loads, stores.
//
//===----------------------------------------------------------------------===//

#include "SarvothIRHelpers.h"
#include "SarvothIRPasses.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Intrinsics.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"

using namespace llvm;
namespace gpuintr = fext::gpuintr;

namespace {

/// What a call on three-element vectors becomes.
enum class V3Rewrite : uint8_t {
  None,
  /// The same intrinsic on the first type.
  Same,
  /// clamps and clampu: the same intrinsic on the result's and the second
  /// and third arguments' types.
  Clamp,
  /// private.lengthV3 on the result's and the argument's types.
  Length,
  /// The private form on the first type.
  Private,
  /// ld.cvt: private.ld.cvtV3, or private.ld.cvtV3V3 for a three-element
  /// result.
  LoadConvert,
  /// st.cvt: private.st.cvtV3, or private.st.cvtV3V3 for a three-element
  /// value.
  StoreConvert,
  /// The tile and stencil stores: the private form on the first type.
  PrivateStore,
};

/// A call and the declaration it is re-issued on.
struct V3Call {
  CallInst *Call;
  Function *Declaration;
};

class SarvothLegalizeV3 : public ModulePass {
public:
  static char ID;

  SarvothLegalizeV3() : ModulePass(ID) {}

  bool runOnModule(Module &M) override;

private:
  void initV3Types(Module &M);
  /// The four-element type of a three-element vector of 8-, 16- or 32-bit
  /// elements; null for any other type.
  FixedVectorType *getV4Type(Type *T) const;
  void classifyV3Instruction(Instruction &I);
  /// The declaration a call is re-issued on, given the call's type list;
  /// null when the call stays.
  Function *getV3Declaration(CallInst &Call, V3Rewrite Kind, ArrayRef<Type *> Types);

  Value *widenToV4(IRBuilderBase &B, Value *V) const;
  Value *narrowToV3(IRBuilderBase &B, Value *V) const;
  Value *rebuildV3Call(CallInst &Call, Function &Declaration) const;
  Value *rebuildV3StoreCall(CallInst &Call, Function &Declaration) const;
  /// The address of element 2 of the three-element access through P2, a
  /// pointer to its first two elements.
  Value *getThirdElementAddress(IRBuilderBase &B, Value *P2, Type *Element) const;
  Value *splitV3Load(LoadInst &Load) const;
  void splitV3Store(StoreInst &Store) const;

  Module *M = nullptr;
  const DataLayout *DL = nullptr;
  FixedVectorType *V4F16 = nullptr, *V4I16 = nullptr, *V4F32 = nullptr, *V4I32 = nullptr, *V4I8 = nullptr;
  static constexpr int NarrowMask[] = {0, 1, 2};
  static constexpr int WideMask[] = {0, 1, 2, 3};

  SmallVector<V3Call, 8> ValueCalls, StoreCalls;
  SmallVector<LoadInst *, 8> Loads;
  SmallVector<StoreInst *, 8> Stores;
  IntrinsicIDCache IntrinsicIDs;
};

constexpr int SarvothLegalizeV3::NarrowMask[];
constexpr int SarvothLegalizeV3::WideMask[];

/// Re-issued as the same intrinsic on the first type.
const unsigned SameIntrinsicOnV4[] = {
    gpuintr::abs,           gpuintr::abs_diffs,      gpuintr::abs_diffu,      gpuintr::add_sats,
    gpuintr::add_satu,      gpuintr::bitselect,      gpuintr::cbrt,           gpuintr::clper,
    gpuintr::clz,           gpuintr::clz_m1,         gpuintr::delta_x_coarse, gpuintr::delta_x_fine,
    gpuintr::delta_y_coarse, gpuintr::delta_y_fine,  gpuintr::fma_round_down, gpuintr::fma_round_ne,
    gpuintr::fma_round_tz,  gpuintr::fma_round_up,   gpuintr::fmax,           gpuintr::fmax_nan,
    gpuintr::fmin,          gpuintr::fmin_nan,       gpuintr::frexpm,         gpuintr::fround_even,
    gpuintr::hadds,         gpuintr::haddu,          gpuintr::log,            gpuintr::logb,
    gpuintr::maxs,          gpuintr::maxu,           gpuintr::mins,           gpuintr::minu,
    gpuintr::rhadds,        gpuintr::rhaddu,         gpuintr::sub_sats,       gpuintr::sub_satu,
    Intrinsic::fabs,        Intrinsic::floor,        Intrinsic::fmuladd,
};

/// Re-issued as their private three-element forms.
const unsigned PrivateV3Loads[] = {
    gpuintr::cubemap,          gpuintr::normalize,          gpuintr::ld_attr,
    gpuintr::ld_attr_auto,     gpuintr::ld_attr_auto_dtsel, gpuintr::ld_attr_auto_sec,
    gpuintr::ld_attr_dtsel,    gpuintr::ld_attr_sec,        gpuintr::ld_attr_tex,
    gpuintr::ld_attr_tex_dtsel, gpuintr::ld_attr_tex_sec,   gpuintr::ld_itile_stencil,
    gpuintr::ld_iuniform,      gpuintr::ld_tile,            gpuintr::ld_tile_depth,
    gpuintr::ld_uattr,         gpuintr::ld_uattr_dtsel,     gpuintr::ld_uattr_sec,
    gpuintr::ld_uattr_tex,     gpuintr::ld_uattr_tex_dtsel, gpuintr::ld_uattr_tex_sec,
    gpuintr::ld_uniform,       gpuintr::ld_uniform_dtsel,   gpuintr::ld_var_auto_t,
    gpuintr::ld_var_center_auto_t, gpuintr::ld_var_center_t, gpuintr::ld_var_flat,
    gpuintr::ld_var_flat_auto, gpuintr::ld_var_t,           gpuintr::ld_var_uflat,
};

/// The private three-element form of a GPU intrinsic, "private.<name>V3".
gpuintr::ID getPrivateV3Form(unsigned Id) {
  StringRef Base = gpuintr::getBaseName(gpuintr::ID(Id));
  StringRef Prefix = "llvm.sarvoth.";
  if (!Base.consume_front(Prefix))
    return gpuintr::NotGpuIntrinsic;
  return gpuintr::lookupName((Prefix + "private." + Base + "V3").str());
}

/// The address-computing attribute intrinsics, all of which have a private
/// three-element form.
bool isAttributeAddress(unsigned Id) {
  if (!gpuintr::isGpuIntrinsic(Id))
    return false;
  StringRef Base = gpuintr::getBaseName(gpuintr::ID(Id));
  return Base.startswith("llvm.sarvoth.lea.attr.") || Base.startswith("llvm.sarvoth.lea.sattr.") ||
         Base.startswith("llvm.sarvoth.lea.uattr.");
}

V3Rewrite classifyV3Call(unsigned Id) {
  if (is_contained(SameIntrinsicOnV4, Id))
    return V3Rewrite::Same;
  if (Id == gpuintr::clamps || Id == gpuintr::clampu)
    return V3Rewrite::Clamp;
  if (Id == gpuintr::length)
    return V3Rewrite::Length;
  if (is_contained(PrivateV3Loads, Id) || isAttributeAddress(Id))
    return V3Rewrite::Private;
  if (Id == gpuintr::ld_cvt)
    return V3Rewrite::LoadConvert;
  if (Id == gpuintr::st_cvt)
    return V3Rewrite::StoreConvert;
  if (Id == gpuintr::st_itile_stencil || Id == gpuintr::st_tile || Id == gpuintr::st_tile_depth)
    return V3Rewrite::PrivateStore;
  return V3Rewrite::None;
}

bool isThreeElementVector(Type *T) {
  auto *VT = dyn_cast<FixedVectorType>(T);
  return VT && VT->getNumElements() == 3;
}

} // namespace

char SarvothLegalizeV3::ID = 0;
static RegisterPass<SarvothLegalizeV3> Registration("SarvothLegalizeV3", "Legalize V3 types before LLVM's lowering",
                                                    false, false);

void SarvothLegalizeV3::initV3Types(Module &Mod) {
  M = &Mod;
  DL = &Mod.getDataLayout();
  LLVMContext &Context = Mod.getContext();
  V4F16 = FixedVectorType::get(Type::getHalfTy(Context), 4);
  V4I16 = FixedVectorType::get(Type::getInt16Ty(Context), 4);
  V4F32 = FixedVectorType::get(Type::getFloatTy(Context), 4);
  V4I32 = FixedVectorType::get(Type::getInt32Ty(Context), 4);
  V4I8 = FixedVectorType::get(Type::getInt8Ty(Context), 4);
  ValueCalls.clear();
  StoreCalls.clear();
  Loads.clear();
  Stores.clear();
  IntrinsicIDs.clear();
}

FixedVectorType *SarvothLegalizeV3::getV4Type(Type *T) const {
  if (!isThreeElementVector(T))
    return nullptr;
  Type *Element = cast<FixedVectorType>(T)->getElementType();
  if (Element->isPointerTy())
    return nullptr;
  switch (Element->getPrimitiveSizeInBits().getFixedSize()) {
  case 8:
    return V4I8;
  case 16:
    return Element->isHalfTy() ? V4F16 : V4I16;
  case 32:
    return Element->isFloatTy() ? V4F32 : V4I32;
  default:
    return nullptr;
  }
}

Function *SarvothLegalizeV3::getV3Declaration(CallInst &Call, V3Rewrite Kind, ArrayRef<Type *> Types) {
  const unsigned Id = IntrinsicIDs.get(Call);
  switch (Kind) {
  case V3Rewrite::None:
    return nullptr;
  case V3Rewrite::Same: {
    if (gpuintr::isGpuIntrinsic(Id))
      return gpuintr::getDeclaration(*M, gpuintr::ID(Id), {Types[0]});
    // LLVM's intrinsics here take and return their one overloaded type.
    SmallVector<Type *, 3> Params(Types.begin() + 1, Types.begin() + 1 + Call.arg_size());
    return getIntrinsicDeclarationOfType(*M, Id, FunctionType::get(Types[0], Params, false));
  }
  case V3Rewrite::Clamp:
    if (Types.size() < 4)
      return nullptr;
    return gpuintr::getDeclaration(*M, gpuintr::ID(Id), {Types[0], Types[2], Types[3]});
  case V3Rewrite::Length:
    if (Types.size() < 2)
      return nullptr;
    return gpuintr::getDeclaration(*M, gpuintr::private_lengthV3, {Types[0], Types[1]});
  case V3Rewrite::Private:
  case V3Rewrite::PrivateStore: {
    gpuintr::ID Private = getPrivateV3Form(Id);
    return Private ? gpuintr::getDeclaration(*M, Private, {Types[0]}) : nullptr;
  }
  case V3Rewrite::LoadConvert:
    return gpuintr::getDeclaration(
        *M, isThreeElementVector(Call.getType()) ? gpuintr::private_ld_cvtV3V3 : gpuintr::private_ld_cvtV3,
        {Types[0]});
  case V3Rewrite::StoreConvert: {
    if (!Call.arg_size())
      return nullptr;
    bool Three = isThreeElementVector(Call.getArgOperand(0)->getType());
    return gpuintr::getDeclaration(*M, Three ? gpuintr::private_st_cvtV3V3 : gpuintr::private_st_cvtV3,
                                   {Types[0]});
  }
  }
  return nullptr;
}

void SarvothLegalizeV3::classifyV3Instruction(Instruction &I) {
  // The result's type, then every operand's (for a call the callee last),
  // with each three-element vector replaced by its four-element type.
  SmallVector<Type *, 8> Types;
  bool Replaced = false;
  auto Add = [&](Type *T) {
    if (Type *Wide = getV4Type(T)) {
      T = Wide;
      Replaced = true;
    }
    Types.push_back(T);
  };
  if (!I.getType()->isVoidTy())
    Add(I.getType());
  for (Value *Operand : I.operands())
    Add(Operand->getType());
  if (!Replaced)
    return;

  if (auto *Load = dyn_cast<LoadInst>(&I)) {
    if (getV4Type(Load->getType()))
      Loads.push_back(Load);
    return;
  }
  if (auto *Store = dyn_cast<StoreInst>(&I)) {
    if (getV4Type(Store->getValueOperand()->getType()))
      Stores.push_back(Store);
    return;
  }
  auto *Call = dyn_cast<CallInst>(&I);
  if (!Call || Call->hasOperandBundles())
    return;
  V3Rewrite Kind = classifyV3Call(IntrinsicIDs.get(*Call));
  Function *Declaration = getV3Declaration(*Call, Kind, Types);
  if (!Declaration)
    return;

  // The rebuilt call must fit the declaration: application IR may call
  // these intrinsics with any overload.
  FunctionType *FT = Declaration->getFunctionType();
  if (FT->getNumParams() != Call->arg_size() || FT->isVarArg())
    return;
  const bool IsStore = Kind == V3Rewrite::StoreConvert || Kind == V3Rewrite::PrivateStore;
  for (unsigned A = 0; A < Call->arg_size(); ++A) {
    Type *Arg = Call->getArgOperand(A)->getType();
    Type *Widened = getV4Type(Arg) ? getV4Type(Arg) : Arg;
    Type *Param = FT->getParamType(A);
    bool Fits = Widened == Param;
    // The first value of a store call is reinterpreted as the parameter.
    if (IsStore && A == 0 && !Fits)
      Fits = CastInst::isBitCastable(Widened, Param);
    if (!Fits)
      return;
  }
  Type *Result = FT->getReturnType();
  Type *Old = Call->getType();
  if (isThreeElementVector(Old)) {
    auto *VResult = dyn_cast<FixedVectorType>(Result);
    if (!VResult || VResult->getNumElements() != 4 ||
        !CastInst::isBitCastable(FixedVectorType::get(VResult->getElementType(), 3), Old))
      return;
  } else if (Result != Old) {
    return;
  }
  (IsStore ? StoreCalls : ValueCalls).push_back({Call, Declaration});
}

Value *SarvothLegalizeV3::widenToV4(IRBuilderBase &B, Value *V) const {
  Value *Wide = B.CreateShuffleVector(V, UndefValue::get(V->getType()), WideMask);
  Type *V4 = getV4Type(V->getType());
  return Wide->getType() == V4 ? Wide : B.CreateBitCast(Wide, V4);
}

Value *SarvothLegalizeV3::narrowToV3(IRBuilderBase &B, Value *V) const {
  return B.CreateShuffleVector(V, UndefValue::get(V->getType()), NarrowMask);
}

Value *SarvothLegalizeV3::rebuildV3Call(CallInst &Call, Function &Declaration) const {
  IRBuilder<> B(&Call);
  SmallVector<Value *, 6> Args;
  for (Value *Arg : Call.args())
    Args.push_back(getV4Type(Arg->getType()) ? widenToV4(B, Arg) : Arg);
  CallInst *New = B.CreateCall(&Declaration, Args);
  copyAAMetadata(Call, *New);
  if (!isThreeElementVector(Call.getType()))
    return New;
  Value *Narrow = narrowToV3(B, New);
  return Narrow->getType() == Call.getType() ? Narrow : B.CreateBitCast(Narrow, Call.getType());
}

Value *SarvothLegalizeV3::rebuildV3StoreCall(CallInst &Call, Function &Declaration) const {
  IRBuilder<> B(&Call);
  SmallVector<Value *, 6> Args;
  for (Value *Arg : Call.args())
    Args.push_back(getV4Type(Arg->getType()) ? widenToV4(B, Arg) : Arg);
  Type *First = Declaration.getFunctionType()->getParamType(0);
  if (Args[0]->getType() != First)
    Args[0] = B.CreateBitCast(Args[0], First);
  CallInst *New = B.CreateCall(&Declaration, Args);
  copyAAMetadata(Call, *New);
  return New;
}

Value *SarvothLegalizeV3::getThirdElementAddress(IRBuilderBase &B, Value *P2, Type *Element) const {
  const unsigned Space = P2->getType()->getPointerAddressSpace();
  Type *Int = DL->getPointerSize(Space) == 4 ? B.getInt32Ty() : B.getInt64Ty();
  Function *Combine = gpuintr::getDeclaration(*M, gpuintr::private_addV3combine, {Int});
  uint64_t PairBytes = 2 * DL->getTypeAllocSize(Element).getFixedSize();
  Value *Sum = B.CreateCall(Combine, {B.CreatePtrToInt(P2, Int), ConstantInt::get(Int, PairBytes)});
  return B.CreateIntToPtr(Sum, Element->getPointerTo(Space));
}

Value *SarvothLegalizeV3::splitV3Load(LoadInst &Load) const {
  IRBuilder<> B(&Load);
  auto *VT = cast<FixedVectorType>(Load.getType());
  Type *Element = VT->getElementType();
  Type *Pair = FixedVectorType::get(Element, 2);
  Value *P2 = B.CreatePointerCast(Load.getPointerOperand(), Pair->getPointerTo(Load.getPointerAddressSpace()));
  LoadInst *Base = B.CreateAlignedLoad(Pair, P2, Load.getAlign(), Load.isVolatile(), "base.load");
  copyAAMetadata(Load, *Base);
  // The third element is proven aligned only as far as the whole access
  // and its offset allow.
  uint64_t Offset = 2 * DL->getTypeAllocSize(Element).getFixedSize();
  LoadInst *Third = B.CreateAlignedLoad(Element, getThirdElementAddress(B, P2, Element),
                                        commonAlignment(Load.getAlign(), Offset), Load.isVolatile(), "offset.load");
  copyAAMetadata(Load, *Third);
  Value *Result = UndefValue::get(VT);
  Result = B.CreateInsertElement(Result, B.CreateExtractElement(Base, uint64_t(0)), uint64_t(0));
  Result = B.CreateInsertElement(Result, B.CreateExtractElement(Base, uint64_t(1)), uint64_t(1));
  return B.CreateInsertElement(Result, Third, uint64_t(2));
}

void SarvothLegalizeV3::splitV3Store(StoreInst &Store) const {
  IRBuilder<> B(&Store);
  Value *V = Store.getValueOperand();
  Type *Element = cast<FixedVectorType>(V->getType())->getElementType();
  Type *Pair = FixedVectorType::get(Element, 2);
  Value *Low = UndefValue::get(Pair);
  Low = B.CreateInsertElement(Low, B.CreateExtractElement(V, uint64_t(0)), uint64_t(0));
  Low = B.CreateInsertElement(Low, B.CreateExtractElement(V, uint64_t(1)), uint64_t(1));
  Value *Third = B.CreateExtractElement(V, uint64_t(2));
  Value *P2 = B.CreatePointerCast(Store.getPointerOperand(), Pair->getPointerTo(Store.getPointerAddressSpace()));
  StoreInst *Base = B.CreateAlignedStore(Low, P2, Store.getAlign(), Store.isVolatile());
  copyAAMetadata(Store, *Base);
  uint64_t Offset = 2 * DL->getTypeAllocSize(Element).getFixedSize();
  StoreInst *Last = B.CreateAlignedStore(Third, getThirdElementAddress(B, P2, Element),
                                         commonAlignment(Store.getAlign(), Offset), Store.isVolatile());
  copyAAMetadata(Store, *Last);
  Store.eraseFromParent();
}

bool SarvothLegalizeV3::runOnModule(Module &Mod) {
  initV3Types(Mod);
  for (Function &F : Mod)
    for (BasicBlock &BB : F)
      for (Instruction &I : BB)
        classifyV3Instruction(I);

  auto Replace = [](Instruction &Old, Value *New) {
    New->takeName(&Old);
    Old.replaceAllUsesWith(New);
    Old.eraseFromParent();
  };
  for (V3Call &C : ValueCalls)
    Replace(*C.Call, rebuildV3Call(*C.Call, *C.Declaration));
  for (V3Call &C : StoreCalls)
    Replace(*C.Call, rebuildV3StoreCall(*C.Call, *C.Declaration));
  for (LoadInst *Load : Loads)
    Replace(*Load, splitV3Load(*Load));
  for (StoreInst *Store : Stores)
    splitV3Store(*Store);
  return !ValueCalls.empty() || !StoreCalls.empty() || !Loads.empty() || !Stores.empty();
}

ModulePass *llvm::createSarvothLegalizeV3Pass() { return new SarvothLegalizeV3(); }
