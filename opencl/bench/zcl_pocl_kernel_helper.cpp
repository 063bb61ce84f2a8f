// PoCL's side of the kernel benchmarks, in a process of its own (PoCL brings its own LLVM, whose compiler has
// crashed beside ours). One figure per run on standard output, in seconds:
//   setarg KIND COUNT   one clSetKernelArg of the argument kernel (KIND 0: 4 bytes, 1: a 64-byte structure, 2: a
//                       buffer), the mean of COUNT calls;
//   create COUNT        one clCreateKernel and clReleaseKernel of a kernel of the set, the mean over COUNT rounds of
//                       every kernel (each created once before);
//   load COUNT          one program load of the set from its binaries (create, build, every kernel, releases), the
//                       mean of COUNT loads;
//   first               the set built from source, every kernel created and launched once over one work-item; a
//                       second figure gives the builds alone.
// Exits non-zero without PoCL or when a step fails.
#include <stdio.h>
#include <stdlib.h>

#include "zcl_kernel_bench_work.h"

#include "../../tests/bench_support/vesk_bench_pocl.h"

namespace
{

int SetArgument(cl_context context, cl_device_id device, cl_mem buffer, int which, long count)
{
    cl_program program = ZclBenchBuildSource(context, device, kZclBenchArgumentKernel);
    if (!program)
        return 1;
    cl_int error = CL_SUCCESS;
    cl_kernel kernel = clCreateKernel(program, "arguments", &error);
    if (error != CL_SUCCESS || !ZclBenchWriteArgument(kernel, which, buffer))
        return 1;
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i)
        ZclBenchWriteArgument(kernel, which, buffer);
    printf("%.12f\n", ZclBenchSecondsSince(start) / double(count));
    clReleaseKernel(kernel);
    clReleaseProgram(program);
    return 0;
}

int CreateKernels(cl_context context, cl_device_id device, long count)
{
    std::vector<ZclBenchProgram> set = ZclBenchBuildSet(context, device);
    if (set.empty() || !ZclBenchCreateEveryKernel(set))
        return 1;
    size_t kernels = 0;
    for (const ZclBenchProgram &made : set)
        kernels += made.kernels.size();
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i)
        if (!ZclBenchCreateEveryKernel(set))
            return 1;
    printf("%.12f\n", ZclBenchSecondsSince(start) / double(count) / double(kernels));
    ZclBenchReleaseSet(set);
    return 0;
}

int LoadPrograms(cl_context context, cl_device_id device, long count)
{
    std::vector<ZclBenchProgram> set = ZclBenchBuildSet(context, device);
    std::vector<std::vector<unsigned char>> binaries;
    for (const ZclBenchProgram &made : set) {
        binaries.push_back(ZclBenchBinary(made.program));
        if (binaries.back().empty())
            return 1;
    }
    if (set.empty() || !ZclBenchLoadSet(context, device, binaries, set))
        return 1;
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i)
        if (!ZclBenchLoadSet(context, device, binaries, set))
            return 1;
    printf("%.12f\n", ZclBenchSecondsSince(start) / double(count));
    ZclBenchReleaseSet(set);
    return 0;
}

int FirstKernels(cl_context context, cl_device_id device, cl_mem buffer)
{
    cl_int error = CL_SUCCESS;
    cl_command_queue queue = clCreateCommandQueue(context, device, 0, &error);
    if (error != CL_SUCCESS)
        return 1;
    double builds = 0;
    double seconds = ZclBenchFirstKernels(context, device, queue, buffer, &builds);
    clReleaseCommandQueue(queue);
    if (seconds < 0)
        return 1;
    printf("%.12f %.12f\n", seconds, builds);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // PoCL alone, compiling every time, whatever vendor list the caller's run chose for itself.
    setenv("POCL_KERNEL_CACHE", "0", 1);
    setenv("OCL_ICD_VENDORS", "/etc/OpenCL/vendors/pocl.icd", 1);
    if (argc < 2)
        return 2;
    const std::string mode = argv[1];
    cl_device_id device = nullptr;
    cl_context context = vesk_bench::PoclContext(&device);
    if (!context)
        return 1;
    cl_int error = CL_SUCCESS;
    cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_WRITE, 1 << 16, nullptr, &error);
    if (error != CL_SUCCESS)
        return 1;
    auto number = [&](int at, long otherwise) { return argc > at ? atol(argv[at]) : otherwise; };
    int status = 2;
    if (mode == "setarg")
        status = SetArgument(context, device, buffer, int(number(2, 0)), number(3, 100000));
    else if (mode == "create")
        status = CreateKernels(context, device, number(2, 100));
    else if (mode == "load")
        status = LoadPrograms(context, device, number(2, 3));
    else if (mode == "first")
        status = FirstKernels(context, device, buffer);
    clReleaseMemObject(buffer);
    clReleaseContext(context);
    return status;
}
