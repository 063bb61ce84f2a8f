//===- SarvothCustomInserter.h - Expanding pseudos after selection -*- C++ -*-===//
//
// The pieces the custom inserter's expansion families share: the pseudo
// being expanded with the builder aimed in front of it, the splitting of its
// block into a diamond, and the table of each family.
//
// A pseudo's operand 0 is its result (its first source when it has none);
// its sources follow at operands 1, 3, 5... each followed by its modifier
// word, and the destination modifier word ends it.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHCUSTOMINSERTER_H
#define SARVOTH_SARVOTHCUSTOMINSERTER_H

#include "SarvothMIBuilder.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/MachineInstr.h"

namespace llvm {
class SarvothSubtarget;

struct PseudoExpansion {
  PseudoExpansion(SarvothMIBuilder &B, MachineInstr &MI, const SarvothSubtarget &ST) : B(B), MI(MI), ST(ST) {}

  Register dst() const { return MI.getOperand(0).getReg(); }
  /// Source K (operand 1 + 2K).
  const MachineOperand &src(unsigned K) const { return MI.getOperand(1 + 2 * K); }
  Register srcReg(unsigned K) const { return src(K).getReg(); }

  Register newReg32() const;
  Register newReg64() const;

  /// Splits the pseudo's block: Count new blocks follow it in creation order,
  /// the last being the continuation, which takes everything behind the
  /// pseudo and the block's successors. The builder stays in front of the
  /// pseudo. Returns the new blocks.
  SmallVector<MachineBasicBlock *, 3> split(unsigned Count);
  /// Aims the builder at the end of Block.
  void emitInto(MachineBasicBlock *Block) const;
  /// Ends the builder's block with ADD_JUMP_I to Target, its successor.
  void jumpTo(MachineBasicBlock *Target) const;
  /// Aims the builder at the start of the continuation, where the PHIs go.
  void enterContinuation() const;

  SarvothMIBuilder &B;
  MachineInstr &MI;
  const SarvothSubtarget &ST;
  /// The block where selection continues, once the expansion split.
  MachineBasicBlock *Continuation = nullptr;
};

/// One row of a family's table: a pseudo and the expansion that replaces it.
struct CustomInserterEntry {
  unsigned Opcode;
  void (*Expand)(PseudoExpansion &E);
};

/// The tables of the families, one per file.
ArrayRef<CustomInserterEntry> getIntegerExpansions();

/// The expansion of Opcode; null for an opcode without one.
const CustomInserterEntry *findCustomInserter(unsigned Opcode);

} // namespace llvm

#endif
