//===- SarvothISAEmitter.cpp - The GPU's instruction-set generator --------===//
//
// A TableGen back end, run at build time on td/SarvothISA.td. It expands each
// base opcode into its register/immediate variants, numbers the opcode-table
// rows, assigns the fixed encoding bits and checks the instruction set's
// rules; then writes either
//   -gen-sarvoth-instrs: the instruction records that llvm-tblgen turns into
//                        the opcode enum and the descriptors, or
//   -gen-sarvoth-isa:    the opcode rows, variant lists and availability
//                        predicates the back end reads (SarvothISAInfo.cpp).
// A broken rule is reported against the offending record and fails the build.
//
//===----------------------------------------------------------------------===//

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/ADT/StringMap.h"
#include "llvm/ADT/StringSwitch.h"
#include "llvm/Support/MathExtras.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/Format.h"
#include "llvm/TableGen/Error.h"
#include "llvm/TableGen/Main.h"
#include "llvm/TableGen/Record.h"
#include "llvm/TableGen/TableGenBackend.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// Both outputs come from the same load(), so the two generator runs check the same rules and
// compute the same row numbers. The BaseRow written into an instruction record therefore matches
// its place in the opcode table.
enum ActionType { GenInstrs, GenISA };

cl::opt<ActionType> Action(cl::desc("What to generate:"),
                           cl::values(clEnumValN(GenInstrs, "gen-sarvoth-instrs",
                                                 "Instruction records for llvm-tblgen"),
                                      clEnumValN(GenISA, "gen-sarvoth-isa", "The ISA tables")));

// Field layout of an encoded unit word; see docs/Encoding.md.
constexpr unsigned FMAWordBits = 23;
// A unit word is filled from both ends: source selectors start at bit 0, modifier fields sit above
// them, and the opcode's fixed bits take the top. An ADD opcode with two sources and no modifiers
// uses bits 0 to 5 and has 14 bits left for its code.
constexpr unsigned ADDWordBits = 20;
// Source K's selector sits at bit 3 * K unless an access record moves it. addOp writes this width
// as the literals 3 and 7, so a change here has to be made there too.
constexpr unsigned SelectorBits = 3;

// Pairs and the sequence have no encoding of their own; makeHalves gives them FMA and ADD opcodes
// to expand into. UnitNone is what loadOps gets for a unit name it does not know, and it stops the
// build.
enum Unit : unsigned { UnitNone = 0, UnitFMA = 1, UnitADD = 2, UnitPair = 3, UnitSeq = 4 };
// The kind is the low three bits of BaseOp::Expansion, which is why the code tests "Expansion &
// 7". Bits 4 to 6 hold the number of expanded instructions less one: a pair has 1 | 1 << 4 = 0x11,
// the sequence 1 | 5 << 4 = 0x51.
enum ExpansionKind : unsigned { KindPlain = 0, KindSequence = 1, KindAlias = 2, KindViewport = 3 };
// Set beside a kind of plain or alias when RelatedName names one other opcode.
constexpr unsigned ExpansionSingle = 1u << 3;
// Marks an opcode with an index in the second predicate table. Halves and aliases copy Avail2 from
// their origin, so they must carry this bit over even though the rest of the expansion byte is
// rebuilt.
constexpr unsigned ExpansionSecondPredicate = 1u << 7;

// One spelling of an opcode's operands. Variant puts the first letter in the highest bit, so "RRI"
// is 1, "RIR" is 2 and "IRR" is 4. ImmMask runs the other way, with bit K for source K; the two
// numbers must not be mixed.
struct Form {
  std::string Name;
  std::string Letters;
  unsigned Variant = 0; // letters read as binary, "I" = 1, last letter bit 0
};

// Modifier roles: src0_mod .. src5_mod, dst_mod.
constexpr unsigned FirstModifierRole = 9;
// Roles 9 to 15 are stored as indexes 0 to 6, so the index of a source's modifier role equals the
// source's number.
constexpr unsigned NumModifierRoles = 7;
constexpr unsigned DstModIndex = NumModifierRoles - 1;
// Ids below this are places in the name list, counted from 1. loadModifiers accepts at most 200
// names, so id 201 belongs to neither range.
constexpr unsigned FirstConditionalId = 202;
// loadSlots counts this bit as taken from the start, so no modifier field can cover it.
constexpr unsigned UnsetMarkerBit = 30;

// A set of modifier values that share one bit field. An opcode refers to it through a Slot, which
// says where in the word the field lies, so the same family can sit at different bits in different
// opcodes.
struct Family {
  Record *Def = nullptr; // null on the empty families below the pinned ones
  unsigned Type = 0;
  unsigned Width = 0;
  // The field value lives in the low byte. A family of type 3 also keeps its first source number
  // from bit 8 up, so code that wants the field value has to mask with 0xFF, as loadSlots does.
  unsigned Default = 0;
  // The second source of a type 3 family; zero for the other types.
  unsigned Extra = 0;
  // {id, value, flag} sorted by value.
  std::vector<std::array<unsigned, 3>> Members;
  std::vector<uint32_t> Conditions; // conditional families: per member, mask | value << 16
  std::vector<std::string> Opcodes;  // type 5
  // Members of these types are chosen by a condition and have no name. They take ids from 202 on
  // and are left out of an opcode's choices.
  bool isConditional() const { return Type == 1 || Type == 2 || Type == 4; }
};

// One placed modifier field of an opcode. Family indexes ISAEmitter::Families and Position is the
// field's lowest bit. Default is already resolved: a slot that gives none has received its
// family's.
struct Slot {
  unsigned Family = 0;
  unsigned Position = 0;
  unsigned Default = 0;
};

// Leads from a modifier name to the field that encodes it. Slot counts within the role's own slot
// list. An id occurs at most once per role, which loadSlots checks, so looking up a name gives one
// answer.
struct Choice {
  unsigned Id = 0;
  unsigned Family = 0;
  unsigned Slot = 0;
  unsigned Position = 0;
};

// How an instruction reads one source (docs/Encoding.md).
struct AccessRec {
  // The source number from 0. emitTables adds 3 to it, because role 3 is the first source in the
  // written table.
  unsigned Source = 0;
  // A negative Position leaves the selector at its usual place, 3 * Source.
  int Position = -1, Position2 = -1;
  unsigned Count = 0, Mask = 0, Flags = 0x28, Direct = 0, Extra = 0x80;
  // A width other than zero marks the source as an immediate field inside the encoding. Such a
  // source has no selector, so addOp leaves it out of the overlap check and loadSlots reserves its
  // bits instead.
  unsigned InlineWidth = 0, InlinePosition = 0;
  int InlineMin = 0, InlineMax = 0;
  // Bit S is set when selector value S is accepted, and bit 31 is set as well. It stays zero for
  // an inline immediate.
  uint32_t SelectorMask = 0;
};

// Replaces an instruction's message type under a condition. With Kind 0 the condition is a
// modifier id in a given role; with another kind it is an opcode name, which load() checks once
// the rows are final.
struct Override {
  unsigned Kind = 0, Replacement = 0;
  std::string Opcode;
  unsigned Modifier = 0, Role = 0;
};

// Role-map word kinds of an expansion entry.
enum MapKind : unsigned { MapSame = 0, MapRole = 1, MapImm = 2, MapReg = 3, MapNull = 4, MapMods = 5, MapRoleMods = 6 };
// Map is indexed by role less one: roles 1 and 2 are the definitions, 3 to 8 the sources, 9 to 14
// their modifiers and 15 the destination modifier.
constexpr unsigned NumMapRoles = 16;
// The register number the temporaries count from. Round R of an expansion uses 383 + R, so the
// sequence's three rounds use 383, 384 and 385.
constexpr unsigned FirstTemporary = 383;

// One instruction made by an expansion, with a word per role that says where the operand comes
// from. A word left at zero reads as MapSame, so roles that makeHalves does not set keep the
// original operand.
struct Entry {
  std::string Opcode;
  std::array<uint32_t, NumMapRoles> Map{};
};

// The kind takes bits 0 to 2 and the payload starts at bit 3. Register 383 becomes 3 | 383 << 3 =
// 3067.
uint32_t mapWord(unsigned Kind, unsigned Payload = 0) { return Kind | Payload << 3; }

// One row of the opcode table with its variants. loadOps fills most of it from an Op record, addOp
// completes the access records and modifier fields, loadRelations sets the related opcode and
// final row, and assignEncodings sets the fixed bits.
struct BaseOp {
  Record *Def = nullptr;
  std::string Name;
  unsigned UnitCode = UnitNone;
  std::string Type;
  Form Own;
  std::vector<Form> Variants; // forms 1..count-1 in walk order
  // The index in the sorted Ops list. It changes when loadRelations adds aliases and sorts again,
  // so nothing may keep a row number from before that.
  unsigned Row = 0;
  unsigned NumDefs = 0;
  unsigned DataWidth = 32;
  unsigned SrcWidth = 0; // the width of sources SrcWidths leaves out, 0: DataWidth
  unsigned ElementWidth = 32;
  // Register widths of the definitions and of each source as instruction
  // selection sees them; 0 takes the data width.
  unsigned DstWidth = 0;
  std::vector<unsigned> SrcWidths;
  // Whether mayLoad, mayStore and hasSideEffects are left to the
  // instruction patterns rather than taken from the message.
  bool PatternFlags = false;
  // Two fixed encodings of one unit may coincide when they differ in this flag, because
  // assignEncodings compares opcodes of equal width class.
  bool Wide = false;
  unsigned Resources = 1;
  unsigned ClausePosition = 0;
  // 16 means that the opcode sends no message; emitTables gives such a row the message index -1.
  unsigned Message = 16;
  // Indexes into the first and second predicate table, with -1 for no condition.
  int Avail = -1;
  int Avail2 = -1;
  unsigned Expansion = KindPlain;
  std::string RelatedName; // kinds 0 (single) and 2
  int ViewportVariant = -1;
  uint32_t EncodingBits = 0;
  uint32_t EncodingMask = 0;
  std::vector<Slot> Slots[NumModifierRoles];
  std::vector<Choice> Choices[NumModifierRoles];
  // The bits of the unit word below the opcode's fixed bits: its source
  // selectors and the modifier fields placed above them.
  unsigned LowFieldsTop = 0;
  std::string Operation;
  bool Derived = false;
  bool CustomInserter = false;
  // Bit K is set when source K can be an immediate in some form, including sources whose own
  // letter is already "I".
  unsigned ImmMask = 0;
  std::vector<AccessRec> Access; // sorted by source
  // -1 lets emitTables choose: 0 on the FMA unit, 1 on any other.
  int MsgSupplier = -1;
  std::vector<Override> Overrides;
  std::vector<Entry> Entries; // kind-1 expansions: the instructions made, in order

  // Tells whether the opcode has fixed bits in a unit word. The kind is compared without the other
  // expansion bits, so an opcode that gained a counterpart on the other unit still counts.
  // Aliases, viewport forms, pairs and derived opcodes do not.
  bool isHardware() const {
    return (UnitCode == UnitFMA || UnitCode == UnitADD) && (Expansion & 7) == KindPlain && !Derived;
  }
  unsigned numSources() const { return Own.Letters.size(); }
};

// Source K goes to bit K, the order ImmMask uses: "RI" gives 2, where letterVariant gives 1.
unsigned letterMask(StringRef Letters) {
  unsigned M = 0;
  for (unsigned K = 0; K < Letters.size(); ++K)
    M |= unsigned(Letters[K] == 'I') << K;
  return M;
}

// Reads the letters as a binary number with the last one lowest. "RRI" gives 1 and "IRR" gives 4.
unsigned letterVariant(StringRef Letters) {
  unsigned V = 0;
  for (char C : Letters)
    V = (V << 1) | (C == 'I');
  return V;
}

/// Width of the data a type names ("v4i8" 32, "i160" 160, "" and "auto" 32);
/// Element receives the element width. False on a malformed type.
bool parseType(StringRef Type, unsigned &Width, unsigned &Element) {
  // Both results are set before the first return, so an empty type leaves usable widths. For
  // "v4i8" the lane count is 4 and the element 8, which makes 32.
  Width = Element = 32;
  if (Type.empty() || Type == "auto")
    return true;
  unsigned Lanes = 1;
  if (Type.consume_front("v")) {
    size_t Digits = Type.find_first_not_of("0123456789");
    // Digits is 0 for a vector without a lane count, as in "vi8", and npos for one without an
    // element type, as in "v4".
    if (Digits == 0 || Digits == StringRef::npos || Type.substr(0, Digits).getAsInteger(10, Lanes))
      return false;
    Type = Type.drop_front(Digits);
  }
  if (Type.empty() || !StringRef("isuf").contains(Type.front()))
    return false;
  if (Type.drop_front().getAsInteger(10, Element) || Element < 1)
    return false;
  Width = Lanes * Element;
  // The bounds apply to the whole vector: "v2i128" is accepted at 256 bits and "v4i128" is
  // refused.
  return Width >= 4 && Width <= 256;
}

/// The 2-bit size code of a source of this width: log2 of its 32-bit
/// register count, rounded up.
unsigned sizeCode(unsigned Width) {
  // A partly used register counts as a whole one. For 96 bits there are 3 registers, so the code
  // rises past 1 and 2 and stops at 2, since 4 covers 3. The cap of 3 keeps the result within its
  // two bits.
  unsigned Regs = (Width + 31) / 32;
  unsigned Code = 0;
  while ((1u << Code) < Regs && Code < 3)
    ++Code;
  return Code;
}

// Picks the narrowest class that holds the width, so 48 bits take a 64-bit register. Anything
// above 224 gets the 256-bit name.
const char *registerOperand(unsigned Width) {
  if (Width <= 32)
    return "SrcGPRegs";
  if (Width <= 64)
    return "SrcGP64Regs";
  if (Width <= 96)
    return "SrcGP96Regs";
  if (Width <= 128)
    return "SrcGP128Regs";
  if (Width <= 160)
    return "SrcGP160Regs";
  if (Width <= 192)
    return "SrcGP192Regs";
  if (Width <= 224)
    return "SrcGP224Regs";
  return "SrcGP256Regs";
}

const char *defClass(unsigned Width) {
  // The definition takes the same class as a register source.
  return registerOperand(Width) + 3;
}

/// The variants: every subset of the immediate-capable register sources.
bool makeVariants(BaseOp &Op, unsigned ImmMask) {
  // Fills Variants with the forms beside the opcode's own. With letters "RRR" and mask 6, sources
  // 1 and 2 can change: the walk makes RRI, RIR and RII, variants 1, 2 and 3. Sources already
  // written "I" enter ImmMask but do not multiply the forms.
  StringRef Letters = Op.Own.Letters;
  Op.Variants.clear();
  Op.ImmMask = ImmMask;
  for (unsigned K = 0; K < Letters.size(); ++K)
    if (Letters[K] == 'I')
      Op.ImmMask |= 1u << K;
  // Subset bit 0 flips the last flippable source, so the walk goes in
  // increasing variant order (RRI before RIR).
  std::vector<unsigned> Flippable;
  // Walks from the last source to the first, so that entry 0 is the last source and counting
  // upward through the subsets also counts upward through the variant numbers.
  for (unsigned K = Letters.size(); K-- > 0;)
    if ((ImmMask >> K & 1) && Letters[K] == 'R')
      Flippable.push_back(K);
  unsigned Count = 1u << Flippable.size();
  // Subset 0 changes nothing and is the opcode's own form, so the loop starts at 1.
  for (unsigned Subset = 1; Subset < Count; ++Subset) {
    Form F;
    F.Letters = Op.Own.Letters;
    for (unsigned B = 0; B < Flippable.size(); ++B)
      if (Subset >> B & 1)
        F.Letters[Flippable[B]] = 'I';
    F.Variant = letterVariant(F.Letters);
    // Cuts the letters off the end of the name and puts the new ones there. This relies on Op.Name
    // ending in Own.Letters, which the callers arrange before they call.
    F.Name = Op.Name.substr(0, Op.Name.size() - Letters.size()) + F.Letters;
    Op.Variants.push_back(std::move(F));
  }
  if (Op.Variants.size() + 1 > 32 || !isPowerOf2_32(Op.Variants.size() + 1)) {
    PrintError(Op.Def->getLoc(), "variant count is not a power of two up to 32");
    return false;
  }
  return true;
}

// Holds the whole instruction set between reading and writing. load() must succeed before an emit
// method runs, because those methods index the tables without checking names or ranges again.
class ISAEmitter {
public:
  explicit ISAEmitter(RecordKeeper &Records) : Records(Records) {}

  /// Reads and checks every record; false after an error was reported.
  bool load();
  void emitInstrs(raw_ostream &OS) const;
  void emitTables(raw_ostream &OS) const;
  void emitModifierTables(raw_ostream &OS) const;

private:
  bool loadPredicates();
  bool loadModifiers();
  bool loadSlots(BaseOp &Op, const std::vector<std::pair<Record *, unsigned>> &Pending);
  bool makeHalves(BaseOp &Pair, const std::vector<std::pair<Record *, unsigned>> &Pending);
  bool addOp(BaseOp &Op, const std::vector<std::pair<Record *, unsigned>> &Pending);
  bool loadOps();
  bool loadRelations();
  bool loadPseudos();
  /// Every NamedForm must be an opcode the description composes.
  bool checkNamedForms();
  bool assignEncodings();
  static bool loadOperandWidths(BaseOp &Op, ArrayRef<SMLoc> Loc, int64_t Dst, ArrayRef<int64_t> Srcs);

  RecordKeeper &Records;
  // Pointers into this vector last only until the next addition or sort. loadRelations and
  // assignEncodings take theirs after the sorting that concerns them.
  std::vector<BaseOp> Ops; // sorted by name: row order
  // Base opcodes and, after loadRelations, aliases. Variants have no row of their own and are
  // missing here.
  StringMap<unsigned> RowOfName;
  // Every opcode name given so far: base forms, variants, aliases and pseudo-instructions. It is
  // what catches two records that compose the same name.
  StringMap<bool> AllNames;
  // Per table, by index: the features that must be set and those that must
  // be clear.
  std::vector<std::pair<std::vector<Record *>, std::vector<Record *>>> Predicates[2];
  // An instruction without a row, unit or encoding. Its widths are resolved while loading, so zero
  // no longer stands for the type's width here.
  struct Pseudo {
    Record *Def;
    std::string Name, Operation, Letters;
    unsigned NumDefs, DstWidth, SrcWidth;
    std::vector<unsigned> SrcWidths; // leading sources of their own width
    bool CustomInserter;
    bool AccessesMemory; // reads and writes memory, as the nodes it is selected for
  };
  std::vector<Pseudo> Pseudos;
  std::vector<std::string> ModifierNames; // id - 1
  StringMap<unsigned> ModifierIds;
  std::vector<Family> Families;
  DenseMap<Record *, unsigned> FamilyOf;
  // Counts across families, so the conditional ids form one run in family order.
  unsigned NumConditionalIds = 0;
};

// Reads the names first, since family members are looked up among them, then numbers the families
// and checks them. loadOps depends on the results for modifier slots and message overrides.
bool ISAEmitter::loadModifiers() {
  Record *NamesDef = Records.getDef("ModifierNames");
  if (!NamesDef) {
    PrintError("no ModifierNames record");
    return false;
  }
  for (StringRef Name : NamesDef->getValueAsListOfStrings("Names")) {
    // The comparison is strict, so a repeated name fails here as well as one out of order.
    if (!ModifierNames.empty() && ModifierNames.back() >= Name) {
      PrintError(NamesDef->getLoc(), "modifier names are not in byte order at '" + Name + "'");
      return false;
    }
    // emitModifierTables writes the length in front of the name as a single byte, which sets the
    // upper limit.
    if (Name.empty() || Name.size() > 255) {
      PrintError(NamesDef->getLoc(), "a modifier name is 1 to 255 bytes");
      return false;
    }
    ModifierNames.push_back(std::string(Name));
    // Taken after the push, so the first name has id 1 and its name is found at id - 1.
    ModifierIds[Name] = ModifierNames.size();
  }
  if (ModifierNames.size() + 1 >= FirstConditionalId) {
    PrintError(NamesDef->getLoc(), "named modifier ids reach the conditional ids");
    return false;
  }

  // Pinned families keep their numbers; the others follow in the order written.
  std::vector<Record *> Defs = Records.getAllDerivedDefinitions("ModFamily");
  // Ordered by number, so the last key gives the size needed for the pinned part. Numbers 0, 2 and
  // 5 make six entries, of which 1, 3 and 4 stay empty with a null Def.
  std::map<int64_t, Record *> Pinned;
  for (Record *R : Defs) {
    int64_t Number = R->getValueAsInt("Number");
    // -1 asks for the next free number. A pinned number used twice fails because the insertion
    // reports that the key was already there.
    if (Number < -1 || Number > 0xFFFE || (Number >= 0 && !Pinned.insert({Number, R}).second)) {
      PrintError(R->getLoc(), "family number " + Twine(Number) + " is taken or out of range");
      return false;
    }
  }
  unsigned Count = Pinned.empty() ? 0 : Pinned.rbegin()->first + 1;
  Families.resize(Count);
  for (auto &P : Pinned)
    Families[P.first].Def = P.second;
  for (Record *R : Defs)
    if (R->getValueAsInt("Number") < 0) {
      Families.emplace_back();
      Families.back().Def = R;
    }
  for (unsigned Index = 0; Index < Families.size(); ++Index) {
    Family &F = Families[Index];
    Record *R = F.Def;
    if (!R)
      continue;
    FamilyOf[R] = Index;
    F.Type = R->getValueAsInt("Type");
    F.Width = R->getValueAsInt("Width");
    // The record values were converted to unsigned, so a negative type or width becomes very large
    // and fails the same upper bounds.
    if (F.Type > 7 || F.Width < 1 || F.Width > 5) {
      PrintError(R->getLoc(), "a family's type is 0 to 7 and its field width 1 to 5");
      return false;
    }
    std::vector<StringRef> Names = R->getValueAsListOfStrings("Members");
    std::vector<int64_t> Values = R->getValueAsListOfInts("Values");
    std::vector<int64_t> Masks = R->getValueAsListOfInts("CondMasks");
    std::vector<int64_t> Conds = R->getValueAsListOfInts("CondValues");
    // A conditional family pairs each value with a mask and a condition and has no names. Any
    // other family has names, and its values may be left out altogether but not in part.
    if (F.isConditional()) {
      if (!Names.empty() || Masks.size() != Values.size() || Conds.size() != Values.size()) {
        PrintError(R->getLoc(), "a conditional family has one condition per value and no names");
        return false;
      }
    } else if (!Masks.empty() || (!Values.empty() && Values.size() != Names.size())) {
      PrintError(R->getLoc(), "one value per member, and conditions only on conditional families");
      return false;
    }
    unsigned N = F.isConditional() ? Values.size() : Names.size();
    for (unsigned K = 0; K < N; ++K) {
      // Without a value list the members are numbered by place, so three names encode as 0, 1 and
      // 2.
      unsigned Value = Values.empty() ? K : Values[K];
      if (Value >> F.Width) {
        PrintError(R->getLoc(), "member value " + Twine(Value) + " does not fit the field");
        return false;
      }
      // Strictly ascending values keep Members sorted as the struct promises, and two members of a
      // family cannot share an encoding.
      if (!F.Members.empty() && F.Members.back()[1] >= Value) {
        PrintError(R->getLoc(), "member values are not ascending");
        return false;
      }
      unsigned Id;
      if (F.isConditional()) {
        // A condition value with a bit outside its mask could not match anything. The casts to
        // uint64_t make negative numbers fail the range test too.
        if (uint64_t(Masks[K]) > 0xFFFF || uint64_t(Conds[K]) > 0xFFFF || (Conds[K] & ~Masks[K])) {
          PrintError(R->getLoc(), "a condition is a 16-bit mask and a value inside it");
          return false;
        }
        // Ids and conditions are handed out in the same walk over the families. emitModifierTables
        // repeats that order, so the condition of id N is entry N - 202 of the written array.
        Id = FirstConditionalId + NumConditionalIds++;
        F.Conditions.push_back(uint32_t(Masks[K]) | uint32_t(Conds[K]) << 16);
      } else {
        auto It = ModifierIds.find(Names[K]);
        if (It == ModifierIds.end()) {
          PrintError(R->getLoc(), "'" + Names[K] + "' is not a modifier name");
          return false;
        }
        Id = It->second;
      }
      if (F.isConditional() != (Id >= FirstConditionalId)) {
        PrintError(R->getLoc(), "conditional members take ids from 202 on, and only they");
        return false;
      }
      F.Members.push_back({Id, Value, 0});
    }
    // Every condition of a conditional family selects a value of its own, so
    // that the value names the state it was chosen for.
    F.Default = R->getValueAsInt("Default");
    if (F.Default >> F.Width) {
      PrintError(R->getLoc(), "the default does not fit the field");
      return false;
    }
    // Packs the two compared sources into spare space. With sources 1 and 2 and a default of 0,
    // Default becomes 0x100 and Extra 2. This has to follow the check that the default fits, since
    // the packed number no longer would.
    if (F.Type == 3) {
      int64_t First = R->getValueAsInt("FirstSource"), Second = R->getValueAsInt("SecondSource");
      if (First < 0 || First > 5 || Second < 0 || Second > 5 || First == Second) {
        PrintError(R->getLoc(), "a source-order family compares two different sources 0 to 5");
        return false;
      }
      F.Default |= First << 8;
      F.Extra = Second;
    }
    // The names are stored unchecked because no rows exist yet; load() looks them up at the end.
    for (StringRef Name : R->getValueAsListOfStrings("Opcodes"))
      F.Opcodes.push_back(std::string(Name));
    if (!F.Opcodes.empty() && F.Type != 5) {
      PrintError(R->getLoc(), "only set-for-opcodes families list opcodes");
      return false;
    }
  }
  return true;
}

/// Reads an opcode's modifier slots and places their fields: explicit
/// positions first, then the others in role order in the free bits above
/// the source selectors, then above the unit word (docs/Encoding.md).
bool ISAEmitter::loadSlots(BaseOp &Op, const std::vector<std::pair<Record *, unsigned>> &Pending) {
  Record *R = Op.Def;
  // An opcode that is not on the ADD unit, pairs and the sequence included, is measured against
  // the 23-bit word.
  unsigned WordBits = Op.UnitCode == UnitADD ? ADDWordBits : FMAWordBits;
  // One bit per position of the 64-bit modifier word. Whatever is set here before placement is
  // closed to modifier fields.
  uint64_t Used = 1ull << UnsetMarkerBit;
  // A destination modifier is accepted for any opcode, while a source role has to belong to a
  // source the opcode has.
  for (auto &P : Pending)
    if (P.second != DstModIndex && P.second >= Op.numSources()) {
      PrintError(R->getLoc(), "a modifier slot names a role the opcode lacks");
      return false;
    }
  // Inline immediate fields come first: they are part of the source.
  for (const AccessRec &A : Op.Access)
    if (A.InlineWidth)
      Used |= ((1ull << A.InlineWidth) - 1) << A.InlinePosition;
  // Kept in the order of Pending whichever pass places the field, so that the slots of a role
  // later appear in the order written.
  std::vector<Slot> Placed(Pending.size());
  // Claims the bits for one pending slot and records the result at the same index. Both passes go
  // through it, so explicit and chosen positions obey the same overlap rules.
  auto place = [&](unsigned Index, unsigned Position) {
    Record *S = Pending[Index].first;
    unsigned RoleIndex = Pending[Index].second;
    const Family &F = Families[FamilyOf[S->getValueAsDef("Family")]];
    uint64_t Field = ((1ull << F.Width) - 1) << Position;
    // The length test is needed beside the overlap test: bits shifted beyond bit 63 drop out of
    // Field and could not show a clash. A 3-bit field at 62 is refused because it would end at 65.
    if (Position + F.Width > 64 || (Used & Field)) {
      PrintError(R->getLoc(), "modifier field at bit " + Twine(Position) +
                                  " overlaps another field or the unset marker");
      return false;
    }
    // A destination field may end just below bit 60: three bits at 57 fit, three bits at 58 do
    // not.
    if (RoleIndex == DstModIndex && Position + F.Width > 60) {
      PrintError(R->getLoc(), "a destination modifier field lies at bit 60 or above");
      return false;
    }
    Used |= Field;
    int64_t Default = S->getValueAsInt("Default");
    Slot Sl;
    Sl.Family = FamilyOf[S->getValueAsDef("Family")];
    Sl.Position = Position;
    // A negative slot default means the family's. The mask removes the source number that a type 3
    // family keeps above the low byte.
    Sl.Default = Default < 0 ? F.Default & 0xFF : Default;
    if (Sl.Default >> F.Width) {
      PrintError(R->getLoc(), "a slot default does not fit its field");
      return false;
    }
    Placed[Index] = Sl;
    return true;
  };
  // Hardware opcodes carry their fields in the unit word, below at least one
  // bit of fixed encoding; derived opcodes anywhere outside the state bits.
  std::vector<std::pair<unsigned, unsigned>> Free;
  // The upper end is exclusive. A three-source FMA opcode can place fields in bits 9 to 21, which
  // leaves at least bit 22 for its code.
  if (Op.isHardware())
    Free = {{Op.numSources() * SelectorBits, WordBits - 1}};
  else
    Free = {{Op.numSources() * SelectorBits, 64}};
  // Explicit positions are reserved before any field is placed.
  for (unsigned I = 0; I < Pending.size(); ++I) {
    int64_t Position = Pending[I].first->getValueAsInt("Position");
    if (Position >= 64) {
      PrintError(R->getLoc(), "a modifier field lies outside the 64-bit word");
      return false;
    }
    if (Position >= 0 && !place(I, Position))
      return false;
  }
  // Second pass, for slots without a position. It runs after the explicit ones so that a chosen
  // field cannot take bits that a later record insists on.
  for (unsigned I = 0; I < Pending.size(); ++I) {
    Record *S = Pending[I].first;
    if (S->getValueAsInt("Position") >= 0)
      continue;
    unsigned Width = Families[FamilyOf[S->getValueAsDef("Family")]].Width;
    bool Placed = false;
    // First fit, lowest bit first. For a 2-bit field of a derived opcode, starts 29 and 30 would
    // cover the marker and 31 would reach the state bits, so after 28 the next possible start is
    // 48.
    for (auto &Range : Free)
      for (unsigned P = Range.first; !Placed && P + Width <= Range.second; ++P) {
        // Bits 32-47 are the conditions' state, taken only by explicit fields.
        if ((P + Width > 32 && P < 48) || (P <= UnsetMarkerBit && P + Width > UnsetMarkerBit))
          continue;
        uint64_t Field = ((1ull << Width) - 1) << P;
        if (!(Used & Field) && !(Pending[I].second == DstModIndex && P + Width > 60)) {
          if (!place(I, P))
            return false;
          Placed = true;
        }
      }
    if (!Placed) {
      PrintError(R->getLoc(), "no room for a modifier field");
      return false;
    }
  }
  // The height of the part the opcode's code must leave alone. Two sources and a 2-bit field at
  // bit 6 give 8. Fields above the unit word do not count, as they take no room from the code.
  Op.LowFieldsTop = Op.numSources() * SelectorBits;
  for (const Slot &Sl : Placed)
    if (Sl.Position < WordBits)
      Op.LowFieldsTop = std::max(Op.LowFieldsTop, Sl.Position + Families[Sl.Family].Width);
  // Slots keep the order written within a role; choices are every named
  // member of every slot, sorted by id.
  for (unsigned I = 0; I < Pending.size(); ++I)
    Op.Slots[Pending[I].second].push_back(Placed[I]);
  // Choices are built per role, so the same modifier name may be used on several operands of one
  // opcode.
  for (unsigned Role = 0; Role < NumModifierRoles; ++Role) {
    if (Op.Slots[Role].size() > 64) {
      PrintError(R->getLoc(), "more than 64 modifier slots in one role");
      return false;
    }
    auto &Choices = Op.Choices[Role];
    for (unsigned K = 0; K < Op.Slots[Role].size(); ++K) {
      const Slot &Sl = Op.Slots[Role][K];
      for (auto &M : Families[Sl.Family].Members)
        if (M[0] < FirstConditionalId)
          Choices.push_back({M[0], Sl.Family, K, Sl.Position});
    }
    // Sorting also puts equal ids side by side, so comparing neighbours is enough to find a name
    // that two families of the role both claim.
    llvm::sort(Choices, [](const Choice &A, const Choice &B) { return A.Id < B.Id; });
    for (unsigned K = 1; K < Choices.size(); ++K)
      if (Choices[K].Id == Choices[K - 1].Id) {
        PrintError(R->getLoc(), "modifier '" + ModifierNames[Choices[K].Id - 1] +
                                    "' belongs to two families of one role");
        return false;
      }
  }
  return true;
}

/// Completes an opcode's access records, places its modifier fields and
/// adds it to the rows.
bool ISAEmitter::addOp(BaseOp &Op, const std::vector<std::pair<Record *, unsigned>> &Pending) {
  // Finds the source's record or inserts one with default values at its sorted place. It relies on
  // Access being sorted, so it may be called only after the sort below. The reference lasts until
  // the next insertion.
  auto recordOf = [&](unsigned Source) -> AccessRec & {
    auto It = llvm::find_if(Op.Access, [&](const AccessRec &A) { return A.Source >= Source; });
    if (It == Op.Access.end() || It->Source != Source) {
      AccessRec A;
      A.Source = Source;
      It = Op.Access.insert(It, A);
    }
    return *It;
  };
  llvm::sort(Op.Access, [](const AccessRec &A, const AccessRec &B) { return A.Source < B.Source; });
  for (unsigned K = 1; K < Op.Access.size(); ++K)
    if (Op.Access[K].Source == Op.Access[K - 1].Source) {
      PrintError(Op.Def->getLoc(), "two access records of one source");
      return false;
    }
  // An immediate written in a hardware form's own letters is an inline field
  // of the encoding: 8 bits at 48, then 6 at 24, then (ADD only) 4 at 20.
  if (Op.isHardware()) {
    static const unsigned Positions[] = {48, 24, 20}, Widths[] = {8, 6, 4};
    unsigned Inline = 0;
    // The sign of an inline immediate comes from the operation's name, and one answer holds for
    // all of the opcode's inline fields.
    bool Signed = StringRef(Op.Operation).contains("sBI") || StringRef(Op.Operation).contains("iBI64");
    for (unsigned K = 0; K < Op.numSources(); ++K) {
      if (Op.Own.Letters[K] != 'I')
        continue;
      // The FMA unit takes two inline immediates and the ADD unit three. Inline counts immediates,
      // not sources, so the first "I" gets the 8-bit field wherever it stands among the letters.
      if (Inline >= (Op.UnitCode == UnitFMA ? 2u : 3u)) {
        PrintError(Op.Def->getLoc(), "no room for another inline immediate");
        return false;
      }
      AccessRec &A = recordOf(K);
      A.InlineWidth = Widths[Inline];
      A.InlinePosition = Positions[Inline];
      // The range follows from the width: the 8-bit field holds -128 to 127 signed or 0 to 255
      // unsigned, the 6-bit field -32 to 31 or 0 to 63.
      A.InlineMin = Signed ? -(1 << (A.InlineWidth - 1)) : 0;
      A.InlineMax = Signed ? (1 << (A.InlineWidth - 1)) - 1 : (1 << A.InlineWidth) - 1;
      A.Flags = 0;
      A.Direct = 1;
      A.Extra = 0xFFFFFF;
      ++Inline;
    }
  }
  // Vector sources: the data of a store, the colour of a four-lane blend.
  if (Op.UnitCode == UnitADD && Op.numSources()) {
    unsigned Regs = (Op.DataWidth + 31) / 32;
    int Vector = -1;
    // A store's data is its last source and needs a count when it fills more than one register. A
    // single-register store keeps the plain defaults.
    if (Op.Message == 10 && Regs > 1)
      Vector = Op.numSources() - 1;
    else if (Op.Message == 2 && StringRef(Op.Type).startswith("v4"))
      Vector = 0;
    if (Vector >= 0 && Regs <= 6) {
      AccessRec &A = recordOf(Vector);
      // A count given by the description wins. Otherwise the mask has one bit per register, so 128
      // bits of data give a count of 4 and a mask of 0xF.
      if (!A.Count) {
        A.Count = Regs;
        A.Mask = (1u << Regs) - 1;
      }
    }
  }
  // The selectors a register source accepts: 0-3 read a register, 4-7 a
  // constant, the latter only where a variant makes the source immediate.
  uint64_t Selectors = 0;
  // Checks that the selectors are disjoint and fill no bit above 3 * numSources(). loadSlots
  // starts placing modifier fields at exactly that bit and does not look at the selectors itself.
  for (unsigned K = 0; K < Op.numSources(); ++K) {
    const AccessRec *A = nullptr;
    for (const AccessRec &R : Op.Access)
      if (R.Source == K)
        A = &R;
    if (A && A->InlineWidth)
      continue;
    unsigned At = A && A->Position >= 0 ? A->Position : 3 * K;
    uint64_t Field = 7ull << At;
    if ((Selectors & Field) || At + 3 > 3 * Op.numSources()) {
      PrintError(Op.Def->getLoc(), "source selectors overlap or leave the selector bits");
      return false;
    }
    Selectors |= Field;
  }
  // A source that reads registers gets 0x8000000F, and one that some variant makes immediate gets
  // 0x800000FF. Sources without an access record are not given one here.
  for (AccessRec &A : Op.Access)
    if (!A.InlineWidth)
      A.SelectorMask = (Op.ImmMask >> A.Source & 1 ? 0xFFu : 0x0Fu) | 1u << 31;
  // Has to follow the inline fields above, because loadSlots reserves their bits before it places
  // modifiers.
  if (!loadSlots(Op, Pending))
    return false;
  // Moves the opcode into the list, so the caller's object must not be read afterwards.
  Ops.push_back(std::move(Op));
  return true;
}

/// The hardware instructions a pair or the sequence expands into. A pair's
/// FMA half reads its first sources and writes t0; the ADD half reads t0
/// and the rest and writes the pair's results. The sequence repeats an FMA
/// and ADD half three times, one output register per round.
bool ISAEmitter::makeHalves(BaseOp &Pair, const std::vector<std::pair<Record *, unsigned>> &Pending) {
  bool Seq = Pair.UnitCode == UnitSeq;
  // The FMA half takes F of the N sources and the ADD half takes t0 and the rest. For N = 1, 2, 3,
  // 4 and 5 a pair gives the FMA half 1, 1, 1, 2 and 3 sources.
  unsigned N = Pair.numSources();
  // The ADD unit's word is the smaller: its half reads at most three sources.
  unsigned F = Seq ? 3 : N <= 1 ? N : N == 2 ? 1 : N - 2;
  if (Seq && N != 5) {
    PrintError(Pair.Def->getLoc(), "the sequence reads five sources");
    return false;
  }
  // Starts from a copy of the pair, so type, availability and data width carry over, and then
  // resets what belongs to the pair itself. Dropping the expansion kind leaves the half plain,
  // which lets it receive an encoding.
  auto half = [&](unsigned UnitCode, std::string Letters, unsigned ImmMask) -> Optional<BaseOp> {
    BaseOp H = Pair;
    H.UnitCode = UnitCode;
    H.Expansion &= ExpansionSecondPredicate;
    H.Variants.clear();
    // The halves exist after selection only; they keep the data width.
    H.DstWidth = 0;
    H.SrcWidths.clear();
    H.PatternFlags = false;
    H.Access.clear();
    H.Overrides.clear();
    H.Entries.clear();
    H.RelatedName.clear();
    H.MsgSupplier = -1;
    for (auto &S : H.Slots)
      S.clear();
    for (auto &C : H.Choices)
      C.clear();
    H.Own.Letters = Letters;
    H.Own.Variant = letterVariant(Letters);
    // Composed like the names in loadOps. A pair with operation FOO, type i32 and letters RRR
    // yields FMA_FOO_i32_R and ADD_FOO_i32_RRR. If an Op record spells the same name, loadOps
    // reports the duplicate.
    H.Name = (UnitCode == UnitFMA ? "FMA_" : "ADD_") + Pair.Operation;
    if (!Pair.Type.empty())
      H.Name += "_" + Pair.Type;
    H.Name += "_" + Letters;
    H.Own.Name = H.Name;
    if (!makeVariants(H, ImmMask))
      return None;
    return H;
  };
  // The FMA half keeps its sources' numbers, so the low F bits of the pair's mask carry over
  // directly. Sources written "I" are removed because makeVariants adds them again from the
  // letters.
  Optional<BaseOp> Fma = half(UnitFMA, Seq ? "RRRI" : Pair.Own.Letters.substr(0, F),
                              Seq ? 0 : Pair.ImmMask & ~letterMask(Pair.Own.Letters) & ((1u << F) - 1));
  // t0 occupies source 0, so the pair's source F becomes source 1. With F = 1 a mask of 4 is
  // shifted down to 2 and up again to 4, and source 2 remains source 2.
  Optional<BaseOp> Add = half(UnitADD, Seq ? "RRRR" : "R" + Pair.Own.Letters.substr(F),
                              Seq ? 0 : (Pair.ImmMask & ~letterMask(Pair.Own.Letters)) >> F << 1);
  if (!Fma || !Add)
    return false;
  // The FMA half writes one temporary and sends no message. The pair's definitions, message and
  // resources stay with the ADD half.
  Fma->NumDefs = 1;
  Fma->Message = 16;
  Fma->Resources = 1;
  std::vector<std::pair<Record *, unsigned>> PendingF, PendingA;
  // Modifiers follow their operand. Destination modifiers go to the half that writes the result,
  // and a source on the ADD half is renumbered as in its letters: with F = 3, source 4 becomes
  // source 2.
  for (auto &P : Pending) {
    if (P.second == DstModIndex)
      PendingA.push_back(P);
    else if (P.second < F)
      PendingF.push_back(P);
    else
      PendingA.push_back({P.first, P.second - F + 1});
  }
  // Role numbers as the expansion entries use them; Src0Mod has to agree with FirstModifierRole.
  constexpr unsigned Dst0 = 1, Src0 = 3, Src0Mod = 9, DstMod = 15;
  auto at = [](Entry &E, unsigned Role) -> uint32_t & { return E.Map[Role - 1]; };
  unsigned Rounds = Seq ? 3 : 1;
  for (unsigned Round = 0; Round < Rounds; ++Round) {
    Entry EF, EA;
    EF.Opcode = Fma->Name;
    EA.Opcode = Add->Name;
    // This temporary is the link between the two halves: the ADD entry of the same round reads the
    // register written here.
    at(EF, Dst0) = mapWord(MapReg, FirstTemporary + Round);
    for (unsigned K = 0; K < F; ++K) {
      at(EF, Src0 + K) = mapWord(MapSame);
      at(EF, Src0Mod + K) = mapWord(MapSame);
    }
    if (Seq) {
      // The FMA half "RRRI" takes the round number, 0 to 2, as its fourth source.
      at(EF, Src0 + 3) = mapWord(MapImm, Round);
      at(EF, Src0Mod + 3) = mapWord(MapMods);
    }
    at(EF, DstMod) = mapWord(MapMods);
    // The ADD half: t0 first, then the remaining sources by role.
    at(EA, Dst0) = Seq ? mapWord(MapRole, Dst0 | Round << 8) : mapWord(MapSame);
    // Set for every expansion; it matters when the pair has a second definition, which the ADD
    // half writes in the pair's place.
    at(EA, Dst0 + 1) = mapWord(MapSame);
    at(EA, Src0) = mapWord(MapReg, FirstTemporary + Round);
    at(EA, Src0Mod) = mapWord(MapMods);
    for (unsigned K = F; K < N; ++K) {
      // Shifts the operands past t0. For the sequence, where F is 3, the ADD half's roles 4 and 5
      // take roles 6 and 7 of the original. Their modifiers are mapped the same way.
      at(EA, Src0 + K - F + 1) = mapWord(MapRole, Src0 + K);
      at(EA, Src0Mod + K - F + 1) = mapWord(MapRoleMods, Src0Mod + K);
    }
    if (Seq) {
      // The sequence's ADD half has four sources but just t0 and two originals to read, so the
      // last one is the null operand.
      at(EA, Src0 + 3) = mapWord(MapNull);
      at(EA, Src0Mod + 3) = mapWord(MapMods);
    }
    at(EA, DstMod) = mapWord(MapSame);
    // The order is the order of execution: the FMA half must come first, since the ADD half reads
    // its temporary. Three rounds give the six entries that loadOps encodes as 5 << 4.
    Pair.Entries.push_back(EF);
    Pair.Entries.push_back(EA);
  }
  return addOp(*Fma, PendingF) && addOp(*Add, PendingA);
}

// Fills the two tables by the index each record names, whatever order the records come in.
bool ISAEmitter::loadPredicates() {
  for (Record *R : Records.getAllDerivedDefinitions("Avail")) {
    int Index = R->getValueAsInt("Index");
    // A negative index stands for no condition, so it needs no table entry.
    if (Index < 0)
      continue;
    unsigned Table = R->getValueAsInt("Table");
    auto &List = Predicates[Table];
    // The first table takes indexes 0 to 66, the second 0 and 1.
    if (Table > 1 || Index >= (Table ? 2 : 67)) {
      PrintError(R->getLoc(), "predicate index out of range");
      return false;
    }
    if (List.size() <= unsigned(Index))
      List.resize(Index + 1);
    // An entry with both lists empty counts as unfilled. The test further down refuses a predicate
    // without features, which is what makes this mark reliable.
    if (!List[Index].first.empty() || !List[Index].second.empty()) {
      PrintError(R->getLoc(), "two predicates share index " + Twine(Index));
      return false;
    }
    List[Index].first = R->getValueAsListOfDefs("Set");
    List[Index].second = R->getValueAsListOfDefs("Clear");
    if (List[Index].first.empty() && List[Index].second.empty()) {
      PrintError(R->getLoc(), "a predicate must name a feature");
      return false;
    }
  }
  // Rows refer to predicates by index and the tables are written by position. An index that was
  // skipped would leave an entry without any condition, so the numbers have to be dense.
  for (auto &List : Predicates)
    for (auto &P : List)
      if (P.first.empty() && P.second.empty()) {
        PrintError("the predicate tables have a gap");
        return false;
      }
  return true;
}

// Turns each Op record into a row, with its halves if it is a pair. Names are composed and checked
// first, then widths, variants and properties, and addOp comes last because it moves the finished
// opcode away.
bool ISAEmitter::loadOps() {
  // Selection's additions to rows written elsewhere, by opcode name; each
  // must find its row.
  StringMap<Record *> Selections;
  for (Record *R : Records.getAllDerivedDefinitions("Selection"))
    if (!Selections.insert({R->getValueAsString("Opcode"), R}).second) {
      PrintError(R->getLoc(), "a second selection record of '" + R->getValueAsString("Opcode") + "'");
      return false;
    }
  for (Record *R : Records.getAllDerivedDefinitions("Op")) {
    BaseOp Op;
    Op.Def = R;
    StringRef UnitName = R->getValueAsString("Unit");
    Op.UnitCode = StringSwitch<unsigned>(UnitName)
                      .Case("FMA", UnitFMA)
                      .Case("ADD", UnitADD)
                      .Case("FMA_and_ADD", UnitPair)
                      .Case("SEQ", UnitSeq)
                      .Default(UnitNone);
    if (Op.UnitCode == UnitNone) {
      PrintError(R->getLoc(), "unknown unit '" + UnitName + "'");
      return false;
    }
    StringRef Operation = R->getValueAsString("Operation");
    Op.Type = std::string(R->getValueAsString("Type"));
    StringRef Letters = R->getValueAsString("Letters");
    // Upper-case words; a word may start with one lower-case letter
    // ("sBI", "iBI64": inline immediate forms).
    bool WellFormed = !Operation.empty() && Operation.front() >= 'A' && Operation.front() <= 'Z';
    for (StringRef Word : split(Operation, '_'))
      WellFormed &= !Word.empty() && Word.drop_front().find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") ==
                                         StringRef::npos;
    if (!WellFormed) {
      PrintError(R->getLoc(), "an operation is upper-case words");
      return false;
    }
    Op.Operation = std::string(Operation);
    // Five letters bound the variants: if all five sources can be immediate, there are 2^5 = 32
    // forms, the most that makeVariants accepts.
    if (Letters.size() > 5 || Letters.find_first_not_of("RI") != StringRef::npos) {
      PrintError(R->getLoc(), "operand letters are at most five of 'R' and 'I'");
      return false;
    }
    if (!parseType(Op.Type, Op.DataWidth, Op.ElementWidth)) {
      PrintError(R->getLoc(), "malformed data type '" + Op.Type + "'");
      return false;
    }
    // Replaces the data width alone. The element width still comes from the type and decides below
    // whether the opcode is wide.
    if (int64_t Width = R->getValueAsInt("Width"))
      Op.DataWidth = Width;
    Op.SrcWidth = R->getValueAsInt("SrcWidth");
    Op.Name = (UnitName + "_" + Operation).str();
    if (!Op.Type.empty())
      Op.Name += "_" + Op.Type;
    Op.Own.Letters = std::string(Letters);
    Op.Own.Variant = letterVariant(Letters);
    if (!Letters.empty())
      Op.Name += "_" + Letters.str();
    Op.Own.Name = Op.Name;
    // A selection record is removed once its opcode appears, so whatever remains after the loop
    // names an opcode that does not exist.
    Record *Sel = Selections.lookup(Op.Name);
    Selections.erase(Op.Name);
    // The opcode's own widths are applied first and the selection's second, so the selection wins
    // where it gives a value and changes nothing where it leaves one out.
    if (!loadOperandWidths(Op, R->getLoc(), R->getValueAsInt("DstWidth"), R->getValueAsListOfInts("SrcWidths")) ||
        (Sel && !loadOperandWidths(Op, Sel->getLoc(), Sel->getValueAsInt("DstWidth"),
                                   Sel->getValueAsListOfInts("SrcWidths"))))
      return false;
    Op.PatternFlags = R->getValueAsInt("PatternFlags") != 0 || (Sel && Sel->getValueAsInt("PatternFlags") != 0);

    int64_t ImmMask = R->getValueAsInt("ImmMask");
    // One bit per letter: three sources allow masks 0 to 7.
    if (ImmMask < 0 || ImmMask >= (1 << Letters.size())) {
      PrintError(R->getLoc(), "ImmMask names a source the opcode lacks");
      return false;
    }
    if (!makeVariants(Op, ImmMask))
      return false;

    Op.NumDefs = R->getValueAsInt("NumDefs");
    Op.Resources = R->getValueAsInt("Resources");
    Op.ClausePosition = R->getValueAsInt("ClausePosition");
    Op.Message = R->getValueAsInt("Message");
    // A negative value asks for the rule below; 0 or 1 states the answer outright.
    int64_t Wide = R->getValueAsInt("Wide");
    // Arithmetic on 64-bit values; messages (loads and stores of 64-bit
    // data among them), branches and calls are not.
    Op.Wide = Wide >= 0 ? Wide != 0
                        : Op.ElementWidth == 64 && Op.Resources == 1 && Op.Message == 16 && !Op.ClausePosition;
    Op.Avail = R->getValueAsDef("Pred")->getValueAsInt("Index");
    Op.Avail2 = R->getValueAsDef("Pred2")->getValueAsInt("Index");
    // Index -1 is legal in either table, but the record still has to belong to the right one,
    // since the row stores the bare index.
    if (R->getValueAsDef("Pred")->getValueAsInt("Table") != 0 ||
        R->getValueAsDef("Pred2")->getValueAsInt("Table") != 1) {
      PrintError(R->getLoc(), "Pred names the first table, Pred2 the second");
      return false;
    }
    if (Op.Avail2 >= 0)
      Op.Expansion |= ExpansionSecondPredicate;
    Op.Derived = R->getValueAsInt("Derived") != 0;
    Op.CustomInserter = R->getValueAsBit("CustomInserter");
    // Pairs expand into two instructions, the sequence into six.
    if (Op.UnitCode == UnitPair)
      Op.Expansion |= KindSequence | 1u << 4;
    else if (Op.UnitCode == UnitSeq)
      Op.Expansion |= KindSequence | 5u << 4;
    Op.ViewportVariant = R->getValueAsInt("ViewportVariant");
    if (Op.ViewportVariant >= 0) {
      if (Op.ViewportVariant > 5) {
        PrintError(R->getLoc(), "viewport variants are 0 to 5");
        return false;
      }
      // Only the kind is exchanged; the instruction count and the predicate bit remain.
      Op.Expansion = (Op.Expansion & ~7u) | KindViewport;
    }
    Op.EncodingBits = R->getValueAsInt("Encoding");
    Op.EncodingMask = R->getValueAsInt("EncodingMask");
    // These fields are unsigned, so a negative record value fails its upper bound too.
    if (Op.NumDefs > 2 || Op.ClausePosition > 2 || Op.Message > 16 || Op.Resources > 3) {
      PrintError(R->getLoc(), "a property is out of range");
      return false;
    }
    std::vector<std::pair<Record *, unsigned>> Pending; // slot, role index
    std::vector<Record *> Slots = R->getValueAsListOfDefs("Mods");
    // Appended after the opcode's own slots. They are placed later and stand later in their role's
    // list, so an automatic field of the opcode keeps its position when a selection adds another.
    if (Sel)
      for (Record *S : Sel->getValueAsListOfDefs("Mods"))
        Slots.push_back(S);
    for (Record *S : Slots) {
      int64_t Role = S->getValueAsInt("Role");
      if (Role < FirstModifierRole || Role - FirstModifierRole >= NumModifierRoles) {
        PrintError(R->getLoc(), "a modifier slot names a role the opcode lacks");
        return false;
      }
      Pending.push_back({S, unsigned(Role - FirstModifierRole)});
    }
    Op.MsgSupplier = R->getValueAsInt("MsgSupplier");
    for (Record *O : R->getValueAsListOfDefs("MsgOverrides")) {
      Override Ov;
      Ov.Kind = O->getValueAsInt("Kind");
      Ov.Replacement = O->getValueAsInt("Replacement");
      Ov.Opcode = std::string(O->getValueAsString("Opcode"));
      Ov.Role = O->getValueAsInt("Role");
      // A modifier override is stored by id. An opcode override keeps the name, because the opcode
      // it refers to may not have been read yet.
      if (Ov.Kind == 0) {
        auto It = ModifierIds.find(O->getValueAsString("Modifier"));
        if (It == ModifierIds.end() || Ov.Role < FirstModifierRole || Ov.Role > 15) {
          PrintError(R->getLoc(), "a modifier override names a modifier and a modifier role");
          return false;
        }
        Ov.Modifier = It->second;
      }
      if (Ov.Replacement > 16 || Op.Message >= 16) {
        PrintError(R->getLoc(), "overrides replace the type of a message with a type 0 to 16");
        return false;
      }
      Op.Overrides.push_back(std::move(Ov));
    }
    for (Record *A : R->getValueAsListOfDefs("Access")) {
      AccessRec Rec;
      Rec.Source = A->getValueAsInt("Source");
      Rec.Position = A->getValueAsInt("Position");
      Rec.Position2 = A->getValueAsInt("Position2");
      Rec.Count = A->getValueAsInt("Count");
      Rec.Mask = A->getValueAsInt("Mask");
      Rec.Flags = A->getValueAsInt("Flags");
      Rec.Direct = A->getValueAsInt("DirectConstant");
      // The position limit keeps the 3-bit selector field that addOp shifts into place inside a
      // 64-bit word.
      if (Rec.Source >= Op.numSources() || Rec.Position > 60 || Rec.Position2 > 60 || Rec.Count > 6 ||
          Rec.Flags > 0xFF) {
        PrintError(R->getLoc(), "an access record names a source the opcode lacks or is out of range");
        return false;
      }
      Op.Access.push_back(Rec);
    }
    // Has to run before addOp, which moves Op away, and it also records the expansion entries in
    // Op. Pairs named "PSEUDO_" get no halves and therefore no entries.
    if (((Op.UnitCode == UnitPair && !Operation.startswith("PSEUDO_")) || Op.UnitCode == UnitSeq) &&
        !makeHalves(Op, Pending))
      return false;
    if (!addOp(Op, Pending))
      return false;
  }

  for (auto &Left : Selections) {
    PrintError(Left.second->getLoc(), "no base opcode '" + Left.first() + "'");
    return false;
  }
  // Sorting by name makes row numbers depend on the set of opcodes and not on the order of the
  // records.
  llvm::sort(Ops, [](const BaseOp &A, const BaseOp &B) { return A.Name < B.Name; });
  if (Ops.size() > 0x7FF) {
    PrintError("more than 2047 rows");
    return false;
  }
  for (unsigned Row = 0; Row < Ops.size(); ++Row) {
    BaseOp &Op = Ops[Row];
    Op.Row = Row;
    RowOfName[Op.Name] = Row;
    if (!AllNames.insert({Op.Name, true}).second) {
      PrintError(Op.Def->getLoc(), "opcode '" + Op.Name + "' is written twice");
      return false;
    }
  }
  // Variants are entered after all base names, so a clash is reported against the opcode that
  // generates the variant. Writing an RRI form by hand fails when the RRR form already makes it
  // through ImmMask.
  for (BaseOp &Op : Ops)
    for (Form &F : Op.Variants)
      if (!AllNames.insert({F.Name, true}).second) {
        PrintError(Op.Def->getLoc(), "variant '" + F.Name + "' is also another opcode");
        return false;
      }
  return true;
}

// Links opcodes that stand for one another and adds the alias rows. It runs before assignEncodings
// because both the kinds and the rows change here.
bool ISAEmitter::loadRelations() {
  // Finds a base opcode by the name in a field and checks its unit prefix if one is given. The
  // pointer leads into Ops, so it must not be used after Ops grows.
  auto rowOf = [&](Record *R, StringRef Field, StringRef Unit) -> BaseOp * {
    StringRef Name = R->getValueAsString(Field);
    auto It = RowOfName.find(Name);
    if (It == RowOfName.end()) {
      PrintError(R->getLoc(), "no base opcode '" + Name + "'");
      return nullptr;
    }
    BaseOp &Op = Ops[It->second];
    if (!Unit.empty() && !StringRef(Op.Name).startswith(Unit)) {
      PrintError(R->getLoc(), "'" + Name + "' is not on the " + Unit.drop_back() + " unit");
      return nullptr;
    }
    return &Op;
  };
  for (Record *R : Records.getAllDerivedDefinitions("OtherUnit")) {
    BaseOp *F = rowOf(R, "FMAForm", "FMA_");
    BaseOp *A = rowOf(R, "ADDForm", "ADD_");
    if (!F || !A)
      return false;
    // An opcode has room for one related name, and its kind decides how that name is read, so a
    // second relation or an expanding opcode is refused.
    for (BaseOp *X : {F, A})
      if (!X->RelatedName.empty() || (X->Expansion & 7) != KindPlain) {
        PrintError(R->getLoc(), "'" + X->Name + "' already has a related opcode");
        return false;
      }
    F->RelatedName = A->Name;
    A->RelatedName = F->Name;
    F->Expansion |= ExpansionSingle;
    A->Expansion |= ExpansionSingle;
  }
  for (Record *R : Records.getAllDerivedDefinitions("TypedAlias")) {
    // RowOfName is not updated until the loop has ended, so an alias cannot be the target of
    // another alias.
    BaseOp *Target = rowOf(R, "Target", "");
    if (!Target)
      return false;
    // The alias is a row of its own, with no encoding and no variants.
    StringRef Name = R->getValueAsString("Alias");
    if (AllNames.count(Name)) {
      PrintError(R->getLoc(), "'" + Name + "' is already an opcode");
      return false;
    }
    // Copied before the push below, which may move the storage Target points into. Operands,
    // widths and modifier fields stay as the target has them.
    BaseOp Alias = *Target;
    Alias.Def = R;
    Alias.Name = std::string(Name);
    Alias.Own.Name = Alias.Name;
    Alias.Variants.clear();
    // The alias kind makes isHardware() false, so the row takes no space among the codes.
    Alias.Expansion = (Target->Expansion & ExpansionSecondPredicate) | KindAlias | ExpansionSingle;
    Alias.RelatedName = Target->Name;
    Alias.EncodingBits = Alias.EncodingMask = 0;
    if (!StringRef(Name).endswith("_" + Target->Own.Letters)) {
      PrintError(R->getLoc(), "an alias keeps its target's letters");
      return false;
    }
    AllNames[Alias.Name] = true;
    Ops.push_back(std::move(Alias));
  }
  // Adding rows moved the others, so the order, the row numbers and the name index are all
  // rebuilt.
  llvm::sort(Ops, [](const BaseOp &A, const BaseOp &B) { return A.Name < B.Name; });
  RowOfName.clear();
  for (unsigned Row = 0; Row < Ops.size(); ++Row) {
    Ops[Row].Row = Row;
    RowOfName[Ops[Row].Name] = Row;
  }
  return true;
}

bool ISAEmitter::assignEncodings() {
  // An opcode's fixed bits are a prefix code in the top bits of its unit's
  // word, as long as the bits above its selectors and modifier fields allow.
  // Codes are handed out shortest first (most free bits first), each the
  // lowest aligned block of the unit's word space that holds no fixed
  // encoding and no code given before.
  std::map<unsigned, std::vector<std::pair<uint32_t, uint32_t>>> Reserved; // [first, end) per unit
  std::vector<BaseOp *> ToAssign;
  for (BaseOp &Op : Ops) {
    if (!Op.isHardware()) {
      if (Op.EncodingMask) {
        PrintError(Op.Def->getLoc(), "a derived opcode has no encoding");
        return false;
      }
      continue;
    }
    unsigned WordBits = Op.UnitCode == UnitFMA ? FMAWordBits : ADDWordBits;
    // Fields may be written at explicit positions, so a field can reach the top of the word even
    // though automatic placement stops one bit short.
    if (Op.LowFieldsTop >= WordBits) {
      PrintError(Op.Def->getLoc(), "sources and modifier fields leave no bit of the unit word for the opcode");
      return false;
    }
    // A zero mask means that the description leaves the code open.
    if (!Op.EncodingMask) {
      ToAssign.push_back(&Op);
      continue;
    }
    uint32_t Top = (1u << WordBits) - 1;
    // Shifts the word's top bit to bit 31 and counts the ones. For an ADD mask of 0xFFF00 the
    // shift is 12 and the length 12, which leaves 8 free bits below.
    unsigned Length = countLeadingOnes(Op.EncodingMask << (32 - WordBits));
    if ((Op.EncodingMask | Op.EncodingBits) > Top || (Op.EncodingBits & ~Op.EncodingMask) ||
        Op.EncodingMask != (Top & ~((1u << (WordBits - Length)) - 1))) {
      PrintError(Op.Def->getLoc(), "fixed bits outside the unit's word or its mask, or a mask that is not "
                                   "the word's top bits");
      return false;
    }
    // The free low bits must hold the selectors and modifier fields: with 8 free bits,
    // LowFieldsTop may be at most 8.
    if (WordBits - Length < Op.LowFieldsTop) {
      PrintError(Op.Def->getLoc(), "fixed bits cover the sources or modifier fields");
      return false;
    }
    // Every word that starts with the fixed bits lies in this interval. Bits 0x12300 under mask
    // 0xFFF00 take 0x12300 up to, but not including, 0x12400.
    Reserved[Op.UnitCode].push_back({Op.EncodingBits, Op.EncodingBits + (1u << (WordBits - Length))});
  }
  // Placing large blocks first avoids breaking up the space they need. The stable sort keeps
  // opcodes of equal size in row order, so the same description gives the same codes on each run.
  llvm::stable_sort(ToAssign, [](const BaseOp *A, const BaseOp *B) { return A->LowFieldsTop > B->LowFieldsTop; });
  for (BaseOp *Op : ToAssign) {
    unsigned WordBits = Op->UnitCode == UnitFMA ? FMAWordBits : ADDWordBits;
    uint64_t Block = uint64_t(1) << Op->LowFieldsTop;
    // The lowest free aligned block: the intervals taken so far are sorted.
    auto &Taken = Reserved[Op->UnitCode];
    // Sorted again for each opcode, because the block given out last was added at the end.
    llvm::sort(Taken);
    uint64_t At = 0;
    // One pass is enough because At only moves up and the intervals come in rising order. With [0,
    // 256) and [512, 1024) taken, a block of 256 stops at 256, while a block of 512 moves to 512
    // and then to 1024.
    for (auto &R : Taken)
      if (R.first < At + Block && At < R.second)
        At = alignTo(R.second, Block);
    if (At + Block > (uint64_t(1) << WordBits)) {
      PrintError(Op->Def->getLoc(), "the unit's opcode space is full");
      return false;
    }
    Taken.push_back({uint32_t(At), uint32_t(At + Block)});
    // At is a multiple of the block size, so the code's low bits are zero and the mask covers
    // exactly the bits above the opcode's fields.
    Op->EncodingBits = At;
    Op->EncodingMask = ((uint64_t(1) << WordBits) - 1) & ~(Block - 1);
  }
  // Every word decodes to at most one opcode per unit and width.
  for (size_t A = 0; A < Ops.size(); ++A)
    for (size_t B = A + 1; B < Ops.size(); ++B) {
      const BaseOp &X = Ops[A], &Y = Ops[B];
      if (!X.isHardware() || !Y.isHardware() || X.UnitCode != Y.UnitCode || X.Wide != Y.Wide)
        continue;
      if (((X.EncodingBits ^ Y.EncodingBits) & X.EncodingMask & Y.EncodingMask) == 0) {
        PrintError(Y.Def->getLoc(), "'" + Y.Name + "' decodes like '" + X.Name + "'");
        return false;
      }
    }
  return true;
}

bool ISAEmitter::loadOperandWidths(BaseOp &Op, ArrayRef<SMLoc> Loc, int64_t Dst, ArrayRef<int64_t> Srcs) {
  // Zero for the destination and an empty list for the sources mean "not given" and keep what an
  // earlier call stored. Everything is checked before Op is changed.
  if (Dst < 0 || Dst > 256 || (!Srcs.empty() && Srcs.size() != Op.numSources())) {
    PrintError(Loc, "operand widths: one per source, and each up to 256 bits");
    return false;
  }
  for (int64_t W : Srcs)
    if (W < 1 || W > 256) {
      PrintError(Loc, "operand widths: one per source, and each up to 256 bits");
      return false;
    }
  if (Dst)
    Op.DstWidth = Dst;
  if (!Srcs.empty())
    Op.SrcWidths.assign(Srcs.begin(), Srcs.end());
  return true;
}

// Reads the instructions that have no row. It needs AllNames complete, so that a clash with a
// variant or an alias is found.
bool ISAEmitter::loadPseudos() {
  for (Record *R : Records.getAllDerivedDefinitions("PseudoOp")) {
    Pseudo P;
    P.Def = R;
    P.Operation = std::string(R->getValueAsString("Operation"));
    StringRef Type = R->getValueAsString("Type");
    P.Letters = std::string(R->getValueAsString("Letters"));
    unsigned Width, Element;
    if (P.Operation.empty() || P.Operation.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") !=
                                   std::string::npos ||
        P.Letters.find_first_not_of("RI") != std::string::npos || P.Letters.size() > 16 ||
        !parseType(Type, Width, Element)) {
      PrintError(R->getLoc(), "a pseudo-instruction is upper-case words, a type and letters");
      return false;
    }
    P.Name = "PSEUDO_" + P.Operation;
    if (!Type.empty())
      P.Name += "_" + Type.str();
    // The letters may be left out of the name, but P.Letters still holds them and decides the
    // operand list.
    if (!P.Letters.empty() && R->getValueAsBit("LettersInName"))
      P.Name += "_" + P.Letters;
    P.NumDefs = R->getValueAsInt("NumDefs");
    P.CustomInserter = R->getValueAsBit("CustomInserter");
    P.AccessesMemory = R->getValueAsBit("AccessesMemory");
    int64_t Dst = R->getValueAsInt("DstWidth"), Src = R->getValueAsInt("SrcWidth");
    P.DstWidth = Dst > 0 ? Dst : Width;
    P.SrcWidth = Src > 0 ? Src : Width;
    // The list covers the leading sources and may be shorter than the letters; emitOperandLists
    // gives the remaining ones SrcWidth.
    for (int64_t W : R->getValueAsListOfInts("SrcWidths"))
      P.SrcWidths.push_back(W > 0 ? unsigned(W) : P.SrcWidth);
    if (P.NumDefs > 2 || P.DstWidth > 256 || P.SrcWidth > 256 ||
        llvm::any_of(P.SrcWidths, [](unsigned W) { return W > 256; })) {
      PrintError(R->getLoc(), "a property is out of range");
      return false;
    }
    if (!AllNames.insert({P.Name, true}).second) {
      PrintError(R->getLoc(), "opcode '" + P.Name + "' is written twice");
      return false;
    }
    Pseudos.push_back(std::move(P));
  }
  llvm::sort(Pseudos, [](const Pseudo &A, const Pseudo &B) { return A.Name < B.Name; });
  return true;
}

/// A name without its operand letters (its last "_" part, when that is all
/// "R" and "I").
StringRef withoutLetters(StringRef Name) {
  // "ADD_FOO_RRI" becomes "ADD_FOO", while "ADD_FOO_f32" is returned whole because its last part
  // is a type. A name without "_" also comes back unchanged.
  std::pair<StringRef, StringRef> Split = Name.rsplit('_');
  bool Letters = !Split.second.empty() && Split.second.size() < Name.size() &&
                 Split.second.find_first_not_of("RI") == StringRef::npos;
  return Letters ? Split.first : Name;
}

bool ISAEmitter::checkNamedForms() {
  for (Record *R : Records.getAllDerivedDefinitions("NamedForm")) {
    StringRef Name = R->getValueAsString("Name");
    if (AllNames.count(Name))
      continue;
    // When the description composes the name with other letters, say so.
    std::string Instead;
    // The map has no useful order, so the smallest matching name is chosen to keep the message the
    // same from run to run.
    for (const auto &Entry : AllNames)
      if (withoutLetters(Entry.getKey()) == withoutLetters(Name) && (Instead.empty() || Entry.getKey() < Instead))
        Instead = Entry.getKey().str();
    PrintError(R->getLoc(), "named form '" + Name + "' is no opcode of the description" +
                                (Instead.empty() ? "" : "; it composes '" + Instead + "'"));
    return false;
  }
  return true;
}

bool ISAEmitter::load() {
  // The order matters: opcodes look up modifier ids and families, relations need rows, codes need
  // the final kinds, and the names are complete only after the pseudo-instructions. The first
  // failure ends the chain.
  if (!loadPredicates() || !loadModifiers() || !loadOps() || !loadRelations() || !assignEncodings() ||
      !loadPseudos() || !checkNamedForms())
    return false;
  // The remaining checks are for names stored before the rows existed. The emitter writes them as
  // enum constants, so an unknown one would otherwise surface when the generated code is compiled.
  for (const Family &F : Families)
    for (const std::string &Name : F.Opcodes)
      if (!RowOfName.count(Name)) {
        PrintError(F.Def->getLoc(), "no base opcode '" + Name + "'");
        return false;
      }
  for (const BaseOp &Op : Ops) {
    for (const Override &O : Op.Overrides)
      if (O.Kind && !RowOfName.count(O.Opcode)) {
        PrintError(Op.Def->getLoc(), "no base opcode '" + O.Opcode + "'");
        return false;
      }
    for (const Entry &E : Op.Entries)
      if (!RowOfName.count(E.Opcode)) {
        PrintError(Op.Def->getLoc(), "no base opcode '" + E.Opcode + "'");
        return false;
      }
  }
  return true;
}

/// "(outs ...), (ins ...)": the definitions, a value and a modifier word per
/// source, the destination modifier word.
/// The print string of a unit form: the unit's sign ("*" FMA, "+" ADD,
/// "<+*>" both), the operation and its type, the instruction's modifiers,
/// then the definitions and the sources with their modifiers. Operations of
/// pairs named "PSEUDO_" print without sign, followed by a tab. The printer
/// writes a tab before every instruction.
static std::string printString(const BaseOp &Op, StringRef Letters) {
  StringRef Operation = Op.Operation;
  std::string Mnemonic;
  if (Operation.startswith("PSEUDO_")) {
    // The doubled backslash puts a backslash and a "t" into the record, where TableGen reads them
    // as an escape.
    Mnemonic = (Operation + "\\t").str();
  } else {
    Mnemonic = Op.UnitCode == UnitFMA ? "*" : Op.UnitCode == UnitADD ? "+" : "<+*>";
    Mnemonic += Operation.str();
    if (!Op.Type.empty())
      Mnemonic += "." + Op.Type;
  }
  // For an ADD operation FOO of type i32 with one definition and two sources, the result is
  // "+FOO.i32${dst_mod:inst}$dst0, ${src0:mods}, ${src1:mods}".
  std::string Asm = Mnemonic + "${dst_mod:inst}";
  // Shared by both loops and set to a comma after the first operand, so the list is also right
  // when there are no definitions.
  const char *Separator = "";
  for (unsigned D = 0; D < Op.NumDefs; ++D, Separator = ", ")
    Asm += Separator + ("$dst" + Twine(D)).str();
  for (unsigned K = 0; K < Letters.size(); ++K, Separator = ", ")
    Asm += Separator + ("${src" + Twine(K) + ":mods}").str();
  return Asm;
}

static void emitOperandLists(raw_ostream &OS, unsigned NumDefs, unsigned DstWidth,
                             ArrayRef<unsigned> SrcWidths, unsigned SrcWidth, StringRef Letters) {
  OS << "(outs";
  for (unsigned D = 0; D < NumDefs; ++D)
    OS << (D ? ", " : " ") << defClass(DstWidth) << ":$dst" << D;
  OS << "), (ins";
  // Each source ends in a comma because the destination modifier follows in every case. With
  // letters "RI" and 32 bits the inputs are SrcGPRegs:$src0, SrcRegMod:$src0_mod, SrcImm:$src1,
  // SrcImmMod:$src1_mod and DstMod:$dst_mod.
  for (unsigned K = 0; K < Letters.size(); ++K) {
    bool Imm = Letters[K] == 'I';
    // Sources beyond the end of the list take the common width, so an empty list gives them all
    // the same one.
    unsigned Width = K < SrcWidths.size() ? SrcWidths[K] : SrcWidth;
    OS << " " << (Imm ? "SrcImm" : registerOperand(Width)) << ":$src" << K << ", "
       << (Imm ? "SrcImmMod" : "SrcRegMod") << ":$src" << K << "_mod,";
  }
  OS << " DstMod:$dst_mod)";
}

void ISAEmitter::emitInstrs(raw_ostream &OS) const {
  emitSourceFileHeader("The GPU's opcodes, expanded from the ISA description", OS);
  // Writes one record per form. Forms of an opcode share its row, unit and properties and differ
  // in name, operand list, variant number and print string.
  auto emitForm = [&](const BaseOp &Op, const Form &F) {
    OS << "def " << F.Name << " : SarvothInst<";
    emitOperandLists(OS, Op.NumDefs, Op.DstWidth ? Op.DstWidth : Op.DataWidth, Op.SrcWidths,
                     Op.SrcWidth ? Op.SrcWidth : Op.DataWidth, F.Letters);
    OS << "> {\n";
    OS << "  let Wide = " << Op.Wide << ";\n";
    OS << "  let Unit = " << Op.UnitCode << ";\n";
    OS << "  let BaseRow = " << Op.Row << ";\n";
    OS << "  let Variant = " << F.Variant << ";\n";
    OS << "  let AsmString = \"" << printString(Op, F.Letters) << "\";\n";
    // The first match wins, so a message on either unit counts as a message before its unit is
    // looked at.
    const char *Itinerary = Op.UnitCode == UnitPair  ? "IIC_Pair"
                            : Op.UnitCode == UnitSeq ? "IIC_Sequence"
                            : Op.Message < 16        ? "IIC_Message"
                            : Op.ClausePosition == 2 ? "IIC_Branch"
                            : Op.UnitCode == UnitFMA ? "IIC_FMA"
                                                     : "IIC_ADD";
    OS << "  let Itinerary = " << Itinerary << ";\n";
    if (!Op.PatternFlags) {
      // A plain load or store says what it does through mayLoad, mayStore and
      // its memory operands; every other message has effects of its own. A
      // blend also writes the tile, and carries the memory operand that
      // orders it against the function's other writes.
      bool PlainMemory = Op.Message == 9 || Op.Message == 10;
      // An opcode without definitions is kept by its side effects, unless it is a plain load or
      // store, whose memory flags do that.
      OS << "  let hasSideEffects = " << (!PlainMemory && (Op.NumDefs == 0 || Op.Message < 16)) << ";\n";
      OS << "  let mayLoad = " << (Op.Message == 9 || Op.Message == 8) << ";\n";
      OS << "  let mayStore = " << (Op.Message == 10 || Op.Message == 8 || Op.Message == 2) << ";\n";
    }
    // Derived forms are pseudo-instructions, except the pairs and the
    // sequence, which are instructions of their own until emission.
    StringRef Operation = Op.Operation;
    unsigned Kind = Op.Expansion & 7;
    if ((Kind != KindPlain && Kind != KindSequence) || Op.Derived || Operation.startswith("PSEUDO_"))
      OS << "  let isPseudo = 1;\n";
    if (Op.CustomInserter)
      OS << "  let usesCustomInserter = 1;\n";
    // Compares whole words between underscores, so "CALL" is found in "CALL_IND" but not inside a
    // longer word.
    auto hasWord = [&](StringRef Word) { return is_contained(split(Operation, '_'), Word); };
    bool Return = Operation == "RETURN" || Operation == "PSEUDO_RET";
    // JUMP_EX does not count as a jump here and gets neither the branch nor the barrier flag from
    // this test.
    bool Jump = Operation.startswith("JUMP") && Operation != "JUMP_EX";
    bool Branch = Operation.startswith("BRANCH") || Jump || Operation == "PSEUDO_RET";
    if (hasWord("CALL"))
      OS << "  let isCall = 1;\n";
    if (Return)
      OS << "  let isReturn = 1;\n";
    if (Branch)
      OS << "  let isBranch = 1;\n";
    if (Branch || Return)
      OS << "  let isTerminator = 1;\n";
    if (Jump || Return)
      OS << "  let isBarrier = 1;\n";
    if (hasWord("IND") && (Jump || hasWord("CALL")))
      OS << "  let isIndirectBranch = 1;\n";
    // The texture-compute forms and the simple samples of a computed level
    // of detail take derivatives across the quad.
    if ((hasWord("TEXC") && hasWord("CONV")) || Operation.startswith("TEXS_2D_LOD"))
      OS << "  let isConvergent = 1;\n";
    OS << "}\n";
  };
  // These records use another base class and carry no row or variant number, so they are written
  // separately from the table's opcodes.
  for (const Pseudo &P : Pseudos) {
    OS << "def " << P.Name << " : SarvothPseudo<";
    emitOperandLists(OS, P.NumDefs, P.DstWidth, P.SrcWidths, P.SrcWidth, P.Letters);
    OS << ">";
    if (P.Operation == "RET")
      OS << " {\n  let isReturn = 1;\n  let isTerminator = 1;\n  let isBarrier = 1;\n  let isBranch = 1;\n"
         << "  let isIndirectBranch = 1;\n}";
    else if (P.CustomInserter || P.AccessesMemory)
      OS << " {\n" << (P.CustomInserter ? "  let usesCustomInserter = 1;\n" : "")
         << (P.AccessesMemory ? "  let mayLoad = 1;\n  let mayStore = 1;\n" : "") << "}";
    else
      OS << ";";
    OS << "\n";
  }
  for (const BaseOp &Op : Ops) {
    emitForm(Op, Op.Own);
    for (const Form &F : Op.Variants)
      emitForm(Op, F);
  }
}

// Writes the arrays that refer to each other by position. Opcode rows hold start indexes into the
// variant, access, slot and choice arrays, so each of these must be written in row order, exactly
// as the row loop counts them.
void ISAEmitter::emitTables(raw_ostream &OS) const {
  emitSourceFileHeader("The GPU's ISA tables", OS);
  OS << "#ifdef GET_SARVOTH_ISA_TABLES\n#undef GET_SARVOTH_ISA_TABLES\n\n";

  OS << "// The opcode of each row.\nstatic const uint16_t RowOpcodes[] = {\n";
  for (const BaseOp &Op : Ops)
    OS << "  Sarvoth::" << Op.Name << ",\n";
  OS << "};\n\n";

  OS << "// Forms 1 and up of each row, in walk order.\nstatic const uint16_t VariantOpcodes[] = {\n";
  unsigned NumVariants = 0;
  for (const BaseOp &Op : Ops)
    for (const Form &F : Op.Variants) {
      OS << "  Sarvoth::" << F.Name << ",\n";
      ++NumVariants;
    }
  // C++ has no empty arrays, so a table without entries gets one filler line. The same is done for
  // the tables below, and their written counts stay zero.
  if (!NumVariants)
    OS << "  Sarvoth::INSTRUCTION_LIST_END,\n";
  OS << "};\n\n";

  emitModifierTables(OS);

  // Message records, shared by equal contents, with their override runs.
  std::vector<std::string> MessageKeys;
  std::vector<int> MessageOf(Ops.size(), -1);
  std::string OverrideText, MessageText;
  unsigned NumOverrides = 0;
  for (const BaseOp &Op : Ops) {
    if (Op.Message >= 16)
      continue;
    bool Staging = Op.Message == 8 || Op.Message == 9 || Op.Message == 10 || Op.Message == 11;
    unsigned Supplier = Op.MsgSupplier >= 0 ? Op.MsgSupplier : Op.UnitCode == UnitFMA ? 0 : 1;
    // Bits 0 to 4 hold the message type, 5 and 6 the supplier and 7 the staging flag. A type 9
    // message on the ADD unit gives 9 | 32 | 128 = 169.
    unsigned Byte0 = Op.Message | Supplier << 5 | unsigned(Staging) << 7;
    // The size in bytes less one, cut off at 31 so that it fits five bits. 128 bits give 15, and a
    // width below one byte gives 0.
    unsigned Size = Op.DataWidth >= 8 ? std::min(31u, Op.DataWidth / 8 - 1) : 0;
    // The staging operand: the destination of loads and texture fetches,
    // the first source (after the definitions) of stores and atomics.
    unsigned StagingOperand = Op.Message == 10 || Op.Message == 8 ? Op.NumDefs : 0;
    // The operand number goes below the size: a 128-bit store without definitions gives 0 | 15 <<
    // 3 = 120.
    unsigned Byte1 = Staging ? StagingOperand | Size << 3 : 0;
    std::string Key = utostr(Byte0) + "," + utostr(Byte1);
    for (const Override &O : Op.Overrides)
      Key += ";" + utostr(O.Kind) + "," + utostr(O.Replacement) + "," + O.Opcode + "," + utostr(O.Modifier) +
             "," + utostr(O.Role);
    auto It = llvm::find(MessageKeys, Key);
    if (It != MessageKeys.end()) {
      MessageOf[Op.Row] = It - MessageKeys.begin();
      continue;
    }
    MessageOf[Op.Row] = MessageKeys.size();
    MessageKeys.push_back(Key);
    // The start index and the count are written as bytes of the record. Loading is already over at
    // this point, so the error has to end the program directly.
    if (NumOverrides + Op.Overrides.size() > 255)
      PrintFatalError("more than 255 message overrides");
    MessageText += "  {{" + utostr(Byte0) + ", " + utostr(Byte1) + ", " +
                   utostr(Op.Overrides.empty() ? 0 : NumOverrides) + ", " + utostr(Op.Overrides.size()) +
                   "}}, // " + Op.Name + "\n";
    for (const Override &O : Op.Overrides) {
      // A modifier condition is packed into one number with the id in the low half and the role
      // from bit 16; an opcode condition becomes the enum constant.
      std::string Data = O.Kind ? "Sarvoth::" + O.Opcode : utostr(O.Modifier | O.Role << 16);
      OverrideText += "  {" + utostr(O.Kind) + ", " + utostr(O.Replacement) + ", 0, " + Data + "},\n";
      ++NumOverrides;
    }
  }
  OS << "static const SarvothMessageInfo MessageInfos[] = {\n" << (MessageText.empty() ? "  {{16, 0, 0, 0}},\n" : MessageText)
     << "};\n\nstatic const SarvothMessageOverride MessageOverrides[] = {\n"
     << (OverrideText.empty() ? "  {0, 0, 0, 0},\n" : OverrideText) << "};\n"
     << "static constexpr unsigned NumMessageInfos = " << MessageKeys.size()
     << ", NumMessageOverrides = " << NumOverrides << ";\n\n";

  OS << "static const SarvothSourceAccess SourceAccesses[] = {\n";
  unsigned NumAccess = 0;
  for (const BaseOp &Op : Ops)
    for (const AccessRec &A : Op.Access) {
      // Turns the source number into its role, which starts at 3.
      OS << "  {" << A.Source + 3 << ", {" << A.Position << ", " << A.Position2 << "}, " << A.Count << ", "
         << A.Direct << ", " << format_hex(A.Mask, 6) << ", " << format_hex(A.Flags, 4) << ", "
         << format_hex(A.Extra, 8) << ", " << A.InlineWidth << ", " << A.InlinePosition << ", " << A.InlineMin
         << ", " << A.InlineMax << ", " << format_hex(A.SelectorMask, 10) << "}, // " << Op.Name << "\n";
      ++NumAccess;
    }
  if (!NumAccess)
    OS << "  {0, {-1, -1}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},\n";
  OS << "};\nstatic constexpr unsigned NumSourceAccesses = " << NumAccess << ";\n\n";

  OS << "static const SarvothExpansionEntry ExpansionEntries[] = {\n";
  std::vector<int> FirstEntry(Ops.size(), -1);
  unsigned NumEntries = 0;
  for (const BaseOp &Op : Ops) {
    // Remembers where the opcode's run of entries begins; the Related column of its row refers to
    // this index.
    if (!Op.Entries.empty())
      FirstEntry[Op.Row] = NumEntries;
    for (const Entry &E : Op.Entries) {
      OS << "  {Sarvoth::" << E.Opcode << ", {";
      for (unsigned R = 0; R < NumMapRoles; ++R)
        OS << (R ? ", " : "") << E.Map[R];
      OS << "}}, // " << Op.Name << "\n";
      ++NumEntries;
    }
  }
  if (!NumEntries)
    OS << "  {0, {}},\n";
  OS << "};\nstatic constexpr unsigned NumExpansionEntries = " << NumEntries << ";\n\n";

  OS << "static const SarvothOpcodeInfo OpcodeRows[] = {\n";
  // Running start indexes. They advance by what the earlier loops wrote for each row, so a change
  // of order or filter there has to be repeated here.
  unsigned VariantIndex = 0, SlotIndex = 0, ChoiceIndex = 0, AccessIndex = 0;
  for (const BaseOp &Op : Ops) {
    // Two bits per source, source 0 lowest. Three 64-bit sources have size code 1 each, which
    // gives 0x15.
    unsigned SourceSizes = 0;
    for (unsigned K = 0; K < Op.numSources(); ++K)
      SourceSizes |= sizeCode(Op.DataWidth) << (2 * K);
    // One column with three meanings, told apart by the expansion kind: a viewport variant, a
    // related opcode or the index of the first expansion entry. -1 stands for none.
    std::string Related = "-1";
    if ((Op.Expansion & 7) == KindViewport)
      Related = utostr(Op.ViewportVariant);
    else if (!Op.RelatedName.empty())
      Related = "Sarvoth::" + Op.RelatedName;
    else if (FirstEntry[Op.Row] >= 0)
      Related = itostr(FirstEntry[Op.Row]);
    OS << "  {" << VariantIndex << ", " << Op.Variants.size() + 1 << ", "
       << format_hex(Op.EncodingBits, 8) << ", " << format_hex(Op.EncodingMask, 8) << ", "
       << Op.DataWidth << ", " << Op.Avail << ", " << Op.Avail2 << ", " << Op.Message << ", "
       << Related << ", " << format_hex(Op.Expansion, 4) << ", " << Op.ClausePosition << ", "
       << Op.Resources << ", " << format_hex(SourceSizes, 6) << ", 0, " << MessageOf[Op.Row] << ", "
       << (Op.Access.empty() ? 0 : AccessIndex) << ", " << Op.Access.size() << ", " << format_hex(Op.ImmMask, 4)
       << ",\n   ";
    AccessIndex += Op.Access.size();
    // Writes the start and length of each role's run and moves the index past it. A role without
    // entries gets start 0, so the length has to be looked at first.
    auto runs = [&](unsigned &Index, auto Size) {
      std::string First = "{", Count = "{";
      for (unsigned Role = 0; Role < NumModifierRoles; ++Role) {
        unsigned N = Size(Role);
        First += (Role ? ", " : "") + utostr(N ? Index : 0);
        Count += (Role ? ", " : "") + utostr(N);
        Index += N;
      }
      OS << " " << First << "}, " << Count << "},";
    };
    runs(SlotIndex, [&](unsigned Role) { return Op.Slots[Role].size(); });
    runs(ChoiceIndex, [&](unsigned Role) { return Op.Choices[Role].size(); });
    OS << "}, // " << Op.Name << "\n";
    // The opcode's own form is not in VariantOpcodes, so it is not counted here, although the
    // count column includes it.
    VariantIndex += Op.Variants.size();
  }
  OS << "};\n\n";

  const char *TableNames[2] = {"Predicates", "Predicates2"};
  for (unsigned T = 0; T < 2; ++T) {
    OS << "static const SarvothPredicate " << TableNames[T] << "[] = {\n";
    for (auto &P : Predicates[T]) {
      auto list = [&](const std::vector<Record *> &Fs) {
        std::string S = "{";
        for (Record *F : Fs)
          S += (S.size() > 1 ? ", " : "") + ("Sarvoth::" + F->getName()).str();
        return S + "}";
      };
      // The second set names every feature the predicate looks at. One that has to be clear
      // appears there but not in the first set.
      std::vector<Record *> Mask = P.first;
      Mask.insert(Mask.end(), P.second.begin(), P.second.end());
      OS << "  {FeatureBitset(" << list(P.first) << "), FeatureBitset(" << list(Mask) << ")},\n";
    }
    OS << "};\n\n";
  }
  OS << "#endif // GET_SARVOTH_ISA_TABLES\n";
}

void ISAEmitter::emitModifierTables(raw_ostream &OS) const {
  // The names as one block of length-prefixed strings, found through offsets.
  OS << "static const char ModifierNameBlock[] =";
  std::vector<unsigned> Offsets;
  unsigned Offset = 0;
  for (const std::string &Name : ModifierNames) {
    Offsets.push_back(Offset);
    // The length and the name are two literals on purpose. A hex escape reads as many hex digits
    // as follow, so in a single literal the start of a name like "abs" would be taken into the
    // length.
    OS << "\n  \"\\x" << format_hex_no_prefix(Name.size(), 2) << "\" \"" << Name << "\"";
    // The extra one is the length byte: names of 4 and 2 bytes put the next offsets at 5 and 8.
    Offset += Name.size() + 1;
  }
  OS << ";\n\nstatic const uint16_t ModifierNameOffsets[] = {";
  for (unsigned I = 0; I < Offsets.size(); ++I)
    OS << (I % 12 ? " " : "\n  ") << Offsets[I] << ",";
  OS << "\n};\n\n";

  OS << "static const SarvothModifierFamily ModifierFamilies[] = {\n";
  // The start of each family's members in the shared array below, which walks the families in the
  // same order. Empty families keep their line so that a family's number is its index.
  unsigned Member = 0;
  for (unsigned I = 0; I < Families.size(); ++I) {
    const Family &F = Families[I];
    OS << "  {" << F.Type << ", " << F.Width << ", " << format_hex(F.Default, 6) << ", " << F.Extra << ", "
       << F.Members.size() << ", " << Member << "}, // " << I;
    if (F.Def)
      OS << " " << F.Def->getName();
    OS << "\n";
    Member += F.Members.size();
  }
  OS << "};\n\nstatic const SarvothModifierMember ModifierMembers[] = {\n";
  for (const Family &F : Families)
    for (auto &M : F.Members)
      OS << "  {" << M[0] << ", " << M[1] << ", " << M[2] << "},\n";
  if (!Member)
    OS << "  {0, 0, 0},\n";
  OS << "};\n\n// Per conditional id from 202 on: mask in bits 0-15, value in 16-31.\n"
     << "static const uint32_t ModifierConditions[] = {";
  unsigned NumConditions = 0;
  for (const Family &F : Families)
    for (uint32_t C : F.Conditions)
      OS << (NumConditions++ % 6 ? " " : "\n  ") << format_hex(C, 10) << ",";
  if (!NumConditions)
    OS << "0";
  OS << "\n};\nstatic constexpr unsigned NumModifierConditions = " << NumConditions << ";\n\n";

  OS << "static const SarvothFamilySlot FamilySlots[] = {\n";
  unsigned NumSlots = 0, NumChoices = 0;
  // Row by row and role by role, the order in which emitTables counts the start indexes. Another
  // order would make rows point at the slots of other opcodes.
  for (const BaseOp &Op : Ops)
    for (unsigned Role = 0; Role < NumModifierRoles; ++Role)
      for (const Slot &Sl : Op.Slots[Role]) {
        OS << "  {" << Sl.Family << ", " << Sl.Position << ", " << Sl.Position << ", " << Sl.Default
           << "},\n";
        ++NumSlots;
      }
  if (!NumSlots)
    OS << "  {0, 0, 0, 0},\n";
  OS << "};\n\nstatic const SarvothModifierChoice ModifierChoices[] = {\n";
  for (const BaseOp &Op : Ops)
    for (unsigned Role = 0; Role < NumModifierRoles; ++Role)
      for (const Choice &C : Op.Choices[Role]) {
        OS << "  {" << C.Id << ", " << C.Family << ", " << C.Slot << ", " << C.Position << ", "
           << C.Position << "},\n";
        ++NumChoices;
      }
  if (!NumChoices)
    OS << "  {0, 0, 0, 0, 0},\n";
  OS << "};\nstatic constexpr unsigned NumFamilySlots = " << NumSlots
     << ", NumModifierChoices = " << NumChoices << ";\n\n";

  OS << "// The base opcodes of the set-for-opcodes families, by family.\n"
     << "static const std::pair<uint16_t, uint16_t> FamilyOpcodes[] = {\n";
  unsigned NumFamilyOpcodes = 0;
  // Written in family order, so the opcodes of one family stand together.
  for (unsigned I = 0; I < Families.size(); ++I)
    for (const std::string &Name : Families[I].Opcodes) {
      OS << "  {" << I << ", Sarvoth::" << Name << "},\n";
      ++NumFamilyOpcodes;
    }
  // The filler uses 0xFFFF, one above the highest number a pinned family may have.
  if (!NumFamilyOpcodes)
    OS << "  {0xFFFF, 0},\n";
  OS << "};\nstatic constexpr unsigned NumFamilyOpcodes = " << NumFamilyOpcodes << ";\n\n";
}

// Returns true on failure, as TableGenMain expects. Nothing is written unless loading succeeded.
bool emit(raw_ostream &OS, RecordKeeper &Records) {
  ISAEmitter E(Records);
  if (!E.load())
    return true;
  if (Action == GenInstrs)
    E.emitInstrs(OS);
  else
    E.emitTables(OS);
  return false;
}

} // namespace

int main(int argc, char **argv) {
  // Must come first: it sets Action, which emit() reads, and the input and output options that
  // TableGenMain uses.
  cl::ParseCommandLineOptions(argc, argv);
  return TableGenMain(argv[0], &emit);
}
