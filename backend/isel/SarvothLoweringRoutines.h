//===- SarvothLoweringRoutines.h - Custom lowerings of single nodes -*- C++ -*-===//
//
// The lowerings LowerOperation dispatches to: vector construction, element
// access and retyping on 32-bit register pieces; integer, bit-field and
// range operations the core has no instruction for; extending loads and
// atomic subtraction. Each takes the node and the DAG and gives its
// replacement, or an empty value to leave the node to the framework's
// default for its action.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHLOWERINGROUTINES_H
#define SARVOTH_SARVOTHLOWERINGROUTINES_H

#include "llvm/CodeGen/SelectionDAGNodes.h"

namespace llvm {
class SelectionDAG;

namespace Sarvoth {

// Vectors.
SDValue lowerBUILD_VECTOR(SDValue Op, SelectionDAG &DAG);
SDValue lowerSCALAR_TO_VECTOR(SDValue Op, SelectionDAG &DAG);
SDValue lowerCONCAT_VECTORS(SDValue Op, SelectionDAG &DAG);
SDValue lowerEXTRACT_VECTOR_ELT(SDValue Op, SelectionDAG &DAG);
SDValue lowerINSERT_VECTOR_ELT(SDValue Op, SelectionDAG &DAG);
SDValue lowerEXTRACT_SUBVECTOR(SDValue Op, SelectionDAG &DAG);
SDValue lowerVECTOR_SHUFFLE(SDValue Op, SelectionDAG &DAG);
SDValue lowerBITCAST(SDValue Op, SelectionDAG &DAG);
SDValue lowerTRUNCATE(SDValue Op, SelectionDAG &DAG);

/// Lane Lane (0..3) of a one-register piece as ElementVT: the piece itself
/// retyped for lane 0, else the lane or high-half select node.
SDValue selectLane(SelectionDAG &DAG, const SDLoc &DL, EVT ElementVT, SDValue Piece, unsigned Lane);
/// The one-operand target node Kind applied to V, register piece by piece
/// when V is wider than one register.
SDValue buildUnaryPerPiece(SelectionDAG &DAG, const SDLoc &DL, unsigned Kind, SDValue V);
/// X in every element of VT.
SDValue splatToVector(SelectionDAG &DAG, const SDLoc &DL, SDValue X, EVT VT);

// Integers.
SDValue lowerCTPOP(SDValue Op, SelectionDAG &DAG);
SDValue lowerCTTZ(SDValue Op, SelectionDAG &DAG);
SDValue lowerMULH64(SDValue Op, SelectionDAG &DAG);
SDValue lowerBITREVERSE(SDValue Op, SelectionDAG &DAG);
SDValue lowerAND(SDValue Op, SelectionDAG &DAG);
SDValue lowerSUB(SDValue Op, SelectionDAG &DAG);
/// The bit-field intrinsics where the core has no insert and extract
/// instructions; empty otherwise.
SDValue lowerBitfieldIntrinsic(SDValue Op, SelectionDAG &DAG, unsigned IntrinsicID);

// Memory.
SDValue lowerLOAD(SDValue Op, SelectionDAG &DAG);
SDValue lowerADDRSPACECAST(SDValue Op, SelectionDAG &DAG);
SDValue lowerATOMIC_LOAD_SUB(SDValue Op, SelectionDAG &DAG);

/// A chainless GPU intrinsic of the catalogue with result type VT.
SDValue buildGpuIntrinsic(SelectionDAG &DAG, const SDLoc &DL, EVT VT, unsigned ID, ArrayRef<SDValue> Operands);

} // namespace Sarvoth
} // namespace llvm

#endif
