// Command queues, commands and events, run by the backend thread of a real context on the device model
// with a test executor that either completes its commands at once or holds them until the test says.
#include <gtest/gtest.h>

#include <atomic>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cctx_context.h"
#include "cmar_runtime.h"
#include "cmarp_backend.h"
#include "cmarp_internal.h"
#include "cmemp_alloc.h"
#include "plat_model.h"

namespace {

// Checks the order, statuses, callbacks and record keeping of commands and events, and the threads
// a context starts and stops. In most queue tests a flush leads to execute, which notes each ready
// event in TestExecutor under its lock and then either completes it or leaves it open. For an open
// one the test polls with waitRan and posts the completion to the backend thread through complete.
// The hold flag has to be set before the first enqueue, because execute reads it for each command.
// The context tests compare counts of named threads taken before, during and after a context's
// life.
int countThreadsNamed(const std::string &name)
{
    int count = 0;
    DIR *dir = opendir("/proc/self/task");
    while (dirent *entry = readdir(dir)) {
        // Skips the "." and ".." entries; the other names here are thread ids.
        if (entry->d_name[0] == '.')
            continue;
        // A thread may end between the directory read and this open. The read then leaves the text
        // empty, which matches none of the names the tests look for.
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string text;
        std::getline(comm, text);
        // Linux keeps at most 15 characters of a thread name, so the wanted name is cut the same
        // way: "vesk-cmar-backend" is found as "vesk-cmar-backe". Names that share their first 15
        // characters would be counted together.
        if (text == name.substr(0, 15))
            ++count;
    }
    closedir(dir);
    return count;
}

// Threads name themselves once they run: waits up to a second for the count to reach the expected one.
int threadsNamedSoon(const std::string &name, int expected)
{
    int count = countThreadsNamed(name);
    // Also works for a falling count: with 0 expected it waits for threads to go away. After the
    // last try the real count is returned, so the caller's check fails with the number that was
    // seen.
    for (int i = 0; i < 1000 && count != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = countThreadsNamed(name);
    }
    return count;
}

// The test executor: hands ready commands to the test, completing them at once unless it holds them.
struct TestExecutor {
    // Guards ran and held, which execute fills while the test thread polls them.
    std::mutex lock;
    std::vector<cmar_event *> ran; // events of the commands in the order they became ready
    std::vector<cmar_event *> held;
    // Read per command in execute; a test sets it before it enqueues anything, so no command slips
    // through completed.
    bool hold = false;
    // Final status given to commands that are completed at once; held ones get theirs from
    // complete().
    int32_t status = 0;
    int attached = 0;
    int detached = 0;
    // Stays -1 until detach has run, a value no thread count can have.
    int backendsAtDetach = -1;
};

// Hands the TestExecutor back as the state, which is how detach finds it again. Returning 0
// accepts the executor; a nonzero result makes its creation fail, as AFailingAttachGivesNoExecutor
// shows.
int attach(cctx_context *, void **state, cmar_executor *, void *user)
{
    static_cast<TestExecutor *>(user)->attached++;
    *state = user;
    return 0;
}

// Counts the backend threads at the moment of the call, so that a test can tell afterwards whether
// the context's backend was still running when its executors were detached.
void detach(void *state, cmar_executor *)
{
    auto *te = static_cast<TestExecutor *>(state);
    te->detached++;
    te->backendsAtDetach = countThreadsNamed("vesk-cmar-backend");
}

// Empties the ready list. The event is recorded before it is completed, so a thread woken by the
// completion already finds it in ran. The pointers are stored without taking a reference: once a
// test has released an event, its entry is good only for counting or comparing.
int execute(cmar_executor *executor, cutils_dlist *ready)
{
    auto *te = static_cast<TestExecutor *>(cmar_executor_get_user_data(executor));
    while (cutils_dlist_item *item = cutilsp_dlist_pop_front(ready)) {
        cmar_command *command = cmar_command_from_ready_item(item);
        cmar_event *event = cmar_command_get_event(command);
        // Held to the end of the loop body, thus also across cmar_command_complete. Code that runs
        // inside that completion must not call ranCount or waitRan, since the mutex is not
        // recursive.
        std::lock_guard<std::mutex> guard(te->lock);
        te->ran.push_back(event);
        if (te->hold) {
            te->held.push_back(event);
        } else {
            cmar_event_set_running(event);
            cmar_command_complete(event, te->status);
        }
    }
    return 0;
}

// Completes a held command on the backend thread, as an executor's completion would.
void completeOnBackend(void *object, uintptr_t *data)
{
    cmar_command_complete(static_cast<cmar_event *>(object), (int32_t)(intptr_t)data[0]);
}

// Gives each test a fresh device model, its own context and an executor that reports to te. As a
// member, te is still alive when TearDown releases the context, and detach writes to it then.
class CmarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat_model_reset();
        ctx = cctx_new();
        ASSERT_NE(ctx, nullptr);
        executor = cmar_executor_new(ctx, attach, detach, execute, nullptr, nullptr, nullptr, nullptr, &te);
        ASSERT_NE(executor, nullptr);
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, so the context may be
        // null here.
        if (ctx)
            cctx_release(ctx);
    }

    // Finishes a held command by posting a request instead of completing it on the test thread. A
    // failed assertion in here only leaves this helper, not the test that called it.
    void complete(cmar_event *event, int32_t status)
    {
        // The first word is the function to call, the second its object, and the rest is what it
        // sees as data. Status -9 is widened with its sign through intptr_t, and completeOnBackend
        // narrows it back to -9.
        uintptr_t payload[3] = {(uintptr_t)completeOnBackend, (uintptr_t)event, (uintptr_t)(intptr_t)status};
        ASSERT_EQ(cmarp_backend_post(ctx, CMAR_REQUEST_COMPLETION, payload, 3, 1, nullptr), 0);
    }

    // Waits until the executor has seen n commands.
    void waitRan(size_t n)
    {
        // Sleeps 1 ms per round, so it gives up after about five seconds or somewhat more. It
        // returns on n or more commands; a test that needs an exact number also checks ranCount.
        for (int i = 0; i < 5000; ++i) {
            {
                // The inner block frees the lock before the sleep, otherwise execute could hardly
                // get in to record the next command.
                std::lock_guard<std::mutex> guard(te.lock);
                if (te.ran.size() >= n)
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        FAIL() << "the executor did not see " << n << " commands";
    }

    size_t ranCount()
    {
        std::lock_guard<std::mutex> guard(te.lock);
        return te.ran.size();
    }

    cctx_context *ctx = nullptr;
    cmar_executor *executor = nullptr;
    TestExecutor te;
};

// With the commands held, each one may reach the executor only after the test has completed the
// one before it. The second is already submitted by the flush but stays out of ran until then.
TEST_F(CmarTest, InOrderQueueRunsEachCommandAfterThePreviousOne)
{
    te.hold = true;
    cmar_queue *queue = cmar_queue_new(ctx, 0, nullptr);
    cmar_event *events[3];
    for (auto &event : events)
        ASSERT_EQ(cmar_enqueue_job(queue, executor, nullptr, nullptr, nullptr, &event), 0);
    EXPECT_EQ(cmar_event_get_status(events[0]), CMAR_EVENT_QUEUED);
    ASSERT_EQ(cmar_queue_flush(queue), 0);
    waitRan(1);
    // Leaves time for a wrongly released second command to show up; without the pause the count of
    // 1 would prove little.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ranCount(), 1u) << "the second command ran before the first completed";
    EXPECT_EQ(cmar_event_get_status(events[1]), CMAR_EVENT_SUBMITTED);
    complete(events[0], 0);
    waitRan(2);
    complete(events[1], 0);
    waitRan(3);
    complete(events[2], 0);
    EXPECT_EQ(cmar_events_wait(3, events), 0);
    // Read without the lock, which is fine here: waitRan(3) has seen the last of the three
    // commands, so nothing is added any more.
    EXPECT_EQ(te.ran, std::vector<cmar_event *>(events, events + 3));
    for (auto *event : events)
        cmar_event_release(event);
    cmar_queue_release(queue);
}

// On an out-of-order queue jobs do not wait for each other; a barrier waits for all of them, and everything enqueued
// after it waits for the barrier.
TEST_F(CmarTest, OutOfOrderQueueRunsJobsTogetherAndHoldsWhatFollowsABarrier)
{
    te.hold = true;
    cmar_queue *queue = cmar_queue_new(ctx, CMAR_QUEUE_OUT_OF_ORDER, nullptr);
    // Completed before it is used, so the marker's own list holds nothing back and only the
    // barrier can delay the marker.
    cmar_event *done = cmar_user_event_new(ctx);
    ASSERT_EQ(cmar_user_event_set_status(done, 0), 0);
    cmar_event *a, *b, *barrier, *c, *marker;
    ASSERT_EQ(cmar_enqueue_job(queue, executor, nullptr, nullptr, nullptr, &a), 0);
    ASSERT_EQ(cmar_enqueue_job(queue, executor, nullptr, nullptr, nullptr, &b), 0);
    ASSERT_EQ(cmar_enqueue_barrier(queue, 0, nullptr, &barrier), 0);
    ASSERT_EQ(cmar_enqueue_job(queue, executor, nullptr, nullptr, nullptr, &c), 0);
    ASSERT_EQ(cmar_enqueue_marker(queue, 1, &done, &marker), 0);
    // This thread's flush hands what is ready to the executor before it returns.
    ASSERT_EQ(cmar_queue_flush(queue), 0);
    waitRan(2);
    EXPECT_EQ(ranCount(), 2u) << "the job after the barrier ran before it";
    EXPECT_EQ(cmar_event_get_status(c), CMAR_EVENT_SUBMITTED);
    int32_t status;
    // Result 3 here means that the wait ended with the marker still unfinished.
    EXPECT_EQ(cmar_event_timedwait(marker, &status, 20000000), 3) << "the marker did not follow the barrier";
    // The jobs finish in the reverse of their order. With b done and a still open the barrier must
    // stay submitted, which shows that it waits for both and not just for the latest job.
    complete(b, 0);
    EXPECT_EQ(cmar_event_get_status(barrier), CMAR_EVENT_SUBMITTED);
    complete(a, 0);
    EXPECT_EQ(cmar_event_wait(barrier), 0);
    EXPECT_EQ(cmar_event_wait(marker), 0);
    waitRan(3);
    complete(c, 0);
    EXPECT_EQ(cmar_event_wait(c), 0);
    EXPECT_EQ(te.ran, (std::vector<cmar_event *>{a, b, c}));
    for (auto *event : {a, b, barrier, c, marker, done})
        cmar_event_release(event);
    cmar_queue_release(queue);
}

TEST_F(CmarTest, MarkersWaitForEarlierCommandsOrTheirListOnly)
{
    te.hold = true;
    cmar_queue *queue = cmar_queue_new(ctx, CMAR_QUEUE_OUT_OF_ORDER, nullptr);
    cmar_event *job, *all, *listed;
    cmar_event *done = cmar_user_event_new(ctx);
    ASSERT_EQ(cmar_user_event_set_status(done, 0), 0);
    EXPECT_EQ(cmar_event_wait(done), 0);
    ASSERT_EQ(cmar_enqueue_job(queue, executor, nullptr, nullptr, nullptr, &job), 0);
    // A count of 0 with no list stands for the commands enqueued so far, here just the held job.
    ASSERT_EQ(cmar_enqueue_marker(queue, 0, nullptr, &all), 0);
    ASSERT_EQ(cmar_enqueue_marker(queue, 1, &done, &listed), 0);
    ASSERT_EQ(cmar_queue_flush(queue), 0);
    // The marker with a list of completed events completes at once; the one on all earlier commands waits.
    EXPECT_EQ(cmar_event_wait(listed), 0);
    waitRan(1);
    EXPECT_EQ(cmar_event_get_status(all), CMAR_EVENT_SUBMITTED);
    complete(job, 0);
    EXPECT_EQ(cmar_event_wait(all), 0);
    for (auto *event : {job, all, listed, done})
        cmar_event_release(event);
    cmar_queue_release(queue);
}

// A job waits on a user event that is then given a final status. Failure -5 over a data dependency
// ends the job with -3, not with -5 itself; over an order dependency the job still runs and ends
// with 0.
TEST_F(CmarTest, DataDependencyFailuresPropagateOrderDependenciesDoNot)
{
    struct Case {
        uint8_t data;
        int32_t failure;
        int32_t expected;
    } cases[] = {{1, -5, -3}, {0, -5, 0}, {1, 0, 0}};
    cmar_queue *queue = cmar_queue_new(ctx, CMAR_QUEUE_OUT_OF_ORDER, nullptr);
    for (const Case &c : cases) {
        cmar_event *user = cmar_user_event_new(ctx);
        cmar_dependency_list *deps = cmar_dependency_list_new(ctx);
        ASSERT_EQ(cmar_dependency_list_add(deps, user, c.data), 0);
        cmar_event *job;
        ASSERT_EQ(cmar_enqueue_job(queue, executor, nullptr, deps, nullptr, &job), 0);
        // Flushed while the user event is still open, so the outcome reaches a command that is
        // already waiting.
        ASSERT_EQ(cmar_queue_flush(queue), 0);
        ASSERT_EQ(cmar_user_event_set_status(user, c.failure), 0);
        EXPECT_EQ(cmar_event_wait(job), c.expected) << "data " << int(c.data) << " failure " << c.failure;
        cmar_dependency_list_release(deps);
        cmar_event_release(job);
        cmar_event_release(user);
    }
    // Only the first of the three jobs failed, and the two later successes do not clear the
    // queue's failed state.
    EXPECT_TRUE(cmar_queue_has_failed(queue));
    cmar_queue_release(queue);
}

// The status of a user event may only go down: after 2, a 3 is refused with result 3. The first
// final status stands, and setting 0 a second time is refused in the same way.
TEST_F(CmarTest, UserEventStatusRules)
{
    cmar_event *event = cmar_user_event_new(ctx);
    EXPECT_EQ(cmar_event_get_status(event), CMAR_EVENT_QUEUED);
    EXPECT_EQ(cmar_user_event_set_status(event, 2), 0);
    EXPECT_EQ(cmar_user_event_set_status(event, 3), 3) << "a higher positive status";
    EXPECT_EQ(cmar_user_event_set_status(event, 0), 0);
    EXPECT_EQ(cmar_user_event_set_status(event, 0), 3) << "the second final status";
    EXPECT_EQ(cmar_event_wait(event), 0);
    cmar_event_release(event);
}

struct CallbackLog {
    std::mutex lock;
    // The tag is the callback's argument, a small integer carried in the pointer, so the log shows
    // which registration was called and in which order.
    std::vector<std::pair<int, int32_t>> calls; // {tag, status}
};

void logCallback(void *argument, int32_t status, void *user)
{
    auto *log = static_cast<CallbackLog *>(user);
    std::lock_guard<std::mutex> guard(log->lock);
    log->calls.push_back({(int)(intptr_t)argument, status});
}

// Setting -7 passes the positive statuses too, so the callback for 2 runs first although it was
// registered last, and it gets 2. The five for status 0 follow in the order of their registration
// and get -7.
TEST_F(CmarTest, CallbacksRunInStatusOrderOrAtOnceOnPassedStatuses)
{
    CallbackLog log;
    cmar_event *event = cmar_user_event_new(ctx);
    // Five completion callbacks: four inline records, one from the heap.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(cmar_event_set_callback(event, logCallback, (void *)(intptr_t)i, &log, 0), 0);
    ASSERT_EQ(cmar_event_set_callback(event, logCallback, (void *)(intptr_t)10, &log, 2), 0);
    // Only 0, 1 and 2 are accepted as the status to wait for; 3 and -1 are refused and must leave
    // nothing in the log.
    EXPECT_EQ(cmar_event_set_callback(event, logCallback, nullptr, &log, 3), 3);
    EXPECT_EQ(cmar_event_set_callback(event, logCallback, nullptr, &log, -1), 3);
    ASSERT_EQ(cmar_user_event_set_status(event, -7), 0);
    EXPECT_EQ(cmar_event_wait(event), -7);
    // Late callbacks: status 1 on a finished event gets 1; status 0 gets the failure itself.
    ASSERT_EQ(cmar_event_set_callback(event, logCallback, (void *)(intptr_t)20, &log, 1), 0);
    ASSERT_EQ(cmar_event_set_callback(event, logCallback, (void *)(intptr_t)21, &log, 0), 0);
    std::vector<std::pair<int, int32_t>> expected = {{10, 2}, {0, -7}, {1, -7}, {2, -7}, {3, -7},
                                                     {4, -7}, {20, 1}, {21, -7}};
    // Compared right after the last registration and without a wait, so the late callbacks must
    // have run before cmar_event_set_callback returned.
    EXPECT_EQ(log.calls, expected);
    cmar_event_release(event);
}

// A marker that lists a user event with a linked event follows the linked one. Completing the user
// event alone leaves it unfinished, and completing the linked event lets it go.
TEST_F(CmarTest, LinkedEventIsWaitedForInsteadOfTheEvent)
{
    cmar_queue *queue = cmar_queue_new(ctx, 0, nullptr);
    cmar_event *user = cmar_user_event_new(ctx);
    cmar_event *linked = cmar_user_event_new(ctx);
    cmar_user_event_set_linked_event(user, linked);
    cmar_event *marker;
    ASSERT_EQ(cmar_enqueue_marker(queue, 1, &user, &marker), 0);
    ASSERT_EQ(cmar_queue_flush(queue), 0);
    ASSERT_EQ(cmar_user_event_set_status(user, 0), 0);
    int32_t status = 99;
    EXPECT_EQ(cmar_event_timedwait(marker, &status, 20000000), 3) << "completed on the event, not the linked one";
    ASSERT_EQ(cmar_user_event_set_status(linked, 0), 0);
    EXPECT_EQ(cmar_event_wait(marker), 0);
    for (auto *event : {user, linked, marker})
        cmar_event_release(event);
    cmar_queue_release(queue);
}

// Counts the heap blocks among a command's wait blocks: 47 events need none, and the 48th brings
// exactly one.
TEST_F(CmarTest, WaitRecordsUseTheInlineBlockUpTo47Events)
{
    cmar_queue *queue = cmar_queue_new(ctx, CMAR_QUEUE_OUT_OF_ORDER, nullptr);
    for (uint32_t count : {47u, 48u}) {
        std::vector<cmar_event *> users(count);
        for (auto &user : users)
            user = cmar_user_event_new(ctx);
        cmar_event *marker;
        ASSERT_EQ(cmar_enqueue_marker(queue, count, users.data(), &marker), 0);
        // The test looks into the command before the flush and while the user events are open, so
        // the marker cannot have completed yet.
        cmar_command *command = marker->command;
        ASSERT_NE(command, nullptr);
        int heapBlocks = 0;
        for (cutils_dlist_item *item = command->wait_blocks.head; item; item = item->next)
            heapBlocks += ((cmar_wait_block *)item)->heap;
        EXPECT_EQ(heapBlocks, count > 47 ? 1 : 0) << count << " events";
        ASSERT_EQ(cmar_queue_flush(queue), 0);
        for (auto *user : users) {
            ASSERT_EQ(cmar_user_event_set_status(user, 0), 0);
            // The test's reference goes right after the status is set, while the marker may still
            // be waiting for the remaining users.
            cmar_event_release(user);
        }
        EXPECT_EQ(cmar_event_wait(marker), 0);
        cmar_event_release(marker);
    }
    cmar_queue_release(queue);
}

// Adding an event again changes its entry instead of appending one, and the data flag can only be
// raised. Order, data, order for a gives the flags 0, 1, 1 with the count staying at 1; b then
// becomes the second entry with its own flag 0.
TEST_F(CmarTest, DependencyListKeepsOneEntryForARepeatedEvent)
{
    cmar_event *a = cmar_user_event_new(ctx), *b = cmar_user_event_new(ctx);
    cmar_dependency_list *list = cmar_dependency_list_new(ctx);
    struct Step {
        cmar_event *event;
        uint8_t data;
        uint32_t count;
        uint8_t lastFlag;
    } steps[] = {{a, 0, 1, 0}, {a, 1, 1, 1}, {a, 0, 1, 1}, {b, 0, 2, 0}};
    for (const Step &step : steps) {
        ASSERT_EQ(cmar_dependency_list_add(list, step.event, step.data), 0);
        ASSERT_EQ(cmar_dependency_list_count(list), step.count);
        auto *entries = (cmar_dependency *)list->entries.buffer;
        // The entry at count - 1 is the one just touched: index 0 for the three steps with a,
        // index 1 for b.
        EXPECT_EQ(entries[step.count - 1].data, step.lastFlag);
    }
    cmar_dependency_list *copy = cmar_dependency_list_new(ctx);
    ASSERT_EQ(cmar_dependency_list_append_list(copy, list), 0);
    EXPECT_EQ(cmar_dependency_list_count(copy), 2u);
    cmar_dependency_list_clear(list);
    EXPECT_EQ(cmar_dependency_list_count(list), 0u);
    cmar_dependency_list_release(copy);
    cmar_dependency_list_release(list);
    cmar_event_release(a);
    cmar_event_release(b);
}

// The marker has no list and so comes after the job. The times are read only after
// cmar_queue_finish, when the end time is set, and each step may equal the one before but not
// precede it.
TEST_F(CmarTest, ProfilingTimesNeverRunBackwards)
{
    cmar_queue *queue = cmar_queue_new(ctx, CMAR_QUEUE_PROFILING, nullptr);
    cmar_event *job, *marker;
    ASSERT_EQ(cmar_enqueue_job(queue, executor, nullptr, nullptr, nullptr, &job), 0);
    ASSERT_EQ(cmar_enqueue_marker(queue, 0, nullptr, &marker), 0);
    EXPECT_EQ(cmar_queue_finish(queue), 0);
    cmar_profiling_info times = cmar_event_get_profiling_info(marker);
    EXPECT_NE(times.queued, 0u);
    EXPECT_LE(times.queued, times.submitted);
    EXPECT_LE(times.submitted, times.started);
    EXPECT_LE(times.started, times.ended);
    cmar_event_release(job);
    cmar_event_release(marker);
    cmar_queue_release(queue);
}

// An external resource command takes 1 to 10 resources, so 0 and 11 are refused and 10 passes. The
// queue is out of order because the executor holds its commands: all four must reach it before the
// first is completed.
TEST_F(CmarTest, SpecialCommandsCarryNoHardwareJobAndCheckTheirArguments)
{
    te.hold = true;
    cmar_queue *queue = cmar_queue_new(ctx, CMAR_QUEUE_OUT_OF_ORDER, nullptr);
    // Eleven entries, so that even the refused count of 11 names memory that exists.
    cmar_external_resource resources[11] = {};
    EXPECT_EQ(cmar_enqueue_external_resources(queue, executor, CMAR_EXTERNAL_MAP, 0, resources, nullptr), 3);
    EXPECT_EQ(cmar_enqueue_external_resources(queue, executor, CMAR_EXTERNAL_MAP, 11, resources, nullptr), 3);
    EXPECT_EQ(cmar_enqueue_external_resources(queue, executor, 0x20d, 1, resources, nullptr), 3);
    EXPECT_EQ(cmar_enqueue_soft_event(queue, executor, 0x10000000, 0x204, nullptr, nullptr, nullptr), 3);
    uint8_t description[CMAR_JIT_DESCRIPTION_SIZE] = {};
    cmar_event *events[4];
    ASSERT_EQ(cmar_enqueue_external_resources(queue, executor, CMAR_EXTERNAL_UNMAP, 10, resources, &events[0]), 0);
    ASSERT_EQ(cmar_enqueue_soft_event(queue, executor, 0x10000000, CMAR_SOFT_EVENT_SET, nullptr, nullptr, &events[1]),
              0);
    ASSERT_EQ(cmar_enqueue_jit_alloc(queue, executor, description, &events[2]), 0);
    ASSERT_EQ(cmar_enqueue_jit_free(queue, executor, 7, &events[3]), 0);
    ASSERT_EQ(cmar_queue_flush(queue), 0);
    waitRan(4);
    // A failed unmap counts as done: the resources are gone either way.
    complete(events[0], -9);
    for (int i = 1; i < 4; ++i)
        complete(events[i], 0);
    for (auto *event : events) {
        EXPECT_EQ(cmar_event_wait(event), 0);
        cmar_event_release(event);
    }
    cmar_queue_release(queue);
}

// Refused with result 3 are a missing executor, a count of 2 without a list, and a missing queue.
// The last call passes null and not the released pointer, which must not be used any more.
TEST_F(CmarTest, EnqueueOnAReleasedQueueOrWithoutAnExecutorFails)
{
    cmar_queue *queue = cmar_queue_new(ctx, 0, nullptr);
    EXPECT_EQ(cmar_enqueue_job(queue, nullptr, nullptr, nullptr, nullptr, nullptr), 3);
    EXPECT_EQ(cmar_enqueue_marker(queue, 2, nullptr, nullptr), 3);
    cmar_queue_release(queue);
    EXPECT_EQ(cmar_enqueue_marker(nullptr, 0, nullptr, nullptr), 3);
}

// Here 0 means no, the opposite of attach: the enqueue gives up and returns 3.
int refusingHook(cmar_executor *, cmar_command *)
{
    return 0;
}

// The dependency is still open when the hook refuses the job. The enqueue must then take its wait
// record off the user event again, or completing that event later would reach a command that no
// longer exists.
TEST_F(CmarTest, RefusedEnqueueLeavesNothingWaiting)
{
    cmar_executor *refusing =
        cmar_executor_new(ctx, nullptr, nullptr, execute, nullptr, nullptr, refusingHook, nullptr, &te);
    cmar_queue *queue = cmar_queue_new(ctx, CMAR_QUEUE_PROFILING, nullptr);
    cmar_event *user = cmar_user_event_new(ctx);
    cmar_dependency_list *deps = cmar_dependency_list_new(ctx);
    ASSERT_EQ(cmar_dependency_list_add(deps, user, 1), 0);
    cmar_event *event = nullptr;
    EXPECT_EQ(cmar_enqueue_job(queue, refusing, nullptr, deps, nullptr, &event), 3);
    EXPECT_EQ(event, nullptr);
    EXPECT_EQ(user->waiters.head, nullptr);
    cmar_dependency_list_release(deps);
    cmar_event_release(user);
    cmar_queue_release(queue);
}

// The count is clamped to the range 0 to 32: 40 cores give 32 workers, and -1 gives 0.
TEST(CmarBackend, WorkerCountIsTheCoreCountUpTo32)
{
    struct {
        int cores;
        uint32_t workers;
    } cases[] = {{40, 32}, {32, 32}, {8, 8}, {1, 1}, {0, 0}, {-1, 0}};
    for (auto c : cases)
        EXPECT_EQ(cmarp_worker_count(c.cores), c.workers) << c.cores << " cores";
}

// The whole text has to be a number from 1 up; 100 is cut to 99. Other text, a zero or no text at
// all gives 99 too, so "5x" is not read as 5.
TEST(CmarBackend, RealTimePriorityParse)
{
    struct {
        const char *text;
        int priority;
    } cases[] = {{"50", 50}, {"100", 99}, {"1", 1}, {"0", 99}, {"ab", 99}, {"", 99}, {"5x", 99}, {nullptr, 99}};
    for (auto c : cases)
        EXPECT_EQ(cmarp_rt_priority_from_text(c.text), c.priority) << (c.text ? c.text : "(none)");
}

// Only resets the model and leaves the context to the test, which needs its thread counts from
// before the context exists.
class CmarContextTest : public ::testing::Test {
protected:
    void SetUp() override { plat_model_reset(); }
};

TEST_F(CmarContextTest, ContextStartsTheBackendAndWorkersAndLeavesNothingBehind)
{
    // Counts are taken relative to these, since other contexts in the process may have threads of
    // the same name.
    int backends = countThreadsNamed("vesk-cmar-backend");
    int workers = countThreadsNamed("vesk-utility-worker");
    ASSERT_EQ(plat_model_open_devices(), 0u);
    // The model's GPU thread of an earlier test may still be ending, so this waits for it to go.
    ASSERT_EQ(threadsNamedSoon("vesk-model-gpu", 0), 0);
    cctx_context *ctx = cctx_new();
    ASSERT_NE(ctx, nullptr);
    EXPECT_NE(common_context_get_gpu_device(ctx), nullptr);
    EXPECT_EQ(threadsNamedSoon("vesk-cmar-backend", backends + 1), backends + 1);
    int expectedWorkers = workers + (int)cmarp_worker_count(osup_get_number_of_cpu_cores());
    EXPECT_EQ(threadsNamedSoon("vesk-utility-worker", expectedWorkers), expectedWorkers);
    EXPECT_EQ(threadsNamedSoon("vesk-model-gpu", 1), 1);
    cctx_release(ctx);
    // Counted at once, with no waiting: cctx_release may return only when the context's threads
    // have ended.
    EXPECT_EQ(countThreadsNamed("vesk-cmar-backend"), backends);
    EXPECT_EQ(countThreadsNamed("vesk-utility-worker"), workers);
    EXPECT_EQ(plat_model_open_devices(), 0u);
    EXPECT_EQ(countThreadsNamed("vesk-model-gpu"), 0) << "the model's GPU thread ends with the last device";
}

// The threads are checked after both the release and the unload callback, so the test does not
// tell which of the two stops them.
TEST_F(CmarContextTest, UnloadOfTheDefaultContextStopsItsThreads)
{
    int backends = countThreadsNamed("vesk-cmar-backend");
    cctx_context *ctx = cctx_get_default();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(threadsNamedSoon("vesk-cmar-backend", backends + 1), backends + 1);
    cctx_release(ctx);
    cctx_default_unload_callback(nullptr);
    EXPECT_EQ(countThreadsNamed("vesk-cmar-backend"), backends);
    EXPECT_EQ(plat_model_open_devices(), 0u);
    EXPECT_EQ(countThreadsNamed("vesk-model-gpu"), 0);
}

TEST_F(CmarContextTest, ExecutorsAreDetachedAfterTheBackendStopped)
{
    // Declared before the context because detach writes to it during cctx_release.
    TestExecutor te;
    int backends = countThreadsNamed("vesk-cmar-backend");
    cctx_context *ctx = cctx_new();
    ASSERT_NE(ctx, nullptr);
    ASSERT_NE(cmar_executor_new(ctx, attach, detach, execute, nullptr, nullptr, nullptr, nullptr, &te), nullptr);
    EXPECT_EQ(te.attached, 1);
    cctx_release(ctx);
    EXPECT_EQ(te.detached, 1);
    // Back at the count from before the context, so its backend thread had ended by the time
    // detach ran.
    EXPECT_EQ(te.backendsAtDetach, backends);
}

TEST_F(CmarContextTest, AFailingAttachGivesNoExecutor)
{
    cctx_context *ctx = cctx_new();
    ASSERT_NE(ctx, nullptr);
    auto refuse = [](cctx_context *, void **, cmar_executor *, void *) { return 1; };
    // The context's own executors (the GPU executor, the OpenCL runtime's); a refused one joins none of them.
    cutils_dlist_item *before = ctx->cmar.executors.head;
    EXPECT_EQ(cmar_executor_new(ctx, refuse, nullptr, execute, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(ctx->cmar.executors.head, before);
    cctx_release(ctx);
}

// Drops the extra reference that the stress test takes for this callback.
void releaseInCallback(void *argument, int32_t, void *)
{
    cmar_event_release(static_cast<cmar_event *>(argument));
}

// Many client threads, each with its own queue, depending on the previous thread's commands and on user
// events, with callbacks that drop the last reference of their events.
TEST_F(CmarTest, StressManyQueuesWithCrossQueueDependencies)
{
    constexpr int kThreads = 6, kCommands = 200;
    std::vector<cmar_queue *> queues(kThreads);
    // Queues 0, 2 and 4 run in order, 1, 3 and 5 out of order.
    for (int i = 0; i < kThreads; ++i)
        queues[i] = cmar_queue_new(ctx, i % 2 ? CMAR_QUEUE_OUT_OF_ORDER : 0, nullptr);
    std::vector<std::vector<cmar_event *>> events(kThreads, std::vector<cmar_event *>(kCommands));
    std::vector<cmar_event *> users(kCommands);
    for (auto &user : users)
        user = cmar_user_event_new(ctx);
    std::atomic<int> callbacks{0};
    // Counts successes only, so the final total of 6 x 200 = 1200 also shows that no job failed.
    auto countCallback = [](void *argument, int32_t status, void *) {
        if (status == 0)
            static_cast<std::atomic<int> *>(argument)->fetch_add(1);
    };

    std::vector<std::thread> threads;
    std::atomic<int> started{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            started++;
            for (int i = 0; i < kCommands; ++i) {
                cmar_dependency_list *deps = cmar_dependency_list_new(ctx);
                // Job i of each thread depends on the same user event i, so one status change
                // releases waiters in six queues.
                cmar_dependency_list_add(deps, users[i], 1);
                cmar_event *event;
                ASSERT_EQ(cmar_enqueue_job(queues[t], executor, nullptr, deps, nullptr, &event), 0);
                events[t][i] = event;
                // Taken before the callback is registered, since a callback on a finished event
                // runs at once. The reference kept in events keeps the event valid for the second
                // registration and for the wait at the end.
                cmar_event_retain(event);
                ASSERT_EQ(cmar_event_set_callback(event, releaseInCallback, event, nullptr, 0), 0);
                ASSERT_EQ(cmar_event_set_callback(event, countCallback, &callbacks, nullptr, 0), 0);
                cmar_dependency_list_release(deps);
                // Flushes after commands 15, 31 and so on up to 191; the last eight are left for
                // the flush behind the loop.
                if (i % 16 == 15)
                    cmar_queue_flush(queues[t]);
            }
            cmar_queue_flush(queues[t]);
        });
    // Runs alongside the enqueuing threads, so some jobs find their user event open and others
    // find it already complete.
    for (int i = 0; i < kCommands; ++i)
        ASSERT_EQ(cmar_user_event_set_status(users[i], 0), 0);
    for (auto &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(cmar_queue_finish(queues[t]), 0);
        for (cmar_event *event : events[t]) {
            EXPECT_EQ(cmar_event_wait(event), 0);
            cmar_event_release(event);
        }
        cmar_queue_release(queues[t]);
    }
    EXPECT_EQ(callbacks.load(), kThreads * kCommands);
    EXPECT_EQ(ranCount(), size_t(kThreads * kCommands));
    for (auto *user : users)
        cmar_event_release(user);
}

} // namespace

namespace {

// Objects of a slab in use: slots handed out, whether to a caller or to a queue's cache.
uint32_t slabObjectsInUse(cmem_hmem_slab &slab)
{
    uint32_t used = 0;
    // The list items are links inside the pages; each is turned back into its page to add up the
    // used counts.
    for (cutils_dlist_item *it = slab.slab.pages.head; it; it = it->next)
        used += CMEMP_CONTAINER(it, cmemp_slab_page, link)->used;
    return used;
}

// Threads with a queue each: every queue takes its command and event records from the context's slabs in
// batches and gives them back there once it is released, so that nothing stays in use, whether the records were
// freed by the completing thread or, for events the test held, by the test after the queue went.
TEST_F(CmarTest, QueuesOfSeveralThreadsGiveTheirRecordsBackToTheSlabs)
{
    // Taken before the threads start, so records the context already uses do not count against the
    // test.
    uint32_t commands_before = slabObjectsInUse(ctx->cmar.command_slab);
    uint32_t events_before = slabObjectsInUse(ctx->cmar.event_slab);
    constexpr int kThreads = 4;
    const char *env = getenv("VESK_CMAR_QUEUE_RECORDS");
    // VESK_CMAR_QUEUE_RECORDS changes the load without a rebuild. Text that is not a number makes
    // atoi return 0, and the threads then enqueue nothing.
    const int commands = env ? atoi(env) : 600;
    std::vector<std::vector<cmar_event *>> kept(kThreads);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            cmar_queue *queue = cmar_queue_new(ctx, t % 2 ? CMAR_QUEUE_OUT_OF_ORDER : 0, nullptr);
            if (!queue) {
                failures++;
                return;
            }
            for (int i = 0; i < commands; ++i) {
                cmar_event *event = nullptr;
                // With 600 commands this keeps 12 events per thread, 48 in all. For the others no
                // event is asked for, so the test holds no reference that could keep their records
                // in use.
                bool keep = i % 50 == 0;
                // Every third command is a job for the executor and the rest are markers: 200 and
                // 400 of the default 600.
                int status = i % 3 ? cmar_enqueue_marker(queue, 0, nullptr, keep ? &event : nullptr)
                                   : cmar_enqueue_job(queue, executor, nullptr, nullptr, nullptr, keep ? &event : nullptr);
                if (status != 0)
                    failures++;
                // Each thread adds only to its own vector, and the outer one was sized beforehand,
                // so no lock is needed.
                if (event)
                    kept[t].push_back(event);
            }
            if (cmar_queue_finish(queue) != 0)
                failures++;
            cmar_queue_release(queue);
        });
    for (std::thread &thread : threads)
        thread.join();
    ASSERT_EQ(failures.load(), 0);
    for (std::vector<cmar_event *> &events : kept) {
        // The queues are already released here; a kept event must still be readable without its
        // queue.
        EXPECT_EQ(cmar_events_wait((uint32_t)events.size(), events.data()), 0);
        for (cmar_event *event : events)
            EXPECT_EQ(cmar_event_get_status(event), CMAR_EVENT_COMPLETE);
    }
    uint32_t held = 0;
    for (std::vector<cmar_event *> &events : kept)
        held += (uint32_t)events.size();
    // A released queue goes once its last batch has been retired on the backend thread.
    uint32_t commands_now = 0, events_now = 0;
    for (int i = 0; i < 5000; ++i) {
        commands_now = slabObjectsInUse(ctx->cmar.command_slab);
        events_now = slabObjectsInUse(ctx->cmar.event_slab);
        // The command count has to return to its start, while the event count stays higher by the
        // kept events, 48 by default. The loop gives up after 5000 rounds of 1 ms.
        if (commands_now == commands_before && events_now == events_before + held)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(commands_now, commands_before);
    EXPECT_EQ(events_now, events_before + held) << "only the events the test holds";
    for (std::vector<cmar_event *> &events : kept)
        for (cmar_event *event : events)
            cmar_event_release(event);
    // Checked without polling: the releases just above must hand the records back to the slab
    // themselves, as the queues are gone.
    EXPECT_EQ(slabObjectsInUse(ctx->cmar.event_slab), events_before);
}

} // namespace
