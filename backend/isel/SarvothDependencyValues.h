//===- SarvothDependencyValues.h - Pointer values of memory intrinsics -*- C++ -*-===//
//
// The memory operands of the GPU's memory intrinsics name no IR pointer.
// Selection gives them one of two pseudo source values of the machine
// function: "Dependency" where the access carries alias tags, so that the
// tags still order it against other accesses, and "DependencyAll" where it
// carries none and must be ordered against every access.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_ISEL_SARVOTHDEPENDENCYVALUES_H
#define SARVOTH_ISEL_SARVOTHDEPENDENCYVALUES_H

namespace llvm {
class MachineFunction;
class PseudoSourceValue;

namespace Sarvoth {
/// The function's "Dependency" value, or its "DependencyAll" value when All;
/// one object of each per machine function.
const PseudoSourceValue *getDependencyValue(MachineFunction &MF, bool All);
/// Whether V is one of the two.
bool isDependencyValue(const PseudoSourceValue &V);
} // namespace Sarvoth

} // namespace llvm

#endif
