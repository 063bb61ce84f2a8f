// Entry points of command queues and events: handle checks, the wait-list checks of markers, barriers and waits,
// and the hand-over to the queue and event runtime.
#include "cinstr_timeline.h"
#include "zcl_runtime.h"
#include "zclp_api.h"

namespace
{

// A cast without a check; the entry points call zclp_live on the handle before they use it.
zcl_command_queue *queue_of(cl_command_queue queue)
{
    return reinterpret_cast<zcl_command_queue *>(queue);
}

zcl_event *event_of(cl_event event)
{
    return reinterpret_cast<zcl_event *>(event);
}

cl_int cl_error(zcl_status status)
{
    return zcl_status_to_cl_error(status);
}

// Shared by both creation calls, which differ only in how they supply the properties. The context
// is judged before the device, so a call wrong in both reports CL_INVALID_CONTEXT.
cl_command_queue create_queue(cl_context context, cl_device_id device, const cl_queue_properties *properties,
                              cl_int *errcode_ret)
{
    if (!zclp_live(context, ZCL_OBJECT_CONTEXT))
        return zclp_fail<cl_command_queue>(errcode_ret, CL_INVALID_CONTEXT);
    if (!zclp_is_device(device))
        return zclp_fail<cl_command_queue>(errcode_ret, CL_INVALID_DEVICE);
    // Stays NULL unless the runtime stores a queue, so a failed creation returns a NULL handle
    // together with the error.
    zcl_command_queue *queue = nullptr;
    zcl_status status = zcl_command_queue_create(reinterpret_cast<zcl_context *>(context), zcl_device_of_handle(device),
                                                 properties, &queue);
    zclp_set_error(errcode_ret, cl_error(status));
    return reinterpret_cast<cl_command_queue>(queue);
}

zcl_context *queue_context(cl_command_queue queue)
{
    return zcl_object_context(queue);
}

// The events a wait names, after their count and list were found given: an entry that is not a live event is
// CL_INVALID_EVENT for the two wait entry points (not the wait-list error of a command), and every event must
// share one context.
cl_int check_waited_events(cl_uint num_events, const cl_event *event_list, zcl_context *context)
{
    cl_int error = zcl_validate_event_wait_list(num_events, event_list, context);
    // Just this one code is rewritten; CL_SUCCESS and other errors pass through as they are.
    return error == CL_INVALID_EVENT_WAIT_LIST ? CL_INVALID_EVENT : error;
}

// The common last step of the five marker and barrier entry points. It checks nothing, so queue
// and events must have been validated. `event` may be NULL when the caller wants none; `type`
// selects marker or barrier, and api_name identifies the entry point.
cl_int enqueue(cl_command_queue queue, cl_uint num_events, const cl_event *event_list, cl_event *event, uint32_t type,
              uint32_t api_name)
{
    return cl_error(zcl_enqueue_marker_or_barrier(queue_of(queue), num_events, event_list, event, type, api_name));
}

// A call that blocks the thread on a queue (flush, finish) is bracketed on the timeline.
template <typename Call> cl_int traced_queue_wait(cl_command_queue command_queue, uint32_t api_name, Call call)
{
    // With the timeline off, the call runs directly and no trace work is done.
    if (!cinstrp_timeline_enabled())
        return cl_error(call());
    // Fetched once, before the wait, so that the begin and end records carry the same pointer.
    const void *traced = zcl_command_queue_current(queue_of(command_queue));
    cinstrp_timeline_trace_api_wait_begin(api_name, traced);
    // The result is held rather than returned at once, so the end record is written for a failed
    // call too. An early return here would leave an open wait on the timeline.
    cl_int result = cl_error(call());
    cinstrp_timeline_trace_wait_end(traced);
    return result;
}

} // namespace

extern "C" {

CL_API_ENTRY cl_command_queue CL_API_CALL clCreateCommandQueue(cl_context context, cl_device_id device,
                                                               cl_command_queue_properties properties,
                                                               cl_int *errcode_ret)
{
    // Rewrites the old bit-field form as the key, value, 0 list that the newer call takes, so both
    // share one path. The array lives on this stack frame and is valid only until create_queue
    // returns.
    const cl_queue_properties list[] = {CL_QUEUE_PROPERTIES, properties, 0};
    return create_queue(context, device, list, errcode_ret);
}

CL_API_ENTRY cl_command_queue CL_API_CALL clCreateCommandQueueWithProperties(cl_context context, cl_device_id device,
                                                                             const cl_queue_properties *properties,
                                                                             cl_int *errcode_ret)
{
    // The caller's list goes on as given, NULL included; nothing at this level reads it.
    return create_queue(context, device, properties, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clRetainCommandQueue(cl_command_queue command_queue)
{
    if (!zclp_live(command_queue, ZCL_OBJECT_COMMAND_QUEUE))
        return CL_INVALID_COMMAND_QUEUE;
    return cl_error(zcl_command_queue_retain(queue_of(command_queue)));
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseCommandQueue(cl_command_queue command_queue)
{
    // The liveness test must come before the release, which works on the object behind the handle.
    if (!zclp_live(command_queue, ZCL_OBJECT_COMMAND_QUEUE))
        return CL_INVALID_COMMAND_QUEUE;
    return cl_error(zcl_command_queue_release(queue_of(command_queue)));
}

CL_API_ENTRY cl_int CL_API_CALL clGetCommandQueueInfo(cl_command_queue command_queue, cl_command_queue_info param_name,
                                                      size_t param_value_size, void *param_value,
                                                      size_t *param_value_size_ret)
{
    if (!zclp_live(command_queue, ZCL_OBJECT_COMMAND_QUEUE))
        return CL_INVALID_COMMAND_QUEUE;
    // Both ends are accepted. Unlike the program and kernel queries, the name is passed on
    // unchanged rather than made relative to the first.
    if (param_name < CL_QUEUE_CONTEXT || param_name > CL_QUEUE_SIZE)
        return CL_INVALID_VALUE;
    return cl_error(zcl_command_queue_get_info(queue_of(command_queue), param_name, param_value_size, param_value,
                                               param_value_size_ret));
}

CL_API_ENTRY cl_int CL_API_CALL clSetCommandQueueProperty(cl_command_queue command_queue,
                                                          cl_command_queue_properties properties, cl_bool enable,
                                                          cl_command_queue_properties *old_properties)
{
    if (!zclp_live(command_queue, ZCL_OBJECT_COMMAND_QUEUE))
        return CL_INVALID_COMMAND_QUEUE;
    // Only the low four bits are accepted as property bits at all: 0x10 is CL_INVALID_VALUE,
    // whatever the device supports.
    if (properties > 0xF)
        return CL_INVALID_VALUE;
    // Known bits must also be among those the queue's device reports for host queues. If it
    // reports 0x3, a request for 0x4 leaves 0x4 after masking and is refused, while 0x1 leaves 0.
    // The test applies to disabling as well as enabling.
    if (properties & ~queue_of(command_queue)->device->host_queue_properties)
        return CL_INVALID_QUEUE_PROPERTIES;
    return cl_error(zcl_command_queue_set_property(queue_of(command_queue), properties, enable, old_properties));
}

CL_API_ENTRY cl_int CL_API_CALL clFlush(cl_command_queue command_queue)
{
    if (!zclp_live(command_queue, ZCL_OBJECT_COMMAND_QUEUE))
        return CL_INVALID_COMMAND_QUEUE;
    // The flush is passed as a lambda so that traced_queue_wait can place it between the begin and
    // end records. The capture by reference is fine because it runs before this function returns.
    return traced_queue_wait(command_queue, CINSTR_TL_API_FLUSH, [&] { return zcl_flush(queue_of(command_queue)); });
}

CL_API_ENTRY cl_int CL_API_CALL clFinish(cl_command_queue command_queue)
{
    if (!zclp_live(command_queue, ZCL_OBJECT_COMMAND_QUEUE))
        return CL_INVALID_COMMAND_QUEUE;
    // Same bracket as clFlush under its own API name, so the two can be told apart on the
    // timeline.
    return traced_queue_wait(command_queue, CINSTR_TL_API_FINISH, [&] { return zcl_finish(queue_of(command_queue)); });
}

CL_API_ENTRY cl_event CL_API_CALL clCreateUserEvent(cl_context context, cl_int *errcode_ret)
{
    if (!zclp_live(context, ZCL_OBJECT_CONTEXT))
        return zclp_fail<cl_event>(errcode_ret, CL_INVALID_CONTEXT);
    // The event is NULL until the runtime stores one, and the error is set before the handle is
    // returned.
    zcl_event *event = nullptr;
    zclp_set_error(errcode_ret, cl_error(zcl_user_event_create(reinterpret_cast<zcl_context *>(context), &event)));
    return reinterpret_cast<cl_event>(event);
}

CL_API_ENTRY cl_int CL_API_CALL clRetainEvent(cl_event event)
{
    if (!zclp_live(event, ZCL_OBJECT_EVENT))
        return CL_INVALID_EVENT;
    return cl_error(zcl_event_retain(event_of(event)));
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseEvent(cl_event event)
{
    if (!zclp_live(event, ZCL_OBJECT_EVENT))
        return CL_INVALID_EVENT;
    return cl_error(zcl_event_release(event_of(event)));
}

CL_API_ENTRY cl_int CL_API_CALL clSetUserEventStatus(cl_event event, cl_int execution_status)
{
    // The order matters: command_type is read only once the handle is known to be live. An event
    // that belongs to a queued command is refused with the same code as a dead handle, because its
    // status is not the application's to set.
    if (!zclp_live(event, ZCL_OBJECT_EVENT) || event_of(event)->command_type != ZCL_COMMAND_USER)
        return CL_INVALID_EVENT;
    // Zero, which is CL_COMPLETE, and negative error codes are allowed. Positive values such as
    // CL_SUBMITTED (2) are states an application cannot assign.
    if (execution_status > 0)
        return CL_INVALID_VALUE;
    return cl_error(zcl_user_event_set_status(event_of(event), execution_status));
}

CL_API_ENTRY cl_int CL_API_CALL clSetEventCallback(cl_event event, cl_int command_exec_callback_type,
                                                   void(CL_CALLBACK *pfn_notify)(cl_event, cl_int, void *),
                                                   void *user_data)
{
    if (!zclp_live(event, ZCL_OBJECT_EVENT))
        return CL_INVALID_EVENT;
    // Leaves 0, 1 and 2, which are CL_COMPLETE, CL_RUNNING and CL_SUBMITTED. CL_QUEUED (3) is
    // refused, and so is a missing function.
    if (command_exec_callback_type >= 3 || command_exec_callback_type < 0 || !pfn_notify)
        return CL_INVALID_VALUE;
    return cl_error(zcl_event_set_callback(event_of(event), command_exec_callback_type, pfn_notify, user_data));
}

CL_API_ENTRY cl_int CL_API_CALL clGetEventInfo(cl_event event, cl_event_info param_name, size_t param_value_size,
                                               void *param_value, size_t *param_value_size_ret)
{
    if (!zclp_live(event, ZCL_OBJECT_EVENT))
        return CL_INVALID_EVENT;
    // The event names form one consecutive block, so a check of both ends covers them; the name
    // goes on unchanged.
    if (param_name < CL_EVENT_COMMAND_QUEUE || param_name > CL_EVENT_CONTEXT)
        return CL_INVALID_VALUE;
    return cl_error(
        zcl_event_get_info(event_of(event), param_name, param_value_size, param_value, param_value_size_ret));
}

CL_API_ENTRY cl_int CL_API_CALL clGetEventProfilingInfo(cl_event event, cl_profiling_info param_name,
                                                        size_t param_value_size, void *param_value,
                                                        size_t *param_value_size_ret)
{
    if (!zclp_live(event, ZCL_OBJECT_EVENT))
        return CL_INVALID_EVENT;
    // Accepts the queued, submit, start and end times. Whether the event has profiling data is
    // left to the runtime's status.
    if (param_name < CL_PROFILING_COMMAND_QUEUED || param_name > CL_PROFILING_COMMAND_END)
        return CL_INVALID_VALUE;
    return cl_error(zcl_event_get_profiling_info(event_of(event), param_name, param_value_size, param_value,
                                                 param_value_size_ret));
}

CL_API_ENTRY cl_int CL_API_CALL clWaitForEvents(cl_uint num_events, const cl_event *event_list)
{
    // There is no queue or context handle to check here, so the list comes first. This also gives
    // check_waited_events the non-empty list it relies on.
    if (num_events == 0 || !event_list)
        return CL_INVALID_VALUE;
    // No context is passed because the call names none, unlike clEnqueueWaitForEvents, which
    // passes its queue's.
    cl_int error = check_waited_events(num_events, event_list, nullptr);
    if (error != CL_SUCCESS)
        return error;
    // A wait on no one queue: its end names none.
    if (!cinstrp_timeline_enabled())
        return cl_error(zcl_wait_for_events(num_events, event_list));
    // Opens the record with the plain API call trace instead of the queue wait used by flush and
    // finish, as there is no queue to name.
    cinstrp_timeline_trace_api_call(CINSTR_TL_API_WAITFOREVENTS);
    // Stored first so that the end record is written even when the wait fails; the error is
    // returned afterwards.
    error = cl_error(zcl_wait_for_events(num_events, event_list));
    cinstrp_timeline_trace_wait_end(nullptr);
    return error;
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueMarkerWithWaitList(cl_command_queue command_queue,
                                                            cl_uint num_events_in_wait_list,
                                                            const cl_event *event_wait_list, cl_event *event)
{
    if (!zclp_live(command_queue, ZCL_OBJECT_COMMAND_QUEUE))
        return CL_INVALID_COMMAND_QUEUE;
    // The queue has to be live by now because its context is what the events are checked against.
    // Errors keep their wait-list form here, without the rewriting that check_waited_events does.
    cl_int error = zcl_validate_event_wait_list(num_events_in_wait_list, event_wait_list, queue_context(command_queue));
    return error != CL_SUCCESS ? error
                               : enqueue(command_queue, num_events_in_wait_list, event_wait_list, event,
                                         ZCL_COMMAND_MARKER, CINSTR_TL_API_MARKERWITHWAITLIST);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueBarrierWithWaitList(cl_command_queue command_queue,
                                                             cl_uint num_events_in_wait_list,
                                                             const cl_event *event_wait_list, cl_event *event)
{
    if (!zclp_live(command_queue, ZCL_OBJECT_COMMAND_QUEUE))
        return CL_INVALID_COMMAND_QUEUE;
    // The same checks as the marker call; the two differ in the command type and API name they
    // hand to enqueue.
    cl_int error = zcl_validate_event_wait_list(num_events_in_wait_list, event_wait_list, queue_context(command_queue));
    return error != CL_SUCCESS ? error
                               : enqueue(command_queue, num_events_in_wait_list, event_wait_list, event,
                                         ZCL_COMMAND_BARRIER, CINSTR_TL_API_BARRIERWITHWAITLIST);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueMarker(cl_command_queue command_queue, cl_event *event)
{
    if (!zclp_live(command_queue, ZCL_OBJECT_COMMAND_QUEUE))
        return CL_INVALID_COMMAND_QUEUE;
    // This form demands an event pointer, while clEnqueueMarkerWithWaitList passes a NULL one on.
    if (!event)
        return CL_INVALID_VALUE;
    return enqueue(command_queue, 0, nullptr, event, ZCL_COMMAND_MARKER, CINSTR_TL_API_MARKER);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueWaitForEvents(cl_command_queue command_queue, cl_uint num_events,
                                                       const cl_event *event_list)
{
    if (!zclp_live(command_queue, ZCL_OBJECT_COMMAND_QUEUE))
        return CL_INVALID_COMMAND_QUEUE;
    // An empty list is an error here, although clEnqueueBarrierWithWaitList leaves that case to
    // the wait-list validation.
    if (num_events == 0 || !event_list)
        return CL_INVALID_VALUE;
    cl_int error = check_waited_events(num_events, event_list, queue_context(command_queue));
    // Implemented as a barrier with a wait list and no returned event. The calling thread does not
    // wait on the events in this function; it enqueues a command that depends on them.
    return error != CL_SUCCESS ? error
                               : enqueue(command_queue, num_events, event_list, nullptr, ZCL_COMMAND_BARRIER,
                                         CINSTR_TL_API_ENQUEUE_WAITFOREVENTS);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueBarrier(cl_command_queue command_queue)
{
    if (!zclp_live(command_queue, ZCL_OBJECT_COMMAND_QUEUE))
        return CL_INVALID_COMMAND_QUEUE;
    // A barrier with neither a wait list nor a returned event, so a live queue is the one thing to
    // check.
    return enqueue(command_queue, 0, nullptr, nullptr, ZCL_COMMAND_BARRIER, CINSTR_TL_API_BARRIER);
}

} // extern "C"
