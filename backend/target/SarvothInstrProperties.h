//===- SarvothInstrProperties.h - Messages, sources and expansion -*- C++ -*-===//
//
// Facts about an instruction beyond its opcode row that scheduling, clause
// formation and the clause encoder need: the message it sends (and so the
// message indicator of its clause), how it reads its sources, which unit of
// a pair reads which operand, when it may move to its related form, and how
// derived opcodes (pairs, the sequence, typed aliases) expand into hardware
// instructions.
//
// The property word of an instruction: the low byte is byte 0 of its message
// record with the five type bits possibly replaced by an override, the high
// byte is byte 1. Bit 4 set (type 16 or more) means no message.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHINSTRPROPERTIES_H
#define SARVOTH_SARVOTHINSTRPROPERTIES_H

#include "SarvothISAInfo.h"
#include "SarvothOperandRoles.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/MachineBasicBlock.h"

#include <cstdint>
#include <utility>

namespace llvm {
class MachineInstr;
class MCInst;
class MCInstrDesc;
class MCSubtargetInfo;
class SarvothMCTuple;

namespace Sarvoth {
class ModifierRoleCursor;

/// The property word of an instruction without a message record.
constexpr unsigned NoMessageProperties = 0x0070;
/// The property word of a tuple whose instructions send no message.
constexpr unsigned NoTupleMessage = 112;

//===- Messages. ----------------------------------------------------------===//

/// The message record of an opcode's base row; null without one.
const SarvothMessageInfo *getMessageInfo(unsigned Opcode);

/// The property word of an instruction paired with OtherOpcode
/// (INSTRUCTION_LIST_END for none), from record Info (null: no message). A
/// machine instruction must be in a function: its modifier words are read
/// for the core of the function's subtarget; an MCInst's for STI's core.
unsigned computeInstrProperties(const MachineInstr &MI, unsigned OtherOpcode, const SarvothMessageInfo *Info);
unsigned computeInstrProperties(const MCInst &MI, unsigned OtherOpcode, const SarvothMessageInfo *Info,
                                const MCSubtargetInfo &STI);
/// The instruction's own property word, with no other instruction.
unsigned getInstrProperties(const MachineInstr &MI);

/// For the first instruction of the list with a message record: the property
/// word of the instruction its record selects (the found one when the list
/// has no such entry), paired with the one before it. 112 when none sends a
/// message. Null entries stand for empty slots.
unsigned getMessageKind(ArrayRef<const MachineInstr *> List);
/// The FMA-slot instruction with no other opcode, else the ADD-slot
/// instruction paired with the FMA one; 112 when neither sends a message.
unsigned getTupleProperties(const MachineInstr *FMA, const MachineInstr *ADD);
/// The same on a tuple of the clause encoder, for STI's core.
unsigned getEncoderTupleProperties(const SarvothMCTuple &Tuple, const MCSubtargetInfo &STI);

//===- Sources and units. -------------------------------------------------===//

/// The access record of a source role (src0 to src5) of a target
/// instruction; null when its row has none for the role.
const SarvothSourceAccess *getOperandAccess(const MCInstrDesc &Desc, OperandRole Role);
/// Whether the source is read as a register in the instruction's clause
/// width. Without a record every flag counts as set.
bool isOperandRegisterRead(const MCInstrDesc &Desc, OperandRole Role);
/// On the ADD unit: appends the source roles whose record has flag bit 3
/// clear. Returns whether the list is empty (always true on other units).
bool collectOperandReads(const MachineInstr &MI, SmallVectorImpl<OperandRole> &Roles);
/// The two bit positions of a source's 3-bit selector field; role Last takes
/// the record's own role.
std::pair<uint8_t, uint8_t> getSourceFieldPositions(const SarvothSourceAccess *Access, OperandRole Role);
/// {unit, source role of the ADD half} of an operand: a pair's operand read
/// by its ADD half gives {2, that role}, any other {1, Last}; instructions
/// that are not pairs give {their unit, Last}.
std::pair<unsigned, OperandRole> getOperandUnit(unsigned Opcode, unsigned OperandIndex);

//===- Related forms and expansion. ---------------------------------------===//

/// Whether the instruction may take its row's related form of this
/// expansion kind; for kind 0 (the other unit) every modifier role must be
/// encodable there.
bool canUseRelatedForm(unsigned Opcode, const MachineInstr &MI, unsigned Kind);
/// Whether the instruction's modifiers of Role (Words by modifier role,
/// dst_mod shifted) fit the alternative's role.
bool canRoleTakeModifiers(const ModifierRoleCursor &Alternative, unsigned Opcode, const uint64_t *Words,
                          OperandRole Role);

/// Replaces a derived instruction (pair, sequence, typed alias) by its
/// hardware instructions. Returns the instruction after it and the number
/// created; other instructions are left alone (0 created).
std::pair<MachineBasicBlock::iterator, unsigned> expandInstruction(MachineInstr &MI);
/// Builds one instruction of Opcode before MI from a role map (null: every
/// operand of the same role) and returns it.
MachineInstr *expandFromEntry(const SarvothExpansionEntry *Entry, unsigned Opcode, MachineInstr &MI);

/// The kinds of a role-map word (bits 0-2).
enum RoleMapKind : unsigned {
  MapSameRole = 0,
  MapOtherRole = 1,
  MapImmediate = 2,
  MapRegister = 3,
  MapNullRegister = 4,
  MapModifierIds = 5,
  MapOtherRoleModifiers = 6,
};

/// What a role-map word makes of one operand of the new instruction.
struct RoleMapOperand {
  unsigned Kind = MapSameRole;
  /// Kinds 0, 1 and 6: the role of the expanded instruction read.
  OperandRole Source = OperandRole::None;
  /// Kind 1: added to a copied register.
  unsigned Offset = 0;
  /// Kind 2: the immediate; kind 3: the register.
  uint32_t Value = 0;
  /// Kind 5: up to three modifier ids; kind 6: up to two merged in.
  uint16_t Ids[3] = {};
};

/// The map of Role in an entry; without an entry, the same role.
RoleMapOperand readRoleMap(const SarvothExpansionEntry *Entry, OperandRole Role);
/// The modifier operand of Role of the new opcode Base: the expanded
/// instruction's word (its operand value; UnsetModifierWord when it lacks
/// the role) converted to Base's families, the map's ids merged in (kind 6),
/// or the map's ids alone with defaults (kind 5).
uint64_t makeModifierOperand(const RoleMapOperand &Map, unsigned Base, OperandRole Role, unsigned FromOpcode,
                             uint64_t Word);
/// The form of Base whose operand shape is Shape; Base when none is.
unsigned selectFormByShape(unsigned Base, uint16_t Shape);

} // namespace Sarvoth
} // namespace llvm

#endif
