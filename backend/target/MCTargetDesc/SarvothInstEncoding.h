//===- SarvothInstEncoding.h - Instructions at machine-code level -*- C++ -*-===//
//
// What the clause encoder and the assembly printer need of the instruction
// set once the machine passes are done: expanding derived opcodes that reach
// emission, exchanging two sources' modifiers, placing an instruction's
// modifiers into its encoding, modifier text, and the encoding of one unit
// instruction (docs/Encoding.md) with its decoder.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_MCTARGETDESC_SARVOTHINSTENCODING_H
#define SARVOTH_MCTARGETDESC_SARVOTHINSTENCODING_H

#include "SarvothMCClause.h"
#include "SarvothMCInst.h"

#include "SarvothModifiers.h"
#include "SarvothOperandRoles.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/SmallVector.h"

#include <cstdint>
#include <string>

namespace llvm {
class MCInst;
class MCSubtargetInfo;

namespace Sarvoth {

/// Bit per source, first source highest, set when the source is not a
/// register; the number of sources in bits 8-15.
uint16_t getMCInstShape(const MCInst &MI);

/// Expands MI when its base row's related form has expansion kind Kind:
/// appends the first instruction the row makes to Out and returns 0.
/// Returns 1 and leaves Out alone otherwise.
unsigned expandMCInst(const MCInst &MI, unsigned Kind, SmallVectorImpl<SarvothMCInst> &Out);
/// Replaces every typed alias of the tuples' slots (FMA, then ADD, tuple by
/// tuple) by the form it stands for and clears the slot's word.
void expandTypedAliases(MutableArrayRef<SarvothMCTuple> Tuples);
/// Result becomes MI with the modifiers of sources A and B exchanged, each
/// re-encoded for the other's families. False (Result a plain copy) when a
/// modifier has no place in the other source.
bool swapSourceModifiersMC(SarvothMCInst &Result, const SarvothMCInst &MI, OperandRole A, OperandRole B);

/// Places every modifier role's word (Words by role, unshifted; unset words
/// read as the role's defaults) into Encoding: copied fields, source orders
/// (from the selectors already in Encoding), opcode lists, then the
/// conditional families of types 1, 2 and 4. Written collects the bits
/// placed. False when a type-1 family has no member whose condition holds.
/// Count and Family report the type-2 families that took a non-zero value.
bool encodeInstructionModifiers(uint64_t &Encoding, const uint64_t *Words, unsigned Opcode, uint64_t &Written,
                                unsigned &Count, unsigned &Family);
/// The same with the words of an MC instruction's modifier operands.
bool encodeInstructionModifiers(uint64_t &Encoding, const MCInst &MI, unsigned Opcode, uint64_t &Written,
                                unsigned &Count, unsigned &Family);

/// Appends the ids of every member of a family.
void appendFamilyMembers(unsigned Family, SmallVectorImpl<uint16_t> &Ids);
/// ".name" per member of the word that is not its slot's default, by family
/// number.
void printModifiers(std::string &Result, const ModifierRoleCursor &Cursor, uint64_t Word);
/// printModifiers without the half selection (family 5) when Rest is set,
/// and of it alone otherwise.
void printModifiersSplit(std::string &Result, const ModifierRoleCursor &Cursor, uint64_t Word, bool Rest);

/// One instruction of a tuple as its unit word sees it.
struct SarvothUnitInstr {
  /// A hardware base opcode or one of its variants.
  unsigned Opcode = INSTRUCTION_LIST_END;
  /// Per source, its 3-bit selector: 0-3 a register, 4-7 a constant.
  uint8_t Selectors[6] = {};
  /// Per source that has an inline field, its immediate.
  int32_t Immediates[6] = {};
  /// Per modifier role, its unshifted word (UnsetModifierWord: defaults).
  uint64_t Words[NumModifierRoles] = {UnsetModifierWord, UnsetModifierWord, UnsetModifierWord,
                                      UnsetModifierWord, UnsetModifierWord, UnsetModifierWord,
                                      UnsetModifierWord};
};

/// The instruction's encoding value: fixed bits, selectors, inline
/// immediates and modifier fields. False, with the reason in Error, for a
/// form without encoding, a selector the source does not accept, an
/// immediate outside its field or modifiers no source order can encode.
bool encodeUnitInstr(const SarvothUnitInstr &I, uint64_t &Encoding, std::string *Error = nullptr);
/// The instruction an encoding value holds on a unit and width, for a core.
/// False when no available form decodes it or when any bit would not
/// re-encode the same.
bool decodeUnitInstr(uint64_t Encoding, bool Wide, bool IsAddUnit, const MCSubtargetInfo &STI,
                     SarvothUnitInstr &Out);

} // namespace Sarvoth
} // namespace llvm

#endif
