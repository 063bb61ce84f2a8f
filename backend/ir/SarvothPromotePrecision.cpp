//===- SarvothPromotePrecision.cpp - Half webs computed in float ----------===//
//
// Graphics shaders often truncate float values to half and go on computing
// in half, which costs a conversion per truncation. This pass finds the
// connected groups ("webs") of half arithmetic around float-to-half
// truncations and rebuilds a web in float when that does not add
// conversions: u, the uses that leave the web, against t, its truncations;
// a web with u - t < 1 is promoted. Truncations inside it disappear, values
// entering it are extended once and values leaving it are truncated at the
// edge. The half instructions stay, without the uses that moved, for a later
// dead-code elimination.
//
// It also loads a half interpolated varying as float, followed by a
// truncation, when nothing uses the half value itself: no use consumes a
// non-float value, and either some float use cannot take the float load
// directly, or no use is promotable and the mode word is 0.
//
//===----------------------------------------------------------------------===//

#include "SarvothIRHelpers.h"
#include "SarvothIRPasses.h"
#include "SarvothIntrinsicBuilder.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"
#include "llvm/Pass.h"

using namespace llvm;
namespace gpuintr = fext::gpuintr;

namespace {

/// What the uses of a value do with it.
struct UseFlags {
  bool nonFloat = false;   ///< some use consumes a value that is not float
  bool promotable = false; ///< some float use is a promotable use
  bool other = false;      ///< some float use is anything else
};

/// The catalogue or LLVM identifier of a call's callee; 0 when the callee is
/// no intrinsic of a name longer than four characters.
unsigned intrinsicOf(const Value *V) {
  const auto *Call = dyn_cast<CallBase>(V);
  const Function *Callee = Call ? Call->getCalledFunction() : nullptr;
  if (!Callee || Callee->getName().size() <= 4)
    return 0;
  return getIntrinsicIDOfCallee(*Callee);
}

bool isVaryingLoad(const Value *V) {
  switch (intrinsicOf(V)) {
  case gpuintr::ld_var_auto_t:
  case gpuintr::ld_var_center_auto_t:
  case gpuintr::ld_var_center_t:
  case gpuintr::ld_var_t:
    return true;
  default:
    return false;
  }
}

bool isFPTruncIntrinsic(const Value *V) {
  switch (intrinsicOf(V)) {
  case gpuintr::fptrunc_down:
  case gpuintr::fptrunc_te:
  case gpuintr::fptrunc_tz:
  case gpuintr::fptrunc_up:
    return true;
  default:
    return false;
  }
}

bool isPromotableArithmetic(const Value *V) {
  if (const auto *I = dyn_cast<Instruction>(V))
    switch (I->getOpcode()) {
    case Instruction::FAdd:
    case Instruction::FSub:
    case Instruction::FMul:
    // fneg replaced the promotable "fsub -0.0, x".
    case Instruction::FNeg:
      return true;
    default:
      break;
    }
  switch (intrinsicOf(V)) {
  case gpuintr::fround_even:
  case Intrinsic::ceil:
  case Intrinsic::floor:
  case Intrinsic::round:
  case Intrinsic::trunc:
    return true;
  default:
    return false;
  }
}

bool isPromotableOp(const Value *V) {
  if (isPromotableArithmetic(V) || isFPTruncIntrinsic(V))
    return true;
  if (isa<FPTruncInst>(V) || isa<FCmpInst>(V) ||
      (isa<BinaryOperator>(V) && cast<BinaryOperator>(V)->getOpcode() == Instruction::FDiv))
    return true;
  unsigned Id = intrinsicOf(V);
  return Id == gpuintr::fmax || Id == gpuintr::fmin;
}

/// Any truncation to a floating-point type: the instruction or one of the
/// four rounding intrinsics.
bool isTruncation(const Value *V) { return isa<FPTruncInst>(V) || isFPTruncIntrinsic(V); }

bool isFloatToHalfTruncation(const Value *V) {
  if (!isTruncation(V))
    return false;
  const auto *I = cast<Instruction>(V);
  return I->getType()->isHalfTy() && I->getOperand(0)->getType()->isFloatTy();
}

bool isPromotableUse(const User *U, const Value *V) {
  if (isPromotableArithmetic(U))
    return true;
  switch (intrinsicOf(U)) {
  case gpuintr::fma_round_down:
  case gpuintr::fma_round_ne:
  case gpuintr::fma_round_tz:
  case gpuintr::fma_round_up:
  case Intrinsic::fma:
    return cast<CallBase>(U)->getArgOperand(0) != V;
  default:
    return false;
  }
}

/// The operands that carry values: a call's arguments, every operand of any
/// other instruction.
SmallVector<Value *, 4> valueOperands(Instruction &I) {
  if (auto *Call = dyn_cast<CallBase>(&I))
    return SmallVector<Value *, 4>(Call->args());
  return SmallVector<Value *, 4>(I.operands());
}

bool hasConstantExprOperand(Instruction &I) {
  for (Value *Operand : valueOperands(I))
    if (isa<ConstantExpr>(Operand))
      return true;
  return false;
}

Instruction *insertionPointAfter(Instruction &I) {
  if (isa<PHINode>(I))
    return &*I.getParent()->getFirstInsertionPt();
  return I.getNextNode();
}

/// A sampler index of at most 7 and an image index below 8, as constants or
/// as the index calls the index allocation gives such slots.
bool isSmallIndex(const Value *V, unsigned Limit, unsigned CallA, unsigned CallB) {
  if (const auto *K = dyn_cast<ConstantInt>(V))
    return K->getValue().ult(Limit);
  unsigned Id = intrinsicOf(V);
  return Id && (Id == CallA || Id == CallB);
}

bool isSimpleTextureSample(const CallBase &Call) {
  return isPlain2DTextureCall(Call) && Call.arg_size() >= 5 &&
         isSmallIndex(Call.getArgOperand(3), 8, gpuintr::get_sampler_index, gpuintr::get_imagesampler_index) &&
         isSmallIndex(Call.getArgOperand(4), 8, gpuintr::get_image_index, gpuintr::get_imagesampler_index);
}

/// The varying load a value reads one lane of, with the lane.
std::pair<const Value *, int> findVaryingLoad(const Value *V) {
  int Lane = -1;
  // Each step moves to an operand; SSA values without PHIs cannot cycle, the
  // bound only keeps a very long chain cheap.
  for (unsigned Steps = 0; Steps < 1024; ++Steps) {
    if (const auto *Extract = dyn_cast<ExtractElementInst>(V)) {
      const auto *Index = dyn_cast<ConstantInt>(Extract->getIndexOperand());
      if (!Index || Index->getValue().uge(1u << 20))
        return {nullptr, -1};
      Lane = int(Index->getZExtValue());
      V = Extract->getVectorOperand();
    } else if (const auto *Shuffle = dyn_cast<ShuffleVectorInst>(V)) {
      ArrayRef<int> Mask = Shuffle->getShuffleMask();
      const auto *OperandType = dyn_cast<FixedVectorType>(Shuffle->getOperand(0)->getType());
      if (Lane < 0 || unsigned(Lane) >= Mask.size() || Mask[Lane] < 0 || !OperandType)
        return {nullptr, -1};
      int N = int(OperandType->getNumElements());
      bool Second = Mask[Lane] >= N;
      Lane = Second ? Mask[Lane] - N : Mask[Lane];
      V = Shuffle->getOperand(Second);
    } else if (const auto *Ext = dyn_cast<FPExtInst>(V)) {
      V = Ext->getOperand(0);
    } else if (isVaryingLoad(V)) {
      return {V, Lane};
    } else {
      return {nullptr, -1};
    }
  }
  return {nullptr, -1};
}

/// Sets the flags of V's uses, looking through conversions and vector
/// plumbing. Each value is visited once: the flags only accumulate.
void classifyUses(Value *Start, UseFlags &Flags) {
  SmallVector<Value *, 8> Worklist = {Start};
  SmallPtrSet<Value *, 8> Seen = {Start};
  while (!Worklist.empty()) {
    Value *V = Worklist.pop_back_val();
    for (User *U : V->users()) {
      if (isFPTruncIntrinsic(U) || isa<FPTruncInst>(U) || isa<FPExtInst>(U) || isa<ExtractElementInst>(U) ||
          isa<InsertElementInst>(U) || isa<ShuffleVectorInst>(U)) {
        if (Seen.insert(U).second)
          Worklist.push_back(U);
        continue;
      }
      unsigned Id = intrinsicOf(U);
      if (Id == gpuintr::texture || Id == gpuintr::texture_conv) {
        const auto *Call = cast<CallBase>(U);
        if (isSimpleTextureSample(*Call)) {
          auto X = findVaryingLoad(Call->getArgOperand(0)), Y = findVaryingLoad(Call->getArgOperand(1));
          if (X.first && X.first == Y.first && X.second == 0 && Y.second == 1)
            continue;
        }
        Flags.other = true;
        continue;
      }
      if (!V->getType()->getScalarType()->isFloatTy())
        Flags.nonFloat = true;
      else if (isPromotableUse(U, V))
        Flags.promotable = true;
      else
        Flags.other = true;
    }
  }
}

class SarvothPromotePrecision : public FunctionPass {
public:
  static char ID;
  SarvothPromotePrecision() : FunctionPass(ID) {}

  StringRef getPassName() const override { return "Sarvoth Promote Precision"; }
  bool runOnFunction(Function &F) override;

private:
  bool promoteVaryingLoad(CallInst &L);
  bool promote(Function &F, ArrayRef<Instruction *> Candidates);
};

using InstSet = SmallPtrSet<Instruction *, 8>;

void collectWeb(Instruction *Start, InstSet &Web) {
  SmallVector<Instruction *, 16> Worklist = {Start};
  while (!Worklist.empty()) {
    Instruction *V = Worklist.pop_back_val();
    if (!isPromotableOp(V) || hasConstantExprOperand(*V) || !Web.insert(V).second)
      continue;
    if (!isFloatToHalfTruncation(V))
      for (Value *Operand : valueOperands(*V))
        if (auto *I = dyn_cast<Instruction>(Operand))
          Worklist.push_back(I);
    if (V->getType()->isHalfTy())
      for (User *U : V->users())
        if (auto *I = dyn_cast<Instruction>(U))
          Worklist.push_back(I);
  }
}

int scoreWeb(const InstSet &Web) {
  int T = 0, U = 0;
  for (Instruction *M : Web) {
    if (isFloatToHalfTruncation(M)) {
      ++T;
      continue;
    }
    if (!M->getType()->isHalfTy())
      continue;
    for (User *User : M->users()) {
      auto *I = dyn_cast<Instruction>(User);
      if (I && Web.count(I))
        continue;
      if (isa<ExtractElementInst>(User) || isa<InsertElementInst>(User) || isa<ShuffleVectorInst>(User)) {
        UseFlags Flags;
        classifyUses(User, Flags);
        if (Flags.other && !Flags.nonFloat)
          continue;
      }
      ++U;
    }
  }
  return U - T;
}

/// Whether the float rebuild can express every member: truncations are
/// float to half, the other members work on scalar half operands, and no
/// operand that enters the web ends a block.
bool isRebuildable(const InstSet &Web) {
  for (Instruction *M : Web) {
    if (isTruncation(M)) {
      if (!isFloatToHalfTruncation(M))
        return false;
      continue;
    }
    if (!M->getType()->isHalfTy() && !isa<FCmpInst>(M))
      return false;
    for (Value *Operand : valueOperands(*M)) {
      if (!Operand->getType()->isHalfTy())
        return false;
      if (auto *I = dyn_cast<Instruction>(Operand); I && !Web.count(I) && I->isTerminator())
        return false;
    }
  }
  return true;
}

} // namespace

char SarvothPromotePrecision::ID = 0;
static RegisterPass<SarvothPromotePrecision> Registration("SarvothPromotePrecision", "Promote precision",
                                                          /*CFGOnly=*/false, /*is_analysis=*/false);

FunctionPass *llvm::createSarvothPromotePrecisionPass() { return new SarvothPromotePrecision(); }

bool SarvothPromotePrecision::runOnFunction(Function &F) {
  bool Changed = false;
  SmallVector<Instruction *, 8> Candidates;
  for (Instruction &I : make_early_inc_range(instructions(F))) {
    if (isVaryingLoad(&I)) {
      if (I.getType()->getScalarType()->isHalfTy())
        Changed |= promoteVaryingLoad(cast<CallInst>(I));
      continue;
    }
    if (I.getType()->isVectorTy())
      continue;
    if ((isFloatToHalfTruncation(&I) && I.hasOneUse()) || (I.getType()->isHalfTy() && isPromotableArithmetic(&I)))
      Candidates.push_back(&I);
  }
  Changed |= promote(F, Candidates);
  return Changed;
}

bool SarvothPromotePrecision::promoteVaryingLoad(CallInst &L) {
  UseFlags Flags;
  classifyUses(&L, Flags);
  const auto *Mode = dyn_cast<ConstantInt>(L.getArgOperand(0));
  if (!Mode)
    return false;
  uint64_t Word = getLow64Bits(*Mode);
  uint32_t Low = Word & 0xffff, High = (Word >> 16) & 0xffff;
  if (Flags.nonFloat || !(Flags.other || (!Flags.promotable && Low == 0 && High == 0)))
    return false;
  // The sampled form needs the two values only ld.var.t and ld.var.auto.t
  // carry.
  unsigned Args = L.arg_size();
  if (Low != 0 && Args < 3)
    return false;

  Module &M = *L.getModule();
  Type *FloatTy = Type::getFloatTy(L.getContext());
  if (auto *VT = dyn_cast<FixedVectorType>(L.getType()))
    FloatTy = FixedVectorType::get(FloatTy, VT->getNumElements());
  else if (L.getType()->isVectorTy())
    return false;
  SarvothIntrinsicBuilder B(&L);
  CallInst *Float = Low == 0 ? B.createLdVarCenterT(M, FloatTy, High, L.getArgOperand(Args - 1))
                             : B.createLdVarT(M, FloatTy, Low, High, L.getArgOperand(Args - 2),
                                              L.getArgOperand(Args - 1));
  Value *Half = B.CreateFPTrunc(Float, L.getType());
  L.replaceAllUsesWith(Half);
  return true;
}

bool SarvothPromotePrecision::promote(Function &F, ArrayRef<Instruction *> Candidates) {
  InstSet Promote;
  InstSet Web;
  for (Instruction *C : Candidates) {
    Web.clear();
    collectWeb(C, Web);
    if (scoreWeb(Web) < 1 && isRebuildable(Web))
      Promote.insert(Web.begin(), Web.end());
  }
  if (Promote.empty())
    return false;

  Module &M = *F.getParent();
  LLVMContext &Ctx = F.getContext();
  Type *FloatTy = Type::getFloatTy(Ctx);
  DenseMap<Value *, Value *> FloatOf;
  for (Instruction *E : Promote)
    if (isFloatToHalfTruncation(E))
      FloatOf[E] = E->getOperand(0);

  // Values entering the webs are extended once, right after they are made.
  SmallVector<Instruction *, 8> Extended;
  // Members in function order, so that the output does not depend on
  // addresses.
  SmallVector<Instruction *, 16> Members;
  for (Instruction &I : instructions(F))
    if (Promote.count(&I))
      Members.push_back(&I);
  for (Instruction *E : Members) {
    if (isFloatToHalfTruncation(E))
      continue;
    for (Value *Operand : valueOperands(*E)) {
      auto *X = dyn_cast<Instruction>(Operand);
      if (!X || Promote.count(X) || FloatOf.count(X))
        continue;
      Instruction *Before = insertionPointAfter(*X);
      IRBuilder<> B(Before);
      B.SetCurrentDebugLocation(Before->getDebugLoc());
      FloatOf[X] = B.CreateFPExt(X, FloatTy);
      Extended.push_back(X);
    }
  }
  Promote.insert(Extended.begin(), Extended.end());

  auto getFloatOperand = [&](Instruction &E, Value *X) -> Value * {
    if (isa<Instruction>(X))
      return FloatOf.lookup(X);
    if (isa<UndefValue>(X))
      return UndefValue::get(FloatTy);
    if (auto *K = dyn_cast<ConstantFP>(X)) {
      APFloat Value = K->getValueAPF();
      bool LosesInfo = false;
      Value.convert(APFloat::IEEEsingle(), APFloat::rmNearestTiesToEven, &LosesInfo);
      return ConstantFP::get(Ctx, Value);
    }
    IRBuilder<> B(&E);
    return B.CreateFPExt(X, FloatTy);
  };

  bool Rebuilt = false;
  bool Progress = true;
  while (Progress) {
    Progress = false;
    for (Instruction *E : Members) {
      if (FloatOf.count(E))
        continue;
      bool Ready = true;
      for (Value *Operand : valueOperands(*E))
        if (isa<Instruction>(Operand) && !FloatOf.count(Operand))
          Ready = false;
      if (!Ready)
        continue;

      IRBuilder<> B(E);
      B.SetCurrentDebugLocation(E->getDebugLoc());
      Value *Float = nullptr;
      if (auto *Call = dyn_cast<CallBase>(E)) {
        unsigned Id = intrinsicOf(Call);
        Function *Decl = gpuintr::isGpuIntrinsic(Id) ? gpuintr::getDeclaration(M, gpuintr::ID(Id), {FloatTy})
                                                     : Intrinsic::getDeclaration(&M, Intrinsic::ID(Id), {FloatTy});
        SmallVector<Value *, 3> Args;
        for (Value *Arg : Call->args())
          Args.push_back(getFloatOperand(*E, Arg));
        Float = B.CreateCall(Decl, Args);
      } else if (auto *Cmp = dyn_cast<FCmpInst>(E)) {
        Float = B.CreateFCmp(Cmp->getPredicate(), getFloatOperand(*E, Cmp->getOperand(0)),
                             getFloatOperand(*E, Cmp->getOperand(1)));
      } else if (auto *Neg = dyn_cast<UnaryOperator>(E)) {
        Float = B.CreateFNeg(getFloatOperand(*E, Neg->getOperand(0)));
      } else {
        auto *Bin = cast<BinaryOperator>(E);
        Float = B.CreateBinOp(Bin->getOpcode(), getFloatOperand(*E, Bin->getOperand(0)),
                              getFloatOperand(*E, Bin->getOperand(1)));
      }
      if (auto *FI = dyn_cast<Instruction>(Float); FI && isa<FPMathOperator>(FI) && isa<FPMathOperator>(E))
        FI->copyFastMathFlags(E);
      FloatOf[E] = Float;
      Rebuilt = Progress = true;

      // Users outside the promoted set see the value at the edge: a half
      // member through a truncation of its own per user, any other member
      // (a comparison) as the float rebuild's result directly. Users of
      // type float keep the half member.
      SmallVector<User *, 4> Outside;
      for (User *U : E->users()) {
        auto *UI = dyn_cast<Instruction>(U);
        if ((UI && Promote.count(UI)) || U->getType()->isFloatTy() || is_contained(Outside, U))
          continue;
        Outside.push_back(U);
      }
      for (User *U : Outside) {
        Value *Edge = Float;
        if (E->getType()->isHalfTy())
          Edge = B.CreateFPTrunc(Float, E->getType());
        U->replaceUsesOfWith(E, Edge);
      }
    }
  }
  return Rebuilt;
}
