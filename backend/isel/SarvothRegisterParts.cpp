//===- SarvothRegisterParts.cpp - Values as the GPU's registers -----------===//

#include "SarvothRegisterParts.h"

#include "SarvothISD.h"
#include "SarvothRegisterInfo.h"

#include "llvm/CodeGen/SelectionDAG.h"

using namespace llvm;

// Views a value as 32-bit registers, register pairs or a retyped whole by building target nodes.
// Extraction and insertion both turn a part number into a sub-register index here, so they count
// parts alike; splitting goes through extraction and packing through insertion, and 64-bit logic
// uses both, half by half. Separate helpers rebuild a node with a new type and read a constant's
// bits through retyping nodes. A part of at most 32 bits picks one register and a wider one a
// pair: part 1 is subreg_1 for i32 but subreg_2_subreg_3 for i64.
unsigned Sarvoth::getPartSubRegIndex(uint64_t PartBits, unsigned Part) {
  static const uint16_t Singles[] = {Sarvoth::subreg_0, Sarvoth::subreg_1, Sarvoth::subreg_2,
                                     Sarvoth::subreg_3, Sarvoth::subreg_4, Sarvoth::subreg_5,
                                     Sarvoth::subreg_6, Sarvoth::subreg_7};
  static const uint16_t Pairs[] = {Sarvoth::subreg_0_subreg_1, Sarvoth::subreg_2_subreg_3,
                                   Sarvoth::subreg_4_subreg_5, Sarvoth::subreg_6_subreg_7};
  if (PartBits <= 32) {
    assert(Part < array_lengthof(Singles) && "a tuple has eight registers");
    return Singles[Part];
  }
  assert(Part < array_lengthof(Pairs) && "a tuple has four register pairs");
  return Pairs[Part];
}

static SDValue subRegIndex(SelectionDAG &DAG, const SDLoc &DL, EVT PartVT, unsigned Part) {
  return DAG.getTargetConstant(Sarvoth::getPartSubRegIndex(PartVT.getSizeInBits(), Part), DL,
                               MVT::i32);
}

SDValue Sarvoth::makeUndef(SelectionDAG &DAG, const SDLoc &DL, EVT VT) {
  return DAG.getNode(ISD::UNDEF, DL, VT);
}

// With 8-bit elements VT must be a vector, because its element count is asked for without a check.
// v8i8 gives 4 and v4i16 gives 2; a 64-bit element also gives 1, although it takes two registers.
unsigned Sarvoth::lanesPerRegister(EVT VT) {
  switch (VT.getScalarSizeInBits()) {
  case 16:
    return 2;
  case 8: {
    // v2i8 and v3i8 fill their register only partly.
    unsigned Count = VT.getVectorNumElements();
    return Count == 2 || Count == 3 ? Count : 4;
  }
  default:
    return 1;
  }
}

SDValue Sarvoth::extractRegisterPart(SelectionDAG &DAG, const SDLoc &DL, EVT PartVT, SDValue V,
                                     unsigned Part) {
  EVT VT = V.getValueType();
  if (VT.getSizeInBits() > 32)
    return DAG.getNode(SarvothISD::EXTRACT_REGISTER, DL, PartVT, V,
                       subRegIndex(DAG, DL, PartVT, Part));
  // A value this small has no sub-registers to choose from, so Part is ignored.
  return propagateToType(DAG, DL, PartVT, V);
}

SDValue Sarvoth::insertRegisterPart(SelectionDAG &DAG, const SDLoc &DL, SDValue Whole,
                                    SDValue PartValue, unsigned Part) {
  return DAG.getNode(SarvothISD::INSERT_REGISTER, DL, Whole.getValueType(), Whole, PartValue,
                     subRegIndex(DAG, DL, PartValue.getValueType(), Part));
}

SDValue Sarvoth::packRegisterParts(SelectionDAG &DAG, const SDLoc &DL, ArrayRef<SDValue> Parts,
                                   unsigned NumElements) {
  // Parts must not be empty, since its front is read either way. A lone part keeps its own type
  // whatever NumElements says.
  if (Parts.size() == 1)
    return Parts.front();
  EVT Element = Parts.front().getValueType().getScalarType();
  SDValue Packed =
      makeUndef(DAG, DL, EVT::getVectorVT(*DAG.getContext(), Element, NumElements));
  // Each insertion takes the previous result as its whole, so the undefined vector fills up from
  // part 0. A v2i16 and an i16 with NumElements 3 land in subreg_0 and subreg_1 of a v3i16.
  for (unsigned I = 0; I != Parts.size(); ++I)
    Packed = insertRegisterPart(DAG, DL, Packed, Parts[I], I);
  return Packed;
}

SDValue Sarvoth::propagateToType(SelectionDAG &DAG, const SDLoc &DL, EVT VT, SDValue V) {
  if (V.getValueType() == VT)
    return V;
  return DAG.getNode(SarvothISD::PROPAGATE_REGISTER, DL, VT, V);
}

void Sarvoth::splitIntoRegisterParts(SelectionDAG &DAG, SmallVectorImpl<SDValue> &Out,
                                     const SDLoc &DL, SDValue V, bool Append) {
  if (!Append)
    Out.clear();
  EVT VT = V.getValueType();
  EVT Element = VT.getScalarType();
  unsigned Count = VT.isVector() ? VT.getVectorNumElements() : 1;
  unsigned ElementBits = Element.getSizeInBits();
  LLVMContext &Context = *DAG.getContext();

  // A scalar, or three bytes, is one register.
  if (Count == 1 || (ElementBits == 8 && Count == 3)) {
    Out.push_back(V);
    return;
  }
  // v3i16 needs two registers, the second half full. The division further down would give 3 / 2 =
  // 1 and keep the value whole.
  if (ElementBits == 16 && Count == 3) {
    Out.push_back(extractRegisterPart(DAG, DL, EVT::getVectorVT(Context, Element, 2), V, 0));
    Out.push_back(extractRegisterPart(DAG, DL, Element, V, 1));
    return;
  }
  if (ElementBits == 8 || ElementBits == 16) {
    unsigned Lanes = ElementBits == 16 || Count == 2 ? 2 : 4;
    // A quotient of 1 means the vector already fits one register, as for v2i8 (2 / 2) and v4i8 (4
    // / 4). v8i8 gives 8 / 4 = 2 parts of type v4i8.
    if (Count / Lanes == 1) {
      Out.push_back(V);
      return;
    }
    EVT PartVT = EVT::getVectorVT(Context, Element, Lanes);
    for (unsigned I = 0; I != Count / Lanes; ++I)
      Out.push_back(extractRegisterPart(DAG, DL, PartVT, V, I));
    return;
  }
  // The element's width selects single registers or pairs: v2i64 is split into subreg_0_subreg_1
  // and subreg_2_subreg_3.
  for (unsigned I = 0; I != Count; ++I)
    Out.push_back(extractRegisterPart(DAG, DL, Element, V, I));
}

bool Sarvoth::splitLogic64(SelectionDAG &DAG, SDNode *N, SDValue &Out) {
  EVT VT = N->getValueType(0);
  if (VT.getSizeInBits() != 64)
    return false;
  SDLoc DL(N);
  SDValue Joined = makeUndef(DAG, DL, VT);
  for (unsigned Half = 0; Half != 2; ++Half) {
    SDValue A = extractRegisterPart(DAG, DL, MVT::i32, N->getOperand(0), Half);
    SDValue B = extractRegisterPart(DAG, DL, MVT::i32, N->getOperand(1), Half);
    // Bitwise operations carry nothing between the halves, so each can be computed alone. The
    // opcode is not checked here; the caller must pass only such nodes.
    SDValue Result = DAG.getNode(N->getOpcode(), DL, MVT::i32, A, B);
    Joined = insertRegisterPart(DAG, DL, Joined, Result, Half);
  }
  Out = Joined;
  return true;
}

SDValue Sarvoth::rebuildNodeWithType(SelectionDAG &DAG, EVT VT, SDNode *N, ArrayRef<SDValue> Ops) {
  SDLoc DL(N);
  switch (N->getOpcode()) {
  case ISD::SHL:
  case ISD::SRA:
  case ISD::SRL:
    return DAG.getNode(N->getOpcode(), DL, VT, Ops[0],
                       DAG.getShiftAmountOperand(Ops[0].getValueType(), Ops[1]));
  case ISD::SETCC: {
    SDValue Compare = DAG.getNode(ISD::SETCC, DL, VT, Ops);
    if (VT.isVector())
      return Compare;
    return DAG.getNode(SarvothISD::OUT_SPLAT_BIT0, DL, VT, Compare);
  }
  case ISD::SIGN_EXTEND_INREG: {
    SDValue FromType = Ops.back();
    if (VT.isVector() && VT.getVectorNumElements() > 1) {
      EVT From = cast<VTSDNode>(FromType)->getVT();
      // The type operand must have as many elements as the result: for a v2i16 result, a source
      // type of i8 or v4i8 becomes v2i8.
      FromType = DAG.getValueType(
          EVT::getVectorVT(*DAG.getContext(), From.getScalarType(), VT.getVectorNumElements()));
    }
    return DAG.getNode(ISD::SIGN_EXTEND_INREG, DL, VT, Ops[0], FromType);
  }
  default:
    return DAG.getNode(N->getOpcode(), DL, VT, Ops);
  }
}

bool Sarvoth::getConstantBits(const SDNode *N, uint32_t Out[2], unsigned Width) {
  while (N->getOpcode() == SarvothISD::PROPAGATE_REGISTER)
    N = N->getOperand(0).getNode();
  uint64_t Bits;
  if (const auto *Int = dyn_cast<ConstantSDNode>(N)) {
    // Integers are sign-extended before the mask: an i16 0xFFFF read with Width 32 gives
    // 0xFFFFFFFF in Out[0] and 0 in Out[1]. A half-precision 1.0 is zero-extended instead and
    // stays 0x3C00.
    Bits = Int->getAPIntValue().sextOrTrunc(64).getZExtValue();
  } else if (const auto *FP = dyn_cast<ConstantFPSDNode>(N)) {
    APInt Pattern = FP->getValueAPF().bitcastToAPInt();
    Bits = Pattern.getBitWidth() > 64 ? ~uint64_t(0) : Pattern.getZExtValue();
  } else {
    return false;
  }
  // Shifting by 64 would be undefined, so a full-width request skips the mask. Width 0 gives a
  // mask of 0 and clears every bit.
  if (Width < 64)
    Bits &= (uint64_t(1) << Width) - 1;
  Out[0] = uint32_t(Bits);
  Out[1] = uint32_t(Bits >> 32);
  return true;
}
