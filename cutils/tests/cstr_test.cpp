// Bounded string functions, including their fatal messages.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "cutils_cstr.h"

namespace {

TEST(CstrLen, StopsAtTheLimit) {
  EXPECT_EQ(cutils_cstr_len("hello", 10), 5u);
  EXPECT_EQ(cutils_cstr_len("hello", 3), 3u);
  EXPECT_EQ(cutils_cstr_len("hello", 0), 0u);
  EXPECT_EQ(cutils_cstr_len("", 5), 0u);
  // With no terminator in the array, the limit is the only thing that stops the scan at its end.
  const char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(cutils_cstr_len(unterminated, sizeof(unterminated)), 4u);
}

// Results are exactly -1, 0 or 1, so a bare byte difference would fail. "\x80" ranks above "\x7f"
// because 128 > 127; as signed chars the order would flip. "ab" and "abc" are equal up to 2
// characters but differ at 3, where the terminator meets 'c'.
TEST(CstrStrncmp, ComparesUnsignedBytesUpToTheLimit) {
  struct {
    const char *a, *b;
    size_t limit;
    int expected;
  } cases[] = {
      {"abc", "abc", 10, 0},   {"abc", "abd", 10, -1},  {"abd", "abc", 10, 1},
      {"abc", "abd", 2, 0},    {"ab", "abc", 10, -1},   {"abc", "ab", 10, 1},
      {"ab", "abc", 2, 0},     {"ab", "abc", 3, -1},    {"x", "y", 0, 0},
      {"\x80", "\x7f", 1, 1},  {"a\0x", "a\0y", 4, 0}, {"", "", 1, 0},
  };
  for (auto &c : cases)
    EXPECT_EQ(cutils_cstr_strncmp(c.a, c.b, c.limit), c.expected)
        << "\"" << c.a << "\" vs \"" << c.b << "\" limit " << c.limit;
}

TEST(CstrStrchr, FindsBytesAndTheTerminator) {
  const char *s = "hello";
  EXPECT_EQ(cutils_cstr_strchr(s, 'l'), s + 2);
  EXPECT_EQ(cutils_cstr_strchr(s, 'h'), s);
  EXPECT_EQ(cutils_cstr_strchr(s, 0), s + 5);
  EXPECT_EQ(cutils_cstr_strchr(s, 'z'), nullptr);
  const char high[] = "a\xe9z";
  // 0xe9 arrives as the int 233, while a signed char holds that byte as a negative number; the
  // match works only if both sides are reduced to bytes.
  EXPECT_EQ(cutils_cstr_strchr(high, 0xe9), high + 1);
  EXPECT_EQ(cutils_cstr_strchr(high, 0x100 + 'z'), high + 2) << "the character is taken as a byte";
}

TEST(CstrStrncpy, CopiesTheTerminatorOnlyWhenTheSourceEndsBeforeTheLimit) {
  char dst[8];
  memset(dst, '#', sizeof(dst));
  EXPECT_EQ(cutils_cstr_strncpy(dst, sizeof(dst), "abc", 10), dst);
  // The '#' after the terminator must survive: unlike the C library's strncpy, the rest of the
  // destination is not filled with zeros.
  EXPECT_EQ(std::string(dst, 5), std::string("abc\0#", 5));

  memset(dst, '#', sizeof(dst));
  cutils_cstr_strncpy(dst, sizeof(dst), "abcdef", 4);
  EXPECT_EQ(std::string(dst, 5), "abcd#") << "exactly limit characters, unterminated";

  memset(dst, '#', sizeof(dst));
  cutils_cstr_strncpy(dst, 4, "abc", 4); // 3 characters and the terminator fit exactly
  EXPECT_EQ(std::string(dst, 5), std::string("abc\0#", 5));
  cutils_cstr_strncpy(dst, 0, "abc", 0); // nothing to copy
}

TEST(CstrStrncat, AppendsBoundedAndTerminates) {
  char dst[10] = "ab";
  EXPECT_EQ(cutils_cstr_strncat(dst, sizeof(dst), "cdef", 2), dst);
  EXPECT_STREQ(dst, "abcd");
  cutils_cstr_strncat(dst, sizeof(dst), "efghi", 100);
  EXPECT_STREQ(dst, "abcdefghi"); // 9 characters and the terminator: exactly full
  char one[4] = {'x', 0, '#', '#'};
  // A limit of 0 appends nothing, and the bytes behind the terminator stay untouched.
  cutils_cstr_strncat(one, sizeof(one), "zzz", 0);
  EXPECT_EQ(std::string(one, 4), std::string("x\0##", 4));
}

// The fatal paths print one message in the error channel's format and end the process.
std::string fatalPattern(int line, const char *function, const std::string &message) {
  // The reported source line is part of the expected text, so if a check moves in
  // vesk_cutils_cstr.cpp, the numbers passed in by the tests must follow.
  std::string literal = "==>[ERROR] (@) CUTILS: In file: cutils/cstr/src/vesk_cutils_cstr.cpp  line: " +
                        std::to_string(line) + " " + function + "\n" + message + "\n";
  std::string pattern;
  // Turns the literal into a regular expression: special characters get a backslash and '@'
  // becomes a wildcard, so "(@)" turns into "\([^)]*\)". A message containing '@' would have it
  // treated as a wildcard as well.
  for (char c : literal) {
    if (c == '@')
      pattern += "[^)]*"; // the thread's name
    else if (strchr("\\^$.|?*+()[]{}", c))
      pattern += std::string("\\") + c;
    else
      pattern += c;
  }
  return pattern;
}

// "abcd" needs five bytes with its terminator, and dst has four. In the second case the limit of 3
// also cuts the text quoted in the message, hence "abc". EXPECT_DEATH runs the call in a child
// process, so the test itself goes on.
TEST(CstrDeathTest, StrncpyIntoATooSmallDestinationIsFatal) {
  char dst[4];
  EXPECT_DEATH(cutils_cstr_strncpy(dst, sizeof(dst), "abcd", 10),
               fatalPattern(1482, "cutils_cstr_strncpy",
                            "The destination buffer is not big enough to copy \"abcd\""));
  EXPECT_DEATH(cutils_cstr_strncpy(dst, 2, "abcdef", 3),
               fatalPattern(1482, "cutils_cstr_strncpy",
                            "The destination buffer is not big enough to copy \"abc\""));
}

// The rows pin the order of the checks: size, null pointer, terminator, then room. A null pointer
// with size 0 therefore reports the size. In the last row "ab" plus "xy" plus the terminator needs
// 5 bytes of 4.
TEST(CstrDeathTest, StrncatChecksItsDestinationInOrder) {
  char unterminated[3] = {'a', 'b', 'c'};
  char small[4] = "ab";
  struct {
    char *dst;
    size_t size;
    int line;
    const char *message;
  } cases[] = {
      {nullptr, 0, 1412, "destination buffer size can't be zero."},
      {small, 0, 1412, "destination buffer size can't be zero."},
      {nullptr, 8, 1417, "destination can't be NULL."},
      {unterminated, sizeof(unterminated), 1425,
       "The destination buffer does not have terminating nul-character."},
      {small, sizeof(small), 1435, "The destination buffer is not big enough."},
  };
  for (auto &c : cases)
    EXPECT_DEATH(cutils_cstr_strncat(c.dst, c.size, "xy", 10),
                 fatalPattern(c.line, "cutils_cstr_strncat", c.message))
        << c.message;
}

} // namespace
