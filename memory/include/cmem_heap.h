/*
 * GPU memory heaps and CPU maps.
 *
 * A cmem_heap sub-allocates memory of one backing kind, picked by its flags: GPU memory at the same address
 * for the CPU (GPU access with 0x2000), GPU memory mapped on demand (GPU access without it), or host memory
 * (no GPU access bits). An allocation is a 64-bit GPU address with the heap's block record; the CPU reaches
 * it through a cmem_map, synchronised with the GPU on request.
 */
#ifndef CMEM_HEAP_H
#define CMEM_HEAP_H

#include <stdint.h>

#include "cmem_records.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cmemp_heap_block;
struct cmem_mapping;
struct cmem_hoard_view;

typedef struct cmem_heap {
    struct cctx_context *ctx;
    cmem_lock lock;
    cmemp_heap heap;
    cmem_subhoard_binding *backing_binding;
} cmem_heap;

typedef struct cmem_allocation {
    uint64_t gpu_va;
    struct cmemp_heap_block *block; /* NULL when empty */
} cmem_allocation;

typedef struct cmem_map {
    void *cpu;                      /* NULL for no map */
    uint64_t size;
    uint64_t gpu_va;
    struct cmem_mapping *mapping;
    cmem_subhoard_binding *binding;
} cmem_map;

enum {
    CMEM_FLAG_GPU_EXECUTABLE = 0x10u,
    CMEM_FLAG_PROTECTED = 0x10000u,
    CMEM_FLAG_PROTECTED_HEAP = 0x400000u,
};

/* 0 or 3; nothing is left made on failure. */
int cmem_heap_init(cmem_heap *heap, struct cctx_context *ctx, uint32_t min_chunk_exp, cmem_mem_flags flags);
/* A heap over existing GPU memory given by its kernel handle: 0, 3 or the error of reading its flags. */
int cmem_heap_external_init(cmem_heap *heap, struct cctx_context *ctx, uint64_t kernel_handle, uint64_t pages);
void cmem_heap_term(cmem_heap *heap);

/* 0, or 1 (out of GPU memory) with the allocation zeroed. */
int cmem_heap_alloc(cmem_heap *heap, cmem_allocation *allocation, uint64_t size, uint32_t align_exp);
/* Carves exactly [offset, offset + size) out of an external heap: 0, or 1 with the allocation zeroed. */
int cmem_heap_external_partition(cmem_heap *heap, cmem_allocation *allocation, uint64_t offset, uint64_t size);
/* NULL or an empty allocation is ignored; the block pointer is cleared. */
void cmem_heap_free(cmem_allocation *allocation);
uint64_t cmem_heap_get_size(const cmem_allocation *allocation);
void cmem_heap_reset(cmem_heap *heap);

/* Maps the whole allocation, or [offset, offset + size) of it (size UINT64_MAX: to its end): 0, or 2 with
 * the map zeroed. */
int cmem_heap_map(const cmem_allocation *allocation, cmem_map *map);
int cmem_heap_range_map(const cmem_allocation *allocation, cmem_map *map, uint64_t offset, uint64_t size);

/* 1 when the allocation lies in imported GPU memory, with its kernel handle (low 12 bits cleared). */
int cmem_heap_is_imported(const cmem_allocation *allocation, uint64_t *handle);
/* The kernel's flags of external memory; 3 for every other kind. */
int cmem_heap_external_get_base_attributes(const cmem_allocation *allocation, uint32_t *flags);
int cmem_heap_external_set_base_attributes(const cmem_allocation *allocation, uint32_t flags);

/* NULL or a map without CPU pointer is ignored; the map is zeroed. */
void cmem_map_term(cmem_map *map);
/* Cache maintenance of CPU-cached memory (flag 0x1000); nothing for other memory and for length 0. */
void cmem_map_sync_to_mem(const cmem_map *map);
void cmem_map_sync_to_cpu(const cmem_map *map);
void cmem_map_sync_range_to_mem(const cmem_map *map, void *cpu, uint64_t length);
void cmem_map_sync_range_to_cpu(const cmem_map *map, void *cpu, uint64_t length);

/* A view shows several GPU allocations one after another at equal distances in one GPU range: allocation i at
 * gpu_va + i x stride. Its memory stays committed while the view lives. */
typedef struct cmem_view {
    uint64_t gpu_va;
    uint64_t stride;                /* bytes, a multiple of 4096 */
    struct cmem_hoard_view *record;
} cmem_view;

/* Empty allocations (GPU address 0) leave their slot without memory; the first non-empty allocation gives the
 * stride and the context. 0; 2 out of host memory; 3 when no allocation is given or one does not start on a page
 * of its backing or is larger than the stride; else the alias error (1: the kernel gave no alias). Nothing of the
 * view remains on failure. */
int cmem_view_init(cmem_view *view, const cmem_allocation *allocations, uint32_t count);
void cmemp_view_term(cmem_view *view);

#ifdef __cplusplus
}
#endif

#endif
