/*
 * Surfaces: arrays of pixels of one format in up to four planes of GPU memory.
 */
#ifndef COBJ_SURFACE_H
#define COBJ_SURFACE_H

#include <stdint.h>

#include "cmem_heap.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { COBJ_SURFACE_MAX_PLANES = 4 };

/* Where one plane lies. The planes of a surface made here share one allocation and differ in strides and
 * offsets; plane 0's size is the allocation's. Strides are signed 32-bit, as the GPU reads them. */
typedef struct cobj_surface_plane {
    cmem_allocation allocation;
    uint64_t size;
    int32_t row_stride;
    int32_t slice_stride;
    uint64_t offset; /* of the plane origin from the allocation start */
} cobj_surface_plane;

#ifdef __cplusplus
}
#endif

#endif
