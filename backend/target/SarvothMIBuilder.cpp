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
#include "llvm/Support/ErrorHandling.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;

/// The encoded word of a modifier role of the builder's opcode: the given
/// modifier with every other field at its default, or all defaults.
static uint64_t encodeRoleWord(const SarvothMIBuilder &B, OperandRole Role, uint16_t Modifier) {
  uint64_t Word = 0;
  Sarvoth::ModifierRoleCursor Cursor(Sarvoth::getAvailableOpcode(B.Opcode, B.MBB->getParent()->getSubtarget()), Role);
  Sarvoth::encodeModifiers(Cursor, &Modifier, Modifier ? 1 : 0, Word, /*FillDefaults=*/true);
  return Word;
}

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
  B.Cursor = OperandRoleIterator(B.Desc, OperandRoleIterator::Sources);
  B.Finished = false;
  return B;
}

SarvothMIBuilder &llvm::addISAOperand(SarvothMIBuilder &B, const MachineOperand &MO, uint16_t Modifier) {
  MachineInstr &MI = *B.MI;
  if (MO.isReg())
    MI.addOperand(*B.MF, MachineOperand::CreateReg(MO.getReg(), /*isDef=*/false));
  else if (MO.isImm())
    MI.addOperand(*B.MF, MachineOperand::CreateImm(MO.getImm()));
  else
    MI.addOperand(*B.MF, MO);

  OperandRole Role = B.Cursor.getRole();
  if (!B.Cursor.atEnd() && Role >= OperandRole::Src0 && Role <= OperandRole::Src5) {
    OperandRole ModRole = sourceModifierRole(unsigned(Role) - unsigned(OperandRole::Src0));
    OperandRoleIterator Probe(B.Desc, OperandRoleIterator::All, ModRole);
    if (!Probe.atEnd() && Probe.getRole() == ModRole)
      MI.addOperand(*B.MF, MachineOperand::CreateImm(int64_t(encodeRoleWord(B, ModRole, Modifier))));
  }
  B.Cursor.advance();
  return B;
}

SarvothMIBuilder &llvm::addISARegOperand(SarvothMIBuilder &B, Register Reg, uint16_t Modifier) {
  return addISAOperand(B, MachineOperand::CreateReg(Reg, /*isDef=*/false), Modifier);
}

MachineInstr *llvm::buildClauseInstr(SarvothMIBuilder &B, unsigned Opcode) {
  buildMIBefore(B, Opcode);
  if (Opcode == Sarvoth::CLAUSE_BEGIN) {
    addISAOperand(B, MachineOperand::CreateImm(int64_t(ShaderFlow::getDefaultHeader())), 0);
    B.Finished = true;
  } else {
    B.finish(0);
  }
  return B.MI;
}

SarvothMIBuilder &SarvothMIBuilder::finish(uint16_t Modifier) {
  if (OperandRoleIterator::indexOfRole(*Desc, OperandRole::DstMod) >= 0)
    MI->addOperand(*MF, MachineOperand::CreateImm(int64_t(encodeRoleWord(*this, OperandRole::DstMod, Modifier) << 4)));
  if (Sarvoth::hasOpcodeRow(MI->getOpcode())) {
    unsigned Shape = Sarvoth::getOperandShape(*MI);
    unsigned Chosen = Sarvoth::INSTRUCTION_LIST_END;
    for (Sarvoth::OpcodeVariantCursor C(MI->getOpcode()); C.valid(); C.next())
      if (C.getShape().first == Shape) {
        Chosen = C.getOpcode();
        break;
      }
    if (Chosen == Sarvoth::INSTRUCTION_LIST_END) {
      std::string Text;
      raw_string_ostream(Text) << "no form of " << TII->getName(MI->getOpcode()) << " takes sources of shape 0x"
                               << utohexstr(Shape);
      report_fatal_error(Twine("internal compiler error: ") + Text, false);
    }
    MI->setDesc(TII->get(Chosen));
    Opcode = Chosen;
    Desc = &MI->getDesc();
  }
  Finished = true;
  return *this;
}
