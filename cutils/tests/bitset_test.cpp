// Bit sets: ranges, searches in both directions and counts, on one word and on word arrays.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "cutils_bitset.h"

namespace {

TEST(BitsetSingle, InitRange) {
  // Covers the limits of one word: {30, 4} is cut off at bit 31, a count of 32 or more gives all
  // ones whatever the start, and a shorter range starting at 32 or above gives 0.
  struct {
    int32_t first, count;
    uint32_t expected;
  } cases[] = {
      {0, 0, 0x0u},         {0, 1, 0x1u},        {4, 4, 0xf0u},         {28, 4, 0xf0000000u},
      {30, 4, 0xc0000000u}, {0, 31, 0x7fffffffu}, {1, 31, 0xfffffffeu}, {0, 32, 0xffffffffu},
      {17, 32, 0xffffffffu}, {40, 33, 0xffffffffu}, {32, 1, 0x0u},      {35, 2, 0x0u},
  };
  for (auto &c : cases) {
    // A nonzero pattern beforehand shows that the call overwrites the whole word and does not just
    // set bits.
    uint32_t word = 0x5a5a5a5a;
    cutils_bitsetp_init_range_single(&word, c.first, c.count);
    EXPECT_EQ(word, c.expected) << "first " << c.first << " count " << c.count;
  }
}

TEST(BitsetSingle, FirstAndNext) {
  EXPECT_EQ(cutils_bitsetp_first_single(0), -1);
  EXPECT_EQ(cutils_bitsetp_first_single(0x80000000u), 31);
  EXPECT_EQ(cutils_bitsetp_first_single(0x00010100u), 8);
  const uint32_t w = 0x80010101u;
  std::vector<int32_t> seen;
  // The search is strictly above p, so it starts from -1 to include bit 0.
  for (int32_t p = cutils_bitsetp_next_single(w, -1); p != -1; p = cutils_bitsetp_next_single(w, p))
    seen.push_back(p);
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 8, 16, 31}));
  // After bit 31 nothing is left, even in a full word.
  EXPECT_EQ(cutils_bitsetp_next_single(0xffffffffu, 31), -1);
  EXPECT_EQ(cutils_bitsetp_next_single(0xffffffffu, 30), 31);
}

// The multi-word operations against a std::set model over a few irregular patterns.
class BitsetMulti : public ::testing::TestWithParam<std::set<int32_t>> {};

TEST_P(BitsetMulti, SearchesAndCountsMatchTheModel) {
  const uint32_t kWords = 4;
  uint32_t words[kWords] = {};
  const std::set<int32_t> &bits = GetParam();
  for (int32_t b : bits)
    words[b / 32] |= 1u << (b % 32);

  EXPECT_EQ(cutils_bitsetp_count_multi(words, kWords), (int32_t)bits.size());
  EXPECT_EQ(cutils_bitsetp_first_multi(words, kWords), bits.empty() ? -1 : *bits.begin());
  EXPECT_EQ(cutils_bitsetp_last_multi(words, kWords), bits.empty() ? -1 : *bits.rbegin());
  // Runs from -1, which must find bit 0, to 127, the last bit of the four words, after which the
  // answer must be -1. upper_bound gives the model's first element strictly above p.
  for (int32_t p = -1; p < 32 * (int32_t)kWords; ++p) {
    auto above = bits.upper_bound(p);
    EXPECT_EQ(cutils_bitsetp_next_multi(words, p, kWords), above == bits.end() ? -1 : *above)
        << "next after " << p;
  }
  // The search is strictly below p, so it goes up to 128 to let bit 127 be found.
  for (int32_t p = 0; p <= 32 * (int32_t)kWords; ++p) {
    auto below = bits.lower_bound(p);
    int32_t expected = below == bits.begin() ? -1 : *std::prev(below);
    EXPECT_EQ(cutils_bitsetp_prev_multi(words, p), expected) << "prev before " << p;
  }
}

// The patterns include the empty set, the lowest and highest bit alone, and the neighbours 31 and
// 32 across a word boundary.
INSTANTIATE_TEST_SUITE_P(Patterns, BitsetMulti,
                         ::testing::Values(std::set<int32_t>{}, std::set<int32_t>{0},
                                           std::set<int32_t>{127}, std::set<int32_t>{31, 32},
                                           std::set<int32_t>{5, 63, 64, 100, 126},
                                           std::set<int32_t>{1, 2, 3, 33, 65, 97}));

TEST(BitsetMultiEdges, WordCountBoundsTheSearch) {
  // The only set bit is bit 32, in the second word, so a word count of 0 or 1 must hide it.
  const uint32_t words[2] = {0, 0x1u};
  EXPECT_EQ(cutils_bitsetp_first_multi(words, 0), -1);
  EXPECT_EQ(cutils_bitsetp_count_multi(words, 0), 0);
  EXPECT_EQ(cutils_bitsetp_first_multi(words, 1), -1);
  EXPECT_EQ(cutils_bitsetp_next_multi(words, 31, 1), -1) << "(31 + 1) / 32 is not below 1";
  EXPECT_EQ(cutils_bitsetp_next_multi(words, 31, 2), 32);
  EXPECT_EQ(cutils_bitsetp_last_multi(words, 1), -1);
}

TEST(BitsetMultiEdges, InitRangeSetsExactlyTheRange) {
  struct {
    int32_t first, count;
  } cases[] = {{3, 5}, {0, 96}, {31, 2}, {40, 0}, {60, 36}, {64, 32}, {95, 1}, {10, 500}};
  for (auto &c : cases) {
    // Leftover bits in all three words reveal any word that the call fails to write.
    uint32_t words[3] = {0xdeadbeef, 0xdeadbeef, 0xdeadbeef};
    cutils_bitsetp_init_range_multi(words, c.first, c.count, 3);
    for (int32_t b = 0; b < 96; ++b) {
      bool set = (words[b / 32] >> (b % 32)) & 1;
      EXPECT_EQ(set, b >= c.first && b < c.first + c.count)
          << "bit " << b << " of range " << c.first << "+" << c.count;
    }
  }
}

} // namespace
