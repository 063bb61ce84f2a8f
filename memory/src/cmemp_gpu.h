/*
 * Helpers of the GPU memory front-ends (heaps, GPU-visible allocators, views).
 */
#ifndef CMEMP_GPU_H
#define CMEMP_GPU_H

#include "cctx_context.h"
#include "cmemp_hoard.h"

/* Every memory front-end call marks the context busy first. */
static inline void cmemp_note_activity(struct cctx_context *ctx)
{
    cmem_context_note_activity(&ctx->cmem);
}

/* The backing kind that allocation flags pick: GPU access with 0x2000 gives kind 1, GPU access without it
 * kind 2, no GPU access host memory. */
static inline cmem_backing_kind cmemp_kind_of_flags(cmem_mem_flags flags)
{
    if (!(flags & (CMEM_FLAG_GPU_READ | CMEM_FLAG_GPU_WRITE)))
        return CMEM_BACKING_HOST;
    return (flags & CMEM_FLAG_SAME_VA) ? CMEM_BACKING_GPU_SAME_VA : CMEM_BACKING_GPU_MAPPED;
}

/* Fills a CPU map of `size` bytes that start `in_block` bytes into the block of a hoard mapping. */
static inline void cmemp_map_fill(cmem_map *map, cmem_mapping *mapping, cmem_subhoard_binding *binding,
                                  uint64_t in_block, uint64_t size, uint64_t gpu_va)
{
    map->cpu = (char *)mapping->cpu + in_block - mapping->offset;
    map->size = size;
    map->gpu_va = gpu_va;
    map->mapping = mapping;
    map->binding = binding;
}

#ifdef __cplusplus
extern "C" {
#endif

/* Retains the metadata binding (host memory, channel 0) and a binding of the subhoard `desc` names, counted
 * in the channel of desc->flags: 0, or 3 with nothing retained. */
int cmemp_retain_gpu_bindings(struct cctx_context *ctx, const cmem_subhoard_desc &desc, void *owner,
                              cmem_subhoard_binding **metadata, cmem_subhoard_binding **backing);

/* Flag completion of the GPU-visible allocators: one address for CPU and GPU (pmem); growable memory also grows
 * on GPU faults and is readable by the CPU (0x2201 for pmem, 0x201 for tmem). */
cmem_mem_flags cmemp_pmem_validate_flags(cmem_mem_flags flags);
cmem_mem_flags cmemp_pmem_growable_validate_flags(cmem_mem_flags flags);
cmem_mem_flags cmemp_tmem_growable_validate_flags(cmem_mem_flags flags);

#ifdef __cplusplus
}
#endif

#endif
