//===- SarvothMemoryLowering.cpp - Loads, address casts and atomics -------===//
//
// Extending loads of float vectors load the narrow vector and widen it; an
// address-space cast adds the source segment's base and takes the
// destination's away; an atomic subtraction is the addition of the
// negated value.
//
//===----------------------------------------------------------------------===//

#include "SarvothLoweringRoutines.h"

#include "SarvothISD.h"

#include "llvm/CodeGen/SelectionDAG.h"

using namespace llvm;

SDValue Sarvoth::lowerLOAD(SDValue Op, SelectionDAG &DAG) {
  auto *Load = cast<LoadSDNode>(Op.getNode());
  EVT VT = Op.getValueType(), MemVT = Load->getMemoryVT();
  if (Load->isIndexed() || Load->getExtensionType() == ISD::NON_EXTLOAD || !VT.isVector() || !MemVT.isVector() ||
      !VT.isFloatingPoint() || !MemVT.isFloatingPoint() || !MemVT.bitsLT(VT))
    return SDValue();
  SDLoc DL(Op);
  // The memory operand carries the pointer information, alignment, every
  // flag and the alias and range information over unchanged.
  SDValue Narrow = DAG.getLoad(MemVT, DL, Load->getChain(), Load->getBasePtr(), Load->getMemOperand());
  // The legaliser moves the users of the old load's chain to the new one.
  return DAG.getMergeValues({DAG.getNode(ISD::FP_EXTEND, DL, VT, Narrow), Narrow.getValue(1)}, DL);
}

SDValue Sarvoth::lowerADDRSPACECAST(SDValue Op, SelectionDAG &DAG) {
  // Address spaces 0 and 103 have no segment base; a cast between others
  // adds the source's base and takes the destination's away (both nodes
  // built even when one side has no base: the selector drops those).
  const auto *Cast = cast<AddrSpaceCastSDNode>(Op.getNode());
  unsigned From = Cast->getSrcAddressSpace(), To = Cast->getDestAddressSpace();
  auto noBase = [](unsigned Space) { return Space == 0 || Space == 103; };
  if (noBase(From) && noBase(To))
    return Op.getOperand(0);
  SDLoc DL(Op);
  EVT VT = Op.getValueType();
  SDValue Added =
      DAG.getNode(SarvothISD::ADD_SEG_BASE, DL, VT, Op.getOperand(0), DAG.getConstant(From, DL, MVT::i32));
  return DAG.getNode(SarvothISD::SUB_SEG_BASE, DL, VT, Added, DAG.getConstant(To, DL, MVT::i32));
}

SDValue Sarvoth::lowerATOMIC_LOAD_SUB(SDValue Op, SelectionDAG &DAG) {
  auto *Atomic = cast<AtomicSDNode>(Op.getNode());
  SDLoc DL(Op);
  SDValue X = Atomic->getVal();
  EVT VT = X.getValueType(), MemVT = Atomic->getMemoryVT();
  SDValue Negated;
  if (isOneConstant(X)) {
    Negated = DAG.getAllOnesConstant(DL, VT);
  } else if (isAllOnesConstant(X)) {
    Negated = DAG.getConstant(1, DL, VT);
  } else if ((X.getOpcode() == ISD::SIGN_EXTEND || X.getOpcode() == ISD::ZERO_EXTEND) &&
             X.getOperand(0).getValueSizeInBits() == MemVT.getSizeInBits()) {
    // The atomic works at the memory's width, where the extended negation
    // and the negated extension agree. A value narrower than the memory
    // does not: 0 - zext(1) on an int is -1, zext(0 - 1) is 255.
    SDValue Y = X.getOperand(0);
    Negated = DAG.getNode(X.getOpcode(), DL, VT, DAG.getNode(SarvothISD::IN_NEG, DL, Y.getValueType(), Y));
  } else {
    Negated = DAG.getNode(SarvothISD::IN_NEG, DL, VT, X);
  }
  // The memory operand carries the ordering and the synchronisation scope.
  return DAG.getAtomic(ISD::ATOMIC_LOAD_ADD, DL, MemVT, Atomic->getChain(), Atomic->getBasePtr(), Negated,
                       Atomic->getMemOperand());
}
