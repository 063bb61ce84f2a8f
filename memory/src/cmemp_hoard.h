/*
 * The memory hoard: subhoards of backing memory, bindings through which allocators use them, backing
 * blocks, CPU mappings and the purge thread that trims what is retained.
 */
#ifndef CMEMP_HOARD_H
#define CMEMP_HOARD_H

#include <stdint.h>

#include "cmem_records.h"

struct cctx_context;
struct cutils_histogram;

/* Backing memory is handed out in multiples of nothing smaller than this. */
#define CMEMP_HOARD_MIN_BLOCK 4096u

struct cmem_subhoard_binding {
    cmem_backing_kind kind;
    cmem_mem_flags flags;
    uint32_t granule_exp;
    struct cutils_histogram *histogram; /* channel histogram, may be NULL */
    cutils_dlist_item link;              /* in the subhoard's binding list */
    cmem_subhoard *subhoard;
    struct cctx_context *ctx;
};

struct cmem_backing_block {
    cmem_subhoard_binding *owner;  /* NULL while free and retained */
    cutils_dlist_item hoard_link;
    cutils_dlist_item free_link;
    uint64_t address;              /* CPU address for host memory, GPU address for GPU memory */
    uint64_t reserved;
    uint64_t committed;
    uint64_t requested;            /* commitment the owner asked for */
    uint8_t size_exp;              /* ceil(log2(reserved)) */
    cmem_backing_kind kind;
    cmem_subhoard *subhoard;
    uint64_t kernel_handle;
    uint64_t surplus;
    cutils_dlist_item surplus_link;
    cutils_dlist mappings;         /* sorted by end, largest first */
    uint64_t held_map_end;
    uint32_t view_count;
};

/* A CPU mapping of a backing block; it always covers the block from its start. */
struct cmem_mapping {
    cmem_backing_block *block;
    void *cpu;
    uint64_t offset;
    uint64_t length;
    uint32_t holders;
    cutils_dlist_item block_link;
    cutils_dlist_item cache_link;
};

/* One allocation of a view: its backing block (NULL for an empty slot) and its offset within the block. */
typedef struct cmem_view_entry {
    cmem_backing_block *block;
    uint64_t offset;
} cmem_view_entry;

/* The kernel's alias of a view: its handle and its size in pages. */
typedef struct cmem_alias_record {
    uint64_t handle;
    uint64_t pages;
} cmem_alias_record;

/* A view in the hoard's view list: allocations shown one after another at equal distances in one GPU range. */
typedef struct cmem_hoard_view {
    cutils_dlist_item link;
    struct cmem_hoard *hoard;
    uint32_t count;
    cmem_view_entry *entries;
    cmem_alias_record alias;
    cmem_backing_kind kind;
} cmem_hoard_view;

/* Operations of one backing kind. */
typedef struct cmemp_backing_ops {
    int (*allocate)(struct cctx_context *ctx, cmem_backing_block *block, uint64_t *commit, cmem_mem_flags flags);
    int (*commit)(struct cctx_context *ctx, cmem_backing_block *block, uint64_t *size);
    int (*query)(struct cctx_context *ctx, cmem_backing_block *block, uint64_t *committed);
    void (*free)(struct cctx_context *ctx, cmem_backing_block *block);
    /* GPU kinds only: maps entry i at alias address + i x stride. */
    int (*alias)(struct cctx_context *ctx, cmem_mem_flags flags, uint64_t stride, const cmem_view_entry *entries,
                 uint32_t count, uint64_t *address, cmem_alias_record *alias);
    void (*free_alias)(struct cctx_context *ctx, const cmem_alias_record *alias);
    int (*map)(struct cctx_context *ctx, cmem_backing_block *block, cmem_mapping *mapping);
    void (*unmap)(struct cctx_context *ctx, cmem_mapping *mapping);
    void (*sync_to_mem)(struct cctx_context *ctx, cmem_mapping *mapping, void *cpu, uint64_t length);
    void (*sync_to_cpu)(struct cctx_context *ctx, cmem_mapping *mapping, void *cpu, uint64_t length);
    uint32_t cache_line_exp;
} cmemp_backing_ops;

/* Describes the subhoard an allocator wants. */
typedef struct cmem_subhoard_desc {
    cmem_backing_kind kind;
    cmem_mem_flags flags;
    uint64_t size;    /* external memory only */
    uint64_t handle;  /* external memory only */
} cmem_subhoard_desc;

#ifdef __cplusplus
extern "C" {
#endif

int cmemp_hoard_init(struct cctx_context *ctx, cmem_hoard *hoard);
void cmemp_hoard_term(struct cctx_context *ctx, cmem_hoard *hoard);
struct cctx_context *cmemp_hoard_get_context(cmem_hoard *hoard);
int cmemp_hoard_async_purge_start(cmem_hoard *hoard);
void cmemp_hoard_async_purge_stop(cmem_hoard *hoard);
int cmemp_hoard_commit_max_size(cmem_hoard *hoard);

cmem_subhoard *cmemp_subhoard_acquire(cmem_hoard *hoard, const cmem_subhoard_desc *desc);
cmem_subhoard *cmemp_subhoard_acquire_hmem(cmem_hoard *hoard);
cmem_subhoard_binding *cmemp_subhoard_retain(cmem_subhoard *subhoard, struct cutils_histogram *histogram,
                                             void *owner);
void cmemp_subhoard_release(cmem_subhoard_binding *binding);
struct cctx_context *cmemp_subhoard_get_context(cmem_subhoard_binding *binding);

cmem_backing_block *cmemp_subhoard_alloc(cmem_subhoard_binding *binding, uint64_t *commit, uint64_t reserved);
int cmemp_subhoard_commit(cmem_subhoard_binding *binding, cmem_backing_block *block, uint64_t *size);
int cmemp_subhoard_query(cmem_subhoard_binding *binding, cmem_backing_block *block, uint64_t *committed);
void cmemp_subhoard_free(cmem_subhoard_binding *binding, cmem_backing_block *block);
cmem_mapping *cmemp_subhoard_map(cmem_subhoard_binding *binding, cmem_backing_block *block, uint64_t offset,
                                 uint64_t length);
void cmemp_subhoard_unmap(cmem_subhoard_binding *binding, cmem_mapping *mapping);
void cmemp_subhoard_sync_to_mem(cmem_subhoard_binding *binding, cmem_mapping *mapping, uint64_t offset,
                                uint64_t length);
void cmemp_subhoard_sync_to_cpu(cmem_subhoard_binding *binding, cmem_mapping *mapping, uint64_t offset,
                                uint64_t length);

/* Creates a view of `count` entries (copied) through the alias operation of the first block's kind: 0 on
 * success with the view and its alias address written, else the status (2 out of memory, 3 no alias
 * operation, or the operation's own). Every block of the view then counts no surplus until it is deleted. */
uint32_t cmemp_hoardp_view_new(cmem_hoard_view **view, cmem_hoard *hoard, cmem_mem_flags flags, uint64_t stride,
                               const cmem_view_entry *entries, uint32_t count, uint64_t *address);
void cmemp_hoardp_view_delete(cmem_hoard_view *view);

/* One purge step over the hoard (the hoard mutex must be held); returns the activity count it saw. */
uint32_t cmemp_hoardp_purge_step(cmem_hoard *hoard);
/* Process-wide count of idle purge steps in a row (0 to 3). */
void cmemp_hoardp_reset_idle_count(void);

/* Replaces the backing operations of a kind and returns the previous table. The GPU kinds are filled in by the
 * GPU backing; tests use it to stand in a backing that commits and decommits like GPU memory. */
const cmemp_backing_ops *cmemp_hoardp_set_backing_ops(cmem_backing_kind kind, const cmemp_backing_ops *ops);

/* Size class of a heap block and of a subhoard free block. */
uint32_t cmemp_subhoard_size_class(uint64_t size);

#ifdef __cplusplus
}
#endif

#endif
