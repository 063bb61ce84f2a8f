//===- SarvothCustomInserter.cpp - Expanding pseudos after selection -----===//
//
// LLVM 14 runs the custom inserter in finalize-isel, once the whole function
// is selected: an expansion that splits its block hands back the
// continuation, where the pass resumes, and every use of a pseudo's result
// already exists when it is expanded.
//
//===----------------------------------------------------------------------===//

#include "SarvothCustomInserter.h"

#include "SarvothISelLowering.h"
#include "SarvothInstrInfo.h"
#include "SarvothSubtarget.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"

using namespace llvm;

Register PseudoExpansion::newReg32() const { return B.MRI->createVirtualRegister(&Sarvoth::GPRegsRegClass); }
Register PseudoExpansion::newReg64() const { return B.MRI->createVirtualRegister(&Sarvoth::GP64RegsRegClass); }

SmallVector<MachineBasicBlock *, 3> PseudoExpansion::split(unsigned Count) {
  MachineBasicBlock *Head = MI.getParent();
  MachineFunction &MF = *Head->getParent();
  MachineFunction::iterator Next = std::next(Head->getIterator());
  SmallVector<MachineBasicBlock *, 3> Blocks;
  for (unsigned I = 0; I < Count; ++I) {
    Blocks.push_back(MF.CreateMachineBasicBlock(Head->getBasicBlock()));
    MF.insert(Next, Blocks.back());
  }
  Continuation = Blocks.back();
  Continuation->splice(Continuation->end(), Head, std::next(MachineBasicBlock::iterator(MI)), Head->end());
  Continuation->transferSuccessorsAndUpdatePHIs(Head);
  return Blocks;
}

void PseudoExpansion::emitInto(MachineBasicBlock *Block) const {
  B.MBB = Block;
  B.InsertPt = nullptr;
}

void PseudoExpansion::jumpTo(MachineBasicBlock *Target) const {
  buildMIBefore(B, Sarvoth::ADD_JUMP_I);
  B.MI->addOperand(*B.MF, MachineOperand::CreateMBB(Target));
  B.finish(0).finish(0);
  B.MBB->addSuccessor(Target);
}

void PseudoExpansion::enterContinuation() const {
  B.MBB = Continuation;
  B.InsertPt = Continuation->empty() ? nullptr : &Continuation->front();
}

const CustomInserterEntry *llvm::findCustomInserter(unsigned Opcode) {
  for (ArrayRef<CustomInserterEntry> Family : {getIntegerExpansions()})
    for (const CustomInserterEntry &E : Family)
      if (E.Opcode == Opcode)
        return &E;
  return nullptr;
}

MachineBasicBlock *SarvothTargetLowering::EmitInstrWithCustomInserter(MachineInstr &MI,
                                                                      MachineBasicBlock *MBB) const {
  const CustomInserterEntry *Entry = findCustomInserter(MI.getOpcode());
  if (!Entry)
    return MBB;
  MachineFunction &MF = *MBB->getParent();
  const auto &TII = *static_cast<const SarvothInstrInfo *>(MF.getSubtarget().getInstrInfo());
  SarvothMIBuilder &B = TII.getMIBuilder();
  B.MF = &MF;
  B.MBB = MBB;
  B.InsertPt = &MI;
  B.TII = &TII;
  B.MRI = &MF.getRegInfo();
  B.Context = &MF.getFunction().getContext();

  PseudoExpansion E(B, MI, MF.getSubtarget<SarvothSubtarget>());
  Entry->Expand(E);
  MI.eraseFromParent();
  return E.Continuation ? E.Continuation : MBB;
}
