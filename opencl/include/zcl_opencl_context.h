/* The OpenCL part of the common context: the allocators of the runtime's records, the reference on the
 * process-wide command-runtime adapter with the executors it registered, the compiler context shared by every
 * OpenCL context, and the registry of shared virtual memory. It lives inline in cctx_context and is made by the
 * "OPENCL" row of the start-up table. */
#ifndef ZCL_OPENCL_CONTEXT_H
#define ZCL_OPENCL_CONTEXT_H

#include <stdint.h>

#include "cmem_hmem.h"
#include "cmem_pmem.h"
#include "cutils_map.h"
#include "osu_sync.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cctx_context;
struct cmar_executor;
struct clcc_context_rec;

enum { ZCL_OPENCL_DEVICES = 1, ZCL_OPENCL_STAGES = 16 };

typedef struct opencl_context {
    /* Stages 1 to 11. */
    cmem_hmem_heap heap;
    cmem_hmem_slab context_slab;
    cmem_hmem_slab queue_slab;
    cmem_hmem_slab mem_slab;
    cmem_hmem_slab program_slab;
    cmem_hmem_slab kernel_slab;
    cmem_hmem_slab event_slab;
    cmem_hmem_slab sampler_slab;
    cmem_hmem_slab allocation_slab;
    cmem_hmem_linear linear;
    cmem_pmem_slab gpu_slab;
    /* Stage 13: the executors the adapter registered on this common context. */
    struct cmar_executor *host_executor;
    struct cmar_executor *device_executors[ZCL_OPENCL_DEVICES];
    /* Stage 15: the compiler context, made by the first OpenCL context that needs it and destroyed by the last. */
    osup_mutex compiler_lock;
    uint32_t compiler_users;
    struct clcc_context_rec *compiler;
    /* Stage 16: shared virtual memory allocations by address. */
    osup_mutex svm_lock;
    cutils_ptr_map svm_allocations;
    /* Job indices of compute job nodes (atomic). */
    uint32_t job_indices;
    /* Identifiers of device-side records; reset before stage 1. */
    uint32_t device_side_ids;
    /* Stages completed so far, for the tests of partial start-up. */
    uint32_t stages_done;
} opencl_context;

/* The "OPENCL" start-up step: 1 on success; 0 when a stage failed, with the stages before it undone. */
int opencl_context_init(struct cctx_context *ctx);
void opencl_context_term(struct cctx_context *ctx);

#ifdef __cplusplus
}
#endif

#endif /* ZCL_OPENCL_CONTEXT_H */
