// GPU arithmetic model: conversions between the float formats and to and from integers.
// Rounding operations take modes 0 to 4; round-to-odd conversions are separate operations.
#ifndef VESK_GPU_ARITH_CFOLD_CONVERT_H
#define VESK_GPU_ARITH_CFOLD_CONVERT_H

#include "cfold_format.h"

// Exact widening; a NaN keeps sign and payload and gets its quiet bit.
uint32_t cfold_f16_to_f32(uint32_t h);
uint64_t cfold_f32_to_f64(uint32_t f);

// Narrowing, rounded once from the source value; a NaN keeps its sign and top fraction bits and is quieted.
uint32_t cfold_f32_to_f16(uint32_t f, cfold_rounding_mode mode);
uint32_t cfold_f64_to_f32(uint64_t d, cfold_rounding_mode mode);
uint32_t cfold_f64_to_f16(uint64_t d, cfold_rounding_mode mode);

// Rounding to an integral value of the same format; a NaN is quieted, zero results keep the input's sign.
uint32_t cfold_round_f16(uint32_t h, cfold_rounding_mode mode);
uint32_t cfold_round_f32(uint32_t f, cfold_rounding_mode mode);
uint64_t cfold_round_f64(uint64_t d, cfold_rounding_mode mode);

// Float to integer, saturating; a NaN gives 0, and every negative input gives 0 for the unsigned forms.
// The 16-bit results come in 32-bit words (the signed one sign-extended).
int32_t cfold_f16_to_s16(uint32_t h, cfold_rounding_mode mode);
int32_t cfold_f32_to_s32(uint32_t f, cfold_rounding_mode mode);
int64_t cfold_f64_to_s64(uint64_t d, cfold_rounding_mode mode);
uint32_t cfold_f16_to_u16(uint32_t h, cfold_rounding_mode mode);
uint32_t cfold_f32_to_u32(uint32_t f, cfold_rounding_mode mode);
uint64_t cfold_f64_to_u64(uint64_t d, cfold_rounding_mode mode);

// Integer to float, rounded once; zero gives +0, fp16 overflows by the mode.
uint32_t cfold_u32_to_f16(uint32_t x, cfold_rounding_mode mode);
uint32_t cfold_u32_to_f32(uint32_t x, cfold_rounding_mode mode);
uint64_t cfold_u64_to_f64(uint64_t x, cfold_rounding_mode mode);
uint32_t cfold_s32_to_f16(int32_t x, cfold_rounding_mode mode);
uint32_t cfold_s32_to_f32(int32_t x, cfold_rounding_mode mode);
uint64_t cfold_s64_to_f64(int64_t x, cfold_rounding_mode mode);

#endif
