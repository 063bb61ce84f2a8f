/*
 * GPU memory heaps: the heap algorithm over a backing binding of the kind the flags pick, with a lock and the
 * context's activity count; and the CPU maps of their allocations, made and synchronised through the hoard.
 */
#include "cmem_heap.h"

#include <string.h>

#include "base_mem.h"
#include "cctx_context.h"
#include "cmemp_alloc.h"
#include "cmemp_gpu.h"
#include "cmemp_lock.h"
#include "cmemp_util.h"
#include "drv_status.h"

namespace {

// Bits 10 and 11. cmem_heap_external_set_base_attributes passes this mask along with the caller's
// flags, which are not filtered here.
constexpr uint32_t kExternalAttributeMask = 0xC00;

// The algorithm record is embedded in its front-end, so the front-end is found by stepping back
// from the record. This holds only for blocks of a cmem_heap; a block of a host heap would give a
// wrong pointer.
cmem_heap *heap_of_block(cmemp_heap_block *block)
{
    return CMEMP_CONTAINER(cmemp_heap_get_allocator(block), cmem_heap, heap);
}

cmem_backing_block *backing_of(const cmem_allocation *allocation)
{
    cmemp_heap_info info;
    cmemp_heap_get_info(allocation->block, &info);
    return info.backing;
}

/* The external memory an allocation lies in, with its context; NULL for every other kind. */
cmem_backing_block *external_block(const cmem_allocation *allocation, cctx_context **ctx)
{
    // An empty allocation leaves *ctx unwritten, so callers read it only after a non-NULL result.
    if (!allocation || !allocation->block)
        return NULL;
    *ctx = heap_of_block(allocation->block)->ctx;
    cmemp_note_activity(*ctx);
    cmem_backing_block *block = backing_of(allocation);
    return block->kind == CMEM_BACKING_EXTERNAL ? block : NULL;
}

/* Writes an allocation, all zero when there is no block: 0, or 1 (out of GPU memory). */
int set_allocation(cmem_allocation *allocation, cmemp_heap_block *block, uint64_t address)
{
    allocation->gpu_va = block ? address : 0;
    allocation->block = block;
    return block ? DRV_STATUS_OK : DRV_STATUS_OUT_OF_GPU_MEMORY;
}

// On failure nothing in the heap record has been written. The metadata binding is not stored here,
// because cmem_heap_term gets it back from the heap algorithm.
int heap_init(cmem_heap *heap, cctx_context *ctx, uint32_t min_chunk_exp, cmem_mem_flags flags,
              const cmem_subhoard_desc &desc)
{
    cmemp_note_activity(ctx);
    cmem_subhoard_binding *metadata = NULL, *backing = NULL;
    if (cmemp_retain_gpu_bindings(ctx, desc, heap, &metadata, &backing) != 0)
        return DRV_STATUS_FAILED;
    cmemp_heap_init(&heap->heap, metadata, backing, flags, min_chunk_exp);
    heap->backing_binding = backing;
    cmemp_lock_init(&heap->lock);
    heap->ctx = ctx;
    return DRV_STATUS_OK;
}

/* Maps [offset, offset + size) of an allocation. */
int map_range(const cmem_allocation *allocation, cmem_map *map, uint64_t offset, uint64_t size)
{
    // Cleared before any check, so a failed map has a NULL cpu, which cmem_map_term and the sync
    // functions take as nothing to do.
    memset(map, 0, sizeof *map);
    if (!allocation || !allocation->block)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    cmemp_heap_info info;
    cmemp_heap_get_info(allocation->block, &info);
    cmem_heap *heap = CMEMP_CONTAINER(info.heap, cmem_heap, heap);
    cmemp_note_activity(heap->ctx);
    if (offset > info.size)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    // UINT64_MAX stands for everything from the offset to the end of the allocation.
    if (size == UINT64_MAX)
        size = info.size - offset;
    // Comparing with the remainder avoids the sum offset + size, which could wrap. With an
    // allocation of 4096 bytes and offset 4000 the remainder is 96, so a size of 100 is refused.
    if (size > info.size - offset)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    cmem_backing_block *block = info.backing;
    // The hoard maps by offset in the backing block, not in the allocation. For a backing block at
    // 0x10000, an allocation at 0x10400 and offset 0x20, this gives 0x420.
    uint64_t in_block = info.address + offset - block->address;
    cmem_mapping *mapping = cmemp_subhoard_map(heap->backing_binding, block, in_block, size);
    if (!mapping)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    cmemp_map_fill(map, mapping, heap->backing_binding, in_block, size, info.address + offset);
    return DRV_STATUS_OK;
}

// Does nothing for a NULL, failed or ended map, or for zero length. The range is not checked
// against the map, so the caller must keep it inside.
void sync_range(const cmem_map *map, void *cpu, uint64_t length, bool to_mem)
{
    if (!map || !map->cpu || length == 0)
        return;
    cmemp_note_activity(map->binding->ctx);
    // Measured from the start of the mapping, which need not be where this map starts, then
    // shifted to an offset in the backing block. A pointer 0x80 past the start of a mapping whose
    // offset is 0x1000 gives 0x1080.
    uint64_t offset = (uint64_t)((char *)cpu - (char *)map->mapping->cpu) + map->mapping->offset;
    if (to_mem)
        cmemp_subhoard_sync_to_mem(map->binding, map->mapping, offset, length);
    else
        cmemp_subhoard_sync_to_cpu(map->binding, map->mapping, offset, length);
}

} // namespace

extern "C" {

int cmem_heap_init(cmem_heap *heap, cctx_context *ctx, uint32_t min_chunk_exp, cmem_mem_flags flags)
{
    // The executable bit follows the growable bit alone, whatever the caller set. The program heap
    // flags 0x4200007 contain 0x200000, so those heaps become executable.
    if (flags & CMEM_FLAG_GROWABLE_HEAP)
        flags |= CMEM_FLAG_GPU_EXECUTABLE;
    else
        flags &= ~(cmem_mem_flags)CMEM_FLAG_GPU_EXECUTABLE;
    if (flags & CMEM_FLAG_PROTECTED)
        flags |= CMEM_FLAG_PROTECTED_HEAP;
    cmem_subhoard_desc desc = {cmemp_kind_of_flags(flags), flags, 0, 0};
    if (desc.kind == CMEM_BACKING_HOST)
        flags &= ~(cmem_mem_flags)0x3;
    // The descriptor was built before the host case dropped its two low bits; this gives the
    // binding and the heap algorithm the same flags.
    desc.flags = flags;
    return heap_init(heap, ctx, min_chunk_exp, flags, desc);
}

int cmem_heap_external_init(cmem_heap *heap, cctx_context *ctx, uint64_t kernel_handle, uint64_t pages)
{
    cmemp_note_activity(ctx);
    uint32_t kernel_flags = 0;
    // A failure here is returned unchanged, so callers can see a status other than those of this
    // module.
    int status = base_mem_get_flags(&ctx->base, kernel_handle, &kernel_flags);
    if (status != 0)
        return status;
    // The byte size must fit 64 bits: 2^52 pages times 4096 would wrap to 0.
    if (pages == 0 || pages > UINT64_MAX / 4096)
        return DRV_STATUS_FAILED;
    cmem_mem_flags flags = kernel_flags | CMEM_FLAG_PROTECTED_HEAP;
    cmem_subhoard_desc desc = {CMEM_BACKING_EXTERNAL, flags, pages * 4096, kernel_handle};
    return heap_init(heap, ctx, 0, flags, desc);
}

// The metadata binding is fetched while the algorithm record is still valid, and both bindings are
// released only after the algorithm has ended, since its memory comes through them. No lock is
// taken, so nobody else may be using the heap.
void cmem_heap_term(cmem_heap *heap)
{
    cmemp_note_activity(heap->ctx);
    cmem_subhoard_binding *metadata = cmemp_heap_get_metadata_binding(&heap->heap);
    cmemp_heap_term(&heap->heap);
    cmemp_subhoard_release(heap->backing_binding);
    cmemp_subhoard_release(metadata);
    heap->backing_binding = NULL;
}

// A size of 0 never reaches the algorithm; it gives a zeroed allocation and the out of GPU memory
// status, just as exhaustion does.
int cmem_heap_alloc(cmem_heap *heap, cmem_allocation *allocation, uint64_t size, uint32_t align_exp)
{
    cmemp_note_activity(heap->ctx);
    uint64_t address = 0;
    cmemp_lock_take(&heap->lock);
    cmemp_heap_block *block = size ? cmemp_heap_alloc(&heap->heap, size, align_exp, 0, &address) : NULL;
    cmemp_lock_give(&heap->lock);
    return set_allocation(allocation, block, address);
}

// The caller picks the place as well as the size. Any refusal, whatever its status from the
// algorithm, is reported as out of GPU memory.
int cmem_heap_external_partition(cmem_heap *heap, cmem_allocation *allocation, uint64_t offset, uint64_t size)
{
    cmemp_note_activity(heap->ctx);
    uint64_t address = 0;
    cmemp_heap_block *block = NULL;
    cmemp_lock_take(&heap->lock);
    uint32_t status = size ? cmemp_heap_partition(&heap->heap, offset, size, &block, &address) : DRV_STATUS_FAILED;
    cmemp_lock_give(&heap->lock);
    return set_allocation(allocation, status == 0 ? block : NULL, address);
}

void cmem_heap_free(cmem_allocation *allocation)
{
    if (!allocation || !allocation->block)
        return;
    cmem_heap *heap = heap_of_block(allocation->block);
    cmemp_note_activity(heap->ctx);
    cmemp_lock_take(&heap->lock);
    cmemp_heap_free(&heap->heap, allocation->block);
    cmemp_lock_give(&heap->lock);
    // Makes a second free through the same record a no-op; copies of the record still hold the old
    // block. gpu_va keeps its value.
    allocation->block = NULL;
}

uint64_t cmem_heap_get_size(const cmem_allocation *allocation)
{
    if (!allocation || !allocation->block)
        return 0;
    cmemp_heap_info info;
    cmemp_heap_get_info(allocation->block, &info);
    cmemp_note_activity(CMEMP_CONTAINER(info.heap, cmem_heap, heap)->ctx);
    return info.size;
}

// Callers' allocation records are not updated and keep their old block pointers.
void cmem_heap_reset(cmem_heap *heap)
{
    cmemp_note_activity(heap->ctx);
    cmemp_lock_take(&heap->lock);
    cmemp_heap_reset(&heap->heap);
    cmemp_lock_give(&heap->lock);
}

int cmem_heap_map(const cmem_allocation *allocation, cmem_map *map)
{
    return map_range(allocation, map, 0, UINT64_MAX);
}

int cmem_heap_range_map(const cmem_allocation *allocation, cmem_map *map, uint64_t offset, uint64_t size)
{
    return map_range(allocation, map, offset, size);
}

int cmem_heap_is_imported(const cmem_allocation *allocation, uint64_t *handle)
{
    if (!allocation || !allocation->block)
        return 0;
    cmem_backing_block *block = backing_of(allocation);
    cmemp_note_activity(heap_of_block(allocation->block)->ctx);
    // The kernel handle is examined only for kinds other than host memory. *handle is written only
    // when the result is 1.
    if (block->kind == CMEM_BACKING_HOST || !(block->kernel_handle & BASE_MEM_HANDLE_IMPORTED))
        return 0;
    if (handle)
        *handle = base_mem_handle_address(block->kernel_handle);
    return 1;
}

int cmem_heap_external_get_base_attributes(const cmem_allocation *allocation, uint32_t *flags)
{
    cctx_context *ctx;
    cmem_backing_block *block = external_block(allocation, &ctx);
    return block ? base_mem_get_flags(&ctx->base, block->kernel_handle, flags) : DRV_STATUS_FAILED;
}

int cmem_heap_external_set_base_attributes(const cmem_allocation *allocation, uint32_t flags)
{
    cctx_context *ctx;
    cmem_backing_block *block = external_block(allocation, &ctx);
    if (!block)
        return DRV_STATUS_FAILED;
    return base_mem_set_flags(&ctx->base, block->kernel_handle, flags, kExternalAttributeMask);
}

void cmem_map_term(cmem_map *map)
{
    if (!map || !map->cpu)
        return;
    cmemp_note_activity(map->binding->ctx);
    cmemp_subhoard_unmap(map->binding, map->mapping);
    // The wipe comes after the unmap, which needs the binding and mapping, and makes a repeated
    // call harmless.
    memset(map, 0, sizeof *map);
}

void cmem_map_sync_to_mem(const cmem_map *map)
{
    // Tested here as well as in sync_range, because the arguments already read through map.
    if (map)
        sync_range(map, map->cpu, map->size, true);
}

void cmem_map_sync_to_cpu(const cmem_map *map)
{
    if (map)
        sync_range(map, map->cpu, map->size, false);
}

void cmem_map_sync_range_to_mem(const cmem_map *map, void *cpu, uint64_t length)
{
    sync_range(map, cpu, length, true);
}

void cmem_map_sync_range_to_cpu(const cmem_map *map, void *cpu, uint64_t length)
{
    sync_range(map, cpu, length, false);
}

} // extern "C"
