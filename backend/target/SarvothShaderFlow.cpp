//===- SarvothShaderFlow.cpp - The clause header word ---------------------===//

#include "SarvothShaderFlow.h"

#include "SarvothClauseLimits.h"
#include "SarvothISAInfo.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>

using namespace llvm;
using namespace llvm::ShaderFlow;

namespace {

// Reads, writes and prints the 64-bit clause header through one constant table of bit fields. A
// caller passes a header and an id; the id picks a row, the row gives the bit position and width,
// and the changed word is returned, so no header is kept here. Bits 11-13 differ: they hold one of
// eight flow and branch pairs and go through their own combination table, not the rows' values.
// Two maps derived from the table, one by name for lookup and one by field for printing, are built
// once on first use and only read afterwards.
constexpr int32_t FTZChildren[] = {FTZDX11, FTZHSA, FTZAU};
// Ordered by field value, not by id: C64 holds value 15, so it stands between id 21 (value 14) and
// id 22 (value 16). The next-clause list follows the same order.
constexpr int32_t MessageChildren[] = {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, C64, 22};
constexpr int32_t NextMessageChildren[] = {24, 25, 26, 27, 28, 29, 30, 31,
                                           32, 33, 34, 35, 36, NextC64, 38};
// getField does not walk this list or FlowChildren: it answers flow and branch ids from the
// decoded combination before it reaches the loop over children.
constexpr int32_t BranchChildren[] = {BrUncond, BrPC};
constexpr int32_t FlowChildren[] = {EOS, EFNBB, EFBB, EFWE};
constexpr int32_t FPEChildren[] = {FPETS, FPEPD, FPEPSQR};

// Message indicator fields: this clause's at bit 35, the next clause's at 40.
constexpr int32_t MessageBit = 35, NextMessageBit = 40, MessageWidth = 5;
// Flow and branch flags share this one field, so writing either kind rewrites both; setField
// therefore reads the current pair before it changes one half.
constexpr int32_t FlowBit = 11, FlowWidth = 3;

// Ids run without gaps but values do not: no row has value 11, and 15 belongs to the "c64" rows.
// Id 18 has value 10 and id 19 has value 12, so a value cannot be computed from an id. This macro
// puts its row in printed part 0, the next-clause one in part 1.
#define MESSAGE(ID, VALUE, NAME, DESC)                                                       \
  {ID, "mi_" NAME, DESC, {}, 0, MessageBit, MessageWidth, VALUE}
#define NEXT_MESSAGE(ID, VALUE, NAME, DESC)                                                        \
  {ID, "nmi_" NAME, DESC, {}, 1, NextMessageBit, MessageWidth, VALUE}

// In id order: the table is also the map by id.
const ShaderFlowFlag Flags[] = {
    {C64, "c64", "Clause 64 (no message)", {}, 0, MessageBit, MessageWidth, 15},
    {InfSuppress, "inf_suppress", "Infinity Suppression Enable", {}, 0, 7, 1, 1},
    {FTZGroup, "", "Flush-To-Zero mode Flags (default: IEEE standard mode):", FTZChildren, 0, 5, 2, 0},
    {FTZDX11, "ftz_dx11", "DX11 Mode", {}, 0, 5, 2, 1},
    {FTZHSA, "ftz_hsa", "HSA FTZ Mode", {}, 0, 5, 2, 2},
    {FTZAU, "ftz_au", "IEEE Abrupt-Underflow Mode", {}, 0, 5, 2, 3},
    {MessageGroup, "", "Message Indicator Flags (default: no message):", MessageChildren, 0,
     MessageBit, MessageWidth, 0},
    MESSAGE(9, 1, "vl", "Varying Lookup"),
    MESSAGE(10, 2, "al", "Attribute Lookup"),
    MESSAGE(11, 3, "tl", "Texture Lookup"),
    MESSAGE(12, 4, "vtl", "Varying+Texture fused operation"),
    MESSAGE(13, 5, "ml", "Memory Load"),
    MESSAGE(14, 6, "ms", "Memory Store"),
    MESSAGE(15, 7, "ma", "Memory Atomic"),
    MESSAGE(16, 8, "db", "Dependency-Unit Barrier"),
    MESSAGE(17, 9, "bl", "Blend"),
    MESSAGE(18, 10, "tb", "Tile-Buffer Access"),
    MESSAGE(19, 12, "zst", "Z/Stencil Test"),
    MESSAGE(20, 13, "at", "ATEST"),
    MESSAGE(21, 14, "jm", "Job management"),
    MESSAGE(22, 16, "cp", "Coprocessor"),
    {NextMessageGroup, "", "Next-clause Message Indicator Flags (default: no message):",
     NextMessageChildren, 1, NextMessageBit, MessageWidth, 0},
    NEXT_MESSAGE(24, 1, "vl", "Varying Lookup"),
    NEXT_MESSAGE(25, 2, "al", "Attribute Lookup"),
    NEXT_MESSAGE(26, 3, "tl", "Texture Lookup"),
    NEXT_MESSAGE(27, 4, "vtl", "Varying+Texture fused operation"),
    NEXT_MESSAGE(28, 5, "ml", "Memory Load"),
    NEXT_MESSAGE(29, 6, "ms", "Memory Store"),
    NEXT_MESSAGE(30, 7, "ma", "Memory Atomic"),
    NEXT_MESSAGE(31, 8, "db", "Dependency-Unit Barrier"),
    NEXT_MESSAGE(32, 9, "bl", "Blend"),
    NEXT_MESSAGE(33, 10, "tb", "Tile-Buffer Access"),
    NEXT_MESSAGE(34, 12, "zst", "Z/Stencil Test"),
    NEXT_MESSAGE(35, 13, "at", "ATEST"),
    NEXT_MESSAGE(36, 14, "jm", "Job management"),
    {NextC64, "nc64", "Clause 64 (no message, unavailable on certain subtargets)", {}, 1,
     NextMessageBit, MessageWidth, 15},
    NEXT_MESSAGE(38, 16, "cp", "Coprocessor"),
    {DependencySlot, "ds", "ds(<0-7>) Dependency slot", {}, 1, 32, 3, 0},
    {DependencyWait, "dwb", "dwb(<0-7>, ...) Dependency Wait Bitmap", {}, 1, 24, 8, 0},
    {TerminateDiscarded, "td", "Terminate Discarded Threads", {}, 1, 15, 1, 1},
    {PrefetchHint, "ncph", "Next-Clause Prefetch Hint", {}, 1, 16, 1, 1},
    {NoPrefetchHint, "", "No-Next-Clause Prefetch Hint", {}, 1, 16, 1, 0},
    {OutboundBarrier, "osrb", "Outbound Staging Register Barrier", {}, 1, 17, 1, 1},
    {Reserved, "", "", {}, 0, 18, 6, 0},
    {BranchGroup, "", "Branch Reconvergence mode Flags (default: None):", BranchChildren, 1, FlowBit,
     FlowWidth, 3},
    {BrUncond, "br_uncond", "Unconditional Branch Reconvergence", {}, 1, FlowBit, FlowWidth, 0},
    {BrPC, "br_pc", "PC-encoded Branch Reconvergence", {}, 1, FlowBit, FlowWidth, 1},
    {EOS, "eos", "End of Shader", {}, 1, FlowBit, FlowWidth, 4},
    {FlowGroup, "", "Execution Flow (default: Non-Back-ToBack):", FlowChildren, 1, FlowBit, FlowWidth,
     3},
    {EFNBB, "ef_nbb", "Non-Back-To-Back", {}, 1, FlowBit, FlowWidth, 5},
    {EFBB, "ef_bb", "Back-To-Back", {}, 1, FlowBit, FlowWidth, 6},
    {EFWE, "ef_we", "Write Elision", {}, 1, FlowBit, FlowWidth, 7},
    {FPEGroup, "", "FP Exception mode Flags (default: FP exceptions enabled):", FPEChildren, 0, 9, 2,
     0},
    {FPETS, "fpe_ts", "Trascendental-Sequence mode", {}, 0, 9, 2, 1},
    {FPEPD, "fpe_pd", "Precise-Division mode", {}, 0, 9, 2, 2},
    {FPEPSQR, "fpe_psqr", "Precise-Square-Root mode", {}, 0, 9, 2, 3},
    {NanSuppress, "nan_suppress", "NaN-Suppression Enable", {}, 0, 8, 1, 1},
};
#undef MESSAGE
#undef NEXT_MESSAGE
// getFlag indexes the table with Id - FirstId, so row N must describe id N + 2. The assertion
// checks only the count, 58 - 2 + 1 = 57; the order has to be kept by hand when rows are added or
// moved.
static_assert(sizeof(Flags) / sizeof(Flags[0]) == LastId - FirstId + 1, "one descriptor per id");

// The combinations of bits 11-13, in value order: {flow, branch or 0}.
constexpr std::pair<int32_t, int32_t> FlowCombinations[8] = {
    {EOS, BrUncond}, {EFNBB, BrPC}, {EFNBB, BrUncond}, {EFNBB, 0},
    {EFBB, BrUncond}, {EFBB, 0},    {EFWE, BrUncond},  {EFWE, 0},
};

// Lists the eight pairs of FlowCombinations in value order; change the two together. "eos" alone
// is missing from the text, yet setField accepts it, because combineFlow adds br_uncond by itself.
constexpr const char *InvalidCombination =
    "Invalid ShaderFlow flags combination. Valid combinations are:\n"
    "eos:br_uncond, ef_nbb:br_pc, ef_nbb:br_uncond, ef_nbb, ef_bb:br_uncond, ef_bb, ef_we:br_uncond, "
    "ef_we";

// Relies on ids 46 to 53 being contiguous, and includes both groups. For the single flags in this
// range the row's Value is not the stored field: "ef_bb" has Value 6, while a field of 6 decodes
// as ef_we:br_uncond.
bool isFlowOrBranch(int32_t Id) { return Id >= BranchGroup && Id <= EFWE; }
bool isBranch(int32_t Id) { return Id == BrUncond || Id == BrPC; }

// The shift is done in 64 bits because several fields lie above bit 31. For the flow field, width
// 3 at bit 11, the result is 7 << 11 = 0x3800.
uint64_t fieldMask(const ShaderFlowFlag &F) { return ((uint64_t(1) << F.Width) - 1) << F.LowBit; }
unsigned fieldOf(uint64_t Header, const ShaderFlowFlag &F) {
  return unsigned((Header & fieldMask(F)) >> F.LowBit);
}
// Masks the new value as well as the old field, so excess bits are dropped and cannot spill into a
// neighbour: writing 9 to the three-bit slot field at bit 32 stores 1.
uint64_t writeField(uint64_t Header, const ShaderFlowFlag &F, uint64_t Value) {
  return (Header & ~fieldMask(F)) | ((Value << F.LowBit) & fieldMask(F));
}

/// The map by name: sorted named descriptors.
struct NameMap {
  // The names point at string literals and the descriptors at the static table, so entries stay
  // valid for the life of the process.
  SmallVector<std::pair<StringRef, const ShaderFlowFlag *>, 64> Entries;

  NameMap() {
    for (const ShaderFlowFlag &F : Flags)
      if (!F.Name.empty())
        Entries.push_back({F.Name, &F});
    // findFlag does a binary search, so this order and its comparison must stay the same.
    llvm::sort(Entries, [](const auto &A, const auto &B) { return A.first < B.first; });
  }
};

const NameMap &getNameMap() {
  static const NameMap Map;
  return Map;
}

/// How a printed field group shows its value.
enum class GroupKind : uint8_t { Hidden, Slot, Waits, Flow, Named };

/// A printed field: descriptors sharing (lowBit, width) in one part, with the
/// name each field value prints as.
struct PrintGroup {
  GroupKind Kind;
  uint8_t LowBit;
  uint8_t Width;
  /// By field value; empty where no descriptor names the value. Fields of
  /// the named kind are at most five bits wide.
  StringRef Names[32];
};

struct PrintLayout {
  // Indexed by the descriptor's Part. Within a part, groups are in ascending bit order, which is
  // also the order of the printed text.
  SmallVector<PrintGroup, 8> Parts[2];

  PrintLayout() {
    for (unsigned Part = 0; Part != 2; ++Part) {
      SmallVector<const ShaderFlowFlag *, 64> InPart;
      for (const ShaderFlowFlag &F : Flags)
        if (F.Part == Part)
          InPart.push_back(&F);
      // By field, then by value; among equal values the higher id first, so
      // that it is the one that counts.
      llvm::stable_sort(InPart, [](const ShaderFlowFlag *A, const ShaderFlowFlag *B) {
        return std::make_tuple(A->LowBit, A->Width, A->Value, -A->Id) <
               std::make_tuple(B->LowBit, B->Width, B->Value, -B->Id);
      });
      for (size_t I = 0; I != InPart.size();) {
        const ShaderFlowFlag &Lowest = *InPart[I];
        PrintGroup G{};
        G.LowBit = uint8_t(Lowest.LowBit);
        G.Width = uint8_t(Lowest.Width);
        // The kind is taken from the first descriptor of the run alone. That works because the
        // reserved, slot and wait fields have one descriptor each, and the run at bits 11-13
        // contains nothing but flow and branch ids.
        G.Kind = Lowest.Id == Reserved         ? GroupKind::Hidden
                 : Lowest.Id == DependencySlot ? GroupKind::Slot
                 : Lowest.Id == DependencyWait ? GroupKind::Waits
                 : isFlowOrBranch(Lowest.Id)   ? GroupKind::Flow
                                               : GroupKind::Named;
        size_t End = I;
        for (; End != InPart.size() && InPart[End]->LowBit == Lowest.LowBit &&
               InPart[End]->Width == Lowest.Width;
             ++End) {
          const ShaderFlowFlag &F = *InPart[End];
          // The first of equal values is the higher id.
          if (G.Kind == GroupKind::Named && F.Value >= 0 && F.Value < 32 &&
              (End == I || InPart[End - 1]->Value != F.Value))
            G.Names[F.Value] = F.Name;
        }
        Parts[Part].push_back(G);
        I = End;
      }
    }
  }
};

const PrintLayout &getPrintLayout() {
  static const PrintLayout Layout;
  return Layout;
}

} // namespace

ArrayRef<ShaderFlowFlag> ShaderFlow::getFlags() { return Flags; }

const ShaderFlowFlag *ShaderFlow::getFlag(int32_t Id) {
  return Id >= FirstId && Id <= LastId ? &Flags[Id - FirstId] : nullptr;
}

// Matches the whole name exactly: "dwb" is found, "dwb(0)" is not. The empty name needs its own
// case because unnamed descriptors are left out of the map.
const ShaderFlowFlag *ShaderFlow::findFlag(StringRef Name) {
  if (Name.empty())
    return getFlag(NextMessageGroup);
  const auto &Entries = getNameMap().Entries;
  auto It = llvm::partition_point(Entries, [&](const auto &E) { return E.first < Name; });
  return It != Entries.end() && It->first == Name ? It->second : nullptr;
}

// Values above 7 give {0, 0}, and id 0 has no descriptor. print looks up the flow name without a
// null test, so it depends on passing a field already cut to three bits.
std::pair<int32_t, int32_t> ShaderFlow::decodeFlow(unsigned Value) {
  return Value < 8 ? FlowCombinations[Value] : std::pair<int32_t, int32_t>{0, 0};
}

int32_t ShaderFlow::getField(uint64_t Header, int32_t Id) {
  const ShaderFlowFlag *F = getFlag(Id);
  if (!F)
    return 0;
  unsigned Field = fieldOf(Header, *F);
  // These fields hold numbers or bit sets and not a choice of flag, so the bits are returned
  // unchanged.
  if (Id == DependencySlot || Id == DependencyWait || Id == Reserved)
    return int32_t(Field);
  if (isFlowOrBranch(Id)) {
    auto [Flow, Branch] = decodeFlow(Field);
    // A group stands for its default: no branch mode, "ef_nbb".
    if (Id == BranchGroup)
      return Branch == 0;
    if (Id == FlowGroup)
      return Flow == EFNBB;
    // Both halves of a pair answer 1. In header 0x1000 the field is 2, ef_nbb:br_uncond, so ids 51
    // and 47 are both set and id 48 is not.
    return Id == Flow || Id == Branch;
  }
  if (F->Children.empty())
    return F->Value == int32_t(Field);
  // A group's own value is its default. For the flush-to-zero group, header 0 returns 4, the group
  // itself, while header 0x40 has field 2 and returns 6, "ftz_hsa".
  if (F->Value == int32_t(Field))
    return Id;
  for (int32_t Child : F->Children)
    if (getFlag(Child)->Value == int32_t(Field))
      return Child;
  // Message indicator 11 and 17 to 31 name no flag.
  return 0;
}

// An unknown id leaves the header unchanged, whereas setField returns 0 for it. For ids 46 to 53
// Value is the combination number, not the flag's own Value.
uint64_t ShaderFlow::setFieldValue(uint64_t Header, int32_t Id, uint64_t Value) {
  const ShaderFlowFlag *F = getFlag(Id);
  return F ? writeField(Header, *F, Value) : Header;
}

/// The combination of bits 11-13 after setting flow or branch flag Id on
/// Field; -1 when the combination is invalid.
static int combineFlow(unsigned Field, int32_t Id) {
  // Starts from the stored pair and replaces one half, so the other half carries over: "ef_bb" set
  // on field 0, eos:br_uncond, gives field 4, ef_bb:br_uncond, and not plain ef_bb.
  auto [Flow, Branch] = decodeFlow(Field);
  if (isBranch(Id))
    Branch = Id;
  else
    Flow = Id;
  // br_pc goes only with ef_nbb, so from field 1 a change to any other flow is refused. Setting
  // either group without values first resets the field to 3, from where each flow can be set.
  switch (Flow) {
  case EFNBB:
    return Branch == BrUncond ? 2 : Branch == BrPC ? 1 : 3;
  case EFBB:
    return Branch == BrUncond ? 4 : Branch == 0 ? 5 : -1;
  case EFWE:
    return Branch == BrUncond ? 6 : Branch == 0 ? 7 : -1;
  case EOS:
    return Branch == BrPC ? -1 : 0;
  }
  return -1;
}

// Derives one field value, from Values, from a flow combination or from the row, and then writes
// it. Success can also return 0: "eos" set on the default 0x1800 changes field 3 to 0 and leaves
// an all-zero word with an empty Message.
uint64_t ShaderFlow::setField(uint64_t Header, int32_t Id, ArrayRef<int64_t> Values,
                              std::string &Message) {
  Message.clear();
  const ShaderFlowFlag *F = getFlag(Id);
  if (!F) {
    Message = "Unknown ShaderFlow flag " + std::to_string(Id);
    return 0;
  }
  uint64_t Value;
  if (!Values.empty()) {
    if (Id == DependencyWait) {
      Value = 0;
      // Slots outside 0 to 31 are skipped, which also keeps the shift below 64. Slots 8 to 31 set
      // bits that writeField then cuts off. {0, 3} gives 0x09, stored as 0x09000000.
      for (int64_t Slot : Values)
        if (Slot >= 0 && Slot < 32)
          Value |= uint64_t(1) << Slot;
    } else {
      // Only the first element counts. A flow or branch id given a value comes here too and so
      // skips the combination check.
      Value = uint64_t(Values.front());
    }
  } else if (Id != BranchGroup && Id != FlowGroup && isFlowOrBranch(Id)) {
    int Combined = combineFlow(fieldOf(Header, *F), Id);
    if (Combined < 0) {
      Message = InvalidCombination;
      return 0;
    }
    Value = unsigned(Combined);
  } else {
    // A flag writes its value over the whole field, so flags sharing a field replace each other:
    // "mi_tl" stores 3 and a later "c64" stores 15. Both flow groups store 3, plain ef_nbb.
    Value = uint64_t(F->Value);
  }
  return writeField(Header, *F, Value);
}

int32_t ShaderFlow::nextClauseIndicator(int32_t MessageFlag) {
  if (MessageFlag == C64)
    return NextC64;
  // The last message is left out of the offset: 22 - 9 + 24 would give 37, which is "nc64", so it
  // is mapped to 38 separately.
  if (MessageFlag >= FirstMessage && MessageFlag < LastMessage)
    return MessageFlag - FirstMessage + FirstNextMessage;
  if (MessageFlag == LastMessage)
    return LastNextMessage;
  return 0;
}

void ShaderFlow::print(raw_ostream &OS, uint64_t Header, unsigned Part) {
  if (Part > 1)
    return;
  // Read for either part, because the slot is printed in part 1 but depends on the message in part
  // 0. Value 15 is "c64", which sends no message. With message 3 on the default header, part 0
  // prints "mi_tl" and part 1 "ef_nbb:ds(0)".
  unsigned Message = unsigned(Header >> MessageBit) & ((1u << MessageWidth) - 1);
  StringRef Separator;
  for (const PrintGroup &G : getPrintLayout().Parts[Part]) {
    unsigned Field = unsigned(Header >> G.LowBit) & ((1u << G.Width) - 1);
    switch (G.Kind) {
    case GroupKind::Hidden:
      break;
    case GroupKind::Slot:
      // A clause that sends a message shows its slot even when it is 0.
      if (Field != 0 || (Message != 0 && Message != 15)) {
        OS << Separator << "ds(" << Field << ")";
        Separator = ":";
      }
      break;
    case GroupKind::Waits:
      if (Field != 0) {
        OS << Separator << "dwb(";
        StringRef Comma;
        for (unsigned Slot = 0; Slot != 8; ++Slot)
          if (Field & (1u << Slot)) {
            OS << Comma << Slot;
            Comma = ", ";
          }
        OS << ")";
        Separator = ":";
      }
      break;
    // Printed for every value, the default included, so part 1 is never empty. The branch name is
    // added only when the pair has one.
    case GroupKind::Flow: {
      auto [Flow, Branch] = decodeFlow(Field);
      OS << Separator << getFlag(Flow)->Name;
      if (Branch)
        OS << ":" << getFlag(Branch)->Name;
      Separator = ":";
      break;
    }
    case GroupKind::Named:
      // A default such as field 0 of the message group has an empty name and prints nothing, not
      // even a separator.
      if (!G.Names[Field].empty()) {
        OS << Separator << G.Names[Field];
        Separator = ":";
      }
      break;
    }
  }
}

std::string ShaderFlow::print(uint64_t Header, unsigned Part) {
  std::string Text;
  raw_string_ostream OS(Text);
  print(OS, Header, Part);
  return OS.str();
}

// The results are dropped; the calls matter for what they build. The name map and print layout are
// function-local statics, so a second call does not build them again.
void llvm::ShaderFlowInit() {
  getNameMap();
  getPrintLayout();
  (void)OptDecorateFAU.getValue();
  (void)Sarvoth::getUniformSlotNames();
  (void)getSarvothISAInfo();
  for (unsigned I = 0, E = Sarvoth::getNumPredicates(); I != E; ++I)
    (void)Sarvoth::getPredicate(I);
}
