// Shared machinery of the arithmetic model: format descriptions, pattern helpers, the NaN rules and the one
// rounding step that every rounding operation ends in.
#ifndef VESK_GPU_ARITH_CFOLD_CORE_H
#define VESK_GPU_ARITH_CFOLD_CORE_H

#include "cfold_format.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace cfold {

__extension__ typedef unsigned __int128 u128;

// An IEEE binary format held in the low bits of Word.
template <typename WordT, int ExpBitsV, int FracBitsV> struct Format {
  using Word = WordT;
  static constexpr int ExpBits = ExpBitsV;
  static constexpr int FracBits = FracBitsV;
  static constexpr int Bias = (1 << (ExpBits - 1)) - 1;
  static constexpr int MaxExp = (1 << ExpBits) - 1; // biased exponent of infinities and NaNs
  static constexpr Word SignBit = Word(1) << (ExpBits + FracBits);
  static constexpr Word MagMask = SignBit - 1;
  static constexpr Word FracMask = (Word(1) << FracBits) - 1;
  static constexpr Word ImplicitBit = Word(1) << FracBits;
  static constexpr Word QuietBit = Word(1) << (FracBits - 1);
  static constexpr Word Inf = Word(MaxExp) << FracBits;
  static constexpr Word MaxFinite = Inf - 1;
  static constexpr Word DefaultNan = Inf | QuietBit;
  static constexpr Word One = Word(Bias) << FracBits;
};

using F16 = Format<uint32_t, 5, 10>;
using F32 = Format<uint32_t, 8, 23>;
using F64 = Format<uint64_t, 11, 52>;

template <class F> constexpr bool signOf(typename F::Word x) { return (x & F::SignBit) != 0; }
template <class F> constexpr typename F::Word magOf(typename F::Word x) { return x & F::MagMask; }
template <class F> constexpr int expOf(typename F::Word x) { return int((x >> F::FracBits) & F::MaxExp); }
template <class F> constexpr bool isNan(typename F::Word x) { return magOf<F>(x) > F::Inf; }
template <class F> constexpr bool isInf(typename F::Word x) { return magOf<F>(x) == F::Inf; }
template <class F> constexpr bool isZero(typename F::Word x) { return magOf<F>(x) == 0; }
template <class F> constexpr bool isSpecial(typename F::Word x) { return magOf<F>(x) >= F::Inf; }
template <class F> constexpr typename F::Word signWord(bool sign) { return sign ? F::SignBit : 0; }
template <class F> constexpr typename F::Word quiet(typename F::Word x) { return x | F::QuietBit; }

// Total-order key: -NaN < -infinity < ... < -0 < +0 < ... < +infinity < +NaN.
template <class F> constexpr int64_t key(typename F::Word x) {
  int64_t mag = int64_t(magOf<F>(x));
  return signOf<F>(x) ? -mag - 1 : mag;
}

// The NaN rule for several operands: of the NaNs among a and b, the one whose quieted pattern is greatest
// in the total order, quieted; on a tie the later operand. At least one operand must be a NaN.
template <class F> constexpr typename F::Word chooseNan(typename F::Word a, typename F::Word b) {
  if (!isNan<F>(a))
    return quiet<F>(b);
  if (!isNan<F>(b))
    return quiet<F>(a);
  return key<F>(quiet<F>(a)) > key<F>(quiet<F>(b)) ? quiet<F>(a) : quiet<F>(b);
}

// The NaN of a fused multiply-add with a NaN operand: a against b (ties to b), then the winner against c
// (ties to c), quieted.
template <class F> typename F::Word fmaOperandNan(typename F::Word a, typename F::Word b, typename F::Word c) {
  if (!isNan<F>(a) && !isNan<F>(b))
    return quiet<F>(c);
  typename F::Word ab = chooseNan<F>(a, b);
  return isNan<F>(c) ? chooseNan<F>(ab, c) : ab;
}

template <class F> bool anyNan(typename F::Word a, typename F::Word b, typename F::Word c) {
  return isNan<F>(a) || isNan<F>(b) || isNan<F>(c);
}

// A NaN carried into another format keeps its sign and the top fraction bits that fit (widening shifts the
// fraction up, narrowing drops the low bits) and is quieted.
template <class From, class To> constexpr typename To::Word convertNan(typename From::Word x) {
  using ToWord = typename To::Word;
  typename From::Word frac = x & From::FracMask;
  ToWord toFrac = From::FracBits >= To::FracBits ? ToWord(frac >> (From::FracBits - To::FracBits))
                                                 : ToWord(ToWord(frac) << (To::FracBits - From::FracBits));
  return signWord<To>(signOf<From>(x)) | To::Inf | To::QuietBit | toFrac;
}

template <class From, class To> constexpr typename To::Word convertInf(typename From::Word x) {
  return signWord<To>(signOf<From>(x)) | To::Inf;
}

// The result of a rounded magnitude above the largest finite value.
template <class F> constexpr typename F::Word overflowResult(bool sign, cfold_rounding_mode mode) {
  bool toInfinity = true; // nearest modes and round to odd
  switch (mode) {
  case CFOLD_ROUND_UP: toInfinity = !sign; break;
  case CFOLD_ROUND_DOWN: toInfinity = sign; break;
  case CFOLD_ROUND_TZ: toInfinity = false; break;
  default: break;
  }
  return signWord<F>(sign) | (toInfinity ? F::Inf : F::MaxFinite);
}

inline int clz64(uint64_t x) { return __builtin_clzll(x); }
inline int clz32(uint32_t x) { return x ? __builtin_clz(x) : 32; }

// fp32 words that the table-driven and special-function operations name.
constexpr uint32_t kF32Sign = 0x80000000u;
constexpr uint32_t kF32Inf = 0x7f800000u;
constexpr uint32_t kF32One = 0x3f800000u;
constexpr uint32_t kF32Quiet = 0x400000u;

// A finite non-zero value split as sig x 2^scale, sig an integer with its leading one at FracBits for a
// normal value and below it for a denormal.
template <class F> struct Unpacked {
  uint64_t sig;
  int scale;
};

template <class F> constexpr Unpacked<F> unpack(typename F::Word x) {
  int e = expOf<F>(x);
  uint64_t frac = uint64_t(x & F::FracMask);
  if (e == 0)
    return {frac, 1 - F::Bias - F::FracBits};
  return {frac | uint64_t(F::ImplicitBit), e - F::Bias - F::FracBits};
}

// Whether the rounding of a magnitude with kept bits `kept` and discarded bits `rem` (left-aligned, so the
// top bit of rem weighs half the last kept bit) adds one to kept. Round to odd is applied by the caller.
inline bool roundsUp(uint64_t kept, uint64_t rem, bool sign, cfold_rounding_mode mode) {
  constexpr uint64_t half = uint64_t(1) << 63;
  switch (mode) {
  case CFOLD_ROUND_UP: return !sign && rem != 0;
  case CFOLD_ROUND_DOWN: return sign && rem != 0;
  case CFOLD_ROUND_TE: return rem > half || (rem == half && (kept & 1));
  case CFOLD_ROUND_TA: return rem >= half;
  default: return false; // toward zero; round to odd is finished by the caller
  }
}

// Rounds the exact value (-1)^sign x sig x 2^scale once to F in the mode: overflow by the mode's table,
// gradual underflow onto the denormal grid. sig must be non-zero; its bit 0 may hold the sticky OR of bits
// below it, as long as at least two bits below F's last kept bit are present.
template <class F> inline typename F::Word roundPack(bool sign, int scale, uint64_t sig, cfold_rounding_mode mode) {
  using Word = typename F::Word;
  int lz = clz64(sig);
  sig <<= lz;
  int biased = scale + 63 - lz + F::Bias; // biased exponent of the leading one
  if (biased >= F::MaxExp)
    return overflowResult<F>(sign, mode);
  // Bits below the last kept one: a normal result keeps FracBits + 1 bits, a denormal fewer.
  int shift = 63 - F::FracBits + (biased < 1 ? 1 - biased : 0);
  uint64_t kept, rem;
  if (shift < 64) {
    kept = sig >> shift;
    rem = sig << (64 - shift);
  } else {
    kept = 0;
    rem = shift == 64 ? sig : 1; // beyond half the smallest denormal only "non-zero" matters
  }
  if (mode == CFOLD_ROUND_STICKY)
    kept |= rem != 0;
  else
    kept += roundsUp(kept, rem, sign, mode);
  // kept carries the implicit bit of a normal result, so adding it to the exponent field minus one gives the
  // pattern, and a carry out of the significand raises the exponent (up to infinity, which is right for every
  // mode that increments). A denormal that rounds up to the implicit bit becomes the smallest normal.
  Word mag = biased >= 1 ? (Word(biased - 1) << F::FracBits) + Word(kept) : Word(kept);
  return signWord<F>(sign) | mag;
}

// Shifts right by n with every shifted-out bit ORed into bit 0.
inline uint64_t shiftRightJam(uint64_t x, int n) {
  if (n <= 0)
    return x;
  if (n >= 64)
    return x != 0;
  return (x >> n) | ((x << (64 - n)) != 0);
}

inline u128 shiftRightJam(u128 x, int n) {
  if (n <= 0)
    return x;
  if (n >= 128)
    return x != 0;
  return (x >> n) | u128((x << (128 - n)) != 0);
}

inline int clz128(u128 x) {
  uint64_t hi = uint64_t(x >> 64);
  return hi ? clz64(hi) : 64 + clz64(uint64_t(x));
}

// Reduces a 128-bit exact significand to 64 bits with a sticky bit, adjusting the scale.
inline uint64_t narrowToWord(u128 sig, int &scale) {
  int excess = 64 - clz128(sig);
  if (excess <= 0)
    return uint64_t(sig);
  scale += excess;
  return uint64_t(shiftRightJam(sig, excess));
}

// Exact zero result of a sum of opposite-signed operands: +0, or -0 when rounding down.
template <class F> constexpr typename F::Word cancelledZero(cfold_rounding_mode mode) {
  return mode == CFOLD_ROUND_DOWN ? F::SignBit : 0;
}

// The exact sum of (-1)^signA x sigA x 2^expA and (-1)^signB x sigB x 2^expB, both significands with their
// leading one at the same bit and a free bit above it: the smaller operand is aligned with a sticky bit, and the
// sum's magnitude comes back with the sign and the scale of the larger operand (zero when it cancels).
template <class Sig>
Sig sumAligned(bool signA, Sig sigA, int expA, bool signB, Sig sigB, int expB, bool &sign, int &scale) {
  bool aLarger = expA > expB || (expA == expB && sigA >= sigB);
  sign = aLarger ? signA : signB;
  scale = aLarger ? expA : expB;
  Sig sigX = aLarger ? sigA : sigB, sigY = aLarger ? sigB : sigA;
  sigY = shiftRightJam(sigY, scale - (aLarger ? expB : expA));
  return signA == signB ? sigX + sigY : sigX - sigY;
}

// Rounds (-1)^signA x sigA x 2^scaleA + (-1)^signB x sigB x 2^scaleB once to Out. Both significands must be
// non-zero and below 2^62.
template <class Out>
typename Out::Word addUnpacked(bool signA, uint64_t sigA, int scaleA, bool signB, uint64_t sigB, int scaleB,
                               cfold_rounding_mode mode) {
  // Both significands with their leading one at bit 62: a carry of the sum fits, and there are ten
  // guard bits below an fp64 significand.
  int lzA = clz64(sigA) - 1, lzB = clz64(sigB) - 1;
  sigA <<= lzA;
  sigB <<= lzB;
  bool sign;
  int scale;
  uint64_t sum = sumAligned(signA, sigA, scaleA - lzA, signB, sigB, scaleB - lzB, sign, scale);
  if (sum == 0)
    return cancelledZero<Out>(mode);
  return roundPack<Out>(sign, scale, sum, mode);
}

// Adds two finite values of In and scales the sum by 2^n, rounding once to Out. The payload is not needed
// here: infinities and NaNs are the caller's. |n| must stay far from the int limits (see clampScale).
template <class In, class Out>
typename Out::Word addFinite(typename In::Word a, typename In::Word b, cfold_rounding_mode mode, int n = 0) {
  bool signA = signOf<In>(a), signB = signOf<In>(b);
  if (isZero<In>(a) || isZero<In>(b)) {
    if (isZero<In>(a) && isZero<In>(b))
      return signA == signB ? signWord<Out>(signA) : cancelledZero<Out>(mode);
    typename In::Word x = isZero<In>(a) ? b : a;
    Unpacked<In> u = unpack<In>(x);
    return roundPack<Out>(signOf<In>(x), u.scale + n, u.sig, mode);
  }
  Unpacked<In> ua = unpack<In>(a), ub = unpack<In>(b);
  return addUnpacked<Out>(signA, ua.sig, ua.scale + n, signB, ub.sig, ub.scale + n, mode);
}

// A scale factor 2^n limited to [-limit, limit]. Callers pick a limit beyond which no result of theirs
// changes any more (every value then overflows or falls below half the smallest denormal), so the clamp is
// exact and the exponent arithmetic never comes near the int range, whatever 32-bit n a caller passes.
inline int clampScale(int32_t n, int limit) { return n < -limit ? -limit : n > limit ? limit : int(n); }

// Wide enough for every format: fp64 values and their exact products and sums span less than 2^4096.
constexpr int kScaleLimit = 4096;

// Sum of two values of In rounded once to Out with the NaN and infinity rules of the additions.
template <class In, class Out>
typename Out::Word addImpl(typename In::Word a, typename In::Word b, cfold_rounding_mode mode,
                           typename Out::Word payload) {
  if (isSpecial<In>(a) || isSpecial<In>(b)) {
    if (isNan<In>(a) || isNan<In>(b))
      return convertNan<In, Out>(chooseNan<In>(a, b));
    if (isInf<In>(a) && isInf<In>(b) && signOf<In>(a) != signOf<In>(b))
      return Out::DefaultNan | payload;
    return convertInf<In, Out>(isInf<In>(a) ? a : b);
  }
  return addFinite<In, Out>(a, b, mode);
}

// Narrowing conversion (or any conversion, for widening it is exact).
template <class From, class To> typename To::Word convertImpl(typename From::Word x, cfold_rounding_mode mode) {
  if (isSpecial<From>(x))
    return isNan<From>(x) ? convertNan<From, To>(x) : convertInf<From, To>(x);
  if (isZero<From>(x))
    return signWord<To>(signOf<From>(x));
  Unpacked<From> u = unpack<From>(x);
  return roundPack<To>(signOf<From>(x), u.scale, u.sig, mode);
}

// Exact product of two values of In in the wider format Out. signedNan gives the default NaN of 0 x infinity
// the exclusive OR of the operand signs (shader-IR instance) instead of a positive sign (LLVM-side).
template <class In, class Out>
typename Out::Word mulExact(typename In::Word a, typename In::Word b, typename Out::Word payload, bool signedNan) {
  bool sign = signOf<In>(a) != signOf<In>(b);
  if (isSpecial<In>(a) || isSpecial<In>(b)) {
    if (isNan<In>(a) || isNan<In>(b))
      return convertNan<In, Out>(chooseNan<In>(a, b));
    if (isZero<In>(a) || isZero<In>(b))
      return signWord<Out>(sign && signedNan) | Out::DefaultNan | payload;
    return signWord<Out>(sign) | Out::Inf;
  }
  if (isZero<In>(a) || isZero<In>(b))
    return signWord<Out>(sign);
  Unpacked<In> ua = unpack<In>(a), ub = unpack<In>(b);
  return roundPack<Out>(sign, ua.scale + ub.scale, ua.sig * ub.sig, CFOLD_ROUND_TZ);
}

// fp16 and fp32: the exact product in the wider format W plus the widened c, rounded once back to F.
template <class F, class W>
typename F::Word fmaThroughWider(typename F::Word a, typename F::Word b, typename F::Word c, cfold_rounding_mode mode,
                                 typename W::Word productPayload, typename F::Word sumPayload) {
  if (anyNan<F>(a, b, c))
    return fmaOperandNan<F>(a, b, c);
  if (!isSpecial<F>(a) && !isSpecial<F>(b) && !isSpecial<F>(c) && !isZero<F>(a) && !isZero<F>(b) && !isZero<F>(c)) {
    // The common case: the exact product (at most 48 bits) and c summed and rounded once, without forming the
    // wider patterns.
    Unpacked<F> ua = unpack<F>(a), ub = unpack<F>(b), uc = unpack<F>(c);
    return addUnpacked<F>(signOf<F>(a) != signOf<F>(b), ua.sig * ub.sig, ua.scale + ub.scale, signOf<F>(c), uc.sig,
                          uc.scale, mode);
  }
  typename W::Word product = mulExact<F, W>(a, b, productPayload, /*signedNan=*/false);
  if (isNan<W>(product))
    product &= ~W::SignBit;
  typename W::Word wideC = convertImpl<F, W>(c, CFOLD_ROUND_TZ);
  return addImpl<W, F>(product, wideC, mode, sumPayload);
}

// a x b + c for finite non-zero fp64 a, b and c, scaled by 2^n and rounded once: the 106-bit product and c,
// both with their leading one at bit 125, are aligned with a sticky bit and summed exactly.
inline uint64_t fmaFiniteF64(uint64_t a, uint64_t b, uint64_t c, cfold_rounding_mode mode, int n) {
  Unpacked<F64> ua = unpack<F64>(a), ub = unpack<F64>(b), uc = unpack<F64>(c);
  u128 product = u128(ua.sig) * ub.sig;
  int lzP = clz128(product) - 2, lzC = clz128(uc.sig) - 2;
  bool sign;
  int scale;
  u128 sum = sumAligned<u128>(signOf<F64>(a) != signOf<F64>(b), product << lzP, ua.scale + ub.scale - lzP,
                              signOf<F64>(c), u128(uc.sig) << lzC, uc.scale - lzC, sign, scale);
  if (sum == 0)
    return cancelledZero<F64>(mode);
  scale += n;
  uint64_t sig = narrowToWord(sum, scale);
  return roundPack<F64>(sign, scale, sig, mode);
}

// The fp64 product of two finite non-zero values, scaled by 2^n and rounded once (modes 0 to 4).
inline uint64_t mulFiniteF64(uint64_t a, uint64_t b, cfold_rounding_mode mode, int n) {
  Unpacked<F64> ua = unpack<F64>(a), ub = unpack<F64>(b);
  int scale = ua.scale + ub.scale + n;
  uint64_t sig = narrowToWord(u128(ua.sig) * ub.sig, scale);
  return roundPack<F64>(signOf<F64>(a) != signOf<F64>(b), scale, sig, mode);
}

// x x 2^n rounded once: zeros and infinities unchanged, a NaN quieted. The common case only replaces the
// exponent field.
template <class F> typename F::Word ldexpImpl(typename F::Word x, int32_t n, cfold_rounding_mode mode) {
  using Word = typename F::Word;
  int e = expOf<F>(x);
  if (e == F::MaxExp)
    return isNan<F>(x) ? quiet<F>(x) : x;
  if (e != 0) {
    int64_t biased = int64_t(e) + n;
    if (biased >= 1 && biased < F::MaxExp)
      return (x & ~(Word(F::MaxExp) << F::FracBits)) | (Word(biased) << F::FracBits);
  } else if (isZero<F>(x)) {
    return x;
  }
  Unpacked<F> u = unpack<F>(x);
  return roundPack<F>(signOf<F>(x), u.scale + clampScale(n, kScaleLimit), u.sig, mode);
}

// ---- the host's fp32 unit as a fast path of rounding to nearest even ----
//
// For finite operands an fp32 sum, an fp32 product formed exactly in fp64, and an fp32 fused multiply-add are
// single roundings of the exact result, which IEEE 754 defines bit for bit; roundPack computes the same bits in
// CFOLD_ROUND_TE. The host's SSE unit computes them too, as long as its floating-point environment is the default
// one: round to nearest even, denormals neither flushed nor read as zero, every exception masked. The common
// cases of the fp32 operations may take the host's instruction when that holds, and take the integer path
// otherwise (other modes, NaN and infinity operands, an application that changed the environment). Reading the
// environment costs about as much as an integer-path operation, so a caller reads it once for a run of
// operations.

inline bool hostRoundsToNearestEven() {
#if defined(__x86_64__)
  constexpr uint32_t kDefaultControl = 0x1f80; // the six exceptions masked, round to nearest, no FTZ or DAZ
  return (_mm_getcsr() & ~uint32_t{0x3f}) == kDefaultControl; // the six sticky flags may be set
#else
  return false;
#endif
}

inline float hostF32(uint32_t w) {
  float f;
  std::memcpy(&f, &w, sizeof f);
  return f;
}

inline uint32_t hostBits(float f) {
  uint32_t w;
  std::memcpy(&w, &f, sizeof w);
  return w;
}

// The host operations keep their exception semantics, so none of them is moved ahead of the environment check.
#pragma float_control(push)
#pragma float_control(except, on)
inline uint32_t hostAddF32(uint32_t a, uint32_t b) { return hostBits(hostF32(a) + hostF32(b)); }
inline uint32_t hostMulF32(uint32_t a, uint32_t b) {
  return hostBits(float(double(hostF32(a)) * double(hostF32(b)))); // the fp64 product is exact
}
inline uint32_t hostFmaF32(uint32_t a, uint32_t b, uint32_t c) {
  return hostBits(std::fma(hostF32(a), hostF32(b), hostF32(c)));
}
#pragma float_control(pop)

// The host's rounded result r of an exact value v, scaled by 2^n, when that is the single rounding of v x 2^n:
// r and the scaled r both normal with a biased exponent of at least 2, so that v itself lay in the normal range
// and scaling moves it along the same relative grid. False when only the integer path can tell.
inline bool hostScaledF32(uint32_t r, int32_t n, uint32_t &out) {
  int e = expOf<F32>(r);
  if (n < -F32::MaxExp || n > F32::MaxExp || e < 2 || e >= F32::MaxExp || e + n < 2 || e + n >= F32::MaxExp)
    return false;
  out = (r & ~(uint32_t(F32::MaxExp) << F32::FracBits)) | uint32_t(e + n) << F32::FracBits;
  return true;
}

} // namespace cfold

#endif
