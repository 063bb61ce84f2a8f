// The fourcc table against the standard DRM format codes, lookups, and compressed buffer sizes.
#include "wsiallocp_format.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include <drm_fourcc.h>

namespace {

// Checks the format table, the lookup and the compressed sizes against values obtained
// independently. An expected table pairs each code's letters with the constant from the system's
// DRM header; one test compares it row by row with the real table, and another sends its codes
// through the lookup. Sizes are checked first with worked cases and refusals, then with random
// inputs recomputed in 128-bit arithmetic. The tests share only constant data, so they can run in
// any order.
struct ExpectedRow {
  const char *name;  // the four letters of the code
  uint32_t code;     // the system header's code of that format
  uint32_t bits_per_pixel;  // 0: known but not supported
};

// In table order: 30 supported one-plane formats, then 28 known ones without support.
const ExpectedRow kExpected[] = {
    {"RGB8", DRM_FORMAT_RGB332, 8},        {"BGR8", DRM_FORMAT_BGR233, 8},
    {"XR12", DRM_FORMAT_XRGB4444, 16},     {"XB12", DRM_FORMAT_XBGR4444, 16},
    {"RX12", DRM_FORMAT_RGBX4444, 16},     {"BX12", DRM_FORMAT_BGRX4444, 16},
    {"AR12", DRM_FORMAT_ARGB4444, 16},     {"AB12", DRM_FORMAT_ABGR4444, 16},
    {"RA12", DRM_FORMAT_RGBA4444, 16},     {"BA12", DRM_FORMAT_BGRA4444, 16},
    {"XR15", DRM_FORMAT_XRGB1555, 16},     {"XB15", DRM_FORMAT_XBGR1555, 16},
    {"RX15", DRM_FORMAT_RGBX5551, 16},     {"BX15", DRM_FORMAT_BGRX5551, 16},
    {"AR15", DRM_FORMAT_ARGB1555, 16},     {"AB15", DRM_FORMAT_ABGR1555, 16},
    {"RA15", DRM_FORMAT_RGBA5551, 16},     {"BA15", DRM_FORMAT_BGRA5551, 16},
    {"RG16", DRM_FORMAT_RGB565, 16},       {"BG16", DRM_FORMAT_BGR565, 16},
    {"RG24", DRM_FORMAT_RGB888, 24},       {"BG24", DRM_FORMAT_BGR888, 24},
    {"XR24", DRM_FORMAT_XRGB8888, 32},     {"XB24", DRM_FORMAT_XBGR8888, 32},
    {"RX24", DRM_FORMAT_RGBX8888, 32},     {"BX24", DRM_FORMAT_BGRX8888, 32},
    {"AR24", DRM_FORMAT_ARGB8888, 32},     {"AB24", DRM_FORMAT_ABGR8888, 32},
    {"RA24", DRM_FORMAT_RGBA8888, 32},     {"BA24", DRM_FORMAT_BGRA8888, 32},
    {"C8  ", DRM_FORMAT_C8, 0},
    {"XR30", DRM_FORMAT_XRGB2101010, 0},   {"XB30", DRM_FORMAT_XBGR2101010, 0},
    {"RX30", DRM_FORMAT_RGBX1010102, 0},   {"BX30", DRM_FORMAT_BGRX1010102, 0},
    {"AR30", DRM_FORMAT_ARGB2101010, 0},   {"AB30", DRM_FORMAT_ABGR2101010, 0},
    {"RA30", DRM_FORMAT_RGBA1010102, 0},   {"BA30", DRM_FORMAT_BGRA1010102, 0},
    {"YUYV", DRM_FORMAT_YUYV, 0},          {"YVYU", DRM_FORMAT_YVYU, 0},
    {"UYVY", DRM_FORMAT_UYVY, 0},          {"VYUY", DRM_FORMAT_VYUY, 0},
    {"AYUV", DRM_FORMAT_AYUV, 0},
    {"NV12", DRM_FORMAT_NV12, 0},          {"NV21", DRM_FORMAT_NV21, 0},
    {"NV16", DRM_FORMAT_NV16, 0},          {"NV61", DRM_FORMAT_NV61, 0},
    {"YUV9", DRM_FORMAT_YUV410, 0},        {"YVU9", DRM_FORMAT_YVU410, 0},
    {"YU11", DRM_FORMAT_YUV411, 0},        {"YV11", DRM_FORMAT_YVU411, 0},
    {"YU12", DRM_FORMAT_YUV420, 0},        {"YV12", DRM_FORMAT_YVU420, 0},
    {"YU16", DRM_FORMAT_YUV422, 0},        {"YV16", DRM_FORMAT_YVU422, 0},
    {"YU24", DRM_FORMAT_YUV444, 0},        {"YV24", DRM_FORMAT_YVU444, 0},
};

// Unpacks the lowest byte first, the reverse of how a code is packed, and stops at the first zero
// byte, so code 0 gives an empty string. It makes failure messages readable and checks the
// expected table's own names.
std::string letters(uint32_t code) {
  char text[5] = {char(code), char(code >> 8), char(code >> 16), char(code >> 24), 0};
  return text;
}

TEST(WsiallocFormat, TableMatchesTheStandardCodes) {
  size_t count = 0;
  const wsiallocp_format *table = wsiallocp_format_table(&count);
  // Must stop the test on a mismatch, because the loop uses this count to index kExpected as well.
  ASSERT_EQ(count, sizeof(kExpected) / sizeof(kExpected[0]));
  for (size_t i = 0; i < count; ++i) {
    const ExpectedRow &want = kExpected[i];
    // Checks the expectation before using it: the header's constant must spell the letters written
    // beside it.
    EXPECT_EQ(letters(want.code), want.name) << i;
    EXPECT_EQ(table[i].fourcc, want.code) << i << " " << want.name << " is " << letters(table[i].fourcc);
    // The plane count is derived from the bits: a row expected with 0 bits is known but
    // unsupported and must have 0 planes.
    EXPECT_EQ(table[i].planes, want.bits_per_pixel ? 1u : 0u) << want.name;
    EXPECT_EQ(table[i].bits_per_pixel[0], want.bits_per_pixel) << want.name;
    for (unsigned p = 1; p < WSIALLOC_MAX_PLANES; ++p)
      EXPECT_EQ(table[i].bits_per_pixel[p], 0u) << want.name;
  }
}

TEST(WsiallocFormat, LookupsIgnoreTheBigEndianBit) {
  for (const ExpectedRow &row : kExpected) {
    for (uint32_t code : {row.code, row.code | DRM_FORMAT_BIG_ENDIAN}) {
      // The value 77 is no valid result, so finding it afterwards shows that a refused lookup left
      // the output alone, and finding it replaced shows that a successful one wrote it.
      uint32_t planes = 77;
      uint32_t bpp[WSIALLOC_MAX_PLANES] = {77, 77, 77, 77};
      int status = wsiallocp_get_fmt_info(code, &planes, bpp);
      if (row.bits_per_pixel == 0) {
        EXPECT_EQ(status, -EOPNOTSUPP) << row.name;
        EXPECT_EQ(planes, 77u) << row.name;
        continue;
      }
      ASSERT_EQ(status, 0) << row.name;
      EXPECT_EQ(planes, 1u);
      EXPECT_EQ(bpp[0], row.bits_per_pixel);
      // The OR is 0 only if all three unused planes were overwritten with 0.
      EXPECT_EQ(bpp[1] | bpp[2] | bpp[3], 0u);
    }
  }
}

TEST(WsiallocFormat, UnknownCodesAndMissingOutputs) {
  uint32_t planes, bpp[WSIALLOC_MAX_PLANES];
  // The big-endian flag alone becomes code 0 once the lookup clears bit 31, and 0xffffffff becomes
  // 0x7fffffff; neither has a row.
  for (uint32_t code : {0u, DRM_FORMAT_NV15, DRM_FORMAT_ABGR16161616F, DRM_FORMAT_BIG_ENDIAN, 0xffffffffu})
    EXPECT_EQ(wsiallocp_get_fmt_info(code, &planes, bpp), -EINVAL) << letters(code);
  EXPECT_EQ(wsiallocp_get_fmt_info(DRM_FORMAT_NV12, &planes, bpp), -EOPNOTSUPP);
  EXPECT_EQ(wsiallocp_get_fmt_info(DRM_FORMAT_XRGB8888, nullptr, bpp), -EINVAL);
  EXPECT_EQ(wsiallocp_get_fmt_info(DRM_FORMAT_XRGB8888, &planes, nullptr), -EINVAL);
}

TEST(WsiallocFormat, CompressedSizes) {
  struct Case {
    uint32_t code;
    uint64_t modifier;
    uint32_t width, height;
    uint64_t size;
  };
  // Sizes are written as header + pixels. 17 x 1 with modifier 0 becomes 32 x 16: 2 blocks need 32
  // header bytes, aligned to 1024, and the pixels take 4 * 32 * 16 = 2048. 257 x 65 with 0x40
  // becomes 512 x 128: 256 blocks need exactly 4096 header bytes, so alignment adds nothing. In
  // the last case the header is a sixteenth of the pixel bytes and the sum still fits 64 bits.
  const Case cases[] = {
      // Modifier 0: 16 x 16 rounding, header aligned to 1024.
      {DRM_FORMAT_XRGB8888, 0, 64, 64, 1024 + 16384},
      {DRM_FORMAT_XRGB8888, 0, 17, 1, 1024 + 4 * 32 * 16},
      {DRM_FORMAT_RGB332, 0, 16, 16, 1024 + 256},
      {DRM_FORMAT_BGR888, 0, 1024, 1024, 65536 + 3 * 1024 * 1024},  // header already aligned
      // Exactly 0x40: width to 256, height to 64, header aligned to 4096.
      {DRM_FORMAT_RGB565, 0x40, 100, 10, 4096 + 2 * 256 * 64},
      {DRM_FORMAT_XRGB8888, 0x40, 257, 65, 4096 + 4 * 512 * 128},
      // Any other bit, in either half: 128 x 128 rounding, header aligned to 4096.
      {DRM_FORMAT_BGR888, 0x41, 100, 100, 4096 + 3 * 128 * 128},
      {DRM_FORMAT_XRGB8888, uint64_t(1) << 32, 1, 1, 4096 + 4 * 128 * 128},
      {DRM_FORMAT_XRGB8888, 0x40 | uint64_t(1) << 63, 256, 64, 4096 + 4 * 256 * 128},
      {DRM_FORMAT_ARGB4444, 0x1, 2048, 2048, 262144 + 2 * 2048 * 2048},
      // 4 GiB and more: the pixels alone are 8 GiB.
      {DRM_FORMAT_XRGB8888, 0, 65536, 32768, uint64_t(134217728) + uint64_t(8) * 1024 * 1024 * 1024},
      {DRM_FORMAT_XRGB8888 | DRM_FORMAT_BIG_ENDIAN, 0, 65536, 32768,
       uint64_t(134217728) + uint64_t(8) * 1024 * 1024 * 1024},
      // Near the top of 64 bits: 2^32 x 0xf0000000 bytes of pixels and a header of 0x0f00000000000000.
      {DRM_FORMAT_RGB332, 0x2, 0xffffffffu, 0xf0000000u, 0xff00000000000000u},
  };
  for (const Case &c : cases) {
    uint64_t size = 0;
    // Stops at a refusal, since the size would then not have been computed.
    ASSERT_EQ(wsiallocp_get_rgb_zfbc_size(c.code, c.modifier, c.width, c.height, &size), 0)
        << letters(c.code) << " " << c.width << "x" << c.height;
    EXPECT_EQ(size, c.size) << letters(c.code) << " " << c.modifier << " " << c.width << "x" << c.height;
  }
}

TEST(WsiallocFormat, CompressedSizeRefusals) {
  struct Case {
    uint32_t code;
    uint64_t modifier;
    uint32_t width, height;
    int status;
  };
  // The expected errors also separate known formats without support from a code that is not in the
  // table. In the last case the 128-pixel rounding lifts both sides from 0xffffffff to 2^32.
  const Case cases[] = {
      {DRM_FORMAT_NV12, 0, 64, 64, -EOPNOTSUPP},
      {DRM_FORMAT_XRGB2101010, 0, 64, 64, -EOPNOTSUPP},
      {DRM_FORMAT_NV15, 0, 64, 64, -EINVAL},
      {DRM_FORMAT_XRGB8888, 0, 0, 64, -EINVAL},
      {DRM_FORMAT_XRGB8888, 0, 64, 0, -EINVAL},
      // 2^32 x 2^32 pixels after rounding: beyond 64 bits.
      {DRM_FORMAT_RGB332, 0x2, 0xffffffffu, 0xffffffffu, -EINVAL},
  };
  for (const Case &c : cases) {
    // An arbitrary marker that must survive, as a refused call may not write the size.
    uint64_t size = 12345;
    EXPECT_EQ(wsiallocp_get_rgb_zfbc_size(c.code, c.modifier, c.width, c.height, &size), c.status)
        << letters(c.code) << " " << c.width << "x" << c.height;
    EXPECT_EQ(size, 12345u);
  }
  // Kept apart from the table because the loop always passes a valid output.
  EXPECT_EQ(wsiallocp_get_rgb_zfbc_size(DRM_FORMAT_XRGB8888, 0, 64, 64, nullptr), -EINVAL);
}


// Compressed sizes of random formats, modifiers and sizes against the same rule in 128-bit arithmetic.
TEST(WsiallocFormat, RandomCompressedSizesAgainstWideArithmetic) {
  // The fixed seed makes a reported mismatch reproducible.
  std::mt19937_64 rng(1109);
  size_t count = 0;
  const wsiallocp_format *table = wsiallocp_format_table(&count);
  // The last two have bits only in the upper half. Cut to 32 bits, both would become 0 and select
  // the wrong layout.
  const uint64_t modifiers[] = {0, 0x40, 0x41, 0x1, uint64_t(1) << 32, uint64_t(0x40) << 32};
  // Works in 128 bits so that the reference cannot wrap: the pixels reach at most 2^64 * 4 bytes.
  auto roundUp = [](unsigned __int128 v, unsigned a) { return (v + a - 1) / a * a; };
  for (int i = 0; i < 20000; ++i) {
    const wsiallocp_format &row = table[rng() % count];
    uint64_t modifier = rng() % 4 == 0 ? rng() : modifiers[rng() % (sizeof(modifiers) / sizeof(modifiers[0]))];
    // Widths and heights from every range: small, around 16 bits and up to 32.
    auto dimension = [&] { return uint32_t(rng() >> (32 + rng() % 32)); };
    // A shift of 32 to 63 leaves between 32 and 1 random bits, so small sizes are as well covered
    // as huge ones, and 0 turns up often enough to test its refusal.
    uint32_t width = dimension(), height = dimension();
    uint64_t size = 0;
    int status = wsiallocp_get_rgb_zfbc_size(row.fourcc, modifier, width, height, &size);
    // Tested before the zero dimensions, in the order the function itself uses: an unsupported
    // format with zero width must report -EOPNOTSUPP.
    if (row.planes == 0) {
      EXPECT_EQ(status, -EOPNOTSUPP);
      continue;
    }
    if (width == 0 || height == 0) {
      EXPECT_EQ(status, -EINVAL);
      continue;
    }
    // Starts from the layout for modifiers other than 0 and 0x40; the two exact values then
    // override it.
    unsigned wa = 128, ha = 128, header_alignment = 4096;
    if (modifier == 0x40)
      wa = 256, ha = 64;
    else if (modifier == 0)
      wa = ha = 16, header_alignment = 1024;
    unsigned __int128 w = roundUp(width, wa), h = roundUp(height, ha);
    // The header is 16 bytes per 16 x 16 block, aligned, and the pixels follow. Dividing the bits
    // by 8 is exact for the supported formats, which have 8, 16, 24 or 32.
    unsigned __int128 want = roundUp(h * (w / 16) / 16 * 16, header_alignment) + w * h * (row.bits_per_pixel[0] / 8);
    // A total that needs more than 64 bits must be refused, not returned as its lower half.
    if (want > UINT64_MAX) {
      EXPECT_EQ(status, -EINVAL) << width << "x" << height;
    } else {
      ASSERT_EQ(status, 0) << width << "x" << height;
      EXPECT_EQ(size, uint64_t(want)) << letters(row.fourcc) << " " << modifier << " " << width << "x" << height;
    }
  }
}

}  // namespace
