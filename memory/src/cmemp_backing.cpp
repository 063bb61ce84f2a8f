/*
 * Backing operations of GPU memory: each entry makes one kernel-driver memory call on the context's
 * connection. Sizes go to the kernel in pages and come back as pages x 4096 bytes.
 */
#include "cmemp_backing.h"

#include "base_mem.h"
#include "cctx_context.h"
#include "cmem_hmem.h"
#include "cmemp_gpu.h"
#include "drv_status.h"

namespace {

// Flag bit that makes gpu_allocate pass a nonzero extent; without it the extent is 0.
constexpr uint64_t kGrowOnFault = 0x200;
constexpr uint64_t kSmallReservationPages = 8192;
constexpr uint64_t kSmallExtentPages = 32;

base_context *base_of(cctx_context *ctx)
{
    return &ctx->base;
}

// Sizes are rounded up to pages and written back, so the caller sees what it really got: a commit
// of 10000 bytes becomes 3 pages and returns as 12288. On failure both *commit and
// block->committed are 0, while the handle, address and reserved fields keep their old values.
int gpu_allocate(cctx_context *ctx, cmem_backing_block *block, uint64_t *commit, cmem_mem_flags flags, bool same_va)
{
    uint64_t reserved_pages = cmemp_bytes_to_pages(block->reserved);
    uint64_t commit_pages = cmemp_bytes_to_pages(*commit);
    uint64_t extent = (flags & kGrowOnFault) ? cmemp_gpu_extent(reserved_pages) : 0;
    base_mem_handle handle = base_mem_alloc(base_of(ctx), reserved_pages, commit_pages, extent, flags);
    /* Memory of kind 1 is used at its GPU address by the CPU: an answer without a CPU mapping is no use. */
    if (handle != 0 && same_va && !(handle & BASE_MEM_HANDLE_CPU_MAPPING)) {
        // The allocation did succeed here, so it has to be given back before the handle is cleared
        // to take the common failure path.
        base_mem_free(base_of(ctx), handle, reserved_pages);
        handle = 0;
    }
    if (handle == 0) {
        block->committed = 0;
        *commit = 0;
        return DRV_STATUS_OUT_OF_GPU_MEMORY;
    }
    block->kernel_handle = handle;
    block->address = base_mem_handle_address(handle);
    // gpu_free derives its page count from this field. Storing the rounded size keeps that count
    // equal to the one allocated, since rounding a whole number of pages changes nothing.
    block->reserved = reserved_pages * CMEMP_PAGE_SIZE;
    block->committed = commit_pages * CMEMP_PAGE_SIZE;
    *commit = block->committed;
    return DRV_STATUS_OK;
}

int same_va_allocate(cctx_context *ctx, cmem_backing_block *block, uint64_t *commit, cmem_mem_flags flags)
{
    return gpu_allocate(ctx, block, commit, flags, true);
}

int mapped_allocate(cctx_context *ctx, cmem_backing_block *block, uint64_t *commit, cmem_mem_flags flags)
{
    return gpu_allocate(ctx, block, commit, flags, false);
}

// On success *size becomes the page-rounded byte count; on failure it is left alone.
// block->committed is not updated here, so a caller that relies on it has to store the new size
// itself.
int gpu_commit(cctx_context *ctx, cmem_backing_block *block, uint64_t *size)
{
    uint64_t pages = cmemp_bytes_to_pages(*size);
    int result = base_mem_commit(base_of(ctx), block->kernel_handle, pages);
    // This one result is reported as a lack of GPU memory, so callers can tell it from other
    // failures.
    if (result == -2)
        return DRV_STATUS_OUT_OF_GPU_MEMORY;
    if (result != 0)
        return DRV_STATUS_FAILED;
    *size = pages * CMEMP_PAGE_SIZE;
    return DRV_STATUS_OK;
}

// Asks the kernel driver instead of trusting block->committed. The return value is the raw result
// of the query, not one of the DRV_STATUS codes, and *committed is 0 when it is nonzero.
int gpu_query(cctx_context *ctx, cmem_backing_block *block, uint64_t *committed)
{
    uint64_t pages = 0;
    int status = base_mem_commit_query(base_of(ctx), block->kernel_handle, &pages);
    *committed = status == 0 ? pages * CMEMP_PAGE_SIZE : 0;
    return status;
}

void gpu_free(cctx_context *ctx, cmem_backing_block *block)
{
    base_mem_free(base_of(ctx), block->kernel_handle, cmemp_bytes_to_pages(block->reserved));
}

// Builds one contiguous GPU range out of count views, each stride bytes long after rounding up to
// pages. The views are translated into a temporary list that lives only for the kernel call. The
// alias record receives what gpu_free_alias needs later; *address and *alias are written only on
// success.
int gpu_alias(cctx_context *ctx, cmem_mem_flags flags, uint64_t stride, const cmem_view_entry *entries,
              uint32_t count, uint64_t *address, cmem_alias_record *alias)
{
    uint64_t stride_pages = cmemp_bytes_to_pages(stride);
    // The heap takes a 32-bit size, so the product below must not wrap into a list that is too
    // short for the loop.
    if (count > UINT32_MAX / sizeof(base_mem_aliasing_info))
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    base_mem_aliasing_info *list = (base_mem_aliasing_info *)cmem_hmem_heap_alloc(
        &ctx->cmem.host_heap, (uint32_t)(sizeof(base_mem_aliasing_info) * count));
    if (!list)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i].block) {
            list[i].handle = entries[i].block->kernel_handle;
            // Division truncates, so an offset should be a multiple of 4096: 8192 gives page 2,
            // but 8200 gives page 2 as well.
            list[i].offset = entries[i].offset / CMEMP_PAGE_SIZE;
        } else {
            // A view without a block still takes up its stride in the range, so the views after it
            // keep their positions.
            list[i].handle = BASE_MEM_ALIAS_EMPTY_HANDLE;
            list[i].offset = 0;
        }
        list[i].length = stride_pages;
    }
    uint64_t pages = 0;
    base_mem_handle handle = base_mem_alias(base_of(ctx), flags, stride_pages, count, list, &pages);
    // Freed before the result is tested, so both outcomes release the list.
    cmem_hmem_heap_free(list);
    if (handle == 0)
        return DRV_STATUS_OUT_OF_GPU_MEMORY;
    alias->handle = handle;
    // The page count comes from the alias call and is kept because the free must pass the same
    // count.
    alias->pages = pages;
    *address = base_mem_handle_address(handle);
    return DRV_STATUS_OK;
}

void gpu_free_alias(cctx_context *ctx, const cmem_alias_record *alias)
{
    base_mem_free(base_of(ctx), alias->handle, alias->pages);
}

/* Kind 1: the memory is mapped at its own address for as far as it is committed. */
int same_va_map(cctx_context *ctx, cmem_backing_block *block, cmem_mapping *mapping)
{
    uint64_t pages = 0;
    if (base_mem_commit_query(base_of(ctx), block->kernel_handle, &pages) != 0)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    // No map call is needed because the GPU address is valid for the CPU too. The window the
    // caller asked for is replaced by the whole committed range, so offset and length must be read
    // back afterwards.
    mapping->cpu = (void *)(uintptr_t)block->address;
    mapping->offset = 0;
    mapping->length = pages * CMEMP_PAGE_SIZE;
    return DRV_STATUS_OK;
}

// same_va_map creates nothing, so there is nothing to undo.
void same_va_unmap(cctx_context *, cmem_mapping *) {}

/* Kinds 2 and 4: a temporary map of the block from its first page to the end of the window. */
int mapped_map(cctx_context *ctx, cmem_backing_block *block, cmem_mapping *mapping)
{
    // The map starts at page 0, so it must reach the end of the window, not just its length.
    // Offset 5000 with length 100 ends at 5100, which needs 2 pages; the mapping comes back with
    // offset 0 and length 8192.
    uint64_t end = mapping->offset + mapping->length;
    uint64_t pages = cmemp_bytes_to_pages(end);
    void *cpu = base_mem_temporary_map(base_of(ctx), block->kernel_handle, 0, pages);
    if (!cpu)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    mapping->cpu = cpu;
    mapping->offset = 0;
    mapping->length = pages * CMEMP_PAGE_SIZE;
    return DRV_STATUS_OK;
}

// Depends on cpu and length being as mapped_map left them: a length of 8192 yields the 2 pages
// that were mapped.
void mapped_unmap(cctx_context *ctx, cmem_mapping *mapping)
{
    base_mem_temporary_unmap(base_of(ctx), mapping->block->kernel_handle, mapping->cpu,
                             cmemp_bytes_to_pages(mapping->length));
}

/* Coherent regions need no cache maintenance. */
void gpu_sync_to_mem(cctx_context *ctx, cmem_mapping *mapping, void *cpu, uint64_t length)
{
    uint64_t handle = mapping->block->kernel_handle;
    if (!(handle & BASE_MEM_HANDLE_COHERENT))
        basep_sync_to_gpu_now_slow(base_of(ctx), handle, cpu, length);
}

void gpu_sync_to_cpu(cctx_context *ctx, cmem_mapping *mapping, void *cpu, uint64_t length)
{
    uint64_t handle = mapping->block->kernel_handle;
    if (!(handle & BASE_MEM_HANDLE_COHERENT))
        basep_sync_to_cpu_now_slow(base_of(ctx), handle, cpu, length);
}

// An exponent: 1 << 6 is a line of 64 bytes.
constexpr uint32_t kGpuCacheLineExp = 6;

} // namespace

extern "C" {

// Filled by position, so the entries must follow the field order of cmemp_backing_ops. The two
// alias slots are NULL for this kind, and a caller has to check them before use.
const cmemp_backing_ops cmemp_gpu_same_va_ops = {
    same_va_allocate, gpu_commit,      gpu_query,       gpu_free,         NULL, NULL, same_va_map, same_va_unmap,
    gpu_sync_to_mem,  gpu_sync_to_cpu, kGpuCacheLineExp,
};

const cmemp_backing_ops cmemp_gpu_mapped_ops = {
    mapped_allocate, gpu_commit,      gpu_query,       gpu_free,         gpu_alias, gpu_free_alias, mapped_map,
    mapped_unmap,    gpu_sync_to_mem, gpu_sync_to_cpu, kGpuCacheLineExp,
};

uint64_t cmemp_gpu_extent(uint64_t pages)
{
    // The two rules meet without a jump: 8191 pages get 32, 8192 pages get 8192 / 256 = 32, and
    // 16384 pages get 64.
    return pages < kSmallReservationPages ? kSmallExtentPages : pages / 256;
}

} // extern "C"

// Gets two bindings for one owner: metadata from the host memory subhoard, then backing from the
// subhoard matching desc. It is all or nothing: a failure on the second releases the first. If the
// metadata binding fails, *backing is not written.
extern "C" int cmemp_retain_gpu_bindings(cctx_context *ctx, const cmem_subhoard_desc &desc, void *owner,
                                         cmem_subhoard_binding **metadata, cmem_subhoard_binding **backing)
{
    cmem_hoard *hoard = &ctx->cmem.hoard;
    *metadata = cmemp_subhoard_retain(cmemp_subhoard_acquire_hmem(hoard),
                                      cctx_memory_channel_histogram(ctx, CCTX_MEMORY_CHANNEL_UNNAMED), owner);
    if (!*metadata)
        return DRV_STATUS_FAILED;
    cmem_subhoard *subhoard = cmemp_subhoard_acquire(hoard, &desc);
    *backing = subhoard ? cmemp_subhoard_retain(subhoard,
                                                cctx_memory_channel_histogram(ctx, cmem_mem_flags_channel(desc.flags)),
                                                owner)
                        : NULL;
    if (!*backing) {
        /* A kind-4 subhoard made for this front-end goes with its last binding; one made here has none. */
        if (subhoard && desc.kind == CMEM_BACKING_EXTERNAL) {
            cmem_subhoard_binding *temporary = cmemp_subhoard_retain(subhoard, NULL, owner);
            cmemp_subhoard_release(temporary);
        }
        cmemp_subhoard_release(*metadata);
        *metadata = NULL;
        return DRV_STATUS_FAILED;
    }
    return DRV_STATUS_OK;
}
