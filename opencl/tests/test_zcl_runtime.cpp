// The runtime behind contexts, queues, events and samplers, seen from inside: start-up and creation failures
// leave nothing behind, the compiler context and the adapter live exactly as long as their users, event statuses
// translate with their names, sampler states are the GPU's bytes, and nothing grows over many cycles.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cctx_context.h"
#include "cdbg_failure.h"
#include "zcl_cmar_adapter.h"
#include "zcl_device_context.h"
#include "zcl_opencl_context.h"
#include "zcl_runtime.h"
#include "zcl_test_support.h"

namespace
{

// Registration happens during static initialization, before main runs the tests, so the
// environment is set up ahead of the first test. GoogleTest takes ownership of the object and
// deletes it, so nothing here may delete it through this pointer.
const ::testing::Environment *const kModel = ::testing::AddGlobalTestEnvironment(new DeviceModelEnvironment);
const cl_device_id kDevice = zcl_device_handle(&zcl_the_device);

// What the process holds that a failed start-up or creation must give back.
struct Holdings {
    // Every field is compared for equality, not as an upper limit, so a reference dropped once too
    // often is noticed just like one that was leaked.
    uint64_t regions, mappings;
    unsigned devices;
    // The default context's count includes the reference Now() takes to read it. Each snapshot
    // carries that same extra one, so it cancels out when two of them are compared.
    uint32_t default_refs, adapter_refs, compiler_users;

    // The memory-report thread borrows a reference on a context for a moment after memory changed hands, and a
    // context it held last goes on that thread: holdings are read while it holds none, the baseline too.
    static Holdings Now()
    {
        // A snapshot counts only if the report thread holds nothing both before and after the
        // figures are read, and its counter has not moved in between. Checking the held count
        // alone would miss a borrow that began and ended during the reading; the changed counter
        // reveals it, and the figures are taken again.
        for (;;) {
            uint32_t asked = 0, asked_after = 0;
            if (cctx_memory_report_references(&asked) != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            plat_model_memory_stats stats;
            plat_model_memory_stats_get(&stats);
            cctx_context *ctx = cctx_get_default();
            Holdings h{stats.regions,
                       stats.mappings,
                       plat_model_open_devices(),
                       cutils_refcount_get(&ctx->refcount),
                       __atomic_load_n(&zcl_cmar_adapter_get()->refcount, __ATOMIC_ACQUIRE),
                       ctx->opencl.compiler_users};
            // The reference is given back before the second check, so a rejected round leaves none
            // behind and the loop can repeat any number of times without raising the count it
            // measures.
            cctx_release(ctx);
            if (cctx_memory_report_references(&asked_after) == 0 && asked_after == asked)
                return h;
        }
    }
    // What a failure left behind never settles, and the test runs into its time limit.
    static bool SettlesAt(const Holdings &expected)
    {
        // Release can finish on another thread, so a single comparison could fail for a correct
        // run. The function has no false result: a mismatch that stays shows up as a hang, not as
        // a failed expectation.
        while (!(Now() == expected))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    bool operator==(const Holdings &o) const
    {
        return regions == o.regions && mappings == o.mappings && devices == o.devices &&
               default_refs == o.default_refs && adapter_refs == o.adapter_refs && compiler_users == o.compiler_users;
    }
};

std::ostream &operator<<(std::ostream &out, const Holdings &h)
{
    return out << "regions " << h.regions << ", mappings " << h.mappings << ", devices " << h.devices
               << ", default refs " << h.default_refs << ", adapter refs " << h.adapter_refs << ", compiler users "
               << h.compiler_users;
}

class ZclRuntime : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The default context exists before the baseline is taken, as the debug start-up the simulation needs.
        cctx_context *ctx = cctx_get_default();
        ASSERT_NE(ctx, nullptr);
        cctx_release(ctx);
    }
};

TEST_F(ZclRuntime, EachOpenCLStartupStageFailureLeavesNothing)
{
    Holdings before = Holdings::Now();
    // The callback's result reports how the attempt went: false when the failure at this point
    // stopped the creation, true when it got through. The number of points that comes back is
    // checked below, so that a run in which hardly anything was made to fail does not pass
    // unnoticed.
    uint64_t points = FailEachPointInTurn([&](uint64_t point) {
        cctx_context *ctx = cctx_new();
        if (!ctx)
            return false;
        // A context that is handed out must have completed all its stages. A failed stage has to
        // surface as a null context, never as one that is only partly started.
        EXPECT_EQ(ctx->opencl.stages_done, uint32_t(ZCL_OPENCL_STAGES)) << point;
        cctx_release(ctx);
        return true;
    });
    // Every allocating stage, and the two executors of the adapter, can fail.
    EXPECT_GE(points, 14u);
    EXPECT_TRUE(Holdings::SettlesAt(before)) << Holdings::Now();
}

TEST_F(ZclRuntime, EachContextCreationStepFailureLeavesNothing)
{
    Holdings before = Holdings::Now();
    uint64_t points = FailEachPointInTurn([&](uint64_t point) {
        // The start value 1 is neither CL_SUCCESS nor an OpenCL error, which are negative. If a
        // successful creation forgot to write the error, the comparison below would see a context
        // together with a non-zero error and fail.
        cl_int error = 1;
        cl_context context = clCreateContext(nullptr, 1, &kDevice, nullptr, nullptr, &error);
        EXPECT_EQ(context == nullptr, error != CL_SUCCESS) << point;
        if (!context) {
            // Holdings are checked after each failed attempt and not just at the end, so a leak is
            // tied to the step that caused it and cannot be carried into the next attempt.
            EXPECT_TRUE(Holdings::SettlesAt(before)) << "failure point " << point << ": " << Holdings::Now();
            return false;
        }
        EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
        return true;
    });
    // Device check, record, mutexes, linear allocator, compiler context, device state with its heaps and mutex.
    EXPECT_GE(points, 10u);
    EXPECT_TRUE(Holdings::SettlesAt(before)) << Holdings::Now();
}

TEST_F(ZclRuntime, QueueEventAndSamplerCreationFailuresLeaveNothing)
{
    cl_context context = clCreateContext(nullptr, 1, &kDevice, nullptr, nullptr, nullptr);
    ASSERT_NE(context, nullptr);
    // The baseline is taken with the context alive, because it serves all four failure loops and
    // is released only after the final comparison. Taking it earlier would count the context
    // itself as a leak.
    Holdings before = Holdings::Now();
    const cl_queue_properties profiling[] = {CL_QUEUE_PROPERTIES, CL_QUEUE_PROFILING_ENABLE, 0};
    FailEachPointInTurn([&](uint64_t) {
        cl_int error = 1;
        cl_command_queue queue = clCreateCommandQueueWithProperties(context, kDevice, profiling, &error);
        if (!queue)
            return false;
        clReleaseCommandQueue(queue);
        return true;
    });
    FailEachPointInTurn([&](uint64_t) {
        cl_event event = clCreateUserEvent(context, nullptr);
        if (!event)
            return false;
        clReleaseEvent(event);
        return true;
    });
    FailEachPointInTurn([&](uint64_t) {
        cl_sampler sampler = clCreateSampler(context, CL_TRUE, CL_ADDRESS_REPEAT, CL_FILTER_LINEAR, nullptr);
        if (!sampler)
            return false;
        clReleaseSampler(sampler);
        return true;
    });
    // The queue and the gate are made outside the failure loop, so the failures injected below hit
    // only the steps of enqueuing a marker.
    cl_command_queue queue = clCreateCommandQueue(context, kDevice, 0, nullptr);
    cl_event gate = clCreateUserEvent(context, nullptr);
    FailEachPointInTurn([&](uint64_t) {
        // The same unfinished event is listed twice, so an enqueue that fails midway must give
        // back what it took for both entries. As the gate is still closed, a marker that succeeds
        // stays pending even after its event is released.
        cl_event waits[2] = {gate, gate};
        cl_event marker = nullptr;
        cl_int error = clEnqueueMarkerWithWaitList(queue, 2, waits, &marker);
        EXPECT_EQ(marker == nullptr, error != CL_SUCCESS);
        if (!marker)
            return false;
        clReleaseEvent(marker);
        return true;
    });
    // The gate must open before clFinish: the marker enqueued above waits for it, and clFinish
    // would otherwise block forever.
    EXPECT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
    EXPECT_EQ(clFinish(queue), CL_SUCCESS);
    clReleaseEvent(gate);
    clReleaseCommandQueue(queue);
    EXPECT_TRUE(Holdings::SettlesAt(before)) << Holdings::Now();
    clReleaseContext(context);
}

TEST_F(ZclRuntime, ConcurrentFirstContextsShareOneCompilerContext)
{
    // This reference is kept until the end of the test because state points into the context and
    // is read after every OpenCL context is gone.
    cctx_context *ctx = cctx_get_default();
    opencl_context *state = &ctx->opencl;
    // The test needs to start with no OpenCL context alive. One left over from an earlier test
    // would already have made the compiler context, and the race for the first creation would not
    // take place.
    ASSERT_EQ(state->compiler_users, 0u);
    ASSERT_EQ(state->compiler, nullptr);
    constexpr int kThreads = 8;
    std::vector<cl_context> contexts(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // Each thread announces itself and spins until all eight have arrived, so the
            // creations start as close together as possible. Without this, the first thread could
            // finish before the last one starts, and the calls would never compete.
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            // The vector already has its full size and each thread writes only its own element, so
            // no lock is needed. The joins below make these writes visible to the main thread.
            contexts[i] = clCreateContext(nullptr, 1, &kDevice, nullptr, nullptr, nullptr);
        });
    for (std::thread &t : threads)
        t.join();
    clcc_context_rec *first = state->compiler;
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(state->compiler_users, uint32_t(kThreads));
    for (cl_context context : contexts) {
        ASSERT_NE(context, nullptr);
        // The check comes before the release, so even in the last round, with one user left, the
        // compiler context must still be there. The eight releases then take the user count from 8
        // to 0.
        EXPECT_EQ(state->compiler, first) << "one compiler context for every context";
        EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    }
    EXPECT_EQ(state->compiler, nullptr) << "the last release destroys it";
    EXPECT_EQ(state->compiler_users, 0u);
    cl_context again = clCreateContext(nullptr, 1, &kDevice, nullptr, nullptr, nullptr);
    EXPECT_NE(state->compiler, nullptr) << "a new context makes it again";
    clReleaseContext(again);
    cctx_release(ctx);
}

TEST_F(ZclRuntime, OneAdapterWhileAnyOpenCLPartLives)
{
    zcl_cmar_adapter *adapter = zcl_cmar_adapter_get();
    ASSERT_NE(adapter, nullptr);
    // Counts are measured relative to this value, since the default context and others may already
    // hold references. Asking for the adapter does not add one: the check in the loop calls the
    // getter again and still expects one more per context.
    uint32_t refs = adapter->refcount;
    std::vector<cctx_context *> contexts;
    for (int i = 0; i < 3; ++i) {
        contexts.push_back(cctx_new());
        ASSERT_NE(contexts.back(), nullptr);
        EXPECT_EQ(zcl_cmar_adapter_get(), adapter);
        EXPECT_EQ(adapter->refcount, refs + i + 1);
        EXPECT_NE(contexts.back()->opencl.host_executor, nullptr);
        EXPECT_NE(contexts.back()->opencl.device_executors[0], nullptr);
    }
    cl_context context = clCreateContext(nullptr, 1, &kDevice, nullptr, nullptr, nullptr);
    cl_command_queue queue = clCreateCommandQueue(context, kDevice, 0, nullptr);
    cl_event event = clCreateUserEvent(context, nullptr);
    // Three common contexts, one queue and one event make five. The OpenCL context itself adds no
    // reference of its own.
    EXPECT_EQ(adapter->refcount, refs + 5) << "a reference per queue and per event";
    // The common contexts go first while the queue and the event still live, so the adapter has to
    // survive on the references of the remaining objects.
    for (cctx_context *ctx : contexts)
        cctx_release(ctx);
    clReleaseEvent(event);
    clReleaseCommandQueue(queue);
    clReleaseContext(context);
    EXPECT_EQ(zcl_cmar_adapter_get(), adapter);
    // A common context the memory-report thread borrowed ends on that thread, a moment later.
    while (__atomic_load_n(&adapter->refcount, __ATOMIC_ACQUIRE) != refs)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// ---- Commands -----------------------------------------------------------------------------------------------------

struct HostWork {
    // The counter is atomic because the work runs on a worker thread while the test reads it. The
    // result is a plain int, so it may be changed only while no command is pending; the submission
    // then passes it on to the worker.
    std::atomic<int> runs{0};
    int result = 0;
};
// The work function receives nothing but the command, so the test shares its state with it through
// this global. A test that uses it must set both fields before it submits.
HostWork host_work;

int RunHostWork(zcl_command *)
{
    host_work.runs.fetch_add(1);
    return host_work.result;
}

// A command whose use list holds `objects` and whose work is RunHostWork, submitted on the queue.
cl_event SubmitHostCommand(cl_command_queue queue, std::vector<zcl_object_header *> objects, cl_int *error)
{
    zcl_command_queue *q = reinterpret_cast<zcl_command_queue *>(queue);
    zcl_command *command = nullptr;
    // The use list gets exactly as many slots as there are objects, so adding them below cannot
    // run out of space. An empty list is allowed and gives a command that holds nothing.
    zcl_status status = zcl_command_alloc(q->header.owner, nullptr, uint32_t(objects.size()), &command);
    EXPECT_EQ(status, ZCL_STATUS_OK);
    for (zcl_object_header *object : objects) {
        zcl_mem_use use = {object, nullptr, 3, 0, 0, 0, 0, 0};
        EXPECT_EQ(zcl_command_add_use(command, &use), ZCL_STATUS_OK);
    }
    // References are taken before the command is submitted, so the objects cannot disappear while
    // it waits in the queue. If one of them is already dead, the call undoes what it took, and
    // only the command's pin remains to be deleted.
    if (!zcl_command_acquire_uses(command)) {
        cmem_hmem_linear_pin_delete(command->pin);
        *error = CL_INVALID_KERNEL_ARGS;
        return nullptr;
    }
    command->work = RunHostWork;
    cl_event event = nullptr;
    status = zcl_queue_submit_command(q, nullptr, command, 0, nullptr, &event, nullptr, 0);
    // A refused submission leaves the command with the caller, which has to discard it. After a
    // successful one the command must not be touched here, as it may already have run.
    if (status != ZCL_STATUS_OK)
        zcl_command_discard(command);
    zcl_command_queue_count_enqueue(q, 0);
    *error = zcl_status_to_cl_error(status);
    return event;
}

TEST_F(ZclRuntime, HostCommandsRunOnAUtilityWorkerAndGiveTheirObjectsBack)
{
    cl_context context = clCreateContext(nullptr, 1, &kDevice, nullptr, nullptr, nullptr);
    cl_command_queue queue = clCreateCommandQueue(context, kDevice, 0, nullptr);
    cl_sampler sampler = clCreateSampler(context, CL_TRUE, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST, nullptr);
    FakeObject mem(ZCL_OBJECT_MEM);
    zcl_object_header *sampler_header = reinterpret_cast<zcl_object_header *>(sampler);
    host_work.runs = 0;
    host_work.result = 0;
    cl_int error = 1;
    cl_event done = SubmitHostCommand(queue, {sampler_header, &mem.header}, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(mem.count(), 2) << "the command holds the objects it uses";
    EXPECT_EQ(clWaitForEvents(1, &done), CL_SUCCESS);
    EXPECT_EQ(host_work.runs.load(), 1);
    cl_int status = 1;
    clGetEventInfo(done, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status, nullptr);
    EXPECT_EQ(status, CL_COMPLETE);
    EXPECT_EQ(clFinish(queue), CL_SUCCESS);
    // The command gives its objects back as it completes, before the wait for its event returns.
    EXPECT_EQ(mem.count(), 1) << "completion gives the objects back";
    EXPECT_EQ(cutils_refcount_get(&sampler_header->refcount), 1u);
    clReleaseEvent(done);

    // Work that fails ends its command with an error.
    host_work.result = 1;
    done = SubmitHostCommand(queue, {}, &error);
    EXPECT_EQ(clWaitForEvents(1, &done), CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST);
    clReleaseEvent(done);

    // An object released before the command takes its references: nothing is held, nothing submitted.
    FakeObject gone(ZCL_OBJECT_MEM);
    gone.kill();
    // The live object comes first in the list, so its reference is taken before the dead one is
    // found. Its count going from 1 to 2 and back to 1 proves that the partial acquisition is
    // undone.
    EXPECT_EQ(SubmitHostCommand(queue, {&mem.header, &gone.header}, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_KERNEL_ARGS);
    EXPECT_EQ(mem.count(), 1);
    EXPECT_EQ(cutils_refcount_get(&sampler_header->refcount), 1u);

    clReleaseSampler(sampler);
    clReleaseCommandQueue(queue);
    clReleaseContext(context);
}

TEST(ZclCommand, UsesFillTheListFromBothEnds)
{
    zcl_context *context = nullptr;
    ASSERT_EQ(zcl_context_create(nullptr, 1, nullptr, nullptr, &context), ZCL_STATUS_OK);
    zcl_command *command = nullptr;
    ASSERT_EQ(zcl_command_alloc(context, &zcl_the_device, 4, &command), ZCL_STATUS_OK);
    FakeObject mem(ZCL_OBJECT_MEM), kernel(ZCL_OBJECT_KERNEL), sampler(ZCL_OBJECT_SAMPLER);
    // Five uses are offered to a list of four. The kernel goes to slot 3 and the sampler to slot
    // 2, filling from the back; the memory object goes to slot 0 and the null object to slot 1,
    // filling from the front. The two ends then meet, and the fifth use finds no slot.
    const zcl_mem_use uses[] = {
        {&kernel.header, nullptr, 3, 0, 0, 0, 0, 0},  {&mem.header, nullptr, 3, 1, 0, 0, 64, 5},
        {nullptr, nullptr, 3, 0, 0, 0, 0, 0},         {&sampler.header, nullptr, 3, 1, 2, 0, 0, 5},
        {&mem.header, nullptr, 3, 1, 3, 0, 64, 5},
    };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(zcl_command_add_use(command, &uses[i]), ZCL_STATUS_OK);
    EXPECT_EQ(zcl_command_add_use(command, &uses[4]), ZCL_STATUS_INVALID_VALUE) << "the list is full";
    zcl_mem_use_list *list = command->uses;
    EXPECT_EQ(list->front_count, 2u);
    EXPECT_EQ(list->back_count, 2u);
    EXPECT_EQ(list->entries[0].object, &mem.header);
    EXPECT_EQ(list->entries[1].object, nullptr);
    EXPECT_EQ(list->entries[3].object, &kernel.header) << "the first of the back is the last entry";
    EXPECT_EQ(list->entries[2].object, &sampler.header);
    // The null object in slot 1 takes up a slot but has nothing to reference, so it must not make
    // the acquisition fail.
    ASSERT_TRUE(zcl_command_acquire_uses(command));
    EXPECT_EQ(mem.count(), 2);
    EXPECT_EQ(kernel.count(), 2);
    zcl_command_release_uses(command);
    EXPECT_EQ(mem.count(), 1);
    EXPECT_EQ(kernel.count(), 1);
    // A released object at the back gives back what the front and the back took before it.
    sampler.kill();
    EXPECT_FALSE(zcl_command_acquire_uses(command));
    EXPECT_EQ(mem.count(), 1);
    EXPECT_EQ(kernel.count(), 1);
    // Nothing acquired: only the pin mark goes.
    EXPECT_EQ(cmem_hmem_linear_pin_delete(command->pin), 1);
    EXPECT_EQ(zcl_context_release(context), ZCL_STATUS_OK);
}

// ---- Event statuses ---------------------------------------------------------------------------------------------

struct Messages {
    std::vector<std::string> texts;
    static void CL_CALLBACK Notify(const char *message, const void *, size_t, void *user_data)
    {
        // The text is copied into a string, so it stays usable after the callback returns,
        // whatever happens to the buffer behind the pointer.
        static_cast<Messages *>(user_data)->texts.push_back(message);
    }
};

TEST_F(ZclRuntime, EventStatusesTranslateWithTheirNames)
{
    Messages messages;
    zcl_context *context = nullptr;
    ASSERT_EQ(zcl_context_create(nullptr, 1, Messages::Notify, &messages, &context), ZCL_STATUS_OK);
    // Messages sent while the context was created are dropped, so the checks below see only what
    // the translations report.
    messages.texts.clear();
    zcl_cmar_adapter *adapter = zcl_cmar_adapter_get();
    // A fresh user event carries the raw status into the translation, which allows any code to be
    // tried without a real fault on the device. The event is released once its status has been
    // translated.
    auto translate = [&](int32_t status) {
        cmar_event *event = cmar_user_event_new(context->cctx);
        EXPECT_EQ(cmar_user_event_set_status(event, status), CMAR_OK);
        cl_int result = zcl_event_status_to_cl(adapter, event, context);
        cmar_event_release(event);
        return result;
    };
    // Codes are written unsigned but reported as signed numbers: 0x80000040 appears in the message
    // as -2147483584. A name need not be unique, as EVENT_OUT_OF_MEMORY stands for two codes. The
    // last two rows have no name of their own and must still be reported, with the general text.
    const struct {
        uint32_t code;
        const char *name;
    } named[] = {
        {uint32_t(-1), "EVENT_OUT_OF_MEMORY"},          {uint32_t(-2), "EVENT_OUT_OF_GPU_MEMORY"},
        {uint32_t(-3), "EVENT_DEPENDENCY_ERROR"},       {uint32_t(-4), "EVENT_UNKNOWN_COMMAND"},
        {uint32_t(-5), "EVENT_MEMORY_NOT_ACQUIRED"},    {0x80000004, "EVENT_TERMINATED"},
        {0x80000040, "EVENT_JOB_CONFIG_FAULT"},         {0x80000041, "EVENT_JOB_POWER_FAULT"},
        {0x80000042, "EVENT_JOB_READ_FAULT"},           {0x80000043, "EVENT_JOB_WRITE_FAULT"},
        {0x80000044, "EVENT_JOB_AFFINITY_FAULT"},       {0x80000048, "EVENT_JOB_BUS_FAULT"},
        {0x80000050, "EVENT_INSTR_INVALID_PC"},         {0x80000051, "EVENT_INSTR_INVALID_ENC"},
        {0x80000052, "EVENT_INSTR_TYPE_MISMATCH"},      {0x80000053, "EVENT_INSTR_OPERAND_FAULT"},
        {0x80000054, "EVENT_INSTR_TLS_FAULT"},          {0x80000055, "EVENT_INSTR_BARRIER_FAULT"},
        {0x80000056, "EVENT_INSTR_ALIGN_FAULT"},        {0x80000058, "EVENT_DATA_INVALID_FAULT"},
        {0x80000059, "EVENT_TILE_RANGE_FAULT"},         {0x8000005a, "EVENT_STATE_FAULT"},
        {0x80000060, "EVENT_OUT_OF_MEMORY"},            {0x8000007f, "EVENT_UNKNOWN"},
        {0x80000080, "EVENT_DELAYED_BUS_FAULT"},        {0x80000088, "EVENT_SHAREABILITY_FAULT"},
        {0x800000c1, "EVENT_TRANSLATION_FAULT_LEVEL1"}, {0x800000c2, "EVENT_TRANSLATION_FAULT_LEVEL2"},
        {0x800000c3, "EVENT_TRANSLATION_FAULT_LEVEL3"}, {0x800000c4, "EVENT_TRANSLATION_FAULT_LEVEL4"},
        {0x800000c8, "EVENT_PERMISSION_FAULT"},         {0x800000d1, "EVENT_TRANSTAB_BUS_FAULT_LEVEL1"},
        {0x800000d2, "EVENT_TRANSTAB_BUS_FAULT_LEVEL2"}, {0x800000d3, "EVENT_TRANSTAB_BUS_FAULT_LEVEL3"},
        {0x800000d4, "EVENT_TRANSTAB_BUS_FAULT_LEVEL4"}, {0x800000d8, "EVENT_ACCESS_FLAG"},
        {0x80004000, "EVENT_MEM_GROWTH_FAILED"},        {0x80004001, "EVENT_TIMED_OUT"},
        {0x80004002, "EVENT_JOB_CANCELLED"},            {0x80004803, "EVENT_BAG_INVALID"},
        {0x80000045, "Unspecified internal error"},     {uint32_t(-77), "Unspecified internal error"},
    };
    for (const auto &row : named) {
        SCOPED_TRACE(row.name);
        messages.texts.clear();
        EXPECT_EQ(translate(int32_t(row.code)), cl_int(row.code)) << "the code itself";
        // The count is asserted rather than expected because the next check reads the first
        // element, which would not exist if nothing had been reported. It also shows that the
        // report is made before the translation returns.
        ASSERT_EQ(messages.texts.size(), 1u);
        EXPECT_EQ(messages.texts[0], "Error:::Event terminated with internal error code " +
                                         std::to_string(int32_t(row.code)) + " ('" + row.name + "')");
    }
    messages.texts.clear();
    // This code is the exception among the terminated statuses: it becomes a standard OpenCL error
    // and is not reported. The empty message list below covers it together with the three ordinary
    // statuses, of which CL_RUNNING is turned into CL_SUBMITTED.
    EXPECT_EQ(translate(int32_t(0x80004004)), CL_DEVICE_NOT_AVAILABLE) << "power policy";
    EXPECT_EQ(translate(CL_RUNNING), CL_SUBMITTED);
    EXPECT_EQ(translate(CL_SUBMITTED), CL_SUBMITTED);
    EXPECT_EQ(translate(CL_COMPLETE), CL_COMPLETE);
    EXPECT_TRUE(messages.texts.empty());
    // Without an application callback the code comes back unreported.
    context->notify = nullptr;
    EXPECT_EQ(translate(-3), -3);
    EXPECT_EQ(zcl_context_release(context), ZCL_STATUS_OK);
}

// ---- Samplers ---------------------------------------------------------------------------------------------------

TEST(ZclSamplerState, GoldenBytesOfEveryModeFilterAndCoordinateFlag)
{
    // addressing index, filter index, normalized, state word, descriptor bytes 0 to 3.
    const struct {
        uint32_t mode, filter, normalized, word;
        uint8_t head[4];
    } rows[] = {
        {0, 0, 0, 0x086, {0x01, 0xbb, 0x0b, 0x18}}, {0, 0, 1, 0x085, {0x01, 0xbb, 0x0b, 0x1a}},
        {0, 1, 0, 0x106, {0x01, 0xbb, 0x0b, 0xc0}}, {0, 1, 1, 0x105, {0x01, 0xbb, 0x0b, 0xc2}},
        {1, 0, 0, 0x092, {0x01, 0x99, 0x09, 0x19}}, {1, 0, 1, 0x091, {0x01, 0x99, 0x09, 0x1b}},
        {1, 1, 0, 0x112, {0x01, 0x99, 0x09, 0xc1}}, {1, 1, 1, 0x111, {0x01, 0x99, 0x09, 0xc3}},
        {2, 0, 0, 0x08a, {0x01, 0xbb, 0x0b, 0x18}}, {2, 0, 1, 0x089, {0x01, 0xbb, 0x0b, 0x1a}},
        {2, 1, 0, 0x10a, {0x01, 0xbb, 0x0b, 0xc0}}, {2, 1, 1, 0x109, {0x01, 0xbb, 0x0b, 0xc2}},
        {3, 0, 0, 0x0a2, {0x01, 0x88, 0x08, 0x18}}, {3, 0, 1, 0x0a1, {0x01, 0x88, 0x08, 0x1a}},
        {3, 1, 0, 0x122, {0x01, 0x88, 0x08, 0xc0}}, {3, 1, 1, 0x121, {0x01, 0x88, 0x08, 0xc2}},
        {4, 0, 0, 0x0c2, {0x01, 0xcc, 0x0c, 0x18}}, {4, 0, 1, 0x0c1, {0x01, 0xcc, 0x0c, 0x1a}},
        {4, 1, 0, 0x142, {0x01, 0xcc, 0x0c, 0xc0}}, {4, 1, 1, 0x141, {0x01, 0xcc, 0x0c, 0xc2}},
        // A mode outside the table: no addressing code, the wrap of CL_ADDRESS_NONE.
        {5, 0, 0, 0x082, {0x01, 0xbb, 0x0b, 0x18}}, {5, 0, 1, 0x081, {0x01, 0xbb, 0x0b, 0x1a}},
        {5, 1, 0, 0x102, {0x01, 0xbb, 0x0b, 0xc0}}, {5, 1, 1, 0x101, {0x01, 0xbb, 0x0b, 0xc2}},
    };
    zcl_context *context = nullptr;
    ASSERT_EQ(zcl_context_create(nullptr, 1, nullptr, nullptr, &context), ZCL_STATUS_OK);
    zcl_device_context *state = context->devices[0].state;
    ASSERT_NE(state, nullptr);
    for (const auto &row : rows) {
        SCOPED_TRACE(::testing::Message() << "mode " << row.mode << " filter " << row.filter << " normalized "
                                          << row.normalized);
        void *made = nullptr;
        // The device operation is called directly with the table's indices, which lets the test
        // ask for mode 5 as well, a value outside the five known modes.
        ASSERT_EQ(zcl_the_device.ops.sampler_create(state, &made, row.normalized, row.mode, row.filter), ZCL_STATUS_OK);
        // The 36 bytes are the 4-byte state word followed by the 32-byte descriptor.
        uint8_t bytes[36];
        memcpy(bytes, made, sizeof bytes);
        // The word is put together from single bytes, lowest first, so the check fixes the layout
        // in memory and does not depend on the byte order of the host.
        uint32_t word = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
        EXPECT_EQ(word, row.word);
        // The initializer names four bytes and the language sets the other 28 to zero, so the
        // comparison also catches stray values in the rest of the descriptor.
        uint8_t expected[32] = {row.head[0], row.head[1], row.head[2], row.head[3]};
        EXPECT_EQ(0, memcmp(bytes + 4, expected, sizeof expected)) << "the rest of the descriptor is 0";
        // The whole descriptor was already compared above; this pass adds which of the leading
        // bytes differs and what it holds.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(bytes[4 + i], row.head[i]) << "byte " << i;
        zcl_the_device.ops.sampler_destroy(&zcl_the_device, made);
    }
    EXPECT_EQ(zcl_context_release(context), ZCL_STATUS_OK);
}

// ---- Resources over many cycles ---------------------------------------------------------------------------------

size_t Entries(const char *directory)
{
    size_t count = 0;
    DIR *dir = opendir(directory);
    // Names that start with a dot are skipped, which removes the entries for the directory and its
    // parent. When /proc/self/fd is counted, the descriptor opened for the listing is included,
    // but equally in each count, so comparisons hold.
    while (dirent *entry = readdir(dir))
        count += entry->d_name[0] != '.';
    closedir(dir);
    return count;
}

// Event callbacks run on the backend thread, possibly just after the wait that saw their event complete.
bool Reaches(const std::atomic<int> &count, int expected)
{
    // The loop waits for at least the expected number, and the final comparison then rejects a
    // larger one, so a callback that ran twice can be noticed. A callback that never comes leaves
    // the loop waiting.
    while (count.load() < expected)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return count.load() == expected;
}

void CL_CALLBACK CountCallback(cl_event, cl_int, void *user_data)
{
    static_cast<std::atomic<int> *>(user_data)->fetch_add(1);
}

// One cycle of what an application does with these objects.
void Cycle(std::atomic<int> &callbacks)
{
    // The function returns void because ASSERT_NE leaves it with a plain return, which GoogleTest
    // allows only in void functions.
    cl_context context = clCreateContext(nullptr, 1, &kDevice, nullptr, nullptr, nullptr);
    ASSERT_NE(context, nullptr);
    const cl_queue_properties out_of_order[] = {CL_QUEUE_PROPERTIES,
                                                CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE | CL_QUEUE_PROFILING_ENABLE, 0};
    cl_command_queue in_order = clCreateCommandQueue(context, kDevice, 0, nullptr);
    cl_command_queue unordered = clCreateCommandQueueWithProperties(context, kDevice, out_of_order, nullptr);
    cl_event gate = clCreateUserEvent(context, nullptr);
    cl_event markers[2] = {};
    EXPECT_EQ(clEnqueueMarkerWithWaitList(in_order, 1, &gate, &markers[0]), CL_SUCCESS);
    EXPECT_EQ(clEnqueueBarrierWithWaitList(unordered, 1, &gate, &markers[1]), CL_SUCCESS);
    // The callbacks are attached while the gate still holds both markers back, so they are
    // registered before completion. Each cycle therefore adds exactly two calls to the counter.
    for (cl_event marker : markers)
        EXPECT_EQ(clSetEventCallback(marker, CL_COMPLETE, CountCallback, &callbacks), CL_SUCCESS);
    cl_sampler sampler = clCreateSampler(context, CL_FALSE, CL_ADDRESS_CLAMP, CL_FILTER_LINEAR, nullptr);
    EXPECT_NE(sampler, nullptr);
    // Both queues depend on the gate, so it has to complete before either clFinish, which would
    // otherwise never return.
    EXPECT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
    EXPECT_EQ(clFinish(in_order), CL_SUCCESS);
    EXPECT_EQ(clFinish(unordered), CL_SUCCESS);
    clReleaseSampler(sampler);
    for (cl_event marker : markers)
        clReleaseEvent(marker);
    clReleaseEvent(gate);
    clReleaseCommandQueue(unordered);
    clReleaseCommandQueue(in_order);
    clReleaseContext(context);
}

TEST_F(ZclRuntime, ManyCyclesKeepThreadsAndDescriptors)
{
    std::atomic<int> callbacks{0};
    // One cycle runs before the counts are taken, so threads and descriptors that are created on
    // first use and then kept belong to the baseline.
    Cycle(callbacks);
    size_t threads = Entries("/proc/self/task"), descriptors = Entries("/proc/self/fd");
    constexpr int kCycles = 500;
    for (int i = 0; i < kCycles; ++i)
        Cycle(callbacks);
    // The 500 cycles and the warm-up give 1002 callbacks. Waiting for all of them also protects
    // the counter, a local variable that a late callback would otherwise write to after the test
    // has returned.
    EXPECT_TRUE(Reaches(callbacks, 2 * (kCycles + 1)));
    EXPECT_EQ(Entries("/proc/self/task"), threads);
    EXPECT_EQ(Entries("/proc/self/fd"), descriptors);
}

// The memory the process holds, in bytes.
uint64_t ResidentBytes()
{
    uint64_t pages = 0, resident = 0;
    if (FILE *statm = fopen("/proc/self/statm", "r")) {
        // The first two fields of statm are the total and the resident size, both in pages, hence
        // the multiplication by the page size. If the file cannot be opened or parsed, the result
        // is 0.
        if (fscanf(statm, "%lu %lu", &pages, &resident) != 2)
            resident = 0;
        fclose(statm);
    }
    return resident * uint64_t(sysconf(_SC_PAGESIZE));
}

// An application that enqueues without flushing holds a bounded amount of memory: a hundred thousand pending
// in-order markers take at most 32 MiB, and every one of them completes.
TEST_F(ZclRuntime, PendingCommandsHoldBoundedMemory)
{
    constexpr int kMarkers = 100000;
    // 32 MiB are 33554432 bytes, which leaves about 335 bytes for each of the 100000 markers.
    constexpr uint64_t kBound = 32u << 20;
    cl_context context = clCreateContext(nullptr, 1, &kDevice, nullptr, nullptr, nullptr);
    ASSERT_NE(context, nullptr);
    cl_command_queue queue = clCreateCommandQueue(context, kDevice, 0, nullptr);
    ASSERT_NE(queue, nullptr);
    cl_event first = nullptr, last = nullptr;
    // One marker is enqueued and finished before the baseline, so memory the queue allocates on
    // first use is not counted as growth.
    ASSERT_EQ(clEnqueueMarkerWithWaitList(queue, 0, nullptr, &first), CL_SUCCESS);
    ASSERT_EQ(clFinish(queue), CL_SUCCESS);
    const uint64_t before = ResidentBytes();
    uint64_t peak = before;
    int refused = 0;
    for (int i = 0; i < kMarkers; ++i) {
        // Only the final round asks for an event. The others pass null, so the application holds
        // no reference that would keep their commands alive.
        refused += clEnqueueMarkerWithWaitList(queue, 0, nullptr, i + 1 == kMarkers ? &last : nullptr) != CL_SUCCESS;
        // Memory is sampled after every thousandth marker, 100 times in all, and the last sample
        // falls after the final marker, when the most commands can be pending.
        if (i % 1000 == 999)
            peak = std::max(peak, ResidentBytes());
    }
    EXPECT_EQ(refused, 0);
    // The peak starts at the baseline and can only rise, so the unsigned subtraction cannot wrap
    // around.
    EXPECT_LE(peak - before, kBound) << "grew by " << ((peak - before) >> 20) << " MiB";
    EXPECT_EQ(clFinish(queue), CL_SUCCESS);
    cl_int status = 1;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(clGetEventInfo(last, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status, nullptr), CL_SUCCESS);
    // The queue runs in order, so the last marker being complete means that those enqueued before
    // it have completed too.
    EXPECT_EQ(status, CL_COMPLETE);
    clReleaseEvent(first);
    clReleaseEvent(last);
    clReleaseCommandQueue(queue);
    clReleaseContext(context);
}

// ---- Threads ----------------------------------------------------------------------------------------------------

TEST_F(ZclRuntime, ThreadsCreateUseAndReleaseConcurrently)
{
    constexpr int kThreads = 4, kRounds = 40;
    std::atomic<int> callbacks{0};
    cl_context shared = clCreateContext(nullptr, 1, &kDevice, nullptr, nullptr, nullptr);
    cl_command_queue shared_queue = clCreateCommandQueue(shared, kDevice, 0, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                cl_context own = clCreateContext(nullptr, 1, &kDevice, nullptr, nullptr, nullptr);
                cl_command_queue queue = clCreateCommandQueue(own, kDevice, CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE, nullptr);
                // The gate is made in the shared context because events in a wait list must belong
                // to the same context as the queue, and the marker goes to the shared queue.
                cl_event gate = clCreateUserEvent(shared, nullptr);
                cl_event marker = nullptr;
                // The shared queue runs in order, so this marker may sit behind markers whose
                // gates other threads have yet to open.
                EXPECT_EQ(clEnqueueMarkerWithWaitList(shared_queue, 1, &gate, &marker), CL_SUCCESS);
                EXPECT_EQ(clSetEventCallback(marker, CL_COMPLETE, CountCallback, &callbacks), CL_SUCCESS);
                EXPECT_EQ(clEnqueueBarrierWithWaitList(queue, 0, nullptr, nullptr), CL_SUCCESS);
                clReleaseEvent(marker); // the callback still runs
                EXPECT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
                // The shared queue is only flushed here. Finishing it would make this thread wait
                // for the gates of the others; each thread waits only for its own queue, and the
                // shared one is finished after the joins, when every gate is open.
                EXPECT_EQ(clFlush(shared_queue), CL_SUCCESS);
                EXPECT_EQ(clFinish(queue), CL_SUCCESS);
                clReleaseEvent(gate);
                clReleaseCommandQueue(queue);
                clReleaseContext(own);
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(clFinish(shared_queue), CL_SUCCESS);
    // Four threads with 40 rounds each give 160 callbacks. The wait must end before the counter
    // goes out of scope, since the callbacks hold a pointer to it.
    EXPECT_TRUE(Reaches(callbacks, kThreads * kRounds));
    clReleaseCommandQueue(shared_queue);
    clReleaseContext(shared);
}

} // namespace
