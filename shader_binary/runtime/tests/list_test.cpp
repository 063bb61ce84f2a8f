// Singly linked lists: linking through link slots, searching, removal and the stable merge sort.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmpbe_list.h"
#include "test_allocator.h"

using cmpbe_test::PoolFixture;

namespace {

// A record of the caller's own type with a leading next pointer.
struct Item {
  // Has to stay the first field: the list functions receive bare node pointers and no offset, so
  // they can only find the link at the start of the node.
  Item *next;
  int key;
  int order; // position in the input, to observe stability
};

// Records each key's input position in order, which is what the tests compare after a list
// operation; equal keys could not be told apart otherwise.
std::vector<Item> makeItems(const std::vector<int> &keys) {
  std::vector<Item> items(keys.size());
  for (size_t i = 0; i < keys.size(); ++i)
    items[i] = Item{nullptr, keys[i], int(i)};
  return items;
}

// The nodes live inside the vector, so the vector must outlive the returned list and must not be
// resized while the list is in use.
Item *linkAll(std::vector<Item> &items) {
  Item *list = nullptr;
  for (Item &item : items)
    cmpbe_list_append(&list, &item);
  return list;
}

std::vector<int> orders(const Item *list) {
  std::vector<int> out;
  for (; list != nullptr; list = list->next)
    out.push_back(list->order);
  return out;
}

// Shared by every sort that uses byKey, so a test that reads it has to set it to zero first.
int calls = 0;
int byKey(const void *a, const void *b) {
  ++calls;
  // Only the sign matters to the sort. The subtraction needs a difference that fits an int, which
  // holds for the keys sorted here, all between 0 and 49.
  return static_cast<const Item *>(a)->key - static_cast<const Item *>(b)->key;
}
int alwaysEqual(const void *, const void *) { return 0; }
int isOdd(void *node) { return static_cast<Item *>(node)->key % 2 != 0; }

TEST(CmpbeListTest, NodeNewAppendPushPop) {
  PoolFixture f(256);
  Item *list = nullptr;
  auto *a = static_cast<Item *>(cmpbe_list_node_new(&f.pool, sizeof(Item)));
  auto *b = static_cast<Item *>(cmpbe_list_node_new(&f.pool, sizeof(Item)));
  auto *c = static_cast<Item *>(cmpbe_list_node_new(&f.pool, sizeof(Item)));
  ASSERT_TRUE(a && b && c);
  // The caller never sets these fields; a new node has to arrive zeroed so that it can serve as
  // the tail of a list at once.
  EXPECT_EQ(a->next, nullptr);
  EXPECT_EQ(a->key, 0);
  a->order = 0, b->order = 1, c->order = 2;

  cmpbe_list_append(&list, b);
  EXPECT_EQ(list, b) << "append to an empty list writes the slot itself";
  cmpbe_list_append(&list, c);
  cmpbe_list_push_front(&list, a);
  EXPECT_EQ(orders(list), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(cmpbe_list_length(list), 3u);

  cmpbe_list_pop_front(&list);
  EXPECT_EQ(orders(list), (std::vector<int>{1, 2}));
  cmpbe_list_pop_front(&list);
  cmpbe_list_pop_front(&list);
  EXPECT_EQ(list, nullptr);
  cmpbe_list_pop_front(&list); // nothing on an empty list
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(cmpbe_list_length(nullptr), 0u);
}

TEST(CmpbeListTest, FindLinkReverseAndRemoveIf) {
  std::vector<Item> items = makeItems({1, 2, 3, 4, 5});
  Item *list = linkAll(items);

  // The result is the address of the slot that points at the node, either the head variable or the
  // predecessor's next, so a caller can unlink or insert by writing through it.
  EXPECT_EQ(cmpbe_list_find_link(&list, &items[0]), static_cast<void *>(&list));
  EXPECT_EQ(cmpbe_list_find_link(&list, &items[3]), static_cast<void *>(&items[2].next));
  // Searching for null finds the slot that ends the list, which is the place where an append would
  // write. On an empty list that slot is the head variable itself.
  EXPECT_EQ(cmpbe_list_find_link(&list, nullptr), static_cast<void *>(&items[4].next));
  Item stranger{nullptr, 9, 9};
  // Null means the node is not in the list, which differs from finding the terminating slot.
  EXPECT_EQ(cmpbe_list_find_link(&list, &stranger), nullptr);
  Item *empty = nullptr;
  EXPECT_EQ(cmpbe_list_find_link(&empty, nullptr), static_cast<void *>(&empty));

  // The old head becomes the tail, so the returned pointer must replace it; keeping the old one
  // would leave a list of one node.
  list = static_cast<Item *>(cmpbe_list_reverse(list));
  EXPECT_EQ(orders(list), (std::vector<int>{4, 3, 2, 1, 0}));
  EXPECT_EQ(cmpbe_list_reverse(nullptr), nullptr);

  // The keys now run 5, 4, 3, 2, 1, so the removal hits the head, a middle node and the tail. Keys
  // 4 and 2 remain, at input positions 3 and 1.
  cmpbe_list_remove_if(&list, isOdd);
  EXPECT_EQ(orders(list), (std::vector<int>{3, 1}));
  cmpbe_list_remove_if(&list, isOdd);
  EXPECT_EQ(orders(list), (std::vector<int>{3, 1}));
}

TEST(CmpbeListTest, SortIsStableAndOrdersByComparator) {
  struct Case {
    std::vector<int> keys;
    std::vector<int> expectedOrders;
  };
  // expectedOrders holds input positions in sorted order. For keys 2, 1, 2, 1, 2 the ones at 1 and
  // 3 come first, then the twos at 0, 2 and 4, each group in its input order.
  const Case cases[] = {
      {{}, {}},
      {{7}, {0}},
      {{2, 1}, {1, 0}},
      {{1, 1}, {0, 1}},
      {{3, 2, 1}, {2, 1, 0}},
      {{2, 1, 2, 1, 2}, {1, 3, 0, 2, 4}},
      {{5, 4, 3, 2, 1, 0, 9, 8}, {5, 4, 3, 2, 1, 0, 7, 6}},
      {{1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6}},
  };
  for (const Case &c : cases) {
    std::vector<Item> items = makeItems(c.keys);
    Item *sorted = static_cast<Item *>(cmpbe_list_sort(linkAll(items), byKey));
    EXPECT_EQ(orders(sorted), c.expectedOrders) << "input of " << c.keys.size();
  }

  // A comparator that never decides leaves the order alone.
  std::vector<Item> items = makeItems({9, 3, 7, 1, 5, 2});
  Item *same = static_cast<Item *>(cmpbe_list_sort(linkAll(items), alwaysEqual));
  EXPECT_EQ(orders(same), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(CmpbeListTest, SortOfThreeSortsTwoAndOneThenMerges) {
  // 3 nodes: the first two are sorted as a pair (one call), then merged with the third.
  std::vector<Item> items = makeItems({2, 3, 1});
  // Other sorts in the same process may already have raised the counter.
  calls = 0;
  Item *sorted = static_cast<Item *>(cmpbe_list_sort(linkAll(items), byKey));
  EXPECT_EQ(orders(sorted), (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(calls, 2); // the pair, then 2 vs 1 in the merge, after which the rest is appended
}

TEST(CmpbeListTest, SortOfLargeListMatchesStableSort) {
  std::vector<int> keys;
  uint32_t seed = 12345;
  for (int i = 0; i < 1000; ++i) {
    // A fixed seed and wrapping unsigned arithmetic give the same keys on every run. The upper
    // bits are used because the low bits of such a generator repeat quickly.
    seed = seed * 1103515245u + 12345u;
    // With 1000 nodes and at most 50 different keys there are many ties, so a sort that is not
    // stable would show up in the orders.
    keys.push_back(int((seed >> 16) % 50));
  }
  std::vector<Item> items = makeItems(keys);
  Item *sorted = static_cast<Item *>(cmpbe_list_sort(linkAll(items), byKey));
  // Built afresh from the keys because the list sort has rewritten the next pointers in items;
  // std::stable_sort then moves whole records and carries order along.
  std::vector<Item> expected = makeItems(keys);
  std::stable_sort(expected.begin(), expected.end(), [](const Item &a, const Item &b) { return a.key < b.key; });
  std::vector<int> expectedOrders;
  for (const Item &item : expected)
    expectedOrders.push_back(item.order);
  EXPECT_EQ(orders(sorted), expectedOrders);
}

} // namespace
