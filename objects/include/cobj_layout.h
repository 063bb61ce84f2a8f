/*
 * Surface layout geometry: how a surface of a given format and usage lies in memory.
 *
 * Plane 0 is the main plane (for ZFBC the header plane), planes 1-3 the further planes. The clump is the
 * smallest addressable pixel group; the ordering block is the group of clumps the texel ordering arranges
 * together, and the block is the clump grown by it. All functions are pure.
 */
#ifndef COBJ_LAYOUT_H
#define COBJ_LAYOUT_H

#include <stdbool.h>
#include <stdint.h>

#include "cobj_editor.h"
#include "cobj_format.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Usage bits of a surface that the layout reads. */
enum {
    COBJ_SURFACE_USAGE_CPU_READBACK = 1u << 0,   /* read-chunk granularity, padding, alignment kind 0 */
    COBJ_SURFACE_USAGE_ALIGN_KIND2 = 1u << 2,    /* alignment kind 2, base at least 64 bytes */
    COBJ_SURFACE_USAGE_CHUNKED = 1u << 3,        /* chunk granularity, alignment kind 1 */
    COBJ_SURFACE_USAGE_ROW_ALIGN_64 = 1u << 4,   /* alignment kind 1, rows at least 64 bytes outside ZFBC */
    COBJ_SURFACE_USAGE_PAGE_ALIGNED = 1u << 6,   /* the whole allocation on pages */
    COBJ_SURFACE_USAGE_ZFBC_HEADER_ROWS = 1u << 7, /* ZFBC header rows aligned to the body alignment */
};

/* Result bits of cobj_surface_format_info_round_up_strides. */
enum {
    COBJ_STRIDES_ROW_CHANGED = 1u << 0,
    COBJ_STRIDES_SLICE_CHANGED = 1u << 1,
    COBJ_STRIDES_SIZE_RAISED = 1u << 2,
    /* A stride does not fit 31 bits or the size does not fit 64: the outputs are left as they were. */
    COBJ_STRIDES_OVERFLOW = 1u << 31,
};

/* What the layout functions read of one plane. Alignments are log2 bytes: {base, row stride}. */
typedef struct cobj_surface_format_info {
    uint32_t bits_per_block;
    uint32_t block_width;
    uint32_t block_height;
    uint32_t block_depth;
    uint8_t alignments[2];
    uint8_t min_alignments[2]; /* the raised set that surface templates lay planes out with */
    uint32_t row_granularity;  /* pixels, along a row */
    uint32_t column_granularity;
    uint32_t read_chunk_width;
    uint32_t read_chunk_height;
    uint32_t alloc_padding;    /* bytes after the plane */
} cobj_surface_format_info;

void cobj_surface_format_get_clump_dimensions(const cobj_surface_format *format, uint32_t plane,
                                              cobj_dimensions *dimensions);
void cobj_surface_format_get_chunk_dimensions(const cobj_surface_format *format, cobj_dimensions *dimensions);
void cobj_surface_format_get_read_chunk_dimensions(const cobj_surface_format *format, cobj_dimensions *dimensions);
uint32_t cobj_surface_format_get_bits_per_clump(const cobj_surface_format *format, uint32_t plane);
/* log2 width in bits 0-7, log2 height in bits 8-15, in clumps; 255 each when the ordering has no block for the
 * plane. */
uint32_t cobj_surface_format_get_ordering_block_dims_log2(const cobj_surface_format *format, uint32_t plane);
/* The block in pixels; the ordering's log2 width and height into the optional pair. */
void cobj_surface_format_get_block_dimensions(const cobj_surface_format *format, uint32_t plane,
                                              cobj_dimensions *dimensions, uint8_t ordering_log2[2]);
uint32_t cobj_surface_format_get_block_dimensions_and_bits_per_block(const cobj_surface_format *format,
                                                                     uint32_t plane, cobj_dimensions *dimensions);
/* Bytes of the shortest run of whole blocks that fills whole bytes; the dimensions' width is the run's. */
uint32_t cobj_surface_format_get_surface_pointer_align(const cobj_surface_format *format, uint32_t plane,
                                                       cobj_dimensions *dimensions);
/* log2 bytes of alignment kind 0, 1 or 2. */
uint32_t cobj_surface_format_get_alignment_log2(const cobj_surface_format *format, uint32_t plane, uint32_t kind);
/* {base, row stride} alignments in log2 bytes: as the usage asks, and raised for surface templates. */
void cobj_surface_plane_get_alignments(const cobj_surface_format *format, uint32_t plane, uint32_t usage,
                                       uint8_t alignments[2], uint8_t min_alignments[2]);
uint32_t cobj_surface_format_get_first_row_alignment_log2(const cobj_surface_format *format, uint32_t plane);
uint32_t cobj_surface_format_get_alloc_padding(const cobj_surface_format *format);
/* True when new memory of the plane must hold a value (the ZFBC header plane: 0). */
bool cobj_surface_format_needs_init_content(const cobj_surface_format *format, uint32_t plane, uint8_t *value);
bool cobj_surface_format_needs_natural_stride(const cobj_surface_format *format, uint32_t plane);
/* Whether a view may start at an offset (in blocks, with the remainder within a block). */
bool cobj_surface_format_view_offset_is_valid(const cobj_surface_format *format, uint32_t plane,
                                              const cobj_dimensions *offset, const cobj_dimensions *remainder);

void cobj_surface_format_info_init(cobj_surface_format_info *info, const cobj_surface_format *format,
                                   uint32_t usage, uint32_t plane);
/* Rounds the strides (0: natural) of a plane of the given dimensions up to its alignment set (0 or 1) and
 * raises the running maximum of plane sizes to this plane's; the origin offset is where pixel (0, 0, 0) lies
 * above the plane's lowest byte. Returns COBJ_STRIDES_ bits. */
uint32_t cobj_surface_format_info_round_up_strides(const cobj_surface_format_info *info,
                                                   const cobj_dimensions *dimensions, uint32_t alignment_set,
                                                   int32_t *row_stride, int32_t *slice_stride, uint64_t *max_size,
                                                   uint64_t *origin_offset);

#ifdef __cplusplus
}
#endif

#endif
