/*
 * Growable allocator: every allocation is a backing block of its own, reserved in full and committed as far as
 * its user asks, so that it can grow in place.
 */
#include "cmemp_alloc.h"
#include "cmemp_util.h"

namespace {

cmemp_growable_allocation *allocation_of(cutils_dlist_item *item)
{
    return CMEMP_ITEM(item, cmemp_growable_allocation, link);
}

uint64_t asked_reserved(const cmemp_growable_allocation *allocation)
{
    // Undoes the slack recorded at allocation: an ask of 100000 bytes that received a 131072-byte
    // block has slack 31072, so this gives 100000 again.
    return allocation->block->reserved - allocation->slack;
}

} // namespace

extern "C" {

void cmemp_growable_init(cmemp_growable *growable, cmem_subhoard_binding *metadata, cmem_subhoard_binding *backing,
                         cmem_mem_flags flags)
{
    growable->allocations.head = growable->allocations.tail = NULL;
    growable->flags = flags;
    cmemp_slab_init(&growable->records, metadata, metadata, 0, sizeof(cmemp_growable_allocation), 0);
    growable->backing_binding = backing;
}

cmemp_growable_allocation *cmemp_growable_alloc(cmemp_growable *growable, uint64_t commit, uint64_t reserved,
                                                uint64_t *address)
{
    if (reserved == 0)
        return NULL;
    uint64_t record_address;
    // The record is taken before the backing block, so a slab without room fails before the hoard
    // is touched, and a failed block only has the slot to give back.
    cmemp_slab_slot *slot = cmemp_slab_alloc(&growable->records, &record_address);
    if (!slot)
        return NULL;
    // Goes in as the wanted commitment, never above the reservation, and comes back as what was
    // committed, which can be more; callers learn that through cmemp_growable_query_size.
    uint64_t c = cmemp_min_u64(commit, reserved);
    cmem_backing_block *block = cmemp_subhoard_alloc(growable->backing_binding, &c, reserved);
    if (!block) {
        cmemp_slab_free(&growable->records, slot);
        return NULL;
    }
    cmemp_growable_allocation *allocation = (cmemp_growable_allocation *)(uintptr_t)record_address;
    *allocation = cmemp_growable_allocation{};
    allocation->growable = growable;
    allocation->block = block;
    allocation->slot = slot;
    allocation->slack = block->reserved - reserved;
    cutilsp_dlist_push_front(&growable->allocations, &allocation->link);
    *address = block->address;
    return allocation;
}

void cmemp_growable_free(cmemp_growable *growable, cmemp_growable_allocation *allocation)
{
    if (!allocation)
        return;
    // The allocation record lives in its own slab slot, so the list and the backing block are
    // dealt with first; nothing may read the record once the slot is freed.
    cutilsp_dlist_remove_item(&growable->allocations, &allocation->link);
    cmemp_subhoard_free(growable->backing_binding, allocation->block);
    cmemp_slab_free(&growable->records, allocation->slot);
}

void cmemp_growable_reset(cmemp_growable *growable)
{
    // Each free unlinks the head, so the loop moves on by itself and ends when the empty list
    // gives a null allocation.
    while (cmemp_growable_allocation *allocation = allocation_of(growable->allocations.head))
        cmemp_growable_free(growable, allocation);
}

void cmemp_growable_term(cmemp_growable *growable)
{
    cmemp_growable_reset(growable);
    cmemp_slab_term(&growable->records);
}

int cmemp_growable_set_size(cmemp_growable_allocation *allocation, uint64_t size)
{
    // The hoard writes the resulting commitment back through the pointer; the copy takes it, and
    // the caller gets only the status.
    uint64_t s = size;
    return cmemp_subhoard_commit(allocation->growable->backing_binding, allocation->block, &s);
}

int cmemp_growable_query_size(cmemp_growable_allocation *allocation, uint64_t *size)
{
    uint64_t committed = 0;
    // The block's commitment can reach into the slack, so the result is cut to the asked
    // reservation; a failed query reports 0.
    int status = cmemp_subhoard_query(allocation->growable->backing_binding, allocation->block, &committed);
    *size = status == 0 ? cmemp_min_u64(committed, asked_reserved(allocation)) : 0;
    return status;
}

cmem_mapping *cmemp_growable_map(cmemp_growable_allocation *allocation, uint64_t offset, uint64_t size)
{
    return cmemp_subhoard_map(allocation->growable->backing_binding, allocation->block, offset, size);
}

void cmemp_growable_chunk_get_info(cmemp_growable_allocation *allocation, cmemp_growable_chunk_info *info)
{
    info->address = allocation->block->address;
    info->size = asked_reserved(allocation);
}

cmem_subhoard_binding *cmemp_growable_get_metadata_binding(cmemp_growable *growable)
{
    return growable->records.metadata_binding;
}

} // extern "C"
