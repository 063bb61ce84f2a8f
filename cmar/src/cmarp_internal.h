/*
 * The command runtime's records and the functions its files share.
 */
#ifndef CMARP_INTERNAL_H
#define CMARP_INTERNAL_H

#include <stdint.h>

#include "cctx_context.h"
#include "cmar_context.h"
#include "cmar_runtime.h"
#include "cutils_growable_array.h"
#include "cutils_refcount.h"

struct cmar_queue {
    cutils_refcount user_ref;     /* last release: cmarp_queue_last_release */
    cutils_refcount internal_ref; /* last release: cmarp_queue_destroy; one per batch in flight */
    cctx_context *ctx;
    uint8_t priority;
    uint32_t properties;
    cmar_batch *batch;            /* the current batch, NULL until a command arrives */
    cmem_hmem_linear transient;
    int transient_ready;
    cmem_hmem_linear_pin *transient_pin;
    osup_mutex lock;
    cutils_dlist batches;         /* flushed, oldest first */
    void *user_value;
    cmar_event *last_event;
    int failed;
    /* Command and event records of this queue come from these caches, so that threads with queues of their own
     * meet at the context's slabs once per batch of records, not at every command. */
    cmem_hmem_slab_cache command_cache;
    cmem_hmem_slab_cache event_cache;
    /* While a client thread runs a flush of this queue itself (see cmar_queue_flush), its id, else 0; the markers
     * and barriers of the queue that become ready on that thread wait on local_runs, which only it touches, and
     * run there, so threads with queues of their own do not meet at the backend mutex. */
    uintptr_t local_runner;
    cutils_dlist local_runs;
    /* Batches handed to a flush request and not yet on `batches` (under lock): a batch a thread runs itself joins
     * `batches` at once, so it may do so only when no earlier batch is still on its way there. */
    uint32_t flushes_posted;
};

struct cmar_batch {
    cutils_dlist_item link;
    cmar_queue *queue;
    cutils_growable_array events; /* cmar_event *, in enqueue order, each retained */
    uint32_t first;               /* events before this index are released */
    osup_mutex lock;
    int needs_flush;
    int with_executors;           /* a command of the batch has an executor */
    int linked;                   /* on the queue's batches already */
    cmem_hmem_linear_pin *transient_pin;
};

typedef struct cmar_wait_block cmar_wait_block;

/* A command's wait on an event: 32 bytes, so that a command with its inline records fits a 2 KB slab slot. The
 * command pointer carries two flags in its low bits (commands are 8-byte aligned): the dependency type, fixed, and
 * whether the record is still on the event's waiter list, changed under the event's mutex. The word is read and
 * written atomically, as the set-up of the command reads the type while a completion may clear the flag. */
typedef struct cmar_wait_record {
    cutils_dlist_item link;       /* on the waited event's waiter list */
    cmar_event *event;            /* retained; read and written atomically: a completion takes it */
    uintptr_t command_flags;
} cmar_wait_record;

enum { CMARP_WAIT_DATA = 1, CMARP_WAIT_ON_LIST = 2, CMARP_WAIT_FLAGS = 7 };

static inline void cmarp_wait_init(cmar_wait_record *record, cmar_command *command, uint8_t type)
{
    record->link.next = record->link.prev = NULL;
    record->event = NULL;
    __atomic_store_n(&record->command_flags,
                     (uintptr_t)command | (type == CMAR_DEPENDENCY_DATA ? (uintptr_t)CMARP_WAIT_DATA : 0),
                     __ATOMIC_RELAXED);
}

static inline cmar_command *cmarp_wait_command(const cmar_wait_record *record)
{
    return (cmar_command *)(__atomic_load_n(&record->command_flags, __ATOMIC_RELAXED) & ~(uintptr_t)CMARP_WAIT_FLAGS);
}

static inline uint8_t cmarp_wait_type(const cmar_wait_record *record)
{
    return (__atomic_load_n(&record->command_flags, __ATOMIC_RELAXED) & CMARP_WAIT_DATA) ? CMAR_DEPENDENCY_DATA
                                                                                        : CMAR_DEPENDENCY_ORDER;
}

/* Whether the record is on its event's waiter list; read and changed under the event's mutex. */
static inline int cmarp_wait_on_list(const cmar_wait_record *record)
{
    return (__atomic_load_n(&record->command_flags, __ATOMIC_RELAXED) & CMARP_WAIT_ON_LIST) != 0;
}

static inline void cmarp_wait_set_on_list(cmar_wait_record *record, int on_list)
{
    if (on_list)
        __atomic_or_fetch(&record->command_flags, (uintptr_t)CMARP_WAIT_ON_LIST, __ATOMIC_RELAXED);
    else
        __atomic_and_fetch(&record->command_flags, ~(uintptr_t)CMARP_WAIT_ON_LIST, __ATOMIC_RELAXED);
}

/* A wait with the age of its event's atom: the GPU executor turns a command's waits into pre-dependencies in
 * this order, newest atom first. */
typedef struct cmar_wait_order {
    cmar_wait_record *record;
    uint32_t age;
} cmar_wait_order;

struct cmar_wait_block {
    cutils_dlist_item link;       /* on the command's block list */
    uint8_t heap;
    uint32_t count;
    cmar_wait_record *records;
    /* A heap block's room to order every wait of its command, made with it so that the set-up of the command
     * never allocates; NULL in the inline block, whose few waits the executor orders in room of its own. */
    cmar_wait_order *order;
};

/* The job record of a command that carries no hardware job: zeroed, so executors read nothing from it. */
typedef struct cmar_empty_job {
    uint64_t words[5];
} cmar_empty_job;

/* Per-command data of the GPU executor. */
typedef struct cmar_gpu_command_data {
    uint64_t time_areas[2];       /* GPU addresses of the "before" and "after" time areas */
    void *time_pins[2];
    uint32_t resume;              /* the next wait record to turn into a pre-dependency */
    uint32_t handle;              /* the command's handle while its atoms are in flight */
    uint32_t atoms_left;          /* atoms of the command whose event has not arrived */
    int32_t failure;              /* the first failing event code | 0x80000000, else 0 */
    uint8_t waits_done;           /* the wait records were turned into pre-dependencies */
} cmar_gpu_command_data;

struct cmar_command {
    cutils_dlist_item link;
    cmar_batch *batch;
    cmem_hmem_slab_cache *cache;  /* the queue's cache the record goes back to */
    cmar_event *event;
    cmar_executor *executor;
    void *job_data;
    uint32_t pending;             /* atomic */
    cutils_dlist wait_blocks;
    cmar_wait_block inline_block;
    uint8_t kind;
    uint8_t failed_dependency;    /* atomic */
    uint8_t from_slab;
    uint8_t job_held;
    uint8_t pre_dep[2][2];        /* {atom number, type} */
    void *metadata[CMAR_METADATA_SLOTS];
    uint8_t no_hardware_job;
    uint8_t owns_metadata;        /* the slot records 3 to 6 were made by the command runtime */
    uint8_t started;              /* kinds 3 and 4: started at the front of the queue */
    cmar_empty_job empty_job;
    cmar_gpu_command_data gpu;
    cmar_backend_request run_request;
    /* Last: a new command clears what comes before; a record is set when it is taken. */
    cmar_wait_record inline_records[CMAR_INLINE_WAIT_RECORDS];
};

typedef struct cmar_callback_record {
    struct cmar_callback_record *next;
    cmar_event_callback function;
    void *argument;
    void *user_data;
    uint8_t heap;
    uint8_t used;
} cmar_callback_record;

typedef struct cmar_callback_list {
    cmar_callback_record *head;
    cmar_callback_record *tail;
} cmar_callback_list;

/* Hands one taken callback list of an event to the notification list. */
typedef struct cmar_notification {
    cutils_dlist_item link;
    cmar_event *event;
    cmar_callback_list callbacks;
    int32_t status;
    uint8_t queued;
} cmar_notification;

struct cmar_event {
    cutils_refcount ref;          /* last release: cmarp_event_destroy */
    cctx_context *ctx;
    cmar_command *command;
    osup_sync_object sync;        /* set when the event becomes final */
    cmar_callback_list callbacks[3]; /* by status: 0 complete, 1 running, 2 submitted */
    osup_mutex lock;
    cutils_dlist waiters;
    int32_t status;
    int32_t final_status;
    uint8_t user_event;
    uint8_t atom_number;
    uint32_t atom_age;
    cmar_callback_record inline_callbacks[CMAR_INLINE_CALLBACKS];
    cmar_notification notifications[3]; /* for the lists of statuses 2, 1 and 0 */
    cmar_profiling_info times;
    cmar_event *linked;
};

struct cmar_executor {
    cutils_dlist_item link;
    cctx_context *ctx;
    void *state;
    cmar_executor_execute_fn execute;
    cmar_executor_complete_fn complete;
    cmar_executor_detach_fn detach;
    cmar_executor_batch_hook_fn batch_hook;
    cmar_executor_enqueue_hook_fn enqueue_hook;
    cmar_executor_job_fn job_accessor;
    void *user_data;
    cutils_dlist ready;
    int error;
    uint8_t gpu;                  /* made with the GPU executor's attach callback */
};

typedef struct cmar_dependency {
    cmar_event *event;
    uint8_t data;
} cmar_dependency;

struct cmar_dependency_list {
    cutils_refcount ref;
    cctx_context *ctx;
    cutils_growable_array entries; /* cmar_dependency */
};

struct cmar_metadata {
    cutils_refcount ref;
    cctx_context *ctx;
    void *slots[CMAR_METADATA_SLOTS];
};

struct cmar_memory_range_list {
    cutils_refcount ref;
    cctx_context *ctx;
    cutils_growable_array entries; /* cmar_memory_range */
};

/* Slot records of the commands that carry no hardware job. */
typedef struct cmar_fence_record {
    uint64_t value;
    uint8_t kind;                 /* 1 trigger, 2 wait */
} cmar_fence_record;

typedef struct cmar_soft_event_record {
    uint64_t event_gpu_address;
    uint16_t core_requirement;
    void (*function)(void *);
    void *argument;
} cmar_soft_event_record;

typedef struct cmar_external_resource_record {
    uint16_t core_requirement;
    uint32_t count;
    cmar_external_resource resources[CMAR_MAX_EXTERNAL_RESOURCES];
} cmar_external_resource_record;

typedef struct cmar_jit_alloc_record {
    uint8_t reserved[40];
    uint8_t description[CMAR_JIT_DESCRIPTION_SIZE];
} cmar_jit_alloc_record;

typedef struct cmar_jit_free_record {
    uint32_t reserved[9];
    uint32_t id;
} cmar_jit_free_record;

/* Room for `needed` elements: the array grows only when it is short, as cutils_growable_array_reserve
 * always moves the elements to a new buffer. */
static inline int cmarp_array_make_room(cutils_growable_array *array, uint32_t element_size, uint32_t needed)
{
    return needed <= array->capacity ||
           cutils_growable_array_reserve(array, element_size, needed, CUTILS_GROWABLE_ARRAY_STEP) == DRV_STATUS_OK;
}

/* Calls visit(record) for every wait record of the command, block by block. */
template <typename Visit> void cmarp_each_wait_record(cmar_command *command, Visit visit)
{
    for (cutils_dlist_item *b = command->wait_blocks.head; b; b = b->next) {
        cmar_wait_block *block = (cmar_wait_block *)b;
        for (uint32_t i = 0; i < block->count; ++i)
            visit(&block->records[i]);
    }
}

/* ---- Shared between the files ---- */
static inline cmar_context *cmarp_ctx(cctx_context *ctx)
{
    return &ctx->cmar;
}

/* Final events whose waiters a thread wakes only once it has dropped its locks: a waiter woken at once would take
 * the CPU from the thread while it holds the locks the waiter needs next. */
#define CMAR_SETTLE_BATCH_EVENTS 64
typedef struct cmar_settle_batch {
    cmar_event *events[CMAR_SETTLE_BATCH_EVENTS];
    uint32_t count;
} cmar_settle_batch;

#ifdef __cplusplus
extern "C" {
#endif
/* On the backend thread, between begin and end, events that become final on it wake their waiters at end, in
 * order; events beyond the batch's room wake them at once. */
void cmarp_settle_batch_begin(cctx_context *ctx, cmar_settle_batch *batch);
void cmarp_settle_batch_end(cctx_context *ctx, cmar_settle_batch *batch);
void *cmarp_heap_alloc(cctx_context *ctx, size_t size);
/* A new event; its record comes from the cache when one is given, else from the context's event slab. */
cmar_event *cmarp_event_new(cctx_context *ctx, int user_event, cmem_hmem_slab_cache *cache);
/* Drops a reference to an event; the last one gives its record to the cache (of the event slab), which a queue
 * that releases its own events keeps for its next ones instead of meeting other threads at the slab's lock. */
void cmarp_event_release_to(cmar_event *event, cmem_hmem_slab_cache *cache);
void cmarp_heap_free(void *ptr);
uint64_t cmarp_now_ns(void);

int cmarp_backend_post(cctx_context *ctx, uint32_t type, const uintptr_t *payload, uint32_t words, int immediate,
                       cmar_backend_request *inline_record);
void cmarp_process_deferred_requests(cctx_context *ctx);
void cmarp_backend_process_request(cctx_context *ctx, cmar_backend_request *request);
int cmarp_backend_is_current_thread(cctx_context *ctx);
void cmarp_run_notifications(cctx_context *ctx);
int cmarp_run_executors(cctx_context *ctx);
/* A client thread's deferral of its own requests for one context: a record on that thread's stack, linked into the
 * context's list for as long as the deferral lasts (the library keeps no thread-local state). */
typedef struct cmarp_deferral {
    pthread_t thread;
    int processing; /* set while the thread processes the context's deferred requests */
    struct cmarp_deferral *next;
} cmarp_deferral;

/* The immediate flag client threads pass: 0 with a real-time backend, or while the thread defers its requests to
 * itself (between cmarp_defer_begin and cmarp_defer_end, and while it processes deferred requests). */
int cmarp_client_immediate(cctx_context *ctx);
/* From here the calling client thread defers its flushes and run-command requests to itself; the end takes the
 * deferral back and processes the deferred requests on this thread. */
void cmarp_defer_begin(cctx_context *ctx, cmarp_deferral *deferral);
void cmarp_defer_end(cctx_context *ctx, cmarp_deferral *deferral);
/* Whether the calling thread defers its requests for the context to itself (or processes them now). */
int cmarp_thread_defers(cctx_context *ctx);
/* Wakes the backend to run the completion callbacks handed over to it, when there are any. */
void cmarp_signal_notifications(cctx_context *ctx);

void cmarp_event_set_status(cmar_event *event, int32_t status, int hand_over);
void cmarp_command_wait_done(cmar_command *command);
void cmarp_command_run(cctx_context *ctx, cmar_command *command);
void cmarp_batch_flushed(cctx_context *ctx, cmar_batch *batch);
void cmarp_queue_advance(cmar_queue *queue);
void *cmarp_queue_alloc_transient(cmar_queue *queue, uint32_t size, uint32_t align_exp);
void cmarp_executor_destroy(cmar_executor *executor);
/* Drops the waits of a command of a GPU executor on running commands of the same executor. */
void cmarp_optimize_gpu_dependencies(cmar_command *command);
int cmarp_event_add_callback(cmar_event *event, cmar_event_callback function, void *argument, void *user_data,
                             int32_t status);
#ifdef __cplusplus
}
#endif

#endif
