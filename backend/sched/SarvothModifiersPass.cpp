//===- SarvothModifiersPass.cpp - Default modifier words ------------------===//
//
// Selection leaves the placeholder UnsetModifierWord in modifier operands it
// had nothing to say about. This pass replaces every placeholder by the
// default word of the operand's role, so that later passes and the encoder
// only ever read real modifier words. The destination modifier holds its
// word shifted left by 4. Words already set, 0 included, are kept.
//
//===----------------------------------------------------------------------===//

#include "SarvothMIRPasses.h"
#include "SarvothModifiers.h"
#include "SarvothOperandRoles.h"

#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/InitializePasses.h"

using namespace llvm;

#define DEBUG_TYPE "SarvothModifiers"

namespace {
class SarvothModifiers : public MachineFunctionPass {
public:
  static char ID;

  SarvothModifiers() : MachineFunctionPass(ID) { initializeSarvothModifiersPass(*PassRegistry::getPassRegistry()); }

  StringRef getPassName() const override { return "SarvothModifiers"; }
  bool runOnMachineFunction(MachineFunction &MF) override;
};
} // namespace

char SarvothModifiers::ID = 0;

INITIALIZE_PASS(SarvothModifiers, DEBUG_TYPE, "Sarvoth Modifiers", false, false)

FunctionPass *llvm::createSarvothModifiersPass() { return new SarvothModifiers(); }

/// The operand the iterator stands on when it holds the placeholder.
static MachineOperand *placeholderAt(MachineInstr &MI, const OperandRoleIterator &It) {
  if (It.atEnd() || It.getIndex() >= MI.getNumOperands())
    return nullptr;
  MachineOperand &MO = MI.getOperand(It.getIndex());
  return MO.isImm() && uint64_t(MO.getImm()) == Sarvoth::UnsetModifierWord ? &MO : nullptr;
}

bool llvm::Sarvoth::fillDefaultModifiers(MachineInstr &MI) {
  if (!hasOpcodeRow(MI.getOpcode()))
    return false;
  const MCInstrDesc *Desc = &MI.getDesc();
  bool Changed = false;
  for (OperandRoleIterator It(Desc, OperandRoleIterator::SourceModifiers); !It.atEnd(); ++It)
    if (MachineOperand *MO = placeholderAt(MI, It)) {
      MO->setImm(getDefaultModifierWord(It));
      Changed = true;
    }
  OperandRoleIterator Dst(Desc, OperandRoleIterator::DestinationModifier);
  if (MachineOperand *MO = placeholderAt(MI, Dst)) {
    MO->setImm(getDefaultModifierWord(Dst) << 4);
    Changed = true;
  }
  return Changed;
}

bool SarvothModifiers::runOnMachineFunction(MachineFunction &MF) {
  for (MachineBasicBlock &MBB : MF)
    for (MachineInstr &MI : MBB.instrs())
      Sarvoth::fillDefaultModifiers(MI);
  // Only immediates change: no analysis is invalidated.
  return false;
}
