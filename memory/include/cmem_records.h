/*
 * Record layouts of the memory modules.
 *
 * The allocator records are embedded by value in their owners (the common context, the object model, the
 * command runtime), so their layouts are visible here; the functions that work on them are module-private
 * except where cmem_hmem.h and cmem_context.h export them.
 */
#ifndef CMEM_RECORDS_H
#define CMEM_RECORDS_H

#include <stdint.h>

#include "cutils_dlist.h"
#include "osu_sync.h"
#include "osu_thread.h"

struct cctx_context;
struct cutils_histogram;

/* Allocation flags of every memory allocator. */
typedef uint32_t cmem_mem_flags;

enum {
    CMEM_FLAG_GPU_READ = 0x4u,          /* GPU access: either bit selects GPU backing */
    CMEM_FLAG_GPU_WRITE = 0x8u,
    CMEM_FLAG_CPU_CACHED = 0x1000u,
    CMEM_FLAG_SAME_VA = 0x2000u,        /* one address for the CPU and the GPU */
    CMEM_FLAG_NO_REUSE = 0x80000u,      /* a subhoard never hands out kept free blocks */
    CMEM_FLAG_RETAIN = 0x100000u,       /* keep empty pages, chunks and segments for reuse */
    CMEM_FLAG_GROWABLE_HEAP = 0x200000u,
    CMEM_FLAG_SUBHOARD_MASK = 0xfffffu, /* the flag bits a subhoard is keyed by */
    CMEM_FLAG_CHANNEL_SHIFT = 24,
    CMEM_FLAG_CHANNEL_MASK = 0xfu,
    CMEM_CHANNEL_NONE = 15
};

static inline uint32_t cmem_mem_flags_channel(cmem_mem_flags flags)
{
    return (flags >> CMEM_FLAG_CHANNEL_SHIFT) & CMEM_FLAG_CHANNEL_MASK;
}

/* The lock of a memory front-end: taken with one atomic exchange and released with a plain store, because
 * every allocator call takes it and a locked read-modify-write costs as much as the rest of a slab call.
 * Critical sections are short; a waiter spins briefly and then yields. */
typedef struct cmem_lock {
    uint32_t state; /* 0 free, 1 held */
} cmem_lock;

/* Backing kinds of a subhoard. */
typedef enum cmem_backing_kind {
    CMEM_BACKING_HOST = 0,        /* malloc */
    CMEM_BACKING_GPU_SAME_VA = 1, /* GPU memory at the same address for the CPU */
    CMEM_BACKING_GPU_MAPPED = 2,  /* GPU memory mapped for the CPU on demand */
    CMEM_BACKING_NONE = 3,
    CMEM_BACKING_EXTERNAL = 4,    /* existing GPU memory given by its kernel handle */
    CMEM_BACKING_KIND_COUNT = 5
} cmem_backing_kind;

typedef struct cmem_subhoard cmem_subhoard;
typedef struct cmem_subhoard_binding cmem_subhoard_binding;
typedef struct cmem_backing_block cmem_backing_block;
typedef struct cmem_mapping cmem_mapping;

enum { CMEM_SUBHOARD_SIZE_CLASSES = 20 };

struct cmem_subhoard {
    struct cmem_hoard *hoard;
    cutils_dlist_item link;      /* in the hoard's subhoard list */
    cmem_subhoard *hash_next;    /* next in its hash bucket */
    cmem_backing_kind kind;
    cmem_mem_flags flags;        /* the low 20 flag bits */
    uint32_t binding_count;
    cutils_dlist bindings;
    cutils_dlist free_blocks[CMEM_SUBHOARD_SIZE_CLASSES]; /* by size class, smallest first */
};

enum { CMEM_HOARD_BUCKETS = 16384 };

/* The memory hoard of one common context: every piece of backing memory comes from here and returns here. */
typedef struct cmem_hoard {
    cutils_dlist blocks;         /* every backing block */
    cutils_dlist views;
    struct cctx_context *ctx;
    osup_mutex mutex;
    cutils_dlist surplus_list;   /* blocks with surplus committed bytes, oldest first */
    cutils_dlist mapping_cache;  /* CPU mappings nobody holds, oldest first */
    cmem_subhoard *buckets[CMEM_HOARD_BUCKETS];
    cutils_dlist subhoards;
    cmem_subhoard host_subhoard;
    void *spare_bindings;        /* freed binding records kept for the next, linked through their first word */
    uint32_t spare_binding_count;
    /* purge thread */
    osup_thread purge_thread;
    osup_sem purge_sem;
    uint8_t purge_wake_pending;
    uint8_t purge_started;
    uint32_t purge_quit;         /* atomic */
    /* accounting in bytes */
    uint64_t surplus_bytes;
    uint64_t cached_map_bytes;
    uint64_t committed_bytes;
    uint64_t mapped_bytes;
} cmem_hoard;

/* Slab of fixed-size objects (module-private algorithm). */
typedef struct cmemp_slab {
    cutils_dlist pages;          /* pages with free slots first */
    cmem_subhoard_binding *metadata_binding;
    cmem_subhoard_binding *backing_binding;
    uint64_t slack;              /* slot size minus object size */
    uint32_t align_offset;
    cmem_mem_flags flags;
    uint8_t slot_exp;
    uint8_t page_exp;
} cmemp_slab;

enum { CMEMP_HEAP_CLASSES = 86 };

/* Heap of variable-size blocks with size-class free lists (module-private algorithm). */
typedef struct cmemp_heap {
    cutils_dlist chunks;         /* newest first */
    uint32_t min_chunk_exp;
    cmem_mem_flags flags;
    cmemp_slab block_records;
    cmemp_slab chunk_records;
    cmem_subhoard_binding *backing_binding;
    uint32_t granule;            /* at least 8 */
    cutils_dlist free_lists[CMEMP_HEAP_CLASSES];
    /* One chunk record and one block record kept from the last release, so that a heap whose only chunk comes
     * and goes does not make and give back the record slabs' pages each time. */
    struct cmemp_heap_chunk *spare_chunk;
    struct cmemp_heap_block *spare_block;
    /* Bit c (word c / 64) set while free list c holds a block, so that a search skips empty classes. */
    uint64_t nonempty_classes[(CMEMP_HEAP_CLASSES + 63) / 64];
} cmemp_heap;

/* Bump allocator with pins (module-private algorithm). */
typedef struct cmemp_linear {
    cmem_mem_flags flags;
    uint8_t chunk_exp;
    uint8_t pin_pending;
    cmemp_slab pin_records;
    cmemp_slab chunk_records;
    cutils_dlist pins;           /* newest first */
    cutils_dlist active_chunks;  /* newest first */
    cutils_dlist free_chunks;
    cmem_subhoard_binding *backing_binding;
} cmemp_linear;

typedef struct cmemp_chain_segment cmemp_chain_segment;
typedef struct cmemp_slab_slot cmemp_slab_slot;

/* One chain of segments; a chain is given back as a whole. */
typedef struct cmemp_chain_record {
    cutils_dlist segments;       /* head = newest segment */
    uint32_t finished_used;      /* used bytes of its finished segments */
    cutils_dlist_item retired_link;
    struct cmemp_chain *allocator;
    cmemp_slab_slot *slot;       /* NULL for the embedded first chain */
} cmemp_chain_record;

/* Chain allocator with generations (module-private algorithm). */
typedef struct cmemp_chain {
    cmemp_chain_record *current;
    cmemp_chain_segment *sync_segment;
    uint32_t sync_offset;
    cmemp_chain_record first_chain;
    osup_mutex list_mutex;
    uint32_t generation;
    cutils_dlist free_segments;  /* newest first */
    cmem_subhoard_binding *backing_binding;
    cmem_mem_flags flags;
    uint32_t segment_exp;
    osup_mutex record_mutex;
    cmemp_slab records;
    cutils_dlist retired_chains;
} cmemp_chain;

/* Growable allocator: one backing block per allocation, committed and decommitted as its user asks
 * (module-private algorithm). */
typedef struct cmemp_growable {
    cutils_dlist allocations;    /* newest first */
    cmem_mem_flags flags;
    cmemp_slab records;
    cmem_subhoard_binding *backing_binding;
} cmemp_growable;

#endif
