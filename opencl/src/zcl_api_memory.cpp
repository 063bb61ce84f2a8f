// Entry points of memory objects, images, shared virtual memory and memory commands: handle
// checks, retain and release, and the complete argument checks of the SVM commands. The memory runtime
// joins in a later step of the build; until then these entry points end after their checks.
#include <stdint.h>

#include "zclp_api.h"

namespace
{

cl_mem create_in_context(cl_context context, cl_int *errcode_ret)
{
    return zclp_fail<cl_mem>(errcode_ret,
                             zclp_live(context, ZCL_OBJECT_CONTEXT) ? zclp_not_built() : CL_INVALID_CONTEXT);
}

bool live_mem(const void *handle)
{
    return zclp_live(handle, ZCL_OBJECT_MEM);
}

bool live_queue(const void *handle)
{
    return zclp_live(handle, ZCL_OBJECT_COMMAND_QUEUE);
}

// An entry point on a queue and then one memory object.
cl_int queue_and_mem(cl_command_queue queue, cl_mem mem)
{
    if (!live_queue(queue))
        return CL_INVALID_COMMAND_QUEUE;
    if (!live_mem(mem))
        return CL_INVALID_MEM_OBJECT;
    return zclp_not_built();
}

cl_int queue_and_two_mems(cl_command_queue queue, cl_mem first, cl_mem second)
{
    if (!live_queue(queue))
        return CL_INVALID_COMMAND_QUEUE;
    if (!live_mem(first) || !live_mem(second))
        return CL_INVALID_MEM_OBJECT;
    return zclp_not_built();
}

// The checks every SVM command makes after its own: a live queue and a wait list of its context; map and
// unmap also need the queue's context to be live.
cl_int svm_enqueue_checks(cl_command_queue queue, cl_uint num_events, const cl_event *events, bool needs_context)
{
    if (!live_queue(queue))
        return CL_INVALID_COMMAND_QUEUE;
    zcl_context *context = zcl_object_context(queue);
    if (needs_context && !zclp_live(context, ZCL_OBJECT_CONTEXT))
        return CL_INVALID_CONTEXT;
    cl_int error = zcl_validate_event_wait_list(num_events, events, context);
    return error != CL_SUCCESS ? error : zclp_not_built();
}

bool is_power_of_two(size_t value)
{
    return value && !(value & (value - 1));
}

bool ranges_overlap(uintptr_t a, uintptr_t b, size_t size)
{
    return a < b ? b - a < size : a - b < size;
}

} // namespace

extern "C" {

// ---- Buffers, sub-buffers, pipes, imported memory ------------------------------------------------------

CL_API_ENTRY cl_mem CL_API_CALL clCreateBuffer(cl_context context, cl_mem_flags flags, size_t size, void *host_ptr,
                                               cl_int *errcode_ret)
{
    return create_in_context(context, errcode_ret);
}

CL_API_ENTRY cl_mem CL_API_CALL clCreateSubBuffer(cl_mem buffer, cl_mem_flags flags,
                                                  cl_buffer_create_type buffer_create_type,
                                                  const void *buffer_create_info, cl_int *errcode_ret)
{
    return zclp_fail<cl_mem>(errcode_ret, live_mem(buffer) ? zclp_not_built() : CL_INVALID_MEM_OBJECT);
}

CL_API_ENTRY cl_mem CL_API_CALL clCreatePipe(cl_context context, cl_mem_flags flags, cl_uint pipe_packet_size,
                                             cl_uint pipe_max_packets, const cl_pipe_properties *properties,
                                             cl_int *errcode_ret)
{
    return create_in_context(context, errcode_ret);
}

cl_mem CL_API_CALL clImportMemoryZOV(cl_context context, cl_mem_flags flags, const cl_import_properties_zov *properties,
                                     void *memory, size_t size, cl_int *errcode_ret)
{
    return create_in_context(context, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clRetainMemObject(cl_mem memobj)
{
    if (!live_mem(memobj))
        return CL_INVALID_MEM_OBJECT;
    return zcl_status_to_cl_error(zcl_mem_retain(reinterpret_cast<zcl_mem *>(memobj)));
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseMemObject(cl_mem memobj)
{
    if (!live_mem(memobj))
        return CL_INVALID_MEM_OBJECT;
    return zcl_status_to_cl_error(zcl_mem_release(reinterpret_cast<zcl_mem *>(memobj)));
}

CL_API_ENTRY cl_int CL_API_CALL clSetMemObjectDestructorCallback(cl_mem memobj,
                                                                 void(CL_CALLBACK *pfn_notify)(cl_mem, void *),
                                                                 void *user_data)
{
    if (!live_mem(memobj))
        return CL_INVALID_MEM_OBJECT;
    if (!pfn_notify)
        return CL_INVALID_VALUE;
    return zclp_not_built();
}

CL_API_ENTRY cl_int CL_API_CALL clGetMemObjectInfo(cl_mem memobj, cl_mem_info param_name, size_t param_value_size,
                                                   void *param_value, size_t *param_value_size_ret)
{
    return live_mem(memobj) ? zclp_not_built() : CL_INVALID_MEM_OBJECT;
}

CL_API_ENTRY cl_int CL_API_CALL clGetPipeInfo(cl_mem pipe, cl_pipe_info param_name, size_t param_value_size,
                                              void *param_value, size_t *param_value_size_ret)
{
    return live_mem(pipe) ? zclp_not_built() : CL_INVALID_MEM_OBJECT;
}

// ---- Images ----------------------------------------------------------------------------------------

CL_API_ENTRY cl_mem CL_API_CALL clCreateImage(cl_context context, cl_mem_flags flags,
                                              const cl_image_format *image_format, const cl_image_desc *image_desc,
                                              void *host_ptr, cl_int *errcode_ret)
{
    return create_in_context(context, errcode_ret);
}

CL_API_ENTRY cl_mem CL_API_CALL clCreateImage2D(cl_context context, cl_mem_flags flags,
                                                const cl_image_format *image_format, size_t image_width,
                                                size_t image_height, size_t image_row_pitch, void *host_ptr,
                                                cl_int *errcode_ret)
{
    cl_image_desc desc = {};
    desc.image_type = CL_MEM_OBJECT_IMAGE2D;
    desc.image_width = image_width;
    desc.image_height = image_height;
    desc.image_depth = 1;
    desc.image_array_size = 1;
    desc.image_row_pitch = image_row_pitch;
    return clCreateImage(context, flags, image_format, &desc, host_ptr, errcode_ret);
}

CL_API_ENTRY cl_mem CL_API_CALL clCreateImage3D(cl_context context, cl_mem_flags flags,
                                                const cl_image_format *image_format, size_t image_width,
                                                size_t image_height, size_t image_depth, size_t image_row_pitch,
                                                size_t image_slice_pitch, void *host_ptr, cl_int *errcode_ret)
{
    cl_image_desc desc = {};
    desc.image_type = CL_MEM_OBJECT_IMAGE3D;
    desc.image_width = image_width;
    desc.image_height = image_height;
    desc.image_depth = image_depth;
    desc.image_array_size = 1;
    desc.image_row_pitch = image_row_pitch;
    desc.image_slice_pitch = image_slice_pitch;
    return clCreateImage(context, flags, image_format, &desc, host_ptr, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clGetSupportedImageFormats(cl_context context, cl_mem_flags flags,
                                                           cl_mem_object_type image_type, cl_uint num_entries,
                                                           cl_image_format *image_formats, cl_uint *num_image_formats)
{
    return zclp_live(context, ZCL_OBJECT_CONTEXT) ? zclp_not_built() : CL_INVALID_CONTEXT;
}

CL_API_ENTRY cl_int CL_API_CALL clGetImageInfo(cl_mem image, cl_image_info param_name, size_t param_value_size,
                                               void *param_value, size_t *param_value_size_ret)
{
    return live_mem(image) ? zclp_not_built() : CL_INVALID_MEM_OBJECT;
}

// ---- Shared virtual memory ------------------------------------------------------------------------------

CL_API_ENTRY void *CL_API_CALL clSVMAlloc(cl_context context, cl_svm_mem_flags flags, size_t size, cl_uint alignment)
{
    // Without the allocation runtime every request yields no allocation, as a refused one does.
    return nullptr;
}

void *CL_API_CALL clSVMAllocZOV(cl_context context, cl_svm_mem_flags flags, size_t size, cl_uint alignment)
{
    return clSVMAlloc(context, flags, size, alignment);
}

CL_API_ENTRY void CL_API_CALL clSVMFree(cl_context context, void *svm_pointer)
{
    // No allocation can have been made, so there is nothing to free.
}

void CL_API_CALL clSVMFreeZOV(cl_context context, void *svm_pointer)
{
    clSVMFree(context, svm_pointer);
}

CL_API_ENTRY cl_int CL_API_CALL
clEnqueueSVMFree(cl_command_queue command_queue, cl_uint num_svm_pointers, void *svm_pointers[],
                 void(CL_CALLBACK *pfn_free_func)(cl_command_queue, cl_uint, void *[], void *), void *user_data,
                 cl_uint num_events_in_wait_list, const cl_event *event_wait_list, cl_event *event)
{
    if (num_svm_pointers == 0 || !svm_pointers)
        return CL_INVALID_VALUE;
    for (cl_uint i = 0; i < num_svm_pointers; ++i)
        if (!svm_pointers[i])
            return CL_INVALID_VALUE;
    return svm_enqueue_checks(command_queue, num_events_in_wait_list, event_wait_list, false);
}

cl_int CL_API_CALL clEnqueueSVMFreeZOV(cl_command_queue command_queue, cl_uint num_svm_pointers, void *svm_pointers[],
                                       cl_svm_free_callback_zov pfn_free_func, void *user_data,
                                       cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                       cl_event *event)
{
    return clEnqueueSVMFree(command_queue, num_svm_pointers, svm_pointers, pfn_free_func, user_data,
                            num_events_in_wait_list, event_wait_list, event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueSVMMemcpy(cl_command_queue command_queue, cl_bool blocking_copy, void *dst_ptr,
                                                   const void *src_ptr, size_t size, cl_uint num_events_in_wait_list,
                                                   const cl_event *event_wait_list, cl_event *event)
{
    if (size == 0 || !src_ptr || !dst_ptr)
        return CL_INVALID_VALUE;
    if (ranges_overlap(reinterpret_cast<uintptr_t>(dst_ptr), reinterpret_cast<uintptr_t>(src_ptr), size))
        return CL_MEM_COPY_OVERLAP;
    return svm_enqueue_checks(command_queue, num_events_in_wait_list, event_wait_list, false);
}

cl_int CL_API_CALL clEnqueueSVMMemcpyZOV(cl_command_queue command_queue, cl_bool blocking_copy, void *dst_ptr,
                                         const void *src_ptr, size_t size, cl_uint num_events_in_wait_list,
                                         const cl_event *event_wait_list, cl_event *event)
{
    return clEnqueueSVMMemcpy(command_queue, blocking_copy, dst_ptr, src_ptr, size, num_events_in_wait_list,
                              event_wait_list, event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueSVMMemFill(cl_command_queue command_queue, void *svm_ptr, const void *pattern,
                                                    size_t pattern_size, size_t size, cl_uint num_events_in_wait_list,
                                                    const cl_event *event_wait_list, cl_event *event)
{
    if (!pattern || !is_power_of_two(pattern_size) || pattern_size > 128 || !svm_ptr ||
        reinterpret_cast<uintptr_t>(svm_ptr) % pattern_size != 0 || size == 0 || size % pattern_size != 0)
        return CL_INVALID_VALUE;
    return svm_enqueue_checks(command_queue, num_events_in_wait_list, event_wait_list, false);
}

cl_int CL_API_CALL clEnqueueSVMMemFillZOV(cl_command_queue command_queue, void *svm_ptr, const void *pattern,
                                          size_t pattern_size, size_t size, cl_uint num_events_in_wait_list,
                                          const cl_event *event_wait_list, cl_event *event)
{
    return clEnqueueSVMMemFill(command_queue, svm_ptr, pattern, pattern_size, size, num_events_in_wait_list,
                               event_wait_list, event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueSVMMap(cl_command_queue command_queue, cl_bool blocking_map,
                                                cl_map_flags flags, void *svm_ptr, size_t size,
                                                cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                cl_event *event)
{
    cl_map_flags effective;
    if (!svm_ptr || size == 0 || zcl_check_map_flags(flags, &effective))
        return CL_INVALID_VALUE;
    return svm_enqueue_checks(command_queue, num_events_in_wait_list, event_wait_list, true);
}

cl_int CL_API_CALL clEnqueueSVMMapZOV(cl_command_queue command_queue, cl_bool blocking_map, cl_map_flags flags,
                                      void *svm_ptr, size_t size, cl_uint num_events_in_wait_list,
                                      const cl_event *event_wait_list, cl_event *event)
{
    return clEnqueueSVMMap(command_queue, blocking_map, flags, svm_ptr, size, num_events_in_wait_list, event_wait_list,
                           event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueSVMUnmap(cl_command_queue command_queue, void *svm_ptr,
                                                  cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                  cl_event *event)
{
    if (!svm_ptr)
        return CL_INVALID_VALUE;
    return svm_enqueue_checks(command_queue, num_events_in_wait_list, event_wait_list, true);
}

cl_int CL_API_CALL clEnqueueSVMUnmapZOV(cl_command_queue command_queue, void *svm_ptr, cl_uint num_events_in_wait_list,
                                        const cl_event *event_wait_list, cl_event *event)
{
    return clEnqueueSVMUnmap(command_queue, svm_ptr, num_events_in_wait_list, event_wait_list, event);
}

// ---- Memory commands ---------------------------------------------------------------------------------

CL_API_ENTRY cl_int CL_API_CALL clEnqueueReadBuffer(cl_command_queue command_queue, cl_mem buffer,
                                                    cl_bool blocking_read, size_t offset, size_t size, void *ptr,
                                                    cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                    cl_event *event)
{
    return queue_and_mem(command_queue, buffer);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueWriteBuffer(cl_command_queue command_queue, cl_mem buffer,
                                                     cl_bool blocking_write, size_t offset, size_t size,
                                                     const void *ptr, cl_uint num_events_in_wait_list,
                                                     const cl_event *event_wait_list, cl_event *event)
{
    return queue_and_mem(command_queue, buffer);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueReadBufferRect(cl_command_queue command_queue, cl_mem buffer,
                                                        cl_bool blocking_read, const size_t *buffer_origin,
                                                        const size_t *host_origin, const size_t *region,
                                                        size_t buffer_row_pitch, size_t buffer_slice_pitch,
                                                        size_t host_row_pitch, size_t host_slice_pitch, void *ptr,
                                                        cl_uint num_events_in_wait_list,
                                                        const cl_event *event_wait_list, cl_event *event)
{
    return queue_and_mem(command_queue, buffer);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueWriteBufferRect(cl_command_queue command_queue, cl_mem buffer,
                                                         cl_bool blocking_write, const size_t *buffer_origin,
                                                         const size_t *host_origin, const size_t *region,
                                                         size_t buffer_row_pitch, size_t buffer_slice_pitch,
                                                         size_t host_row_pitch, size_t host_slice_pitch,
                                                         const void *ptr, cl_uint num_events_in_wait_list,
                                                         const cl_event *event_wait_list, cl_event *event)
{
    return queue_and_mem(command_queue, buffer);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueFillBuffer(cl_command_queue command_queue, cl_mem buffer, const void *pattern,
                                                    size_t pattern_size, size_t offset, size_t size,
                                                    cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                    cl_event *event)
{
    return queue_and_mem(command_queue, buffer);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueCopyBuffer(cl_command_queue command_queue, cl_mem src_buffer,
                                                    cl_mem dst_buffer, size_t src_offset, size_t dst_offset,
                                                    size_t size, cl_uint num_events_in_wait_list,
                                                    const cl_event *event_wait_list, cl_event *event)
{
    return queue_and_two_mems(command_queue, src_buffer, dst_buffer);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueCopyBufferRect(
    cl_command_queue command_queue, cl_mem src_buffer, cl_mem dst_buffer, const size_t *src_origin,
    const size_t *dst_origin, const size_t *region, size_t src_row_pitch, size_t src_slice_pitch, size_t dst_row_pitch,
    size_t dst_slice_pitch, cl_uint num_events_in_wait_list, const cl_event *event_wait_list, cl_event *event)
{
    return queue_and_two_mems(command_queue, src_buffer, dst_buffer);
}

CL_API_ENTRY void *CL_API_CALL clEnqueueMapBuffer(cl_command_queue command_queue, cl_mem buffer, cl_bool blocking_map,
                                                  cl_map_flags map_flags, size_t offset, size_t size,
                                                  cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                  cl_event *event, cl_int *errcode_ret)
{
    return zclp_fail<void *>(errcode_ret, queue_and_mem(command_queue, buffer));
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueUnmapMemObject(cl_command_queue command_queue, cl_mem memobj, void *mapped_ptr,
                                                        cl_uint num_events_in_wait_list,
                                                        const cl_event *event_wait_list, cl_event *event)
{
    return queue_and_mem(command_queue, memobj);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueMigrateMemObjects(cl_command_queue command_queue, cl_uint num_mem_objects,
                                                           const cl_mem *mem_objects, cl_mem_migration_flags flags,
                                                           cl_uint num_events_in_wait_list,
                                                           const cl_event *event_wait_list, cl_event *event)
{
    if (!live_queue(command_queue))
        return CL_INVALID_COMMAND_QUEUE;
    if (num_mem_objects == 0 || !mem_objects)
        return CL_INVALID_VALUE;
    if (flags & ~cl_mem_migration_flags(CL_MIGRATE_MEM_OBJECT_HOST | CL_MIGRATE_MEM_OBJECT_CONTENT_UNDEFINED))
        return CL_INVALID_VALUE;
    zcl_context *context = zcl_object_context(command_queue);
    for (cl_uint i = 0; i < num_mem_objects; ++i) {
        if (!live_mem(mem_objects[i]))
            return CL_INVALID_MEM_OBJECT;
        if (zcl_object_context(mem_objects[i]) != context)
            return CL_INVALID_CONTEXT;
    }
    cl_int error = zcl_validate_event_wait_list(num_events_in_wait_list, event_wait_list, context);
    return error != CL_SUCCESS ? error : zclp_not_built();
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueReadImage(cl_command_queue command_queue, cl_mem image, cl_bool blocking_read,
                                                   const size_t *origin, const size_t *region, size_t row_pitch,
                                                   size_t slice_pitch, void *ptr, cl_uint num_events_in_wait_list,
                                                   const cl_event *event_wait_list, cl_event *event)
{
    return queue_and_mem(command_queue, image);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueWriteImage(cl_command_queue command_queue, cl_mem image,
                                                    cl_bool blocking_write, const size_t *origin, const size_t *region,
                                                    size_t input_row_pitch, size_t input_slice_pitch, const void *ptr,
                                                    cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                    cl_event *event)
{
    return queue_and_mem(command_queue, image);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueFillImage(cl_command_queue command_queue, cl_mem image, const void *fill_color,
                                                   const size_t *origin, const size_t *region,
                                                   cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                   cl_event *event)
{
    return queue_and_mem(command_queue, image);
}

// The image commands that test the device's image support first pass that test on this device, which
// supports images.
CL_API_ENTRY cl_int CL_API_CALL clEnqueueCopyImage(cl_command_queue command_queue, cl_mem src_image, cl_mem dst_image,
                                                   const size_t *src_origin, const size_t *dst_origin,
                                                   const size_t *region, cl_uint num_events_in_wait_list,
                                                   const cl_event *event_wait_list, cl_event *event)
{
    return queue_and_two_mems(command_queue, src_image, dst_image);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueCopyImageToBuffer(cl_command_queue command_queue, cl_mem src_image,
                                                           cl_mem dst_buffer, const size_t *src_origin,
                                                           const size_t *region, size_t dst_offset,
                                                           cl_uint num_events_in_wait_list,
                                                           const cl_event *event_wait_list, cl_event *event)
{
    return queue_and_two_mems(command_queue, src_image, dst_buffer);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueCopyBufferToImage(cl_command_queue command_queue, cl_mem src_buffer,
                                                           cl_mem dst_image, size_t src_offset,
                                                           const size_t *dst_origin, const size_t *region,
                                                           cl_uint num_events_in_wait_list,
                                                           const cl_event *event_wait_list, cl_event *event)
{
    return queue_and_two_mems(command_queue, src_buffer, dst_image);
}

CL_API_ENTRY void *CL_API_CALL clEnqueueMapImage(cl_command_queue command_queue, cl_mem image, cl_bool blocking_map,
                                                 cl_map_flags map_flags, const size_t *origin, const size_t *region,
                                                 size_t *image_row_pitch, size_t *image_slice_pitch,
                                                 cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                 cl_event *event, cl_int *errcode_ret)
{
    return zclp_fail<void *>(errcode_ret, queue_and_mem(command_queue, image));
}

} // extern "C"
