// Feeds the pixel converter arbitrary format words (every code, encoding, ordering, channel order, sRGB,
// multisample and depth-marker bits), steps of either sign (including rotations and steps below whole bytes),
// origins and regions. Each array gets a buffer of exactly the bytes its region can touch, worked out clump by
// clump from the layout rules, so AddressSanitizer reports any stray access; a refused conversion must leave the
// destination as it was and every status must be one the converter documents.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "cobj_layout.h"
#include "cobj_pixel.h"
#include "cobjp_pixel.h"

namespace {

struct Reader {
    const uint8_t *data;
    size_t size;
    uint32_t u8()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    uint32_t u32() { return u8() | u8() << 8 | u8() << 16 | u8() << 24; }
};

// One side of the conversion: its array and a buffer holding exactly the bytes its region touches.
struct Side {
    cobj_pixel_array array{};
    std::vector<uint8_t> bytes;
};

cobj_surface_format ReadFormat(Reader &in)
{
    cobj_surface_format f;
    f.word[0] = in.u32();
    f.word[1] = in.u32();
    // Mostly supported orderings and the current encoding, so that the transfers themselves get exercised.
    const uint32_t shape = in.u8();
    if (shape & 1)
        f.word[0] = (f.word[0] & ~COBJ_FORMAT_W0_ORDERING_MASK) |
                    ((shape & 2) ? GPU_TEXEL_ORDERING_LINEAR : GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED)
                        << COBJ_FORMAT_W0_ORDERING_SHIFT;
    if (shape & 4)
        f.word[1] = (f.word[1] & ~COBJ_FORMAT_W1_ENCODING_MASK & ~COBJ_FORMAT_W1_MULTISAMPLE_MASK) |
                    COBJ_FORMAT_ENCODING_CURRENT << COBJ_FORMAT_W1_ENCODING_SHIFT;
    if (shape & 8)
        f.word[0] &= ~(COBJ_FORMAT_W0_DEPTH_STENCIL_MARKER | COBJ_FORMAT_W0_SRGB | 0xf0000000u);
    if (shape & 16)
        f.word[0] &= ~COBJ_FORMAT_W0_RGB_ORDER_MASK;
    return f;
}

// Steps in bits: block steps and row strides from the natural ones, negated, swapped (a rotation) or arbitrary.
void ReadSteps(Reader &in, Side &s, const cobj_pixel_region &region)
{
    cobj_dimensions block;
    const uint32_t block_bits = cobj_surface_format_get_block_dimensions_and_bits_per_block(&s.array.format, 0, &block);
    const uint32_t blocks_x = block.width ? (region.origin.x + region.size.width) / block.width + 2 : 1;
    const int64_t pitch = int64_t(blocks_x) * block_bits + 8 * int64_t(in.u8() % 16);
    const int64_t choices[] = {block_bits, -int64_t(block_bits), pitch, -pitch, 0};
    const uint32_t pick = in.u8();
    int64_t step = choices[pick % 4], row = choices[(pick / 4) % 5];
    if (pick & 0x80)
        step = int32_t(in.u32() % 4096) - 2048, row = int32_t(in.u32() % 65536) - 32768;
    s.array.bits_per_block = int32_t(step);
    s.array.row_stride = int32_t(row);
    s.array.slice_stride = int32_t(in.u32() % 100000) - 50000;
}

// Lowest and highest byte the region can touch, clump by clump; false when the converter cannot address it at
// all (no buffer is given then, so any access is a fault).
bool TouchedBytes(const cobj_pixel_array &a, const cobj_pixel_region &r, int64_t *low, int64_t *high)
{
    const cobj_surface_format &f = a.format;
    const uint32_t ordering = (f.word[0] & COBJ_FORMAT_W0_ORDERING_MASK) >> COBJ_FORMAT_W0_ORDERING_SHIFT;
    uint32_t log2 = 0;
    if (ordering == GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED) {
        const uint32_t dims = cobj_surface_format_get_ordering_block_dims_log2(&f, 0);
        if ((dims & 0xff) != ((dims >> 8) & 0xff) || (dims & 0xff) > 4)
            return false;
        log2 = dims & 0xff;
    } else if (ordering != GPU_TEXEL_ORDERING_LINEAR) {
        return false;
    }
    cobj_dimensions clump;
    cobj_surface_format_get_clump_dimensions(&f, 0, &clump);
    const uint32_t bits = cobj_surface_format_get_bits_per_clump(&f, 0);
    if (clump.width == 0 || clump.height == 0 || clump.depth == 0 || bits == 0 || bits % 8 != 0)
        return false;
    const uint32_t side = 1u << log2, bytes = bits / 8;
    const uint32_t x0 = r.origin.x / clump.width, y0 = r.origin.y / clump.height, z0 = r.origin.z / clump.depth;
    const uint32_t x1 = (r.origin.x + r.size.width + clump.width - 1) / clump.width;
    const uint32_t y1 = (r.origin.y + r.size.height + clump.height - 1) / clump.height;
    const uint32_t z1 = (r.origin.z + r.size.depth + clump.depth - 1) / clump.depth;
    bool any = false;
    for (uint32_t z = z0; z < z1; ++z)
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x) {
                const int64_t block_bits = int64_t(y / side) * a.row_stride + int64_t(x / side) * a.bits_per_block;
                if (block_bits % 8 != 0)
                    continue; // not addressable: the converter refuses these
                uint32_t n = 0;
                if (side > 1)
                    for (uint32_t k = 0; k < 4; ++k)
                        n |= ((((x ^ y) % side) >> k) & 1) << (2 * k) | (((y % side) >> k) & 1) << (2 * k + 1);
                const int64_t at = int64_t(z) * a.slice_stride + block_bits / 8 + int64_t(n) * bytes;
                *low = any ? std::min(*low, at) : at;
                *high = any ? std::max(*high, at + bytes) : at + bytes;
                any = true;
            }
    return any;
}

void Place(Side &s, const cobj_pixel_region &r)
{
    int64_t low = 0, high = 0;
    if (TouchedBytes(s.array, r, &low, &high)) {
        s.bytes.assign(size_t(high - low), 0);
        for (size_t i = 0; i < s.bytes.size(); ++i)
            s.bytes[i] = uint8_t(i * 131 + 7);
    }
    // Pixel (0, 0, 0) lies where the lowest touched byte says, inside or outside the buffer.
    s.array.address = reinterpret_cast<void *>(reinterpret_cast<intptr_t>(s.bytes.data()) - low);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader in{data, size};
    Side src, dst;
    src.array.format = ReadFormat(in);
    dst.array.format = (in.u8() & 1) ? src.array.format : ReadFormat(in);
    const uint32_t relation = in.u8();
    if (relation & 1) // often the same format in the other ordering
        dst.array.format.word[0] ^= (GPU_TEXEL_ORDERING_LINEAR ^ GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED)
                                    << COBJ_FORMAT_W0_ORDERING_SHIFT;
    if (relation & 2) { // mostly matching sample layouts and sRGB flags, which the converter checks first
        cobj_surface_format &d = dst.array.format;
        d.word[1] = (d.word[1] & ~COBJ_FORMAT_W1_MULTISAMPLE_MASK) | (src.array.format.word[1] & COBJ_FORMAT_W1_MULTISAMPLE_MASK);
        d.word[0] = (d.word[0] & ~COBJ_FORMAT_W0_SRGB) | (src.array.format.word[0] & COBJ_FORMAT_W0_SRGB);
    }
    cobj_pixel_region region;
    region.origin = {in.u8() % 48, in.u8() % 48, in.u8() % 2};
    region.size = {in.u8() % 41, in.u8() % 41, 1 + in.u8() % 2};
    const cobj_pixel_position origin = {in.u8() % 48, in.u8() % 48, in.u8() % 2};
    const cobj_pixel_region dst_region = {origin, region.size};
    ReadSteps(in, src, region);
    ReadSteps(in, dst, dst_region);
    Place(src, region);
    Place(dst, dst_region);

    const std::vector<uint8_t> before = dst.bytes;
    const drv_status status = cobjp_convert_pixels(&dst.array, &origin, &src.array, &region);
    switch (status) {
    case 0:
        break;
    case 2: case 3: case 6: case 7: case 10: case 11:
        if (dst.bytes != before)
            __builtin_trap(); // a refused conversion wrote
        break;
    default:
        __builtin_trap();
    }
    return 0;
}
