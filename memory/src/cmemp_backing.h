/*
 * Backing operations of the GPU kinds: GPU memory from the kernel driver, sized in 4096-byte pages.
 */
#ifndef CMEMP_BACKING_H
#define CMEMP_BACKING_H

#include <stdint.h>

#include "cmemp_hoard.h"

#define CMEMP_PAGE_SIZE 4096u
/* Page counts are capped here: a byte count above 2^64 - 4096 counts as this many pages. */
#define CMEMP_MAX_PAGES (1ull << 52)

static inline uint64_t cmemp_bytes_to_pages(uint64_t bytes)
{
    return bytes > UINT64_MAX - (CMEMP_PAGE_SIZE - 1) ? CMEMP_MAX_PAGES
                                                       : (bytes + CMEMP_PAGE_SIZE - 1) / CMEMP_PAGE_SIZE;
}

/* `bytes` rounded up to whole pages; 0 when that does not fit 64 bits. */
static inline uint64_t cmemp_round_to_pages(uint64_t bytes)
{
    return bytes > UINT64_MAX - (CMEMP_PAGE_SIZE - 1) ? 0 : cmemp_bytes_to_pages(bytes) * CMEMP_PAGE_SIZE;
}

#ifdef __cplusplus
extern "C" {
#endif

/* Kind 1: GPU memory at the same address for the CPU. */
extern const cmemp_backing_ops cmemp_gpu_same_va_ops;
/* Kinds 2 and 4: GPU memory mapped for the CPU on demand. */
extern const cmemp_backing_ops cmemp_gpu_mapped_ops;

/* The extent an allocation of `pages` passes when it grows on GPU faults. */
uint64_t cmemp_gpu_extent(uint64_t pages);

#ifdef __cplusplus
}
#endif

#endif
