// Nested scopes: lookup through the parents, ordinals, null values and failure results.
#include <string>

#include <gtest/gtest.h>

#include "cmpbe_scope.h"
#include "test_allocator.h"

using cmpbe_test::PoolFixture;
using cmpbe_test::TestAllocator;

namespace {

// Checks how names resolve in nested scopes and what the calls report when they cannot do their
// work. A lookup starts in the given scope and moves to the parents until it finds a value that is
// not null, while the local form stays in one scope. Each distinct name also gets an ordinal in
// order of first definition. Scopes take their memory from a pool, so the last test makes the
// allocator refuse and expects 0 or null.
TEST(CmpbeScopeTest, LookupWalksOutwardsPastNullValues) {
  PoolFixture f;
  cmpbe_scope outer;
  ASSERT_EQ(cmpbe_scope_init(&outer, &f.pool), 1);
  cmpbe_scope *inner = cmpbe_scope_new_child(&outer);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(cmpbe_scope_parent(inner), &outer);
  EXPECT_EQ(cmpbe_scope_parent(&outer), nullptr);
  EXPECT_EQ(cmpbe_scope_parent(nullptr), nullptr);

  int outerX = 1, innerY = 2, innerZ = 3, outerZ = 4;
  ASSERT_EQ(cmpbe_scope_define(&outer, "x", 1, &outerX), 1);
  // Defining a name with a null value succeeds, yet lookups treat the name as if it were not
  // there.
  ASSERT_EQ(cmpbe_scope_define(inner, "x", 1, nullptr), 1);
  ASSERT_EQ(cmpbe_scope_define(inner, "y", 1, &innerY), 1);
  ASSERT_EQ(cmpbe_scope_define(&outer, "z", 1, &outerZ), 1);
  ASSERT_EQ(cmpbe_scope_define(inner, "z", 1, &innerZ), 1);

  EXPECT_EQ(cmpbe_scope_lookup(inner, "x", 1), &outerX) << "a null value is invisible";
  EXPECT_EQ(cmpbe_scope_lookup(inner, "z", 1), &innerZ) << "the innermost value wins";
  EXPECT_EQ(cmpbe_scope_lookup(&outer, "y", 1), nullptr) << "children are not searched";
  EXPECT_EQ(cmpbe_scope_lookup(inner, "w", 1), nullptr);
  EXPECT_EQ(cmpbe_scope_lookup_local(inner, "x", 1), nullptr);
  EXPECT_EQ(cmpbe_scope_lookup_local(inner, "y", 1), &innerY);
  EXPECT_EQ(cmpbe_scope_lookup_local(nullptr, "y", 1), nullptr);
  EXPECT_EQ(cmpbe_scope_lookup(nullptr, "y", 1), nullptr);
  EXPECT_EQ(cmpbe_scope_define(nullptr, "y", 1, &innerY), 0);
  EXPECT_EQ(cmpbe_scope_init(nullptr, &f.pool), 0);

  // Identity names are found only through their own pointer.
  std::string a = "id", b = "id";
  // A length of -1 makes the name match by address and not by text. The string must therefore keep
  // its buffer for as long as the name is looked up.
  ASSERT_EQ(cmpbe_scope_define(&outer, a.c_str(), -1, &outerX), 1);
  EXPECT_EQ(cmpbe_scope_lookup(inner, a.c_str(), -1), &outerX);
  EXPECT_EQ(cmpbe_scope_lookup(inner, b.c_str(), -1), nullptr);
}

TEST(CmpbeScopeTest, OrdinalsCountDistinctNamesAndSurviveRedefinition) {
  PoolFixture f;
  cmpbe_scope scope;
  ASSERT_EQ(cmpbe_scope_init(&scope, &f.pool), 1);
  int v1 = 1, v2 = 2, v3 = 3;
  cmpbe_scope_define(&scope, "first", 5, &v1);
  cmpbe_scope_define(&scope, "second", 6, &v2);
  cmpbe_scope_define(&scope, "third", 5, &v3);
  // A redefinition replaces the value but keeps the name's place, so its ordinal stays 1 and third
  // stays at 2.
  cmpbe_scope_define(&scope, "second", 6, &v3);
  EXPECT_EQ(cmpbe_scope_ordinal(&scope, "first", 5), 0u);
  EXPECT_EQ(cmpbe_scope_ordinal(&scope, "second", 6), 1u);
  EXPECT_EQ(cmpbe_scope_ordinal(&scope, "third", 5), 2u);
  // An absent name gives 0, the same as the first name, so the ordinal alone cannot tell whether a
  // name is defined.
  EXPECT_EQ(cmpbe_scope_ordinal(&scope, "absent", 6), 0u);
  EXPECT_EQ(cmpbe_scope_lookup_local(&scope, "second", 6), &v3);

  // Iteration yields each value once.
  cmpbe_dict_iter iter;
  cmpbe_scope_iter_init(&iter, &scope);
  int seen = 0, sum = 0;
  // A null return marks the end, so the loop needs no count.
  for (void *value = cmpbe_scope_iter_next_value(&iter); value != nullptr; value = cmpbe_scope_iter_next_value(&iter)) {
    ++seen;
    sum += *static_cast<int *>(value);
  }
  EXPECT_EQ(seen, 3);
  // first still holds 1, while second and third both hold v3; the old value 2 must not appear.
  EXPECT_EQ(sum, 1 + 3 + 3);
}

TEST(CmpbeScopeTest, FailuresReportZeroOrNull) {
  PoolFixture f(1024);
  cmpbe_scope scope;
  ASSERT_EQ(cmpbe_scope_init(&scope, &f.pool), 1);
  TestAllocator::failAfter = 0;
  EXPECT_EQ(cmpbe_scope_new_child(&scope), nullptr);
  cmpbe_scope other;
  EXPECT_EQ(cmpbe_scope_init(&other, &f.pool), 0);

  // Storing the 20th ordinal needs a larger table, which the failed pool cannot give.
  TestAllocator::failAfter = -1;
  // Letting the allocator succeed again is not enough, because the earlier refusal left its
  // failure flag set; initialising it clears the flag.
  cmpbe_mempool_allocator_init(&f.allocator, TestAllocator::alloc, TestAllocator::free);
  static const std::string names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j",
                                      "k", "l", "m", "n", "o", "p", "q", "r", "s", "t"};
  // The scope whose initialisation failed above can simply be initialised again.
  ASSERT_EQ(cmpbe_scope_init(&other, &f.pool), 1);
  for (int i = 0; i < 19; ++i)
    ASSERT_EQ(cmpbe_scope_define(&other, names[i].c_str(), 1, &other), 1);
  // Set after 19 definitions have gone through, so that the growth for the 20th is what meets the
  // refusal.
  TestAllocator::failAfter = 0;
  EXPECT_EQ(cmpbe_scope_define(&other, names[19].c_str(), 1, &other), 0);
}

} // namespace
