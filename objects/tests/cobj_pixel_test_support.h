// Images in host memory for the pixel-transfer tests, and references written straight from the layout rules:
// the U-interleave bit rule and the address of a clump in a linear or U-interleaved pixel array.
#pragma once

#include "cobj_layout.h"
#include "cobj_pixel.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace pixel_test {

inline cobj_surface_format Format(uint32_t code, uint32_t ordering = GPU_TEXEL_ORDERING_LINEAR,
                                  uint32_t order = GPU_RGB_COMPONENT_ORDER_RGBA, uint32_t word0_extra = 0,
                                  uint32_t word1_extra = 0)
{
    return {{order | code << COBJ_FORMAT_W0_CODE_SHIFT | ordering << COBJ_FORMAT_W0_ORDERING_SHIFT | word0_extra,
             COBJ_FORMAT_ENCODING_CURRENT << COBJ_FORMAT_W1_ENCODING_SHIFT | word1_extra}};
}

inline cobj_surface_format Blocked(uint32_t code, uint32_t order = GPU_RGB_COMPONENT_ORDER_RGBA)
{
    return Format(code, GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED, order);
}

// Bit 2k of the element number is bit k of x ^ y, bit 2k + 1 is bit k of y.
inline uint32_t RefIndex(uint32_t x, uint32_t y)
{
    uint32_t n = 0;
    for (uint32_t k = 0; k < 4; ++k)
        n |= (((x ^ y) >> k) & 1) << (2 * k) | ((y >> k) & 1) << (2 * k + 1);
    return n;
}

inline bool IsBlocked(const cobj_surface_format &f)
{
    return ((f.word[0] & COBJ_FORMAT_W0_ORDERING_MASK) >> COBJ_FORMAT_W0_ORDERING_SHIFT) ==
           GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED;
}

// Side of the ordering block in clumps: 16, or 4 for compressed formats.
inline uint32_t BlockSide(const cobj_surface_format &f)
{
    return IsBlocked(f) ? (cobj_surface_format_is_compressed(&f) ? 4 : 16) : 1;
}

inline uint32_t ClumpBytes(const cobj_surface_format &f)
{
    return cobj_surface_format_get_bits_per_clump(&f, 0) / 8;
}

// Address of the clump at clump column x, row y, slice z of an array.
inline uint8_t *RefClump(const cobj_pixel_array &a, uint32_t x, uint32_t y, uint32_t z = 0)
{
    const uint32_t side = BlockSide(a.format);
    const int64_t bits = int64_t(y / side) * a.row_stride + int64_t(x / side) * a.bits_per_block;
    uint8_t *p = static_cast<uint8_t *>(a.address) + int64_t(z) * a.slice_stride + bits / 8;
    if (side > 1)
        p += RefIndex(x % side, y % side) * ClumpBytes(a.format);
    return p;
}

// A whole image in host memory: rows of blocks (or clumps) with optional padding after each row, stored top to
// bottom or bottom to top (negative row stride).
struct Image {
    std::vector<uint8_t> bytes;
    cobj_pixel_array array{};
    uint32_t width = 0, height = 0; // in pixels

    Image() = default;
    Image(const cobj_surface_format &format, uint32_t w, uint32_t h, uint32_t pad_bytes = 0, bool flip = false,
          uint32_t depth = 1)
        : width(w), height(h)
    {
        cobj_dimensions clump;
        cobj_surface_format_get_clump_dimensions(&format, 0, &clump);
        const uint32_t side = BlockSide(format);
        const uint32_t block_w = clump.width * side, block_h = clump.height * side;
        const uint32_t blocks_x = (w + block_w - 1) / block_w, blocks_y = (h + block_h - 1) / block_h;
        const uint32_t block_bytes = ClumpBytes(format) * side * side;
        const uint32_t row_bytes = blocks_x * block_bytes + pad_bytes;
        const uint32_t slice_bytes = row_bytes * blocks_y;
        bytes.assign(size_t(slice_bytes) * depth, 0);
        array.format = format;
        array.bits_per_block = int32_t(block_bytes * 8);
        array.row_stride = int32_t(row_bytes * 8) * (flip ? -1 : 1);
        array.slice_stride = int32_t(slice_bytes);
        array.address = bytes.data() + (flip ? size_t(row_bytes) * (blocks_y - 1) : 0);
    }

    void Fill(std::mt19937 &rng)
    {
        for (uint8_t &b : bytes)
            b = uint8_t(rng());
    }
};

} // namespace pixel_test
