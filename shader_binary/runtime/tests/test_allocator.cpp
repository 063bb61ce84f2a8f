/*
 * Hands out malloc blocks and records them in static members, which the fixture resets before
 * building a pool and checks after ending it. As that record is shared, two fixtures must not be
 * alive at once.
 */
#include "test_allocator.h"

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace cmpbe_test {

int TestAllocator::failAfter = -1;
std::map<void *, size_t> TestAllocator::live;
size_t TestAllocator::requests = 0;
std::vector<void *> TestAllocator::freed;

void *TestAllocator::alloc(size_t size) {
  ++requests;
  if (failAfter == 0)
    return nullptr;
  // With failAfter 2, two requests succeed and bring it to 0, where it stays and refuses the rest.
  if (failAfter > 0)
    --failAfter;
  void *block = std::malloc(size);
  std::memset(block, 0xa5, size);
  live[block] = size;
  return block;
}

void TestAllocator::free(void *block) {
  EXPECT_EQ(live.erase(block), 1u) << "block freed that the allocator did not hand out";
  freed.push_back(block);
  std::free(block);
}

void TestAllocator::reset() {
  failAfter = -1;
  live.clear();
  requests = 0;
  freed.clear();
}

PoolFixture::PoolFixture(uint32_t blockSize) {
  // Must come first, or a failAfter left by an earlier test could still apply to this pool.
  TestAllocator::reset();
  cmpbe_mempool_allocator_init(&allocator, TestAllocator::alloc, TestAllocator::free);
  EXPECT_EQ(cmpbe_mempool_init(&pool, blockSize, &allocator), 1);
}

PoolFixture::~PoolFixture() {
  cmpbe_mempool_term(&pool);
  EXPECT_TRUE(TestAllocator::live.empty()) << TestAllocator::live.size() << " blocks not returned";
}

} // namespace cmpbe_test
