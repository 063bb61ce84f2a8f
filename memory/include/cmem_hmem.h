/*
 * Host-memory allocators of a common context.
 *
 * cmem_hmem_heap hands out blocks of any size and cmem_hmem_slab fixed-size objects; both put a pointer-sized
 * header in front of every block, so a block is freed by its pointer alone. cmem_hmem_linear and
 * cmem_hmem_chain are bump allocators for short-lived data, freed wholesale (pins, chains).
 */
#ifndef CMEM_HMEM_H
#define CMEM_HMEM_H

#include <stddef.h>
#include <stdint.h>

#include "cmem_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The record of an allocation, stored right in front of every heap and slab block. */
#define CMEM_HMEM_HEADER_SIZE sizeof(void *)
/* Every heap block is aligned to this many bytes. */
#define CMEM_HMEM_HEAP_ALIGN_EXP 4u

typedef struct cmem_hmem_heap {
    struct cctx_context *ctx;
    cmem_lock lock;
    cmemp_heap heap;
    uint32_t failures_left; /* set by cmem_hmem_heap_fail_next; atomic */
} cmem_hmem_heap;

typedef struct cmem_hmem_slab {
    struct cctx_context *ctx;
    cmem_lock lock;
    cmemp_slab slab;
} cmem_hmem_slab;

typedef struct cmem_hmem_linear {
    struct cctx_context *ctx;
    cmem_lock lock;
    cmemp_linear linear;
} cmem_hmem_linear;

typedef struct cmem_hmem_chain {
    struct cctx_context *ctx;
    cmemp_chain chain;
} cmem_hmem_chain;

typedef struct cmemp_linear_pin cmem_hmem_linear_pin;
typedef cmemp_chain_record cmem_hmem_chain_record;

/* Heap: 0 or 3 (a binding could not be had; nothing is left made). */
int cmem_hmem_heap_init(cmem_hmem_heap *heap, struct cctx_context *ctx, uint32_t min_chunk_exp,
                        cmem_mem_flags flags);
void cmem_hmem_heap_term(cmem_hmem_heap *heap);
/* A block of at least length bytes, 16-byte aligned; NULL when memory runs out. */
void *cmem_hmem_heap_alloc(cmem_hmem_heap *heap, uint32_t length);
void cmem_hmem_heap_free(void *ptr);
/* Usable size of a block: at least the length asked for. */
uint64_t cmem_hmem_heap_get_size(void *ptr);
void cmem_hmem_heap_reset(cmem_hmem_heap *heap);
/* For tests of out-of-memory paths: the heap's next `count` allocations fail (0 ends a run of failures). */
void cmem_hmem_heap_fail_next(cmem_hmem_heap *heap, uint32_t count);

/* Slab of objects of one size: 0 or 3. Every object is aligned to its slot size. */
int cmem_hmem_slab_init(cmem_hmem_slab *slab, struct cctx_context *ctx, uint32_t object_size,
                        cmem_mem_flags flags);
void cmem_hmem_slab_term(cmem_hmem_slab *slab);
void *cmem_hmem_slab_alloc(cmem_hmem_slab *slab);
void cmem_hmem_slab_free(void *ptr);
void cmem_hmem_slab_reset(cmem_hmem_slab *slab);

/* Objects of one slab kept by one owner (a queue, or a thread that owns a record), so that the owner's
 * allocations and frees take the slab's lock once per batch instead of once per object. A cache is used by one
 * thread at a time (the owner serialises its calls) or through the _locked calls. Cached objects count as allocated in the slab; the owner
 * gives them back with cmem_hmem_slab_cache_flush before the slab goes. */
#define CMEM_HMEM_SLAB_CACHE_OBJECTS 32u

typedef struct cmem_hmem_slab_cache {
    cmem_hmem_slab *slab;
    cmem_lock lock; /* taken by the _locked calls only */
    uint32_t count;
    void *objects[CMEM_HMEM_SLAB_CACHE_OBJECTS];
    uint32_t keep;       /* objects the owner keeps beyond the array between its bursts (0: none) */
    uint32_t kept_count;
    void *kept;          /* those objects, linked through their first word */
} cmem_hmem_slab_cache;

void cmem_hmem_slab_cache_init(cmem_hmem_slab_cache *cache, cmem_hmem_slab *slab);
/* Lets the cache keep as many as `objects` more objects (of at least a pointer's size) for its owner's next
 * burst instead of giving them back to the slab: an owner that takes and returns many objects at a time (a
 * queue's command records) then meets other owners at the slab's lock only beyond that many. */
void cmem_hmem_slab_cache_set_keep(cmem_hmem_slab_cache *cache, uint32_t objects);
/* An object of the cache's slab, taken from the cache or, when it is empty, from a batch the slab hands out
 * under one lock; NULL when the slab has no memory left. */
void *cmem_hmem_slab_cache_alloc(cmem_hmem_slab_cache *cache);
/* Keeps an object of the cache's slab for the next allocation; a full cache gives half its objects back to the
 * slab under one lock first. An object of another slab goes straight back to its own slab. NULL is ignored. */
void cmem_hmem_slab_cache_free(cmem_hmem_slab_cache *cache, void *ptr);
/* Gives every cached object back to the slab. */
void cmem_hmem_slab_cache_flush(cmem_hmem_slab_cache *cache);
/* The same under the cache's own lock, for an owner whose objects are made on one thread and freed on another
 * (a queue's records: made by the enqueuing thread, freed where the command completes). The cache's lock is
 * shared by that owner's threads only, not by every user of the slab. */
void *cmem_hmem_slab_cache_alloc_locked(cmem_hmem_slab_cache *cache);
void cmem_hmem_slab_cache_free_locked(cmem_hmem_slab_cache *cache, void *ptr);

/* Linear allocator: 0 or 3. Allocations carry no header; pins mark positions, and memory older than every
 * pin is recycled when the oldest pin goes. */
int cmem_hmem_linear_init(cmem_hmem_linear *linear, struct cctx_context *ctx, uint32_t chunk_exp,
                          cmem_mem_flags flags);
void cmem_hmem_linear_term(cmem_hmem_linear *linear);
void *cmem_hmem_linear_alloc(cmem_hmem_linear *linear, uint32_t size, uint32_t align_exp);
void cmem_hmem_linear_reset(cmem_hmem_linear *linear);
cmem_hmem_linear_pin *cmem_hmem_linear_pin_new(cmem_hmem_linear *linear);
/* 0 for a NULL pin, else 1 after deleting it. */
int cmem_hmem_linear_pin_delete(cmem_hmem_linear_pin *pin);

/* Chain allocator: 0 or 3; the first chain is written to *first_chain. Allocation in the current chain is
 * done by its single user without locking. */
int cmem_hmem_chain_init(cmem_hmem_chain *chain, struct cctx_context *ctx, uint32_t segment_exp,
                         cmem_mem_flags flags, cmem_hmem_chain_record **first_chain);
void cmem_hmem_chain_term(cmem_hmem_chain *chain);
/* Address of the block, 0 on failure. */
uintptr_t cmem_hmem_chain_alloc(cmem_hmem_chain *chain, uint32_t size, uint32_t align_exp);
cmem_hmem_chain_record *cmem_hmem_chain_new(cmem_hmem_chain *chain);
void cmem_hmem_chain_delete(cmem_hmem_chain_record *record);
cmem_hmem_chain_record *cmem_hmem_chain_reset(cmem_hmem_chain *chain, cmem_hmem_chain_record **new_chain);
uint32_t cmem_hmem_chain_used_bytes(cmem_hmem_chain_record *record);

/* A zeroed block of glibc's malloc (freed with free), or NULL. Unlike calloc, it is served from glibc's per-thread
 * cache, so a record made and freed again and again stays out of the allocator's bins. */
void *cmem_zeroed_malloc(size_t size);

#ifdef __cplusplus
}
#endif

#endif
