/*
 * Command queues, their batches and commands: enqueueing with waits, running, completion and the queue
 * advance that retires finished events in order.
 */
#include <string.h>

#include "cinstr_timeline.h"
#include "cmarp_internal.h"


namespace {

constexpr uint32_t kTransientChunkExp = 12;

/* A command with its 47 inline wait records takes a 2 KB slab slot, not 4 KB. */
static_assert(sizeof(cmar_command) + CMEM_HMEM_HEADER_SIZE <= 2048, "a command outgrew its 2 KB slab slot");
constexpr uint32_t kBatchEventsInitial = 16;
/* A queue flushes itself once its batch holds this many commands: an application that enqueues without flushing
 * holds a bounded number of command records, and their slab pages are reused rather than grown. */
constexpr uint32_t kAutoFlushCommands = 1024;
constexpr uint32_t kLocalWaitTargets = 8;

/* ---- Queues ---- */

void cmarp_queue_destroy(cutils_refcount *record)
{
    cmar_queue *queue = (cmar_queue *)((char *)record - offsetof(cmar_queue, internal_ref));
    if (cinstrp_timeline_enabled())
        cinstrp_timeline_trace_queue_delete(queue);
    cmar_event_release(queue->last_event);
    if (queue->transient_pin)
        cmem_hmem_linear_pin_delete(queue->transient_pin);
    cmem_hmem_linear_term(&queue->transient);
    osup_d_mutex_term(&queue->lock);
    /* Every command of the queue has completed or was abandoned by now; its records go back to the slabs. */
    cmem_hmem_slab_cache_flush(&queue->command_cache);
    cmem_hmem_slab_cache_flush(&queue->event_cache);
    cmarp_heap_free(queue);
}

void cmarp_queue_last_release(cutils_refcount *record)
{
    cmar_queue *queue = (cmar_queue *)((char *)record - offsetof(cmar_queue, user_ref));
    cmar_queue_flush(queue);
    cutils_refcount_release(&queue->internal_ref);
}

cmar_batch *batch_new(cmar_queue *queue)
{
    cmar_batch *batch = (cmar_batch *)cmarp_heap_alloc(queue->ctx, sizeof *batch);
    if (!batch)
        return NULL;
    memset(batch, 0, sizeof *batch);
    if (cutils_growable_array_init(&batch->events, &queue->ctx->cmar.heap, sizeof(cmar_event *),
                                   kBatchEventsInitial) != DRV_STATUS_OK) {
        cmarp_heap_free(batch);
        return NULL;
    }
    osup_d_mutex_init(&batch->lock);
    batch->queue = queue;
    batch->needs_flush = 1;
    cutils_refcount_retain(&queue->internal_ref);
    return batch;
}

void batch_free(cmar_batch *batch)
{
    if (batch->transient_pin)
        cmem_hmem_linear_pin_delete(batch->transient_pin);
    cutils_growable_array_term(&batch->events);
    osup_d_mutex_term(&batch->lock);
    cmarp_heap_free(batch);
}

cmar_event **batch_events(cmar_batch *batch)
{
    return (cmar_event **)batch->events.buffer;
}

/* ---- Commands ---- */

struct wait_target {
    cmar_event *event;
    uint8_t type;
    uint8_t implicit; /* the queue's order, not a wait the client asked for */
};

cmar_command *command_new(cmar_queue *queue, uint8_t kind, cmar_executor *executor, void *job_data)
{
    cctx_context *ctx = queue->ctx;
    cmar_command *command = (cmar_command *)cmem_hmem_slab_cache_alloc_locked(&queue->command_cache);
    if (!command)
        return NULL;
    memset(command, 0, offsetof(cmar_command, inline_records));
    command->cache = &queue->command_cache;
    command->event = cmarp_event_new(ctx, 0, &queue->event_cache);
    if (!command->event) {
        cmem_hmem_slab_cache_free_locked(command->cache, command);
        return NULL;
    }
    command->event->command = command;
    command->pending = 1;
    command->kind = kind;
    command->from_slab = 1;
    command->executor = executor;
    command->job_data = job_data;
    command->inline_block.records = command->inline_records;
    cutilsp_dlist_push_back(&command->wait_blocks, &command->inline_block.link);
    if (cinstrp_timeline_enabled())
        cinstrp_timeline_trace_command_init(command);
    return command;
}

void free_metadata_records(cmar_command *command)
{
    if (!command->owns_metadata)
        return;
    for (int slot = CMAR_METADATA_FENCE; slot <= CMAR_METADATA_JIT_FREE; ++slot)
        if (command->metadata[slot]) {
            cmarp_heap_free(command->metadata[slot]);
            command->metadata[slot] = NULL;
        }
}

void command_free(cmar_command *command)
{
    if (cinstrp_timeline_enabled())
        cinstrp_timeline_trace_command_delete(command);
    for (cutils_dlist_item *item = command->wait_blocks.head, *next; item; item = next) {
        next = item->next;
        cmar_wait_block *block = (cmar_wait_block *)item;
        if (block->heap)
            cmarp_heap_free(block);
    }
    free_metadata_records(command);
    cmem_hmem_slab_cache_free_locked(command->cache, command);
}

/* Makes the command wait for the targets; 2 when a heap block for them cannot be had (nothing is added). */
int command_add_waits(cmar_command *command, const wait_target *targets, uint32_t count)
{
    /* Only the enqueueing thread changes the command's blocks: the command is nowhere else yet. */
    if (count == 0)
        return CMAR_OK;
    cmar_wait_block *block = &command->inline_block;
    if (block->count + count > CMAR_INLINE_WAIT_RECORDS) {
        /* The block brings room to order all of the command's waits: running out of memory refuses the
         * command here, never loses a wait when it runs. */
        uint64_t waits = (uint64_t)command->inline_block.count + count;
        block = (cmar_wait_block *)cmarp_heap_alloc(command->event->ctx, sizeof(cmar_wait_block) +
                                                                             count * sizeof(cmar_wait_record) +
                                                                             waits * sizeof(cmar_wait_order));
        if (!block)
            return CMAR_OUT_OF_MEMORY;
        memset(block, 0, sizeof *block);
        block->heap = 1;
        block->records = (cmar_wait_record *)(block + 1);
        block->order = (cmar_wait_order *)(block->records + count);
        cutilsp_dlist_push_back(&command->wait_blocks, &block->link);
    }
    /* Every target counts as pending before the first record is published; those already final are taken back
     * at the end, when the batch's share still keeps the count above 0. */
    __atomic_add_fetch(&command->pending, count, __ATOMIC_ACQ_REL);
    uint32_t final_targets = 0;
    for (uint32_t i = 0; i < count; ++i) {
        cmar_event *event = targets[i].event;
        osup_mutex_lock(&event->lock);
        /* A user event linked to another stands for it. */
        int retained = 0;
        if (cmar_event *linked = event->linked) {
            cmar_event_retain(linked);
            osup_mutex_unlock(&event->lock);
            event = linked;
            retained = 1;
            osup_mutex_lock(&event->lock);
        }
        cmar_wait_record *record = &block->records[block->count++];
        cmarp_wait_init(record, command, targets[i].type);
        if (event->status > 0) {
            if (!retained)
                cmar_event_retain(event);
            __atomic_store_n(&record->event, event, __ATOMIC_RELAXED);
            cmarp_wait_set_on_list(record, 1);
            cutilsp_dlist_push_back(&event->waiters, &record->link);
            osup_mutex_unlock(&event->lock);
            if (cinstrp_timeline_enabled())
                cinstrp_timeline_trace_event_command_dep(event, command, targets[i].implicit);
        } else {
            if (targets[i].type == CMAR_DEPENDENCY_DATA && event->status < 0)
                __atomic_store_n(&command->failed_dependency, 1, __ATOMIC_RELEASE);
            osup_mutex_unlock(&event->lock);
            if (retained)
                cmar_event_release(event);
            ++final_targets;
        }
    }
    if (final_targets)
        __atomic_sub_fetch(&command->pending, final_targets, __ATOMIC_ACQ_REL);
    return CMAR_OK;
}

/* Takes a command that was never enqueued off every waiter list and frees it with its event. */
void command_abandon(cmar_command *command)
{
    cmarp_each_wait_record(command, [](cmar_wait_record *record) {
        cmar_event *event = __atomic_load_n(&record->event, __ATOMIC_ACQUIRE);
        if (!event)
            return;
        osup_mutex_lock(&event->lock);
        int on_list = cmarp_wait_on_list(record);
        if (on_list) {
            cutilsp_dlist_remove_item(&event->waiters, &record->link);
            cmarp_wait_set_on_list(record, 0);
            __atomic_store_n(&record->event, (cmar_event *)NULL, __ATOMIC_RELAXED);
        }
        osup_mutex_unlock(&event->lock);
        if (on_list && cinstrp_timeline_enabled())
            cinstrp_timeline_trace_event_command_ndep(event, cmarp_wait_command(record));
        if (on_list)
            cmar_event_release(event);
    });
    cmar_event *event = command->event;
    event->command = NULL;
    command_free(command);
    cmar_event_release(event);
}

/* Copies the set metadata slots; slots 2 to 6 make a command that carries no hardware job. */
void set_metadata(cmar_command *command, void *const *slots, int owns_slots)
{
    for (int slot = 0; slot < CMAR_METADATA_SLOTS; ++slot) {
        command->metadata[slot] = slots[slot];
        if (slots[slot] && slot >= CMAR_METADATA_FENCE && slot <= CMAR_METADATA_JIT_FREE)
            command->no_hardware_job = 1;
    }
    if (slots[CMAR_METADATA_SOFT_EVENT])
        command->job_held = 1;
    command->owns_metadata = (uint8_t)owns_slots;
}

/* The common tail of every enqueue: the command joins the current batch of the queue. */
int queue_enqueue_command(cmar_queue *queue, cmar_command *command, wait_target *targets, uint32_t count,
                          cmar_event **out_event)
{
    cmar_event *event = command->event;
    int profiling = (queue->properties & CMAR_QUEUE_PROFILING) != 0;
    /* The enqueue hook sees the command before it waits for anything, so a refusal has no wait to undo. */
    if (profiling) {
        event->times.queued = cmarp_now_ns();
        cmar_executor *executor = command->executor;
        if (executor && executor->enqueue_hook && !executor->enqueue_hook(executor, command)) {
            command_abandon(command);
            return CMAR_FAILED;
        }
    }

    osup_mutex_lock(&queue->lock);
    if (!queue->batch && !(queue->batch = batch_new(queue))) {
        osup_mutex_unlock(&queue->lock);
        command_abandon(command);
        return CMAR_OUT_OF_MEMORY;
    }
    cmar_batch *batch = queue->batch;
    if (!cmarp_array_make_room(&batch->events, sizeof(cmar_event *), batch->events.count + 1)) {
        osup_mutex_unlock(&queue->lock);
        command_abandon(command);
        return CMAR_OUT_OF_MEMORY;
    }
    int in_order = !(queue->properties & CMAR_QUEUE_OUT_OF_ORDER);
    int with_list = command->kind == CMAR_COMMAND_MARKER || command->kind == CMAR_COMMAND_BARRIER;
    /* Every command follows the queue's last event: in order the command before it, whose failure it shares; out
     * of order the last barrier, which everything enqueued after it waits for, but only to keep the order. */
    if (queue->last_event)
        targets[count++] = {queue->last_event,
                            in_order || with_list ? (uint8_t)CMAR_DEPENDENCY_DATA : (uint8_t)CMAR_DEPENDENCY_ORDER, 1};
    if (command_add_waits(command, targets, count) != CMAR_OK) {
        osup_mutex_unlock(&queue->lock);
        command_abandon(command);
        return CMAR_OUT_OF_MEMORY;
    }
    command->batch = batch;
    cmar_executor *executor = command->executor;
    if (executor)
        batch->with_executors = 1;
    int kept = executor && executor->batch_hook && executor->batch_hook(executor, batch, command);
    /* References to the event: the batch's, the queue's as its last event and the caller's; the one the event
     * was made with is the first of them. */
    uint32_t references = out_event ? 1 : 0;
    if (!kept) {
        ++references;
        batch_events(batch)[batch->events.count++] = event;
    }
    if (in_order || command->kind == CMAR_COMMAND_BARRIER || command->kind == CMAR_COMMAND_BARRIER_ALL) {
        ++references;
        cmarp_event_release_to(queue->last_event, &queue->event_cache);
        queue->last_event = event;
    }
    /* Under the queue mutex: the command cannot run, and end, before its flush. Any thread may flush the queue once
     * the mutex is free and run the command, whose executor may look for its event where the caller keeps it: the
     * event is handed out before then. */
    if (cinstrp_timeline_enabled())
        cinstrp_timeline_trace_command_queue(command, queue, event);
    if (references == 0)
        cmar_event_release(event);
    while (references-- > 1)
        cmar_event_retain(event);
    if (out_event)
        *out_event = event;
    int flush_now = batch->events.count >= kAutoFlushCommands;
    osup_mutex_unlock(&queue->lock);
    /* The commands may start at any time after their enqueue; a failed flush leaves them for the next one. */
    if (flush_now)
        cmar_queue_flush(queue);
    return CMAR_OK;
}

/* Enqueues a command of the given kind after its waits: dependency list entries or events. */
int enqueue(cmar_queue *queue, uint8_t kind, cmar_executor *executor, void *job_data, const cmar_dependency *deps,
            uint32_t dep_count, cmar_event *const *events, uint32_t event_count, void *const *slots, int owns_slots,
            cmar_event **out_event)
{
    if (!queue || !cutils_refcount_try_retain(&queue->user_ref)) {
        if (owns_slots)
            for (int slot = 0; slot < CMAR_METADATA_SLOTS; ++slot)
                cmarp_heap_free(slots[slot]);
        return CMAR_FAILED;
    }
    int result = CMAR_OUT_OF_MEMORY;
    /* The waits, and room for the queue's last event; a short list stays on the stack. The size is formed in
     * 64 bits, so a count the heap cannot serve is refused, never wrapped. */
    uint64_t room = (uint64_t)dep_count + event_count + 1;
    uint32_t count = (uint32_t)(room - 1);
    wait_target local_targets[kLocalWaitTargets];
    wait_target *targets = room <= kLocalWaitTargets
                               ? local_targets
                               : (wait_target *)cmarp_heap_alloc(queue->ctx, room * sizeof(wait_target));
    cmar_command *command = targets ? command_new(queue, kind, executor, job_data) : NULL;
    if (command) {
        for (uint32_t i = 0; i < dep_count; ++i)
            targets[i] = {deps[i].event, deps[i].data ? (uint8_t)CMAR_DEPENDENCY_DATA : (uint8_t)CMAR_DEPENDENCY_ORDER, 0};
        for (uint32_t i = 0; i < event_count; ++i)
            targets[dep_count + i] = {events[i], CMAR_DEPENDENCY_DATA, 0};
        if (slots)
            set_metadata(command, slots, owns_slots);
        if (job_data && cinstrp_timeline_enabled())
            cinstrp_timeline_trace_closure_new(job_data, command);
        result = queue_enqueue_command(queue, command, targets, count, out_event);
    } else if (owns_slots) {
        for (int slot = 0; slot < CMAR_METADATA_SLOTS; ++slot)
            cmarp_heap_free(slots[slot]);
    }
    if (targets != local_targets)
        cmarp_heap_free(targets);
    cmar_queue_release(queue);
    return result;
}

uintptr_t this_thread_id()
{
    static_assert(sizeof(pthread_t) <= sizeof(uintptr_t), "a thread id fits a word");
    return (uintptr_t)pthread_self();
}

/* A marker or barrier that becomes ready on the thread running its queue's flush itself waits there for its turn
 * (the queue's local_runs) instead of being posted: 1 when it was kept. */
int keep_for_local_run(cmar_command *command)
{
    if (command->kind == CMAR_COMMAND_JOB || command->executor)
        return 0;
    cmar_queue *queue = command->batch->queue;
    uintptr_t runner = __atomic_load_n(&queue->local_runner, __ATOMIC_ACQUIRE);
    if (runner == 0 || runner != this_thread_id())
        return 0;
    cutilsp_dlist_push_back(&queue->local_runs, &command->run_request.link);
    return 1;
}

/* A batch of markers and barriers only, flushed by a client thread that is not processing requests already, runs
 * on that thread without the backend mutex: such commands touch no executor, and everything else they share is
 * under the queue's and the events' own locks. Commands of other queues or executors that they let go are
 * deferred to this thread and processed as every client flush processes them. 0 when the flush must take the
 * usual way (nothing to flush, an executor's command in the batch, or another thread running the queue). */
int flush_on_this_thread(cmar_queue *queue)
{
    cctx_context *ctx = queue->ctx;
    if (cmarp_thread_defers(ctx))
        return 0;
    osup_mutex_lock(&queue->lock);
    cmar_batch *batch = queue->batch;
    if (!batch || batch->with_executors || queue->flushes_posted != 0 ||
        __atomic_load_n(&queue->local_runner, __ATOMIC_RELAXED) != 0) {
        osup_mutex_unlock(&queue->lock);
        return 0;
    }
    queue->batch = NULL; /* the next command starts a new batch */
    /* In order with every batch flushed before it and after it: the queue's advance walks them in this order. */
    cutilsp_dlist_push_back(&queue->batches, &batch->link);
    batch->linked = 1;
    __atomic_store_n(&queue->local_runner, this_thread_id(), __ATOMIC_RELEASE);
    osup_mutex_unlock(&queue->lock);

    cmarp_deferral deferral;
    cmarp_defer_begin(ctx, &deferral);
    cmarp_batch_flushed(ctx, batch);
    /* Each run can keep the next command here: the loop, not the call stack, takes a chain of any length. */
    while (cutils_dlist_item *item = cutilsp_dlist_pop_front(&queue->local_runs)) {
        cmar_command *command = CUTILS_DLIST_CONTAINER(item, cmar_command, run_request.link);
        cmarp_command_run(ctx, command);
    }
    /* Under the queue's mutex, which the next thread to run the queue takes to set itself: the list it finds
     * empty is the one left here. */
    osup_mutex_lock(&queue->lock);
    __atomic_store_n(&queue->local_runner, (uintptr_t)0, __ATOMIC_RELEASE);
    osup_mutex_unlock(&queue->lock);
    cmarp_defer_end(ctx, &deferral);
    cmarp_signal_notifications(ctx);
    return 1;
}

} // namespace

extern "C" {

void *cmarp_heap_alloc(cctx_context *ctx, size_t size)
{
    if (size > UINT32_MAX)
        return NULL;
    return cmem_hmem_heap_alloc(&ctx->cmar.heap, (uint32_t)size);
}

void cmarp_heap_free(void *ptr)
{
    if (ptr)
        cmem_hmem_heap_free(ptr);
}

cmar_queue *cmar_queue_new(cctx_context *ctx, uint32_t properties, void *user_value)
{
    cmar_queue *queue = (cmar_queue *)cmarp_heap_alloc(ctx, sizeof *queue);
    if (!queue)
        return NULL;
    memset(queue, 0, sizeof *queue);
    cmem_hmem_slab_cache_init(&queue->command_cache, &ctx->cmar.command_slab);
    cmem_hmem_slab_cache_init(&queue->event_cache, &ctx->cmar.event_slab);
    /* A queue holds at most a flush bound of unflushed commands; it keeps records for as many between bursts. */
    cmem_hmem_slab_cache_set_keep(&queue->command_cache, kAutoFlushCommands);
    cmem_hmem_slab_cache_set_keep(&queue->event_cache, kAutoFlushCommands);
    if (cmem_hmem_linear_init(&queue->transient, ctx, kTransientChunkExp, 0) != 0) {
        cmarp_heap_free(queue);
        return NULL;
    }
    if (osup_d_mutex_init(&queue->lock) != 0) {
        cmem_hmem_linear_term(&queue->transient);
        cmarp_heap_free(queue);
        return NULL;
    }
    cutils_refcount_init(&queue->user_ref, cmarp_queue_last_release, 1);
    cutils_refcount_init(&queue->internal_ref, cmarp_queue_destroy, 1);
    queue->ctx = ctx;
    queue->properties = properties & (CMAR_QUEUE_OUT_OF_ORDER | CMAR_QUEUE_PROFILING);
    queue->user_value = user_value;
    if (cinstrp_timeline_enabled())
        cinstrp_timeline_trace_queue_new(queue);
    return queue;
}

void cmar_queue_retain(cmar_queue *queue)
{
    if (queue)
        cutils_refcount_try_retain(&queue->user_ref);
}

void cmar_queue_release(cmar_queue *queue)
{
    if (queue)
        cutils_refcount_try_release(&queue->user_ref);
}

void *cmar_queue_get_user_value(cmar_queue *queue)
{
    return queue->user_value;
}

void cmar_queue_set_priority(cmar_queue *queue, uint8_t priority)
{
    queue->priority = priority;
}

int cmar_queue_has_failed(cmar_queue *queue)
{
    return __atomic_load_n(&queue->failed, __ATOMIC_ACQUIRE);
}

void *cmarp_queue_alloc_transient(cmar_queue *queue, uint32_t size, uint32_t align_exp)
{
    osup_mutex_lock(&queue->lock);
    if (!queue->batch && !(queue->batch = batch_new(queue))) {
        osup_mutex_unlock(&queue->lock);
        return NULL;
    }
    if (!queue->batch->transient_pin && !(queue->batch->transient_pin = cmem_hmem_linear_pin_new(&queue->transient))) {
        osup_mutex_unlock(&queue->lock);
        return NULL;
    }
    void *memory = cmem_hmem_linear_alloc(&queue->transient, size, align_exp);
    osup_mutex_unlock(&queue->lock);
    return memory;
}

int cmar_queue_flush(cmar_queue *queue)
{
    cctx_context *ctx = queue->ctx;
    int result = CMAR_OK;
    /* A client thread runs its flush itself, with the commands it lets go: no wake of the backend and no wait
     * for it, and the atoms reach the kernel from this thread. */
    int client = !cmarp_backend_is_current_thread(ctx);
    if (client && flush_on_this_thread(queue))
        return CMAR_OK;
    osup_mutex_lock(&queue->lock);
    if (cmar_batch *batch = queue->batch) {
        uintptr_t payload[1] = {(uintptr_t)batch};
        result = cmarp_backend_post(ctx, CMAR_REQUEST_FLUSH, payload, 1, !client, NULL);
        if (result == CMAR_OK) {
            queue->batch = NULL; /* the next command starts a new batch */
            ++queue->flushes_posted;
        }
    }
    osup_mutex_unlock(&queue->lock);
    if (result == CMAR_OK && client)
        cmarp_process_deferred_requests(ctx);
    return result;
}

int cmar_queue_finish(cmar_queue *queue)
{
    cmar_event *event = NULL;
    int result = cmar_enqueue_barrier(queue, 0, NULL, &event);
    if (result != CMAR_OK)
        return result;
    result = cmar_queue_flush(queue);
    int32_t status = result == CMAR_OK ? cmar_event_wait(event) : result;
    cmar_event_release(event);
    return status;
}

/* ---- Enqueue operations ---- */

int cmar_enqueue_job(cmar_queue *queue, cmar_executor *executor, void *job_data, cmar_dependency_list *dependencies,
                     cmar_metadata *metadata, cmar_event **out_event)
{
    if (!executor)
        return CMAR_FAILED;
    const cmar_dependency *deps = dependencies ? (const cmar_dependency *)dependencies->entries.buffer : NULL;
    uint32_t dep_count = dependencies ? dependencies->entries.count : 0;
    return enqueue(queue, CMAR_COMMAND_JOB, executor, job_data, deps, dep_count, NULL, 0,
                   metadata ? metadata->slots : NULL, 0, out_event);
}

int cmar_enqueue_with_wait_list(cmar_queue *queue, cmar_executor *executor, void *job_data, uint32_t count,
                                cmar_event *const *events, cmar_event_callback callback, void *argument,
                                void *user_data, int32_t callback_status, cmar_event **out_event)
{
    if ((count > 0 && !events) || (callback && (callback_status < 0 || callback_status > 2)))
        return CMAR_FAILED;
    cmar_event *event = NULL;
    int result = enqueue(queue, executor ? CMAR_COMMAND_JOB : CMAR_COMMAND_MARKER, executor, job_data, NULL, 0,
                         events, count, NULL, 0, &event);
    if (result != CMAR_OK)
        return result;
    if (callback)
        result = cmarp_event_add_callback(event, callback, argument, user_data, callback_status);
    if (out_event)
        *out_event = event;
    else
        cmar_event_release(event);
    return result;
}

/* A command of the executor whose only content is one metadata slot record, owned by the command. */
static int enqueue_special(cmar_queue *queue, cmar_executor *executor, int slot, void *record, cmar_event **out_event)
{
    if (!record)
        return CMAR_OUT_OF_MEMORY;
    void *slots[CMAR_METADATA_SLOTS] = {};
    slots[slot] = record;
    return enqueue(queue, CMAR_COMMAND_JOB, executor, NULL, NULL, 0, NULL, 0, slots, 1, out_event);
}

int cmar_enqueue_soft_event(cmar_queue *queue, cmar_executor *executor, uint64_t event_gpu_address,
                            uint16_t core_requirement, void (*function)(void *), void *argument, cmar_event **out_event)
{
    if (!queue || !executor || core_requirement < CMAR_SOFT_EVENT_WAIT || core_requirement > CMAR_SOFT_EVENT_RESET)
        return CMAR_FAILED;
    cmar_soft_event_record *record = (cmar_soft_event_record *)cmarp_heap_alloc(queue->ctx, sizeof *record);
    if (record)
        *record = {event_gpu_address, core_requirement, function, argument};
    return enqueue_special(queue, executor, CMAR_METADATA_SOFT_EVENT, record, out_event);
}

int cmar_enqueue_external_resources(cmar_queue *queue, cmar_executor *executor, uint16_t core_requirement,
                                    uint32_t count, const cmar_external_resource *resources, cmar_event **out_event)
{
    if (!queue || !executor || !resources || count < 1 || count > CMAR_MAX_EXTERNAL_RESOURCES ||
        (core_requirement != CMAR_EXTERNAL_MAP && core_requirement != CMAR_EXTERNAL_UNMAP))
        return CMAR_FAILED;
    cmar_external_resource_record *record =
        (cmar_external_resource_record *)cmarp_heap_alloc(queue->ctx, sizeof *record);
    if (record) {
        memset(record, 0, sizeof *record);
        record->core_requirement = core_requirement;
        record->count = count;
        memcpy(record->resources, resources, count * sizeof *resources);
    }
    return enqueue_special(queue, executor, CMAR_METADATA_EXTERNAL_RESOURCE_COMMAND, record, out_event);
}

int cmar_enqueue_jit_alloc(cmar_queue *queue, cmar_executor *executor, const void *description, cmar_event **out_event)
{
    if (!queue || !executor || !description)
        return CMAR_FAILED;
    cmar_jit_alloc_record *record = (cmar_jit_alloc_record *)cmarp_heap_alloc(queue->ctx, sizeof *record);
    if (record) {
        memset(record, 0, sizeof *record);
        memcpy(record->description, description, CMAR_JIT_DESCRIPTION_SIZE);
    }
    return enqueue_special(queue, executor, CMAR_METADATA_JIT_ALLOC, record, out_event);
}

int cmar_enqueue_jit_free(cmar_queue *queue, cmar_executor *executor, uint32_t id, cmar_event **out_event)
{
    if (!queue || !executor)
        return CMAR_FAILED;
    cmar_jit_free_record *record = (cmar_jit_free_record *)cmarp_heap_alloc(queue->ctx, sizeof *record);
    if (record) {
        memset(record, 0, sizeof *record);
        record->id = id;
    }
    return enqueue_special(queue, executor, CMAR_METADATA_JIT_FREE, record, out_event);
}

int cmar_enqueue_marker(cmar_queue *queue, uint32_t count, cmar_event *const *events, cmar_event **out_event)
{
    if (count > 0 && !events)
        return CMAR_FAILED;
    return enqueue(queue, count ? CMAR_COMMAND_MARKER : CMAR_COMMAND_MARKER_ALL, NULL, NULL, NULL, 0, events, count,
                   NULL, 0, out_event);
}

int cmar_enqueue_barrier(cmar_queue *queue, uint32_t count, cmar_event *const *events, cmar_event **out_event)
{
    if (count > 0 && !events)
        return CMAR_FAILED;
    return enqueue(queue, count ? CMAR_COMMAND_BARRIER : CMAR_COMMAND_BARRIER_ALL, NULL, NULL, NULL, 0, events,
                   count, NULL, 0, out_event);
}

/* ---- Commands as executors see them ---- */

cmar_event *cmar_command_get_event(cmar_command *command)
{
    return command->event;
}

void *cmar_command_get_job_data(cmar_command *command)
{
    return command->job_data;
}

void *cmar_command_get_job(cmar_command *command)
{
    if (command->no_hardware_job)
        return &command->empty_job;
    cmar_executor *executor = command->executor;
    return executor && executor->job_accessor ? executor->job_accessor(command->job_data) : command->job_data;
}

uint32_t cmar_command_get_kind(cmar_command *command)
{
    return command->kind;
}

cmar_queue *cmar_command_get_queue(cmar_command *command)
{
    return command->batch ? command->batch->queue : NULL;
}

int cmar_command_has_failed_dependency(cmar_command *command)
{
    return __atomic_load_n(&command->failed_dependency, __ATOMIC_ACQUIRE);
}

cmar_command *cmar_command_from_ready_item(cutils_dlist_item *item)
{
    return CUTILS_DLIST_CONTAINER(item, cmar_command, link);
}

void cmarp_command_wait_done(cmar_command *command)
{
    /* Read first: once its last wait is done, a barrier or marker on all earlier commands may start, end and be
     * freed on another thread. */
    uint8_t kind = command->kind;
    if (__atomic_sub_fetch(&command->pending, 1u, __ATOMIC_ACQ_REL) != 0)
        return;
    if (kind > CMAR_COMMAND_BARRIER)
        return; /* barriers and markers on all earlier commands start at the front of their queue */
    if (keep_for_local_run(command))
        return;
    cctx_context *ctx = command->event->ctx;
    uintptr_t payload[1] = {(uintptr_t)command};
    cmarp_backend_post(ctx, CMAR_REQUEST_RUN_COMMAND, payload, 1, cmarp_client_immediate(ctx),
                       &command->run_request);
}

/* Ends a command with its status; in_flight: the command counted as in flight (a job handed to its executor). */
static void complete_command(cmar_event *event, int32_t status, int in_flight);

void cmarp_command_run(cctx_context *ctx, cmar_command *command)
{
    cmar_queue *queue = command->batch->queue;
    switch (command->kind) {
    case CMAR_COMMAND_JOB:
        /* Only a job is in flight past this call; the others end in it, so they leave the context's count (a line
         * every thread would write) alone. */
        __atomic_add_fetch(&ctx->cmar.in_flight, 1u, __ATOMIC_ACQ_REL);
        cutilsp_dlist_push_back(&command->executor->ready, &command->link);
        return;
    case CMAR_COMMAND_MARKER:
    case CMAR_COMMAND_BARRIER:
    case CMAR_COMMAND_BARRIER_ALL:
    case CMAR_COMMAND_MARKER_ALL:
        /* Every marker and barrier of a profiling queue starts and ends here, when it runs; a marker on all
         * earlier commands has its start from the moment it reached the front of its queue. */
        if (queue->properties & CMAR_QUEUE_PROFILING) {
            osup_mutex_lock(&command->event->lock);
            uint64_t now = cmarp_now_ns();
            if (command->event->times.started == 0)
                command->event->times.started = now;
            command->event->times.ended = now;
            osup_mutex_unlock(&command->event->lock);
        }
        complete_command(command->event, 0, 0);
        return;
    default:
        complete_command(command->event, -4, 0);
        return;
    }
}

void cmar_command_complete(cmar_event *event, int32_t status)
{
    complete_command(event, status, 1);
}

static void complete_command(cmar_event *event, int32_t status, int in_flight)
{
    cmar_command *command = event->command;
    if (!command)
        return;
    cctx_context *ctx = event->ctx;
    if (in_flight)
        __atomic_sub_fetch(&ctx->cmar.in_flight, 1u, __ATOMIC_ACQ_REL);
    if (status > 0)
        status = 0;
    if (status == 0 && cmar_command_has_failed_dependency(command))
        status = -3;
    cmar_external_resource_record *external =
        (cmar_external_resource_record *)command->metadata[CMAR_METADATA_EXTERNAL_RESOURCE_COMMAND];
    if (external && external->core_requirement == CMAR_EXTERNAL_UNMAP && status < 0)
        status = 0; /* the resources are gone from the GPU either way */
    cmar_queue *queue = command->batch->queue;
    if (queue->properties & CMAR_QUEUE_PROFILING) {
        /* Times nobody stamped: a command that ended without running, or whose executor keeps no times. */
        osup_mutex_lock(&event->lock);
        uint64_t now = cmarp_now_ns();
        if (event->times.started == 0)
            event->times.started = now;
        if (event->times.ended == 0)
            event->times.ended = now;
        osup_mutex_unlock(&event->lock);
    }
    if (cinstrp_timeline_enabled()) {
        cinstrp_timeline_trace_command_event_ndep(command, event);
        if (command->job_data)
            cinstrp_timeline_trace_closure_command_nret(command->job_data, command);
    }
    /* Once final, the event can lose its other references on other threads (the batch's, in their queue advance)
     * while its waiters are still being woken here: this call holds one of its own until then. */
    cmar_event_retain(event);
    cmarp_event_set_status(event, status, 1);
    cmar_event_release(event);
    if (status < 0)
        __atomic_store_n(&queue->failed, 1, __ATOMIC_RELEASE);
    command_free(command);
    cmarp_queue_advance(queue);
}

/* ---- Backend side of batches ---- */

void cmarp_batch_flushed(cctx_context *ctx, cmar_batch *batch)
{
    cmar_queue *queue = batch->queue;
    osup_mutex_lock(&queue->lock);
    if (!batch->linked) {
        cutilsp_dlist_push_back(&queue->batches, &batch->link);
        batch->linked = 1;
        --queue->flushes_posted;
    }
    uint32_t count = batch->events.count;
    osup_mutex_unlock(&queue->lock);
    int profiling = (queue->properties & CMAR_QUEUE_PROFILING) != 0;
    /* Once the last command's share is dropped, other threads may run the whole batch and free it, and with it the
     * last reference to the queue: the queue is held here, and no event is read from the batch after its share. */
    cutils_refcount_retain(&queue->internal_ref);
    /* Retains keep the events alive while their commands may complete during this loop. */
    cmar_event **events = batch_events(batch);
    for (uint32_t i = 0; i < count; ++i)
        cmar_event_retain(events[i]);
    for (uint32_t i = 0; i < count; ++i) {
        cmar_event *event = events[i];
        cmar_command *command = event->command;
        if (profiling) {
            osup_mutex_lock(&event->lock);
            event->times.submitted = cmarp_now_ns();
            osup_mutex_unlock(&event->lock);
        }
        cmarp_event_set_status(event, CMAR_EVENT_SUBMITTED, 1);
        if (command) {
            cmarp_optimize_gpu_dependencies(command);
            cmarp_command_wait_done(command);
        }
        cmar_event_release(event);
    }
    cmarp_queue_advance(queue);
    cutils_refcount_release(&queue->internal_ref);
}

void cmarp_queue_advance(cmar_queue *queue)
{
    uint32_t finished_batches = 0;
    cmar_command *start = NULL;
    osup_mutex_lock(&queue->lock);
    cutils_dlist_item *item = queue->batches.head;
    while (item) {
        cmar_batch *batch = (cmar_batch *)item;
        cmar_event **events = batch_events(batch);
        while (batch->first < batch->events.count) {
            cmar_event *event = events[batch->first];
            /* The command is read under its event's mutex: a command that is not final yet may end on another
             * thread, which takes it off the event under that mutex before it frees it. One that can start here
             * is a barrier or marker on all earlier commands, which only this start runs. */
            osup_mutex_lock(&event->lock);
            int final = event->status <= 0;
            cmar_command *command = event->command;
            int startable = !final && command && command->kind >= CMAR_COMMAND_BARRIER_ALL && !command->started &&
                            __atomic_load_n(&command->pending, __ATOMIC_ACQUIRE) == 0;
            osup_mutex_unlock(&event->lock);
            if (!final) {
                if (startable) {
                    command->started = 1;
                    if (command->kind == CMAR_COMMAND_MARKER_ALL && (queue->properties & CMAR_QUEUE_PROFILING)) {
                        osup_mutex_lock(&event->lock);
                        event->times.started = cmarp_now_ns();
                        osup_mutex_unlock(&event->lock);
                    }
                    start = command;
                }
                goto done;
            }
            ++batch->first;
            cmarp_event_release_to(event, &queue->event_cache);
        }
        item = cutilsp_dlist_remove_and_return_next(&queue->batches, item);
        batch_free(batch);
        ++finished_batches;
    }
done:
    osup_mutex_unlock(&queue->lock);
    if (start && !keep_for_local_run(start)) {
        cctx_context *ctx = queue->ctx;
        uintptr_t payload[1] = {(uintptr_t)start};
        cmarp_backend_post(ctx, CMAR_REQUEST_RUN_COMMAND, payload, 1, cmarp_client_immediate(ctx),
                           &start->run_request);
    }
    while (finished_batches-- > 0)
        cutils_refcount_release(&queue->internal_ref);
}

} // extern "C"
