/*
 * Private interface of the object model: the constructors its kinds share, editor creation, geometry helpers
 * and the object-model allocators.
 */
#ifndef COBJP_OBJECT_H
#define COBJP_OBJECT_H

#include <stdint.h>

#include "cobj_context.h"
#include "cobj_editor.h"
#include "cobj_template.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Count 1, serial 1, locking off; takes over the caller's reference to the instance. */
void cobjp_template_init(cobj_template *tmpl, cobj_instance *instance, struct cctx_context *ctx,
                         cobj_instance_creator creator, void (*release)(cutils_refcount *record));

/* Releases the current instance and the mutex; kinds call it from their release callback before freeing. */
void cobjp_template_term(cobj_template *tmpl);

void cobjp_template_lock(cobj_template *tmpl);

void cobjp_template_unlock(cobj_template *tmpl);

/* Count 1, current, timestamp counter 0. */
void cobjp_instance_init(cobj_instance *instance, struct cctx_context *ctx, uint32_t timestamp_id,
                         uint32_t import_count, struct cmem_heap *heap, const cobj_instance_ops *ops,
                         void (*release)(cutils_refcount *record));

/* Advances the counter; the outputs (each optional) receive the states before and after. With id 0 both are
 * zero timestamps. */
void cobjp_instance_update_timestamp(cobj_instance *instance, cobj_timestamp *before, cobj_timestamp *after);

/* An editor on [offset, offset + size) of one of the instance's allocations (all ones: the whole of it). */
drv_status cobjp_instance_editor_new(cobj_instance *instance, const struct cmem_allocation *allocation,
                                     uint64_t offset, uint64_t size, struct cobj_editor **editor);

/* Opens an editor on [offset, offset + size) of the allocation; offset and size both all ones map the whole
 * allocation. 2 when no editor record can be had, else the mapping's status; nothing is left on failure. */
drv_status cobjp_editor_new(cobj_editor **editor, cobj_instance *instance, const cmem_allocation *allocation,
                            uint32_t reserved, uint64_t offset, uint64_t size);

void cobjp_editor_orphaned(cobj_editor *editor);

/* ceil(a / b); 0 for b = 0. */
uint32_t cobjp_divide_rounding_up(uint32_t a, uint32_t b);

/* a modulo 2^log2. */
uint32_t cobjp_modulo_log2(uint32_t a, uint32_t log2);

/* The bytes a region of blocks_x x blocks_y x blocks_z blocks reaches below its origin (negative strides) and
 * above it; returns the magnitude of the row stride. A count of 0 rows or slices spans none. */
uint32_t cobjp_min_max_memory_offset_of_surface_subregion(int32_t row_stride, int32_t slice_stride,
                                                          uint32_t bits_per_block, uint32_t blocks_x,
                                                          uint32_t blocks_y, uint32_t blocks_z, uint64_t *lowest,
                                                          uint64_t *highest);

/* Adds a live allocation of size bytes to the context's histogram of a memory channel, or takes one away. */
void cobjp_count_memory(struct cctx_context *ctx, uint32_t channel, uint64_t size, bool add);

/* The GPU heap of a heap class, made on first use: 0, 2 out of host memory, or the heap's or map's status. */
drv_status cobjp_allocators_get_heap(cmem_heap **heap, struct cctx_context *ctx, uint32_t heap_class);

#ifdef __cplusplus
}

/* Holds the template's lock for a scope when locking is enabled. */
class cobjp_template_guard {
public:
    explicit cobjp_template_guard(cobj_template *tmpl)
        : tmpl_(tmpl), locking_(__atomic_load_n(&tmpl->locking_enabled, __ATOMIC_ACQUIRE))
    {
        if (locking_)
            cobjp_template_lock(tmpl_);
    }
    ~cobjp_template_guard()
    {
        if (locking_)
            cobjp_template_unlock(tmpl_);
    }
    cobjp_template_guard(const cobjp_template_guard &) = delete;
    cobjp_template_guard &operator=(const cobjp_template_guard &) = delete;

private:
    cobj_template *tmpl_;
    bool locking_;
};
#endif

#endif
