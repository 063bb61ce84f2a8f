/*
 * The command runtime's per-context state, embedded in cctx_context: its memory, the request protocol of
 * the backend thread, the notification list, the utility workers and the executor list.
 */
#ifndef CMAR_CONTEXT_H
#define CMAR_CONTEXT_H

#include <stdint.h>

#include "cmem_hmem.h"
#include "cutils_dlist.h"
#include "osu_sync.h"
#include "osu_thread.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cctx_context;

/* Request types of the backend thread. */
enum {
    CMAR_REQUEST_FLUSH = 0,
    CMAR_REQUEST_COMPLETION = 1,
    CMAR_REQUEST_RUN_COMMAND = 2,
    CMAR_REQUEST_WORKER_IDLE = 3,
    CMAR_REQUEST_USER_EVENT_STATUS = 4,
    CMAR_REQUEST_QUIT = 5
};

enum {
    CMAR_REQUEST_PAYLOAD_WORDS = 8,
    CMAR_POOLED_REQUESTS = 32,
    /* Pool records that flushes and user-event statuses leave to the types that wait for one. */
    CMAR_REQUESTS_KEPT_FOR_BLOCKING = 12,
    CMAR_MAX_WORKERS = 32
};

/* A request record: list links, the type and eight payload words copied from the poster. */
typedef struct cmar_backend_request {
    cutils_dlist_item link;
    uint32_t type;
    uintptr_t payload[CMAR_REQUEST_PAYLOAD_WORDS];
} cmar_backend_request;

typedef struct cmar_worker_pool cmar_worker_pool;

/* One utility worker. */
typedef struct cmar_worker {
    cmar_worker_pool *pool;
    void *job;                  /* the utility job record it runs for */
    osup_thread thread;
    uint32_t index;
    osup_sem sem;
    uintptr_t (*function)(void *argument);
    void *argument;
    int requested_mode;         /* cancellation mode asked for and the one in force */
    int current_mode;
    cmar_backend_request idle_request;
} cmar_worker;

struct cmar_worker_pool {
    struct cctx_context *ctx;
    uint32_t count;
    uint32_t idle_mask;         /* bit i: worker i is idle */
    cmar_worker *workers;
};

/* The GPU executor's atom numbers 1 to 255, with ages and transitive dependency sets (number 0's set is the
 * working set of the command being set up). */
enum { CMAR_ATOM_COUNT = 256, CMAR_BATCH_ATOMS = 50 };

typedef struct cmar_atom_set {
    uint64_t bits[4];
} cmar_atom_set;

/* 32-bit handles of live objects that atoms carry in their user data: the index (low 16 bits) and a
 * generation (high 16 bits, never 0), so that a handle of a freed object no longer names anything. */
enum { CMAR_HANDLE_COUNT = 1024, CMAR_HANDLE_EXECUTOR = 1, CMAR_HANDLE_COMMAND = 2 };

typedef struct cmar_handle_table {
    void *objects[CMAR_HANDLE_COUNT];
    uint8_t kinds[CMAR_HANDLE_COUNT];
    uint16_t generations[CMAR_HANDLE_COUNT];
    uint16_t free_list[CMAR_HANDLE_COUNT];
    uint32_t free_count;
} cmar_handle_table;

typedef struct cmar_atom_state {
    osup_mutex lock;
    uint8_t free_list[CMAR_ATOM_COUNT]; /* a ring of free numbers: taken from the back, returned to the front */
    uint32_t free_head;                 /* ring index of the front */
    uint32_t free_count;
    uint32_t age_counter;
    uint32_t ages[CMAR_ATOM_COUNT];
    cmar_atom_set sets[CMAR_ATOM_COUNT];
    uint32_t udata[CMAR_ATOM_COUNT][2]; /* the user data words 0 and 1 each number in flight was submitted with */
    cmar_handle_table handles;          /* guarded by the atom mutex too */
} cmar_atom_state;

typedef struct cmar_context {
    int stop;                   /* set by cmar_unload */
    uint32_t in_flight;         /* commands handed to execution and not completed (atomic) */
    cmar_atom_state atoms;
    cutils_dlist executors;     /* newest first */
    osup_mutex executor_lock;
    osup_mutex backend_lock;    /* held while requests are processed and executors run */
    cmem_hmem_heap heap;
    cmem_hmem_slab event_slab;
    cmem_hmem_slab command_slab;
    cmar_worker_pool *workers;
    /* Request pool */
    cutils_dlist free_requests;
    uint32_t free_requests_count;
    uint32_t total_requests_count;
    osup_sem pool_sem;
    osup_mutex pool_lock;
    /* Requests for the backend, and requests that client threads run themselves */
    cutils_dlist requests;
    osup_mutex request_lock;
    int request_fd;
    cutils_dlist deferred;
    osup_mutex deferred_lock;
    /* The client threads that defer their requests for this context to themselves (cmarp_deferral records on their
     * stacks), under deferral_lock; the head is read without the lock to see that there are none. */
    struct cmarp_deferral *deferrals;
    osup_mutex deferral_lock;
    int wake_fd;
    int signal_fd;
    cutils_dlist notifications;
    osup_mutex notification_lock;
    osup_sync_object notification_sync; /* set while no notification is pending */
    osup_thread backend;
    int backend_running;        /* the thread exists and has not been joined */
    int rt;                     /* the backend runs at real-time priority */
    int rt_mode;                /* real-time scheduling was asked for */
    /* Written on the backend thread only */
    int quitting;
    int terminating;
    int terminated_seen;
    int self_posted;            /* requests were posted on the backend thread: processed before it sleeps */
    struct cmar_settle_batch *settle_batch; /* final events whose waiters the backend wakes later, while it gathers */
} cmar_context;

/* The "CMAR" start-up step: 1 on success, 0 when a stage failed (the earlier ones are undone). */
int cmar_context_init(struct cctx_context *ctx);
void cmar_context_term(struct cctx_context *ctx);
/* Stops the backend thread at library unload. */
void cmar_unload(struct cctx_context *ctx);

#ifdef __cplusplus
}
#endif

#endif
