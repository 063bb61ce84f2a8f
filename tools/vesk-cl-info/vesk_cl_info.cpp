// Lists every OpenCL platform and device through the standard API, the way an application sees them.
// Built twice: against the ICD loader (vesk-cl-info) and linked directly to libvesk.so (vesk-cl-info-direct).
#include <CL/cl.h>
#include <dlfcn.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

// Prints a text report on standard output and error messages on standard error. main fetches the
// platform handles and hands each to list_platform, which prints the platform and passes its
// device handles to list_device. The query helpers sit below these and report through failed, so
// one false return travels up to main and turns into exit status 1. Lines printed before the
// failure stay printed. No state is shared between the functions.
bool failed(cl_int error, const char *call)
{
    if (error == CL_SUCCESS)
        return false;
    std::fprintf(stderr, "vesk-cl-info: %s failed with %d\n", call, error);
    return true;
}

// Asks twice: first for the size alone, then for the bytes. The caller's string is assigned only
// after both calls succeed.
template <typename Query, typename Handle, typename Name>
bool query_string(Query query, Handle handle, Name name, const char *call, std::string &out)
{
    size_t size = 0;
    if (failed(query(handle, name, 0, nullptr, &size), call))
        return false;
    // One zero byte more than the answer keeps the buffer terminated even if the answer is not. A
    // name "abc" answered as 4 bytes gets a 5-byte buffer and ends up as a string of length 3.
    std::vector<char> text(size + 1, '\0');
    if (failed(query(handle, name, size, text.data(), nullptr), call))
        return false;
    out = text.data();
    return true;
}

// T may be an array: for the work-item sizes it is size_t[3], so sizeof out covers all three
// elements, 24 bytes on a 64-bit build.
template <typename T>
bool device_value(cl_device_id device, cl_device_info name, const char *call, T &out)
{
    size_t size = 0;
    if (failed(clGetDeviceInfo(device, name, sizeof out, &out, &size), call))
        return false;
    // A successful call may still write fewer bytes than out holds, which would leave part of it
    // at its old value.
    if (size != sizeof out) {
        std::fprintf(stderr, "vesk-cl-info: %s answered %zu bytes, expected %zu\n", call, size, sizeof out);
        return false;
    }
    return true;
}

// The type is a bit field, so the bits are tested rather than compared. A GPU that also carries
// the default bit (4 | 1 = 5) is still "GPU", and the first match wins.
const char *device_type_name(cl_device_type type)
{
    if (type & CL_DEVICE_TYPE_GPU)
        return "GPU";
    if (type & CL_DEVICE_TYPE_CPU)
        return "CPU";
    if (type & CL_DEVICE_TYPE_ACCELERATOR)
        return "accelerator";
    return "other";
}

bool list_device(cl_device_id device)
{
    std::string name, version, extensions;
    cl_device_type type = 0;
    cl_uint units = 0;
    cl_ulong memory = 0;
    size_t sizes[3] = {};
    // The chain stops at the first failed query. All queries run before the first printf, so a
    // device is printed whole or not at all.
    if (!query_string(clGetDeviceInfo, device, CL_DEVICE_NAME, "clGetDeviceInfo(CL_DEVICE_NAME)", name) ||
        !query_string(clGetDeviceInfo, device, CL_DEVICE_VERSION, "clGetDeviceInfo(CL_DEVICE_VERSION)", version) ||
        !query_string(clGetDeviceInfo, device, CL_DEVICE_EXTENSIONS, "clGetDeviceInfo(CL_DEVICE_EXTENSIONS)",
                      extensions) ||
        !device_value(device, CL_DEVICE_TYPE, "clGetDeviceInfo(CL_DEVICE_TYPE)", type) ||
        !device_value(device, CL_DEVICE_MAX_COMPUTE_UNITS, "clGetDeviceInfo(CL_DEVICE_MAX_COMPUTE_UNITS)", units) ||
        !device_value(device, CL_DEVICE_GLOBAL_MEM_SIZE, "clGetDeviceInfo(CL_DEVICE_GLOBAL_MEM_SIZE)", memory) ||
        !device_value(device, CL_DEVICE_MAX_WORK_ITEM_SIZES, "clGetDeviceInfo(CL_DEVICE_MAX_WORK_ITEM_SIZES)", sizes))
        return false;
    std::printf("  device: %s (%s)\n", name.c_str(), device_type_name(type));
    std::printf("    version: %s\n", version.c_str());
    // The cast gives the exact type that PRIu64 expects, whatever type cl_ulong is on the
    // platform.
    std::printf("    compute units: %u, global memory: %" PRIu64 " bytes, work-item sizes: %zux%zux%zu\n", units,
                uint64_t(memory), sizes[0], sizes[1], sizes[2]);
    std::printf("    extensions: %s\n", extensions.c_str());
    return true;
}

// What answers this library's GPU device: the kernel driver, or the in-process device model that stands in
// when there is no device node. The library tells through one of its driver functions, found beside the
// platform's own entry point; NULL for a platform of another library.
const char *device_side(cl_platform_id platform)
{
    void *entry = clGetExtensionFunctionAddressForPlatform(platform, "clIcdGetPlatformIDsKHR");
    Dl_info info;
    // dladdr turns the address of the entry point into the path of the shared object that contains
    // it.
    if (!entry || !dladdr(entry, &info) || !info.dli_fname)
        return nullptr;
    // RTLD_NOLOAD only yields a handle to a library that is already in the process. It still takes
    // a reference, which the dlclose below gives back.
    void *library = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return nullptr;
    using StandIn = int (*)(int);
    auto stand_in = reinterpret_cast<StandIn>(dlsym(library, "uku_device_stand_in"));
    // A library without the function gives -1, which the switch maps to NULL like any other
    // unknown answer. The call must come before dlclose.
    int answer = stand_in ? stand_in(0) : -1;
    dlclose(library);
    switch (answer) {
    case 0:
        return "the kernel driver (/dev/vesk0)";
    case 1:
        return "the in-process device model (no GPU device is used)";
    default:
        return nullptr;
    }
}

bool list_platform(cl_platform_id platform)
{
    std::string name, vendor, version;
    if (!query_string(clGetPlatformInfo, platform, CL_PLATFORM_NAME, "clGetPlatformInfo(CL_PLATFORM_NAME)", name) ||
        !query_string(clGetPlatformInfo, platform, CL_PLATFORM_VENDOR, "clGetPlatformInfo(CL_PLATFORM_VENDOR)",
                      vendor) ||
        !query_string(clGetPlatformInfo, platform, CL_PLATFORM_VERSION, "clGetPlatformInfo(CL_PLATFORM_VERSION)",
                      version))
        return false;
    std::printf("platform: %s (vendor %s, %s)\n", name.c_str(), vendor.c_str(), version.c_str());

    cl_uint count = 0;
    // The first call only counts; the second fills a vector of exactly that size.
    if (failed(clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count), "clGetDeviceIDs"))
        return false;
    std::vector<cl_device_id> devices(count);
    if (failed(clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, count, devices.data(), nullptr), "clGetDeviceIDs"))
        return false;
    // The vendor functions of the library's own extensions, as the loader forwards the lookup.
    static const char *const vendor_functions[] = {
        "clImportMemoryZOV",     "clSVMAllocZOV",          "clSVMFreeZOV",
        "clEnqueueSVMFreeZOV",   "clEnqueueSVMMemcpyZOV",  "clEnqueueSVMMemFillZOV",
        "clEnqueueSVMMapZOV",    "clEnqueueSVMUnmapZOV",   "clSetKernelArgSVMPointerZOV",
        "clSetKernelExecInfoZOV",
    };
    unsigned found = 0;
    // Each comparison adds 0 or 1. Only the address is looked up; none of these functions is
    // called.
    for (const char *function : vendor_functions)
        found += clGetExtensionFunctionAddressForPlatform(platform, function) != nullptr;
    std::printf("  ZOV extension functions: %u of %zu\n", found, sizeof vendor_functions / sizeof *vendor_functions);
    // The line is left out when the side is unknown, which is not an error.
    if (const char *side = device_side(platform))
        std::printf("  device answered by: %s\n", side);
    std::printf("  devices: %u\n", count);
    for (cl_device_id device : devices)
        if (!list_device(device))
            return false;
    return true;
}

} // namespace

int main()
{
    cl_uint count = 0;
    if (failed(clGetPlatformIDs(0, nullptr, &count), "clGetPlatformIDs"))
        return 1;
    std::vector<cl_platform_id> platforms(count);
    if (failed(clGetPlatformIDs(count, platforms.data(), nullptr), "clGetPlatformIDs"))
        return 1;
    std::printf("platforms: %u\n", count);
    for (cl_platform_id platform : platforms)
        if (!list_platform(platform))
            return 1;
    return 0;
}
