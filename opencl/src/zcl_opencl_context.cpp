// The OpenCL part of the common context: sixteen start-up stages, undone in reverse.
#include "zcl_opencl_context.h"

#include <string.h>

#include "cctx_context.h"
#include "zcl_cmar_adapter.h"
#include "zcl_mem.h"
#include "zcl_kernel.h"
#include "zcl_runtime.h"

namespace
{

constexpr uint32_t kHeapChunkExp = 12;
constexpr uint32_t kLinearChunkExp = 10;
constexpr uint32_t kGpuSlabElement = 64;
constexpr cmem_mem_flags kGpuSlabFlags = 7;

void *alloc_from_heap(void *heap, size_t size)
{
    return size > UINT32_MAX ? nullptr : cmem_hmem_heap_alloc(static_cast<cmem_hmem_heap *>(heap), uint32_t(size));
}

// Each stage returns 0 on success; a failure leaves nothing of that stage behind. Object records come and go one
// at a time: their slabs keep an emptied page for the next record rather than handing it back and faulting it in
// again.
int slab_stage(cctx_context *ctx, cmem_hmem_slab *slab, size_t element)
{
    if (zcl_simulated_failure())
        return 1;
    return cmem_hmem_slab_init(slab, ctx, uint32_t(element), CMEM_FLAG_RETAIN);
}

struct Stage {
    int (*init)(cctx_context *ctx, opencl_context *state);
    void (*term)(cctx_context *ctx, opencl_context *state);
};

#define ZCL_SLAB_STAGE(member, record)                                                                                 \
    {                                                                                                                  \
        [](cctx_context *ctx, opencl_context *state) { return slab_stage(ctx, &state->member, sizeof(record)); },     \
            [](cctx_context *, opencl_context *state) { cmem_hmem_slab_term(&state->member); }                       \
    }

const Stage stages[ZCL_OPENCL_STAGES] = {
    // 1: host heap of the runtime's variable-size records.
    {[](cctx_context *ctx, opencl_context *state) {
         return zcl_simulated_failure() ? 1 : cmem_hmem_heap_init(&state->heap, ctx, kHeapChunkExp, 0);
     },
     [](cctx_context *, opencl_context *state) { cmem_hmem_heap_term(&state->heap); }},
    // 2 to 9: slabs of contexts, queues, memory objects, programs, kernels, events, samplers, allocation records.
    ZCL_SLAB_STAGE(context_slab, zcl_context),
    ZCL_SLAB_STAGE(queue_slab, zcl_command_queue),
    ZCL_SLAB_STAGE(mem_slab, zcl_mem),
    ZCL_SLAB_STAGE(program_slab, zcl_program),
    ZCL_SLAB_STAGE(kernel_slab, zcl_kernel),
    ZCL_SLAB_STAGE(event_slab, zcl_event),
    ZCL_SLAB_STAGE(sampler_slab, zcl_sampler),
    ZCL_SLAB_STAGE(allocation_slab, zcl_alloc_record),
    // 10: linear allocator of short-lived data.
    {[](cctx_context *ctx, opencl_context *state) {
         return zcl_simulated_failure() ? 1 : cmem_hmem_linear_init(&state->linear, ctx, kLinearChunkExp, 0);
     },
     [](cctx_context *, opencl_context *state) { cmem_hmem_linear_term(&state->linear); }},
    // 11: GPU-visible slab of small records.
    {[](cctx_context *ctx, opencl_context *state) {
         return zcl_simulated_failure() ? 1 : cmem_pmem_slab_init(&state->gpu_slab, ctx, kGpuSlabElement, kGpuSlabFlags);
     },
     [](cctx_context *, opencl_context *state) { cmem_pmem_slab_term(&state->gpu_slab); }},
    // 12: nothing.
    {[](cctx_context *, opencl_context *) { return 0; }, [](cctx_context *, opencl_context *) {}},
    // 13: a reference on the command-runtime adapter, which registers its executors on this context.
    {[](cctx_context *ctx, opencl_context *) { return int(zcl_cmar_adapter_acquire(ctx)); },
     [](cctx_context *, opencl_context *) { zcl_cmar_adapter_release(); }},
    // 14: nothing.
    {[](cctx_context *, opencl_context *) { return 0; }, [](cctx_context *, opencl_context *) {}},
    // 15: the compiler mutex and the count of contexts using the compiler context.
    {[](cctx_context *, opencl_context *state) {
         state->compiler_users = 0;
         state->compiler = nullptr;
         return zcl_simulated_failure() ? 1 : osup_d_mutex_init(&state->compiler_lock);
     },
     [](cctx_context *, opencl_context *state) { osup_d_mutex_term(&state->compiler_lock); }},
    // 16: the registry of shared virtual memory.
    {[](cctx_context *, opencl_context *state) {
         if (zcl_simulated_failure() || osup_d_mutex_init(&state->svm_lock) != 0)
             return 1;
         cutils_ptr_map_init(&state->svm_allocations, &state->heap, alloc_from_heap, cmem_hmem_heap_free);
         return 0;
     },
     [](cctx_context *, opencl_context *state) {
         cutils_ptr_map_term(&state->svm_allocations);
         osup_d_mutex_term(&state->svm_lock);
     }},
};

void term_stages(cctx_context *ctx, opencl_context *state, uint32_t count)
{
    while (count-- > 0) {
        stages[count].term(ctx, state);
        state->stages_done = count;
    }
}

} // namespace

extern "C" {

opencl_context *zcl_opencl_state(cctx_context *ctx)
{
    return &ctx->opencl;
}

int opencl_context_init(cctx_context *ctx)
{
    opencl_context *state = &ctx->opencl;
    __atomic_store_n(&state->device_side_ids, 0u, __ATOMIC_RELEASE);
    for (uint32_t stage = 0; stage < ZCL_OPENCL_STAGES; ++stage) {
        if (stages[stage].init(ctx, state) != 0) {
            term_stages(ctx, state, stage);
            return 0;
        }
        state->stages_done = stage + 1;
    }
    return 1;
}

void opencl_context_term(cctx_context *ctx)
{
    opencl_context *state = &ctx->opencl;
    term_stages(ctx, state, state->stages_done);
}

} // extern "C"
