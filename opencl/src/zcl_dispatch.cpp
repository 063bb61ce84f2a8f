// The ICD dispatch table and the table of the library's extension functions.
#include <string.h>

#include <tuple>
#include <type_traits>

#include "zcl_api_checks.h"
#include "zcl_dispatch.h"
#include "zcl_object.h"

namespace
{

// The loader calls a slot without looking at it, so a slot this OpenCL 2.0 platform has no function for
// would be a call through NULL. Such slots hold a function of the slot's own type that refuses the call:
// CL_INVALID_OPERATION, and for functions that create an object, NULL with the error in errcode_ret.
template <typename Slot>
struct Refuse;

template <typename Result, typename... Args>
struct Refuse<Result (*)(Args...)> {
    static Result call(Args... args)
    {
        if constexpr (std::is_pointer_v<Result>) {
            static_assert(std::is_same_v<std::tuple_element_t<sizeof...(Args) - 1, std::tuple<Args...>>, cl_int *>,
                          "a function that creates an object reports its error through its last argument");
            cl_int *errcode_ret = std::get<sizeof...(Args) - 1>(std::tie(args...));
            if (errcode_ret)
                *errcode_ret = CL_INVALID_OPERATION;
            return nullptr;
        } else {
            static_assert(std::is_same_v<Result, cl_int>);
            ((void)args, ...);
            return CL_INVALID_OPERATION;
        }
    }
};

// The slot's entry: the OpenCL 2.0 headers type the later slots as plain pointers; where the header has
// the function type, the refusal must have exactly that type.
template <typename SlotType, typename Function>
constexpr SlotType as_slot(Function function)
{
    if constexpr (std::is_same_v<SlotType, void *>) {
        return reinterpret_cast<void *>(function);
    } else {
        static_assert(std::is_same_v<SlotType, Function>, "the refusal has the slot's type");
        return function;
    }
}

#define ZCL_REFUSED(field, slot) as_slot<decltype(cl_icd_dispatch::field)>(&Refuse<zcl_slot_##slot>::call)

} // namespace

extern "C" {

// In the order of the loader's dispatch structure; the slots of sharing extensions this library does not
// offer stay NULL. Slot 136 and the slots of later OpenCL versions refuse the call.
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
    /* 136: cl_khr_sub_groups */
    ZCL_REFUSED(clGetKernelSubGroupInfoKHR, get_kernel_sub_group_info),
    /* 137: OpenCL 2.1 */
    ZCL_REFUSED(clCloneKernel, clone_kernel),
    ZCL_REFUSED(clCreateProgramWithIL, create_program_with_il),
    ZCL_REFUSED(clEnqueueSVMMigrateMem, enqueue_svm_migrate_mem),
    ZCL_REFUSED(clGetDeviceAndHostTimer, get_device_and_host_timer),
    ZCL_REFUSED(clGetHostTimer, get_host_timer),
    ZCL_REFUSED(clGetKernelSubGroupInfo, get_kernel_sub_group_info),
    ZCL_REFUSED(clSetDefaultDeviceCommandQueue, set_default_device_command_queue),
    /* 144: OpenCL 2.2 */
    ZCL_REFUSED(clSetProgramReleaseCallback, set_program_release_callback),
    ZCL_REFUSED(clSetProgramSpecializationConstant, set_program_specialization_constant),
    /* 146: OpenCL 3.0 */
    ZCL_REFUSED(clCreateBufferWithProperties, create_buffer_with_properties),
    ZCL_REFUSED(clCreateImageWithProperties, create_image_with_properties),
    ZCL_REFUSED(clSetContextDestructorCallback, set_context_destructor_callback),
};
#pragma clang diagnostic pop

} // extern "C"

namespace
{

constexpr size_t kSlot = sizeof(void *);

// The table is the installed loader's structure; these pin the slots the library fills. A loader header
// with more slots than these fails here, so that no slot is left NULL unseen.
static_assert(sizeof(cl_icd_dispatch) == 149 * kSlot, "every slot of the loader's dispatch structure is filled");
static_assert(offsetof(cl_icd_dispatch, clGetExtensionFunctionAddress) == 65 * kSlot);
static_assert(offsetof(cl_icd_dispatch, clSetEventCallback) == 81 * kSlot);
static_assert(offsetof(cl_icd_dispatch, clEnqueueCopyBufferRect) == 88 * kSlot);
static_assert(offsetof(cl_icd_dispatch, clCreateSubDevices) == 93 * kSlot);
static_assert(offsetof(cl_icd_dispatch, clGetExtensionFunctionAddressForPlatform) == 107 * kSlot);
static_assert(offsetof(cl_icd_dispatch, clCreateCommandQueueWithProperties) == 123 * kSlot);
static_assert(offsetof(cl_icd_dispatch, clSetKernelExecInfo) == 135 * kSlot);
static_assert(offsetof(cl_icd_dispatch, clCloneKernel) == 137 * kSlot);
static_assert(offsetof(cl_icd_dispatch, clSetContextDestructorCallback) == 148 * kSlot);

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
