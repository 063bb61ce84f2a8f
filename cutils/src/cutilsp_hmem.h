/*
 * The host heap that growable arrays allocate from. The memory module defines these functions (and
 * libvesk.so links it whole); the references are weak so that the utility module and its tests link
 * without the memory module and its common context: the tests bind a small heap of their own.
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
