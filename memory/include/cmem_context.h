/*
 * The memory modules' state inside the common context and the "CMEM" start-up step.
 */
#ifndef CMEM_CONTEXT_H
#define CMEM_CONTEXT_H

#include <stdint.h>

#include "cmem_heap.h"
#include "cmem_hmem.h"
#include "cmem_records.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cctx_context;

typedef struct cmem_context {
    cmem_hoard hoard;
    /* Nonzero when a memory front-end was called since the purge thread last looked; the thread subtracts
     * what it has seen, so a step that sees 0 knows the context was idle since the step before. Atomic. */
    uint32_t activity;
    int initialised;
    /* The context's own host heap (channel 1, "Channel: Default Heap"). */
    cmem_hmem_heap host_heap;
    /* The two GPU program heaps (channel 4, "Channel: GPU Program"): growable, each within one 16 MB range of
     * GPU address space; the second at the same address for the CPU. */
    cmem_heap program_heaps[2];
} cmem_context;

/* "CMEM" start-up: 1 on success, 0 after undoing every step made. */
int cmem_context_init(struct cctx_context *ctx);
/* "CMEM" shutdown; does nothing unless the start-up succeeded. */
void cmem_context_term(struct cctx_context *ctx);

/* Marks the context busy; every memory front-end call starts with it. The purge thread only tells busy from
 * idle, so a call stores 1 when it finds the count at 0 and otherwise leaves the shared line untouched: no
 * locked read-modify-write on the allocation path. */
static inline void cmem_context_note_activity(cmem_context *cmem)
{
    if (__atomic_load_n(&cmem->activity, __ATOMIC_RELAXED) == 0)
        __atomic_store_n(&cmem->activity, 1u, __ATOMIC_RELAXED);
}

#ifdef __cplusplus
}
#endif

#endif
