// Conversions between the float formats, rounding to integral values, float to integer and integer to float.
#include "cfold_convert.h"
#include "cfold_core.h"
#include "cfold_instance.h"

using namespace cfold;

namespace {

// Rounds the magnitude sig x 2^scale to an integer in the mode; directed modes act on the signed value.
// The caller guarantees that the result fits in 64 bits.
uint64_t roundToInteger(uint64_t sig, int scale, bool sign, cfold_rounding_mode mode) {
  if (scale >= 0)
    return sig << scale;
  int k = -scale;
  uint64_t kept, rem;
  if (k < 64) {
    kept = sig >> k;
    rem = sig << (64 - k);
  } else {
    kept = 0;
    rem = k == 64 ? sig : uint64_t(sig != 0); // below a half, only "non-zero" matters
  }
  return kept + roundsUp(kept, rem, sign, mode);
}

// Round to an integral value: the pattern is incremented and the fraction bits cleared, so a carry runs into
// the exponent on its own (1.5 gives 2.0).
template <class F> typename F::Word roundIntegral(typename F::Word x, cfold_rounding_mode mode) {
  using Word = typename F::Word;
  if (isNan<F>(x))
    return quiet<F>(x);
  int e = expOf<F>(x);
  if (e >= F::Bias + F::FracBits) // infinities and magnitudes of 2^FracBits and more are integers
    return x;
  bool sign = signOf<F>(x);
  Word mag = magOf<F>(x);
  if (e < F::Bias) {
    constexpr Word half = Word(F::Bias - 1) << F::FracBits;
    bool toOne;
    switch (mode) {
    case CFOLD_ROUND_UP: toOne = !sign && mag != 0; break;
    case CFOLD_ROUND_DOWN: toOne = sign && mag != 0; break;
    case CFOLD_ROUND_TE: toOne = mag > half; break;
    case CFOLD_ROUND_TA: toOne = mag >= half; break;
    default: toOne = false; break;
    }
    return signWord<F>(sign) | (toOne ? F::One : 0);
  }
  int k = F::Bias + F::FracBits - e; // fraction bits below the binary point, 1 to FracBits
  Word fractionMask = (Word(1) << k) - 1;
  Word halfUlp = Word(1) << (k - 1);
  Word increment = 0;
  switch (mode) {
  case CFOLD_ROUND_UP: increment = sign ? 0 : fractionMask; break;
  case CFOLD_ROUND_DOWN: increment = sign ? fractionMask : 0; break;
  case CFOLD_ROUND_TE: increment = halfUlp - 1 + ((x >> k) & 1); break;
  case CFOLD_ROUND_TA: increment = halfUlp; break;
  default: break;
  }
  return (x + increment) & ~fractionMask;
}

// Float to a signed integer of `bits` bits, saturating; a NaN gives 0.
template <class F> int64_t toSigned(typename F::Word x, cfold_rounding_mode mode, int bits) {
  if (isNan<F>(x))
    return 0;
  bool sign = signOf<F>(x);
  if (expOf<F>(x) >= F::Bias + bits - 1) { // magnitude 2^(bits-1) or more, infinities included
    int64_t largest = int64_t((uint64_t(1) << (bits - 1)) - 1);
    return sign ? -largest - 1 : largest;
  }
  if (isZero<F>(x))
    return 0;
  Unpacked<F> u = unpack<F>(x);
  uint64_t mag = roundToInteger(u.sig, u.scale, sign, mode);
  return sign ? int64_t(0 - mag) : int64_t(mag);
}

// Float to an unsigned integer of `bits` bits, saturating; a NaN and every negative input give 0.
template <class F> uint64_t toUnsigned(typename F::Word x, cfold_rounding_mode mode, int bits) {
  if (isNan<F>(x) || signOf<F>(x))
    return 0;
  if (expOf<F>(x) >= F::Bias + bits) // 2^bits or more, +infinity included
    return bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
  if (isZero<F>(x))
    return 0;
  Unpacked<F> u = unpack<F>(x);
  return roundToInteger(u.sig, u.scale, false, mode);
}

template <class F> typename F::Word fromInteger(bool sign, uint64_t mag, cfold_rounding_mode mode) {
  if (mag == 0)
    return 0;
  return roundPack<F>(sign, 0, mag, mode);
}

// fp16 widened exactly to fp32 and scaled by 2^n.
uint32_t widenScaled(uint32_t h, int n) {
  if (isSpecial<F16>(h) || isZero<F16>(h))
    return convertImpl<F16, F32>(h, CFOLD_ROUND_TZ);
  Unpacked<F16> u = unpack<F16>(h);
  return roundPack<F32>(signOf<F16>(h), u.scale + n, u.sig, CFOLD_ROUND_TZ);
}

} // namespace

uint32_t cfold_f16_to_f32(uint32_t h) { return convertImpl<F16, F32>(h, CFOLD_ROUND_TZ); }
uint64_t cfold_f32_to_f64(uint32_t f) { return convertImpl<F32, F64>(f, CFOLD_ROUND_TZ); }

uint32_t cfold_f32_to_f16(uint32_t f, cfold_rounding_mode mode) { return convertImpl<F32, F16>(f, mode); }
uint32_t cfold_f64_to_f32(uint64_t d, cfold_rounding_mode mode) { return convertImpl<F64, F32>(d, mode); }
uint32_t cfold_f64_to_f16(uint64_t d, cfold_rounding_mode mode) { return convertImpl<F64, F16>(d, mode); }

uint32_t cfold_round_f16(uint32_t h, cfold_rounding_mode mode) { return roundIntegral<F16>(h, mode); }
uint32_t cfold_round_f32(uint32_t f, cfold_rounding_mode mode) { return roundIntegral<F32>(f, mode); }
uint64_t cfold_round_f64(uint64_t d, cfold_rounding_mode mode) { return roundIntegral<F64>(d, mode); }

int32_t cfold_f16_to_s16(uint32_t h, cfold_rounding_mode mode) { return int32_t(toSigned<F16>(h, mode, 16)); }
int32_t cfold_f32_to_s32(uint32_t f, cfold_rounding_mode mode) { return int32_t(toSigned<F32>(f, mode, 32)); }
int64_t cfold_f64_to_s64(uint64_t d, cfold_rounding_mode mode) { return toSigned<F64>(d, mode, 64); }

uint32_t cfold_f16_to_u16(uint32_t h, cfold_rounding_mode mode) { return uint32_t(toUnsigned<F16>(h, mode, 16)); }
uint32_t cfold_f32_to_u32(uint32_t f, cfold_rounding_mode mode) { return uint32_t(toUnsigned<F32>(f, mode, 32)); }
uint64_t cfold_f64_to_u64(uint64_t d, cfold_rounding_mode mode) { return toUnsigned<F64>(d, mode, 64); }

uint32_t cfold_u32_to_f16(uint32_t x, cfold_rounding_mode mode) { return fromInteger<F16>(false, x, mode); }
uint32_t cfold_u32_to_f32(uint32_t x, cfold_rounding_mode mode) { return fromInteger<F32>(false, x, mode); }
uint64_t cfold_u64_to_f64(uint64_t x, cfold_rounding_mode mode) { return fromInteger<F64>(false, x, mode); }

uint32_t cfold_s32_to_f16(int32_t x, cfold_rounding_mode mode) {
  return fromInteger<F16>(x < 0, x < 0 ? 0 - uint64_t(int64_t(x)) : uint64_t(x), mode);
}
uint32_t cfold_s32_to_f32(int32_t x, cfold_rounding_mode mode) {
  return fromInteger<F32>(x < 0, x < 0 ? 0 - uint64_t(int64_t(x)) : uint64_t(x), mode);
}
uint64_t cfold_s64_to_f64(int64_t x, cfold_rounding_mode mode) {
  return fromInteger<F64>(x < 0, x < 0 ? 0 - uint64_t(x) : uint64_t(x), mode);
}

namespace cfold_shader_ir {
uint32_t cfold_f16_to_f32_mul2p14(uint32_t h) { return widenScaled(h, 14); }
uint32_t cfold_f16_to_f32_mul2p10(uint32_t h) { return widenScaled(h, 10); }
} // namespace cfold_shader_ir
