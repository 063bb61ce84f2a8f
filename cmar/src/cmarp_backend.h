/*
 * The backend thread's private interface: completions, utility workers, kernel events and the real-time
 * option.
 */
#ifndef CMARP_BACKEND_H
#define CMARP_BACKEND_H

#include <stdint.h>

#include "base_kernel_abi.h"
#include "cmarp_internal.h"

/* A completion request (type 1) calls function(object, payload words 2 to 7). */
typedef void (*cmarp_completion_fn)(void *object, uintptr_t *data);

/* cmar_utility_job, the work for a utility worker, is public (cmar_runtime.h). */

extern "C" {
uint32_t cmarp_worker_count(int cores);
cmar_worker *cmarp_utility_worker_acquire(cmar_utility_job *job);
void cmarp_utility_worker_start(cmar_worker *worker, uintptr_t (*function)(void *), void *argument, int mode);
void cmarp_utility_job_done(cmar_worker *worker);
void cmarp_utility_job_complete(void *object, uintptr_t *data);

/* A kernel job event read by the backend. */
void cmarp_backend_kernel_event(cctx_context *ctx, const base_jd_event *event);
/* A completion event of an atom: handed to the GPU executor that submitted it. */
void cmarp_gpu_executor_kernel_event(cctx_context *ctx, const base_jd_event *event);

/* The priority "VESK_SCHED_RT_THREAD_PRIORITY" asks for: its decimal value within SCHED_RR's range, else 99. */
int cmarp_rt_priority_from_text(const char *text);
void cmarp_set_backend_rt_priority(cctx_context *ctx, int mode);
void cmarp_apply_rt_priority(cctx_context *ctx);
}

#endif
