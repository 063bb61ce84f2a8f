// Memory backing: the host-memory and GPU-memory operation tables, the per-context GPU heaps, imports and the
// region copy every read, write and copy of a memory object goes through.
#include <string.h>

#include "base_mem.h"
#include "cctx_context.h"
#include "zcl_device_ops.h"
#include "zcl_mem.h"
#include "zcl_opencl_context.h"

namespace
{

constexpr uint32_t kHeapChunkExp = 12;
constexpr cmem_mem_flags kHeapFlags = 0x380F;
constexpr cmem_mem_flags kCoherentHeapFlags = 0xB40F;
constexpr uint32_t kAccessCoherent = 0x30;
constexpr uint64_t kPage = 4096;

zcl_backing *new_backing(uint32_t kind, uint32_t layout)
{
    if (zcl_simulated_failure())
        return nullptr;
    auto *backing = static_cast<zcl_backing *>(calloc(1, sizeof(zcl_backing)));
    if (backing) {
        backing->kind = kind;
        backing->layout = layout;
    }
    return backing;
}

// The byte address of a region's origin with its pitches.
char *at_origin(void *base, const size_t origin[3], size_t row_pitch, size_t slice_pitch)
{
    return static_cast<char *>(base) + origin[0] + origin[1] * row_pitch + origin[2] * slice_pitch;
}

// A region whose x origins count pixels, turned into bytes.
zcl_region scaled(const zcl_region *region, uint32_t element_size)
{
    zcl_region bytes = *region;
    bytes.src_origin[0] *= element_size;
    bytes.dst_origin[0] *= element_size;
    bytes.row_bytes *= element_size;
    return bytes;
}

// ---- Host-memory table ---------------------------------------------------------------------------------------

zcl_status host_create_over_host(void *host, uint64_t size, zcl_backing **out)
{
    zcl_backing *backing = new_backing(ZCL_BACKING_HOST, ZCL_BACKING_LAYOUT_PLAIN);
    if (!backing)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    backing->cpu = host;
    backing->size = size;
    *out = backing;
    return ZCL_STATUS_OK;
}

void backing_read(zcl_backing *backing, void *memory, const zcl_region *region)
{
    zcl_region r = *region;
    zcl_region_copy(memory, backing->cpu, &r);
}

void backing_write(zcl_backing *backing, const void *memory, const zcl_region *region)
{
    zcl_region_copy(backing->cpu, memory, region);
}

void backing_copy_image(zcl_backing *dst, zcl_backing *src, const zcl_region *region)
{
    zcl_region bytes = scaled(region, src->element_size);
    zcl_region_copy(dst->cpu, src->cpu, &bytes);
}

void host_free(zcl_backing *backing)
{
    if (backing->owns_memory)
        free(backing->cpu);
    free(backing);
}

zcl_status host_create_image_over_host(void *host, uint64_t size, size_t row_pitch, size_t slice_pitch,
                                       uint32_t element_size, zcl_backing **out)
{
    zcl_backing *backing = new_backing(ZCL_BACKING_HOST, ZCL_BACKING_LAYOUT_IMAGE);
    if (!backing)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    backing->cpu = host;
    backing->size = size;
    backing->row_pitch = row_pitch;
    backing->slice_pitch = slice_pitch;
    backing->element_size = element_size;
    *out = backing;
    return ZCL_STATUS_OK;
}

void backing_read_image(zcl_backing *backing, void *memory, const zcl_region *region)
{
    zcl_region bytes = scaled(region, backing->element_size);
    // Reading an image made over the application's own memory into that memory at the same place moves nothing.
    if (memory == backing->cpu && !bytes.src_origin[0] && !bytes.src_origin[1] && !bytes.src_origin[2] &&
        !bytes.dst_origin[0] && !bytes.dst_origin[1] && !bytes.dst_origin[2])
        return;
    zcl_region_copy(memory, backing->cpu, &bytes);
}

void backing_write_image(zcl_backing *backing, const void *memory, const zcl_region *region)
{
    zcl_region bytes = scaled(region, backing->element_size);
    zcl_region_copy(backing->cpu, memory, &bytes);
}

void *backing_map(zcl_backing *backing)
{
    return backing->cpu;
}

void backing_pitches(zcl_backing *backing, size_t *row_pitch, size_t *slice_pitch)
{
    *row_pitch = backing->row_pitch;
    *slice_pitch = backing->slice_pitch;
}

zcl_status host_context_init(zcl_context *, void **state)
{
    *state = nullptr;
    return ZCL_STATUS_OK;
}

void host_context_term(void *) {}

void host_sync(zcl_backing *, uint64_t, uint64_t) {}

// ---- GPU-memory table ----------------------------------------------------------------------------------------

zcl_status gpu_context_init(zcl_context *context, void **state_out)
{
    *state_out = nullptr;
    auto *state = zcl_simulated_failure() ? nullptr
                                          : static_cast<zcl_gpu_backing_state *>(calloc(1, sizeof(zcl_gpu_backing_state)));
    if (!state)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    state->context = context;
    cctx_context *ctx = context->cctx;
    if (zcl_simulated_failure() || cmem_heap_init(&state->heap, ctx, kHeapChunkExp, kHeapFlags) != 0) {
        free(state);
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    if (zcl_device_svm_coherency(&ctx->base.gpu_props) != 0) {
        if (zcl_simulated_failure() || cmem_heap_init(&state->coherent_heap, ctx, kHeapChunkExp, kCoherentHeapFlags) != 0) {
            cmem_heap_term(&state->heap);
            free(state);
            return ZCL_STATUS_OUT_OF_HOST_MEMORY;
        }
        state->has_coherent_heap = 1;
    }
    *state_out = state;
    return ZCL_STATUS_OK;
}

void gpu_context_term(void *data)
{
    auto *state = static_cast<zcl_gpu_backing_state *>(data);
    if (!state)
        return;
    if (state->has_coherent_heap)
        cmem_heap_term(&state->coherent_heap);
    cmem_heap_term(&state->heap);
    free(state);
}

void gpu_sync_to_cpu(zcl_backing *backing, uint64_t offset, uint64_t size)
{
    if (backing->map.cpu && size)
        cmem_map_sync_range_to_cpu(&backing->map, static_cast<char *>(backing->cpu) + offset, size);
}

void gpu_sync_to_gpu(zcl_backing *backing, uint64_t offset, uint64_t size)
{
    if (backing->map.cpu && size)
        cmem_map_sync_range_to_mem(&backing->map, static_cast<char *>(backing->cpu) + offset, size);
}

zcl_status gpu_create_buffer(void *data, uint32_t access, uint64_t size, uint32_t align_exp, zcl_backing **out)
{
    auto *state = static_cast<zcl_gpu_backing_state *>(data);
    zcl_backing *backing = new_backing(ZCL_BACKING_GPU, ZCL_BACKING_LAYOUT_PLAIN);
    if (!backing)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    cmem_heap *heap = (access & kAccessCoherent) && state->has_coherent_heap ? &state->coherent_heap : &state->heap;
    if (cmem_heap_alloc(heap, &backing->allocation, size, align_exp) != 0) {
        free(backing);
        return ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    }
    if (cmem_heap_map(&backing->allocation, &backing->map) != 0) {
        cmem_heap_free(&backing->allocation);
        free(backing);
        return ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    }
    backing->cpu = backing->map.cpu;
    backing->size = size;
    *out = backing;
    return ZCL_STATUS_OK;
}

void gpu_free_buffer(zcl_backing *backing)
{
    cmem_map_term(&backing->map);
    cmem_heap_free(&backing->allocation);
    free(backing);
}

zcl_status gpu_create_image(void *state, uint32_t access, uint64_t size, size_t row_pitch, size_t slice_pitch,
                            uint32_t element_size, zcl_backing **out)
{
    // The image keeps its pixels linear with the pitches it reports; its storage is a plain allocation.
    zcl_backing *backing = nullptr;
    zcl_status status = gpu_create_buffer(state, access, size ? size : 1, 7, &backing);
    if (status != ZCL_STATUS_OK)
        return status;
    backing->layout = ZCL_BACKING_LAYOUT_IMAGE;
    backing->row_pitch = row_pitch;
    backing->slice_pitch = slice_pitch;
    backing->element_size = element_size;
    *out = backing;
    return ZCL_STATUS_OK;
}

void *gpu_cpu_address(zcl_backing *backing)
{
    return backing->cpu;
}

// Imports map the application's memory (host) or the descriptor's pages (dma_buf) into the GPU's address space.
zcl_status gpu_import(void *data, uint32_t access, uint32_t import_type, void *memory, uint64_t size,
                      zcl_backing **out)
{
    auto *state = static_cast<zcl_gpu_backing_state *>(data);
    cctx_context *ctx = state->context->cctx;
    zcl_backing *backing = new_backing(ZCL_BACKING_GPU, ZCL_BACKING_LAYOUT_PLAIN);
    if (!backing)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    int coherent = (access & 0x10) || zcl_device_svm_coherency(&ctx->base.gpu_props) != 0;
    uint64_t flags = uint64_t(zcl_backing_usage_flags(access, coherent)) + 0x40000;
    base_mem_import_host_memory user = {reinterpret_cast<uintptr_t>(memory), size};
    uint32_t type = import_type == 2 ? BASE_MEM_IMPORT_TYPE_DESCRIPTOR : BASE_MEM_IMPORT_TYPE_HOST_MEMORY;
    const void *handle_address = import_type == 2 ? memory : static_cast<const void *>(&user);
    uint64_t pages = 0;
    base_mem_handle handle = base_mem_import(&ctx->base, type, handle_address, flags, &pages);
    uint64_t needed = (size + kPage - 1) / kPage;
    if (handle == 0 || pages < needed) {
        if (handle != 0)
            base_mem_free(&ctx->base, handle, pages);
        free(backing);
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    backing->import_handle = handle;
    backing->import_pages = pages;
    backing->state = state;
    backing->size = size;
    if (import_type == 2) {
        // A dma_buf is reached through a mapping of its pages.
        void *cpu = base_mem_temporary_map(&ctx->base, handle, 0, pages);
        if (!cpu) {
            base_mem_free(&ctx->base, handle, pages);
            free(backing);
            return ZCL_STATUS_OUT_OF_HOST_MEMORY;
        }
        backing->cpu = cpu;
        backing->owns_memory = 1;
    } else {
        // User memory keeps the application's CPU address; its GPU address is another one.
        backing->cpu = memory;
    }
    *out = backing;
    return ZCL_STATUS_OK;
}

void gpu_free_import(zcl_backing *backing)
{
    cctx_context *ctx = static_cast<zcl_gpu_backing_state *>(backing->state)->context->cctx;
    if (backing->owns_memory)
        base_mem_temporary_unmap(&ctx->base, backing->import_handle, backing->cpu, backing->import_pages);
    base_mem_free(&ctx->base, backing->import_handle, backing->import_pages);
    free(backing);
}

zcl_status gpu_wrap_allocation(const cmem_allocation *allocation, zcl_backing **out)
{
    zcl_backing *backing = new_backing(ZCL_BACKING_GPU, ZCL_BACKING_LAYOUT_PLAIN);
    if (!backing)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    if (cmem_heap_map(allocation, &backing->map) != 0) {
        free(backing);
        return ZCL_STATUS_MAP_FAILURE;
    }
    backing->cpu = backing->map.cpu;
    backing->size = backing->map.size;
    *out = backing;
    return ZCL_STATUS_OK;
}

void gpu_free_wrapped(zcl_backing *backing)
{
    cmem_map_term(&backing->map);
    free(backing);
}

} // namespace

extern "C" {

const zcl_backing_ops zcl_host_backing_ops = {
    host_create_over_host,       // 0
    backing_read,                // 1
    backing_copy_image,          // 2
    backing_write,               // 3
    host_free,                   // 4
    nullptr,                     // 5
    host_create_image_over_host, // 6
    backing_read_image,          // 7
    backing_write_image,         // 8
    host_free,                   // 9
    backing_map,                 // 10
    backing_pitches,             // 11
    host_context_init,           // 12
    host_context_term,           // 13
    host_sync,                   // 14
    host_sync,                   // 15
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

const zcl_backing_ops zcl_gpu_backing_ops = {
    nullptr,             // 0
    backing_read,        // 1
    backing_copy_image,  // 2
    backing_write,       // 3
    gpu_free_import,     // 4
    gpu_create_image,    // 5
    nullptr,             // 6
    backing_read_image,  // 7
    backing_write_image, // 8
    gpu_free_buffer,     // 9
    backing_map,         // 10
    backing_pitches,     // 11
    gpu_context_init,    // 12
    gpu_context_term,    // 13
    gpu_sync_to_cpu,     // 14
    gpu_sync_to_gpu,     // 15
    gpu_create_buffer,   // 16
    gpu_free_buffer,     // 17
    gpu_cpu_address,     // 18
    gpu_import,          // 19
    gpu_wrap_allocation, // 20
};

static_assert(sizeof(zcl_backing_ops) == ZCL_GPU_BACKING_SLOTS * sizeof(void *), "twenty-one slots");

void zcl_backing_release(zcl_backing *backing)
{
    if (!backing)
        return;
    const zcl_backing_ops *ops = zcl_backing_table(backing->kind);
    if (!(backing->kind & 1))
        ops->free(backing);
    else if (backing->import_handle)
        ops->free(backing);
    else if (!backing->allocation.block)
        gpu_free_wrapped(backing);
    else if (backing->layout == ZCL_BACKING_LAYOUT_IMAGE)
        ops->free_image(backing);
    else
        ops->free_buffer(backing);
}

zcl_status zcl_backing_context_init(zcl_context *context)
{
    for (uint32_t kind = 0; kind < ZCL_BACKING_KINDS; ++kind) {
        zcl_status status = zcl_backing_table(kind)->context_init(context, &context->backing_state[kind]);
        if (status != ZCL_STATUS_OK) {
            while (kind-- > 0)
                zcl_backing_table(kind)->context_term(context->backing_state[kind]);
            return status;
        }
    }
    return ZCL_STATUS_OK;
}

void zcl_backing_context_term(zcl_context *context)
{
    for (uint32_t kind = ZCL_BACKING_KINDS; kind-- > 0;) {
        zcl_backing_table(kind)->context_term(context->backing_state[kind]);
        context->backing_state[kind] = nullptr;
    }
}

void zcl_region_copy(void *dst, const void *src, const zcl_region *region)
{
    if (!region->rows || !region->slices || !region->row_bytes)
        return;
    char *d = at_origin(dst, region->dst_origin, region->dst_row_pitch, region->dst_slice_pitch);
    const char *s = at_origin(const_cast<void *>(src), region->src_origin, region->src_row_pitch,
                              region->src_slice_pitch);
    // One block when both sides are contiguous over the whole region.
    if (region->src_row_pitch == region->row_bytes && region->dst_row_pitch == region->row_bytes &&
        (region->slices == 1 || (region->src_slice_pitch == region->row_bytes * region->rows &&
                                 region->dst_slice_pitch == region->row_bytes * region->rows))) {
        memmove(d, s, region->row_bytes * region->rows * region->slices);
        return;
    }
    for (size_t z = 0; z < region->slices; ++z) {
        char *drow = d + z * region->dst_slice_pitch;
        const char *srow = s + z * region->src_slice_pitch;
        for (size_t y = 0; y < region->rows; ++y) {
            memmove(drow, srow, region->row_bytes);
            drow += region->dst_row_pitch;
            srow += region->src_row_pitch;
        }
    }
}

uint32_t zcl_backing_usage_flags(uint32_t access, int coherent)
{
    uint32_t flags = coherent ? 0xB400 : 0x3800;
    if (access & 1)
        flags += 4;
    if (access & 2)
        flags += 8;
    if (access & 4)
        flags += 1;
    if (access & 8)
        flags += 2;
    return flags;
}

} // extern "C"
