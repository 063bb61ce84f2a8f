// Rewrite rules of swizzles, vector combines, reinterpretations, inserts and constant loads, each on a small
// fixture simplified once; the constant load also runs through the interpreter's memory model.
#include <gtest/gtest.h>

#include <string.h>

#include "lir_opcode.h"
#include "lir_opt_test_equiv.h"
#include "lir_rule_fixture.h"
#include "lir_swizzle_legal.h"
#include "lir_symbol.h"

namespace {

using namespace lir_rule_test;

class LirVectorRules : public RuleTest {
protected:
  lir_node *combine(lir_type type, std::vector<lir_node *> sources, std::vector<int> from) {
    lir_node *n = node(block, LIR_OP_VECTOR_COMBINE, type, sources);
    memset(n->payload, 0, 16);
    for (size_t i = 0; i < from.size(); ++i)
      reinterpret_cast<uint8_t *>(n->payload)[i] = uint8_t(from[i]);
    return n;
  }
  std::vector<int> selectors(const lir_node *n) {
    const uint8_t *s = reinterpret_cast<const uint8_t *>(n->payload);
    return std::vector<int>(s, s + lir_type_count(n->type));
  }
};

TEST_F(LirVectorRules, SwizzleOfASwizzle) {
  lir_node *x = leaf(floatType(4));
  // (1, 0, 3, 2) twice is the identity: the source.
  lir_node *twice = swizzle(floatType(4), {1, 0, 3, 2}, swizzle(floatType(4), {1, 0, 3, 2}, x));
  EXPECT_EQ(simplify(twice), x);
  lir_node *r = simplify(swizzle(floatType(2), {2, 0}, swizzle(floatType(4), {3, 2, 1, 0}, x)));
  ASSERT_EQ(r->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(lanes(r), (std::vector<int>{1, 3}));
  EXPECT_EQ(in(r, 0), x);
  // No used lane: an undef of the swizzle's type.
  r = simplify(swizzle(floatType(2), {-1, -1}, x));
  EXPECT_TRUE(r->opcode == LIR_OP_UNDEF && r->type == floatType(2));
  // With legal swizzles required, two 8-bit swizzles that compose to an unpaired one stay apart.
  lir_context_set_option(ctx, LIR_OPT_SWIZZLES_LEGAL, 1);
  lir_type b4 = intType(4, lir_width_8);
  lir_node *bytes = leaf(b4);
  lir_node *n = swizzle(b4, {1, 0, 2, 3}, swizzle(b4, {0, 2, 1, 3}, bytes));
  EXPECT_EQ(simplify(n), n);
  lir_context_set_option(ctx, LIR_OPT_SWIZZLES_LEGAL, 0);
  r = simplify(n);
  ASSERT_EQ(r->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(lanes(r), (std::vector<int>{2, 0, 1, 3}));
}

TEST_F(LirVectorRules, SwizzleMovesBelowAReinterpretation) {
  lir_node *x = leaf(intType(4));
  lir_node *reversed = swizzle(intType(4), {3, 2, 1, 0}, x);
  lir_node *r = simplify(swizzle(floatType(1), {2}, op(LIR_OP_COPY, floatType(4), {reversed})));
  ASSERT_EQ(r->opcode, LIR_OP_COPY);
  ASSERT_EQ(in(r, 0)->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(lanes(in(r, 0)), std::vector<int>{1});
  EXPECT_EQ(in(in(r, 0), 0), x);
}

// A swizzle that reads fewer lanes of a conversion of a swizzle moves below the conversion, which then converts
// only those lanes; through a reinterpretation between widths, only whole inner components move.
TEST_F(LirVectorRules, SwizzleMovesBelowConversions) {
  lir_node *x = leaf(floatType(4));
  lir_node *reversed = swizzle(floatType(4), {3, 2, 1, 0}, x);
  lir_node *r = simplify(swizzle(intType(2), {0, 3}, op(LIR_OP_FLOAT_TO_SINT, intType(4), {reversed}, 1)));
  ASSERT_EQ(r->opcode, LIR_OP_FLOAT_TO_SINT);
  EXPECT_EQ(r->type, intType(2));
  EXPECT_EQ(r->payload[0], 1u); // the rounding mode stays
  ASSERT_EQ(in(r, 0)->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(lanes(in(r, 0)), (std::vector<int>{3, 0}));
  EXPECT_EQ(in(in(r, 0), 0), x);
  // All lanes still read: the conversion stays where it is.
  lir_node *all = swizzle(intType(4), {1, 0, 3, 2}, op(LIR_OP_FLOAT_TO_SINT, intType(4), {reversed}, 1));
  EXPECT_EQ(simplify(all), all);
  // 16-bit lanes (2, 3) of a 32-bit swizzle are its whole component 1; lanes (1, 2) straddle two components.
  lir_type h4 = intType(4, lir_width_16);
  lir_node *pair = swizzle(intType(2), {1, 0}, leaf(intType(2)));
  r = simplify(swizzle(intType(2, lir_width_16), {2, 3}, op(LIR_OP_COPY, h4, {pair})));
  ASSERT_EQ(r->opcode, LIR_OP_COPY);
  ASSERT_EQ(in(r, 0)->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(lanes(in(r, 0)), std::vector<int>{0});
  lir_node *straddling = swizzle(intType(2, lir_width_16), {1, 2}, op(LIR_OP_COPY, h4, {pair}));
  EXPECT_EQ(simplify(straddling), straddling);
}

// Narrowed booleans read back in pairs are the wide booleans' bits; other bits reinterpreted as booleans are not.
TEST_F(LirVectorRules, NarrowedBooleansReplicated) {
  lir_node *m = op(LIR_OP_ICMP, boolType(2), {leaf(intType(2)), leaf(intType(2))}, 2);
  lir_node *narrow = op(LIR_OP_BOOL_NARROW, boolType(2, lir_width_16), {m});
  lir_node *r = simplify(swizzle(boolType(4, lir_width_16), {0, 0, 1, 1}, narrow));
  ASSERT_EQ(r->opcode, LIR_OP_COPY);
  EXPECT_EQ(in(r, 0), m);
  lir_node *other = swizzle(boolType(4, lir_width_16), {0, 1, 1, 0}, narrow);
  EXPECT_EQ(simplify(other), other);
  lir_node *bits = op(LIR_OP_COPY, boolType(2), {leaf(intType(2))});
  lir_node *notMask =
      swizzle(boolType(4, lir_width_16), {0, 0, 1, 1}, op(LIR_OP_BOOL_NARROW, boolType(2, lir_width_16), {bits}));
  EXPECT_EQ(simplify(notMask), notMask);
}

TEST_F(LirVectorRules, SwizzleOfACombineAndCombines) {
  lir_type f4 = floatType(4);
  lir_node *x = leaf(f4), *k = f32({1, 2, 3, 4});
  // The used lanes read the constant source only: a swizzle of the constant, folded.
  lir_node *c = combine(f4, {x, k}, {0, 1, 0, 1});
  lir_node *r = simplify(swizzle(floatType(2), {3, 1}, c));
  ASSERT_EQ(r->opcode, LIR_OP_CONSTANT);
  EXPECT_EQ(values(r), (std::vector<double>{4, 2}));
  lir_node *mixed = swizzle(floatType(2), {0, 1}, c);
  EXPECT_EQ(simplify(mixed), mixed);
  // The identity of the combine is the combine; through a conversion, the constant lanes convert alone.
  EXPECT_EQ(simplify(swizzle(f4, {0, 1, -1, 3}, c)), c);
  r = simplify(swizzle(intType(2), {3, 1}, op(LIR_OP_FLOAT_TO_SINT, intType(4), {c}, 0)));
  ASSERT_EQ(r->opcode, LIR_OP_CONSTANT);
  EXPECT_EQ(lir_const_get_u64(r, 0), 4u);
  EXPECT_EQ(lir_const_get_u64(r, 1), 2u);
  // Every lane from one node: the node; an unused source is dropped.
  EXPECT_EQ(simplify(combine(f4, {x, x}, {0, 1, 1, 0})), x);
  lir_node *y = leaf(f4);
  r = simplify(combine(f4, {k, x, y}, {1, 2, 2, 1}));
  ASSERT_EQ(r->opcode, LIR_OP_VECTOR_COMBINE);
  ASSERT_EQ(lir_node_num_operands(r), 2u);
  EXPECT_TRUE(in(r, 0) == x && in(r, 1) == y);
  EXPECT_EQ(selectors(r), (std::vector<int>{0, 1, 1, 0}));
  lir_node *kept = combine(f4, {x, y}, {0, 1, 1, 0});
  EXPECT_EQ(simplify(kept), kept);
}

// A combine is rebuilt over the values that produce its lanes: lanes of one producer become one swizzle of it,
// equal values are read from one node, constant lanes from one constant. Only while swizzles need not stay legal;
// a pass that keeps its sources gets the combine back when only equal values could merge.
TEST_F(LirVectorRules, CombineRegroupedByProducer) {
  lir_type f4 = floatType(4);
  lir_node *x = leaf(f4), *y = leaf(f4);
  lir_node *twoSwizzles = combine(f4, {swizzle(f4, {1, 1, 1, 1}, x), swizzle(f4, {2, 2, 2, 2}, x)}, {0, 0, 1, 1});
  lir_context_set_option(ctx, LIR_OPT_SWIZZLES_LEGAL, 1);
  EXPECT_EQ(simplify(twoSwizzles), twoSwizzles);
  lir_context_set_option(ctx, LIR_OPT_SWIZZLES_LEGAL, 0);
  lir_node *r = simplify(twoSwizzles);
  ASSERT_EQ(r->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(lanes(r), (std::vector<int>{1, 1, 2, 2}));
  EXPECT_EQ(in(r, 0), x);

  lir_node *sum = op(LIR_OP_FADD, f4, {x, y}), *again = op(LIR_OP_FADD, f4, {x, y});
  lir_node *equal = combine(f4, {sum, again}, {0, 1, 0, 1});
  EXPECT_EQ(lir_combine_regroup(ctx, equal, true), equal);
  EXPECT_EQ(simplify(equal), sum);

  lir_node *withConstants = combine(f4, {f32({1, 2, 3, 4}), x, f32({5, 6, 7, 8})}, {0, 1, 2, 1});
  r = simplify(withConstants);
  ASSERT_EQ(r->opcode, LIR_OP_VECTOR_COMBINE);
  ASSERT_EQ(lir_node_num_operands(r), 2u);
  EXPECT_EQ(in(r, 1), x);
  ASSERT_EQ(in(r, 0)->opcode, LIR_OP_CONSTANT);
  EXPECT_EQ(values(in(r, 0))[0], 1.0);
  EXPECT_EQ(values(in(r, 0))[2], 7.0);
  EXPECT_EQ(selectors(r), (std::vector<int>{0, 1, 0, 1}));
}

// A combine of lanes of a select between two constants and of plain constant lanes becomes one select of two
// constants that carry the plain lanes in both; the interpreter reads the same lanes before and after, for any mask.
TEST(LirVectorRulesValues, SelectOfTwoConstantsTakesInTheConstantLanes) {
  const uint32_t masks[][2] = {{0, 0}, {~0u, ~0u}, {0xffff0000u, 0x0000ffffu}, {0x12345678u, 0xfedcba98u}};
  for (const auto &mask : masks) {
    lir_test::IrModule m;
    lir_type i2 = intType(2), i4 = intType(4);
    lir_function *fn = lir_module_add_function(m.ctx, 1, &i4, "f", 1, 1, &i2);
    lir_block *b = fn ? lir_block_new(m.ctx, fn) : nullptr;
    ASSERT_NE(b, nullptr);
    const uint32_t a[] = {0x11111111u, 0x22222222u}, c[] = {0xa0a0a0a0u, 0xb0b0b0b0u}, k[] = {7, 8, 9, 10};
    lir_node *select = m.node(b, LIR_OP_SELECT, i2,
                              {lir_build_const_u32(m.ctx, b, i2, 2, a), lir_build_const_u32(m.ctx, b, i2, 2, c),
                               lir_build_parameter(m.ctx, b, i2, 0)});
    lir_node *plain = lir_build_const_u32(m.ctx, b, i4, 4, k);
    lir_node *wide = m.node(b, LIR_OP_SWIZZLE, i4, {select});
    lir_swizzle spread = lir_swizzle_undef();
    spread.lane[1] = 1;
    spread.lane[2] = 0;
    lir_swizzle_to_words(spread, wide->payload);
    // Lanes: plain 0, the select's 1, the select's 0, plain 3.
    lir_node *n = m.node(b, LIR_OP_VECTOR_COMBINE, i4, {plain, wide});
    memset(n->payload, 0, 16);
    reinterpret_cast<uint8_t *>(n->payload)[1] = 1;
    reinterpret_cast<uint8_t *>(n->payload)[2] = 1;
    ASSERT_TRUE(lir_block_set_return(m.ctx, b, 1, &n));
    lir_opt_test::Client client;
    std::vector<uint8_t> bytes(8);
    memcpy(bytes.data(), mask, 8);
    client.parameters.push_back(bytes);
    lir_opt_test::RunResult before = lir_opt_test::interpretFunction(m.ctx, fn, client, 100);

    lir_node *r = lir_simplify_node(m.ctx, n);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->opcode, LIR_OP_SELECT);
    ASSERT_EQ(r->type, i4);
    lir_node *k1 = lir_node_get_operand(r, 0), *k2 = lir_node_get_operand(r, 1);
    ASSERT_TRUE(k1->opcode == LIR_OP_CONSTANT && k2->opcode == LIR_OP_CONSTANT);
    const uint64_t want1[] = {7, 0x22222222u, 0x11111111u, 10}, want2[] = {7, 0xb0b0b0b0u, 0xa0a0a0a0u, 10};
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(lir_const_get_u64(k1, i), want1[i]) << i;
      EXPECT_EQ(lir_const_get_u64(k2, i), want2[i]) << i;
    }
    lir_node *picked = lir_node_get_operand(r, 2);
    ASSERT_EQ(picked->opcode, LIR_OP_SWIZZLE);
    EXPECT_EQ(lir_node_get_operand(picked, 0), lir_node_get_operand(select, 2));
    EXPECT_EQ(lir_swizzle_copy(picked->payload).lane[1], 1);
    EXPECT_EQ(lir_swizzle_copy(picked->payload).lane[2], 0);

    lir_node_replace_uses(n, r);
    lir_opt_test::Client again;
    again.parameters.push_back(bytes);
    lir_opt_test::RunResult after = lir_opt_test::interpretFunction(m.ctx, fn, again, 100);
    ASSERT_TRUE(before.finished && after.finished);
    EXPECT_EQ(before.values, after.values) << std::hex << mask[0];
  }
}

// The mask's swizzle of 8-bit lanes (1, 0) is not legal: while swizzles must stay legal the combine stays.
TEST_F(LirVectorRules, SelectOfTwoConstantsKeepsAnIllegalMask) {
  lir_type b2 = intType(2, lir_width_8), b4 = intType(4, lir_width_8);
  lir_node *k1 = lir_build_const_bytes(ctx, block, b2, 2, std::vector<uint8_t>{1, 2}.data());
  lir_node *k2 = lir_build_const_bytes(ctx, block, b2, 2, std::vector<uint8_t>{3, 4}.data());
  lir_node *select = op(LIR_OP_SELECT, b2, {k1, k2, leaf(b2)});
  lir_node *plain = lir_build_const_bytes(ctx, block, b4, 4, std::vector<uint8_t>{5, 6, 7, 8}.data());
  lir_node *n = combine(b4, {swizzle(b4, {1, 0, -1, -1}, select), plain}, {0, 0, 1, 1});
  lir_context_set_option(ctx, LIR_OPT_SWIZZLES_LEGAL, 1);
  EXPECT_EQ(lir_combine_regroup(ctx, n, false), n);
  lir_context_set_option(ctx, LIR_OPT_SWIZZLES_LEGAL, 0);
  lir_node *r = lir_combine_regroup(ctx, n, false);
  ASSERT_EQ(r->opcode, LIR_OP_SELECT);
  EXPECT_EQ(lir_const_get_u64(in(r, 0), 0), 2u);
  EXPECT_EQ(lir_const_get_u64(in(r, 1), 1), 3u);
  EXPECT_EQ(lir_const_get_u64(in(r, 0), 3), 8u);
  EXPECT_EQ(lir_const_get_u64(in(r, 1), 3), 8u);
}

// Lanes of a square root or a division that compute equal values are computed once and swizzled back out.
TEST_F(LirVectorRules, EqualLanesComputedOnce) {
  lir_type f4 = floatType(4);
  lir_node *x = leaf(f4);
  lir_node *r = lir_dedup_lanes(ctx, op(LIR_OP_SQRT, f4, {swizzle(f4, {0, 0, 1, 1}, x)}));
  ASSERT_EQ(r->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(lanes(r), (std::vector<int>{0, 0, 1, 1}));
  lir_node *root = in(r, 0);
  ASSERT_EQ(root->opcode, LIR_OP_SQRT);
  EXPECT_EQ(root->type, floatType(2));
  ASSERT_EQ(in(root, 0)->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(lanes(in(root, 0)), (std::vector<int>{0, 1}));
  EXPECT_EQ(in(in(root, 0), 0), x);
  // A division by a scalar: the lanes of the vector operand decide.
  lir_node *d = leaf(floatType());
  r = lir_dedup_lanes(ctx, op(LIR_OP_FDIV, f4, {swizzle(f4, {2, 3, 2, 3}, x), d}));
  ASSERT_EQ(r->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(lanes(r), (std::vector<int>{0, 1, 0, 1}));
  EXPECT_EQ(in(in(r, 0), 1), d);
  // All lanes differ; five distinct values of eight are no count a square root takes, a division takes any.
  lir_node *distinct = op(LIR_OP_SQRT, f4, {x});
  EXPECT_EQ(lir_dedup_lanes(ctx, distinct), distinct);
  lir_type f8 = floatType(8, lir_width_16);
  lir_node *h = leaf(f8);
  lir_node *five = op(LIR_OP_SQRT, f8, {swizzle(f8, {0, 1, 2, 3, 4, 0, 1, 2}, h)});
  EXPECT_EQ(lir_dedup_lanes(ctx, five), five);
  r = lir_dedup_lanes(ctx, op(LIR_OP_FDIV, f8, {swizzle(f8, {0, 1, 2, 3, 4, 0, 1, 2}, h), leaf(f8)}));
  EXPECT_EQ(r->opcode, LIR_OP_FDIV); // the divisor's lanes all differ
  r = lir_dedup_lanes(ctx, op(LIR_OP_FRECIP, f8, {swizzle(f8, {0, 1, 2, 3, 4, 0, 1, 2}, h)}));
  ASSERT_EQ(r->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(lir_type_count(in(r, 0)->type), 5u);
}

TEST_F(LirVectorRules, Reinterpretations) {
  lir_node *x = leaf(floatType(2));
  lir_node *r = simplify(op(LIR_OP_COPY, intType(1, lir_width_64), {op(LIR_OP_COPY, intType(2), {x})}));
  ASSERT_EQ(r->opcode, LIR_OP_COPY);
  EXPECT_EQ(in(r, 0), x);
  EXPECT_EQ(simplify(op(LIR_OP_COPY, floatType(2), {op(LIR_OP_COPY, intType(2), {x})})), x);
  // (x and 0x7fffffff) read as float is |x|; another mask is not.
  lir_node *bits = op(LIR_OP_COPY, intType(2), {x});
  r = simplify(op(LIR_OP_COPY, floatType(2), {op(LIR_OP_AND, intType(2), {bits, i32({0x7fffffff, 0x7fffffff})})}));
  ASSERT_EQ(r->opcode, LIR_OP_FABS);
  EXPECT_EQ(in(r, 0), x);
  lir_node *i = leaf(intType(2));
  r = simplify(op(LIR_OP_COPY, floatType(2), {op(LIR_OP_AND, intType(2), {i, i32({0x7fffffff, 0x7fffffff})})}));
  ASSERT_EQ(r->opcode, LIR_OP_FABS);
  EXPECT_TRUE(in(r, 0)->opcode == LIR_OP_COPY && in(in(r, 0), 0) == i);
  lir_node *n = op(LIR_OP_COPY, floatType(2), {op(LIR_OP_AND, intType(2), {i, i32({0x7ffffffe, 0x7fffffff})})});
  EXPECT_EQ(simplify(n), n);
}

// The memory accesses of a reinterpretation: a load read as another type loads that type in the load's place of
// the order, and a store of a reinterpretation stores the value itself in the store's place.
TEST_F(LirVectorRules, ReinterpretedLoadsAndStores) {
  lir_type ptr = lir_type_make(lir_kind_ptr, lir_width_64, 1) | (1u << 24);
  lir_node *address = leaf(ptr), *before = op(LIR_OP_STORE, intType(), {address, leaf(intType())});
  before->flags |= LIR_NODE_ORDERED;
  lir_node *load = op(LIR_OP_LOAD, intType(2), {address}, 4);
  load->flags |= LIR_NODE_ORDERED;
  ASSERT_NE(lir_node_add_order_edge(fn, before, load), nullptr);
  lir_node *r = simplify(op(LIR_OP_COPY, floatType(2), {load}));
  ASSERT_EQ(r->opcode, LIR_OP_LOAD);
  EXPECT_EQ(r->type, floatType(2));
  EXPECT_EQ(r->payload[0], 4u);
  EXPECT_EQ(in(r, 0), address);
  EXPECT_TRUE(r->flags & LIR_NODE_ORDERED);
  ASSERT_NE(r->graph.lists[LIR_EDGE_ORDER][0], nullptr);
  EXPECT_EQ(r->graph.lists[LIR_EDGE_ORDER][0]->ends[0], &before->graph);
  // A load with another use is loaded once unless its memory is read-only; five bytes are no load type.
  lir_node *shared = op(LIR_OP_LOAD, intType(2), {address});
  op(LIR_OP_INEG, intType(2), {shared});
  lir_node *n = op(LIR_OP_COPY, floatType(2), {shared});
  EXPECT_EQ(simplify(n), n);
  lir_node *readOnly = leaf(lir_type_make(lir_kind_ptr, lir_width_64, 1) | (9u << 24));
  lir_node *sharedConstant = op(LIR_OP_LOAD, intType(2), {readOnly});
  op(LIR_OP_INEG, intType(2), {sharedConstant});
  EXPECT_EQ(simplify(op(LIR_OP_COPY, floatType(2), {sharedConstant}))->opcode, LIR_OP_LOAD);
  n = op(LIR_OP_COPY, intType(5, lir_width_8), {op(LIR_OP_LOAD, boolType(5, lir_width_8), {address})});
  EXPECT_EQ(simplify(n), n);

  lir_node *x = leaf(floatType(2));
  lir_node *store = op(LIR_OP_STORE, intType(2), {address, op(LIR_OP_COPY, intType(2), {x})}, 3);
  store->flags |= LIR_NODE_ORDERED;
  ASSERT_NE(lir_node_add_order_edge(fn, before, store), nullptr);
  r = simplify(store);
  ASSERT_EQ(r->opcode, LIR_OP_STORE);
  EXPECT_TRUE(in(r, 0) == address && in(r, 1) == x);
  EXPECT_EQ(r->payload[0], 3u);
  EXPECT_TRUE(r->flags & LIR_NODE_ORDERED);
  ASSERT_NE(r->graph.lists[LIR_EDGE_ORDER][0], nullptr);
  EXPECT_EQ(r->graph.lists[LIR_EDGE_ORDER][0]->ends[0], &before->graph);
  // The old store has no part in the order any more, and goes with the next drain of dead nodes.
  EXPECT_FALSE(store->flags & LIR_NODE_ORDERED);
  // Seven 16-bit lanes are no store type.
  lir_node *odd = op(LIR_OP_STORE, intType(7, lir_width_16),
                     {address, op(LIR_OP_COPY, intType(7, lir_width_16), {leaf(floatType(7, lir_width_16))})});
  EXPECT_EQ(simplify(odd), odd);
}

// A projective divide of a whole varying load, read through an identity swizzle, divides the load itself.
TEST_F(LirVectorRules, ProjectiveDivideOfAVaryingLoad) {
  lir_node *w = op(LIR_OP_VARYING_LOAD, floatType(4), {leaf(intType()), leaf(intType())});
  lir_node *a = swizzle(floatType(4), {0, 1, 2, -1}, w);
  lir_node *r = simplify(op(LIR_OP_PROJECTIVE_DIVIDE_2, floatType(4), {a}));
  ASSERT_EQ(r->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(lanes(r), (std::vector<int>{0, 1, 2, -1}));
  ASSERT_EQ(in(r, 0)->opcode, LIR_OP_PROJECTIVE_DIVIDE_2);
  EXPECT_EQ(in(in(r, 0), 0), w);
  lir_node *moved = swizzle(floatType(4), {1, 0, 2, 3}, op(LIR_OP_VARYING_LOAD, floatType(4), {leaf(intType()), leaf(intType())}));
  lir_node *n = op(LIR_OP_PROJECTIVE_DIVIDE_2, floatType(4), {moved});
  EXPECT_EQ(simplify(n), n);
}

TEST_F(LirVectorRules, InsertAtAConstantIndex) {
  lir_node *vec = leaf(floatType(4)), *v = leaf(floatType());
  EXPECT_EQ(simplify(op(LIR_OP_INSERT_DYNAMIC, floatType(4), {i32({4}), v, vec})), vec);
  lir_node *r = simplify(op(LIR_OP_INSERT_DYNAMIC, floatType(4), {i32({2}), v, vec}));
  ASSERT_EQ(r->opcode, LIR_OP_VECTOR_COMBINE);
  EXPECT_EQ(selectors(r), (std::vector<int>{0, 0, 1, 0}));
  EXPECT_EQ(in(r, 0), vec);
  ASSERT_EQ(in(r, 1)->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(lanes(in(r, 1)), (std::vector<int>{-1, -1, 0, -1}));
  lir_node *n = op(LIR_OP_INSERT_DYNAMIC, floatType(4), {leaf(intType()), v, vec});
  EXPECT_EQ(simplify(n), n);
}

// A load from a constant-initialised global of address space 8 is its initial bytes, zeros past them; the
// interpreter reads the same before and after.
TEST(LirVectorRulesValues, LoadOfConstantData) {
  const uint32_t data[] = {0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c, 0x13121110, 0x17161514};
  struct Case {
    uint32_t offset, space;
    bool folds;
  } cases[] = {{4, 8, true}, {16, 8, true}, {24, 8, true}, {4, 5, false}};
  for (const Case &c : cases) {
    lir_test::IrModule m;
    lir_type ptr = lir_type_make_pointer(lir_width_32, c.space), i4 = intType(4);
    lir_symbol *symbol = lir_module_add_symbol_with_values(m.ctx, "table", 0, 64, 4, 6, data);
    ASSERT_NE(symbol, nullptr);
    lir_function *fn = lir_module_add_function(m.ctx, 1, &i4, "f", 1, 0, nullptr);
    lir_block *b = fn ? lir_block_new(m.ctx, fn) : nullptr;
    ASSERT_NE(b, nullptr);
    lir_node *table = lir_build_symbol_address(m.ctx, b, ptr, symbol);
    lir_node *at = lir_build_const_u32(m.ctx, b, ptr, 1, &c.offset);
    lir_node *address = m.node(b, LIR_OP_IADD, ptr, {table, at});
    lir_node *load = m.node(b, LIR_OP_LOAD, i4, {address});
    ASSERT_TRUE(lir_block_set_return(m.ctx, b, 1, &load));
    lir_opt_test::Client client;
    lir_opt_test::RunResult before = lir_opt_test::interpretFunction(m.ctx, fn, client, 100);
    ASSERT_TRUE(lir_opt_test::simplifyEachNode(m.ctx, fn));
    bool loads = false;
    for (lir_node *left : lir_test::blockNodes(b))
      loads = loads || left->opcode == LIR_OP_LOAD;
    EXPECT_EQ(!loads, c.folds) << c.offset;
    lir_opt_test::Client again;
    lir_opt_test::RunResult after = lir_opt_test::interpretFunction(m.ctx, fn, again, 100);
    ASSERT_TRUE(before.finished && after.finished);
    EXPECT_EQ(before.values, after.values) << c.offset;
    if (c.offset == 4) {
      std::vector<uint8_t> want;
      for (uint8_t i = 4; i < 20; ++i)
        want.push_back(i);
      EXPECT_EQ(after.values[0], want);
    }
  }
}

} // namespace
