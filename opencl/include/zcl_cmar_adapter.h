/* The command-runtime adapter: the one process-wide implementation of the twenty operations through which the
 * OpenCL runtime uses the command runtime's queues, commands and events, the two executors it registers on a
 * common context, command submission and completion, and the translation of event statuses. */
#ifndef ZCL_CMAR_ADAPTER_H
#define ZCL_CMAR_ADAPTER_H

#include <stdint.h>

#include "cmar_runtime.h"
#include "zcl_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cctx_context;
typedef struct zcl_cmar_adapter zcl_cmar_adapter;

typedef struct zcl_executor_interface {
    void (*destroy)(zcl_cmar_adapter *adapter);
    void (*destroy_and_free)(zcl_cmar_adapter *adapter);
    zcl_status (*attach_context)(zcl_cmar_adapter *adapter, struct cctx_context *ctx);
    cmar_queue *(*queue_new)(struct cctx_context *ctx, uint64_t properties, void *user_value);
    void (*queue_release)(cmar_queue *queue);
    int (*queue_flush)(cmar_queue *queue);
    int (*queue_finish)(cmar_queue *queue);
    int (*enqueue_marker)(cmar_queue *queue, uint32_t count, cmar_event *const *events, cmar_event **event_out);
    int (*enqueue_barrier)(cmar_queue *queue, uint32_t count, cmar_event *const *events, cmar_event **event_out);
    zcl_status (*enqueue_job)(cmar_queue *queue, struct cctx_context *ctx, cmar_executor *executor,
                              zcl_command *command, uint32_t count, cmar_event *const *dependencies,
                              cmar_event **event_out);
    cmar_event *(*user_event_new)(struct cctx_context *ctx);
    void (*event_release)(cmar_event *event);
    int32_t (*event_status)(cmar_event *event);
    int (*event_set_callback)(cmar_event *event, cmar_event_callback function, void *argument, void *user_data,
                              int32_t kind);
    void (*event_complete)(cmar_event *event, int32_t status);
    int (*user_event_set_status)(cmar_event *event, int32_t status);
    int32_t (*events_wait)(uint32_t count, cmar_event *const *events);
    cmar_profiling_info (*event_profiling)(cmar_event *event);
    cl_int (*event_status_to_cl)(zcl_cmar_adapter *adapter, cmar_event *event, zcl_context *context);
    uint32_t (*event_trace_id)(cmar_event *event);
} zcl_executor_interface;

enum { ZCL_EXECUTOR_INTERFACE_SLOTS = 20 };

struct zcl_cmar_adapter {
    const zcl_executor_interface *ops;
    uint32_t refcount; /* atomic */
    zcl_cmar_adapter **global;
};

/* The adapter while any OpenCL part of a common context or any queue or event lives, else NULL. */
zcl_cmar_adapter *zcl_cmar_adapter_get(void);
/* Creates the adapter or takes a reference, then registers the executors on ctx: status 2 when the adapter or
 * an executor cannot be made. */
zcl_status zcl_cmar_adapter_acquire(struct cctx_context *ctx);
/* Drops the reference of zcl_cmar_adapter_acquire. */
void zcl_cmar_adapter_release(void);
/* References of queues and events, taken while the adapter exists. */
void zcl_cmar_adapter_retain_object(void);
void zcl_cmar_adapter_release_object(void);

/* Submits a prepared command: creates its event (returned with a reference for the caller when event_out is
 * given), chains it through the executor of `device` (the host executor without one) and registers the
 * completion. On failure the command stays with the caller. */
zcl_status zcl_queue_submit_command(zcl_command_queue *queue, const zcl_device *device, zcl_command *command,
                                    uint32_t num_events, const cl_event *event_wait_list, cl_event *event_out,
                                    struct zcl_kernel *kernel, uint32_t command_kind);
/* The completion callback of every submitted kernel command; host commands end where their work ran. */
void zcl_command_complete(void *cmar_event_arg, int32_t status, void *command);
/* A kernel command's last step: its job goes back to its pool, its objects are given back, its event completes
 * with the status of its work, and the command lets go of its memory and its event. */
void zcl_command_finish(zcl_command *command);
/* Runs a host command's work on a utility worker. */
uintptr_t zcl_host_work_run(void *command);
/* Where a host command's work runs. Short work runs on the thread that dispatches it, as a hand-off to a utility
 * worker and back costs more than the work. Longer bounded work runs there too when that thread is a client that
 * dispatches only to wait for the commands it lets go: it would sleep while a worker did the work. Other work goes
 * to a utility worker, so that a flush without a wait returns at once. */
enum { ZCL_RUN_ON_WORKER = 0, ZCL_RUN_INLINE = 1, ZCL_RUN_INLINE_WHEN_WAITING = 2 };
/* Marks the calling thread as the client that waits for the queue right after its flush (a blocking command,
 * clFinish), until zcl_host_wait_end. One thread is marked at a time: another thread's mark, or none, only sends
 * the queue's longer work to a utility worker. */
void zcl_host_wait_begin(zcl_command_queue *queue);
void zcl_host_wait_end(zcl_command_queue *queue);

/* The OpenCL execution status of a command-runtime event; errors are reported to the context's callback. */
cl_int zcl_event_status_to_cl(zcl_cmar_adapter *adapter, cmar_event *event, zcl_context *context);
/* The name of a negative event code, "Unspecified internal error" for codes without one. */
const char *zcl_event_code_name(int32_t code);

/* Release callbacks of events and queues. */
void zcl_event_release_cb(zcl_refcount *record);
void zcl_command_queue_release_cb(zcl_refcount *record);
/* The trampoline of clSetEventCallback. */
void zcl_event_callback_trampoline(void *cmar_event_arg, int32_t status, void *record);

/* The GPU executor behind the device executor: the command runtime's GPU executor, whose atoms run the kernel
 * commands' job chains. execute takes a list holding one ready command and leaves it there when it could not be
 * submitted (atom numbers ran out); prepare_chain is the enqueue hook of profiling queues (nonzero accepts). */
typedef struct zcl_gpu_executor_hooks {
    int (*attach)(struct cctx_context *ctx, void **state, cmar_executor *executor, void *device);
    void (*detach)(void *state, cmar_executor *executor);
    int (*execute)(cmar_executor *executor, cutils_dlist *one);
    void (*complete)(cmar_executor *executor, void *completion);
    int (*prepare_chain)(cmar_executor *executor, cmar_command *command);
} zcl_gpu_executor_hooks;
extern const zcl_gpu_executor_hooks *const zcl_gpu_executor;

#ifdef __cplusplus
}
#endif

#endif /* ZCL_CMAR_ADAPTER_H */
