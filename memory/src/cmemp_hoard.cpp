/*
 * The memory hoard.
 *
 * Backing memory that an allocator gives back is not returned at once: the block is kept in its subhoard,
 * sorted by size, for the next request of a similar size, and its committed bytes count as surplus. CPU
 * mappings nobody holds stay in a cache. The purge thread trims both, slowly while the context is busy and
 * a quarter at a time once it has been idle for three steps in a row.
 */
#include "cmemp_hoard.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "cctx_context.h"
#include "cmem_hmem.h"
#include "cmemp_backing.h"
#include "cmemp_util.h"
#include "cutils_histogram.h"
#include "drv_status.h"

namespace {

// Even a map of a few bytes aims for a window this wide, so that neighbouring maps find it again.
constexpr uint64_t kMinMapping = 32 * 1024;
constexpr uint64_t kBusySurplusSlack = 16ull * 1024 * 1024;
constexpr uint64_t kBusyCachedSlack = 128ull * 1024 * 1024;
constexpr uint32_t kIdleStepsBeforeDecay = 3;
constexpr useconds_t kPurgePacingUs = 100000;
constexpr uint32_t kHashMultiplier = 0x9e406cb5u;

/* Purge steps in a row that saw no activity, over every hoard of the process. Hoards purge under their own
 * mutexes, so the count is read and written atomically. */
uint32_t g_idle_steps;

// Counts idle purge steps up to three and stays there; any activity sets the count back to 0.
// Steps that see activity 0, 0, 0, 0, 5 return 1, 2, 3, 3, 0, so decay goes on for as long as the
// idleness lasts.
uint32_t idle_steps_after(uint32_t activity)
{
    if (activity) {
        __atomic_store_n(&g_idle_steps, 0u, __ATOMIC_RELAXED);
        return 0;
    }
    uint32_t steps = __atomic_load_n(&g_idle_steps, __ATOMIC_RELAXED);
    if (steps < kIdleStepsBeforeDecay)
        __atomic_store_n(&g_idle_steps, ++steps, __ATOMIC_RELAXED);
    return steps;
}

/* Host memory: malloc'd blocks, committed in full, mapped at their own address. */
int host_allocate(cctx_context *, cmem_backing_block *block, uint64_t *commit, cmem_mem_flags)
{
    // Matters where size_t is narrower than 64 bits: the cast below would cut the size and malloc
    // would return a block that is too short.
    if (block->reserved > SIZE_MAX)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    void *ptr = malloc((size_t)block->reserved);
    if (!ptr)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    block->address = (uintptr_t)ptr;
    block->committed = block->reserved;
    *commit = block->reserved;
    return DRV_STATUS_OK;
}

// Host blocks neither grow nor shrink. Whatever size is asked, the full reservation is reported,
// and the callers take that as the new commitment.
int host_commit(cctx_context *, cmem_backing_block *block, uint64_t *size)
{
    *size = block->reserved;
    return DRV_STATUS_OK;
}

int host_query(cctx_context *, cmem_backing_block *block, uint64_t *committed)
{
    *committed = block->reserved;
    return DRV_STATUS_OK;
}

void host_free(cctx_context *, cmem_backing_block *block)
{
    free((void *)(uintptr_t)block->address);
}

int host_map(cctx_context *, cmem_backing_block *block, cmem_mapping *mapping)
{
    mapping->cpu = (void *)(uintptr_t)block->address;
    mapping->offset = 0;
    mapping->length = block->reserved;
    return DRV_STATUS_OK;
}

void host_unmap(cctx_context *, cmem_mapping *) {}

void host_sync(cctx_context *, cmem_mapping *, void *, uint64_t) {}

// The two NULL entries are the alias operations, which is why cmemp_hoardp_view_new refuses host
// memory. The last 0 is the cache line exponent, so host bindings get no granule.
const cmemp_backing_ops host_ops = {
    host_allocate, host_commit, host_query, host_free, NULL, NULL,
    host_map, host_unmap, host_sync, host_sync, 0,
};

/* Operations by backing kind. Kind 3 has none. */
const cmemp_backing_ops *backing_ops[CMEM_BACKING_KIND_COUNT] = {
    &host_ops, &cmemp_gpu_same_va_ops, &cmemp_gpu_mapped_ops, NULL, &cmemp_gpu_mapped_ops,
};

// The unsigned cast also sends negative kinds out of range. A null result means the kind has no
// backing, which cmemp_subhoard_acquire checks before it makes a subhoard; later callers use the
// result unchecked.
const cmemp_backing_ops *ops_of(cmem_backing_kind kind)
{
    return (unsigned)kind < CMEM_BACKING_KIND_COUNT ? backing_ops[kind] : NULL;
}

/* Hoard records come from malloc with their byte count in front, counted in channel 0 while they live; they are
 * made at every context, so they come from malloc's per-thread cache (cmem_zeroed_malloc), not from calloc. */
constexpr size_t kRecordHeader = 16;

void count_record(cmem_hoard *hoard, size_t total, bool live)
{
    if (cutils_histogram *h = cctx_memory_channel_histogram(hoard->ctx, CCTX_MEMORY_CHANNEL_UNNAMED)) {
        if (live)
            cutils_histogram_add(h, total);
        else
            cutils_histogram_sub(h, total);
    }
}

// Returns zeroed memory, and callers rely on that for the links, counters and pointers they do not
// set. A 100-byte record takes 116 bytes: the total goes into the first bytes of the header and
// the caller gets the address 16 bytes further on, which keeps malloc's 16-byte alignment.
void *record_alloc(cmem_hoard *hoard, size_t size)
{
    size_t total = size + kRecordHeader;
    char *raw = (char *)cmem_zeroed_malloc(total);
    if (!raw)
        return NULL;
    memcpy(raw, &total, sizeof total);
    count_record(hoard, total, true);
    return raw + kRecordHeader;
}

void record_free(cmem_hoard *hoard, void *record)
{
    // Null is accepted so that error paths can free a record that was never made, as
    // cmemp_hoardp_view_new does with its view.
    if (!record)
        return;
    char *raw = (char *)record - kRecordHeader;
    size_t total;
    memcpy(&total, raw, sizeof total);
    count_record(hoard, total, false);
    free(raw);
}

/* Every heap and slab of a context retains two bindings and gives them back with the context, a dozen or more
 * records of one size at a time: up to this many freed ones wait in the hoard (counted as freed) for the next. */
constexpr uint32_t kSpareBindings = 64;
// Has to equal the total that record_alloc stores for a binding, since spares are counted in and
// out with this constant while record_free uses the stored total.
constexpr size_t kBindingRecordBytes = sizeof(cmem_subhoard_binding) + kRecordHeader;

/* Called with the hoard's mutex held, as binding_free. */
cmem_subhoard_binding *binding_alloc(cmem_hoard *hoard)
{
    void *spare = hoard->spare_bindings;
    if (!spare)
        return (cmem_subhoard_binding *)record_alloc(hoard, sizeof(cmem_subhoard_binding));
    // Spares form a stack linked through their own first bytes: the head moves to the pointer
    // stored in the record being taken. The size header in front of the record is not touched, so
    // record_free still works on it later.
    memcpy(&hoard->spare_bindings, spare, sizeof(void *));
    hoard->spare_binding_count--;
    // Clears the stack pointer and the fields of the previous use, so a reused binding starts out
    // zeroed like one from record_alloc.
    memset(spare, 0, sizeof(cmem_subhoard_binding));
    count_record(hoard, kBindingRecordBytes, true);
    return (cmem_subhoard_binding *)spare;
}

void binding_free(cmem_hoard *hoard, cmem_subhoard_binding *binding)
{
    if (hoard->spare_binding_count == kSpareBindings) {
        record_free(hoard, binding);
        return;
    }
    count_record(hoard, kBindingRecordBytes, false);
    memcpy(binding, &hoard->spare_bindings, sizeof(void *));
    hoard->spare_bindings = binding;
    hoard->spare_binding_count++;
}

void free_spare_bindings(cmem_hoard *hoard)
{
    while (void *spare = hoard->spare_bindings) {
        memcpy(&hoard->spare_bindings, spare, sizeof(void *));
        // Goes straight to free, because binding_free already took these records out of the
        // histogram; record_free would subtract them twice.
        free((char *)spare - kRecordHeader);
    }
    hoard->spare_binding_count = 0;
}

// True for host memory and the two GPU kinds. External memory was not allocated by the hoard, so
// it stays out of committed_bytes and the histograms.
bool counts_commitment(cmem_backing_kind kind)
{
    return kind <= CMEM_BACKING_GPU_MAPPED;
}

/* Recomputes a block's surplus committed bytes and keeps the hoard's total and surplus list in line. */
void update_surplus(cmem_hoard *hoard, cmem_backing_block *block)
{
    // Has to run after a change of a block's owner, commitment, request, held mapping end or view
    // count, because the purge looks only at the stored surplus.
    uint64_t surplus = 0;
    if (block->owner) {
        if (block->kind <= CMEM_BACKING_NONE && block->view_count == 0) {
            // An owner needs what it asked for and what its held mappings reach, whichever is
            // larger. With 1024 KiB committed, 256 KiB requested and a held mapping up to 384 KiB,
            // the surplus is 640 KiB.
            uint64_t needed = cmemp_max_u64(block->requested, block->held_map_end);
            surplus = block->committed > needed ? block->committed - needed : 0;
        }
    } else if (counts_commitment(block->kind) && block->view_count == 0) {
        /* A free block that a view still shows stays committed and kept until the view goes. */
        surplus = block->committed;
    }
    // A block is on the list exactly while its surplus is not zero. One whose surplus merely
    // changes keeps its place, which keeps the list ordered by when the surplus began.
    if (surplus && !block->surplus)
        cutilsp_dlist_push_back(&hoard->surplus_list, &block->surplus_link);
    else if (!surplus && block->surplus)
        cutilsp_dlist_remove_item(&hoard->surplus_list, &block->surplus_link);
    hoard->surplus_bytes = hoard->surplus_bytes - block->surplus + surplus;
    block->surplus = surplus;
}

/* Wakes the purge thread when something is retained; every hoard entry point ends with this. */
void wake_purge_if_needed(cmem_hoard *hoard)
{
    // The pending mark allows one outstanding post at a time, so a burst of calls does not pile up
    // wake-ups. The purge thread clears it before its step. The mutex must be held, as these
    // fields are shared with that thread.
    if ((hoard->surplus_bytes || hoard->cached_map_bytes) && hoard->purge_started && !hoard->purge_wake_pending) {
        osup_sem_post(&hoard->purge_sem);
        hoard->purge_wake_pending = 1;
    }
}

void unlock_hoard(cmem_hoard *hoard)
{
    wake_purge_if_needed(hoard);
    osup_mutex_unlock(&hoard->mutex);
}

// Keeps the list in falling order of mapping end: with ends at 128 KiB and 64 KiB, one that ends
// at 96 KiB goes between them. An equal end goes in front of the older one.
void insert_mapping_sorted(cmem_backing_block *block, cmem_mapping *mapping)
{
    uint64_t end = mapping->offset + mapping->length;
    for (cutils_dlist_item *it = block->mappings.head; it; it = it->next) {
        cmem_mapping *other = CMEMP_CONTAINER(it, cmem_mapping, block_link);
        if (other->offset + other->length <= end) {
            cutilsp_dlist_insert_before(&block->mappings, &mapping->block_link, it);
            return;
        }
    }
    cutilsp_dlist_push_back(&block->mappings, &mapping->block_link);
}

// Mapping only ever raises held_map_end, so after the last holder of a mapping leaves, the end has
// to be found again from the mappings still held. Cached mappings do not count, which lets the
// memory behind them be trimmed.
void recompute_held_end(cmem_backing_block *block)
{
    uint64_t end = 0;
    for (cutils_dlist_item *it = block->mappings.head; it; it = it->next) {
        cmem_mapping *m = CMEMP_CONTAINER(it, cmem_mapping, block_link);
        if (m->holders)
            end = cmemp_max_u64(end, m->offset + m->length);
    }
    block->held_map_end = end;
}

/* Unmaps and frees one mapping of a block (held or not). */
void destroy_mapping(cmem_hoard *hoard, cmem_mapping *mapping)
{
    cmem_backing_block *block = mapping->block;
    // A mapping without holders is in the cache and counted there; a held one is in its block's
    // list only, so it must not be unlinked from the cache.
    if (!mapping->holders) {
        cutilsp_dlist_remove_item(&hoard->mapping_cache, &mapping->cache_link);
        hoard->cached_map_bytes -= mapping->length;
    }
    ops_of(block->kind)->unmap(hoard->ctx, mapping);
    cutilsp_dlist_remove_item(&block->mappings, &mapping->block_link);
    hoard->mapped_bytes -= mapping->length;
    record_free(hoard, mapping);
}

// Sorted by rising reservation, so the first fit that find_free_block meets in a class is also the
// smallest there.
void insert_free_block(cmem_subhoard *subhoard, cmem_backing_block *block)
{
    cutils_dlist *list = &subhoard->free_blocks[cmemp_subhoard_size_class(block->reserved)];
    for (cutils_dlist_item *it = list->head; it; it = it->next) {
        if (CMEMP_CONTAINER(it, cmem_backing_block, free_link)->reserved >= block->reserved) {
            cutilsp_dlist_insert_before(list, &block->free_link, it);
            return;
        }
    }
    cutilsp_dlist_push_back(list, &block->free_link);
}

/* Gives a block's memory back for good. A free block leaves its size-class list first. */
/* A view can outlive a block of external memory, whose subhoard goes with its last binding: the view then
 * forgets the block (the kernel's alias keeps the memory it shows). */
void forget_block_in_views(cmem_hoard *hoard, cmem_backing_block *block)
{
    // view_count counts entries, not views: a block shown twice by one view holds two. The walk
    // clears each matching entry and can stop once the count is zero.
    for (cutils_dlist_item *it = hoard->views.head; it && block->view_count; it = it->next) {
        cmem_hoard_view *view = CMEMP_CONTAINER(it, cmem_hoard_view, link);
        for (uint32_t i = 0; i < view->count; ++i) {
            if (view->entries[i].block == block) {
                view->entries[i].block = NULL;
                block->view_count--;
            }
        }
    }
}

void destroy_block(cmem_hoard *hoard, cmem_backing_block *block)
{
    forget_block_in_views(hoard, block);
    // A block with no owner but with a subhoard is taken to be on that subhoard's free list.
    // Callers for which this does not hold must clear the subhoard first, as cmemp_hoard_term
    // does.
    if (!block->owner && block->subhoard)
        cutilsp_dlist_remove_item(&block->subhoard->free_blocks[cmemp_subhoard_size_class(block->reserved)],
                                  &block->free_link);
    if (block->surplus) {
        cutilsp_dlist_remove_item(&hoard->surplus_list, &block->surplus_link);
        hoard->surplus_bytes -= block->surplus;
        block->surplus = 0;
    }
    // Mappings go before the memory they show, while the block's kind and address are still there
    // for the unmap operation.
    while (block->mappings.head)
        destroy_mapping(hoard, CMEMP_CONTAINER(block->mappings.head, cmem_mapping, block_link));
    /* External memory belongs to whoever gave it; the hoard only forgets it. */
    if (block->kind != CMEM_BACKING_EXTERNAL)
        ops_of(block->kind)->free(hoard->ctx, block);
    if (counts_commitment(block->kind))
        hoard->committed_bytes -= block->committed;
    cutilsp_dlist_remove_item(&hoard->blocks, &block->hoard_link);
    record_free(hoard, block);
}

/* Releases cached mappings, oldest first, until at least `budget` bytes went. */
uint64_t release_cached_mappings(cmem_hoard *hoard, uint64_t budget)
{
    // Whole mappings go, so the result can exceed the budget: a budget of 100 KiB over mappings of
    // 64 KiB each releases two, 128 KiB. UINT64_MAX empties the cache.
    uint64_t released = 0;
    while (hoard->mapping_cache.head && released < budget) {
        cmem_mapping *m = CMEMP_CONTAINER(hoard->mapping_cache.head, cmem_mapping, cache_link);
        released += m->length;
        destroy_mapping(hoard, m);
    }
    return released;
}

/* Releases surplus memory, oldest surplus first, until at least `budget` surplus bytes went. */
uint64_t release_surplus(cmem_hoard *hoard, uint64_t budget)
{
    uint64_t released = 0;
    cutils_dlist_item *it = hoard->surplus_list.head;
    while (it && released < budget) {
        // Read before the block is handled, since destroying it frees the link and update_surplus
        // may unlink it.
        cutils_dlist_item *next = it->next;
        cmem_backing_block *block = CMEMP_CONTAINER(it, cmem_backing_block, surplus_link);
        uint64_t before = block->surplus;
        if (!block->owner) {
            destroy_block(hoard, block);
            released += before;
        } else {
            uint64_t needed = cmemp_max_u64(block->requested, block->held_map_end);
            // Cached mappings that reach past the needed end are removed before the commitment
            // shrinks; otherwise they would show memory that is no longer there. Held ones cannot
            // reach past it, because held_map_end is part of the needed size.
            for (cutils_dlist_item *mi = block->mappings.head; mi;) {
                cmem_mapping *m = CMEMP_CONTAINER(mi, cmem_mapping, block_link);
                mi = mi->next;
                if (!m->holders && m->offset + m->length > needed)
                    destroy_mapping(hoard, m);
            }
            uint64_t size = needed;
            const cmemp_backing_ops *ops = ops_of(block->kind);
            // The backing may settle on more than was asked. Only a real reduction is booked, and
            // a failure leaves the block and its surplus as they were.
            if (ops->commit(hoard->ctx, block, &size) == 0 && size < block->committed) {
                cutils_histogram *h = block->owner->histogram;
                if (h && counts_commitment(block->kind)) {
                    cutils_histogram_sub(h, block->committed);
                    cutils_histogram_add(h, size);
                }
                hoard->committed_bytes -= block->committed - size;
                block->committed = size;
            }
            update_surplus(hoard, block);
            // Counts what actually went. With 1024 KiB committed, 300 KiB needed and a backing
            // that stops at 512 KiB, the surplus falls from 724 to 212 KiB and 512 KiB count as
            // released. The loop then moves on, so a remainder that cannot be trimmed does not
            // hold it up.
            released += before - block->surplus;
        }
        it = next;
    }
    return released;
}

void release_everything_retained(cmem_hoard *hoard)
{
    release_cached_mappings(hoard, UINT64_MAX);
    release_surplus(hoard, UINT64_MAX);
}

// Makes a block without an owner and on no free list. The caller must set the owner under the same
// lock, since a block without one is treated as free. The histogram is left to the caller too.
cmem_backing_block *new_block(cmem_subhoard_binding *binding, uint64_t commit, uint64_t reserved)
{
    cmem_hoard *hoard = binding->subhoard->hoard;
    const cmemp_backing_ops *ops = ops_of(binding->kind);
    cmem_backing_block *block = (cmem_backing_block *)record_alloc(hoard, sizeof *block);
    if (!block)
        return NULL;
    block->kind = binding->kind;
    block->subhoard = binding->subhoard;
    block->reserved = reserved;
    block->size_exp = (uint8_t)cmemp_log2_ceil(reserved);
    uint64_t c = commit;
    if (ops->allocate(hoard->ctx, block, &c, binding->subhoard->flags) != 0) {
        record_free(hoard, block);
        return NULL;
    }
    // The backing reports through c what it committed, which can differ from the request; host
    // memory commits the whole reservation.
    block->committed = c;
    cutilsp_dlist_push_back(&hoard->blocks, &block->hoard_link);
    hoard->committed_bytes += block->committed;
    return block;
}

cmem_backing_block *find_free_block(cmem_subhoard *subhoard, uint64_t commit, uint64_t reserved)
{
    // Looks in the request's own class and the one above. For 80 KiB these are class 5, over 64 up
    // to 128 KiB, and class 6, up to 256 KiB. The own class can hold blocks that are too small,
    // hence the check of each block.
    uint32_t k = cmemp_subhoard_size_class(reserved);
    for (uint32_t cls = k; cls <= k + 1 && cls < CMEM_SUBHOARD_SIZE_CLASSES; ++cls) {
        for (cutils_dlist_item *it = subhoard->free_blocks[cls].head; it; it = it->next) {
            cmem_backing_block *b = CMEMP_CONTAINER(it, cmem_backing_block, free_link);
            if (b->reserved >= reserved && b->committed >= commit)
                return b;
        }
    }
    return NULL;
}

uint32_t bucket_of(cmem_mem_flags flags)
{
    // Masks the flags first, so flags that differ only outside the mask share a bucket, and
    // acquiring and destroying compute the same one. The final mask needs a power-of-two bucket
    // count.
    return (uint32_t)((flags & CMEM_FLAG_SUBHOARD_MASK) * kHashMultiplier) & (CMEM_HOARD_BUCKETS - 1);
}

void destroy_subhoard(cmem_hoard *hoard, cmem_subhoard *subhoard)
{
    // Bindings still in place are freed here and become invalid for their holders. Blocks that are
    // still owned are not touched; they stay in the hoard's block list.
    while (subhoard->bindings.head) {
        cmem_subhoard_binding *b = CMEMP_CONTAINER(subhoard->bindings.head, cmem_subhoard_binding, link);
        cutilsp_dlist_remove_item(&subhoard->bindings, &b->link);
        record_free(hoard, b);
    }
    subhoard->binding_count = 0;
    for (uint32_t cls = 0; cls < CMEM_SUBHOARD_SIZE_CLASSES; ++cls)
        while (subhoard->free_blocks[cls].head)
            destroy_block(hoard, CMEMP_CONTAINER(subhoard->free_blocks[cls].head, cmem_backing_block, free_link));
    // Only these two kinds are entered in the hash table, so only they have a chain to leave.
    if (subhoard->kind == CMEM_BACKING_GPU_SAME_VA || subhoard->kind == CMEM_BACKING_GPU_MAPPED) {
        cmem_subhoard **slot = &hoard->buckets[bucket_of(subhoard->flags)];
        while (*slot && *slot != subhoard)
            slot = &(*slot)->hash_next;
        if (*slot)
            *slot = subhoard->hash_next;
    }
    cutilsp_dlist_remove_item(&hoard->subhoards, &subhoard->link);
    // The host subhoard is a member of the hoard itself and has no record of its own to free.
    if (subhoard != &hoard->host_subhoard)
        record_free(hoard, subhoard);
}

// Links the subhoard into the hoard but not into the hash table; cmemp_subhoard_acquire does that
// for the kinds that are shared.
cmem_subhoard *new_subhoard(cmem_hoard *hoard, cmem_backing_kind kind, cmem_mem_flags flags)
{
    cmem_subhoard *subhoard = (cmem_subhoard *)record_alloc(hoard, sizeof *subhoard);
    if (!subhoard)
        return NULL;
    subhoard->hoard = hoard;
    subhoard->kind = kind;
    subhoard->flags = flags & CMEM_FLAG_SUBHOARD_MASK;
    cutilsp_dlist_push_back(&hoard->subhoards, &subhoard->link);
    return subhoard;
}

void delete_view_locked(cmem_hoard *hoard, cmem_hoard_view *view)
{
    cutilsp_dlist_remove_item(&hoard->views, &view->link);
    for (uint32_t i = 0; i < view->count; ++i) {
        // The entry is null where the caller gave no block or where forget_block_in_views cleared
        // it. For the others, lowering the count can turn a kept free block into surplus again, so
        // that the purge may take it.
        if (cmem_backing_block *block = view->entries[i].block) {
            block->view_count--;
            update_surplus(hoard, block);
        }
    }
    // The kind comes from the view and not from a block, because the blocks may be gone by now.
    ops_of(view->kind)->free_alias(hoard->ctx, &view->alias);
    record_free(hoard, view->entries);
    record_free(hoard, view);
}

void *purge_thread_main(void *arg)
{
    cmem_hoard *hoard = (cmem_hoard *)arg;
    osup_thread_setname("vesk-mem-purge");
    for (;;) {
        osup_sem_wait(&hoard->purge_sem);
        if (__atomic_load_n(&hoard->purge_quit, __ATOMIC_ACQUIRE))
            return NULL;
        // Spaces the steps at least 100 ms apart and lets several changes gather into one step. It
        // runs without the mutex, so allocators are not held up.
        usleep(kPurgePacingUs);
        osup_mutex_lock(&hoard->mutex);
        hoard->purge_wake_pending = 0;
        uint32_t seen = cmemp_hoardp_purge_step(hoard);
        // Subtracts only what the step saw, so activity noted meanwhile is kept: with 5 seen and 2
        // more added since, 2 remain for the next step. Storing zero would lose them.
        __atomic_fetch_sub(&hoard->ctx->cmem.activity, seen, __ATOMIC_RELAXED);
        // The thread wakes itself for as long as there was activity or something is retained.
        // Without this, a context that goes quiet would make no more calls and its memory would
        // never decay.
        if ((seen || hoard->surplus_bytes || hoard->cached_map_bytes) && !hoard->purge_wake_pending) {
            osup_sem_post(&hoard->purge_sem);
            hoard->purge_wake_pending = 1;
        }
        cctx_memory_state_changed(hoard->ctx);
        osup_mutex_unlock(&hoard->mutex);
    }
}

} // namespace

extern "C" {

// Class 0 takes sizes up to 4096 bytes, and each further class doubles the limit: 4097 to 8192
// bytes give class 1, 80 KiB gives 17 - 12 = 5. Larger sizes share the last class.
uint32_t cmemp_subhoard_size_class(uint64_t size)
{
    uint32_t exp = cmemp_log2_ceil(size);
    if (exp <= 12)
        return 0;
    return exp - 12 < CMEM_SUBHOARD_SIZE_CLASSES ? exp - 12 : CMEM_SUBHOARD_SIZE_CLASSES - 1;
}

// Returns 1 on success and 0 on failure, unlike the status codes used elsewhere here. The purge
// thread is not started.
int cmemp_hoard_init(cctx_context *ctx, cmem_hoard *hoard)
{
    memset(hoard, 0, sizeof *hoard);
    if (osup_d_mutex_init(&hoard->mutex) != 0)
        return 0;
    hoard->ctx = ctx;
    hoard->host_subhoard.hoard = hoard;
    hoard->host_subhoard.kind = CMEM_BACKING_HOST;
    // Host memory has its one subhoard from the start, with no flags set, so acquiring it cannot
    // fail.
    cutilsp_dlist_push_back(&hoard->subhoards, &hoard->host_subhoard.link);
    if (osup_sem_init(&hoard->purge_sem, 0) != 0) {
        osup_d_mutex_term(&hoard->mutex);
        return 0;
    }
    return 1;
}

void cmemp_hoard_term(cctx_context *ctx, cmem_hoard *hoard)
{
    // The purge thread uses this mutex and semaphore, so it has to be stopped before. Views go
    // first because blocks they show count no surplus and would be passed over by the release that
    // follows.
    osup_mutex_lock(&hoard->mutex);
    while (hoard->views.head)
        delete_view_locked(hoard, CMEMP_CONTAINER(hoard->views.head, cmem_hoard_view, link));
    release_everything_retained(hoard);
    while (hoard->subhoards.head)
        destroy_subhoard(hoard, CMEMP_CONTAINER(hoard->subhoards.head, cmem_subhoard, link));
    /* Blocks whose owner never gave them back are released with the hoard. */
    while (hoard->blocks.head) {
        cmem_backing_block *block = CMEMP_CONTAINER(hoard->blocks.head, cmem_backing_block, hoard_link);
        // The subhoards and their bindings are freed by now. Clearing both pointers keeps
        // destroy_block from reaching into a free list that no longer exists.
        block->owner = NULL;
        block->subhoard = NULL;
        destroy_block(hoard, block);
    }
    free_spare_bindings(hoard);
    osup_mutex_unlock(&hoard->mutex);
    osup_sem_term(&hoard->purge_sem);
    osup_d_mutex_term(&hoard->mutex);
}

cctx_context *cmemp_hoard_get_context(cmem_hoard *hoard)
{
    return hoard->ctx;
}

// Returns 1 only when this call started the thread; 0 means that it already runs or could not be
// created.
int cmemp_hoard_async_purge_start(cmem_hoard *hoard)
{
    osup_mutex_lock(&hoard->mutex);
    if (hoard->purge_started) {
        osup_mutex_unlock(&hoard->mutex);
        return 0;
    }
    __atomic_store_n(&hoard->purge_quit, 0u, __ATOMIC_RELEASE);
    hoard->purge_wake_pending = 0;
    if (osup_thread_create(&hoard->purge_thread, purge_thread_main, hoard) != 0) {
        osup_mutex_unlock(&hoard->mutex);
        return 0;
    }
    hoard->purge_started = 1;
    // Nothing posts before purge_started is set, so this first post covers whatever was retained
    // until now.
    osup_sem_post(&hoard->purge_sem);
    osup_mutex_unlock(&hoard->mutex);
    return 1;
}

void cmemp_hoard_async_purge_stop(cmem_hoard *hoard)
{
    osup_mutex_lock(&hoard->mutex);
    if (!hoard->purge_started) {
        osup_mutex_unlock(&hoard->mutex);
        return;
    }
    __atomic_store_n(&hoard->purge_quit, 1u, __ATOMIC_RELEASE);
    osup_sem_post(&hoard->purge_sem);
    // The mutex is released before the join, because the thread takes it in its step and could
    // otherwise never finish. The quit flag is set before the post, so the thread finds it on
    // waking.
    osup_mutex_unlock(&hoard->mutex);
    pthread_join(hoard->purge_thread, NULL);
    osup_mutex_lock(&hoard->mutex);
    // Cleared only after the join, so a start that comes in between returns 0 and does not create
    // a second thread.
    hoard->purge_started = 0;
    hoard->purge_wake_pending = 0;
    osup_mutex_unlock(&hoard->mutex);
}

cmem_subhoard *cmemp_subhoard_acquire(cmem_hoard *hoard, const cmem_subhoard_desc *desc)
{
    // No lock is needed: this subhoard is part of the hoard and is not replaced while the hoard
    // lives.
    if (desc->kind == CMEM_BACKING_HOST)
        return &hoard->host_subhoard;
    if (!ops_of(desc->kind))
        return NULL;
    osup_mutex_lock(&hoard->mutex);
    cmem_subhoard *subhoard = NULL;
    cmem_mem_flags flags = desc->flags & CMEM_FLAG_SUBHOARD_MASK;
    if (desc->kind == CMEM_BACKING_GPU_SAME_VA || desc->kind == CMEM_BACKING_GPU_MAPPED) {
        uint32_t bucket = bucket_of(flags);
        // GPU subhoards are shared: the same kind and the same masked flags give the same one,
        // with its kept blocks. The kind is compared too, since the bucket depends on the flags
        // alone.
        for (subhoard = hoard->buckets[bucket]; subhoard; subhoard = subhoard->hash_next)
            if (subhoard->kind == desc->kind && subhoard->flags == flags)
                break;
        if (!subhoard && (subhoard = new_subhoard(hoard, desc->kind, flags))) {
            subhoard->hash_next = hoard->buckets[bucket];
            hoard->buckets[bucket] = subhoard;
        }
    } else if (desc->kind == CMEM_BACKING_EXTERNAL && (desc->handle & ~0xfffull) != 0) {
        // External memory gets a subhoard of its own for each acquire, holding one block. The
        // handle's low 12 bits are not part of the address, and a handle with nothing above them
        // gives null.
        subhoard = new_subhoard(hoard, desc->kind, flags);
        cmem_backing_block *block =
            subhoard ? (cmem_backing_block *)record_alloc(hoard, sizeof *block) : NULL;
        if (block) {
            block->kind = CMEM_BACKING_EXTERNAL;
            block->subhoard = subhoard;
            block->reserved = block->committed = block->requested = desc->size;
            block->size_exp = (uint8_t)cmemp_log2_ceil(desc->size ? desc->size : 1);
            block->kernel_handle = desc->handle;
            block->address = desc->handle & ~0xfffull;
            cutilsp_dlist_push_back(&hoard->blocks, &block->hoard_link);
            // The block starts out free, so cmemp_subhoard_alloc hands it out by the usual search
            // for a kept block.
            insert_free_block(subhoard, block);
        } else if (subhoard) {
            destroy_subhoard(hoard, subhoard);
            subhoard = NULL;
        }
    }
    unlock_hoard(hoard);
    return subhoard;
}

cmem_subhoard *cmemp_subhoard_acquire_hmem(cmem_hoard *hoard)
{
    return &hoard->host_subhoard;
}

cmem_subhoard_binding *cmemp_subhoard_retain(cmem_subhoard *subhoard, cutils_histogram *histogram, void *owner)
{
    (void)owner;
    cmem_hoard *hoard = subhoard->hoard;
    osup_mutex_lock(&hoard->mutex);
    cmem_subhoard_binding *binding = binding_alloc(hoard);
    if (binding) {
        binding->kind = subhoard->kind;
        binding->flags = subhoard->flags;
        // The heap aligns its blocks to at least 2 to this power, so a cache line exponent of 6
        // gives 64-byte steps. Memory with neither flag needs no such granule.
        binding->granule_exp = (subhoard->flags & (CMEM_FLAG_CPU_CACHED | CMEM_FLAG_GPU_WRITE))
                                   ? ops_of(subhoard->kind)->cache_line_exp
                                   : 0;
        binding->histogram = histogram;
        binding->subhoard = subhoard;
        binding->ctx = hoard->ctx;
        cutilsp_dlist_push_back(&subhoard->bindings, &binding->link);
        subhoard->binding_count++;
    }
    unlock_hoard(hoard);
    return binding;
}

void cmemp_subhoard_release(cmem_subhoard_binding *binding)
{
    if (!binding)
        return;
    cmem_subhoard *subhoard = binding->subhoard;
    cmem_hoard *hoard = subhoard->hoard;
    osup_mutex_lock(&hoard->mutex);
    cutilsp_dlist_remove_item(&subhoard->bindings, &binding->link);
    subhoard->binding_count--;
    binding_free(hoard, binding);
    // An external subhoard ends with its last binding. Others stay for later users, along with the
    // free blocks they keep.
    if (subhoard->kind == CMEM_BACKING_EXTERNAL && subhoard->binding_count == 0)
        destroy_subhoard(hoard, subhoard);
    unlock_hoard(hoard);
}

cctx_context *cmemp_subhoard_get_context(cmem_subhoard_binding *binding)
{
    return binding->ctx;
}

cmem_backing_block *cmemp_subhoard_alloc(cmem_subhoard_binding *binding, uint64_t *commit, uint64_t reserved)
{
    cmem_subhoard *subhoard = binding->subhoard;
    cmem_hoard *hoard = subhoard->hoard;
    uint64_t c = cmemp_max_u64(*commit, CMEMP_HOARD_MIN_BLOCK);
    // The reservation is never below the commitment, even if the caller asked for more committed
    // than reserved.
    uint64_t r = cmemp_max_u64(cmemp_max_u64(reserved, CMEMP_HOARD_MIN_BLOCK), c);

    osup_mutex_lock(&hoard->mutex);
    cmem_backing_block *block = NULL;
    if (!(subhoard->flags & CMEM_FLAG_NO_REUSE)) {
        block = find_free_block(subhoard, c, r);
        /* A kept block more than twice the need is left for a larger request. */
        if (block && counts_commitment(subhoard->kind) && (block->reserved > 2 * r || block->committed > 2 * c))
            block = NULL;
        if (block) {
            cutilsp_dlist_remove_item(&subhoard->free_blocks[cmemp_subhoard_size_class(block->reserved)],
                                      &block->free_link);
            block->owner = binding;
        }
    }
    // External subhoards never make a block: once their single one is taken, the result is null
    // and *commit stays as it was.
    if (!block && counts_commitment(subhoard->kind)) {
        block = new_block(binding, c, r);
        if (!block) {
            // Kept memory may be what stands in the way, so all of it is given up before one more
            // try.
            release_everything_retained(hoard);
            block = new_block(binding, c, r);
        }
        if (block) {
            block->owner = binding;
            if (hoard->surplus_bytes)
                cmemp_hoardp_purge_step(hoard);
        }
    }
    if (block) {
        /* The owner is handed the block's whole commitment and may use all of it (a kept block can be committed
         * beyond the request), so none of it is surplus while the block is owned. */
        block->requested = block->committed;
        block->held_map_end = 0;
        update_surplus(hoard, block);
        if (binding->histogram && counts_commitment(block->kind))
            cutils_histogram_add(binding->histogram, block->committed);
        *commit = block->committed;
    }
    unlock_hoard(hoard);
    return block;
}

/* Brings a block's commitment to `size` through its backing, with the accounting. Hoard mutex held. */
static int commit_locked(cmem_hoard *hoard, cmem_subhoard_binding *binding, cmem_backing_block *block,
                         uint64_t *size)
{
    if (*size != block->committed) {
        // The backing changes this copy, so the caller's size and the block's accounting stay as
        // they were when it fails.
        uint64_t want = *size;
        int status = ops_of(block->kind)->commit(hoard->ctx, block, &want);
        if (status != 0)
            return status;
        if (binding && binding->histogram && counts_commitment(block->kind)) {
            // The histogram counts blocks by size, so a resized block is taken out under its old
            // size and entered under its new one.
            cutils_histogram_sub(binding->histogram, block->committed);
            cutils_histogram_add(binding->histogram, want);
        }
        if (counts_commitment(block->kind))
            hoard->committed_bytes = hoard->committed_bytes - block->committed + want;
        block->committed = want;
    }
    return DRV_STATUS_OK;
}

int cmemp_subhoard_commit(cmem_subhoard_binding *binding, cmem_backing_block *block, uint64_t *size)
{
    cmem_hoard *hoard = binding->subhoard->hoard;
    osup_mutex_lock(&hoard->mutex);
    uint64_t requested = *size;
    int status = commit_locked(hoard, binding, block, size);
    if (status == 0) {
        // A GPU block remembers what was asked: if 10000 bytes become 12288, then 2288 are
        // surplus. A host block cannot shrink, so its full commitment counts as requested;
        // otherwise it would show a surplus that no purge could release.
        block->requested = block->kind == CMEM_BACKING_HOST ? block->committed : requested;
        *size = block->committed;
        update_surplus(hoard, block);
    }
    unlock_hoard(hoard);
    return status;
}

int cmemp_subhoard_query(cmem_subhoard_binding *binding, cmem_backing_block *block, uint64_t *committed)
{
    cmem_hoard *hoard = binding->subhoard->hoard;
    osup_mutex_lock(&hoard->mutex);
    uint64_t now = 0;
    int status = ops_of(block->kind)->query(hoard->ctx, block, &now);
    // The backing's answer can differ from the recorded commitment; the histogram, the hoard's
    // total and the surplus are then brought in line with it.
    if (status == 0 && now != block->committed) {
        if (binding->histogram && counts_commitment(block->kind)) {
            cutils_histogram_sub(binding->histogram, block->committed);
            cutils_histogram_add(binding->histogram, now);
        }
        if (counts_commitment(block->kind))
            hoard->committed_bytes = hoard->committed_bytes - block->committed + now;
        block->committed = now;
        update_surplus(hoard, block);
    }
    *committed = status == 0 ? now : 0;
    unlock_hoard(hoard);
    return status;
}

void cmemp_subhoard_free(cmem_subhoard_binding *binding, cmem_backing_block *block)
{
    if (!block)
        return;
    cmem_hoard *hoard = binding->subhoard->hoard;
    osup_mutex_lock(&hoard->mutex);
    // Done while the binding is still at hand: a kept free block belongs to no owner's histogram,
    // and the next owner enters it again.
    if (binding->histogram && counts_commitment(block->kind))
        cutils_histogram_sub(binding->histogram, block->committed);
    for (cutils_dlist_item *it = block->mappings.head; it;) {
        cmem_mapping *m = CMEMP_CONTAINER(it, cmem_mapping, block_link);
        it = it->next;
        // The owner's holds end with the block. Moving the mapping into the cache also puts it in
        // the state that destroy_mapping expects of one without holders.
        if (m->holders) {
            m->holders = 0;
            cutilsp_dlist_push_back(&hoard->mapping_cache, &m->cache_link);
            hoard->cached_map_bytes += m->length;
        }
        /* Mappings of external memory are not kept once their block is free. */
        if (block->kind == CMEM_BACKING_EXTERNAL)
            destroy_mapping(hoard, m);
    }
    block->held_map_end = 0;
    // Cleared before update_surplus, which then counts the whole commitment of an unshown block as
    // surplus and so exposes it to the purge.
    block->owner = NULL;
    update_surplus(hoard, block);
    insert_free_block(binding->subhoard, block);
    unlock_hoard(hoard);
}

cmem_mapping *cmemp_subhoard_map(cmem_subhoard_binding *binding, cmem_backing_block *block, uint64_t offset,
                                 uint64_t length)
{
    cmem_hoard *hoard = binding->subhoard->hoard;
    // The order matters: the subtraction cannot wrap once the offset is known to be within the
    // reservation.
    if (offset > block->reserved || length > block->reserved - offset)
        return NULL;
    osup_mutex_lock(&hoard->mutex);
    cmem_mapping *mapping = NULL;
    for (cutils_dlist_item *it = block->mappings.head; it; it = it->next) {
        cmem_mapping *m = CMEMP_CONTAINER(it, cmem_mapping, block_link);
        // A mapping that covers the range serves it, whether held or cached, so several callers
        // can share one.
        if (m->offset <= offset && m->offset + m->length >= offset + length) {
            mapping = m;
            break;
        }
    }
    if (mapping) {
        if (!mapping->holders) {
            cutilsp_dlist_remove_item(&hoard->mapping_cache, &mapping->cache_link);
            hoard->cached_map_bytes -= mapping->length;
        }
    } else if ((mapping = (cmem_mapping *)record_alloc(hoard, sizeof *mapping))) {
        /* Mappings are made wide and kept after use, so that repeated maps cost no kernel call. */
        uint64_t window = cmemp_min_u64(cmemp_max_u64(length, kMinMapping), block->committed);
        uint64_t start = offset;
        if (window < length)
            window = length;
        // A window that would pass the committed end moves back to finish there. With 256 KiB
        // committed and a 32 KiB window, offset 240 KiB moves to 224 KiB.
        if (start + window > block->committed)
            start = block->committed > window ? block->committed - window : 0;
        mapping->block = block;
        mapping->offset = 0;
        // The mapping runs from the start of the block to the end of the window: offset 40 KiB
        // with a 32 KiB window maps 72 KiB. Later maps at lower offsets then find it.
        mapping->length = start + window;
        if (ops_of(block->kind)->map(hoard->ctx, block, mapping) != 0) {
            record_free(hoard, mapping);
            mapping = NULL;
        } else {
            insert_mapping_sorted(block, mapping);
            hoard->mapped_bytes += mapping->length;
            if (hoard->cached_map_bytes)
                cmemp_hoardp_purge_step(hoard);
        }
    }
    if (mapping) {
        mapping->holders++;
        // Keeps release_surplus from taking away memory that a caller can still reach through this
        // mapping.
        block->held_map_end = cmemp_max_u64(block->held_map_end, mapping->offset + mapping->length);
        update_surplus(hoard, block);
    }
    unlock_hoard(hoard);
    return mapping;
}

void cmemp_subhoard_unmap(cmem_subhoard_binding *binding, cmem_mapping *mapping)
{
    if (!mapping)
        return;
    cmem_hoard *hoard = binding->subhoard->hoard;
    osup_mutex_lock(&hoard->mutex);
    // The mapping goes to the back of the cache when its last holder leaves, so the purge takes it
    // after older ones. The first test keeps a count of zero from wrapping.
    if (mapping->holders && --mapping->holders == 0) {
        cutilsp_dlist_push_back(&hoard->mapping_cache, &mapping->cache_link);
        hoard->cached_map_bytes += mapping->length;
        recompute_held_end(mapping->block);
        update_surplus(hoard, mapping->block);
    }
    unlock_hoard(hoard);
}

static void sync_mapping(cmem_subhoard_binding *binding, cmem_mapping *mapping, uint64_t offset, uint64_t length,
                         bool to_mem)
{
    // Memory that is not CPU-cached needs no maintenance, so the call ends before taking the lock.
    if (!(binding->flags & CMEM_FLAG_CPU_CACHED) || !mapping)
        return;
    cmem_hoard *hoard = binding->subhoard->hoard;
    osup_mutex_lock(&hoard->mutex);
    const cmemp_backing_ops *ops = ops_of(mapping->block->kind);
    // The offset counts from the start of the block, the pointer from the start of the mapping,
    // hence the difference.
    void *cpu = (char *)mapping->cpu + (offset - mapping->offset);
    (to_mem ? ops->sync_to_mem : ops->sync_to_cpu)(hoard->ctx, mapping, cpu, length);
    unlock_hoard(hoard);
}

void cmemp_subhoard_sync_to_mem(cmem_subhoard_binding *binding, cmem_mapping *mapping, uint64_t offset,
                                uint64_t length)
{
    sync_mapping(binding, mapping, offset, length, true);
}

void cmemp_subhoard_sync_to_cpu(cmem_subhoard_binding *binding, cmem_mapping *mapping, uint64_t offset,
                                uint64_t length)
{
    sync_mapping(binding, mapping, offset, length, false);
}

int cmemp_hoard_commit_max_size(cmem_hoard *hoard)
{
    osup_mutex_lock(&hoard->mutex);
    int status = 0;
    for (cutils_dlist_item *it = hoard->blocks.head; it && status == 0; it = it->next) {
        cmem_backing_block *block = CMEMP_CONTAINER(it, cmem_backing_block, hoard_link);
        // Blocks with surplus are passed over, which includes kept free ones; raising them would
        // only add memory that the purge has to release again.
        if (block->surplus || block->committed >= block->reserved)
            continue;
        uint64_t size = block->reserved;
        status = commit_locked(hoard, block->owner, block, &size);
        if (status == 0) {
            // The new commitment becomes the request; otherwise the added bytes would count as
            // surplus and be trimmed again. Blocks raised before a failure keep their size.
            block->requested = block->committed;
            update_surplus(hoard, block);
        }
    }
    unlock_hoard(hoard);
    return status;
}

uint32_t cmemp_hoardp_view_new(cmem_hoard_view **out, cmem_hoard *hoard, cmem_mem_flags flags, uint64_t stride,
                               const cmem_view_entry *entries, uint32_t count, uint64_t *address)
{
    *out = NULL;
    const cmem_view_entry *first = NULL;
    for (uint32_t i = 0; i < count && !first; ++i)
        if (entries[i].block)
            first = &entries[i];
    // The first entry with a block decides the backing for the whole view. A list with no block at
    // all fails, as does a kind that cannot alias.
    const cmemp_backing_ops *ops = first ? ops_of(first->block->kind) : NULL;
    if (!ops || !ops->alias)
        return DRV_STATUS_FAILED;
    osup_mutex_lock(&hoard->mutex);
    cmem_hoard_view *view = (cmem_hoard_view *)record_alloc(hoard, sizeof *view);
    cmem_view_entry *copy = view ? (cmem_view_entry *)record_alloc(hoard, (size_t)count * sizeof *copy) : NULL;
    if (!copy) {
        record_free(hoard, view);
        unlock_hoard(hoard);
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    }
    // The view keeps its own copy, because deleting it needs the blocks later and
    // forget_block_in_views clears entries in it.
    memcpy(copy, entries, (size_t)count * sizeof *copy);
    view->hoard = hoard;
    view->count = count;
    view->entries = copy;
    view->kind = first->block->kind;
    uint32_t status = (uint32_t)ops->alias(hoard->ctx, flags & CMEM_FLAG_SUBHOARD_MASK, stride, copy, count, address,
                                           &view->alias);
    if (status != 0) {
        record_free(hoard, copy);
        record_free(hoard, view);
        unlock_hoard(hoard);
        return status;
    }
    /* Memory seen through a view stays committed: its blocks count no surplus while the view lives. */
    for (uint32_t i = 0; i < count; ++i) {
        if (cmem_backing_block *block = copy[i].block) {
            // Raised once per entry, just as delete_view_locked lowers it, so a block listed twice
            // comes out even. It happens after the alias succeeded, so the failure path has no
            // counts to undo.
            block->view_count++;
            update_surplus(hoard, block);
        }
    }
    cutilsp_dlist_push_back(&hoard->views, &view->link);
    *out = view;
    unlock_hoard(hoard);
    return DRV_STATUS_OK;
}

void cmemp_hoardp_view_delete(cmem_hoard_view *view)
{
    if (!view)
        return;
    cmem_hoard *hoard = view->hoard;
    osup_mutex_lock(&hoard->mutex);
    delete_view_locked(hoard, view);
    unlock_hoard(hoard);
}

// Runs with the hoard's mutex held. The returned activity is for the purge thread to subtract;
// allocation and mapping ignore it, so their steps leave the activity standing.
uint32_t cmemp_hoardp_purge_step(cmem_hoard *hoard)
{
    uint32_t activity = __atomic_load_n(&hoard->ctx->cmem.activity, __ATOMIC_RELAXED);
    if (idle_steps_after(activity) == kIdleStepsBeforeDecay) {
        /* Idle for three steps in a row: retained memory decays by a quarter per step. */
        release_surplus(hoard, cmemp_max_u64(4096, hoard->surplus_bytes / 4));
        // The 4096-byte floor lets the decay finish: at 8192 bytes a quarter would be 2048, and
        // the steps would go on shrinking.
        release_cached_mappings(hoard, cmemp_max_u64(4096, hoard->cached_map_bytes / 4));
        return activity;
    }
    // With 800 MiB committed, 100 MiB of surplus are kept and nothing happens below 116 MiB. At
    // 180 MiB one step aims for (180 - 100) / 16 = 5 MiB.
    uint64_t keep = hoard->committed_bytes / 8;
    if (hoard->surplus_bytes >= keep + kBusySurplusSlack)
        release_surplus(hoard, (hoard->surplus_bytes - keep) / 16);
    // The same scheme for mappings: with 1600 MiB mapped, 100 MiB are kept and the limit is 228
    // MiB. At 260 MiB cached, a step aims for 10 MiB.
    uint64_t keep_mapped = hoard->mapped_bytes / 16;
    if (hoard->cached_map_bytes >= keep_mapped + kBusyCachedSlack)
        release_cached_mappings(hoard, (hoard->cached_map_bytes - keep_mapped) / 16);
    return activity;
}

// The table serves all hoards of the process and is written without a lock, so blocks that already
// exist use the new operations from then on. The previous table is returned so that it can be put
// back; null also answers a refused kind.
const cmemp_backing_ops *cmemp_hoardp_set_backing_ops(cmem_backing_kind kind, const cmemp_backing_ops *ops)
{
    if ((unsigned)kind >= CMEM_BACKING_KIND_COUNT || kind == CMEM_BACKING_NONE)
        return NULL;
    const cmemp_backing_ops *previous = backing_ops[kind];
    backing_ops[kind] = ops;
    return previous;
}

void cmemp_hoardp_reset_idle_count(void)
{
    __atomic_store_n(&g_idle_steps, 0u, __ATOMIC_RELAXED);
}

} // extern "C"
