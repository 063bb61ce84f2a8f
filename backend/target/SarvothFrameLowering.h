//===- SarvothFrameLowering.h - Stack frames of the GPU ---------*- C++ -*-===//
//
// The GPU's stack grows up, aligned to 128 bytes.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHFRAMELOWERING_H
#define SARVOTH_SARVOTHFRAMELOWERING_H

#include "llvm/CodeGen/TargetFrameLowering.h"

namespace llvm {
class SarvothSubtarget;

class SarvothFrameLowering : public TargetFrameLowering {
public:
  explicit SarvothFrameLowering(const SarvothSubtarget &)
      : TargetFrameLowering(StackGrowsUp, Align(128), /*LocalAreaOffset=*/0,
                            /*TransAl=*/Align(1), /*StackReal=*/true) {}

  void emitPrologue(MachineFunction &MF, MachineBasicBlock &MBB) const override;
  void emitEpilogue(MachineFunction &MF, MachineBasicBlock &MBB) const override;
  bool hasFP(const MachineFunction &MF) const override;
  MachineBasicBlock::iterator
  eliminateCallFramePseudoInstr(MachineFunction &MF, MachineBasicBlock &MBB,
                                MachineBasicBlock::iterator MI) const override;
};
} // namespace llvm

#endif
