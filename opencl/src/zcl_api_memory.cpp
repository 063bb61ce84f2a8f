// Entry points of memory objects, images, shared virtual memory and memory commands: every check in its order,
// then the runtime function of the entry point. The two fills launch kernels of the built-in fill program, which
// comes with programs; after their checks they refuse.
#include <stdint.h>

#include "cctx_context.h"
#include "zcl_enqueue_kernel.h"
#include "zcl_mem.h"
#include "zclp_api.h"

namespace
{

// A plain cast that tests nothing. The entry points establish that the handle is live, or of the
// right kind, before they read a field through it.
zcl_mem *as_mem(const void *handle)
{
    return static_cast<zcl_mem *>(const_cast<void *>(handle));
}

zcl_context *as_context(cl_context context)
{
    return reinterpret_cast<zcl_context *>(context);
}

bool live_mem(const void *handle)
{
    return zclp_live(handle, ZCL_OBJECT_MEM);
}

bool live_queue(const void *handle)
{
    return zclp_live(handle, ZCL_OBJECT_COMMAND_QUEUE);
}

bool live_buffer(const void *handle)
{
    return zcl_mem_is_kind(handle, ZCL_MEM_BUFFER) != 0;
}

// Liveness is tested first because the kind is read from the object itself. The range test relies
// on the image kinds lying next to each other, from ZCL_MEM_IMAGE2D to ZCL_MEM_IMAGE1D_BUFFER.
bool live_image(const void *handle)
{
    return live_mem(handle) && as_mem(handle)->kind >= ZCL_MEM_IMAGE2D && as_mem(handle)->kind <= ZCL_MEM_IMAGE1D_BUFFER;
}

zcl_command_queue *as_queue(cl_command_queue queue)
{
    return reinterpret_cast<zcl_command_queue *>(queue);
}

// Host access: reads refused for host-write-only and no-access objects, writes for host-read-only and no-access.
bool host_read_refused(const zcl_mem *mem)
{
    return (mem->flags & (CL_MEM_HOST_WRITE_ONLY | CL_MEM_HOST_NO_ACCESS)) != 0;
}

bool host_write_refused(const zcl_mem *mem)
{
    return (mem->flags & (CL_MEM_HOST_READ_ONLY | CL_MEM_HOST_NO_ACCESS)) != 0;
}

// A sub-buffer's origin must be a multiple of the queue's device base address alignment.
bool sub_buffer_misaligned(const zcl_mem *mem, const zcl_command_queue *queue)
{
    // An object without a parent has no origin inside another one, so it passes for any queue.
    if (!mem->parent)
        return false;
    // The device gives its alignment in bits. With 1024 bits the alignment is 128 bytes, and a
    // sub-buffer 192 bytes into its parent leaves a remainder of 64 and is misaligned. An
    // alignment that comes out as 0 accepts any origin and also keeps the remainder from dividing
    // by zero.
    uint64_t align = queue->device->mem_base_addr_align / 8;
    return align && (mem->origin - mem->parent->origin) % align != 0;
}

// Map flags, then the host access the mapping asks for.
cl_int map_flag_checks(cl_map_flags flags, const zcl_mem *mem, cl_map_flags *effective)
{
    // This must run first, as it fills in the effective flags that the access test below reads.
    if (zcl_check_map_flags(flags, effective))
        return CL_INVALID_VALUE;
    // The test uses the effective flags, not the given ones. Flags of 0 became read and write, so
    // such a mapping of a host-read-only object is refused here with CL_INVALID_OPERATION.
    if (((*effective & CL_MAP_READ) && host_read_refused(mem)) ||
        ((*effective & (CL_MAP_WRITE | CL_MAP_WRITE_INVALIDATE_REGION)) && host_write_refused(mem)))
        return CL_INVALID_OPERATION;
    return CL_SUCCESS;
}

zcl_enqueue_args enqueue_args(cl_command_queue queue, cl_bool blocking, cl_uint num_events, const cl_event *events,
                              cl_event *event)
{
    // The values are matched to the members of zcl_enqueue_args by position, so a change in the
    // order of that struct must be followed here. A nonzero blocking value of any size becomes 1.
    return {as_queue(queue), num_events, events, event, blocking ? 1 : 0};
}

void info_message(cl_command_queue queue, const char *text)
{
    // The message goes to the context that owns the queue. It is only information: the caller
    // still decides what the command returns.
    zcl_context_notify(zcl_object_context(queue), ZCL_MESSAGE_INFO, text);
}

cl_int to_cl(zcl_status status)
{
    return zcl_status_to_cl_error(status);
}

// The checks every SVM command makes after its own: a live queue and a wait list of its context; map and
// unmap also need the queue's context to be live.
cl_int svm_enqueue_checks(cl_command_queue queue, cl_uint num_events, const cl_event *events, bool needs_context)
{
    // The queue comes first because the context used by the next two checks is read from it.
    if (!live_queue(queue))
        return CL_INVALID_COMMAND_QUEUE;
    zcl_context *context = zcl_object_context(queue);
    if (needs_context && !zclp_live(context, ZCL_OBJECT_CONTEXT))
        return CL_INVALID_CONTEXT;
    // The queue's context is passed along, so an event of another context gives
    // CL_INVALID_CONTEXT, while a dead event or a count that does not fit the list gives
    // CL_INVALID_EVENT_WAIT_LIST.
    return zcl_validate_event_wait_list(num_events, events, context);
}

bool is_power_of_two(size_t value)
{
    // A power of two has one bit set, and subtracting 1 clears it: 8 & 7 is 0, but 12 & 11 is 8.
    // Zero needs its own test because 0 & (0 - 1) is also 0.
    return value && !(value & (value - 1));
}

bool ranges_overlap(uintptr_t a, uintptr_t b, size_t size)
{
    // Both ranges have the same size, so the distance between their starts decides. Starts 100 and
    // 108 overlap for 16 bytes, while for 8 bytes they only touch. Subtracting the smaller from
    // the larger avoids an end address that could wrap.
    return a < b ? b - a < size : a - b < size;
}

// Rectangle pitches: a row pitch of 0 becomes region[0] and may not be smaller; a slice pitch of 0 becomes
// region[1] x row pitch (in 64 bits), and a given one that is both smaller and not a multiple of the row pitch
// is refused.
bool rect_pitches(const size_t region[3], size_t *row_pitch, size_t *slice_pitch)
{
    // Pitches are replaced in place, so after success the caller holds the values to hand to the
    // runtime. The caller must have tested the region before, since a row length of 0 would leave
    // a row pitch of 0 for the remainder below.
    if (*row_pitch == 0)
        *row_pitch = region[0];
    else if (*row_pitch < region[0])
        return false;
    // For a region of 16 by 4 by 2 with both pitches 0, the row pitch becomes 16 and the slice
    // pitch 4 x 16 = 64. A product that does not fit in size_t refuses the rectangle instead of
    // wrapping to a small slice.
    size_t minimum = 0;
    if (__builtin_mul_overflow(region[1], *row_pitch, &minimum))
        return false;
    if (*slice_pitch == 0)
        *slice_pitch = minimum;
    else if (*slice_pitch < minimum && *slice_pitch % *row_pitch != 0)
        return false;
    return true;
}

// A null region and one with an extent of 0 are both invalid. Callers use this before they read
// the extents or divide by a pitch made from them.
bool region_valid(const size_t *region)
{
    return region && region[0] && region[1] && region[2];
}

// Takes the place of a null origin pointer in the rectangle commands and in the image commands
// that accept one, so the runtime functions get a real array from them.
const size_t kZeroOrigin[3] = {0, 0, 0};

} // namespace

extern "C" {

// ---- Buffers, sub-buffers, pipes, imported memory ------------------------------------------------------

CL_API_ENTRY cl_mem CL_API_CALL clCreateBuffer(cl_context context, cl_mem_flags flags, size_t size, void *host_ptr,
                                               cl_int *errcode_ret)
{
    // The order of the checks decides which error a call with several mistakes reports: context,
    // flags, sizes, and last the host pointer.
    if (!zclp_live(context, ZCL_OBJECT_CONTEXT))
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_CONTEXT);
    // Holds a value only after zcl_check_mem_flags has returned 0. It is the given flags with
    // CL_MEM_READ_WRITE added when no access bit was given.
    cl_mem_flags effective;
    if (zcl_check_mem_flags(nullptr, flags, &effective))
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_VALUE);
    if (size == 0)
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_BUFFER_SIZE);
    // A size beyond the device's largest allocation is refused, never cut to the GPU's 32 bits. The context's
    // common context answers it, without a visit to the process-wide one.
    if (size > zcl_device_max_alloc_size(&as_context(context)->cctx->base.gpu_props))
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_BUFFER_SIZE);
    // The pointer and the flags that use it must come together. A pointer without
    // CL_MEM_USE_HOST_PTR or CL_MEM_COPY_HOST_PTR is refused just as either flag without a pointer
    // is; CL_MEM_ALLOC_HOST_PTR alone takes no pointer.
    bool wants_host = (effective & (CL_MEM_USE_HOST_PTR | CL_MEM_COPY_HOST_PTR)) != 0;
    if (wants_host != (host_ptr != nullptr))
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_HOST_PTR);
    zcl_mem *mem = nullptr;
    zcl_status status = zcl_buffer_create(as_context(context), effective, size, host_ptr, &mem);
    zclp_set_error(errcode_ret, to_cl(status));
    return reinterpret_cast<cl_mem>(mem);
}

CL_API_ENTRY cl_mem CL_API_CALL clCreateSubBuffer(cl_mem buffer, cl_mem_flags flags,
                                                  cl_buffer_create_type buffer_create_type,
                                                  const void *buffer_create_info, cl_int *errcode_ret)
{
    // A sub-buffer cannot be divided again, so a buffer that has a parent is refused. The parent
    // is read only after the handle has passed as a buffer.
    if (!live_buffer(buffer) || as_mem(buffer)->parent)
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_MEM_OBJECT);
    zcl_mem *parent = as_mem(buffer);
    const cl_mem_flags access = CL_MEM_READ_WRITE | CL_MEM_WRITE_ONLY | CL_MEM_READ_ONLY;
    const cl_mem_flags host_kinds = CL_MEM_USE_HOST_PTR | CL_MEM_ALLOC_HOST_PTR | CL_MEM_COPY_HOST_PTR;
    const cl_mem_flags host_access = CL_MEM_HOST_WRITE_ONLY | CL_MEM_HOST_READ_ONLY | CL_MEM_HOST_NO_ACCESS;
    // Starts as the caller's flags and takes over from the parent each group the caller left
    // empty: access, host pointer and host access.
    cl_mem_flags requested = flags;
    // Without an access bit the sub-buffer gets the parent's. With one it may narrow the parent's
    // access but not widen it: a sub-buffer of a read-only buffer may only be read-only, while a
    // read-write parent allows all three.
    if (!(requested & access))
        requested |= parent->flags & access;
    else if (((parent->flags & CL_MEM_READ_ONLY) && (requested & (CL_MEM_READ_WRITE | CL_MEM_WRITE_ONLY))) ||
             ((parent->flags & CL_MEM_WRITE_ONLY) && (requested & (CL_MEM_READ_WRITE | CL_MEM_READ_ONLY))))
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_VALUE);
    // This test must stay ahead of the next step. Once the parent's host pointer bits have been
    // merged in, they could no longer be told from bits the caller gave.
    if (requested & host_kinds)
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_VALUE);
    requested |= parent->flags & host_kinds;
    // Host access follows the same pattern: inherited when absent, otherwise refused when it would
    // allow the host something that the parent forbids.
    if (!(requested & host_access))
        requested |= parent->flags & host_access;
    else if (((parent->flags & CL_MEM_HOST_NO_ACCESS) && (requested & (CL_MEM_HOST_READ_ONLY | CL_MEM_HOST_WRITE_ONLY))) ||
             ((parent->flags & CL_MEM_HOST_READ_ONLY) && (requested & CL_MEM_HOST_WRITE_ONLY)) ||
             ((parent->flags & CL_MEM_HOST_WRITE_ONLY) && (requested & CL_MEM_HOST_READ_ONLY)))
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_VALUE);
    cl_mem_flags effective;
    // The flags are checked as a complete set, with no parent passed. The inherited host pointer
    // bits are already in them, and a check against the parent would refuse those as a request of
    // the caller.
    if (zcl_check_mem_flags(nullptr, requested, &effective))
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_VALUE);
    if (buffer_create_type != CL_BUFFER_CREATE_TYPE_REGION || !buffer_create_info)
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_VALUE);
    const auto *region = static_cast<const cl_buffer_region *>(buffer_create_info);
    if (region->size == 0)
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_BUFFER_SIZE);
    // The size is compared with what remains after the origin, so no sum can wrap. In a parent of
    // 4096 bytes, origin 4000 with size 100 fails because only 96 bytes remain.
    if (region->origin > parent->size || region->size > parent->size - region->origin)
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_VALUE);
    // One device of the context with a fitting alignment is enough. Whether the sub-buffer suits a
    // particular queue is tested again by the commands that use it.
    bool aligned = false;
    zcl_context *context = parent->header.owner;
    // Counts from the highest index down to 0 and stops at the first device that accepts the
    // origin. Testing before the decrement lets the unsigned index end the loop after 0.
    for (uint32_t index = ZCL_MAX_DEVICES; index-- > 0 && !aligned;) {
        if (!(context->device_mask & (1u << index)))
            continue;
        // Bits to bytes, as in sub_buffer_misaligned. With 1024 bits, origins 0, 128 and 256 pass
        // and 64 does not.
        uint64_t align = zcl_device_at(index)->mem_base_addr_align / 8;
        aligned = align == 0 || region->origin % align == 0;
    }
    if (!aligned)
        return zclp_fail<cl_mem>(errcode_ret, CL_MISALIGNED_SUB_BUFFER_OFFSET);
    zcl_mem *mem = nullptr;
    // The origin handed over is relative to the parent, as the caller gave it, and the flags are
    // the merged and checked ones.
    zcl_status status = zcl_sub_buffer_create(parent, effective, region->origin, region->size, &mem);
    zclp_set_error(errcode_ret, to_cl(status));
    return reinterpret_cast<cl_mem>(mem);
}

CL_API_ENTRY cl_mem CL_API_CALL clCreatePipe(cl_context context, cl_mem_flags flags, cl_uint pipe_packet_size,
                                             cl_uint pipe_max_packets, const cl_pipe_properties *properties,
                                             cl_int *errcode_ret)
{
    if (!zclp_live(context, ZCL_OBJECT_CONTEXT))
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_CONTEXT);
    cl_mem_flags effective;
    // Flags of 0 are checked as CL_MEM_READ_WRITE. Other flags need at least one bit of 0x207
    // before they go through the general check, so a word holding only bits outside that mask is
    // refused.
    if ((flags && !(flags & 0x207)) || zcl_check_mem_flags(nullptr, flags ? flags : CL_MEM_READ_WRITE, &effective))
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_VALUE);
    // No pipe property is accepted, so even a list holding nothing but its terminator is refused.
    if (properties)
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_VALUE);
    // Both numbers must be positive. Only the packet size has an upper limit here, taken from the
    // device description.
    if (pipe_packet_size == 0 || pipe_packet_size > zcl_the_device.pipe_max_packet_size || pipe_max_packets == 0)
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_PIPE_SIZE);
    zcl_mem *mem = nullptr;
    zcl_status status = zcl_pipe_create(as_context(context), effective, pipe_packet_size, pipe_max_packets, &mem);
    zclp_set_error(errcode_ret, to_cl(status));
    return reinterpret_cast<cl_mem>(mem);
}

cl_mem CL_API_CALL clImportMemoryZOV(cl_context context, cl_mem_flags flags, const cl_import_properties_zov *properties,
                                     void *memory, size_t size, cl_int *errcode_ret)
{
    if (!zclp_live(context, ZCL_OBJECT_CONTEXT))
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_CONTEXT);
    cl_mem_flags effective;
    // These two bits are refused for an import although the general check would accept them.
    // CL_MEM_USE_HOST_PTR may be given.
    if ((flags & (CL_MEM_ALLOC_HOST_PTR | CL_MEM_COPY_HOST_PTR)) || zcl_check_mem_flags(nullptr, flags, &effective))
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_VALUE);
    // The type used when the list is null or names none; it is the same as for
    // CL_IMPORT_TYPE_HOST_ZOV.
    uint32_t import_type = 1;
    cl_int error = CL_SUCCESS;
    // The list is made of key and value pairs and ends at a key of 0. The walk does not stop at a
    // bad pair, but the error stays set, so a good pair after it cannot hide it. When the type is
    // named more than once, the last one counts.
    for (const cl_import_properties_zov *pair = properties; pair && pair[0] != 0; pair += 2) {
        if (pair[0] == CL_IMPORT_TYPE_ZOV && pair[1] == CL_IMPORT_TYPE_HOST_ZOV)
            import_type = 1;
        else if (pair[0] == CL_IMPORT_TYPE_ZOV && pair[1] == CL_IMPORT_TYPE_DMA_BUF_ZOV)
            import_type = 2;
        else
            error = CL_INVALID_PROPERTY;
    }
    // Property errors are reported ahead of a size of 0 or a null memory pointer.
    if (error != CL_SUCCESS)
        return zclp_fail<cl_mem>(errcode_ret, error);
    if (size == 0)
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_BUFFER_SIZE);
    if (!memory)
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_VALUE);
    zcl_mem *mem = nullptr;
    zcl_status status = zcl_import_memory(as_context(context), effective, import_type, memory, size, &mem);
    zclp_set_error(errcode_ret, to_cl(status));
    return reinterpret_cast<cl_mem>(mem);
}

CL_API_ENTRY cl_int CL_API_CALL clRetainMemObject(cl_mem memobj)
{
    // The runtime function receives a handle that has passed as a live memory object. Buffers,
    // images and pipes share this entry point and the release below.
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
    // A missing callback is an error of its own, reported only after the object has been found
    // live.
    if (!pfn_notify)
        return CL_INVALID_VALUE;
    return to_cl(zcl_mem_set_destructor_callback(as_mem(memobj), pfn_notify, user_data));
}

CL_API_ENTRY cl_int CL_API_CALL clGetMemObjectInfo(cl_mem memobj, cl_mem_info param_name, size_t param_value_size,
                                                   void *param_value, size_t *param_value_size_ret)
{
    if (!live_mem(memobj))
        return CL_INVALID_MEM_OBJECT;
    // The parameter name and the size of the caller's storage are not tested here; the runtime
    // function answers for both through its status.
    return to_cl(zcl_mem_get_info(as_mem(memobj), param_name, param_value_size, param_value, param_value_size_ret));
}

CL_API_ENTRY cl_int CL_API_CALL clGetPipeInfo(cl_mem pipe, cl_pipe_info param_name, size_t param_value_size,
                                              void *param_value, size_t *param_value_size_ret)
{
    // Narrower than the general query above: a live buffer or image is refused here as well.
    if (!zcl_mem_is_kind(pipe, ZCL_MEM_PIPE))
        return CL_INVALID_MEM_OBJECT;
    return to_cl(zcl_pipe_get_info(as_mem(pipe), param_name, param_value_size, param_value, param_value_size_ret));
}

// ---- Images ----------------------------------------------------------------------------------------

CL_API_ENTRY cl_mem CL_API_CALL clCreateImage(cl_context context, cl_mem_flags flags,
                                              const cl_image_format *image_format, const cl_image_desc *image_desc,
                                              void *host_ptr, cl_int *errcode_ret)
{
    // 1 to 3: context, format, descriptor.
    if (!zclp_live(context, ZCL_OBJECT_CONTEXT))
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_CONTEXT);
    // The range tests come before the subtraction so that the two indices cannot wrap below 0. An
    // order of 0x10B5 becomes index 5 and a data type of 0x10D2 index 2, and
    // zcl_image_format_valid then judges the pair together.
    if (!image_format || image_format->image_channel_order < 0x10B0 || image_format->image_channel_order > 0x10C3 ||
        image_format->image_channel_data_type < 0x10D0 || image_format->image_channel_data_type > 0x10DE ||
        !zcl_image_format_valid(image_format->image_channel_order - 0x10B0,
                                image_format->image_channel_data_type - 0x10D0))
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_IMAGE_FORMAT_DESCRIPTOR);
    // The null test must come first, since everything after it reads the descriptor.
    if (!image_desc || image_desc->image_type < 0x10F0 || image_desc->image_type > 0x10F7)
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_IMAGE_DESCRIPTOR);
    const uint32_t order = image_format->image_channel_order - 0x10B0;
    const uint32_t data_type = image_format->image_channel_data_type - 0x10D0;
    zcl_image_desc desc = {};
    // From here on the type is the offset from ZCL_MEM_TYPE_BASE, the numbering that the ZCL_MEM
    // kinds use.
    desc.type = image_desc->image_type - ZCL_MEM_TYPE_BASE;
    // 4: the sizes each type needs; dimensions and pitches beyond 32 bits are sizes no image has.
    const bool has_height = desc.type == ZCL_MEM_IMAGE2D || desc.type == ZCL_MEM_IMAGE3D ||
                            desc.type == ZCL_MEM_IMAGE2D_ARRAY;
    const bool has_array = desc.type == ZCL_MEM_IMAGE2D_ARRAY || desc.type == ZCL_MEM_IMAGE1D_ARRAY;
    // A dimension that the type does not have is set to 1 and the caller's value is ignored. A 1D
    // image with a height of 0 therefore passes, while a 2D image with a height of 0 fails the
    // test below.
    desc.width = image_desc->image_width;
    desc.height = has_height ? image_desc->image_height : 1;
    desc.depth = desc.type == ZCL_MEM_IMAGE3D ? image_desc->image_depth : 1;
    desc.array_size = has_array ? image_desc->image_array_size : 1;
    if (!desc.width || !desc.height || !desc.depth || !desc.array_size || desc.width > UINT32_MAX ||
        desc.height > UINT32_MAX || desc.depth > UINT32_MAX || desc.array_size > UINT32_MAX ||
        image_desc->image_row_pitch > UINT32_MAX || image_desc->image_slice_pitch > UINT32_MAX)
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_IMAGE_SIZE);
    // 5: no mip levels or samples.
    if (image_desc->num_mip_levels || image_desc->num_samples)
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_IMAGE_DESCRIPTOR);
    // 6: the object an image is made from.
    zcl_mem *parent = nullptr;
    // Set only when a 2D image is made from another 2D image. The parent may then be a different
    // object: the one that source image was itself made from.
    zcl_mem *source_image = nullptr;
    cl_mem given = image_desc->buffer;
    // A 1D buffer image cannot exist without its buffer. For a 2D image the object is optional,
    // and for the other types the field is not looked at.
    if (desc.type == ZCL_MEM_IMAGE1D_BUFFER) {
        if (!live_buffer(given))
            return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_IMAGE_DESCRIPTOR);
        parent = as_mem(given);
    } else if (desc.type == ZCL_MEM_IMAGE2D && given) {
        if (live_buffer(given)) {
            parent = as_mem(given);
        } else if (zcl_mem_is_kind(given, ZCL_MEM_IMAGE2D)) {
            source_image = as_mem(given);
            // A new view of an image must keep its data type and all its sizes. Only the channel
            // order may change, and only within the three listed pairs, in either direction: order
            // 5 on an image of order 17 passes, and so does 17 on 5, but 5 on 6 does not.
            const uint32_t o = source_image->order;
            auto pair = [&](uint32_t a, uint32_t b) { return (o == a && order == b) || (o == b && order == a); };
            bool orders_match = o == order || pair(4, 15) || pair(5, 17) || pair(6, 18);
            if (source_image->data_type != data_type || !orders_match || source_image->desc.width != desc.width ||
                source_image->desc.height != desc.height || source_image->desc.depth != desc.depth ||
                source_image->desc.array_size != desc.array_size)
                return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_IMAGE_FORMAT_DESCRIPTOR);
            // The chain is kept one level deep. When the source image was made from a buffer, the
            // new image is tied to that buffer; otherwise it is tied to the source image.
            parent = source_image->desc.associated ? source_image->desc.associated : source_image;
        } else {
            return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_IMAGE_DESCRIPTOR);
        }
    }
    // 7 and 8: flags, against the parent's.
    cl_mem_flags effective;
    // With a parent, missing access and host access bits come from it along with its host pointer
    // bits. Host pointer bits given by the caller are refused in that case, since the storage
    // already exists.
    if (zcl_check_mem_flags(parent ? &parent->flags : nullptr, flags, &effective))
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_VALUE);
    if (parent) {
        const cl_mem_flags p = parent->flags;
        if (((p & CL_MEM_HOST_WRITE_ONLY) && (flags & CL_MEM_HOST_READ_ONLY)) ||
            ((p & CL_MEM_HOST_READ_ONLY) && (flags & CL_MEM_HOST_WRITE_ONLY)) ||
            ((p & CL_MEM_HOST_NO_ACCESS) && (flags & (CL_MEM_HOST_READ_ONLY | CL_MEM_HOST_WRITE_ONLY))))
            return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_VALUE);
    }
    // 9: the host pointer.
    const bool wants_host = (flags & (CL_MEM_USE_HOST_PTR | CL_MEM_COPY_HOST_PTR)) != 0;
    // The caller's flags are used here, not the effective ones. An image made from a buffer with
    // CL_MEM_USE_HOST_PTR inherits that bit, and would otherwise be asked for a host pointer of
    // its own.
    if (wants_host != (host_ptr != nullptr))
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_HOST_PTR);
    if (host_ptr && parent)
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_VALUE);
    // 10 to 13: element size and pitches, in 64 bits.
    const uint64_t element = zcl_image_element_size(order, data_type);
    // True only for a 2D image whose parent is a buffer, including one made from an image that
    // lies on a buffer. A 1D buffer image has a single row and needs no pitch alignment.
    const bool from_buffer = desc.type == ZCL_MEM_IMAGE2D && parent && parent->kind == ZCL_MEM_BUFFER;
    // Counted in pixels, as the rounding below shows; it is multiplied by the element size to give
    // bytes. The value 1 leaves other images without a restriction.
    const uint64_t pitch_alignment = from_buffer ? zcl_the_device.image_pitch_alignment : 1;
    // A pitch describes memory that already exists. Without a host pointer or a parent there is
    // none, so the caller has to leave both pitches 0.
    const bool pitches_given = host_ptr || parent;
    uint64_t row_minimum = uint64_t(desc.width) * element;
    uint64_t row_pitch = image_desc->image_row_pitch;
    // The default on a buffer rounds the width up to the alignment. A width of 100 with an
    // alignment of 64 pixels and 4 bytes per element gives 163 / 64 = 2 units, so 128 pixels or
    // 512 bytes. Elsewhere the row is packed: 400 bytes.
    if (row_pitch == 0) {
        row_pitch = from_buffer ? (desc.width + pitch_alignment - 1) / pitch_alignment * pitch_alignment * element
                                : row_minimum;
    } else if (!pitches_given || row_pitch < row_minimum || row_pitch % element) {
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_IMAGE_SIZE);
    }
    // The rows of the source image are already laid out, so its pitch replaces the one just
    // computed. This must happen before the slice pitch is derived from the row pitch.
    if (source_image)
        row_pitch = source_image->desc.row_pitch;
    uint64_t slice_pitch = image_desc->image_slice_pitch;
    if (desc.type == ZCL_MEM_IMAGE3D || desc.type == ZCL_MEM_IMAGE2D_ARRAY || desc.type == ZCL_MEM_IMAGE1D_ARRAY) {
        // In a 1D array each layer is one row, so a slice is as long as a row. In the other two
        // types it holds all rows: 512 bytes by a height of 10 gives at least 5120, and a larger
        // pitch must still be a whole number of rows.
        uint64_t slice_minimum = desc.type == ZCL_MEM_IMAGE1D_ARRAY ? row_pitch : row_pitch * desc.height;
        if (slice_pitch == 0)
            slice_pitch = slice_minimum;
        else if (!pitches_given || slice_pitch < slice_minimum || slice_pitch % row_pitch)
            return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_IMAGE_SIZE);
    } else {
        // Images without slices ignore the caller's slice pitch and store the size of the whole
        // plane instead.
        slice_pitch = row_pitch * desc.height;
    }
    // Only a given or a taken-over pitch can fail here, as the default was rounded to fit. With 4
    // bytes per element and an alignment of 64 pixels the step is 256 bytes: 512 passes and 400
    // does not.
    if (from_buffer && row_pitch % (element * pitch_alignment))
        return zclp_fail<cl_mem>(errcode_ret, CL_INVALID_IMAGE_FORMAT_DESCRIPTOR);
    desc.row_pitch = size_t(row_pitch);
    desc.slice_pitch = size_t(slice_pitch);
    // Null for an image with storage of its own. A later image made from this one reads the field
    // to find the underlying object.
    desc.associated = parent;
    // 14: a device with image support must offer the format and the size.
    cl_int result = CL_INVALID_OPERATION;
    zcl_context *ctx = as_context(context);
    // One device that can hold the image is enough, and the search runs from the highest index
    // down. If no device of the context supports images, the body never gets past the skip and
    // CL_INVALID_OPERATION remains.
    for (uint32_t index = ZCL_MAX_DEVICES; index-- > 0 && result != CL_SUCCESS;) {
        const zcl_device *device = zcl_device_at(index);
        if (!(ctx->device_mask & (1u << index)) || !(device->capability_flags & ZCL_DEVICE_CAP_IMAGE_SUPPORT))
            continue;
        zcl_status status = zcl_check_image_format_for_device(ctx, device, order, data_type, desc.type, effective);
        // A format refused by one device ends the call at once. A size that is too large only sets
        // the result, and the next device may still accept the image.
        if (status == ZCL_STATUS_IMAGE_FORMAT_NOT_SUPPORTED)
            return zclp_fail<cl_mem>(errcode_ret, CL_IMAGE_FORMAT_NOT_SUPPORTED);
        if (status != ZCL_STATUS_OK)
            return zclp_fail<cl_mem>(errcode_ret, CL_OUT_OF_HOST_MEMORY);
        // Stays false for a type without a case below, which then ends as CL_INVALID_IMAGE_SIZE.
        bool fits = false;
        switch (desc.type) {
        case ZCL_MEM_IMAGE2D:
            fits = desc.width <= device->image2d_max_width && desc.height <= device->image2d_max_height;
            break;
        case ZCL_MEM_IMAGE3D:
            fits = desc.width <= device->image3d_max_width && desc.height <= device->image3d_max_height &&
                   desc.depth <= device->image3d_max_depth;
            break;
        case ZCL_MEM_IMAGE2D_ARRAY:
            fits = desc.width <= device->image2d_max_width && desc.height <= device->image2d_max_height &&
                   desc.array_size <= device->image_max_array_size;
            break;
        // There is no separate width limit for 1D images and 1D arrays; the one of 2D images
        // applies. Only the 1D buffer image has a limit of its own.
        case ZCL_MEM_IMAGE1D:
            fits = desc.width <= device->image2d_max_width;
            break;
        case ZCL_MEM_IMAGE1D_ARRAY:
            fits = desc.width <= device->image2d_max_width && desc.array_size <= device->image_max_array_size;
            break;
        case ZCL_MEM_IMAGE1D_BUFFER:
            fits = desc.width <= device->image_max_buffer_size;
            break;
        default:
            break;
        }
        // Each device overwrites the result of the one before, so a success ends the loop and a
        // failure lasts only until the next device with image support is tried.
        result = fits ? CL_SUCCESS : CL_INVALID_IMAGE_SIZE;
    }
    if (result != CL_SUCCESS)
        return zclp_fail<cl_mem>(errcode_ret, result);
    // 15: the image.
    zcl_mem *image = nullptr;
    // The descriptor now holds the final pitches and the associated object, so the runtime
    // function gets no zeros that still stand for a default.
    zcl_status status = zcl_image_create(ctx, effective, order, data_type, &desc, host_ptr, &image);
    zclp_set_error(errcode_ret, to_cl(status));
    return reinterpret_cast<cl_mem>(image);
}

CL_API_ENTRY cl_mem CL_API_CALL clCreateImage2D(cl_context context, cl_mem_flags flags,
                                                const cl_image_format *image_format, size_t image_width,
                                                size_t image_height, size_t image_row_pitch, void *host_ptr,
                                                cl_int *errcode_ret)
{
    // Clearing the descriptor matters: it leaves the parent object null, and the slice pitch, mip
    // levels and samples 0, which clCreateImage reads as a plain image.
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
    // Cleared for the same reason as in clCreateImage2D. Here depth and slice pitch come from the
    // caller, and clCreateImage applies its rules for 3D images to them.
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
    if (!zclp_live(context, ZCL_OBJECT_CONTEXT))
        return CL_INVALID_CONTEXT;
    cl_mem_flags effective;
    // An array with room for 0 entries is a contradiction and is refused; 0 entries with a null
    // array pass, which lets a caller ask only for the number of formats.
    if (zcl_check_mem_flags(nullptr, flags, &effective) || image_type < 0x10F0 || image_type > 0x10F7 ||
        (num_entries == 0 && image_formats))
        return CL_INVALID_VALUE;
    // The type is passed as an offset from ZCL_MEM_TYPE_BASE, and the flags with the default
    // access filled in, the same forms that clCreateImage uses.
    return to_cl(zcl_get_supported_image_formats(as_context(context), effective, image_type - ZCL_MEM_TYPE_BASE,
                                                 num_entries, image_formats, num_image_formats));
}

CL_API_ENTRY cl_int CL_API_CALL clGetImageInfo(cl_mem image, cl_image_info param_name, size_t param_value_size,
                                               void *param_value, size_t *param_value_size_ret)
{
    // Buffers and pipes are refused even when they are live, because the query reads fields that
    // belong to images.
    if (!live_image(image))
        return CL_INVALID_MEM_OBJECT;
    return to_cl(zcl_image_get_info(as_mem(image), param_name, param_value_size, param_value, param_value_size_ret));
}

// ---- Shared virtual memory ------------------------------------------------------------------------------

CL_API_ENTRY void *CL_API_CALL clSVMAlloc(cl_context context, cl_svm_mem_flags flags, size_t size, cl_uint alignment)
{
    const cl_svm_mem_flags access = CL_MEM_READ_WRITE | CL_MEM_WRITE_ONLY | CL_MEM_READ_ONLY;
    // The function has no error code, so each refusal is a null pointer. An alignment must be 0 or
    // a power of two up to 128, and a flag outside the bits of 0xC07 is refused.
    if (!zclp_live(context, ZCL_OBJECT_CONTEXT) || size == 0 || (alignment && !is_power_of_two(alignment)) ||
        alignment > 128 || (flags & ~cl_svm_mem_flags(0xC07)))
        return nullptr;
    // At most one access bit may be given. The power-of-two test serves as a test for a single
    // bit: CL_MEM_READ_WRITE alone passes, while CL_MEM_READ_WRITE with CL_MEM_READ_ONLY is 5 and
    // fails.
    cl_svm_mem_flags given = flags & access;
    if (given && !is_power_of_two(given))
        return nullptr;
    // Atomics are accepted only together with fine-grained buffers; the reverse, fine grain
    // without atomics, is allowed.
    if ((flags & CL_MEM_SVM_ATOMICS) && !(flags & CL_MEM_SVM_FINE_GRAIN_BUFFER))
        return nullptr;
    if (!given)
        flags |= CL_MEM_READ_WRITE;
    // Receives the reason of a failure, but this entry point has no way to hand it on; the caller
    // sees only the returned pointer.
    zcl_status status;
    // An alignment of 0 asks for the default, which is also the largest one accepted: 128 bytes.
    return zcl_svm_alloc(as_context(context), flags, size, alignment ? alignment : 128, &status, nullptr);
}

void *CL_API_CALL clSVMAllocZOV(cl_context context, cl_svm_mem_flags flags, size_t size, cl_uint alignment)
{
    // The ZOV names of the SVM functions only forward, so a change to the checks of the standard
    // entry point applies to both.
    return clSVMAlloc(context, flags, size, alignment);
}

CL_API_ENTRY void CL_API_CALL clSVMFree(cl_context context, void *svm_pointer)
{
    // Nothing can be reported from here, so a context that is not live or a null pointer makes the
    // call do nothing.
    if (zclp_live(context, ZCL_OBJECT_CONTEXT) && svm_pointer)
        zcl_svm_free(as_context(context), svm_pointer);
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
    // The SVM commands test their own arguments ahead of the queue. A null list on a dead queue
    // therefore gives CL_INVALID_VALUE and not CL_INVALID_COMMAND_QUEUE.
    if (num_svm_pointers == 0 || !svm_pointers)
        return CL_INVALID_VALUE;
    // The whole list is tested before anything is enqueued, so a null entry at the end does not
    // leave the earlier pointers freed.
    for (cl_uint i = 0; i < num_svm_pointers; ++i)
        if (!svm_pointers[i])
            return CL_INVALID_VALUE;
    cl_int error = svm_enqueue_checks(command_queue, num_events_in_wait_list, event_wait_list, false);
    if (error != CL_SUCCESS)
        return error;
    // The free takes no blocking argument, so it is passed as not blocking; a caller who needs to
    // wait uses the event.
    zcl_enqueue_args args = enqueue_args(command_queue, CL_FALSE, num_events_in_wait_list, event_wait_list, event);
    return to_cl(zcl_enqueue_svm_free(&args, num_svm_pointers, svm_pointers, pfn_free_func, user_data));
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
    // Needs a size above 0, which the test before it ensures. Equal pointers have a distance of 0
    // and so count as overlapping.
    if (ranges_overlap(reinterpret_cast<uintptr_t>(dst_ptr), reinterpret_cast<uintptr_t>(src_ptr), size))
        return CL_MEM_COPY_OVERLAP;
    cl_int error = svm_enqueue_checks(command_queue, num_events_in_wait_list, event_wait_list, false);
    if (error != CL_SUCCESS)
        return error;
    zcl_enqueue_args args = enqueue_args(command_queue, blocking_copy, num_events_in_wait_list, event_wait_list, event);
    return to_cl(zcl_enqueue_svm_memcpy(&args, dst_ptr, src_ptr, size));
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
    // The order inside the condition matters: the power-of-two test rules out a pattern size of 0
    // before the two remainders divide by it. With a pattern of 16 bytes, the address must be a
    // multiple of 16 and a size of 48 passes while 40 does not.
    if (!pattern || !is_power_of_two(pattern_size) || pattern_size > 128 || !svm_ptr ||
        reinterpret_cast<uintptr_t>(svm_ptr) % pattern_size != 0 || size == 0 || size % pattern_size != 0)
        return CL_INVALID_VALUE;
    cl_int error = svm_enqueue_checks(command_queue, num_events_in_wait_list, event_wait_list, false);
    if (error != CL_SUCCESS)
        return error;
    zcl_enqueue_args args = enqueue_args(command_queue, CL_FALSE, num_events_in_wait_list, event_wait_list, event);
    return to_cl(zcl_enqueue_svm_fill(&args, svm_ptr, pattern, pattern_size, size));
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
    // Filled in by the flag check on the next line; flags of 0 reach the runtime function as read
    // and write.
    cl_map_flags effective;
    if (!svm_ptr || size == 0 || zcl_check_map_flags(flags, &effective))
        return CL_INVALID_VALUE;
    // Unlike the copy, fill and free commands, mapping and unmapping also ask for a live context,
    // hence the true at the end.
    cl_int error = svm_enqueue_checks(command_queue, num_events_in_wait_list, event_wait_list, true);
    if (error != CL_SUCCESS)
        return error;
    zcl_enqueue_args args = enqueue_args(command_queue, blocking_map, num_events_in_wait_list, event_wait_list, event);
    return to_cl(zcl_enqueue_svm_map(&args, effective, svm_ptr, size));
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
    // Only a null pointer is refused here. Whether the pointer belongs to a mapping is left to the
    // runtime function.
    if (!svm_ptr)
        return CL_INVALID_VALUE;
    cl_int error = svm_enqueue_checks(command_queue, num_events_in_wait_list, event_wait_list, true);
    if (error != CL_SUCCESS)
        return error;
    zcl_enqueue_args args = enqueue_args(command_queue, CL_FALSE, num_events_in_wait_list, event_wait_list, event);
    return to_cl(zcl_enqueue_svm_unmap(&args, svm_ptr));
}

cl_int CL_API_CALL clEnqueueSVMUnmapZOV(cl_command_queue command_queue, void *svm_ptr, cl_uint num_events_in_wait_list,
                                        const cl_event *event_wait_list, cl_event *event)
{
    return clEnqueueSVMUnmap(command_queue, svm_ptr, num_events_in_wait_list, event_wait_list, event);
}

// ---- Memory commands ---------------------------------------------------------------------------------

// The checks a read or write of a buffer makes after the queue, in their order.
static cl_int buffer_rw_checks(cl_command_queue queue, cl_mem buffer, bool write, const void *ptr, cl_uint num_events,
                               const cl_event *events, const size_t *offset = nullptr, size_t size = 0)
{
    // The caller has already tested the queue, since the context and the device are read from it
    // further down.
    if (!live_buffer(buffer))
        return CL_INVALID_MEM_OBJECT;
    // The direction is seen from the host: a write command needs host write access and a read
    // command host read access. Kernel access bits such as CL_MEM_READ_ONLY play no part.
    if (write ? host_write_refused(as_mem(buffer)) : host_read_refused(as_mem(buffer)))
        return CL_INVALID_OPERATION;
    if (!ptr)
        return CL_INVALID_VALUE;
    // The two objects are compared by their owning context, so a live buffer of a different
    // context is refused before the wait list is looked at.
    if (zcl_object_context(buffer) != zcl_object_context(queue))
        return CL_INVALID_CONTEXT;
    cl_int error = zcl_validate_event_wait_list(num_events, events, zcl_object_context(queue));
    if (error != CL_SUCCESS)
        return error;
    if (sub_buffer_misaligned(as_mem(buffer), as_queue(queue)))
        return CL_MISALIGNED_SUB_BUFFER_OFFSET;
    // Plain reads and writes: the range, from an offset inside the buffer.
    const zcl_mem *mem = as_mem(buffer);
    // For a buffer of 1024 bytes, offset 1000 with size 24 passes and size 25 does not. Offset
    // 1024 is refused even with size 0. As the offset is known to lie inside, the subtraction
    // cannot wrap.
    if (offset && (*offset >= mem->size || size > mem->size - *offset))
        return CL_INVALID_VALUE;
    // A size of 0 is worth a message but is not an error; the command still goes on to the runtime
    // function and can deliver its event.
    if (offset && size == 0)
        info_message(queue, write ? "Writing an area of 0 bytes (NOOP)" : "Reading an area of 0 bytes (NOOP)");
    return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueReadBuffer(cl_command_queue command_queue, cl_mem buffer,
                                                    cl_bool blocking_read, size_t offset, size_t size, void *ptr,
                                                    cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                    cl_event *event)
{
    if (!live_queue(command_queue))
        return CL_INVALID_COMMAND_QUEUE;
    // Passing the address of the offset switches on the range test, which the rectangle commands
    // leave off with the default null.
    cl_int error = buffer_rw_checks(command_queue, buffer, false, ptr, num_events_in_wait_list, event_wait_list,
                                    &offset, size);
    if (error != CL_SUCCESS)
        return error;
    zcl_enqueue_args args = enqueue_args(command_queue, blocking_read, num_events_in_wait_list, event_wait_list, event);
    return to_cl(zcl_enqueue_read_buffer(&args, as_mem(buffer), offset, size, ptr));
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueWriteBuffer(cl_command_queue command_queue, cl_mem buffer,
                                                     cl_bool blocking_write, size_t offset, size_t size,
                                                     const void *ptr, cl_uint num_events_in_wait_list,
                                                     const cl_event *event_wait_list, cl_event *event)
{
    if (!live_queue(command_queue))
        return CL_INVALID_COMMAND_QUEUE;
    cl_int error = buffer_rw_checks(command_queue, buffer, true, ptr, num_events_in_wait_list, event_wait_list,
                                    &offset, size);
    if (error != CL_SUCCESS)
        return error;
    // Built only after all checks have passed, so a refused call never reaches the runtime
    // function.
    zcl_enqueue_args args =
        enqueue_args(command_queue, blocking_write, num_events_in_wait_list, event_wait_list, event);
    return to_cl(zcl_enqueue_write_buffer(&args, as_mem(buffer), offset, size, ptr));
}

// The region and pitch rules of a rectangle, on the buffer side and the host side.
static cl_int rect_checks(const size_t *region, size_t *row_pitch_a, size_t *slice_pitch_a, size_t *row_pitch_b,
                          size_t *slice_pitch_b)
{
    // Must precede the pitch rules, which read the region without a null test and take a remainder
    // by a pitch made from its first extent.
    if (!region_valid(region))
        return CL_INVALID_VALUE;
    // Each side gets its own defaults through the pointers. If the second side fails, the first
    // may already have been changed, which does no harm because the callers then return the error
    // without using the pitches.
    if (!rect_pitches(region, row_pitch_a, slice_pitch_a) || !rect_pitches(region, row_pitch_b, slice_pitch_b))
        return CL_INVALID_VALUE;
    return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueReadBufferRect(cl_command_queue command_queue, cl_mem buffer,
                                                        cl_bool blocking_read, const size_t *buffer_origin,
                                                        const size_t *host_origin, const size_t *region,
                                                        size_t buffer_row_pitch, size_t buffer_slice_pitch,
                                                        size_t host_row_pitch, size_t host_slice_pitch, void *ptr,
                                                        cl_uint num_events_in_wait_list,
                                                        const cl_event *event_wait_list, cl_event *event)
{
    if (!live_queue(command_queue))
        return CL_INVALID_COMMAND_QUEUE;
    // Runs the shared checks without an offset; the shape of the rectangle is judged afterwards,
    // and only if these pass.
    cl_int error = buffer_rw_checks(command_queue, buffer, false, ptr, num_events_in_wait_list, event_wait_list);
    if (error == CL_SUCCESS)
        error = rect_checks(region, &buffer_row_pitch, &buffer_slice_pitch, &host_row_pitch, &host_slice_pitch);
    if (error != CL_SUCCESS)
        return error;
    zcl_enqueue_args args = enqueue_args(command_queue, blocking_read, num_events_in_wait_list, event_wait_list, event);
    // The four pitches are the caller's own parameters, but rect_checks has replaced any 0 among
    // them. A null origin on either side means the start of that side.
    return to_cl(zcl_enqueue_read_buffer_rect(&args, as_mem(buffer), buffer_origin ? buffer_origin : kZeroOrigin,
                                              host_origin ? host_origin : kZeroOrigin, region, buffer_row_pitch,
                                              buffer_slice_pitch, host_row_pitch, host_slice_pitch, ptr));
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueWriteBufferRect(cl_command_queue command_queue, cl_mem buffer,
                                                         cl_bool blocking_write, const size_t *buffer_origin,
                                                         const size_t *host_origin, const size_t *region,
                                                         size_t buffer_row_pitch, size_t buffer_slice_pitch,
                                                         size_t host_row_pitch, size_t host_slice_pitch,
                                                         const void *ptr, cl_uint num_events_in_wait_list,
                                                         const cl_event *event_wait_list, cl_event *event)
{
    if (!live_queue(command_queue))
        return CL_INVALID_COMMAND_QUEUE;
    cl_int error = buffer_rw_checks(command_queue, buffer, true, ptr, num_events_in_wait_list, event_wait_list);
    // The first error wins: the region and pitches are not looked at when the buffer, the pointer
    // or the wait list was already refused.
    if (error == CL_SUCCESS)
        error = rect_checks(region, &buffer_row_pitch, &buffer_slice_pitch, &host_row_pitch, &host_slice_pitch);
    if (error != CL_SUCCESS)
        return error;
    zcl_enqueue_args args =
        enqueue_args(command_queue, blocking_write, num_events_in_wait_list, event_wait_list, event);
    return to_cl(zcl_enqueue_write_buffer_rect(&args, as_mem(buffer), buffer_origin ? buffer_origin : kZeroOrigin,
                                               host_origin ? host_origin : kZeroOrigin, region, buffer_row_pitch,
                                               buffer_slice_pitch, host_row_pitch, host_slice_pitch, ptr));
}

// Fills launch kernels of the context's built-in program.
CL_API_ENTRY cl_int CL_API_CALL clEnqueueFillBuffer(cl_command_queue command_queue, cl_mem buffer, const void *pattern,
                                                    size_t pattern_size, size_t offset, size_t size,
                                                    cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                    cl_event *event)
{
    if (!live_queue(command_queue))
        return CL_INVALID_COMMAND_QUEUE;
    if (!live_buffer(buffer))
        return CL_INVALID_MEM_OBJECT;
    // The wait list is tested last here, after the pattern and the range, while reads and writes
    // test it before the alignment and the range.
    if (zcl_object_context(buffer) != zcl_object_context(command_queue))
        return CL_INVALID_CONTEXT;
    zcl_mem *mem = as_mem(buffer);
    if (sub_buffer_misaligned(mem, as_queue(command_queue)))
        return CL_MISALIGNED_SUB_BUFFER_OFFSET;
    // The size test keeps 0 out, so the remainders below have a valid divisor. Patterns of 1, 2, 4
    // and so on up to 128 bytes are accepted.
    if (!pattern || !is_power_of_two(pattern_size) || pattern_size > 128)
        return CL_INVALID_VALUE;
    // Offset and size must both be whole numbers of patterns. With a pattern of 8 bytes, offset 16
    // and size 40 pass, while offset 12 fails. A size of 0 passes when the offset lies inside the
    // buffer.
    if (offset >= mem->size || size > mem->size - offset ||
        (pattern_size > 1 && (offset % pattern_size || size % pattern_size)))
        return CL_INVALID_VALUE;
    cl_int error = zcl_validate_event_wait_list(num_events_in_wait_list, event_wait_list,
                                                zcl_object_context(command_queue));
    if (error != CL_SUCCESS)
        return error;
    zcl_enqueue_args args = enqueue_args(command_queue, 0, num_events_in_wait_list, event_wait_list, event);
    return to_cl(zcl_enqueue_fill_buffer(&args, mem, pattern, pattern_size, offset, size));
}

// The two buffers of a copy: live, of the queue's context, a valid wait list and aligned sub-buffers.
static cl_int copy_buffer_checks(cl_command_queue queue, cl_mem src, cl_mem dst, cl_uint num_events,
                                 const cl_event *events)
{
    if (!live_buffer(src) || !live_buffer(dst))
        return CL_INVALID_MEM_OBJECT;
    zcl_context *context = zcl_object_context(queue);
    // Both buffers are compared with the queue's context, which also means that they share one
    // context with each other.
    if (zcl_object_context(src) != context || zcl_object_context(dst) != context)
        return CL_INVALID_CONTEXT;
    cl_int error = zcl_validate_event_wait_list(num_events, events, context);
    if (error != CL_SUCCESS)
        return error;
    // Source and destination are tested against the same device, the one of the queue. Either one
    // misaligned refuses the copy.
    if (sub_buffer_misaligned(as_mem(src), as_queue(queue)) || sub_buffer_misaligned(as_mem(dst), as_queue(queue)))
        return CL_MISALIGNED_SUB_BUFFER_OFFSET;
    return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueCopyBuffer(cl_command_queue command_queue, cl_mem src_buffer,
                                                    cl_mem dst_buffer, size_t src_offset, size_t dst_offset,
                                                    size_t size, cl_uint num_events_in_wait_list,
                                                    const cl_event *event_wait_list, cl_event *event)
{
    if (!live_queue(command_queue))
        return CL_INVALID_COMMAND_QUEUE;
    cl_int error = copy_buffer_checks(command_queue, src_buffer, dst_buffer, num_events_in_wait_list, event_wait_list);
    if (error != CL_SUCCESS)
        return error;
    zcl_mem *src = as_mem(src_buffer), *dst = as_mem(dst_buffer);
    // The offsets are tested before the subtractions, so neither can wrap. Copying 100 bytes from
    // offset 0 into a buffer of 128 bytes fails at destination offset 64, where only 64 bytes
    // remain.
    if (src_offset >= src->size || dst_offset >= dst->size || size > src->size - src_offset ||
        size > dst->size - dst_offset)
        return CL_INVALID_VALUE;
    // Unlike a read, write or mapping of 0 bytes, which continues after its message, a copy of 0
    // bytes is reported and then refused.
    if (size == 0) {
        info_message(command_queue, "Copying an area of 0 bytes (NOOP).");
        return CL_INVALID_VALUE;
    }
    zcl_enqueue_args args = enqueue_args(command_queue, CL_FALSE, num_events_in_wait_list, event_wait_list, event);
    return to_cl(zcl_enqueue_copy_buffer(&args, src, dst, src_offset, dst_offset, size));
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueCopyBufferRect(
    cl_command_queue command_queue, cl_mem src_buffer, cl_mem dst_buffer, const size_t *src_origin,
    const size_t *dst_origin, const size_t *region, size_t src_row_pitch, size_t src_slice_pitch, size_t dst_row_pitch,
    size_t dst_slice_pitch, cl_uint num_events_in_wait_list, const cl_event *event_wait_list, cl_event *event)
{
    if (!live_queue(command_queue))
        return CL_INVALID_COMMAND_QUEUE;
    cl_int error = copy_buffer_checks(command_queue, src_buffer, dst_buffer, num_events_in_wait_list, event_wait_list);
    if (error == CL_SUCCESS)
        error = rect_checks(region, &src_row_pitch, &src_slice_pitch, &dst_row_pitch, &dst_slice_pitch);
    if (error != CL_SUCCESS)
        return error;
    // Compared after rect_checks has filled in the defaults, so a pitch of 0 on one side matches
    // the same value written out on the other: for rows of 16 bytes, 0 and 16 are equal here.
    if (src_buffer == dst_buffer && (src_row_pitch != dst_row_pitch || src_slice_pitch != dst_slice_pitch))
        return CL_INVALID_VALUE;
    zcl_enqueue_args args = enqueue_args(command_queue, CL_FALSE, num_events_in_wait_list, event_wait_list, event);
    return to_cl(zcl_enqueue_copy_buffer_rect(&args, as_mem(src_buffer), as_mem(dst_buffer),
                                              src_origin ? src_origin : kZeroOrigin,
                                              dst_origin ? dst_origin : kZeroOrigin, region, src_row_pitch,
                                              src_slice_pitch, dst_row_pitch, dst_slice_pitch));
}

CL_API_ENTRY void *CL_API_CALL clEnqueueMapBuffer(cl_command_queue command_queue, cl_mem buffer, cl_bool blocking_map,
                                                  cl_map_flags map_flags, size_t offset, size_t size,
                                                  cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                  cl_event *event, cl_int *errcode_ret)
{
    if (!live_queue(command_queue))
        return zclp_fail<void *>(errcode_ret, CL_INVALID_COMMAND_QUEUE);
    if (!live_buffer(buffer))
        return zclp_fail<void *>(errcode_ret, CL_INVALID_MEM_OBJECT);
    zcl_mem *mem = as_mem(buffer);
    cl_map_flags effective;
    // The result is 0 for success, so the branch is taken only for an error. Host access is judged
    // here, before the contexts are compared and before the range is tested.
    if (cl_int error = map_flag_checks(map_flags, mem, &effective))
        return zclp_fail<void *>(errcode_ret, error);
    if (zcl_object_context(buffer) != zcl_object_context(command_queue))
        return zclp_fail<void *>(errcode_ret, CL_INVALID_CONTEXT);
    cl_int error = zcl_validate_event_wait_list(num_events_in_wait_list, event_wait_list,
                                                zcl_object_context(command_queue));
    if (error != CL_SUCCESS)
        return zclp_fail<void *>(errcode_ret, error);
    if (sub_buffer_misaligned(mem, as_queue(command_queue)))
        return zclp_fail<void *>(errcode_ret, CL_MISALIGNED_SUB_BUFFER_OFFSET);
    // The same range rule as for reads and writes: an offset at the very end is refused even for a
    // size of 0.
    if (offset >= mem->size || size > mem->size - offset)
        return zclp_fail<void *>(errcode_ret, CL_INVALID_VALUE);
    if (size == 0)
        info_message(command_queue, "Mapping an area of 0 bytes (NOOP)");
    zcl_enqueue_args args = enqueue_args(command_queue, blocking_map, num_events_in_wait_list, event_wait_list, event);
    // The return value is taken by the mapped pointer, so the runtime function reports its status
    // through this variable, which is then turned into the caller's error code.
    zcl_status status = ZCL_STATUS_OK;
    void *pointer = zcl_enqueue_map_buffer(&args, mem, effective, offset, size, &status);
    zclp_set_error(errcode_ret, to_cl(status));
    return pointer;
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueUnmapMemObject(cl_command_queue command_queue, cl_mem memobj, void *mapped_ptr,
                                                        cl_uint num_events_in_wait_list,
                                                        const cl_event *event_wait_list, cl_event *event)
{
    if (!live_queue(command_queue))
        return CL_INVALID_COMMAND_QUEUE;
    // Pipes are the one kind of live memory object that is refused, so buffers and images of all
    // types share this command.
    if (!live_mem(memobj) || as_mem(memobj)->kind == ZCL_MEM_PIPE)
        return CL_INVALID_MEM_OBJECT;
    if (zcl_object_context(memobj) != zcl_object_context(command_queue))
        return CL_INVALID_CONTEXT;
    cl_int error = zcl_validate_event_wait_list(num_events_in_wait_list, event_wait_list,
                                                zcl_object_context(command_queue));
    if (error != CL_SUCCESS)
        return error;
    // The pointer is tested last, so a null pointer together with a bad wait list is reported as
    // the wait list error.
    if (!mapped_ptr)
        return CL_INVALID_VALUE;
    zcl_enqueue_args args = enqueue_args(command_queue, CL_FALSE, num_events_in_wait_list, event_wait_list, event);
    return to_cl(zcl_enqueue_unmap(&args, as_mem(memobj), mapped_ptr));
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
    // Both known flags may be given together or not at all; a bit besides them is refused.
    if (flags & ~cl_mem_migration_flags(CL_MIGRATE_MEM_OBJECT_HOST | CL_MIGRATE_MEM_OBJECT_CONTENT_UNDEFINED))
        return CL_INVALID_VALUE;
    zcl_context *context = zcl_object_context(command_queue);
    // The objects are tested in order, and the first one that is not live or belongs to another
    // context decides the error. Nothing has been enqueued at that point.
    for (cl_uint i = 0; i < num_mem_objects; ++i) {
        if (!live_mem(mem_objects[i]))
            return CL_INVALID_MEM_OBJECT;
        if (zcl_object_context(mem_objects[i]) != context)
            return CL_INVALID_CONTEXT;
    }
    cl_int error = zcl_validate_event_wait_list(num_events_in_wait_list, event_wait_list, context);
    if (error != CL_SUCCESS)
        return error;
    zcl_enqueue_args args = enqueue_args(command_queue, CL_FALSE, num_events_in_wait_list, event_wait_list, event);
    // Only the queue and event arguments are passed on. The objects and flags serve the checks
    // above and are not part of what the runtime function gets.
    return to_cl(zcl_enqueue_migrate(&args));
}

// ---- Image commands ------------------------------------------------------------------------------------

static bool device_has_images(cl_command_queue queue)
{
    // Asks the device of this queue, not the context. In a context with several devices one queue
    // may pass and another may not.
    return (as_queue(queue)->device->capability_flags & ZCL_DEVICE_CAP_IMAGE_SUPPORT) != 0;
}

// origin[i] + region[i] within `limit`, without wrapping.
static bool within(const size_t *origin, const size_t *region, int i, size_t limit)
{
    // With a limit of 16, origin 10 and extent 6 fit and extent 7 does not. The origin is tested
    // first, so the subtraction cannot go below 0, and a huge extent cannot wrap a sum back into
    // range.
    return origin[i] <= limit && region[i] <= limit - origin[i];
}

// The region test of image commands: the origin and region rules of the image's kind (CL_INVALID_VALUE) and the
// sizes the queue's device allows (CL_INVALID_IMAGE_SIZE); `limits_first` tests the device limits of 3D images
// and 2D arrays before the bounds, as copies do.
static cl_int image_region_checks(const zcl_mem *image, const zcl_device *device, const size_t *origin,
                                  const size_t *region, bool limits_first)
{
    // A null origin stands for the first pixel. The region has no such default and must have been
    // tested for null by the caller.
    const size_t *o = origin ? origin : kZeroOrigin;
    const zcl_image_desc &d = image->desc;
    // Both start as false, so a type without a case is refused with CL_INVALID_VALUE.
    bool bounds = false, limits = false;
    switch (d.type) {
    case ZCL_MEM_IMAGE2D:
        // A plane has no third dimension, so the third origin must be 0 and the third extent 1,
        // not 0.
        bounds = o[2] == 0 && region[2] == 1 && within(o, region, 0, d.width) && within(o, region, 1, d.height);
        limits = d.width <= device->image2d_max_width && d.height <= device->image2d_max_height;
        break;
    case ZCL_MEM_IMAGE3D:
        bounds = within(o, region, 0, d.width) && within(o, region, 1, d.height) && within(o, region, 2, d.depth);
        limits = d.width <= device->image3d_max_width && d.height <= device->image3d_max_height &&
                 d.depth <= device->image3d_max_depth;
        break;
    // The third coordinate counts layers here, so it is held against the array size and not the
    // depth.
    case ZCL_MEM_IMAGE2D_ARRAY:
        bounds = within(o, region, 0, d.width) && within(o, region, 1, d.height) &&
                 within(o, region, 2, d.array_size);
        limits = d.width <= device->image2d_max_width && d.height <= device->image2d_max_height &&
                 d.array_size <= device->image_max_array_size;
        break;
    case ZCL_MEM_IMAGE1D:
    case ZCL_MEM_IMAGE1D_BUFFER:
        // Only the first coordinate is free. The two 1D kinds share these bounds and differ in the
        // width limit that follows.
        bounds = o[1] == 0 && o[2] == 0 && region[1] == 1 && region[2] == 1 && within(o, region, 0, d.width);
        limits = d.width <= (d.type == ZCL_MEM_IMAGE1D ? device->image2d_max_width : device->image_max_buffer_size);
        break;
    // For a 1D array the second coordinate selects the layer, and the third stays at 0 with an
    // extent of 1.
    case ZCL_MEM_IMAGE1D_ARRAY:
        bounds = o[2] == 0 && region[2] == 1 && within(o, region, 0, d.width) && within(o, region, 1, d.array_size);
        limits = d.width <= device->image2d_max_width && d.array_size <= device->image_max_array_size;
        break;
    }
    // This only decides which error wins when both tests fail. A copy of a 3D image that is too
    // large for the device and also out of bounds gives CL_INVALID_IMAGE_SIZE; a read of the same
    // region gives CL_INVALID_VALUE.
    bool early_limits = limits_first && (d.type == ZCL_MEM_IMAGE3D || d.type == ZCL_MEM_IMAGE2D_ARRAY);
    if (early_limits && !limits)
        return CL_INVALID_IMAGE_SIZE;
    if (!bounds)
        return CL_INVALID_VALUE;
    return limits ? CL_SUCCESS : CL_INVALID_IMAGE_SIZE;
}

static cl_int image_format_check(const zcl_mem *image, cl_command_queue queue)
{
    // An image may have been created because another device of the context accepts it, so its
    // format is checked again for the device that will run the command.
    zcl_status status = zcl_check_image_format_for_device(zcl_object_context(queue), as_queue(queue)->device,
                                                          image->order, image->data_type, image->kind, image->flags);
    // This one status is translated here to its specific error code; the others go through the
    // general conversion.
    if (status == ZCL_STATUS_IMAGE_FORMAT_NOT_SUPPORTED)
        return CL_IMAGE_FORMAT_NOT_SUPPORTED;
    return to_cl(status);
}

// Read and write image: the checks after the queue, in their order; the pitches get their defaults.
static cl_int image_rw_checks(cl_command_queue queue, cl_mem image, bool write, const size_t *origin,
                              const size_t *region, size_t *row_pitch, size_t *slice_pitch, const void *ptr,
                              cl_uint num_events, const cl_event *events)
{
    if (!live_image(image))
        return CL_INVALID_MEM_OBJECT;
    if (!ptr)
        return CL_INVALID_VALUE;
    if (zcl_object_context(image) != zcl_object_context(queue))
        return CL_INVALID_CONTEXT;
    cl_int error = zcl_validate_event_wait_list(num_events, events, zcl_object_context(queue));
    if (error != CL_SUCCESS)
        return error;
    // Tested only after the image, the pointer, the context and the wait list. The copy and map
    // commands ask for image support much earlier, so the same mistakes can give a different error
    // there.
    if (!device_has_images(queue))
        return CL_INVALID_OPERATION;
    // From here on the extents are read and multiplied, so a null region or an extent of 0 has to
    // be stopped first.
    if (!region_valid(region))
        return CL_INVALID_VALUE;
    zcl_mem *mem = as_mem(image);
    uint64_t row_minimum = 0, slice_minimum = 0;
    // The shortest row in bytes: 100 pixels of 4 bytes need 400. The checked product stops a huge
    // extent from wrapping into a small minimum that any pitch would satisfy.
    if (__builtin_mul_overflow(uint64_t(region[0]), uint64_t(mem->element_size), &row_minimum))
        return CL_INVALID_IMAGE_SIZE;
    // A 0 is replaced by the packed row, and the slice rules below then work from the final row
    // pitch. A larger pitch is accepted without having to be a multiple of the element size.
    if (*row_pitch == 0)
        *row_pitch = size_t(row_minimum);
    else if (*row_pitch < row_minimum)
        return CL_INVALID_IMAGE_SIZE;
    switch (mem->kind) {
    case ZCL_MEM_IMAGE3D:
    case ZCL_MEM_IMAGE2D_ARRAY:
        // A slice holds region[1] rows: with a row pitch of 400 and 10 rows the default is 4000
        // bytes, and a given pitch may be larger but not smaller.
        if (__builtin_mul_overflow(uint64_t(*row_pitch), uint64_t(region[1]), &slice_minimum))
            return CL_INVALID_IMAGE_SIZE;
        if (*slice_pitch == 0)
            *slice_pitch = size_t(slice_minimum);
        else if (*slice_pitch < slice_minimum)
            return CL_INVALID_IMAGE_SIZE;
        break;
    // A layer is a single row, so there is no room for a different slice pitch: it is either left
    // 0 or equal to the row pitch.
    case ZCL_MEM_IMAGE1D_ARRAY:
        if (*slice_pitch == 0)
            *slice_pitch = *row_pitch;
        else if (*slice_pitch != *row_pitch)
            return CL_INVALID_IMAGE_SIZE;
        break;
    default:
        // An image without slices must come with a slice pitch of 0. After that test it is set to
        // the size of the region's plane, so the runtime function gets a filled value for these
        // kinds too.
        if (*slice_pitch != 0)
            return CL_INVALID_VALUE;
        *slice_pitch = *row_pitch * region[1];
        break;
    }
    // The false asks for bounds before device limits, the order of reads, writes, fills and maps.
    error = image_region_checks(mem, as_queue(queue)->device, origin, region, false);
    if (error == CL_SUCCESS)
        error = image_format_check(mem, queue);
    // Host access is judged last for images, after region and format, whereas buffer commands
    // judge it directly after the object itself.
    if (error == CL_SUCCESS && (write ? host_write_refused(mem) : host_read_refused(mem)))
        error = CL_INVALID_OPERATION;
    return error;
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueReadImage(cl_command_queue command_queue, cl_mem image, cl_bool blocking_read,
                                                   const size_t *origin, const size_t *region, size_t row_pitch,
                                                   size_t slice_pitch, void *ptr, cl_uint num_events_in_wait_list,
                                                   const cl_event *event_wait_list, cl_event *event)
{
    if (!live_queue(command_queue))
        return CL_INVALID_COMMAND_QUEUE;
    // The pitches are passed by address, so the parameters hold their final values when the
    // runtime function gets them below.
    cl_int error = image_rw_checks(command_queue, image, false, origin, region, &row_pitch, &slice_pitch, ptr,
                                   num_events_in_wait_list, event_wait_list);
    if (error != CL_SUCCESS)
        return error;
    zcl_enqueue_args args = enqueue_args(command_queue, blocking_read, num_events_in_wait_list, event_wait_list, event);
    return to_cl(zcl_enqueue_read_image(&args, as_mem(image), origin ? origin : kZeroOrigin, region, row_pitch,
                                        slice_pitch, ptr));
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueWriteImage(cl_command_queue command_queue, cl_mem image,
                                                    cl_bool blocking_write, const size_t *origin, const size_t *region,
                                                    size_t input_row_pitch, size_t input_slice_pitch, const void *ptr,
                                                    cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                    cl_event *event)
{
    if (!live_queue(command_queue))
        return CL_INVALID_COMMAND_QUEUE;
    // The same checks as for a read, with the flag set to true so that host write access is the
    // one required.
    cl_int error = image_rw_checks(command_queue, image, true, origin, region, &input_row_pitch, &input_slice_pitch,
                                   ptr, num_events_in_wait_list, event_wait_list);
    if (error != CL_SUCCESS)
        return error;
    zcl_enqueue_args args =
        enqueue_args(command_queue, blocking_write, num_events_in_wait_list, event_wait_list, event);
    return to_cl(zcl_enqueue_write_image(&args, as_mem(image), origin ? origin : kZeroOrigin, region, input_row_pitch,
                                         input_slice_pitch, ptr));
}

// Fills launch kernels of the context's built-in program.
CL_API_ENTRY cl_int CL_API_CALL clEnqueueFillImage(cl_command_queue command_queue, cl_mem image, const void *fill_color,
                                                   const size_t *origin, const size_t *region,
                                                   cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                   cl_event *event)
{
    if (!live_queue(command_queue))
        return CL_INVALID_COMMAND_QUEUE;
    if (!live_image(image))
        return CL_INVALID_MEM_OBJECT;
    if (zcl_object_context(image) != zcl_object_context(command_queue))
        return CL_INVALID_CONTEXT;
    // The format comes before the null tests of the arguments, so a fill of an unsupported image
    // reports the format even when the color is missing.
    cl_int error = image_format_check(as_mem(image), command_queue);
    if (error != CL_SUCCESS)
        return error;
    // Here the origin is required. The other image commands take a null origin as the first pixel,
    // but this one refuses it and passes the caller's array on directly.
    if (!fill_color || !origin || !region)
        return CL_INVALID_VALUE;
    error = image_region_checks(as_mem(image), as_queue(command_queue)->device, origin, region, false);
    // The wait list is the last check of a fill, while the read, write, copy and map commands look
    // at it before the region.
    if (error == CL_SUCCESS)
        error = zcl_validate_event_wait_list(num_events_in_wait_list, event_wait_list, zcl_object_context(command_queue));
    if (error != CL_SUCCESS)
        return error;
    zcl_enqueue_args args = enqueue_args(command_queue, 0, num_events_in_wait_list, event_wait_list, event);
    return to_cl(zcl_enqueue_fill_image(&args, as_mem(image), fill_color, origin, region));
}

// Two boxes of one image overlap when they meet in all three dimensions.
static bool boxes_overlap(const size_t *a, const size_t *b, const size_t *region)
{
    // One separating dimension is enough. Boxes starting at 0 and 4 with an extent of 4 only
    // touch, because 4 < 0 + 4 is false, so they do not overlap whatever the other two dimensions
    // say.
    for (int i = 0; i < 3; ++i)
        if (!(a[i] < b[i] + region[i] && b[i] < a[i] + region[i]))
            return false;
    return true;
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueCopyImage(cl_command_queue command_queue, cl_mem src_image, cl_mem dst_image,
                                                   const size_t *src_origin, const size_t *dst_origin,
                                                   const size_t *region, cl_uint num_events_in_wait_list,
                                                   const cl_event *event_wait_list, cl_event *event)
{
    if (!live_queue(command_queue))
        return CL_INVALID_COMMAND_QUEUE;
    // Image support is asked before the two handles are looked at, so on a device without it even
    // invalid images give CL_INVALID_OPERATION.
    if (!device_has_images(command_queue))
        return CL_INVALID_OPERATION;
    if (!live_image(src_image) || !live_image(dst_image))
        return CL_INVALID_MEM_OBJECT;
    zcl_context *context = zcl_object_context(command_queue);
    if (zcl_object_context(src_image) != context || zcl_object_context(dst_image) != context)
        return CL_INVALID_CONTEXT;
    cl_int error = zcl_validate_event_wait_list(num_events_in_wait_list, event_wait_list, context);
    if (error != CL_SUCCESS)
        return error;
    zcl_mem *src = as_mem(src_image), *dst = as_mem(dst_image);
    // Order and data type must be identical. The related orders that clCreateImage accepts for a
    // view do not count as equal here.
    if (src->order != dst->order || src->data_type != dst->data_type)
        return CL_IMAGE_FORMAT_MISMATCH;
    // This test protects the region checks, which read the extents without a null test of their
    // own.
    if (!region)
        return CL_INVALID_VALUE;
    const zcl_device *device = as_queue(command_queue)->device;
    // The region is shared, but each image is tested with its own origin and sizes, the source
    // first. The true puts device limits ahead of bounds for 3D images and 2D arrays.
    error = image_region_checks(src, device, src_origin, region, true);
    if (error == CL_SUCCESS)
        error = image_region_checks(dst, device, dst_origin, region, true);
    if (error != CL_SUCCESS)
        return error;
    const size_t *s = src_origin ? src_origin : kZeroOrigin, *d = dst_origin ? dst_origin : kZeroOrigin;
    // The overlap test comes after both region checks, so the sums of origin and extent are known
    // to lie within the image and cannot wrap. It applies only when source and destination are the
    // same object.
    if (src == dst && boxes_overlap(s, d, region))
        return CL_MEM_COPY_OVERLAP;
    error = image_format_check(src, command_queue);
    if (error == CL_SUCCESS)
        error = image_format_check(dst, command_queue);
    if (error != CL_SUCCESS)
        return error;
    zcl_enqueue_args args = enqueue_args(command_queue, CL_FALSE, num_events_in_wait_list, event_wait_list, event);
    return to_cl(zcl_enqueue_copy_image(&args, src, dst, s, d, region));
}

// Copies between an image and a buffer: the checks of both directions, with the buffer range computed in 64 bits.
static cl_int image_buffer_checks(cl_command_queue queue, cl_mem image, cl_mem buffer, bool image_first,
                                  const size_t *origin, const size_t *region, size_t offset, cl_uint num_events,
                                  const cl_event *events)
{
    // The first question of both directions, so neither the image nor the buffer is looked at on a
    // queue whose device has no image support.
    if (!device_has_images(queue))
        return CL_INVALID_OPERATION;
    // The flag says which object is the source, and the source is tested first. Both tests must
    // pass in either direction before fields of the image or buffer are read.
    if (image_first ? !live_image(image) : !live_buffer(buffer))
        return CL_INVALID_MEM_OBJECT;
    if (image_first ? !live_buffer(buffer) : !live_image(image))
        return CL_INVALID_MEM_OBJECT;
    zcl_context *context = zcl_object_context(queue);
    if (zcl_object_context(image) != context || zcl_object_context(buffer) != context)
        return CL_INVALID_CONTEXT;
    cl_int error = zcl_validate_event_wait_list(num_events, events, context);
    if (error != CL_SUCCESS)
        return error;
    zcl_mem *img = as_mem(image), *buf = as_mem(buffer);
    if (sub_buffer_misaligned(buf, as_queue(queue)))
        return CL_MISALIGNED_SUB_BUFFER_OFFSET;
    // Tests the region for null before it is read, and places the offset inside the buffer so that
    // the size left after it, used below, cannot wrap.
    if (!region || offset >= buf->size)
        return CL_INVALID_VALUE;
    error = image_region_checks(img, as_queue(queue)->device, origin, region, true);
    if (error != CL_SUCCESS)
        return error;
    // The buffer side is packed, as the command has no pitches. A region of 64 by 32 by 2 with 4
    // bytes per element takes 256 bytes for each of 64 rows, 16384 in all, so at offset 1024 the
    // buffer needs 17408 bytes. Any product that overflows counts as too large.
    uint64_t bytes = 0, rows = 0;
    if (__builtin_mul_overflow(uint64_t(region[0]), uint64_t(img->element_size), &bytes) ||
        __builtin_mul_overflow(uint64_t(region[1]), uint64_t(region[2]), &rows) ||
        __builtin_mul_overflow(bytes, rows, &bytes) || bytes > buf->size - offset)
        return CL_INVALID_VALUE;
    // The format is the last check, and its result is the result of the whole function, success
    // included.
    return image_format_check(img, queue);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueCopyImageToBuffer(cl_command_queue command_queue, cl_mem src_image,
                                                           cl_mem dst_buffer, const size_t *src_origin,
                                                           const size_t *region, size_t dst_offset,
                                                           cl_uint num_events_in_wait_list,
                                                           const cl_event *event_wait_list, cl_event *event)
{
    if (!live_queue(command_queue))
        return CL_INVALID_COMMAND_QUEUE;
    // The true marks the image as the source; the offset is the one in the destination buffer.
    cl_int error = image_buffer_checks(command_queue, src_image, dst_buffer, true, src_origin, region, dst_offset,
                                       num_events_in_wait_list, event_wait_list);
    if (error != CL_SUCCESS)
        return error;
    zcl_enqueue_args args = enqueue_args(command_queue, CL_FALSE, num_events_in_wait_list, event_wait_list, event);
    return to_cl(zcl_enqueue_copy_image_to_buffer(&args, as_mem(src_image), as_mem(dst_buffer),
                                                  src_origin ? src_origin : kZeroOrigin, region, dst_offset));
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueCopyBufferToImage(cl_command_queue command_queue, cl_mem src_buffer,
                                                           cl_mem dst_image, size_t src_offset,
                                                           const size_t *dst_origin, const size_t *region,
                                                           cl_uint num_events_in_wait_list,
                                                           const cl_event *event_wait_list, cl_event *event)
{
    if (!live_queue(command_queue))
        return CL_INVALID_COMMAND_QUEUE;
    // The image parameter comes first in the helper, so the destination is passed ahead of the
    // source here. The false tells it that the buffer is the source.
    cl_int error = image_buffer_checks(command_queue, dst_image, src_buffer, false, dst_origin, region, src_offset,
                                       num_events_in_wait_list, event_wait_list);
    if (error != CL_SUCCESS)
        return error;
    zcl_enqueue_args args = enqueue_args(command_queue, CL_FALSE, num_events_in_wait_list, event_wait_list, event);
    return to_cl(zcl_enqueue_copy_buffer_to_image(&args, as_mem(src_buffer), as_mem(dst_image), src_offset,
                                                  dst_origin ? dst_origin : kZeroOrigin, region));
}

CL_API_ENTRY void *CL_API_CALL clEnqueueMapImage(cl_command_queue command_queue, cl_mem image, cl_bool blocking_map,
                                                 cl_map_flags map_flags, const size_t *origin, const size_t *region,
                                                 size_t *image_row_pitch, size_t *image_slice_pitch,
                                                 cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                 cl_event *event, cl_int *errcode_ret)
{
    if (!live_queue(command_queue))
        return zclp_fail<void *>(errcode_ret, CL_INVALID_COMMAND_QUEUE);
    // Comes before the test of the image itself, as in clEnqueueCopyImage.
    if (!device_has_images(command_queue))
        return zclp_fail<void *>(errcode_ret, CL_INVALID_OPERATION);
    if (!live_image(image))
        return zclp_fail<void *>(errcode_ret, CL_INVALID_MEM_OBJECT);
    zcl_mem *mem = as_mem(image);
    cl_map_flags effective;
    // Flags and host access are judged before the output pointers and the context. Flags of 0 ask
    // for read and write, so they need both kinds of host access.
    if (cl_int error = map_flag_checks(map_flags, mem, &effective))
        return zclp_fail<void *>(errcode_ret, error);
    // These kinds consist of several slices or layers, so the caller cannot find the later ones
    // without the slice pitch.
    bool needs_slice = mem->kind == ZCL_MEM_IMAGE3D || mem->kind == ZCL_MEM_IMAGE2D_ARRAY ||
                       mem->kind == ZCL_MEM_IMAGE1D_ARRAY;
    // The row pitch is always asked for, because the mapped rows may be longer than the region.
    // For the other kinds the slice pointer may be null and is passed on like that.
    if (!image_row_pitch || (needs_slice && !image_slice_pitch))
        return zclp_fail<void *>(errcode_ret, CL_INVALID_VALUE);
    if (zcl_object_context(image) != zcl_object_context(command_queue))
        return zclp_fail<void *>(errcode_ret, CL_INVALID_CONTEXT);
    cl_int error = zcl_validate_event_wait_list(num_events_in_wait_list, event_wait_list,
                                                zcl_object_context(command_queue));
    // Must come before the region checks further down, which read the extents. Each step runs only
    // while no error is set, so the first one found is returned.
    if (error == CL_SUCCESS && !region_valid(region))
        error = CL_INVALID_VALUE;
    // The format is tested before the bounds here, the reverse of reads and writes.
    if (error == CL_SUCCESS)
        error = image_format_check(mem, command_queue);
    if (error == CL_SUCCESS)
        error = image_region_checks(mem, as_queue(command_queue)->device, origin, region, false);
    if (error != CL_SUCCESS)
        return zclp_fail<void *>(errcode_ret, error);
    zcl_enqueue_args args = enqueue_args(command_queue, blocking_map, num_events_in_wait_list, event_wait_list, event);
    zcl_status status = ZCL_STATUS_OK;
    // The two pitch pointers are outputs that go to the runtime function, in contrast to reads and
    // writes, where the caller supplies the pitches and this code fills in defaults.
    void *pointer = zcl_enqueue_map_image(&args, mem, effective, origin ? origin : kZeroOrigin, region,
                                          image_row_pitch, image_slice_pitch, &status);
    zclp_set_error(errcode_ret, to_cl(status));
    return pointer;
}

} // extern "C"
