//===- SarvothVectElemConstProp.cpp - Narrow elements as scalars ----------===//
//
// An element narrower than 32 bits extracted at a constant index is followed
// back through constants, insertelement, shufflevector, element-wise
// arithmetic, compares and element-wise GPU intrinsics to the scalar it
// holds. Where the element is computed, the scalar computation of that one
// element is built right before the vector one, so it sees the operands the
// vector operation sees. The vector instructions stay for dead-code
// elimination.
//
// Elements found are remembered per block, so that every extract of one
// element of one value shares one scalar; a trace deeper than a fixed bound
// gives up, leaving the extract as it is.
//
//===----------------------------------------------------------------------===//

#include "SarvothIRHelpers.h"
#include "SarvothIRPasses.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Intrinsics.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"

using namespace llvm;
namespace gpuintr = fext::gpuintr;

namespace {

/// How an intrinsic's element d is computed.
enum class ElementRule : uint8_t {
  /// The same intrinsic on element d of every argument.
  ElementWise,
  /// The private narrowings of two sources: the one-source rounding
  /// narrowing of the source that gives element d.
  PairedNarrowing,
};

struct ScalarizableIntrinsic {
  unsigned Id;
  ElementRule Rule;
  /// The scalar intrinsic, for the paired narrowings.
  unsigned ScalarId;
};

constexpr ScalarizableIntrinsic E(unsigned Id) { return {Id, ElementRule::ElementWise, Id}; }
constexpr ScalarizableIntrinsic P(unsigned Private, unsigned Scalar) {
  return {Private, ElementRule::PairedNarrowing, Scalar};
}

const ScalarizableIntrinsic ScalarizableIntrinsics[] = {
    // One overloaded element type.
    E(gpuintr::abs), E(gpuintr::acos), E(gpuintr::asin), E(gpuintr::atan), E(gpuintr::atan2), E(gpuintr::clz),
    E(gpuintr::clz_m1), E(gpuintr::cos_fast), E(gpuintr::exp_fast), E(gpuintr::exp2), E(gpuintr::expm1),
    E(gpuintr::fma_round_down), E(gpuintr::fma_round_ne), E(gpuintr::fma_round_tz), E(gpuintr::fma_round_up),
    E(gpuintr::fmax), E(gpuintr::fmax_nan), E(gpuintr::fmin), E(gpuintr::fmin_nan), E(gpuintr::half_exp),
    E(gpuintr::half_exp2), E(gpuintr::half_log), E(gpuintr::half_log2), E(gpuintr::half_rsqrt),
    E(gpuintr::half_sqrt), E(gpuintr::log_fast), E(gpuintr::log2_fast), E(gpuintr::maxs), E(gpuintr::maxu),
    E(gpuintr::mins), E(gpuintr::minu), E(gpuintr::recip), E(gpuintr::rsqrt), E(gpuintr::sin_fast),
    E(gpuintr::sqrt), E(Intrinsic::ceil), E(Intrinsic::copysign), E(Intrinsic::fabs), E(Intrinsic::floor),
    E(Intrinsic::fma), E(Intrinsic::fmuladd), E(Intrinsic::pow), E(Intrinsic::powi), E(Intrinsic::round),
    // An element type per argument.
    E(gpuintr::clamps), E(gpuintr::clampu), E(gpuintr::fclamp), E(gpuintr::frexpe), E(gpuintr::frexpm),
    E(gpuintr::fround_even),
    // Conversions: result and source element types.
    E(gpuintr::fptosi_down), E(gpuintr::fptosi_te), E(gpuintr::fptosi_tz), E(gpuintr::fptosi_up),
    E(gpuintr::fptoui_down), E(gpuintr::fptoui_te), E(gpuintr::fptoui_tz), E(gpuintr::fptoui_up),
    E(gpuintr::fptrunc_down), E(gpuintr::fptrunc_te), E(gpuintr::fptrunc_tz), E(gpuintr::fptrunc_up),
    E(gpuintr::sitofp_down), E(gpuintr::sitofp_te), E(gpuintr::sitofp_tz), E(gpuintr::sitofp_up),
    E(gpuintr::uitofp_down), E(gpuintr::uitofp_te), E(gpuintr::uitofp_tz), E(gpuintr::uitofp_up),
    // Each narrowing keeps its rounding.
    P(gpuintr::private_fptrunc_down, gpuintr::fptrunc_down), P(gpuintr::private_fptrunc_te, gpuintr::fptrunc_te),
    P(gpuintr::private_fptrunc_tz, gpuintr::fptrunc_tz), P(gpuintr::private_fptrunc_up, gpuintr::fptrunc_up),
};

/// How far back an element is followed.
constexpr unsigned MaxTraceDepth = 64;

class SarvothVectElemConstProp : public FunctionPass {
public:
  static char ID;

  SarvothVectElemConstProp() : FunctionPass(ID) {}

  bool runOnFunction(Function &F) override;

private:
  bool runOnBasicBlock(BasicBlock &BB);
  /// The scalar value of element D of V, built when needed; null when it
  /// cannot be traced.
  Value *getElementValue(Value *V, unsigned D, unsigned Depth);
  Value *traceElement(Value *V, unsigned D, unsigned Depth);
  Value *scalarizeIntrinsicElement(CallInst &Call, const ScalarizableIntrinsic &Rule, unsigned D,
                                   unsigned Depth);

  Module *M = nullptr;
  /// The values produced as replacements in the current block.
  SmallPtrSet<Value *, 8> Produced;
  /// Elements traced in the current block, found or not.
  DenseMap<std::pair<Value *, unsigned>, Value *> Traced;
  IntrinsicIDCache IntrinsicIDs;
};

const ScalarizableIntrinsic *findScalarizable(unsigned Id) {
  for (const ScalarizableIntrinsic &S : ScalarizableIntrinsics)
    if (S.Id == Id)
      return &S;
  return nullptr;
}

} // namespace

char SarvothVectElemConstProp::ID = 0;
static RegisterPass<SarvothVectElemConstProp> Registration("SarvothVectElemConstProp",
                                                           "Sarvoth vector element constant prop", false, false);

Value *SarvothVectElemConstProp::getElementValue(Value *V, unsigned D, unsigned Depth) {
  if (Produced.count(V))
    return V;
  if (Depth > MaxTraceDepth)
    return nullptr;
  auto Found = Traced.find({V, D});
  if (Found != Traced.end())
    return Found->second;
  Value *Element = traceElement(V, D, Depth);
  Traced[{V, D}] = Element;
  return Element;
}

Value *SarvothVectElemConstProp::traceElement(Value *V, unsigned D, unsigned Depth) {
  auto *VT = dyn_cast<FixedVectorType>(V->getType());
  if (auto *C = dyn_cast<Constant>(V)) {
    if (!V->getType()->isVectorTy())
      return C;
    if (!VT || D >= VT->getNumElements() || isa<UndefValue>(C) || isa<ConstantExpr>(C))
      return nullptr;
    return C->getAggregateElement(D);
  }
  auto *I = dyn_cast<Instruction>(V);
  // The rules below follow vectors; other scalars are no element of one.
  if (!I || !VT || D >= VT->getNumElements())
    return nullptr;

  // Scalars made for element d of I go right before I, with I's debug
  // location, where they see the operands I sees.
  if (auto *Call = dyn_cast<CallInst>(I)) {
    const ScalarizableIntrinsic *Rule = findScalarizable(IntrinsicIDs.get(*Call));
    return Rule ? scalarizeIntrinsicElement(*Call, *Rule, D, Depth) : nullptr;
  }
  if (auto *Binary = dyn_cast<BinaryOperator>(I)) {
    Value *L = getElementValue(Binary->getOperand(0), D, Depth + 1);
    Value *R = L ? getElementValue(Binary->getOperand(1), D, Depth + 1) : nullptr;
    return R ? IRBuilder<>(I).CreateBinOp(Binary->getOpcode(), L, R) : nullptr;
  }
  if (I->getOpcode() == Instruction::FNeg) {
    Value *X = getElementValue(I->getOperand(0), D, Depth + 1);
    return X ? IRBuilder<>(I).CreateUnOp(Instruction::FNeg, X) : nullptr;
  }
  if (auto *Shuffle = dyn_cast<ShuffleVectorInst>(I)) {
    int Mask = Shuffle->getMaskValue(D);
    if (Mask < 0)
      return UndefValue::get(VT->getElementType());
    auto *SourceTy = dyn_cast<FixedVectorType>(Shuffle->getOperand(0)->getType());
    if (!SourceTy)
      return nullptr;
    unsigned N = SourceTy->getNumElements();
    return getElementValue(Shuffle->getOperand(unsigned(Mask) / N), unsigned(Mask) % N, Depth + 1);
  }
  if (auto *Insert = dyn_cast<InsertElementInst>(I)) {
    auto *Index = dyn_cast<ConstantInt>(Insert->getOperand(2));
    if (!Index)
      return nullptr;
    if (Index->getValue() == D)
      return dyn_cast<Constant>(Insert->getOperand(1));
    return getElementValue(Insert->getOperand(0), D, Depth + 1);
  }
  if (auto *Compare = dyn_cast<CmpInst>(I)) {
    Value *L = getElementValue(Compare->getOperand(0), D, Depth + 1);
    Value *R = L ? getElementValue(Compare->getOperand(1), D, Depth + 1) : nullptr;
    return R ? IRBuilder<>(I).CreateCmp(Compare->getPredicate(), L, R) : nullptr;
  }
  return nullptr;
}

Value *SarvothVectElemConstProp::scalarizeIntrinsicElement(CallInst &Call, const ScalarizableIntrinsic &Rule,
                                                           unsigned D, unsigned Depth) {
  // Element d of a paired narrowing is element d mod n of its source number
  // d div n, n the elements of a source (1 for the scalar sources of a pair).
  unsigned First = 0, Count = Call.arg_size(), Element = D;
  if (Rule.Rule == ElementRule::PairedNarrowing && Count) {
    auto *SourceTy = dyn_cast<FixedVectorType>(Call.getArgOperand(0)->getType());
    unsigned N = SourceTy ? SourceTy->getNumElements() : 1;
    First = D / N;
    Element = D % N;
    Count = 1;
    if (First >= Call.arg_size())
      return nullptr;
  }
  SmallVector<Value *, 4> Args;
  SmallVector<Type *, 4> Params;
  for (unsigned A = First; A < First + Count; ++A) {
    Value *Arg = Call.getArgOperand(A);
    Value *Scalar;
    if (Arg->getType()->isVectorTy())
      Scalar = getElementValue(Arg, Element, Depth + 1);
    else
      Scalar = isa<Constant>(Arg) || Produced.count(Arg) ? Arg : nullptr;
    if (!Scalar)
      return nullptr;
    Args.push_back(Scalar);
    Params.push_back(Scalar->getType());
  }
  auto *FT = FunctionType::get(Call.getType()->getScalarType(), Params, false);
  Function *Scalar = getIntrinsicDeclarationOfType(*M, Rule.ScalarId, FT);
  return Scalar ? IRBuilder<>(&Call).CreateCall(Scalar, Args) : nullptr;
}

bool SarvothVectElemConstProp::runOnBasicBlock(BasicBlock &BB) {
  Produced.clear();
  Traced.clear();
  M = BB.getModule();
  bool Changed = false;
  for (Instruction &I : BB) {
    auto *Extract = dyn_cast<ExtractElementInst>(&I);
    if (!Extract || Extract->getType()->getPrimitiveSizeInBits().getKnownMinSize() >= 32)
      continue;
    auto *Index = dyn_cast<ConstantInt>(Extract->getIndexOperand());
    if (!Index)
      continue;
    Value *Element = getElementValue(Extract->getVectorOperand(), uint32_t(getLow64Bits(*Index)), 0);
    if (!Element)
      continue;
    Produced.insert(Element);
    Extract->replaceAllUsesWith(Element);
    Changed = true;
  }
  return Changed;
}

bool SarvothVectElemConstProp::runOnFunction(Function &F) {
  IntrinsicIDs.clear();
  bool Changed = false;
  for (BasicBlock &BB : F)
    Changed |= runOnBasicBlock(BB);
  return Changed;
}

FunctionPass *llvm::createSarvothVectElemConstPropPass() { return new SarvothVectElemConstProp(); }
