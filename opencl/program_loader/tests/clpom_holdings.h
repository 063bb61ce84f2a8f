// What the driver holds after a link: the blocks of the host heap, the linear allocator's chunks and pins, and the
// model's GPU regions and CPU mappings. Shared by the tests and the fuzz target, which compare it before and after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "cctx_context.h"
#include "clpom_heap_counter.h"
#include "plat_model.h"

namespace clpomtest {

inline size_t listLength(const cutils_dlist &list)
{
    size_t n = 0;
    for (const cutils_dlist_item *it = list.head; it; it = it->next)
        ++n;
    return n;
}

// What the driver holds of the host heap, the linear allocator and the model's GPU regions and CPU mappings.
// What the memory hoard keeps for reuse is not counted, because its purge thread gives that back at a time of
// its own: free blocks (a block at the same address for the CPU keeps its one mapping with it) and the mappings
// nobody holds.
struct Holdings {
    uint64_t heapBlocks;
    size_t linearChunks;
    size_t linearPins;
    uint64_t regions;
    uint64_t mappings;

    static Holdings now(cctx_context *ctx)
    {
        cmem_hoard &hoard = ctx->cmem.hoard;
        osup_mutex_lock(&hoard.mutex);
        plat_model_memory_stats stats;
        plat_model_memory_stats_get(&stats);
        uint64_t keptBlocks = 0, keptSameAddressBlocks = 0;
        for (const cutils_dlist_item *it = hoard.subhoards.head; it; it = it->next) {
            const cmem_subhoard *subhoard = CUTILS_DLIST_CONTAINER(it, const cmem_subhoard, link);
            if (subhoard->kind != CMEM_BACKING_GPU_SAME_VA && subhoard->kind != CMEM_BACKING_GPU_MAPPED)
                continue;
            for (const cutils_dlist &free : subhoard->free_blocks) {
                keptBlocks += listLength(free);
                if (subhoard->kind == CMEM_BACKING_GPU_SAME_VA)
                    keptSameAddressBlocks += listLength(free);
            }
        }
        const uint64_t keptMappings = listLength(hoard.mapping_cache) + keptSameAddressBlocks;
        osup_mutex_unlock(&hoard.mutex);
        return Holdings{heapLiveBlocks(), listLength(ctx->opencl.linear.linear.active_chunks),
                        listLength(ctx->opencl.linear.linear.pins), stats.regions - keptBlocks,
                        stats.mappings - keptMappings};
    }
    bool operator==(const Holdings &o) const
    {
        return heapBlocks == o.heapBlocks && linearChunks == o.linearChunks && linearPins == o.linearPins &&
               regions == o.regions && mappings == o.mappings;
    }
};

inline std::ostream &operator<<(std::ostream &out, const Holdings &h)
{
    return out << "heap blocks " << h.heapBlocks << ", linear chunks " << h.linearChunks << ", pins " << h.linearPins
               << ", regions " << h.regions << ", mappings " << h.mappings;
}

} // namespace clpomtest
