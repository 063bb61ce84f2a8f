// GPU arithmetic model: the operation variants that instruction modifiers select, built on the basic
// operations: negated and fp16 frexp forms, zero-wins fused multiply-adds, products that keep their first
// operand for 0 x infinity, an add-and-scale that skips a non-finite second operand, round to odd, cube-map face
// selection, the prescaled square-accumulate family and a saturating integer add.
//
// Modes 0 to 4 where an operation takes one. The cube face selection and the prescaled square-accumulate differ
// between the two instances of the model and are declared in their namespaces.
#ifndef VESK_GPU_ARITH_CFOLD_VARIANT_H
#define VESK_GPU_ARITH_CFOLD_VARIANT_H

#include "cfold_format.h"

// Negated exponents of the frexp forms: 0 for zeros, infinities and NaNs.
int32_t cfold_frexpe_neg_f32(uint32_t f);
int32_t cfold_frexpe_sqrt_neg_f32(uint32_t f);
int32_t cfold_frexpe_neg_f64(uint64_t d);
int32_t cfold_frexpe_sqrt_neg_f64(uint64_t d);

// fp16 mantissas: the fp32 form of the widened value, narrowed toward zero.
uint32_t cfold_frexpm_f16(uint32_t h);
uint32_t cfold_frexpm_sqrt_f16(uint32_t h);
uint32_t cfold_frexpm_log_f16(uint32_t h);

// fp16 exponents: the fp32 form of the widened value, truncated to 16 bits.
int16_t cfold_frexpe_f16_to_f32(uint32_t h);
int16_t cfold_frexpe_neg_f16_to_f32(uint32_t h);
int16_t cfold_frexpe_sqrt_f16_to_f32(uint32_t h);
int16_t cfold_frexpe_sqrt_neg_f16_to_f32(uint32_t h);
int16_t cfold_frexpe_log_f16_to_f32(uint32_t h);

// Zero-wins fused multiply-adds: a zero factor makes the product a zero of the sign a XOR b, even against an
// infinity or a NaN, and the result that zero plus c; two NaN factors give a + c; anything else is the plain
// (scaled) fused multiply-add. The payload of the unscaled forms serves both the product and the sum.
uint32_t cfold_fma_zero_wins_f32(uint32_t a, uint32_t b, uint32_t c, cfold_rounding_mode mode,
                                 cfold_nan_payload payload);
uint64_t cfold_fma_zero_wins_f64(uint64_t a, uint64_t b, uint64_t c, cfold_rounding_mode mode, uint64_t payload);
uint32_t cfold_fma_rscale_zero_wins_f32(uint32_t a, uint32_t b, uint32_t c, int32_t n, cfold_rounding_mode mode,
                                        cfold_nan_payload sumPayload, cfold_nan_payload productPayload);
uint64_t cfold_fma_rscale_zero_wins_f64(uint64_t a, uint64_t b, uint64_t c, int32_t n, cfold_rounding_mode mode,
                                        uint64_t sumPayload, uint64_t productPayload);

// Products whose 0 x infinity (either order, any signs) returns a unchanged; otherwise the (scaled) product.
uint32_t cfold_mul_zero_inf_f32(uint32_t a, uint32_t b, cfold_rounding_mode mode, cfold_nan_payload payload);
uint64_t cfold_mul_zero_inf_f64(uint64_t a, uint64_t b, cfold_rounding_mode mode, uint64_t payload);
uint32_t cfold_mul_scale_zero_inf_f32(uint32_t a, uint32_t b, int32_t n, cfold_rounding_mode mode,
                                      cfold_nan_payload payload);
uint64_t cfold_mul_scale_zero_inf_f64(uint64_t a, uint64_t b, int32_t n, cfold_rounding_mode mode, uint64_t payload);

// (a + b) x 2^n, or a x 2^n alone when b is a zero, an infinity or a NaN.
uint32_t cfold_fadd_rscale_skip_f32(uint32_t a, uint32_t b, int32_t n, cfold_rounding_mode mode,
                                    cfold_nan_payload payload);
uint64_t cfold_fadd_rscale_skip_f64(uint64_t a, uint64_t b, int32_t n, cfold_rounding_mode mode, uint64_t payload);

// Round to odd from the results rounded up (U) and down (D): U when they agree, +0 for an exact zero (D -0,
// U +0), else the one nearer zero with its last bit set. Unlike mode 5, a result at or beyond 2^(emax+1) gives
// the largest finite value rather than an infinity.
uint32_t cfold_fma_f32_sticky(uint32_t a, uint32_t b, uint32_t c, cfold_nan_payload payload);
uint64_t cfold_fma_f64_sticky(uint64_t a, uint64_t b, uint64_t c, uint64_t productPayload, uint64_t sumPayload);
uint32_t cfold_add_f32_sticky(uint32_t a, uint32_t b, cfold_nan_payload payload);
uint64_t cfold_add_f64_sticky(uint64_t a, uint64_t b, uint64_t payload);
uint32_t cfold_s32_to_f32_sticky(int32_t x);
uint64_t cfold_s64_to_f64_sticky(int64_t x);
uint32_t cfold_u32_to_f32_sticky(uint32_t x);
uint64_t cfold_u64_to_f64_sticky(uint64_t x);
uint32_t cfold_f64_to_f32_sticky(uint64_t d);

// The texture coordinate a cube face code selects (its top three bits): sign changes of a or b by face.
uint32_t cfold_cube_select_s_f32(uint32_t a, uint32_t b, uint32_t code);
uint32_t cfold_cube_select_t_f32(uint32_t a, uint32_t b, uint32_t code);

// The signed 32-bit sum clamped to [INT32_MIN, INT32_MAX].
int32_t cfold_add_sat_s32(int32_t a, int32_t b);

// Scale exponent of the prescaled square-accumulate for a special operand (an all-ones exponent field).
constexpr int32_t CFOLD_PRESCALE_SPECIAL_EXPONENT = -16385;

namespace cfold_shader_ir {

// Cube-map face of (x, y, z): x when its magnitude exceeds both others, else y when its magnitude exceeds z's,
// else z (so a tie never prefers x over z or y over z). Stores that magnitude and returns
// (NOT frexpe(magnitude) & 0xffff) | face << 29, face 0/1 for x, 2/3 for y, 4/5 for z, odd for a negative
// component. Magnitudes compare as unsigned patterns, so a NaN counts as the largest.
uint32_t cfold_cube_face_f32(uint32_t x, uint32_t y, uint32_t z, uint32_t *maxMagnitude);

// The prescaled square-accumulate with a packed scale code in place of the scale: code = M | special << 4, M the
// largest top four exponent bits of a, b and d, special set when one of them has an all-ones exponent field.
uint32_t cfold_prescaled_square_add_f32(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t *code, int *exact);
uint64_t cfold_prescaled_square_add_f64(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint32_t *code, int *exact);

// The scale exponent a code stands for: -16385 when special, else (10 - M) x 16 (x 128 for fp64).
int32_t cfold_prescale_exponent(uint32_t code);
int32_t cfold_prescale_exponent_f64(uint32_t code);

// x scaled by the code's exponent in mode 3; a special code gives a NaN quieted, +-1.0 for +-infinity and a
// signed zero for every finite x.
uint32_t cfold_prescale_apply_f32(uint32_t x, uint32_t code);
uint64_t cfold_prescale_apply_f64(uint64_t x, uint32_t code);

} // namespace cfold_shader_ir

namespace cfold_llvm {

// As the shader-IR form, but magnitudes compare as floats, so a NaN never wins.
uint32_t cfold_cube_face_f32(uint32_t x, uint32_t y, uint32_t z, uint32_t *maxMagnitude);

// Prescaled square-accumulate a' x a' + c in mode 3: s = (10 - M) x 16 with M the largest top four exponent bits
// of a, b and d (s = -16385 when one of them has an all-ones exponent field) is stored through scale;
// a' = ldexp_low(a, s) toward zero, flushed to +0 below the smallest normal; exact tells whether c survives
// scaling by 2^k, truncation to an integral value and scaling back, k = 2 x (149 - s).
uint32_t cfold_prescaled_square_add_f32(uint32_t a, uint32_t b, uint32_t c, uint32_t d, int32_t *scale, int *exact);
// fp64: s = (10 - M) x 128 from the top four bits of the 11-bit exponents, k = 2 x (1075 - s).
uint64_t cfold_prescaled_square_add_f64(uint64_t a, uint64_t b, uint64_t c, uint64_t d, int32_t *scale, int *exact);
// Two fp16 lanes a' x a' + e and b' x b' + f (lane 0 in the low half of the result): s = 17 - 4M with M the
// largest top three exponent bits of a, b, c and d, k = 2 x (24 - s); s is stored in both halves of *scale and
// exact holds for e and f together.
uint32_t cfold_prescaled_square_add_f16(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f,
                                        uint32_t *scale, int *exact);

// Undoing a prescale: ldexp_low in mode 3 of one value, or of two fp16 lanes by the scales in the halves of
// a packed scale word; and an fp16 sum (mode 3, payload 0x240) in the low half beside the scaling of x in the
// high half.
uint32_t cfold_prescale_unscale_f32(uint32_t x, int32_t scale);
uint64_t cfold_prescale_unscale_f64(uint64_t x, int32_t scale);
uint32_t cfold_prescale_unscale_f16x2(uint32_t lanes, uint32_t scales);
uint32_t cfold_prescale_add_unscale_f16(uint32_t a, uint32_t b, uint32_t x, int32_t scale);

} // namespace cfold_llvm

#endif
