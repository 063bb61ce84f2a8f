// cutils_ptr_map: inline mode, table growth, tombstones, insertion order and failures.
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "cutils_map.h"
#include "test_heap.h"

using cutils_test::TestHeap;

namespace {

// Exercises cutils_ptr_map through its calls and its fields, over a TestHeap that counts, measures
// and can refuse allocations. Each test gets a newly initialised map, and teardown terminates it
// and then requires that no heap block is left, so leaks surface there. The tests follow the map
// from one inline entry to a 32-slot table and on to 64 slots, checking iteration order on the
// way. Two fields carry the bookkeeping: count is the live entries, while used also includes
// tombstones. The final test replays random operations against a plain vector.
const void *key(uintptr_t k) { return reinterpret_cast<const void *>(k); }
// The tests compare these pointers but never dereference them. value(0) is a null pointer, so
// where it is stored the returned status has to tell a present key from an absent one.
void *value(uintptr_t v) { return reinterpret_cast<void *>(v); }

class PtrMapTest : public ::testing::Test {
protected:
  void SetUp() override { cutils_ptr_map_init(&map_, &heap_, TestHeap::alloc, TestHeap::release); }
  // Termination has to come before the count: a table still owned by the map would otherwise be
  // reported as a leak.
  void TearDown() override {
    cutils_ptr_map_term(&map_);
    EXPECT_EQ(heap_.liveBlocks(), 0u);
  }

  // Collects the keys by walking the map forwards or backwards. Values are not wanted, so the
  // iterator gets a null output pointer for them.
  std::vector<const void *> order(bool reverse = false) {
    std::vector<const void *> keys;
    cutils_ptr_map_iter it;
    if (reverse)
      cutils_ptr_map_iter_init_reverse(&it, &map_);
    else
      cutils_ptr_map_iter_init(&it, &map_);
    const void *k;
    // The loop stops on the status and not on the key, because a null key is a legal entry and
    // must not cut the walk short.
    while ((reverse ? cutils_ptr_map_iter_next_reverse(&it, &k, nullptr)
                    : cutils_ptr_map_iter_next(&it, &k, nullptr)) == DRV_STATUS_OK)
      keys.push_back(k);
    return keys;
  }

  // A new heap for each test, so the tests can compare allocation and release counts with absolute
  // numbers.
  TestHeap heap_;
  cutils_ptr_map map_;
};

TEST_F(PtrMapTest, OneEntryStaysInlineWithoutAllocating) {
  ASSERT_EQ(cutils_ptr_map_insert(&map_, key(0x1000), value(1)), DRV_STATUS_OK);
  // The same key again overwrites the value in the inline entry. Treating it as a second key would
  // force a table, which the zero allocation count below rules out.
  ASSERT_EQ(cutils_ptr_map_insert(&map_, key(0x1000), value(2)), DRV_STATUS_OK); // replace
  EXPECT_EQ(heap_.allocations(), 0);
  EXPECT_TRUE(map_.is_inline);
  EXPECT_EQ(map_.count, 1u);
  void *v;
  EXPECT_EQ(cutils_ptr_map_get(&map_, key(0x1000), &v), DRV_STATUS_OK);
  EXPECT_EQ(v, value(2));
  EXPECT_EQ(cutils_ptr_map_get(&map_, key(0x2000), &v), DRV_STATUS_FAILED);
  // A failed lookup overwrites the output with null, so the 2 left in v by the previous call does
  // not survive.
  EXPECT_EQ(v, nullptr);

  // Iteration yields the entry once, in either direction, then 3 with a NULL value.
  for (bool reverse : {false, true}) {
    cutils_ptr_map_iter it;
    const void *k = nullptr;
    void *val = nullptr;
    reverse ? cutils_ptr_map_iter_init_reverse(&it, &map_) : cutils_ptr_map_iter_init(&it, &map_);
    auto next = reverse ? cutils_ptr_map_iter_next_reverse : cutils_ptr_map_iter_next;
    ASSERT_EQ(next(&it, &k, &val), DRV_STATUS_OK);
    EXPECT_EQ(k, key(0x1000));
    EXPECT_EQ(val, value(2));
    // A marker that is not in the map: if the call at the end of the walk wrote the key, this
    // value would be lost.
    k = key(0x77);
    EXPECT_EQ(next(&it, &k, &val), DRV_STATUS_FAILED);
    EXPECT_EQ(val, nullptr);
    EXPECT_EQ(k, key(0x77)) << "the key is not written at the end";
  }

  // Inline removal only of the inline key.
  EXPECT_EQ(cutils_ptr_map_remove(&map_, key(0x2000), &v), DRV_STATUS_FAILED);
  EXPECT_EQ(cutils_ptr_map_remove(&map_, key(0x1000), &v), DRV_STATUS_OK);
  EXPECT_EQ(v, value(2));
  // Once removed, the key must no longer match, even though the map is still inline and has no
  // tombstone slot to mark it.
  EXPECT_EQ(cutils_ptr_map_remove(&map_, key(0x1000), &v), DRV_STATUS_FAILED);
  EXPECT_TRUE(order().empty());
}

TEST_F(PtrMapTest, SecondKeyAllocatesOneThirtyTwoSlotTableAndKeepsTheOlderFirst) {
  ASSERT_EQ(cutils_ptr_map_insert(&map_, key(0x10), value(1)), DRV_STATUS_OK);
  ASSERT_EQ(cutils_ptr_map_insert(&map_, key(0x20), value(2)), DRV_STATUS_OK);
  EXPECT_FALSE(map_.is_inline);
  EXPECT_EQ(heap_.allocations(), 1);
  // The table is checked by its size in bytes: 32 slots, which agrees with a mask of 31 and a log2
  // of 5.
  EXPECT_EQ(heap_.sizeOf(map_.slots), 32 * sizeof(cutils_ptr_map_slot));
  EXPECT_EQ(map_.mask, 31u);
  EXPECT_EQ(map_.log2_slots, 5u);
  // The inline entry is moved into the new table before the second key joins it, so 0x10 stays
  // ahead of 0x20 in the order.
  EXPECT_EQ(order(), (std::vector<const void *>{key(0x10), key(0x20)}));
  EXPECT_EQ(order(true), (std::vector<const void *>{key(0x20), key(0x10)}));
}

TEST_F(PtrMapTest, SixteenUsedSlotsDoubleOnTheNextInsert) {
  std::vector<const void *> keys;
  for (uintptr_t i = 1; i <= 17; ++i)
    keys.push_back(key(i * 64));
  // The first insert is inline and the second creates the table, so these 16 inserts cost one
  // allocation. The value for i = 0 is null, which the map must store like any other.
  for (int i = 0; i < 16; ++i)
    ASSERT_EQ(cutils_ptr_map_insert(&map_, keys[i], value(i)), DRV_STATUS_OK);
  EXPECT_EQ(map_.used, 16u);
  EXPECT_EQ(map_.mask, 31u);
  EXPECT_EQ(heap_.allocations(), 1);
  // With 16 of 32 slots used, this insert moves to 64 slots before the key is placed. That adds a
  // second allocation and releases the old table, giving the 2 and 1 checked below.
  ASSERT_EQ(cutils_ptr_map_insert(&map_, keys[16], value(16)), DRV_STATUS_OK);
  EXPECT_EQ(map_.mask, 63u);
  EXPECT_EQ(map_.log2_slots, 6u);
  EXPECT_EQ(heap_.allocations(), 2);
  EXPECT_EQ(heap_.releases(), 1);
  // Rehashing puts the keys in new slots, so the order cannot come from slot positions. It has to
  // be carried over separately, and this comparison would show it if it were not.
  EXPECT_EQ(order(), keys);
  for (int i = 0; i < 17; ++i) {
    void *v;
    ASSERT_EQ(cutils_ptr_map_get(&map_, keys[i], &v), DRV_STATUS_OK);
    EXPECT_EQ(v, value(i));
  }
}

TEST_F(PtrMapTest, NullIsAValidKeyInBothModes) {
  ASSERT_EQ(cutils_ptr_map_insert(&map_, nullptr, value(5)), DRV_STATUS_OK);
  // An inline map has to know whether its entry is occupied by something other than the key, since
  // null is also what an unset pointer looks like.
  EXPECT_TRUE(cutils_ptr_map_contains(&map_, nullptr));
  ASSERT_EQ(cutils_ptr_map_insert(&map_, key(8), value(6)), DRV_STATUS_OK);
  EXPECT_FALSE(map_.is_inline);
  void *v;
  EXPECT_EQ(cutils_ptr_map_get(&map_, nullptr, &v), DRV_STATUS_OK);
  EXPECT_EQ(v, value(5));
  // Removing null in table mode leaves key 8 as the oldest entry, so the null inserted again below
  // comes after it.
  EXPECT_EQ(cutils_ptr_map_remove(&map_, nullptr, &v), DRV_STATUS_OK);
  EXPECT_FALSE(cutils_ptr_map_contains(&map_, nullptr));
  EXPECT_EQ(cutils_ptr_map_insert(&map_, nullptr, value(7)), DRV_STATUS_OK);
  EXPECT_EQ(order(), (std::vector<const void *>{key(8), nullptr}));
}

// NULL has home slot 0 and step 1, and an empty slot reads as key NULL with hash 0: the probe for
// NULL ends as a match at the first empty slot, so an insert takes that slot, not a tombstone of
// another key met on the way, and the used count grows.
TEST_F(PtrMapTest, NullKeyEndsItsProbeAtTheFirstEmptySlot) {
  const void *home0 = key(0x98d2219d); // key * 0x9e406cb5 == 1 (mod 2^32): home slot 0
  // The product of this key and 0x9e406cb5 is 0x08000000 modulo 2^32. Its top five bits are 1,
  // giving slot 1 of 32, just as the product 1 of the key above has top bits 0 and gives slot 0.
  const void *home1 = key(0xe8000000); // home slot 1
  ASSERT_EQ(cutils_ptr_map_insert(&map_, home0, value(1)), DRV_STATUS_OK);
  ASSERT_EQ(cutils_ptr_map_insert(&map_, home1, value(2)), DRV_STATUS_OK);
  // The remaining steps depend on this exact layout, so it is asserted first. A change of hash or
  // initial table size stops the test here and not at a puzzling later check.
  ASSERT_EQ(map_.slots[0].key, home0);
  ASSERT_EQ(map_.slots[1].key, home1);
  ASSERT_EQ(cutils_ptr_map_remove(&map_, home1, nullptr), DRV_STATUS_OK);
  // The probe for null meets home0 in slot 0, then the tombstone of home1 in slot 1, and ends at
  // the empty slot 2. Used goes from 2 to 3 and count from 1 to 2.
  ASSERT_EQ(cutils_ptr_map_insert(&map_, nullptr, value(3)), DRV_STATUS_OK);
  EXPECT_EQ(map_.slots[1].state, (uint32_t)CUTILS_PTR_MAP_SLOT_TOMBSTONE);
  EXPECT_EQ(map_.slots[2].state, (uint32_t)CUTILS_PTR_MAP_SLOT_LIVE);
  EXPECT_EQ(map_.used, 3u);
  EXPECT_EQ(map_.count, 2u);
  void *v;
  EXPECT_EQ(cutils_ptr_map_get(&map_, nullptr, &v), DRV_STATUS_OK);
  EXPECT_EQ(v, value(3));
  // The removed key still finds its own tombstone.
  ASSERT_EQ(cutils_ptr_map_insert(&map_, home1, value(4)), DRV_STATUS_OK);
  EXPECT_EQ(map_.slots[1].state, (uint32_t)CUTILS_PTR_MAP_SLOT_LIVE);
  // Taking back slot 1 adds no used slot, because its tombstone was already counted.
  EXPECT_EQ(map_.used, 3u);
  EXPECT_EQ(order(), (std::vector<const void *>{home0, nullptr, home1}));
}

TEST_F(PtrMapTest, KeysThatShareTheirLowWordAreDistinct) {
  if (sizeof(void *) < 8)
    GTEST_SKIP() << "pointers have no high word";
  // Same home slot and step: only the full key tells them apart.
  std::vector<const void *> keys;
  for (uintptr_t hi = 0; hi < 12; ++hi)
    keys.push_back(key((hi << 32) | 0x4000));
  for (size_t i = 0; i < keys.size(); ++i)
    ASSERT_EQ(cutils_ptr_map_insert(&map_, keys[i], value(i)), DRV_STATUS_OK);
  // This leaves a tombstone in the middle of a probe path shared by 12 keys. Lookups of the keys
  // inserted later must pass over it and not stop there.
  ASSERT_EQ(cutils_ptr_map_remove(&map_, keys[3], nullptr), DRV_STATUS_OK);
  for (size_t i = 0; i < keys.size(); ++i) {
    void *v;
    EXPECT_EQ(cutils_ptr_map_get(&map_, keys[i], &v), i == 3 ? DRV_STATUS_FAILED : DRV_STATUS_OK);
    // Key 0 is stored with a null value, so for it the status above is the real proof of presence.
    EXPECT_EQ(v, i == 3 ? nullptr : value(i));
  }
  EXPECT_EQ(map_.count, 11u);
}

TEST_F(PtrMapTest, RemoveLeavesATombstoneThatKeepsItsKeyAndIsReused) {
  for (uintptr_t i = 1; i <= 4; ++i)
    ASSERT_EQ(cutils_ptr_map_insert(&map_, key(i * 16), value(i)), DRV_STATUS_OK);
  void *v;
  ASSERT_EQ(cutils_ptr_map_remove(&map_, key(32), &v), DRV_STATUS_OK);
  EXPECT_EQ(v, value(2));
  EXPECT_EQ(map_.count, 3u);
  // The tombstone still occupies its slot, so used stays at 4 while count falls to 3.
  EXPECT_EQ(map_.used, 4u);
  EXPECT_EQ(order(), (std::vector<const void *>{key(16), key(48), key(64)}));
  // Re-inserting the removed key takes its tombstone back and goes last.
  ASSERT_EQ(cutils_ptr_map_insert(&map_, key(32), value(9)), DRV_STATUS_OK);
  EXPECT_EQ(map_.used, 4u);
  EXPECT_EQ(order(), (std::vector<const void *>{key(16), key(48), key(64), key(32)}));
  // Replacing keeps the position.
  ASSERT_EQ(cutils_ptr_map_insert(&map_, key(48), value(10)), DRV_STATUS_OK);
  EXPECT_EQ(order(), (std::vector<const void *>{key(16), key(48), key(64), key(32)}));
}

TEST_F(PtrMapTest, ClearKeepsTheTableAndNeverReturnsToInline) {
  // Forty keys are well past the 16 that fit before the first doubling, so the table kept by the
  // clear is a grown one.
  for (uintptr_t i = 1; i <= 40; ++i)
    ASSERT_EQ(cutils_ptr_map_insert(&map_, key(i), value(i)), DRV_STATUS_OK);
  cutils_ptr_map_slot *table = map_.slots;
  uint32_t mask = map_.mask;
  cutils_ptr_map_clear(&map_);
  EXPECT_EQ(map_.count, 0u);
  EXPECT_EQ(map_.used, 0u);
  EXPECT_EQ(map_.slots, table);
  EXPECT_EQ(map_.mask, mask);
  EXPECT_FALSE(map_.is_inline);
  EXPECT_TRUE(order().empty());
  // One entry would fit inline, but a map that already has a table goes on using it.
  ASSERT_EQ(cutils_ptr_map_insert(&map_, key(3), value(3)), DRV_STATUS_OK);
  EXPECT_FALSE(map_.is_inline);
  EXPECT_EQ(order(), std::vector<const void *>{key(3)});
}

TEST_F(PtrMapTest, AllocationFailuresLeaveTheMapAsItWas) {
  ASSERT_EQ(cutils_ptr_map_insert(&map_, key(1), value(1)), DRV_STATUS_OK);
  // Making the coming allocation fail hits the creation of the first table, at the moment the
  // inline entry would have to move.
  heap_.failNext();
  EXPECT_EQ(cutils_ptr_map_insert(&map_, key(2), value(2)), DRV_STATUS_OUT_OF_HOST_MEMORY);
  EXPECT_TRUE(map_.is_inline);
  EXPECT_EQ(order(), std::vector<const void *>{key(1)});
  heap_.stopFailing();

  // Brings the map to 16 used slots, the point where the next insert needs a larger table.
  for (uintptr_t i = 2; i <= 16; ++i)
    ASSERT_EQ(cutils_ptr_map_insert(&map_, key(i), value(i)), DRV_STATUS_OK);
  cutils_ptr_map_slot *table = map_.slots;
  heap_.failNext();
  EXPECT_EQ(cutils_ptr_map_insert(&map_, key(17), value(17)), DRV_STATUS_OUT_OF_HOST_MEMORY);
  EXPECT_EQ(map_.slots, table);
  EXPECT_EQ(map_.mask, 31u);
  EXPECT_EQ(map_.count, 16u);
  EXPECT_FALSE(cutils_ptr_map_contains(&map_, key(17)));
  heap_.stopFailing();
  // The same insert now succeeds, which shows that the failure left nothing half done in the map.
  ASSERT_EQ(cutils_ptr_map_insert(&map_, key(17), value(17)), DRV_STATUS_OK);
  EXPECT_EQ(map_.count, 17u);
}

// Random operations checked against an insertion-ordered model; pointer-like keys with shared low
// bits and NULL make collisions and tombstones frequent.
TEST_F(PtrMapTest, MatchesAnInsertionOrderedModel) {
  // A fixed seed makes the sequence repeatable, so a reported step can be reached again.
  std::mt19937_64 rng(99);
  std::vector<const void *> space;
  // Every seventh index puts i in the high word over a low word of 0x80, so those 28 nonzero
  // indexes share a home slot and step. The others are multiples of 48.
  for (uintptr_t i = 0; i < 200; ++i)
    space.push_back(i == 0 ? nullptr : key(i % 7 == 0 ? ((i << 32) | 0x80) : i * 48));
  std::vector<std::pair<const void *, uintptr_t>> model;
  auto find = [&](const void *k) {
    for (size_t i = 0; i < model.size(); ++i)
      if (model[i].first == k)
        return (ptrdiff_t)i;
    return (ptrdiff_t)-1;
  };
  for (int step = 0; step < 20000; ++step) {
    const void *k = space[rng() % space.size()];
    uintptr_t v = rng();
    // Looked up before the map is touched, so i describes the state the operation starts from and
    // predicts its status. Minus one means absent.
    ptrdiff_t i = find(k);
    // Inserts get two of the four outcomes and removals one, so the map fills up while tombstones
    // keep appearing.
    switch (rng() % 4) {
    case 0:
    case 1:
      ASSERT_EQ(cutils_ptr_map_insert(&map_, k, value(v)), DRV_STATUS_OK);
      if (i >= 0)
        model[i].second = v;
      else
        model.emplace_back(k, v);
      break;
    case 2: {
      void *old;
      ASSERT_EQ(cutils_ptr_map_remove(&map_, k, &old), i >= 0 ? DRV_STATUS_OK : DRV_STATUS_FAILED);
      if (i >= 0) {
        EXPECT_EQ(old, value(model[i].second));
        // Erasing closes the gap and a later insert appends, which is the order the map must show
        // after a removal and reinsertion.
        model.erase(model.begin() + i);
      }
      break;
    }
    default: {
      void *got;
      ASSERT_EQ(cutils_ptr_map_get(&map_, k, &got), i >= 0 ? DRV_STATUS_OK : DRV_STATUS_FAILED);
      EXPECT_EQ(got, i >= 0 ? value(model[i].second) : nullptr);
      EXPECT_EQ(cutils_ptr_map_contains(&map_, k), i >= 0);
    }
    }
    ASSERT_EQ(map_.count, model.size());
    // Walking the whole map is costly next to a single operation, so the order is compared at
    // intervals while the count is checked at each step.
    if (step % 500 == 0) {
      std::vector<const void *> expected;
      for (auto &e : model)
        expected.push_back(e.first);
      ASSERT_EQ(order(), expected) << "at step " << step;
    }
  }
}

} // namespace
