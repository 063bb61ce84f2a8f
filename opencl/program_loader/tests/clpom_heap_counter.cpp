/*
 * Counts the blocks that one chosen heap hands out by standing in for the allocator's alloc and
 * free, which it still calls through their real names. An allocation is recorded when it succeeds
 * on the watched heap, while a free just drops the address from the live set. One mutex guards the
 * heap, the count and the set.
 */
#include "clpom_heap_counter.h"

#include <mutex>
#include <unordered_set>

extern "C" void *__real_cmem_hmem_heap_alloc(cmem_hmem_heap *heap, uint32_t length);
extern "C" void __real_cmem_hmem_heap_free(void *ptr);

namespace {

struct Counter {
    std::mutex lock;
    cmem_hmem_heap *heap = nullptr;
    uint64_t allocations = 0;
    std::unordered_set<void *> live;
};

Counter &counter()
{
    static Counter *instance = new Counter; // outlives every static destructor that may still free
    return *instance;
}

} // namespace

extern "C" void *__wrap_cmem_hmem_heap_alloc(cmem_hmem_heap *heap, uint32_t length)
{
    void *block = __real_cmem_hmem_heap_alloc(heap, length);
    Counter &c = counter();
    std::lock_guard<std::mutex> guard(c.lock);
    if (block && heap == c.heap) {
        ++c.allocations;
        c.live.insert(block);
    }
    return block;
}

extern "C" void __wrap_cmem_hmem_heap_free(void *ptr)
{
    if (ptr) {
        Counter &c = counter();
        std::lock_guard<std::mutex> guard(c.lock);
        // Erase before the real free: once the block is released, another thread could receive the
        // same address, and its fresh entry would be lost.
        c.live.erase(ptr);
    }
    __real_cmem_hmem_heap_free(ptr);
}

namespace clpomtest {

void watchHeap(cmem_hmem_heap *heap)
{
    Counter &c = counter();
    std::lock_guard<std::mutex> guard(c.lock);
    c.heap = heap;
    c.allocations = 0;
    c.live.clear();
}

uint64_t heapAllocations()
{
    Counter &c = counter();
    std::lock_guard<std::mutex> guard(c.lock);
    return c.allocations;
}

uint64_t heapLiveBlocks()
{
    Counter &c = counter();
    std::lock_guard<std::mutex> guard(c.lock);
    return c.live.size();
}

} // namespace clpomtest
