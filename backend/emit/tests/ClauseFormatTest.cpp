//===- ClauseFormatTest.cpp - The clause format's tables and fields -------===//

#include "support/ClauseDecoder.h"

#include "SarvothClauseFormat.h"
#include "SarvothClauseLimits.h"
#include "SarvothFixups.h"

#include "gtest/gtest.h"

#include <tuple>

using namespace llvm;
using namespace llvm::Sarvoth;
using namespace sarvoth_test;

namespace {

// Checks the clause format's tables and field functions on their own, without instructions or an
// emitter. Positions, tags, register blocks and pair adjustments are compared with literal values,
// and constant fixups and embedded fields are taken from layoutClause run on hand-made
// ClauseDescription objects. Register blocks are also decoded again and compared with the accesses
// they came from. Bit positions count from the start of the clause, 128 per word. The expected
// numbers are written out instead of computed, so a change of the format has to be made here too.
TEST(ClauseFormatTest, TheSharedClauseTablesAreTheFormats) {
  // W(T) and the embedded slot, by T = 1 to 8.
  const unsigned Words[] = {1, 2, 3, 3, 4, 5, 5, 6};
  const bool Embedded[] = {false, false, true, false, true, true, false, true};
  for (unsigned T = 1; T <= 8; ++T) {
    EXPECT_EQ(getClauseWords(T), Words[T - 1]) << T;
    EXPECT_EQ(hasSpareConstantSlot(T), Embedded[T - 1]) << T;
  }
  // Body placement: tuples 2 and 5 are split in their low 45 and high 30
  // bits.
  const unsigned Low[] = {8, 136, 211, 264, 392, 467, 520, 648};
  // 0 marks a body that is not split. Tuple 2 follows tuple 1's 75 bits at 136 + 75 = 211, has
  // room for 45 bits up to the word's end at 256, and continues at 339, just behind tuple 3's 264
  // + 75. Tuple 5 repeats this two words later.
  const unsigned High[] = {0, 0, 339, 0, 0, 595, 0, 0};
  for (unsigned K = 0; K < 8; ++K) {
    EXPECT_EQ(getTupleBodyPosition(K), Low[K]) << K;
    EXPECT_EQ(getTupleBodyHighPosition(K), High[K]) << K;
  }
  // Tops in tags (bit 0 or 3 of a word) or at the end of a word.
  struct TopCase {
    unsigned T, K, Bit;
  } Tops[] = {{1, 0, 0},   {2, 0, 0},   {2, 1, 253}, {3, 1, 128}, {3, 2, 381}, {4, 3, 378}, {4, 2, 381},
              {5, 2, 256}, {5, 3, 259}, {5, 4, 384}, {6, 4, 384}, {6, 5, 637}, {7, 6, 634}, {7, 5, 637},
              {8, 5, 512}, {8, 6, 515}, {8, 7, 640}, {8, 3, 378}};
  // A top's place depends on the clause length and not just on the tuple: tuple 3 has its top at
  // bit 378 with four or eight tuples, but at 259, in a tag, with five.
  for (const TopCase &C : Tops)
    EXPECT_EQ(getTupleTopPosition(C.T, C.K), C.Bit) << C.T << " " << C.K;
  // The base is the tag byte before tops are added. The encoder's bytes for five tuples combine
  // this 0x80 with the tops of tuples 2 and 3.
  EXPECT_EQ(getTupleWordTagBase(5, 2), 0x80u);
  EXPECT_EQ(getTupleWordTagBase(8, 4), 0xC0u);
  EXPECT_EQ(getTupleWordTagBase(7, 4), 0x07u);
}

TEST(ClauseFormatTest, ConstantWordTags) {
  // W is the word's position in the clause, E the index of its first entry and Last whether the
  // clause ends there. Position alone is not enough: word 3 starts at entry 0 behind three tuple
  // words, but at entry 2 behind two tuple words and a constant word. In these cases a last word
  // has 0x40 set, so 0x3 becomes 0x7 in the high digit.
  struct TagCase {
    unsigned W, E;
    bool Last;
    uint8_t Tag;
  } Cases[] = {{1, 0, true, 0x70},  {2, 0, false, 0x31}, {3, 0, false, 0x32}, {3, 2, false, 0x33},
               {4, 1, false, 0x34}, {4, 0, true, 0x75},  {5, 0, false, 0x36}, {5, 1, false, 0x37},
               {5, 3, true, 0x78},  {6, 2, false, 0x3a}, {6, 3, false, 0x3b}, {6, 1, true, 0x79},
               {7, 4, false, 0x3d}, {7, 5, true, 0x7e},  {7, 1, true, 0x7c}};
  for (const TagCase &C : Cases)
    EXPECT_EQ(getConstantWordTag(C.W, C.E, C.Last), C.Tag) << C.W << " " << C.E;
}

//===----------------------------------------------------------------------===//
// Register blocks.
//===----------------------------------------------------------------------===//

PortAccess readOf(unsigned Reg, unsigned Width = WidthWhole) {
  // Write keeps its default, so the access counts as a read; writeOf builds on this and sets the
  // flag.
  PortAccess A;
  A.Register = uint8_t(Reg);
  A.Width = uint8_t(Width);
  return A;
}

// FMA tells which slot produced the result, which matters for the port: with two results the FMA's
// goes to port 2 and the ADD's to port 3.
PortAccess writeOf(unsigned Reg, unsigned Width, bool FMA) {
  PortAccess A = readOf(Reg, Width);
  A.Write = true;
  A.FMAWriter = FMA;
  return A;
}

// Ports lists the expected port of each access in the order of Accesses, not in port order. For
// both halves of r3 it is {1, 0}: the low half, given first, ends up on port 1.
struct BlockCase {
  const char *What;
  bool Clause64;
  bool First;
  std::vector<PortAccess> Accesses;
  uint32_t Block;
  std::vector<int> Ports;
};

TEST(ClauseFormatTest, RegisterBlocksOfBothWidths) {
  // Reads take ports 0 to 2 and a lone result takes port 3. A second result occupies port 2, so it
  // competes with a third read. In 32-bit clauses the first tuple encodes the same accesses
  // differently, as the two empty blocks 0x440000 and 0x5C0000 show.
  const BlockCase Cases[] = {
      {"64: nothing", true, false, {}, 0x7FBC0E0, {}},
      {"64: r3.w0 alone", true, false, {readOf(3, WidthLow)}, 0x6F8CCE0, {0}},
      {"64: r20.w1 alone", true, false, {readOf(20, WidthHigh)}, 0x7FB50E0, {0}},
      {"64: r2 and r5.w1", true, false, {readOf(2), readOf(5, WidthHigh)}, 0x6C148E0, {0, 1}},
      {"64: r17.w0 and r20.w0, flipped", true, false, {readOf(17, WidthLow), readOf(20, WidthLow)}, 0x6FAF8E0, {0, 1}},
      {"64: both halves of r3, exchanged", true, false, {readOf(3, WidthLow), readOf(3, WidthHigh)}, 0x6D8CCE0, {1, 0}},
      {"64: an FMA result r9", true, false, {writeOf(9, WidthWhole, true)}, 0x7FBC0C9, {3}},
      {"64: three reads and an ADD result", true, false, {readOf(1), readOf(2), readOf(3), writeOf(4, WidthWhole, false)},
       0x7888483, {0, 1, 2, 3}},
      {"64: two results", true, false, {writeOf(5, WidthLow, true), writeOf(6, WidthHigh, false)}, 0x7E3C0C5, {2, 3}},
      {"32: nothing, first tuple", false, true, {}, 0x440000, {}},
      {"32: nothing", false, false, {}, 0x5C0000, {}},
      {"32: r7 and an ADD result r9", false, false, {readOf(7), writeOf(9, WidthWhole, false)}, 0x287249, {0, 3}},
      {"32: r40 and r45, flipped", false, false, {readOf(40), readOf(45)}, 0x5A57000, {0, 1}},
      {"32: three reads and an FMA result, first tuple", false, true,
       {readOf(1), readOf(2), readOf(3), writeOf(4, WidthWhole, true)}, 0x18410C4, {0, 1, 2, 3}},
      {"32: two results", false, false, {writeOf(4, WidthWhole, true), writeOf(5, WidthWhole, false)}, 0x7C0105,
       {2, 3}},
  };
  for (const BlockCase &C : Cases) {
    // encodeRegisterBlock stores the chosen port in each access, so it works on a copy of the
    // constant case.
    std::vector<PortAccess> Accesses = C.Accesses;
    uint32_t Block = encodeRegisterBlock(Accesses, C.Clause64, C.First);
    EXPECT_EQ(Block, C.Block) << C.What;
    std::vector<int> Ports;
    for (const PortAccess &A : Accesses)
      Ports.push_back(A.Port);
    EXPECT_EQ(Ports, C.Ports) << C.What;

    // The decoder reads the same accesses back.
    SmallVector<DecodedPort, 4> Decoded;
    std::string Error;
    ASSERT_TRUE(decodeRegisterBlock(Block, C.Clause64, C.First, Decoded, Error)) << C.What << ": " << Error;
    ASSERT_EQ(Decoded.size(), Accesses.size()) << C.What;
    for (const PortAccess &A : Accesses) {
      DecodedPort Want;
      Want.Register = A.Register;
      Want.Width = A.Width;
      Want.Write = A.Write;
      Want.Port = uint8_t(A.Port);
      // Searched for instead of compared by index, because the decoder may list ports in another
      // order than the accesses were given. Together with the equal sizes checked above, this
      // rules out extra ports.
      EXPECT_NE(std::find(Decoded.begin(), Decoded.end(), Want), Decoded.end())
          << C.What << ": register " << unsigned(A.Register) << " on port " << int(A.Port);
    }
  }
}

TEST(ClauseFormatTest, LayoutNumbersOfTheDump) {
  // The blocks come from the table above. An empty tuple gives 2, blocks with reads and a result
  // give 1, and two plain reads give 0. The dump prints this number after the M, as in the M2 of
  // the empty shader.
  EXPECT_EQ(getRegisterBlockLayout(0x7FBC0E0, true), 2u);
  EXPECT_EQ(getRegisterBlockLayout(0x7888483, true), 1u);
  EXPECT_EQ(getRegisterBlockLayout(0x6C148E0, true), 0u);
  EXPECT_EQ(getRegisterBlockLayout(0x5A57000, false), 0u);
  EXPECT_EQ(getRegisterBlockLayout(0x440000, false), 2u);
  EXPECT_EQ(getRegisterBlockLayout(0x287249, false), 1u);
}

//===----------------------------------------------------------------------===//
// Constants.
//===----------------------------------------------------------------------===//

ClauseEntry entry(bool Pair, unsigned PairingKind = 0, uint64_t First = 0, uint64_t Second = 0) {
  ClauseEntry E;
  E.IsPair = Pair;
  E.PairingKind = uint8_t(PairingKind);
  // A nonzero pairing kind also makes the entry pc-relative, so entry(true, 3) gets the
  // pc-relative fixup kinds without a further argument.
  E.PCRelative = PairingKind != 0;
  E.Values[0].Bits = First;
  E.Values[1].Bits = Second;
  return E;
}

/// The constant fixups of a clause of T NOP-like tuples and these entries,
/// as (kind, byte offset).
std::vector<std::pair<unsigned, unsigned>> constantFixups(unsigned T, ArrayRef<ClauseEntry> Entries,
                                                          bool Clause64 = false) {
  // The tuples themselves stay at their defaults, since only their number decides where the
  // constants go.
  ClauseDescription D;
  D.Header = Clause64 ? 0xFull << 35 : 0;
  D.NumTuples = T;
  D.Entries = Entries;
  ClauseImage Image;
  SmallVector<ClauseFixup, 32> Fixups;
  layoutClause(D, Image, Fixups);
  std::vector<std::pair<unsigned, unsigned>> Out;
  for (const ClauseFixup &F : Fixups)
    Out.push_back({F.Kind, 8u * F.HalfWord});
  // Sorting by kind and then offset makes the comparison independent of the order of emission.
  // Expected lists must therefore be written in that order, by the numeric value of the kind.
  std::sort(Out.begin(), Out.end());
  return Out;
}

using Fixups = std::vector<std::pair<unsigned, unsigned>>;

TEST(ClauseFormatTest, FixupsOfEachEntryPosition) {
  const unsigned PC = PCRelFixupDistance;
  // One tuple: a 64-bit entry and a pair in the first constant word.
  EXPECT_EQ(constantFixups(1, {entry(false), entry(false)}, true),
            (Fixups{{fixup_R_SARVOTH_L56, 16}, {fixup_R_SARVOTH_L04, 24}, {fixup_R_SARVOTH_H60, 24}}));
  // Going by the numbers in their names, the five pieces add up to 28 + 28 + 4 + 28 + 32 = 120
  // bits, which is a word without its 8-bit tag. The second entry begins in the upper half-word,
  // at byte 24.
  EXPECT_EQ(constantFixups(1, {entry(true), entry(true)}),
            (Fixups{{fixup_R_SARVOTH_LL28, 16}, {fixup_R_SARVOTH_LH28, 16}, {fixup_R_SARVOTH_LH04, 24},
                    {fixup_R_SARVOTH_HL28, 24}, {fixup_R_SARVOTH_HH32, 24}}));
  // A kind-1 second entry after a kind-3 first one adds M_7_3; pc-relative
  // entries take the twins.
  EXPECT_EQ(constantFixups(1, {entry(true, 3), entry(true, 1)}),
            (Fixups{{fixup_R_SARVOTH_LL28 + PC, 16}, {fixup_R_SARVOTH_M_7_3 + PC, 16},
                    {fixup_R_SARVOTH_LH28 + PC, 16}, {fixup_R_SARVOTH_LH04 + PC, 24},
                    {fixup_R_SARVOTH_HL28 + PC, 24}, {fixup_R_SARVOTH_HH32 + PC, 24}}));
  // Embedded slots: in the last tuple word for 3 and 6 tuples, across the
  // last two for 5 and 8.
  EXPECT_EQ(constantFixups(3, {entry(false)}, true), (Fixups{{fixup_R_SARVOTH_L56, 32}, {fixup_R_SARVOTH_L04, 40}}));
  // Six tuples take five words, so the slot is in word 4, which starts at byte 64.
  EXPECT_EQ(constantFixups(6, {entry(true)}),
            (Fixups{{fixup_R_SARVOTH_LL28, 64}, {fixup_R_SARVOTH_LH28, 64}, {fixup_R_SARVOTH_LH04, 72}}));
  // Five tuples take four words. The offsets 40 and 56 are the upper half-words of words 2 and 3,
  // so a single constant is patched in two places.
  EXPECT_EQ(constantFixups(5, {entry(false)}, true),
            (Fixups{{fixup_R_SARVOTH_EC0_H15, 40}, {fixup_R_SARVOTH_EC0_H45, 56}}));
  // The pair form over the last two of six words: one piece in word 4 at byte 72 and two in word 5
  // at byte 88.
  EXPECT_EQ(constantFixups(8, {entry(true)}),
            (Fixups{{fixup_R_SARVOTH_EC0_H15, 72}, {fixup_R_SARVOTH_EC0_HL13, 88}, {fixup_R_SARVOTH_EC0_HH32, 88}}));
}

TEST(ClauseFormatTest, EmbeddedSlotFieldsByPairingKind) {
  const std::pair<unsigned, unsigned> Fields[4] = {{0, 0}, {2, 0}, {5, 0}, {7, 2}};
  for (unsigned T : {3u, 6u})
    for (unsigned Kind = 0; Kind < 4; ++Kind) {
      ClauseEntry E = entry(true, Kind);
      ClauseDescription D;
      D.NumTuples = T;
      // E serves as a list of one entry and has to stay alive until layoutClause has returned.
      D.Entries = E;
      ClauseImage Image;
      SmallVector<ClauseFixup, 8> Fixups;
      layoutClause(D, Image, Fixups);
      // First bit of the last tuple word: 256 for three tuples and 512 for six. The two 5-bit
      // reads below overlap in bit 72, which is zero in all four expected rows.
      unsigned Word = 128 * (getClauseWords(T) - 1);
      EXPECT_EQ(Image.getBits(Word + 68, 5), Fields[Kind].first) << T << " " << Kind;
      EXPECT_EQ(Image.getBits(Word + 72, 5), Fields[Kind].second) << T << " " << Kind;
    }
}

TEST(ClauseFormatTest, PairAdjustments) {
  // Marks the value as one that is not known yet, so its nibbles cannot enter the adjustment. The
  // rows with symbol and with B show the difference.
  auto symbol = [](ClauseEntry E) {
    E.Symbol = true;
    return E;
  };
  // B's top nibble 9 and bits 28-31 equal to 6.
  const uint64_t B = 0x9000000060000000;
  struct AdjustCase {
    ClauseEntry A, B;
    // -1 stands for a field that is not set, which is different from 0. With kinds 1 and 0, field
    // 0 is 1 for a symbol and 1 + 9 = 10 for B. With kinds 3 and 0 it is 7 for a symbol, and 7 + 9
    // wraps in four bits to 0 for B, while field 2 goes from 0 to 6.
    int Fields[4]; // bits 64, 124, 32, 92
  } Cases[] = {
      {entry(true, 0), entry(true, 1), {-1, -1, -1, -1}},
      {entry(true, 1), entry(true, 1), {2, 0, -1, -1}},
      {entry(true, 1), entry(true, 3), {6, 0, -1, -1}},
      {entry(true, 2), entry(true, 1), {5, 0, -1, -1}},
      {entry(true, 3), entry(true, 1), {7, 0, -1, -1}},
      {entry(true, 3), entry(true, 2, B), {7, 0, 7, -1}},
      {entry(true, 3), entry(true, 3), {7, 0, 2, 0}},
      {entry(true, 1), symbol(entry(true, 0)), {1, -1, -1, -1}},
      {entry(true, 2), symbol(entry(true, 0)), {4, -1, -1, -1}},
      {entry(true, 3), symbol(entry(true, 0)), {7, -1, 0, -1}},
      {entry(true, 1), entry(true, 0, B), {10, -1, -1, -1}},
      {entry(true, 2), entry(true, 0, B), {13, -1, -1, -1}},
      {entry(true, 3), entry(true, 0, B), {0, -1, 6, -1}},
  };
  for (const AdjustCase &C : Cases) {
    ClauseEntry BE = C.B;
    // getPairAdjustment takes these nibbles from the entry's own fields, so they are filled in
    // from the value first. B gives 9 for bits 60 to 63 and 6 for bits 28 to 31; entries without a
    // value give 0 for both.
    BE.TopNibble = uint8_t(BE.Values[0].Bits >> 60);
    BE.Nibble28 = uint8_t(BE.Values[0].Bits >> 28 & 15);
    PairAdjustment Adjust = getPairAdjustment(C.A, BE, false);
    for (unsigned I = 0; I < 4; ++I)
      EXPECT_EQ(Adjust.Field[I], C.Fields[I]) << "kA " << unsigned(C.A.PairingKind) << " kB "
                                              << unsigned(BE.PairingKind) << " field " << I;
    // The 32-bit fields do not exist in 64-bit clauses.
    PairAdjustment Wide = getPairAdjustment(C.A, BE, true);
    EXPECT_EQ(Wide.Field[2], -1);
    EXPECT_EQ(Wide.Field[3], -1);
  }
}

} // namespace
