/*
 * The allocator algorithms behind every memory front-end: slab, heap, linear and chain. They take backing
 * memory from a subhoard binding and keep their bookkeeping records on a metadata binding; they take no
 * locks of their own except where noted (the chain's list and record mutexes).
 */
#ifndef CMEMP_ALLOC_H
#define CMEMP_ALLOC_H

#include <stdint.h>

#include "cmem_records.h"
#include "cmemp_hoard.h"
#include "cmemp_util.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- slab ---- */

struct cmemp_slab_slot {
    cmemp_slab_slot *next_free;
    struct cmemp_slab_page *page;
};

typedef struct cmemp_slab_page {
    cutils_dlist_item link;
    cmemp_slab_slot *free_head;
    uint32_t used;
    uint32_t count;
    uint64_t base;                 /* address of the first slot */
    cmemp_slab *slab;
    cmem_backing_block *backing;
    cmem_backing_block *metadata;
    /* count slot records follow */
} cmemp_slab_page;

typedef struct cmemp_slab_info {
    cmemp_slab *slab;
    cmem_backing_block *backing;
    uint64_t address;
    uint64_t size;
} cmemp_slab_info;

void cmemp_slab_init(cmemp_slab *slab, cmem_subhoard_binding *metadata, cmem_subhoard_binding *backing,
                     cmem_mem_flags flags, uint64_t object_size, uint32_t align_offset);
/* The slot record of a new object, its address in *address; NULL when memory runs out. */
cmemp_slab_slot *cmemp_slab_alloc(cmemp_slab *slab, uint64_t *address);
void cmemp_slab_free(cmemp_slab *slab, cmemp_slab_slot *slot);
void cmemp_slab_get_info(cmemp_slab_slot *slot, cmemp_slab_info *info);
cmemp_slab *cmemp_slab_get_allocator(cmemp_slab_slot *slot);
cmem_mem_flags cmemp_slab_get_flags(cmemp_slab *slab);
cmem_subhoard_binding *cmemp_slab_get_metadata_binding(cmemp_slab *slab);
void cmemp_slab_reset(cmemp_slab *slab);
void cmemp_slab_term(cmemp_slab *slab);

static inline uint64_t cmemp_slab_slot_address(const cmemp_slab_slot *slot)
{
    const cmemp_slab_page *page = slot->page;
    const cmemp_slab_slot *first = (const cmemp_slab_slot *)(page + 1);
    return page->base + ((uint64_t)(slot - first) << page->slab->slot_exp);
}

/* The common cases of cmemp_slab_alloc and cmemp_slab_free, inline for the front-ends: a slot from the first
 * page while it stays partly free, and a slot back to the first page while it stays in use. Everything else
 * goes through the full functions. */
static inline cmemp_slab_slot *cmemp_slab_alloc_inline(cmemp_slab *slab, uint64_t *address)
{
    cutils_dlist_item *head = slab->pages.head;
    if (head) {
        cmemp_slab_page *page = CMEMP_CONTAINER(head, cmemp_slab_page, link);
        cmemp_slab_slot *slot = page->free_head;
        if (slot && slot->next_free) {
            page->free_head = slot->next_free;
            page->used++;
            *address = cmemp_slab_slot_address(slot);
            return slot;
        }
    }
    return cmemp_slab_alloc(slab, address);
}

static inline void cmemp_slab_free_inline(cmemp_slab *slab, cmemp_slab_slot *slot)
{
    cmemp_slab_page *page = slot->page;
    if (page->used > 1 && slab->pages.head == &page->link) {
        page->used--;
        slot->next_free = page->free_head;
        page->free_head = slot;
        return;
    }
    cmemp_slab_free(slab, slot);
}

/* ---- heap ---- */

typedef struct cmemp_heap_chunk {
    cutils_dlist_item link;
    cutils_dlist blocks;           /* address order */
    uint64_t base;
    uint64_t size;
    cmemp_heap *heap;
    cmem_backing_block *backing;
    cmemp_slab_slot *slot;
    uint32_t in_use;
} cmemp_heap_chunk;

typedef struct cmemp_heap_block {
    cutils_dlist_item chunk_link;
    cutils_dlist_item free_link;
    uint64_t start;
    uint64_t size;
    cmemp_heap_chunk *chunk;
    cutils_dlist *free_list;       /* NULL while in use */
    cmemp_slab_slot *slot;
    uint64_t front_slack;
    uint64_t back_slack;
} cmemp_heap_block;

typedef struct cmemp_heap_info {
    cmemp_heap *heap;
    cmem_backing_block *backing;
    uint64_t address;
    uint64_t size;
} cmemp_heap_info;

uint32_t cmemp_heap_size_class(uint64_t size);
void cmemp_heap_init(cmemp_heap *heap, cmem_subhoard_binding *metadata, cmem_subhoard_binding *backing,
                     cmem_mem_flags flags, uint32_t min_chunk_exp);
cmemp_heap_block *cmemp_heap_alloc(cmemp_heap *heap, uint64_t size, uint32_t align_exp, uint64_t align_offset,
                                   uint64_t *address);
void cmemp_heap_free(cmemp_heap *heap, cmemp_heap_block *block);
/* Carves exactly [oldest chunk base + offset, + size) out of the heap: 0, 2 (no chunk could be made) or 3 (the
 * offset is not granule-aligned or the range is not inside one free block). */
uint32_t cmemp_heap_partition(cmemp_heap *heap, uint64_t offset, uint64_t size, cmemp_heap_block **block,
                              uint64_t *address);
void cmemp_heap_get_info(cmemp_heap_block *block, cmemp_heap_info *info);
cmemp_heap *cmemp_heap_get_allocator(cmemp_heap_block *block);
cmem_mem_flags cmemp_heap_get_flags(cmemp_heap *heap);
cmem_subhoard_binding *cmemp_heap_get_metadata_binding(cmemp_heap *heap);
void cmemp_heap_reset(cmemp_heap *heap);
void cmemp_heap_term(cmemp_heap *heap);

/* ---- linear ---- */

typedef struct cmemp_linear_chunk {
    cmemp_slab_slot *slot;
    cutils_dlist_item link;
    cmemp_linear *linear;
    cmem_backing_block *backing;
    uint64_t used;
} cmemp_linear_chunk;

typedef struct cmemp_linear_pin {
    cmemp_slab_slot *slot;
    cmemp_linear_chunk *chunk;
    uint64_t used;
    cutils_dlist_item link;
    cmemp_linear *linear;
} cmemp_linear_pin;

typedef struct cmemp_range_info {
    void *allocator;
    cmem_backing_block *backing;
    uint64_t address;
    uint64_t length;
} cmemp_range_info;

void cmemp_linear_init(cmemp_linear *linear, cmem_subhoard_binding *metadata, cmem_subhoard_binding *backing,
                       cmem_mem_flags flags, uint32_t chunk_exp);
uint64_t cmemp_linear_alloc(cmemp_linear *linear, uint64_t size, uint32_t align_exp);
cmemp_linear_pin *cmemp_linear_pin_new(cmemp_linear *linear);

/* The common case of cmemp_linear_alloc, inline for the front-ends: a bump in the current chunk while no pin is
 * pending. Everything else goes through the full function. */
static inline uint64_t cmemp_linear_alloc_inline(cmemp_linear *linear, uint64_t size, uint32_t align_exp)
{
    cutils_dlist_item *head = linear->active_chunks.head;
    if (head && !linear->pin_pending && align_exp < 63) {
        cmemp_linear_chunk *chunk = CMEMP_CONTAINER(head, cmemp_linear_chunk, link);
        uint64_t base = chunk->backing->address;
        uint64_t capacity = chunk->backing->committed;
        uint64_t mask = (1ull << align_exp) - 1;
        uint64_t position = base + chunk->used;
        uint64_t address = (position + mask) & ~mask;
        if (address >= position && address != 0 && address - base <= capacity && size <= capacity - (address - base)) {
            chunk->used = address - base + size;
            return address;
        }
    }
    return cmemp_linear_alloc(linear, size, align_exp);
}
void cmemp_linear_pin_delete(cmemp_linear *linear, cmemp_linear_pin *pin);
void cmemp_linear_reset(cmemp_linear *linear);
void cmemp_linear_term(cmemp_linear *linear);
cmemp_linear_chunk *cmemp_linear_get_info(cmemp_linear_pin *start, cmemp_linear_pin *end, cmemp_range_info *out,
                                          cmemp_linear_chunk *previous);
cmemp_linear *cmemp_linear_get_allocator(cmemp_linear_pin *pin);
cmem_mem_flags cmemp_linear_get_flags(cmemp_linear *linear);
cmem_subhoard_binding *cmemp_linear_get_metadata_binding(cmemp_linear *linear);

/* ---- chain ---- */

struct cmemp_chain_segment {
    cutils_dlist_item link;        /* in its chain or in the free list */
    uint32_t used;
    uint32_t freed_generation;
    cmemp_slab_slot *slot;
    cmem_backing_block *backing;
    cmemp_chain *allocator;
};

/* Generations a free segment too small for a request may stay before it is released. */
#define CMEMP_CHAIN_STALE_GENERATIONS 180u

int cmemp_chain_init(cmemp_chain *chain, cmem_subhoard_binding *metadata, cmem_subhoard_binding *backing,
                     uint32_t segment_exp, cmem_mem_flags flags, cmemp_chain_record **first_chain);
void cmemp_chain_term(cmemp_chain *chain);
cmemp_chain_record *cmemp_chain_new(cmemp_chain *chain);
void cmemp_chain_delete(cmemp_chain_record *record);
cmemp_chain_record *cmemp_chain_reset(cmemp_chain *chain, cmemp_chain_record **new_chain);
cmemp_chain_segment *cmemp_chain_alloc_new_segment(cmemp_chain *chain, uint64_t size, uint32_t align_exp);
/* Allocation in the current chain: the address, 0 on failure. */
uint64_t cmemp_chain_alloc(cmemp_chain *chain, uint64_t size, uint32_t align_exp);
uint32_t cmemp_chain_used_bytes(cmemp_chain_record *record);
cmemp_chain_segment *cmemp_chain_get_info(cmemp_chain_record *record, cmemp_range_info *out,
                                          cmemp_chain_segment *previous);
cmemp_chain_segment *cmemp_chain_get_range_info(cmemp_chain_record *record, cmemp_range_info *out,
                                                uint64_t address, uint64_t length);
cmem_mem_flags cmemp_chain_get_flags(cmemp_chain *chain);

/* ---- growable ---- */

typedef struct cmemp_growable_allocation {
    cutils_dlist_item link;
    cmemp_growable *growable;
    cmem_backing_block *block;     /* one per allocation */
    cmemp_slab_slot *slot;
    uint64_t slack;                /* block's reserved size minus the reserved size asked for */
} cmemp_growable_allocation;

typedef struct cmemp_growable_chunk_info {
    uint64_t address;
    uint64_t size;                 /* reserved size without the slack */
} cmemp_growable_chunk_info;

void cmemp_growable_init(cmemp_growable *growable, cmem_subhoard_binding *metadata, cmem_subhoard_binding *backing,
                         cmem_mem_flags flags);
/* A new allocation of `reserved` bytes with `commit` of them committed, its address in *address; NULL when
 * memory runs out or nothing is asked for. */
cmemp_growable_allocation *cmemp_growable_alloc(cmemp_growable *growable, uint64_t commit, uint64_t reserved,
                                                uint64_t *address);
void cmemp_growable_free(cmemp_growable *growable, cmemp_growable_allocation *allocation);
void cmemp_growable_reset(cmemp_growable *growable);
void cmemp_growable_term(cmemp_growable *growable);
/* 0, 1 (out of GPU memory) or 3. */
int cmemp_growable_set_size(cmemp_growable_allocation *allocation, uint64_t size);
int cmemp_growable_query_size(cmemp_growable_allocation *allocation, uint64_t *size);
cmem_mapping *cmemp_growable_map(cmemp_growable_allocation *allocation, uint64_t offset, uint64_t size);
void cmemp_growable_chunk_get_info(cmemp_growable_allocation *allocation, cmemp_growable_chunk_info *info);
cmem_subhoard_binding *cmemp_growable_get_metadata_binding(cmemp_growable *growable);

#ifdef __cplusplus
}
#endif

#endif
