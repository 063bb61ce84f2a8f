/*
 * The "CMEM" start-up step: the context's hoard, its purge thread, the context's own host heap and its two GPU
 * program heaps.
 */
#include "cmem_context.h"

#include "cctx_context.h"
#include "cmemp_hoard.h"

namespace {

/* The context's host heap: chunks of at least 4 KB, counted in channel 1 ("Channel: Default Heap"). */
constexpr uint32_t kHostHeapChunkExp = 12;
constexpr cmem_mem_flags kHostHeapFlags = (cmem_mem_flags)CCTX_MEMORY_CHANNEL_DEFAULT_HEAP << CMEM_FLAG_CHANNEL_SHIFT;
/* The program heaps: channel 4, growable, CPU read and write, GPU read and write; the second at the same address
 * for the CPU. */
constexpr uint32_t kProgramHeapChunkExp = 12;
constexpr cmem_mem_flags kProgramHeapFlags[2] = {0x4200007, 0x4202007};

enum cmem_context_step {
    STEP_HOARD,
    STEP_HOST_HEAP,
    STEP_PURGE_THREAD,
    STEP_PROGRAM_HEAP_1,
    STEP_PROGRAM_HEAP_2,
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
    case STEP_PROGRAM_HEAP_1:
    case STEP_PROGRAM_HEAP_2: {
        int index = step - STEP_PROGRAM_HEAP_1;
        return cmem_heap_init(&cmem->program_heaps[index], ctx, kProgramHeapChunkExp, kProgramHeapFlags[index]) == 0;
    }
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
    case STEP_PROGRAM_HEAP_1:
    case STEP_PROGRAM_HEAP_2:
        cmem_heap_term(&cmem->program_heaps[step - STEP_PROGRAM_HEAP_1]);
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
