// The canonicaliser: the shape of each expansion, and the expansions the interpreter can run against the host's
// double formula on random finite inputs.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <functional>
#include <random>

#include "lir_opcode.h"
#include "lir_opt_test_equiv.h"
#include "lir_rule_fixture.h"

namespace {

using namespace lir_rule_test;

// Two kinds of check run here. The fixture tests build one node, pass it through simplify and walk
// the tree that comes back, so they pin opcodes, operand order, rounding words and constants. The
// value tests build a one-block function whose return value is the node under test, rewrite it in
// place with simplifyEachNode and run it in the interpreter. Results are then held against a host
// formula, against wrapping integer arithmetic, or against a run made before the rewrite. The
// formula table supplies operand shapes and host values to a single sampling loop.
class LirCanonicalize : public RuleTest {};

// The inverse has to come out as a finished constant, not as a node computing it: a / 2.0 becomes
// a * 0.5 and a - 1.5 becomes a + -1.5. Integer negation has no constant to fold, so it becomes 0
// - i with the zero on the left.
TEST_F(LirCanonicalize, DivideAndSubtractOfConstantsFoldTheirInverse) {
  lir_node *a = leaf(floatType());
  lir_node *r = simplify(op(LIR_OP_FDIV_COMPOSITE, floatType(), {a, f32({2.0})}));
  ASSERT_EQ(r->opcode, LIR_OP_FMUL);
  EXPECT_EQ(in(r, 0), a);
  EXPECT_EQ(values(in(r, 1)), std::vector<double>{0.5});
  r = simplify(op(LIR_OP_FSUB, floatType(), {a, f32({1.5})}));
  ASSERT_EQ(r->opcode, LIR_OP_FADD);
  EXPECT_EQ(values(in(r, 1)), std::vector<double>{-1.5});
  lir_node *i = leaf(intType(2));
  r = simplify(op(LIR_OP_INEG, intType(2), {i}));
  ASSERT_EQ(r->opcode, LIR_OP_ISUB);
  EXPECT_TRUE(lir_const_is_zero(in(r, 0)));
  EXPECT_EQ(in(r, 1), i);
}

// Each factor is the float nearest to the true ratio, written out as a double. The 64-bit cases
// expect that same rounded value, so results at double width carry single-precision error in the
// factor by design of the expansion.
TEST_F(LirCanonicalize, DegreesAndRadiansUseTheSinglePrecisionFactorAtEveryWidth) {
  struct Case {
    lir_opcode opcode;
    uint32_t width;
    double factor;
  } cases[] = {{LIR_OP_DEGREES, lir_width_64, 57.295780181884766},
               {LIR_OP_DEGREES, lir_width_32, 57.295780181884766},
               {LIR_OP_RADIANS, lir_width_64, 0.01745329238474369}};
  for (const Case &c : cases) {
    lir_node *x = leaf(floatType(2, c.width));
    lir_node *r = simplify(op(c.opcode, floatType(2, c.width), {x}));
    ASSERT_EQ(r->opcode, LIR_OP_FMUL);
    EXPECT_EQ(in(r, 0), x);
    EXPECT_EQ(values(in(r, 1)), (std::vector<double>{c.factor, c.factor}));
  }
  // The double quotient is about 57.29577951, which differs from the table's value in the seventh
  // decimal. If the two were equal, the 64-bit case could not tell which factor the expansion
  // uses.
  EXPECT_NE(57.295780181884766, 180.0 / M_PI);
}

// The expected tree is 0/1 of not (x < edge). Because the less-than is ordered, a NaN in x or edge
// makes the compare false and the step 1.0; rewriting it as x >= edge would give 0.0 there.
TEST_F(LirCanonicalize, StepWithAScalarEdgeComparesAgainstTheResizedEdge) {
  lir_node *edge = leaf(floatType()), *x = leaf(floatType(3));
  lir_node *r = simplify(op(LIR_OP_STEP, floatType(3), {edge, x}));
  ASSERT_EQ(r->opcode, LIR_OP_BOOL_TO_FLOAT);
  EXPECT_EQ(r->payload[0], 3u);
  lir_node *notLess = in(r, 0);
  ASSERT_EQ(notLess->opcode, LIR_OP_NAND);
  lir_node *less = in(notLess, 0);
  // Both inputs must be the same node, since nand(l, l) is how a not is spelled.
  EXPECT_EQ(in(notLess, 1), less);
  ASSERT_EQ(less->opcode, LIR_OP_FCMP);
  EXPECT_EQ(less->payload[0], 15u);
  EXPECT_EQ(in(less, 0), x);
  lir_node *resized = in(less, 1);
  ASSERT_EQ(resized->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(in(resized, 0), edge);
  // Reading lane 0 three times spreads the scalar edge over the width of x, as a compare needs
  // operands of equal lane count.
  EXPECT_EQ(lanes(resized), (std::vector<int>{0, 0, 0}));
}

// The tree is s * s * (3 - 2s) with s the clamped quotient (x - e0) / (e1 - e0). The walk follows
// first operands down from the result, so a change in operand order breaks this test even where
// the value is unchanged.
TEST_F(LirCanonicalize, SmoothstepDividesAtTwiceThePrecisionAndNarrowsToNearest) {
  lir_node *e0 = leaf(floatType(2)), *e1 = leaf(floatType(2)), *x = leaf(floatType(2));
  lir_node *r = simplify(op(LIR_OP_SMOOTHSTEP, floatType(2), {e0, e1, x}));
  ASSERT_EQ(r->opcode, LIR_OP_FMUL);
  lir_node *s2 = in(r, 0);
  ASSERT_EQ(s2->opcode, LIR_OP_FMUL);
  lir_node *s = in(s2, 0);
  ASSERT_EQ(s->opcode, LIR_OP_FCLAMP);
  EXPECT_EQ(values(in(s, 1)), (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(values(in(s, 2)), (std::vector<double>{1.0, 1.0}));
  // The narrowing sits inside the clamp: the quotient is brought back to single precision first,
  // and the clamp and the polynomial then run at the result's own width.
  lir_node *narrowed = in(s, 0);
  ASSERT_EQ(narrowed->opcode, LIR_OP_FLOAT_NARROW);
  EXPECT_EQ(narrowed->payload[0], 3u);
  lir_node *quotient = in(narrowed, 0);
  EXPECT_EQ(quotient->type, floatType(2, lir_width_64));
  ASSERT_EQ(quotient->opcode, LIR_OP_FMUL); // the division by the widened e1 - e0, as a reciprocal
  EXPECT_EQ(in(quotient, 0)->opcode, LIR_OP_FLOAT_WIDEN);
  EXPECT_EQ(in(quotient, 1)->opcode, LIR_OP_FRECIP);
  // At double precision the quotient would need a wider type: the node stays.
  lir_node *d = op(LIR_OP_SMOOTHSTEP, floatType(1, lir_width_64),
                   {leaf(floatType(1, 3)), leaf(floatType(1, 3)), leaf(floatType(1, 3))});
  EXPECT_EQ(simplify(d), d);
}

// Both operands are widened, the same opcode runs in single precision and one narrowing brings the
// result back. An operand that is already single needs no such detour, so the last case must
// return the very node it was given.
TEST_F(LirCanonicalize, HalfInverseTrigonometryRunsInSingle) {
  lir_node *y = leaf(floatType(2, lir_width_16)), *x = leaf(floatType(2, lir_width_16));
  lir_node *r = simplify(op(LIR_OP_ATAN2, floatType(2, lir_width_16), {y, x}));
  ASSERT_EQ(r->opcode, LIR_OP_FLOAT_NARROW);
  EXPECT_EQ(r->payload[0], 3u);
  lir_node *single = in(r, 0);
  ASSERT_EQ(single->opcode, LIR_OP_ATAN2);
  EXPECT_EQ(single->type, floatType(2));
  for (uint32_t slot = 0; slot < 2; ++slot) {
    EXPECT_EQ(in(single, slot)->opcode, LIR_OP_FLOAT_WIDEN);
    // The order matters: slot 0 holds y and slot 1 holds x, and swapping them would give the angle
    // measured from the other axis.
    EXPECT_EQ(in(in(single, slot), 0), slot ? x : y);
  }
  lir_node *f = op(LIR_OP_ATAN, floatType(), {leaf(floatType())});
  EXPECT_EQ(simplify(f), f);
}

// The form is t * (y - x) + x. With x = 2, y = 10 and t = 0.25 that is 0.25 * 8 + 2 = 4. The
// scalar t has to be swizzled to three lanes before it can be a factor.
TEST_F(LirCanonicalize, MixIsOneFusedMultiplyAdd) {
  lir_node *x = leaf(floatType(3)), *y = leaf(floatType(3)), *t = leaf(floatType());
  lir_node *r = simplify(op(LIR_OP_MIX, floatType(3), {x, y, t}));
  ASSERT_EQ(r->opcode, LIR_OP_FMA);
  EXPECT_EQ(in(r, 0)->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(in(in(r, 0), 0), t);
  lir_node *d = in(r, 1);
  EXPECT_EQ(d->opcode, LIR_OP_FSUB); // left for a later sweep
  EXPECT_TRUE(in(d, 0) == y && in(d, 1) == x);
  EXPECT_EQ(in(r, 2), x);
}

TEST_F(LirCanonicalize, OtherOpcodesStay) {
  lir_node *n = op(LIR_OP_FMUL, floatType(), {leaf(floatType()), leaf(floatType())});
  // Counted after the node and its leaves exist, so that a helper node built and then abandoned by
  // the canonicaliser would show up as a larger count.
  uint32_t before = lir_test::blockNodes(block).size();
  EXPECT_EQ(lir_canonicalize_node(ctx, n), n);
  EXPECT_EQ(lir_test::blockNodes(block).size(), before);
}

// ---- the expansions run by the interpreter ----

using Vec = std::vector<double>;

// The length comes from a alone, so b must have at least as many lanes.
double dot(const Vec &a, const Vec &b) {
  double s = 0;
  for (size_t i = 0; i < a.size(); ++i)
    s += a[i] * b[i];
  return s;
}

// One row of the value test. The host function receives one vector per entry of counts and appends
// to an output that must start empty; on false the output may be partly filled and has to be
// discarded.
struct Formula {
  const char *what;
  lir_opcode opcode;
  std::vector<uint32_t> counts; // of the operands
  uint32_t resultCount;
  // The host's value, or false when the inputs lie too near a discontinuity to compare.
  std::function<bool(const std::vector<Vec> &, Vec &)> host;
};

std::vector<Formula> formulas() {
  return {
      {"divide", LIR_OP_FDIV_COMPOSITE, {3, 3}, 3,
       [](const std::vector<Vec> &v, Vec &out) {
         for (size_t i = 0; i < 3; ++i) {
           // With inputs inside -2..2, a divisor of at least 0.25 keeps the quotient within 8, so
           // rounding error stays small beside the fixed tolerance.
           if (fabs(v[1][i]) < 0.25)
             return false;
           out.push_back(v[0][i] / v[1][i]);
         }
         return true;
       }},
      {"subtract", LIR_OP_FSUB, {3, 3}, 3,
       [](const std::vector<Vec> &v, Vec &out) {
         for (size_t i = 0; i < 3; ++i)
           out.push_back(v[0][i] - v[1][i]);
         return true;
       }},
      {"degrees", LIR_OP_DEGREES, {3}, 3,
       [](const std::vector<Vec> &v, Vec &out) {
         for (double x : v[0])
           out.push_back(x * 180.0 / M_PI);
         return true;
       }},
      {"radians", LIR_OP_RADIANS, {3}, 3,
       [](const std::vector<Vec> &v, Vec &out) {
         for (double x : v[0])
           out.push_back(x * M_PI / 180.0);
         return true;
       }},
      {"modulo", LIR_OP_FMOD, {3, 3}, 3,
       [](const std::vector<Vec> &v, Vec &out) {
         for (size_t i = 0; i < 3; ++i) {
           double q = v[0][i] / v[1][i];
           // Floor jumps at whole quotients. For 1.0 and 0.5 the quotient 2 gives 0, but a
           // quotient rounded just below 2 gives 0.5, a whole divisor away. The divisor test comes
           // first, so a quotient by zero is dropped before it is rounded.
           if (fabs(v[1][i]) < 0.25 || fabs(q - nearbyint(q)) < 1e-3)
             return false;
           // Floor gives the result the divisor's sign: for -0.5 and 2 the quotient -0.25 floors
           // to -1 and the result is 1.5, where the C library's fmod would return -0.5.
           out.push_back(v[0][i] - v[1][i] * floor(q));
         }
         return true;
       }},
      {"reflect", LIR_OP_REFLECT, {3, 3}, 3,
       [](const std::vector<Vec> &v, Vec &out) {
         // The random second operand is not of unit length, so the expansion has to match the
         // plain algebraic formula without relying on a normalised vector.
         double d = dot(v[1], v[0]);
         for (size_t i = 0; i < 3; ++i)
           out.push_back(v[0][i] - 2 * d * v[1][i]);
         return true;
       }},
      {"faceforward", LIR_OP_FACEFORWARD, {3, 3, 3}, 3,
       [](const std::vector<Vec> &v, Vec &out) {
         double d = dot(v[2], v[1]);
         // Only the sign of the dot product decides the result, and near zero single-precision
         // rounding may flip it, which would negate all three lanes.
         if (fabs(d) < 1e-3)
           return false;
         for (double x : v[0])
           out.push_back(d < 0 ? x : -x);
         return true;
       }},
      {"step", LIR_OP_STEP, {1, 3}, 3,
       [](const std::vector<Vec> &v, Vec &out) {
         for (double x : v[1]) {
           // Next to the edge a tiny error would turn 0 into 1. The edge itself belongs to the 1
           // side.
           if (fabs(x - v[0][0]) < 1e-3)
             return false;
           out.push_back(x < v[0][0] ? 0.0 : 1.0);
         }
         return true;
       }},
      {"cross", LIR_OP_CROSS, {3, 3}, 3,
       [](const std::vector<Vec> &v, Vec &out) {
         const Vec &a = v[0], &b = v[1];
         out = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
         return true;
       }},
      {"refract", LIR_OP_REFRACT, {3, 3, 1}, 3,
       [](const std::vector<Vec> &v, Vec &out) {
         const Vec &i = v[0], &n = v[1];
         double eta = v[2][0], d = dot(n, i);
         // A negative k means total internal reflection. With d = 0 and eta = 1.2 it is 1 - 1.44 =
         // -0.44 and the result is the zero vector.
         double k = 1 - eta * eta * (1 - d * d);
         // Around k = 0 the result jumps between zero and a finite vector, and the square root is
         // steepest there, so small errors grow large.
         if (fabs(k) < 1e-2)
           return false;
         for (size_t c = 0; c < 3; ++c)
           out.push_back(k < 0 ? 0.0 : eta * i[c] - (eta * d + sqrt(k)) * n[c]);
         return true;
       }},
  };
}

// Relative to the largest magnitude the formula meets: the GPU's reciprocal and square root are approximations,
// and the expansions round each step to single precision.
constexpr double kBound = 1e-4;

TEST(LirCanonicalizeValues, ExpansionsAgreeWithTheHostFormula) {
  // The seed is fixed so that a failing sample can be reproduced. All formulas draw from this one
  // generator, so adding or reordering rows changes the inputs of the rows after them.
  std::mt19937 rng(102);
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  for (const Formula &f : formulas()) {
    uint32_t compared = 0, refractedToZero = 0;
    for (int sample = 0; sample < 200; ++sample) {
      // Simplification rewrites the function in place, so each sample needs a module of its own.
      lir_test::IrModule m;
      std::vector<lir_type> params;
      for (uint32_t c : f.counts)
        params.push_back(floatType(c));
      lir_type result = floatType(f.resultCount);
      lir_function *fn = lir_module_add_function(m.ctx, 1, &result, "f", 1, uint32_t(params.size()), params.data());
      lir_block *b = fn ? lir_block_new(m.ctx, fn) : nullptr;
      ASSERT_NE(b, nullptr);
      std::vector<lir_node *> operands;
      lir_opt_test::Client client;
      std::vector<Vec> inputs;
      // Operands, host inputs and interpreter bytes are filled in step, indexed by parameter. The
      // float is drawn once and widened exactly to double for the host, so both sides compute from
      // the same number.
      for (uint32_t p = 0; p < params.size(); ++p) {
        operands.push_back(lir_build_parameter(m.ctx, b, params[p], p));
        Vec lanesIn;
        std::vector<uint8_t> bytes;
        for (uint32_t c = 0; c < f.counts[p]; ++c) {
          float x = value(rng);
          // Values from -2 to 2 map to 0.25..1.25, which is positive and reaches above 1, where k
          // can become negative.
          if (f.opcode == LIR_OP_REFRACT && p == 2)
            x = 0.25f + fabsf(x) / 2; // a ratio of refractive indices
          lanesIn.push_back(x);
          uint8_t raw[4];
          memcpy(raw, &x, 4);
          bytes.insert(bytes.end(), raw, raw + 4);
        }
        inputs.push_back(lanesIn);
        client.parameters.push_back(bytes);
      }
      Vec want;
      if (!f.host(inputs, want))
        continue;
      lir_node *n = m.node(b, f.opcode, result, operands);
      ASSERT_TRUE(n && lir_block_set_return(m.ctx, b, 1, &n));
      ASSERT_TRUE(lir_opt_test::simplifyEachNode(m.ctx, fn)) << f.what;
      // An opcode the interpreter can run by itself would pass the value comparison unexpanded, so
      // its absence from the block is checked separately.
      for (lir_node *left : lir_test::blockNodes(b))
        ASSERT_NE(left->opcode, f.opcode) << f.what << " was not expanded";
      lir_opt_test::RunResult run = lir_opt_test::interpretFunction(m.ctx, fn, client, 10000);
      ASSERT_TRUE(run.finished) << f.what;
      ASSERT_EQ(run.values.size(), 1u);
      ASSERT_EQ(run.values[0].size(), 4u * f.resultCount);
      double scale = 1;
      for (const Vec &v : inputs)
        for (double x : v)
          scale = fmax(scale, fabs(x));
      // Cubed because terms such as reflect's 2 * dot(n, i) * n multiply three inputs. With a
      // largest input of 2 the tolerance is 1e-4 * 8 = 8e-4; the starting value of 1 keeps it from
      // shrinking below 1e-4.
      scale = scale * scale * scale;
      for (uint32_t c = 0; c < f.resultCount; ++c) {
        float got;
        memcpy(&got, run.values[0].data() + 4 * c, 4);
        EXPECT_NEAR(got, want[c], kBound * scale) << f.what << " lane " << c << " sample " << sample;
      }
      ++compared;
      refractedToZero += f.opcode == LIR_OP_REFRACT && want[0] == 0.0 && want[1] == 0.0 && want[2] == 0.0;
    }
    // Skipped samples prove nothing, so more than half of the 200 must survive the host function's
    // filter.
    EXPECT_GT(compared, 100u) << f.what;
    if (f.opcode == LIR_OP_REFRACT)
      EXPECT_GT(refractedToZero, 5u); // the k < 0 side is exercised
  }
}

TEST(LirCanonicalizeValues, NegateWrapsLikeTheIntegerSubtract) {
  lir_test::IrModule m;
  lir_type i32 = intType();
  lir_function *fn = lir_module_add_function(m.ctx, 1, &i32, "f", 1, 1, &i32);
  lir_block *b = fn ? lir_block_new(m.ctx, fn) : nullptr;
  ASSERT_NE(b, nullptr);
  lir_node *n = m.node(b, LIR_OP_INEG, i32, {lir_build_parameter(m.ctx, b, i32, 0)});
  ASSERT_TRUE(lir_block_set_return(m.ctx, b, 1, &n));
  ASSERT_TRUE(lir_opt_test::simplifyEachNode(m.ctx, fn));
  // The smallest integer is its own negation: 0 - 0x80000000 wraps back to 0x80000000.
  for (int32_t x : {0, 1, -7, 2147483647, int32_t(0x80000000u)}) {
    lir_opt_test::Client client;
    std::vector<uint8_t> bytes(4);
    memcpy(bytes.data(), &x, 4);
    client.parameters = {bytes};
    lir_opt_test::RunResult run = lir_opt_test::interpretFunction(m.ctx, fn, client, 100);
    ASSERT_TRUE(run.finished);
    uint32_t got;
    memcpy(&got, run.values[0].data(), 4);
    // The expected value is computed unsigned because negating the smallest int32_t in signed
    // arithmetic is undefined in C++.
    EXPECT_EQ(got, 0u - uint32_t(x)) << x;
  }
}

// A compare keeps its value when its constant moves second or a float negation moves across zero, whatever its code
// word: each predicate set reads the words of the others its own way (equality: 0 or not; integer orderings:
// above 8 unsigned less-than; floats: outside 10..14 ordered less-than).
TEST(LirCanonicalizeValues, ComparesKeepTheirValueUnderEveryCodeWord) {
  struct Shape {
    const char *what;
    lir_opcode opcode;
    bool floats, negated;
  } shapes[] = {{"equality", LIR_OP_IEQ, false, false},
                {"integer order", LIR_OP_ICMP, false, false},
                {"integer order, any lane", LIR_OP_ICMP_ANY, false, false},
                {"float order", LIR_OP_FCMP, true, false},
                {"float order of a negation against zero", LIR_OP_FCMP, true, true}};
  // The lanes are chosen around the constant 3: equal to it, on either side of it, and with the
  // top bit set. 3 is below 0xffffffff as unsigned but above it as signed, so a mix-up of the two
  // orderings changes a result.
  const uint32_t ints[][2] = {{0, 1}, {5, 0xffffffffu}, {0x80000000u, 3}, {3, 3}};
  const uint32_t floats[][2] = {{0x00000000u, 0xbfc00000u},  // +0, -1.5
                                {0x40400000u, 0x7fc00000u},  // 3, NaN
                                {0x80000000u, 0x40000000u},  // -0, 2
                                {0x7f800000u, 0x40400000u}}; // +inf, 3
  for (const Shape &s : shapes)
    for (uint32_t code = 0; code < 16; ++code) {
      lir_test::IrModule m;
      lir_type t = s.floats ? floatType(2) : intType(2);
      lir_type result = boolType(2);
      lir_function *fn = lir_module_add_function(m.ctx, 1, &result, "f", 1, 1, &t);
      lir_block *b = fn ? lir_block_new(m.ctx, fn) : nullptr;
      ASSERT_NE(b, nullptr);
      lir_node *x = lir_build_parameter(m.ctx, b, t, 0);
      const uint32_t three[2] = {s.floats ? 0x40400000u : 3u, s.floats ? 0x40400000u : 3u}, zero[2] = {0, 0};
      lir_node *k = lir_build_const_u32(m.ctx, b, t, 2, s.negated ? zero : three);
      // The constant is placed first so that the operands have to swap and the predicate has to be
      // mirrored with them: 3 < x must turn into x > 3. In the negated shape, -x < 0 must turn
      // into x > 0.
      lir_node *n = s.negated ? m.node(b, s.opcode, result, {m.node(b, LIR_OP_FNEG, t, {x}), k})
                              : m.node(b, s.opcode, result, {k, x});
      ASSERT_NE(n, nullptr);
      n->payload[0] = code;
      ASSERT_TRUE(lir_block_set_return(m.ctx, b, 1, &n));
      std::vector<lir_opt_test::Client> clients(4);
      // The reference results must all be collected before simplifyEachNode runs, since it changes
      // the same function that both loops interpret.
      std::vector<std::vector<uint8_t>> before;
      for (size_t i = 0; i < clients.size(); ++i) {
        const uint32_t *lanes = s.floats ? floats[i] : ints[i];
        clients[i].parameters = {std::vector<uint8_t>(reinterpret_cast<const uint8_t *>(lanes),
                                                      reinterpret_cast<const uint8_t *>(lanes + 2))};
        lir_opt_test::RunResult run = lir_opt_test::interpretFunction(m.ctx, fn, clients[i], 100);
        ASSERT_TRUE(run.finished && run.values.size() == 1) << s.what << ", code " << code;
        before.push_back(run.values[0]);
      }
      ASSERT_TRUE(lir_opt_test::simplifyEachNode(m.ctx, fn));
      for (size_t i = 0; i < clients.size(); ++i) {
        lir_opt_test::RunResult run = lir_opt_test::interpretFunction(m.ctx, fn, clients[i], 100);
        ASSERT_TRUE(run.finished && run.values.size() == 1) << s.what << ", code " << code;
        EXPECT_EQ(run.values[0], before[i]) << s.what << ", code " << code << ", input " << i;
      }
    }
}

} // namespace
