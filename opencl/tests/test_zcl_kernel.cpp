// Kernels from inside, on programs of the fake compiler: what loading a binary makes of its arguments and limits,
// the argument checks of clSetKernelArg, local memory layout, the queries, the pointee alignment, and every
// failure point of creation.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plat_model.h"

#include "zcl_fake_compiler.h"
#include "zcl_kernel.h"
#include "zcl_mem.h"
#include "zcl_runtime.h"
#include "zcl_test_support.h"

namespace
{

using clpomtest::Kernel;

// Named object because clCreateContext takes the address of a device list; here the list is this
// one handle.
const cl_device_id kDevice = zcl_device_handle(&zcl_the_device);

// Fixture for a single context with one program. A test calls Build first, then Create for each
// kernel, and releases its own kernels before it ends, because TearDown only takes back the
// compiler, the program and the context.
class Kernels : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        // TearDown also runs after a failed ASSERT in the test body, so program and context can
        // still be null here when Build stopped early.
        EXPECT_TRUE(zcltest::ReleaseBuild(compiler, program, context));
    }

    // A context and a program built with the fake compiler holding `kernels`.
    void Build(std::vector<zcltest::FakeKernel> kernels, const char *options = nullptr)
    {
        // The compiler is passed to none of the calls below, yet it has to stay alive in the
        // fixture: later kernel creations still consult it, which is how tests change its answers
        // after the build.
        compiler = std::make_unique<zcltest::FakeCompiler>(std::move(kernels));
        // OpenCL status codes are zero or negative, so a start value of 1 shows up if the call
        // never writes its status.
        cl_int error = 1;
        // The fixture itself is the callback's user data, so what the runtime reports for this
        // context ends up in this test's messages.
        context = clCreateContext(nullptr, 1, &kDevice, Notify, this, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        // The text has no influence on the result; the kernels come from the list handed to the
        // fake compiler.
        const char *source = "fake";
        program = clCreateProgramWithSource(context, 1, &source, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        // A failing ASSERT returns from Build only, and the test body carries on. Tests therefore
        // check the kernels they create before looking inside them.
        ASSERT_EQ(clBuildProgram(program, 0, nullptr, options, nullptr, nullptr), CL_SUCCESS);
    }

    cl_kernel Create(const char *name, cl_int expected = CL_SUCCESS)
    {
        // The wanted status is a parameter so that refusals go through the same helper. The check
        // does not stop the test, so a caller that goes on to read the kernel must first assert
        // that it is not null.
        cl_int error = 1;
        cl_kernel kernel = clCreateKernel(program, name, &error);
        EXPECT_EQ(error, expected) << name;
        return kernel;
    }

    static zcl_kernel_device_info *Info(cl_kernel kernel)
    {
        // The API handle is a pointer to the runtime's own record, which allows the cast. Index 0
        // is enough because Build creates the context with one device. The kernel must still be
        // held when this is called.
        return reinterpret_cast<zcl_kernel *>(kernel)->device_info[0];
    }

    template <typename T>
    static T WorkGroup(cl_kernel kernel, cl_kernel_work_group_info name)
    {
        // T has to be exactly the type of the answer: the reported size is compared with sizeof T,
        // so a type that is merely large enough also fails. The zeroed value keeps a failed query
        // from returning garbage.
        T value{};
        size_t size = 0;
        EXPECT_EQ(clGetKernelWorkGroupInfo(kernel, kDevice, name, sizeof value, &value, &size), CL_SUCCESS);
        EXPECT_EQ(size, sizeof value) << std::hex << name;
        return value;
    }

    static void CL_CALLBACK Notify(const char *message, const void *, size_t, void *user_data)
    {
        // The message is copied into a string because the pointer need not stay valid once the
        // callback returns.
        static_cast<Kernels *>(user_data)->messages.push_back(message);
    }

    // Tests change its query answers and scope size between creations, and the leak test reads its
    // count of live objects.
    std::unique_ptr<zcltest::FakeCompiler> compiler;
    std::vector<std::string> messages;
    cl_context context = nullptr;
    cl_program program = nullptr;
};

// A kernel with one argument of every location kind the loader makes.
Kernel EveryKind()
{
    // The order of the calls below fixes the argument indices 0 to 7, and the tests use those bare
    // numbers. Moving or inserting an argument means updating their tables.
    Kernel k;
    k.name = "every_kind";
    // Four floats of 4 bytes each, so clSetKernelArg has to be given exactly 16 bytes for argument
    // 0.
    k.value("scalar", clpomtest::floatType(4));
    // The second number selects the address space: 2 loads as local, 1 as global and 3 as
    // constant, as the expected classes in the next test show.
    k.pointer("local_ptr", 2);
    k.pointer("global_ptr", 1);
    k.pointer("constant_ptr", 3);
    k.sampler("smp");
    k.readImage("read_img");
    k.writeImage("write_img");
    k.pipe("in_pipe", false);
    // VariantsAppendOnce passes 48 here instead of 32 to get a binary with the same arguments that
    // still differs from this one.
    k.code(32);
    return k;
}

TEST_F(Kernels, ArgumentClassesFromTheLocationKinds)
{
    // The leading fields of each entry are the kernel, the information on its arguments and its
    // attribute string. Leaving the argument information empty does not stop the kernel from being
    // created.
    Build({{EveryKind(), {}, "", {}}});
    cl_kernel kernel = Create("every_kind");
    ASSERT_NE(kernel, nullptr);
    const zcl_kernel_device_info *info = Info(kernel);
    // Fatal on a mismatch, because the loop below reads args[0] to args[7] without another bound
    // check.
    ASSERT_EQ(info->arg_count, 8u);
    // Only the by-value argument has a size at load time. The two images share a class and differ
    // in sub_kind, 1 for the one read and 2 for the one written.
    struct Expected {
        uint32_t arg_class, sub_kind;
        uint64_t size;
    } expected[8] = {
        {ZCL_ARG_VALUE, 1, 16}, {ZCL_ARG_LOCAL, 3, 0},   {ZCL_ARG_GLOBAL, 3, 0}, {ZCL_ARG_CONSTANT, 1, 0},
        {ZCL_ARG_SAMPLER, 1, 0}, {ZCL_ARG_IMAGE_2D, 1, 0}, {ZCL_ARG_IMAGE_2D, 2, 0}, {ZCL_ARG_OPAQUE, 1, 0},
    };
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(info->args[i].arg_class, expected[i].arg_class);
        EXPECT_EQ(info->args[i].sub_kind, expected[i].sub_kind);
        EXPECT_EQ(info->args[i].size, expected[i].size);
        // The flag belongs to the __constant pointer alone, argument 3, which is also why
        // constant_args is 1 below.
        EXPECT_EQ(info->args[i].constant, expected[i].arg_class == ZCL_ARG_CONSTANT ? 1u : 0u);
    }
    EXPECT_EQ(info->constant_args, 1u);
    const zcl_kernel *record = reinterpret_cast<zcl_kernel *>(kernel);
    // Eight arguments less the by-value one and the __local one leave six: the global and constant
    // pointers, the sampler, both images and the pipe.
    EXPECT_EQ(record->object_arg_count, 6u) << "every class above 1";
    // A __local argument and no declared local memory: the layout starts at 128.
    EXPECT_EQ(info->main->local_base, 128u);
    cl_uint args = 0;
    EXPECT_EQ(clGetKernelInfo(kernel, CL_KERNEL_NUM_ARGS, sizeof args, &args, nullptr), CL_SUCCESS);
    EXPECT_EQ(args, 8u);
    EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
}

// clSetKernelArg's checks by argument kind, in order.
TEST_F(Kernels, SetArgumentKindTable)
{
    Build({{EveryKind(), {}, "", {}}});
    cl_kernel kernel = Create("every_kind");
    ASSERT_NE(kernel, nullptr);
    cl_int error = 1;
    cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_WRITE, 64, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    // One byte more than 65536, the smallest buffer that a __constant argument must refuse.
    cl_mem big = clCreateBuffer(context, CL_MEM_READ_ONLY, 65537, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_sampler sampler = clCreateSampler(context, CL_FALSE, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    const cl_image_format format = {CL_RGBA, CL_UNORM_INT8};
    // One descriptor serves all three images. Both 2D images are created before the type and depth
    // are changed for the 3D one, so these steps cannot be reordered.
    cl_image_desc desc = {};
    desc.image_type = CL_MEM_OBJECT_IMAGE2D;
    desc.image_width = 4;
    desc.image_height = 4;
    cl_mem image = clCreateImage(context, CL_MEM_READ_WRITE, &format, &desc, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_mem write_only = clCreateImage(context, CL_MEM_WRITE_ONLY, &format, &desc, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    desc.image_type = CL_MEM_OBJECT_IMAGE3D;
    desc.image_depth = 4;
    cl_mem image3d = clCreateImage(context, CL_MEM_READ_WRITE, &format, &desc, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    // A second context, whose only use is to own a valid buffer that does not belong to the
    // kernel's context.
    cl_context other = clCreateContext(nullptr, 1, &kDevice, nullptr, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_mem foreign = clCreateBuffer(other, CL_MEM_READ_WRITE, 64, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    // The handle variable is kept after the release so that a case below can pass a buffer that is
    // already gone.
    cl_mem dead = clCreateBuffer(context, CL_MEM_READ_WRITE, 64, nullptr, &error);
    ASSERT_EQ(clReleaseMemObject(dead), CL_SUCCESS);
    const float four[4] = {1, 2, 3, 4};
    cl_mem null_mem = nullptr;
    // Memory the size of a header that holds no object.
    alignas(8) static uint64_t zeros[8] = {};
    // The cases pass the address of this variable, so the runtime reads it as a cl_mem that points
    // at the zeroed block.
    void *not_a_handle = zeros;
    // The cases run in order on one kernel, and the checks after the loop depend on the last
    // successful call for each argument. Argument 2, for example, is bound to a buffer, then
    // cleared twice, and the later calls for it all fail. A new successful case can change those
    // final values.
    struct Case {
        const char *what;
        cl_uint index;
        size_t size;
        const void *value;
        cl_int expected;
    } cases[] = {
        {"index past the arguments", 8, 16, four, CL_INVALID_ARG_INDEX},
        {"value", 0, 16, four, CL_SUCCESS},
        {"value without bytes", 0, 16, nullptr, CL_INVALID_ARG_VALUE},
        {"value of another size", 0, 12, four, CL_INVALID_ARG_SIZE},
        {"local", 1, 64, nullptr, CL_SUCCESS},
        {"local with a value", 1, 64, four, CL_INVALID_ARG_VALUE},
        {"local of size 0", 1, 0, nullptr, CL_INVALID_ARG_SIZE},
        {"local past 32-bit offsets", 1, size_t(1) << 33, nullptr, CL_OUT_OF_RESOURCES},
        {"buffer", 2, sizeof(cl_mem), &buffer, CL_SUCCESS},
        {"NULL buffer", 2, sizeof(cl_mem), &null_mem, CL_SUCCESS},
        {"no buffer value", 2, sizeof(cl_mem), nullptr, CL_SUCCESS},
        {"buffer of size 4", 2, 4, &buffer, CL_INVALID_ARG_SIZE},
        {"buffer from a sampler", 2, sizeof(cl_mem), &sampler, CL_INVALID_MEM_OBJECT},
        {"buffer from no handle", 2, sizeof(cl_mem), &not_a_handle, CL_INVALID_MEM_OBJECT},
        {"released buffer", 2, sizeof(cl_mem), &dead, CL_INVALID_MEM_OBJECT},
        {"buffer of another context", 2, sizeof(cl_mem), &foreign, CL_INVALID_CONTEXT},
        {"image as a buffer", 2, sizeof(cl_mem), &image, CL_INVALID_ARG_VALUE},
        {"constant buffer", 3, sizeof(cl_mem), &buffer, CL_SUCCESS},
        {"NULL constant buffer", 3, sizeof(cl_mem), &null_mem, CL_SUCCESS},
        {"constant buffer above 64 KiB", 3, sizeof(cl_mem), &big, CL_OUT_OF_RESOURCES},
        {"sampler", 4, sizeof(cl_sampler), &sampler, CL_SUCCESS},
        {"sampler without value", 4, sizeof(cl_sampler), nullptr, CL_INVALID_ARG_VALUE},
        {"sampler of size 4", 4, 4, &sampler, CL_INVALID_ARG_SIZE},
        {"buffer as a sampler", 4, sizeof(cl_sampler), &buffer, CL_INVALID_SAMPLER},
        {"image", 5, sizeof(cl_mem), &image, CL_SUCCESS},
        {"image without value", 5, sizeof(cl_mem), nullptr, CL_INVALID_ARG_VALUE},
        {"NULL image", 5, sizeof(cl_mem), &null_mem, CL_INVALID_MEM_OBJECT},
        {"sampler as an image", 5, sizeof(cl_mem), &sampler, CL_INVALID_MEM_OBJECT},
        {"buffer as an image", 5, sizeof(cl_mem), &buffer, CL_INVALID_ARG_VALUE},
        {"3D image as a 2D image", 5, sizeof(cl_mem), &image3d, CL_INVALID_ARG_VALUE},
        {"write-only image read", 5, sizeof(cl_mem), &write_only, CL_INVALID_ARG_VALUE},
        {"write-only image written", 6, sizeof(cl_mem), &write_only, CL_SUCCESS},
        {"buffer as a pipe", 7, sizeof(cl_mem), &buffer, CL_INVALID_ARG_VALUE},
    };
    // The case's text is printed on a failure, since the failing line is the same for the whole
    // table.
    for (const Case &c : cases)
        EXPECT_EQ(clSetKernelArg(kernel, c.index, c.size, c.value), c.expected) << c.what;
    // The by-value argument's bytes are in its host copy.
    const zcl_arg_slot &slot = Info(kernel)->main->slots[0];
    // The type behind slot.record depends on the argument's class. Argument 0 is passed by value
    // and has a zcl_value_record, while a __local argument has a zcl_pair_record, as WorkGroupInfo
    // reads it.
    EXPECT_EQ(memcmp(static_cast<zcl_value_record *>(slot.record)->copy, four, sizeof four), 0);
    EXPECT_EQ(reinterpret_cast<zcl_kernel *>(kernel)->args[2].object, nullptr) << "the NULL buffer set last";
    EXPECT_EQ(reinterpret_cast<zcl_kernel *>(kernel)->args[1].size, 64u) << "the refused local size left no trace";
    // The layout starts at 128 and the 64 bytes of argument 1 take up a full 128-byte step, which
    // gives 128 + 128 = 256. Had the refused size of 2^33 been stored, the total would differ.
    EXPECT_EQ(Info(kernel)->local_memory_size, 256u);
    EXPECT_EQ(reinterpret_cast<zcl_kernel *>(kernel)->args[4].sampler, reinterpret_cast<zcl_sampler *>(sampler));
    // The released buffer is missing from this list on purpose, as its only reference is already
    // gone. The kernel still exists at this point and goes after the objects that were set on it.
    for (cl_mem m : {buffer, big, image, write_only, image3d, foreign})
        EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
    EXPECT_EQ(clReleaseSampler(sampler), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(other), CL_SUCCESS);
}

// Work-group answers: the barrier limit (halved for 64 registers), the required size, the multiple 4, private
// memory in bytes, local memory after the declared bytes and a __local argument, and the uniform flag.
TEST_F(Kernels, WorkGroupInfo)
{
    Kernel plain = zcltest::SimpleKernel("plain");
    Kernel wide = zcltest::SimpleKernel("wide");
    // The register count is the only difference from the plain kernel, so the drop from 256 to 128
    // work-items below comes from it alone.
    wide.executables[0].fsha.nof_reg = 64;
    Kernel sized = zcltest::SimpleKernel("sized");
    sized.hasWorkgroupSize = true;
    sized.workgroupSize[0] = 8;
    sized.workgroupSize[1] = 4;
    sized.workgroupSize[2] = 2;
    Kernel local = zcltest::SimpleKernel("local");
    // One declared byte is enough to occupy the first 128-byte step. The __local pointer added
    // next is argument 1, because SimpleKernel already brings an argument 0.
    local.workgroupLocalSize = 1;
    local.pointer("scratch", 2);
    Build({{plain, {}, "", {}}, {wide, {}, "", {}}, {sized, {}, "", {}}, {local, {}, "", {}}});
    // Set before the kernels are created, since the uniform flag checked further down is derived
    // from the compiler's answer.
    compiler->queries[CLCC_QUERY_OPENCL_C_1_2] = 1;
    cl_kernel k_plain = Create("plain"), k_wide = Create("wide"), k_sized = Create("sized"), k_local = Create("local");
    ASSERT_TRUE(k_plain && k_wide && k_sized && k_local);
    EXPECT_EQ(WorkGroup<size_t>(k_plain, CL_KERNEL_WORK_GROUP_SIZE), 256u);
    EXPECT_EQ(WorkGroup<size_t>(k_wide, CL_KERNEL_WORK_GROUP_SIZE), 128u);
    // Wraps the three sizes in one type so that WorkGroup can return them and compare the answer
    // with 24 bytes.
    struct Triple {
        size_t v[3];
    };
    Triple none = WorkGroup<Triple>(k_plain, CL_KERNEL_COMPILE_WORK_GROUP_SIZE);
    EXPECT_TRUE(none.v[0] == 0 && none.v[1] == 0 && none.v[2] == 0);
    Triple triple = WorkGroup<Triple>(k_sized, CL_KERNEL_COMPILE_WORK_GROUP_SIZE);
    EXPECT_TRUE(triple.v[0] == 8 && triple.v[1] == 4 && triple.v[2] == 2);
    EXPECT_EQ(WorkGroup<size_t>(k_plain, CL_KERNEL_PREFERRED_WORK_GROUP_SIZE_MULTIPLE), 4u);
    EXPECT_EQ(WorkGroup<cl_ulong>(k_plain, CL_KERNEL_PRIVATE_MEM_SIZE), 48u) << "tls_size 40 in bytes";
    EXPECT_EQ(WorkGroup<cl_ulong>(k_plain, CL_KERNEL_LOCAL_MEM_SIZE), 0u);
    // No size has been set for the pointer yet, so only the one declared byte counts, rounded up
    // to 128.
    EXPECT_EQ(WorkGroup<cl_ulong>(k_local, CL_KERNEL_LOCAL_MEM_SIZE), 128u);
    // One byte again, to show both roundings: the argument starts at offset 128, behind the
    // declared byte, and its own step ends at 256.
    ASSERT_EQ(clSetKernelArg(k_local, 1, 1, nullptr), CL_SUCCESS);
    const auto *scratch = static_cast<zcl_pair_record *>(Info(k_local)->main->slots[1].record);
    EXPECT_EQ(scratch->second, 128u) << "offset";
    EXPECT_EQ(WorkGroup<cl_ulong>(k_local, CL_KERNEL_LOCAL_MEM_SIZE), 256u);
    size_t value = 0;
    EXPECT_EQ(clGetKernelWorkGroupInfo(k_plain, kDevice, 0x11B5, sizeof value, &value, nullptr), CL_INVALID_VALUE);
    // The answer is a size_t of 8 bytes. A 4-byte buffer must be refused, not filled with half the
    // value.
    EXPECT_EQ(clGetKernelWorkGroupInfo(k_plain, kDevice, CL_KERNEL_WORK_GROUP_SIZE, 4, &value, nullptr),
              CL_INVALID_VALUE)
        << "a buffer too small";
    EXPECT_EQ(Info(k_plain)->uniform_work_group, 1u) << "OpenCL C 1.2";
    // The OpenCL C 1.2 answer is still 1, so both answers now apply and the new kernel shows which
    // one decides. A kernel created afterwards is needed to see the change.
    compiler->queries[CLCC_QUERY_NON_UNIFORM_WORK_GROUP_SIZE] = 1;
    cl_kernel k_non_uniform = Create("plain");
    EXPECT_EQ(Info(k_non_uniform)->uniform_work_group, 0u) << "-cl-zov-non-uniform-work-group-size wins";
    for (cl_kernel k : {k_plain, k_wide, k_sized, k_local, k_non_uniform})
        EXPECT_EQ(clReleaseKernel(k), CL_SUCCESS);
}

// Kernel and argument queries: names, counts, the objects, attributes and the argument information.
TEST_F(Kernels, KernelAndArgumentInfo)
{
    Kernel k = zcltest::SimpleKernel("named");
    // Becomes argument 1, after the argument SimpleKernel brings. The information entries below
    // are matched by position, so "n" describes argument 0 and "out" argument 1.
    k.pointer("out", 1);
    // An information entry lists name, type name, address space, access and type qualifier. The 1
    // for "out" is what the address query returns as global. The second kernel has an argument but
    // no entries at all.
    Build({{k,
            {{"n", "int", 0, CLCC_ACCESS_NONE, 0}, {"out", "float*", 1, CLCC_ACCESS_NONE, CLCC_TYPE_QUALIFIER_CONST}},
            "reqd_work_group_size(1,1,1)",
            {}},
           {zcltest::SimpleKernel("bare"), {}, "", {}}});
    cl_kernel named = Create("named"), bare = Create("bare");
    ASSERT_TRUE(named && bare);
    char text[64] = {};
    EXPECT_EQ(clGetKernelInfo(named, CL_KERNEL_FUNCTION_NAME, sizeof text, text, nullptr), CL_SUCCESS);
    EXPECT_STREQ(text, "named");
    EXPECT_EQ(clGetKernelInfo(named, CL_KERNEL_ATTRIBUTES, sizeof text, text, nullptr), CL_SUCCESS);
    EXPECT_STREQ(text, "reqd_work_group_size(1,1,1)");
    cl_program owner = nullptr;
    EXPECT_EQ(clGetKernelInfo(named, CL_KERNEL_PROGRAM, sizeof owner, &owner, nullptr), CL_SUCCESS);
    EXPECT_EQ(owner, program);
    size_t size = 0;
    EXPECT_EQ(clGetKernelInfo(named, CL_KERNEL_CONTEXT, 0, nullptr, &size), CL_SUCCESS);
    // With size 0 and no buffer the query only reports how much room the answer needs.
    EXPECT_EQ(size, sizeof(cl_context));
    EXPECT_EQ(clGetKernelInfo(named, CL_KERNEL_ATTRIBUTES + 1, 0, nullptr, &size), CL_INVALID_VALUE);
    EXPECT_EQ(clGetKernelArgInfo(named, 1, CL_KERNEL_ARG_NAME, sizeof text, text, nullptr), CL_SUCCESS);
    EXPECT_STREQ(text, "out");
    EXPECT_EQ(clGetKernelArgInfo(named, 1, CL_KERNEL_ARG_TYPE_NAME, sizeof text, text, nullptr), CL_SUCCESS);
    EXPECT_STREQ(text, "float*");
    cl_kernel_arg_address_qualifier space = 0;
    EXPECT_EQ(clGetKernelArgInfo(named, 1, CL_KERNEL_ARG_ADDRESS_QUALIFIER, sizeof space, &space, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(space, cl_kernel_arg_address_qualifier(CL_KERNEL_ARG_ADDRESS_GLOBAL));
    cl_kernel_arg_type_qualifier qualifier = 0;
    EXPECT_EQ(clGetKernelArgInfo(named, 1, CL_KERNEL_ARG_TYPE_QUALIFIER, sizeof qualifier, &qualifier, &size),
              CL_SUCCESS);
    // The type qualifier is a bit field of 8 bytes, unlike the 4-byte address and access
    // qualifiers.
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(qualifier, cl_kernel_arg_type_qualifier(CL_KERNEL_ARG_TYPE_CONST));
    cl_kernel_arg_access_qualifier access = 0;
    EXPECT_EQ(clGetKernelArgInfo(named, 0, CL_KERNEL_ARG_ACCESS_QUALIFIER, sizeof access, &access, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(access, cl_kernel_arg_access_qualifier(CL_KERNEL_ARG_ACCESS_NONE));
    // The kernel has arguments 0 and 1, so 2 is the first index out of range.
    EXPECT_EQ(clGetKernelArgInfo(named, 2, CL_KERNEL_ARG_NAME, sizeof text, text, nullptr), CL_INVALID_ARG_INDEX);
    EXPECT_EQ(clGetKernelArgInfo(named, 0, CL_KERNEL_ARG_NAME + 1, sizeof text, text, nullptr), CL_INVALID_VALUE);
    // Index 0 is valid for this kernel. The error has to say that the information is missing, not
    // that the index is wrong.
    EXPECT_EQ(clGetKernelArgInfo(bare, 0, CL_KERNEL_ARG_NAME, sizeof text, text, nullptr),
              CL_KERNEL_ARG_INFO_NOT_AVAILABLE);
    // Unknown names, and programs whose kernel list comes from the compiler.
    Create("missing", CL_INVALID_KERNEL_NAME);
    cl_uint count = 0;
    EXPECT_EQ(clCreateKernelsInProgram(program, 0, nullptr, &count), CL_SUCCESS);
    EXPECT_EQ(count, 2u);
    cl_kernel all[2] = {};
    // Too little room is refused as a whole. Were one kernel created anyway, nobody would hold its
    // handle, and the rebuild at the end of this test would fail.
    EXPECT_EQ(clCreateKernelsInProgram(program, 1, all, &count), CL_INVALID_VALUE) << "room for one of two";
    EXPECT_EQ(clCreateKernelsInProgram(program, 2, all, &count), CL_SUCCESS);
    EXPECT_EQ(count, 2u);
    // The list call made new kernels of its own next to the two created by name, so four handles
    // have to be released.
    for (cl_kernel kernel : {all[0], all[1], named, bare})
        EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    // With every kernel gone the program builds again.
    EXPECT_EQ(clBuildProgram(program, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
}

// A kernel argument without a uniform location is no usable kernel definition; creating all kernels skips it.
TEST_F(Kernels, ArgumentWithoutLocationIsAnInvalidDefinition)
{
    Kernel bad = zcltest::SimpleKernel("bad");
    // Takes the location away from the kernel's first argument by removing its pieces and setting
    // its address to all ones. The rest of the kernel stays as SimpleKernel made it.
    bad.uniforms[0].pieces.clear();
    bad.uniforms[0].address = 0xFFFFFFFFu;
    bad.parameters[0].flags = 1;
    Build({{zcltest::SimpleKernel("good"), {}, "", {}}, {bad, {}, "", {}}});
    EXPECT_EQ(Create("bad", CL_INVALID_KERNEL_DEFINITION), nullptr);
    // Room for two although only one is expected. The count tells how many were made, and the good
    // kernel must come first without a gap.
    cl_kernel kernels[2] = {};
    cl_uint count = 0;
    EXPECT_EQ(clCreateKernelsInProgram(program, 2, kernels, &count), CL_SUCCESS);
    ASSERT_EQ(count, 1u);
    char name[16] = {};
    EXPECT_EQ(clGetKernelInfo(kernels[0], CL_KERNEL_FUNCTION_NAME, sizeof name, name, nullptr), CL_SUCCESS);
    EXPECT_STREQ(name, "good");
    EXPECT_EQ(clReleaseKernel(kernels[0]), CL_SUCCESS);
    // A kernel whose creation failed must not stay attached, because clBuildProgram refuses a
    // program with attached kernels.
    EXPECT_EQ(reinterpret_cast<zcl_program *>(program)->attached_kernels, 0u);
}

// Every name of the kernel, argument and work-group queries answers with the size of its host type; a name of any
// length is only a name.
TEST_F(Kernels, QueryAnswerSizes)
{
    // The name has 5 characters, and the strings are short so that the sizes in the tables can be
    // counted by hand.
    Build({{zcltest::SimpleKernel("sizes"), {{"n", "int"}}, "", {}}});
    cl_kernel kernel = Create("sizes");
    ASSERT_NE(kernel, nullptr);
    struct Row {
        cl_uint name;
        size_t size; // 0: a string
    };
    // String answers include the terminating zero: "sizes" needs 6 bytes and the empty attribute
    // string 1. The 8 for the context and program handles assumes 64-bit pointers.
    const Row kernel_rows[] = {{CL_KERNEL_FUNCTION_NAME, 6}, {CL_KERNEL_NUM_ARGS, 4},  {CL_KERNEL_REFERENCE_COUNT, 4},
                               {CL_KERNEL_CONTEXT, 8},       {CL_KERNEL_PROGRAM, 8},   {CL_KERNEL_ATTRIBUTES, 1}};
    for (const Row &row : kernel_rows) {
        size_t size = 0;
        EXPECT_EQ(clGetKernelInfo(kernel, row.name, 0, nullptr, &size), CL_SUCCESS) << std::hex << row.name;
        EXPECT_EQ(size, row.size) << std::hex << row.name;
    }
    // By the same count "int" takes 4 bytes and "n" takes 2.
    const Row arg_rows[] = {{CL_KERNEL_ARG_ADDRESS_QUALIFIER, 4}, {CL_KERNEL_ARG_ACCESS_QUALIFIER, 4},
                            {CL_KERNEL_ARG_TYPE_NAME, 4},         {CL_KERNEL_ARG_TYPE_QUALIFIER, 8},
                            {CL_KERNEL_ARG_NAME, 2}};
    for (const Row &row : arg_rows) {
        size_t size = 0;
        EXPECT_EQ(clGetKernelArgInfo(kernel, 0, row.name, 0, nullptr, &size), CL_SUCCESS) << std::hex << row.name;
        EXPECT_EQ(size, row.size) << std::hex << row.name;
    }
    // The required work-group size is three size_t values, 3 * 8 = 24 bytes; the others are a
    // single 8-byte value.
    const Row work_group_rows[] = {{CL_KERNEL_WORK_GROUP_SIZE, 8},
                                   {CL_KERNEL_COMPILE_WORK_GROUP_SIZE, 24},
                                   {CL_KERNEL_LOCAL_MEM_SIZE, 8},
                                   {CL_KERNEL_PREFERRED_WORK_GROUP_SIZE_MULTIPLE, 8},
                                   {CL_KERNEL_PRIVATE_MEM_SIZE, 8}};
    for (const Row &row : work_group_rows) {
        size_t size = 0;
        EXPECT_EQ(clGetKernelWorkGroupInfo(kernel, kDevice, row.name, 0, nullptr, &size), CL_SUCCESS)
            << std::hex << row.name;
        EXPECT_EQ(size, row.size) << std::hex << row.name;
    }
    // The three calls use the value just below a group's first name, the lower edge of each range.
    // KernelAndArgumentInfo tries values just above.
    EXPECT_EQ(clGetKernelInfo(kernel, CL_KERNEL_FUNCTION_NAME - 1, 0, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clGetKernelArgInfo(kernel, 0, CL_KERNEL_ARG_ADDRESS_QUALIFIER - 1, 0, nullptr, nullptr),
              CL_INVALID_VALUE);
    EXPECT_EQ(clGetKernelWorkGroupInfo(kernel, kDevice, CL_KERNEL_WORK_GROUP_SIZE - 1, 0, nullptr, nullptr),
              CL_INVALID_VALUE);
    // 131072 characters. The lookup has to end with the ordinary status for an unknown name,
    // however long the string is.
    const std::string long_name(1 << 17, 'k');
    EXPECT_EQ(Create(long_name.c_str(), CL_INVALID_KERNEL_NAME), nullptr);
    EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
}

// A program that is not built has no kernels; a build with a kernel attached is refused.
TEST_F(Kernels, KernelsNeedABuiltProgram)
{
    Build({{zcltest::SimpleKernel("k"), {}, "", {}}});
    const char *source = "fake";
    cl_int error = 1;
    // A second program of the same context that is never built. The fixture's program stays built
    // for the second half of the test.
    cl_program unbuilt = clCreateProgramWithSource(context, 1, &source, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(clCreateKernel(unbuilt, "k", &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_PROGRAM_EXECUTABLE);
    cl_uint count = 0;
    EXPECT_EQ(clCreateKernelsInProgram(unbuilt, 0, nullptr, &count), CL_INVALID_PROGRAM_EXECUTABLE);
    cl_kernel kernel = Create("k");
    // The kernel created above is still attached, and that alone makes the build fail.
    EXPECT_EQ(clBuildProgram(program, 0, nullptr, nullptr, nullptr, nullptr), CL_INVALID_OPERATION);
    cl_uint references = 0;
    EXPECT_EQ(clGetProgramInfo(program, CL_PROGRAM_REFERENCE_COUNT, sizeof references, &references, nullptr),
              CL_SUCCESS);
    // One reference comes from clCreateProgramWithSource and one from the kernel. The refused
    // build must have added or dropped none.
    EXPECT_EQ(references, 2u) << "the kernel holds its program";
    EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(unbuilt), CL_SUCCESS);
}

// Every allocation of kernel creation and argument setting failing in turn: the call fails and leaves nothing.
TEST_F(Kernels, EveryFailurePointLeavesNothing)
{
    Build({{EveryKind(), {}, "", {}}});
    // The lambda reports whether the whole sequence went through. It returns false as soon as a
    // call was made to fail, and the returned count says how many failure points there were.
    uint64_t points = FailEachPointInTurn([&](uint64_t) {
        cl_int error = 1;
        cl_kernel kernel = clCreateKernel(program, "every_kind", &error);
        if (!kernel)
            return false;
        // When this call is the one that fails, the kernel exists and is still released below, so
        // each round cleans up after itself.
        bool ok = clSetKernelArg(kernel, 1, 256, nullptr) == CL_SUCCESS;
        EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
        return ok;
    });
    // Guards against a run in which hardly any failure was injected, which would pass without
    // testing anything.
    EXPECT_GT(points, 5u);
    cl_uint attached = reinterpret_cast<zcl_program *>(program)->attached_kernels;
    // A creation that fails after attaching itself to the program has to undo that step, or the
    // program could never be built again.
    EXPECT_EQ(attached, 0u);
}

// SVM pointers as arguments and as the kernel's extra pointers.
TEST_F(Kernels, SvmPointers)
{
    Kernel k;
    k.name = "svm";
    // Argument 0 is declared by value with a pointer type. The pointee is a float3, so its
    // alignment of 16 bytes applies to the pointers set below.
    k.value("v", clpomtest::pointerType(1, clpomtest::floatType(3)));
    k.value("n", clpomtest::intType());
    k.code(32);
    Build({{k, {}, "", {}}});
    cl_kernel kernel = Create("svm");
    ASSERT_NE(kernel, nullptr);
    // 256 bytes aligned to 128, so the offset alone decides whether a pointer into it is aligned:
    // 16 is a multiple of 16, while 24 leaves a remainder of 8.
    auto *start = static_cast<char *>(clSVMAlloc(context, CL_MEM_READ_WRITE, 256, 128));
    ASSERT_NE(start, nullptr);
    static char outside[64];
    struct Case {
        const char *what;
        cl_uint index;
        const void *pointer;
        cl_int expected;
    } cases[] = {
        {"the allocation's start", 0, start, CL_SUCCESS},
        {"16 bytes in", 0, start + 16, CL_SUCCESS},
        {"24 bytes in: a float3 aligns to 16", 0, start + 24, CL_INVALID_ARG_VALUE},
        {"outside every allocation", 0, outside, CL_INVALID_ARG_VALUE},
        {"NULL", 0, nullptr, CL_SUCCESS},
        {"an int argument", 1, start, CL_INVALID_ARG_VALUE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(clSetKernelArgSVMPointer(kernel, c.index, c.pointer), c.expected) << c.what;
    ASSERT_EQ(clSetKernelArgSVMPointer(kernel, 0, start + 32), CL_SUCCESS);
    // 256 bytes less the offset of 32 leave 224.
    EXPECT_EQ(reinterpret_cast<zcl_kernel *>(kernel)->args[0].size, 224u) << "the rest of the allocation";

    cl_bool yes = CL_TRUE, no = CL_FALSE;
    EXPECT_EQ(clSetKernelExecInfo(kernel, CL_KERNEL_EXEC_INFO_SVM_FINE_GRAIN_SYSTEM, sizeof yes, &yes),
              CL_INVALID_OPERATION);
    EXPECT_EQ(clSetKernelExecInfo(kernel, CL_KERNEL_EXEC_INFO_SVM_FINE_GRAIN_SYSTEM, sizeof no, &no), CL_SUCCESS);
    // The value is a cl_bool of 4 bytes, so a size of 1 is wrong even though the value itself was
    // accepted just before.
    EXPECT_EQ(clSetKernelExecInfo(kernel, CL_KERNEL_EXEC_INFO_SVM_FINE_GRAIN_SYSTEM, 1, &no), CL_INVALID_VALUE);
    // The first two pointers lie in the same allocation, and the other two belong to none. The
    // call still succeeds and keeps a single record.
    void *pointers[4] = {start, start + 8, outside, nullptr};
    EXPECT_EQ(clSetKernelExecInfo(kernel, CL_KERNEL_EXEC_INFO_SVM_PTRS, sizeof pointers, pointers), CL_SUCCESS);
    EXPECT_EQ(reinterpret_cast<zcl_kernel *>(kernel)->svm_record_count, 1u) << "one allocation, kept once";
    // 12 bytes are not a whole number of 8-byte pointers.
    EXPECT_EQ(clSetKernelExecInfo(kernel, CL_KERNEL_EXEC_INFO_SVM_PTRS, sizeof(void *) + 4, pointers),
              CL_INVALID_VALUE);
    // The allocation is freed while the kernel still has it recorded. Releasing the kernel
    // afterwards must work all the same.
    clSVMFree(context, start);
    EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
}

// A kernel whose program-scope variables start with `values`, relocated at `relocation`.
Kernel WithScopeValues(const std::string &name, std::vector<uint32_t> values, uint32_t relocation)
{
    Kernel k = zcltest::SimpleKernel(name);
    // Taken before the values are moved into the symbol below. Four values make 16 bytes.
    uint32_t size = uint32_t(values.size() * 4);
    std::vector<std::pair<std::string, clpomtest::Type>> members;
    std::vector<uint32_t> offsets;
    for (uint32_t i = 0; i < values.size(); ++i) {
        // The variables are modelled as a struct of uint members m0, m1 and so on, one every 4
        // bytes, so member i covers word i of the initial data.
        members.emplace_back("m" + std::to_string(i), clpomtest::uintType());
        offsets.push_back(4 * i);
    }
    clpomtest::Symbol initial{"__bifl_psv_const_init", clpomtest::structType(size, members, offsets), 0x10040};
    // The piece holds its size in 16 bits, so the values passed in must stay below 65536 bytes.
    initial.pieces = {{0, 0x40, uint16_t(size)}};
    initial.hasInitialValues = true;
    initial.initialValues = std::move(values);
    // The relocation is a byte offset into the values, not a word index: 8 names the third word.
    initial.relocations = {{relocation, CMPBE_RELO_KIND_ABS32, 1}};
    k.uniforms.push_back(initial);
    return k;
}

// The program-scope buffer: made by the first kernel, holding the initial values with the buffer's address added
// where the binary says; values past the buffer or relocations past the values make the kernel unusable and
// leave no buffer behind.
TEST_F(Kernels, ProgramScopeInitialValues)
{
    // Offset 8 patches the third of four words. Offset 14 would patch bytes 14 to 17, past the 16
    // bytes of values.
    Build({{WithScopeValues("good", {1, 2, 3, 4}, 8), {}, "", {}},
           {WithScopeValues("past_values", {1, 2, 3, 4}, 14), {}, "", {}},
           {zcltest::SimpleKernel("none"), {}, "", {}}});
    zcl_program_handle *handle = reinterpret_cast<zcl_program *>(program)->devices[0].handle;
    ASSERT_NE(handle, nullptr);
    // Created first, while the program has no buffer yet, so that the null check can only be about
    // this kernel.
    cl_kernel none = Create("none");
    EXPECT_EQ(handle->scope_buffer, nullptr) << "no program-scope variables, no buffer";
    EXPECT_EQ(clReleaseKernel(none), CL_SUCCESS);

    // The program is already built. Changing the compiler's scope size now still takes effect,
    // because the buffer is made when a kernel first needs it.
    compiler->scopeSize = 8;
    EXPECT_EQ(Create("good", CL_INVALID_PROGRAM_EXECUTABLE), nullptr) << "16 bytes of values in 8";
    EXPECT_EQ(handle->scope_buffer, nullptr);
    // Now the values fit exactly, so the only thing left to refuse is the relocation.
    compiler->scopeSize = 16;
    EXPECT_EQ(Create("past_values", CL_INVALID_PROGRAM_EXECUTABLE), nullptr) << "a word at 14 of 16 bytes";
    EXPECT_EQ(handle->scope_buffer, nullptr);
    // Comes after two failed creations on the same program, which shows that they left it usable.
    // The buffer size is still 16.
    cl_kernel good = Create("good");
    ASSERT_NE(good, nullptr);
    ASSERT_NE(handle->scope_buffer, nullptr);
    const auto *words = static_cast<const uint32_t *>(zcl_mem_cpu_address(handle->scope_buffer));
    // The relocation is 32 bits wide, so only the low half of the address is compared. The test
    // relies on the CPU address and the address added by the loader agreeing in those bits.
    uint32_t address = uint32_t(reinterpret_cast<uintptr_t>(words));
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 2u);
    // The address is added to the stored value and does not replace it. The sum wraps at 32 bits
    // here just as in the buffer.
    EXPECT_EQ(words[2], 3u + address);
    EXPECT_EQ(words[3], 4u);
    size_t scope = 0;
    EXPECT_EQ(clGetProgramBuildInfo(program, kDevice, CL_PROGRAM_BUILD_GLOBAL_VARIABLE_TOTAL_SIZE, sizeof scope,
                                    &scope, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(scope, 16u);
    EXPECT_EQ(clReleaseKernel(good), CL_SUCCESS);
}

size_t CountEntries(const char *path)
{
    // The count includes the "." and ".." entries and, for the descriptor directory, the
    // descriptor opendir itself uses. That does not matter when two counts of the same path are
    // compared. A path that cannot be opened counts as 0.
    size_t count = 0;
    if (DIR *dir = opendir(path)) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

// An image whose channel type the kernel does not read it with is bound anyway, with a warning.
TEST_F(Kernels, ImageUsageWarning)
{
    // One entry for each argument of EveryKind. Only argument 5, the image that is read, gets a
    // usage, namely signed integers.
    std::vector<zcltest::FakeArgInfo> args(8);
    args[5].hasUsage = true;
    args[5].usage.signed_int_type = 1;
    Build({{EveryKind(), args, "", {}}});
    cl_kernel kernel = Create("every_kind");
    ASSERT_NE(kernel, nullptr);
    cl_image_desc desc = {};
    desc.image_type = CL_MEM_OBJECT_IMAGE2D;
    desc.image_width = 4;
    desc.image_height = 4;
    cl_int error = 1;
    const cl_image_format normalized = {CL_RGBA, CL_UNORM_INT8}, integer = {CL_RGBA, CL_SIGNED_INT8};
    cl_mem unorm = clCreateImage(context, CL_MEM_READ_ONLY, &normalized, &desc, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_mem sint = clCreateImage(context, CL_MEM_READ_ONLY, &integer, &desc, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    // Only this part of the message is searched for, so the runtime may add text around it.
    const std::string warning = "The image used as argument number 5 for the kernel 'every_kind' has a format that "
                                "does not match its usage";
    // Looks through all messages since Build, and nothing clears them. The matching image
    // therefore has to be bound first; after the mismatch this would stay true.
    auto warned = [&] {
        for (const std::string &message : messages)
            if (message.find(warning) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_EQ(clSetKernelArg(kernel, 5, sizeof sint, &sint), CL_SUCCESS);
    EXPECT_FALSE(warned());
    // Replaces the signed image with a normalized one, which does not match the declared usage.
    // The message must have arrived by the time the call returns, as the next line checks it at
    // once.
    EXPECT_EQ(clSetKernelArg(kernel, 5, sizeof unorm, &unorm), CL_SUCCESS);
    EXPECT_TRUE(warned());
    EXPECT_EQ(reinterpret_cast<zcl_kernel *>(kernel)->args[5].object, static_cast<void *>(unorm)) << "set anyway";
    // The read-image uses follow the binding: the new image counted once, the old one no longer.
    const zcl_kernel *record = reinterpret_cast<zcl_kernel *>(kernel);
    EXPECT_EQ(zcl_kernel_use_count(record, ZCL_KERNEL_USES_READ, unorm), 1u);
    EXPECT_EQ(zcl_kernel_use_count(record, ZCL_KERNEL_USES_READ, sint), 0u);
    EXPECT_EQ(clSetKernelArg(kernel, 5, sizeof unorm, &unorm), CL_SUCCESS);
    EXPECT_EQ(zcl_kernel_use_count(record, ZCL_KERNEL_USES_READ, unorm), 1u) << "the same binding again";
    EXPECT_EQ(zcl_kernel_use_count(record, ZCL_KERNEL_USES_WRITE, unorm), 0u);
    // The application's references go first, while the kernel still has one of the images bound,
    // and the kernel is released last.
    for (cl_mem m : {unorm, sint})
        EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
}

// Build, kernel, argument and release cycles leave no thread, descriptor, GPU region or mapping behind
// (VESK_KERNEL_CYCLES sets the count).
TEST_F(Kernels, CyclesLeaveNothingBehind)
{
    Build({{EveryKind(), {}, "", {}}});
    const char *setting = getenv("VESK_KERNEL_CYCLES");
    // atoi turns a setting that is not a number into 0. The loop is then skipped and the
    // comparisons below hold trivially.
    const int cycles = setting ? atoi(setting) : 500;
    cl_int error = 1;
    // Shared by all cycles and created before the first snapshot, so it is part of both
    // measurements.
    cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_WRITE, 64, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    // Each cycle builds its own program next to the fixture's. A failing ASSERT leaves only the
    // lambda, and the remaining cycles still run.
    auto cycle = [&] {
        const char *source = "fake";
        cl_program p = clCreateProgramWithSource(context, 1, &source, nullptr, &error);
        ASSERT_EQ(clBuildProgram(p, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
        cl_kernel kernel = clCreateKernel(p, "every_kind", &error);
        ASSERT_EQ(error, CL_SUCCESS);
        const float four[4] = {};
        EXPECT_EQ(clSetKernelArg(kernel, 0, sizeof four, four), CL_SUCCESS);
        EXPECT_EQ(clSetKernelArg(kernel, 1, 512, nullptr), CL_SUCCESS);
        EXPECT_EQ(clSetKernelArg(kernel, 2, sizeof buffer, &buffer), CL_SUCCESS);
        EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
        EXPECT_EQ(clReleaseProgram(p), CL_SUCCESS);
    };
    cycle(); // the slabs keep the pages of their first records
    plat_model_memory_stats before = {}, after = {};
    plat_model_memory_stats_get(&before);
    // Taken after the warm-up cycle, and with the buffer still alive, so that both snapshots see
    // the same standing objects.
    size_t tasks = CountEntries("/proc/self/task"), fds = CountEntries("/proc/self/fd");
    for (int i = 0; i < cycles; ++i)
        cycle();
    plat_model_memory_stats_get(&after);
    EXPECT_EQ(after.regions, before.regions);
    EXPECT_EQ(after.mappings, before.mappings);
    EXPECT_EQ(CountEntries("/proc/self/task"), tasks);
    EXPECT_EQ(CountEntries("/proc/self/fd"), fds);
    // Each cycle's build also made a compiler object, which must be gone with its program.
    EXPECT_EQ(compiler->live(), 1) << "only the fixture's program holds a compiler object";
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
}

// Threads creating kernels of one program and setting the arguments of their own kernels.
TEST_F(Kernels, ParallelKernelsOfOneProgram)
{
    Build({{EveryKind(), {}, "", {}}});
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop variable changes while the threads
    // run. The program is shared, but each kernel stays within its own thread.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                cl_int error = 1;
                cl_kernel kernel = clCreateKernel(program, "every_kind", &error);
                ASSERT_EQ(error, CL_SUCCESS);
                const float four[4] = {float(t), float(i), 0, 0};
                EXPECT_EQ(clSetKernelArg(kernel, 0, sizeof four, four), CL_SUCCESS);
                EXPECT_EQ(clSetKernelArg(kernel, 1, size_t(64 * (t + 1)), nullptr), CL_SUCCESS);
                // The argument is rounded up to 128 and added to the base of 128. The sizes 64,
                // 128, 192 and 256 give totals of 256, 256, 384 and 384. A total belonging to
                // another thread would mean that kernels share layout state.
                EXPECT_EQ(Info(kernel)->local_memory_size, 128u + ((64u * (t + 1) + 127u) & ~127u));
                EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    // Read after the joins. A lost update of the counter would leave it at something other than 0.
    EXPECT_EQ(reinterpret_cast<zcl_program *>(program)->attached_kernels, 0u);
}

// Variants: a binary already in the chain is found again; two threads adding the same new binary leave one record;
// a different binary gets its own.
TEST_F(Kernels, VariantsAppendOnce)
{
    Build({{EveryKind(), {}, "", {}}});
    cl_kernel kernel = Create("every_kind");
    ASSERT_NE(kernel, nullptr);
    zcl_kernel_binary *main = Info(kernel)->main;
    zcl_device_context *state = zcl_program_device_state(reinterpret_cast<zcl_program *>(program), 0);
    zcl_kernel_binary *found = nullptr;
    // Passing the first record's own binary must return that record and leave the chain at one
    // entry.
    ASSERT_EQ(zcl_kernel_binary_get_variant(state, main, &main->binary, &found), ZCL_STATUS_OK);
    EXPECT_EQ(found, main);
    Kernel other = EveryKind();
    other.code(48);
    // The descriptors below only point at these bytes, so both vectors have to outlive the calls
    // that use them.
    const std::vector<uint8_t> first = clpomtest::write(other), second = clpomtest::write(EveryKind());
    clcc_binary_desc desc = {uint32_t(first.size()), first.data(), nullptr, nullptr};
    constexpr int kThreads = 4;
    zcl_kernel_binary *results[kThreads] = {};
    std::vector<std::thread> threads;
    // All threads ask for the same new binary through one shared descriptor and may all find it
    // missing at first. Each writes only its own element of results.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            EXPECT_EQ(zcl_kernel_binary_get_variant(state, main, &desc, &results[t]), ZCL_STATUS_OK);
        });
    for (std::thread &thread : threads)
        thread.join();
    // Whichever thread added the record, all four must have been given that same one. The array
    // started out null, so a call that returned nothing would show here.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(results[t], main->next) << t;
    ASSERT_NE(main->next, nullptr);
    EXPECT_EQ(main->next->next, nullptr) << "one record for the one binary";
    // The variant differs in its code but has the same arguments, so it needs the same number of
    // slots.
    EXPECT_EQ(main->next->slot_count, main->slot_count);
    clcc_binary_desc third = {uint32_t(second.size()), second.data(), nullptr, nullptr};
    ASSERT_EQ(zcl_kernel_binary_get_variant(state, main, &third, &found), ZCL_STATUS_OK);
    // EveryKind written out anew is not taken for the first record. It gets its own, appended at
    // the end of the chain.
    EXPECT_EQ(found, main->next->next);
    EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
}

// Pointee alignments; a 3-element vector aligns like a 4-element one.
TEST(KernelTypes, PointeeAlignment)
{
    // size_code is the base-2 logarithm of the element size: 0 is 1 byte, 2 is 4 bytes and 3 is 8
    // bytes. The kind stays the same for all four symbols, so the results differ only by lanes and
    // size code.
    auto scalar = [](uint32_t lanes, uint32_t size_code) {
        clpom_symbol s = {};
        s.kind = CLPOM_KIND_FLOAT;
        s.detail.scalar.vector_size = lanes;
        s.detail.scalar.size_code = size_code;
        return s;
    };
    clpom_symbol float3 = scalar(3, 2), float4 = scalar(4, 2), chars = scalar(1, 0), double2 = scalar(2, 3);
    // Three lanes of 4 bytes would be 12, which is not a power of two; counted as four lanes they
    // give 16.
    EXPECT_EQ(zcl_type_alignment(&float3), 16u);
    EXPECT_EQ(zcl_type_alignment(&float4), 16u);
    EXPECT_EQ(zcl_type_alignment(&chars), 1u);
    EXPECT_EQ(zcl_type_alignment(&double2), 16u);
    clpom_symbol members[2] = {chars, double2};
    clpom_symbol structure = {};
    structure.kind = CLPOM_KIND_STRUCT;
    structure.detail.structure.members = members;
    structure.detail.structure.member_count = 2;
    // The struct takes the strictest of its members, here 16 from double2 over 1 from the single
    // byte.
    EXPECT_EQ(zcl_type_alignment(&structure), 16u);
    // The members pointer stays set, so the count alone has to decide that there is nothing to
    // look at. With no members the alignment falls back to 1.
    structure.detail.structure.member_count = 0;
    EXPECT_EQ(zcl_type_alignment(&structure), 1u);
    clpom_symbol array = {};
    array.kind = CLPOM_KIND_ARRAY;
    // An array aligns like its element, so the rule for three lanes carries through to it.
    array.detail.array.element = &float3;
    EXPECT_EQ(zcl_type_alignment(&array), 16u);
    clpom_symbol pointer = {};
    pointer.kind = CLPOM_KIND_POINTER;
    // 2 is again a logarithm: 1 << 2 = 4 bytes, the size of the pointer itself and not of what it
    // points to.
    pointer.detail.pointer.log2_size = 2;
    EXPECT_EQ(zcl_type_alignment(&pointer), 4u);
    clpom_symbol opaque = {};
    opaque.kind = CLPOM_KIND_OPAQUE;
    // A kind without a known layout asks for no alignment beyond a single byte.
    EXPECT_EQ(zcl_type_alignment(&opaque), 1u);
}

} // namespace
