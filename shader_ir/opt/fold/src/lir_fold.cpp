// The constant-folding dispatcher: the operand test, the folder of every opcode from the opcode table, the result
// builder, and the folds the dispatcher makes itself (the multiply in which a zero wins, the reciprocal, the signed
// clamp and the dot product).
#include <type_traits>

#include "cfold.h"
#include "lir_fold_internal.h"
#include "lir_gpu.h"

using namespace lir_fold;
using namespace cfold_shader_ir;

namespace {

using Folder = lir_node *(*)(lir_context *, lir_node *, uint32_t selector);

// A table entry for a folder of two arguments, or of three whose third is the row's selector.
template <auto F> constexpr Folder entry() {
  if constexpr (std::is_invocable_v<decltype(F), lir_context *, lir_node *, uint32_t>)
    return [](lir_context *c, lir_node *n, uint32_t selector) { return F(c, n, selector); };
  else
    return [](lir_context *c, lir_node *n, uint32_t) { return F(c, n); };
}

struct Row {
  Folder fold;
  uint32_t selector;
};

constexpr Row kFolders[LIR_OPCODE_COUNT] = {
#define LIR_OPCODE(NUMBER, NAME, OPERANDS, EVALUATOR, FOLDER, SELECTOR, CLASSES) {entry<lir_fold_##FOLDER>(), SELECTOR},
#include "lir_opcodes.def"
#undef LIR_OPCODE
};

// Opcodes after the last one with a folder stay as they are (and the table is never indexed past its end).
constexpr lir_opcode kFirstUnfolded = LIR_OP_UMUL_WIDEN + 1;

bool allOperandsConstant(const lir_node *node) {
  for (uint32_t slot = 0, n = lir_node_num_operands(node); slot < n; ++slot) {
    const lir_node *operand = lir_node_get_operand(node, slot);
    if (!operand || operand->opcode != LIR_OP_CONSTANT)
      return false;
  }
  return true;
}

bool isZero(uint32_t width, uint64_t x) { return (x & ~signBit(width)) == 0; }

bool isInf(uint32_t width, uint64_t x) {
  uint64_t magnitude = x & ~signBit(width);
  return width == lir_width_16 ? magnitude == 0x7c00u
         : width == lir_width_32 ? magnitude == 0x7f800000u
                                 : magnitude == 0x7ff0000000000000ull;
}

} // namespace

lir_node *lir_fold::buildLanes(lir_context *context, const lir_node *node, uint32_t width, uint32_t count,
                               const uint8_t *lanes) {
  switch (width) {
  case lir_width_8:
    return lir_build_const_bytes(context, node->block, node->type, count, lanes);
  case lir_width_16: {
    uint16_t values[kMaxLanes];
    memcpy(values, lanes, count * 2);
    return lir_build_const_u16(context, node->block, node->type, count, values);
  }
  case lir_width_32: {
    uint32_t values[kMaxLanes];
    memcpy(values, lanes, count * 4);
    return lir_build_const_u32(context, node->block, node->type, count, values);
  }
  default: {
    uint64_t values[kMaxLanes];
    memcpy(values, lanes, count * 8);
    return lir_build_const_u64(context, node->block, node->type, count, values);
  }
  }
}

lir_node *lir_fold_node(lir_context *context, lir_node *node) {
  if (!allOperandsConstant(node) || node->opcode >= kFirstUnfolded)
    return node;
  const Row &row = kFolders[node->opcode];
  return row.fold(context, node, row.selector);
}

lir_node *lir_fold_keep(lir_context *, lir_node *node) { return node; }
lir_node *lir_fold_fail(lir_context *, lir_node *) { return nullptr; }

// A float multiply in which a zero factor wins over a NaN and an infinity, keeping its own sign against a NaN and
// taking the exclusive or of the signs against an infinity.
lir_node *lir_fold_fmul_zero_wins(lir_context *context, lir_node *node) {
  lir_lanes s = lir_lanes_of(node->type);
  const uint8_t *a = components(node, 0, s.total()), *b = components(node, 1, s.total());
  if (!shapeOk(s) || !isFloatWidth(s.width) || !a || !b)
    return node;
  uint8_t out[kMaxBytes];
  uint64_t sign = signBit(s.width);
  for (uint32_t i = 0; i < s.count; ++i) {
    uint64_t x = lir_lane_load(a, s.bytes, i), y = lir_lane_load(b, s.bytes, i), r;
    if (lir_lane_is_nan(s.width, x) && isZero(s.width, y))
      r = y;
    else if (isZero(s.width, x) && lir_lane_is_nan(s.width, y))
      r = x;
    else if (isInf(s.width, x) && isZero(s.width, y))
      r = y ^ (x & sign);
    else if (isZero(s.width, x) && isInf(s.width, y))
      r = x ^ (y & sign);
    else if (s.width == lir_width_16)
      r = cfold_mul_f16(uint32_t(x), uint32_t(y), CFOLD_ROUND_TE, 0);
    else if (s.width == lir_width_32)
      r = cfold_f64_to_f32(cfold_shader_ir::cfold_mul_f32_to_f64(uint32_t(x), uint32_t(y), 0), CFOLD_ROUND_TE);
    else
      r = cfold_mul_f64(x, y, CFOLD_ROUND_TE, 0);
    lir_lane_store(out, s.bytes, i, r);
  }
  return buildLanes(context, node, s.width, s.count, out);
}

// The GPU's reciprocal: fp16 and fp64 by the model's tables, fp32 by its fast reciprocal, in the single-instruction
// form when the target has feature 44.
lir_node *lir_fold_recip(lir_context *context, lir_node *node) {
  lir_lanes s = lir_lanes_of(node->type);
  const uint8_t *a = components(node, 0, s.total());
  if (!shapeOk(s) || !isFloatWidth(s.width) || !a)
    return node;
  const lir_shader_desc *desc = context->shader_desc;
  uint32_t flag = desc && desc->options &&
                  lir_gpu_has_feature(desc->options->gpu_id, LIR_GPU_FEATURE_FAST_RECIP_VARIANT);
  uint8_t out[kMaxBytes];
  for (uint32_t i = 0; i < s.count; ++i) {
    uint64_t x = lir_lane_load(a, s.bytes, i);
    uint64_t r = s.width == lir_width_16   ? cfold_recip_f16(uint32_t(x))
                 : s.width == lir_width_32 ? cfold_sarvoth_recip_fast_f32(uint32_t(x), flag)
                                           : cfold_recip_f64(x);
    lir_lane_store(out, s.bytes, i, r);
  }
  return buildLanes(context, node, s.width, s.count, out);
}

// Operand 0 clamped signed between operand 1 (low) and operand 2 (high): min(x, hi) when x is above lo, else lo.
// 16-, 32- and 64-bit lanes.
lir_node *lir_fold_clamp_signed(lir_context *context, lir_node *node) {
  lir_lanes s = lir_lanes_of(node->type);
  const uint8_t *x = components(node, 0, s.total()), *lo = components(node, 1, s.total());
  const uint8_t *hi = components(node, 2, s.total());
  if (!shapeOk(s) || s.width == lir_width_8 || !x || !lo || !hi)
    return node;
  uint8_t out[kMaxBytes];
  for (uint32_t i = 0; i < s.count; ++i) {
    int64_t v = lir_lane_sign_extend(lir_lane_load(x, s.bytes, i), s.bits()),
            l = lir_lane_sign_extend(lir_lane_load(lo, s.bytes, i), s.bits());
    int64_t h = lir_lane_sign_extend(lir_lane_load(hi, s.bytes, i), s.bits());
    lir_lane_store(out, s.bytes, i, uint64_t(v > l ? (v < h ? v : h) : l));
  }
  return buildLanes(context, node, s.width, s.count, out);
}

// The dot product of operands 0 and 1 over operand 0's count, every product and every partial sum rounded to
// nearest, from +0: one fp16 or fp32 component.
lir_node *lir_fold_dot(lir_context *context, lir_node *node) {
  lir_lanes s = lir_lanes_of(node->type);
  if ((s.width != lir_width_16 && s.width != lir_width_32) || s.count != 1)
    return node;
  lir_lanes op = operandShape(node, 0);
  if (op.width != s.width || op.count > kMaxLanes)
    return node;
  const uint8_t *a = components(node, 0, op.total()), *b = components(node, 1, op.total());
  if (!a || !b)
    return node;
  uint32_t acc = s.width == lir_width_16 ? cfold_f64_to_f16(0, CFOLD_ROUND_TE) : cfold_f64_to_f32(0, CFOLD_ROUND_TE);
  for (uint32_t i = 0; i < op.count; ++i) {
    uint32_t x = uint32_t(lir_lane_load(a, s.bytes, i)), y = uint32_t(lir_lane_load(b, s.bytes, i));
    if (s.width == lir_width_16)
      acc = cfold_add_f16(acc, cfold_mul_f16(x, y, CFOLD_ROUND_TE, 0), CFOLD_ROUND_TE, 0);
    else
      acc = cfold_add_f32(acc, cfold_f64_to_f32(cfold_shader_ir::cfold_mul_f32_to_f64(x, y, 0), CFOLD_ROUND_TE),
                          CFOLD_ROUND_TE, 0);
  }
  uint8_t out[4];
  lir_lane_store(out, s.bytes, 0, acc);
  return buildLanes(context, node, s.width, 1, out);
}
