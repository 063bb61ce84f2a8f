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
#include "llvm/ADT/Optional.h"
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
  /// Ends the builder's block with a branch of Opcode on Value (read through
  /// SubReg) against Bound (none for a branch on zero) with Condition to
  /// Taken, then a jump to Other; both become successors.
  void branch(unsigned Opcode, Register Value, unsigned SubReg, Optional<float> Bound, uint16_t Condition,
              MachineBasicBlock *Taken, MachineBasicBlock *Other) const;
  /// Aims the builder at the start of the continuation, where the PHIs go.
  void enterContinuation() const;

  SarvothMIBuilder &B;
  MachineInstr &MI;
  const SarvothSubtarget &ST;
  /// The block where selection continues, once the expansion split.
  MachineBasicBlock *Continuation = nullptr;
};

namespace SarvothSeq {
/// Rows of an expansion's table that stand for a builder call, not one
/// instruction: the shared sequences (their result, their first source),
/// a 32-bit value widened to fp64 (IMPLICIT_DEF, INSERT_SUBREG at
/// subreg_0, FMA_F32_TO_F64_R), and a tuple packed from its 32-bit parts
/// in order (IMPLICIT_DEF of the result's class, then INSERT_SUBREG of each,
/// read through its sub-register).
enum CallOpcode : uint16_t {
  FirstCall = 0xFF00,
  CallRecip = FirstCall,
  CallRsqrt,
  CallRsqrtLo,
  CallLog1p,
  CallExpm1,
  CallWiden,
  CallPack,
};
} // namespace SarvothSeq

/// Appends an expansion's rows where the builder is aimed, as
/// SarvothMIBuilder::emitSteps does, with the call rows carried out.
void emitRows(SarvothMIBuilder &B, ArrayRef<SarvothSeq::Step> Rows, Register D, ArrayRef<Register> Inputs,
              MutableArrayRef<Register> Temps);

/// emitRows on the pseudo's sources x and y (inputs 0 and 1), then Extra.
void emitPseudoRows(PseudoExpansion &E, ArrayRef<SarvothSeq::Step> Rows, MutableArrayRef<Register> Temps,
                    ArrayRef<Register> Extra = {});

/// Splits the expansion into two paths that meet in the continuation: a
/// branch of Opcode on Value (through SubReg) against Bound with Condition
/// goes to the taken path's block, else to the other's; the other path's rows
/// are emitted first, each path then joins the continuation, where the
/// builder ends. TakenLaidOutFirst puts the taken path's block first in the
/// layout. Returns the blocks of the taken and the other path.
std::pair<MachineBasicBlock *, MachineBasicBlock *>
emitTwoPaths(PseudoExpansion &E, unsigned Opcode, Register Value, unsigned SubReg, Optional<float> Bound,
             uint16_t Condition, ArrayRef<SarvothSeq::Step> TakenRows, ArrayRef<SarvothSeq::Step> OtherRows,
             MutableArrayRef<Register> Temps, bool TakenLaidOutFirst = false);

/// An expansion that is its step tables in order, sharing temporaries.
template <const auto &...Parts> void expandRows(PseudoExpansion &E) {
  Register Temps[SarvothSeq::NumTemps];
  (emitPseudoRows(E, Parts, Temps), ...);
}

/// Rows With where the subtarget has Feature, else Without.
template <bool (SarvothSubtarget::*Feature)() const, const auto &With, const auto &Without>
void expandByFeature(PseudoExpansion &E) {
  Register Temps[SarvothSeq::NumTemps];
  emitPseudoRows(E, (E.ST.*Feature)() ? makeArrayRef(With) : makeArrayRef(Without), Temps);
}

/// One row of a family's table: a pseudo and the expansion that replaces it.
struct CustomInserterEntry {
  unsigned Opcode;
  void (*Expand)(PseudoExpansion &E);
};

/// The tables of the families, one per file.
ArrayRef<CustomInserterEntry> getIntegerExpansions();
ArrayRef<CustomInserterEntry> getConversionExpansions();
ArrayRef<CustomInserterEntry> getDivisionExpansions();
ArrayRef<CustomInserterEntry> getExpLogExpansions();
ArrayRef<CustomInserterEntry> getSinCosExpansions();
ArrayRef<CustomInserterEntry> getInverseTrigExpansions();
ArrayRef<CustomInserterEntry> getAtomicExpansions();
ArrayRef<CustomInserterEntry> getGraphicsExpansions();

/// The straight-line step tables of the families.
ArrayRef<SarvothSeq::Sequence> getConversionSequences();
ArrayRef<SarvothSeq::Sequence> getDivisionSequences();
ArrayRef<SarvothSeq::Sequence> getExpLogSequences();
ArrayRef<SarvothSeq::Sequence> getSinCosSequences();
ArrayRef<SarvothSeq::Sequence> getInverseTrigSequences();
ArrayRef<SarvothSeq::Sequence> getGraphicsSequences();
/// Every family's step tables, for the test that encodes every row.
SmallVector<SarvothSeq::Sequence, 32> getExpansionSequences();

/// The expansion of Opcode; null for an opcode without one.
const CustomInserterEntry *findCustomInserter(unsigned Opcode);

} // namespace llvm

#endif
