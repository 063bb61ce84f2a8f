/*
 * Buffers: linear ranges of GPU memory as templates and instances. A buffer template allocates from the GPU heap
 * of its heap class and replaces its memory copy-on-write; an external buffer template wraps memory its caller
 * owns and gives it back through the caller's release callback.
 */
#ifndef COBJ_BUFFER_H
#define COBJ_BUFFER_H

#include <stdbool.h>
#include <stdint.h>

#include "cmem_heap.h"
#include "cobj_editor.h"
#include "cobj_surface.h"
#include "cobj_template.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cctx_context;

typedef struct cobj_buffer_template {
    cobj_template base;
    uint32_t align_exp; /* log2 bytes */
} cobj_buffer_template;

/* Called with the wrapped allocation and the user data when an external buffer instance goes. */
typedef void (*cobj_buffer_release_fn)(cmem_allocation *allocation, void *user_data);

typedef struct cobj_buffer_instance {
    cobj_instance base;
    cmem_allocation allocation;
    uint64_t size;
    cobj_buffer_release_fn release;
    void *release_data;
    bool external;
} cobj_buffer_instance;

/* Memory an external buffer wraps. */
typedef struct cobj_buffer_memory {
    cmem_allocation allocation;
    uint64_t size;
} cobj_buffer_memory;

/* A byte range of a buffer. */
typedef struct cobj_buffer_range {
    uint64_t offset;
    uint64_t size;
} cobj_buffer_range;

/* A buffer of size bytes aligned to 2^align_exp from the GPU heap of the heap class; NULL when memory runs out
 * or the heap cannot be made. */
cobj_buffer_template *cobj_buffer_template_new(struct cctx_context *ctx, uint32_t heap_class, uint64_t size,
                                               uint32_t align_exp);
/* Wraps the caller's memory: 0 or 2. The instance keeps no timestamps when untracked; the template cannot
 * create instances. */
drv_status cobj_buffer_template_new_external(cobj_buffer_template **tmpl, struct cctx_context *ctx, bool untracked,
                                             const cobj_buffer_memory *memory, cobj_buffer_release_fn release,
                                             void *user_data);
/* With an added reference. */
cobj_buffer_instance *cobj_buffer_template_get_current_instance(cobj_buffer_template *tmpl);

uint64_t cobj_buffer_instance_get_size(const cobj_buffer_instance *instance);
uint64_t cobj_buffer_instance_get_gpu_va(const cobj_buffer_instance *instance);
/* Describes the buffer as plane [plane_index] of planes, so that it can back an image. */
void cobj_buffer_instance_get_surface_plane(const cobj_buffer_instance *instance, uint32_t plane_index,
                                            int32_t row_stride, int32_t slice_stride, uint64_t offset,
                                            cobj_surface_plane *planes);
/* The import count; with want_handles set and imported memory, {kernel handle, GPU address} into the pair. */
uint32_t cobj_buffer_instance_get_import_handles(cobj_buffer_instance *instance, uint64_t handles[2],
                                                 bool want_handles);
/* 0, or 2 with the map zeroed. */
drv_status cobj_buffer_instance_map(cobj_buffer_instance *instance, cmem_map *map);
drv_status cobj_buffer_instance_editor_new(cobj_buffer_instance *instance, cobj_editor **editor);
drv_status cobj_buffer_instance_range_editor_new(cobj_buffer_instance *instance, uint64_t offset, uint64_t size,
                                                 cobj_editor **editor);
/* Copies the contents, except an optional range the caller is about to overwrite. 3 when the sizes differ or the
 * range does not lie inside the buffers; nothing is copied then. */
drv_status cobj_buffer_instance_copy_contents(cobj_buffer_instance *source, cobj_buffer_instance *destination,
                                              const cobj_buffer_range *excluded);

#ifdef __cplusplus
}
#endif

#endif
