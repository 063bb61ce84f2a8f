// Differential runs: every evaluated opcode at every width it serves, with random operands (special values
// included) and every lane count from 1 to 16, through the interpreter, lane by lane against a reference written
// here: plain 128-bit integer arithmetic for the integer opcodes, the model's own operations for the float ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "cfold.h"
#include "lir_interp_test_util.h"

namespace {

using namespace lir_interp_test;

// The 8-bit class serves the integer test as an ordinary width and the special-function test as a
// width that has to be declined.
constexpr uint32_t kWidths[] = {lir_width_8, lir_width_16, lir_width_32, lir_width_64};

// Halves toward minus infinity, where plain division would truncate toward zero: -3 gives -((3 +
// 1) / 2) = -2, and -1 gives -1. The result is the low 64 bits of the signed value, so callers
// mask it down to the lane width.
uint64_t floorHalf(s128 v) { return uint64_t(v >= 0 ? v / 2 : -((-v + 1) / 2)); }

// Limits v to the signed range of the lane, -128 to 127 for 8 bits. The 128-bit type keeps both
// the shift for 64-bit lanes and the unclamped sum or difference from overflowing. A negative
// result comes back sign-extended to 64 bits and needs the caller's mask.
uint64_t clampSigned(s128 v, uint32_t bits) {
  s128 max = (s128(1) << (bits - 1)) - 1, min = -max - 1;
  return uint64_t(v > max ? max : v < min ? min : v);
}

// The reference of one integer lane; b0 is lane 0 of operand 1 (the scalar form of the min/max opcodes).
uint64_t referenceInt(lir_opcode op, uint64_t a, uint64_t b, uint64_t c, uint32_t bits) {
  // Lanes arrive zero-extended, and the result must be zero-extended too because the test compares
  // whole 64-bit words. Cases that can set bits above the lane end with this mask; the others,
  // such as UMAX or LSHR, cannot produce any.
  uint64_t m = maskOf(bits);
  s128 sa = signedOf(a, bits), sb = signedOf(b, bits), sc = signedOf(c, bits);
  u128 ua = a, ub = b;
  uint32_t count = uint32_t(b % bits); // bits is a power of two: the masked shift count
  uint32_t half = bits / 2;
  switch (op) {
  case LIR_OP_IADD: return uint64_t(ua + ub) & m;
  case LIR_OP_ISUB: return uint64_t(ua - ub) & m;
  case LIR_OP_IMUL: return uint64_t(ua * ub) & m;
  // The distance is taken between the signed values but may need the full unsigned range of the
  // lane: 127 against -128 in 8 bits is 255, stored as 0xff.
  case LIR_OP_SABS_DIFF: return uint64_t(sa > sb ? sa - sb : sb - sa) & m;
  case LIR_OP_UABS_DIFF: return uint64_t(ua > ub ? ua - ub : ub - ua);
  case LIR_OP_SHADD: return floorHalf(sa + sb) & m;
  // Adding 1 before the floor turns it into rounding up: -1 and 0 give floorHalf(0) = 0 here,
  // whereas SHADD gives floorHalf(-1) = -1.
  case LIR_OP_SRHADD: return floorHalf(sa + sb + 1) & m;
  case LIR_OP_SADD_SAT: return clampSigned(sa + sb, bits) & m;
  case LIR_OP_SSUB_SAT: return clampSigned(sa - sb, bits) & m;
  // The 128-bit sum still holds the carry of a 64-bit lane, so comparing it with the mask detects
  // overflow at every width. For 8 bits, 0xf0 + 0x20 = 0x110 exceeds 0xff and yields 0xff.
  case LIR_OP_UADD_SAT: return uint64_t(ua + ub > m ? m : ua + ub);
  case LIR_OP_USUB_SAT: return a > b ? a - b : 0;
  case LIR_OP_SMAX: return sa > sb ? a : b;
  case LIR_OP_SMIN: return sa < sb ? a : b;
  case LIR_OP_UMAX: return a > b ? a : b;
  case LIR_OP_UMIN: return a < b ? a : b;
  // The low half of each lane is the factor and the upper half is ignored, so the product fills
  // the whole lane. In a 16-bit lane 0x00ff is read as -1, and times 2 gives 0xfffe; the unsigned
  // form below gives 0x01fe.
  case LIR_OP_SMUL_WIDEN: return uint64_t(signedOf(a & maskOf(half), half) * signedOf(b & maskOf(half), half)) & m;
  case LIR_OP_UMUL_WIDEN: return uint64_t(u128(a & maskOf(half)) * u128(b & maskOf(half))) & m;
  // A zero divisor must be caught before the division and gives all ones. The minimum divided by
  // -1 is representable in 128 bits: for 8 bits, -128 / -1 = 128, which the mask leaves as 0x80,
  // the minimum again.
  case LIR_OP_SDIV: return b == 0 ? m : uint64_t(sa / sb) & m;
  case LIR_OP_UDIV: return b == 0 ? m : a / b;
  case LIR_OP_UHADD: return uint64_t((ua + ub) >> 1);
  case LIR_OP_URHADD: return uint64_t((ua + ub + 1) >> 1);
  // Operand 1 is tested first and wins whenever it is not below operand 0, even if it lies above
  // operand 2: clamping -32768 between -1 and -3 gives -1. Operand 2 counts only once operand 0 is
  // above operand 1.
  case LIR_OP_SCLAMP: return uint64_t(sb >= sa ? sb : (sa < sc ? sa : sc)) & m;
  case LIR_OP_AND: return a & b;
  case LIR_OP_AND_NOT: return a & ~b & m;
  case LIR_OP_NAND: return ~(a & b) & m;
  case LIR_OP_NOR: return ~(a | b) & m;
  case LIR_OP_OR: return a | b;
  case LIR_OP_OR_NOT: return (a | ~b) & m;
  case LIR_OP_XNOR: return ~(a ^ b) & m;
  case LIR_OP_XOR: return a ^ b;
  // The choice is made bit by bit, not per lane: a set bit in operand 2 takes the bit of operand
  // 0, a clear one that of operand 1. With 0x1234, 0xabcd and mask 0x0f0f the result is 0x0204 |
  // 0xa0c0 = 0xa2c4.
  case LIR_OP_SELECT: return ((c & a) | (~c & b)) & m;
  // Shifting the sign-extended value brings in copies of the lane's sign bit; LSHR below shifts
  // the zero-extended one and brings in zeros.
  case LIR_OP_ASHR: return uint64_t(sa >> count) & m;
  case LIR_OP_LSHR: return a >> count;
  case LIR_OP_SHL: return uint64_t(ua << count) & m;
  case LIR_OP_POPCOUNT: {
    uint64_t n = 0;
    for (uint32_t i = 0; i < bits; ++i)
      n += a >> i & 1;
    return n;
  }
  // Scans down from the top bit and stops at the first one that is set, so a zero lane counts its
  // full width.
  case LIR_OP_CLZ: {
    uint64_t n = 0;
    for (int i = int(bits) - 1; i >= 0 && !(a >> i & 1); --i)
      ++n;
    return n;
  }
  // CLS has no label of its own, so an opcode added to the test's list without a case above would
  // be measured against this count. Since the sign bit matches itself the result is at least 1;
  // 0xc0 in 8 bits gives 2 and a zero lane gives the full width.
  default: { // CLS: leading bits equal to the sign, the sign counted
    uint64_t n = 0;
    for (int i = int(bits) - 1; i >= 0 && (a >> i & 1) == (a >> (bits - 1) & 1); --i)
      ++n;
    return n;
  }
  }
}

// For each opcode, width and lane count, draws random lanes, evaluates one node and checks every
// result lane with referenceInt.
TEST(InterpDiff, IntegerOpcodesAgainstWideArithmetic) {
  const lir_opcode ops[] = {LIR_OP_IADD,       LIR_OP_IMUL,       LIR_OP_ISUB,   LIR_OP_SABS_DIFF, LIR_OP_SHADD,
                            LIR_OP_SRHADD,     LIR_OP_SMAX,       LIR_OP_SMIN,   LIR_OP_SADD_SAT,  LIR_OP_SSUB_SAT,
                            LIR_OP_UABS_DIFF,  LIR_OP_UMAX,       LIR_OP_UMIN,   LIR_OP_UADD_SAT,  LIR_OP_USUB_SAT,
                            LIR_OP_SMUL_WIDEN, LIR_OP_UMUL_WIDEN, LIR_OP_SDIV,   LIR_OP_UDIV,      LIR_OP_UHADD,
                            LIR_OP_URHADD,     LIR_OP_SCLAMP,     LIR_OP_AND,    LIR_OP_AND_NOT,   LIR_OP_NAND,
                            LIR_OP_NOR,        LIR_OP_OR,         LIR_OP_OR_NOT, LIR_OP_XNOR,      LIR_OP_XOR,
                            LIR_OP_SELECT,     LIR_OP_ASHR,       LIR_OP_LSHR,   LIR_OP_SHL,       LIR_OP_CLS,
                            LIR_OP_CLZ,        LIR_OP_POPCOUNT};
  // The fixed seed makes each run draw the same sequence, so a failing lane can be reproduced.
  // Adding or moving an opcode in the list shifts the draws of those after it.
  std::mt19937_64 rng(0x51ced);
  InterpModule m;
  for (lir_opcode op : ops)
    for (uint32_t width : kWidths) {
      // The factors would be 4-bit halves at this width; DeclinedCombinationsWriteNothing expects
      // both opcodes to be declined there.
      if ((op == LIR_OP_SMUL_WIDEN || op == LIR_OP_UMUL_WIDEN) && width == lir_width_8)
        continue;
      uint32_t bits = lir_width_class_bytes(width) * 8;
      bool scalarForm = op == LIR_OP_SMAX || op == LIR_OP_SMIN || op == LIR_OP_UMAX || op == LIR_OP_UMIN;
      for (uint32_t n = 1; n <= 16; ++n) {
        std::vector<uint64_t> a(n), b(n), c(n);
        for (uint32_t i = 0; i < n; ++i) {
          a[i] = randomInt(rng, bits);
          b[i] = randomInt(rng, bits);
          c[i] = randomInt(rng, bits);
        }
        // The min/max opcodes also take a one-lane operand 1 every other count.
        bool scalar = scalarForm && n % 2 == 0;
        // Even counts start at 2, so the one-lane operand is always shorter than the node here.
        // The comparison below must then use b[0] for every lane, as the other drawn b lanes never
        // reach the interpreter.
        std::vector<uint64_t> second = scalar ? std::vector<uint64_t>{b[0]} : b;
        std::vector<Operand> operands = {{intType(width, n), pack(width, a)},
                                         {intType(width, uint32_t(second.size())), pack(width, second)}};
        // These two read a third operand. For the other opcodes c is still drawn and handed to the
        // reference, which ignores it.
        if (op == LIR_OP_SCLAMP || op == LIR_OP_SELECT)
          operands.push_back({intType(width, n), pack(width, c)});
        EvalResult e = m.eval(op, intType(width, n), operands);
        // A declined node stops the whole test, since the result lanes read below would mean
        // nothing.
        ASSERT_TRUE(e.evaluated) << op << " width " << bits << " lanes " << n;
        std::vector<uint64_t> got = unpack(width, e.value);
        for (uint32_t i = 0; i < n; ++i)
          ASSERT_EQ(got[i], referenceInt(op, a[i], scalar ? b[0] : b[i], c[i], bits))
              << "op " << op << " width " << bits << " lanes " << n << " lane " << i << std::hex << " a " << a[i]
              << " b " << (scalar ? b[0] : b[i]) << " c " << c[i];
      }
    }
}

// Computes one float lane with direct model calls. The 16-bit and 32-bit calls take the lane in
// 32-bit words, hence the truncated copies of a and b; the 64-bit calls take the full words.
uint64_t referenceFloat(lir_opcode op, uint32_t width, uint64_t a, uint64_t b) {
  using namespace cfold_shader_ir;
  uint32_t a32 = uint32_t(a), b32 = uint32_t(b);
  uint64_t sign = 1ull << (lir_width_class_bytes(width) * 8 - 1);
  auto pick = [&](uint64_t h, uint64_t s, uint64_t d) { return width == lir_width_16 ? h : width == lir_width_32 ? s : d; };
  switch (op) {
  case LIR_OP_FADD:
    return width == lir_width_16 ? cfold_add_f16(a32, b32, 3, 0)
           : width == lir_width_32 ? cfold_add_f32(a32, b32, 3, 0)
                                   : cfold_add_f64(a, b, 3, 0);
  case LIR_OP_FMUL:
    // The fp32 product is formed in fp64 first. Two 24-bit significands need at most 48 bits,
    // which fit in fp64's 53, so the narrowing to fp32 is where rounding happens.
    return width == lir_width_16 ? cfold_mul_f16(a32, b32, 3, 0)
           : width == lir_width_32 ? cfold_f64_to_f32(cfold_mul_f32_to_f64(a32, b32, 0), 3)
                                   : cfold_mul_f64(a, b, 3, 0);
  case LIR_OP_FNEG:
    // Negate and abs are pure bit operations on the top bit of the lane, so a NaN keeps its
    // payload and is not made quiet.
    return a ^ sign;
  case LIR_OP_FABS:
    return a & ~sign;
  case LIR_OP_FCEIL: case LIR_OP_FFLOOR: case LIR_OP_FROUND_EVEN: case LIR_OP_FROUND_AWAY: case LIR_OP_FTRUNC: {
    // The model's rounding modes: 0 is up, 1 is down, 2 is toward zero, 3 is nearest with ties to
    // even and 4 is nearest with ties away from zero.
    int mode = op == LIR_OP_FCEIL         ? 0
               : op == LIR_OP_FFLOOR      ? 1
               : op == LIR_OP_FROUND_EVEN ? 3
               : op == LIR_OP_FROUND_AWAY ? 4
                                          : 2;
    return width == lir_width_16 ? cfold_round_f16(a32, mode)
           : width == lir_width_32 ? cfold_round_f32(a32, mode)
                                   : cfold_round_f64(a, mode);
  }
  case LIR_OP_FMAX_ZERO:
    return width == lir_width_16 ? cfold_max_nan_f16(a32, 0) : width == lir_width_32 ? cfold_max_nan_f32(a32, 0) : cfold_max_nan_f64(a, 0);
  case LIR_OP_FSAT: {
    // The constants are 1.0 in fp16, fp32 and fp64. The maximum with zero is applied before the
    // minimum with one.
    uint64_t one = pick(0x3c00, 0x3f800000, 0x3ff0000000000000);
    return width == lir_width_16 ? cfold_min_nan_f16(cfold_max_nan_f16(a32, 0), uint32_t(one))
           : width == lir_width_32 ? cfold_min_nan_f32(cfold_max_nan_f32(a32, 0), uint32_t(one))
                                   : cfold_min_nan_f64(cfold_max_nan_f64(a, 0), one);
  }
  default: { // FCLAMP_SNORM
    // Setting the sign bit of 1.0 gives the lower bound -1.0, so both bounds come from one
    // constant per width.
    uint64_t one = pick(0x3c00, 0x3f800000, 0x3ff0000000000000);
    return width == lir_width_16 ? cfold_min_nan_f16(cfold_max_nan_f16(a32, uint32_t(one | sign)), uint32_t(one))
           : width == lir_width_32 ? cfold_min_nan_f32(cfold_max_nan_f32(a32, uint32_t(one | sign)), uint32_t(one))
                                   : cfold_min_nan_f64(cfold_max_nan_f64(a, one | sign), one);
  }
  }
}

// Every node gets two operands, including the one-operand opcodes, whose reference ignores b. The
// 8-bit width is absent because it has no float arithmetic; the decline test in the other test
// file covers it.
TEST(InterpDiff, FloatOpcodesAgainstTheModel) {
  const lir_opcode ops[] = {LIR_OP_FADD,   LIR_OP_FMUL,   LIR_OP_FNEG,        LIR_OP_FABS,
                            LIR_OP_FCEIL,  LIR_OP_FFLOOR, LIR_OP_FROUND_EVEN, LIR_OP_FROUND_AWAY,
                            LIR_OP_FTRUNC, LIR_OP_FSAT,   LIR_OP_FMAX_ZERO,   LIR_OP_FCLAMP_SNORM};
  std::mt19937_64 rng(0xf1a7);
  InterpModule m;
  for (lir_opcode op : ops)
    for (uint32_t width : {lir_width_16, lir_width_32, lir_width_64})
      for (uint32_t n = 1; n <= 16; ++n) {
        std::vector<uint64_t> a(n), b(n);
        for (uint32_t i = 0; i < n; ++i) {
          a[i] = randomFloat(rng, width);
          b[i] = randomFloat(rng, width);
        }
        lir_type t = floatType(width, n);
        EvalResult e = m.eval(op, t, {{t, pack(width, a)}, {t, pack(width, b)}});
        ASSERT_TRUE(e.evaluated) << op;
        std::vector<uint64_t> got = unpack(width, e.value);
        for (uint32_t i = 0; i < n; ++i)
          ASSERT_EQ(got[i], referenceFloat(op, width, a[i], b[i]))
              << "op " << op << " width " << width << " lanes " << n << " lane " << i << std::hex << " a " << a[i]
              << " b " << b[i];
      }
}

// Float comparisons: the model's ordered comparisons with the code's NaN rule, every shape.
TEST(InterpDiff, FloatComparisonsAgainstTheModel) {
  std::mt19937_64 rng(0xc0de);
  InterpModule m;
  // Evaluates one predicate for one lane. Codes 10 to 14 are equal, not equal, greater or equal,
  // greater, and less or equal; every other code is less.
  auto lane = [](uint32_t code, uint32_t width, uint64_t a, uint64_t b) {
    auto eq = [&] { return width == lir_width_16 ? cfold_cmp_eq_f16(uint32_t(a), uint32_t(b)) : width == lir_width_32 ? cfold_cmp_eq_f32(uint32_t(a), uint32_t(b)) : cfold_cmp_eq_f64(a, b); };
    auto lt = [&](uint64_t x, uint64_t y) { return width == lir_width_16 ? cfold_cmp_lt_f16(uint32_t(x), uint32_t(y)) : width == lir_width_32 ? cfold_cmp_lt_f32(uint32_t(x), uint32_t(y)) : cfold_cmp_lt_f64(x, y); };
    auto le = [&](uint64_t x, uint64_t y) { return width == lir_width_16 ? cfold_cmp_le_f16(uint32_t(x), uint32_t(y)) : width == lir_width_32 ? cfold_cmp_le_f32(uint32_t(x), uint32_t(y)) : cfold_cmp_le_f64(x, y); };
    // greater (or equal) is the reversed ordered comparison: false with a NaN.
    switch (code) {
    case 10: return bool(eq());
    // Negating equality makes this the one predicate that is true when a lane is a NaN.
    case 11: return !eq();
    case 12: return bool(le(b, a));
    case 13: return bool(lt(b, a));
    case 14: return bool(le(a, b));
    default: return bool(lt(a, b));
    }
  };
  for (lir_opcode op : {LIR_OP_FCMP, LIR_OP_FCMP_ALL, LIR_OP_FCMP_ALL_HALVES, LIR_OP_FCMP_ANY, LIR_OP_FCMP_ANY_HALVES})
    for (uint32_t width : {lir_width_16, lir_width_32, lir_width_64})
      for (uint32_t n = 1; n <= 16; ++n) {
        // Draws one code from 10 to 16 per node; 16 lies past the named predicates and must act as
        // less-than.
        uint32_t code = 10 + uint32_t(rng() % 7);
        std::vector<uint64_t> a(n), b(n);
        for (uint32_t i = 0; i < n; ++i) {
          a[i] = randomFloat(rng, width);
          // About a quarter of the lanes repeat operand 0, so that equality and the "or equal"
          // predicates meet equal inputs, which independent draws would rarely give.
          b[i] = rng() % 4 == 0 ? a[i] : randomFloat(rng, width);
        }
        lir_type t = floatType(width, n);
        EvalResult e = m.eval(op, lir_type_make(lir_kind_bool, width, n), {{t, pack(width, a)}, {t, pack(width, b)}}, {code});
        ASSERT_TRUE(e.evaluated);
        // The first lane of the upper half, rounded down: three lanes split into lane 0 and lanes
        // 1 to 2, and a single lane belongs to the upper half. The opcodes without halves use 0,
        // which puts all lanes into one group.
        uint32_t h = (op == LIR_OP_FCMP_ALL_HALVES || op == LIR_OP_FCMP_ANY_HALVES) ? n / 2 : 0;
        bool isAll = op == LIR_OP_FCMP_ALL || op == LIR_OP_FCMP_ALL_HALVES;
        // Both groups start from the neutral value of their reduction, true for "all" and false
        // for "any". An empty low half therefore changes nothing.
        bool low = isAll, high = isAll;
        for (uint32_t i = 0; i < n; ++i) {
          bool p = lane(code, width, a[i], b[i]);
          bool &g = i < h ? low : high;
          g = isAll ? g && p : g || p;
        }
        std::vector<uint64_t> got = unpack(width, e.value);
        for (uint32_t i = 0; i < n; ++i) {
          bool expected = op == LIR_OP_FCMP ? lane(code, width, a[i], b[i]) : (i < h ? low : high);
          // A reduced result is repeated in every lane of its group, and true is written as all
          // ones across the lane, not as 1.
          ASSERT_EQ(got[i], expected ? maskOf(lir_width_class_bytes(width) * 8) : 0)
              << "op " << op << " code " << code << " width " << width << " lanes " << n << " lane " << i;
        }
      }
}

// The special functions: every width each one serves, against the chain of model calls its evaluator makes,
// written out here; every other width is declined. Without a target, feature 44 is absent (flag 0).
uint64_t referenceSpecial(lir_opcode op, uint32_t width, uint64_t a, uint64_t b) {
  using namespace cfold_shader_ir;
  // Runs a one-step function on the first lane and expects return value 0. It uses EXPECT because
  // a fatal assertion cannot be used in a function that returns a value.
  auto unit = [](int32_t code, uint32_t x, uint32_t y) {
    uint32_t in0[4] = {x, 0, 0, 0}, in1[4] = {y, 0, 0, 0}, out[4] = {0, 0, 0, 0};
    EXPECT_EQ(cfold_eval_special_function(code, in0, in1, out, 3), 0);
    return out[0];
  };
  // Computes B^x as 2^(x * log2 B). The constants passed in are log2 B scaled by 2^32, so the
  // rounded product is a 32.32 fixed-point number whose low word is the fraction and high word the
  // signed integer part. For B = e and x = 1 that is 0x71547653 and 1.
  auto power = [](uint32_t x, uint64_t log2B) {
    int64_t t = cfold_f64_to_s64(cfold_round_f64(cfold_mul_f64(cfold_f32_to_f64(x), log2B, 3, 1), 3), 3);
    return cfold_fexp_f32(uint32_t(t), int32_t(uint64_t(t) >> 32), x);
  };
  uint32_t a32 = uint32_t(a), b32 = uint32_t(b);
  switch (op) {
  case LIR_OP_FRECIP:
    return width == lir_width_16 ? cfold_recip_f16(a32)
           : width == lir_width_32 ? cfold_sarvoth_recip_fast_f32(a32, 0)
                                   : cfold_recip_f64(a);
  case LIR_OP_RSQRT: return width == lir_width_32 ? cfold_sarvoth_rsqrt_fast_f32(a32, 0) : cfold_rsqrt_f64(a);
  case LIR_OP_FEXP: return power(a32, 0x41f71547652b82feull);
  case LIR_OP_FEXP10: return power(a32, 0x420a934f0979a371ull);
  case LIR_OP_EXP2: return unit(21, a32, 0);
  case LIR_OP_LOG2: return unit(16, a32, 0);
  case LIR_OP_SQRT: return unit(30, a32, 0);
  case LIR_OP_POW: {
    uint32_t in0[4] = {a32, 0, 0, 0}, in1[4] = {b32, 0, 0, 0}, rec[4], out[4];
    cfold_eval_special_function(23, in0, in1, rec, 3);
    // Pow takes two steps: the first fills a four-word record, then its last two words are
    // multiplied to the full 64 bits and handed, split into low and high word, to the step that
    // finishes the result.
    uint64_t p = uint64_t(rec[2]) * rec[3];
    uint32_t step[4] = {uint32_t(p), uint32_t(p >> 32), 0, 0};
    EXPECT_EQ(cfold_eval_special_function(32, rec, step, out, 3), 0);
    return out[0];
  }
  default: { // FRECIP_CLAMPED
    if (width == lir_width_32)
      return unit(26, a32, b32);
    // The fp16 and fp64 forms go through the fp32 function: fp16 widens its operands and rounds
    // the result back, fp64 narrows its operands first and so carries no more than fp32 precision.
    if (width == lir_width_16)
      return cfold_f32_to_f16(unit(26, cfold_f16_to_f32(a32), cfold_f16_to_f32(b32)), 3);
    return cfold_f32_to_f64(unit(26, cfold_f64_to_f32(a, 3), cfold_f64_to_f32(b, 3)));
  }
  }
}

TEST(InterpDiff, SpecialOpcodesAgainstTheModel) {
  struct Op {
    lir_opcode op;
    std::vector<uint32_t> widths;
  } ops[] = {{LIR_OP_FRECIP, {lir_width_16, lir_width_32, lir_width_64}},
             {LIR_OP_RSQRT, {lir_width_32, lir_width_64}},
             {LIR_OP_FRECIP_CLAMPED, {lir_width_16, lir_width_32, lir_width_64}},
             {LIR_OP_FEXP, {lir_width_32}},
             {LIR_OP_FEXP10, {lir_width_32}},
             {LIR_OP_EXP2, {lir_width_32}},
             {LIR_OP_LOG2, {lir_width_32}},
             {LIR_OP_POW, {lir_width_32}},
             {LIR_OP_SQRT, {lir_width_32}}};
  std::mt19937_64 rng(0x5bec);
  InterpModule m;
  for (const Op &o : ops)
    for (uint32_t width : kWidths) {
      // Widths outside the opcode's list are run as well, to prove that they are declined.
      bool served = std::find(o.widths.begin(), o.widths.end(), width) != o.widths.end();
      for (uint32_t n = 1; n <= 16; ++n) {
        std::vector<uint64_t> a(n), b(n);
        for (uint32_t i = 0; i < n; ++i) {
          a[i] = width == lir_width_8 ? rng() & 0xff : randomFloat(rng, width);
          b[i] = width == lir_width_8 ? rng() & 0xff : randomFloat(rng, width);
        }
        lir_type t = lir_type_make(lir_kind_float, width, n);
        EvalResult e = m.eval(o.op, t, {{t, pack(width, a)}, {t, pack(width, b)}});
        ASSERT_EQ(e.evaluated, served) << o.op << " width " << width << " lanes " << n;
        if (!served) {
          EXPECT_TRUE(e.declinedUntouched) << o.op << " width " << width;
          // The reference has no meaningful answer for an unserved width, so a declined node is
          // checked just for its untouched buffer.
          continue;
        }
        std::vector<uint64_t> got = unpack(width, e.value);
        for (uint32_t i = 0; i < n; ++i)
          ASSERT_EQ(got[i], referenceSpecial(o.op, width, a[i], b[i]))
              << "op " << o.op << " width " << width << " lanes " << n << " lane " << i << std::hex << " a " << a[i]
              << " b " << b[i];
      }
    }
}

} // namespace
