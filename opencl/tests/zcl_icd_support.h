// Shared by the tests that reach the library through the ICD loader: the device model chosen before the loader
// first loads the library, and our platform found by name among the loader's platforms.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

#define CL_TARGET_OPENCL_VERSION 200
#define CL_USE_DEPRECATED_OPENCL_1_0_APIS
#define CL_USE_DEPRECATED_OPENCL_1_1_APIS
#define CL_USE_DEPRECATED_OPENCL_1_2_APIS
#include "zcl_ext_zov.h"

class ZclIcdModelEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        setenv("VESK_DEVICE_MODEL", "1", 1);
    }
};

inline cl_platform_id ZclIcdOurPlatform()
{
    cl_uint count = 0;
    if (clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS)
        return nullptr;
    std::vector<cl_platform_id> platforms(count);
    clGetPlatformIDs(count, platforms.data(), nullptr);
    for (cl_platform_id platform : platforms) {
        char name[64] = {};
        clGetPlatformInfo(platform, CL_PLATFORM_NAME, sizeof name, name, nullptr);
        if (strcmp(name, "ZOV Platform") == 0)
            return platform;
    }
    return nullptr;
}

// A context on the first GPU of our platform, as the test fixtures open it; notify and user_data go to
// clCreateContext. *platform is NULL when the library is not registered with the loader.
inline cl_context ZclIcdOpenContext(cl_platform_id *platform, cl_device_id *device,
                                    void(CL_CALLBACK *notify)(const char *, const void *, size_t, void *),
                                    void *user_data, cl_int *error)
{
    *platform = ZclIcdOurPlatform();
    *error = CL_INVALID_PLATFORM;
    if (!*platform)
        return nullptr;
    if ((*error = clGetDeviceIDs(*platform, CL_DEVICE_TYPE_GPU, 1, device, nullptr)) != CL_SUCCESS)
        return nullptr;
    const cl_context_properties properties[] = {CL_CONTEXT_PLATFORM, cl_context_properties(*platform), 0};
    return clCreateContext(properties, 1, device, notify, user_data, error);
}
