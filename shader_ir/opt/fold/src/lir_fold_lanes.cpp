// Folders that move, reinterpret or test lanes: the swizzle, the bit reinterpretation, the exact float widening, the
// float-to-mask test, the vector combine and the extraction at a run-time index.
#include "cfold.h"
#include "lir_fold_internal.h"

using namespace lir_fold;
using namespace cfold_shader_ir;

namespace {

int8_t laneByte(const lir_node *node, uint32_t i) {
  return static_cast<int8_t>(reinterpret_cast<const uint8_t *>(node->payload)[i]);
}

// An fp16, fp32 or fp64 lane widened exactly to fp64.
uint64_t toF64(uint32_t width, uint64_t x) {
  if (width == lir_width_16)
    return cfold_f32_to_f64(cfold_f16_to_f32(uint32_t(x)));
  if (width == lir_width_32)
    return cfold_f32_to_f64(uint32_t(x));
  return x;
}

} // namespace

// Lane k takes operand component s_k, an unused lane the first used lane's component (component 0 when none is
// used). A swizzle that keeps every component in place over an operand of the node's count is the operand itself. A
// used lane at or past the operand's count stays unfolded.
lir_node *lir_fold_swizzle(lir_context *context, lir_node *node) {
  lir_lanes s = lir_lanes_of(node->type);
  if (!shapeOk(s))
    return node;
  lir_node *operand = lir_node_get_operand(node, 0);
  uint32_t m = lir_type_count(operand->type);
  int fallback = -1;
  bool identity = s.count == m;
  for (uint32_t k = 0; k < s.count; ++k) {
    int8_t source = laneByte(node, k);
    if (source < 0)
      continue;
    if (uint32_t(source) >= m)
      return node;
    if (fallback < 0)
      fallback = source;
    identity = identity && uint32_t(source) == k;
  }
  if (identity)
    return operand;
  const uint8_t *a = components(node, 0, m * s.bytes);
  if (!a || lir_type_width_class(operand->type) != s.width)
    return node;
  uint8_t out[kMaxBytes];
  for (uint32_t k = 0; k < s.count; ++k) {
    int8_t source = laneByte(node, k);
    lir_lane_store(out, s.bytes, k,
                   lir_lane_load(a, s.bytes, uint32_t(source < 0 ? (fallback < 0 ? 0 : fallback) : source)));
  }
  return buildLanes(context, node, s.width, s.count, out);
}

// The operand's bytes read as the node's lanes; a node larger than its operand stays.
lir_node *lir_fold_bitcast(lir_context *context, lir_node *node) {
  lir_lanes s = lir_lanes_of(node->type);
  const uint8_t *a = components(node, 0, s.total());
  if (!shapeOk(s) || !a)
    return node;
  return buildLanes(context, node, s.width, s.count, a);
}

// fp16 to fp32 or fp64, fp32 to fp64, exactly; any other pair stays.
lir_node *lir_fold_float_extend(lir_context *context, lir_node *node) {
  lir_lanes s = lir_lanes_of(node->type), from = operandShape(node, 0);
  const uint8_t *a = components(node, 0, s.count * from.bytes);
  if (!shapeOk(s) || !isFloatWidth(from.width) || !isFloatWidth(s.width) || s.width <= from.width || !a)
    return node;
  uint8_t out[kMaxBytes];
  for (uint32_t i = 0; i < s.count; ++i) {
    uint64_t x = lir_lane_load(a, from.bytes, i);
    uint64_t r = s.width == lir_width_64 ? toF64(from.width, x) : cfold_f16_to_f32(uint32_t(x));
    lir_lane_store(out, s.bytes, i, r);
  }
  return buildLanes(context, node, s.width, s.count, out);
}

// All ones of the node's width for a float lane that is not a zero (NaNs and denormals included), else 0; the
// zero test is on the bits without the sign.
lir_node *lir_fold_float_to_mask(lir_context *context, lir_node *node) {
  lir_lanes s = lir_lanes_of(node->type), from = operandShape(node, 0);
  const uint8_t *a = components(node, 0, s.count * from.bytes);
  if (!shapeOk(s) || !isFloatWidth(from.width) || !a)
    return node;
  uint8_t out[kMaxBytes];
  for (uint32_t i = 0; i < s.count; ++i) {
    uint64_t x = toF64(from.width, lir_lane_load(a, from.bytes, i));
    lir_lane_store(out, s.bytes, i, (x & ~signBit(lir_width_64)) ? lir_lane_mask(s.bits()) : 0);
  }
  return buildLanes(context, node, s.width, s.count, out);
}

// Lane i from lane i of the operand selector byte i names; a selector past the operands, or a source with fewer
// lanes than the node, stays.
lir_node *lir_fold_vector_combine(lir_context *context, lir_node *node) {
  lir_lanes s = lir_lanes_of(node->type);
  uint32_t operands = lir_node_num_operands(node);
  if (!shapeOk(s))
    return node;
  uint8_t out[kMaxBytes];
  for (uint32_t i = 0; i < s.count; ++i) {
    int8_t slot = laneByte(node, i);
    const uint8_t *source = slot >= 0 && uint32_t(slot) < operands ? components(node, uint32_t(slot), s.total())
                                                                   : nullptr;
    if (!source || lir_type_width_class(lir_node_get_operand(node, uint32_t(slot))->type) != s.width)
      return node;
    lir_lane_store(out, s.bytes, i, lir_lane_load(source, s.bytes, i));
  }
  return buildLanes(context, node, s.width, s.count, out);
}

// One lane of operand 0 at the index operand 1 holds: (index AND 3) mod 3 for a three-lane vector, index mod m for
// any other count m. The index is read at the node's lane width, or at its own when it is narrower.
lir_node *lir_fold_extract_dynamic(lir_context *context, lir_node *node) {
  lir_lanes s = lir_lanes_of(node->type), v = operandShape(node, 0), k = operandShape(node, 1);
  const uint8_t *vector = components(node, 0, v.total()), *index = components(node, 1, k.bytes);
  if (s.count != 1 || !shapeOk(s) || v.width != s.width || v.count == 0 || v.count > kMaxLanes ||
      k.width > lir_width_64 || !vector || !index)
    return node;
  uint64_t x = lir_lane_load(index, k.bytes < s.bytes ? k.bytes : s.bytes, 0);
  uint32_t j = uint32_t(v.count == 3 ? (x & 3) % 3 : x % v.count);
  uint8_t out[8];
  lir_lane_store(out, s.bytes, 0, lir_lane_load(vector, s.bytes, j));
  return buildLanes(context, node, s.width, 1, out);
}
