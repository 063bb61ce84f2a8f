// Rewrite rules of the float arithmetic opcodes, each on a small fixture simplified once.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "lir_opcode.h"
#include "lir_opt_test_equiv.h"
#include "lir_rule_fixture.h"
#include "lir_rule_values.h"

namespace {

using namespace lir_rule_test;

class LirFloatRules : public RuleTest {};

TEST_F(LirFloatRules, AddAndMultiplyByIdentities) {
  lir_node *x = leaf(floatType(2));
  struct Case {
    const char *what;
    lir_opcode opcode;
    double constant;
    uint32_t flags;
    const char *want; // "x", "k" (the constant), "neg" (negation of x) or "kept"
  } cases[] = {
      {"x + -0.0", LIR_OP_FADD, -0.0, kZeros, "x"},
      {"x + 0.0 without signed zeros", LIR_OP_FADD, 0.0, 0, "x"},
      {"x + 0.0 with signed zeros", LIR_OP_FADD, 0.0, kZeros, "kept"},
      {"x * 1.0", LIR_OP_FMUL, 1.0, kZeros, "x"},
      {"x * -1.0", LIR_OP_FMUL, -1.0, kZeros, "neg"},
      {"x * 0.0 with NaNs relaxed and no signed zeros", LIR_OP_FMUL, 0.0, kNan, "k"},
      {"x * 0.0 without relaxed NaNs", LIR_OP_FMUL, 0.0, 0, "kept"},
      {"x * 0.0 with signed zeros", LIR_OP_FMUL, 0.0, kNan | kZeros, "kept"},
      {"x / 1.0", LIR_OP_FDIV, 1.0, kZeros, "x"},
  };
  for (const Case &c : cases) {
    flags(c.flags);
    lir_node *k = f32({c.constant, c.constant});
    lir_node *n = op(c.opcode, floatType(2), {x, k});
    lir_node *r = simplify(n);
    std::string want = c.want;
    if (want == "x")
      EXPECT_EQ(r, x) << c.what;
    else if (want == "k")
      EXPECT_EQ(r, k) << c.what;
    else if (want == "neg")
      EXPECT_TRUE(r->opcode == LIR_OP_FNEG && in(r, 0) == x) << c.what;
    else
      EXPECT_EQ(r, n) << c.what;
  }
  // 1.0 / y is the reciprocal of y.
  lir_node *r = simplify(op(LIR_OP_FDIV, floatType(2), {f32({1.0, 1.0}), x}));
  EXPECT_TRUE(r->opcode == LIR_OP_FRECIP && in(r, 0) == x);
}

TEST_F(LirFloatRules, CancellationOnlyWithReassociation) {
  lir_node *a = leaf(floatType()), *b = leaf(floatType());
  for (uint32_t set : {0u, uint32_t(kReassoc)}) {
    flags(set);
    lir_node *sum = op(LIR_OP_FADD, floatType(), {a, b});
    lir_node *n = op(LIR_OP_FADD, floatType(), {sum, op(LIR_OP_FNEG, floatType(), {b})});
    EXPECT_EQ(simplify(n) == a, set != 0) << set;
    // -(a + b) + a is -b.
    lir_node *m = op(LIR_OP_FADD, floatType(), {op(LIR_OP_FNEG, floatType(), {sum}), a});
    lir_node *r = simplify(m);
    EXPECT_EQ(r->opcode == LIR_OP_FNEG && in(r, 0) == b, set != 0) << set;
  }
}

TEST_F(LirFloatRules, NegationOfOnlySpecialValues) {
  // x can be a NaN or a zero only: its negation is x but for the sign of the zero.
  struct Case {
    double second;
    uint32_t flags;
    bool isX;
  } cases[] = {{0.0, 0, true}, {0.0, kZeros, false}, {INFINITY, 0, false}, {1.0, 0, false}};
  for (const Case &c : cases) {
    flags(c.flags);
    lir_node *x = swizzle(floatType(2), {1, 0}, f32({NAN, c.second}));
    lir_node *n = op(LIR_OP_FNEG, floatType(2), {x});
    EXPECT_EQ(simplify(n) == x, c.isX) << c.second << " flags " << c.flags;
  }
  lir_node *y = leaf(floatType());
  EXPECT_EQ(simplify(op(LIR_OP_FNEG, floatType(), {op(LIR_OP_FNEG, floatType(), {y})})), y);
  lir_node *r = simplify(op(LIR_OP_FABS, floatType(), {op(LIR_OP_FNEG, floatType(), {y})}));
  EXPECT_TRUE(r->opcode == LIR_OP_FABS && in(r, 0) == y);
}

TEST_F(LirFloatRules, ReciprocalOfASquareRoot) {
  lir_node *x = leaf(floatType(4));
  lir_node *r = simplify(op(LIR_OP_FRECIP, floatType(4), {op(LIR_OP_SQRT, floatType(4), {x})}));
  ASSERT_EQ(r->opcode, LIR_OP_RSQRT);
  EXPECT_EQ(in(r, 0), x);
  r = simplify(
      op(LIR_OP_FRECIP, floatType(2), {swizzle(floatType(2), {3, 1}, op(LIR_OP_SQRT, floatType(4), {x}))}));
  ASSERT_EQ(r->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(lanes(r), (std::vector<int>{3, 1}));
  EXPECT_EQ(in(r, 0)->opcode, LIR_OP_RSQRT);
}

TEST_F(LirFloatRules, PowerWithASmallConstantExponent) {
  lir_node *x = leaf(floatType());
  lir_node *r = simplify(op(LIR_OP_POW, floatType(), {x, f32({3.0})}));
  ASSERT_EQ(r->opcode, LIR_OP_FMUL);
  lir_node *square = in(r, 0);
  EXPECT_TRUE(square->opcode == LIR_OP_FMUL && in(square, 0) == x && in(square, 1) == x);
  EXPECT_EQ(in(r, 1), x);
  lir_node *seven = op(LIR_OP_POW, floatType(), {x, f32({7.0})});
  EXPECT_EQ(simplify(seven), seven);
  r = simplify(op(LIR_OP_POWN, floatType(), {x, i32({8})}));
  ASSERT_EQ(r->opcode, LIR_OP_FMUL);
  EXPECT_EQ(in(r, 0), in(r, 1)); // x^4 squared
  r = simplify(op(LIR_OP_POWN, floatType(), {x, i32({0})}));
  ASSERT_EQ(r->opcode, LIR_OP_CONSTANT);
  EXPECT_EQ(values(r), std::vector<double>{1.0});
}

// Max and min merge into clamps only where a NaN may be lost (max and min ignore a single NaN, the clamps pass it
// on), and a merge giving +0 for max(-0, 0.0) only without signed zeros.
TEST_F(LirFloatRules, MaxAndMinMergeIntoClampsUnderTheirFlags) {
  lir_type f2 = floatType(2);
  lir_node *x = leaf(f2);
  auto k = [&](double v) { return f32({v, v}); };
  struct Case {
    const char *what;
    std::function<lir_node *()> build;
    uint32_t allowing;   // the flags under which the merge happens
    lir_opcode clamp;    // what it gives then
  } cases[] = {
      {"max(x, 0.0)", [&] { return op(LIR_OP_FMAX, f2, {x, k(0.0)}); }, kNan, LIR_OP_FMAX_ZERO},
      {"max(min(x, 1.0), 0.0)",
       [&] { return op(LIR_OP_FMAX, f2, {op(LIR_OP_FMIN, f2, {x, k(1.0)}), k(0.0)}); }, kNan, LIR_OP_FSAT},
      {"min(max(x, 0.0), 1.0)",
       [&] { return op(LIR_OP_FMIN, f2, {op(LIR_OP_FMAX, f2, {x, k(0.0)}), k(1.0)}); }, kNan, LIR_OP_FSAT},
      {"min(max(x, -1.0), 1.0)",
       [&] { return op(LIR_OP_FMIN, f2, {op(LIR_OP_FMAX, f2, {x, k(-1.0)}), k(1.0)}); }, kNan | kZeros,
       LIR_OP_FCLAMP_SNORM},
      {"max(min(x, 1.0), -1.0)",
       [&] { return op(LIR_OP_FMAX, f2, {op(LIR_OP_FMIN, f2, {x, k(1.0)}), k(-1.0)}); }, kNan | kZeros,
       LIR_OP_FCLAMP_SNORM},
      {"min(276 of x, 1.0)",
       [&] { return op(LIR_OP_FMIN, f2, {op(LIR_OP_FMAX_ZERO, f2, {x}), k(1.0)}); }, kNan | kZeros, LIR_OP_FSAT},
      {"min(max(x, -2.0), 1.0)",
       [&] { return op(LIR_OP_FMIN, f2, {op(LIR_OP_FMAX, f2, {x, k(-2.0)}), k(1.0)}); }, 0, LIR_OP_FMIN},
  };
  for (const Case &c : cases) {
    for (uint32_t set : {0u, uint32_t(kNan), uint32_t(kZeros), uint32_t(kNan | kZeros)}) {
      flags(set);
      lir_node *n = c.build();
      lir_node *r = simplify(n);
      bool merges = c.allowing && (set & kNan) && (!(set & kZeros) || (c.allowing & kZeros));
      if (merges) {
        ASSERT_EQ(r->opcode, c.clamp) << c.what << " flags " << set;
        EXPECT_EQ(in(r, 0), x) << c.what << " flags " << set;
      } else {
        EXPECT_EQ(r, n) << c.what << " flags " << set;
      }
    }
  }
}

// The values that forbid the merges: max and min ignore a NaN and keep -0 where the clamps do not.
TEST(LirFloatRulesValues, MaxOfNanOrNegativeZeroDiffersFromTheClamp) {
  struct Case {
    float x;
    bool nanRelaxed, signedZeros;
    bool same; // the simplified function gives max(x, 0.0)'s bits
  } cases[] = {
      {NAN, false, false, true}, {-0.0f, true, true, true}, {-0.0f, true, false, false}, {2.5f, true, false, true}};
  for (const Case &c : cases) {
    ValueFunction v(floatType(), {floatType()}, optionsOf(c.nanRelaxed, false, c.signedZeros));
    lir_node *zero = lir_build_const_float(v.m.ctx, v.block, 1, lir_width_32, 0.0);
    lir_node *n = v.node(LIR_OP_FMAX, floatType(), {v.params[0], zero});
    std::vector<lir_opt_test::RunResult> before, after;
    v.simplifyAndRun(n, {{bytesOf(c.x)}}, &before, &after);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(before[0].values == after[0].values, c.same) << c.x << " nan_relaxed " << c.nanRelaxed;
  }
}

TEST_F(LirFloatRules, NestedClampsAndIntegralRounding) {
  lir_type f2 = floatType(2), f4 = floatType(4);
  lir_node *x = leaf(f4);
  // 276 of a swizzle of 275 of x is the swizzle itself.
  lir_node *sw = swizzle(f2, {2, 0}, op(LIR_OP_FSAT, f4, {x}));
  EXPECT_EQ(simplify(op(LIR_OP_FMAX_ZERO, f2, {sw})), sw);
  lir_node *twice = op(LIR_OP_FCLAMP_SNORM, f4, {x});
  EXPECT_EQ(simplify(op(LIR_OP_FCLAMP_SNORM, f4, {twice})), twice);
  lir_node *other = op(LIR_OP_FMAX_ZERO, f4, {op(LIR_OP_FCLAMP_SNORM, f4, {x})});
  EXPECT_EQ(simplify(other), other);
  // Rounding an integral value gives the value.
  lir_node *ceil = op(LIR_OP_FCEIL, f4, {x});
  EXPECT_EQ(simplify(op(LIR_OP_FFLOOR, f4, {ceil})), ceil);
  lir_node *fromInt = swizzle(f2, {3, 1}, op(LIR_OP_SINT_TO_FLOAT, f4, {leaf(intType(4))}));
  EXPECT_EQ(simplify(op(LIR_OP_FFLOOR, f2, {fromInt})), fromInt);
  lir_node *bools = op(LIR_OP_BOOL_TO_FLOAT, f4, {leaf(boolType(4))});
  EXPECT_EQ(simplify(op(LIR_OP_SIGN, f4, {bools})), bools);
  lir_node *sign = op(LIR_OP_SIGN, f4, {x});
  EXPECT_EQ(simplify(op(LIR_OP_FROUND_AWAY, f4, {sign})), sign);
  lir_node *signOfX = op(LIR_OP_SIGN, f4, {op(LIR_OP_FNEG, f4, {x})});
  EXPECT_EQ(simplify(signOfX), signOfX);
  // trunc of a two-lane swizzle of four lanes stays; of a four-lane swizzle of two lanes it moves inside.
  lir_node *narrow = op(LIR_OP_FTRUNC, f2, {swizzle(f2, {0, 1}, x)});
  EXPECT_EQ(simplify(narrow), narrow);
  lir_node *y = leaf(f2);
  lir_node *r = simplify(op(LIR_OP_FTRUNC, f4, {swizzle(f4, {1, 0, 1, 0}, y)}));
  ASSERT_EQ(r->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(lanes(r), (std::vector<int>{1, 0, 1, 0}));
  ASSERT_EQ(in(r, 0)->opcode, LIR_OP_FTRUNC);
  EXPECT_EQ(in(in(r, 0), 0), y);
}

TEST_F(LirFloatRules, SelectOfConstantsPlusItsNegation) {
  lir_type f2 = floatType(2);
  lir_node *m = op(LIR_OP_ICMP, boolType(2), {leaf(intType(2)), leaf(intType(2))}, 5);
  // Finite constants: both sides give +0, one constant.
  lir_node *sel = op(LIR_OP_SELECT, f2, {f32({3.0, -2.0}), f32({7.5, 1.0}), m});
  lir_node *r = simplify(op(LIR_OP_FADD, f2, {op(LIR_OP_FNEG, f2, {sel}), sel}));
  ASSERT_EQ(r->opcode, LIR_OP_CONSTANT);
  EXPECT_EQ(values(r), (std::vector<double>{0.0, 0.0}));
  EXPECT_FALSE(signbit(values(r)[0]));
  // An infinity gives a NaN on its side: the select stays, over the two sums.
  sel = op(LIR_OP_SELECT, f2, {f32({INFINITY, 1.0}), f32({2.0, -INFINITY}), m});
  r = simplify(op(LIR_OP_FADD, f2, {sel, op(LIR_OP_FNEG, f2, {sel})}));
  ASSERT_EQ(r->opcode, LIR_OP_SELECT);
  EXPECT_TRUE(isnan(values(in(r, 0))[0]));
  EXPECT_EQ(in(r, 2), m);
}

TEST_F(LirFloatRules, BooleanMixIsASelectWhenNansAndZerosAreRelaxed) {
  lir_type f2 = floatType(2), b2 = boolType(2);
  lir_node *f = leaf(b2), *w1 = leaf(f2), *v = leaf(f2), *k = f32({4.0, 4.0});
  auto build = [&] {
    lir_node *asFloat = op(LIR_OP_BOOL_TO_FLOAT, f2, {f});
    lir_node *s1 = swizzle(f2, {1, 0}, asFloat);
    lir_node *oneMinus = op(LIR_OP_FADD, f2, {op(LIR_OP_FNEG, f2, {asFloat}), f32({1.0, 1.0})});
    lir_node *s2 = swizzle(f2, {1, 0}, oneMinus);
    return op(LIR_OP_FADD, f2, {op(LIR_OP_FMUL, f2, {s1, w1}), op(LIR_OP_FMUL, f2, {op(LIR_OP_FMUL, f2, {s2, v}), k})});
  };
  for (uint32_t set : {0u, uint32_t(kNan), uint32_t(kNan | kZeros)}) {
    flags(set);
    lir_node *n = build();
    lir_node *r = simplify(n);
    if (set != kNan) {
      EXPECT_EQ(r, n) << set;
      continue;
    }
    ASSERT_EQ(r->opcode, LIR_OP_SELECT);
    EXPECT_EQ(in(r, 0), w1);
    EXPECT_TRUE(in(r, 1)->opcode == LIR_OP_FMUL && in(in(r, 1), 0) == v);
    ASSERT_EQ(in(r, 2)->opcode, LIR_OP_SWIZZLE);
    EXPECT_EQ(in(in(r, 2), 0), f);
    EXPECT_EQ(lanes(in(r, 2)), (std::vector<int>{1, 0}));
  }
}

// (c / x) / y as (c times 1/x) times 1/y is c times 1/(x y) in a vertex shader with reassociation allowed, also when
// the reciprocals are narrowed to half precision.
TEST_F(LirFloatRules, ReciprocalPairsOfAVertexShader) {
  lir_type f = floatType(), h = floatType(1, lir_width_16);
  lir_node *x = leaf(f), *y = leaf(f), *c = leaf(f), *ch = leaf(h);
  struct Case {
    uint32_t stage, flags;
    bool rewritten;
  } cases[] = {{LIR_STAGE_VERTEX, kReassoc, true}, {LIR_STAGE_VERTEX, 0, false}, {LIR_STAGE_FRAGMENT, kReassoc, false}};
  for (const Case &k : cases) {
    flags(k.flags);
    ctx->stage = k.stage;
    lir_node *n = op(LIR_OP_FMUL, f, {op(LIR_OP_FMUL, f, {op(LIR_OP_FRECIP, f, {x}), c}), op(LIR_OP_FRECIP, f, {y})});
    lir_node *r = simplify(n);
    if (!k.rewritten) {
      EXPECT_EQ(r, n) << k.stage << " " << k.flags;
      continue;
    }
    ASSERT_EQ(r->opcode, LIR_OP_FMUL);
    EXPECT_EQ(in(r, 0), c);
    ASSERT_EQ(in(r, 1)->opcode, LIR_OP_FRECIP);
    lir_node *product = in(in(r, 1), 0);
    EXPECT_TRUE(product->opcode == LIR_OP_FMUL && in(product, 0) == x && in(product, 1) == y);
  }
  flags(kReassoc);
  ctx->stage = LIR_STAGE_VERTEX;
  auto narrow = [&](lir_node *v) { return op(LIR_OP_FLOAT_NARROW, h, {op(LIR_OP_FRECIP, f, {v})}, 3); };
  lir_node *r = simplify(op(LIR_OP_FMUL, h, {op(LIR_OP_FMUL, h, {ch, narrow(x)}), narrow(y)}));
  ASSERT_EQ(r->opcode, LIR_OP_FMUL);
  EXPECT_EQ(in(r, 0), ch);
  ASSERT_EQ(in(r, 1)->opcode, LIR_OP_FLOAT_NARROW);
  EXPECT_EQ(in(in(r, 1), 0)->opcode, LIR_OP_FRECIP);
  ctx->stage = 0;
}

TEST_F(LirFloatRules, InfinityTimesAClampedValue) {
  lir_type f2 = floatType(2);
  lir_node *y = leaf(f2), *inf = f32({INFINITY, INFINITY});
  lir_node *r = simplify(op(LIR_OP_FMUL, f2, {op(LIR_OP_FSAT, f2, {y}), inf}));
  ASSERT_EQ(r->opcode, LIR_OP_SELECT);
  EXPECT_TRUE(isinf(values(in(r, 0))[0]) && isnan(values(in(r, 1))[0]));
  lir_node *above = in(r, 2);
  EXPECT_TRUE(above->opcode == LIR_OP_FCMP && above->payload[0] == 13 && in(above, 0) == y);
  // Through a multiply by a positive constant, and a clamp whose NaN the rules do not know, only with NaNs
  // relaxed; a positive low bound leaves +inf.
  lir_node *scaled = op(LIR_OP_FMUL, f2, {op(LIR_OP_FSAT, f2, {op(LIR_OP_FMUL, f2, {y, f32({0.5, 0.5})})}), inf});
  r = simplify(scaled);
  ASSERT_EQ(r->opcode, LIR_OP_SELECT);
  EXPECT_EQ(in(in(r, 2), 0)->opcode, LIR_OP_FMUL);
  lir_node *clamp = op(LIR_OP_FMUL, f2, {op(LIR_OP_FCLAMP, f2, {y, f32({0.25, 0.25}), f32({2.0, 2.0})}), inf});
  EXPECT_EQ(simplify(clamp), clamp);
  flags(kNan);
  r = simplify(op(LIR_OP_FMUL, f2, {op(LIR_OP_FCLAMP, f2, {y, f32({0.25, 0.25}), f32({2.0, 2.0})}), inf}));
  ASSERT_EQ(r->opcode, LIR_OP_CONSTANT);
  EXPECT_TRUE(isinf(values(r)[1]));
  r = simplify(op(LIR_OP_FMUL, f2, {op(LIR_OP_FSAT, f2, {op(LIR_OP_FMUL, f2, {y, f32({0.5, 0.5})})}), inf}));
  ASSERT_EQ(r->opcode, LIR_OP_SELECT);
  EXPECT_EQ(in(in(r, 2), 0), y);
}

// +inf times the saturate of y, rewritten as a select on y > 0, gives the same value for every y, NaNs, zeros and
// the smallest denormal included.
TEST(LirFloatRulesValues, InfinityTimesSaturateKeepsEveryValue) {
  ValueFunction v(floatType(), {floatType()}, optionsOf(false, false, true));
  lir_node *sat = v.node(LIR_OP_FSAT, floatType(), {v.params[0]});
  lir_node *n = v.node(LIR_OP_FMUL, floatType(), {sat, lir_build_const_inf(v.m.ctx, v.block, 1, lir_width_32)});
  std::vector<Input> inputs;
  for (uint32_t x : {0x7fc00000u, 0xffc00001u, 0x80000000u, 0u, 1u, 0x3f000000u, 0xbf800000u, 0x7f800000u,
                     0xff800000u, 0x7f7fffffu})
    inputs.push_back({bytesOf(x)});
  std::vector<lir_opt_test::RunResult> before, after;
  v.simplifyAndRun(n, inputs, &before, &after);
  EXPECT_TRUE(v.has(LIR_OP_SELECT));
  for (size_t i = 0; i < after.size(); ++i) {
    uint32_t x, y;
    memcpy(&x, before[i].values[0].data(), 4);
    memcpy(&y, after[i].values[0].data(), 4);
    bool nanX = (x & 0x7fffffffu) > 0x7f800000u, nanY = (y & 0x7fffffffu) > 0x7f800000u;
    EXPECT_TRUE(x == y || (nanX && nanY)) << i << std::hex << ": " << x << " before, " << y << " after";
  }
}

// The rewrites that trade one approximation of the GPU for another by design: pow(x, k) for small constant k as
// products of x, and the reciprocal of a square root as one operation. They are exempt from exact comparison; over
// positive x across many binades they stay within a few units in the last place of what they replace.
TEST(LirFloatRulesValues, ApproximationSwapsStayClose) {
  auto ulps = [](float a, float b) {
    int32_t ia, ib;
    memcpy(&ia, &a, 4);
    memcpy(&ib, &b, 4);
    return ia > ib ? int64_t(ia) - ib : int64_t(ib) - ia;
  };
  std::vector<Input> inputs;
  for (int i = 0; i < 64; ++i)
    inputs.push_back({bytesOf(std::ldexp(1.0f + float(i) / 64.0f, i % 21 - 10))});
  struct Case {
    const char *what;
    double exponent; // 0: the reciprocal of the square root
    int64_t bound;
  } cases[] = {{"pow 2", 2, 4}, {"pow 3", 3, 4}, {"pow 4", 4, 4}, {"pow 8", 8, 8}, {"1/sqrt", 0, 4}};
  for (const Case &c : cases) {
    ValueFunction v(floatType(), {floatType()}, optionsOf(false, false, true));
    lir_node *x = v.params[0];
    lir_node *n = c.exponent != 0
                      ? v.node(LIR_OP_POW, floatType(), {x, lir_build_const_float(v.m.ctx, v.block, 1, lir_width_32,
                                                                                  c.exponent)})
                      : v.node(LIR_OP_FRECIP, floatType(), {v.node(LIR_OP_SQRT, floatType(), {x})});
    std::vector<lir_opt_test::RunResult> before, after;
    v.simplifyAndRun(n, inputs, &before, &after);
    EXPECT_TRUE(c.exponent == 0 ? v.has(LIR_OP_RSQRT) : !v.has(LIR_OP_POW)) << c.what;
    int64_t worst = 0;
    for (size_t i = 0; i < after.size(); ++i) {
      float was, is;
      memcpy(&was, before[i].values[0].data(), 4);
      memcpy(&is, after[i].values[0].data(), 4);
      worst = std::max(worst, ulps(was, is));
    }
    EXPECT_LE(worst, c.bound) << c.what;
    RecordProperty(c.what, std::to_string(worst));
  }
}

// pow(1.0, y) of a compute shader without relaxed NaNs is a NaN for an infinite y, 1.0 for a finite one.
TEST(LirFloatRulesValues, PowerOfOneInAComputeShader) {
  for (bool nanRelaxed : {false, true}) {
    ValueFunction v(floatType(), {floatType()}, optionsOf(nanRelaxed, false, false), LIR_STAGE_COMPUTE);
    lir_node *one = lir_build_const_float(v.m.ctx, v.block, 1, lir_width_32, 1.0);
    lir_node *n = v.node(LIR_OP_POW, floatType(), {one, v.params[0]});
    const float ys[] = {INFINITY, 2.0f, -INFINITY, NAN};
    std::vector<Input> inputs;
    for (float y : ys)
      inputs.push_back({bytesOf(y)});
    std::vector<lir_opt_test::RunResult> before, after;
    v.simplifyAndRun(n, inputs, &before, &after);
    EXPECT_FALSE(v.has(LIR_OP_POW));
    for (size_t i = 0; i < after.size(); ++i) {
      float got;
      memcpy(&got, after[i].values[0].data(), 4);
      if (nanRelaxed || isfinite(ys[i]))
        EXPECT_EQ(got, 1.0f) << ys[i];
      else
        EXPECT_TRUE(isnan(got)) << ys[i];
    }
  }
}

} // namespace
