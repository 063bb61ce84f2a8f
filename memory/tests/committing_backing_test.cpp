// On a stand-in backing that commits and decommits the way GPU memory does: the growable heap (one chunk, 16 MB
// reserved, committed as it is used), the hoard's commitment accounting, views and allocation retries.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "memory_fixture.h"

namespace {

constexpr uint64_t MB = 1024 * 1024;

int commit_calls;
int allocations_to_fail;

int fakeAllocate(cctx_context *, cmem_backing_block *block, uint64_t *commit, cmem_mem_flags)
{
    if (allocations_to_fail > 0) {
        --allocations_to_fail;
        return 1;
    }
    void *p = aligned_alloc(4096, block->reserved);
    if (!p)
        return 1;
    block->address = (uintptr_t)p;
    block->committed = (*commit + 4095) & ~4095ull;
    *commit = block->committed;
    return 0;
}

int fakeCommit(cctx_context *, cmem_backing_block *block, uint64_t *size)
{
    ++commit_calls;
    if (*size > block->reserved)
        return 1;
    *size = (*size + 4095) & ~4095ull;
    return 0;
}

// When not 0, the commitment the backing reports, as memory that grows on GPU faults does.
uint64_t queried_commitment;

int fakeQuery(cctx_context *, cmem_backing_block *block, uint64_t *committed)
{
    *committed = queried_commitment ? queried_commitment : block->committed;
    return 0;
}

void fakeFree(cctx_context *, cmem_backing_block *block)
{
    free((void *)(uintptr_t)block->address);
}

int fakeMap(cctx_context *, cmem_backing_block *block, cmem_mapping *mapping)
{
    mapping->cpu = (void *)(uintptr_t)block->address;
    mapping->offset = 0;
    return 0;
}

void fakeUnmap(cctx_context *, cmem_mapping *) {}

struct AliasCall {
    uint64_t stride = 0;
    std::vector<cmem_view_entry> entries;
} last_alias;
int aliases_freed;

int fakeAlias(cctx_context *, cmem_mem_flags, uint64_t stride, const cmem_view_entry *entries, uint32_t count,
              uint64_t *address, cmem_alias_record *alias)
{
    last_alias.stride = stride;
    last_alias.entries.assign(entries, entries + count);
    *address = 0x40000000;
    alias->handle = 0x40000000 | 0x1;
    alias->pages = stride / 4096 * count;
    return 0;
}

void fakeFreeAlias(cctx_context *, const cmem_alias_record *alias)
{
    EXPECT_EQ(alias->handle, 0x40000001u);
    ++aliases_freed;
}
int syncs;
void fakeSync(cctx_context *, cmem_mapping *, void *, uint64_t)
{
    ++syncs;
}

const cmemp_backing_ops kFakeGpuOps = {
    fakeAllocate, fakeCommit, fakeQuery, fakeFree, fakeAlias, fakeFreeAlias, fakeMap, fakeUnmap, fakeSync, fakeSync, 6,
};

class CommittingBackingTest : public MemoryTest {
protected:
    void SetUp() override
    {
        MemoryTest::SetUp();
        previous_ = cmemp_hoardp_set_backing_ops(CMEM_BACKING_GPU_SAME_VA, &kFakeGpuOps);
        commit_calls = 0;
        allocations_to_fail = 0;
        // GPU-writable (0x8): 64-byte granule.
        cmem_subhoard_desc desc = {CMEM_BACKING_GPU_SAME_VA, 0x200c, 0, 0};
        cmem_subhoard *subhoard = cmemp_subhoard_acquire(hoard(), &desc);
        ASSERT_NE(subhoard, nullptr);
        backing_ = cmemp_subhoard_retain(subhoard, cctx_memory_channel_histogram(ctx_, 4), this);
        ASSERT_NE(backing_, nullptr);
        cmemp_heap_init(&heap_, hostBinding(), backing_, CMEM_FLAG_GROWABLE_HEAP, 12);
    }
    void TearDown() override
    {
        endHeap();
        MemoryTest::TearDown();
        cmemp_hoardp_set_backing_ops(CMEM_BACKING_GPU_SAME_VA, previous_);
    }
    void endHeap()
    {
        if (!backing_)
            return;
        cmemp_heap_term(&heap_);
        cmemp_subhoard_release(backing_);
        backing_ = nullptr;
    }
    cmemp_heap_chunk *chunk() { return CMEMP_ITEM(heap_.chunks.head, cmemp_heap_chunk, link); }

    const cmemp_backing_ops *previous_ = nullptr;
    cmem_subhoard_binding *backing_ = nullptr;
    cmemp_heap heap_{};
};

TEST_F(CommittingBackingTest, OneChunkIsCommittedAsItIsUsedAndGivenBackFromTheEnd)
{
    uint64_t a, b, c;
    cmemp_heap_block *ba = cmemp_heap_alloc(&heap_, 100, 3, 0, &a);
    ASSERT_NE(ba, nullptr);
    cmem_backing_block *block = chunk()->backing;
    EXPECT_EQ(block->reserved, 16 * MB);
    EXPECT_EQ(block->committed, 4096u); // 2^12, the minimum chunk exponent
    uint64_t base = chunk()->base;
    EXPECT_EQ(a, base);

    // A request beyond the committed part extends the last free block.
    cmemp_heap_block *bb = cmemp_heap_alloc(&heap_, 10000, 3, 0, &b);
    ASSERT_NE(bb, nullptr);
    EXPECT_EQ(listLength(heap_.chunks), 1u);
    EXPECT_EQ(b, base + 128); // right after the first block (100 rounded up to the 64-byte granule)
    EXPECT_EQ(block->committed, 12288u);
    EXPECT_EQ(chunk()->size, 12288u);

    // The last block in use goes first: the commitment drops back to where the free tail starts.
    cmemp_heap_block *bc = cmemp_heap_alloc(&heap_, 64, 3, 0, &c);
    ASSERT_NE(bc, nullptr);
    cmemp_heap_free(&heap_, bb);
    EXPECT_GE(block->committed, 4096u);
    cmemp_heap_free(&heap_, bc);
    EXPECT_EQ(block->committed, 4096u);
    cmemp_heap_free(&heap_, ba);
    // The growable chunk stays, committed to one rounded granule.
    EXPECT_EQ(listLength(heap_.chunks), 1u);
    EXPECT_EQ(block->committed, 4096u);
    // Its histogram follows the commitment.
    uint64_t count, bytes;
    channelTotals(4, &count, &bytes);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(bytes, 4096u);
}

TEST_F(CommittingBackingTest, RequestsBeyondTheReservationFail)
{
    uint64_t a;
    cmemp_heap_block *ba = cmemp_heap_alloc(&heap_, 15 * MB, 3, 0, &a);
    ASSERT_NE(ba, nullptr);
    uint64_t b;
    EXPECT_EQ(cmemp_heap_alloc(&heap_, 2 * MB, 3, 0, &b), nullptr); // no second chunk
    EXPECT_EQ(listLength(heap_.chunks), 1u);
    cmemp_heap_block *bb = cmemp_heap_alloc(&heap_, MB / 2, 3, 0, &b);
    ASSERT_NE(bb, nullptr);
    EXPECT_EQ(b, a + 15 * MB);
    cmemp_heap_free(&heap_, bb);
    cmemp_heap_free(&heap_, ba);
}

// Three idle purge steps in a row: the third one trims retained memory.
void idlePurgeSteps(cmem_hoard *hoard)
{
    osup_mutex_lock(&hoard->mutex);
    hoard->ctx->cmem.activity = 0;
    for (int i = 0; i < 3; ++i)
        cmemp_hoardp_purge_step(hoard);
    osup_mutex_unlock(&hoard->mutex);
}

// A kept block taken by a new owner leaves the surplus: the owner is handed its whole commitment and uses it,
// so the purge must not lower it. Memory committed beyond the request by the backing itself (a query that
// finds the block grown) is surplus, and an idle purge gives it back.
TEST_F(CommittingBackingTest, ReusedBlockKeepsItsCommitmentAndOnlyGrowthBeyondTheRequestIsTrimmed)
{
    uint64_t commit = 64 * 1024;
    cmem_backing_block *block = cmemp_subhoard_alloc(backing_, &commit, MB);
    ASSERT_NE(block, nullptr);
    cmemp_subhoard_free(backing_, block);
    EXPECT_EQ(hoard()->surplus_bytes, 64u * 1024);
    commit = 40 * 1024;
    ASSERT_EQ(cmemp_subhoard_alloc(backing_, &commit, MB), block);
    EXPECT_EQ(commit, 64u * 1024); // the block's own commitment
    EXPECT_EQ(hoard()->surplus_bytes, 0u);
    idlePurgeSteps(hoard());
    EXPECT_EQ(block->committed, 64u * 1024);

    queried_commitment = 96 * 1024;
    uint64_t now = 0;
    ASSERT_EQ(cmemp_subhoard_query(backing_, block, &now), 0);
    queried_commitment = 0;
    EXPECT_EQ(now, 96u * 1024);
    EXPECT_EQ(hoard()->surplus_bytes, 32u * 1024);
    idlePurgeSteps(hoard());
    EXPECT_EQ(block->committed, 64u * 1024);
    EXPECT_EQ(hoard()->surplus_bytes, 0u);
    EXPECT_EQ(hoard()->committed_bytes, 64u * 1024);
    uint64_t count, bytes;
    channelTotals(4, &count, &bytes);
    EXPECT_EQ(bytes, 64u * 1024);
    cmemp_subhoard_free(backing_, block);
}

// A linear allocator whose chunk is a kept block larger than it asked for fills the whole block; an idle purge
// leaves every byte it handed out committed.
TEST_F(CommittingBackingTest, MemoryHandedOutFromAReusedBlockStaysCommitted)
{
    uint64_t commit = 64 * 1024;
    cmem_backing_block *kept = cmemp_subhoard_alloc(backing_, &commit, 64 * 1024);
    ASSERT_NE(kept, nullptr);
    cmemp_subhoard_free(backing_, kept);

    cmemp_linear linear;
    cmemp_linear_init(&linear, hostBinding(), backing_, 0, 15); // 32 KB chunks: the 64 KB block is within 2x
    uint64_t a = cmemp_linear_alloc(&linear, 30000, 0);
    uint64_t b = cmemp_linear_alloc(&linear, 30000, 0);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    cmemp_linear_chunk *chunk = CMEMP_CONTAINER(linear.active_chunks.head, cmemp_linear_chunk, link);
    ASSERT_EQ(chunk->backing, kept);
    ASSERT_EQ(listLength(linear.active_chunks), 1u); // both in the one reused block
    idlePurgeSteps(hoard());
    EXPECT_GE(kept->address + kept->committed, b + 30000);
    cmemp_linear_term(&linear);
}

TEST_F(CommittingBackingTest, ViewsAliasTheirBlocksAndKeepThemFromBeingTrimmed)
{
    aliases_freed = 0;
    uint64_t commit = 40 * 1024;
    cmem_backing_block *a = cmemp_subhoard_alloc(backing_, &commit, MB);
    ASSERT_NE(a, nullptr);
    queried_commitment = 64 * 1024; // grown by faults: owned, 24 KB of surplus
    uint64_t now = 0;
    ASSERT_EQ(cmemp_subhoard_query(backing_, a, &now), 0);
    queried_commitment = 0;
    commit = 8192;
    cmem_backing_block *b = cmemp_subhoard_alloc(backing_, &commit, 8192);
    ASSERT_EQ(hoard()->surplus_bytes, 24u * 1024);

    const cmem_view_entry entries[3] = {{a, 0}, {NULL, 0}, {b, 4096}};
    cmem_hoard_view *view = nullptr;
    uint64_t address = 0;
    ASSERT_EQ(cmemp_hoardp_view_new(&view, hoard(), 0x200c, 8192, entries, 3, &address), 0u);
    EXPECT_EQ(address, 0x40000000u);
    EXPECT_EQ(last_alias.stride, 8192u);
    ASSERT_EQ(last_alias.entries.size(), 3u);
    EXPECT_EQ(last_alias.entries[1].block, nullptr);
    EXPECT_EQ(last_alias.entries[2].offset, 4096u);
    EXPECT_EQ(a->view_count, 1u);
    EXPECT_EQ(hoard()->surplus_bytes, 0u); // a block seen through a view is never decommitted

    cmemp_hoardp_view_delete(view);
    EXPECT_EQ(aliases_freed, 1);
    EXPECT_EQ(a->view_count, 0u);
    EXPECT_EQ(hoard()->surplus_bytes, 24u * 1024);

    // Views without any block, or of a kind without an alias operation, are refused.
    const cmem_view_entry empty[1] = {{NULL, 0}};
    EXPECT_EQ(cmemp_hoardp_view_new(&view, hoard(), 0, 4096, empty, 1, &address), 3u);
    EXPECT_EQ(view, nullptr);

    // A view still alive when the hoard ends is deleted with it.
    ASSERT_EQ(cmemp_hoardp_view_new(&view, hoard(), 0x200c, 8192, entries, 3, &address), 0u);
    cmemp_subhoard_free(backing_, a);
    cmemp_subhoard_free(backing_, b);
    endHeap();
    endHoard();
    EXPECT_EQ(aliases_freed, 2);
}

// When the backing cannot make a block, the hoard gives back everything it retains and tries once more.
TEST_F(CommittingBackingTest, FailedBackingAllocationIsRetriedAfterReleasingWhatIsRetained)
{
    uint64_t commit = 64 * 1024;
    cmem_backing_block *kept = cmemp_subhoard_alloc(backing_, &commit, 64 * 1024);
    ASSERT_NE(kept, nullptr);
    cmemp_subhoard_free(backing_, kept);
    ASSERT_EQ(hoard()->surplus_bytes, 64u * 1024);

    allocations_to_fail = 1;
    commit = MB;
    cmem_backing_block *block = cmemp_subhoard_alloc(backing_, &commit, MB);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(hoard()->surplus_bytes, 0u); // the kept block went before the second attempt
    EXPECT_EQ(hoard()->committed_bytes, MB);

    allocations_to_fail = 2;
    commit = MB;
    EXPECT_EQ(cmemp_subhoard_alloc(backing_, &commit, 2 * MB), nullptr);
    EXPECT_EQ(hoard()->committed_bytes, MB); // nothing half-made
    cmemp_subhoard_free(backing_, block);
}

// Cache maintenance reaches the backing only for CPU-cached memory.
TEST_F(CommittingBackingTest, SyncsReachTheBackingOnlyForCpuCachedMemory)
{
    for (cmem_mem_flags flags : {0x2004u, 0x3004u}) {
        cmem_subhoard_desc desc = {CMEM_BACKING_GPU_SAME_VA, flags, 0, 0};
        cmem_subhoard_binding *binding = cmemp_subhoard_retain(cmemp_subhoard_acquire(hoard(), &desc), NULL, this);
        ASSERT_NE(binding, nullptr);
        EXPECT_EQ(binding->granule_exp, (flags & 0x1000) ? 6u : 0u); // cache lines matter only when cached
        uint64_t commit = 8192;
        cmem_backing_block *block = cmemp_subhoard_alloc(binding, &commit, 8192);
        cmem_mapping *mapping = cmemp_subhoard_map(binding, block, 0, 100);
        ASSERT_NE(mapping, nullptr);
        syncs = 0;
        cmemp_subhoard_sync_to_mem(binding, mapping, 0, 100);
        cmemp_subhoard_sync_to_cpu(binding, mapping, 0, 100);
        EXPECT_EQ(syncs, (flags & 0x1000) ? 2 : 0) << std::hex << flags;
        cmemp_subhoard_unmap(binding, mapping);
        cmemp_subhoard_free(binding, block);
        cmemp_subhoard_release(binding);
    }
}

TEST_F(CommittingBackingTest, SubhoardsAreSharedByKindAndFlagsExceptExternalOnes)
{
    const cmemp_backing_ops *previous_external = cmemp_hoardp_set_backing_ops(CMEM_BACKING_EXTERNAL, &kFakeGpuOps);
    cmem_subhoard_desc a = {CMEM_BACKING_GPU_SAME_VA, 0x2004, 0, 0};
    cmem_subhoard_desc b = {CMEM_BACKING_GPU_SAME_VA, 0x2004 | 0x1000000, 0, 0}; // channel bits are not a key
    cmem_subhoard_desc c = {CMEM_BACKING_GPU_SAME_VA, 0x200c, 0, 0};
    EXPECT_EQ(cmemp_subhoard_acquire(hoard(), &a), cmemp_subhoard_acquire(hoard(), &b));
    EXPECT_NE(cmemp_subhoard_acquire(hoard(), &a), cmemp_subhoard_acquire(hoard(), &c));
    cmem_subhoard_desc none = {CMEM_BACKING_NONE, 0, 0, 0};
    EXPECT_EQ(cmemp_subhoard_acquire(hoard(), &none), nullptr);
    cmem_subhoard_desc no_address = {CMEM_BACKING_EXTERNAL, 0x4, 8192, 0x123};
    EXPECT_EQ(cmemp_subhoard_acquire(hoard(), &no_address), nullptr);

    // External memory: its own subhoard with one block made from the handle, gone with its last binding.
    static char memory[8192] __attribute__((aligned(4096)));
    uint64_t handle = (uintptr_t)memory | 0x41;
    cmem_subhoard_desc external = {CMEM_BACKING_EXTERNAL, 0x4, sizeof memory, handle};
    cmem_subhoard *sub = cmemp_subhoard_acquire(hoard(), &external);
    ASSERT_NE(sub, nullptr);
    cmem_subhoard *again = cmemp_subhoard_acquire(hoard(), &external);
    EXPECT_NE(again, nullptr);
    EXPECT_NE(again, sub); // every acquisition makes its own
    size_t subhoards = listLength(hoard()->subhoards);
    cmem_subhoard_binding *binding = cmemp_subhoard_retain(sub, NULL, this);
    uint64_t commit = 4096;
    cmem_backing_block *block = cmemp_subhoard_alloc(binding, &commit, 4096);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->address, (uintptr_t)memory);
    EXPECT_EQ(block->kernel_handle, handle);
    EXPECT_EQ(cmemp_subhoard_alloc(binding, &commit, 4096), nullptr); // the one block is taken
    cmemp_subhoard_free(binding, block);
    cmemp_subhoard_release(binding);
    EXPECT_EQ(listLength(hoard()->subhoards), subhoards - 1);
    cmemp_hoardp_set_backing_ops(CMEM_BACKING_EXTERNAL, previous_external);
}

} // namespace
