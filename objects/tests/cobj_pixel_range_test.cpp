// Pixel ranges: the four raw channels round-trip through every storage layout (8-, 16- and 32-bit words, one to
// four of them, packed fields and reversed components), land at the bit positions the layout gives, and the walk
// visits the region row by row in either texel ordering.
#include <gtest/gtest.h>

#include "cobj_pixel_test_support.h"
#include "cobjp_pixel.h"

#include <string>

namespace {

using namespace pixel_test;

// One pixel written through a range and the bytes it must leave. The loop below uses bytes twice:
// it has to equal the range's bytes_per_clump, and it limits how much of golden is compared.
struct Layout {
    const char *name;
    cobj_surface_format format;
    uint32_t bytes;
    // Raw bits, not converted values: the R32 float case passes 0x3f800000 and expects exactly
    // those bits in memory. For depth formats the first slot carries depth and the second stencil.
    uint32_t channels[4];  // red, green, blue, alpha to write
    // Lowest address first, so the R16 value 0xbeef is listed as ef, be. Entries past bytes are
    // zero-filled and never compared.
    uint8_t golden[16];    // the pixel's bytes afterwards
};

TEST(PixelRangeTest, ChannelsRoundTripThroughEveryStorageLayout)
{
    // The packed rows can be checked by hand. R10G10B10A2 is 0x3ff | 0x001 << 10 | 0x200 << 20 |
    // 0x2 << 30 = 0xa00007ff, stored as ff 07 00 a0. R11G11B10 is 0x3c0 | 0x7ff << 11 | 0x1 << 22
    // = 0x007ffbc0, stored as c0 fb 7f 00.
    const Layout layouts[] = {
        {"R8 uint", Format(GPU_FORMAT_R8_UINT), 1, {0xab, 0, 0, 0}, {0xab}},
        {"RG8", Format(GPU_FORMAT_R8G8_UNORM), 2, {0x12, 0x34, 0, 0}, {0x12, 0x34}},
        {"RGB8 reversed order", Format(GPU_FORMAT_R8G8B8_UNORM, 2, GPU_RGB_COMPONENT_ORDER_BGR1), 3,
         {0x11, 0x22, 0x33, 0}, {0x33, 0x22, 0x11}},
        {"RGBA8", Format(GPU_FORMAT_R8G8B8A8_UNORM), 4, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"R16", Format(GPU_FORMAT_R16_UNORM), 2, {0xbeef, 0, 0, 0}, {0xef, 0xbe}},
        {"RGBA16", Format(GPU_FORMAT_R16G16B16A16_SINT), 8, {0x0102, 0x0304, 0x0506, 0x0708},
         {2, 1, 4, 3, 6, 5, 8, 7}},
        {"R32", Format(GPU_FORMAT_R32_FLOAT), 4, {0x3f800000, 0, 0, 0}, {0, 0, 0x80, 0x3f}},
        {"RGBA32", Format(GPU_FORMAT_R32G32B32A32_UINT), 16, {0x04030201, 0x08070605, 0x0c0b0a09, 0x100f0e0d},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"R5G6B5", Format(GPU_FORMAT_R5G6B5_UNORM), 2, {0x1f, 0, 0x01, 0}, {0x1f, 0x08}},
        {"R10G10B10A2", Format(GPU_FORMAT_R10G10B10A2_UNORM), 4, {0x3ff, 0x001, 0x200, 0x2}, {0xff, 0x07, 0x00, 0xa0}},
        // A1B5G5R5 counts its components from the top: red in bits 11-15, alpha in bit 0.
        {"A1B5G5R5", Format(GPU_FORMAT_A1B5G5R5_UNORM), 2, {0x1f, 0x00, 0x01, 0x1}, {0x03, 0xf8}},
        {"D24S8", Format(GPU_FORMAT_D24S8_UNORM), 4, {0xabcdef, 0x12, 0, 0}, {0xef, 0xcd, 0xab, 0x12}},
        {"R11G11B10 float", Format(GPU_FORMAT_R11G11B10_FLOAT), 4, {0x3c0, 0x7ff, 0x1, 0}, {0xc0, 0xfb, 0x7f, 0x00}},
        {"D32S8X24", Format(GPU_FORMAT_D32S8X24_FLOAT), 8, {0x3f800000, 0x5a, 0, 0}, {0, 0, 0x80, 0x3f, 0x5a, 0, 0, 0}},
    };
    // A fixed seed makes a failing value come back on the next run.
    std::mt19937 rng(37);
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.name);
        Image image(l.format, 3, 2);
        // Random contents make leftovers visible. The last three bytes of D32S8X24 carry no
        // channel, yet golden wants them zero, so a write has to store whole words and not merge
        // into the old ones.
        image.Fill(rng);
        // Pixel (1, 1) has a non-zero offset in both x and y, so a wrong clump or row stride shows
        // in the address check.
        const cobj_pixel_region region = {{1, 1, 0}, {1, 1, 1}};
        cobj_pixel_range range;
        ASSERT_EQ(cobj_pixel_range_init_from_array(&range, &image.array, &region), 0u);
        ASSERT_EQ(range.clumps.bytes_per_clump, l.bytes);
        uint8_t *pixel = RefClump(image.array, 1, 1);
        ASSERT_EQ(range.clumps.address, pixel);
        cobj_pixel_range_write_first(&range, l.channels);
        EXPECT_EQ(0, memcmp(pixel, l.golden, l.bytes));
        uint32_t back[4];
        cobj_pixel_range_read_first(&range, back);
        for (uint32_t c = 0; c < 4; ++c)
            EXPECT_EQ(back[c], l.channels[c] & range.mask[c]) << "channel " << c;
        // Random values round-trip, masked to their widths.
        for (int i = 0; i < 64; ++i) {
            // Full 32-bit values are wider than most channels. A write that did not cut them to
            // the mask would spill into the neighbouring channel, and that one would then read
            // back wrong.
            uint32_t in[4] = {uint32_t(rng()), uint32_t(rng()), uint32_t(rng()), uint32_t(rng())};
            cobj_pixel_range_write_first(&range, in);
            cobj_pixel_range_read_first(&range, back);
            for (uint32_t c = 0; c < 4; ++c)
                ASSERT_EQ(back[c], in[c] & range.mask[c]) << "channel " << c;
        }
    }
}

TEST(PixelRangeTest, ConstantFormatsReadZerosAndWriteNothing)
{
    // The strides stay zero; a constant format has to be accepted without them.
    cobj_pixel_array array{};
    uint8_t untouched[16] = {};
    // A real buffer rather than null, so that a stray write can be found at the end.
    array.address = untouched;
    array.format = Format(GPU_FORMAT_CONSTANT);
    const cobj_pixel_region region = {{0, 0, 0}, {4, 4, 1}};
    cobj_pixel_range range;
    ASSERT_EQ(cobj_pixel_range_init_from_array(&range, &array, &region), 0u);
    EXPECT_TRUE(range.constant);
    // Non-zero at first, so a read that left the channels alone would fail.
    uint32_t channels[4] = {9, 9, 9, 9};
    cobj_pixel_range_read_first(&range, channels);
    EXPECT_EQ(channels[0] | channels[1] | channels[2] | channels[3], 0u);
    const uint32_t ones[4] = {~0u, ~0u, ~0u, ~0u};
    cobj_pixel_range_write_first(&range, ones);
    // The region has 16 pixels, yet the first advance already reports the end.
    EXPECT_FALSE(cobj_pixel_range_advance(&range));
    for (uint8_t b : untouched)
        EXPECT_EQ(b, 0);
}

TEST(PixelRangeTest, RefusedFormats)
{
    const struct {
        const char *name;
        cobj_surface_format format;
        drv_status status;
    } cases[] = {
        {"YUV", Format(GPU_FORMAT_Y8U8V8A8, 2, 0), 3},
        {"compressed", Format(GPU_FORMAT_ETC2), 7},
        {"ZFBC", Format(GPU_FORMAT_R8G8B8A8_UNORM, GPU_TEXEL_ORDERING_ZFBC), 7},
        {"10-bit clumps", Format(GPU_FORMAT_RAW10), 3},
        {"invalid row", Format(27), 3},
        {"unsupported ordering", Format(GPU_FORMAT_R8_UNORM, GPU_TEXEL_ORDERING_STANDARD_SWIZZLE_2D), 3},
    };
    uint8_t memory[64] = {};
    for (const auto &c : cases) {
        // Clump and row strides are in bits: 4 bytes per clump and 32 bytes per row.
        cobj_pixel_array array{memory, 32, 256, 0, c.format};
        const cobj_pixel_region region = {{0, 0, 0}, {4, 1, 1}};
        cobj_pixel_range range;
        EXPECT_EQ(cobj_pixel_range_init_from_array(&range, &array, &region), c.status) << c.name;
    }
}

// Both orderings visit the region row by row, x fastest, with every clump where the reference addressing puts it;
// partial blocks at all four edges and three slices.
TEST(PixelRangeTest, WalksRowMajorInEitherOrdering)
{
    for (const cobj_surface_format &f : {Format(GPU_FORMAT_R16_UNORM), Blocked(GPU_FORMAT_R16_UNORM),
                                         Blocked(GPU_FORMAT_ETC2)}) {
        // Scaling by the clump size keeps the region at 30x20 clumps for each format: ETC2 gets
        // origin (20, 12) and size 120x80 pixels.
        const uint32_t cw = cobj_surface_format_is_compressed(&f) ? 4 : 1;
        Image image(f, 40 * cw, 36 * cw, 6, true, 3);
        // Counted in clumps, x runs from 5 to 34 and y from 3 to 22, so neither range starts or
        // ends on a multiple of 16.
        const cobj_pixel_region region = {{5 * cw, 3 * cw, 0}, {30 * cw, 20 * cw, 3}};
        cobj_clump_range range;
        ASSERT_EQ(cobjp_clump_range_init_from_array(&range, &image.array, &region), 0u);
        uint32_t visited = 0;
        for (uint32_t z = 0; z < 3; ++z)
            for (uint32_t y = 3; y < 23; ++y)
                for (uint32_t x = 5; x < 35; ++x) {
                    // A null address marks the end of the walk, so null here means it stopped
                    // early.
                    ASSERT_NE(range.address, nullptr);
                    ASSERT_EQ(range.address, RefClump(image.array, x, y, z)) << x << "," << y << "," << z;
                    // Init already stands on the first clump, so the step comes after the check.
                    // The 1800th step leaves the last clump and sets the address to null.
                    cobjp_clump_range_next(&range);
                    ++visited;
                }
        EXPECT_EQ(range.address, nullptr);
        EXPECT_EQ(visited, 30u * 20 * 3);
    }
}

TEST(PixelRangeTest, ClumpRangeStatuses)
{
    uint8_t memory[64] = {};
    // A stride is only judged when it is used. With 12 bits per step a second clump would start at
    // byte 1.5, which gives 3, but a single clump passes. Likewise 100 bits per row puts the
    // second row at byte 12.5. In the last case x = 0x80000000 at one byte per clump lies 2^31
    // bytes in, one more than a signed 32-bit offset holds.
    const struct {
        const char *name;
        cobj_pixel_array array;
        cobj_pixel_region region;
        drv_status status;
    } cases[] = {
        {"origin inside a clump", {memory, 64, 256, 0, Format(GPU_FORMAT_ETC2)}, {{2, 0, 0}, {4, 4, 1}}, 7},
        {"size inside a clump", {memory, 64, 256, 0, Format(GPU_FORMAT_ETC2)}, {{0, 0, 0}, {4, 6, 1}}, 7},
        {"step not whole bytes", {memory, 12, 256, 0, Format(GPU_FORMAT_R8_UNORM)}, {{0, 0, 0}, {2, 1, 1}}, 3},
        {"one block with a bit step", {memory, 12, 256, 0, Format(GPU_FORMAT_R8_UNORM)}, {{0, 0, 0}, {1, 1, 1}}, 0},
        {"rows not whole bytes", {memory, 8, 100, 0, Format(GPU_FORMAT_R8_UNORM)}, {{0, 0, 0}, {1, 2, 1}}, 3},
        {"far corner out of reach", {memory, 8, 8, 0, Format(GPU_FORMAT_R8_UNORM)},
         {{0x80000000u, 0, 0}, {1, 1, 1}}, 10},
    };
    for (const auto &c : cases) {
        cobj_clump_range range;
        EXPECT_EQ(cobjp_clump_range_init_from_array(&range, &c.array, &c.region), c.status) << c.name;
    }
}

} // namespace
