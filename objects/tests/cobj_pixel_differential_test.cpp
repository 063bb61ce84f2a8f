// The converter's three ways of moving pixels must agree: over random formats, regions, origins, row directions
// and rotations, the fixed kernels, the byte copies and the general conversion write identical bytes wherever
// they take the transfer, and equal formats match a clump-by-clump reference copy. Linear to blocks and back is
// the identity.
#include <gtest/gtest.h>

#include "cobj_pixel_test_support.h"
#include "cobjp_pixel.h"

#include <string>

namespace {

using namespace pixel_test;

// The same flag steers the test: it allows blocked layouts, requires the byte copy to take the
// transfer, and brings in the reference copy.
struct Pair {
    const char *name;
    cobj_surface_format from, to; // linear forms; either side may be taken U-interleaved when from == to
    bool same;
};

// A destination seen through a pixel array rotated by 90, 180 or 270 degrees (see the dispatcher test).
void Rotate(Image &image, uint32_t rotation)
{
    // Both steps are in bits and signed, because a rotated view walks through memory by negative
    // steps; byte offsets divide by 8.
    const int32_t pixel = int32_t(ClumpBytes(image.array.format) * 8), pitch = image.array.row_stride;
    uint8_t *base = image.bytes.data();
    const uint32_t bytes = pixel / 8, last_col = image.width - 1, last_row = image.height - 1;
    cobj_pixel_array &a = image.array;
    // Position (0, 0) sits at the top right. A step in x goes down one row and a step in y goes
    // left one pixel, so (2, 3) lands at row 2, column last_col - 3.
    if (rotation == 1) {
        a.address = base + last_col * bytes;
        a.bits_per_block = pitch;
        a.row_stride = -pixel;
    } else if (rotation == 2) {
        a.address = base + last_row * (pitch / 8) + last_col * bytes;
        a.bits_per_block = -pixel;
        a.row_stride = -pitch;
    } else if (rotation == 3) {
        // Starting at the bottom left, x climbs one row and y moves right one pixel, so (2, 3)
        // lands at row last_row - 2, column 3.
        a.address = base + last_row * (pitch / 8);
        a.bits_per_block = -pitch;
        a.row_stride = pixel;
    }
}

// Positions go to RefClump without being divided by a clump size, so this fits formats whose clump
// is one pixel, as in the pairs table.
void RefCopy(const cobj_pixel_array &dst, cobj_pixel_position d0, const cobj_pixel_array &src,
             const cobj_pixel_region &r)
{
    const uint32_t n = ClumpBytes(src.format);
    for (uint32_t y = 0; y < r.size.height; ++y)
        for (uint32_t x = 0; x < r.size.width; ++x)
            memcpy(RefClump(dst, d0.x + x, d0.y + y), RefClump(src, r.origin.x + x, r.origin.y + y), n);
}

TEST(PixelDifferentialTest, FastCopyAndGeneralPathsAgree)
{
    const Pair pairs[] = {
        {"RGBA8", Format(GPU_FORMAT_R8G8B8A8_UNORM), Format(GPU_FORMAT_R8G8B8A8_UNORM), true},
        {"R8", Format(GPU_FORMAT_R8_UINT), Format(GPU_FORMAT_R8_UINT), true},
        {"R5G6B5", Format(GPU_FORMAT_R5G6B5_UNORM), Format(GPU_FORMAT_R5G6B5_UNORM), true},
        {"RGB8", Format(GPU_FORMAT_R8G8B8_UNORM, 2, GPU_RGB_COMPONENT_ORDER_RGB1),
         Format(GPU_FORMAT_R8G8B8_UNORM, 2, GPU_RGB_COMPONENT_ORDER_RGB1), true},
        {"RG16", Format(GPU_FORMAT_R16G16_SINT), Format(GPU_FORMAT_R16G16_SINT), true},
        {"RGB16", Format(GPU_FORMAT_R16G16B16_UNORM), Format(GPU_FORMAT_R16G16B16_UNORM), true},
        {"RGBA16F", Format(GPU_FORMAT_R16G16B16A16_FLOAT), Format(GPU_FORMAT_R16G16B16A16_FLOAT), true},
        {"RGB32", Format(GPU_FORMAT_R32G32B32_UINT), Format(GPU_FORMAT_R32G32B32_UINT), true},
        {"RGBA32F", Format(GPU_FORMAT_R32G32B32A32_FLOAT), Format(GPU_FORMAT_R32G32B32A32_FLOAT), true},
        {"BGRA8 to RGBA8", Format(GPU_FORMAT_R8G8B8A8_UNORM, 2, GPU_RGB_COMPONENT_ORDER_BGRA),
         Format(GPU_FORMAT_R8G8B8A8_UNORM), false},
        {"RGBA8 to BGRA8", Format(GPU_FORMAT_R8G8B8A8_UINT), Format(GPU_FORMAT_R8G8B8A8_UINT, 2, GPU_RGB_COMPONENT_ORDER_BGRA),
         false},
        {"RGBX8 to RGBA8", Format(GPU_FORMAT_R8G8B8A8_UNORM, 2, GPU_RGB_COMPONENT_ORDER_RGB1),
         Format(GPU_FORMAT_R8G8B8A8_UNORM), false},
        {"RGB8 to RGBA8", Format(GPU_FORMAT_R8G8B8_UNORM, 2, GPU_RGB_COMPONENT_ORDER_RGB1),
         Format(GPU_FORMAT_R8G8B8A8_UNORM), false},
    };
    std::mt19937 rng(41);
    uint32_t taken[3] = {};
    for (int iteration = 0; iteration < 1500; ++iteration) {
        const Pair &p = pairs[uint32_t(rng()) % (sizeof pairs / sizeof pairs[0])];
        cobj_surface_format from = p.from, to = p.to;
        uint32_t rotation = 0;
        // This gate covers the half turn as well: rotation stays 0 unless a destination pixel is
        // four bytes.
        const bool quarter_turn_possible = ClumpBytes(to) == 4;
        auto blocked = [](cobj_surface_format f) {
            f.word[0] = (f.word[0] & ~COBJ_FORMAT_W0_ORDERING_MASK) |
                        GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED << COBJ_FORMAT_W0_ORDERING_SHIFT;
            return f;
        };
        if (p.same && uint32_t(rng()) % 2)
            from = blocked(p.from);
        if (p.same && uint32_t(rng()) % 2)
            to = blocked(p.to);
        // Rotate rewrites the steps of a plain row layout, so a blocked side on either end rules
        // it out.
        if (!IsBlocked(from) && !IsBlocked(to) && quarter_turn_possible)
            rotation = uint32_t(rng()) % 4;

        const uint32_t sw = 1 + uint32_t(rng()) % 45, sh = 1 + uint32_t(rng()) % 40;
        Image src(from, sw, sh, uint32_t(rng()) % 3 * 4, uint32_t(rng()) % 2 == 1);
        src.Fill(rng);
        cobj_pixel_region region;
        region.size = {1 + uint32_t(rng()) % sw, 1 + uint32_t(rng()) % sh, 1};
        // The bound keeps the region inside the source: a 40 wide region in a 45 wide source
        // leaves origins 0 to 5.
        region.origin = {uint32_t(rng()) % (sw - region.size.width + 1), uint32_t(rng()) % (sh - region.size.height + 1), 0};
        cobj_pixel_position d0 = {uint32_t(rng()) % 20, uint32_t(rng()) % 20, 0};
        const bool quarter = rotation == 1 || rotation == 3;
        // In a quarter turn the image's width holds the array's y axis, so sizes and origins trade
        // places. A 10x6 region at (3, 2) needs an image of 13x8 unrotated and 8x13 turned.
        const uint32_t dw = (quarter ? region.size.height : region.size.width) + (quarter ? d0.y : d0.x);
        const uint32_t dh = (quarter ? region.size.width : region.size.height) + (quarter ? d0.x : d0.y);
        Image dst(to, dw + uint32_t(rng()) % 3, dh + uint32_t(rng()) % 3, uint32_t(rng()) % 3 * 4, rotation == 0 && uint32_t(rng()) % 2 == 1);
        if (rotation != 0) {
            // The rotated array addresses exactly a destination of the rotated region's size plus the origin.
            dst = Image(to, dw, dh, uint32_t(rng()) % 3 * 4);
            Rotate(dst, rotation);
        }
        // Old contents are random and whole buffers are compared later, so a write outside the
        // region shows up as a difference.
        dst.Fill(rng);
        SCOPED_TRACE(std::string(p.name) + " iteration " + std::to_string(iteration) + (IsBlocked(from) ? " blocked" : "") +
                     " -> " + (IsBlocked(to) ? "blocked " : "") + "rotation " + std::to_string(rotation));

        // Each path writes to its own copy of the destination, so all three start from the same
        // bytes and dst keeps them for the reference copy.
        auto run = [&](drv_status (*path)(const cobj_pixel_array *, const cobj_pixel_position *,
                                          const cobj_pixel_array *, const cobj_pixel_region *),
                       std::vector<uint8_t> &out) {
            Image copy = dst;
            // The start address is moved into the copy's buffer at the same byte offset, which
            // need not be 0, as with a rotated view.
            copy.array.address = copy.bytes.data() + (static_cast<uint8_t *>(dst.array.address) - dst.bytes.data());
            const drv_status status = path(&copy.array, &d0, &src.array, &region);
            out = copy.bytes;
            return status;
        };
        std::vector<uint8_t> fast, copied, general;
        const bool fast_ok = run(cobjp_convert_pixels_with_vexa, fast) == 0;
        const bool copy_ok = run(cobjp_convert_pixels_by_copy, copied) == 0;
        ASSERT_EQ(run(cobjp_convert_pixels_general, general), 0u);
        taken[0] += fast_ok;
        taken[1] += copy_ok;
        ++taken[2];
        if (fast_ok)
            ASSERT_EQ(fast, general) << "fixed kernels and general conversion differ";
        if (copy_ok)
            ASSERT_EQ(copied, general) << "byte copy and general conversion differ";
        // Byte copying is right exactly when nothing is converted, so it must take each
        // equal-format pair, whatever the layout or rotation, and decline the rest.
        ASSERT_EQ(copy_ok, p.same);
        // Agreement alone would miss a mistake shared by all three paths, so equal formats are
        // also held against a separate reference.
        if (p.same) {
            Image expected = dst;
            expected.array.address =
                expected.bytes.data() + (static_cast<uint8_t *>(dst.array.address) - dst.bytes.data());
            RefCopy(expected.array, d0, src.array, region);
            ASSERT_EQ(general, expected.bytes) << "differs from the reference copy";
        }
    }
    // Every way was exercised often.
    EXPECT_GT(taken[0], 300u);
    // Nine of the thirteen pairs have equal formats, so about 1038 of the 1500 iterations are
    // expected to copy; the bound leaves wide room for chance.
    EXPECT_GT(taken[1], 300u);
}

// Linear rows through U-interleaved blocks and back are the identity for every clump size the kernels handle,
// at unaligned origins.
TEST(PixelDifferentialTest, LinearToBlocksAndBackIsTheIdentity)
{
    const uint32_t codes[] = {GPU_FORMAT_R8_UNORM,         GPU_FORMAT_R16_UNORM,          GPU_FORMAT_R8G8B8_UNORM,
                              GPU_FORMAT_R8G8B8A8_UNORM,   GPU_FORMAT_R16G16B16_UNORM,    GPU_FORMAT_R16G16B16A16_UNORM,
                              GPU_FORMAT_R32G32B32_FLOAT,  GPU_FORMAT_R32G32B32A32_FLOAT, GPU_FORMAT_ETC2,
                              GPU_FORMAT_BC7_UNORM};
    std::mt19937 rng(43);
    for (uint32_t code : codes) {
        SCOPED_TRACE(code);
        const cobj_surface_format format = Format(code);
        // Sizes and origins are given in pixels, so compressed formats scale them by their
        // four-pixel clump: 50 clumps across become 200 pixels.
        const uint32_t c = cobj_surface_format_is_compressed(&format) ? 4 : 1;
        Image linear(Format(code), 50 * c, 37 * c, 4), blocks(Blocked(code), 64 * c, 64 * c);
        Image back(Format(code), 50 * c, 37 * c, 4, true);
        linear.Fill(rng);
        blocks.Fill(rng);
        const cobj_pixel_region region = {{0, 0, 0}, {50 * c, 37 * c, 1}};
        // Starting at clump (7, 13), the region ends before (57, 50), inside the 64x64 clumps of
        // the blocked image. None of these numbers is a multiple of 4, so 16x16 and 4x4 blocks
        // alike are cut at the edges.
        const cobj_pixel_position into = {7 * c, 13 * c, 0}, home = {0, 0, 0};
        ASSERT_EQ(cobjp_convert_pixels(&blocks.array, &into, &linear.array, &region), 0u);
        const cobj_pixel_region in_blocks = {into, region.size};
        ASSERT_EQ(cobjp_convert_pixels(&back.array, &home, &blocks.array, &in_blocks), 0u);
        // Counts run in clumps, not pixels, which is why c is absent here. One memcmp covers a row
        // because its 50 clumps are adjacent in the linear layout; row padding is not looked at.
        for (uint32_t y = 0; y < 37; ++y)
            ASSERT_EQ(0, memcmp(RefClump(back.array, 0, y), RefClump(linear.array, 0, y), 50 * ClumpBytes(linear.array.format)))
                << "row " << y;
    }
}

} // namespace
