// Indexed max-heap: order of pops, re-prioritising, growth, tie rules and the index map.
#include <vector>

#include <gtest/gtest.h>

#include "cmpbe_heap.h"
#include "test_allocator.h"

using cmpbe_test::PoolFixture;
using cmpbe_test::TestAllocator;

namespace {

// Every member is reachable through the index map at its true index, and the heap order holds.
void expectConsistent(const cmpbe_heap &heap) {
  // Works in both directions: each slot's member must map back to that slot, and the equal counts
  // at the end then leave no room for map entries of members that are no longer in the heap.
  for (int32_t i = 0; i < heap.count; ++i) {
    void *index = nullptr;
    // ASSERT_EQ leaves only this helper, not the test that called it, so a caller's loop carries
    // on after a missing member.
    ASSERT_EQ(cutils_ptr_map_get(&heap.index_map, heap.items[i].member, &index), 0u) << i;
    // The index is kept in the pointer value itself, so slot 0 reads as null; only the returned
    // status tells whether the member was found.
    EXPECT_EQ(reinterpret_cast<intptr_t>(index), i);
    if (i > 0)
      EXPECT_GE(heap.items[(i - 1) / 2].priority, heap.items[i].priority) << i;
  }
  EXPECT_EQ(heap.index_map.count, heap.count);
}

TEST(CmpbeHeapTest, PopsInPriorityOrder) {
  PoolFixture f;
  cmpbe_heap heap;
  ASSERT_EQ(cmpbe_heap_init(&heap, &f.pool), 1);
  EXPECT_EQ(heap.capacity, 10);
  int a, b, c;
  ASSERT_EQ(cmpbe_heap_insert(&heap, 5, &a), 1);
  ASSERT_EQ(cmpbe_heap_insert(&heap, 9, &b), 1);
  ASSERT_EQ(cmpbe_heap_insert(&heap, 1, &c), 1);
  EXPECT_EQ(cmpbe_heap_count(&heap), 3);
  EXPECT_EQ(cmpbe_heap_peek(&heap), &b);
  EXPECT_EQ(cmpbe_heap_pop(&heap), &b);
  EXPECT_EQ(cmpbe_heap_pop(&heap), &a);
  EXPECT_EQ(cmpbe_heap_pop(&heap), &c);
  EXPECT_EQ(cmpbe_heap_count(&heap), 0);
  // Popping has to drop the map entry together with the item, otherwise a later insert of the same
  // address could be taken for a change of priority.
  EXPECT_EQ(heap.index_map.count, 0);
}

TEST(CmpbeHeapTest, ReinsertChangesPriorityAndKeepsOneItem) {
  PoolFixture f;
  cmpbe_heap heap;
  ASSERT_EQ(cmpbe_heap_init(&heap, &f.pool), 1);
  int a, b, c;
  cmpbe_heap_insert(&heap, 5, &a);
  cmpbe_heap_insert(&heap, 9, &b);
  cmpbe_heap_insert(&heap, 1, &c);
  // c is already a member, so this raises it from 1 to 20 and it climbs to the root; the insert
  // with 0 further down makes the same item sink below 9 and 5.
  ASSERT_EQ(cmpbe_heap_insert(&heap, 20, &c), 1);
  EXPECT_EQ(cmpbe_heap_count(&heap), 3);
  expectConsistent(heap);
  EXPECT_EQ(cmpbe_heap_peek(&heap), &c);
  ASSERT_EQ(cmpbe_heap_insert(&heap, 0, &c), 1);
  EXPECT_EQ(cmpbe_heap_pop(&heap), &b);
  EXPECT_EQ(cmpbe_heap_pop(&heap), &a);
  EXPECT_EQ(cmpbe_heap_pop(&heap), &c);
}

TEST(CmpbeHeapTest, EleventhInsertDoublesCapacityAndKeepsEveryMemberReachable) {
  PoolFixture f;
  cmpbe_heap heap;
  ASSERT_EQ(cmpbe_heap_init(&heap, &f.pool), 1);
  int members[25];
  for (int i = 0; i < 25; ++i) {
    // The priorities run 0, 7, 3, 10, 6, 2, 9, 5, 1, 8, 4 and repeat from i = 11, so members
    // arrive unsorted and with duplicates.
    ASSERT_EQ(cmpbe_heap_insert(&heap, (i * 7) % 11, &members[i]), 1);
    // The tenth insert (i = 9) still fits 10 slots; i = 10 doubles the array to 20 and i = 20 to
    // 40.
    EXPECT_EQ(heap.capacity, i < 10 ? 10 : i < 20 ? 20 : 40) << "after insert " << i + 1;
    expectConsistent(heap);
  }
  // Remove from the middle by index, then drain in order.
  void *index = nullptr;
  ASSERT_EQ(cutils_ptr_map_get(&heap.index_map, &members[13], &index), 0u);
  EXPECT_EQ(cmpbe_heap_remove_at(&heap, int32_t(reinterpret_cast<intptr_t>(index))), &members[13]);
  expectConsistent(heap);
  int32_t last = INT32_MAX;
  while (cmpbe_heap_count(&heap) > 0) {
    // Popping returns only the member, so the priority is read from the root beforehand.
    // Duplicates make it fall or stay level, hence EXPECT_LE.
    int32_t top = heap.items[0].priority;
    EXPECT_LE(top, last);
    last = top;
    void *member = cmpbe_heap_pop(&heap);
    ASSERT_NE(member, nullptr);
    EXPECT_NE(member, &members[13]);
    expectConsistent(heap);
  }
}

TEST(CmpbeHeapTest, EqualPrioritiesNeverSwapAndSiftDownPrefersLeft) {
  PoolFixture f;
  cmpbe_heap heap;
  ASSERT_EQ(cmpbe_heap_init(&heap, &f.pool), 1);
  int m[4];
  // Equal to the root: stays a child.
  cmpbe_heap_insert(&heap, 4, &m[0]);
  cmpbe_heap_insert(&heap, 4, &m[1]);
  cmpbe_heap_insert(&heap, 4, &m[2]);
  EXPECT_EQ(heap.items[0].member, &m[0]);
  EXPECT_EQ(heap.items[1].member, &m[1]);
  EXPECT_EQ(heap.items[2].member, &m[2]);
  // Popping moves the last item (priority 1) to the root; between the two equal children it sinks to the left.
  cmpbe_heap_insert(&heap, 1, &m[3]);
  EXPECT_EQ(cmpbe_heap_pop(&heap), &m[0]);
  EXPECT_EQ(heap.items[0].member, &m[1]);
  EXPECT_EQ(heap.items[1].member, &m[3]);
  EXPECT_EQ(heap.items[2].member, &m[2]);

  // A moved item equal to its children stays where it is.
  cmpbe_heap equal;
  ASSERT_EQ(cmpbe_heap_init(&equal, &f.pool), 1);
  int n[4];
  for (int &member : n)
    cmpbe_heap_insert(&equal, 5, &member);
  EXPECT_EQ(cmpbe_heap_pop(&equal), &n[0]);
  // The last item n[3] replaces the popped root and, being no smaller than its children, stays
  // there ahead of the older n[1] and n[2]. Equal priorities therefore do not pop in insertion
  // order.
  EXPECT_EQ(equal.items[0].member, &n[3]);
  EXPECT_EQ(equal.items[1].member, &n[1]);
  EXPECT_EQ(equal.items[2].member, &n[2]);
}

TEST(CmpbeHeapTest, InsertFailsWhenThePoolDoes) {
  PoolFixture f(256);
  cmpbe_heap heap;
  ASSERT_EQ(cmpbe_heap_init(&heap, &f.pool), 1);
  int m[11];
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(cmpbe_heap_insert(&heap, i, &m[i]), 1);
  // Set only after ten inserts have filled the initial capacity, so that the eleventh is the one
  // that needs memory while the allocator refuses.
  TestAllocator::failAfter = 0;
  EXPECT_EQ(cmpbe_heap_insert(&heap, 10, &m[10]), 0) << "the doubled item array cannot be allocated";

  TestAllocator::failAfter = 0;
  cmpbe_heap other;
  EXPECT_EQ(cmpbe_heap_init(&other, &f.pool), 0);
}

} // namespace
