/*
 * The object model's state inside the common context and its start-up step "COBJ".
 */
#ifndef COBJ_CONTEXT_H
#define COBJ_CONTEXT_H

#include <stdint.h>

#include "cmem_heap.h"
#include "cmem_hmem.h"
#include "cutils_map.h"
#include "drv_status.h"
#include "osu_sync.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cctx_context;

/* The GPU heap of one heap class; it lives until the object model ends. */
typedef struct cobj_class_heap {
    cmem_heap heap;
    uint32_t heap_class;
} cobj_class_heap;

enum { COBJ_HEAP_CACHE_SLOTS = 8 };

typedef struct cobj_context {
    /* Records of open editors; empty pages are kept for the next editor. */
    cmem_hmem_slab editor_slab;
    /* Every template, instance and array block. */
    cmem_hmem_heap host_heap;
    /* One GPU heap per heap class, made on first use; the mutex serialises lookup and creation. */
    osup_mutex heap_lock;
    cutils_ptr_map heaps;
    /* Heaps found before, read without the lock: every object creation looks its heap up. Atomic. */
    cobj_class_heap *heap_cache[COBJ_HEAP_CACHE_SLOTS];
} cobj_context;

/* "COBJ" start-up: the editor slab, then the allocators. 1 on success, 0 with nothing left made. */
int cobj_context_init(struct cctx_context *ctx);
void cobj_context_term(struct cctx_context *ctx);

#ifdef __cplusplus
}
#endif

#endif
