// Built-in functions through the ICD loader: programs that call a built-in of every family build with the real
// compiler and its built-in library, and the kernel each defines is created and has a binary.
#include <gtest/gtest.h>

#include <ctype.h>

#include <string>
#include <vector>

#include "zcl_icd_support.h"

namespace
{

// The initialiser exists for its side effect: it registers the environment during static
// initialisation, before any test runs. googletest takes ownership of the object, so nothing here
// deletes it.
const ::testing::Environment *const kModel = ::testing::AddGlobalTestEnvironment(new ZclIcdModelEnvironment);

// One kernel per family of built-ins, at OpenCL C 2.0 unless the family says otherwise.
struct Family
{
    // FamilyName turns this label into the test's suffix, so labels within one table must still
    // differ once punctuation and spaces have become underscores.
    const char *name;
    const char *source;
    // Rows that give two strings take this default. The "OpenCL C 1.2" row passes a third string
    // to replace it.
    const char *options = "-cl-std=CL2.0";
};

// The families whose kernels the code generation builds today.
const Family kFamilies[] = {
    {"device-side enqueue", "kernel void k(global int *out) {\n"
                            "  out[0] = enqueue_kernel(get_default_queue(), CLK_ENQUEUE_FLAGS_NO_WAIT, ndrange_1D(1),\n"
                            "                          ^{ out[1] = 2; }); }"},
    {"common", "kernel void k(global float *f) { float x = f[0];\n"
               "  f[1] = clamp(x, 0.0f, 1.0f) + smoothstep(0.0f, 1.0f, x) + sign(x) + degrees(x); }"},
    {"geometric", "kernel void k(global float4 *f) { float4 v = f[0];\n"
                  "  f[1] = normalize(v) + cross(v, v) + length(v) + dot(v, v) + distance(v, v); }"},
    {"relational", "kernel void k(global float *f, global int *i) { float x = f[0];\n"
                   "  i[1] = isnan(x) + any((int4)(i[0])) + select(1, 2, i[0] > 0) + isless(x, 1.0f) + signbit(x); }"},
    {"work-items and synchronisation",
     "kernel void k(global int *i, local int *s) { s[get_local_id(0)] = get_global_id(0) + get_group_id(0);\n"
     "  work_group_barrier(CLK_LOCAL_MEM_FENCE); i[get_global_linear_id()] = s[0] + get_enqueued_local_size(0); }"},
    {"collectives", "kernel void k(global int *i, global float *f) {\n"
                    "  i[0] = work_group_reduce_add(i[1]) + work_group_any(i[2] > 3) + work_group_scan_inclusive_max(i[3]);\n"
                    "  f[0] = work_group_broadcast(f[1], 0); }"},
    {"asynchronous copies", "kernel void k(global float *f, local float *s) {\n"
                            "  event_t e = async_work_group_copy(s, f, 4, 0); wait_group_events(1, &e);\n"
                            "  prefetch(f, 4); f[4] = s[1]; }"},
    {"image queries", "kernel void k(read_only image2d_t image, global int *i) {\n"
                      "  i[0] = get_image_width(image) + get_image_height(image) + get_image_channel_order(image); }"},
    {"events", "kernel void k(global int *i) { clk_event_t e = create_user_event();\n"
               "  i[0] = is_valid_event(e); set_user_event_status(e, CL_COMPLETE); release_event(e); }"},
    {"integer", "kernel void k(global int *i) { int n = i[0];\n"
                "  i[1] = rotate(n, 3) + mad_sat(n, 2, 1) + popcount(n) + (int)abs(n) + clz(n) + mul24(n, n); }"},
    {"atomics", "kernel void k(global atomic_int *a, global int *i) {\n"
                "  i[0] = atomic_fetch_add(a, 1) + atomic_load(a);\n"
                "  int e = 0; atomic_compare_exchange_strong(a, &e, 2); atomic_work_item_fence(CLK_GLOBAL_MEM_FENCE,\n"
                "  memory_order_seq_cst, memory_scope_device); }"},
    {"address spaces", "kernel void k(global int *i) { generic int *g = i;\n"
                       "  i[0] = (to_global(g) != 0) + (to_local(g) != 0) + (int)get_fence(g); }"},
};

// The families whose kernels the code generation does not build yet: clCreateKernel answers
// CL_INVALID_PROGRAM_EXECUTABLE (an instruction the device's core lacks, a node nothing selects, a clause the
// scheduler cannot form). Run them with --gtest_also_run_disabled_tests.
const Family kFamiliesCodeGenerationFails[] = {
    {"math", "kernel void k(global float *f) { float x = f[0];\n"
             "  f[1] = sin(x) + pow(x, 2.5f) + exp(x) + native_sqrt(x) + half_cos(x) + fma(x, x, 1.0f) + tgamma(x); }"},
    {"vector data and conversions",
     "kernel void k(global float *f, global half *h, global int *i) {\n"
     "  vstore_half(f[0], 0, h); vstore4(vload4(0, f) * 2.0f, 1, f); i[0] = convert_int_sat(f[0]) + as_int(f[1]); }"},
    {"pipes", "kernel void k(read_only pipe int in, global int *i) {\n"
              "  int packet = 0; if (read_pipe(in, &packet) == 0) i[0] = packet; i[1] = get_pipe_num_packets(in); }"},
    {"printf", "kernel void k(global float4 *f) {\n"
               "  printf(\"%d %v4hlf %s\\n\", (int)get_global_id(0), f[0], \"done\"); }"},
    {"OpenCL C 1.2", "#pragma OPENCL EXTENSION cl_khr_global_int32_base_atomics : enable\n"
                     "kernel void k(global float *f, global int *i, volatile global int *counter, local float *s) {\n"
                     "  float x = f[0]; f[1] = cos(x) + log2(x) + hypot(x, 2.0f) + mix(x, 1.0f, 0.5f);\n"
                     "  i[0] = hadd(i[1], 3) + upsample((short)i[2], (ushort)2) + signbit(x) + convert_int_rte(x);\n"
                     "  atomic_add(counter, 1); atom_inc(counter); s[get_local_id(0)] = x; barrier(CLK_LOCAL_MEM_FENCE);\n"
                     "  event_t e = async_work_group_copy(s, f, 4, 0); wait_group_events(1, &e); printf(\"%f\\n\", x); }",
     "-cl-std=CL1.2"},
};

// Gives each test its own context and the build helpers that both parameterised suites share.
class Builtins : public ::testing::Test
{
  protected:
    // A missing ICD registration skips the test, while a platform whose context cannot be opened
    // fails it. The platform is therefore looked at before the error code.
    void SetUp() override
    {
        cl_int error = CL_SUCCESS;
        context = ZclIcdOpenContext(&platform, &device, nullptr, nullptr, &error);
        if (!platform)
            GTEST_SKIP() << "the library is not registered with the ICD loader";
        ASSERT_EQ(error, CL_SUCCESS);
    }

    void TearDown() override
    {
        // TearDown also runs after SetUp has skipped or failed, when there may be no context to
        // release.
        if (context)
            EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    }

    // Asks for the log's size first and then for its text. The size counts the terminating NUL, so
    // the string ends in one. If the first query fails, size stays 0 and the log is empty. Callers
    // stream this into an expectation, so it is evaluated when that expectation fails.
    std::string BuildLog(cl_program program)
    {
        size_t size = 0;
        clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
        std::string text(size, '\0');
        clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, text.data(), nullptr);
        return text;
    }

    // Builds Source with Options: the compiler's front end and its built-in library resolve every call.
    void Build(const char *source, const char *options)
    {
        // OpenCL status codes are zero or negative, so starting at 1 makes a call that never
        // writes its error fail the check below.
        cl_int error = 1;
        cl_program program = clCreateProgramWithSource(context, 1, &source, nullptr, &error);
        // A fatal assertion returns from this helper alone, which is why the helper returns void.
        // Nothing has been created at this point, so nothing needs releasing.
        ASSERT_EQ(error, CL_SUCCESS);
        // Without a notify callback clBuildProgram returns once the build has finished, so the log
        // is complete if it has to be printed. The expectation is non-fatal so that the program is
        // still released.
        EXPECT_EQ(clBuildProgram(program, 1, &device, options, nullptr, nullptr), CL_SUCCESS) << BuildLog(program);
        EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    }

    // Builds Source with Options and creates each of Kernels; the program's binary is not empty.
    void BuildAndCreate(const char *source, const char *options, const std::vector<const char *> &kernels)
    {
        cl_int error = 1;
        cl_program program = clCreateProgramWithSource(context, 1, &source, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        EXPECT_EQ(clBuildProgram(program, 1, &device, options, nullptr, nullptr), CL_SUCCESS) << BuildLog(program);
        // Failures in the loop are non-fatal: the remaining names are still tried and the program
        // is still released. clCreateKernel overwrites error on each pass, so one name's failure
        // does not carry over to the next.
        for (const char *name : kernels) {
            cl_kernel kernel = clCreateKernel(program, name, &error);
            EXPECT_EQ(error, CL_SUCCESS) << name;
            // A failed creation returns NULL, which must not be passed to clReleaseKernel.
            if (kernel)
                EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
        }
        // The query returns one size_t per device of the program, so a single variable is enough
        // for one device. Starting at 0 makes a failed query fail the size check as well.
        size_t size = 0;
        EXPECT_EQ(clGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, sizeof size, &size, nullptr), CL_SUCCESS);
        EXPECT_GT(size, 0u);
        EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    }

    // These start as null because SetUp tests platform and TearDown tests context, even when
    // opening them did not succeed.
    cl_platform_id platform = nullptr;
    cl_device_id device = nullptr;
    cl_context context = nullptr;
};

// Separate from FamilyBuild so that the families without a working kernel can be disabled here
// while their builds keep running there.
class EveryFamily : public Builtins, public ::testing::WithParamInterface<Family>
{};

TEST_P(EveryFamily, BuildsAndCreatesItsKernel)
{
    // Each source in both tables names its kernel k, so a new row has to do the same.
    BuildAndCreate(GetParam().source, GetParam().options, {"k"});
}

class FamilyBuild : public Builtins, public ::testing::WithParamInterface<Family>
{};

// Stops after clBuildProgram. Run over both tables, it shows that the front end accepts a family's
// calls even where kernel creation is expected to fail.
TEST_P(FamilyBuild, Builds)
{
    Build(GetParam().source, GetParam().options);
}

// googletest accepts letters, digits and underscores in a parameter name, so other characters
// become '_': "OpenCL C 1.2" gives "OpenCL_C_1_2". The cast keeps a negative char from reaching
// isalnum, where it would be undefined behaviour.
std::string FamilyName(const ::testing::TestParamInfo<Family> &info)
{
    std::string name;
    for (const char *c = info.param.name; *c; ++c)
        name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// The first argument prefixes the suite, giving names such as
// Families/EveryFamily.BuildsAndCreatesItsKernel/integer, which can be used with --gtest_filter.
INSTANTIATE_TEST_SUITE_P(Families, EveryFamily, ::testing::ValuesIn(kFamilies), FamilyName);
INSTANTIATE_TEST_SUITE_P(Families, FamilyBuild, ::testing::ValuesIn(kFamilies), FamilyName);
INSTANTIATE_TEST_SUITE_P(CodeGenerationFails, FamilyBuild, ::testing::ValuesIn(kFamiliesCodeGenerationFails),
                         FamilyName);
// googletest leaves out suites whose full name begins with DISABLED_, so the prefix on the
// instantiation disables these rows without touching the test body. Once a family's kernel can be
// created, moving its row to kFamilies enables both tests for it.
INSTANTIATE_TEST_SUITE_P(DISABLED_CodeGenerationFails, EveryFamily, ::testing::ValuesIn(kFamiliesCodeGenerationFails),
                         FamilyName);

} // namespace
