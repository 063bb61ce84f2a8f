// Entry points of contexts: the property and device checks of creation, retain, release and information.
#include "zclp_api.h"
#include "zcl_runtime.h"

namespace
{

// The largest printf buffer: its header keeps the size in a 32-bit word, and sizes round up to a power of two.
constexpr cl_context_properties kMaxPrintfBufferSize = cl_context_properties(1) << 31;

// Walks a context property list: CL_INVALID_PROPERTY for an unknown or repeated key, a NULL platform or
// callback, a printf size of 0, a negative one or one above 2^31, or an interop value other than 0 and 1;
// afterwards CL_INVALID_PLATFORM for a given platform that is not the platform. A list passing these holds at
// most four pairs, which is what a context stores.
cl_int check_context_properties(const cl_context_properties *properties)
{
    if (!properties)
        return CL_SUCCESS;
    bool have_platform = false, have_callback = false, have_buffer_size = false, have_interop = false;
    cl_platform_id platform = nullptr;
    for (const cl_context_properties *pair = properties; pair[0] != 0; pair += 2) {
        cl_context_properties value = pair[1];
        switch (pair[0]) {
        case CL_CONTEXT_PLATFORM:
            if (have_platform || value == 0)
                return CL_INVALID_PROPERTY;
            have_platform = true;
            platform = reinterpret_cast<cl_platform_id>(value);
            break;
        case CL_CONTEXT_INTEROP_USER_SYNC:
            if (have_interop || (value != 0 && value != 1))
                return CL_INVALID_PROPERTY;
            have_interop = true;
            break;
        case CL_PRINTF_CALLBACK_ZOV:
            if (have_callback || value == 0)
                return CL_INVALID_PROPERTY;
            have_callback = true;
            break;
        case CL_PRINTF_BUFFERSIZE_ZOV:
            if (have_buffer_size || value <= 0 || value > kMaxPrintfBufferSize)
                return CL_INVALID_PROPERTY;
            have_buffer_size = true;
            break;
        default:
            return CL_INVALID_PROPERTY;
        }
    }
    if (have_platform && !zcl_handle_has_tag(platform, ZCL_OBJECT_PLATFORM))
        return CL_INVALID_PLATFORM;
    return CL_SUCCESS;
}

cl_context handle_of(zcl_status status, zcl_context *context, cl_int *errcode_ret)
{
    zclp_set_error(errcode_ret, zcl_status_to_cl_error(status));
    return reinterpret_cast<cl_context>(context);
}

} // namespace

extern "C" {

CL_API_ENTRY cl_context CL_API_CALL clCreateContext(
    const cl_context_properties *properties, cl_uint num_devices, const cl_device_id *devices,
    void(CL_CALLBACK *pfn_notify)(const char *, const void *, size_t, void *), void *user_data, cl_int *errcode_ret)
{
    cl_int error = check_context_properties(properties);
    if (error == CL_SUCCESS && (num_devices == 0 || !devices))
        error = CL_INVALID_VALUE;
    uint32_t device_mask = 0;
    for (cl_uint i = 0; error == CL_SUCCESS && i < num_devices; ++i) {
        if (!zclp_is_device(devices[i]))
            error = CL_INVALID_DEVICE;
        else
            device_mask |= 1u << zcl_device_of_handle(devices[i])->index;
    }
    if (error == CL_SUCCESS && user_data && !pfn_notify)
        error = CL_INVALID_VALUE;
    if (error != CL_SUCCESS) {
        zclp_set_error(errcode_ret, error);
        return nullptr;
    }
    zcl_context *context = nullptr;
    zcl_status status = zcl_context_create(properties, device_mask, pfn_notify, user_data, &context);
    return handle_of(status, context, errcode_ret);
}

CL_API_ENTRY cl_context CL_API_CALL clCreateContextFromType(
    const cl_context_properties *properties, cl_device_type device_type,
    void(CL_CALLBACK *pfn_notify)(const char *, const void *, size_t, void *), void *user_data, cl_int *errcode_ret)
{
    cl_int error = check_context_properties(properties);
    if (error == CL_SUCCESS && !(device_type & 0x1F))
        error = CL_INVALID_DEVICE_TYPE;
    if (error == CL_SUCCESS && user_data && !pfn_notify)
        error = CL_INVALID_VALUE;
    if (error != CL_SUCCESS) {
        zclp_set_error(errcode_ret, error);
        return nullptr;
    }
    zcl_context *context = nullptr;
    zcl_status status = zcl_context_create_from_type(properties, device_type, pfn_notify, user_data, &context);
    return handle_of(status, context, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clRetainContext(cl_context context)
{
    if (!zclp_live(context, ZCL_OBJECT_CONTEXT))
        return CL_INVALID_CONTEXT;
    return zcl_status_to_cl_error(zcl_context_retain(reinterpret_cast<zcl_context *>(context)));
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseContext(cl_context context)
{
    if (!zclp_live(context, ZCL_OBJECT_CONTEXT))
        return CL_INVALID_CONTEXT;
    return zcl_status_to_cl_error(zcl_context_release(reinterpret_cast<zcl_context *>(context)));
}

CL_API_ENTRY cl_int CL_API_CALL clGetContextInfo(cl_context context, cl_context_info param_name,
                                                 size_t param_value_size, void *param_value,
                                                 size_t *param_value_size_ret)
{
    if (!zclp_live(context, ZCL_OBJECT_CONTEXT))
        return CL_INVALID_CONTEXT;
    if (param_name < CL_CONTEXT_REFERENCE_COUNT || param_name > CL_CONTEXT_NUM_DEVICES)
        return CL_INVALID_VALUE;
    return zcl_status_to_cl_error(zcl_context_get_info(reinterpret_cast<zcl_context *>(context), param_name,
                                                       param_value_size, param_value, param_value_size_ret));
}

} // extern "C"
