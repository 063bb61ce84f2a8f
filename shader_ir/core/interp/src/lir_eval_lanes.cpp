// Lane movement: swizzle, vector combine and dynamic extract copy lane bits unchanged, NaN payloads included.
#include "lir_eval.h"

namespace lir_eval {

// SWIZZLE: lanes rearranged by the swizzle in payload bytes 0..15; unused lanes repeat the first used source
// lane (lane 0 when none is used). An identity (same count, every used lane in place) copies the operand.
lir_node *evalSwizzle(lir_context *, lir_node *node, uint32_t) {
  lir_lanes l = lir_lanes_of(node->type);
  if (l.width > lir_width_64 || l.count > 16 || !lir_node_get_operand(node, 0))
    return nullptr;
  int8_t lanes[16];
  memcpy(lanes, node->payload, sizeof lanes);
  uint32_t m = lir_type_count(lir_node_get_operand(node, 0)->type);
  bool identity = l.count == m;
  int first = -1;
  for (uint32_t i = 0; i < l.count; ++i) {
    if (lanes[i] < 0)
      continue;
    if (first < 0)
      first = lanes[i];
    identity = identity && static_cast<uint32_t>(lanes[i]) == i;
  }
  // Every source lane read must lie inside the operand.
  uint32_t highest = first < 0 ? 0 : static_cast<uint32_t>(first);
  for (uint32_t i = 0; i < l.count; ++i)
    if (lanes[i] >= 0 && static_cast<uint32_t>(lanes[i]) > highest)
      highest = static_cast<uint32_t>(lanes[i]);
  const uint8_t *a = operandBytes(node, 0, identity ? l.total() : (highest + 1) * l.bytes);
  if (!a)
    return nullptr;
  if (identity)
    return commit(node, a, l.total());
  uint8_t out[kMaxValueBytes];
  uint32_t fill = first < 0 ? 0 : static_cast<uint32_t>(first);
  for (uint32_t i = 0; i < l.count; ++i)
    lir_lane_store(out, l.bytes, i, lir_lane_load(a, l.bytes, lanes[i] < 0 ? fill : static_cast<uint32_t>(lanes[i])));
  return commit(node, out, l.total());
}

// VECTOR_COMBINE: lane i from lane i of the operand that payload byte i names. A selector outside the node's operands
// is declined.
lir_node *evalCombine(lir_context *, lir_node *node, uint32_t) {
  lir_lanes l = lir_lanes_of(node->type);
  if (l.width > lir_width_64 || l.count > 16)
    return nullptr;
  int8_t selectors[16];
  memcpy(selectors, node->payload, sizeof selectors);
  uint8_t out[kMaxValueBytes];
  for (uint32_t i = 0; i < l.count; ++i) {
    int slot = selectors[i];
    if (slot < 0 || slot >= static_cast<int>(LIR_INTERP_SCRATCH_COUNT))
      return nullptr;
    const uint8_t *source = operandBytes(node, static_cast<uint32_t>(slot), (i + 1) * l.bytes);
    if (!source)
      return nullptr;
    lir_lane_store(out, l.bytes, i, lir_lane_load(source, l.bytes, i));
  }
  return commit(node, out, l.total());
}

// EXTRACT_DYNAMIC: one lane of operand 0 picked by operand 1 read at the node's lane width. A three-lane vector reads
// like (x, y, z, x) indexed by k AND 3; any other count m takes k mod m. An index narrower than the lane is
// declined.
lir_node *evalExtract(lir_context *, lir_node *node, uint32_t) {
  lir_lanes l = lir_lanes_of(node->type);
  if (l.width > lir_width_64 || !lir_node_get_operand(node, 0))
    return nullptr;
  if (l.count == 0)
    return node;
  uint32_t m = lir_type_count(lir_node_get_operand(node, 0)->type);
  const uint8_t *index = operandBytes(node, 1, l.bytes);
  const uint8_t *vector = operandBytes(node, 0, m * l.bytes);
  if (!index || !vector || m == 0)
    return nullptr;
  uint64_t k = lir_lane_load(index, l.bytes, 0);
  uint64_t lane = m == 3 ? (k & 3) % 3 : k % m;
  return commit(node, vector + lane * l.bytes, l.bytes);
}

} // namespace lir_eval
