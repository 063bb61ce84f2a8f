// GPU arithmetic model, shader-IR instance: the special-function unit.
//
// The unit works on four-lane fp32 vectors. Some functions finish in one operation; others are protocols: a setup
// operation classifies the operands and returns a record {next step, value, word 2, word 3}, the shader forms a
// few products with ordinary instructions, and an iteration step (FLUT_IT2) finishes the result. A next step of 0
// means the record's value is final.
//
// Rounding modes are those of cfold_format.h (0 up, 1 down, 2 toward zero, 3 nearest even).
#ifndef VESK_GPU_ARITH_CFOLD_SFU_H
#define VESK_GPU_ARITH_CFOLD_SFU_H

#include "cfold_format.h"

#include <cstddef>

namespace cfold_shader_ir {

// Status of cfold_eval_special_function. A failed call leaves the output vector untouched.
enum cfold_special_status : int {
  CFOLD_SPECIAL_OK = 0,
  CFOLD_SPECIAL_BAD_MODIFIER = 1,           // a modifier above 3
  CFOLD_SPECIAL_UNKNOWN_CODE = 2,           // a function code outside -10..36 or without a function
  CFOLD_SPECIAL_UNKNOWN_STEP = 3,           // an unknown FLUT_IT2 step (code 32)
  CFOLD_SPECIAL_UNKNOWN_STEP_PRODUCT = 4,   // an unknown FLUT_IT2 step with product (code -10)
};

// The unit's message for a failed call, one line with its line end, for the caller's log.
struct cfold_special_message {
  char text[96];
};

// Evaluates function `code` on the vectors in0 and in1 into out (four words each; they may overlap) with the
// rounding mode `modifier` (0..3). Returns a cfold_special_status; on failure `message` (when not null) receives
// the unit's message text.
int cfold_eval_special_function(int32_t code, const uint32_t *in0, const uint32_t *in1, uint32_t *out,
                                uint32_t modifier, cfold_special_message *message = nullptr);

// A setup record: {next step, value, word 2, word 3}.
struct cfold_special_record {
  uint32_t w[4];
};

// atan2 (y, x) in radians or half turns: the octant and the reciprocal of the larger magnitude times the smaller,
// finished by the arctangent step on that ratio.
cfold_special_record cfold_atan2_setup_f32(uint32_t y, uint32_t x);
cfold_special_record cfold_atan2pi_setup_f32(uint32_t y, uint32_t x);
// The arctangent step: s = 8..23 (bit 4 half turns, bit 0 negate, bits 1-2 the octant), t the ratio in [0, 1].
uint32_t cfold_atan_step_f32(uint32_t s, uint32_t t);

// Division a / b: operands rescaled by one power of two and the divisor's reciprocal; the fix-up rounds the
// shader's quotient estimate q to the correctly rounded quotient in the mode.
cfold_special_record cfold_div_setup_f32(uint32_t a, uint32_t b);
uint32_t cfold_div_fixup_f32(uint32_t mode, uint32_t q, uint32_t a, uint32_t b);

// Square root: the estimate of the table, and the fix-up that rounds it in the mode.
cfold_special_record cfold_sqrt_setup_f32(uint32_t x);
uint32_t cfold_sqrt_fixup_f32(uint32_t mode, uint32_t x, uint32_t s);

// pow, powr and pown: special cases, else y log2 |x| as the product of words 2 and 3, finished by the pow step
// (2^u or 2^-u, negated for an odd power of a negative x; steps 43-46 for y = 2, 0.5, -1, -0.5).
cfold_special_record cfold_pow_setup_f32(uint32_t x, uint32_t y);
cfold_special_record cfold_powr_setup_f32(uint32_t x, uint32_t y);
cfold_special_record cfold_pown_setup_f32(int32_t n, uint32_t x);
cfold_special_record cfold_pow_log_step_f32(bool odd, uint32_t absX, uint32_t y);
// hi:lo holds u with 61 fraction bits (as the product of the record's words 2 and 3).
uint32_t cfold_pow_step_f32(uint32_t s, uint32_t v, uint32_t lo, uint32_t hi);

// log2 |x| for a finite non-zero x as a signed fixed-point number with 55 fraction bits, and log2 x in fp32.
int64_t cfold_log2_fixed_f32(uint32_t x);
uint32_t cfold_log2_f32(uint32_t x);

// The angle x in quarter turns with 62 fraction bits (the top two bits the quadrant) as {low word, high word};
// {x, 0} for an infinity, a NaN or |x| < 2^-12.
struct cfold_reduced_angle {
  uint32_t lo;
  uint32_t hi;
};
cfold_reduced_angle cfold_trig_reduce_f32(uint32_t x);
// Sine and cosine of a reduced angle; sin (f pi/2) for the 62-bit fraction f in hi:lo (hi below 2^30).
uint32_t cfold_sin_reduced_f32(uint32_t lo, uint32_t hi);
uint32_t cfold_cos_reduced_f32(uint32_t lo, uint32_t hi);
uint32_t cfold_trig_poly_f32(uint32_t lo, uint32_t hi);
uint32_t cfold_sinpi_f32(uint32_t x);
uint32_t cfold_cospi_f32(uint32_t x);

// IEEE fp32 division a / b rounded to nearest even (the default NaN 0x7fc00000 for 0/0 and infinity/infinity).
uint32_t cfold_div_f32(uint32_t a, uint32_t b);

} // namespace cfold_shader_ir

#endif
