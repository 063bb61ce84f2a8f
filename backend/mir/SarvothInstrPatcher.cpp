//===- SarvothInstrPatcher.cpp - Instructions the clause scheduler takes --===//
//
// Runs after register allocation, right before the post-RA scheduler, and
// rewrites on physical registers what neither the scheduler nor the encoder
// can take as it is:
//  - a call pseudo becomes the move of the return address (the block after
//    the call, split off when the call is not last) and the real call;
//  - a 64-bit move becomes two 32-bit moves, high half first;
//  - the atomic pre-compare and the wide multiply become their two real
//    instructions;
//  - a v2f16 maximum, minimum, compare or add whose sources are one value
//    with modifiers no single source order encodes moves to the ADD unit, or
//    reads the second source's absolute value from an FABS first;
//  - a 32-to-64-bit conversion reads the low half of its source pair;
//  - a dual-texture descriptor names the register of the second result;
//  - a viewport transform starts a block;
//  - the instance-index pre-increment becomes a load-and-add at the entry.
//
//===----------------------------------------------------------------------===//

#include "MCTargetDesc/SarvothMCTargetDesc.h"
#include "Sarvoth.h"
#include "SarvothClauseConstant.h"
#include "SarvothIRHelpers.h"
#include "SarvothISAInfo.h"
#include "SarvothInstrInfo.h"
#include "SarvothInstrProperties.h"
#include "SarvothMIBuilder.h"
#include "SarvothMIRPasses.h"
#include "SarvothModifiers.h"
#include "SarvothOperandRoles.h"
#include "SarvothRegisterInfo.h"
#include "SarvothSubtarget.h"

#include "llvm/ADT/BitVector.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineMemOperand.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/PseudoSourceValue.h"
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
  /// The immediates of the last instance-index pre-increment of a function.
  struct InstanceIndexRecord {
    int64_t Imm[3] = {};
    bool Found = false;
  };

  /// Lowers a call pseudo; answers the block the walk goes on in (the
  /// continuation when one was split off, else null).
  MachineBasicBlock *lowerCall(MachineInstr &MI);
  void splitMove64(MachineInstr &MI);
  void buildHalfMove(MachineInstr &MI, unsigned Reg, const MachineOperand &Src);
  void buildReturnAddressMove(MachineInstr &MI, unsigned Reg, MachineBasicBlock &Target, unsigned Flags);
  /// Moves Pos and what follows it into a new block after Pos's block, the
  /// only successor of the old one, taking in the widest registers live at
  /// Pos.
  MachineBasicBlock *splitBefore(MachineBasicBlock::iterator Pos);
  void expandAtomicPreCompare(MachineInstr &MI);
  void expandWideMultiply(MachineInstr &MI);
  bool patchRepeatedSourceV2F16(MachineInstr &MI, bool UnitMoveAllowed);
  bool patchDualTexture(MachineInstr &MI);
  void insertInstanceIndexPrologue(MachineFunction &MF, const InstanceIndexRecord &Record);
  /// Aims the instruction info's builder at Block, in front of InsertPt
  /// (the block's end when null).
  SarvothMIBuilder &aimBuilder(MachineBasicBlock &Block, MachineInstr *InsertPt);

  const SarvothInstrInfo *TII = nullptr;
  const SarvothRegisterInfo *TRI = nullptr;
  MachineRegisterInfo *MRI = nullptr;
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

bool isViewportTransform(unsigned Base) {
  switch (Base) {
  case Sarvoth::FMA_VIEWPORT_TRANSFORM_STCVT_R:
  case Sarvoth::FMA_VIEWPORT_TRANSFORM_STCVT_W1_R:
  case Sarvoth::FMA_VIEWPORT_TRANSFORM_STCVT_Z0W1_R:
  case Sarvoth::FMA_VIEWPORT_TRANSFORM_R58R59_R:
  case Sarvoth::FMA_VIEWPORT_TRANSFORM_R58R59_W1_R:
  case Sarvoth::FMA_VIEWPORT_TRANSFORM_R58R59_Z0W1_R:
    return true;
  default:
    return false;
  }
}

/// The operand of a role; null when the instruction has none.
MachineOperand *operandOfRole(MachineInstr &MI, OperandRole Role) {
  int Index = OperandRoleIterator::indexOfRole(MI.getDesc(), Role);
  return Index >= 0 && unsigned(Index) < MI.getNumOperands() ? &MI.getOperand(Index) : nullptr;
}

/// The callee of a direct call as a call operand: the pseudo's global,
/// external symbol or symbol with offset 0 and the given target flags.
MachineOperand directCallee(const MachineOperand &Target, unsigned Flags) {
  MachineOperand Callee = Target;
  if (Callee.isGlobal() || Callee.isSymbol())
    Callee.setOffset(0);
  Callee.setTargetFlags(Flags);
  return Callee;
}

/// The atomic operation of a pre-compare: its immediate, or the immediate
/// the last move into its register in the block wrote (selection passes the
/// operation that way); 0 when neither says.
int64_t atomicOperation(MachineInstr &MI, const MachineOperand &Kind, const TargetRegisterInfo &TRI) {
  if (Kind.isImm())
    return Kind.getImm();
  if (!Kind.isReg() || !Kind.getReg())
    return 0;
  MachineBasicBlock &MBB = *MI.getParent();
  for (MachineBasicBlock::instr_iterator I = MI.getIterator(); I != MBB.instr_begin();) {
    MachineInstr &Prev = *--I;
    if (!Prev.modifiesRegister(Kind.getReg(), &TRI))
      continue;
    if (getSarvothISAInfo().getBaseOpcode(Prev.getOpcode()) == Sarvoth::FMA_MOV_i32_R &&
        Prev.getOperand(0).isReg() && Prev.getOperand(0).getReg() == Kind.getReg()) {
      const MachineOperand *Src = operandOfRole(Prev, OperandRole::Src0);
      if (Src && Src->isImm())
        return Src->getImm();
    }
    return 0;
  }
  return 0;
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

bool llvm::isDualTextureForm(const MachineInstr &MI, unsigned BaseOpcode, bool WithPairs) {
  switch (BaseOpcode) {
  case Sarvoth::FMA_and_ADD_TEXC_DTSEL_CONV_i128_RRRR:
  case Sarvoth::FMA_and_ADD_TEXC_DTSEL_CONV_i192_RRRR:
  case Sarvoth::FMA_and_ADD_TEXC_DTSEL_CONV_i256_RRRR:
  case Sarvoth::FMA_and_ADD_TEXC_DTSEL_NOCONV_i128_RRRR:
  case Sarvoth::FMA_and_ADD_TEXC_DTSEL_NOCONV_i192_RRRR:
  case Sarvoth::FMA_and_ADD_TEXC_DTSEL_NOCONV_i256_RRRR:
    if (!WithPairs)
      return false;
    break;
  case Sarvoth::ADD_TEXC_CONV_i128_RRR:
  case Sarvoth::ADD_TEXC_CONV_i192_RRR:
  case Sarvoth::ADD_TEXC_CONV_i256_RRR:
  case Sarvoth::ADD_TEXC_NOCONV_i128_RRR:
  case Sarvoth::ADD_TEXC_NOCONV_i192_RRR:
  case Sarvoth::ADD_TEXC_NOCONV_i256_RRR:
    break;
  default:
    return false;
  }
  if (MI.getNumOperands() <= 5 || !MI.getOperand(5).isImm())
    return false;
  uint64_t Word = uint64_t(MI.getOperand(5).getImm());
  return !(Word & (1u << 11)) && (Word >> 2 & 3) == 1;
}

char SarvothInstrPatcher::ID = 0;

INITIALIZE_PASS(SarvothInstrPatcher, DEBUG_TYPE, "Patch instructions before post-RA scheduling.", false, false)

FunctionPass *llvm::createSarvothInstrPatcherPass() { return new SarvothInstrPatcher(); }

SarvothMIBuilder &SarvothInstrPatcher::aimBuilder(MachineBasicBlock &Block, MachineInstr *InsertPt) {
  SarvothMIBuilder &B = TII->getMIBuilder();
  B.MF = Block.getParent();
  B.MBB = &Block;
  B.InsertPt = InsertPt;
  B.TII = TII;
  B.MRI = MRI;
  B.Context = &Block.getParent()->getFunction().getContext();
  B.Finished = true;
  return B;
}

MachineBasicBlock *SarvothInstrPatcher::splitBefore(MachineBasicBlock::iterator Pos) {
  MachineBasicBlock &B = *Pos->getParent();
  MachineFunction &MF = *B.getParent();
  MachineBasicBlock *C = MF.CreateMachineBasicBlock();
  MF.insert(std::next(B.getIterator()), C);
  C->splice(C->end(), &B, Pos, B.end());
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
  MachineBasicBlock::iterator After = std::next(MachineBasicBlock::iterator(MI));
  MachineBasicBlock *Split = After == B.end() ? nullptr : splitBefore(After);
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

  // A direct callee is a global or, for the calls legalisation makes to
  // run-time routines, an external symbol; only a register target can take
  // the indirect form, whatever the pseudo's properties say.
  bool Indirect = Target.isReg();
  bool Wide = Base == Sarvoth::FMA_and_ADD_PSEUDO_CALL_IND_i64_RRR || Base == Sarvoth::FMA_and_ADD_PSEUDO_CALL_i64_RRR;
  unsigned Op = Wide ? (Indirect ? Sarvoth::FMA_and_ADD_CALL_i64_RRR : Sarvoth::FMA_and_ADD_CALL_i64_RII)
                     : (Indirect ? Sarvoth::FMA_and_ADD_CALL_i32_RR : Sarvoth::FMA_and_ADD_CALL_i32_RI);
  // The call's first source names r63, whose value it does not read.
  MachineInstrBuilder Call = BuildMI(B, MI, MI.getDebugLoc(), TII->get(Op))
                                 .addReg(R63, RegState::Define)
                                 .addReg(R63, RegState::Kill | RegState::Undef)
                                 .addImm(Sarvoth::getRoleDefaultOperand(Op, sourceModifierRole(0)));
  auto addTarget = [&](unsigned SubReg, unsigned Flags) {
    if (Indirect)
      Call.addReg(SubReg ? unsigned(TRI->getSubReg(Target.getReg(), SubReg)) : unsigned(Target.getReg()), RegState::Kill);
    else
      Call.add(directCallee(Target, Flags));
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

void SarvothInstrPatcher::expandAtomicPreCompare(MachineInstr &MI) {
  // The result, the two address sources, the data quad the result is tied
  // to, and the operation.
  const MachineOperand &Result = MI.getOperand(0);
  const MachineOperand *A = operandOfRole(MI, sourceRole(0)), *B = operandOfRole(MI, sourceRole(1));
  const MachineOperand *Data = operandOfRole(MI, sourceRole(2)), *Kind = operandOfRole(MI, sourceRole(3));
  bool Add = Kind && atomicOperation(MI, *Kind, *TRI) == SarvothMod::aadd;
  bool Dead = Result.isDead();
  SarvothMIBuilder &Builder = TII->getMIBuilder();
  auto build = [&](unsigned Opcode) {
    buildMIBefore(Builder, Opcode);
    // The forms without a result have no definition to take.
    if (TII->get(Opcode).getNumDefs())
      Builder.MI->addOperand(MachineOperand::CreateReg(Result.getReg(), /*isDef=*/true, false, false, Dead));
    addISAOperand(Builder, *A, 0);
    addISAOperand(Builder, *B, 0);
    addISAOperand(Builder, *Data, 0);
    Builder.finish(0);
  };
  build(Add ? Sarvoth::FMA_and_ADD_ATOM_PRE_AADD_v2i64_RRR : Sarvoth::FMA_and_ADD_ATOM_PRE_v2i64_RRR);
  if (Add)
    build(Dead ? Sarvoth::FMA_and_ADD_ATOM_COMP_AADD_NORET_RRR : Sarvoth::FMA_and_ADD_ATOM_COMP_AADD_RET_RRR);
  else
    build(Dead ? Sarvoth::FMA_and_ADD_ATOM_COMP_NORET_v2i64_RRR : Sarvoth::FMA_and_ADD_ATOM_COMP_RET_v2i64_RRR);
  MI.eraseFromParent();
}

void SarvothInstrPatcher::expandWideMultiply(MachineInstr &MI) {
  Register D = MI.getOperand(0).getReg();
  const MachineOperand *S0 = operandOfRole(MI, sourceRole(0)), *S1 = operandOfRole(MI, sourceRole(1));
  SarvothMIBuilder &B = TII->getMIBuilder();
  for (unsigned Opcode : {Sarvoth::FMA_and_ADD_IMULD_FRST_RR, Sarvoth::FMA_and_ADD_IMULD_SCND_RR}) {
    B.buildDef(Opcode, D);
    addISAOperand(B, *S0, 0);
    addISAOperand(B, *S1, 0);
    B.finish(0);
  }
  MI.eraseFromParent();
}

bool SarvothInstrPatcher::patchRepeatedSourceV2F16(MachineInstr &MI, bool UnitMoveAllowed) {
  MachineOperand *Src0 = operandOfRole(MI, sourceRole(0)), *Src1 = operandOfRole(MI, sourceRole(1));
  MachineOperand *Mod0 = operandOfRole(MI, sourceModifierRole(0)), *Mod1 = operandOfRole(MI, sourceModifierRole(1));
  MachineOperand *DstMod = operandOfRole(MI, OperandRole::DstMod);
  if (!Src0 || !Src1 || !Mod0 || !Mod1 || !DstMod || !Mod0->isImm() || !Mod1->isImm() || !DstMod->isImm())
    return false;
  if (Src0->getType() != Src1->getType())
    return false;
  bool RegisterForm = Src0->isReg();
  if (RegisterForm ? Src0->getReg() != Src1->getReg()
                   : Src0->isImm() ? Src0->getImm() != Src1->getImm()
                                   : !ClauseOperand::isSameValue(*Src0, *Src1) ||
                                         Src0->getTargetFlags() != Src1->getTargetFlags())
    return false;
  // Equal sources have one source order; go on only when the modifiers are
  // encodable in some orders but not in every one.
  if (Sarvoth::validateModifierState(Sarvoth::SarvothModifierState::fromInstr(MI)) != 1)
    return false;

  if (UnitMoveAllowed && Sarvoth::canUseRelatedForm(MI.getOpcode(), MI, Sarvoth::ExpandPlain)) {
    SmallVector<ClauseConstant, 4> Constants;
    Sarvoth::collectInstrConstants(MI, Sarvoth::UnitADD, false, Constants);
    if (Constants.size() < 3) {
      // The ADD unit's form has a field for each source's absolute value.
      const SarvothOpcodeInfo *Row = Sarvoth::getOpcodeInfo(getSarvothISAInfo().getBaseOpcode(MI.getOpcode()));
      Sarvoth::expandFromEntry(nullptr, unsigned(Row->Related), MI);
      MI.eraseFromParent();
      return true;
    }
  }

  // t = FABS(x); op(x, t) writes t first: a destination that is the source
  // register would be read as x by the second instruction after it holds
  // |x|, so such an instruction stays.
  Register Dst = MI.getOperand(0).getReg();
  if (RegisterForm && TRI->regsOverlap(Dst, Src0->getReg()))
    return false;

  SarvothMIBuilder &B = TII->getMIBuilder();
  B.buildDef(RegisterForm ? Sarvoth::FMA_FABS_v2f16_R : Sarvoth::FMA_FABS_v2f16_I, Dst);
  addISAOperand(B, *Src1, 0);
  B.finish(0);

  Sarvoth::ModifierRoleCursor Src1Mods(MI.getOpcode(), sourceModifierRole(1));
  uint64_t Word1 = uint64_t(Mod1->getImm());
  int AbsChoice = Sarvoth::findModifierChoice(Src1Mods, SarvothMod::abs);
  if (AbsChoice >= 0)
    Word1 &= ~Sarvoth::getModifierFamilyValue(Src1Mods, unsigned(AbsChoice));
  buildMIBefore(B, getSarvothISAInfo().getBaseOpcode(MI.getOpcode()));
  MachineInstrBuilder Again(*B.MF, B.MI);
  Again.addDef(Dst);
  Again.add(RegisterForm ? MachineOperand::CreateReg(Src0->getReg(), false) : *Src0);
  Again.addImm(Mod0->getImm());
  Again.addReg(Dst, RegState::Kill);
  Again.addImm(int64_t(Word1));
  Again.addImm(DstMod->getImm());
  unsigned Variant = Sarvoth::findShapeVariant(*B.MI);
  if (Variant != Sarvoth::INSTRUCTION_LIST_END)
    B.MI->setDesc(TII->get(Variant));
  B.Finished = true;
  MI.eraseFromParent();
  return true;
}

bool SarvothInstrPatcher::patchDualTexture(MachineInstr &MI) {
  // The dual-texture form names a register for the second result in bits
  // 12-17.
  MachineOperand &Descriptor = MI.getOperand(5);
  uint64_t W = uint64_t(Descriptor.getImm());
  const MachineOperand &Dst = MI.getOperand(0);
  if (!Dst.isReg() || !Dst.getReg())
    return false;
  MCRegUnitIterator Unit(MCRegister(Dst.getReg()), TRI);
  if (!Unit.isValid())
    return false;
  unsigned First = *MCRegUnitRootIterator(*Unit, TRI);
  if (First < Sarvoth::R0 || First > Sarvoth::R63)
    return false;
  unsigned N = First - Sarvoth::R0;
  // The first result takes four registers in the 32-bit formats (bit 27).
  uint64_t Second = (W & (1u << 27) ? N + 4 : N + 2) & 0x3F;
  W = (W & 0xFFFFFFFFu & ~(uint64_t(0x3F) << 12)) | Second << 12;
  Descriptor.setImm(int64_t(W));
  return true;
}

void SarvothInstrPatcher::insertInstanceIndexPrologue(MachineFunction &MF, const InstanceIndexRecord &Record) {
  MachineBasicBlock &Entry = MF.front();
  SarvothMIBuilder &B = aimBuilder(Entry, Entry.empty() ? nullptr : &*Entry.instr_begin());
  // r15 = the instance index's load from the two recorded words.
  B.buildDef(Sarvoth::ADD_LOAD_i32_II, Sarvoth::R15);
  addISAOperand(B, MachineOperand::CreateImm(Record.Imm[1]), 0);
  addISAOperand(B, MachineOperand::CreateImm(Record.Imm[0]), 0);
  B.finish(SarvothMod::Code(Sarvoth::lookupModifierName("pka")));
  MachineMemOperand *MMO = MF.getMachineMemOperand(MachinePointerInfo::getConstantPool(MF),
                                                   MachineMemOperand::MOLoad | MachineMemOperand::MOInvariant, 0,
                                                   Align(4));
  B.MI->addMemOperand(MF, MMO);
  // The instance register advances by it; it comes into the function.
  Register Instance = TRI->getSpecialReg(7);
  if (!Entry.isLiveIn(Instance))
    Entry.addLiveIn(MCRegister(Instance));
  B.buildDef(Sarvoth::FMA_IADD_i32_RR, Instance).addUse(Instance).addUse(Sarvoth::R15).finish(0);
}

bool SarvothInstrPatcher::runOnMachineFunction(MachineFunction &MF) {
  const auto &ST = MF.getSubtarget<SarvothSubtarget>();
  TII = ST.getInstrInfo();
  TRI = ST.getRegisterInfo();
  MRI = &MF.getRegInfo();
  InstanceIndexRecord InstanceIndex;
  bool Changed = false;
  for (MachineFunction::iterator BI = MF.begin(); BI != MF.end(); ++BI) {
    for (MachineBasicBlock::iterator I = BI->begin(); I != BI->end();) {
      MachineInstr &MI = *I++;
      // What a patch builds goes right after the instruction (and its bundle).
      aimBuilder(*BI, I == BI->end() ? nullptr : &*I);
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
      if (isViewportTransform(Base)) {
        if (MachineBasicBlock::iterator(MI) == BI->begin())
          continue;
        MachineBasicBlock *C = splitBefore(MI);
        Changed = true;
        BI = C->getIterator();
        I = std::next(BI->begin());
        continue;
      }
      if (isDualTextureForm(MI, Base, /*WithPairs=*/true)) {
        Changed |= patchDualTexture(MI);
        continue;
      }
      switch (Base) {
      case Sarvoth::PSEUDO_ATOM_PRE_C_RRRR:
        expandAtomicPreCompare(MI);
        Changed = true;
        break;
      case Sarvoth::FMA_PSEUDO_IMULD_RR:
        expandWideMultiply(MI);
        Changed = true;
        break;
      case Sarvoth::PSEUDO_MOV_i64:
      case Sarvoth::FMA_MOV_i64_R:
      case Sarvoth::FMA_MOV_i64_I:
        splitMove64(MI);
        Changed = true;
        break;
      case Sarvoth::FMA_FMAX_v2f16_RR:
      case Sarvoth::FMA_FMIN_v2f16_RR:
        Changed |= patchRepeatedSourceV2F16(MI, /*UnitMoveAllowed=*/false);
        break;
      case Sarvoth::FMA_FCMP_v2f16_RR:
      case Sarvoth::FMA_FADD_v2f16_RR:
        Changed |= patchRepeatedSourceV2F16(MI, /*UnitMoveAllowed=*/true);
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
      case Sarvoth::ADD_INSTANCE_INDEX_PRE_INC_III: {
        // Only the last one's immediates count; the prologue goes in once.
        for (unsigned K = 0; K < 3; ++K) {
          const MachineOperand *Src = operandOfRole(MI, sourceRole(K));
          InstanceIndex.Imm[K] = Src && Src->isImm() ? Src->getImm() : 0;
        }
        InstanceIndex.Found = true;
        MI.eraseFromParent();
        Changed = true;
        break;
      }
      default:
        break;
      }
    }
  }
  if (InstanceIndex.Found)
    insertInstanceIndexPrologue(MF, InstanceIndex);
  return Changed;
}
