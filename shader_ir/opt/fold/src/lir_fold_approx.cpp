// Folders of the GPU's approximate operations: e^x and 10^x through the exponential step, the special-function
// unit's 2^x, log2 and square root, the two-step pow, the fast reciprocal square root and the clamped table
// reciprocal; and of the screen-space derivative (zero for a constant) and the vec3 and vec4 prescales. Every lane
// goes through the GPU arithmetic model, so a folded value is the GPU's approximation, not the true function.
#include "cfold.h"
#include "lir_fold_internal.h"
#include "lir_gpu.h"

using namespace lir_fold;
using namespace cfold_shader_ir;

namespace {

constexpr cfold_rounding_mode kNearest = CFOLD_ROUND_TE;
constexpr uint32_t kUnitPowSetup = 23, kUnitClampedRecip = 26, kUnitPowStep = 32;
constexpr uint64_t kLog2E = 0x41f71547652b82feull;  // log2(e) x 2^32
constexpr uint64_t kLog2Ten = 0x420a934f0979a371ull; // log2(10) x 2^32

// The unit's function on lane 0 of two four-lane vectors, modifier 3; lane 0 of the output.
uint32_t unit(uint32_t code, uint32_t a, uint32_t b = 0) {
  uint32_t in0[4] = {a, 0, 0, 0}, in1[4] = {b, 0, 0, 0}, out[4] = {0, 0, 0, 0};
  cfold_shader_ir::cfold_eval_special_function(int32_t(code), in0, in1, out, kNearest);
  return out[0];
}

// B^x: x log2 B in 32.32 fixed point (rounded to an integral value, converted with saturation), then the
// exponential step.
uint32_t power(uint32_t x, uint64_t log2B) {
  uint64_t t = cfold_mul_f64(cfold_f32_to_f64(x), log2B, kNearest, 0);
  uint64_t n = uint64_t(cfold_f64_to_s64(cfold_round_f64(t, kNearest), kNearest));
  return cfold_fexp_f32(uint32_t(n), int32_t(uint32_t(n >> 32)), x);
}

uint32_t powLane(uint32_t x, uint32_t y) {
  uint32_t in0[4] = {x, 0, 0, 0}, in1[4] = {y, 0, 0, 0}, record[4] = {0, 0, 0, 0};
  cfold_shader_ir::cfold_eval_special_function(int32_t(kUnitPowSetup), in0, in1, record, kNearest);
  uint64_t p = uint64_t(record[2]) * record[3];
  uint32_t step[4] = {uint32_t(p), uint32_t(p >> 32), 0, 0}, out[4] = {0, 0, 0, 0};
  cfold_shader_ir::cfold_eval_special_function(int32_t(kUnitPowStep), record, step, out, kNearest);
  return out[0];
}

// fp32 lanes only: fp16 and fp64 nodes (the exponential step and the unit compute on fp32 words) stay.
template <typename Op> lir_node *fp32Lanes(lir_context *context, lir_node *node, uint32_t operands, Op op) {
  lir_lanes s = lir_lanes_of(node->type);
  const uint8_t *a = components(node, 0, s.total());
  const uint8_t *b = operands == 2 ? components(node, 1, s.total()) : a;
  if (!shapeOk(s) || s.width != lir_width_32 || !a || !b)
    return node;
  uint8_t out[kMaxBytes];
  for (uint32_t i = 0; i < s.count; ++i)
    lir_lane_store(out, 4, i, op(uint32_t(lir_lane_load(a, 4, i)), uint32_t(lir_lane_load(b, 4, i))));
  return buildLanes(context, node, s.width, s.count, out);
}

lir_node *prescale(lir_context *context, lir_node *node, uint32_t inputs) {
  lir_lanes s = lir_lanes_of(node->type);
  const uint8_t *a = components(node, 0, inputs * s.bytes);
  if ((s.width != lir_width_16 && s.width != lir_width_32) || s.count != 4 || !a ||
      lir_type_width_class(lir_node_get_operand(node, 0)->type) != s.width)
    return node;
  uint32_t in[4] = {0, 0, 0, 0}, result[4];
  for (uint32_t i = 0; i < inputs; ++i)
    in[i] = uint32_t(lir_lane_load(a, s.bytes, i));
  if (s.width == lir_width_16)
    (inputs == 3 ? cfold_vec3_prescale_f16 : cfold_vec4_prescale_f16)(in, result);
  else
    (inputs == 3 ? cfold_vec3_prescale_f32 : cfold_vec4_prescale_f32)(in, result);
  uint8_t out[16];
  for (uint32_t i = 0; i < 4; ++i)
    lir_lane_store(out, s.bytes, i, result[i]);
  return buildLanes(context, node, s.width, 4, out);
}

} // namespace

lir_node *lir_fold_exp(lir_context *c, lir_node *n) {
  return fp32Lanes(c, n, 1, [](uint32_t x, uint32_t) { return power(x, kLog2E); });
}
lir_node *lir_fold_exp10(lir_context *c, lir_node *n) {
  return fp32Lanes(c, n, 1, [](uint32_t x, uint32_t) { return power(x, kLog2Ten); });
}
lir_node *lir_fold_special_function(lir_context *c, lir_node *n, uint32_t code) {
  return fp32Lanes(c, n, 1, [code](uint32_t x, uint32_t) { return unit(code, x); });
}
lir_node *lir_fold_pow(lir_context *c, lir_node *n) { return fp32Lanes(c, n, 2, powLane); }

// fp32 by the fast reciprocal square root (the single-instruction form when the target has feature 44), fp64 by
// the model's table; fp16 stays.
lir_node *lir_fold_rsqrt(lir_context *context, lir_node *node) {
  lir_lanes s = lir_lanes_of(node->type);
  const uint8_t *a = components(node, 0, s.total());
  if (!shapeOk(s) || (s.width != lir_width_32 && s.width != lir_width_64) || !a)
    return node;
  const lir_shader_desc *desc = context->shader_desc;
  uint8_t out[kMaxBytes];
  for (uint32_t i = 0; i < s.count; ++i) {
    uint64_t x = lir_lane_load(a, s.bytes, i), r;
    if (s.width == lir_width_32) {
      uint32_t flag = desc && desc->options &&
                      lir_gpu_has_feature(desc->options->gpu_id, LIR_GPU_FEATURE_FAST_RECIP_VARIANT);
      r = cfold_sarvoth_rsqrt_fast_f32(uint32_t(x), flag);
    } else {
      r = cfold_rsqrt_f64(x);
    }
    lir_lane_store(out, s.bytes, i, r);
  }
  return buildLanes(context, node, s.width, s.count, out);
}

// The table reciprocal of operand 0 clamped to [-|operand 1|, |operand 1|], computed in fp32: fp16 operands widen
// exactly and the result rounds back; fp64 operands round to fp32 and the result widens exactly.
lir_node *lir_fold_recip_clamped(lir_context *context, lir_node *node) {
  lir_lanes s = lir_lanes_of(node->type);
  const uint8_t *a = components(node, 0, s.total()), *b = components(node, 1, s.total());
  if (!shapeOk(s) || !isFloatWidth(s.width) || !a || !b)
    return node;
  uint8_t out[kMaxBytes];
  for (uint32_t i = 0; i < s.count; ++i) {
    uint64_t x = lir_lane_load(a, s.bytes, i), y = lir_lane_load(b, s.bytes, i), r;
    if (s.width == lir_width_16)
      r = cfold_f32_to_f16(unit(kUnitClampedRecip, cfold_f16_to_f32(uint32_t(x)), cfold_f16_to_f32(uint32_t(y))),
                           kNearest);
    else if (s.width == lir_width_32)
      r = unit(kUnitClampedRecip, uint32_t(x), uint32_t(y));
    else
      r = cfold_f32_to_f64(unit(kUnitClampedRecip, cfold_f64_to_f32(x, kNearest), cfold_f64_to_f32(y, kNearest)));
    lir_lane_store(out, s.bytes, i, r);
  }
  return buildLanes(context, node, s.width, s.count, out);
}

// The derivative of a constant: every lane zero, at the node's own width.
lir_node *lir_fold_derivative(lir_context *context, lir_node *node) {
  lir_lanes s = lir_lanes_of(node->type);
  if (!shapeOk(s))
    return node;
  uint8_t out[kMaxBytes] = {};
  return buildLanes(context, node, s.width, s.count, out);
}

// Four fp16 or fp32 lanes from the model's prescale of operand lanes 0 to 2 (vec3) or 0 to 3 (vec4); a node of
// another format or count stays.
lir_node *lir_fold_vec3_prescale(lir_context *c, lir_node *n) { return prescale(c, n, 3); }
lir_node *lir_fold_vec4_prescale(lir_context *c, lir_node *n) { return prescale(c, n, 4); }
