// Views on the device model: allocations shown at equal distances in one GPU range, what the kernel received,
// views that cannot show their allocations faithfully, and the memory a view keeps.
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "cmem_heap.h"
#include "gpu_fixture.h"
#include "plat_kdrv.h"

namespace {

// Makes views over heap allocations and follows them from the alias list sent to the kernel,
// through the region that results, to the bytes read back. The fixture owns one heap, and tagged
// fills an allocation with a single byte value, so a misplaced entry is recognised by its
// contents. Entry i of a view starts at its GPU address plus i times the stride. The later tests
// cover refusals, which must leave nothing behind, and the lifetime of memory that a view still
// shows.
constexpr uint64_t kPage = 4096;

class GpuViewTest : public GpuMemoryTest {
protected:
    void SetUp() override
    {
        // The base comes first because the heap is built on its context; TearDown runs in the
        // opposite order.
        GpuMemoryTest::SetUp();
        ASSERT_EQ(cmem_heap_init(&heap, ctx_, 12, 0xf), 0);
    }
    void TearDown() override
    {
        cmem_heap_term(&heap);
        GpuMemoryTest::TearDown();
    }

    // An allocation whose bytes are `tag` repeated, written by the GPU.
    cmem_allocation tagged(uint64_t size, uint8_t tag, uint32_t align_exp = 12)
    {
        cmem_allocation a;
        EXPECT_EQ(cmem_heap_alloc(&heap, &a, size, align_exp), 0);
        std::vector<uint8_t> bytes(size, tag);
        EXPECT_EQ(plat_model_gpu_write(a.gpu_va, bytes.data(), size), 0);
        return a;
    }

    cmem_heap heap;
};

// True when `size` bytes at `bytes` are all `tag`.
bool AllAre(const uint8_t *bytes, uint64_t size, uint8_t tag)
{
    for (uint64_t i = 0; i < size; ++i)
        if (bytes[i] != tag)
            return false;
    return true;
}

TEST_F(GpuViewTest, AllocationsAppearAtEqualDistances)
{
    cmem_allocation allocations[3] = {tagged(5000, 0xa1), tagged(5000, 0xb2), tagged(5000, 0xc3)};
    cmem_view view;
    ASSERT_EQ(cmem_view_init(&view, allocations, 3), 0);
    // 5000 bytes need two pages, so entries lie 8192 bytes apart.
    EXPECT_EQ(view.stride, 8192u);
    ASSERT_NE(view.gpu_va, 0u);

    plat_model_alias_record list[3];
    ASSERT_EQ(plat_model_last_alias_list(list, 3), 3u);
    for (int i = 0; i < 3; ++i) {
        cmemp_heap_info info;
        cmemp_heap_get_info(allocations[i].block, &info);
        EXPECT_EQ(list[i].handle, info.backing->kernel_handle) << i;
        // The kernel knows the heap's backing block and not the single allocation, so an entry
        // names the block's handle and the distance into it in pages.
        EXPECT_EQ(list[i].offset_pages * kPage, allocations[i].gpu_va - info.backing->address) << i;
        EXPECT_EQ(list[i].length_pages, 2u) << i;
    }
    plat_model_region region;
    ASSERT_EQ(plat_model_region_get(view.gpu_va, &region), 0);
    EXPECT_TRUE(region.alias);
    // Counted in pages here, whereas view.stride is in bytes: 2 * 4096 = 8192.
    EXPECT_EQ(region.alias_stride, 2u);
    EXPECT_EQ(region.alias_count, 3u);

    // The GPU's view, and a CPU mapping of the alias.
    const uint8_t tags[3] = {0xa1, 0xb2, 0xc3};
    // The view's GPU address serves as the file offset, which is how the mapping picks the alias.
    void *cpu = plat_kdrv_mmap(nullptr, 3 * 8192, PROT_READ, MAP_SHARED, ctx_->base.uk_fd, off_t(view.gpu_va));
    ASSERT_NE(cpu, MAP_FAILED);
    for (int i = 0; i < 3; ++i) {
        uint8_t seen[5000];
        ASSERT_EQ(plat_model_gpu_read(view.gpu_va + i * 8192, seen, sizeof seen), 0);
        // Stops at 5000 bytes; the rest of the second page was never written by this test.
        EXPECT_TRUE(AllAre(seen, sizeof seen, tags[i])) << i;
        EXPECT_TRUE(AllAre((const uint8_t *)cpu + i * 8192, 5000, tags[i])) << i;
    }
    plat_kdrv_munmap(cpu, 3 * 8192);

    uint64_t frees = ModelStats().calls[7];
    cmemp_view_term(&view);
    EXPECT_EQ(ModelStats().calls[7], frees + 1) << "deleting the view frees the alias";
    // Uses the base saved in region, so the lookup does not depend on what the terminated view
    // still holds.
    EXPECT_EQ(plat_model_region_get(region.base, &region), -1);
    EXPECT_EQ(view.record, nullptr);
    cmemp_view_term(&view);  // a deleted view: ignored
    for (cmem_allocation &a : allocations)
        cmem_heap_free(&a);
}

TEST_F(GpuViewTest, AnEmptyEntryShowsNoMemory)
{
    // The empty handle sits in the middle to show that it keeps its place and does not move the
    // third entry forward.
    cmem_allocation allocations[3] = {tagged(4096, 0x11), {0, NULL}, tagged(4096, 0x33)};
    cmem_view view;
    ASSERT_EQ(cmem_view_init(&view, allocations, 3), 0);
    EXPECT_EQ(view.stride, 4096u);
    plat_model_alias_record list[3];
    ASSERT_EQ(plat_model_last_alias_list(list, 3), 3u);
    // The list still has three entries; the empty one carries this fixed value in place of a
    // block's handle.
    EXPECT_EQ(list[1].handle, 0x4000u);
    EXPECT_EQ(list[1].offset_pages, 0u);
    uint8_t seen[4096];
    // The empty entry can be read and gives zeros, and the third is still found at 2 * 4096 =
    // 8192.
    ASSERT_EQ(plat_model_gpu_read(view.gpu_va + 4096, seen, sizeof seen), 0);
    EXPECT_TRUE(AllAre(seen, sizeof seen, 0));
    ASSERT_EQ(plat_model_gpu_read(view.gpu_va + 8192, seen, sizeof seen), 0);
    EXPECT_TRUE(AllAre(seen, sizeof seen, 0x33));
    cmemp_view_term(&view);
    cmem_heap_free(&allocations[0]);
    cmem_heap_free(&allocations[2]);
}

TEST_F(GpuViewTest, ViewsThatCannotShowTheirAllocationsAreRefusedWithNothingMade)
{
    cmem_allocation page = tagged(4096, 1);
    // Exponent 4 aligns to 16 bytes, so two allocations of 100 bytes can share a page and the
    // second starts off a page boundary.
    cmem_allocation small = tagged(100, 2, 4);
    cmem_allocation unaligned = tagged(100, 3, 4);  // follows `small` inside a page
    cmem_allocation large = tagged(3 * 4096, 4);
    // A precondition of the case table: if this one happened to start on a page, its refusal would
    // not be tested.
    ASSERT_NE(unaligned.gpu_va % kPage, 0u);
    cmem_heap same_va;
    ASSERT_EQ(cmem_heap_init(&same_va, ctx_, 12, 0x200f), 0);
    cmem_allocation kind1;
    ASSERT_EQ(cmem_heap_alloc(&same_va, &kind1, 4096, 12), 0);

    // In the case with the larger allocation, the first entry gives a stride of 4096 and the
    // second needs 12288. The last case uses memory from the heap made with 0x2000.
    const struct {
        const char *what;
        std::vector<cmem_allocation> allocations;
        int status;
    } cases[] = {
        {"no allocation", {}, 3},
        {"only empty allocations", {{0, NULL}, {0, NULL}}, 3},
        {"an allocation not on a page", {page, unaligned}, 3},
        {"an allocation larger than the stride", {page, large}, 3},
        {"memory at the same address has no alias", {kind1}, 3},
    };
    for (const auto &c : cases) {
        // Starts with non-zero fields, so the zeros checked below must come from the refused call.
        cmem_view view = {1, 1, (cmem_hoard_view *)this};
        EXPECT_EQ(cmem_view_init(&view, c.allocations.data(), (uint32_t)c.allocations.size()), c.status) << c.what;
        EXPECT_EQ(view.record, nullptr) << c.what;
        EXPECT_EQ(view.gpu_va, 0u) << c.what;
    }
    EXPECT_EQ(ModelStats().calls[21], 0u) << "nothing reached the kernel";
    EXPECT_EQ(hoard()->views.head, nullptr);

    // The kernel refusing the alias: status 1, nothing made.
    plat_model_fail_command(21, ENOMEM);
    cmem_view view;
    cmem_allocation second_page = tagged(4096, 5);
    cmem_allocation pair[2] = {page, second_page};
    // Status 1 marks a refusal by the kernel, as opposed to the 3 given for unsuitable input.
    EXPECT_EQ(cmem_view_init(&view, pair, 2), 1);
    EXPECT_EQ(hoard()->views.head, nullptr);
    plat_model_fail_command(21, 0);
    // The same pair works once the command is allowed again, so the failed attempt did not disturb
    // the allocations.
    EXPECT_EQ(cmem_view_init(&view, pair, 2), 0);
    cmemp_view_term(&view);
    cmem_heap_free(&second_page);

    cmem_heap_free(&kind1);
    cmem_heap_term(&same_va);
    for (cmem_allocation *a : {&page, &small, &unaligned, &large})
        cmem_heap_free(a);
}

TEST_F(GpuViewTest, AViewKeepsItsMemoryThroughIdlePurgesUntilItGoes)
{
    cmem_allocation allocations[2] = {tagged(8192, 0x5a), tagged(8192, 0x6b)};
    cmem_view view;
    ASSERT_EQ(cmem_view_init(&view, allocations, 2), 0);
    // Counted while the allocations are still live, as the number that the purge must not reduce.
    uint64_t regions_with_view = ModelStats().regions;

    // Even with its allocations freed, the view's blocks stay committed and its bytes stay visible.
    for (cmem_allocation &a : allocations)
        cmem_heap_free(&a);
    purgeEverything();
    EXPECT_EQ(ModelStats().regions, regions_with_view);
    uint8_t seen[8192];
    // Reads the second entry, one stride of 8192 bytes in, after its allocation was freed and a
    // purge has run.
    ASSERT_EQ(plat_model_gpu_read(view.gpu_va + 8192, seen, sizeof seen), 0);
    EXPECT_TRUE(AllAre(seen, sizeof seen, 0x6b));

    cmemp_view_term(&view);
    // The fixture's heap still exists at this point; with the view gone, it no longer keeps any
    // region.
    purgeEverything();
    EXPECT_EQ(ModelStats().regions, 0u) << "without the view the kept blocks are purged";
}

TEST_F(GpuViewTest, AViewOfExternalMemoryOutlivesItsHeap)
{
    uint64_t pages = 0;
    base_mem_handle handle = importBuffer(2 * kPage, "outside", 0, &pages);
    ASSERT_NE(handle, 0u);
    cmem_heap external;
    ASSERT_EQ(cmem_heap_external_init(&external, ctx_, handle, pages), 0);
    cmem_allocation a;
    // The partition covers both imported pages, so the view shows the whole buffer.
    ASSERT_EQ(cmem_heap_external_partition(&external, &a, 0, 2 * kPage), 0);
    cmem_view view;
    ASSERT_EQ(cmem_view_init(&view, &a, 1), 0);

    // The external heap goes first, and with it the hoard's record of the memory; the alias still shows it.
    cmem_heap_free(&a);
    cmem_heap_term(&external);
    char seen[8] = {};
    ASSERT_EQ(plat_model_gpu_read(view.gpu_va, seen, 8), 0);
    EXPECT_STREQ(seen, "outside");
    cmemp_view_term(&view);
    // The test imported the handle and frees it itself, after both the heap and the view are gone.
    base_mem_free(&ctx_->base, handle, pages);
}

} // namespace
