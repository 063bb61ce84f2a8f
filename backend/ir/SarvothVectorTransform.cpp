//===- SarvothVectorTransform.cpp - Narrow six- and twelve-element access -===//
//
// Loads, stores and uniform loads of <6 x i16>, <12 x i8>, <6 x i8> and
// <6 x half> become the same access of three elements two or four times as
// wide (<3 x i32>, <3 x i32>, <3 x i16>, <3 x float>), with bitcasts around
// it: the bits moved are the same, the access one the GPU makes.
//
//===----------------------------------------------------------------------===//

#include "SarvothIRHelpers.h"
#include "SarvothIRPasses.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"

using namespace llvm;
namespace gpuintr = fext::gpuintr;

namespace {

/// An access to rewrite and the element type of its three-element type.
struct VectorAccess {
  Type *Element;
  Instruction *Access;
};

class SarvothVectorTransform : public FunctionPass {
public:
  static char ID;

  SarvothVectorTransform() : FunctionPass(ID) {}

  bool runOnFunction(Function &F) override;

private:
  /// The per-block work: the accesses of BB, in block order, rewritten
  /// loads first, then uniform loads, then stores.
  bool runOnBasicBlock(BasicBlock &BB);
  void classifyVectorAccess(BasicBlock &BB);
  void rewriteVectorLoad(LoadInst &Load, Type *Element);
  void rewriteVectorStore(StoreInst &Store, Type *Element);
  void rewriteVectorUniformLoad(CallInst &Call, Type *Element);

  SmallVector<VectorAccess, 4> Loads, UniformLoads, Stores;
  IntrinsicIDCache IntrinsicIDs;
};

/// The element type of the three-element replacement of T, or null when T
/// is not one of the four types.
Type *getReplacementElement(Type *T) {
  auto *VT = dyn_cast<FixedVectorType>(T);
  if (!VT)
    return nullptr;
  Type *Element = VT->getElementType();
  LLVMContext &Context = T->getContext();
  unsigned N = VT->getNumElements();
  if ((N == 6 && Element->isIntegerTy(16)) || (N == 12 && Element->isIntegerTy(8)))
    return Type::getInt32Ty(Context);
  if (N == 6 && Element->isIntegerTy(8))
    return Type::getInt16Ty(Context);
  if (N == 6 && Element->isHalfTy())
    return Type::getFloatTy(Context);
  return nullptr;
}

/// Ptr as a pointer to Ty in its own address space.
Value *castPointer(IRBuilderBase &B, Value *Ptr, Type *Ty) {
  return B.CreateBitCast(Ptr, Ty->getPointerTo(Ptr->getType()->getPointerAddressSpace()));
}

} // namespace

char SarvothVectorTransform::ID = 0;
static RegisterPass<SarvothVectorTransform> Registration("SarvothVectorTransform", "Sarvoth Vector Transform Pass",
                                                         false, false);

void SarvothVectorTransform::classifyVectorAccess(BasicBlock &BB) {
  for (Instruction &I : BB) {
    if (auto *Load = dyn_cast<LoadInst>(&I)) {
      if (Type *Element = getReplacementElement(Load->getType()))
        Loads.push_back({Element, Load});
    } else if (auto *Store = dyn_cast<StoreInst>(&I)) {
      if (Type *Element = getReplacementElement(Store->getValueOperand()->getType()))
        Stores.push_back({Element, Store});
    } else if (auto *Call = dyn_cast<CallInst>(&I)) {
      unsigned Id = IntrinsicIDs.get(*Call);
      if (Id != gpuintr::ld_iuniform && Id != gpuintr::ld_uniform && Id != gpuintr::ld_uniform_dtsel)
        continue;
      if (Type *Element = getReplacementElement(Call->getType()))
        UniformLoads.push_back({Element, Call});
    }
  }
}

void SarvothVectorTransform::rewriteVectorLoad(LoadInst &Load, Type *Element) {
  IRBuilder<> B(&Load);
  Type *Narrow = FixedVectorType::get(Element, 3);
  LoadInst *New = B.CreateAlignedLoad(Narrow, castPointer(B, Load.getPointerOperand(), Narrow), Load.getAlign(),
                                      Load.isVolatile());
  Value *Result = B.CreateBitCast(New, Load.getType());
  Result->takeName(&Load);
  Load.replaceAllUsesWith(Result);
  Load.eraseFromParent();
}

void SarvothVectorTransform::rewriteVectorStore(StoreInst &Store, Type *Element) {
  IRBuilder<> B(&Store);
  Type *Narrow = FixedVectorType::get(Element, 3);
  B.CreateAlignedStore(B.CreateBitCast(Store.getValueOperand(), Narrow),
                       castPointer(B, Store.getPointerOperand(), Narrow), Store.getAlign(), Store.isVolatile());
  Store.eraseFromParent();
}

void SarvothVectorTransform::rewriteVectorUniformLoad(CallInst &Call, Type *Element) {
  // A valid declaration of the three intrinsics takes two i32 operands, and
  // the selector form a third.
  auto Id = gpuintr::ID(IntrinsicIDs.get(Call));
  Function *Narrow = gpuintr::getDeclaration(*Call.getModule(), Id, {FixedVectorType::get(Element, 3)});
  if (!Narrow)
    return;
  IRBuilder<> B(&Call);
  SmallVector<Value *, 3> Args(Call.args());
  Value *Result = B.CreateBitCast(B.CreateCall(Narrow, Args), Call.getType());
  Result->takeName(&Call);
  Call.replaceAllUsesWith(Result);
  Call.eraseFromParent();
}

bool SarvothVectorTransform::runOnBasicBlock(BasicBlock &BB) {
  Loads.clear();
  UniformLoads.clear();
  Stores.clear();
  classifyVectorAccess(BB);
  for (VectorAccess &A : Loads)
    rewriteVectorLoad(cast<LoadInst>(*A.Access), A.Element);
  for (VectorAccess &A : UniformLoads)
    rewriteVectorUniformLoad(cast<CallInst>(*A.Access), A.Element);
  for (VectorAccess &A : Stores)
    rewriteVectorStore(cast<StoreInst>(*A.Access), A.Element);
  return !Loads.empty() || !UniformLoads.empty() || !Stores.empty();
}

bool SarvothVectorTransform::runOnFunction(Function &F) {
  IntrinsicIDs.clear();
  bool Changed = false;
  for (BasicBlock &BB : F)
    Changed |= runOnBasicBlock(BB);
  return Changed;
}

FunctionPass *llvm::createSarvothVectorTransformPass() { return new SarvothVectorTransform(); }
