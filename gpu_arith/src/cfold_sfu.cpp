// The special-function unit's dispatcher and its protocols: the atan2, division, square-root and pow setups, the
// division and square-root fix-ups and the pow step.
#include "cfold_sfu.h"

#include "cfold_arith.h"
#include "cfold_compare.h"
#include "cfold_convert.h"
#include "cfold_core.h"
#include "cfold_instance.h"
#include "cfold_quad_eval.h"
#include "cfold_scale.h"
#include "cfold_table.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

using namespace cfold;

namespace {

constexpr cfold_rounding_mode kNearest = CFOLD_ROUND_TE;

inline uint32_t magOf32(uint32_t x) { return x & ~kF32Sign; }

// Step 0 makes iterate return word 1 as it stands, so a setup that already knows the answer, such
// as a NaN, an infinity or a zero, goes through the same protocol as the rest.
cfold_shader_ir::cfold_special_record finalRecord(uint32_t value) { return {{0, value, 0, 0}}; }

// Scaling of the atan2 operands: both magnitudes below 2 are raised by 2^32; when one reaches 2 and one has a
// biased exponent of 192 or more (and neither is a NaN), every finite operand's exponent field drops by 32,
// stopping at 0 with the fraction kept.
void scaleAtan2Operands(uint32_t &y, uint32_t &x) {
  const uint32_t ay = magOf32(y), ax = magOf32(x);
  // Bit 30 set means a biased exponent of at least 128, a magnitude of 2 or more; bits 30 and 29
  // together mean 192 or more, that is 2^65 and up.
  const bool reachesTwo = ((ay | ax) & 0x40000000u) != 0;
  const bool large = (ay & 0x60000000u) == 0x60000000u || (ax & 0x60000000u) == 0x60000000u;
  if (!reachesTwo) {
    // The reciprocal of the larger operand is taken next. Raised by 2^32, even the smallest
    // denormal, 2^-149, becomes the normal 2^-117, whose reciprocal is still finite, and values
    // below 2 stay far from overflow.
    y = cfold_ldexp_f32(y, 32, kNearest);
    x = cfold_ldexp_f32(x, 32, kNearest);
    return;
  }
  if (!large || ay > kF32Inf || ax > kF32Inf)
    return;
  for (uint32_t *v : {&y, &x}) {
    uint32_t e = (*v >> 23) & 0xff;
    // An infinity keeps its exponent field, otherwise it would turn into a finite number.
    if (e == 0xff)
      continue;
    // An exponent field of 200 becomes 168 and one of 20 becomes 0; lowering the large operand
    // keeps its reciprocal out of the denormal range.
    e = e >= 32 ? e - 32 : 0;
    *v = (*v & 0x807fffffu) | e << 23;
  }
}

cfold_shader_ir::cfold_special_record atan2Setup(uint32_t y, uint32_t x, uint32_t firstStep) {
  // Bit 0 is the sign of y, bit 1 the sign of x, and bit 2 is added below when |y| > |x|. The
  // arctangent step negates on bit 0 and picks its offset from the other two: atan2(1, -2) gives
  // step 10, pi - atan(1/2).
  uint32_t octant = (y >> 31) | (x >> 31) << 1;
  uint32_t sy = y, sx = x;
  scaleAtan2Operands(sy, sx);
  const uint32_t g = magOf32(sx), h = magOf32(sy);
  uint32_t w2, w3;
  if (cfold_cmp_lt_f32(h, g)) {
    // Word 2 is the reciprocal of the larger magnitude and word 3 the smaller magnitude, so their
    // product, the arctangent's argument, is at most about 1.
    w2 = cfold_frcp_f32(g), w3 = h;
  } else if (cfold_cmp_lt_f32(g, h)) {
    w2 = cfold_frcp_f32(h), w3 = g, octant |= 4;
  } else if (cfold_cmp_eq_f32(g, h)) {
    // Equal magnitudes bypass the reciprocal: two infinities give the ratio 1 x 1, where a real
    // product would be infinity times 0, and two zeros give 0 x 1 = 0.
    w3 = kF32One;
    w2 = g == 0 ? 0 : kF32One;
  } else {
    // Reached only when a comparison is unordered, so an operand is a NaN; the unscaled operands
    // go out and their product carries the NaN to the step.
    w2 = x, w3 = y;
  }
  return {{octant + firstStep, 0, w2, w3}};
}

// Fields of an fp32 word.
inline int expField(uint32_t x) { return int((x >> 23) & 0xff); }
inline uint32_t fracField(uint32_t x) { return x & 0x7fffff; }
// A denormal has no implied leading one, so its fraction is the whole significand.
inline uint32_t mantissa24(uint32_t x) { return expField(x) ? fracField(x) | 0x800000 : fracField(x); }

// Whether a finite y is an integer and whether it is odd (a biased exponent above 150 makes it even).
void integerClass(uint32_t y, bool &isInt, bool &odd) {
  int e = expField(y);
  // Infinities and NaNs have the exponent field 255 and so also count as even integers; callers
  // that care must test for them separately.
  if (magOf32(y) == 0 || e > 150) {
    isInt = true, odd = false;
    return;
  }
  if (e < 127) {
    isInt = odd = false;
    return;
  }
  uint32_t m = mantissa24(y);
  // Between 0 and 23 here, so the shifts are in range. For 3.0 the field is 128 and 22 bits are
  // fractional: they are zero and the bit above them is 1, hence odd. For 2.5 one of them is set,
  // so it is no integer.
  int fractionBits = 150 - e;
  isInt = (m & ((1u << fractionBits) - 1)) == 0;
  odd = isInt && ((m >> fractionBits) & 1);
}

// The result of a shifted logarithm that lost bits: +infinity when it is positive, +0 when negative, with the
// sign of an odd power of a negative base.
uint32_t overflowedPower(bool positive, bool negative) { return (positive ? kF32Inf : 0) | (negative ? kF32Sign : 0); }

// The exponent of the pow step from a magnitude logarithm L (55 fraction bits) shifted by `shift` (left when
// positive): a record for steps 32/33 (+2 for a negated result), or the final value when the shift loses bits.
cfold_shader_ir::cfold_special_record powRecord(int64_t l, int shift, bool negativeExponent, bool negated,
                                                uint32_t word1, uint32_t word2) {
  // The complement gives |l| - 1 for a negative l, one unit in the last of the 55 fraction bits
  // below the true magnitude.
  uint64_t magnitude = l < 0 ? ~uint64_t(l) : uint64_t(l);
  // True when y log2 |x| is positive: both factors have the same sign, a logarithm of zero
  // counting as positive.
  const bool sameSign = (l < 0) == negativeExponent;
  uint64_t shifted;
  if (shift >= 0) {
    // Shifting there and back exposes any bit pushed off the top. Counts of 64 and more are
    // undefined for a 64-bit shift, so they are handled apart.
    bool lost = shift >= 64 ? magnitude != 0 : (magnitude << shift) >> shift != magnitude;
    if (lost)
      return finalRecord(overflowedPower(sameSign, negated));
    shifted = shift >= 64 ? 0 : magnitude << shift;
  } else {
    shifted = -shift >= 64 ? 0 : magnitude >> -shift;
  }
  uint32_t step = (sameSign ? 32 : 33) + (negated ? 2 : 0);
  // Only the upper half of the shifted logarithm is kept, so that its product with the 32-bit word
  // 2 fits in 64 bits.
  return {{step, word1, word2, uint32_t(shifted >> 32)}};
}

} // namespace

namespace cfold_shader_ir {

// First steps 8 and 16 keep the two ranges of eight octants apart: 8 to 15 answer in radians, 16
// to 23 in half turns.
cfold_special_record cfold_atan2_setup_f32(uint32_t y, uint32_t x) { return atan2Setup(y, x, 8); }
cfold_special_record cfold_atan2pi_setup_f32(uint32_t y, uint32_t x) { return atan2Setup(y, x, 16); }

cfold_special_record cfold_div_setup_f32(uint32_t a, uint32_t b) {
  const uint32_t sign = (a ^ b) & kF32Sign;
  const uint32_t ma = magOf32(a), mb = magOf32(b);
  // The order of these tests matters: NaNs leave first, then infinity over infinity and zero over
  // zero, so the later tests can use "either" conditions and still mean one definite result.
  if (ma > kF32Inf || mb > kF32Inf)
    return finalRecord(chooseNan<F32>(a, b));
  if (ma == kF32Inf && mb == kF32Inf)
    return finalRecord(0x7fe40000u);
  if (ma == 0 && mb == 0)
    return finalRecord(0x7fd40000u);
  if (ma == kF32Inf || mb == 0)
    return finalRecord(sign | kF32Inf);
  if (mb == kF32Inf || ma == 0)
    return finalRecord(sign);
  int ea = expField(a), eb = expField(b);
  // Exponent of the quotient for normal operands: 1.0 / 1.5 has equal exponent fields and a
  // smaller fraction on top, giving -1.
  int t = ea - eb - (fracField(a) < fracField(b) ? 1 : 0);
  // Only quotients that may land in fp32's range are scaled. Outside these bounds the operands go
  // out unchanged, and the fix-up answers from their exponents alone.
  if (t < 128 && t >= -150) {
    int k = 0;
    if (ea == 0 || eb == 0) {
      // Zero bits above the leading one within the 23-bit fraction field.
      auto leading = [](uint32_t v) { return clz32(fracField(v)) - 9; };
      int r = 0;
      if (ea == 0)
        r = leading(a);
      if (eb == 0 && leading(b) > r)
        r = leading(b);
      // Both operands are multiplied by the same 2^k, which leaves the quotient unchanged; the
      // denormal with the most leading zeros ends at the exponent field 18.
      k = r + 18;
      for (uint32_t *v : {&a, &b}) {
        if (expField(*v) == 0) {
          // Normalizes the denormal: the shift by ri + 1 drops its leading one, which becomes
          // implied. For the word 0x00000001 alone, r = ri = 22, k = 40, and the result has the
          // field 18 and a zero fraction, 2^-109 = 2^-149 x 2^40.
          int ri = leading(*v);
          *v = (*v & kF32Sign) | uint32_t(18 + r - ri) << 23 | ((fracField(*v) << (ri + 1)) & 0x7fffff);
        } else {
          *v += uint32_t(k) << 23;
        }
      }
    } else {
      // Moves the smaller exponent field up to 17, or the larger down to 223, so that the
      // reciprocal and the product stay normal.
      if (ea <= 16 || eb <= 16)
        k = 17 - (ea < eb ? ea : eb);
      else if (ea >= 224 || eb >= 224)
        k = 223 - (ea > eb ? ea : eb);
      // A negative k works through unsigned wrap-around: fields 230 and 120 give k = -7 and become
      // 223 and 113, with signs and fractions untouched.
      a += uint32_t(k) << 23;
      b += uint32_t(k) << 23;
    }
  }
  // The estimate of the quotient is word 1 times word 3; the fix-up for step 1 needs it together
  // with the scaled operands.
  return {{1, a, b, cfold_frcp_f32(b)}};
}

// Corrects an estimate q of a / b to the exact rounding by comparing integer multiples of the
// divisor's significand. Mode 0 rounds up, 1 down, 2 toward zero, 3 to nearest even.
uint32_t cfold_div_fixup_f32(uint32_t mode, uint32_t q, uint32_t a, uint32_t b) {
  const bool qNegative = (q & kF32Sign) != 0;
  // Bias of the residual in half units of the last place: 6 truncates the magnitude, 8 rounds it
  // away from zero and 7 rounds to nearest. For the directed modes the sign decides which applies.
  uint32_t k;
  switch (mode) {
  case 0: k = qNegative ? 6 : 8; break;
  case 1: k = qNegative ? 8 : 6; break;
  case 2: k = 6; break;
  case 3:
  case 4: k = 7; break;
  default: k = 0; break;
  }
  const int ea = expField(a), eb = expField(b);
  const uint32_t ma = mantissa24(a), mb = mantissa24(b);
  const int t = ea - eb - (ma < mb ? 1 : 0);
  // Biased exponent that the exact quotient has, independent of q, which may have been rounded
  // into the neighbouring binade.
  int e = t + 127;
  static const uint32_t kOverflow[2][5] = {{0x7f800000u, 0x7f7fffffu, 0x7f7fffffu, 0x7f800000u, 0x7f800000u},
                                           {0xff7fffffu, 0xff800000u, 0xff7fffffu, 0xff800000u, 0xff800000u}};
  static const uint32_t kUnderflow[2][5] = {{0x00000001u, 0, 0, 0, 0},
                                            {0x80000000u, 0x80000001u, 0x80000000u, 0x80000000u, 0x80000000u}};
  const unsigned column = mode <= 4 ? mode : 4;
  // At t = 128 the quotient is at least 2^128. Below e = -23 it is under 2^-150, less than half
  // the smallest denormal, so only the directed mode pointing away from zero gives a non-zero
  // result.
  if (t >= 128)
    return kOverflow[qNegative][column];
  if (e < -23)
    return kUnderflow[qNegative][column];
  const int qe = expField(q);
  uint32_t v;
  if (e == qe || e < 1) {
    v = q;
    e = qe > 1 ? qe : 1;
  } else {
    // The estimate is moved to the end of the right binade nearest to it. If the quotient is just
    // under 2 but q is 2.0, e is 127 and qe is 128, so v becomes 0x3fffffff.
    v = (q & kF32Sign) | uint32_t(e) << 23 | (e < qe ? 0x7fffffu : 0);
  }
  const uint32_t w = mantissa24(v);
  uint32_t r1 = 0, r2 = 0;
  switch (mode) {
  // The comparisons below are strict; adding 1 lets an exact equality count. In mode 3 the parity
  // of v decides, so a tie goes to the even neighbour; in mode 2 it keeps an exact quotient from
  // being lowered.
  case 0: r1 = r2 = (v & kF32Sign) ? 1 : 0; break;
  case 1: r1 = r2 = (v & kF32Sign) ? 0 : 1; break;
  case 3: r1 = v & 1, r2 = 1 - (v & 1); break;
  case 2:
  case 4: r1 = r2 = 1; break;
  default: break;
  }
  uint32_t d = 0;
  // The count is ea - eb - e + 151 modulo 256; it aligns the dividend so that d is twice the exact
  // significand times mb. From 32 up nothing of it remains in the low word.
  const unsigned shift = unsigned(ea - eb - e - 105) & 0xff;
  if (e + eb - ea - 152 < 0 && shift < 32)
    d = ma << shift;
  // With a quotient lying x units above v, j is mb (k + 2x). The terms wrap modulo 2^32, but this
  // small difference survives.
  const uint32_t j = k * mb + d - 2 * mb * w;
  const uint32_t ja = j + r1, jb = j + r2;
  const uint32_t s1 = 12 * mb < ja ? 3 : 8 * mb < ja ? 2 : 4 * mb < ja ? 1 : 0;
  const uint32_t s2 = 10 * mb < jb ? 3 : 6 * mb < jb ? 2 : 2 * mb < jb ? 1 : 0;
  // The two counts add up to a correction from -3 to +3. With k = 7 and an error of 0.7 units, j
  // is 8.4 mb, so s1 = 2, s2 = 2 and v rises by 1. Adding to the whole word lets a carry enter the
  // exponent.
  uint32_t result = v + s1 + s2 - 3;
  if (magOf32(result) > kF32Inf)
    result |= kF32Quiet;
  return result;
}

cfold_special_record cfold_sqrt_setup_f32(uint32_t x) {
  const uint32_t mag = magOf32(x);
  if (mag > kF32Inf)
    return finalRecord(x | kF32Quiet);
  // Zero is tested before the sign so that -0 returns -0 and not a NaN.
  if (mag == 0)
    return finalRecord(x);
  if (x & kF32Sign)
    return finalRecord(0x7fcc0000u);
  if (x == kF32Inf)
    return finalRecord(kF32Inf);
  return {{2, x, cfold_fsqrt_f32(x), 0}};
}

uint32_t cfold_sqrt_fixup_f32(uint32_t mode, uint32_t x, uint32_t s) {
  // The low 27 bits of x's significand, aligned to the square of a 24-bit root. The shift depends
  // on the parity of the exponent, and denormals below 2^21 have no bits left there.
  uint32_t c;
  if ((x >> 21) == 0)
    c = 0;
  else if ((x >> 21) <= 3)
    c = (x & 3) << 25;
  else if (x & 0x800000)
    c = (x & 0xf) << 23;
  else
    c = (x & 7) << 24;
  const uint32_t m = fracField(s) | 0x800000;
  const uint32_t d = m * m;
  // Margin for the test: half a unit of the root changes its square by about m, which serves
  // rounding to nearest; the directed modes only ask whether the square differs.
  const uint32_t e = mode <= 2 ? 1 : mode <= 4 ? m : 0;
  uint32_t result = s;
  // d - c is the square minus x modulo 2^27, and bit 26 acts as its sign. This holds only while s
  // is within about one unit of the true root.
  if (mode != 0 && !((d - e - c) & (1u << 26)))
    result = s - 1;
  else if (mode != 1 && mode != 2 && ((d - c + e) & (1u << 26)))
    result = s + 1;
  if (magOf32(result) > kF32Inf)
    result |= kF32Quiet;
  return result;
}

cfold_special_record cfold_pow_log_step_f32(bool odd, uint32_t absX, uint32_t y) {
  const int e = expField(y);
  const int shift = e - 126; // left for |y| >= 0.5, else right
  // Word 2 is y's significand with its leading one at bit 31 and the logarithm takes y's exponent.
  // For y = 3.0 the shift is 2 and word 2 is 0xC0000000, that is 3 x 2^30.
  return powRecord(cfold_log2_fixed_f32(absX), shift, (y & kF32Sign) != 0, odd, y, mantissa24(y) << 8);
}

cfold_special_record cfold_pow_setup_f32(uint32_t x, uint32_t y) {
  const uint32_t ax = magOf32(x), ay = magOf32(y);
  // Comes before the NaN test because a zero exponent or a base of 1 gives 1 even when the other
  // operand is a NaN.
  if (ay == 0 || x == kF32One)
    return finalRecord(kF32One);
  if (ax > kF32Inf || ay > kF32Inf)
    return finalRecord(chooseNan<F32>(x, y));
  bool isInt, odd;
  integerClass(y, isInt, odd);
  const bool yPositive = !(y & kF32Sign);
  if (ax == 0) {
    if (yPositive)
      return finalRecord(odd ? x : 0);
    return finalRecord(odd ? (x & kF32Sign) | kF32Inf : kF32Inf);
  }
  if (ax == kF32Inf) {
    if (yPositive)
      return finalRecord(odd ? x : kF32Inf);
    return finalRecord(odd ? x & kF32Sign : 0);
  }
  if (ay > 0x4f000000u) { // |y| > 2^31
    if (ax == kF32One)
      return finalRecord(kF32One);
    // Even the bases next to 1 leave the range: (1 + 2^-23)^(2^31) is about 2^369. Such large
    // exponents are even, so no sign is needed.
    return finalRecord((ax > kF32One) == yPositive ? kF32Inf : 0);
  }
  bool negated = false;
  if (x & kF32Sign) {
    if (!isInt)
      return finalRecord(0x7fe80000u);
    if (ax == kF32One)
      return finalRecord(odd ? kF32One | kF32Sign : kF32One);
    negated = odd;
  }
  // |log2 x| is at most 149, so the result differs from 1 by less than 2.5 x 10^-8, below half a
  // unit in the last place on either side.
  if (ay < 0x2f800000u) // |y| < 2^-32
    return finalRecord(kF32One);
  // These exponents skip the logarithm: steps 43 to 46 run the multiply, square root, reciprocal
  // and reciprocal square root on word 1. x keeps its sign, which the reciprocal passes on.
  switch (y) {
  case 0x40000000u: return {{43, x, 0, 0}}; // 2
  case 0xbf800000u: return {{45, x, 0, 0}}; // -1
  case 0xbf000000u: return {{46, x, 0, 0}}; // -0.5
  case 0x3f000000u: return {{44, x, 0, 0}}; // 0.5
  default: return cfold_pow_log_step_f32(negated, ax, y);
  }
}

cfold_special_record cfold_powr_setup_f32(uint32_t x, uint32_t y) {
  const uint32_t ax = magOf32(x), ay = magOf32(y);
  const bool yPositive = !(y & kF32Sign);
  if (ax > kF32Inf)
    return finalRecord(x);
  // Unlike pow, a negative base is refused even for integer exponents; -0 passes and is treated as
  // zero below.
  if ((x & kF32Sign) && ax != 0)
    return finalRecord(0x7fe80000u);
  if (ay > kF32Inf)
    return finalRecord(y);
  // Zero or infinity to the power 0, and 1 to an infinite power, are NaN here, where pow returns
  // 1.
  if (ax == 0)
    return finalRecord(ay == 0 ? 0x7fe80000u : yPositive ? 0 : kF32Inf);
  if (x == kF32Inf)
    return finalRecord(ay == 0 ? 0x7fe80000u : yPositive ? kF32Inf : 0);
  if (x == kF32One)
    return finalRecord(ay == kF32Inf ? 0x7fe80000u : kF32One);
  // Also takes a zero exponent, which by now can only meet a finite positive base.
  if (ay < 0x2f800000u)
    return finalRecord(kF32One);
  if (ay >= 0x4f000000u)
    return finalRecord((x < kF32One) != yPositive ? kF32Inf : 0);
  switch (y) {
  case 0x40000000u: return {{43, x, 0, 0}};
  case 0xbf800000u: return {{45, x, 0, 0}};
  case 0xbf000000u: return {{46, x, 0, 0}};
  case 0x3f000000u: return {{44, x, 0, 0}};
  default: return cfold_pow_log_step_f32(false, x, y);
  }
}

cfold_special_record cfold_pown_setup_f32(int32_t n, uint32_t x) {
  const uint32_t ax = magOf32(x);
  const bool odd = (n & 1) != 0;
  if (n == 0 || x == kF32One)
    return finalRecord(kF32One);
  if (ax > kF32Inf)
    return finalRecord(x);
  if (x == (kF32One | kF32Sign))
    return finalRecord(odd ? kF32One | kF32Sign : kF32One);
  if (ax == 0) {
    if (n < 0)
      return finalRecord(odd ? (x & kF32Sign) | kF32Inf : kF32Inf);
    return finalRecord(odd ? x : 0);
  }
  if (ax == kF32Inf) {
    if (n < 0)
      return finalRecord(0);
    return finalRecord(x == (kF32Inf | kF32Sign) && !odd ? kF32Inf : x);
  }
  // |n| has no signed magnitude for INT32_MIN: the unsigned one.
  const uint32_t absN = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
  // n is not zero here, so a leading one exists. n = 3 gives k = 30, a shift of 2 and word 2 =
  // 0xC0000000, the same record fields as y = 3.0 in pow.
  const int k = clz32(absN);
  // |n| x 2^k has its leading one at bit 31, as y's mantissa in the pow record; the logarithm is shifted by the
  // bit length of |n| so that the product of the record's words 2 and 3 is |n log2 |x|| with 61 fraction bits.
  return powRecord(cfold_log2_fixed_f32(ax), 32 - k, n < 0, (x & kF32Sign) && odd, uint32_t(n), absN << k);
}

uint32_t cfold_pow_step_f32(uint32_t s, uint32_t v, uint32_t lo, uint32_t hi) {
  const int k = int(s & 63) - 32;
  // hi:lo has 55 fraction bits, so the integer part starts at bit 23 of hi, where an fp32 exponent
  // sits; these are the top 26 fraction bits.
  const uint32_t phi = ((hi & 0x7fffff) << 3) | (lo >> 29);
  auto exp2Fraction = [](uint32_t fraction) { // 2^(fraction / 2^26) with its leading one at bit 23
    return uint32_t(cfold_quad_eval(fraction & 0xfffff, 128 + (fraction >> 20)) >> 5);
  };
  switch (k) {
  case 0:
  case 2: {
    // The bias added is 126, since the leading one of the fraction's power supplies the last unit.
    // An exponent of 3 has hi = 0x01800000: 0x40800000 plus 0x00800000 is 0x41000000, or 8.0.
    uint32_t r = hi >= 0x40000000u ? kF32Inf : (((hi & 0xff800000u) + 0x3f000000u) & 0xffff0000u) + exp2Fraction(phi);
    return k == 2 ? r ^ kF32Sign : r;
  }
  case 1:
  case 3: {
    // 2^-u = 2^n x 2^(phi' / 2^26) with n = -ceil(u) and phi' = ceil(u) - u; below 2^-149 it is +0.
    const uint64_t p = (uint64_t(hi) << 32 | lo) >> 29; // u x 2^26
    const uint64_t whole = p >> 26;
    const uint32_t fraction = uint32_t(p) & 0x3ffffff;
    // u = 2.25 has the whole part 2 and a fraction of 0.25, so n = -3 and phi' = 0.75: 2^-3 x
    // 2^0.75.
    const int64_t n = -int64_t(whole) - (fraction ? 1 : 0);
    const uint32_t phiPrime = (0u - fraction) & 0x3ffffff;
    uint32_t r = 0;
    if (n >= -149) {
      uint32_t m = exp2Fraction(phiPrime);
      // In the denormal range the shift amounts to m >> (-126 - n): n = -127 halves m and n = -149
      // leaves just its leading one.
      r = n >= -126 ? m + (uint32_t(n + 126) << 23) : (m << 5) >> (-121 - n);
    }
    return k == 3 ? r ^ kF32Sign : r;
  }
  case 11: return cfold_mul_f32(v, v, kNearest);
  case 12: return cfold_fsqrt_f32(v);
  case 13: return cfold_frcp_f32(v);
  case 14: return cfold_frsq_f32(v);
  default: return 0;
  }
}

} // namespace cfold_shader_ir

namespace {

using namespace cfold_shader_ir;

// The unit's messages for a failed call.
void describe(cfold_special_message *message, int status, int32_t code, uint32_t step) {
  // The message is optional; the dispatcher returns the status either way.
  if (!message)
    return;
  switch (status) {
  case CFOLD_SPECIAL_BAD_MODIFIER: std::snprintf(message->text, sizeof message->text, "Unsupported modifier\n"); break;
  case CFOLD_SPECIAL_UNKNOWN_CODE:
    std::snprintf(message->text, sizeof message->text, "Unknown VLUT function code \"%02X\" (%d).\n", uint32_t(code),
                  int(code));
    break;
  case CFOLD_SPECIAL_UNKNOWN_STEP:
    std::snprintf(message->text, sizeof message->text, "Unknown FLUT_IT2 secondary function code \"%02X\".\n", step);
    break;
  default:
    std::snprintf(message->text, sizeof message->text,
                  "Unknown FLUT_IT2 secondary function code (with mul) \"%02X\".\n", step);
    break;
  }
}

inline bool isAtanStep(uint32_t s) { return s >= 8 && s <= 23; }
inline bool isPowStep(uint32_t s) { return (s >= 32 && s <= 35) || (s >= 43 && s <= 46); }

// FLUT_IT2 (code 32): the shader's results in in1.
bool iterate(const uint32_t *in0, const uint32_t *in1, uint32_t mode, uint32_t &result) {
  // in1 holds the products that iterateWithProduct forms for itself: the quotient estimate, the
  // arctangent's ratio, or the 64-bit pow product, low word first. The square-root step needs the
  // record alone.
  const uint32_t s = in0[0];
  if (s == 0)
    result = in0[1];
  else if (s == 1)
    result = cfold_div_fixup_f32(mode, in1[0], in0[1], in0[2]);
  else if (s == 2)
    result = cfold_sqrt_fixup_f32(mode, in0[1], in0[2]);
  else if (isAtanStep(s))
    result = cfold_atan_step_f32(s, in1[0]);
  else if (isPowStep(s))
    result = cfold_pow_step_f32(s, in0[1], in1[0], in1[1]);
  else
    return false;
  return true;
}

// FLUT_IT2 with product (code -10): the product of the record's words formed by the unit itself.
bool iterateWithProduct(const uint32_t *in0, uint32_t mode, uint32_t &result) {
  const uint32_t s = in0[0];
  if (s == 0 || isPowStep(s)) {
    // Widened before multiplying, since the pow step needs all 64 bits.
    uint64_t product = uint64_t(in0[2]) * in0[3];
    result = cfold_pow_step_f32(s, in0[1], uint32_t(product), uint32_t(product >> 32));
  } else if (s == 1) {
    result = cfold_div_fixup_f32(mode, cfold_mul_f32(in0[1], in0[3], kNearest), in0[1], in0[2]);
  } else if (isAtanStep(s)) {
    result = cfold_atan_step_f32(s, cfold_mul_f32(in0[2], in0[3], kNearest));
  } else {
    return false;
  }
  return true;
}

// Per-lane products of codes 3 to 6: exact, then rounded in the mode.
uint32_t laneProduct(uint32_t a, uint32_t b, cfold_rounding_mode mode) {
  // Two 24-bit significands give at most 48 bits, which fit in a double's 53, so the conversion to
  // fp32 is the one rounding.
  return cfold_f64_to_f32(cfold_mul_f32_to_f64(a, b, uint64_t(0x20000000)), mode);
}

// The arcsine family: atan2 of (r, sqrt(1 - r^2)) or (sqrt(1 - r^2), r) through the atan2 protocol at once.
uint32_t arcFunction(uint32_t r, bool cosine, bool halfTurns) {
  uint32_t oneMinusSquare;
  if (halfTurns) {
    // (1 - |r|) + |r| (1 - |r|), which keeps the bits of 1 - r^2 near |r| = 1.
    uint32_t a = r & ~kF32Sign;
    uint32_t d = cfold_add_f32(kF32One, a ^ kF32Sign, kNearest, 1);
    oneMinusSquare = cfold_fma_f32(a, d, d, kNearest, 1, 1);
  } else {
    oneMinusSquare = cfold_add_f32(kF32One, cfold_mul_f32(r, r, kNearest) ^ kF32Sign, kNearest, 1);
  }
  uint32_t root = cfold_fsqrt_f32(oneMinusSquare);
  // Swapping the operands turns the arcsine into the arccosine; a negative r then becomes a
  // negative x and gives an angle above a quarter turn.
  uint32_t y = cosine ? root : r, x = cosine ? r : root;
  cfold_special_record rec = halfTurns ? cfold_atan2pi_setup_f32(y, x) : cfold_atan2_setup_f32(y, x);
  uint32_t result = 0;
  // An atan2 record always has a step from 8 to 23, which is accepted, so the returned flag can be
  // ignored.
  iterateWithProduct(rec.w, kNearest, result);
  return result;
}

// B^x as 2^(x log2 B) through the exponential step: x log2 B in 32.32 fixed point, rounded and saturated.
uint32_t expFunction(uint32_t x, uint64_t log2BTimes2p32) {
  uint64_t product = cfold_mul_f64(cfold_f32_to_f64(x), log2BTimes2p32, kNearest, 1);
  int64_t t = cfold_f64_to_s64(cfold_round_f64(product, kNearest), kNearest);
  // The low word is the fraction and the high word the signed integer part: 1.5 arrives as
  // 0x80000000 and 1.
  return cfold_fexp_f32(uint32_t(uint64_t(t)), int32_t(uint32_t(uint64_t(t) >> 32)), x);
}

} // namespace

namespace cfold_shader_ir {

int cfold_eval_special_function(int32_t code, const uint32_t *in0, const uint32_t *in1, uint32_t *out,
                                uint32_t modifier, cfold_special_message *message) {
  if (modifier > 3) {
    describe(message, CFOLD_SPECIAL_BAD_MODIFIER, code, 0);
    return CFOLD_SPECIAL_BAD_MODIFIER;
  }
  const cfold_rounding_mode mode = cfold_rounding_mode(modifier);
  uint32_t a[4], b[4], r[4];
  // Working on copies lets out overlap the inputs. r starts from out, so codes 0 and 1 write back
  // what was there, and a failed call returns before out is touched.
  std::memcpy(a, in0, sizeof a);
  std::memcpy(b, in1, sizeof b);
  std::memcpy(r, out, sizeof r);
  bool single = true; // a single value written to all four lanes
  uint32_t value = 0;
  auto setRecord = [&](const cfold_special_record &rec) {
    std::memcpy(r, rec.w, sizeof r);
    single = false;
  };
  switch (code) {
  case 0:
  case 1: single = false; break;
  case 2: value = 0; break;
  case 3:
  case 4:
  case 5:
  case 6:
    for (int i = 0; i < 4; ++i) {
      // In code 6 a zero operand wins over an infinity or a NaN in the other one.
      bool zero = code == 6 && (cfold_cmp_eq_f32(a[i], 0) || cfold_cmp_eq_f32(b[i], 0));
      r[i] = zero ? 0 : laneProduct(a[i], b[i], code == 3 ? mode : kNearest);
    }
    single = false;
    break;
  case 14: value = cfold_fexp_f32(a[0], int32_t(a[1]), b[0]); break;
  case 15: setRecord(cfold_atan2_setup_f32(a[0], b[0])); break;
  case 16: value = cfold_log2_f32(a[0]); break;
  case 17: value = cfold_cospi_f32(a[0]); break;
  case 18:
  case 28: {
    // Sine and cosine share this reduction; codes 29 and 19 take its two words in a[0] and a[1].
    cfold_reduced_angle angle = cfold_trig_reduce_f32(a[0]);
    setRecord({{angle.lo, angle.hi, 0, 0}});
    break;
  }
  case 19: value = cfold_cos_reduced_f32(a[0], a[1]); break;
  case 20: setRecord(cfold_div_setup_f32(a[0], b[0])); break;
  case 21: value = cfold_exp2_f32(a[0]); break;
  case 22: value = cfold_fma_f32(a[0], a[1], b[0], kNearest, 1, 1); break;
  case 23: setRecord(cfold_pow_setup_f32(a[0], b[0])); break;
  case 24: value = cfold_frcp_f32(a[0]); break;
  case 25: value = cfold_frsq_f32(a[0]); break;
  case 26: {
    uint32_t rcp = cfold_frcp_f32(a[0]), m = b[0] & ~kF32Sign;
    // Clamps the reciprocal to the range from -|b| to |b|; a NaN fails both comparisons and passes
    // through.
    value = cfold_cmp_lt_f32(rcp, m ^ kF32Sign) ? m ^ kF32Sign : cfold_cmp_lt_f32(m, rcp) ? m : rcp;
    break;
  }
  case 27: value = cfold_sinpi_f32(a[0]); break;
  case 29: value = cfold_sin_reduced_f32(a[0], a[1]); break;
  case 30: value = cfold_fsqrt_f32(a[0]); break;
  case 31: setRecord(cfold_sqrt_setup_f32(a[0])); break;
  case 32:
    if (!iterate(a, b, modifier, value)) {
      describe(message, CFOLD_SPECIAL_UNKNOWN_STEP, code, a[0]);
      return CFOLD_SPECIAL_UNKNOWN_STEP;
    }
    break;
  case 33: setRecord(cfold_powr_setup_f32(a[0], b[0])); break;
  case 34: setRecord(cfold_pown_setup_f32(int32_t(b[0]), a[0])); break;
  case 35: value = cfold_fcbrt_f32(a[0]); break;
  case 36: setRecord(cfold_atan2pi_setup_f32(a[0], b[0])); break;
  case -10:
    if (!iterateWithProduct(a, modifier, value)) {
      describe(message, CFOLD_SPECIAL_UNKNOWN_STEP_PRODUCT, code, a[0]);
      return CFOLD_SPECIAL_UNKNOWN_STEP_PRODUCT;
    }
    break;
  case -9: value = arcFunction(a[0], true, false); break;
  case -8: value = arcFunction(a[0], false, false); break;
  case -7: value = arcFunction(a[0], true, true); break;
  case -6: value = arcFunction(a[0], false, true); break;
  case -5: value = cfold_div_f32(cfold_sinpi_f32(a[0]), cfold_cospi_f32(a[0])); break;
  case -4: {
    cfold_reduced_angle angle = cfold_trig_reduce_f32(a[0]);
    // One reduction serves both functions, so the quotient is formed from the same angle.
    value = cfold_div_f32(cfold_sin_reduced_f32(angle.lo, angle.hi), cfold_cos_reduced_f32(angle.lo, angle.hi));
    break;
  }
  case -3: value = expFunction(a[0], 0x420a934f0979a371ull); break;
  case -2: value = expFunction(a[0], 0x41f71547652b82feull); break;
  default: describe(message, CFOLD_SPECIAL_UNKNOWN_CODE, code, 0); return CFOLD_SPECIAL_UNKNOWN_CODE;
  }
  if (single)
    r[0] = r[1] = r[2] = r[3] = value;
  std::memcpy(out, r, sizeof r);
  return CFOLD_SPECIAL_OK;
}

} // namespace cfold_shader_ir
