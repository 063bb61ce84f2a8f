// The peer of the OpenCL benchmarks: PoCL, found by its platform name through the ICD loader.
#pragma once

#include <CL/cl.h>

#include <string.h>

namespace vesk_bench {

// A context on PoCL's first device (stored in *device when not NULL), or NULL when the loader offers no PoCL
// platform.
inline cl_context PoclContext(cl_device_id *device = nullptr)
{
    cl_uint count = 0;
    if (clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS || count == 0)
        return nullptr;
    cl_platform_id platforms[16];
    if (clGetPlatformIDs(count < 16 ? count : 16, platforms, nullptr) != CL_SUCCESS)
        return nullptr;
    for (cl_uint i = 0; i < count && i < 16; ++i) {
        char name[256] = {};
        if (clGetPlatformInfo(platforms[i], CL_PLATFORM_NAME, sizeof name - 1, name, nullptr) != CL_SUCCESS ||
            strstr(name, "Portable Computing Language") == nullptr)
            continue;
        cl_device_id first;
        if (clGetDeviceIDs(platforms[i], CL_DEVICE_TYPE_ALL, 1, &first, nullptr) != CL_SUCCESS)
            return nullptr;
        if (device)
            *device = first;
        cl_context_properties properties[] = {CL_CONTEXT_PLATFORM, (cl_context_properties)platforms[i], 0};
        return clCreateContext(properties, 1, &first, nullptr, nullptr, nullptr);
    }
    return nullptr;
}

} // namespace vesk_bench
