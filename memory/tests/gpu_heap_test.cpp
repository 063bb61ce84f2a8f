// GPU memory heaps and CPU maps on the device model: the backing kind the flags pick, what each backing
// operation sends to the kernel, maps and syncs, failures and external memory.
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "cmem_heap.h"
#include "cmemp_backing.h"
#include "gpu_fixture.h"

namespace {

// These tests drive heaps, subhoards and CPU maps through their public and internal calls, then
// compare the results with what the device model recorded: regions, page counts, syncs and
// mappings. Data is often written on one side and read on the other, CPU map against GPU address,
// to show that both reach the same memory. Kernel refusals are injected into the model just before
// the call that should meet them. Since the hoard keeps freed memory, a test that needs a fresh
// kernel allocation purges it first.
constexpr uint64_t kPage = 4096;

class GpuHeapTest : public GpuMemoryTest {
protected:
    // A heap that is terminated at the end of the test.
    cmem_heap *heap(cmem_mem_flags flags, uint32_t exp = 12)
    {
        // Each heap is allocated separately, so the returned pointer stays valid when the vector
        // grows.
        heaps_.push_back(new cmem_heap());
        EXPECT_EQ(cmem_heap_init(heaps_.back(), ctx_, exp, flags), 0);
        return heaps_.back();
    }

    void TearDown() override
    {
        // The heaps must go before the base teardown, which terminates the hoard they draw from
        // and then expects no region to be left.
        for (cmem_heap *h : heaps_) {
            cmem_heap_term(h);
            delete h;
        }
        GpuMemoryTest::TearDown();
    }

    // Goes from a heap allocation to the hoard block beneath it, whose address and kernel handle
    // describe the whole region and not just the allocation.
    static cmem_backing_block *backingOf(const cmem_allocation &allocation)
    {
        cmemp_heap_info info;
        cmemp_heap_get_info(allocation.block, &info);
        return info.backing;
    }

    std::vector<cmem_heap *> heaps_;
};

TEST(GpuPageArithmetic, PagesAreCountedIn64BitsWithTheCap)
{
    const struct {
        uint64_t bytes, pages, rounded;
    } cases[] = {
        {0, 0, 0},
        {1, 1, 4096},
        {4096, 1, 4096},
        {4097, 2, 8192},
        {1ull << 32, 1ull << 20, 1ull << 32},
        {(1ull << 32) + 1, (1ull << 20) + 1, (1ull << 32) + 4096},
        {UINT64_MAX - 4095, (1ull << 52) - 1, UINT64_MAX - 4095},  // 2^64 - 4096: the last size that rounds
        {UINT64_MAX - 4094, 1ull << 52, 0},                        // above it: the cap, and no rounded size
        {UINT64_MAX, 1ull << 52, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(cmemp_bytes_to_pages(c.bytes), c.pages) << c.bytes;
        EXPECT_EQ(cmemp_round_to_pages(c.bytes), c.rounded) << c.bytes;
    }
    // The extent is one page in 256 with a floor of 32: 8448 / 256 = 33 and 16384 / 256 = 64,
    // while 4096 pages would give 16 and are raised to 32. The floor stops mattering above 8192
    // pages.
    const struct {
        uint64_t pages, extent;
    } extents[] = {{1, 32}, {4096, 32}, {8191, 32}, {8192, 32}, {8448, 33}, {16384, 64}, {1ull << 52, 1ull << 44}};
    for (const auto &e : extents)
        EXPECT_EQ(cmemp_gpu_extent(e.pages), e.extent) << e.pages;
}

TEST_F(GpuHeapTest, FlagsPickTheBackingKind)
{
    // Without either of the bits 0x4 and 0x8 the heap is host memory; with one of them, 0x2000
    // decides between the same-address and the mapped kind. Bit 0x10 follows 0x200000: 0x1f loses
    // it and 0x200007 gains it.
    const struct {
        cmem_mem_flags flags;
        cmem_backing_kind kind;
        cmem_mem_flags heap_flags;
    } cases[] = {
        {0x3, CMEM_BACKING_HOST, 0x0},                           // no GPU access: host memory, CPU bits dropped
        {0x1003, CMEM_BACKING_HOST, 0x1000},
        {0x2007, CMEM_BACKING_GPU_SAME_VA, 0x2007},
        {0x200b, CMEM_BACKING_GPU_SAME_VA, 0x200b},
        {0x7, CMEM_BACKING_GPU_MAPPED, 0x7},
        {0x1f, CMEM_BACKING_GPU_MAPPED, 0xf},                     // executable only when growable
        {0x200007, CMEM_BACKING_GPU_MAPPED, 0x200017},
        {0x4202007, CMEM_BACKING_GPU_SAME_VA, 0x4202017},
        {0x1000f, CMEM_BACKING_GPU_MAPPED, 0x41000f},             // protected memory is marked for the heap
    };
    for (const auto &c : cases) {
        cmem_heap *h = heap(c.flags);
        EXPECT_EQ(h->backing_binding->kind, c.kind) << std::hex << c.flags;
        EXPECT_EQ(h->heap.flags, c.heap_flags) << std::hex << c.flags;
        // Host memory comes from the hoard's one host subhoard, keyed by nothing.
        cmem_mem_flags key = c.kind == CMEM_BACKING_HOST ? 0 : c.heap_flags & CMEM_FLAG_SUBHOARD_MASK;
        EXPECT_EQ(h->backing_binding->subhoard->flags, key) << std::hex << c.flags;
    }
}

TEST_F(GpuHeapTest, HostMemoryHeapMapsItsMallocPointersAndSyncsNothing)
{
    cmem_heap *h = heap(0x1003);
    cmem_allocation a;
    ASSERT_EQ(cmem_heap_alloc(h, &a, 1000, 4), 0);
    // The last argument of the allocation is a power-of-two exponent, so 4 asks for 16-byte
    // alignment.
    EXPECT_EQ(a.gpu_va % 16, 0u);
    cmem_map map;
    ASSERT_EQ(cmem_heap_map(&a, &map), 0);
    EXPECT_EQ(map.cpu, (void *)(uintptr_t)a.gpu_va);
    EXPECT_EQ(map.size, 1000u);
    memset(map.cpu, 0x5a, 1000);
    // Both sync calls must be harmless on host memory, as callers need not know the kind; the
    // counters below show that nothing reached the device model.
    cmem_map_sync_to_mem(&map);
    cmem_map_sync_range_to_cpu(&map, map.cpu, 10);
    plat_model_memory_stats stats = ModelStats();
    EXPECT_EQ(stats.regions, 0u);
    EXPECT_EQ(stats.syncs_to_gpu + stats.syncs_to_cpu, 0u);
    EXPECT_EQ(stats.calls[15], 0u);
    cmem_map_term(&map);
    EXPECT_EQ(map.cpu, nullptr);
    cmem_heap_free(&a);
    EXPECT_EQ(a.block, nullptr);
}

TEST_F(GpuHeapTest, SameAddressHeapIsWrittenByTheCpuAtItsGpuAddress)
{
    cmem_heap *h = heap(0x300f);  // CPU-cached
    cmem_allocation a, b;
    ASSERT_EQ(cmem_heap_alloc(h, &a, 300, 6), 0);
    ASSERT_EQ(cmem_heap_alloc(h, &b, 5000, 12), 0);
    EXPECT_EQ(a.gpu_va % 64, 0u);
    EXPECT_EQ(b.gpu_va % 4096, 0u);
    EXPECT_EQ(cmem_heap_get_size(&b), 5000u);
    cmem_map map;
    ASSERT_EQ(cmem_heap_map(&b, &map), 0);
    EXPECT_EQ(map.cpu, (void *)(uintptr_t)b.gpu_va);
    EXPECT_EQ(map.gpu_va, b.gpu_va);
    // The five bytes with the terminator take up offsets 4994 to 4998 of 5000. As b is
    // page-aligned, they lie in its second page, so the check covers more than the first.
    strcpy((char *)map.cpu + 4999 - 5, "tail");
    char seen[5] = {};
    ASSERT_EQ(plat_model_gpu_read(b.gpu_va + 4994, seen, 5), 0);
    EXPECT_STREQ(seen, "tail");

    // CPU-cached memory: one sync per call, with the range as given.
    cmem_map_sync_range_to_mem(&map, (char *)map.cpu + 100, 200);
    cmem_map_sync_to_cpu(&map);
    // An empty range sends nothing. The log has room for three records, so a third one would show
    // up in the count of two.
    cmem_map_sync_range_to_mem(&map, map.cpu, 0);
    plat_model_sync_record log[3];
    ASSERT_EQ(plat_model_sync_log(log, 3), 2u);
    EXPECT_EQ(log[0].cpu_address, b.gpu_va + 100);
    EXPECT_EQ(log[0].size, 200u);
    EXPECT_EQ(log[0].direction, 1u);
    EXPECT_EQ(log[1].cpu_address, b.gpu_va);
    EXPECT_EQ(log[1].size, 5000u);
    EXPECT_EQ(log[1].direction, 2u);
    // The kernel is told the region by its start, while the CPU address and size describe just the
    // range to sync.
    EXPECT_EQ(log[0].gpu_address, backingOf(b)->address);
    cmem_map_term(&map);
    cmem_heap_free(&a);
    cmem_heap_free(&b);
}

TEST_F(GpuHeapTest, CoherentMemoryNeedsNoSync)
{
    // Set before the heap allocates, because the coherent bit arrives in the handle the region
    // gets at that moment. The heap flags are the same cached ones as in the test before, so only
    // the handle can make the syncs disappear.
    plat_model_set_memory_answer(0x8000, 0);
    cmem_heap *h = heap(0x300f);
    cmem_allocation a;
    ASSERT_EQ(cmem_heap_alloc(h, &a, 64, 0), 0);
    EXPECT_TRUE(backingOf(a)->kernel_handle & BASE_MEM_HANDLE_COHERENT);
    cmem_map map;
    ASSERT_EQ(cmem_heap_map(&a, &map), 0);
    cmem_map_sync_to_mem(&map);
    cmem_map_sync_to_cpu(&map);
    EXPECT_EQ(ModelStats().calls[15], 0u);
    cmem_map_term(&map);
    cmem_heap_free(&a);
}

TEST_F(GpuHeapTest, MappedHeapRangeMapsAndReusesItsMappings)
{
    cmem_heap *h = heap(0xf);
    cmem_allocation a;
    ASSERT_EQ(cmem_heap_alloc(h, &a, 10000, 0), 0);
    ASSERT_EQ(plat_model_gpu_write(a.gpu_va + 9000, "gpu", 4), 0);

    cmem_map map;
    // A size of UINT64_MAX means up to the end of the allocation: 10000 - 8000 leaves 2000 bytes.
    // The GPU's text at 9000 therefore shows up 1000 bytes into the map.
    ASSERT_EQ(cmem_heap_range_map(&a, &map, 8000, UINT64_MAX), 0);
    EXPECT_EQ(map.size, 2000u);
    EXPECT_EQ(map.gpu_va, a.gpu_va + 8000);
    EXPECT_STREQ((char *)map.cpu + 1000, "gpu");
    strcpy((char *)map.cpu, "cpu");
    char seen[4] = {};
    ASSERT_EQ(plat_model_gpu_read(a.gpu_va + 8000, seen, 4), 0);
    EXPECT_STREQ(seen, "cpu");
    cmem_map_term(&map);

    // The mapping is kept: mapping the allocation again makes no kernel call.
    uint64_t mmaps = ModelStats().region_mmaps;
    // The earlier map covered only the tail, yet mapping the whole allocation adds no kernel
    // mapping, so what was kept reaches beyond the range that was asked for.
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(cmem_heap_map(&a, &map), 0);
        EXPECT_STREQ((char *)map.cpu + 8000, "cpu");
        cmem_map_term(&map);
    }
    EXPECT_EQ(ModelStats().region_mmaps, mmaps);

    // An offset past the end is refused even for an empty range, and {9999, 2} fails because it
    // would end at 10001. A refused map comes back with a null CPU pointer.
    const struct {
        uint64_t offset, size;
    } outside[] = {{10001, 0}, {0, 10001}, {9999, 2}};
    for (const auto &o : outside) {
        EXPECT_EQ(cmem_heap_range_map(&a, &map, o.offset, o.size), 2);
        EXPECT_EQ(map.cpu, nullptr);
    }
    cmem_heap_free(&a);
}

TEST_F(GpuHeapTest, GrowOnFaultAllocationsPassTheirExtent)
{
    // The flags add 0x200, grow on fault, to the plain 0xf. Going through a subhoard binding lets
    // the test choose the reserved size and see the block directly.
    cmem_subhoard_desc desc = {CMEM_BACKING_GPU_MAPPED, 0x20f, 0, 0};
    cmem_subhoard_binding *binding = cmemp_subhoard_retain(cmemp_subhoard_acquire(hoard(), &desc), NULL, this);
    ASSERT_NE(binding, nullptr);
    const struct {
        uint64_t reserved, pages, extent;
    } cases[] = {
        {4096 * kPage, 4096, 32}, {16384 * kPage, 16384, 64}, {8191 * kPage + 1, 8192, 32}, {8192 * kPage, 8192, 32},
        {1, 1, 32},
    };
    for (const auto &c : cases) {
        // Both an input and an output: zero is requested, and one committed page is expected all
        // the same.
        uint64_t commit = 0;
        cmem_backing_block *block = cmemp_subhoard_alloc(binding, &commit, c.reserved);
        ASSERT_NE(block, nullptr) << c.pages;
        plat_model_region region;
        ASSERT_EQ(plat_model_region_get(block->address, &region), 0);
        EXPECT_EQ(region.va_pages, c.pages);
        EXPECT_EQ(region.extent, c.extent) << c.pages;
        EXPECT_EQ(region.committed_pages, 1u) << "the hoard commits at least a page";
        EXPECT_EQ(block->reserved, c.pages * kPage);
        cmemp_subhoard_free(binding, block);
        // Without this the hoard could answer the next case from a retained block, and no new
        // region with its own extent would be asked for.
        purgeEverything();
    }
    cmemp_subhoard_release(binding);
    // Without grow on fault the extent is 0 (the model refuses anything else).
    cmem_heap *h = heap(0xf);
    cmem_allocation a;
    ASSERT_EQ(cmem_heap_alloc(h, &a, 4096 * kPage, 0), 0);
    plat_model_region region;
    ASSERT_EQ(plat_model_region_get(a.gpu_va, &region), 0);
    EXPECT_EQ(region.extent, 0u);
    cmem_heap_free(&a);
}

TEST_F(GpuHeapTest, CommitFailuresMapToOutOfMemoryOrFailed)
{
    cmem_subhoard_desc desc = {CMEM_BACKING_GPU_MAPPED, 0xf, 0, 0};
    cmem_subhoard_binding *binding = cmemp_subhoard_retain(cmemp_subhoard_acquire(hoard(), &desc), NULL, this);
    ASSERT_NE(binding, nullptr);
    // Two of the eight reserved pages start out committed, which leaves room for the commitment to
    // grow in place.
    uint64_t commit = 2 * kPage;
    cmem_backing_block *block = cmemp_subhoard_alloc(binding, &commit, 8 * kPage);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(commit, 2 * kPage);

    const struct {
        int error_number;
        int status;
    } cases[] = {{ENOMEM, 1}, {EFAULT, 3}, {EINVAL, 3}};
    for (const auto &c : cases) {
        // The failure is armed for a single call, so each pass uses up its own and the commit
        // after the loop succeeds. Only ENOMEM becomes status 1; the other errors give 3.
        plat_model_fail_command_times(20, c.error_number, 1);
        uint64_t size = 5 * kPage;
        EXPECT_EQ(cmemp_subhoard_commit(binding, block, &size), c.status) << c.error_number;
        EXPECT_EQ(block->committed, 2 * kPage) << "the commitment stays";
    }
    // The size is a total, not an increment, and is rounded up to pages: 20380 bytes become 20480,
    // five pages including the two already committed.
    uint64_t size = 5 * kPage - 100;
    ASSERT_EQ(cmemp_subhoard_commit(binding, block, &size), 0);
    EXPECT_EQ(size, 5 * kPage);
    uint64_t committed = 0;
    ASSERT_EQ(cmemp_subhoard_query(binding, block, &committed), 0);
    EXPECT_EQ(committed, 5 * kPage);
    // A failed query also clears its output, so the five pages read before must not remain in it.
    plat_model_fail_command_times(6, EIO, 1);
    EXPECT_NE(cmemp_subhoard_query(binding, block, &committed), 0);
    EXPECT_EQ(committed, 0u);
    cmemp_subhoard_free(binding, block);
    cmemp_subhoard_release(binding);
}

TEST_F(GpuHeapTest, OutOfGpuMemoryLeavesTheHeapUnchanged)
{
    cmem_heap *h = heap(0x200f);
    // The sizes cover nothing at all, more than the device gives, the last size that rounds to
    // whole pages, and one that has no rounded size. All end in status 1, not in a wrapped, small
    // allocation.
    const uint64_t sizes[] = {0, 3ull << 30, UINT64_MAX - 4095, UINT64_MAX};
    for (uint64_t size : sizes) {
        // Filled with junk beforehand, so the checks prove that a failed allocation clears both
        // fields and that freeing the result is harmless.
        cmem_allocation a = {1, (cmemp_heap_block *)this};
        EXPECT_EQ(cmem_heap_alloc(h, &a, size, 0), 1) << size;
        EXPECT_EQ(a.gpu_va, 0u);
        EXPECT_EQ(a.block, nullptr);
        cmem_heap_free(&a);  // empty: ignored
    }
    cmem_heap_free(nullptr);
    EXPECT_EQ(ModelStats().regions, 0u);
    EXPECT_EQ(h->heap.chunks.head, nullptr);
    // Refused by the model too: nothing of it stays behind.
    plat_model_fail_command(5, ENOMEM);
    cmem_allocation a;
    EXPECT_EQ(cmem_heap_alloc(h, &a, 100, 0), 1);
    EXPECT_EQ(ModelStats().regions, 0u);
    // Unlike the counted variant, this failure stays armed until it is cleared with 0.
    plat_model_fail_command(5, 0);
    EXPECT_EQ(cmem_heap_alloc(h, &a, 100, 0), 0) << "the kernel has memory again";
    cmem_heap_free(&a);

    // Memory the CPU must use at its GPU address is of no use when the kernel does not map it there.
    purgeEverything();
    // Withholds 0x2000, the bit that selects the same-address kind, from the kernel's answer. The
    // purge before it matters: a retained region would satisfy the request without asking the
    // kernel.
    plat_model_set_memory_answer(0, 0x2000);
    EXPECT_EQ(cmem_heap_alloc(h, &a, 100, 0), 1);
    plat_model_memory_stats stats = ModelStats();
    EXPECT_GE(stats.calls[5], 1u);
    EXPECT_EQ(stats.regions, 0u) << "the region was freed again";
}

TEST_F(GpuHeapTest, ExternalHeapOverImportedMemory)
{
    uint64_t pages = 0;
    // The text starts 16 bytes into the third page, so a partition at page 2 should show it at
    // offset 16.
    base_mem_handle handle = importBuffer(4 * kPage, "imported", 2 * kPage + 16, &pages);
    ASSERT_NE(handle, 0u);

    cmem_heap external;
    ASSERT_EQ(cmem_heap_external_init(&external, ctx_, handle, pages), 0);
    EXPECT_EQ(external.backing_binding->kind, CMEM_BACKING_EXTERNAL);
    cmem_allocation a;
    ASSERT_EQ(cmem_heap_external_partition(&external, &a, 2 * kPage, kPage), 0);
    EXPECT_EQ(a.gpu_va, base_mem_handle_address(handle) + 2 * kPage);
    cmem_allocation overlapping;
    // Two cases are refused with status 1: a range that overlaps a live partition, and one that
    // starts at the end of the four imported pages.
    EXPECT_EQ(cmem_heap_external_partition(&external, &overlapping, 2 * kPage, 16), 1);
    EXPECT_EQ(overlapping.block, nullptr);
    EXPECT_EQ(cmem_heap_external_partition(&external, &overlapping, 4 * kPage, 16), 1);

    cmem_map map;
    ASSERT_EQ(cmem_heap_map(&a, &map), 0);
    EXPECT_STREQ((char *)map.cpu + 16, "imported");
    cmem_map_term(&map);

    uint64_t imported = 0;
    EXPECT_EQ(cmem_heap_is_imported(&a, &imported), 1);
    EXPECT_EQ(imported, base_mem_handle_address(handle));
    uint32_t flags = 0;
    ASSERT_EQ(cmem_heap_external_get_base_attributes(&a, &flags), 0);
    EXPECT_EQ(flags, 0xfu);
    // The new attribute joins the access bits and doesn't replace them: 0xf becomes 0x40f.
    ASSERT_EQ(cmem_heap_external_set_base_attributes(&a, 0x400), 0);
    ASSERT_EQ(cmem_heap_external_get_base_attributes(&a, &flags), 0);
    EXPECT_EQ(flags, 0x40fu);

    cmem_heap *own = heap(0xf);
    cmem_allocation b;
    // An allocation from an ordinary heap is reported as not imported, and both attribute calls
    // refuse it with status 3.
    ASSERT_EQ(cmem_heap_alloc(own, &b, 64, 0), 0);
    EXPECT_EQ(cmem_heap_is_imported(&b, &imported), 0);
    EXPECT_EQ(cmem_heap_external_get_base_attributes(&b, &flags), 3);
    EXPECT_EQ(cmem_heap_external_set_base_attributes(&b, 0), 3);
    cmem_heap_free(&b);

    // The external heap does not own the imported memory, so the caller frees the handle itself,
    // after the partition and the heap are gone.
    cmem_heap_free(&a);
    cmem_heap_term(&external);
    base_mem_free(&ctx_->base, handle, pages);

    cmem_heap failed;
    EXPECT_EQ(cmem_heap_external_init(&failed, ctx_, handle, pages), 3) << "the memory is gone";
}

} // namespace
