// Portable helpers: number parsing, guarded file opening, the environment walk and bit helpers.
#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "stdlib_env.h"
#include "stdlib_file.h"
#include "stdlib_number.h"

namespace {

// One input with what both parsers must return for it. A status of 1 marks a value the type can't
// hold; the stored value is then 0 for a negative given to the unsigned parser, or the nearest
// limit on overflow.
struct ParseCase {
    const char *text;
    int base;
    int unsignedStatus;
    unsigned long unsignedValue;
    int signedStatus;
    long signedValue;
    long end; // characters consumed
};

TEST(StdlibNumber, ParsesInTheCLocale)
{
    // Text without digits is not a failure: "abc" and "nan" give status 0, value 0 and nothing
    // consumed, so a caller has to look at the end pointer. Only base 0 takes the "0x" prefix;
    // with base 16, "0x1f" stops after the "0", which leaves an end of 1. On overflow the digits
    // are still consumed, all 23 of them.
    const ParseCase cases[] = {
        {"123", 10, 0, 123, 0, 123, 3},
        {"  42xyz", 10, 0, 42, 0, 42, 4},
        {"-5", 10, 1, 0, 0, -5, 2},
        {" \t-7", 0, 1, 0, 0, -7, 4},
        {" \tnan", 10, 0, 0, 0, 0, 0},
        {"-INF", 10, 0, 0, 0, 0, 0},
        {"+Infinity", 0, 0, 0, 0, 0, 0},
        {"0x1f", 0, 0, 31, 0, 31, 4},
        {"0x1f", 16, 0, 0, 0, 0, 1},
        {"1f", 16, 0, 31, 0, 31, 2},
        {"017", 0, 0, 15, 0, 15, 3},
        {"abc", 10, 0, 0, 0, 0, 0},
        {"", 10, 0, 0, 0, 0, 0},
        {"99999999999999999999999", 10, 1, ULONG_MAX, 1, LONG_MAX, 23},
    };
    for (const ParseCase &c : cases) {
        // No case expects 77, so a parser that leaves its output unwritten fails the comparison.
        unsigned long u = 77;
        long s = 77;
        char *uEnd = nullptr;
        char *sEnd = nullptr;
        EXPECT_EQ(stdlib_strtoul(&u, c.text, &uEnd, c.base), c.unsignedStatus) << c.text;
        EXPECT_EQ(u, c.unsignedValue) << c.text;
        EXPECT_EQ(stdlib_strtol(&s, c.text, &sEnd, c.base), c.signedStatus) << c.text;
        EXPECT_EQ(s, c.signedValue) << c.text;
        EXPECT_EQ(sEnd - c.text, c.end) << c.text;
    }
    // Overflow below the range clamps to LONG_MIN, and a null end pointer is accepted.
    long negative = 0;
    EXPECT_EQ(stdlib_strtol(&negative, "-99999999999999999999999", nullptr, 10), 1);
    EXPECT_EQ(negative, LONG_MIN);
}

TEST(StdlibFile, RefusesUnsafeNamesInTheKnownDirectories)
{
    // Besides parent steps and special characters, these cover empty components, "." components, a
    // trailing slash and a trailing dot.
    const char *refused[] = {
        "../secret", "a/../b", "a/..", "a:b", "a*", "a?", "a\"b", "a<b", "a>b", "a|b", "a\\b",
        "./x",       "a/./b",  "a//b", "dir/", "name.", "..",
    };
    for (const char *name : refused) {
        for (stdlib_file_dir dir : {STDLIB_FILE_DIR_CWD, STDLIB_FILE_DIR_DEBUG}) {
            // Starts as a non-null dummy, so the null check below shows that a refusal clears the
            // output. The dummy must never be used as a stream.
            FILE *file = reinterpret_cast<FILE *>(1);
            EXPECT_EQ(stdlib_file_open(&file, dir, name, STDLIB_FILE_MODE_READ), 1) << name;
            EXPECT_EQ(file, nullptr) << name;
        }
    }
}

TEST(StdlibFile, OpensWritesAndReadsPlainNames)
{
    const char name[] = "stdlib_file_open_test.tmp";
    FILE *file = nullptr;
    ASSERT_EQ(stdlib_file_open(&file, STDLIB_FILE_DIR_DEBUG, name, STDLIB_FILE_MODE_WRITE), 0);
    fputs("0123456789", file);
    fclose(file);
    ASSERT_EQ(stdlib_file_open(&file, STDLIB_FILE_DIR_CWD, name, STDLIB_FILE_MODE_READ), 0);
    // The count runs from the current position: ten bytes written, less the three skipped, leaves
    // 7.
    fseek(file, 3, SEEK_SET);
    EXPECT_EQ(stdlib_file_bytes_left(file), 7);
    fclose(file);
    unlink(name);

    EXPECT_EQ(stdlib_file_open(&file, STDLIB_FILE_DIR_CWD, "stdlib_no_such_file", STDLIB_FILE_MODE_READ), 1);
    EXPECT_EQ(stdlib_file_open(&file, STDLIB_FILE_DIR_UNCHECKED, "/tmp", STDLIB_FILE_MODE_READ), 1)
        << "a directory is not a file";
    EXPECT_EQ(stdlib_file_open(&file, STDLIB_FILE_DIR_UNCHECKED, ("/tmp/" + std::string(600, 'n')).c_str(),
                               STDLIB_FILE_MODE_WRITE),
              1)
        << "a path longer than its buffer is refused, not cut";
    EXPECT_EQ(stdlib_file_open(&file, 4, name, STDLIB_FILE_MODE_READ), 1);
}

TEST(StdlibFile, ConfigurationDirectoryTakesOnlyTheConfigurationFile)
{
    // An unset variable and an empty one both fall back to the default name.
    unsetenv("VESK_CONFIG");
    EXPECT_STREQ(stdlib_config_file_name(), "./.vesk_config");
    setenv("VESK_CONFIG", "", 1);
    EXPECT_STREQ(stdlib_config_file_name(), "./.vesk_config");

    // mkstemp replaces the X characters in place, so this array must be writable and afterwards
    // holds the real file name.
    char path[] = "/tmp/stdlib_configXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    setenv("VESK_CONFIG", path, 1);
    EXPECT_STREQ(stdlib_config_file_name(), path);
    EXPECT_TRUE(stdlib_is_config_file_name(path));
    EXPECT_FALSE(stdlib_is_config_file_name("/etc/passwd"));
    FILE *file = nullptr;
    ASSERT_EQ(stdlib_file_open(&file, STDLIB_FILE_DIR_CONFIG, path, STDLIB_FILE_MODE_READ), 0);
    EXPECT_EQ(stdlib_file_bytes_left(file), 0);
    fclose(file);
    EXPECT_EQ(stdlib_file_open(&file, STDLIB_FILE_DIR_CONFIG, "/etc/passwd", STDLIB_FILE_MODE_READ), 1);
    unlink(path);
    unsetenv("VESK_CONFIG");
}

TEST(StdlibEnv, WalksEveryEntrySplitAtTheFirstEquals)
{
    setenv("STDLIB_ITER_TEST", "a=b", 1);
    stdlib_env_iter iter;
    ASSERT_EQ(stdlib_env_iter_init(&iter), 0);
    bool found = false;
    for (;;) {
        char name[64];
        char value[3];
        // The sizes go in as capacities and come back as full lengths, so they are set again on
        // each pass; a returned length could otherwise exceed the buffer on the next call.
        size_t nameSize = sizeof(name);
        size_t valueSize = sizeof(value);
        if (!stdlib_env_iter_next(&iter, name, &nameSize, value, &valueSize))
            break;
        if (strcmp(name, "STDLIB_ITER_TEST") == 0) {
            found = true;
            EXPECT_EQ(nameSize, 16u);
            EXPECT_EQ(valueSize, 3u) << "the full length of the value";
            EXPECT_STREQ(value, "a=") << "cut to the buffer";
        }
    }
    EXPECT_TRUE(found);
    unsetenv("STDLIB_ITER_TEST");
}

TEST(StdlibBits, CountsLeadingZerosAndSetBits)
{
    // Zero has no set bit and must give the full width. Otherwise the result is 31 minus the
    // highest set bit: 0x10000 has bit 16, giving 15.
    const std::pair<uint32_t, uint32_t> clz32[] = {{0, 32}, {1, 31}, {0xff, 24}, {0x100, 23}, {0x10000, 15},
                                                   {0x00ffffff, 8}, {0x80000000u, 0}};
    for (const auto &[value, zeros] : clz32)
        EXPECT_EQ(stdlib_clz32(value), zeros) << value;
    const std::pair<uint64_t, uint32_t> clz64[] = {{0, 64}, {1, 63}, {1ull << 40, 23}, {1ull << 63, 0}, {0xffffffff, 32}};
    for (const auto &[value, zeros] : clz64)
        EXPECT_EQ(stdlib_clz64(value), zeros) << value;
    EXPECT_EQ(stdlib_popcount32(0), 0u);
    EXPECT_EQ(stdlib_popcount32(0xf0f0f0f0u), 16u);
    EXPECT_EQ(stdlib_popcount32(0xffffffffu), 32u);
}

TEST(StdlibHalf, RoundsToNearestEven)
{
    // Halves near 65504 are 32 apart, so 65519 rounds down while 65520, the midpoint, goes to
    // infinity. Subnormals step by 2^-24: 2^-25 is half a step and ties to 0, 3 * 2^-25 is one and
    // a half and ties to 2. 1023.5 steps carry into the smallest normal, 0x0400.
    const std::pair<float, uint16_t> cases[] = {
        {1.0f, 0x3c00},
        {-2.0f, 0xc000},
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {65504.0f, 0x7bff},
        {65519.0f, 0x7bff},
        {65520.0f, 0x7c00},
        {ldexpf(1.0f, -14), 0x0400},
        {ldexpf(1.0f, -24), 0x0001},
        {ldexpf(1.0f, -25), 0x0000},
        {ldexpf(1.5f, -25), 0x0001},
        {ldexpf(3.0f, -25), 0x0002},
        {1.0f + ldexpf(1.0f, -11), 0x3c00},
        {1.0f + ldexpf(3.0f, -11), 0x3c02},
        {ldexpf(1023.5f, -24), 0x0400},
        {INFINITY, 0x7c00},
        {-INFINITY, 0xfc00},
    };
    for (const auto &[value, half] : cases)
        EXPECT_EQ(stdlib_float_to_half(value), half) << value;
    // The payload is left open; the exponent bits must all be set and the mantissa non-zero, since
    // a zero mantissa would mean infinity.
    uint16_t nan = stdlib_float_to_half(NAN);
    EXPECT_EQ(nan & 0x7c00, 0x7c00);
    EXPECT_NE(nan & 0x03ff, 0);
}

TEST(StdlibMatrix, IdentitySetsItsFlags)
{
    stdlib_matrix4 matrix;
    // The fill pattern makes an element or flag that the call doesn't write show up as a wrong
    // value.
    memset(&matrix, 0x55, sizeof(matrix));
    stdlib_matrix4_identity(&matrix);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(matrix.m[row * 4 + column], row == column ? 1.0f : 0.0f);
    }
    EXPECT_EQ(matrix.is_identity, 1);
    EXPECT_EQ(matrix.is_affine, 1);
}

} // namespace
