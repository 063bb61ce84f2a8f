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
