// The memory hoard: reuse of kept blocks, accounting, mappings, purge steps and the purge thread.
#include <dirent.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cmem_context.h"
#include "memory_fixture.h"

namespace {

constexpr uint64_t MB = 1024 * 1024;

class HoardTest : public MemoryTest {
protected:
    cmem_backing_block *alloc(cmem_subhoard_binding *binding, uint64_t size)
    {
        uint64_t commit = size;
        cmem_backing_block *block = cmemp_subhoard_alloc(binding, &commit, size);
        EXPECT_NE(block, nullptr);
        return block;
    }
};

TEST_F(HoardTest, SmallRequestsAreMadeAtFourKilobytes)
{
    cmem_subhoard_binding *binding = hostBinding();
    uint64_t commit = 100;
    cmem_backing_block *block = cmemp_subhoard_alloc(binding, &commit, 100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->reserved, 4096u);
    EXPECT_EQ(commit, 4096u);
    EXPECT_EQ(hoard()->committed_bytes, 4096u);
    cmemp_subhoard_free(binding, block);
}

TEST_F(HoardTest, KeptBlockIsReusedOnlyUpToTwiceTheRequest)
{
    cmem_subhoard_binding *binding = hostBinding();
    cmem_backing_block *big = alloc(binding, 64 * 1024);
    cmemp_subhoard_free(binding, big);
    EXPECT_EQ(hoard()->surplus_bytes, 64u * 1024);
    // 16 KB: the 64 KB block is more than twice as large; a new block is made.
    cmem_backing_block *small = alloc(binding, 16 * 1024);
    EXPECT_NE(small, big);
    EXPECT_EQ(hoard()->surplus_bytes, 64u * 1024);
    // 40 KB reuses it, and its surplus is gone.
    EXPECT_EQ(alloc(binding, 40 * 1024), big);
    EXPECT_EQ(hoard()->surplus_bytes, 0u);
    EXPECT_EQ(big->owner, binding);
    cmemp_subhoard_free(binding, small);
    cmemp_subhoard_free(binding, big);
}

TEST_F(HoardTest, FreeListsAreSortedBySizeWithinAClass)
{
    cmem_subhoard_binding *binding = hostBinding();
    // 40 KB, 33 KB and 48 KB are all in the 64 KB class.
    cmem_backing_block *a = alloc(binding, 40 * 1024), *b = alloc(binding, 33 * 1024), *c = alloc(binding, 48 * 1024);
    cmemp_subhoard_free(binding, a);
    cmemp_subhoard_free(binding, b);
    cmemp_subhoard_free(binding, c);
    cutils_dlist &list = hoard()->host_subhoard.free_blocks[cmemp_subhoard_size_class(40 * 1024)];
    ASSERT_EQ(listLength(list), 3u);
    std::vector<uint64_t> sizes;
    for (cutils_dlist_item *it = list.head; it; it = it->next)
        sizes.push_back(CMEMP_CONTAINER(it, cmem_backing_block, free_link)->reserved);
    EXPECT_EQ(sizes, (std::vector<uint64_t>{33 * 1024, 40 * 1024, 48 * 1024}));
    // A 34 KB request takes the smallest block that holds it.
    EXPECT_EQ(alloc(binding, 34 * 1024), a);
    cmemp_subhoard_free(binding, a);
}

TEST_F(HoardTest, ChannelHistogramCountsCommittedBytesWhileOwned)
{
    cmem_subhoard_binding *binding = hostBinding(CCTX_MEMORY_CHANNEL_TEXTURE);
    uint64_t count, bytes;
    cmem_backing_block *block = alloc(binding, 10000);
    channelTotals(CCTX_MEMORY_CHANNEL_TEXTURE, &count, &bytes);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(bytes, 10000u);
    cmemp_subhoard_free(binding, block);
    channelTotals(CCTX_MEMORY_CHANNEL_TEXTURE, &count, &bytes);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(bytes, 0u);
    // Hoard records themselves are counted in channel 0.
    channelTotals(CCTX_MEMORY_CHANNEL_UNNAMED, &count, &bytes);
    EXPECT_GE(count, 2u); // at least the binding and the block record
}

// Bindings given back wait in the hoard for the next retains, at most 64 of them; a reused one carries what its
// new retain sets, and channel 0 counts binding records only while they are retained.
TEST_F(HoardTest, FreedBindingsAreReusedFreshAndCountedOnlyWhileRetained)
{
    uint64_t count0, bytes0;
    channelTotals(CCTX_MEMORY_CHANNEL_UNNAMED, &count0, &bytes0);
    cmem_subhoard *host = cmemp_subhoard_acquire_hmem(hoard());
    const uint32_t bound0 = host->binding_count;
    // Retains `n` bindings with a histogram and checks channel 0's count of records meanwhile.
    auto retain = [&](size_t n, cutils_histogram *histogram) {
        std::vector<cmem_subhoard_binding *> made;
        for (size_t i = 0; i < n; ++i)
            if (cmem_subhoard_binding *binding = cmemp_subhoard_retain(host, histogram, this))
                made.push_back(binding);
        uint64_t count, bytes;
        channelTotals(CCTX_MEMORY_CHANNEL_UNNAMED, &count, &bytes);
        EXPECT_EQ(made.size(), n);
        EXPECT_EQ(count, count0 + n);
        EXPECT_EQ(host->binding_count, bound0 + n);
        return made;
    };
    // Gives them back; channel 0 is where it started.
    auto release = [&](const std::vector<cmem_subhoard_binding *> &bindings) {
        for (cmem_subhoard_binding *binding : bindings)
            cmemp_subhoard_release(binding);
        uint64_t count, bytes;
        channelTotals(CCTX_MEMORY_CHANNEL_UNNAMED, &count, &bytes);
        EXPECT_EQ(count, count0);
        EXPECT_EQ(bytes, bytes0);
    };

    std::vector<cmem_subhoard_binding *> first =
        retain(100, cctx_memory_channel_histogram(ctx_, CCTX_MEMORY_CHANNEL_TEXTURE));
    for (cmem_subhoard_binding *binding : first)
        binding->granule_exp = 5;
    release(first);
    EXPECT_EQ(hoard()->spare_binding_count, 64u);

    std::vector<cmem_subhoard_binding *> second = retain(70, nullptr);
    EXPECT_EQ(hoard()->spare_binding_count, 0u);
    size_t reused = 0;
    for (cmem_subhoard_binding *binding : second) {
        reused += std::find(first.begin(), first.end(), binding) != first.end();
        EXPECT_EQ(binding->histogram, nullptr);
        EXPECT_EQ(binding->granule_exp, 0u);
        EXPECT_EQ(binding->subhoard, host);
    }
    EXPECT_GE(reused, 64u);
    release(second);
}

TEST_F(HoardTest, MappingsAreWideAndCachedAfterUse)
{
    cmem_subhoard_binding *binding = hostBinding();
    cmem_backing_block *block = alloc(binding, 64 * 1024);
    cmem_mapping *m = cmemp_subhoard_map(binding, block, 100, 10);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->cpu, (void *)(uintptr_t)block->address);
    EXPECT_EQ(m->offset, 0u);
    EXPECT_GE(m->length, 32u * 1024);
    EXPECT_EQ(cmemp_subhoard_map(binding, block, 200, 10), m); // the same mapping serves
    EXPECT_EQ(m->holders, 2u);
    cmemp_subhoard_unmap(binding, m);
    cmemp_subhoard_unmap(binding, m);
    EXPECT_EQ(hoard()->cached_map_bytes, m->length);
    EXPECT_EQ(cmemp_subhoard_map(binding, block, 0, 4), m); // taken back from the cache
    EXPECT_EQ(hoard()->cached_map_bytes, 0u);
    EXPECT_EQ(cmemp_subhoard_map(binding, block, 64 * 1024, 1), nullptr); // past the block
    cmemp_subhoard_free(binding, block); // a held mapping goes to the cache with its block
    EXPECT_EQ(hoard()->cached_map_bytes, m->length);
}

// Blocks of 1 MB; returns the ones made.
std::vector<cmem_backing_block *> allocMegabytes(HoardTest *t, cmem_subhoard_binding *binding, int n)
{
    std::vector<cmem_backing_block *> blocks;
    for (int i = 0; i < n; ++i) {
        uint64_t commit = MB;
        blocks.push_back(cmemp_subhoard_alloc(binding, &commit, MB));
    }
    return blocks;
}

struct BusyCase {
    int committed_mb;
    int surplus_mb;
    uint64_t expected_budget; // 0: nothing released
};

TEST_F(HoardTest, BusyPurgeReleasesPartOfTheSurplusAboveTheSlack)
{
    const BusyCase cases[] = {
        {28, 20, (20 * MB - 28 * MB / 8) / 16}, // (20 - 3.5) / 16 MB
        {27, 19, 0},                            // 19 MB < 3.375 + 16 MB
    };
    for (const BusyCase &c : cases) {
        cmem_subhoard_binding *binding = hostBinding();
        auto blocks = allocMegabytes(this, binding, c.committed_mb);
        for (int i = 0; i < c.surplus_mb; ++i)
            cmemp_subhoard_free(binding, blocks[i]);
        ASSERT_EQ(hoard()->committed_bytes, c.committed_mb * MB);
        ASSERT_EQ(hoard()->surplus_bytes, c.surplus_mb * MB);
        ctx_->cmem.activity = 5;
        osup_mutex_lock(&hoard()->mutex);
        EXPECT_EQ(cmemp_hoardp_purge_step(hoard()), 5u);
        osup_mutex_unlock(&hoard()->mutex);
        uint64_t released = c.surplus_mb * MB - hoard()->surplus_bytes;
        if (c.expected_budget == 0) {
            EXPECT_EQ(released, 0u);
        } else {
            // Whole blocks go, oldest surplus first, until the budget is reached.
            EXPECT_GE(released, c.expected_budget);
            EXPECT_LT(released, c.expected_budget + MB);
            EXPECT_EQ(hoard()->committed_bytes, c.committed_mb * MB - released);
        }
        for (int i = c.surplus_mb; i < c.committed_mb; ++i)
            cmemp_subhoard_free(binding, blocks[i]);
        osup_mutex_lock(&hoard()->mutex);
        ctx_->cmem.activity = 0;
        cmemp_hoardp_reset_idle_count();
        osup_mutex_unlock(&hoard()->mutex);
        cmemp_hoard_term(ctx_, hoard());
        bindings_.clear();
        ASSERT_EQ(cmemp_hoard_init(ctx_, hoard()), 1);
    }
}

TEST_F(HoardTest, IdleStepsDecayRetainedMemoryByAQuarter)
{
    cmem_subhoard_binding *binding = hostBinding();
    auto blocks = allocMegabytes(this, binding, 16);
    for (cmem_backing_block *b : blocks)
        cmemp_subhoard_free(binding, b);
    ctx_->cmem.activity = 0;
    std::vector<uint64_t> surplus;
    osup_mutex_lock(&hoard()->mutex);
    for (int step = 0; step < 5; ++step) {
        cmemp_hoardp_purge_step(hoard());
        surplus.push_back(hoard()->surplus_bytes / MB);
    }
    // Nothing on the first two idle steps, then a quarter (4 of 16 MB, then 3 of 12, then 3 of 9) per step.
    EXPECT_EQ(surplus, (std::vector<uint64_t>{16, 16, 12, 9, 6}));
    // A busy step ends the idle run.
    ctx_->cmem.activity = 1;
    cmemp_hoardp_purge_step(hoard());
    ctx_->cmem.activity = 0;
    cmemp_hoardp_purge_step(hoard());
    EXPECT_EQ(hoard()->surplus_bytes / MB, 6u);
    osup_mutex_unlock(&hoard()->mutex);
}

TEST_F(HoardTest, StoppingAPurgeThreadThatNeverStartedDoesNothing)
{
    cmemp_hoard_async_purge_stop(hoard());
    EXPECT_EQ(hoard()->purge_started, 0);
}

int countThreadsNamed(const char *name)
{
    int n = 0;
    DIR *dir = opendir("/proc/self/task");
    while (struct dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        std::string path = std::string("/proc/self/task/") + e->d_name + "/comm";
        if (FILE *f = fopen(path.c_str(), "r")) {
            char comm[32] = {};
            if (fgets(comm, sizeof comm, f) && strncmp(comm, name, strlen(name)) == 0)
                ++n;
            fclose(f);
        }
    }
    closedir(dir);
    return n;
}

// Waits up to two seconds for the count of threads with this name to become `n` (a new thread names itself
// shortly after it starts).
bool waitForThreadsNamed(const char *name, int n)
{
    for (int i = 0; i < 200; ++i) {
        if (countThreadsNamed(name) == n)
            return true;
        usleep(10000);
    }
    return false;
}

// The purge thread runs every 100 ms while something is retained and trims it to nothing once the context
// is idle; then it sleeps until woken again.
TEST_F(HoardTest, PurgeThreadTrimsRetainedMemoryWhenIdle)
{
    ASSERT_EQ(cmemp_hoard_async_purge_start(hoard()), 1);
    EXPECT_EQ(cmemp_hoard_async_purge_start(hoard()), 0); // already running
    EXPECT_TRUE(waitForThreadsNamed("vesk-mem-purge", 1));
    cmem_subhoard_binding *binding = hostBinding();
    auto blocks = allocMegabytes(this, binding, 4);
    for (cmem_backing_block *b : blocks)
        cmemp_subhoard_free(binding, b);
    for (int i = 0; i < 100; ++i) {
        osup_mutex_lock(&hoard()->mutex);
        uint64_t surplus = hoard()->surplus_bytes;
        osup_mutex_unlock(&hoard()->mutex);
        if (surplus == 0)
            break;
        usleep(50000);
    }
    osup_mutex_lock(&hoard()->mutex);
    EXPECT_EQ(hoard()->surplus_bytes, 0u);
    EXPECT_EQ(hoard()->committed_bytes, 0u);
    osup_mutex_unlock(&hoard()->mutex);
    cmemp_hoard_async_purge_stop(hoard());
    EXPECT_EQ(countThreadsNamed("vesk-mem-purge"), 0);
}

} // namespace
