// The platform and device entry points, device selection, the extension strings, the extension functions and
// the dispatch table.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "zcl_api_checks.h"
#include "zcl_dispatch.h"
#include "zcl_platform.h"
#include "zcl_test_support.h"

namespace
{

// Exercises the runtime's entry points against its one platform object and one device object,
// whose handles are taken here and shared by the tests. The handles play two parts: valid
// arguments, and, cast to another handle type, non-null arguments that a plain null check would
// let through. Public calls are checked for their status and for what they leave in the output
// variables, which are often preset to a marker value such as 99. Device selection, the extension
// names and the dispatch table are also examined directly through internal functions and data.
const cl_platform_id kPlatform = zcl_platform_handle(&zcl_the_platform);
const cl_device_id kDevice = zcl_device_handle(&zcl_the_device);

// The literals join into one string, and each line but the last ends in a space, so that the names
// stay one blank apart. The names follow the order of the extension bits, as the writer is
// compared with this text character by character. sizeof counts the terminating NUL, which is also
// how zcl_extension_string_length counts.
const char kDeviceExtensions[] =
    "cl_khr_global_int32_base_atomics cl_khr_global_int32_extended_atomics cl_khr_local_int32_base_atomics "
    "cl_khr_local_int32_extended_atomics cl_khr_byte_addressable_store cl_khr_3d_image_writes "
    "cl_khr_int64_base_atomics cl_khr_int64_extended_atomics cl_khr_fp16 cl_khr_icd cl_khr_image2d_from_buffer "
    "cl_khr_depth_images cl_zov_core_id cl_zov_printf cl_zov_non_uniform_work_group_size cl_zov_import_memory "
    "cl_zov_shared_virtual_memory";

// Queries twice, first for the size and then for the text. The reported size includes the NUL, so
// "ZOV" needs 4 bytes; the '?' filling makes sure that the final NUL was written by the query, and
// it is then dropped so that callers can compare with plain literals.
std::string PlatformString(cl_platform_id platform, cl_platform_info name)
{
    size_t size = 0;
    EXPECT_EQ(clGetPlatformInfo(platform, name, 0, nullptr, &size), CL_SUCCESS);
    std::string text(size, '?');
    EXPECT_EQ(clGetPlatformInfo(platform, name, size, text.data(), nullptr), CL_SUCCESS);
    EXPECT_EQ(text.back(), '\0');
    text.pop_back();
    return text;
}

TEST(ZclPlatform, GetPlatformIds)
{
    // Starts at a wrong value so that the 1 below must have been stored by the call.
    cl_uint count = 7;
    EXPECT_EQ(clGetPlatformIDs(0, nullptr, &count), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
    // Room for two with one platform to report: the second entry has to keep its null.
    cl_platform_id platforms[2] = {nullptr, nullptr};
    EXPECT_EQ(clGetPlatformIDs(2, platforms, nullptr), CL_SUCCESS);
    EXPECT_EQ(platforms[0], kPlatform);
    EXPECT_EQ(platforms[1], nullptr) << "one platform only";
    EXPECT_EQ(clIcdGetPlatformIDsKHR(1, platforms, &count), CL_SUCCESS);

    // Zero entries are accepted together with a null array, as a pure count query, but not with an
    // array to fill. With neither an array nor a count there is nothing to answer, which is
    // refused as well.
    EXPECT_EQ(clGetPlatformIDs(0, platforms, &count), CL_INVALID_VALUE);
    EXPECT_EQ(clGetPlatformIDs(1, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clIcdGetPlatformIDsKHR(0, platforms, nullptr), CL_INVALID_VALUE);
}

TEST(ZclPlatform, PlatformInfoStrings)
{
    // A null platform stands for the one platform here, so both handles must give identical
    // strings.
    for (cl_platform_id platform : {kPlatform, cl_platform_id(nullptr)}) {
        EXPECT_EQ(PlatformString(platform, CL_PLATFORM_PROFILE), "FULL_PROFILE");
        // Applications parse the "OpenCL 2.0 " prefix, including the blank after the version; what
        // follows is free text and is taken from the build identification.
        EXPECT_EQ(PlatformString(platform, CL_PLATFORM_VERSION), std::string("OpenCL 2.0 ") + zcl_build_identification);
        EXPECT_EQ(PlatformString(platform, CL_PLATFORM_NAME), "ZOV Platform");
        EXPECT_EQ(PlatformString(platform, CL_PLATFORM_VENDOR), "ZOV");
        EXPECT_EQ(PlatformString(platform, CL_PLATFORM_EXTENSIONS), kDeviceExtensions);
        EXPECT_EQ(PlatformString(platform, CL_PLATFORM_ICD_SUFFIX_KHR), "ZOV");
        // This number is still answered, while the next one, 0x906, is refused in
        // PlatformInfoErrors.
        EXPECT_EQ(PlatformString(platform, 0x905), "ZOV");
    }
}

TEST(ZclPlatform, PlatformInfoErrors)
{
    // Three bytes cannot hold "ZOV Platform", which takes 13 with its NUL, so the query must fail
    // instead of cutting the text short.
    char small[3];
    size_t size = 99;
    EXPECT_EQ(clGetPlatformInfo(kPlatform, CL_PLATFORM_NAME, sizeof small, small, &size), CL_INVALID_VALUE);
    EXPECT_EQ(size, 99u) << "nothing is stored on failure";
    EXPECT_EQ(clGetPlatformInfo(kPlatform, 0x906, 0, nullptr, &size), CL_INVALID_VALUE);
    EXPECT_EQ(clGetPlatformInfo(kPlatform, 0x91F, 0, nullptr, &size), CL_INVALID_VALUE);
    // The device handle points to a real object of the wrong kind, so the refusal has to come from
    // more than a null test.
    EXPECT_EQ(clGetPlatformInfo(reinterpret_cast<cl_platform_id>(kDevice), CL_PLATFORM_NAME, 0, nullptr, &size),
              CL_INVALID_PLATFORM);
    // Exactly 13 bytes, the smallest buffer that must be accepted; a bound that is off by one
    // fails here.
    char exact[sizeof "ZOV Platform"];
    EXPECT_EQ(clGetPlatformInfo(kPlatform, CL_PLATFORM_NAME, sizeof exact, exact, nullptr), CL_SUCCESS);
    EXPECT_STREQ(exact, "ZOV Platform");
}

TEST(ZclPlatform, DeviceSelectionByType)
{
    // The count is what the caller's variable holds afterwards. A known type that the device does
    // not have is a proper question with the answer 0, whereas an empty type or one made of an
    // unknown bit is an error that leaves the preset 99 alone. In a combination one matching bit
    // is enough: DEFAULT with CPU still finds the device.
    struct Case {
        cl_device_type type;
        cl_int result;
        cl_uint count;
    } cases[] = {
        {CL_DEVICE_TYPE_GPU, CL_SUCCESS, 1},
        {CL_DEVICE_TYPE_DEFAULT, CL_SUCCESS, 1},
        {CL_DEVICE_TYPE_ALL, CL_SUCCESS, 1},
        {CL_DEVICE_TYPE_DEFAULT | CL_DEVICE_TYPE_CPU, CL_SUCCESS, 1},
        {CL_DEVICE_TYPE_CPU, CL_DEVICE_NOT_FOUND, 0},
        {CL_DEVICE_TYPE_ACCELERATOR | CL_DEVICE_TYPE_CUSTOM, CL_DEVICE_NOT_FOUND, 0},
        {0x20, CL_INVALID_DEVICE_TYPE, 99},
        {0, CL_INVALID_DEVICE_TYPE, 99},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        cl_device_id devices[2] = {nullptr, nullptr};
        cl_uint count = 99;
        // The platform is null on purpose, as device selection accepts that too. Two entries are
        // offered so that a write beyond the single device would show in devices[1].
        EXPECT_EQ(clGetDeviceIDs(nullptr, c.type, 2, devices, &count), c.result);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(devices[0], c.result == CL_SUCCESS ? kDevice : nullptr);
        EXPECT_EQ(devices[1], nullptr);
    }
    cl_uint count = 0;
    // The count-only form: zero entries are fine as long as no array is passed, as the refusal
    // three lines on shows.
    EXPECT_EQ(clGetDeviceIDs(kPlatform, CL_DEVICE_TYPE_GPU, 0, nullptr, &count), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
    cl_device_id device = nullptr;
    EXPECT_EQ(clGetDeviceIDs(kPlatform, CL_DEVICE_TYPE_GPU, 0, &device, &count), CL_INVALID_VALUE);
    EXPECT_EQ(clGetDeviceIDs(kPlatform, CL_DEVICE_TYPE_GPU, 1, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clGetDeviceIDs(reinterpret_cast<cl_platform_id>(kDevice), CL_DEVICE_TYPE_GPU, 1, &device, nullptr),
              CL_INVALID_PLATFORM);
    // The platform check comes before the type check.
    EXPECT_EQ(clGetDeviceIDs(reinterpret_cast<cl_platform_id>(kDevice), 0x20, 1, &device, nullptr),
              CL_INVALID_PLATFORM);
}

TEST(ZclPlatform, SelectionRules)
{
    // The first argument is the mask of available devices and the result is the mask of those
    // chosen. With bit 0 available, DEFAULT gives 1 and CPU gives 0; with nothing available even
    // ALL gives 0.
    EXPECT_EQ(zcl_select_devices(1, CL_DEVICE_TYPE_DEFAULT), 1u);
    EXPECT_EQ(zcl_select_devices(1, CL_DEVICE_TYPE_CPU), 0u);
    EXPECT_EQ(zcl_select_devices(0, CL_DEVICE_TYPE_ALL), 0u) << "only available devices are selected";
    // The return value is a status and the mask comes back through the pointer. It starts at 0, so
    // the 1 for device 0 must have been written by the call.
    uint32_t mask = 0;
    zclp_reset_available_device_mask();
    EXPECT_EQ(zcl_available_device_mask(&mask), 0u);
    EXPECT_EQ(mask, 1u);
}

TEST(ZclPlatform, ExtensionStrings)
{
    // No extensions still need one byte, because the length counts the NUL. The 'x' shows that the
    // writer stores that NUL even when there is no name to copy.
    EXPECT_EQ(zcl_extension_string_length(0), 1u);
    char empty[1] = {'x'};
    zcl_extension_string_write(0, empty);
    EXPECT_EQ(empty[0], '\0');

    const uint32_t device_mask = zcl_the_device.extension_mask;
    EXPECT_EQ(zcl_extension_string_length(device_mask), sizeof kDeviceExtensions);
    // The buffer is sized by the length function and filled by the writer, so the two have to
    // agree. The '?' filling would remain visible if the writer stopped early.
    std::string text(zcl_extension_string_length(device_mask), '?');
    zcl_extension_string_write(device_mask, text.data());
    EXPECT_STREQ(text.c_str(), kDeviceExtensions);

    // One name, and every name: the separators are single spaces with none at either end.
    char one[sizeof "cl_khr_fp64"];
    // The writer goes by the mask it is given and not by the device, which does not offer this
    // name. The buffer has exactly 12 bytes, leaving no room for a separator after a single name.
    zcl_extension_string_write(1u << ZCL_EXTENSION_KHR_FP64, one);
    EXPECT_STREQ(one, "cl_khr_fp64");
    std::string all(zcl_extension_string_length(ZCL_EXTENSION_MASK_ALL), '?');
    zcl_extension_string_write(ZCL_EXTENSION_MASK_ALL, all.data());
    // Equality means that the first NUL is the last byte: the writer neither ended early nor fell
    // short of the computed length.
    EXPECT_EQ(std::strlen(all.c_str()) + 1, all.size());
    // The last name must end right before the NUL, at size - 1, so a trailing blank would shift it
    // and fail the comparison.
    EXPECT_EQ(all.rfind("cl_zov_shared_virtual_memory"), all.size() - 1 - std::strlen("cl_zov_shared_virtual_memory"));
    EXPECT_LT(all.size(), 1024u) << "fits the query's buffer";
}

// The names by bit with their stored sizes, and which of them the device offers; the names the device does
// not offer appear only in a platform string without devices, so nothing else reads them.
TEST(ZclPlatform, ExtensionNamesByBit)
{
    // The row index is the bit number, so rows cannot be reordered or left out without changing
    // what the later ones are compared with. For example "cl_khr_fp64" is row 6, and bit 6 of the
    // device's mask must be clear. More rows than ZCL_EXTENSION_COUNT do not compile.
    const struct {
        const char *name;
        bool on_device;
    } expected[ZCL_EXTENSION_COUNT] = {
        {"cl_khr_global_int32_base_atomics", true},
        {"cl_khr_global_int32_extended_atomics", true},
        {"cl_khr_local_int32_base_atomics", true},
        {"cl_khr_local_int32_extended_atomics", true},
        {"cl_khr_byte_addressable_store", true},
        {"cl_khr_3d_image_writes", true},
        {"cl_khr_fp64", false},
        {"cl_khr_int64_base_atomics", true},
        {"cl_khr_int64_extended_atomics", true},
        {"cl_khr_fp16", true},
        {"cl_khr_icd", true},
        {"cl_khr_egl_image", false},
        {"cl_khr_image2d_from_buffer", true},
        {"cl_khr_depth_images", true},
        {"cl_zov_core_id", true},
        {"cl_zov_printf", true},
        {"cl_zov_thread_limit_hint", false},
        {"cl_zov_non_uniform_work_group_size", true},
        {"cl_zov_import_memory", true},
        {"cl_zov_import_memory_dma_buf", false},
        {"cl_zov_import_memory_host", false},
        {"cl_zov_import_memory_protected", false},
        {"cl_zov_shared_virtual_memory", true},
    };
    for (uint32_t bit = 0; bit < ZCL_EXTENSION_COUNT; ++bit) {
        SCOPED_TRACE(bit);
        EXPECT_STREQ(zcl_extension_names[bit].name, expected[bit].name);
        // The stored size counts the NUL, 12 for "cl_khr_fp64".
        EXPECT_EQ(zcl_extension_names[bit].size, std::strlen(expected[bit].name) + 1);
        EXPECT_EQ(((zcl_the_device.extension_mask >> bit) & 1) != 0, expected[bit].on_device);
    }
    // A bit above the last name would have no entry in the name table.
    EXPECT_EQ(zcl_the_device.extension_mask >> ZCL_EXTENSION_COUNT, 0u);
}

TEST(ZclPlatform, DeviceCallsWithoutWork)
{
    cl_platform_id not_a_device = kPlatform;
    // A platform handle passed off as a device, the counterpart of the device handle used as a
    // platform elsewhere.
    cl_device_id wrong = reinterpret_cast<cl_device_id>(not_a_device);
    EXPECT_EQ(clRetainDevice(kDevice), CL_SUCCESS);
    EXPECT_EQ(clReleaseDevice(kDevice), CL_SUCCESS);
    EXPECT_EQ(clRetainDevice(nullptr), CL_INVALID_DEVICE);
    EXPECT_EQ(clReleaseDevice(wrong), CL_INVALID_DEVICE);
    // A well-formed list of key, value and closing 0. The same list gives CL_INVALID_VALUE with
    // the real device and CL_INVALID_DEVICE with the wrong one, so the device is checked first.
    cl_device_partition_property props[] = {CL_DEVICE_PARTITION_EQUALLY, 1, 0};
    EXPECT_EQ(clCreateSubDevices(kDevice, props, 0, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clCreateSubDevices(wrong, props, 0, nullptr, nullptr), CL_INVALID_DEVICE);
    EXPECT_EQ(clUnloadCompiler(), CL_SUCCESS);
    // Null is accepted as the platform here, while the foreign handle below is not.
    EXPECT_EQ(clUnloadPlatformCompiler(nullptr), CL_SUCCESS);
    EXPECT_EQ(clUnloadPlatformCompiler(kPlatform), CL_SUCCESS);
    EXPECT_EQ(clUnloadPlatformCompiler(reinterpret_cast<cl_platform_id>(kDevice)), CL_INVALID_PLATFORM);
}

TEST(ZclExtensionFunctions, LookupByExactName)
{
    // Pairs a name with the address that the lookup must return, so finding some other function
    // under the name fails as well.
    struct Case {
        const char *name;
        void *function;
    } known[] = {
        {"clIcdGetPlatformIDsKHR", reinterpret_cast<void *>(&clIcdGetPlatformIDsKHR)},
        {"clImportMemoryZOV", reinterpret_cast<void *>(&clImportMemoryZOV)},
        {"clSVMAllocZOV", reinterpret_cast<void *>(&clSVMAllocZOV)},
        {"clSVMFreeZOV", reinterpret_cast<void *>(&clSVMFreeZOV)},
        {"clEnqueueSVMFreeZOV", reinterpret_cast<void *>(&clEnqueueSVMFreeZOV)},
        {"clEnqueueSVMMemcpyZOV", reinterpret_cast<void *>(&clEnqueueSVMMemcpyZOV)},
        {"clEnqueueSVMMemFillZOV", reinterpret_cast<void *>(&clEnqueueSVMMemFillZOV)},
        {"clEnqueueSVMMapZOV", reinterpret_cast<void *>(&clEnqueueSVMMapZOV)},
        {"clEnqueueSVMUnmapZOV", reinterpret_cast<void *>(&clEnqueueSVMUnmapZOV)},
        {"clSetKernelArgSVMPointerZOV", reinterpret_cast<void *>(&clSetKernelArgSVMPointerZOV)},
        {"clSetKernelExecInfoZOV", reinterpret_cast<void *>(&clSetKernelExecInfoZOV)},
    };
    for (const Case &c : known) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clGetExtensionFunctionAddress(c.name), c.function);
        EXPECT_EQ(clGetExtensionFunctionAddressForPlatform(kPlatform, c.name), c.function);
        // Null does not stand for the one platform in this call, unlike in clGetPlatformInfo and
        // clGetDeviceIDs.
        EXPECT_EQ(clGetExtensionFunctionAddressForPlatform(nullptr, c.name), nullptr);
        EXPECT_EQ(clGetExtensionFunctionAddressForPlatform(reinterpret_cast<cl_platform_id>(kDevice), c.name), nullptr);
    }
    // Near misses in both directions: a missing suffix, one letter too few, one too many, a
    // trailing blank and a different suffix. A lookup that compared only a prefix would accept
    // some of them. clGetPlatformIDs does exist, but it is a core function and not found this way.
    for (const char *name :
         {"clSVMAlloc", "clSVMAllocZO", "clSVMAllocZOVX", "clSVMAllocZOV ", "", "clSVMAllocARM", "clGetPlatformIDs"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(clGetExtensionFunctionAddress(name), nullptr);
        EXPECT_EQ(clGetExtensionFunctionAddressForPlatform(kPlatform, name), nullptr);
    }
    EXPECT_EQ(clGetExtensionFunctionAddress(nullptr), nullptr);
    EXPECT_EQ(clGetExtensionFunctionAddressForPlatform(kPlatform, nullptr), nullptr);
}

// Turns a function pointer of any signature into void *, so that entry points of different types
// fit into one list and can be compared with raw slots.
template <typename Function>
void *F(Function *function)
{
    return reinterpret_cast<void *>(function);
}

// The dispatch table as the loader sees it: slot numbers, the functions in them, and NULL elsewhere.
TEST(ZclDispatch, SlotsHoldTheEntryPointsInTheLoadersOrder)
{
    // Reads the structure of pointers as an array, so a slot number is the member's byte offset
    // divided by the pointer size. With 8-byte pointers slot 81 lies at byte 648.
    const auto *slots = reinterpret_cast<void *const *>(&zcl_icd_dispatch);
    const size_t slot_count = sizeof(cl_icd_dispatch) / sizeof(void *);
    // Every filled slot, in runs as the loader's structure lays them out.
    struct Run {
        // The slot of the first function in the run; the others follow without a gap. The run that
        // starts at 81 has 8 functions and so covers 81 to 88.
        size_t first;
        std::vector<void *> functions;
    } filled[] = {
        {0,
         {F(clGetPlatformIDs), F(clGetPlatformInfo), F(clGetDeviceIDs), F(clGetDeviceInfo), F(clCreateContext),
          F(clCreateContextFromType), F(clRetainContext), F(clReleaseContext), F(clGetContextInfo),
          F(clCreateCommandQueue), F(clRetainCommandQueue), F(clReleaseCommandQueue), F(clGetCommandQueueInfo),
          F(clSetCommandQueueProperty), F(clCreateBuffer), F(clCreateImage2D), F(clCreateImage3D),
          F(clRetainMemObject), F(clReleaseMemObject), F(clGetSupportedImageFormats), F(clGetMemObjectInfo),
          F(clGetImageInfo), F(clCreateSampler), F(clRetainSampler), F(clReleaseSampler), F(clGetSamplerInfo),
          F(clCreateProgramWithSource), F(clCreateProgramWithBinary), F(clRetainProgram), F(clReleaseProgram),
          F(clBuildProgram), F(clUnloadCompiler), F(clGetProgramInfo), F(clGetProgramBuildInfo), F(clCreateKernel),
          F(clCreateKernelsInProgram), F(clRetainKernel), F(clReleaseKernel), F(clSetKernelArg), F(clGetKernelInfo),
          F(clGetKernelWorkGroupInfo), F(clWaitForEvents), F(clGetEventInfo), F(clRetainEvent), F(clReleaseEvent),
          F(clGetEventProfilingInfo), F(clFlush), F(clFinish), F(clEnqueueReadBuffer), F(clEnqueueWriteBuffer),
          F(clEnqueueCopyBuffer), F(clEnqueueReadImage), F(clEnqueueWriteImage), F(clEnqueueCopyImage),
          F(clEnqueueCopyImageToBuffer), F(clEnqueueCopyBufferToImage), F(clEnqueueMapBuffer), F(clEnqueueMapImage),
          F(clEnqueueUnmapMemObject), F(clEnqueueNDRangeKernel), F(clEnqueueTask), F(clEnqueueNativeKernel),
          F(clEnqueueMarker), F(clEnqueueWaitForEvents), F(clEnqueueBarrier), F(clGetExtensionFunctionAddress)}},
        {81,
         {F(clSetEventCallback), F(clCreateSubBuffer), F(clSetMemObjectDestructorCallback), F(clCreateUserEvent),
          F(clSetUserEventStatus), F(clEnqueueReadBufferRect), F(clEnqueueWriteBufferRect), F(clEnqueueCopyBufferRect)}},
        {93,
         {F(clCreateSubDevices), F(clRetainDevice), F(clReleaseDevice), F(clCreateImage),
          F(clCreateProgramWithBuiltInKernels), F(clCompileProgram), F(clLinkProgram), F(clUnloadPlatformCompiler),
          F(clGetKernelArgInfo), F(clEnqueueFillBuffer), F(clEnqueueFillImage), F(clEnqueueMigrateMemObjects),
          F(clEnqueueMarkerWithWaitList), F(clEnqueueBarrierWithWaitList), F(clGetExtensionFunctionAddressForPlatform)}},
        {123,
         {F(clCreateCommandQueueWithProperties), F(clCreatePipe), F(clGetPipeInfo), F(clSVMAlloc), F(clSVMFree),
          F(clEnqueueSVMFree), F(clEnqueueSVMMemcpy), F(clEnqueueSVMMemFill), F(clEnqueueSVMMap),
          F(clEnqueueSVMUnmap), F(clCreateSamplerWithProperties), F(clSetKernelArgSVMPointer), F(clSetKernelExecInfo)}},
    };
    // The runs hold 66, 8, 15 and 13 functions, 102 together. The total catches an entry dropped
    // from the end of a run, which the comparison by slot would not notice.
    size_t filled_count = 0;
    for (const Run &run : filled)
        for (size_t i = 0; i < run.functions.size(); ++i, ++filled_count)
            EXPECT_EQ(slots[run.first + i], run.functions[i]) << "slot " << run.first + i;
    EXPECT_EQ(filled_count, 102u);

    std::set<void *> functions;
    for (size_t i = 0; i < slot_count; ++i) {
        // These ranges are the gaps between the runs above and must be adjusted together with
        // them. They make 34 empty slots, and any slot outside them has to be filled, including
        // those from 136 on.
        bool null_slot = (i >= 66 && i <= 80) || (i >= 89 && i <= 92) || (i >= 108 && i <= 122);
        EXPECT_EQ(slots[i] == nullptr, null_slot) << "slot " << i;
        // The check for repeats ends at slot 135, so the refusing slots that follow may share a
        // function.
        if (slots[i] && i < 136)
            EXPECT_TRUE(functions.insert(slots[i]).second) << "slot " << i << " repeats a function";
    }
    EXPECT_EQ(functions.size(), 102u) << "every OpenCL 2.0 function of the table, once";
    // 102 functions, 34 empty slots and 13 refusing ones make 149. A header with a different table
    // size fails here.
    EXPECT_EQ(slot_count, 149u);
    // An ICD loader reaches the table through the pointer stored in the object behind a handle, so
    // both objects must point to this one.
    EXPECT_EQ(zcl_the_platform.dispatch, &zcl_icd_dispatch);
    EXPECT_EQ(zcl_the_device.dispatch, &zcl_icd_dispatch);
}

} // namespace

// The slots after the OpenCL 2.0 functions refuse every call with CL_INVALID_OPERATION; those that would
// create an object answer NULL and store the error, when asked for it.
template <typename Slot>
Slot slot(void *entry)
{
    // The type cannot be deduced from the argument, so each use names it. It has to match the real
    // signature of the function in the slot, because the cast itself checks nothing.
    return reinterpret_cast<Slot>(entry);
}

TEST(ZclDispatch, SlotsBeyondOpenCl20RefuseTheCall)
{
    const cl_icd_dispatch &table = zcl_icd_dispatch;
    // One device handle is cast to all the handle types below. A slot that validated its handle
    // first would answer with an error about that handle and not with the expected
    // CL_INVALID_OPERATION.
    cl_kernel kernel = reinterpret_cast<cl_kernel>(kDevice);
    cl_context context = reinterpret_cast<cl_context>(kDevice);
    cl_program program = reinterpret_cast<cl_program>(kDevice);
    cl_command_queue queue = reinterpret_cast<cl_command_queue>(kDevice);
    // Distinct marker values, which must still be there after the refused calls.
    cl_ulong stamp = 7, other = 9;
    size_t size = 5;
    const cl_int refused = CL_INVALID_OPERATION;

    // This member has a function type and is called directly; the ones below are raw pointers and
    // go through slot.
    EXPECT_EQ(table.clGetKernelSubGroupInfoKHR(kernel, kDevice, 0, 0, nullptr, 0, nullptr, &size), refused);
    EXPECT_EQ(slot<zcl_slot_get_kernel_sub_group_info>(table.clGetKernelSubGroupInfo)(kernel, kDevice, 0, 0, nullptr, 0,
                                                                                      nullptr, &size),
              refused);
    EXPECT_EQ(size, 5u) << "a refused query writes nothing";
    EXPECT_EQ(slot<zcl_slot_enqueue_svm_migrate_mem>(table.clEnqueueSVMMigrateMem)(queue, 0, nullptr, nullptr, 0, 0,
                                                                                  nullptr, nullptr),
              refused);
    EXPECT_EQ(slot<zcl_slot_get_device_and_host_timer>(table.clGetDeviceAndHostTimer)(kDevice, &stamp, &other),
              refused);
    EXPECT_EQ(slot<zcl_slot_get_host_timer>(table.clGetHostTimer)(kDevice, &stamp), refused);
    EXPECT_EQ(stamp, 7u);
    EXPECT_EQ(other, 9u);
    EXPECT_EQ(slot<zcl_slot_set_default_device_command_queue>(table.clSetDefaultDeviceCommandQueue)(context, kDevice,
                                                                                                    queue),
              refused);
    EXPECT_EQ(slot<zcl_slot_set_program_release_callback>(table.clSetProgramReleaseCallback)(program, nullptr, nullptr),
              refused);
    EXPECT_EQ(slot<zcl_slot_set_program_specialization_constant>(table.clSetProgramSpecializationConstant)(
                  program, 0, 0, nullptr),
              refused);
    EXPECT_EQ(slot<zcl_slot_set_context_destructor_callback>(table.clSetContextDestructorCallback)(context, nullptr,
                                                                                                   nullptr),
              refused);

    for (bool ask : {true, false}) {
        SCOPED_TRACE(ask ? "errcode_ret given" : "errcode_ret NULL");
        cl_int error = CL_SUCCESS;
        cl_int *errcode_ret = ask ? &error : nullptr;
        // In the second pass the callee gets no pointer to error, so the variable must keep its
        // CL_SUCCESS; the null result is then the sole sign of the refusal.
        const cl_int expected = ask ? refused : CL_SUCCESS;
        cl_image_format format = {CL_RGBA, CL_UNORM_INT8};
        cl_image_desc desc = {};
        EXPECT_EQ(slot<zcl_slot_clone_kernel>(table.clCloneKernel)(kernel, errcode_ret), nullptr);
        EXPECT_EQ(error, expected);
        // Reset before every further call, or the code stored by the previous slot would satisfy
        // the next check.
        error = CL_SUCCESS;
        EXPECT_EQ(slot<zcl_slot_create_program_with_il>(table.clCreateProgramWithIL)(context, "x", 1, errcode_ret),
                  nullptr);
        EXPECT_EQ(error, expected);
        error = CL_SUCCESS;
        EXPECT_EQ(slot<zcl_slot_create_buffer_with_properties>(table.clCreateBufferWithProperties)(
                      context, nullptr, 0, 16, nullptr, errcode_ret),
                  nullptr);
        EXPECT_EQ(error, expected);
        error = CL_SUCCESS;
        EXPECT_EQ(slot<zcl_slot_create_image_with_properties>(table.clCreateImageWithProperties)(
                      context, nullptr, 0, &format, &desc, nullptr, errcode_ret),
                  nullptr);
        EXPECT_EQ(error, expected);
    }
}
