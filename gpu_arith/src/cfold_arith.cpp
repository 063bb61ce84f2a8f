// Add, multiply and fused multiply-add, each rounded once from the exact result.
#include "cfold_arith.h"
#include "cfold_core.h"
#include "cfold_instance.h"

using namespace cfold;

// Exposes the shared templates as additions, multiplications and fused multiply-adds on bit
// patterns, one function per format. Additions go straight to addImpl. An fp16 or fp32 product is
// formed exactly in the next wider format and then rounded back by convertImpl, while an fp64
// product needs 128-bit integers. The fused forms settle NaN operands first, and the fp64 one
// reuses cfold_mul_f64 and cfold_add_f64 when zeros or infinities are involved. Payloads are ORed
// only into a NaN that an invalid operation creates, not into one passed on from an operand.
uint32_t cfold_add_f16(uint32_t a, uint32_t b, cfold_rounding_mode mode, cfold_nan_payload payload) {
  return addImpl<F16, F16>(a, b, mode, payload & 0xffff);
}

uint32_t cfold_add_f32(uint32_t a, uint32_t b, cfold_rounding_mode mode, cfold_nan_payload payload) {
  return addImpl<F32, F32>(a, b, mode, payload);
}

uint64_t cfold_add_f64(uint64_t a, uint64_t b, cfold_rounding_mode mode, uint64_t payload) {
  return addImpl<F64, F64>(a, b, mode, payload);
}

uint32_t cfold_add_f32_to_f16(uint32_t a, uint32_t b, cfold_rounding_mode mode, cfold_nan_payload payload) {
  return addImpl<F32, F16>(a, b, mode, payload & 0xffff);
}

uint32_t cfold_add_f64_to_f32(uint64_t a, uint64_t b, cfold_rounding_mode mode, cfold_nan_payload payload) {
  return addImpl<F64, F32>(a, b, mode, payload);
}

uint64_t cfold_mul_f64(uint64_t a, uint64_t b, cfold_rounding_mode mode, uint64_t payload) {
  bool sign = signOf<F64>(a) != signOf<F64>(b);
  if (isSpecial<F64>(a) || isSpecial<F64>(b)) {
    if (isNan<F64>(a) || isNan<F64>(b))
      return chooseNan<F64>(a, b);
    // With NaNs gone, one operand is infinite, so a zero here means 0 x infinity.
    if (isZero<F64>(a) || isZero<F64>(b))
      return signWord<F64>(sign) | F64::DefaultNan | payload;
    return signWord<F64>(sign) | F64::Inf;
  }
  if (isZero<F64>(a) || isZero<F64>(b))
    return signWord<F64>(sign);
  Unpacked<F64> ua = unpack<F64>(a), ub = unpack<F64>(b);
  u128 product = u128(ua.sig) * ub.sig;
  // The weight of the product's bit 0: for 1.0 x 1.0 it is -104, the product is 2^104, clz128
  // gives 23, and the leading one's exponent comes out as 0.
  int scale = ua.scale + ub.scale;
  // Round to odd gives products below 2^-1076 a zero rather than the smallest denormal.
  if (mode == CFOLD_ROUND_STICKY && scale + 127 - clz128(product) < -1076)
    return signWord<F64>(sign);
  // Dropped bits survive as a sticky bit, so roundPack still rounds only once.
  uint64_t sig = narrowToWord(product, scale);
  return roundPack<F64>(sign, scale, sig, mode);
}

uint32_t cfold_fma_f16(uint32_t a, uint32_t b, uint32_t c, cfold_rounding_mode mode, cfold_nan_payload productPayload,
                       cfold_nan_payload sumPayload) {
  // 13 is the difference in fraction widths (23 - 10), so narrowing the NaN back to fp16 returns
  // the payload to its own bits.
  return fmaThroughWider<F16, F32>(a, b, c, mode, productPayload << 13, sumPayload & 0xffff);
}

uint32_t cfold_fma_f32(uint32_t a, uint32_t b, uint32_t c, cfold_rounding_mode mode, cfold_nan_payload productPayload,
                       cfold_nan_payload sumPayload) {
  // Widened before the shift by 29 (52 - 23), or the upper payload bits would be lost.
  return fmaThroughWider<F32, F64>(a, b, c, mode, uint64_t(productPayload) << 29, sumPayload);
}

uint64_t cfold_fma_f64(uint64_t a, uint64_t b, uint64_t c, cfold_rounding_mode mode, uint64_t productPayload,
                       uint64_t sumPayload) {
  if (anyNan<F64>(a, b, c))
    return fmaOperandNan<F64>(a, b, c);
  bool productSign = signOf<F64>(a) != signOf<F64>(b);
  // Must come before any rounded product: 1e200 x 1e200 could round to +infinity and turn a sum
  // with c = -infinity into a NaN.
  if (isInf<F64>(c) && !isSpecial<F64>(a) && !isSpecial<F64>(b))
    return c;
  bool anyZero = isZero<F64>(a) || isZero<F64>(b) || isZero<F64>(c);
  bool anyInf = isInf<F64>(a) || isInf<F64>(b);
  if (anyZero || anyInf) {
    // The product is exact here unless c is the zero, in which case a x b + 0 is the rounded product.
    uint64_t product = cfold_mul_f64(a, b, mode, productPayload);
    // cfold_mul_f64 signs its 0 x infinity NaN from the operands; here that NaN has to be
    // positive.
    if (isNan<F64>(product))
      product &= ~F64::SignBit;
    // Adding c would lose the sign: a product rounded to -0 plus +0 gives +0 in most modes.
    if (isZero<F64>(product) && isZero<F64>(c) && !isZero<F64>(a) && !isZero<F64>(b))
      return signWord<F64>(productSign); // the product underflowed to zero
    return cfold_add_f64(product, c, mode, sumPayload);
  }
  return fmaFiniteF64(a, b, c, mode, 0);
}

// The multiplications whose default NaN differs between the two instances.

namespace cfold_shader_ir {

uint32_t cfold_mul_f16_to_f32(uint32_t a, uint32_t b, uint32_t payload) {
  // Two 11-bit significands give at most 22 bits, which fit fp32's 24, so nothing is rounded.
  return mulExact<F16, F32>(a, b, payload, /*signedNan=*/true);
}

uint64_t cfold_mul_f32_to_f64(uint32_t a, uint32_t b, uint64_t payload) {
  return mulExact<F32, F64>(a, b, payload, /*signedNan=*/true);
}

uint32_t cfold_mul_f16(uint32_t a, uint32_t b, cfold_rounding_mode mode, cfold_nan_payload payload) {
  // The inner call resolves to this namespace's version, which decides the NaN sign.
  return convertImpl<F32, F16>(cfold_mul_f16_to_f32(a, b, payload << 13), mode);
}

uint32_t cfold_mul_f32(uint32_t a, uint32_t b, cfold_rounding_mode mode) {
  return convertImpl<F64, F32>(cfold_mul_f32_to_f64(a, b, 0), mode);
}

} // namespace cfold_shader_ir

namespace cfold_llvm {

uint32_t cfold_mul_f16_to_f32(uint32_t a, uint32_t b, uint32_t payload) {
  // For -0 x +infinity this gives 0x7fc00000 with the payload, where the shader-IR version has the
  // sign bit set as well.
  return mulExact<F16, F32>(a, b, payload, /*signedNan=*/false);
}

uint64_t cfold_mul_f32_to_f64(uint32_t a, uint32_t b, uint64_t payload) {
  return mulExact<F32, F64>(a, b, payload, /*signedNan=*/false);
}

uint32_t cfold_mul_f16(uint32_t a, uint32_t b, cfold_rounding_mode mode, cfold_nan_payload payload) {
  return convertImpl<F32, F16>(cfold_mul_f16_to_f32(a, b, payload << 13), mode);
}

} // namespace cfold_llvm
