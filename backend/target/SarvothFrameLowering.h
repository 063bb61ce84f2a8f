//===- SarvothFrameLowering.h - Stack frames of the GPU ---------*- C++ -*-===//
//
// The per-thread stack frame of a GPU function: the stack grows up, aligned
// to 128 bytes. Entry points that need a stack pointer start it at 0; a frame
// pointer exists exactly when the frame has variable-sized objects, and is
// saved in a fixed slot; the return pseudo becomes the return instruction of
// the function's kind.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHFRAMELOWERING_H
#define SARVOTH_SARVOTHFRAMELOWERING_H

#include "llvm/ADT/BitVector.h"
#include "llvm/CodeGen/TargetFrameLowering.h"
#include "llvm/Support/CommandLine.h"

namespace llvm {
class SarvothRegisterInfo;
class SarvothSubtarget;

/// "sarvoth-no-init-sp": entry points leave the stack pointer as it is.
extern cl::opt<bool> OptNoInitSP;

class SarvothFrameLowering : public TargetFrameLowering {
public:
  explicit SarvothFrameLowering(const SarvothSubtarget &ST)
      : TargetFrameLowering(StackGrowsUp, Align(128), /*LocalAreaOffset=*/0,
                            /*TransAl=*/Align(1), /*StackReal=*/true),
        ST(ST) {}

  void emitPrologue(MachineFunction &MF, MachineBasicBlock &MBB) const override;
  void emitEpilogue(MachineFunction &MF, MachineBasicBlock &MBB) const override;
  /// Exactly when the frame has variable-sized objects.
  bool hasFP(const MachineFunction &MF) const override;
  bool hasReservedCallFrame(const MachineFunction &MF) const override;
  bool canSimplifyCallFramePseudos(const MachineFunction &MF) const override;
  void determineCalleeSaves(MachineFunction &MF, BitVector &SavedRegs, RegScavenger *RS) const override;
  MachineBasicBlock::iterator
  eliminateCallFramePseudoInstr(MachineFunction &MF, MachineBasicBlock &MBB,
                                MachineBasicBlock::iterator MI) const override;

  /// The add or subtract that moves the stack pointer by an immediate.
  unsigned getSPAdjustOpcode(bool IsIncrement) const;
  unsigned getMovImmOpcode() const;
  /// Dst = Src adjusted by Amount with Opcode (see getSPAdjustOpcode).
  void emitSPAdjustment(MachineFunction &MF, MachineBasicBlock &MBB, MachineBasicBlock::iterator I,
                        const DebugLoc &DL, unsigned Opcode, unsigned Dst, unsigned Src, int64_t Amount) const;
  /// Replaces the general registers of Regs by the widest tuples that cover
  /// them: per run of consecutive registers an aligning head, 128-bit tuples,
  /// and a tail.
  static void coverWithTuples(const SarvothRegisterInfo &TRI, BitVector &Regs);

private:
  /// The distance from the stack pointer at entry to the frame pointer.
  unsigned getFPDistance(const MachineFunction &MF) const;

  const SarvothSubtarget &ST;
};
} // namespace llvm

#endif
