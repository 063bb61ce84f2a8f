//===- SarvothISAInfo.cpp - Questions about the GPU's instructions --------===//

#include "SarvothISAInfo.h"

#include "SarvothModifiers.h"

#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/CodeGen/TargetRegisterInfo.h"
#include "llvm/MC/MCInstrDesc.h"
#include "llvm/MC/MCSubtargetInfo.h"

#include <atomic>
#include <mutex>

using namespace llvm;

namespace llvm {
extern const MCInstrDesc SarvothInsts[];
} // namespace llvm

#define GET_SARVOTH_ISA_TABLES
#include "SarvothGenISATables.inc"

namespace {

constexpr unsigned NumRows = sizeof(OpcodeRows) / sizeof(OpcodeRows[0]);
static_assert(array_lengthof(ModifierNameOffsets) == Sarvoth::NumNamedModifiers, "200 modifier names");
static_assert(NumRows == sizeof(RowOpcodes) / sizeof(RowOpcodes[0]), "one opcode per row");
static_assert(NumRows < 0x7FF, "the row index is an 11-bit field below the pseudo marker");

constexpr unsigned UnitShift = 1, UnitMask = 7;
constexpr unsigned RowShift = 4, RowMask = 0x7FF;
constexpr unsigned VariantShift = 15, VariantMask = 0x3F;

const SarvothOpcodeInfo *rowOf(unsigned Opcode) {
  if (Opcode >= Sarvoth::INSTRUCTION_LIST_END)
    return nullptr;
  uint64_t Flags = SarvothInsts[Opcode].TSFlags;
  unsigned Row = Flags >> RowShift & RowMask;
  if ((Flags >> UnitShift & UnitMask) == Sarvoth::UnitNone || Row >= NumRows)
    return nullptr;
  return &OpcodeRows[Row];
}

bool holds(const SarvothPredicate &P, const FeatureBitset &Features) {
  return (Features & P.Mask) == P.Value;
}

// The pre-encoded viewport-transform macros per variant and core. Variants 0
// to 2 have none for tXEx and tZIx, variants 3 to 5 none for tZIx.
struct ViewportCode {
  const uint8_t *Bytes;
  unsigned Length;
};
const ViewportCode ViewportCodes[6][Sarvoth::CoreNone] = {};

const char *const CoreNames[] = {"tQAx", "tJUx", "tWOx", "tLUx", "tXEx", "tZIx"};

} // namespace

//===----------------------------------------------------------------------===//
// Modifier tables.
//===----------------------------------------------------------------------===//

unsigned Sarvoth::getNumModifierFamilies() { return array_lengthof(ModifierFamilies); }
unsigned Sarvoth::getNumFamilySlots() { return NumFamilySlots; }
unsigned Sarvoth::getNumModifierChoices() { return NumModifierChoices; }

const SarvothModifierFamily &Sarvoth::getModifierFamily(unsigned Family) {
  assert(Family < getNumModifierFamilies());
  return ModifierFamilies[Family];
}

const SarvothFamilySlot &Sarvoth::getModifierEntry(unsigned Slot) {
  assert(Slot < NumFamilySlots);
  return FamilySlots[Slot];
}

const SarvothModifierChoice &Sarvoth::getModifierCombination(unsigned Choice) {
  assert(Choice < NumModifierChoices);
  return ModifierChoices[Choice];
}

unsigned Sarvoth::getFamilyIndex(const SarvothModifierFamily &Family) {
  return &Family - ModifierFamilies;
}

ArrayRef<SarvothModifierMember> Sarvoth::getFamilyMembers(unsigned Family) {
  if (Family >= getNumModifierFamilies())
    return {};
  const SarvothModifierFamily &F = ModifierFamilies[Family];
  return makeArrayRef(ModifierMembers + F.FirstMember, F.MemberCount);
}

uint32_t Sarvoth::getModifierCondition(unsigned Id) {
  return Id >= FirstConditionalModifier && Id - FirstConditionalModifier < NumModifierConditions
             ? ModifierConditions[Id - FirstConditionalModifier]
             : 0;
}

bool Sarvoth::familyListsOpcode(unsigned Family, unsigned BaseOpcode) {
  for (unsigned I = 0; I < NumFamilyOpcodes; ++I)
    if (FamilyOpcodes[I].first == Family && FamilyOpcodes[I].second == BaseOpcode)
      return true;
  return false;
}

StringRef Sarvoth::getModifierName(unsigned Id) {
  if (Id < 1 || Id > NumNamedModifiers)
    return {};
  const char *Entry = ModifierNameBlock + ModifierNameOffsets[Id - 1];
  return StringRef(Entry + 1, uint8_t(*Entry));
}

const SarvothMessageInfo *Sarvoth::getMessageInfoRecord(unsigned Index) {
  return Index < NumMessageInfos ? &MessageInfos[Index] : nullptr;
}

ArrayRef<SarvothMessageOverride> Sarvoth::getMessageOverrides(const SarvothMessageInfo &Info) {
  unsigned First = Info.Byte[2], Count = Info.Byte[3];
  if (First >= NumMessageOverrides || Count > NumMessageOverrides - First)
    return {};
  return makeArrayRef(MessageOverrides + First, Count);
}

ArrayRef<SarvothSourceAccess> Sarvoth::getSourceAccessRun(unsigned Opcode) {
  const SarvothOpcodeInfo *Info = rowOf(Opcode);
  if (!Info || !Info->AccessCount || Info->AccessFirst + Info->AccessCount > NumSourceAccesses)
    return {};
  return makeArrayRef(SourceAccesses + Info->AccessFirst, Info->AccessCount);
}

unsigned Sarvoth::getNumSourceAccesses() { return NumSourceAccesses; }

const SarvothExpansionEntry *Sarvoth::getExpansionEntry(unsigned Index) {
  return Index < NumExpansionEntries ? &ExpansionEntries[Index] : nullptr;
}

unsigned Sarvoth::getNumOpcodeRows() { return NumRows; }
unsigned Sarvoth::getNumPredicates() { return array_lengthof(Predicates); }
unsigned Sarvoth::getNumPredicates2() { return array_lengthof(Predicates2); }
const SarvothPredicate &Sarvoth::getPredicate(unsigned Index) {
  assert(Index < getNumPredicates());
  return Predicates[Index];
}
const SarvothPredicate &Sarvoth::getPredicate2(unsigned Index) {
  assert(Index < getNumPredicates2());
  return Predicates2[Index];
}

uint64_t Sarvoth::getTargetFlags(unsigned Opcode) {
  return Opcode < INSTRUCTION_LIST_END ? SarvothInsts[Opcode].TSFlags : 0;
}

bool Sarvoth::isTargetOpcode(unsigned Opcode) {
  uint64_t Flags = getTargetFlags(Opcode);
  return (Flags >> UnitShift & UnitMask) != UnitNone || Flags == PseudoFlags;
}

bool Sarvoth::hasOpcodeRow(unsigned Opcode) { return rowOf(Opcode) != nullptr; }

const SarvothOpcodeInfo *Sarvoth::getOpcodeInfo(unsigned Opcode) { return rowOf(Opcode); }

unsigned Sarvoth::getRowOpcode(unsigned Row) {
  return Row < NumRows ? RowOpcodes[Row] : unsigned(INSTRUCTION_LIST_END);
}

std::pair<uint32_t, uint32_t> Sarvoth::getOpcodeEncoding(unsigned Opcode) {
  const SarvothOpcodeInfo *Info = rowOf(Opcode);
  if (!Info)
    return {0, 0};
  return {Info->EncodingBits, Info->EncodingMask};
}

bool Sarvoth::isOpcodeAvailable(unsigned Opcode, const FeatureBitset &Features) {
  const SarvothOpcodeInfo *Info = rowOf(Opcode);
  if (!Info || Info->Availability < 0)
    return true;
  return holds(Predicates[Info->Availability], Features);
}

bool Sarvoth::isOpcodeAvailable(unsigned Opcode, const MCSubtargetInfo &STI) {
  return isOpcodeAvailable(Opcode, STI.getFeatureBits());
}

bool Sarvoth::isOpcodeAvailable2(unsigned Opcode, const MCSubtargetInfo &STI) {
  const SarvothOpcodeInfo *Info = rowOf(Opcode);
  if (!Info || !(Info->Expansion & ExpansionSecondPredicate))
    return false;
  return Info->Availability2 < 0 || holds(Predicates2[Info->Availability2], STI.getFeatureBits());
}

namespace {

std::pair<unsigned, unsigned> alternativeFor(unsigned Opcode, const FeatureBitset &Features) {
  const SarvothOpcodeInfo *Info = rowOf(Opcode);
  if (!Info || Info->Related < 0 || (Info->Expansion & 7) != Sarvoth::ExpandPlain ||
      !(Info->Expansion & Sarvoth::ExpansionSingle))
    return {0, Opcode};
  unsigned Other = Info->Related;
  if (!Sarvoth::isOpcodeAvailable(Opcode, Features))
    return {3, Other};
  return {Sarvoth::isOpcodeAvailable(Other, Features) ? 1u : 2u, Opcode};
}

unsigned availableFormFor(unsigned Opcode, const FeatureBitset &Features) {
  unsigned Base = getSarvothISAInfo().getBaseOpcode(Opcode);
  const SarvothOpcodeInfo *Info = rowOf(Base);
  if (!Info || Info->Availability < 0 || Sarvoth::isOpcodeAvailable(Base, Features))
    return Base;
  return alternativeFor(Base, Features).second;
}

/// The tables of available forms, one per feature set asked for, kept for
/// the process. Compilations on other threads read the published tables
/// without a lock while a new one is made: a table is written whole before
/// the count that publishes it, and never written again.
class AvailableOpcodeTables {
public:
  ArrayRef<uint16_t> get(const FeatureBitset &Features) {
    if (const Table *Found = find(Features, Published.load(std::memory_order_acquire)))
      return Found->Opcodes;
    std::lock_guard<std::mutex> Lock(Mutex);
    unsigned Count = Published.load(std::memory_order_relaxed);
    if (const Table *Found = find(Features, Count))
      return Found->Opcodes;
    if (Count == MaxTables)
      return {};
    Table &New = Tables[Count];
    New.Features = Features;
    New.Opcodes.resize(Sarvoth::INSTRUCTION_LIST_END);
    for (unsigned Opcode = 0; Opcode < New.Opcodes.size(); ++Opcode)
      New.Opcodes[Opcode] = availableFormFor(Opcode, Features);
    Published.store(Count + 1, std::memory_order_release);
    return New.Opcodes;
  }

private:
  struct Table {
    FeatureBitset Features;
    std::vector<uint16_t> Opcodes;
  };
  // The cores and revisions of the driver give a handful of feature sets;
  // a tool that asks for more computes the rest.
  static constexpr unsigned MaxTables = 32;

  const Table *find(const FeatureBitset &Features, unsigned Count) const {
    for (unsigned I = 0; I < Count; ++I)
      if (Tables[I].Features == Features)
        return &Tables[I];
    return nullptr;
  }

  Table Tables[MaxTables];
  std::atomic<unsigned> Published{0};
  std::mutex Mutex;
};

} // namespace

std::pair<unsigned, unsigned> Sarvoth::getOpcodeAlternative(unsigned Opcode, const MCSubtargetInfo &STI) {
  return alternativeFor(Opcode, STI.getFeatureBits());
}

unsigned Sarvoth::selectAvailableOpcode(unsigned Opcode, const MCSubtargetInfo &STI) {
  const SarvothOpcodeInfo *Info = rowOf(Opcode);
  if (!Info || Info->Availability < 0 || isOpcodeAvailable(Opcode, STI))
    return Opcode;
  return getOpcodeAlternative(Opcode, STI).second;
}

unsigned Sarvoth::computeAvailableOpcode(unsigned Opcode, const MCSubtargetInfo &STI) {
  return availableFormFor(Opcode, STI.getFeatureBits());
}

ArrayRef<uint16_t> Sarvoth::getAvailableOpcodes(const MCSubtargetInfo &STI) {
  static AvailableOpcodeTables Tables;
  return Tables.get(STI.getFeatureBits());
}

bool Sarvoth::shareExecResource(unsigned OpcodeA, unsigned OpcodeB) {
  const SarvothOpcodeInfo *A = rowOf(OpcodeA), *B = rowOf(OpcodeB);
  if (!A || !B)
    return true;
  return A->Resources && (A->Resources & B->Resources);
}

bool Sarvoth::mustBeInLastTuple(unsigned Opcode) {
  const SarvothOpcodeInfo *Info = rowOf(Opcode);
  return Info && (Info->ClausePosition & 2);
}

bool Sarvoth::mustBeInPenultimateTuple(unsigned Opcode) {
  const SarvothOpcodeInfo *Info = rowOf(Opcode);
  return Info && (Info->ClausePosition & 1);
}

unsigned Sarvoth::getOperandSizeCode(unsigned Opcode, unsigned SourceRole) {
  const SarvothOpcodeInfo *Info = rowOf(Opcode);
  if (!Info || SourceRole < 3 || SourceRole > 8)
    return 0;
  return 1u << (Info->SourceSizes >> (2 * (SourceRole - 3)) & 3);
}

unsigned Sarvoth::getOperandSizeCode2(unsigned Opcode, unsigned SourceRole) {
  const SarvothOpcodeInfo *Info = rowOf(Opcode);
  if (!Info || SourceRole < 3 || SourceRole > 8)
    return 0;
  return Info->SourceSizes2 >> (2 * (SourceRole - 3)) & 3;
}

bool Sarvoth::isViewportTransformStore(unsigned Opcode) {
  unsigned Base = getSarvothISAInfo().getBaseOpcode(Opcode);
  return Base == FMA_VIEWPORT_TRANSFORM_STCVT_W1_R || Base == FMA_VIEWPORT_TRANSFORM_STCVT_Z0W1_R ||
         Base == FMA_VIEWPORT_TRANSFORM_STCVT_R;
}

bool Sarvoth::isViewportTransformR58R59(unsigned Opcode) {
  unsigned Base = getSarvothISAInfo().getBaseOpcode(Opcode);
  return Base == FMA_VIEWPORT_TRANSFORM_R58R59_Z0W1_R || Base == FMA_VIEWPORT_TRANSFORM_R58R59_R ||
         Base == FMA_VIEWPORT_TRANSFORM_R58R59_W1_R;
}

ArrayRef<uint8_t> Sarvoth::getViewportTransformCode(unsigned Opcode, const MCSubtargetInfo &STI) {
  const SarvothOpcodeInfo *Info = rowOf(Opcode);
  SarvothCore Core = getCore(STI);
  if (!Info || (Info->Expansion & 7) != ExpandViewport || Core == CoreNone || Info->Related < 0 ||
      Info->Related > 5)
    return {};
  const ViewportCode &Code = ViewportCodes[Info->Related][Core];
  return makeArrayRef(Code.Bytes, Code.Length);
}

Sarvoth::SarvothCore Sarvoth::parseCoreName(StringRef Name) {
  StringRef Core = Name.split('.').first;
  for (unsigned I = 0; I < CoreNone; ++I)
    if (Core == CoreNames[I])
      return SarvothCore(I);
  return CoreNone;
}

Sarvoth::SarvothCore Sarvoth::getCore(const MCSubtargetInfo &STI) { return parseCoreName(STI.getCPU()); }

StringRef Sarvoth::getCoreName(SarvothCore Core) { return Core < CoreNone ? CoreNames[Core] : "None"; }

StringRef Sarvoth::getMessageIndicatorFlag(unsigned MessageType) {
  static const char *const Flags[16] = {"mi_at", "mi_al", "mi_bl", "mi_cp", "mi_db", "",      "",       "mi_jm",
                                        "mi_ma", "mi_ml", "mi_ms", "mi_tl", "mi_tb", "mi_vtl", "mi_vl", "mi_zst"};
  return MessageType < 16 ? Flags[MessageType] : "";
}

namespace {
/// The hardware rows of each unit sorted by their fixed bits. The codes of
/// one unit are disjoint aligned blocks, so the block a word falls into
/// starts at the last code not above it (the FMA no-operations share one).
struct EncodingIndex {
  std::vector<std::pair<uint32_t, uint16_t>> Rows[2]; // {bits, row} for FMA, ADD

  EncodingIndex() {
    for (unsigned Row = 0; Row < NumRows; ++Row) {
      const SarvothOpcodeInfo &Info = OpcodeRows[Row];
      unsigned Unit = SarvothInsts[RowOpcodes[Row]].TSFlags >> UnitShift & UnitMask;
      if (Info.EncodingMask && (Unit == Sarvoth::UnitFMA || Unit == Sarvoth::UnitADD))
        Rows[Unit == Sarvoth::UnitADD].push_back({Info.EncodingBits, Row});
    }
    for (auto &R : Rows)
      llvm::sort(R);
  }
};
} // namespace

void Sarvoth::findOpcodesByEncoding(bool Wide, bool IsAddUnit, uint32_t SlotWord, const MCSubtargetInfo &STI,
                                    SmallVectorImpl<unsigned> &Out) {
  static const EncodingIndex Index;
  const auto &Rows = Index.Rows[IsAddUnit];
  // The block holding the word starts at the last code not above it.
  auto It = std::upper_bound(Rows.begin(), Rows.end(), std::make_pair(SlotWord, uint16_t(0xFFFF)));
  if (It == Rows.begin())
    return;
  uint32_t Start = std::prev(It)->first;
  while (It != Rows.begin() && std::prev(It)->first == Start) {
    --It;
    const SarvothOpcodeInfo &Info = OpcodeRows[It->second];
    unsigned Opcode = RowOpcodes[It->second];
    if ((SlotWord & Info.EncodingMask) == Info.EncodingBits && bool(SarvothInsts[Opcode].TSFlags & 1) == Wide &&
        isOpcodeAvailable(Opcode, STI))
      Out.push_back(Opcode);
  }
}

Sarvoth::OpcodeVariantCursor::OpcodeVariantCursor(unsigned Opcode)
    : Base(getSarvothISAInfo().getBaseOpcode(Opcode)), Current(Base) {
  const SarvothOpcodeInfo *Info = rowOf(Base);
  Remaining = Info ? Info->VariantCount - 1 : 0;
  Index = Info ? Info->FirstVariant : 0;
}

Sarvoth::OpcodeVariantCursor::OpcodeVariantCursor(const MachineInstr &MI)
    : OpcodeVariantCursor(MI.getOpcode()) {}

void Sarvoth::OpcodeVariantCursor::next() {
  if (!Remaining) {
    Current = INSTRUCTION_LIST_END;
    return;
  }
  Current = VariantOpcodes[Index++];
  --Remaining;
}

std::pair<unsigned, unsigned> Sarvoth::OpcodeVariantCursor::getShape() const {
  return {getSarvothISAInfo().getOperandShape(Current), Current};
}

//===----------------------------------------------------------------------===//

static_assert(Sarvoth::INSTRUCTION_LIST_END <= 0xFFFF, "opcodes fit the per-opcode tables");

SarvothISAInfo::SarvothISAInfo() : Shapes(Sarvoth::INSTRUCTION_LIST_END) {
  for (unsigned Opcode = 0; Opcode < Sarvoth::INSTRUCTION_LIST_END; ++Opcode) {
    if (!rowOf(Opcode))
      continue;
    const MCInstrDesc &Desc = SarvothInsts[Opcode];
    unsigned Sources = (Desc.getNumOperands() - Desc.getNumDefs()) / 2;
    Shapes[Opcode] = (Desc.TSFlags >> VariantShift & VariantMask) | Sources << 8;
  }
}

void SarvothISAInfo::initRegisterClasses(const TargetRegisterInfo &TRI) {
  std::call_once(RegClassesFilled, [&] {
    RegClasses.assign(TRI.getNumRegs(), nullptr);
    for (const TargetRegisterClass *RC : TRI.regclasses()) {
      if (RC->getSuperClasses() && *RC->getSuperClasses())
        continue;
      for (MCPhysReg Reg : *RC)
        RegClasses[Reg] = RC;
    }
  });
}

const MCInstrDesc &SarvothISAInfo::getInstrDesc(unsigned Opcode) const { return SarvothInsts[Opcode]; }

unsigned SarvothISAInfo::getBaseOpcode(unsigned Opcode) const {
  if (!rowOf(Opcode))
    return Opcode;
  return RowOpcodes[SarvothInsts[Opcode].TSFlags >> RowShift & RowMask];
}

unsigned SarvothISAInfo::getUnit(unsigned Opcode) const {
  return Sarvoth::getTargetFlags(Opcode) >> UnitShift & UnitMask;
}

unsigned SarvothISAInfo::getUnitSlotClass(unsigned Opcode) const {
  switch (getUnit(Opcode)) {
  case Sarvoth::UnitFMA:
  case Sarvoth::UnitPair:
  case Sarvoth::UnitSequence:
    return 0;
  case Sarvoth::UnitADD:
    return 1;
  default:
    return 3;
  }
}

bool SarvothISAInfo::isWideForm(unsigned Opcode) const { return Sarvoth::getTargetFlags(Opcode) & 1; }

unsigned SarvothISAInfo::getClauseWidthClass(unsigned Opcode) const {
  return getUnit(Opcode) == Sarvoth::UnitNone ? 3 : isWideForm(Opcode);
}

const TargetRegisterClass *SarvothISAInfo::getPhysRegClass(unsigned Reg) const {
  return Reg < RegClasses.size() ? RegClasses[Reg] : nullptr;
}
