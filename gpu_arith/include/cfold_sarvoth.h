/* GPU arithmetic model: the folding entry points that libvesk.so exports (version LIBVESK_1.0).
 *
 * Each takes and returns a raw fp32 word. The fast forms take a flag: 0 computes the GPU's instruction
 * sequence, any other value the single instruction of the GPUs whose instruction set has one. The forms
 * without a flag compute the sequence. */
#ifndef VESK_GPU_ARITH_CFOLD_SARVOTH_H
#define VESK_GPU_ARITH_CFOLD_SARVOTH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t cfold_sarvoth_recip_f32(uint32_t x);
uint32_t cfold_sarvoth_recip_fast_f32(uint32_t x, uint32_t flag);
uint32_t cfold_sarvoth_rsqrt_f32(uint32_t x);
uint32_t cfold_sarvoth_rsqrt_fast_f32(uint32_t x, uint32_t flag);
uint32_t cfold_sarvoth_exp2_fast_f32(uint32_t x, uint32_t flag);
uint32_t cfold_sarvoth_log2_fast_f32(uint32_t x, uint32_t flag);

#ifdef __cplusplus
}
#endif

#endif
