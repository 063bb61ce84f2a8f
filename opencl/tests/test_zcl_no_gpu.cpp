// Device queries when the kernel-driver connection cannot be made: the answers that need the GPU's
// properties fail with CL_OUT_OF_HOST_MEMORY, the fixed answers stay. A program of its own, because the
// process-wide common context must not exist before the test.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cdbg_env.h"
#include "plat_model.h"
#include "zcl_platform.h"

namespace {

TEST(ZclNoGpu, ComputedAnswersFailAndFixedAnswersStay)
{
    setenv("VESK_DEVICE_MODEL", "1", 1);
    ASSERT_EQ(cdbg_env_set("VESK_DEVICE_MODEL", "1"), 0);
    plat_model_reset();
    plat_model_set_node(0, PLAT_MODEL_NODE_MISSING);

    const cl_device_id device = zcl_device_handle(&zcl_the_device);
    char name[64] = "unchanged";
    size_t size = 0;
    EXPECT_EQ(clGetDeviceInfo(device, CL_DEVICE_NAME, sizeof name, name, &size), CL_OUT_OF_HOST_MEMORY);
    EXPECT_STREQ(name, "unchanged");
    cl_ulong memory = 0;
    EXPECT_EQ(clGetDeviceInfo(device, CL_DEVICE_GLOBAL_MEM_SIZE, sizeof memory, &memory, nullptr),
              CL_OUT_OF_HOST_MEMORY);

    cl_uint bits = 0;
    EXPECT_EQ(clGetDeviceInfo(device, CL_DEVICE_ADDRESS_BITS, sizeof bits, &bits, nullptr), CL_SUCCESS);
    EXPECT_EQ(bits, 32u);
    char vendor[8] = {};
    EXPECT_EQ(clGetDeviceInfo(device, CL_DEVICE_VENDOR, sizeof vendor, vendor, nullptr), CL_SUCCESS);
    EXPECT_STREQ(vendor, "Zov");
    cl_uint count = 0;
    EXPECT_EQ(clGetDeviceIDs(nullptr, CL_DEVICE_TYPE_GPU, 0, nullptr, &count), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
    plat_model_reset();
}

} // namespace
