// Exponent scaling and the scaled arithmetic. Every scaled operation forms its exact result and scales it
// before the one rounding; 128-bit integers hold the exact fp64 products and sums, so no intermediate result
// is ever rounded.
#include "cfold_scale.h"
#include "cfold_arith.h"
#include "cfold_core.h"

using namespace cfold;

namespace {

// The scale beyond which no fp16 or fp32 scaled result changes: exact products and sums of fp16 values lie
// within [2^-48, 2^33], of fp32 values within [2^-298, 2^257].
constexpr int kHalfScaleLimit = 72;
constexpr int kSingleScaleLimit = 512;

template <class F> constexpr int scaleLimit() {
  return F::FracBits == F16::FracBits   ? kHalfScaleLimit
         : F::FracBits == F32::FracBits ? kSingleScaleLimit
                                        : kScaleLimit;
}

template <class F> bool finiteNonZero(typename F::Word x) { return !isSpecial<F>(x) && !isZero<F>(x); }

// The payload of a narrower format placed in the wider one, as the exact products take it.
template <class W> typename W::Word widenPayload(uint32_t payload) {
  if constexpr (W::FracBits == F32::FracBits)
    return payload << 13;
  else
    return uint64_t(payload) << 29;
}

template <class F> typename F::Word ldexpLow(typename F::Word x, int32_t n, cfold_rounding_mode mode) {
  if (n >= -16384)
    return ldexpImpl<F>(x, n, mode);
  if (isNan<F>(x))
    return quiet<F>(x);
  return (x & F::SignBit) | (isInf<F>(x) ? F::One : 0);
}

template <class F> typename F::Word ldexpExt(typename F::Word x, int32_t n, cfold_rounding_mode mode) {
  if (n < 16384)
    return ldexpLow<F>(x, n, mode);
  if (isNan<F>(x))
    return quiet<F>(x);
  return (x & F::SignBit) | (isZero<F>(x) ? F::One : F::Inf);
}

// fp16 and fp32 a x b x 2^n through the exact product in the wider format W, whose range holds every scaled
// product: only the final narrowing rounds.
template <class F, class W>
typename F::Word mulScale(typename F::Word a, typename F::Word b, int32_t n, cfold_rounding_mode mode, uint32_t payload,
                          bool signedNan) {
  int scale = clampScale(n, scaleLimit<F>());
  if (finiteNonZero<F>(a) && finiteNonZero<F>(b)) {
    Unpacked<F> ua = unpack<F>(a), ub = unpack<F>(b);
    return roundPack<F>(signOf<F>(a) != signOf<F>(b), ua.scale + ub.scale + scale, ua.sig * ub.sig, mode);
  }
  typename W::Word product = mulExact<F, W>(a, b, widenPayload<W>(payload), signedNan);
  return convertImpl<W, F>(ldexpImpl<W>(product, scale, mode), mode);
}

// (a + b) x 2^n: an infinity or a NaN operand gives the plain sum's result; finite operands are summed exactly
// and scaled before the rounding, so a sum beyond the largest finite value still comes back into range.
template <class F>
typename F::Word faddRscale(typename F::Word a, typename F::Word b, int32_t n, cfold_rounding_mode mode,
                            typename F::Word payload) {
  if (isSpecial<F>(a) || isSpecial<F>(b))
    return addImpl<F, F>(a, b, mode, payload);
  return addFinite<F, F>(a, b, mode, clampScale(n, scaleLimit<F>()));
}

// The NaN of a scaled fused multiply-add with a NaN operand: min_nan(c, min_nan(a, b)).
template <class F> typename F::Word rscaleOperandNan(typename F::Word a, typename F::Word b, typename F::Word c) {
  if (!isNan<F>(a) && !isNan<F>(b))
    return quiet<F>(c);
  typename F::Word ab = chooseNan<F>(a, b);
  return isNan<F>(c) ? chooseNan<F>(c, ab) : ab;
}

// fp16 and fp32 (a x b + c) x 2^n: the exact product and the widened c, both scaled exactly in W, are added
// and rounded once to F. An invalid product keeps the sign the instance's exact product gives its NaN.
template <class F, class W>
typename F::Word fmaRscale(typename F::Word a, typename F::Word b, typename F::Word c, int32_t n,
                           cfold_rounding_mode mode, uint32_t sumPayload, uint32_t productPayload, bool signedNan) {
  int scale = clampScale(n, scaleLimit<F>());
  if (anyNan<F>(a, b, c))
    return rscaleOperandNan<F>(a, b, c);
  if (finiteNonZero<F>(a) && finiteNonZero<F>(b) && finiteNonZero<F>(c)) {
    Unpacked<F> ua = unpack<F>(a), ub = unpack<F>(b), uc = unpack<F>(c);
    return addUnpacked<F>(signOf<F>(a) != signOf<F>(b), ua.sig * ub.sig, ua.scale + ub.scale + scale, signOf<F>(c),
                          uc.sig, uc.scale + scale, mode);
  }
  typename W::Word product = mulExact<F, W>(a, b, widenPayload<W>(productPayload), signedNan);
  typename W::Word wideC = convertImpl<F, W>(c, CFOLD_ROUND_TZ);
  return addImpl<W, F>(ldexpImpl<W>(product, scale, mode), ldexpImpl<W>(wideC, scale, mode), mode,
                       typename F::Word(sumPayload));
}

uint64_t fmaRscaleF64(uint64_t a, uint64_t b, uint64_t c, int32_t n, cfold_rounding_mode mode, uint64_t sumPayload,
                      uint64_t productPayload) {
  if (anyNan<F64>(a, b, c))
    return rscaleOperandNan<F64>(a, b, c);
  int scale = clampScale(n, kScaleLimit);
  if (finiteNonZero<F64>(a) && finiteNonZero<F64>(b)) {
    if (isInf<F64>(c))
      return c;
    if (isZero<F64>(c)) // the exact product is the exact sum
      return mulFiniteF64(a, b, mode, scale);
    return fmaFiniteF64(a, b, c, mode, scale);
  }
  // A zero or infinite factor: the product is exact, and so is the fused multiply-add unless c is finite and
  // the product a zero, where the result is c (or a zero by the signs) and the scaling its only rounding.
  uint64_t r = cfold_fma_f64(a, b, c, mode, productPayload, sumPayload);
  return ldexpImpl<F64>(r, n, mode);
}

} // namespace

uint32_t cfold_ldexp_f16(uint32_t h, int32_t n, cfold_rounding_mode mode) { return ldexpImpl<F16>(h, n, mode); }
uint32_t cfold_ldexp_f32(uint32_t f, int32_t n, cfold_rounding_mode mode) { return ldexpImpl<F32>(f, n, mode); }
uint64_t cfold_ldexp_f64(uint64_t d, int32_t n, cfold_rounding_mode mode) { return ldexpImpl<F64>(d, n, mode); }
uint32_t cfold_ldexp_low_f16(uint32_t h, int32_t n, cfold_rounding_mode mode) { return ldexpLow<F16>(h, n, mode); }
uint32_t cfold_ldexp_low_f32(uint32_t f, int32_t n, cfold_rounding_mode mode) { return ldexpLow<F32>(f, n, mode); }
uint64_t cfold_ldexp_low_f64(uint64_t d, int32_t n, cfold_rounding_mode mode) { return ldexpLow<F64>(d, n, mode); }
uint32_t cfold_ldexp_ext_f16(uint32_t h, int32_t n, cfold_rounding_mode mode) { return ldexpExt<F16>(h, n, mode); }
uint32_t cfold_ldexp_ext_f32(uint32_t f, int32_t n, cfold_rounding_mode mode) { return ldexpExt<F32>(f, n, mode); }
uint64_t cfold_ldexp_ext_f64(uint64_t d, int32_t n, cfold_rounding_mode mode) { return ldexpExt<F64>(d, n, mode); }

namespace cfold_shader_ir {

uint32_t cfold_mul_scale_f16(uint32_t a, uint32_t b, int32_t n, cfold_rounding_mode mode, cfold_nan_payload payload) {
  return mulScale<F16, F32>(a, b, n, mode, payload, /*signedNan=*/true);
}
uint32_t cfold_mul_scale_f32(uint32_t a, uint32_t b, int32_t n, cfold_rounding_mode mode, cfold_nan_payload payload) {
  return mulScale<F32, F64>(a, b, n, mode, payload, /*signedNan=*/true);
}
uint64_t cfold_mul_scale_f64(uint64_t a, uint64_t b, int32_t n, cfold_rounding_mode mode, uint64_t payload) {
  if (!finiteNonZero<F64>(a) || !finiteNonZero<F64>(b))
    return cfold_mul_f64(a, b, mode, payload); // scaling changes no zero, infinity or NaN
  return mulFiniteF64(a, b, mode, clampScale(n, kScaleLimit));
}

uint32_t cfold_fadd_rscale_f16(uint32_t a, uint32_t b, int32_t n, cfold_rounding_mode mode, cfold_nan_payload payload) {
  return faddRscale<F16>(a, b, n, mode, payload & 0xffff);
}
uint32_t cfold_fadd_rscale_f32(uint32_t a, uint32_t b, int32_t n, cfold_rounding_mode mode, cfold_nan_payload payload) {
  return faddRscale<F32>(a, b, n, mode, payload);
}
uint64_t cfold_fadd_rscale_f64(uint64_t a, uint64_t b, int32_t n, cfold_rounding_mode mode, uint64_t payload) {
  return faddRscale<F64>(a, b, n, mode, payload);
}

uint32_t cfold_fma_rscale_f16(uint32_t a, uint32_t b, uint32_t c, int32_t n, cfold_rounding_mode mode,
                              cfold_nan_payload payload) {
  return fmaRscale<F16, F32>(a, b, c, n, mode, payload & 0xffff, payload, /*signedNan=*/true);
}
uint32_t cfold_fma_rscale_f32(uint32_t a, uint32_t b, uint32_t c, int32_t n, cfold_rounding_mode mode,
                              cfold_nan_payload payload) {
  return fmaRscale<F32, F64>(a, b, c, n, mode, payload, payload, /*signedNan=*/true);
}
uint64_t cfold_fma_rscale_f64(uint64_t a, uint64_t b, uint64_t c, int32_t n, cfold_rounding_mode mode,
                              uint64_t payload) {
  return fmaRscaleF64(a, b, c, n, mode, payload, payload);
}

} // namespace cfold_shader_ir

namespace cfold_llvm {

uint32_t cfold_mul_scale_f16(uint32_t a, uint32_t b, int32_t n, cfold_rounding_mode mode, cfold_nan_payload payload) {
  return mulScale<F16, F32>(a, b, n, mode, payload, /*signedNan=*/false);
}
uint32_t cfold_mul_scale_f32(uint32_t a, uint32_t b, int32_t n, cfold_rounding_mode mode, cfold_nan_payload payload) {
  return mulScale<F32, F64>(a, b, n, mode, payload, /*signedNan=*/false);
}
uint32_t cfold_fma_rscale_f16(uint32_t a, uint32_t b, uint32_t c, int32_t n, cfold_rounding_mode mode,
                              cfold_nan_payload sumPayload, cfold_nan_payload productPayload) {
  return fmaRscale<F16, F32>(a, b, c, n, mode, sumPayload & 0xffff, productPayload, /*signedNan=*/false);
}
uint32_t cfold_fma_rscale_f32(uint32_t a, uint32_t b, uint32_t c, int32_t n, cfold_rounding_mode mode,
                              cfold_nan_payload sumPayload, cfold_nan_payload productPayload) {
  return fmaRscale<F32, F64>(a, b, c, n, mode, sumPayload, productPayload, /*signedNan=*/false);
}
uint64_t cfold_fma_rscale_f64(uint64_t a, uint64_t b, uint64_t c, int32_t n, cfold_rounding_mode mode,
                              uint64_t sumPayload, uint64_t productPayload) {
  return fmaRscaleF64(a, b, c, n, mode, sumPayload, productPayload);
}

} // namespace cfold_llvm
