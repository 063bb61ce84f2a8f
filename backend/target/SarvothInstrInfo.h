//===- SarvothInstrInfo.h - The GPU's instructions --------------*- C++ -*-===//
//
// Copies, spills and reloads, branch analysis and rewriting, stack-slot
// recognition, rematerialisation and the scheduling hooks of the GPU's
// instructions. Operands are found by role (SarvothOperandRoles.h) and
// modifier words built and read with SarvothModifiers.h.
//
// A conditional branch's condition vector holds an immediate with the
// branch's opcode, then copies of all the branch's operands.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHINSTRINFO_H
#define SARVOTH_SARVOTHINSTRINFO_H

#include "SarvothOperandRoles.h"
#include "SarvothRegisterInfo.h"

#include "llvm/CodeGen/TargetInstrInfo.h"

#include <memory>

#define GET_INSTRINFO_HEADER
#include "SarvothGenInstrInfo.inc"

namespace llvm {
class AAResults;
class SarvothMIBuilder;
class SarvothSubtarget;

class SarvothInstrInfo : public SarvothGenInstrInfo {
public:
  /// Operand target flags of the machine-IR text form.
  enum TargetFlags : unsigned { MO_W0 = 1, MO_W1 = 2 };

  explicit SarvothInstrInfo(const SarvothSubtarget &ST);
  ~SarvothInstrInfo() override;

  const SarvothSubtarget &getSubtarget() const { return ST; }
  /// The one instruction builder of the target, made on first use; passes
  /// aim it before they build.
  SarvothMIBuilder &getMIBuilder() const;

  /// Attribute loads that read invariant memory.
  bool isReallyTriviallyReMaterializable(const MachineInstr &MI, AAResults *AA) const override;
  unsigned isLoadFromStackSlot(const MachineInstr &MI, int &FrameIndex) const override;
  unsigned isStoreToStackSlot(const MachineInstr &MI, int &FrameIndex) const override;

  bool analyzeBranch(MachineBasicBlock &MBB, MachineBasicBlock *&TBB, MachineBasicBlock *&FBB,
                     SmallVectorImpl<MachineOperand> &Cond, bool AllowModify) const override;
  unsigned removeBranch(MachineBasicBlock &MBB, int *BytesRemoved = nullptr) const override;
  unsigned insertBranch(MachineBasicBlock &MBB, MachineBasicBlock *TBB, MachineBasicBlock *FBB,
                        ArrayRef<MachineOperand> Cond, const DebugLoc &DL,
                        int *BytesAdded = nullptr) const override;
  /// False when the condition was reversed in place.
  bool reverseBranchCondition(SmallVectorImpl<MachineOperand> &Cond) const override;

  void copyPhysReg(MachineBasicBlock &MBB, MachineBasicBlock::iterator MI, const DebugLoc &DL,
                   MCRegister DestReg, MCRegister SrcReg, bool KillSrc) const override;
  void storeRegToStackSlot(MachineBasicBlock &MBB, MachineBasicBlock::iterator MI, Register SrcReg,
                           bool IsKill, int FrameIndex, const TargetRegisterClass *RC,
                           const TargetRegisterInfo *TRI) const override;
  void loadRegFromStackSlot(MachineBasicBlock &MBB, MachineBasicBlock::iterator MI, Register DestReg,
                            int FrameIndex, const TargetRegisterClass *RC,
                            const TargetRegisterInfo *TRI) const override;

  bool isSchedulingBoundary(const MachineInstr &MI, const MachineBasicBlock *MBB,
                            const MachineFunction &MF) const override;
  DFAPacketizer *CreateTargetScheduleState(const TargetSubtargetInfo &STI) const override;
  ScheduleHazardRecognizer *CreateTargetPostRAHazardRecognizer(const InstrItineraryData *II,
                                                               const ScheduleDAG *DAG) const override;
  /// The framework's hook has no alias analysis here: it answers false, and
  /// the clause analysis asks Sarvoth::areMemAccessesDisjoint.
  bool areMemAccessesTriviallyDisjoint(const MachineInstr &MIa, const MachineInstr &MIb) const override;

  /// The target's own checks (Sarvoth::verifyInstruction), so that the
  /// machine verifier reports them.
  bool verifyInstruction(const MachineInstr &MI, StringRef &ErrInfo) const override;

  std::pair<unsigned, unsigned> decomposeMachineOperandsTargetFlags(unsigned TF) const override;
  ArrayRef<std::pair<unsigned, const char *>> getSerializableDirectMachineOperandTargetFlags() const override;

  /// The reload and spill opcodes for a spill size in bytes; {0, 0} for
  /// sizes without one.
  static std::pair<unsigned, unsigned> getStackAccessOpcodes(unsigned Bytes);

private:
  void buildStackAccess(MachineBasicBlock &MBB, MachineBasicBlock::iterator MI, unsigned Opcode, Register Reg,
                        bool IsDef, bool IsKill, int FrameIndex) const;

  const SarvothSubtarget &ST;
  mutable std::unique_ptr<SarvothMIBuilder> MIBuilder;
};

namespace Sarvoth {
/// The variant tag of an instruction: which part of a vertex shader it
/// belongs to (0 none), kept in the upper four bits of its assembly-printer
/// flags, which LLVM leaves to targets. Copying an instruction does not copy
/// these bits: every copier copies the tag.
inline unsigned getVariantTag(const MachineInstr &MI) { return (MI.getAsmPrinterFlags() >> 4) & 0xF; }
inline void setVariantTag(MachineInstr &MI, unsigned Tag) {
  uint8_t Kept = MI.getAsmPrinterFlags() & 0x0F;
  MI.clearAsmPrinterFlags();
  MI.setAsmPrinterFlag(uint8_t(Kept | (Tag & 0xF) << 4));
}

/// Whether the instruction has an operand of the role and it is the
/// immediate 0 (None and Last never are).
bool isZeroImmOperand(const MachineInstr &MI, OperandRole Role);
/// Two accesses with one memory operand each, both with alias-analysis
/// metadata or an IR value, that AA finds not to alias by their metadata.
bool areMemAccessesDisjoint(const MachineInstr &MIa, const MachineInstr &MIb, AAResults *AA);
} // namespace Sarvoth
} // namespace llvm

#endif
