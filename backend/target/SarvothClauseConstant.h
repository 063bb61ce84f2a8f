//===- SarvothClauseConstant.h - Constants of clause operands ---*- C++ -*-===//
//
// A clause embeds a few 64-bit constants that its instructions read instead
// of registers. Every source operand that is not a register needs one, unless
// the FMA unit reads it for nothing. ClauseConstant is how the clause-forming
// passes see such an operand: a decoded kind and value beside the whole
// machine operand.
//
// Other parts of the back end know collectInstrConstants as the assignment of
// operand constants and isFreeZeroOperand as the test whether a constant is
// allowed in a slot; the names here hold.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHCLAUSECONSTANT_H
#define SARVOTH_SARVOTHCLAUSECONSTANT_H

#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/MachineOperand.h"

#include <cstdint>

namespace llvm {
class MachineInstr;
class TargetRegisterInfo;
class raw_ostream;

/// On a non-register operand, target flag 1 reads the low word of a 64-bit
/// value (".w0"), 2 the high word (".w1").
namespace SarvothOperandFlags {
enum : unsigned { LowWord = 1, HighWord = 2 };
} // namespace SarvothOperandFlags

struct ClauseConstant {
  enum Kind : uint32_t { Immediate = 0, FAUValue = 1, OtherOperand = 2, ExternalReference = 3 };

  explicit ClauseConstant(const MachineOperand &MO) : Operand(MO) {}
  ClauseConstant(const MachineOperand &MO, uint32_t Kind, uint64_t Value)
      : Kind(Kind), Operand(MO), Value(Value) {}

  /// Immediates by their bits, uniform and special values by their FAU
  /// selector, declared external globals as references, the rest as other
  /// operands.
  static ClauseConstant fromMachineOperand(const MachineOperand &MO);

  /// An other operand that reads the high word.
  bool hasWideFlag() const;

  /// "Imm:" and the value, "FAU:0x" and the selector, or the operand.
  void print(raw_ostream &OS, const TargetRegisterInfo *TRI = nullptr) const;

  uint32_t Kind = OtherOperand;
  MachineOperand Operand;
  uint64_t Value = 0;
};

namespace ClauseOperand {
/// Whether two operands name the same object, index or symbol at the same
/// offset. Registers and immediates never do.
bool isSameValue(const MachineOperand &A, const MachineOperand &B);
} // namespace ClauseOperand

namespace Sarvoth {

/// Whether an operand needs no embedded constant: an integer 0 or a +0.0
/// read by the FMA unit. Unit 0 takes the opcode's unit.
bool isFreeZeroOperand(unsigned Opcode, unsigned OperandIndex, const MachineOperand &MO,
                       unsigned Unit);

/// Whether two constants denote the same one. Target flag bit 0 never
/// counts; bit 1 does not count between FAU values unless Loose is clear.
bool matchConstantOperand(const ClauseConstant &A, const ClauseConstant &B, bool Loose);

/// Whether an immediate of Value and target Flags matches B as
/// matchConstantOperand matches immediates (flag bit 0 never counts), the
/// values compared under ValueMask: a narrow clause compares low words.
/// B's flags are read only when the values match. Inline for the collecting
/// and set paths.
inline bool matchImmediateBits(uint64_t Value, unsigned Flags, const ClauseConstant &B,
                               uint64_t ValueMask = ~uint64_t(0)) {
  return ((Value ^ B.Value) & ValueMask) == 0 && ((Flags ^ B.Operand.getTargetFlags()) & ~1u) == 0;
}

/// The same for two immediates.
inline bool matchImmediates(const ClauseConstant &A, const ClauseConstant &B,
                            uint64_t ValueMask = ~uint64_t(0)) {
  return matchImmediateBits(A.Value, A.Operand.getTargetFlags(), B, ValueMask);
}

/// Appends the constants of MI's source operands that are not in List yet,
/// with the low-word twin of an operand that reads a high word (and the
/// high-word twin of an external reference's low word). FAU values are left
/// out when SkipFAU is set.
void collectInstrConstants(const MachineInstr &MI, unsigned Unit, bool SkipFAU,
                           SmallVectorImpl<ClauseConstant> &List);

} // namespace Sarvoth
} // namespace llvm

#endif
