/*
 * Tests constants and swizzles: building constants, querying them, compressing repeated lanes, the
 * swizzle helpers, conversions between number formats, and tracing a vector component back to its
 * origin. Constants are built into the fixture's block and read back lane by lane, mostly as raw
 * bits. Expected swizzles are written as short lane lists, in which -1 marks an unused lane.
 */
#include "lir_const.h"

#include <string.h>

#include <gtest/gtest.h>

#include "lir_build.h"
#include "lir_test_fixture.h"

namespace {

using namespace lir_test;

// Lanes beyond the list stay unused. A swizzle has 16 lanes, so a longer list would write past the
// end.
lir_swizzle sw(std::initializer_list<int> lanes) {
  lir_swizzle s = lir_swizzle_undef();
  int i = 0;
  for (int lane : lanes)
    s.lane[i++] = static_cast<int8_t>(lane);
  return s;
}

std::vector<int> lanes(lir_swizzle s) { return std::vector<int>(s.lane, s.lane + 16); }

class LirConst : public IrTest {
protected:
  lir_node *ints(std::vector<uint32_t> values) {
    return lir_build_const_u32(ctx, block, lir_type_make(lir_kind_int, lir_width_32, values.size()),
                               static_cast<uint32_t>(values.size()), values.data());
  }
};

TEST_F(LirConst, FloatConstantsGoThroughTheModel) {
  // 65520 lies halfway between the largest half, 65504, and 65536. Rounding to nearest even takes
  // it up, so it becomes infinity, 0x7c00.
  struct Case {
    uint32_t width_class;
    double value;
    uint64_t bits;
  } cases[] = {
      {lir_width_16, 1.0, 0x3c00},       {lir_width_16, 0.1, 0x2e66},       {lir_width_16, 65520.0, 0x7c00},
      {lir_width_32, 0.1, 0x3dcccccd},   {lir_width_32, -0.0, 0x80000000},  {lir_width_64, 0.1, 0x3fb999999999999aull},
  };
  for (const Case &c : cases) {
    lir_node *k = lir_build_const_float(ctx, block, 3, c.width_class, c.value);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->type, lir_type_make(lir_kind_float, c.width_class, 3));
    for (uint32_t i = 0; i < 3; ++i)
      EXPECT_EQ(lir_const_get_u64(k, i), c.bits) << c.value;
    // Only the 64-bit form gives back exactly the double passed in. Narrower ones may have rounded
    // it, so there lane 1 is just compared with lane 0.
    EXPECT_EQ(lir_const_get_f64(k, 1), c.width_class == lir_width_64 ? c.value : lir_const_get_f64(k, 0));
  }
  // There is no 8-bit float format, so the builder returns null.
  EXPECT_EQ(lir_build_const_float(ctx, block, 1, lir_width_8, 1.0), nullptr);
  EXPECT_EQ(lir_const_get_f64(lir_build_const_float(ctx, block, 1, lir_width_16, 0.5), 0), 0.5);
}

TEST_F(LirConst, IntegerBoolZeroAndInfinityConstants) {
  // 0x1ff is cut to its low 8 bits, 0xff, which reads as 255 unsigned and -1 signed.
  lir_node *i8 = lir_build_const_int(ctx, block, 0x1ff, 0, 2, lir_width_8);
  EXPECT_EQ(lir_const_get_u64(i8, 1), 0xffu);
  EXPECT_EQ(lir_const_get_s64(i8, 1), -1);
  // The low word is passed before the high word.
  lir_node *i64 = lir_build_const_int(ctx, block, 0x89abcdef, 0x01234567, 2, lir_width_64);
  EXPECT_EQ(lir_const_get_u64(i64, 1), 0x0123456789abcdefull);
  EXPECT_EQ(static_cast<const uint32_t *>(i64->payload_ptr)[0], 0x89abcdefu); // low word first
  EXPECT_EQ(lir_build_const_int(ctx, block, 0, 0, 1, 4), nullptr);

  // 256 comes out false: its low byte is zero, so the splat value is not simply tested against
  // zero. True is stored as all ones, which is why the next line expects -1.
  EXPECT_TRUE(lir_const_all_equal_u(lir_build_const_bool_splat(ctx, block, 256, 2, lir_width_32), 0));
  EXPECT_TRUE(lir_const_all_equal_s(lir_build_const_bool_splat(ctx, block, 1, 2, lir_width_16), -1));
  // In the word list any nonzero word counts as true, so 7 becomes a lane with all 64 bits set.
  const uint32_t words[] = {0, 7, 1};
  lir_node *b = lir_build_const_bool(ctx, block, words, 3, lir_width_64);
  EXPECT_EQ(lir_const_get_u64(b, 0), 0u);
  EXPECT_EQ(lir_const_get_u64(b, 1), ~0ull);

  lir_type ptr = lir_type_make_pointer(lir_width_32, 5);
  lir_node *zp = lir_build_const_zero(ctx, block, ptr);
  EXPECT_EQ(zp->type, ptr);
  EXPECT_TRUE(lir_const_is_zero(zp));
  EXPECT_TRUE(lir_const_is_zero(lir_build_const_zero_like(ctx, block, b)));
  EXPECT_EQ(lir_const_get_u64(lir_build_const_inf(ctx, block, 1, lir_width_16), 0), 0x7c00u);
  EXPECT_EQ(lir_const_get_u64(lir_build_const_inf(ctx, block, 1, lir_width_64), 0), 0x7ff0000000000000ull);
}

// lir_const_is_zero_value takes -0.0 for zero only while signed zeros are off, whereas
// lir_const_is_zero rejects it even then.
TEST_F(LirConst, ZeroDependsOnSignedZeros) {
  lir_compile_options options = {};
  lir_shader_desc desc = {};
  desc.options = &options;
  ctx->shader_desc = &desc;
  lir_node *negZero = lir_build_const_float(ctx, block, 2, lir_width_32, -0.0);
  EXPECT_TRUE(lir_const_is_zero_value(ctx, negZero));
  EXPECT_FALSE(lir_const_is_zero(negZero));
  // Takes effect at once, because the context reaches these options through a pointer.
  options.signed_zeros = 1;
  EXPECT_FALSE(lir_const_is_zero_value(ctx, negZero));
  EXPECT_TRUE(lir_const_is_zero_value(ctx, lir_build_const_float(ctx, block, 2, lir_width_32, 0.0)));
  // A node that isn't a constant gives false and is not an error.
  EXPECT_FALSE(lir_const_is_zero_value(ctx, lir_build_node(ctx, block, LIR_OP_VERTEX_INDEX, kI32)));
  // desc and options are locals of this test, so the context must drop its pointer before they go.
  ctx->shader_desc = nullptr;
}

TEST_F(LirConst, Queries) {
  lir_node *k35 = ints({3, 5});
  // Compares truth, not numbers: 3 and 5 both count as true, as does 7. A zero lane or a zero
  // argument breaks the match.
  EXPECT_TRUE(lir_const_all_truth(k35, 7));
  EXPECT_FALSE(lir_const_all_truth(k35, 0));
  EXPECT_FALSE(lir_const_all_truth(ints({3, 0}), 7));
  lir_node *f = lir_build_const_float(ctx, block, 2, lir_width_32, 2.0);
  double v = 0;
  EXPECT_TRUE(lir_const_splat_value(f, &v, 0));
  EXPECT_EQ(v, 2.0);
  EXPECT_TRUE(lir_const_all_equal_f(f, 2.0));
  EXPECT_FALSE(lir_const_all_equal_f(f, 2.5));
  // The comparison is numeric, so -0.0 equals 0.0 although the bits differ.
  EXPECT_TRUE(lir_const_all_equal_f(lir_build_const_float(ctx, block, 2, lir_width_32, -0.0), 0.0));
  int64_t first = 0;
  EXPECT_TRUE(lir_const_first_value(ints({0xffffffffu, 0xffffffffu}), &first));
  EXPECT_EQ(first, -1);
  // Lanes that differ have no common value, so the call fails.
  EXPECT_FALSE(lir_const_first_value(k35, &first));
  EXPECT_TRUE(lir_const_equal(ints({1, 2}), ints({1, 2})));
  EXPECT_FALSE(lir_const_equal(ints({1, 2}), ints({1, 3})));
  // Legal counts have gaps: with width class 0, 3 and 8 lanes are legal but 5 are not. Wider lanes
  // have lower limits, such as 4 for class 2 and 2 for class 3.
  struct Legal {
    uint32_t count, width_class;
    int legal;
  } legal[] = {{3, 0, 1}, {8, 0, 1}, {5, 0, 0}, {6, 1, 1}, {7, 1, 0}, {4, 2, 1}, {5, 2, 0}, {2, 3, 1}, {3, 3, 0}};
  for (const Legal &c : legal)
    EXPECT_EQ(lir_type_count_is_legal(c.count, c.width_class), c.legal) << c.count << " " << c.width_class;
}

TEST_F(LirConst, CompressionReadsDistinctValuesThroughASwizzle) {
  lir_node *k = ints({1, 2, 1, 2});
  lir_node *out = lir_const_compress(ctx, k);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->opcode, LIR_OP_SWIZZLE);
  // The result keeps the type of the original constant, so it can stand in for it.
  EXPECT_EQ(out->type, k->type);
  uint32_t words[4];
  memcpy(words, out->payload, sizeof words);
  // Lanes 0 and 2 read the stored 1, and lanes 1 and 3 the stored 2, so two values serve four
  // lanes.
  EXPECT_EQ(lanes(lir_swizzle_copy(words)), lanes(sw({0, 1, 0, 1})));
  lir_node *values = lir_node_get_operand(out, 0);
  EXPECT_EQ(lir_type_count(values->type), 2u);
  EXPECT_EQ(lir_const_get_u64(values, 0), 1u);
  EXPECT_EQ(lir_const_get_u64(values, 1), 2u);
  lir_node *distinct = ints({1, 2, 3, 4});
  // With nothing repeated there is nothing to gain, and the same node comes back.
  EXPECT_EQ(lir_const_compress(ctx, distinct), distinct);
  // While swizzles must stay legal, the legality test decides: 32-bit lanes always pass it.
  lir_context_set_option(ctx, LIR_OPT_SWIZZLES_LEGAL, 1);
  lir_node *again = lir_const_compress(ctx, ints({1, 2, 1, 2}));
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(again->opcode, LIR_OP_SWIZZLE);
  lir_node *pair = lir_node_get_operand(again, 0);
  ASSERT_EQ(lir_type_count(pair->type), 2u);
  EXPECT_EQ(lir_const_get_u64(pair, 0), 1u);
  EXPECT_EQ(lir_const_get_u64(pair, 1), 2u);
}

TEST(LirSwizzle, Helpers) {
  // Some rows traced: composing {1, -1, 0} with {3, 2} looks each lane of the first up in the
  // second, giving {2, -1, 3}. Inverting {2, 0} gives {1, -1, 0}, because component 2 was read by
  // lane 0 and component 0 by lane 1. Resizing lane 1 from 64 to 16 bits gives the four lanes 4 to
  // 7.
  struct Case {
    const char *what;
    lir_swizzle got, want;
  } cases[] = {
      {"identity", lir_swizzle_identity(3), sw({0, 1, 2})},
      {"identity padded", lir_swizzle_identity_padded(2, 4), sw({0, 1, 0, 0})},
      {"single", lir_swizzle_single(5), sw({5})},
      {"sequence", lir_swizzle_sequence(2, 3), sw({2, 3, 4})},
      {"from mask", lir_swizzle_from_mask(0x5), sw({0, -1, 2})},
      {"used identity", lir_swizzle_used_identity(sw({3, -1, 1})), sw({0, -1, 2})},
      {"lanes reading", lir_swizzle_lanes_reading(sw({1, 0, 1}), 1), sw({0, -1, 2})},
      {"invert", lir_swizzle_invert(sw({2, 0})), sw({1, -1, 0})},
      {"compose", lir_swizzle_compose(sw({1, -1, 0}), sw({3, 2})), sw({2, -1, 3})},
      {"narrow", lir_swizzle_narrow(sw({1})), sw({2, 3})},
      {"widen", lir_swizzle_widen(sw({2, 3})), sw({1})},
      {"widen odd lane", lir_swizzle_widen(sw({-1, 5})), sw({2})},
      {"to bytes from 32-bit", lir_swizzle_to_byte_lanes(2, sw({1})), sw({4, 5, 6, 7})},
      {"to halves from 8-bit", lir_swizzle_to_half_lanes(0, sw({2, 3})), sw({1})},
      {"to halves from 16-bit", lir_swizzle_to_half_lanes(1, sw({2, 3})), sw({2, 3})},
      {"resize 64 to 16", lir_swizzle_resize(sw({1}), 3, 1), sw({4, 5, 6, 7})},
  };
  for (const Case &c : cases)
    EXPECT_EQ(lanes(c.got), lanes(c.want)) << c.what;

  lir_swizzle s = sw({3, -1, 1, 3});
  // Lanes 0, 2 and 3 are used, giving 0xd. The next mask is about the components they read, 1 and
  // 3, giving 0xa.
  EXPECT_EQ(lir_swizzle_mask(s), 0xdu);
  EXPECT_EQ(lir_swizzle_component_mask(s), 0xau);
  EXPECT_EQ(lir_swizzle_count_used(s), 3u);
  EXPECT_EQ(lir_swizzle_last_used(s), 3);
  EXPECT_EQ(lir_swizzle_max_component(s), 3);
  int lane = 0;
  // The search starts at lane 1, passes over it as unused, and returns the component that lane 2
  // reads. The end is exclusive, so stopping at 2 finds nothing.
  EXPECT_EQ(lir_swizzle_next_used(s, 1, 4, &lane), 1);
  EXPECT_EQ(lane, 2);
  EXPECT_EQ(lir_swizzle_next_used(s, 1, 2, &lane), -1);
  EXPECT_TRUE(lir_swizzle_is_empty(lir_swizzle_undef()));
  EXPECT_TRUE(lir_swizzle_all_unused(lir_swizzle_undef()));
  EXPECT_TRUE(lir_swizzle_is_identity(sw({0, -1, 2})));
  EXPECT_FALSE(lir_swizzle_is_identity(sw({1})));
  EXPECT_TRUE(lir_swizzle_is_identity_prefix(sw({0, 1, 0}), 2));
  EXPECT_TRUE(lir_swizzle_is_exact_prefix(sw({0, 1, 7}), 2));
  EXPECT_FALSE(lir_swizzle_is_exact_prefix(sw({0, -1}), 2));
  // Lanes must read whole aligned pairs or leave a pair wholly unused. {1, 2} starts on an odd
  // component, and {2, -1} uses half a pair.
  EXPECT_TRUE(lir_swizzle_is_grouped(sw({2, 3, -1, -1, 0, 1}), 1));
  EXPECT_FALSE(lir_swizzle_is_grouped(sw({1, 2}), 1));
  EXPECT_FALSE(lir_swizzle_is_grouped(sw({2, -1}), 1));
  lir_swizzle merged;
  // Each side fills the lanes the other leaves unused. Two different components for one lane can't
  // be merged.
  EXPECT_EQ(lir_swizzle_merge(sw({0, -1}), sw({-1, 3}), &merged), 1);
  EXPECT_EQ(lanes(merged), lanes(sw({0, 3})));
  EXPECT_EQ(lir_swizzle_merge(sw({0}), sw({1}), &merged), 0);
  uint32_t words[4];
  lir_swizzle_to_words(sw({1, 2, 3, 4, -1}), words);
  // Lane 0 sits in the lowest byte, and an unused lane is 0xff.
  EXPECT_EQ(words[0], 0x04030201u);
  EXPECT_EQ(words[1], 0xffffffffu);
  EXPECT_TRUE(lir_swizzle_equal(lir_swizzle_copy(words), sw({1, 2, 3, 4})));
  // Going wider, 16-bit lanes 1 and 2 touch 32-bit lanes 0 and 1, so a partly covered lane counts.
  // Going narrower, lanes 0 and 2 each become two: 0, 1, 4 and 5.
  EXPECT_EQ(lir_lane_mask_resize(0x6, 1, 2), 0x3u);
  EXPECT_EQ(lir_lane_mask_resize(0x5, 2, 1), 0x33u);
  // This mask covers the bytes read: 16-bit component 1 is bytes 2 and 3. The next covers the
  // bytes written: 32-bit lane 1 is bytes 4 to 7.
  EXPECT_EQ(lir_swizzle_byte_mask(sw({1}), 1), 0xcu);
  EXPECT_EQ(lir_swizzle_dest_byte_mask(sw({-1, 0}), 2), 0xf0u);
  EXPECT_EQ(lir_swizzle_pair_mask(sw({-1, -1, -1, 0})), 0x2u);
}

TEST_F(LirConst, NumberHelpers) {
  struct Case {
    uint32_t index;
    int mode;
  } modes[] = {{0, 0}, {3, 3}, {4, 2}, {0xffffffffu, 2}};
  for (const Case &c : modes)
    EXPECT_EQ(lir_rounding_mode_from_index(c.index), c.mode);
  // One third lies between two floats. Rounding to nearest gives the upper one, and mode 2 gives
  // the lower one.
  EXPECT_EQ(lir_f64_to_f32(1.0 / 3.0), 0x3eaaaaabu);
  EXPECT_EQ(lir_f64_to_f32_rounded(1.0 / 3.0, 2), 0x3eaaaaaau);
  EXPECT_EQ(lir_f64_to_f16_rounded(0.1, 7), 0x2e66u); // any other index rounds toward zero
  EXPECT_EQ(lir_f16_to_f64(0x3555), 0.333251953125);
  EXPECT_EQ(lir_f32_bits_to_f64(0x3f800000), 1.0);
  EXPECT_EQ(lir_f64_from_bits(lir_f64_bits(-2.5)), -2.5);
}

TEST_F(LirConst, TracingFollowsSwizzlesCombinesAndOneConversion) {
  lir_node *a = node(block, kOpAdd, kV4F32);
  lir_node *b = node(block, kOpAdd, kV4F32);
  uint32_t selector[4] = {0x00000001u, 0, 0, 0}; // lane 0 from operand 1 (b), lane 1.. from operand 0 (a)
  lir_node *values[] = {a, b};
  lir_node *combine = lir_build_vector_combine(ctx, block, kV4F32, selector, 2, values);
  uint32_t words[4];
  lir_swizzle_to_words(sw({3, 1, 0, -1}), words);
  lir_node *swizzle = lir_build_swizzle(ctx, block, kV4F32, words, combine);
  int component = 2;
  lir_node *conversion = nullptr;
  // Swizzle lane 2 reads lane 0 of the combine, which the selector takes from operand 1, so the
  // trace ends at component 0 of b.
  EXPECT_EQ(lir_trace_component(swizzle, &component, &conversion, 0), b);
  EXPECT_EQ(component, 0);
  component = 3;
  // Lane 3 of the swizzle is unused and so has no origin.
  EXPECT_EQ(lir_trace_component(swizzle, &component, &conversion, 0), nullptr);
  // A conversion is passed once.
  lir_node *conv = node(block, LIR_OP_BOOL_TO_FLOAT, kV4F32, {a});
  lir_node *conv2 = node(block, LIR_OP_BOOL_TO_INT, kV4F32, {conv});
  component = 1;
  // The trace stops at conv although that is a conversion too. A caller that wants to go further
  // has to start again from there, as the next trace does.
  EXPECT_EQ(lir_trace_component(conv2, &component, &conversion, 0), conv);
  EXPECT_EQ(conversion, conv2);
  EXPECT_EQ(lir_trace_component(conv, &component, &conversion, 0), a);
  EXPECT_EQ(conversion, conv);
  // With the flag only combines are followed.
  component = 1;
  EXPECT_EQ(lir_trace_component(combine, &component, &conversion, 1), a);
  // The swizzle is not looked through and comes back as its own origin.
  EXPECT_EQ(lir_trace_component(swizzle, &component, &conversion, 1), swizzle);
}

} // namespace
