/*
 * Pins down the LIR type, a single 32-bit word, and the helpers that build it, take it apart,
 * change a field or derive sizes from it. From the low byte up, the word holds kind, width class,
 * component count and address space. Expected words are written as literals, so a change of layout
 * fails here even if builders and accessors still agree with each other. The tests share no state
 * and can run in any order.
 */
#include "lir_type.h"

#include <gtest/gtest.h>

namespace {

TEST(LirType, WordsOfKnownTypes) {
  // Reading 0x00040204 from the top gives space 0, count 4, width class 2 and kind 4. The pointer
  // 0x05010203 has space 5, count 1, width class 2 and kind 3.
  struct Case {
    lir_type type;
    uint32_t word;
  } cases[] = {
      {lir_type_make(lir_kind_float, lir_width_32, 4), 0x00040204u},
      {lir_type_make(lir_kind_int, lir_width_8, 1), 0x00010002u},
      {lir_type_make(lir_kind_bool, lir_width_32, 1), 0x00010201u},
      {lir_type_make_pointer(lir_width_32, 5), 0x05010203u},
      {lir_type_make(0x104, 0x102, 0x103), 0x00030204u}, // each field modulo 256
      {LIR_TYPE_VARARGS, 0x00000005u},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.type, c.word) << std::hex << c.word;
}

TEST(LirType, FieldAccessorsTakeTheWordApart) {
  lir_type ptr = lir_type_make_pointer(lir_width_64, 7);
  EXPECT_EQ(lir_type_get_kind(ptr), lir_kind_ptr);
  EXPECT_EQ(lir_type_width_class(ptr), lir_width_64);
  // The pointer builder takes no count; it always stores 1.
  EXPECT_EQ(lir_type_count(ptr), 1u);
  EXPECT_EQ(lir_type_address_space(ptr), 7u);
  lir_type vec = lir_type_make(lir_kind_float, lir_width_16, 16);
  EXPECT_EQ(lir_type_count(vec), 16u);
  EXPECT_EQ(lir_type_address_space(vec), 0u);
}

// Changing the width or kind of a pointer zeroes its top byte: 0x05010203 widened to 64 bits
// becomes 0x00010303, without space 5. Code that must keep the space has to rebuild the word with
// lir_type_make_pointer, as the last row does. A new count is ignored for pointers.
TEST(LirType, ReplacingFieldsKeepsPointersWellFormedOnlyThroughCount) {
  lir_type ptr = lir_type_make_pointer(lir_width_32, 5);
  struct Case {
    const char *what;
    lir_type got;
    lir_type want;
  } cases[] = {
      {"pointer count stays 1 with its space", lir_type_with_count(ptr, 4), ptr},
      {"pointer width clears the space", lir_type_with_width(ptr, lir_width_64), 0x00010303u},
      {"pointer kind clears the space", lir_type_with_kind(ptr, lir_kind_int), 0x00010202u},
      {"vector count", lir_type_with_count(0x00040204u, 2), 0x00020204u},
      {"vector width", lir_type_with_width(0x00040204u, lir_width_16), 0x00040104u},
      {"vector kind", lir_type_with_kind(0x00040204u, lir_kind_int), 0x00040202u},
      {"kind back to pointer rebuilt", lir_type_make_pointer(lir_type_width_class(lir_type_with_kind(ptr, 2)), 5),
       ptr},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(LirType, SizesAndLimitsPerWidthClass) {
  // For classes 0 to 3, bytes times max_count is 16, the size of a full vector. Classes 4 and 255
  // still answer 8 bytes, but allow a single component.
  struct Case {
    uint32_t width_class, bytes, max_count, rank;
  } cases[] = {
      {0, 1, 16, 1}, {1, 2, 8, 2}, {2, 4, 4, 3}, {3, 8, 2, 3}, {4, 8, 1, 3}, {255, 8, 1, 3},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(lir_width_class_bytes(c.width_class), c.bytes) << c.width_class;
    EXPECT_EQ(lir_width_class_max_count(c.width_class), c.max_count) << c.width_class;
    EXPECT_EQ(lir_width_class_rank(c.width_class), c.rank) << c.width_class;
    EXPECT_EQ(lir_width_class_array_bytes(c.width_class, 3), 3 * c.bytes) << c.width_class;
  }
}

TEST(LirType, ByteSizeAndWideness) {
  // Size is count times component bytes, so three 64-bit integers take 24. Among these rows 16
  // bytes is still not wide, while 24 and 32 are. The zero word and the varargs word have size 0.
  struct Case {
    lir_type type;
    uint32_t bytes;
    bool wide;
  } cases[] = {
      {0, 0, false},
      {LIR_TYPE_VARARGS, 0, false},
      {lir_type_make(lir_kind_int, lir_width_64, 3), 24, true},
      {lir_type_make(lir_kind_int, lir_width_8, 16), 16, false},
      {lir_type_make(lir_kind_int, lir_width_8, 12), 12, false},
      {lir_type_make(lir_kind_float, lir_width_16, 16), 32, true},
      {lir_type_make(lir_kind_float, lir_width_32, 8), 32, true},
      {lir_type_make(lir_kind_float, lir_width_32, 4), 16, false},
      {lir_type_make_pointer(lir_width_64, 1), 8, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(lir_type_byte_size(c.type), c.bytes) << std::hex << c.type;
    EXPECT_EQ(lir_type_is_wide(c.type), c.wide) << std::hex << c.type;
  }
  // Both types have one component, so the answers differ through width alone: the limit 4 is not
  // compared with the bare count.
  EXPECT_FALSE(lir_type_count_exceeds(lir_type_make(lir_kind_int, lir_width_32, 1), 4));
  EXPECT_TRUE(lir_type_count_exceeds(lir_type_make(lir_kind_int, lir_width_64, 1), 4));
}

TEST(LirType, EqualityAndElementComparison) {
  lir_type bool2 = lir_type_make(lir_kind_bool, lir_width_32, 2);
  lir_type int2 = lir_type_make(lir_kind_int, lir_width_32, 2);
  EXPECT_FALSE(lir_type_equal(bool2, int2));
  EXPECT_TRUE(lir_type_equal(int2, lir_type_make(lir_kind_int, lir_width_32, 2)));
  // Element comparison ignores the count but not the width, and the address spaces 1 and 5 below
  // make no difference to it either.
  EXPECT_TRUE(lir_type_same_element(lir_type_make(lir_kind_float, lir_width_32, 2),
                                    lir_type_make(lir_kind_float, lir_width_32, 4)));
  EXPECT_FALSE(lir_type_same_element(lir_type_make(lir_kind_float, lir_width_32, 2),
                                     lir_type_make(lir_kind_float, lir_width_16, 2)));
  EXPECT_TRUE(lir_type_same_element(lir_type_make_pointer(lir_width_32, 1), lir_type_make_pointer(lir_width_32, 5)));
  // The hash is the word itself, so types with equal words hash alike.
  EXPECT_EQ(lir_type_hash(0x00040204u), 0x00040204u);
}

} // namespace
