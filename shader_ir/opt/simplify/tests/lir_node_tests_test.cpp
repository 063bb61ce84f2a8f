// The node tests and small builders that rules and passes share.
#include "lir_node_tests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_opcode.h"
#include "lir_test_fixture.h"

namespace {

using namespace lir_test;

// These tests call the shared helpers directly on small hand-built graphs and check either a
// returned number or the exact nodes built. The fixture supplies the context, the function and a
// block; a second block appears where a helper must tell its own block's nodes from others.
// Constants are given as raw bit patterns, and swizzles are read back as lane lists in which -1
// marks a lane with no source.
const lir_type kF32 = lir_type_make(lir_kind_float, lir_width_32, 1);

class LirShared : public IrTest {
protected:
  // Taking bits instead of float values lets a case name an exact NaN, a negative zero or a
  // subnormal. The type's lane count must match the number of words.
  lir_node *floats(lir_type type, std::vector<uint32_t> bits) {
    return lir_build_const_u32(ctx, block, type, static_cast<uint32_t>(bits.size()), bits.data());
  }
  // The payload is read as a swizzle whatever the opcode, so this is valid only for nodes that
  // store one, here swizzles and vector combines. Lanes beyond the type's count are cut off.
  std::vector<int> lanesOf(const lir_node *swizzle) {
    lir_swizzle s = lir_swizzle_copy(swizzle->payload);
    return std::vector<int>(s.lane, s.lane + lir_type_count(swizzle->type));
  }
};

// Every lane has to qualify: a single -1.0 between 1.0 and 2.0 makes the answer 0. Both zeros fail
// because they are not positive, while the smallest subnormal passes, so the test must not treat
// subnormals as zero.
TEST_F(LirShared, AllPositiveFinite) {
  struct Case {
    const char *what;
    lir_type type;
    std::vector<uint32_t> bits;
    int want;
  } cases[] = {
      {"0.0", kF32, {0}, 0},
      {"-0.0", kF32, {0x80000000u}, 0},
      {"+inf", kF32, {0x7f800000u}, 0},
      {"NaN", kF32, {0x7fc00000u}, 0},
      {"-1.0 among positives", lir_type_with_count(kF32, 3), {0x3f800000u, 0xbf800000u, 0x40000000u}, 0},
      {"smallest subnormal", kF32, {1}, 1},
      {"1.0 and the largest finite", lir_type_with_count(kF32, 2), {0x3f800000u, 0x7f7fffffu}, 1},
  };
  for (const Case &c : cases) {
    lir_node *k = floats(c.type, c.bits);
    ASSERT_NE(k, nullptr) << c.what;
    EXPECT_EQ(lir_const_all_positive_finite(k), c.want) << c.what;
  }
}

// In these cases a node costs 2 with two operands, 3 with one and 1 with none, and a conversion of
// an integer add costs nothing. An add over two negations is therefore 2 + 3 + 3 = 8, and over the
// same negation twice 2 + 3 = 5.
TEST_F(LirShared, TreeWeightCountsEachNodeOfTheBlockOnce) {
  lir_block *other = lir_block_new(ctx, fn);
  ASSERT_NE(other, nullptr);
  // The shared leaf lives in the other block so that it adds nothing to the sums; inside the
  // weighed block it would add 1 to each tree that reaches it.
  lir_node *outside = value(other);
  lir_node *u1 = node(block, LIR_OP_FNEG, kF32, {outside});
  lir_node *u2 = node(block, LIR_OP_FNEG, kF32, {outside});
  lir_node *add = node(block, LIR_OP_IADD, kI32, {outside, outside});
  lir_node *div = node(block, LIR_OP_FDIV, kF32, {outside, outside});
  struct Case {
    const char *what;
    lir_node *root;
    uint32_t want;
  } cases[] = {
      {"two operands over two one-operand nodes", node(block, LIR_OP_FADD, kF32, {u1, u2}), 2 + 3 + 3},
      {"a shared operand counts once", node(block, LIR_OP_FADD, kF32, {u1, u1}), 2 + 3},
      {"conversion of an integer add comes free", node(block, LIR_OP_SIGN_EXTEND, kI32, {add}), 0 + 2},
      {"conversion of a division costs", node(block, LIR_OP_FLOAT_NARROW, kF32, {div}), 3 + 2},
      {"no operands", value(block), 1},
      {"a root in another block", node(other, LIR_OP_FADD, kF32, {u1, u2}), 0},
  };
  for (const Case &c : cases) {
    // Cases share u1 and u2, so each needs a fresh mark; with a reused one, nodes weighed by an
    // earlier case would count as 0. The mark is released before the next case takes its own.
    lir_mark mark = lir_graph_new_mark(fn->nodes);
    EXPECT_EQ(lir_node_tree_weight(c.root, block, mark), c.want) << c.what;
    // A second walk with the same mark finds everything weighed already.
    EXPECT_EQ(lir_node_tree_weight(c.root, block, mark), 0u) << c.what;
    lir_graph_release_mark(fn->nodes, mark);
  }
}

TEST_F(LirShared, BoolToMaskConvertsWidthThenCount) {
  lir_type bool32x4 = lir_type_make(lir_kind_bool, lir_width_32, 4);
  lir_type bool32x1 = lir_type_make(lir_kind_bool, lir_width_32, 1);
  lir_node *v = node(block, LIR_OP_IEQ, bool32x4, {value(block), value(block)});
  // Width and lane count already match, so the value itself comes back. The integer kind of the
  // requested type plays no part: the mask stays boolean, here and in the conversions below.
  EXPECT_EQ(lir_bool_to_mask(ctx, block, v, lir_type_make(lir_kind_int, lir_width_32, 4)), v);

  lir_node *narrow = lir_bool_to_mask(ctx, block, v, lir_type_make(lir_kind_int, lir_width_16, 4));
  ASSERT_NE(narrow, nullptr);
  EXPECT_EQ(narrow->opcode, LIR_OP_BOOL_NARROW);
  EXPECT_EQ(narrow->type, lir_type_make(lir_kind_bool, lir_width_16, 4));
  EXPECT_EQ(lir_node_get_operand(narrow, 0), v);

  lir_node *scalar = node(block, LIR_OP_IEQ, bool32x1, {value(block), value(block)});
  // Both steps are needed here. Widening comes first, on one lane, and the swizzle then spreads
  // the widened lane to three; the opposite order would widen three copies of the same value.
  lir_node *wide = lir_bool_to_mask(ctx, block, scalar, lir_type_make(lir_kind_float, lir_width_64, 3));
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(wide->type, lir_type_make(lir_kind_bool, lir_width_64, 3));
  EXPECT_EQ(lanesOf(wide), (std::vector<int>{0, 0, 0}));
  lir_node *widened = lir_node_get_operand(wide, 0);
  EXPECT_EQ(widened->opcode, LIR_OP_BOOL_WIDEN);
  EXPECT_EQ(widened->type, lir_type_make(lir_kind_bool, lir_width_64, 1));
  EXPECT_EQ(lir_node_get_operand(widened, 0), scalar);
}

// Membership is decided opcode by opcode: 297 is in while its neighbours 296 and 298 are out, so a
// plain range check would fail. A word far beyond the opcodes must answer 0 as well.
TEST(LirSharedValueSet, Members) {
  struct Case {
    lir_opcode opcode;
    int want;
  } cases[] = {{LIR_OP_IADD, 1},     {LIR_OP_FDIV_COMPOSITE, 0}, {LIR_OP_FSUB, 0},        {LIR_OP_COPY, 1},
               {LIR_OP_ZERO_EXTEND, 1}, {LIR_OP_SYMBOL_ADDRESS, 0}, {LIR_OP_CONSTANT, 0}, {LIR_OP_SWIZZLE, 1},
               {LIR_OP_UNDEF, 0},    {LIR_OP_SELECT, 1},         {296, 0},                {297, 1},
               {298, 0},             {332, 0},                   {333, 0},                {0xffffffffu, 0}};
  for (const Case &c : cases)
    EXPECT_EQ(lir_opcode_in_value_set(c.opcode), c.want) << c.opcode;
}

// The expected graph computes each lane as a one-lane subtract, puts it into its own place in a
// two-lane vector and joins the two vectors, taking lane 0 from the first and lane 1 from the
// second.
TEST_F(LirShared, ScalarizeRebuildsEachLane) {
  lir_type i32x2 = lir_type_with_count(kI32, 2);
  lir_node *a = node(block, LIR_OP_IADD, i32x2, {});
  lir_node *b = node(block, LIR_OP_IADD, i32x2, {});
  lir_node *x = node(block, LIR_OP_ISUB, i32x2, {a, b});
  lir_node *out = lir_scalarize_node(ctx, x);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->opcode, LIR_OP_VECTOR_COMBINE);
  EXPECT_EQ(out->type, i32x2);
  ASSERT_EQ(lir_node_num_operands(out), 2u);
  EXPECT_EQ(lanesOf(out), (std::vector<int>{0, 1}));
  for (uint32_t i = 0; i < 2; ++i) {
    lir_node *part = lir_node_get_operand(out, i);
    ASSERT_EQ(part->opcode, LIR_OP_SWIZZLE) << i;
    EXPECT_EQ(part->type, i32x2);
    // Part i defines only lane i, which reads lane 0 of the scalar result. For i = 1 the list is
    // {-1, 0}.
    std::vector<int> into = {-1, -1};
    into[i] = 0;
    EXPECT_EQ(lanesOf(part), into) << i;
    lir_node *lane = lir_node_get_operand(part, 0);
    ASSERT_EQ(lane->opcode, LIR_OP_ISUB) << i;
    EXPECT_EQ(lane->type, kI32);
    for (uint32_t slot = 0; slot < 2; ++slot) {
      lir_node *read = lir_node_get_operand(lane, slot);
      ASSERT_EQ(read->opcode, LIR_OP_SWIZZLE);
      // Operand order has to survive in each lane, because a - b and b - a differ.
      EXPECT_EQ(lir_node_get_operand(read, 0), slot ? b : a);
      EXPECT_EQ(lanesOf(read), (std::vector<int>{static_cast<int>(i)}));
    }
  }
}

TEST_F(LirShared, BoolReduce4PadsComparesWithAllOnesAndTakesLaneZero) {
  lir_type bool16x2 = lir_type_make(lir_kind_bool, lir_width_16, 2);
  // An opaque boolean: a compare here would be reduced through (the reduction of a compare against all ones).
  lir_node *v = node(block, LIR_OP_PARAMETER, bool16x2);
  for (int any : {0, 1}) {
    lir_node *out = lir_build_bool_reduce4(ctx, v, any);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->opcode, LIR_OP_SWIZZLE);
    EXPECT_EQ(out->type, lir_type_with_count(bool16x2, 1));
    EXPECT_EQ(lanesOf(out), (std::vector<int>{0}));
    lir_node *reduce = lir_node_get_operand(out, 0);
    EXPECT_EQ(reduce->opcode, any ? LIR_OP_IEQ_ANY : LIR_OP_IEQ_ALL);
    EXPECT_EQ(reduce->payload[0], 0u);
    lir_node *padded = lir_node_get_operand(reduce, 0);
    ASSERT_EQ(padded->opcode, LIR_OP_SWIZZLE);
    EXPECT_EQ(lir_node_get_operand(padded, 0), v);
    // The two spare lanes repeat lane 0, which changes neither an any nor an all. For (true,
    // false) the padded value is (true, false, true, true): any is true and all is false, as for
    // the original pair.
    EXPECT_EQ(lanesOf(padded), (std::vector<int>{0, 1, 0, 0}));
    // A true lane has all its bits set, which is 0xffff at 16 bits, so equality with all ones asks
    // whether the lane is true.
    lir_node *ones = lir_node_get_operand(reduce, 1);
    ASSERT_EQ(ones->opcode, LIR_OP_CONSTANT);
    EXPECT_EQ(ones->type, lir_type_with_count(bool16x2, 4));
    for (uint32_t i = 0; i < 4; ++i)
      EXPECT_EQ(lir_const_get_u64(ones, i), 0xffffu);
  }
}

} // namespace
