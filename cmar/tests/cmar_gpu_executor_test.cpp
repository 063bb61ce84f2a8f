// The GPU executor of a real context on the device model: atoms and their pre-dependencies as the model
// logged them, completions and their statuses, profiling times, memory hooks and kernel events that name
// nothing of ours.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base_kernel_abi.h"
#include "cctx_context.h"
#include "cmar_gpu_executor.h"
#include "cmar_runtime.h"
#include "cmarp_backend.h"
#include "cmarp_internal.h"
#include "cmem_hmem.h"
#include "cmem_pmem.h"
#include "plat_model.h"

namespace {

constexpr uint8_t kComputeJob = 4;

std::vector<base_jd_atom> atomLog()
{
    std::vector<base_jd_atom> atoms(plat_model_atom_log(nullptr, 0));
    plat_model_atom_log(atoms.data(), atoms.size());
    return atoms;
}

uint32_t freeAtomNumbers(cctx_context *ctx)
{
    osup_mutex_lock(&ctx->cmar.atoms.lock);
    uint32_t count = ctx->cmar.atoms.free_count;
    osup_mutex_unlock(&ctx->cmar.atoms.lock);
    return count;
}

// Polls until the condition holds, for up to two seconds.
template <typename F> bool soon(F condition)
{
    for (int i = 0; i < 2000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

class GpuExecutorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat_model_reset();
        ctx = cctx_new();
        ASSERT_NE(ctx, nullptr);
        executor = common_context_get_gpu_device(ctx);
        ASSERT_NE(executor, nullptr);
        ASSERT_EQ(cmem_pmem_linear_init(&memory, ctx, 12, 0xf), 0);
    }
    void TearDown() override
    {
        plat_model_gpu_release();
        for (cmar_queue *queue : queues)
            cmar_queue_release(queue);
        cmem_pmem_linear_term(&memory);
        if (ctx) {
            // A command completes before its atom number comes back.
            EXPECT_TRUE(soon([&] { return freeAtomNumbers(ctx) == 255u; })) << "an atom number was not given back";
            cctx_release(ctx);
        }
        plat_model_reset();
    }

    cmar_queue *queue(uint32_t properties = 0)
    {
        queues.push_back(cmar_queue_new(ctx, properties, nullptr));
        return queues.back();
    }

    // A job record whose chain is one job header of a type the model hands to the job handler.
    cmar_gpu_job *chainJob(uint16_t index)
    {
        cmem_pmem_linear_handle header;
        EXPECT_EQ(cmem_pmem_linear_alloc(&memory, &header, 64, 6), 0);
        uint8_t *bytes = (uint8_t *)(uintptr_t)header.address;
        memset(bytes, 0, 64);
        bytes[16] = kComputeJob << 1;
        memcpy(bytes + 18, &index, 2);
        cmar_gpu_job *job = emptyJob();
        job->first_job = (uint32_t)header.address;
        job->core_requirements = 0x4;
        return job;
    }
    // A job with no chain: its atom only orders.
    cmar_gpu_job *emptyJob()
    {
        jobs.emplace_back();
        return &jobs.back();
    }

    cmar_event *enqueue(cmar_queue *q, cmar_gpu_job *job, std::vector<std::pair<cmar_event *, uint8_t>> deps = {})
    {
        cmar_dependency_list *list = cmar_dependency_list_new(ctx);
        for (auto &[event, data] : deps)
            EXPECT_EQ(cmar_dependency_list_add(list, event, data), CMAR_OK);
        cmar_event *event = nullptr;
        EXPECT_EQ(cmar_enqueue_job(q, executor, job, list, nullptr, &event), CMAR_OK);
        cmar_dependency_list_release(list);
        return event;
    }

    cctx_context *ctx = nullptr;
    cmar_executor *executor = nullptr;
    cmem_pmem_linear memory;
    std::vector<cmar_queue *> queues;
    std::deque<cmar_gpu_job> jobs;
};

TEST(GpuExecutorContext, TheContextHasAGpuExecutorOnlyWithTheCommandRuntime)
{
    plat_model_reset();
    cctx_context *ctx = cctx_new();
    ASSERT_NE(ctx, nullptr);
    EXPECT_TRUE(cmar_executor_is_gpu(common_context_get_gpu_device(ctx)));
    cctx_release(ctx);
    // Masks that start no "CMAR" row make no executor, and such a context releases cleanly.
    for (uint32_t mask : {0u, 0x80000000u}) {
        SCOPED_TRACE(mask);
        ctx = cctx_new_client_apis(mask);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(common_context_get_gpu_device(ctx), nullptr);
        cctx_release(ctx);
    }
    EXPECT_EQ(plat_model_open_devices(), 0u);
}

// Code 1 completes the command with 0; any other code with that code | 0x80000000, read as negative, and
// a command that depends on its data fails with it too, while one that only follows it succeeds.
TEST_F(GpuExecutorTest, EventCodesBecomeCommandStatuses)
{
    cmar_queue *q = queue(CMAR_QUEUE_OUT_OF_ORDER);
    for (uint32_t code : {1u, 0x42u, 0x58u, 0x7ffu}) {
        SCOPED_TRACE(code);
        int32_t expected = code == 1 ? 0 : (int32_t)(code | 0x80000000u);
        plat_model_inject_event_code(code);
        cmar_event *event = enqueue(q, emptyJob());
        ASSERT_EQ(cmar_queue_flush(q), CMAR_OK);
        EXPECT_EQ(cmar_event_wait(event), expected);
        cmar_event_release(event);
    }

    plat_model_gpu_hold();
    plat_model_inject_event_code(0x42);
    cmar_event *failing = enqueue(q, chainJob(1));
    cmar_event *data = enqueue(q, chainJob(2), {{failing, 1}});
    cmar_event *order = enqueue(q, chainJob(3), {{failing, 0}});
    ASSERT_EQ(cmar_queue_flush(q), CMAR_OK);
    plat_model_gpu_release();
    EXPECT_EQ(cmar_event_wait(failing), (int32_t)0x80000042u);
    EXPECT_EQ(cmar_event_wait(data), (int32_t)0x80000042u);
    EXPECT_EQ(cmar_event_wait(order), 0);
    for (cmar_event *e : {failing, data, order})
        cmar_event_release(e);
}

// With every atom number in flight the next command waits and is submitted when numbers come back.
TEST_F(GpuExecutorTest, WithAllAtomNumbersInFlightCommandsWaitForNumbers)
{
    cmar_queue *q = queue(CMAR_QUEUE_OUT_OF_ORDER);
    plat_model_gpu_hold();
    std::vector<cmar_event *> events;
    for (int i = 0; i < 300; ++i)
        events.push_back(enqueue(q, emptyJob()));
    ASSERT_EQ(cmar_queue_flush(q), CMAR_OK);
    ASSERT_TRUE(soon([] { return plat_model_atoms_in_flight() == 255; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(plat_model_atom_log(nullptr, 0), 255u) << "no number was free for the rest";
    EXPECT_EQ(freeAtomNumbers(ctx), 0u);
    plat_model_gpu_release();
    for (cmar_event *e : events) {
        EXPECT_EQ(cmar_event_wait(e), 0);
        cmar_event_release(e);
    }
    EXPECT_EQ(plat_model_atom_log(nullptr, 0), 300u);
}

// Running GPU commands are waited for by atom pre-dependencies: three of them need one atom that only joins
// two, and a dependency that another one already covers adds nothing.
TEST_F(GpuExecutorTest, WaitsOnRunningCommandsBecomeAtMostTwoPreDependencies)
{
    cmar_queue *q = queue(CMAR_QUEUE_OUT_OF_ORDER);
    plat_model_gpu_hold();
    cmar_event *a = enqueue(q, emptyJob()), *b = enqueue(q, emptyJob()), *c = enqueue(q, emptyJob());
    ASSERT_EQ(cmar_queue_flush(q), CMAR_OK);
    ASSERT_TRUE(soon([&] { return cmar_event_get_status(c) == CMAR_EVENT_RUNNING; }));
    cmar_event *d = enqueue(q, emptyJob(), {{a, 1}, {b, 0}, {c, 1}});
    ASSERT_EQ(cmar_queue_flush(q), CMAR_OK);
    ASSERT_TRUE(soon([] { return plat_model_atom_log(nullptr, 0) == 5; }));
    std::vector<base_jd_atom> log = atomLog();
    uint8_t na = log[0].atom_number, nb = log[1].atom_number, nc = log[2].atom_number;
    base_jd_atom joiner = log[3], atomD = log[4];
    // Newest first: c and b are joined, a stays beside the joiner.
    EXPECT_EQ(joiner.jc, 0u);
    EXPECT_EQ(joiner.core_req, (uint32_t)BASE_JD_REQ_EVENT_COALESCE);
    EXPECT_EQ(joiner.udata[1], 0u) << "the joiner carries no command";
    EXPECT_EQ(joiner.pre_dep[0].atom_number, nc);
    EXPECT_EQ(joiner.pre_dep[0].type, BASE_JD_DEP_TYPE_DATA);
    EXPECT_EQ(joiner.pre_dep[1].atom_number, nb);
    EXPECT_EQ(joiner.pre_dep[1].type, BASE_JD_DEP_TYPE_ORDER);
    EXPECT_EQ(atomD.pre_dep[0].atom_number, joiner.atom_number);
    EXPECT_EQ(atomD.pre_dep[0].type, BASE_JD_DEP_TYPE_DATA);
    EXPECT_EQ(atomD.pre_dep[1].atom_number, na);
    EXPECT_EQ(atomD.pre_dep[1].type, BASE_JD_DEP_TYPE_DATA);
    EXPECT_EQ(atomD.core_req & BASE_JD_REQ_EVENT_COALESCE, 0u) << "the command's last atom reports";

    // e follows d on an in-order queue; f waits for d and e, and e already covers d.
    cmar_queue *in_order = queue();
    cmar_event *e = enqueue(in_order, emptyJob(), {{d, 1}});
    ASSERT_EQ(cmar_queue_flush(in_order), CMAR_OK);
    ASSERT_TRUE(soon([&] { return cmar_event_get_status(e) == CMAR_EVENT_RUNNING; }));
    cmar_event *f = enqueue(q, emptyJob(), {{d, 1}, {e, 1}});
    ASSERT_EQ(cmar_queue_flush(q), CMAR_OK);
    ASSERT_TRUE(soon([] { return plat_model_atom_log(nullptr, 0) == 7; }));
    log = atomLog();
    EXPECT_EQ(log[5].pre_dep[0].atom_number, atomD.atom_number);
    EXPECT_EQ(log[5].pre_dep[1].atom_number, 0);
    EXPECT_EQ(log[6].pre_dep[0].atom_number, log[5].atom_number);
    EXPECT_EQ(log[6].pre_dep[1].atom_number, 0) << "d is covered by e";
    plat_model_gpu_release();
    for (cmar_event *event : {a, b, c, d, e, f}) {
        EXPECT_EQ(cmar_event_wait(event), 0);
        cmar_event_release(event);
    }
}

// The atoms a command's atom waits for: its pre-dependencies and, through the atoms that only join two, theirs.
std::set<uint8_t> awaitedAtoms(const std::vector<base_jd_atom> &log, const base_jd_atom &atom)
{
    std::map<uint8_t, base_jd_atom> joiners;
    for (const base_jd_atom &a : log)
        if (a.jc == 0 && a.udata[1] == 0)
            joiners[a.atom_number] = a;
    std::set<uint8_t> awaited;
    std::vector<uint8_t> open = {atom.pre_dep[0].atom_number, atom.pre_dep[1].atom_number};
    while (!open.empty()) {
        uint8_t n = open.back();
        open.pop_back();
        if (n == 0)
            continue;
        if (auto it = joiners.find(n); it != joiners.end()) {
            open.push_back(it->second.pre_dep[0].atom_number);
            open.push_back(it->second.pre_dep[1].atom_number);
        } else {
            awaited.insert(n);
        }
    }
    return awaited;
}

// The set-up of a command allocates nothing: with the heap out of memory while the executor turns its waits into
// pre-dependencies, every wait on a running command still orders it, for a few waits and for more than fit the
// command. A command whose waits cannot be recorded is refused at enqueue and leaves its targets untouched.
TEST_F(GpuExecutorTest, NoWaitIsLostWhenTheHeapRunsOutAtSetUp)
{
    for (uint32_t count : {3u, 60u}) {
        SCOPED_TRACE(count);
        cmar_queue *q = queue(CMAR_QUEUE_OUT_OF_ORDER);
        plat_model_gpu_hold();
        std::vector<cmar_event *> running;
        for (uint32_t i = 0; i < count; ++i)
            running.push_back(enqueue(q, emptyJob()));
        ASSERT_EQ(cmar_queue_flush(q), CMAR_OK);
        ASSERT_TRUE(soon([&] { return plat_model_atom_log(nullptr, 0) == count; }));
        ASSERT_TRUE(soon([&] { return cmar_event_get_status(running.back()) == CMAR_EVENT_RUNNING; }));
        std::set<uint8_t> numbers;
        for (const base_jd_atom &atom : atomLog())
            numbers.insert(atom.atom_number);

        cmar_dependency_list *list = cmar_dependency_list_new(ctx);
        for (cmar_event *event : running)
            ASSERT_EQ(cmar_dependency_list_add(list, event, 1), CMAR_OK);
        cmar_event *waiter = nullptr;
        if (count > CMAR_INLINE_WAIT_RECORDS) {
            cmem_hmem_heap_fail_next(&ctx->cmar.heap, 1);
            EXPECT_EQ(cmar_enqueue_job(q, executor, emptyJob(), list, nullptr, &waiter), CMAR_OUT_OF_MEMORY);
            EXPECT_EQ(waiter, nullptr);
            cmem_hmem_heap_fail_next(&ctx->cmar.heap, 0);
        }
        ASSERT_EQ(cmar_enqueue_job(q, executor, emptyJob(), list, nullptr, &waiter), CMAR_OK);
        cmar_dependency_list_release(list);
        cmem_hmem_heap_fail_next(&ctx->cmar.heap, UINT32_MAX);
        ASSERT_EQ(cmar_queue_flush(q), CMAR_OK);
        // The waiter's atom is the last one, after the atoms that only join two.
        ASSERT_TRUE(soon([&] {
            std::vector<base_jd_atom> log = atomLog();
            return !log.empty() && log.back().udata[1] != 0 && log.size() > count;
        }));
        cmem_hmem_heap_fail_next(&ctx->cmar.heap, 0);
        std::vector<base_jd_atom> log = atomLog();
        EXPECT_EQ(awaitedAtoms(log, log.back()), numbers);
        EXPECT_EQ(cmar_event_get_status(waiter), CMAR_EVENT_RUNNING);
        plat_model_gpu_release();
        EXPECT_EQ(cmar_event_wait(waiter), 0);
        cmar_event_release(waiter);
        for (cmar_event *event : running) {
            EXPECT_EQ(cmar_event_wait(event), 0);
            cmar_event_release(event);
        }
        plat_model_reset();
    }
}

struct SeenJobs {
    std::mutex lock;
    std::vector<plat_model_job_header> headers;
};

uint32_t recordJob(const void *, const plat_model_job_header *header, void *data)
{
    auto *seen = static_cast<SeenJobs *>(data);
    std::lock_guard<std::mutex> guard(seen->lock);
    seen->headers.push_back(*header);
    return 1;
}

// A profiled job gets time atoms around it and timestamp jobs around its chain; its times are ordered.
TEST_F(GpuExecutorTest, ProfilingStampsTheChainAndOrdersTheTimes)
{
    SeenJobs seen;
    plat_model_set_job_handler(recordJob, &seen);
    cmar_queue *q = queue(CMAR_QUEUE_PROFILING);
    cmar_gpu_job *job = chainJob(1);
    uint32_t header = job->first_job;
    cmar_event *event = enqueue(q, job);
    EXPECT_NE(job->first_job, header) << "a timestamp job leads the chain";
    EXPECT_NE(job->core_requirements & 0x80u, 0u);
    EXPECT_NE(job->timestamp_area, 0u);
    ASSERT_EQ(cmar_queue_flush(q), CMAR_OK);
    EXPECT_EQ(cmar_event_wait(event), 0);

    std::vector<base_jd_atom> log = atomLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].core_req, 0x221u);
    EXPECT_EQ(log[1].jc, job->first_job);
    EXPECT_EQ(log[1].pre_dep[0].atom_number, log[0].atom_number);
    EXPECT_EQ(log[2].core_req, 0x201u) << "the last atom reports its completion";
    EXPECT_EQ(log[2].pre_dep[0].atom_number, log[1].atom_number);
    // The handler saw the job itself, now following the first timestamp job.
    ASSERT_EQ(seen.headers.size(), 1u);
    EXPECT_EQ(seen.headers[0].address, header);
    EXPECT_EQ(seen.headers[0].dependency_index & 0x8000u, 0x8000u);
    EXPECT_NE(seen.headers[0].next, 0u) << "the last timestamp job follows it";

    cmar_profiling_info times = cmar_event_get_profiling_info(event);
    EXPECT_GT(times.queued, 0u);
    EXPECT_LE(times.queued, times.submitted);
    EXPECT_LE(times.submitted, times.started);
    EXPECT_LE(times.started, times.ended);
    cmar_event_release(event);
}

std::mutex g_hook_lock;
std::vector<std::pair<int, uintptr_t>> g_hook_calls;

template <int Tag> void hook(uintptr_t value)
{
    std::lock_guard<std::mutex> guard(g_hook_lock);
    g_hook_calls.push_back({Tag, value});
}

// The hooks of a slot see the non-zero values of that slot, before submission, after it and at completion.
// On a profiling queue the chain is read where this process maps GPU memory, and nowhere else: a chain that starts
// at, or leads to, an address no allocation backs goes to the GPU untouched, and its command completes with the
// fault the GPU reports for that job.
TEST_F(GpuExecutorTest, AChainThroughUnmappedMemoryFailsItsCommandOnAProfilingQueue)
{
    SeenJobs seen;
    plat_model_set_job_handler(recordJob, &seen);
    cmar_queue *q = queue(CMAR_QUEUE_PROFILING);
    const int32_t fault = (int32_t)(PLAT_MODEL_EVENT_ADDRESS_FAULT | 0x80000000u);

    cmar_gpu_job *nowhere = chainJob(1);
    nowhere->first_job = 0x10;
    cmar_gpu_job *leads_nowhere = chainJob(2);
    uint8_t *header = (uint8_t *)(uintptr_t)leads_nowhere->first_job;
    uint32_t next = 0x10;
    memcpy(header + 24, &next, sizeof next);
    uint32_t leads_nowhere_head = leads_nowhere->first_job;
    cmar_gpu_job *fine = chainJob(3);
    uint32_t fine_head = fine->first_job;

    cmar_event *events[3] = {enqueue(q, nowhere), enqueue(q, leads_nowhere), enqueue(q, fine)};
    EXPECT_EQ(nowhere->first_job, 0x10u) << "left as it was";
    EXPECT_EQ(nowhere->timestamp_area, 0u);
    EXPECT_EQ(leads_nowhere->first_job, leads_nowhere_head);
    EXPECT_EQ(leads_nowhere->timestamp_area, 0u);
    EXPECT_EQ(memcmp(header + 24, &next, sizeof next), 0) << "its link is not rewritten";
    EXPECT_NE(fine->first_job, fine_head) << "a mapped chain still gets its timestamp jobs";
    ASSERT_EQ(cmar_queue_flush(q), CMAR_OK);
    EXPECT_EQ(cmar_event_wait(events[0]), fault);
    EXPECT_EQ(cmar_event_wait(events[1]), fault);
    // The commands of an in-order queue after a failure fail with it.
    EXPECT_EQ(cmar_event_wait(events[2]), fault);
    for (cmar_event *event : events) {
        cmar_profiling_info times = cmar_event_get_profiling_info(event);
        EXPECT_GT(times.queued, 0u);
        EXPECT_LE(times.started, times.ended);
        cmar_event_release(event);
    }

    // Out of order the mapped chain runs whole beside the failed ones.
    cmar_queue *unordered = queue(CMAR_QUEUE_PROFILING | CMAR_QUEUE_OUT_OF_ORDER);
    nowhere = chainJob(4);
    nowhere->first_job = 0x10;
    fine = chainJob(5);
    events[0] = enqueue(unordered, nowhere);
    events[1] = enqueue(unordered, fine);
    ASSERT_EQ(cmar_queue_flush(unordered), CMAR_OK);
    EXPECT_EQ(cmar_event_wait(events[0]), fault);
    EXPECT_EQ(cmar_event_wait(events[1]), 0);
    cmar_event_release(events[0]);
    cmar_event_release(events[1]);
    std::lock_guard<std::mutex> guard(seen.lock);
    bool fine_ran = false;
    for (const plat_model_job_header &job : seen.headers)
        fine_ran |= job.index == 5;
    EXPECT_TRUE(fine_ran);
}

TEST_F(GpuExecutorTest, MemoryHooksRunInTheirPhases)
{
    g_hook_calls.clear();
    cmar_gpu_executor_set_hook(executor, 0, CMAR_GPU_HOOK_BEFORE_SUBMIT, hook<0>);
    cmar_gpu_executor_set_hook(executor, 0, CMAR_GPU_HOOK_AFTER_SUBMIT, hook<1>);
    cmar_gpu_executor_set_hook(executor, 3, CMAR_GPU_HOOK_AT_COMPLETION, hook<2>);
    cmar_gpu_executor_set_hook(executor, 7, CMAR_GPU_HOOK_AT_COMPLETION, hook<3>); // no such slot: ignored
    cmar_gpu_memory_record records[2] = {};
    records[0].values[0] = 10;
    records[0].values[3] = 13;
    records[1].values[3] = 23;
    cmar_gpu_job *job = emptyJob();
    job->memory_records = records;
    job->memory_record_count = 2;
    cmar_queue *q = queue();
    cmar_event *event = enqueue(q, job);
    ASSERT_EQ(cmar_queue_flush(q), CMAR_OK);
    EXPECT_EQ(cmar_event_wait(event), 0);
    cmar_event_release(event);
    std::lock_guard<std::mutex> guard(g_hook_lock);
    EXPECT_EQ(g_hook_calls, (std::vector<std::pair<int, uintptr_t>>{{0, 10}, {1, 10}, {2, 13}, {2, 23}}));
}

// Job events for numbers not in flight, with user data the atom did not carry or with handles of nothing
// are reported on the error channel and change nothing; the real event completes the command once.
TEST_F(GpuExecutorTest, KernelEventsThatNameNothingOfOursAreIgnored)
{
    cmar_queue *q = queue();
    plat_model_gpu_hold();
    cmar_event *event = enqueue(q, emptyJob());
    ASSERT_EQ(cmar_queue_flush(q), CMAR_OK);
    ASSERT_TRUE(soon([&] { return cmar_event_get_status(event) == CMAR_EVENT_RUNNING; }));
    base_jd_atom submitted = atomLog().at(0);
    uint8_t n = submitted.atom_number;
    struct Case {
        const char *what;
        base_jd_event event;
    } cases[] = {
        {"number not in flight", {1, 200, {}, {submitted.udata[0], submitted.udata[1]}, 0}},
        {"number 0", {1, 0, {}, {submitted.udata[0], submitted.udata[1]}, 0}},
        {"other executor handle", {1, n, {}, {submitted.udata[0] + 1, submitted.udata[1]}, 0}},
        {"other command handle", {1, n, {}, {submitted.udata[0], submitted.udata[1] ^ 0x10000}, 0}},
        {"no command", {1, n, {}, {submitted.udata[0], 0}, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        cmarp_gpu_executor_kernel_event(ctx, &c.event);
        std::string out = testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find("ignored"), std::string::npos) << out;
        EXPECT_EQ(cmar_event_get_status(event), CMAR_EVENT_RUNNING);
        EXPECT_EQ(freeAtomNumbers(ctx), 254u);
    }
    plat_model_gpu_release();
    EXPECT_EQ(cmar_event_wait(event), 0);
    cmar_event_release(event);
    ASSERT_TRUE(soon([&] { return freeAtomNumbers(ctx) == 255u; }));
    // The same event again, now for a number that came back: ignored, and the number is not freed twice.
    base_jd_event again = {1, n, {}, {submitted.udata[0], submitted.udata[1]}, 0};
    testing::internal::CaptureStderr();
    cmarp_gpu_executor_kernel_event(ctx, &again);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not in flight"), std::string::npos);
    EXPECT_EQ(freeAtomNumbers(ctx), 255u);
}

// The model hands over completions in batches; when a batch fills the backend's reads exactly, the descriptor is
// empty after the last full read. Reading it again would report the driver terminated, with a message on the
// application's error stream.
TEST_F(GpuExecutorTest, EventBatchesThatFillWholeReadsLeaveTheDescriptorUnread)
{
    cmar_queue *q = queue(CMAR_QUEUE_OUT_OF_ORDER);
    for (int commands : {8, 16, 32, 48}) {
        SCOPED_TRACE(commands);
        plat_model_gpu_hold();
        std::vector<cmar_event *> events;
        for (int i = 0; i < commands; ++i)
            events.push_back(enqueue(q, emptyJob()));
        ASSERT_EQ(cmar_queue_flush(q), CMAR_OK);
        testing::internal::CaptureStderr();
        plat_model_gpu_release();
        for (cmar_event *e : events) {
            EXPECT_EQ(cmar_event_wait(e), 0);
            cmar_event_release(e);
        }
        ASSERT_TRUE(soon([&] { return freeAtomNumbers(ctx) == 255u; }));
        std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, "");
    }
}

void releaseInCallback(void *argument, int32_t, void *)
{
    cmar_event_release(static_cast<cmar_event *>(argument));
}

// Many client threads and queues on the GPU executor with the model completing in a random order: commands
// depend on the previous thread's commands and on user events, callbacks drop the last event references.
// Every job runs once and after every job it depends on.
TEST_F(GpuExecutorTest, StressCrossQueueDependenciesInRandomOrder)
{
    constexpr int kThreads = 4, kCommands = 120;
    plat_model_set_completion_order(99);
    SeenJobs seen;
    plat_model_set_job_handler(recordJob, &seen);
    std::vector<cmar_queue *> qs;
    for (int t = 0; t < kThreads; ++t)
        qs.push_back(queue(t % 2 ? CMAR_QUEUE_OUT_OF_ORDER : 0));
    std::vector<std::vector<cmar_gpu_job *>> stressJobs(kThreads);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kCommands; ++i)
            stressJobs[t].push_back(chainJob((uint16_t)(t * kCommands + i + 1)));
    std::vector<std::vector<cmar_event *>> events(kThreads, std::vector<cmar_event *>(kCommands));
    std::vector<cmar_event *> users(kCommands);
    for (auto &user : users)
        user = cmar_user_event_new(ctx);
    std::atomic<int> completions{0};
    auto count = [](void *argument, int32_t status, void *) {
        if (status == 0)
            static_cast<std::atomic<int> *>(argument)->fetch_add(1);
    };
    std::atomic<int> enqueued{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCommands; ++i) {
                std::vector<std::pair<cmar_event *, uint8_t>> deps;
                if (t > 0) {
                    // The previous thread's command of the same index, once it exists.
                    while (!__atomic_load_n(&events[t - 1][i], __ATOMIC_ACQUIRE))
                        std::this_thread::yield();
                    deps.push_back({events[t - 1][i], 1});
                }
                if (i % 10 == 0)
                    deps.push_back({users[i], 0});
                cmar_event *event = enqueue(qs[t], stressJobs[t][i], deps);
                cmar_event_retain(event);
                EXPECT_EQ(cmar_event_set_callback(event, count, &completions, nullptr, 0), CMAR_OK);
                EXPECT_EQ(cmar_event_set_callback(event, releaseInCallback, event, nullptr, 0), CMAR_OK);
                __atomic_store_n(&events[t][i], event, __ATOMIC_RELEASE);
                if (i % 7 == 0)
                    cmar_queue_flush(qs[t]);
                enqueued.fetch_add(1);
            }
            cmar_queue_flush(qs[t]);
        });
    std::thread setter([&] {
        for (int i = 0; i < kCommands; i += 10) {
            while (enqueued.load() < i)
                std::this_thread::yield();
            EXPECT_EQ(cmar_user_event_set_status(users[i], 0), CMAR_OK);
        }
    });
    for (auto &thread : threads)
        thread.join();
    setter.join();
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kCommands; ++i) {
            EXPECT_EQ(cmar_event_wait(events[t][i]), 0);
            cmar_event_release(events[t][i]);
        }
    for (cmar_event *user : users)
        cmar_event_release(user);
    for (cmar_queue *q : qs)
        EXPECT_EQ(cmar_queue_finish(q), 0);
    ASSERT_TRUE(soon([&] { return completions.load() == kThreads * kCommands; }));

    std::lock_guard<std::mutex> guard(seen.lock);
    ASSERT_EQ(seen.headers.size(), (size_t)(kThreads * kCommands)) << "each job runs once";
    std::map<uint16_t, size_t> position;
    for (size_t i = 0; i < seen.headers.size(); ++i)
        EXPECT_TRUE(position.emplace(seen.headers[i].index, i).second);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kCommands; ++i) {
            uint16_t id = (uint16_t)(t * kCommands + i + 1);
            if (t > 0)
                EXPECT_LT(position[(uint16_t)(id - kCommands)], position[id]) << "cross-queue dependency";
            if (t % 2 == 0 && i > 0)
                EXPECT_LT(position[(uint16_t)(id - 1)], position[id]) << "in-order queue";
        }
    ASSERT_TRUE(soon([&] { return freeAtomNumbers(ctx) == 255u; }));
}

} // namespace
