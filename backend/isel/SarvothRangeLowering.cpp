//===- SarvothRangeLowering.cpp - Minimum, maximum, clamp, difference -----===//
//
// The GPU's range intrinsics where the core has no instruction for them: a
// comparison and a select per bound. The signed 32-bit minimum, maximum and
// clamp always have their three-source forms; the other lane types have no
// form in the instruction set description, so they take this road on every
// core. A float clamp is the float minimum of the float maximum.
//
//===----------------------------------------------------------------------===//

#include "SarvothISelLowering.h"
#include "SarvothDAGCombine.h"
#include "SarvothISD.h"
#include "SarvothLoweringRoutines.h"
#include "SarvothSubtarget.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/CodeGen/SelectionDAG.h"

using namespace llvm;

namespace {

namespace gpuintr = fext::gpuintr;

/// x or y, whichever is the larger (Max) or the smaller.
SDValue buildMinMax(SelectionDAG &DAG, const SDLoc &DL, SDValue X, SDValue Y, bool Max, bool Signed) {
  EVT VT = X.getValueType();
  const TargetLowering &TL = DAG.getTargetLoweringInfo();
  EVT CompareVT = TL.getSetCCResultType(DAG.getDataLayout(), *DAG.getContext(), VT);
  ISD::CondCode CC = Max ? (Signed ? ISD::SETGE : ISD::SETUGE) : (Signed ? ISD::SETLE : ISD::SETULE);
  SDValue Compare = DAG.getSetCC(DL, CompareVT, X, Y, CC);
  return DAG.getNode(CompareVT.isVector() ? ISD::VSELECT : ISD::SELECT, DL, VT, Compare, X, Y);
}

/// A bound of another type than the value it bounds, repeated to its lanes.
SDValue repeatTo(SelectionDAG &DAG, const SDLoc &DL, EVT VT, SDValue Bound) {
  EVT BoundVT = Bound.getValueType();
  if (BoundVT == VT || !VT.isVector())
    return Bound;
  if (!BoundVT.isVector())
    return DAG.getSplatBuildVector(VT, DL, DAG.getAnyExtOrTrunc(Bound, DL, VT.getVectorElementType()));
  return SDValue();
}

struct RangeIntrinsic {
  unsigned ID;
  enum Kind { Max, Min, Clamp, FClamp, AbsDiff } Kind;
  bool Signed;
};

const RangeIntrinsic RangeIntrinsics[] = {
    {gpuintr::maxs, RangeIntrinsic::Max, true},
    {gpuintr::legacy_maxii, RangeIntrinsic::Max, true},
    {gpuintr::maxu, RangeIntrinsic::Max, false},
    {gpuintr::mins, RangeIntrinsic::Min, true},
    {gpuintr::legacy_minii, RangeIntrinsic::Min, true},
    {gpuintr::minu, RangeIntrinsic::Min, false},
    {gpuintr::clamps, RangeIntrinsic::Clamp, true},
    {gpuintr::legacy_clampiii, RangeIntrinsic::Clamp, true},
    {gpuintr::legacy_clampsss, RangeIntrinsic::Clamp, true},
    {gpuintr::legacy_clampV2sV2sV2s, RangeIntrinsic::Clamp, true},
    {gpuintr::clampu, RangeIntrinsic::Clamp, false},
    {gpuintr::fclamp, RangeIntrinsic::FClamp, false},
    {gpuintr::legacy_clampfff, RangeIntrinsic::FClamp, false},
    {gpuintr::abs_diffs, RangeIntrinsic::AbsDiff, true},
    {gpuintr::abs_diffu, RangeIntrinsic::AbsDiff, false},
};

} // namespace

SDValue llvm::Sarvoth::lowerRangeIntrinsic(SDValue Op, SelectionDAG &DAG, unsigned IntrinsicID) {
  if (Op.getOpcode() != ISD::INTRINSIC_WO_CHAIN)
    return SDValue();
  const RangeIntrinsic *Row = nullptr;
  for (const RangeIntrinsic &R : RangeIntrinsics)
    if (R.ID == IntrinsicID)
      Row = &R;
  if (!Row)
    return SDValue();
  const unsigned Sources = Row->Kind == RangeIntrinsic::Clamp || Row->Kind == RangeIntrinsic::FClamp ? 3 : 2;
  if (Op.getNumOperands() != Sources + 1)
    return SDValue();
  EVT VT = Op.getValueType();
  if (Op.getOperand(1).getValueType() != VT)
    return SDValue();
  const auto &ST = static_cast<const SarvothSubtarget &>(DAG.getSubtarget());
  SDLoc DL(Op);
  if (Row->Kind == RangeIntrinsic::FClamp) {
    SDValue X = Op.getOperand(1);
    // The ranges of the output clamp modifiers are a clamp of the value's
    // instruction; no instruction clamps to other bounds, with the
    // comparisons or without.
    if ((VT == MVT::f32 || VT == MVT::v2f16) && Sarvoth::getOutputClampKind(VT, Op.getOperand(2), Op.getOperand(3)))
      return DAG.getNode(SarvothISD::FCLAMP, DL, VT, X, Op.getOperand(2), Op.getOperand(3));
    SDValue Low = repeatTo(DAG, DL, VT, Op.getOperand(2)), High = repeatTo(DAG, DL, VT, Op.getOperand(3));
    if (!Low || !High)
      return SDValue();
    return Sarvoth::buildGpuIntrinsic(DAG, DL, VT, gpuintr::fmin, {Sarvoth::buildGpuIntrinsic(DAG, DL, VT, gpuintr::fmax, {X, Low}), High});
  }
  if (!VT.isInteger())
    return SDValue();
  // The signed 32-bit minimum, maximum and clamp are instructions of every
  // core; the add unit's absolute difference has the 64-bit signed and the
  // packed unsigned 16-bit forms.
  const bool SameTypes = llvm::all_of(make_range(Op->op_begin() + 1, Op->op_end()),
                                      [&](const SDUse &U) { return U.get().getValueType() == VT; });
  if (Row->Kind == RangeIntrinsic::AbsDiff
          ? ST.hasIsaImplementsInstructionsAddPipeCompareAndAdditions() &&
                ((Row->Signed && VT == MVT::i64) || (!Row->Signed && VT == MVT::v2i16))
          : Row->Signed && VT == MVT::i32 && SameTypes)
    return SDValue();
  // Packed lanes are compared one by one, each as the scalars below.
  if (VT.isVector())
    return DAG.UnrollVectorOp(Op.getNode());
  // Comparisons are of 32 or 64 bits: a narrower value is extended by its
  // signedness, bounded, and truncated back.
  EVT WorkVT = VT.getSizeInBits() < 32 ? EVT(MVT::i32) : VT;
  auto operand = [&](unsigned K) {
    SDValue V = Op.getOperand(K);
    return Row->Signed ? DAG.getSExtOrTrunc(V, DL, WorkVT) : DAG.getZExtOrTrunc(V, DL, WorkVT);
  };
  SDValue X = operand(1), Result;
  switch (Row->Kind) {
  case RangeIntrinsic::Max:
  case RangeIntrinsic::Min:
    Result = buildMinMax(DAG, DL, X, operand(2), Row->Kind == RangeIntrinsic::Max, Row->Signed);
    break;
  case RangeIntrinsic::Clamp:
    Result = buildMinMax(DAG, DL, buildMinMax(DAG, DL, X, operand(2), true, Row->Signed), operand(3), false,
                         Row->Signed);
    break;
  case RangeIntrinsic::AbsDiff: {
    SDValue Y = operand(2);
    const TargetLowering &TL = DAG.getTargetLoweringInfo();
    EVT CompareVT = TL.getSetCCResultType(DAG.getDataLayout(), *DAG.getContext(), WorkVT);
    SDValue Compare = DAG.getSetCC(DL, CompareVT, X, Y, Row->Signed ? ISD::SETLE : ISD::SETULE);
    Result = DAG.getNode(ISD::SELECT, DL, WorkVT, Compare, DAG.getNode(ISD::SUB, DL, WorkVT, Y, X),
                         DAG.getNode(ISD::SUB, DL, WorkVT, X, Y));
    break;
  }
  case RangeIntrinsic::FClamp:
    break;
  }
  return Result ? DAG.getZExtOrTrunc(Result, DL, VT) : SDValue();
}
