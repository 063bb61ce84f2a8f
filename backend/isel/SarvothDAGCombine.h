//===- SarvothDAGCombine.h - The target's DAG combines ----------*- C++ -*-===//
//
// The rules the framework's DAG combiner hands to the target: 64-bit integer
// operations split into 32-bit halves, retypes through PROPAGATE_REGISTER
// where the register bits already are right, negation, clamps and half-word
// selection as the modifier node kinds, constant vectors packed into one
// integer, and register moves that only re-read bits available elsewhere.
// Each combine gives true and the replacement of N's value 0, or false when
// nothing applies; none redirects uses itself.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_ISEL_SARVOTHDAGCOMBINE_H
#define SARVOTH_ISEL_SARVOTHDAGCOMBINE_H

#include "llvm/CodeGen/SelectionDAGNodes.h"
#include "llvm/CodeGen/TargetLowering.h"

namespace llvm {
class SelectionDAG;

namespace Sarvoth {

/// The combine of one node at one combine level; an empty value leaves the
/// node as it is.
SDValue combineNode(SelectionDAG &DAG, SDNode *N, CombineLevel Level);

/// A GPU intrinsic call whose result has a type no register holds (v4i1,
/// v3i64 ...) is an error in the program: the type legalizer has no rule for
/// such a result. It is reported and replaced by undefined values before
/// type legalization, so that compilation ends with the error; a null value
/// for any other node.
SDValue rejectResultWithoutRegister(SDNode *N, SelectionDAG &DAG, const TargetLowering &TLI);

/// The output clamp modifier kind whose range the float bounds Lo and Hi
/// (constants, or for v2f16 splats of one) are exactly: [+0.0, +inf],
/// [+0.0, 1.0] or [-1.0, 1.0]; 0 for any other bounds.
unsigned getOutputClampKind(EVT VT, SDValue Lo, SDValue Hi);

// Register packing.
bool combineBuildVector(SelectionDAG &DAG, SDNode *N, SDValue &R);
bool combineSignExtendInRegI1(SelectionDAG &DAG, SDNode *N, SDValue &R);
bool combineTruncateOfAddMul(SelectionDAG &DAG, SDNode *N, SDValue &R);

// Register moves.
bool combinePropagateRegister(SelectionDAG &DAG, SDNode *N, SDValue &R);
bool combineExtractRegister(SelectionDAG &DAG, SDNode *N, SDValue &R);
/// N = EXTRACT_REGISTER of F, F = FAU_RAM_ARG(name, 0): the half N reads.
bool combineFauRamExtract(SelectionDAG &DAG, SDNode *N, SDNode *F, SDValue &R);

} // namespace Sarvoth
} // namespace llvm

#endif
