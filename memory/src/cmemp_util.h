/* Small helpers shared by the memory allocators. */
#ifndef CMEMP_UTIL_H
#define CMEMP_UTIL_H

#include <stddef.h>
#include <stdint.h>

/* The record that embeds a list link. */
#define CMEMP_CONTAINER(ptr, type, member) \
    ((type *)((char *)(ptr) - offsetof(type, member)))

/* The record of a list link, or NULL for a NULL link. */
#define CMEMP_ITEM(ptr, type, member) \
    ((ptr) ? CMEMP_CONTAINER(ptr, type, member) : (type *)NULL)

#ifdef __cplusplus
extern "C" {
#endif

/* Raises *value to the smallest v >= *value with v + offset a multiple of 2^exp. Returns 0 and leaves the
 * value unchanged when the computation overflows 64 bits or v would be 0. */
int cmemp_utils_align_with_offset(uint64_t *value, uint32_t exp, uint64_t offset);

#ifdef __cplusplus
}
#endif

static inline uint32_t cmemp_log2_floor(uint64_t v)
{
    return 63u - (uint32_t)__builtin_clzll(v);
}

/* ceil(log2(v)) for v >= 1. */
static inline uint32_t cmemp_log2_ceil(uint64_t v)
{
    return v <= 1 ? 0 : 64u - (uint32_t)__builtin_clzll(v - 1);
}

static inline uint64_t cmemp_max_u64(uint64_t a, uint64_t b)
{
    return a > b ? a : b;
}

static inline uint64_t cmemp_min_u64(uint64_t a, uint64_t b)
{
    return a < b ? a : b;
}

#endif
