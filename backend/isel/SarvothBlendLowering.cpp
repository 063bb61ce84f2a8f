//===- SarvothBlendLowering.cpp - Blends, coverage and viewport transform -===//
//
// The chained and void intrinsics of the fixed-function end of a shader:
// blends become blend memory nodes that read their descriptor's two
// uniform words, the cumulative coverage is a special-register read, and
// the viewport transform's position drops the components it can assume.
//
//===----------------------------------------------------------------------===//

#include "SarvothIntrinsicLowering.h"

#include "SarvothISD.h"
#include "SarvothISelLowering.h"
#include "SarvothRegisterParts.h"
#include "SarvothSystemValues.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/CodeGen/SelectionDAG.h"

using namespace llvm;
namespace gpuintr = fext::gpuintr;

namespace {

/// The eight blend descriptors' uniform names. The machine passes tell a
/// blend descriptor by these pointers, so the names are never decorated.
const char *const BlendDescriptorNames[] = {
    "blend_descriptor_0", "blend_descriptor_1", "blend_descriptor_2", "blend_descriptor_3",
    "blend_descriptor_4", "blend_descriptor_5", "blend_descriptor_6", "blend_descriptor_7",
};

/// A blend of form 1 (colour), 2 (two colours) or 3 (three): the call's
/// colours, then the descriptor's low and high words, then its index.
SDValue lowerBlend(SDValue Op, SelectionDAG &DAG, unsigned IntrinsicID, unsigned Form) {
  static const unsigned Kinds[] = {SarvothISD::BLEND, SarvothISD::BLEND_D3D, SarvothISD::BLEND_D3D_3};
  const unsigned IndexOperand = Form + 2;
  auto *Mem = dyn_cast<MemSDNode>(Op.getNode());
  if (!Mem || Op.getNumOperands() != IndexOperand + 1)
    return Sarvoth::refuseIntrinsic(Op, DAG, IntrinsicID, "is not a blend of " + Twine(Form) + " colours");
  uint64_t Index;
  if (!Sarvoth::readConstantOperand(Op, IndexOperand, IntrinsicID, DAG, Index))
    return Sarvoth::undefinedValues(Op, DAG);
  const char *Name = Sarvoth::getBlendDescriptorName(unsigned(std::min<uint64_t>(Index, UINT32_MAX)));
  if (!Name)
    return Sarvoth::refuseIntrinsic(Op, DAG, IntrinsicID,
                                    "blend descriptor " + Twine(Index) + " outside 0 to 7");
  SDLoc DL(Op);
  SmallVector<SDValue, 7> Ops = {Op.getOperand(0)};
  for (unsigned K = 2; K < IndexOperand; ++K)
    Ops.push_back(Op.getOperand(K));
  Ops.push_back(Sarvoth::buildFAURamArg(DAG, DL, Name, MVT::i32, Sarvoth::FAULowWord));
  Ops.push_back(Sarvoth::buildFAURamArg(DAG, DL, Name, MVT::i32, Sarvoth::FAUHighWord));
  Ops.push_back(Op.getOperand(IndexOperand));
  return DAG.getMemIntrinsicNode(Kinds[Form - 1], DL, DAG.getVTList(MVT::Other), Ops,
                                 Mem->getMemoryVT(), Mem->getMemOperand());
}

bool isFloatConstant(SDValue V, double Value) {
  if (const auto *C = dyn_cast<ConstantFPSDNode>(V))
    return C->isExactlyValue(Value);
  return false;
}

/// The viewport transform of a position (x, y, z, w): with w the constant
/// 1.0 only (x, y, z) travel, and with z also the constant 0.0 only (x, y).
SDValue lowerViewportTransform(SDValue Op, SelectionDAG &DAG, unsigned IntrinsicID) {
  if (Op.getNumOperands() < 3 || Op.getOperand(2).getValueType() != MVT::v4f32)
    return Sarvoth::refuseIntrinsic(Op, DAG, IntrinsicID, "takes a <4 x float> position");
  SDLoc DL(Op);
  SDValue P = Op.getOperand(2);
  if (P.getOpcode() == ISD::BUILD_VECTOR && isFloatConstant(P.getOperand(3), 1.0)) {
    if (isFloatConstant(P.getOperand(2), 0.0)) {
      P = DAG.getBuildVector(MVT::v2f32, DL, {P.getOperand(0), P.getOperand(1)});
    } else {
      SDValue Three = Sarvoth::makeUndef(DAG, DL, MVT::v3f32);
      for (unsigned K = 0; K < 3; ++K)
        Three = Sarvoth::insertRegisterPart(DAG, DL, Three, P.getOperand(K), K);
      P = Three;
    }
  }
  return DAG.getNode(SarvothISD::VIEWPORT_TRANSFORM_NORMAL, DL, MVT::Other, Op.getOperand(0), P);
}

} // namespace

int Sarvoth::getBlendDescriptorIndex(const char *Name) {
  for (unsigned K = 0; K < array_lengthof(BlendDescriptorNames); ++K)
    if (Name == BlendDescriptorNames[K])
      return int(K);
  return -1;
}

const char *Sarvoth::getBlendDescriptorName(unsigned Index) {
  return Index < array_lengthof(BlendDescriptorNames) ? BlendDescriptorNames[Index] : nullptr;
}

SDValue Sarvoth::lowerChainedTargetNodeIntrinsic(SDValue Op, SelectionDAG &DAG) {
  const auto *ID = Op.getNumOperands() > 1 ? dyn_cast<ConstantSDNode>(Op.getOperand(1)) : nullptr;
  if (!ID || ID->getAPIntValue().getActiveBits() > 32)
    return SDValue();
  const unsigned IntrinsicID = unsigned(ID->getZExtValue());
  const bool GivesOnlyChain = Op->getNumValues() == 1 && Op.getValueType() == MVT::Other;
  switch (IntrinsicID) {
  case gpuintr::blend:
  case gpuintr::blend_d3d:
  case gpuintr::blend_d3d_3:
  case gpuintr::viewport_transform_stcvt:
    if (!GivesOnlyChain)
      return Sarvoth::refuseIntrinsic(Op, DAG, IntrinsicID, "gives no value");
    break;
  default:
    break;
  }
  switch (IntrinsicID) {
  case gpuintr::blend:
    return lowerBlend(Op, DAG, IntrinsicID, 1);
  case gpuintr::blend_d3d:
    return lowerBlend(Op, DAG, IntrinsicID, 2);
  case gpuintr::blend_d3d_3:
    return lowerBlend(Op, DAG, IntrinsicID, 3);
  case gpuintr::get_cumulative_coverage:
    if (Op.getOpcode() != ISD::INTRINSIC_W_CHAIN)
      return Sarvoth::refuseIntrinsic(Op, DAG, IntrinsicID, "gives no value");
    return Sarvoth::lowerSystemValueIntrinsic(Op, DAG, IntrinsicID);
  case gpuintr::viewport_transform_stcvt:
    return lowerViewportTransform(Op, DAG, IntrinsicID);
  default:
    return SDValue();
  }
}
