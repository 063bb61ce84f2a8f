//===- SarvothFuseFMA.cpp - Relaxed additions of products as FMAs ---------===//
//
// Three rewrites, block by block, each instruction once in block order:
//
//   A. An addition or subtraction allowed to round once (nsrnd) of a product
//      allowed to round once, used only there and made in the same block,
//      becomes a fused multiply-add: llvm.fma for an fmul, the GPU's
//      round-to-nearest private.fma.n.round.ne for a call of fmul.n. A
//      subtracted operand is negated first.
//   B. The negation of a product used only there, in the same block, moves
//      to the product's first operand: -(a * b) is (-a) * b, exactly.
//   C. A product by 2.0 is an addition of the operand to itself, a product by
//      -1.0 a negation, and a float product by 2^k of a relaxed float
//      addition the GPU's scaled addition private.fadd.rscale.
//
// Products left without uses stay for dead-code elimination. Negations
// made here are fneg, the form selection reads as the subtraction from -0.0.
//
//===----------------------------------------------------------------------===//

#include "SarvothIRHelpers.h"
#include "SarvothIRPasses.h"

#include "frontend_ext/FastMathNSRnd.h"
#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Intrinsics.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"
#include "llvm/Pass.h"

using namespace llvm;
namespace gpuintr = fext::gpuintr;

namespace {

class SarvothFuseFMA : public FunctionPass {
public:
  static char ID;

  SarvothFuseFMA() : FunctionPass(ID) { initializeSarvothFuseFMAPass(*PassRegistry::getPassRegistry()); }

  bool runOnFunction(Function &F) override;

private:
  /// Rule A on an fadd or fsub with nsrnd; the fused call or null.
  Value *fuseMultiplyAdd(BinaryOperator &I);
  /// Rule B on a negation of Product; the new product or null.
  Value *pushNegation(Instruction &I, Value *Product);
  /// Rule C on an fmul; the replacement or null.
  Value *simplifyScaling(BinaryOperator &I);

  IntrinsicIDCache IntrinsicIDs;
};

/// A floating-point constant, or the splat value of a vector constant.
const ConstantFP *getScalarConstant(const Value *V) {
  if (const auto *C = dyn_cast<ConstantFP>(V))
    return C;
  if (const auto *C = dyn_cast<Constant>(V))
    if (C->getType()->isVectorTy())
      return dyn_cast_or_null<ConstantFP>(C->getSplatValue());
  return nullptr;
}

bool isNegativeZero(const Value *V) {
  const ConstantFP *C = getScalarConstant(V);
  return C && C->isZero() && C->isNegative();
}

/// An instruction in Block whose only use is the one being rewritten.
Instruction *getSingleUseInBlock(Value *V, const BasicBlock *Block) {
  auto *I = dyn_cast<Instruction>(V);
  return I && I->hasOneUse() && I->getParent() == Block ? I : nullptr;
}

/// k when C is the float 2^k, a positive normal number.
Optional<int> getPowerOfTwoExponent(const ConstantFP &C) {
  if (!C.getType()->isFloatTy())
    return None;
  uint32_t Bits = uint32_t(C.getValueAPF().bitcastToAPInt().getZExtValue());
  uint32_t Exponent = Bits >> 23 & 0xff;
  if (Bits >> 31 || Bits & 0x7fffff || Exponent == 0 || Exponent == 0xff)
    return None;
  return int(Exponent) - 127;
}

} // namespace

char SarvothFuseFMA::ID = 0;
INITIALIZE_PASS(SarvothFuseFMA, "sarvoth-fuse-fma", "Fuse relaxed FAdd and FMul into FMA instructions",
                /*cfg=*/true, /*analysis=*/true)

Value *SarvothFuseFMA::fuseMultiplyAdd(BinaryOperator &I) {
  Instruction *Product = nullptr;
  unsigned Fused = 0, ProductOperand = 0;
  for (unsigned Op : {0u, 1u}) {
    Instruction *M = getSingleUseInBlock(I.getOperand(Op), I.getParent());
    if (!M || !fext::hasNSRnd(*M))
      continue;
    if (M->getOpcode() == Instruction::FMul)
      Fused = Intrinsic::fma;
    else if (isa<CallInst>(M) && IntrinsicIDs.get(*cast<CallInst>(M)) == gpuintr::fmul_n)
      Fused = gpuintr::private_fma_n_round_ne;
    else
      continue;
    Product = M;
    ProductOperand = Op;
    break;
  }
  if (!Product)
    return nullptr;
  // A valid fmul.n declaration takes and returns one type, that of I.
  Type *Ty = I.getType();
  Function *Callee = getIntrinsicDeclarationOfType(*I.getModule(), Fused, FunctionType::get(Ty, {Ty, Ty, Ty}, false));
  if (!Callee)
    return nullptr;

  IRBuilder<> B(&I);
  Value *A = Product->getOperand(0), *Factor = Product->getOperand(1);
  Value *Addend = I.getOperand(1 - ProductOperand);
  if (I.getOpcode() == Instruction::FSub) {
    // c - a*b = fma(a, -b, c); a*b - c = fma(a, b, -c).
    Value *&Negated = ProductOperand == 1 ? Factor : Addend;
    Negated = B.Insert(UnaryOperator::CreateFNegFMF(Negated, &I));
  }
  return B.CreateCall(Callee, {A, Factor, Addend});
}

Value *SarvothFuseFMA::pushNegation(Instruction &I, Value *Product) {
  Instruction *M = getSingleUseInBlock(Product, I.getParent());
  if (!M || M->getOpcode() != Instruction::FMul)
    return nullptr;
  IRBuilder<> B(M);
  Value *Negated = B.Insert(UnaryOperator::CreateFNegFMF(M->getOperand(0), M));
  return B.Insert(BinaryOperator::CreateFMulFMF(Negated, M->getOperand(1), M));
}

Value *SarvothFuseFMA::simplifyScaling(BinaryOperator &I) {
  const ConstantFP *Scale = getScalarConstant(I.getOperand(1));
  if (!Scale)
    return nullptr;
  Value *X = I.getOperand(0);
  IRBuilder<> B(&I);
  if (Scale->isExactlyValue(2.0))
    return B.Insert(BinaryOperator::CreateFAddFMF(X, X, &I));
  if (Scale->isExactlyValue(-1.0))
    return B.Insert(UnaryOperator::CreateFNegFMF(X, &I));
  Optional<int> Exponent = getPowerOfTwoExponent(*Scale);
  auto *Sum = dyn_cast<BinaryOperator>(X);
  if (!Exponent || !Sum || Sum->getOpcode() != Instruction::FAdd || !fext::hasNSRnd(*Sum))
    return nullptr;
  Function *RScale = gpuintr::getDeclaration(*I.getModule(), gpuintr::private_fadd_rscale);
  if (!RScale)
    return nullptr;
  return B.CreateCall(RScale, {Sum->getOperand(0), Sum->getOperand(1), B.getInt32(*Exponent)});
}

bool SarvothFuseFMA::runOnFunction(Function &F) {
  IntrinsicIDs.clear();
  bool Changed = false;
  for (BasicBlock &BB : F) {
    for (auto It = BB.begin(); It != BB.end();) {
      Instruction &I = *It++;
      Value *Replacement = nullptr;
      switch (I.getOpcode()) {
      case Instruction::FAdd:
        if (fext::hasNSRnd(I))
          Replacement = fuseMultiplyAdd(cast<BinaryOperator>(I));
        break;
      case Instruction::FSub:
        if (isNegativeZero(I.getOperand(0)))
          Replacement = pushNegation(I, I.getOperand(1));
        else if (fext::hasNSRnd(I))
          Replacement = fuseMultiplyAdd(cast<BinaryOperator>(I));
        break;
      case Instruction::FNeg:
        Replacement = pushNegation(I, I.getOperand(0));
        break;
      case Instruction::FMul:
        Replacement = simplifyScaling(cast<BinaryOperator>(I));
        break;
      default:
        break;
      }
      if (!Replacement)
        continue;
      Replacement->takeName(&I);
      I.replaceAllUsesWith(Replacement);
      I.eraseFromParent();
      Changed = true;
    }
  }
  return Changed;
}

FunctionPass *llvm::createSarvothFuseFMAPass() { return new SarvothFuseFMA(); }
