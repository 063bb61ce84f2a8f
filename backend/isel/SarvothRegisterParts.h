//===- SarvothRegisterParts.h - Values as the GPU's registers ---*- C++ -*-===//
//
// A value of at most 32 bits is one register; a wider value is a tuple of
// 32-bit registers, and several 8- or 16-bit vector elements share one. The
// DAG moves between these views without instructions, only through
// EXTRACT_REGISTER, INSERT_REGISTER and PROPAGATE_REGISTER, which these
// functions build. Part numbers count 32-bit registers for parts of at most
// 32 bits and register pairs for wider parts.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHREGISTERPARTS_H
#define SARVOTH_SARVOTHREGISTERPARTS_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/SelectionDAGNodes.h"

#include <cstdint>

namespace llvm {
class SelectionDAG;

namespace Sarvoth {

/// The sub-register index of part Part (0..7, pairs 0..3) of a part of
/// PartBits bits.
unsigned getPartSubRegIndex(uint64_t PartBits, unsigned Part);

SDValue makeUndef(SelectionDAG &DAG, const SDLoc &DL, EVT VT);

/// How many elements of the vector type VT one 32-bit register holds.
unsigned lanesPerRegister(EVT VT);

/// Part Part of V as PartVT. A value of at most 32 bits has one part: V
/// itself, retyped when PartVT differs.
SDValue extractRegisterPart(SelectionDAG &DAG, const SDLoc &DL, EVT PartVT, SDValue V,
                            unsigned Part);

/// Whole with PartValue inserted as part Part.
SDValue insertRegisterPart(SelectionDAG &DAG, const SDLoc &DL, SDValue Whole, SDValue PartValue,
                           unsigned Part);

/// One vector of NumElements elements of the parts' element type, made of
/// the parts in order; a single part is returned as it is.
SDValue packRegisterParts(SelectionDAG &DAG, const SDLoc &DL, ArrayRef<SDValue> Parts,
                          unsigned NumElements);

/// V seen as VT.
SDValue propagateToType(SelectionDAG &DAG, const SDLoc &DL, EVT VT, SDValue V);

/// The register-sized parts of V appended to Out, which is cleared first
/// unless Append is set.
void splitIntoRegisterParts(SelectionDAG &DAG, SmallVectorImpl<SDValue> &Out, const SDLoc &DL,
                            SDValue V, bool Append);

/// For a 64-bit AND, OR or XOR: the same operation on the two 32-bit halves,
/// joined into Out. False, building nothing, for any other width.
bool splitLogic64(SelectionDAG &DAG, SDNode *N, SDValue &Out);

/// A node of N's kind with result type VT and operands Ops. Shift amounts
/// are remade for the shifted type, a scalar comparison has its bit 0
/// spread over the value, and the type operand of SIGN_EXTEND_INREG takes
/// VT's element count.
SDValue rebuildNodeWithType(SelectionDAG &DAG, EVT VT, SDNode *N, ArrayRef<SDValue> Ops);

/// When N (or what a PROPAGATE_REGISTER of it retypes) is a constant: its
/// bits masked to the low Width bits (0..64), low word in Out[0] and high
/// word in Out[1]. False, leaving Out alone, otherwise.
bool getConstantBits(const SDNode *N, uint32_t Out[2], unsigned Width);

} // namespace Sarvoth
} // namespace llvm

#endif
