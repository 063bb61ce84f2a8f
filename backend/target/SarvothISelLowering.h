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
  SarvothTargetLowering(const TargetMachine &TM, const SarvothSubtarget &ST);
};
} // namespace llvm

#endif
