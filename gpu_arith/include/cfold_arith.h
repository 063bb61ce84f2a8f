// GPU arithmetic model: add, multiply and fused multiply-add, each rounded once from the exact result.
//
// The exact products and the multiplications of fp16 and fp32 differ between the shader-IR and the
// LLVM-side instance of the model; they are declared in cfold_instance.h.
#ifndef VESK_GPU_ARITH_CFOLD_ARITH_H
#define VESK_GPU_ARITH_CFOLD_ARITH_H

#include "cfold_format.h"

// Modes 0 to 5.
uint32_t cfold_add_f16(uint32_t a, uint32_t b, cfold_rounding_mode mode, cfold_nan_payload payload);
uint32_t cfold_add_f32(uint32_t a, uint32_t b, cfold_rounding_mode mode, cfold_nan_payload payload);
uint64_t cfold_add_f64(uint64_t a, uint64_t b, cfold_rounding_mode mode, uint64_t payload);
uint64_t cfold_mul_f64(uint64_t a, uint64_t b, cfold_rounding_mode mode, uint64_t payload);

// The sum of two wider values rounded once to the narrower format (modes 0 to 4); the payload is given in
// the narrower format.
uint32_t cfold_add_f32_to_f16(uint32_t a, uint32_t b, cfold_rounding_mode mode, cfold_nan_payload payload);
uint32_t cfold_add_f64_to_f32(uint64_t a, uint64_t b, cfold_rounding_mode mode, cfold_nan_payload payload);

// a x b + c rounded once (modes 0 to 4). An invalid product gives the positive default NaN with the product
// payload, an invalid sum the default NaN with the sum payload.
uint32_t cfold_fma_f16(uint32_t a, uint32_t b, uint32_t c, cfold_rounding_mode mode, cfold_nan_payload productPayload,
                       cfold_nan_payload sumPayload);
uint32_t cfold_fma_f32(uint32_t a, uint32_t b, uint32_t c, cfold_rounding_mode mode, cfold_nan_payload productPayload,
                       cfold_nan_payload sumPayload);
uint64_t cfold_fma_f64(uint64_t a, uint64_t b, uint64_t c, cfold_rounding_mode mode, uint64_t productPayload,
                       uint64_t sumPayload);

#endif
