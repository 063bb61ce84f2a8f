// Named node constructors: which argument lands in which field, and the fixed marks.
#include <cstring>

#include <gtest/gtest.h>

#include "cmpbe_named_node.h"
#include "test_allocator.h"

using cmpbe_test::PoolFixture;
using cmpbe_test::TestAllocator;

namespace {

// Builds one node with each constructor and compares its fields with what the arguments should
// have produced. The arguments have distinct values, so two that were swapped would show up.
// Expect carries the fields that vary with the kind, while the name, b and the record are passed
// beside it, and checkNode does the comparing. At the end the allocator is made to refuse, and a
// constructor is called until it returns null.
struct Expect {
  uint32_t kind, a, c, d, e;
  void *link;
  bool hasRecord;
};

void checkNode(const cmpbe_named_node *node, const cmpbe_string &name, uint32_t b, const Expect &x,
               const cmpbe_named_node_record &record, const char *what) {
  // Adds the constructor's label to each failure message, since the failing lines are the same for
  // all of them.
  SCOPED_TRACE(what);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->word0, 0u);
  EXPECT_EQ(node->word1, 1u);
  EXPECT_EQ(node->link, x.link);
  // The node borrows the characters, so they have to outlive it.
  EXPECT_EQ(node->name.ptr, name.ptr) << "the name is not copied";
  EXPECT_EQ(node->name.len, name.len);
  EXPECT_EQ(node->a, x.a);
  cmpbe_named_node_record zero = {};
  // Kinds that take no record must leave all of its bytes zero, so they are compared with an empty
  // one.
  EXPECT_EQ(std::memcmp(&node->record, x.hasRecord ? &record : &zero, sizeof zero), 0);
  EXPECT_EQ(node->b, b);
  EXPECT_EQ(node->c, x.c);
  EXPECT_EQ(node->d, x.d);
  // Zeroed pool memory would read 0 here, so each constructor has to write both marks itself.
  EXPECT_EQ(node->marks[0], -1);
  EXPECT_EQ(node->marks[1], -1);
  EXPECT_EQ(node->bits_e, x.e);
  EXPECT_EQ(node->bits_kind, x.kind);
  for (uint32_t w : node->reserved3)
    EXPECT_EQ(w, 0u);
}

TEST(CmpbeNamedNodeTest, ConstructorsStoreTheirArguments) {
  PoolFixture f;
  cmpbe_string name = cmpbe_string_from_cstr("node");
  cmpbe_named_node_record record;
  // The bytes count up from 1, so a shifted or skipped copy differs from the source.
  for (size_t i = 0; i < sizeof record.bytes; ++i)
    record.bytes[i] = uint8_t(i + 1);
  int target;
  const uint32_t b = 0xb0b;

  // 0x1d needs five bits; keeping the low four leaves 0xd.
  checkNode(cmpbe_named_node_new(&f.pool, name, 0x1d, b), name, b, {0xd, 0, 0, 0, 0, nullptr, false}, record,
            "generic kind keeps four bits");
  checkNode(cmpbe_named_node_new_k1(&f.pool, name, 11, 0x3f, &target, 44, b), name, b,
            {1, 11, 0, 44, 0x1f, &target, false}, record, "k1, E keeps five bits");
  checkNode(cmpbe_named_node_new_k1_record(&f.pool, name, 11, record, 5, &target, 44, b), name, b,
            {1, 11, 0, 44, 5, &target, true}, record, "k1 with record");
  checkNode(cmpbe_named_node_new_k2(&f.pool, name, 22, record, b), name, b, {2, 22, 0, 0, 0, nullptr, true}, record,
            "k2");
  checkNode(cmpbe_named_node_new_k3(&f.pool, name, 33, 66, b), name, b, {3, 33, 66, 0, 0, nullptr, false}, record,
            "k3");
  checkNode(cmpbe_named_node_new_k4(&f.pool, name, 34, 67, b), name, b, {4, 34, 67, 0, 0, nullptr, false}, record,
            "k4");
  checkNode(cmpbe_named_node_new_k5(&f.pool, name, b), name, b, {5, 0, 0, 0, 0, nullptr, false}, record, "k5");
  checkNode(cmpbe_named_node_new_k6(&f.pool, name, b), name, b, {6, 0, 0, 0, 0, nullptr, false}, record, "k6");
  checkNode(cmpbe_named_node_new_k7(&f.pool, name, 77, b), name, b, {7, 77, 0, 0, 0, nullptr, false}, record, "k7");

  TestAllocator::failAfter = 0;
  // The current block may still have room, so the first calls can succeed. The first null ends the
  // test as a pass; only 100 successes in a row count as a failure.
  for (int i = 0; i < 100; ++i)
    if (cmpbe_named_node_new_k5(&f.pool, name, b) == nullptr)
      return;
  ADD_FAILURE() << "a failed pool must make the constructors return null";
}

} // namespace
