// The diagnostics log: positions to string and line, message heads, counts, growth and running out of memory.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmpbe_error_log.h"
#include "test_allocator.h"

using cmpbe_test::PoolFixture;
using cmpbe_test::TestAllocator;

namespace {

// Checks how the log turns source positions into string and line numbers, and how it formats,
// counts and stores messages. The helper ties a log to its own pool and builds it from a list of
// source strings, passed as separate pointer and length arrays. To read the log it asks for the
// text size, which includes the terminator, and then fetches the text into a buffer of that size.
// Expected texts start with "string:line:", where strings count from 0 and lines from 1.
struct Log {
  PoolFixture f;
  cmpbe_error_log log;
  explicit Log(const std::vector<std::string> &sources) {
    std::vector<const char *> texts;
    std::vector<uint32_t> lengths;
    for (const std::string &s : sources) {
      texts.push_back(s.data());
      lengths.push_back((uint32_t)s.size());
    }
    EXPECT_EQ(cmpbe_error_log_init(&log, &f.pool, texts.data(), lengths.data(), (uint32_t)sources.size()), 1);
  }
  std::string text() {
    std::vector<char> buffer(cmpbe_error_log_text_size(&log));
    cmpbe_error_log_get_text(&log, buffer.data(), (uint32_t)buffer.size());
    return buffer.data();
  }
};

TEST(CmpbeErrorLogTest, PositionsToStringAndLine) {
  struct Case {
    std::vector<std::string> sources;
    uint32_t position;
    int32_t string, line;
    std::vector<std::array<int32_t, 3>> directives = {}; // position, string, line
  };
  const Case cases[] = {
      {{"abc"}, 0, 0, 1},
      {{"a\r\nb"}, 4, 0, 2},
      {{"a\n\rb"}, 4, 0, 2},
      {{"a\n\nb"}, 4, 0, 3},
      {{"a\nb"}, 2, 0, 1}, // the character before the position stands on line 1
      {{"a\nb"}, 3, 0, 2},
      {{"abc", "de"}, 3, 0, 1},
      {{"abc", "de"}, 4, 1, 1},
      {{"abc", "de"}, 100, 1, 1},
      {{"abc", "", "de"}, 4, 2, 1}, // an empty string still counts
      {{"0123456789abcdef"}, 12, 0, 100, {{10, 0, 100}}},
      {{"0123456789ab\ncdef"}, 15, 3, 101, {{10, 3, 100}}},
  };
  for (const Case &c : cases) {
    Log l(c.sources);
    for (const auto &d : c.directives)
      ASSERT_EQ(cmpbe_error_log_add_line_directive(&l.log, (uint32_t)d[0], &d[1], &d[2]), 1);
    // The tests expect no -5, so an output left unwritten would show up.
    int32_t string = -5, line = -5;
    cmpbe_error_log_position(&l.log, c.position, &string, &line);
    EXPECT_EQ(string, c.string) << c.sources[0] << " @" << c.position;
    EXPECT_EQ(line, c.line) << c.sources[0] << " @" << c.position;
    // Either output may be null when the caller does not want it.
    cmpbe_error_log_position(&l.log, c.position, nullptr, nullptr);
  }
}

TEST(CmpbeErrorLogTest, DirectiveKeepsWhatItIsNotGiven) {
  Log l({"a\nb\nc\nd"});
  int32_t line = 40;
  ASSERT_EQ(cmpbe_error_log_add_line_directive(&l.log, 2, nullptr, &line), 1);
  int32_t string = -1, at = -1;
  cmpbe_error_log_position(&l.log, 5, &string, &at);
  EXPECT_EQ(string, 0);
  // Position 5 refers to "c". The directive at 2 made the line of "b" number 40, and one newline
  // follows it; the string, passed as null, stays 0.
  EXPECT_EQ(at, 41);
}

TEST(CmpbeErrorLogTest, MessageFormsAndCounts) {
  Log l({"x\ny"});
  cmpbe_diag_item item{};
  // Position 3 refers to "y" on the second line, which is why the two item-based messages start
  // with 0:2.
  item.position = 3;
  EXPECT_EQ(cmpbe_error_log_warning(&l.log, 1, 0, "plain %d", 1), 1);
  EXPECT_EQ(cmpbe_error_log_warning(&l.log, 12, 0, "coded"), 1);
  EXPECT_EQ(cmpbe_error_log_error(&l.log, 19, 2, "bad %s", "thing"), 1);
  EXPECT_EQ(cmpbe_error_log_error(&l.log, 90, 0, "broke"), 1);
  EXPECT_EQ(cmpbe_error_log_error_at(&l.log, 90, &item, "broke at"), 1);
  EXPECT_EQ(cmpbe_error_log_warning_at(&l.log, 108, &item, "w"), 1);
  const std::string note = "            Please contact " CMPBE_TEST_SUPPORT_ADDRESS " with the shader causing\n"
                           "            the problem, along with this error message.\n";
  // Messages are joined with nothing between them, so a line break has to come from the message
  // itself. The contact note follows the two F messages but not the S, L or M ones.
  EXPECT_EQ(l.text(), "0:1: Warning: plain 1"
                      "0:1: L0001: Warning: coded"
                      "0:1: S0002: bad thing"
                      "0:1: F0002: broke" + note +
                      "0:2: F0002: broke at" + note +
                      "0:2: M0001: Warning: w");
  EXPECT_EQ(l.log.internal_errors, 1u);
  EXPECT_EQ(l.log.errors, 2u);
  // The total adds both error counters, 1 + 2.
  EXPECT_EQ(cmpbe_error_log_error_count(&l.log), 3u);
  EXPECT_EQ(cmpbe_error_log_warning_count(&l.log), 3u);
  // A null log is accepted, and the call still reports success.
  EXPECT_EQ(cmpbe_error_log_error(nullptr, 19, 0, "ignored"), 1);
  EXPECT_EQ(cmpbe_error_log_warning(nullptr, 19, 0, "ignored"), 1);
}

TEST(CmpbeErrorLogTest, KindNames) {
  struct Case {
    uint32_t kind;
    const char *name;
  };
  // Codes do not follow from the kind by one fixed offset: 18 to 52 run from S0001 to S0035, but
  // 53 is already S0037. Several kinds share a code, such as 12 and 77.
  const Case cases[] = {{0, "????"},   {1, "Warning"},  {2, ""},       {3, "P0001"},  {11, "P0009"},
                        {12, "L0001"}, {17, "L0006"},   {18, "S0001"}, {19, "S0002"}, {52, "S0035"},
                        {53, "S0037"}, {76, "S0060"},   {77, "L0001"}, {82, "L0006"}, {83, "L0003"},
                        {84, "L0004"}, {85, "L0006"},   {86, "L0007"}, {88, "L0009"}, {89, "F0001"},
                        {90, "F0002"}, {92, "F0004"},   {93, "S0001"}, {105, "S0001"}, {106, "L0099"},
                        {107, "L0099"}, {108, "M0001"}, {109, "<unknown>"}, {0xFFFFFFFF, "<unknown>"}};
  for (const Case &c : cases)
    EXPECT_STREQ(cmpbe_diag_kind_name(c.kind), c.name) << c.kind;
}

// A message longer than twice the capacity is kept whole: the buffer doubles as often as it needs.
TEST(CmpbeErrorLogTest, LongMessagesAreKeptWhole) {
  Log l({"s"});
  std::string longText(1000, 'q');
  ASSERT_EQ(cmpbe_error_log_error(&l.log, 18, 0, "%s", longText.c_str()), 1);
  ASSERT_EQ(cmpbe_error_log_error(&l.log, 18, 0, "%s", "tail"), 1);
  EXPECT_EQ(l.text(), "0:1: S0001: " + longText + "0:1: S0001: tail");
  EXPECT_GE(l.log.capacity, l.log.length + 1);
  // Each message has a 12-character head, so the text is 1012 + 16 = 1028 characters. With the
  // terminator that is too much for 1024, and doubling leads to 2048.
  EXPECT_EQ(l.log.capacity, 2048u);
}

TEST(CmpbeErrorLogTest, OutOfMemory) {
  Log l({"s"});
  ASSERT_EQ(cmpbe_error_log_error(&l.log, 18, 0, "kept"), 1);
  TestAllocator::failAfter = 0;
  std::string longText(5000, 'z');
  // The message that does not fit is dropped whole; the text read back below holds no part of it.
  EXPECT_EQ(cmpbe_error_log_error(&l.log, 18, 0, "%s", longText.c_str()), 0);
  TestAllocator::failAfter = -1;
  EXPECT_EQ(l.log.out_of_memory, 1u);
  // Once the flag is set, even a short message is no longer written, though it still counts.
  EXPECT_EQ(cmpbe_error_log_error(&l.log, 18, 0, "counted, not written"), 0);
  EXPECT_EQ(cmpbe_error_log_error_count(&l.log), 4u); // three errors and the flag
  // The out-of-memory line has 27 characters, and the terminator makes 28.
  EXPECT_EQ(cmpbe_error_log_text_size(&l.log), l.log.length + 28);
  EXPECT_EQ(l.text(), "0:1: S0001: kept0:1: F0001: Out of memory.\n");
  // A short buffer: the text is cut, the out-of-memory line follows as far as it fits.
  char small[10];
  // The result counts characters without the terminator, so a buffer of 10 yields 9.
  EXPECT_EQ(cmpbe_error_log_get_text(&l.log, small, sizeof small), 9u);
  EXPECT_STREQ(small, "0:1: S000");
  char tiny[1];
  EXPECT_EQ(cmpbe_error_log_get_text(&l.log, tiny, 1), 0u);
  EXPECT_EQ(tiny[0], '\0');
}

} // namespace
