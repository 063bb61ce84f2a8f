// String-keyed dictionary: key identity rules, tombstones, growth and its failure, iteration.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmpbe_dict.h"
#include "test_allocator.h"

using cmpbe_test::PoolFixture;
using cmpbe_test::TestAllocator;

namespace {

// Exercises the string-keyed dictionary through its calls and through its mask, fill, live and
// slots fields, because slot reuse and growth do not show in lookups. A key is a pointer with a
// length: zero or more means comparison by bytes, negative means comparison by address. The
// dictionary holds on to the caller's key pointers, so the strings behind them must stay in place
// while entries are in use. Forced allocator failures show what an insert's return value of 0 does
// and does not mean.
int32_t len(const std::string &s) { return int32_t(s.size()); }

// The vector is complete before a test takes pointers from it. Adding strings later could
// reallocate it and move short strings, leaving the dictionary with stale key pointers.
std::vector<std::string> numberedKeys(int count) {
  std::vector<std::string> keys;
  for (int i = 0; i < count; ++i)
    keys.push_back("key" + std::to_string(i));
  return keys;
}

TEST(CmpbeDictTest, HashFollowsTheDocumentedRecurrence) {
  EXPECT_EQ(cmpbe_dict_hash("", 0), 1337u);
  // A negative length gives the bare start value, whatever the text.
  EXPECT_EQ(cmpbe_dict_hash("whatever", -1), 1337u);
  EXPECT_EQ(cmpbe_dict_hash("a", 1), 1337u * 5 + 'a');
  EXPECT_EQ(cmpbe_dict_hash("\xff", 1), 1337u * 5 + 255) << "bytes are unsigned";
  // The expected value is built in uint32_t, whose own wraparound supplies the modulo.
  uint32_t h = 1337;
  for (char c : std::string(40, 'z'))
    h = h * 5 + uint8_t(c);
  EXPECT_EQ(cmpbe_dict_hash(std::string(40, 'z').c_str(), 40), h) << "wraps modulo 2^32";
}

TEST(CmpbeDictTest, KeysMatchByBytesIdentityKeysByPointer) {
  PoolFixture f;
  cmpbe_dict *dict = cmpbe_dict_new(&f.pool);
  ASSERT_NE(dict, nullptr);
  // The mask is the slot count minus one, so a new dictionary has 32 slots.
  EXPECT_EQ(dict->mask, 31u);

  // Two string objects keep the same text at different addresses, so the lookup through b succeeds
  // only if bytes are compared.
  std::string a = "sampler", b = "sampler";
  int one = 1, two = 2, three = 3;
  ASSERT_EQ(cmpbe_dict_insert(dict, a.c_str(), len(a), &one), 1);
  EXPECT_EQ(cmpbe_dict_lookup(dict, b.c_str(), len(b)), &one) << "same bytes at another address";
  EXPECT_EQ(cmpbe_dict_lookup(dict, "sample", 6), nullptr);

  // Identity keys: found only through their own pointer, never by bytes.
  std::string idA = "ident", idB = "ident";
  ASSERT_EQ(cmpbe_dict_insert(dict, idA.c_str(), -1, &two), 1);
  EXPECT_EQ(cmpbe_dict_lookup(dict, idA.c_str(), -1), &two);
  EXPECT_EQ(cmpbe_dict_lookup(dict, idB.c_str(), -1), nullptr);
  EXPECT_EQ(cmpbe_dict_lookup(dict, idA.c_str(), len(idA)), nullptr) << "counted key at the identity's address";

  // An identity key and the empty counted key share the hash 1337 but are different keys.
  ASSERT_EQ(cmpbe_dict_insert(dict, "", 0, &three), 1);
  // This lookup has the same hash as two stored entries, the identity key at idA and the empty
  // counted key, and must match neither.
  EXPECT_EQ(cmpbe_dict_lookup(dict, idB.c_str(), -1), nullptr);
  EXPECT_EQ(cmpbe_dict_lookup(dict, "x", 0), &three) << "any empty counted key";
  EXPECT_EQ(cmpbe_dict_size(dict), 3u);

  // A key spelled like the tombstone text is an ordinary key.
  ASSERT_EQ(cmpbe_dict_insert(dict, "<dummy>", 7, &one), 1);
  EXPECT_EQ(cmpbe_dict_lookup(dict, std::string("<dummy>").c_str(), 7), &one);
}

TEST(CmpbeDictTest, InsertReplacesAbsentAndNullValuesReadAsNull) {
  PoolFixture f;
  cmpbe_dict dict;
  ASSERT_EQ(cmpbe_dict_init(&dict, &f.pool), 1);
  int one = 1, two = 2;
  std::string first = "x", second = "x";
  cmpbe_dict_insert(&dict, first.c_str(), 1, &one);
  cmpbe_dict_insert(&dict, second.c_str(), 1, &two);
  EXPECT_EQ(cmpbe_dict_size(&dict), 1u);
  // The second insert overwrote the first one's slot and took no new one.
  EXPECT_EQ(dict.fill, 1u);
  EXPECT_EQ(cmpbe_dict_lookup(&dict, "x", 1), &two);

  cmpbe_dict_iter iter;
  cmpbe_dict_iter_init(&iter, &dict);
  void *value = nullptr;
  cmpbe_string key = cmpbe_dict_iter_next(&iter, &value);
  // Replacing an entry swaps the key pointer as well as the value, so from here on it is the
  // second string that must stay alive.
  EXPECT_EQ(key.ptr, second.c_str()) << "the dictionary keeps the new key pointer";

  EXPECT_EQ(cmpbe_dict_lookup(&dict, "absent", 6), nullptr);
  EXPECT_EQ(cmpbe_dict_contains(&dict, "absent", 6), 0);
  // A stored null value looks like a missing key to lookup; contains tells the two apart.
  cmpbe_dict_insert(&dict, "null", 4, nullptr);
  EXPECT_EQ(cmpbe_dict_lookup(&dict, "null", 4), nullptr);
  EXPECT_EQ(cmpbe_dict_contains(&dict, "null", 4), 1);
}

TEST(CmpbeDictTest, RemoveLeavesTombstoneThatSameHomeSlotReuses) {
  PoolFixture f;
  cmpbe_dict dict;
  ASSERT_EQ(cmpbe_dict_init(&dict, &f.pool), 1);
  // Find a second key with the home slot of "alpha".
  uint32_t home = cmpbe_dict_hash("alpha", 5) & dict.mask;
  std::string other;
  // Tries k0, k1 and so on until one lands in the same home slot. The mask used here stays valid,
  // as one entry is far from causing growth.
  for (int i = 0; other.empty(); ++i) {
    std::string candidate = "k" + std::to_string(i);
    if ((cmpbe_dict_hash(candidate.c_str(), len(candidate)) & dict.mask) == home)
      other = candidate;
  }
  int v = 0;
  cmpbe_dict_insert(&dict, "alpha", 5, &v);
  EXPECT_EQ(cmpbe_dict_remove(&dict, "alpha", 5), 1);
  EXPECT_EQ(cmpbe_dict_remove(&dict, "alpha", 5), 0) << "a tombstone is never found";
  EXPECT_EQ(dict.live, 0u);
  // Fill counts tombstones as well as live entries, so removal lowers live alone.
  EXPECT_EQ(dict.fill, 1u);
  // In an otherwise empty table the key sits in its home slot, which allows the slot to be checked
  // directly.
  EXPECT_EQ(dict.slots[home].key, cmpbe_dict_dummy_key);
  EXPECT_EQ(dict.slots[home].hash, 0u);

  // The probe meets the tombstone first and then an empty slot; it offers the tombstone for the
  // new entry, so fill stays at 1.
  cmpbe_dict_insert(&dict, other.c_str(), len(other), &v);
  EXPECT_EQ(dict.live, 1u);
  EXPECT_EQ(dict.fill, 1u) << "the tombstone was reused";
  EXPECT_EQ(dict.slots[home].key, other.c_str());
  EXPECT_EQ(cmpbe_dict_lookup(&dict, "alpha", 5), nullptr);
}

TEST(CmpbeDictTest, GrowsAtFiveEighthsLoadAndKeepsEveryEntry) {
  PoolFixture f;
  cmpbe_dict dict;
  ASSERT_EQ(cmpbe_dict_init(&dict, &f.pool), 1);
  std::vector<std::string> keys = numberedKeys(40);
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(cmpbe_dict_insert(&dict, keys[i].c_str(), len(keys[i]), &keys[i]), 1);
    // Growth comes when fill x 8 reaches slots x 5: 20 x 8 = 32 x 5 and 40 x 8 = 64 x 5, so the
    // 20th and the 40th insert double the table.
    uint32_t expectedSlots = i + 1 < 20 ? 32 : i + 1 < 40 ? 64 : 128;
    EXPECT_EQ(dict.mask + 1, expectedSlots) << "after insert " << i + 1;
  }
  EXPECT_EQ(dict.live, 40u);
  EXPECT_EQ(dict.fill, 40u);
  for (const std::string &key : keys)
    EXPECT_EQ(cmpbe_dict_lookup(&dict, key.c_str(), len(key)), &key);

  // Tombstones count towards the load and are dropped by growth.
  cmpbe_dict small;
  ASSERT_EQ(cmpbe_dict_init(&small, &f.pool), 1);
  // Nineteen entries stay one short of the limit. Removing ten then leaves 9 live entries and 10
  // tombstones, with fill still 19.
  for (int i = 0; i < 19; ++i)
    cmpbe_dict_insert(&small, keys[i].c_str(), len(keys[i]), nullptr);
  for (int i = 0; i < 10; ++i)
    cmpbe_dict_remove(&small, keys[i].c_str(), len(keys[i]));
  EXPECT_EQ(small.fill, 19u);
  uint32_t live = 9;
  // How many inserts this takes depends on where the keys land: one that reuses a tombstone leaves
  // fill at 19, while the first to take an empty slot makes it 20 and triggers growth.
  for (int i = 20; small.mask == 31; ++i) {
    ASSERT_LT(i, 40);
    // Taken before the insert because growth resets fill to the number of live entries.
    uint32_t fillBefore = small.fill;
    cmpbe_dict_insert(&small, keys[i].c_str(), len(keys[i]), nullptr);
    ++live;
    if (small.mask == 31)
      continue;
    EXPECT_EQ(fillBefore, 19u) << "grew when fill reached 20";
  }
  EXPECT_EQ(small.live, live);
  EXPECT_EQ(small.fill, live) << "no tombstones after growth";
}

TEST(CmpbeDictTest, FailedGrowthStoresEntryAndStaysUsable) {
  PoolFixture f(2048);
  cmpbe_dict dict;
  ASSERT_EQ(cmpbe_dict_init(&dict, &f.pool), 1);
  std::vector<std::string> keys = numberedKeys(40);
  for (int i = 0; i < 19; ++i)
    ASSERT_EQ(cmpbe_dict_insert(&dict, keys[i].c_str(), len(keys[i]), &keys[i]), 1);
  // From here on the pool cannot get new memory, so the doubling due at the 20th entry fails.
  TestAllocator::failAfter = 0;
  // The 0 reports the failed growth; the entry itself is stored, as the lookup below shows.
  EXPECT_EQ(cmpbe_dict_insert(&dict, keys[19].c_str(), len(keys[19]), &keys[19]), 0);
  EXPECT_EQ(dict.mask, 31u);
  EXPECT_EQ(cmpbe_dict_lookup(&dict, keys[19].c_str(), len(keys[19])), &keys[19]);

  // The table can fill up completely; then an insert stores nothing and probes still end.
  for (int i = 20; i < 32; ++i)
    EXPECT_EQ(cmpbe_dict_insert(&dict, keys[i].c_str(), len(keys[i]), &keys[i]), 0);
  EXPECT_EQ(dict.fill, 32u);
  // With 32 of 32 slots live, the probe finds neither an empty slot nor a tombstone, so this 0
  // means that nothing was stored. A caller needs a lookup to tell the two cases apart.
  EXPECT_EQ(cmpbe_dict_insert(&dict, keys[32].c_str(), len(keys[32]), &keys[32]), 0);
  EXPECT_EQ(cmpbe_dict_lookup(&dict, keys[32].c_str(), len(keys[32])), nullptr);
  EXPECT_EQ(cmpbe_dict_size(&dict), 32u);
  for (int i = 0; i < 32; ++i)
    EXPECT_EQ(cmpbe_dict_lookup(&dict, keys[i].c_str(), len(keys[i])), &keys[i]);
  // Removing makes room again, through the tombstone.
  EXPECT_EQ(cmpbe_dict_remove(&dict, keys[3].c_str(), len(keys[3])), 1);
  // The entry goes into the tombstone, but fill is still 32, so growth is tried and fails again,
  // and the result stays 0.
  EXPECT_EQ(cmpbe_dict_insert(&dict, keys[32].c_str(), len(keys[32]), &keys[32]), 0);
  EXPECT_EQ(cmpbe_dict_lookup(&dict, keys[32].c_str(), len(keys[32])), &keys[32]);
}

TEST(CmpbeDictTest, NewFailsWhenPoolFails) {
  PoolFixture f(64);
  TestAllocator::failAfter = 0;
  EXPECT_EQ(cmpbe_dict_new(&f.pool), nullptr);
  cmpbe_dict dict;
  // Failure shows as 0 here and as a null pointer from cmpbe_dict_new.
  EXPECT_EQ(cmpbe_dict_init(&dict, &f.pool), 0);
}

TEST(CmpbeDictTest, IterationVisitsLiveSlotsInSlotOrderAndClearEmpties) {
  PoolFixture f;
  cmpbe_dict dict;
  ASSERT_EQ(cmpbe_dict_init(&dict, &f.pool), 1);
  std::vector<std::string> keys = numberedKeys(12);
  // Each value is the address of its own key string, so the loop below can check that key and
  // value come from the same slot.
  for (const std::string &key : keys)
    cmpbe_dict_insert(&dict, key.c_str(), len(key), const_cast<std::string *>(&key));
  cmpbe_dict_remove(&dict, keys[5].c_str(), len(keys[5]));

  cmpbe_dict_iter iter;
  cmpbe_dict_iter_init(&iter, &dict);
  std::set<std::string> seen;
  // Starts below slot 0 so that the first visited slot passes the strict comparison.
  int64_t lastSlot = -1;
  for (;;) {
    // A non-null start value shows that the final call really writes null.
    void *value = &lastSlot;
    cmpbe_string key = cmpbe_dict_iter_next(&iter, &value);
    if (key.ptr == nullptr) {
      EXPECT_EQ(key.len, 0);
      EXPECT_EQ(value, nullptr);
      break;
    }
    // The iterator's index already points one past the slot just returned, hence the minus one.
    EXPECT_GT(int64_t(iter.index) - 1, lastSlot);
    lastSlot = int64_t(iter.index) - 1;
    EXPECT_EQ(static_cast<std::string *>(value)->c_str(), key.ptr);
    seen.insert(std::string(key.ptr, size_t(key.len)));
  }
  // Twelve keys less the removed one, whose tombstone the iterator has to skip.
  EXPECT_EQ(seen.size(), 11u);
  EXPECT_EQ(seen.count(keys[5]), 0u);
  EXPECT_EQ(cmpbe_dict_iter_next(&iter, nullptr).ptr, nullptr) << "stays at the end";

  EXPECT_EQ(cmpbe_dict_clear(&dict), 1);
  EXPECT_EQ(cmpbe_dict_size(&dict), 0u);
  EXPECT_EQ(dict.fill, 0u);
  // Clearing leaves the table at 32 slots.
  EXPECT_EQ(dict.mask, 31u);
  EXPECT_EQ(cmpbe_dict_lookup(&dict, keys[0].c_str(), len(keys[0])), nullptr);
}

} // namespace
