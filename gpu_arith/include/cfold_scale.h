// GPU arithmetic model: multiplication by 2^n and the scaled arithmetic, whose result is multiplied by 2^n
// before its one rounding. Modes 0 to 4. Every 32-bit n is accepted, INT32_MIN and INT32_MAX included: a huge
// n gives the result of an overflow or an underflow, never a wrapped-around one.
//
// The scaled operations differ between the two instances of the model (see cfold_instance.h): the shader-IR
// instance passes one payload word to both an invalid product and an invalid sum, the LLVM-side fused forms
// take a sum payload and a product payload, and the default NaN of an invalid fp16 or fp32 scaled product has
// the sign that the instance's exact product gives it (the exclusive OR of the operand signs in the shader-IR
// instance, positive on the LLVM side).
#ifndef VESK_GPU_ARITH_CFOLD_SCALE_H
#define VESK_GPU_ARITH_CFOLD_SCALE_H

#include "cfold_format.h"

// value x 2^n rounded once; zeros and infinities are returned unchanged, a NaN quieted.
uint32_t cfold_ldexp_f16(uint32_t h, int32_t n, cfold_rounding_mode mode);
uint32_t cfold_ldexp_f32(uint32_t f, int32_t n, cfold_rounding_mode mode);
uint64_t cfold_ldexp_f64(uint64_t d, int32_t n, cfold_rounding_mode mode);

// As ldexp, except for n below -16384: a NaN is quieted, an infinity gives 1.0 with its sign and every finite
// value a zero of its sign.
uint32_t cfold_ldexp_low_f16(uint32_t h, int32_t n, cfold_rounding_mode mode);
uint32_t cfold_ldexp_low_f32(uint32_t f, int32_t n, cfold_rounding_mode mode);
uint64_t cfold_ldexp_low_f64(uint64_t d, int32_t n, cfold_rounding_mode mode);

// As the low form, except for n of 16384 and above: a NaN is quieted, a zero gives 1.0 with its sign and every
// other value an infinity of its sign.
uint32_t cfold_ldexp_ext_f16(uint32_t h, int32_t n, cfold_rounding_mode mode);
uint32_t cfold_ldexp_ext_f32(uint32_t f, int32_t n, cfold_rounding_mode mode);
uint64_t cfold_ldexp_ext_f64(uint64_t d, int32_t n, cfold_rounding_mode mode);

// Scaled operations: a x b x 2^n, (a + b) x 2^n and (a x b + c) x 2^n, each rounded once. fp16 scales by at
// most 2^+-72 and fp32 by at most 2^+-512, which no result can tell from a larger scale. The fused forms
// resolve NaN operands as min_nan(c, min_nan(a, b)): the NaN of a and b chosen by the total order (ties: b),
// then that one against c, a tie going to the NaN of a or b.
namespace cfold_shader_ir {

uint32_t cfold_mul_scale_f16(uint32_t a, uint32_t b, int32_t n, cfold_rounding_mode mode, cfold_nan_payload payload);
uint32_t cfold_mul_scale_f32(uint32_t a, uint32_t b, int32_t n, cfold_rounding_mode mode, cfold_nan_payload payload);
uint64_t cfold_mul_scale_f64(uint64_t a, uint64_t b, int32_t n, cfold_rounding_mode mode, uint64_t payload);

uint32_t cfold_fadd_rscale_f16(uint32_t a, uint32_t b, int32_t n, cfold_rounding_mode mode, cfold_nan_payload payload);
uint32_t cfold_fadd_rscale_f32(uint32_t a, uint32_t b, int32_t n, cfold_rounding_mode mode, cfold_nan_payload payload);
uint64_t cfold_fadd_rscale_f64(uint64_t a, uint64_t b, int32_t n, cfold_rounding_mode mode, uint64_t payload);

// One payload for an invalid product and an invalid sum.
uint32_t cfold_fma_rscale_f16(uint32_t a, uint32_t b, uint32_t c, int32_t n, cfold_rounding_mode mode,
                              cfold_nan_payload payload);
uint32_t cfold_fma_rscale_f32(uint32_t a, uint32_t b, uint32_t c, int32_t n, cfold_rounding_mode mode,
                              cfold_nan_payload payload);
uint64_t cfold_fma_rscale_f64(uint64_t a, uint64_t b, uint64_t c, int32_t n, cfold_rounding_mode mode,
                              uint64_t payload);

} // namespace cfold_shader_ir

namespace cfold_llvm {

uint32_t cfold_mul_scale_f16(uint32_t a, uint32_t b, int32_t n, cfold_rounding_mode mode, cfold_nan_payload payload);
uint32_t cfold_mul_scale_f32(uint32_t a, uint32_t b, int32_t n, cfold_rounding_mode mode, cfold_nan_payload payload);

// The scaled fp64 product and the scaled sums are the same in both instances.
using cfold_shader_ir::cfold_fadd_rscale_f16;
using cfold_shader_ir::cfold_fadd_rscale_f32;
using cfold_shader_ir::cfold_fadd_rscale_f64;
using cfold_shader_ir::cfold_mul_scale_f64;

// An invalid sum takes sumPayload, an invalid product productPayload.
uint32_t cfold_fma_rscale_f16(uint32_t a, uint32_t b, uint32_t c, int32_t n, cfold_rounding_mode mode,
                              cfold_nan_payload sumPayload, cfold_nan_payload productPayload);
uint32_t cfold_fma_rscale_f32(uint32_t a, uint32_t b, uint32_t c, int32_t n, cfold_rounding_mode mode,
                              cfold_nan_payload sumPayload, cfold_nan_payload productPayload);
uint64_t cfold_fma_rscale_f64(uint64_t a, uint64_t b, uint64_t c, int32_t n, cfold_rounding_mode mode,
                              uint64_t sumPayload, uint64_t productPayload);

} // namespace cfold_llvm

#endif
