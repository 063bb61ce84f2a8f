// Rewrite rules of the compares and compare reductions, each on a small fixture simplified once.
#include <gtest/gtest.h>

#include <string.h>

#include "lir_opcode.h"
#include "lir_opt_test_equiv.h"
#include "lir_rule_fixture.h"
#include "lir_rule_values.h"

namespace {

using namespace lir_rule_test;

class LirCompareRules : public RuleTest {
protected:
  lir_node *cmp(lir_opcode opcode, uint32_t code, lir_node *a, lir_node *b, uint32_t n = 1,
                uint32_t width = lir_width_32) {
    return op(opcode, boolType(n, width), {a, b}, code);
  }
  bool isBoolConst(const lir_node *n, bool truth) {
    return n->opcode == LIR_OP_CONSTANT && lir_type_get_kind(n->type) == lir_kind_bool &&
           (truth ? lir_const_all_equal_s(n, -1) : lir_const_is_zero(n));
  }
};

TEST_F(LirCompareRules, EqualIntegerOperands) {
  lir_node *x = leaf(intType(2)), *f = leaf(floatType(2));
  struct Case {
    lir_opcode opcode;
    uint32_t code;
    int truth; // -1: kept
  } cases[] = {{LIR_OP_ICMP, 0, 1},     {LIR_OP_ICMP, 5, 0},    {LIR_OP_ICMP, 8, 1},   {LIR_OP_ICMP, 7, 0},
               {LIR_OP_ICMP_ALL, 2, 1}, {LIR_OP_ICMP_ANY_HALVES, 3, 0},
               {LIR_OP_IEQ, 0, 1},      {LIR_OP_IEQ, 2, 0}, // any nonzero code of an equality is "not equal"
               {LIR_OP_IEQ_ALL_HALVES, 0, 1}, {LIR_OP_FCMP, 10, -1}, {LIR_OP_FCMP, 14, -1}};
  for (const Case &c : cases) {
    lir_node *v = c.opcode == LIR_OP_FCMP ? f : x;
    lir_node *n = cmp(c.opcode, c.code, v, v, 2);
    lir_node *r = simplify(n);
    if (c.truth < 0)
      EXPECT_EQ(r, n) << c.opcode << " " << c.code;
    else
      EXPECT_TRUE(isBoolConst(r, c.truth)) << c.opcode << " " << c.code;
  }
}

TEST_F(LirCompareRules, NegatedOperandAgainstZero) {
  lir_node *y = leaf(intType()), *fy = leaf(floatType(4));
  // (0 - y) <u 0 is kept: there is no unsigned exchange; -y < 0 on floats reduced over all lanes is y > 0.
  lir_node *n = cmp(LIR_OP_ICMP, 9, op(LIR_OP_ISUB, intType(), {i32({0}), y}), i32({0}));
  EXPECT_EQ(simplify(n), n);
  lir_node *r = simplify(
      cmp(LIR_OP_FCMP_ALL, 15, op(LIR_OP_FNEG, floatType(4), {fy}), f32({0, 0, 0, 0}), 4));
  ASSERT_EQ(r->opcode, LIR_OP_FCMP_ALL);
  EXPECT_EQ(r->payload[0], 13u);
  EXPECT_EQ(in(r, 0), fy);
  // The float compares read an integer code word as ordered less-than: -y < 0 again.
  r = simplify(cmp(LIR_OP_FCMP_ANY, 3, op(LIR_OP_FNEG, floatType(4), {fy}), f32({0, 0, 0, 0}), 4));
  ASSERT_EQ(r->opcode, LIR_OP_FCMP_ANY);
  EXPECT_EQ(r->payload[0], 13u);
  EXPECT_EQ(in(r, 0), fy);
}

// (0 - y) < 0 and y > 0 differ for the most negative y.
TEST(LirCompareRulesValues, SubtractFromZeroWrapsForTheMostNegative) {
  for (uint32_t code : {0u, 5u}) {
    lir_type i = intType();
    ValueFunction v(boolType(), {i}, optionsOf(false, false, true));
    uint32_t zero = 0;
    lir_node *neg = v.node(LIR_OP_ISUB, i, {lir_build_const_u32(v.m.ctx, v.block, i, 1, &zero), v.params[0]});
    lir_node *c = v.node(LIR_OP_ICMP, boolType(), {neg, lir_build_const_u32(v.m.ctx, v.block, i, 1, &zero)}, code);
    std::vector<lir_opt_test::RunResult> before, after;
    v.simplifyAndRun(c, {{bytesOf(0x80000000u)}, {bytesOf(5u)}, {bytesOf(0u)}}, &before, &after);
    for (size_t k = 0; k < after.size(); ++k)
      EXPECT_EQ(before[k].values, after[k].values) << "code " << code << ", input " << k;
  }
}

TEST_F(LirCompareRules, ReductionOfACompareAgainstAConstant) {
  lir_type i4 = intType(4), b4 = boolType(4);
  lir_node *a = leaf(i4), *b = leaf(i4);
  lir_node *allTrue = i32({~0u, ~0u, ~0u, ~0u}, lir_kind_bool), *allFalse = i32({0, 0, 0, 0}, lir_kind_bool);
  struct Case {
    const char *what;
    lir_opcode reduction;
    uint32_t p;
    bool againstTrue;
    lir_opcode want;
    uint32_t code;
  } cases[] = {
      {"all (a < b) == true", LIR_OP_IEQ_ALL, 0, true, LIR_OP_ICMP_ALL, 5},
      {"any (a < b) == false", LIR_OP_IEQ_ANY, 0, false, LIR_OP_ICMP_ANY, 2},
      {"all (a < b) != false", LIR_OP_IEQ_ALL, 1, false, LIR_OP_ICMP_ALL, 5},
      {"any (a < b) != true", LIR_OP_IEQ_ANY, 1, true, LIR_OP_ICMP_ANY, 2},
  };
  for (const Case &c : cases) {
    lir_node *n = op(c.reduction, b4, {cmp(LIR_OP_ICMP, 5, a, b, 4), c.againstTrue ? allTrue : allFalse}, c.p);
    lir_node *r = simplify(n);
    ASSERT_EQ(r->opcode, c.want) << c.what;
    EXPECT_EQ(r->payload[0], c.code) << c.what;
    EXPECT_TRUE(in(r, 0) == a && in(r, 1) == b) << c.what;
  }
  // Through a swizzle, which moves onto the compare's operands, and a narrowing, which the result takes again.
  lir_type b2 = boolType(2, lir_width_16);
  lir_node *narrowed = op(LIR_OP_BOOL_NARROW, boolType(2, lir_width_16),
                          {swizzle(boolType(2), {3, 1}, cmp(LIR_OP_ICMP, 0, a, b, 4))});
  lir_node *none = lir_build_const_bool_splat(ctx, block, 0, 2, lir_width_16);
  lir_node *r = simplify(op(LIR_OP_IEQ_ANY, b2, {narrowed, none}, 1));
  ASSERT_EQ(r->opcode, LIR_OP_BOOL_NARROW);
  lir_node *reduced = in(r, 0);
  ASSERT_EQ(reduced->opcode, LIR_OP_ICMP_ANY);
  EXPECT_EQ(reduced->payload[0], 0u);
  ASSERT_EQ(in(reduced, 0)->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(lanes(in(reduced, 0)), (std::vector<int>{3, 1}));
  EXPECT_EQ(in(in(reduced, 0), 0), a);
  // A float compare with an ordered code has no negation without its NaN case: kept.
  lir_node *fa = leaf(floatType(4)), *fb = leaf(floatType(4));
  lir_node *n = op(LIR_OP_IEQ_ALL, b4, {cmp(LIR_OP_FCMP, 15, fa, fb, 4), allFalse}, 0);
  EXPECT_EQ(simplify(n), n);
  r = simplify(op(LIR_OP_IEQ_ALL, b4, {cmp(LIR_OP_FCMP, 10, fa, fb, 4), allFalse}, 0));
  EXPECT_TRUE(r->opcode == LIR_OP_FCMP_ALL && r->payload[0] == 11);
}

TEST_F(LirCompareRules, BooleansComparedWithZero) {
  lir_type b32 = boolType(2), b16 = boolType(2, lir_width_16);
  lir_node *m = cmp(LIR_OP_ICMP, 5, leaf(intType(2, lir_width_16)), leaf(intType(2, lir_width_16)), 2, lir_width_16);
  lir_node *asInt = op(LIR_OP_BOOL_TO_INT, intType(2, lir_width_16), {m});
  lir_node *zero = lir_build_const_int(ctx, block, 0, 0, 2, lir_width_16);
  // 28 (45 of m) != 0 is m; == 0 is not m, each widened to the compare's width class.
  lir_node *r = simplify(cmp(LIR_OP_ICMP, 1, asInt, zero, 2, lir_width_16));
  EXPECT_EQ(r, m);
  r = simplify(cmp(LIR_OP_ICMP, 0, asInt, zero, 2, lir_width_16));
  ASSERT_EQ(r->opcode, LIR_OP_ICMP);
  EXPECT_EQ(r->payload[0], 2u); // the not of a < b is a >= b
  lir_node *bits = op(LIR_OP_COPY, intType(2), {leaf(b32)});
  r = simplify(cmp(LIR_OP_ICMP, 5, bits, i32({0, 0}), 2));
  EXPECT_EQ(r, in(bits, 0));
  // A boolean reinterpreted from other bits is no mask: kept.
  lir_node *odd = op(LIR_OP_COPY, intType(2), {op(LIR_OP_COPY, b32, {leaf(intType(2))})});
  lir_node *n = cmp(LIR_OP_ICMP, 1, odd, i32({0, 0}), 2);
  EXPECT_EQ(simplify(n), n);
  // 16 of a mask against zero or all ones.
  lir_node *mask = cmp(LIR_OP_ICMP, 3, leaf(intType(2)), leaf(intType(2)), 2);
  EXPECT_EQ(simplify(cmp(LIR_OP_IEQ, 1, mask, i32({0, 0}, lir_kind_bool), 2)), mask);
  r = simplify(cmp(LIR_OP_IEQ, 1, mask, i32({~0u, ~0u}, lir_kind_bool), 2));
  EXPECT_TRUE(r->opcode == LIR_OP_ICMP && r->payload[0] == 4);
  // An all-lanes compare of 45 of a compare with zero is the all-lanes compare itself, or of the negation.
  lir_node *u = leaf(intType(2)), *v = leaf(intType(2));
  lir_node *c = cmp(LIR_OP_ICMP, 3, u, v, 2);
  lir_node *c01 = op(LIR_OP_BOOL_TO_INT, intType(2), {c});
  r = simplify(op(LIR_OP_ICMP_ALL, b32, {c01, i32({0, 0})}, 3)); // all (c > 0)
  EXPECT_TRUE(r->opcode == LIR_OP_ICMP_ALL && r->payload[0] == 3 && in(r, 0) == u && in(r, 1) == v);
  r = simplify(op(LIR_OP_ICMP_ANY, b32, {i32({0, 0}), c01}, 2)); // any (0 >= c)
  EXPECT_TRUE(r->opcode == LIR_OP_ICMP_ANY && r->payload[0] == 4 && in(r, 0) == u);
  (void)b16;
}

} // namespace
