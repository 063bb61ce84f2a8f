/*
 * The GPU executor: the executor that turns ready commands into job atoms for the kernel driver. Commands
 * that wait for other GPU commands of the same executor do not wait on the host: their waits become atom
 * pre-dependencies. The common context makes one with cmar_gl_executor; the OpenCL runtime may make its
 * own executor that submits through the same callbacks.
 */
#ifndef CMAR_GPU_EXECUTOR_H
#define CMAR_GPU_EXECUTOR_H

#include <stdint.h>

#include "cmar_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Memory hooks: seven slots, each called in three phases with the non-zero values of a job's memory records. */
enum { CMAR_GPU_HOOK_SLOTS = 7 };
enum { CMAR_GPU_HOOK_BEFORE_SUBMIT = 0, CMAR_GPU_HOOK_AFTER_SUBMIT = 1, CMAR_GPU_HOOK_AT_COMPLETION = 2,
       CMAR_GPU_HOOK_PHASES = 3 };
/* Flags of cmar_gpu_executor_new. */
enum { CMAR_GPU_EXECUTOR_NO_BATCH_HOOK = 0x1u };

typedef void (*cmar_gpu_memory_hook)(uintptr_t value);

typedef struct cmar_gpu_memory_record {
    uintptr_t values[CMAR_GPU_HOOK_SLOTS];
} cmar_gpu_memory_record;

/* The job record of a job command (kind 0) of a GPU executor, filled by the client. A first_job of 0 makes
 * an atom that only orders. */
typedef struct cmar_gpu_job {
    uint32_t first_job;          /* GPU address of the first job header of the chain */
    uint32_t core_requirements;
    uint8_t core_group;          /* the atom's device number */
    void **metadata;             /* the command's metadata slots (slot 0: external memory ranges), or NULL */
    const cmar_gpu_memory_record *memory_records;
    uint32_t memory_record_count;
    uint32_t last_job;           /* GPU address of the chain's last job header; 0 for a chain of one job */
    uint32_t timestamp_area;     /* set for profiling queues: the 16-byte start and end GPU timestamps */
    void *timestamp_pin;         /* keeps the timestamp area and jobs alive until completion */
} cmar_gpu_job;

/* What the complete callback of a GPU executor receives for one job event. */
typedef struct cmar_gpu_completion {
    uint32_t event_code;
    uint8_t atom_number;
    cmar_executor *executor;
    cmar_command *command;       /* NULL for the atoms that only order or stamp times */
    uint64_t udata_high;         /* user data words 2 and 3 */
} cmar_gpu_completion;

/* An executor with the GPU executor's callbacks and the given execute function; with flags bit 0 its batch
 * hook keeps no event. NULL when it cannot be made. */
cmar_executor *cmar_gpu_executor_new(struct cctx_context *ctx, cmar_executor_execute_fn execute, uint32_t flags,
                                     void *user_data);
/* Submits the ready commands: 0 when every one was submitted, 1 when some remain (atom numbers ran out). */
int cmar_gl_executor(cmar_executor *executor, cutils_dlist *ready);
void cmar_gpu_executor_set_hook(cmar_executor *executor, uint32_t slot, uint32_t phase, cmar_gpu_memory_hook hook);
/* Nonzero for an executor made with the GPU executor's attach callback. */
int cmar_executor_is_gpu(const cmar_executor *executor);

/* The GPU executor's callbacks, for clients that make such an executor with cmar_executor_new. */
int cmarp_gpu_executor_attach(struct cctx_context *ctx, void **state, cmar_executor *executor, void *user_data);
void cmarp_gpu_executor_detach(void *state, cmar_executor *executor);
void cmarp_gpu_executor_complete(cmar_executor *executor, void *completion);
/* 1 when the command's chain was given its timestamp jobs (or needs none), 0 when memory ran out. */
int cmarp_gpu_executor_prepare_chain(cmar_executor *executor, cmar_command *command);

#ifdef __cplusplus
}
#endif

#endif
