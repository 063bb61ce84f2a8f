// The formatter against the C library's snprintf where the two must agree, and its own answers
// where they deliberately differ.
#include <gtest/gtest.h>
#include <math.h>
#include <float.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "cutils_cstr.h"

#pragma clang diagnostic ignored "-Wformat-nonliteral"
#pragma clang diagnostic ignored "-Wformat"
#pragma clang diagnostic ignored "-Wformat-security"

namespace {

// Both halves matter: the text stops at the first NUL, while the length is the formatter's return
// value, so a right text with a wrong count still fails.
struct Result {
  int32_t length;
  std::string text;
};

template <typename... Args> Result ours(const char *format, Args... args) {
  char buffer[4096];
  // The fill byte is the letter U, so a forgotten terminator shows up as trailing U characters
  // instead of being hidden by zeroed memory.
  memset(buffer, 0x55, sizeof(buffer));
  int32_t n = cutils_cstr_snprintf(buffer, sizeof(buffer), format, args...);
  return {n, buffer};
}

// Uses the same 4096 bytes as ours, enough that neither side truncates: DBL_MAX with three
// decimals takes 309 + 1 + 3 characters.
template <typename... Args> Result libc(const char *format, Args... args) {
  char buffer[4096];
  int n = snprintf(buffer, sizeof(buffer), format, args...);
  return {n, buffer};
}

// The arguments are held by value, so both formatters can be given the same ones. Passing them on
// through "..." applies the usual promotions: char becomes int, float becomes double.
template <typename... Args> void expectSameAsLibc(const char *format, Args... args) {
  Result a = ours(format, args...);
  Result b = libc(format, args...);
  EXPECT_EQ(a.text, b.text) << "format \"" << format << "\"";
  EXPECT_EQ(a.length, b.length) << "format \"" << format << "\"";
}

// Every combination of these flags, widths and precisions with each integer conversion.
const char *const kFlags[] = {"", "-", "0", "+", " ", "#", "-+", "0+", "0 ", "#0", "-#", "+ ", "-0"};
const char *const kWidths[] = {"", "1", "4", "12", "*"};
// A lone "." means precision zero, the same as ".0"; it is listed apart because it takes a
// different path through a parser.
const char *const kPrecisions[] = {"", ".", ".0", ".1", ".3", ".12", ".*"};
// Each value serves as width and as precision. As a width, -7 means left-justified in 7 columns;
// as a precision it counts as absent. Precision 0 makes the value 0 print no digits.
const int kStarValues[] = {7, -7, 0};

// Builds 13 flags x 5 widths x 7 precisions = 455 formats per letter, for example "[%-12.3lld]".
// The brackets make padding on either side visible in a failure message.
std::vector<std::string> integerFormats(const char *length, const char *letters) {
  std::vector<std::string> formats;
  for (const char *flags : kFlags)
    for (const char *width : kWidths)
      for (const char *precision : kPrecisions)
        for (const char *letter = letters; *letter; ++letter)
          formats.push_back(std::string("[%") + flags + width + precision + length + *letter + "]");
  return formats;
}

// Calls f(format, stars...) with the star arguments the format needs.
template <typename F> void withStars(const std::string &format, F f) {
  // Each star consumes one int argument ahead of the value, so the number of stars decides how
  // many arguments f must be given.
  int stars = 0;
  for (char c : format)
    stars += c == '*';
  if (stars == 0)
    f();
  // Without stars neither branch below matches, so f has run just once. One star gives 3 calls;
  // two give 9, with a as the width and b as the precision.
  for (int a : kStarValues) {
    if (stars == 1)
      f(a);
    else if (stars == 2)
      for (int b : kStarValues)
        f(a, b);
  }
}

// Per flag and letter there are 24 formats without a star, 10 with one and 1 with two, so 24 + 30
// + 9 = 63 calls. With 13 flags, 6 letters and 10 values that makes 49140 comparisons.
TEST(FormatAgreesWithLibc, IntConversions) {
  const int values[] = {0, 1, -1, 7, -42, 255, 4096, 12345, INT_MAX, INT_MIN};
  for (auto &format : integerFormats("", "diuxXo"))
    for (int v : values)
      withStars(format, [&](auto... stars) { expectSameAsLibc(format.c_str(), stars..., v); });
}

TEST(FormatAgreesWithLibc, LengthModifiers) {
  // Several values don't fit the narrow types, so hh and h have to cut them down: 200 prints as
  // -56 with "%hhd", and 40000 as -25536 with "%hd". 0x123456789a needs more than 32 bits, which
  // shows whether the wide modifiers fetch the whole argument.
  const long long values[] = {0, 1, -1, 200, -200, 40000, -40000, 0x7fffffffLL, 0x123456789aLL,
                              LLONG_MAX, LLONG_MIN};
  // z is paired with the unsigned letters and t with the signed ones because the formatter answers
  // -1 to "%zd" and "%tu".
  struct {
    const char *length, *letters;
  } modifiers[] = {{"hh", "diuxXo"}, {"h", "diuxXo"}, {"l", "diuxXo"},
                   {"ll", "diuxXo"}, {"z", "uxXo"},   {"t", "di"}};
  for (auto &m : modifiers)
    for (auto &format : integerFormats(m.length, m.letters))
      for (long long v : values) {
        if (strchr(format.c_str(), '*'))
          continue; // the star handling is covered above
        // strcmp gives 0 on a match, so this is true for everything except hh and h. Those two
        // take a promoted int; the others are passed a long long, which relies on long, size_t and
        // ptrdiff_t being 64 bits wide.
        bool is_long = strcmp(m.length, "hh") && strcmp(m.length, "h");
        if (is_long)
          expectSameAsLibc(format.c_str(), v);
        else
          expectSameAsLibc(format.c_str(), (int)v);
      }
}

TEST(FormatAgreesWithLibc, CharactersStringsAndText) {
  for (const char *flags : {"", "-"})
    for (const char *width : {"", "1", "3", "8", "*"})
      for (const char *precision : {"", ".0", ".2", ".5", ".*"}) {
        // The "0" flag is left out because C does not define it for s and c;
        // ZeroFlagPadsOnlyNumbers pins that case down.
        std::string s = std::string("<%") + flags + width + precision + "s>";
        std::string c = std::string("<%") + flags + width + "c>";
        // Precision limits how much of the string is taken, so ".2" prints "ab", while a star
        // precision of -7 prints all of it.
        withStars(s, [&](auto... stars) { expectSameAsLibc(s.c_str(), stars..., "abc"); });
        withStars(s, [&](auto... stars) { expectSameAsLibc(s.c_str(), stars..., ""); });
        withStars(c, [&](auto... stars) { expectSameAsLibc(c.c_str(), stars..., 'q'); });
      }
  expectSameAsLibc("plain text, no conversions");
  expectSameAsLibc("100%% sure %d%%", 5);
  // %c keeps the low byte of its int argument, so 0x100 + 'b' prints b.
  expectSameAsLibc("%c%c%c", 'a', 0x100 + 'b', 'c');
  // An empty format must still write the terminator; otherwise the fill bytes in ours would appear
  // as text.
  expectSameAsLibc("");
}

TEST(FormatAgreesWithLibc, FixedPointWithinFifteenSignificantDigits) {
  // 0.5, 2.5, 0.125 and 0.375 are exact in binary and so are true ties, which go to the even
  // digit: "%.0f" of 2.5 is "2", "%.2f" of 0.125 is "0.12". 2.675 and 1.005 are stored slightly
  // below their decimal form and round down to "2.67" and "1.00".
  const double values[] = {0.0,    -0.0,    1.0,    1.5,     2.5,       0.5,
                           0.125,  0.375,   0.1,    0.05,    0.15,      0.25,
                           0.35,   2.675,   1.005,  9.9999,  123.456,   1e-5,
                           1e-7,   3.14159, 1024.0, 65535.5, 1234567.25, -98765.4321,
                           5e-324, 1e-300,  DBL_MIN};
  const char *formats[] = {"%f",   "%.0f",   "%.1f",    "%.2f",     "%.3f",   "%.6f",
                           "%#.0f", "%+f",    "% f",     "%12.3f",   "%-12.3f", "%012.3f",
                           "%+012.3f", "%-+12.1f", "%lf",  "%.*f",     "%*.2f",  "%0*.2f"};
  for (const char *format : formats)
    for (double v : values)
      for (double sign : {1.0, -1.0}) {
        if (strchr(format, '*')) {
          // The star is a precision in "%.*f" and a width in the other two formats. Precision 8
          // with 1234567.25 gives 7 + 8 = 15 digits, the longest case here; -15 means default
          // precision or left-justified in 15 columns.
          for (int star : {0, 4, 8, -15})
            expectSameAsLibc(format, star, sign * v);
        } else {
          expectSameAsLibc(format, sign * v);
        }
      }
}

TEST(FormatAgreesWithLibc, IntegerValuedDoublesPrintExactly) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it prints as ...992. 1e23 is
  // inexact too and prints as 99999999999999991611392. 2^64 is the first power of two that no
  // longer fits 64 bits.
  const double values[] = {1e15,    9007199254740992.0, 9007199254740993.0, 1e16,
                           1e17,    1e20,               1e22,               1e23,
                           ldexp(1.0, 64), ldexp(1.0, 100), 1.2345678901234567e200, 1e300,
                           DBL_MAX};
  for (const char *format : {"%f", "%.0f", "%.3f", "%#.0f", "%40.1f", "%-+40.0f", "%040.2f"})
    for (double v : values) {
      expectSameAsLibc(format, v);
      expectSameAsLibc(format, -v);
    }
}

// Precision does not apply to these values, and the "0" flag pads with spaces: "%08f" of infinity
// is five spaces and "inf".
TEST(FormatAgreesWithLibc, InfinityAndNan) {
  for (const char *format : {"%f", "%+f", "% f", "%8f", "%-8f|", "%08f", "%.2f", "%#f"}) {
    expectSameAsLibc(format, INFINITY);
    expectSameAsLibc(format, -INFINITY);
    expectSameAsLibc(format, (double)NAN);
    // The minus changes just the sign bit, so this checks that a NaN's sign is shown the way the C
    // library shows it.
    expectSameAsLibc(format, -(double)NAN);
  }
}

// Random doubles printed with at most 14 significant digits agree with the C library.
// VESK_CUTILS_FORMAT_SWEEP sets the number of values (default 20000).
TEST(FormatAgreesWithLibc, RandomFixedPointSweep) {
  const char *env = getenv("VESK_CUTILS_FORMAT_SWEEP");
  // atol turns text that isn't a number into 0, and the loop then checks nothing.
  const long count = env ? atol(env) : 20000;
  // The fixed seed gives the same sequence in each run, so a failure can be reproduced.
  std::mt19937_64 rng(2024);
  long checked = 0;
  while (checked < count) {
    uint64_t bits = rng();
    double v;
    memcpy(&v, &bits, sizeof(v));
    // Raw random bits spread over all binary exponents, and about 80 of 2046 fall in this range,
    // so roughly one draw in 26 gets past here. Excluding zero also keeps log10 finite.
    if (!isfinite(v) || v == 0.0 || fabs(v) > 1e12 || fabs(v) < 1e-12)
      continue;
    // Counts the digits before the point, or minus the zeros after it: 123.456 gives 3, 0.05 gives
    // -1. Adding the precision yields the significant digits printed, so 123.456 with precision 12
    // makes 15 and is skipped.
    int magnitude = (int)floor(log10(fabs(v))) + 1;
    int precision = (int)(rng() % 21);
    if (magnitude + precision > 14)
      continue;
    char format[16];
    // The formatter under test writes the format itself: "%%" becomes "%", so precision 12 gives
    // "%.12f".
    cutils_cstr_snprintf(format, sizeof(format), "%%.%df", precision);
    expectSameAsLibc(format, v);
    if (HasFailure())
      return;
    // Rejected draws don't count, so the sweep compares as many values as were asked for.
    ++checked;
  }
}

// ---- Where the formatter gives its own answers -------------------------------------------------

TEST(Format, TruncatesAndReportsTheFullLength) {
  char buffer[8];
  memset(buffer, 'z', sizeof(buffer));
  // Size 4 leaves room for three characters and the terminator, but the result is the untruncated
  // length. The 'z' fill below proves that nothing is written past the given size.
  EXPECT_EQ(cutils_cstr_snprintf(buffer, 4, "%d", 12345), 5);
  EXPECT_EQ(std::string(buffer, 4), std::string("123\0", 4));
  EXPECT_EQ(buffer[4], 'z');

  memset(buffer, 'z', sizeof(buffer));
  EXPECT_EQ(cutils_cstr_snprintf(buffer, 0, "%s", "abc"), 3);
  EXPECT_EQ(buffer[0], 'z') << "size 0 writes nothing";
  // A null buffer is accepted with size 0, which lets a caller measure first: "0001.500" has 8
  // characters.
  EXPECT_EQ(cutils_cstr_snprintf(nullptr, 0, "%08.3f", 1.5), 8);

  EXPECT_EQ(cutils_cstr_snprintf(buffer, 1, "%s", "abc"), 3);
  EXPECT_EQ(buffer[0], 0);
  // 19 spaces, the x and the bar make 21; the 8-byte buffer keeps seven spaces and the terminator.
  EXPECT_EQ(cutils_cstr_snprintf(buffer, sizeof(buffer), "%20s|", "x"), 21);
  EXPECT_STREQ(buffer, "       ");
}

TEST(Format, EdgeValuesOfTheIntegerConversions) {
  // Precision 0 with value 0 prints no digits, though "+" still prints its sign. "#" adds no
  // prefix to a zero, and in octal it adds a single leading 0.
  struct {
    Result got;
    const char *text;
  } cases[] = {
      {ours("%5d", -42), "  -42"},
      {ours("%-5d|", -42), "-42  |"},
      {ours("%05d", -42), "-0042"},
      {ours("%.3d", 7), "007"},
      {ours("%+d", 0), "+0"},
      {ours("[%.0d]", 0), "[]"},
      {ours("[%+.0d]", 0), "[+]"},
      {ours("%#x", 255), "0xff"},
      {ours("%#X", 255), "0XFF"},
      {ours("%#x", 0), "0"},
      {ours("%#o", 8), "010"},
      {ours("%#o", 0), "0"},
      {ours("%lld", LLONG_MIN), "-9223372036854775808"},
      {ours("%llu", ULLONG_MAX), "18446744073709551615"},
      {ours("%.-3d", 5), "5"},   // a negative precision counts as absent
      {ours("%0.-3d", 5), "5"},
      {ours("%05.-2d", 5), "00005"}, // ... and so the "0" flag stays
  };
  for (auto &c : cases) {
    EXPECT_EQ(c.got.text, c.text);
    EXPECT_EQ(c.got.length, (int32_t)strlen(c.text)) << c.text;
  }
}

// C leaves the form of %p to the implementation, so fixed texts are expected. The precision
// defaults to 8 digits, and a written one replaces it: ".2" leaves 0x1234 as it is. Longer values
// are never cut.
TEST(Format, PointersPrintAtLeastEightHexDigits) {
  struct {
    Result got;
    const char *text;
  } cases[] = {
      {ours("%p", (void *)nullptr), "0x00000000"},
      {ours("%p", (void *)0x1234), "0x00001234"},
      {ours("%p", (void *)0xdeadbeefcafeULL), "0xdeadbeefcafe"},
      {ours("%.2p", (void *)0x1234), "0x1234"},
      {ours("%.6p", (void *)0x12), "0x000012"},
      {ours("%14p|", (void *)0x1234), "    0x00001234|"},
      {ours("%-14p|", (void *)0x1234), "0x00001234    |"},
      {ours("%014p|", (void *)0x1234), "    0x00001234|"}, // no zero padding beyond the digits
  };
  for (auto &c : cases)
    EXPECT_EQ(c.got.text, c.text);
}

// The modifiers hh and z have no effect before f. 0.5 and 1.5 are ties that go to the even
// neighbour, 0 and 2.
TEST(Format, FixedPointEdgeValues) {
  struct {
    Result got;
    const char *text;
  } cases[] = {
      {ours("%f", 1.5), "1.500000"},         {ours("%.0f", 0.5), "0"},
      {ours("%.0f", 1.5), "2"},              {ours("%f", -0.0), "-0.000000"},
      {ours("%f", INFINITY), "inf"},         {ours("%f", (double)NAN), "nan"},
      {ours("%#.0f", 3.0), "3."},            {ours("%08f", -INFINITY), "    -inf"},
      {ours("%hhf", 2.25), "2.250000"},      {ours("%zf", 2.25), "2.250000"},
  };
  for (auto &c : cases)
    EXPECT_EQ(c.got.text, c.text);
}

TEST(Format, ZeroFlagPadsOnlyNumbers) {
  struct {
    Result got;
    const char *text;
  } cases[] = {
      {ours("%05s", "abc"), "  abc"},
      {ours("%03c", 'x'), "  x"},
      {ours("%-05s|", "ab"), "ab   |"},
      {ours("%05d", 42), "00042"},
      {ours("%08.2f", -1.5), "-0001.50"},
  };
  for (auto &c : cases)
    EXPECT_EQ(c.got.text, c.text);
}

// Beyond about 19 significant digits the fixed-point text continues with zeros, where the C library
// prints the exact binary value; the leading digits still agree.
TEST(Format, FixedPointFractionsKeepAboutTwentySignificantDigits) {
  for (double v : {0.1, 0.2, 0.3, 123.456, 3.14159265358979, 1.0 / 3.0, 2.0 / 3.0, 1e-5, 7e-10}) {
    Result a = ours("%.40f", v);
    Result b = libc("%.40f", v);
    // Must be an ASSERT: the loop below indexes b.text with positions from a.text. Equal lengths
    // with 40 decimals on both sides also put the decimal point at the same index.
    ASSERT_EQ(a.length, b.length);
    size_t first = a.text.find_first_not_of("0.");
    ASSERT_NE(first, std::string::npos);
    std::string digits_a, digits_b;
    for (size_t i = first; i < a.text.size(); ++i)
      if (a.text[i] != '.') {
        digits_a += a.text[i];
        digits_b += b.text[i];
      }
    EXPECT_EQ(digits_a.substr(0, 16), digits_b.substr(0, 16)) << v;
    // Index 21 is the 22nd significant digit; from there on the formatter's own text may hold
    // nothing but zeros.
    EXPECT_EQ(digits_a.find_first_not_of('0', 21), std::string::npos)
        << v << ": " << a.text << " vs " << b.text;
  }
  // The smallest subnormal with a long precision still yields the right number of characters.
  Result tiny = ours("%.1100f", 5e-324);
  // One digit, the point and 1100 decimals.
  EXPECT_EQ(tiny.length, 1102);
  EXPECT_EQ(tiny.text.substr(0, 8), "0.000000");
}

TEST(Format, UnsupportedSpecificationsReturnMinusOne) {
  // Covers unsupported conversions, length modifiers on letters that don't take them, a width on
  // "%%", an unknown letter and a format that ends right after "%".
  const char *formats[] = {"ab%ecd", "ab%gcd", "ab%Ecd", "ab%Gcd", "ab%acd", "ab%Fcd",
                           "ab%zdcd", "ab%tucd", "ab%hncd", "ab%hhncd", "ab%lccd", "ab%lscd",
                           "ab%hpcd", "ab%Lfcd", "ab%5%cd", "ab%qcd",  "ab%"};
  for (const char *format : formats) {
    char buffer[32];
    int stored = 99;
    // The pointer is passed for every format, so an "%hn" that was carried out would overwrite
    // stored with 2. The text before the bad specification stays in the buffer, terminated.
    EXPECT_EQ(cutils_cstr_snprintf(buffer, sizeof(buffer), format, &stored), -1) << format;
    EXPECT_STREQ(buffer, "ab") << format;
    EXPECT_EQ(stored, 99) << format << ": the argument must not be used";
  }
}

TEST(Format, WidthsWrittenInDigitsStopBeforeOverflow) {
  char buffer[8];
  // 2147483639 is INT32_MAX - 8 and still works; one more is refused. The length counts the full
  // width although just seven spaces are stored.
  EXPECT_EQ(cutils_cstr_snprintf(buffer, sizeof(buffer), "%2147483639d", 1), 2147483639);
  EXPECT_STREQ(buffer, "       ");
  EXPECT_EQ(cutils_cstr_snprintf(buffer, sizeof(buffer), "%2147483640d", 1), -1);
  EXPECT_EQ(cutils_cstr_snprintf(buffer, sizeof(buffer), "x%99999999999d", 1), -1);
  EXPECT_STREQ(buffer, "x");
  // The most negative star width becomes the largest left-justified one.
  EXPECT_EQ(cutils_cstr_snprintf(buffer, sizeof(buffer), "%*d", INT_MIN, 1), INT32_MAX);
  EXPECT_STREQ(buffer, "1      ");
}

TEST(Format, CountStoreWritesTheCharactersProducedSoFar) {
  int n_int = -1;
  // Starting from -1 sets all bits, so where long has 64 bits a store of only 4 bytes would leave
  // the upper half set and not compare equal to 7.
  long n_long = -1;
  long long n_ll = -1;
  size_t n_size = 99;
  ptrdiff_t n_diff = -1;
  // Holds "abc" alone, yet the later counts are 7: %n reports characters produced, not characters
  // stored. %n itself produces none, so the last four agree.
  char buffer[4];
  EXPECT_EQ(cutils_cstr_snprintf(buffer, sizeof(buffer), "abc%ndefg%ln%lln%zn%tn", &n_int, &n_long,
                                 &n_ll, &n_size, &n_diff),
            7);
  EXPECT_EQ(n_int, 3);
  EXPECT_EQ(n_long, 7);
  EXPECT_EQ(n_ll, 7);
  EXPECT_EQ(n_size, 7u);
  EXPECT_EQ(n_diff, 7);
}

bool formatTwice(char *a, char *b, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int32_t first = cutils_cstr_vsnprintf(a, 32, format, args);
  va_end(args);
  // The first call uses up the argument list, so it has to be ended and started again before the
  // second pass. Both calls assume 32-byte buffers.
  va_start(args, format);
  int32_t second = cutils_cstr_vsnprintf(b, 32, format, args);
  va_end(args);
  return first == second;
}

TEST(Format, VsnprintfFormatsFromAnArgumentList) {
  char a[32], b[32];
  EXPECT_TRUE(formatTwice(a, b, "%s=%d %.2f", "k", 42, 0.5));
  EXPECT_STREQ(a, "k=42 0.50");
  EXPECT_STREQ(b, a);
}

} // namespace
