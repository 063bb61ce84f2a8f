//===- SarvothFrameIndex.cpp - Addressing frame objects --------------------===//
//
// A stack access names its frame object by index in its high address word
// until frame lowering knows the layout. Here the two address words become
// the stack or frame pointer and the offset operand the object's distance
// from it; wide spills are split into accesses the hardware has, and the
// 64-bit frame-address pseudo becomes moves or an add.
//
//===----------------------------------------------------------------------===//

#include "SarvothFrameLowering.h"
#include "SarvothISAInfo.h"
#include "SarvothInstrInfo.h"
#include "SarvothMIBuilder.h"
#include "SarvothMachineFunctionInfo.h"
#include "SarvothOperandRoles.h"
#include "SarvothRegisterInfo.h"
#include "SarvothSubtarget.h"

#include "llvm/ADT/BitVector.h"
#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/Support/ErrorHandling.h"

using namespace llvm;

namespace {

/// The real access of a piece of a wide spill, by its size in bytes.
unsigned pieceOpcode(unsigned Bytes, bool IsLoad) {
  switch (Bytes) {
  case 4:
    return IsLoad ? Sarvoth::FMA_and_ADD_LOAD_sBI_i32_IIII : Sarvoth::FMA_and_ADD_STORE_sBI_i32_RIIII;
  case 8:
    return IsLoad ? Sarvoth::FMA_and_ADD_LOAD_sBI_i64_IIII : Sarvoth::FMA_and_ADD_STORE_sBI_i64_RIIII;
  case 12:
    return IsLoad ? Sarvoth::FMA_and_ADD_LOAD_sBI_v3i32_IIII : Sarvoth::FMA_and_ADD_STORE_sBI_v3i32_RIIII;
  case 16:
    return IsLoad ? Sarvoth::FMA_and_ADD_LOAD_sBI_v4i32_IIII : Sarvoth::FMA_and_ADD_STORE_sBI_v4i32_RIIII;
  default:
    report_fatal_error("internal compiler error: no stack access of " + Twine(Bytes) + " bytes", false);
  }
}

bool isWideSpillPseudo(unsigned Opcode, bool &IsLoad) {
  switch (Opcode) {
  case Sarvoth::FMA_and_ADD_PSEUDO_LOAD_BI_i160_IIII:
  case Sarvoth::FMA_and_ADD_PSEUDO_LOAD_BI_i192_IIII:
  case Sarvoth::FMA_and_ADD_PSEUDO_LOAD_BI_i224_IIII:
  case Sarvoth::FMA_and_ADD_PSEUDO_LOAD_BI_i256_IIII:
    IsLoad = true;
    return true;
  case Sarvoth::FMA_and_ADD_PSEUDO_STORE_BI_i160_RIIII:
  case Sarvoth::FMA_and_ADD_PSEUDO_STORE_BI_i192_RIIII:
  case Sarvoth::FMA_and_ADD_PSEUDO_STORE_BI_i224_RIIII:
  case Sarvoth::FMA_and_ADD_PSEUDO_STORE_BI_i256_RIIII:
    IsLoad = false;
    return true;
  default:
    return false;
  }
}

/// The source number an operand index holds, or -1.
int sourceOf(const MCInstrDesc &Desc, unsigned Index) {
  for (unsigned K = 0; K < 6; ++K)
    if (OperandRoleIterator::indexOfRole(Desc, sourceRole(K)) == int(Index))
      return int(K);
  return -1;
}

int indexOfSource(const MCInstrDesc &Desc, int K) {
  return K < 0 ? -1 : OperandRoleIterator::indexOfRole(Desc, sourceRole(unsigned(K)));
}

} // namespace

void SarvothRegisterInfo::expandWideSpillPseudo(MachineInstr &MI, SmallVectorImpl<MachineInstr *> &Accesses) const {
  bool IsLoad;
  if (!isWideSpillPseudo(MI.getOpcode(), IsLoad)) {
    Accesses.push_back(&MI);
    return;
  }
  MachineFunction &MF = *MI.getMF();
  const TargetInstrInfo &TII = *ST.getInstrInfo();
  Register Tuple = MI.getOperand(0).getReg();
  BitVector Regs(getNumRegs());
  for (MCSubRegIterator Sub(Tuple, this); Sub.isValid(); ++Sub)
    if (*Sub >= Sarvoth::R0 && *Sub <= Sarvoth::R63)
      Regs.set(*Sub);
  SarvothFrameLowering::coverWithTuples(*this, Regs);
  SmallVector<unsigned, 4> Pieces;
  for (unsigned Reg : Regs.set_bits())
    Pieces.push_back(Reg);
  auto firstRoot = [&](unsigned Reg) { return *MCRegUnitRootIterator(*MCRegUnitIterator(MCRegister(Reg), this), this); };
  llvm::sort(Pieces, [&](unsigned A, unsigned B) { return firstRoot(A) < firstRoot(B); });

  // Each piece stores or reloads its bytes at the pseudo's offset plus the
  // bytes of the pieces before it.
  int OffsetIndex = indexOfSource(MI.getDesc(), IsLoad ? 2 : 3);
  int64_t Offset = MI.getOperand(OffsetIndex).isImm() ? MI.getOperand(OffsetIndex).getImm() : 0;
  const MachineMemOperand *MMO = MI.memoperands_empty() ? nullptr : *MI.memoperands_begin();
  int64_t Done = 0;
  for (unsigned I = 0; I < Pieces.size(); ++I) {
    unsigned Bytes = getRegSizeInBits(*getMinimalPhysRegClass(Pieces[I])) / 8;
    MachineInstr *Access = &MI;
    if (I + 1 < Pieces.size()) {
      Access = MF.CloneMachineInstr(&MI);
      MI.getParent()->insert(MI.getIterator(), Access);
    }
    Access->setDesc(TII.get(pieceOpcode(Bytes, IsLoad)));
    Access->getOperand(0).setReg(Pieces[I]);
    Access->getOperand(OffsetIndex).ChangeToImmediate(Offset + Done);
    if (MMO)
      Access->setMemRefs(MF, {MF.getMachineMemOperand(MMO, Done, Bytes)});
    Accesses.push_back(Access);
    Done += Bytes;
  }
}

void SarvothRegisterInfo::rewriteFrameIndex(MachineInstr &MI, bool StackGrowsUp,
                                            bool PreservesCallerRegisters) const {
  MachineFunction &MF = *MI.getMF();
  const MachineFrameInfo &MFI = MF.getFrameInfo();
  const SarvothMachineFunctionInfo &FuncInfo = SarvothMachineFunctionInfo::getOrCreate(MF);
  const SarvothInstrInfo &TII = *ST.getInstrInfo();
  unsigned FIIndex = 0;
  while (FIIndex < MI.getNumOperands() && !MI.getOperand(FIIndex).isFI())
    ++FIIndex;
  if (FIIndex == MI.getNumOperands())
    return;
  int FI = MI.getOperand(FIIndex).getIndex();
  const SarvothISAInfo &ISA = getSarvothISAInfo();
  bool IsAddressPseudo = ISA.getBaseOpcode(MI.getOpcode()) == Sarvoth::PSEUDO_FI_i64;
  int Source = sourceOf(MI.getDesc(), FIIndex);
  // A 32-bit frame address is selected as an addition of an immediate to the
  // frame index; it is the low word of what the 64-bit pseudo forms.
  bool Is32BitAddress =
      Source == 0 && ISA.getBaseOpcode(MI.getOpcode()) == ISA.getBaseOpcode(Sarvoth::FMA_IADD_i32_RI);
  int OffsetIndex = IsAddressPseudo ? -1 : indexOfSource(MI.getDesc(), Source + 1);
  Is32BitAddress = Is32BitAddress && OffsetIndex >= 0 && MI.getOperand(OffsetIndex).isImm();

  int64_t Offset = MFI.getObjectOffset(FI);
  if (OffsetIndex >= 0 && MI.getOperand(OffsetIndex).isImm())
    Offset += MI.getOperand(OffsetIndex).getImm();
  unsigned Base;
  if (!ST.getFrameLowering()->hasFP(MF)) {
    Base = getStackPointerReg();
    if (PreservesCallerRegisters)
      Offset += StackGrowsUp ? -int64_t(MFI.getStackSize()) : int64_t(MFI.getStackSize());
  } else if (FI == FuncInfo.getFPSaveFrameIndex()) {
    Base = getStackPointerReg();
  } else {
    Base = getFramePointerReg();
    Offset += StackGrowsUp ? -int64_t(FuncInfo.getFPDistance()) : int64_t(FuncInfo.getFPDistance());
  }
  bool WideBase = Sarvoth::is64BitRegOrNull(Base);

  auto builderAt = [&]() -> SarvothMIBuilder & {
    SarvothMIBuilder &B = TII.getMIBuilder();
    B.MBB = MI.getParent();
    B.InsertPt = &MI;
    B.TII = &TII;
    B.MRI = &MF.getRegInfo();
    B.Context = &MF.getFunction().getContext();
    B.Finished = true;
    return B;
  };
  if (Is32BitAddress) {
    // The register receives the low word of the frame object's address, as
    // the 64-bit pseudo's pair would.
    Register Dst = MI.getOperand(0).getReg();
    SarvothMIBuilder &B = builderAt();
    if (!PreservesCallerRegisters)
      B.buildDef(Sarvoth::FMA_MOV_i32_I, Dst).addImm(int64_t(uint32_t(uint64_t(Offset)))).finish();
    else
      B.buildDef(Sarvoth::FMA_IADD_i32_RI, Dst)
          .addUse(WideBase ? unsigned(getSubReg(Base, Sarvoth::subreg_0)) : Base)
          .addImm(int64_t(uint32_t(uint64_t(Offset))))
          .finish();
    MI.eraseFromParent();
    return;
  }

  if (IsAddressPseudo) {
    // The pair receives the frame object's address: the offset itself where
    // the caller's registers are not kept (the frame starts at 0), else the
    // base plus the offset.
    Register Pair = MI.getOperand(0).getReg();
    SarvothMIBuilder &B = builderAt();
    Register Lo = getSubReg(Pair, Sarvoth::subreg_0), Hi = getSubReg(Pair, Sarvoth::subreg_1);
    if (!PreservesCallerRegisters) {
      B.buildDef(Sarvoth::FMA_MOV_i32_I, Lo).addImm(int64_t(uint32_t(uint64_t(Offset)))).finish();
      B.buildDef(Sarvoth::FMA_MOV_i32_I, Hi).addImm(int64_t(uint32_t(uint64_t(Offset) >> 32))).finish();
    } else if (!WideBase) {
      // The high word is the one every stack access of the frame uses.
      B.buildDef(Sarvoth::FMA_IADD_i32_RI, Lo).addUse(Base).addImm(int64_t(uint32_t(uint64_t(Offset)))).finish();
      B.buildDef(Sarvoth::FMA_MOV_i32_I, Hi).addImm(StackGrowsUp ? 0 : 0xFFFFFFFF).finish();
    } else {
      B.buildDef(Sarvoth::FMA_and_ADD_SHADDX_iBI64_RRIII, Pair)
          .addLoUse(Base)
          .addHiUse(Base)
          .addImm(0)
          .addImm(int64_t(uint32_t(uint64_t(Offset))))
          .addImm(int64_t(uint32_t(uint64_t(Offset) >> 32)))
          .finish();
    }
    MI.eraseFromParent();
    return;
  }

  int LowIndex = indexOfSource(MI.getDesc(), Source - 1);
  if (LowIndex < 0 || OffsetIndex < 0) {
    // Code the selector could not finish can reach here; the build fails
    // with a diagnostic, and the operand stops naming the frame so that
    // frame lowering ends.
    MI.getMF()->getFunction().getContext().emitError(
        "internal compiler error: a frame index outside a stack access's address");
    MI.getOperand(FIIndex).ChangeToImmediate(0);
    return;
  }
  MI.getOperand(LowIndex).ChangeToRegister(WideBase ? unsigned(getSubReg(Base, Sarvoth::subreg_0)) : Base, false);
  if (WideBase)
    MI.getOperand(FIIndex).ChangeToRegister(getSubReg(Base, Sarvoth::subreg_1), false);
  else
    MI.getOperand(FIIndex).ChangeToImmediate(StackGrowsUp ? 0 : 0xFFFFFFFF);
  MI.getOperand(OffsetIndex).ChangeToImmediate(Offset);
  unsigned Variant = Sarvoth::findShapeVariant(MI);
  if (Variant != Sarvoth::INSTRUCTION_LIST_END)
    MI.setDesc(TII.get(Variant));
}

void SarvothRegisterInfo::eliminateFrameIndex(MachineBasicBlock::iterator II, int, unsigned,
                                              RegScavenger *) const {
  MachineFunction &MF = *II->getMF();
  bool GrowsUp = ST.getFrameLowering()->getStackGrowthDirection() == TargetFrameLowering::StackGrowsUp;
  bool Preserves = preservesCallerRegisters(MF);
  SmallVector<MachineInstr *, 4> Accesses;
  expandWideSpillPseudo(*II, Accesses);
  for (MachineInstr *Access : Accesses)
    rewriteFrameIndex(*Access, GrowsUp, Preserves);
}
