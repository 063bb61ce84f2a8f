// The ICD dispatch table and the table of the library's extension functions.
#include <string.h>

#include "zcl_api_checks.h"
#include "zcl_object.h"

extern "C" {

// In the order of the loader's dispatch structure; the slots of sharing extensions this library does not
// offer stay NULL, and so do slot 136 and every slot of later OpenCL versions, which aggregate
// initialisation fills with zeros.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wmissing-field-initializers"
const cl_icd_dispatch zcl_icd_dispatch = {
    /* 0 */ clGetPlatformIDs, clGetPlatformInfo, clGetDeviceIDs, clGetDeviceInfo, clCreateContext,
    clCreateContextFromType, clRetainContext, clReleaseContext, clGetContextInfo, clCreateCommandQueue,
    /* 10 */ clRetainCommandQueue, clReleaseCommandQueue, clGetCommandQueueInfo, clSetCommandQueueProperty,
    clCreateBuffer, clCreateImage2D, clCreateImage3D, clRetainMemObject, clReleaseMemObject, clGetSupportedImageFormats,
    /* 20 */ clGetMemObjectInfo, clGetImageInfo, clCreateSampler, clRetainSampler, clReleaseSampler, clGetSamplerInfo,
    clCreateProgramWithSource, clCreateProgramWithBinary, clRetainProgram, clReleaseProgram,
    /* 30 */ clBuildProgram, clUnloadCompiler, clGetProgramInfo, clGetProgramBuildInfo, clCreateKernel,
    clCreateKernelsInProgram, clRetainKernel, clReleaseKernel, clSetKernelArg, clGetKernelInfo,
    /* 40 */ clGetKernelWorkGroupInfo, clWaitForEvents, clGetEventInfo, clRetainEvent, clReleaseEvent,
    clGetEventProfilingInfo, clFlush, clFinish, clEnqueueReadBuffer, clEnqueueWriteBuffer,
    /* 50 */ clEnqueueCopyBuffer, clEnqueueReadImage, clEnqueueWriteImage, clEnqueueCopyImage,
    clEnqueueCopyImageToBuffer, clEnqueueCopyBufferToImage, clEnqueueMapBuffer, clEnqueueMapImage,
    clEnqueueUnmapMemObject, clEnqueueNDRangeKernel,
    /* 60 */ clEnqueueTask, clEnqueueNativeKernel, clEnqueueMarker, clEnqueueWaitForEvents, clEnqueueBarrier,
    clGetExtensionFunctionAddress,
    /* 66-80: OpenGL sharing and Direct3D 10 */
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
    /* 81 */ clSetEventCallback, clCreateSubBuffer, clSetMemObjectDestructorCallback, clCreateUserEvent,
    clSetUserEventStatus, clEnqueueReadBufferRect, clEnqueueWriteBufferRect, clEnqueueCopyBufferRect,
    /* 89-92: EXT sub-devices and the GL sync event */
    nullptr, nullptr, nullptr, nullptr,
    /* 93 */ clCreateSubDevices, clRetainDevice, clReleaseDevice, clCreateImage, clCreateProgramWithBuiltInKernels,
    clCompileProgram, clLinkProgram,
    /* 100 */ clUnloadPlatformCompiler, clGetKernelArgInfo, clEnqueueFillBuffer, clEnqueueFillImage,
    clEnqueueMigrateMemObjects, clEnqueueMarkerWithWaitList, clEnqueueBarrierWithWaitList,
    clGetExtensionFunctionAddressForPlatform,
    /* 108-122: GL texture, Direct3D 11, DX9 media surface and EGL */
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
    /* 123 */ clCreateCommandQueueWithProperties, clCreatePipe, clGetPipeInfo, clSVMAlloc, clSVMFree, clEnqueueSVMFree,
    clEnqueueSVMMemcpy,
    /* 130 */ clEnqueueSVMMemFill, clEnqueueSVMMap, clEnqueueSVMUnmap, clCreateSamplerWithProperties,
    clSetKernelArgSVMPointer, clSetKernelExecInfo,
    /* 136 and every later slot: NULL */
};
#pragma clang diagnostic pop

} // extern "C"

namespace
{

constexpr size_t kSlot = sizeof(void *);
constexpr size_t kFilledSlots = 137;

// The table is the installed loader's structure, so a loader that indexes later slots reads NULL entries
// inside the table rather than past it; these pin the slots the library fills.
static_assert(sizeof(cl_icd_dispatch) % kSlot == 0 && sizeof(cl_icd_dispatch) >= kFilledSlots * kSlot,
              "the loader's dispatch structure holds at least the 137 slots this library knows");
static_assert(offsetof(cl_icd_dispatch, clGetExtensionFunctionAddress) == 65 * kSlot);
static_assert(offsetof(cl_icd_dispatch, clSetEventCallback) == 81 * kSlot);
static_assert(offsetof(cl_icd_dispatch, clEnqueueCopyBufferRect) == 88 * kSlot);
static_assert(offsetof(cl_icd_dispatch, clCreateSubDevices) == 93 * kSlot);
static_assert(offsetof(cl_icd_dispatch, clGetExtensionFunctionAddressForPlatform) == 107 * kSlot);
static_assert(offsetof(cl_icd_dispatch, clCreateCommandQueueWithProperties) == 123 * kSlot);
static_assert(offsetof(cl_icd_dispatch, clSetKernelExecInfo) == 135 * kSlot);

struct ExtensionFunction {
    const char *name;
    uint32_t size; // length of the name plus the NUL
    void *function;
};

#define ZCL_EXTENSION_FUNCTION(f)                                                                                      \
    {                                                                                                                  \
#f, sizeof #f, reinterpret_cast < void *>(&f)                                                                  \
    }

const ExtensionFunction kExtensionFunctions[] = {
    ZCL_EXTENSION_FUNCTION(clIcdGetPlatformIDsKHR), ZCL_EXTENSION_FUNCTION(clImportMemoryZOV),
    ZCL_EXTENSION_FUNCTION(clSVMAllocZOV),          ZCL_EXTENSION_FUNCTION(clSVMFreeZOV),
    ZCL_EXTENSION_FUNCTION(clEnqueueSVMFreeZOV),    ZCL_EXTENSION_FUNCTION(clEnqueueSVMMemcpyZOV),
    ZCL_EXTENSION_FUNCTION(clEnqueueSVMMemFillZOV), ZCL_EXTENSION_FUNCTION(clEnqueueSVMMapZOV),
    ZCL_EXTENSION_FUNCTION(clEnqueueSVMUnmapZOV),   ZCL_EXTENSION_FUNCTION(clSetKernelArgSVMPointerZOV),
    ZCL_EXTENSION_FUNCTION(clSetKernelExecInfoZOV), {"", 1, nullptr},
};

} // namespace

extern "C" void *zcl_lookup_extension_function(const char *name)
{
    // Comparing over the stored size takes the NUL in, so only an exact name matches; strncmp stops at the
    // end of a shorter name instead of reading past it.
    for (const ExtensionFunction &row : kExtensionFunctions) {
        if (!row.function)
            break;
        if (strncmp(name, row.name, row.size) == 0)
            return row.function;
    }
    return nullptr;
}
