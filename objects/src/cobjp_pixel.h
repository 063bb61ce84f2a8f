/*
 * Private side of the pixel transfers: the U-interleave index table, the fixed transfer kernels and their
 * dispatcher, the clump-range walk and the converter with its per-channel conversions.
 */
#ifndef COBJP_PIXEL_H
#define COBJP_PIXEL_H

#include "cobj_pixel.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Element number of the clump at column x, row y of a 16x16 block: cobjp_u_interleave_index[y][x]. A 4x4 block
 * uses the top-left corner. */
extern const uint8_t cobjp_u_interleave_index[16][16];

/* Whole-block kernels. The block is 256 (or 16) clumps stored contiguously in U-interleaved order; the linear
 * side is rows of clumps, row y at linear + y * stride bytes. */
typedef void (*cobjp_vexa_block_kernel)(void *block, const void *linear, ptrdiff_t stride);
typedef void (*cobjp_vexa_unblock_kernel)(void *linear, ptrdiff_t stride, const void *block);

void cobjp_vexa_linear_to_block_8b_16x16(void *block, const void *linear, ptrdiff_t stride);
void cobjp_vexa_linear_to_block_16b_16x16(void *block, const void *linear, ptrdiff_t stride);
void cobjp_vexa_linear_to_block_24b_16x16(void *block, const void *linear, ptrdiff_t stride);
void cobjp_vexa_linear_to_block_32b_16x16(void *block, const void *linear, ptrdiff_t stride);
void cobjp_vexa_linear_to_block_48b_16x16(void *block, const void *linear, ptrdiff_t stride);
void cobjp_vexa_linear_to_block_64b_16x16(void *block, const void *linear, ptrdiff_t stride);
void cobjp_vexa_linear_to_block_96b_16x16(void *block, const void *linear, ptrdiff_t stride);
void cobjp_vexa_linear_to_block_128b_16x16(void *block, const void *linear, ptrdiff_t stride);
void cobjp_vexa_linear_to_block_64b_4x4(void *block, const void *linear, ptrdiff_t stride);
void cobjp_vexa_linear_to_block_128b_4x4(void *block, const void *linear, ptrdiff_t stride);

void cobjp_vexa_block_to_linear_8b_16x16(void *linear, ptrdiff_t stride, const void *block);
void cobjp_vexa_block_to_linear_16b_16x16(void *linear, ptrdiff_t stride, const void *block);
void cobjp_vexa_block_to_linear_24b_16x16(void *linear, ptrdiff_t stride, const void *block);
void cobjp_vexa_block_to_linear_32b_16x16(void *linear, ptrdiff_t stride, const void *block);
void cobjp_vexa_block_to_linear_48b_16x16(void *linear, ptrdiff_t stride, const void *block);
void cobjp_vexa_block_to_linear_64b_16x16(void *linear, ptrdiff_t stride, const void *block);
void cobjp_vexa_block_to_linear_96b_16x16(void *linear, ptrdiff_t stride, const void *block);
void cobjp_vexa_block_to_linear_128b_16x16(void *linear, ptrdiff_t stride, const void *block);

/* Size classes 0-7: clumps of 8, 16, 24, 32, 48, 64, 96 and 128 bits. */
enum { COBJP_VEXA_SIZE_CLASSES = 8 };
/* Linear to block by block shape x 8 + size class: 16x16 kernels, then the 4x4 kernels (classes 5 and 7 only;
 * the other entries are NULL). */
extern const cobjp_vexa_block_kernel cobjp_vexa_linear_to_block_kernels[2 * COBJP_VEXA_SIZE_CLASSES];
extern const cobjp_vexa_unblock_kernel cobjp_vexa_block_to_linear_kernels[COBJP_VEXA_SIZE_CLASSES];

/* Runs of count whole blocks side by side in one row of blocks: stored one after another on the U-interleaved
 * side, 16 (or 4) clumps apart on the linear side. They move what the block kernels of their size move, crossing
 * the whole run two rows of clumps at a time. */
typedef void (*cobjp_vexa_block_run)(void *blocks, void *linear, ptrdiff_t stride, size_t count);
/* Indexed as the kernel tables above. */
extern const cobjp_vexa_block_run cobjp_vexa_linear_to_block_runs[2 * COBJP_VEXA_SIZE_CLASSES];
extern const cobjp_vexa_block_run cobjp_vexa_block_to_linear_runs[COBJP_VEXA_SIZE_CLASSES];

/* Rotation and channel kernels. Destination pixels are four bytes; source pixels four bytes, or three for the
 * R8G8B8 source. Row kernels convert count pixels, a multiple of 8 (their edge kernels any count); the 180-degree
 * forms write the destination backwards from dst. Tile kernels convert one 8x8 tile, edge kernels a
 * width x height piece: at 90 degrees dst names the tile's top-right pixel and source row r goes top to bottom
 * into the column r pixels left of it; at 270 degrees dst names the bottom-left pixel and source row r goes
 * bottom to top into the column r pixels right of it. Strides are the images' row pitches in bytes. */
typedef void (*cobjp_vexa_row_kernel)(void *dst, const void *src, size_t count);
typedef void (*cobjp_vexa_tile_kernel)(void *dst, ptrdiff_t dst_stride, const void *src, ptrdiff_t src_stride);
typedef void (*cobjp_vexa_tile_edge_kernel)(void *dst, ptrdiff_t dst_stride, const void *src,
                                            ptrdiff_t src_stride, uint32_t width, uint32_t height);

void cobjp_vexa_b8g8r8a8_to_and_from_r8g8b8a8(void *dst, const void *src, size_t count);
void cobjp_vexa_b8g8r8a8_to_and_from_r8g8b8a8_edge(void *dst, const void *src, size_t count);
void cobjp_vexa_r8g8b8x8_to_r8g8b8a8(void *dst, const void *src, size_t count);
void cobjp_vexa_r8g8b8x8_to_r8g8b8a8_edge(void *dst, const void *src, size_t count);
void cobjp_vexa_r8g8b8_to_r8g8b8a8(void *dst, const void *src, size_t count);
void cobjp_vexa_r8g8b8_to_r8g8b8a8_edge(void *dst, const void *src, size_t count);
void cobjp_vexa_rotate180_linear_32b(void *dst, const void *src, size_t count);
void cobjp_vexa_rotate180_linear_32b_edge(void *dst, const void *src, size_t count);
void cobjp_vexa_rotate180_linear_b8g8r8a8_to_and_from_r8g8b8a8(void *dst, const void *src, size_t count);
void cobjp_vexa_rotate180_linear_b8g8r8a8_to_and_from_r8g8b8a8_edge(void *dst, const void *src, size_t count);
void cobjp_vexa_rotate180_linear_r8g8b8_to_r8g8b8a8(void *dst, const void *src, size_t count);
void cobjp_vexa_rotate180_linear_r8g8b8_to_r8g8b8a8_edge(void *dst, const void *src, size_t count);

void cobjp_vexa_rotate90_linear_32b_8x8(void *dst, ptrdiff_t dst_stride, const void *src, ptrdiff_t src_stride);
void cobjp_vexa_rotate90_linear_32b_edge(void *dst, ptrdiff_t dst_stride, const void *src, ptrdiff_t src_stride,
                                         uint32_t width, uint32_t height);
void cobjp_vexa_rotate90_linear_b8g8r8a8_to_and_from_r8g8b8a8_8x8(void *dst, ptrdiff_t dst_stride, const void *src,
                                                                   ptrdiff_t src_stride);
void cobjp_vexa_rotate90_linear_b8g8r8a8_to_and_from_r8g8b8a8_edge(void *dst, ptrdiff_t dst_stride, const void *src,
                                                                    ptrdiff_t src_stride, uint32_t width,
                                                                    uint32_t height);
void cobjp_vexa_rotate90_linear_r8g8b8_to_r8g8b8a8_8x8(void *dst, ptrdiff_t dst_stride, const void *src,
                                                        ptrdiff_t src_stride);
void cobjp_vexa_rotate90_linear_r8g8b8_to_r8g8b8a8_edge(void *dst, ptrdiff_t dst_stride, const void *src,
                                                         ptrdiff_t src_stride, uint32_t width, uint32_t height);
void cobjp_vexa_rotate270_linear_32b_8x8(void *dst, ptrdiff_t dst_stride, const void *src, ptrdiff_t src_stride);
void cobjp_vexa_rotate270_linear_32b_edge(void *dst, ptrdiff_t dst_stride, const void *src, ptrdiff_t src_stride,
                                          uint32_t width, uint32_t height);
void cobjp_vexa_rotate270_linear_b8g8r8a8_to_and_from_r8g8b8a8_8x8(void *dst, ptrdiff_t dst_stride,
                                                                    const void *src, ptrdiff_t src_stride);
void cobjp_vexa_rotate270_linear_b8g8r8a8_to_and_from_r8g8b8a8_edge(void *dst, ptrdiff_t dst_stride,
                                                                     const void *src, ptrdiff_t src_stride,
                                                                     uint32_t width, uint32_t height);
void cobjp_vexa_rotate270_linear_r8g8b8_to_r8g8b8a8_8x8(void *dst, ptrdiff_t dst_stride, const void *src,
                                                         ptrdiff_t src_stride);
void cobjp_vexa_rotate270_linear_r8g8b8_to_r8g8b8a8_edge(void *dst, ptrdiff_t dst_stride, const void *src,
                                                          ptrdiff_t src_stride, uint32_t width, uint32_t height);

/* Rotations 0-3 (none, 90, 180, 270 degrees) and channel variants 0-3 (plain 32-bit copy, red/blue swap, alpha
 * set to 255 over an unused fourth byte, three bytes expanded with alpha 255). */
enum { COBJP_VEXA_ROTATIONS = 4, COBJP_VEXA_VARIANTS = 4 };

/* One entry of the rotation and channel table: row kernels for rotations none and 180, tile kernels for 90
 * and 270; each with its edge kernel. */
typedef struct cobjp_vexa_kernel_pair {
    cobjp_vexa_row_kernel row;
    cobjp_vexa_row_kernel row_edge;
    cobjp_vexa_tile_kernel tile;
    cobjp_vexa_tile_edge_kernel tile_edge;
} cobjp_vexa_kernel_pair;

/* By rotation x 4 + variant; the entries without a kernel (rotation none with variant 0, a row memcpy, and the
 * rotations of variant 2) are all NULL. */
extern const cobjp_vexa_kernel_pair cobjp_vexa_kernel_table[COBJP_VEXA_ROTATIONS * COBJP_VEXA_VARIANTS];

/* Modes of the fast transfer, from the texel orderings (source, destination). */
enum {
    COBJP_VEXA_MODE_LINEAR = 0,          /* linear to linear */
    COBJP_VEXA_MODE_BLOCKS = 1,          /* U-interleaved to U-interleaved */
    COBJP_VEXA_MODE_LINEAR_TO_BLOCK = 2,
    COBJP_VEXA_MODE_BLOCK_TO_LINEAR = 3,
};

/* What the dispatcher decided for one transfer; positions and sizes in clumps. */
typedef struct cobjp_vexa_plan {
    uint32_t mode;
    uint32_t rotation;
    int32_t variant;       /* -1: a plain copy of the clumps, whatever their size */
    uint32_t size_class;
    uint32_t bytes_per_clump;
    uint32_t block_log2;   /* modes 1-3: log2 of the ordering block's side in clumps (4, or 2 for 4x4) */
    cobj_pixel_position source;      /* clump of the region's origin */
    cobj_pixel_position destination;
    uint32_t width, height;
    const cobjp_vexa_kernel_pair *pair;   /* mode 0 with a rotation or a channel variant */
    cobjp_vexa_block_kernel to_block;     /* mode 2 */
    cobjp_vexa_unblock_kernel to_linear;  /* mode 3 */
    cobjp_vexa_block_run run;             /* modes 2 and 3: runs of whole blocks */
} cobjp_vexa_plan;

/* Decides whether the fixed kernels do a transfer: 0 with the plan filled, 3 when the case is not one of theirs,
 * 7 when the region is not a whole number of clumps. Reads formats and strides only. */
drv_status cobjp_vexa_plan_transfer(const cobj_pixel_array *destination, const cobj_pixel_position *destination_origin,
                                    const cobj_pixel_array *source, const cobj_pixel_region *source_region,
                                    cobjp_vexa_plan *plan);
/* The transfer a plan describes. */
void cobjp_vexa_run_plan(const cobjp_vexa_plan *plan, const cobj_pixel_array *destination,
                         const cobj_pixel_array *source);
/* Plan and run: 0 when done, 3 when refused, 7 when the region is not a whole number of clumps. */
drv_status cobjp_convert_pixels_with_vexa(const cobj_pixel_array *destination,
                                          const cobj_pixel_position *destination_origin,
                                          const cobj_pixel_array *source, const cobj_pixel_region *source_region);

/* Clump ranges: 0, 3 (an ordering other than linear and U-interleaved, a clump that is not whole bytes, steps
 * that are not whole bytes where more than one block lies in their direction) or 7 (region not a whole number of
 * clumps); 10 when the region's far corner lies beyond 2^31 clumps. */
drv_status cobjp_clump_range_init_from_array(cobj_clump_range *range, const cobj_pixel_array *array,
                                             const cobj_pixel_region *region);
/* Past the end of a row: to the next row, or slice, or the end of the walk. */
void cobjp_clump_range_advance_row_linear(cobj_clump_range *range);
/* Past the end of a row of a U-interleaved walk: the same, with the new row's in-block offsets. */
void cobjp_clump_range_advance_rank_block_interleaved(cobj_clump_range *range);

static inline uint8_t *cobjp_clump_range_locate(const cobj_clump_range *range, uint32_t x)
{
    const uint32_t mask = (1u << range->block_log2) - 1;
    return range->row_start + (intptr_t)(x >> range->block_log2) * range->block_step + range->row_offset[x & mask];
}

/* One clump on; false when the walk is finished. */
static inline bool cobjp_clump_range_next(cobj_clump_range *range)
{
    if (++range->x < range->end_x) {
        range->address = cobjp_clump_range_locate(range, range->x);
        return true;
    }
    if (range->interleaved)
        cobjp_clump_range_advance_rank_block_interleaved(range);
    else
        cobjp_clump_range_advance_row_linear(range);
    return range->address != NULL;
}

/* Per-channel conversions of the general converter. */
enum cobjp_channel_conversion_kind {
    COBJP_CONVERT_COPY = 0,        /* raw value as it stands */
    COBJP_CONVERT_ZERO,
    COBJP_CONVERT_ONE,             /* the destination's one (the value field) */
    COBJP_CONVERT_UINT_CLAMP,
    COBJP_CONVERT_SINT_SATURATE,
    COBJP_CONVERT_SNORM_RESCALE,
    COBJP_CONVERT_RESCALE,         /* unorm to unorm, snorm or AU */
    COBJP_CONVERT_AU_RESCALE,      /* AU to unorm, snorm or AU: rounded, clamped */
    COBJP_CONVERT_NORM_TO_FLOAT,   /* unorm or AU to float */
    COBJP_CONVERT_FLOAT_TO_NORM,   /* float to unorm or AU */
    COBJP_CONVERT_FLOAT_TO_FLOAT,
    COBJP_CONVERT_KINDS,
};

typedef struct cobjp_channel_conversion {
    uint32_t kind;
    uint32_t source_width;       /* bits */
    uint32_t destination_width;
    uint32_t source_max;         /* largest source value: unorm 2^w - 1, snorm 2^(w-1) - 1, AU 2^w - 2^f */
    uint32_t destination_max;
    uint32_t value;              /* COBJP_CONVERT_ONE: the value written */
    uint32_t shift;              /* rescales: the multiplier's fraction bits */
    bool wide_product;           /* rescales: x times the multiplier needs more than 64 bits */
    bool narrow_product;         /* rescales: x times the multiplier, plus the rounding half, fits 32 bits */
    bool clamp_unit;             /* float to float: clamp to [0, 1] (depth), NaN passes */
    unsigned __int128 multiplier; /* rescales: ceil(2^shift x destination_max / source_max), shift the smallest exact */
} cobjp_channel_conversion;

/* Chooses the conversion from one source channel to one destination channel; 3 for a pair it cannot convert.
 * depth_channel marks channel 0 of a destination that carries the depth marker. */
drv_status cobjp_channel_conversion_init(cobjp_channel_conversion *conversion,
                                         const cobj_surface_format_channel_info *source,
                                         const cobj_surface_format_channel_info *destination, bool depth_channel);
uint32_t cobjp_channel_convert(const cobjp_channel_conversion *conversion, uint32_t value);

/* The converter and its later stages, each usable on its own: the byte copies of formats equal apart from their
 * texel ordering (3 when they do not apply) and the general conversion through four channels. */
drv_status cobjp_convert_pixels(const cobj_pixel_array *destination, const cobj_pixel_position *destination_origin,
                                const cobj_pixel_array *source, const cobj_pixel_region *source_region);
/* Which stage of the converter moved the pixels. */
enum {
    COBJP_CONVERT_STAGE_NONE = 0, /* none: refused, or nothing to move */
    COBJP_CONVERT_STAGE_FAST,     /* the fixed kernels */
    COBJP_CONVERT_STAGE_COPY,     /* byte copies by rows or clumps */
    COBJP_CONVERT_STAGE_GENERAL,
};
/* The converter, reporting its stage into the optional output. */
drv_status cobjp_convert_pixels_reporting(const cobj_pixel_array *destination,
                                          const cobj_pixel_position *destination_origin,
                                          const cobj_pixel_array *source, const cobj_pixel_region *source_region,
                                          uint32_t *stage);
drv_status cobjp_convert_pixels_by_copy(const cobj_pixel_array *destination,
                                        const cobj_pixel_position *destination_origin,
                                        const cobj_pixel_array *source, const cobj_pixel_region *source_region);
drv_status cobjp_convert_pixels_general(const cobj_pixel_array *destination,
                                        const cobj_pixel_position *destination_origin,
                                        const cobj_pixel_array *source, const cobj_pixel_region *source_region);

/* Region transfers: a write's region reaching the surface's edge in an axis where clumps are larger than one
 * pixel is widened to the next clump boundary there. */
struct cobj_surface_instance;
void cobjp_region_widen_at_surface_edge(const struct cobj_surface_instance *instance, cobj_pixel_region *area);
/* cobj_surface_instance_read_region, reporting the converter's stage into the optional output. */
drv_status cobjp_surface_instance_read_region_reporting(const cobj_pixel_array *destination,
                                                        const cobj_region *source, uint32_t *stage);

#ifdef __cplusplus
}
#endif

#endif
