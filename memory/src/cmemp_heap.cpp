/*
 * Heap of variable-size blocks.
 *
 * Chunks of backing memory are divided into blocks kept in address order. Free blocks sit on 86 size-class
 * lists, each sorted by size: exact 8-byte classes below 512 bytes, power-of-two classes above, so the first
 * fit in a class is the best fit in it. Freeing merges a block with its free neighbours; a chunk whose last
 * block goes is given back unless the heap retains chunks.
 */
#include "cmemp_alloc.h"
#include "cmemp_util.h"
#include "drv_status.h"

namespace {

constexpr uint32_t kLastClass = CMEMP_HEAP_CLASSES - 1;
constexpr uint64_t kMinSplit = 8;
/* A growable heap reserves this much address space for its one chunk and commits it as it is used. */
constexpr uint64_t kGrowableReserve = 16ull * 1024 * 1024;

bool is_growable(const cmemp_heap *heap)
{
    return (heap->flags & CMEM_FLAG_GROWABLE_HEAP) != 0;
}

/* `value` rounded up to a multiple of 2^exp; `value` itself when that would wrap. */
uint64_t round_up_exp(uint64_t value, uint32_t exp)
{
    if (exp >= 64)
        return value;
    uint64_t mask = (1ull << exp) - 1;
    return value > UINT64_MAX - mask ? value : (value + mask) & ~mask;
}

cmemp_heap_block *block_of_free_link(cutils_dlist_item *it)
{
    return CMEMP_CONTAINER(it, cmemp_heap_block, free_link);
}

cmemp_heap_block *block_of_chunk_link(cutils_dlist_item *it)
{
    return CMEMP_ITEM(it, cmemp_heap_block, chunk_link);
}

/* A record from the heap's spare, else a new one from the slab; NULL when the slab has no room. */
template <typename Record> Record *take_record(cmemp_slab *slab, Record *&spare)
{
    if (Record *record = spare) {
        spare = NULL;
        return record;
    }
    uint64_t address;
    cmemp_slab_slot *slot = cmemp_slab_alloc_inline(slab, &address);
    if (!slot)
        return NULL;
    Record *record = (Record *)(uintptr_t)address;
    record->slot = slot;
    return record;
}

/* Keeps the record as the heap's spare when it has none, else gives it back to the slab. */
template <typename Record> void give_record(cmemp_slab *slab, Record *&spare, Record *record)
{
    if (!spare)
        spare = record;
    else
        cmemp_slab_free_inline(slab, record->slot);
}

cmemp_heap_block *new_block_record(cmemp_heap *heap)
{
    cmemp_heap_block *block = take_record(&heap->block_records, heap->spare_block);
    if (!block)
        return NULL;
    cmemp_slab_slot *slot = block->slot;
    *block = cmemp_heap_block{};
    block->slot = slot;
    return block;
}

void free_block_record(cmemp_heap *heap, cmemp_heap_block *block)
{
    give_record(&heap->block_records, heap->spare_block, block);
}

void free_chunk_record(cmemp_heap *heap, cmemp_heap_chunk *chunk)
{
    give_record(&heap->chunk_records, heap->spare_chunk, chunk);
}

void mark_class(cmemp_heap *heap, uint32_t cls)
{
    heap->nonempty_classes[cls / 64] |= 1ull << (cls % 64);
}

void clear_classes(cmemp_heap *heap)
{
    for (uint64_t &word : heap->nonempty_classes)
        word = 0;
}

/* The lowest class at or above `cls` whose free list holds a block; CMEMP_HEAP_CLASSES when there is none. */
uint32_t next_nonempty_class(const cmemp_heap *heap, uint32_t cls)
{
    constexpr uint32_t kWords = sizeof heap->nonempty_classes / sizeof heap->nonempty_classes[0];
    for (uint32_t word = cls / 64; word < kWords; ++word) {
        uint64_t bits = heap->nonempty_classes[word];
        if (word == cls / 64)
            bits &= ~0ull << (cls % 64);
        if (bits)
            return word * 64 + (uint32_t)__builtin_ctzll(bits);
    }
    return CMEMP_HEAP_CLASSES;
}

/* Puts the block on its class's list in front of the first block at least as large. The position is found
 * from whichever end of the list is nearer: from the back when the block is in the upper half of its class's
 * size range (the exact classes below 512 bytes hold one size per granule, so their walk ends at once). */
void insert_free(cmemp_heap *heap, cmemp_heap_block *block)
{
    uint32_t cls = cmemp_heap_size_class(block->size);
    cutils_dlist *list = &heap->free_lists[cls];
    block->free_list = list;
    mark_class(heap, cls);
    uint64_t size = block->size;
    if (cls > 62 && cls < kLastClass && (size >> (cls - 55)) & 1) {
        /* Walk back to the last block smaller than this one; the block goes right after it. */
        for (cutils_dlist_item *it = list->tail; it; it = it->prev) {
            if (block_of_free_link(it)->size < size) {
                cutilsp_dlist_insert_after(list, &block->free_link, it);
                return;
            }
        }
        cutilsp_dlist_push_front(list, &block->free_link);
        return;
    }
    for (cutils_dlist_item *it = list->head; it; it = it->next) {
        if (block_of_free_link(it)->size >= size) {
            cutilsp_dlist_insert_before(list, &block->free_link, it);
            return;
        }
    }
    cutilsp_dlist_push_back(list, &block->free_link);
}

void remove_free(cmemp_heap *heap, cmemp_heap_block *block)
{
    cutils_dlist *list = block->free_list;
    cutilsp_dlist_remove_item(list, &block->free_link);
    block->free_list = NULL;
    if (!list->head) {
        uint32_t cls = (uint32_t)(list - heap->free_lists);
        heap->nonempty_classes[cls / 64] &= ~(1ull << (cls % 64));
    }
}

void release_chunk(cmemp_heap *heap, cmemp_heap_chunk *chunk)
{
    while (cutils_dlist_item *it = cutilsp_dlist_pop_front(&chunk->blocks)) {
        cmemp_heap_block *block = block_of_chunk_link(it);
        if (block->free_list)
            remove_free(heap, block);
        free_block_record(heap, block);
    }
    cutilsp_dlist_remove_item(&heap->chunks, &chunk->link);
    cmemp_subhoard_free(heap->backing_binding, chunk->backing);
    free_chunk_record(heap, chunk);
}

/* Makes a chunk of at least `needed` bytes holding one free block; NULL when no memory can be had. */
cmemp_heap_chunk *new_chunk(cmemp_heap *heap, uint64_t needed)
{
    uint64_t granule = heap->granule;
    if (needed > UINT64_MAX - granule)
        return NULL;
    needed = (needed + granule - 1) & ~(granule - 1);
    uint64_t size = needed;
    if (heap->min_chunk_exp < 64 && size < (1ull << heap->min_chunk_exp))
        size = 1ull << heap->min_chunk_exp;
    /* A growable heap has one chunk: its reservation, committed as far as it is used. */
    bool growable = is_growable(heap);
    if (growable && (heap->chunks.head || needed > kGrowableReserve))
        return NULL;

    cmemp_heap_chunk *chunk = take_record(&heap->chunk_records, heap->spare_chunk);
    if (!chunk)
        return NULL;
    cmemp_slab_slot *slot = chunk->slot;
    cmemp_heap_block *block = new_block_record(heap);
    if (!block) {
        free_chunk_record(heap, chunk);
        return NULL;
    }
    cmem_backing_block *backing = NULL;
    for (;;) {
        uint64_t commit = growable ? cmemp_min_u64(round_up_exp(needed, heap->min_chunk_exp), kGrowableReserve) : size;
        backing = cmemp_subhoard_alloc(heap->backing_binding, &commit, growable ? kGrowableReserve : size);
        if (backing || growable || size / 2 < needed)
            break;
        size /= 2;
    }
    if (!backing) {
        free_block_record(heap, block);
        free_chunk_record(heap, chunk);
        return NULL;
    }
    *chunk = cmemp_heap_chunk{};
    chunk->slot = slot;
    chunk->heap = heap;
    chunk->backing = backing;
    chunk->base = (backing->address + granule - 1) & ~(granule - 1);
    chunk->size = (backing->address + backing->committed - chunk->base) & ~(granule - 1);
    block->start = chunk->base;
    block->size = chunk->size;
    block->chunk = chunk;
    cutilsp_dlist_push_back(&chunk->blocks, &block->chunk_link);
    insert_free(heap, block);
    cutilsp_dlist_push_front(&heap->chunks, &chunk->link);
    return chunk;
}

/* Splits [start, start + size) off `block` as a free block of its own, before or after it. */
bool split_off(cmemp_heap *heap, cmemp_heap_block *block, uint64_t size, bool front)
{
    cmemp_heap_block *part = new_block_record(heap);
    if (!part)
        return false;
    part->chunk = block->chunk;
    part->size = size;
    if (front) {
        part->start = block->start;
        block->start += size;
        cutilsp_dlist_insert_before(&block->chunk->blocks, &part->chunk_link, &block->chunk_link);
    } else {
        part->start = block->start + block->size - size;
        cutilsp_dlist_insert_after(&block->chunk->blocks, &part->chunk_link, &block->chunk_link);
    }
    block->size -= size;
    insert_free(heap, part);
    return true;
}

/* The free block that takes `size` bytes at (address + offset) mod 2^exp = 0, with the address found. */
cmemp_heap_block *find_fit(cmemp_heap *heap, uint32_t start_class, uint64_t size, uint32_t exp, uint64_t offset,
                           uint64_t *address)
{
    for (uint32_t cls = next_nonempty_class(heap, start_class); cls <= kLastClass;
         cls = next_nonempty_class(heap, cls + 1)) {
        for (cutils_dlist_item *it = heap->free_lists[cls].head; it; it = it->next) {
            cmemp_heap_block *block = block_of_free_link(it);
            if (block->size < size)
                continue;
            uint64_t aligned = block->start;
            if (!cmemp_utils_align_with_offset(&aligned, exp, offset))
                continue;
            if (aligned - block->start <= block->size - size) {
                *address = aligned;
                return block;
            }
        }
    }
    return NULL;
}

/* Turns the free block into the allocation [address, address + size), splitting off what it can. */
void carve(cmemp_heap *heap, cmemp_heap_block *block, uint64_t address, uint64_t size)
{
    uint64_t granule = heap->granule;
    remove_free(heap, block);
    uint64_t front = (address - block->start) & ~(granule - 1);
    if (front >= kMinSplit)
        split_off(heap, block, front, true);
    uint64_t end = address + size;
    uint64_t tail = (block->start + block->size - end) & ~(granule - 1);
    if (tail >= kMinSplit)
        split_off(heap, block, tail, false);
    block->front_slack = address - block->start;
    block->back_slack = block->start + block->size - end;
    block->chunk->in_use++;
}

/* Commits more of a growable heap's chunk for a request that no free block takes: the request goes at the
 * start of the chunk's last block when that is free, else right after the committed end. Returns the free block
 * that now holds it, with its address, or NULL when the reservation or the backing cannot take it. */
cmemp_heap_block *grow(cmemp_heap *heap, uint64_t size, uint32_t exp, uint64_t offset, uint64_t *address)
{
    cmemp_heap_chunk *chunk = CMEMP_ITEM(heap->chunks.head, cmemp_heap_chunk, link);
    if (!chunk)
        return NULL;
    cmem_backing_block *backing = chunk->backing;
    uint64_t granule = heap->granule;
    uint64_t reserved_end = chunk->base + ((backing->address + backing->reserved - chunk->base) & ~(granule - 1));
    uint64_t committed_end = chunk->base + chunk->size;
    if (committed_end >= reserved_end)
        return NULL;
    cmemp_heap_block *last = block_of_chunk_link(chunk->blocks.tail);
    bool extend_last = last && last->free_list;
    uint64_t at = extend_last ? last->start : committed_end;
    if (!cmemp_utils_align_with_offset(&at, exp, offset) || at > reserved_end || size > reserved_end - at)
        return NULL;
    uint64_t want = round_up_exp(cmemp_max_u64(at + size - backing->address, granule), heap->min_chunk_exp);
    want = cmemp_min_u64(want, backing->reserved);
    if (cmemp_subhoard_commit(heap->backing_binding, backing, &want) != 0)
        return NULL;
    uint64_t new_size = (backing->address + backing->committed - chunk->base) & ~(granule - 1);
    if (new_size <= chunk->size || chunk->base + new_size < at + size)
        return NULL;
    uint64_t added = new_size - chunk->size;
    cmemp_heap_block *block;
    if (extend_last) {
        remove_free(heap, last);
        last->size += added;
        block = last;
    } else {
        if (!(block = new_block_record(heap)))
            return NULL;
        block->chunk = chunk;
        block->start = committed_end;
        block->size = added;
        cutilsp_dlist_push_back(&chunk->blocks, &block->chunk_link);
    }
    chunk->size = new_size;
    insert_free(heap, block);
    *address = at;
    return block;
}

/* Gives back the commitment behind a free block at the end of a growable chunk. The block leaves the free
 * lists when nothing of it stays committed; returns false then. */
bool decommit_tail(cmemp_heap *heap, cmemp_heap_block *block)
{
    cmemp_heap_chunk *chunk = block->chunk;
    cmem_backing_block *backing = chunk->backing;
    uint64_t granule = heap->granule;
    uint64_t want = round_up_exp(cmemp_max_u64(block->start - backing->address, granule), heap->min_chunk_exp);
    if (want >= backing->committed || cmemp_subhoard_commit(heap->backing_binding, backing, &want) != 0)
        return true;
    uint64_t new_size = (backing->address + backing->committed - chunk->base) & ~(granule - 1);
    chunk->size = new_size;
    uint64_t end = chunk->base + new_size;
    if (block->start >= end) {
        cutilsp_dlist_remove_item(&chunk->blocks, &block->chunk_link);
        free_block_record(heap, block);
        return false;
    }
    block->size = end - block->start;
    return true;
}

} // namespace

extern "C" {

uint32_t cmemp_heap_size_class(uint64_t size)
{
    if (size < 16)
        return 0;
    if (size < 512)
        return (uint32_t)(size / 8 - 1);
    if (size >> 32)
        return kLastClass;
    return 54 + cmemp_log2_floor(size);
}

void cmemp_heap_init(cmemp_heap *heap, cmem_subhoard_binding *metadata, cmem_subhoard_binding *backing,
                     cmem_mem_flags flags, uint32_t min_chunk_exp)
{
    heap->chunks.head = heap->chunks.tail = NULL;
    heap->min_chunk_exp = min_chunk_exp;
    heap->flags = flags;
    cmemp_slab_init(&heap->block_records, metadata, metadata, 0, sizeof(cmemp_heap_block), 0);
    cmemp_slab_init(&heap->chunk_records, metadata, metadata, 0, sizeof(cmemp_heap_chunk), 0);
    heap->backing_binding = backing;
    uint64_t backing_granule = 1ull << backing->granule_exp;
    heap->granule = (uint32_t)(backing_granule > 8 ? backing_granule : 8);
    for (cutils_dlist &list : heap->free_lists)
        list.head = list.tail = NULL;
    clear_classes(heap);
    heap->spare_chunk = NULL;
    heap->spare_block = NULL;
}

cmemp_heap_block *cmemp_heap_alloc(cmemp_heap *heap, uint64_t size, uint32_t align_exp, uint64_t align_offset,
                                   uint64_t *address)
{
    uint32_t exp = align_exp > heap->backing_binding->granule_exp ? align_exp : heap->backing_binding->granule_exp;
    if (exp >= 64)
        return NULL;
    uint64_t alignment = 1ull << exp;
    uint64_t offset = align_offset & (alignment - 1);
    if (size > UINT64_MAX - alignment)
        return NULL;

    /* Below 512 bytes a block of the size's own class may be too short for the worst alignment. */
    bool exact = (heap->flags & CMEM_FLAG_GROWABLE_HEAP) || size >= 512 || heap->granule >= alignment;
    uint32_t start_class = cmemp_heap_size_class(exact ? size : size + alignment - heap->granule);
    cutils_dlist_item *smallest = heap->free_lists[start_class].head;
    if ((!smallest || block_of_free_link(smallest)->size < size) && start_class < kLastClass)
        start_class++;

    uint64_t at = 0;
    cmemp_heap_block *block = find_fit(heap, start_class, size, exp, offset, &at);
    if (!block && is_growable(heap))
        block = grow(heap, size, exp, offset, &at);
    if (!block) {
        cmemp_heap_chunk *chunk = new_chunk(heap, size + alignment - 1);
        if (!chunk)
            return NULL;
        block = block_of_chunk_link(chunk->blocks.head);
        at = block->start;
        if (!cmemp_utils_align_with_offset(&at, exp, offset) || at - block->start > block->size - size) {
            if (chunk->in_use == 0 && !(heap->flags & CMEM_FLAG_RETAIN))
                release_chunk(heap, chunk);
            return NULL;
        }
    }
    carve(heap, block, at, size);
    *address = at;
    return block;
}

void cmemp_heap_free(cmemp_heap *heap, cmemp_heap_block *block)
{
    if (!block)
        return;
    cmemp_heap_chunk *chunk = block->chunk;
    if (chunk->in_use == 1 && !(heap->flags & (CMEM_FLAG_RETAIN | CMEM_FLAG_GROWABLE_HEAP))) {
        release_chunk(heap, chunk);
        return;
    }
    chunk->in_use--;
    block->front_slack = block->back_slack = 0;
    cmemp_heap_block *prev = block_of_chunk_link(block->chunk_link.prev);
    if (prev && prev->free_list) {
        remove_free(heap, prev);
        block->start = prev->start;
        block->size += prev->size;
        cutilsp_dlist_remove_item(&chunk->blocks, &prev->chunk_link);
        free_block_record(heap, prev);
    }
    cmemp_heap_block *next = block_of_chunk_link(block->chunk_link.next);
    if (next && next->free_list) {
        remove_free(heap, next);
        block->size += next->size;
        cutilsp_dlist_remove_item(&chunk->blocks, &next->chunk_link);
        free_block_record(heap, next);
    }
    if (is_growable(heap) && !(heap->flags & CMEM_FLAG_RETAIN) && !block->chunk_link.next &&
        !decommit_tail(heap, block))
        return;
    insert_free(heap, block);
}

uint32_t cmemp_heap_partition(cmemp_heap *heap, uint64_t offset, uint64_t size, cmemp_heap_block **out,
                              uint64_t *address)
{
    *out = NULL;
    if (offset & ((1ull << heap->backing_binding->granule_exp) - 1))
        return DRV_STATUS_FAILED;
    if (offset > UINT64_MAX - size)
        return DRV_STATUS_FAILED;
    cmemp_heap_chunk *chunk = CMEMP_ITEM(heap->chunks.tail, cmemp_heap_chunk, link);
    if (!chunk && !(chunk = new_chunk(heap, offset + size)))
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    uint64_t start = chunk->base + offset;
    cmemp_heap_block *block = NULL;
    for (cutils_dlist_item *it = chunk->blocks.head; it; it = it->next) {
        cmemp_heap_block *b = block_of_chunk_link(it);
        if (b->start <= start && start - b->start < b->size) {
            block = b;
            break;
        }
    }
    if (!block || !block->free_list || size > block->size - (start - block->start))
        return DRV_STATUS_FAILED;
    remove_free(heap, block);
    if (start > block->start && !split_off(heap, block, start - block->start, true)) {
        insert_free(heap, block);
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    }
    if (block->size > size && !split_off(heap, block, block->size - size, false)) {
        insert_free(heap, block);
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    }
    block->front_slack = block->back_slack = 0;
    chunk->in_use++;
    *out = block;
    *address = start;
    return DRV_STATUS_OK;
}

void cmemp_heap_get_info(cmemp_heap_block *block, cmemp_heap_info *info)
{
    info->heap = block->chunk->heap;
    info->backing = block->chunk->backing;
    info->address = block->start + block->front_slack;
    info->size = block->size - block->front_slack - block->back_slack;
}

cmemp_heap *cmemp_heap_get_allocator(cmemp_heap_block *block)
{
    return block->chunk->heap;
}

cmem_mem_flags cmemp_heap_get_flags(cmemp_heap *heap)
{
    return heap->flags;
}

cmem_subhoard_binding *cmemp_heap_get_metadata_binding(cmemp_heap *heap)
{
    return heap->block_records.metadata_binding;
}

void cmemp_heap_reset(cmemp_heap *heap)
{
    for (cutils_dlist &list : heap->free_lists)
        list.head = list.tail = NULL;
    clear_classes(heap);
    if (!(heap->flags & CMEM_FLAG_RETAIN)) {
        while (heap->chunks.head) {
            cmemp_heap_chunk *chunk = CMEMP_CONTAINER(heap->chunks.head, cmemp_heap_chunk, link);
            /* The free lists are already empty; forget the free marks before the chunk goes. */
            for (cutils_dlist_item *it = chunk->blocks.head; it; it = it->next)
                block_of_chunk_link(it)->free_list = NULL;
            release_chunk(heap, chunk);
        }
        return;
    }
    for (cutils_dlist_item *ci = heap->chunks.head; ci; ci = ci->next) {
        cmemp_heap_chunk *chunk = CMEMP_CONTAINER(ci, cmemp_heap_chunk, link);
        cmemp_heap_block *first = block_of_chunk_link(cutilsp_dlist_pop_front(&chunk->blocks));
        while (cutils_dlist_item *it = cutilsp_dlist_pop_front(&chunk->blocks))
            free_block_record(heap, block_of_chunk_link(it));
        cmemp_slab_slot *slot = first->slot;
        *first = cmemp_heap_block{};
        first->start = chunk->base;
        first->size = chunk->size;
        first->chunk = chunk;
        first->slot = slot;
        cutilsp_dlist_push_back(&chunk->blocks, &first->chunk_link);
        insert_free(heap, first);
        chunk->in_use = 0;
    }
}

void cmemp_heap_term(cmemp_heap *heap)
{
    while (heap->chunks.head) {
        cmemp_heap_chunk *chunk = CMEMP_CONTAINER(heap->chunks.head, cmemp_heap_chunk, link);
        release_chunk(heap, chunk);
    }
    /* The slabs give back their pages with the spare records on them. */
    heap->spare_chunk = NULL;
    heap->spare_block = NULL;
    cmemp_slab_term(&heap->block_records);
    cmemp_slab_term(&heap->chunk_records);
}

} // extern "C"
