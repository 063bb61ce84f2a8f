//===- SarvothModifiers.cpp - Modifier words of GPU instructions ----------===//

#include "SarvothModifiers.h"

#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/CodeGen/SelectionDAGNodes.h"
#include "llvm/MC/MCInstrDesc.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>

using namespace llvm;
using namespace llvm::Sarvoth;

namespace {

// Encodes, decodes, checks and rewrites the modifier words that instructions carry for their
// operand roles. A ModifierRoleCursor gives the slots and the choices an opcode has for a role;
// encoding goes from member ids through choices to bit fields, decoding from slots back to member
// ids. Destination operands hold their word shifted left by four above four other bits, source
// operands hold it unshifted. UnsetModifierWord stands for the role's defaults and has to be
// tested before fields are extracted. SarvothModifierState gathers one instruction's operand
// values for validation and source swapping.
constexpr unsigned LaneFamily = 51;
constexpr unsigned HalfWordFamily = 5;
constexpr unsigned IntConditionFamily = 18;
constexpr unsigned FloatConditionFamily = 109;
constexpr unsigned IdH1 = 93, IdEq = 77, IdGt = 88, IdLt = 112;

// Role must be a modifier role: a smaller one would wrap round to a huge index, so callers check
// the range first.
unsigned roleIndex(OperandRole Role) { return unsigned(Role) - unsigned(OperandRole::Src0Mod); }

bool isModifierRole(OperandRole Role) {
  return Role >= OperandRole::Src0Mod && Role <= OperandRole::DstMod;
}

// Gives the mask at bit 0, so a width of 3 yields 0x7. The width must stay below 64 for the shift
// to be defined.
uint64_t fieldMask(unsigned Family) {
  return (uint64_t(1) << getModifierFamily(Family).Width) - 1;
}

// Validation works out the fields of these family types with chooseConditionalMember instead of
// copying them from the word.
bool isConditional(unsigned Type) { return Type == 1 || Type == 2 || Type == 4; }

/// A role's unshifted word from its operand value.
uint64_t wordOfOperand(uint64_t Value, bool Destination) {
  if (!Destination)
    return Value;
  // The comparison ignores the low four bits, and an unset word is returned unshifted so that
  // later tests still recognise it. Other values lose those bits: 0x123 gives 0x12.
  return (Value & ~uint64_t(0xF)) == UnsetModifierWord ? UnsetModifierWord : Value >> 4;
}

/// The member the slot's field holds in the word (defaults when unset).
unsigned slotMember(unsigned Slot, uint64_t Word) {
  const SarvothFamilySlot &S = getModifierEntry(Slot);
  // The shift binds tighter than the mask, so the field moves down to bit 0 before it is cut to
  // width. With position 4 and width 3, word 0x50 gives 5.
  uint64_t Value = Word == UnsetModifierWord ? S.Default : Word >> S.WordPosition & fieldMask(S.Family);
  return getMemberId(S.Family, Value);
}

} // namespace

//===----------------------------------------------------------------------===//
// Family members.
//===----------------------------------------------------------------------===//

int Sarvoth::getMemberValue(unsigned Family, unsigned Id) {
  // Id 0 means no member. The failure result is -1 because 0 can be a real member's value.
  if (!Id)
    return -1;
  for (const SarvothModifierMember &M : getFamilyMembers(Family))
    if (M.Id == Id)
      return M.Value;
  return -1;
}

unsigned Sarvoth::getMemberId(unsigned Family, unsigned Value) {
  // The binary search needs the family's members sorted by ascending value. A value that no member
  // has gives id 0.
  ArrayRef<SarvothModifierMember> Members = getFamilyMembers(Family);
  auto It = std::lower_bound(Members.begin(), Members.end(), Value,
                             [](const SarvothModifierMember &M, unsigned V) { return M.Value < V; });
  return It != Members.end() && It->Value == Value ? It->Id : 0;
}

unsigned Sarvoth::getModifierFamilyDefault(unsigned Family) {
  if (Family >= getNumModifierFamilies())
    return 0;
  // Only the low eight bits of the family's Default are looked up as a value. The slots carry
  // defaults of their own, which the word functions use instead.
  return getMemberId(Family, getModifierFamily(Family).Default & 0xFF);
}

bool Sarvoth::isNonDefaultMember(unsigned Family, unsigned Id) {
  // Testing Id first keeps a field whose value names no member from counting as a set modifier.
  return Id && Id != getModifierFamilyDefault(Family);
}

//===----------------------------------------------------------------------===//
// Roles of an opcode.
//===----------------------------------------------------------------------===//

SarvothOpcodeModifierInfo Sarvoth::getOpcodeModifierInfo(unsigned Opcode, const MCSubtargetInfo &STI) {
  SarvothOpcodeModifierInfo Info;
  if (!hasOpcodeRow(Opcode))
    return Info;
  // The ranges copied below belong to the opcode that getAvailableOpcode returns for this
  // subtarget, not to the one passed in. Info.Opcode records which one that was.
  Info.Opcode = getAvailableOpcode(Opcode, STI);
  const SarvothOpcodeInfo *Row = getOpcodeInfo(Info.Opcode);
  if (!Row)
    return Info;
  std::copy(std::begin(Row->ModifierFirst), std::end(Row->ModifierFirst), Info.ModifierFirst);
  std::copy(std::begin(Row->ModifierCount), std::end(Row->ModifierCount), Info.ModifierCount);
  std::copy(std::begin(Row->CombinationFirst), std::end(Row->CombinationFirst), Info.CombinationFirst);
  std::copy(std::begin(Row->CombinationCount), std::end(Row->CombinationCount), Info.CombinationCount);
  return Info;
}

ModifierRoleCursor::ModifierRoleCursor(unsigned Opcode, OperandRole Role) : Role(Role) {
  const SarvothOpcodeInfo *Row = getOpcodeInfo(Opcode);
  // An opcode without a row or a role that is no modifier role leaves the ranges as the class
  // initialises them.
  if (!Row || !isModifierRole(Role))
    return;
  unsigned R = roleIndex(Role);
  SlotFirst = Row->ModifierFirst[R];
  SlotCount = Row->ModifierCount[R];
  ChoiceFirst = Row->CombinationFirst[R];
  ChoiceCount = Row->CombinationCount[R];
}

// Works from ranges already copied by getOpcodeModifierInfo, so the cursor follows the opcode
// chosen for the subtarget without another row lookup.
ModifierRoleCursor::ModifierRoleCursor(const SarvothOpcodeModifierInfo &Info, OperandRole Role) : Role(Role) {
  if (!isModifierRole(Role))
    return;
  unsigned R = roleIndex(Role);
  SlotFirst = Info.ModifierFirst[R];
  SlotCount = Info.ModifierCount[R];
  ChoiceFirst = Info.CombinationFirst[R];
  ChoiceCount = Info.CombinationCount[R];
}

// Searches the half-open range [First, End) in slot order. A miss is reported by the end of the
// range, not by a negative number.
unsigned Sarvoth::findFamilySlot(unsigned First, unsigned End, unsigned Family) {
  End = std::min(End, getNumFamilySlots());
  for (unsigned Slot = First; Slot < End; ++Slot)
    if (getModifierEntry(Slot).Family == Family)
      return Slot;
  return End;
}

// Binary search over the role's choices, which must be sorted by ascending id. The result is an
// index into the whole combination table, not an offset from choiceBegin(), and can be handed to
// getModifierCombination as it is.
int Sarvoth::findModifierChoice(const ModifierRoleCursor &Cursor, unsigned Id) {
  unsigned Lo = Cursor.choiceBegin(), Hi = Cursor.choiceEnd();
  while (Lo < Hi) {
    unsigned Mid = Lo + (Hi - Lo) / 2;
    unsigned MidId = getModifierCombination(Mid).Id;
    if (MidId == Id)
      return Mid;
    if (MidId < Id)
      Lo = Mid + 1;
    else
      Hi = Mid;
  }
  return -1;
}

unsigned Sarvoth::isModifierCombinationValid(const ModifierRoleCursor &Cursor, unsigned Id) {
  int Choice = findModifierChoice(Cursor, Id);
  // The answer is a family index, not a truth value: getNumModifierFamilies(), one past the last
  // family, means that the role does not accept Id.
  return Choice < 0 ? getNumModifierFamilies() : getModifierCombination(Choice).Family;
}

uint64_t Sarvoth::getModifierFamilyValue(const ModifierRoleCursor &, unsigned Choice) {
  const SarvothModifierChoice &C = getModifierCombination(Choice);
  // Clamping to 0 keeps the -1 of a failed lookup from setting the bits of other fields. A value
  // of 3 at position 4 gives 0x30.
  return uint64_t(std::max(getMemberValue(C.Family, C.Id), 0)) << C.WordPosition;
}

uint64_t Sarvoth::getModifierFamilyMask(const ModifierRoleCursor &, unsigned Choice) {
  const SarvothModifierChoice &C = getModifierCombination(Choice);
  return fieldMask(C.Family) << C.WordPosition;
}

uint64_t Sarvoth::getSlotDefault(unsigned Slot) {
  const SarvothFamilySlot &S = getModifierEntry(Slot);
  return uint64_t(S.Default) << S.WordPosition;
}

uint64_t Sarvoth::getRoleDefaultWord(const ModifierRoleCursor &Cursor) {
  // The defaults are joined by OR, so the role's slots must occupy separate bits. Defaults of 1 at
  // bit 0 and 2 at bit 4 give 0x21.
  uint64_t Word = 0;
  for (unsigned Slot = Cursor.slotBegin(); Slot < Cursor.slotEnd(); ++Slot)
    Word |= getSlotDefault(Slot);
  return Word;
}

//===----------------------------------------------------------------------===//
// Words.
//===----------------------------------------------------------------------===//

std::pair<bool, unsigned> Sarvoth::encodeModifiers(const ModifierRoleCursor &Cursor, const uint16_t *Ids,
                                                   unsigned Count, uint64_t &Result, bool FillDefaults) {
  // Used holds one bit per slot, counted from the role's first slot as C.Slot is, so a role can
  // have at most 64 slots here.
  uint64_t Word = 0, Used = 0;
  for (unsigned I = 0; I < Count; ++I) {
    if (!Ids[I])
      continue;
    int Choice = findModifierChoice(Cursor, Ids[I]);
    // An id the role does not accept is reported with NoModifierSlot, which tells it apart from
    // the slot conflict below.
    if (Choice < 0)
      return {true, NoModifierSlot};
    const SarvothModifierChoice &C = getModifierCombination(Choice);
    // A second id for the same slot is an error even if it repeats the first. Joining both by OR
    // would blend them: values 1 and 2 would read back as 3.
    if (Used >> C.Slot & 1)
      return {true, C.Slot};
    Word |= getModifierFamilyValue(Cursor, Choice);
    Used |= uint64_t(1) << C.Slot;
  }
  // Defaults go only into slots that no id has claimed, since OR cannot replace a value already
  // there.
  if (FillDefaults)
    for (unsigned Slot = Cursor.slotBegin(); Slot < Cursor.slotEnd(); ++Slot)
      if (!(Used >> (Slot - Cursor.slotBegin()) & 1))
        Word |= getSlotDefault(Slot);
  // Result is written only on success, so a failed call leaves the caller's word as it was.
  Result = Word;
  return {false, 0};
}

std::pair<bool, unsigned> Sarvoth::encodeModifiers(const ModifierRoleCursor &Cursor, ArrayRef<uint16_t> Ids,
                                                   uint64_t &Result, bool FillDefaults) {
  return encodeModifiers(Cursor, Ids.data(), Ids.size(), Result, FillDefaults);
}

unsigned Sarvoth::getModifierMember(const ModifierRoleCursor &Cursor, uint64_t Word, unsigned Family) {
  unsigned Slot = findFamilySlot(Cursor.slotBegin(), Cursor.slotEnd(), Family);
  // A result of 0 covers two cases: the role has no slot of this family, or the field's value
  // matches no member.
  return Slot == Cursor.slotEnd() ? 0 : slotMember(Slot, Word);
}

bool Sarvoth::hasModifier(const ModifierRoleCursor &Cursor, uint64_t Word, unsigned Family, unsigned Id) {
  unsigned Slot = findFamilySlot(Cursor.slotBegin(), Cursor.slotEnd(), Family);
  // The slot test must come first, because slotEnd() is not a slot of this role. Requiring a
  // nonzero Id stops a field without a matching member from comparing equal to id 0.
  return Slot != Cursor.slotEnd() && Id && slotMember(Slot, Word) == Id;
}

int64_t Sarvoth::getRoleDefaultOperand(unsigned Opcode, OperandRole Role) {
  uint64_t Word = getRoleDefaultWord(ModifierRoleCursor(Opcode, Role));
  // Returns the form an operand holds, so a destination word is shifted and its low four bits are
  // zero: 0x12 becomes 0x120.
  return Role == OperandRole::DstMod ? int64_t(Word << 4) : int64_t(Word);
}

uint64_t Sarvoth::getDefaultModifierWord(const OperandRoleIterator &It) {
  if (It.atEnd() || !It.getDesc())
    return 0;
  return getRoleDefaultWord(ModifierRoleCursor(It.getDesc()->getOpcode(), It.getRole()));
}

bool Sarvoth::matchesDefaultModifierWord(const OperandRoleIterator &It, uint64_t Word) {
  // Word has to be in unshifted form, also for a destination role, because the default it is
  // compared with is unshifted.
  return Word == UnsetModifierWord || Word == getDefaultModifierWord(It);
}

bool Sarvoth::applyModifiers(const ModifierRoleCursor &Cursor, const uint16_t *Ids, unsigned Count,
                             uint64_t &Word) {
  SmallVector<uint16_t, 8> Accepted;
  // The fields to be replaced are cleared first and the new values joined afterwards. With Word
  // 0x31 and value 2 for a four-bit field at position 4, Cleared is 0x01, Encoded 0x20 and the
  // result 0x21.
  uint64_t Cleared = Word;
  for (unsigned I = 0; I < Count; ++I) {
    int Choice = Ids[I] ? findModifierChoice(Cursor, Ids[I]) : -1;
    // Zero ids and ids this role does not accept are passed over without an error, so one id list
    // can be applied to several roles in turn.
    if (Choice < 0)
      continue;
    Accepted.push_back(Ids[I]);
    Cleared &= ~getModifierFamilyMask(Cursor, Choice);
  }
  uint64_t Encoded;
  // The ids left are all accepted by the role, so failure here means that two of them share a
  // slot; Word then stays unchanged. Defaults are not filled in, as they would be joined onto the
  // fields that are to be kept.
  if (encodeModifiers(Cursor, Accepted, Encoded, /*FillDefaults=*/false).first)
    return false;
  Word = Cleared | Encoded;
  return true;
}

const SarvothModifierMember *Sarvoth::chooseConditionalMember(unsigned Family, uint32_t State) {
  for (const SarvothModifierMember &M : getFamilyMembers(Family)) {
    uint32_t Condition = getModifierCondition(M.Id);
    // The low half of a condition selects state bits and the high half gives the values they must
    // have. Condition 0x00010003 matches state 0x5, since 5 & 3 is 1. The first match in member
    // order wins, and a condition of 0 matches every state.
    if ((State & (Condition & 0xFFFF)) == Condition >> 16)
      return &M;
  }
  return nullptr;
}

bool Sarvoth::isDefaultModifierWord(unsigned Opcode, uint64_t Word, OperandRole Role) {
  // UnsetModifierWord gets no special treatment here; hasDefaultModifiers tests for it before
  // calling.
  return Word == getRoleDefaultWord(ModifierRoleCursor(Opcode, Role));
}

bool Sarvoth::hasDefaultModifiers(const MachineInstr &MI, OperandRole Role) {
  int Index = OperandRoleIterator::indexOfRole(MI.getDesc(), Role);
  // With no immediate operand for the role there is no word that could differ from the defaults,
  // hence true.
  if (Index < 0 || unsigned(Index) >= MI.getNumOperands() || !MI.getOperand(Index).isImm())
    return true;
  uint64_t Word = wordOfOperand(MI.getOperand(Index).getImm(), Role == OperandRole::DstMod);
  return Word == UnsetModifierWord || isDefaultModifierWord(MI.getOpcode(), Word, Role);
}

bool Sarvoth::getSourceModifierValue(unsigned Opcode, uint64_t Src0Word) {
  // The 16-bit compare-with-zero branches select their half-word in the
  // half-word family, not the lane family.
  ModifierRoleCursor Cursor(Opcode, OperandRole::Src0Mod);
  // Both families can be asked without knowing which one the opcode has, because a missing family
  // yields 0, which is never IdH1.
  return getModifierMember(Cursor, Src0Word, LaneFamily) == IdH1 ||
         getModifierMember(Cursor, Src0Word, HalfWordFamily) == IdH1;
}

bool Sarvoth::getSourceModifierValue(const MachineInstr &MI) {
  int Index = OperandRoleIterator::indexOfRole(MI.getDesc(), OperandRole::Src0Mod);
  if (Index < 0 || unsigned(Index) >= MI.getNumOperands() || !MI.getOperand(Index).isImm())
    return false;
  // Source words are stored unshifted, so the immediate is passed on without conversion.
  return getSourceModifierValue(MI.getOpcode(), MI.getOperand(Index).getImm());
}

// Opcode is compared with base opcodes, so a caller has to convert first, as the MachineInstr
// overload does. The s16 form is true whatever the word holds; the i16 and f16 forms depend on the
// condition member, each through its own family.
bool Sarvoth::hasDestModifier(unsigned Opcode, uint64_t DstWord) {
  unsigned Family;
  if (Opcode == ADD_BRANCHZ_s16_RR)
    return true;
  if (Opcode == ADD_BRANCHZ_i16_RR)
    Family = IntConditionFamily;
  else if (Opcode == ADD_BRANCHZ_f16_RR)
    Family = FloatConditionFamily;
  else
    return false;
  unsigned Member = getModifierMember(ModifierRoleCursor(Opcode, OperandRole::DstMod), DstWord, Family);
  return Member == IdGt || Member == IdEq || Member == IdLt;
}

bool Sarvoth::hasDestModifier(const MachineInstr &MI) {
  int Index = OperandRoleIterator::indexOfRole(MI.getDesc(), OperandRole::DstMod);
  if (Index < 0 || unsigned(Index) >= MI.getNumOperands() || !MI.getOperand(Index).isImm())
    return false;
  return hasDestModifier(getSarvothISAInfo().getBaseOpcode(MI.getOpcode()),
                         wordOfOperand(MI.getOperand(Index).getImm(), true));
}

std::pair<bool, unsigned> Sarvoth::translateModifiers(const ModifierRoleCursor &Target, unsigned SourceOpcode,
                                                      uint64_t Word, OperandRole SourceRole, uint64_t &Result) {
  bool Destination = Target.isDestination();
  // The low four bits of a destination operand are not part of the modifier word. They are saved
  // here and reach the result only if the target is a destination too.
  uint64_t Low = SourceRole == OperandRole::DstMod ? Word & 0xF : 0;
  uint64_t Source = wordOfOperand(Word, SourceRole == OperandRole::DstMod);
  uint64_t Converted;
  if (Source == UnsetModifierWord) {
    // An unset source becomes the target's default word written out, not another unset word.
    Converted = getRoleDefaultWord(Target);
  } else {
    SmallVector<uint16_t, 8> Ids;
    ModifierRoleCursor From(SourceOpcode, SourceRole);
    for (unsigned Slot = From.slotBegin(); Slot < From.slotEnd(); ++Slot) {
      unsigned Member = slotMember(Slot, Source);
      // Members that are their family's default are left out, so a target role that lacks them
      // does not cause an error; its own defaults fill the free slots.
      if (isNonDefaultMember(getModifierEntry(Slot).Family, Member))
        Ids.push_back(Member);
    }
    // On an error the function returns before Result is written. The slot in the pair is counted
    // within the target role, not the source role.
    auto Error = encodeModifiers(Target, Ids, Converted, /*FillDefaults=*/true);
    if (Error.first)
      return Error;
  }
  // Rebuilds the operand form for a destination: a converted word of 0x12 with low bits 0x3 gives
  // 0x123.
  Result = Destination ? Converted << 4 | Low : Converted;
  return {false, 0};
}

void Sarvoth::placeFamilyField(unsigned Family, uint64_t Word, unsigned WordPosition, uint64_t &Encoding,
                               unsigned EncodingPosition) {
  // Shifting a 64-bit value by 64 or more is undefined, so a field with such a position is left
  // out and Encoding stays unchanged.
  if (WordPosition >= 64 || EncodingPosition >= 64)
    return;
  uint64_t Mask = fieldMask(Family);
  // The old field is cleared before the new one is joined in. For a family of width 2, word 0xC at
  // position 2 yields 3, which lands at encoding position 4 as 0x30.
  Encoding = (Encoding & ~(Mask << EncodingPosition)) | (Word >> WordPosition & Mask) << EncodingPosition;
}

//===----------------------------------------------------------------------===//
// Visiting the set members of a word.
//===----------------------------------------------------------------------===//

bool Sarvoth::anyMemberFilter(unsigned Id, unsigned) { return Id != 0; }

ModifierWordIterator::ModifierWordIterator(uint64_t Word, unsigned FirstSlot, unsigned EndSlot,
                                           ModifierFilter Filter)
    : Word(Word), Slot(FirstSlot), End(std::min(EndSlot, getNumFamilySlots())), Filter(std::move(Filter)) {
  reset();
}

ModifierWordIterator::ModifierWordIterator(const ModifierRoleCursor &Cursor, uint64_t Word,
                                           ModifierFilter Filter)
    : ModifierWordIterator(Word, Cursor.slotBegin(), Cursor.slotEnd(), std::move(Filter)) {}

unsigned ModifierWordIterator::getFamily() const {
  return atEnd() ? getNumModifierFamilies() : getModifierEntry(Slot).Family;
}

// Starts with the current slot itself and stops at the first one the filter accepts, so operator++
// has to step past the present slot before calling this.
void ModifierWordIterator::reset() {
  for (; Slot < End; ++Slot) {
    unsigned Family = getModifierEntry(Slot).Family;
    unsigned Type = getModifierFamily(Family).Type;
    // Types 1 to 5 are skipped: validation derives those fields from trial orders, the opcode or
    // state bits and does not read them from the word.
    if (Type != 0 && Type != 6 && Type != 7)
      continue;
    // An unset word still yields members here, namely the slot defaults; leaving those out is up
    // to the filter.
    Member = slotMember(Slot, Word);
    if (Filter(Member, Family))
      return;
  }
  Member = 0;
}

ModifierWordIterator &ModifierWordIterator::operator++() {
  if (!atEnd()) {
    ++Slot;
    reset();
  }
  return *this;
}

// The iterator is taken by value, so the caller's own position does not move. Ids are appended to
// what the vector already holds.
void Sarvoth::collectModifierIds(ModifierWordIterator It, SmallVectorImpl<uint16_t> &Ids) {
  for (; !It.atEnd(); ++It)
    Ids.push_back(It.getMember());
}

//===----------------------------------------------------------------------===//
// The modifier words of one instruction.
//===----------------------------------------------------------------------===//

SarvothModifierState::SarvothModifierState(unsigned Opcode) : Opcode(Opcode) {
  // Roles that never receive an operand value stay unset and are later read as their defaults.
  std::fill(std::begin(Words), std::end(Words), UnsetModifierWord);
}

SarvothModifierState SarvothModifierState::fromInstr(const MachineInstr &MI) {
  SarvothModifierState State(MI.getOpcode());
  for (unsigned R = 0; R < NumModifierRoles; ++R) {
    int Index = OperandRoleIterator::indexOfRole(MI.getDesc(), OperandRole(unsigned(OperandRole::Src0Mod) + R));
    // The raw operand value is stored. For the destination it still includes the low four bits,
    // which getWord() removes.
    if (Index >= 0 && unsigned(Index) < MI.getNumOperands() && MI.getOperand(Index).isImm())
      State.Words[R] = MI.getOperand(Index).getImm();
  }
  return State;
}

SarvothModifierState SarvothModifierState::fromNode(const SDNode *N) {
  // Such a node still yields a state, with INSTRUCTION_LIST_END as its opcode and every word
  // unset.
  if (!N || !N->isMachineOpcode())
    return SarvothModifierState(INSTRUCTION_LIST_END);
  SarvothModifierState State(N->getMachineOpcode());
  const MCInstrDesc &Desc = getSarvothISAInfo().getInstrDesc(State.Opcode);
  for (unsigned R = 0; R < NumModifierRoles; ++R) {
    int Index = OperandRoleIterator::indexOfRole(Desc, OperandRole(unsigned(OperandRole::Src0Mod) + R));
    // A machine node's operands leave out the definitions.
    int NodeIndex = Index - int(Desc.getNumDefs());
    // With one definition, instruction operand 3 is node operand 2. A negative NodeIndex would
    // mean that the role lies on a definition, which the node does not list.
    if (Index < 0 || NodeIndex < 0 || unsigned(NodeIndex) >= N->getNumOperands())
      continue;
    if (auto *C = dyn_cast<ConstantSDNode>(N->getOperand(NodeIndex)))
      State.Words[R] = C->getZExtValue();
  }
  return State;
}

uint64_t SarvothModifierState::getWord(OperandRole Role) const {
  if (!isModifierRole(Role))
    return UnsetModifierWord;
  return wordOfOperand(Words[roleIndex(Role)], Role == OperandRole::DstMod);
}

// Returns 0 when every trial can be encoded or there is nothing to check, 1 when only some trial
// orders can, and 2 when none can or the opcode has several order families. Message is set only
// with 2.
unsigned Sarvoth::validateModifierState(const SarvothModifierState &State, std::string *Message) {
  auto invalid = [&] {
    if (Message)
      *Message = "Invalid combination of modifiers";
    return 2u;
  };
  const SarvothOpcodeInfo *Row = getOpcodeInfo(State.Opcode);
  if (!Row)
    return 0;
  // These numbers must be the values of Src0Mod through DstMod, since a cursor for another role
  // takes no ranges from the opcode's row.
  ModifierRoleCursor Roles[NumModifierRoles] = {
      {State.Opcode, OperandRole(9)},  {State.Opcode, OperandRole(10)}, {State.Opcode, OperandRole(11)},
      {State.Opcode, OperandRole(12)}, {State.Opcode, OperandRole(13)}, {State.Opcode, OperandRole(14)},
      {State.Opcode, OperandRole(15)}};
  bool AnyConditional = false;
  unsigned OrderFamilies = 0;
  for (const ModifierRoleCursor &C : Roles)
    for (unsigned Slot = C.slotBegin(); Slot < C.slotEnd(); ++Slot) {
      unsigned Type = getModifierFamily(getModifierEntry(Slot).Family).Type;
      AnyConditional |= isConditional(Type);
      OrderFamilies += Type == 3;
    }
  // Only a conditional family can make a trial fail, so without one there is nothing to try.
  if (!AnyConditional)
    return 0;
  // Each trial puts the same Order into the type 3 field, so the loop below cannot vary two such
  // families independently.
  if (OrderFamilies > 1)
    return invalid();

  unsigned BaseOpcode = getSarvothISAInfo().getBaseOpcode(State.Opcode);
  // An opcode with an order family is tried with 0, 1 and 2 in that field; the others need a
  // single trial.
  unsigned Tries = OrderFamilies ? 3 : 1, Succeeded = 0;
  for (unsigned Order = 0; Order < Tries; ++Order) {
    uint64_t Encoding = 0;
    for (const ModifierRoleCursor &C : Roles) {
      uint64_t Word = State.getWord(C.getRole());
      if (Word == UnsetModifierWord)
        Word = getRoleDefaultWord(C);
      // The first pass places the fields that need no condition. Type 3 takes the trial order and
      // type 5 the answer for the base opcode, both ignoring the word; the remaining types are
      // copied from the word.
      for (unsigned Slot = C.slotBegin(); Slot < C.slotEnd(); ++Slot) {
        const SarvothFamilySlot &S = getModifierEntry(Slot);
        switch (getModifierFamily(S.Family).Type) {
        case 3:
          placeFamilyField(S.Family, Order & fieldMask(S.Family), 0, Encoding, S.EncodingPosition);
          break;
        case 5:
          placeFamilyField(S.Family, familyListsOpcode(S.Family, BaseOpcode), 0, Encoding, S.EncodingPosition);
          break;
        default:
          if (!isConditional(getModifierFamily(S.Family).Type))
            placeFamilyField(S.Family, Word, S.WordPosition, Encoding, S.EncodingPosition);
        }
      }
    }
    // This pass must wait until the first has covered all roles, because the conditions test bits
    // 32 to 47 of the encoding. A chosen value is written back at once, so one that falls within
    // those bits changes the state later slots see.
    bool Encodable = true;
    for (const ModifierRoleCursor &C : Roles)
      for (unsigned Slot = C.slotBegin(); Slot < C.slotEnd(); ++Slot) {
        const SarvothFamilySlot &S = getModifierEntry(Slot);
        unsigned Type = getModifierFamily(S.Family).Type;
        if (!isConditional(Type))
          continue;
        const SarvothModifierMember *Chosen = chooseConditionalMember(S.Family, Encoding >> 32 & 0xFFFF);
        placeFamilyField(S.Family, Chosen ? Chosen->Value : 0, 0, Encoding, S.EncodingPosition);
        // Without a matching member the field gets 0. Types 2 and 4 accept that, while type 1
        // makes the trial fail.
        if (!Chosen && Type == 1)
          Encodable = false;
      }
    Succeeded += Encodable;
  }
  if (Succeeded == Tries)
    return 0;
  return Succeeded ? 1 : invalid();
}

void Sarvoth::swapSourceModifiers(SarvothModifierState &State, OperandRole A, OperandRole B) {
  // The destination role is excluded: its stored value is shifted by four, so slot positions would
  // not line up with the raw words exchanged here.
  if (A < OperandRole::Src0Mod || A > OperandRole::Src5Mod || B < OperandRole::Src0Mod ||
      B > OperandRole::Src5Mod || A == B)
    return;
  ModifierRoleCursor CA(State.Opcode, A), CB(State.Opcode, B);
  uint64_t &WA = State.Words[roleIndex(A)], &WB = State.Words[roleIndex(B)];
  uint64_t OldA = WA == UnsetModifierWord ? getRoleDefaultWord(CA) : WA;
  uint64_t OldB = WB == UnsetModifierWord ? getRoleDefaultWord(CB) : WB;
  uint64_t NewA = OldA, NewB = OldB;
  for (unsigned SA = CA.slotBegin(); SA < CA.slotEnd(); ++SA) {
    const SarvothFamilySlot &FA = getModifierEntry(SA);
    // Only type 0 families that both roles have are exchanged; other fields stay with their
    // operand.
    if (getModifierFamily(FA.Family).Type != 0)
      continue;
    unsigned SB = findFamilySlot(CB.slotBegin(), CB.slotEnd(), FA.Family);
    if (SB == CB.slotEnd())
      continue;
    const SarvothFamilySlot &FB = getModifierEntry(SB);
    // Both copies read the old words, otherwise the second would only bring back what the first
    // had written. The positions may differ: for a four-bit family at bit 0 in A and bit 4 in B,
    // words 0x1 and 0x20 become 0x2 and 0x10.
    placeFamilyField(FA.Family, OldB, FB.WordPosition, NewA, FA.WordPosition);
    placeFamilyField(FA.Family, OldA, FA.WordPosition, NewB, FB.WordPosition);
  }
  // A word that was unset and still equals its defaults stays unset instead of being written out.
  if (NewA != OldA || WA != UnsetModifierWord)
    WA = NewA;
  if (NewB != OldB || WB != UnsetModifierWord)
    WB = NewB;
}

//===----------------------------------------------------------------------===//
// Text.
//===----------------------------------------------------------------------===//

unsigned Sarvoth::lookupModifierName(StringRef Text) {
  // Ids start at 1 and the names must be sorted by id in StringRef::compare order, which is
  // case-sensitive. That leaves 0 free to report an unknown name.
  unsigned Lo = 1, Hi = NumNamedModifiers + 1;
  while (Lo < Hi) {
    unsigned Mid = Lo + (Hi - Lo) / 2;
    int Cmp = getModifierName(Mid).compare(Text);
    if (Cmp == 0)
      return Mid;
    if (Cmp < 0)
      Lo = Mid + 1;
    else
      Hi = Mid;
  }
  return 0;
}

void Sarvoth::splitModifierSuffix(StringRef Text, StringRef &Base, SmallVectorImpl<uint16_t> &Ids) {
  size_t Dot = Text.find('.');
  size_t BaseEnd = Dot == StringRef::npos ? Text.size() : Dot;
  while (Dot != StringRef::npos) {
    size_t Start = Dot + 1;
    Dot = Text.find('.', Start);
    size_t End = Dot == StringRef::npos ? Text.size() : Dot;
    if (unsigned Id = lookupModifierName(Text.slice(Start, End))) {
      // Repeats are dropped here because encodeModifiers rejects a second id for the same slot.
      if (!is_contained(Ids, Id))
        Ids.push_back(Id);
    } else {
      // An unknown part belongs to the base name, which is extended to include it. If h1 is a
      // known name and foo is not, "ADD.foo.h1" gives the base "ADD.foo" and the id of h1.
      BaseEnd = End;
    }
  }
  Base = Text.take_front(BaseEnd);
}

void Sarvoth::printModifierId(raw_ostream &OS, unsigned Id) {
  OS << Id << ": ";
  if (!Id)
    OS << "M_none";
  else if (Id > NumNamedModifiers)
    OS << "-";
  else
    OS << getModifierName(Id);
}

unsigned Sarvoth::getLaneWidth(ArrayRef<uint16_t> Ids) {
  constexpr unsigned FirstByte = 26, LastByte = 60, FirstHalf = 90, LastHalf = 96, W0 = 190, W1 = 191;
  // The first id that falls into one of the groups decides: {5, 93} gives 16, but {0, 93} gives 32
  // because id 0 counts as a full word. An empty list, or one with no such id, gives 0.
  for (uint16_t Id : Ids) {
    if (Id >= FirstByte && Id <= LastByte)
      return 8;
    if (Id >= FirstHalf && Id <= LastHalf)
      return 16;
    if (Id == 0 || Id == W0 || Id == W1)
      return 32;
  }
  return 0;
}
