/*
 * Buffer templates and instances.
 */
#include "cobj_buffer.h"

#include "cctx_context.h"
#include "cobjp_object.h"

namespace {

// Passed as both offset and size when an editor is wanted for the allocation as a whole instead of
// a byte range.
constexpr uint64_t kWholeAllocation = UINT64_MAX;

// The cast needs the base to stay the first member of cobj_buffer_instance. It adds no reference,
// and NULL stays NULL.
cobj_buffer_instance *buffer_of(cobj_instance *instance)
{
    return reinterpret_cast<cobj_buffer_instance *>(instance);
}

void buffer_import_handles(cobj_instance *instance, uint64_t *handles, uint32_t capacity)
{
    // The buffer call delivers a kernel handle and a GPU address, but this operation reports
    // handles only, so the pair is taken locally and the address dropped. With a capacity of 0
    // nothing is written.
    uint64_t pair[2];
    if (capacity >= 1 && cobj_buffer_instance_get_import_handles(buffer_of(instance), pair, true) != 0)
        handles[0] = pair[0];
}

drv_status buffer_copy_contents(cobj_instance *source, cobj_instance *destination, void *argument)
{
    return cobj_buffer_instance_copy_contents(buffer_of(source), buffer_of(destination),
                                              static_cast<const cobj_buffer_range *>(argument));
}

const cobj_instance_ops buffer_ops = {buffer_import_handles, buffer_copy_contents, NULL};

// Runs when the last reference goes. The record is the first member of the base, which is the
// first member of the instance, so its address is also that of the block to free.
void buffer_instance_destroy(cutils_refcount *record)
{
    cobj_buffer_instance *instance = reinterpret_cast<cobj_buffer_instance *>(record);
    // External memory is not the instance's to free: it goes back through the owner's callback, if
    // one was given, and was never counted in the buffer channel.
    if (instance->external) {
        if (instance->release)
            instance->release(&instance->allocation, instance->release_data);
    } else {
        cmem_heap_free(&instance->allocation);
        // Subtracts the requested size, the same figure new_instance added, so the channel
        // balances even if the allocation is larger.
        cobjp_count_memory(instance->base.ctx, CCTX_MEMORY_CHANNEL_BUFFER, instance->size, false);
    }
    cmem_hmem_heap_free(instance);
}

void buffer_template_destroy(cutils_refcount *record)
{
    cobj_buffer_template *tmpl = reinterpret_cast<cobj_buffer_template *>(record);
    // The base is torn down before the block that holds it is freed.
    cobjp_template_term(&tmpl->base);
    cmem_hmem_heap_free(tmpl);
}

/* A new instance of size bytes from the heap: 0, or 2 with nothing left made or counted. */
drv_status new_instance(cctx_context *ctx, cmem_heap *heap, uint64_t size, uint32_t align_exp, uint32_t timestamp_id,
                        cobj_buffer_instance **out)
{
    cobj_buffer_instance *instance =
        static_cast<cobj_buffer_instance *>(cmem_hmem_heap_alloc(&ctx->cobj.host_heap, sizeof *instance));
    if (!instance)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    if (cmem_heap_alloc(heap, &instance->allocation, size, align_exp) != 0) {
        cmem_hmem_heap_free(instance);
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    }
    // Counted only once the memory exists, so the failure paths above have nothing to take back.
    cobjp_count_memory(ctx, CCTX_MEMORY_CHANNEL_BUFFER, size, true);
    // A buffer has a single allocation, so its import count is 0 or 1.
    const uint32_t imports = cmem_heap_is_imported(&instance->allocation, NULL) ? 1 : 0;
    cobjp_instance_init(&instance->base, ctx, timestamp_id, imports, heap, &buffer_ops, buffer_instance_destroy);
    instance->size = size;
    instance->release = NULL;
    instance->release_data = NULL;
    instance->external = false;
    *out = instance;
    return DRV_STATUS_OK;
}

// Makes the copy-on-write successor: heap and size come from the current instance, which must
// exist, and the alignment from the template. The serial becomes the timestamp id, so states of
// the old and new instance never compare equal. The contents are not copied here.
drv_status buffer_creator(cobj_template *base, uint32_t serial, cobj_instance **out)
{
    cobj_buffer_template *tmpl = reinterpret_cast<cobj_buffer_template *>(base);
    cobj_buffer_instance *current = buffer_of(base->instance);
    cobj_buffer_instance *made;
    drv_status status = new_instance(base->ctx, current->base.heap, current->size, tmpl->align_exp, serial, &made);
    if (status != DRV_STATUS_OK)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    *out = &made->base;
    return DRV_STATUS_OK;
}

/* Copies [offset, offset + size) between two buffers through a pair of range editors. */
drv_status copy_range(cobj_buffer_instance *source, cobj_buffer_instance *destination, uint64_t offset,
                      uint64_t size)
{
    // Both start as NULL because the clean-up below runs whichever step failed, even when an
    // editor was never made.
    cobj_editor *from = NULL, *to = NULL;
    drv_status status = cobj_buffer_instance_range_editor_new(source, offset, size, &from);
    if (status == DRV_STATUS_OK)
        status = cobj_buffer_instance_range_editor_new(destination, offset, size, &to);
    if (status == DRV_STATUS_OK)
        status = cobj_editor_copy_contents(from, to);
    cobj_editor_delete(to);
    cobj_editor_delete(from);
    return status;
}

} // namespace

extern "C" {

cobj_buffer_template *cobj_buffer_template_new(cctx_context *ctx, uint32_t heap_class, uint64_t size,
                                               uint32_t align_exp)
{
    cobj_buffer_template *tmpl =
        static_cast<cobj_buffer_template *>(cmem_hmem_heap_alloc(&ctx->cobj.host_heap, sizeof *tmpl));
    if (!tmpl)
        return NULL;
    cmem_heap *heap;
    cobj_buffer_instance *instance;
    // The heap lookup must come first; if it fails, the short circuit skips new_instance. Only the
    // template block then needs freeing, since the heap belongs to the context and stays there for
    // later buffers.
    if (cobjp_allocators_get_heap(&heap, ctx, heap_class) != DRV_STATUS_OK ||
        new_instance(ctx, heap, size, align_exp, 1, &instance) != DRV_STATUS_OK) {
        cmem_hmem_heap_free(tmpl);
        return NULL;
    }
    cobjp_template_init(&tmpl->base, &instance->base, ctx, buffer_creator, buffer_template_destroy);
    tmpl->align_exp = align_exp;
    return tmpl;
}

// Wraps memory the caller provides. On failure the release callback is not called, so the memory
// stays with the caller; after success it is called when the last reference to the instance goes.
drv_status cobj_buffer_template_new_external(cobj_buffer_template **out, cctx_context *ctx, bool untracked,
                                             const cobj_buffer_memory *memory, cobj_buffer_release_fn release,
                                             void *user_data)
{
    *out = NULL;
    cobj_buffer_template *tmpl =
        static_cast<cobj_buffer_template *>(cmem_hmem_heap_alloc(&ctx->cobj.host_heap, sizeof *tmpl));
    if (!tmpl)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    cobj_buffer_instance *instance =
        static_cast<cobj_buffer_instance *>(cmem_hmem_heap_alloc(&ctx->cobj.host_heap, sizeof *instance));
    if (!instance) {
        cmem_hmem_heap_free(tmpl);
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    }
    instance->allocation = memory->allocation;
    const uint32_t imports = cmem_heap_is_imported(&instance->allocation, NULL) ? 1 : 0;
    // An untracked buffer gets timestamp id 0, which means no timestamps. The heap is NULL because
    // no heap of the object model owns this memory.
    cobjp_instance_init(&instance->base, ctx, untracked ? 0 : 1, imports, NULL, &buffer_ops,
                        buffer_instance_destroy);
    instance->size = memory->size;
    instance->release = release;
    instance->release_data = user_data;
    instance->external = true;
    // Without a creator the template cannot replace its instance, so cobj_template_create_instance
    // fails with 3 and the alignment set below is never used.
    cobjp_template_init(&tmpl->base, &instance->base, ctx, NULL, buffer_template_destroy);
    tmpl->align_exp = 0;
    *out = tmpl;
    return DRV_STATUS_OK;
}

// The result carries an added reference that the caller must release.
cobj_buffer_instance *cobj_buffer_template_get_current_instance(cobj_buffer_template *tmpl)
{
    return buffer_of(cobj_template_get_current_instance(&tmpl->base));
}

uint64_t cobj_buffer_instance_get_size(const cobj_buffer_instance *instance)
{
    return instance->size;
}

uint64_t cobj_buffer_instance_get_gpu_va(const cobj_buffer_instance *instance)
{
    return instance->allocation.gpu_va;
}

// Fills just the entry at plane_index, which the caller must keep within its array. The allocation
// record is copied without a reference, so the instance must outlive the use of the plane.
void cobj_buffer_instance_get_surface_plane(const cobj_buffer_instance *instance, uint32_t plane_index,
                                            int32_t row_stride, int32_t slice_stride, uint64_t offset,
                                            cobj_surface_plane *planes)
{
    cobj_surface_plane *plane = &planes[plane_index];
    plane->allocation = instance->allocation;
    plane->size = instance->size;
    plane->row_stride = row_stride;
    plane->slice_stride = slice_stride;
    plane->offset = offset;
}

// Returns the import count even when no handles are wanted, so a caller can ask for the count
// alone. The array is left untouched unless the memory is imported; then it receives the kernel
// handle and the GPU address.
uint32_t cobj_buffer_instance_get_import_handles(cobj_buffer_instance *instance, uint64_t handles[2],
                                                 bool want_handles)
{
    uint64_t handle;
    if (want_handles && instance->base.import_count != 0 && cmem_heap_is_imported(&instance->allocation, &handle)) {
        handles[0] = handle;
        handles[1] = instance->allocation.gpu_va;
    }
    return instance->base.import_count;
}

drv_status cobj_buffer_instance_map(cobj_buffer_instance *instance, cmem_map *map)
{
    return (drv_status)cmem_heap_map(&instance->allocation, map);
}

drv_status cobj_buffer_instance_editor_new(cobj_buffer_instance *instance, cobj_editor **editor)
{
    return cobjp_instance_editor_new(&instance->base, &instance->allocation, kWholeAllocation, kWholeAllocation,
                                     editor);
}

drv_status cobj_buffer_instance_range_editor_new(cobj_buffer_instance *instance, uint64_t offset, uint64_t size,
                                                 cobj_editor **editor)
{
    return cobjp_instance_editor_new(&instance->base, &instance->allocation, offset, size, editor);
}

drv_status cobj_buffer_instance_copy_contents(cobj_buffer_instance *source, cobj_buffer_instance *destination,
                                              const cobj_buffer_range *excluded)
{
    if (!excluded) {
        /* Editors over the buffers' bytes: an allocation may be larger than its buffer. */
        if (source->size != destination->size)
            return DRV_STATUS_FAILED;
        // An empty buffer succeeds without opening editors over zero bytes.
        return source->size == 0 ? DRV_STATUS_OK : copy_range(source, destination, 0, source->size);
    }
    const uint64_t size = source->size;
    uint64_t end;
    /* A range outside the buffers would make the length after it wrap. */
    if (destination->size != size || __builtin_add_overflow(excluded->offset, excluded->size, &end) || end > size)
        return DRV_STATUS_FAILED;
    drv_status status = DRV_STATUS_OK;
    // Copies what lies before and after the excluded range. With size 100 and an excluded range at
    // offset 20 of size 30, end is 50, so [0, 20) and [50, 100) are copied. Empty parts are
    // skipped, and excluding the whole buffer copies nothing and succeeds.
    if (excluded->offset != 0)
        status = copy_range(source, destination, 0, excluded->offset);
    // If this second part fails, the first has already been written to the destination.
    if (status == DRV_STATUS_OK && end != size)
        status = copy_range(source, destination, end, size - end);
    return status;
}

} // extern "C"
