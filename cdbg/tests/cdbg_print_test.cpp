// Message layout, end markers, channels, spew and the fatal exit.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "cdbg_buffer.h"
#include "cdbg_channel.h"
#include "cdbg_print.h"
#include "cdbg_test_support.h"
#include "stdlib_abort.h"

using cdbg_test::onNamedThread;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// Checks messages from the buffer they are built in up to the stream they reach. The first tests
// drive the buffer and the line-end conversion directly, and the later ones capture stderr or
// stdout around print calls and compare the text. Expected lengths follow from the two markers,
// which take 25 and 24 characters and replace the end of a text when there is no room after it.
// Tests of the ordinary channels ensure the start-up has run, while the emergency test first shuts
// the debug layer down.
const std::string truncated = "\n***MESSAGE TRUNCATED***\n";
const std::string formattingError = "\n***FORMATTING ERROR***\n";

// The formatter refuses "%e"; a format held in a variable keeps the compiler from checking it.
const char *const unsupportedFormat = "value %e";

TEST(CdbgBuffer, FinishPlacesTheMarkers)
{
    // One buffer state before finishing and the text expected after it; the size includes the byte
    // for the terminator.
    struct Case {
        const char *what;
        size_t size;
        std::string text;
        int64_t total; // -1: a formatting error
        std::string expected;
    };
    const std::string x40(40, 'x');
    // A total above the stored length means that text was cut. With 32 bytes, 31 characters fit
    // and the marker takes 25, so 6 of the text remain; the broken case keeps 29 - 24 = 5. A
    // buffer smaller than the marker holds just the start of the marker.
    const Case cases[] = {
        {"fits", 64, "hello", 5, "hello"},
        {"fits exactly", 6, "hello", 5, "hello"},
        {"cut by one", 5, "hell", 5, "\n***"},
        {"cut, marker over the end", 32, x40.substr(0, 31), 40, x40.substr(0, 6) + truncated},
        {"cut, room for the marker", 64, "abc", 100, "abc" + truncated},
        {"broken, marker after the text", 64, "abc", -1, "abc" + formattingError},
        {"broken, marker over the end", 30, x40.substr(0, 29), -1, x40.substr(0, 5) + formattingError},
        {"smaller than the marker", 10, "abcdefghi", 50, truncated.substr(0, 9)},
    };
    for (const Case &c : cases) {
        std::vector<char> memory(c.size);
        cdbgp_buffer buffer;
        cdbgp_buffer_init(&buffer, memory.data(), c.size);
        memcpy(memory.data(), c.text.c_str(), c.text.size() + 1);
        // The fields are set by hand to reach states that would otherwise need matching prints.
        // The used count leaves out the terminator, so the room that remains includes it.
        buffer.used = c.text.size();
        buffer.room = c.size - c.text.size();
        buffer.total = c.total;
        cdbgp_buffer_finish(&buffer);
        EXPECT_EQ(std::string(memory.data()), c.expected) << c.what;
        EXPECT_EQ(buffer.used, c.expected.size()) << c.what;
        // Used and room must still add up to the size after the marker is placed, or a later
        // append would misjudge the space.
        EXPECT_EQ(buffer.used + buffer.room, c.size) << c.what;
    }
}

TEST(CdbgBuffer, PrintfCountsWhatWasAskedFor)
{
    char memory[8];
    cdbgp_buffer buffer;
    cdbgp_buffer_init(&buffer, memory, sizeof(memory));
    cdbgp_buffer_printf(&buffer, "%d", 12345);
    cdbgp_buffer_printf(&buffer, "-%s", "abcdef");
    EXPECT_STREQ(memory, "12345-a");
    // The total counts 5 + 7 = 12 requested characters although only 7 fit, and that difference is
    // how finishing notices the cut.
    EXPECT_EQ(buffer.total, 12);
    cdbgp_buffer_finish(&buffer);
    EXPECT_STREQ(memory, truncated.substr(0, 7).c_str());

    cdbgp_buffer_init(&buffer, memory, sizeof(memory));
    cdbgp_buffer_printf(&buffer, unsupportedFormat, 1.0);
    // A negative total marks a formatting error, and a later valid print must not turn it back
    // into a count.
    EXPECT_LT(buffer.total, 0);
    cdbgp_buffer_printf(&buffer, "more");
    EXPECT_LT(buffer.total, 0) << "a broken message stays broken";

    // With no memory at all the buffer only counts, and finishing has no place for a marker or a
    // terminator.
    cdbgp_buffer_init(&buffer, nullptr, 0);
    cdbgp_buffer_printf(&buffer, "%s", "nothing fits");
    EXPECT_EQ(buffer.total, 12);
    cdbgp_buffer_finish(&buffer);
}

TEST(CdbgCrlf, ConversionEndsEveryLineInCrlf)
{
    struct Case {
        size_t size;
        const char *text;
        const char *expected;
    };
    // The size includes the terminator, and the closing CRLF takes priority over text: 8 bytes
    // leave 7 characters, so "abcdefghij" keeps 5 of them. An existing CRLF is not doubled, and a
    // text without a line end gets one.
    const Case cases[] = {
        {64, "a\nb\n", "a\r\nb\r\n"}, {64, "a", "a\r\n"},           {64, "a\r\nb", "a\r\nb\r\n"},
        {8, "abcdefghij", "abcde\r\n"}, {8, "abc\n\n\n\n", "abc\r\n\r\n"}, {3, "abc", "\r\n"},
    };
    for (const Case &c : cases) {
        char out[64];
        size_t length = cdbgp_convert_to_crlf(out, c.size, c.text);
        EXPECT_STREQ(out, c.expected) << c.text;
        EXPECT_EQ(length, strlen(c.expected)) << c.text;
    }
}

TEST(CdbgPrint, ImportantMessageLayout)
{
    ASSERT_EQ(cdbgp_ensure_init(), 0);
    std::string printed;
    // The message contains the name of the printing thread, so it is sent from a thread whose name
    // is known.
    onNamedThread("cdbg-important", [&] {
        CaptureStderr();
        EXPECT_EQ(cdbgp_print_to_important_channel(CDBG_CHANNEL_ERROR, "ERROR", cdbgp_module_to_str(CDBG_MODULE_CUTILS),
                                                   "In file: a/b.c  line: 7", "do_thing", "value %d of %s", 5, "x"),
                  0);
        printed = GetCapturedStderr();
    });
    EXPECT_EQ(printed, "==>[ERROR] (cdbg-important) CUTILS: In file: a/b.c  line: 7 do_thing\nvalue 5 of x\n");
    // The channel count is one past the last channel, and such an id is refused with 3.
    EXPECT_EQ(cdbgp_print_to_important_channel(CDBG_CHANNEL_COUNT, "ERROR", "CL", "", "", "no such channel"), 3);
}

TEST(CdbgPrint, EmergencyMessageNeedsNoStartupAndIsBounded)
{
    cdbgp_term_all();
    std::string printed;
    onNamedThread("cdbg-emergency", [&] {
        CaptureStderr();
        EXPECT_EQ(cdbgp_print_to_emergency_channel("INIT", "CDBG", "In file: f  line: 1", "fn", "short"), 0);
        EXPECT_EQ(cdbgp_print_to_emergency_channel("INIT", "CDBG", "In file: f  line: 1", "fn", "%s",
                                                   std::string(2000, 'm').c_str()),
                  0);
        printed = GetCapturedStderr();
    });
    const std::string first = "==>[INIT] (cdbg-emergency) CDBG: In file: f  line: 1 fn\nshort\n";
    ASSERT_EQ(printed.substr(0, first.size()), first);
    std::string second = printed.substr(first.size());
    // The limit of 1023 characters covers the header and the text together, and the marker is
    // counted in it as well.
    EXPECT_EQ(second.size(), 1023u);
    EXPECT_EQ(second.substr(second.size() - truncated.size()), truncated);
    EXPECT_EQ(second.substr(0, 4), "==>[");
}

TEST(CdbgPrint, ErrorChannelCutsAndMarksLongAndBrokenMessages)
{
    ASSERT_EQ(cdbgp_ensure_init(), 0);
    CaptureStderr();
    // Of the 511 characters in a slot the marker takes 25, which leaves 486 of the 600.
    EXPECT_EQ(cdbg_print_to_error_channel("%s", std::string(600, 'x').c_str()), 0);
    std::string longMessage = GetCapturedStderr();
    EXPECT_EQ(longMessage, std::string(486, 'x') + truncated);
    EXPECT_EQ(longMessage.size(), 511u) << "one slot: 511 characters and the NUL";

    CaptureStderr();
    EXPECT_EQ(cdbg_print_to_error_channel(unsupportedFormat, 2.0), 0);
    // Text produced before the failing conversion is kept, with the marker after it.
    EXPECT_EQ(GetCapturedStderr(), "value " + formattingError);

    CaptureStderr();
    // All 511 characters fit, so there is no marker, but the last one gives way to the line feed.
    EXPECT_EQ(cdbg_print_to_error_channel("%s", std::string(511, 'y').c_str()), 0);
    EXPECT_EQ(GetCapturedStderr(), std::string(510, 'y') + "\n") << "a full slot ends in a line feed";
}

TEST(CdbgPrint, InfoChannelWritesToStdout)
{
    ASSERT_EQ(cdbgp_ensure_init(), 0);
    std::string printed;
    onNamedThread("cdbg-info", [&] {
        CaptureStdout();
        EXPECT_EQ(cdbgp_print_to_info_channel(cdbgp_module_to_str(CDBG_MODULE_CL), "hello %s", "there"), 0);
        EXPECT_EQ(cdbg_print_to_info_channel("plain"), 0);
        // A line feed is added only where the text lacks one, so this message must not be followed
        // by an empty line.
        EXPECT_EQ(cdbg_print_to_info_channel("ends in newline\n"), 0);
        printed = GetCapturedStdout();
    });
    EXPECT_EQ(printed, "(cdbg-info) CL:hello there\nplain\nends in newline\n");
}

TEST(CdbgPrint, SpewBuildsOneMessage)
{
    ASSERT_EQ(cdbgp_ensure_init(), 0);
    CaptureStdout();
    ASSERT_EQ(cdbgp_spew_lock(), 0);
    // Prints between lock and unlock are joined into one message, and the line feed comes once at
    // its end.
    cdbgp_spew_print("a=%d", 1);
    cdbgp_spew_print(" b=%d", 2);
    EXPECT_EQ(cdbgp_spew_unlock(), 0);
    ASSERT_EQ(cdbgp_spew_lock(), 0);
    // This asks for 300 * 10 = 3000 characters, more than the 2047 that one message can hold, so
    // the end must carry the marker.
    for (int i = 0; i < 300; ++i)
        cdbgp_spew_print("%s", "0123456789");
    EXPECT_EQ(cdbgp_spew_unlock(), 0);
    std::string printed = GetCapturedStdout();
    ASSERT_EQ(printed.substr(0, 8), "a=1 b=2\n");
    std::string big = printed.substr(8);
    EXPECT_EQ(big.size(), 2047u);
    EXPECT_EQ(big.substr(big.size() - truncated.size()), truncated);
    // The lock was released above, and printing without it is refused with 3.
    EXPECT_EQ(cdbgp_spew_print("no lock"), 3);
}

TEST(CdbgPrint, ConcurrentMessagesStayWhole)
{
    ASSERT_EQ(cdbgp_ensure_init(), 0);
    constexpr int threadCount = 8;
    constexpr int messagesPerThread = 40;
    CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([t] {
            // Each thread repeats its own letter 100 times, so a piece of another message inside a
            // line would show up.
            for (int i = 0; i < messagesPerThread; ++i)
                cdbg_print_to_error_channel("thread %d message %d %s", t, i, std::string(100, 'a' + t).c_str());
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    std::string printed = GetCapturedStderr();
    std::vector<int> seen(threadCount, 0);
    size_t start = 0;
    int lines = 0;
    while (start < printed.size()) {
        size_t end = printed.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        std::string line = printed.substr(start, end - start);
        int t = -1, i = -1;
        ASSERT_EQ(sscanf(line.c_str(), "thread %d message %d", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < threadCount);
        EXPECT_EQ(line.substr(line.size() - 100), std::string(100, 'a' + t)) << "interleaved: " << line;
        // The expected number advances with each line seen, so a lost, repeated or reordered
        // message of one thread fails here.
        EXPECT_EQ(i, seen[t]++) << "one thread's messages keep their order";
        ++lines;
        start = end + 1;
    }
    // The count of 8 * 40 = 320 also catches messages missing at the end of a thread's run, which
    // the order check cannot see.
    EXPECT_EQ(lines, threadCount * messagesPerThread);
}

TEST(CdbgPrint, ModuleNamesFollowTheirIds)
{
    EXPECT_STREQ(cdbgp_module_to_str(CDBG_MODULE_UNKNOWN), "UNKNOWN");
    EXPECT_STREQ(cdbgp_module_to_str(CDBG_MODULE_CDBG), "CDBG");
    EXPECT_STREQ(cdbgp_module_to_str(CDBG_MODULE_CUTILS), "CUTILS");
    EXPECT_STREQ(cdbgp_module_to_str(CDBG_MODULE_CL), "CL");
    EXPECT_STREQ(cdbgp_module_to_str(CDBG_MODULE_OSU), "OSU");
    EXPECT_STREQ(cdbgp_module_to_str(CDBG_MODULE_EXTERNAL), "");
    EXPECT_STREQ(cdbgp_module_to_str(CDBG_MODULE_CMEMBASEALLOC), "CMEMBASEALLOC");
    EXPECT_STREQ(cdbgp_module_to_str(CDBG_MODULE_CLPOM), "CLPOM");
    // An id just past the last module gives an empty name, the same answer as for EXTERNAL, so an
    // empty name alone does not prove a bad id.
    EXPECT_STREQ(cdbgp_module_to_str(static_cast<cdbg_module>(CDBG_MODULE_COUNT)), "");
}

using CdbgFatalDeathTest = testing::Test;

TEST_F(CdbgFatalDeathTest, QuitAbortsAfterTheMessage)
{
    // In this style the test binary is started again for each death check instead of only being
    // forked, which suits a process that has used threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CDBGP_PRINT_ERROR(CDBG_MODULE_CUTILS, "The destination buffer is not big enough to copy \"%s\"", "abc");
            cdbgp_quit();
        },
        "==>\\[ERROR\\] \\([^)]*\\) CUTILS: In file: .*cdbg_print_test.cpp  line: [0-9]+ "
        ".*\nThe destination buffer is not big enough to copy \"abc\"\n");
    EXPECT_DEATH(stdlib_abort(), "");
    // EXPECT_DEATH accepts any abnormal end, so this check pins the cause to SIGABRT.
    EXPECT_EXIT(cdbgp_quit(), testing::KilledBySignal(SIGABRT), "");
}

} // namespace
