/*
 * Linear allocator with pins.
 *
 * Allocation bumps the used count of the newest chunk. Single allocations are never freed: a pin marks a
 * position, and when the oldest pin goes, every chunk older than the next pin's chunk is recycled (kept
 * empty on the free list with the retain flag, otherwise given back).
 */
#include "cmemp_alloc.h"
#include "cmemp_util.h"

namespace {

// A NULL link gives NULL, so callers pass a list head or a neighbour's link straight in and test
// only the result.
cmemp_linear_chunk *chunk_of(cutils_dlist_item *it)
{
    return CMEMP_ITEM(it, cmemp_linear_chunk, link);
}

uint64_t granule_of(const cmemp_linear *linear)
{
    return 1ull << linear->backing_binding->granule_exp;
}

// The granule must be a power of two. With a granule of 64, 100 becomes (100 + 63) & ~63 = 128. If
// the sum wraps, the value comes back unrounded.
uint64_t round_up(uint64_t value, uint64_t granule)
{
    uint64_t rounded = (value + granule - 1) & ~(granule - 1);
    return rounded < value ? value : rounded;
}

/* Allocates from one chunk: the address, 0 when it does not fit. */
uint64_t try_chunk(cmemp_linear *linear, cmemp_linear_chunk *chunk, uint64_t size, uint32_t align_exp)
{
    uint64_t base = chunk->backing->address;
    // The limit is the block's own commitment, not the size make_chunk asked for: a reused block
    // can be larger, and then all of it is filled.
    uint64_t capacity = chunk->backing->committed;
    uint64_t position = chunk->used;
    if (linear->pin_pending)
        position = round_up(position, granule_of(linear));
    // The absolute address is aligned, not the position, because the block's base may be less
    // aligned than the request.
    uint64_t address = base + position;
    if (!cmemp_utils_align_with_offset(&address, align_exp, 0))
        return 0;
    // Testing start against the capacity first keeps the subtraction from wrapping, and no sum of
    // start and size is formed that could overflow.
    uint64_t start = address - base;
    if (start > capacity || size > capacity - start)
        return 0;
    // State changes only on success. A failed try leaves pin_pending set, so the next chunk tried
    // still honours the pin.
    chunk->used = start + size;
    linear->pin_pending = 0;
    return address;
}

// Returns an unlinked chunk with nothing used; the caller puts it on a list. The record is taken
// before the backing, so a failed backing allocation has just one slot to undo.
cmemp_linear_chunk *make_chunk(cmemp_linear *linear)
{
    uint64_t address;
    cmemp_slab_slot *slot = cmemp_slab_alloc(&linear->chunk_records, &address);
    if (!slot)
        return NULL;
    uint64_t size = 1ull << linear->chunk_exp;
    uint64_t commit = size;
    cmem_backing_block *backing = cmemp_subhoard_alloc(linear->backing_binding, &commit, size);
    if (!backing) {
        cmemp_slab_free(&linear->chunk_records, slot);
        return NULL;
    }
    cmemp_linear_chunk *chunk = (cmemp_linear_chunk *)(uintptr_t)address;
    *chunk = cmemp_linear_chunk{};
    chunk->slot = slot;
    chunk->linear = linear;
    chunk->backing = backing;
    return chunk;
}

// The chunk must already be off its list. Its record is freed last because the backing pointer is
// read from it.
void give_back(cmemp_linear *linear, cmemp_linear_chunk *chunk)
{
    cmemp_subhoard_free(linear->backing_binding, chunk->backing);
    cmemp_slab_free(&linear->chunk_records, chunk->slot);
}

void recycle(cmemp_linear *linear, cmemp_linear_chunk *chunk)
{
    cutilsp_dlist_remove_item(&linear->active_chunks, &chunk->link);
    if (linear->flags & CMEM_FLAG_RETAIN) {
        chunk->used = 0;
        cutilsp_dlist_push_front(&linear->free_chunks, &chunk->link);
    } else {
        give_back(linear, chunk);
    }
}

} // namespace

extern "C" {

// Both record slabs draw slots and page headers from the metadata binding and get no flags, so
// their empty pages are given back even when the allocator itself retains chunks. The bindings
// stay the caller's: cmemp_linear_term does not release them.
void cmemp_linear_init(cmemp_linear *linear, cmem_subhoard_binding *metadata, cmem_subhoard_binding *backing,
                       cmem_mem_flags flags, uint32_t chunk_exp)
{
    *linear = cmemp_linear{};
    linear->flags = flags;
    linear->chunk_exp = (uint8_t)chunk_exp;
    cmemp_slab_init(&linear->pin_records, metadata, metadata, 0, sizeof(cmemp_linear_pin), 0);
    cmemp_slab_init(&linear->chunk_records, metadata, metadata, 0, sizeof(cmemp_linear_chunk), 0);
    linear->backing_binding = backing;
}

// Tries the newest chunk, then the first free chunk that fits, then makes a new one. Older active
// chunks are not searched, even with room left, because their order must follow the order of the
// pins. Returns 0 on failure.
uint64_t cmemp_linear_alloc(cmemp_linear *linear, uint64_t size, uint32_t align_exp)
{
    if (align_exp >= 63)
        return 0;
    if (cmemp_linear_chunk *current = chunk_of(linear->active_chunks.head)) {
        if (uint64_t address = try_chunk(linear, current, size, align_exp))
            return address;
    }
    for (cutils_dlist_item *it = linear->free_chunks.head; it; it = it->next) {
        cmemp_linear_chunk *chunk = chunk_of(it);
        if (uint64_t address = try_chunk(linear, chunk, size, align_exp)) {
            cutilsp_dlist_remove_item(&linear->free_chunks, &chunk->link);
            cutilsp_dlist_push_front(&linear->active_chunks, &chunk->link);
            return address;
        }
    }
    // Room for the worst padding guarantees a fit wherever the chunk lands. For 8192 bytes with
    // align_exp 12, need is 8192 + 4095 = 12287, so a 4 KB chunk size is raised to exponent 14, 16
    // KB.
    uint64_t worst = (1ull << align_exp) - 1;
    if (size > UINT64_MAX - worst)
        return 0;
    uint64_t need = size + worst;
    if (need > (1ull << linear->chunk_exp)) {
        uint32_t exp = cmemp_log2_ceil(need);
        if (exp >= 63)
            return 0;
        /* Raised for good: later chunks are made this large too. */
        linear->chunk_exp = (uint8_t)exp;
    }
    cmemp_linear_chunk *chunk = make_chunk(linear);
    if (!chunk)
        return 0;
    cutilsp_dlist_push_front(&linear->active_chunks, &chunk->link);
    uint64_t address = try_chunk(linear, chunk, size, align_exp);
    // A new chunk that still cannot serve the request is not left active, so it cannot displace
    // the previous newest chunk.
    if (!address) {
        cutilsp_dlist_remove_item(&linear->active_chunks, &chunk->link);
        give_back(linear, chunk);
    }
    return address;
}

// A pin needs a chunk to point at, so with none active one is taken from the free list or made.
// Chunks on the free list have used at 0, since recycle clears it.
cmemp_linear_pin *cmemp_linear_pin_new(cmemp_linear *linear)
{
    uint64_t address;
    cmemp_slab_slot *slot = cmemp_slab_alloc(&linear->pin_records, &address);
    if (!slot)
        return NULL;
    cmemp_linear_chunk *chunk = chunk_of(linear->active_chunks.head);
    if (!chunk) {
        if ((chunk = chunk_of(linear->free_chunks.head)))
            cutilsp_dlist_remove_item(&linear->free_chunks, &chunk->link);
        else
            chunk = make_chunk(linear);
        if (!chunk) {
            cmemp_slab_free(&linear->pin_records, slot);
            return NULL;
        }
        cutilsp_dlist_push_front(&linear->active_chunks, &chunk->link);
    }
    cmemp_linear_pin *pin = (cmemp_linear_pin *)(uintptr_t)address;
    *pin = cmemp_linear_pin{};
    pin->slot = slot;
    pin->chunk = chunk;
    // The raw position is stored; cmemp_linear_get_info rounds it up when the pin starts a range.
    pin->used = chunk->used;
    pin->linear = linear;
    cutilsp_dlist_push_front(&linear->pins, &pin->link);
    /* The next allocation starts on a fresh granule, so the ranges before and after the pin never share one. */
    linear->pin_pending = 1;
    return pin;
}

// Only deleting the oldest pin recycles chunks. With pins in chunks A, B and C, deleting the one
// in B frees nothing; deleting the one in A afterwards recycles A and B and stops at C. When the
// last pin goes, keep_from is NULL and every active chunk is recycled, including the newest.
void cmemp_linear_pin_delete(cmemp_linear *linear, cmemp_linear_pin *pin)
{
    if (!pin)
        return;
    if (linear->pins.tail == &pin->link) {
        // Pins are pushed at the front, so prev leads to the next newer pin.
        cmemp_linear_pin *newer = CMEMP_ITEM(pin->link.prev, cmemp_linear_pin, link);
        cmemp_linear_chunk *keep_from = newer ? newer->chunk : NULL;
        while (cmemp_linear_chunk *oldest = chunk_of(linear->active_chunks.tail)) {
            if (oldest == keep_from)
                break;
            recycle(linear, oldest);
        }
    }
    cutilsp_dlist_remove_item(&linear->pins, &pin->link);
    cmemp_slab_free(&linear->pin_records, pin->slot);
}

// Ends all allocations and pins at once; pin pointers held by callers become invalid. The chunk
// records are not reset, because retained chunks on the free list still live in them.
void cmemp_linear_reset(cmemp_linear *linear)
{
    while (cmemp_linear_chunk *chunk = chunk_of(linear->active_chunks.head))
        recycle(linear, chunk);
    linear->pins.head = linear->pins.tail = NULL;
    cmemp_slab_reset(&linear->pin_records);
    linear->pin_pending = 0;
}

// Chunks go before the slabs, since their records lie in chunk_records' pages.
void cmemp_linear_term(cmemp_linear *linear)
{
    while (cutils_dlist_item *it = cutilsp_dlist_pop_front(&linear->active_chunks))
        give_back(linear, chunk_of(it));
    while (cutils_dlist_item *it = cutilsp_dlist_pop_front(&linear->free_chunks))
        give_back(linear, chunk_of(it));
    linear->pins.head = linear->pins.tail = NULL;
    cmemp_slab_term(&linear->pin_records);
    cmemp_slab_term(&linear->chunk_records);
}

// Walks the memory between two pins, one chunk per call: pass NULL as previous first, then the
// returned chunk, until NULL comes back. The end pin must not be older than the start pin, as the
// walk goes towards newer chunks only.
cmemp_linear_chunk *cmemp_linear_get_info(cmemp_linear_pin *start, cmemp_linear_pin *end, cmemp_range_info *out,
                                          cmemp_linear_chunk *previous)
{
    cmemp_linear *linear = start->linear;
    cmemp_linear_chunk *chunk = previous ? previous : start->chunk;
    // Mirrors the rounding done after a pin. With a 64-byte granule, a start at 100 and an end at
    // 300 in one chunk give offset 128 and length 172; two pins at 100 give length 0.
    uint64_t from = previous ? 0 : round_up(start->used, granule_of(linear));
    uint64_t to = chunk == end->chunk ? end->used : chunk->used;
    out->allocator = linear;
    out->backing = chunk->backing;
    out->address = chunk->backing->address + from;
    out->length = to > from ? to - from : 0;
    if (chunk == end->chunk)
        return NULL;
    return chunk_of(chunk->link.prev);
}

cmemp_linear *cmemp_linear_get_allocator(cmemp_linear_pin *pin)
{
    return pin->linear;
}

cmem_mem_flags cmemp_linear_get_flags(cmemp_linear *linear)
{
    return linear->flags;
}

// Either record slab would do, as cmemp_linear_init gives both the same binding.
cmem_subhoard_binding *cmemp_linear_get_metadata_binding(cmemp_linear *linear)
{
    return linear->pin_records.metadata_binding;
}

} // extern "C"
