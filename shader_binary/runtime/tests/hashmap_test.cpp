// Hash map with caller-supplied hashing and equality.
#include <vector>

#include <gtest/gtest.h>

#include "cmpbe_dict.h"
#include "cmpbe_hashmap.h"
#include "test_allocator.h"

using cmpbe_test::PoolFixture;
using cmpbe_test::TestAllocator;

namespace {

// Keys are ints compared by value; the hash keeps only the value's low bits so that collisions are common.
int equalCalls = 0;
// Counting the calls lets a test prove that a lookup was settled without comparing keys.
int intEqual(const void *key, const void *stored) {
  ++equalCalls;
  return *static_cast<const int *>(key) == *static_cast<const int *>(stored);
}
// With just four hash values, keys such as 1, 5 and 9 all start probing at the same slot.
uint32_t intHash(const void *key) { return uint32_t(*static_cast<const int *>(key)) % 4; }
int neverEqual(const void *, const void *) { return 0; }

TEST(CmpbeHashmapTest, CallbacksDecideKeyEquality) {
  PoolFixture f;
  cmpbe_hashmap map;
  ASSERT_EQ(cmpbe_hashmap_init(&map, &f.pool, intEqual, intHash, 16), 1);
  EXPECT_EQ(map.mask, 15u);
  int k1 = 1, k1Again = 1, k5 = 5, k9 = 9;
  // The chars stay unset because their addresses alone serve as values.
  char v1, v5;
  ASSERT_EQ(cmpbe_hashmap_insert(&map, &k1, &v1), 1);
  ASSERT_EQ(cmpbe_hashmap_insert(&map, &k5, &v5), 1); // same hash as 1, different key
  EXPECT_EQ(cmpbe_hashmap_lookup(&map, &k1Again), &v1);
  EXPECT_EQ(cmpbe_hashmap_lookup(&map, &k5), &v5);
  // Key 9 has the same hash as both stored keys, so it is ruled out by comparison, not by hash.
  EXPECT_EQ(cmpbe_hashmap_contains(&map, &k9), 0);
  EXPECT_EQ(cmpbe_hashmap_size(&map), 2u);

  ASSERT_EQ(cmpbe_hashmap_insert(&map, &k1Again, &v5), 1);
  EXPECT_EQ(cmpbe_hashmap_size(&map), 2u) << "replacing keeps the count";
  EXPECT_EQ(cmpbe_hashmap_lookup(&map, &k1), &v5);

  // No pointer shortcut: an equality callback that never agrees finds nothing, not even the same pointer.
  cmpbe_hashmap strict;
  ASSERT_EQ(cmpbe_hashmap_init(&strict, &f.pool, neverEqual, intHash, 8), 1);
  cmpbe_hashmap_insert(&strict, &k1, &v1);
  EXPECT_EQ(cmpbe_hashmap_lookup(&strict, &k1), nullptr);
  EXPECT_EQ(cmpbe_hashmap_remove(&strict, &k1), 0);

  // The callback is consulted only when the stored hash equals the key's.
  equalCalls = 0;
  int k2 = 2;
  // Key 1 sits in slot 1 and pushed key 5 on to slot 2, which is the home slot of key 2. The probe
  // therefore meets key 5 there, sees a different stored hash and moves on without calling back.
  EXPECT_EQ(cmpbe_hashmap_lookup(&map, &k2), nullptr);
  EXPECT_EQ(equalCalls, 0);
}

TEST(CmpbeHashmapTest, RemoveClearAndGrowth) {
  PoolFixture f;
  cmpbe_hashmap map;
  ASSERT_EQ(cmpbe_hashmap_init(&map, &f.pool, intEqual, intHash, 8), 1);
  std::vector<int> keys = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  for (size_t i = 0; i < keys.size(); ++i) {
    ASSERT_EQ(cmpbe_hashmap_insert(&map, &keys[i], &keys[i]), 1);
    // The limit is again fill x 8 = slots x 5: the 5th insert fills 8 slots to that point and the
    // 10th does so for 16.
    uint32_t expectedSlots = i + 1 < 5 ? 8 : i + 1 < 10 ? 16 : 32;
    EXPECT_EQ(map.mask + 1, expectedSlots) << "after insert " << i + 1;
  }
  for (int &key : keys)
    EXPECT_EQ(cmpbe_hashmap_lookup(&map, &key), &key);

  EXPECT_EQ(cmpbe_hashmap_remove(&map, &keys[3]), 1);
  EXPECT_EQ(cmpbe_hashmap_remove(&map, &keys[3]), 0);
  EXPECT_EQ(map.live, 11u);
  // The tombstone still counts towards fill.
  EXPECT_EQ(map.fill, 12u);
  // Keys 3 and 7 share home slot 3. Key 7 was pushed on to slot 7, so its probe begins at the slot
  // just vacated and would miss it if removal left that slot empty.
  EXPECT_EQ(cmpbe_hashmap_lookup(&map, &keys[7]), &keys[7]) << "probes pass the tombstone";

  cmpbe_hashmap_clear(&map);
  EXPECT_EQ(cmpbe_hashmap_size(&map), 0u);
  EXPECT_EQ(map.fill, 0u);
  // Clearing keeps the grown size of 32 slots.
  EXPECT_EQ(map.mask, 31u);
  EXPECT_EQ(cmpbe_hashmap_lookup(&map, &keys[0]), nullptr);
}

TEST(CmpbeHashmapTest, FailedGrowthKeepsEntries) {
  PoolFixture f(256);
  cmpbe_hashmap map;
  ASSERT_EQ(cmpbe_hashmap_init(&map, &f.pool, intEqual, intHash, 8), 1);
  std::vector<int> keys = {0, 1, 2, 3, 4};
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(cmpbe_hashmap_insert(&map, &keys[i], &keys[i]), 1);
  TestAllocator::failAfter = 0;
  // The 5th entry reaches the limit and growth fails. The entry is stored all the same, as the
  // loop below confirms, so 0 does not mean it was lost.
  EXPECT_EQ(cmpbe_hashmap_insert(&map, &keys[4], &keys[4]), 0);
  EXPECT_EQ(map.mask, 7u);
  for (int &key : keys)
    EXPECT_EQ(cmpbe_hashmap_lookup(&map, &key), &key);
  EXPECT_EQ(cmpbe_hashmap_insert(&map, nullptr, nullptr), 0) << "null is the empty-slot marker";
}

} // namespace
