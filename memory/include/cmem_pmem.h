/*
 * GPU-visible allocators.
 *
 * The cmem_pmem_ family (slab, linear, chain, growable) hands out GPU memory whose CPU address is its GPU address,
 * so one address serves both processors; cmem_tmem_growable hands out GPU memory that the CPU reaches through a
 * cmem_map. Addresses are below 4 GiB: a pmem address always fits 32 bits.
 *
 * When an allocator's flags have 0x1000 (CPU-cached memory) its sync functions clean (to memory) or invalidate
 * (to the CPU) the CPU caches over the given range; without 0x1000, over a length of 0 and over CPU-coherent
 * memory they do nothing. Allocation results are 0, or 1 (out of GPU memory) with an all-zero handle.
 */
#ifndef CMEM_PMEM_H
#define CMEM_PMEM_H

#include <stdint.h>

#include "cmem_heap.h"
#include "cmem_records.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cmemp_growable_allocation;
struct cmemp_linear_pin;

/* ---- slab of fixed-size objects ---- */

typedef struct cmem_pmem_slab {
    struct cctx_context *ctx;
    cmem_lock lock;
    cmemp_slab slab;
} cmem_pmem_slab;

typedef struct cmem_pmem_slab_handle {
    uint64_t address;
    cmemp_slab_slot *slot;
} cmem_pmem_slab_handle;

int cmem_pmem_slab_init(cmem_pmem_slab *slab, struct cctx_context *ctx, uint32_t object_size, cmem_mem_flags flags);
void cmem_pmem_slab_term(cmem_pmem_slab *slab);
int cmem_pmem_slab_alloc(cmem_pmem_slab *slab, cmem_pmem_slab_handle *handle);
/* NULL or an empty handle is ignored; the slot is cleared. */
void cmem_pmem_slab_free(cmem_pmem_slab_handle *handle);
void cmem_pmem_slab_reset(cmem_pmem_slab *slab);
void cmem_pmem_slab_sync_range_to_mem(const cmem_pmem_slab_handle *handle, void *cpu, uint64_t length);
void cmem_pmem_slab_sync_range_to_cpu(const cmem_pmem_slab_handle *handle, void *cpu, uint64_t length);

/* ---- linear allocator with pins ---- */

typedef struct cmem_pmem_linear {
    struct cctx_context *ctx;
    cmem_lock lock;
    cmemp_linear linear;
} cmem_pmem_linear;

typedef struct cmem_pmem_linear_handle {
    uint64_t address;
    cmem_pmem_linear *linear;
} cmem_pmem_linear_handle;

typedef struct cmemp_linear_pin cmem_pmem_linear_pin;

int cmem_pmem_linear_init(cmem_pmem_linear *linear, struct cctx_context *ctx, uint32_t chunk_exp,
                          cmem_mem_flags flags);
void cmem_pmem_linear_term(cmem_pmem_linear *linear);
int cmem_pmem_linear_alloc(cmem_pmem_linear *linear, cmem_pmem_linear_handle *handle, uint32_t size,
                           uint32_t align_exp);
void cmem_pmem_linear_reset(cmem_pmem_linear *linear);
cmem_pmem_linear_pin *cmem_pmem_linear_pin_new(cmem_pmem_linear *linear);
/* NULL is ignored. */
void cmem_pmem_linear_pin_delete(cmem_pmem_linear_pin *pin);
/* Everything allocated between the two pins of one allocator, one call per chunk part. */
void cmem_pmem_linear_sync_to_mem(cmem_pmem_linear_pin *start, cmem_pmem_linear_pin *end);
void cmem_pmem_linear_sync_to_cpu(cmem_pmem_linear_pin *start, cmem_pmem_linear_pin *end);

/* ---- chain allocator ---- */

typedef struct cmem_pmem_chain {
    struct cctx_context *ctx;
    cmemp_chain chain;
} cmem_pmem_chain;

typedef struct cmem_pmem_chain_handle {
    uint64_t address;
    cmem_pmem_chain *chain;
} cmem_pmem_chain_handle;

typedef cmemp_chain_record cmem_pmem_chain_record;

int cmem_pmem_chain_init(cmem_pmem_chain *chain, struct cctx_context *ctx, uint32_t segment_exp,
                         cmem_mem_flags flags, cmem_pmem_chain_record **first_chain);
void cmem_pmem_chain_term(cmem_pmem_chain *chain);
/* Allocation in the current chain, by its single user without locking. */
int cmem_pmem_chain_alloc(cmem_pmem_chain *chain, cmem_pmem_chain_handle *handle, uint32_t size,
                          uint32_t align_exp);
cmem_pmem_chain_record *cmem_pmem_chain_new(cmem_pmem_chain *chain);
/* NULL is ignored. */
void cmem_pmem_chain_delete(cmem_pmem_chain_record *record);
cmem_pmem_chain_record *cmem_pmem_chain_reset(cmem_pmem_chain *chain, cmem_pmem_chain_record **new_chain);
uint32_t cmem_pmem_chain_used_bytes(cmem_pmem_chain_record *record);
/* A range in the segment of the chain that holds `cpu`; nothing when no segment of the chain holds it. */
void cmem_pmem_chain_sync_range_to_mem(cmem_pmem_chain_record *record, void *cpu, uint64_t length);
void cmem_pmem_chain_sync_range_to_cpu(cmem_pmem_chain_record *record, void *cpu, uint64_t length);
/* Everything allocated in the chain since its previous sync, one call per segment part. */
void cmem_pmem_chain_sync_to_mem(cmem_pmem_chain_record *record);

/* ---- growable allocations: one block each, committed as asked ---- */

typedef struct cmem_pmem_growable {
    struct cctx_context *ctx;
    cmem_lock lock;
    cmemp_growable growable;
    cmem_subhoard_binding *metadata_binding;
    cmem_subhoard_binding *backing_binding;
} cmem_pmem_growable;

typedef cmem_pmem_growable cmem_tmem_growable;

typedef struct cmem_pmem_growable_handle {
    uint64_t address;
    struct cmemp_growable_allocation *record;
} cmem_pmem_growable_handle;

typedef struct cmem_tmem_growable_handle {
    uint64_t gpu_va;
    struct cmemp_growable_allocation *record;
} cmem_tmem_growable_handle;

int cmem_pmem_growable_init(cmem_pmem_growable *growable, struct cctx_context *ctx, cmem_mem_flags flags);
void cmem_pmem_growable_term(cmem_pmem_growable *growable);
int cmem_pmem_growable_alloc(cmem_pmem_growable *growable, cmem_pmem_growable_handle *handle, uint64_t reserved,
                             uint64_t initial_commit);
/* NULL or an empty handle is ignored; the record pointer is cleared. */
void cmem_pmem_growable_free(cmem_pmem_growable_handle *handle);
void cmem_pmem_growable_reset(cmem_pmem_growable *growable);
/* Commits `size` bytes: 0, 1 when GPU memory runs out, 3 on another kernel error (the commitment stays). */
int cmem_pmem_growable_set_size(const cmem_pmem_growable_handle *handle, uint64_t size);
/* The committed size, capped at the reserved size asked for: 0, or an error with *size 0. */
int cmem_pmem_growable_query_size(const cmem_pmem_growable_handle *handle, uint64_t *size);
void cmem_pmem_growable_sync_range_to_mem(const cmem_pmem_growable_handle *handle, void *cpu, uint64_t length);
void cmem_pmem_growable_sync_range_to_cpu(const cmem_pmem_growable_handle *handle, void *cpu, uint64_t length);

int cmem_tmem_growable_init(cmem_tmem_growable *growable, struct cctx_context *ctx, cmem_mem_flags flags);
void cmem_tmem_growable_term(cmem_tmem_growable *growable);
int cmem_tmem_growable_alloc(cmem_tmem_growable *growable, cmem_tmem_growable_handle *handle, uint64_t reserved,
                             uint64_t initial_commit);
void cmem_tmem_growable_free(cmem_tmem_growable_handle *handle);
int cmem_tmem_growable_set_size(const cmem_tmem_growable_handle *handle, uint64_t size);
int cmem_tmem_growable_query_size(const cmem_tmem_growable_handle *handle, uint64_t *size);
/* Maps [offset, offset + size) of the allocation: 0, or 2 with the map zeroed. */
int cmem_tmem_growable_range_map(const cmem_tmem_growable_handle *handle, cmem_map *map, uint64_t offset,
                                 uint64_t size);

#ifdef __cplusplus
}
#endif

#endif
