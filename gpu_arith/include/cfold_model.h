// GPU arithmetic model: the math-library models. Each replays, step by step with the model's bit-exact operations,
// the GPU's instruction sequence of one built-in math function, so that a folded call has the bits the GPU's
// sequence computes, not the mathematically exact ones.
//
// Both instances carry the models (one source, one instantiation each); they differ where their operations do
// (the sign of an invalid product's NaN, the scaled products, the logarithm table's NaN for a negative input) and
// in the pow result's final step.
#ifndef VESK_GPU_ARITH_CFOLD_MODEL_H
#define VESK_GPU_ARITH_CFOLD_MODEL_H

#include "cfold_format.h"

// The models of one instance. `gles` selects the GLES form of sine and cosine.
#define CFOLD_MODEL_DECLARATIONS                                                                                      \
  uint32_t cfold_model_sin_f32(uint32_t a, bool gles);                                                                \
  uint32_t cfold_model_cos_f32(uint32_t a, bool gles);                                                                \
  uint32_t cfold_model_sincospi_body(uint32_t a, bool sine);                                                          \
  uint32_t cfold_model_sinpi_f32(uint32_t a);                                                                         \
  uint32_t cfold_model_cospi_f32(uint32_t a);                                                                         \
  uint32_t cfold_model_half_exp2_f32(uint32_t a);                                                                     \
  uint32_t cfold_model_half_exp_f32(uint32_t a);                                                                      \
  uint32_t cfold_model_exp_fast_f32(uint32_t a);                                                                      \
  uint32_t cfold_model_exp2_f32(uint32_t a);                                                                          \
  uint32_t cfold_model_log_fast_f32(uint32_t a);                                                                      \
  uint32_t cfold_model_half_log_f32(uint32_t a);                                                                      \
  uint32_t cfold_model_half_log2_f32(uint32_t a);                                                                     \
  uint32_t cfold_model_half_rsqrt_f32(uint32_t a);                                                                    \
  uint32_t cfold_model_half_sqrt_f32(uint32_t a);                                                                     \
  uint32_t cfold_model_sqrt_f32(uint32_t a);                                                                          \
  uint32_t cfold_model_rsqrt_f16(uint32_t h);                                                                         \
  uint32_t cfold_model_sqrt_f16(uint32_t h);                                                                          \
  uint32_t cfold_model_recip_f16(uint32_t h);                                                                         \
  uint32_t cfold_model_cbrt_f32(uint32_t a);                                                                          \
  uint32_t cfold_model_atan_body(uint32_t a, int32_t scale);                                                          \
  uint32_t cfold_model_atan_f32(uint32_t a);                                                                          \
  uint32_t cfold_model_acos_f32(uint32_t a);                                                                          \
  uint32_t cfold_model_atan2_body(uint32_t y, uint32_t x, int32_t scale);                                             \
  uint32_t cfold_model_atan2_f32(uint32_t y, uint32_t x);                                                             \
  uint32_t cfold_model_asin_f32(uint32_t a);                                                                          \
  uint32_t cfold_model_pow_body(uint32_t x, uint32_t y, bool pow);                                                    \
  uint32_t cfold_model_pow_f32(uint32_t x, uint32_t y);                                                               \
  uint32_t cfold_model_powr_f32(uint32_t x, uint32_t y);                                                              \
  /* The fp64 reciprocal, reciprocal square root and square root have no model: false, *result untouched. */        \
  bool cfold_model_recip_f64(uint64_t x, uint64_t *result);                                                           \
  bool cfold_model_rsqrt_f64(uint64_t x, uint64_t *result);                                                           \
  bool cfold_model_sqrt_f64(uint64_t x, uint64_t *result);

// Shared by both instances: the atan2 reference (fp16 tangent K[i] in the high half, a signed scale exponent in
// the low half) and its arctangent T[i]; the pow and powr special cases (mode 0 pow, 1 pown's table, which is
// pow's, 2 powr) as an action word: the result itself, or 0x7fa00000 (keep the computed |x|^y) or 0xffa00000
// (negate it); and (a & 0x7fffffff) | (b & 0x80000000).
uint32_t cfold_atan2_prepare_f32(uint32_t y, uint32_t x);
uint32_t cfold_atan2_special_f32(uint32_t y, uint32_t x);
uint32_t cfold_pow_special_f32(int mode, uint32_t x, uint32_t y);
uint32_t cfold_model_copysign_f32(uint32_t a, uint32_t b);

namespace cfold_shader_ir {
CFOLD_MODEL_DECLARATIONS
// The computed r under the action w: a keeping code gives (r + its offset) with w's sign (a NaN r not quieted).
uint32_t cfold_pow_apply_f32(uint32_t r, uint32_t w);
} // namespace cfold_shader_ir

namespace cfold_llvm {
CFOLD_MODEL_DECLARATIONS
// As the shader-IR form, but a NaN r under a keeping code is quieted; infToMax turns an infinite w into the largest
// finite value of its sign, nanToZero turns a NaN w (and a NaN r under a keeping code) into +0.
uint32_t cfold_pow_apply_f32(uint32_t r, uint32_t w, bool infToMax, bool nanToZero);
} // namespace cfold_llvm

#undef CFOLD_MODEL_DECLARATIONS

#endif
