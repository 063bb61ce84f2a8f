// The fast transfer dispatcher: which transfers it takes (and with which kernel), which it refuses (3) or finds
// not whole clumps (7), and that what it writes equals a clump-by-clump reference transfer.
#include <gtest/gtest.h>

#include "cobj_pixel_test_support.h"
#include "cobjp_format.h"
#include "cobjp_pixel.h"

#include <functional>
#include <string>

namespace {

using namespace pixel_test;

constexpr uint32_t kRgba8 = GPU_FORMAT_R8G8B8A8_UNORM;
constexpr uint32_t kRgb8 = GPU_FORMAT_R8G8B8_UNORM;
constexpr uint32_t kRgba16 = GPU_FORMAT_R16G16B16A16_UNORM;

// A linear RGBA8-style destination seen through a rotated pixel array: array position (x, y) is source pixel
// (x, y), rotated by 90, 180 or 270 degrees into an image of the region's rotated size plus the origin.
struct Rotated {
    Image image;
    Rotated(const cobj_surface_format &f, uint32_t rotation, uint32_t w, uint32_t h)
    {
        const bool quarter = rotation == 1 || rotation == 3;
        // A quarter turn swaps the sides: an 18x10 region turned by 90 degrees needs an image 10
        // wide and 18 high.
        image = Image(f, quarter ? h : w, quarter ? w : h, 8);
        // Steps are in bits, so byte offsets divide by 8; 32 bits is one four-byte pixel, the size
        // the 4 in the column offsets also assumes.
        const int32_t pixel = 32, pitch = image.array.row_stride;
        uint8_t *base = image.bytes.data();
        const uint32_t last_col = image.width - 1, last_row = image.height - 1;
        cobj_pixel_array &a = image.array;
        switch (rotation) {
        // The x step is a whole row and the y step goes back one pixel. In the image for an 18x10
        // region, (2, 3) lands at row 2, column 9 - 3 = 6.
        case 1: // (x, y) -> row x, column last - y
            a.address = base + last_col * 4;
            a.bits_per_block = pitch;
            a.row_stride = -pixel;
            break;
        case 2: // (x, y) -> row last - y, column last - x
            a.address = base + last_row * (pitch / 8) + last_col * 4;
            a.bits_per_block = -pixel;
            a.row_stride = -pitch;
            break;
        // For the same 18x10 region, (2, 3) lands at row 17 - 2 = 15, column 3.
        case 3: // (x, y) -> row last - x, column y
            a.address = base + last_row * (pitch / 8);
            a.bits_per_block = -pitch;
            a.row_stride = pixel;
            break;
        default:
            break;
        }
    }
};

// Variant 1 exchanges the first and third bytes: 10 20 30 40 (hex) becomes 30 20 10 40. Variants 2
// and 3 set the fourth byte to ff and never read s[3], which a three-byte source pixel does not
// have. The word is built lowest byte first, matching memory order on a little-endian machine.
uint32_t RefConvert(int32_t variant, const uint8_t *s)
{
    switch (variant) {
    case 1: return uint32_t(s[2]) | s[1] << 8 | s[0] << 16 | uint32_t(s[3]) << 24;
    case 2:
    case 3: return uint32_t(s[0]) | s[1] << 8 | s[2] << 16 | 0xffu << 24;
    default: return 0;
    }
}

// Clump by clump through the reference addressing; variants below 1 copy the clump's bytes.
void RefTransfer(const cobj_pixel_array &dst, cobj_pixel_position d0, const cobj_pixel_array &src,
                 const cobj_pixel_region &region, int32_t variant)
{
    cobj_dimensions clump;
    // Regions and origins are in pixels while RefClump counts clumps. For ETC2 with its 4x4
    // clumps, a 20 pixel wide region going from x = 4 to x = 8 is 5 clumps, from clump 1 to clump
    // 2. The source's clump size serves both sides, which holds because the transfers taken here
    // that change format have one-pixel clumps on each end.
    cobj_surface_format_get_clump_dimensions(&src.format, 0, &clump);
    const uint32_t n = ClumpBytes(src.format);
    for (uint32_t y = 0; y < region.size.height / clump.height; ++y)
        for (uint32_t x = 0; x < region.size.width / clump.width; ++x) {
            const uint8_t *s = RefClump(src, region.origin.x / clump.width + x, region.origin.y / clump.height + y);
            uint8_t *d = RefClump(dst, d0.x / clump.width + x, d0.y / clump.height + y);
            if (variant < 1) {
                memcpy(d, s, n);
            } else {
                const uint32_t v = RefConvert(variant, s);
                memcpy(d, &v, 4);
            }
        }
}

// Sizes are in pixels. Rotated cases leave the destination at 0 by 0, because its size then comes
// from the region.
struct Side {
    cobj_surface_format format;
    uint32_t width, height;
    uint32_t pad = 0;
    bool flip = false;
};

// Refused cases carry mode 0 and a null kernel as fillers; the test moves on before comparing
// them.
struct Case {
    const char *name;
    Side src, dst;
    cobj_pixel_region region;
    cobj_pixel_position dst_origin;
    uint32_t rotation;          // of the destination array
    drv_status status;
    uint32_t mode;
    const void *kernel;         // the whole-block, tile or row kernel the plan holds; NULL for memcpy
};

// Gives one pointer to compare with the table, whichever slot the plan filled. The block kernels
// are looked at first, then the row or tile kernel of the pair; null is left for plans that name
// none, such as equal-format linear copies and blocks to blocks.
const void *PlanKernel(const cobjp_vexa_plan &p)
{
    if (p.to_block)
        return reinterpret_cast<const void *>(p.to_block);
    if (p.to_linear)
        return reinterpret_cast<const void *>(p.to_linear);
    if (p.pair)
        return p.pair->row ? reinterpret_cast<const void *>(p.pair->row) : reinterpret_cast<const void *>(p.pair->tile);
    return nullptr;
}

// Kernels have several signatures, so each is turned into a plain address that fits one field of
// Case and compares with PlanKernel's result.
template <typename F>
const void *K(F *f)
{
    return reinterpret_cast<const void *>(f);
}

TEST(PixelFastDispatchTest, TakesRefusesAndTransfers)
{
    const cobj_surface_format rgba8 = Format(kRgba8), bgra8 = Format(kRgba8, 2, GPU_RGB_COMPONENT_ORDER_BGRA);
    const cobj_surface_format rgbx8 = Format(kRgba8, 2, GPU_RGB_COMPONENT_ORDER_RGB1);
    // RGB1 makes the missing alpha read as one, which the kernel's ff fill reproduces. The same
    // format code with the default order is refused in the table below, as its alpha reads 0.
    const cobj_surface_format rgb8 = Format(kRgb8, 2, GPU_RGB_COMPONENT_ORDER_RGB1);
    const cobj_surface_format rgba8_blocked = Blocked(kRgba8), rgba16 = Format(kRgba16);
    const cobj_surface_format etc2 = Format(GPU_FORMAT_ETC2), etc2_blocked = Blocked(GPU_FORMAT_ETC2);
    const cobj_surface_format r8 = Format(GPU_FORMAT_R8_UNORM), r8_blocked = Blocked(GPU_FORMAT_R8_UNORM);
    const cobj_surface_format rgb8_blocked = Blocked(kRgb8, GPU_RGB_COMPONENT_ORDER_RGB1);
    const cobj_surface_format rgba32f = Format(GPU_FORMAT_R32G32B32A32_FLOAT);
    const cobj_surface_format rgba32f_blocked = Blocked(GPU_FORMAT_R32G32B32A32_FLOAT);
    const cobj_surface_format bc3_blocked = Blocked(GPU_FORMAT_BC3_UNORM), bc3 = Format(GPU_FORMAT_BC3_UNORM);

    // Sizes and origins are picked to reach particular edges. In "17x17 into blocks" the
    // destination covers 15 to 31 on both axes, so one 16x16 block, from 16 to 31, is whole and
    // the row and column at 15 fall in part blocks. "8-bit blocks" covers x from 16 to 55: two
    // whole blocks and 8 clumps of a third. The cases from "64-bit rotation has no kernel" onwards
    // pin transfers that must be refused with 3.
    const Case cases[] = {
        {"block from linear, block-aligned", {rgba8, 16, 16}, {rgba8_blocked, 16, 16}, {{0, 0, 0}, {16, 16, 1}},
         {0, 0, 0}, 0, 0, COBJP_VEXA_MODE_LINEAR_TO_BLOCK, K(cobjp_vexa_linear_to_block_32b_16x16)},
        {"17x17 into blocks", {rgba8, 20, 20, 4}, {rgba8_blocked, 40, 40}, {{1, 2, 0}, {17, 17, 1}}, {15, 15, 0}, 0, 0,
         COBJP_VEXA_MODE_LINEAR_TO_BLOCK, K(cobjp_vexa_linear_to_block_32b_16x16)},
        {"17x17 out of blocks, rows upwards", {rgba8_blocked, 40, 40}, {rgba8, 20, 20, 4, true},
         {{3, 5, 0}, {17, 17, 1}}, {2, 1, 0}, 0, 0, COBJP_VEXA_MODE_BLOCK_TO_LINEAR,
         K(cobjp_vexa_block_to_linear_32b_16x16)},
        {"8-bit blocks", {r8, 40, 36, 1}, {r8_blocked, 64, 48}, {{0, 0, 0}, {40, 36, 1}}, {16, 0, 0}, 0, 0,
         COBJP_VEXA_MODE_LINEAR_TO_BLOCK, K(cobjp_vexa_linear_to_block_8b_16x16)},
        {"24-bit blocks out", {rgb8_blocked, 32, 32}, {rgb8, 33, 32, 1}, {{0, 0, 0}, {32, 32, 1}}, {1, 0, 0}, 0, 0,
         COBJP_VEXA_MODE_BLOCK_TO_LINEAR, K(cobjp_vexa_block_to_linear_24b_16x16)},
        {"128-bit blocks", {rgba32f, 32, 32}, {rgba32f_blocked, 32, 32}, {{0, 0, 0}, {32, 20, 1}}, {0, 4, 0}, 0, 0,
         COBJP_VEXA_MODE_LINEAR_TO_BLOCK, K(cobjp_vexa_linear_to_block_128b_16x16)},
        // Wider than the longest run of whole blocks moved at once, with part blocks either side.
        {"128-bit blocks, long rows", {rgba32f, 300, 18, 16}, {rgba32f_blocked, 320, 32}, {{1, 2, 0}, {297, 16, 1}},
         {3, 16, 0}, 0, 0, COBJP_VEXA_MODE_LINEAR_TO_BLOCK, K(cobjp_vexa_linear_to_block_128b_16x16)},
        {"128-bit blocks out, long rows", {rgba32f_blocked, 320, 32}, {rgba32f, 300, 18, 16, true},
         {{3, 16, 0}, {297, 16, 1}}, {1, 2, 0}, 0, 0, COBJP_VEXA_MODE_BLOCK_TO_LINEAR,
         K(cobjp_vexa_block_to_linear_128b_16x16)},
        {"ETC2 into 4x4 blocks, long rows", {etc2, 8232, 8}, {etc2_blocked, 8256, 8}, {{4, 0, 0}, {8224, 8, 1}},
         {8, 0, 0}, 0, 0, COBJP_VEXA_MODE_LINEAR_TO_BLOCK, K(cobjp_vexa_linear_to_block_64b_4x4)},
        {"ETC2 into 4x4 blocks", {etc2, 32, 32}, {etc2_blocked, 32, 32}, {{4, 0, 0}, {20, 16, 1}}, {8, 4, 0}, 0, 0,
         COBJP_VEXA_MODE_LINEAR_TO_BLOCK, K(cobjp_vexa_linear_to_block_64b_4x4)},
        {"BC3 into 4x4 blocks", {bc3, 32, 32}, {bc3_blocked, 32, 32}, {{0, 0, 0}, {32, 32, 1}}, {0, 0, 0}, 0, 0,
         COBJP_VEXA_MODE_LINEAR_TO_BLOCK, K(cobjp_vexa_linear_to_block_128b_4x4)},
        {"ETC2 region not whole clumps", {etc2, 32, 32}, {etc2_blocked, 32, 32}, {{0, 0, 0}, {6, 4, 1}}, {0, 0, 0},
         0, 7, 0, nullptr},
        {"ETC2 origin not whole clumps", {etc2, 32, 32}, {etc2_blocked, 32, 32}, {{2, 0, 0}, {4, 4, 1}}, {0, 0, 0},
         0, 7, 0, nullptr},
        {"ETC2 blocks to linear", {etc2_blocked, 32, 32}, {etc2, 32, 32}, {{0, 0, 0}, {16, 16, 1}}, {0, 0, 0}, 0, 3,
         0, nullptr},
        {"ETC2 linear copy", {etc2, 32, 32, 8}, {etc2, 32, 32}, {{4, 8, 0}, {12, 8, 1}}, {0, 4, 0}, 0, 0,
         COBJP_VEXA_MODE_LINEAR, nullptr},
        {"blocks to blocks, same offsets", {rgba8_blocked, 48, 48}, {rgba8_blocked, 64, 64}, {{3, 5, 0}, {40, 30, 1}},
         {19, 21, 0}, 0, 0, COBJP_VEXA_MODE_BLOCKS, nullptr},
        {"blocks to blocks, other offsets", {rgba8_blocked, 48, 48}, {rgba8_blocked, 64, 64},
         {{3, 5, 0}, {40, 30, 1}}, {7, 1, 0}, 0, 0, COBJP_VEXA_MODE_BLOCKS, nullptr},
        {"red/blue swap", {bgra8, 21, 3}, {rgba8, 22, 4, 4}, {{0, 0, 0}, {21, 3, 1}}, {1, 1, 0}, 0, 0,
         COBJP_VEXA_MODE_LINEAR, K(cobjp_vexa_b8g8r8a8_to_and_from_r8g8b8a8)},
        {"red/blue swap back", {rgba8, 21, 3}, {bgra8, 21, 3}, {{0, 0, 0}, {21, 3, 1}}, {0, 0, 0}, 0, 0,
         COBJP_VEXA_MODE_LINEAR, K(cobjp_vexa_b8g8r8a8_to_and_from_r8g8b8a8)},
        {"alpha fill", {rgbx8, 13, 5}, {rgba8, 13, 5}, {{0, 0, 0}, {13, 5, 1}}, {0, 0, 0}, 0, 0,
         COBJP_VEXA_MODE_LINEAR, K(cobjp_vexa_r8g8b8x8_to_r8g8b8a8)},
        {"three bytes to four", {rgb8, 13, 5}, {rgba8, 13, 5}, {{0, 0, 0}, {13, 5, 1}}, {0, 0, 0}, 0, 0,
         COBJP_VEXA_MODE_LINEAR, K(cobjp_vexa_r8g8b8_to_r8g8b8a8)},
        {"rotate 90", {rgba8, 19, 11}, {rgba8, 0, 0}, {{1, 1, 0}, {18, 10, 1}}, {0, 0, 0}, 1, 0,
         COBJP_VEXA_MODE_LINEAR, K(cobjp_vexa_rotate90_linear_32b_8x8)},
        {"rotate 180 with swap", {bgra8, 19, 11}, {rgba8, 0, 0}, {{0, 0, 0}, {19, 11, 1}}, {0, 0, 0}, 2, 0,
         COBJP_VEXA_MODE_LINEAR, K(cobjp_vexa_rotate180_linear_b8g8r8a8_to_and_from_r8g8b8a8)},
        {"rotate 270", {rgba8, 17, 9}, {rgba8, 0, 0}, {{0, 0, 0}, {17, 9, 1}}, {0, 0, 0}, 3, 0,
         COBJP_VEXA_MODE_LINEAR, K(cobjp_vexa_rotate270_linear_32b_8x8)},
        // Larger than the squares a quarter turn is cut into, with part tiles at the far edges.
        {"rotate 90, several squares", {rgba8, 300, 270}, {rgba8, 0, 0}, {{2, 3, 0}, {298, 267, 1}}, {0, 0, 0}, 1, 0,
         COBJP_VEXA_MODE_LINEAR, K(cobjp_vexa_rotate90_linear_32b_8x8)},
        {"RGB8 rotated 270, several squares", {rgb8, 270, 300}, {rgba8, 0, 0}, {{0, 1, 0}, {269, 299, 1}},
         {0, 0, 0}, 3, 0, COBJP_VEXA_MODE_LINEAR, K(cobjp_vexa_rotate270_linear_r8g8b8_to_r8g8b8a8_8x8)},
        {"BGRA8 rotated 90 with swap, several squares", {bgra8, 264, 261}, {rgba8, 0, 0}, {{0, 0, 0}, {264, 261, 1}},
         {0, 0, 0}, 1, 0, COBJP_VEXA_MODE_LINEAR, K(cobjp_vexa_rotate90_linear_b8g8r8a8_to_and_from_r8g8b8a8_8x8)},
        {"RGB8 rotated 90 into RGBA8", {rgb8, 12, 10}, {rgba8, 0, 0}, {{0, 0, 0}, {12, 10, 1}}, {0, 0, 0}, 1, 0,
         COBJP_VEXA_MODE_LINEAR, K(cobjp_vexa_rotate90_linear_r8g8b8_to_r8g8b8a8_8x8)},
        {"same format, 64-bit", {rgba16, 9, 4, 8}, {rgba16, 12, 6}, {{1, 0, 0}, {8, 4, 1}}, {2, 2, 0}, 0, 0,
         COBJP_VEXA_MODE_LINEAR, nullptr},
        {"64-bit rotation has no kernel", {rgba16, 8, 8}, {rgba16, 0, 0}, {{0, 0, 0}, {8, 8, 1}}, {0, 0, 0}, 1, 3, 0,
         nullptr},
        {"alpha fill has no rotation", {rgbx8, 8, 8}, {rgba8, 0, 0}, {{0, 0, 0}, {8, 8, 1}}, {0, 0, 0}, 2, 3, 0,
         nullptr},
        {"swap needs linear", {bgra8, 16, 16}, {rgba8_blocked, 16, 16}, {{0, 0, 0}, {16, 16, 1}}, {0, 0, 0}, 0, 3, 0,
         nullptr},
        {"RGB8 whose alpha reads 0", {Format(kRgb8), 8, 8}, {rgba8, 8, 8}, {{0, 0, 0}, {8, 8, 1}}, {0, 0, 0}, 0, 3, 0,
         nullptr},
        {"swap between integer and unorm", {Format(GPU_FORMAT_R8G8B8A8_UINT, 2, GPU_RGB_COMPONENT_ORDER_BGRA), 8, 8},
         {rgba8, 8, 8}, {{0, 0, 0}, {8, 8, 1}}, {0, 0, 0}, 0, 3, 0, nullptr},
        {"16-bit to 8-bit", {rgba16, 8, 8}, {rgba8, 8, 8}, {{0, 0, 0}, {8, 8, 1}}, {0, 0, 0}, 0, 3, 0, nullptr},
        {"12-bit clumps", {Format(GPU_FORMAT_RAW12), 8, 8}, {Format(GPU_FORMAT_RAW12), 8, 8}, {{0, 0, 0}, {8, 8, 1}},
         {0, 0, 0}, 0, 3, 0, nullptr},
        {"constant source", {Format(GPU_FORMAT_CONSTANT), 8, 8}, {rgba8, 8, 8}, {{0, 0, 0}, {8, 8, 1}}, {0, 0, 0}, 0,
         3, 0, nullptr},
        {"YUV source", {Format(GPU_FORMAT_Y8U8V8A8, 2, 0), 8, 8}, {rgba8, 8, 8}, {{0, 0, 0}, {8, 8, 1}}, {0, 0, 0},
         0, 3, 0, nullptr},
        {"second slice", {rgba8, 8, 8}, {rgba8, 8, 8}, {{0, 0, 1}, {8, 8, 1}}, {0, 0, 0}, 0, 3, 0, nullptr},
        {"two slices", {rgba8, 8, 8}, {rgba8, 8, 8}, {{0, 0, 0}, {8, 8, 2}}, {0, 0, 0}, 0, 3, 0, nullptr},
    };

    std::mt19937 rng(3);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Image src(c.src.format, c.src.width, c.src.height, c.src.pad, c.src.flip);
        src.Fill(rng);
        Image dst;
        if (c.rotation != 0)
            dst = Rotated(c.dst.format, c.rotation, c.region.size.width, c.region.size.height).image;
        else
            dst = Image(c.dst.format, c.dst.width, c.dst.height, c.dst.pad, c.dst.flip);
        dst.Fill(rng);
        // The reference writes into a copy of the filled destination, so bytes outside the region
        // are expected to keep their old values and a stray write fails the final comparison.
        Image expected = dst;
        // The copy's address has to point into its own bytes, at the same offset as in dst, since
        // a rotated view does not start at the first byte. An address still aimed at dst's buffer
        // would send the reference's writes there.
        expected.array.address = expected.bytes.data() +
                                 (static_cast<uint8_t *>(dst.array.address) - dst.bytes.data());

        cobjp_vexa_plan plan{};
        // Planning and transferring are separate calls, and both must report the status in the
        // table. The plan is kept to show which path was picked, which the written bytes cannot
        // tell.
        const drv_status status = cobjp_vexa_plan_transfer(&dst.array, &c.dst_origin, &src.array, &c.region, &plan);
        ASSERT_EQ(status, c.status);
        const Image before = dst;
        EXPECT_EQ(cobjp_convert_pixels_with_vexa(&dst.array, &c.dst_origin, &src.array, &c.region), c.status);
        // A refusal must leave the destination untouched, so that another path can still start
        // from the old contents. The plan is not looked at in this case.
        if (c.status != 0) {
            EXPECT_EQ(dst.bytes, before.bytes) << "a refused transfer wrote";
            continue;
        }
        EXPECT_EQ(plan.mode, c.mode);
        EXPECT_EQ(plan.rotation, c.rotation);
        EXPECT_EQ(PlanKernel(plan), c.kernel);
        // The reference takes the channel change from the plan, whose kernel has just been
        // compared with the one named in the table. Positions stay plain (x, y) even for rotated
        // destinations, because the turn lies in the steps of expected.array.
        RefTransfer(expected.array, c.dst_origin, src.array, c.region, plan.variant);
        EXPECT_EQ(dst.bytes, expected.bytes);
    }
}

// The block a 16x16 RGBA8 region lands in at block-aligned coordinates: element 1 holds pixel (1, 0), element 2
// pixel (1, 1), element 3 pixel (0, 1).
TEST(PixelFastDispatchTest, FirstElementsOfABlock)
{
    // No padding is asked for, so source rows are packed and pixel (x, y) sits at byte (y * 16 +
    // x) * 4.
    Image src(Format(kRgba8), 16, 16), dst(Blocked(kRgba8), 16, 16);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            // Each pixel carries its own position, x in the low byte and y in the next, so pixel
            // (1, 1) is ab0101 and a misplaced element shows where it came from.
            const uint32_t v = x | y << 8 | 0xab0000u;
            memcpy(src.bytes.data() + (y * 16 + x) * 4, &v, 4);
        }
    const cobj_pixel_region region = {{0, 0, 0}, {16, 16, 1}};
    const cobj_pixel_position origin = {0, 0, 0};
    ASSERT_EQ(cobjp_convert_pixels_with_vexa(&dst.array, &origin, &src.array, &region), 0u);
    // Pixel (1, 1) comes before (0, 1) here; in a plain Z order element 2 would be (0, 1) instead.
    const uint32_t expected[4] = {0xab0000u, 0xab0001u, 0xab0101u, 0xab0100u};
    for (uint32_t e = 0; e < 4; ++e) {
        uint32_t v;
        memcpy(&v, dst.bytes.data() + e * 4, 4);
        EXPECT_EQ(v, expected[e]) << "element " << e;
    }
}

// Just the plan is asked for here, so no pixels move. Status 3 means the fast path declines these
// addresses, not that the transfer itself is invalid.
TEST(PixelFastDispatchTest, AlignmentRuleOnlyChoosesThePath)
{
    struct Case {
        const char *name;
        uint32_t code;
        // The block address belongs to the destination and the linear one to the source, and the
        // cases show the two sides ruled differently. With 32-bit clumps an offset of one is
        // refused on the block side but accepted on the linear side; 24-bit clumps accept odd
        // addresses on both; 128-bit clumps accept a linear side off by four but not by two.
        uint32_t block_offset, linear_offset; // bytes added to the two addresses
        drv_status status;
    } cases[] = {
        {"32-bit aligned", kRgba8, 0, 0, 0},
        {"32-bit, block side off by one", kRgba8, 1, 0, 3},
        {"32-bit, linear side off by one", kRgba8, 0, 1, 0},
        {"24-bit anywhere", kRgb8, 1, 3, 0},
        {"128-bit, linear side off by four", GPU_FORMAT_R32G32B32A32_FLOAT, 0, 4, 0},
        {"128-bit, linear side off by two", GPU_FORMAT_R32G32B32A32_FLOAT, 0, 2, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Image src(Format(c.code), 16, 16, 0), dst(Blocked(c.code), 16, 16);
        // The largest shift is 4 bytes, so 8 spare bytes keep the shifted 16x16 image inside its
        // buffer.
        src.bytes.resize(src.bytes.size() + 8);
        dst.bytes.resize(dst.bytes.size() + 8);
        // Set after the resize, which may move the buffer and leave the earlier address dangling.
        // The case with no offsets relies on the vector's storage starting at an aligned address.
        src.array.address = src.bytes.data() + c.linear_offset;
        dst.array.address = dst.bytes.data() + c.block_offset;
        const cobj_pixel_region region = {{0, 0, 0}, {16, 16, 1}};
        const cobj_pixel_position origin = {0, 0, 0};
        cobjp_vexa_plan plan;
        EXPECT_EQ(cobjp_vexa_plan_transfer(&dst.array, &origin, &src.array, &region, &plan), c.status);
    }
}

} // namespace
