/*
 * Editors: CPU access sessions on a byte range of an instance's allocation.
 */
#include <string.h>

#include "cctx_context.h"
#include "cobjp_object.h"

namespace {

constexpr uint64_t kPageSize = 4096;
// A caller passes this for both offset and size to map the allocation as a whole. With only one of
// them set to it, cobjp_editor_new takes the range path.
constexpr uint64_t kWholeAllocation = UINT64_MAX;

/* A write-back covers whole pages: bytes around a range that does not start and end on page boundaries must
 * be current before they are written back along with it. */
bool covers_whole_pages(const cobj_editor *editor)
{
    // Both start and length must be multiples of 4096: 8192 bytes mapped at 0x7000 pass, the same
    // length at 0x7010 does not.
    return (reinterpret_cast<uintptr_t>(editor->map.cpu) % kPageSize) == 0 && editor->map.size % kPageSize == 0;
}

// The read sync has to come before the caller stores anything, or it could replace the new bytes
// with old memory contents. Whole-page ranges skip it, since every byte is about to be replaced.
void prepare_to_overwrite(cobj_editor *editor)
{
    if (!covers_whole_pages(editor))
        cobj_editor_prepare_to_read(editor);
    cobj_editor_prepare_to_write(editor);
}

} // namespace

extern "C" {

drv_status cobjp_editor_new(cobj_editor **editor, cobj_instance *instance, const cmem_allocation *allocation,
                            uint32_t reserved, uint64_t offset, uint64_t size)
{
    (void)reserved;
    *editor = NULL;
    cobj_editor *opened = static_cast<cobj_editor *>(cmem_hmem_slab_alloc(&instance->ctx->cobj.editor_slab));
    if (!opened)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    int status = offset == kWholeAllocation && size == kWholeAllocation
                     ? cmem_heap_map(allocation, &opened->map)
                     : cmem_heap_range_map(allocation, &opened->map, offset, size);
    if (status != 0) {
        // The slab entry is not yet visible to the caller, so it is released here and *editor
        // stays NULL.
        cmem_hmem_slab_free(opened);
        return (drv_status)status;
    }
    opened->instance = instance;
    opened->written = false;
    *editor = opened;
    return DRV_STATUS_OK;
}

void cobj_editor_delete(cobj_editor *editor)
{
    if (!editor)
        return;
    // The write-back needs the live mapping, so it precedes cmem_map_term. Sessions never marked
    // as written skip it.
    if (editor->written)
        cmem_map_sync_to_mem(&editor->map);
    cmem_map_term(&editor->map);
    cmem_hmem_slab_free(editor);
}

void cobj_editor_prepare_to_read(cobj_editor *editor)
{
    cmem_map_sync_to_cpu(&editor->map);
}

void cobj_editor_prepare_to_write(cobj_editor *editor)
{
    // The instance is NULL once cobjp_editor_orphaned has run; the mapping still works and is
    // still written back on delete.
    if (editor->instance)
        cobj_instance_changed(editor->instance, NULL, NULL);
    editor->written = true;
}

void *cobj_editor_get_address_range(const cobj_editor *editor, uint64_t *length)
{
    if (length)
        *length = editor->map.size;
    return editor->map.cpu;
}

drv_status cobj_editor_copy_contents(cobj_editor *source, cobj_editor *destination)
{
    if (source == destination)
        return DRV_STATUS_OK;
    // Sizes must match exactly; nothing is synced or marked as written on a mismatch.
    if (source->map.size != destination->map.size)
        return DRV_STATUS_FAILED;
    cobj_editor_prepare_to_read(source);
    prepare_to_overwrite(destination);
    // memmove keeps the result right if the two mapped ranges overlap.
    memmove(destination->map.cpu, source->map.cpu, destination->map.size);
    return DRV_STATUS_OK;
}

void cobj_editor_set_contents(cobj_editor *editor, uint8_t value)
{
    prepare_to_overwrite(editor);
    memset(editor->map.cpu, value, editor->map.size);
}

void cobjp_editor_orphaned(cobj_editor *editor)
{
    editor->instance = NULL;
}

} // extern "C"
