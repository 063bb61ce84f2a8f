// Calls every OpenCL 2.1, 2.2 and 3.0 function as an application linked to the ICD loader would, on
// objects of this OpenCL 2.0 platform. The loader sends each call through the object's dispatch table
// without looking at the slot, so each must reach a function that refuses it. Prints one line per call.
#include <CL/cl.h>
#include <CL/cl_ext.h>

#include <cstdio>
#include <cstring>

namespace
{

int passed = 0, failed = 0;

void expect(const char *call, cl_int got)
{
    bool ok = got == CL_INVALID_OPERATION;
    std::printf("%s %s: %d\n", ok ? "ok  " : "FAIL", call, got);
    (ok ? passed : failed) += 1;
}

void expect_refused_object(const char *call, const void *object, cl_int error)
{
    expect(call, object == nullptr ? error : CL_SUCCESS);
}

} // namespace

int main()
{
    cl_platform_id platform = nullptr;
    cl_uint count = 0;
    if (clGetPlatformIDs(1, &platform, &count) != CL_SUCCESS || count != 1) {
        std::printf("no platform\n");
        return 1;
    }
    char name[64] = {};
    clGetPlatformInfo(platform, CL_PLATFORM_NAME, sizeof name, name, nullptr);
    cl_device_id device = nullptr;
    if (std::strcmp(name, "ZOV Platform") != 0 ||
        clGetDeviceIDs(platform, CL_DEVICE_TYPE_GPU, 1, &device, nullptr) != CL_SUCCESS) {
        std::printf("not the expected platform and device: %s\n", name);
        return 1;
    }

    // Objects of the kinds these functions take do not all exist yet; the loader finds the dispatch table
    // in the first word of any object of the platform, so the device stands for them.
    cl_context context = reinterpret_cast<cl_context>(device);
    cl_kernel kernel = reinterpret_cast<cl_kernel>(device);
    cl_program program = reinterpret_cast<cl_program>(device);
    cl_command_queue queue = reinterpret_cast<cl_command_queue>(device);

    cl_ulong device_time = 0, host_time = 0;
    size_t size = 0;
    const void *pointers[1] = {&size};
    expect("clGetHostTimer", clGetHostTimer(device, &host_time));
    expect("clGetDeviceAndHostTimer", clGetDeviceAndHostTimer(device, &device_time, &host_time));
    expect("clGetKernelSubGroupInfo",
           clGetKernelSubGroupInfo(kernel, device, CL_KERNEL_MAX_NUM_SUB_GROUPS, 0, nullptr, sizeof size, &size,
                                   nullptr));
    expect("clGetKernelSubGroupInfoKHR",
           clGetKernelSubGroupInfoKHR(kernel, device, CL_KERNEL_MAX_SUB_GROUP_SIZE_FOR_NDRANGE, 0, nullptr,
                                      sizeof size, &size, nullptr));
    expect("clEnqueueSVMMigrateMem", clEnqueueSVMMigrateMem(queue, 1, pointers, nullptr, 0, 0, nullptr, nullptr));
    expect("clSetDefaultDeviceCommandQueue", clSetDefaultDeviceCommandQueue(context, device, queue));
    expect("clSetProgramReleaseCallback", clSetProgramReleaseCallback(program, nullptr, nullptr));
    expect("clSetProgramSpecializationConstant", clSetProgramSpecializationConstant(program, 0, sizeof size, &size));
    expect("clSetContextDestructorCallback", clSetContextDestructorCallback(context, nullptr, nullptr));

    cl_int error = CL_SUCCESS;
    cl_kernel clone = clCloneKernel(kernel, &error);
    expect_refused_object("clCloneKernel", clone, error);
    error = CL_SUCCESS;
    cl_program il = clCreateProgramWithIL(context, "x", 1, &error);
    expect_refused_object("clCreateProgramWithIL", il, error);
    error = CL_SUCCESS;
    cl_mem buffer = clCreateBufferWithProperties(context, nullptr, CL_MEM_READ_WRITE, 64, nullptr, &error);
    expect_refused_object("clCreateBufferWithProperties", buffer, error);
    error = CL_SUCCESS;
    cl_image_format format = {CL_RGBA, CL_UNORM_INT8};
    cl_image_desc desc = {};
    desc.image_type = CL_MEM_OBJECT_IMAGE2D;
    desc.image_width = desc.image_height = 4;
    cl_mem image = clCreateImageWithProperties(context, nullptr, CL_MEM_READ_WRITE, &format, &desc, nullptr, &error);
    expect_refused_object("clCreateImageWithProperties", image, error);

    std::printf("refused: %d of %d\n", passed, passed + failed);
    return failed == 0 && passed == 13 ? 0 : 1;
}
