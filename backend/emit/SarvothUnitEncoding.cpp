//===- SarvothUnitEncoding.cpp - One instruction of a tuple ---------------===//

#include "SarvothUnitEncoding.h"

#include "SarvothISAInfo.h"
#include "SarvothInstEncoding.h"
#include "SarvothInstrProperties.h"
#include "SarvothMCClause.h"
#include "SarvothModifiers.h"

#include "llvm/ADT/bit.h"
#include "llvm/MC/MCInst.h"
#include "llvm/MC/MCInstrDesc.h"

#include <algorithm>

using namespace llvm;
using namespace llvm::Sarvoth;

namespace {
// Completes a 64-bit slot word whose selectors are already in place by adding the opcode's fixed
// bits and its modifier fields. Modifiers are first gathered from the instruction's operands into
// an array indexed by modifier role, which the modifier encoder then consumes. If they do not fit,
// the code tries the same instruction with two sources exchanged, on scratch copies, and reports
// the pair instead of applying the change. The caller then exchanges the selectors, calls
// encodeTupleSlot for the modifiers and encodes again.
const MCInstrDesc *descOf(unsigned Opcode) {
  return Opcode < INSTRUCTION_LIST_END ? &getSarvothISAInfo().getInstrDesc(Opcode) : nullptr;
}

std::pair<uint8_t, uint8_t> selectorPositions(unsigned Opcode, unsigned K) {
  const MCInstrDesc *Desc = descOf(Opcode);
  const SarvothSourceAccess *Access = Desc ? getOperandAccess(*Desc, sourceRole(K)) : nullptr;
  return getSourceFieldPositions(Access, sourceRole(K));
}

// Clears the three bits before setting them, so a selector can replace an earlier one. At position
// 3, selector 5 clears 0x38 and sets 0x28.
void placeSelector(uint64_t &Word, unsigned Position, unsigned Selector) {
  Word = (Word & ~(uint64_t(7) << Position)) | uint64_t(Selector & 7) << Position;
}

/// The two sources a source-order family of the opcode compares, when it
/// has one.
bool findOrderedSources(unsigned Opcode, unsigned &First, unsigned &Second) {
  // The search ends at the first family of type 3. Its two source numbers sit in different fields:
  // a Default of 0x100 with an Extra of 0 names sources 1 and 0. Equal numbers count as no pair,
  // and without such a family First and Second are left unwritten.
  for (unsigned R = 0; R < NumModifierRoles; ++R) {
    ModifierRoleCursor Cursor(Opcode, sourceModifierRole(R));
    for (unsigned Slot = Cursor.slotBegin(); Slot < Cursor.slotEnd(); ++Slot) {
      const SarvothModifierFamily &F = getModifierFamily(getModifierEntry(Slot).Family);
      if (F.Type != 3)
        continue;
      First = F.Default >> 8 & 7;
      Second = F.Extra & 7;
      return First != Second;
    }
  }
  return false;
}

/// The instruction's modifier words by role, read in one walk of its
/// modifier operands (the destination modifier above its temporary bits).
void readModifierWords(const MCInst &Inst, uint64_t Words[NumModifierRoles]) {
  // Roles without an immediate modifier operand keep the unset word, so Words must have room for
  // NumModifierRoles entries.
  std::fill(Words, Words + NumModifierRoles, UnsetModifierWord);
  const MCInstrDesc *Desc = descOf(Inst.getOpcode());
  if (!Desc)
    return;
  for (OperandRoleIterator It(Desc, OperandRoleIterator::Modifiers); !It.atEnd(); ++It) {
    unsigned Index = It.getIndex();
    if (Index >= Inst.getNumOperands() || !Inst.getOperand(Index).isImm())
      continue;
    uint64_t Value = Inst.getOperand(Index).getImm();
    unsigned R = unsigned(It.getRole()) - unsigned(OperandRole::Src0Mod);
    if (It.getRole() != OperandRole::DstMod)
      Words[R] = Value;
    else if ((Value & ~uint64_t(15)) != UnsetModifierWord)
      Words[R] = Value >> 4;
  }
}

// The encoding is updated in place, so callers pass a scratch copy and keep their own word for the
// case of refusal.
bool encodesWithModifiers(uint64_t &Encoding, const uint64_t *Words, unsigned Opcode) {
  uint64_t Written = 0;
  unsigned Count, Family;
  return encodeInstructionModifiers(Encoding, Words, Opcode, Written, Count, Family);
}
} // namespace

uint64_t Sarvoth::getImmediateBits(const MCOperand &MO, bool Wide) {
  if (MO.isSFPImm()) {
    uint32_t Bits = MO.getSFPImm();
    // Widening converts the value rather than padding the bits: 1.0 goes from 0x3F800000 to
    // 0x3FF0000000000000.
    return Wide ? bit_cast<uint64_t>(double(bit_cast<float>(Bits))) : Bits;
  }
  if (MO.isDFPImm()) {
    uint64_t Bits = MO.getDFPImm();
    return Wide ? Bits : bit_cast<uint32_t>(float(bit_cast<double>(Bits)));
  }
  // Wide has no effect on integers. An operand that is no immediate at all, such as an expression,
  // gives 0.
  return MO.isImm() ? uint64_t(MO.getImm()) : 0;
}

bool Sarvoth::writeSourceSelector(uint64_t &Word, unsigned Opcode, unsigned K, unsigned Selector) {
  const MCInstrDesc *Desc = descOf(Opcode);
  return writeSourceSelector(Word, Desc ? getOperandAccess(*Desc, sourceRole(K)) : nullptr, K, Selector);
}

bool Sarvoth::writeSourceSelector(uint64_t &Word, const SarvothSourceAccess *Access, unsigned K, unsigned Selector) {
  if (Selector > 7 || (Access && !Access->acceptsSelector(Selector)))
    return false;
  // The selector is acceptable but has no field of its own, so success is reported with Word
  // untouched.
  if (Access && !Access->isSelectorEncoded())
    return true;
  auto [P0, P1] = getSourceFieldPositions(Access, sourceRole(K));
  placeSelector(Word, P0, Selector);
  placeSelector(Word, P1, Selector);
  return true;
}

unsigned Sarvoth::readSourceSelector(uint64_t Word, unsigned Opcode, unsigned K) {
  // Reading the first position is enough, because writeSourceSelector puts the same value at both.
  return unsigned(Word >> selectorPositions(Opcode, K).first & 7);
}

unsigned Sarvoth::encodeInstruction(uint64_t &Word, const SarvothMCInst &Slot, unsigned, std::string *Message,
                                    OperandRole Roles[2]) {
  uint64_t Words[NumModifierRoles];
  readModifierWords(Slot, Words);
  return encodeInstruction(Word, Slot, Words, Message, Roles);
}

unsigned Sarvoth::encodeInstruction(uint64_t &Word, const SarvothMCInst &Slot, const uint64_t *Words,
                                    std::string *Message, OperandRole Roles[2]) {
  auto fail = [&](const char *Why) {
    if (Message)
      *Message = Why;
    return UnitFailed;
  };
  unsigned Opcode = Slot.getOpcode();
  const SarvothOpcodeInfo *Row = getOpcodeInfo(Opcode);
  if (!Row || !Row->EncodingMask)
    return fail("Not a hardware instruction");
  // Word itself changes only on success or on a request for exchange; after a failure it is as the
  // caller passed it. Adding the fixed bits again on a second call has no effect.
  uint64_t Partial = Word | Row->EncodingBits;
  uint64_t Encoded = Partial;
  if (encodesWithModifiers(Encoded, Words, Opcode)) {
    Word = Encoded;
    return UnitEncoded;
  }
  // Only the order of two sources can make the modifiers fit: ask for the
  // exchange when the other order holds them.
  unsigned First, Second;
  if (!findOrderedSources(Opcode, First, Second))
    return fail("Invalid combination of modifiers and source operands");
  uint64_t Exchanged = Partial;
  // Both selectors are read before either is written. Selectors 2 and 5 become 5 and 2 in the
  // trial word, provided each source accepts its new value.
  unsigned S1 = readSourceSelector(Partial, Opcode, First), S2 = readSourceSelector(Partial, Opcode, Second);
  SarvothMCInst Swapped;
  uint64_t SwappedWords[NumModifierRoles];
  if (!writeSourceSelector(Exchanged, Opcode, First, S2) || !writeSourceSelector(Exchanged, Opcode, Second, S1) ||
      !swapSourceModifiersMC(Swapped, Slot, sourceModifierRole(First), sourceModifierRole(Second)))
    return fail("Invalid combination of modifiers and source operands");
  readModifierWords(Swapped, SwappedWords);
  if (!encodesWithModifiers(Exchanged, SwappedWords, Opcode))
    return fail("Invalid combination of modifiers and source operands");
  // The trial is dropped and the word keeps the original order, since the exchange is the caller's
  // to carry out. Roles is filled in for this result alone.
  Word = Partial;
  Roles[0] = sourceRole(First);
  Roles[1] = sourceRole(Second);
  return UnitExchange;
}

bool Sarvoth::encodeTupleSlot(SarvothMCTuple &Tuple, unsigned Slot, const OperandRole Roles[2]) {
  SarvothMCInstRecord &Record = Slot ? Tuple.ADD : Tuple.FMA;
  // Turns the roles back into source numbers, so both must be source roles, as encodeInstruction
  // returns them.
  unsigned A = unsigned(Roles[0]) - unsigned(OperandRole::Src0), B = unsigned(Roles[1]) - unsigned(OperandRole::Src0);
  SarvothMCInst Swapped;
  if (!swapSourceModifiersMC(Swapped, Record, sourceModifierRole(A), sourceModifierRole(B)))
    return false;
  // Assigns just the instruction part of the record, leaving its other members alone. Working
  // through Swapped means a refused exchange does not alter the record.
  static_cast<SarvothMCInst &>(Record) = Swapped;
  return true;
}
