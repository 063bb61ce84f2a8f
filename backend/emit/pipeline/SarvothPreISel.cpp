//===- SarvothPreISel.cpp - Unmasked shift amounts before selection -------===//
//
// The GPU's shifts use only the low bits of their amount, so an amount
// masked with (bit width - 1) can be used unmasked. The mask itself stays;
// it dies with its last use.
//
//===----------------------------------------------------------------------===//

#include "SarvothEmitPasses.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/InitializePasses.h"
#include "llvm/Pass.h"

using namespace llvm;

namespace {
class SarvothPreISel : public FunctionPass {
public:
  static char ID;
  SarvothPreISel() : FunctionPass(ID) { initializeSarvothPreISelPass(*PassRegistry::getPassRegistry()); }

  StringRef getPassName() const override { return "Sarvoth Pre-ISelect"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override { AU.setPreservesCFG(); }
  bool runOnFunction(Function &F) override;
};
} // namespace

char SarvothPreISel::ID = 0;
INITIALIZE_PASS(SarvothPreISel, "SarvothPreISel", "Sarvoth pre instruction-selection passes", false, false)

/// True when Mask is (bit width - 1) of its scalar type, or a splat of it.
static bool isFullWidthMask(const Value *Mask) {
  const auto *C = dyn_cast<Constant>(Mask);
  if (!C)
    return false;
  if (C->getType()->isVectorTy())
    C = C->getSplatValue();
  const auto *CI = dyn_cast_or_null<ConstantInt>(C);
  return CI && CI->getValue() == CI->getBitWidth() - 1;
}

bool SarvothPreISel::runOnFunction(Function &F) {
  bool Changed = false;
  for (Instruction &I : instructions(F)) {
    if (!I.isShift())
      continue;
    auto *And = dyn_cast<BinaryOperator>(I.getOperand(1));
    if (!And || And->getOpcode() != Instruction::And || !isFullWidthMask(And->getOperand(1)))
      continue;
    I.setOperand(1, And->getOperand(0));
    Changed = true;
  }
  return Changed;
}

FunctionPass *llvm::createSarvothPreISelPass() { return new SarvothPreISel(); }
