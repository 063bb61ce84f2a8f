/*
 * The object model's start-up step and its allocators: the editor slab, one host heap for every object block,
 * and one GPU heap per heap class made on first use.
 */
#include "cctx_context.h"
#include "cobjp_object.h"
#include "cutils_histogram.h"

namespace {

/* Empty slab pages stay for the next editors: editors are opened and closed around every CPU access. */
constexpr cmem_mem_flags kEditorSlabFlags = CMEM_FLAG_RETAIN;
/* Host heap of object blocks: 512-byte smallest chunks, default flags. */
constexpr uint32_t kHostHeapChunkExp = 9;
/* GPU heaps: 256 KiB smallest chunks; their allocations are counted by the kinds in their own channels, so the
 * heaps themselves carry channel 15 (none). */
constexpr uint32_t kGpuHeapChunkExp = 18;
constexpr cmem_mem_flags kGpuHeapChannelNone = (cmem_mem_flags)CMEM_CHANNEL_NONE << CMEM_FLAG_CHANNEL_SHIFT;

// Adapts the host heap to the map's allocator signature. Larger sizes are refused because the cast
// would cut them: 2^32 + 16 would become a request for 16 bytes.
void *host_heap_alloc(void *user_data, size_t size)
{
    if (size > UINT32_MAX)
        return NULL;
    return cmem_hmem_heap_alloc(static_cast<cmem_hmem_heap *>(user_data), (uint32_t)size);
}

bool allocators_init(cctx_context *ctx)
{
    cobj_context *cobj = &ctx->cobj;
    if (cmem_hmem_heap_init(&cobj->host_heap, ctx, kHostHeapChunkExp, 0) != 0)
        return false;
    if (osup_d_mutex_init(&cobj->heap_lock) != 0) {
        cmem_hmem_heap_term(&cobj->host_heap);
        return false;
    }
    // The map takes its memory from the host heap, so that heap must be set up before it and torn
    // down after it.
    cutils_ptr_map_init(&cobj->heaps, &cobj->host_heap, host_heap_alloc, cmem_hmem_heap_free);
    for (cobj_class_heap *&slot : cobj->heap_cache)
        slot = NULL;
    return true;
}

void allocators_term(cctx_context *ctx)
{
    cobj_context *cobj = &ctx->cobj;
    cutils_ptr_map_iter iter;
    cutils_ptr_map_iter_init(&iter, &cobj->heaps);
    const void *key;
    void *value;
    // Each heap made by find_or_make_heap is in the map exactly once, so this walk ends them all;
    // the cache holds only second pointers to them.
    while (cutils_ptr_map_iter_next(&iter, &key, &value) == DRV_STATUS_OK) {
        cobj_class_heap *made = static_cast<cobj_class_heap *>(value);
        cmem_heap_term(&made->heap);
        cmem_hmem_heap_free(made);
    }
    for (cobj_class_heap *&slot : cobj->heap_cache)
        slot = NULL;
    cutils_ptr_map_term(&cobj->heaps);
    osup_d_mutex_term(&cobj->heap_lock);
    cmem_hmem_heap_term(&cobj->host_heap);
}

// Folds higher bits of the class into the slot number: 9 gives 9 ^ 1 = 8 before the modulo.
// Different classes can share a slot, so a reader must compare heap_class as well.
uint32_t cache_slot(uint32_t heap_class)
{
    return (heap_class ^ heap_class >> 3 ^ heap_class >> 12 ^ heap_class >> 20) % COBJ_HEAP_CACHE_SLOTS;
}

// The caller must hold heap_lock; otherwise two threads could both miss the lookup and make two
// heaps for one class.
drv_status find_or_make_heap(cobj_class_heap **heap, cctx_context *ctx, uint32_t heap_class)
{
    cobj_context *cobj = &ctx->cobj;
    const void *key = reinterpret_cast<const void *>((uintptr_t)heap_class);
    void *found = NULL;
    if (cutils_ptr_map_get(&cobj->heaps, key, &found) == DRV_STATUS_OK) {
        *heap = static_cast<cobj_class_heap *>(found);
        return DRV_STATUS_OK;
    }
    cobj_class_heap *made = static_cast<cobj_class_heap *>(cmem_hmem_heap_alloc(&cobj->host_heap, sizeof *made));
    if (!made)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    int status = cmem_heap_init(&made->heap, ctx, kGpuHeapChunkExp, heap_class | kGpuHeapChannelNone);
    if (status != 0) {
        cmem_hmem_heap_free(made);
        return (drv_status)status;
    }
    made->heap_class = heap_class;
    drv_status inserted = cutils_ptr_map_insert(&cobj->heaps, key, made);
    // A heap outside the map would not be found by allocators_term, so it is undone here.
    if (inserted != DRV_STATUS_OK) {
        cmem_heap_term(&made->heap);
        cmem_hmem_heap_free(made);
        return inserted;
    }
    *heap = made;
    return DRV_STATUS_OK;
}

} // namespace

extern "C" {

// Returns 1 on success and 0 on failure, unlike the drv_status functions, where 0 is success.
int cobj_context_init(cctx_context *ctx)
{
    if (cmem_hmem_slab_init(&ctx->cobj.editor_slab, ctx, sizeof(cobj_editor), kEditorSlabFlags) != 0)
        return 0;
    if (!allocators_init(ctx)) {
        cmem_hmem_slab_term(&ctx->cobj.editor_slab);
        return 0;
    }
    return 1;
}

void cobj_context_term(cctx_context *ctx)
{
    allocators_term(ctx);
    cmem_hmem_slab_term(&ctx->cobj.editor_slab);
}

// Channels without a histogram and zero sizes are skipped for adding and subtracting alike, which
// keeps the two balanced.
void cobjp_count_memory(cctx_context *ctx, uint32_t channel, uint64_t size, bool add)
{
    cutils_histogram *histogram = cctx_memory_channel_histogram(ctx, channel);
    if (!histogram || size == 0)
        return;
    if (add)
        cutils_histogram_add(histogram, size);
    else
        cutils_histogram_sub(histogram, size);
}

drv_status cobjp_allocators_get_heap(cmem_heap **heap, cctx_context *ctx, uint32_t heap_class)
{
    cobj_class_heap **slot = &ctx->cobj.heap_cache[cache_slot(heap_class)];
    // Pairs with the release store below: a thread that sees the pointer also sees the finished
    // heap and its class, so a hit needs no lock. The entry stays valid because heaps are ended
    // only in allocators_term.
    cobj_class_heap *cached = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (cached && cached->heap_class == heap_class) {
        *heap = &cached->heap;
        return DRV_STATUS_OK;
    }
    *heap = NULL;
    cobj_class_heap *found = NULL;
    // A miss, or a slot held by another class, goes through the map under the lock. The slot is
    // then overwritten, but the displaced heap remains in the map.
    osup_mutex_lock(&ctx->cobj.heap_lock);
    drv_status status = find_or_make_heap(&found, ctx, heap_class);
    if (status == DRV_STATUS_OK)
        __atomic_store_n(slot, found, __ATOMIC_RELEASE);
    osup_mutex_unlock(&ctx->cobj.heap_lock);
    if (status == DRV_STATUS_OK)
        *heap = &found->heap;
    return status;
}

} // extern "C"
