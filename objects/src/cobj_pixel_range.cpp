/*
 * Clump ranges and pixel ranges: walks over a region of a pixel array in row-major order, in the linear and the
 * U-interleaved texel orderings, and the reading and writing of a pixel's raw channels.
 */
#include "cobjp_pixel.h"
#include "cobjp_pixel_codec.h"

#include "cobj_layout.h"
#include "cobjp_format.h"

#include <cstring>

namespace {

// Walks a box of a pixel array clump by clump and reads or writes the raw channels of the pixel
// under the cursor. Initialisation validates format and region, turns pixel positions into clump
// indices and bit strides into byte strides, and puts the cursor on the first clump; a null
// address means there is nothing to visit. Moving to another row or slice goes through one pair of
// helpers that recompute the row start and, for interleaved arrays, a table of offsets within the
// block. The pixel range wraps such a walk and adds channel masks, or a constant flag that
// bypasses memory.
inline uint8_t *offset_pointer(const void *base, intptr_t offset)
{
    return reinterpret_cast<uint8_t *>(reinterpret_cast<intptr_t>(base) + offset);
}

/* Regions end below 2^31 clumps in every axis, so that no offset computation can overflow. */
constexpr uint64_t kMaxClumpEnd = 1ull << 31;

void start_row(cobj_clump_range *r)
{
    // A linear array has block_log2 0, so each y has its own row start. With block_log2 4, rows 16
    // to 31 share the start one row_stride past slice_start and differ only through the offset
    // table.
    r->row_start = offset_pointer(r->slice_start, static_cast<intptr_t>(r->y >> r->block_log2) * r->row_stride);
    if (r->interleaved) {
        // The table depends on the row within the block, so it is rebuilt for each new y. A
        // block_log2 of 2 gives mask 3 and fills four entries.
        const uint32_t mask = (1u << r->block_log2) - 1;
        for (uint32_t c = 0; c <= mask; ++c)
            r->row_offset[c] = static_cast<uint16_t>(cobjp_u_interleave_index[r->y & mask][c] * r->bytes_per_clump);
    }
    r->x = r->first_x;
    r->address = cobjp_clump_range_locate(r, r->x);
}

void next_row(cobj_clump_range *r)
{
    if (++r->y < r->end_y) {
        start_row(r);
        return;
    }
    // slices_left counts the slices after the current one. At 0 the walk ends by clearing address,
    // the same state an empty region starts in.
    if (r->slices_left == 0) {
        r->address = nullptr;
        return;
    }
    --r->slices_left;
    // slice_start has to move before start_row, which derives the row pointer from it.
    r->slice_start = offset_pointer(r->slice_start, r->slice_stride);
    r->y = r->first_y;
    start_row(r);
}

} // namespace

extern "C" drv_status cobjp_clump_range_init_from_array(cobj_clump_range *r, const cobj_pixel_array *array,
                                                        const cobj_pixel_region *region)
{
    // Zeroing first keeps address null on the early returns below, so a refused or empty range has
    // nothing to walk.
    std::memset(r, 0, sizeof *r);
    const cobj_surface_format *f = &array->format;
    const uint32_t ordering = cobjp_format_ordering(f);
    if (ordering != GPU_TEXEL_ORDERING_LINEAR && ordering != GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED)
        return DRV_STATUS_FAILED;
    const uint32_t bits = cobj_surface_format_get_bits_per_clump(f, 0);
    cobj_dimensions clump;
    cobj_surface_format_get_clump_dimensions(f, 0, &clump);
    if (bits < 8 || bits % 8 != 0 || clump.width == 0 || clump.height == 0 || clump.depth == 0)
        return DRV_STATUS_FAILED;
    const cobj_pixel_position &o = region->origin;
    const cobj_dimensions &s = region->size;
    if (o.x % clump.width || o.y % clump.height || o.z % clump.depth || s.width % clump.width ||
        s.height % clump.height || s.depth % clump.depth)
        return COBJ_PIXEL_STATUS_NOT_WHOLE_CLUMPS;

    r->interleaved = ordering == GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED;
    if (r->interleaved) {
        const uint32_t dims = cobj_surface_format_get_ordering_block_dims_log2(f, 0);
        const uint32_t w = dims & 0xff, h = (dims >> 8) & 0xff;
        // One log2 value serves both axes, so blocks must be square: 16 by 16 or 4 by 4 clumps.
        if (w != h || (w != 4 && w != 2))
            return DRV_STATUS_FAILED;
        r->block_log2 = static_cast<uint8_t>(w);
    }
    const uint64_t x0 = o.x / clump.width, y0 = o.y / clump.height, z0 = o.z / clump.depth;
    // The sums are 64-bit because a start of 0xffffffff plus a size of 1 would wrap to 0 in 32
    // bits and pass the limit.
    const uint64_t x1 = x0 + s.width / clump.width, y1 = y0 + s.height / clump.height, z1 = z0 + s.depth / clump.depth;
    if (x1 > kMaxClumpEnd || y1 > kMaxClumpEnd || z1 > kMaxClumpEnd)
        return COBJ_PIXEL_STATUS_NOT_ADDRESSABLE;
    if (x1 == x0 || y1 == y0 || z1 == z0)
        return DRV_STATUS_OK; /* nothing to walk: address stays NULL */

    /* A step below whole bytes can only be honoured where it is never taken: a single block at index 0. */
    const uint32_t L = r->block_log2;
    // With L of 4, an x1 of 16 ends in block 0 and passes, while 17 reaches block 1 and needs a
    // step of whole bytes.
    if (array->bits_per_block % 8 != 0 && (x1 - 1) >> L != 0)
        return DRV_STATUS_FAILED;
    if (array->row_stride % 8 != 0 && (y1 - 1) >> L != 0)
        return DRV_STATUS_FAILED;

    r->bytes_per_clump = bits / 8;
    r->block_step = array->bits_per_block / 8;
    r->row_stride = array->row_stride / 8;
    // The slice stride is already in bytes, unlike the two bit counts above, so it is not divided.
    r->slice_stride = array->slice_stride;
    r->first_x = static_cast<uint32_t>(x0);
    r->end_x = static_cast<uint32_t>(x1);
    r->first_y = static_cast<uint32_t>(y0);
    r->end_y = static_cast<uint32_t>(y1);
    r->y = r->first_y;
    r->slices_left = static_cast<uint32_t>(z1 - z0 - 1);
    r->slice_start = offset_pointer(array->address, static_cast<intptr_t>(z0) * r->slice_stride);
    start_row(r);
    return DRV_STATUS_OK;
}

extern "C" void cobjp_clump_range_advance_row_linear(cobj_clump_range *r)
{
    next_row(r);
}

extern "C" void cobjp_clump_range_advance_rank_block_interleaved(cobj_clump_range *r)
{
    next_row(r);
}

extern "C" drv_status cobj_pixel_range_init_from_array(cobj_pixel_range *range, const cobj_pixel_array *array,
                                                       const cobj_pixel_region *region)
{
    std::memset(range, 0, sizeof *range);
    const cobj_surface_format *f = &array->format;
    cobj_surface_format_get_pixel_info(f, &range->info);
    // A constant format has no memory to walk: clumps stay zeroed, reads give zeros, writes do
    // nothing and advancing returns false.
    if (cobj_surface_format_is_constant(f)) {
        range->constant = true;
        return DRV_STATUS_OK;
    }
    if (!cobj_surface_format_is_supported(f) || cobj_surface_format_is_planar(f))
        return DRV_STATUS_FAILED;
    if (cobj_surface_format_is_compressed(f))
        return COBJ_PIXEL_STATUS_NOT_WHOLE_CLUMPS;
    const cobj_surface_format_pixel_info &info = range->info;
    const uint32_t word_bits = 1u << info.word_width_log2;
    const uint32_t pixel_bits = info.num_words * word_bits;
    cobj_dimensions clump;
    cobj_surface_format_get_clump_dimensions(f, 0, &clump);
    // The words must fill the clump exactly. A word_width_log2 of 3 with four words gives 8-bit
    // words and a 32-bit pixel.
    if (info.num_words == 0 || info.num_words > 4 || word_bits < 8 || word_bits > 32 || pixel_bits > 128 ||
        pixel_bits != cobj_surface_format_get_bits_per_clump(f, 0) || clump.width != 1 || clump.height != 1)
        return DRV_STATUS_FAILED;
    for (uint32_t c = 0; c < 4; ++c) {
        const cobj_surface_format_channel_info &ch = info.channel[c];
        if (ch.width > 32 || ch.shift + ch.width > word_bits || ch.word >= info.num_words)
            return DRV_STATUS_FAILED;
        // Shifting a 32-bit value by 32 is undefined, so full-width channels take a literal mask.
        // A width of 5 gives 0x1f and a width of 0 gives 0.
        range->mask[c] = ch.width >= 32 ? 0xffffffffu : (1u << ch.width) - 1;
    }
    return cobjp_clump_range_init_from_array(&range->clumps, array, region);
}

extern "C" void cobj_pixel_range_read_first(const cobj_pixel_range *range, uint32_t channels[4])
{
    if (range->constant || range->clumps.address == nullptr) {
        channels[0] = channels[1] = channels[2] = channels[3] = 0;
        return;
    }
    cobjp_pixel_codec codec;
    cobjp_pixel_codec_init(&codec, range);
    cobjp_pixel_decode(&codec, range->clumps.address, channels);
}

extern "C" void cobj_pixel_range_write_first(const cobj_pixel_range *range, const uint32_t channels[4])
{
    if (range->constant || range->clumps.address == nullptr)
        return;
    cobjp_pixel_codec codec;
    cobjp_pixel_codec_init(&codec, range);
    cobjp_pixel_encode(&codec, range->clumps.address, channels);
}

extern "C" bool cobj_pixel_range_advance(cobj_pixel_range *range)
{
    if (range->constant || range->clumps.address == nullptr)
        return false;
    return cobjp_clump_range_next(&range->clumps);
}
