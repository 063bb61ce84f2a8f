// The work of the kernel benchmarks on one platform, shared by the benchmark (our platform, in its own process)
// and by the PoCL helper (PoCL in a process of its own): programs of the front end's kernel set built from source,
// their binaries, program loads, kernel creation, argument writes and first launches.
#pragma once

#include <stddef.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#define CL_TARGET_OPENCL_VERSION 200
#define CL_USE_DEPRECATED_OPENCL_1_2_APIS
#include <CL/cl.h>

#include "../../clcc/frontend/bench/BenchKernels.h"

// The kernel whose arguments the argument benchmark writes: 4 bytes, a 64-byte structure and a buffer.
inline const char kZclBenchArgumentKernel[] = "struct block { float v[16]; };\n"
                                              "kernel void arguments(int a, struct block b, global float *c) {\n"
                                              "  c[a] = b.v[a & 15];\n"
                                              "}\n";

// The argument benchmark's argument kinds, in the kernel's argument order.
enum ZclBenchArgument { kZclBenchValue4 = 0, kZclBenchStruct64 = 1, kZclBenchBuffer = 2 };

// A program of the set, built with argument information, and its kernel names.
struct ZclBenchProgram {
    cl_program program = nullptr;
    std::vector<std::string> kernels;
};

inline double ZclBenchSecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The program built from source for the device, or NULL.
inline cl_program ZclBenchBuildSource(cl_context context, cl_device_id device, const char *source)
{
    cl_int error = CL_SUCCESS;
    cl_program program = clCreateProgramWithSource(context, 1, &source, nullptr, &error);
    if (error != CL_SUCCESS)
        return nullptr;
    if (clBuildProgram(program, 1, &device, "-cl-std=CL1.2 -cl-kernel-arg-info", nullptr, nullptr) != CL_SUCCESS) {
        clReleaseProgram(program);
        return nullptr;
    }
    return program;
}

// The names of a built program's kernels; empty when the program answers none.
inline std::vector<std::string> ZclBenchKernelNames(cl_program program)
{
    size_t size = 0;
    if (clGetProgramInfo(program, CL_PROGRAM_KERNEL_NAMES, 0, nullptr, &size) != CL_SUCCESS || size == 0)
        return {};
    std::string text(size, '\0');
    if (clGetProgramInfo(program, CL_PROGRAM_KERNEL_NAMES, size, &text[0], nullptr) != CL_SUCCESS)
        return {};
    text.resize(strlen(text.c_str()));
    std::vector<std::string> names;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            names.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// Every program of the kernel set built from source with its kernel names; empty when one fails.
inline std::vector<ZclBenchProgram> ZclBenchBuildSet(cl_context context, cl_device_id device)
{
    std::vector<ZclBenchProgram> set;
    for (const char *source : clcc_bench::Kernels) {
        ZclBenchProgram made;
        made.program = ZclBenchBuildSource(context, device, source);
        if (made.program)
            made.kernels = ZclBenchKernelNames(made.program);
        if (!made.program || made.kernels.empty()) {
            if (made.program)
                clReleaseProgram(made.program);
            for (ZclBenchProgram &built : set)
                clReleaseProgram(built.program);
            return {};
        }
        set.push_back(std::move(made));
    }
    return set;
}

inline void ZclBenchReleaseSet(std::vector<ZclBenchProgram> &set)
{
    for (ZclBenchProgram &made : set)
        clReleaseProgram(made.program);
    set.clear();
}

// Creates and releases every kernel of the set once; false when one is not created.
inline bool ZclBenchCreateEveryKernel(const std::vector<ZclBenchProgram> &set)
{
    for (const ZclBenchProgram &made : set)
        for (const std::string &name : made.kernels) {
            cl_int error = CL_SUCCESS;
            cl_kernel kernel = clCreateKernel(made.program, name.c_str(), &error);
            if (error != CL_SUCCESS)
                return false;
            clReleaseKernel(kernel);
        }
    return true;
}

// The binary of a program built for one device; empty when it has none.
inline std::vector<unsigned char> ZclBenchBinary(cl_program program)
{
    size_t size = 0;
    if (clGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, sizeof size, &size, nullptr) != CL_SUCCESS || size == 0)
        return {};
    std::vector<unsigned char> bytes(size);
    unsigned char *out = bytes.data();
    if (clGetProgramInfo(program, CL_PROGRAM_BINARIES, sizeof out, &out, nullptr) != CL_SUCCESS)
        return {};
    return bytes;
}

// One program load of the set: each binary created, built, every kernel of it created, then all released. False
// when a step fails.
inline bool ZclBenchLoadSet(cl_context context, cl_device_id device,
                            const std::vector<std::vector<unsigned char>> &binaries,
                            const std::vector<ZclBenchProgram> &set)
{
    for (size_t i = 0; i < binaries.size(); ++i) {
        const unsigned char *binary = binaries[i].data();
        size_t length = binaries[i].size();
        cl_int error = CL_SUCCESS;
        cl_program program = clCreateProgramWithBinary(context, 1, &device, &length, &binary, nullptr, &error);
        if (error != CL_SUCCESS)
            return false;
        bool loaded = clBuildProgram(program, 1, &device, nullptr, nullptr, nullptr) == CL_SUCCESS;
        std::vector<cl_kernel> kernels;
        for (const std::string &name : set[i].kernels) {
            if (!loaded)
                break;
            cl_kernel kernel = clCreateKernel(program, name.c_str(), &error);
            loaded = error == CL_SUCCESS;
            if (loaded)
                kernels.push_back(kernel);
        }
        for (cl_kernel kernel : kernels)
            clReleaseKernel(kernel);
        clReleaseProgram(program);
        if (!loaded)
            return false;
    }
    return true;
}

// The argument kernel's three arguments written once each; false when one is refused.
inline bool ZclBenchWriteArgument(cl_kernel kernel, int which, cl_mem buffer)
{
    static const cl_int value = 3;
    static const float block[16] = {1.0f};
    switch (which) {
    case kZclBenchValue4:
        return clSetKernelArg(kernel, 0, sizeof value, &value) == CL_SUCCESS;
    case kZclBenchStruct64:
        return clSetKernelArg(kernel, 1, sizeof block, block) == CL_SUCCESS;
    default:
        return clSetKernelArg(kernel, 2, sizeof buffer, &buffer) == CL_SUCCESS;
    }
}

// Every argument of a kernel of the set given a value a launch of one work-item can run with: pointers to
// global or constant memory the buffer, local ones 256 bytes, values zeros of the size the kernel takes.
inline bool ZclBenchSetLaunchArguments(cl_kernel kernel, cl_mem buffer)
{
    cl_uint count = 0;
    if (clGetKernelInfo(kernel, CL_KERNEL_NUM_ARGS, sizeof count, &count, nullptr) != CL_SUCCESS)
        return false;
    static const unsigned char zeros[64] = {};
    for (cl_uint i = 0; i < count; ++i) {
        cl_kernel_arg_address_qualifier address = 0;
        char type[128] = {};
        if (clGetKernelArgInfo(kernel, i, CL_KERNEL_ARG_ADDRESS_QUALIFIER, sizeof address, &address, nullptr) !=
                CL_SUCCESS ||
            clGetKernelArgInfo(kernel, i, CL_KERNEL_ARG_TYPE_NAME, sizeof type - 1, type, nullptr) != CL_SUCCESS)
            return false;
        cl_int set = CL_INVALID_ARG_SIZE;
        if (address == CL_KERNEL_ARG_ADDRESS_LOCAL)
            set = clSetKernelArg(kernel, i, 256, nullptr);
        else if (strchr(type, '*'))
            set = clSetKernelArg(kernel, i, sizeof buffer, &buffer);
        else
            // A value: the first size the kernel accepts.
            for (size_t size = 1; size <= sizeof zeros && set == CL_INVALID_ARG_SIZE; size *= 2)
                set = clSetKernelArg(kernel, i, size, zeros);
        if (set != CL_SUCCESS)
            return false;
    }
    return true;
}

// Seconds of the set's first kernel creations: every program built from source, then every kernel created, given
// its arguments and, when a queue is given, launched over one work-item and finished. *build_seconds gets the
// builds' part. Negative when a step fails.
inline double ZclBenchFirstKernels(cl_context context, cl_device_id device, cl_command_queue queue, cl_mem buffer,
                                   double *build_seconds)
{
    auto start = std::chrono::steady_clock::now();
    std::vector<ZclBenchProgram> set = ZclBenchBuildSet(context, device);
    *build_seconds = ZclBenchSecondsSince(start);
    bool made = !set.empty();
    for (const ZclBenchProgram &program : set)
        for (const std::string &name : program.kernels) {
            if (!made)
                break;
            cl_int error = CL_SUCCESS;
            cl_kernel kernel = clCreateKernel(program.program, name.c_str(), &error);
            made = error == CL_SUCCESS;
            if (!made)
                break;
            const size_t one = 1;
            if (queue)
                made = ZclBenchSetLaunchArguments(kernel, buffer) &&
                       clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &one, nullptr, 0, nullptr, nullptr) ==
                           CL_SUCCESS &&
                       clFinish(queue) == CL_SUCCESS;
            clReleaseKernel(kernel);
        }
    double seconds = ZclBenchSecondsSince(start);
    ZclBenchReleaseSet(set);
    return made ? seconds : -1;
}
