// The rewrite dispatcher: undef operands, conversions, operand order, reassociation with constants and the rules it
// holds itself, each on a small fixture simplified once.
#include <gtest/gtest.h>

#include <math.h>

#include "lir_opcode.h"
#include "lir_rule_fixture.h"

namespace {

using namespace lir_rule_test;

class LirRewrite : public RuleTest {};

TEST_F(LirRewrite, ConversionOfUndefIsUndefOrZero) {
  lir_node *n = op(LIR_OP_FLOAT_NARROW, floatType(2, lir_width_16), {node(block, LIR_OP_UNDEF, floatType(2))}, 3);
  lir_node *r = simplify(n);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->opcode, LIR_OP_UNDEF);
  EXPECT_EQ(r->type, floatType(2, lir_width_16));
  lir_context_set_option(ctx, LIR_OPT_UNDEF_AS_ZERO, 1);
  n = op(LIR_OP_SWIZZLE, floatType(2), {node(block, LIR_OP_UNDEF, floatType(4))});
  r = simplify(n);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->opcode, LIR_OP_CONSTANT);
  EXPECT_TRUE(lir_const_is_zero(r));
}

TEST_F(LirRewrite, Conversions) {
  lir_type i16 = intType(1, lir_width_16), i64 = intType(1, lir_width_64);
  lir_node *y = leaf(floatType());
  // Rounding toward zero of a floor or a ceil rounds the floor's operand down or up.
  for (lir_opcode rounding : {LIR_OP_FFLOOR, LIR_OP_FCEIL}) {
    lir_node *r = simplify(op(LIR_OP_FLOAT_TO_SINT, intType(), {op(rounding, floatType(), {y})}, 2));
    ASSERT_EQ(r->opcode, LIR_OP_FLOAT_TO_SINT);
    EXPECT_EQ(r->payload[0], rounding == LIR_OP_FFLOOR ? 1u : 0u);
    EXPECT_EQ(in(r, 0), y);
  }
  // A truncation undoes a zero or sign extension; a saturating narrowing to its own type stays.
  lir_node *h = leaf(i16);
  for (lir_opcode extension : {LIR_OP_ZERO_EXTEND, LIR_OP_SIGN_EXTEND})
    EXPECT_EQ(simplify(op(LIR_OP_TRUNCATE, i16, {op(extension, intType(), {h})})), h);
  lir_node *saturating = op(LIR_OP_NARROW_SAT_SIGNED, i16, {h});
  EXPECT_EQ(simplify(saturating), saturating);
  // The high half shifted down and truncated is the narrowing to the high half.
  lir_node *w = leaf(i64);
  lir_node *r = simplify(
      op(LIR_OP_TRUNCATE, intType(), {op(LIR_OP_LSHR, i64, {w, lir_build_const_int(ctx, block, 32, 0, 1, 3)})}));
  ASSERT_EQ(r->opcode, LIR_OP_NARROW_TO_HIGH);
  EXPECT_EQ(in(r, 0), w);
  // The high half of a zero extension is zero.
  r = simplify(op(LIR_OP_NARROW_TO_HIGH, i16, {op(LIR_OP_ZERO_EXTEND, intType(), {h})}));
  ASSERT_EQ(r->opcode, LIR_OP_CONSTANT);
  EXPECT_EQ(r->type, i16);
  EXPECT_TRUE(lir_const_is_zero(r));
  // Truncating an or whose one side has the low bits clear keeps the other side.
  lir_node *x = leaf(intType()), *b = leaf(intType());
  r = simplify(op(LIR_OP_TRUNCATE, i16, {op(LIR_OP_OR, intType(), {op(LIR_OP_IMUL, intType(), {x, i32({65536})}), b})}));
  ASSERT_EQ(r->opcode, LIR_OP_TRUNCATE);
  EXPECT_EQ(in(r, 0), b);
  r = simplify(op(LIR_OP_TRUNCATE, i16, {op(LIR_OP_OR, intType(), {op(LIR_OP_IMUL, intType(), {x, i32({256})}), b})}));
  EXPECT_EQ(in(r, 0)->opcode, LIR_OP_OR);
  // A truncation to 32 bits of a 64-bit multiply multiplies the truncations.
  lir_node *p = leaf(i64), *q = leaf(i64);
  r = simplify(op(LIR_OP_TRUNCATE, intType(), {op(LIR_OP_IMUL, i64, {p, q})}));
  ASSERT_EQ(r->opcode, LIR_OP_IMUL);
  EXPECT_EQ(r->type, intType());
  EXPECT_EQ(in(in(r, 0), 0), p);
  EXPECT_EQ(in(in(r, 1), 0), q);
  // 0/1 of a widened boolean is 0/1 of the boolean.
  lir_node *flag = leaf(boolType(1, lir_width_16));
  r = simplify(op(LIR_OP_BOOL_TO_INT, intType(), {op(LIR_OP_BOOL_WIDEN, boolType(), {flag})}));
  ASSERT_EQ(r->opcode, LIR_OP_BOOL_TO_INT);
  EXPECT_EQ(in(r, 0), flag);
  // A zero extension of a product plus a constant below its lowest bit adds after extending.
  lir_node *product = op(LIR_OP_IMUL, intType(), {x, i32({8})});
  r = simplify(op(LIR_OP_ZERO_EXTEND, i64, {op(LIR_OP_IADD, intType(), {product, i32({7})})}));
  ASSERT_EQ(r->opcode, LIR_OP_IADD);
  EXPECT_EQ(in(r, 0)->opcode, LIR_OP_ZERO_EXTEND);
  EXPECT_EQ(in(in(r, 0), 0), product);
  EXPECT_EQ(in(r, 1)->type, i64);
  EXPECT_EQ(lir_const_get_u64(in(r, 1), 0), 7u);
  r = simplify(op(LIR_OP_ZERO_EXTEND, i64, {op(LIR_OP_IADD, intType(), {product, i32({8})})}));
  EXPECT_EQ(r->opcode, LIR_OP_ZERO_EXTEND);
}

TEST_F(LirRewrite, ConstantsGoSecond) {
  lir_node *x = leaf(intType());
  lir_node *k = i32({5});
  lir_node *r = simplify(op(LIR_OP_ICMP, boolType(), {k, x}, 6)); // 5 UGE x
  ASSERT_EQ(r->opcode, LIR_OP_ICMP);
  EXPECT_EQ(r->payload[0], 8u); // x ULE 5
  EXPECT_EQ(in(r, 0), x);
  EXPECT_EQ(in(r, 1), k);
  r = simplify(op(LIR_OP_IADD, intType(), {k, x}));
  EXPECT_EQ(in(r, 0), x);
  // max(+0, -0) is +0 and max(-0, +0) is -0: with signed zeros kept a zero constant stays where it is.
  lir_node *f = leaf(floatType());
  for (double zeroOrOne : {0.0, 1.0})
    for (uint32_t set : {0u, uint32_t(kZeros)}) {
      flags(set);
      lir_node *n = op(LIR_OP_FMAX, floatType(), {f32({zeroOrOne}), f});
      r = simplify(n);
      bool moves = zeroOrOne != 0.0 || set == 0;
      EXPECT_EQ(in(r, 0) == f, moves) << zeroOrOne << " flags " << set;
    }
}

TEST_F(LirRewrite, ReassociationWithConstants) {
  lir_node *x = leaf(floatType());
  // x + 1.0 + 2.0 is x + 3.0 only when float adds may be reassociated.
  for (uint32_t set : {0u, uint32_t(kReassoc)}) {
    flags(set);
    lir_node *n = op(LIR_OP_FADD, floatType(), {op(LIR_OP_FADD, floatType(), {x, f32({1.0})}), f32({2.0})});
    lir_node *r = simplify(n);
    if (!set) {
      EXPECT_EQ(r, n);
      continue;
    }
    ASSERT_EQ(r->opcode, LIR_OP_FADD);
    EXPECT_EQ(in(r, 0), x);
    EXPECT_EQ(values(in(r, 1)), std::vector<double>{3.0});
  }
  flags(0);
  lir_node *i = leaf(intType());
  lir_node *r = simplify(op(LIR_OP_IADD, intType(), {op(LIR_OP_IADD, intType(), {i, i32({1})}), i32({2})}));
  ASSERT_EQ(r->opcode, LIR_OP_IADD);
  EXPECT_EQ(in(r, 0), i);
  EXPECT_EQ(lir_const_get_u64(in(r, 1), 0), 3u);
  // -(x * 2.0) * 3.0 is x * -6.0 when the sign of a zero may change; with signed zeros the negation blocks it.
  for (uint32_t set : {uint32_t(kReassoc), uint32_t(kReassoc | kZeros)}) {
    flags(set);
    lir_node *n = op(LIR_OP_FMUL, floatType(),
                     {op(LIR_OP_FNEG, floatType(), {op(LIR_OP_FMUL, floatType(), {x, f32({2.0})})}), f32({3.0})});
    r = simplify(n);
    if (set & kZeros) {
      EXPECT_EQ(r, n);
      continue;
    }
    ASSERT_EQ(r->opcode, LIR_OP_FMUL);
    EXPECT_EQ(in(r, 0), x);
    EXPECT_EQ(values(in(r, 1)), std::vector<double>{-6.0});
  }
  // Through a swizzle: the inner constant is swizzled like the value.
  flags(0);
  lir_node *v = leaf(intType(2));
  lir_node *inner = op(LIR_OP_IADD, intType(2), {v, i32({1, 2})});
  r = simplify(op(LIR_OP_IADD, intType(2), {swizzle(intType(2), {1, 0}, inner), i32({10, 20})}));
  ASSERT_EQ(r->opcode, LIR_OP_IADD);
  ASSERT_EQ(in(r, 0)->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(in(in(r, 0), 0), v);
  EXPECT_EQ(lanes(in(r, 0)), (std::vector<int>{1, 0}));
  EXPECT_EQ(lir_const_get_u64(in(r, 1), 0), 12u);
  EXPECT_EQ(lir_const_get_u64(in(r, 1), 1), 21u);
  // min(min(+0, -0), +0) is +0 and min(+0, min(+0, -0)) is -0: zero constants are not regrouped with signed zeros.
  for (uint32_t set : {0u, uint32_t(kZeros)}) {
    flags(set);
    lir_node *n = op(LIR_OP_FMIN, floatType(), {op(LIR_OP_FMIN, floatType(), {x, f32({-0.0})}), f32({0.0})});
    r = simplify(n);
    EXPECT_EQ(r == n, set != 0) << set;
  }
}

TEST_F(LirRewrite, FloatCompareOfANegationAgainstZero) {
  lir_node *y = leaf(floatType());
  lir_node *r = simplify(op(LIR_OP_FCMP, boolType(), {op(LIR_OP_FNEG, floatType(), {y}), f32({0.0})}, 15));
  ASSERT_EQ(r->opcode, LIR_OP_FCMP);
  EXPECT_EQ(r->payload[0], 13u); // -y < 0 is y > 0
  EXPECT_EQ(in(r, 0), y);
  // A float compare reads the integer code words as ordered less-than: -y < 0 again, whatever the word.
  for (uint32_t code : {0u, 5u, 9u}) {
    r = simplify(op(LIR_OP_FCMP, boolType(), {op(LIR_OP_FNEG, floatType(), {y}), f32({0.0})}, code));
    ASSERT_EQ(r->opcode, LIR_OP_FCMP) << code;
    EXPECT_EQ(r->payload[0], 13u) << code;
    EXPECT_EQ(in(r, 0), y) << code;
  }
  // An integer subtract from zero is no float negation: 0 - y of the smallest denormal's bits is a NaN.
  lir_node *iy = leaf(intType());
  for (uint32_t code : {0u, 1u, 10u, 11u, 13u}) {
    lir_node *n = op(LIR_OP_FCMP, boolType(), {op(LIR_OP_ISUB, intType(), {i32({0}), iy}), i32({0})}, code);
    EXPECT_EQ(simplify(n), n) << code;
  }
  // u + (-v) > 0 is u > v.
  lir_node *u = leaf(floatType());
  r = simplify(op(LIR_OP_FCMP, boolType(),
                  {op(LIR_OP_FADD, floatType(), {u, op(LIR_OP_FNEG, floatType(), {y})}), f32({0.0})}, 13));
  ASSERT_EQ(r->opcode, LIR_OP_FCMP);
  EXPECT_EQ(r->payload[0], 13u);
  EXPECT_EQ(in(r, 0), u);
  EXPECT_EQ(in(r, 1), y);
}

TEST_F(LirRewrite, LogicWithConstants) {
  lir_node *x = leaf(intType()), *y = leaf(intType());
  struct Case {
    const char *what;
    lir_opcode opcode;
    uint32_t constant;
    lir_opcode want; // LIR_OP_PARAMETER: x itself
  } cases[] = {
      {"nor with 0 is not", LIR_OP_NOR, 0, LIR_OP_NAND},     {"nor with ones is 0", LIR_OP_NOR, ~0u, LIR_OP_CONSTANT},
      {"xnor with 0 is not", LIR_OP_XNOR, 0, LIR_OP_NAND},   {"xnor with ones is x", LIR_OP_XNOR, ~0u, LIR_OP_PARAMETER},
      {"or with 0 is x", LIR_OP_OR, 0, LIR_OP_PARAMETER},    {"or with ones is ones", LIR_OP_OR, ~0u, LIR_OP_CONSTANT},
  };
  for (const Case &c : cases) {
    lir_node *r = simplify(op(c.opcode, intType(), {x, i32({c.constant})}));
    ASSERT_NE(r, nullptr) << c.what;
    EXPECT_EQ(r->opcode, c.want) << c.what;
    if (c.want == LIR_OP_NAND)
      EXPECT_TRUE(in(r, 0) == x && in(r, 1) == x) << c.what;
    if (c.want == LIR_OP_PARAMETER)
      EXPECT_EQ(r, x) << c.what;
  }
  // An or with the not of a value is or-not of the value.
  lir_node *r = simplify(op(LIR_OP_OR, intType(), {x, op(LIR_OP_NAND, intType(), {y, y})}));
  ASSERT_EQ(r->opcode, LIR_OP_OR_NOT);
  EXPECT_EQ(in(r, 0), x);
  EXPECT_EQ(in(r, 1), y);
  // An or of a multiple of 16 with a constant below 16 is an add; with 16 it is not.
  lir_node *m = op(LIR_OP_IMUL, intType(), {x, i32({16})});
  r = simplify(op(LIR_OP_OR, intType(), {m, i32({15})}));
  EXPECT_EQ(r->opcode, LIR_OP_IADD);
  lir_node *n = op(LIR_OP_OR, intType(), {m, i32({16})});
  EXPECT_EQ(simplify(n), n);
}

TEST_F(LirRewrite, FusedMultiplyAddWithAZeroFactor) {
  lir_node *addend = leaf(floatType());
  // fma(0, +inf, c) is a NaN: the addend stands in only for a finite other factor, or where NaNs may change.
  struct Case {
    double other;
    uint32_t flags;
    bool addend;
  } cases[] = {{2.0, 0, true},     {2.0, kZeros, false}, {INFINITY, 0, false},
               {INFINITY, kNan, true}, {NAN, 0, false}};
  for (const Case &c : cases) {
    flags(c.flags);
    lir_node *n = op(LIR_OP_FMA_RTE, floatType(), {f32({0.0, c.other}), addend});
    EXPECT_EQ(simplify(n) == addend, c.addend) << c.other << " flags " << c.flags;
  }
}

TEST_F(LirRewrite, ExtractByConstantIndex) {
  struct Case {
    uint32_t count, index;
    int lane;
  } cases[] = {{4, 5, 1}, {3, 3, 0}, {3, 6, 2}, {2, 7, 1}};
  for (const Case &c : cases) {
    lir_node *v = leaf(floatType(c.count));
    lir_node *r = simplify(op(LIR_OP_EXTRACT_DYNAMIC, floatType(), {v, i32({c.index})}));
    ASSERT_EQ(r->opcode, LIR_OP_SWIZZLE) << c.index;
    EXPECT_EQ(in(r, 0), v);
    EXPECT_EQ(lanes(r), std::vector<int>{c.lane}) << c.count << " " << c.index;
  }
  lir_node *r = simplify(op(LIR_OP_EXTRACT_DYNAMIC, floatType(), {f32({2.5, 2.5, 2.5}), leaf(intType())}));
  ASSERT_EQ(r->opcode, LIR_OP_CONSTANT);
  EXPECT_EQ(values(r), std::vector<double>{2.5});
}

TEST_F(LirRewrite, DotProduct) {
  lir_node *a = leaf(floatType(3));
  // dot(a, (0, 3, 0)) drops the zero lanes only where a NaN may change (a lane of a may be infinite) and the sign of
  // a zero may change (dropping a -0 product can turn a -0 sum into +0).
  struct Case {
    uint32_t flags;
    bool pruned;
  } cases[] = {{0, false}, {kNan, true}, {kNan | kZeros, false}};
  for (const Case &c : cases) {
    flags(c.flags);
    lir_node *n = op(LIR_OP_DOT, floatType(), {a, f32({0.0, 3.0, 0.0})});
    lir_node *r = simplify(n);
    if (!c.pruned) {
      EXPECT_EQ(r, n) << c.flags;
      continue;
    }
    ASSERT_EQ(r->opcode, LIR_OP_FMUL) << c.flags;
    ASSERT_EQ(in(r, 0)->opcode, LIR_OP_SWIZZLE);
    EXPECT_EQ(in(in(r, 0), 0), a);
    EXPECT_EQ(lanes(in(r, 0)), std::vector<int>{1});
    EXPECT_EQ(values(in(r, 1)), std::vector<double>{3.0});
  }
  // A zero lane against a finite constant goes without any flag.
  flags(0);
  lir_node *partZero = op(LIR_OP_VECTOR_COMBINE, floatType(2), {f32({0.0, 0.0}), leaf(floatType(2))});
  lir_swizzle pick = lir_swizzle_undef();
  pick.lane[0] = 0;
  pick.lane[1] = 1;
  lir_swizzle_to_words(pick, partZero->payload);
  lir_node *r = simplify(op(LIR_OP_DOT, floatType(), {partZero, f32({1.0, 2.0})}));
  ASSERT_EQ(r->opcode, LIR_OP_FMUL);
  EXPECT_EQ(lanes(in(r, 0)), std::vector<int>{1});
  EXPECT_EQ(values(in(r, 1)), std::vector<double>{2.0});
  lir_node *b = leaf(floatType(3));
  lir_node *negA = op(LIR_OP_FNEG, floatType(3), {a}), *negB = op(LIR_OP_FNEG, floatType(3), {b});
  r = simplify(op(LIR_OP_DOT, floatType(), {negA, negB}));
  ASSERT_EQ(r->opcode, LIR_OP_DOT);
  EXPECT_TRUE(in(r, 0) == a && in(r, 1) == b);
  // One negated operand moves out unless signed zeros are kept and a use would see the sign of a zero.
  for (uint32_t set : {0u, uint32_t(kZeros)}) {
    flags(set);
    lir_node *n = op(LIR_OP_DOT, floatType(), {negA, b});
    r = simplify(n);
    EXPECT_EQ(r->opcode, set ? LIR_OP_DOT : LIR_OP_FNEG) << set;
  }
  flags(kZeros);
  lir_node *n = op(LIR_OP_DOT, floatType(), {negA, b});
  op(LIR_OP_FSAT, floatType(), {n});
  EXPECT_EQ(simplify(n)->opcode, LIR_OP_FNEG);
  // One lane is a multiply, but for the sign of a zero product (the dot adds it to +0).
  for (uint32_t set : {0u, uint32_t(kZeros)}) {
    flags(set);
    r = simplify(op(LIR_OP_DOT, floatType(), {leaf(floatType()), leaf(floatType())}));
    EXPECT_EQ(r->opcode, set ? LIR_OP_DOT : LIR_OP_FMUL) << set;
  }
}

TEST_F(LirRewrite, CombineSplitComputesOnlyTheOtherSourcesLanes) {
  lir_node *x = leaf(intType(4)), *y = leaf(intType(4));
  lir_node *r4 = op(LIR_OP_VECTOR_COMBINE, intType(4), {i32({0, 0, 0, 0}), y});
  lir_swizzle selector = lir_swizzle_undef();
  int pick[4] = {0, 1, 0, 1};
  for (int i = 0; i < 4; ++i)
    selector.lane[i] = int8_t(pick[i]);
  lir_swizzle_to_words(selector, r4->payload);
  lir_node *r = simplify(op(LIR_OP_OR, intType(4), {x, r4}));
  ASSERT_EQ(r->opcode, LIR_OP_VECTOR_COMBINE);
  EXPECT_EQ(in(r, 0), x); // the zero lanes of an or take the other operand
  EXPECT_EQ(lanes(r), (std::vector<int>{0, 1, 0, 1}));
  lir_node *spread = in(r, 1);
  ASSERT_EQ(spread->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(lanes(spread), (std::vector<int>{-1, 0, -1, 1}));
  lir_node *part = in(spread, 0);
  ASSERT_EQ(part->opcode, LIR_OP_OR);
  EXPECT_EQ(part->type, intType(2));
  EXPECT_EQ(in(part, 0)->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(in(in(part, 0), 0), x);
  EXPECT_EQ(lanes(in(part, 0)), (std::vector<int>{1, 3}));
  EXPECT_EQ(in(in(part, 1), 0), y);
}

} // namespace
