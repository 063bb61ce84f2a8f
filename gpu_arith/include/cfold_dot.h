// GPU arithmetic model: the dot-product unit and the vector prescale that comes before scaling a vector to unit
// length. None of them takes a rounding mode or a payload: the dot products round to nearest with ties to even
// and produce fixed NaNs, the prescale truncates and flushes denormal lanes to zero (the model's only flush).
//
// Lanes are passed as they come from the shader IR: a pointer to three or four input lanes, a pointer to four
// output lanes. fp16 lanes are zero-extended in their words.
#ifndef VESK_GPU_ARITH_CFOLD_DOT_H
#define VESK_GPU_ARITH_CFOLD_DOT_H

#include "cfold_format.h"

// The NaNs of an invalid dot product: a lane 0 x infinity, or infinite products of both signs.
constexpr uint32_t CFOLD_F16_DOT_INVALID_NAN = 0x7e20;
constexpr uint32_t CFOLD_F32_DOT_INVALID_NAN = 0x7fc40000;
constexpr uint32_t CFOLD_F16_DOT_MIXED_INF_NAN = 0x7e40;
constexpr uint32_t CFOLD_F32_DOT_MIXED_INF_NAN = 0x7fc80000;

// a[0] x b[0] + ... + a[3] x b[3]. Finite products are summed in fixed point on a grid two bits finer than the
// last bit of the product with the largest exponent; each term is truncated toward zero onto that grid, and the
// exact sum of the terms is rounded once. NaN operands (chosen over a0..a3 then b0..b3), invalid lanes,
// infinite products and all-zero products take the rules of the dot-product unit.
uint32_t cfold_dot4_f16(const uint32_t *a, const uint32_t *b);
uint32_t cfold_dot4_f32(const uint32_t *a, const uint32_t *b);

// The four-lane form with a fourth lane of +0 in both vectors (so all-zero products give +0).
uint32_t cfold_dot3_f16(const uint32_t *a, const uint32_t *b);
uint32_t cfold_dot3_f32(const uint32_t *a, const uint32_t *b);

// Four lanes scaled by one power of two that brings the largest magnitude into [2^31, 2^63) (fp32) or
// [2^3, 2^7) (fp16), rounding toward zero; a lane whose result is a zero or a denormal becomes a zero of its
// sign. The lanes must be finite.
void cfold_vec4_prescale_core_f16(const uint32_t *in, uint32_t *out);
void cfold_vec4_prescale_core_f32(const uint32_t *in, uint32_t *out);

// The prescale step behind two rules: a NaN lane makes all four outputs the NaN chosen over the lanes in order,
// quieted; else an infinite lane makes the output 1.0 with the sign of each infinite lane and a signed zero
// elsewhere.
void cfold_vec4_prescale_f16(const uint32_t *in, uint32_t *out);
void cfold_vec4_prescale_f32(const uint32_t *in, uint32_t *out);

// Three lanes in, four out: lanes 0 to 2 as the four-lane form, lane 3 the squared length of the scaled vector
// (its dot product with itself). Infinite lanes give their count (1.0 to 3.0) in lane 3; three zero lanes are
// returned unchanged with 1.0 in lane 3.
void cfold_vec3_prescale_f16(const uint32_t *in, uint32_t *out);
void cfold_vec3_prescale_f32(const uint32_t *in, uint32_t *out);

#endif
