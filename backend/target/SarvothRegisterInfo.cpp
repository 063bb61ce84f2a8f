//===- SarvothRegisterInfo.cpp - The GPU's register file ------------------===//

#include "SarvothRegisterInfo.h"

#include "SarvothFrameLowering.h"
#include "SarvothSubtarget.h"

#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/Support/ErrorHandling.h"

using namespace llvm;

#define GET_REGINFO_TARGET_DESC
#include "SarvothGenRegisterInfo.inc"

namespace {
struct SpecialRegEntry {
  int Kind;
  unsigned Reg;
};
} // namespace

/// Kinds 0..6 and 12..25; kinds 7..11 depend on the core.
static const SpecialRegEntry SpecialRegTable[] = {
    {0, Sarvoth::R63},  {1, Sarvoth::R62},  {2, Sarvoth::R61},  {3, Sarvoth::R60},
    {4, Sarvoth::R59},  {5, Sarvoth::R58},  {6, Sarvoth::R57},  {12, Sarvoth::R62},
    {13, Sarvoth::R61}, {14, Sarvoth::R60}, {15, Sarvoth::R59}, {16, Sarvoth::R58},
    {17, Sarvoth::R57}, {18, Sarvoth::R56}, {19, Sarvoth::R55}, {20, Sarvoth::R52},
    {21, Sarvoth::R53}, {22, Sarvoth::R48}, {23, Sarvoth::D26}, {24, Sarvoth::D25},
    {25, Sarvoth::D24},
};

SarvothRegisterInfo::SarvothRegisterInfo(const SarvothSubtarget &ST)
    : SarvothGenRegisterInfo(ST.getReturnAddressReg(), /*DwarfFlavour=*/0, /*EHFlavour=*/0,
                             /*PC=*/0),
      ST(ST) {
  for (const SpecialRegEntry &E : SpecialRegTable)
    SpecialRegs.insert({E.Kind, E.Reg});
  if (ST.hasMallocedidvs()) {
    SpecialRegs.insert({7, Sarvoth::R61});
    SpecialRegs.insert({8, Sarvoth::R60});
    SpecialRegs.insert({9, Sarvoth::R59});
  } else {
    SpecialRegs.insert({7, Sarvoth::R62});
    SpecialRegs.insert({8, Sarvoth::R61});
    SpecialRegs.insert({10, Sarvoth::R59});
    SpecialRegs.insert({11, Sarvoth::R58});
  }
}

unsigned SarvothRegisterInfo::getStackPointerReg() const {
  return getSpecialReg(ST.hasWideRegisterKinds() ? StackPointerKind : StackPointer64Kind);
}

unsigned SarvothRegisterInfo::getFramePointerReg() const {
  return getSpecialReg(ST.hasWideRegisterKinds() ? FramePointerKind : FramePointer64Kind);
}

unsigned SarvothRegisterInfo::getPointerWidthSpecialReg() const {
  return getSpecialReg(ST.hasPointers32() ? ReturnAddress32Kind : ReturnAddress64Kind);
}

const MCPhysReg *SarvothRegisterInfo::getCalleeSavedRegs(const MachineFunction *) const {
  return SarvothCC_CSR_SaveList;
}

const uint32_t *SarvothRegisterInfo::getCallPreservedMask(const MachineFunction &,
                                                          CallingConv::ID) const {
  return SarvothCC_CSR_RegMask;
}

BitVector SarvothRegisterInfo::computeBaseReservedRegs() const {
  BitVector Reserved(getNumRegs());
  for (unsigned Reg : {Sarvoth::DN, Sarvoth::HiddenReg, Sarvoth::RN, Sarvoth::RN1})
    Reserved.set(Reg);
  for (unsigned Reg = Sarvoth::T0; Reg <= Sarvoth::T7; ++Reg)
    Reserved.set(Reg);
  return Reserved;
}

BitVector SarvothRegisterInfo::getReservedRegs(const MachineFunction &MF) const {
  BitVector Base = computeBaseReservedRegs();
  if (MF.getFrameInfo().hasCalls())
    Base.set(getSpecialReg(ReturnKind));
  if (MF.getFrameInfo().hasCalls() || MF.getFrameInfo().hasVarSizedObjects())
    Base.set(getStackPointerReg());
  if (ST.getFrameLowering()->hasFP(MF))
    Base.set(getFramePointerReg());

  // Reserving a register reserves every register that shares a unit with it.
  BitVector Reserved(getNumRegs());
  for (unsigned Reg : Base.set_bits())
    for (MCRegAliasIterator Alias(Reg, this, /*IncludeSelf=*/true); Alias.isValid(); ++Alias)
      Reserved.set(*Alias);
  return Reserved;
}

void SarvothRegisterInfo::eliminateFrameIndex(MachineBasicBlock::iterator MI, int, unsigned,
                                              RegScavenger *) const {
  report_fatal_error("frame index in " + MI->getMF()->getName() +
                         ": the GPU's stack accesses are not part of this build",
                     /*gen_crash_diag=*/false);
}

Register SarvothRegisterInfo::getFrameRegister(const MachineFunction &MF) const {
  return ST.getFrameLowering()->hasFP(MF) ? getFramePointerReg() : getStackPointerReg();
}

bool Sarvoth::isTemporaryReg(unsigned Reg) { return Reg >= Sarvoth::T0 && Reg <= Sarvoth::T7; }

bool Sarvoth::isGPROrNull(unsigned Reg) {
  return Reg == Sarvoth::RN || (Reg >= Sarvoth::R0 && Reg <= Sarvoth::RN1);
}

bool Sarvoth::is64BitRegOrNull(unsigned Reg) {
  return Reg == Sarvoth::DN || (Reg >= Sarvoth::D0 && Reg <= Sarvoth::D31);
}
