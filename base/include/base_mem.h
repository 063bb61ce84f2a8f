/* GPU memory from the kernel driver: allocation, aliasing and import of GPU regions, their CPU mappings,
 * freeing, committing pages, flags, cache synchronisation, temporary mappings and the mappings that dump GPU
 * memory. Each call builds one command record on the context's device descriptor or maps a range of it.
 *
 * Allocation-type calls return handle 0 on any failure and leave nothing allocated or mapped; the others
 * return 0 or 3 (commit: 0, -2 or -4). */
#ifndef BASE_MEM_H
#define BASE_MEM_H

#include <stdint.h>

#include "base_context.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A GPU region: the page-aligned address in bits 12 and up, what it is in the low bits. For a region mapped
 * at the same address the address is the CPU address, which is also its GPU address. */
typedef uint64_t base_mem_handle;

enum {
    BASE_MEM_HANDLE_IMPORTED = 0x1u,
    BASE_MEM_HANDLE_SAME_VA = 0x2u,        /* with 0x8: allocated same-address, or imported and mapped there */
    BASE_MEM_HANDLE_TEMP_MAPPABLE = 0x4u,  /* base_mem_temporary_map may map it */
    BASE_MEM_HANDLE_CPU_MAPPING = 0x8u,    /* the address is a CPU mapping: freeing it means unmapping it */
    BASE_MEM_HANDLE_CPU_READ = 0x10u,
    BASE_MEM_HANDLE_CPU_WRITE = 0x20u,
    BASE_MEM_HANDLE_COHERENT = 0x40u,      /* CPU-coherent or cached: no cache synchronisation needed */
    BASE_MEM_HANDLE_VALID = 0x800u,
    BASE_MEM_HANDLE_LOW_BITS = 0xfffu
};

/* Kernel region flags the user side reads from the kernel's answers. */
enum {
    BASE_MEM_PROT_CPU_RD = 0x1u,
    BASE_MEM_PROT_CPU_WR = 0x2u,
    BASE_MEM_PROT_GPU_RD = 0x4u,
    BASE_MEM_PROT_GPU_EX = 0x10u,
    BASE_MEM_GROW_ON_GPF = 0x200u,
    BASE_MEM_SAME_VA = 0x2000u,
    BASE_MEM_SAME_VA_ALIAS = 0x4000u,
    BASE_MEM_COHERENT = 0x8400u,
    BASE_MEM_PROTECTED = 0x10000u  /* asks for protected memory (allocation flags only) */
};

static inline uint64_t base_mem_handle_address(base_mem_handle handle)
{
    return handle & ~(uint64_t)BASE_MEM_HANDLE_LOW_BITS;
}

/* The flags command 5 carries: bits 0 to 13 and 15 to 18 of the allocation flags; bit 4 (GPU executable)
 * also sets bit 2 (GPU read). */
uint64_t base_mem_alloc_flags(uint32_t flags);

/* Allocates a region and, when the kernel asks for the same address, maps it there. */
base_mem_handle base_mem_alloc(base_context *ctx, uint64_t va_pages, uint64_t commit_pages, uint64_t extent,
                               uint32_t flags);
/* Unmaps a CPU-mapping handle (the kernel frees the region with its last mapping) or frees the region. */
void base_mem_free(base_context *ctx, base_mem_handle handle, uint64_t pages);

/* Commits `pages` pages: 0, -2 when the kernel runs out of memory, -4 on any other failure. */
int base_mem_commit(base_context *ctx, base_mem_handle handle, uint64_t pages);
int base_mem_commit_query(base_context *ctx, base_mem_handle handle, uint64_t *pages);
int base_mem_query_va_size(base_context *ctx, base_mem_handle handle, uint64_t *pages);
int base_mem_get_flags(base_context *ctx, base_mem_handle handle, uint32_t *flags);
int base_mem_set_flags(base_context *ctx, base_mem_handle handle, uint64_t flags, uint64_t mask);

/* Maps `pages` pages from `first_page` with the handle's CPU access; NULL unless the handle has
 * BASE_MEM_HANDLE_TEMP_MAPPABLE and pages is not 0. */
void *base_mem_temporary_map(base_context *ctx, base_mem_handle handle, uint64_t first_page, uint64_t pages);
void base_mem_temporary_unmap(base_context *ctx, base_mem_handle handle, void *address, uint64_t pages);

/* Shows `count` entries of `stride` pages one after another in one new region; the region's size in pages
 * goes to *va_pages. */
base_mem_handle base_mem_alias(base_context *ctx, uint64_t flags, uint64_t stride, uint64_t count,
                               const base_mem_aliasing_info *list, uint64_t *va_pages);
/* Imports external memory of `type` (BASE_MEM_IMPORT_TYPE_*) whose handle lies at `handle_address`, with
 * `padding` extra pages of address space. */
base_mem_handle base_mem_import_padded(base_context *ctx, uint32_t type, const void *handle_address, uint64_t flags,
                                       uint32_t padding, uint64_t *va_pages);
base_mem_handle base_mem_import(base_context *ctx, uint32_t type, const void *handle_address, uint64_t flags,
                                uint64_t *va_pages);

/* Cleans (to the GPU) or invalidates (to the CPU) the CPU caches over a mapped range of the region. */
int basep_sync_to_gpu_now_slow(base_context *ctx, base_mem_handle handle, void *cpu, uint64_t size);
int basep_sync_to_cpu_now_slow(base_context *ctx, base_mem_handle handle, void *cpu, uint64_t size);

/* The offset of a CPU range that maps the region at `gpu_address`; written to *offset when it is not NULL. */
int base_mem_find_cpu_offset(base_context *ctx, uint64_t gpu_address, const void *cpu, uint64_t size,
                             uint64_t *offset);

/* A read-only mapping of `pages` pages at a GPU address, synchronised unless the address has
 * BASE_MEM_HANDLE_COHERENT; NULL when it cannot be made. */
void *base_memory_dumping_map(base_context *ctx, uint64_t gpu_address, uint64_t pages);
void base_memory_dumping_unmap(base_context *ctx, uint64_t gpu_address, void *address, uint64_t pages);

/* Walks a job chain through dumping maps while job dumping is enabled; records nothing. A chain is walked
 * for at most BASE_JOB_DUMP_MAX_JOBS jobs, so a chain that loops ends. */
enum { BASE_JOB_DUMP_MAX_JOBS = 1024 };
void base_jd_event_dump_job_gpu_info(base_context *ctx, uint64_t job_chain);

#ifdef __cplusplus
}
#endif

#endif /* BASE_MEM_H */
