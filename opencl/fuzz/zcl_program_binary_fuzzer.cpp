// Mutated binaries through programs and kernels. Every input goes two ways: as a program container handed to
// clCreateProgramWithBinary (the compiler reads it), and as the QVB2 binary of kernel "k" that the fake compiler
// serves for a program built from source (the program loader reads it at clCreateKernel). Either way the program
// is built, every kernel created, queried and given arguments, and everything released; every call answers an
// error or succeeds, and no compiler object is left.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "zcl_fake_compiler.h"
#include "zcl_fuzz_input.h"

namespace
{

cl_context context;
cl_device_id device;
cl_mem buffer;
cl_sampler sampler;

void require(bool condition)
{
    if (!condition)
        abort();
}

// Every query of a kernel and every argument with a value of each kind.
void exercise_kernel(cl_kernel kernel)
{
    char text[256];
    size_t size = 0;
    for (cl_uint name = CL_KERNEL_FUNCTION_NAME; name <= CL_KERNEL_ATTRIBUTES; ++name)
        clGetKernelInfo(kernel, name, sizeof text, text, &size);
    for (cl_uint name = CL_KERNEL_WORK_GROUP_SIZE; name <= CL_KERNEL_PRIVATE_MEM_SIZE; ++name)
        clGetKernelWorkGroupInfo(kernel, device, name, sizeof text, text, &size);
    cl_uint args = 0;
    require(clGetKernelInfo(kernel, CL_KERNEL_NUM_ARGS, sizeof args, &args, nullptr) == CL_SUCCESS);
    const uint64_t value[16] = {};
    for (cl_uint i = 0; i < args && i < 64; ++i) {
        for (cl_uint name = CL_KERNEL_ARG_ADDRESS_QUALIFIER; name <= CL_KERNEL_ARG_NAME; ++name)
            clGetKernelArgInfo(kernel, i, name, sizeof text, text, &size);
        for (size_t bytes : {size_t(4), size_t(8), size_t(16), size_t(128)})
            clSetKernelArg(kernel, i, bytes, value);
        clSetKernelArg(kernel, i, sizeof buffer, &buffer);
        clSetKernelArg(kernel, i, sizeof sampler, &sampler);
        clSetKernelArg(kernel, i, 256, nullptr);
        clSetKernelArgSVMPointer(kernel, i, nullptr);
    }
}

void exercise_program(cl_program program)
{
    clBuildProgram(program, 1, &device, nullptr, nullptr, nullptr);
    char text[256];
    size_t size = 0;
    for (cl_uint name = CL_PROGRAM_REFERENCE_COUNT; name <= CL_PROGRAM_KERNEL_NAMES; ++name)
        if (name != CL_PROGRAM_BINARIES)
            clGetProgramInfo(program, name, sizeof text, text, &size);
    for (cl_uint name = CL_PROGRAM_BUILD_STATUS; name <= CL_PROGRAM_BUILD_GLOBAL_VARIABLE_TOTAL_SIZE; ++name)
        clGetProgramBuildInfo(program, device, name, sizeof text, text, &size);
    cl_uint count = 0;
    if (clCreateKernelsInProgram(program, 0, nullptr, &count) != CL_SUCCESS || count == 0)
        return;
    std::vector<cl_kernel> kernels(count);
    if (clCreateKernelsInProgram(program, count, kernels.data(), &count) != CL_SUCCESS)
        return;
    for (cl_uint i = 0; i < count; ++i) {
        exercise_kernel(kernels[i]);
        require(clReleaseKernel(kernels[i]) == CL_SUCCESS);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    context = ZclFuzzModelContext(&device);
    buffer = context ? clCreateBuffer(context, 0, 256, nullptr, nullptr) : nullptr;
    sampler = context ? clCreateSampler(context, CL_FALSE, CL_ADDRESS_NONE, CL_FILTER_NEAREST, nullptr) : nullptr;
    return context && buffer && sampler ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const unsigned char *binary = data;
    cl_int status = 0, error = 0;
    cl_program program = clCreateProgramWithBinary(context, 1, &device, &size, &binary, &status, &error);
    require((program != nullptr) == (error == CL_SUCCESS));
    if (program) {
        exercise_program(program);
        require(clReleaseProgram(program) == CL_SUCCESS);
    }

    zcltest::FakeKernel kernel;
    kernel.binary.name = "k";
    kernel.bytes.assign(data, data + size);
    {
        zcltest::FakeCompiler compiler({kernel});
        const char *source = "fake";
        program = clCreateProgramWithSource(context, 1, &source, nullptr, &error);
        require(program != nullptr);
        exercise_program(program);
        require(clReleaseProgram(program) == CL_SUCCESS);
        require(compiler.live() == 0);
    }
    return 0;
}
