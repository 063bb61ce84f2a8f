//===- ModifiersTest.cpp - Modifier words of GPU instructions -------------===//

#include "SarvothModifiers.h"
#include "TestTargets.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/SelectionDAG.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/MC/MCInstrInfo.h"

#include <set>
#include <string>

using namespace llvm;
using namespace llvm::Sarvoth;
using namespace sarvoth_test;

namespace {

// Modifier ids by name, as the rest of the back end quotes them.
enum : uint16_t {
  // Ids follow the byte order of the names, so adding a name shifts every later id. These
  // constants and the bare ids in the tables below would then have to change together.
  Abs = 6, B0 = 26, B3210 = 54, ClampZeroOne = 68, Eq = 77, Gt = 88, H0 = 90, H00 = 91, H01 = 92, H1 = 93,
  H10 = 94, H11 = 95, Lt = 112, Ne = 119, Neg = 120, RoundUp = 147, RoundZero = 148, W0 = 190, W1 = 191,
  Zext = 200,
};

const OperandRole Src1Mod = sourceModifierRole(1);

// One past the last family index, which the lookups return to say that no family matches.
unsigned noFamily() { return getNumModifierFamilies(); }

ModifierRoleCursor role(unsigned Opcode, OperandRole R) { return ModifierRoleCursor(Opcode, R); }

// Encodes Ids for one role, with defaults for the families they do not mention. A refused id is
// reported as a failure but does not stop the test, so a bad table entry may also upset the checks
// after it.
uint64_t encode(unsigned Opcode, OperandRole R, std::initializer_list<uint16_t> Ids) {
  // Starts with all bits set, so that a word left unwritten by encodeModifiers does not pass for a
  // valid result.
  uint64_t Word = ~0ull;
  auto Error = encodeModifiers(role(Opcode, R), makeArrayRef(Ids.begin(), Ids.size()), Word, true);
  EXPECT_FALSE(Error.first);
  return Word;
}

TEST(ModifiersTest, TwoHundredNamesBothWays) {
  // Numbering starts at 1, because 0 stands for no modifier.
  for (unsigned Id = 1; Id <= NumNamedModifiers; ++Id) {
    StringRef Name = getModifierName(Id);
    ASSERT_FALSE(Name.empty()) << Id;
    EXPECT_EQ(lookupModifierName(Name), Id) << Name.str();
    if (Id > 1)
      EXPECT_LT(getModifierName(Id - 1), Name) << "names are in byte order";
  }
  struct {
    unsigned Id;
    const char *Name;
  } Named[] = {{1, "aadd"}, {6, "abs"},  {77, "eq"},  {88, "gt"},  {93, "h1"},
               {112, "lt"}, {120, "neg"}, {190, "w0"}, {191, "w1"}, {200, "zext"}};
  for (auto &N : Named) {
    EXPECT_EQ(getModifierName(N.Id), N.Name);
    EXPECT_EQ(lookupModifierName(N.Name), N.Id);
  }
  // The lookup has to match the whole name exactly: a prefix, an extension, other case, an extra
  // space or dot and non-ASCII bytes all give 0.
  for (const char *NotAName : {"", "aad", "zexta", "zz", "EQ", "h1 ", ".h1", "\xc3\xa9"})
    EXPECT_EQ(lookupModifierName(NotAName), 0u) << NotAName;
  EXPECT_TRUE(getModifierName(0).empty());
  EXPECT_TRUE(getModifierName(201).empty());

  std::string Text;
  raw_string_ostream OS(Text);
  // Printing accepts any id: 0 has a text of its own and a number beyond the table prints a dash.
  printModifierId(OS, 0);
  OS << "|";
  printModifierId(OS, 77);
  OS << "|";
  printModifierId(OS, 300);
  EXPECT_EQ(OS.str(), "0: M_none|77: eq|300: -");
}

// The families the rest of the back end addresses by number, with their
// widths and raw values.
TEST(ModifiersTest, PinnedFamiliesKeepTheirFieldsAndValues) {
  // A row such as {4, 0} in the 3-bit family 12 is a value that fits the field but belongs to no
  // member, so a decoder must be ready for id 0.
  struct Member {
    unsigned Value;
    unsigned Id; // 0: the value names no member
  };
  struct {
    unsigned Family;
    unsigned Width;
    std::vector<Member> Members;
  } Families[] = {
      {12, 3, {{0, 66}, {1, 67}, {2, 151}, {3, 79}, {4, 0}}},
      {36, 2, {{0, 66}, {1, 0}}},
      {108, 3, {{0, 163}, {1, 140}, {2, 73}, {3, 71}, {4, 0}}},
      {116, 2, {{0, 163}, {1, 140}, {2, 0}}},
      {14, 1, {{0, 0}, {1, 157}}},
      {100, 1, {{0, 72}, {1, 199}}},
      {30, 2, {{0, 82}, {1, 81}, {2, 24}, {3, 0}}},
      {35, 2, {{0, 0}, {1, 177}, {2, 184}, {3, 186}}},
  };
  for (auto &F : Families) {
    // Fatal, because the number indexes the family table right below.
    ASSERT_LT(F.Family, noFamily());
    EXPECT_EQ(getModifierFamily(F.Family).Width, F.Width) << F.Family;
    for (const Member &M : F.Members) {
      EXPECT_EQ(getMemberId(F.Family, M.Value), M.Id) << F.Family << " value " << M.Value;
      // The way back from id to value is checked for real members only, as id 0 has no value.
      if (M.Id)
        EXPECT_EQ(getMemberValue(F.Family, M.Id), int(M.Value));
    }
  }
  // Family 29 exists for its presence alone.
  EXPECT_GT(getModifierFamily(29).Width, 0u);

  // (family, member) pairs of the modifier-folding pass, and the families
  // named elsewhere: lanes, conditions, segment, negation, absolute value.
  std::pair<unsigned, unsigned> Pairs[] = {
      {51, H0},  {51, H1},  {23, H0},  {23, H1},  {77, H0},  {77, H1},  {127, H00}, {127, H01},
      {127, H10}, {127, H11}, {73, Zext}, {73, 155}, {84, Abs}, {83, Neg}, {5, H0},    {5, H1},
      {44, W0},  {44, W1},  {18, Gt},  {109, Gt}, {110, Lt}, {17, 131}, {114, H01}, {19, 98}};
  // A negative value means that the member is not in the family. The values themselves are left
  // open here.
  for (auto &P : Pairs)
    EXPECT_GE(getMemberValue(P.first, P.second), 0) << P.first << ", " << getModifierName(P.second).str();

  // Every family number below the highest pinned one exists; the unused ones
  // are empty.
  for (unsigned F : {0u, 1u, 50u, 126u})
    EXPECT_TRUE(getFamilyMembers(F).empty()) << F;
  // An index past the end is allowed too and yields no members.
  EXPECT_TRUE(getFamilyMembers(noFamily()).empty());
  // The index is recovered from the reference alone, so it must refer to the table's own entry and
  // not to a copy.
  EXPECT_EQ(getFamilyIndex(getModifierFamily(51)), 51u);
}

// What every generated run must satisfy for the lookups to be right.
TEST(ModifiersTest, GeneratedRunsAreWellFormed) {
  for (unsigned F = 0; F < noFamily(); ++F) {
    const SarvothModifierFamily &Family = getModifierFamily(F);
    ArrayRef<SarvothModifierMember> Members = getFamilyMembers(F);
    // These three family types hold conditional members, whose ids lie at or above
    // FirstConditionalModifier. The check below demands this in both directions.
    bool Conditional = Family.Type == 1 || Family.Type == 2 || Family.Type == 4;
    for (unsigned K = 0; K < Members.size(); ++K) {
      // Every value must fit its field: with a width of 3, values run from 0 to 7.
      EXPECT_LT(Members[K].Value, 1u << Family.Width) << F;
      if (K)
        EXPECT_LT(Members[K - 1].Value, Members[K].Value) << "members sorted by value, one per value: " << F;
      EXPECT_EQ(Members[K].Id >= FirstConditionalModifier, Conditional) << F;
    }
  }
  unsigned Roles = 0;
  for (unsigned Row = 0; Row < getNumOpcodeRows(); ++Row) {
    unsigned Opcode = getRowOpcode(Row);
    // Collected over all roles of the row and not per role, so fields of two different roles may
    // not share a bit either.
    uint64_t Fields = 0;
    for (unsigned R = 0; R < NumModifierRoles; ++R) {
      // Relies on the modifier roles being consecutive enumerators that begin with Src0Mod.
      OperandRole Role = OperandRole(unsigned(OperandRole::Src0Mod) + R);
      ModifierRoleCursor C(Opcode, Role);
      ASSERT_LE(C.slotEnd() - C.slotBegin(), 64u);
      std::set<unsigned> Accepted;
      for (unsigned S = C.slotBegin(); S < C.slotEnd(); ++S) {
        const SarvothFamilySlot &Slot = getModifierEntry(S);
        // The bits a slot covers: width 3 at position 4 gives ((1 << 3) - 1) << 4 = 0x70.
        uint64_t Field = ((1ull << getModifierFamily(Slot.Family).Width) - 1) << Slot.WordPosition;
        EXPECT_EQ(Fields & Field, 0u) << "fields overlap in row " << Row;
        // If a field covered the marker bits, a word with real modifiers could be taken for one
        // that was never set.
        EXPECT_EQ(Field & UnsetModifierWord, 0u) << "a field on the unset marker in row " << Row;
        // Instructions store the dst_mod word shifted up by four, so only 60 of the 64 bits are
        // available to it.
        if (Role == OperandRole::DstMod)
          EXPECT_EQ(Field >> 60, 0u) << "dst_mod fields stay below bit 60";
        EXPECT_EQ(Slot.WordPosition, Slot.EncodingPosition);
        Fields |= Field;
        // Conditional ids are left out, since they are not among the choices that can be named for
        // a role.
        for (const SarvothModifierMember &M : getFamilyMembers(Slot.Family))
          if (M.Id < FirstConditionalModifier)
            Accepted.insert(M.Id);
      }
      std::set<unsigned> Chosen;
      for (unsigned Ch = C.choiceBegin(); Ch < C.choiceEnd(); ++Ch) {
        const SarvothModifierChoice &Choice = getModifierCombination(Ch);
        // Ids rise strictly, which also rules out the same id being offered twice within a role.
        if (Ch > C.choiceBegin())
          EXPECT_LT(getModifierCombination(Ch - 1).Id, Choice.Id) << "choices sorted by id";
        // Choice.Slot counts from the role's first slot, not from the start of the entry table.
        const SarvothFamilySlot &Slot = getModifierEntry(C.slotBegin() + Choice.Slot);
        EXPECT_EQ(Slot.Family, Choice.Family);
        EXPECT_EQ(Slot.WordPosition, Choice.WordPosition);
        Chosen.insert(Choice.Id);
      }
      // Comparing sets works both ways: no member lacks a choice and no choice lacks a member.
      EXPECT_EQ(Chosen, Accepted) << "every named member of every slot is a choice, row " << Row;
      Roles += C.slotEnd() > C.slotBegin();
    }
  }
  // Keeps the test from passing on tables that are empty or nearly so.
  EXPECT_GT(Roles, 30u);
}

TEST(ModifiersTest, EncodingARoleWord) {
  ModifierRoleCursor Dst = role(FMA_FMUL_f32_RR, OperandRole::DstMod);
  uint64_t Defaults = getRoleDefaultWord(Dst);
  // A non-zero start shows that both calls overwrite the word, even with an empty id list.
  uint64_t Word = 1;
  EXPECT_FALSE(encodeModifiers(Dst, {}, Word, true).first);
  EXPECT_EQ(Word, Defaults);
  // The last argument chooses the start: true fills in the defaults, false leaves unnamed families
  // at zero.
  EXPECT_FALSE(encodeModifiers(Dst, {}, Word, false).first);
  EXPECT_EQ(Word, 0u);

  // One member per family; the slot of a second one is reported.
  uint64_t Clamped = encode(FMA_FMUL_f32_RR, OperandRole::DstMod, {ClampZeroOne, 0, RoundUp});
  EXPECT_TRUE(hasModifier(Dst, Clamped, getModifierCombination(findModifierChoice(Dst, ClampZeroOne)).Family,
                          ClampZeroOne));
  // Despite its name, isModifierCombinationValid returns the number of the family that accepts the
  // id, or noFamily() if there is none.
  EXPECT_TRUE(hasModifier(Dst, Clamped, isModifierCombinationValid(Dst, RoundUp), RoundUp));
  // RoundUp and RoundZero share a family, so the second one collides although ClampZeroOne stands
  // between them.
  std::pair<bool, unsigned> Error = encodeModifiers(Dst, {RoundUp, ClampZeroOne, RoundZero}, Word, true);
  EXPECT_TRUE(Error.first);
  unsigned RoundFamily = isModifierCombinationValid(Dst, RoundZero);
  // The reported slot is relative to the role's first slot, hence the subtraction.
  EXPECT_EQ(Error.second, findFamilySlot(Dst.slotBegin(), Dst.slotEnd(), RoundFamily) - Dst.slotBegin());

  // An id the role does not accept is refused, not encoded as nothing.
  EXPECT_EQ(isModifierCombinationValid(Dst, Neg), noFamily());
  Error = encodeModifiers(Dst, {Neg}, Word, true);
  EXPECT_TRUE(Error.first);
  // There is no slot to blame for an unknown id, so this marker tells the case apart from a
  // collision.
  EXPECT_EQ(Error.second, NoModifierSlot);

  // Value and mask of a choice at its position.
  ModifierRoleCursor Src1 = role(FMA_FMUL_f32_RR, OperandRole::Src0Mod);
  int NegChoice = findModifierChoice(Src1, Neg);
  // A negative index means not found and must not reach the table access below.
  ASSERT_GE(NegChoice, 0);
  const SarvothModifierChoice &C = getModifierCombination(NegChoice);
  EXPECT_EQ(C.Family, 83u);
  // The family is one bit wide and neg has the value 1, so value and mask come out the same.
  EXPECT_EQ(getModifierFamilyValue(Src1, NegChoice), 1ull << C.WordPosition);
  EXPECT_EQ(getModifierFamilyMask(Src1, NegChoice), 1ull << C.WordPosition);
}

TEST(ModifiersTest, ReadingFamiliesOfAWord) {
  ModifierRoleCursor Dst = role(ADD_LD_VAR_RR, OperandRole::DstMod);
  unsigned Slot = findFamilySlot(Dst.slotBegin(), Dst.slotEnd(), 12);
  // slotEnd() is the answer for a family that was not found, so it must be ruled out before the
  // entry is read.
  ASSERT_NE(Slot, Dst.slotEnd());
  unsigned Position = getModifierEntry(Slot).WordPosition;
  // Family 12 holds id 151 at value 2, so writing 2 at the field's position has to read back as
  // 151.
  EXPECT_EQ(getModifierMember(Dst, 2ull << Position, 12), 151u);
  EXPECT_EQ(getModifierMember(Dst, 4ull << Position, 12), 0u) << "a value no member has";
  EXPECT_EQ(getModifierMember(Dst, 2ull << Position, 83), 0u) << "a family the role lacks";
  // All bits are set, yet the answer is no, because the role has no field for this family.
  EXPECT_FALSE(hasModifier(Dst, ~0ull, 83, Neg));
  // A word that was never set reads as the family's default, not as the bits it happens to hold.
  EXPECT_EQ(getModifierMember(Dst, UnsetModifierWord, 12), getModifierFamilyDefault(12));
  EXPECT_EQ(getModifierFamilyDefault(12), 66u);
  EXPECT_FALSE(isNonDefaultMember(12, 66));
  EXPECT_TRUE(isNonDefaultMember(12, 67));
  // Id 0, meaning no member, does not count as a departure from the default.
  EXPECT_FALSE(isNonDefaultMember(12, 0));
  EXPECT_EQ(findFamilySlot(Dst.slotBegin(), Dst.slotEnd(), 83), Dst.slotEnd());

  // Cursors on what has no modifiers are empty.
  for (ModifierRoleCursor C : {role(TargetOpcode::PHI, OperandRole::DstMod), role(FMA_FMUL_f32_RR, OperandRole::Src0),
                               role(INSTRUCTION_LIST_END + 5, OperandRole::Src0Mod)}) {
    EXPECT_EQ(C.slotBegin(), C.slotEnd());
    EXPECT_EQ(C.choiceBegin(), C.choiceEnd());
    EXPECT_EQ(isModifierCombinationValid(C, Neg), noFamily());
  }
}

TEST(ModifiersTest, BranchConditionsAndSourceLanes) {
  struct {
    unsigned Opcode;
    std::initializer_list<uint16_t> Ids;
    bool Expected;
  } Cases[] = {
      {ADD_BRANCHZ_s16_RR, {Ne}, true}, {ADD_BRANCHZ_i16_RR, {Gt}, true}, {ADD_BRANCHZ_i16_RR, {Eq}, true},
      {ADD_BRANCHZ_i16_RR, {Lt}, true}, {ADD_BRANCHZ_i16_RR, {Ne}, false}, {ADD_BRANCHZ_i16_RR, {}, false},
      {ADD_BRANCHZ_f16_RR, {Gt}, true}, {ADD_BRANCHZ_f16_RR, {Ne}, false}, {ADD_BRANCHZ_i32_RR, {}, false},
  };
  for (auto &C : Cases) {
    // The i32 branch is given a plain zero word; the others get their ids encoded with defaults
    // for the rest.
    uint64_t Word = Sarvoth::ADD_BRANCHZ_i32_RR == C.Opcode ? 0 : encode(C.Opcode, OperandRole::DstMod, C.Ids);
    EXPECT_EQ(hasDestModifier(C.Opcode, Word), C.Expected) << C.Opcode;
  }
  EXPECT_TRUE(getSourceModifierValue(FMA_FADD_f32_RR, encode(FMA_FADD_f32_RR, OperandRole::Src0Mod, {H1})));
  EXPECT_FALSE(getSourceModifierValue(FMA_FADD_f32_RR, encode(FMA_FADD_f32_RR, OperandRole::Src0Mod, {H0, Neg})));
  // An unset word means the default lane h0, so the answer is false, as with H0 above.
  EXPECT_FALSE(getSourceModifierValue(FMA_FADD_f32_RR, UnsetModifierWord));
  // The ADD form keeps its lanes in another family.
  EXPECT_FALSE(getSourceModifierValue(ADD_FADD_f32_RR, encode(ADD_FADD_f32_RR, OperandRole::Src0Mod, {H1})));
  // The 16-bit zero branches select the half-word in family 5.
  for (unsigned Branch : {ADD_BRANCHZ_i16_RR, ADD_BRANCHZ_s16_RR, ADD_BRANCHZ_f16_RR}) {
    EXPECT_TRUE(getSourceModifierValue(Branch, encode(Branch, OperandRole::Src0Mod, {H1}))) << Branch;
    EXPECT_FALSE(getSourceModifierValue(Branch, encode(Branch, OperandRole::Src0Mod, {H0}))) << Branch;
    EXPECT_FALSE(getSourceModifierValue(Branch, UnsetModifierWord)) << Branch;
  }
}

TEST(ModifiersTest, WordIteratorVisitsSetMembersInSlotOrder) {
  ModifierRoleCursor Src0 = role(FMA_FADD_f32_RR, OperandRole::Src0Mod);
  uint64_t Word = encode(FMA_FADD_f32_RR, OperandRole::Src0Mod, {Abs, H1, Neg});
  SmallVector<uint16_t, 4> Ids;
  collectModifierIds(ModifierWordIterator(Src0, Word), Ids);
  // The order comes from the slots, not from the caller: abs, h1, neg went in and h1, neg, abs
  // comes out.
  EXPECT_EQ(std::vector<uint16_t>(Ids.begin(), Ids.end()), (std::vector<uint16_t>{H1, Neg, Abs}));

  // The default lane h0 is a set member (non-zero id); the filter decides.
  Ids.clear();
  collectModifierIds(ModifierWordIterator(Src0, encode(FMA_FADD_f32_RR, OperandRole::Src0Mod, {})), Ids);
  EXPECT_EQ(std::vector<uint16_t>(Ids.begin(), Ids.end()), std::vector<uint16_t>{H0});
  Ids.clear();
  // The filter receives the id and the family of each candidate. This one keeps family 83 only,
  // which leaves neg.
  collectModifierIds(ModifierWordIterator(Src0, Word, [](unsigned Id, unsigned Family) { return Family == 83 && Id; }),
                     Ids);
  EXPECT_EQ(std::vector<uint16_t>(Ids.begin(), Ids.end()), std::vector<uint16_t>{Neg});

  // Conditional and source-order families are not visited.
  ModifierRoleCursor Dst = role(FMA_FADD_f32_RR, OperandRole::DstMod);
  // Nearly all bits are set and the filter accepts everything, so whatever is skipped is skipped
  // by the iterator itself.
  for (ModifierWordIterator It(Dst, ~0ull & ~UnsetModifierWord, [](unsigned, unsigned) { return true; }); !It.atEnd();
       ++It) {
    unsigned Type = getModifierFamily(It.getFamily()).Type;
    EXPECT_TRUE(Type == 0 || Type == 6 || Type == 7);
  }
  ModifierWordIterator Empty(Word, 5, 5);
  EXPECT_TRUE(Empty.atEnd());
  // Stepping an iterator that is already at its end has to leave it there.
  ++Empty;
  EXPECT_TRUE(Empty.atEnd());
}

// The FMA float add holds both abs fields in one conditional field, which
// can say "both" only with the sources in descending order and no negation
// of the second source.
TEST(ModifiersTest, ValidatingConditionalFamilies) {
  // Expected is 0 for valid, 1 for valid in one source order only and 2 for invalid. Abs on both
  // sources gives 1, and a neg on the second source turns that into 2, while a neg on the first
  // changes nothing.
  struct {
    std::initializer_list<uint16_t> Src0, Src1;
    unsigned Expected;
  } Cases[] = {
      {{}, {}, 0},          {{Abs}, {}, 0},          {{}, {Abs, Neg}, 0}, {{Abs, Neg}, {Abs}, 1},
      {{Abs}, {Abs}, 1},    {{Abs}, {Abs, Neg}, 2},  {{Abs, H1}, {Abs, Neg, H1}, 2},
  };
  for (auto &C : Cases) {
    SarvothModifierState State(FMA_FADD_f32_RR);
    State.Words[0] = encode(FMA_FADD_f32_RR, OperandRole::Src0Mod, C.Src0);
    State.Words[1] = encode(FMA_FADD_f32_RR, Src1Mod, C.Src1);
    std::string Message;
    EXPECT_EQ(validateModifierState(State, &Message), C.Expected);
    // Only result 2 produces a message. An order restriction is not an error and leaves the text
    // empty.
    EXPECT_EQ(Message, C.Expected == 2 ? "Invalid combination of modifiers" : "");
  }
  // Unset words read as defaults; opcodes without conditional families are
  // always valid, as are opcodes without a row.
  EXPECT_EQ(validateModifierState(SarvothModifierState(FMA_FADD_f32_RR)), 0u);
  // Uses the combination that is invalid on the FMA form, to show that the limit belongs to the
  // opcode and not to the modifiers.
  SarvothModifierState Plain(ADD_FADD_f32_RR);
  Plain.Words[0] = encode(ADD_FADD_f32_RR, OperandRole::Src0Mod, {Abs});
  Plain.Words[1] = encode(ADD_FADD_f32_RR, Src1Mod, {Abs, Neg});
  EXPECT_EQ(validateModifierState(Plain), 0u);
  EXPECT_EQ(validateModifierState(SarvothModifierState(TargetOpcode::COPY)), 0u);
}

TEST(ModifiersTest, SwappingSourcesMovesTheirModifiers) {
  SarvothModifierState State(FMA_FMUL_f32_RR);
  uint64_t A = encode(FMA_FMUL_f32_RR, OperandRole::Src0Mod, {Neg, H1});
  uint64_t B = encode(FMA_FMUL_f32_RR, Src1Mod, {Abs});
  State.Words[0] = A;
  State.Words[1] = B;
  swapSourceModifiers(State, OperandRole::Src0Mod, Src1Mod);
  // The expectation is encoded again for the other role, because each source has its own bit
  // positions. Merely exchanging the two words would put the fields in the wrong place.
  EXPECT_EQ(State.Words[0], encode(FMA_FMUL_f32_RR, OperandRole::Src0Mod, {Abs}));
  EXPECT_EQ(State.Words[1], encode(FMA_FMUL_f32_RR, Src1Mod, {Neg, H1}));
  // A second swap must restore both words exactly, so nothing may be lost on the way.
  swapSourceModifiers(State, OperandRole::Src0Mod, Src1Mod);
  EXPECT_EQ(State.Words[0], A);
  EXPECT_EQ(State.Words[1], B);
  // Not two sources: nothing happens.
  swapSourceModifiers(State, OperandRole::Src0Mod, OperandRole::DstMod);
  EXPECT_EQ(State.Words[0], A);
}

TEST(ModifiersTest, TranslatingBetweenUnits) {
  ModifierRoleCursor AddSrc0 = role(ADD_FADD_f32_RR, OperandRole::Src0Mod);
  uint64_t Result = 0;
  // The lane moves from family 51 to family 23; negation stays in 83.
  uint64_t Fma = encode(FMA_FADD_f32_RR, OperandRole::Src0Mod, {H1, Neg});
  // The arguments are the target cursor, then the opcode, word and role the modifiers come from.
  EXPECT_FALSE(translateModifiers(AddSrc0, FMA_FADD_f32_RR, Fma, OperandRole::Src0Mod, Result).first);
  EXPECT_EQ(Result, encode(ADD_FADD_f32_RR, OperandRole::Src0Mod, {H1, Neg}));
  // An unset source word becomes the target's defaults, not another unset word.
  EXPECT_FALSE(translateModifiers(AddSrc0, FMA_FADD_f32_RR, UnsetModifierWord, OperandRole::Src0Mod, Result).first);
  EXPECT_EQ(Result, getRoleDefaultWord(AddSrc0));

  // dst_mod: the temporary-register bits stay below the converted word.
  ModifierRoleCursor AddDst = role(ADD_FADD_f32_RR, OperandRole::DstMod);
  uint64_t FmaDst = encode(FMA_FADD_f32_RR, OperandRole::DstMod, {ClampZeroOne});
  // Only the part above the low four bits is translated. The 3 in those bits must come back
  // unchanged.
  EXPECT_FALSE(translateModifiers(AddDst, FMA_FADD_f32_RR, FmaDst << 4 | 3, OperandRole::DstMod, Result).first);
  EXPECT_EQ(Result, encode(ADD_FADD_f32_RR, OperandRole::DstMod, {ClampZeroOne}) << 4 | 3);
  // The marker is recognized although the low bits hold a 5: the result has the defaults shifted
  // up by four with the 5 kept below.
  EXPECT_FALSE(translateModifiers(AddDst, FMA_FADD_f32_RR, UnsetModifierWord | 5, OperandRole::DstMod, Result).first);
  EXPECT_EQ(Result, getRoleDefaultWord(AddDst) << 4 | 5);

  // A member the target does not accept is an error.
  ModifierRoleCursor LogbSrc = role(FMA_LOGB_f32_R, OperandRole::Src0Mod);
  EXPECT_TRUE(translateModifiers(LogbSrc, FMA_FADD_f32_RR, Fma, OperandRole::Src0Mod, Result).first);
}

TEST(ModifiersTest, SplittingSuffixes) {
  // The base ends after the last piece that is not a modifier name, but modifiers found before
  // that piece still count: x.w0.yy.neg keeps x.w0.yy and reports both w0 and neg. A repeated id
  // is reported once, and empty pieces are never cut off.
  struct {
    const char *Text;
    const char *Base;
    std::vector<uint16_t> Ids;
  } Cases[] = {
      {"sym.w0.neg", "sym", {W0, Neg}},
      {"my.table.w0", "my.table", {W0}},
      {"x.w1.w1.w0", "x", {W1, W0}},
      {"x.w0.yy.neg", "x.w0.yy", {W0, Neg}},
      {"x.y.z", "x", {195, 196}},
      {"plain", "plain", {}},
      {"", "", {}},
      {"x.", "x.", {}},
      {"x..", "x..", {}},
      {".w0", "", {W0}},
      {"...", "...", {}},
      {"\xc3\xa9t\xc3\xa9.h1", "\xc3\xa9t\xc3\xa9", {H1}},
      {"a.\xff\xfe", "a.\xff\xfe", {}},
  };
  for (auto &C : Cases) {
    // Preset to a value no case expects, so a call that leaves the output untouched is noticed.
    StringRef Base = "unset";
    SmallVector<uint16_t, 4> Ids;
    splitModifierSuffix(C.Text, Base, Ids);
    EXPECT_EQ(Base, C.Base) << C.Text;
    EXPECT_EQ(std::vector<uint16_t>(Ids.begin(), Ids.end()), C.Ids) << C.Text;
  }
  // A very long symbol name, to show that the length is no obstacle and only the suffix is cut.
  std::string Long(100000, 'a');
  StringRef Base;
  SmallVector<uint16_t, 4> Ids;
  splitModifierSuffix(Long + ".neg", Base, Ids);
  EXPECT_EQ(Base.size(), Long.size());
  EXPECT_EQ(Ids.size(), 1u);
}

TEST(ModifiersTest, LaneWidths) {
  // The first lane id in the list decides: {W0, B0} is 32 and {Neg, B3210, H1} is 8. Without a
  // lane the width is 0, but a lone id 0 counts as 32. The pairs 60/61 and 96/97 lie on either
  // side of where the 8-bit and 16-bit ids end.
  struct {
    std::vector<uint16_t> Ids;
    unsigned Width;
  } Cases[] = {
      {{Neg, H00}, 16}, {{}, 0},         {{0}, 32},       {{B0}, 8},   {{Neg, B3210, H1}, 8},
      {{60}, 8},        {{61}, 0},       {{96}, 16},      {{97}, 0},   {{Abs, W1}, 32},
      {{Neg, Abs}, 0},  {{W0, B0}, 32},
  };
  for (auto &C : Cases)
    EXPECT_EQ(getLaneWidth(C.Ids), C.Width);
}

// Words read from instructions: dst_mod holds its word shifted above the
// temporary-register bits.
TEST(ModifiersTest, WordsOfMachineInstructions) {
  auto TM = makeTargetMachine("sarvoth");
  MachineFunctionFixture Fixture(*TM);
  MachineFunction &MF = *Fixture.MF;
  const TargetInstrInfo &TII = *MF.getSubtarget().getInstrInfo();
  // Operands follow the layout of a two-source instruction: the result, each source with its
  // modifier word, and the destination word last.
  auto build = [&](unsigned Opcode, uint64_t Src0, uint64_t Src1, uint64_t Dst) {
    return BuildMI(MF, DebugLoc(), TII.get(Opcode))
        .addReg(Sarvoth::R0, RegState::Define)
        .addReg(Sarvoth::R1)
        .addImm(Src0)
        .addReg(Sarvoth::R2)
        .addImm(Src1)
        .addImm(Dst)
        .getInstr();
  };
  uint64_t DstDefaults = getRoleDefaultWord(role(FMA_FADD_f32_RR, OperandRole::DstMod));
  uint64_t H1Word = encode(FMA_FADD_f32_RR, OperandRole::Src0Mod, {H1});
  // The low bits hold the temporary register's number plus one, so 8 is t7 here and 2 is t1
  // further down.
  MachineInstr *MI = build(FMA_FADD_f32_RR, UnsetModifierWord, H1Word, DstDefaults << 4 | 8);
  EXPECT_TRUE(hasDefaultModifiers(*MI, OperandRole::Src0Mod)) << "never set";
  EXPECT_FALSE(hasDefaultModifiers(*MI, Src1Mod));
  EXPECT_TRUE(hasDefaultModifiers(*MI, OperandRole::DstMod)) << "t7 below the defaults";
  // A role the instruction lacks counts as default, so callers may ask about any source.
  EXPECT_TRUE(hasDefaultModifiers(*MI, sourceModifierRole(4))) << "no such operand";
  // Only the first source is looked at; the h1 on the second does not count.
  EXPECT_FALSE(getSourceModifierValue(*MI));

  MachineInstr *Swapped =
      build(FMA_FADD_f32_RR, H1Word, encode(FMA_FADD_f32_RR, Src1Mod, {Neg}), UnsetModifierWord | 2);
  EXPECT_TRUE(getSourceModifierValue(*Swapped));
  EXPECT_TRUE(hasDefaultModifiers(*Swapped, OperandRole::DstMod)) << "unset, with t1 below";
  EXPECT_FALSE(hasDefaultModifiers(*Swapped, Src1Mod));

  SarvothModifierState State = ModifierCombinationTable::fromInstr(*MI);
  EXPECT_EQ(State.Opcode, unsigned(FMA_FADD_f32_RR));
  EXPECT_EQ(State.Words[0], UnsetModifierWord);
  EXPECT_EQ(State.Words[1], H1Word);
  // getWord returns the dst_mod word with the temporary-register bits shifted out, so it compares
  // directly with the role's defaults.
  EXPECT_EQ(State.getWord(OperandRole::DstMod), DstDefaults);
  EXPECT_EQ(State.Words[2], UnsetModifierWord) << "roles the opcode lacks stay unset";

  // Encoded for the RR form but placed in an RI instruction, which the query maps back to its base
  // opcode.
  uint64_t Gt16 = encode(ADD_BRANCHZ_i16_RR, OperandRole::DstMod, {Gt});
  MachineInstr *Branch = BuildMI(MF, DebugLoc(), TII.get(ADD_BRANCHZ_i16_RI))
                             .addReg(Sarvoth::R1)
                             .addImm(0)
                             .addImm(0)
                             .addImm(0)
                             .addImm(Gt16 << 4 | 1)
                             .getInstr();
  EXPECT_TRUE(hasDestModifier(*Branch)) << "a variant answers as its base";
}

// A selected node's constant modifier operands; a modifier that is not yet
// a constant leaves its role unset.
TEST(ModifiersTest, StateOfSelectedNodes) {
  auto TM = makeTargetMachine("sarvoth");
  SelectionDAGFixture Fixture(*TM);
  SelectionDAG &DAG = Fixture.DAG;
  SDLoc DL;
  const unsigned Opcode = FMA_FADD_f32_RR;
  uint64_t Abs0 = encode(Opcode, OperandRole::Src0Mod, {Abs}), Abs1 = encode(Opcode, Src1Mod, {Abs});
  // Builds the node with a chosen second modifier operand. Inside the lambda, Src1Mod means this
  // parameter and hides the role constant of the same name.
  auto node = [&](SDValue Src1Mod) {
    SDValue Ops[] = {DAG.getRegister(Sarvoth::R1, MVT::i32), DAG.getTargetConstant(Abs0, DL, MVT::i64),
                     DAG.getRegister(Sarvoth::R2, MVT::i32), Src1Mod,
                     DAG.getTargetConstant(UnsetModifierWord | 3, DL, MVT::i64)};
    return DAG.getMachineNode(Opcode, DL, MVT::i32, Ops);
  };
  SarvothModifierState State = SarvothModifierState::fromNode(node(DAG.getTargetConstant(Abs1, DL, MVT::i64)));
  EXPECT_EQ(State.Opcode, Opcode);
  EXPECT_EQ(State.Words[0], Abs0);
  EXPECT_EQ(State.Words[1], Abs1);
  // Words keeps the destination operand as it was stored, low bits included, at index 6. getWord,
  // checked next, gives the word without them.
  EXPECT_EQ(State.Words[6], UnsetModifierWord | 3);
  EXPECT_EQ(State.getWord(OperandRole::DstMod), UnsetModifierWord);
  EXPECT_EQ(State.Words[2], UnsetModifierWord);
  EXPECT_EQ(validateModifierState(State), 1u) << "both absolute values in one source order only";

  SarvothModifierState Pending =
      SarvothModifierState::fromNode(node(DAG.getRegister(Sarvoth::R3, MVT::i64)));
  // The operand is a register here, so its value is not known yet. It reads as unset, and the
  // state validates as if the second source had defaults.
  EXPECT_EQ(Pending.Words[1], UnsetModifierWord);
  EXPECT_EQ(validateModifierState(Pending), 0u);
  // A null node and a node that is not yet a machine instruction both give this out-of-range
  // opcode, which callers can test for.
  EXPECT_EQ(SarvothModifierState::fromNode(nullptr).Opcode, unsigned(INSTRUCTION_LIST_END));
  EXPECT_EQ(SarvothModifierState::fromNode(DAG.getConstant(1, DL, MVT::i32).getNode()).Opcode,
            unsigned(INSTRUCTION_LIST_END));
}

} // namespace
