/*
 * Views: several GPU allocations shown one after another in one GPU range through the kernel's alias call.
 */
#include <string.h>

#include "cctx_context.h"
#include "cmem_heap.h"
#include "cmemp_alloc.h"
#include "cmemp_backing.h"
#include "cmemp_gpu.h"
#include "cmemp_util.h"
#include "drv_status.h"

namespace {

constexpr uint64_t kPage = CMEMP_PAGE_SIZE;

cmem_heap *heap_of(const cmem_allocation &allocation)
{
    return CMEMP_CONTAINER(cmemp_heap_get_allocator(allocation.block), cmem_heap, heap);
}

bool is_empty(const cmem_allocation &allocation)
{
    return allocation.gpu_va == 0 || !allocation.block;
}

} // namespace

extern "C" {

int cmem_view_init(cmem_view *view, const cmem_allocation *allocations, uint32_t count)
{
    memset(view, 0, sizeof *view);
    const cmem_allocation *first = NULL;
    for (uint32_t i = 0; allocations && i < count && !first; ++i)
        if (!is_empty(allocations[i]))
            first = &allocations[i];
    if (!first)
        return DRV_STATUS_FAILED;
    cctx_context *ctx = heap_of(*first)->ctx;
    cmemp_note_activity(ctx);
    uint64_t stride = cmem_heap_get_size(first);

    if (count > UINT32_MAX / sizeof(cmem_view_entry))
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    cmem_view_entry *entries =
        (cmem_view_entry *)cmem_hmem_heap_alloc(&ctx->cmem.host_heap, (uint32_t)(count * sizeof(cmem_view_entry)));
    if (!entries)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    memset(entries, 0, count * sizeof(cmem_view_entry));
    cmem_mem_flags flags = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (is_empty(allocations[i]))
            continue;
        cmemp_heap_info info;
        cmemp_heap_get_info(allocations[i].block, &info);
        uint64_t offset = info.address - info.backing->address;
        /* The kernel aliases whole pages, a stride's worth from each entry's first page: an allocation that does
         * not start on a page, or does not fit the stride, would show the wrong bytes or be cut off. */
        if (offset % kPage != 0 || info.size > stride) {
            cmem_hmem_heap_free(entries);
            return DRV_STATUS_FAILED;
        }
        entries[i].block = info.backing;
        entries[i].offset = offset;
        flags |= cmemp_heap_get_flags(&heap_of(allocations[i])->heap);
    }

    uint64_t address = 0;
    cmem_hoard_view *record = NULL;
    uint32_t status = cmemp_hoardp_view_new(&record, &ctx->cmem.hoard, flags, stride, entries, count, &address);
    cmem_hmem_heap_free(entries);
    if (status != 0)
        return (int)status;
    view->gpu_va = address;
    view->stride = cmemp_round_to_pages(stride);
    view->record = record;
    return DRV_STATUS_OK;
}

void cmemp_view_term(cmem_view *view)
{
    if (!view || !view->record)
        return;
    cmemp_note_activity(cmemp_hoard_get_context(view->record->hoard));
    cmemp_hoardp_view_delete(view->record);
    memset(view, 0, sizeof *view);
}

} // extern "C"
