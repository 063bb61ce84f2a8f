//===- SarvothPostRAUtils.h - Machine utilities of clause forming -*- C++ -*-===//
//
// Two small helpers the post-RA scheduler calls: one cleans a block before it
// is packed into clauses, the other orders two instructions by the numbers
// the scheduler keeps for them.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_IR_SARVOTHPOSTRAUTILS_H
#define SARVOTH_IR_SARVOTHPOSTRAUTILS_H

#include "llvm/ADT/DenseMap.h"

namespace llvm {
class MachineBasicBlock;
class MachineInstr;

/// Removes the implicit register operands that would only make false
/// dependences, and erases KILL markers. An implicit operand stays when its
/// register is HiddenReg, or on calls (a bundle head counts its bundle), the
/// three call opcodes, and instructions of message kind 2 (blend) or 5
/// (viewport transform). Bundled instructions are walked too. True when
/// anything was removed.
bool stripKillsAndImplicitDefs(MachineBasicBlock &MBB);

/// 1 when A comes first by Order, 2 when B does, 0 when they are equal or
/// neither is numbered; an instruction that is numbered comes before one that
/// is not.
unsigned compareInstrOrder(const DenseMap<const MachineInstr *, unsigned> &Order, const MachineInstr *A,
                           const MachineInstr *B);
} // namespace llvm

#endif
