//===- SarvothModifierWords.cpp - Modifier operands made during selection -===//

#include "SarvothModifierWords.h"

#include "SarvothISAInfo.h"

#include <algorithm>

using namespace llvm;
using namespace llvm::Sarvoth;

namespace {

// Converts lists of modifier codes into the operand values that selected instructions carry, and
// back again. Encoding, decoding and merging work on a role cursor built for the opcode's
// available form on the given subtarget, so a word must be read with the same opcode, role and
// subtarget it was made for. A merge decodes the present word to codes, replaces or appends by
// family and encodes the result afresh. Pattern keys are separate from the words: the opcode row
// sits in bits 0-10, the role from bit 11 and the codes from bit 16, one byte apiece.
constexpr unsigned KeyRowBits = 11, KeyRoleShift = 11, KeyCodesShift = 16, MaxKeyCodes = 4;

// Relies on the enumerators from Src0Mod to DstMod standing together in the enumeration, as the
// key's role field does too.
bool isModifierRole(OperandRole Role) { return Role >= OperandRole::Src0Mod && Role <= OperandRole::DstMod; }

ModifierRoleCursor cursorFor(unsigned Opcode, OperandRole Role, const MCSubtargetInfo &STI) {
  return ModifierRoleCursor(Sarvoth::getAvailableOpcode(Opcode, STI), Role);
}

/// The unshifted word of an operand value; the placeholder stays as it is.
uint64_t wordOfOperand(uint64_t Value, OperandRole Role) {
  // The placeholder is returned before the shift so that decodeModifierWord can still recognise
  // it.
  if (Value == UnsetModifierWord || Role != OperandRole::DstMod)
    return Value;
  return Value >> 4;
}

uint64_t operandOfWord(uint64_t Word, OperandRole Role) {
  return Role == OperandRole::DstMod ? Word << 4 : Word;
}

} // namespace

Optional<uint64_t> Sarvoth::encodeModifierOperand(unsigned Opcode, OperandRole Role, ArrayRef<uint16_t> Codes,
                                                  const MCSubtargetInfo &STI) {
  if (!isModifierRole(Role))
    return None;
  uint64_t Word;
  // A nonzero first member of the result means the codes were refused, and Word is not used then.
  if (encodeModifiers(cursorFor(Opcode, Role, STI), Codes, Word, /*FillDefaults=*/true).first)
    return None;
  return operandOfWord(Word, Role);
}

uint64_t Sarvoth::getRoleDefaultsWord(unsigned Opcode, OperandRole Role, const MCSubtargetInfo &STI) {
  return getRoleDefaultWord(cursorFor(Opcode, Role, STI));
}

void Sarvoth::decodeModifierWord(unsigned Opcode, OperandRole Role, uint64_t Word, const MCSubtargetInfo &STI,
                                 ModifierCodeList &Codes) {
  ModifierRoleCursor Cursor = cursorFor(Opcode, Role, STI);
  if (Word == UnsetModifierWord)
    Word = getRoleDefaultWord(Cursor);
  for (unsigned Slot = Cursor.slotBegin(); Slot < Cursor.slotEnd(); ++Slot) {
    const SarvothFamilySlot &S = getModifierEntry(Slot);
    uint64_t Mask = (uint64_t(1) << getModifierFamily(S.Family).Width) - 1;
    // A field value with no member id adds nothing, so the list may be shorter than the role's
    // number of slots.
    if (unsigned Id = getMemberId(S.Family, Word >> S.WordPosition & Mask))
      Codes.push_back(Id);
  }
}

Optional<uint64_t> Sarvoth::mergeModifierOperand(unsigned Opcode, OperandRole Role, uint64_t OperandValue,
                                                 ArrayRef<uint16_t> Codes, const MCSubtargetInfo &STI) {
  if (!isModifierRole(Role))
    return None;
  ModifierRoleCursor Cursor = cursorFor(Opcode, Role, STI);
  ModifierCodeList Current;
  decodeModifierWord(Opcode, Role, wordOfOperand(OperandValue, Role), STI, Current);

  // Both lists in family order (codes the role refuses last); a new code of
  // a family the word holds takes that code's place, the others follow.
  unsigned NoFamily = getNumModifierFamilies();
  // Despite its name, the call serves here as a lookup of the code's family number; NoFamily
  // stands for a refused code.
  auto familyOf = [&](uint16_t Code) { return isModifierCombinationValid(Cursor, Code); };
  struct Entry {
    unsigned Family, Position;
    uint16_t Code;
  };
  SmallVector<Entry, 8> Old, New;
  for (unsigned K = 0; K < Current.size(); ++K)
    Old.push_back({familyOf(Current[K]), K, Current[K]});
  for (unsigned K = 0; K < Codes.size(); ++K)
    if (Codes[K])
      New.push_back({familyOf(Codes[K]), K, Codes[K]});
  // The sort is not stable, so Position keeps codes of one family in their list order.
  auto Less = [](const Entry &A, const Entry &B) {
    return std::tie(A.Family, A.Position) < std::tie(B.Family, B.Position);
  };
  llvm::sort(Old, Less);
  llvm::sort(New, Less);
  ModifierCodeList Merged;
  for (Entry &E : Old)
    Merged.push_back(E.Code);
  // Merged starts in the order of Old, so an index into one fits the other. Two new codes of a
  // family the word holds leave the later one; of a family it lacks, both are appended and the
  // encoding fails.
  for (const Entry &E : New) {
    auto Same = llvm::find_if(Old, [&](const Entry &O) { return O.Family == E.Family && E.Family != NoFamily; });
    if (Same != Old.end())
      Merged[Same - Old.begin()] = E.Code;
    else
      Merged.push_back(E.Code);
  }
  uint64_t Word;
  if (encodeModifiers(Cursor, Merged, Word, /*FillDefaults=*/true).first)
    return None;
  return operandOfWord(Word, Role);
}

uint64_t Sarvoth::packModifierKey(unsigned Opcode, OperandRole Role, ArrayRef<uint16_t> Codes) {
  // Target flags bits 4-14: the row of the base opcode.
  uint64_t Row = getTargetFlags(Opcode) >> 4 & ((1u << KeyRowBits) - 1);
  uint64_t Key = Row | uint64_t(unsigned(Role) - unsigned(OperandRole::Src0Mod)) << KeyRoleShift;
  uint64_t Packed = 0;
  // Codes 77 and 82 pack to 77 * 256 + 82 = 19794.
  for (uint16_t Code : Codes.take_front(MaxKeyCodes))
    Packed = Packed << 8 | (Code & 0xFF);
  return Key | Packed << KeyCodesShift;
}

Optional<ModifierKey> Sarvoth::unpackModifierKey(uint64_t Key) {
  unsigned Row = Key & ((1u << KeyRowBits) - 1);
  unsigned Role = (Key >> KeyRoleShift & 7) + unsigned(OperandRole::Src0Mod);
  // The fields can hold numbers past the tables' ends, so both are checked before getRowOpcode is
  // called.
  if (Row >= getNumOpcodeRows() || Role > unsigned(OperandRole::DstMod))
    return None;
  ModifierKey Result;
  Result.Opcode = getRowOpcode(Row);
  Result.Role = OperandRole(Role);
  // The codes were packed first code highest; their order does not change
  // the word.
  for (uint64_t Codes = Key >> KeyCodesShift; Codes; Codes >>= 8)
    if (uint16_t Code = Codes & 0xFF)
      Result.Codes.insert(Result.Codes.begin(), Code);
  return Result;
}
