// The special-function unit's single-value functions: the arctangent step, the base-2 logarithm, the trigonometric
// reduction and the sine polynomial, sinpi and cospi, and the fp32 division that tan and tanpi end in.
#include "cfold_sfu.h"

#include "cfold_arith.h"
#include "cfold_convert.h"
#include "cfold_core.h"
#include "cfold_instance.h"
#include "cfold_scale.h"
#include "cfold_segment_eval.h"

using namespace cfold;

namespace {

struct Row8 {
  uint32_t w[8];
};

// The segment rows (gen/cfold_segment_gen.cpp) and the 2/pi words of the reduction (gen/cfold_table_gen.cpp).
#include "cfold_segment_gen.inc"
#include "cfold_table_gen.inc"
const Row8 kAtanRadianRows[38] = {CFOLD_ATAN_RADIAN_ROWS};
const Row8 kAtanHalfTurnRows[38] = {CFOLD_ATAN_HALF_TURN_ROWS};
const Row8 kSineRows[64] = {CFOLD_SINE_ROWS};
const Row8 kLog2Rows[127] = {CFOLD_LOG2_ROWS};
struct ReductionWords {
  uint32_t w[4];
};
const ReductionWords kTwoOverPi[256] = {CFOLD_TRIG_REDUCTION_WORDS};

// A non-negative 64-bit fixed-point value with `fractionBits` fraction bits rounded to fp32 (nearest even); the
// values here never reach the denormal range, so the one rounding is the conversion's.
uint32_t fixedToF32(uint64_t v, int fractionBits) {
  return v == 0 ? 0 : roundPack<F32>(false, -fractionBits, v, CFOLD_ROUND_TE);
}

// The same for a signed value.
uint32_t signedFixedToF32(int64_t v, int fractionBits) {
  if (v == 0)
    return 0;
  uint64_t mag = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
  return roundPack<F32>(v < 0, -fractionBits, mag, CFOLD_ROUND_TE);
}

// The 24-bit significand of a finite non-zero fp32 magnitude and its biased exponent (1 for a denormal).
struct Significand {
  uint32_t m;
  int e;
};
Significand significandOf(uint32_t mag) {
  int e = int(mag >> 23);
  return e ? Significand{(mag & 0x7fffff) | 0x800000, e} : Significand{mag, 1};
}

} // namespace

namespace cfold_shader_ir {

uint32_t cfold_div_f32(uint32_t a, uint32_t b) {
  bool sign = ((a ^ b) & kF32Sign) != 0;
  if (isNan<F32>(a) || isNan<F32>(b))
    return chooseNan<F32>(a, b);
  bool aInf = isInf<F32>(a), bInf = isInf<F32>(b), aZero = isZero<F32>(a), bZero = isZero<F32>(b);
  if ((aInf && bInf) || (aZero && bZero))
    return CFOLD_F32_DEFAULT_NAN;
  if (aInf || bZero)
    return signWord<F32>(sign) | kF32Inf;
  if (bInf || aZero)
    return signWord<F32>(sign);
  Unpacked<F32> ua = unpack<F32>(a), ub = unpack<F32>(b);
  u128 numerator = u128(ua.sig) << 64;
  u128 q = numerator / ub.sig;
  bool inexact = numerator % ub.sig != 0;
  int scale = ua.scale - ub.scale - 64;
  uint64_t sig = narrowToWord(q, scale) | uint64_t(inexact);
  return roundPack<F32>(sign, scale, sig, CFOLD_ROUND_TE);
}

uint32_t cfold_atan_step_f32(uint32_t s, uint32_t t) {
  const bool halfTurns = (s & 16) != 0;
  const uint32_t negate = (s & 1) ? kF32Sign : 0;
  const unsigned v = (s >> 1) & 3;
  const int fractionBits = halfTurns ? 55 : 53;
  const uint32_t mag = t & ~kF32Sign;
  if (mag > kF32Inf)
    return t | kF32Quiet;
  // Offsets of the octants: pi, pi/2, pi/2 (half turns 1, 1/2, 1/2); octants 1 and 2 subtract.
  static const uint64_t kRadianOffset[4] = {0, 0x6487ed51200000ull, 0x3243f6a8900000ull, 0x3243f6a8900000ull};
  static const uint64_t kHalfTurnOffset[4] = {0, 0x80000000000000ull, 0x40000000000000ull, 0x40000000000000ull};
  const uint64_t offset = (halfTurns ? kHalfTurnOffset : kRadianOffset)[v];
  const bool subtracts = v == 1 || v == 2;
  uint64_t value;
  if (mag >= kF32One) {
    if (v == 0)
      return (halfTurns ? 0x3e800000u : 0x3f490fdbu) ^ negate;
    if (halfTurns) {
      constexpr uint64_t kQuarter = uint64_t(1) << 53;
      value = subtracts ? offset - kQuarter : offset + kQuarter;
    } else {
      constexpr uint64_t kPiOver4 = 0x001921fb54480000ull;
      value = offset + (subtracts ? ~kPiOver4 : kPiOver4);
    }
  } else {
    if (v == 0 && mag < 0x39800000u) { // |t| < 2^-12
      uint32_t r = halfTurns ? cfold_mul_f32(t, 0x3ea2f983u, CFOLD_ROUND_TE) : t;
      return r ^ negate;
    }
    uint64_t atanValue;
    Significand sig = significandOf(mag);
    if (mag < 0x39800000u) {
      // t x 2^31, truncated, times 2^22 or 2^24/pi.
      int shift = 119 - sig.e;
      uint64_t t31 = shift >= 32 ? 0 : sig.m >> shift;
      atanValue = halfTurns ? t31 * 5340353u : t31 << 22;
    } else {
      const Row8 *rows = halfTurns ? kAtanHalfTurnRows : kAtanRadianRows;
      if (mag < 0x3d800000u) { // below 1/16: one row per binade
        atanValue = atanRowEval(rows[sig.e - 115].w, mag & 0x7fffff);
      } else { // steps of 1/32: 32t in 23-bit fixed point
        uint32_t fixed = sig.m << (sig.e - 122);
        atanValue = atanRowEval(rows[6 + (fixed >> 23)].w, fixed & 0x7fffff);
      }
    }
    value = v == 0 ? atanValue : subtracts ? offset + ~atanValue : offset + atanValue;
  }
  return signedFixedToF32(int64_t(value), fractionBits) ^ negate;
}

int64_t cfold_log2_fixed_f32(uint32_t x) {
  uint32_t mag = x & ~kF32Sign;
  if (mag == 0 || mag >= kF32Inf)
    return 0; // not a finite non-zero value: no logarithm
  int64_t c;
  uint32_t d;
  if (mag >= 0x800000) {
    c = int64_t(mag >> 23) - 127;
    d = mag & 0x7fffff;
  } else {
    int j = clz32(mag);
    c = -118 - j;
    d = (mag << (j - 8)) & 0x7fffff;
  }
  unsigned row;
  uint32_t xv;
  int s;
  bool complemented = false;
  if (d < 0x8000) {
    row = d >> 13, xv = (d & 0x1fff) << 6, s = 4;
  } else if (d < 0x1a0000) {
    row = 4 + (d >> 15), xv = (d & 0x7fff) << 4, s = 2;
  } else if (d < 0x760000) {
    row = 44 + (d >> 17), xv = (d & 0x1ffff) << 2, s = 0;
  } else if (d < 0x7f8000) {
    row = 92 + ((d >> 15) & 31), xv = (d & 0x7fff) << 4, s = 2;
  } else if (d < 0x7fd000) {
    row = 124 + ((d >> 13) & 3), xv = (d & 0x1fff) << 6, s = 4;
  } else if (d < 0x7ffe01) {
    row = 4, xv = ((0u - d) & 0x3fff) << 5, s = 4, complemented = true;
  } else {
    row = 56, xv = ((0u - d) & 0x1ff) << 10, s = 9, complemented = true;
  }
  constexpr uint64_t kMask55 = (uint64_t(1) << 55) - 1;
  uint64_t fraction = log2RowEval(kLog2Rows[row].w, xv, s);
  if (complemented)
    fraction = (fraction ^ kMask55) & kMask55;
  return int64_t(uint64_t(c) * (uint64_t(1) << 55) + fraction);
}

uint32_t cfold_log2_f32(uint32_t x) {
  uint32_t mag = x & ~kF32Sign;
  if (x == kF32One)
    return 0;
  if (mag == 0)
    return 0xff800000u;
  if ((x & kF32Sign) && mag <= kF32Inf)
    return 0x7fd80000u;
  if (x == kF32Inf)
    return kF32Inf;
  if (mag > kF32Inf)
    return x | kF32Quiet;
  uint64_t d = cfold_s64_to_f64(cfold_log2_fixed_f32(x), CFOLD_ROUND_TE);
  return cfold_f64_to_f32(cfold_ldexp_f64(d, -55, CFOLD_ROUND_TE), CFOLD_ROUND_TE);
}

cfold_reduced_angle cfold_trig_reduce_f32(uint32_t x) {
  uint32_t mag = x & ~kF32Sign;
  if (mag >= kF32Inf || mag < 0x39800000u)
    return {x, 0};
  const ReductionWords &w = kTwoOverPi[mag >> 23];
  u128 window = u128(w.w[0]) | u128(w.w[1]) << 32 | u128(w.w[2]) << 64;
  uint64_t angle = uint64_t((u128((mag & 0x7fffff) | 0x800000) * window) >> 32);
  if (x & kF32Sign)
    angle = ~angle;
  return {uint32_t(angle), uint32_t(angle >> 32)};
}

uint32_t cfold_trig_poly_f32(uint32_t lo, uint32_t hi) {
  lo &= ~0x3ffu;
  uint64_t f = uint64_t(hi) << 32 | lo;
  if (f == 0)
    return 0;
  int c = clz64(f);
  uint32_t h = uint32_t((f << c) >> 32);
  if (hi < 0x40000) // below 2^-12: sin is its argument
    return fixedToF32(uint64_t(h >> 6) * 52707179u, c + 49);
  if (hi < 0x10000000) {
    unsigned row = ((h << 1) >> 30) | unsigned(13 - c) << 2;
    return fixedToF32(trigRowEval(kSineRows[row].w, (h << 3) >> 9), c + 49);
  }
  unsigned row = ((hi << 2) >> 27) | 0x20;
  return fixedToF32(trigRowEval(kSineRows[row].w, (hi << 7) >> 9), 53);
}

} // namespace cfold_shader_ir

namespace {

// The sine or cosine of the quarter-turn angle hi:lo (quadrant in the top two bits); `cosine` selects the column
// of the quadrant table, `negate` flips the result's sign. Zero when the polynomial's argument is zero.
uint32_t quadrantValue(uint32_t lo, uint32_t hi, bool cosine, bool negate, bool *zero) {
  static const bool kSineNegative[4] = {false, false, true, true}, kSineMirror[4] = {false, true, false, true};
  static const bool kCosNegative[4] = {false, true, true, false}, kCosMirror[4] = {true, false, true, false};
  unsigned q = hi >> 30;
  bool mirror = cosine ? kCosMirror[q] : kSineMirror[q];
  bool negative = (cosine ? kCosNegative[q] : kSineNegative[q]) != negate;
  hi &= 0x3fffffff;
  if (mirror) {
    lo ^= 0xffffffffu;
    hi ^= 0x3fffffffu;
  }
  uint32_t v = cfold_shader_ir::cfold_trig_poly_f32(lo, hi);
  *zero = v == 0;
  return v ^ (negative ? kF32Sign : 0);
}

// 2|x| quarter turns with 62 fraction bits for 2^-14 <= |x| < 2^24.
uint64_t halfTurnsFixed(uint32_t mag) {
  Significand s = significandOf(mag);
  return uint64_t(s.m) << (s.e - 87);
}

} // namespace

namespace cfold_shader_ir {

uint32_t cfold_sin_reduced_f32(uint32_t lo, uint32_t hi) {
  if (hi == 0) {
    uint32_t mag = lo & ~kF32Sign;
    if (mag > kF32Inf)
      return lo | kF32Quiet;
    return mag == kF32Inf ? 0x7fdc0000u : lo;
  }
  bool zero;
  return quadrantValue(lo, hi, false, false, &zero);
}

uint32_t cfold_cos_reduced_f32(uint32_t lo, uint32_t hi) {
  if (hi == 0) {
    uint32_t mag = lo & ~kF32Sign;
    if (mag > kF32Inf)
      return lo | kF32Quiet;
    return mag == kF32Inf ? 0x7fe00000u : kF32One;
  }
  bool zero;
  return quadrantValue(lo, hi, true, false, &zero);
}

uint32_t cfold_sinpi_f32(uint32_t x) {
  uint32_t mag = x & ~kF32Sign, sign = x & kF32Sign;
  if (mag > kF32Inf)
    return x | kF32Quiet;
  if (mag == kF32Inf)
    return 0x7fdc0000u;
  if (mag >= 0x4b000000u) // 2^23: an even number of half turns
    return sign;
  if (mag < 0x38800000u) // 2^-14
    return cfold_mul_f32(x, 0x40490fdbu, CFOLD_ROUND_TE);
  uint64_t f = halfTurnsFixed(mag);
  bool zero;
  uint32_t v = quadrantValue(uint32_t(f), uint32_t(f >> 32), false, sign != 0, &zero);
  return zero ? sign : v;
}

uint32_t cfold_cospi_f32(uint32_t x) {
  uint32_t mag = x & ~kF32Sign;
  if (mag > kF32Inf)
    return x | kF32Quiet;
  if (mag == kF32Inf)
    return 0x7fe00000u;
  if (mag >= 0x4b800000u || mag < 0x38800000u) // 2^24 and above: even integers; below 2^-14
    return kF32One;
  uint64_t f = halfTurnsFixed(mag);
  bool zero;
  uint32_t v = quadrantValue(uint32_t(f), uint32_t(f >> 32), true, false, &zero);
  return zero ? 0 : v;
}

} // namespace cfold_shader_ir
