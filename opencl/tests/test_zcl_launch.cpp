// Kernel launches on kernels of the fake compiler: the work-size checks and their order, the objects a launch
// uses, the geometry the job builder receives, the local-size choice, the event of a launch, the printf buffer
// and its delivery, and every failure point of the launch road.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "zcl_enqueue_kernel.h"
#include "zcl_fake_compiler.h"
#include "zcl_job_template.h"
#include "zcl_kernel.h"
#include "zcl_mem.h"
#include "zcl_runtime.h"
#include "zcl_test_support.h"
#include "base_kernel_abi.h"
#include "gpu_job.h"
#include "plat_model.h"

namespace
{

using clpomtest::Kernel;

const ::testing::Environment *const kModel = ::testing::AddGlobalTestEnvironment(new DeviceModelEnvironment);
const cl_device_id kDevice = zcl_device_handle(&zcl_the_device);

// What the stand-in job builder saw of the launches that reached it.
struct BuiltJob {
    zcl_ndrange ndrange;
    uint32_t uses;
    uint32_t protected_launch;
    std::string kernel;      // the launched kernel's name
    void *first_argument;    // argument 0's object
    std::vector<uint8_t> second_argument; // argument 1's value, when it is one
};
std::vector<BuiltJob> g_built;
zcl_status g_build_status = ZCL_STATUS_OK;

// Stands in for device operation 26: records the launch and builds no job, so the command completes as one
// without a job record.
zcl_status RecordingBuilder(zcl_device_context *, zcl_command *command, zcl_kernel_device_info *info,
                            const zcl_ndrange *ndrange, cmem_hmem_linear *, uint32_t protected_launch)
{
    if (g_build_status != ZCL_STATUS_OK)
        return g_build_status;
    uint32_t uses = command->uses ? command->uses->front_count + command->uses->back_count : 0;
    BuiltJob job{*ndrange, uses, protected_launch, "", nullptr, {}};
    // The kernel is the last entry at the back of the use list.
    auto *kernel = static_cast<zcl_kernel *>(command->uses->entries[command->uses->capacity - 1].object);
    job.kernel = kernel->name;
    if (kernel->arg_count > 0)
        job.first_argument = kernel->args[0].object;
    if (kernel->arg_count > 1 && kernel->args[1].arg_class == ZCL_ARG_VALUE) {
        const auto *record = static_cast<const zcl_value_record *>(info->main->slots[1].record);
        const auto *bytes = static_cast<const uint8_t *>(record->copy);
        job.second_argument.assign(bytes, bytes + record->size);
    }
    g_built.push_back(job);
    return ZCL_STATUS_OK;
}

class Launches : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_built.clear();
        g_build_status = ZCL_STATUS_OK;
        zcl_launch_set_job_builder(RecordingBuilder, nullptr);
    }

    void TearDown() override
    {
        zcl_launch_set_job_builder(nullptr, nullptr);
        for (cl_kernel kernel : kernels)
            EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
        if (queue)
            EXPECT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
        if (program)
            EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
        if (context)
            EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
        if (compiler)
            EXPECT_EQ(compiler->live(), 0);
        compiler.reset();
    }

    void Build(std::vector<zcltest::FakeKernel> list, const cl_context_properties *properties = nullptr)
    {
        compiler = std::make_unique<zcltest::FakeCompiler>(std::move(list));
        cl_int error = 1;
        context = clCreateContext(properties, 1, &kDevice, Notify, this, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        const char *source = "fake";
        program = clCreateProgramWithSource(context, 1, &source, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        ASSERT_EQ(clBuildProgram(program, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
        queue = clCreateCommandQueueWithProperties(context, kDevice, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
    }

    cl_kernel Create(const char *name)
    {
        cl_int error = 1;
        cl_kernel kernel = clCreateKernel(program, name, &error);
        EXPECT_EQ(error, CL_SUCCESS) << name;
        if (kernel)
            kernels.push_back(kernel);
        return kernel;
    }

    // A kernel of one int argument "n", already set.
    cl_kernel Ready(const char *name)
    {
        cl_kernel kernel = Create(name);
        cl_int n = 3;
        EXPECT_EQ(clSetKernelArg(kernel, 0, sizeof n, &n), CL_SUCCESS);
        return kernel;
    }

    // A program of the kernel "buffers" (an int and a global pointer) and that kernel with both arguments set, the
    // pointer to a new buffer of 256 bytes.
    cl_kernel BufferKernel(cl_mem *out)
    {
        Kernel buffers = zcltest::SimpleKernel("buffers");
        buffers.pointer("out", 1);
        Build({{buffers, {}, "", {}}});
        cl_kernel kernel = Ready("buffers");
        *out = Buffer(256);
        EXPECT_EQ(clSetKernelArg(kernel, 1, sizeof *out, out), CL_SUCCESS);
        return kernel;
    }

    // The reference counts of a memory object and a kernel.
    void ExpectCounts(cl_mem mem, cl_uint mem_count, cl_kernel kernel, cl_uint kernel_count)
    {
        cl_uint count = 0;
        EXPECT_EQ(clGetMemObjectInfo(mem, CL_MEM_REFERENCE_COUNT, sizeof count, &count, nullptr), CL_SUCCESS);
        EXPECT_EQ(count, mem_count);
        EXPECT_EQ(clGetKernelInfo(kernel, CL_KERNEL_REFERENCE_COUNT, sizeof count, &count, nullptr), CL_SUCCESS);
        EXPECT_EQ(count, kernel_count);
    }

    cl_mem Buffer(size_t size)
    {
        cl_int error = 1;
        cl_mem mem = clCreateBuffer(context, CL_MEM_READ_WRITE, size, nullptr, &error);
        EXPECT_EQ(error, CL_SUCCESS);
        return mem;
    }

    static zcl_kernel_device_info *Info(cl_kernel kernel)
    {
        return reinterpret_cast<zcl_kernel *>(kernel)->device_info[0];
    }

    // Waits for the queue: its launches run on the device model and complete.
    void Finish() { EXPECT_EQ(clFinish(queue), CL_SUCCESS); }

    // Four threads launch the kernel, each VESK_LAUNCH_THREAD_ROUNDS times (50 by default), and the queue finishes;
    // every launch succeeds. Returns the rounds of each thread.
    int LaunchFromFourThreads(cl_kernel kernel)
    {
        const char *env = getenv("VESK_LAUNCH_THREAD_ROUNDS");
        const int rounds = env ? atoi(env) : 50;
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                const size_t global = 256;
                for (int i = 0; i < rounds; ++i)
                    if (clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, nullptr) !=
                        CL_SUCCESS)
                        failures.fetch_add(1);
            });
        for (std::thread &thread : threads)
            thread.join();
        Finish();
        EXPECT_EQ(failures.load(), 0);
        return rounds;
    }

    uint32_t Enqueued() const
    {
        return __atomic_load_n(&reinterpret_cast<zcl_command_queue *>(queue)->enqueued, __ATOMIC_ACQUIRE);
    }

    static void CL_CALLBACK Notify(const char *message, const void *, size_t, void *user_data)
    {
        static_cast<Launches *>(user_data)->messages.push_back(message);
    }

    std::unique_ptr<zcltest::FakeCompiler> compiler;
    std::vector<std::string> messages;
    std::vector<cl_kernel> kernels;
    cl_context context = nullptr;
    cl_program program = nullptr;
    cl_command_queue queue = nullptr;
};

zcltest::FakeKernel Simple(const char *name)
{
    return {zcltest::SimpleKernel(name), {}, "", {}};
}

TEST_F(Launches, EventsReportTheirCommandTypes)
{
    Build({Simple("k")});
    cl_kernel kernel = Ready("k");
    const size_t global[2] = {16, 8};
    cl_event range = nullptr, task = nullptr;
    ASSERT_EQ(clEnqueueNDRangeKernel(queue, kernel, 2, nullptr, global, nullptr, 0, nullptr, &range), CL_SUCCESS);
    ASSERT_EQ(clEnqueueTask(queue, kernel, 1, &range, &task), CL_SUCCESS);
    ASSERT_TRUE(range && task);
    cl_command_type type = 0;
    EXPECT_EQ(clGetEventInfo(range, CL_EVENT_COMMAND_TYPE, sizeof type, &type, nullptr), CL_SUCCESS);
    EXPECT_EQ(type, cl_command_type(0x11F0));
    EXPECT_EQ(clGetEventInfo(task, CL_EVENT_COMMAND_TYPE, sizeof type, &type, nullptr), CL_SUCCESS);
    EXPECT_EQ(type, cl_command_type(0x11F1));
    cl_command_queue event_queue = nullptr;
    EXPECT_EQ(clGetEventInfo(task, CL_EVENT_COMMAND_QUEUE, sizeof event_queue, &event_queue, nullptr), CL_SUCCESS);
    EXPECT_EQ(event_queue, queue);
    Finish();
    EXPECT_EQ(Enqueued(), 2u);
    cl_int status = 0;
    EXPECT_EQ(clGetEventInfo(range, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status, nullptr), CL_SUCCESS);
    EXPECT_EQ(status, CL_COMPLETE) << "the command ran as a job atom on the device model";
    // A launch without an event pointer keeps no reference for the caller: nothing is left once it completes.
    ASSERT_EQ(clEnqueueNDRangeKernel(queue, kernel, 2, nullptr, global, nullptr, 0, nullptr, nullptr), CL_SUCCESS);
    Finish();
    EXPECT_EQ(clReleaseEvent(range), CL_SUCCESS);
    EXPECT_EQ(clReleaseEvent(task), CL_SUCCESS);
    ASSERT_EQ(g_built.size(), 3u);
    EXPECT_EQ(g_built[1].ndrange.work_dim, 1u) << "a task is one work-item";
    EXPECT_EQ(g_built[1].ndrange.global_size[0], 1u);
    EXPECT_EQ(g_built[1].ndrange.local_size[0], 1u);
    EXPECT_EQ(g_built[0].protected_launch, 0u);
}

// The geometry handed to the job builder: used dimensions as given (local 0 without local sizes, offset 0 without
// offsets), unused ones 1, 1, 0.
TEST_F(Launches, TheBuilderReceivesTheRange)
{
    Build({Simple("k")});
    cl_kernel kernel = Ready("k");
    const size_t global[3] = {64, 6, 5}, local[3] = {8, 3, 5}, offset[3] = {7, 9, 11};
    ASSERT_EQ(clEnqueueNDRangeKernel(queue, kernel, 2, offset, global, local, 0, nullptr, nullptr), CL_SUCCESS);
    ASSERT_EQ(clEnqueueNDRangeKernel(queue, kernel, 3, nullptr, global, nullptr, 0, nullptr, nullptr), CL_SUCCESS);
    Finish();
    ASSERT_EQ(g_built.size(), 2u);
    const zcl_ndrange expected[2] = {
        {{64, 6, 1}, {8, 3, 1}, {7, 9, 0}, 2},
        {{64, 6, 5}, {0, 0, 0}, {0, 0, 0}, 3},
    };
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(memcmp(&g_built[i].ndrange, &expected[i], sizeof expected[i]), 0) << "launch " << i;
    // The kernel itself and nothing else: an int argument uses no object.
    EXPECT_EQ(g_built[0].uses, 1u);
    zcl_ndrange none;
    zcl_ndrange_init(&none, global, nullptr, nullptr, 0);
    const zcl_ndrange ones = {{1, 1, 1}, {1, 1, 1}, {0, 0, 0}, 0};
    EXPECT_EQ(memcmp(&none, &ones, sizeof ones), 0) << "work dimension 0";
}

// The checks of the launch sizes, through clEnqueueNDRangeKernel, each case failing at one check.
TEST_F(Launches, WorkSizeChecks)
{
    Kernel wide = zcltest::SimpleKernel("wide");
    wide.executables[0].fsha.nof_reg = 64; // work-groups of at most 128
    Kernel sized = zcltest::SimpleKernel("sized");
    sized.hasWorkgroupSize = true;
    sized.workgroupSize[0] = 8;
    sized.workgroupSize[1] = 4;
    sized.workgroupSize[2] = 1;
    Build({Simple("plain"), {wide, {}, "", {}}, {sized, {}, "", {}}});
    cl_kernel non_uniform = Ready("plain");
    compiler->queries[CLCC_QUERY_OPENCL_C_1_2] = 1; // kernels of OpenCL C 1.2 need uniform work-groups
    cl_kernel plain = Ready("plain"), narrow = Ready("wide"), required = Ready("sized");
    ASSERT_TRUE(plain && narrow && required && non_uniform);
    ASSERT_EQ(Info(plain)->uniform_work_group, 1u);
    ASSERT_EQ(Info(non_uniform)->uniform_work_group, 0u);
    const size_t big = 0xFFFFFFFFu;
    struct Case {
        const char *what;
        cl_kernel kernel;
        cl_uint dims;
        std::vector<size_t> offset, global, local;
        cl_int expected;
    } cases[] = {
        {"offset 1 with the largest size", plain, 1, {1}, {big}, {}, CL_INVALID_GLOBAL_OFFSET},
        {"offset 0 with the largest size", plain, 1, {0}, {big}, {}, CL_SUCCESS},
        {"offset and size ending at 2^32 - 1", plain, 2, {0, 0xFFFFFF00u}, {1, 0xFF}, {}, CL_SUCCESS},
        {"offset on the second dimension", plain, 2, {0, 0xFFFFFF01u}, {1, 0xFF}, {}, CL_INVALID_GLOBAL_OFFSET},
        {"a global size of 2^32", plain, 1, {}, {size_t(1) << 32}, {}, CL_INVALID_GLOBAL_WORK_SIZE},
        {"a global size of 2^32 in z", plain, 3, {}, {2, 2, size_t(1) << 32}, {}, CL_INVALID_GLOBAL_WORK_SIZE},
        {"volume 512", plain, 3, {}, {8, 8, 8}, {8, 8, 8}, CL_INVALID_WORK_GROUP_SIZE},
        {"volume 256 on the device's limit", plain, 2, {}, {16, 16}, {16, 16}, CL_SUCCESS},
        {"volume 256 above the kernel's 128", narrow, 2, {}, {16, 16}, {16, 16}, CL_OUT_OF_RESOURCES},
        {"volume 128 at the kernel's limit", narrow, 2, {}, {16, 16}, {16, 8}, CL_SUCCESS},
        {"a volume above 2^64", plain, 3, {}, {big, big, big}, {big, big, big}, CL_INVALID_WORK_GROUP_SIZE},
        {"uniform groups: 10 over 4", plain, 1, {}, {10}, {4}, CL_INVALID_WORK_GROUP_SIZE},
        {"uniform groups: 12 over 4", plain, 1, {}, {12}, {4}, CL_SUCCESS},
        {"non-uniform groups: 10 over 4", non_uniform, 1, {}, {10}, {4}, CL_SUCCESS},
        {"non-uniform groups: (10, 7) over (4, 2)", non_uniform, 2, {}, {10, 7}, {4, 2}, CL_SUCCESS},
        {"required size missing", required, 2, {}, {16, 16}, {}, CL_INVALID_WORK_GROUP_SIZE},
        {"required size given", required, 2, {}, {16, 16}, {8, 4}, CL_SUCCESS},
        {"required size differs", required, 2, {}, {16, 16}, {4, 8}, CL_INVALID_WORK_GROUP_SIZE},
        {"required size, unused y", required, 1, {}, {16}, {8}, CL_INVALID_WORK_GROUP_SIZE},
        {"required size, global not a multiple", required, 2, {}, {12, 16}, {8, 4}, CL_INVALID_WORK_GROUP_SIZE},
        // Order: the offset check comes before the missing required size.
        {"offset before required size", required, 1, {big}, {1}, {}, CL_INVALID_GLOBAL_OFFSET},
        {"global size before required size", required, 1, {}, {size_t(1) << 33}, {}, CL_INVALID_GLOBAL_WORK_SIZE},
    };
    for (const Case &c : cases) {
        g_built.clear();
        cl_int result = clEnqueueNDRangeKernel(queue, c.kernel, c.dims, c.offset.empty() ? nullptr : c.offset.data(),
                                               c.global.data(), c.local.empty() ? nullptr : c.local.data(), 0,
                                               nullptr, nullptr);
        EXPECT_EQ(result, c.expected) << c.what;
        EXPECT_EQ(g_built.size(), c.expected == CL_SUCCESS ? 1u : 0u) << c.what;
    }
    Finish();
    // A task is a launch of local size 1: a kernel requiring (8, 4, 1) refuses it.
    EXPECT_EQ(clEnqueueTask(queue, required, 0, nullptr, nullptr), CL_INVALID_WORK_GROUP_SIZE);
}

// The large-range advice: sent when the global sizes' bit lengths add up to more than 37, and the launch goes on.
TEST_F(Launches, LargeRangesEarnAWarning)
{
    Build({Simple("k")});
    cl_kernel kernel = Ready("k");
    struct Case {
        std::vector<size_t> global;
        bool warned;
    } cases[] = {
        {{size_t(1) << 18, size_t(1) << 17}, false}, // 19 + 18 bits
        {{size_t(1) << 18, size_t(1) << 18}, true},  // 19 + 19 bits
        {{(size_t(1) << 18) - 1, (size_t(1) << 18) - 1, 2}, true}, // 18 + 18 + 2
        {{(size_t(1) << 18) - 1, (size_t(1) << 18) - 1, 1}, false},
        {{0xFFFFFFFFu}, false},
    };
    for (const Case &c : cases) {
        messages.clear();
        EXPECT_EQ(clEnqueueNDRangeKernel(queue, kernel, cl_uint(c.global.size()), nullptr, c.global.data(), nullptr,
                                         0, nullptr, nullptr),
                  CL_SUCCESS);
        const std::string text = "A very large global_work_size was requested, this will a very long time to execute "
                                 "or result in an error due to lack of resources";
        bool warned = false;
        for (const std::string &m : messages)
            warned |= m.find(text) != std::string::npos;
        EXPECT_EQ(warned, c.warned) << c.global.size() << " dimensions from " << c.global[0];
    }
    Finish();
}

// Arguments: every one must be set and live; constant buffers must fit the constant buffer together.
TEST_F(Launches, ArgumentsAreCheckedBeforeTheJob)
{
    Kernel buffers = zcltest::SimpleKernel("buffers");
    buffers.pointer("out", 1);
    Kernel constants = zcltest::SimpleKernel("constants");
    constants.pointer("a", 3);
    constants.pointer("b", 3);
    Build({{buffers, {}, "", {}}, {constants, {}, "", {}}});
    cl_kernel with_buffer = Ready("buffers"), with_constants = Ready("constants");
    const size_t global = 64;
    auto launch = [&](cl_kernel kernel) {
        return clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, nullptr);
    };
    EXPECT_EQ(launch(with_buffer), CL_INVALID_KERNEL_ARGS) << "argument 1 not set";
    const size_t offset = 0xFFFFFFFFu;
    EXPECT_EQ(clEnqueueNDRangeKernel(queue, with_buffer, 1, &offset, &global, nullptr, 0, nullptr, nullptr),
              CL_INVALID_GLOBAL_OFFSET)
        << "the sizes are checked before the arguments";
    cl_mem out = Buffer(256);
    ASSERT_EQ(clSetKernelArg(with_buffer, 1, sizeof out, &out), CL_SUCCESS);
    EXPECT_EQ(launch(with_buffer), CL_SUCCESS);
    ASSERT_EQ(g_built.size(), 1u);
    EXPECT_EQ(g_built[0].uses, 2u) << "the kernel and the buffer";
    cl_mem none = nullptr;
    ASSERT_EQ(clSetKernelArg(with_buffer, 1, sizeof none, &none), CL_SUCCESS);
    EXPECT_EQ(launch(with_buffer), CL_SUCCESS) << "a NULL buffer";
    EXPECT_EQ(g_built.back().uses, 1u) << "a NULL buffer uses nothing";
    ASSERT_EQ(clSetKernelArg(with_buffer, 1, sizeof out, &out), CL_SUCCESS);
    Finish();
    EXPECT_EQ(clReleaseMemObject(out), CL_SUCCESS);
    EXPECT_EQ(launch(with_buffer), CL_INVALID_KERNEL_ARGS) << "a released argument";

    cl_mem a = Buffer(40000), b = Buffer(40000), small = Buffer(1000);
    ASSERT_EQ(clSetKernelArg(with_constants, 1, sizeof a, &a), CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(with_constants, 2, sizeof b, &b), CL_SUCCESS);
    EXPECT_EQ(launch(with_constants), CL_OUT_OF_RESOURCES) << "80000 constant bytes";
    ASSERT_EQ(clSetKernelArg(with_constants, 2, sizeof small, &small), CL_SUCCESS);
    EXPECT_EQ(launch(with_constants), CL_SUCCESS) << "41000 constant bytes";
    Finish();
    for (cl_mem mem : {a, b, small})
        EXPECT_EQ(clReleaseMemObject(mem), CL_SUCCESS);
}

// A launch that fails at its job leaves nothing: its command, references and pin mark are dropped, nothing was
// submitted and no event comes back. A builder's failure is the launch's.
TEST_F(Launches, ALaunchFailingAtItsJobLeavesNothing)
{
    cl_mem out = nullptr;
    cl_kernel kernel = BufferKernel(&out);
    ASSERT_TRUE(kernel && out);
    ASSERT_EQ(zcl_the_device.ops.build_kernel_job, zcl_build_kernel_job);
    ASSERT_EQ(zcl_the_device.ops.kernel_release_job, zcl_device_kernel_release_job);
    struct Case {
        const char *what;
        zcl_build_kernel_job_fn builder;
        zcl_status build_status;
        cl_int expected;
    } cases[] = {
        {"a failing job builder", RecordingBuilder, ZCL_STATUS_OUT_OF_HOST_MEMORY, CL_OUT_OF_HOST_MEMORY},
    };
    const size_t global = 64;
    for (const Case &c : cases) {
        zcl_launch_set_job_builder(c.builder, nullptr);
        g_build_status = c.build_status;
        cl_event event = reinterpret_cast<cl_event>(1);
        EXPECT_EQ(clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, &event), c.expected)
            << c.what;
        EXPECT_EQ(event, nullptr) << c.what;
        EXPECT_EQ(clEnqueueTask(queue, kernel, 0, nullptr, nullptr), c.expected) << c.what;
        EXPECT_EQ(Enqueued(), 0u) << c.what;
        ExpectCounts(out, 1, kernel, 1);
    }
    EXPECT_EQ(clReleaseMemObject(out), CL_SUCCESS);
}

// Each allocation of the launch road failing in turn fails the launch and leaves every count as it was.
TEST_F(Launches, EveryFailurePointLeavesNothing)
{
    cl_mem out = nullptr;
    cl_kernel kernel = BufferKernel(&out);
    ASSERT_TRUE(kernel && out);
    const size_t global = 64;
    uint64_t points = FailEachPointInTurn([&](uint64_t) {
        cl_event event = nullptr;
        bool ok = clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, &event) ==
                  CL_SUCCESS;
        if (event) {
            Finish();
            EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
        }
        return ok;
    });
    EXPECT_GT(points, 2u);
    Finish();
    ExpectCounts(out, 1, kernel, 1);
    EXPECT_EQ(clReleaseMemObject(out), CL_SUCCESS);
}

std::atomic<uint32_t> g_counted{0};

zcl_status CountingBuilder(zcl_device_context *, zcl_command *, zcl_kernel_device_info *, const zcl_ndrange *,
                           cmem_hmem_linear *, uint32_t)
{
    g_counted.fetch_add(1);
    return ZCL_STATUS_OK;
}


// Launches through the device's own job builder, whose jobs run as atoms on the device model. The job handler sees
// every job of a chain: what it records is read after the waits.
class Executions : public Launches
{
  protected:
    struct SeenJob {
        uint64_t chain;      // the atom's job chain
        uint32_t core_req;
        uint8_t device_nr;
        uint64_t header;     // the job header's address
        uint8_t type;
        uint64_t invocations; // the job's invocation extent, as its header gives it
        uint32_t dependencies; // the two dependency indices at 20
    };

    void SetUp() override
    {
        Launches::SetUp();
        zcl_launch_set_job_builder(nullptr, nullptr);
        plat_model_set_job_handler(Handler, this);
    }

    void TearDown() override
    {
        plat_model_set_job_handler(nullptr, nullptr);
        Launches::TearDown();
    }

    static uint32_t Handler(const void *atom_bytes, const plat_model_job_header *header, void *user_data)
    {
        auto *self = static_cast<Executions *>(user_data);
        base_jd_atom atom;
        memcpy(&atom, atom_bytes, sizeof atom);
        gpu_job_dimensions extent = {};
        if (header->size >= 48)
            gpu_job_get_invocation_extent(header->bytes, &extent);
        std::lock_guard<std::mutex> hold(self->lock);
        self->seen.push_back({atom.jc, atom.core_req, atom.device_nr, header->address, header->type,
                              uint64_t(extent.width) * extent.height * extent.depth,
                              uint32_t(header->bytes[20] | header->bytes[21] << 8 | header->bytes[22] << 16 |
                                       uint32_t(header->bytes[23]) << 24)});
        return 1;
    }

    // The buffer kernel of the fixture with its buffer, and its template (NULL when either is missing).
    zcl_job_template *BufferKernelTemplate(cl_kernel *kernel, cl_mem *out)
    {
        *kernel = BufferKernel(out);
        return *kernel && *out ? Info(*kernel)->main->job_template : nullptr;
    }

    // The launches gave back every reference they took: the buffer goes, the kernel stays with the fixture.
    void ReleaseUnchanged(cl_mem out, cl_kernel kernel)
    {
        ExpectCounts(out, 1, kernel, 1);
        EXPECT_EQ(clReleaseMemObject(out), CL_SUCCESS);
    }

    std::vector<SeenJob> Seen()
    {
        std::lock_guard<std::mutex> hold(lock);
        return seen;
    }

    std::mutex lock;
    std::vector<SeenJob> seen;
};

// A launch completes (CL_COMPLETE) once its chain ran on the device: the atom names the chain of the descriptor
// and carries the device's job word and number; a blocking read after it returns. Sequential launches of one
// template take turns with its two descriptors.
TEST_F(Executions, ALaunchRunsItsChainAndCompletes)
{
    cl_mem out = nullptr;
    cl_kernel kernel = nullptr;
    zcl_job_template *job_template = BufferKernelTemplate(&kernel, &out);
    ASSERT_NE(job_template, nullptr);
    const uint64_t first_head = zcl_job_node_gpu_address(zcl_job_template_head(job_template)->first);
    const size_t global = 64;
    cl_event event = nullptr;
    ASSERT_EQ(clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, &event), CL_SUCCESS);
    uint8_t host[256];
    EXPECT_EQ(clEnqueueReadBuffer(queue, out, CL_TRUE, 0, sizeof host, host, 0, nullptr, nullptr), CL_SUCCESS);
    cl_int status = 1;
    EXPECT_EQ(clGetEventInfo(event, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status, nullptr), CL_SUCCESS);
    EXPECT_EQ(status, CL_COMPLETE);
    std::vector<SeenJob> jobs = Seen();
    ASSERT_FALSE(jobs.empty());
    EXPECT_EQ(jobs[0].chain, first_head) << "the atom's chain starts at the head descriptor's first node";
    EXPECT_EQ(jobs[0].header, first_head);
    EXPECT_EQ(jobs[0].type, 4u) << "a compute job";
    EXPECT_EQ(jobs[0].core_req & 0xC00u, 0xC00u) << "the device's job word";
    EXPECT_EQ(jobs[0].device_nr, 0u);
    // The next launch takes the other descriptor; the first went back to the end of the pool.
    const uint64_t second_head = zcl_job_node_gpu_address(zcl_job_template_head(job_template)->first);
    EXPECT_NE(second_head, first_head);
    ASSERT_EQ(clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, nullptr), CL_SUCCESS);
    Finish();
    jobs = Seen();
    ASSERT_GE(jobs.size(), 2u);
    EXPECT_EQ(jobs.back().chain, second_head);
    EXPECT_EQ(job_template->pool_count, 2u) << "both descriptors are back in the pool";
    EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
    ReleaseUnchanged(out, kernel);
}

// On a profiling queue a launch has its four times in order; on an in-order queue the second launch starts only
// after the first ended, and the device ran their chains in that order.
TEST_F(Executions, ProfiledLaunchesRunInOrder)
{
    Build({Simple("k")});
    cl_kernel kernel = Ready("k");
    EXPECT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
    const cl_queue_properties properties[] = {CL_QUEUE_PROPERTIES, CL_QUEUE_PROFILING_ENABLE, 0};
    cl_int error = 1;
    queue = clCreateCommandQueueWithProperties(context, kDevice, properties, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    const size_t global[2] = {16, 8};
    cl_event events[2] = {};
    for (cl_event &event : events)
        ASSERT_EQ(clEnqueueNDRangeKernel(queue, kernel, 2, nullptr, global, nullptr, 0, nullptr, &event), CL_SUCCESS);
    Finish();
    cl_ulong times[2][4] = {};
    const cl_profiling_info names[4] = {CL_PROFILING_COMMAND_QUEUED, CL_PROFILING_COMMAND_SUBMIT,
                                        CL_PROFILING_COMMAND_START, CL_PROFILING_COMMAND_END};
    for (int e = 0; e < 2; ++e) {
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(clGetEventProfilingInfo(events[e], names[t], sizeof(cl_ulong), &times[e][t], nullptr),
                      CL_SUCCESS);
        EXPECT_NE(times[e][0], 0u) << e;
        for (int t = 1; t < 4; ++t)
            EXPECT_LE(times[e][t - 1], times[e][t]) << "launch " << e << " time " << t;
    }
    EXPECT_LE(times[0][3], times[1][2]) << "the second launch starts after the first ended";
    std::vector<SeenJob> jobs = Seen();
    ASSERT_GE(jobs.size(), 2u);
    EXPECT_NE(jobs.front().chain, jobs.front().header) << "a timestamp job runs first";
    EXPECT_NE(jobs.front().dependencies, 0u) << "the kernel's job waits for it";
    for (cl_event event : events)
        EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
    // The same descriptors on a queue without profiling: no timestamp job and no dependency left on one.
    cl_command_queue plain = clCreateCommandQueueWithProperties(context, kDevice, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    {
        std::lock_guard<std::mutex> hold(lock);
        seen.clear();
    }
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(clEnqueueNDRangeKernel(plain, kernel, 2, nullptr, global, nullptr, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(clFinish(plain), CL_SUCCESS);
    EXPECT_EQ(clReleaseCommandQueue(plain), CL_SUCCESS);
    jobs = Seen();
    ASSERT_EQ(jobs.size(), 2u);
    for (const SeenJob &job : jobs) {
        EXPECT_EQ(job.chain, job.header);
        EXPECT_EQ(job.dependencies, 0u);
    }
}

// The chains the device ran cover each launch's range: the invocation extents of the jobs of one atom add up to
// the global volume, over 1D, 2D and 3D ranges, uniform and not, with offsets, with and without local sizes.
TEST_F(Executions, ChainsTheDeviceRanCoverTheRange)
{
    Build({Simple("k")});
    cl_kernel kernel = Ready("k");
    struct Case {
        const char *what;
        cl_uint dims;
        size_t global[3], local[3], offset[3];
        bool with_local, with_offset;
    } cases[] = {
        {"1D uniform", 1, {64, 1, 1}, {16, 1, 1}, {}, true, false},
        {"1D with a remainder", 1, {10, 1, 1}, {4, 1, 1}, {3, 0, 0}, true, true},
        {"2D (24, 8) in groups (8, 4)", 2, {24, 8, 1}, {8, 4, 1}, {5, 6, 0}, true, true},
        {"2D with remainders in both", 2, {13, 7, 1}, {4, 2, 1}, {}, true, false},
        {"3D with a remainder in z", 3, {8, 4, 5}, {2, 2, 2}, {1, 2, 3}, true, true},
        {"3D, the size chosen", 3, {16, 6, 5}, {}, {}, false, false},
    };
    for (const Case &c : cases) {
        {
            std::lock_guard<std::mutex> hold(lock);
            seen.clear();
        }
        ASSERT_EQ(clEnqueueNDRangeKernel(queue, kernel, c.dims, c.with_offset ? c.offset : nullptr, c.global,
                                         c.with_local ? c.local : nullptr, 0, nullptr, nullptr),
                  CL_SUCCESS)
            << c.what;
        Finish();
        uint64_t volume = 1, covered = 0;
        for (cl_uint d = 0; d < c.dims; ++d)
            volume *= c.global[d];
        std::vector<SeenJob> jobs = Seen();
        ASSERT_FALSE(jobs.empty()) << c.what;
        for (const SeenJob &job : jobs) {
            EXPECT_EQ(job.chain, jobs[0].chain) << c.what << ": one atom runs the whole chain";
            EXPECT_EQ(job.type, 4u) << c.what;
            covered += job.invocations;
        }
        EXPECT_EQ(covered, volume) << c.what << " in " << jobs.size() << " jobs";
    }
}

// A failure injected at each step of a launch through the device's builder leaves the kernel's template as it
// was: both descriptors back in the pool once the queue finished, and every reference as before.
TEST_F(Executions, EveryFailurePointLeavesThePoolAndReferences)
{
    cl_mem out = nullptr;
    cl_kernel kernel = nullptr;
    zcl_job_template *job_template = BufferKernelTemplate(&kernel, &out);
    ASSERT_NE(job_template, nullptr);
    const uint32_t pool = job_template->pool_count;
    const size_t global[2] = {24, 8};
    uint64_t points = FailEachPointInTurn([&](uint64_t point) {
        cl_event event = nullptr;
        bool ok = clEnqueueNDRangeKernel(queue, kernel, 2, nullptr, global, nullptr, 0, nullptr, &event) ==
                  CL_SUCCESS;
        EXPECT_EQ(ok, event != nullptr) << point;
        if (event)
            EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
        return ok;
    });
    EXPECT_GT(points, 2u);
    Finish();
    EXPECT_EQ(job_template->pool_count, pool);
    ReleaseUnchanged(out, kernel);
}

// Four threads launching one kernel through the device's builder: every launch runs one chain on the device, and
// the template's descriptors are all back in its pool at the end.
TEST_F(Executions, FourThreadsLaunchOneKernel)
{
    cl_mem out = nullptr;
    cl_kernel kernel = nullptr;
    zcl_job_template *job_template = BufferKernelTemplate(&kernel, &out);
    ASSERT_NE(job_template, nullptr);
    const int rounds = LaunchFromFourThreads(kernel);
    size_t chains = 0;
    for (const SeenJob &job : Seen())
        chains += job.header == job.chain;
    EXPECT_EQ(chains, size_t(4 * rounds)) << "one chain per launch";
    osup_mutex_lock(&job_template->lock);
    const uint32_t pool = job_template->pool_count;
    osup_mutex_unlock(&job_template->lock);
    EXPECT_GE(pool, 2u);
    ReleaseUnchanged(out, kernel);
}

// The application lets go of everything right after its launches, keeping only the last launch's event: the
// commands in flight keep what they use until they complete, and the event's release ends the context.
TEST_F(Executions, ReleasingEverythingRightAfterLaunchesLeavesNothing)
{
    cl_mem out = nullptr;
    cl_kernel kernel = BufferKernel(&out);
    ASSERT_TRUE(kernel && out);
    const size_t global = 256;
    cl_event last = nullptr;
    for (int i = 0; i < 4; ++i) {
        cl_event *event_out = i == 3 ? &last : nullptr;
        ASSERT_EQ(clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, event_out),
                  CL_SUCCESS);
    }
    EXPECT_EQ(clFlush(queue), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(out), CL_SUCCESS);
    for (cl_kernel k : kernels)
        EXPECT_EQ(clReleaseKernel(k), CL_SUCCESS);
    kernels.clear();
    EXPECT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    queue = nullptr;
    program = nullptr;
    context = nullptr;
    EXPECT_EQ(clWaitForEvents(1, &last), CL_SUCCESS);
    EXPECT_EQ(clReleaseEvent(last), CL_SUCCESS);
    // The fixture's tear-down finds every kernel and program of the fake compiler gone.
}

// A job fault reaches the application: the event fails with the fault's code, the callback hears it and the
// context's notification names it.
TEST_F(Executions, AJobFaultReachesTheCallback)
{
    // The next atom to complete reports a read fault.
    plat_model_inject_event_code(0x42);
    cl_event event = nullptr;
    cl_mem out = nullptr;
    cl_kernel kernel = BufferKernel(&out);
    ASSERT_TRUE(kernel && out);
    const size_t global = 16;
    ASSERT_EQ(clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, &event), CL_SUCCESS);
    struct Heard {
        std::mutex lock;
        std::vector<cl_int> statuses;
    } heard;
    ASSERT_EQ(clSetEventCallback(
                  event, CL_COMPLETE,
                  [](cl_event, cl_int status, void *data) {
                      auto *h = static_cast<Heard *>(data);
                      std::lock_guard<std::mutex> hold(h->lock);
                      h->statuses.push_back(status);
                  },
                  &heard),
              CL_SUCCESS);
    EXPECT_NE(clWaitForEvents(1, &event), CL_SUCCESS);
    EXPECT_NE(clFinish(queue), CL_SUCCESS) << "the queue's last command failed";
    EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
    {
        std::lock_guard<std::mutex> hold(heard.lock);
        ASSERT_EQ(heard.statuses.size(), 1u);
        EXPECT_EQ(uint32_t(heard.statuses[0]), 0x80000042u);
    }
    bool named = false;
    for (const std::string &m : messages)
        named = named || m.find("EVENT_JOB_READ_FAULT") != std::string::npos;
    EXPECT_TRUE(named) << "the notification names the fault";
    ReleaseUnchanged(out, kernel);
}

// Launches of one kernel from four threads: each is submitted once, and the kernel and its buffer keep only their
// own references when the queue is done.
TEST_F(Launches, FourThreadsLaunchOneKernel)
{
    cl_mem out = nullptr;
    cl_kernel kernel = BufferKernel(&out);
    ASSERT_TRUE(kernel && out);
    zcl_launch_set_job_builder(CountingBuilder, nullptr);
    g_counted = 0;
    const int rounds = LaunchFromFourThreads(kernel);
    EXPECT_EQ(g_counted.load(), uint32_t(4 * rounds));
    EXPECT_EQ(Enqueued(), uint32_t(4 * rounds));
    ExpectCounts(out, 1, kernel, 1);
    EXPECT_EQ(clReleaseMemObject(out), CL_SUCCESS);
}

// ---- Fills ------------------------------------------------------------------------------------------------------

// The 26 kernels of the built-in fill program with their parameters, as the fake compiler serves them.
std::vector<zcltest::FakeKernel> FillKernels()
{
    std::vector<zcltest::FakeKernel> list;
    const uint32_t sizes[8][2] = {{1, CMPBE_TPGE_SCALAR_SIZE_8},  {1, CMPBE_TPGE_SCALAR_SIZE_16},
                                  {1, CMPBE_TPGE_SCALAR_SIZE_32}, {1, CMPBE_TPGE_SCALAR_SIZE_64},
                                  {2, CMPBE_TPGE_SCALAR_SIZE_64}, {4, CMPBE_TPGE_SCALAR_SIZE_64},
                                  {8, CMPBE_TPGE_SCALAR_SIZE_64}, {16, CMPBE_TPGE_SCALAR_SIZE_64}};
    for (int i = 0; i < 8; ++i) {
        Kernel k;
        k.name = "fill_buffer_" + std::to_string(1 << i);
        k.pointer("buffer", 1);
        k.value("pattern", clpomtest::scalar(CMPBE_TPGE_SCALAR_TYPE_UINT, sizes[i][0], sizes[i][1]));
        k.code(32);
        list.push_back({k, {}, "", {}});
    }
    // Write-only image codes by image type.
    const std::pair<const char *, uint32_t> images[6] = {{"image1d", 21},       {"image1d_buffer", 22},
                                                         {"image1d_array", 23}, {"image2d", 24},
                                                         {"image2d_array", 25}, {"image3d", 26}};
    for (const auto &image : images) {
        for (int c = 0; c < 3; ++c) {
            static const char *const classes[3] = {"int4", "uint4", "float4"};
            Kernel k;
            k.name = std::string("fill_") + image.first + "_" + classes[c];
            k.writeImage("image", image.second);
            k.value("fill_color", c == 0 ? clpomtest::intType(4) : c == 1 ? clpomtest::uintType(4)
                                                                          : clpomtest::floatType(4));
            k.code(32);
            list.push_back({k, {}, "", {}});
        }
    }
    return list;
}

class Fills : public Launches
{
  protected:
    void SetUp() override
    {
        Launches::SetUp();
        Build(FillKernels());
    }

    cl_mem Image(cl_mem_object_type type, cl_channel_order order, cl_channel_type data_type, cl_mem_flags flags,
                 cl_mem buffer = nullptr)
    {
        cl_image_format format = {order, data_type};
        cl_image_desc desc = {};
        desc.image_type = type;
        desc.image_width = 16;
        desc.image_height = type == CL_MEM_OBJECT_IMAGE1D_ARRAY ? 4 : 8;
        desc.image_depth = 4;
        desc.image_array_size = 4;
        desc.buffer = buffer;
        cl_int error = 1;
        cl_mem image = clCreateImage(context, flags, &format, &desc, nullptr, &error);
        EXPECT_EQ(error, CL_SUCCESS) << std::hex << type << " " << order << " " << data_type;
        return image;
    }

    cl_command_type TypeOf(cl_event event)
    {
        cl_command_type type = 0;
        EXPECT_EQ(clGetEventInfo(event, CL_EVENT_COMMAND_TYPE, sizeof type, &type, nullptr), CL_SUCCESS);
        return type;
    }
};

TEST_F(Fills, BufferFillsLaunchThePatternsKernel)
{
    cl_mem buffer = Buffer(1024);
    const uint32_t pattern = 0xA1B2C3D4u;
    cl_event event = nullptr;
    ASSERT_EQ(clEnqueueFillBuffer(queue, buffer, &pattern, 4, 8, 64, 0, nullptr, &event), CL_SUCCESS);
    ASSERT_EQ(g_built.size(), 1u);
    const BuiltJob &job = g_built[0];
    EXPECT_EQ(job.kernel, "fill_buffer_4");
    EXPECT_EQ(job.ndrange.work_dim, 1u);
    EXPECT_EQ(job.ndrange.global_size[0], 16u);
    EXPECT_EQ(job.ndrange.global_offset[0], 2u);
    EXPECT_EQ(job.ndrange.local_size[0], 0u) << "the job builder chooses";
    EXPECT_EQ(job.first_argument, buffer);
    ASSERT_EQ(job.second_argument.size(), 4u);
    EXPECT_EQ(memcmp(job.second_argument.data(), &pattern, 4), 0);
    EXPECT_EQ(job.uses, 2u) << "the kernel and the buffer";
    EXPECT_EQ(TypeOf(event), cl_command_type(0x1207));
    Finish();
    EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);

    // Every pattern size picks its kernel; a 128-byte pattern of any bytes arrives whole.
    uint8_t wide[128];
    for (int i = 0; i < 128; ++i)
        wide[i] = uint8_t(255 - i);
    for (size_t size = 1; size <= 128; size *= 2) {
        g_built.clear();
        ASSERT_EQ(clEnqueueFillBuffer(queue, buffer, wide, size, 0, 512, 0, nullptr, nullptr), CL_SUCCESS) << size;
        ASSERT_EQ(g_built.size(), 1u);
        EXPECT_EQ(g_built[0].kernel, "fill_buffer_" + std::to_string(size));
        EXPECT_EQ(g_built[0].ndrange.global_size[0], 512 / size);
        EXPECT_EQ(g_built[0].second_argument, std::vector<uint8_t>(wide, wide + size));
    }
    Finish();
    // The fill's kernel went with its command: only the buffer's own reference is left.
    cl_uint count = 0;
    EXPECT_EQ(clGetMemObjectInfo(buffer, CL_MEM_REFERENCE_COUNT, sizeof count, &count, nullptr), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
}

TEST_F(Fills, ImageFillsPickTheirKernelByTypeAndClass)
{
    cl_mem backing = Buffer(16 * 16);
    struct Case {
        cl_mem_object_type type;
        cl_channel_type data_type;
        const char *kernel;
        uint32_t work_dim;
    } cases[] = {
        {CL_MEM_OBJECT_IMAGE2D, CL_UNSIGNED_INT8, "fill_image2d_uint4", 2},
        {CL_MEM_OBJECT_IMAGE2D, CL_SIGNED_INT16, "fill_image2d_int4", 2},
        {CL_MEM_OBJECT_IMAGE2D, CL_UNORM_INT8, "fill_image2d_float4", 2},
        {CL_MEM_OBJECT_IMAGE2D, CL_FLOAT, "fill_image2d_float4", 2},
        {CL_MEM_OBJECT_IMAGE3D, CL_SIGNED_INT32, "fill_image3d_int4", 3},
        {CL_MEM_OBJECT_IMAGE2D_ARRAY, CL_HALF_FLOAT, "fill_image2d_array_float4", 3},
        {CL_MEM_OBJECT_IMAGE1D, CL_UNSIGNED_INT32, "fill_image1d_uint4", 1},
        {CL_MEM_OBJECT_IMAGE1D_ARRAY, CL_UNSIGNED_INT16, "fill_image1d_array_uint4", 2},
        {CL_MEM_OBJECT_IMAGE1D_BUFFER, CL_UNORM_INT8, "fill_image1d_buffer_float4", 1},
    };
    const size_t region[3] = {4, 5, 1};
    const float colour[4] = {0.25f, NAN, INFINITY, -1.0f};
    for (const Case &c : cases) {
        g_built.clear();
        // A read-only image is filled as well: the fill is the driver's, not a kernel argument of the application.
        cl_mem image = Image(c.type, CL_RGBA, c.data_type, CL_MEM_READ_ONLY,
                             c.type == CL_MEM_OBJECT_IMAGE1D_BUFFER ? backing : nullptr);
        ASSERT_NE(image, nullptr);
        const size_t used_region[3] = {region[0], size_t(c.work_dim > 1 ? 2 : 1), 1};
        const size_t origin[3] = {1, size_t(c.work_dim > 1 ? 2 : 0), size_t(c.work_dim > 2 ? 3 : 0)};
        cl_event event = nullptr;
        ASSERT_EQ(clEnqueueFillImage(queue, image, colour, origin, used_region, 0, nullptr, &event), CL_SUCCESS)
            << c.kernel;
        ASSERT_EQ(g_built.size(), 1u) << c.kernel;
        const BuiltJob &job = g_built[0];
        EXPECT_EQ(job.kernel, c.kernel);
        EXPECT_EQ(job.ndrange.work_dim, c.work_dim) << c.kernel;
        for (uint32_t d = 0; d < c.work_dim; ++d) {
            EXPECT_EQ(job.ndrange.global_offset[d], origin[d]) << c.kernel << " dimension " << d;
            EXPECT_EQ(job.ndrange.global_size[d], used_region[d]) << c.kernel << " dimension " << d;
        }
        EXPECT_EQ(job.first_argument, image);
        ASSERT_EQ(job.second_argument.size(), 16u);
        EXPECT_EQ(memcmp(job.second_argument.data(), colour, 16), 0) << "the colour as given, NaN and infinity too";
        EXPECT_EQ(TypeOf(event), cl_command_type(0x1208));
        Finish();
        EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
        EXPECT_EQ(clReleaseMemObject(image), CL_SUCCESS);
    }
    EXPECT_EQ(clReleaseMemObject(backing), CL_SUCCESS);
}

// sRGB images are filled through a linear view with the colour encoded; alpha is kept.
TEST_F(Fills, SrgbColoursAreEncoded)
{
    cl_mem image = Image(CL_MEM_OBJECT_IMAGE2D, CL_sRGBA, CL_UNORM_INT8, CL_MEM_READ_ONLY);
    ASSERT_NE(image, nullptr);
    const float colour[4] = {0.5f, 0.001f, NAN, 0.5f};
    const size_t origin[3] = {0, 0, 0}, region[3] = {16, 8, 1};
    ASSERT_EQ(clEnqueueFillImage(queue, image, colour, origin, region, 0, nullptr, nullptr), CL_SUCCESS);
    ASSERT_EQ(g_built.size(), 1u);
    const BuiltJob &job = g_built[0];
    EXPECT_EQ(job.kernel, "fill_image2d_float4");
    ASSERT_NE(job.first_argument, nullptr);
    EXPECT_NE(job.first_argument, image) << "a view";
    EXPECT_EQ(static_cast<zcl_mem *>(job.first_argument)->order, uint32_t(CL_RGBA - 0x10B0));
    float encoded[4];
    ASSERT_EQ(job.second_argument.size(), sizeof encoded);
    memcpy(encoded, job.second_argument.data(), sizeof encoded);
    EXPECT_NEAR(encoded[0], 0.7354, 1e-4);
    EXPECT_NEAR(encoded[0], 1.055 * pow(0.5, 1 / 2.4) - 0.055, 1e-6);
    EXPECT_NEAR(encoded[1], 0.001 * 12.92, 1e-6) << "the linear part";
    EXPECT_EQ(encoded[2], 0.0f) << "NaN";
    EXPECT_EQ(encoded[3], 0.5f) << "alpha kept";
    Finish();
    EXPECT_EQ(clReleaseMemObject(image), CL_SUCCESS);
}

// A fill of nothing completes with its command type and builds no job.
TEST_F(Fills, EmptyFillsCompleteWithoutAJob)
{
    cl_mem buffer = Buffer(256);
    cl_mem image = Image(CL_MEM_OBJECT_IMAGE2D, CL_RGBA, CL_UNORM_INT8, CL_MEM_READ_WRITE);
    const uint8_t pattern[4] = {1, 2, 3, 4};
    cl_event buffer_event = nullptr, image_event = nullptr;
    ASSERT_EQ(clEnqueueFillBuffer(queue, buffer, pattern, 4, 16, 0, 0, nullptr, &buffer_event), CL_SUCCESS);
    const float colour[4] = {};
    const size_t origin[3] = {0, 0, 0}, region[3] = {4, 0, 1};
    EXPECT_EQ(clEnqueueFillImage(queue, image, colour, origin, region, 0, nullptr, &image_event), CL_SUCCESS);
    EXPECT_TRUE(g_built.empty());
    EXPECT_EQ(clFinish(queue), CL_SUCCESS) << "nothing ran on the device";
    cl_int status = 1;
    EXPECT_EQ(clGetEventInfo(buffer_event, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(status, CL_COMPLETE);
    EXPECT_EQ(TypeOf(buffer_event), cl_command_type(0x1207));
    EXPECT_EQ(clReleaseEvent(buffer_event), CL_SUCCESS);
    ASSERT_NE(image_event, nullptr);
    EXPECT_EQ(TypeOf(image_event), cl_command_type(0x1208));
    EXPECT_EQ(clGetEventInfo(image_event, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(status, CL_COMPLETE);
    EXPECT_EQ(clReleaseEvent(image_event), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(image), CL_SUCCESS);
}

// Launch, fill and release cycles (VESK_LAUNCH_CYCLES, 1,000 by default) leave the process's threads and
// descriptors and the model's regions as they were: with a builder that makes no jobs, and through the device's
// own jobs, which run on the device model. Each cycle counts three launches.
class FillCycles : public Fills
{
  protected:
    void RunCycles(const std::function<uint32_t()> &launches)
    {
        const char *setting = getenv("VESK_LAUNCH_CYCLES");
        const int cycles = setting ? atoi(setting) : 1000;
        cl_mem image = Image(CL_MEM_OBJECT_IMAGE2D, CL_RGBA, CL_FLOAT, CL_MEM_READ_WRITE);
        ASSERT_NE(image, nullptr);
        auto cycle = [&] {
            cl_mem buffer = Buffer(256);
            const uint32_t pattern = 5;
            EXPECT_EQ(clEnqueueFillBuffer(queue, buffer, &pattern, 4, 0, 256, 0, nullptr, nullptr), CL_SUCCESS);
            const float colour[4] = {1, 2, 3, 4};
            const size_t origin[3] = {0, 0, 0}, region[3] = {16, 8, 1};
            EXPECT_EQ(clEnqueueFillImage(queue, image, colour, origin, region, 0, nullptr, nullptr), CL_SUCCESS);
            cl_int error = 1;
            cl_kernel kernel = clCreateKernel(program, "fill_buffer_4", &error);
            EXPECT_EQ(error, CL_SUCCESS);
            EXPECT_EQ(clSetKernelArg(kernel, 0, sizeof buffer, &buffer), CL_SUCCESS);
            EXPECT_EQ(clSetKernelArg(kernel, 1, sizeof pattern, &pattern), CL_SUCCESS);
            const size_t global = 64;
            EXPECT_EQ(clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, nullptr),
                      CL_SUCCESS);
            EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
            EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
            Finish();
        };
        cycle(); // the slabs keep the pages of their first records
        const ProcessFootprint before = ProcessFootprint::Take();
        for (int i = 0; i < cycles; ++i)
            cycle();
        before.ExpectUnchanged();
        EXPECT_EQ(launches(), uint32_t(3 * (cycles + 1)));
        EXPECT_EQ(clReleaseMemObject(image), CL_SUCCESS);
    }
};

TEST_F(FillCycles, WithoutJobsLeaveNothingBehind)
{
    zcl_launch_set_job_builder(CountingBuilder, nullptr);
    g_counted = 0;
    RunCycles([] { return g_counted.load(); });
}

TEST_F(FillCycles, ThroughTheDevicesJobsLeaveNothingBehind)
{
    zcl_launch_set_job_builder(nullptr, nullptr);
    static std::atomic<uint32_t> chains;
    chains = 0;
    plat_model_set_job_handler(
        [](const void *atom, const plat_model_job_header *header, void *) -> uint32_t {
            base_jd_atom record;
            memcpy(&record, atom, sizeof record);
            if (record.jc == header->address)
                chains.fetch_add(1);
            return 1;
        },
        nullptr);
    RunCycles([] { return chains.load(); });
    plat_model_set_job_handler(nullptr, nullptr);
}

// While the driver carries no fill program, fills answer CL_OUT_OF_RESOURCES after their checks.
TEST(FillsWithoutAProgram, AnswerOutOfResources)
{
    cl_int error = 1;
    cl_context context = clCreateContext(nullptr, 1, &kDevice, nullptr, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_command_queue queue = clCreateCommandQueueWithProperties(context, kDevice, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_WRITE, 256, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    const uint32_t pattern = 7;
    cl_event event = reinterpret_cast<cl_event>(1);
    EXPECT_EQ(clEnqueueFillBuffer(queue, buffer, &pattern, 4, 0, 64, 0, nullptr, &event), CL_OUT_OF_RESOURCES);
    EXPECT_EQ(event, nullptr);
    EXPECT_EQ(clEnqueueFillBuffer(queue, buffer, &pattern, 4, 0, 64, 0, nullptr, nullptr), CL_OUT_OF_RESOURCES)
        << "and again: no program is kept";
    EXPECT_EQ(reinterpret_cast<zcl_context *>(context)->builtin_program, nullptr);
    EXPECT_EQ(clFinish(queue), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    EXPECT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
}

// ---- Local sizes ------------------------------------------------------------------------------------------------

std::vector<uint32_t> Choose(std::vector<uint32_t> global, uint32_t limit = 64)
{
    uint32_t g[3] = {1, 1, 1}, local[3] = {0, 0, 0};
    for (size_t d = 0; d < global.size(); ++d)
        g[d] = global[d];
    zcl_choose_local_size(local, g, uint32_t(global.size()), limit);
    return {local[0], local[1], local[2]};
}

TEST(LocalSizeChoice, TheExamples)
{
    struct Case {
        std::vector<uint32_t> global, expected;
    } cases[] = {
        {{1024}, {64, 1, 1}},
        {{6, 100}, {2, 4, 1}},
        {{7}, {7, 1, 1}},
        {{67}, {1, 1, 1}},          // a prime above 64
        {{1}, {1, 1, 1}},
        {{12}, {4, 1, 1}},          // 4 divides 12: the power-of-two pass takes it
        {{2, 2, 2}, {2, 2, 1}},     // the product passes 3 at y
        {{3, 5, 7}, {3, 5, 1}},     // divisors: 3, then 5 makes 15 > 13
        {{2, 3}, {2, 3, 1}},        // powers give 2; divisors give 2, then 3
        {{0xFFFFFFFFu}, {51, 1, 1}}, // 3 x 5 x 17 x 257 x 65537: the largest divisor up to 64 is 51
        {{64, 64, 64}, {64, 1, 1}},
        {{1, 1, 1024}, {1, 1, 64}},
    };
    for (const Case &c : cases) {
        std::string what;
        for (uint32_t g : c.global)
            what += std::to_string(g) + " ";
        EXPECT_EQ(Choose(c.global), c.expected) << what;
    }
    size_t local[3] = {}, global[3] = {6, 100, 9};
    zcl_choose_local_size_entry(local, global, 2, 64);
    EXPECT_TRUE(local[0] == 2 && local[1] == 4 && local[2] == 1) << "the entry forwards over host sizes";
}

// An oracle over random ranges: the choice always divides the global sizes, stays within the limit, leaves unused
// dimensions at 1, and is the largest power of two (or the first divisor) the passes allow.
TEST(LocalSizeChoice, RandomRanges)
{
    const char *env = getenv("VESK_LOCAL_SIZE_SAMPLES");
    const int samples = env ? atoi(env) : 20000;
    std::mt19937 random(67);
    for (int i = 0; i < samples; ++i) {
        uint32_t dims = 1 + random() % 3;
        std::vector<uint32_t> global(dims);
        for (uint32_t &g : global) {
            switch (random() % 4) {
            case 0: g = 1u << (random() % 32); break;
            case 1: g = 1 + random() % 200; break;
            case 2: g = random() | 1; break;
            default: g = 1 + random() % 100000; break;
            }
        }
        std::vector<uint32_t> local = Choose(global);
        uint64_t volume = 1;
        for (uint32_t d = 0; d < 3; ++d) {
            uint32_t g = d < dims ? global[d] : 1;
            ASSERT_GE(local[d], 1u);
            ASSERT_EQ(g % local[d], 0u) << "dimension " << d << " of " << g;
            volume *= local[d];
        }
        ASSERT_LE(volume, 64u);
        // With a power-of-two first dimension of at least 64, the first dimension takes all 64.
        if ((global[0] & (global[0] - 1)) == 0 && global[0] >= 64)
            ASSERT_EQ(local[0], 64u);
        // A volume of 1 means no dimension has a divisor within what the limit leaves.
        if (volume == 1)
            for (uint32_t d = 0; d < dims; ++d)
                for (uint32_t k = 2; k <= 64 && k <= global[d]; ++k)
                    ASSERT_NE(global[d] % k, 0u) << global[d] << " has the divisor " << k;
    }
}

// ---- Printf ----------------------------------------------------------------------------------------------------

struct PrintfCall {
    std::string text;
    cl_uint final;
};
std::vector<PrintfCall> g_printed;

void CL_CALLBACK RecordPrintf(const char *text, size_t length, cl_uint final, void *)
{
    g_printed.push_back({std::string(text, length), final});
}

class Printf : public Launches
{
  protected:
    void BuildWithCallback(size_t size)
    {
        g_printed.clear();
        const cl_context_properties properties[] = {
            CL_PRINTF_CALLBACK_ZOV, reinterpret_cast<cl_context_properties>(RecordPrintf),
            CL_PRINTF_BUFFERSIZE_ZOV, cl_context_properties(size), 0};
        Build({Simple("k")}, properties);
    }

    zcl_context *Context() { return reinterpret_cast<zcl_context *>(context); }

    // Writes text at a running position of the ring and the position after it into the header, as kernels do.
    void KernelWrites(zcl_mem *buffer, uint32_t position, const std::string &text)
    {
        auto *bytes = static_cast<char *>(zcl_mem_cpu_address(buffer));
        const uint32_t size = uint32_t(Context()->printf_buffer_size);
        for (size_t i = 0; i < text.size(); ++i)
            bytes[8 + (position + i) % size] = text[i];
        uint32_t end = position + uint32_t(text.size());
        memcpy(bytes + 4, &end, 4);
    }
};

TEST_F(Printf, TheBufferIsMadeOncePerDevice)
{
    BuildWithCallback(256);
    zcl_mem *first = nullptr, *second = nullptr;
    ASSERT_EQ(zcl_printf_buffer_get(Context(), &zcl_the_device, &first), ZCL_STATUS_OK);
    ASSERT_EQ(zcl_printf_buffer_get(Context(), &zcl_the_device, &second), ZCL_STATUS_OK);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->size, 256u + 8u);
    EXPECT_EQ(first->internal, 1u) << "no context reference";
    const auto *header = static_cast<const uint32_t *>(zcl_mem_cpu_address(first));
    EXPECT_EQ(header[0], 256u);
    EXPECT_EQ(header[1], 0u);
    // A printf kernel's launch uses the buffer.
    cl_kernel kernel = Ready("k");
    Info(kernel)->flags |= 1u;
    const size_t global = 4;
    ASSERT_EQ(clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, nullptr), CL_SUCCESS);
    Finish();
    ASSERT_EQ(g_built.size(), 1u);
    EXPECT_EQ(g_built[0].uses, 2u) << "the kernel and the printf buffer";
}

TEST_F(Printf, DeliveryInOneCallOrTwoAcrossTheWrap)
{
    BuildWithCallback(256);
    zcl_mem *buffer = nullptr;
    ASSERT_EQ(zcl_printf_buffer_get(Context(), &zcl_the_device, &buffer), ZCL_STATUS_OK);
    zcl_printf_deliver(Context(), &zcl_the_device);
    EXPECT_TRUE(g_printed.empty()) << "nothing written";
    // Kernels' writes one after the other at running positions, and the calls each delivery makes.
    struct Step {
        const char *what;
        uint32_t position;
        std::string text;
        std::vector<PrintfCall> calls;
    } steps[] = {
        {"one call", 0, "hello 1\n", {{"hello 1\n", 1}}},
        {"up to 8 bytes before the end", 8, std::string(240, 'x'), {{std::string(240, 'x'), 1}}},
        {"across the end of the ring", 248, "0123456789abcdef", {{"01234567", 0}, {"89abcdef", 1}}},
        {"up to the end of the ring exactly", 264, std::string(248, 'y'), {{std::string(248, 'y'), 1}}},
    };
    for (const Step &step : steps) {
        g_printed.clear();
        KernelWrites(buffer, step.position, step.text);
        zcl_printf_deliver(Context(), &zcl_the_device);
        ASSERT_EQ(g_printed.size(), step.calls.size()) << step.what;
        for (size_t i = 0; i < step.calls.size(); ++i) {
            EXPECT_EQ(g_printed[i].text, step.calls[i].text) << step.what;
            EXPECT_EQ(g_printed[i].final, step.calls[i].final) << step.what;
        }
    }
}

// A printf kernel's command hands on what the kernel wrote when it completes.
TEST_F(Printf, CompletionDeliversTheText)
{
    BuildWithCallback(256);
    cl_kernel kernel = Ready("k");
    Info(kernel)->flags |= 1u;
    zcl_mem *buffer = nullptr;
    ASSERT_EQ(zcl_printf_buffer_get(Context(), &zcl_the_device, &buffer), ZCL_STATUS_OK);
    KernelWrites(buffer, 0, "from the kernel\n");
    const size_t global = 4;
    cl_event event = nullptr;
    ASSERT_EQ(clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, &event), CL_SUCCESS);
    Finish();
    EXPECT_EQ(clWaitForEvents(1, &event), CL_SUCCESS) << "the launch completed";
    EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
    ASSERT_EQ(g_printed.size(), 1u);
    EXPECT_EQ(g_printed[0].text, "from the kernel\n");
    EXPECT_EQ(g_printed[0].final, 1u);
    // A kernel without printf hands nothing on.
    g_printed.clear();
    KernelWrites(buffer, 16, "more");
    Info(kernel)->flags &= ~1u;
    ASSERT_EQ(clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, nullptr), CL_SUCCESS);
    Finish();
    EXPECT_TRUE(g_printed.empty());
}

// Whatever position a kernel wrote, every read stays inside the ring.
TEST_F(Printf, AnyWrittenPositionReadsInsideTheText)
{
    BuildWithCallback(256);
    zcl_mem *buffer = nullptr;
    ASSERT_EQ(zcl_printf_buffer_get(Context(), &zcl_the_device, &buffer), ZCL_STATUS_OK);
    auto *bytes = static_cast<char *>(zcl_mem_cpu_address(buffer));
    uint32_t previous = 0;
    for (uint32_t position : {0xFFFFFFFFu, 5u, 0x80000000u, 3u, 1000u, 1010u}) {
        g_printed.clear();
        memcpy(bytes + 4, &position, 4);
        bytes[0] = 0x7F; // a size word the kernel side overwrote is not believed
        zcl_printf_deliver(Context(), &zcl_the_device);
        size_t total = 0;
        for (const PrintfCall &call : g_printed)
            total += call.text.size();
        EXPECT_LE(total, 256u) << position;
        EXPECT_EQ(total, std::min<uint32_t>(position - previous, 256u)) << position;
        previous = position;
        if (!g_printed.empty())
            EXPECT_EQ(g_printed.back().final, 1u) << position;
    }
}

} // namespace
