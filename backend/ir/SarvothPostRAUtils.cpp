//===- SarvothPostRAUtils.cpp - Machine utilities of clause forming -------===//

#include "SarvothPostRAUtils.h"

#include "SarvothISAInfo.h"
#include "SarvothInstrProperties.h"

#include "llvm/CodeGen/MachineBasicBlock.h"
#include "llvm/CodeGen/MachineInstr.h"

using namespace llvm;

/// Whether an instruction's implicit operands carry real dependences.
static bool keepsImplicitOperands(const MachineInstr &MI) {
  unsigned Base = getSarvothISAInfo().getBaseOpcode(MI.getOpcode());
  if (Base == Sarvoth::ADD_CALL_NOSTACK_R || Base == Sarvoth::FMA_and_ADD_CALL_i64_RRR ||
      Base == Sarvoth::FMA_and_ADD_CALL_i32_RR)
    return true;
  // Only the bundle head asks about the whole bundle, so a call anywhere inside makes the head
  // keep its implicit operands; other instructions answer for themselves.
  bool Head = MI.isBundledWithSucc() && !MI.isBundledWithPred();
  if (MI.isCall(Head ? MachineInstr::AnyInBundle : MachineInstr::IgnoreBundle))
    return true;
  unsigned Kind = Sarvoth::getInstrProperties(MI) & 0x1F;
  return Kind == 2 || Kind == 5;
}

bool llvm::stripKillsAndImplicitDefs(MachineBasicBlock &MBB) {
  bool Changed = false;
  // Instruction iterators also visit bundle members, and stepping before the body runs keeps the
  // walk valid when MI is erased.
  for (MachineBasicBlock::instr_iterator I = MBB.instr_begin(), E = MBB.instr_end(); I != E;) {
    MachineInstr &MI = *I++;
    if (!keepsImplicitOperands(MI)) {
      // Counting down means a removal shifts only operands already visited.
      for (unsigned Index = MI.getNumOperands(); Index-- > 0;) {
        const MachineOperand &MO = MI.getOperand(Index);
        if (MO.isReg() && MO.isImplicit() && MO.getReg() != Sarvoth::HiddenReg) {
          if (MO.isTied())
            MI.untieRegOperand(Index);
          MI.RemoveOperand(Index);
          Changed = true;
        }
      }
    }
    // Erasing from the bundle removes this instruction alone and leaves its bundle neighbours in
    // place.
    if (MI.getOpcode() == TargetOpcode::KILL) {
      MI.eraseFromBundle();
      Changed = true;
    }
  }
  return Changed;
}

// Returns 1 if A comes first, 2 if B does, and 0 if undecided: positions 3 and 7 give 1.
unsigned llvm::compareInstrOrder(const DenseMap<const MachineInstr *, unsigned> &Order, const MachineInstr *A,
                                 const MachineInstr *B) {
  auto IA = Order.find(A), IB = Order.find(B);
  bool HasA = IA != Order.end(), HasB = IB != Order.end();
  if (HasA && HasB)
    return IA->second < IB->second ? 1 : IB->second < IA->second ? 2 : 0;
  // An instruction in the map precedes one absent from it; two absent ones tie.
  return HasA ? 1 : HasB ? 2 : 0;
}
