/*
 * The fast transfer dispatcher: recognises the transfers that the fixed kernels do (linear and U-interleaved
 * copies, red/blue swaps, alpha fills and rotations of 32-bit pixels) from the formats and strides alone, and runs
 * them. Everything else is refused with 3 so that the general converter takes it.
 */
#include "cobjp_pixel.h"

#include "cobj_layout.h"
#include "cobjp_format.h"

#include <cstring>

namespace {

constexpr drv_status kRefused = DRV_STATUS_FAILED;

/* Largest run of whole blocks moved at once between linear rows and U-interleaved blocks, in bytes of blocks:
 * long enough for the linear rows to be crossed in long pieces, short enough for the run to stay cached while
 * it is crossed once per pair of rows. */
constexpr size_t kRunBytes = 64 * 1024;

/* Side in pixels of the squares a quarter turn is cut into (a multiple of 8). */
constexpr uint32_t kTurnSquare = 256;

int32_t size_class_of(uint32_t clump_bits)
{
    switch (clump_bits) {
    case 8: return 0;
    case 16: return 1;
    case 24: return 2;
    case 32: return 3;
    case 48: return 4;
    case 64: return 5;
    case 96: return 6;
    case 128: return 7;
    default: return -1;
    }
}

bool is_byte_channel(const cobj_surface_format_channel_info &c, uint32_t word)
{
    return c.word == word && c.shift == 0 && c.width == 8 && c.fraction_bits == 0;
}

/* Channels in the words 0, 1, 2 (and 3 for alpha when given). */
bool bytes_in_order(const cobj_surface_format_pixel_info &p, const uint8_t words[4], bool with_alpha)
{
    for (uint32_t c = 0; c < (with_alpha ? 4u : 3u); ++c)
        if (!is_byte_channel(p.channel[c], words[c]))
            return false;
    return true;
}

bool same_colour_types(const cobj_surface_format_pixel_info &a, const cobj_surface_format_pixel_info &b)
{
    return a.channel[0].type == b.channel[0].type && a.channel[1].type == b.channel[1].type &&
           a.channel[2].type == b.channel[2].type;
}

/* The channel variant that turns the source's pixels into the destination's exactly as the general conversion
 * would, or -1. The alpha fills need a source alpha that reads one and an unorm destination alpha, whose one is
 * 255; the swap needs real alpha channels of one type on both sides. */
int32_t channel_variant(const cobj_surface_format *sf, const cobj_surface_format *df)
{
    if (((sf->word[0] ^ df->word[0]) & COBJ_FORMAT_W0_SRGB) != 0 ||
        ((sf->word[1] ^ df->word[1]) & COBJ_FORMAT_W1_MULTISAMPLE_MASK) != 0)
        return -1;
    cobj_surface_format_pixel_info s, d;
    cobj_surface_format_get_pixel_info(df, &d);
    if (d.num_words != 4 || d.word_width_log2 != 3)
        return -1;
    cobj_surface_format_get_pixel_info(sf, &s);
    static const uint8_t rgba[4] = {0, 1, 2, 3};
    static const uint8_t bgra[4] = {2, 1, 0, 3};
    if (!same_colour_types(s, d) || s.word_width_log2 != 3)
        return -1;
    const bool alpha_fill = s.channel[3].type == COBJP_COMPONENT_CONSTANT_1 && bytes_in_order(d, rgba, true) &&
                            d.channel[3].type == COBJP_COMPONENT_UNORM && bytes_in_order(s, rgba, false);
    if (s.num_words == 3)
        return alpha_fill ? 3 : -1;
    if (s.num_words != 4)
        return -1;
    if (alpha_fill)
        return 2;
    if (s.channel[3].type != d.channel[3].type || s.channel[3].type >= COBJP_COMPONENT_CONSTANT_0)
        return -1;
    if ((bytes_in_order(d, rgba, true) && bytes_in_order(s, bgra, true)) ||
        (bytes_in_order(d, bgra, true) && bytes_in_order(s, rgba, true)))
        return 1;
    return -1;
}

/* The clump at (x, y) of a linear array whose steps are whole bytes. */
inline uint8_t *linear_at(const cobj_pixel_array *a, uint32_t x, uint32_t y)
{
    const intptr_t offset = static_cast<intptr_t>(x) * (a->bits_per_block / 8) +
                            static_cast<intptr_t>(y) * (a->row_stride / 8);
    return reinterpret_cast<uint8_t *>(reinterpret_cast<intptr_t>(a->address) + offset);
}

/* The block (bx, by) of a U-interleaved array. */
inline uint8_t *block_at(const cobj_pixel_array *a, uint32_t bx, uint32_t by)
{
    return linear_at(a, bx, by);
}

void run_linear(const cobjp_vexa_plan &p, const cobj_pixel_array *dst, const cobj_pixel_array *src)
{
    if (p.pair == nullptr) {
        const size_t row_bytes = static_cast<size_t>(p.width) * p.bytes_per_clump;
        if (dst->row_stride == src->row_stride && dst->row_stride > 0 &&
            static_cast<size_t>(dst->row_stride / 8) == row_bytes) {
            std::memcpy(linear_at(dst, p.destination.x, p.destination.y), linear_at(src, p.source.x, p.source.y),
                        row_bytes * p.height);
            return;
        }
        for (uint32_t y = 0; y < p.height; ++y)
            std::memcpy(linear_at(dst, p.destination.x, p.destination.y + y),
                        linear_at(src, p.source.x, p.source.y + y), row_bytes);
        return;
    }
    const size_t source_bytes = p.bytes_per_clump;
    const intptr_t dst_step = dst->bits_per_block / 8;
    if (p.rotation == 0 || p.rotation == 2) {
        const size_t whole = p.width & ~7u;
        for (uint32_t y = 0; y < p.height; ++y) {
            uint8_t *d = linear_at(dst, p.destination.x, p.destination.y + y);
            const uint8_t *s = linear_at(src, p.source.x, p.source.y + y);
            p.pair->row(d, s, whole);
            p.pair->row_edge(d + static_cast<intptr_t>(whole) * dst_step, s + whole * source_bytes, p.width - whole);
        }
        return;
    }
    /* 90 degrees steps down the destination per source column, 270 degrees up: the kernels take the pitch. */
    const ptrdiff_t dst_pitch = p.rotation == 1 ? dst_step : -dst_step;
    const ptrdiff_t src_pitch = src->row_stride / 8;
    /* The destination is written along its rows: a band of source columns (destination rows) at a time, in
     * squares of kTurnSquare pixels, so that the rows either side touches at once stay within the TLB's reach
     * and every destination line is finished while it is cached. Tiles keep a grid from the region's top; at
     * 90 degrees the destination's rows run from the source's last row to its first. */
    const uint32_t tiles = (p.height + 7) / 8, tiles_per_square = kTurnSquare / 8;
    for (uint32_t x0 = 0; x0 < p.width; x0 += kTurnSquare) {
        const uint32_t x1 = p.width - x0 < kTurnSquare ? p.width : x0 + kTurnSquare;
        for (uint32_t u0 = 0; u0 < tiles; u0 += tiles_per_square) {
            const uint32_t u1 = tiles - u0 < tiles_per_square ? tiles : u0 + tiles_per_square;
            for (uint32_t tx = x0; tx < x1; tx += 8) {
                const uint32_t w = x1 - tx < 8 ? x1 - tx : 8;
                for (uint32_t u = u0; u < u1; ++u) {
                    const uint32_t ty = 8 * (p.rotation == 1 ? tiles - 1 - u : u);
                    const uint32_t h = p.height - ty < 8 ? p.height - ty : 8;
                    uint8_t *d = linear_at(dst, p.destination.x + tx, p.destination.y + ty);
                    const uint8_t *s = linear_at(src, p.source.x + tx, p.source.y + ty);
                    if (w == 8 && h == 8)
                        p.pair->tile(d, dst_pitch, s, src_pitch);
                    else
                        p.pair->tile_edge(d, dst_pitch, s, src_pitch, w, h);
                }
            }
        }
    }
}

/* Modes 2 and 3: the region of the U-interleaved side is cut at block boundaries into a head, whole blocks and a
 * tail in each direction; whole blocks go through the kernel, the pieces clump by clump through the index table. */
void run_block_linear(const cobjp_vexa_plan &p, const cobj_pixel_array *dst, const cobj_pixel_array *src)
{
    const bool to_block = p.mode == COBJP_VEXA_MODE_LINEAR_TO_BLOCK;
    const cobj_pixel_array *blocks = to_block ? dst : src;
    const cobj_pixel_array *linear = to_block ? src : dst;
    const cobj_pixel_position bo = to_block ? p.destination : p.source;
    const cobj_pixel_position lo = to_block ? p.source : p.destination;
    const uint32_t L = p.block_log2, side = 1u << L, mask = side - 1, n = p.bytes_per_clump;
    const ptrdiff_t linear_pitch = linear->row_stride / 8;
    const size_t block_bytes = static_cast<size_t>(n) << (2 * L);
    const uint32_t max_run = kRunBytes / block_bytes > 0 ? static_cast<uint32_t>(kRunBytes / block_bytes) : 1;

    for (uint32_t y0 = bo.y; y0 < bo.y + p.height;) {
        const uint32_t y1 = ((y0 >> L) + 1) << L < bo.y + p.height ? ((y0 >> L) + 1) << L : bo.y + p.height;
        for (uint32_t x0 = bo.x; x0 < bo.x + p.width;) {
            const uint32_t x1 = ((x0 >> L) + 1) << L < bo.x + p.width ? ((x0 >> L) + 1) << L : bo.x + p.width;
            uint8_t *block = block_at(blocks, x0 >> L, y0 >> L);
            if (x1 - x0 == side && y1 - y0 == side) {
                /* Whole blocks side by side, in runs of at most kRunBytes on the U-interleaved side. */
                const uint32_t whole = (bo.x + p.width - x0) >> L;
                const uint32_t count = whole < max_run ? whole : max_run;
                p.run(block, linear_at(linear, lo.x + (x0 - bo.x), lo.y + (y0 - bo.y)), linear_pitch, count);
                x0 += count << L;
                continue;
            }
            for (uint32_t y = y0; y < y1; ++y) {
                uint8_t *line = linear_at(linear, lo.x + (x0 - bo.x), lo.y + (y - bo.y));
                for (uint32_t x = x0; x < x1; ++x, line += n) {
                    uint8_t *element = block + cobjp_u_interleave_index[y & mask][x & mask] * n;
                    if (to_block)
                        std::memcpy(element, line, n);
                    else
                        std::memcpy(line, element, n);
                }
            }
            x0 = x1;
        }
        y0 = y1;
    }
}

/* Mode 1. With the same position inside a block on both sides, blocks map onto blocks: whole ones are copied
 * a stripe at a time, partial ones clump by clump at the same indices. Otherwise every clump moves on its own,
 * from its block on one side into whichever block it lands in on the other. */
void run_blocks(const cobjp_vexa_plan &p, const cobj_pixel_array *dst, const cobj_pixel_array *src)
{
    const uint32_t L = p.block_log2, side = 1u << L, mask = side - 1, n = p.bytes_per_clump;
    const cobj_pixel_position so = p.source, d0 = p.destination;
    const bool same_offsets = ((so.x ^ d0.x) & mask) == 0 && ((so.y ^ d0.y) & mask) == 0;
    if (!same_offsets) {
        for (uint32_t y = 0; y < p.height; ++y) {
            const uint32_t sy = so.y + y, dy = d0.y + y;
            for (uint32_t x = 0; x < p.width; ++x) {
                const uint32_t sx = so.x + x, dx = d0.x + x;
                std::memcpy(block_at(dst, dx >> L, dy >> L) + cobjp_u_interleave_index[dy & mask][dx & mask] * n,
                            block_at(src, sx >> L, sy >> L) + cobjp_u_interleave_index[sy & mask][sx & mask] * n,
                            n);
            }
        }
        return;
    }
    const size_t block_bytes = static_cast<size_t>(n) << (2 * L);
    for (uint32_t y0 = d0.y; y0 < d0.y + p.height;) {
        const uint32_t y1 = ((y0 >> L) + 1) << L < d0.y + p.height ? ((y0 >> L) + 1) << L : d0.y + p.height;
        const uint32_t sy0 = so.y + (y0 - d0.y);
        uint32_t x0 = d0.x;
        while (x0 < d0.x + p.width) {
            const uint32_t x1 = ((x0 >> L) + 1) << L < d0.x + p.width ? ((x0 >> L) + 1) << L : d0.x + p.width;
            const uint32_t sx0 = so.x + (x0 - d0.x);
            if (y1 - y0 == side && x1 - x0 == side) {
                /* A run of whole blocks, adjacent on both sides. */
                uint32_t blocks = 1;
                while (x0 + (blocks + 1) * side <= d0.x + p.width)
                    ++blocks;
                std::memcpy(block_at(dst, x0 >> L, y0 >> L), block_at(src, sx0 >> L, sy0 >> L), blocks * block_bytes);
                x0 += blocks * side;
                continue;
            }
            uint8_t *db = block_at(dst, x0 >> L, y0 >> L);
            const uint8_t *sb = block_at(src, sx0 >> L, sy0 >> L);
            for (uint32_t y = y0; y < y1; ++y)
                for (uint32_t x = x0; x < x1; ++x) {
                    const size_t offset = cobjp_u_interleave_index[y & mask][x & mask] * n;
                    std::memcpy(db + offset, sb + offset, n);
                }
            x0 = x1;
        }
        y0 = y1;
    }
}

} // namespace

extern "C" drv_status cobjp_vexa_plan_transfer(const cobj_pixel_array *dst, const cobj_pixel_position *dst_origin,
                                               const cobj_pixel_array *src, const cobj_pixel_region *region,
                                               cobjp_vexa_plan *plan)
{
    const cobj_surface_format *sf = &src->format, *df = &dst->format;
    if (cobj_surface_format_is_constant(sf) || cobj_surface_format_is_planar(sf) || cobj_surface_format_is_planar(df))
        return kRefused;
    if (region->origin.z != 0 || dst_origin->z != 0 || region->size.depth != 1)
        return kRefused;

    const uint32_t clump_bits = cobj_surface_format_get_bits_per_clump(sf, 0);
    const int32_t size_class = size_class_of(clump_bits);
    if (size_class < 0)
        return kRefused;

    const uint32_t so = cobjp_format_ordering(sf), dord = cobjp_format_ordering(df);
    const bool s_linear = so == GPU_TEXEL_ORDERING_LINEAR, d_linear = dord == GPU_TEXEL_ORDERING_LINEAR;
    if ((!s_linear && so != GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED) ||
        (!d_linear && dord != GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED))
        return kRefused;
    const uint32_t mode = s_linear ? (d_linear ? COBJP_VEXA_MODE_LINEAR : COBJP_VEXA_MODE_LINEAR_TO_BLOCK)
                                   : (d_linear ? COBJP_VEXA_MODE_BLOCK_TO_LINEAR : COBJP_VEXA_MODE_BLOCKS);

    cobj_dimensions s_block, d_block;
    const int64_t s_bits = cobj_surface_format_get_block_dimensions_and_bits_per_block(sf, 0, &s_block);
    const int64_t d_bits = cobj_surface_format_get_block_dimensions_and_bits_per_block(df, 0, &d_block);
    if (src->bits_per_block != s_bits)
        return kRefused;
    uint32_t rotation;
    if (dst->bits_per_block == d_bits)
        rotation = 0;
    else if (dst->bits_per_block == -d_bits)
        rotation = 2;
    else if (dst->row_stride == -d_bits)
        rotation = 1;
    else if (dst->row_stride == d_bits)
        rotation = 3;
    else
        return kRefused;
    if (rotation != 0 && mode != COBJP_VEXA_MODE_LINEAR)
        return kRefused;

    const bool same_format = cobj_surface_format_compare_ignoring_texel_ordering(sf, df);
    int32_t variant;
    if (same_format)
        variant = mode == COBJP_VEXA_MODE_LINEAR && clump_bits == 32 ? 0 : -1;
    else if (mode == COBJP_VEXA_MODE_LINEAR && (clump_bits == 24 || clump_bits == 32) && d_bits == 32)
        /* Every channel variant reads 3- or 4-byte pixels and writes 4-byte ones: other sizes are refused before
         * the formats' channels are looked up. */
        variant = channel_variant(sf, df);
    else
        return kRefused;
    if (!same_format && variant < 0)
        return kRefused;
    const cobjp_vexa_kernel_pair *pair = nullptr;
    if (rotation != 0 || variant > 0) {
        if (variant < 0)
            return kRefused;
        pair = &cobjp_vexa_kernel_table[rotation * COBJP_VEXA_VARIANTS + static_cast<uint32_t>(variant)];
        if (pair->row == nullptr && pair->tile == nullptr)
            return kRefused;
    }

    const bool compressed = cobj_surface_format_is_compressed(sf);
    if (compressed && mode != COBJP_VEXA_MODE_LINEAR && mode != COBJP_VEXA_MODE_LINEAR_TO_BLOCK)
        return kRefused;

    cobj_dimensions clump, d_clump;
    cobj_surface_format_get_clump_dimensions(sf, 0, &clump);
    cobj_surface_format_get_clump_dimensions(df, 0, &d_clump);
    if (clump.width == 0 || clump.height == 0 || d_clump.width == 0 || d_clump.height == 0)
        return kRefused;
    if (region->origin.x % clump.width || region->origin.y % clump.height || region->size.width % clump.width ||
        region->size.height % clump.height || dst_origin->x % d_clump.width || dst_origin->y % d_clump.height)
        return COBJ_PIXEL_STATUS_NOT_WHOLE_CLUMPS;

    /* Steps of the linear sides and rows of blocks are whole bytes; the kernels address nothing finer. */
    if (src->row_stride % 8 != 0 || dst->row_stride % 8 != 0 || dst->bits_per_block % 8 != 0)
        return kRefused;

    uint32_t block_log2 = 0;
    if (mode != COBJP_VEXA_MODE_LINEAR) {
        const cobj_surface_format *blocked = mode == COBJP_VEXA_MODE_BLOCK_TO_LINEAR || mode == COBJP_VEXA_MODE_BLOCKS
                                                 ? sf : df;
        const uint32_t dims = cobj_surface_format_get_ordering_block_dims_log2(blocked, 0);
        block_log2 = dims & 0xff;
        if (block_log2 != ((dims >> 8) & 0xff) || (block_log2 != 4 && block_log2 != 2))
            return kRefused;
        if (block_log2 == 2 && (mode != COBJP_VEXA_MODE_LINEAR_TO_BLOCK ||
                                cobjp_vexa_linear_to_block_kernels[COBJP_VEXA_SIZE_CLASSES + size_class] == nullptr))
            return kRefused;
    }
    if (mode == COBJP_VEXA_MODE_LINEAR_TO_BLOCK || mode == COBJP_VEXA_MODE_BLOCK_TO_LINEAR) {
        uint32_t block_align = 4, linear_align = 1;
        if (clump_bits == 128)
            linear_align = 4;
        else if (clump_bits == 24 || clump_bits == 48 || clump_bits == 96)
            block_align = 1;
        const bool to_block = mode == COBJP_VEXA_MODE_LINEAR_TO_BLOCK;
        const cobj_pixel_array *blocks = to_block ? dst : src, *linear = to_block ? src : dst;
        if (reinterpret_cast<uintptr_t>(blocks->address) % block_align != 0 ||
            reinterpret_cast<uintptr_t>(linear->address) % linear_align != 0 ||
            blocks->row_stride % static_cast<int32_t>(8 * block_align) != 0 ||
            linear->row_stride % static_cast<int32_t>(8 * linear_align) != 0)
            return kRefused;
    }

    plan->mode = mode;
    plan->rotation = rotation;
    plan->variant = variant;
    plan->size_class = static_cast<uint32_t>(size_class);
    plan->bytes_per_clump = clump_bits / 8;
    plan->block_log2 = block_log2;
    plan->source = {region->origin.x / clump.width, region->origin.y / clump.height, 0};
    plan->destination = {dst_origin->x / d_clump.width, dst_origin->y / d_clump.height, 0};
    plan->width = region->size.width / clump.width;
    plan->height = region->size.height / clump.height;
    plan->pair = pair;
    /* The 4x4 kernels follow the 16x16 ones in the linear-to-block tables. */
    const uint32_t to_block_index = (block_log2 == 2 ? COBJP_VEXA_SIZE_CLASSES : 0) + static_cast<uint32_t>(size_class);
    plan->to_block = nullptr;
    plan->to_linear = nullptr;
    plan->run = nullptr;
    if (mode == COBJP_VEXA_MODE_LINEAR_TO_BLOCK) {
        plan->to_block = cobjp_vexa_linear_to_block_kernels[to_block_index];
        plan->run = cobjp_vexa_linear_to_block_runs[to_block_index];
    } else if (mode == COBJP_VEXA_MODE_BLOCK_TO_LINEAR) {
        plan->to_linear = cobjp_vexa_block_to_linear_kernels[size_class];
        plan->run = cobjp_vexa_block_to_linear_runs[size_class];
    }
    return DRV_STATUS_OK;
}

extern "C" void cobjp_vexa_run_plan(const cobjp_vexa_plan *plan, const cobj_pixel_array *dst,
                                    const cobj_pixel_array *src)
{
    if (plan->width == 0 || plan->height == 0)
        return;
    switch (plan->mode) {
    case COBJP_VEXA_MODE_LINEAR:
        run_linear(*plan, dst, src);
        break;
    case COBJP_VEXA_MODE_BLOCKS:
        run_blocks(*plan, dst, src);
        break;
    default:
        run_block_linear(*plan, dst, src);
        break;
    }
}

extern "C" drv_status cobjp_convert_pixels_with_vexa(const cobj_pixel_array *dst, const cobj_pixel_position *dst_origin,
                                                     const cobj_pixel_array *src, const cobj_pixel_region *region)
{
    cobjp_vexa_plan plan;
    const drv_status status = cobjp_vexa_plan_transfer(dst, dst_origin, src, region, &plan);
    if (status == DRV_STATUS_OK)
        cobjp_vexa_run_plan(&plan, dst, src);
    return status;
}
