/*
 * Chain allocator with generations.
 *
 * Allocations go into the newest segment of the current chain. Starting a new chain retires the current
 * one, which is later deleted as a whole; its segments go to a free list (retain flag) stamped with the
 * generation of their release. New segments reuse the smallest free segment that fits if it is at most
 * twice the need, and each new segment releases at most one free segment that has been idle for more than
 * 180 generations, so the free list trims itself.
 */
#include <string.h>

#include "cmemp_alloc.h"
#include "cmemp_util.h"
#include "drv_status.h"

namespace {

// Callers pass list heads and links that may be NULL and test the result, so NULL has to convert
// to NULL.
cmemp_chain_segment *segment_of(cutils_dlist_item *it)
{
    return CMEMP_ITEM(it, cmemp_chain_segment, link);
}

// Capacity is the committed size, not the reserved one, because addresses are handed out only from
// committed memory.
uint64_t segment_size(const cmemp_chain_segment *segment)
{
    return segment->backing->committed;
}

// Chain and segment records both come from this slab. The slot must be stored in the record, as
// free_record needs it to give the storage back. The record mutex may be taken while the list
// mutex is held, as release_segment does from the list walks, so never take the list mutex while
// holding this one.
void *new_record(cmemp_chain *chain, cmemp_slab_slot **slot)
{
    uint64_t address = 0;
    osup_mutex_lock(&chain->record_mutex);
    *slot = cmemp_slab_alloc(&chain->records, &address);
    osup_mutex_unlock(&chain->record_mutex);
    return *slot ? (void *)(uintptr_t)address : NULL;
}

void free_record(cmemp_chain *chain, cmemp_slab_slot *slot)
{
    osup_mutex_lock(&chain->record_mutex);
    cmemp_slab_free(&chain->records, slot);
    osup_mutex_unlock(&chain->record_mutex);
}

void release_segment(cmemp_chain *chain, cmemp_chain_segment *segment)
{
    // The backing goes first: the segment lives in the slot freed next and must not be read after
    // that.
    cmemp_subhoard_free(chain->backing_binding, segment->backing);
    free_record(chain, segment->slot);
}

/* Keeps a segment of a deleted chain for reuse, or gives it back. List mutex held. */
void dispose_segment(cmemp_chain *chain, cmemp_chain_segment *segment)
{
    if (chain->flags & CMEM_FLAG_RETAIN) {
        segment->used = 0;
        // The stamp is compared with the current generation in cmemp_chain_alloc_new_segment to
        // find segments that have been idle too long. Pushing at the front keeps the longest idle
        // ones at the tail.
        segment->freed_generation = chain->generation;
        cutilsp_dlist_push_front(&chain->free_segments, &segment->link);
    } else {
        release_segment(chain, segment);
    }
}

/* Disposes of a chain's segments, oldest first. List mutex held. */
void dispose_chain_segments(cmemp_chain *chain, cmemp_chain_record *record)
{
    while (cutils_dlist_item *it = cutilsp_dlist_pop_back(&record->segments))
        dispose_segment(chain, segment_of(it));
    record->finished_used = 0;
}

void free_chain_record(cmemp_chain *chain, cmemp_chain_record *record)
{
    // The first chain record is embedded in the allocator and has no slot. Clearing its allocator
    // field marks it as available to cmemp_chain_new again.
    if (record == &chain->first_chain) {
        record->allocator = NULL;
        return;
    }
    free_record(chain, record->slot);
}

/* Bump allocation in a segment: the address, 0 when it does not fit. */
uint64_t bump(cmemp_chain_segment *segment, uint64_t size, uint32_t align_exp)
{
    // Aligns the address itself, not the offset in the segment. With base 0x10000, 100 bytes used
    // and align_exp 6, position 0x10064 rounds up to 0x10080, so end is 128; a size of 200 then
    // leaves used at 328. A failed attempt changes nothing.
    uint64_t base = segment->backing->address;
    uint64_t mask = (1ull << align_exp) - 1;
    uint64_t position = base + segment->used;
    if (position > UINT64_MAX - mask)
        return 0;
    uint64_t address = (position + mask) & ~mask;
    uint64_t end = address - base;
    // Comparing size with the space left, instead of adding it to end, keeps a huge size from
    // wrapping.
    if (end > segment_size(segment) || size > segment_size(segment) - end)
        return 0;
    segment->used = (uint32_t)(end + size);
    return address;
}

} // namespace

extern "C" {

int cmemp_chain_init(cmemp_chain *chain, cmem_subhoard_binding *metadata, cmem_subhoard_binding *backing,
                     uint32_t segment_exp, cmem_mem_flags flags, cmemp_chain_record **first_chain)
{
    memset(chain, 0, sizeof *chain);
    if (osup_d_mutex_init(&chain->list_mutex) != 0)
        return DRV_STATUS_FAILED;
    if (osup_d_mutex_init(&chain->record_mutex) != 0) {
        osup_d_mutex_term(&chain->list_mutex);
        return DRV_STATUS_FAILED;
    }
    chain->backing_binding = backing;
    chain->flags = flags;
    chain->segment_exp = segment_exp;
    // One slab serves both record types, so its slots must hold the larger of the two.
    uint64_t record_size = sizeof(cmemp_chain_record) > sizeof(cmemp_chain_segment) ? sizeof(cmemp_chain_record)
                                                                                     : sizeof(cmemp_chain_segment);
    cmemp_slab_init(&chain->records, metadata, metadata, 0, record_size, 0);
    // Cannot fail here: the memset above left first_chain.allocator NULL, so the embedded record
    // is taken and the slab is not needed.
    cmemp_chain_record *first = cmemp_chain_new(chain);
    if (first_chain)
        *first_chain = first;
    return DRV_STATUS_OK;
}

void cmemp_chain_term(cmemp_chain *chain)
{
    osup_mutex_lock(&chain->list_mutex);
    if (chain->current)
        dispose_chain_segments(chain, chain->current);
    while (cutils_dlist_item *it = cutilsp_dlist_pop_front(&chain->retired_chains))
        dispose_chain_segments(chain, CMEMP_CONTAINER(it, cmemp_chain_record, retired_link));
    // Has to follow the two steps above, because with the retain flag they move their segments
    // onto this list instead of releasing them.
    while (cutils_dlist_item *it = cutilsp_dlist_pop_front(&chain->free_segments))
        release_segment(chain, segment_of(it));
    osup_mutex_unlock(&chain->list_mutex);
    chain->current = NULL;
    // Comes after the segments are released, since each release returns a slot to this slab.
    cmemp_slab_term(&chain->records);
    osup_d_mutex_term(&chain->record_mutex);
    osup_d_mutex_term(&chain->list_mutex);
}

// Makes an empty chain current and moves the previous one to the retired list, where it stays
// until it is deleted. Returns NULL when no record can be had, and the current chain then stays in
// place.
cmemp_chain_record *cmemp_chain_new(cmemp_chain *chain)
{
    cmemp_chain_record *record;
    cmemp_slab_slot *slot = NULL;
    if (!chain->first_chain.allocator) {
        record = &chain->first_chain;
    } else if (!(record = (cmemp_chain_record *)new_record(chain, &slot))) {
        return NULL;
    }
    memset(record, 0, sizeof *record);
    record->allocator = chain;
    record->slot = slot;

    osup_mutex_lock(&chain->list_mutex);
    // Generations count the chains started, which is the clock that ages the free segments.
    chain->generation++;
    // The sync position points into the chain being retired, so the new chain must begin without
    // one.
    chain->sync_segment = NULL;
    chain->sync_offset = 0;
    if (cmemp_chain_record *previous = chain->current) {
        // finished_used leaves out the newest segment while it is being filled. Retiring ends
        // that, so its bytes are added now: with 1000 bytes finished and 400 in the newest
        // segment, the retired chain reports 1400.
        if (cmemp_chain_segment *newest = segment_of(previous->segments.head))
            previous->finished_used += newest->used;
        cutilsp_dlist_push_front(&chain->retired_chains, &previous->retired_link);
    }
    chain->current = record;
    osup_mutex_unlock(&chain->list_mutex);
    return record;
}

void cmemp_chain_delete(cmemp_chain_record *record)
{
    if (!record)
        return;
    cmemp_chain *chain = record->allocator;
    osup_mutex_lock(&chain->list_mutex);
    // Decided under the mutex and remembered, because the current chain is on no retired list to
    // be removed from and its record must outlive this call.
    bool current = record == chain->current;
    if (!current)
        cutilsp_dlist_remove_item(&chain->retired_chains, &record->retired_link);
    dispose_chain_segments(chain, record);
    osup_mutex_unlock(&chain->list_mutex);
    /* The current chain stays as the (now empty) target of allocation; only retired chains go. */
    if (!current)
        free_chain_record(chain, record);
}

cmemp_chain_record *cmemp_chain_reset(cmemp_chain *chain, cmemp_chain_record **new_chain)
{
    osup_mutex_lock(&chain->list_mutex);
    cmemp_chain_record *current = chain->current;
    // With no current chain, the cmemp_chain_new below has no predecessor to retire; otherwise it
    // would put a freed record on the retired list.
    chain->current = NULL;
    if (current)
        dispose_chain_segments(chain, current);
    while (cutils_dlist_item *it = cutilsp_dlist_pop_front(&chain->retired_chains)) {
        cmemp_chain_record *record = CMEMP_CONTAINER(it, cmemp_chain_record, retired_link);
        dispose_chain_segments(chain, record);
        free_chain_record(chain, record);
    }
    osup_mutex_unlock(&chain->list_mutex);
    // By now the current and all retired records are given back, the embedded one among them, so
    // the next call can take that one without using the slab.
    if (current)
        free_chain_record(chain, current);
    cmemp_chain_record *record = cmemp_chain_new(chain);
    if (new_chain)
        *new_chain = record;
    return record;
}

// Puts an empty segment at the head of the current chain, reused from the free list if one suits
// and newly allocated if not. The caller must make sure a current chain exists. Nothing is carved
// out here; cmemp_chain_alloc does that with bump.
cmemp_chain_segment *cmemp_chain_alloc_new_segment(cmemp_chain *chain, uint64_t size, uint32_t align_exp)
{
    if (align_exp >= 32 || chain->segment_exp >= 32)
        return NULL;
    // The alignment of the segment's base is not known yet, so the worst padding is added. For
    // size 5000, align_exp 12 and segment_exp 16, need is 5000 + 4095 = 9095, raised to the
    // minimum of 65536.
    uint64_t worst = (1ull << align_exp) - 1;
    uint64_t need = size + worst;
    if (need < (1ull << chain->segment_exp))
        need = 1ull << chain->segment_exp;
    /* Used counts are 32-bit. */
    if (need > UINT32_MAX)
        return NULL;

    cmemp_chain_segment *segment = NULL;
    osup_mutex_lock(&chain->list_mutex);
    cmemp_chain_segment *best = NULL;
    cmemp_chain_segment *stale = NULL;
    for (cutils_dlist_item *it = chain->free_segments.head; it; it = it->next) {
        cmemp_chain_segment *s = segment_of(it);
        uint64_t s_size = segment_size(s);
        // A segment chosen as best skips the idle test, so best and stale are never the same one
        // and releasing stale cannot take away the segment about to be reused.
        if (s_size >= need && (!best || s_size < segment_size(best))) {
            best = s;
            continue;
        }
        // The last match wins, which is the one nearest the tail and so the longest idle. A
        // segment freed at generation 20 first qualifies at generation 201.
        if (chain->generation - s->freed_generation > CMEMP_CHAIN_STALE_GENERATIONS)
            stale = s;
    }
    if (stale) {
        cutilsp_dlist_remove_item(&chain->free_segments, &stale->link);
        release_segment(chain, stale);
    }
    // Keeps a small request from tying up a large segment: a need of 65536 accepts at most 131072
    // bytes. A larger one stays on the free list.
    if (best && segment_size(best) <= 2 * need) {
        cutilsp_dlist_remove_item(&chain->free_segments, &best->link);
        segment = best;
    }
    osup_mutex_unlock(&chain->list_mutex);

    if (!segment) {
        cmemp_slab_slot *slot;
        segment = (cmemp_chain_segment *)new_record(chain, &slot);
        if (!segment)
            return NULL;
        uint64_t commit = need;
        // Commit and reservation are the same size, so the segment is fully usable at once and
        // does not grow later.
        cmem_backing_block *backing = cmemp_subhoard_alloc(chain->backing_binding, &commit, need);
        if (!backing) {
            free_record(chain, slot);
            return NULL;
        }
        // Only a new record is set up here; a reused segment still has its slot, backing and
        // allocator.
        memset(segment, 0, sizeof *segment);
        segment->slot = slot;
        segment->backing = backing;
        segment->allocator = chain;
    }
    segment->used = 0;
    cmemp_chain_record *current = chain->current;
    // The head stops being the newest segment, so its bytes move into finished_used before the
    // push. Doing it afterwards would count the new, empty segment instead.
    if (cmemp_chain_segment *previous = segment_of(current->segments.head))
        current->finished_used += previous->used;
    cutilsp_dlist_push_front(&current->segments, &segment->link);
    return segment;
}

// Tries the newest segment, then starts another. Space left in the older segment is not tried
// again, even for a smaller request. Returns 0 on failure.
uint64_t cmemp_chain_alloc(cmemp_chain *chain, uint64_t size, uint32_t align_exp)
{
    if (align_exp >= 32 || !chain->current)
        return 0;
    if (cmemp_chain_segment *segment = segment_of(chain->current->segments.head)) {
        if (uint64_t address = bump(segment, size, align_exp))
            return address;
    }
    cmemp_chain_segment *segment = cmemp_chain_alloc_new_segment(chain, size, align_exp);
    return segment ? bump(segment, size, align_exp) : 0;
}

uint32_t cmemp_chain_used_bytes(cmemp_chain_record *record)
{
    uint32_t used = record->finished_used;
    /* The newest segment of the current chain is still being filled; a retired chain has counted it. */
    if (record == record->allocator->current)
        if (cmemp_chain_segment *newest = segment_of(record->segments.head))
            used += newest->used;
    return used;
}

// Walks the ranges to synchronise, oldest to newest. Start with previous NULL and pass back each
// returned segment until NULL comes back. The first call also moves the sync marker, so the next
// walk of the current chain begins where this one ended.
cmemp_chain_segment *cmemp_chain_get_info(cmemp_chain_record *record, cmemp_range_info *out,
                                          cmemp_chain_segment *previous)
{
    cmemp_chain *chain = record->allocator;
    cmemp_chain_segment *segment = previous;
    uint64_t from = 0;
    if (!previous) {
        cmemp_chain_segment *newest = segment_of(record->segments.head);
        // The old marker must be read before it is replaced below. Without one, the walk starts at
        // the tail, which is the oldest segment.
        segment = chain->sync_segment ? chain->sync_segment : segment_of(record->segments.tail);
        from = chain->sync_segment ? chain->sync_offset : 0;
        if (newest) {
            /* Later allocations start on a fresh granule, so a synced range never shares one with them. */
            uint64_t granule = 1ull << chain->backing_binding->granule_exp;
            uint64_t rounded = ((uint64_t)newest->used + granule - 1) & ~(granule - 1);
            // With granule_exp 6, 100 used bytes become 128, and the next walk starts at offset
            // 128. The cap keeps used within the segment when its size is not a multiple of the
            // granule.
            newest->used = (uint32_t)cmemp_min_u64(rounded, segment_size(newest));
        }
        chain->sync_segment = newest;
        chain->sync_offset = newest ? newest->used : 0;
    }
    out->allocator = chain;
    if (!segment) {
        out->backing = NULL;
        out->address = 0;
        out->length = 0;
        return NULL;
    }
    out->backing = segment->backing;
    out->address = segment->backing->address + from;
    out->length = segment->used > from ? segment->used - from : 0;
    // Segments are pushed at the front, so prev is the next newer one. The last range arrives
    // together with a NULL return, so out must be handled before the loop ends.
    return segment_of(segment->link.prev);
}

// Finds the segment whose committed memory holds address, whether or not that part has been handed
// out. The length is copied without being checked against the segment's end, so the caller must
// keep the range inside it. Without a match, out is left unwritten and NULL is returned.
cmemp_chain_segment *cmemp_chain_get_range_info(cmemp_chain_record *record, cmemp_range_info *out,
                                                uint64_t address, uint64_t length)
{
    for (cutils_dlist_item *it = record->segments.head; it; it = it->next) {
        cmemp_chain_segment *segment = segment_of(it);
        uint64_t base = segment->backing->address;
        if (address >= base && address - base < segment_size(segment)) {
            out->allocator = record->allocator;
            out->backing = segment->backing;
            out->address = address;
            out->length = length;
            return segment;
        }
    }
    return NULL;
}

cmem_mem_flags cmemp_chain_get_flags(cmemp_chain *chain)
{
    return chain->flags;
}

} // extern "C"
