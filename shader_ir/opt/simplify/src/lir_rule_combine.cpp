// Vector combines rebuilt from the values that produce their lanes: lanes traced back through swizzles, combines
// and one conversion, grouped by producer, constant lanes merged into one constant; and the lanes of a lane-wise
// operation that compute equal values computed once.
#include <string.h>

#include "lir_equal.h"
#include "lir_rule_internal.h"

namespace {

lir_node *operand(const lir_node *node, uint32_t slot) { return lir_node_get_operand(node, slot); }

// Conversions that re-apply alike: same opcode, payload word and result element.
bool sameConversion(const lir_node *a, const lir_node *b) {
  if (!a || !b)
    return a == b;
  return a == b || (a->opcode == b->opcode && a->payload[0] == b->payload[0] &&
                    lir_type_same_element(a->type, b->type) && lir_node_get_operand(a, 0) &&
                    lir_node_get_operand(b, 0) &&
                    lir_type_same_element(operand(a, 0)->type, operand(b, 0)->type));
}

bool isUnorderedLoad(const lir_node *node) { return node->opcode == LIR_OP_LOAD && !(node->flags & LIR_NODE_ORDERED); }

// One group of lanes: the producer, the conversion between (or null), and for each lane of the combine the
// producer's component it reads (-1: not in this group).
struct Group {
  lir_node *producer;
  lir_node *conversion;
  lir_swizzle lanes;
};

struct Regroup {
  lir_context *context;
  lir_node *combine;
  uint32_t n;
  Group groups[16];
  uint32_t count = 0;
  lir_node *undef = nullptr;

  // Lane i joins the first group it fits, or a new one.
  void place(uint32_t i, lir_node *producer, int component, lir_node *conversion, bool keepSources) {
    for (uint32_t g = 0; g < count; ++g) {
      Group &group = groups[g];
      if (!sameConversion(group.conversion, conversion))
        continue;
      if (group.producer == producer) {
        group.lanes.lane[i] = static_cast<int8_t>(component);
        return;
      }
      if (keepSources)
        continue;
      // Another node computing the same value at that component, or an unordered load of the same address.
      bool sameLoad = isUnorderedLoad(group.producer) && isUnorderedLoad(producer) &&
                      group.producer->type == producer->type &&
                      lir_same_address(operand(group.producer, 0), operand(producer, 0));
      if (static_cast<uint32_t>(component) < lir_type_count(group.producer->type) &&
          (sameLoad || lir_component_equal(group.producer, component, producer, component, 5))) {
        group.lanes.lane[i] = static_cast<int8_t>(component);
        return;
      }
    }
    Group &group = groups[count++];
    group.producer = producer;
    group.conversion = conversion;
    group.lanes = lir_swizzle_undef();
    group.lanes.lane[i] = static_cast<int8_t>(component);
  }

  // Two or more groups of plain constants become one constant group; false when memory ran out.
  bool mergeConstants() {
    lir_type type = combine->type;
    uint32_t constants = 0;
    for (uint32_t g = 0; g < count; ++g)
      constants += !groups[g].conversion && lir_is_const(groups[g].producer) &&
                   lir_type_same_element(groups[g].producer->type, type);
    if (constants < 2)
      return true;
    uint64_t values[16] = {};
    lir_swizzle merged = lir_swizzle_undef();
    // The merged constant takes the place of the first constant group.
    uint32_t kept = 0, at = count;
    for (uint32_t g = 0; g < count; ++g) {
      Group &group = groups[g];
      if (group.conversion || !lir_is_const(group.producer) || !lir_type_same_element(group.producer->type, type)) {
        groups[kept++] = group;
        continue;
      }
      if (at == count)
        at = kept++;
      for (uint32_t i = 0; i < n; ++i)
        if (group.lanes.lane[i] >= 0) {
          values[i] = lir_const_get_u64(group.producer, static_cast<uint32_t>(group.lanes.lane[i]));
          merged.lane[i] = static_cast<int8_t>(i);
        }
    }
    lir_node *constant = lir_build_const_from_u64(context, combine->block, type, n, values);
    if (!constant)
      return false;
    groups[at] = Group{constant, nullptr, merged};
    count = kept;
    return true;
  }

  bool isPlainConstant(const Group &group) const {
    return !group.conversion && lir_is_const(group.producer) &&
           lir_type_same_element(group.producer->type, combine->type);
  }

  // A select of two constants of the combine's element type, under a mask with one lane per value lane.
  bool isSelectOfConstants(const Group &group) const {
    const lir_node *s = group.producer;
    if (group.conversion || s->opcode != LIR_OP_SELECT || !lir_type_same_element(s->type, combine->type))
      return false;
    const lir_node *a = operand(s, 0), *b = operand(s, 1), *m = operand(s, 2);
    return a && b && m && lir_is_const(a) && lir_is_const(b) && a->type == s->type && b->type == s->type &&
           lir_type_count(m->type) == lir_type_count(s->type);
  }

  // The first select of two constants takes in the plain constant group: a select of two new constants of the
  // combine's type, each holding its own operand's lanes and the plain constant lanes (equal in both, so the mask
  // does not matter there), under the mask swizzled to the select's lanes. 0 when memory ran out, -1 when the
  // mask's swizzle may not be built, 1 otherwise.
  int absorbConstantsIntoSelect() {
    uint32_t c = count, s = count;
    for (uint32_t g = 0; g < count; ++g) {
      if (c == count && isPlainConstant(groups[g]))
        c = g;
      else if (s == count && isSelectOfConstants(groups[g]))
        s = g;
    }
    if (c == count || s == count)
      return 1;
    const Group &constants = groups[c], &select = groups[s];
    lir_node *a = operand(select.producer, 0), *b = operand(select.producer, 1), *m = operand(select.producer, 2);
    uint64_t first[16] = {}, second[16] = {};
    lir_swizzle maskLanes = lir_swizzle_undef(), covered = lir_swizzle_undef();
    for (uint32_t i = 0; i < n; ++i) {
      if (select.lanes.lane[i] >= 0) {
        uint32_t from = static_cast<uint32_t>(select.lanes.lane[i]);
        first[i] = lir_const_get_u64(a, from);
        second[i] = lir_const_get_u64(b, from);
        maskLanes.lane[i] = select.lanes.lane[i];
      } else if (constants.lanes.lane[i] >= 0) {
        first[i] = second[i] = lir_const_get_u64(constants.producer, static_cast<uint32_t>(constants.lanes.lane[i]));
      } else {
        continue;
      }
      covered.lane[i] = static_cast<int8_t>(i);
    }
    lir_type maskType = lir_type_with_count(m->type, n);
    uint32_t maskCount = lir_type_count(m->type);
    bool maskInPlace = maskType == m->type;
    for (uint32_t i = 0; i < n && maskInPlace; ++i)
      maskInPlace = maskLanes.lane[i] < 0 || static_cast<uint32_t>(maskLanes.lane[i]) == i;
    if (!maskInPlace && (lir_type_is_wide(maskType) || !lir_rule_swizzle_allowed(context, maskLanes, maskType, maskCount)))
      return -1;
    lir_block *block = combine->block;
    lir_node *k1 = lir_build_const_from_u64(context, block, combine->type, n, first);
    lir_node *k2 = k1 ? lir_build_const_from_u64(context, block, combine->type, n, second) : nullptr;
    lir_node *mask = !k2 || maskInPlace ? m : lir_build_swizzle_lanes(context, block, maskType, maskLanes, m);
    if (!k2 || !mask)
      return 0;
    lir_node *merged = lir_build_ternary(context, block, LIR_OP_SELECT, combine->type, k1, k2, mask);
    if (!merged)
      return 0;
    groups[s] = Group{merged, nullptr, covered};
    for (uint32_t g = c; g + 1 < count; ++g)
      groups[g] = groups[g + 1];
    --count;
    return 1;
  }
};

} // namespace

int lir_same_address(const lir_node *a, const lir_node *b) {
  if (!a || !b)
    return 0;
  if (a == b)
    return 1;
  if (a->opcode != b->opcode || a->type != b->type || (a->flags & LIR_NODE_ORDERED) || (b->flags & LIR_NODE_ORDERED))
    return 0;
  if (a->opcode == LIR_OP_CONSTANT)
    return lir_node_equal(a, b, 1);
  if (a->opcode == LIR_OP_SYMBOL_ADDRESS)
    return a->payload_ptr == b->payload_ptr && a->payload[0] == b->payload[0];
  uint32_t k = lir_node_num_operands(a);
  if (k != lir_node_num_operands(b) || a->payload[0] != b->payload[0])
    return 0;
  if (k == 1)
    return lir_same_address(operand(a, 0), operand(b, 0));
  if (k == 2 && a->opcode == LIR_OP_IADD)
    return lir_same_address(operand(a, 0), operand(b, 0)) && lir_same_address(operand(a, 1), operand(b, 1));
  return 0;
}

lir_node *lir_combine_group_value(lir_context *context, lir_node *combine, lir_node *producer, lir_swizzle lanes,
                                  lir_node *conversion) {
  uint32_t n = lir_type_count(combine->type);
  for (uint32_t i = n; i < 16; ++i)
    lanes.lane[i] = -1;
  // The producer itself where every lane of the group reads its own component.
  bool inPlace = producer->type == combine->type && !conversion;
  for (uint32_t i = 0; i < n && inPlace; ++i)
    inPlace = lanes.lane[i] < 0 || static_cast<uint32_t>(lanes.lane[i]) == i;
  if (inPlace || producer->opcode == LIR_OP_UNDEF)
    return inPlace ? producer : lir_simplified(context, lir_build_node(context, combine->block, LIR_OP_UNDEF,
                                                                      combine->type));
  lir_type type = lir_type_with_count(producer->type, n);
  if (lir_type_is_wide(type) || !lir_rule_swizzle_allowed(context, lanes, type, lir_type_count(producer->type)))
    return combine;
  lir_node *swizzled = lir_build_swizzle_lanes(context, combine->block, type, lanes, producer);
  if (!swizzled || !conversion)
    return swizzled;
  return lir_reapply_unary(context, conversion, swizzled, n);
}

lir_node *lir_combine_regroup(lir_context *context, lir_node *node, bool keep_sources) {
  uint32_t n = lir_type_count(node->type);
  if (n == 0 || n > 16 || lir_type_node_is_wide(node))
    return node;
  Regroup r{context, node, n};
  for (uint32_t i = 0; i < n; ++i) {
    int component = static_cast<int>(i);
    lir_node *conversion = nullptr;
    lir_node *producer = lir_trace_component(node, &component, &conversion, 0);
    if (!producer) {
      // An unused lane: an undef of the combine's type stands for it.
      if (!r.undef && !(r.undef = lir_build_node(context, node->block, LIR_OP_UNDEF, node->type)))
        return nullptr;
      producer = r.undef;
      component = static_cast<int>(i);
      conversion = nullptr;
    }
    if (producer == node || lir_type_count_exceeds(producer->type, n) || component < 0 ||
        static_cast<uint32_t>(component) >= lir_type_count(producer->type))
      return node;
    r.place(i, producer, component, conversion, keep_sources);
  }
  if (!r.mergeConstants())
    return nullptr;
  int absorbed = r.absorbConstantsIntoSelect();
  if (absorbed <= 0)
    return absorbed < 0 ? node : nullptr;
  lir_node *values[16];
  for (uint32_t g = 0; g < r.count; ++g) {
    const Group &group = r.groups[g];
    values[g] = keep_sources && !group.conversion ? group.producer
                                                   : lir_combine_group_value(context, node, group.producer,
                                                                             group.lanes, group.conversion);
    if (!values[g])
      return nullptr;
    if (values[g] == node)
      return node;
    if (lir_type_get_kind(values[g]->type) != lir_type_get_kind(node->type) ||
        lir_type_width_class(values[g]->type) != lir_type_width_class(node->type))
      return node;
  }
  if (r.count == 1)
    return lir_simplified(context, values[0]);
  uint32_t selector[4] = {0, 0, 0, 0};
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t g = 0; g < r.count; ++g)
      if (r.groups[g].lanes.lane[i] >= 0)
        selector[i / 4] |= g << (8 * (i % 4));
  // With keep_sources a source is read at the combine's lane: its own component there.
  if (keep_sources)
    for (uint32_t g = 0; g < r.count; ++g)
      for (uint32_t i = 0; i < n; ++i)
        if (values[g] == r.groups[g].producer && r.groups[g].lanes.lane[i] >= 0 &&
            static_cast<uint32_t>(r.groups[g].lanes.lane[i]) != i)
          return node;
  bool same = r.count == lir_node_num_operands(node) && memcmp(selector, node->payload, n) == 0;
  for (uint32_t g = 0; g < r.count && same; ++g)
    same = lir_node_equal(values[g], operand(node, g), 5);
  if (same)
    return node;
  return lir_simplified(context,
                        lir_build_vector_combine(context, node->block, node->type, selector, r.count, values));
}

namespace {

// The lane-wise operations worth computing once per distinct lane value: divisions, reciprocals, exponentials,
// logarithms, powers and square roots.
bool dedupsLanes(lir_opcode op) {
  switch (op) {
  case LIR_OP_FDIV:
  case LIR_OP_FRECIP:
  case LIR_OP_SDIV:
  case LIR_OP_UDIV:
  case LIR_OP_RESERVED_84:
  case LIR_OP_RESERVED_86:
  case LIR_OP_RESERVED_87:
  case LIR_OP_RESERVED_90:
  case LIR_OP_RESERVED_91:
  case LIR_OP_RESERVED_94:
  case LIR_OP_FEXP:
  case LIR_OP_EXP2:
  case LIR_OP_LOG2:
  case LIR_OP_POW:
  case LIR_OP_POWN:
  case LIR_OP_POW_104:
  case LIR_OP_RESERVED_106:
  case LIR_OP_SQRT:
    return true;
  default:
    return false;
  }
}

// The component of the operand that lane i of a lane-wise node reads: a one-component operand is read by every lane.
int laneOf(const lir_node *value, uint32_t i) { return lir_type_count(value->type) == 1 ? 0 : static_cast<int>(i); }

} // namespace

lir_node *lir_dedup_lanes(lir_context *context, lir_node *node) {
  lir_opcode op = node->opcode;
  uint32_t n = lir_type_count(node->type), k = lir_node_num_operands(node);
  if (!dedupsLanes(op) || n < 2 || n > 16 || k == 0 || k > 2)
    return node;
  lir_node *operands[2] = {operand(node, 0), k > 1 ? operand(node, 1) : nullptr};
  for (uint32_t slot = 0; slot < k; ++slot)
    if (!operands[slot] || (lir_type_count(operands[slot]->type) != n && lir_type_count(operands[slot]->type) != 1))
      return node;
  uint32_t hashes[16];
  lir_node_component_scan(node, hashes, 10);
  int valueOf[16], representative[16];
  uint32_t distinct = 0;
  for (uint32_t i = 0; i < n; ++i) {
    valueOf[i] = -1;
    for (uint32_t v = 0; v < distinct && valueOf[i] < 0 && hashes[i] != 0; ++v) {
      uint32_t j = static_cast<uint32_t>(representative[v]);
      bool equal = hashes[i] == hashes[j];
      for (uint32_t slot = 0; slot < k && equal; ++slot)
        equal = lir_component_equal(operands[slot], laneOf(operands[slot], i), operands[slot],
                                    laneOf(operands[slot], j), 10);
      if (equal)
        valueOf[i] = static_cast<int>(v);
    }
    if (valueOf[i] < 0) {
      representative[distinct] = static_cast<int>(i);
      valueOf[i] = static_cast<int>(distinct++);
    }
  }
  bool anyCount = op == LIR_OP_FDIV || op == LIR_OP_FRECIP || op == LIR_OP_SDIV || op == LIR_OP_UDIV;
  bool countTaken = distinct <= 4 || distinct == 8 || distinct == 16;
  if (distinct == n || (!anyCount && !countTaken))
    return node;
  // The operands down to one lane per distinct value, the operation on those, and its lanes spread back out.
  lir_swizzle down = lir_swizzle_undef();
  for (uint32_t v = 0; v < distinct; ++v)
    down.lane[v] = static_cast<int8_t>(representative[v]);
  lir_node *narrow[2] = {};
  for (uint32_t slot = 0; slot < k; ++slot) {
    lir_node *value = operands[slot];
    if (lir_type_count(value->type) == 1) {
      narrow[slot] = value;
      continue;
    }
    lir_type type = lir_type_with_count(value->type, distinct);
    if (!lir_rule_swizzle_allowed(context, down, type, n))
      return node;
    if (!(narrow[slot] = lir_build_swizzle_lanes(context, node->block, type, down, value)))
      return nullptr;
  }
  lir_type smallType = lir_type_with_count(node->type, distinct);
  lir_node *small = k == 1 ? lir_build_unary_imm(context, node->block, op, smallType, node->payload[0], narrow[0])
                           : lir_build_binary_imm(context, node->block, op, smallType, node->payload[0], narrow[0],
                                                  narrow[1]);
  small = lir_simplified(context, small);
  if (!small)
    return nullptr;
  lir_swizzle up = lir_swizzle_undef();
  for (uint32_t i = 0; i < n; ++i)
    up.lane[i] = static_cast<int8_t>(valueOf[i]);
  if (!lir_rule_swizzle_allowed(context, up, node->type, distinct))
    return node;
  return lir_build_swizzle_lanes(context, node->block, node->type, up, small);
}
