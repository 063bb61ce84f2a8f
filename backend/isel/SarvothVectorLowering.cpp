//===- SarvothVectorLowering.cpp - Vectors as 32-bit register pieces ------===//
//
// Registers are 32 bits wide: a wider vector is a tuple of registers, and 8-
// or 16-bit elements share one register as lanes. Vector construction and
// element access move whole registers with the register-part nodes and pick
// single lanes with the lane and high-half select nodes, instead of the
// framework's element-by-element expansion through the stack.
//
//===----------------------------------------------------------------------===//

#include "SarvothLoweringRoutines.h"

#include "SarvothISD.h"
#include "SarvothRegisterParts.h"

#include "llvm/CodeGen/SelectionDAG.h"

using namespace llvm;
using namespace llvm::Sarvoth;

namespace {

/// The type of one register piece of VT: U elements, or the element itself
/// when a register holds one.
EVT pieceType(SelectionDAG &DAG, EVT VT) {
  unsigned Lanes = lanesPerRegister(VT);
  return Lanes == 1 ? VT.getVectorElementType()
                    : EVT::getVectorVT(*DAG.getContext(), VT.getVectorElementType(), Lanes);
}

/// The number of registers of VT's elements, three-element vectors
/// included.
unsigned registerCount(EVT VT) {
  unsigned Lanes = lanesPerRegister(VT);
  return (VT.getVectorNumElements() + Lanes - 1) / Lanes;
}

/// A vector of bytes in one register is its word: each byte zero-extended
/// and shifted to its lane, the constant lanes joined into one constant. No
/// instruction builds it from four bytes, and the word is taken as the vector
/// through a register view the combiner leaves alone (a bit cast of a
/// constant would be folded back into the build).
SDValue buildByteVector(SDValue Op, SelectionDAG &DAG) {
  SDLoc DL(Op);
  SDValue Word;
  uint32_t Constant = 0;
  for (unsigned K = 0, E = Op.getNumOperands(); K < E && K < 4; ++K) {
    SDValue Element = Op.getOperand(K);
    if (Element.isUndef())
      continue;
    if (auto *C = dyn_cast<ConstantSDNode>(Element)) {
      Constant |= uint32_t(C->getZExtValue() & 0xFF) << (8 * K);
      continue;
    }
    SDValue Byte = Element.getValueType() == MVT::i8
                       ? DAG.getNode(ISD::ZERO_EXTEND, DL, MVT::i32, Element)
                       : DAG.getNode(ISD::AND, DL, MVT::i32, DAG.getZExtOrTrunc(Element, DL, MVT::i32),
                                     DAG.getConstant(0xFF, DL, MVT::i32));
    if (K)
      Byte = DAG.getNode(ISD::SHL, DL, MVT::i32, Byte, DAG.getConstant(8 * K, DL, MVT::i32));
    Word = Word ? DAG.getNode(ISD::OR, DL, MVT::i32, Word, Byte) : Byte;
  }
  SDValue Constants = DAG.getConstant(Constant, DL, MVT::i32);
  if (!Word)
    Word = Constants;
  else if (Constant)
    Word = DAG.getNode(ISD::OR, DL, MVT::i32, Word, Constants);
  return DAG.getNode(SarvothISD::PROPAGATE_REGISTER, DL, Op.getValueType(), Word);
}

/// A constant element index: -1 past the Count elements, none for a
/// variable index, which is the framework's to expand.
Optional<int64_t> constantIndex(SDValue Index, unsigned Count) {
  const auto *C = dyn_cast<ConstantSDNode>(Index);
  if (!C)
    return None;
  return C->getAPIntValue().uge(Count) ? -1 : int64_t(C->getZExtValue());
}

} // namespace

SDValue Sarvoth::selectLane(SelectionDAG &DAG, const SDLoc &DL, EVT ElementVT, SDValue Piece, unsigned Lane) {
  if (Lane == 0)
    return propagateToType(DAG, DL, ElementVT, Piece);
  if (ElementVT.getSizeInBits() == 16)
    return DAG.getNode(SarvothISD::IN_SWIZZLE_YY, DL, ElementVT, Piece);
  static const unsigned ByteLanes[] = {SarvothISD::IN_LANE1, SarvothISD::IN_LANE2, SarvothISD::IN_LANE3};
  assert(ElementVT.getSizeInBits() == 8 && Lane <= 3 && "a lane of a packed register");
  return DAG.getNode(ByteLanes[Lane - 1], DL, ElementVT, Piece);
}

SDValue Sarvoth::lowerBUILD_VECTOR(SDValue Op, SelectionDAG &DAG) {
  EVT VT = Op.getValueType();
  unsigned Count = VT.getVectorNumElements(), Lanes = lanesPerRegister(VT);
  if (registerCount(VT) == 1)
    return VT.getVectorElementType() == MVT::i8 ? buildByteVector(Op, DAG) : Op;
  SDLoc DL(Op);
  SmallVector<SDValue, 16> Pieces;
  if (Lanes == 1) {
    Pieces.append(Op->op_begin(), Op->op_end());
  } else {
    EVT PieceVT = pieceType(DAG, VT);
    for (unsigned First = 0; First < Count; First += Lanes) {
      SmallVector<SDValue, 4> Elements;
      // The second lane of a three-element vector's last piece is not part
      // of the vector.
      for (unsigned K = First; K < First + Lanes; ++K)
        Elements.push_back(K < Count ? Op.getOperand(K) : DAG.getUNDEF(Op.getOperand(0).getValueType()));
      Pieces.push_back(DAG.getBuildVector(PieceVT, DL, Elements));
    }
  }
  return packRegisterParts(DAG, DL, Pieces, Count);
}

SDValue Sarvoth::lowerSCALAR_TO_VECTOR(SDValue Op, SelectionDAG &DAG) {
  EVT VT = Op.getValueType();
  SDValue Scalar = Op.getOperand(0);
  SmallVector<SDValue, 16> Elements(VT.getVectorNumElements(), DAG.getUNDEF(Scalar.getValueType()));
  Elements[0] = Scalar;
  return DAG.getBuildVector(VT, SDLoc(Op), Elements);
}

SDValue Sarvoth::lowerCONCAT_VECTORS(SDValue Op, SelectionDAG &DAG) {
  SDLoc DL(Op);
  EVT VT = Op.getValueType();
  SmallVector<SDValue, 8> Pieces;
  if (Op.getOperand(0).getValueType() == MVT::v2i8) {
    // Two byte pairs are one register: each pair moves whole as a half.
    if (Op.getNumOperands() % 2)
      return SDValue();
    for (unsigned K = 0; K < Op.getNumOperands(); K += 2) {
      SDValue Halves = DAG.getBuildVector(MVT::v2i16, DL,
                                          {propagateToType(DAG, DL, MVT::i16, Op.getOperand(K)),
                                           propagateToType(DAG, DL, MVT::i16, Op.getOperand(K + 1))});
      Pieces.push_back(propagateToType(DAG, DL, MVT::v4i8, Halves));
    }
  } else {
    for (const SDUse &Operand : Op->ops())
      splitIntoRegisterParts(DAG, Pieces, DL, Operand.get(), /*Append=*/true);
  }
  return packRegisterParts(DAG, DL, Pieces, VT.getVectorNumElements());
}

SDValue Sarvoth::lowerEXTRACT_VECTOR_ELT(SDValue Op, SelectionDAG &DAG) {
  SDValue Vector = Op.getOperand(0);
  EVT VT = Vector.getValueType();
  Optional<int64_t> K = constantIndex(Op.getOperand(1), VT.getVectorNumElements());
  if (!K || *K < 0)
    return K ? DAG.getUNDEF(Op.getValueType()) : SDValue();
  SDLoc DL(Op);
  EVT ElementVT = VT.getVectorElementType();
  unsigned Lanes = lanesPerRegister(VT);
  SDValue Element;
  if (Lanes == 1) {
    Element = extractRegisterPart(DAG, DL, ElementVT, Vector, unsigned(*K));
  } else {
    SDValue Piece = extractRegisterPart(DAG, DL, pieceType(DAG, VT), Vector, unsigned(*K) / Lanes);
    Element = selectLane(DAG, DL, ElementVT, Piece, unsigned(*K) % Lanes);
  }
  // An integer result may be wider than the element it reads.
  if (Op.getValueType() != ElementVT)
    Element = DAG.getAnyExtOrTrunc(Element, DL, Op.getValueType());
  return Element;
}

SDValue Sarvoth::lowerINSERT_VECTOR_ELT(SDValue Op, SelectionDAG &DAG) {
  SDValue Vector = Op.getOperand(0), Element = Op.getOperand(1);
  EVT VT = Op.getValueType();
  Optional<int64_t> K = constantIndex(Op.getOperand(2), VT.getVectorNumElements());
  if (!K || *K < 0)
    return K ? DAG.getUNDEF(VT) : SDValue();
  SDLoc DL(Op);
  EVT ElementVT = VT.getVectorElementType();
  unsigned Lanes = lanesPerRegister(VT);
  if (Lanes == 1) {
    if (Element.getValueType() != ElementVT)
      Element = DAG.getAnyExtOrTrunc(Element, DL, ElementVT);
    return insertRegisterPart(DAG, DL, Vector, Element, unsigned(*K));
  }
  SmallVector<SDValue, 8> Pieces;
  splitIntoRegisterParts(DAG, Pieces, DL, Vector, /*Append=*/false);
  unsigned P = unsigned(*K) / Lanes;
  if (P >= Pieces.size())
    return SDValue();
  SDValue Piece = Pieces[P];
  EVT PieceVT = Piece.getValueType();
  if (!PieceVT.isVector()) {
    // The lone last element of a three-element vector is its own register.
    Pieces[P] = propagateToType(DAG, DL, PieceVT, DAG.getAnyExtOrTrunc(Element, DL, ElementVT));
  } else {
    SmallVector<SDValue, 4> PieceLanes;
    for (unsigned I = 0, E = PieceVT.getVectorNumElements(); I < E; ++I)
      PieceLanes.push_back(I == unsigned(*K) % Lanes
                               ? Element
                               : DAG.getNode(ISD::EXTRACT_VECTOR_ELT, DL, ElementVT, Piece,
                                             DAG.getVectorIdxConstant(I, DL)));
    Pieces[P] = DAG.getBuildVector(PieceVT, DL, PieceLanes);
  }
  return packRegisterParts(DAG, DL, Pieces, VT.getVectorNumElements());
}

SDValue Sarvoth::lowerEXTRACT_SUBVECTOR(SDValue Op, SelectionDAG &DAG) {
  SDValue Source = Op.getOperand(0);
  const auto *Start = dyn_cast<ConstantSDNode>(Op.getOperand(1));
  EVT VT = Op.getValueType(), SourceVT = Source.getValueType();
  unsigned Count = VT.getVectorNumElements(), SourceCount = SourceVT.getVectorNumElements();
  if (!Start || Start->getAPIntValue().ugt(SourceCount - Count))
    return SDValue();
  SDLoc DL(Op);
  unsigned S = unsigned(Start->getZExtValue()), Lanes = lanesPerRegister(SourceVT);
  EVT ElementVT = VT.getVectorElementType();
  if (S % Lanes) {
    SmallVector<SDValue, 8> Elements;
    for (unsigned I = 0; I < Count; ++I)
      Elements.push_back(DAG.getNode(ISD::EXTRACT_VECTOR_ELT, DL, ElementVT, Source,
                                     DAG.getVectorIdxConstant(S + I, DL)));
    return DAG.getBuildVector(VT, DL, Elements);
  }
  // Fewer elements than one register holds: the register seen as the result.
  if (Count <= Lanes)
    return extractRegisterPart(DAG, DL, VT, Source, S / Lanes);
  SmallVector<SDValue, 8> Parts;
  EVT PartVT = pieceType(DAG, SourceVT);
  for (unsigned I = 0, E = (Count + Lanes - 1) / Lanes; I < E; ++I)
    Parts.push_back(extractRegisterPart(DAG, DL, PartVT, Source, S / Lanes + I));
  return packRegisterParts(DAG, DL, Parts, Count);
}

SDValue Sarvoth::lowerVECTOR_SHUFFLE(SDValue, SelectionDAG &) {
  // The framework's expansion into element reads and a build applies.
  return SDValue();
}

SDValue Sarvoth::lowerBITCAST(SDValue Op, SelectionDAG &DAG) {
  // A bit cast never moves bits.
  return propagateToType(DAG, SDLoc(Op), Op.getValueType(), Op.getOperand(0));
}

SDValue Sarvoth::lowerTRUNCATE(SDValue Op, SelectionDAG &DAG) {
  SDLoc DL(Op);
  SDValue Source = Op.getOperand(0);
  if (Source.getValueSizeInBits() == 64)
    Source = extractRegisterPart(DAG, DL, MVT::i32, Source, 0);
  return propagateToType(DAG, DL, Op.getValueType(), Source);
}

SDValue Sarvoth::buildUnaryPerPiece(SelectionDAG &DAG, const SDLoc &DL, unsigned Kind, SDValue V) {
  EVT VT = V.getValueType();
  if (VT.getSizeInBits() <= 32 || !VT.isVector())
    return DAG.getNode(Kind, DL, VT, V);
  SmallVector<SDValue, 8> Pieces;
  splitIntoRegisterParts(DAG, Pieces, DL, V, /*Append=*/false);
  for (SDValue &Piece : Pieces)
    Piece = DAG.getNode(Kind, DL, Piece.getValueType(), Piece);
  return packRegisterParts(DAG, DL, Pieces, VT.getVectorNumElements());
}

SDValue Sarvoth::splatToVector(SelectionDAG &DAG, const SDLoc &DL, SDValue X, EVT VT) {
  SDValue Vector = DAG.getUNDEF(VT);
  for (unsigned I = 0, E = VT.getVectorNumElements(); I < E; ++I)
    Vector = DAG.getNode(ISD::INSERT_VECTOR_ELT, DL, VT, Vector, X, DAG.getVectorIdxConstant(I, DL));
  return Vector;
}
