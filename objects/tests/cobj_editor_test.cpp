// Editors on GPU memory (read-before-write, write-back on delete), the object model's start-up step and
// allocators, and the dimension helpers.
#include <string.h>

#include <thread>
#include <vector>

#include "cobj_fixture.h"

namespace {

// CPU-cached GPU memory at one address for CPU and GPU: the class whose maps need sync calls.
constexpr uint32_t kCachedClass = 0xf | CMEM_FLAG_CPU_CACHED | CMEM_FLAG_SAME_VA; // CPU and GPU read and write
// Given as both offset and size, this makes an editor cover the whole allocation.
constexpr uint64_t kWhole = UINT64_MAX;

// Uses CPU-cached memory because these tests judge the editors by the sync calls that the device
// model counts, and such memory is what needs them.
class EditorTest : public ObjectContextTest {
protected:
    void SetUp() override
    {
        // The base step creates ctx_, which the heap lookup needs.
        ObjectContextTest::SetUp();
        ASSERT_EQ(cobjp_allocators_get_heap(&heap_, ctx_, kCachedClass), DRV_STATUS_OK);
    }

    TestInstance *NewInstance(uint64_t bytes)
    {
        // Timestamp id 1 with no free counter; the memory is aligned to 2^12 = 4096 bytes, so
        // offsets within the allocation that are multiples of 4096 are page boundaries.
        TestInstance *instance = NewTestInstance(ctx_, 1, nullptr, heap_, bytes, 12);
        EXPECT_NE(instance, nullptr);
        return instance;
    }

    cobj_editor *Open(TestInstance *instance, uint64_t offset, uint64_t size)
    {
        // Stays null if opening fails. On success the caller owns the editor and must delete it,
        // which is also the moment its writes go back to the GPU.
        cobj_editor *editor = nullptr;
        EXPECT_EQ(cobjp_instance_editor_new(&instance->base, &instance->allocation, offset, size, &editor),
                  DRV_STATUS_OK);
        return editor;
    }

    cmem_heap *heap_ = nullptr;
};

TEST_F(ObjectContextTest, NewContextStartsTheObjectModelAndEachClassHasOneHeap)
{
    cmem_heap *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(cobjp_allocators_get_heap(&a, ctx_, kCachedClass), DRV_STATUS_OK);
    ASSERT_EQ(cobjp_allocators_get_heap(&b, ctx_, kCachedClass), DRV_STATUS_OK);
    // Differs from the class above in its access and caching flags, so it must get a heap of its
    // own.
    ASSERT_EQ(cobjp_allocators_get_heap(&c, ctx_, CMEM_FLAG_GPU_READ | CMEM_FLAG_SAME_VA), DRV_STATUS_OK);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // The heaps count nowhere themselves (channel 15): a GPU allocation leaves every channel histogram as it was.
    cmem_allocation allocation;
    ASSERT_EQ(cmem_heap_alloc(a, &allocation, 4096, 12), 0);
    for (uint32_t channel = CCTX_MEMORY_CHANNEL_TEXTURE; channel <= CCTX_MEMORY_CHANNEL_CRC_BUFFER; ++channel) {
        cutils_histogram_bin *bins = cutils_histogram_bins(ctx_->memory_channels[channel]);
        for (uint32_t bin = 0; bin < CCTX_MEMORY_HISTOGRAM_BINS; ++bin)
            EXPECT_EQ(bins[bin].count, 0u) << "channel " << channel << " bin " << bin;
    }
    // Teardown fails on any region still allocated.
    cmem_heap_free(&allocation);
}

// Threads look up more classes than the lock-free cache has slots: each class still has exactly one heap.
TEST_F(ObjectContextTest, ConcurrentLookupsAgreeOnOneHeapPerClass)
{
    constexpr int kClasses = 12, kThreads = 4;
    // One row per thread: each thread writes only its own row and the rows are compared after the
    // joins, so the table needs no lock.
    std::vector<std::vector<cmem_heap *>> seen(kThreads, std::vector<cmem_heap *>(kClasses));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round)
                for (int c = 0; c < kClasses; ++c) {
                    // Staggers the threads: in round 0 thread 0 starts at class 0 and thread 3 at
                    // class 3, and each round shifts the order by one. Different classes are thus
                    // looked up at the same time.
                    int cls = (c + t + round) % kClasses;
                    cmem_heap *heap = nullptr;
                    // The class number goes in above the four access bits, so class 11 becomes
                    // 0xbf. A failed ASSERT ends only this thread's lambda.
                    ASSERT_EQ(cobjp_allocators_get_heap(&heap, ctx_, 0xf | (uint32_t)cls << 4), DRV_STATUS_OK);
                    if (seen[t][cls] == nullptr)
                        seen[t][cls] = heap;
                    ASSERT_EQ(seen[t][cls], heap) << "class " << cls;
                }
        });
    for (std::thread &thread : threads)
        thread.join();
    // Each thread has already checked that its own answers never changed, so comparing with thread
    // 0 is enough to show one heap per class.
    for (int c = 0; c < kClasses; ++c)
        for (int t = 1; t < kThreads; ++t)
            EXPECT_EQ(seen[t][c], seen[0][c]) << "class " << c;
}

TEST_F(EditorTest, EditorNeverPreparedForWritingWritesNothingBack)
{
    TestInstance *instance = NewInstance(8192);
    cobj_editor *editor = Open(instance, kWhole, kWhole);
    ASSERT_NE(editor, nullptr);
    uint64_t length = 0;
    EXPECT_EQ(cobj_editor_get_address_range(editor, &length), reinterpret_cast<void *>(instance->allocation.gpu_va));
    EXPECT_EQ(length, 8192u);
    // Taken after opening, so that only the syncs of reading and deleting are counted.
    plat_model_memory_stats before = ModelStats();
    cobj_editor_prepare_to_read(editor);
    cobj_editor_delete(editor);
    plat_model_memory_stats after = ModelStats();
    EXPECT_EQ(after.syncs_to_cpu, before.syncs_to_cpu + 1);
    EXPECT_EQ(after.syncs_to_gpu, before.syncs_to_gpu);
    // Deleting a null editor is allowed and does nothing.
    cobj_editor_delete(nullptr);
    cobj_instance_release(&instance->base);
}

// A fill of whole pages needs nothing read first; a fill that shares pages with other bytes reads them, so that
// the write-back on delete carries current neighbours. Writing marks the instance changed.
TEST_F(EditorTest, FillReadsFirstOnlyWhenTheRangeIsNotWholePages)
{
    // The field reads is the expected number of syncs to the CPU. The range 100+4096 has the
    // length of a page but touches two pages only in part, so it needs a read, and one sync covers
    // both. The range 4096+8192 is exactly the second and third page and needs none.
    struct Case {
        uint64_t offset, size;
        uint64_t reads;
    } cases[] = {
        {0, 4096, 0},
        {4096, 8192, 0},
        {0, 100, 1},
        {100, 4096, 1},
        {kWhole, kWhole, 0},
    };
    TestInstance *instance = NewInstance(3 * 4096);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " size " << c.size);
        cobj_editor *editor = Open(instance, c.offset, c.size);
        ASSERT_NE(editor, nullptr);
        cobj_timestamp t0, t1;
        cobj_instance_get_timestamp(&instance->base, &t0);
        plat_model_memory_stats before = ModelStats();
        cobj_editor_set_contents(editor, 0xa5);
        plat_model_memory_stats filled = ModelStats();
        EXPECT_EQ(filled.syncs_to_cpu - before.syncs_to_cpu, c.reads);
        // Filling changes only the CPU's view; the single sync to the GPU comes with the delete
        // below.
        EXPECT_EQ(filled.syncs_to_gpu, before.syncs_to_gpu);
        cobj_instance_get_timestamp(&instance->base, &t1);
        EXPECT_EQ(t1.counter, t0.counter + 1);
        uint64_t length;
        const uint8_t *bytes = static_cast<const uint8_t *>(cobj_editor_get_address_range(editor, &length));
        EXPECT_EQ(bytes[0], 0xa5);
        EXPECT_EQ(bytes[length - 1], 0xa5);
        cobj_editor_delete(editor);
        EXPECT_EQ(ModelStats().syncs_to_gpu, filled.syncs_to_gpu + 1);
    }
    const uint8_t *memory = reinterpret_cast<const uint8_t *>(instance->allocation.gpu_va);
    EXPECT_EQ(memory[3 * 4096 - 1], 0xa5);
    cobj_instance_release(&instance->base);
}

TEST_F(EditorTest, CopyNeedsEqualLengthsAndReadsAroundAnUnalignedDestination)
{
    TestInstance *source = NewInstance(4096);
    TestInstance *destination = NewInstance(4096);
    cobj_editor *whole_source = Open(source, 0, 4096);
    // A second editor on the same memory. Deleting it writes the 0x3c bytes back before
    // whole_source is first read.
    cobj_editor *fill = Open(source, 0, 4096);
    cobj_editor_set_contents(fill, 0x3c);
    cobj_editor_delete(fill);
    cobj_editor *part_destination = Open(destination, 96, 200);
    cobj_editor *part_source = Open(source, 0, 200);
    cobj_editor *whole_destination = Open(destination, 0, 4096);

    // Lengths of 4096 and 200 differ, so the copy is refused before the destination is marked
    // written. Otherwise its deletion would cause a needless write-back.
    EXPECT_EQ(cobj_editor_copy_contents(whole_source, part_destination), DRV_STATUS_FAILED);
    EXPECT_FALSE(part_destination->written);
    // Copying an editor onto itself succeeds without marking it written.
    EXPECT_EQ(cobj_editor_copy_contents(whole_source, whole_source), DRV_STATUS_OK);
    EXPECT_FALSE(whole_source->written);

    plat_model_memory_stats before = ModelStats();
    EXPECT_EQ(cobj_editor_copy_contents(whole_source, whole_destination), DRV_STATUS_OK);
    EXPECT_EQ(ModelStats().syncs_to_cpu - before.syncs_to_cpu, 1u); // the source only
    before = ModelStats();
    // Wipes the 0x3c bytes of the full copy through the map, so the checks below see only what the
    // partial copy wrote: bytes 96 to 295, as 96 + 200 = 296.
    memset(whole_destination->map.cpu, 0, 4096);
    EXPECT_EQ(cobj_editor_copy_contents(part_source, part_destination), DRV_STATUS_OK);
    EXPECT_EQ(ModelStats().syncs_to_cpu - before.syncs_to_cpu, 2u); // the source and around the destination
    EXPECT_TRUE(part_destination->written);

    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(destination->allocation.gpu_va);
    EXPECT_EQ(bytes[95], 0);
    EXPECT_EQ(bytes[96], 0x3c);
    EXPECT_EQ(bytes[295], 0x3c);
    EXPECT_EQ(bytes[296], 0);
    // The editors still map the instances' memory, so they go before the releases that free it.
    for (cobj_editor *editor : {whole_source, part_destination, part_source, whole_destination})
        cobj_editor_delete(editor);
    cobj_instance_release(&source->base);
    cobj_instance_release(&destination->base);
}

TEST_F(EditorTest, OrphanedEditorWritesWithoutAnInstanceAndFailedMapsLeaveNoEditor)
{
    TestInstance *instance = NewInstance(4096);
    cobj_editor *editor = Open(instance, 0, 64);
    // Cuts the link to the instance but keeps the editor and its map usable; it still has to be
    // deleted.
    cobjp_editor_orphaned(editor);
    EXPECT_EQ(editor->instance, nullptr);
    cobj_timestamp t0, t1;
    cobj_instance_get_timestamp(&instance->base, &t0);
    // With no instance to mark as changed, the fill must leave the timestamp alone.
    cobj_editor_set_contents(editor, 1);
    cobj_instance_get_timestamp(&instance->base, &t1);
    EXPECT_TRUE(cobj_timestamp_equal(&t0, &t1));
    cobj_editor_delete(editor);

    cmem_allocation empty = {0, nullptr};
    // Starts as a non-null dummy, so finding null afterwards proves that the failing call cleared
    // it.
    cobj_editor *failed = reinterpret_cast<cobj_editor *>(&empty);
    EXPECT_NE(cobjp_instance_editor_new(&instance->base, &empty, kWhole, kWhole, &failed), DRV_STATUS_OK);
    EXPECT_EQ(failed, nullptr);
    cobj_instance_release(&instance->base);
}

TEST(DimensionsTest, VolumeAndMipmapCounts)
{
    // The mipmap count is the number of halvings, rounded down, until the largest extent reaches
    // 1, plus one: 5 gives 5, 2, 1, so 3 levels. Depth counts as well (64 gives 7), and all-zero
    // dimensions have no level.
    struct Case {
        cobj_dimensions d;
        uint32_t volume, mipmaps;
    } cases[] = {
        {{16, 1, 1}, 16, 5}, {{0, 0, 0}, 0, 0},   {{1, 1, 1}, 1, 1},
        {{5, 3, 1}, 15, 3},  {{1, 1, 64}, 64, 7}, {{0x80000000u, 1, 1}, 0x80000000u, 32},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(cobj_dimensions_get_volume(&c.d), c.volume) << c.d.width << "x" << c.d.height << "x" << c.d.depth;
        EXPECT_EQ(cobj_dimensions_count_mipmaps(&c.d), c.mipmaps) << c.d.width << "x" << c.d.height;
    }
}

TEST(DimensionsTest, DivisionWithRemaindersAndZeroDivisors)
{
    // A zero divisor gives quotient 0 in that dimension, also when rounding up, leaves the
    // dividend as remainder and makes the division inexact. In the last row, rounding up as (a + b
    // - 1) / b would wrap in 32 bits and give 0 instead of 0x80000000.
    struct Case {
        cobj_dimensions a, b, quotient, remainder, rounded_up;
        bool exact;
    } cases[] = {
        {{10, 10, 1}, {4, 4, 1}, {2, 2, 1}, {2, 2, 0}, {3, 3, 1}, false},
        {{16, 8, 4}, {4, 4, 2}, {4, 2, 2}, {0, 0, 0}, {4, 2, 2}, true},
        {{7, 5, 3}, {0, 1, 0}, {0, 5, 0}, {7, 0, 3}, {0, 5, 0}, false},
        {{0xffffffffu, 1, 0}, {2, 1, 1}, {0x7fffffffu, 1, 0}, {1, 0, 0}, {0x80000000u, 1, 0}, false},
    };
    for (const Case &c : cases) {
        cobj_dimensions q, r, up;
        EXPECT_EQ(cobj_dimensions_divide(&c.a, &c.b, &q, &r), c.exact);
        EXPECT_TRUE(cobj_dimensions_are_equal(&q, &c.quotient)) << q.width << " " << q.height << " " << q.depth;
        EXPECT_TRUE(cobj_dimensions_are_equal(&r, &c.remainder)) << r.width << " " << r.height << " " << r.depth;
        // The remainder may be left out, without changing the returned exactness.
        EXPECT_EQ(cobj_dimensions_divide(&c.a, &c.b, &q, nullptr), c.exact);
        cobj_dimensions_divide_rounding_up(&c.a, &c.b, &up);
        EXPECT_TRUE(cobj_dimensions_are_equal(&up, &c.rounded_up)) << up.width << " " << up.height;
    }
    cobj_dimensions a = {5, 6, 7}, b = {1, 2, 8}, sum, difference;
    cobj_dimensions_add(&a, &b, &sum);
    cobj_dimensions_subtract(&a, &b, &difference);
    EXPECT_TRUE(cobj_dimensions_are_equal(&sum, &(const cobj_dimensions &)cobj_dimensions{6, 8, 15}));
    // Subtraction wraps per dimension: 7 - 8 gives 0xffffffff. The cast to a const reference
    // allows taking the address of the temporary, which lives until the end of the full
    // expression.
    EXPECT_TRUE(cobj_dimensions_are_equal(&difference, &(const cobj_dimensions &)cobj_dimensions{4, 4, 0xffffffffu}));
    EXPECT_FALSE(cobj_dimensions_are_equal(&a, &b));
    // The second argument is an exponent: 0x1237 modulo 16 is 7, and modulo 2^0 = 1 it is 0.
    EXPECT_EQ(cobjp_modulo_log2(0x1237, 4), 7u);
    EXPECT_EQ(cobjp_modulo_log2(0x1237, 0), 0u);
}

TEST(DimensionsTest, RegionExtentsFollowTheStrideSigns)
{
    // Here lowest is the distance the region reaches below its base address and highest is one
    // past its last byte above it. A positive stride adds its steps to highest, a negative one to
    // lowest: with row -256 and 4 rows, lowest is 3 * 256 = 768. Row bytes round up, so 3 texels
    // of 10 bits take 4 bytes, and zero rows or slices add no step. With INT32_MIN, lowest is
    // 2^33, beyond 32 bits.
    struct Case {
        int32_t row, slice;
        uint32_t bits, x, y, z;
        uint64_t lowest, highest;
        uint32_t row_magnitude;
    } cases[] = {
        {256, 4096, 32, 10, 4, 2, 0, 40 + 3 * 256 + 4096, 256},
        {-256, 4096, 32, 10, 4, 2, 3 * 256, 40 + 4096, 256},
        {256, -8192, 10, 3, 2, 3, 2 * 8192, 4 + 256, 256},
        {-64, -1024, 8, 1, 1, 1, 0, 1, 64},
        {100, 1000, 24, 5, 0, 0, 0, 15, 100},
        {INT32_MIN, INT32_MIN, 128, 1, 3, 3, 2ull * 0x80000000u * 2, 16, 0x80000000u},
    };
    for (const Case &c : cases) {
        // No case expects 7, so a result that was not written would fail.
        uint64_t lowest = 7, highest = 7;
        EXPECT_EQ(cobjp_min_max_memory_offset_of_surface_subregion(c.row, c.slice, c.bits, c.x, c.y, c.z, &lowest,
                                                                   &highest),
                  c.row_magnitude);
        EXPECT_EQ(lowest, c.lowest) << c.row << " " << c.slice;
        EXPECT_EQ(highest, c.highest) << c.row << " " << c.slice;
    }
}

} // namespace
