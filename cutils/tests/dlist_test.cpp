// Intrusive lists: every operation's effect on head, tail and the item links.
#include <gtest/gtest.h>

#include <vector>

#include "cutils_dlist.h"

namespace {

// The link sits behind id, so its address differs from the node's and CUTILS_DLIST_CONTAINER has
// to subtract a real offset to get back to the Node.
struct Node {
  int id;
  cutils_dlist_item link;
};

// Follows only the next links from head; expectConsistent pairs it with a walk over prev, since a
// wrong link in one direction would go unnoticed in the other.
std::vector<int> forward(const cutils_dlist &list) {
  std::vector<int> ids;
  for (cutils_dlist_item *p = list.head; p; p = p->next)
    ids.push_back(CUTILS_DLIST_CONTAINER(p, Node, link)->id);
  return ids;
}

// The list read backwards must mirror the forward walk, and the ends must match.
void expectConsistent(const cutils_dlist &list) {
  std::vector<int> back;
  for (cutils_dlist_item *p = list.tail; p; p = p->prev)
    back.push_back(CUTILS_DLIST_CONTAINER(p, Node, link)->id);
  std::vector<int> fwd = forward(list);
  EXPECT_EQ(std::vector<int>(back.rbegin(), back.rend()), fwd);
  // Either both ends are null or neither is; a half-updated empty list fails here.
  EXPECT_EQ(list.head == nullptr, list.tail == nullptr);
  if (list.head)
    EXPECT_EQ(list.head->prev, nullptr);
  if (list.tail)
    EXPECT_EQ(list.tail->next, nullptr);
}

class DlistTest : public ::testing::Test {
protected:
  // The nodes belong to the fixture and the list merely links them, so nothing is allocated or
  // freed. Each test starts with cleared links and an empty list.
  Node n[6] = {{0, {}}, {1, {}}, {2, {}}, {3, {}}, {4, {}}, {5, {}}};
  cutils_dlist list{nullptr, nullptr};
};

TEST_F(DlistTest, SingleItemPushAndPop) {
  cutilsp_dlist_push_back(&list, &n[0].link);
  EXPECT_EQ(list.head, &n[0].link);
  EXPECT_EQ(list.tail, &n[0].link);
  EXPECT_EQ(cutilsp_dlist_pop_front(&list), &n[0].link);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);
  // Popping clears the item's own links too, so it keeps no pointer into the list it left.
  EXPECT_EQ(n[0].link.next, nullptr);
  EXPECT_EQ(n[0].link.prev, nullptr);

  cutilsp_dlist_push_front(&list, &n[1].link);
  EXPECT_EQ(cutilsp_dlist_pop_back(&list), &n[1].link);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);
  // Popping an empty list returns null from either end.
  EXPECT_EQ(cutilsp_dlist_pop_front(&list), nullptr);
  EXPECT_EQ(cutilsp_dlist_pop_back(&list), nullptr);
}

TEST_F(DlistTest, PushesAndInsertsKeepOrder) {
  cutilsp_dlist_push_back(&list, &n[2].link);
  cutilsp_dlist_push_front(&list, &n[0].link);
  cutilsp_dlist_push_back(&list, &n[4].link);
  // The new item comes before the reference item in the argument list. The order grows as 2; 0 2;
  // 0 2 4; 0 1 2 4; 0 1 2 3 4.
  cutilsp_dlist_insert_after(&list, &n[1].link, &n[0].link);
  cutilsp_dlist_insert_before(&list, &n[3].link, &n[4].link);
  EXPECT_EQ(forward(list), (std::vector<int>{0, 1, 2, 3, 4}));
  expectConsistent(list);
  // At the ends, insert before the head and after the tail move head and tail.
  Node first{-1, {}}, last{9, {}};
  cutilsp_dlist_insert_before(&list, &first.link, &n[0].link);
  cutilsp_dlist_insert_after(&list, &last.link, &n[4].link);
  EXPECT_EQ(list.head, &first.link);
  EXPECT_EQ(list.tail, &last.link);
  EXPECT_EQ(forward(list), (std::vector<int>{-1, 0, 1, 2, 3, 4, 9}));
  expectConsistent(list);
}

TEST_F(DlistTest, RemovalsFromEveryPosition) {
  for (int i = 0; i < 5; ++i)
    cutilsp_dlist_push_back(&list, &n[i].link);
  // Head: the next item becomes head with no previous link.
  cutilsp_dlist_remove_item(&list, &n[0].link);
  EXPECT_EQ(list.head, &n[1].link);
  EXPECT_EQ(n[1].link.prev, nullptr);
  EXPECT_EQ(n[0].link.next, nullptr);
  EXPECT_EQ(n[0].link.prev, nullptr);
  // Middle, with the neighbour returned.
  EXPECT_EQ(cutilsp_dlist_remove_and_return_next(&list, &n[2].link), &n[3].link);
  // After 0 and 2 are gone the list is 1 3 4. Removing the tail returns its predecessor 3, which
  // must also become the new tail.
  EXPECT_EQ(cutilsp_dlist_remove_and_return_prev(&list, &n[4].link), &n[3].link);
  EXPECT_EQ(list.tail, &n[3].link);
  EXPECT_EQ(forward(list), (std::vector<int>{1, 3}));
  expectConsistent(list);
  // The tail has no successor, so null is returned here although the list still holds item 1.
  EXPECT_EQ(cutilsp_dlist_remove_and_return_next(&list, &n[3].link), nullptr);
  cutilsp_dlist_remove_item(&list, &n[1].link); // the only item
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);
}

// Membership goes by the item's address; n[2] is never pushed and so is not found even when the
// list has entries.
TEST_F(DlistTest, MemberOf) {
  EXPECT_EQ(cutilsp_dlist_member_of(&list, &n[0].link), 0);
  cutilsp_dlist_push_back(&list, &n[0].link);
  cutilsp_dlist_push_back(&list, &n[1].link);
  EXPECT_EQ(cutilsp_dlist_member_of(&list, &n[1].link), 1);
  EXPECT_EQ(cutilsp_dlist_member_of(&list, &n[2].link), 0);
}

} // namespace
