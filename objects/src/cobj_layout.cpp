/*
 * Surface layout geometry: clumps, ordering blocks, alignments and plane strides and sizes.
 */
#include "cobj_layout.h"

#include "cobjp_format.h"
#include "cobjp_layout.h"
#include "cobjp_object.h"
#include "gpu_astc.h"

extern "C" {

// The row number is the texel ordering value and the column is the plane, so rows must keep their
// positions. Each pair holds log2 of the block's width and height in clumps: {4, 4} means 16x16
// clumps and {0, 0} a block of a single clump. A NONE pair marks an ordering or plane without a
// block size, which cobj_surface_format_get_block_dimensions turns into a single clump.
const cobjp_ordering_entry cobjp_ordering_table[COBJP_ORDERING_COUNT] = {
#define NONE {COBJP_ORDERING_NONE, COBJP_ORDERING_NONE}
    {{NONE, NONE, NONE, NONE}},
    {{{4, 4}, {4, 4}, {4, 4}, {4, 4}}}, /* 16x16 blocks of clumps, U-interleaved */
    {{{0, 0}, {0, 0}, {0, 0}, {0, 0}}}, /* linear */
    {{NONE, NONE, NONE, NONE}},
    {{NONE, NONE, NONE, NONE}},
    {{NONE, NONE, NONE, NONE}},
    {{NONE, NONE, NONE, NONE}},
    {{NONE, NONE, NONE, NONE}},
    {{NONE, NONE, NONE, NONE}},
    {{NONE, NONE, NONE, NONE}},
    {{NONE, NONE, NONE, NONE}},
    {{NONE, NONE, NONE, NONE}},
    {{{4, 4}, {4, 4}, NONE, NONE}},     /* ZFBC; its blocks follow their own rules */
    {{NONE, NONE, NONE, NONE}},
    {{NONE, NONE, NONE, NONE}},
    {{NONE, NONE, NONE, NONE}},
#undef NONE
};

// Pairs of format code and extra bytes, scanned by cobj_surface_format_get_alloc_padding. The
// bytes enter the surface size only when the usage asks for CPU read-back; formats not listed get
// 0.
const cobjp_padding_entry cobjp_padding_list[COBJP_PADDING_ENTRIES] = {
    {GPU_FORMAT_Y10U10Y10V10, 8},
    {GPU_FORMAT_V10Y10U10Y10, 8},
    {GPU_FORMAT_Y10_U10V10_422, 6},
    {GPU_FORMAT_Y10_U10V10_420, 12},
};

} // extern "C"

namespace {

// With one of these bits set, cobj_surface_plane_get_alignments lifts the base to at least the
// plane's first-row alignment and reports a minimum base alignment of at least 64 bytes.
constexpr uint32_t kAnyAlignedUsage = COBJ_SURFACE_USAGE_CPU_READBACK | COBJ_SURFACE_USAGE_ALIGN_KIND2 |
                                      COBJ_SURFACE_USAGE_CHUNKED | COBJ_SURFACE_USAGE_ROW_ALIGN_64 |
                                      COBJ_SURFACE_USAGE_ZFBC_HEADER_ROWS;

bool is_zfbc(const cobj_surface_format *f)
{
    return cobjp_format_is_zfbc(f);
}

bool zfbc_wide(const cobj_surface_format *f)
{
    return (f->word[0] & COBJ_FORMAT_W0_ZFBC_WIDE_BLOCK) != 0;
}

bool zfbc_tiled(const cobj_surface_format *f)
{
    return (f->word[1] & COBJ_FORMAT_W1_ZFBC_TILED_HEADERS) != 0;
}

cobjp_format_desc desc_of(const cobj_surface_format *f)
{
    cobjp_format_desc desc;
    cobjp_format_get_desc(f, &desc);
    return desc;
}

// Legacy generic formats take no part in the row table lookup, so they report no flags and each
// flag test on them is false.
uint32_t row_flags(const cobj_surface_format *f)
{
    return cobjp_format_is_legacy_generic(f) ? 0 : cobjp_format_get_row(f)->flags;
}

// __builtin_clz is undefined for 0, so 0 is mapped to 0 here. Otherwise 31 minus the leading zeros
// gives the top bit: 24 has 27 leading zeros and yields 4.
uint32_t log2_floor(uint32_t value)
{
    return value == 0 ? 0 : 31 - (uint32_t)__builtin_clz(value);
}

bool is_power_of_two(uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

/* The larger value when one divides the other, else the product. */
uint32_t granularity_lcm(uint32_t a, uint32_t b)
{
    // Zero stands for no requirement, so the other value wins, and two zeros give zero. The test
    // also keeps the remainders below from dividing by zero.
    if (a == 0 || b == 0)
        return a | b;
    // Divisibility is tried both ways first so that the result stays small: 16 and 32 give 32
    // instead of 512.
    if (a % b == 0)
        return a;
    if (b % a == 0)
        return b;
    return a * b;
}

// Sizes up to 8 bits (log2 of 3 or less) need only byte alignment, hence 0. A 32-bit size has log2
// 5 and gives 2, that is 4 bytes.
uint32_t bits_to_bytes_log2(uint32_t log2_bits)
{
    return log2_bits <= 3 ? 0 : log2_bits - 3;
}

// The unit need not be a power of two: 100 rounded to 24 is 120. Units 0 and 1 leave the value
// alone, which also avoids a division by zero. The sum wraps for values close to the 64-bit limit,
// so callers that can get there must check the result.
uint64_t round_up(uint64_t value, uint64_t unit)
{
    return unit <= 1 ? value : (value + unit - 1) / unit * unit;
}

/* Legacy generic alignments from the format's fields: size code (log2 component bits; floating point counts as
 * 5 for FP32 and 4 for FP16) plus 1 for two and 2 for four components. */
uint32_t legacy_generic_alignment_log2(const cobj_surface_format *f, uint32_t kind)
{
    if (kind == 0)
        return 6;
    const uint32_t code = cobjp_format_code(f);
    uint32_t size = code & 7;
    if (size == 7)
        size = ((code >> 5) & 7) == 6 ? 4 : 5;
    // Three components add nothing, because three times a power of two is not itself a power of
    // two; they are aligned like a single component.
    const uint32_t count = ((code >> 3) & 3) + 1;
    const uint32_t extra = count == 2 ? 1 : count == 4 ? 2 : 0;
    // Kind 1 aligns to the whole pixel: four 16-bit components give 4 + 2 = 6, so 64 bits and an
    // 8-byte alignment. Other kinds align to one component, 2 bytes in that case, unless
    // components are 4 bits or smaller, where the whole pixel is used again.
    if (kind == 1 || size <= 2)
        return bits_to_bytes_log2(size + extra);
    return bits_to_bytes_log2(size);
}

} // namespace

extern "C" {

// The ZFBC test comes first because its planes count other things than pixels: plane 0 counts
// superblocks of 32x8 or 16x16 pixels and the other planes count 4x4 blocks. ASTC footprints are
// read from the format words, the rest from the tables. A plane without a description yields
// 0x0x0, which cobj_surface_format_info_round_up_strides later refuses.
void cobj_surface_format_get_clump_dimensions(const cobj_surface_format *f, uint32_t plane, cobj_dimensions *d)
{
    if (is_zfbc(f)) {
        if (plane == 0)
            *d = zfbc_wide(f) ? cobj_dimensions{32, 8, 1} : cobj_dimensions{16, 16, 1};
        else
            *d = {4, 4, 1};
        return;
    }
    const uint32_t flags = row_flags(f);
    const uint32_t w0 = f->word[0], w1 = f->word[1];
    if (flags & COBJP_FORMAT_ASTC_3D) {
        *d = {gpu_astc_3d_dimension_to_u32((w0 >> 28) & 3), gpu_astc_3d_dimension_to_u32((w0 >> 30) & 3),
              gpu_astc_3d_dimension_to_u32(w1 & 3)};
        return;
    }
    // The 3-bit height code straddles both words: its low bit is bit 31 of word 0 and its upper
    // two bits are the lowest bits of word 1.
    if (flags & COBJP_FORMAT_ASTC_2D) {
        *d = {gpu_astc_2d_dimension_to_u32((w0 >> 28) & 7), gpu_astc_2d_dimension_to_u32(((w1 & 3) << 1) | (w0 >> 31)),
              1};
        return;
    }
    if (cobjp_format_is_legacy_generic(f)) {
        *d = {1, 1, 1};
        return;
    }
    if (plane == 0) {
        const cobjp_format_desc *row = cobjp_format_get_row(f);
        *d = {row->clump_width, row->clump_height, 1};
        return;
    }
    const cobjp_plane_desc *desc = cobjp_surface_format_get_plane_desc(f, plane);
    *d = desc ? cobj_dimensions{desc->clump_width, desc->clump_height, 1} : cobj_dimensions{0, 0, 0};
}

void cobj_surface_format_get_chunk_dimensions(const cobj_surface_format *f, cobj_dimensions *d)
{
    const cobjp_format_desc desc = desc_of(f);
    *d = {desc.chunk_width, desc.chunk_height, 1};
}

void cobj_surface_format_get_read_chunk_dimensions(const cobj_surface_format *f, cobj_dimensions *d)
{
    const cobjp_format_desc desc = desc_of(f);
    *d = {desc.read_chunk_width, desc.read_chunk_height, 1};
    // The sRGB bit is not part of the table row, so the width for sRGB LDR ASTC is overridden here
    // while the height keeps its table value.
    if ((row_flags(f) & COBJP_FORMAT_ASTC_LDR) && (f->word[0] & COBJ_FORMAT_W0_SRGB))
        d->width = 8;
}

uint32_t cobj_surface_format_get_bits_per_clump(const cobj_surface_format *f, uint32_t plane)
{
    const cobjp_format_desc desc = desc_of(f);
    if (is_zfbc(f)) {
        if (plane == 0)
            return 128; /* one 16-byte header per superblock */
        // The body counts in 4x4 blocks. Legacy generic formats have no block size of their own,
        // so sixteen whole pixels are used: 32 bits per pixel make 512 bits.
        return cobjp_format_is_legacy_generic(f) ? 16u * desc.clump_bits : desc.zfbc_block_bits;
    }
    if (plane == 0 || cobjp_format_is_legacy_generic(f))
        return desc.clump_bits;
    const cobjp_plane_desc *plane_desc = cobjp_surface_format_get_plane_desc(f, plane);
    return plane_desc ? plane_desc->clump_bits : 0;
}

// Returns log2 width in the low byte and log2 height in the next one, both in clumps. The NONE
// marker is passed through unchanged, so callers must test for it before shifting by it.
uint32_t cobj_surface_format_get_ordering_block_dims_log2(const cobj_surface_format *f, uint32_t plane)
{
    uint32_t w, h;
    if (is_zfbc(f)) {
        if (!zfbc_tiled(f)) {
            // Without tiling a header block is one header and a body block is one superblock: 8x2
            // clumps of 4x4 pixels cover 32x8 pixels, and 4x4 clumps cover 16x16.
            w = plane == 0 ? 0 : zfbc_wide(f) ? 3 : 2;
            h = plane == 0 ? 0 : zfbc_wide(f) ? 1 : 2;
        } else {
            // A tile is 8x8 superblocks in both planes. In the body that is 32x32 clumps, or
            // 128x128 pixels, for square superblocks, and 64x16 clumps, or 256x64 pixels, for wide
            // ones.
            w = plane == 0 ? 3 : zfbc_wide(f) ? 6 : 5;
            h = plane == 0 ? 3 : zfbc_wide(f) ? 4 : 5;
            /* Superblocks of more than 32-bit pixels tile by 4x4 instead of 8x8. */
            if (!(row_flags(f) & COBJP_FORMAT_YUV) && desc_of(f).clump_bits > 32) {
                // Both planes shrink together, so a header tile and a body tile go on covering the
                // same pixels.
                --w;
                --h;
            }
        }
        return w | h << 8;
    }
    const uint32_t ordering = cobjp_format_ordering(f);
    const uint8_t *entry = cobjp_ordering_table[ordering].log2[plane & 3];
    w = entry[0];
    h = entry[1];
    /* A block of compressed clumps covers 16x16 pixels: 4x4 clumps of 4x4 pixels. */
    if (w != COBJP_ORDERING_NONE && ordering != GPU_TEXEL_ORDERING_LINEAR &&
        (row_flags(f) & COBJP_FORMAT_BLOCK_COMPRESSED)) {
        // The floor at 0 keeps the unsigned subtraction from wrapping. The usual 4 becomes 2, so
        // 16 clumps per side turn into 4.
        w = w >= 2 ? w - 2 : 0;
        h = h >= 2 ? h - 2 : 0;
    }
    return w | h << 8;
}

void cobj_surface_format_get_block_dimensions(const cobj_surface_format *f, uint32_t plane, cobj_dimensions *d,
                                              uint8_t ordering_log2[2])
{
    const uint32_t packed = cobj_surface_format_get_ordering_block_dims_log2(f, plane);
    uint32_t w = packed & 0xff, h = (packed >> 8) & 0xff;
    // An ordering without blocks is treated as blocks of one clump; the marker itself must not
    // reach the shifts below. Testing the width is enough because the table sets both halves of a
    // pair together.
    if (w == COBJP_ORDERING_NONE)
        w = h = 0;
    cobj_surface_format_get_clump_dimensions(f, plane, d);
    d->width <<= w;
    d->height <<= h;
    if (ordering_log2) {
        ordering_log2[0] = (uint8_t)w;
        ordering_log2[1] = (uint8_t)h;
    }
}

uint32_t cobj_surface_format_get_block_dimensions_and_bits_per_block(const cobj_surface_format *f, uint32_t plane,
                                                                     cobj_dimensions *d)
{
    uint8_t log2[2];
    cobj_surface_format_get_block_dimensions(f, plane, d, log2);
    // A block's bits are its clump bits times its clumps: 32-bit clumps in 16x16 blocks give 32 <<
    // 8 = 8192 bits, or 1024 bytes.
    uint32_t bits = cobj_surface_format_get_bits_per_clump(f, plane) << (log2[0] + log2[1]);
    if (is_zfbc(f) && plane == 1) {
        // A superblock has 16 body clumps, so taking 4 from the log2 clump count leaves the log2
        // of the superblocks in the tile. The effect is that each superblock's body is rounded up
        // to 1024 bits, or 128 bytes: a tile of 64 superblocks is a multiple of 8192 bytes.
        const uint32_t unit = zfbc_tiled(f) ? 1024u << (log2[0] + log2[1] - 4) : 1024u;
        bits = (uint32_t)round_up(bits, unit);
    }
    return bits;
}

// Adds whole blocks until the total is a byte count, and widens the block to match; eight blocks
// are enough at the latest. Blocks of 12 bits become 24 bits, so the width doubles and 3 is
// returned. A size of 0 returns 0 and leaves the width alone.
uint32_t cobjp_lcm_of_block_and_byte_size(uint32_t bits_per_block, uint32_t *block_width)
{
    if (bits_per_block == 0)
        return 0;
    uint32_t bits = bits_per_block, width = *block_width;
    while (bits % 8 != 0) {
        bits += bits_per_block;
        width += *block_width;
    }
    *block_width = width;
    return bits / 8;
}

// The returned byte count and the width left in d belong together: moving the pointer by that many
// bytes moves it by that many pixels, even where one block is not a whole number of bytes.
uint32_t cobj_surface_format_get_surface_pointer_align(const cobj_surface_format *f, uint32_t plane,
                                                       cobj_dimensions *d)
{
    const uint32_t bits = cobj_surface_format_get_block_dimensions_and_bits_per_block(f, plane, d);
    return cobjp_lcm_of_block_and_byte_size(bits, &d->width);
}

// Kind 0 is asked for by CPU read-back, kind 1 by chunked and 64-byte row usage, and other values
// put the component before the clump. A ZFBC body reports no alignment here because
// cobj_surface_format_get_first_row_alignment_log2 supplies it.
uint32_t cobj_surface_format_get_alignment_log2(const cobj_surface_format *f, uint32_t plane, uint32_t kind)
{
    if (is_zfbc(f))
        return plane == 0 ? 4 : 0;
    if (cobjp_format_is_legacy_generic(f))
        return legacy_generic_alignment_log2(f, kind);
    const cobjp_format_desc *row = cobjp_format_get_row(f);
    const uint32_t bits = cobj_surface_format_get_bits_per_clump(f, plane);
    const uint32_t first = row->component[0].bits + row->component[0].fraction_bits;
    const bool component_rule = (row->flags & COBJP_FORMAT_COMPONENT_ALIGNED) && first >= 8;
    switch (kind) {
    case 0:
        if (bits % 8 != 0)
            return 0;
        return cobj_surface_format_get_num_planes(f) > 1 ? 4 : 6;
    case 1:
        if (is_power_of_two(bits))
            return bits_to_bytes_log2(log2_floor(bits));
        // A clump that is not a power of two falls back to its component: 96 bits made of 32-bit
        // components are aligned to 4 bytes.
        return component_rule ? bits_to_bytes_log2(log2_floor(first)) : 0;
    default:
        // Here the component wins even when the clump is a power of two: four 16-bit components
        // under the component rule give 2 bytes, where kind 1 gives 8.
        if (component_rule)
            return bits_to_bytes_log2(log2_floor(first));
        return is_power_of_two(bits) ? bits_to_bytes_log2(log2_floor(bits)) : 0;
    }
}

uint32_t cobj_surface_format_get_first_row_alignment_log2(const cobj_surface_format *f, uint32_t plane)
{
    if (!is_zfbc(f))
        return 0;
    if (plane == 0)
        return 4;
    return zfbc_tiled(f) ? 12 : 6;
}

// Element 0 of each output is the log2 alignment of the base, element 1 that of a row. The base
// starts from the row alignment and is only raised, so it is never the weaker of the two. Either
// output may be null.
void cobj_surface_plane_get_alignments(const cobj_surface_format *f, uint32_t plane, uint32_t usage,
                                       uint8_t alignments[2], uint8_t min_alignments[2])
{
    const bool zfbc = is_zfbc(f);
    uint32_t row = 0;
    // The first matching usage wins, so read-back takes precedence over chunked access when both
    // bits are set.
    if (usage & COBJ_SURFACE_USAGE_CPU_READBACK)
        row = cobj_surface_format_get_alignment_log2(f, plane, 0);
    else if (usage & (COBJ_SURFACE_USAGE_CHUNKED | COBJ_SURFACE_USAGE_ROW_ALIGN_64))
        row = cobj_surface_format_get_alignment_log2(f, plane, 1);
    else if (usage & COBJ_SURFACE_USAGE_ALIGN_KIND2)
        row = cobj_surface_format_get_alignment_log2(f, plane, 2);
    if (zfbc ? plane == 0 && (usage & COBJ_SURFACE_USAGE_ZFBC_HEADER_ROWS)
             : (usage & COBJ_SURFACE_USAGE_ROW_ALIGN_64) != 0)
        row = row > 6 ? row : 6;

    const bool aligned_usage = (usage & kAnyAlignedUsage) != 0;
    uint32_t base = row;
    if (aligned_usage) {
        const uint32_t first_row = cobj_surface_format_get_first_row_alignment_log2(f, plane);
        base = base > first_row ? base : first_row;
    }
    if (((usage & COBJ_SURFACE_USAGE_CPU_READBACK) && (cobj_surface_format_is_astc(f) || (zfbc && plane == 0))) ||
        (usage & COBJ_SURFACE_USAGE_ALIGN_KIND2))
        base = base > 6 ? base : 6;

    if (alignments) {
        alignments[0] = (uint8_t)base;
        alignments[1] = (uint8_t)row;
    }
    if (min_alignments) {
        // The minimum set is stricter than the plain one. A chunked single-plane 32-bit format has
        // 4-byte base and row alignment, and both become 64 bytes here. ZFBC rows keep their own
        // value, since a row of headers or tiles follows the format's layout.
        min_alignments[0] = (uint8_t)(aligned_usage && base < 6 ? 6 : base);
        min_alignments[1] = (uint8_t)(aligned_usage && !zfbc && row < 6 ? 6 : row);
    }
}

uint32_t cobj_surface_format_get_alloc_padding(const cobj_surface_format *f)
{
    // The listed codes belong to the current encoding, so other encodings must leave before their
    // codes are compared.
    if (is_zfbc(f) || cobjp_format_encoding(f) != COBJ_FORMAT_ENCODING_CURRENT)
        return 0;
    const uint32_t code = cobjp_format_code(f);
    for (const cobjp_padding_entry &entry : cobjp_padding_list)
        if (entry.code == code)
            return entry.bytes;
    return 0;
}

bool cobj_surface_format_needs_init_content(const cobj_surface_format *f, uint32_t plane, uint8_t *value)
{
    if (!is_zfbc(f) || plane != 0)
        return false;
    *value = 0; /* headers of cleared superblocks */
    return true;
}

bool cobj_surface_format_needs_natural_stride(const cobj_surface_format *, uint32_t)
{
    return false;
}

bool cobj_surface_format_view_offset_is_valid(const cobj_surface_format *f, uint32_t plane,
                                              const cobj_dimensions *offset, const cobj_dimensions *remainder)
{
    // A ZFBC view has to start at the origin of the header plane, and other planes are not
    // checked. For the remaining formats only the remainder decides, so a nonzero offset is fine
    // when nothing is left over.
    if (is_zfbc(f))
        return plane != 0 || (offset->width == 0 && offset->height == 0 && offset->depth == 0);
    return remainder->width == 0 && remainder->height == 0 && remainder->depth == 0;
}

void cobj_surface_format_info_init(cobj_surface_format_info *info, const cobj_surface_format *f, uint32_t usage,
                                   uint32_t plane)
{
    cobj_surface_plane_get_alignments(f, plane, usage, info->alignments, info->min_alignments);
    cobj_dimensions block;
    info->bits_per_block = cobj_surface_format_get_block_dimensions_and_bits_per_block(f, plane, &block);
    info->block_width = block.width;
    info->block_height = block.height;
    info->block_depth = block.depth;
    // One is the neutral value: rounding to it changes nothing and granularity_lcm returns the
    // other operand. Usages below only tighten these fields.
    info->row_granularity = 1;
    info->column_granularity = 1;
    info->read_chunk_width = 1;
    info->read_chunk_height = 1;
    info->alloc_padding = 0;
    if (usage & COBJ_SURFACE_USAGE_CHUNKED) {
        cobj_dimensions chunk;
        cobj_surface_format_get_chunk_dimensions(f, &chunk);
        info->row_granularity = granularity_lcm(info->row_granularity, chunk.width);
        info->column_granularity = granularity_lcm(info->column_granularity, chunk.height);
    }
    if (usage & COBJ_SURFACE_USAGE_CPU_READBACK) {
        cobj_dimensions read_chunk;
        cobj_surface_format_get_read_chunk_dimensions(f, &read_chunk);
        info->read_chunk_width = read_chunk.width;
        info->read_chunk_height = read_chunk.height;
        info->alloc_padding = cobj_surface_format_get_alloc_padding(f);
    }
    if (!is_zfbc(f))
        return;
    if (usage & COBJ_SURFACE_USAGE_ZFBC_HEADER_ROWS) {
        /* A row of headers fills whole units of the header plane's row alignment. */
        uint8_t header_alignments[2];
        cobj_surface_plane_get_alignments(f, 0, usage, header_alignments, NULL);
        cobj_dimensions header_block;
        const uint32_t header_bytes =
            cobj_surface_format_get_block_dimensions_and_bits_per_block(f, 0, &header_block) / 8;
        const uint32_t unit = 1u << header_alignments[1];
        // With untiled square superblocks a 16-byte header covers 16 pixels, so a 64-byte unit
        // needs 16 * 64 / 16 = 64 pixels of width. Tiled headers already fill 1024 bytes, or 256
        // for the smaller tiles, and need no extra width.
        if (header_bytes != 0 && header_bytes < unit)
            info->row_granularity = granularity_lcm(info->row_granularity, header_block.width * unit / header_bytes);
    }
    // Height is kept to whole superblocks: one of 16 rows, or two of 8 rows when they are wide.
    info->column_granularity = granularity_lcm(info->column_granularity, 16);
}

uint32_t cobj_surface_format_info_round_up_strides(const cobj_surface_format_info *info,
                                                   const cobj_dimensions *dimensions, uint32_t alignment_set,
                                                   int32_t *row_stride, int32_t *slice_stride, uint64_t *max_size,
                                                   uint64_t *origin_offset)
{
    const uint8_t *alignment = alignment_set ? info->min_alignments : info->alignments;
    const uint64_t base_unit = 1ull << alignment[0];
    const uint64_t row_unit = 1ull << alignment[1];
    // Zero block dimensions come from a plane without a description. Leaving here also protects
    // the divisions below.
    if (info->block_width == 0 || info->block_height == 0 || info->block_depth == 0)
        return COBJ_STRIDES_OVERFLOW;

    const uint64_t width = round_up(dimensions->width, info->row_granularity);
    const uint64_t height = round_up(dimensions->height, info->column_granularity);
    const uint64_t blocks_y = round_up(height, info->block_height) / info->block_height;
    const uint64_t blocks_z = round_up(dimensions->depth, info->block_depth) / info->block_depth;
    const uint64_t blocks_x = round_up(width, info->block_width) / info->block_width;
    const uint64_t row_bytes = (blocks_x * info->bits_per_block + 7) / 8;

    uint32_t result = 0;
    int64_t row = row_stride ? *row_stride : 0;
    // A zero stride is accepted when there is a single row of blocks, since no second row has to
    // be located. The slice stride below follows the same rule.
    if (row != 0 || blocks_y > 1) {
        // Strides may be negative, so the work is done on the magnitude and the sign put back.
        // With 1000 bytes per row and a 64-byte unit, -900 becomes -1024.
        const uint64_t magnitude = (uint64_t)(row < 0 ? -row : row);
        const uint64_t needed = round_up(magnitude > row_bytes ? magnitude : row_bytes, row_unit);
        if (magnitude < needed) {
            row = row < 0 ? -(int64_t)needed : (int64_t)needed;
            result |= COBJ_STRIDES_ROW_CHANGED;
        }
    }
    int64_t slice = slice_stride ? *slice_stride : 0;
    const uint64_t row_magnitude = (uint64_t)(row < 0 ? -row : row);
    if (slice != 0 || blocks_z > 1) {
        const uint64_t magnitude = (uint64_t)(slice < 0 ? -slice : slice);
        // The last row needs only its own bytes, not a full stride, so a slice is one row plus a
        // stride for each row before it.
        const uint64_t plane_rows = row_bytes + row_magnitude * (blocks_y ? blocks_y - 1 : 0);
        const uint64_t needed = round_up(magnitude > plane_rows ? magnitude : plane_rows, base_unit);
        if (magnitude < needed) {
            slice = slice < 0 ? -(int64_t)needed : (int64_t)needed;
            result |= COBJ_STRIDES_SLICE_CHANGED;
        }
    }
    // The limits are checked before the narrowing casts below, where a larger value would silently
    // lose its upper bits.
    if (row > INT32_MAX || row < INT32_MIN || slice > INT32_MAX || slice < INT32_MIN || blocks_x > UINT32_MAX ||
        blocks_y > UINT32_MAX || blocks_z > UINT32_MAX)
        return COBJ_STRIDES_OVERFLOW;

    /* What CPU read-back touches: the surface rounded up to whole read chunks. */
    const uint64_t read_width = round_up(width, info->read_chunk_width);
    const uint64_t read_height = round_up(height, info->read_chunk_height);
    const uint64_t read_x = round_up(read_width, info->block_width) / info->block_width;
    const uint64_t read_y = round_up(read_height, info->block_height) / info->block_height;
    if (read_x > UINT32_MAX || read_y > UINT32_MAX)
        return COBJ_STRIDES_OVERFLOW;
    uint64_t lowest, highest;
    cobjp_min_max_memory_offset_of_surface_subregion((int32_t)row, (int32_t)slice, info->bits_per_block,
                                                     (uint32_t)read_x, (uint32_t)read_y, (uint32_t)blocks_z, &lowest,
                                                     &highest);
    // Negative strides reach below the first block, so the origin moves up far enough to hold that
    // part, rounded so that it stays base-aligned.
    const uint64_t origin = round_up(lowest, base_unit);
    uint64_t size;
    // An origin below the lowest offset means that the rounding wrapped. The all-ones results are
    // rejected as well, since no surface of that size can be described.
    if (origin < lowest || __builtin_add_overflow(highest, (uint64_t)info->alloc_padding, &size) ||
        __builtin_add_overflow(size, origin, &size) || highest == UINT64_MAX || lowest == UINT64_MAX)
        return COBJ_STRIDES_OVERFLOW;

    // Outputs are written only after the last overflow exit, so a caller that gets
    // COBJ_STRIDES_OVERFLOW still has its own values.
    if (row_stride)
        *row_stride = (int32_t)row;
    if (slice_stride)
        *slice_stride = (int32_t)slice;
    if (origin_offset)
        *origin_offset = origin;
    // The size is only raised: a caller that already offers more keeps its larger value and gets
    // no flag.
    if (max_size && *max_size < size) {
        *max_size = size;
        result |= COBJ_STRIDES_SIZE_RAISED;
    }
    return result;
}

} // extern "C"
