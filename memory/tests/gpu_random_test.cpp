// A randomised run over GPU memory of kinds 1 and 2 against a shadow copy: allocations from heaps and growable
// allocators, CPU maps and GPU writes, commits up and down, views, frees and idle purges, with every byte read back
// through CPU maps and through the GPU. VESK_MEMORY_RANDOM_STEPS sets the number of steps (default 3000).
#include <stdlib.h>
#include <string.h>

#include <random>
#include <vector>

#include "cmem_heap.h"
#include "cmem_pmem.h"
#include "gpu_fixture.h"

namespace {

// Applies a long pseudo-random mix of operations to two heaps and two growable allocators, and
// keeps the expected bytes of each live allocation in a Block. write changes memory and shadow
// together; check compares the shadow with what the GPU and the CPU see. The loop in the test
// picks a block and an operation on each step. Memory with a shared address is touched directly,
// while the rest goes through a range map. The seed is fixed, so the same number of steps repeats
// the same run.
constexpr uint64_t kPage = 4096;

// The number must be large enough for at least one view to succeed, because the test ends by
// expecting that.
unsigned Steps()
{
    if (const char *env = getenv("VESK_MEMORY_RANDOM_STEPS"))
        return (unsigned)strtoul(env, NULL, 10);
    return 3000;
}

// One live allocation with what it must hold.
struct Block {
    // Selects the handle in use: heap_allocation when false; when true, pmem if same_va is set and
    // tmem otherwise. The other handles stay zero.
    bool growable = false;
    cmem_allocation heap_allocation{};
    cmem_pmem_growable_handle pmem{};
    cmem_tmem_growable_handle tmem{};
    bool same_va = false;
    uint64_t gpu_va = 0;
    uint64_t committed = 0;  // bytes that hold data; the rest of a growable allocation is not committed
    // For a growable allocation this spans the whole reservation, and the bytes past committed are
    // kept at zero.
    std::vector<uint8_t> shadow;
};

class GpuRandomTest : public GpuMemoryTest {
protected:
    std::mt19937_64 rng{0x5eed};

    // Gives 0 to n - 1, and 0 for n = 0, where the modulo would be undefined. Callers that want
    // the upper bound included pass it plus one.
    uint64_t pick(uint64_t n) { return n ? rng() % n : 0; }

    // Copies [offset, offset + size) of a block out through the CPU.
    void cpuRead(Block &b, uint64_t offset, uint64_t size, uint8_t *out)
    {
        if (b.same_va) {
            memcpy(out, (const void *)(uintptr_t)(b.gpu_va + offset), size);
            return;
        }
        cmem_map map;
        int status = b.growable ? cmem_tmem_growable_range_map(&b.tmem, &map, offset, size)
                                : cmem_heap_range_map(&b.heap_allocation, &map, offset, size);
        // A fatal failure returns only from this helper; the main loop stops because it asks
        // HasFatalFailure.
        ASSERT_EQ(status, 0);
        memcpy(out, map.cpu, size);
        // The pointer belongs to the map, so the bytes are copied out before it is terminated.
        cmem_map_term(&map);
    }

    void cpuWrite(Block &b, uint64_t offset, const uint8_t *bytes, uint64_t size)
    {
        if (b.same_va) {
            memcpy((void *)(uintptr_t)(b.gpu_va + offset), bytes, size);
            return;
        }
        cmem_map map;
        int status = b.growable ? cmem_tmem_growable_range_map(&b.tmem, &map, offset, size)
                                : cmem_heap_range_map(&b.heap_allocation, &map, offset, size);
        ASSERT_EQ(status, 0);
        memcpy(map.cpu, bytes, size);
        cmem_map_term(&map);
    }

    void write(Block &b, bool through_gpu)
    {
        if (b.committed == 0)
            return;
        // The offset is below committed, so at least one byte remains and the write cannot pass
        // the end. With 5000 committed and offset 4990, the size is 1 to 10.
        uint64_t offset = pick(b.committed);
        uint64_t size = 1 + pick(std::min<uint64_t>(b.committed - offset, 3000));
        std::vector<uint8_t> bytes(size);
        for (uint8_t &byte : bytes)
            byte = (uint8_t)rng();
        if (through_gpu)
            ASSERT_EQ(plat_model_gpu_write(b.gpu_va + offset, bytes.data(), size), 0);
        else
            cpuWrite(b, offset, bytes.data(), size);
        // Must follow each write with the same range, or the next check would report a difference
        // that is not in the memory.
        memcpy(b.shadow.data() + offset, bytes.data(), size);
    }

    void check(Block &b)
    {
        if (b.committed == 0)
            return;
        std::vector<uint8_t> seen(b.committed);
        // The GPU reads the whole committed range, the CPU a random piece of it, so that range
        // maps start at varied offsets.
        ASSERT_EQ(plat_model_gpu_read(b.gpu_va, seen.data(), b.committed), 0);
        ASSERT_EQ(memcmp(seen.data(), b.shadow.data(), b.committed), 0) << "GPU view of 0x" << std::hex << b.gpu_va;
        uint64_t offset = pick(b.committed);
        uint64_t size = 1 + pick(b.committed - offset);
        // Reuses the buffer, which is large enough because offset + size never exceeds committed.
        cpuRead(b, offset, size, seen.data());
        ASSERT_EQ(memcmp(seen.data(), b.shadow.data() + offset, size), 0) << "CPU view of 0x" << std::hex << b.gpu_va;
    }
};

TEST_F(GpuRandomTest, MemoryHoldsWhatWasWrittenThroughEveryPath)
{
    cmem_heap heaps[2];
    ASSERT_EQ(cmem_heap_init(&heaps[0], ctx_, 12, 0x200f), 0);  // kind 1
    ASSERT_EQ(cmem_heap_init(&heaps[1], ctx_, 12, 0xf), 0);     // kind 2
    cmem_pmem_growable pmem;
    cmem_tmem_growable tmem;
    ASSERT_EQ(cmem_pmem_growable_init(&pmem, ctx_, 0xf), 0);
    ASSERT_EQ(cmem_tmem_growable_init(&tmem, ctx_, 0xf), 0);
    std::vector<Block> blocks;
    uint64_t views_checked = 0;

    unsigned steps = Steps();
    for (unsigned step = 0; step < steps && !HasFatalFailure(); ++step) {
        unsigned op = (unsigned)pick(100);
        // Below four blocks an allocation is forced, so the later branches always have a block to
        // pick. At 64 blocks an op below 20 becomes a GPU write instead.
        if (blocks.size() < 4 || (op < 20 && blocks.size() < 64)) {
            Block b;
            b.same_va = pick(2) == 0;
            b.growable = pick(3) == 0;
            if (b.growable) {
                uint64_t reserved = (1 + pick(64)) * kPage;
                // Can be 0 or the whole reservation. With nothing committed, write and check
                // return at once.
                uint64_t commit = pick(reserved + 1);
                int status = b.same_va ? cmem_pmem_growable_alloc(&pmem, &b.pmem, reserved, commit)
                                       : cmem_tmem_growable_alloc(&tmem, &b.tmem, reserved, commit);
                ASSERT_EQ(status, 0);
                b.gpu_va = b.same_va ? b.pmem.address : b.tmem.gpu_va;
                // The allocator commits whole pages, so the size is asked for and not computed: a
                // commit of 5000 gives 8192.
                uint64_t size = 0;
                ASSERT_EQ(b.same_va ? cmem_pmem_growable_query_size(&b.pmem, &size)
                                    : cmem_tmem_growable_query_size(&b.tmem, &size), 0);
                b.committed = size;
                b.shadow.assign(reserved, 0);
            } else {
                uint64_t size = 1 + pick(pick(4) == 0 ? 40000 : 2000);
                // An exponent of 0 to 12 gives alignments from 1 byte to 4096. The varied
                // placement matters to the view step, which can use only blocks that start on a
                // page.
                ASSERT_EQ(cmem_heap_alloc(&heaps[b.same_va ? 0 : 1], &b.heap_allocation, size, (uint32_t)pick(13)), 0);
                b.gpu_va = b.heap_allocation.gpu_va;
                b.committed = size;
                b.shadow.assign(size, 0);
            }
            // New memory may hold what a freed allocation left: give it known contents first.
            if (b.committed) {
                std::vector<uint8_t> bytes(b.committed);
                for (uint8_t &byte : bytes)
                    byte = (uint8_t)rng();
                cpuWrite(b, 0, bytes.data(), b.committed);
                memcpy(b.shadow.data(), bytes.data(), b.committed);
            }
            blocks.push_back(std::move(b));
            continue;
        }
        size_t index = pick(blocks.size());
        Block &b = blocks[index];
        if (op < 45) {
            // Ops below 32 write through the GPU, 32 to 44 through the CPU.
            write(b, op < 32);
        } else if (op < 60) {
            // An op from 60 to 69 on a heap block does not match the next branch and goes on to
            // the view branch.
            check(b);
        } else if (op < 70 && b.growable) {
            // Commit up or down; pages given back read zero when committed again.
            uint64_t reserved = b.shadow.size();
            uint64_t size = pick(reserved + 1);
            int status = b.same_va ? cmem_pmem_growable_set_size(&b.pmem, size)
                                   : cmem_tmem_growable_set_size(&b.tmem, size);
            ASSERT_EQ(status, 0);
            // The same rounding as the allocator's: 5000 becomes 8192. The cap has no effect on
            // these reservations, which are whole pages.
            uint64_t now = std::min((size + kPage - 1) / kPage * kPage, reserved);
            // Clearing the shadow on the way down is enough. A later commit only raises committed
            // and finds the zeros already in place.
            if (now < b.committed)
                memset(b.shadow.data() + now, 0, b.committed - now);
            b.committed = now;
            uint64_t queried = 0;
            ASSERT_EQ(b.same_va ? cmem_pmem_growable_query_size(&b.pmem, &queried)
                                : cmem_tmem_growable_query_size(&b.tmem, &queried), 0);
            ASSERT_EQ(queried, now);
        } else if (op < 80) {
            // A view of up to four page-aligned kind-2 heap allocations that fit the first one's size.
            std::vector<cmem_allocation> parts;
            std::vector<Block *> shown;
            for (Block &candidate : blocks) {
                if (candidate.growable || candidate.same_va || candidate.gpu_va % kPage != 0 || parts.size() == 4)
                    continue;
                // The first block chosen sets the stride, so a larger one could not be shown in
                // full.
                if (!parts.empty() && candidate.committed > shown[0]->committed)
                    continue;
                // A copy of the handle; the block remains the owner and is the one to be freed.
                // The pointers kept in shown are valid because blocks does not change during this
                // step.
                parts.push_back(candidate.heap_allocation);
                shown.push_back(&candidate);
            }
            if (parts.empty())
                continue;
            cmem_view view;
            int status = cmem_view_init(&view, parts.data(), (uint32_t)parts.size());
            // The kernel refuses an entry whose block ends before a whole stride: then nothing is made.
            ASSERT_TRUE(status == 0 || status == 1) << status;
            if (status != 0)
                continue;
            for (size_t i = 0; i < shown.size(); ++i) {
                // Only bytes of the allocation itself are compared, not the rest of its last page.
                std::vector<uint8_t> seen(shown[i]->committed);
                ASSERT_EQ(plat_model_gpu_read(view.gpu_va + i * view.stride, seen.data(), seen.size()), 0);
                ASSERT_EQ(memcmp(seen.data(), shown[i]->shadow.data(), seen.size()), 0) << "view entry " << i;
            }
            cmemp_view_term(&view);
            ++views_checked;
        } else if (op < 95) {
            // A last look at the contents, since nothing can be checked after the free.
            check(b);
            if (b.growable) {
                if (b.same_va)
                    cmem_pmem_growable_free(&b.pmem);
                else
                    cmem_tmem_growable_free(&b.tmem);
            } else {
                cmem_heap_free(&b.heap_allocation);
            }
            // Fills the gap with the last block, so removal moves one element. The test on the
            // index avoids moving a block onto itself.
            if (index + 1 != blocks.size())
                b = std::move(blocks.back());
            blocks.pop_back();
        } else {
            // Live blocks must keep their bytes through this; the checks in later steps would show
            // a loss.
            purgeEverything();
        }
    }
    // Guards against a run in which every view was refused and the branch proved nothing.
    EXPECT_GT(views_checked, 0u);
    for (Block &b : blocks)
        check(b);
    // The remaining blocks are not freed first, so the allocators are terminated with allocations
    // outstanding.
    cmem_tmem_growable_term(&tmem);
    cmem_pmem_growable_term(&pmem);
    for (cmem_heap &heap : heaps)
        cmem_heap_term(&heap);
}

} // namespace
