//===- SarvothInstEncoding.cpp - Instructions at machine-code level -------===//

#include "SarvothInstEncoding.h"

#include "SarvothClauseLimits.h"
#include "SarvothISAInfo.h"
#include "SarvothInstrProperties.h"

#include "llvm/MC/MCInst.h"
#include "llvm/MC/MCInstrDesc.h"

#include <algorithm>

using namespace llvm;
using namespace llvm::Sarvoth;

namespace {

// Translates between MC instructions, modifier words and the bits of a single unit instruction,
// driven by the ISA tables. Encoding starts from the opcode's fixed bits, adds source selectors or
// inline immediates, then fills in the modifier fields; that order matters because some modifier
// fields are computed from selectors already placed. Decoding reads the fields back and accepts a
// word only if encoding the result reproduces it. Separately, expansion rewrites an instruction
// into its related opcode, role by role. Throughout, an unset modifier word stands for the role's
// defaults, which need not be zero.
constexpr unsigned HalfSelectionFamily = 5;

// This range test and modifierRole rely on the modifier roles being consecutive enumerators.
bool isModifierRole(OperandRole Role) { return Role >= OperandRole::Src0Mod && Role <= OperandRole::DstMod; }
OperandRole modifierRole(unsigned Index) { return OperandRole(unsigned(OperandRole::Src0Mod) + Index); }

// A family of width 3 has the mask 7.
uint64_t fieldMask(unsigned Family) { return (uint64_t(1) << getModifierFamily(Family).Width) - 1; }
// Fields of these types move unchanged between modifier word and encoding; the other types handled
// below are computed from the opcode or from bits already encoded.
bool isCopied(unsigned Type) { return Type == 0 || Type == 6 || Type == 7; }

// Null for an opcode outside the instruction list, so callers holding an unchecked opcode must
// test the result.
const MCInstrDesc *descOf(unsigned Opcode) {
  return Opcode < INSTRUCTION_LIST_END ? &getSarvothISAInfo().getInstrDesc(Opcode) : nullptr;
}

/// The number of sources of a form and whether source K is an immediate.
unsigned sourceCount(unsigned Opcode) { return getSarvothISAInfo().getOperandShape(Opcode) >> 8 & 0xFF; }
bool isImmediateSource(unsigned Opcode, unsigned K) {
  unsigned Shape = getSarvothISAInfo().getOperandShape(Opcode);
  unsigned N = Shape >> 8 & 0xFF;
  // The flags run from source 0 at the top to the last source at bit 0. Shape 0x302 means three
  // sources with flags 010, so only source 1 is an immediate.
  return K < N && (Shape >> (N - 1 - K) & 1);
}

/// The unshifted word of a modifier operand value.
uint64_t wordOfOperand(int64_t Value, OperandRole Role) {
  uint64_t W = Value;
  if (Role != OperandRole::DstMod)
    return W;
  // The low four bits of a destination modifier operand hold a temporary's number, added by
  // expandMCInst. They are ignored when testing for the unset word and shifted out otherwise: 0x52
  // gives the word 5.
  return (W & ~uint64_t(0xF)) == UnsetModifierWord ? UnsetModifierWord : W >> 4;
}

/// Members of a word that are not their slot's default, in family order.
void nonDefaultMembers(const ModifierRoleCursor &Cursor, uint64_t Word,
                       SmallVectorImpl<std::pair<unsigned, unsigned>> &Members) {
  for (ModifierWordIterator It(Cursor, Word); !It.atEnd(); ++It) {
    const SarvothFamilySlot &S = getModifierEntry(It.getSlot());
    if (It.getMember() != getMemberId(S.Family, S.Default))
      Members.push_back({It.getFamily(), It.getMember()});
  }
  llvm::stable_sort(Members);
}

} // namespace

uint16_t Sarvoth::getMCInstShape(const MCInst &MI) {
  const MCInstrDesc *Desc = descOf(MI.getOpcode());
  if (!Desc)
    return 0;
  unsigned Bits = 0, Count = 0;
  for (OperandRoleIterator It(Desc, OperandRoleIterator::Sources); !It.atEnd(); ++It) {
    // An operand the instruction does not have yet counts as a register.
    bool NotRegister = It.getIndex() < MI.getNumOperands() && !MI.getOperand(It.getIndex()).isReg();
    // Shifting puts source 0 in the highest flag, as in the operand shape tables: register,
    // immediate, register gives 0x302.
    Bits = Bits << 1 | NotRegister;
    ++Count;
  }
  return Bits | Count << 8;
}

//===----------------------------------------------------------------------===//
// Rewriting.
//===----------------------------------------------------------------------===//

unsigned Sarvoth::expandMCInst(const MCInst &MI, unsigned Kind, SmallVectorImpl<SarvothMCInst> &Out) {
  const SarvothISAInfo &ISA = getSarvothISAInfo();
  const MCInstrDesc *From = descOf(MI.getOpcode());
  const SarvothOpcodeInfo *Row = From ? getOpcodeInfo(ISA.getBaseOpcode(MI.getOpcode())) : nullptr;
  // A result of 1 means there was nothing to expand and Out is unchanged; 0 means one instruction
  // was appended.
  if (!Row || Row->Related < 0 || (Row->Expansion & 7) != Kind || Kind == ExpandViewport)
    return 1;
  const SarvothExpansionEntry *Entry = nullptr;
  // Related is the new opcode itself for a single expansion, and otherwise the index of an
  // expansion entry that names it.
  unsigned Opcode = Row->Related;
  if (!(Row->Expansion & ExpansionSingle)) {
    Entry = getExpansionEntry(Row->Related);
    if (!Entry)
      return 1;
    Opcode = Entry->Opcode;
  }
  // The operands are built against the base form, since the final form depends on which sources
  // turn out to be immediates.
  unsigned Base = ISA.getBaseOpcode(Opcode);
  SarvothMCInst New;
  New.setOpcode(Base);
  New.setFlags(MI.getFlags());
  New.setLoc(MI.getLoc());
  auto operandOf = [&](OperandRole R) -> const MCOperand * {
    int Index = OperandRoleIterator::indexOfRole(*From, R);
    return Index >= 0 && unsigned(Index) < MI.getNumOperands() ? &MI.getOperand(Index) : nullptr;
  };
  unsigned Temporary = 0;
  for (OperandRoleIterator It(descOf(Base), OperandRoleIterator::All); !It.atEnd(); ++It) {
    OperandRole Role = It.getRole();
    bool Def = Role == OperandRole::Dst0 || Role == OperandRole::Dst1;
    RoleMapOperand Map = readRoleMap(Entry, Role);
    const MCOperand *MO = operandOf(Map.Source);
    if (isModifierRole(Role)) {
      // A missing or non-immediate modifier operand becomes the unset word, because 0 could select
      // members other than the defaults.
      uint64_t Word = MO && MO->isImm() ? uint64_t(MO->getImm()) : UnsetModifierWord;
      New.addOperand(MCOperand::createImm(makeModifierOperand(Map, Base, Role, MI.getOpcode(), Word)));
      continue;
    }
    // An operand that no mapping fills stays an immediate 0.
    MCOperand Made = MCOperand::createImm(0);
    switch (Map.Kind) {
    case MapSameRole:
    case MapOtherRole:
      if (MO)
        Made = *MO;
      // The offset steps through registers, so an offset of 1 gives the one numbered after the
      // source; a copied immediate ignores it.
      if (Made.isReg())
        Made.setReg(Made.getReg() + Map.Offset);
      break;
    case MapImmediate:
      Made = MCOperand::createImm(Map.Value);
      break;
    case MapRegister:
      Made = MCOperand::createReg(Map.Value);
      break;
    case MapNullRegister:
      Made = MCOperand::createReg(getNullRegister(ISA.getClauseWidthClass(MI.getOpcode())));
      break;
    default:
      break;
    }
    if (Made.isReg() && Def && isTemporaryRegister(Made.getReg()))
      Temporary = Made.getReg();
    New.addOperand(Made);
  }
  int DstMod = OperandRoleIterator::indexOfRole(*descOf(Base), OperandRole::DstMod);
  // Records the temporary being written in the low four bits of the destination modifiers: T0 is
  // stored as 1, leaving 0 to mean none. wordOfOperand strips these bits again.
  if (Temporary && DstMod >= 0 && New.getOperand(DstMod).isImm())
    New.getOperand(DstMod).setImm(New.getOperand(DstMod).getImm() | (Temporary - (T0 - 1)));
  // Must follow the operand loop, because the shape is read from the finished operands.
  New.setOpcode(selectFormByShape(Base, getMCInstShape(New)));
  Out.push_back(std::move(New));
  return 0;
}

void Sarvoth::expandTypedAliases(MutableArrayRef<SarvothMCTuple> Tuples) {
  // Slots alternate between the units in tuple order: slot 2 is the FMA of tuple 1 and slot 3 its
  // ADD.
  auto slot = [&](unsigned I) -> SarvothMCInstRecord & { return I % 2 ? Tuples[I / 2].ADD : Tuples[I / 2].FMA; };
  for (unsigned I = 0; I < 2 * Tuples.size(); ++I) {
    SmallVector<SarvothMCInst, 2> Made;
    if (expandMCInst(slot(I), ExpandAlias, Made))
      continue;
    for (unsigned K = 0; K < Made.size() && I + K < 2 * Tuples.size(); ++K) {
      SarvothMCInstRecord &Slot = slot(I + K);
      // Only the MCInst part is assigned, so the other fields of the slot's record keep their
      // values.
      static_cast<MCInst &>(Slot) = Made[K];
    }
    Tuples[I / 2].SlotWords[I % 2] = 0;
  }
}

bool Sarvoth::swapSourceModifiersMC(SarvothMCInst &Result, const SarvothMCInst &MI, OperandRole A, OperandRole B) {
  // Result is a full copy from the start, so after a failure it still equals MI.
  Result = MI;
  const MCInstrDesc *Desc = descOf(MI.getOpcode());
  // The destination role is refused: its operand also carries the temporary's number and is packed
  // differently.
  if (!Desc || A < OperandRole::Src0Mod || A > OperandRole::Src5Mod || B < OperandRole::Src0Mod ||
      B > OperandRole::Src5Mod)
    return false;
  int IA = OperandRoleIterator::indexOfRole(*Desc, A), IB = OperandRoleIterator::indexOfRole(*Desc, B);
  if (IA < 0 || IB < 0 || unsigned(std::max(IA, IB)) >= MI.getNumOperands() || !MI.getOperand(IA).isImm() ||
      !MI.getOperand(IB).isImm())
    return false;
  ModifierRoleCursor CA(MI.getOpcode(), A), CB(MI.getOpcode(), B);
  auto idsOf = [](const ModifierRoleCursor &C, uint64_t Word, SmallVectorImpl<uint16_t> &Ids) {
    // An unset word passes on no members, leaving the other role at its defaults.
    if (Word == UnsetModifierWord)
      return;
    SmallVector<std::pair<unsigned, unsigned>, 8> Members;
    nonDefaultMembers(C, Word, Members);
    // Only non-default members change sides, since each role has its own defaults.
    for (auto &M : Members)
      Ids.push_back(M.second);
  };
  SmallVector<uint16_t, 8> FromA, FromB;
  idsOf(CA, MI.getOperand(IA).getImm(), FromA);
  idsOf(CB, MI.getOperand(IB).getImm(), FromB);
  uint64_t NewA, NewB;
  // Both words are encoded before either is stored, so a member that one role cannot take never
  // leaves a half-done swap.
  if (encodeModifiers(CA, FromB, NewA, true).first || encodeModifiers(CB, FromA, NewB, true).first)
    return false;
  Result.getOperand(IA).setImm(NewA);
  Result.getOperand(IB).setImm(NewB);
  return true;
}

//===----------------------------------------------------------------------===//
// Modifier encoding.
//===----------------------------------------------------------------------===//

bool Sarvoth::encodeInstructionModifiers(uint64_t &Encoding, const uint64_t *Words, unsigned Opcode,
                                         uint64_t &Written, unsigned &Count, unsigned &Family) {
  // Count and Family are reset here, with the number of families standing for none. Written only
  // gathers bits, so the caller must clear it first.
  Count = 0;
  Family = getNumModifierFamilies();
  const MCInstrDesc *Desc = descOf(Opcode);
  // An unknown opcode has no modifier fields to place; it counts as success and leaves Encoding
  // alone.
  if (!Desc || !getOpcodeInfo(Opcode))
    return true;
  unsigned Base = getSarvothISAInfo().getBaseOpcode(Opcode);
  ModifierRoleCursor Roles[NumModifierRoles] = {
      {Opcode, modifierRole(0)}, {Opcode, modifierRole(1)}, {Opcode, modifierRole(2)}, {Opcode, modifierRole(3)},
      {Opcode, modifierRole(4)}, {Opcode, modifierRole(5)}, {Opcode, modifierRole(6)}};
  auto place = [&](const SarvothFamilySlot &S, uint64_t Value, unsigned WordPosition) {
    placeFamilyField(S.Family, Value, WordPosition, Encoding, S.EncodingPosition);
    // Marks the whole field even when its value is 0: a 2-bit field at position 10 adds 0xC00.
    Written |= fieldMask(S.Family) << S.EncodingPosition;
  };
  auto forSlots = [&](auto Visit) {
    for (unsigned R = 0; R < NumModifierRoles; ++R)
      for (unsigned Slot = Roles[R].slotBegin(); Slot < Roles[R].slotEnd(); ++Slot)
        Visit(R, getModifierEntry(Slot));
  };
  // Copied fields; an unset word reads as its role's defaults.
  uint64_t RoleWords[NumModifierRoles];
  for (unsigned R = 0; R < NumModifierRoles; ++R)
    RoleWords[R] = Words[R] == UnsetModifierWord ? getRoleDefaultWord(Roles[R]) : Words[R];
  // The copied fields go in first, ahead of the passes that derive values from Encoding.
  forSlots([&](unsigned R, const SarvothFamilySlot &S) {
    if (isCopied(getModifierFamily(S.Family).Type))
      place(S, RoleWords[R], S.WordPosition);
  });
  // Source orders, from the selectors already placed.
  forSlots([&](unsigned, const SarvothFamilySlot &S) {
    const SarvothModifierFamily &F = getModifierFamily(S.Family);
    if (F.Type != 3)
      return;
    auto selector = [&](unsigned Source) {
      OperandRole Role = sourceRole(Source);
      unsigned At = getSourceFieldPositions(getOperandAccess(*Desc, Role), Role).first;
      // Reads the selector back from Encoding, so the caller must have placed the source selectors
      // before this call.
      return unsigned(Encoding >> At & 7);
    };
    // In this type of family, Default and Extra hold the numbers of the two sources to compare.
    unsigned First = selector(F.Default >> 8 & 7), Second = selector(F.Extra & 7);
    // The field holds 0, 1 or 2 for less, equal or greater: selectors 2 and 5 give 0, 5 and 5 give
    // 1.
    place(S, First < Second ? 0 : First == Second ? 1 : 2, 0);
  });
  // Fields set for the opcodes their family lists.
  forSlots([&](unsigned, const SarvothFamilySlot &S) {
    // Families list base opcodes, so the form's own opcode would not do here.
    if (getModifierFamily(S.Family).Type == 5)
      place(S, familyListsOpcode(S.Family, Base), 0);
  });
  // Conditional families: the first member whose condition holds.
  bool Encodable = true;
  for (unsigned Type : {1u, 2u, 4u})
    forSlots([&](unsigned, const SarvothFamilySlot &S) {
      if (getModifierFamily(S.Family).Type != Type)
        return;
      const SarvothModifierMember *Chosen = chooseConditionalMember(S.Family, Encoding >> 32 & 0xFFFF);
      place(S, Chosen ? Chosen->Value : 0, 0);
      // Only type 1 requires a matching member; for types 2 and 4 the field is 0 when no condition
      // holds.
      if (!Chosen && Type == 1)
        Encodable = false;
      // Counts the type 2 families that got a nonzero value; with more than one, Family names the
      // last.
      if (Chosen && Chosen->Value && Type == 2) {
        ++Count;
        Family = S.Family;
      }
    });
  return Encodable;
}

bool Sarvoth::encodeInstructionModifiers(uint64_t &Encoding, const MCInst &MI, unsigned Opcode, uint64_t &Written,
                                         unsigned &Count, unsigned &Family) {
  uint64_t Words[NumModifierRoles];
  // Operand positions come from the instruction's own opcode while the fields are laid out for
  // Opcode, so the two may differ.
  const MCInstrDesc *Desc = descOf(MI.getOpcode());
  for (unsigned R = 0; R < NumModifierRoles; ++R) {
    Words[R] = UnsetModifierWord;
    int Index = Desc ? OperandRoleIterator::indexOfRole(*Desc, modifierRole(R)) : -1;
    if (Index >= 0 && unsigned(Index) < MI.getNumOperands() && MI.getOperand(Index).isImm())
      Words[R] = wordOfOperand(MI.getOperand(Index).getImm(), modifierRole(R));
  }
  return encodeInstructionModifiers(Encoding, Words, Opcode, Written, Count, Family);
}

//===----------------------------------------------------------------------===//
// Text.
//===----------------------------------------------------------------------===//

void Sarvoth::appendFamilyMembers(unsigned Family, SmallVectorImpl<uint16_t> &Ids) {
  for (const SarvothModifierMember &M : getFamilyMembers(Family))
    Ids.push_back(M.Id);
}

void Sarvoth::printModifiersSplit(std::string &Result, const ModifierRoleCursor &Cursor, uint64_t Word, bool Rest) {
  SmallVector<std::pair<unsigned, unsigned>, 8> Members;
  nonDefaultMembers(Cursor, Word, Members);
  // With Rest false only the half-selection members are printed, with Rest true only the others,
  // so two calls together print each member once.
  for (auto &M : Members)
    if ((M.first == HalfSelectionFamily) != Rest)
      Result += ("." + getModifierName(M.second)).str();
}

void Sarvoth::printModifiers(std::string &Result, const ModifierRoleCursor &Cursor, uint64_t Word) {
  SmallVector<std::pair<unsigned, unsigned>, 8> Members;
  nonDefaultMembers(Cursor, Word, Members);
  for (auto &M : Members)
    Result += ("." + getModifierName(M.second)).str();
}

//===----------------------------------------------------------------------===//
// Unit instructions.
//===----------------------------------------------------------------------===//

bool Sarvoth::encodeUnitInstr(const SarvothUnitInstr &I, uint64_t &Encoding, std::string *Error) {
  auto fail = [&](const char *Reason) {
    if (Error)
      *Error = Reason;
    return false;
  };
  const SarvothOpcodeInfo *Row = getOpcodeInfo(I.Opcode);
  // An empty encoding mask marks an opcode that has no bits of its own to emit.
  if (!Row || !Row->EncodingMask)
    return fail("Not a hardware instruction");
  const MCInstrDesc &Desc = getSarvothISAInfo().getInstrDesc(I.Opcode);
  uint64_t Word = Row->EncodingBits;
  for (unsigned K = 0, N = sourceCount(I.Opcode); K < N; ++K) {
    OperandRole Role = sourceRole(K);
    const SarvothSourceAccess *Access = getOperandAccess(Desc, Role);
    if (Access && Access->InlineWidth) {
      int32_t Value = I.Immediates[K];
      // The range is checked before masking, which would otherwise wrap a large value silently. In
      // a 4-bit field, an allowed -1 is stored as 0xF.
      if (Value < Access->InlineMin || Value > Access->InlineMax)
        return fail("Immediate out of range");
      Word |= (uint64_t(uint32_t(Value)) & ((uint64_t(1) << Access->InlineWidth) - 1)) << Access->InlinePosition;
      continue;
    }
    unsigned Selector = I.Selectors[K];
    bool Immediate = isImmediateSource(I.Opcode, K);
    // Selectors 0 to 3 go with register sources and 4 to 7 with immediates, so each must agree
    // with the form named by the opcode.
    if (Selector > 7 || (Selector >= 4) != Immediate || (Access && !Access->acceptsSelector(Selector)))
      return fail("Invalid source selector");
    Word |= uint64_t(Selector) << getSourceFieldPositions(Access, Role).first;
  }
  uint64_t Written = 0;
  unsigned Count, Family;
  if (!encodeInstructionModifiers(Word, I.Words, I.Opcode, Written, Count, Family))
    return fail("Invalid combination of modifiers and source operands");
  // The output is written only on success; a failed call leaves the caller's value as it was.
  Encoding = Word;
  return true;
}

bool Sarvoth::decodeUnitInstr(uint64_t Encoding, bool Wide, bool IsAddUnit, const MCSubtargetInfo &STI,
                              SarvothUnitInstr &Out) {
  // An ADD instruction takes 20 bits and an FMA instruction 23.
  uint32_t UnitWord = Encoding & ((1u << (IsAddUnit ? 20 : 23)) - 1);
  SmallVector<unsigned, 2> Found;
  findOpcodesByEncoding(Wide, IsAddUnit, UnitWord, STI, Found);
  // Both no match and an ambiguous one are refused.
  if (Found.size() != 1)
    return false;
  unsigned Base = Found.front();
  const MCInstrDesc &Desc = getSarvothISAInfo().getInstrDesc(Base);
  SarvothUnitInstr I;
  unsigned N = sourceCount(Base), Variant = 0;
  for (unsigned K = 0; K < N; ++K) {
    OperandRole Role = sourceRole(K);
    const SarvothSourceAccess *Access = getOperandAccess(Desc, Role);
    bool Immediate;
    if (Access && Access->InlineWidth) {
      uint64_t Raw = Encoding >> Access->InlinePosition & ((uint64_t(1) << Access->InlineWidth) - 1);
      // The field is sign-extended only if its range reaches below zero: 0xF in 4 bits reads as -1
      // then, and as 15 otherwise.
      I.Immediates[K] = Access->InlineMin < 0 ? int32_t(SignExtend64(Raw, Access->InlineWidth)) : int32_t(Raw);
      Immediate = true;
    } else {
      I.Selectors[K] = Encoding >> getSourceFieldPositions(Access, Role).first & 7;
      Immediate = I.Selectors[K] >= 4;
    }
    // Uses the flag order of the operand shapes, source 0 highest, so that the form can be found
    // by direct comparison below.
    Variant |= unsigned(Immediate) << (N - 1 - K);
  }
  for (OpcodeVariantCursor C(Base); C.valid(); C.next())
    if ((getSarvothISAInfo().getOperandShape(C.getOpcode()) & 0x3F) == Variant) {
      I.Opcode = C.getOpcode();
      break;
    }
  // The opcode still has this value when no form of the base opcode has the immediates just read.
  if (I.Opcode == INSTRUCTION_LIST_END)
    return false;
  for (unsigned R = 0; R < NumModifierRoles; ++R) {
    ModifierRoleCursor Cursor(I.Opcode, modifierRole(R));
    uint64_t Word = 0;
    for (unsigned Slot = Cursor.slotBegin(); Slot < Cursor.slotEnd(); ++Slot) {
      const SarvothFamilySlot &S = getModifierEntry(Slot);
      // Copied fields are read back as they stand. Computed fields get their slot's default
      // instead, as the encoder derives them again from the opcode and the selectors.
      if (isCopied(getModifierFamily(S.Family).Type))
        Word |= (Encoding >> S.EncodingPosition & fieldMask(S.Family)) << S.WordPosition;
      else
        Word |= getSlotDefault(Slot);
    }
    I.Words[R] = Word;
  }
  // Whatever the fields do not explain (stray bits, a conditional or order
  // field that disagrees with its inputs) makes the word undecodable.
  uint64_t Again;
  if (!encodeUnitInstr(I, Again) || Again != Encoding)
    return false;
  Out = I;
  return true;
}
