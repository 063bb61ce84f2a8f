/*
 * Images: what a GPU job samples or loads from.
 *
 * An image template collects surface views (one per mip level, array layer, cube face) and the settings that
 * interpret them: format, swizzle, mip-level clamps, array size and crop rectangle. Its read instance, made on
 * demand, owns the 32-byte image descriptor and the GPU array of surface descriptors it points to. A setting
 * that changes drops the current instance, so that the next read builds fresh descriptors; holders of an older
 * instance keep sampling it until they release it.
 */
#ifndef COBJ_IMAGE_H
#define COBJ_IMAGE_H

#include <stdbool.h>
#include <stdint.h>

#include "cmem_heap.h"
#include "cobj_editor.h"
#include "cobj_format.h"
#include "cobj_surface.h"
#include "cobj_template.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cctx_context;

/* Template flags: bits 0-1 dimensionality, bit 2 cube, bit 3 multisampled (the depth then holds the sample
 * count). */
enum {
    COBJ_IMAGE_1D = 1,
    COBJ_IMAGE_2D = 2,
    COBJ_IMAGE_3D = 3,
    COBJ_IMAGE_DIMENSIONALITY_MASK = 3,
    COBJ_IMAGE_CUBE = 1u << 2,
    COBJ_IMAGE_MULTISAMPLED = 1u << 3,
};

/* Problems cobj_image_template_is_complete reports. */
enum {
    COBJ_IMAGE_INCOMPLETE_EMPTY_SLOT = 0x001,
    COBJ_IMAGE_INCOMPLETE_SIZE = 0x002,
    COBJ_IMAGE_INCOMPLETE_ORIGIN = 0x004,
    COBJ_IMAGE_INCOMPLETE_ORDERING = 0x008,
    COBJ_IMAGE_INCOMPLETE_FORMAT = 0x010,
    COBJ_IMAGE_INCOMPLETE_PLACEMENT = 0x020,
    COBJ_IMAGE_INCOMPLETE_LEVELS = 0x040,
    COBJ_IMAGE_INCOMPLETE_CROP_RECTANGLE = 0x100,
    COBJ_IMAGE_INCOMPLETE_ROW_STRIDE = 0x200,
    COBJ_IMAGE_INCOMPLETE_CROP_ARRAY = 0x400,
};

/* The image descriptor, as the GPU reads it. */
typedef struct cobj_image_descriptor {
    uint32_t type_and_format;   /* bits 0-3 type 2, 4-6 dimension code, 10-31 format word 0 bits 0-21 */
    uint32_t size;              /* 1D: width - 1; otherwise width - 1 and height - 1 in 16 bits each */
    uint32_t swizzle_and_levels; /* 0-11 swizzle, 12-15 texel ordering, 16-20 levels - 1 */
    uint16_t min_clamp;         /* bits 0-12; 13-15 the multisample code */
    uint16_t max_clamp;         /* bits 0-12 */
    uint64_t surface_descriptors;
    uint16_t extent[4];         /* bytes 24-31: array size, depth, crop or bounding box */
} cobj_image_descriptor;

/* A surface descriptor, as the GPU reads it. */
typedef struct cobj_surface_descriptor {
    uint64_t address;           /* plane 0; low 6 bits ASTC block size or ZFBC flags */
    int32_t row_stride;
    uint32_t slice_stride;      /* ZFBC: header-to-body distance or the slice stride */
} cobj_surface_descriptor;

/* The surface descriptor of YUV formats. */
typedef struct cobj_yuv_surface_descriptor {
    uint64_t address;
    int32_t row_stride;
    uint32_t plane1_row_stride; /* single-plane formats: as the slice stride of cobj_surface_descriptor */
    uint64_t plane1_address;
    uint64_t plane2_address;
} cobj_yuv_surface_descriptor;

enum {
    COBJ_IMAGE_DESCRIPTOR_TYPE = 2,
    COBJ_SURFACE_DESCRIPTOR_ZFBC_BODY_AFTER = 1u << 4,
    COBJ_SURFACE_DESCRIPTOR_ZFBC_BODY_INSIDE = 1u << 5,
};

typedef struct cobj_image_crop {
    uint32_t x, y, z;
    uint32_t width, height, depth;
} cobj_image_crop;

typedef struct cobj_image_template {
    cobj_template base;         /* no creator; no instance until the first read */
    uint32_t num_slots;
    uint32_t flags;
    cobj_surface_format format; /* normalised */
    uint32_t swizzle[4];
    uint32_t width, height, depth;
    cobj_image_crop crop;
    uint32_t crop_mode;
    uint32_t max_layers;
    uint32_t array_size;
    uint16_t min_clamp;         /* 8.8 fixed point */
    uint16_t max_clamp;
    uint8_t max_levels;
    /* Slot of layer l, level v, face f: l x (max_levels x faces) + v x faces + f. */
    cobj_surface_view *slots;
} cobj_image_template;

typedef struct cobj_image_instance {
    cobj_instance base;
    cobj_image_descriptor descriptor;
    cmem_allocation descriptors; /* empty without surface descriptors */
    uint64_t descriptors_size;
    uint32_t num_slots;
    uint32_t flags;
    cobj_surface_format format;
    uint32_t swizzle[4];
    cobj_surface_instance **surfaces; /* one reference each; NULL for empty slots */
} cobj_image_instance;

/* 0, 2 out of host memory (output NULL). Dimensions of a multisampled image carry the sample count as depth. */
drv_status cobj_image_template_new(cobj_image_template **tmpl, struct cctx_context *ctx, uint32_t flags,
                                   const cobj_dimensions *dimensions, const cobj_surface_format *format,
                                   uint8_t max_levels, uint32_t max_layers);

/* Slot setters drop the current instance; a slot beyond the template's slots is ignored. */
void cobj_image_template_set_surface(cobj_image_template *tmpl, uint32_t slot, cobj_surface_instance *surface);
void cobj_image_template_set_surface_view(cobj_image_template *tmpl, uint32_t slot, const cobj_surface_view *view);
/* With an added reference; NULL for an empty slot or one beyond the slots. */
cobj_surface_instance *cobj_image_template_get_surface(cobj_image_template *tmpl, uint32_t slot);
/* The view with an added reference on its surface; false (view of nothing) beyond the slots. */
bool cobj_image_template_get_surface_view(cobj_image_template *tmpl, uint32_t slot, cobj_surface_view *view);

/* Each setter stores a value that differs, drops the current instance and returns true; else false. */
bool cobj_image_template_set_format(cobj_image_template *tmpl, const cobj_surface_format *format);
bool cobj_image_template_set_swizzle(cobj_image_template *tmpl, const uint32_t swizzle[4]);
bool cobj_image_template_set_dimensions(cobj_image_template *tmpl, const cobj_dimensions *dimensions);
bool cobj_image_template_set_mipmap_clamps(cobj_image_template *tmpl, uint16_t min_clamp, uint16_t max_clamp);
bool cobj_image_template_set_array_size(cobj_image_template *tmpl, uint32_t array_size);
/* Compares mode, x, y, width and height; mode 0 clears the rectangle. */
bool cobj_image_template_set_crop_rectangle(cobj_image_template *tmpl, uint32_t mode, const cobj_image_crop *crop);
/* The crop mode, and the rectangle into the optional output. */
uint32_t cobj_image_template_get_crop_rectangle(cobj_image_template *tmpl, cobj_image_crop *crop);

/* COBJ_IMAGE_INCOMPLETE_ bits; 0 when the image is complete. */
uint32_t cobj_image_template_is_complete(cobj_image_template *tmpl);
/* The current instance with an added reference, built when there is none or it was dropped; NULL on failure. */
cobj_image_instance *cobj_image_template_get_read_instance(cobj_image_template *tmpl);

void cobj_image_instance_get_format(const cobj_image_instance *instance, cobj_surface_format *format);
uint32_t cobj_image_instance_get_swizzle(const cobj_image_instance *instance, uint32_t channel);
/* With an added reference. */
cobj_surface_instance *cobj_image_instance_get_surface(cobj_image_instance *instance, uint32_t slot);
const cmem_allocation *cobj_image_instance_get_memory(const cobj_image_instance *instance);

#ifdef __cplusplus
}
#endif

#endif
