// The memory state of a whole common context on the device model: the program heaps, a start-up that fails at a
// program heap, and what a released context leaves behind (nothing).
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "cmem_heap.h"
#include "cmem_pmem.h"
#include "gpu_fixture.h"

namespace {

// These tests start real contexts, or run the start-up steps by hand with one made to fail, and
// then look for leftovers from outside: entries under /proc, the histograms behind the memory
// channels and the device model's own counters. Counts that need not be zero beforehand, such as
// threads and descriptors, are taken before the context's memory state starts and compared after
// it has gone. The fixture selects and resets the device model before a test and expects no device
// to be open after it, so a test has to release its context itself.
constexpr uint64_t kPage = 4096;
constexpr uint64_t k16MiB = 16ull << 20;

// Names that start with a dot are skipped, which drops "." and "..". When the path is
// /proc/self/fd, the descriptor that opendir holds is itself listed, so the result is one too high
// each time and two results still compare correctly.
int CountEntries(const char *path)
{
    int count = 0;
    DIR *dir = opendir(path);
    if (!dir)
        return -1;
    while (struct dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(dir);
    return count;
}

// Linux keeps at most 15 characters of a thread name in comm, and "vesk-mem-purge" has 14, so
// comparing the whole line works. A thread that ends between the directory read and the open
// yields no line and is not counted.
int ThreadsNamed(const char *name)
{
    int count = 0;
    DIR *dir = opendir("/proc/self/task");
    while (struct dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            ++count;
    }
    closedir(dir);
    return count;
}

// A thread names itself once it runs, and leaves the task list a moment after it was joined (the join returns
// when the thread has released its memory, before the kernel forgets it): wait for the count to settle.
int ThreadsNamedSettled(const char *name, int expected)
{
    int count = ThreadsNamed(name);
    // The wait is bounded: 2000 rounds of 5 ms give about 10 seconds. On a timeout the last count
    // is returned, so the caller's comparison fails with the real number.
    for (int i = 0; i < 2000 && count != expected; ++i) {
        usleep(5000);
        count = ThreadsNamed(name);
    }
    return count;
}

// The kernel shows a memfd mapping with its name inside a longer path, hence the substring search.
// Callers only tell zero from more than zero, so it doesn't matter how many lines one region takes
// up.
int GpuMemoryMappings()
{
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.find("memfd:vesk-gpu") != std::string::npos)
            ++count;
    return count;
}

// Summing the weights of all bins makes the result independent of how the bytes are spread over
// them; 0 means that everything charged to the channel was taken off again.
uint64_t ChannelBytes(cctx_context *ctx, uint32_t channel)
{
    cutils_histogram *h = ctx->memory_channels[channel];
    cutils_histogram_bin *bins = cutils_histogram_bins(h);
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < h->bin_count; ++i)
        bytes += bins[i].weight;
    return bytes;
}

class MemoryContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VESK_DEVICE_MODEL", "1", 1);
        ASSERT_EQ(cdbg_env_set("VESK_DEVICE_MODEL", "1"), 0);
        plat_model_reset();
    }
    void TearDown() override
    {
        // Counted before the reset, so that it shows what the test itself left open.
        EXPECT_EQ(plat_model_open_devices(), 0u);
        plat_model_reset();
    }
};

TEST_F(MemoryContextTest, ProgramHeapsStartWithTheContextAndEachStaysWithinOneRange)
{
    cctx_context *ctx = cctx_new();
    ASSERT_NE(ctx, nullptr);
    // The two flag sets differ only in 0x2000, the bit that goes with the same-address kind; both
    // carry 0x10, which the region check below reads as executable.
    const struct {
        cmem_backing_kind kind;
        cmem_mem_flags flags;
    } expected[2] = {{CMEM_BACKING_GPU_MAPPED, 0x4200017}, {CMEM_BACKING_GPU_SAME_VA, 0x4202017}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        cmem_heap *heap = &ctx->cmem.program_heaps[i];
        EXPECT_EQ(heap->backing_binding->kind, expected[i].kind);
        EXPECT_EQ(heap->heap.flags, expected[i].flags);
        EXPECT_EQ(heap->backing_binding->histogram, ctx->memory_channels[CCTX_MEMORY_CHANNEL_GPU_PROGRAM]);

        // Fill the heap: every allocation lies in one region of 16 MiB, committed as it is used.
        std::vector<cmem_allocation> allocations;
        uint64_t low = UINT64_MAX, high = 0;
        cmem_allocation a;
        // A 16 MiB range holds at most 256 blocks of 64 KiB, so at least 250 must fit, which
        // leaves room for a few lost to the heap. The cap of 1024 ends the loop if the heap grows
        // past its range instead of refusing.
        while (allocations.size() < 1024 && cmem_heap_alloc(heap, &a, 64 * 1024, 12) == 0) {
            allocations.push_back(a);
            low = std::min(low, a.gpu_va);
            high = std::max(high, a.gpu_va + 64 * 1024);
        }
        EXPECT_GE(allocations.size(), 250u);
        EXPECT_LE(high - low, k16MiB);
        plat_model_region first, last;
        ASSERT_EQ(plat_model_region_get(low, &first), 0);
        // The end in high is exclusive, so high - 1 is the last byte used. If it lies in the same
        // region as the lowest byte, everything between them does too.
        ASSERT_EQ(plat_model_region_get(high - 1, &last), 0);
        EXPECT_EQ(first.base, last.base);
        EXPECT_EQ(first.va_pages, k16MiB / kPage);
        EXPECT_EQ(first.flags & 0x10, 0x10u) << "executable";
        // Commitment is counted from the region's base, so it has to reach the highest byte handed
        // out.
        EXPECT_GE(first.committed_pages * kPage, high - first.base);
        for (cmem_allocation &each : allocations)
            cmem_heap_free(&each);
    }
    cctx_release(ctx);
}

// The context is assembled by hand up to cmem_context_init, so that the failed state can be
// inspected before anything else is torn down. Taking away the operations of one backing kind
// fails the heap that uses it: the mapped kind stops the first program heap, the same-address kind
// stops the second after the first has started.
TEST_F(MemoryContextTest, AFailingProgramHeapStepUndoesTheStepsBeforeIt)
{
    for (cmem_backing_kind failing : {CMEM_BACKING_GPU_MAPPED, CMEM_BACKING_GPU_SAME_VA}) {
        SCOPED_TRACE(failing == CMEM_BACKING_GPU_MAPPED ? "program heap 1" : "program heap 2");
        cctx_context *ctx = static_cast<cctx_context *>(calloc(1, sizeof(cctx_context)));
        cctx_context_init(ctx);
        ASSERT_EQ(base_context_init(&ctx->base, 0), 1);
        // Taken before cmem_context_init, the step that would start this context's purge thread.
        int purge_threads = ThreadsNamed("vesk-mem-purge");

        // The call takes no context, so the replacement is not tied to this one. It is put back
        // right after the attempt; otherwise the second pass would fail at the first heap again.
        const cmemp_backing_ops *previous = cmemp_hoardp_set_backing_ops(failing, NULL);
        // Here 0 means failure, unlike cmem_heap_init and its kin, where 0 is success.
        EXPECT_EQ(cmem_context_init(ctx), 0);
        cmemp_hoardp_set_backing_ops(failing, previous);

        EXPECT_EQ(ctx->cmem.initialised, 0);
        EXPECT_EQ(ctx->cmem.hoard.purge_started, 0u) << "the purge thread was stopped";
        EXPECT_EQ(ThreadsNamedSettled("vesk-mem-purge", purge_threads), purge_threads) << "and joined";
        for (uint32_t channel : {CCTX_MEMORY_CHANNEL_UNNAMED, CCTX_MEMORY_CHANNEL_DEFAULT_HEAP,
                                 CCTX_MEMORY_CHANNEL_GPU_PROGRAM})
            EXPECT_EQ(ChannelBytes(ctx, channel), 0u) << "channel " << channel;
        EXPECT_EQ(ModelStats().regions, 0u);
        cmem_context_term(ctx);  // nothing to do
        base_context_term(&ctx->base);
        free(ctx);
    }
}

TEST_F(MemoryContextTest, AReleasedContextLeavesNoMappingDescriptorOrThread)
{
    // The baselines must precede cctx_new, or what the context opens would be counted as already
    // there.
    int descriptors = CountEntries("/proc/self/fd");
    int purge_threads = ThreadsNamed("vesk-mem-purge");
    ASSERT_EQ(GpuMemoryMappings(), 0);

    cctx_context *ctx = cctx_new();
    ASSERT_NE(ctx, nullptr);
    // The new thread may not have named itself yet, so this waits for the count to rise by one.
    EXPECT_EQ(ThreadsNamedSettled("vesk-mem-purge", purge_threads + 1), purge_threads + 1);
    cmem_allocation code;
    ASSERT_EQ(cmem_heap_alloc(&ctx->cmem.program_heaps[1], &code, 1000, 6), 0);
    cmem_map code_map;
    ASSERT_EQ(cmem_heap_map(&code, &code_map), 0);

    cmem_heap mapped;
    ASSERT_EQ(cmem_heap_init(&mapped, ctx, 12, 0xf), 0);
    cmem_allocation parts[2];
    ASSERT_EQ(cmem_heap_alloc(&mapped, &parts[0], 8192, 12), 0);
    ASSERT_EQ(cmem_heap_alloc(&mapped, &parts[1], 8192, 12), 0);
    cmem_map part_map;
    ASSERT_EQ(cmem_heap_map(&parts[1], &part_map), 0);
    cmem_view view;
    ASSERT_EQ(cmem_view_init(&view, parts, 2), 0);

    cmem_pmem_slab slab;
    ASSERT_EQ(cmem_pmem_slab_init(&slab, ctx, 64, 0xf), 0);
    cmem_pmem_slab_handle object;
    ASSERT_EQ(cmem_pmem_slab_alloc(&slab, &object), 0);
    cmem_tmem_growable growable;
    ASSERT_EQ(cmem_tmem_growable_init(&growable, ctx, 0xf), 0);
    cmem_tmem_growable_handle grown;
    ASSERT_EQ(cmem_tmem_growable_alloc(&growable, &grown, 1 << 20, 1 << 16), 0);
    cmem_map grown_map;
    ASSERT_EQ(cmem_tmem_growable_range_map(&grown, &grown_map, 0, 100), 0);
    // Shows that the search does find live mappings, so the zero expected after the release means
    // something.
    EXPECT_GT(GpuMemoryMappings(), 0);

    // Maps ended and allocators terminated, but the memory is kept by the hoard until the context goes.
    cmem_map_term(&grown_map);
    // The slab object, the grown range and the two heap parts are never freed one by one; ending
    // their allocators has to cover them. Each map is ended before the allocator it came from.
    cmem_tmem_growable_term(&growable);
    cmem_pmem_slab_term(&slab);
    cmemp_view_term(&view);
    cmem_map_term(&part_map);
    cmem_heap_term(&mapped);
    cmem_map_term(&code_map);
    cmem_heap_free(&code);
    cctx_release(ctx);

    EXPECT_EQ(GpuMemoryMappings(), 0);
    EXPECT_EQ(CountEntries("/proc/self/fd"), descriptors);
    EXPECT_EQ(ThreadsNamedSettled("vesk-mem-purge", purge_threads), purge_threads);
    EXPECT_EQ(ModelStats().regions, 0u);
}

// Threads allocate, map, write and free GPU memory of both kinds through one hoard while its purge thread trims what
// is retained; every thread finds its own bytes again.
TEST_F(MemoryContextTest, ThreadsShareTheHoardWithThePurgeThread)
{
    cctx_context *ctx = cctx_new();
    ASSERT_NE(ctx, nullptr);
    cmem_heap shared;
    ASSERT_EQ(cmem_heap_init(&shared, ctx, 12, 0xf), 0);
    constexpr int kThreads = 4;
    // Each thread writes only its own element and the main thread reads them after the joins, so
    // no lock is needed.
    int failures[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop goes on changing t while the thread
        // runs.
        threads.emplace_back([&, t] {
            cmem_pmem_slab slab;
            if (cmem_pmem_slab_init(&slab, ctx, 96, 0xf) != 0) {
                ++failures[t];
                return;
            }
            for (int round = 0; round < 200; ++round) {
                // The tag wraps at 256: thread 3 in round 199 gets 349 - 256 = 93. Tags can
                // coincide between threads, but successive rounds of one thread always differ, so
                // bytes left from its previous round are noticed.
                uint8_t tag = uint8_t(t * 50 + round);
                cmem_pmem_slab_handle object;
                cmem_allocation a;
                if (cmem_pmem_slab_alloc(&slab, &object) != 0 || cmem_heap_alloc(&shared, &a, 3000 + round, 0) != 0) {
                    ++failures[t];
                    break;
                }
                memset((void *)(uintptr_t)object.address, tag, 96);
                cmem_map map;
                if (cmem_heap_map(&a, &map) != 0) {
                    ++failures[t];
                    break;
                }
                memset(map.cpu, tag, map.size);
                cmem_map_term(&map);
                uint8_t seen[96];
                // The smallest allocation is 3000 bytes, so the 96 bytes from 2900 end at 2995 and
                // stay inside it in every round. The buffer is reused for the object only after
                // its last byte has been checked.
                if (plat_model_gpu_read(a.gpu_va + 2900, seen, 96) != 0 || seen[95] != tag ||
                    plat_model_gpu_read(object.address, seen, 96) != 0 || seen[0] != tag)
                    ++failures[t];
                cmem_heap_free(&a);
                // Rounds divisible by 3 keep their object, 67 of the 200, so the slab is
                // terminated with live objects in it.
                if (round % 3)
                    cmem_pmem_slab_free(&object);
            }
            cmem_pmem_slab_term(&slab);
        });
    }
    // All threads must have ended before the failures are read and the shared heap is terminated.
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    cmem_heap_term(&shared);
    cctx_release(ctx);
    EXPECT_EQ(ModelStats().regions, 0u);
}

} // namespace
