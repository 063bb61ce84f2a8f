// The backend thread's request protocol: record pooling, posting from the backend itself, quitting with
// work in flight and the retry of executors that leave work behind.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>
#include <chrono>
#include <thread>

#include "cctx_context.h"
#include "cmar_runtime.h"
#include "cmarp_backend.h"
#include "cmarp_internal.h"
#include "plat_model.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename Pred> bool waitFor(Pred pred, int ms = 5000)
{
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct Burst {
    cctx_context *ctx;
    std::atomic<int> ran{0};
    std::atomic<int> failedPosts{0};
};

void countRun(void *object, uintptr_t *)
{
    static_cast<Burst *>(object)->ran++;
}

// Runs on the backend: posts 40 completions to the backend itself while holding none of them.
void postBurst(void *object, uintptr_t *)
{
    auto *burst = static_cast<Burst *>(object);
    for (int i = 0; i < 40; ++i) {
        uintptr_t payload[2] = {(uintptr_t)countRun, (uintptr_t)burst};
        if (cmarp_backend_post(burst->ctx, CMAR_REQUEST_COMPLETION, payload, 2, 1, nullptr) != 0)
            burst->failedPosts++;
    }
}

class BackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat_model_reset();
        ctx = cctx_new();
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override { cctx_release(ctx); }
    uint32_t totalRecords()
    {
        osup_mutex_lock(&ctx->cmar.pool_lock);
        uint32_t total = ctx->cmar.total_requests_count;
        osup_mutex_unlock(&ctx->cmar.pool_lock);
        return total;
    }
    cctx_context *ctx = nullptr;
};

// More completions in circulation than pooled records: the backend takes heap records instead of waiting for
// a record only it could give back, and frees every record beyond the 32 pooled ones after processing.
TEST_F(BackendTest, BackendPostsBeyondThePoolWithoutWaitingAndShrinksBackTo32)
{
    Burst burst;
    burst.ctx = ctx;
    uintptr_t payload[2] = {(uintptr_t)postBurst, (uintptr_t)&burst};
    ASSERT_EQ(cmarp_backend_post(ctx, CMAR_REQUEST_COMPLETION, payload, 2, 1, nullptr), 0);
    ASSERT_TRUE(waitFor([&] { return burst.ran.load() == 40; })) << "ran " << burst.ran.load();
    EXPECT_EQ(burst.failedPosts.load(), 0);
    EXPECT_TRUE(waitFor([&] { return totalRecords() == CMAR_POOLED_REQUESTS; })) << totalRecords();
}

// Flushes and user-event statuses leave 12 pool records to the posters that wait for one.
TEST_F(BackendTest, NonBlockingRequestsTakeHeapRecordsWhenOnly12AreFree)
{
    cmar_context *cmar = &ctx->cmar;
    // Hold the backend so that nothing is processed while records are taken.
    osup_mutex_lock(&cmar->backend_lock);
    std::vector<cmar_event *> users;
    // Each event has a callback, so that its completion is a request to the backend (an event that nothing waits
    // on ends without one).
    static std::atomic<int> called{0}; // the callbacks may run after the test
    auto count = [](void *argument, int32_t, void *) { static_cast<std::atomic<int> *>(argument)->fetch_add(1); };
    for (int i = 0; i < 25; ++i) {
        users.push_back(cmar_user_event_new(ctx));
        ASSERT_EQ(cmar_event_set_callback(users.back(), count, &called, nullptr, 0), 0);
        ASSERT_EQ(cmar_user_event_set_status(users.back(), 0), 0);
    }
    osup_mutex_lock(&cmar->pool_lock);
    uint32_t free = cmar->free_requests_count, total = cmar->total_requests_count;
    osup_mutex_unlock(&cmar->pool_lock);
    osup_mutex_unlock(&cmar->backend_lock);
    EXPECT_EQ(free, (uint32_t)CMAR_REQUESTS_KEPT_FOR_BLOCKING);
    EXPECT_EQ(total, CMAR_POOLED_REQUESTS + 5u);
    for (cmar_event *user : users) {
        EXPECT_EQ(cmar_event_wait(user), 0);
        cmar_event_release(user);
    }
    EXPECT_TRUE(waitFor([&] { return totalRecords() == CMAR_POOLED_REQUESTS; }));
}

struct Held {
    std::atomic<cmar_event *> event{nullptr};
    std::atomic<int> calls{0};
    int declineFirst = 0; /* calls that report work left over before one takes the ready commands */
};

int holdExecute(cmar_executor *executor, cutils_dlist *ready)
{
    auto *held = static_cast<Held *>(cmar_executor_get_user_data(executor));
    held->calls++;
    if (held->calls <= held->declineFirst)
        return 1; // work left over: retried later
    while (cutils_dlist_item *item = cutilsp_dlist_pop_front(ready)) {
        cmar_event *event = cmar_command_get_event(cmar_command_from_ready_item(item));
        if (held->declineFirst)
            cmar_command_complete(event, 0);
        else
            held->event = event;
    }
    return 0;
}

void completeOnBackend(void *object, uintptr_t *)
{
    cmar_command_complete(static_cast<cmar_event *>(object), 0);
}

TEST_F(BackendTest, QuitWaitsForCommandsInFlight)
{
    Held held;
    cmar_executor *executor =
        cmar_executor_new(ctx, nullptr, nullptr, holdExecute, nullptr, nullptr, nullptr, nullptr, &held);
    cmar_queue *queue = cmar_queue_new(ctx, 0, nullptr);
    cmar_event *event;
    ASSERT_EQ(cmar_enqueue_job(queue, executor, nullptr, nullptr, nullptr, &event), 0);
    ASSERT_EQ(cmar_queue_flush(queue), 0);
    ASSERT_TRUE(waitFor([&] { return held.event.load() != nullptr; }));
    std::atomic<bool> unloaded{false};
    std::thread unloader([&] {
        cmar_unload(ctx);
        unloaded = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(unloaded.load()) << "the backend ended with a command in flight";
    uintptr_t payload[2] = {(uintptr_t)completeOnBackend, (uintptr_t)event};
    ASSERT_EQ(cmarp_backend_post(ctx, CMAR_REQUEST_COMPLETION, payload, 2, 1, nullptr), 0);
    unloader.join();
    EXPECT_TRUE(unloaded.load());
    EXPECT_EQ(cmar_event_get_status(event), 0);
    plat_model_device_state state;
    ASSERT_EQ(plat_model_device_state_get(base_context_get_uk_fd(&ctx->base), &state), 0);
    EXPECT_EQ(state.term_events_posted, 1u);
    cmar_event_release(event);
    cmar_queue_release(queue);
}

TEST_F(BackendTest, ExecutorWithWorkLeftIsRetriedWithoutNewEvents)
{
    // The flush runs the executor on this thread; its work left over wakes the backend, which runs it at once;
    // when that run leaves work over too, the backend runs it again after its retry timeout.
    Held held;
    held.declineFirst = 2;
    cmar_executor *executor =
        cmar_executor_new(ctx, nullptr, nullptr, holdExecute, nullptr, nullptr, nullptr, nullptr, &held);
    cmar_queue *queue = cmar_queue_new(ctx, 0, nullptr);
    cmar_event *event;
    ASSERT_EQ(cmar_enqueue_job(queue, executor, nullptr, nullptr, nullptr, &event), 0);
    auto start = Clock::now();
    ASSERT_EQ(cmar_queue_flush(queue), 0);
    EXPECT_EQ(cmar_event_wait(event), 0);
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(held.calls.load(), 3);
    EXPECT_GE(elapsed, 400);
    cmar_event_release(event);
    cmar_queue_release(queue);
}

struct ThreadRecord {
    std::atomic<int> calls{0};
    std::thread::id thread;
};

int recordThreadAndComplete(cmar_executor *executor, cutils_dlist *ready)
{
    auto *record = static_cast<ThreadRecord *>(cmar_executor_get_user_data(executor));
    record->thread = std::this_thread::get_id();
    record->calls++;
    while (cutils_dlist_item *item = cutilsp_dlist_pop_front(ready))
        cmar_command_complete(cmar_command_get_event(cmar_command_from_ready_item(item)), 0);
    return 0;
}

// A client thread's flush runs on that thread: the executor has taken the command, and an in-order marker
// behind it has completed, before the flush returns, with no wait for the backend.
TEST_F(BackendTest, ClientFlushRunsItsCommandsOnTheCallingThread)
{
    ThreadRecord record;
    cmar_executor *executor = cmar_executor_new(ctx, nullptr, nullptr, recordThreadAndComplete, nullptr, nullptr,
                                                nullptr, nullptr, &record);
    cmar_queue *queue = cmar_queue_new(ctx, 0, nullptr);
    cmar_event *job, *marker;
    ASSERT_EQ(cmar_enqueue_job(queue, executor, nullptr, nullptr, nullptr, &job), 0);
    ASSERT_EQ(cmar_enqueue_marker(queue, 0, nullptr, &marker), 0);
    ASSERT_EQ(cmar_queue_flush(queue), 0);
    EXPECT_EQ(record.calls.load(), 1);
    EXPECT_EQ(record.thread, std::this_thread::get_id());
    EXPECT_EQ(cmar_event_get_status(job), 0);
    EXPECT_EQ(cmar_event_get_status(marker), 0);
    cmar_event_release(job);
    cmar_event_release(marker);
    cmar_queue_release(queue);
}

// Threads with queues of their own run their flushed markers and barriers themselves, without the backend mutex:
// with the mutex held elsewhere, each flush returns with its whole chain complete, in order, and the queue's own
// records are kept for its next burst.
TEST_F(BackendTest, MarkerFlushesOfSeveralThreadsRunWithoutTheBackendMutex)
{
    constexpr int kThreads = 4, kCommands = 300;
    cmar_context *cmar = &ctx->cmar;
    osup_mutex_lock(&cmar->backend_lock);
    std::atomic<int> done{0}, wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            cmar_queue *queue = cmar_queue_new(ctx, 0, nullptr);
            for (int burst = 0; burst < 2; ++burst) {
                std::vector<cmar_event *> events(kCommands, nullptr);
                for (int i = 0; i < kCommands; ++i) {
                    int result;
                    if (i % 10 == 9)
                        result = cmar_enqueue_barrier(queue, 0, nullptr, &events[i]);
                    else if (i % 10 == 4)
                        result = cmar_enqueue_marker(queue, 1, &events[i - 1], &events[i]);
                    else
                        result = cmar_enqueue_marker(queue, 0, nullptr, &events[i]);
                    if (result != 0)
                        wrong++;
                }
                if (cmar_queue_flush(queue) != 0)
                    wrong++;
                for (cmar_event *event : events) {
                    if (!event || cmar_event_get_status(event) != 0)
                        wrong++;
                    cmar_event_release(event);
                }
            }
            cmar_queue_release(queue);
            done++;
        });
    bool all = waitFor([&] { return done.load() == kThreads; });
    int ended = done.load();
    osup_mutex_unlock(&cmar->backend_lock);
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_TRUE(all) << ended << " of " << kThreads << " threads ended while the backend mutex was held";
    EXPECT_EQ(wrong.load(), 0);
}

// Client threads wake the backend only when they find its request list empty: with many threads posting at
// once, every request is still taken, none waits for a wake that never comes.
TEST_F(BackendTest, ConcurrentPostersLoseNoWake)
{
    constexpr int kThreads = 8, kEach = 300;
    std::vector<std::thread> threads;
    std::atomic<int> late{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                cmar_event *user = cmar_user_event_new(ctx);
                int32_t status = 1;
                if (cmar_user_event_set_status(user, i % 3 == 0 ? -5 : 0) != 0 ||
                    cmar_event_timedwait(user, &status, 10ull * 1000 * 1000 * 1000) != 0 ||
                    status != (i % 3 == 0 ? -5 : 0))
                    late++;
                cmar_event_release(user);
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(late.load(), 0);
}

struct WorkerJob {
    cmar_utility_job job;
    std::atomic<uintptr_t> result{0};
    std::atomic<int> completions{0};
    std::atomic<bool> onWorker{false};
};

uintptr_t workerFunction(void *argument)
{
    char name[16];
    osup_thread_getname(name, sizeof name);
    static_cast<WorkerJob *>(argument)->onWorker = std::string(name) == "vesk-utility-wo";
    return 42;
}

void workerJobComplete(cmar_utility_job *job, uintptr_t result)
{
    auto *wj = reinterpret_cast<WorkerJob *>(job);
    wj->result = result;
    wj->completions++;
    cmarp_utility_job_done(job->worker);
}

// A utility job runs on an idle worker, its result comes back through the backend, and the worker is idle
// again afterwards; with every worker busy none can be acquired.
TEST_F(BackendTest, UtilityJobsRunOnIdleWorkersAndReturnThem)
{
    cmar_worker_pool *pool = ctx->cmar.workers;
    uint32_t all = pool->count == 32 ? 0xffffffffu : (1u << pool->count) - 1;
    ASSERT_EQ(__atomic_load_n(&pool->idle_mask, __ATOMIC_ACQUIRE), all);
    WorkerJob wj;
    wj.job = {ctx, nullptr, workerJobComplete};
    cmar_worker *worker = cmarp_utility_worker_acquire(&wj.job);
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(worker->index, pool->count - 1) << "the highest idle worker is taken first";
    cmarp_utility_worker_start(worker, workerFunction, &wj, 0);
    ASSERT_TRUE(waitFor([&] { return __atomic_load_n(&pool->idle_mask, __ATOMIC_ACQUIRE) == all; }));
    EXPECT_EQ(wj.completions.load(), 1);
    EXPECT_EQ(wj.result.load(), 42u);
    EXPECT_TRUE(wj.onWorker.load());

    std::vector<WorkerJob> jobs(pool->count);
    for (auto &j : jobs) {
        j.job = {ctx, nullptr, workerJobComplete};
        EXPECT_NE(cmarp_utility_worker_acquire(&j.job), nullptr);
    }
    WorkerJob extra;
    extra.job = {ctx, nullptr, workerJobComplete};
    EXPECT_EQ(cmarp_utility_worker_acquire(&extra.job), nullptr);
    for (auto &j : jobs)
        cmarp_utility_worker_start(j.job.worker, workerFunction, &j, 0);
    EXPECT_TRUE(waitFor([&] { return __atomic_load_n(&pool->idle_mask, __ATOMIC_ACQUIRE) == all; }));
}

} // namespace
