// The command-runtime adapter: the process-wide table of operations on the command runtime, the executors it
// registers on each common context, submission and completion of commands, release callbacks of events and
// queues, the event-callback trampoline and the translation of event statuses.
#include "zcl_cmar_adapter.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cctx_context.h"
#include "cinstr_timeline.h"
#include "zcl_enqueue_kernel.h"
#include "zcl_mem.h"
#include "zcl_opencl_context.h"

namespace
{

// Memory objects a command uses, from the last front entry back: made visible to the device before it runs, and
// back to the CPU once a host command completed. No object is marked external, so none waits to be acquired.
void zcl_command_sync_uses(zcl_command *command, int to_gpu)
{
    zcl_mem_use_list *list = command->uses;
    for (uint32_t i = list ? list->front_count : 0; i-- > 0;)
        zcl_mem_sync_use(&list->entries[i], to_gpu);
}

// ---- The operations -------------------------------------------------------------------------------------------

zcl_cmar_adapter *the_adapter;
// Static mutex 4 guards creation of the adapter and the references of common contexts; fetched at load time.
osup_mutex *const adapter_lock = osup_mutex_static_get(OSUP_STATIC_MUTEX_CL_CMAR_ADAPTER);

zcl_status status_of_cmar(int result)
{
    switch (result) {
    case CMAR_OK:
        return ZCL_STATUS_OK;
    case CMAR_OUT_OF_MEMORY:
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    default:
        return ZCL_STATUS_FAILED;
    }
}

void adapter_destroy(zcl_cmar_adapter *adapter)
{
    zcl_cmar_adapter *expected = adapter;
    __atomic_compare_exchange_n(adapter->global, &expected, static_cast<zcl_cmar_adapter *>(nullptr), false,
                                __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

void adapter_destroy_and_free(zcl_cmar_adapter *adapter)
{
    adapter_destroy(adapter);
    free(adapter);
}

cmar_queue *queue_new(cctx_context *ctx, uint64_t properties, void *user_value)
{
    return cmar_queue_new(ctx, uint32_t(properties & (CMAR_QUEUE_OUT_OF_ORDER | CMAR_QUEUE_PROFILING)), user_value);
}

zcl_status enqueue_job(cmar_queue *queue, cctx_context *ctx, cmar_executor *executor, zcl_command *command,
                       uint32_t count, cmar_event *const *dependencies, cmar_event **event_out)
{
    cmar_dependency_list *list = cmar_dependency_list_new(ctx);
    cmar_metadata *metadata = list ? cmar_metadata_new(ctx) : nullptr;
    int result = metadata ? CMAR_OK : CMAR_OUT_OF_MEMORY;
    for (uint32_t i = 0; result == CMAR_OK && i < count; ++i)
        result = cmar_dependency_list_add(list, dependencies[i], CMAR_DEPENDENCY_DATA);
    // The external memory ranges of the objects the command uses travel in metadata slot 0.
    void *ranges = nullptr;
    if (result == CMAR_OK && zcl_command_external_ranges(command, &ranges) != ZCL_STATUS_OK)
        result = CMAR_OUT_OF_MEMORY;
    if (ranges)
        cmar_metadata_set(metadata, 0, ranges);
    if (result == CMAR_OK)
        result = cmar_enqueue_job(queue, executor, command, list, metadata, event_out);
    if (metadata)
        cmar_metadata_release(metadata);
    if (list)
        cmar_dependency_list_release(list);
    return status_of_cmar(result);
}

void event_release(cmar_event *event)
{
    if (event)
        cmar_event_release(event);
}

int32_t event_status(cmar_event *event)
{
    int32_t final_status = cmar_event_get_final_status(event);
    return final_status <= 0 ? final_status : cmar_event_get_status(event);
}

int event_set_callback(cmar_event *event, cmar_event_callback function, void *argument, void *user_data, int32_t kind)
{
    return cmar_event_set_callback(event, function, argument, user_data, kind == 1 || kind == 2 ? kind : 0);
}

uint32_t event_trace_id(cmar_event *event)
{
    // What timeline records carry for an object: the low 32 bits of its address.
    return uint32_t(reinterpret_cast<uintptr_t>(event));
}

zcl_status attach_context(zcl_cmar_adapter *adapter, cctx_context *ctx);

const zcl_executor_interface adapter_ops = {
    adapter_destroy,
    adapter_destroy_and_free,
    attach_context,
    queue_new,
    cmar_queue_release,
    cmar_queue_flush,
    cmar_queue_finish,
    cmar_enqueue_marker,
    cmar_enqueue_barrier,
    enqueue_job,
    cmar_user_event_new,
    event_release,
    event_status,
    event_set_callback,
    cmar_event_complete,
    cmar_user_event_set_status,
    cmar_events_wait,
    cmar_event_get_profiling_info,
    zcl_event_status_to_cl,
    event_trace_id,
};
static_assert(sizeof adapter_ops == ZCL_EXECUTOR_INTERFACE_SLOTS * sizeof(void *), "twenty operations");

// ---- Executors ------------------------------------------------------------------------------------------------

int executor_attach(cctx_context *ctx, void **state, cmar_executor *executor, void *device)
{
    if (device)
        return zcl_gpu_executor->attach(ctx, state, executor, device);
    return 0;
}

void executor_detach(void *state, cmar_executor *executor)
{
    if (cmar_executor_get_user_data(executor))
        zcl_gpu_executor->detach(state, executor);
}

void executor_complete(cmar_executor *executor, void *completion)
{
    if (cmar_executor_get_user_data(executor))
        zcl_gpu_executor->complete(executor, completion);
}

// Commands of profiling queues, as they are enqueued: a kernel's chain gets its timestamp jobs; host commands
// need none.
int executor_prepare_chain(cmar_executor *executor, cmar_command *command)
{
    if (cmar_executor_get_user_data(executor))
        return zcl_gpu_executor->prepare_chain(executor, command);
    return 1;
}

void *executor_job(void *job_data)
{
    return *static_cast<void **>(job_data);
}

// A command's last step: its memory goes with its pin mark, and it lets go of its event.
void command_free(zcl_command *command)
{
    zcl_event *event = command->event;
    cmem_hmem_linear_pin_delete(command->pin);
    zcl_object_drop(&event->header);
}

// Frees a host command once both its submission and its run let go of it.
void host_command_let_go(zcl_command *command)
{
    if (__atomic_sub_fetch(&command->holds, 1u, __ATOMIC_ACQ_REL) == 0)
        command_free(command);
}

// A host command's end, on the thread that ran its work or took its worker's completion. The ranges it used go
// back to the CPU and its objects are given back before its event completes, so that a wait for the event returns
// with them given back, as it would after a completion callback; no callback is registered, so the waiter need not
// wait for the command runtime's backend to run one.
void host_command_complete(zcl_command *command)
{
    zcl_command_sync_uses(command, 0);
    zcl_command_release_uses(command);
    cmar_command_complete(command->event->event, command->work_status);
    host_command_let_go(command);
}

// The utility worker's work has ended: the worker goes back to the pool, and the command completes with the work's
// status.
void host_work_complete(cmar_utility_job *job, uintptr_t)
{
    zcl_command *command = reinterpret_cast<zcl_command *>(reinterpret_cast<char *>(job) -
                                                           offsetof(zcl_command, utility));
    if (cinstrp_timeline_enabled())
        cinstrp_timeline_trace_utility_job_done(command, job->worker);
    cmar_utility_job_done(job->worker);
    host_command_complete(command);
}

int execute(cmar_executor *executor, cutils_dlist *ready)
{
    bool device = cmar_executor_get_user_data(executor) != nullptr;
    while (cutils_dlist_item *item = cutilsp_dlist_pop_front(ready)) {
        cmar_command *cmd = cmar_command_from_ready_item(item);
        cmar_event *event = cmar_command_get_event(cmd);
        cmar_event_set_running(event);
        if (device) {
            // The command alone to the GPU executor; one it could not submit goes back to the head of the list.
            zcl_command_sync_uses(static_cast<zcl_command *>(cmar_command_get_job_data(cmd)), 1);
            cutils_dlist one = {nullptr, nullptr};
            cutilsp_dlist_push_back(&one, item);
            if (zcl_gpu_executor->execute(executor, &one) != 0) {
                while (cutils_dlist_item *left = cutilsp_dlist_pop_front(&one))
                    cutilsp_dlist_push_front(ready, left);
                return 1;
            }
            continue;
        }
        zcl_command *command = static_cast<zcl_command *>(cmar_command_get_job(cmd));
        if (cmar_command_has_failed_dependency(cmd) && !command->runs_after_failure) {
            // It fails with the command it depends on, as a job on the GPU does, and touches nothing.
            host_command_complete(command);
            continue;
        }
        zcl_command_sync_uses(command, 1);
        if (command->run_inline == ZCL_RUN_INLINE ||
            (command->run_inline == ZCL_RUN_INLINE_WHEN_WAITING && command->queue &&
             pthread_equal(__atomic_load_n(&command->queue->waiter, __ATOMIC_ACQUIRE), pthread_self()))) {
            zcl_host_work_run(command);
            host_command_complete(command);
            continue;
        }
        command->utility.ctx = cmar_executor_get_context(executor);
        command->utility.complete = host_work_complete;
        cmar_worker *worker = cmar_utility_worker_acquire(&command->utility);
        if (!worker) {
            cutilsp_dlist_push_front(ready, item);
            return 1;
        }
        if (cinstrp_timeline_enabled())
            cinstrp_timeline_trace_utility_job_start(command, worker);
        cmar_utility_worker_start(worker, zcl_host_work_run, command);
    }
    return 0;
}

// Two entry points to the one routine, as the command runtime tells executors apart by their callbacks.
int execute_host(cmar_executor *executor, cutils_dlist *ready)
{
    return execute(executor, ready);
}

int execute_device(cmar_executor *executor, cutils_dlist *ready)
{
    return execute(executor, ready);
}

zcl_status attach_context(zcl_cmar_adapter *, cctx_context *ctx)
{
    opencl_context *state = zcl_opencl_state(ctx);
    if (zcl_simulated_failure())
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    // Executors live on the common context's list until its command runtime terminates.
    // The host executor reads its commands whole; the device executor hands the GPU executor their job records.
    state->host_executor = cmar_executor_new(ctx, executor_attach, executor_detach, execute_host, executor_complete,
                                             nullptr, nullptr, nullptr, nullptr);
    if (!state->host_executor)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    for (uint32_t index = 0; index < ZCL_MAX_DEVICES; ++index) {
        void *device = const_cast<zcl_device *>(zcl_device_at(index));
        if (zcl_simulated_failure())
            return ZCL_STATUS_OUT_OF_HOST_MEMORY;
        state->device_executors[index] =
            cmar_executor_new(ctx, executor_attach, executor_detach, execute_device, executor_complete, nullptr,
                              executor_prepare_chain, executor_job, device);
        if (!state->device_executors[index])
            return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    return ZCL_STATUS_OK;
}

// ---- Event codes ----------------------------------------------------------------------------------------------

struct EventCodeName {
    uint32_t code;
    const char *name;
};

const EventCodeName event_code_names[] = {
    {uint32_t(-4), "EVENT_UNKNOWN_COMMAND"},
    {uint32_t(-5), "EVENT_MEMORY_NOT_ACQUIRED"},
    {uint32_t(-3), "EVENT_DEPENDENCY_ERROR"},
    {uint32_t(-2), "EVENT_OUT_OF_GPU_MEMORY"},
    {uint32_t(-1), "EVENT_OUT_OF_MEMORY"},
    {0x80000004, "EVENT_TERMINATED"},
    {0x80000040, "EVENT_JOB_CONFIG_FAULT"},
    {0x80000041, "EVENT_JOB_POWER_FAULT"},
    {0x80000042, "EVENT_JOB_READ_FAULT"},
    {0x80000043, "EVENT_JOB_WRITE_FAULT"},
    {0x80000044, "EVENT_JOB_AFFINITY_FAULT"},
    {0x80000048, "EVENT_JOB_BUS_FAULT"},
    {0x80000050, "EVENT_INSTR_INVALID_PC"},
    {0x80000051, "EVENT_INSTR_INVALID_ENC"},
    {0x80000052, "EVENT_INSTR_TYPE_MISMATCH"},
    {0x80000053, "EVENT_INSTR_OPERAND_FAULT"},
    {0x80000054, "EVENT_INSTR_TLS_FAULT"},
    {0x80000055, "EVENT_INSTR_BARRIER_FAULT"},
    {0x80000056, "EVENT_INSTR_ALIGN_FAULT"},
    {0x80000058, "EVENT_DATA_INVALID_FAULT"},
    {0x80000059, "EVENT_TILE_RANGE_FAULT"},
    {0x8000005a, "EVENT_STATE_FAULT"},
    {0x80000060, "EVENT_OUT_OF_MEMORY"},
    {0x8000007f, "EVENT_UNKNOWN"},
    {0x80000080, "EVENT_DELAYED_BUS_FAULT"},
    {0x80000088, "EVENT_SHAREABILITY_FAULT"},
    {0x800000c1, "EVENT_TRANSLATION_FAULT_LEVEL1"},
    {0x800000c2, "EVENT_TRANSLATION_FAULT_LEVEL2"},
    {0x800000c3, "EVENT_TRANSLATION_FAULT_LEVEL3"},
    {0x800000c4, "EVENT_TRANSLATION_FAULT_LEVEL4"},
    {0x800000c8, "EVENT_PERMISSION_FAULT"},
    {0x800000d1, "EVENT_TRANSTAB_BUS_FAULT_LEVEL1"},
    {0x800000d2, "EVENT_TRANSTAB_BUS_FAULT_LEVEL2"},
    {0x800000d3, "EVENT_TRANSTAB_BUS_FAULT_LEVEL3"},
    {0x800000d4, "EVENT_TRANSTAB_BUS_FAULT_LEVEL4"},
    {0x800000d8, "EVENT_ACCESS_FLAG"},
    {0x80004000, "EVENT_MEM_GROWTH_FAILED"},
    {0x80004001, "EVENT_TIMED_OUT"},
    {0x80004002, "EVENT_JOB_CANCELLED"},
    {0x80004803, "EVENT_BAG_INVALID"},
    {0x80004004, "The power policy has prevented the requested device from being powered on"},
};

constexpr uint32_t kPowerPolicyCode = 0x80004004;

// ---- Callback records ------------------------------------------------------------------------------------------

struct EventCallbackRecord {
    void(CL_CALLBACK *function)(cl_event, cl_int, void *);
    void *user_data;
    zcl_event *event;
};

} // namespace

extern "C" {

// ---- The adapter ----------------------------------------------------------------------------------------------

zcl_cmar_adapter *zcl_cmar_adapter_get(void)
{
    return __atomic_load_n(&the_adapter, __ATOMIC_ACQUIRE);
}

zcl_status zcl_cmar_adapter_acquire(cctx_context *ctx)
{
    osup_mutex_lock(adapter_lock);
    zcl_cmar_adapter *adapter = zcl_cmar_adapter_get();
    uint32_t count = adapter ? __atomic_load_n(&adapter->refcount, __ATOMIC_ACQUIRE) : 0;
    // A count of 0 is an adapter that its last object is destroying: it goes, and a new one takes its place.
    while (adapter && count != 0 &&
           !__atomic_compare_exchange_n(&adapter->refcount, &count, count + 1, true, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE)) {
    }
    bool made = false;
    if (!adapter || count == 0) {
        // The adapter outlives the common context that first needs it, so it comes from the process heap.
        adapter = zcl_simulated_failure() ? nullptr : static_cast<zcl_cmar_adapter *>(calloc(1, sizeof *adapter));
        if (!adapter) {
            osup_mutex_unlock(adapter_lock);
            return ZCL_STATUS_OUT_OF_HOST_MEMORY;
        }
        adapter->ops = &adapter_ops;
        adapter->refcount = 1;
        adapter->global = &the_adapter;
        __atomic_store_n(&the_adapter, adapter, __ATOMIC_RELEASE);
        made = true;
    }
    zcl_status status = adapter->ops->attach_context(adapter, ctx);
    osup_mutex_unlock(adapter_lock);
    if (status != ZCL_STATUS_OK) {
        (void)made;
        zcl_cmar_adapter_release();
    }
    return status;
}

void zcl_cmar_adapter_release(void)
{
    osup_mutex_lock(adapter_lock);
    zcl_cmar_adapter_release_object();
    osup_mutex_unlock(adapter_lock);
}

void zcl_cmar_adapter_retain_object(void)
{
    __atomic_add_fetch(&zcl_cmar_adapter_get()->refcount, 1u, __ATOMIC_ACQ_REL);
}

void zcl_cmar_adapter_release_object(void)
{
    zcl_cmar_adapter *adapter = zcl_cmar_adapter_get();
    if (__atomic_sub_fetch(&adapter->refcount, 1u, __ATOMIC_ACQ_REL) == 0)
        adapter->ops->destroy_and_free(adapter);
}

// ---- Event statuses -------------------------------------------------------------------------------------------

const char *zcl_event_code_name(int32_t code)
{
    for (const EventCodeName &row : event_code_names)
        if (row.code == uint32_t(code))
            return row.name;
    return "Unspecified internal error";
}

cl_int zcl_event_status_to_cl(zcl_cmar_adapter *adapter, cmar_event *event, zcl_context *context)
{
    int32_t status = adapter->ops->event_status(event);
    if (status < 0) {
        if (uint32_t(status) == kPowerPolicyCode)
            return zcl_status_to_cl_error(ZCL_STATUS_DEVICE_NOT_AVAILABLE);
        if (context && context->notify) {
            char text[160];
            snprintf(text, sizeof text, "Event terminated with internal error code %d ('%s')", status,
                     zcl_event_code_name(status));
            zcl_context_notify(context, ZCL_MESSAGE_ERROR, text);
        }
        return status;
    }
    return status == CMAR_EVENT_RUNNING ? CMAR_EVENT_SUBMITTED : status;
}

// ---- Commands -------------------------------------------------------------------------------------------------

zcl_status zcl_queue_submit_command(zcl_command_queue *queue, const zcl_device *device, zcl_command *command,
                                    uint32_t num_events, const cl_event *event_wait_list, cl_event *event_out,
                                    zcl_kernel *kernel, uint32_t command_kind)
{
    zcl_context *context = queue->header.owner;
    opencl_context *state = zcl_opencl_state(context->cctx);
    zcl_cmar_adapter *adapter = zcl_cmar_adapter_get();

    zcl_event *event = zcl_simulated_failure() ? nullptr : static_cast<zcl_event *>(cmem_hmem_slab_alloc(&state->event_slab));
    if (!event)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    memset(event, 0, sizeof *event);
    zcl_object_init(event, ZCL_OBJECT_EVENT);
    zcl_object_init_owner(&event->header, zcl_event_release_cb, context);
    zcl_cmar_adapter_retain_object();
    command->event = event;
    cutils_refcount_retain(&queue->header.refcount);
    event->queue = queue;

    cmar_executor *executor = state->host_executor;
    zcl_status status = ZCL_STATUS_OK;
    command->holds = 2;
    if (device) {
        event->second_event = adapter->ops->user_event_new(context->cctx);
        if (!event->second_event)
            return ZCL_STATUS_OUT_OF_HOST_MEMORY; // the command's event goes with the command
        executor = state->device_executors[device->index];
    }

    zcl_wait_events waits;
    status = zcl_wait_events_make(context, num_events, event_wait_list, &waits);
    if (status != ZCL_STATUS_OK)
        return status;
    cmar_event **dependencies = waits.events;

    if (event_out) {
        *event_out = reinterpret_cast<cl_event>(event);
        cutils_refcount_retain(&event->header.refcount);
    }
    status = adapter->ops->enqueue_job(zcl_command_queue_current(queue), context->cctx, executor, command, num_events, dependencies,
                                       &event->event);
    if (status == ZCL_STATUS_OK && event->second_event && !(queue->properties & CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE))
        // Later commands of an in-order queue wait for the children of this kernel as well.
        status = status_of_cmar(adapter->ops->enqueue_marker(zcl_command_queue_current(queue), 1, &event->second_event, nullptr));
    if (status == ZCL_STATUS_OK && cinstrp_timeline_enabled()) {
        cmar_command *traced = cmar_event_get_command(event->event);
        uint32_t api_name = cinstrp_timeline_api_name_of_command_kind(command_kind);
        if (kernel)
            cinstrp_timeline_trace_command_attach(command, kernel, traced, api_name, event->event, context);
        else
            cinstrp_timeline_trace_command_new(traced, api_name, event->event, context);
    }
    if (event->event && !device) {
        // From here the host command is in flight and ends when its work has run.
        command->submitted = 1;
        host_command_let_go(command);
    } else if (event->event) {
        // From here the command is in flight and completes through the callback.
        command->submitted = 1;
        if (adapter->ops->event_set_callback(event->event, zcl_command_complete, event->event, command, 0) != CMAR_OK) {
            // Without a callback record the completion is waited for here, so the command is never lost.
            cmar_event_wait(event->event);
            zcl_command_complete(event->event, 0, command);
        }
    }
    if (status != ZCL_STATUS_OK && event_out) {
        zcl_object_drop(&event->header);
        *event_out = nullptr;
    }
    zcl_wait_events_free(&waits);
    return status;
}

void zcl_command_complete(void *, int32_t, void *data)
{
    zcl_command *command = static_cast<zcl_command *>(data);
    // Kernel commands hand their printf output on first; a kernel's job goes on to the device-side enqueue step,
    // which finishes the command once its children have completed.
    zcl_printf_deliver_command(command);
    if (command->job && command->device) {
        zcl_device_enqueue_process(command);
        return;
    }
    zcl_command_finish(command);
}

void zcl_command_finish(zcl_command *command)
{
    zcl_event *event = command->event;
    // The job and the objects go back before the event completes, so that a wait for it returns with them back.
    zcl_launch_release_job(command);
    zcl_command_release_uses(command);
    if (event->second_event)
        zcl_event_forward_status(event);
    command_free(command);
}

void zcl_host_wait_begin(zcl_command_queue *queue)
{
    __atomic_store_n(&queue->waiter, pthread_self(), __ATOMIC_RELEASE);
}

void zcl_host_wait_end(zcl_command_queue *queue)
{
    pthread_t self = pthread_self();
    __atomic_compare_exchange_n(&queue->waiter, &self, pthread_t(0), false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

uintptr_t zcl_host_work_run(void *data)
{
    zcl_command *command = static_cast<zcl_command *>(data);
    command->work_status = 0;
    cmar_event *event = command->event->event;
    uint64_t start = cinstrp_timeline_enabled() ? cinstrp_timeline_get_timestamp() : 0;
    cmar_event_stamp_work(event, CMAR_WORK_STARTED);
    if (command->work && command->work(command) != 0)
        command->work_status = -1;
    cmar_event_stamp_work(event, CMAR_WORK_ENDED);
    if (cinstrp_timeline_enabled())
        cinstrp_timeline_trace_job_times(command, start, cinstrp_timeline_get_timestamp());
    return 0;
}

// ---- Release callbacks and the trampoline ----------------------------------------------------------------------

void zcl_event_release_cb(zcl_refcount *record)
{
    zcl_event *event = reinterpret_cast<zcl_event *>(zcl_object_of_refcount(record));
    zcl_cmar_adapter *adapter = zcl_cmar_adapter_get();
    zcl_context *context = event->header.owner;
    if (event->queue)
        zcl_object_drop(&event->queue->header);
    adapter->ops->event_release(event->event);
    adapter->ops->event_release(event->second_event);
    zcl_cmar_adapter_release_object();
    cmem_hmem_slab_free(event);
    zcl_object_drop(&context->header);
}

void zcl_command_queue_release_cb(zcl_refcount *record)
{
    zcl_command_queue *queue = reinterpret_cast<zcl_command_queue *>(zcl_object_of_refcount(record));
    zcl_context *context = queue->header.owner;
    zcl_cmar_adapter_get()->ops->queue_release(queue->queue);
    zcl_context_device *slot = zcl_context_device_at(context, queue->device->index);
    osup_mutex_lock(&slot->lock);
    if (slot->default_device_queue == queue)
        slot->default_device_queue = nullptr;
    osup_mutex_unlock(&slot->lock);
    queue->device->ops.queue_storage_destroy(queue);
    cmem_hmem_slab_free(queue);
    zcl_object_drop(&context->header);
    zcl_cmar_adapter_release_object();
}

void zcl_event_callback_trampoline(void *, int32_t reached, void *data)
{
    EventCallbackRecord *record = static_cast<EventCallbackRecord *>(data);
    zcl_event *event = record->event;
    zcl_cmar_adapter *adapter = zcl_cmar_adapter_get();
    // The application hears the state its callback waited for, as OpenCL has it, even when the event has moved
    // on since; an event bound to fail, also one whose failure is not visible yet, gives its translated error.
    bool failed = reached < 0 || adapter->ops->event_status(event->event) < 0;
    cl_int status = failed ? adapter->ops->event_status_to_cl(adapter, event->event, event->header.owner) : reached;
    record->function(reinterpret_cast<cl_event>(event), status, record->user_data);
    cmem_hmem_heap_free(record);
    zcl_object_drop(&event->header);
}

zcl_status zcl_event_set_callback(zcl_event *event, cl_int type,
                                  void(CL_CALLBACK *function)(cl_event, cl_int, void *), void *user_data)
{
    if (!cutils_refcount_try_retain(&event->header.refcount))
        return ZCL_STATUS_INVALID_EVENT;
    opencl_context *state = zcl_opencl_state(event->header.owner->cctx);
    EventCallbackRecord *record =
        zcl_simulated_failure() ? nullptr
                                : static_cast<EventCallbackRecord *>(cmem_hmem_heap_alloc(&state->heap, sizeof *record));
    if (!record) {
        zcl_object_drop(&event->header);
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    record->function = function;
    record->user_data = user_data;
    record->event = event;
    // A kernel command completes once the kernels it enqueued on the device have: its second event says when.
    cmar_event *target = type == CL_COMPLETE && event->second_event ? event->second_event : event->event;
    int result = zcl_cmar_adapter_get()->ops->event_set_callback(target, zcl_event_callback_trampoline, target,
                                                                   record, type);
    if (result != CMAR_OK) {
        cmem_hmem_heap_free(record);
        zcl_object_drop(&event->header);
        return status_of_cmar(result);
    }
    return ZCL_STATUS_OK;
}

} // extern "C"
