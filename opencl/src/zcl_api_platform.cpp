// Entry points of the platform and the device, the loader's entry and the extension-function queries.
#include <string.h>

#include "zclp_api.h"

namespace
{

// Room for the extension string of every extension.
constexpr size_t kExtensionStringCapacity = 1024;

// Fills answer with the value for one platform query and copies nothing to the application;
// clGetPlatformInfo does that afterwards. For the extension query the answer points into the
// caller's extensions buffer, so that buffer must stay alive until the copy is done.
zcl_status platform_info(cl_platform_info name, zcl_info_answer *answer, char *extensions)
{
    const zcl_platform &platform = zcl_the_platform;
    switch (name) {
    case CL_PLATFORM_PROFILE:
        zcl_info_answer_string(answer, platform.profile);
        return ZCL_STATUS_OK;
    case CL_PLATFORM_VERSION:
        zcl_info_answer_string(answer, platform.version);
        return ZCL_STATUS_OK;
    case CL_PLATFORM_NAME:
        zcl_info_answer_string(answer, platform.name);
        return ZCL_STATUS_OK;
    // These names share one case, so they give the same string, and a change to the vendor string
    // changes what each of them reports.
    case CL_PLATFORM_VENDOR:
    case 0x905:
    case CL_PLATFORM_ICD_SUFFIX_KHR:
        zcl_info_answer_string(answer, platform.vendor);
        return ZCL_STATUS_OK;
    case CL_PLATFORM_EXTENSIONS: {
        uint32_t mask = 0;
        // Obtaining the mask can fail, unlike the plain string cases. On failure the answer is
        // left unfilled, so the caller must look at the status before it copies.
        zcl_status status = zcl_platform_extension_mask(&mask);
        if (status != ZCL_STATUS_OK)
            return status;
        zcl_extension_string_write(mask, extensions);
        answer->data = extensions;
        answer->size = zcl_extension_string_length(mask);
        return ZCL_STATUS_OK;
    }
    default:
        return ZCL_STATUS_INVALID_VALUE;
    }
}

// bit is a position, not a mask: with an extension mask of binary 101, bit 2 gives true and bit 1
// gives false. It must be smaller than the width of the mask for the shift to be defined.
bool has_extension(const zcl_device *device, uint32_t bit)
{
    return (device->extension_mask >> bit) & 1;
}

// Answers of the device query that the query gives itself; false sends the query to device operation 2.
bool device_info_by_query(const zcl_device *device, uint32_t index, zcl_info_answer *answer, char *extensions)
{
    // clGetDeviceInfo passes ordinary names as an offset from CL_DEVICE_TYPE, which is 0x1000, so
    // adding it back restores the CL name for the case labels. CL_DEVICE_EXTENSIONS, 0x1030,
    // arrives as 0x30 and becomes 0x1030 again.
    switch (index + 0x1000) {
    case CL_DEVICE_TYPE:
        zcl_info_answer_u64(answer, device->type);
        return true;
    case CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS:
        zcl_info_answer_u32(answer, device->max_work_item_dimensions);
        return true;
    case CL_DEVICE_MAX_WORK_ITEM_SIZES:
        // The whole array is copied, but the size set below covers just the dimensions in use:
        // with 3 dimensions and an 8-byte size_t the application is told 24 bytes.
        memcpy(answer->storage.sizes, device->max_work_item_sizes, sizeof device->max_work_item_sizes);
        // The answer now points into itself. Copying the struct elsewhere would leave data aimed
        // at the old storage, so it is filled in place and passed on by pointer.
        answer->data = &answer->storage;
        answer->size = device->max_work_item_dimensions * sizeof(size_t);
        return true;
    case CL_DEVICE_ADDRESS_BITS:
        zcl_info_answer_u32(answer, device->address_bits);
        return true;
    case CL_DEVICE_MAX_READ_IMAGE_ARGS:
        zcl_info_answer_u32(answer, device->max_read_image_args);
        return true;
    case CL_DEVICE_MAX_WRITE_IMAGE_ARGS:
        zcl_info_answer_u32(answer, device->max_write_image_args);
        return true;
    case CL_DEVICE_MAX_READ_WRITE_IMAGE_ARGS:
        zcl_info_answer_u32(answer, device->max_read_write_image_args);
        return true;
    case CL_DEVICE_IMAGE2D_MAX_WIDTH:
        zcl_info_answer_size(answer, device->image2d_max_width);
        return true;
    case CL_DEVICE_IMAGE2D_MAX_HEIGHT:
        zcl_info_answer_size(answer, device->image2d_max_height);
        return true;
    case CL_DEVICE_IMAGE3D_MAX_WIDTH:
        zcl_info_answer_size(answer, device->image3d_max_width);
        return true;
    case CL_DEVICE_IMAGE3D_MAX_HEIGHT:
        zcl_info_answer_size(answer, device->image3d_max_height);
        return true;
    case CL_DEVICE_IMAGE3D_MAX_DEPTH:
        zcl_info_answer_size(answer, device->image3d_max_depth);
        return true;
    case CL_DEVICE_IMAGE_MAX_BUFFER_SIZE:
        zcl_info_answer_size(answer, device->image_max_buffer_size);
        return true;
    case CL_DEVICE_IMAGE_MAX_ARRAY_SIZE:
        zcl_info_answer_size(answer, device->image_max_array_size);
        return true;
    case CL_DEVICE_IMAGE_SUPPORT:
        // The flag is turned into CL_TRUE or CL_FALSE because the masked bit itself may be a
        // nonzero value other than 1.
        zcl_info_answer_u32(answer, (device->capability_flags & ZCL_DEVICE_CAP_IMAGE_SUPPORT) ? CL_TRUE : CL_FALSE);
        return true;
    case CL_DEVICE_MAX_SAMPLERS:
        zcl_info_answer_u32(answer, device->max_samplers);
        return true;
    case CL_DEVICE_MEM_BASE_ADDR_ALIGN:
        zcl_info_answer_u32(answer, device->mem_base_addr_align);
        return true;
    case CL_DEVICE_QUEUE_PROPERTIES:
        // Reports the properties of queues fed from the host; those of on-device queues come from
        // a separate field under CL_DEVICE_QUEUE_ON_DEVICE_PROPERTIES.
        zcl_info_answer_u64(answer, device->host_queue_properties);
        return true;
    case CL_DEVICE_IMAGE_PITCH_ALIGNMENT:
        zcl_info_answer_u32(answer, device->image_pitch_alignment);
        return true;
    case CL_DEVICE_IMAGE_BASE_ADDRESS_ALIGNMENT:
        zcl_info_answer_u32(answer, device->image_base_address_alignment);
        return true;
    case CL_DEVICE_MAX_PIPE_ARGS:
        zcl_info_answer_u32(answer, device->max_pipe_args);
        return true;
    case CL_DEVICE_PIPE_MAX_ACTIVE_RESERVATIONS:
        zcl_info_answer_u32(answer, device->pipe_max_active_reservations);
        return true;
    case CL_DEVICE_PIPE_MAX_PACKET_SIZE:
        zcl_info_answer_u32(answer, device->pipe_max_packet_size);
        return true;
    case CL_DEVICE_QUEUE_ON_DEVICE_PROPERTIES:
        zcl_info_answer_u64(answer, device->device_queue_properties);
        return true;
    case CL_DEVICE_MAX_ON_DEVICE_QUEUES:
        zcl_info_answer_u32(answer, device->max_on_device_queues);
        return true;
    case CL_DEVICE_QUEUE_ON_DEVICE_PREFERRED_SIZE:
        zcl_info_answer_u32(answer, device->queue_on_device_preferred_size);
        return true;
    case CL_DEVICE_QUEUE_ON_DEVICE_MAX_SIZE:
        zcl_info_answer_u32(answer, device->queue_on_device_max_size);
        return true;
    case CL_DEVICE_EXTENSIONS:
        // Builds the string from this device's own mask, in the buffer owned by clGetDeviceInfo,
        // so the answer is valid only while that function's frame is.
        zcl_extension_string_write(device->extension_mask, extensions);
        answer->data = extensions;
        answer->size = zcl_extension_string_length(device->extension_mask);
        return true;
    case CL_DEVICE_PLATFORM:
        answer->storage.pointer = &zcl_the_platform;
        answer->data = &answer->storage;
        answer->size = sizeof(cl_platform_id);
        return true;
    case CL_DEVICE_PREFERRED_VECTOR_WIDTH_DOUBLE:
    case CL_DEVICE_NATIVE_VECTOR_WIDTH_DOUBLE:
        // With the extension present, the real width is left to the device operation. Without it
        // the answer is fixed at 0, and the device operation is not asked.
        if (has_extension(device, ZCL_EXTENSION_KHR_FP64))
            return false;
        zcl_info_answer_u32(answer, 0);
        return true;
    case CL_DEVICE_DOUBLE_FP_CONFIG:
        // Same split as for the vector widths, but the configuration is a 64-bit bit field, so the
        // zero has to be written as 64 bits for the reported size to be right.
        if (has_extension(device, ZCL_EXTENSION_KHR_FP64))
            return false;
        zcl_info_answer_u64(answer, 0);
        return true;
    case CL_DEVICE_HALF_FP_CONFIG:
        // Half precision follows its own extension bit, so a device may have a zero answer here
        // and still report a double configuration, or the other way round.
        if (has_extension(device, ZCL_EXTENSION_KHR_FP16))
            return false;
        zcl_info_answer_u64(answer, 0);
        return true;
    case CL_DEVICE_PREFERRED_VECTOR_WIDTH_HALF:
    case CL_DEVICE_NATIVE_VECTOR_WIDTH_HALF:
        if (has_extension(device, ZCL_EXTENSION_KHR_FP16))
            return false;
        zcl_info_answer_u32(answer, 0);
        return true;
    case CL_DEVICE_BUILT_IN_KERNELS:
        zcl_info_answer_string(answer, "");
        return true;
    case CL_DEVICE_PARENT_DEVICE:
        // A device without a parent still yields a value: a null handle with the full size of
        // cl_device_id, not an empty answer.
        answer->storage.pointer = nullptr;
        answer->data = &answer->storage;
        answer->size = sizeof(cl_device_id);
        return true;
    case CL_DEVICE_PARTITION_PROPERTIES:
    case CL_DEVICE_PARTITION_TYPE:
        // A list of partition properties holding only its terminating 0: the device cannot be partitioned.
        answer->storage.property = 0;
        answer->data = &answer->storage;
        answer->size = sizeof(cl_device_partition_property);
        return true;
    case CL_DEVICE_PARTITION_MAX_SUB_DEVICES:
        zcl_info_answer_u32(answer, 0);
        return true;
    case CL_DEVICE_PARTITION_AFFINITY_DOMAIN:
        zcl_info_answer_u64(answer, 0);
        return true;
    case CL_DEVICE_REFERENCE_COUNT:
        // The constant matches clRetainDevice and clReleaseDevice, which keep no count.
        zcl_info_answer_u32(answer, 1);
        return true;
    case CL_DEVICE_PREFERRED_INTEROP_USER_SYNC:
        zcl_info_answer_u32(answer, CL_FALSE);
        return true;
    case CL_DEVICE_PRINTF_BUFFER_SIZE:
        // 0x100000 is 1,048,576 bytes, or 1 MiB.
        zcl_info_answer_size(answer, 0x100000);
        return true;
    case CL_DEVICE_MAX_ON_DEVICE_EVENTS:
        zcl_info_answer_u32(answer, 1024);
        return true;
    case CL_DEVICE_GLOBAL_VARIABLE_PREFERRED_TOTAL_SIZE:
        zcl_info_answer_size(answer, 0);
        return true;
    case CL_DEVICE_PREFERRED_PLATFORM_ATOMIC_ALIGNMENT:
    case CL_DEVICE_PREFERRED_GLOBAL_ATOMIC_ALIGNMENT:
    case CL_DEVICE_PREFERRED_LOCAL_ATOMIC_ALIGNMENT:
        zcl_info_answer_u32(answer, 0);
        return true;
    // Names without a case here are not errors at this point; the device operation decides what to
    // do with them.
    default:
        return false;
    }
}

} // namespace

extern "C" {

// Reports the single platform. An application usually calls twice, first with a null platforms to
// get the count, then with an array.
CL_API_ENTRY cl_int CL_API_CALL clGetPlatformIDs(cl_uint num_entries, cl_platform_id *platforms, cl_uint *num_platforms)
{
    // An array with room for 0 entries is refused, and so is a call that offers nowhere to put a
    // result. A null platforms with a num_platforms is the valid count query, whatever num_entries
    // is.
    if ((platforms && num_entries == 0) || (!platforms && !num_platforms))
        return CL_INVALID_VALUE;
    // One entry is written even if num_entries is larger; the remaining slots keep their contents.
    if (platforms)
        platforms[0] = zcl_platform_handle(&zcl_the_platform);
    if (num_platforms)
        *num_platforms = 1;
    return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clIcdGetPlatformIDsKHR(cl_uint num_entries, cl_platform_id *platforms,
                                                       cl_uint *num_platforms)
{
    // The loader gets the same platform and the same argument checks as a direct call.
    return clGetPlatformIDs(num_entries, platforms, num_platforms);
}

CL_API_ENTRY cl_int CL_API_CALL clGetPlatformInfo(cl_platform_id platform, cl_platform_info param_name,
                                                  size_t param_value_size, void *param_value,
                                                  size_t *param_value_size_ret)
{
    if (!zclp_platform_ok(platform))
        return CL_INVALID_PLATFORM;
    // The writer of the extension string is not told how large this buffer is, so
    // kExtensionStringCapacity must be raised if the string for all extensions could outgrow it.
    char extensions[kExtensionStringCapacity];
    zcl_info_answer answer;
    zcl_status status = platform_info(param_name, &answer, extensions);
    // The copy runs only on a filled answer. A failed query therefore skips it and leaves the
    // application's outputs as they were.
    if (status == ZCL_STATUS_OK)
        status = zcl_info_answer_copy(&answer, param_value_size, param_value, param_value_size_ret);
    return zcl_status_to_cl_error(status);
}

CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDs(cl_platform_id platform, cl_device_type device_type, cl_uint num_entries,
                                               cl_device_id *devices, cl_uint *num_devices)
{
    if (!zclp_platform_ok(platform))
        return CL_INVALID_PLATFORM;
    // The five low bits are the default, CPU, GPU, accelerator and custom types.
    // CL_DEVICE_TYPE_ALL has them all set and passes, while 0 or a value with only higher bits is
    // refused.
    if (!(device_type & 0x1F))
        return CL_INVALID_DEVICE_TYPE;
    if ((devices && num_entries == 0) || (!devices && !num_devices))
        return CL_INVALID_VALUE;
    uint32_t available = 0;
    // A failure here returns before devices or num_devices has been written.
    zcl_status status = zcl_available_device_mask(&available);
    if (status != ZCL_STATUS_OK)
        return zcl_status_to_cl_error(status);
    uint32_t selected = zcl_select_devices(available, device_type);
    cl_uint found = 0;
    // Walks the mask from bit 0 up, so devices are listed in index order. The shift needs
    // ZCL_MAX_DEVICES to be at most 32.
    for (uint32_t index = 0; index < ZCL_MAX_DEVICES; ++index) {
        if (!(selected & (1u << index)))
            continue;
        // Only the store is limited by num_entries; counting goes on. With selected at binary 101
        // and num_entries 1, device 0 is stored and found still ends at 2, which tells the
        // application how many devices match.
        if (devices && found < num_entries)
            devices[found] = zcl_device_handle(zcl_device_at(index));
        ++found;
    }
    // The count is written even when it is 0 and the call returns CL_DEVICE_NOT_FOUND.
    if (num_devices)
        *num_devices = found;
    return found ? CL_SUCCESS : CL_DEVICE_NOT_FOUND;
}

CL_API_ENTRY cl_int CL_API_CALL clGetDeviceInfo(cl_device_id device, cl_device_info param_name, size_t param_value_size,
                                                void *param_value, size_t *param_value_size_ret)
{
    // This test has to come before the handle is turned into a zcl_device and its fields and
    // operations are used.
    if (!zclp_is_device(device))
        return CL_INVALID_DEVICE;
    uint32_t index;
    // Only the ends of the range are tested, so a value inside it that names no query still gets
    // an index and ends up at the device operation. The SVM name is accepted separately and given
    // its own index.
    if (param_name >= CL_DEVICE_TYPE && param_name <= CL_DEVICE_PREFERRED_LOCAL_ATOMIC_ALIGNMENT)
        index = param_name - CL_DEVICE_TYPE;
    else if (param_name == CL_DEVICE_SVM_CAPABILITIES_ZOV)
        index = ZCL_DEVICE_INFO_SVM_CAPABILITIES_ZOV_INDEX;
    else
        return CL_INVALID_VALUE;

    const zcl_device *dev = zcl_device_of_handle(device);
    char extensions[kExtensionStringCapacity];
    zcl_info_answer answer;
    zcl_status status;
    // True means the answer is filled and needs only the copy. False means it is untouched and the
    // device operation must supply the value.
    if (device_info_by_query(dev, index, &answer, extensions)) {
        status = zcl_info_answer_copy(&answer, param_value_size, param_value, param_value_size_ret);
    } else if (param_name == CL_DEVICE_LOCAL_MEM_TYPE) {
        // The device operation counts local memory types from 0; the CL values start at CL_LOCAL (1).
        cl_uint type = 0;
        // The value is read into a local first because it must be adjusted before the application
        // sees it: 0 becomes CL_LOCAL (1) and 1 becomes CL_GLOBAL (2). If the operation fails, the
        // application's buffer is not written here.
        status = dev->ops.get_info(index, sizeof type, &type, nullptr);
        if (status == ZCL_STATUS_OK) {
            zcl_info_answer_u32(&answer, type + 1);
            status = zcl_info_answer_copy(&answer, param_value_size, param_value, param_value_size_ret);
        }
    } else {
        // The operation receives the application's size and pointers directly, without
        // zcl_info_answer_copy, so handling of a short buffer or null pointers on this path is up
        // to the operation.
        status = dev->ops.get_info(index, param_value_size, param_value, param_value_size_ret);
    }
    // All paths above leave a zcl_status, which is translated to a CL error code once, here.
    return zcl_status_to_cl_error(status);
}

CL_API_ENTRY cl_int CL_API_CALL clCreateSubDevices(cl_device_id in_device,
                                                   const cl_device_partition_property *properties, cl_uint num_devices,
                                                   cl_device_id *out_devices, cl_uint *num_devices_ret)
{
    // The device cannot be partitioned.
    return zclp_is_device(in_device) ? CL_INVALID_VALUE : CL_INVALID_DEVICE;
}

// Checks the handle and changes nothing, so retain and release calls need not balance and a
// release does not end the device's life.
CL_API_ENTRY cl_int CL_API_CALL clRetainDevice(cl_device_id device)
{
    return zclp_is_device(device) ? CL_SUCCESS : CL_INVALID_DEVICE;
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseDevice(cl_device_id device)
{
    return zclp_is_device(device) ? CL_SUCCESS : CL_INVALID_DEVICE;
}

CL_API_ENTRY cl_int CL_API_CALL clUnloadCompiler(void)
{
    return CL_SUCCESS;
}

// Unlike clUnloadCompiler, which takes no argument and succeeds every time, this one can fail, but
// only on the platform handle; neither unloads anything.
CL_API_ENTRY cl_int CL_API_CALL clUnloadPlatformCompiler(cl_platform_id platform)
{
    return zclp_platform_ok(platform) ? CL_SUCCESS : CL_INVALID_PLATFORM;
}

CL_API_ENTRY void *CL_API_CALL clGetExtensionFunctionAddress(const char *func_name)
{
    // A null name gives null without reaching the lookup.
    return func_name ? zcl_lookup_extension_function(func_name) : nullptr;
}

CL_API_ENTRY void *CL_API_CALL clGetExtensionFunctionAddressForPlatform(cl_platform_id platform, const char *func_name)
{
    // The function returns a pointer and has no error code, so a wrong platform handle and a null
    // name both come back as null.
    if (!func_name || !zcl_handle_has_tag(platform, ZCL_OBJECT_PLATFORM))
        return nullptr;
    return zcl_lookup_extension_function(func_name);
}

} // extern "C"
