// Rewrite rules of the bitwise opcodes, the bitwise select and the common-operand factoring, each on a small
// fixture simplified once; the selects whose float forms are held back by the flags also run through the
// interpreter.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <functional>

#include "lir_opcode.h"
#include "lir_opt_test_equiv.h"
#include "lir_rule_fixture.h"
#include "lir_rule_values.h"

namespace {

using namespace lir_rule_test;

class LirBitwiseRules : public RuleTest {
protected:
  lir_node *cmp(lir_opcode opcode, uint32_t code, lir_node *a, lir_node *b, uint32_t n = 1) {
    return op(opcode, boolType(n), {a, b}, code);
  }
};

TEST_F(LirBitwiseRules, AndWithLowHalfMasksAndNots) {
  struct Case {
    uint32_t width;
    uint64_t mask;
    bool extends;
  } cases[] = {{lir_width_32, 0xffff, true},         {lir_width_64, 0xffffffffu, true},
               {lir_width_16, 0xff, true},           {lir_width_64, 0xffff, false},
               {lir_width_32, 0xfffe, false}};
  for (const Case &c : cases) {
    lir_type t = intType(2, c.width);
    lir_node *x = leaf(t);
    lir_node *k = lir_build_const_int(ctx, block, uint32_t(c.mask), uint32_t(c.mask >> 32), 2, c.width);
    lir_node *n = op(LIR_OP_AND, t, {x, k});
    lir_node *r = simplify(n);
    ASSERT_EQ(k->opcode, LIR_OP_CONSTANT) << c.width;
    if (!c.extends) {
      EXPECT_EQ(r, n) << c.width << " " << c.mask;
      continue;
    }
    ASSERT_EQ(r->opcode, LIR_OP_ZERO_EXTEND) << c.width;
    ASSERT_EQ(in(r, 0)->opcode, LIR_OP_TRUNCATE);
    EXPECT_EQ(lir_type_width_class(in(r, 0)->type), c.width - 1);
    EXPECT_EQ(in(in(r, 0), 0), x);
  }
  lir_node *a = leaf(intType()), *e = leaf(intType());
  lir_node *r = simplify(op(LIR_OP_AND, intType(), {op(LIR_OP_NAND, intType(), {e, e}), a}));
  ASSERT_EQ(r->opcode, LIR_OP_AND_NOT);
  EXPECT_EQ(in(r, 0), a);
  EXPECT_EQ(in(r, 1), e);
  // Through a reinterpretation: the negated value is rewrapped in it.
  lir_node *f = leaf(floatType());
  r = simplify(
      op(LIR_OP_AND, intType(), {a, op(LIR_OP_COPY, intType(), {op(LIR_OP_NAND, floatType(), {f, f})})}));
  ASSERT_EQ(r->opcode, LIR_OP_AND_NOT);
  EXPECT_TRUE(in(r, 1)->opcode == LIR_OP_COPY && in(in(r, 1), 0) == f);
}

TEST_F(LirBitwiseRules, NotOfACompareNegatesItsCode) {
  lir_node *a = leaf(intType()), *b = leaf(intType());
  lir_node *fa = leaf(floatType()), *fb = leaf(floatType());
  struct Case {
    const char *what;
    lir_opcode opcode;
    uint32_t code;
    uint32_t flags;
    int negated; // the new code, -1 kept
  } cases[] = {
      {"signed a < b", LIR_OP_ICMP, 5, 0, 2},     {"unsigned a <= b", LIR_OP_ICMP, 8, 0, 7},
      {"integer code 11 is not negated", LIR_OP_ICMP, 11, kNan, -1},
      {"float a < b", LIR_OP_FCMP, 15, 0, -1},     {"float a < b, NaNs relaxed", LIR_OP_FCMP, 15, kNan, 12},
      {"float a == b", LIR_OP_FCMP, 10, 0, 11},    {"float code 5 is not negated", LIR_OP_FCMP, 5, kNan, -1},
      {"equality", LIR_OP_IEQ, 0, 0, 1},
  };
  for (const Case &c : cases) {
    flags(c.flags);
    bool isFloat = c.opcode == LIR_OP_FCMP;
    lir_node *x = cmp(c.opcode, c.code, isFloat ? fa : a, isFloat ? fb : b);
    lir_node *n = op(LIR_OP_NAND, boolType(), {x, x});
    lir_node *r = simplify(n);
    if (c.negated < 0) {
      EXPECT_EQ(r, n) << c.what;
      continue;
    }
    ASSERT_EQ(r->opcode, c.opcode) << c.what;
    EXPECT_EQ(r->payload[0], uint32_t(c.negated)) << c.what;
    EXPECT_EQ(in(r, 0), isFloat ? fa : a) << c.what;
  }
  // An all-lanes reduction becomes the any-lane reduction of the negated compare.
  lir_node *va = leaf(intType(4)), *vb = leaf(intType(4));
  lir_node *all = cmp(LIR_OP_ICMP_ALL, 3, va, vb);
  lir_node *r = simplify(op(LIR_OP_NAND, boolType(), {all, all}));
  EXPECT_TRUE(r->opcode == LIR_OP_ICMP_ANY && r->payload[0] == 4) << r->opcode;
}

TEST_F(LirBitwiseRules, NotOfALogicOperationIsItsInvertedForm) {
  lir_node *a = leaf(intType()), *b = leaf(intType());
  lir_node *ones = i32({0xffffffffu});
  for (lir_opcode inner : {LIR_OP_XOR, LIR_OP_AND, LIR_OP_OR}) {
    lir_node *r = simplify(op(LIR_OP_XOR, intType(), {op(inner, intType(), {a, b}), ones}));
    lir_opcode want = inner == LIR_OP_XOR ? LIR_OP_XNOR : inner == LIR_OP_AND ? LIR_OP_NAND : LIR_OP_NOR;
    EXPECT_TRUE(r->opcode == want && in(r, 0) == a && in(r, 1) == b) << inner;
  }
  // not-and of two equal ands is the not-and of their operands.
  lir_node *r = simplify(op(LIR_OP_NAND, intType(), {op(LIR_OP_AND, intType(), {a, b}),
                                                     op(LIR_OP_AND, intType(), {a, b})}));
  EXPECT_TRUE(r->opcode == LIR_OP_NAND && in(r, 0) == a && in(r, 1) == b);
  // xor with a non-constant keeps; xor with zero is the other operand.
  lir_node *kept = op(LIR_OP_XOR, intType(), {a, b});
  EXPECT_EQ(simplify(kept), kept);
  EXPECT_EQ(simplify(op(LIR_OP_XOR, intType(), {a, i32({0})})), a);
}

TEST_F(LirBitwiseRules, CommonOperandFactoring) {
  lir_type t = intType(2);
  lir_node *x = leaf(t), *y = leaf(t), *s = leaf(t);
  lir_node *zero = i32({0, 0}), *zero2 = i32({0, 0});
  // (x == 0) and (y == 0) is (x or y) == 0.
  lir_node *r =
      simplify(op(LIR_OP_AND, boolType(2), {cmp(LIR_OP_ICMP, 0, x, zero, 2), cmp(LIR_OP_ICMP, 0, y, zero2, 2)}));
  ASSERT_EQ(r->opcode, LIR_OP_ICMP);
  EXPECT_EQ(r->payload[0], 0u);
  EXPECT_TRUE(in(r, 0)->opcode == LIR_OP_OR && in(in(r, 0), 0) == x && in(in(r, 0), 1) == y);
  // (x >= 0) and (y >= 0), signed, is (x or y) >= 0.
  r = simplify(op(LIR_OP_AND, boolType(2), {cmp(LIR_OP_ICMP, 2, x, zero, 2), cmp(LIR_OP_ICMP, 2, y, zero2, 2)}));
  EXPECT_TRUE(r->opcode == LIR_OP_ICMP && r->payload[0] == 2 && in(r, 0)->opcode == LIR_OP_OR);
  // (x == 1) and (y == 1) stays: 1 is neither all false nor all true.
  lir_node *n = op(LIR_OP_AND, boolType(2),
                   {cmp(LIR_OP_ICMP, 0, x, i32({1, 1}), 2), cmp(LIR_OP_ICMP, 0, y, i32({1, 1}), 2)});
  EXPECT_EQ(simplify(n), n);
  // (x << s) xor (y << s) is (x xor y) << s; x * s + s * y is (x + y) * s; (s and x) or (y and s) is (x or y) and s.
  struct Case {
    lir_opcode outer, inner, rebuilt;
    bool sharedFirstInQ;
  } cases[] = {{LIR_OP_XOR, LIR_OP_SHL, LIR_OP_XOR, false},
               {LIR_OP_IADD, LIR_OP_IMUL, LIR_OP_IADD, true},
               {LIR_OP_ISUB, LIR_OP_IMUL, LIR_OP_ISUB, false},
               {LIR_OP_OR, LIR_OP_AND, LIR_OP_OR, true},
               {LIR_OP_AND, LIR_OP_OR, LIR_OP_AND, false},
               {LIR_OP_NAND, LIR_OP_ASHR, LIR_OP_NAND, false}};
  for (const Case &c : cases) {
    lir_node *p = op(c.inner, t, {x, s});
    lir_node *q = c.sharedFirstInQ ? op(c.inner, t, {s, y}) : op(c.inner, t, {y, s});
    r = simplify(op(c.outer, t, {p, q}));
    ASSERT_EQ(r->opcode, c.inner) << c.outer;
    lir_node *combined = in(r, 0) == s ? in(r, 1) : in(r, 0);
    EXPECT_TRUE(combined->opcode == c.rebuilt && in(combined, 0) == x && in(combined, 1) == y) << c.outer;
  }
  // Shifts by different amounts, and a not-and of logical shifts, stay.
  n = op(LIR_OP_XOR, t, {op(LIR_OP_SHL, t, {x, s}), op(LIR_OP_SHL, t, {y, x})});
  EXPECT_EQ(simplify(n), n);
  n = op(LIR_OP_NAND, t, {op(LIR_OP_LSHR, t, {x, s}), op(LIR_OP_LSHR, t, {y, s})});
  EXPECT_EQ(simplify(n), n);
}

TEST_F(LirBitwiseRules, SelectOfCompareOperands) {
  lir_node *a = leaf(intType()), *b = leaf(intType());
  struct Case {
    uint32_t code;
    bool swapped;
    lir_opcode want; // LIR_OP_PARAMETER: a or b as named below
    const char *pick;
  } cases[] = {{3, false, LIR_OP_SMAX, ""}, {3, true, LIR_OP_SMIN, ""}, {8, false, LIR_OP_UMIN, ""},
               {6, true, LIR_OP_UMIN, ""},  {0, false, 0, "b"},         {1, true, 0, "a"}};
  for (const Case &c : cases) {
    lir_node *m = c.swapped ? cmp(LIR_OP_ICMP, c.code, b, a) : cmp(LIR_OP_ICMP, c.code, a, b);
    lir_node *r = simplify(op(LIR_OP_SELECT, intType(), {a, b, m}));
    if (*c.pick) {
      EXPECT_EQ(r, std::string(c.pick) == "a" ? a : b) << c.code;
      continue;
    }
    EXPECT_TRUE(r->opcode == c.want && in(r, 0) == a && in(r, 1) == b) << c.code << " " << c.swapped;
  }
  // Float compares: the other zero, or a NaN, may come out unless the flags allow it.
  lir_node *fa = leaf(floatType()), *fb = leaf(floatType());
  struct FloatCase {
    uint32_t code;
    bool swapped;
    uint32_t allowing;
    lir_opcode want;
  } floats[] = {{13, false, kNan, LIR_OP_FMAX}, {12, true, kNan, LIR_OP_FMIN},
                {15, false, kNan, LIR_OP_FMIN}, {10, false, 0, LIR_OP_PARAMETER}};
  for (const FloatCase &c : floats) {
    for (uint32_t set : {0u, uint32_t(kNan), uint32_t(kZeros), uint32_t(kNan | kZeros)}) {
      flags(set);
      lir_node *m = c.swapped ? cmp(LIR_OP_FCMP, c.code, fb, fa) : cmp(LIR_OP_FCMP, c.code, fa, fb);
      lir_node *n = op(LIR_OP_SELECT, floatType(), {fa, fb, m});
      lir_node *r = simplify(n);
      bool allowed = !(set & kZeros) && (set & c.allowing) == c.allowing;
      if (!allowed)
        EXPECT_EQ(r, n) << c.code << " flags " << set;
      else if (c.want == LIR_OP_PARAMETER)
        EXPECT_EQ(r, fb) << c.code << " flags " << set;
      else
        EXPECT_TRUE(r->opcode == c.want && in(r, 0) == fa && in(r, 1) == fb) << c.code << " flags " << set;
    }
  }
}

TEST_F(LirBitwiseRules, SelectWithAConstantOrZeroOperand) {
  lir_type f4 = floatType(4), b4 = boolType(4);
  lir_node *a = leaf(f4), *b = leaf(f4);
  // A constant mask of whole lanes picks lanes: a vector combine.
  lir_node *r = simplify(op(LIR_OP_SELECT, f4, {a, b, i32({~0u, 0, ~0u, 0}, lir_kind_bool)}));
  ASSERT_EQ(r->opcode, LIR_OP_VECTOR_COMBINE);
  const uint8_t *from = reinterpret_cast<const uint8_t *>(r->payload);
  EXPECT_EQ(std::vector<int>(from, from + 4), (std::vector<int>{0, 1, 0, 1}));
  EXPECT_TRUE(in(r, 0) == a && in(r, 1) == b);
  EXPECT_EQ(simplify(op(LIR_OP_SELECT, f4, {a, b, i32({~0u, ~0u, ~0u, ~0u}, lir_kind_bool)})), a);
  // select (1, 0, m) is the negation of the mask.
  lir_node *m = cmp(LIR_OP_ICMP, 5, leaf(intType(4)), leaf(intType(4)), 4);
  r = simplify(op(LIR_OP_SELECT, intType(4), {i32({1, 1, 1, 1}), i32({0, 0, 0, 0}), m}));
  // The canonical negation is 0 - x.
  ASSERT_EQ(r->opcode, LIR_OP_ISUB);
  EXPECT_TRUE(lir_const_is_zero(in(r, 0)));
  EXPECT_TRUE(in(r, 1)->opcode == LIR_OP_COPY && in(in(r, 1), 0) == m);
  // select (x, 0.0, m) on floats keeps the bits of x where m is set.
  r = simplify(op(LIR_OP_SELECT, f4, {a, f32({0, 0, 0, 0}), m}));
  ASSERT_EQ(r->opcode, LIR_OP_COPY);
  lir_node *masked = in(r, 0);
  ASSERT_EQ(masked->opcode, LIR_OP_AND);
  EXPECT_TRUE(in(masked, 0)->opcode == LIR_OP_COPY && in(in(masked, 0), 0) == m);
  EXPECT_TRUE(in(masked, 1)->opcode == LIR_OP_COPY && in(in(masked, 1), 0) == a);
  (void)b4;
}

// select (b + c, b, m) adds c only where m is set; the float form adds -0.0 elsewhere, which keeps b = -0. A mask
// that is not whole lanes selects bits, and the add cannot move inside.
TEST_F(LirBitwiseRules, SelectOfAnAddMovesTheAddOut) {
  lir_node *b = leaf(floatType(4)), *c = leaf(floatType(4));
  lir_node *m = cmp(LIR_OP_FCMP, 15, b, c, 4);
  lir_node *r = simplify(op(LIR_OP_SELECT, floatType(4), {op(LIR_OP_FADD, floatType(4), {b, c}), b, m}));
  ASSERT_EQ(r->opcode, LIR_OP_FADD);
  EXPECT_EQ(in(r, 0), b);
  lir_node *picked = in(r, 1);
  ASSERT_EQ(picked->opcode, LIR_OP_SELECT);
  EXPECT_EQ(in(picked, 0), c);
  EXPECT_EQ(in(picked, 2), m);
  EXPECT_EQ(values(in(picked, 1)), (std::vector<double>{-0.0, -0.0, -0.0, -0.0}));
  EXPECT_TRUE(signbit(values(in(picked, 1))[0]));
  lir_node *bits = op(LIR_OP_COPY, boolType(4), {leaf(intType(4))});
  lir_node *n = op(LIR_OP_SELECT, floatType(4), {op(LIR_OP_FADD, floatType(4), {b, c}), b, bits});
  lir_node *kept = simplify(n);
  EXPECT_TRUE(kept->opcode == LIR_OP_SELECT && in(kept, 0)->opcode == LIR_OP_FADD);
}

// The values the held-back select rewrites protect: with b = -0 and m false the select of an add gives -0; a
// select on a > b of (-0, +0) gives +0 where max gives -0; a NaN operand gives the other through max.
TEST(LirBitwiseRulesValues, SelectsKeepZerosAndNans) {
  struct Case {
    const char *what;
    float a, b;
    bool signedZeros, nanRelaxed;
  } cases[] = {{"add form, b = -0", 1.0f, -0.0f, true, false},
               {"max form, zeros", -0.0f, 0.0f, true, true},
               {"max form, NaN", 1.0f, NAN, false, false}};
  for (const Case &c : cases) {
    for (int form = 0; form < 2; ++form) {
      lir_type f = floatType();
      ValueFunction v(f, {f, f}, optionsOf(c.nanRelaxed, false, c.signedZeros));
      lir_node *pa = v.params[0], *pb = v.params[1];
      lir_node *sel;
      if (form == 0) // select (b + a, b, a < b): b where the compare fails
        sel = v.node(LIR_OP_SELECT, f,
                     {v.node(LIR_OP_FADD, f, {pb, pa}), pb, v.node(LIR_OP_FCMP, boolType(), {pa, pb}, 15)});
      else
        sel = v.node(LIR_OP_SELECT, f, {pa, pb, v.node(LIR_OP_FCMP, boolType(), {pa, pb}, 13)});
      std::vector<lir_opt_test::RunResult> before, after;
      v.simplifyAndRun(sel, {{bytesOf(c.a), bytesOf(c.b)}}, &before, &after);
      ASSERT_EQ(after.size(), 1u);
      EXPECT_EQ(before[0].values, after[0].values) << c.what << ", form " << form;
    }
  }
}

} // namespace
