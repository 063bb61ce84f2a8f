/*
 * The command runtime of a context: its start-up and shutdown, the request records of the backend thread,
 * the backend loop that runs requests and executors and reads the kernel's job events, deferred requests,
 * notifications, the utility workers and the real-time option.
 */
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "base_context.h"
#include "cdbg_env.h"
#include "cdbg_print.h"
#include "cinstr_timeline.h"
#include "cmarp_atoms.h"
#include "cmarp_internal.h"
#include "cmarp_backend.h"
#include "stdlib_number.h"

namespace {

constexpr uint32_t kHeapChunkExp = 12;
// Poll timeout in milliseconds while an executor still holds ready commands it could not submit.
// With nothing left over, the backend sleeps without a limit.
constexpr int kRetryTimeoutMs = 500;
// Size of one read of kernel events. A read that returns fewer means the kernel had no more at
// that moment.
constexpr uint32_t kEventsPerWake = 16;
/* Completions after which the executors run again while more events wait, so that the GPU gets new atoms while
 * the backend is still completing the old ones instead of idling until the last event was read. */
constexpr uint32_t kEventsBeforeRefill = 32;
// Used when the environment gives no usable priority; 99 is the top of the SCHED_RR range on
// Linux.
constexpr int kDefaultRtPriority = 99;

// The order is the dependency order: cmar_context_init runs the stages upwards and teardown undoes
// them downwards, so a stage may use whatever an earlier one set up. The heap comes first because
// later stages allocate from it, and the backend thread comes last because it uses everything
// before it. A new stage needs a case in both run_stage and undo_stage.
enum init_stage {
    STAGE_HEAP,
    STAGE_EVENT_SLAB,
    STAGE_COMMAND_SLAB,
    STAGE_WORKER_POOL,
    STAGE_WORKER_RECORDS,
    STAGE_EXECUTOR_LOCK,
    STAGE_POOL_RECORDS,
    STAGE_POOL_LOCK,
    STAGE_POOL_SEM,
    STAGE_ATOM_NUMBERS,
    STAGE_ATOM_SETS,
    STAGE_BACKEND_LOCK,
    STAGE_REQUEST_LIST,
    STAGE_REQUEST_FD,
    STAGE_DEFERRED_LIST,
    STAGE_WAKE_FD,
    STAGE_SIGNAL_FD,
    STAGE_NOTIFICATION_LOCK,
    STAGE_NOTIFICATION_LIST,
    STAGE_NOTIFICATION_SYNC,
    STAGE_WORKERS,
    STAGE_BACKEND_THREAD,
    STAGE_COUNT
};

void *backend_main(void *argument);
void *worker_main(void *argument);

/* The context whose flushes and run-command requests this client thread defers to itself, and the context whose
 * deferred requests it is processing (under the backend mutex). */

int write_one(int fd)
{
    // An eventfd takes exactly eight bytes and adds them to its counter. The descriptors here are
    // non-blocking, so a full counter gives CMAR_FAILED instead of a wait.
    uint64_t one = 1;
    return write(fd, &one, sizeof one) == (ssize_t)sizeof one ? CMAR_OK : CMAR_FAILED;
}

void close_or_die(int fd, const char *message)
{
    if (close(fd) != 0) {
        CDBGP_PRINT_ERROR(CDBG_MODULE_CMAR, message, errno);
        cdbgp_quit();
    }
}

// Frees the records that are in the free list at this moment. A record still queued or being
// processed is not reached, so at teardown the backend thread has to be joined first.
void free_pool(cmar_context *cmar)
{
    while (cutils_dlist_item *item = cutilsp_dlist_pop_front(&cmar->free_requests))
        cmarp_heap_free(item);
    cmar->free_requests_count = 0;
    cmar->total_requests_count = 0;
}

// Stops workers started - 1 down to 0, so a partly started pool can be undone too. A post with a
// NULL function is the signal to exit; the semaphore is destroyed only after the join, since the
// thread waits on it.
void stop_workers(cmar_worker_pool *pool, uint32_t started)
{
    while (started-- > 0) {
        cmar_worker *worker = &pool->workers[started];
        worker->function = NULL;
        osup_sem_post(&worker->sem);
        pthread_join(worker->thread, NULL);
        osup_sem_term(&worker->sem);
    }
}

int start_workers(cmar_worker_pool *pool)
{
    // One bit for each worker, set while it is idle: 4 workers give (1 << 4) - 1 = 0xf. A count of
    // 32 is handled apart because shifting a 32-bit value by 32 is undefined.
    pool->idle_mask = pool->count == 32 ? 0xffffffffu : (1u << pool->count) - 1;
    for (uint32_t i = 0; i < pool->count; ++i) {
        cmar_worker *worker = &pool->workers[i];
        // When worker i fails, its own semaphore is undone here and stop_workers takes back
        // workers 0 to i - 1, so the stage leaves nothing behind.
        if (osup_sem_init(&worker->sem, 0) != 0) {
            stop_workers(pool, i);
            return 0;
        }
        if (osup_thread_create(&worker->thread, worker_main, worker) != 0) {
            osup_sem_term(&worker->sem);
            stop_workers(pool, i);
            return 0;
        }
    }
    return 1;
}

// Returns nonzero on success. A stage that fails must release what it had already taken, because
// cmar_context_init undoes only the stages before it.
int run_stage(cctx_context *ctx, int stage)
{
    cmar_context *cmar = cmarp_ctx(ctx);
    switch (stage) {
    case STAGE_HEAP:
        return cmem_hmem_heap_init(&cmar->heap, ctx, kHeapChunkExp, 0) == 0;
    case STAGE_EVENT_SLAB:
        /* Events and commands come and go in bursts: their slabs keep empty pages for the next one rather than
         * handing them back and faulting them in again. */
        return cmem_hmem_slab_init(&cmar->event_slab, ctx, sizeof(cmar_event), CMEM_FLAG_RETAIN) == 0;
    case STAGE_COMMAND_SLAB:
        return cmem_hmem_slab_init(&cmar->command_slab, ctx, sizeof(cmar_command), CMEM_FLAG_RETAIN) == 0;
    case STAGE_WORKER_POOL:
        cmar->workers = (cmar_worker_pool *)cmarp_heap_alloc(ctx, sizeof(cmar_worker_pool));
        if (cmar->workers)
            memset(cmar->workers, 0, sizeof(cmar_worker_pool));
        return cmar->workers != NULL;
    case STAGE_WORKER_RECORDS: {
        // A core count of zero or less gives no workers and fails the whole start-up.
        uint32_t count = cmarp_worker_count(osup_get_number_of_cpu_cores());
        if (count == 0)
            return 0;
        cmar_worker_pool *pool = cmar->workers;
        pool->workers = (cmar_worker *)cmarp_heap_alloc(ctx, count * sizeof(cmar_worker));
        if (!pool->workers)
            return 0;
        // The zeroes matter: current_mode and requested_mode start equal, so a worker's first job
        // in mode 0 does not change the thread's setting.
        memset(pool->workers, 0, count * sizeof(cmar_worker));
        pool->ctx = ctx;
        pool->count = count;
        for (uint32_t i = 0; i < count; ++i) {
            pool->workers[i].pool = pool;
            pool->workers[i].index = i;
        }
        return 1;
    }
    case STAGE_EXECUTOR_LOCK:
        cmar->executors.head = cmar->executors.tail = NULL;
        return osup_d_mutex_init(&cmar->executor_lock) == 0;
    case STAGE_POOL_RECORDS:
        cmar->free_requests.head = cmar->free_requests.tail = NULL;
        for (uint32_t i = 0; i < CMAR_POOLED_REQUESTS; ++i) {
            void *record = cmarp_heap_alloc(ctx, sizeof(cmar_backend_request));
            if (!record) {
                free_pool(cmar);
                return 0;
            }
            // The cast works because the link is the first member of the record; process_list and
            // take_pooled turn the item back into a record the same way.
            cutilsp_dlist_push_back(&cmar->free_requests, (cutils_dlist_item *)record);
        }
        cmar->free_requests_count = cmar->total_requests_count = CMAR_POOLED_REQUESTS;
        return 1;
    case STAGE_POOL_LOCK:
        return osup_d_mutex_init(&cmar->pool_lock) == 0;
    case STAGE_POOL_SEM:
        // The semaphore counts the records in the free list, so it starts at the number just put
        // there. Whoever takes a record first takes a count, and recycle posts one for each record
        // it puts back.
        return osup_sem_init(&cmar->pool_sem, CMAR_POOLED_REQUESTS) == 0;
    case STAGE_ATOM_NUMBERS: {
        cmar_atom_state *atoms = &cmar->atoms;
        /* Taken from the back: the first numbers handed out are 1, 2, 3 ... */
        for (uint32_t i = 0; i < CMAR_ATOM_COUNT - 1; ++i)
            atoms->free_list[i] = (uint8_t)(CMAR_ATOM_COUNT - 1 - i);
        atoms->free_head = 0;
        atoms->free_count = CMAR_ATOM_COUNT - 1;
        return osup_d_mutex_init(&atoms->lock) == 0;
    }
    case STAGE_ATOM_SETS:
        memset(cmar->atoms.ages, 0, sizeof cmar->atoms.ages);
        memset(cmar->atoms.sets, 0, sizeof cmar->atoms.sets);
        memset(cmar->atoms.udata, 0, sizeof cmar->atoms.udata);
        cmarp_handles_init(&cmar->atoms.handles);
        // Ages start at 1 because an age of 0 marks a number that is not in flight.
        cmar->atoms.age_counter = 1;
        return 1;
    case STAGE_BACKEND_LOCK:
        return osup_d_mutex_init(&cmar->backend_lock) == 0;
    case STAGE_REQUEST_LIST:
        cmar->requests.head = cmar->requests.tail = NULL;
        return osup_d_mutex_init(&cmar->request_lock) == 0;
    case STAGE_REQUEST_FD:
        cmar->request_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        return cmar->request_fd >= 0;
    case STAGE_DEFERRED_LIST:
        cmar->deferred.head = cmar->deferred.tail = NULL;
        cmar->deferrals = NULL;
        if (osup_d_mutex_init(&cmar->deferred_lock) != 0)
            return 0;
        // This stage makes two locks, so when the second fails the first has to be undone here.
        if (osup_d_mutex_init(&cmar->deferral_lock) != 0) {
            osup_d_mutex_term(&cmar->deferred_lock);
            return 0;
        }
        return 1;
    case STAGE_WAKE_FD:
        cmar->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        return cmar->wake_fd >= 0;
    case STAGE_SIGNAL_FD:
        cmar->signal_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        return cmar->signal_fd >= 0;
    case STAGE_NOTIFICATION_LOCK:
        return osup_d_mutex_init(&cmar->notification_lock) == 0;
    case STAGE_NOTIFICATION_LIST:
        cmar->notifications.head = cmar->notifications.tail = NULL;
        return 1;
    case STAGE_NOTIFICATION_SYNC:
        if (osup_sync_object_init(&cmar->notification_sync) != 0)
            return 0;
        osup_sync_object_set_and_broadcast(&cmar->notification_sync);
        return 1;
    case STAGE_WORKERS:
        return start_workers(cmar->workers);
    case STAGE_BACKEND_THREAD:
        // Reset before the thread exists: the backend reads these flags from its first loop on and
        // may itself set rt as it starts.
        cmar->rt = 0;
        cmar->quitting = cmar->terminating = cmar->terminated_seen = 0;
        __atomic_store_n(&cmar->stop, 0, __ATOMIC_RELEASE);
        if (osup_thread_create(&cmar->backend, backend_main, ctx) != 0)
            return 0;
        cmar->backend_running = 1;
        return 1;
    }
    return 0;
}

// Asks the backend to quit and waits until it has wound down. It may be called repeatedly:
// cmar_unload, cmar_context_term and the undoing of the last stage all come here, and after the
// first join the cleared flag makes the others return at once.
void post_quit_and_join(cctx_context *ctx)
{
    cmar_context *cmar = cmarp_ctx(ctx);
    if (!cmar->backend_running)
        return;
    cmarp_backend_post(ctx, CMAR_REQUEST_QUIT, NULL, 0, 1, NULL);
    pthread_join(cmar->backend, NULL);
    cmar->backend_running = 0;
}

void undo_stage(cctx_context *ctx, int stage)
{
    cmar_context *cmar = cmarp_ctx(ctx);
    switch (stage) {
    case STAGE_HEAP:
        cmem_hmem_heap_term(&cmar->heap);
        return;
    case STAGE_EVENT_SLAB:
        cmem_hmem_slab_term(&cmar->event_slab);
        return;
    case STAGE_COMMAND_SLAB:
        cmem_hmem_slab_term(&cmar->command_slab);
        return;
    case STAGE_WORKER_POOL:
        cmarp_heap_free(cmar->workers);
        cmar->workers = NULL;
        return;
    case STAGE_WORKER_RECORDS:
        cmarp_heap_free(cmar->workers->workers);
        cmar->workers->workers = NULL;
        return;
    case STAGE_EXECUTOR_LOCK:
        osup_d_mutex_term(&cmar->executor_lock);
        return;
    case STAGE_POOL_RECORDS:
        free_pool(cmar);
        return;
    case STAGE_POOL_LOCK:
        osup_d_mutex_term(&cmar->pool_lock);
        return;
    case STAGE_POOL_SEM:
        osup_sem_term(&cmar->pool_sem);
        return;
    case STAGE_ATOM_NUMBERS:
        osup_d_mutex_term(&cmar->atoms.lock);
        return;
    case STAGE_ATOM_SETS:
        return;
    case STAGE_BACKEND_LOCK:
        osup_d_mutex_term(&cmar->backend_lock);
        return;
    case STAGE_REQUEST_LIST:
        osup_d_mutex_term(&cmar->request_lock);
        return;
    case STAGE_REQUEST_FD:
        close_or_die(cmar->request_fd, "Failed to close render list fd for CMAR signal flag (error %d)");
        return;
    case STAGE_DEFERRED_LIST:
        osup_d_mutex_term(&cmar->deferral_lock);
        osup_d_mutex_term(&cmar->deferred_lock);
        return;
    case STAGE_WAKE_FD:
        close_or_die(cmar->wake_fd, "Failed to close fd to wake backend thread (error %d)");
        return;
    case STAGE_SIGNAL_FD:
        close_or_die(cmar->signal_fd, "Failed to close fd to wake backend thread (error %d)");
        return;
    case STAGE_NOTIFICATION_LOCK:
        osup_d_mutex_term(&cmar->notification_lock);
        return;
    case STAGE_NOTIFICATION_LIST:
        return;
    case STAGE_NOTIFICATION_SYNC:
        osup_sync_object_term(&cmar->notification_sync);
        return;
    case STAGE_WORKERS:
        stop_workers(cmar->workers, cmar->workers->count);
        return;
    case STAGE_BACKEND_THREAD:
        post_quit_and_join(ctx);
        return;
    }
}

/* ---- Requests ---- */

cmar_backend_request *take_pooled(cmar_context *cmar)
{
    // The caller holds a count of pool_sem for the record. When NULL comes back, the count has
    // found no record and the caller falls back or fails.
    osup_mutex_lock(&cmar->pool_lock);
    cmar_backend_request *record = (cmar_backend_request *)cutilsp_dlist_pop_front(&cmar->free_requests);
    if (record)
        --cmar->free_requests_count;
    osup_mutex_unlock(&cmar->pool_lock);
    return record;
}

// Makes a record beyond the pool. Raising the total lets recycle see the surplus and shrink back
// to the pool's size later.
cmar_backend_request *heap_record(cctx_context *ctx)
{
    cmar_context *cmar = cmarp_ctx(ctx);
    cmar_backend_request *record = (cmar_backend_request *)cmarp_heap_alloc(ctx, sizeof(cmar_backend_request));
    if (record) {
        osup_mutex_lock(&cmar->pool_lock);
        ++cmar->total_requests_count;
        osup_mutex_unlock(&cmar->pool_lock);
    }
    return record;
}

void recycle(cctx_context *ctx, cmar_backend_request *record)
{
    cmar_context *cmar = cmarp_ctx(ctx);
    osup_mutex_lock(&cmar->pool_lock);
    // Surplus is given up by whichever records come back first, not by the ones that were added.
    // With CMAR_POOLED_REQUESTS + 3 records in all, the next three recycled are freed and the
    // fourth goes to the list. A freed record posts no count, since the free list did not grow.
    if (cmar->total_requests_count > CMAR_POOLED_REQUESTS) {
        --cmar->total_requests_count;
        osup_mutex_unlock(&cmar->pool_lock);
        cmarp_heap_free(record);
        return;
    }
    cutilsp_dlist_push_back(&cmar->free_requests, &record->link);
    ++cmar->free_requests_count;
    osup_mutex_unlock(&cmar->pool_lock);
    // Posted after the record is in the list, so a thread woken by it finds one to pop.
    osup_sem_post(&cmar->pool_sem);
}

void process_list(cctx_context *ctx, cutils_dlist list)
{
    for (cutils_dlist_item *item = list.head, *next; item; item = next) {
        // Read before processing, which may recycle or free the record, or let its owner link it
        // into a list again.
        next = item->next;
        cmarp_backend_process_request(ctx, (cmar_backend_request *)item);
    }
}

// Detaches the whole list under its lock. Processing then runs without that lock, so the requests
// being processed can post new ones to the same list; callers loop until it comes back empty.
cutils_dlist take_all(cutils_dlist *list, osup_mutex *lock)
{
    osup_mutex_lock(lock);
    cutils_dlist taken = *list;
    list->head = list->tail = NULL;
    osup_mutex_unlock(lock);
    return taken;
}

// Errors and hang-ups count as readable so that the loop acts on them too.
int readable(const struct pollfd &fd)
{
    return (fd.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
}

/* True when the descriptor has something to read now. */
int readable_now(int fd)
{
    struct pollfd probe = {fd, POLLIN, 0};
    return poll(&probe, 1, 0) > 0 && (probe.revents & POLLIN);
}

void drain_eventfd(int fd)
{
    // One read resets the eventfd counter to zero, so several wakes merge into one. The descriptor
    // is non-blocking: when the counter is already zero the read fails at once, which is harmless.
    uint64_t value;
    (void)!read(fd, &value, sizeof value);
}

// True when each worker's bit is set. A bit comes back when the backend processes the worker's
// idle request, not when its function returns.
int all_workers_idle(cmar_context *cmar)
{
    cmar_worker_pool *pool = cmar->workers;
    uint32_t all = pool->count == 32 ? 0xffffffffu : (1u << pool->count) - 1;
    return __atomic_load_n(&pool->idle_mask, __ATOMIC_ACQUIRE) == all;
}

// The backend thread. Each pass polls, runs requests and executors under the backend mutex, reads
// job events from the kernel, runs notifications without the mutex and, once a quit request was
// processed, steps through the shutdown. Client threads may do the request and executor part
// themselves in cmarp_process_deferred_requests, which is why that part needs the mutex.
void *backend_main(void *argument)
{
    cctx_context *ctx = (cctx_context *)argument;
    cmar_context *cmar = cmarp_ctx(ctx);
    osup_thread_setname("vesk-cmar-backend");
    if (cmar->rt_mode)
        cmarp_apply_rt_priority(ctx);
    int timeout = -1;
    // The loop refers to these by index: 0 job events from the kernel, 1 posted requests, 2
    // executors to run again, 3 notifications to run.
    struct pollfd fds[4] = {
        {base_context_get_uk_fd(&ctx->base), POLLIN, 0},
        {cmar->request_fd, POLLIN, 0},
        {cmar->wake_fd, POLLIN, 0},
        {cmar->signal_fd, POLLIN, 0},
    };
    for (;;) {
        /* Requests the backend posted to itself are taken at once, without waiting in poll. */
        int self_posted = cmar->self_posted;
        // Posts from the backend thread do not write request_fd, so this flag is what keeps the
        // next poll from sleeping on them. It is cleared before the poll, and a post made later in
        // the pass sets it again.
        cmar->self_posted = 0;
        int ready = poll(fds, 4, self_posted ? 0 : timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            CDBGP_PRINT_ERROR(CDBG_MODULE_CMAR, "Error polling for CMAR events, error no %d", errno);
            cdbgp_quit();
        }
        int run_executors = 0;
        if ((readable(fds[1]) || self_posted) && !cmar->terminating) {
            osup_mutex_lock(&cmar->backend_lock);
            if (readable(fds[1]))
                drain_eventfd(cmar->request_fd);
            /* Requests that processing posts (run-command requests of the commands it lets go) run now too. */
            for (;;) {
                cutils_dlist list = take_all(&cmar->requests, &cmar->request_lock);
                if (!list.head)
                    break;
                process_list(ctx, list);
            }
            // The loop above has taken what was posted so far. What the executors post below sets
            // the flag anew and is picked up in the next pass.
            cmar->self_posted = 0;
            run_executors = 1;
        } else if ((readable(fds[2]) || timeout != -1) && !cmar->terminating) {
            // While a retry is pending, any wake-up reaches this branch, not just an expired
            // timeout, so leftover commands are offered again as early as possible.
            osup_mutex_lock(&cmar->backend_lock);
            run_executors = 1;
        }
        if (run_executors) {
            if (readable(fds[2]))
                drain_eventfd(cmar->wake_fd);
            // Leftover commands give a retry in 500 ms; otherwise the backend sleeps until a
            // descriptor wakes it.
            timeout = cmarp_run_executors(ctx) ? kRetryTimeoutMs : -1;
            osup_mutex_unlock(&cmar->backend_lock);
            // Runs after the mutex is dropped, so what the notifications call does not hold up
            // clients that wait for it.
            cmarp_run_notifications(ctx);
        }
        if (readable(fds[0])) {
            /* Events are read a few at a time until the kernel has no more; a read of an empty descriptor would
             * report the driver terminated, so a full read is followed by another only when more are there. */
            base_jd_event events[kEventsPerWake];
            uint32_t count, total = 0;
            do {
                count = base_jd_event_wait_v2_nonblock(&ctx->base, events, kEventsPerWake);
                /* The commands these events complete wake their waiters once the backend mutex is dropped. */
                cmar_settle_batch settled;
                cmarp_settle_batch_begin(ctx, &settled);
                for (uint32_t i = 0; i < count; ++i)
                    cmarp_backend_kernel_event(ctx, &events[i]);
                cmarp_settle_batch_end(ctx, &settled);
                total += count;
                // For 40 waiting events the reads return 16, 16 and 8. After the second, total is
                // 32 and the executors run, then total restarts at 0. The third read leaves total
                // at 8 and ends the loop, and the run below serves those 8.
                if (total >= kEventsBeforeRefill && count == kEventsPerWake && !cmar->terminating) {
                    osup_mutex_lock(&cmar->backend_lock);
                    timeout = cmarp_run_executors(ctx) ? kRetryTimeoutMs : -1;
                    osup_mutex_unlock(&cmar->backend_lock);
                    total = 0;
                }
            } while (count == kEventsPerWake && readable_now(fds[0].fd));
            /* Completions give atom numbers back: commands that waited for them go now. */
            if (total > 0 && !cmar->terminating) {
                osup_mutex_lock(&cmar->backend_lock);
                timeout = cmarp_run_executors(ctx) ? kRetryTimeoutMs : -1;
                osup_mutex_unlock(&cmar->backend_lock);
            }
        }
        // Job events may have completed commands that now have notifications, so they are run
        // after each read of events as well as on a signal.
        if (readable(fds[0]) || readable(fds[3])) {
            if (readable(fds[3]))
                drain_eventfd(cmar->signal_fd);
            cmarp_run_notifications(ctx);
        }
        // Shutdown takes two steps, possibly many passes apart. First the backend waits until no
        // command is in flight and no request is queued, then ends the kernel's event stream. It
        // leaves once the kernel has confirmed this with a termination event and each worker is
        // idle again. Until a step's condition holds, the loop goes on as usual.
        if (cmar->quitting) {
            osup_mutex_lock(&cmar->backend_lock);
            int done = 0;
            if (!cmar->terminating) {
                osup_mutex_lock(&cmar->request_lock);
                int idle = __atomic_load_n(&cmar->in_flight, __ATOMIC_ACQUIRE) == 0 && !cmar->requests.head;
                osup_mutex_unlock(&cmar->request_lock);
                if (idle) {
                    // From here on the loop runs no more requests or executors; it only reads the
                    // remaining kernel events and runs notifications.
                    cmar->terminating = 1;
                    base_jd_event_term(&ctx->base);
                }
            } else if (cmar->terminated_seen && all_workers_idle(cmar)) {
                done = 1;
            }
            osup_mutex_unlock(&cmar->backend_lock);
            if (done)
                return (void *)1;
        }
    }
}

// A utility worker: sleeps on its semaphore, runs one function for each post and hands the result
// to the backend. It does not mark itself idle; that follows once the job's complete has called
// cmarp_utility_job_done.
void *worker_main(void *argument)
{
    cmar_worker *worker = (cmar_worker *)argument;
    osup_thread_setname("vesk-utility-worker");
    /* Announced from the worker itself, so that the record carries the worker's thread. */
    if (cinstrp_timeline_enabled())
        cinstrp_timeline_trace_lpu_new(worker, worker->pool->ctx, worker->index);
    for (;;) {
        // A signal can interrupt the wait without any job having been posted, so only a successful
        // wait goes on.
        while (osup_sem_wait(&worker->sem) != 0 && errno == EINTR) {
        }
        uintptr_t (*function)(void *) = worker->function;
        if (!function)
            return NULL;
        // The thread's setting is changed only when the job asks for another mode than the one in
        // force.
        if (worker->requested_mode != worker->current_mode) {
            osup_thread_setdeferrability(worker->requested_mode);
            worker->current_mode = worker->requested_mode;
        }
        uintptr_t result = function(worker->argument);
        cmar_utility_job *job = (cmar_utility_job *)worker->job;
        // The layout of a completion request: word 0 is the function to call, word 1 its object,
        // and the words from 2 on its data. The result in word 2 thus arrives as data[0] in
        // cmarp_utility_job_complete.
        uintptr_t payload[3] = {(uintptr_t)cmarp_utility_job_complete, (uintptr_t)job, result};
        cmarp_backend_post(worker->pool->ctx, CMAR_REQUEST_COMPLETION, payload, 3, 1, NULL);
    }
}

} // namespace

extern "C" {

// One worker for each core up to CMAR_MAX_WORKERS. The idle mask has 32 bits, so the pool cannot
// grow past 32 workers without changing it.
uint32_t cmarp_worker_count(int cores)
{
    if (cores <= 0)
        return 0;
    return cores > CMAR_MAX_WORKERS ? CMAR_MAX_WORKERS : (uint32_t)cores;
}

int cmar_context_init(cctx_context *ctx)
{
    for (int stage = 0; stage < STAGE_COUNT; ++stage)
        if (!run_stage(ctx, stage)) {
            // When stage 5 fails, stages 4 down to 0 are undone; stage 5 has already cleaned up
            // after itself.
            while (stage-- > 0)
                undo_stage(ctx, stage);
            return 0;
        }
    return 1;
}

void cmar_context_term(cctx_context *ctx)
{
    cmar_context *cmar = cmarp_ctx(ctx);
    /* The backend stops first: an in-flight completion or the retry of an executor must not find it freed. */
    post_quit_and_join(ctx);
    // The executors go before the stages are undone, while the heap and the locks still exist.
    while (cutils_dlist_item *item = cutilsp_dlist_pop_front(&cmar->executors))
        cmarp_executor_destroy(CUTILS_DLIST_CONTAINER(item, cmar_executor, link));
    for (int stage = STAGE_COUNT - 1; stage >= 0; --stage)
        undo_stage(ctx, stage);
}

// Stops the backend thread but leaves the rest of the runtime in place for cmar_context_term. The
// stop flag is set before the quit request so that the backend can see it while it winds down.
void cmar_unload(cctx_context *ctx)
{
    cmar_context *cmar = cmarp_ctx(ctx);
    __atomic_store_n(&cmar->stop, 1, __ATOMIC_RELEASE);
    post_quit_and_join(ctx);
}

int cmarp_backend_is_current_thread(cctx_context *ctx)
{
    // The flag is tested first because the stored thread id means nothing before the thread was
    // created or after it was joined.
    cmar_context *cmar = cmarp_ctx(ctx);
    return cmar->backend_running && pthread_equal(pthread_self(), cmar->backend);
}

// Puts the caller's record into the context's list. The list keeps a pointer to it, so the record
// must stay alive until deferral_unlink; thread and processing are filled in before other threads
// can see it.
static void deferral_link(cmar_context *cmar, cmarp_deferral *deferral, int processing)
{
    deferral->thread = pthread_self();
    deferral->processing = processing;
    osup_mutex_lock(&cmar->deferral_lock);
    deferral->next = cmar->deferrals;
    __atomic_store_n(&cmar->deferrals, deferral, __ATOMIC_RELEASE);
    osup_mutex_unlock(&cmar->deferral_lock);
}

static void deferral_unlink(cmar_context *cmar, cmarp_deferral *deferral)
{
    osup_mutex_lock(&cmar->deferral_lock);
    // Walking the address of each link removes the first record and a later one the same way, so
    // deferrals may end in any order.
    for (cmarp_deferral **at = &cmar->deferrals; *at; at = &(*at)->next)
        if (*at == deferral) {
            __atomic_store_n(at, deferral->next, __ATOMIC_RELEASE);
            break;
        }
    osup_mutex_unlock(&cmar->deferral_lock);
}

/* Whether the calling thread defers its requests for cmar (processing_only: only while it processes them). A thread
 * that linked a deferral sees the head it stored, so an empty list answers without the lock. */
static int deferral_of_this_thread(cmar_context *cmar, int processing_only)
{
    if (!__atomic_load_n(&cmar->deferrals, __ATOMIC_ACQUIRE))
        return 0;
    pthread_t self = pthread_self();
    int found = 0;
    osup_mutex_lock(&cmar->deferral_lock);
    for (cmarp_deferral *deferral = cmar->deferrals; deferral && !found; deferral = deferral->next)
        found = pthread_equal(deferral->thread, self) && (!processing_only || deferral->processing);
    osup_mutex_unlock(&cmar->deferral_lock);
    return found;
}

// Nonzero when the thread's requests should go straight to the backend. It is 0 inside a deferral,
// and also once the backend has its real-time priority: requests then collect in the deferred list
// and client threads process them.
int cmarp_client_immediate(cctx_context *ctx)
{
    cmar_context *cmar = cmarp_ctx(ctx);
    return !deferral_of_this_thread(cmar, 0) && !__atomic_load_n(&cmar->rt, __ATOMIC_ACQUIRE);
}

int cmarp_thread_defers(cctx_context *ctx)
{
    return deferral_of_this_thread(cmarp_ctx(ctx), 0);
}

// Wakes the backend to run notifications when some are queued. The write is tried up to 11 times,
// then given up.
void cmarp_signal_notifications(cctx_context *ctx)
{
    cmar_context *cmar = cmarp_ctx(ctx);
    osup_mutex_lock(&cmar->notification_lock);
    int notify = cmar->notifications.head != NULL;
    osup_mutex_unlock(&cmar->notification_lock);
    if (notify)
        for (int attempt = 0; attempt < 11 && write_one(cmar->signal_fd) != CMAR_OK; ++attempt) {
        }
}

// Starts a section in which this thread's requests are held back. It must be closed with
// cmarp_defer_end on the same record, which has to outlive the section.
void cmarp_defer_begin(cctx_context *ctx, cmarp_deferral *deferral)
{
    deferral_link(cmarp_ctx(ctx), deferral, 0);
}

// Ends the section and processes what was held back. The deferred list belongs to the context, so
// requests of other threads are processed along with this thread's own.
void cmarp_defer_end(cctx_context *ctx, cmarp_deferral *deferral)
{
    deferral_unlink(cmarp_ctx(ctx), deferral);
    cmarp_process_deferred_requests(ctx);
}

int cmarp_backend_post(cctx_context *ctx, uint32_t type, const uintptr_t *payload, uint32_t words, int immediate,
                       cmar_backend_request *inline_record)
{
    // The type decides where the record comes from. Flushes and user event statuses take a pooled
    // one if enough are free, else a heap one. Completions and the quit request wait for a pooled
    // one, except on the backend. Run-command and worker-idle requests need the caller's inline
    // record, which must stay untouched until it was processed.
    cmar_context *cmar = cmarp_ctx(ctx);
    cmar_backend_request *record = inline_record;
    int on_backend = cmarp_backend_is_current_thread(ctx);
    switch (type) {
    case CMAR_REQUEST_FLUSH:
    case CMAR_REQUEST_USER_EVENT_STATUS: {
        int took = 0;
        osup_mutex_lock(&cmar->pool_lock);
        // Leaves a reserve for the posts that block on the pool. The count may change once the
        // lock is dropped, so the semaphore below has the final word.
        int enough = cmar->free_requests_count > CMAR_REQUESTS_KEPT_FOR_BLOCKING;
        osup_mutex_unlock(&cmar->pool_lock);
        if (enough && osup_sem_trywait(&cmar->pool_sem) == 0) {
            record = take_pooled(cmar);
            took = record != NULL;
            if (!took)
                osup_sem_post(&cmar->pool_sem);
        }
        if (!took && !(record = heap_record(ctx)))
            return CMAR_OUT_OF_MEMORY;
        break;
    }
    case CMAR_REQUEST_COMPLETION:
    case CMAR_REQUEST_QUIT:
        /* The backend never waits for a record: only it refills the pool. */
        if (on_backend) {
            if (osup_sem_trywait(&cmar->pool_sem) == 0 && (record = take_pooled(cmar))) {
            } else if (!(record = heap_record(ctx))) {
                return CMAR_OUT_OF_MEMORY;
            }
        } else {
            // Sleeps until recycle gives a record back, which limits how far clients and workers
            // can run ahead of the backend.
            while (osup_sem_wait(&cmar->pool_sem) != 0 && errno == EINTR) {
            }
            record = take_pooled(cmar);
            if (!record)
                return CMAR_OUT_OF_MEMORY;
        }
        break;
    default:
        if (!record)
            return CMAR_FAILED;
        break;
    }
    record->type = type;
    // Unused words read as zero. The copy below trusts words to fit the payload.
    memset(record->payload, 0, sizeof record->payload);
    if (payload)
        memcpy(record->payload, payload, words * sizeof(uintptr_t));

    // Only flushes and run-command requests of client threads can be deferred. The caller is then
    // responsible for a later cmarp_process_deferred_requests; nothing wakes the backend for them.
    if (!on_backend && (type == CMAR_REQUEST_FLUSH || type == CMAR_REQUEST_RUN_COMMAND) && !immediate) {
        osup_mutex_lock(&cmar->deferred_lock);
        cutilsp_dlist_push_back(&cmar->deferred, &record->link);
        osup_mutex_unlock(&cmar->deferred_lock);
        return CMAR_OK;
    }
    osup_mutex_lock(&cmar->request_lock);
    // If A posts to an empty list it writes the descriptor. When B posts before the backend takes
    // the list, it adds its record without a write, and the one wake serves both.
    int was_empty = cmar->requests.head == NULL;
    cutilsp_dlist_push_back(&cmar->requests, &record->link);
    osup_mutex_unlock(&cmar->request_lock);
    if (on_backend) {
        cmar->self_posted = 1;
        return CMAR_OK;
    }
    /* The backend takes the whole list after each wake: only a request that finds the list empty wakes it. */
    return was_empty ? write_one(cmar->request_fd) : CMAR_OK;
}

// Runs one request; both callers of process_list hold the backend mutex. Cases that break return
// the record to the pool, while cases that return used the poster's own record and must not touch
// it afterwards.
void cmarp_backend_process_request(cctx_context *ctx, cmar_backend_request *request)
{
    cmar_context *cmar = cmarp_ctx(ctx);
    uint32_t type = request->type;
    switch (type) {
    case CMAR_REQUEST_FLUSH:
        cmarp_batch_flushed(ctx, (cmar_batch *)request->payload[0]);
        break;
    case CMAR_REQUEST_COMPLETION: {
        cmarp_completion_fn function = (cmarp_completion_fn)request->payload[0];
        function((void *)request->payload[1], &request->payload[2]);
        break;
    }
    case CMAR_REQUEST_RUN_COMMAND:
        cmarp_command_run(ctx, (cmar_command *)request->payload[0]);
        return;
    case CMAR_REQUEST_WORKER_IDLE: {
        cmar_worker *worker = (cmar_worker *)request->payload[0];
        // From this store on, another thread may acquire the worker and, through its next job,
        // reuse this very record.
        __atomic_or_fetch(&worker->pool->idle_mask, 1u << worker->index, __ATOMIC_ACQ_REL);
        return;
    }
    case CMAR_REQUEST_USER_EVENT_STATUS: {
        cmar_event *event = (cmar_event *)request->payload[0];
        // The final status was stored when the user event's status was set; here the backend makes
        // it visible. The release below gives up the reference that came with the request.
        osup_mutex_lock(&event->lock);
        int32_t status = event->final_status;
        osup_mutex_unlock(&event->lock);
        cmarp_event_set_status(event, status, 1);
        cmar_event_release(event);
        break;
    }
    case CMAR_REQUEST_QUIT:
        // Only marks the wish to quit; backend_main decides at the end of each pass how far the
        // shutdown can go.
        cmar->quitting = 1;
        break;
    default:
        return;
    }
    recycle(ctx, request);
}

// Offers each executor its ready commands and returns 1 when some remain. The callers hold the
// backend mutex, which keeps two threads from executing the same ready list, and must see to a
// later retry when the result is 1.
int cmarp_run_executors(cctx_context *ctx)
{
    cmar_context *cmar = cmarp_ctx(ctx);
    osup_mutex_lock(&cmar->executor_lock);
    cutils_dlist_item *head = cmar->executors.head;
    osup_mutex_unlock(&cmar->executor_lock);
    int left = 0;
    /* Executors are only added at the front and removed at term, so the links from head on stay valid. */
    for (cutils_dlist_item *item = head; item; item = item->next) {
        cmar_executor *executor = CUTILS_DLIST_CONTAINER(item, cmar_executor, link);
        if (executor->ready.head && executor->execute(executor, &executor->ready) != 0)
            left = 1;
    }
    return left;
}

// Does the backend's work for the deferred requests on the calling thread, which spares a switch
// to the backend thread. Returns at once when the list is empty, before it competes for the
// backend mutex.
void cmarp_process_deferred_requests(cctx_context *ctx)
{
    cmar_context *cmar = cmarp_ctx(ctx);
    /* Within processing (an executor or a completion that posts) the loop below takes what is added. */
    if (deferral_of_this_thread(cmar, 1) || cmarp_backend_is_current_thread(ctx))
        return;
    osup_mutex_lock(&cmar->deferred_lock);
    int empty = cmar->deferred.head == NULL;
    osup_mutex_unlock(&cmar->deferred_lock);
    if (empty)
        return;
    osup_mutex_lock(&cmar->backend_lock);
    cmarp_deferral processing;
    // Marks this thread as processing, so that a nested call made from here returns early instead
    // of locking the backend mutex again.
    deferral_link(cmar, &processing, 1);
    /* Executors can complete commands, whose successors then join the deferred list. */
    int left;
    do {
        for (;;) {
            cutils_dlist list = take_all(&cmar->deferred, &cmar->deferred_lock);
            if (!list.head)
                break;
            process_list(ctx, list);
        }
        left = cmarp_run_executors(ctx);
        osup_mutex_lock(&cmar->deferred_lock);
        empty = cmar->deferred.head == NULL;
        osup_mutex_unlock(&cmar->deferred_lock);
    } while (!empty);
    // This thread does not stay to retry. The wake makes the backend run the executors and, if
    // commands still remain, start its 500 ms retries.
    if (left)
        for (int attempt = 0; attempt < 11 && write_one(cmar->wake_fd) != CMAR_OK; ++attempt) {
        }
    // Notifications are passed to the backend thread, since running them here would happen under
    // the backend mutex.
    cmarp_signal_notifications(ctx);
    deferral_unlink(cmar, &processing);
    osup_mutex_unlock(&cmar->backend_lock);
}

void cmarp_backend_kernel_event(cctx_context *ctx, const base_jd_event *event)
{
    cmar_context *cmar = cmarp_ctx(ctx);
    // Code 0x0800 has no bit of 0x7000, so it passes this test and is dropped by the next one. Bit
    // 0x1000 is in both masks but is caught here. Codes with none of these bits go to the GPU
    // executor.
    if (event->event_code & 0x7000u) {
        cmar->terminated_seen = 1;
        return;
    }
    if (event->event_code & 0x1800u)
        return;
    cmarp_gpu_executor_kernel_event(ctx, event);
}

/* ---- Utility workers ---- */

cmar_worker *cmarp_utility_worker_acquire(cmar_utility_job *job)
{
    cmar_worker_pool *pool = cmarp_ctx(job->ctx)->workers;
    uint32_t mask = __atomic_load_n(&pool->idle_mask, __ATOMIC_ACQUIRE);
    while (mask != 0) {
        // Takes the highest idle worker: for mask 0xb the leading zeros are 28, the index is 3 and
        // the new mask is 0x3.
        uint32_t index = 31 - (uint32_t)__builtin_clz(mask);
        // If another thread changed the mask meanwhile, the exchange fails and loads the present
        // value into mask, so the loop chooses again from it. Success makes this thread the
        // worker's sole owner.
        if (__atomic_compare_exchange_n(&pool->idle_mask, &mask, mask & ~(1u << index), 0, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE)) {
            cmar_worker *worker = &pool->workers[index];
            worker->job = job;
            job->worker = worker;
            return worker;
        }
    }
    return NULL;
}

void cmarp_utility_worker_start(cmar_worker *worker, uintptr_t (*function)(void *), void *argument, int mode)
{
    // The fields are set before the post, which is what makes them visible to the worker. The
    // function must not be NULL, because a worker takes that as the order to exit.
    worker->function = function;
    worker->argument = argument;
    worker->requested_mode = mode;
    osup_sem_post(&worker->sem);
}

// The idle request uses the worker's own record, so it cannot fail for want of memory. The worker
// cannot be acquired again until the request was processed, so the record is not queued twice. The
// job is not touched here beyond dropping the pointer to it.
void cmarp_utility_job_done(cmar_worker *worker)
{
    worker->job = NULL;
    worker->function = NULL;
    worker->argument = NULL;
    uintptr_t payload[1] = {(uintptr_t)worker};
    cmarp_backend_post(worker->pool->ctx, CMAR_REQUEST_WORKER_IDLE, payload, 1, 1, &worker->idle_request);
}

cmar_worker *cmar_utility_worker_acquire(cmar_utility_job *job)
{
    return cmarp_utility_worker_acquire(job);
}

void cmar_utility_worker_start(cmar_worker *worker, uintptr_t (*function)(void *), void *argument)
{
    cmarp_utility_worker_start(worker, function, argument, 0);
}

void cmar_utility_job_done(cmar_worker *worker)
{
    cmarp_utility_job_done(worker);
}

void cmarp_utility_job_complete(void *object, uintptr_t *data)
{
    // Runs on the backend thread. The worker stays taken until the job's complete gives it back.
    cmar_utility_job *job = (cmar_utility_job *)object;
    job->complete(job, data[0]);
}

/* ---- Real-time option ---- */

int cmarp_rt_priority_from_text(const char *text)
{
    // The accepted range is the system's own for SCHED_RR, 1 to 99 on Linux. There, "50" gives 50,
    // while "0", "5x" and an empty text give the default.
    int low = sched_get_priority_min(SCHED_RR), high = sched_get_priority_max(SCHED_RR);
    if (!text || !*text)
        return kDefaultRtPriority;
    char *end = NULL;
    long value = 0;
    stdlib_strtol(&value, text, &end, 10);
    // Refuses text without digits, text with anything after the number, and values out of range.
    if (end == text || *end != '\0' || value < low || value > high)
        return kDefaultRtPriority;
    return (int)value;
}

void cmarp_set_backend_rt_priority(cctx_context *ctx, int mode)
{
    // Only stores the wish. The backend thread reads it once as it starts, so it has to be set
    // before cmar_context_init creates the thread.
    cmarp_ctx(ctx)->rt_mode = mode;
}

void cmarp_apply_rt_priority(cctx_context *ctx)
{
    // Room for two digits and the terminator, enough for the highest Linux priority, 99.
    char text[3] = {0};
    cdbg_env_get("VESK_SCHED_RT_THREAD_PRIORITY", text, sizeof text);
    struct sched_param param = {};
    param.sched_priority = cmarp_rt_priority_from_text(text);
    // Changes the calling thread, so this has to run on the backend thread itself.
    int error = pthread_setschedparam(pthread_self(), SCHED_RR, &param);
    // EOPNOTSUPP counts as success, so clients switch to deferring there too. After any other
    // error, such as a missing permission, rt stays 0 and clients keep posting directly.
    if (error == 0 || error == EOPNOTSUPP)
        __atomic_store_n(&cmarp_ctx(ctx)->rt, 1, __ATOMIC_RELEASE);
}

} // extern "C"
