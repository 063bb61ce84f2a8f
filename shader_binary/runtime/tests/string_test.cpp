// Counted strings: ordering, prefixes and pool-allocated copies.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "cmpbe_string.h"
#include "test_allocator.h"

using cmpbe_test::PoolFixture;
using cmpbe_test::TestAllocator;

namespace {

// Passes the sizes explicitly, so bytes after an embedded NUL still reach the comparison.
int compare(const std::string &a, const std::string &b) {
  return cmpbe_string_compare(a.data(), int32_t(a.size()), b.data(), int32_t(b.size()));
}

TEST(CmpbeStringTest, CompareOrdersUnsignedBytesWithPrefixFirst) {
  struct Case {
    std::string a, b;
    int expected;
  };
  // The 0x7f and 0x80 rows would swap results if bytes were compared as signed char. In "a\x80z"
  // against "a\x7fzzz" the second byte decides before length matters. The last row needs explicit
  // sizes of 3: built from plain literals, both strings would stop at the NUL and compare equal.
  const Case cases[] = {
      {"abc", "abc", 0},       {"ab", "abc", -1},         {"abc", "ab", 1},
      {"", "a", -1},           {"", "", 0},               {"abd", "abc", 1},
      {"\x7f", "\x80", -1},    {"\x80", "\x7f", 1},       {"a\x80z", "a\x7fzzz", 1},
      {std::string("a\0b", 3), std::string("a\0c", 3), -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(compare(c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';

  // Non-positive lengths are empty strings; two empties at different addresses are equal.
  EXPECT_EQ(cmpbe_string_compare("x", 0, "y", 0), 0);
  EXPECT_EQ(cmpbe_string_compare("x", -1, "", 0), 0);
  // Length -3 counts as empty and sorts before "a"; comparing the bytes 'x' and 'a' would give 1
  // instead.
  EXPECT_EQ(cmpbe_string_compare("x", -3, "a", 1), -1);
}

TEST(CmpbeStringTest, ComparePrefix) {
  cmpbe_string s = cmpbe_string_from_cstr("-cl-std=CL1.2");
  EXPECT_EQ(s.len, 13);
  EXPECT_EQ(cmpbe_string_compare_prefix(s, "-cl-std=", 8), 0);
  EXPECT_EQ(cmpbe_string_compare_prefix(s, "-cl-s", 5), 0);
  // The fifth byte decides here, 's' against 'z' and then 's' against 'a'; just the sign of the
  // result is checked.
  EXPECT_LT(cmpbe_string_compare_prefix(s, "-cl-z", 5), 0);
  EXPECT_GT(cmpbe_string_compare_prefix(s, "-cl-a", 5), 0);
  // All 13 bytes of s match, but the prefix has 22, so the answer is -1 and not a match.
  EXPECT_EQ(cmpbe_string_compare_prefix(s, "-cl-std=CL1.2 and more", 22), -1) << "shorter than the prefix";
  // A negative length fails even against the empty prefix, which the ordinary string on the next
  // line matches.
  EXPECT_EQ(cmpbe_string_compare_prefix(cmpbe_string{"abc", -1}, "", 0), -1) << "negative length";
  EXPECT_EQ(cmpbe_string_compare_prefix(s, "", 0), 0);
}

TEST(CmpbeStringTest, DupCopiesStopsAtNulAndMarksNullSource) {
  PoolFixture f(64);
  const char *copy = cmpbe_string_dup(&f.pool, "kernel_main", 6);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "kernel");

  // The array has no terminator, so the length 5 is the sole bound on reading. Copying stops at
  // the NUL, and the six bytes compared (5 plus a terminator) must be zero after "ab", although
  // the test allocator fills new blocks with 0xa5.
  const char source[] = {'a', 'b', '\0', 'c', 'd'};
  const char *stopped = cmpbe_string_dup(&f.pool, source, 5);
  ASSERT_NE(stopped, nullptr);
  EXPECT_EQ(std::memcmp(stopped, "ab\0\0\0\0", 6), 0);

  // The marker has six characters, so the length of 4 does not cut it.
  EXPECT_STREQ(cmpbe_string_dup(&f.pool, nullptr, 4), "<null>");
  TestAllocator::failAfter = 0;
  EXPECT_EQ(cmpbe_string_dup(&f.pool, nullptr, 100), nullptr) << "after a pool failure";
  EXPECT_EQ(cmpbe_string_dup(&f.pool, "a", 1), nullptr);
}

TEST(CmpbeStringTest, CopyFixedAndConcat) {
  PoolFixture f(64);
  cmpbe_string copy = cmpbe_string_copy(&f.pool, "sampler");
  ASSERT_NE(copy.ptr, nullptr);
  EXPECT_EQ(std::string(copy.ptr, size_t(copy.len)), "sampler");

  cmpbe_string fixed = cmpbe_string_copy_fixed(&f.pool, "ab", 4);
  ASSERT_NE(fixed.ptr, nullptr);
  // The length is the 4 asked for, not the 2 characters of the source; the rest is zero filled.
  EXPECT_EQ(fixed.len, 4);
  EXPECT_EQ(std::memcmp(fixed.ptr, "ab\0\0", 4), 0);
  cmpbe_string cut = cmpbe_string_copy_fixed(&f.pool, "abcdef", 3);
  EXPECT_EQ(std::string(cut.ptr, size_t(cut.len)), "abc");

  cmpbe_string joined = {nullptr, 0};
  // Takes 4 bytes of "main!", which drops the '!', and puts "kernel_" in front: 7 + 4 = 11.
  ASSERT_EQ(cmpbe_string_concat(&f.pool, "main!", 4, "kernel_", &joined), 1);
  EXPECT_EQ(joined.len, 11);
  EXPECT_STREQ(joined.ptr, "kernel_main");

  // The 100-byte inputs below cannot fit a 64-byte block, so the pool must turn to the allocator,
  // which now refuses. A failed concat leaves its output argument alone, while the copies return a
  // null pointer with length 0.
  TestAllocator::failAfter = 0;
  cmpbe_string untouched = {"keep", 4};
  EXPECT_EQ(cmpbe_string_concat(&f.pool, "x", 1, std::string(100, 'p').c_str(), &untouched), 0);
  EXPECT_STREQ(untouched.ptr, "keep");
  EXPECT_EQ(untouched.len, 4);
  cmpbe_string failed = cmpbe_string_copy(&f.pool, std::string(100, 'q').c_str());
  EXPECT_EQ(failed.ptr, nullptr);
  EXPECT_EQ(failed.len, 0);
  failed = cmpbe_string_copy_fixed(&f.pool, "x", 200);
  EXPECT_EQ(failed.ptr, nullptr);
  EXPECT_EQ(failed.len, 0);
}

} // namespace
