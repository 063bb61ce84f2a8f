//===- SarvothRegisterInfo.h - The GPU's register file ----------*- C++ -*-===//
//
// The generated register tables (391 registers, 29 classes, 35 sub-register
// indices, 76 units, two pressure sets, two register masks) and the special
// registers the back end addresses by kind: the return register, the
// registers of the work-item id features, the stack and frame pointers and
// the return address.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHREGISTERINFO_H
#define SARVOTH_SARVOTHREGISTERINFO_H

#include "SarvothMCTargetDesc.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/TargetRegisterInfo.h"

#include <map>

#define GET_REGINFO_HEADER
#include "SarvothGenRegisterInfo.inc"

namespace llvm {
class SarvothSubtarget;

class SarvothRegisterInfo : public SarvothGenRegisterInfo {
public:
  /// Kinds of the special registers.
  enum SpecialKind : int {
    ReturnKind = 0,
    GlobalId2Kind = 12,
    GlobalId1Kind = 13,
    GlobalId0Kind = 14,
    WorkgroupId2Kind = 15,
    WorkgroupId1Kind = 16,
    WorkgroupId0Kind = 17,
    LocalId2fKind = 18,
    LocalId01Kind = 19,
    StackPointerKind = 20,
    FramePointerKind = 21,
    ReturnAddress32Kind = 22,
    StackPointer64Kind = 23,
    FramePointer64Kind = 24,
    ReturnAddress64Kind = 25,
  };

  explicit SarvothRegisterInfo(const SarvothSubtarget &ST);

  /// The entry points' empty list for an entry point, else the ordinary
  /// functions' list.
  const MCPhysReg *getCalleeSavedRegs(const MachineFunction *MF) const override;
  const uint32_t *getCallPreservedMask(const MachineFunction &MF,
                                       CallingConv::ID CC) const override;
  /// computeReservedRegs closed under aliasing; recomputed on every request.
  BitVector getReservedRegs(const MachineFunction &MF) const override;
  bool hasReservedSpillSlot(const MachineFunction &MF, Register Reg,
                            int &FrameIdx) const override;
  bool trackLivenessAfterRegAlloc(const MachineFunction &MF) const override { return true; }
  void eliminateFrameIndex(MachineBasicBlock::iterator MI, int SPAdj, unsigned FIOperandNum,
                           RegScavenger *RS = nullptr) const override;
  Register getFrameRegister(const MachineFunction &MF) const override;

  /// The register of a special kind; throws std::out_of_range ("map::at")
  /// for a kind the map lacks.
  unsigned getSpecialReg(int Kind) const { return SpecialRegs.at(Kind); }
  const std::map<int, unsigned> &getSpecialRegs() const { return SpecialRegs; }
  unsigned getStackPointerReg() const;
  unsigned getFramePointerReg() const;
  /// The return-address register of the pointer width.
  unsigned getPointerWidthSpecialReg() const;

  /// The registers a function reserves, before closing under aliasing.
  BitVector computeReservedRegs(const MachineFunction &MF) const;
  /// r16..r47 while the function is limited to 32 registers.
  BitVector getRestrictedRegs(const MachineFunction &MF) const;
  /// What would be reserved were the function limited to the registers
  /// outside r16..r47: false, leaving Out alone, when the core has no such
  /// limit or the function is already limited.
  bool getReservedRegsForRegisterLimit(const MachineFunction &MF, BitVector &Out) const;
  /// Whether a call of the function keeps the caller's registers.
  bool preservesCallerRegisters(const MachineFunction &MF) const;
  bool needsStackPointer(const MachineFunction &MF) const;

  /// Splits a wide spill or reload pseudo (20 to 32 bytes) into one real
  /// access per covering tuple, the last reusing MI; Accesses gets them all.
  void expandWideSpillPseudo(MachineInstr &MI, SmallVectorImpl<MachineInstr *> &Accesses) const;
  /// Addresses the frame object of a stack access (or of the 64-bit
  /// frame-address pseudo, which becomes real instructions) from the stack
  /// or frame pointer.
  void rewriteFrameIndex(MachineInstr &MI, bool StackGrowsUp, bool PreservesCallerRegisters) const;

private:
  const SarvothSubtarget &ST;
  // Shared by every register info of the same mallocedidvs setting.
  const std::map<int, unsigned> &SpecialRegs;
};

namespace Sarvoth {
/// t0..t7.
bool isTemporaryReg(unsigned Reg);
/// rNULL or r0..r63 or rNULL1.
bool isGPROrNull(unsigned Reg);
/// dNULL or d0..d31.
bool is64BitRegOrNull(unsigned Reg);
/// True when the function uses or defines a register overlapping r16..r47.
bool usesRestrictedRegs(const MachineFunction &MF);
} // namespace Sarvoth

} // namespace llvm

#endif
