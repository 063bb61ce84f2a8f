//===- SarvothMIBuilder.cpp - Building GPU instructions by role -----------===//

#include "SarvothMIBuilder.h"

#include "SarvothClauseLimits.h"
#include "SarvothISAInfo.h"
#include "SarvothInstrInfo.h"
#include "SarvothModifiers.h"
#include "SarvothShaderFlow.h"

#include "llvm/ADT/StringExtras.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/Support/ErrorHandling.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;

/// The encoded word of a modifier role of the builder's opcode: the given
/// modifiers (zeros skipped) with every other field at its default.
static uint64_t encodeRoleWord(const SarvothMIBuilder &B, OperandRole Role, uint16_t M1, uint16_t M2 = 0) {
  // Zeros are dropped and the rest moved to the front: M1 = 0 with M2 = 120 gives Codes[0] = 120
  // and N = 1, so either argument may be left out.
  uint16_t Codes[2];
  unsigned N = 0;
  for (uint16_t M : {M1, M2})
    if (M)
      Codes[N++] = M;
  uint64_t Word = 0;
  // The encoding is looked up for the opcode that the function's subtarget provides, so MBB must
  // already belong to a function.
  Sarvoth::ModifierRoleCursor Cursor(Sarvoth::getAvailableOpcode(B.Opcode, B.MBB->getParent()->getSubtarget()), Role);
  // A true first member means the codes could not be encoded. That ends compilation here, with the
  // opcode, the modifier names and the role in the message.
  if (Sarvoth::encodeModifiers(Cursor, Codes, N, Word, /*FillDefaults=*/true).first) {
    // A code the role does not take would silently leave the word at zero.
    std::string Text;
    raw_string_ostream OS(Text);
    OS << B.TII->getName(B.Opcode) << " does not take modifiers";
    for (unsigned I = 0; I < N; ++I)
      OS << " " << Sarvoth::getModifierName(Codes[I]);
    OS << " in " << Role;
    report_fatal_error(Twine("internal compiler error: ") + OS.str(), false);
  }
  return Word;
}

/// Whether the builder's instruction has the modifier role Role.
static bool hasModifierRole(const SarvothMIBuilder &B, OperandRole Role) {
  // Not being at the end is not proof enough that the role exists; the role the probe stands on
  // has to match as well.
  OperandRoleIterator Probe(B.Desc, OperandRoleIterator::All, Role);
  return !Probe.atEnd() && Probe.getRole() == Role;
}

/// Appends MO as the current source, then its modifier word with the codes
/// given when the instruction has one, and moves to the next source.
static SarvothMIBuilder &appendSource(SarvothMIBuilder &B, const MachineOperand &MO, uint16_t M1, uint16_t M2 = 0) {
  // The operand is rebuilt instead of copied because MO may come from another instruction, where
  // flags such as kill or def were true but would be false here. The register and its sub-register
  // index are kept.
  MachineInstr &MI = *B.MI;
  if (MO.isReg())
    MI.addOperand(*B.MF, MachineOperand::CreateReg(MO.getReg(), /*isDef=*/false, /*isImp=*/false, /*isKill=*/false,
                                                   /*isDead=*/false, /*isUndef=*/false, /*isEarlyClobber=*/false,
                                                   MO.getSubReg()));
  else if (MO.isImm())
    MI.addOperand(*B.MF, MachineOperand::CreateImm(MO.getImm()));
  else
    MI.addOperand(*B.MF, MO);

  // The role is read before the cursor advances, and it selects the matching modifier role: Src2
  // gives index 2. An operand appended when the cursor has ended, or stands outside Src0 to Src5,
  // gets no modifier word.
  OperandRole Role = B.Cursor.getRole();
  if (!B.Cursor.atEnd() && Role >= OperandRole::Src0 && Role <= OperandRole::Src5) {
    OperandRole ModRole = sourceModifierRole(unsigned(Role) - unsigned(OperandRole::Src0));
    // Codes given for a source without a modifier role are dropped silently, while codes that an
    // existing role rejects are fatal in encodeRoleWord.
    if (hasModifierRole(B, ModRole))
      MI.addOperand(*B.MF, MachineOperand::CreateImm(int64_t(encodeRoleWord(B, ModRole, M1, M2))));
  }
  // The cursor follows the order of the calls, not the operands themselves, so sources must be
  // appended in role order.
  B.Cursor.advance();
  return B;
}

static MachineOperand use(Register Reg, unsigned SubReg = 0) {
  return MachineOperand::CreateReg(Reg, /*isDef=*/false, false, false, false, false, false, SubReg);
}

// Reads MBB, InsertPt and TII, which must be aimed beforehand, and resets the per-instruction
// state (MI, Opcode, Desc, Cursor, Finished). InsertPt stays where it is, so successive calls
// place their instructions in program order in front of it.
SarvothMIBuilder &llvm::buildMIBefore(SarvothMIBuilder &B, unsigned Opcode) {
  MachineBasicBlock &MBB = *B.MBB;
  MachineFunction &MF = *MBB.getParent();
  const MCInstrDesc &Desc = B.TII->get(Opcode);
  MachineInstr *P = B.InsertPt;
  MachineInstr *MI = MF.CreateMachineInstr(Desc, P ? P->getDebugLoc() : DebugLoc());
  if (!P)
    MBB.insert(MBB.instr_end(), MI);
  else if (P->isBundledWithPred())
    MBB.insert(P->getIterator(), MI); // joins P's bundle
  else
    MBB.insert(MachineBasicBlock::iterator(P), MI); // before P, or before the whole bundle P heads
  B.MF = &MF;
  B.MI = MI;
  B.Opcode = Opcode;
  B.Desc = &getSarvothISAInfo().getInstrDesc(Opcode);
  // Definitions are added to MI directly and do not move this cursor, so it can stand on the first
  // source from the start.
  B.Cursor = OperandRoleIterator(B.Desc, OperandRoleIterator::Sources);
  B.Finished = false;
  return B;
}

SarvothMIBuilder &llvm::addISAOperand(SarvothMIBuilder &B, const MachineOperand &MO, uint16_t Modifier) {
  return appendSource(B, MO, Modifier);
}

SarvothMIBuilder &llvm::addISARegOperand(SarvothMIBuilder &B, Register Reg, uint16_t Modifier) {
  return addISAOperand(B, MachineOperand::CreateReg(Reg, /*isDef=*/false), Modifier);
}

MachineInstr *llvm::buildClauseInstr(SarvothMIBuilder &B, unsigned Opcode) {
  buildMIBefore(B, Opcode);
  if (Opcode == Sarvoth::CLAUSE_BEGIN) {
    addISAOperand(B, MachineOperand::CreateImm(int64_t(ShaderFlow::getDefaultHeader())), 0);
    // The header word completes the instruction, so it is marked finished by hand; finish is not
    // called, and no destination modifier word or variant choice follows.
    B.Finished = true;
  } else {
    B.finish(0);
  }
  return B.MI;
}

SarvothMIBuilder &SarvothMIBuilder::buildDef(unsigned Opc, Register Reg) {
  buildMIBefore(*this, Opc);
  MI->addOperand(*MF, MachineOperand::CreateReg(Reg, /*isDef=*/true));
  return *this;
}

// Reg is written before buildDef reads it. For a width class other than 0 or 1 it is left
// untouched, so the caller must have put a valid register there.
SarvothMIBuilder &SarvothMIBuilder::buildNewDef(unsigned Opc, Register &Reg) {
  switch (getSarvothISAInfo().getClauseWidthClass(Opc)) {
  case 0:
    Reg = MRI->createVirtualRegister(&Sarvoth::GPRegsRegClass);
    break;
  case 1:
    Reg = MRI->createVirtualRegister(&Sarvoth::GP64RegsRegClass);
    break;
  default:
    break;
  }
  return buildDef(Opc, Reg);
}

SarvothMIBuilder &SarvothMIBuilder::buildPHI(Register Result, Register R1, MachineBasicBlock *B1, Register R2,
                                             MachineBasicBlock *B2) {
  buildMIBefore(*this, TargetOpcode::PHI);
  MachineInstrBuilder(*MF, MI).addDef(Result).addReg(R1).addMBB(B1).addReg(R2).addMBB(B2);
  // The operands are complete at this point, so the cursor is ended and finish must not be called.
  // As with other PHIs, the insertion point must lie among those at the head of the block.
  Cursor = OperandRoleIterator(nullptr, OperandRoleIterator::Ended);
  Finished = true;
  return *this;
}

SarvothMIBuilder &SarvothMIBuilder::addUse(Register Reg) { return appendSource(*this, use(Reg), 0); }

SarvothMIBuilder &SarvothMIBuilder::addNegUse(Register Reg) {
  return appendSource(*this, use(Reg), uint16_t(Sarvoth::lookupModifierName("neg")));
}

SarvothMIBuilder &SarvothMIBuilder::addLoUse(Register Reg, uint16_t Modifier) {
  return appendSource(*this, use(Reg, Sarvoth::subreg_0), Modifier);
}

SarvothMIBuilder &SarvothMIBuilder::addHiUse(Register Reg, uint16_t Modifier) {
  return appendSource(*this, use(Reg, Sarvoth::subreg_1), Modifier);
}

// A machine operand stores its sub-register index in 12 bits, so higher bits are cut off: 0x1003
// reads index 3.
SarvothMIBuilder &SarvothMIBuilder::addSubRegUse(Register Reg, unsigned SubReg, uint16_t Modifier) {
  return appendSource(*this, use(Reg, SubReg & 0xFFF), Modifier);
}

SarvothMIBuilder &SarvothMIBuilder::addImm(int64_t Value) {
  return appendSource(*this, MachineOperand::CreateImm(Value), 0);
}

// The constant is created in Context, which must be set. It is neither a register nor an integer
// immediate, so appendSource adds it unchanged.
SarvothMIBuilder &SarvothMIBuilder::addFloatImm(float Value) {
  return appendSource(*this, MachineOperand::CreateFPImm(ConstantFP::get(*Context, APFloat(Value))), 0);
}

SarvothMIBuilder &SarvothMIBuilder::addDoubleImm(double Value) {
  return appendSource(*this, MachineOperand::CreateFPImm(ConstantFP::get(*Context, APFloat(Value))), 0);
}

SarvothMIBuilder &SarvothMIBuilder::addSourceModifiers(OperandRole Role, uint16_t M1, uint16_t M2) {
  if (hasModifierRole(*this, Role))
    MI->addOperand(*MF, MachineOperand::CreateImm(int64_t(encodeRoleWord(*this, Role, M1, M2))));
  return *this;
}

unsigned Sarvoth::findShapeVariant(const MachineInstr &MI) {
  // The shape comes from the operands MI holds now, so the sources must be appended before this is
  // called.
  unsigned Shape = getOperandShape(MI);
  for (OpcodeVariantCursor C(MI.getOpcode()); C.valid(); C.next())
    if (C.getShape().first == Shape)
      return C.getOpcode();
  return INSTRUCTION_LIST_END;
}

/// Switches the builder's instruction to the first form of its base opcode,
/// base first, whose register and immediate sources are those appended.
static void pickVariant(SarvothMIBuilder &B) {
  MachineInstr &MI = *B.MI;
  // An opcode without a row has no forms to choose from; it keeps its descriptor and is just
  // marked finished.
  if (Sarvoth::hasOpcodeRow(MI.getOpcode())) {
    unsigned Chosen = Sarvoth::findShapeVariant(MI);
    if (Chosen == Sarvoth::INSTRUCTION_LIST_END) {
      std::string Text;
      raw_string_ostream(Text) << "no form of " << B.TII->getName(MI.getOpcode()) << " takes sources of shape 0x"
                               << utohexstr(Sarvoth::getOperandShape(MI));
      report_fatal_error(Twine("internal compiler error: ") + Text, false);
    }
    // Only the descriptor changes. Operands and modifier words already appended stay as they are,
    // so the forms of one base opcode must agree on their layout.
    MI.setDesc(B.TII->get(Chosen));
    B.Opcode = Chosen;
    B.Desc = &MI.getDesc();
  }
  B.Finished = true;
}

SarvothMIBuilder &SarvothMIBuilder::finish(uint16_t Modifier) {
  // The word is encoded before pickVariant replaces Opcode, so it follows the opcode the caller
  // started with. The shift leaves the low four bits zero: an encoded 0x3 is stored as 0x30.
  if (OperandRoleIterator::indexOfRole(*Desc, OperandRole::DstMod) >= 0)
    MI->addOperand(*MF, MachineOperand::CreateImm(int64_t(encodeRoleWord(*this, OperandRole::DstMod, Modifier) << 4)));
  pickVariant(*this);
  return *this;
}

// The destination modifier role is not tested here, so the opcode must have one.
SarvothMIBuilder &SarvothMIBuilder::finish2(uint16_t M1, uint16_t M2) {
  MI->addOperand(*MF, MachineOperand::CreateImm(int64_t(encodeRoleWord(*this, OperandRole::DstMod, M1, M2) << 4)));
  pickVariant(*this);
  return *this;
}

// Turns a table of steps into instructions, one per step in table order, all in front of the same
// insertion point. A temporary must be the result of an earlier step before a later one reads it,
// and Temps must be longer than the highest number used.
SarvothMIBuilder &SarvothMIBuilder::emitSteps(ArrayRef<SarvothSeq::Step> Steps, Register D, ArrayRef<Register> Inputs,
                                              MutableArrayRef<Register> Temps, unsigned InputSubReg) {
  using SarvothSeq::Source;
  for (const SarvothSeq::Step &S : Steps) {
    // Result 64 or above gets a register pair whatever the opcode's width, 1 to 63 a register
    // sized by the opcode, and 0 defines D. The new register is stored in Temps, where later steps
    // find it.
    if (S.Result >= SarvothSeq::FirstPairTemp)
      buildDef(S.Opcode, Temps[S.Result] = MRI->createVirtualRegister(&Sarvoth::GP64RegsRegClass));
    else if (S.Result)
      buildNewDef(S.Opcode, Temps[S.Result]);
    else
      buildDef(S.Opcode, D);
    // All five slots are visited in order. Unused ones are Absent by default and append nothing,
    // so the cursor does not move for them.
    for (const Source &Src : S.Sources) {
      switch (Src.K) {
      case Source::Absent:
        break;
      case Source::Input:
      case Source::Temp: {
        bool In = Src.K == Source::Input;
        Register Reg = In ? Inputs[Src.Index] : Temps[Src.Index];
        // The step's own sub-register wins, then InputSubReg for inputs; temporaries are otherwise
        // read whole. With InputSubReg = 1, in(0) reads index 1, hi(in(0)) reads index 3 and t(2)
        // reads index 0.
        unsigned Sub = Src.SubReg ? Src.SubReg : In ? InputSubReg : 0;
        appendSource(*this, use(Reg, Sub), Src.Modifier, Src.Modifier2);
        break;
      }
      case Source::Imm:
        appendSource(*this, MachineOperand::CreateImm(Src.Value), Src.Modifier, Src.Modifier2);
        break;
      case Source::FloatImm:
        addFloatImm(Src.Float);
        break;
      }
    }
    // A second modifier selects finish2, which appends the word unconditionally. Other steps go
    // through finish, which also suits opcodes without a destination modifier operand.
    if (S.DstMods[1])
      finish2(S.DstMods[0], S.DstMods[1]);
    else
      finish(S.DstMods[0]);
  }
  return *this;
}
