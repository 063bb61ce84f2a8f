/*
 * Slab of fixed-size objects.
 *
 * Objects live in power-of-two slots on pages of at least 64 slots and 4 KB. Each page's header and slot
 * records sit together in one metadata block; a slot record is the handle the slab hands out. Pages with
 * free slots stay at the front of the page list, so allocation looks at the first page only.
 */
#include "cmemp_alloc.h"
#include "cmemp_util.h"

namespace {

// The slot records follow the page header directly in the metadata block, which new_page sizes for
// both.
cmemp_slab_slot *first_slot(cmemp_slab_page *page)
{
    return (cmemp_slab_slot *)(page + 1);
}

// Each slot is pushed on the head, so the last one is handed out first: slot 63 of 64. On a page
// in use this frees every slot, whoever still holds it.
void chain_all_slots(cmemp_slab_page *page)
{
    cmemp_slab_slot *slots = first_slot(page);
    cmemp_slab_slot *head = NULL;
    for (uint32_t i = 0; i < page->count; ++i) {
        slots[i].page = page;
        slots[i].next_free = head;
        head = &slots[i];
    }
    page->free_head = head;
    page->used = 0;
}

// The page must be off the list. Both pointers are copied out first because the header lies inside
// the metadata block being freed.
void release_page(cmemp_slab *slab, cmemp_slab_page *page)
{
    cmem_backing_block *backing = page->backing;
    cmem_backing_block *metadata = page->metadata;
    cmemp_subhoard_free(slab->backing_binding, backing);
    cmemp_subhoard_free(slab->metadata_binding, metadata);
}

// Returns NULL with nothing left allocated if either block cannot be had or no slot fits.
cmemp_slab_page *new_page(cmemp_slab *slab)
{
    uint64_t page_size = 1ull << slab->page_exp;
    uint64_t commit = page_size;
    cmem_backing_block *backing = cmemp_subhoard_alloc(slab->backing_binding, &commit, page_size);
    if (!backing)
        return NULL;
    uint64_t base = backing->address;
    uint64_t count = 0;
    // Slots start where address plus align_offset is a multiple of the slot size, and the bytes
    // skipped cost slots. With 64-byte slots, align_offset 16 and a 4096-byte page at 0x10000,
    // base is 0x10030 and (4096 - 48) >> 6 = 63 slots remain.
    if (cmemp_utils_align_with_offset(&base, slab->slot_exp, slab->align_offset) &&
        base - backing->address < page_size)
        count = (page_size - (base - backing->address)) >> slab->slot_exp;
    if (count == 0 || count > UINT32_MAX) {
        cmemp_subhoard_free(slab->backing_binding, backing);
        return NULL;
    }
    uint64_t meta_size = sizeof(cmemp_slab_page) + count * sizeof(cmemp_slab_slot);
    uint64_t meta_commit = meta_size;
    cmem_backing_block *metadata = cmemp_subhoard_alloc(slab->metadata_binding, &meta_commit, meta_size);
    if (!metadata) {
        cmemp_subhoard_free(slab->backing_binding, backing);
        return NULL;
    }
    cmemp_slab_page *page = (cmemp_slab_page *)(uintptr_t)metadata->address;
    page->link.next = page->link.prev = NULL;
    page->count = (uint32_t)count;
    page->base = base;
    page->slab = slab;
    page->backing = backing;
    page->metadata = metadata;
    chain_all_slots(page);
    // At the front, where cmemp_slab_alloc looks for a free slot.
    cutilsp_dlist_push_front(&slab->pages, &page->link);
    return page;
}

} // namespace

extern "C" {

void cmemp_slab_init(cmemp_slab *slab, cmem_subhoard_binding *metadata, cmem_subhoard_binding *backing,
                     cmem_mem_flags flags, uint64_t object_size, uint32_t align_offset)
{
    uint32_t slot_exp = cmemp_log2_ceil(object_size ? object_size : 1);
    // A slot is never smaller than the backing's granule, so two objects cannot share one.
    if (slot_exp < backing->granule_exp)
        slot_exp = backing->granule_exp;
    slab->pages.head = slab->pages.tail = NULL;
    slab->metadata_binding = metadata;
    slab->backing_binding = backing;
    // Kept so that the object size can be recovered: 100 bytes take a 128-byte slot with slack 28.
    slab->slack = (1ull << slot_exp) - object_size;
    slab->align_offset = align_offset;
    slab->flags = flags;
    slab->slot_exp = (uint8_t)slot_exp;
    // Slot exponent 7 gives 13, an 8 KB page of 64 slots; exponent 3 gives the 4 KB minimum with
    // 512 slots.
    slab->page_exp = (uint8_t)(slot_exp + 6 > 12 ? slot_exp + 6 : 12);
}

cmemp_slab_slot *cmemp_slab_alloc(cmemp_slab *slab, uint64_t *address)
{
    cmemp_slab_page *page = CMEMP_ITEM(slab->pages.head, cmemp_slab_page, link);
    // Checking the head is enough: full pages move to the back and a page that regains a slot
    // moves to the front, so a full head means every page is full.
    if (!page || !page->free_head) {
        page = new_page(slab);
        if (!page)
            return NULL;
    }
    cmemp_slab_slot *slot = page->free_head;
    page->free_head = slot->next_free;
    page->used++;
    if (address)
        *address = cmemp_slab_slot_address(slot);
    /* A full page goes to the back so that pages with free slots stay in front. */
    if (!page->free_head && page->link.next) {
        cutilsp_dlist_remove_item(&slab->pages, &page->link);
        cutilsp_dlist_push_back(&slab->pages, &page->link);
    }
    return slot;
}

// The slot must come from this slab and be freed once, since the used count is lowered without a
// check. A NULL slot is ignored.
void cmemp_slab_free(cmemp_slab *slab, cmemp_slab_slot *slot)
{
    if (!slot)
        return;
    cmemp_slab_page *page = slot->page;
    page->used--;
    // An emptied page is kept only with the retain flag. Otherwise its slot records vanish with
    // it, so the slot is not chained again.
    if (page->used || (slab->flags & CMEM_FLAG_RETAIN)) {
        slot->next_free = page->free_head;
        page->free_head = slot;
        if (slab->pages.head != &page->link) {
            cutilsp_dlist_remove_item(&slab->pages, &page->link);
            cutilsp_dlist_push_front(&slab->pages, &page->link);
        }
        return;
    }
    cutilsp_dlist_remove_item(&slab->pages, &page->link);
    release_page(slab, page);
}

void cmemp_slab_get_info(cmemp_slab_slot *slot, cmemp_slab_info *info)
{
    cmemp_slab *slab = slot->page->slab;
    info->slab = slab;
    info->backing = slot->page->backing;
    info->address = cmemp_slab_slot_address(slot);
    // The size asked for at init, not the slot size: 128 - 28 = 100.
    info->size = (1ull << slab->slot_exp) - slab->slack;
}

cmemp_slab *cmemp_slab_get_allocator(cmemp_slab_slot *slot)
{
    return slot->page->slab;
}

cmem_mem_flags cmemp_slab_get_flags(cmemp_slab *slab)
{
    return slab->flags;
}

cmem_subhoard_binding *cmemp_slab_get_metadata_binding(cmemp_slab *slab)
{
    return slab->metadata_binding;
}

// Invalidates every slot handed out. With the retain flag the pages stay and their slots are
// chained afresh; without it they are given back.
void cmemp_slab_reset(cmemp_slab *slab)
{
    if (slab->flags & CMEM_FLAG_RETAIN) {
        for (cutils_dlist_item *it = slab->pages.head; it; it = it->next)
            chain_all_slots(CMEMP_CONTAINER(it, cmemp_slab_page, link));
        return;
    }
    cmemp_slab_term(slab);
}

// Only the page list is emptied; sizes and bindings stay, so the slab can allocate again, which
// cmemp_slab_reset relies on.
void cmemp_slab_term(cmemp_slab *slab)
{
    while (cutils_dlist_item *it = cutilsp_dlist_pop_front(&slab->pages))
        release_page(slab, CMEMP_CONTAINER(it, cmemp_slab_page, link));
}

} // extern "C"
