//===- SarvothInstrProperties.cpp - Messages, sources and expansion -------===//

#include "SarvothInstrProperties.h"

#include "MCTargetDesc/SarvothMCClause.h"
#include "SarvothClauseLimits.h"
#include "SarvothModifiers.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/TargetInstrInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/MC/MCInst.h"
#include "llvm/MC/MCInstrDesc.h"

using namespace llvm;
using namespace llvm::Sarvoth;

namespace {

// Family and member numbers that canRoleTakeModifiers looks up in the modifier words of the first
// two sources. IdH0 is paired with LaneFamily32, and IdW0 with LaneFamily64.
constexpr unsigned LaneFamily32 = 51, LaneFamily64 = 44, NegateFamily = 83;
constexpr unsigned IdH0 = 90, IdW0 = 190, IdNeg = 120;

// A range test on the enumeration, so the modifier roles must stay contiguous from Src0Mod to
// DstMod. roleIndex relies on the same layout, with Src0Mod at index 0.
bool isModifierRole(OperandRole Role) { return Role >= OperandRole::Src0Mod && Role <= OperandRole::DstMod; }
unsigned roleIndex(OperandRole Role) { return unsigned(Role) - unsigned(OperandRole::Src0Mod); }

// INSTRUCTION_LIST_END serves as "no opcode" in these helpers. It and larger values give null
// rather than an index past the descriptor table.
const MCInstrDesc *descOf(unsigned Opcode) {
  return Opcode < INSTRUCTION_LIST_END ? &getSarvothISAInfo().getInstrDesc(Opcode) : nullptr;
}

/// The unshifted modifier word of a role of an instruction (MachineInstr or
/// MCInst); false when the instruction lacks the operand.
template <typename InstT> bool readModifierWord(const InstT &MI, OperandRole Role, uint64_t &Word) {
  const MCInstrDesc *Desc = descOf(MI.getOpcode());
  int Index = Desc ? OperandRoleIterator::indexOfRole(*Desc, Role) : -1;
  // The descriptor may name a role that the instruction does not carry yet, so the index is
  // checked against the actual operand count before the operand is read.
  if (Index < 0 || unsigned(Index) >= MI.getNumOperands() || !MI.getOperand(Index).isImm())
    return false;
  Word = MI.getOperand(Index).getImm();
  // A destination modifier operand holds its word shifted left by four, because expandFromEntry
  // keeps a temporary register number in the low four bits. An operand of 0x123 therefore yields
  // the word 0x12. The unset value is compared with the low four bits masked off and is returned
  // unshifted, so that callers can compare it directly.
  if (Role == OperandRole::DstMod && (Word & ~uint64_t(0xF)) != UnsetModifierWord)
    Word >>= 4;
  else if (Role == OperandRole::DstMod)
    Word = UnsetModifierWord;
  return true;
}

// Packs the first two message bytes into one value: bits 0-4 are the type, bits 5-7 come from
// Byte[0] unchanged and Byte[1] starts at bit 8. Overrides may replace only the type. With Byte[0]
// = 0x65, Byte[1] = 0x02 and a matching replacement of 0x0A, the result is 0x60 | 0x0A | 0x200 =
// 0x26A.
template <typename InstT>
unsigned computeProperties(const InstT &MI, unsigned OtherOpcode, const SarvothMessageInfo *Info,
                           const MCSubtargetInfo &STI) {
  if (!Info)
    return NoMessageProperties;
  unsigned Type = Info->Byte[0] & 0x1F;
  // The first matching override wins, so the order of the override records matters.
  for (const SarvothMessageOverride &O : getMessageOverrides(*Info)) {
    bool Match;
    if (O.Kind) {
      // This kind of override depends on the other instruction's base opcode. INSTRUCTION_LIST_END
      // as OtherOpcode means there is no such instruction, and it must be tested before the base
      // opcode lookup.
      Match = OtherOpcode < INSTRUCTION_LIST_END && getSarvothISAInfo().getBaseOpcode(OtherOpcode) == O.Data;
    } else {
      // The other kind depends on a modifier of MI itself: the role is in the upper half of Data
      // and the member id in the lower 16 bits. A role that is not a modifier role, or an operand
      // that MI lacks, counts as no match.
      OperandRole Role = OperandRole(O.Data >> 16);
      unsigned Id = O.Data & 0xFFFF;
      uint64_t Word;
      Match = false;
      if (isModifierRole(Role) && readModifierWord(MI, Role, Word)) {
        ModifierRoleCursor Cursor(getOpcodeModifierInfo(MI.getOpcode(), STI), Role);
        for (ModifierWordIterator It(Cursor, Word); !It.atEnd() && !Match; ++It)
          Match = It.getMember() == Id;
      }
    }
    if (Match) {
      Type = O.Replacement & 0x1F;
      break;
    }
  }
  return (Info->Byte[0] & 0xE0) | Type | unsigned(Info->Byte[1]) << 8;
}

// The FMA instruction's message takes precedence and is computed without regard to the ADD. Only
// when the FMA has no message is the ADD considered, and then the FMA's opcode is passed along so
// that opcode-based overrides can match it. Either pointer may be null.
template <typename InstT>
unsigned tupleProperties(const InstT *FMA, const InstT *ADD, const MCSubtargetInfo &STI) {
  if (FMA)
    if (const SarvothMessageInfo *Info = getMessageInfo(FMA->getOpcode()))
      return computeProperties(*FMA, INSTRUCTION_LIST_END, Info, STI);
  if (ADD)
    if (const SarvothMessageInfo *Info = getMessageInfo(ADD->getOpcode()))
      return computeProperties(*ADD, FMA ? FMA->getOpcode() : unsigned(INSTRUCTION_LIST_END), Info, STI);
  return NoTupleMessage;
}

// The subtarget is reached through the parent function, so MI must already be inserted in a block
// of a function.
const MCSubtargetInfo &subtargetOf(const MachineInstr &MI) { return MI.getMF()->getSubtarget(); }

} // namespace

//===----------------------------------------------------------------------===//
// Messages.
//===----------------------------------------------------------------------===//

const SarvothMessageInfo *Sarvoth::getMessageInfo(unsigned Opcode) {
  // A negative MessageInfo index marks an opcode without a message; callers get null for it, as
  // for an opcode without a row.
  const SarvothOpcodeInfo *Row = getOpcodeInfo(Opcode);
  return Row && Row->MessageInfo >= 0 ? getMessageInfoRecord(Row->MessageInfo) : nullptr;
}

unsigned Sarvoth::computeInstrProperties(const MachineInstr &MI, unsigned OtherOpcode,
                                         const SarvothMessageInfo *Info) {
  return computeProperties(MI, OtherOpcode, Info, subtargetOf(MI));
}

unsigned Sarvoth::computeInstrProperties(const MCInst &MI, unsigned OtherOpcode, const SarvothMessageInfo *Info,
                                         const MCSubtargetInfo &STI) {
  return computeProperties(MI, OtherOpcode, Info, STI);
}

// Evaluates MI on its own: no partner opcode is given, so overrides that depend on another
// instruction cannot match. Use getTupleProperties or getMessageKind when the partner matters.
unsigned Sarvoth::getInstrProperties(const MachineInstr &MI) {
  return computeProperties(MI, INSTRUCTION_LIST_END, getMessageInfo(MI.getOpcode()), subtargetOf(MI));
}

// Reports the first instruction in the list that has a message; null entries are skipped. The
// message record comes from that instruction, but the modifiers tested by its overrides are read
// from the supplier.
unsigned Sarvoth::getMessageKind(ArrayRef<const MachineInstr *> List) {
  for (unsigned I = 0; I < List.size(); ++I) {
    const MachineInstr *MI = List[I];
    const SarvothMessageInfo *Info = MI ? getMessageInfo(MI->getOpcode()) : nullptr;
    if (!Info)
      continue;
    // The record names the tuple instruction that supplies the operands;
    // a shorter list supplies the instruction itself.
    unsigned Supplier = Info->Byte[0] >> 5 & 3;
    // Byte[0] = 0x45 gives supplier 2, so List[2] is used if the list is that long and the entry
    // is not null.
    const MachineInstr *From = Supplier < List.size() && List[Supplier] ? List[Supplier] : MI;
    // The partner is the entry directly before the message instruction, not the nearest non-null
    // one. At index 0, or after a null entry, there is none.
    unsigned Other = I && List[I - 1] ? List[I - 1]->getOpcode() : unsigned(INSTRUCTION_LIST_END);
    return computeProperties(*From, Other, Info, subtargetOf(*From));
  }
  return NoTupleMessage;
}

unsigned Sarvoth::getTupleProperties(const MachineInstr *FMA, const MachineInstr *ADD) {
  // This must come before the subtarget lookup below, which dereferences ADD whenever FMA is null.
  if (!FMA && !ADD)
    return NoTupleMessage;
  return tupleProperties(FMA, ADD, subtargetOf(FMA ? *FMA : *ADD));
}

// The encoder's tuple holds its instructions by value, so an empty slot is recognised by an opcode
// outside the instruction list and turned into the null pointer that tupleProperties expects.
unsigned Sarvoth::getEncoderTupleProperties(const SarvothMCTuple &Tuple, const MCSubtargetInfo &STI) {
  const MCInst *FMA = &Tuple.FMA, *ADD = &Tuple.ADD;
  return tupleProperties(FMA->getOpcode() < INSTRUCTION_LIST_END ? FMA : nullptr,
                         ADD->getOpcode() < INSTRUCTION_LIST_END ? ADD : nullptr, STI);
}

//===----------------------------------------------------------------------===//
// Sources and units.
//===----------------------------------------------------------------------===//

const SarvothSourceAccess *Sarvoth::getOperandAccess(const MCInstrDesc &Desc, OperandRole Role) {
  if (Role < OperandRole::Src0 || Role > OperandRole::Src5)
    return nullptr;
  ArrayRef<SarvothSourceAccess> Run = getSourceAccessRun(Desc.getOpcode());
  // The binary search needs each opcode's run of access records to be sorted by ascending role. A
  // record out of order could be missed.
  auto It = std::lower_bound(Run.begin(), Run.end(), unsigned(Role),
                             [](const SarvothSourceAccess &A, unsigned R) { return A.Role < R; });
  return It != Run.end() && It->Role == unsigned(Role) ? &*It : nullptr;
}

bool Sarvoth::isOperandRegisterRead(const MCInstrDesc &Desc, OperandRole Role) {
  const SarvothSourceAccess *Access = getOperandAccess(Desc, Role);
  // A source without an access record is treated as having every flag set. On the FMA unit it thus
  // counts as a register read, and on the ADD unit it does so for wide forms.
  unsigned Flags = Access ? Access->Flags : 0xFF;
  const SarvothISAInfo &ISA = getSarvothISAInfo();
  bool Wide = ISA.isWideForm(Desc.getOpcode());
  switch (ISA.getUnit(Desc.getOpcode())) {
  case UnitFMA:
    return (Flags & 0x08) || (Wide && (Flags & 0x20));
  case UnitADD:
    return Wide && (Flags & 0x20);
  default:
    return false;
  }
}

// Returns true when nothing was appended, which includes any instruction not on the ADD unit.
// Roles already in the vector are kept, which is why the result compares sizes instead of testing
// for empty.
bool Sarvoth::collectOperandReads(const MachineInstr &MI, SmallVectorImpl<OperandRole> &Roles) {
  if (getSarvothISAInfo().getUnit(MI.getOpcode()) != UnitADD)
    return true;
  size_t Before = Roles.size();
  for (OperandRoleIterator It(&MI.getDesc(), OperandRoleIterator::Sources); !It.atEnd(); ++It)
    if (const SarvothSourceAccess *A = getOperandAccess(MI.getDesc(), It.getRole()))
      if (!(A->Flags & 0x08))
        Roles.push_back(It.getRole());
  return Roles.size() == Before;
}

// Role Last means "take the role from the access record". The default position advances by three
// per role from role value 3, so role 5 gets 3 * (5 - 3) = 6. Each of the two positions falls back
// to the default separately when its record entry is negative.
std::pair<uint8_t, uint8_t> Sarvoth::getSourceFieldPositions(const SarvothSourceAccess *Access, OperandRole Role) {
  unsigned R = Role == OperandRole::Last && Access ? Access->Role : unsigned(Role);
  uint8_t Default = R >= 3 && R <= 8 ? 3 * (R - 3) : 0;
  if (!Access)
    return {Default, Default};
  return {Access->Position[0] >= 0 ? uint8_t(Access->Position[0]) : Default,
          Access->Position[1] >= 0 ? uint8_t(Access->Position[1]) : Default};
}

// For a pair opcode, finds which half reads the given operand by looking backwards through the
// role map of the second expansion entry. The returned role is the one the operand takes in the
// ADD instruction; Last means no such role was determined.
std::pair<unsigned, OperandRole> Sarvoth::getOperandUnit(unsigned Opcode, unsigned OperandIndex) {
  unsigned Unit = getSarvothISAInfo().getUnit(Opcode);
  const SarvothOpcodeInfo *Row = getOpcodeInfo(Opcode);
  if (Unit != UnitPair || !Row)
    return {Unit, OperandRole::Last};
  const MCInstrDesc &Desc = getSarvothISAInfo().getInstrDesc(Opcode);
  // Roles are walked in operand order, so stepping OperandIndex times turns an operand index into
  // its role.
  OperandRoleIterator It(&Desc, OperandRoleIterator::All);
  for (unsigned I = 0; I < OperandIndex && !It.atEnd(); ++I)
    ++It;
  OperandRole Role = It.atEnd() ? OperandRole::None : It.getRole();
  // Related is the index of the first expansion entry here, so Related + 1 is the second
  // instruction of the sequence.
  const SarvothExpansionEntry *Second =
      (Row->Expansion & 7) == ExpandSequence && Row->Related >= 0 ? getExpansionEntry(Row->Related + 1) : nullptr;
  if (!Second || Role == OperandRole::None)
    return {UnitFMA, OperandRole::Last};
  const MCInstrDesc *AddDesc = descOf(Second->Opcode);
  // Only the ADD entry is searched, so an operand that both halves read is reported as belonging
  // to the ADD. What no ADD source maps to falls through to the FMA.
  for (unsigned R = unsigned(OperandRole::Src0); AddDesc && R <= unsigned(OperandRole::Src5); ++R) {
    if (OperandRoleIterator::indexOfRole(*AddDesc, OperandRole(R)) < 0)
      continue;
    // RoleMap has no slot for role None, so role value 1 is at index 0.
    uint32_t Word = Second->RoleMap[R - 1];
    unsigned Kind = Word & 7;
    if ((Kind == MapSameRole && R == unsigned(Role)) ||
        ((Kind == MapOtherRole || Kind == MapOtherRoleModifiers) && (Word >> 3 & 0xFF) == unsigned(Role)))
      return {UnitADD, OperandRole(R)};
  }
  return {UnitFMA, OperandRole::Last};
}

//===----------------------------------------------------------------------===//
// Related forms.
//===----------------------------------------------------------------------===//

bool Sarvoth::canRoleTakeModifiers(const ModifierRoleCursor &Alternative, unsigned Opcode, const uint64_t *Words,
                                   OperandRole Role) {
  if (!isModifierRole(Role))
    return true;
  auto wordOf = [&](OperandRole R) {
    uint64_t W = Words[roleIndex(R)];
    if (R == OperandRole::DstMod && (W & ~uint64_t(0xF)) != UnsetModifierWord)
      W >>= 4;
    else if (R == OperandRole::DstMod)
      W = UnsetModifierWord;
    return W;
  };
  ModifierRoleCursor Own(Opcode, Role);
  uint64_t Word = wordOf(Role);
  // An unset word stands for the role's defaults, and those must be accepted by the alternative
  // too.
  if (Word == UnsetModifierWord)
    Word = getRoleDefaultWord(Own);
  for (ModifierWordIterator It(Own, Word); !It.atEnd(); ++It)
    if (isModifierCombinationValid(Alternative, It.getMember()) == getNumModifierFamilies())
      return false;

  // The remaining rules relate the first two sources of a few additions and comparisons to each
  // other, which the check of a single role cannot see. They are skipped when either source word
  // is unset.
  unsigned Base = getSarvothISAInfo().getBaseOpcode(Opcode);
  bool Add32 = Base == FMA_FADD_f32_RR, Add64 = Base == FMA_FADD_f64_RR;
  bool Cmp32 = Base == FMA_FCMP_f32_RR, Cmp64 = Base == FMA_FCMP_f64_RR, CmpV2 = Base == FMA_FCMP_v2f16_RR;
  if (!Add32 && !Add64 && !Cmp32 && !Cmp64 && !CmpV2)
    return true;
  uint64_t W0 = wordOf(OperandRole::Src0Mod), W1 = wordOf(sourceModifierRole(1));
  if (W0 == UnsetModifierWord || W1 == UnsetModifierWord)
    return true;
  ModifierRoleCursor C0(Opcode, OperandRole::Src0Mod), C1(Opcode, sourceModifierRole(1));
  if (!CmpV2) {
    unsigned LaneFamily = Add32 || Cmp32 ? LaneFamily32 : LaneFamily64;
    unsigned First = Add32 || Cmp32 ? IdH0 : IdW0;
    unsigned L = getModifierMember(C0, W0, LaneFamily), M = getModifierMember(C1, W1, LaneFamily);
    // If both sources have a lane member, both must be the first one. For the 32-bit forms 90 with
    // 90 passes and 90 with 91 fails, while 91 with no member on the other side passes this test.
    if (L && M && !(L == First && M == First))
      return false;
    if (Add32 || Add64)
      return true;
    // A negated source that has a lane member needs the other source to have the first lane
    // member. With source 0 negated, L = 91 and M = 0, the form is refused. Source 1 is examined
    // only when source 0 is not negated.
    bool Result = hasModifier(C0, W0, NegateFamily, IdNeg)
                      ? !L || M == First
                      : !hasModifier(C1, W1, NegateFamily, IdNeg) || !M || L == First;
    if (!Result)
      return false;
  }
  // Comparisons, including the v2f16 one, are refused when both sources have a member of the
  // negate family. Additions have already returned.
  return !(getModifierMember(C0, W0, NegateFamily) && getModifierMember(C1, W1, NegateFamily));
}

// The table row is taken from Opcode, but the modifiers and their meaning come from MI. For kinds
// other than ExpandPlain a matching row is enough; only a plain alternative has its modifiers
// checked.
bool Sarvoth::canUseRelatedForm(unsigned Opcode, const MachineInstr &MI, unsigned Kind) {
  const SarvothOpcodeInfo *Row = getOpcodeInfo(Opcode);
  if (!Row || Row->Related < 0 || (Row->Expansion & 7) != Kind)
    return false;
  if (Kind != ExpandPlain)
    return true;
  // For a plain row Related is an opcode, not an index of an expansion entry.
  unsigned Alternative = Row->Related;
  SarvothModifierState State = SarvothModifierState::fromInstr(MI);
  const MCInstrDesc &AltDesc = getSarvothISAInfo().getInstrDesc(Alternative);
  for (OperandRoleIterator It(&AltDesc, OperandRoleIterator::Modifiers, OperandRole::Src0Mod); !It.atEnd(); ++It)
    if (!canRoleTakeModifiers(ModifierRoleCursor(Alternative, It.getRole()), MI.getOpcode(), State.Words,
                              It.getRole()))
      return false;
  return true;
}

//===----------------------------------------------------------------------===//
// Expansion.
//===----------------------------------------------------------------------===//

RoleMapOperand Sarvoth::readRoleMap(const SarvothExpansionEntry *Entry, OperandRole Role) {
  RoleMapOperand M;
  M.Source = Role;
  if (!Entry || Role == OperandRole::None || Role >= OperandRole::Last)
    return M;
  uint32_t Word = Entry->RoleMap[unsigned(Role) - 1];
  uint32_t Payload = Word >> 3;
  M.Kind = Word & 7;
  switch (M.Kind) {
  case MapOtherRole:
  case MapOtherRoleModifiers:
    M.Source = OperandRole(Payload & 0xFF);
    if (M.Kind == MapOtherRoleModifiers) {
      M.Ids[0] = Payload >> 8 & 0xFF;
      M.Ids[1] = Payload >> 16 & 0xFF;
    } else if (Word >= 2048) {
      M.Offset = Word >> 11;
    }
    break;
  case MapImmediate:
  case MapRegister:
    M.Value = Payload;
    break;
  case MapModifierIds:
    for (unsigned I = 0; I < 3; ++I)
      M.Ids[I] = Payload >> (8 * I) & 0xFF;
    break;
  default:
    break;
  }
  return M;
}

// Builds the modifier immediate for one role of a new instruction. Word is MI's operand value for
// Map.Source, interpreted by FromOpcode's modifiers. When encoding or translation fails, the
// role's defaults are used, so the caller gets a value in either case.
uint64_t Sarvoth::makeModifierOperand(const RoleMapOperand &Map, unsigned Base, OperandRole Role,
                                      unsigned FromOpcode, uint64_t Word) {
  ModifierRoleCursor Cursor(Base, Role);
  bool Destination = Role == OperandRole::DstMod;
  uint64_t Defaults = getRoleDefaultWord(Cursor);
  uint64_t Result;
  // Fixed ids replace the source's modifiers altogether, so Word is ignored and the families not
  // named get their defaults.
  if (Map.Kind == MapModifierIds) {
    if (encodeModifiers(Cursor, Map.Ids, 3, Result, /*FillDefaults=*/true).first)
      Result = Defaults;
    return Destination ? Result << 4 : Result;
  }
  if (translateModifiers(Cursor, FromOpcode, Word, Map.Source, Result).first)
    return Destination ? Defaults << 4 : Defaults;
  if (Map.Kind == MapOtherRoleModifiers) {
    // A translated destination result is already in shifted form. It is shifted down to add the
    // extra ids and then rebuilt with its low four bits intact: 0x123 becomes 0x12, and if the ids
    // turn that into 0x16 the result is 0x163. If the ids cannot be applied, the plain translation
    // stands.
    uint64_t Unshifted = Destination ? Result >> 4 : Result;
    if (applyModifiers(Cursor, Map.Ids, 2, Unshifted))
      Result = Destination ? Unshifted << 4 | (Result & 0xF) : Unshifted;
  }
  return Result;
}

// Returns the first variant of Base whose operand shape matches, or Base itself when none does, so
// a caller cannot tell a failed search from a match on Base.
unsigned Sarvoth::selectFormByShape(unsigned Base, uint16_t Shape) {
  for (OpcodeVariantCursor C(Base); C.valid(); C.next())
    if (getSarvothISAInfo().getOperandShape(C.getOpcode()) == Shape)
      return C.getOpcode();
  return Base;
}

// Inserts one new instruction before MI, filling the roles of the new opcode from MI's operands as
// Entry directs. MI is only read and stays in place, so that several entries can be expanded from
// it; expandInstruction erases it afterwards.
MachineInstr *Sarvoth::expandFromEntry(const SarvothExpansionEntry *Entry, unsigned Opcode, MachineInstr &MI) {
  MachineBasicBlock &MBB = *MI.getParent();
  const TargetInstrInfo &TII = *MBB.getParent()->getSubtarget().getInstrInfo();
  const MCInstrDesc &From = MI.getDesc();
  unsigned Base = getSarvothISAInfo().getBaseOpcode(Opcode);
  // Built with the base opcode first, because the right variant depends on operand shapes that are
  // known only once the operands have been added.
  MachineInstrBuilder B = BuildMI(MBB, MI, MI.getDebugLoc(), TII.get(Base));
  auto operandOf = [&](OperandRole R) -> const MachineOperand * {
    int Index = OperandRoleIterator::indexOfRole(From, R);
    return Index >= 0 && unsigned(Index) < MI.getNumOperands() ? &MI.getOperand(Index) : nullptr;
  };
  unsigned Temporary = 0;
  for (OperandRoleIterator It(&B->getDesc(), OperandRoleIterator::All); !It.atEnd(); ++It) {
    OperandRole Role = It.getRole();
    bool Def = Role == OperandRole::Dst0 || Role == OperandRole::Dst1;
    RoleMapOperand Map = readRoleMap(Entry, Role);
    if (isModifierRole(Role)) {
      const MachineOperand *MO = operandOf(Map.Source);
      // A missing modifier operand is passed on as unset instead of as zero, which would be read
      // as an actual modifier word.
      uint64_t Word = MO && MO->isImm() ? uint64_t(MO->getImm()) : UnsetModifierWord;
      B.addImm(makeModifierOperand(Map, Base, Role, MI.getOpcode(), Word));
      continue;
    }
    switch (Map.Kind) {
    case MapSameRole:
    case MapOtherRole: {
      const MachineOperand *MO = operandOf(Map.Source);
      if (!MO) {
        // A role that MI lacks still gets a placeholder, so that the operands after it keep their
        // positions.
        B.addImm(0);
        break;
      }
      if (!MO->isReg()) {
        B.add(*MO);
        break;
      }
      // A new register operand, not a changed copy of MI's: a copy still
      // names MI as its parent, so changing its register or its def flag
      // would link the copy itself into the register's use list.
      Register Reg = MO->getReg();
      // Register offsets step through physical registers only.
      if (Map.Offset && Register::isPhysicalRegister(Reg))
        Reg = Reg + Map.Offset;
      B.add(MachineOperand::CreateReg(Reg, Def, MO->isImplicit(), !Def && MO->isUse() && MO->isKill(),
                                      Def && MO->isDef() && MO->isDead(), MO->isUndef(), MO->isEarlyClobber(),
                                      MO->getSubReg(), MO->isDebug(), MO->isInternalRead(), MO->isRenamable()));
      if (Def && isTemporaryRegister(Reg))
        Temporary = Reg;
      break;
    }
    case MapImmediate:
      B.addImm(Map.Value);
      break;
    case MapRegister:
      B.addReg(Map.Value, Def ? RegState::Define : 0);
      if (Def && isTemporaryRegister(Map.Value))
        Temporary = Map.Value;
      break;
    case MapNullRegister:
      // The null register is chosen by the width class of MI's opcode, not of the new one.
      B.addReg(getNullRegister(getSarvothISAInfo().getClauseWidthClass(MI.getOpcode())),
               Def ? RegState::Define : 0);
      break;
    default:
      B.addImm(0);
      break;
    }
  }
  MachineInstr *New = B.getInstr();
  // Switches to the variant that fits the operands just added. The modifier words were made for
  // the base opcode.
  New->setDesc(TII.get(selectFormByShape(Base, getOperandShape(*New))));
  for (const MachineOperand &MO : MI.implicit_operands())
    New->addOperand(MO);
  New->setFlags(MI.getFlags());
  int DstMod = OperandRoleIterator::indexOfRole(New->getDesc(), OperandRole::DstMod);
  // Records the temporary register written by this instruction in the low four bits of the
  // destination modifiers, counted from one: T0 is stored as 1. This is the reason destination
  // words are shifted by four.
  if (Temporary && DstMod >= 0 && New->getOperand(DstMod).isImm())
    New->getOperand(DstMod).setImm(New->getOperand(DstMod).getImm() | (Temporary - (T0 - 1)));
  return New;
}

// Replaces MI by its expansion and returns the position after it with the number of instructions
// created. A count of 0 means MI was left untouched; otherwise MI is gone and must not be used.
std::pair<MachineBasicBlock::iterator, unsigned> Sarvoth::expandInstruction(MachineInstr &MI) {
  // Taken before MI is erased, since its own iterator is invalid afterwards. The new instructions
  // go in ahead of MI, so the caller resumes after them and does not visit them.
  MachineBasicBlock::iterator Next = std::next(MachineBasicBlock::iterator(MI));
  const SarvothOpcodeInfo *Row = getOpcodeInfo(getSarvothISAInfo().getBaseOpcode(MI.getOpcode()));
  unsigned Kind = Row ? Row->Expansion & 7 : ExpandPlain;
  if (!Row || Row->Related < 0 || (Kind != ExpandSequence && Kind != ExpandAlias))
    return {Next, 0};
  unsigned Created = 0;
  if (Row->Expansion & ExpansionSingle) {
    // In a single expansion Related is itself the new opcode, and the null entry makes each role
    // map to itself.
    expandFromEntry(nullptr, Row->Related, MI);
    Created = 1;
  } else {
    // The field stores the count minus one: an Expansion with 1 in bits 4-6 uses two entries,
    // Related and Related + 1. Each is inserted directly before MI, so the instructions end up in
    // entry order.
    unsigned Count = (Row->Expansion >> 4 & 7) + 1;
    for (unsigned I = 0; I < Count; ++I) {
      const SarvothExpansionEntry *Entry = getExpansionEntry(Row->Related + I);
      if (!Entry)
        break;
      expandFromEntry(Entry, Entry->Opcode, MI);
      ++Created;
    }
  }
  MI.eraseFromParent();
  return {Next, Created};
}
