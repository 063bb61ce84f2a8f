//===- SarvothInstrPatcher.cpp - Instructions the clause scheduler takes --===//
//
// Runs after register allocation, right before the post-RA scheduler, and
// rewrites on physical registers what neither the scheduler nor the encoder
// can take as it is:
//  - a call pseudo becomes the move of the return address (the block after
//    the call, split off when the call is not last) and the real call;
//  - a 64-bit move becomes two 32-bit moves, high half first;
//  - a 32-to-64-bit conversion reads the low half of its source pair.
//
//===----------------------------------------------------------------------===//

#include "MCTargetDesc/SarvothMCTargetDesc.h"
#include "Sarvoth.h"
#include "SarvothIRHelpers.h"
#include "SarvothISAInfo.h"
#include "SarvothInstrInfo.h"
#include "SarvothModifiers.h"
#include "SarvothOperandRoles.h"
#include "SarvothRegisterInfo.h"
#include "SarvothSubtarget.h"

#include "llvm/ADT/BitVector.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"

using namespace llvm;

#define DEBUG_TYPE "SarvothInstrPatcher"

namespace {

class SarvothInstrPatcher : public MachineFunctionPass {
public:
  static char ID;
  SarvothInstrPatcher() : MachineFunctionPass(ID) {
    initializeSarvothInstrPatcherPass(*PassRegistry::getPassRegistry());
  }

  StringRef getPassName() const override { return "Sarvoth Instruction Patcher"; }
  bool runOnMachineFunction(MachineFunction &MF) override;

private:
  /// Lowers a call pseudo; answers the block the walk goes on in (the
  /// continuation when one was split off, else null).
  MachineBasicBlock *lowerCall(MachineInstr &MI);
  void splitMove64(MachineInstr &MI);
  void buildHalfMove(MachineInstr &MI, unsigned Reg, const MachineOperand &Src);
  void buildReturnAddressMove(MachineInstr &MI, unsigned Reg, MachineBasicBlock &Target, unsigned Flags);
  MachineBasicBlock *splitAfter(MachineInstr &MI);

  const SarvothInstrInfo *TII = nullptr;
  const SarvothRegisterInfo *TRI = nullptr;
};

/// The register and every register it contains or is contained in are
/// cleared, so the set holds the widest live registers only.
void addLiveRegister(const TargetRegisterInfo &TRI, unsigned Reg, BitVector &Live) {
  for (MCSuperRegIterator Super(Reg, &TRI); Super.isValid(); ++Super)
    if (Live.test(*Super))
      return;
  Live.set(Reg);
  for (MCSubRegIterator Sub(Reg, &TRI); Sub.isValid(); ++Sub)
    Live.reset(*Sub);
}

/// Whether some function of the module runs with a stack: anything but a
/// graphics stage or an intrinsic.
bool moduleUsesStack(const Module &M) {
  auto list = [&](const char *Name) { return M.getNamedMetadata(Name); };
  for (const Function &F : M) {
    if (F.getName().startswith("llvm."))
      continue;
    if (isInNamedMDList(&F, list("vertex.shaders")) || isInNamedMDList(&F, list("fragment.shaders")))
      continue;
    if (isInNamedMDList(&F, list("opencl.kernels")))
      return true;
    bool Staged = false;
    for (const char *Name : {"compute.shaders", "blend.shaders", "geometry.shaders", "tessellationControl.shaders",
                             "tessellationEvaluation.shaders", "vertex.shader.pieces"})
      Staged = Staged || isInNamedMDList(&F, list(Name));
    if (!Staged)
      return true;
  }
  return false;
}

bool isCallPseudo(unsigned Base) {
  switch (Base) {
  case Sarvoth::FMA_and_ADD_PSEUDO_CALL_IND_i32_RR:
  case Sarvoth::FMA_and_ADD_PSEUDO_CALL_IND_i64_RRR:
  case Sarvoth::FMA_and_ADD_PSEUDO_CALL_i32_RR:
  case Sarvoth::FMA_and_ADD_PSEUDO_CALL_i64_RRR:
    return true;
  default:
    return false;
  }
}

} // namespace

char SarvothInstrPatcher::ID = 0;

INITIALIZE_PASS(SarvothInstrPatcher, DEBUG_TYPE, "Patch instructions before post-RA scheduling.", false, false)

FunctionPass *llvm::createSarvothInstrPatcherPass() { return new SarvothInstrPatcher(); }

MachineBasicBlock *SarvothInstrPatcher::splitAfter(MachineInstr &MI) {
  MachineBasicBlock &B = *MI.getParent();
  MachineFunction &MF = *B.getParent();
  MachineBasicBlock::iterator After = std::next(MI.getIterator());
  MachineBasicBlock *C = MF.CreateMachineBasicBlock();
  MF.insert(std::next(B.getIterator()), C);
  C->splice(C->end(), &B, After, B.end());
  C->transferSuccessors(&B);
  B.addSuccessor(C);

  BitVector Live(TRI->getNumRegs());
  for (const auto &LI : B.liveins())
    Live.set(LI.PhysReg);
  for (MachineBasicBlock::iterator I = B.begin(), E = B.end(); I != E; ++I) {
    const MachineInstr &Instr = *I;
    unsigned NumDefs = Instr.getDesc().getNumDefs();
    for (unsigned K = NumDefs, N = Instr.getNumOperands(); K < N; ++K) {
      const MachineOperand &MO = Instr.getOperand(K);
      if (MO.isReg() && MO.getReg() && MO.isUse() && MO.isKill())
        Live.reset(MO.getReg());
    }
    for (unsigned K = 0, N = Instr.getNumOperands(); K < N; ++K) {
      const MachineOperand &MO = Instr.getOperand(K);
      bool Explicit = K < NumDefs, Implicit = K >= Instr.getNumExplicitOperands();
      if (MO.isReg() && MO.getReg() && MO.isDef() && !MO.isDead() && (Explicit || Implicit))
        addLiveRegister(*TRI, MO.getReg(), Live);
    }
  }
  for (unsigned Reg : Live.set_bits())
    C->addLiveIn(MCRegister(Reg));
  return C;
}

void SarvothInstrPatcher::buildReturnAddressMove(MachineInstr &MI, unsigned Reg, MachineBasicBlock &Target,
                                                 unsigned Flags) {
  unsigned Mov = Sarvoth::FMA_MOV_i32_I;
  BuildMI(*MI.getParent(), MI, MI.getDebugLoc(), TII->get(Mov), Reg)
      .addMBB(&Target, Flags)
      .addImm(Sarvoth::getRoleDefaultOperand(Mov, sourceModifierRole(0)))
      .addImm(Sarvoth::getRoleDefaultOperand(Mov, OperandRole::DstMod));
}

MachineBasicBlock *SarvothInstrPatcher::lowerCall(MachineInstr &MI) {
  MachineBasicBlock &B = *MI.getParent();
  MachineFunction &MF = *B.getParent();
  unsigned Base = getSarvothISAInfo().getBaseOpcode(MI.getOpcode());
  bool Last = std::next(MI.getIterator()) == B.end();
  MachineBasicBlock *Split = Last ? nullptr : splitAfter(MI);
  MachineBasicBlock *Continuation = Split ? Split : (B.succ_empty() ? nullptr : *B.succ_begin());
  const MachineOperand &Target = MI.getOperand(0);
  auto copyImplicitUses = [&](MachineInstrBuilder &Call) {
    for (unsigned K = MI.getNumExplicitOperands(), N = MI.getNumOperands(); K < N; ++K)
      if (!MI.getOperand(K).isReg() || !MI.getOperand(K).isDef())
        Call.add(MI.getOperand(K));
  };
  unsigned R63 = TRI->getSpecialReg(SarvothRegisterInfo::ReturnKind);

  if (!moduleUsesStack(*MF.getFunction().getParent())) {
    // Graphics stages only: the callee returns through the link register.
    unsigned Op = Sarvoth::ADD_CALL_NOSTACK_R;
    MachineInstrBuilder Call = BuildMI(B, MI, MI.getDebugLoc(), TII->get(Op))
                                   .addReg(R63, RegState::Define)
                                   .addReg(Target.isReg() ? unsigned(Target.getReg()) : R63)
                                   .addImm(Sarvoth::getRoleDefaultOperand(Op, sourceModifierRole(0)))
                                   .addImm(Sarvoth::getRoleDefaultOperand(Op, OperandRole::DstMod));
    copyImplicitUses(Call);
    MI.eraseFromParent();
    return Split;
  }

  unsigned RA = TRI->getRARegister();
  if (Continuation) {
    if (TRI->getMinimalPhysRegClass(RA)->getID() == Sarvoth::GP64RegsRegClassID) {
      buildReturnAddressMove(MI, TRI->getSubReg(RA, Sarvoth::subreg_0), *Continuation, 1);
      buildReturnAddressMove(MI, TRI->getSubReg(RA, Sarvoth::subreg_1), *Continuation, 2);
    } else {
      buildReturnAddressMove(MI, RA, *Continuation, 0);
    }
  }

  bool Indirect = MI.isIndirectBranch(MachineInstr::AnyInBundle) || Target.isReg();
  bool Wide = Base == Sarvoth::FMA_and_ADD_PSEUDO_CALL_IND_i64_RRR || Base == Sarvoth::FMA_and_ADD_PSEUDO_CALL_i64_RRR;
  unsigned Op = Wide ? (Indirect ? Sarvoth::FMA_and_ADD_CALL_i64_RRR : Sarvoth::FMA_and_ADD_CALL_i64_RII)
                     : (Indirect ? Sarvoth::FMA_and_ADD_CALL_i32_RR : Sarvoth::FMA_and_ADD_CALL_i32_RI);
  MachineInstrBuilder Call = BuildMI(B, MI, MI.getDebugLoc(), TII->get(Op))
                                 .addReg(R63, RegState::Define)
                                 .addReg(R63, RegState::Kill)
                                 .addImm(Sarvoth::getRoleDefaultOperand(Op, sourceModifierRole(0)));
  auto addTarget = [&](unsigned SubReg, unsigned Flags) {
    if (Indirect)
      Call.addReg(SubReg ? unsigned(TRI->getSubReg(Target.getReg(), SubReg)) : unsigned(Target.getReg()), RegState::Kill);
    else
      Call.addGlobalAddress(Target.getGlobal(), 0, Flags);
  };
  if (Wide) {
    addTarget(Sarvoth::subreg_1, 2);
    Call.addImm(Sarvoth::getRoleDefaultOperand(Op, sourceModifierRole(1)));
    addTarget(Sarvoth::subreg_0, 1);
    Call.addImm(Sarvoth::getRoleDefaultOperand(Op, sourceModifierRole(2)));
  } else {
    addTarget(0, 0);
    Call.addImm(Sarvoth::getRoleDefaultOperand(Op, sourceModifierRole(1)));
  }
  Call.addImm(Sarvoth::getRoleDefaultOperand(Op, OperandRole::DstMod));
  copyImplicitUses(Call);
  MI.eraseFromParent();
  return Split;
}

void SarvothInstrPatcher::buildHalfMove(MachineInstr &MI, unsigned Reg, const MachineOperand &Src) {
  unsigned Mov = Sarvoth::FMA_MOV_i32_I;
  BuildMI(*MI.getParent(), MI, MI.getDebugLoc(), TII->get(Mov), Reg)
      .add(Src)
      .addImm(Sarvoth::getRoleDefaultOperand(Mov, sourceModifierRole(0)))
      .addImm(Sarvoth::getRoleDefaultOperand(Mov, OperandRole::DstMod));
}

void SarvothInstrPatcher::splitMove64(MachineInstr &MI) {
  unsigned Dst = MI.getOperand(0).getReg();
  const MachineOperand &Src = MI.getOperand(1);
  MachineOperand Low = Src, High = Src;
  if (Src.isReg()) {
    Low = MachineOperand::CreateReg(TRI->getSubReg(Src.getReg(), Sarvoth::subreg_0), false);
    High = MachineOperand::CreateReg(TRI->getSubReg(Src.getReg(), Sarvoth::subreg_1), false);
  } else {
    Low.setTargetFlags(1);
    High.setTargetFlags(2);
  }
  buildHalfMove(MI, TRI->getSubReg(Dst, Sarvoth::subreg_1), High);
  buildHalfMove(MI, TRI->getSubReg(Dst, Sarvoth::subreg_0), Low);
  MI.eraseFromParent();
}

bool SarvothInstrPatcher::runOnMachineFunction(MachineFunction &MF) {
  const auto &ST = MF.getSubtarget<SarvothSubtarget>();
  TII = ST.getInstrInfo();
  TRI = ST.getRegisterInfo();
  bool Changed = false;
  for (MachineFunction::iterator BI = MF.begin(); BI != MF.end(); ++BI) {
    for (MachineBasicBlock::iterator I = BI->begin(); I != BI->end();) {
      MachineInstr &MI = *I++;
      unsigned Base = getSarvothISAInfo().getBaseOpcode(MI.getOpcode());
      if (isCallPseudo(Base)) {
        Changed = true;
        if (MachineBasicBlock *C = lowerCall(MI)) {
          // The walk goes on in the continuation, now the next block.
          BI = C->getIterator();
          I = BI->begin();
        }
        continue;
      }
      switch (Base) {
      case Sarvoth::PSEUDO_MOV_i64:
      case Sarvoth::FMA_MOV_i64_R:
      case Sarvoth::FMA_MOV_i64_I:
        splitMove64(MI);
        Changed = true;
        break;
      case Sarvoth::FMA_S32_TO_S64_R:
      case Sarvoth::FMA_U32_TO_U64_R:
      case Sarvoth::FMA_F32_TO_F64_R: {
        MachineOperand &Src = MI.getOperand(MI.getDesc().getNumDefs());
        if (Src.isReg() && TRI->getSubReg(Src.getReg(), Sarvoth::subreg_0)) {
          Src.setReg(TRI->getSubReg(Src.getReg(), Sarvoth::subreg_0));
          Changed = true;
        }
        break;
      }
      default:
        break;
      }
    }
  }
  return Changed;
}
