// The heap and slab algorithms, their host front-ends and the alignment helper.
#include <string.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "cmem_hmem.h"
#include "cmemp_util.h"
#include "memory_fixture.h"

namespace {

struct AlignCase {
    uint64_t value;
    uint32_t exp;
    uint64_t offset;
    int ok;
    uint64_t expected;
};

TEST(AlignWithOffset, TableOfCases)
{
    const AlignCase cases[] = {
        {0x1003, 4, 4, 1, 0x100c},                 // 0x100c + 4 = 0x1010
        {0x1000, 4, 0, 1, 0x1000},                 // already aligned
        {0x1001, 0, 0, 1, 0x1001},                 // exponent 0 aligns nothing
        {0, 0, 0, 0, 0},                           // the result would be 0
        {0, 4, 16, 0, 0},                          // 0 + 16 is aligned, but 0 is refused
        {1, 4, 0, 1, 16},
        {UINT64_MAX - 3, 4, 0, 0, UINT64_MAX - 3}, // value + 15 overflows
        {UINT64_MAX - 20, 4, 8, 0, UINT64_MAX - 20},
        {0x10, 12, 8, 1, 0xff8},
    };
    for (const AlignCase &c : cases) {
        uint64_t v = c.value;
        EXPECT_EQ(cmemp_utils_align_with_offset(&v, c.exp, c.offset), c.ok) << std::hex << c.value;
        EXPECT_EQ(v, c.expected) << std::hex << c.value;
    }
}

TEST(HeapSizeClass, ExactClassesBelow512ThenPowersOfTwo)
{
    const std::pair<uint64_t, uint32_t> cases[] = {
        {0, 0}, {15, 0}, {16, 1}, {23, 1}, {24, 2}, {100, 11}, {104, 12}, {511, 62},
        {512, 63}, {600, 63}, {1023, 63}, {1024, 64}, {1ull << 31, 85}, {(1ull << 32) - 1, 85},
        {1ull << 32, 85}, {1ull << 40, 85},
    };
    for (auto [size, cls] : cases)
        EXPECT_EQ(cmemp_heap_size_class(size), cls) << size;
}

class HeapTest : public MemoryTest {
protected:
    void initHeap(cmem_mem_flags flags, uint32_t min_chunk_exp = 12)
    {
        cmemp_heap_init(&heap_, hostBinding(), hostBinding(CCTX_MEMORY_CHANNEL_DEFAULT_HEAP), flags, min_chunk_exp);
        initialised_ = true;
    }
    void TearDown() override
    {
        if (initialised_)
            cmemp_heap_term(&heap_);
        MemoryTest::TearDown();
    }
    cmemp_heap_block *alloc(uint64_t size, uint64_t *address, uint32_t exp = 3, uint64_t offset = 0)
    {
        cmemp_heap_block *block = cmemp_heap_alloc(&heap_, size, exp, offset, address);
        EXPECT_NE(block, nullptr);
        return block;
    }
    // Free blocks of every class as {start, size}.
    std::vector<std::pair<uint64_t, uint64_t>> freeBlocks()
    {
        std::vector<std::pair<uint64_t, uint64_t>> out;
        for (const cutils_dlist &list : heap_.free_lists)
            for (cutils_dlist_item *it = list.head; it; it = it->next) {
                cmemp_heap_block *b = CMEMP_CONTAINER(it, cmemp_heap_block, free_link);
                out.emplace_back(b->start, b->size);
            }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Every free list is sorted by size and holds blocks of its own class only, and a class is marked non-empty
    // exactly while its list holds a block.
    void expectFreeListsConsistent()
    {
        for (uint32_t cls = 0; cls < CMEMP_HEAP_CLASSES; ++cls) {
            const cutils_dlist &list = heap_.free_lists[cls];
            bool marked = (heap_.nonempty_classes[cls / 64] >> (cls % 64)) & 1;
            EXPECT_EQ(marked, list.head != nullptr) << "class " << cls;
            uint64_t previous = 0;
            for (cutils_dlist_item *it = list.head; it; it = it->next) {
                cmemp_heap_block *b = CMEMP_CONTAINER(it, cmemp_heap_block, free_link);
                EXPECT_EQ(cmemp_heap_size_class(b->size), cls);
                EXPECT_EQ(b->free_list, &list);
                EXPECT_GE(b->size, previous) << "class " << cls;
                previous = b->size;
            }
        }
    }
    // Free blocks of one class in list order, as {size, start}.
    std::vector<std::pair<uint64_t, uint64_t>> classList(uint32_t cls)
    {
        std::vector<std::pair<uint64_t, uint64_t>> out;
        for (cutils_dlist_item *it = heap_.free_lists[cls].head; it; it = it->next) {
            cmemp_heap_block *b = CMEMP_CONTAINER(it, cmemp_heap_block, free_link);
            out.emplace_back(b->size, b->start);
        }
        return out;
    }
    cmemp_heap heap_{};
    bool initialised_ = false;
};

TEST_F(HeapTest, AdjacentBlocksMergeInEitherOrder)
{
    for (bool a_first : {true, false}) {
        initHeap(0);
        uint64_t a, b, c;
        cmemp_heap_block *ba = alloc(64, &a);
        cmemp_heap_block *bb = alloc(64, &b);
        cmemp_heap_block *bc = alloc(64, &c); // keeps the chunk alive and bounds the merge
        ASSERT_EQ(b, a + 64);
        ASSERT_EQ(c, b + 64);
        size_t free_before = freeBlocks().size();
        cmemp_heap_free(&heap_, a_first ? ba : bb);
        cmemp_heap_free(&heap_, a_first ? bb : ba);
        auto blocks = freeBlocks();
        EXPECT_EQ(blocks.size(), free_before + 1) << a_first;
        EXPECT_TRUE(std::find(blocks.begin(), blocks.end(), std::make_pair(a, uint64_t{128})) != blocks.end());
        // The merged block serves a request of both sizes at the first block's address.
        uint64_t merged;
        cmemp_heap_block *bm = alloc(128, &merged);
        EXPECT_EQ(merged, a);
        cmemp_heap_free(&heap_, bm);
        cmemp_heap_free(&heap_, bc);
        cmemp_heap_term(&heap_);
        initialised_ = false;
    }
}

TEST_F(HeapTest, LastBlockOfChunkReleasesChunkUnlessRetained)
{
    for (cmem_mem_flags flags : {0u, (unsigned)CMEM_FLAG_RETAIN}) {
        initHeap(flags);
        uint64_t a;
        cmemp_heap_block *block = alloc(1000, &a);
        EXPECT_EQ(listLength(heap_.chunks), 1u);
        cmem_backing_block *backing = block->chunk->backing;
        cmemp_heap_free(&heap_, block);
        if (flags & CMEM_FLAG_RETAIN) {
            EXPECT_EQ(listLength(heap_.chunks), 1u);
            ASSERT_EQ(freeBlocks().size(), 1u);
            EXPECT_EQ(freeBlocks()[0].second, 4096u); // the whole chunk is one free block again
        } else {
            EXPECT_EQ(listLength(heap_.chunks), 0u);
            // The chunk's backing went back to the hoard, which keeps it as surplus.
            EXPECT_EQ(backing->owner, nullptr);
            EXPECT_EQ(backing->surplus, 4096u);
        }
        cmemp_heap_term(&heap_);
        initialised_ = false;
    }
}

// A heap whose only chunk comes and goes gives the chunk's backing back every time, but keeps one chunk record
// and one block record, so that its record slabs keep their pages instead of making them again.
TEST_F(HeapTest, AChunkThatComesAndGoesReusesItsRecords)
{
    initHeap(0);
    cmemp_heap_chunk *previous = nullptr;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        uint64_t a, b;
        cmemp_heap_block *first = alloc(1000, &a);
        cmemp_heap_block *second = alloc(1000, &b); // a split: two block records in use, and a free rest
        ASSERT_EQ(listLength(heap_.chunks), 1u);
        cmemp_heap_chunk *chunk = first->chunk;
        if (previous)
            EXPECT_EQ(chunk, previous) << "the kept chunk record serves the new chunk";
        EXPECT_EQ(chunk->in_use, 2u);
        EXPECT_EQ(chunk->size, 4096u);
        EXPECT_EQ(b, a + 1000);
        cmem_backing_block *backing = chunk->backing;
        cmemp_heap_free(&heap_, second);
        cmemp_heap_free(&heap_, first);
        EXPECT_EQ(listLength(heap_.chunks), 0u);
        EXPECT_EQ(backing->owner, nullptr) << "the backing went back to the hoard";
        EXPECT_EQ(listLength(heap_.chunk_records.pages), 1u);
        EXPECT_EQ(listLength(heap_.block_records.pages), 1u);
        previous = chunk;
    }
}

// Below 512 bytes the search starts in the class that holds the size plus the worst alignment loss, so a
// block of the size's own class is skipped even when its start happens to be aligned.
TEST_F(HeapTest, SearchStartsWhereTheWorstAlignmentFits)
{
    initHeap(0);
    uint64_t addresses[6];
    cmemp_heap_block *blocks[6];
    const uint64_t sizes[6] = {96, 8, 104, 8, 120, 8}; // free blocks of 96, 104 and 120 bytes, kept apart
    for (int i = 0; i < 6; ++i)
        blocks[i] = alloc(sizes[i], &addresses[i]);
    cmemp_heap_free(&heap_, blocks[0]);
    cmemp_heap_free(&heap_, blocks[2]);
    cmemp_heap_free(&heap_, blocks[4]);
    ASSERT_EQ(addresses[0] % 16, 0u); // the 96-byte block would take a 96-byte request at exponent 4

    // 96 bytes at exponent 4 with granule 8: the start class is that of 96 + 16 - 8 = 104, class 12.
    uint64_t at;
    cmemp_heap_block *b = alloc(96, &at, 4);
    EXPECT_NE(at, addresses[0]);
    EXPECT_EQ(at % 16, 0u);
    cmemp_heap_free(&heap_, b);
    // 100 bytes at exponent 3 starts at class 11 (100 / 8 - 1); its smallest block (96) is too small, so the
    // search starts at class 12 and takes the 104-byte block.
    b = alloc(100, &at, 3);
    EXPECT_EQ(at, addresses[2]);
    cmemp_heap_free(&heap_, b);
    for (int i : {1, 3, 5})
        cmemp_heap_free(&heap_, blocks[i]);
}

TEST_F(HeapTest, PartitionCarvesExactRanges)
{
    initHeap(CMEM_FLAG_RETAIN, 14);
    cmemp_heap_block *block;
    uint64_t address;
    ASSERT_EQ(cmemp_heap_partition(&heap_, 4096, 1024, &block, &address), 0u);
    ASSERT_EQ(listLength(heap_.chunks), 1u);
    cmemp_heap_chunk *chunk = CMEMP_CONTAINER(heap_.chunks.head, cmemp_heap_chunk, link);
    EXPECT_EQ(address, chunk->base + 4096);
    cmemp_heap_info info;
    cmemp_heap_get_info(block, &info);
    EXPECT_EQ(info.size, 1024u);
    // Remainders of any size stay free; an overlap with the carved range is refused.
    cmemp_heap_block *other;
    EXPECT_EQ(cmemp_heap_partition(&heap_, 4096 + 512, 16, &other, &address), 3u);
    EXPECT_EQ(cmemp_heap_partition(&heap_, 4000, 200, &other, &address), 3u);
    ASSERT_EQ(cmemp_heap_partition(&heap_, 4096 - 8, 8, &other, &address), 0u);
    EXPECT_EQ(address, chunk->base + 4088);
    cmemp_heap_block *refused;
    EXPECT_EQ(cmemp_heap_partition(&heap_, 1ull << 20, 16, &refused, &address), 3u); // outside the chunk
    EXPECT_EQ(refused, nullptr);
    cmemp_heap_free(&heap_, other);
    cmemp_heap_free(&heap_, block);
    EXPECT_EQ(freeBlocks().size(), 1u);
}

TEST_F(HeapTest, ResetKeepsRetainedChunksAsOneFreeBlock)
{
    initHeap(CMEM_FLAG_RETAIN);
    uint64_t a;
    alloc(100, &a);
    alloc(5000, &a); // a second chunk
    ASSERT_EQ(listLength(heap_.chunks), 2u);
    cmemp_heap_reset(&heap_);
    EXPECT_EQ(listLength(heap_.chunks), 2u);
    auto blocks = freeBlocks();
    ASSERT_EQ(blocks.size(), 2u);
    for (cutils_dlist_item *it = heap_.chunks.head; it; it = it->next) {
        cmemp_heap_chunk *chunk = CMEMP_CONTAINER(it, cmemp_heap_chunk, link);
        EXPECT_EQ(chunk->in_use, 0u);
        EXPECT_EQ(listLength(chunk->blocks), 1u);
    }
    heap_.flags = 0;
    cmemp_heap_reset(&heap_);
    EXPECT_EQ(listLength(heap_.chunks), 0u);
    EXPECT_TRUE(freeBlocks().empty());
}

// Random allocations and frees of mixed sizes and alignments: every block is aligned as asked, blocks never
// overlap, and what was written survives until it is freed. Scale with VESK_MEMORY_STRESS_ROUNDS.
TEST_F(HeapTest, RandomWorkloadKeepsBlocksDisjointAndAligned)
{
    initHeap(0);
    const char *env = getenv("VESK_MEMORY_STRESS_ROUNDS");
    int rounds = env ? atoi(env) : 20000;
    std::mt19937_64 rng(5);
    struct Live {
        cmemp_heap_block *block;
        uint64_t size;
        uint8_t fill;
    };
    std::map<uint64_t, Live> live;
    for (int round = 0; round < rounds; ++round) {
        if (live.empty() || rng() % 100 < 55) {
            uint64_t size = rng() % 4 == 0 ? 1 + rng() % 20000 : 1 + rng() % 300;
            uint32_t exp = (uint32_t)(rng() % 7);
            uint64_t offset = rng() % 3 == 0 ? rng() % 64 : 0;
            uint64_t address;
            cmemp_heap_block *block = cmemp_heap_alloc(&heap_, size, exp, offset, &address);
            ASSERT_NE(block, nullptr);
            ASSERT_EQ((address + offset) % (1ull << exp), 0u);
            auto next = live.lower_bound(address);
            if (next != live.end())
                ASSERT_LE(address + size, next->first);
            if (next != live.begin()) {
                auto prev = std::prev(next);
                ASSERT_LE(prev->first + prev->second.size, address);
            }
            uint8_t fill = (uint8_t)rng();
            memset((void *)(uintptr_t)address, fill, size);
            live[address] = {block, size, fill};
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            const uint8_t *p = (const uint8_t *)(uintptr_t)it->first;
            for (uint64_t i = 0; i < it->second.size; i += 1 + it->second.size / 8)
                ASSERT_EQ(p[i], it->second.fill);
            cmemp_heap_free(&heap_, it->second.block);
            live.erase(it);
        }
        if (round % 64 == 0) {
            expectFreeListsConsistent();
            if (HasFailure())
                return;
        }
    }
    expectFreeListsConsistent();
    for (auto &entry : live)
        cmemp_heap_free(&heap_, entry.second.block);
    EXPECT_EQ(listLength(heap_.chunks), 0u);
    expectFreeListsConsistent();
}

// A power-of-two class keeps its blocks sorted by size whichever end the insertion starts from: a block goes
// in front of the first block at least as large, so of equal sizes the one freed last comes first, in the
// lower half of the class's range as in the upper half.
TEST_F(HeapTest, PowerOfTwoClassesStaySortedAndSearchTakesTheSmallestBlock)
{
    initHeap(0, 15);
    // Class 63 holds 512 to 1023 bytes; 768 and above is its upper half.
    const uint64_t sizes[] = {904, 600, 904, 520, 1016, 600, 768, 760, 1016, 904};
    const int free_order[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<cmemp_heap_block *> blocks, spacers;
    std::vector<uint64_t> addresses;
    for (uint64_t size : sizes) {
        uint64_t a, s;
        blocks.push_back(alloc(size, &a));
        addresses.push_back(a);
        spacers.push_back(alloc(16, &s)); // keeps the freed blocks from merging
    }
    ASSERT_EQ(listLength(heap_.chunks), 1u);
    std::vector<std::pair<uint64_t, uint64_t>> expected; // {size, start}, the list's rule applied by hand
    for (int i : free_order) {
        cmemp_heap_free(&heap_, blocks[i]);
        auto at = std::find_if(expected.begin(), expected.end(), [&](auto &e) { return e.first >= sizes[i]; });
        expected.insert(at, {sizes[i], addresses[i]});
        ASSERT_EQ(classList(63), expected) << "after freeing block " << i;
        expectFreeListsConsistent();
    }
    // The search takes a class's smallest block: 512 bytes take the 520-byte block, then 600 bytes the
    // 600-byte block freed last. 700 bytes find class 63's smallest block (the other 600) too small, so the
    // search starts a class higher and skips the empty classes up to the chunk's free rest.
    uint64_t at;
    cmemp_heap_block *b = alloc(512, &at);
    EXPECT_EQ(at, addresses[3]);
    cmemp_heap_block *c = alloc(600, &at);
    EXPECT_EQ(at, addresses[5]);
    cmemp_heap_block *d = alloc(700, &at);
    EXPECT_GT(at, addresses[9]);
    expectFreeListsConsistent();
    for (cmemp_heap_block *x : {b, c, d})
        cmemp_heap_free(&heap_, x);
    for (cmemp_heap_block *s : spacers)
        cmemp_heap_free(&heap_, s);
    expectFreeListsConsistent();
    EXPECT_EQ(listLength(heap_.chunks), 0u);
    for (uint64_t word : heap_.nonempty_classes)
        EXPECT_EQ(word, 0u);
}

// ---- slab ----

class SlabTest : public MemoryTest {
protected:
    void TearDown() override
    {
        cmemp_slab_term(&slab_);
        MemoryTest::TearDown();
    }
    cmemp_slab slab_{};
};

TEST_F(SlabTest, SlotAndPageSizes)
{
    cmemp_slab_init(&slab_, hostBinding(), hostBinding(), 0, 12, 0);
    EXPECT_EQ(slab_.slot_exp, 4);  // 16-byte slots
    EXPECT_EQ(slab_.page_exp, 12); // 4 KB pages
    EXPECT_EQ(slab_.slack, 4u);
    cmemp_slab big{};
    cmemp_slab_init(&big, hostBinding(), hostBinding(), 0, 100, 0);
    EXPECT_EQ(big.slot_exp, 7);
    EXPECT_EQ(big.page_exp, 13); // at least 64 slots
    cmemp_slab coarse{};
    cmemp_slab_init(&coarse, hostBinding(), hostBinding(CCTX_MEMORY_CHANNEL_UNNAMED, 6), 0, 12, 0);
    EXPECT_EQ(coarse.slot_exp, 6); // never below the backing granule
}

TEST_F(SlabTest, LastFreeReleasesPageUnlessRetained)
{
    for (cmem_mem_flags flags : {0u, (unsigned)CMEM_FLAG_RETAIN}) {
        cmemp_slab_init(&slab_, hostBinding(), hostBinding(), flags, 64, 0);
        uint64_t address;
        std::vector<cmemp_slab_slot *> slots;
        // Two full pages and one slot on a third.
        cmemp_slab_slot *first = cmemp_slab_alloc(&slab_, &address);
        ASSERT_NE(first, nullptr);
        uint32_t per_page = first->page->count;
        slots.push_back(first);
        for (uint32_t i = 1; i < 2 * per_page + 1; ++i)
            slots.push_back(cmemp_slab_alloc(&slab_, &address));
        EXPECT_EQ(listLength(slab_.pages), 3u);
        cmemp_slab_page *third = slots.back()->page;
        EXPECT_EQ(slab_.pages.head, &third->link); // pages with free slots stay in front
        // Freeing a slot of a full page moves that page to the front.
        cmemp_slab_page *firstPage = first->page;
        cmemp_slab_free(&slab_, first);
        EXPECT_EQ(slab_.pages.head, &firstPage->link);
        cmemp_slab_free(&slab_, slots.back());
        EXPECT_EQ(listLength(slab_.pages), (flags & CMEM_FLAG_RETAIN) ? 3u : 2u);
        for (size_t i = 1; i + 1 < slots.size(); ++i)
            cmemp_slab_free(&slab_, slots[i]);
        EXPECT_EQ(listLength(slab_.pages), (flags & CMEM_FLAG_RETAIN) ? 3u : 0u);
        cmemp_slab_term(&slab_);
    }
}

TEST_F(SlabTest, ResetWithRetainEmptiesEveryPage)
{
    cmemp_slab_init(&slab_, hostBinding(), hostBinding(), CMEM_FLAG_RETAIN, 32, 0);
    uint64_t address;
    std::vector<uint64_t> first_round;
    for (int i = 0; i < 200; ++i) {
        ASSERT_NE(cmemp_slab_alloc(&slab_, &address), nullptr);
        first_round.push_back(address);
    }
    size_t pages = listLength(slab_.pages);
    cmemp_slab_reset(&slab_);
    EXPECT_EQ(listLength(slab_.pages), pages);
    for (cutils_dlist_item *it = slab_.pages.head; it; it = it->next)
        EXPECT_EQ(CMEMP_CONTAINER(it, cmemp_slab_page, link)->used, 0u);
    // The same memory is handed out again.
    ASSERT_NE(cmemp_slab_alloc(&slab_, &address), nullptr);
    EXPECT_NE(std::find(first_round.begin(), first_round.end(), address), first_round.end());
}

// ---- host front-ends ----

class HostFrontEndTest : public MemoryTest {};

TEST_F(HostFrontEndTest, HeapBlocksAreAlignedSizedAndFreedByPointer)
{
    cmem_hmem_heap heap;
    ASSERT_EQ(cmem_hmem_heap_init(&heap, ctx_, 12, (cmem_mem_flags)CCTX_MEMORY_CHANNEL_DEFAULT_HEAP << 24), 0);
    const uint32_t lengths[] = {0, 1, 7, 8, 15, 16, 100, 4096, 100000};
    std::vector<void *> blocks;
    for (uint32_t length : lengths) {
        void *p = cmem_hmem_heap_alloc(&heap, length);
        ASSERT_NE(p, nullptr) << length;
        EXPECT_EQ((uintptr_t)p % 16, 0u) << length;
        EXPECT_GE(cmem_hmem_heap_get_size(p), length);
        memset(p, 0xa5, length);
        blocks.push_back(p);
    }
    uint64_t count, bytes;
    channelTotals(CCTX_MEMORY_CHANNEL_DEFAULT_HEAP, &count, &bytes);
    EXPECT_GT(count, 0u); // the heap's chunks are counted in its channel
    // A freed block serves the next request of its size at the same place.
    for (uint32_t length : {1u, 100u, 333u, 4096u}) {
        void *p = cmem_hmem_heap_alloc(&heap, length);
        cmem_hmem_heap_free(p);
        EXPECT_EQ(cmem_hmem_heap_alloc(&heap, length), p) << length;
        cmem_hmem_heap_free(p);
    }
    for (void *p : blocks)
        cmem_hmem_heap_free(p);
    cmem_hmem_heap_free(NULL);
    channelTotals(CCTX_MEMORY_CHANNEL_DEFAULT_HEAP, &count, &bytes);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(bytes, 0u);
    EXPECT_GT(ctx_->cmem.activity, 0u);
    cmem_hmem_heap_term(&heap);
}

TEST_F(HostFrontEndTest, SlabObjectsAreSlotAligned)
{
    // With the 8-byte header, 8-byte objects take 16-byte slots and 12-byte objects 32-byte slots.
    const std::pair<uint32_t, uint32_t> cases[] = {{1, 16}, {8, 16}, {12, 32}, {24, 32}, {25, 64}, {100, 128}};
    for (auto [object_size, slot_size] : cases) {
        cmem_hmem_slab slab;
        ASSERT_EQ(cmem_hmem_slab_init(&slab, ctx_, object_size, 0), 0);
        EXPECT_EQ(1u << slab.slab.slot_exp, slot_size) << object_size;
        std::vector<void *> objects;
        for (int i = 0; i < 300; ++i) {
            void *p = cmem_hmem_slab_alloc(&slab);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ((uintptr_t)p % slot_size, 0u) << object_size;
            memset(p, i, object_size);
            objects.push_back(p);
        }
        std::sort(objects.begin(), objects.end());
        EXPECT_EQ(std::adjacent_find(objects.begin(), objects.end()), objects.end());
        for (void *p : objects)
            cmem_hmem_slab_free(p);
        EXPECT_EQ(listLength(slab.slab.pages), 0u);
        cmem_hmem_slab_free(NULL);
        cmem_hmem_slab_term(&slab);
    }
}

// Objects of the slab counted as allocated, over all its pages.
uint32_t used(cmem_hmem_slab &s)
{
    uint32_t n = 0;
    for (cutils_dlist_item *it = s.slab.pages.head; it; it = it->next)
        n += CMEMP_CONTAINER(it, cmemp_slab_page, link)->used;
    return n;
}

// A cache takes objects from its slab half a cache at a time and keeps what its owner frees; a full cache gives
// its older half back, an object of another slab goes to its own slab, and a flush empties the cache.
TEST_F(HostFrontEndTest, SlabCacheMovesObjectsInBatches)
{
    constexpr uint32_t kHalf = CMEM_HMEM_SLAB_CACHE_OBJECTS / 2;
    cmem_hmem_slab slab, other;
    ASSERT_EQ(cmem_hmem_slab_init(&slab, ctx_, 48, 0), 0);
    ASSERT_EQ(cmem_hmem_slab_init(&other, ctx_, 48, 0), 0);
    cmem_hmem_slab_cache cache;
    cmem_hmem_slab_cache_init(&cache, &slab);
    std::vector<void *> objects;
    for (uint32_t i = 0; i < kHalf + 1; ++i) {
        void *p = cmem_hmem_slab_cache_alloc(&cache);
        ASSERT_NE(p, nullptr);
        memset(p, (int)i, 48);
        objects.push_back(p);
        EXPECT_EQ(used(slab), i < kHalf ? kHalf : 2 * kHalf) << i; // one batch per half cache
    }
    std::vector<void *> sorted = objects;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (uint32_t i = 0; i < objects.size(); ++i)
        for (uint32_t k = 0; k < 48; ++k)
            ASSERT_EQ(((uint8_t *)objects[i])[k], (uint8_t)i);

    // The cache holds kHalf - 1 objects; freeing everything fills it to the brim without a trip to the slab.
    for (void *p : objects)
        cmem_hmem_slab_cache_free(&cache, p);
    EXPECT_EQ(cache.count, CMEM_HMEM_SLAB_CACHE_OBJECTS);
    EXPECT_EQ(used(slab), 2 * kHalf);
    // The last object freed is the next one handed out.
    void *again = cmem_hmem_slab_cache_alloc(&cache);
    EXPECT_EQ(again, objects.back());
    cmem_hmem_slab_cache_free(&cache, again);
    // One more object than the cache holds: the older half goes back, the newer stays.
    void *extra = cmem_hmem_slab_alloc(&slab);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(used(slab), 2 * kHalf + 1);
    cmem_hmem_slab_cache_free(&cache, extra);
    EXPECT_EQ(cache.count, kHalf + 1);
    EXPECT_EQ(used(slab), kHalf + 1);
    EXPECT_EQ(cmem_hmem_slab_cache_alloc(&cache), extra);
    cmem_hmem_slab_cache_free(&cache, extra);

    // An object of another slab does not stay in this cache.
    void *foreign = cmem_hmem_slab_alloc(&other);
    ASSERT_NE(foreign, nullptr);
    cmem_hmem_slab_cache_free(&cache, foreign);
    EXPECT_EQ(cache.count, kHalf + 1);
    EXPECT_EQ(listLength(other.slab.pages), 0u);
    cmem_hmem_slab_cache_free(&cache, NULL);
    EXPECT_EQ(cache.count, kHalf + 1);

    cmem_hmem_slab_cache_flush(&cache);
    EXPECT_EQ(cache.count, 0u);
    EXPECT_EQ(listLength(slab.slab.pages), 0u); // the last object back releases the unretained page
    cmem_hmem_slab_cache_flush(&cache);
    cmem_hmem_slab_term(&other);
    cmem_hmem_slab_term(&slab);
}

// A cache told to keep objects holds a burst's worth between bursts in chunks of half a cache: the next burst
// takes them without a trip to the slab, objects beyond the bound go back to the slab, what an owner wrote into an
// object it holds is never touched by the cache, objects too small to carry a chunk are not kept, and a flush
// gives everything back.
TEST_F(HostFrontEndTest, SlabCacheKeepsABurstForTheNextOne)
{
    constexpr uint32_t kHalf = CMEM_HMEM_SLAB_CACHE_OBJECTS / 2;
    constexpr uint32_t kKeep = 4 * kHalf, kBurst = CMEM_HMEM_SLAB_CACHE_OBJECTS + kKeep + 3 * kHalf;
    constexpr uint32_t kSize = 256;
    cmem_hmem_slab slab;
    ASSERT_EQ(cmem_hmem_slab_init(&slab, ctx_, kSize, 0), 0);
    cmem_hmem_slab_cache cache;
    cmem_hmem_slab_cache_init(&cache, &slab);
    cmem_hmem_slab_cache_set_keep(&cache, kKeep);
    std::vector<void *> first;
    for (int round = 0; round < 3; ++round) {
        std::vector<void *> objects;
        for (uint32_t i = 0; i < kBurst; ++i) {
            void *p = cmem_hmem_slab_cache_alloc(&cache);
            ASSERT_NE(p, nullptr);
            memset(p, (int)(i + round), kSize);
            objects.push_back(p);
        }
        std::vector<void *> sorted = objects;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "round " << round;
        for (uint32_t i = 0; i < kBurst; ++i)
            for (uint32_t k = 0; k < kSize; ++k)
                ASSERT_EQ(((uint8_t *)objects[i])[k], (uint8_t)(i + round)) << "round " << round;
        for (void *p : objects)
            cmem_hmem_slab_cache_free(&cache, p);
        // The array and the kept chunks stay allocated; the rest of the burst is back in the slab.
        EXPECT_EQ(cache.kept_count, kKeep) << "round " << round;
        EXPECT_EQ(used(slab), CMEM_HMEM_SLAB_CACHE_OBJECTS + kKeep) << "round " << round;
        if (round == 0) {
            first = objects;
            continue;
        }
        // What the cache kept is what the next burst took first: the slab gave it only the rest.
        std::vector<void *> kept_and_cached(objects.begin(), objects.begin() + CMEM_HMEM_SLAB_CACHE_OBJECTS + kKeep);
        std::sort(kept_and_cached.begin(), kept_and_cached.end());
        std::vector<void *> earlier = first;
        std::sort(earlier.begin(), earlier.end());
        EXPECT_TRUE(std::includes(earlier.begin(), earlier.end(), kept_and_cached.begin(), kept_and_cached.end()))
            << "round " << round;
        first = objects;
    }
    cmem_hmem_slab_cache_flush(&cache);
    EXPECT_EQ(cache.count, 0u);
    EXPECT_EQ(cache.kept_count, 0u);
    EXPECT_EQ(used(slab), 0u);
    EXPECT_EQ(listLength(slab.slab.pages), 0u);

    // Objects smaller than a chunk's record are not kept: the cache behaves as one that keeps nothing.
    cmem_hmem_slab small;
    ASSERT_EQ(cmem_hmem_slab_init(&small, ctx_, 48, 0), 0);
    cmem_hmem_slab_cache_init(&cache, &small);
    cmem_hmem_slab_cache_set_keep(&cache, kKeep);
    std::vector<void *> objects;
    for (uint32_t i = 0; i < kBurst; ++i)
        objects.push_back(cmem_hmem_slab_cache_alloc(&cache));
    for (void *p : objects)
        cmem_hmem_slab_cache_free(&cache, p);
    EXPECT_EQ(cache.kept_count, 0u);
    EXPECT_EQ(used(small), CMEM_HMEM_SLAB_CACHE_OBJECTS);
    cmem_hmem_slab_cache_flush(&cache);
    EXPECT_EQ(listLength(small.slab.pages), 0u);
    cmem_hmem_slab_term(&small);
    cmem_hmem_slab_term(&slab);
}

// Owners with caches of their own and callers of the plain slab functions share one slab from several threads:
// no object is handed to two holders, what a holder writes survives until it frees the object, and after the
// flushes every page is back. Objects also cross owners: one thread frees into its cache what another made.
TEST_F(HostFrontEndTest, SlabCachesOfSeveralThreadsShareOneSlab)
{
    cmem_hmem_slab slab;
    ASSERT_EQ(cmem_hmem_slab_init(&slab, ctx_, 40, 0), 0);
    constexpr int kThreads = 4;
    const char *env = getenv("VESK_MEMORY_STRESS_ROUNDS");
    const int steps = env ? atoi(env) : 20000;
    std::mutex handover_lock;
    std::vector<std::pair<uint8_t *, uint8_t>> handover; // objects passed from one thread to another
    auto worker = [&](int id) {
        cmem_hmem_slab_cache cache;
        cmem_hmem_slab_cache_init(&cache, &slab);
        std::mt19937 rng(id);
        std::vector<std::pair<uint8_t *, uint8_t>> live;
        auto check = [](std::pair<uint8_t *, uint8_t> object) {
            for (uint32_t k = 0; k < 40; ++k)
                if (object.first[k] != object.second)
                    return false;
            return true;
        };
        for (int i = 0; i < steps; ++i) {
            uint32_t pick = rng() % 8;
            if (live.size() < 100 && (live.empty() || pick < 4)) {
                uint8_t *p = (uint8_t *)(pick == 0 ? cmem_hmem_slab_alloc(&slab) : cmem_hmem_slab_cache_alloc(&cache));
                ASSERT_NE(p, nullptr);
                uint8_t fill = (uint8_t)rng();
                memset(p, fill, 40);
                live.emplace_back(p, fill);
            } else if (pick == 4) {
                std::lock_guard<std::mutex> guard(handover_lock);
                handover.push_back(live.back());
                live.pop_back();
            } else {
                std::pair<uint8_t *, uint8_t> object = live.back();
                live.pop_back();
                if (pick == 5) {
                    std::lock_guard<std::mutex> guard(handover_lock);
                    if (!handover.empty()) {
                        live.push_back(object);
                        object = handover.back();
                        handover.pop_back();
                    }
                }
                ASSERT_TRUE(check(object)) << "thread " << id << " step " << i;
                if (pick == 6)
                    cmem_hmem_slab_free(object.first);
                else
                    cmem_hmem_slab_cache_free(&cache, object.first);
            }
        }
        for (auto object : live) {
            ASSERT_TRUE(check(object));
            cmem_hmem_slab_cache_free(&cache, object.first);
        }
        cmem_hmem_slab_cache_flush(&cache);
    };
    std::vector<std::thread> threads;
    for (int id = 1; id <= kThreads; ++id)
        threads.emplace_back(worker, id);
    for (std::thread &t : threads)
        t.join();
    for (auto object : handover)
        cmem_hmem_slab_free(object.first);
    EXPECT_EQ(listLength(slab.slab.pages), 0u);
    cmem_hmem_slab_term(&slab);
}

// Several threads allocate and free on one slab and one heap at once; the front-end lock keeps every object
// private to the thread that holds it.
TEST_F(HostFrontEndTest, ConcurrentCallersShareOneSlabAndHeap)
{
    cmem_hmem_slab slab;
    cmem_hmem_heap heap;
    ASSERT_EQ(cmem_hmem_slab_init(&slab, ctx_, 48, 0), 0);
    ASSERT_EQ(cmem_hmem_heap_init(&heap, ctx_, 12, 0), 0);
    auto worker = [&](int id) {
        std::mt19937 rng(id);
        std::vector<std::pair<uint8_t *, uint32_t>> live;
        for (int i = 0; i < 20000; ++i) {
            if (live.size() < 64 && (live.empty() || rng() % 2)) {
                bool from_slab = rng() % 2;
                uint32_t size = from_slab ? 48 : 1 + rng() % 700;
                uint8_t *p = (uint8_t *)(from_slab ? cmem_hmem_slab_alloc(&slab) : cmem_hmem_heap_alloc(&heap, size));
                ASSERT_NE(p, nullptr);
                memset(p, id, size);
                live.emplace_back(p, from_slab ? 0 : size);
            } else {
                auto [p, size] = live.back();
                live.pop_back();
                uint32_t n = size ? size : 48;
                for (uint32_t k = 0; k < n; ++k)
                    ASSERT_EQ(p[k], (uint8_t)id);
                if (size)
                    cmem_hmem_heap_free(p);
                else
                    cmem_hmem_slab_free(p);
            }
        }
        for (auto [p, size] : live)
            size ? cmem_hmem_heap_free(p) : cmem_hmem_slab_free(p);
    };
    std::vector<std::thread> threads;
    for (int id = 1; id <= 4; ++id)
        threads.emplace_back(worker, id);
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(listLength(slab.slab.pages), 0u);
    EXPECT_EQ(listLength(heap.heap.chunks), 0u);
    cmem_hmem_heap_term(&heap);
    cmem_hmem_slab_term(&slab);
}

} // namespace
