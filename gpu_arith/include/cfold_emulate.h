// GPU arithmetic model, LLVM-side instance: an emulator of the GPU instructions that the folded instruction
// sequences use, and the sequences themselves (reciprocal, reciprocal square root, 2^x and log2 x).
//
// The emulator names instructions by the back end's machine opcode numbers and modifiers by the indices of the
// back end's modifier table. Both are this emulator's own constants: only its own sequences call it.
#ifndef VESK_GPU_ARITH_CFOLD_EMULATE_H
#define VESK_GPU_ARITH_CFOLD_EMULATE_H

#include "cfold_format.h"

#include <cstdint>

namespace cfold_llvm {

// Machine opcodes the emulator knows. Any other opcode executes as ADD_FRCP_APPROX_f32.
enum cfold_opcode : uint32_t {
  CFOLD_OP_FMA_S32_TO_F32_R = 227,
  CFOLD_OP_FMA_ISUB_I32_RR = 326,
  CFOLD_OP_ADD_FLOGD_F32_R = 337,
  CFOLD_OP_ADD_FLOG_TABLE_F32_R = 373,
  CFOLD_OP_FMA_FMA_F32_RRR = 391,
  CFOLD_OP_FMA_FMUL_F32_RR = 474,
  CFOLD_OP_FMA_FMAX_F32_RR = 523,
  CFOLD_OP_FMA_FREXPM_F32_R = 531,
  CFOLD_OP_FMA_ARSHIFT_I32_RR = 556,
  CFOLD_OP_FMA_FMA_RSCALE_F32_RRRR = 650,
  CFOLD_OP_ADD_FADD_RSCALE_F32_RRR = 661,
  CFOLD_OP_FMA_FADD_LSCALE_F32_RR = 703,
  CFOLD_OP_ADD_FRCP_APPROX_F32_R = 707,
  CFOLD_OP_FMA_FREXPE_F32_R = 724,
  CFOLD_OP_ADD_FEXP_F32_RR = 749,
  CFOLD_OP_FMA_FADD_F32_RR = 822,
  CFOLD_OP_ADD_F32_TO_S32_R = 828,
  CFOLD_OP_ADD_FRSQ_F32_R = 831,
  CFOLD_OP_ADD_FEXP_TABLE_U4_R = 837,
  CFOLD_OP_ADD_FRCP_F32_R = 853,
  CFOLD_OP_ADD_FADD_F32_RR = 951,
  CFOLD_OP_ADD_FRSQ_APPROX_F32_R = 962,
};

// Modifier codes the emulator gives a meaning (0 = none).
enum cfold_modifier : uint16_t {
  CFOLD_MOD_NONE = 0,
  CFOLD_MOD_LOG2 = 61,        // ADD_FLOG_TABLE_f32: -log2 of the factor
  CFOLD_MOD_LOG_FORM = 110,   // FREXPM/FREXPE: mantissa in [0.75, 1.5) and its exponent
  CFOLD_MOD_ZERO_WINS = 115,  // FMA_FMA_RSCALE_f32: a zero factor wins
  CFOLD_MOD_MAX_NAN = 116,    // FMA_FMAX_f32: NaN-propagating maximum
  CFOLD_MOD_NEGATE = 120,     // FMA_FREXPE_f32: negated exponent
  CFOLD_MOD_TABLE = 138,      // ADD_FLOG_TABLE_f32: the default form
  CFOLD_MOD_SQRT_FORM = 161,  // FREXPM/FREXPE: square-root form
};

// One instruction: operands in source order, unused ones 0. The emulator reads only the opcode and the operands;
// the sequences store each result through `result`.
struct cfold_instruction {
  uint32_t opcode;
  uint32_t operandCount;
  uint32_t *result;
  uint32_t operands[4];
};

// The instruction's result. Only m1 counts, except for FMA_FREXPE_f32, which reads {m1, m2} as a set.
uint32_t cfold_emulate(const cfold_instruction &instr, uint16_t m1, uint16_t m2);

// Whether two triples of modifier codes hold the same codes in any order, 0 being an empty slot.
bool cfold_modifier_equal(const uint16_t a[3], const uint16_t b[3]);

// The sequence bodies: flag 0 runs the GPU's instruction sequence, flag 1 the single instruction.
uint32_t cfold_sarvoth_recip_fast_impl(uint32_t x, bool flag);
uint32_t cfold_sarvoth_recip_impl(uint32_t x);
uint32_t cfold_sarvoth_rsqrt_fast_impl(uint32_t x, bool flag);
uint32_t cfold_sarvoth_rsqrt_impl(uint32_t x);
uint32_t cfold_sarvoth_exp2_fast_impl(uint32_t x, bool flag);
uint32_t cfold_sarvoth_log2_fast_impl(uint32_t x, bool flag);

} // namespace cfold_llvm

#endif
