// Growable arrays: the growth rule, copying on growth and failures. A small host-heap binding stands
// in for the memory module's heap.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "cutils_growable_array.h"

namespace {

// Counts successful allocations and non-null frees, so a test can match the two. The recorded
// lengths are in bytes, not elements.
struct FakeHeap {
  long allocations = 0;
  long frees = 0;
  bool fail = false;
  std::vector<uint32_t> lengths;
};
// The free function receives just the pointer and no heap, so the counters have to be reachable
// through a global.
FakeHeap *g_heap;

} // namespace

struct cmem_hmem_heap {
  FakeHeap *fake;
};

// C linkage gives this the plain symbol name under which the array code finds its allocator. A
// simulated failure returns before anything is counted.
extern "C" void *cmem_hmem_heap_alloc(cmem_hmem_heap *heap, uint32_t length) {
  if (heap->fake->fail)
    return nullptr;
  ++heap->fake->allocations;
  heap->fake->lengths.push_back(length);
  // malloc(0) may return null, which the caller would take for a failed allocation.
  return malloc(length ? length : 1);
}

extern "C" void cmem_hmem_heap_free(void *pointer) {
  if (pointer) {
    ++g_heap->frees;
    free(pointer);
  }
}

namespace {

class GrowableArrayTest : public ::testing::Test {
protected:
  // Has to run before any buffer is released, as cmem_hmem_heap_free writes through g_heap.
  void SetUp() override { g_heap = &fake_; }
  FakeHeap fake_;
  cmem_hmem_heap heap_{&fake_};
};

TEST_F(GrowableArrayTest, InitWithAndWithoutCapacity) {
  cutils_growable_array a;
  ASSERT_EQ(cutils_growable_array_init(&a, &heap_, 8, 0), DRV_STATUS_OK);
  EXPECT_EQ(a.buffer, nullptr);
  EXPECT_EQ(a.capacity, 0u);
  // Capacity 0 is valid and allocates nothing; the first reserve creates the buffer.
  EXPECT_EQ(fake_.allocations, 0);
  cutils_growable_array_term(&a);

  ASSERT_EQ(cutils_growable_array_init(&a, &heap_, 16, 6), DRV_STATUS_OK);
  EXPECT_EQ(a.capacity, 6u);
  // 6 elements of 16 bytes.
  EXPECT_EQ(fake_.lengths.back(), 96u);
  cutils_growable_array_term(&a);
  EXPECT_EQ(fake_.frees, 1);

  fake_.fail = true;
  EXPECT_EQ(cutils_growable_array_init(&a, &heap_, 16, 6), DRV_STATUS_OUT_OF_HOST_MEMORY);
  // A failed init leaves an empty array, with no buffer to release.
  EXPECT_EQ(a.capacity, 0u);
  EXPECT_EQ(a.buffer, nullptr);
}

TEST_F(GrowableArrayTest, GrowthRule) {
  // The rows fit one rule: the new capacity is the larger of the need and the old capacity plus
  // itself, with that growth capped at 1024. So 512 doubles to 1024, 3000 grows to 4024, and 2000
  // would reach 3024 but jumps to the 5000 needed.
  struct {
    uint32_t capacity, needed, expected;
  } cases[] = {
      {0, 1, 1}, {1, 2, 2}, {2, 3, 4}, {512, 513, 1024}, {1024, 1025, 2048},
      {3000, 3001, 4024}, {4, 100, 100}, {2000, 5000, 5000},
  };
  for (auto &c : cases) {
    cutils_growable_array a;
    ASSERT_EQ(cutils_growable_array_init(&a, &heap_, 4, c.capacity), DRV_STATUS_OK);
    ASSERT_EQ(cutils_growable_array_reserve(&a, 4, c.needed, CUTILS_GROWABLE_ARRAY_STEP),
              DRV_STATUS_OK);
    EXPECT_EQ(a.capacity, c.expected) << "from " << c.capacity << " for " << c.needed;
    EXPECT_EQ(fake_.lengths.back(), c.expected * 4);
    cutils_growable_array_term(&a);
  }
}

TEST_F(GrowableArrayTest, GrowingKeepsTheElementsAndFreesTheOldBuffer) {
  cutils_growable_array a;
  ASSERT_EQ(cutils_growable_array_init(&a, &heap_, sizeof(uint64_t), 0), DRV_STATUS_OK);
  for (uint64_t i = 0; i < 3000; ++i) {
    // The caller checks for room before each write and raises count itself; reserve changes the
    // capacity.
    if (a.count + 1 > a.capacity)
      ASSERT_EQ(cutils_growable_array_reserve(&a, sizeof(uint64_t), a.count + 1,
                                              CUTILS_GROWABLE_ARRAY_STEP),
                DRV_STATUS_OK);
    static_cast<uint64_t *>(a.buffer)[a.count++] = i * i;
  }
  for (uint64_t i = 0; i < 3000; ++i)
    ASSERT_EQ(static_cast<uint64_t *>(a.buffer)[i], i * i);
  // Capacities 1, 2, 4, ... 1024, then 2048 and 3072: 13 allocations, every old buffer freed.
  EXPECT_EQ(a.capacity, 3072u);
  EXPECT_EQ(fake_.allocations, 13);
  EXPECT_EQ(fake_.frees, 12);
  cutils_growable_array_term(&a);
  EXPECT_EQ(fake_.frees, 13);
}

TEST_F(GrowableArrayTest, FailedReserveLeavesTheArrayUnchanged) {
  cutils_growable_array a;
  ASSERT_EQ(cutils_growable_array_init(&a, &heap_, 4, 2), DRV_STATUS_OK);
  void *buffer = a.buffer;
  // Marks the array as full, so a need of 3 forces an allocation, which then fails. The old buffer
  // must stay in place because the caller still owns its elements.
  a.count = 2;
  fake_.fail = true;
  EXPECT_EQ(cutils_growable_array_reserve(&a, 4, 3, CUTILS_GROWABLE_ARRAY_STEP),
            DRV_STATUS_OUT_OF_HOST_MEMORY);
  EXPECT_EQ(a.buffer, buffer);
  EXPECT_EQ(a.capacity, 2u);
  EXPECT_EQ(a.count, 2u);
  fake_.fail = false;
  cutils_growable_array_term(&a);
}

} // namespace
