/*
 * Private side of images: the counts, crop and bounding-box rules and the descriptor writers.
 */
#ifndef COBJP_IMAGE_H
#define COBJP_IMAGE_H

#include <stdint.h>

#include "cobj_image.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Heap class of surface-descriptor arrays: CPU and GPU read and write at one address. */
enum { COBJP_IMAGE_DESCRIPTOR_HEAP_CLASS = 0x200f };

/* The maximum clamp rounded up, plus one. */
uint32_t cobjp_image_template_count_mip_levels(const cobj_image_template *tmpl);
/* 1 for ZFBC, else the format's planes. */
uint32_t cobjp_image_template_count_planes(const cobj_image_template *tmpl);
/* Saturates at UINT64_MAX. */
uint64_t cobjp_image_template_count_surface_descriptors(const cobj_image_template *tmpl, uint32_t *levels,
                                                        uint32_t *planes);
/* 2D, not a cube, array size 1 and crop mode not 2. */
bool cobjp_image_template_can_use_crop(const cobj_image_template *tmpl);
/* The offset of the first used level's view scaled back to level 0, and the box; true when the box differs
 * from the template's dimensions (only with use_crop). */
bool cobjp_image_template_calculate_bbox(const cobj_image_template *tmpl, cobj_dimensions *box,
                                         cobj_dimensions *offset, bool use_crop);
void cobjp_image_template_get_pointer_offset(const cobj_image_template *tmpl, const cobj_surface_view *view,
                                             bool use_crop, cobj_dimensions *offset);
/* The view slot of a layer, level and face; NULL when one of them lies beyond the slots. */
const cobj_surface_view *cobjp_image_template_get_slot(const cobj_image_template *tmpl, uint32_t layer,
                                                       uint32_t level, uint32_t face);
/* Writes the surface descriptors and the image descriptor of the instance: 0, or the allocation's or the
 * mapping's status. */
drv_status cobjp_image_template_generate_descriptor(const cobj_image_template *tmpl, cmem_heap *heap,
                                                    cobj_image_instance *instance);
void cobjp_image_template_write_descriptor(const cobj_image_template *tmpl, cobj_image_instance *instance,
                                           uint64_t surface_descriptors);

#ifdef __cplusplus
}
#endif

#endif
