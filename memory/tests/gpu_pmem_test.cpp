// GPU-visible allocators on the device model: memory shared by address with the GPU, flag completion, the cache
// maintenance each sync function sends, growable sizes and tmem maps.
#include <string.h>

#include <vector>

#include "cmem_pmem.h"
#include "gpu_fixture.h"

namespace {

// Runs the GPU allocators against a model of the device, so a test can compare what a caller gets
// back with what the kernel side was sent. The tests build allocators on the context of the base
// fixture and terminate them before that fixture goes. For cache maintenance, SyncFixture builds
// four allocators with one set of flags, SyncEverything counts the commands those flags cause, and
// Syncs turns the model's log into ranges that can be compared. Failure paths are reached by
// telling the model to refuse a numbered command.
constexpr uint64_t kPage = 4096;

// The part of a logged sync that a test can predict. The GPU address is left out because Syncs
// checks it itself. Direction 1 goes with the to_mem calls and 2 with the to_cpu calls.
struct SyncRange {
    uint64_t cpu, size;
    uint32_t direction;
    // Comparing two vectors applies this element by element, so an expected list must match the
    // log in number and order as well as in values.
    bool operator==(const SyncRange &o) const { return cpu == o.cpu && size == o.size && direction == o.direction; }
};

// Makes a failed comparison readable. The number base sticks to the stream, so std::dec has to
// come back before the size is printed.
std::ostream &operator<<(std::ostream &os, const SyncRange &r)
{
    return os << "{0x" << std::hex << r.cpu << ", " << std::dec << r.size << ", " << r.direction << "}";
}

// The syncs the model accepted since the last reset, each checked to name the region that holds its range.
std::vector<SyncRange> Syncs()
{
    plat_model_sync_record log[64];
    size_t n = plat_model_sync_log(log, 64);
    std::vector<SyncRange> out;
    // Bounded by the array as well as by n, so a returned count above 64 cannot lead to a read
    // past the log.
    for (size_t i = 0; i < n && i < 64; ++i) {
        plat_model_region region;
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_EQ(plat_model_region_get(log[i].cpu_address, &region), 0);
        // A sync names the start of its region as the GPU address, even when the CPU address lies
        // further in.
        EXPECT_EQ(region.base, log[i].gpu_address);
        out.push_back({log[i].cpu_address, log[i].size, log[i].direction});
    }
    return out;
}

// Adds nothing to the base; it gives these tests their own suite name and SyncFixture a parent.
class GpuPmemTest : public GpuMemoryTest {};

// The result may be dereferenced only for memory that has the same address on both sides. For tmem
// it serves merely as a value to compare with.
void *Ptr(uint64_t address)
{
    return (void *)(uintptr_t)address;
}

// The objects are filled completely before the first is read back, so two that overlapped would
// show up as wrong words. The value i * 100 + w is unique because w stays below 100.
TEST_F(GpuPmemTest, SlabObjectsWrittenByTheCpuAreReadByTheGpuAtTheSameAddress)
{
    cmem_pmem_slab slab;
    ASSERT_EQ(cmem_pmem_slab_init(&slab, ctx_, 48, 0xf), 0);
    std::vector<cmem_pmem_slab_handle> objects(200);
    for (size_t i = 0; i < objects.size(); ++i) {
        ASSERT_EQ(cmem_pmem_slab_alloc(&slab, &objects[i]), 0);
        ASSERT_LT(objects[i].address, 1ull << 32);
        uint32_t *cpu = (uint32_t *)(uintptr_t)objects[i].address;
        // Twelve words of 4 bytes fill the 48-byte object to its end; object 7, for example, holds
        // 700 to 711.
        for (int w = 0; w < 12; ++w)
            cpu[w] = uint32_t(i * 100 + w);
    }
    for (size_t i = 0; i < objects.size(); ++i) {
        uint32_t seen[12];
        ASSERT_EQ(plat_model_gpu_read(objects[i].address, seen, sizeof seen), 0);
        for (int w = 0; w < 12; ++w)
            ASSERT_EQ(seen[w], uint32_t(i * 100 + w)) << i;
    }
    // And the other way round: what the GPU writes, the CPU reads at the address.
    const uint32_t word = 0xfeedf00d;
    // Offset 44 is the last word of the object, since 44 + 4 = 48. It held 711 until now.
    ASSERT_EQ(plat_model_gpu_write(objects[7].address + 44, &word, 4), 0);
    EXPECT_EQ(*(uint32_t *)(uintptr_t)(objects[7].address + 44), word);

    plat_model_region region;
    ASSERT_EQ(plat_model_region_get(objects[0].address, &region), 0);
    // Init was given 0xf, so the 0x2000 seen here was added by the slab.
    EXPECT_EQ(region.flags & 0x2000, 0x2000u);
    // Only the even objects go; the odd ones are still allocated when the slab is terminated.
    for (size_t i = 0; i < objects.size(); i += 2)
        cmem_pmem_slab_free(&objects[i]);
    // Free clears the handle, which is what makes the second free of the same object harmless.
    EXPECT_EQ(objects[0].slot, nullptr);
    cmem_pmem_slab_free(&objects[0]);  // empty: ignored
    cmem_pmem_slab_free(nullptr);
    cmem_pmem_slab_term(&slab);
}

// Passes 0xc to each init and looks at the flags that end up on the backing. Slab, linear and
// chain add 0x2000, giving 0x200c. The pmem growable adds 0x2201, giving 0x220d, and the tmem
// growable adds 0x201, giving 0x20d, without the bit for a shared address.
TEST_F(GpuPmemTest, FlagsAreCompletedForTheirKind)
{
    cmem_pmem_slab slab;
    cmem_pmem_linear linear;
    cmem_pmem_chain chain;
    cmem_pmem_chain_record *first = NULL;
    cmem_pmem_growable pgrowable;
    cmem_tmem_growable tgrowable;
    ASSERT_EQ(cmem_pmem_slab_init(&slab, ctx_, 32, 0xc), 0);
    ASSERT_EQ(cmem_pmem_linear_init(&linear, ctx_, 12, 0xc), 0);
    ASSERT_EQ(cmem_pmem_chain_init(&chain, ctx_, 12, 0xc, &first), 0);
    ASSERT_EQ(cmem_pmem_growable_init(&pgrowable, ctx_, 0xc), 0);
    ASSERT_EQ(cmem_tmem_growable_init(&tgrowable, ctx_, 0xc), 0);
    EXPECT_NE(first, nullptr);
    const struct {
        const char *what;
        cmem_subhoard_binding *binding;
        cmem_backing_kind kind;
        cmem_mem_flags flags;
    } cases[] = {
        {"slab", slab.slab.backing_binding, CMEM_BACKING_GPU_SAME_VA, 0x200c},
        {"linear", linear.linear.backing_binding, CMEM_BACKING_GPU_SAME_VA, 0x200c},
        {"chain", chain.chain.backing_binding, CMEM_BACKING_GPU_SAME_VA, 0x200c},
        {"pmem growable", pgrowable.backing_binding, CMEM_BACKING_GPU_SAME_VA, 0x220d},
        {"tmem growable", tgrowable.backing_binding, CMEM_BACKING_GPU_MAPPED, 0x20d},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.binding->kind, c.kind) << c.what;
        EXPECT_EQ(c.binding->subhoard->flags, c.flags) << c.what;
    }
    cmem_pmem_growable_handle h;
    // The table above looks only at the allocators' own bookkeeping. A real allocation is needed
    // to see the flags arrive in a region.
    ASSERT_EQ(cmem_pmem_growable_alloc(&pgrowable, &h, 64 * kPage, kPage), 0);
    plat_model_region region;
    ASSERT_EQ(plat_model_region_get(h.address, &region), 0);
    EXPECT_EQ(region.flags, 0x220du) << "as the kernel received it";
    // The caller passes no extent, so this value is chosen by the allocator.
    EXPECT_EQ(region.extent, 32u);
    cmem_pmem_growable_free(&h);

    cmem_tmem_growable_term(&tgrowable);
    cmem_pmem_growable_term(&pgrowable);
    cmem_pmem_chain_term(&chain);
    cmem_pmem_linear_term(&linear);
    cmem_pmem_slab_term(&slab);
}

// Every allocator with the same flags, one allocation in each, and a call of every sync function.
class SyncFixture : public GpuPmemTest {
public:
    // Called from the test body and not from SetUp, because the flags differ between tests and one
    // test must change the model's answer first. A failed ASSERT leaves this method early with
    // started still false.
    void start(cmem_mem_flags flags)
    {
        ASSERT_EQ(cmem_pmem_slab_init(&slab, ctx_, 64, flags), 0);
        ASSERT_EQ(cmem_pmem_linear_init(&linear, ctx_, 12, flags), 0);
        ASSERT_EQ(cmem_pmem_chain_init(&chain, ctx_, 12, flags, &record), 0);
        ASSERT_EQ(cmem_pmem_growable_init(&growable, ctx_, flags), 0);
        // Set last, so that TearDown never terminates a group of allocators that was only partly
        // built.
        started = true;
    }
    void TearDown() override
    {
        if (started) {
            cmem_pmem_growable_term(&growable);
            cmem_pmem_chain_term(&chain);
            cmem_pmem_linear_term(&linear);
            cmem_pmem_slab_term(&slab);
        }
        // The base goes last because the allocators were built on its context.
        GpuPmemTest::TearDown();
    }

    // Public because SyncEverything is a free function. These members are uninitialised until
    // start has succeeded.
    cmem_pmem_slab slab;
    cmem_pmem_linear linear;
    cmem_pmem_chain chain;
    // The first record, written by the chain's init. The chain sync functions take this record and
    // not the chain.
    cmem_pmem_chain_record *record = NULL;
    cmem_pmem_growable growable;
    bool started = false;
};

// Calls every sync function over one allocation of each allocator; returns the sync commands the model saw.
uint64_t SyncEverything(SyncFixture &f)
{
    cmem_pmem_slab_handle s;
    cmem_pmem_linear_handle l;
    cmem_pmem_chain_handle c;
    cmem_pmem_growable_handle g;
    // The pins must enclose the linear allocation: this one is taken before it and b after it, so
    // the 100 bytes lie between them.
    cmem_pmem_linear_pin *a = cmem_pmem_linear_pin_new(&f.linear);
    EXPECT_EQ(cmem_pmem_slab_alloc(&f.slab, &s), 0);
    EXPECT_EQ(cmem_pmem_linear_alloc(&f.linear, &l, 100, 0), 0);
    EXPECT_EQ(cmem_pmem_chain_alloc(&f.chain, &c, 100, 0), 0);
    EXPECT_EQ(cmem_pmem_growable_alloc(&f.growable, &g, 16 * kPage, kPage), 0);
    cmem_pmem_linear_pin *b = cmem_pmem_linear_pin_new(&f.linear);
    // Nine calls follow: two for the slab, two for the linear allocator, three for the chain and
    // two for the growable. Each has one contiguous range to cover, so cached memory gives one
    // command per call.
    cmem_pmem_slab_sync_range_to_mem(&s, Ptr(s.address), 64);
    cmem_pmem_slab_sync_range_to_cpu(&s, Ptr(s.address), 64);
    cmem_pmem_linear_sync_to_mem(a, b);
    cmem_pmem_linear_sync_to_cpu(a, b);
    // Takes no range; it finds the 100 bytes because the chain has not been synced since they were
    // allocated.
    cmem_pmem_chain_sync_to_mem(f.record);
    cmem_pmem_chain_sync_range_to_mem(f.record, Ptr(c.address), 100);
    cmem_pmem_chain_sync_range_to_cpu(f.record, Ptr(c.address), 100);
    cmem_pmem_growable_sync_range_to_mem(&g, Ptr(g.address), 100);
    cmem_pmem_growable_sync_range_to_cpu(&g, Ptr(g.address), 100);
    // Read before the clean-up, so that the number covers just the calls above. The linear and
    // chain allocations are not freed here; they go when TearDown terminates their allocators.
    uint64_t syncs = ModelStats().calls[15];
    cmem_pmem_linear_pin_delete(b);
    cmem_pmem_linear_pin_delete(a);
    cmem_pmem_growable_free(&g);
    cmem_pmem_slab_free(&s);
    return syncs;
}

TEST_F(SyncFixture, SyncsOfMemoryThatIsNotCpuCachedMakeNoCall)
{
    // These flags lack the 0x1000 that the tests of cached memory pass.
    start(0xf);
    EXPECT_EQ(SyncEverything(*this), 0u);
}

TEST_F(SyncFixture, SyncsOfCoherentMemoryMakeNoCall)
{
    // Must come before start, so that it holds for the allocations made afterwards. The flags are
    // the same as in the next test, which expects nine commands, so the zero here is due to this
    // answer alone.
    plat_model_set_memory_answer(0x8000, 0);
    start(0x100f);
    EXPECT_EQ(SyncEverything(*this), 0u);
}

TEST_F(SyncFixture, SyncsOfCpuCachedMemoryReachTheKernel)
{
    start(0x100f);
    // One command for each of the nine sync calls in SyncEverything.
    EXPECT_EQ(SyncEverything(*this), 9u);
}

TEST_F(SyncFixture, DirectSyncsOfCpuCachedMemoryCarryTheirExactRange)
{
    start(0x100f);
    cmem_pmem_slab_handle s;
    ASSERT_EQ(cmem_pmem_slab_alloc(&slab, &s), 0);
    cmem_pmem_growable_handle g;
    // Two pages are committed because the sync below starts one page in and has to lie in
    // committed memory.
    ASSERT_EQ(cmem_pmem_growable_alloc(&growable, &g, 16 * kPage, 2 * kPage), 0);
    cmem_pmem_chain_handle c;
    ASSERT_EQ(cmem_pmem_chain_alloc(&chain, &c, 200, 4), 0);

    cmem_pmem_slab_sync_range_to_mem(&s, Ptr(s.address + 8), 16);
    cmem_pmem_slab_sync_range_to_cpu(&s, Ptr(s.address), 0);  // length 0: nothing
    cmem_pmem_growable_sync_range_to_cpu(&g, Ptr(g.address + kPage), 100);
    cmem_pmem_chain_sync_range_to_cpu(record, Ptr(c.address + 10), 20);
    // A stack array, which is sure to lie outside the chain's segments.
    uint8_t elsewhere[16];
    cmem_pmem_chain_sync_range_to_mem(record, elsewhere, 16);  // not in the chain: nothing
    std::vector<SyncRange> expected = {
        {s.address + 8, 16, 1}, {g.address + kPage, 100, 2}, {c.address + 10, 20, 2}};
    // Five calls leave three entries, in call order. The ranges are not widened to granules: 16
    // bytes at offset 8 arrive as exactly that.
    EXPECT_EQ(Syncs(), expected);
    cmem_pmem_growable_free(&g);
    cmem_pmem_slab_free(&s);
}

TEST_F(SyncFixture, ChainSyncCoversEverySegmentPartSinceThePreviousSync)
{
    // Two allocations of 3000 bytes do not fit in 4096, so the three below take a segment each.
    // Rounded up to a granule, 3000 becomes 47 * 64 = 3008.
    start(0x100f);  // 4 KiB segments, 64-byte granules
    cmem_pmem_chain_handle h[4];
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(cmem_pmem_chain_alloc(&chain, &h[i], 3000, 0), 0);
    EXPECT_NE(h[0].address / kPage, h[1].address / kPage) << "one segment each";
    cmem_pmem_chain_sync_to_mem(record);
    // The newest segment is rounded up to a granule, so later allocations never share one with the synced range.
    std::vector<SyncRange> expected = {{h[0].address, 3000, 1}, {h[1].address, 3000, 1}, {h[2].address, 3008, 1}};
    EXPECT_EQ(Syncs(), expected);

    // Clears the log, so that the next comparison sees only the second chain sync. The regions
    // stay, and Syncs still looks them up.
    plat_model_reset();
    ASSERT_EQ(cmem_pmem_chain_alloc(&chain, &h[3], 500, 0), 0);
    // 3008 + 500 is below 4096, so the allocation lands in the newest segment, right behind the
    // range already synced.
    EXPECT_EQ(h[3].address, h[2].address + 3008);
    cmem_pmem_chain_sync_to_mem(record);
    // Only the new part is sent, because the chain remembers where the last sync ended. Its 500
    // bytes round up to 8 * 64 = 512.
    expected = {{h[3].address, 512, 1}};
    EXPECT_EQ(Syncs(), expected);
}

TEST_F(SyncFixture, LinearSyncCoversEveryChunkPartBetweenTwoPins)
{
    // In the first chunk, 1000 bytes are rounded to 1024 by the pin and 2000 more end at 3024. The
    // next 3000 do not fit and open a second chunk, where the last 100 bytes follow at 3000. That
    // gives one range of 2000 and one of 3100, the latter covering both h[1] and h[2].
    start(0x100f);  // 4 KiB chunks
    cmem_pmem_linear_handle before, h[3];
    ASSERT_EQ(cmem_pmem_linear_alloc(&linear, &before, 1000, 0), 0);
    cmem_pmem_linear_pin *start_pin = cmem_pmem_linear_pin_new(&linear);
    ASSERT_EQ(cmem_pmem_linear_alloc(&linear, &h[0], 2000, 0), 0);
    ASSERT_EQ(cmem_pmem_linear_alloc(&linear, &h[1], 3000, 0), 0);
    ASSERT_EQ(cmem_pmem_linear_alloc(&linear, &h[2], 100, 0), 0);
    cmem_pmem_linear_pin *end_pin = cmem_pmem_linear_pin_new(&linear);
    EXPECT_EQ(h[0].address, before.address + 1024) << "a pin starts the next allocation on a fresh granule";
    // The 1000 bytes before the first pin must not appear. Both directions walk the same two
    // ranges.
    cmem_pmem_linear_sync_to_mem(start_pin, end_pin);
    cmem_pmem_linear_sync_to_cpu(start_pin, end_pin);
    std::vector<SyncRange> expected = {{h[0].address, 2000, 1}, {h[1].address, 3100, 1},
                                       {h[0].address, 2000, 2}, {h[1].address, 3100, 2}};
    EXPECT_EQ(Syncs(), expected);
    cmem_pmem_linear_pin_delete(end_pin);
    cmem_pmem_linear_pin_delete(start_pin);
    cmem_pmem_linear_pin_delete(nullptr);
}

TEST_F(GpuPmemTest, GrowableQueryGivesTheCommitmentCappedAtTheReservationAskedFor)
{
    cmem_pmem_growable growable;
    ASSERT_EQ(cmem_pmem_growable_init(&growable, ctx_, 0xf), 0);
    // 100 bytes commit one page and 5000 commit two. With 3000 reserved, the page that is
    // committed counts only up to 3000, and a commit of 10000 is accepted but capped there too.
    const struct {
        uint64_t reserved, commit, expected;
    } cases[] = {
        {64 * kPage, 100, kPage}, {64 * kPage, 5000, 2 * kPage}, {3000, 3000, 3000}, {3000, 10000, 3000},
    };
    for (const auto &c : cases) {
        cmem_pmem_growable_handle h;
        ASSERT_EQ(cmem_pmem_growable_alloc(&growable, &h, c.reserved, c.commit), 0);
        // Starts at a value no case expects, so a query that wrote nothing would be noticed.
        uint64_t size = 1;
        ASSERT_EQ(cmem_pmem_growable_query_size(&h, &size), 0);
        EXPECT_EQ(size, c.expected) << c.reserved << " " << c.commit;
        cmem_pmem_growable_free(&h);
        EXPECT_EQ(h.record, nullptr);
    }

    // A larger kept block serves a smaller request; the query still reports the reservation asked for.
    cmem_pmem_growable_handle big, smaller;
    ASSERT_EQ(cmem_pmem_growable_alloc(&growable, &big, 4 * kPage, 4 * kPage), 0);
    // Saved now because free clears the handle.
    uint64_t big_address = big.address;
    cmem_pmem_growable_free(&big);
    ASSERT_EQ(cmem_pmem_growable_alloc(&growable, &smaller, 3 * kPage, 3 * kPage), 0);
    ASSERT_EQ(smaller.address, big_address) << "the kept block was reused";
    uint64_t size = 0;
    ASSERT_EQ(cmem_pmem_growable_query_size(&smaller, &size), 0);
    EXPECT_EQ(size, 3 * kPage);

    // Growing and its failures; a failed change keeps the commitment.
    cmem_pmem_growable_handle h;
    ASSERT_EQ(cmem_pmem_growable_alloc(&growable, &h, 64 * kPage, kPage), 0);
    // 10 * 4096 - 1 = 40959 bytes round up to ten whole pages.
    EXPECT_EQ(cmem_pmem_growable_set_size(&h, 10 * kPage - 1), 0);
    ASSERT_EQ(cmem_pmem_growable_query_size(&h, &size), 0);
    EXPECT_EQ(size, 10 * kPage);
    // Each of these refusals lasts for one command and must be armed again. ENOMEM comes back as
    // status 1, EIO as status 3.
    plat_model_fail_command_times(20, ENOMEM, 1);
    EXPECT_EQ(cmem_pmem_growable_set_size(&h, 20 * kPage), 1);
    plat_model_fail_command_times(20, EIO, 1);
    EXPECT_EQ(cmem_pmem_growable_set_size(&h, 20 * kPage), 3);
    EXPECT_EQ(cmem_pmem_growable_set_size(&h, 65 * kPage), 3) << "beyond the reservation";
    ASSERT_EQ(cmem_pmem_growable_query_size(&h, &size), 0);
    EXPECT_EQ(size, 10 * kPage);
    // A failed query writes 0 and does not leave the ten pages from the previous call in size.
    plat_model_fail_command_times(6, EIO, 1);
    EXPECT_NE(cmem_pmem_growable_query_size(&h, &size), 0);
    EXPECT_EQ(size, 0u);

    cmem_pmem_growable_free(&smaller);
    // The handle h is still allocated here. Reset drops it with the rest, so it must not be used
    // or freed afterwards.
    cmem_pmem_growable_reset(&growable);
    EXPECT_EQ(growable.growable.allocations.head, nullptr);
    cmem_pmem_growable_term(&growable);
}

TEST_F(GpuPmemTest, TmemRangeMapOfAFewBytesMapsAWideWindow)
{
    cmem_tmem_growable growable;
    ASSERT_EQ(cmem_tmem_growable_init(&growable, ctx_, 0xf), 0);
    cmem_tmem_growable_handle h;
    ASSERT_EQ(cmem_tmem_growable_alloc(&growable, &h, 1 << 20, 64 * 1024), 0);
    // Five bytes, so the terminating zero is written too and the string can be compared below.
    ASSERT_EQ(plat_model_gpu_write(h.gpu_va + 50, "tmem", 5), 0);

    cmem_map map;
    ASSERT_EQ(cmem_tmem_growable_range_map(&h, &map, 0, 100), 0);
    EXPECT_EQ(map.size, 100u);
    EXPECT_EQ(map.gpu_va, h.gpu_va);
    EXPECT_NE(map.cpu, Ptr(h.gpu_va)) << "mapped on demand, elsewhere";
    EXPECT_STREQ((char *)map.cpu + 50, "tmem");
    plat_model_region region;
    ASSERT_EQ(plat_model_region_get(h.gpu_va, &region), 0);
    EXPECT_EQ(region.mappings, 1u);
    // Only 100 bytes were asked for. The second map relies on this width: 20000 + 100 is still
    // below 32768.
    EXPECT_GE(map.mapping->length, 32u * 1024);
    cmem_map_term(&map);

    // Within the window already mapped: no further mapping.
    uint64_t mmaps = ModelStats().region_mmaps;
    ASSERT_EQ(cmem_tmem_growable_range_map(&h, &map, 20000, 100), 0);
    strcpy((char *)map.cpu, "back");
    char seen[5] = {};
    ASSERT_EQ(plat_model_gpu_read(h.gpu_va + 20000, seen, 5), 0);
    EXPECT_STREQ(seen, "back");
    cmem_map_term(&map);
    EXPECT_EQ(ModelStats().region_mmaps, mmaps);

    // 1048566 + 11 is one byte past the 1 MiB reservation. The call gives status 2 and clears the
    // CPU pointer.
    EXPECT_EQ(cmem_tmem_growable_range_map(&h, &map, (1 << 20) - 10, 11), 2);
    EXPECT_EQ(map.cpu, nullptr);
    uint64_t size = 0;
    ASSERT_EQ(cmem_tmem_growable_query_size(&h, &size), 0);
    // Still the size committed at allocation; neither mapping changed it.
    EXPECT_EQ(size, 64u * 1024);
    EXPECT_EQ(cmem_tmem_growable_set_size(&h, 128 * 1024), 0);
    cmem_tmem_growable_free(&h);
    cmem_tmem_growable_free(&h);  // empty: ignored
    cmem_tmem_growable_term(&growable);
}

TEST_F(GpuPmemTest, FailedAllocationsWriteAZeroHandle)
{
    cmem_pmem_growable growable;
    cmem_pmem_linear linear;
    cmem_pmem_chain chain;
    cmem_pmem_chain_record *first;
    ASSERT_EQ(cmem_pmem_growable_init(&growable, ctx_, 0xf), 0);
    ASSERT_EQ(cmem_pmem_linear_init(&linear, ctx_, 12, 0xf), 0);
    ASSERT_EQ(cmem_pmem_chain_init(&chain, ctx_, 12, 0xf, &first), 0);

    // Nothing, 3 GiB, and a value that would wrap to 0 if it were rounded up to a page.
    const uint64_t reservations[] = {0, 3ull << 30, UINT64_MAX};
    for (uint64_t reserved : reservations) {
        // The handles start with non-zero contents, so the zeros checked afterwards must have been
        // written by the failing call.
        cmem_pmem_growable_handle h = {1, (cmemp_growable_allocation *)this};
        EXPECT_EQ(cmem_pmem_growable_alloc(&growable, &h, reserved, 0), 1) << reserved;
        EXPECT_EQ(h.address, 0u);
        EXPECT_EQ(h.record, nullptr);
    }
    cmem_pmem_linear_handle l = {1, &linear};
    EXPECT_EQ(cmem_pmem_linear_alloc(&linear, &l, 0, 0), 1);
    EXPECT_EQ(l.address, 0u);
    EXPECT_EQ(l.linear, nullptr);
    cmem_pmem_chain_handle c = {1, &chain};
    EXPECT_EQ(cmem_pmem_chain_alloc(&chain, &c, 0, 0), 1);
    EXPECT_EQ(c.address, 0u);
    // Without a count the refusal stays in force, here for both allocators, until it is cleared
    // with 0.
    plat_model_fail_command(5, ENOMEM);
    EXPECT_EQ(cmem_pmem_linear_alloc(&linear, &l, 100, 0), 1);
    EXPECT_EQ(cmem_pmem_chain_alloc(&chain, &c, 100, 0), 1);
    EXPECT_EQ(c.chain, nullptr);
    plat_model_fail_command(5, 0);
    // None of the failed allocations left a region behind.
    EXPECT_EQ(ModelStats().regions, 0u);

    cmem_pmem_chain_term(&chain);
    cmem_pmem_linear_term(&linear);
    cmem_pmem_growable_term(&growable);
}

} // namespace
