//===- SarvothVAArgExpansion.h - Reading a wide variable argument -*- C++ -*-===//
//
// A VAARG of a type without a register class is read one register at a
// time, each part through the target's ordinary VAARG lowering.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHVAARGEXPANSION_H
#define SARVOTH_SARVOTHVAARGEXPANSION_H

#include "llvm/CodeGen/SelectionDAGNodes.h"

namespace llvm {
class SelectionDAG;
class TargetLowering;

/// One VAARG per register of N's type, chained in order, joined into N's
/// type (or the type the framework widens it to). Result 0 is the value,
/// result 1 the chain after the last part; the users of N's chain are moved
/// to that chain.
SDValue expandVAArgByRegisters(SDNode *N, SelectionDAG &DAG, const TargetLowering &TLI);

} // namespace llvm

#endif
