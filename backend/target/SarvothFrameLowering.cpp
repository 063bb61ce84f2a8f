//===- SarvothFrameLowering.cpp - Stack frames of the GPU -----------------===//

#include "SarvothFrameLowering.h"

#include "SarvothInstrInfo.h"
#include "SarvothMachineFunctionInfo.h"
#include "SarvothModifiers.h"
#include "SarvothRegisterInfo.h"
#include "SarvothShaderABI.h"
#include "SarvothSubtarget.h"

#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"

using namespace llvm;

cl::opt<bool> llvm::OptNoInitSP("sarvoth-no-init-sp", cl::Hidden, cl::init(false),
                                cl::desc("do not initialize stack pointer to 0 for entry points"));

namespace {

constexpr uint16_t IdTl = 170;
constexpr unsigned FPSaveSlotBytes = 8;

int64_t stackAccessDstWord(unsigned Opcode) {
  uint64_t Word = 0;
  const uint16_t Tl = IdTl;
  Sarvoth::encodeModifiers(Sarvoth::ModifierRoleCursor(Opcode, OperandRole::DstMod), &Tl, 1, Word, true);
  return int64_t(Word << 4);
}

void addLiveInEverywhere(MachineFunction &MF, unsigned Reg) {
  MachineRegisterInfo &MRI = MF.getRegInfo();
  if (!MRI.isLiveIn(Reg))
    MRI.addLiveIn(Reg);
  for (MachineBasicBlock &MBB : MF)
    if (!MBB.isLiveIn(Reg))
      MBB.addLiveIn(Reg);
}

bool is64Bit(const TargetRegisterInfo &TRI, unsigned Reg) {
  return TRI.getRegSizeInBits(*TRI.getMinimalPhysRegClass(Reg)) == 64;
}

} // namespace

bool SarvothFrameLowering::hasFP(const MachineFunction &MF) const {
  return MF.getFrameInfo().hasVarSizedObjects();
}

bool SarvothFrameLowering::hasReservedCallFrame(const MachineFunction &MF) const { return !hasFP(MF); }

bool SarvothFrameLowering::canSimplifyCallFramePseudos(const MachineFunction &MF) const {
  return hasReservedCallFrame(MF) || hasFP(MF);
}

unsigned SarvothFrameLowering::getFPDistance(const MachineFunction &MF) const {
  const SarvothMachineFunctionInfo &FI = SarvothMachineFunctionInfo::getOrCreate(MF);
  unsigned Distance = FI.getFPDistance();
  if (getStackGrowthDirection() == StackGrowsDown) {
    const TargetRegisterInfo &TRI = *ST.getRegisterInfo();
    Distance += TRI.getRegSizeInBits(*TRI.getMinimalPhysRegClass(ST.getRegisterInfo()->getFramePointerReg())) / 8;
  }
  return Distance;
}

unsigned SarvothFrameLowering::getSPAdjustOpcode(bool IsIncrement) const {
  static const unsigned Opcodes[4] = {Sarvoth::FMA_IADD_i32_RI, Sarvoth::FMA_IADD_i64_RI, Sarvoth::FMA_ISUB_i32_RI,
                                      Sarvoth::FMA_ISUB_i64_RI};
  bool GrowsUp = getStackGrowthDirection() == StackGrowsUp;
  return Opcodes[!ST.hasWideRegisterKinds() + 2 * (IsIncrement != GrowsUp)];
}

unsigned SarvothFrameLowering::getMovImmOpcode() const {
  return ST.hasWideRegisterKinds() ? Sarvoth::FMA_MOV_i32_I : Sarvoth::FMA_MOV_i64_I;
}

void SarvothFrameLowering::emitSPAdjustment(MachineFunction &, MachineBasicBlock &MBB,
                                            MachineBasicBlock::iterator I, const DebugLoc &DL, unsigned Opcode,
                                            unsigned Dst, unsigned Src, int64_t Amount) const {
  const TargetInstrInfo &TII = *ST.getInstrInfo();
  if (Opcode == Sarvoth::FMA_IADD_i64_RI || Opcode == Sarvoth::FMA_ISUB_i64_RI) {
    // One 64-bit add of a sign-extended 32-bit immediate: base, no index,
    // the amount, and no shift or offset.
    unsigned Add = Sarvoth::FMA_and_ADD_SHADDX_iBI64_RRIII;
    BuildMI(MBB, I, DL, TII.get(Add), Dst)
        .addReg(Src)
        .addImm(Sarvoth::getRoleDefaultOperand(Add, sourceModifierRole(0)))
        .addReg(Sarvoth::DN)
        .addImm(Sarvoth::getRoleDefaultOperand(Add, sourceModifierRole(1)))
        .addImm(Opcode == Sarvoth::FMA_ISUB_i64_RI ? -Amount : Amount)
        .addImm(Sarvoth::getRoleDefaultOperand(Add, sourceModifierRole(2)))
        .addImm(0)
        .addImm(Sarvoth::getRoleDefaultOperand(Add, sourceModifierRole(3)))
        .addImm(0)
        .addImm(Sarvoth::getRoleDefaultOperand(Add, sourceModifierRole(4)))
        .addImm(Sarvoth::getRoleDefaultOperand(Add, OperandRole::DstMod));
    return;
  }
  BuildMI(MBB, I, DL, TII.get(Opcode), Dst)
      .addReg(Src)
      .addImm(Sarvoth::getRoleDefaultOperand(Opcode, sourceModifierRole(0)))
      .addImm(Amount)
      .addImm(Sarvoth::getRoleDefaultOperand(Opcode, sourceModifierRole(1)))
      .addImm(Sarvoth::getRoleDefaultOperand(Opcode, OperandRole::DstMod));
}

void SarvothFrameLowering::emitPrologue(MachineFunction &MF, MachineBasicBlock &MBB) const {
  SarvothMachineFunctionInfo &FI = SarvothMachineFunctionInfo::getOrCreate(MF);
  const SarvothRegisterInfo &TRI = *ST.getRegisterInfo();
  const TargetInstrInfo &TII = *ST.getInstrInfo();
  MachineFrameInfo &MFI = MF.getFrameInfo();
  bool NeedSP = TRI.needsStackPointer(MF);
  bool InitSP = NeedSP && !TRI.preservesCallerRegisters(MF) && !OptNoInitSP;
  unsigned SP = TRI.getStackPointerReg();
  if (NeedSP)
    addLiveInEverywhere(MF, SP);
  if (hasFP(MF))
    addLiveInEverywhere(MF, TRI.getFramePointerReg());

  MachineBasicBlock::iterator I = MBB.begin();
  DebugLoc DL;
  auto moveZero = [&](unsigned Reg) {
    unsigned Mov = getMovImmOpcode();
    BuildMI(MBB, I, DL, TII.get(Mov), Reg)
        .addImm(0)
        .addImm(Sarvoth::getRoleDefaultOperand(Mov, sourceModifierRole(0)))
        .addImm(Sarvoth::getRoleDefaultOperand(Mov, OperandRole::DstMod));
  };
  if (InitSP)
    moveZero(SP);
  if (hasFP(MF)) {
    unsigned FP = TRI.getFrameRegister(MF);
    if (InitSP)
      moveZero(FP);
    unsigned Store = is64Bit(TRI, FP) ? Sarvoth::FMA_and_ADD_STORE_sBI_i64_RIIII : Sarvoth::FMA_and_ADD_STORE_sBI_i32_RIIII;
    // The value, then the address through the save slot (rewritten with the
    // other frame indices), no offset.
    BuildMI(MBB, I, DL, TII.get(Store))
        .addReg(FP)
        .addImm(Sarvoth::getRoleDefaultOperand(Store, sourceModifierRole(0)))
        .addImm(0)
        .addImm(Sarvoth::getRoleDefaultOperand(Store, sourceModifierRole(1)))
        .addFrameIndex(FI.getFPSaveFrameIndex())
        .addImm(Sarvoth::getRoleDefaultOperand(Store, sourceModifierRole(2)))
        .addImm(0)
        .addImm(Sarvoth::getRoleDefaultOperand(Store, sourceModifierRole(3)))
        .addImm(0)
        .addImm(Sarvoth::getRoleDefaultOperand(Store, sourceModifierRole(4)))
        .addImm(stackAccessDstWord(Store));
    emitSPAdjustment(MF, MBB, I, DL, getSPAdjustOpcode(true), FP, SP, getFPDistance(MF));
  }
  if (NeedSP && MFI.getStackSize())
    emitSPAdjustment(MF, MBB, I, DL, getSPAdjustOpcode(true), SP, SP, MFI.getStackSize());
  // The variable-argument conventions' own part of the prologue.
  if (FI.needsShaderABISetup())
    getSarvothShaderABI().emitPrologue(MF);
}

void SarvothFrameLowering::emitEpilogue(MachineFunction &MF, MachineBasicBlock &MBB) const {
  MachineBasicBlock::iterator Ret = MBB.getFirstTerminator();
  if (Ret == MBB.end() || Ret->getOpcode() != Sarvoth::PSEUDO_RET)
    return;
  SarvothMachineFunctionInfo &FI = SarvothMachineFunctionInfo::getOrCreate(MF);
  const SarvothRegisterInfo &TRI = *ST.getRegisterInfo();
  const TargetInstrInfo &TII = *ST.getInstrInfo();
  MachineFrameInfo &MFI = MF.getFrameInfo();
  DebugLoc DL = Ret->getDebugLoc();
  unsigned SP = TRI.getStackPointerReg();

  if (!hasFP(MF)) {
    if (TRI.preservesCallerRegisters(MF) && MFI.getStackSize())
      emitSPAdjustment(MF, MBB, Ret, DL, getSPAdjustOpcode(false), SP, SP, MFI.getStackSize());
  } else {
    unsigned FP = TRI.getFrameRegister(MF);
    emitSPAdjustment(MF, MBB, Ret, DL, getSPAdjustOpcode(false), SP, FP, getFPDistance(MF));
    if (!FI.getShaderKindInfo().IsEntryPoint) {
      unsigned Load = is64Bit(TRI, FP) ? Sarvoth::FMA_and_ADD_LOAD_sBI_i64_RIII : Sarvoth::FMA_and_ADD_LOAD_sBI_i32_RIII;
      BuildMI(MBB, Ret, DL, TII.get(Load), FP)
          .addFrameIndex(FI.getFPSaveFrameIndex())
          .addImm(Sarvoth::getRoleDefaultOperand(Load, sourceModifierRole(0)))
          .addImm(0)
          .addImm(Sarvoth::getRoleDefaultOperand(Load, sourceModifierRole(1)))
          .addImm(0)
          .addImm(Sarvoth::getRoleDefaultOperand(Load, sourceModifierRole(2)))
          .addImm(0)
          .addImm(Sarvoth::getRoleDefaultOperand(Load, sourceModifierRole(3)))
          .addImm(stackAccessDstWord(Load));
    }
  }

  MachineInstrBuilder B;
  if (FI.getShaderKindInfo().ReturnKind == 1) {
    B = BuildMI(MBB, Ret, DL, TII.get(Sarvoth::ADD_JUMP_IND_R))
            .addReg(TRI.getSpecialReg(SarvothRegisterInfo::ReturnAddress32Kind))
            .addImm(Sarvoth::getRoleDefaultOperand(Sarvoth::ADD_JUMP_IND_R, sourceModifierRole(0)))
            .addImm(Sarvoth::getRoleDefaultOperand(Sarvoth::ADD_JUMP_IND_R, OperandRole::DstMod));
  } else {
    unsigned RA = TRI.getPointerWidthSpecialReg();
    unsigned R63 = TRI.getSpecialReg(SarvothRegisterInfo::ReturnKind);
    if (!is64Bit(TRI, RA)) {
      unsigned Op = Sarvoth::FMA_and_ADD_RETURN_i32_RR;
      B = BuildMI(MBB, Ret, DL, TII.get(Op))
              .addReg(R63)
              .addImm(Sarvoth::getRoleDefaultOperand(Op, sourceModifierRole(0)))
              .addReg(RA)
              .addImm(Sarvoth::getRoleDefaultOperand(Op, sourceModifierRole(1)))
              .addImm(Sarvoth::getRoleDefaultOperand(Op, OperandRole::DstMod));
    } else {
      unsigned Op = Sarvoth::FMA_and_ADD_RETURN_i64_RRR;
      B = BuildMI(MBB, Ret, DL, TII.get(Op))
              .addReg(R63)
              .addImm(Sarvoth::getRoleDefaultOperand(Op, sourceModifierRole(0)))
              .addReg(TRI.getSubReg(RA, Sarvoth::subreg_1))
              .addImm(Sarvoth::getRoleDefaultOperand(Op, sourceModifierRole(1)))
              .addReg(TRI.getSubReg(RA, Sarvoth::subreg_0))
              .addImm(Sarvoth::getRoleDefaultOperand(Op, sourceModifierRole(2)))
              .addImm(Sarvoth::getRoleDefaultOperand(Op, OperandRole::DstMod));
    }
  }
  for (const MachineOperand &MO : Ret->implicit_operands())
    B.add(MO);
  Ret->eraseFromParent();
}

void SarvothFrameLowering::coverWithTuples(const SarvothRegisterInfo &TRI, BitVector &Regs) {
  SmallVector<unsigned, 64> Numbers;
  for (unsigned N = 0; N < 64; ++N)
    if (Regs.size() > Sarvoth::R0 + N && Regs.test(Sarvoth::R0 + N))
      Numbers.push_back(N);
  Regs.clear();
  Regs.resize(TRI.getNumRegs());
  enum Piece { R = 1, D = 2, P = 3 };
  auto place = [&](unsigned &At, unsigned Width) {
    switch (Width) {
    case 1:
      Regs.set(Sarvoth::R0 + At);
      break;
    case 2:
      Regs.set(Sarvoth::D0 + At / 2);
      break;
    case 3:
      Regs.set(Sarvoth::P0 + At / 2);
      break;
    case 4:
      Regs.set(Sarvoth::Q0 + At / 4);
      break;
    }
    At += Width;
  };
  // Heads by the run's start modulo 4 (rows) and its length 1 to 5+.
  static const std::vector<unsigned> Heads[4][5] = {
      {{}, {}, {}, {}, {}},
      {{R}, {R, R}, {R, D}, {R, P}, {R, D}},
      {{R}, {D}, {P}, {D}, {D}},
      {{R}, {R}, {R}, {R}, {R}},
  };
  for (unsigned I = 0; I < Numbers.size();) {
    unsigned Start = Numbers[I], Length = 1;
    while (I + Length < Numbers.size() && Numbers[I + Length] == Start + Length)
      ++Length;
    I += Length;
    unsigned At = Start, End = Start + Length;
    for (unsigned Width : Heads[Start % 4][std::min(Length, 5u) - 1])
      place(At, Width);
    while (End - At >= 4)
      place(At, 4);
    if (At < End)
      place(At, End - At);
  }
}

void SarvothFrameLowering::determineCalleeSaves(MachineFunction &MF, BitVector &SavedRegs,
                                                RegScavenger *RS) const {
  TargetFrameLowering::determineCalleeSaves(MF, SavedRegs, RS);
  const SarvothRegisterInfo &TRI = *ST.getRegisterInfo();
  SarvothMachineFunctionInfo &FI = SarvothMachineFunctionInfo::getOrCreate(MF);
  const MachineRegisterInfo &MRI = MF.getRegInfo();
  MachineFrameInfo &MFI = MF.getFrameInfo();
  const MCPhysReg *CSRs = TRI.getCalleeSavedRegs(&MF);
  if (!CSRs)
    return;
  BitVector Reserved = TRI.getReservedRegs(MF);
  BitVector Pieces(TRI.getNumRegs());
  auto setPieces = [&](unsigned Reg, bool Value) {
    for (MCRegUnitIterator Unit(Reg, &TRI); Unit.isValid(); ++Unit)
      for (MCRegUnitRootIterator Root(*Unit, &TRI); Root.isValid(); ++Root)
        Pieces[*Root] = Value;
  };
  for (const MCPhysReg *CSR = CSRs; *CSR; ++CSR) {
    if (!MRI.def_empty(*CSR) && !Reserved.test(*CSR))
      setPieces(*CSR, true);
    SavedRegs.reset(*CSR);
  }
  if (hasFP(MF)) {
    setPieces(TRI.getFramePointerReg(), false);
    bool GrowsUp = getStackGrowthDirection() == StackGrowsUp;
    int64_t Offset = GrowsUp ? int64_t(FI.getFPDistance()) : -int64_t(FI.getFPDistance()) - FPSaveSlotBytes;
    FI.setFPSaveFrameIndex(MFI.CreateFixedObject(FPSaveSlotBytes, Offset, /*IsImmutable=*/true));
  }
  bool NoneSaved = Pieces.none();
  coverWithTuples(TRI, Pieces);
  SavedRegs |= Pieces;
  if (FI.getShaderKind() == OpenCLKernel && (MFI.hasCalls() || NoneSaved) &&
      MFI.getNumFixedObjects() == 0 && MFI.getNumObjects() > 0)
    MFI.CreateFixedObject(1, 0, /*IsImmutable=*/true);
}

MachineBasicBlock::iterator
SarvothFrameLowering::eliminateCallFramePseudoInstr(MachineFunction &MF, MachineBasicBlock &MBB,
                                                    MachineBasicBlock::iterator MI) const {
  if (!hasReservedCallFrame(MF)) {
    int64_t Amount = MI->getOperand(0).getImm();
    if (Amount) {
      unsigned Opcode = MI->getOpcode();
      bool IsSetup = Opcode == Sarvoth::C_CALL_SETUP_i32 || Opcode == Sarvoth::C_CALL_SETUP_i64;
      unsigned SP = ST.getRegisterInfo()->getStackPointerReg();
      emitSPAdjustment(MF, MBB, MI, MI->getDebugLoc(), getSPAdjustOpcode(IsSetup), SP, SP, Amount);
    }
  }
  return MBB.erase(MI);
}
