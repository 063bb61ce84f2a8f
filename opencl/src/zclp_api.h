// Helpers of the OpenCL entry points.
#pragma once

#include "zcl_api_checks.h"
#include "zcl_platform.h"

// Functions that return an object store their error through errcode_ret, which may be NULL.
inline void zclp_set_error(cl_int *errcode_ret, cl_int code)
{
    if (errcode_ret)
        *errcode_ret = code;
}

// The end of a creating entry point that fails: `error` into errcode_ret and no object.
template <typename Handle>
Handle zclp_fail(cl_int *errcode_ret, cl_int error)
{
    zclp_set_error(errcode_ret, error);
    return nullptr;
}

inline bool zclp_live(const void *handle, zcl_object_type tag)
{
    return zcl_object_is_live(handle, tag) != 0;
}

// A device handle: not NULL and tagged as a device.
inline bool zclp_is_device(cl_device_id device)
{
    return zcl_handle_has_tag(device, ZCL_OBJECT_DEVICE) != 0;
}

inline zcl_object_header *zclp_header(const void *handle)
{
    return static_cast<zcl_object_header *>(const_cast<void *>(handle));
}

// The error of an entry point whose checks passed while its runtime family is not part of this build.
inline cl_int zclp_not_built()
{
    return zcl_status_to_cl_error(zcl_runtime_not_built());
}

// The static platform for a NULL platform argument, the given handle otherwise.
inline bool zclp_platform_ok(cl_platform_id platform)
{
    return !platform || zcl_handle_has_tag(platform, ZCL_OBJECT_PLATFORM);
}
