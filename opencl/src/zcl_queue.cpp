// Command queues and events: creation with the property table, information, property changes, flush and finish,
// user events, event information and profiling, waits, markers and barriers.
#include <sched.h>
#include <string.h>

#include "cctx_context.h"
#include "cinstr_timeline.h"
#include "zcl_cmar_adapter.h"
#include "zcl_opencl_context.h"
#include "zcl_mem.h"
#include "zcl_runtime.h"

namespace
{

constexpr cl_command_queue_properties kQueueOutOfOrder = CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE;
constexpr cl_command_queue_properties kQueueProfiling = CL_QUEUE_PROFILING_ENABLE;
constexpr cl_command_queue_properties kQueueOnDevice = CL_QUEUE_ON_DEVICE;
constexpr cl_command_queue_properties kQueueOnDeviceDefault = CL_QUEUE_ON_DEVICE_DEFAULT;
// The four known bits, 1, 2, 4 and 8. The value serves as the upper limit when a property list is
// parsed and as the mask when the properties are reported.
constexpr cl_command_queue_properties kQueueAllProperties = 0xF;

zcl_cmar_adapter *adapter()
{
    return zcl_cmar_adapter_get();
}

// The queue's properties and the device-side storage size a property list asks for.
struct QueueRequest {
    cl_command_queue_properties properties = 0;
    // Stays 0 until the list gives a size or zcl_command_queue_create fills in the device's
    // preferred one for an on-device queue.
    cl_uint size = 0;
    // Kept apart from the size so that a repeated CL_QUEUE_SIZE is caught and the creation knows
    // when to use the preferred size.
    bool size_given = false;
};

// Walks the key and value pairs up to the zero key; a null list is valid and leaves the request at
// its defaults. The request may be partly filled when an error is returned, so callers use it only
// after ZCL_STATUS_OK.
zcl_status parse_queue_properties(const zcl_device *device, const cl_queue_properties *list, QueueRequest *request)
{
    // A flag of its own is needed because 0 is a valid property value: a list that gives
    // CL_QUEUE_PROPERTIES twice is refused even if the first value was 0.
    bool seen_properties = false;
    for (const cl_queue_properties *pair = list; pair && pair[0] != 0; pair += 2) {
        cl_queue_properties value = pair[1];
        switch (pair[0]) {
        case CL_QUEUE_PROPERTIES:
            if (seen_properties)
                return ZCL_STATUS_INVALID_PROPERTY;
            seen_properties = true;
            if (value > kQueueAllProperties)
                return ZCL_STATUS_INVALID_VALUE; // also any bit of the upper word
            // An on-device queue must also be out of order, and the default one must also be
            // on-device. With the bits 1, 4 and 8, a value of 4 fails here, 9 fails at the next
            // check, and 5 and 13 pass both.
            if ((value & kQueueOnDevice) && !(value & kQueueOutOfOrder))
                return ZCL_STATUS_INVALID_VALUE;
            if ((value & kQueueOnDeviceDefault) && !(value & kQueueOnDevice))
                return ZCL_STATUS_INVALID_VALUE;
            request->properties = value;
            break;
        case CL_QUEUE_SIZE:
            if (request->size_given)
                return ZCL_STATUS_INVALID_PROPERTY;
            request->size_given = true;
            // The storage header keeps size - 16 as the room kernels may write, so smaller sizes are refused.
            if (value > device->queue_on_device_max_size || value < 16)
                return ZCL_STATUS_INVALID_VALUE;
            request->size = cl_uint(value);
            break;
        default:
            return ZCL_STATUS_INVALID_QUEUE_PROPERTIES;
        }
    }
    // Checked after the loop because the pairs may come in either order: a size listed before the
    // on-device property is still accepted.
    if (request->size_given && !(request->properties & kQueueOnDevice))
        return ZCL_STATUS_INVALID_VALUE;
    return ZCL_STATUS_OK;
}

// Makes the queue object and its command-runtime queue, but no device storage. On failure
// *queue_out is left as the caller set it, which is how zcl_command_queue_create tells a failed
// allocation from a failed storage creation.
zcl_status queue_alloc(zcl_context *context, const zcl_device *device, const QueueRequest &request,
                       zcl_command_queue **queue_out)
{
    opencl_context *state = zcl_opencl_state(context->cctx);
    zcl_command_queue *queue = zcl_simulated_failure()
                                   ? nullptr
                                   : static_cast<zcl_command_queue *>(cmem_hmem_slab_alloc(&state->queue_slab));
    if (!queue)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    memset(queue, 0, sizeof *queue);
    queue->queue = zcl_simulated_failure() ? nullptr : adapter()->ops->queue_new(context->cctx, request.properties, queue);
    if (!queue->queue) {
        // The object header is not set up yet, so the bare slab entry is given back. From
        // zcl_object_init_owner on, a queue must go through zcl_object_drop so that its release
        // callback runs.
        cmem_hmem_slab_free(queue);
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    zcl_object_init(queue, ZCL_OBJECT_COMMAND_QUEUE);
    zcl_object_init_owner(&queue->header, zcl_command_queue_release_cb, context);
    zcl_cmar_adapter_retain_object();
    queue->device = device;
    queue->properties = request.properties;
    *queue_out = queue;
    return ZCL_STATUS_OK;
}

// On-device queues keep their storage in an internal buffer (slot 29); without it the queue goes whole, which the
// caller does once it holds no lock its release takes.
zcl_status queue_add_storage(zcl_context *context, const QueueRequest &request, zcl_command_queue *queue)
{
    if (!(request.properties & kQueueOnDevice))
        return ZCL_STATUS_OK;
    // The size must be final by now: the creation puts the preferred size into the request before
    // it calls this.
    return queue->device->ops.queue_storage_create(context, queue, request.size);
}

// Zeroing comes first, so event, second_event and queue are null until a caller sets them. Both
// creators in this code may drop an event whose command-runtime event was never made, so the
// release callback has to cope with those null fields.
void event_init(zcl_event *event, zcl_context *context, uint32_t command_type)
{
    memset(event, 0, sizeof *event);
    zcl_object_init(event, ZCL_OBJECT_EVENT);
    zcl_object_init_owner(&event->header, zcl_event_release_cb, context);
    zcl_cmar_adapter_retain_object();
    event->command_type = command_type;
}

// Names a queue's command-runtime queue on the timeline: its device's name (as much as 32 bytes hold) and context.
void trace_queue(zcl_command_queue *queue, cmar_queue *cmar)
{
    // The device operation takes the information name as an offset from 0x1000: CL_DEVICE_NAME is
    // 0x102B, so 0x2B is passed.
    char name[256] = "";
    if (queue->device->ops.get_info(CL_DEVICE_NAME - 0x1000, sizeof name, name, nullptr) != ZCL_STATUS_OK)
        name[0] = '\0';
    // Leaves at most 31 characters and the terminator; a name of 40 characters loses its last 9.
    name[31] = '\0';
    cinstrp_timeline_trace_queue_name(cmar, name);
    cinstrp_timeline_trace_queue_context(cmar, queue->header.owner);
}

// The second event, where there is one, ends only after the kernels that the command enqueued on
// the device. Waits and dependency lists both pick their event here, so they agree on when a
// command is over.
cmar_event *waited_event(const zcl_event *event)
{
    return event->second_event ? event->second_event : event->event;
}

} // namespace

extern "C" {

// ---- Queues ---------------------------------------------------------------------------------------------------

zcl_status zcl_command_queue_create(zcl_context *context, const zcl_device *device, const cl_queue_properties *properties,
                                    zcl_command_queue **queue_out)
{
    *queue_out = nullptr;
    QueueRequest request;
    zcl_status status = parse_queue_properties(device, properties, &request);
    if (status != ZCL_STATUS_OK)
        return status;
    // Keeps just the out-of-order and profiling bits that the device lacks. For a request of 3 and
    // a device that offers 2, 3 & 3 & ~2 leaves 1, so the queue is refused.
    if (request.properties & (kQueueOutOfOrder | kQueueProfiling) & ~device->host_queue_properties)
        return ZCL_STATUS_INVALID_QUEUE_PROPERTIES;
    if ((request.properties & kQueueOnDevice) && !request.size_given)
        request.size = device->queue_on_device_preferred_size;
    // The mask has one bit per device index: device 2 is tested with 1 << 2, which is 4.
    if (!(context->device_mask & (1u << device->index)))
        return ZCL_STATUS_INVALID_DEVICE;
    if (request.properties & kQueueOnDeviceDefault) {
        // One default on-device queue per device of a context: a second creation shares it. A queue whose last
        // reference is going cannot be retained; its release clears the slot under the same mutex, so the loop
        // ends.
        zcl_context_device *slot = zcl_context_device_at(context, device->index);
        for (;;) {
            // When the slot is empty the loop is left with this mutex held, and it stays held
            // until the new queue is in the slot. Two threads that ask for the default at once
            // therefore cannot both create one.
            osup_mutex_lock(&slot->lock);
            zcl_command_queue *current = slot->default_device_queue;
            if (!current)
                break;
            bool retained = cutils_refcount_try_retain(&current->header.refcount);
            osup_mutex_unlock(&slot->lock);
            // The caller gets a reference to the existing queue, which keeps the size and
            // properties it was created with; those in this request are not applied to it.
            if (retained) {
                *queue_out = current;
                return ZCL_STATUS_OK;
            }
            // The mutex is free at this point, so the thread that is releasing the old queue can
            // take it and clear the slot before the next try.
            sched_yield();
        }
        status = queue_alloc(context, device, request, queue_out);
        if (status == ZCL_STATUS_OK)
            status = queue_add_storage(context, request, *queue_out);
        if (status == ZCL_STATUS_OK)
            slot->default_device_queue = *queue_out;
        osup_mutex_unlock(&slot->lock);
        // *queue_out is non-null here only if the storage failed after the queue was made. The
        // drop waits until the mutex is released because the queue's release takes that same
        // mutex.
        if (status != ZCL_STATUS_OK && *queue_out) {
            zcl_object_drop(&(*queue_out)->header);
            *queue_out = nullptr;
        }
        return status;
    }
    status = queue_alloc(context, device, request, queue_out);
    if (status == ZCL_STATUS_OK)
        status = queue_add_storage(context, request, *queue_out);
    if (status != ZCL_STATUS_OK && *queue_out) {
        zcl_object_drop(&(*queue_out)->header);
        *queue_out = nullptr;
    }
    if (status == ZCL_STATUS_OK && cinstrp_timeline_enabled())
        trace_queue(*queue_out, (*queue_out)->queue);
    return status;
}

// Flushes before giving up the reference, so that commands still held back are submitted even if
// this was the last one. If the flush fails the reference is kept and the queue stays valid for
// the caller.
zcl_status zcl_command_queue_release(zcl_command_queue *queue)
{
    zcl_status status = zcl_flush(queue);
    if (status != ZCL_STATUS_OK)
        return status;
    return zcl_object_release(&queue->header, ZCL_STATUS_INVALID_COMMAND_QUEUE);
}

zcl_status zcl_command_queue_get_info(zcl_command_queue *queue, cl_command_queue_info name, size_t size, void *value,
                                      size_t *size_ret)
{
    zcl_info_answer answer = {};
    switch (name) {
    case CL_QUEUE_CONTEXT:
        zcl_info_answer_pointer(&answer, queue->header.owner);
        break;
    case CL_QUEUE_DEVICE:
        zcl_info_answer_pointer(&answer, queue->device);
        break;
    case CL_QUEUE_REFERENCE_COUNT:
        zcl_info_answer_u32(&answer, cutils_refcount_get(&queue->header.refcount));
        break;
    case CL_QUEUE_PROPERTIES:
        // The acquire load pairs with the release store in zcl_command_queue_set_property, which
        // may run on another thread.
        zcl_info_answer_u64(&answer, __atomic_load_n(&queue->properties, __ATOMIC_ACQUIRE) & kQueueAllProperties);
        break;
    case CL_QUEUE_SIZE:
        // Without device storage there is no size to report. The storage is created just for
        // queues that have the on-device property.
        if (!queue->device_storage)
            return ZCL_STATUS_INVALID_VALUE;
        zcl_info_answer_u32(&answer, uint32_t(queue->device_storage->size));
        break;
    default:
        return ZCL_STATUS_INVALID_VALUE;
    }
    return zcl_info_answer_copy(&answer, size, value, size_ret);
}

// Changes properties by replacing the command-runtime queue, since they are fixed when that queue
// is made. The zcl_command_queue object and its references stay the same.
zcl_status zcl_command_queue_set_property(zcl_command_queue *queue, cl_command_queue_properties properties,
                                          cl_bool enable, cl_command_queue_properties *old_properties)
{
    cl_command_queue_properties current = __atomic_load_n(&queue->properties, __ATOMIC_ACQUIRE);
    // The old value is reported before anything can fail, and also when the call turns out to
    // change nothing.
    if (old_properties)
        *old_properties = current;
    // Returns early if every named bit is already set, or if none of those to be cleared is set.
    // With current 1, enabling 3 goes on and gives 3, while disabling 2 stops here because 1 & 2
    // is 0.
    if (properties == 0 || (enable && (current & properties) == properties) || (!enable && !(current & properties)))
        return ZCL_STATUS_OK;
    cl_command_queue_properties wanted = enable ? current | properties : current & ~properties;
    zcl_context *context = queue->header.owner;
    cmar_queue *replacement = adapter()->ops->queue_new(context->cctx, wanted, queue);
    if (!replacement)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    // Commands enqueued from here go to the new queue; the old one is finished before it goes.
    cmar_queue *old = __atomic_exchange_n(&queue->queue, replacement, __ATOMIC_ACQ_REL);
    // The wait covers the commands that went to the old queue before the exchange. If it fails,
    // the old queue is put back and the replacement released, and the stored properties still hold
    // their former value.
    int result = adapter()->ops->queue_finish(old);
    if (result != CMAR_OK) {
        __atomic_store_n(&queue->queue, old, __ATOMIC_RELEASE);
        adapter()->ops->queue_release(replacement);
        return result == CMAR_OUT_OF_MEMORY ? ZCL_STATUS_OUT_OF_HOST_MEMORY : ZCL_STATUS_FAILED;
    }
    // Stored only after the old queue has finished, so the properties never announce a change that
    // was then undone.
    __atomic_store_n(&queue->properties, wanted, __ATOMIC_RELEASE);
    if (cinstrp_timeline_enabled())
        trace_queue(queue, replacement);
    adapter()->ops->queue_release(old);
    return ZCL_STATUS_OK;
}

// Submits what the queue holds without waiting for it to complete. Out of memory keeps its own
// status; any other failure of the runtime becomes ZCL_STATUS_FAILED.
zcl_status zcl_flush(zcl_command_queue *queue)
{
    int result = adapter()->ops->queue_flush(zcl_command_queue_current(queue));
    return result == CMAR_OK ? ZCL_STATUS_OK
                             : result == CMAR_OUT_OF_MEMORY ? ZCL_STATUS_OUT_OF_HOST_MEMORY : ZCL_STATUS_FAILED;
}

zcl_status zcl_finish(zcl_command_queue *queue)
{
    // The commands enqueued before the call and those their completion callbacks add are waited for; commands that
    // other application threads enqueue meanwhile are not, so a steady stream of them cannot hold the caller.
    // With nothing enqueued since a finish succeeded, there is nothing to wait for.
    uint32_t seen = __atomic_load_n(&queue->enqueued, __ATOMIC_ACQUIRE);
    // Equal counters mean that nothing was counted since the last successful finish, so the
    // runtime is not called at all.
    if (seen == __atomic_load_n(&queue->finished_through, __ATOMIC_ACQUIRE))
        return ZCL_STATUS_OK;
    int result;
    uint32_t added;
    zcl_host_wait_begin(queue);
    do {
        // Read before each finish so that a command added by a callback during the wait changes
        // the counter and causes another round. Only callback commands are compared here; with the
        // full count, a busy thread could keep the loop going.
        added = __atomic_load_n(&queue->callback_enqueued, __ATOMIC_ACQUIRE);
        result = adapter()->ops->queue_finish(zcl_command_queue_current(queue));
    } while (result == CMAR_OK && __atomic_load_n(&queue->callback_enqueued, __ATOMIC_ACQUIRE) != added);
    // Closes the host wait on failure as well as on success, so that begin and end stay paired.
    zcl_host_wait_end(queue);
    // Stores the count read at the start, not the current one. If 7 commands were counted at the
    // start and an eighth arrives during the wait, 7 is stored, and the next finish sees 8 and
    // waits again. After a failure the mark stays put, so a later call tries once more.
    if (result == CMAR_OK)
        __atomic_store_n(&queue->finished_through, seen, __ATOMIC_RELEASE);
    return result == CMAR_OK ? ZCL_STATUS_OK
                             : result == CMAR_OUT_OF_MEMORY ? ZCL_STATUS_OUT_OF_HOST_MEMORY : ZCL_STATUS_FAILED;
}

// A callback's command is counted in both counters: the first tells zcl_finish that there is work
// at all, the second that its wait needs another round.
void zcl_command_queue_count_enqueue(zcl_command_queue *queue, int from_callback)
{
    __atomic_add_fetch(&queue->enqueued, 1u, __ATOMIC_ACQ_REL);
    if (from_callback)
        __atomic_add_fetch(&queue->callback_enqueued, 1u, __ATOMIC_ACQ_REL);
}

// ---- Events ---------------------------------------------------------------------------------------------------

zcl_status zcl_user_event_create(zcl_context *context, zcl_event **event_out)
{
    *event_out = nullptr;
    opencl_context *state = zcl_opencl_state(context->cctx);
    zcl_event *event =
        zcl_simulated_failure() ? nullptr : static_cast<zcl_event *>(cmem_hmem_slab_alloc(&state->event_slab));
    if (!event)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    // From here on the event is a full object, so the failure path below drops it instead of
    // freeing the slab entry.
    event_init(event, context, ZCL_COMMAND_USER);
    event->event = zcl_simulated_failure() ? nullptr : adapter()->ops->user_event_new(context->cctx);
    zcl_status status = ZCL_STATUS_OUT_OF_HOST_MEMORY;
    // A user event starts as CL_SUBMITTED. If the runtime event cannot be made or cannot be given
    // that status, the whole creation is reported as out of host memory.
    if (event->event && adapter()->ops->user_event_set_status(event->event, CL_SUBMITTED) == CMAR_OK)
        status = ZCL_STATUS_OK;
    if (status != ZCL_STATUS_OK) {
        zcl_object_drop(&event->header);
        return status;
    }
    if (cinstrp_timeline_enabled())
        cinstrp_timeline_trace_user_event_new(event->event, context);
    *event_out = event;
    return ZCL_STATUS_OK;
}

// Any refusal by the runtime, whatever its cause, comes back as ZCL_STATUS_INVALID_OPERATION.
zcl_status zcl_user_event_set_status(zcl_event *event, cl_int status)
{
    return adapter()->ops->user_event_set_status(event->event, status) == CMAR_OK ? ZCL_STATUS_OK
                                                                                   : ZCL_STATUS_INVALID_OPERATION;
}

zcl_status zcl_event_get_info(zcl_event *event, cl_event_info name, size_t size, void *value, size_t *size_ret)
{
    zcl_info_answer answer = {};
    switch (name) {
    case CL_EVENT_COMMAND_QUEUE:
        // Null for a user event, as event_init zeroes the field and zcl_user_event_create sets no
        // queue.
        zcl_info_answer_pointer(&answer, event->queue);
        break;
    case CL_EVENT_COMMAND_TYPE:
        // The command type is stored as an offset, and the base is added back only when it is
        // reported.
        zcl_info_answer_u32(&answer, ZCL_COMMAND_TYPE_BASE + event->command_type);
        break;
    case CL_EVENT_REFERENCE_COUNT:
        zcl_info_answer_u32(&answer, cutils_refcount_get(&event->header.refcount));
        break;
    case CL_EVENT_COMMAND_EXECUTION_STATUS: {
        // The status comes from the command's own event first. If that is still pending or has
        // failed, it is the answer and the second event is not asked.
        cl_int status = adapter()->ops->event_status_to_cl(adapter(), event->event, event->header.owner);
        // A kernel command whose own work completed still runs while kernels it enqueued on the device run.
        if (status == CL_COMPLETE && event->second_event) {
            cl_int last = adapter()->ops->event_status_to_cl(adapter(), event->second_event, event->header.owner);
            // CL_COMPLETE is 0 and errors are negative, so both pass through unchanged. Any
            // positive status, such as CL_QUEUED (3), is reported as CL_RUNNING, because the
            // command's own part has already run.
            status = last <= CL_COMPLETE ? last : CL_RUNNING;
        }
        // The cast keeps the bits: an error of -5 is stored as 0xFFFFFFFB and reads back as -5 in
        // a cl_int.
        zcl_info_answer_u32(&answer, uint32_t(status));
        break;
    }
    case CL_EVENT_CONTEXT:
        zcl_info_answer_pointer(&answer, event->header.owner);
        break;
    default:
        return ZCL_STATUS_INVALID_VALUE;
    }
    return zcl_info_answer_copy(&answer, size, value, size_ret);
}

zcl_status zcl_event_get_profiling_info(zcl_event *event, cl_profiling_info name, size_t size, void *value,
                                        size_t *size_ret)
{
    // The null test on the queue has to come before its properties are read. The properties are
    // those the queue has now, so switching profiling off also hides the times of events that have
    // already completed.
    if (event->command_type == ZCL_COMMAND_USER || adapter()->ops->event_status(event->event) != CMAR_EVENT_COMPLETE ||
        !event->queue || !(__atomic_load_n(&event->queue->properties, __ATOMIC_ACQUIRE) & kQueueProfiling))
        return ZCL_STATUS_PROFILING_INFO_NOT_AVAILABLE;
    cmar_profiling_info times = adapter()->ops->event_profiling(event->event);
    const cl_ulong answers[] = {times.queued, times.submitted, times.started, times.ended};
    zcl_info_answer answer = {};
    // The name indexes the array directly, so the array must keep the order of the OpenCL
    // constants: CL_PROFILING_COMMAND_START (0x1282) minus CL_PROFILING_COMMAND_QUEUED (0x1280) is
    // 2, which picks the start time.
    zcl_info_answer_u64(&answer, answers[name - CL_PROFILING_COMMAND_QUEUED]);
    return zcl_info_answer_copy(&answer, size, value, size_ret);
}

zcl_status zcl_wait_for_events(cl_uint num_events, const cl_event *events)
{
    // Every queue in the list is flushed before the first wait. An event may depend on a command
    // still held back in another queue, and waiting for it first might never end. User events have
    // no queue and are skipped.
    for (cl_uint i = 0; i < num_events; ++i) {
        const zcl_event *event = reinterpret_cast<const zcl_event *>(events[i]);
        if (event->queue) {
            zcl_status status = zcl_flush(event->queue);
            if (status != ZCL_STATUS_OK)
                return status;
        }
    }
    zcl_status status = ZCL_STATUS_OK;
    for (cl_uint i = 0; i < num_events; ++i) {
        cmar_event *waited = waited_event(reinterpret_cast<const zcl_event *>(events[i]));
        // A failed event does not stop the loop: the remaining events are still waited for, and
        // the error is returned once they are all done.
        if (adapter()->ops->events_wait(1, &waited) < 0)
            status = ZCL_STATUS_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST;
    }
    return status;
}

// Completes the second event with the status that the command's own event has at this moment.
// Waiters that waited_event sent to the second event thus see how the command itself ended.
void zcl_event_forward_status(zcl_event *event)
{
    adapter()->ops->event_complete(event->second_event, adapter()->ops->event_status(event->event));
}

// Turns a list of API events into the array of runtime events that the enqueue calls take. On
// success the caller hands the result to zcl_wait_events_free; on failure there is nothing to
// free.
zcl_status zcl_wait_events_make(zcl_context *context, uint32_t count, const cl_event *list, zcl_wait_events *out)
{
    out->inline_event = nullptr;
    // One event or none needs no heap memory. The pointer refers into *out itself, so the
    // structure must not be copied or moved while it is in use: zcl_wait_events_free compares the
    // same address to decide whether there is an array to free.
    out->events = &out->inline_event;
    if (count > 1) {
        // The size is formed in 64 bits: a count the heap cannot serve is refused, never truncated.
        uint64_t bytes = uint64_t(count) * sizeof(cmar_event *);
        opencl_context *state = zcl_opencl_state(context->cctx);
        // With 8-byte pointers, 0x20000000 events need 4294967296 bytes, one more than UINT32_MAX,
        // and are refused here before the cast could turn that into 0.
        out->events = bytes > UINT32_MAX || zcl_simulated_failure()
                          ? nullptr
                          : static_cast<cmar_event **>(cmem_hmem_heap_alloc(&state->heap, uint32_t(bytes)));
        if (!out->events)
            return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    for (uint32_t i = 0; i < count; ++i)
        out->events[i] = waited_event(reinterpret_cast<const zcl_event *>(list[i]));
    return ZCL_STATUS_OK;
}

void zcl_wait_events_free(zcl_wait_events *events)
{
    if (events->events != &events->inline_event)
        cmem_hmem_heap_free(events->events);
}

zcl_status zcl_enqueue_marker_or_barrier(zcl_command_queue *queue, cl_uint num_events, const cl_event *event_list,
                                         cl_event *event_out, uint32_t type, uint32_t api_name)
{
    // Cleared first, so that the caller sees a null event after any failure below.
    if (event_out)
        *event_out = nullptr;
    zcl_context *context = queue->header.owner;
    opencl_context *state = zcl_opencl_state(context->cctx);
    zcl_wait_events waits;
    zcl_status made = zcl_wait_events_make(context, num_events, event_list, &waits);
    if (made != ZCL_STATUS_OK)
        return made;
    cmar_event **dependencies = waits.events;

    zcl_event *event = nullptr;
    zcl_status status = ZCL_STATUS_OK;
    if (event_out) {
        event = zcl_simulated_failure() ? nullptr : static_cast<zcl_event *>(cmem_hmem_slab_alloc(&state->event_slab));
        // Sets the status instead of returning, so that the wait list is still freed at the end.
        if (!event)
            status = ZCL_STATUS_OUT_OF_HOST_MEMORY;
        else {
            event_init(event, context, type);
            // The event holds a reference to its queue, which therefore stays valid for later
            // status and profiling queries even if the application has released it.
            cutils_refcount_retain(&queue->header.refcount);
            event->queue = queue;
        }
    }
    // The timeline names the command through its event, which is asked for then even when the caller wants none.
    cmar_event *traced = nullptr;
    if (status == ZCL_STATUS_OK) {
        // The runtime event goes into the caller's event if there is one, into the local variable
        // if only the timeline needs it, and is not asked for otherwise.
        cmar_event **cmar_out = event ? &event->event : cinstrp_timeline_enabled() ? &traced : nullptr;
        int result = CMAR_OK;
        if (type == ZCL_COMMAND_MARKER)
            result = adapter()->ops->enqueue_marker(zcl_command_queue_current(queue), num_events, dependencies, cmar_out);
        else if (type == ZCL_COMMAND_BARRIER)
            result = adapter()->ops->enqueue_barrier(zcl_command_queue_current(queue), num_events, dependencies, cmar_out);
        if (result != CMAR_OK)
            status = result == CMAR_OUT_OF_MEMORY ? ZCL_STATUS_OUT_OF_HOST_MEMORY : ZCL_STATUS_FAILED;
        else if (cmar_out && cinstrp_timeline_enabled())
            cinstrp_timeline_trace_command_api_name(cmar_event_get_command(*cmar_out), api_name);
        // Gives back only the event that was made for the timeline. One made for the caller sits
        // in event->event and lives as long as that object.
        adapter()->ops->event_release(traced);
        zcl_command_queue_count_enqueue(queue, 0);
    }
    if (event) {
        // The caller's pointer is set only after the enqueue has succeeded; otherwise the event is
        // dropped and the pointer stays null.
        if (status == ZCL_STATUS_OK)
            *event_out = reinterpret_cast<cl_event>(event);
        else
            zcl_object_drop(&event->header);
    }
    // Reached on success and failure alike. The array has to last only through the enqueue call.
    zcl_wait_events_free(&waits);
    return status;
}

} // extern "C"
