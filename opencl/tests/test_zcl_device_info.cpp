// Device information: every parameter with the size and value the host's OpenCL types give it, on the
// device model's GPU; the rows computed from GPU properties; the buffer-size rules.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "zcl_device_ops.h"
#include "zcl_platform.h"
#include "zcl_test_support.h"

namespace
{

// Static initialisation runs top to bottom within a source file, so the constants below have to
// stay ahead of kParams, which reads their sizes and takes their addresses while it is being
// built.
const cl_device_id kDevice = zcl_device_handle(&zcl_the_device);

// Registering from an initialiser puts the environment in place before main starts the tests, and
// its set-up then runs ahead of the first one. GoogleTest takes ownership of the object, so
// nothing here may delete it.
const ::testing::Environment *const kModel = ::testing::AddGlobalTestEnvironment(new DeviceModelEnvironment);

const std::string kVersion = std::string("OpenCL 2.0 ") + zcl_build_identification;
const std::string kCVersion = std::string("OpenCL C 2.0 ") + zcl_build_identification;
// Each literal but the last ends in a space, because adjacent literals are joined with nothing
// between them. Dropping one would fuse two extension names, and the byte-for-byte comparison
// would fail.
const std::string kExtensions =
    "cl_khr_global_int32_base_atomics cl_khr_global_int32_extended_atomics cl_khr_local_int32_base_atomics "
    "cl_khr_local_int32_extended_atomics cl_khr_byte_addressable_store cl_khr_3d_image_writes "
    "cl_khr_int64_base_atomics cl_khr_int64_extended_atomics cl_khr_fp16 cl_khr_icd cl_khr_image2d_from_buffer "
    "cl_khr_depth_images cl_zov_core_id cl_zov_printf cl_zov_non_uniform_work_group_size cl_zov_import_memory "
    "cl_zov_shared_virtual_memory";

// Taken from the host's types, not written as numbers, so the expected sizes follow the build: a
// size_t answer is 8 bytes on a 64-bit host and 4 on a 32-bit one.
constexpr size_t U = sizeof(cl_uint), L = sizeof(cl_ulong), S = sizeof(size_t), P = sizeof(void *);
// Fills the value field of string rows. ExpectedBytes tests the text pointer first, so this number
// is not read for them.
constexpr uint64_t kNoValue = 0;

// One row of the table. It stays an aggregate so that kParams can be written as brace lists, where
// numeric rows leave out the last field.
struct Param {
    cl_device_info name;
    size_t size;                       // bytes of the answer (strings: with the NUL)
    // ExpectedBytes copies the first size bytes of this field, so a plain numeric row can be at
    // most 8 bytes long. A longer answer needs a branch of its own there.
    uint64_t value;                    // numbers: the answer; arrays of size_t: each element
    // Non-null marks a string row. The row borrows the string and does not copy it, so the string
    // has to outlive the table.
    const std::string *text = nullptr; // strings
};

// Builds a string row whose size counts the NUL: the 8 characters of "Vesk-P11" give 9. Pass a
// named string with static lifetime. A literal would also compile, but the row would keep the
// address of a temporary that is already gone.
Param Str(cl_device_info name, const std::string &text)
{
    return {name, text.size() + 1, kNoValue, &text};
}

const std::string kName = "Vesk-P11", kVendor = "Zov", kDriver = "2.0", kProfile = "FULL_PROFILE", kEmpty = "";

// Every parameter the device answers, in code order, with the answers of the device model's GPU: four
// shader cores, 800 MHz, 1 GiB, 64-byte lines of a 256 KiB L2, IO coherency.
const std::vector<Param> kParams = {
    {CL_DEVICE_TYPE, L, CL_DEVICE_TYPE_GPU},
    {CL_DEVICE_VENDOR_ID, U, 0x70000000},
    {CL_DEVICE_MAX_COMPUTE_UNITS, U, 4},
    {CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS, U, 3},
    {CL_DEVICE_MAX_WORK_GROUP_SIZE, S, 256},
    {CL_DEVICE_MAX_WORK_ITEM_SIZES, 3 * S, 256},
    {CL_DEVICE_PREFERRED_VECTOR_WIDTH_CHAR, U, 16},
    {CL_DEVICE_PREFERRED_VECTOR_WIDTH_SHORT, U, 8},
    {CL_DEVICE_PREFERRED_VECTOR_WIDTH_INT, U, 4},
    {CL_DEVICE_PREFERRED_VECTOR_WIDTH_LONG, U, 2},
    {CL_DEVICE_PREFERRED_VECTOR_WIDTH_FLOAT, U, 4},
    {CL_DEVICE_PREFERRED_VECTOR_WIDTH_DOUBLE, U, 0},
    {CL_DEVICE_MAX_CLOCK_FREQUENCY, U, 800},
    {CL_DEVICE_ADDRESS_BITS, U, 32},
    {CL_DEVICE_MAX_READ_IMAGE_ARGS, U, 128},
    {CL_DEVICE_MAX_WRITE_IMAGE_ARGS, U, 64},
    {CL_DEVICE_MAX_MEM_ALLOC_SIZE, L, 0x10000000},
    {CL_DEVICE_IMAGE2D_MAX_WIDTH, S, 65536},
    {CL_DEVICE_IMAGE2D_MAX_HEIGHT, S, 65536},
    {CL_DEVICE_IMAGE3D_MAX_WIDTH, S, 65536},
    {CL_DEVICE_IMAGE3D_MAX_HEIGHT, S, 65536},
    {CL_DEVICE_IMAGE3D_MAX_DEPTH, S, 65536},
    {CL_DEVICE_IMAGE_SUPPORT, U, CL_TRUE},
    {CL_DEVICE_MAX_PARAMETER_SIZE, S, 1024},
    {CL_DEVICE_MAX_SAMPLERS, U, 16},
    {CL_DEVICE_MEM_BASE_ADDR_ALIGN, U, 1024},
    {CL_DEVICE_MIN_DATA_TYPE_ALIGN_SIZE, U, 128},
    {CL_DEVICE_SINGLE_FP_CONFIG, L, 0x3f},
    {CL_DEVICE_GLOBAL_MEM_CACHE_TYPE, U, CL_READ_WRITE_CACHE},
    {CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE, U, 64},
    {CL_DEVICE_GLOBAL_MEM_CACHE_SIZE, L, 256 * 1024},
    {CL_DEVICE_GLOBAL_MEM_SIZE, L, 0x40000000},
    {CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE, L, 0x10000},
    {CL_DEVICE_MAX_CONSTANT_ARGS, U, 8},
    {CL_DEVICE_LOCAL_MEM_TYPE, U, CL_GLOBAL},
    {CL_DEVICE_LOCAL_MEM_SIZE, L, 0x8000},
    {CL_DEVICE_ERROR_CORRECTION_SUPPORT, U, CL_FALSE},
    {CL_DEVICE_PROFILING_TIMER_RESOLUTION, S, 1000},
    {CL_DEVICE_ENDIAN_LITTLE, U, CL_TRUE},
    {CL_DEVICE_AVAILABLE, U, CL_TRUE},
    {CL_DEVICE_COMPILER_AVAILABLE, U, CL_TRUE},
    {CL_DEVICE_EXECUTION_CAPABILITIES, L, CL_EXEC_KERNEL},
    {CL_DEVICE_QUEUE_PROPERTIES, L, CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE | CL_QUEUE_PROFILING_ENABLE},
    Str(CL_DEVICE_NAME, kName),
    Str(CL_DEVICE_VENDOR, kVendor),
    Str(CL_DRIVER_VERSION, kDriver),
    Str(CL_DEVICE_PROFILE, kProfile),
    Str(CL_DEVICE_VERSION, kVersion),
    Str(CL_DEVICE_EXTENSIONS, kExtensions),
    {CL_DEVICE_PLATFORM, P, uint64_t(uintptr_t(&zcl_the_platform))},
    {CL_DEVICE_DOUBLE_FP_CONFIG, L, 0},
    {CL_DEVICE_HALF_FP_CONFIG, L, 0x3f},
    {CL_DEVICE_PREFERRED_VECTOR_WIDTH_HALF, U, 8},
    {CL_DEVICE_HOST_UNIFIED_MEMORY, U, CL_TRUE},
    {CL_DEVICE_NATIVE_VECTOR_WIDTH_CHAR, U, 16},
    {CL_DEVICE_NATIVE_VECTOR_WIDTH_SHORT, U, 8},
    {CL_DEVICE_NATIVE_VECTOR_WIDTH_INT, U, 4},
    {CL_DEVICE_NATIVE_VECTOR_WIDTH_LONG, U, 2},
    {CL_DEVICE_NATIVE_VECTOR_WIDTH_FLOAT, U, 4},
    {CL_DEVICE_NATIVE_VECTOR_WIDTH_DOUBLE, U, 0},
    {CL_DEVICE_NATIVE_VECTOR_WIDTH_HALF, U, 8},
    Str(CL_DEVICE_OPENCL_C_VERSION, kCVersion),
    {CL_DEVICE_LINKER_AVAILABLE, U, CL_TRUE},
    Str(CL_DEVICE_BUILT_IN_KERNELS, kEmpty),
    {CL_DEVICE_IMAGE_MAX_BUFFER_SIZE, S, 65536},
    {CL_DEVICE_IMAGE_MAX_ARRAY_SIZE, S, 2048},
    {CL_DEVICE_PARENT_DEVICE, P, 0},
    {CL_DEVICE_PARTITION_MAX_SUB_DEVICES, U, 0},
    {CL_DEVICE_PARTITION_PROPERTIES, sizeof(cl_device_partition_property), 0},
    {CL_DEVICE_PARTITION_AFFINITY_DOMAIN, L, 0},
    {CL_DEVICE_PARTITION_TYPE, sizeof(cl_device_partition_property), 0},
    {CL_DEVICE_REFERENCE_COUNT, U, 1},
    {CL_DEVICE_PREFERRED_INTEROP_USER_SYNC, U, CL_FALSE},
    {CL_DEVICE_PRINTF_BUFFER_SIZE, S, 0x100000},
    {CL_DEVICE_IMAGE_PITCH_ALIGNMENT, U, 64},
    {CL_DEVICE_IMAGE_BASE_ADDRESS_ALIGNMENT, U, 32},
    {CL_DEVICE_MAX_READ_WRITE_IMAGE_ARGS, U, 64},
    {CL_DEVICE_MAX_GLOBAL_VARIABLE_SIZE, S, 0x10000},
    {CL_DEVICE_QUEUE_ON_DEVICE_PROPERTIES, L, CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE | CL_QUEUE_PROFILING_ENABLE},
    {CL_DEVICE_QUEUE_ON_DEVICE_PREFERRED_SIZE, U, 0x200000},
    {CL_DEVICE_QUEUE_ON_DEVICE_MAX_SIZE, U, 0x1000000},
    {CL_DEVICE_MAX_ON_DEVICE_QUEUES, U, 1},
    {CL_DEVICE_MAX_ON_DEVICE_EVENTS, U, 1024},
    {CL_DEVICE_SVM_CAPABILITIES, L, CL_DEVICE_SVM_COARSE_GRAIN_BUFFER},
    {CL_DEVICE_GLOBAL_VARIABLE_PREFERRED_TOTAL_SIZE, S, 0},
    {CL_DEVICE_MAX_PIPE_ARGS, U, 16},
    {CL_DEVICE_PIPE_MAX_ACTIVE_RESERVATIONS, U, 1},
    {CL_DEVICE_PIPE_MAX_PACKET_SIZE, U, 1024},
    {CL_DEVICE_PREFERRED_PLATFORM_ATOMIC_ALIGNMENT, U, 0},
    {CL_DEVICE_PREFERRED_GLOBAL_ATOMIC_ALIGNMENT, U, 0},
    {CL_DEVICE_PREFERRED_LOCAL_ATOMIC_ALIGNMENT, U, 0},
    {CL_DEVICE_SVM_CAPABILITIES_ZOV, L, CL_DEVICE_SVM_COARSE_GRAIN_BUFFER},
};

// Turns a row into the exact bytes the query should write. On a little-endian host the low bytes
// of the 64-bit value come first, so a 4-byte row of 256 becomes 00 01 00 00. The work-item sizes
// repeat one value three times, at offsets 0, 8 and 16 with an 8-byte size_t; a single copy of 24
// bytes would read past the value.
std::vector<unsigned char> ExpectedBytes(const Param &param)
{
    std::vector<unsigned char> bytes(param.size);
    // The copy takes size() + 1 bytes, which stays in bounds because c_str() includes the
    // terminating NUL.
    if (param.text)
        std::memcpy(bytes.data(), param.text->c_str(), param.size);
    else if (param.name == CL_DEVICE_MAX_WORK_ITEM_SIZES)
        for (size_t i = 0; i < 3; ++i)
            std::memcpy(bytes.data() + i * S, &param.value, S);
    else
        std::memcpy(bytes.data(), &param.value, param.size); // little-endian host
    return bytes;
}

// Formats the code in hex as the OpenCL headers write it, so a failure on CL_DEVICE_NAME is
// reported as 0x102B. Two prefix characters, at most eight digits and the NUL fit in the 16 bytes.
std::string Describe(const Param &param)
{
    char name[16];
    std::snprintf(name, sizeof name, "0x%X", unsigned(param.name));
    return name;
}

// Queries each row three times: for the size alone, with a buffer of exactly that size, and with
// one a byte too small. The codes seen are gathered on the way and checked for completeness after
// the loop.
TEST(ZclDeviceInfo, EveryParameterHasItsSizeAndValue)
{
    // A set, so a row entered twice counts once in the final comparison.
    std::set<cl_device_info> listed;
    for (const Param &param : kParams) {
        // Adds the parameter's code to any failure reported in this iteration, since the
        // assertions themselves don't name the row.
        SCOPED_TRACE(Describe(param));
        listed.insert(param.name);
        const std::vector<unsigned char> expected = ExpectedBytes(param);

        // A marker no row has as its size, so a call that succeeds without storing a size is
        // noticed.
        size_t size = 0xdead;
        ASSERT_EQ(clGetDeviceInfo(kDevice, param.name, 0, nullptr, &size), CL_SUCCESS);
        EXPECT_EQ(size, param.size);

        // Exactly the answer's size: the answer, and nothing written past it.
        std::vector<unsigned char> buffer(param.size + 8, 0xA5);
        // Cleared so that the size left by the first call cannot satisfy the check on the second.
        size = 0;
        // The call is told param.size although the buffer has 8 more bytes. Those keep the 0xA5
        // fill unless the query writes too far.
        ASSERT_EQ(clGetDeviceInfo(kDevice, param.name, param.size, buffer.data(), &size), CL_SUCCESS);
        EXPECT_EQ(size, param.size);
        EXPECT_EQ(std::vector<unsigned char>(buffer.begin(), buffer.begin() + param.size), expected);
        for (size_t i = param.size; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xA5) << "byte " << i << " written past the answer";

        // One byte short: CL_INVALID_VALUE and nothing written.
        std::vector<unsigned char> small(param.size, 0x5A);
        size = 0xdead;
        // The subtraction cannot wrap, because every row is at least one byte long; a string has
        // its NUL.
        EXPECT_EQ(clGetDeviceInfo(kDevice, param.name, param.size - 1, small.data(), &size), CL_INVALID_VALUE);
        EXPECT_EQ(small, std::vector<unsigned char>(param.size, 0x5A));
        // A failed query must leave the caller's size alone as well as the buffer.
        EXPECT_EQ(size, 0xdeadu);
    }
    // The table lists every code the query accepts.
    for (cl_device_info name = CL_DEVICE_TYPE; name <= CL_DEVICE_PREFERRED_LOCAL_ATOMIC_ALIGNMENT; ++name)
        EXPECT_TRUE(listed.count(name)) << std::hex << name << " is not listed";
    // The loop above finds gaps in the continuous range of codes. This count also takes in codes
    // outside that range, so a new row needs both a table entry here and a matching
    // ZCL_DEVICE_INFO_ROWS.
    EXPECT_EQ(listed.size(), size_t(ZCL_DEVICE_INFO_ROWS));
}

TEST(ZclDeviceInfo, OtherCodesAndHandlesAreRejected)
{
    size_t size = 0;
    // 0x0FFF and 0x105B sit directly either side of the standard range, 0x1000 to 0x105A. Codes
    // below it matter because subtracting 0x1000 from them as unsigned numbers wraps to a huge
    // index.
    for (cl_device_info name : {0x0FFFu, 0x105Bu, 0x1060u, 0x40B5u, 0x40B7u, 0u})
        EXPECT_EQ(clGetDeviceInfo(kDevice, name, 0, nullptr, &size), CL_INVALID_VALUE) << std::hex << name;
    EXPECT_EQ(clGetDeviceInfo(nullptr, CL_DEVICE_NAME, 0, nullptr, &size), CL_INVALID_DEVICE);
    // A real object of another kind: a non-null handle is not enough, the query has to tell a
    // device from a platform.
    EXPECT_EQ(clGetDeviceInfo(reinterpret_cast<cl_device_id>(zcl_platform_handle(&zcl_the_platform)), CL_DEVICE_NAME, 0,
                              nullptr, &size),
              CL_INVALID_DEVICE);
    FakeObject context(ZCL_OBJECT_CONTEXT);
    EXPECT_EQ(clGetDeviceInfo(context.as<cl_device_id>(), CL_DEVICE_NAME, 0, nullptr, &size), CL_INVALID_DEVICE);
}

// Calls the device's operations directly. They take a row index, the code minus 0x1000, and return
// 0 for success, where clGetDeviceInfo takes the code itself and returns OpenCL errors.
TEST(ZclDeviceInfo, DeviceOperationAnswersItsRowsAndLeavesTheCallersRowsEmpty)
{
    size_t size = 99;
    // Success with size 0 marks a row the caller fills in: clGetDeviceInfo returns the full
    // extension string for this same code. Starting size at 99 proves that the zero was written.
    EXPECT_EQ(zcl_the_device.ops.get_info(CL_DEVICE_EXTENSIONS - 0x1000, 0, nullptr, &size), 0u);
    EXPECT_EQ(size, 0u);
    // The device operation's own answer for the double-precision width; the query hides it without fp64.
    cl_uint width = 0;
    EXPECT_EQ(
        zcl_the_device.ops.get_info(CL_DEVICE_PREFERRED_VECTOR_WIDTH_DOUBLE - 0x1000, sizeof width, &width, nullptr),
        0u);
    EXPECT_EQ(width, 2u);
    // Valid indexes end at ZCL_DEVICE_INFO_ROWS - 1, so this is the first one past the end.
    EXPECT_EQ(zcl_the_device.ops.get_info(ZCL_DEVICE_INFO_ROWS, 0, nullptr, &size), ZCL_STATUS_INVALID_VALUE);
    uint32_t available = 0;
    EXPECT_EQ(zcl_the_device.ops.is_available(&available), 0u);
    EXPECT_EQ(available, 1u);
}

// Computed rows from GPU properties other than the model's.
TEST(ZclDeviceInfo, ComputedRowsFollowTheGpuProperties)
{
    // The allocation cases pin a quarter of memory, rounded down and held between 128 and 512 MiB:
    // 0x20000004 / 4 is 0x8000001, while 0x20000003 / 4 is 0x8000000. Elsewhere, mask 0xF0F has 8
    // bits set, 1999999 kHz truncates to 1999 MHz, and a log2 line size of 7 gives 128. SVM value
    // 11 is coarse-grain buffer 1, fine-grain buffer 2 and atomics 8.
    struct Case {
        const char *what;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*set)(base_gpu_props &);
        cl_device_info name;
        uint64_t expected;
    } cases[] = {
        {"128 MiB allocations below 0x20000004 bytes",
         [](base_gpu_props &p) { p.gpu_available_memory_size = 0x20000003; }, CL_DEVICE_MAX_MEM_ALLOC_SIZE, 0x8000000},
        {"a quarter just above", [](base_gpu_props &p) { p.gpu_available_memory_size = 0x20000004; },
         CL_DEVICE_MAX_MEM_ALLOC_SIZE, 0x8000001},
        {"no memory", [](base_gpu_props &p) { p.gpu_available_memory_size = 0; }, CL_DEVICE_MAX_MEM_ALLOC_SIZE,
         0x8000000},
        {"512 MiB from 2 GiB", [](base_gpu_props &p) { p.gpu_available_memory_size = 0x80000000; },
         CL_DEVICE_MAX_MEM_ALLOC_SIZE, 0x20000000},
        {"512 MiB for 16 GiB", [](base_gpu_props &p) { p.gpu_available_memory_size = 0x400000000; },
         CL_DEVICE_MAX_MEM_ALLOC_SIZE, 0x20000000},
        {"global memory up to 2 GiB", [](base_gpu_props &p) { p.gpu_available_memory_size = 0x7fffffff; },
         CL_DEVICE_GLOBAL_MEM_SIZE, 0x7fffffff},
        {"global memory at most 2 GiB", [](base_gpu_props &p) { p.gpu_available_memory_size = 0x400000000; },
         CL_DEVICE_GLOBAL_MEM_SIZE, 0x80000000},
        {"cores of group 0", [](base_gpu_props &p) { p.group[0].core_mask = 0xF0F; }, CL_DEVICE_MAX_COMPUTE_UNITS, 8},
        {"clock in MHz", [](base_gpu_props &p) { p.gpu_freq_khz_max = 1999999; }, CL_DEVICE_MAX_CLOCK_FREQUENCY, 1999},
        {"work-group size from key 20",
         [](base_gpu_props &p) {
             // The two fields get different values so the answer shows which one was read; a
             // result of 1 would mean the wrong field.
             p.max_barrier_size = 384;
             p.max_workgroup_size = 1;
         },
         CL_DEVICE_MAX_WORK_GROUP_SIZE, 384},
        {"vendor id from key 55", [](base_gpu_props &p) { p.gpu_id = 0x12345678; }, CL_DEVICE_VENDOR_ID, 0x12345678},
        {"128-byte lines", [](base_gpu_props &p) { p.l2_log2_line_size = 7; }, CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE,
         128},
        {"a line size the answer cannot hold", [](base_gpu_props &p) { p.l2_log2_line_size = 40; },
         CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE, 0},
        {"4 GiB cache", [](base_gpu_props &p) { p.l2_log2_cache_size = 32; }, CL_DEVICE_GLOBAL_MEM_CACHE_SIZE,
         0x100000000},
        {"full coherency offers fine-grain SVM", [](base_gpu_props &p) { p.coherency_mode = 1; },
         CL_DEVICE_SVM_CAPABILITIES, 11},
        {"other coherency modes coarse only", [](base_gpu_props &p) { p.coherency_mode = 2; },
         CL_DEVICE_SVM_CAPABILITIES, 1},
        {"the vendor query answers the same", [](base_gpu_props &p) { p.coherency_mode = 1; },
         CL_DEVICE_SVM_CAPABILITIES_ZOV, 11},
        {"timer resolution", [](base_gpu_props &) {}, CL_DEVICE_PROFILING_TIMER_RESOLUTION, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh properties for each case keep one case's change out of the next. The 1 GiB default
        // has to be set before c.set runs, or it would overwrite the memory cases.
        base_gpu_props props = {};
        props.gpu_available_memory_size = 0x40000000;
        c.set(props);
        // The vendor's SVM code has an index constant of its own; the other codes map to their
        // distance from 0x1000.
        uint32_t index =
            c.name == CL_DEVICE_SVM_CAPABILITIES_ZOV ? ZCL_DEVICE_INFO_SVM_CAPABILITIES_ZOV_INDEX : c.name - 0x1000;
        zcl_info_answer answer;
        ASSERT_EQ(zcl_device_info_compute(index, &props, "gpu", 0, &answer), 0u);
        // Zeroed first, so a 4-byte answer copied into the low half leaves the upper half 0 and
        // compares correctly as a 64-bit number.
        uint64_t value = 0;
        // Stops the test before the copy below could run past the 8 bytes of value.
        ASSERT_LE(answer.size, sizeof value);
        std::memcpy(&value, answer.data, answer.size);
        EXPECT_EQ(value, c.expected);
    }
    base_gpu_props props = {};
    zcl_info_answer answer;
    // The name row comes from the string argument, not from the properties, which are all zero
    // here. Its size of 8 is seven characters plus the NUL.
    ASSERT_EQ(zcl_device_info_compute(CL_DEVICE_NAME - 0x1000, &props, "Vesk-Q1", 0, &answer), 0u);
    EXPECT_EQ(answer.size, sizeof "Vesk-Q1");
    EXPECT_STREQ(static_cast<const char *>(answer.data), "Vesk-Q1");
    // The type is not a computed row, so asking for it here is an error although the full query
    // answers it.
    EXPECT_EQ(zcl_device_info_compute(CL_DEVICE_TYPE - 0x1000, &props, "", 0, &answer), ZCL_STATUS_INVALID_VALUE);
}

TEST(ZclDeviceInfo, SvmCoherencyClass)
{
    base_gpu_props props = {};
    // Indexed by coherency mode, and the class is not the mode's own number: mode 0 gives 1, mode
    // 1 gives 2, and modes 2 and 3 give 0. The loop bound has to match the four entries.
    const uint32_t expected[] = {1, 2, 0, 0};
    for (uint32_t mode = 0; mode < 4; ++mode) {
        props.coherency_mode = mode;
        EXPECT_EQ(zcl_device_svm_coherency(&props), expected[mode]) << "mode " << mode;
    }
}

} // namespace
