// Swizzle legality and the filling of unused lanes.
#include "lir_swizzle_legal.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lir_build.h"
#include "lir_test_fixture.h"

namespace {

using namespace lir_test;

// Lanes past the end of the list stay unused, as does a listed -1. The list must fit the swizzle's
// 16 lanes, since nothing here cuts it off.
lir_swizzle lanes(std::vector<int> values) {
  lir_swizzle s = lir_swizzle_undef();
  for (size_t i = 0; i < values.size(); ++i)
    s.lane[i] = static_cast<int8_t>(values[i]);
  return s;
}

std::vector<int> first(const lir_swizzle &s, uint32_t n) { return std::vector<int>(s.lane, s.lane + n); }

lir_type ints(uint32_t width, uint32_t count) { return lir_type_make(lir_kind_int, width, count); }

// For 8 and 16 bits, each result half must read from a single source half, and lanes at the same
// place in the two halves must read the same offset. So {0, -1, -1, -1, 1} fails in 16 bits: lane
// 0 reads offset 0 and lane 4 reads offset 1. For 8 bits, each pair of lanes must also read an
// even byte and the one after it.
TEST(LirSwizzleLegal, Cases) {
  struct Case {
    const char *what;
    uint32_t width, count, source;
    std::vector<int> lanes;
    int legal;
  } cases[] = {
      {"32-bit reversal, whatever the source", lir_width_32, 4, 1, {3, 2, 1, 0}, 1},
      {"64-bit reversal", lir_width_64, 2, 1, {1, 0}, 1},
      {"16-bit halves swapped", lir_width_16, 8, 8, {4, 5, 6, 7, 0, 1, 2, 3}, 1},
      {"16-bit low half reads both halves", lir_width_16, 2, 8, {0, 4}, 0},
      {"16-bit mirror lanes unrelated", lir_width_16, 8, 8, {0, -1, -1, -1, 1}, 0},
      {"16-bit beyond the source", lir_width_16, 2, 2, {1, 2}, 0},
      {"8-bit swapped pair", lir_width_8, 2, 16, {1, 0}, 0},
      {"8-bit aligned pair", lir_width_8, 2, 16, {2, 3}, 1},
      {"8-bit pair not consecutive", lir_width_8, 2, 16, {2, 5}, 0},
      {"8-bit odd lane alone reading an even byte", lir_width_8, 2, 16, {-1, 2}, 0},
      {"8-bit halves mirrored pairs", lir_width_8, 16, 16, {8, 9, -1, -1, -1, -1, -1, -1, 0, 1}, 1},
      {"8-bit halves from different pairs", lir_width_8, 16, 16, {8, 9, -1, -1, -1, -1, -1, -1, 2, 3}, 0},
      {"8-bit beyond the source", lir_width_8, 2, 4, {4, 5}, 0},
      {"no lanes", lir_width_8, 0, 0, {}, 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(lir_swizzle_is_legal(lanes(c.lanes), ints(c.width, c.count), c.source), c.legal) << c.what;
}

TEST(LirSwizzleLegal, CheckAnswersTheSourceCountAnEightBitSwizzleNeeds) {
  lir_type bytes2 = ints(lir_width_8, 2);
  lir_swizzle reads5 = lanes({4, 5});
  // Starts at a value no call should answer, so a call that leaves it untouched cannot pass.
  uint32_t needed = 99;
  // Reading byte 5 takes a source of six. With an out pointer, four lanes are accepted on
  // condition that the caller widens the source to the answer; without one, the same swizzle is
  // refused.
  EXPECT_EQ(lir_swizzle_check(reads5, bytes2, 4, 1, &needed), 1);
  EXPECT_EQ(needed, 6u);
  EXPECT_EQ(lir_swizzle_check(reads5, bytes2, 4, 1, nullptr), 0);
  EXPECT_EQ(lir_swizzle_check(reads5, bytes2, 6, 1, &needed), 1);
  // The earlier 6 is overwritten with 0, which means the source is already wide enough.
  EXPECT_EQ(needed, 0u);
  // Without the range check only the half and pair rules count.
  EXPECT_EQ(lir_swizzle_check(reads5, bytes2, 4, 0, nullptr), 1);
  // {5, 4} breaks the pair rule. No wider source would help, so no count is asked for.
  EXPECT_EQ(lir_swizzle_check(lanes({5, 4}), bytes2, 16, 0, &needed), 0);
  EXPECT_EQ(needed, 0u);
  // 16-bit lanes beyond the source stay illegal even with an out pointer.
  EXPECT_EQ(lir_swizzle_check(lanes({2}), ints(lir_width_16, 1), 2, 1, &needed), 0);
}

// A filled lane must keep the swizzle legal, so used lanes decide their neighbours. In the
// diagonal case lane 2 reads 4, which gives its partner lane 3 a 5 and its mirror lane 10 a 12.
// Lane 9 reads 11, which gives lane 8 a 10 and lanes 0 and 1 the bytes 2 and 3. With no lane used,
// bytes alternate 0, 1 because an odd lane may not read an even byte.
TEST(LirSwizzleLegal, FillsUnusedLanes) {
  struct Case {
    const char *what;
    uint32_t width, count;
    std::vector<int> lanes, want;
  } cases[] = {
      {"8-bit, none used", lir_width_8, 6, {}, {0, 1, 0, 1, 0, 1}},
      {"16-bit, none used", lir_width_16, 4, {}, {0, 0, 0, 0}},
      {"32-bit takes the first used", lir_width_32, 4, {-1, 3, -1, 1}, {3, 3, 3, 1}},
      {"8-bit pair partner", lir_width_8, 4, {-1, 5, 2, -1}, {4, 5, 2, 3}},
      {"8-bit mirror lanes across halves", lir_width_8, 12, {2, 3, -1, -1, -1, -1, -1, -1, 10, 11},
       {2, 3, 2, 3, 2, 3, 2, 3, 10, 11, 10, 11}},
      {"8-bit diagonal lane across halves", lir_width_8, 16, {-1, -1, 4, -1, -1, -1, -1, -1, -1, 11},
       {2, 3, 4, 5, 4, 5, 4, 5, 10, 11, 12, 13, 12, 13, 12, 13}},
      {"16-bit mirror lane and second", lir_width_16, 8, {-1, 1, -1, -1, 4}, {0, 1, 1, 1, 4, 5, 5, 5}},
  };
  for (const Case &c : cases) {
    lir_swizzle s = lanes(c.lanes);
    lir_swizzle_fill_unused(&s, c.width, c.count);
    EXPECT_EQ(first(s, c.count), c.want) << c.what;
  }
}

// Paired means that both lanes of each pair read the same byte: {3, 3, 1, 1} does, {3, 3, 1, 2}
// does not. A last lane without a partner passes, and so does the 16-bit swizzle, though its lanes
// differ.
TEST(LirSwizzleLegal, BytesPaired) {
  EXPECT_EQ(lir_swizzle_bytes_paired(lanes({3, 3, 1, 1}), ints(lir_width_8, 4)), 1);
  EXPECT_EQ(lir_swizzle_bytes_paired(lanes({3, 3, 1, 2}), ints(lir_width_8, 4)), 0);
  EXPECT_EQ(lir_swizzle_bytes_paired(lanes({3, 3, 1}), ints(lir_width_8, 3)), 1);
  EXPECT_EQ(lir_swizzle_bytes_paired(lanes({3}), ints(lir_width_8, 1)), 1);
  EXPECT_EQ(lir_swizzle_bytes_paired(lanes({3, 2}), ints(lir_width_16, 2)), 1);
}

// A random 8- or 16-bit swizzle that reads each result half from one source half, mostly with pairs in place, so
// that a good share are legal.
lir_swizzle randomSwizzle(std::mt19937 &rng, uint32_t width, uint32_t count) {
  uint32_t m = lir_width_class_max_count(width), half = m / 2;
  // One source half is drawn for each result half and kept for all its lanes, so the half rule
  // holds by construction.
  uint32_t source[2] = {static_cast<uint32_t>(rng() % 2) * half, static_cast<uint32_t>(rng() % 2) * half};
  lir_swizzle s = lir_swizzle_undef();
  for (uint32_t i = 0; i < count; ++i) {
    if (rng() % 3 == 0)
      continue;
    uint32_t side = i >= half;
    // For bytes, i & 1 gives even lanes even offsets and odd lanes odd ones. Partners still draw
    // their pairs separately, so some swizzles break the pair rule.
    uint32_t offset = width == lir_width_8 ? (rng() % (half / 2)) * 2 + (i & 1) : rng() % half;
    // About half the time an upper lane repeats the offset of its mirror lane, because independent
    // draws would seldom agree. The remainder drops the source half: with halves of 8, a lane
    // reading 13 gives offset 5.
    if (rng() % 2 && i >= half && s.lane[i - half] >= 0)
      offset = static_cast<uint32_t>(s.lane[i - half]) % half;
    s.lane[i] = static_cast<int8_t>(source[side] + offset);
  }
  return s;
}

TEST(LirSwizzleLegal, FillingKeepsLegalAndNeededWidensTheSource) {
  // The fixed seed makes each run test the same samples.
  std::mt19937 rng(74);
  uint32_t legal = 0, widened = 0;
  for (int sample = 0; sample < 20000; ++sample) {
    // Draws 0 or 1, taken as the 8-bit and 16-bit width classes; the checks below treat everything
    // that is not 8-bit as 16-bit.
    uint32_t width = rng() % 2;
    uint32_t count = 1 + rng() % lir_width_class_max_count(width);
    uint32_t source = 1 + rng() % lir_width_class_max_count(width);
    lir_type type = ints(width, count);
    lir_swizzle s = randomSwizzle(rng, width, count);
    std::string where = "width " + std::to_string(width) + " count " + std::to_string(count) + " source " +
                        std::to_string(source) + " sample " + std::to_string(sample);
    if (lir_swizzle_is_legal(s, type, source)) {
      ++legal;
      // Filling works on a copy, because the checks further down need the swizzle with its unused
      // lanes. It is not told the source count, yet its result must stay legal for that source.
      lir_swizzle filled = s;
      lir_swizzle_fill_unused(&filled, width, count);
      EXPECT_EQ(lir_swizzle_is_legal(filled, type, source), 1) << where;
      for (uint32_t i = 0; i < count; ++i)
        ASSERT_GE(filled.lane[i], 0) << where;
    }
    uint32_t needed = 0;
    int answer = lir_swizzle_check(s, type, source, 1, &needed);
    // 8-bit lanes beyond the source only ask for a wider source; 16-bit ones make the swizzle illegal.
    if (width == lir_width_8)
      EXPECT_EQ(answer, lir_swizzle_check(s, type, source, 0, nullptr)) << where;
    else
      EXPECT_EQ(answer, lir_swizzle_is_legal(s, type, source)) << where;
    // The count asked for must be the smallest that works: legal at that count and illegal at one
    // less.
    if (answer && needed) {
      ++widened;
      EXPECT_EQ(width, lir_width_8) << where;
      EXPECT_EQ(lir_swizzle_is_legal(s, type, needed), 1) << where;
      EXPECT_EQ(lir_swizzle_is_legal(s, type, needed - 1), 0) << where;
    } else if (answer) {
      EXPECT_EQ(lir_swizzle_is_legal(s, type, source), 1) << where;
    }
  }
  // These floors make sure the random swizzles reach both branches often enough for their checks
  // to mean something.
  EXPECT_GT(legal, 2000u);
  EXPECT_GT(widened, 500u);
}

class LirSwizzleNode : public IrTest {};

TEST_F(LirSwizzleNode, TakesTheTypesFromTheNode) {
  uint8_t bytes[4] = {1, 2, 3, 4};
  lir_node *source = lir_build_const_bytes(ctx, block, ints(lir_width_8, 4), 4, bytes);
  ASSERT_NE(source, nullptr);
  uint32_t words[4];
  lir_swizzle_to_words(lanes({4, 5}), words);
  lir_node *x = node(block, LIR_OP_SWIZZLE, ints(lir_width_8, 2), {source});
  ASSERT_NE(x, nullptr);
  memcpy(x->payload, words, sizeof words);
  EXPECT_EQ(lir_node_swizzle_is_legal(x), 0); // reads byte 5 of four
  // The last argument 0 turns the range check off, so {4, 5} passes on the pair rule alone. With
  // 1, {2, 3} has to fit the four bytes, and does.
  EXPECT_EQ(lir_swizzle_is_legal_for_node(lanes({4, 5}), x, 0), 1);
  EXPECT_EQ(lir_swizzle_is_legal_for_node(lanes({2, 3}), x, 1), 1);
  EXPECT_EQ(lir_node_swizzle_bytes_paired(x), 0);
  lir_swizzle_to_words(lanes({2, 2}), words);
  memcpy(x->payload, words, sizeof words);
  // Being paired and being legal are separate questions: {2, 2} repeats one byte, but its odd lane
  // reads an even byte.
  EXPECT_EQ(lir_node_swizzle_bytes_paired(x), 1);
  EXPECT_EQ(lir_node_swizzle_is_legal(x), 0); // the pair rule
}

} // namespace
