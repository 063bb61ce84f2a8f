// Device-side enqueue on the device model. No shader code runs: the model's job handler plays the kernel side of
// enqueue_kernel, reading the owner payload, the default queue and argument 0 from each job's node and appending
// the records a kernel would to the queue's storage. Argument 0 of every kernel here is a 128-byte script (the
// block context of a child) saying what the job enqueues. The tests check what the driver makes of the records:
// children launched with their parents' completion held back, the cache of block kernels, the owner payload of
// each command, and records that fail on their own without harming anything else.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base_kernel_abi.h"
#include "plat_model.h"
#include "vesk_clcc_shared.h"
#include "zcl_device_enqueue.h"
#include "zcl_device_enqueue_support.h"
#include "zcl_enqueue_kernel.h"
#include "zcl_fake_compiler.h"
#include "zcl_job_template.h"
#include "zcl_kernel.h"
#include "zcl_mem.h"
#include "zcl_runtime.h"
#include "zcl_test_support.h"

namespace
{

using clpomtest::Kernel;

const ::testing::Environment *const kModel = ::testing::AddGlobalTestEnvironment(new DeviceModelEnvironment);
const cl_device_id kDevice = zcl_device_handle(&zcl_the_device);

// The kernels: a parent and two blocks, each reading a script at argument 0 and every implicit uniform; the
// second block takes one local buffer. "plain" reads no owner payload.
const char *const kParent = "parent";
const char *const kBlock = "parent_block_invoke_kernel";
const char *const kLocalBlock = "parent_block_invoke_2_kernel";

// What a script tells the job that reads it: enqueue `fanout` children of block `block` (0: kBlock, 1:
// kLocalBlock), each with this script one level down, while `depth` is above 0. `tag` tells jobs apart.
struct Script {
    uint8_t depth;
    uint8_t fanout;
    uint8_t block;
    uint8_t tag;
};

// One job as the handler saw it.
struct SeenJob {
    uint32_t payload;
    Script script;
    bool root_complete; // the test's root event had completed when the job ran
    zcl_event *owner_event; // the event of the command the payload named while the job ran
};

class DeviceEnqueue : public ::testing::Test
{
  protected:
    // Places in a node, the same for every kernel here (their uniforms begin alike).
    struct Places {
        uint32_t script, default_queue, owner_payload;
    };

    void SetUp() override
    {
        cache_before = zcl_child_kernel_cache_count();
        std::vector<zcltest::FakeKernel> list;
        for (const char *name : {kParent, kBlock})
            list.push_back({zcltest::ScriptedKernel(name, false), {}, "", {}});
        list.push_back({zcltest::ScriptedKernel(kLocalBlock, true), {}, "", {}});
        list.push_back({zcltest::SimpleKernel("plain"), {}, "", {}});
        compiler = std::make_unique<zcltest::FakeCompiler>(std::move(list));
        cl_int error = 1;
        context = clCreateContext(nullptr, 1, &kDevice, Notify, this, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        program = Program();
        ASSERT_NE(program, nullptr);
        queue = clCreateCommandQueueWithProperties(context, kDevice, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        const cl_queue_properties on_device[] = {
            CL_QUEUE_PROPERTIES,
            CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE | CL_QUEUE_ON_DEVICE | CL_QUEUE_ON_DEVICE_DEFAULT, 0};
        device_queue = clCreateCommandQueueWithProperties(context, kDevice, on_device, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        parent = Kernel(kParent);
        ASSERT_NE(parent, nullptr);
        const zcl_binding_list *list_of_places = Info(parent)->main->job_template->bindings;
        ASSERT_NE(list_of_places, nullptr);
        const uint32_t implicit = list_of_places->binding_count;
        places = {zcltest::ValuePlace(list_of_places->entries[0]),
                  zcltest::ValuePlace(list_of_places->entries[implicit + ZCL_IMPLICIT_DEFAULT_QUEUE]),
                  zcltest::ValuePlace(list_of_places->entries[implicit + ZCL_IMPLICIT_OWNER_PAYLOAD])};
        ASSERT_NE(places.script, ZCL_NO_PLACE);
        ASSERT_NE(places.default_queue, ZCL_NO_PLACE);
        ASSERT_NE(places.owner_payload, ZCL_NO_PLACE);
        plat_model_set_job_handler(Handler, this);
    }

    void TearDown() override
    {
        plat_model_set_job_handler(nullptr, nullptr);
        for (cl_mem mem : buffers)
            EXPECT_EQ(clReleaseMemObject(mem), CL_SUCCESS);
        for (cl_kernel kernel : kernels)
            EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
        for (cl_command_queue q : {queue, device_queue})
            if (q)
                EXPECT_EQ(clReleaseCommandQueue(q), CL_SUCCESS);
        if (program)
            EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
        if (context)
            EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
        // Releasing everything after device-side enqueue leaves nothing: no program, kernel or cache slot.
        EXPECT_EQ(compiler->live(), 0) << "every program went";
        EXPECT_EQ(zcl_child_kernel_cache_count(), cache_before);
        compiler.reset();
    }

    cl_program Program()
    {
        cl_int error = 1;
        const char *source = "fake";
        cl_program made = clCreateProgramWithSource(context, 1, &source, nullptr, &error);
        EXPECT_EQ(error, CL_SUCCESS);
        if (made)
            EXPECT_EQ(clBuildProgram(made, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
        return made;
    }

    cl_kernel Kernel(const char *name, cl_program from = nullptr)
    {
        cl_int error = 1;
        cl_kernel kernel = clCreateKernel(from ? from : program, name, &error);
        EXPECT_EQ(error, CL_SUCCESS) << name;
        if (kernel && !from)
            kernels.push_back(kernel);
        return kernel;
    }

    static zcl_kernel_device_info *Info(cl_kernel kernel)
    {
        return reinterpret_cast<zcl_kernel *>(kernel)->device_info[0];
    }

    // A script buffer, set as argument 0 of the kernel.
    void SetScript(cl_kernel kernel, Script script)
    {
        uint8_t bytes[128] = {script.depth, script.fanout, script.block, script.tag};
        cl_int error = 1;
        cl_mem mem = clCreateBuffer(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, sizeof bytes, bytes, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        buffers.push_back(mem);
        ASSERT_EQ(clSetKernelArg(kernel, 0, sizeof mem, &mem), CL_SUCCESS);
    }

    // Launches the kernel over 16 work-items on the host queue.
    cl_event Launch(cl_kernel kernel, cl_command_queue on = nullptr)
    {
        const size_t global = 16;
        cl_event event = nullptr;
        EXPECT_EQ(clEnqueueNDRangeKernel(on ? on : queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, &event),
                  CL_SUCCESS);
        return event;
    }

    // Launches the parent kernel of `program` with a script enqueueing one child, waits for it and releases it.
    void RunParentOf(cl_program program)
    {
        cl_kernel parent = Kernel(kParent, program);
        SetScript(parent, {1, 1, 0, 0});
        cl_event event = Launch(parent);
        EXPECT_EQ(clWaitForEvents(1, &event), CL_SUCCESS);
        EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
        EXPECT_EQ(clReleaseKernel(parent), CL_SUCCESS);
    }

    static cl_int Status(cl_event event)
    {
        cl_int status = 1;
        EXPECT_EQ(clGetEventInfo(event, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status, nullptr),
                  CL_SUCCESS);
        return status;
    }

    // The kernel side of enqueue_kernel: appends a record to the queue storage at `storage` and commits it.
    static void Append(uint32_t storage, const zcl_device_queue_content &record)
    {
        zcl_device_command_queue header;
        ASSERT_EQ(plat_model_gpu_read(storage, &header, 16), 0);
        ASSERT_LE(uint64_t(header.alloc) + sizeof record, header.size) << "the storage is full";
        ASSERT_EQ(plat_model_gpu_write(storage + 16 + header.alloc, &record, sizeof record), 0);
        header.alloc += sizeof record;
        header.commit = header.alloc;
        ASSERT_EQ(plat_model_gpu_write(storage, &header, 12), 0);
    }

    // The record a kernel writes for a block of the script, from the job's payload and queue.
    static zcl_device_queue_content Record(uint32_t storage, uint32_t payload, const Script &script)
    {
        zcl_device_queue_content record = {};
        strcpy(record.name, script.block == 1 ? kLocalBlock : kBlock);
        Script child = {uint8_t(script.depth - 1), script.fanout, script.block, uint8_t(script.tag + 1)};
        memcpy(record.block_context, &child, sizeof child);
        record.ndrange.ndim = 1;
        record.ndrange.global_work_size[0] = 16;
        record.ndrange.global_work_size[1] = record.ndrange.global_work_size[2] = 1;
        record.ndrange.local_work_size[0] = script.block == 1 ? 4 : 0;
        zcl_device_command_queue header;
        EXPECT_EQ(plat_model_gpu_read(storage, &header, 16), 0);
        record.queue = header.queue;
        record.owner_payload = payload;
        record.num_locals = script.block == 1 ? 1 : 0;
        record.locals[0] = script.block == 1 ? 64 : 0;
        return record;
    }

    static uint32_t Handler(const void *, const plat_model_job_header *header, void *user_data)
    {
        auto *self = static_cast<DeviceEnqueue *>(user_data);
        uint32_t script_address = 0, storage = 0, payload = 0;
        plat_model_gpu_read(header->address + self->places.script, &script_address, 4);
        plat_model_gpu_read(header->address + self->places.default_queue, &storage, 4);
        plat_model_gpu_read(header->address + self->places.owner_payload, &payload, 4);
        Script script = {};
        if (script_address)
            plat_model_gpu_read(script_address, &script, sizeof script);
        // The command the payload names, while its job runs.
        zcl_event *owner_event = nullptr;
        if (auto *record = static_cast<zcl_handle_header *>(zcl_live_handle_lookup(payload))) {
            if (record->tag == ZCL_OWNER_RECORD_TAG)
                owner_event = reinterpret_cast<zcl_command *>(reinterpret_cast<char *>(record) -
                                                              offsetof(zcl_command, owner_record))
                                  ->event;
        }
        cl_event root = self->root.load();
        SeenJob seen = {payload, script, root && Status(root) == CL_COMPLETE, owner_event};
        {
            std::lock_guard<std::mutex> hold(self->lock);
            self->seen.push_back(seen);
        }
        if (self->act)
            self->act(storage, payload, script);
        else
            for (uint32_t i = 0; storage && script.depth > 0 && i < script.fanout; ++i)
                Append(storage, Record(storage, payload, script));
        return 1;
    }

    std::vector<SeenJob> Seen()
    {
        std::lock_guard<std::mutex> hold(lock);
        return seen;
    }

    // A parent whose job writes what `act` says completes, with `jobs` jobs run and one Error message that
    // contains `message`.
    void ExpectOneFailingRecord(const char *what, size_t jobs, const char *message)
    {
        SetScript(parent, {1, 1, 0, 1});
        cl_event event = Launch(parent);
        EXPECT_EQ(clWaitForEvents(1, &event), CL_SUCCESS) << what;
        EXPECT_EQ(Status(event), CL_COMPLETE) << what;
        EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
        EXPECT_EQ(Seen().size(), jobs) << what;
        std::vector<std::string> heard = Messages();
        ASSERT_EQ(heard.size(), 1u) << what;
        EXPECT_NE(heard[0].find(message), std::string::npos) << what << ": " << heard[0];
    }

    // Forgets the jobs and messages seen so far.
    void Forget()
    {
        std::lock_guard<std::mutex> hold(lock);
        seen.clear();
        messages.clear();
    }

    std::vector<std::string> Messages()
    {
        std::lock_guard<std::mutex> hold(lock);
        return messages;
    }

    static void CL_CALLBACK Notify(const char *message, const void *, size_t, void *user_data)
    {
        auto *self = static_cast<DeviceEnqueue *>(user_data);
        std::lock_guard<std::mutex> hold(self->lock);
        self->messages.push_back(message);
    }

    std::unique_ptr<zcltest::FakeCompiler> compiler;
    uint32_t cache_before = 0;
    cl_context context = nullptr;
    cl_program program = nullptr;
    cl_command_queue queue = nullptr, device_queue = nullptr;
    cl_kernel parent = nullptr;
    std::vector<cl_kernel> kernels;
    std::vector<cl_mem> buffers;
    Places places = {};
    std::atomic<cl_event> root{nullptr};
    // Replaces the script's records: what a job writes, from the storage address, its payload and its script.
    std::function<void(uint32_t, uint32_t, const Script &)> act;
    std::mutex lock;
    std::vector<SeenJob> seen;
    std::vector<std::string> messages;
};

// Launches of one kernel from four threads: every job reads a payload naming its own command, never a command of
// another thread's launch, and once the commands are gone their payloads name nothing.
TEST_F(DeviceEnqueue, EveryLaunchNamesItsOwnCommand)
{
    SetScript(parent, {0, 0, 0, 0});
    const char *setting = getenv("VESK_LAUNCH_THREAD_ROUNDS");
    const int rounds = setting ? atoi(setting) : 50;
    std::vector<std::vector<cl_event>> events(4);
    std::vector<std::thread> threads;
    for (auto &mine : events)
        threads.emplace_back([&, rounds] {
            for (int i = 0; i < rounds; ++i)
                mine.push_back(Launch(parent));
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(clFinish(queue), CL_SUCCESS);
    std::multiset<zcl_event *> named;
    std::set<uint32_t> payloads;
    for (const SeenJob &job : Seen()) {
        named.insert(job.owner_event);
        payloads.insert(job.payload);
    }
    size_t launched = 0;
    for (auto &mine : events)
        for (cl_event event : mine) {
            ++launched;
            EXPECT_EQ(named.count(reinterpret_cast<zcl_event *>(event)), 1u) << "each launch's job names it once";
            EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
        }
    EXPECT_EQ(named.size(), launched);
    EXPECT_EQ(named.count(nullptr), 0u) << "no job read a payload naming nothing";
    for (uint32_t payload : payloads)
        EXPECT_EQ(zcl_live_handle_lookup(payload), nullptr) << "a finished command's payload names nothing";
    EXPECT_EQ(Messages().size(), 0u);
}

// Every job of a launch's chain (a range split into two jobs by its remainder) carries the same payload, naming
// the launch's command.
TEST_F(DeviceEnqueue, EveryJobOfAChainCarriesItsPayload)
{
    SetScript(parent, {0, 0, 0, 0});
    const size_t global = 10, local = 4;
    cl_event event = nullptr;
    ASSERT_EQ(clEnqueueNDRangeKernel(queue, parent, 1, nullptr, &global, &local, 0, nullptr, &event), CL_SUCCESS);
    EXPECT_EQ(clWaitForEvents(1, &event), CL_SUCCESS);
    std::vector<SeenJob> jobs = Seen();
    ASSERT_EQ(jobs.size(), 2u);
    for (const SeenJob &job : jobs) {
        EXPECT_EQ(job.payload, jobs[0].payload);
        EXPECT_EQ(job.owner_event, reinterpret_cast<zcl_event *>(event));
    }
    EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
}

// With the table of live handles full, a launch of a kernel that reads its owner payload answers
// CL_OUT_OF_RESOURCES and leaves nothing; one that reads none launches. Freed handles let launches go again.
TEST_F(DeviceEnqueue, AFullHandleTableAnswersOutOfResources)
{
    SetScript(parent, {0, 0, 0, 0});
    cl_kernel plain = Kernel("plain");
    const cl_int n = 1;
    ASSERT_EQ(clSetKernelArg(plain, 0, sizeof n, &n), CL_SUCCESS);
    static int dummy;
    std::vector<uint32_t> held;
    for (uint32_t handle; (handle = zcl_live_handle_register(&dummy)) != 0;)
        held.push_back(handle);
    ASSERT_GT(held.size(), 1000u);
    const size_t global = 16;
    cl_event event = nullptr;
    EXPECT_EQ(clEnqueueNDRangeKernel(queue, parent, 1, nullptr, &global, nullptr, 0, nullptr, &event),
              CL_OUT_OF_RESOURCES);
    EXPECT_EQ(event, nullptr);
    EXPECT_EQ(clEnqueueNDRangeKernel(queue, plain, 1, nullptr, &global, nullptr, 0, nullptr, nullptr), CL_SUCCESS);
    for (uint32_t handle : held)
        zcl_live_handle_release(handle);
    event = Launch(parent);
    EXPECT_EQ(clWaitForEvents(1, &event), CL_SUCCESS);
    EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
    EXPECT_EQ(clFinish(queue), CL_SUCCESS);
    EXPECT_EQ(Info(parent)->main->job_template->pool_count, 2u) << "the refused launch gave its descriptor back";
}

// A parent's event completes (its status and its CL_COMPLETE callback) only after its children and grandchildren
// have; a command after it on the in-order queue runs after all of them.
TEST_F(DeviceEnqueue, ParentsCompleteAfterTheirChildrenAndGrandchildren)
{
    SetScript(parent, {2, 2, 0, 10});
    cl_kernel successor = Kernel(kParent);
    SetScript(successor, {0, 0, 0, 99});
    cl_event event = Launch(parent);
    root = event;
    // The event's CL_COMPLETE callback hears of the parent once its whole tree has run.
    struct Heard {
        std::function<size_t()> count;
        std::promise<size_t> jobs;
    } heard{[this] { return Seen().size(); }, {}};
    std::future<size_t> jobs_when_complete = heard.jobs.get_future();
    ASSERT_EQ(clSetEventCallback(
                  event, CL_COMPLETE,
                  [](cl_event, cl_int, void *data) {
                      auto *h = static_cast<Heard *>(data);
                      h->jobs.set_value(h->count());
                  },
                  &heard),
              CL_SUCCESS);
    cl_event after = Launch(successor);
    EXPECT_EQ(clWaitForEvents(1, &event), CL_SUCCESS);
    EXPECT_GE(jobs_when_complete.get(), 1u + 2u + 4u) << "the callback came after every descendant ran";
    EXPECT_EQ(clFinish(queue), CL_SUCCESS);
    std::vector<SeenJob> jobs = Seen();
    ASSERT_EQ(jobs.size(), 1u + 2u + 4u + 1u) << "the parent, two children, four grandchildren, the successor";
    std::map<uint8_t, int> by_tag;
    for (size_t i = 0; i < jobs.size(); ++i) {
        ++by_tag[jobs[i].script.tag];
        if (jobs[i].script.tag != 99)
            EXPECT_FALSE(jobs[i].root_complete) << "job " << i << " ran after the parent had completed";
    }
    EXPECT_EQ(by_tag[10], 1);
    EXPECT_EQ(by_tag[11], 2);
    EXPECT_EQ(by_tag[12], 4);
    EXPECT_EQ(jobs.back().script.tag, 99) << "the successor ran last";
    EXPECT_TRUE(jobs.back().root_complete) << "and after the parent completed";
    EXPECT_EQ(Status(event), CL_COMPLETE);
    EXPECT_EQ(Status(after), CL_COMPLETE);
    for (cl_event e : {event, after})
        EXPECT_EQ(clReleaseEvent(e), CL_SUCCESS);
    EXPECT_EQ(Messages().size(), 0u);
}

// Two records naming one block make its kernel once: the cache keeps one kernel per block and program, with local
// sizes set for the block that takes them. A second program's blocks have kernels of their own, and releasing
// a program empties its slots (the tear-down finds every program gone).
TEST_F(DeviceEnqueue, BlockKernelsAreMadeOncePerProgramAndForgottenWithIt)
{
    SetScript(parent, {1, 2, 0, 0});
    cl_event event = Launch(parent);
    EXPECT_EQ(clWaitForEvents(1, &event), CL_SUCCESS);
    EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
    EXPECT_EQ(Seen().size(), 3u);
    EXPECT_EQ(zcl_child_kernel_cache_count(), cache_before + 1) << "one kernel for the block used twice";
    SetScript(parent, {1, 3, 1, 0});
    event = Launch(parent);
    EXPECT_EQ(clWaitForEvents(1, &event), CL_SUCCESS);
    EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
    EXPECT_EQ(Seen().size(), 3u + 4u) << "the block with a local buffer launched three times";
    EXPECT_EQ(zcl_child_kernel_cache_count(), cache_before + 2);
    // Another program of the context: its own kernels, forgotten when it goes.
    cl_program other = Program();
    cl_kernel other_parent = Kernel(kParent, other);
    SetScript(other_parent, {1, 1, 0, 0});
    event = Launch(other_parent);
    EXPECT_EQ(clWaitForEvents(1, &event), CL_SUCCESS);
    EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
    EXPECT_EQ(zcl_child_kernel_cache_count(), cache_before + 3);
    EXPECT_EQ(clReleaseKernel(other_parent), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(other), CL_SUCCESS);
    EXPECT_EQ(zcl_child_kernel_cache_count(), cache_before + 2) << "the released program's slot is empty";
    EXPECT_EQ(Messages().size(), 0u);
}

// A program whose block kernels the cache keeps builds again once the application's kernels are gone, and its
// blocks launch afterwards with kernels of the new build.
TEST_F(DeviceEnqueue, CachedBlockKernelsGiveWayToARebuild)
{
    cl_program other = Program();
    for (int build = 0; build < 2; ++build) {
        if (build)
            EXPECT_EQ(clBuildProgram(other, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS)
                << "no kernel of the application is attached";
        RunParentOf(other);
        EXPECT_EQ(zcl_child_kernel_cache_count(), cache_before + 1);
    }
    EXPECT_EQ(Seen().size(), 4u) << "each build's parent and child";
    EXPECT_EQ(clReleaseProgram(other), CL_SUCCESS);
    EXPECT_EQ(Messages().size(), 0u);
}

// With all 16 slots of the cache taken, a block of one more program still launches, with a kernel of its own
// that goes with the launch; releasing the programs frees their slots.
TEST_F(DeviceEnqueue, AFullCacheLaunchesUncachedKernels)
{
    std::vector<cl_program> others;
    auto launch_from_new_program = [&] {
        cl_program other = Program();
        others.push_back(other);
        RunParentOf(other);
    };
    while (zcl_child_kernel_cache_count() < ZCL_CHILD_KERNEL_CACHE_SLOTS && others.size() < 64)
        launch_from_new_program();
    ASSERT_EQ(zcl_child_kernel_cache_count(), uint32_t(ZCL_CHILD_KERNEL_CACHE_SLOTS));
    const size_t jobs = Seen().size();
    launch_from_new_program();
    EXPECT_EQ(Seen().size(), jobs + 2) << "the parent and its uncached child";
    EXPECT_EQ(zcl_child_kernel_cache_count(), uint32_t(ZCL_CHILD_KERNEL_CACHE_SLOTS));
    EXPECT_EQ(Messages().size(), 0u);
    // The uncached kernel held its program only while its child ran: that program goes at its release (the
    // tear-down finds no program left) without touching the cache.
    EXPECT_EQ(clReleaseProgram(others.back()), CL_SUCCESS);
    others.pop_back();
    EXPECT_EQ(zcl_child_kernel_cache_count(), uint32_t(ZCL_CHILD_KERNEL_CACHE_SLOTS));
    for (cl_program other : others)
        EXPECT_EQ(clReleaseProgram(other), CL_SUCCESS);
    EXPECT_EQ(zcl_child_kernel_cache_count(), cache_before);
}

// Every bad record fails alone: it launches nothing, the context hears an Error message naming what was wrong,
// the parent completes, and a good record after it still launches.
TEST_F(DeviceEnqueue, BadRecordsFailAloneAndTheParentCompletes)
{
    using Edit = std::function<void(zcl_device_queue_content &, uint32_t storage)>;
    struct Case {
        const char *what;
        Edit edit;
        const char *message; // a part of the Error message
    };
    const Case cases[] = {
        {"a name without its NUL", [](zcl_device_queue_content &r, uint32_t) { memset(r.name, 'k', 128); },
         "not terminated"},
        {"four local sizes", [](zcl_device_queue_content &r, uint32_t) { r.num_locals = 4; }, "more than 3"},
        {"local sizes where the kernel takes none", [](zcl_device_queue_content &r, uint32_t) { r.num_locals = 1; r.locals[0] = 16; },
         "do not match"},
        {"no local size for the block that takes one",
         [](zcl_device_queue_content &r, uint32_t) { strcpy(r.name, kLocalBlock); }, "do not match"},
        {"a local size of 0",
         [](zcl_device_queue_content &r, uint32_t) { strcpy(r.name, kLocalBlock); r.num_locals = 1; },
         "do not match"},
        {"0 dimensions", [](zcl_device_queue_content &r, uint32_t) { r.ndrange.ndim = 0; }, "range"},
        {"4 dimensions", [](zcl_device_queue_content &r, uint32_t) { r.ndrange.ndim = 4; }, "range"},
        {"a global size of 0", [](zcl_device_queue_content &r, uint32_t) { r.ndrange.global_work_size[0] = 0; },
         "range"},
        {"a local size above the global one",
         [](zcl_device_queue_content &r, uint32_t) { r.ndrange.local_work_size[0] = 32; }, "range"},
        {"local sizes given for some dimensions only",
         [](zcl_device_queue_content &r, uint32_t) {
             r.ndrange.ndim = 2;
             r.ndrange.global_work_size[1] = 4;
             r.ndrange.local_work_size[0] = 4;
         },
         "range"},
        {"an offset running past 32 bits",
         [](zcl_device_queue_content &r, uint32_t) { r.ndrange.global_work_offset[0] = 0xFFFFFFF8u; },
         "launch of a record failed"},
        {"a kernel its program does not have", [](zcl_device_queue_content &r, uint32_t) { strcpy(r.name, "nothing"); },
         "does not have"},
        {"an empty name", [](zcl_device_queue_content &r, uint32_t) { r.name[0] = 0; }, "does not have"},
        {"another queue's handle", [](zcl_device_queue_content &r, uint32_t) { r.queue += 0x10000; },
         "no on-device queue"},
        {"no owner", [](zcl_device_queue_content &r, uint32_t) { r.owner_payload = 0; }, "no running kernel"},
        {"the queue's handle as owner",
         [](zcl_device_queue_content &r, uint32_t) { r.owner_payload = r.queue; }, "no running kernel"},
        {"a stale owner handle", [](zcl_device_queue_content &r, uint32_t) { r.owner_payload += 0x10000; },
         "no running kernel"},
    };
    for (const Case &c : cases) {
        Forget();
        act = [&](uint32_t storage, uint32_t payload, const Script &script) {
            if (script.tag != 1)
                return;
            zcl_device_queue_content bad = Record(storage, payload, {1, 1, 0, 1});
            c.edit(bad, storage);
            Append(storage, bad);
            Append(storage, Record(storage, payload, {1, 1, 0, 1}));
        };
        ExpectOneFailingRecord(c.what, 2, c.message); // the parent and the good record's child
    }
}

// A queue header whose committed index the storage cannot hold whole records up to: what it claims is dropped
// with an Error message, and the parent completes. Each case on a new default queue.
TEST_F(DeviceEnqueue, CommittedIndicesOutsideTheStorageAreDropped)
{
    struct Case {
        const char *what;
        std::function<void(zcl_device_command_queue &)> edit;
    } cases[] = {
        {"commit inside a record", [](zcl_device_command_queue &h) { h.commit = h.alloc + 100; }},
        {"commit beyond the size", [](zcl_device_command_queue &h) { h.commit = h.size + 328; }},
        {"a size beyond the storage",
         [](zcl_device_command_queue &h) {
             h.size = 0xFFFFFFF0u;
             h.commit = 0xFFFFFF00u;
         }},
        {"commit wrapped below its records", [](zcl_device_command_queue &h) { h.commit = 0xFFFFFFFFu; }},
    };
    const cl_queue_properties on_device[] = {
        CL_QUEUE_PROPERTIES, CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE | CL_QUEUE_ON_DEVICE | CL_QUEUE_ON_DEVICE_DEFAULT,
        0};
    for (const Case &c : cases) {
        EXPECT_EQ(clReleaseCommandQueue(device_queue), CL_SUCCESS);
        cl_int error = 1;
        device_queue = clCreateCommandQueueWithProperties(context, kDevice, on_device, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        Forget();
        act = [&](uint32_t storage, uint32_t payload, const Script &) {
            Append(storage, Record(storage, payload, {1, 1, 0, 1}));
            zcl_device_command_queue header;
            plat_model_gpu_read(storage, &header, 16);
            c.edit(header);
            plat_model_gpu_write(storage, &header, 12);
        };
        ExpectOneFailingRecord(c.what, 1, "committed records"); // nothing launched
    }
}

} // namespace

namespace
{

// The handles the table can still give out (it is given back at once).
size_t FreeHandles()
{
    static int dummy;
    std::vector<uint32_t> held;
    for (uint32_t handle; (handle = zcl_live_handle_register(&dummy)) != 0;)
        held.push_back(handle);
    for (uint32_t handle : held)
        zcl_live_handle_release(handle);
    return held.size();
}

// A failure injected at each step of a launch that enqueues children leaves the kernel's pool, its references and
// the handle table as they were; the launch that meets no failure runs with its children.
TEST_F(DeviceEnqueue, EveryLaunchFailurePointLeavesPoolsAndHandles)
{
    SetScript(parent, {1, 1, 0, 0});
    zcl_job_template *job_template = Info(parent)->main->job_template;
    const uint32_t pool = job_template->pool_count;
    const size_t handles = FreeHandles();
    uint64_t points = FailEachPointInTurn([&](uint64_t) {
        const size_t global = 16;
        cl_event event = nullptr;
        bool ok = clEnqueueNDRangeKernel(queue, parent, 1, nullptr, &global, nullptr, 0, nullptr, &event) ==
                  CL_SUCCESS;
        if (event) {
            EXPECT_EQ(clWaitForEvents(1, &event), CL_SUCCESS);
            EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
        }
        return ok;
    });
    EXPECT_GT(points, 2u);
    EXPECT_EQ(clFinish(queue), CL_SUCCESS);
    EXPECT_EQ(job_template->pool_count, pool);
    EXPECT_EQ(FreeHandles(), handles) << "no owner handle left behind";
    EXPECT_GE(Seen().size(), 2u) << "the last launch ran with its child";
    cl_uint count = 0;
    EXPECT_EQ(clGetKernelInfo(parent, CL_KERNEL_REFERENCE_COUNT, sizeof count, &count, nullptr), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
}

// Cycles of a kernel made, launched with children and grandchildren, and released leave the process's threads and
// descriptors, the model's regions and mappings, the handle table and the cache as they were
// (VESK_LAUNCH_CYCLES cycles, 1,000 by default).
TEST_F(DeviceEnqueue, LaunchCyclesLeaveNothingBehind)
{
    const char *setting = getenv("VESK_LAUNCH_CYCLES");
    const int cycles = setting ? atoi(setting) : 1000;
    uint8_t bytes[128] = {2, 1, 0, 0};
    cl_int error = 1;
    cl_mem script = clCreateBuffer(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, sizeof bytes, bytes, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    buffers.push_back(script);
    auto cycle = [&] {
        cl_kernel kernel = Kernel(kParent, program);
        EXPECT_EQ(clSetKernelArg(kernel, 0, sizeof script, &script), CL_SUCCESS);
        cl_event event = Launch(kernel);
        EXPECT_EQ(clWaitForEvents(1, &event), CL_SUCCESS);
        EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
        EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    };
    cycle(); // the slabs keep the pages of their first records, the cache its block kernel
    EXPECT_EQ(clFinish(queue), CL_SUCCESS);
    const ProcessFootprint before = ProcessFootprint::Take();
    const size_t handles = FreeHandles();
    const uint32_t cached = zcl_child_kernel_cache_count();
    for (int i = 0; i < cycles; ++i)
        cycle();
    EXPECT_EQ(clFinish(queue), CL_SUCCESS);
    before.ExpectUnchanged();
    EXPECT_EQ(FreeHandles(), handles);
    EXPECT_EQ(zcl_child_kernel_cache_count(), cached);
    EXPECT_EQ(Seen().size(), size_t(3 * (cycles + 1))) << "each cycle ran a parent, a child and a grandchild";
    EXPECT_EQ(Messages().size(), 0u);
}

// Device-side enqueue on one program while another program of the context is built, used for device-side enqueue
// and released, over and over from a second thread: the release forgets its block kernels while records of the
// first program are launched (run under ThreadSanitizer in CI).
TEST_F(DeviceEnqueue, DeviceEnqueueAgainstProgramRelease)
{
    const char *setting = getenv("VESK_LAUNCH_THREAD_ROUNDS");
    const int rounds = setting ? atoi(setting) : 50;
    SetScript(parent, {1, 2, 0, 0});
    std::atomic<int> failures{0};
    std::thread releaser([&] {
        for (int i = 0; i < rounds; ++i) {
            cl_program other = Program();
            cl_kernel other_parent = other ? Kernel(kParent, other) : nullptr;
            if (!other_parent) {
                failures.fetch_add(1);
                break;
            }
            uint8_t bytes[128] = {1, 1, uint8_t(i & 1), 0};
            cl_int error = 1;
            cl_mem mem = clCreateBuffer(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, sizeof bytes, bytes, &error);
            if (clSetKernelArg(other_parent, 0, sizeof mem, &mem) != CL_SUCCESS)
                failures.fetch_add(1);
            const size_t global = 16;
            cl_event event = nullptr;
            if (clEnqueueNDRangeKernel(queue, other_parent, 1, nullptr, &global, nullptr, 0, nullptr, &event) !=
                    CL_SUCCESS ||
                clWaitForEvents(1, &event) != CL_SUCCESS)
                failures.fetch_add(1);
            if (event)
                clReleaseEvent(event);
            clReleaseMemObject(mem);
            clReleaseKernel(other_parent);
            clReleaseProgram(other);
        }
    });
    for (int i = 0; i < rounds; ++i) {
        cl_event event = Launch(parent);
        if (clWaitForEvents(1, &event) != CL_SUCCESS)
            failures.fetch_add(1);
        EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
    }
    releaser.join();
    EXPECT_EQ(clFinish(queue), CL_SUCCESS);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(zcl_child_kernel_cache_count(), cache_before + 1) << "only the fixture's program keeps a block kernel";
    EXPECT_EQ(Seen().size(), size_t(3 * rounds + 2 * rounds));
    EXPECT_EQ(Messages().size(), 0u);
}

} // namespace
