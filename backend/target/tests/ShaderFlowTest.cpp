//===- ShaderFlowTest.cpp - Clause header words and clause records --------===//

#include "MCTargetDesc/SarvothMCClause.h"
#include "MCTargetDesc/SarvothMCTargetDesc.h"
#include "SarvothShaderFlow.h"

#include "gtest/gtest.h"

#include <set>
#include <vector>

using namespace llvm;

namespace {

// Checks the 64-bit clause header word and the records that carry it. One table holds the expected
// descriptors, and the tests compare ShaderFlow's lookups, setters, readers and printer with it or
// with headers worked out by hand. Two bit helpers build expected values on their own, so they do
// not rest on the setters under test. Bits 11-13 get separate tests, because one three-bit code
// there holds an execution flow and a branch mode together. The last tests turn to clause, tuple
// and instruction records and to the fatal path of setFlag.
uint64_t field(uint64_t Header, unsigned LowBit, unsigned Width) {
  return (Header >> LowBit) & ((uint64_t(1) << Width) - 1);
}
// Shift binds tighter than &, so the value is shifted first and masked after: one too wide for the
// field loses its upper bits instead of spilling into the neighbour. Width has to stay below 64,
// since the mask shifts a 64-bit one by it.
uint64_t withField(uint64_t Header, unsigned LowBit, unsigned Width, uint64_t Value) {
  uint64_t Mask = ((uint64_t(1) << Width) - 1) << LowBit;
  return (Header & ~Mask) | (Value << LowBit & Mask);
}

// A flag's Value is what its field holds when the flag is set; a group's Value is its default, and
// Children lists its members in order of their Value. For the execution flow flags Value is not
// simply the stored code: eos has 4 here, yet the header stores it as 0.
struct Descriptor {
  int32_t Id;
  unsigned Part;
  const char *Name;
  const char *Description;
  int32_t LowBit, Width, Value;
  std::vector<int32_t> Children;
};

// Every descriptor as the header's documentation gives it.
const Descriptor Expected[] = {
    {2, 0, "c64", "Clause 64 (no message)", 35, 5, 15, {}},
    {3, 0, "inf_suppress", "Infinity Suppression Enable", 7, 1, 1, {}},
    {4, 0, "", "Flush-To-Zero mode Flags (default: IEEE standard mode):", 5, 2, 0, {5, 6, 7}},
    {5, 0, "ftz_dx11", "DX11 Mode", 5, 2, 1, {}},
    {6, 0, "ftz_hsa", "HSA FTZ Mode", 5, 2, 2, {}},
    {7, 0, "ftz_au", "IEEE Abrupt-Underflow Mode", 5, 2, 3, {}},
    {8, 0, "", "Message Indicator Flags (default: no message):", 35, 5, 0,
     {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 2, 22}},
    {9, 0, "mi_vl", "Varying Lookup", 35, 5, 1, {}},
    {10, 0, "mi_al", "Attribute Lookup", 35, 5, 2, {}},
    {11, 0, "mi_tl", "Texture Lookup", 35, 5, 3, {}},
    {12, 0, "mi_vtl", "Varying+Texture fused operation", 35, 5, 4, {}},
    {13, 0, "mi_ml", "Memory Load", 35, 5, 5, {}},
    {14, 0, "mi_ms", "Memory Store", 35, 5, 6, {}},
    {15, 0, "mi_ma", "Memory Atomic", 35, 5, 7, {}},
    {16, 0, "mi_db", "Dependency-Unit Barrier", 35, 5, 8, {}},
    {17, 0, "mi_bl", "Blend", 35, 5, 9, {}},
    {18, 0, "mi_tb", "Tile-Buffer Access", 35, 5, 10, {}},
    {19, 0, "mi_zst", "Z/Stencil Test", 35, 5, 12, {}},
    {20, 0, "mi_at", "ATEST", 35, 5, 13, {}},
    {21, 0, "mi_jm", "Job management", 35, 5, 14, {}},
    {22, 0, "mi_cp", "Coprocessor", 35, 5, 16, {}},
    {23, 1, "", "Next-clause Message Indicator Flags (default: no message):", 40, 5, 0,
     {24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38}},
    {24, 1, "nmi_vl", "Varying Lookup", 40, 5, 1, {}},
    {25, 1, "nmi_al", "Attribute Lookup", 40, 5, 2, {}},
    {26, 1, "nmi_tl", "Texture Lookup", 40, 5, 3, {}},
    {27, 1, "nmi_vtl", "Varying+Texture fused operation", 40, 5, 4, {}},
    {28, 1, "nmi_ml", "Memory Load", 40, 5, 5, {}},
    {29, 1, "nmi_ms", "Memory Store", 40, 5, 6, {}},
    {30, 1, "nmi_ma", "Memory Atomic", 40, 5, 7, {}},
    {31, 1, "nmi_db", "Dependency-Unit Barrier", 40, 5, 8, {}},
    {32, 1, "nmi_bl", "Blend", 40, 5, 9, {}},
    {33, 1, "nmi_tb", "Tile-Buffer Access", 40, 5, 10, {}},
    {34, 1, "nmi_zst", "Z/Stencil Test", 40, 5, 12, {}},
    {35, 1, "nmi_at", "ATEST", 40, 5, 13, {}},
    {36, 1, "nmi_jm", "Job management", 40, 5, 14, {}},
    {37, 1, "nc64", "Clause 64 (no message, unavailable on certain subtargets)", 40, 5, 15, {}},
    {38, 1, "nmi_cp", "Coprocessor", 40, 5, 16, {}},
    {39, 1, "ds", "ds(<0-7>) Dependency slot", 32, 3, 0, {}},
    {40, 1, "dwb", "dwb(<0-7>, ...) Dependency Wait Bitmap", 24, 8, 0, {}},
    {41, 1, "td", "Terminate Discarded Threads", 15, 1, 1, {}},
    {42, 1, "ncph", "Next-Clause Prefetch Hint", 16, 1, 1, {}},
    {43, 1, "", "No-Next-Clause Prefetch Hint", 16, 1, 0, {}},
    {44, 1, "osrb", "Outbound Staging Register Barrier", 17, 1, 1, {}},
    {45, 0, "", "", 18, 6, 0, {}},
    {46, 1, "", "Branch Reconvergence mode Flags (default: None):", 11, 3, 3, {47, 48}},
    {47, 1, "br_uncond", "Unconditional Branch Reconvergence", 11, 3, 0, {}},
    {48, 1, "br_pc", "PC-encoded Branch Reconvergence", 11, 3, 1, {}},
    {49, 1, "eos", "End of Shader", 11, 3, 4, {}},
    {50, 1, "", "Execution Flow (default: Non-Back-ToBack):", 11, 3, 3, {49, 51, 52, 53}},
    {51, 1, "ef_nbb", "Non-Back-To-Back", 11, 3, 5, {}},
    {52, 1, "ef_bb", "Back-To-Back", 11, 3, 6, {}},
    {53, 1, "ef_we", "Write Elision", 11, 3, 7, {}},
    {54, 0, "", "FP Exception mode Flags (default: FP exceptions enabled):", 9, 2, 0, {55, 56, 57}},
    {55, 0, "fpe_ts", "Trascendental-Sequence mode", 9, 2, 1, {}},
    {56, 0, "fpe_pd", "Precise-Division mode", 9, 2, 2, {}},
    {57, 0, "fpe_psqr", "Precise-Square-Root mode", 9, 2, 3, {}},
    {58, 0, "nan_suppress", "NaN-Suppression Enable", 8, 1, 1, {}},
};

TEST(ShaderFlowTest, DescriptorsFieldByField) {
  // Both counts are pinned, because the loop below walks Expected and by itself would miss an
  // extra descriptor in getFlags().
  ASSERT_EQ(ShaderFlow::getFlags().size(), 57u);
  ASSERT_EQ(std::size(Expected), 57u);
  for (const Descriptor &E : Expected) {
    const ShaderFlowFlag *F = ShaderFlow::getFlag(E.Id);
    ASSERT_NE(F, nullptr) << E.Id;
    EXPECT_EQ(F->Id, E.Id);
    EXPECT_EQ(F->Part, E.Part) << E.Id;
    EXPECT_EQ(F->Name, E.Name) << E.Id;
    EXPECT_EQ(F->Description, E.Description) << E.Id;
    EXPECT_EQ(F->LowBit, E.LowBit) << E.Id;
    EXPECT_EQ(F->Width, E.Width) << E.Id;
    EXPECT_EQ(F->Value, E.Value) << E.Id;
    EXPECT_EQ(std::vector<int32_t>(F->Children.begin(), F->Children.end()), E.Children) << E.Id;
  }
  // The map by id is ordered by id; ids 0, 1 and 59 have no descriptor.
  for (size_t I = 0; I != ShaderFlow::getFlags().size(); ++I)
    EXPECT_EQ(ShaderFlow::getFlags()[I].Id, int32_t(I + 2));
  for (int32_t Id : {-1, 0, 1, 59, 1000})
    EXPECT_EQ(ShaderFlow::getFlag(Id), nullptr) << Id;

  // Fields never overlap bits 0-4, 14 or 45-63.
  uint64_t Covered = 0;
  for (const Descriptor &E : Expected)
    Covered |= ((uint64_t(1) << E.Width) - 1) << E.LowBit;
  // Bits 5-13 and 15-44: 0xBFE0 gives 5 to 13 and 15, 0xFFFF gives 16 to 31, and 0x1FFF gives 32
  // to 44.
  EXPECT_EQ(Covered, 0x00001FFFFFFFBFE0ull);
}

TEST(ShaderFlowTest, MapByName) {
  for (const Descriptor &E : Expected) {
    // Eight rows share the empty name, so a lookup by name could return only one of them.
    if (!*E.Name)
      continue;
    const ShaderFlowFlag *F = ShaderFlow::findFlag(E.Name);
    ASSERT_NE(F, nullptr) << E.Name;
    EXPECT_EQ(F->Id, E.Id) << E.Name;
  }
  ASSERT_NE(ShaderFlow::findFlag(""), nullptr);
  EXPECT_EQ(ShaderFlow::findFlag("")->Id, 23);
  // Only an exact match counts. The names include prefixes of real ones (mi_, c6), a real one with
  // a letter added and eos in capitals; "a" sorts before the known names and "zzz" after them.
  for (const char *Name : {"mi_", "ef", "ef_nbbx", "EOS", "c6", "zzz", "a"})
    EXPECT_EQ(ShaderFlow::findFlag(Name), nullptr) << Name;
}

TEST(ShaderFlowTest, DefaultHeader) {
  // 0x1800 is 3 << 11, which is code 3 in bits 11-13: ef_nbb without a branch flag. Part 0 prints
  // empty, as none of its fields is set.
  EXPECT_EQ(ShaderFlow::getDefaultHeader(), 0x1800u);
  // The group's default at its field.
  const ShaderFlowFlag *Group = ShaderFlow::getFlag(46);
  EXPECT_EQ(uint64_t(Group->Value) << Group->LowBit, ShaderFlow::getDefaultHeader());
  EXPECT_EQ(ShaderFlow::print(0x1800, 0), "");
  EXPECT_EQ(ShaderFlow::print(0x1800, 1), "ef_nbb");
}

TEST(ShaderFlowTest, DecodeFlow) {
  // Indexed by the code in bits 11-13. Each pair is the execution flow id and then the branch id,
  // with 0 for no branch flag: code 4 is ef_bb with br_uncond, code 5 is ef_bb alone. eos occurs
  // only with br_uncond and br_pc only with ef_nbb, so eight codes are enough.
  const std::pair<int32_t, int32_t> Combinations[8] = {{49, 47}, {51, 48}, {51, 47}, {51, 0},
                                                       {52, 47}, {52, 0},  {53, 47}, {53, 0}};
  for (unsigned V = 0; V != 8; ++V)
    EXPECT_EQ(ShaderFlow::decodeFlow(V), Combinations[V]) << V;
}

TEST(ShaderFlowTest, FlowCombinations) {
  const std::string Invalid = "Invalid ShaderFlow flags combination. Valid combinations are:\n"
                              "eos:br_uncond, ef_nbb:br_pc, ef_nbb:br_uncond, ef_nbb, "
                              "ef_bb:br_uncond, ef_bb, ef_we:br_uncond, ef_we";
  // Start value of bits 11-13, flag set, resulting value (-1: invalid).
  struct Case {
    unsigned From;
    int32_t Id;
    int Result;
  };
  // A flag replaces its own half of the pair and the other half stays. {5, 47, 4} adds br_uncond
  // to plain ef_bb, while {1, 49, -1} would pair eos with br_pc, which has no code. {3, 49, 0}
  // starts without a branch flag and still ends as eos:br_uncond, since eos has no plain form.
  const Case Cases[] = {
      {3, 48, 1},  {3, 47, 2},  {5, 48, -1}, {5, 47, 4},  {7, 48, -1}, {7, 47, 6},
      {1, 49, -1}, {3, 49, 0},  {2, 49, 0},  {0, 48, -1}, {0, 47, 0},  {0, 51, 2},
      {0, 52, 4},  {0, 53, 6},  {1, 52, -1}, {1, 53, -1}, {1, 51, 1},  {4, 51, 2},
      {5, 51, 3},  {3, 52, 5},  {3, 53, 7},  {6, 52, 4},  {2, 53, 6},  {4, 49, 0},
  };
  for (const Case &C : Cases) {
    // Fields around bits 11-13 stay as they were.
    uint64_t Header = withField(0xFFFFFFFFFFFFFFFFull, 11, 3, C.From);
    // Starts out filled, so a successful call has to clear the message and not merely leave it
    // alone.
    std::string Message = "stale";
    uint64_t Result = ShaderFlow::setField(Header, C.Id, {}, Message);
    // On failure the header passed in is lost and 0 comes back, so a caller must look at the
    // message before it keeps the result.
    if (C.Result < 0) {
      EXPECT_EQ(Result, 0u) << C.From << " " << C.Id;
      EXPECT_EQ(Message, Invalid);
    } else {
      EXPECT_TRUE(Message.empty()) << C.From << " " << C.Id;
      EXPECT_EQ(Result, withField(Header, 11, 3, unsigned(C.Result))) << C.From << " " << C.Id;
    }
  }
  std::string Message;
  // This success returns 0 too, because eos:br_uncond is code 0 and no other field is set. The
  // message alone tells it from a failure.
  uint64_t H = ShaderFlow::setField(0x1800, 49, {}, Message);
  EXPECT_EQ(ShaderFlow::print(H, 1), "eos:br_uncond");
  // With a value, a flow flag writes it as it stands.
  EXPECT_EQ(field(ShaderFlow::setField(0x1800, 52, {1}, Message), 11, 3), 1u);
  // Groups set their default.
  EXPECT_EQ(ShaderFlow::setField(0, 50, {}, Message), 0x1800u);
  EXPECT_EQ(ShaderFlow::setField(0, 46, {}, Message), 0x1800u);
}

TEST(ShaderFlowTest, SettingFields) {
  std::string Message;
  // For the wait bitmap each element names a bit: {0, 3} becomes 1 | 8 = 9. The dependency slot
  // below stores the element itself.
  uint64_t H = ShaderFlow::setField(0x1800, 40, {0, 3}, Message);
  EXPECT_EQ(field(H, 24, 8), 0x09u);
  EXPECT_EQ(ShaderFlow::getField(H, 40), 9);
  // Elements of 32 and above add nothing; 8 to 31 do not reach the slot and
  // the message fields above the bitmap.
  H = ShaderFlow::setField(0x1800, 40, {9}, Message);
  EXPECT_EQ(H, 0x1800u);
  H = ShaderFlow::setField(0x1800, 40, {1, 31, 32, 63, -1}, Message);
  EXPECT_EQ(H, 0x1800u | 2u << 24);

  struct Case {
    int32_t Id;
    std::vector<int64_t> Values;
    uint64_t Result; // from the default header
  };
  // With an empty list a flag writes its own Value, so 13 puts 5 at bit 35, and group 8 writes its
  // default 0, which leaves the header as it was.
  const std::vector<Case> Cases = {
      {39, {5}, 0x1800 | 5ull << 32},
      {39, {13}, 0x1800 | 5ull << 32}, // cut to three bits
      {13, {}, 0x1800 | 5ull << 35},
      {2, {}, 0x1800 | 15ull << 35},
      {38, {}, 0x1800 | 16ull << 40},
      {8, {}, 0x1800},
      {3, {}, 0x1800 | 1 << 7},
      {58, {}, 0x1800 | 1 << 8},
      {7, {}, 0x1800 | 3 << 5},
      {57, {}, 0x1800 | 3 << 9},
      {41, {}, 0x1800 | 1 << 15},
      {42, {}, 0x1800 | 1 << 16},
      {44, {}, 0x1800 | 1 << 17},
      {45, {0xFF}, 0x1800 | 0x3Full << 18},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(ShaderFlow::setField(0x1800, C.Id, C.Values, Message), C.Result) << C.Id;
    EXPECT_TRUE(Message.empty());
  }
  // Setting the unnamed flag 43 clears the prefetch hint.
  EXPECT_EQ(ShaderFlow::setField(0x1800 | 1 << 16, 43, {}, Message), 0x1800u);

  // The raw setter writes the value cut to the field; nothing else moves.
  const uint64_t All = ~0ull;
  // 0x109 loses bit 8 and leaves 0x09. Starting from all ones shows both that old bits inside the
  // field are cleared and that bits outside it survive.
  EXPECT_EQ(ShaderFlow::setFieldValue(All, 40, 0x109), withField(All, 24, 8, 0x09));
  EXPECT_EQ(ShaderFlow::setFieldValue(All, 39, 9), withField(All, 32, 3, 1));
  EXPECT_EQ(ShaderFlow::setFieldValue(0, 40, 1u << 9), 0u);
  // The raw setter does not check flow combinations: 5 replaces code 3 in bits 11-13, and 5 << 11
  // is 0x2800.
  EXPECT_EQ(ShaderFlow::setFieldValue(0x1800, 46, 5), 0x2800u);
  EXPECT_EQ(ShaderFlow::setFieldValue(0x1800, 1, 5), 0x1800u) << "no descriptor";
  // An id without a descriptor is an error here, with 0 and a message, whereas the raw setter
  // above returned the header untouched.
  EXPECT_EQ(ShaderFlow::setField(0x1800, 59, {}, Message), 0u);
  EXPECT_FALSE(Message.empty());
}

TEST(ShaderFlowTest, ReadingFields) {
  // The answer depends on the descriptor. A message group gives the id of the member whose Value
  // is stored, and a member gives 1 or 0: with 5 stored, group 8 reads 13 and flag 13 reads 1.
  const uint64_t Load = ShaderFlow::setFieldValue(0x1800, 8, 5);
  EXPECT_EQ(ShaderFlow::getField(Load, 8), 13);
  EXPECT_EQ(ShaderFlow::getField(Load, 13), 1);
  EXPECT_EQ(ShaderFlow::getField(Load, 14), 0);
  EXPECT_EQ(ShaderFlow::getField(ShaderFlow::setFieldValue(0, 8, 15), 2), 1);
  EXPECT_EQ(ShaderFlow::getField(ShaderFlow::setFieldValue(0, 8, 15), 8), 2);
  EXPECT_EQ(ShaderFlow::getField(0, 8), 8) << "the group's own default";
  EXPECT_EQ(ShaderFlow::getField(ShaderFlow::setFieldValue(0, 23, 16), 23), 38);
  EXPECT_EQ(ShaderFlow::getField(ShaderFlow::setFieldValue(0, 4, 2), 4), 6);
  EXPECT_EQ(ShaderFlow::getField(ShaderFlow::setFieldValue(0, 54, 0), 54), 54);
  // Values no flag names read as no descriptor.
  for (unsigned V : {11u, 17u, 20u, 31u}) {
    EXPECT_EQ(ShaderFlow::getField(ShaderFlow::setFieldValue(0, 8, V), 8), 0) << V;
    EXPECT_EQ(ShaderFlow::getField(ShaderFlow::setFieldValue(0, 23, V), 23), 0) << V;
  }
  // Raw fields.
  uint64_t H = ShaderFlow::setFieldValue(ShaderFlow::setFieldValue(0, 39, 6), 45, 0x2A);
  EXPECT_EQ(ShaderFlow::getField(H, 39), 6);
  EXPECT_EQ(ShaderFlow::getField(H, 45), 0x2A);
  // Flow and branch flags by the combination; the groups by their defaults.
  struct Flow {
    unsigned Value;
    std::set<int32_t> Set;
  };
  // Groups 46 and 50 answer 1 or 0 here, not a member's id. 50 reads 1 for codes 1 to 3, where the
  // flow is ef_nbb, and 46 reads 1 for codes 3, 5 and 7, which carry no branch flag.
  const Flow Flows[] = {{0, {49, 47}},     {1, {51, 48, 50}}, {2, {51, 47, 50}}, {3, {51, 46, 50}},
                        {4, {52, 47}},     {5, {52, 46}},     {6, {53, 47}},     {7, {53, 46}}};
  for (const Flow &F : Flows)
    for (int32_t Id = 46; Id <= 53; ++Id)
      EXPECT_EQ(ShaderFlow::getField(ShaderFlow::setFieldValue(0, 50, F.Value), Id),
                int32_t(F.Set.count(Id)))
          << F.Value << " " << Id;
  // Flags 42 and 43 share bit 16 with Values 1 and 0, so a clear bit reads as flag 43 being
  // present.
  EXPECT_EQ(ShaderFlow::getField(0, 43), 1);
  EXPECT_EQ(ShaderFlow::getField(1 << 16, 42), 1);
  EXPECT_EQ(ShaderFlow::getField(1 << 16, 43), 0);
  EXPECT_EQ(ShaderFlow::getField(0, 59), 0);
}

TEST(ShaderFlowTest, NextClauseIndicators) {
  for (int32_t Id = -1; Id <= 60; ++Id) {
    // Ids 9 to 21 lie 15 below their counterparts, so 9 maps to 24. Ids 2 and 22 break the pattern
    // and map to 37 and 38. The other ids tried, group 8 among them, give 0.
    int32_t Expect = Id == 2 ? 37 : Id >= 9 && Id <= 21 ? Id + 15 : Id == 22 ? 38 : 0;
    EXPECT_EQ(ShaderFlow::nextClauseIndicator(Id), Expect) << Id;
    if (Expect) {
      // Same value and description in the next clause's field.
      EXPECT_EQ(ShaderFlow::getFlag(Expect)->Value, ShaderFlow::getFlag(Id)->Value);
      // The description of nc64 carries an extra note on subtargets, so that pair is compared by
      // value only.
      if (Id != 2)
        EXPECT_EQ(ShaderFlow::getFlag(Expect)->Description, ShaderFlow::getFlag(Id)->Description);
    }
  }
}

TEST(ShaderFlowTest, Printing) {
  auto Set = [](uint64_t H, int32_t Id, std::vector<int64_t> Values = {}) {
    std::string Message;
    uint64_t R = ShaderFlow::setField(H, Id, Values, Message);
    EXPECT_TRUE(Message.empty()) << Message;
    return R;
  };
  struct Case {
    uint64_t Header;
    const char *Part0, *Part1;
  };
  // From code 3, flag 52 gives code 5 and flag 47 then gives code 4. The slot is set before the
  // bitmap but prints after it, as the output runs from low bits to high ones.
  const uint64_t BB = Set(Set(Set(Set(0x1800, 52), 47), 39, {2}), 40, {0, 3});
  const uint64_t Load = Set(0x1800, 13);
  const uint64_t All0 = Set(Set(Set(Set(Set(0x1800, 6), 3), 58), 56), 12);
  const uint64_t All1 = Set(Set(Set(Set(Set(Set(0x1800, 53), 41), 42), 44), 40, {7, 1}), 26);
  // Message value 15 is c64, which sends nothing and so shows no slot. Value 11 has no name and
  // prints nothing in part 0, yet it still brings ds(0) into part 1. Without a message the slot
  // appears only when it is not 0, as in the last row.
  const Case Cases[] = {
      {0x1800, "", "ef_nbb"},
      {BB, "", "ef_bb:br_uncond:dwb(0, 3):ds(2)"},
      // A clause that sends a message shows its dependency slot, even 0.
      {Load, "mi_ml", "ef_nbb:ds(0)"},
      {ShaderFlow::setFieldValue(0x1800, 8, 15), "c64", "ef_nbb"},
      {ShaderFlow::setFieldValue(0x1800, 8, 11), "", "ef_nbb:ds(0)"},
      {ShaderFlow::setFieldValue(0x1800, 23, 11), "", "ef_nbb"},
      {ShaderFlow::setFieldValue(0x1800, 23, 15), "", "ef_nbb:nc64"},
      {All0, "ftz_hsa:inf_suppress:nan_suppress:fpe_pd:mi_vtl", "ef_nbb:ds(0)"},
      {All1, "", "ef_we:td:ncph:osrb:dwb(1, 7):nmi_tl"},
      // The unnamed field is never shown.
      {ShaderFlow::setFieldValue(0x1800, 45, 0x3F), "", "ef_nbb"},
      {ShaderFlow::setFieldValue(0, 50, 0), "", "eos:br_uncond"},
      {ShaderFlow::setFieldValue(0x1800, 39, 3), "", "ef_nbb:ds(3)"},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(ShaderFlow::print(C.Header, 0), C.Part0) << std::hex << C.Header;
    EXPECT_EQ(ShaderFlow::print(C.Header, 1), C.Part1) << std::hex << C.Header;
  }
  EXPECT_EQ(ShaderFlow::print(~0ull, 2), "");
}

TEST(ShaderFlowTest, ClauseRecords) {
  ShaderFlowInit();
  SarvothMCClause Clause;
  EXPECT_EQ(Clause.getOpcode(), unsigned(Sarvoth::CLAUSE));
  EXPECT_EQ(Clause.getNumOperands(), 0u);
  // Level tells the kinds of record apart: 2 for a clause, 1 for a tuple, 0 for the FMA and ADD
  // slots inside a tuple.
  EXPECT_EQ(Clause.Level, 2u);
  EXPECT_EQ(Clause.Flag0, 1u);
  EXPECT_EQ(Clause.Flag1, 1u);
  EXPECT_TRUE(Clause.Tuples.empty());
  EXPECT_EQ(Clause.NumTuples, 0u);
  EXPECT_EQ(Clause.Header, 0x1800u);
  EXPECT_FALSE(Clause.isClause64());

  // isClause64 follows the message field: 15 makes it true, writing the slot does not disturb
  // that, and the 13 stored further down makes it false again.
  Clause.setFlag(ShaderFlow::C64);
  EXPECT_TRUE(Clause.isClause64());
  Clause.setFlag(ShaderFlow::DependencySlot, {4});
  EXPECT_EQ(Clause.Header, 0x1800u | 15ull << 35 | 4ull << 32);
  Clause.Header = ShaderFlow::setFieldValue(Clause.Header, 8, 13);
  EXPECT_FALSE(Clause.isClause64());

  struct TupleCase {
    bool Wide;
    unsigned FMA, ADD;
  };
  // A new tuple already has a no-op in both slots, of the i64 kind when wide and the i32 kind
  // otherwise, while its own opcode stays 0.
  for (TupleCase C : {TupleCase{false, Sarvoth::FMA_NOP_i32, Sarvoth::ADD_NOP_i32},
                      TupleCase{true, Sarvoth::FMA_NOP_i64, Sarvoth::ADD_NOP_i64}}) {
    SarvothMCTuple Tuple(C.Wide);
    EXPECT_EQ(Tuple.getOpcode(), 0u);
    EXPECT_EQ(Tuple.Level, 1u);
    EXPECT_EQ(Tuple.Flag0, 1u);
    EXPECT_EQ(Tuple.Flag1, 1u);
    EXPECT_EQ(Tuple.FMA.getOpcode(), C.FMA);
    EXPECT_EQ(Tuple.ADD.getOpcode(), C.ADD);
    for (const SarvothMCInstRecord *Slot : {&Tuple.FMA, &Tuple.ADD}) {
      EXPECT_EQ(Slot->Level, 0u);
      EXPECT_EQ(Slot->Flag0, 1u);
      EXPECT_EQ(Slot->Flag1, 1u);
      EXPECT_EQ(Slot->getNumOperands(), 0u);
    }
    EXPECT_EQ(Tuple.SlotWords[0], 0u);
    EXPECT_EQ(Tuple.SlotWords[1], 0u);
  }

  // Assignment copies the head whole: opcode, flags, operands, level, flags.
  SarvothMCInst Source(SarvothMCInst::TupleLevel);
  Source.setOpcode(Sarvoth::FMA_NOP_i64);
  Source.setFlags(3);
  Source.addOperand(MCOperand::createImm(7));
  Source.addOperand(MCOperand::createReg(Sarvoth::R0));
  Source.Flag1 = 0;
  SarvothMCInst Target;
  // Target starts with three operands against the two of Source, so an assignment that appended,
  // or overwrote without shrinking, would fail the count below.
  Target.addOperand(MCOperand::createImm(1));
  Target.addOperand(MCOperand::createImm(2));
  Target.addOperand(MCOperand::createImm(3));
  Target = Source;
  EXPECT_EQ(Target.getOpcode(), unsigned(Sarvoth::FMA_NOP_i64));
  EXPECT_EQ(Target.getFlags(), 3u);
  ASSERT_EQ(Target.getNumOperands(), 2u);
  EXPECT_EQ(Target.getOperand(0).getImm(), 7);
  EXPECT_EQ(Target.getOperand(1).getReg(), unsigned(Sarvoth::R0));
  EXPECT_EQ(Target.Level, 1u);
  EXPECT_EQ(Target.Flag1, 0u);
}

// setFlag hands back no message, so a combination that setField would report ends the process
// instead. Here br_pc meets ef_bb, and no code stands for that pair.
TEST(ShaderFlowDeathTest, InvalidFlagIsAnInternalError) {
  SarvothMCClause Clause;
  Clause.setFlag(ShaderFlow::EFBB);
  EXPECT_DEATH(Clause.setFlag(ShaderFlow::BrPC),
               "Error: Invalid ShaderFlow flags combination. Valid combinations are:");
}

} // namespace
