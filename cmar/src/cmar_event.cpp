/*
 * Events: OpenCL-numbered states, callback lists, waiters, user events, linked events and waiting.
 */
#include <string.h>
#include <time.h>

#include "cinstr_timeline.h"
#include "cmarp_internal.h"

namespace {

/* Ends everything a dead event holds but its record. */
void event_teardown(cmar_event *event)
{
    // Traced first, while the lock, the sync object and the linked event still exist.
    if (cinstrp_timeline_enabled())
        cinstrp_timeline_trace_event_delete(event);
    if (event->linked)
        cmar_event_release(event->linked);
    // Callbacks still listed here are dropped without being called. Inline records are part of the
    // event's own memory, so only heap records need freeing.
    for (cmar_callback_list &list : event->callbacks)
        for (cmar_callback_record *r = list.head, *next; r; r = next) {
            next = r->next;
            if (r->heap)
                cmarp_heap_free(r);
        }
    osup_sync_object_term(&event->sync);
    osup_d_mutex_term(&event->lock);
}

// The reference count calls this when cmar_event_release drops the last reference. It gets only
// the embedded count, so it steps back by the offset of ref to find the event.
void cmarp_event_destroy(cutils_refcount *record)
{
    cmar_event *event = (cmar_event *)((char *)record - offsetof(cmar_event, ref));
    event_teardown(event);
    cmem_hmem_slab_free(event);
}

// Hands out an inline slot while one is free and falls back to the heap after that, returning NULL
// if the heap fails. The caller holds the event's lock, so two callers cannot claim the same slot.
cmar_callback_record *take_record(cmar_event *event)
{
    for (cmar_callback_record &r : event->inline_callbacks)
        if (!r.used) {
            r.used = 1;
            r.heap = 0;
            return &r;
        }
    cmar_callback_record *r = (cmar_callback_record *)cmarp_heap_alloc(event->ctx, sizeof(cmar_callback_record));
    if (r) {
        r->used = 1;
        r->heap = 1;
    }
    return r;
}

// Runs a list already detached from its event, with no event lock held here, so a callback may
// call back into the event.
void run_list(cmar_callback_list list, int32_t status)
{
    for (cmar_callback_record *r = list.head, *next; r; r = next) {
        // Read before the record is given back: a heap record is freed, and an inline one may be
        // handed out again and have its next overwritten.
        next = r->next;
        r->function(r->argument, status, r->user_data);
        if (r->heap)
            cmarp_heap_free(r);
        else
            __atomic_store_n(&r->used, 0, __ATOMIC_RELEASE);
    }
}

/* Index of the notification record of a callback list of this status: 2 -> 0, 1 -> 1, 0 -> 2. */
int notification_index(int list_status)
{
    return 2 - list_status;
}

// Lists 2 and 1 are told the state they asked for, list 0 the real result. An event that goes
// straight to -5 calls its lists with 2, 1 and -5.
int32_t list_call_status(int list_status, int32_t status)
{
    return list_status == 0 ? status : list_status;
}

/* Wakes the event's waiters now, or, while the backend gathers them, once its batch ends. The batch hangs off the
 * context rather than a thread-local variable: thread-local storage in a library the loader opens is dynamic, and
 * every byte of it counts against what the process keeps for such libraries. Only the backend thread reads it. */
void settle(cmar_event *event)
{
    cmar_settle_batch *batch =
        cmarp_backend_is_current_thread(event->ctx) ? cmarp_ctx(event->ctx)->settle_batch : NULL;
    // A full batch is not an error: the event falls through and is broadcast at once.
    if (batch && batch->count < CMAR_SETTLE_BATCH_EVENTS) {
        // This reference keeps the event alive until cmarp_settle_batch_end has broadcast its sync
        // object.
        cmar_event_retain(event);
        batch->events[batch->count++] = event;
        return;
    }
    osup_sync_object_set_then_broadcast(&event->sync);
}

} // namespace

extern "C" {

// The batch stays the caller's memory, and the context points at it until cmarp_settle_batch_end,
// so it must outlive that call.
void cmarp_settle_batch_begin(cctx_context *ctx, cmar_settle_batch *batch)
{
    batch->count = 0;
    cmarp_ctx(ctx)->settle_batch = batch;
}

void cmarp_settle_batch_end(cctx_context *ctx, cmar_settle_batch *batch)
{
    // Detached before the walk, so an event settled from here on broadcasts directly instead of
    // being added to the array.
    cmarp_ctx(ctx)->settle_batch = NULL;
    for (uint32_t i = 0; i < batch->count; ++i) {
        // The broadcast comes before the release, which may be the last one and destroy the sync
        // object.
        osup_sync_object_set_then_broadcast(&batch->events[i]->sync);
        cmar_event_release(batch->events[i]);
    }
    batch->count = 0;
}

// The raw monotonic clock is not slewed by time adjustment, so differences between two stamps are
// plain elapsed time. 2 s and 5 ns give 2000000005.
uint64_t cmarp_now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

// Returns an event with one reference, owned by the caller, or NULL with everything undone that
// was set up before the failing step.
cmar_event *cmarp_event_new(cctx_context *ctx, int user_event, cmem_hmem_slab_cache *cache)
{
    /* Wherever the record came from, it goes back to the slab: the last release may come after its queue. */
    cmar_event *event = (cmar_event *)(cache ? cmem_hmem_slab_cache_alloc_locked(cache)
                                             : cmem_hmem_slab_alloc(&ctx->cmar.event_slab));
    if (!event)
        return NULL;
    // Slab memory may hold an older event. Zeroing gives empty waiter and callback lists, unused
    // inline records, and no command or linked event.
    memset(event, 0, sizeof *event);
    if (osup_d_mutex_init(&event->lock) != 0) {
        cmem_hmem_slab_free(event);
        return NULL;
    }
    if (osup_sync_object_init(&event->sync) != 0) {
        osup_d_mutex_term(&event->lock);
        cmem_hmem_slab_free(event);
        return NULL;
    }
    cutils_refcount_init(&event->ref, cmarp_event_destroy, 1);
    event->ctx = ctx;
    event->status = CMAR_EVENT_QUEUED;
    // Zero is a valid final status, so "not finished yet" needs its own marker.
    event->final_status = CMAR_EVENT_FINAL_UNSET;
    event->user_event = (uint8_t)user_event;
    if (cinstrp_timeline_enabled())
        cinstrp_timeline_trace_event_new(event);
    return event;
}

void cmar_event_retain(cmar_event *event)
{
    if (event)
        cutils_refcount_retain(&event->ref);
}

void cmar_event_release(cmar_event *event)
{
    if (event)
        cutils_refcount_release(&event->ref);
}

// Does the work of cmar_event_release, but the last reference returns the record to the given
// cache. It lowers the count directly because cutils_refcount_release would call
// cmarp_event_destroy, which frees to the slab.
void cmarp_event_release_to(cmar_event *event, cmem_hmem_slab_cache *cache)
{
    if (!event)
        return;
    if (__atomic_sub_fetch(&event->ref.count, 1u, __ATOMIC_SEQ_CST) != 0)
        return;
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    event_teardown(event);
    cmem_hmem_slab_cache_free_locked(cache, event);
}

cmar_event *cmar_user_event_new(cctx_context *ctx)
{
    return cmarp_event_new(ctx, 1, NULL);
}

int32_t cmar_event_get_status(cmar_event *event)
{
    osup_mutex_lock(&event->lock);
    int32_t status = event->status;
    osup_mutex_unlock(&event->lock);
    return status;
}

// May already hold a result while cmar_event_get_status still gives an unfinished state: a user
// event records it here before the backend applies it.
int32_t cmar_event_get_final_status(cmar_event *event)
{
    osup_mutex_lock(&event->lock);
    int32_t status = event->final_status;
    osup_mutex_unlock(&event->lock);
    return status;
}

// Moves the event down to a lower state, detaches under the lock what that state sets free, and
// acts on it after unlocking. With hand_over the callbacks are queued for cmarp_run_notifications;
// otherwise they run here. The caller needs its own reference, as the event is used up to the last
// line.
void cmarp_event_set_status(cmar_event *event, int32_t status, int hand_over)
{
    cctx_context *ctx = event->ctx;
    cmar_context *cmar = cmarp_ctx(ctx);
    cutils_dlist waiters = {NULL, NULL};
    cmar_callback_list taken[3] = {};

    osup_mutex_lock(&event->lock);
    // States only go down and a final one sticks: at 1 a late 2 is ignored, and at 0 a late -5 is
    // too.
    if (event->status <= 0 || status >= event->status) {
        osup_mutex_unlock(&event->lock);
        return;
    }
    event->status = status;
    if (status <= 0) {
        event->final_status = status;
        event->command = NULL;
        waiters = event->waiters;
        event->waiters.head = event->waiters.tail = NULL;
        // Marked off the list while the lock is still held, so the flag and the list change
        // together for anyone who takes the lock.
        for (cutils_dlist_item *item = waiters.head; item; item = item->next)
            cmarp_wait_set_on_list((cmar_wait_record *)item, 0);
    }
    // A state also releases the lists it skipped: status 1 takes lists 2 and 1, while 0 or -5
    // takes all three.
    int lowest = status > 0 ? status : 0;
    for (int s = 2; s >= lowest; --s) {
        taken[s] = event->callbacks[s];
        event->callbacks[s].head = event->callbacks[s].tail = NULL;
    }
    osup_mutex_unlock(&event->lock);

    for (cutils_dlist_item *item = waiters.head, *next; item; item = next) {
        next = item->next;
        cmar_wait_record *record = (cmar_wait_record *)item;
        cmar_command *command = cmarp_wait_command(record);
        if (cinstrp_timeline_enabled())
            cinstrp_timeline_trace_event_command_ndep(event, command);
        // Waiters are taken only for a final status, so nonzero means failure here. The flag is
        // stored before cmarp_command_wait_done, so a command let go by that call finds it set.
        if (status != 0 && cmarp_wait_type(record) == CMAR_DEPENDENCY_DATA)
            __atomic_store_n(&command->failed_dependency, 1, __ATOMIC_RELEASE);
        /* Whoever takes the record's event owns its reference: a flush may be looking at the record. */
        cmar_event_release(__atomic_exchange_n(&record->event, (cmar_event *)NULL, __ATOMIC_ACQ_REL));
        cmarp_command_wait_done(command);
    }

    if (!hand_over) {
        for (int s = 2; s >= lowest; --s)
            run_list(taken[s], list_call_status(s, status));
    } else {
        int any = 0;
        for (int s = 2; s >= lowest; --s)
            any |= taken[s].head != NULL;
        if (any) {
            osup_mutex_lock(&cmar->notification_lock);
            // The first entry clears the sync object, and cmarp_run_notifications sets it when the
            // queue is empty, both under this lock. It thus stays clear while entries are queued
            // or a drained batch is running.
            if (!cmar->notifications.head)
                osup_sync_object_clear(&cmar->notification_sync);
            for (int s = 2; s >= lowest; --s) {
                if (!taken[s].head)
                    continue;
                // Each list has its own record in the event, and one is enough: once a state is
                // passed, cmarp_event_add_callback calls directly instead of refilling that list.
                cmar_notification *n = &event->notifications[notification_index(s)];
                // Each queued record holds a reference, since the record lives inside the event.
                // cmarp_run_notifications releases it.
                cmar_event_retain(event);
                n->event = event;
                n->callbacks = taken[s];
                n->status = list_call_status(s, status);
                n->queued = 1;
                cutilsp_dlist_push_back(&cmar->notifications, &n->link);
            }
            osup_mutex_unlock(&cmar->notification_lock);
        }
    }
    // Handed-over callbacks may not have run yet. Their sync object was cleared above, so
    // cmar_event_wait, once past the event, still blocks on it.
    if (status <= 0)
        settle(event);
}

// Drains the context's queue in rounds, because callbacks may queue further notifications. It
// returns only after finding the queue empty under the lock.
void cmarp_run_notifications(cctx_context *ctx)
{
    cmar_context *cmar = cmarp_ctx(ctx);
    for (;;) {
        osup_mutex_lock(&cmar->notification_lock);
        cutils_dlist list = cmar->notifications;
        cmar->notifications.head = cmar->notifications.tail = NULL;
        if (!list.head)
            osup_sync_object_set_and_broadcast(&cmar->notification_sync);
        osup_mutex_unlock(&cmar->notification_lock);
        if (!list.head)
            return;
        for (cutils_dlist_item *item = list.head, *next; item; item = next) {
            next = item->next;
            cmar_notification *n = (cmar_notification *)item;
            // Copied out first, so the record can be marked free before the callbacks run.
            cmar_event *event = n->event;
            cmar_callback_list callbacks = n->callbacks;
            int32_t status = n->status;
            osup_mutex_lock(&event->lock);
            n->callbacks.head = n->callbacks.tail = NULL;
            n->event = NULL;
            n->queued = 0;
            osup_mutex_unlock(&event->lock);
            run_list(callbacks, status);
            if (status <= 0)
                settle(event);
            // Last step for this entry: the record is part of the event, which this may destroy.
            cmar_event_release(event);
        }
    }
}

// Registers a callback for state 2, 1 or 0. If the event is already there or further, the function
// runs on this thread before the call returns: at state 1, a callback for 2 is called at once with
// 2.
int cmarp_event_add_callback(cmar_event *event, cmar_event_callback function, void *argument, void *user_data,
                             int32_t status)
{
    if (status < 0 || status > 2 || !function)
        return CMAR_FAILED;
    osup_mutex_lock(&event->lock);
    if (event->status <= status) {
        /* A completion callback of an event that failed learns the failure, as the earlier callbacks did. */
        int32_t call_status = status == 0 && event->status < 0 ? event->status : status;
        osup_mutex_unlock(&event->lock);
        function(argument, call_status, user_data);
        return CMAR_OK;
    }
    // The state check and the append share one lock hold, so a concurrent cmarp_event_set_status
    // either finds the record in the list or has already lowered the state seen above.
    cmar_callback_record *r = take_record(event);
    if (!r) {
        osup_mutex_unlock(&event->lock);
        return CMAR_OUT_OF_MEMORY;
    }
    r->function = function;
    r->argument = argument;
    r->user_data = user_data;
    r->next = NULL;
    cmar_callback_list &list = event->callbacks[status];
    // Appended at the tail, so callbacks for the same state run in the order they were added.
    if (list.tail)
        list.tail->next = r;
    else
        list.head = r;
    list.tail = r;
    osup_mutex_unlock(&event->lock);
    return CMAR_OK;
}

int cmar_event_set_callback(cmar_event *event, cmar_event_callback function, void *argument, void *user_data,
                            int32_t status)
{
    return cmarp_event_add_callback(event, function, argument, user_data, status);
}

int cmar_user_event_set_status(cmar_event *event, int32_t status)
{
    if (!event || !event->user_event)
        return CMAR_FAILED;
    osup_mutex_lock(&event->lock);
    if (event->final_status != CMAR_EVENT_FINAL_UNSET || (status > 0 && status > event->status)) {
        osup_mutex_unlock(&event->lock);
        return CMAR_FAILED;
    }
    if (status > 0) {
        event->status = status;
        osup_mutex_unlock(&event->lock);
        return CMAR_OK;
    }
    // Set before the lock is dropped, so a second final status is refused even while the backend
    // has yet to apply this one.
    event->final_status = status;
    if (!event->waiters.head && !event->callbacks[0].head && !event->callbacks[1].head && !event->callbacks[2].head) {
        /* Nothing waits on the event and no callback is set: it ends here, without the hand-off to the backend.
         * A wait or a callback added from now on sees the final status. */
        event->status = status;
        event->command = NULL;
        osup_mutex_unlock(&event->lock);
        settle(event);
        return CMAR_OK;
    }
    osup_mutex_unlock(&event->lock);

    // This reference travels with the request, so the caller may release the event right away. It
    // is taken back below if posting fails.
    cmar_event_retain(event);
    uintptr_t payload[1] = {(uintptr_t)event};
    cctx_context *ctx = event->ctx;
    if (cmarp_backend_post(ctx, CMAR_REQUEST_USER_EVENT_STATUS, payload, 1, cmarp_client_immediate(ctx), NULL) !=
        CMAR_OK) {
        osup_mutex_lock(&event->lock);
        // The request was not posted, so the event is opened again for a later attempt.
        event->final_status = CMAR_EVENT_FINAL_UNSET;
        osup_mutex_unlock(&event->lock);
        cmar_event_release(event);
        return CMAR_FAILED;
    }
    if (!cmarp_client_immediate(ctx) && !cmarp_backend_is_current_thread(ctx))
        cmarp_process_deferred_requests(ctx);
    return CMAR_OK;
}

// Replaces the linked event and keeps a reference on the new one, which event_teardown drops.
// Retaining the new before releasing the old keeps the event alive when both are the same. NULL
// removes the link.
void cmar_user_event_set_linked_event(cmar_event *event, cmar_event *linked)
{
    cmar_event_retain(linked);
    osup_mutex_lock(&event->lock);
    cmar_event *old = event->linked;
    event->linked = linked;
    osup_mutex_unlock(&event->lock);
    cmar_event_release(old);
}

// Finishes the event: a positive status counts as success, so 7 becomes 0, while -5 stays -5.
void cmar_event_complete(cmar_event *event, int32_t status)
{
    cctx_context *ctx = event->ctx;
    if (cmarp_backend_is_current_thread(ctx)) {
        cmarp_event_set_status(event, status > 0 ? 0 : status, 1);
        return;
    }
    /* The commands the event lets go run on this thread. */
    cmarp_deferral deferral;
    // The deferral lives on this stack, so begin and end must stay paired around the status
    // change.
    cmarp_defer_begin(ctx, &deferral);
    cmarp_event_set_status(event, status > 0 ? 0 : status, 1);
    cmarp_defer_end(ctx, &deferral);
}

void cmar_event_set_running(cmar_event *event)
{
    cmarp_event_set_status(event, CMAR_EVENT_RUNNING, 1);
}

// Waits for the event first, then for the context's queued callbacks, so callbacks handed over by
// this event have run on return. The second object is shared by the context, so callbacks of other
// events are waited for too.
int32_t cmar_event_wait(cmar_event *event)
{
    osup_sync_object_wait(&event->sync);
    osup_sync_object_wait(&cmarp_ctx(event->ctx)->notification_sync);
    return cmar_event_get_status(event);
}

// The timeout covers only the wait for the event itself. When it expires, status is left
// untouched.
int cmar_event_timedwait(cmar_event *event, int32_t *status, uint64_t timeout_ns)
{
    if (osup_sync_object_timedwait(&event->sync, timeout_ns) != 0)
        return CMAR_FAILED;
    osup_sync_object_wait(&cmarp_ctx(event->ctx)->notification_sync);
    if (status)
        *status = cmar_event_get_status(event);
    return CMAR_OK;
}

// Waits for every event, even after a failure, and returns the lowest status: 0, -5 and -3 give
// -5. With no events the result is 0.
int32_t cmar_events_wait(uint32_t count, cmar_event *const *events)
{
    int32_t lowest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t status = cmar_event_wait(events[i]);
        if (status < lowest)
            lowest = status;
    }
    return lowest;
}

// Copied whole under the lock, so a stamp being written is not read halfway.
cmar_profiling_info cmar_event_get_profiling_info(cmar_event *event)
{
    osup_mutex_lock(&event->lock);
    cmar_profiling_info times = event->times;
    osup_mutex_unlock(&event->lock);
    return times;
}

void cmar_event_stamp_work(cmar_event *event, int moment)
{
    /* The caller runs the command's work: the command is still the event's. */
    cmar_command *command = event->command;
    // Without a profiling queue the times stay as they were, zero from creation if nothing else
    // set them.
    if (!command || !(command->batch->queue->properties & CMAR_QUEUE_PROFILING))
        return;
    osup_mutex_lock(&event->lock);
    (moment == CMAR_WORK_STARTED ? event->times.started : event->times.ended) = cmarp_now_ns();
    osup_mutex_unlock(&event->lock);
}

// NULL once the event has finished. No reference is taken on the command.
cmar_command *cmar_event_get_command(cmar_event *event)
{
    osup_mutex_lock(&event->lock);
    cmar_command *command = event->command;
    osup_mutex_unlock(&event->lock);
    return command;
}

} // extern "C"
