// Value tests, result clamps, replacements, pattern rounding and the frexp family.
#include "cfold_value.h"
#include "cfold_core.h"
#include "cfold_instance.h"

using namespace cfold;

namespace {

// Returns 1 when x has a non-zero part below the units. Infinities, NaNs and zeros return 0.
template <class F> int hasFraction(typename F::Word x) {
  if (isSpecial<F>(x) || isZero<F>(x))
    return 0;
  int e = expOf<F>(x);
  if (e >= F::Bias + F::FracBits)
    return 0;
  if (e < F::Bias)
    return 1;
  // k is the number of fraction bits below the units position. For the fp32 value 2.5 the exponent
  // field is 128, so k = 22, and the low 22 bits of 0x40200000 are not zero.
  int k = F::Bias + F::FracBits - e;
  return (x & ((typename F::Word(1) << k) - 1)) != 0;
}

template <class F> typename F::Word clampMinusOneOne(typename F::Word x) {
  // A NaN becomes -1, the lower bound. It needs its own test, since the magnitude comparison below
  // would give it a bound with its own sign.
  if (isNan<F>(x))
    return F::SignBit | F::One;
  return magOf<F>(x) > F::One ? (x & F::SignBit) | F::One : x;
}

// Every pattern above +infinity as an unsigned word is a NaN or has its sign bit set.
template <class F> typename F::Word clampZeroInf(typename F::Word x) { return x <= F::Inf ? x : 0; }

template <class F> typename F::Word infToMax(typename F::Word x) {
  return isInf<F>(x) ? (x & F::SignBit) | F::MaxFinite : x;
}

template <class F> typename F::Word nanToZero(typename F::Word x) { return isNan<F>(x) ? 0 : x; }

// Rounds away the low n bits of the pattern, with halves going away from zero: 0x3f800008 with n =
// 4 becomes 0x3f800010. Infinities and NaNs pass through for every n.
template <class F> typename F::Word roundToBits(typename F::Word x, unsigned n) {
  using Word = typename F::Word;
  constexpr unsigned width = sizeof(Word) * 8;
  if (isSpecial<F>(x))
    return x;
  // This also drops the sign, so a negative value gives +0.
  if (n >= width)
    return 0;
  // Must come before the rounding step, which shifts by n - 1.
  if (n == 0)
    return x;
  // The magnitude is rounded; a carry out of its top bit is dropped rather than flipping the sign.
  Word mag = (magOf<F>(x) + (Word(1) << (n - 1))) & ~((Word(1) << n) - 1);
  return (x & F::SignBit) | (mag & F::MagMask);
}

// A finite non-zero value in normal form: the biased exponent it has (or would have, for a denormal) and
// its fraction below the leading one.
template <class F> struct NormalForm {
  int biased;
  typename F::Word frac;
};

// x must be finite and non-zero, because the shift is taken from the position of a leading one.
// The exponent returned for a denormal is zero or negative.
template <class F> NormalForm<F> normalForm(typename F::Word x) {
  using Word = typename F::Word;
  int e = expOf<F>(x);
  Word frac = x & F::FracMask;
  if (e != 0)
    return {e, frac};
  // For the smallest fp32 denormal the shift is 23 and the exponent 1 - 23 = -22, which is 2^-149.
  int shift = clz64(uint64_t(frac)) - (63 - F::FracBits); // brings the leading one to the implicit bit
  return {1 - shift, Word(frac << shift) & F::FracMask};
}

template <class F> typename F::Word withExponent(typename F::Word x, int biased, typename F::Word frac) {
  return (x & F::SignBit) | (typename F::Word(biased) << F::FracBits) | frac;
}

// With frexpe this splits x into m x 2^e, with the magnitude of m in [0.5, 1): 8.0 gives 0.5 and
// 4. The two must keep the same bias.
template <class F> typename F::Word frexpm(typename F::Word x) {
  if (isNan<F>(x))
    return quiet<F>(x);
  if (isInf<F>(x) || isZero<F>(x))
    return x;
  NormalForm<F> n = normalForm<F>(x);
  return withExponent<F>(x, F::Bias - 1, n.frac);
}

template <class F> int32_t frexpe(typename F::Word x) {
  if (isSpecial<F>(x) || isZero<F>(x))
    return 0;
  return normalForm<F>(x).biased - (F::Bias - 1);
}

// The magnitude lies in [0.25, 1). An odd exponent moves one factor of two out of the mantissa so
// that what remains is even and can be halved by frexpeSqrt.
template <class F> typename F::Word frexpmSqrt(typename F::Word x) {
  if (isNan<F>(x))
    return quiet<F>(x);
  if (isInf<F>(x) || isZero<F>(x))
    return x;
  NormalForm<F> n = normalForm<F>(x);
  bool oddExponent = ((n.biased - (F::Bias - 1)) & 1) != 0;
  return withExponent<F>(x, F::Bias - 1 - oddExponent, n.frac);
}

template <class F> int32_t frexpeSqrt(typename F::Word x) {
  if (isSpecial<F>(x) || isZero<F>(x))
    return 0;
  // This relies on a shift that rounds down. For 4.0 it is (129 - 125) >> 1 = 2, matching 0.25 x
  // 2^(2x2). An exponent field of 128 gives 1, matching 0.5 x 2^2 for 2.0.
  return (normalForm<F>(x).biased - (F::Bias - 2)) >> 1;
}

template <class F> typename F::Word frexpmLog(typename F::Word x) {
  if (isNan<F>(x))
    return quiet<F>(x);
  if (isZero<F>(x))
    return x;
  if (isInf<F>(x))
    return x & (F::SignBit | F::One);
  NormalForm<F> n = normalForm<F>(x);
  // The split is at 1.5, not at 2, so the magnitude stays in [0.75, 1.5), around 1: 1.5 becomes
  // 0.75 with exponent 1, and 1.25 stays 1.25 with exponent 0. frexpeLog must use the same split.
  bool topFractionBit = (n.frac & F::QuietBit) != 0;
  return withExponent<F>(x, F::Bias - topFractionBit, n.frac);
}

template <class F> int32_t frexpeLog(typename F::Word x) {
  if (isSpecial<F>(x) || isZero<F>(x))
    return 0;
  NormalForm<F> n = normalForm<F>(x);
  bool topFractionBit = (n.frac & F::QuietBit) != 0;
  return n.biased - (F::Bias - topFractionBit);
}

} // namespace

int cfold_has_fraction_f16(uint32_t h) { return hasFraction<F16>(h); }
int cfold_has_fraction_f32(uint32_t f) { return hasFraction<F32>(f); }
int cfold_has_fraction_f64(uint64_t d) { return hasFraction<F64>(d); }

// The fp16 forms take and return the pattern in the low half of a 32-bit word.
uint32_t cfold_clamp_m1_1_f16(uint32_t h) { return clampMinusOneOne<F16>(h); }
uint32_t cfold_clamp_m1_1_f32(uint32_t f) { return clampMinusOneOne<F32>(f); }
uint64_t cfold_clamp_m1_1_f64(uint64_t d) { return clampMinusOneOne<F64>(d); }

uint32_t cfold_clamp_0_inf_f16(uint32_t h) { return clampZeroInf<F16>(h); }
uint32_t cfold_clamp_0_inf_f32(uint32_t f) { return clampZeroInf<F32>(f); }
uint64_t cfold_clamp_0_inf_f64(uint64_t d) { return clampZeroInf<F64>(d); }

uint32_t cfold_inf_to_max_f16(uint32_t h) { return infToMax<F16>(h); }
uint32_t cfold_inf_to_max_f32(uint32_t f) { return infToMax<F32>(f); }
uint64_t cfold_inf_to_max_f64(uint64_t d) { return infToMax<F64>(d); }

uint32_t cfold_nan_to_zero_f16(uint32_t h) { return nanToZero<F16>(h); }
uint32_t cfold_nan_to_zero_f32(uint32_t f) { return nanToZero<F32>(f); }
uint64_t cfold_nan_to_zero_f64(uint64_t d) { return nanToZero<F64>(d); }

uint32_t cfold_round_to_bits_f32(uint32_t f, unsigned n) { return roundToBits<F32>(f, n); }
uint64_t cfold_round_to_bits_f64(uint64_t d, unsigned n) { return roundToBits<F64>(d, n); }

uint32_t cfold_frexpm_f32(uint32_t f) { return frexpm<F32>(f); }
uint64_t cfold_frexpm_f64(uint64_t d) { return frexpm<F64>(d); }
int32_t cfold_frexpe_f32(uint32_t f) { return frexpe<F32>(f); }
int32_t cfold_frexpe_f64(uint64_t d) { return frexpe<F64>(d); }
uint32_t cfold_frexpm_sqrt_f32(uint32_t f) { return frexpmSqrt<F32>(f); }
uint64_t cfold_frexpm_sqrt_f64(uint64_t d) { return frexpmSqrt<F64>(d); }
int32_t cfold_frexpe_sqrt_f32(uint32_t f) { return frexpeSqrt<F32>(f); }
int32_t cfold_frexpe_sqrt_f64(uint64_t d) { return frexpeSqrt<F64>(d); }
uint32_t cfold_frexpm_log_f32(uint32_t f) { return frexpmLog<F32>(f); }
uint64_t cfold_frexpm_log_f64(uint64_t d) { return frexpmLog<F64>(d); }
int32_t cfold_frexpe_log_f32(uint32_t f) { return frexpeLog<F32>(f); }
int32_t cfold_frexpe_log_f64(uint64_t d) { return frexpeLog<F64>(d); }

namespace cfold_llvm {

// Keeps the sign and the top fraction bit of the input and sets the rest to a fixed pattern. The
// result is always a NaN, quiet only if that fraction bit was set: for fp32, 1.0 gives 0x7fb00000
// and 1.5 gives 0x7ff00000.
uint32_t cfold_make_nan_f16(uint32_t h) { return (h & 0x8200) | 0x7d80; }
uint32_t cfold_make_nan_f32(uint32_t f) { return (f & 0x80400000) | 0x7fb00000; }
uint64_t cfold_make_nan_f64(uint64_t d) { return (d & 0x8008000000000000ull) | 0x7ff6000000000000ull; }

} // namespace cfold_llvm
