// GPU arithmetic model: minimum and maximum. Values are ordered by the total-order key, so -0 is below +0,
// and of two identical patterns the second operand is returned.
#ifndef VESK_GPU_ARITH_CFOLD_MINMAX_H
#define VESK_GPU_ARITH_CFOLD_MINMAX_H

#include "cfold_format.h"

// NaN-propagating: a NaN operand gives that NaN quieted; of two NaNs the greater once quieted (ties: b).
uint32_t cfold_min_nan_f16(uint32_t a, uint32_t b);
uint32_t cfold_min_nan_f32(uint32_t a, uint32_t b);
uint64_t cfold_min_nan_f64(uint64_t a, uint64_t b);
uint32_t cfold_max_nan_f16(uint32_t a, uint32_t b);
uint32_t cfold_max_nan_f32(uint32_t a, uint32_t b);
uint64_t cfold_max_nan_f64(uint64_t a, uint64_t b);

// NaN-ignoring: one NaN gives the other operand unchanged; two NaNs as the propagating forms.
uint32_t cfold_min_f16(uint32_t a, uint32_t b);
uint32_t cfold_min_f32(uint32_t a, uint32_t b);
uint64_t cfold_min_f64(uint64_t a, uint64_t b);
uint32_t cfold_max_f16(uint32_t a, uint32_t b);
uint32_t cfold_max_f32(uint32_t a, uint32_t b);
uint64_t cfold_max_f64(uint64_t a, uint64_t b);

#endif
