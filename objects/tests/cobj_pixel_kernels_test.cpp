// The fixed transfer kernels against per-element references on random data: the U-interleave index table, the
// whole-block kernels of every clump size, the channel row kernels and the rotation tile kernels with their edge
// kernels, including where the rotated kernels expect their destination pointer.
#include <gtest/gtest.h>

#include "cobj_pixel_test_support.h"
#include "cobjp_pixel.h"

#include <string>

namespace {

using pixel_test::RefIndex;

TEST(PixelIndexTableTest, FollowsTheBitRule)
{
    const uint8_t first_row[16] = {0, 1, 4, 5, 16, 17, 20, 21, 64, 65, 68, 69, 80, 81, 84, 85};
    const uint8_t first_column[16] = {0, 3, 12, 15, 48, 51, 60, 63, 192, 195, 204, 207, 240, 243, 252, 255};
    bool seen[256] = {};
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(cobjp_u_interleave_index[0][i], first_row[i]) << i;
        EXPECT_EQ(cobjp_u_interleave_index[i][0], first_column[i]) << i;
    }
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            EXPECT_EQ(cobjp_u_interleave_index[y][x], RefIndex(x, y)) << x << "," << y;
            seen[cobjp_u_interleave_index[y][x]] = true;
        }
    for (uint32_t n = 0; n < 256; ++n)
        EXPECT_TRUE(seen[n]) << "element " << n << " has no clump";
    // The 4x4 corner holds exactly the first 16 elements.
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_LT(cobjp_u_interleave_index[y][x], 16);
}

struct BlockKernelCase {
    const char *name;
    uint32_t bytes;
    uint32_t side;
    cobjp_vexa_block_kernel to_block;
    cobjp_vexa_unblock_kernel to_linear; // NULL for the 4x4 kernels, which only go one way
};

const BlockKernelCase kBlockKernels[] = {
    {"8b", 1, 16, cobjp_vexa_linear_to_block_8b_16x16, cobjp_vexa_block_to_linear_8b_16x16},
    {"16b", 2, 16, cobjp_vexa_linear_to_block_16b_16x16, cobjp_vexa_block_to_linear_16b_16x16},
    {"24b", 3, 16, cobjp_vexa_linear_to_block_24b_16x16, cobjp_vexa_block_to_linear_24b_16x16},
    {"32b", 4, 16, cobjp_vexa_linear_to_block_32b_16x16, cobjp_vexa_block_to_linear_32b_16x16},
    {"48b", 6, 16, cobjp_vexa_linear_to_block_48b_16x16, cobjp_vexa_block_to_linear_48b_16x16},
    {"64b", 8, 16, cobjp_vexa_linear_to_block_64b_16x16, cobjp_vexa_block_to_linear_64b_16x16},
    {"96b", 12, 16, cobjp_vexa_linear_to_block_96b_16x16, cobjp_vexa_block_to_linear_96b_16x16},
    {"128b", 16, 16, cobjp_vexa_linear_to_block_128b_16x16, cobjp_vexa_block_to_linear_128b_16x16},
    {"64b 4x4", 8, 4, cobjp_vexa_linear_to_block_64b_4x4, nullptr},
    {"128b 4x4", 16, 4, cobjp_vexa_linear_to_block_128b_4x4, nullptr},
};

// Rows are read at an odd, padded stride, so a kernel that assumed packed rows or aligned words would misplace
// or miss elements; the bytes around the block must stay as they were.
TEST(PixelBlockKernelTest, EveryClumpSizeMatchesTheReference)
{
    std::mt19937 rng(7);
    for (const BlockKernelCase &k : kBlockKernels) {
        SCOPED_TRACE(k.name);
        const uint32_t n = k.bytes, side = k.side;
        const ptrdiff_t stride = ptrdiff_t(side * n + 5);
        std::vector<uint8_t> linear(size_t(stride) * side + 1);
        for (uint8_t &b : linear)
            b = uint8_t(rng());
        const uint8_t *rows = linear.data() + 1;
        std::vector<uint8_t> block(side * side * n + 2, 0xa5);
        k.to_block(block.data() + 1, rows, stride);
        EXPECT_EQ(block.front(), 0xa5);
        EXPECT_EQ(block.back(), 0xa5);
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
                ASSERT_EQ(0, memcmp(block.data() + 1 + RefIndex(x, y) * n, rows + y * stride + x * n, n))
                    << "clump " << x << "," << y;
        if (k.to_linear == nullptr)
            continue;
        // Back again into a different stride; the padding between rows stays untouched.
        const ptrdiff_t out_stride = ptrdiff_t(side * n + 3);
        std::vector<uint8_t> out(size_t(out_stride) * side, 0x5a);
        k.to_linear(out.data(), out_stride, block.data() + 1);
        for (uint32_t y = 0; y < side; ++y) {
            ASSERT_EQ(0, memcmp(out.data() + y * out_stride, rows + y * stride, side * n)) << "row " << y;
            for (uint32_t p = side * n; p < out_stride; ++p)
                ASSERT_EQ(out[y * out_stride + p], 0x5a);
        }
    }
}

// Runs of blocks side by side against the same reference, for runs of one to three blocks: block b of a run
// holds the clumps of linear columns b x side onwards, and the way back restores the rows without touching the
// padding between them.
TEST(PixelBlockKernelTest, RunsOfBlocksMatchTheReference)
{
    std::mt19937 rng(11);
    for (uint32_t k = 0; k < sizeof kBlockKernels / sizeof kBlockKernels[0]; ++k) {
        const BlockKernelCase &c = kBlockKernels[k];
        const uint32_t n = c.bytes, side = c.side, size_class = k < 8 ? k : (n == 8 ? 5 : 7);
        const cobjp_vexa_block_run to_block =
            cobjp_vexa_linear_to_block_runs[(side == 4 ? COBJP_VEXA_SIZE_CLASSES : 0) + size_class];
        const cobjp_vexa_block_run to_linear = side == 16 ? cobjp_vexa_block_to_linear_runs[size_class] : nullptr;
        ASSERT_NE(to_block, nullptr) << c.name;
        for (uint32_t count = 1; count <= 3; ++count) {
            SCOPED_TRACE(std::string(c.name) + " run of " + std::to_string(count));
            const size_t block_bytes = size_t(side) * side * n;
            const ptrdiff_t stride = ptrdiff_t(count * side * n + 7);
            std::vector<uint8_t> linear(size_t(stride) * side);
            for (uint8_t &b : linear)
                b = uint8_t(rng());
            std::vector<uint8_t> blocks(count * block_bytes + 1, 0xa5);
            to_block(blocks.data(), linear.data(), stride, count);
            EXPECT_EQ(blocks.back(), 0xa5);
            for (uint32_t b = 0; b < count; ++b)
                for (uint32_t y = 0; y < side; ++y)
                    for (uint32_t x = 0; x < side; ++x)
                        ASSERT_EQ(0, memcmp(blocks.data() + b * block_bytes + RefIndex(x, y) * n,
                                            linear.data() + y * stride + (b * side + x) * n, n))
                            << "block " << b << " clump " << x << "," << y;
            if (to_linear == nullptr)
                continue;
            std::vector<uint8_t> out(linear.size(), 0x5a);
            to_linear(blocks.data(), out.data(), stride, count);
            for (uint32_t y = 0; y < side; ++y) {
                ASSERT_EQ(0, memcmp(out.data() + y * stride, linear.data() + y * stride, count * side * n))
                    << "row " << y;
                for (uint32_t p = count * side * n; p < uint32_t(stride); ++p)
                    ASSERT_EQ(out[y * stride + p], 0x5a) << "row " << y;
            }
        }
    }
}

TEST(PixelBlockKernelTest, KernelTablesBySizeClass)
{
    const uint32_t bytes[8] = {1, 2, 3, 4, 6, 8, 12, 16};
    for (uint32_t c = 0; c < COBJP_VEXA_SIZE_CLASSES; ++c) {
        EXPECT_EQ(cobjp_vexa_linear_to_block_kernels[c], kBlockKernels[c].to_block) << c;
        EXPECT_EQ(cobjp_vexa_block_to_linear_kernels[c], kBlockKernels[c].to_linear) << c;
        EXPECT_EQ(kBlockKernels[c].bytes, bytes[c]);
        const bool has_4x4 = c == 5 || c == 7;
        EXPECT_EQ(cobjp_vexa_linear_to_block_kernels[8 + c] != nullptr, has_4x4) << c;
    }
    EXPECT_EQ(cobjp_vexa_linear_to_block_kernels[13], cobjp_vexa_linear_to_block_64b_4x4);
    EXPECT_EQ(cobjp_vexa_linear_to_block_kernels[15], cobjp_vexa_linear_to_block_128b_4x4);
}

// What each channel variant makes of one source pixel.
uint32_t RefConvert(uint32_t variant, const uint8_t *s)
{
    switch (variant) {
    case 0: return uint32_t(s[0]) | s[1] << 8 | s[2] << 16 | uint32_t(s[3]) << 24;
    case 1: return uint32_t(s[2]) | s[1] << 8 | s[0] << 16 | uint32_t(s[3]) << 24;
    default: return uint32_t(s[0]) | s[1] << 8 | s[2] << 16 | 0xffu << 24; // variants 2 and 3
    }
}

uint32_t SourceBytes(uint32_t variant)
{
    return variant == 3 ? 3 : 4;
}

uint32_t Load32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// Row kernels (none and 180 degrees): the main kernel on multiples of 8, the edge kernel on any count; the
// 180-degree forms write backwards from the pointer they get.
TEST(PixelRowKernelTest, ChannelVariantsAndHalfTurns)
{
    std::mt19937 rng(11);
    for (uint32_t rotation : {0u, 2u}) {
        for (uint32_t variant = 0; variant < 4; ++variant) {
            const cobjp_vexa_kernel_pair &pair = cobjp_vexa_kernel_table[rotation * 4 + variant];
            if (pair.row == nullptr)
                continue;
            for (uint32_t count = 0; count <= 19; ++count) {
                for (bool edge : {false, true}) {
                    if (!edge && count % 8 != 0)
                        continue;
                    SCOPED_TRACE("rotation " + std::to_string(rotation) + " variant " + std::to_string(variant) +
                                 " count " + std::to_string(count) + (edge ? " edge" : ""));
                    std::vector<uint8_t> src(count * 4 + 1);
                    for (uint8_t &b : src)
                        b = uint8_t(rng());
                    std::vector<uint8_t> dst((count + 2) * 4, 0xee);
                    uint8_t *d = rotation == 0 ? dst.data() + 4 : dst.data() + count * 4;
                    (edge ? pair.row_edge : pair.row)(d, src.data() + 1, count);
                    for (uint32_t i = 0; i < count; ++i) {
                        const uint32_t at = rotation == 0 ? 1 + i : count - i;
                        ASSERT_EQ(Load32(dst.data() + at * 4), RefConvert(variant, src.data() + 1 + i * SourceBytes(variant)))
                            << "pixel " << i;
                    }
                    EXPECT_EQ(Load32(dst.data()), 0xeeeeeeeeu);
                    EXPECT_EQ(Load32(dst.data() + (count + 1) * 4), 0xeeeeeeeeu);
                }
            }
        }
    }
}

TEST(PixelRowKernelTest, TableHoldsEveryNamedKernel)
{
    const cobjp_vexa_kernel_pair *t = cobjp_vexa_kernel_table;
    EXPECT_EQ(t[1].row, cobjp_vexa_b8g8r8a8_to_and_from_r8g8b8a8);
    EXPECT_EQ(t[1].row_edge, cobjp_vexa_b8g8r8a8_to_and_from_r8g8b8a8_edge);
    EXPECT_EQ(t[2].row, cobjp_vexa_r8g8b8x8_to_r8g8b8a8);
    EXPECT_EQ(t[3].row, cobjp_vexa_r8g8b8_to_r8g8b8a8);
    EXPECT_EQ(t[4].tile, cobjp_vexa_rotate90_linear_32b_8x8);
    EXPECT_EQ(t[5].tile, cobjp_vexa_rotate90_linear_b8g8r8a8_to_and_from_r8g8b8a8_8x8);
    EXPECT_EQ(t[7].tile, cobjp_vexa_rotate90_linear_r8g8b8_to_r8g8b8a8_8x8);
    EXPECT_EQ(t[8].row, cobjp_vexa_rotate180_linear_32b);
    EXPECT_EQ(t[9].row, cobjp_vexa_rotate180_linear_b8g8r8a8_to_and_from_r8g8b8a8);
    EXPECT_EQ(t[11].row, cobjp_vexa_rotate180_linear_r8g8b8_to_r8g8b8a8);
    EXPECT_EQ(t[12].tile, cobjp_vexa_rotate270_linear_32b_8x8);
    EXPECT_EQ(t[13].tile_edge, cobjp_vexa_rotate270_linear_b8g8r8a8_to_and_from_r8g8b8a8_edge);
    EXPECT_EQ(t[15].tile, cobjp_vexa_rotate270_linear_r8g8b8_to_r8g8b8a8_8x8);
    for (uint32_t i : {0u, 6u, 10u, 14u}) {
        EXPECT_EQ(t[i].row, nullptr) << i;
        EXPECT_EQ(t[i].tile, nullptr) << i;
    }
    int kernels = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(t[i].row == nullptr, t[i].row_edge == nullptr) << i;
        EXPECT_EQ(t[i].tile == nullptr, t[i].tile_edge == nullptr) << i;
        kernels += (t[i].row != nullptr) + (t[i].tile != nullptr);
    }
    EXPECT_EQ(kernels, 12);
}

// Quarter turns: the source piece is rotated into a destination image and compared with the rotation worked out
// on whole images, so that the pointer each kernel gets (top-right at 90 degrees, bottom-left at 270) and the
// direction of its rows are checked; every other destination pixel keeps its value.
TEST(PixelTileKernelTest, QuarterTurnsPiecesAndTiles)
{
    std::mt19937 rng(13);
    for (uint32_t rotation : {1u, 3u}) {
        for (uint32_t variant : {0u, 1u, 3u}) {
            const cobjp_vexa_kernel_pair &pair = cobjp_vexa_kernel_table[rotation * 4 + variant];
            ASSERT_NE(pair.tile, nullptr);
            for (uint32_t h = 1; h <= 9; ++h) {
                for (uint32_t w = 1; w <= 9; ++w) {
                    for (bool tile : {false, true}) {
                        if (tile && (w != 8 || h != 8))
                            continue;
                        SCOPED_TRACE("rotation " + std::to_string(rotation) + " variant " + std::to_string(variant) +
                                     " " + std::to_string(w) + "x" + std::to_string(h) + (tile ? " tile" : ""));
                        const uint32_t sb = SourceBytes(variant);
                        const ptrdiff_t src_stride = ptrdiff_t(w * sb + 3);
                        std::vector<uint8_t> src(size_t(src_stride) * h);
                        for (uint8_t &b : src)
                            b = uint8_t(rng());
                        // Destination h wide and w high (plus a margin of one pixel all round).
                        const uint32_t dw = h + 2, dh = w + 2;
                        const ptrdiff_t pitch = ptrdiff_t(dw * 4);
                        std::vector<uint8_t> dst(size_t(pitch) * dh, 0x77);
                        // Source (c, r) lands at destination column 1 + (h - 1 - r), row 1 + c at 90 degrees,
                        // and at column 1 + r, row 1 + (w - 1 - c) at 270 degrees.
                        auto at = [&](uint32_t c, uint32_t r) {
                            const uint32_t col = rotation == 1 ? 1 + (h - 1 - r) : 1 + r;
                            const uint32_t row = rotation == 1 ? 1 + c : 1 + (w - 1 - c);
                            return dst.data() + row * pitch + col * 4;
                        };
                        uint8_t *anchor = at(0, 0);
                        if (tile)
                            pair.tile(anchor, pitch, src.data(), src_stride);
                        else
                            pair.tile_edge(anchor, pitch, src.data(), src_stride, w, h);
                        std::vector<bool> written(dst.size() / 4);
                        for (uint32_t r = 0; r < h; ++r)
                            for (uint32_t c = 0; c < w; ++c) {
                                ASSERT_EQ(Load32(at(c, r)), RefConvert(variant, src.data() + r * src_stride + c * sb))
                                    << "source pixel " << c << "," << r;
                                written[(at(c, r) - dst.data()) / 4] = true;
                            }
                        for (size_t i = 0; i < written.size(); ++i)
                            if (!written[i])
                                ASSERT_EQ(Load32(dst.data() + i * 4), 0x77777777u) << "stray write at pixel " << i;
                    }
                }
            }
        }
    }
}

} // namespace
