/*
 * Region transfers: reads, writes and copies of rectangular regions of surface instances. Each opens editors on
 * plane 0 of the surfaces concerned, with pixel arrays starting in the region's first block, and hands the
 * pixels to the converter.
 */
#include "cobjp_pixel.h"

#include "cobj_layout.h"
#include "cobj_surface.h"

namespace {

bool is_empty(const cobj_dimensions &size)
{
    return size.width == 0 || size.height == 0 || size.depth == 0;
}

/* origin + size inside the instance in every axis, computed without 32-bit wrap-around. */
bool lies_inside(const cobj_surface_instance *instance, const cobj_pixel_region &area)
{
    return (uint64_t)area.origin.x + area.size.width <= instance->width &&
           (uint64_t)area.origin.y + area.size.height <= instance->height &&
           (uint64_t)area.origin.z + area.size.depth <= instance->depth;
}

bool is_whole_surface(const cobj_surface_instance *instance, const cobj_pixel_region &area)
{
    return area.origin.x == 0 && area.origin.y == 0 && area.origin.z == 0 && area.size.width == instance->width &&
           area.size.height == instance->height && area.size.depth == instance->depth;
}

/* An editor on the region of plane 0 with its pixel array; region receives the region relative to the array.
 * 0, 10 when the array cannot describe the region's rows, or 1. */
drv_status open_region_editor(const cobj_region *source, cobj_pixel_array *pixels, cobj_pixel_region *region,
                              cobj_editor **editor)
{
    cobj_dimensions origin = {source->area.origin.x, source->area.origin.y, source->area.origin.z};
    const drv_status status = cobj_surface_instance_subregion_editor_new(source->instance, 0, pixels, &origin,
                                                                         &source->area.size, editor);
    if (status == (drv_status)COBJ_STATUS_REGION_NOT_ADDRESSABLE)
        return COBJ_PIXEL_STATUS_NOT_ADDRESSABLE;
    if (status != DRV_STATUS_OK)
        return DRV_STATUS_FAILED;
    region->origin = {origin.width, origin.height, origin.depth};
    region->size = source->area.size;
    return DRV_STATUS_OK;
}

/* The converter's answer for a pair of formats, on an empty region. */
drv_status convert_nothing(const cobj_surface_format &destination, const cobj_surface_format &source,
                           uint32_t *stage)
{
    const cobj_pixel_array none_to = {NULL, 0, 0, 0, destination};
    const cobj_pixel_array none_from = {NULL, 0, 0, 0, source};
    const cobj_pixel_position origin = {0, 0, 0};
    const cobj_pixel_region region = {{0, 0, 0}, {0, 0, 0}};
    return cobjp_convert_pixels_reporting(&none_to, &origin, &none_from, &region, stage);
}

/* What a read or a write starts with: the bounds (5); an empty region, which touches no byte and opens no editor
 * but still has the converter answer for the pair of formats; else the editor with its pixel array (10 or 1).
 * False when the transfer ends here with *status. */
bool begin_transfer(const cobj_region *area, const cobj_surface_format &destination,
                    const cobj_surface_format &source, uint32_t *stage, cobj_pixel_array *pixels,
                    cobj_pixel_region *region, cobj_editor **editor, drv_status *status)
{
    if (!lies_inside(area->instance, area->area))
        *status = COBJ_PIXEL_STATUS_OUTSIDE;
    else if (is_empty(area->area.size))
        *status = convert_nothing(destination, source, stage);
    else
        *status = open_region_editor(area, pixels, region, editor);
    return *editor != NULL;
}

} // namespace

extern "C" {

void cobjp_region_widen_at_surface_edge(const cobj_surface_instance *instance, cobj_pixel_region *area)
{
    cobj_dimensions clump;
    cobj_surface_format_get_clump_dimensions(&instance->format, 0, &clump);
    const uint32_t clumps[3] = {clump.width, clump.height, clump.depth};
    const uint32_t edges[3] = {instance->width, instance->height, instance->depth};
    const uint32_t origins[3] = {area->origin.x, area->origin.y, area->origin.z};
    uint32_t *sizes[3] = {&area->size.width, &area->size.height, &area->size.depth};
    for (int axis = 0; axis < 3; ++axis) {
        const uint64_t end = (uint64_t)origins[axis] + *sizes[axis];
        if (clumps[axis] <= 1 || end != edges[axis])
            continue;
        const uint64_t widened = (end + clumps[axis] - 1) / clumps[axis] * clumps[axis];
        if (widened - origins[axis] <= UINT32_MAX)
            *sizes[axis] = (uint32_t)(widened - origins[axis]);
    }
}

drv_status cobjp_surface_instance_read_region_reporting(const cobj_pixel_array *destination,
                                                        const cobj_region *source, uint32_t *stage)
{
    if (stage)
        *stage = COBJP_CONVERT_STAGE_NONE;
    cobj_pixel_array pixels;
    cobj_pixel_region region;
    cobj_editor *editor = NULL;
    drv_status status;
    if (!begin_transfer(source, destination->format, source->instance->format, stage, &pixels, &region, &editor,
                        &status))
        return status;
    cobj_editor_prepare_to_read(editor);
    const cobj_pixel_position origin = {0, 0, 0};
    status = cobjp_convert_pixels_reporting(destination, &origin, &pixels, &region, stage);
    cobj_editor_delete(editor);
    return status;
}

drv_status cobj_surface_instance_read_region(const cobj_pixel_array *destination, const cobj_region *source)
{
    return cobjp_surface_instance_read_region_reporting(destination, source, NULL);
}

drv_status cobj_surface_instance_write_region(const cobj_region *destination, const cobj_pixel_array *source)
{
    cobj_surface_instance *instance = destination->instance;
    cobj_pixel_array pixels;
    cobj_pixel_region region;
    cobj_editor *editor = NULL;
    drv_status status;
    if (!begin_transfer(destination, instance->format, source->format, NULL, &pixels, &region, &editor, &status))
        return status;
    /* Blocks the region covers only in part keep their other pixels. */
    if (!is_whole_surface(instance, destination->area))
        cobj_editor_prepare_to_read(editor);
    cobj_editor_prepare_to_write(editor);
    /* A region reaching the surface's edge takes the whole clumps there; the editor already covers them. */
    cobj_pixel_region widened = destination->area;
    cobjp_region_widen_at_surface_edge(instance, &widened);
    const cobj_pixel_region from = {{0, 0, 0}, widened.size};
    const cobj_pixel_position to = region.origin;
    status = cobjp_convert_pixels(&pixels, &to, source, &from);
    cobj_editor_delete(editor);
    return status;
}

drv_status cobj_surface_instance_copy_region(const cobj_region *destination, const cobj_region *source)
{
    if (!lies_inside(source->instance, source->area) || !lies_inside(destination->instance, destination->area))
        return COBJ_PIXEL_STATUS_OUTSIDE;
    const cobj_dimensions &size = source->area.size;
    if (size.width != destination->area.size.width || size.height != destination->area.size.height ||
        size.depth != destination->area.size.depth)
        return COBJ_PIXEL_STATUS_SIZES_DIFFER;
    if (is_empty(size))
        return convert_nothing(destination->instance->format, source->instance->format, NULL);
    cobj_pixel_array from_pixels, to_pixels;
    cobj_pixel_region from, to;
    cobj_editor *from_editor = NULL, *to_editor = NULL;
    drv_status status = open_region_editor(source, &from_pixels, &from, &from_editor);
    if (status != DRV_STATUS_OK)
        return status;
    status = open_region_editor(destination, &to_pixels, &to, &to_editor);
    if (status != DRV_STATUS_OK) {
        cobj_editor_delete(from_editor);
        return status;
    }
    cobj_editor_prepare_to_read(from_editor);
    const cobj_surface_instance *target = destination->instance;
    if (size.width != target->width || size.height != target->height || size.depth != target->depth)
        cobj_editor_prepare_to_read(to_editor);
    cobj_editor_prepare_to_write(to_editor);
    status = cobjp_convert_pixels(&to_pixels, &to.origin, &from_pixels, &from);
    cobj_editor_delete(to_editor);
    cobj_editor_delete(from_editor);
    return status;
}

} // extern "C"
