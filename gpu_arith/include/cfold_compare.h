// GPU arithmetic model: comparisons and NaN selection.
#ifndef VESK_GPU_ARITH_CFOLD_COMPARE_H
#define VESK_GPU_ARITH_CFOLD_COMPARE_H

#include "cfold_format.h"

// Ordered comparisons: 0 when either operand is a NaN; +0 and -0 are equal.
int cfold_cmp_eq_f16(uint32_t a, uint32_t b);
int cfold_cmp_eq_f32(uint32_t a, uint32_t b);
int cfold_cmp_eq_f64(uint64_t a, uint64_t b);
int cfold_cmp_lt_f16(uint32_t a, uint32_t b);
int cfold_cmp_lt_f32(uint32_t a, uint32_t b);
int cfold_cmp_lt_f64(uint64_t a, uint64_t b);
int cfold_cmp_le_f16(uint32_t a, uint32_t b);
int cfold_cmp_le_f32(uint32_t a, uint32_t b);
int cfold_cmp_le_f64(uint64_t a, uint64_t b);

// 1 when key(a) <= key(b) in the IEEE total order of the patterns
// (-NaN < -infinity < ... < -0 < +0 < ... < +infinity < +NaN).
int cfold_total_le_f16(uint32_t a, uint32_t b);
int cfold_total_le_f32(uint32_t a, uint32_t b);
int cfold_total_le_f64(uint64_t a, uint64_t b);

// 1 when both patterns are NaNs or the patterns are identical (+0 and -0 differ). The fp16 form compares the
// whole words, so both must be zero-extended.
int cfold_same_or_nan_f16(uint32_t a, uint32_t b);
int cfold_same_or_nan_f32(uint32_t a, uint32_t b);
int cfold_same_or_nan_f64(uint64_t a, uint64_t b);

// Class 0 to 17 of the ratio of the magnitudes of a and b: 2 per binade of the ratio plus a step from the
// top five significand bits; above 16 gives 16, below 0 gives 17.
int cfold_ratio_class_f32(uint32_t a, uint32_t b);

#endif
