//===- SarvothMIBuilder.h - Building GPU instructions by role ---*- C++ -*-===//
//
// The back end's builder of one machine instruction in instruction-set
// operand order: the caller starts an instruction in front of an insertion
// point, appends its definitions, then its sources one by one, and finishes
// it. The builder appends each source's modifier word, then the destination
// modifier word, and switches the instruction to the variant of its base
// opcode whose register and immediate sources match what was appended.
// Callers may so name any variant and pass registers and immediates freely.
//
//   buildMIBefore(B, Sarvoth::FMA_MOV_i32_I);
//   B.MI->addOperand(MachineOperand::CreateReg(R, /*isDef=*/true));
//   addISAOperand(B, MachineOperand::CreateImm(0), 0);
//   B.finish(0);
//
// SarvothInstrInfo owns one builder, made on first use; a pass aims it (block,
// insertion point, register info, context) before it builds.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHMIBUILDER_H
#define SARVOTH_SARVOTHMIBUILDER_H

#include "SarvothOperandRoles.h"

#include "llvm/CodeGen/Register.h"

#include <cstdint>

namespace llvm {
class LLVMContext;
class MachineBasicBlock;
class MachineFunction;
class MachineInstr;
class MachineOperand;
class MachineRegisterInfo;
class MCInstrDesc;
class SarvothInstrInfo;

class SarvothMIBuilder {
public:
  /// A builder with nothing aimed: no instruction, the cursor ended, the
  /// last instruction finished.
  SarvothMIBuilder() = default;

  /// Appends the destination modifier word (Modifier's encoding, or the
  /// defaults when it is 0, shifted left by 4) when the instruction has a
  /// destination modifier operand, then switches the instruction to the
  /// variant whose operand shape matches its sources. An instruction no
  /// variant matches is an internal error.
  SarvothMIBuilder &finish(uint16_t Modifier = 0);

  MachineFunction *MF = nullptr;
  MachineInstr *MI = nullptr;
  /// Where new instructions go: in front of InsertPt, or at the end of MBB
  /// when InsertPt is null.
  MachineBasicBlock *MBB = nullptr;
  MachineInstr *InsertPt = nullptr;
  const SarvothInstrInfo *TII = nullptr;
  const MCInstrDesc *Desc = nullptr;
  MachineRegisterInfo *MRI = nullptr;
  LLVMContext *Context = nullptr;
  /// Stands on the role of the next source to append.
  OperandRoleIterator Cursor{nullptr, OperandRoleIterator::Ended};
  /// The opcode whose modifier encoding is used, the final variant after
  /// finish.
  uint32_t Opcode = 0;
  bool Finished = true;
};

/// Creates an instruction of Opcode with the insertion point's debug location
/// and inserts it in front of the insertion point (inside its bundle when the
/// point is a bundle member other than the first) or at the end of the block;
/// the builder then stands on its first source.
SarvothMIBuilder &buildMIBefore(SarvothMIBuilder &B, unsigned Opcode);

/// Appends MO as the current source (registers as plain uses, immediates
/// without flags, anything else as given), then that source's modifier word
/// with Modifier (0: the defaults) when the opcode has one, and moves to the
/// next source.
SarvothMIBuilder &addISAOperand(SarvothMIBuilder &B, const MachineOperand &MO, uint16_t Modifier);
/// The same with a plain use of Reg.
SarvothMIBuilder &addISARegOperand(SarvothMIBuilder &B, Register Reg, uint16_t Modifier);

/// Builds, where B is aimed, an instruction of a clause's frame: CLAUSE_BEGIN
/// holding a new clause's header word, or a NOP finished with its default
/// destination modifier. Returns it.
MachineInstr *buildClauseInstr(SarvothMIBuilder &B, unsigned Opcode);

} // namespace llvm

#endif
