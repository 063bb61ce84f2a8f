//===- SarvothUnitEncoding.h - One instruction of a tuple -------*- C++ -*-===//
//
// The unit word of one tuple slot, as the clause encoder builds it: while it
// assigns ports, temporaries, uniforms and constants, it writes each
// source's 3-bit selector, the inline immediates and the null flags into the
// slot's 64-bit encoding value (the slot word); encodeInstruction then adds
// the opcode's fixed bits and its modifier fields (docs/Encoding.md).
//
// A source-order field makes some modifier combinations encodable in one
// order of two sources only. When the order the selectors give cannot hold
// the instruction's modifiers but the other one can, encodeInstruction asks
// for the two sources to exchange places; the clause encoder exchanges their
// selectors (or their ports), encodeTupleSlot exchanges their modifiers, and
// the instruction is encoded again.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_EMIT_SARVOTHUNITENCODING_H
#define SARVOTH_EMIT_SARVOTHUNITENCODING_H

#include "SarvothOperandRoles.h"

#include <cstdint>
#include <string>

namespace llvm {
class MCOperand;
class SarvothMCInst;
struct SarvothSourceAccess;
class SarvothMCTuple;

namespace Sarvoth {

/// Results of encodeInstruction.
enum UnitEncodingResult : unsigned {
  UnitEncoded = 0,
  UnitFailed = 1,
  /// The word left is the partial word (selectors, immediates, null flags and
  /// fixed bits); the two roles name the sources to exchange.
  UnitExchange = 2,
};

/// The bit pattern of an immediate operand: an integer's 64 bits; a
/// floating-point value's double-precision bits for a wide form, else its
/// single-precision bits.
uint64_t getImmediateBits(const MCOperand &MO, bool Wide);

/// Writes source K's selector into a slot word at its position(s). False
/// when the source's access record refuses the value; an accepted value is
/// written only when the record says the selector is encoded.
bool writeSourceSelector(uint64_t &Word, unsigned Opcode, unsigned K, unsigned Selector);
/// The same with the source's access record (null for none) at hand.
bool writeSourceSelector(uint64_t &Word, const SarvothSourceAccess *Access, unsigned K, unsigned Selector);
/// The selector of source K in a slot word.
unsigned readSourceSelector(uint64_t Word, unsigned Opcode, unsigned K);

/// Encodes the slot instruction into Word, which holds its slot word on
/// entry. OtherOpcode is the other slot's opcode (INSTRUCTION_LIST_END for
/// none); the words of this instruction set do not depend on it. On
/// failure Message says why.
unsigned encodeInstruction(uint64_t &Word, const SarvothMCInst &Slot, unsigned OtherOpcode, std::string *Message,
                           OperandRole Roles[2]);

/// The same with the instruction's modifier words given, by modifier role
/// (the destination's above its temporary bits).
unsigned encodeInstruction(uint64_t &Word, const SarvothMCInst &Slot, const uint64_t *Words, std::string *Message,
                           OperandRole Roles[2]);

/// Completes an exchange in slot Slot (0 FMA, 1 ADD) of the tuple: the
/// modifiers of the two sources change places. False when a modifier has no
/// place in the other source.
bool encodeTupleSlot(SarvothMCTuple &Tuple, unsigned Slot, const OperandRole Roles[2]);

} // namespace Sarvoth
} // namespace llvm

#endif
