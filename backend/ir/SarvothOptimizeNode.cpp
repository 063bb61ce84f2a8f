//===- SarvothOptimizeNode.cpp - Cheaper forms of target idioms -----------===//
//
// Rewrites, one block at a time, a fixed set of IR idioms into forms the GPU
// runs more cheaply:
//   - a vector select on a splat of one boolean selects on that boolean;
//   - a 32-bit select on both lanes of a two-lane half comparison is one
//     call of llvm.sarvoth.private.mux.z;
//   - (x P a) && (x P b) for an ordered greater or less comparison P is one
//     comparison of x against llvm.sarvoth.fmax.nan/fmin.nan of a and b;
//   - a rounding conversion of a 16-bit integer extended to 32 bits is a
//     plain conversion of the 16-bit value;
//   - precision round trips are removed (widening after narrowing only in
//     graphics shader languages, where the narrowing is not observable);
//   - a half tile load that is only widened loads float (bit 24 of its
//     format word);
//   - a vector load intrinsic whose users read only the first lanes loads
//     fewer lanes;
//   - integer minima and maxima of one operand pair share one comparison,
//     unless the core compares on its FMA pipe.
//
// The pass only adds instructions and redirects uses; what it replaces is
// left for dead-code elimination.
//
// After a replacement the replacing instruction and every user of the
// replaced one that lies in the block are queued again, so that a rewrite
// can enable another one on its users.
//
//===----------------------------------------------------------------------===//

#include "SarvothIRHelpers.h"
#include "SarvothIRPasses.h"
#include "SarvothSubtarget.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"

#include <algorithm>
#include <deque>

using namespace llvm;
namespace gpuintr = fext::gpuintr;

namespace {

bool isRoundingIntToFP(unsigned Id, bool &Signed) {
  switch (Id) {
  case gpuintr::sitofp_down:
  case gpuintr::sitofp_sticky:
  case gpuintr::sitofp_te:
  case gpuintr::sitofp_tz:
  case gpuintr::sitofp_up:
    Signed = true;
    return true;
  case gpuintr::uitofp_down:
  case gpuintr::uitofp_sticky:
  case gpuintr::uitofp_te:
  case gpuintr::uitofp_tz:
  case gpuintr::uitofp_up:
    Signed = false;
    return true;
  default:
    return false;
  }
}

bool isRoundingFPTrunc(unsigned Id) {
  switch (Id) {
  case gpuintr::fptrunc_down:
  case gpuintr::fptrunc_sticky:
  case gpuintr::fptrunc_te:
  case gpuintr::fptrunc_tz:
  case gpuintr::fptrunc_up:
    return true;
  default:
    return false;
  }
}

bool isNarrowableLoad(unsigned Id) {
  switch (Id) {
  case gpuintr::ld_attr:
  case gpuintr::ld_iuniform:
  case gpuintr::ld_uattr:
  case gpuintr::ld_uniform:
  case gpuintr::ld_var:
  case gpuintr::ld_var_center_t:
  case gpuintr::ld_var_flat:
  case gpuintr::ld_var_t:
  case gpuintr::ld_var_uflat:
    return true;
  default:
    return false;
  }
}

/// The integer minima and maxima of one block, grouped by their unordered
/// operand pair in the order the pairs were first seen. Each group keeps the
/// operands in the order of its first call.
class MinMaxGroups {
public:
  struct Group {
    Value *A, *B;
    SmallVector<CallInst *, 2> Calls;
  };

  void add(CallInst &Call) {
    Value *A = Call.getArgOperand(0), *B = Call.getArgOperand(1);
    auto Key = std::less<Value *>()(A, B) ? std::make_pair(A, B) : std::make_pair(B, A);
    auto Inserted = Index.try_emplace(Key, Groups.size());
    if (Inserted.second)
      Groups.push_back({A, B, {}});
    Groups[Inserted.first->second].Calls.push_back(&Call);
  }
  void clear() {
    Index.clear();
    Groups.clear();
  }
  ArrayRef<Group> groups() const { return Groups; }

private:
  DenseMap<std::pair<Value *, Value *>, unsigned> Index;
  SmallVector<Group, 4> Groups;
};

/// The shufflevector with an undef second operand or the extractelement
/// between an instruction and the value it works on.
bool isWrapper(const Value *V) {
  if (const auto *Shuffle = dyn_cast<ShuffleVectorInst>(V))
    return isa<UndefValue>(Shuffle->getOperand(1));
  return isa<ExtractElementInst>(V);
}

/// The type Wrapper would give when applied to a value of type T.
Type *getWrappedType(const Instruction *Wrapper, Type *T) {
  if (!Wrapper)
    return T;
  auto *VT = dyn_cast<VectorType>(T);
  if (!VT)
    return nullptr;
  if (const auto *Shuffle = dyn_cast<ShuffleVectorInst>(Wrapper))
    return FixedVectorType::get(VT->getElementType(), Shuffle->getShuffleMask().size());
  return VT->getElementType();
}

class SarvothOptimizeNode : public FunctionPass {
public:
  static char ID;

  explicit SarvothOptimizeNode(const SarvothTargetMachine *TM = nullptr) : FunctionPass(ID), TM(TM) {
    initializeSarvothOptimizeNodePass(*PassRegistry::getPassRegistry());
  }

  void getAnalysisUsage(AnalysisUsage &AU) const override { AU.setPreservesCFG(); }
  bool runOnFunction(Function &F) override;

private:
  bool runOnBasicBlock(BasicBlock &BB);
  Value *optimizeSelect(SelectInst &I);
  Value *optimizeFPExt(Instruction &I);
  Value *optimizeFPTrunc(Instruction &I);
  Value *narrowVectorLoad(CallInst &L, unsigned Id);
  Value *widenTileLoad(CallInst &X, Instruction *Wrapper);
  Value *combineComparisons(BinaryOperator &And);
  Value *convert16BitInteger(CallInst &C, bool SignedIntrinsic);
  /// Wrapper applied to V, built before the wrapper; V without one.
  Value *rewrap(IRBuilder<> &B, Instruction *Wrapper, Value *V);
  void replace(Instruction &I, Value *R, BasicBlock &BB);

  const SarvothTargetMachine *TM;
  Module *M = nullptr;
  bool GraphicsLanguage = false;
  bool GroupMinMax = true;
  IntrinsicIDCache IDs;
  std::deque<Instruction *> Worklist;
};

} // namespace

char SarvothOptimizeNode::ID = 0;
INITIALIZE_PASS(SarvothOptimizeNode, "SarvothOptimizeNode", "Sarvoth Optimize Node Pass", /*cfg=*/true,
                /*analysis=*/false)

FunctionPass *llvm::createSarvothOptimizeNodePass(const SarvothTargetMachine *TM) {
  return new SarvothOptimizeNode(TM);
}

bool SarvothOptimizeNode::runOnFunction(Function &F) {
  M = F.getParent();
  GraphicsLanguage = isGraphicsShaderLanguage(*M);
  const SarvothSubtarget *ST = findSarvothSubtarget(*this, TM);
  GroupMinMax = !ST || !ST->hasIsaImplementsInstructionsFmaPipeAllComparisons();
  IDs.clear();
  bool Changed = false;
  for (BasicBlock &BB : F)
    Changed |= runOnBasicBlock(BB);
  return Changed;
}

void SarvothOptimizeNode::replace(Instruction &I, Value *R, BasicBlock &BB) {
  for (User *U : I.users())
    if (auto *UI = dyn_cast<Instruction>(U); UI && UI->getParent() == &BB)
      Worklist.push_back(UI);
  I.replaceAllUsesWith(R);
  if (auto *RI = dyn_cast<Instruction>(R); RI && RI->getParent() == &BB)
    Worklist.push_back(RI);
}

bool SarvothOptimizeNode::runOnBasicBlock(BasicBlock &BB) {
  Worklist.clear();
  for (Instruction &I : BB)
    Worklist.push_back(&I);
  MinMaxGroups Signed, Unsigned;
  bool Changed = false;
  for (;;) {
    Signed.clear();
    Unsigned.clear();
    while (!Worklist.empty()) {
      Instruction *I = Worklist.front();
      Worklist.pop_front();
      Value *R = I;
      if (auto *Call = dyn_cast<CallInst>(I)) {
        unsigned Id = IDs.get(*Call);
        bool SignedIntrinsic;
        if (isRoundingIntToFP(Id, SignedIntrinsic))
          R = convert16BitInteger(*Call, SignedIntrinsic);
        else if (isRoundingFPTrunc(Id))
          R = optimizeFPTrunc(*Call);
        else if (isNarrowableLoad(Id))
          R = narrowVectorLoad(*Call, Id);
        else if (GroupMinMax && (Id == gpuintr::maxs || Id == gpuintr::mins))
          Signed.add(*Call);
        else if (GroupMinMax && (Id == gpuintr::maxu || Id == gpuintr::minu))
          Unsigned.add(*Call);
      } else if (auto *And = dyn_cast<BinaryOperator>(I); And && And->getOpcode() == Instruction::And) {
        R = combineComparisons(*And);
      } else if (isa<FPTruncInst>(I)) {
        R = optimizeFPTrunc(*I);
      } else if (isa<FPExtInst>(I)) {
        R = optimizeFPExt(*I);
      } else if (auto *Select = dyn_cast<SelectInst>(I)) {
        R = optimizeSelect(*Select);
      }
      if (R != I) {
        replace(*I, R, BB);
        Changed = true;
      }
    }

    bool Grouped = false;
    for (auto [Groups, Pred] : {std::make_pair(&Signed, CmpInst::ICMP_SGT), std::make_pair(&Unsigned, CmpInst::ICMP_UGT)})
      for (const MinMaxGroups::Group &G : Groups->groups()) {
        if (G.Calls.size() < 2)
          continue;
        // The comparison and the selects go before the group's first call in
        // the block: after a round of replacements the worklist no longer
        // holds the calls in block order, and a select placed after a call
        // it replaces would not dominate that call's users.
        CallInst *First = *std::min_element(G.Calls.begin(), G.Calls.end(),
                                            [](CallInst *X, CallInst *Y) { return X->comesBefore(Y); });
        IRBuilder<> B(First);
        Value *Greater = B.CreateICmp(Pred, G.A, G.B);
        for (CallInst *Call : G.Calls) {
          unsigned Id = IDs.get(*Call);
          bool IsMin = Id == gpuintr::mins || Id == gpuintr::minu;
          replace(*Call, B.CreateSelect(Greater, IsMin ? G.B : G.A, IsMin ? G.A : G.B), BB);
        }
        Grouped = true;
      }
    if (!Grouped)
      return Changed;
    Changed = true;
  }
}

Value *SarvothOptimizeNode::convert16BitInteger(CallInst &C, bool SignedIntrinsic) {
  auto *E = dyn_cast<CastInst>(C.getArgOperand(0));
  if (!E || !(isa<SExtInst>(E) || isa<ZExtInst>(E)) || C.getType()->getScalarSizeInBits() != 32 ||
      E->getSrcTy()->getScalarSizeInBits() != 16)
    return &C;
  const bool SignExtended = isa<SExtInst>(E);
  if ((SignExtended && !SignedIntrinsic) ||
      !CastInst::castIsValid(Instruction::SIToFP, E->getSrcTy(), C.getType()))
    return &C;
  IRBuilder<> B(&C);
  return SignExtended ? B.CreateSIToFP(E->getOperand(0), C.getType()) : B.CreateUIToFP(E->getOperand(0), C.getType());
}

Value *SarvothOptimizeNode::combineComparisons(BinaryOperator &And) {
  auto *A = dyn_cast<FCmpInst>(And.getOperand(0));
  auto *Bc = dyn_cast<FCmpInst>(And.getOperand(1));
  if (!A || !Bc)
    return &And;
  CmpInst::Predicate PA = A->getPredicate();
  Value *B0 = Bc->getOperand(0), *B1 = Bc->getOperand(1);
  if (PA == CmpInst::getSwappedPredicate(Bc->getPredicate()))
    std::swap(B0, B1);
  else if (PA != Bc->getPredicate())
    return &And;

  CmpInst::Predicate P;
  Value *Shared, *X, *Y;
  if (A->getOperand(1) == B1) {
    P = CmpInst::getSwappedPredicate(PA);
    Shared = B1;
    X = A->getOperand(0);
    Y = B0;
  } else if (A->getOperand(0) == B0) {
    P = PA;
    Shared = B0;
    X = A->getOperand(1);
    Y = B1;
  } else {
    return &And;
  }
  gpuintr::ID Id;
  if (P == CmpInst::FCMP_OGT || P == CmpInst::FCMP_OGE)
    Id = gpuintr::fmax_nan;
  else if (P == CmpInst::FCMP_OLT || P == CmpInst::FCMP_OLE)
    Id = gpuintr::fmin_nan;
  else
    return &And;
  Function *Decl = gpuintr::getDeclaration(*M, Id, {X->getType()});
  if (!Decl)
    return &And;
  IRBuilder<> B(&And);
  return B.CreateFCmp(P, Shared, B.CreateCall(Decl, {X, Y}));
}

/// The scalar a vector condition splats when it is built by exactly N
/// single-use insertions of one scalar at constant lanes covering 0..N-1.
static Value *getInsertionChainSplat(Value *Cond) {
  auto *VT = dyn_cast<FixedVectorType>(Cond->getType());
  if (!VT || !isa<Instruction>(Cond))
    return nullptr;
  const unsigned N = VT->getNumElements();
  SmallVector<bool, 16> Covered(N, false);
  Value *Scalar = nullptr;
  Value *V = Cond;
  for (unsigned I = 0; I != N; ++I) {
    auto *Insert = dyn_cast<InsertElementInst>(V);
    if (!Insert || !Insert->hasOneUse())
      return nullptr;
    auto *Lane = dyn_cast<ConstantInt>(Insert->getOperand(2));
    if (!Lane || (Scalar && Insert->getOperand(1) != Scalar))
      return nullptr;
    Scalar = Insert->getOperand(1);
    if (Lane->getValue().ult(N))
      Covered[Lane->getZExtValue()] = true;
    V = Insert->getOperand(0);
  }
  return llvm::all_of(Covered, [](bool B) { return B; }) ? Scalar : nullptr;
}

/// The scalar c of shufflevector(insertelement(undef, c, 0), _, zeroinitializer).
static Value *getShuffleSplat(Value *Cond) {
  auto *Shuffle = dyn_cast<ShuffleVectorInst>(Cond);
  if (!Shuffle || !llvm::all_of(Shuffle->getShuffleMask(), [](int Lane) { return Lane == 0; }))
    return nullptr;
  auto *Insert = dyn_cast<InsertElementInst>(Shuffle->getOperand(0));
  if (!Insert || !isa<UndefValue>(Insert->getOperand(0)))
    return nullptr;
  auto *Lane = dyn_cast<ConstantInt>(Insert->getOperand(2));
  return Lane && Lane->isZero() ? Insert->getOperand(1) : nullptr;
}

Value *SarvothOptimizeNode::optimizeSelect(SelectInst &I) {
  Value *Cur = &I;
  auto Stage = [&](Value *(*Splat)(Value *)) {
    auto *Sel = dyn_cast<SelectInst>(Cur);
    if (!Sel)
      return;
    if (Value *C = Splat(Sel->getCondition())) {
      IRBuilder<> B(&I);
      Cur = B.CreateSelect(C, Sel->getTrueValue(), Sel->getFalseValue());
    }
  };
  Stage(getInsertionChainSplat);
  Stage(getShuffleSplat);

  // Both lanes of a two-lane half comparison choosing a 32-bit value.
  auto *Sel = dyn_cast<SelectInst>(Cur);
  if (!Sel || Sel->getType()->getPrimitiveSizeInBits() != 32)
    return Cur;
  auto *And = dyn_cast<BinaryOperator>(Sel->getCondition());
  if (!And || And->getOpcode() != Instruction::And)
    return Cur;
  auto *E0 = dyn_cast<ExtractElementInst>(And->getOperand(0));
  auto *E1 = dyn_cast<ExtractElementInst>(And->getOperand(1));
  if (!E0 || !E1 || !E0->hasOneUse() || !E1->hasOneUse() || E0->getVectorOperand() != E1->getVectorOperand())
    return Cur;
  auto *L0 = dyn_cast<ConstantInt>(E0->getIndexOperand());
  auto *L1 = dyn_cast<ConstantInt>(E1->getIndexOperand());
  if (!L0 || !L1 || !((L0->isZero() && L1->isOne()) || (L0->isOne() && L1->isZero())))
    return Cur;
  auto *F = dyn_cast<FCmpInst>(E0->getVectorOperand());
  if (!F || !F->hasNUses(2))
    return Cur;
  auto *OpTy = dyn_cast<FixedVectorType>(F->getOperand(0)->getType());
  if (!OpTy || OpTy->getNumElements() != 2 || OpTy->getScalarSizeInBits() != 16 ||
      F->getPredicate() < CmpInst::FCMP_OEQ || F->getPredicate() > CmpInst::FCMP_ORD)
    return Cur;

  Type *I32 = Type::getInt32Ty(I.getContext());
  Function *MuxDecl = gpuintr::getDeclaration(*M, gpuintr::private_mux_z, {I32});
  if (!MuxDecl)
    return Cur;
  IRBuilder<> B(&I);
  Value *Inverse = B.CreateFCmp(F->getInversePredicate(), F->getOperand(0), F->getOperand(1));
  Value *Mask = B.CreateBitCast(B.CreateSExt(Inverse, FixedVectorType::get(B.getInt16Ty(), 2)), I32);
  Value *T = B.CreateBitCast(Sel->getTrueValue(), I32);
  Value *E = B.CreateBitCast(Sel->getFalseValue(), I32);
  Value *Mux = B.CreateCall(MuxDecl, {T, E, Mask});
  return B.CreateBitCast(Mux, Sel->getType());
}

Value *SarvothOptimizeNode::rewrap(IRBuilder<> &B, Instruction *Wrapper, Value *V) {
  if (!Wrapper)
    return V;
  B.SetInsertPoint(Wrapper);
  if (auto *Shuffle = dyn_cast<ShuffleVectorInst>(Wrapper))
    return B.CreateShuffleVector(V, UndefValue::get(V->getType()), Shuffle->getShuffleMask());
  return B.CreateExtractElement(V, cast<ExtractElementInst>(Wrapper)->getIndexOperand());
}

Value *SarvothOptimizeNode::optimizeFPExt(Instruction &I) {
  if (!GraphicsLanguage)
    return &I;
  Value *X = I.getOperand(0);
  Instruction *Wrapper = nullptr;
  if (isWrapper(X)) {
    Wrapper = cast<Instruction>(X);
    X = Wrapper->getOperand(0);
  }
  auto *XI = dyn_cast<Instruction>(X);
  if (!XI)
    return &I;
  IRBuilder<> B(&I);

  // The value of a narrowing whose input Y the extension gives back, when Y
  // (through the wrapper) has I's type.
  auto Unwrap = [&](Value *Y) -> Value * {
    if (getWrappedType(Wrapper, Y->getType()) != I.getType())
      return &I;
    return rewrap(B, Wrapper, Y);
  };

  if (auto *Call = dyn_cast<CallInst>(XI)) {
    unsigned Id = IDs.get(*Call);
    bool Signed;
    if (isRoundingIntToFP(Id, Signed)) {
      Value *A = Call->getArgOperand(0);
      Type *SourceTy = getWrappedType(Wrapper, A->getType());
      if (A->getType()->getScalarSizeInBits() != 16 || I.getType()->getScalarSizeInBits() != 32 || !SourceTy ||
          !CastInst::castIsValid(Instruction::SIToFP, SourceTy, I.getType()))
        return &I;
      Value *Source = rewrap(B, Wrapper, A);
      B.SetInsertPoint(&I);
      return Signed ? B.CreateSIToFP(Source, I.getType()) : B.CreateUIToFP(Source, I.getType());
    }
    if (isRoundingFPTrunc(Id))
      return Unwrap(Call->getArgOperand(0));
    if (Id == gpuintr::ld_tile) {
      if (I.getType()->getScalarSizeInBits() != 32 || X->getType()->getScalarSizeInBits() != 16 ||
          !X->hasOneUse() || (Wrapper && !Wrapper->hasOneUse()))
        return &I;
      Value *Wide = widenTileLoad(*Call, Wrapper);
      return Wide ? Wide : &I;
    }
    return &I;
  }
  if (auto *Trunc = dyn_cast<FPTruncInst>(XI))
    return Unwrap(Trunc->getOperand(0));
  return &I;
}

Value *SarvothOptimizeNode::widenTileLoad(CallInst &X, Instruction *Wrapper) {
  auto *Format = dyn_cast<ConstantInt>(X.getArgOperand(2));
  if (!Format)
    return nullptr;
  Type *Float = Type::getFloatTy(X.getContext());
  if (auto *VT = dyn_cast<FixedVectorType>(X.getType()))
    Float = FixedVectorType::get(Float, VT->getNumElements());
  Function *Decl = gpuintr::getDeclaration(*M, gpuintr::ld_tile, {Float});
  if (!Decl)
    return nullptr;
  IRBuilder<> B(&X);
  CallInst *Wide = B.CreateCall(
      Decl, {X.getArgOperand(0), X.getArgOperand(1), ConstantInt::get(Format->getType(), Format->getValue() | 0x01000000)});
  copyAAMetadata(X, *Wide);
  if (isa<FPMathOperator>(X))
    Wide->copyFastMathFlags(&X);
  return rewrap(B, Wrapper, Wide);
}

Value *SarvothOptimizeNode::optimizeFPTrunc(Instruction &I) {
  Type *T = I.getType();
  Value *X = I.getOperand(0);
  Instruction *Wrapper = nullptr;
  if (isWrapper(X)) {
    Wrapper = cast<Instruction>(X);
    X = Wrapper->getOperand(0);
  }
  auto *Ext = dyn_cast<FPExtInst>(X);
  if (!Ext)
    return &I;
  Value *Y = Ext->getOperand(0);
  Type *SourceTy = getWrappedType(Wrapper, Y->getType());
  if (!SourceTy)
    return &I;
  IRBuilder<> B(&I);
  if (SourceTy == T)
    return rewrap(B, Wrapper, Y);
  // Narrowing what was widened from a narrower type is widening from it; a
  // wider source would need a narrowing of its own and stays as it is.
  if (!CastInst::castIsValid(Instruction::FPExt, SourceTy, T))
    return &I;
  Value *Source = rewrap(B, Wrapper, Y);
  B.SetInsertPoint(&I);
  return B.CreateFPExt(Source, T);
}

Value *SarvothOptimizeNode::narrowVectorLoad(CallInst &L, unsigned Id) {
  auto *VT = dyn_cast<FixedVectorType>(L.getType());
  if (!VT)
    return &L;
  const unsigned N = VT->getNumElements();
  uint64_t Lanes = 0; // largest lane read, plus one
  for (User *U : L.users()) {
    if (auto *Shuffle = dyn_cast<ShuffleVectorInst>(U); Shuffle && isa<UndefValue>(Shuffle->getOperand(1))) {
      for (int Lane : Shuffle->getShuffleMask())
        if (Lane >= 0)
          Lanes = std::max<uint64_t>(Lanes, unsigned(Lane) + 1);
      continue;
    }
    auto *Extract = dyn_cast<ExtractElementInst>(U);
    auto *Lane = Extract ? dyn_cast<ConstantInt>(Extract->getIndexOperand()) : nullptr;
    if (!Lane)
      return &L;
    if (!Lane->isNegative())
      Lanes = std::max<uint64_t>(Lanes, Lane->getValue().getLimitedValue(UINT32_MAX) + 1);
  }
  uint64_t Count = std::max<uint64_t>(Lanes, 1);
  if (Count >= N)
    return &L;
  if (Id == gpuintr::ld_uniform || Id == gpuintr::ld_iuniform) {
    static constexpr unsigned Wide[] = {1, 2, 3, 4, 8, 16};
    static constexpr unsigned Narrow[] = {1, 2, 3, 4, 6, 8, 12, 16};
    const unsigned Bits = VT->getScalarSizeInBits();
    ArrayRef<unsigned> Allowed = Bits == 32 || Bits == 64 ? makeArrayRef(Wide) : makeArrayRef(Narrow);
    const unsigned *Rounded = llvm::lower_bound(Allowed, Count);
    if (Rounded == Allowed.end() || *Rounded >= N)
      return &L;
    Count = *Rounded;
  }

  Type *NewTy = Count == 1 ? VT->getElementType() : FixedVectorType::get(VT->getElementType(), Count);
  Function *Decl = gpuintr::getDeclaration(*M, gpuintr::ID(Id), {NewTy});
  if (!Decl)
    return &L;
  IRBuilder<> B(&L);
  SmallVector<Value *, 3> Args(L.args());
  CallInst *Narrow = B.CreateCall(Decl, Args);
  copyAAMetadata(L, *Narrow);
  if (Count == 1)
    return B.CreateInsertElement(UndefValue::get(VT), Narrow, B.getInt32(0));
  SmallVector<int, 16> Mask(N, -1);
  for (unsigned Lane = 0; Lane != Count; ++Lane)
    Mask[Lane] = int(Lane);
  return B.CreateShuffleVector(Narrow, UndefValue::get(NewTy), Mask);
}
