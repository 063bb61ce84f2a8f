// Block memory pool: block growth, dedicated blocks, alignment, zeroing and the sticky failure flag.
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "cmpbe_mempool.h"
#include "test_allocator.h"

using cmpbe_test::PoolFixture;
using cmpbe_test::TestAllocator;

namespace {

// Checks the pool's bookkeeping directly in its block headers, through head, next, used and
// capacity. Small requests are cut from the head block; one that does not fit there brings either
// a new standard head or a dedicated block linked behind the head. A refused request sets a flag
// in the allocator, which all pools on that allocator share. TestAllocator's state is static, so
// tests steer failures through failAfter and compare its request, live and freed records, and a
// test without the fixture has to call reset first.
uint8_t *payloadOf(cmpbe_mempool_block *block) { return block->data; }

bool isZero(const void *p, size_t n) {
  const uint8_t *bytes = static_cast<const uint8_t *>(p);
  for (size_t i = 0; i < n; ++i)
    if (bytes[i] != 0)
      return false;
  return true;
}

TEST(CmpbeMempoolTest, BlockSizeZeroMeansDefaultAndLargeRequestGetsDedicatedBlock) {
  PoolFixture f(0);
  cmpbe_mempool_block *first = f.pool.head;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(f.pool.block_size, 4096u);
  EXPECT_EQ(first->capacity, 4096u);
  // Header and payload are one allocation, with the payload starting right behind the header. The
  // termination test relies on this to get from a payload back to its block.
  EXPECT_EQ(first->data, reinterpret_cast<uint8_t *>(first + 1));

  // One byte more than the block size is enough to rule out a standard block.
  void *big = cmpbe_mempool_alloc(&f.pool, 4097);
  ASSERT_NE(big, nullptr);
  EXPECT_TRUE(isZero(big, 4097));
  EXPECT_EQ(f.pool.head, first) << "the dedicated block must not replace the head";
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(first->next->capacity, 4097u);
  // capacity keeps the exact request while used advances by the rounded size, so 4097 becomes 4104
  // and the block counts as full.
  EXPECT_EQ(first->next->used, 4104u);
  EXPECT_EQ(payloadOf(first->next), big);

  void *small = cmpbe_mempool_alloc(&f.pool, 16);
  EXPECT_EQ(small, first->data) << "the first block still serves small requests";
  EXPECT_EQ(first->used, 16u);
}

TEST(CmpbeMempoolTest, AllocationsAreAlignedZeroedAndAdvanceByRoundedSize) {
  PoolFixture f(256);
  cmpbe_mempool_block *head = f.pool.head;
  // Rounded up to 8, these leave used at 8, 16, 24, 40, 56 and 80, so everything stays in the one
  // 256-byte block.
  const size_t sizes[] = {1, 7, 8, 9, 13, 24};
  uint32_t expectUsed = 0;
  for (size_t size : sizes) {
    uint8_t *p = static_cast<uint8_t *>(cmpbe_mempool_alloc(&f.pool, size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << size;
    EXPECT_EQ(p, head->data + expectUsed) << size;
    EXPECT_TRUE(isZero(p, size)) << size;
    // Dirties the bytes just handed out, so if the next allocation overlapped them its zero check
    // would fail.
    std::memset(p, 0xff, size);
    // Adding 7 and clearing the low three bits rounds up to a multiple of 8: 13 becomes 20, then
    // 16.
    expectUsed += (size + 7) & ~size_t(7);
    EXPECT_EQ(head->used, expectUsed);
  }
}

TEST(CmpbeMempoolTest, ZeroByteRequestDoesNotAdvanceUntilTheBlockIsOverfull) {
  PoolFixture f(60);
  cmpbe_mempool_block *first = f.pool.head;
  ASSERT_NE(cmpbe_mempool_alloc(&f.pool, 8), nullptr);
  void *empty = cmpbe_mempool_alloc(&f.pool, 0);
  EXPECT_EQ(empty, first->data + 8);
  EXPECT_EQ(first->used, 8u);

  // 8 + 49 <= 60 fits; the rounded size leaves used at 64, beyond the capacity: the block is full.
  ASSERT_NE(cmpbe_mempool_alloc(&f.pool, 49), nullptr);
  EXPECT_EQ(first->used, 64u);
  // Even a request for nothing needs used to be within the capacity, and 64 is beyond 60.
  void *afterFull = cmpbe_mempool_alloc(&f.pool, 0);
  ASSERT_NE(afterFull, nullptr);
  EXPECT_NE(f.pool.head, first) << "an overfull head is replaced by a fresh standard block";
  EXPECT_EQ(f.pool.head->next, first);
  EXPECT_EQ(afterFull, f.pool.head->data);
}

// Which block serves a request that does not fit the head, by the request size and the head's use.
TEST(CmpbeMempoolTest, RequestThatDoesNotFitChoosesNewHeadOrDedicatedBlock) {
  struct Case {
    size_t firstRequest, secondRequest;
    bool dedicated;
  };
  // The choice turns on how much of the head is in use. With 56 of 64 bytes used, a request for 16
  // gives up only 8 bytes by changing heads; with 8 used, a request for 60 would waste 56, so it
  // gets its own block.
  const Case cases[] = {
      {56, 16, false}, // small request, head mostly used: new head, rest of the old head abandoned
      {56, 56, false}, // equal to the head's use: still a standard block
      {8, 60, true},   // larger than the head's use: dedicated, the head keeps its space
      {8, 65, true},   // larger than the block size
      {64, 64, false},
  };
  for (const Case &c : cases) {
    PoolFixture f(64);
    cmpbe_mempool_block *first = f.pool.head;
    ASSERT_NE(cmpbe_mempool_alloc(&f.pool, c.firstRequest), nullptr);
    void *p = cmpbe_mempool_alloc(&f.pool, c.secondRequest);
    ASSERT_NE(p, nullptr);
    if (c.dedicated) {
      EXPECT_EQ(f.pool.head, first) << c.firstRequest << "/" << c.secondRequest;
      ASSERT_NE(first->next, nullptr);
      // The dedicated block is sized to the request itself: 60 stays 60 and is not rounded to 64.
      EXPECT_EQ(first->next->capacity, c.secondRequest);
      EXPECT_EQ(p, first->next->data);
    } else {
      EXPECT_NE(f.pool.head, first) << c.firstRequest << "/" << c.secondRequest;
      EXPECT_EQ(f.pool.head->next, first);
      EXPECT_EQ(f.pool.head->capacity, 64u);
      EXPECT_EQ(p, f.pool.head->data);
    }
  }
}

TEST(CmpbeMempoolTest, FailureIsStickyAcrossPoolsOfOneAllocator) {
  PoolFixture f(64);
  cmpbe_mempool other;
  ASSERT_EQ(cmpbe_mempool_init(&other, 64, &f.allocator), 1);

  TestAllocator::failAfter = 0;
  // 100 bytes cannot come from a 64-byte block, so the pool has to ask the allocator, which
  // refuses.
  EXPECT_EQ(cmpbe_mempool_alloc(&f.pool, 100), nullptr);
  EXPECT_EQ(f.allocator.failed, 1u);

  // The other pool's head has room, but the allocator has failed.
  TestAllocator::failAfter = -1;
  size_t before = TestAllocator::requests;
  EXPECT_EQ(cmpbe_mempool_alloc(&other, 8), nullptr);
  EXPECT_EQ(cmpbe_mempool_alloc(&f.pool, 8), nullptr);
  EXPECT_EQ(TestAllocator::requests, before) << "a failed allocator asks for nothing";

  // Only initialising the allocator again clears the flag.
  cmpbe_mempool_allocator_init(&f.allocator, TestAllocator::alloc, TestAllocator::free);
  EXPECT_NE(cmpbe_mempool_alloc(&other, 8), nullptr);
  cmpbe_mempool_term(&other);
}

TEST(CmpbeMempoolTest, InitFailureSetsFlagAndLeavesNoHead) {
  // No fixture is used here, so the static records of earlier tests are cleared by hand; the final
  // check on live depends on it.
  TestAllocator::reset();
  cmpbe_mempool_allocator allocator;
  cmpbe_mempool_allocator_init(&allocator, TestAllocator::alloc, TestAllocator::free);
  TestAllocator::failAfter = 0;
  cmpbe_mempool pool;
  EXPECT_EQ(cmpbe_mempool_init(&pool, 128, &allocator), 0);
  EXPECT_EQ(allocator.failed, 1u);
  EXPECT_EQ(pool.head, nullptr);
  EXPECT_EQ(cmpbe_mempool_alloc(&pool, 8), nullptr);
  cmpbe_mempool_term(&pool);
  EXPECT_TRUE(TestAllocator::live.empty());
}

TEST(CmpbeMempoolTest, TermFreesChainHeadFirstAndResetStartsAgain) {
  PoolFixture f(64);
  cmpbe_mempool_block *first = f.pool.head;
  ASSERT_NE(cmpbe_mempool_alloc(&f.pool, 8), nullptr);
  void *dedicated = cmpbe_mempool_alloc(&f.pool, 200);
  ASSERT_NE(dedicated, nullptr);
  // Fills the first block to exactly 64, so the next request has to open a new head. The chain is
  // then second, first, dedicated.
  ASSERT_NE(cmpbe_mempool_alloc(&f.pool, 56), nullptr);
  ASSERT_NE(cmpbe_mempool_alloc(&f.pool, 32), nullptr); // new head
  cmpbe_mempool_block *second = f.pool.head;
  ASSERT_NE(second, first);
  EXPECT_EQ(TestAllocator::live.size(), 3u);

  cmpbe_mempool_term(&f.pool);
  EXPECT_EQ(f.pool.head, nullptr);
  EXPECT_TRUE(TestAllocator::live.empty());
  ASSERT_EQ(TestAllocator::freed.size(), 3u);
  EXPECT_EQ(TestAllocator::freed[0], second);
  EXPECT_EQ(TestAllocator::freed[1], first);
  // Stepping back one header from the payload gives the address that was allocated for the block.
  EXPECT_EQ(TestAllocator::freed[2], reinterpret_cast<cmpbe_mempool_block *>(dedicated) - 1);
  EXPECT_EQ(cmpbe_mempool_alloc(&f.pool, 8), nullptr) << "a terminated pool serves nothing";
  cmpbe_mempool_term(&f.pool); // twice is harmless
  cmpbe_mempool_term(nullptr);

  // The pool keeps its block size and allocator through termination, which is all that reset needs
  // to set up a first block again.
  EXPECT_EQ(cmpbe_mempool_reset(&f.pool), 1);
  EXPECT_EQ(f.pool.block_size, 64u);
  EXPECT_EQ(cmpbe_mempool_get_allocator(&f.pool), &f.allocator);
  EXPECT_NE(cmpbe_mempool_alloc(&f.pool, 8), nullptr);
}

TEST(CmpbeMempoolTest, FailedResetLeavesPoolWithoutHead) {
  PoolFixture f(64);
  TestAllocator::failAfter = 0;
  EXPECT_EQ(cmpbe_mempool_reset(&f.pool), 0);
  // The old head is not kept when the new block is refused, so the pool ends up as after
  // termination and must be reset again before use.
  EXPECT_EQ(f.pool.head, nullptr);
  EXPECT_EQ(cmpbe_mempool_alloc(&f.pool, 8), nullptr);
}

TEST(CmpbeMempoolTest, ImpossibleSizeFailsInsteadOfWrapping) {
  PoolFixture f(64);
  // Rounding this size up would add 7 and wrap to 3, then to 0, which would seem to fit any block.
  // The request has to be refused before that sum is trusted.
  EXPECT_EQ(cmpbe_mempool_alloc(&f.pool, SIZE_MAX - 3), nullptr);
  EXPECT_EQ(f.allocator.failed, 1u);
}

} // namespace
