//===- SarvothTargetTransformInfo.h - The GPU's cost model ------*- C++ -*-===//
//
// LLVM's basic cost model over the target lowering's tables, with the GPU's
// own answers: one register of each kind (so no pass interleaves), 32-bit
// scalar and 128-bit vector registers, floating-point and 64-bit operations
// costing twice an integer one, free lane extraction, and the register
// count of the result for the GPU's integer helper intrinsics. The answers
// are throughput costs; other cost kinds get the basic model's.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHTARGETTRANSFORMINFO_H
#define SARVOTH_SARVOTHTARGETTRANSFORMINFO_H

#include "SarvothSubtarget.h"

#include "llvm/CodeGen/BasicTTIImpl.h"

namespace llvm {
class SarvothTargetMachine;

class SarvothTTIImpl : public BasicTTIImplBase<SarvothTTIImpl> {
  using BaseT = BasicTTIImplBase<SarvothTTIImpl>;
  using TTI = TargetTransformInfo;
  friend BaseT;

public:
  SarvothTTIImpl(const SarvothTargetMachine *TM, const Function &F);

  unsigned getNumberOfRegisters(unsigned ClassID) const { return 1; }
  TypeSize getRegisterBitWidth(TargetTransformInfo::RegisterKind K) const;

  InstructionCost getArithmeticInstrCost(
      unsigned Opcode, Type *Ty, TTI::TargetCostKind CostKind = TTI::TCK_RecipThroughput,
      TTI::OperandValueKind Opd1Info = TTI::OK_AnyValue, TTI::OperandValueKind Opd2Info = TTI::OK_AnyValue,
      TTI::OperandValueProperties Opd1PropInfo = TTI::OP_None,
      TTI::OperandValueProperties Opd2PropInfo = TTI::OP_None, ArrayRef<const Value *> Args = {},
      const Instruction *CxtI = nullptr);
  InstructionCost getVectorInstrCost(unsigned Opcode, Type *Val, unsigned Index);
  InstructionCost getIntrinsicInstrCost(const IntrinsicCostAttributes &ICA, TTI::TargetCostKind CostKind);

private:
  const SarvothSubtarget *getST() const { return ST; }
  const SarvothTargetLowering *getTLI() const { return TLI; }

  /// The throughput cost of an arithmetic operation by the GPU's rules.
  InstructionCost getArithmeticCost(unsigned Opcode, Type *Ty);

  const SarvothSubtarget *ST;
  const SarvothTargetLowering *TLI;
};

} // namespace llvm

#endif
