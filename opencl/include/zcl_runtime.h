/* The runtime records behind the OpenCL handles of contexts, command queues, events and samplers, the command
 * record that submission takes, and the functions the runtime families share. */
#ifndef ZCL_RUNTIME_H
#define ZCL_RUNTIME_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include "cdbg_failure.h"
#include "cmar_runtime.h"
#include "cmem_heap.h"
#include "cmem_hmem.h"
#include "osu_sync.h"
#include "zcl_object.h"
#include "zcl_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cctx_context;
struct zcl_cmar_adapter;
struct zcl_device_context;

/* ---- Contexts --------------------------------------------------------------------------------------------- */

enum { ZCL_CONTEXT_PROPERTY_WORDS = 9 }; /* four key/value pairs and the terminator */

typedef enum zcl_message_level {
    ZCL_MESSAGE_ERROR = 0,
    ZCL_MESSAGE_WARNING = 1,
    ZCL_MESSAGE_PERFORMANCE = 2,
    ZCL_MESSAGE_INFO = 3,
} zcl_message_level;

typedef void(CL_CALLBACK *zcl_notify_fn)(const char *message, const void *private_info, size_t cb, void *user_data);

/* What a context keeps per device index. */
typedef struct zcl_context_device {
    struct zcl_device_context *state; /* made by device operation 3 */
    struct zcl_mem *event_buffer;     /* device-side enqueue, made with memory objects */
    osup_mutex lock;                  /* device operation 33 */
    uint32_t counter;
    struct zcl_command_queue *default_device_queue;
    struct zcl_mem *printf_buffer;  /* atomic: made on the first launch of a printf kernel */
    uint32_t printf_read_position; /* where the last delivery ended */
} zcl_context_device;

typedef struct zcl_context {
    zcl_object_header header;
    struct cctx_context *cctx;
    uint32_t property_count; /* 0 without a property list, else 2 x pairs + 1 */
    cl_context_properties properties[ZCL_CONTEXT_PROPERTY_WORDS];
    const zcl_platform *platform;
    uint32_t device_mask;
    zcl_notify_fn notify;
    void *notify_user_data;
    int32_t message_level; /* atomic */
    uint32_t backing_kind;
    zcl_context_device devices[ZCL_MAX_DEVICES];
    void *backing_state[2]; /* per-context state of memory backing kinds 0 and 1 */
    cmem_hmem_linear linear;
    osup_mutex lock;
    size_t printf_buffer_size;
    void *printf_callback;
    struct zcl_program *builtin_program;
    osup_mutex second_lock;
    uint32_t steps_done; /* creation steps completed; the release callback undoes these */
} zcl_context;

/* Creation on a device mask (the application's checks done); status 0 and the context with one reference. */
zcl_status zcl_context_create(const cl_context_properties *properties, uint32_t device_mask, zcl_notify_fn notify,
                              void *user_data, zcl_context **context_out);
zcl_status zcl_context_create_from_type(const cl_context_properties *properties, cl_device_type type,
                                        zcl_notify_fn notify, void *user_data, zcl_context **context_out);
zcl_status zcl_context_get_info(zcl_context *context, cl_context_info name, size_t size, void *value,
                                size_t *size_ret);
/* Messages to the application's callback (see zcl_context.cpp for the formats). */
void zcl_context_notify(zcl_context *context, zcl_message_level level, const char *text);
void zcl_context_notify_keyed(zcl_context *context, zcl_message_level level, const char *key, const char *format,
                              ...);
void zcl_context_set_message_level(zcl_context *context, int32_t level);
/* The record of a context handle's device with index `index`. */
static inline zcl_context_device *zcl_context_device_at(zcl_context *context, uint32_t index)
{
    return &context->devices[index];
}

/* ---- Command queues and events ---------------------------------------------------------------------------- */

typedef struct zcl_command_queue {
    zcl_object_header header;
    const zcl_device *device;
    cmar_queue *queue;
    uint64_t properties; /* bit 0 out-of-order, 1 profiling, 2 on-device, 3 on-device default */
    struct zcl_mem *device_storage;
    uint32_t device_storage_word;
    uint32_t device_read_index; /* the next record of the storage the runtime reads (device-side enqueue) */
    uint32_t enqueued;          /* atomic: commands submitted */
    uint32_t callback_enqueued; /* atomic: commands that completion callbacks submitted */
    uint32_t finished_through;  /* atomic: the enqueued count a successful finish had seen */
    pthread_t waiter;           /* atomic: a client thread that flushes the queue only to wait for it, or 0 */
} zcl_command_queue;

/* Command type indexes (the CL command type minus 0x11F0). */
enum {
    ZCL_COMMAND_NDRANGE_KERNEL = 0,
    ZCL_COMMAND_TASK = 1,
    ZCL_COMMAND_MARKER = 14,
    ZCL_COMMAND_USER = 20,
    ZCL_COMMAND_BARRIER = 21,
    ZCL_COMMAND_TYPE_BASE = 0x11F0,
};

typedef struct zcl_event {
    zcl_object_header header;
    zcl_command_queue *queue;
    uint32_t command_type;
    cmar_event *event;
    cmar_event *second_event;
} zcl_event;

zcl_status zcl_command_queue_create(zcl_context *context, const zcl_device *device, const cl_queue_properties *properties,
                                    zcl_command_queue **queue_out);
/* Flushes first; a failing flush leaves the count as it was. */
zcl_status zcl_command_queue_release(zcl_command_queue *queue);
zcl_status zcl_command_queue_get_info(zcl_command_queue *queue, cl_command_queue_info name, size_t size, void *value,
                                      size_t *size_ret);
/* Moves the queue to a command-runtime queue with the new properties once the old one has finished. */
zcl_status zcl_command_queue_set_property(zcl_command_queue *queue, cl_command_queue_properties properties,
                                          cl_bool enable, cl_command_queue_properties *old_properties);
zcl_status zcl_flush(zcl_command_queue *queue);
/* Returns once the commands enqueued before the call, and those their completion callbacks added, completed. */
zcl_status zcl_finish(zcl_command_queue *queue);
/* The command-runtime queue the queue submits to now. */
static inline cmar_queue *zcl_command_queue_current(zcl_command_queue *queue)
{
    return __atomic_load_n(&queue->queue, __ATOMIC_ACQUIRE);
}

zcl_status zcl_user_event_create(zcl_context *context, zcl_event **event_out);
/* Status 48 when the command runtime refuses the change (a second one, for one). */
zcl_status zcl_user_event_set_status(zcl_event *event, cl_int status);
zcl_status zcl_event_get_info(zcl_event *event, cl_event_info name, size_t size, void *value, size_t *size_ret);
zcl_status zcl_event_get_profiling_info(zcl_event *event, cl_profiling_info name, size_t size, void *value,
                                        size_t *size_ret);
/* Waits for every event; status 17 when one of them failed. */
zcl_status zcl_wait_for_events(cl_uint num_events, const cl_event *events);
/* The command-runtime events a wait list waits for (an event's second one when it has one): the inline slot holds
 * one, the context's host heap more. The record stays where it was made. */
typedef struct zcl_wait_events {
    cmar_event **events;
    cmar_event *inline_event;
} zcl_wait_events;
zcl_status zcl_wait_events_make(zcl_context *context, uint32_t count, const cl_event *list, zcl_wait_events *out);
void zcl_wait_events_free(zcl_wait_events *events);
/* A marker (type 14) or barrier (type 21) on the queue after the listed events; `api_name` is the call that made
 * it, as the timeline names it. */
zcl_status zcl_enqueue_marker_or_barrier(zcl_command_queue *queue, cl_uint num_events, const cl_event *event_list,
                                         cl_event *event_out, uint32_t type, uint32_t api_name);
/* Completes the event's second command-runtime event with the status of its first. */
void zcl_event_forward_status(zcl_event *event);
zcl_status zcl_event_set_callback(zcl_event *event, cl_int type,
                                  void(CL_CALLBACK *function)(cl_event, cl_int, void *), void *user_data);
/* Counts a command as submitted on the queue; `from_callback` for commands that completion callbacks submit,
 * which a running clFinish waits for as well. */
void zcl_command_queue_count_enqueue(zcl_command_queue *queue, int from_callback);

/* ---- Command records -------------------------------------------------------------------------------------- */

/* One object a command uses: eight 32-bit words as the layout fixes them, with the object and backing as
 * host pointers. */
typedef struct zcl_mem_use {
    void *object;
    void *backing;
    uint32_t access;
    uint32_t flags;
    uint32_t argument_index;
    uint32_t offset;
    uint32_t size;
    uint32_t kind;
} zcl_mem_use;

typedef struct zcl_mem_use_list {
    zcl_mem_use *entries;
    uint32_t capacity;
    uint32_t front_count;
    zcl_mem_use *back_cursor; /* the next free entry from the end */
    uint32_t back_count;
} zcl_mem_use_list;

typedef struct zcl_command {
    void *job;
    zcl_context *context;
    zcl_event *event;
    const zcl_device *device;
    cmem_hmem_linear_pin *pin;
    zcl_mem_use_list *uses;
    struct zcl_program *program;
    zcl_command_queue *queue;
    struct zcl_command *parent;
    uint32_t unfinished;
    /* Set once the command is in flight: from then on its completion owns it, whatever submission returned. */
    uint32_t submitted;
    /* Host commands: the work a utility worker runs (non-zero result: the command failed), its status and the
     * worker's job record. */
    int (*work)(struct zcl_command *command);
    int32_t work_status;
    cmar_utility_job utility;
    /* Where the host work runs: a ZCL_RUN_* value. */
    uint32_t run_inline;
    /* The work runs even after a command it depends on failed (frees give back what the application handed over);
     * other host work is then skipped and the command fails with its dependency. */
    uint32_t runs_after_failure;
    /* Host commands end without an event callback: their submission and their run each hold the command, and the
     * last to let go frees it. */
    uint32_t holds;
    /* Kernel commands whose kernel reads its owner payload: the live handle written into the command's job (0
     * without), the tagged record the handle names, and whether the job went to the GPU (atomic), from which on
     * device-side enqueue records may name the command as their parent. */
    uint32_t owner_payload;
    uint32_t in_flight;
    zcl_handle_header owner_record;
} zcl_command;

/* Allocates a zeroed command (and a use list of entry_count entries when not 0) under a new pin mark of the
 * context's linear allocator. Status 2 when any allocation fails, with the pin mark deleted. */
zcl_status zcl_command_alloc(zcl_context *context, const zcl_device *device, uint32_t entry_count,
                             zcl_command **command_out);
/* Adds an entry: memory objects (and entries without an object) at the front, other objects at the back.
 * Status 18 when the list is full. */
zcl_status zcl_command_add_use(zcl_command *command, const zcl_mem_use *use);
/* Takes a reference on every used object, front entries first; false, with nothing kept, when one object had
 * already been released. */
int zcl_command_acquire_uses(zcl_command *command);
void zcl_command_release_uses(zcl_command *command);
/* Drops a prepared command: its use references and its pin mark. Returns the pin release's result. */
int zcl_command_discard(zcl_command *command);

/* ---- Samplers --------------------------------------------------------------------------------------------- */

typedef struct zcl_sampler {
    zcl_object_header header;
    uint32_t normalized_coords;
    uint32_t addressing_index; /* CL value - 0x1130 */
    uint32_t filter_index;     /* CL value - 0x1140 */
    void *device_states[ZCL_MAX_DEVICES];
} zcl_sampler;

zcl_status zcl_sampler_create(zcl_context *context, uint32_t normalized_coords, uint32_t addressing_index,
                              uint32_t filter_index, zcl_sampler **sampler_out);
zcl_status zcl_sampler_get_info(zcl_sampler *sampler, cl_sampler_info name, size_t size, void *value,
                                size_t *size_ret);

/* ---- Helpers ---------------------------------------------------------------------------------------------- */

/* The OpenCL state of a common context. */
struct opencl_context *zcl_opencl_state(struct cctx_context *ctx);
/* 1 when the failure simulation of the debug channels makes this allocation or creation step fail; inline, so that
 * it is one load while nothing uses the simulation. */
static inline int zcl_simulated_failure(void)
{
    return cdbgp_simulate_failure();
}

#ifdef __cplusplus
}
#endif

#endif /* ZCL_RUNTIME_H */
