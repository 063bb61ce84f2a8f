//===- SarvothISelLowering.h - Lowering of IR to the GPU --------*- C++ -*-===//
//
// The register classes of the value types and the stack pointer. Operation
// lowering and the argument ABI come with instruction selection.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHISELLOWERING_H
#define SARVOTH_SARVOTHISELLOWERING_H

#include "llvm/CodeGen/TargetLowering.h"

namespace llvm {
class SarvothSubtarget;

class SarvothTargetLowering : public TargetLowering {
public:
  /// Where the type tables derived from the register classes (register
  /// counts and types, type actions, representative classes) come from.
  enum class TypeTables {
    /// Derived once per process and copied into every later lowering: they
    /// depend only on the register classes, which are the same for every
    /// core and pointer width.
    Shared,
    /// Derived afresh for this lowering.
    Fresh,
  };

  SarvothTargetLowering(const TargetMachine &TM, const SarvothSubtarget &ST,
                        TypeTables Tables = TypeTables::Shared);
};
} // namespace llvm

#endif
