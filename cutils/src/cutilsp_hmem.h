/*
 * The host heap that growable arrays allocate from. The memory module defines these functions; the
 * declarations are weak so that the utility module links on its own (its tests bind a small heap of
 * their own).
 */
#ifndef CUTILSP_HMEM_H
#define CUTILSP_HMEM_H

#include <stdint.h>

struct cmem_hmem_heap;

extern "C" {
void *cmem_hmem_heap_alloc(struct cmem_hmem_heap *heap, uint32_t length) __attribute__((weak));
void cmem_hmem_heap_free(void *pointer) __attribute__((weak));
}

#endif /* CUTILSP_HMEM_H */
