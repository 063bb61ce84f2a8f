// Entry points of command queues and events: their handle checks, retain and release of events, and the
// wait-list checks of markers, barriers and waits. The queue and event runtime joins in a later step of
// the build; until then these entry points end after their checks.
#include "zclp_api.h"

namespace
{

cl_command_queue create_queue(cl_context context, cl_device_id device, cl_int *errcode_ret)
{
    cl_int error;
    if (!zclp_live(context, ZCL_OBJECT_CONTEXT))
        error = CL_INVALID_CONTEXT;
    else if (!zclp_is_device(device))
        error = CL_INVALID_DEVICE;
    else
        error = zclp_not_built();
    zclp_set_error(errcode_ret, error);
    return nullptr;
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
    return error == CL_INVALID_EVENT_WAIT_LIST ? CL_INVALID_EVENT : error;
}

} // namespace

extern "C" {

CL_API_ENTRY cl_command_queue CL_API_CALL clCreateCommandQueue(cl_context context, cl_device_id device,
                                                               cl_command_queue_properties properties,
                                                               cl_int *errcode_ret)
{
    return create_queue(context, device, errcode_ret);
}

CL_API_ENTRY cl_command_queue CL_API_CALL clCreateCommandQueueWithProperties(cl_context context, cl_device_id device,
                                                                             const cl_queue_properties *properties,
                                                                             cl_int *errcode_ret)
{
    return create_queue(context, device, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clRetainCommandQueue(cl_command_queue command_queue)
{
    if (!zclp_live(command_queue, ZCL_OBJECT_COMMAND_QUEUE))
        return CL_INVALID_COMMAND_QUEUE;
    return zcl_status_to_cl_error(zcl_command_queue_retain(reinterpret_cast<zcl_command_queue *>(command_queue)));
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseCommandQueue(cl_command_queue command_queue)
{
    // Releasing a queue flushes it first, which needs the queue runtime.
    if (!zclp_live(command_queue, ZCL_OBJECT_COMMAND_QUEUE))
        return CL_INVALID_COMMAND_QUEUE;
    return zclp_not_built();
}

CL_API_ENTRY cl_int CL_API_CALL clGetCommandQueueInfo(cl_command_queue command_queue, cl_command_queue_info param_name,
                                                      size_t param_value_size, void *param_value,
                                                      size_t *param_value_size_ret)
{
    if (!zclp_live(command_queue, ZCL_OBJECT_COMMAND_QUEUE))
        return CL_INVALID_COMMAND_QUEUE;
    return zclp_not_built();
}

CL_API_ENTRY cl_int CL_API_CALL clSetCommandQueueProperty(cl_command_queue command_queue,
                                                          cl_command_queue_properties properties, cl_bool enable,
                                                          cl_command_queue_properties *old_properties)
{
    if (!zclp_live(command_queue, ZCL_OBJECT_COMMAND_QUEUE))
        return CL_INVALID_COMMAND_QUEUE;
    return zclp_not_built();
}

CL_API_ENTRY cl_int CL_API_CALL clFlush(cl_command_queue command_queue)
{
    if (!zclp_live(command_queue, ZCL_OBJECT_COMMAND_QUEUE))
        return CL_INVALID_COMMAND_QUEUE;
    return zclp_not_built();
}

CL_API_ENTRY cl_int CL_API_CALL clFinish(cl_command_queue command_queue)
{
    if (!zclp_live(command_queue, ZCL_OBJECT_COMMAND_QUEUE))
        return CL_INVALID_COMMAND_QUEUE;
    return zclp_not_built();
}

CL_API_ENTRY cl_event CL_API_CALL clCreateUserEvent(cl_context context, cl_int *errcode_ret)
{
    zclp_set_error(errcode_ret, zclp_live(context, ZCL_OBJECT_CONTEXT) ? zclp_not_built() : CL_INVALID_CONTEXT);
    return nullptr;
}

CL_API_ENTRY cl_int CL_API_CALL clRetainEvent(cl_event event)
{
    if (!zclp_live(event, ZCL_OBJECT_EVENT))
        return CL_INVALID_EVENT;
    return zcl_status_to_cl_error(zcl_event_retain(reinterpret_cast<zcl_event *>(event)));
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseEvent(cl_event event)
{
    if (!zclp_live(event, ZCL_OBJECT_EVENT))
        return CL_INVALID_EVENT;
    return zcl_status_to_cl_error(zcl_event_release(reinterpret_cast<zcl_event *>(event)));
}

CL_API_ENTRY cl_int CL_API_CALL clSetUserEventStatus(cl_event event, cl_int execution_status)
{
    if (!zclp_live(event, ZCL_OBJECT_EVENT))
        return CL_INVALID_EVENT;
    return zclp_not_built();
}

CL_API_ENTRY cl_int CL_API_CALL clSetEventCallback(cl_event event, cl_int command_exec_callback_type,
                                                   void(CL_CALLBACK *pfn_notify)(cl_event, cl_int, void *),
                                                   void *user_data)
{
    if (!zclp_live(event, ZCL_OBJECT_EVENT))
        return CL_INVALID_EVENT;
    if (command_exec_callback_type >= 3 || command_exec_callback_type < 0 || !pfn_notify)
        return CL_INVALID_VALUE;
    return zclp_not_built();
}

CL_API_ENTRY cl_int CL_API_CALL clGetEventInfo(cl_event event, cl_event_info param_name, size_t param_value_size,
                                               void *param_value, size_t *param_value_size_ret)
{
    if (!zclp_live(event, ZCL_OBJECT_EVENT))
        return CL_INVALID_EVENT;
    return zclp_not_built();
}

CL_API_ENTRY cl_int CL_API_CALL clGetEventProfilingInfo(cl_event event, cl_profiling_info param_name,
                                                        size_t param_value_size, void *param_value,
                                                        size_t *param_value_size_ret)
{
    if (!zclp_live(event, ZCL_OBJECT_EVENT))
        return CL_INVALID_EVENT;
    return zclp_not_built();
}

CL_API_ENTRY cl_int CL_API_CALL clWaitForEvents(cl_uint num_events, const cl_event *event_list)
{
    if (num_events == 0 || !event_list)
        return CL_INVALID_VALUE;
    cl_int error = check_waited_events(num_events, event_list, nullptr);
    return error != CL_SUCCESS ? error : zclp_not_built();
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueMarkerWithWaitList(cl_command_queue command_queue,
                                                            cl_uint num_events_in_wait_list,
                                                            const cl_event *event_wait_list, cl_event *event)
{
    if (!zclp_live(command_queue, ZCL_OBJECT_COMMAND_QUEUE))
        return CL_INVALID_COMMAND_QUEUE;
    cl_int error = zcl_validate_event_wait_list(num_events_in_wait_list, event_wait_list, queue_context(command_queue));
    return error != CL_SUCCESS ? error : zclp_not_built();
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueBarrierWithWaitList(cl_command_queue command_queue,
                                                             cl_uint num_events_in_wait_list,
                                                             const cl_event *event_wait_list, cl_event *event)
{
    if (!zclp_live(command_queue, ZCL_OBJECT_COMMAND_QUEUE))
        return CL_INVALID_COMMAND_QUEUE;
    cl_int error = zcl_validate_event_wait_list(num_events_in_wait_list, event_wait_list, queue_context(command_queue));
    return error != CL_SUCCESS ? error : zclp_not_built();
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueMarker(cl_command_queue command_queue, cl_event *event)
{
    if (!zclp_live(command_queue, ZCL_OBJECT_COMMAND_QUEUE))
        return CL_INVALID_COMMAND_QUEUE;
    if (!event)
        return CL_INVALID_VALUE;
    return zclp_not_built();
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueWaitForEvents(cl_command_queue command_queue, cl_uint num_events,
                                                       const cl_event *event_list)
{
    if (!zclp_live(command_queue, ZCL_OBJECT_COMMAND_QUEUE))
        return CL_INVALID_COMMAND_QUEUE;
    if (num_events == 0 || !event_list)
        return CL_INVALID_VALUE;
    cl_int error = check_waited_events(num_events, event_list, queue_context(command_queue));
    return error != CL_SUCCESS ? error : zclp_not_built();
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueBarrier(cl_command_queue command_queue)
{
    if (!zclp_live(command_queue, ZCL_OBJECT_COMMAND_QUEUE))
        return CL_INVALID_COMMAND_QUEUE;
    return zclp_not_built();
}

} // extern "C"
