// Operation variants composed from the basic operations.
#include "cfold_variant.h"
#include "cfold_arith.h"
#include "cfold_convert.h"
#include "cfold_core.h"
#include "cfold_instance.h"
#include "cfold_scale.h"
#include "cfold_value.h"

#include <climits>
#include <initializer_list>

using namespace cfold;

namespace {

// The one product of two non-NaN factors that is invalid. The callers below test for it so that
// they can return a instead of a NaN.
template <class F> bool zeroTimesInfinity(typename F::Word a, typename F::Word b) {
  return (isZero<F>(a) && isInf<F>(b)) || (isInf<F>(a) && isZero<F>(b));
}

// The zero-wins rule: a zero factor makes the product the zero of sign a XOR b, whatever the other factor,
// and the result sum(that zero); two NaN factors give sum(a); anything else is fused().
template <class F, class Sum, class Fused>
typename F::Word zeroWins(typename F::Word a, typename F::Word b, Sum sum, Fused fused) {
  // This test comes first, so zero wins over a NaN or an infinity in the other factor. The zero
  // still goes through sum(), which applies the addend, the rounding and any scaling.
  if (isZero<F>(a) || isZero<F>(b))
    return sum((a ^ b) & F::SignBit);
  // With two NaN factors, b is left out and the result follows from a and the addend.
  if (isNan<F>(a) && isNan<F>(b))
    return sum(a);
  return fused();
}

// Round to odd from the roundings up and down of one exact result.
template <class Word> Word roundToOdd(Word up, Word down, Word signBit) {
  if (up == down)
    return up;
  // An exact zero sum is -0 when rounded down and +0 when rounded up. The patterns differ although
  // nothing was lost, so +0 is returned without the sticky bit.
  if (down == signBit && up == 0)
    return 0;
  // Picks the neighbour nearer zero, which is up for a negative value, and sets its last bit. On
  // overflow, 0x7f7fffff and infinity give 0x7f7fffff. A tiny positive value between 0 and 1 unit
  // gives 1 unit.
  return ((down & signBit) ? up : down) | 1;
}

// Going through unsigned keeps the low 16 bits, so a negative exponent keeps its value in the
// narrower type.
int16_t low16(int32_t x) { return int16_t(uint16_t(uint32_t(x))); }

// The face code's top three bits pick a or b and whether its sign changes.
struct CubeSelect {
  bool useB;
  bool negate;
};
// The index is the face number that cubeFace puts in the top three bits, with the axis in the
// upper two and the sign of the largest coordinate in the lowest. cubeFace produces 0 to 5;
// entries 6 and 7 keep any 3-bit code inside the table.
constexpr CubeSelect kCubeSelectS[8] = {{false, true}, {false, false}, {true, false}, {true, false},
                                        {true, false}, {true, true},   {true, false}, {true, false}};
constexpr CubeSelect kCubeSelectT[8] = {{false, true}, {false, true}, {true, false}, {true, true},
                                        {false, true}, {false, true}, {true, false}, {true, true}};

uint32_t cubeSelect(const CubeSelect *table, uint32_t a, uint32_t b, uint32_t code) {
  CubeSelect s = table[code >> 29];
  return (s.useB ? b : a) ^ (s.negate ? F32::SignBit : 0);
}

// Finds the coordinate of largest magnitude and returns its face, together with a 16-bit exponent
// for scaling the coordinates down.
uint32_t cubeFace(uint32_t x, uint32_t y, uint32_t z, uint32_t *maxMagnitude, bool compareAsFloats) {
  uint32_t ax = magOf<F32>(x), ay = magOf<F32>(y), az = magOf<F32>(z);
  // For magnitudes that are not NaNs the float order is the unsigned order of the patterns.
  auto greater = [compareAsFloats](uint32_t p, uint32_t q) {
    return compareAsFloats ? !isNan<F32>(p) && !isNan<F32>(q) && p > q : p > q;
  };
  uint32_t face, magnitude;
  // The comparisons are strict, so ties go to z first and then to y: (1, 1, 0) selects y and (1,
  // 1, 1) selects z.
  if (greater(ax, az) && greater(ax, ay))
    face = 0 | signOf<F32>(x), magnitude = ax;
  else if (greater(ay, az))
    face = 2 | signOf<F32>(y), magnitude = ay;
  else
    face = 4 | signOf<F32>(z), magnitude = az;
  *maxMagnitude = magnitude;
  // The inverted exponent is -e - 1, which brings the largest magnitude into [0.25, 0.5) when used
  // as a scale. For 1.0, e is 1, the low half is 0xfffe = -2, and 1.0 x 2^-2 is 0.25. A zero or
  // special magnitude gives 0xffff.
  return (~uint32_t(cfold_frexpe_f32(magnitude)) & 0xffff) | face << 29;
}

// The prescaled square-accumulate's scale: M the largest of the top exponent bits (TopBits of them) of the
// operands; special when one has an all-ones exponent field.
template <class F> struct PrescaleScale {
  int m;
  bool special;
};

// The scale must come from all operands that share a sum, or their squares could not be added.
// Only the top exponent bits are compared, so operands in the same band get the same scale.
template <class F> PrescaleScale<F> prescaleOf(std::initializer_list<typename F::Word> operands, int topBits) {
  PrescaleScale<F> p{0, false};
  for (typename F::Word x : operands) {
    int top = expOf<F>(x) >> (F::ExpBits - topBits);
    p.m = top > p.m ? top : p.m;
    // m may be the largest band here, but the exponent functions ignore it when special is set.
    p.special = p.special || expOf<F>(x) == F::MaxExp;
  }
  return p;
}

// Whether c survives scaling by 2^k, truncation to an integral value and scaling back, all toward zero.
template <class F> bool survivesTruncation(typename F::Word c, int32_t k) {
  typename F::Word scaled = ldexpImpl<F>(c, k, CFOLD_ROUND_TZ);
  typename F::Word truncated;
  if constexpr (F::FracBits == F16::FracBits)
    truncated = cfold_round_f16(scaled, CFOLD_ROUND_TZ);
  else if constexpr (F::FracBits == F32::FracBits)
    truncated = cfold_round_f32(scaled, CFOLD_ROUND_TZ);
  else
    truncated = cfold_round_f64(scaled, CFOLD_ROUND_TZ);
  return ldexpImpl<F>(truncated, -k, CFOLD_ROUND_TZ) == c;
}

// A prescaled factor below the smallest normal magnitude becomes +0.
template <class F> typename F::Word flushBelowNormal(typename F::Word x) {
  return magOf<F>(x) < F::ImplicitBit ? 0 : x;
}

// Adds the square of the scaled a to c, the running sum. c is used as it is, so it must already be
// in the scaled units. The scaling truncates, and only the multiply-add rounds to nearest even.
uint32_t squareAddF32(uint32_t a, uint32_t c, int32_t s, int32_t k, int *exact) {
  *exact = survivesTruncation<F32>(c, k);
  uint32_t scaled = flushBelowNormal<F32>(cfold_ldexp_low_f32(a, s, CFOLD_ROUND_TZ));
  return cfold_fma_f32(scaled, scaled, c, CFOLD_ROUND_TE, CFOLD_PAYLOAD_MUL_F32, CFOLD_PAYLOAD_ADD_F32);
}

uint64_t squareAddF64(uint64_t a, uint64_t c, int32_t s, int32_t k, int *exact) {
  *exact = survivesTruncation<F64>(c, k);
  uint64_t scaled = flushBelowNormal<F64>(cfold_ldexp_low_f64(a, s, CFOLD_ROUND_TZ));
  return cfold_fma_f64(scaled, scaled, c, CFOLD_ROUND_TE, CFOLD_PAYLOAD_MUL_F64, CFOLD_PAYLOAD_ADD_F64);
}

int32_t prescaleExponentF32(PrescaleScale<F32> p) {
  // Moves the largest operand to exponent fields 160 to 175, so squares neither overflow nor lose
  // their leading part. With 1.0 as the largest, m is 127 >> 4 = 7 and the exponent is 48. For
  // fields 240 to 254, m is 15 and it is -80.
  return p.special ? CFOLD_PRESCALE_SPECIAL_EXPONENT : (10 - p.m) * 16;
}
int32_t prescaleExponentF64(PrescaleScale<F64> p) {
  // A band is 128 exponents wide in fp64, as the top four of eleven bits are used. The largest
  // operand lands on fields 1280 to 1407.
  return p.special ? CFOLD_PRESCALE_SPECIAL_EXPONENT : (10 - p.m) * 128;
}

// k of the exactness test: 2 x (149 - s) for fp32, 2 x (1075 - s) for fp64, 2 x (24 - s) for fp16; the special
// scale gives 33068, 34920 and 32818.
int32_t exactnessScale(int32_t bias, int32_t s) { return 2 * (bias - s); }

} // namespace

int32_t cfold_frexpe_neg_f32(uint32_t f) { return -cfold_frexpe_f32(f); }
int32_t cfold_frexpe_sqrt_neg_f32(uint32_t f) { return -cfold_frexpe_sqrt_f32(f); }
int32_t cfold_frexpe_neg_f64(uint64_t d) { return -cfold_frexpe_f64(d); }
int32_t cfold_frexpe_sqrt_neg_f64(uint64_t d) { return -cfold_frexpe_sqrt_f64(d); }

// The fp16 forms go through fp32, where fp16 denormals are normal numbers. The mantissa has no
// more than 11 significant bits, so narrowing it back is exact for finite input.
uint32_t cfold_frexpm_f16(uint32_t h) {
  return cfold_f32_to_f16(cfold_frexpm_f32(cfold_f16_to_f32(h)), CFOLD_ROUND_TZ);
}
uint32_t cfold_frexpm_sqrt_f16(uint32_t h) {
  return cfold_f32_to_f16(cfold_frexpm_sqrt_f32(cfold_f16_to_f32(h)), CFOLD_ROUND_TZ);
}
uint32_t cfold_frexpm_log_f16(uint32_t h) {
  return cfold_f32_to_f16(cfold_frexpm_log_f32(cfold_f16_to_f32(h)), CFOLD_ROUND_TZ);
}

int16_t cfold_frexpe_f16_to_f32(uint32_t h) { return low16(cfold_frexpe_f32(cfold_f16_to_f32(h))); }
int16_t cfold_frexpe_neg_f16_to_f32(uint32_t h) { return low16(cfold_frexpe_neg_f32(cfold_f16_to_f32(h))); }
int16_t cfold_frexpe_sqrt_f16_to_f32(uint32_t h) { return low16(cfold_frexpe_sqrt_f32(cfold_f16_to_f32(h))); }
int16_t cfold_frexpe_sqrt_neg_f16_to_f32(uint32_t h) { return low16(cfold_frexpe_sqrt_neg_f32(cfold_f16_to_f32(h))); }
int16_t cfold_frexpe_log_f16_to_f32(uint32_t h) { return low16(cfold_frexpe_log_f32(cfold_f16_to_f32(h))); }

// The same payload serves the plain sum and both invalid cases of the fused operation.
uint32_t cfold_fma_zero_wins_f32(uint32_t a, uint32_t b, uint32_t c, cfold_rounding_mode mode,
                                 cfold_nan_payload payload) {
  return zeroWins<F32>(
      a, b, [&](uint32_t s) { return cfold_add_f32(s, c, mode, payload); },
      [&] { return cfold_fma_f32(a, b, c, mode, payload, payload); });
}

uint64_t cfold_fma_zero_wins_f64(uint64_t a, uint64_t b, uint64_t c, cfold_rounding_mode mode, uint64_t payload) {
  return zeroWins<F64>(
      a, b, [&](uint64_t s) { return cfold_add_f64(s, c, mode, payload); },
      [&] { return cfold_fma_f64(a, b, c, mode, payload, payload); });
}

// No invalid product reaches the scaled fused multiply-add here, so the instances do not differ.
uint32_t cfold_fma_rscale_zero_wins_f32(uint32_t a, uint32_t b, uint32_t c, int32_t n, cfold_rounding_mode mode,
                                        cfold_nan_payload sumPayload, cfold_nan_payload productPayload) {
  // The scale n also applies on the zero path, since the sum is computed by the scaled addition.
  // These scaled functions take the sum payload before the product payload, the reverse of
  // cfold_fma_f64.
  return zeroWins<F32>(
      a, b, [&](uint32_t s) { return cfold_llvm::cfold_fadd_rscale_f32(s, c, n, mode, sumPayload); },
      [&] { return cfold_llvm::cfold_fma_rscale_f32(a, b, c, n, mode, sumPayload, productPayload); });
}

uint64_t cfold_fma_rscale_zero_wins_f64(uint64_t a, uint64_t b, uint64_t c, int32_t n, cfold_rounding_mode mode,
                                        uint64_t sumPayload, uint64_t productPayload) {
  return zeroWins<F64>(
      a, b, [&](uint64_t s) { return cfold_llvm::cfold_fadd_rscale_f64(s, c, n, mode, sumPayload); },
      [&] { return cfold_llvm::cfold_fma_rscale_f64(a, b, c, n, mode, sumPayload, productPayload); });
}

// 0 x infinity never reaches the products here, so the instances do not differ.
uint32_t cfold_mul_zero_inf_f32(uint32_t a, uint32_t b, cfold_rounding_mode mode, cfold_nan_payload payload) {
  // Returns a itself, so the operand order matters: 0 x infinity is 0 and infinity x 0 is
  // infinity, each with the sign of a.
  if (zeroTimesInfinity<F32>(a, b))
    return a;
  // The product of two 24-bit mantissas fits in the 53 bits of fp64, so the only rounding is the
  // narrowing in the requested mode. The payload moves up by 29, the difference between 52 and 23
  // fraction bits.
  return cfold_f64_to_f32(cfold_llvm::cfold_mul_f32_to_f64(a, b, uint64_t(payload) << 29), mode);
}

uint64_t cfold_mul_zero_inf_f64(uint64_t a, uint64_t b, cfold_rounding_mode mode, uint64_t payload) {
  return zeroTimesInfinity<F64>(a, b) ? a : cfold_mul_f64(a, b, mode, payload);
}

uint32_t cfold_mul_scale_zero_inf_f32(uint32_t a, uint32_t b, int32_t n, cfold_rounding_mode mode,
                                      cfold_nan_payload payload) {
  return zeroTimesInfinity<F32>(a, b) ? a : cfold_llvm::cfold_mul_scale_f32(a, b, n, mode, payload);
}

uint64_t cfold_mul_scale_zero_inf_f64(uint64_t a, uint64_t b, int32_t n, cfold_rounding_mode mode, uint64_t payload) {
  return zeroTimesInfinity<F64>(a, b) ? a : cfold_llvm::cfold_mul_scale_f64(a, b, n, mode, payload);
}

uint32_t cfold_fadd_rscale_skip_f32(uint32_t a, uint32_t b, int32_t n, cfold_rounding_mode mode,
                                    cfold_nan_payload payload) {
  // A zero, infinite or NaN b is left out, and only the scaled a is returned. A NaN in b therefore
  // does not reach the result.
  if (isZero<F32>(b) || isSpecial<F32>(b))
    return cfold_ldexp_f32(a, n, mode);
  return cfold_llvm::cfold_fadd_rscale_f32(a, b, n, mode, payload);
}

uint64_t cfold_fadd_rscale_skip_f64(uint64_t a, uint64_t b, int32_t n, cfold_rounding_mode mode, uint64_t payload) {
  if (isZero<F64>(b) || isSpecial<F64>(b))
    return cfold_ldexp_f64(a, n, mode);
  return cfold_llvm::cfold_fadd_rscale_f64(a, b, n, mode, payload);
}

// Computes the operation twice, rounded up and down, and joins the two. The operands and payloads
// must be the same in both calls, or the comparison for exactness means nothing.
uint32_t cfold_fma_f32_sticky(uint32_t a, uint32_t b, uint32_t c, cfold_nan_payload payload) {
  return roundToOdd<uint32_t>(cfold_fma_f32(a, b, c, CFOLD_ROUND_UP, payload, payload),
                              cfold_fma_f32(a, b, c, CFOLD_ROUND_DOWN, payload, payload), F32::SignBit);
}
uint64_t cfold_fma_f64_sticky(uint64_t a, uint64_t b, uint64_t c, uint64_t productPayload, uint64_t sumPayload) {
  return roundToOdd<uint64_t>(cfold_fma_f64(a, b, c, CFOLD_ROUND_UP, productPayload, sumPayload),
                              cfold_fma_f64(a, b, c, CFOLD_ROUND_DOWN, productPayload, sumPayload), F64::SignBit);
}
uint32_t cfold_add_f32_sticky(uint32_t a, uint32_t b, cfold_nan_payload payload) {
  return roundToOdd<uint32_t>(cfold_add_f32(a, b, CFOLD_ROUND_UP, payload),
                              cfold_add_f32(a, b, CFOLD_ROUND_DOWN, payload), F32::SignBit);
}
uint64_t cfold_add_f64_sticky(uint64_t a, uint64_t b, uint64_t payload) {
  return roundToOdd<uint64_t>(cfold_add_f64(a, b, CFOLD_ROUND_UP, payload),
                              cfold_add_f64(a, b, CFOLD_ROUND_DOWN, payload), F64::SignBit);
}
uint32_t cfold_s32_to_f32_sticky(int32_t x) {
  // 16777217 lies between 0x4b800000 and 0x4b800001, so the result is the odd 0x4b800001. A value
  // that fits, such as 16777216, is returned unchanged.
  return roundToOdd<uint32_t>(cfold_s32_to_f32(x, CFOLD_ROUND_UP), cfold_s32_to_f32(x, CFOLD_ROUND_DOWN), F32::SignBit);
}
uint64_t cfold_s64_to_f64_sticky(int64_t x) {
  return roundToOdd<uint64_t>(cfold_s64_to_f64(x, CFOLD_ROUND_UP), cfold_s64_to_f64(x, CFOLD_ROUND_DOWN), F64::SignBit);
}
uint32_t cfold_u32_to_f32_sticky(uint32_t x) {
  return roundToOdd<uint32_t>(cfold_u32_to_f32(x, CFOLD_ROUND_UP), cfold_u32_to_f32(x, CFOLD_ROUND_DOWN), F32::SignBit);
}
uint64_t cfold_u64_to_f64_sticky(uint64_t x) {
  return roundToOdd<uint64_t>(cfold_u64_to_f64(x, CFOLD_ROUND_UP), cfold_u64_to_f64(x, CFOLD_ROUND_DOWN), F64::SignBit);
}
uint32_t cfold_f64_to_f32_sticky(uint64_t d) {
  return roundToOdd<uint32_t>(cfold_f64_to_f32(d, CFOLD_ROUND_UP), cfold_f64_to_f32(d, CFOLD_ROUND_DOWN), F32::SignBit);
}

uint32_t cfold_cube_select_s_f32(uint32_t a, uint32_t b, uint32_t code) { return cubeSelect(kCubeSelectS, a, b, code); }
uint32_t cfold_cube_select_t_f32(uint32_t a, uint32_t b, uint32_t code) { return cubeSelect(kCubeSelectT, a, b, code); }

int32_t cfold_add_sat_s32(int32_t a, int32_t b) {
  // The 64-bit sum of two 32-bit values cannot overflow, so the limits are tested on the true sum.
  int64_t sum = int64_t(a) + b;
  return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : int32_t(sum);
}

namespace cfold_shader_ir {

uint32_t cfold_cube_face_f32(uint32_t x, uint32_t y, uint32_t z, uint32_t *maxMagnitude) {
  return cubeFace(x, y, z, maxMagnitude, /*compareAsFloats=*/false);
}

// Only a is squared and added to c; b and d just take part in choosing the scale. Calls for the
// other operands must pass the same set of values to get the same scale.
uint32_t cfold_prescaled_square_add_f32(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t *code, int *exact) {
  // The code written next has m in bits 0 to 3 and the special flag in bit 4.
  // cfold_prescale_exponent unpacks this same layout, so the two must change together.
  PrescaleScale<F32> p = prescaleOf<F32>({a, b, d}, 4);
  *code = uint32_t(p.m) | uint32_t(p.special) << 4;
  int32_t s = prescaleExponentF32(p);
  return squareAddF32(a, c, s, exactnessScale(149, s), exact);
}

uint64_t cfold_prescaled_square_add_f64(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint32_t *code, int *exact) {
  PrescaleScale<F64> p = prescaleOf<F64>({a, b, d}, 4);
  *code = uint32_t(p.m) | uint32_t(p.special) << 4;
  int32_t s = prescaleExponentF64(p);
  return squareAddF64(a, c, s, exactnessScale(1075, s), exact);
}

// Rebuilds the scale exponent from the code. For code 7 it is (10 - 7) x 16 = 48; with bit 4 set,
// m is ignored.
int32_t cfold_prescale_exponent(uint32_t code) { return prescaleExponentF32({int(code & 0xf), (code & 0x10) != 0}); }
int32_t cfold_prescale_exponent_f64(uint32_t code) {
  return prescaleExponentF64({int(code & 0xf), (code & 0x10) != 0});
}

uint32_t cfold_prescale_apply_f32(uint32_t x, uint32_t code) {
  // Rounds to nearest even and keeps denormals, whereas the scaling inside squareAddF32 truncates
  // and flushes them.
  return cfold_ldexp_low_f32(x, cfold_prescale_exponent(code), CFOLD_ROUND_TE);
}
uint64_t cfold_prescale_apply_f64(uint64_t x, uint32_t code) {
  return cfold_ldexp_low_f64(x, cfold_prescale_exponent_f64(code), CFOLD_ROUND_TE);
}

} // namespace cfold_shader_ir

namespace cfold_llvm {

uint32_t cfold_cube_face_f32(uint32_t x, uint32_t y, uint32_t z, uint32_t *maxMagnitude) {
  return cubeFace(x, y, z, maxMagnitude, /*compareAsFloats=*/true);
}

uint32_t cfold_prescaled_square_add_f32(uint32_t a, uint32_t b, uint32_t c, uint32_t d, int32_t *scale, int *exact) {
  // This form returns the scale exponent itself instead of a packed code, so it can be handed to
  // later calls without decoding.
  int32_t s = prescaleExponentF32(prescaleOf<F32>({a, b, d}, 4));
  *scale = s;
  return squareAddF32(a, c, s, exactnessScale(149, s), exact);
}

uint64_t cfold_prescaled_square_add_f64(uint64_t a, uint64_t b, uint64_t c, uint64_t d, int32_t *scale, int *exact) {
  int32_t s = prescaleExponentF64(prescaleOf<F64>({a, b, d}, 4));
  *scale = s;
  return squareAddF64(a, c, s, exactnessScale(1075, s), exact);
}

uint32_t cfold_prescaled_square_add_f16(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f,
                                        uint32_t *scale, int *exact) {
  // Here c and d only help to choose the scale, and the addends are e and f, unlike in the fp32
  // and fp64 forms, where c is the addend. Three top exponent bits are used, so a band is four
  // exponents wide.
  PrescaleScale<F16> p = prescaleOf<F16>({a, b, c, d}, 3);
  // The largest operand lands on fields 17 to 20, so its magnitude is below 64 and its square
  // below 4096, well inside the fp16 range. With 1.0 as the largest, m is 15 >> 2 = 3 and the
  // exponent is 5.
  int32_t s = p.special ? CFOLD_PRESCALE_SPECIAL_EXPONENT : 17 - 4 * p.m;
  *scale = (uint32_t(s) & 0xffff) * 0x10001u;
  // Both lanes share one scale, so one k serves both addends; exact is set only if both pass.
  int32_t k = exactnessScale(24, s);
  *exact = survivesTruncation<F16>(e, k) && survivesTruncation<F16>(f, k);
  uint32_t a2 = flushBelowNormal<F16>(cfold_ldexp_low_f16(a, s, CFOLD_ROUND_TZ));
  uint32_t b2 = flushBelowNormal<F16>(cfold_ldexp_low_f16(b, s, CFOLD_ROUND_TZ));
  uint32_t lane0 = cfold_fma_f16(a2, a2, e, CFOLD_ROUND_TE, CFOLD_PAYLOAD_MUL_F16, CFOLD_PAYLOAD_ADD_F16);
  uint32_t lane1 = cfold_fma_f16(b2, b2, f, CFOLD_ROUND_TE, CFOLD_PAYLOAD_MUL_F16, CFOLD_PAYLOAD_ADD_F16);
  // Lane 0 holds a squared plus e and lane 1 holds b squared plus f, in the low and high halves.
  return lane0 | lane1 << 16;
}

// The scale is applied as given and is not negated here.
uint32_t cfold_prescale_unscale_f32(uint32_t x, int32_t scale) { return cfold_ldexp_low_f32(x, scale, CFOLD_ROUND_TE); }
uint64_t cfold_prescale_unscale_f64(uint64_t x, int32_t scale) { return cfold_ldexp_low_f64(x, scale, CFOLD_ROUND_TE); }

uint32_t cfold_prescale_unscale_f16x2(uint32_t lanes, uint32_t scales) {
  // Each half of scales is a signed 16-bit exponent. The cast extends its sign; without it a
  // negative scale would be read as a large positive one.
  uint32_t lo = cfold_ldexp_low_f16(lanes & 0xffff, int16_t(scales & 0xffff), CFOLD_ROUND_TE);
  uint32_t hi = cfold_ldexp_low_f16(lanes >> 16, int16_t(scales >> 16), CFOLD_ROUND_TE);
  return lo | hi << 16;
}

uint32_t cfold_prescale_add_unscale_f16(uint32_t a, uint32_t b, uint32_t x, int32_t scale) {
  // Two independent results share the word: the sum a + b in the low half and the scaled x in the
  // high half.
  return cfold_add_f16(a, b, CFOLD_ROUND_TE, CFOLD_PAYLOAD_ADD_F16) | cfold_ldexp_low_f16(x, scale, CFOLD_ROUND_TE)
                                                                          << 16;
}

} // namespace cfold_llvm
