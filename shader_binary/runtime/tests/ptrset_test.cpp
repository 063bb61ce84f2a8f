// Pointer set: insertion-ordered iteration both ways and set algebra.
#include <vector>

#include <gtest/gtest.h>

#include "cmpbe_ptrset.h"
#include "test_allocator.h"

using cmpbe_test::PoolFixture;
using cmpbe_test::TestAllocator;

namespace {

// Reads a set back into a vector through its forward or reverse iterator, so the tests can compare
// both membership and order. Iteration ends at a null pointer, which is why null cannot be a
// member. Order is that of first insertion; equality and the subset test ignore it, while adding
// one set to another follows the source's order. Insertions report 1 or 0, and the last test
// checks the 0 when the pool cannot supply memory.
std::vector<void *> members(const cmpbe_ptrset *set, bool reverse = false) {
  std::vector<void *> out;
  cmpbe_ptrset_iter iter;
  if (reverse) {
    cmpbe_ptrset_iter_init_reverse(&iter, set);
    for (void *p = cmpbe_ptrset_iter_next_reverse(&iter); p != nullptr; p = cmpbe_ptrset_iter_next_reverse(&iter))
      out.push_back(p);
  } else {
    cmpbe_ptrset_iter_init(&iter, set);
    for (void *p = cmpbe_ptrset_iter_next(&iter); p != nullptr; p = cmpbe_ptrset_iter_next(&iter))
      out.push_back(p);
  }
  return out;
}

TEST(CmpbePtrsetTest, IteratesInInsertionOrderBothWays) {
  PoolFixture f;
  cmpbe_ptrset *set = cmpbe_ptrset_new(&f.pool);
  ASSERT_NE(set, nullptr);
  int p, q, r;
  EXPECT_EQ(members(set), std::vector<void *>{});
  ASSERT_EQ(cmpbe_ptrset_insert(set, &p), 1);
  ASSERT_EQ(cmpbe_ptrset_insert(set, &q), 1);
  ASSERT_EQ(cmpbe_ptrset_insert(set, &r), 1);
  // Inserting a present member succeeds but neither adds a second entry nor moves it to the end.
  ASSERT_EQ(cmpbe_ptrset_insert(set, &q), 1);
  EXPECT_EQ(cmpbe_ptrset_size(set), 3u);
  EXPECT_EQ(members(set), (std::vector<void *>{&p, &q, &r}));
  EXPECT_EQ(members(set, true), (std::vector<void *>{&r, &q, &p}));

  EXPECT_EQ(cmpbe_ptrset_remove(set, &q), 1);
  // The result tells whether something was removed, so the second attempt gives 0.
  EXPECT_EQ(cmpbe_ptrset_remove(set, &q), 0);
  EXPECT_EQ(members(set), (std::vector<void *>{&p, &r}));
  EXPECT_NE(cmpbe_ptrset_contains(set, &p), 0);
  EXPECT_EQ(cmpbe_ptrset_contains(set, &q), 0);
  EXPECT_EQ(cmpbe_ptrset_insert(set, nullptr), 0) << "null would end iteration";

  cmpbe_ptrset_clear(set);
  EXPECT_EQ(cmpbe_ptrset_size(set), 0u);
  EXPECT_EQ(members(set), std::vector<void *>{});
}

TEST(CmpbePtrsetTest, SetAlgebra) {
  PoolFixture f;
  cmpbe_ptrset a, b;
  cmpbe_ptrset_init(&a, &f.pool);
  cmpbe_ptrset_init(&b, &f.pool);
  int m[40];
  for (int i = 0; i < 40; ++i)
    cmpbe_ptrset_insert(&a, &m[i]);
  // Filled backwards, so the equality check cannot pass by comparing the sets in step.
  for (int i = 39; i >= 0; --i)
    cmpbe_ptrset_insert(&b, &m[i]);
  EXPECT_EQ(cmpbe_ptrset_equal(&a, &b), 1) << "same members, different order";

  cmpbe_ptrset_remove(&b, &m[7]);
  EXPECT_EQ(cmpbe_ptrset_is_subset(&b, &a), 1);
  EXPECT_EQ(cmpbe_ptrset_is_subset(&a, &b), 0);
  EXPECT_EQ(cmpbe_ptrset_equal(&a, &b), 0) << "a set and its proper subset";

  cmpbe_ptrset c;
  cmpbe_ptrset_init(&c, &f.pool);
  int x;
  cmpbe_ptrset_insert(&c, &x);
  ASSERT_EQ(cmpbe_ptrset_add_all(&c, &b), 1);
  // x plus the 39 members left in b after m[7] was taken out.
  EXPECT_EQ(cmpbe_ptrset_size(&c), 40u);
  std::vector<void *> order = members(&c);
  EXPECT_EQ(order[0], &x);
  EXPECT_EQ(order[1], &m[39]) << "added in the other set's order";

  // a still holds m[7], which c never received; members that are absent must not make the call
  // fail.
  EXPECT_EQ(cmpbe_ptrset_remove_all(&c, &a), 1);
  EXPECT_EQ(members(&c), std::vector<void *>{&x});
  // Here the set being walked is also the one being emptied, so no member may be skipped as
  // entries vanish.
  EXPECT_EQ(cmpbe_ptrset_remove_all(&a, &a), 1);
  EXPECT_EQ(cmpbe_ptrset_size(&a), 0u);
  EXPECT_EQ(cmpbe_ptrset_is_subset(&a, &c), 1) << "the empty set";
}

TEST(CmpbePtrsetTest, InsertReportsPoolFailure) {
  PoolFixture f(64);
  cmpbe_ptrset set;
  cmpbe_ptrset_init(&set, &f.pool);
  int m[2];
  ASSERT_EQ(cmpbe_ptrset_insert(&set, &m[0]), 1) << "the first member needs no table";
  // The first member went in while the allocator worked; the second needs a table, and the 64-byte
  // block cannot hold it.
  TestAllocator::failAfter = 0;
  EXPECT_EQ(cmpbe_ptrset_insert(&set, &m[1]), 0);
  TestAllocator::failAfter = 0;
  EXPECT_EQ(cmpbe_ptrset_new(&f.pool), nullptr);
}

} // namespace
