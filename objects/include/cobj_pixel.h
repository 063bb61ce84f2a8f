/*
 * Pixel transfers: CPU-side views of pixels (pixel arrays), regions of surface instances, the region reads,
 * writes and copies, and the pixel ranges that walk a region pixel by pixel.
 *
 * A pixel array names where pixel (0, 0, 0) of a format lies and how to step from block to block: along x by
 * bits_per_block bits, along y by row_stride bits (per row of blocks), along z by slice_stride bytes. Steps
 * may be negative. A region's origin is counted in pixels from that pixel.
 *
 * Status results are drv_status values; the region transfers add the COBJ_PIXEL_STATUS_ values below.
 */
#ifndef COBJ_PIXEL_H
#define COBJ_PIXEL_H

#include <stdbool.h>
#include <stdint.h>

#include "cobj_editor.h"
#include "cobj_format.h"
#include "drv_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses of the region transfers beyond 1 (an editor cannot be opened) and 3 (the conversion is not
 * supported). */
enum {
    COBJ_PIXEL_STATUS_MULTIPLE_PLANES = 2,
    COBJ_PIXEL_STATUS_SIZES_DIFFER = 4,
    COBJ_PIXEL_STATUS_OUTSIDE = 5,          /* the region lies outside its surface */
    COBJ_PIXEL_STATUS_SRGB_DIFFERS = 6,
    COBJ_PIXEL_STATUS_NOT_WHOLE_CLUMPS = 7, /* compressed conversion, or a region not a whole number of clumps */
    COBJ_PIXEL_STATUS_NOT_ADDRESSABLE = 10,
    COBJ_PIXEL_STATUS_MULTISAMPLE_DIFFERS = 11,
};

typedef struct cobj_pixel_array {
    void *address;          /* pixel (0, 0, 0) */
    int32_t bits_per_block; /* from one block to the next along x */
    int32_t row_stride;     /* bits from one row of blocks to the next; 0 for a single row */
    int32_t slice_stride;   /* bytes */
    cobj_surface_format format;
} cobj_pixel_array;

typedef struct cobj_pixel_position {
    uint32_t x;
    uint32_t y;
    uint32_t z;
} cobj_pixel_position;

typedef struct cobj_pixel_region {
    cobj_pixel_position origin;
    cobj_dimensions size;
} cobj_pixel_region;

struct cobj_surface_instance;

/* A region of a surface instance, in pixels. */
typedef struct cobj_region {
    struct cobj_surface_instance *instance;
    cobj_pixel_region area;
} cobj_region;

/* Region transfers on plane 0 of surface instances. The read converts from the surface into the caller's array
 * (at origin 0), the write from the caller's array into the surface, the copy between two regions of equal size;
 * the result is the converter's status or one of the statuses above. */
drv_status cobj_surface_instance_read_region(const cobj_pixel_array *destination, const cobj_region *source);
drv_status cobj_surface_instance_write_region(const cobj_region *destination, const cobj_pixel_array *source);
drv_status cobj_surface_instance_copy_region(const cobj_region *destination, const cobj_region *source);

/* Walks a region clump by clump in row-major order (x fastest, then y, then z), in either texel ordering. */
typedef struct cobj_clump_range {
    uint8_t *address;          /* the current clump; NULL once the walk is finished */
    uint8_t *row_start;        /* of the current row: the address of its first block */
    uint8_t *slice_start;      /* of the current slice: the start of its first row */
    uint32_t x;                /* current clump column, counted from the array's origin */
    uint32_t y;                /* current clump row */
    uint32_t first_x;
    uint32_t end_x;            /* one past the region's last clump column */
    uint32_t end_y;
    uint32_t first_y;
    uint32_t slices_left;      /* after the current one */
    uint32_t bytes_per_clump;
    intptr_t block_step;       /* bytes from a block to the next along x */
    intptr_t row_stride;       /* bytes from a row of blocks to the next */
    intptr_t slice_stride;
    bool interleaved;          /* 16x16 (or 4x4) blocks of clumps in U-interleaved order; else linear */
    uint8_t block_log2;        /* interleaved: log2 of the block's width and height in clumps (4 or 2) */
    uint16_t row_offset[16];   /* interleaved: byte offset of each clump of the current row within its block */
} cobj_clump_range;

/* A clump range over one-pixel clumps with what it takes to read and write their channels. */
typedef struct cobj_pixel_range {
    cobj_clump_range clumps;
    bool constant;             /* reads give zeros, writes do nothing */
    cobj_surface_format_pixel_info info;
    uint32_t mask[4];          /* per channel: (1 << width) - 1, all ones for widths above 31 */
} cobj_pixel_range;

/* 0; 3 for an unsupported or YUV format, a pixel wider than 128 bits or not a whole number of bytes, or a clump
 * of more than one pixel; 7 for a compressed format; else the clump range's status. */
drv_status cobj_pixel_range_init_from_array(cobj_pixel_range *range, const cobj_pixel_array *array,
                                            const cobj_pixel_region *region);
/* The raw channel values (red, green, blue, alpha) of the current pixel. */
void cobj_pixel_range_read_first(const cobj_pixel_range *range, uint32_t channels[4]);
/* Stores the current pixel from four raw channel values; bits outside the channels become 0. */
void cobj_pixel_range_write_first(const cobj_pixel_range *range, const uint32_t channels[4]);
/* Moves to the next pixel; false when the walk is finished. A constant range never moves. */
bool cobj_pixel_range_advance(cobj_pixel_range *range);

#ifdef __cplusplus
}
#endif

#endif
