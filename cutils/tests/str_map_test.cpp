// cutils_str_map: growth, tombstones, insertion order, key bounds, owned copies and failures.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cutils_map.h"
#include "test_heap.h"

using cutils_test::TestHeap;

namespace {

// Checks cutils_str_map, its hash and the counted string helpers, using a TestHeap to observe and
// refuse allocations. The map starts on 32 slots inside its own struct and moves to heap tables
// when tombstones and live entries together fill five eighths of them. The last argument of an
// insert chooses between an owned key copy and the caller's characters, which must then outlive
// the entry. Fixture tests end by terminating the map and requiring an empty heap. A long random
// run compares the map with an insertion-ordered vector.
void *value(uintptr_t v) { return reinterpret_cast<void *>(v); }

class StrMapTest : public ::testing::Test {
protected:
  void SetUp() override { cutils_str_map_init(&map_, &heap_, TestHeap::alloc, TestHeap::release); }
  void TearDown() override {
    // Terminating comes first, since it is what hands back the key copies and a heap table.
    cutils_str_map_term(&map_);
    EXPECT_EQ(heap_.liveBlocks(), 0u) << "the map leaked key copies or tables";
  }

  std::vector<std::string> order() {
    std::vector<std::string> keys;
    cutils_str_map_iter it;
    cutils_str_map_iter_init(&it, &map_);
    // The end is a null pointer in the returned view, not a zero length, so an empty key does not
    // stop the walk. Strings are built from pointer and length because copied keys have no
    // terminator.
    for (cutils_str_view k; (k = cutils_str_map_iter_next(&it, nullptr)).ptr;)
      keys.emplace_back(k.ptr, k.len);
    return keys;
  }
  std::vector<std::string> reverseOrder() {
    std::vector<std::string> keys;
    cutils_str_map_iter it;
    cutils_str_map_iter_init_reverse(&it, &map_);
    for (cutils_str_view k; (k = cutils_str_map_iter_next_reverse(&it, nullptr)).ptr;)
      keys.emplace_back(k.ptr, k.len);
    return keys;
  }
  // The mask is one less than the slot count, so 31 means 32 slots.
  uint32_t slotCount() const { return map_.mask + 1; }

  TestHeap heap_;
  cutils_str_map map_;
};

std::vector<std::string> numberedKeys(int n, const char *prefix = "key") {
  std::vector<std::string> keys;
  for (int i = 0; i < n; ++i)
    keys.push_back(prefix + std::to_string(i));
  return keys;
}

TEST(StrMapHash, IsFnv1aOverTheBytesFromLastToFirst) {
  // Published FNV-1a test vectors, hashed from the reversed text.
  struct {
    const char *reversed;
    uint32_t hash;
  } cases[] = {{"", 0x811c9dc5u}, {"a", 0xe40c292cu}, {"raboof", 0xbf9cf968u}};
  for (auto &c : cases) {
    cutils_str_view view;
    cutils_str_view_from_cstr(c.reversed, &view);
    EXPECT_EQ(cutils_str_map_hash(view), c.hash) << c.reversed;
  }
  // Bytes are taken unsigned.
  const char high[] = "\xff";
  // Sign-extending the byte would turn 0xff into 0xffffffff and change the upper 24 bits as well.
  // The unsigned product wraps modulo 2^32, as the hash does.
  EXPECT_EQ(cutils_str_map_hash({high, 1}), (0x811c9dc5u ^ 0xffu) * 16777619u);
}

TEST_F(StrMapTest, StaysInlineUntilTwentyUsedSlotsThenDoubles) {
  // These keys are inserted without a copy, so the vector has to stay alive and unchanged while
  // the map refers to its characters.
  auto keys = numberedKeys(21);
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(cutils_str_map_insert(&map_, keys[i].c_str(), value(i + 1), false), DRV_STATUS_OK);
  // 20 used slots of 32: 8 * 19 < 160 held for every one of these inserts.
  EXPECT_EQ(slotCount(), 32u);
  // The slots pointer still refers to the array inside the map, so copying the struct bytes
  // elsewhere would leave it pointing at the old one.
  EXPECT_EQ(map_.slots, map_.inline_slots);
  EXPECT_EQ(heap_.allocations(), 0);

  // This insert finds 8 * 20 >= 5 * 32 and grows first.
  ASSERT_EQ(cutils_str_map_insert(&map_, keys[20].c_str(), value(21), false), DRV_STATUS_OK);
  EXPECT_EQ(slotCount(), 64u);
  EXPECT_EQ(heap_.allocations(), 1);
  EXPECT_EQ(heap_.sizeOf(map_.slots), 64 * sizeof(cutils_str_map_slot));
  // The entries have been rehashed into other slots here, so this shows that the links giving the
  // order were rebuilt too.
  EXPECT_EQ(order(), keys);
  for (int i = 0; i < 21; ++i) {
    void *v;
    ASSERT_EQ(cutils_str_map_get(&map_, keys[i].c_str(), &v), DRV_STATUS_OK);
    EXPECT_EQ(v, value(i + 1));
  }

  // The next growth releases the previous heap table.
  for (auto &k : numberedKeys(40, "more"))
    ASSERT_EQ(cutils_str_map_insert(&map_, k.c_str(), nullptr, true), DRV_STATUS_OK);
  // There are now 61 keys. The 64-slot table is full enough at 40 used, as 8 * 40 = 5 * 64, so the
  // 41st key caused the move to 128. At 61 used, 488 is still below 640. The added keys needed
  // copies because their vector was a temporary.
  EXPECT_EQ(slotCount(), 128u);
  EXPECT_GE(heap_.releases(), 1);
}

TEST_F(StrMapTest, TombstonesCountAsUsedAndGrowthDropsThem) {
  auto keys = numberedKeys(20);
  for (auto &k : keys)
    ASSERT_EQ(cutils_str_map_insert(&map_, k.c_str(), nullptr, false), DRV_STATUS_OK);
  for (int i = 0; i < 20; i += 2)
    ASSERT_EQ(cutils_str_map_remove(&map_, keys[i].c_str(), nullptr), DRV_STATUS_OK);
  // Ten removals lower the count to 10 but free no slot for the growth check, which still sees 20.
  EXPECT_EQ(map_.used, 20u);
  EXPECT_EQ(cutils_str_map_count(&map_), 10u);
  EXPECT_EQ(slotCount(), 32u);

  // Used slots, not live entries, trigger the growth; the rehash keeps live entries only.
  ASSERT_EQ(cutils_str_map_insert(&map_, "fresh", nullptr, false), DRV_STATUS_OK);
  EXPECT_EQ(slotCount(), 64u);
  // The new table receives the 10 surviving entries and then the new key. The 10 tombstones stay
  // behind with the old table.
  EXPECT_EQ(map_.used, 11u);
  EXPECT_EQ(cutils_str_map_count(&map_), 11u);
  std::vector<std::string> expected;
  for (int i = 1; i < 20; i += 2)
    expected.push_back(keys[i]);
  expected.push_back("fresh");
  EXPECT_EQ(order(), expected);
  // The removed keys must not come back through the rehash.
  for (int i = 0; i < 20; i += 2)
    EXPECT_FALSE(cutils_str_map_contains(&map_, keys[i].c_str()));
}

TEST_F(StrMapTest, InsertRemoveCyclesEventuallyRehashAtConstantSize) {
  // One live entry, ever-new keys: tombstones accumulate until a growth clears them.
  std::string previous = "k0";
  ASSERT_EQ(cutils_str_map_insert(&map_, previous.c_str(), nullptr, true), DRV_STATUS_OK);
  for (int i = 1; i < 400; ++i) {
    std::string k = "k" + std::to_string(i);
    ASSERT_EQ(cutils_str_map_insert(&map_, k.c_str(), nullptr, true), DRV_STATUS_OK);
    // The new key goes in before the old one is removed, so the map briefly holds two entries and
    // is back to one at the count check.
    ASSERT_EQ(cutils_str_map_remove(&map_, previous.c_str(), nullptr), DRV_STATUS_OK);
    previous = k;
    ASSERT_EQ(cutils_str_map_count(&map_), 1u);
    // An insert goes ahead without growth when 8 * used is below 5 * slots, and adds at most one
    // used slot, hence the extra 8. For 32 slots the limit is 20 used: 160 < 168. Without empty
    // slots, a probe for an absent key would have nothing to stop at.
    ASSERT_LT(8ull * map_.used, 5ull * slotCount() + 8) << "growth did not keep empty slots";
  }
  // The 400 inserts each make one key copy, so a count above 400 needs at least one table on top.
  EXPECT_GT(heap_.allocations(), 400) << "expected key copies plus at least one growth";
  EXPECT_GT(slotCount(), 32u);
  EXPECT_EQ(order(), std::vector<std::string>{previous});
}

TEST_F(StrMapTest, OrderSurvivesRemovalReinsertionAndReplacement) {
  for (const char *k : {"a", "b", "c", "d"})
    ASSERT_EQ(cutils_str_map_insert(&map_, k, nullptr, true), DRV_STATUS_OK);
  // Replacing a present key keeps its place.
  ASSERT_EQ(cutils_str_map_insert(&map_, "b", value(7), true), DRV_STATUS_OK);
  EXPECT_EQ(order(), (std::vector<std::string>{"a", "b", "c", "d"}));
  // Removing and inserting again puts it last.
  ASSERT_EQ(cutils_str_map_remove(&map_, "a", nullptr), DRV_STATUS_OK);
  ASSERT_EQ(cutils_str_map_insert(&map_, "a", nullptr, true), DRV_STATUS_OK);
  EXPECT_EQ(order(), (std::vector<std::string>{"b", "c", "d", "a"}));
  // The backward walk uses the opposite links, so a removal that repaired just one direction would
  // show up here.
  EXPECT_EQ(reverseOrder(), (std::vector<std::string>{"a", "d", "c", "b"}));
  // Head and tail move when their entries go.
  ASSERT_EQ(cutils_str_map_remove(&map_, "b", nullptr), DRV_STATUS_OK);
  ASSERT_EQ(cutils_str_map_remove(&map_, "a", nullptr), DRV_STATUS_OK);
  EXPECT_EQ(order(), (std::vector<std::string>{"c", "d"}));
  EXPECT_EQ(reverseOrder(), (std::vector<std::string>{"d", "c"}));

  void *v = value(1);
  cutils_str_map_iter it;
  cutils_str_map_iter_init(&it, &map_);
  cutils_str_view k = cutils_str_map_iter_next(&it, &v);
  EXPECT_EQ(std::string(k.ptr, k.len), "c");
  k = cutils_str_map_iter_next(&it, &v);
  EXPECT_EQ(std::string(k.ptr, k.len), "d");
  cutils_str_view end = cutils_str_map_iter_next(&it, &v);
  EXPECT_EQ(end.ptr, nullptr);
  EXPECT_EQ(end.len, 0u);
  EXPECT_EQ(v, nullptr);
}

TEST_F(StrMapTest, AbsentKeysGiveStatusThreeAndNull) {
  ASSERT_EQ(cutils_str_map_insert(&map_, "present", value(5), false), DRV_STATUS_OK);
  // A non-null start value makes it visible that a failed lookup writes null.
  void *v = value(1);
  EXPECT_EQ(cutils_str_map_get(&map_, "absent", &v), DRV_STATUS_FAILED);
  EXPECT_EQ(v, nullptr);
  // The variable is set again so that the removal is tested separately from the lookup before it.
  v = value(1);
  EXPECT_EQ(cutils_str_map_remove(&map_, "absent", &v), DRV_STATUS_FAILED);
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(cutils_str_map_remove(&map_, "present", &v), DRV_STATUS_OK);
  EXPECT_EQ(v, value(5));
  // The output pointer may be null on the failure path as well as on success.
  EXPECT_EQ(cutils_str_map_remove(&map_, "present", nullptr), DRV_STATUS_FAILED);
  EXPECT_FALSE(cutils_str_map_contains(&map_, "present"));
}

TEST_F(StrMapTest, KeysAreBoundedAtTenTwentyFourCharacters) {
  // An owned key may have at most 1023 characters. A view is cut at 1024, so at that length the
  // map could not tell a complete key from a truncated one.
  std::string k1023(1023, 'x');
  std::string k1024(1024, 'x');
  EXPECT_EQ(cutils_str_map_insert(&map_, k1023.c_str(), value(1), true), DRV_STATUS_OK);
  EXPECT_EQ(cutils_str_map_insert(&map_, k1024.c_str(), value(2), true), DRV_STATUS_FAILED);
  // The refused key has left no entry behind.
  EXPECT_EQ(cutils_str_map_count(&map_), 1u);

  // Without a copy the map keeps the first 1024 characters: longer keys that differ later are the
  // same key for every lookup.
  std::string a = std::string(1024, 'y') + "tail-a";
  std::string b = std::string(1024, 'y') + "tail-b";
  ASSERT_EQ(cutils_str_map_insert(&map_, a.c_str(), value(3), false), DRV_STATUS_OK);
  void *v;
  EXPECT_EQ(cutils_str_map_get(&map_, b.c_str(), &v), DRV_STATUS_OK);
  EXPECT_EQ(v, value(3));
  EXPECT_TRUE(cutils_str_map_contains(&map_, b.c_str()));
  EXPECT_EQ(cutils_str_map_remove(&map_, b.c_str(), &v), DRV_STATUS_OK);
  EXPECT_FALSE(cutils_str_map_contains(&map_, a.c_str()));
}

TEST_F(StrMapTest, CopiedKeysAreOwnedUnterminatedAndReleased) {
  char key[] = "volatile";
  ASSERT_EQ(cutils_str_map_insert(&map_, key, value(1), true), DRV_STATUS_OK);
  // The one live block is the key copy, since the slots are still inside the map.
  EXPECT_EQ(heap_.liveBlocks(), 1u);
  key[0] = 'V'; // the map's copy does not follow the caller's buffer
  EXPECT_TRUE(cutils_str_map_contains(&map_, "volatile"));
  cutils_str_map_iter it;
  cutils_str_map_iter_init(&it, &map_);
  cutils_str_view k = cutils_str_map_iter_next(&it, nullptr);
  // "volatile" has eight characters, so a ninth byte would mean a terminator had been stored.
  EXPECT_EQ(heap_.sizeOf(const_cast<char *>(k.ptr)), 8u) << "exactly the characters, no NUL";

  // Replacing with a new copy releases the old one; replacing without a copy releases it too.
  ASSERT_EQ(cutils_str_map_insert(&map_, "volatile", value(2), true), DRV_STATUS_OK);
  EXPECT_EQ(heap_.liveBlocks(), 1u);
  // The entry now refers to the string literal, which lives as long as the program, so no owned
  // copy remains.
  ASSERT_EQ(cutils_str_map_insert(&map_, "volatile", value(3), false), DRV_STATUS_OK);
  EXPECT_EQ(heap_.liveBlocks(), 0u);

  ASSERT_EQ(cutils_str_map_insert(&map_, "gone", nullptr, true), DRV_STATUS_OK);
  ASSERT_EQ(cutils_str_map_remove(&map_, "gone", nullptr), DRV_STATUS_OK);
  EXPECT_EQ(heap_.liveBlocks(), 0u);

  ASSERT_EQ(cutils_str_map_insert(&map_, "cleared", nullptr, true), DRV_STATUS_OK);
  // Clearing has to give back the owned keys before forgetting the entries, or their blocks could
  // no longer be reached.
  cutils_str_map_clear(&map_);
  EXPECT_EQ(heap_.liveBlocks(), 0u);
  EXPECT_EQ(cutils_str_map_count(&map_), 0u);
  EXPECT_TRUE(order().empty());
}

TEST_F(StrMapTest, ClearKeepsTheGrownTable) {
  for (auto &k : numberedKeys(30))
    ASSERT_EQ(cutils_str_map_insert(&map_, k.c_str(), nullptr, true), DRV_STATUS_OK);
  // The 21st key caused one growth, and 30 used slots remain below the 40 that would cause the
  // next.
  ASSERT_EQ(slotCount(), 64u);
  cutils_str_map_slot *table = map_.slots;
  cutils_str_map_clear(&map_);
  EXPECT_EQ(slotCount(), 64u);
  EXPECT_EQ(map_.slots, table);
  EXPECT_EQ(map_.used, 0u);
  // Head and tail are slot indexes, so an empty list needs -1: 0 would name a real slot.
  EXPECT_EQ(map_.head, -1);
  EXPECT_EQ(map_.tail, -1);
  ASSERT_EQ(cutils_str_map_insert(&map_, "again", value(9), true), DRV_STATUS_OK);
  EXPECT_EQ(order(), std::vector<std::string>{"again"});
}

TEST_F(StrMapTest, FailedGrowthLeavesTheMapUntouched) {
  // Twenty used slots put the map exactly at its growth limit, so the next insert has to allocate
  // a table first.
  auto keys = numberedKeys(20);
  for (auto &k : keys)
    ASSERT_EQ(cutils_str_map_insert(&map_, k.c_str(), nullptr, false), DRV_STATUS_OK);
  heap_.failNext();
  EXPECT_EQ(cutils_str_map_insert(&map_, "one-too-many", nullptr, false),
            DRV_STATUS_OUT_OF_HOST_MEMORY);
  EXPECT_EQ(slotCount(), 32u);
  EXPECT_EQ(map_.slots, map_.inline_slots);
  EXPECT_EQ(map_.used, 20u);
  EXPECT_EQ(order(), keys);
  // The failed key must not be left half inserted, although the call had begun on its behalf.
  EXPECT_FALSE(cutils_str_map_contains(&map_, "one-too-many"));

  // Growth succeeds, the key copy fails: the grown map keeps the same entries.
  heap_.failFrom(heap_.allocations() + 1);
  EXPECT_EQ(cutils_str_map_insert(&map_, "one-too-many", nullptr, true),
            DRV_STATUS_OUT_OF_HOST_MEMORY);
  // The larger table is kept after the failed copy. Callers may therefore see a new slot count
  // after an error, but not a changed set of entries.
  EXPECT_EQ(slotCount(), 64u);
  EXPECT_EQ(order(), keys);
  heap_.stopFailing();
}

TEST_F(StrMapTest, TheTombstoneTextIsAnOrdinaryKey) {
  ASSERT_EQ(cutils_str_map_insert(&map_, "x", nullptr, false), DRV_STATUS_OK);
  ASSERT_EQ(cutils_str_map_remove(&map_, "x", nullptr), DRV_STATUS_OK); // leaves a tombstone
  // The table holds just the tombstone of "x" here, so a hit would mean that the tombstone had
  // been matched by its text.
  EXPECT_FALSE(cutils_str_map_contains(&map_, "<dummy>"));
  ASSERT_EQ(cutils_str_map_insert(&map_, "<dummy>", value(4), true), DRV_STATUS_OK);
  void *v;
  EXPECT_EQ(cutils_str_map_get(&map_, "<dummy>", &v), DRV_STATUS_OK);
  EXPECT_EQ(v, value(4));
  EXPECT_EQ(cutils_str_map_count(&map_), 1u);
  EXPECT_EQ(cutils_str_map_remove(&map_, "<dummy>", nullptr), DRV_STATUS_OK);
  EXPECT_EQ(cutils_str_map_count(&map_), 0u);
}

// The owned copy of an empty key has zero characters, yet its pointer must not be null, because
// iteration would take that for the end.
TEST_F(StrMapTest, EmptyKeyIsAKey) {
  ASSERT_EQ(cutils_str_map_insert(&map_, "", value(1), true), DRV_STATUS_OK);
  void *v;
  EXPECT_EQ(cutils_str_map_get(&map_, "", &v), DRV_STATUS_OK);
  EXPECT_EQ(v, value(1));
  EXPECT_EQ(order(), std::vector<std::string>{""});
}

// Random operations over a small key space, checked against a plain model of an insertion-ordered
// map; the small space makes removals, reinsertions and tombstone reuse frequent.
TEST_F(StrMapTest, MatchesAnInsertionOrderedModel) {
  std::mt19937 rng(12345);
  // With 300 possible keys and 20,000 steps, each key is picked about 67 times on average.
  std::vector<std::string> space = numberedKeys(300, "m");
  std::vector<std::pair<std::string, uintptr_t>> model;
  // Returns a signed index so that -1 can mean absent, and each branch compares the map's status
  // with it.
  auto find = [&](const std::string &k) {
    for (size_t i = 0; i < model.size(); ++i)
      if (model[i].first == k)
        return (ptrdiff_t)i;
    return (ptrdiff_t)-1;
  };
  for (int step = 0; step < 20000; ++step) {
    const std::string &k = space[rng() % space.size()];
    uintptr_t v = rng();
    switch (rng() % 4) {
    case 0:
    case 1: {
      ASSERT_EQ(cutils_str_map_insert(&map_, k.c_str(), value(v), true), DRV_STATUS_OK);
      // The model is searched after the map has been changed, which is harmless because the model
      // itself is updated below.
      ptrdiff_t i = find(k);
      if (i >= 0)
        model[i].second = v;
      else
        model.emplace_back(k, v);
      break;
    }
    case 2: {
      void *old;
      // The position is taken before the erase, as it gives both the expected status and the
      // expected old value.
      ptrdiff_t i = find(k);
      ASSERT_EQ(cutils_str_map_remove(&map_, k.c_str(), &old),
                i >= 0 ? DRV_STATUS_OK : DRV_STATUS_FAILED);
      if (i >= 0) {
        EXPECT_EQ(old, value(model[i].second));
        model.erase(model.begin() + i);
      }
      break;
    }
    default: {
      void *got;
      ptrdiff_t i = find(k);
      ASSERT_EQ(cutils_str_map_get(&map_, k.c_str(), &got),
                i >= 0 ? DRV_STATUS_OK : DRV_STATUS_FAILED);
      EXPECT_EQ(got, i >= 0 ? value(model[i].second) : nullptr);
    }
    }
    ASSERT_EQ(cutils_str_map_count(&map_), model.size());
    if (step % 500 == 0) {
      std::vector<std::string> expected;
      for (auto &e : model)
        expected.push_back(e.first);
      ASSERT_EQ(order(), expected) << "at step " << step;
    }
  }
  // Each live key owns one block, and a table outside the map adds one more. Anything above that
  // is a leaked copy or an old table.
  EXPECT_EQ(heap_.liveBlocks(), model.size() + (map_.slots != map_.inline_slots ? 1 : 0));
}

// This test keeps its own heap and does not use the fixture, whose teardown would reject the
// blocks deliberately left behind.
TEST(StrMapNoRelease, NeverReleasesWithoutAReleaseCallback) {
  TestHeap heap;
  {
    cutils_str_map map;
    cutils_str_map_init(&map, &heap, TestHeap::alloc, nullptr);
    // Fifty keys take the map from 32 to 64 and then 128 slots, so old tables, the removed key and
    // the final termination all give it something to release.
    for (auto &k : numberedKeys(50))
      ASSERT_EQ(cutils_str_map_insert(&map, k.c_str(), nullptr, true), DRV_STATUS_OK);
    ASSERT_EQ(cutils_str_map_remove(&map, "key3", nullptr), DRV_STATUS_OK);
    cutils_str_map_term(&map);
  }
  EXPECT_EQ(heap.releases(), 0);
  EXPECT_EQ(heap.liveBlocks(), (size_t)heap.allocations()); // the heap frees them at the end
}

TEST(StrCounted, CompareAndPrefix) {
  struct {
    const char *a, *b;
    int compare; // sign
    // Zero means that b is a prefix of a. A text shorter than the prefix gives a negative result
    // whatever its characters: "b" against "abc" is -1 here, although the plain comparison gives
    // 1.
    int prefix;  // sign
  } cases[] = {
      {"abc", "abc", 0, 0},  {"abc", "abd", -1, -1}, {"abd", "abc", 1, 1},
      {"ab", "abc", -1, -1}, {"abc", "ab", 1, 0},    {"", "", 0, 0},
      {"b", "abc", 1, -1},   {"abcd", "", 1, 0},
  };
  // Reduces a result to -1, 0 or 1, so the table relies on the sign and not on the size of the
  // number.
  auto sign = [](int x) { return (x > 0) - (x < 0); };
  for (auto &c : cases) {
    uint32_t la = (uint32_t)strlen(c.a), lb = (uint32_t)strlen(c.b);
    EXPECT_EQ(sign(cutils_str_compare_counted(c.a, la, c.b, lb)), c.compare) << c.a << " " << c.b;
    EXPECT_EQ(sign(cutils_str_has_prefix_counted(c.a, la, c.b, lb)), c.prefix) << c.a << " " << c.b;
  }
  // Counted strings need no terminator.
  EXPECT_EQ(cutils_str_compare_counted("abcX", 3, "abcY", 3), 0);
  // A view of a longer string stops at 1024 characters, the limit that makes the long uncopied
  // keys above equal.
  cutils_str_view view;
  std::string longer(2000, 'z');
  cutils_str_view_from_cstr(longer.c_str(), &view);
  EXPECT_EQ(view.len, 1024u);
}

} // namespace
