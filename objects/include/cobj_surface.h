/*
 * Surfaces: arrays of pixels of one format in up to four planes of GPU memory.
 *
 * A surface template fixes format, dimensions and usage, lays the planes out in one allocation and creates
 * instances copy-on-write; an instance owns the memory, the plane records, an optional CRC plane, the
 * cleared-colour state and the timestamp. Templates can also wrap planes the caller supplies. Surface arrays
 * show equal surfaces one after another in one GPU range; instances and arrays describe themselves to the GPU
 * as attribute buffers.
 */
#ifndef COBJ_SURFACE_H
#define COBJ_SURFACE_H

#include <stdbool.h>
#include <stdint.h>

#include "cmem_heap.h"
#include "cobj_editor.h"
#include "cobj_format.h"
#include "cobj_pixel.h"
#include "cobj_template.h"
#include "osu_sync.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cctx_context;

enum {
    COBJ_SURFACE_MAX_PLANES = 4,
    COBJ_SURFACE_ARRAY_MAX_MEMBERS = 1536,
    /* Status of a region whose row stride in bits would not fit a pixel array. */
    COBJ_STATUS_REGION_NOT_ADDRESSABLE = 63,
};

/* Where one plane lies. The planes of a surface made here share one allocation and differ in strides and
 * offsets; plane 0's size is the allocation's. Strides are signed 32-bit, as the GPU reads them. */
typedef struct cobj_surface_plane {
    cmem_allocation allocation;
    uint64_t size;
    int32_t row_stride;
    int32_t slice_stride;
    uint64_t offset; /* of the plane origin from the allocation start */
} cobj_surface_plane;

/* One CRC entry per 16x16 pixel tile. The two reserved words stay 0: nothing reads them. */
typedef struct cobj_surface_crc_plane {
    cmem_allocation allocation; /* empty: no CRC plane */
    uint64_t size;
    uint32_t row_bytes;
    uint32_t total_entries;
    uint32_t reserved[2];
    uint32_t entry_bytes;
} cobj_surface_crc_plane;

/* Gives the planes of an external instance back: the format's number of planes, their records, the CRC plane
 * record or NULL, and the user data. */
typedef void (*cobj_surface_release_fn)(uint32_t num_planes, cobj_surface_plane *planes,
                                        cobj_surface_crc_plane *crc, void *user_data);

typedef struct cobj_surface_template {
    cobj_template base;
    bool used_by_egl;
} cobj_surface_template;

/* Cleared state: bit c of the low nibble says channel c holds the stored cleared value; bit c of the high
 * nibble says channel c holds defined contents (written since the memory was made, or supplied by the caller
 * of an untracked external surface). A channel's low bit is only ever set together with its high bit. */
typedef struct cobj_surface_instance {
    cobj_instance base;
    cobj_surface_format format; /* normalised */
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    osup_mutex mutex;           /* guards the CRC plane and the cleared state */
    uint32_t crc_valid;
    bool external;
    uint8_t align_exp;
    cobj_surface_plane planes[COBJ_SURFACE_MAX_PLANES];
    cobj_surface_crc_plane crc;
    cobj_surface_release_fn release;
    void *release_data;
    uint32_t cleared_values[4];
    uint8_t cleared_state;
    uint32_t usage;
} cobj_surface_instance;

/* What changed in a surface. */
typedef struct cobj_surface_change {
    uint32_t crc_action;        /* COBJ_SURFACE_CRC_ */
    uint8_t channel_mask;
    uint8_t second_bits;        /* channels in the mask that now hold defined contents */
    uint8_t value_set;          /* channels of the mask whose new cleared value is in values */
    uint32_t values[4];
} cobj_surface_change;

enum {
    COBJ_SURFACE_CRC_KEEP = 0,
    COBJ_SURFACE_CRC_SET_VALID = 1,
    COBJ_SURFACE_CRC_SET_INVALID = 2,
};

/* Planes supplied by the caller of cobj_surface_template_new_external. */
typedef struct cobj_surface_external {
    cobj_surface_format format;
    uint32_t usage;
    bool untracked;                       /* no timestamps; the contents count as defined */
    const cobj_surface_plane *planes;     /* one per plane of the format */
    const cobj_surface_crc_plane *crc;    /* or NULL */
    cobj_surface_release_fn release;      /* or NULL */
    void *user_data;
} cobj_surface_external;

/* A box of a surface in pixels. */
typedef struct cobj_surface_view {
    cobj_surface_instance *instance;
    uint32_t x, y, z;
    uint32_t width, height, depth;
} cobj_surface_view;

typedef struct cobj_surface_array {
    cutils_refcount refcount;
    uint32_t count;
    cmem_view view;                       /* member i at view.gpu_va + i x view.stride */
    cobj_surface_instance **members;      /* one reference each; NULL entries allowed */
} cobj_surface_array;

/* Attribute-buffer descriptor, as the GPU reads it. */
typedef struct cobj_attribute_buffer_descriptor {
    uint32_t type_and_address;  /* bits 0-5 type, 6-31 GPU address bits 6-31 */
    uint32_t address_high;
    uint32_t element_stride;
    uint32_t size;
    uint16_t type_3d;           /* bits 0-5: 0x20, second half of a 3D descriptor */
    uint16_t width_minus_1;
    uint16_t height_minus_1;
    uint16_t depth_minus_1;
    int32_t row_stride;
    int32_t slice_stride;
} cobj_attribute_buffer_descriptor;

enum {
    COBJ_ABD_TYPE_OTHER = 0,
    COBJ_ABD_TYPE_LINEAR = 5,
    COBJ_ABD_TYPE_U_INTERLEAVED = 6,
    COBJ_ABD_TYPE_3D_SECOND_HALF = 0x20,
};

/* A surface of the format from the GPU heap of the heap class; NULL for an unsupported format, a layout
 * whose strides do not fit 32 bits or whose size does not fit 64, or when memory runs out. */
cobj_surface_template *cobj_surface_template_new(struct cctx_context *ctx, uint32_t heap_class, uint32_t width,
                                                 uint32_t height, uint32_t depth, const cobj_surface_format *format,
                                                 uint32_t usage);
/* Wraps the caller's planes; NULL for an unsupported format or out of host memory. No creator. */
cobj_surface_template *cobj_surface_template_new_external(struct cctx_context *ctx, uint32_t width, uint32_t height,
                                                          uint32_t depth, const cobj_surface_external *external);
/* A template with the instance current (one added reference) and no creator. */
cobj_surface_template *cobj_surface_template_new_from_instance(struct cctx_context *ctx,
                                                               cobj_surface_instance *instance);

uint32_t cobj_surface_template_get_width(cobj_surface_template *tmpl);
uint32_t cobj_surface_template_get_height(cobj_surface_template *tmpl);
uint32_t cobj_surface_template_get_depth(cobj_surface_template *tmpl);
void cobj_surface_template_get_dimensions(cobj_surface_template *tmpl, cobj_dimensions *dimensions);
void cobj_surface_template_get_format(cobj_surface_template *tmpl, cobj_surface_format *format);
/* With an added reference. */
cobj_surface_instance *cobj_surface_template_get_current_instance(cobj_surface_template *tmpl);
void cobj_surface_template_set_used_by_egl(cobj_surface_template *tmpl, bool used);
bool cobj_surface_template_is_used_by_egl(cobj_surface_template *tmpl);
void cobj_surface_template_disable_copy_on_write(cobj_surface_template *tmpl);
bool cobj_surface_template_has_copy_on_write(cobj_surface_template *tmpl);

uint32_t cobj_surface_instance_get_width(const cobj_surface_instance *instance);
uint32_t cobj_surface_instance_get_height(const cobj_surface_instance *instance);
uint32_t cobj_surface_instance_get_depth(const cobj_surface_instance *instance);
void cobj_surface_instance_get_dimensions(const cobj_surface_instance *instance, cobj_dimensions *dimensions);
void cobj_surface_instance_get_format(const cobj_surface_instance *instance, cobj_surface_format *format);
uint32_t cobj_surface_instance_get_usage(const cobj_surface_instance *instance);
const cobj_surface_plane *cobj_surface_instance_get_plane(const cobj_surface_instance *instance, uint32_t index);
/* Maps the plane's whole allocation: 0, or the mapping's status. */
drv_status cobj_surface_instance_map_plane(cobj_surface_instance *instance, uint32_t index, cmem_map *map);
void cobj_surface_instance_get_timestamp(cobj_surface_instance *instance, cobj_timestamp *timestamp);
/* Advances the timestamp and applies the change (NULL: a CPU write of every channel that leaves the CRC
 * invalid). */
void cobj_surface_instance_changed(cobj_surface_instance *instance, const cobj_surface_change *change,
                                   cobj_timestamp *before, cobj_timestamp *after);
/* True when every channel of the mask holds its stored cleared value and it equals the given one; an empty
 * mask is always true. */
bool cobj_surface_instance_has_cleared_state(cobj_surface_instance *instance, uint32_t channel_mask,
                                             const uint32_t values[4]);
/* The CRC plane with entries of entry_bytes, made on first use: 0, 1 out of GPU memory or 3. */
drv_status cobj_surface_instance_get_crc_plane(cobj_surface_instance *instance, cobj_surface_crc_plane *crc,
                                               uint32_t entry_bytes);
uint32_t cobj_surface_instance_get_crc_valid(cobj_surface_instance *instance);
/* Writes {kernel handle, GPU address} of each imported allocation (up to capacity; NULL for none) and
 * returns the import count. */
uint32_t cobj_surface_instance_get_import_handles(cobj_surface_instance *instance, uint64_t (*pairs)[2],
                                                  uint32_t capacity);
/* An editor on the bytes of a region of a plane. The origin (in pixels) is replaced by its remainder within
 * the first block of the region, which is where the optional pixel array starts. 0, 2, the mapping's status,
 * or COBJ_STATUS_REGION_NOT_ADDRESSABLE when a pixel array is asked for and the row stride in bits would not
 * fit it. */
drv_status cobj_surface_instance_subregion_editor_new(cobj_surface_instance *instance, uint32_t plane,
                                                      cobj_pixel_array *pixels, cobj_dimensions *origin,
                                                      const cobj_dimensions *size, cobj_editor **editor);
drv_status cobj_surface_instance_editor_new(cobj_surface_instance *instance, uint32_t plane,
                                            cobj_pixel_array *pixels, cobj_editor **editor);
/* Copies every plane and the cleared state: 0, 3 when the plane layouts differ, or an editor's status. */
drv_status cobj_surface_instance_copy_contents(cobj_surface_instance *source, cobj_surface_instance *destination);
/* Layer -1: the whole surface; otherwise that layer alone. */
void cobj_surface_instance_create_abd(const cobj_surface_instance *instance, cobj_attribute_buffer_descriptor *abd,
                                      int32_t layer);

void cobj_surface_view_init(cobj_surface_view *view, cobj_surface_instance *instance);

bool cobj_surface_array_can_create(cobj_surface_instance *const *instances, uint32_t count);
/* 0, 2 out of host memory, 3 when the members cannot form an array, or the memory view's status. */
drv_status cobj_surface_array_new(cobj_surface_array **array, cobj_surface_instance *const *instances,
                                  uint32_t count);
void cobj_surface_array_retain(cobj_surface_array *array);
/* NULL does nothing. */
void cobj_surface_array_release(cobj_surface_array *array);
/* With an added reference; NULL for an empty member or an index beyond the array. */
cobj_surface_instance *cobj_surface_array_get_surface(cobj_surface_array *array, uint32_t index);
/* Index -1: every member as one 3D buffer; otherwise that member alone. */
void cobj_surface_array_create_abd(const cobj_surface_array *array, cobj_attribute_buffer_descriptor *abd,
                                   int32_t index);

#ifdef __cplusplus
}
#endif

#endif
