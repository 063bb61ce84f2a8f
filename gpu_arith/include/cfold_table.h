// GPU arithmetic model: the table-driven operations of the GPU (linear seeds, quadratic interpolation,
// logarithm, exponential and sine tables) on raw words. Both instances of the model share these tables;
// where an instance has an operation of its own or differs, it is declared in its namespace below.
//
// The quadratic interpolation table holds the hardware's published rows and, for the rest, rows that this
// project fitted itself (gpu_arith/gen/cfold_table_gen.cpp, with their accuracy bounds). Results read through
// a fitted row are this project's design; they can be replaced by the hardware's coefficients later.
#ifndef VESK_GPU_ARITH_CFOLD_TABLE_H
#define VESK_GPU_ARITH_CFOLD_TABLE_H

#include "cfold_format.h"

// Linear seeds: reciprocal seed 2/1.f in (1, 2], whatever the exponent; reciprocal square root seed 2/sqrt(m')
// with m' = 1.f for an odd biased exponent and 2 x 1.f for an even one (a negative input gives 0x7fd00000 when
// flag is set, else 0x7fcc0000); the cube-root seed, scale factor and integer exponent.
uint32_t cfold_frcp_approx_f32(uint32_t x);
uint32_t cfold_frsq_approx_f32(uint32_t x, bool flag);
uint32_t cfold_cbrt_table_f32(uint32_t x);
uint32_t cfold_cbrt_scale_f32(uint32_t x);
int32_t cfold_cbrt_exponent_f32(uint32_t x);

// The interpolated value of table row `row` (0..319, taken modulo the table) at the 20-bit offset x.
int32_t cfold_quad_eval(uint32_t x, unsigned row);

// Reciprocal, reciprocal square root and 2^(n / 2^24) for a fixed-point exponent n with 24 fraction bits (x is
// the operand before its conversion to n and only decides a NaN result).
uint32_t cfold_frcp_f32(uint32_t x);
uint32_t cfold_frsq_f32(uint32_t x);
uint32_t cfold_fexp_f32_op(uint32_t n, uint32_t x);

// fp16 reciprocal and reciprocal square root through the fp32 seeds.
uint32_t cfold_recip_f16(uint32_t h);
uint32_t cfold_rsqrt_f16(uint32_t h, bool flag);

// Logarithm reduction: the reciprocal r of the mantissa's table position, and -log2 r / -ln r as a whole word
// and as high and low parts (hi + lo carries far more than fp32 precision).
uint32_t cfold_flog_table_f32(uint32_t x);
uint32_t cfold_flog_table_log2_lo_f32(uint32_t x);
uint32_t cfold_flog_table_ln_f32(uint32_t x);
uint32_t cfold_flog_table_ln_hi_f32(uint32_t x);
uint32_t cfold_flog_table_ln_lo_f32(uint32_t x);

// 2^(i/16) for i = w & 15; the same scaled by 2^-64; the low parts of those values.
uint32_t cfold_fexp_table_f32(uint32_t w);
uint32_t cfold_fexp_table2_f32(uint32_t w);
uint32_t cfold_fexp_table_lo_f32(uint32_t w);

// Sine and cosine of the angle (low six bits of w, units of pi/32) for w = angle + 1.5 x 2^19 as an fp32
// word; the sinpi forms accept any finite word (cosine form: low eight bits), the low-part forms give the
// remainder of the sinpi values (the scaled one multiplied by 2^24).
uint32_t cfold_sin_lookup_f32(uint32_t w);
uint32_t cfold_cos_lookup_f32(uint32_t w);
uint32_t cfold_sinpi_lookup_f32(uint32_t w);
uint32_t cfold_cospi_lookup_f32(uint32_t w);
uint32_t cfold_sinpi_lookup_lo_f32(uint32_t w);
uint32_t cfold_sinpi_lookup_lo_scaled_f32(uint32_t w);

// Part i (0..3) of 4/pi aligned to the exponent of x, as a pair of words, for a Payne-Hanek reduction.
struct cfold_word_pair {
  uint32_t hi;
  uint32_t lo;
};
cfold_word_pair cfold_four_over_pi_part_f32(uint32_t x, unsigned i);

namespace cfold_shader_ir {

// -log2 r and its high part; a negative input gives 0x7fc00000.
uint32_t cfold_flog_table_log2_f32(uint32_t x);
uint32_t cfold_flog_table_log2_hi_f32(uint32_t x);

// 2^(n + frac/2^32) with denormal results down to 2^-149 (x only decides NaN and infinite inputs), and 2^x.
uint32_t cfold_fexp_f32(uint32_t frac, int32_t n, uint32_t x);
uint32_t cfold_exp2_f32(uint32_t x);
uint32_t cfold_fsqrt_f32(uint32_t x);
uint32_t cfold_fcbrt_f32(uint32_t x);

// fp64 reciprocal and reciprocal square root with the precision of the fp32 interpolation.
uint64_t cfold_recip_f64(uint64_t x);
uint64_t cfold_rsqrt_f64(uint64_t x);

} // namespace cfold_shader_ir

namespace cfold_llvm {

// -log2 r and its high part; a negative input gives 0x7fd80000.
uint32_t cfold_flog_table_log2_f32(uint32_t x);
uint32_t cfold_flog_table_log2_hi_f32(uint32_t x);

// The factor log2(m) / (m - 1) for the mantissa m of x reduced into [0.75, 1.5) (1/ln 2 at m = 1).
uint32_t cfold_flogd_f32(uint32_t x);

} // namespace cfold_llvm

#endif
