/*
 * Host front-ends: the allocator algorithms bound to a common context, with a lock and the context's
 * memory activity count. Heap and slab blocks carry their allocation record in a pointer-sized header, from
 * which the free functions find the algorithm record and, in front of it, the front-end.
 */
#include "cmem_hmem.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "cctx_context.h"
#include "cmemp_alloc.h"
#include "cmemp_lock.h"
#include "cmemp_util.h"
#include "drv_status.h"

namespace {

constexpr uint64_t kHeader = CMEM_HMEM_HEADER_SIZE;
/* Room in front of a heap block: the record pointer in its last bytes, padded to the block alignment, so that
 * blocks start on a granule and a freed block fits the next request of its size exactly. */
constexpr uint64_t kHeapHeader = 1ull << CMEM_HMEM_HEAP_ALIGN_EXP;

void note_activity(cctx_context *ctx)
{
    cmem_context_note_activity(&ctx->cmem);
}

/* Retains the metadata binding (channel 0) and the host backing binding of the channel in the flags. */
int retain_bindings(cctx_context *ctx, cmem_mem_flags flags, void *owner, cmem_subhoard_binding **metadata,
                    cmem_subhoard_binding **backing)
{
    cmem_subhoard *host = cmemp_subhoard_acquire_hmem(&ctx->cmem.hoard);
    *metadata = cmemp_subhoard_retain(host, cctx_memory_channel_histogram(ctx, CCTX_MEMORY_CHANNEL_UNNAMED), owner);
    if (!*metadata)
        return DRV_STATUS_FAILED;
    *backing = cmemp_subhoard_retain(host, cctx_memory_channel_histogram(ctx, cmem_mem_flags_channel(flags)), owner);
    if (!*backing) {
        cmemp_subhoard_release(*metadata);
        return DRV_STATUS_FAILED;
    }
    return DRV_STATUS_OK;
}

/* Stores the allocation record in the bytes right in front of the pointer handed out. */
void write_header(void *ptr, void *record)
{
    memcpy((char *)ptr - kHeader, &record, sizeof record);
}

void *read_header(void *ptr)
{
    void *record;
    memcpy(&record, (char *)ptr - kHeader, sizeof record);
    return record;
}

/* Takes one of the failures a test asked for; 0 when another thread took the last one first. */
int take_failure(cmem_hmem_heap *heap)
{
    uint32_t left = __atomic_load_n(&heap->failures_left, __ATOMIC_RELAXED);
    while (left != 0)
        if (__atomic_compare_exchange_n(&heap->failures_left, &left, left - 1, 1, __ATOMIC_RELAXED,
                                        __ATOMIC_RELAXED))
            return 1;
    return 0;
}

/* Fills objects[0, count) from the slab under one lock; the number of objects had, fewer when memory runs out. */
uint32_t slab_alloc_batch(cmem_hmem_slab *slab, void **objects, uint32_t count)
{
    note_activity(slab->ctx);
    uint32_t had = 0;
    cmemp_lock_take(&slab->lock);
    for (; had < count; ++had) {
        uint64_t address;
        cmemp_slab_slot *slot = cmemp_slab_alloc_inline(&slab->slab, &address);
        if (!slot)
            break;
        void *ptr = (void *)(uintptr_t)(address + kHeader);
        write_header(ptr, slot);
        objects[had] = ptr;
    }
    cmemp_lock_give(&slab->lock);
    return had;
}

cmem_hmem_slab *slab_of_object(void *ptr)
{
    cmemp_slab_slot *slot = (cmemp_slab_slot *)read_header(ptr);
    return CMEMP_CONTAINER(slot->page->slab, cmem_hmem_slab, slab);
}

/* Gives objects[0, count) of the slab back under one lock. */
void slab_free_batch(cmem_hmem_slab *slab, void *const *objects, uint32_t count)
{
    note_activity(slab->ctx);
    cmemp_lock_take(&slab->lock);
    for (uint32_t i = 0; i < count; ++i)
        cmemp_slab_free_inline(&slab->slab, (cmemp_slab_slot *)read_header(objects[i]));
    cmemp_lock_give(&slab->lock);
}

} // namespace

extern "C" {

/* ---- heap ---- */

int cmem_hmem_heap_init(cmem_hmem_heap *heap, cctx_context *ctx, uint32_t min_chunk_exp, cmem_mem_flags flags)
{
    cmem_subhoard_binding *metadata, *backing;
    if (retain_bindings(ctx, flags, heap, &metadata, &backing) != 0)
        return DRV_STATUS_FAILED;
    cmemp_heap_init(&heap->heap, metadata, backing, flags, min_chunk_exp);
    /* Blocks are handed out 16-byte aligned, so the heap cuts its chunks on 16-byte boundaries: a freed block
     * then serves a request of its own size class again, with no room kept for a worse alignment. */
    if (heap->heap.granule < (1u << CMEM_HMEM_HEAP_ALIGN_EXP))
        heap->heap.granule = 1u << CMEM_HMEM_HEAP_ALIGN_EXP;
    cmemp_lock_init(&heap->lock);
    heap->ctx = ctx;
    heap->failures_left = 0;
    return DRV_STATUS_OK;
}

void cmem_hmem_heap_term(cmem_hmem_heap *heap)
{
    cmem_subhoard_binding *metadata = cmemp_heap_get_metadata_binding(&heap->heap);
    cmem_subhoard_binding *backing = heap->heap.backing_binding;
    cmemp_heap_term(&heap->heap);
    cmemp_subhoard_release(backing);
    cmemp_subhoard_release(metadata);
}

void *cmem_hmem_heap_alloc(cmem_hmem_heap *heap, uint32_t length)
{
    if (__builtin_expect(__atomic_load_n(&heap->failures_left, __ATOMIC_RELAXED) != 0, 0) && take_failure(heap))
        return NULL;
    note_activity(heap->ctx);
    uint64_t address;
    cmemp_lock_take(&heap->lock);
    cmemp_heap_block *block =
        cmemp_heap_alloc(&heap->heap, (uint64_t)length + kHeapHeader, CMEM_HMEM_HEAP_ALIGN_EXP, 0, &address);
    cmemp_lock_give(&heap->lock);
    if (!block)
        return NULL;
    void *ptr = (void *)(uintptr_t)(address + kHeapHeader);
    write_header(ptr, block);
    return ptr;
}

void cmem_hmem_heap_free(void *ptr)
{
    if (!ptr)
        return;
    cmemp_heap_block *block = (cmemp_heap_block *)read_header(ptr);
    cmemp_heap *algorithm = block->chunk->heap;
    cmem_hmem_heap *heap = CMEMP_CONTAINER(algorithm, cmem_hmem_heap, heap);
    note_activity(heap->ctx);
    cmemp_lock_take(&heap->lock);
    cmemp_heap_free(algorithm, block);
    cmemp_lock_give(&heap->lock);
}

uint64_t cmem_hmem_heap_get_size(void *ptr)
{
    cmemp_heap_info info;
    cmemp_heap_get_info((cmemp_heap_block *)read_header(ptr), &info);
    return info.size - kHeapHeader;
}

void cmem_hmem_heap_reset(cmem_hmem_heap *heap)
{
    note_activity(heap->ctx);
    cmemp_lock_take(&heap->lock);
    cmemp_heap_reset(&heap->heap);
    cmemp_lock_give(&heap->lock);
}

void cmem_hmem_heap_fail_next(cmem_hmem_heap *heap, uint32_t count)
{
    __atomic_store_n(&heap->failures_left, count, __ATOMIC_RELAXED);
}

/* ---- slab ---- */

int cmem_hmem_slab_init(cmem_hmem_slab *slab, cctx_context *ctx, uint32_t object_size, cmem_mem_flags flags)
{
    cmem_subhoard_binding *metadata, *backing;
    if (retain_bindings(ctx, flags, slab, &metadata, &backing) != 0)
        return DRV_STATUS_FAILED;
    cmemp_slab_init(&slab->slab, metadata, backing, flags, (uint64_t)object_size + kHeader, (uint32_t)kHeader);
    cmemp_lock_init(&slab->lock);
    slab->ctx = ctx;
    return DRV_STATUS_OK;
}

void cmem_hmem_slab_term(cmem_hmem_slab *slab)
{
    cmem_subhoard_binding *metadata = slab->slab.metadata_binding;
    cmem_subhoard_binding *backing = slab->slab.backing_binding;
    cmemp_slab_term(&slab->slab);
    cmemp_subhoard_release(backing);
    cmemp_subhoard_release(metadata);
}

void *cmem_hmem_slab_alloc(cmem_hmem_slab *slab)
{
    note_activity(slab->ctx);
    uint64_t address;
    cmemp_lock_take(&slab->lock);
    cmemp_slab_slot *slot = cmemp_slab_alloc_inline(&slab->slab, &address);
    cmemp_lock_give(&slab->lock);
    if (!slot)
        return NULL;
    void *ptr = (void *)(uintptr_t)(address + kHeader);
    write_header(ptr, slot);
    return ptr;
}

void cmem_hmem_slab_free(void *ptr)
{
    if (!ptr)
        return;
    cmemp_slab_slot *slot = (cmemp_slab_slot *)read_header(ptr);
    cmemp_slab *algorithm = slot->page->slab;
    cmem_hmem_slab *slab = CMEMP_CONTAINER(algorithm, cmem_hmem_slab, slab);
    note_activity(slab->ctx);
    cmemp_lock_take(&slab->lock);
    cmemp_slab_free_inline(algorithm, slot);
    cmemp_lock_give(&slab->lock);
}

void cmem_hmem_slab_reset(cmem_hmem_slab *slab)
{
    note_activity(slab->ctx);
    cmemp_lock_take(&slab->lock);
    cmemp_slab_reset(&slab->slab);
    cmemp_lock_give(&slab->lock);
}

/* ---- slab cache ---- */

void cmem_hmem_slab_cache_init(cmem_hmem_slab_cache *cache, cmem_hmem_slab *slab)
{
    cache->slab = slab;
    cmemp_lock_init(&cache->lock);
    cache->count = 0;
    cache->keep = 0;
    cache->kept_count = 0;
    cache->kept = NULL;
}

/* Kept objects go in chunks of half an array: the chunk's first object holds the next chunk and the other
 * objects' addresses, so a refill reads one object, not a chain through every one. */
constexpr uint32_t kChunkObjects = CMEM_HMEM_SLAB_CACHE_OBJECTS / 2;

void cmem_hmem_slab_cache_set_keep(cmem_hmem_slab_cache *cache, uint32_t objects)
{
    uint64_t object_size = (1ull << cache->slab->slab.slot_exp) - cache->slab->slab.slack - kHeader;
    cache->keep = object_size >= kChunkObjects * sizeof(void *) ? objects : 0;
}

void *cmem_hmem_slab_cache_alloc(cmem_hmem_slab_cache *cache)
{
    if (cache->count == 0) {
        /* A kept chunk first; the slab only when none is left. */
        if (void *chunk = cache->kept) {
            memcpy(&cache->kept, chunk, sizeof(void *));
            cache->objects[0] = chunk;
            memcpy(&cache->objects[1], (char *)chunk + sizeof(void *), (kChunkObjects - 1) * sizeof(void *));
            cache->count = kChunkObjects;
            cache->kept_count -= kChunkObjects;
        }
        if (cache->count == 0)
            cache->count = slab_alloc_batch(cache->slab, cache->objects, CMEM_HMEM_SLAB_CACHE_OBJECTS / 2);
        if (cache->count == 0)
            return NULL;
    }
    return cache->objects[--cache->count];
}

void cmem_hmem_slab_cache_free(cmem_hmem_slab_cache *cache, void *ptr)
{
    if (!ptr)
        return;
    cmem_hmem_slab *slab = slab_of_object(ptr);
    if (slab != cache->slab) {
        slab_free_batch(slab, &ptr, 1);
        return;
    }
    if (cache->count == CMEM_HMEM_SLAB_CACHE_OBJECTS) {
        /* The older half goes back: the newer objects are the ones still warm in this owner's cache lines. */
        constexpr uint32_t kHalf = CMEM_HMEM_SLAB_CACHE_OBJECTS / 2;
        if (cache->kept_count + kHalf <= cache->keep) {
            void *chunk = cache->objects[0];
            memcpy(chunk, &cache->kept, sizeof(void *));
            memcpy((char *)chunk + sizeof(void *), &cache->objects[1], (kChunkObjects - 1) * sizeof(void *));
            cache->kept = chunk;
            cache->kept_count += kHalf;
        } else {
            slab_free_batch(slab, cache->objects, kHalf);
        }
        memmove(cache->objects, cache->objects + kHalf, kHalf * sizeof cache->objects[0]);
        cache->count = kHalf;
    }
    cache->objects[cache->count++] = ptr;
}

void cmem_hmem_slab_cache_flush(cmem_hmem_slab_cache *cache)
{
    if (cache->count)
        slab_free_batch(cache->slab, cache->objects, cache->count);
    cache->count = 0;
    /* The kept objects go back a chunk at a time. */
    while (void *chunk = cache->kept) {
        memcpy(&cache->kept, chunk, sizeof(void *));
        cache->objects[0] = chunk;
        memcpy(&cache->objects[1], (char *)chunk + sizeof(void *), (kChunkObjects - 1) * sizeof(void *));
        slab_free_batch(cache->slab, cache->objects, kChunkObjects);
    }
    cache->kept_count = 0;
}

void *cmem_hmem_slab_cache_alloc_locked(cmem_hmem_slab_cache *cache)
{
    cmemp_lock_take(&cache->lock);
    void *ptr = cmem_hmem_slab_cache_alloc(cache);
    cmemp_lock_give(&cache->lock);
    return ptr;
}

void cmem_hmem_slab_cache_free_locked(cmem_hmem_slab_cache *cache, void *ptr)
{
    if (!ptr)
        return;
    cmemp_lock_take(&cache->lock);
    cmem_hmem_slab_cache_free(cache, ptr);
    cmemp_lock_give(&cache->lock);
}

/* ---- linear ---- */

int cmem_hmem_linear_init(cmem_hmem_linear *linear, cctx_context *ctx, uint32_t chunk_exp, cmem_mem_flags flags)
{
    note_activity(ctx);
    cmem_subhoard_binding *metadata, *backing;
    if (retain_bindings(ctx, flags, linear, &metadata, &backing) != 0)
        return DRV_STATUS_FAILED;
    cmemp_linear_init(&linear->linear, metadata, backing, flags, chunk_exp);
    cmemp_lock_init(&linear->lock);
    linear->ctx = ctx;
    return DRV_STATUS_OK;
}

void cmem_hmem_linear_term(cmem_hmem_linear *linear)
{
    note_activity(linear->ctx);
    cmem_subhoard_binding *metadata = cmemp_linear_get_metadata_binding(&linear->linear);
    cmem_subhoard_binding *backing = linear->linear.backing_binding;
    cmemp_linear_term(&linear->linear);
    cmemp_subhoard_release(backing);
    cmemp_subhoard_release(metadata);
}

void *cmem_hmem_linear_alloc(cmem_hmem_linear *linear, uint32_t size, uint32_t align_exp)
{
    note_activity(linear->ctx);
    cmemp_lock_take(&linear->lock);
    uint64_t address = cmemp_linear_alloc_inline(&linear->linear, size, align_exp);
    cmemp_lock_give(&linear->lock);
    return (void *)(uintptr_t)address;
}

void cmem_hmem_linear_reset(cmem_hmem_linear *linear)
{
    note_activity(linear->ctx);
    cmemp_lock_take(&linear->lock);
    cmemp_linear_reset(&linear->linear);
    cmemp_lock_give(&linear->lock);
}

cmem_hmem_linear_pin *cmem_hmem_linear_pin_new(cmem_hmem_linear *linear)
{
    note_activity(linear->ctx);
    cmemp_lock_take(&linear->lock);
    cmemp_linear_pin *pin = cmemp_linear_pin_new(&linear->linear);
    cmemp_lock_give(&linear->lock);
    return pin;
}

int cmem_hmem_linear_pin_delete(cmem_hmem_linear_pin *pin)
{
    if (!pin)
        return 0;
    cmemp_linear *algorithm = cmemp_linear_get_allocator(pin);
    cmem_hmem_linear *linear = CMEMP_CONTAINER(algorithm, cmem_hmem_linear, linear);
    note_activity(linear->ctx);
    cmemp_lock_take(&linear->lock);
    cmemp_linear_pin_delete(algorithm, pin);
    cmemp_lock_give(&linear->lock);
    return 1;
}

/* ---- chain ---- */

int cmem_hmem_chain_init(cmem_hmem_chain *chain, cctx_context *ctx, uint32_t segment_exp, cmem_mem_flags flags,
                         cmem_hmem_chain_record **first_chain)
{
    note_activity(ctx);
    cmem_subhoard_binding *metadata, *backing;
    if (retain_bindings(ctx, flags, chain, &metadata, &backing) != 0)
        return DRV_STATUS_FAILED;
    if (cmemp_chain_init(&chain->chain, metadata, backing, segment_exp, flags, first_chain) != 0) {
        cmemp_subhoard_release(backing);
        cmemp_subhoard_release(metadata);
        return DRV_STATUS_FAILED;
    }
    chain->ctx = ctx;
    return DRV_STATUS_OK;
}

void cmem_hmem_chain_term(cmem_hmem_chain *chain)
{
    note_activity(chain->ctx);
    cmem_subhoard_binding *metadata = chain->chain.records.metadata_binding;
    cmem_subhoard_binding *backing = chain->chain.backing_binding;
    cmemp_chain_term(&chain->chain);
    cmemp_subhoard_release(backing);
    cmemp_subhoard_release(metadata);
}

uintptr_t cmem_hmem_chain_alloc(cmem_hmem_chain *chain, uint32_t size, uint32_t align_exp)
{
    note_activity(chain->ctx);
    return (uintptr_t)cmemp_chain_alloc(&chain->chain, size, align_exp);
}

cmem_hmem_chain_record *cmem_hmem_chain_new(cmem_hmem_chain *chain)
{
    note_activity(chain->ctx);
    return cmemp_chain_new(&chain->chain);
}

void cmem_hmem_chain_delete(cmem_hmem_chain_record *record)
{
    if (!record)
        return;
    cmem_hmem_chain *chain = CMEMP_CONTAINER(record->allocator, cmem_hmem_chain, chain);
    note_activity(chain->ctx);
    cmemp_chain_delete(record);
}

cmem_hmem_chain_record *cmem_hmem_chain_reset(cmem_hmem_chain *chain, cmem_hmem_chain_record **new_chain)
{
    note_activity(chain->ctx);
    return cmemp_chain_reset(&chain->chain, new_chain);
}

uint32_t cmem_hmem_chain_used_bytes(cmem_hmem_chain_record *record)
{
    cmem_hmem_chain *chain = CMEMP_CONTAINER(record->allocator, cmem_hmem_chain, chain);
    note_activity(chain->ctx);
    return cmemp_chain_used_bytes(record);
}

void *cmem_zeroed_malloc(size_t size)
{
    void *block = malloc(size);
    if (!block)
        return NULL;
    /* The empty statement hides the block's origin from the optimiser, which would otherwise fold malloc and the
     * zeroing back into calloc. */
    __asm__ volatile("" : "+r"(block));
    memset(block, 0, size);
    return block;
}

} // extern "C"
