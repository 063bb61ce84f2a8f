// The special-function unit by value: its failure statuses and messages, the per-lane codes, the setups' special
// records, the protocol steps and the functions' special inputs. Values read through the project's fitted segment
// rows are marked as such: they hold for these rows, not necessarily for the hardware's.
#include "cfold.h"
#include "cfold_test_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

using namespace cfoldtest;
using namespace cfold_shader_ir;

// Operands and results are raw fp32 words rather than floats, so a comparison tells +0 from -0 and
// one NaN payload from another, which float equality could not do.
constexpr uint32_t kInf = 0x7f800000u, kNegInf = 0xff800000u, kOne = 0x3f800000u;

// One call's four-lane operands, its output and its message. Operands stay in place between runs,
// so a test can evaluate several codes on the same lanes. The output is not cleared by run, which
// lets a test fill it beforehand and see whether the call wrote to it.
struct Call {
  uint32_t in0[4] = {0, 0, 0, 0}, in1[4] = {0, 0, 0, 0}, out[4] = {0, 0, 0, 0};
  cfold_special_message message{};
  int run(int32_t code, uint32_t modifier = 3) {
    // Clears the text of an earlier run, so a message seen afterwards can only come from this
    // call.
    std::memset(&message, 0, sizeof message);
    return cfold_eval_special_function(code, in0, in1, out, modifier, &message);
  }
};

// Evaluates a scalar function code with its operands in lane 0 and zeros in the other lanes. The
// result must come back identical in the four output lanes, so returning lane 0 loses nothing.
// Both checks are non-fatal: after a failure the caller still gets a word to compare.
uint32_t single(int32_t code, uint32_t a, uint32_t b = 0) {
  Call c;
  c.in0[0] = a;
  c.in1[0] = b;
  EXPECT_EQ(c.run(code), CFOLD_SPECIAL_OK);
  EXPECT_TRUE(c.out[0] == c.out[1] && c.out[1] == c.out[2] && c.out[2] == c.out[3]) << "code " << code;
  return c.out[0];
}

// Carries a setup's record through to the final value. A zero in w[0] means the setup already
// settled the result and left it in w[1]. Otherwise w[0] is the step number, and the whole record
// goes in as in0 of code -10 with in1 zero. The mode matters only on that second path.
uint32_t finish(const cfold_special_record &record, uint32_t mode = 3) {
  if (record.w[0] == 0)
    return record.w[1];
  Call c;
  std::memcpy(c.in0, record.w, sizeof c.in0);
  EXPECT_EQ(c.run(-10, mode), CFOLD_SPECIAL_OK);
  return c.out[0];
}

TEST(CfoldSpecial, FailuresReturnAStatusAndTheMessageAndLeaveTheOutputAlone) {
  struct Bad {
    int32_t code;
    uint32_t step, modifier;
    int status;
    const char *text;
  };
  // The number in a message is upper-case hexadecimal padded to at least two digits: 7 prints as
  // 07, 37 as 25, and -11 as its 32-bit pattern FFFFFFF5. The rows for codes 32 and -10 have a
  // known function code and fail on the step instead, with a different status and text for each.
  const Bad bad[] = {
      {2, 0, 4, CFOLD_SPECIAL_BAD_MODIFIER, "Unsupported modifier\n"}, // checked before the code
      {99, 0, 7, CFOLD_SPECIAL_BAD_MODIFIER, "Unsupported modifier\n"},
      {37, 0, 3, CFOLD_SPECIAL_UNKNOWN_CODE, "Unknown VLUT function code \"25\" (37).\n"},
      {7, 0, 0, CFOLD_SPECIAL_UNKNOWN_CODE, "Unknown VLUT function code \"07\" (7).\n"},
      {-11, 0, 3, CFOLD_SPECIAL_UNKNOWN_CODE, "Unknown VLUT function code \"FFFFFFF5\" (-11).\n"},
      {INT32_MIN, 0, 3, CFOLD_SPECIAL_UNKNOWN_CODE, "Unknown VLUT function code \"80000000\" (-2147483648).\n"},
      {32, 5, 3, CFOLD_SPECIAL_UNKNOWN_STEP, "Unknown FLUT_IT2 secondary function code \"05\".\n"},
      {32, 0xdeadbeef, 1, CFOLD_SPECIAL_UNKNOWN_STEP, "Unknown FLUT_IT2 secondary function code \"DEADBEEF\".\n"},
      {-10, 5, 3, CFOLD_SPECIAL_UNKNOWN_STEP_PRODUCT,
       "Unknown FLUT_IT2 secondary function code (with mul) \"05\".\n"},
      {-10, 2, 3, CFOLD_SPECIAL_UNKNOWN_STEP_PRODUCT,
       "Unknown FLUT_IT2 secondary function code (with mul) \"02\".\n"},
  };
  for (const Bad &b : bad) {
    Call c;
    // Codes 32 and -10 take their step number from the first word of in0; the other rows leave it
    // zero.
    c.in0[0] = b.step;
    // Four distinct nonzero words, so that a write to a single lane, or a clearing of the output,
    // shows up in the comparison.
    const uint32_t before[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    std::memcpy(c.out, before, sizeof before);
    EXPECT_EQ(c.run(b.code, b.modifier), b.status) << b.text;
    EXPECT_EQ(std::string(c.message.text), b.text);
    EXPECT_EQ(std::memcmp(c.out, before, sizeof before), 0) << b.text;
  }
  // Without a message buffer the status alone.
  uint32_t v[4] = {1, 2, 3, 4};
  // The same array serves as both inputs and the output, so the check after it also shows that the
  // failed call left its first word alone.
  EXPECT_EQ(cfold_eval_special_function(37, v, v, v, 3), CFOLD_SPECIAL_UNKNOWN_CODE);
  EXPECT_EQ(v[0], 1u);
}

TEST(CfoldSpecial, LaneCodes) {
  Call c;
  const uint32_t filled[4] = {5, 6, 7, 8};
  // Codes 0 and 1 succeed without writing the output. The prefilled words tell this apart from
  // code 2 below, which also succeeds but stores zeros.
  for (int32_t code : {0, 1}) {
    std::memcpy(c.out, filled, sizeof filled);
    ASSERT_EQ(c.run(code), CFOLD_SPECIAL_OK);
    EXPECT_EQ(std::memcmp(c.out, filled, sizeof filled), 0) << code;
  }
  std::memcpy(c.out, filled, sizeof filled);
  ASSERT_EQ(c.run(2), CFOLD_SPECIAL_OK);
  for (uint32_t w : c.out)
    EXPECT_EQ(w, 0u);
  // Zero wins in code 6, even against an infinity.
  const uint32_t a[4] = {0, 0x40000000, 0x40400000, 0x40800000}, b[4] = {kInf, 0x40000000, 0, kOne};
  // The lanes multiply 0 by infinity, 2 by 2, 3 by 0 and 4 by 1. Code 6 gives 0, 4, 0 and 4, where
  // an ordinary product would give a NaN in lane 0.
  std::memcpy(c.in0, a, sizeof a);
  std::memcpy(c.in1, b, sizeof b);
  ASSERT_EQ(c.run(6), CFOLD_SPECIAL_OK);
  const uint32_t zeroWins[4] = {0, 0x40800000, 0, 0x40800000};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(hex(c.out[i]), hex(zeroWins[i])) << i;
  // Runs on the operands still loaded from code 6, so the same lane 0 now shows the ordinary
  // product's NaN.
  ASSERT_EQ(c.run(4), CFOLD_SPECIAL_OK);
  EXPECT_EQ(c.out[0], 0x7fc00000u | (1u << 0)) << "0 x infinity takes the payload 1";
  // Code 3 rounds in the modifier's mode, code 4 to nearest: they differ on an inexact product.
  c.in0[0] = c.in1[0] = 0x3f800001; // (1 + 2^-23)^2 = 1 + 2^-22 + 2^-46
  // An ulp of the product is 2^-22 here. At 2.25 plus slightly more than 1.5 ulp, rounding toward
  // zero keeps 1 ulp and rounding to nearest takes 2, hence the difference of one between the two
  // words. Lane 0 lies just above 1 + 2^-22, so nearest gives 0x3f800002 and only rounding up
  // reaches 0x3f800003.
  c.in0[1] = c.in1[1] = 0x3fc00001; // 2.25 + 1.5 ulp + 2^-46
  ASSERT_EQ(c.run(3, CFOLD_ROUND_TZ), CFOLD_SPECIAL_OK);
  // Saved because the next run overwrites the output.
  uint32_t towardZero = c.out[1];
  ASSERT_EQ(c.run(4, CFOLD_ROUND_TZ), CFOLD_SPECIAL_OK);
  EXPECT_EQ(c.out[0], 0x3f800002u);
  EXPECT_EQ(hex(towardZero + 1), hex(c.out[1]));
  ASSERT_EQ(c.run(3, CFOLD_ROUND_UP), CFOLD_SPECIAL_OK);
  EXPECT_EQ(c.out[0], 0x3f800003u);
}

// A record starting with 0 is a finished quotient in its second word. One starting with 1 holds
// the dividend and divisor, both scaled by 2^K so that their quotient is unchanged, and then the
// reciprocal of the scaled divisor. The reciprocal is compared with cfold_frcp_f32 itself, so
// these rows test the record's layout and scaling, not the reciprocal's accuracy.
TEST(CfoldSpecial, DivisionSetupRecords) {
  struct Row {
    uint32_t a, b;
    cfold_special_record want;
  };
  // Powers of two: 2^100, 2^120, 2^-100 and 2^-120. With zero fractions the scaling shows in the
  // exponent field alone. For 2^100 / 2^120 the biased exponents 227 and 247 both drop by 24, to
  // 203 and 223, and the quotient stays 2^-20.
  const uint32_t p100 = 0x71800000, p120 = 0x7b800000, m100 = 0x0d800000, m120 = 0x03800000;
  const Row rows[] = {
      {kOne, 0, {{0, kInf, 0, 0}}},
      {0x80000000, 0x40000000, {{0, 0x80000000, 0, 0}}},
      {0, 0, {{0, 0x7fd40000, 0, 0}}},
      {kInf, kNegInf, {{0, 0x7fe40000, 0, 0}}},
      {0xff800000, 0x40000000, {{0, kNegInf, 0, 0}}},
      {0x7f800001, 0xffc00000, {{0, 0x7fc00001, 0, 0}}}, // the greater NaN in the total order, quieted
      // K = -24 from the larger exponent 247.
      {p100, p120, {{1, 0x65800000, 0x6f800000, cfold_frcp_f32(0x6f800000)}}},
      // K = 10 from the smaller exponent 7.
      {kOne, m120, {{1, 0x44800000, 0x08800000, cfold_frcp_f32(0x08800000)}}},
      // 2^-140 is a denormal with r = 13: K = 31.
      {kOne, 0x00000200, {{1, 0x4f000000, 0x09000000, cfold_frcp_f32(0x09000000)}}},
      // The quotient 2^200 is out of range: nothing is rescaled.
      {p100, m100, {{1, p100, m100, cfold_frcp_f32(m100)}}},
  };
  for (const Row &r : rows) {
    cfold_special_record got = cfold_div_setup_f32(r.a, r.b);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(hex(got.w[i]), hex(r.want.w[i])) << hex(r.a) << " / " << hex(r.b) << " word " << i;
  }
  // Out-of-range quotients come back as the fix-up's overflow and underflow words.
  EXPECT_EQ(hex(finish(cfold_div_setup_f32(p100, m100))), hex(kInf));
  // The quotient 2^200 becomes infinity in the default mode but the largest finite number toward
  // zero. Below, quotients of magnitude 2^-200 rounded away from zero give the smallest denormal
  // with the matching sign.
  EXPECT_EQ(hex(finish(cfold_div_setup_f32(p100, m100), CFOLD_ROUND_TZ)), hex(0x7f7fffffu));
  EXPECT_EQ(hex(finish(cfold_div_setup_f32(m100 | 0x80000000u, p100), CFOLD_ROUND_DOWN)), hex(0x80000001u));
  EXPECT_EQ(hex(finish(cfold_div_setup_f32(m100, p100), CFOLD_ROUND_UP)), hex(1u));
}

TEST(CfoldSpecial, SquareRootAndPowSetups) {
  // The root of -4 is a NaN with its own payload, while -0 is returned unchanged and a signaling
  // NaN comes back quieted.
  const cfold_special_record sqrtNegative = cfold_sqrt_setup_f32(0xc0800000);
  EXPECT_EQ(sqrtNegative.w[0], 0u);
  EXPECT_EQ(hex(sqrtNegative.w[1]), hex(0x7fcc0000u));
  EXPECT_EQ(hex(cfold_sqrt_setup_f32(0x80000000).w[1]), hex(0x80000000u));
  EXPECT_EQ(hex(cfold_sqrt_setup_f32(0x7f800001).w[1]), hex(0x7fc00001u));

  struct Row {
    uint32_t x, y, step, value;
  };
  // Each row is settled by the setup itself, so its step is 0 and the value is final. The huge
  // exponent 2^40 drives 0.5 to zero and 2 to infinity; the tiny one, 2^-33, gives 1 for base 3.
  const Row pow[] = {
      {0xc1000000, 0x3eaaaaab, 0, 0x7fe80000}, // (-8)^(1/3): negative base, non-integer exponent
      {0x7fc00000, 0, 0, kOne},                // y = 0 wins over a NaN
      {kOne, 0x7fc00000, 0, kOne},
      {0x80000000, 0xc0400000, 0, kNegInf}, // -0 to an odd negative power
      {0x80000000, 0x40000000, 0, 0},
      {kNegInf, 0x40400000, 0, kNegInf},
      {0x3f000000, 0x53800000, 0, 0}, // 0.5^(2^40)
      {0x40000000, 0x53800000, 0, kInf},
      {0xbf800000, 0x40400000, 0, 0xbf800000},
      {0x40400000, 0x2f000000, 0, kOne}, // |y| < 2^-32
  };
  for (const Row &r : pow) {
    cfold_special_record rec = cfold_pow_setup_f32(r.x, r.y);
    EXPECT_EQ(rec.w[0], r.step) << hex(r.x) << " ^ " << hex(r.y);
    EXPECT_EQ(hex(rec.w[1]), hex(r.value)) << hex(r.x) << " ^ " << hex(r.y);
  }
  // (-2)^3 continues with the odd flag: a negated step.
  EXPECT_EQ(cfold_pow_setup_f32(0xc0000000, 0x40400000).w[0], 34u);
  // Step 34 is step 32 with the sign flipped: the magnitude 2^3 = 8 comes out as -8.
  EXPECT_EQ(hex(finish(cfold_pow_setup_f32(0xc0000000, 0x40400000))), hex(0xc1000000u));
  // y = 2 hands x to step 43, which squares it.
  const uint32_t x = 0x3fc00001;
  cfold_special_record square = cfold_pow_setup_f32(x, 0x40000000);
  EXPECT_EQ(square.w[0], 43u);
  EXPECT_EQ(hex(finish(square)), hex(cfold_mul_f32(x, x, CFOLD_ROUND_TE)));
  // Exponents 0.5, -1 and -0.5 also have steps of their own, outside the range 32 to 35 that
  // handles general powers. Only the choice of step is checked here.
  EXPECT_EQ(cfold_pow_setup_f32(x, 0x3f000000).w[0], 44u);
  EXPECT_EQ(cfold_pow_setup_f32(x, 0xbf800000).w[0], 45u);
  EXPECT_EQ(cfold_pow_setup_f32(x, 0xbf000000).w[0], 46u);

  // powr keeps negative bases out and its NaNs unquieted.
  EXPECT_EQ(hex(cfold_powr_setup_f32(0xc0000000, 0x40400000).w[1]), hex(0x7fe80000u));
  // Unlike pow, a base of 1 does not hide a NaN exponent, and 1 to infinity and 0 to the 0 are
  // invalid instead of 1.
  EXPECT_EQ(hex(cfold_powr_setup_f32(kOne, 0x7f800001).w[1]), hex(0x7f800001u));
  EXPECT_EQ(hex(cfold_powr_setup_f32(kOne, kInf).w[1]), hex(0x7fe80000u));
  EXPECT_EQ(hex(cfold_powr_setup_f32(0, 0).w[1]), hex(0x7fe80000u));

  // pown: exact small powers, and n = INT32_MIN, whose magnitude has no signed form.
  EXPECT_EQ(hex(finish(cfold_pown_setup_f32(3, 0xc0000000))), hex(0xc1000000u));
  // The integer exponent is the first argument and the fp32 base the second, so this is 2 to the
  // -1, or 0.5.
  EXPECT_EQ(hex(finish(cfold_pown_setup_f32(-1, 0x40000000))), hex(0x3f000000u));
  EXPECT_EQ(hex(finish(cfold_pown_setup_f32(INT32_MIN, 0x40000000))), hex(0u));
  EXPECT_EQ(hex(finish(cfold_pown_setup_f32(INT32_MIN, 0x3f000000))), hex(kInf));
  // INT32_MAX is odd, so the overflowing power of -2 keeps the negative sign.
  EXPECT_EQ(hex(finish(cfold_pown_setup_f32(INT32_MAX, 0xc0000000))), hex(kNegInf));
  EXPECT_EQ(hex(cfold_pown_setup_f32(-3, 0x80000000).w[1]), hex(kNegInf));
  EXPECT_EQ(hex(cfold_pown_setup_f32(2, kNegInf).w[1]), hex(kInf));
}

TEST(CfoldSpecial, IterationSteps) {
  Call c;
  // In in0, word 0 is the step and word 1 the value that step 0 hands through. The same input then
  // goes to code -10, which ignores that value. This is why finish must return w[1] itself for a
  // settled record.
  c.in0[0] = 0;
  c.in0[1] = 0x12345678;
  ASSERT_EQ(c.run(32), CFOLD_SPECIAL_OK);
  EXPECT_EQ(c.out[0], 0x12345678u) << "step 0 is the final value";
  ASSERT_EQ(c.run(-10), CFOLD_SPECIAL_OK);
  EXPECT_EQ(c.out[0], 0u) << "with product, step 0 is the pow step's +0";
  // The pow step: 2^u from the unit's exponential rows, for u = 3 exactly (hi:lo = 3 x 2^61).
  EXPECT_EQ(hex(cfold_pow_step_f32(32, 0, 0, 0x01800000u)), hex(0x41000000u));
  EXPECT_EQ(hex(cfold_pow_step_f32(33, 0, 0, 0x01800000u)), hex(0x3e000000u)); // 2^-3
  EXPECT_EQ(hex(cfold_pow_step_f32(35, 0, 0, 0x01800000u)), hex(0xbe000000u));
  // The last argument reads as u with 23 fraction bits: 0x01800000 / 2^23 is 3, and 0x40000000 is
  // 128, one past the largest fp32 exponent, so the result is infinity. Steps 33 and 35 negate u,
  // and 34 and 35 negate the result. In the lines below, 0x4a800000 is 149, and 0x4b000000 is 150,
  // where 2^-150 lies halfway between zero and the smallest denormal and gives zero.
  EXPECT_EQ(hex(cfold_pow_step_f32(32, 0, 0, 0x40000000u)), hex(kInf));
  EXPECT_EQ(hex(cfold_pow_step_f32(33, 0, 0, 0x4a800000u)), hex(1u));    // 2^-149, the smallest denormal
  EXPECT_EQ(hex(cfold_pow_step_f32(33, 0, 0, 0x4b000000u)), hex(0u));    // 2^-150
  EXPECT_EQ(hex(cfold_pow_step_f32(33, 0, 0, 0x3f800000u)), hex(0x00400000u)); // 2^-127
  // 31 and 36 are the neighbours just outside the pow steps 32 to 35, and 42 and 47 those around
  // the special-exponent steps 43 to 46. An unhandled step returns +0 rather than reporting a
  // failure.
  for (uint32_t s : {0u, 31u, 36u, 42u, 47u, 63u})
    EXPECT_EQ(cfold_pow_step_f32(s, kOne, 0, 0x01800000u), 0u) << s;
  // 96 and 63 leaves 32, so this repeats the plain 2^3 case.
  EXPECT_EQ(cfold_pow_step_f32(64 + 32, 0, 0, 0x01800000u), 0x41000000u) << "only the low six bits count";
}

// Codes -2 and -3 scale x by log2 e or log2 10 and pass the fraction and whole part separately to
// the exponential. For 10^1 the product 3.3219 splits into 3 and 0x5269e12f / 2^32. The first two
// checks compare with cfold_fexp_f32 on those parts, so they test the scaling and splitting, not
// the accuracy of the exponential.
TEST(CfoldSpecial, ExponentialCodes) {
  // e^1: log2 e x 2^32 rounds to 0x1_71547653.
  EXPECT_EQ(hex(single(-2, kOne)), hex(cfold_fexp_f32(0x71547653u, 1, kOne)));
  // 10^1 through log2 10 x 2^32 = 0x3_5269e12f.
  EXPECT_EQ(hex(single(-3, kOne)), hex(cfold_fexp_f32(0x5269e12fu, 3, kOne)));
  EXPECT_EQ(hex(single(-2, 0x501502f9)), hex(kInf)); // 1e10: the exponent saturates
  EXPECT_EQ(hex(single(-2, 0xd01502f9)), hex(0u));
  EXPECT_EQ(hex(single(-2, 0x7f800001)), hex(0x7fc00001u));
  EXPECT_EQ(hex(single(-3, 0)), hex(kOne));
  EXPECT_EQ(hex(single(14, 0)), hex(kOne));
  // Code 21 raises 2 to its operand: 3 gives 8.
  EXPECT_EQ(hex(single(21, 0x40400000)), hex(0x41000000u));
}

// Invalid inputs are told apart by payload: the logarithm of a negative number, the sine of an
// infinity and the cosine of an infinity each give a different NaN, while a NaN operand keeps its
// sign and payload and is only quieted.
TEST(CfoldSpecial, LogarithmAndTrigonometricSpecialInputs) {
  // Each row holds a label, the computed word and the expected word. From 2^23 up fp32 holds only
  // integers, so cospi depends on parity there: 2^23 + 1 is odd and gives -1, 2^24 is even and
  // gives 1. The odd atan steps 9 and 17 return negated angles, and step 17 counts in half turns,
  // so pi/4 becomes -0.25. The clamped reciprocal uses the bound's magnitude and the result's own
  // sign: 1 / 0.25 = 4 against a bound of -2 gives 2, and a NaN bound leaves 4 unclamped.
  checkAll({
      {"log2 1", cfold_log2_f32(kOne), 0},
      {"log2 +0", cfold_log2_f32(0), kNegInf},
      {"log2 -0", cfold_log2_f32(0x80000000), kNegInf},
      {"log2 -1", cfold_log2_f32(0xbf800000), 0x7fd80000},
      {"log2 -inf", cfold_log2_f32(kNegInf), 0x7fd80000},
      {"log2 +inf", cfold_log2_f32(kInf), kInf},
      {"log2 -NaN", cfold_log2_f32(0xff800001), 0xffc00001},
      {"log2 2^-149", cfold_log2_f32(1), 0xc3150000},
      {"log2 2^100", cfold_log2_f32(0x71800000), 0x42c80000},
      {"sin +inf", single(29, kInf), 0x7fdc0000},
      {"cos -inf", single(19, kNegInf), 0x7fe00000},
      {"sin tiny", single(29, 0x39000000), 0x39000000},
      {"cos tiny", single(19, 0x39000000), kOne},
      {"sinpi -0.5", cfold_sinpi_f32(0xbf000000), 0xbf800000},
      {"sinpi 1", cfold_sinpi_f32(kOne), 0},
      {"sinpi -1", cfold_sinpi_f32(0xbf800000), 0x80000000},
      {"sinpi -2^23", cfold_sinpi_f32(0xcb000000), 0x80000000},
      {"sinpi tiny", cfold_sinpi_f32(0x38000000), cfold_mul_f32(0x38000000, 0x40490fdb, CFOLD_ROUND_TE)},
      {"sinpi inf", cfold_sinpi_f32(kInf), 0x7fdc0000},
      {"cospi 0.5", cfold_cospi_f32(0x3f000000), 0},
      {"cospi -1.5", cfold_cospi_f32(0xbfc00000), 0},
      {"cospi 1", cfold_cospi_f32(kOne), 0xbf800000},
      {"cospi 2^23 + 1", cfold_cospi_f32(0x4b000001), 0xbf800000},
      {"cospi 2^24", cfold_cospi_f32(0x4b800000), kOne},
      {"cospi inf", cfold_cospi_f32(kNegInf), 0x7fe00000},
      {"cospi NaN", cfold_cospi_f32(0x7f800001), 0x7fc00001},
      {"tanpi 0.25 (fitted rows)", single(-5, 0x3e800000), 0x3f800000},
      {"atan step |t| >= 1", cfold_atan_step_f32(8, kOne), 0x3f490fdb},
      {"atan step half turns", cfold_atan_step_f32(17, kInf), 0xbe800000},
      {"atan step NaN", cfold_atan_step_f32(8, 0x7f800001), 0x7fc00001},
      {"atan step tiny", cfold_atan_step_f32(9, 0x39000000), 0xb9000000},
      {"atan2 (0, -1)", finish(cfold_atan2_setup_f32(0, 0xbf800000)), 0x40490fdb},
      {"atan2 (-0, -0)", finish(cfold_atan2_setup_f32(0x80000000, 0x80000000)), 0xc0490fdb},
      {"atan2pi (1, -1)", finish(cfold_atan2pi_setup_f32(kOne, 0xbf800000)), 0x3f400000},
      {"atan2pi (inf, 1)", finish(cfold_atan2pi_setup_f32(kInf, kOne)), 0x3f000000},
      {"atan2 NaN", finish(cfold_atan2_setup_f32(0x7fa00000, kOne)), 0x7fe00000},
      {"clamped reciprocal above", single(26, 0x3e800000, 0xc0000000), 0x40000000},
      {"clamped reciprocal below", single(26, 0xbe800000, 0x40000000), 0xc0000000},
      {"clamped reciprocal NaN bound", single(26, 0x3e800000, 0x7fc00000), 0x40800000},
  });
}

TEST(CfoldSpecial, OverlappingVectorsReadBeforeWriting) {
  // The output may be one of the inputs: a record handed back as in0 and written over by the step.
  uint32_t v[4] = {kOne, 0, 0, 0};
  // Holds the divisor 2.0 in lane 0, so code 20 prepares the division 1 / 2.
  uint32_t zero[4] = {0x40000000, 0, 0, 0};
  // The record replaces v, the dividend it was computed from. Its first word is now 1, the
  // division step, where the bits of 1.0 stood before.
  ASSERT_EQ(cfold_eval_special_function(20, v, zero, v, 3), CFOLD_SPECIAL_OK);
  EXPECT_EQ(v[0], 1u);
  // Here v is the record, the second input and the destination at once, and the step must still
  // finish the division to 0.5.
  ASSERT_EQ(cfold_eval_special_function(-10, v, v, v, 3), CFOLD_SPECIAL_OK);
  EXPECT_EQ(hex(v[0]), hex(0x3f000000u));
}

} // namespace
