// Special functions: reciprocal (FRECIP), e and ten to the power x (FEXP, FEXP10), 2^x, log2 and square root
// (EXP2, LOG2, SQRT: the special-function unit's functions whose codes the opcode table gives), reciprocal square
// root (RSQRT), the clamped table reciprocal (FRECIP_CLAMPED) and the two-step pow (POW).
//
// Their results come from the arithmetic model's table-driven units: the exponential step, the fast reciprocal and
// reciprocal square root, the fp16 and fp64 table reciprocals and the special-function unit. A lane format that an
// opcode has no computation for (fp16 lanes of FEXP, EXP2, LOG2, POW, RSQRT and SQRT, fp64 lanes of FEXP, FEXP10,
// EXP2, LOG2, POW and SQRT, fp16 lanes of FEXP10, 8-bit lanes of every one) is declined: the run stops unfinished
// or the client evaluates the node, so that no made-up value reaches a trip count. A node of no lanes is evaluated
// without writing anything.
#include "cfold.h"
#include "lir_eval.h"
#include "lir_gpu.h"

using namespace cfold_shader_ir;

namespace lir_eval {

namespace {

constexpr cfold_rounding_mode kNearest = CFOLD_ROUND_TE;

// The special-function unit on one fp32 lane: the lane in word 0 of the first vector, b in word 0 of the second.
uint32_t unitLane(int32_t code, uint32_t a, uint32_t b = 0) {
  uint32_t in0[4] = {a, 0, 0, 0}, in1[4] = {b, 0, 0, 0}, out[4] = {0, 0, 0, 0};
  cfold_eval_special_function(code, in0, in1, out, kNearest); // fixed codes and mode: never fails
  return out[0];
}

// B^x through the model's exponential step: x log2 B as a 32.32 fixed-point exponent, rounded to an integral
// value and converted with saturation (an exponent beyond the 64-bit range gives +inf or 0 in the step).
uint32_t powerOfLane(uint32_t x, uint64_t log2BTimes2p32) {
  uint64_t p = cfold_mul_f64(cfold_f32_to_f64(x), log2BTimes2p32, kNearest, 1);
  uint64_t k = static_cast<uint64_t>(cfold_f64_to_s64(cfold_round_f64(p, kNearest), kNearest));
  return cfold_fexp_f32(static_cast<uint32_t>(k), static_cast<int32_t>(static_cast<uint32_t>(k >> 32)), x);
}

// POW: the pow setup, then its step on the unsigned product of the record's words 2 and 3.
uint32_t powLane(uint32_t x, uint32_t y) {
  uint32_t in0[4] = {x, 0, 0, 0}, in1[4] = {y, 0, 0, 0}, record[4] = {0, 0, 0, 0};
  cfold_eval_special_function(kUnitPowSetup, in0, in1, record, kNearest);
  uint64_t product = static_cast<uint64_t>(record[2]) * record[3];
  uint32_t step[4] = {static_cast<uint32_t>(product), static_cast<uint32_t>(product >> 32), 0, 0}, out[4] = {0, 0, 0, 0};
  cfold_eval_special_function(kUnitPowStep, record, step, out, kNearest);
  return out[0];
}

bool hasFastRecipVariant(const lir_context *context) {
  const lir_shader_desc *desc = context ? context->shader_desc : nullptr;
  return desc && desc->options && lir_gpu_has_feature(desc->options->gpu_id, LIR_GPU_FEATURE_FAST_RECIP_VARIANT);
}

constexpr uint64_t kLog2E = 0x41f71547652b82feull;  // log2(e) x 2^32
constexpr uint64_t kLog2Ten = 0x420a934f0979a371ull; // log2(10) x 2^32

} // namespace

// EXP2, LOG2 and SQRT: one lane at a time through the special-function unit; the selector is the function's code.
lir_node *evalUnitFunction(lir_context *, lir_node *node, uint32_t code) {
  lir_lanes lanes = lir_lanes_of(node->type);
  if (lanes.count == 0)
    return node;
  const uint8_t *a = operandBytes(node, 0, lanes.total());
  if (!a || lanes.width != lir_width_32)
    return nullptr;
  uint8_t result[kMaxValueBytes];
  for (uint32_t i = 0; i < lanes.count; ++i)
    lir_lane_store(result, lanes.bytes, i,
                   unitLane(static_cast<int32_t>(code), static_cast<uint32_t>(lir_lane_load(a, 4, i))));
  return commit(node, result, lanes.total());
}

lir_node *evalSpecialFunction(lir_context *context, lir_node *node, uint32_t) {
  const lir_opcode opcode = node->opcode;
  lir_lanes lanes = lir_lanes_of(node->type);
  if (lanes.count == 0)
    return node;
  const bool twoOperands = lir_opcode_operand_count(opcode) == 2;
  const uint8_t *a = operandBytes(node, 0, lanes.total());
  const uint8_t *b = twoOperands ? operandBytes(node, 1, lanes.total()) : nullptr;
  if (!a || (twoOperands && !b))
    return nullptr;
  const bool fp16 = lanes.width == lir_width_16, fp32 = lanes.width == lir_width_32, fp64 = lanes.width == lir_width_64;
  bool served = false;
  switch (opcode) {
  case LIR_OP_FRECIP:
  case LIR_OP_FRECIP_CLAMPED: served = fp16 || fp32 || fp64; break;
  case LIR_OP_RSQRT: served = fp32 || fp64; break;
  default: served = fp32; break; // FEXP, FEXP10, POW
  }
  if (!served)
    return nullptr;
  const bool flag = (opcode == LIR_OP_FRECIP || opcode == LIR_OP_RSQRT) && fp32 && hasFastRecipVariant(context);
  uint8_t result[kMaxValueBytes];
  for (uint32_t i = 0; i < lanes.count; ++i) {
    uint64_t x = lir_lane_load(a, lanes.bytes, i), r = 0;
    uint32_t x32 = static_cast<uint32_t>(x);
    switch (opcode) {
    case LIR_OP_FRECIP:
      r = fp32 ? cfold_sarvoth_recip_fast_f32(x32, flag) : fp64 ? cfold_recip_f64(x) : cfold_recip_f16(x32);
      break;
    case LIR_OP_RSQRT: r = fp32 ? cfold_sarvoth_rsqrt_fast_f32(x32, flag) : cfold_rsqrt_f64(x); break;
    case LIR_OP_FEXP: r = powerOfLane(x32, kLog2E); break;
    case LIR_OP_FEXP10: r = powerOfLane(x32, kLog2Ten); break;
    case LIR_OP_POW: r = powLane(x32, static_cast<uint32_t>(lir_lane_load(b, lanes.bytes, i))); break;
    default: { // FRECIP_CLAMPED: through fp32
      uint64_t y = lir_lane_load(b, lanes.bytes, i);
      uint32_t a32 = fp16 ? cfold_f16_to_f32(x32) : fp64 ? cfold_f64_to_f32(x, kNearest) : x32;
      uint32_t b32 = fp16 ? cfold_f16_to_f32(static_cast<uint32_t>(y)) : fp64 ? cfold_f64_to_f32(y, kNearest)
                                                                            : static_cast<uint32_t>(y);
      uint32_t q = unitLane(kUnitClampedRecip, a32, b32);
      r = fp16 ? cfold_f32_to_f16(q, kNearest) : fp64 ? cfold_f32_to_f64(q) : q;
      break;
    }
    }
    lir_lane_store(result, lanes.bytes, i, r);
  }
  return commit(node, result, lanes.total());
}

} // namespace lir_eval
