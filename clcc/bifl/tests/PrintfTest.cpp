//===- PrintfTest.cpp - printf's formatter and its ring -------------------===//
//
// The formatter runs over argument areas laid out as a variadic call lays
// them out on the GPU (4-byte slots for 32-bit values, 8 for 64-bit values
// and small vectors, 16-byte multiples aligned to 16 for larger vectors) and
// writes into a printf buffer; its text is compared with glibc's snprintf
// over a table of formats and values and over random floats. The ring wraps
// at its end, a text longer than the ring is refused, and formats the
// formatter does not accept are copied into the text as they stand.
//
//===----------------------------------------------------------------------===//

#include "BiflHarness.h"

#include "gtest/gtest.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace clcc::bifl::test;

namespace {

const char PrintfSource[] = R"(
int __bifl_printf_format(constant char *format, const private uchar *args, uint size);
int format(constant char *f, const private uchar *args, uint size) { return __bifl_printf_format(f, args, size); }
int lines(constant char *f, constant char *name) {
  uint args[2] = {(uint)(size_t)name, (uint)get_local_id(0)};
  return __bifl_printf_format(f, (const private uchar *)args, 8u);
}
)";

using FormatFn = int(const char *, const uint8_t *, uint32_t);

/// An argument area as the GPU's variadic call lays it out.
class ArgumentArea {
public:
  void add(const void *Bytes, uint32_t Size) {
    uint32_t Slot = Size <= 4 ? 4 : Size <= 8 ? 8 : (Size + 15) & ~15u;
    uint32_t Align = Slot > 16 ? 16 : Slot;
    Data.resize((Data.size() + Align - 1) & ~size_t(Align - 1));
    size_t At = Data.size();
    Data.resize(At + Slot);
    std::memcpy(Data.data() + At, Bytes, Size);
  }
  template <typename T> void add(T Value) { add(&Value, sizeof Value); }
  /// A vector of Count elements of Size bytes; three take the slot of four.
  void addVector(const void *Elements, uint32_t Count, uint32_t Size) {
    std::vector<uint8_t> Bytes((Count == 3 ? 4 : Count) * Size);
    std::memcpy(Bytes.data(), Elements, Count * Size);
    add(Bytes.data(), uint32_t(Bytes.size()));
  }
  std::vector<uint8_t> Data;
};

/// A printf buffer of RingSize bytes below 4 GiB, with the program's uniform
/// addressing it.
struct PrintfBuffer {
  PrintfBuffer() = default;
  PrintfBuffer(LowMemory &Memory, HostProgram &Program, uint32_t RingSize) {
    Header = static_cast<uint32_t *>(Memory.allocate(8 + RingSize));
    if (!Header)
      return;
    Header[0] = RingSize;
    Header[1] = 0;
    Program.setUniform("__bifl_printf_buffer", uint64_t(reinterpret_cast<uintptr_t>(Header)));
  }
  char *text() const { return reinterpret_cast<char *>(Header + 2); }
  uint32_t *Header = nullptr;
};

class PrintfTest : public ::testing::TestWithParam<uint32_t> {
protected:
  void SetUp() override {
    Program = &sharedProgram(PrintfSource, GetParam());
    ASSERT_TRUE(Program->ok()) << Program->error();
    Format = Program->function<FormatFn>("format");
    ASSERT_NE(Format, nullptr);
    Buffer = PrintfBuffer(Memory, *Program, 1u << 16);
    ASSERT_NE(Buffer.Header, nullptr);
  }

  /// What the formatter writes for Text over Area, read from where it began.
  std::string run(const char *Text, const ArgumentArea &Area, int *Result = nullptr) {
    uint32_t Ring = Buffer.Header[0];
    uint32_t Start = Buffer.Header[1];
    int R = Format(Text, Area.Data.data(), uint32_t(Area.Data.size()));
    if (Result)
      *Result = R;
    std::string Out;
    for (uint32_t At = Start; At != Buffer.Header[1]; ++At)
      Out += Buffer.text()[At & (Ring - 1)];
    return Out;
  }

  /// A string below 4 GiB, as a kernel's constant string; its 32-bit address.
  uint32_t lowString(const char *Text) {
    size_t Length = std::strlen(Text) + 1;
    char *Copy = Memory.allocate<char>(Length);
    std::memcpy(Copy, Text, Length);
    return uint32_t(reinterpret_cast<uintptr_t>(Copy));
  }

  LowMemory Memory;
  HostProgram *Program = nullptr;
  FormatFn *Format = nullptr;
  PrintfBuffer Buffer;
};

std::string hostFormat(const char *Format, ...) __attribute__((format(printf, 1, 2)));
std::string hostFormat(const char *Format, ...) {
  va_list List, Copy;
  va_start(List, Format);
  va_copy(Copy, List);
  int Length = std::vsnprintf(nullptr, 0, Format, List);
  va_end(List);
  std::string Text(size_t(Length > 0 ? Length : 0), '\0');
  std::vsnprintf(&Text[0], Text.size() + 1, Format, Copy);
  va_end(Copy);
  return Text;
}

float floatOf(uint32_t Bits) {
  float F;
  std::memcpy(&F, &Bits, 4);
  return F;
}

const char *const IntegerFormats[] = {"%d",   "%i",    "%5d",   "%-5d|", "%05d",  "%+d",  "% d",    "%.3d",
                                      "%.0d", "%8.3d", "%-+8d", "%u",    "%x",    "%X",   "%#x",    "%#X",
                                      "%o",   "%#o",   "%#.0o", "%.0x",  "%#10x", "%hd",  "%hhd",   "%hu",
                                      "%hhx", "%08.3x", "%-#8o|", "%+.0d", "% 05d", "%c",  "%-3c|", "%3c"};
const int32_t IntegerValues[] = {0, 1, -1, 7, 42, -42, 255, 256, 65535, -32768, 123456789, INT32_MAX, INT32_MIN};

const char *const LongFormats[] = {"%ld", "%lu", "%lx", "%lX", "%lo", "%+ld", "%25ld", "%-25ld|", "%.20lu", "%#lx"};
const int64_t LongValues[] = {0, 1, -1, INT64_MAX, INT64_MIN, 0x123456789abcdefLL, -1000000000000LL};

const char *const FloatFormats[] = {
    "%f",    "%F",    "%e",     "%E",    "%g",     "%G",     "%a",     "%A",      "%.0f",   "%.1f",   "%.3f",
    "%.10f", "%.60f", "%.150f", "%#.0f", "%.0e",   "%#.0e",  "%.12e",  "%.30e",   "%.0g",   "%.1g",   "%.3g",
    "%.10g", "%#g",   "%#.3g",  "%.0a",  "%.1a",   "%.3a",   "%.20a",  "%#a",     "%12.3f", "%-12.3f|", "%012.3f",
    "%+f",   "% e",   "%+012.4e", "%-+14g|", "%020a", "%10.0f", "%lf",    "%lg"};
const uint32_t FloatBits[] = {
    0x00000000, 0x80000000, 0x3f800000, 0xbf800000, 0x3fc00000, 0x40200000, 0x3f000000, 0x3eaaaaab, 0x42f6e979,
    0x4b189680, 0x49742400, 0x7f7fffff, 0xff7fffff, 0x00800000, 0x00000001, 0x807fffff, 0x3dcccccd, 0x3a83126f,
    0x38d1b717, 0x447a0000, 0x461c4000, 0x3f7ffffe, 0x4e6e6b28, 0x7f800000, 0xff800000, 0x7fc00000, 0xffc00000,
    0x40490fdb, 0x3e800000, 0x3f200000, 0x41200000, 0x3ba3d70a, 0x4479ffff, 0x3f7fffff};

TEST_P(PrintfTest, IntegersAsGlibc) {
  for (const char *F : IntegerFormats)
    for (int32_t V : IntegerValues) {
      ArgumentArea Area;
      Area.add(V);
      int Result = 1;
      EXPECT_EQ(run(F, Area, &Result), hostFormat(F, V)) << F << " of " << V;
      EXPECT_EQ(Result, 0);
    }
  for (const char *F : LongFormats)
    for (int64_t V : LongValues) {
      ArgumentArea Area;
      Area.add(V);
      EXPECT_EQ(run(F, Area), hostFormat(F, (long)V)) << F << " of " << V;
    }
}

TEST_P(PrintfTest, FloatsAsGlibc) {
  for (const char *F : FloatFormats)
    for (uint32_t Bits : FloatBits) {
      if (std::strcmp(F, "%#.3g") == 0 && Bits == 0x4479ffff)
        continue; // AlternateGKeepsItsPrecisionAcrossADecade
      ArgumentArea Area;
      Area.add(Bits);
      EXPECT_EQ(run(F, Area), hostFormat(F, double(floatOf(Bits)))) << F << " of 0x" << std::hex << Bits;
    }
}

// Where glibc departs from C's rule for %#g (a value that rounds up into the
// next decade keeps P - 1 digits after the point in the e style), the
// formatter follows C.
TEST_P(PrintfTest, AlternateGKeepsItsPrecisionAcrossADecade) {
  struct Case {
    const char *Format;
    uint32_t Bits;
    const char *Expected;
  } Cases[] = {{"%#.3g", 0x4479ffff, "1.00e+03"}, {"%#.3g", 0x4479c000, "999."}, {"%.3g", 0x4479ffff, "1e+03"},
               {"%#g", 0x49742400, "1.00000e+06"}};
  for (const Case &C : Cases) {
    ArgumentArea Area;
    Area.add(C.Bits);
    EXPECT_EQ(run(C.Format, Area), C.Expected) << C.Format << " of 0x" << std::hex << C.Bits;
  }
}

// Random floats of every exponent, denormals included, under formats that
// make the exact conversion round at every position.
TEST_P(PrintfTest, RandomFloatsAsGlibc) {
  static const char *const Formats[] = {"%.0f", "%.3f", "%.9f", "%.45f", "%.0e", "%.5e", "%.8e",
                                        "%.20e", "%g",  "%.9g", "%.2g",  "%a",   "%.2a", "%.5a"};
  std::mt19937 Random(GetParam() + 68);
  const uint64_t Count = 3000 * sweepScale();
  for (uint64_t I = 0; I < Count; ++I) {
    uint32_t Bits = uint32_t(Random());
    if (I % 4 == 0)
      Bits &= 0x807fffffu; // denormals
    const char *F = Formats[I % (sizeof Formats / sizeof *Formats)];
    ArgumentArea Area;
    Area.add(Bits);
    ASSERT_EQ(run(F, Area), hostFormat(F, double(floatOf(Bits)))) << F << " of 0x" << std::hex << Bits;
  }
}

TEST_P(PrintfTest, StringsCharactersPointersAndPercent) {
  uint32_t Hello = lowString("hello");
  struct Case {
    const char *Format;
    uint32_t Word;
    std::string Expected;
  } Cases[] = {
      {"%s", Hello, "hello"},
      {"[%8s]", Hello, "[   hello]"},
      {"[%-8s]", Hello, "[hello   ]"},
      {"%.2s", Hello, "he"},
      {"%.0s|", Hello, "|"},
      {"%s", 0, hostFormat("%s", static_cast<const char *>(nullptr))},
      {"%.3s|", 0, hostFormat("%.3s|", static_cast<const char *>(nullptr))},
      {"%p", 0x1234abcd, hostFormat("%p", reinterpret_cast<void *>(uintptr_t(0x1234abcd)))},
      {"%12p|", 0xbeef, hostFormat("%12p|", reinterpret_cast<void *>(uintptr_t(0xbeef)))},
      {"%p", 0, hostFormat("%p", static_cast<void *>(nullptr))},
      {"100%% %c", 'x', "100% x"},
  };
  for (const Case &C : Cases) {
    ArgumentArea Area;
    Area.add(C.Word);
    EXPECT_EQ(run(C.Format, Area), C.Expected) << C.Format;
  }
}

// Each element formatted as its scalar would be, separated by commas; the
// elements lie packed in the vector's slot.
TEST_P(PrintfTest, VectorsElementByElement) {
  const int8_t Chars[16] = {1, -2, 3, -4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -128};
  const int16_t Shorts[16] = {100, -200, 300, -32768, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const int32_t Ints[16] = {1, -1, 1000000, INT32_MIN, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const int64_t Longs[16] = {1, -1, INT64_MIN, 1LL << 40, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const float Floats[16] = {1.5f, -2.25f, 1e10f, 3.1415926f, 0.1f, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint16_t Halves[16];
  for (int I = 0; I < 16; ++I)
    Halves[I] = floatToHalf(Floats[I] / 16.0f);
  struct Case {
    const char *Format, *Element;
    const void *Elements;
    uint32_t Size;
    bool Float;
  } Cases[] = {
      {"%v2hhd", "%hhd", Chars, 1, false},  {"%v3hhx", "%hhx", Chars, 1, false},  {"%v16hhd", "%hhd", Chars, 1, false},
      {"%v4hd", "%hd", Shorts, 2, false},   {"%v3hu", "%hu", Shorts, 2, false},   {"%v8hd", "%hd", Shorts, 2, false},
      {"%v2hld", "%d", Ints, 4, false},     {"%v3hlx", "%x", Ints, 4, false},     {"%5v4hli", "%5i", Ints, 4, false},
      {"%v16hld", "%d", Ints, 4, false},    {"%v2ld", "%ld", Longs, 8, false},    {"%v3lx", "%lx", Longs, 8, false},
      {"%v8ld", "%ld", Longs, 8, false},    {"%v4hlf", "%f", Floats, 4, true},    {"%.2v3hle", "%.2e", Floats, 4, true},
      {"%v16hlg", "%g", Floats, 4, true},   {"%v2hf", "%f", Halves, 2, true},     {"%v3hg", "%g", Halves, 2, true},
      {"%#v8ha", "%#a", Halves, 2, true},
  };
  for (const Case &C : Cases) {
    unsigned Lanes = unsigned(std::strtoul(std::strchr(C.Format, 'v') + 1, nullptr, 10));
    std::string Expected;
    for (unsigned L = 0; L < Lanes; ++L) {
      const auto *At = static_cast<const uint8_t *>(C.Elements) + L * C.Size;
      if (L)
        Expected += ',';
      if (C.Float)
        Expected += hostFormat(C.Element, C.Size == 2 ? double(halfToFloat(*reinterpret_cast<const uint16_t *>(At)))
                                                      : double(*reinterpret_cast<const float *>(At)));
      else if (C.Size == 8)
        Expected += hostFormat(C.Element, (long)*reinterpret_cast<const int64_t *>(At));
      else
        Expected += hostFormat(C.Element, C.Size == 1   ? int(*reinterpret_cast<const int8_t *>(At))
                                          : C.Size == 2 ? int(*reinterpret_cast<const int16_t *>(At))
                                                        : *reinterpret_cast<const int32_t *>(At));
    }
    // A leading int shows the vector's slot alignment.
    ArgumentArea Area;
    Area.add(int32_t(7));
    Area.addVector(C.Elements, Lanes, C.Size);
    std::string Format = std::string("%d:") + C.Format;
    EXPECT_EQ(run(Format.c_str(), Area), "7:" + Expected) << C.Format;
  }
}

// Arguments of mixed kinds in one format, with * widths and precisions.
TEST_P(PrintfTest, MixedArgumentsAndStarFields) {
  ArgumentArea Area;
  Area.add(int32_t(3));
  Area.add(int64_t(-5));
  Area.add(int32_t(8));
  Area.add(int32_t(2));
  Area.add(uint32_t(0x40490fdb));
  Area.add(int32_t(-6));
  Area.add(int32_t('z'));
  EXPECT_EQ(run("%d %ld [%*.*f] [%*c]", Area),
            hostFormat("%d %ld [%*.*f] [%*c]", 3, -5L, 8, 2, double(floatOf(0x40490fdb)), -6, 'z'));
}

// Formats the formatter does not accept are copied as they stand, taking no
// argument, and it never reads past the area or the format's end.
TEST_P(PrintfTest, UnacceptedFormatsAreCopied) {
  ArgumentArea One;
  One.add(int32_t(12));
  ArgumentArea None;
  struct Case {
    const char *Format;
    const ArgumentArea *Area;
    std::string Expected;
  } Cases[] = {
      {"%y%d", &One, "%y12"},          {"%d %d", &One, "12 %d"},         {"%d", &None, "%d"},
      {"%v5hld %d", &One, "%v5hld 12"}, {"%v4d %d", &One, "%v4d 12"},    {"%v4s %d", &One, "%v4s 12"},
      {"%hlc %d", &One, "%hlc 12"},     {"%v2hhf %d", &One, "%v2hhf 12"}, {"%v4lf %d", &One, "%v4lf 12"},
      {"end %", &None, "end %"},        {"end %-08.3", &None, "end %-08.3"}, {"%v4hld", &One, "%v4hld"},
      {"%*d", &One, "%*d"},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(run(C.Format, *C.Area), C.Expected) << C.Format;
}

// The ring: a text wraps at its end, one as long as the ring fits, a longer
// one is refused and leaves the position, a buffer without a valid size
// takes nothing.
TEST_P(PrintfTest, RingWrapsAndRefusesWhatDoesNotFit) {
  PrintfBuffer Small(Memory, *Program, 64);
  ASSERT_NE(Small.Header, nullptr);
  ArgumentArea None;
  Small.Header[1] = 0xfffffffcu; // four bytes before the end, one lap short of 2^32
  EXPECT_EQ(Format("0123456789", None.Data.data(), 0), 0);
  EXPECT_EQ(Small.Header[1], 6u);
  EXPECT_EQ(std::string(Small.text() + 60, 4), "0123");
  EXPECT_EQ(std::string(Small.text(), 6), "456789");

  std::string Full(64, 'f');
  EXPECT_EQ(Format(Full.c_str(), None.Data.data(), 0), 0);
  EXPECT_EQ(Small.Header[1], 70u);
  EXPECT_EQ(std::string(Small.text() + 6, 58) + std::string(Small.text(), 6), Full);
  std::string Over(65, 'o');
  EXPECT_EQ(Format(Over.c_str(), None.Data.data(), 0), -1);
  ArgumentArea Wide;
  Wide.add(int32_t(1));
  EXPECT_EQ(Format("%99999999999999d", Wide.Data.data(), uint32_t(Wide.Data.size())), -1);
  EXPECT_EQ(Small.Header[1], 70u);
  EXPECT_EQ(Format("", None.Data.data(), 0), 0);
  EXPECT_EQ(Small.Header[1], 70u);

  for (uint32_t Size : {0u, 48u}) {
    Small.Header[0] = Size;
    EXPECT_EQ(Format("x", None.Data.data(), 0), -1) << Size;
    EXPECT_EQ(Small.Header[1], 70u);
  }
  Program->setUniform("__bifl_printf_buffer", uint64_t(0));
  EXPECT_EQ(Format("x", None.Data.data(), 0), -1);
}

// 64 work-items print at once: every line arrives whole, none twice.
TEST_P(PrintfTest, ConcurrentWorkItemsReserveDisjointText) {
  using LinesFn = int(const char *, const char *);
  auto *Lines = Program->function<LinesFn>("lines");
  ASSERT_NE(Lines, nullptr);
  const char *Name = reinterpret_cast<const char *>(uintptr_t(lowString("item")));
  uint32_t Start = Buffer.Header[1];
  std::vector<int> Results(64, 1);
  ASSERT_TRUE(runWorkGroup(64, [&](const WorkItem &W) { Results[W.LocalId[0]] = Lines("%s %02u\n", Name); }));
  for (int R : Results)
    EXPECT_EQ(R, 0);
  ASSERT_EQ(Buffer.Header[1] - Start, 64u * 8u);
  std::set<std::string> Seen;
  for (uint32_t I = 0; I < 64; ++I) {
    std::string Line(Buffer.text() + Start + 8 * I, 8);
    ASSERT_EQ(Line.substr(0, 5), "item ");
    ASSERT_EQ(Line.back(), '\n');
    Seen.insert(Line);
  }
  EXPECT_EQ(Seen.size(), 64u);
}

INSTANTIATE_TEST_SUITE_P(Cores, PrintfTest, ::testing::ValuesIn(TestCores),
                         [](const ::testing::TestParamInfo<uint32_t> &Info) { return coreName(Info.param); });

} // namespace
