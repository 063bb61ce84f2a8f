/*
 * The command runtime's objects: command queues, commands and the events that tell their state, dependency
 * lists, command metadata and executors. A client creates queues and executors, enqueues commands with
 * their dependencies and observes their events; the backend thread of the context runs them.
 */
#ifndef CMAR_RUNTIME_H
#define CMAR_RUNTIME_H

#include <stddef.h>
#include <stdint.h>

#include "cutils_dlist.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cctx_context;
typedef struct cmar_queue cmar_queue;
typedef struct cmar_command cmar_command;
typedef struct cmar_event cmar_event;
typedef struct cmar_batch cmar_batch;
typedef struct cmar_executor cmar_executor;
typedef struct cmar_dependency_list cmar_dependency_list;
typedef struct cmar_metadata cmar_metadata;
typedef struct cmar_memory_range_list cmar_memory_range_list;

/* Statuses of the command runtime's calls. */
enum { CMAR_OK = 0, CMAR_OUT_OF_MEMORY = 2, CMAR_FAILED = 3 };

/* Queue properties. */
enum { CMAR_QUEUE_OUT_OF_ORDER = 0x1u, CMAR_QUEUE_PROFILING = 0x2u };

/* Event statuses, numbered as OpenCL numbers them; negative values are errors. */
enum {
    CMAR_EVENT_COMPLETE = 0,
    CMAR_EVENT_RUNNING = 1,
    CMAR_EVENT_SUBMITTED = 2,
    CMAR_EVENT_QUEUED = 3,
    CMAR_EVENT_FINAL_UNSET = 4
};

/* Command kinds. */
enum {
    CMAR_COMMAND_JOB = 0,
    CMAR_COMMAND_MARKER = 1,
    CMAR_COMMAND_BARRIER = 2,
    CMAR_COMMAND_BARRIER_ALL = 3,
    CMAR_COMMAND_MARKER_ALL = 4
};

/* Dependency types of a wait. */
enum { CMAR_DEPENDENCY_ORDER = 0, CMAR_DEPENDENCY_DATA = 1 };

/* Metadata slots. */
enum {
    CMAR_METADATA_EXTERNAL_RESOURCES = 0,
    CMAR_METADATA_FENCE = 2,
    CMAR_METADATA_SOFT_EVENT = 3,
    CMAR_METADATA_EXTERNAL_RESOURCE_COMMAND = 4,
    CMAR_METADATA_JIT_ALLOC = 5,
    CMAR_METADATA_JIT_FREE = 6,
    CMAR_METADATA_SLOTS = 8
};

/* Inline wait records of a command. */
enum { CMAR_INLINE_WAIT_RECORDS = 47, CMAR_INLINE_CALLBACKS = 4 };

typedef void (*cmar_event_callback)(void *argument, int32_t status, void *user_data);

typedef struct cmar_profiling_info {
    uint64_t queued;
    uint64_t submitted;
    uint64_t started;
    uint64_t ended;
} cmar_profiling_info;

/* ---- Queues -------------------------------------------------------------------------------------- */
cmar_queue *cmar_queue_new(struct cctx_context *ctx, uint32_t properties, void *user_value);
void cmar_queue_retain(cmar_queue *queue);
void cmar_queue_release(cmar_queue *queue);
/* 0, 2 or 3 when the flush request could not be posted. */
int cmar_queue_flush(cmar_queue *queue);
/* Status of a barrier on everything enqueued so far, once it completed; 2 or 3 when it could not be made. */
int cmar_queue_finish(cmar_queue *queue);
int cmar_queue_has_failed(cmar_queue *queue);
void *cmar_queue_get_user_value(cmar_queue *queue);
void cmar_queue_set_priority(cmar_queue *queue, uint8_t priority);

/* ---- Executors ----------------------------------------------------------------------------------- */
/* attach: nonzero refuses the executor. execute: 0 when every ready command was taken, nonzero when some
 * remain. batch hook: nonzero when the executor keeps the command's event itself. enqueue hook (profiling
 * queues only): nonzero accepts the command. job accessor: the job of the job data. */
typedef int (*cmar_executor_attach_fn)(struct cctx_context *ctx, void **state, cmar_executor *executor,
                                       void *user_data);
typedef void (*cmar_executor_detach_fn)(void *state, cmar_executor *executor);
typedef int (*cmar_executor_execute_fn)(cmar_executor *executor, cutils_dlist *ready);
typedef void (*cmar_executor_complete_fn)(cmar_executor *executor, void *completion);
typedef int (*cmar_executor_batch_hook_fn)(cmar_executor *executor, cmar_batch *batch, cmar_command *command);
typedef int (*cmar_executor_enqueue_hook_fn)(cmar_executor *executor, cmar_command *command);
typedef void *(*cmar_executor_job_fn)(void *job_data);

cmar_executor *cmar_executor_new(struct cctx_context *ctx, cmar_executor_attach_fn attach,
                                 cmar_executor_detach_fn detach, cmar_executor_execute_fn execute,
                                 cmar_executor_complete_fn complete, cmar_executor_batch_hook_fn batch_hook,
                                 cmar_executor_enqueue_hook_fn enqueue_hook, cmar_executor_job_fn job_accessor,
                                 void *user_data);
void *cmar_executor_get_user_data(cmar_executor *executor);
void *cmar_executor_get_state(cmar_executor *executor);
struct cctx_context *cmar_executor_get_context(cmar_executor *executor);

/* ---- Commands ------------------------------------------------------------------------------------ */
/* Each returns 0, 2 (out of memory, nothing enqueued) or 3 (the queue is being destroyed, an executor hook
 * refused, or an argument is out of range); out_event, when not NULL, receives the command's event with a
 * reference for the caller. */
int cmar_enqueue_job(cmar_queue *queue, cmar_executor *executor, void *job_data, cmar_dependency_list *dependencies,
                     cmar_metadata *metadata, cmar_event **out_event);
int cmar_enqueue_marker(cmar_queue *queue, uint32_t count, cmar_event *const *events, cmar_event **out_event);
int cmar_enqueue_barrier(cmar_queue *queue, uint32_t count, cmar_event *const *events, cmar_event **out_event);
/* A job of the executor (or a plain marker when executor is NULL) waiting for the events as data
 * dependencies; the callback, when not NULL, is registered on its event for callback_status. */
int cmar_enqueue_with_wait_list(cmar_queue *queue, cmar_executor *executor, void *job_data, uint32_t count,
                                cmar_event *const *events, cmar_event_callback callback, void *argument,
                                void *user_data, int32_t callback_status, cmar_event **out_event);

/* Soft events, external resources and just-in-time memory: commands that carry no hardware job. */
enum { CMAR_SOFT_EVENT_WAIT = 0x205, CMAR_SOFT_EVENT_SET = 0x206, CMAR_SOFT_EVENT_RESET = 0x207 };
enum { CMAR_EXTERNAL_MAP = 0x20b, CMAR_EXTERNAL_UNMAP = 0x20c, CMAR_MAX_EXTERNAL_RESOURCES = 10 };
typedef struct cmar_external_resource {
    uint32_t first;
    uint32_t second;
} cmar_external_resource;
int cmar_enqueue_soft_event(cmar_queue *queue, cmar_executor *executor, uint64_t event_gpu_address,
                            uint16_t core_requirement, void (*function)(void *), void *argument,
                            cmar_event **out_event);
int cmar_enqueue_external_resources(cmar_queue *queue, cmar_executor *executor, uint16_t core_requirement,
                                    uint32_t count, const cmar_external_resource *resources, cmar_event **out_event);
/* description: the allocation description (40 bytes); id: the allocation to free. */
enum { CMAR_JIT_DESCRIPTION_SIZE = 40 };
int cmar_enqueue_jit_alloc(cmar_queue *queue, cmar_executor *executor, const void *description,
                           cmar_event **out_event);
int cmar_enqueue_jit_free(cmar_queue *queue, cmar_executor *executor, uint32_t id, cmar_event **out_event);

/* What an executor reads of a ready command. */
cmar_event *cmar_command_get_event(cmar_command *command);
void *cmar_command_get_job(cmar_command *command);
/* The job data the command was enqueued with, before the executor's job accessor. */
void *cmar_command_get_job_data(cmar_command *command);
uint32_t cmar_command_get_kind(cmar_command *command);
cmar_queue *cmar_command_get_queue(cmar_command *command);
int cmar_command_has_failed_dependency(cmar_command *command);
cmar_command *cmar_command_from_ready_item(cutils_dlist_item *item);
/* Completes the event's command with status (0 or negative). */
void cmar_command_complete(cmar_event *event, int32_t status);

/* ---- Events -------------------------------------------------------------------------------------- */
cmar_event *cmar_user_event_new(struct cctx_context *ctx);
/* 0, or 3: the final status is already set, or a positive status would raise the visible one. */
int cmar_user_event_set_status(cmar_event *event, int32_t status);
void cmar_user_event_set_linked_event(cmar_event *event, cmar_event *linked);
/* 0, 2 when a callback record could not be had, 3 for a status outside 0 to 2. */
int cmar_event_set_callback(cmar_event *event, cmar_event_callback function, void *argument, void *user_data,
                            int32_t status);
void cmar_event_complete(cmar_event *event, int32_t status);
void cmar_event_set_running(cmar_event *event);
int32_t cmar_event_wait(cmar_event *event);
/* 0, or 3 when the event did not complete within timeout_ns. */
int cmar_event_timedwait(cmar_event *event, int32_t *status, uint64_t timeout_ns);
int32_t cmar_events_wait(uint32_t count, cmar_event *const *events);
int32_t cmar_event_get_status(cmar_event *event);
/* The status the event is bound to end with (0 or negative), or CMAR_EVENT_FINAL_UNSET while none is set; a
 * user event has one from the status call on, before the backend makes it visible. */
int32_t cmar_event_get_final_status(cmar_event *event);
cmar_profiling_info cmar_event_get_profiling_info(cmar_event *event);
/* For an executor that runs a command's work itself: on a profiling queue, stores the present time, on the clock of
 * the other profiling times, as the moment the work started or ended; nothing on other queues. Called while the
 * command has not completed. A command of a profiling queue stamped by nobody gets both times at its completion. */
enum { CMAR_WORK_STARTED = 0, CMAR_WORK_ENDED = 1 };
void cmar_event_stamp_work(cmar_event *event, int moment);
/* The command whose event this is, while it has not ended; NULL for user events and ended commands. */
cmar_command *cmar_event_get_command(cmar_event *event);
void cmar_event_retain(cmar_event *event);
void cmar_event_release(cmar_event *event);

/* ---- Utility workers ------------------------------------------------------------------------------ */
/* Work for a utility worker; complete runs on the backend thread with the function's result. */
typedef struct cmar_utility_job {
    struct cctx_context *ctx;
    struct cmar_worker *worker;
    void (*complete)(struct cmar_utility_job *job, uintptr_t result);
} cmar_utility_job;
/* An idle worker of job->ctx taken for the job, or NULL when every worker is busy. */
struct cmar_worker *cmar_utility_worker_acquire(cmar_utility_job *job);
/* Runs function(argument) on the worker; the job's complete follows on the backend thread. */
void cmar_utility_worker_start(struct cmar_worker *worker, uintptr_t (*function)(void *), void *argument);
/* Gives the worker back; called from the job's complete. */
void cmar_utility_job_done(struct cmar_worker *worker);

/* ---- Dependency lists and metadata ---------------------------------------------------------------- */
cmar_dependency_list *cmar_dependency_list_new(struct cctx_context *ctx);
int cmar_dependency_list_add(cmar_dependency_list *list, cmar_event *event, uint8_t data);
int cmar_dependency_list_append_list(cmar_dependency_list *list, const cmar_dependency_list *other);
void cmar_dependency_list_clear(cmar_dependency_list *list);
uint32_t cmar_dependency_list_count(const cmar_dependency_list *list);
void cmar_dependency_list_release(cmar_dependency_list *list);

cmar_metadata *cmar_metadata_new(struct cctx_context *ctx);
void cmar_metadata_set(cmar_metadata *metadata, uint32_t slot, void *pointer);
void cmar_metadata_release(cmar_metadata *metadata);

/* ---- Memory range lists --------------------------------------------------------------------------- */
typedef struct cmar_memory_range {
    uint32_t value;
    uint32_t first;
    uint32_t second;
} cmar_memory_range;
cmar_memory_range_list *cmar_memory_range_list_new(struct cctx_context *ctx);
int cmar_memory_range_list_append(cmar_memory_range_list *list, uint32_t value, uint32_t first, uint32_t second);
uint32_t cmar_memory_range_list_count(const cmar_memory_range_list *list);
const cmar_memory_range *cmar_memory_range_list_entries(const cmar_memory_range_list *list);
void cmar_memory_range_list_clear(cmar_memory_range_list *list);
void cmar_memory_range_list_release(cmar_memory_range_list *list);

#ifdef __cplusplus
}
#endif

#endif
