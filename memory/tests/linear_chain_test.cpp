// The linear allocator with pins and the chain allocator with generations, and their host front-ends.
#include <string.h>

#include <vector>

#include "cmem_hmem.h"
#include "memory_fixture.h"

namespace {

class LinearTest : public MemoryTest {
protected:
    void init(cmem_mem_flags flags, uint32_t chunk_exp = 12, uint32_t granule_exp = 0)
    {
        cmemp_linear_init(&linear_, hostBinding(), hostBinding(CCTX_MEMORY_CHANNEL_UNNAMED, granule_exp), flags,
                          chunk_exp);
    }
    void TearDown() override
    {
        cmemp_linear_term(&linear_);
        MemoryTest::TearDown();
    }
    uint64_t chunkSize(cutils_dlist_item *it)
    {
        return CMEMP_CONTAINER(it, cmemp_linear_chunk, link)->backing->reserved;
    }
    cmemp_linear linear_{};
};

// The inline bump of the front-ends places every allocation where the full function does: whenever the inline call
// stays in the current chunk, the full function, run again on the state before it, gives the same address.
TEST_F(LinearTest, InlineBumpAgreesWithTheFullAllocation)
{
    init(0, 12, 6);
    const struct {
        uint64_t size;
        uint32_t align_exp;
        bool pin_first;
    } steps[] = {
        {10, 0, false},   {4086, 0, false}, {1, 0, false},  {100, 3, false}, {3900, 6, false}, {64, 6, false},
        {7, 0, true},     {1, 12, false},   {4096, 0, false}, {0, 0, false}, {5, 63, false}, {UINT64_MAX - 8, 0, false},
        {9000, 4, false}, {16, 4, true},    {16, 4, false}, {1, 9, false}, {2000, 10, false},
    };
    std::vector<cmemp_linear_pin *> pins;
    unsigned compared = 0;
    for (const auto &step : steps) {
        if (step.pin_first)
            pins.push_back(cmemp_linear_pin_new(&linear_));
        cutils_dlist_item *head = linear_.active_chunks.head;
        cmemp_linear_chunk *chunk = CMEMP_ITEM(head, cmemp_linear_chunk, link);
        uint64_t used = chunk ? chunk->used : 0;
        uint8_t pin_pending = linear_.pin_pending;
        uint64_t inline_address = cmemp_linear_alloc_inline(&linear_, step.size, step.align_exp);
        if (!chunk || linear_.active_chunks.head != head)
            continue;  // a new chunk: the inline call went through the full function
        uint64_t used_after = chunk->used;
        chunk->used = used;
        linear_.pin_pending = pin_pending;
        uint64_t full_address = cmemp_linear_alloc(&linear_, step.size, step.align_exp);
        EXPECT_EQ(inline_address, full_address) << step.size << " " << step.align_exp;
        EXPECT_EQ(chunk->used, used_after) << step.size << " " << step.align_exp;
        ++compared;
    }
    EXPECT_GE(compared, 10u);
    for (cmemp_linear_pin *pin : pins)
        cmemp_linear_pin_delete(&linear_, pin);
}

TEST_F(LinearTest, LargeRequestRaisesTheChunkExponentForGood)
{
    init(0, 12);
    uint64_t a = cmemp_linear_alloc(&linear_, 10000, 0);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(linear_.chunk_exp, 14);
    EXPECT_EQ(chunkSize(linear_.active_chunks.head), 16384u);
    // Fill the chunk; the next one is 16 KB as well.
    ASSERT_NE(cmemp_linear_alloc(&linear_, 16384 - 10000, 0), 0u);
    ASSERT_NE(cmemp_linear_alloc(&linear_, 8, 0), 0u);
    EXPECT_EQ(listLength(linear_.active_chunks), 2u);
    EXPECT_EQ(chunkSize(linear_.active_chunks.head), 16384u);
}

TEST_F(LinearTest, AllocationsAreAlignedAndConsecutive)
{
    init(0, 12);
    uint64_t a = cmemp_linear_alloc(&linear_, 3, 0);
    uint64_t b = cmemp_linear_alloc(&linear_, 5, 0);
    uint64_t c = cmemp_linear_alloc(&linear_, 16, 6);
    EXPECT_EQ(b, a + 3);
    EXPECT_EQ(c % 64, 0u);
    EXPECT_GE(c, b + 5);
    EXPECT_LT(c, b + 5 + 64);
}

TEST_F(LinearTest, PinMakesTheNextAllocationStartOnAGranule)
{
    init(0, 12, 6); // 64-byte granule, as GPU memory has
    uint64_t a = cmemp_linear_alloc(&linear_, 10, 0);
    uint64_t b = cmemp_linear_alloc(&linear_, 10, 0);
    EXPECT_EQ(b, a + 10); // inside one granule while no pin is pending
    cmemp_linear_pin *pin = cmemp_linear_pin_new(&linear_);
    ASSERT_NE(pin, nullptr);
    uint64_t c = cmemp_linear_alloc(&linear_, 10, 0);
    EXPECT_EQ((c - a) % 64, 0u);
    EXPECT_EQ(c, a + 64);
    uint64_t d = cmemp_linear_alloc(&linear_, 10, 0);
    EXPECT_EQ(d, c + 10); // only the first allocation after the pin is rounded
    cmemp_linear_pin_delete(&linear_, pin);
}

TEST_F(LinearTest, OnlyTheOldestPinRecyclesChunks)
{
    for (cmem_mem_flags flags : {0u, (unsigned)CMEM_FLAG_RETAIN}) {
        init(flags, 12);
        cmemp_linear_pin *old_pin = cmemp_linear_pin_new(&linear_);
        for (int i = 0; i < 3; ++i)
            ASSERT_NE(cmemp_linear_alloc(&linear_, 4000, 0), 0u); // one chunk each
        cmemp_linear_pin *new_pin = cmemp_linear_pin_new(&linear_);
        ASSERT_NE(cmemp_linear_alloc(&linear_, 4000, 0), 0u);
        EXPECT_EQ(listLength(linear_.active_chunks), 4u);

        // Deleting the newer pin recycles nothing.
        cmemp_linear_pin *middle = cmemp_linear_pin_new(&linear_);
        cmemp_linear_pin_delete(&linear_, middle);
        EXPECT_EQ(listLength(linear_.active_chunks), 4u);

        // The oldest pin recycles the chunks older than the next pin's chunk.
        cmemp_linear_chunk *kept = new_pin->chunk;
        cmemp_linear_pin_delete(&linear_, old_pin);
        EXPECT_EQ(CMEMP_CONTAINER(linear_.active_chunks.tail, cmemp_linear_chunk, link), kept);
        EXPECT_EQ(listLength(linear_.active_chunks), 2u);
        EXPECT_EQ(listLength(linear_.free_chunks), (flags & CMEM_FLAG_RETAIN) ? 2u : 0u);

        // The only pin recycles every active chunk.
        cmemp_linear_pin_delete(&linear_, new_pin);
        EXPECT_EQ(listLength(linear_.active_chunks), 0u);
        EXPECT_EQ(listLength(linear_.free_chunks), (flags & CMEM_FLAG_RETAIN) ? 4u : 0u);
        cmemp_linear_term(&linear_);
    }
}

TEST_F(LinearTest, RangeWalkCoversWhatWasAllocatedBetweenPins)
{
    init(0, 12, 6);
    cmemp_linear_pin *start = cmemp_linear_pin_new(&linear_);
    uint64_t a = cmemp_linear_alloc(&linear_, 3000, 0);
    uint64_t b = cmemp_linear_alloc(&linear_, 3000, 0); // in a second chunk
    cmemp_linear_pin *end = cmemp_linear_pin_new(&linear_);
    cmemp_linear_alloc(&linear_, 100, 0); // after the end pin: not in range
    std::vector<cmemp_range_info> parts;
    cmemp_linear_chunk *next = NULL;
    do {
        cmemp_range_info info;
        next = cmemp_linear_get_info(start, end, &info, next);
        parts.push_back(info);
    } while (next);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].address, a);
    EXPECT_EQ(parts[0].length, 3000u);
    EXPECT_EQ(parts[1].address, b);
    EXPECT_EQ(parts[1].length, 3000u);
    cmemp_linear_pin_delete(&linear_, end);
    cmemp_linear_pin_delete(&linear_, start);
}

// ---- chain ----

class ChainTest : public MemoryTest {
protected:
    void init(cmem_mem_flags flags, uint32_t segment_exp = 12)
    {
        ASSERT_EQ(cmemp_chain_init(&chain_, hostBinding(), hostBinding(), segment_exp, flags, &first_), 0);
        initialised_ = true;
    }
    void TearDown() override
    {
        if (initialised_)
            cmemp_chain_term(&chain_);
        MemoryTest::TearDown();
    }
    // Leaves a free segment of `size` bytes stamped with the current generation.
    cmemp_chain_segment *freeSegmentOf(uint64_t size)
    {
        cmemp_chain_record *chain = cmemp_chain_new(&chain_);
        cmemp_chain_segment *segment = cmemp_chain_alloc_new_segment(&chain_, size, 0);
        cmemp_chain_new(&chain_);
        cmemp_chain_delete(chain);
        return segment;
    }
    cmemp_chain chain_{};
    cmemp_chain_record *first_ = nullptr;
    bool initialised_ = false;
};

TEST_F(ChainTest, FreeSegmentIsReusedOnlyUpToTwiceTheNeed)
{
    init(CMEM_FLAG_RETAIN);
    cmemp_chain_segment *big = freeSegmentOf(65536);
    ASSERT_EQ(listLength(chain_.free_segments), 1u);
    // 16 KB: the 64 KB segment is more than twice the need; a new segment is made.
    cmemp_chain_segment *small = cmemp_chain_alloc_new_segment(&chain_, 16384, 0);
    EXPECT_NE(small, big);
    EXPECT_EQ(listLength(chain_.free_segments), 1u);
    // 40 KB: the 64 KB segment fits within twice the need and is reused.
    EXPECT_EQ(cmemp_chain_alloc_new_segment(&chain_, 40000, 0), big);
    EXPECT_EQ(listLength(chain_.free_segments), 0u);
}

TEST_F(ChainTest, BestFitPicksTheSmallestSegmentThatHolds)
{
    init(CMEM_FLAG_RETAIN);
    cmemp_chain_segment *s8 = freeSegmentOf(8192);
    cmemp_chain_segment *s6 = freeSegmentOf(6000);
    cmemp_chain_segment *s12 = freeSegmentOf(12000);
    (void)s8;
    (void)s12;
    EXPECT_EQ(cmemp_chain_alloc_new_segment(&chain_, 5000, 0), s6);
}

TEST_F(ChainTest, StaleSegmentsGoAfterMoreThan180Generations)
{
    for (uint32_t age : {180u, 181u}) {
        init(CMEM_FLAG_RETAIN);
        cmemp_chain_segment *old_small = freeSegmentOf(4096);
        uint32_t freed_at = old_small->freed_generation;
        while (chain_.generation - freed_at < age) {
            cmemp_chain_record *previous = chain_.current;
            cmemp_chain_new(&chain_);
            cmemp_chain_delete(previous);
        }
        ASSERT_EQ(listLength(chain_.free_segments), 1u);
        // A new segment too large for the old one meets it on the scan.
        cmemp_chain_alloc_new_segment(&chain_, 65536, 0);
        EXPECT_EQ(listLength(chain_.free_segments), age > 180 ? 0u : 1u) << age;
        cmemp_chain_term(&chain_);
        initialised_ = false;
    }
}

TEST_F(ChainTest, AllocationUsedBytesAndDeletion)
{
    init(0, 12);
    EXPECT_EQ(chain_.current, first_);
    uint64_t a = cmemp_chain_alloc(&chain_, 100, 0);
    uint64_t b = cmemp_chain_alloc(&chain_, 100, 4);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(b % 16, 0u);
    EXPECT_GE(b, a + 100);
    uint64_t c = cmemp_chain_alloc(&chain_, 4000, 0); // does not fit: a second segment
    ASSERT_NE(c, 0u);
    EXPECT_EQ(listLength(first_->segments), 2u);
    uint32_t used = cmemp_chain_used_bytes(first_);
    EXPECT_EQ(used, (uint32_t)(b + 100 - a) + 4000);

    cmemp_chain_record *second = cmemp_chain_new(&chain_);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(cmemp_chain_used_bytes(first_), used); // a retired chain keeps its count
    EXPECT_EQ(cmemp_chain_used_bytes(second), 0u);
    uint64_t committed = hoard()->committed_bytes;
    cmemp_chain_delete(first_);
    EXPECT_EQ(listLength(chain_.retired_chains), 0u);
    EXPECT_EQ(listLength(chain_.free_segments), 0u); // without the retain flag segments go back
    EXPECT_EQ(hoard()->committed_bytes, committed);   // ...to the hoard, which keeps them as surplus
    EXPECT_EQ(hoard()->surplus_bytes, 8192u);
}

TEST_F(ChainTest, RangeWalkReportsWhatWasAllocatedSinceTheLastSync)
{
    init(0, 12);
    uint64_t a = cmemp_chain_alloc(&chain_, 1000, 0);
    cmemp_range_info info;
    EXPECT_EQ(cmemp_chain_get_info(chain_.current, &info, NULL), nullptr);
    EXPECT_EQ(info.address, a);
    EXPECT_EQ(info.length, 1000u);
    uint64_t b = cmemp_chain_alloc(&chain_, 500, 0);
    uint64_t c = cmemp_chain_alloc(&chain_, 4000, 0); // a new segment
    std::vector<cmemp_range_info> parts;
    cmemp_chain_segment *next = NULL;
    do {
        next = cmemp_chain_get_info(chain_.current, &info, next);
        parts.push_back(info);
    } while (next);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].address, b);
    EXPECT_EQ(parts[0].length, 500u);
    EXPECT_EQ(parts[1].address, c);
    EXPECT_EQ(parts[1].length, 4000u);
    EXPECT_NE(cmemp_chain_get_range_info(chain_.current, &info, b + 10, 20), nullptr);
    EXPECT_EQ(info.address, b + 10);
}

class HostBumpFrontEndTest : public MemoryTest {};

TEST_F(HostBumpFrontEndTest, LinearAndChainThroughTheContext)
{
    cmem_hmem_linear linear;
    ASSERT_EQ(cmem_hmem_linear_init(&linear, ctx_, 12, CMEM_FLAG_RETAIN), 0);
    cmem_hmem_linear_pin *pin = cmem_hmem_linear_pin_new(&linear);
    ASSERT_NE(pin, nullptr);
    char *p = (char *)cmem_hmem_linear_alloc(&linear, 100, 3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((uintptr_t)p % 8, 0u);
    memset(p, 1, 100);
    EXPECT_EQ(cmem_hmem_linear_pin_delete(pin), 1);
    EXPECT_EQ(cmem_hmem_linear_pin_delete(NULL), 0);
    cmem_hmem_linear_reset(&linear);
    cmem_hmem_linear_term(&linear);

    cmem_hmem_chain chain;
    cmem_hmem_chain_record *first = nullptr;
    ASSERT_EQ(cmem_hmem_chain_init(&chain, ctx_, 12, 0, &first), 0);
    ASSERT_NE(first, nullptr);
    uintptr_t a = cmem_hmem_chain_alloc(&chain, 64, 4);
    ASSERT_NE(a, 0u);
    memset((void *)a, 2, 64);
    EXPECT_EQ(cmem_hmem_chain_used_bytes(first), 64u);
    cmem_hmem_chain_record *second = cmem_hmem_chain_new(&chain);
    cmem_hmem_chain_delete(first);
    cmem_hmem_chain_delete(NULL);
    cmem_hmem_chain_record *third = nullptr;
    EXPECT_EQ(cmem_hmem_chain_reset(&chain, &third), third);
    EXPECT_NE(third, nullptr);
    (void)second;
    cmem_hmem_chain_term(&chain);
    // Every block went back to the hoard, and every call counted as activity.
    for (cutils_dlist_item *it = hoard()->blocks.head; it; it = it->next)
        EXPECT_EQ(CMEMP_CONTAINER(it, cmem_backing_block, hoard_link)->owner, nullptr);
    EXPECT_EQ(ctx_->cmem.activity, 1u); // marked busy
}

// Every call of the bump front-ends marks the context busy for the purge thread, their set-up and shutdown
// included.
TEST_F(HostBumpFrontEndTest, InitAndTermMarkTheContextBusy)
{
    cmem_hmem_linear linear;
    ctx_->cmem.activity = 0;
    ASSERT_EQ(cmem_hmem_linear_init(&linear, ctx_, 12, 0), 0);
    EXPECT_EQ(ctx_->cmem.activity, 1u) << "linear init";
    ctx_->cmem.activity = 0;
    cmem_hmem_linear_term(&linear);
    EXPECT_EQ(ctx_->cmem.activity, 1u) << "linear term";

    cmem_hmem_chain chain;
    cmem_hmem_chain_record *first = nullptr;
    ctx_->cmem.activity = 0;
    ASSERT_EQ(cmem_hmem_chain_init(&chain, ctx_, 12, 0, &first), 0);
    EXPECT_EQ(ctx_->cmem.activity, 1u) << "chain init";
    ctx_->cmem.activity = 0;
    cmem_hmem_chain_term(&chain);
    EXPECT_EQ(ctx_->cmem.activity, 1u) << "chain term";
}

} // namespace
