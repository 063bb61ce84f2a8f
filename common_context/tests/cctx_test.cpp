// The common context: the start-up table's order and failure rules, the default context, the memory-channel
// histograms and the memory report.
#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cctx_context.h"
#include "cctxp_internal.h"
#include "cmem_hmem.h"
#include "plat_model.h"

namespace {

// ---- start-up table rules, on a table of fake rows ----

std::vector<std::string> calls;
const char *failing_row = nullptr;
bool executor_fails = false;
int executors_made = 0;
// When set, the "CMEM" row queues the context for a memory report, as the purge thread it starts may do.
cctxp_report_queue *report_queue_of_cmem = nullptr;

template <int Row>
int fakeInit(cctx_context *);
template <int Row>
void fakeTerm(cctx_context *);

const char *const kRowNames[8] = {"CDBG", "BASE", "CINSTR", "TL", "CMEM", "CMAR", "COBJ", "OPENCL"};

template <int Row>
int fakeInit(cctx_context *ctx)
{
    calls.push_back(std::string("init ") + kRowNames[Row]);
    if (Row == 4 && report_queue_of_cmem)
        EXPECT_EQ(cctxp_report_queue_add(report_queue_of_cmem, ctx), 1);
    return failing_row && strcmp(failing_row, kRowNames[Row]) == 0 ? 0 : 1;
}

template <int Row>
void fakeTerm(cctx_context *)
{
    calls.push_back(std::string("term ") + kRowNames[Row]);
}

int fakeExecutor(cctx_context *)
{
    ++executors_made;
    return executor_fails ? 0 : 1;
}

const cctx_subcomponent kFakeRows[8] = {
    {fakeInit<0>, fakeTerm<0>, "CDBG", CCTX_CLIENT_API_ALL},
    {fakeInit<1>, fakeTerm<1>, "BASE", CCTX_CLIENT_API_ALL},
    {fakeInit<2>, fakeTerm<2>, "CINSTR", CCTX_CLIENT_API_ALL},
    {fakeInit<3>, fakeTerm<3>, "TL", CCTX_CLIENT_API_ALL},
    {fakeInit<4>, fakeTerm<4>, "CMEM", CCTX_CLIENT_API_ALL},
    {fakeInit<5>, fakeTerm<5>, "CMAR", CCTX_CLIENT_API_ALL},
    {fakeInit<6>, fakeTerm<6>, "COBJ", 3},
    {fakeInit<7>, fakeTerm<7>, "OPENCL", 3},
};
const cctxp_startup kFakeStartup = {kFakeRows, 8, fakeExecutor, false};

std::vector<std::string> prefixed(const char *prefix, std::vector<const char *> names)
{
    std::vector<std::string> out;
    for (const char *name : names)
        out.push_back(std::string(prefix) + name);
    return out;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class StartupTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        calls.clear();
        failing_row = nullptr;
        executor_fails = false;
        executors_made = 0;
        report_queue_of_cmem = nullptr;
    }
};

TEST_F(StartupTableTest, RowsStartInOrderAndTerminateInReverseOnLastRelease)
{
    cctx_context *ctx = cctxp_new_with_startup(3, &kFakeStartup);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(calls, prefixed("init ", {"CDBG", "BASE", "CINSTR", "TL", "CMEM", "CMAR", "COBJ", "OPENCL"}));
    EXPECT_EQ(executors_made, 1);
    calls.clear();
    cctx_retain(ctx);
    cctx_release(ctx);
    EXPECT_TRUE(calls.empty()); // not the last reference
    cctx_release(ctx);
    EXPECT_EQ(calls, prefixed("term ", {"OPENCL", "COBJ", "CMAR", "CMEM", "TL", "CINSTR", "BASE", "CDBG"}));
    cctx_release(NULL);
}

struct FailureCase {
    const char *failing;
    bool executor_fails;
    std::vector<const char *> started;
    std::vector<const char *> terminated;
};

TEST_F(StartupTableTest, AFailingStepTerminatesExactlyTheRowsStartedBeforeIt)
{
    const FailureCase cases[] = {
        {"CDBG", false, {"CDBG"}, {}},
        {"CMAR", false, {"CDBG", "BASE", "CINSTR", "TL", "CMEM", "CMAR"}, {"CMEM", "TL", "CINSTR", "BASE", "CDBG"}},
        {"OPENCL",
         false,
         {"CDBG", "BASE", "CINSTR", "TL", "CMEM", "CMAR", "COBJ", "OPENCL"},
         {"COBJ", "CMAR", "CMEM", "TL", "CINSTR", "BASE", "CDBG"}},
        {nullptr,
         true,
         {"CDBG", "BASE", "CINSTR", "TL", "CMEM", "CMAR", "COBJ", "OPENCL"},
         {"OPENCL", "COBJ", "CMAR", "CMEM", "TL", "CINSTR", "BASE", "CDBG"}},
    };
    for (const FailureCase &c : cases) {
        SetUp();
        failing_row = c.failing;
        executor_fails = c.executor_fails;
        EXPECT_EQ(cctxp_new_with_startup(3, &kFakeStartup), nullptr);
        EXPECT_EQ(calls, concat(prefixed("init ", c.started), prefixed("term ", c.terminated)))
            << (c.failing ? c.failing : "executor");
    }
}

// A started step may have lent the context out before a later step fails: the purge thread of "CMEM" queues
// it for a memory report. Creation still fails, each started row is terminated once, and the block goes only
// when the queue lets go of it (no report is made: nobody else holds it).
// The report thread may be using a lent-out context's kernel connection while its creation fails: the rows that
// started end only with the last reference, as for any context, never while the borrower can still use them.
TEST_F(StartupTableTest, AContextLentOutBeforeAFailureEndsItsRowsWithItsLastReference)
{
    cctxp_report_queue queue;
    cctxp_report_queue_init(&queue);
    report_queue_of_cmem = &queue;
    failing_row = "CMAR";
    EXPECT_EQ(cctxp_new_with_startup(3, &kFakeStartup), nullptr);
    const auto started = prefixed("init ", {"CDBG", "BASE", "CINSTR", "TL", "CMEM", "CMAR"});
    EXPECT_EQ(calls, started) << "the queue still holds the context";

    cutils_dlist taken = cctxp_report_queue_take(&queue);
    std::vector<char> buffer(cctxp_memory_report_buffer_size());
    cctxp_report_queue_process(&queue, &taken, buffer.data(), buffer.size());
    EXPECT_EQ(queue.processed, 1u);
    EXPECT_EQ(calls, concat(started, prefixed("term ", {"CMEM", "TL", "CINSTR", "BASE", "CDBG"})))
        << "terminated once, by the queue's release";
    cctxp_report_queue_term(&queue);
}

TEST_F(StartupTableTest, MaskSelectsRows)
{
    const std::pair<cctx_client_api_mask, std::vector<const char *>> cases[] = {
        {0, {}},
        {0x80000000u, {}}, // bit 31 alone selects nothing
        {0x4, {"CDBG", "BASE", "CINSTR", "TL", "CMEM", "CMAR"}},
        {0x1, {"CDBG", "BASE", "CINSTR", "TL", "CMEM", "CMAR", "COBJ", "OPENCL"}},
    };
    for (const auto &[mask, rows] : cases) {
        SetUp();
        cctx_context *ctx = cctxp_new_with_startup(mask, &kFakeStartup);
        ASSERT_NE(ctx, nullptr) << mask;
        EXPECT_EQ(executors_made, 1) << mask; // the executor is made whatever the mask
        EXPECT_EQ(calls, prefixed("init ", rows)) << mask;
        calls.clear();
        cctx_release(ctx);
        std::vector<const char *> reversed(rows.rbegin(), rows.rend());
        EXPECT_EQ(calls, prefixed("term ", reversed)) << mask;
    }
}

TEST_F(StartupTableTest, GenericRunnersUndoInReverse)
{
    EXPECT_EQ(cctx_subcomponent_init_list(nullptr, kFakeRows, 0), 1);
    failing_row = "CINSTR";
    EXPECT_EQ(cctx_subcomponent_init_list(nullptr, kFakeRows, 5), 0);
    EXPECT_EQ(calls, concat(prefixed("init ", {"CDBG", "BASE", "CINSTR"}), prefixed("term ", {"BASE", "CDBG"})));
    calls.clear();
    cctx_subcomponent_term_list(nullptr, kFakeRows, 3);
    EXPECT_EQ(calls, prefixed("term ", {"CINSTR", "BASE", "CDBG"}));
}

// ---- memory-channel histograms and the report text ----

TEST(MemoryChannels, HistogramsAreNamedLog2Histograms)
{
    cctx_context *ctx = static_cast<cctx_context *>(calloc(1, sizeof(cctx_context)));
    ASSERT_EQ(cctx_context_init(ctx), 1);
    for (uint32_t channel = 0; channel < CCTX_MEMORY_CHANNEL_COUNT; ++channel) {
        cutils_histogram *h = cctx_memory_channel_histogram(ctx, channel);
        ASSERT_EQ(h, &ctx->channel_histograms[channel].header);
        EXPECT_EQ(h->bin_count, 64);
        EXPECT_STREQ((const char *)h->user_data, cctx_memory_channel_name(channel));
        EXPECT_EQ(cctxp_memory_channel_is_named(channel), channel <= 10);
    }
    EXPECT_EQ(cctx_memory_channel_histogram(ctx, 15), nullptr);
    EXPECT_STREQ(cctx_memory_channel_name(1), "Channel: Default Heap");
    EXPECT_STREQ(cctx_memory_channel_name(11), "Channel: Unnamed (11)");
    EXPECT_EQ(cctxp_memory_report_buffer_size(), 40424u);
    free(ctx);
}

TEST(MemoryReport, TextListsNamedChannelsWithTheirBinsAndTotal)
{
    cctx_context *ctx = static_cast<cctx_context *>(calloc(1, sizeof(cctx_context)));
    cctx_context_init(ctx);
    cutils_histogram_add(ctx->memory_channels[1], 4096);   // bin 13
    cutils_histogram_add(ctx->memory_channels[1], 5000);   // bin 13
    cutils_histogram_add(ctx->memory_channels[1], 1);      // bin 1
    cutils_histogram_add(ctx->memory_channels[9], 1 << 20); // bin 21
    cutils_histogram_add(ctx->memory_channels[12], 999);   // not a named channel: not reported
    cutils_histogram_add(ctx->memory_channels[4], 64);
    cutils_histogram_sub(ctx->memory_channels[4], 64); // back to nothing: empty

    std::string expected = std::string(program_invocation_short_name) + ":\n";
    for (uint32_t channel = 0; channel <= 10; ++channel) {
        std::string name = cctx_memory_channel_name(channel);
        if (channel == 1)
            expected += name + " (Total memory: 9097)\n" + "  1:                    1 / 1\n" +
                        " 13:                    2 / 9096\n\n";
        else if (channel == 9)
            expected += name + " (Total memory: 1048576)\n" + " 21:                    1 / 1048576\n\n";
        else
            expected += name + " (Total memory: 0)\n (empty)\n\n";
    }
    expected += "Total allocated memory: 1057673\n";

    std::vector<char> buffer(cctxp_memory_report_buffer_size());
    int32_t length = cctxp_build_memory_report(ctx, buffer.data(), buffer.size());
    ASSERT_GT(length, 0);
    EXPECT_EQ(std::string(buffer.data(), (size_t)length), expected);
    // A report that does not fit is not sent at all.
    EXPECT_EQ(cctxp_build_memory_report(ctx, buffer.data(), expected.size()), -1);
    EXPECT_EQ(cctxp_build_memory_report(ctx, buffer.data(), expected.size() + 1), length);
    free(ctx);
}

// ---- the report queue ----

const cctxp_startup kNoRows = {nullptr, 0, fakeExecutor, false};

TEST(ReportQueue, RefusesTheTwelfthWaitingContextAndSecondRequests)
{
    cctxp_report_queue queue;
    cctxp_report_queue_init(&queue);
    std::vector<cctx_context *> contexts;
    for (int i = 0; i < 12; ++i) {
        contexts.push_back(cctxp_new_with_startup(3, &kNoRows));
        contexts.back()->base.uk_fd = -1; // no kernel-driver connection: reports go nowhere
    }
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(cctxp_report_queue_add(&queue, contexts[i]), 1) << i;
    EXPECT_EQ(cctxp_report_queue_add(&queue, contexts[11]), 0); // 11 wait already
    EXPECT_EQ(contexts[11]->refcount.count, 1u);
    EXPECT_EQ(contexts[0]->refcount.count, 2u); // the queue holds its own reference

    // Processing frees the queue: reports go to contexts held elsewhere, and the queue's references go.
    cutils_dlist taken = cctxp_report_queue_take(&queue);
    std::vector<char> buffer(cctxp_memory_report_buffer_size());
    cctxp_report_queue_process(&queue, &taken, buffer.data(), buffer.size());
    EXPECT_EQ(contexts[0]->refcount.count, 1u);
    EXPECT_EQ(queue.processed, 11u);
    EXPECT_EQ(cctxp_report_queue_add(&queue, contexts[11]), 1);
    EXPECT_EQ(cctxp_report_queue_add(&queue, contexts[11]), 0); // already waiting

    // A context whose count has reached 0 is being destroyed: never queued.
    contexts[0]->refcount.count = 0;
    EXPECT_EQ(cctxp_report_queue_add(&queue, contexts[0]), 0);
    contexts[0]->refcount.count = 1;

    taken = cctxp_report_queue_take(&queue);
    cctxp_report_queue_process(&queue, &taken, buffer.data(), buffer.size());
    for (cctx_context *ctx : contexts)
        cctx_release(ctx);
    cctxp_report_queue_term(&queue);
}

// ---- the real table and the default context, on the device model ----

int countEntries(const char *dir_path)
{
    int count = 0;
    DIR *dir = opendir(dir_path);
    while (struct dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(dir);
    return count - (strcmp(dir_path, "/proc/self/fd") == 0 ? 1 : 0);
}

// Polls until the condition holds: waits end on conditions, never on a clock.
template <typename Condition> void waitUntil(Condition condition)
{
    while (!condition())
        usleep(1000);
}

// The threads of this process whose names say they are the driver's.
int driverThreads()
{
    int count = 0;
    DIR *dir = opendir("/proc/self/task");
    while (struct dirent *entry = dir ? readdir(dir) : NULL) {
        if (entry->d_name[0] == '.')
            continue;
        char path[64], name[32] = "";
        snprintf(path, sizeof path, "/proc/self/task/%s/comm", entry->d_name);
        if (FILE *file = fopen(path, "r")) {
            count += fgets(name, sizeof name, file) && strncmp(name, "vesk-", 5) == 0;
            fclose(file);
        }
    }
    if (dir)
        closedir(dir);
    return count;
}

class DefaultContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VESK_DEVICE_MODEL", "1", 1);
        plat_model_reset();
    }
    void TearDown() override { plat_model_reset(); }
};

TEST_F(DefaultContextTest, NewContextRunsTheRealTableAndServesHostMemory)
{
    cctx_context *ctx = cctx_new();
    ASSERT_NE(ctx, nullptr);
    EXPECT_GE(ctx->base.uk_fd, 0);
    EXPECT_EQ(ctx->cmem.initialised, 1);
    void *p = cmem_hmem_heap_alloc(&ctx->cmem.host_heap, 1000);
    ASSERT_NE(p, nullptr);
    memset(p, 0, 1000);
    cutils_histogram_bin *bins = cutils_histogram_bins(ctx->memory_channels[CCTX_MEMORY_CHANNEL_DEFAULT_HEAP]);
    EXPECT_EQ(bins[13].count, 1u); // the heap's first 4 KB chunk
    cmem_hmem_heap_free(p);
    cctx_release(ctx);
    EXPECT_EQ(plat_model_open_devices(), 0u);
}

// Client-API bit 2 makes "BASE" reserve the just-in-time region; when the kernel refuses it, the step closes
// the connection again and creation fails with nothing left open.
TEST_F(DefaultContextTest, JitMemoryBitReservesTheRegionOrFailsCleanly)
{
    cctx_context *ctx = cctx_new_client_apis(CCTX_CLIENT_API_OBJECTS | CCTX_CLIENT_API_OPENCL | CCTX_CLIENT_API_JIT_MEMORY);
    ASSERT_NE(ctx, nullptr);
    plat_model_device_state state;
    ASSERT_EQ(plat_model_device_state_get(ctx->base.uk_fd, &state), 0);
    EXPECT_EQ(state.jit_size, 0x40000u);
    cctx_release(ctx);

    plat_model_fail_command(14, ENOMEM);
    EXPECT_EQ(cctx_new_client_apis(CCTX_CLIENT_API_JIT_MEMORY), nullptr);
    EXPECT_EQ(plat_model_open_devices(), 0u);
    plat_model_fail_command(14, 0);
    ctx = cctx_new(); // without the bit the command is never sent
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(plat_model_device_state_get(ctx->base.uk_fd, &state), 0);
    EXPECT_EQ(state.jit_size, 0u);
    cctx_release(ctx);
}

// The queue's reference can be the last one: the context is then released without a report, on the thread
// that processes the queue.
TEST_F(DefaultContextTest, ContextHeldOnlyByTheQueueIsReleasedWithoutAReport)
{
    cctxp_report_queue queue;
    cctxp_report_queue_init(&queue);
    cctx_context *held = cctx_new();
    cctx_context *dropped = cctx_new();
    ASSERT_NE(held, nullptr);
    ASSERT_NE(dropped, nullptr);
    plat_model_device_state held_before;
    ASSERT_EQ(plat_model_device_state_get(held->base.uk_fd, &held_before), 0);
    ASSERT_EQ(cctxp_report_queue_add(&queue, held), 1);
    ASSERT_EQ(cctxp_report_queue_add(&queue, dropped), 1);
    cctx_release(dropped); // only the queue holds it now
    EXPECT_EQ(plat_model_open_devices(), 2u);

    cutils_dlist taken = cctxp_report_queue_take(&queue);
    std::vector<char> buffer(cctxp_memory_report_buffer_size());
    cctxp_report_queue_process(&queue, &taken, buffer.data(), buffer.size());
    plat_model_device_state held_after;
    ASSERT_EQ(plat_model_device_state_get(held->base.uk_fd, &held_after), 0);
    EXPECT_EQ(held_after.memory_profiles, held_before.memory_profiles + 1);
    EXPECT_EQ(plat_model_open_devices(), 1u); // the dropped context is gone, with its device
    cctx_release(held);
    cctxp_report_queue_term(&queue);
}

TEST_F(DefaultContextTest, NoDeviceMeansNoContextAndNothingLeftBehind)
{
    for (unsigned index = 0; index < PLAT_MODEL_MAX_NODES; ++index)
        plat_model_set_node(index, PLAT_MODEL_NODE_MISSING);
    int threads = countEntries("/proc/self/task");
    int descriptors = countEntries("/proc/self/fd");
    EXPECT_EQ(cctx_new(), nullptr);
    EXPECT_EQ(cctx_get_default(), nullptr);
    EXPECT_EQ(countEntries("/proc/self/task"), threads);
    EXPECT_EQ(countEntries("/proc/self/fd"), descriptors);
}

TEST_F(DefaultContextTest, DefaultContextIsSharedAndReportsThroughTheKernelDriver)
{
    cctx_context *a = cctx_get_default();
    ASSERT_NE(a, nullptr);
    cctx_context *b = cctx_get_default();
    EXPECT_EQ(a, b);
    // Two callers and the unload callback; the memory-report thread may borrow one more while it reports this
    // context for the purge thread, and gives it back.
    waitUntil([&] { return cutils_refcount_get(&a->refcount) == 3u; });

    // Ask for a report; the report thread hands the text to the kernel driver with command 27.
    plat_model_device_state before;
    ASSERT_EQ(plat_model_device_state_get(a->base.uk_fd, &before), 0);
    void *p = cmem_hmem_heap_alloc(&a->cmem.host_heap, 100);
    // The kernel driver receives the report text itself. The context's threads change its memory meanwhile and the
    // purge thread asks for reports of its own: the test waits for a report that matches the context as it is, and
    // asks again while the last one does not.
    std::vector<char> buffer(cctxp_memory_report_buffer_size()), received(buffer.size() + 1);
    std::string expected;
    waitUntil([&] {
        plat_model_device_state after;
        plat_model_device_state_get(a->base.uk_fd, &after);
        int32_t length = cctxp_build_memory_report(a, buffer.data(), buffer.size());
        if (length <= 0)
            return false;
        expected.assign(buffer.data(), (size_t)length);
        if (after.memory_profiles > before.memory_profiles &&
            plat_model_last_memory_profile(a->base.uk_fd, received.data(), received.size()) == (size_t)length &&
            expected == received.data())
            return true;
        cctx_memory_state_changed(a);
        return false;
    });
    EXPECT_NE(expected.find("Channel: Default Heap (Total memory: 4096)\n 13:"), std::string::npos);
    cmem_hmem_heap_free(p);

    cctx_release(a);
    cctx_release(b);
    // The unload callback drops the last reference (after the report thread has let go of its own).
    cctx_default_unload_callback(NULL);
    EXPECT_EQ(plat_model_open_devices(), 0u);
    // A new default context is created after the old one is gone: the caller's reference and the unload
    // callback's, once the report thread gave back what it borrowed.
    cctx_context *c = cctx_get_default();
    ASSERT_NE(c, nullptr);
    waitUntil([&] { return cutils_refcount_get(&c->refcount) == 2u; });
    cctx_release(c);
    cctx_default_unload_callback(NULL);
}

TEST_F(DefaultContextTest, CreatingAndReleasingLeavesNoThreadAndNoDescriptor)
{
    // One cycle first: a sanitizer runtime may start a helper thread of its own on the first thread
    // the process creates. A context that leaks still leaks again in the measured cycle.
    cctx_context *first = cctx_get_default();
    ASSERT_NE(first, nullptr);
    cctx_release(first);
    cctx_default_unload_callback(NULL);

    // A joined thread can stay listed for a moment after its join returned: the driver's threads are counted once
    // the list has settled.
    waitUntil([] { return driverThreads() == 0; });
    int descriptors = countEntries("/proc/self/fd");
    cctx_context *ctx = cctx_get_default();
    ASSERT_NE(ctx, nullptr);
    // The command runtime's, purge and report threads run; each names itself once it has started, which on a
    // loaded machine can be after the context is handed out.
    waitUntil([] { return driverThreads() > 0; });
    cctx_memory_state_changed(ctx);
    cctx_release(ctx);
    cctx_default_unload_callback(NULL);
    waitUntil([] { return driverThreads() == 0; });
    EXPECT_EQ(countEntries("/proc/self/fd"), descriptors);
    EXPECT_EQ(plat_model_open_devices(), 0u);
}

} // namespace
