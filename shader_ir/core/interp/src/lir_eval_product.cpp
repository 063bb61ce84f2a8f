// Product evaluators: fused multiply-add with an explicit rounding (FMA_RTE, FMA_RTN, FMA_RTZ, FMA_RTP), the dot
// product rounded after every step (DOT) and the eight float minimum/maximum selections.
#include "cfold.h"
#include "lir_eval.h"

using namespace cfold_shader_ir;

namespace lir_eval {

namespace {

uint64_t magnitude(uint32_t width, uint64_t x) { return x & lir_lane_mask(lir_width_class_bytes(width) * 8 - 1); }

bool lessThan(uint32_t width, uint64_t a, uint64_t b) {
  switch (width) {
  case lir_width_16:
    return cfold_cmp_lt_f16(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
  case lir_width_32:
    return cfold_cmp_lt_f32(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
  default:
    return cfold_cmp_lt_f64(a, b);
  }
}

uint64_t minMaxLane(lir_opcode op, uint32_t width, uint64_t a, uint64_t b) {
  bool propagating =
      op == LIR_OP_FMAX_MAG_NAN || op == LIR_OP_FMIN_MAG_NAN || op == LIR_OP_FMAX_NAN || op == LIR_OP_FMIN_NAN;
  bool nanA = lir_lane_is_nan(width, a), nanB = lir_lane_is_nan(width, b);
  if (nanA)
    return propagating ? a : b;
  if (nanB)
    return propagating ? b : a;
  switch (op) {
  case LIR_OP_FMAX_MAG:
  case LIR_OP_FMAX_MAG_NAN:
    return lessThan(width, magnitude(width, b), magnitude(width, a)) ? a : b;
  case LIR_OP_FMIN_MAG:
  case LIR_OP_FMIN_MAG_NAN:
    return lessThan(width, magnitude(width, a), magnitude(width, b)) ? a : b;
  case LIR_OP_FMAX:
  case LIR_OP_FMAX_NAN:
    return lessThan(width, a, b) ? b : a;
  default: // FMIN, FMIN_NAN
    return lessThan(width, a, b) ? a : b;
  }
}

} // namespace

// FMA_RTE to FMA_RTP: x * y + z rounded once, x and y lanes 0 and 1 of operand 0, z lane 0 of operand 1; the selector
// is the rounding mode. One lane written.
lir_node *evalFma(lir_context *, lir_node *node, uint32_t mode) {
  lir_lanes l = lir_lanes_of(node->type);
  if (l.width < lir_width_16 || l.width > lir_width_64)
    return nullptr;
  if (l.count == 0)
    return node;
  const uint8_t *factors = operandBytes(node, 0, 2 * l.bytes);
  const uint8_t *addend = operandBytes(node, 1, l.bytes);
  if (!factors || !addend)
    return nullptr;
  uint64_t x = lir_lane_load(factors, l.bytes, 0), y = lir_lane_load(factors, l.bytes, 1),
           z = lir_lane_load(addend, l.bytes, 0);
  auto m = static_cast<cfold_rounding_mode>(mode);
  uint64_t r;
  if (l.width == lir_width_16)
    r = cfold_fma_f16(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z), m, 0, 0);
  else if (l.width == lir_width_32)
    r = cfold_fma_f32(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z), m, 0, 0);
  else
    r = cfold_fma_f64(x, y, z, m, 0, 0);
  uint8_t out[8];
  lir_lane_store(out, l.bytes, 0, r);
  return commit(node, out, l.bytes);
}

// DOT: the sum of the lane products of operands 0 and 1 over operand 0's count, from +0, every product and
// every addition rounded to nearest. fp16 and fp32 only: the GPU has no fp64 dot product.
lir_node *evalDot(lir_context *, lir_node *node, uint32_t) {
  lir_lanes l = lir_lanes_of(node->type);
  if ((l.width != lir_width_16 && l.width != lir_width_32) || !lir_node_get_operand(node, 0))
    return nullptr;
  if (l.count == 0)
    return node;
  uint32_t terms = lir_type_count(lir_node_get_operand(node, 0)->type);
  const uint8_t *a = operandBytes(node, 0, terms * l.bytes);
  const uint8_t *b = operandBytes(node, 1, terms * l.bytes);
  if (!a || !b || operandLanes(node, 0).width != l.width)
    return nullptr;
  uint32_t acc = 0;
  for (uint32_t i = 0; i < terms; ++i) {
    uint32_t x = static_cast<uint32_t>(lir_lane_load(a, l.bytes, i)),
             y = static_cast<uint32_t>(lir_lane_load(b, l.bytes, i));
    if (l.width == lir_width_16)
      acc = cfold_add_f16(acc, cfold_mul_f16(x, y, CFOLD_ROUND_TE, 0), CFOLD_ROUND_TE, 0);
    else
      acc = cfold_add_f32(acc, cfold_f64_to_f32(cfold_mul_f32_to_f64(x, y, 0), CFOLD_ROUND_TE), CFOLD_ROUND_TE, 0);
  }
  uint8_t out[4];
  lir_lane_store(out, l.bytes, 0, acc);
  return commit(node, out, l.bytes);
}

// FMAX_MAG to FMIN_MAG_NAN and FMAX to FMIN_NAN: every result lane a bit copy of a or b.
lir_node *evalMinMax(lir_context *, lir_node *node, uint32_t) {
  lir_opcode op = node->opcode;
  lir_lanes l = lir_lanes_of(node->type);
  if (l.width < lir_width_16 || l.width > lir_width_64)
    return nullptr;
  const uint8_t *a = operandBytes(node, 0, l.total());
  const uint8_t *b = operandBytes(node, 1, l.total());
  if (!a || !b)
    return nullptr;
  uint8_t out[kMaxValueBytes];
  for (uint32_t i = 0; i < l.count; ++i)
    lir_lane_store(out, l.bytes, i,
                   minMaxLane(op, l.width, lir_lane_load(a, l.bytes, i), lir_lane_load(b, l.bytes, i)));
  return commit(node, out, l.total());
}

} // namespace lir_eval
