/*
 * The "CMEM" start-up step: the context's hoard, its purge thread and the context's own host heap.
 */
#include "cmem_context.h"

#include "cctx_context.h"
#include "cmemp_hoard.h"

namespace {

/* The context's host heap: chunks of at least 4 KB, counted in channel 1 ("Channel: Default Heap"). */
constexpr uint32_t kHostHeapChunkExp = 12;
constexpr cmem_mem_flags kHostHeapFlags = (cmem_mem_flags)CCTX_MEMORY_CHANNEL_DEFAULT_HEAP << CMEM_FLAG_CHANNEL_SHIFT;

enum cmem_context_step {
    STEP_HOARD,
    STEP_HOST_HEAP,
    STEP_PURGE_THREAD,
    /* The two GPU program heaps join here with the GPU memory heaps. */
    STEP_COUNT
};

int run_step(cctx_context *ctx, int step)
{
    cmem_context *cmem = &ctx->cmem;
    switch (step) {
    case STEP_HOARD:
        __atomic_store_n(&cmem->activity, 0u, __ATOMIC_RELAXED);
        return cmemp_hoard_init(ctx, &cmem->hoard);
    case STEP_HOST_HEAP:
        return cmem_hmem_heap_init(&cmem->host_heap, ctx, kHostHeapChunkExp, kHostHeapFlags) == 0;
    case STEP_PURGE_THREAD:
        return cmemp_hoard_async_purge_start(&cmem->hoard);
    }
    return 0;
}

void undo_step(cctx_context *ctx, int step)
{
    cmem_context *cmem = &ctx->cmem;
    switch (step) {
    case STEP_HOARD:
        cmemp_hoard_term(ctx, &cmem->hoard);
        break;
    case STEP_HOST_HEAP:
        cmem_hmem_heap_term(&cmem->host_heap);
        break;
    case STEP_PURGE_THREAD:
        cmemp_hoard_async_purge_stop(&cmem->hoard);
        break;
    }
}

} // namespace

extern "C" {

int cmem_context_init(cctx_context *ctx)
{
    int step = 0;
    while (step < STEP_COUNT && run_step(ctx, step))
        ++step;
    int ok = step == STEP_COUNT;
    if (!ok)
        while (step-- > 0)
            undo_step(ctx, step);
    ctx->cmem.initialised = ok;
    return ok;
}

void cmem_context_term(cctx_context *ctx)
{
    if (!ctx->cmem.initialised)
        return;
    for (int step = STEP_COUNT; step-- > 0;)
        undo_step(ctx, step);
    ctx->cmem.initialised = 0;
}

} // extern "C"
