// GPU arithmetic model: value tests, result clamps, mantissa and exponent extraction. No rounding mode.
#ifndef VESK_GPU_ARITH_CFOLD_VALUE_H
#define VESK_GPU_ARITH_CFOLD_VALUE_H

#include "cfold_format.h"

// 1 when the value is finite, non-zero and not an integer.
int cfold_has_fraction_f16(uint32_t h);
int cfold_has_fraction_f32(uint32_t f);
int cfold_has_fraction_f64(uint64_t d);

// Clamp to [-1, 1]; a NaN gives -1.0.
uint32_t cfold_clamp_m1_1_f16(uint32_t h);
uint32_t cfold_clamp_m1_1_f32(uint32_t f);
uint64_t cfold_clamp_m1_1_f64(uint64_t d);

// Clamp to [+0, +infinity]; a NaN and every value with the sign bit set give +0.
uint32_t cfold_clamp_0_inf_f16(uint32_t h);
uint32_t cfold_clamp_0_inf_f32(uint32_t f);
uint64_t cfold_clamp_0_inf_f64(uint64_t d);

// Infinities replaced by the largest finite value of their sign; NaNs pass unchanged.
uint32_t cfold_inf_to_max_f16(uint32_t h);
uint32_t cfold_inf_to_max_f32(uint32_t f);
uint64_t cfold_inf_to_max_f64(uint64_t d);

// NaNs replaced by +0.
uint32_t cfold_nan_to_zero_f16(uint32_t h);
uint32_t cfold_nan_to_zero_f32(uint32_t f);
uint64_t cfold_nan_to_zero_f64(uint64_t d);

// The magnitude rounded half away from zero to a multiple of 2^n (n fewer fraction bits), the sign kept (a
// carry out of the magnitude is dropped); infinities and NaNs pass unchanged; n of the word width or more
// gives +0.
uint32_t cfold_round_to_bits_f32(uint32_t f, unsigned n);
uint64_t cfold_round_to_bits_f64(uint64_t d, unsigned n);

// Mantissa and exponent as the GPU's frexp instructions give them, denormals included:
//   frexpm/frexpe            value = m x 2^e, |m| in [0.5, 1)
//   frexpm_sqrt/frexpe_sqrt  value = m x 4^e, |m| in [0.25, 1)
//   frexpm_log/frexpe_log    value = m x 2^e, |m| in [0.75, 1.5)
// Zeros, infinities and NaNs give exponent 0. The mantissa of a NaN is the NaN quieted; of a zero the zero; of
// an infinity the infinity, except for the logarithm form, which gives 1.0 with the infinity's sign.
uint32_t cfold_frexpm_f32(uint32_t f);
uint64_t cfold_frexpm_f64(uint64_t d);
int32_t cfold_frexpe_f32(uint32_t f);
int32_t cfold_frexpe_f64(uint64_t d);
uint32_t cfold_frexpm_sqrt_f32(uint32_t f);
uint64_t cfold_frexpm_sqrt_f64(uint64_t d);
int32_t cfold_frexpe_sqrt_f32(uint32_t f);
int32_t cfold_frexpe_sqrt_f64(uint64_t d);
uint32_t cfold_frexpm_log_f32(uint32_t f);
uint64_t cfold_frexpm_log_f64(uint64_t d);
int32_t cfold_frexpe_log_f32(uint32_t f);
int32_t cfold_frexpe_log_f64(uint64_t d);

#endif
