//===- SarvothModifiers.h - Modifier words of GPU instructions --*- C++ -*-===//
//
// Every source of an instruction and the instruction itself carry modifiers
// (lane selections, negation, clamps, rounding, comparison conditions...).
// The modifiers of one role are packed into a 64-bit modifier word, the
// immediate of the role's modifier operand. A family groups mutually
// exclusive modifiers in one field; per opcode and role the generated tables
// list the role's families (slots, with each field's position and default)
// and the modifiers it accepts (choices, sorted by id).
//
// A word never set holds UnsetModifierWord and reads as all defaults. The
// destination modifier operand holds its word shifted left by 4, with 0 or a
// temporary register number + 1 in the low 4 bits.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHMODIFIERS_H
#define SARVOTH_SARVOTHMODIFIERS_H

#include "SarvothISAInfo.h"
#include "SarvothOperandRoles.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringRef.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace llvm {
class MachineInstr;
class SDNode;
class raw_ostream;

namespace Sarvoth {

constexpr uint64_t UnsetModifierWord = 0x40000000;
constexpr unsigned NumModifierRoles = 7;
constexpr unsigned NumNamedModifiers = 200;
/// Ids of the unnamed members of conditional families start here.
constexpr unsigned FirstConditionalModifier = 202;
/// encodeModifiers' slot number for an id the role does not accept.
constexpr unsigned NoModifierSlot = ~0u;

//===- Tables. ------------------------------------------------------------===//

/// The number of families, which is also the "no family" answer.
unsigned getNumModifierFamilies();
unsigned getNumFamilySlots();
unsigned getNumModifierChoices();
const SarvothModifierFamily &getModifierFamily(unsigned Family);
const SarvothFamilySlot &getModifierEntry(unsigned Slot);
const SarvothModifierChoice &getModifierCombination(unsigned Choice);
unsigned getFamilyIndex(const SarvothModifierFamily &Family);
/// The member run of a family; empty outside the table.
ArrayRef<SarvothModifierMember> getFamilyMembers(unsigned Family);
/// The condition of a conditional id: mask in bits 0-15, value in bits
/// 16-31, both over bits 32-47 of the encoding; 0 for other ids.
uint32_t getModifierCondition(unsigned Id);
/// The member of a conditional family whose condition holds first on the
/// state (bits 32-47 of an encoding); null when none does.
const SarvothModifierMember *chooseConditionalMember(unsigned Family, uint32_t State);
/// Whether a set-for-opcodes family lists the base opcode.
bool familyListsOpcode(unsigned Family, unsigned BaseOpcode);

//===- Family members. ----------------------------------------------------===//

/// The encoded value of a member of the family; -1 when the id is none.
int getMemberValue(unsigned Family, unsigned Id);
/// The member with that encoded value; 0 when none has it.
unsigned getMemberId(unsigned Family, unsigned Value);
/// The member whose value is the family's default; 0 when none.
unsigned getModifierFamilyDefault(unsigned Family);
/// A set member that is not the family's default.
bool isNonDefaultMember(unsigned Family, unsigned Id);

//===- Roles of an opcode. ------------------------------------------------===//

/// The modifier runs of an opcode's available form.
struct SarvothOpcodeModifierInfo {
  unsigned Opcode = 0;
  uint16_t ModifierFirst[NumModifierRoles] = {};
  uint8_t ModifierCount[NumModifierRoles] = {};
  uint16_t CombinationFirst[NumModifierRoles] = {};
  uint8_t CombinationCount[NumModifierRoles] = {};
};

/// The runs of getAvailableOpcode(Opcode, STI); all zero for other opcodes.
SarvothOpcodeModifierInfo getOpcodeModifierInfo(unsigned Opcode, const MCSubtargetInfo &STI);

/// The slot run and choice run of one modifier role, read from an opcode's
/// row or from a SarvothOpcodeModifierInfo. Roles that are not modifier
/// roles, and opcodes without a row, have empty runs.
class ModifierRoleCursor {
public:
  ModifierRoleCursor(unsigned Opcode, OperandRole Role);
  ModifierRoleCursor(const SarvothOpcodeModifierInfo &Info, OperandRole Role);

  OperandRole getRole() const { return Role; }
  bool isDestination() const { return Role == OperandRole::DstMod; }
  unsigned slotBegin() const { return SlotFirst; }
  unsigned slotEnd() const { return SlotFirst + SlotCount; }
  unsigned choiceBegin() const { return ChoiceFirst; }
  unsigned choiceEnd() const { return ChoiceFirst + ChoiceCount; }

private:
  OperandRole Role;
  unsigned SlotFirst = 0, SlotCount = 0, ChoiceFirst = 0, ChoiceCount = 0;
};

/// The first slot in [First, End) of the family, or End.
unsigned findFamilySlot(unsigned First, unsigned End, unsigned Family);

/// The choice of an id in the role's run; -1 when the role does not accept it.
int findModifierChoice(const ModifierRoleCursor &Cursor, unsigned Id);
/// The family of the id's choice, or getNumModifierFamilies() when the role
/// does not accept the id.
unsigned isModifierCombinationValid(const ModifierRoleCursor &Cursor, unsigned Id);

/// A choice's encoded value at its position, and its field's mask.
uint64_t getModifierFamilyValue(const ModifierRoleCursor &Cursor, unsigned Choice);
uint64_t getModifierFamilyMask(const ModifierRoleCursor &Cursor, unsigned Choice);
/// A slot's default value at its position.
uint64_t getSlotDefault(unsigned Slot);
/// The OR of every slot default of the role.
uint64_t getRoleDefaultWord(const ModifierRoleCursor &Cursor);
/// The role's default word as a machine operand holds it: a destination
/// modifier shifted left by 4 bits, a source modifier as it is.
int64_t getRoleDefaultOperand(unsigned Opcode, OperandRole Role);

//===- Words. -------------------------------------------------------------===//

/// Builds a role's word from the ids (0 skipped). Returns {error, slot}: a
/// second member of a family already set gives that family's slot number;
/// an id the role does not accept gives NoModifierSlot. With FillDefaults
/// every slot no id set takes its default.
std::pair<bool, unsigned> encodeModifiers(const ModifierRoleCursor &Cursor, const uint16_t *Ids,
                                          unsigned Count, uint64_t &Result, bool FillDefaults);
std::pair<bool, unsigned> encodeModifiers(const ModifierRoleCursor &Cursor, ArrayRef<uint16_t> Ids,
                                          uint64_t &Result, bool FillDefaults);

/// Whether the family's field in the (unshifted) word holds the id; false
/// when the role has no slot of the family.
bool hasModifier(const ModifierRoleCursor &Cursor, uint64_t Word, unsigned Family, unsigned Id);
/// The member the family's field holds; 0 when the value names no member or
/// the role has no slot of the family.
unsigned getModifierMember(const ModifierRoleCursor &Cursor, uint64_t Word, unsigned Family);

/// The role's default modifier word: every slot default at its position.
/// The iterator stands on a modifier role of a target descriptor.
uint64_t getDefaultModifierWord(const OperandRoleIterator &It);
/// True for the unset marker and for the role's default word.
bool matchesDefaultModifierWord(const OperandRoleIterator &It, uint64_t Word);
/// Writes the ids into a role's word: the fields of the families of the ids
/// the role accepts are cleared, then their encoding is ORed in; other bits
/// stay. Ids the role does not accept are left out. False (and Word
/// unchanged) when two ids share a family.
bool applyModifiers(const ModifierRoleCursor &Cursor, const uint16_t *Ids, unsigned Count, uint64_t &Word);

/// Whether the word equals the role's default word.
bool isDefaultModifierWord(unsigned Opcode, uint64_t Word, OperandRole Role);
/// Whether the instruction's operand of the role was never set or holds the
/// defaults (dst_mod read above its temporary-register bits). An
/// instruction without the operand counts as default.
bool hasDefaultModifiers(const MachineInstr &MI, OperandRole Role);

/// Whether source 0's word selects "h1" in the lane family 51.
bool getSourceModifierValue(unsigned Opcode, uint64_t Src0Word);
bool getSourceModifierValue(const MachineInstr &MI);
/// For the three 16-bit branch-on-zero opcodes: true for the s16 form, else
/// whether the comparison family holds "gt", "eq" or "lt"; false for others.
bool hasDestModifier(unsigned Opcode, uint64_t DstWord);
bool hasDestModifier(const MachineInstr &MI);

/// Converts a role's word (for dst_mod, the operand's raw immediate) of
/// SourceOpcode into the target cursor's opcode and role: an unset word gives
/// the target's default word, otherwise the non-default members are encoded
/// with defaults. For dst_mod the low 4 bits are kept. Returns {error, slot}
/// of encodeModifiers.
std::pair<bool, unsigned> translateModifiers(const ModifierRoleCursor &Target, unsigned SourceOpcode,
                                             uint64_t Word, OperandRole SourceRole, uint64_t &Result);

/// The type-0 step of placing a field into an instruction's encoding.
void placeFamilyField(unsigned Family, uint64_t Word, unsigned WordPosition, uint64_t &Encoding,
                      unsigned EncodingPosition);

//===- Visiting the set members of a word. --------------------------------===//

/// Given a member id and its family, true to stop there.
using ModifierFilter = std::function<bool(unsigned Id, unsigned Family)>;
/// Stops at every set member (id non-zero).
bool anyMemberFilter(unsigned Id, unsigned Family);

/// Visits the slots of a role whose family is of type 0, 6 or 7, stopping at
/// those whose decoded member the filter accepts.
class ModifierWordIterator {
public:
  ModifierWordIterator(uint64_t Word, unsigned FirstSlot, unsigned EndSlot,
                       ModifierFilter Filter = anyMemberFilter);
  ModifierWordIterator(const ModifierRoleCursor &Cursor, uint64_t Word,
                       ModifierFilter Filter = anyMemberFilter);

  bool atEnd() const { return Slot >= End; }
  unsigned getSlot() const { return Slot; }
  unsigned getMember() const { return Member; }
  unsigned getFamily() const;
  /// Finds the next stop from the current slot, without stepping first.
  void reset();
  ModifierWordIterator &operator++();

private:
  uint64_t Word;
  unsigned Slot, End;
  ModifierFilter Filter;
  unsigned Member = 0;
};

/// Appends the member at each stop of the iterator.
void collectModifierIds(ModifierWordIterator It, SmallVectorImpl<uint16_t> &Ids);

//===- The modifier words of one instruction. -----------------------------===//

/// An instruction's modifier operands while passes edit them: by modifier
/// role, the operand's immediate (dst_mod still shifted), unset when absent.
struct SarvothModifierState {
  unsigned Opcode = 0;
  uint64_t Words[NumModifierRoles];

  explicit SarvothModifierState(unsigned Opcode);
  static SarvothModifierState fromInstr(const MachineInstr &MI);
  /// From a selected machine node: its constant modifier operands.
  static SarvothModifierState fromNode(const SDNode *N);

  /// The unshifted word of a role; UnsetModifierWord when never set.
  uint64_t getWord(OperandRole Role) const;
};
using ModifierCombinationTable = SarvothModifierState;

/// 0 when every conditional family of the instruction can be encoded, 1
/// when it can only with some source orders, 2 when with none (then
/// "Invalid combination of modifiers" goes to Message when given).
unsigned validateModifierState(const SarvothModifierState &State, std::string *Message = nullptr);

/// Exchanges the type-0 fields two source roles share.
void swapSourceModifiers(SarvothModifierState &State, OperandRole A, OperandRole B);

//===- Text. --------------------------------------------------------------===//

/// The name of ids 1 to 200; empty otherwise.
StringRef getModifierName(unsigned Id);
/// The id of a name; 0 when the text is not one.
unsigned lookupModifierName(StringRef Text);
/// Splits "name.part.w0.neg": every part after the first that names a
/// modifier goes to Ids (once each); the others extend the base.
void splitModifierSuffix(StringRef Text, StringRef &Base, SmallVectorImpl<uint16_t> &Ids);
/// Writes "id: name", "M_none" for 0 and "-" for unnamed ids.
void printModifierId(raw_ostream &OS, unsigned Id);
/// 8 at the first byte selection, 16 at the first half selection, 32 at the
/// first 0, "w0" or "w1"; 0 when none.
unsigned getLaneWidth(ArrayRef<uint16_t> Ids);

} // namespace Sarvoth
} // namespace llvm

#endif
