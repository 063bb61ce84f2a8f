//===- SarvothIntegerLowering.cpp - Integer operations without instructions -===//
//
// The instruction set has no 64-bit population count, trailing-zero count or
// multiply-high, counts trailing zeros only through a bit reversal, and some
// cores lack the bit-field instructions: these become operations the
// selector matches. Subtractions become additions of a negated source,
// which the modifier phases fold into the addition.
//
//===----------------------------------------------------------------------===//

#include "SarvothLoweringRoutines.h"

#include "SarvothISD.h"
#include "SarvothRegisterParts.h"
#include "SarvothSubtarget.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/CodeGen/SelectionDAG.h"

using namespace llvm;
using namespace llvm::Sarvoth;
namespace gpuintr = fext::gpuintr;

SDValue Sarvoth::buildGpuIntrinsic(SelectionDAG &DAG, const SDLoc &DL, EVT VT, unsigned ID,
                                   ArrayRef<SDValue> Operands) {
  // The catalogue number in the operand form the DAG builder gives it.
  SmallVector<SDValue, 4> Ops{DAG.getConstant(ID, DL, MVT::i32)};
  Ops.append(Operands.begin(), Operands.end());
  return DAG.getNode(ISD::INTRINSIC_WO_CHAIN, DL, VT, Ops);
}

SDValue Sarvoth::lowerCTPOP(SDValue Op, SelectionDAG &DAG) {
  SDValue X = Op.getOperand(0);
  if (X.getValueType() != MVT::i64)
    return SDValue();
  SDLoc DL(Op);
  SDValue Low = extractRegisterPart(DAG, DL, MVT::i32, X, 0), High = extractRegisterPart(DAG, DL, MVT::i32, X, 1);
  SDValue Sum = DAG.getNode(ISD::ADD, DL, MVT::i32, DAG.getNode(ISD::CTPOP, DL, MVT::i32, Low),
                            DAG.getNode(ISD::CTPOP, DL, MVT::i32, High));
  return DAG.getZExtOrTrunc(Sum, DL, Op.getValueType());
}

SDValue Sarvoth::lowerCTTZ(SDValue Op, SelectionDAG &DAG) {
  SDLoc DL(Op);
  SDValue X = Op.getOperand(0);
  EVT VT = Op.getValueType();
  if (VT == MVT::i32) {
    // The leading zeros of the reversed bits; of 0 that is 32.
    SDValue Reversed = buildGpuIntrinsic(DAG, DL, MVT::i32, gpuintr::bitfield_reverse, {X});
    return DAG.getNode(ISD::CTLZ, DL, MVT::i32, Reversed);
  }
  if (VT != MVT::i64)
    return SDValue();
  SDValue Low = extractRegisterPart(DAG, DL, MVT::i32, X, 0), High = extractRegisterPart(DAG, DL, MVT::i32, X, 1);
  SDValue LowSet = DAG.getSetCC(DL, MVT::i32, Low, DAG.getConstant(0, DL, MVT::i32), ISD::SETNE);
  SDValue InLow = DAG.getNode(ISD::CTTZ_ZERO_UNDEF, DL, MVT::i32, Low);
  SDValue InHigh = DAG.getNode(ISD::ADD, DL, MVT::i32, DAG.getNode(ISD::CTTZ, DL, MVT::i32, High),
                               DAG.getConstant(32, DL, MVT::i32));
  return DAG.getZExtOrTrunc(DAG.getNode(ISD::SELECT, DL, MVT::i32, LowSet, InLow, InHigh), DL, VT);
}

SDValue Sarvoth::lowerMULH64(SDValue Op, SelectionDAG &DAG) {
  // The high half of a 64-bit product from 32-bit halves, all in i64: the
  // operands' high halves are shifted arithmetically for MULHS, logically for
  // MULHU.
  SDLoc DL(Op);
  const unsigned Shift = Op.getOpcode() == ISD::MULHS ? ISD::SRA : ISD::SRL;
  const SDValue Low = DAG.getConstant(0xFFFFFFFFu, DL, MVT::i64), Half = DAG.getConstant(32, DL, MVT::i64);
  auto node = [&](unsigned Opcode, SDValue X, SDValue Y) { return DAG.getNode(Opcode, DL, MVT::i64, X, Y); };
  SDValue A = Op.getOperand(0), B = Op.getOperand(1);
  SDValue A0 = node(ISD::AND, A, Low), B0 = node(ISD::AND, B, Low);
  SDValue A1 = node(Shift, A, Half), B1 = node(Shift, B, Half);
  SDValue W0 = node(ISD::MUL, A0, B0);
  SDValue T = node(ISD::ADD, node(ISD::MUL, A1, B0), node(ISD::SRL, W0, Half));
  SDValue W1 = node(ISD::AND, T, Low), W2 = node(Shift, T, Half);
  W1 = node(ISD::ADD, node(ISD::MUL, A0, B1), W1);
  return node(ISD::ADD, node(ISD::ADD, node(ISD::MUL, A1, B1), W2), node(Shift, W1, Half));
}

SDValue Sarvoth::lowerBITREVERSE(SDValue Op, SelectionDAG &DAG) {
  SDLoc DL(Op);
  SDValue X = Op.getOperand(0);
  EVT VT = Op.getValueType();
  switch (VT.getSimpleVT().SimpleTy) {
  case MVT::i64: {
    // The reversed high half is the low half, the reversed low half the
    // high one.
    SDValue High = extractRegisterPart(DAG, DL, MVT::i32, X, 1);
    SDValue Low = DAG.getNode(ISD::TRUNCATE, DL, MVT::i32, X);
    SDValue R1 = DAG.getNode(ISD::ZERO_EXTEND, DL, MVT::i64, DAG.getNode(ISD::BITREVERSE, DL, MVT::i32, High));
    return insertRegisterPart(DAG, DL, R1, DAG.getNode(ISD::BITREVERSE, DL, MVT::i32, Low), 1);
  }
  case MVT::i8:
  case MVT::i16: {
    // The narrow value's bits end up in the top lane of the reversed word.
    bool Byte = VT == MVT::i8;
    SDValue R = DAG.getNode(ISD::BITREVERSE, DL, MVT::i32, DAG.getNode(ISD::ZERO_EXTEND, DL, MVT::i32, X));
    SDValue View = propagateToType(DAG, DL, Byte ? MVT::v4i8 : MVT::v2i16, R);
    return DAG.getNode(ISD::EXTRACT_VECTOR_ELT, DL, VT, View, DAG.getVectorIdxConstant(Byte ? 3 : 1, DL));
  }
  default:
    return SDValue();
  }
}

SDValue Sarvoth::lowerAND(SDValue Op, SelectionDAG &DAG) {
  EVT VT = Op.getValueType();
  if (!VT.isScalarInteger())
    return SDValue();
  for (unsigned K : {1u, 0u}) {
    const auto *Mask = dyn_cast<ConstantSDNode>(Op.getOperand(K));
    if (!Mask)
      continue;
    unsigned Bits;
    switch (Mask->getZExtValue()) {
    case 0xFF:
      Bits = 8;
      break;
    case 0xFFFF:
      Bits = 16;
      break;
    case 0xFFFFFFFF:
      Bits = 32;
      break;
    default:
      return SDValue();
    }
    // All ones over the whole type keeps the value.
    SDValue X = Op.getOperand(1 - K);
    if (Bits >= VT.getSizeInBits())
      return X;
    // No instruction widens a byte or a half-word to 64 bits in one step;
    // the combines take a 64-bit AND apart into its halves instead.
    if (VT.getSizeInBits() > 32 && Bits < 32)
      return SDValue();
    while (X.getOpcode() == ISD::TRUNCATE)
      X = X.getOperand(0);
    SDLoc DL(Op);
    EVT NarrowVT = EVT::getIntegerVT(*DAG.getContext(), Bits);
    return DAG.getNode(ISD::ZERO_EXTEND, DL, VT, DAG.getNode(ISD::TRUNCATE, DL, NarrowVT, X));
  }
  return SDValue();
}

SDValue Sarvoth::lowerSUB(SDValue Op, SelectionDAG &DAG) {
  SDLoc DL(Op);
  SDValue A = Op.getOperand(0), B = Op.getOperand(1);
  if (Op.getOpcode() == ISD::FSUB)
    return DAG.getNode(ISD::FADD, DL, Op.getValueType(), A, buildUnaryPerPiece(DAG, DL, SarvothISD::IN_NEG, B),
                       Op->getFlags());
  if (isNullConstant(A))
    return buildUnaryPerPiece(DAG, DL, SarvothISD::IN_NEG, B);
  // Selected as it stands. The framework would rewrite it as an addition
  // of the negated operand, which the combiner folds back into the
  // subtraction, and the two would take turns without end.
  return Op;
}

namespace {

/// An offset or count of the field as the value's type.
SDValue fieldOperand(SelectionDAG &DAG, const SDLoc &DL, EVT VT, SDValue V) {
  EVT OperandVT = V.getValueType();
  if (OperandVT == VT)
    return V;
  if (VT.isVector() && !OperandVT.isVector())
    return splatToVector(DAG, DL, DAG.getZExtOrTrunc(V, DL, VT.getVectorElementType()), VT);
  if (!VT.isVector() && !OperandVT.isVector())
    return DAG.getZExtOrTrunc(V, DL, VT);
  return SDValue();
}

/// Lanes of A where Condition holds, of B elsewhere.
SDValue select(SelectionDAG &DAG, const SDLoc &DL, SDValue Condition, SDValue A, SDValue B) {
  return DAG.getNode(Condition.getValueType().isVector() ? ISD::VSELECT : ISD::SELECT, DL, A.getValueType(),
                     Condition, A, B);
}

SDValue compare(SelectionDAG &DAG, const SDLoc &DL, SDValue A, SDValue B, ISD::CondCode CC) {
  const TargetLowering &TL = DAG.getTargetLoweringInfo();
  EVT CompareVT = TL.getSetCCResultType(DAG.getDataLayout(), *DAG.getContext(), A.getValueType());
  return DAG.getSetCC(DL, CompareVT, A, B, CC);
}

/// The field of Count bits at Offset of X, sign- or zero-extended. A field
/// reaching past the top is the bits from Offset up.
SDValue lowerBitfieldExtract(SelectionDAG &DAG, const SDLoc &DL, SDValue X, SDValue Offset, SDValue Count,
                             bool Signed) {
  EVT VT = X.getValueType();
  unsigned W = VT.getScalarSizeInBits();
  const unsigned Shift = Signed ? ISD::SRA : ISD::SRL;
  SDValue WidthMask = DAG.getConstant(W - 1, DL, VT), Width = DAG.getConstant(W, DL, VT);
  SDValue O = DAG.getNode(ISD::AND, DL, VT, Offset, WidthMask);
  SDValue N = DAG.getNode(ISD::AND, DL, VT, Count, WidthMask);
  SDValue End = DAG.getNode(ISD::ADD, DL, VT, O, N);
  SDValue InRange = DAG.getNode(
      Shift, DL, VT, DAG.getNode(ISD::SHL, DL, VT, X, DAG.getNode(ISD::SUB, DL, VT, Width, End)),
      DAG.getNode(ISD::SUB, DL, VT, Width, N));
  SDValue OutOfRange = DAG.getNode(Shift, DL, VT, X, O);
  SDValue Field = select(DAG, DL, compare(DAG, DL, End, Width, ISD::SETLT), InRange, OutOfRange);
  return select(DAG, DL, compare(DAG, DL, N, DAG.getConstant(0, DL, VT), ISD::SETEQ), DAG.getConstant(0, DL, VT),
                Field);
}

/// Base with the low Count bits of Insert placed at Offset.
SDValue lowerBitfieldInsert(SelectionDAG &DAG, const SDLoc &DL, SDValue Base, SDValue Insert, SDValue Offset,
                            SDValue Count) {
  EVT VT = Base.getValueType();
  unsigned W = VT.getScalarSizeInBits();
  SDValue WidthMask = DAG.getConstant(W - 1, DL, VT);
  SDValue O = DAG.getNode(ISD::AND, DL, VT, Offset, WidthMask);
  SDValue N = DAG.getNode(ISD::AND, DL, VT, Count, WidthMask);
  SDValue Ones = DAG.getNode(SarvothISD::NOT, DL, VT,
                             DAG.getNode(ISD::SHL, DL, VT, DAG.getAllOnesConstant(DL, VT), N));
  SDValue Field = DAG.getNode(ISD::SHL, DL, VT, Ones, O);
  return buildGpuIntrinsic(DAG, DL, VT, gpuintr::bitselect,
                           {DAG.getNode(ISD::SHL, DL, VT, Insert, O), Base, Field});
}

} // namespace

SDValue Sarvoth::lowerBitfieldIntrinsic(SDValue Op, SelectionDAG &DAG, unsigned IntrinsicID) {
  const bool Insert = IntrinsicID == gpuintr::bitfield_insert;
  if (!Insert && IntrinsicID != gpuintr::bitfield_extracts && IntrinsicID != gpuintr::bitfield_extractu)
    return SDValue();
  const auto &ST = static_cast<const SarvothSubtarget &>(DAG.getSubtarget());
  EVT VT = Op.getValueType();
  if (ST.hasIsaImplementsInstructionsInsertExtract() || !VT.isInteger() ||
      Op.getNumOperands() != (Insert ? 5u : 4u) || Op.getOperand(1).getValueType() != VT)
    return SDValue();
  SDLoc DL(Op);
  unsigned First = Insert ? 3 : 2;
  SDValue Offset = fieldOperand(DAG, DL, VT, Op.getOperand(First));
  SDValue Count = fieldOperand(DAG, DL, VT, Op.getOperand(First + 1));
  if (!Offset || !Count)
    return SDValue();
  if (!Insert)
    return lowerBitfieldExtract(DAG, DL, Op.getOperand(1), Offset, Count,
                                IntrinsicID == gpuintr::bitfield_extracts);
  if (Op.getOperand(2).getValueType() != VT)
    return SDValue();
  return lowerBitfieldInsert(DAG, DL, Op.getOperand(1), Op.getOperand(2), Offset, Count);
}
