/*
 * Private side of surfaces: pixel pointers and the accessors images and arrays share.
 */
#ifndef COBJP_SURFACE_H
#define COBJP_SURFACE_H

#include <stdint.h>

#include "cobj_surface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The address of the pixel at position in a plane. The position is divided by the run of whole-byte blocks
 * (run, bytes_per_run: cobj_surface_format_get_surface_pointer_align); the remainder within the run goes to the
 * optional output. */
uint64_t cobjp_surface_plane_compute_pointer(const cobj_surface_plane *plane, uint32_t bytes_per_run,
                                             const cobj_dimensions *run, const cobj_dimensions *position,
                                             cobj_dimensions *remainder);

/* Planes the instance uses: every plane of the format. */
uint32_t cobjp_surface_instance_count_planes(const cobj_surface_instance *instance);

uint32_t cobjp_surface_array_get_count(const cobj_surface_array *array);
/* The GPU address of member 0 and the distance between members. */
void cobjp_surface_array_get_memory(const cobj_surface_array *array, uint64_t *gpu_va, uint64_t *stride);

#ifdef __cplusplus
}
#endif

#endif
