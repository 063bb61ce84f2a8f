//===- SarvothTargetTransformInfo.cpp - The GPU's cost model --------------===//

#include "SarvothTargetTransformInfo.h"

#include "SarvothTargetMachine.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/IR/IntrinsicInst.h"

#include <algorithm>

using namespace llvm;

// Answers LLVM's cost queries for one function, mostly from how the target lowering legalises the
// type and the operation. Throughput queries for arithmetic go to getArithmeticCost, and those for
// a few GPU intrinsics to a register count; other cost kinds and other intrinsics go to the basic
// model. The lowering and subtarget are looked up once and kept as bare pointers, so they must
// outlive this object.
SarvothTTIImpl::SarvothTTIImpl(const SarvothTargetMachine *TM, const Function &F)
    : BaseT(TM, F.getParent()->getDataLayout()), ST(TM->getSubtargetImpl(F)),
      TLI(ST->getTargetLowering()) {}

TypeSize SarvothTTIImpl::getRegisterBitWidth(TargetTransformInfo::RegisterKind K) const {
  switch (K) {
  case TargetTransformInfo::RGK_Scalar:
    return TypeSize::getFixed(32);
  case TargetTransformInfo::RGK_FixedWidthVector:
    return TypeSize::getFixed(128);
  case TargetTransformInfo::RGK_ScalableVector:
    break;
  }
  // Zero scalable bits tells vectorisers that there are no scalable registers.
  return TypeSize::getScalable(0);
}

InstructionCost SarvothTTIImpl::getArithmeticCost(unsigned Opcode, Type *Ty) {
  // Aggregates, labels and scalable vectors have no arithmetic to price.
  if (isa<ScalableVectorType>(Ty) || !(Ty->isIntOrIntVectorTy() || Ty->isFPOrFPVectorTy() ||
                                       Ty->isPtrOrPtrVectorTy()))
    return InstructionCost::getInvalid();
  int ISD = TLI->InstructionOpcodeToISD(Opcode);
  // Yields the number of legal pieces and the type of each. If v4f32 is the widest legal vector,
  // <8 x float> gives 2 and v4f32; with a legal action that costs 2 * 2 * 2 = 8, against 2 for an
  // unsplit <4 x float>.
  std::pair<InstructionCost, MVT> LT = TLI->getTypeLegalizationCost(DL, Ty);
  InstructionCost Parts = LT.first;
  MVT Legal = LT.second;
  InstructionCost Base = Ty->getScalarType()->isFloatingPointTy() ? 2 : 1;

  InstructionCost Cost;
  bool HasRegisterClass = Legal != MVT::Other && TLI->isTypeLegal(Legal);
  // The opcode maps to 0 when it has no DAG node, and the action table ends at BUILTIN_OP_END.
  // Without an action, an operation on a legal type is priced like custom lowering.
  bool HasAction = ISD > 0 && ISD < ISD::BUILTIN_OP_END;
  TargetLoweringBase::LegalizeAction Action =
      HasRegisterClass && HasAction ? TLI->getOperationAction(ISD, Legal) : TargetLoweringBase::Legal;
  if (HasRegisterClass && HasAction &&
      (Action == TargetLoweringBase::Legal || Action == TargetLoweringBase::Promote)) {
    Cost = Parts > 1 ? Base * 2 * Parts : Base * Parts;
  } else if (HasRegisterClass && (!HasAction || Action != TargetLoweringBase::Expand)) {
    // Custom lowering or a library call costs twice an instruction.
    Cost = Base * 2 * Parts;
  } else if (auto *VT = dyn_cast<FixedVectorType>(Ty)) {
    // Expanded: one operation per element.
    Cost = getArithmeticCost(Opcode, VT->getElementType()) * VT->getNumElements();
  } else {
    // A scalar that is expanded or has no register class; Parts is not counted.
    Cost = Base;
  }
  // Tests the element, not the whole vector: <2 x i32> is not doubled. Pointers report a size of 0
  // here, so they are not doubled either.
  if (Ty->getScalarSizeInBits() == 64)
    Cost *= 2;
  return Cost;
}

InstructionCost SarvothTTIImpl::getArithmeticInstrCost(unsigned Opcode, Type *Ty, TTI::TargetCostKind CostKind,
                                                       TTI::OperandValueKind Opd1Info,
                                                       TTI::OperandValueKind Opd2Info,
                                                       TTI::OperandValueProperties Opd1PropInfo,
                                                       TTI::OperandValueProperties Opd2PropInfo,
                                                       ArrayRef<const Value *> Args, const Instruction *CxtI) {
  if (CostKind != TTI::TCK_RecipThroughput)
    return BaseT::getArithmeticInstrCost(Opcode, Ty, CostKind, Opd1Info, Opd2Info, Opd1PropInfo, Opd2PropInfo,
                                         Args, CxtI);
  return getArithmeticCost(Opcode, Ty);
}

InstructionCost SarvothTTIImpl::getVectorInstrCost(unsigned Opcode, Type *Val, unsigned Index) {
  // Extraction is free whatever the index or type; any other opcode is priced as an insertion, by
  // the pieces its element splits into.
  if (Opcode == Instruction::ExtractElement)
    return 0;
  Type *Element = Val->getScalarType();
  if (!(Element->isIntegerTy() || Element->isFloatingPointTy() || Element->isPointerTy()))
    return InstructionCost::getInvalid();
  return TLI->getTypeLegalizationCost(DL, Element).first;
}

InstructionCost SarvothTTIImpl::getIntrinsicInstrCost(const IntrinsicCostAttributes &ICA,
                                                      TTI::TargetCostKind CostKind) {
  // The GPU's intrinsics have no LLVM identifier: they are known by callee.
  unsigned Narrowest = 0;
  // getInst is null when a query carries only types; such a query goes to the basic model.
  if (CostKind == TTI::TCK_RecipThroughput)
    if (const IntrinsicInst *II = ICA.getInst())
      if (const Function *Callee = II->getCalledFunction()) {
        namespace gi = fext::gpuintr;
        switch (gi::getIntrinsicID(*Callee)) {
        case gi::abs:
        case gi::abs_diffs:
        case gi::abs_diffu:
        case gi::hadds:
        case gi::haddu:
          Narrowest = 8;
          break;
        case gi::ilogb:
          Narrowest = 16;
          break;
        default:
          break;
        }
      }
  if (!Narrowest)
    return BaseT::getIntrinsicInstrCost(ICA, CostKind);
  // The number of 32-bit registers the result fills.
  auto *VT = dyn_cast<VectorType>(ICA.getReturnType());
  if (!VT)
    return 1;
  unsigned Elements = isa<ScalableVectorType>(VT) ? 0 : cast<FixedVectorType>(VT)->getNumElements();
  if (Elements == 1)
    return 1;
  // Elements narrower than Narrowest count as that wide: abs on <8 x i4> takes 8 * 8 = 64 bits, so
  // (64 + 31) / 32 = 2 registers. <3 x i16> takes 48 bits and also rounds up to 2.
  unsigned Bits = std::max(VT->getScalarSizeInBits(), Narrowest);
  return (uint64_t(Elements) * Bits + 31) / 32;
}
