// Rewrite rules that move values between lanes and from constant memory: swizzles of swizzles and of vector
// combines, vector combines over fewer sources, reinterpretations, element inserts at a constant index and loads
// of constant-initialised data.
#include <string.h>

#include <algorithm>
#include <iterator>

#include "lir_rule_internal.h"

namespace {

lir_node *operand(const lir_node *node, uint32_t slot) { return lir_node_get_operand(node, slot); }

bool swizzlesLegal(const lir_context *context) { return lir_context_has_option(context, LIR_OPT_SWIZZLES_LEGAL); }

// The source index lane i of a vector combine takes.
uint32_t selectorOf(const lir_node *combine, uint32_t i) {
  return reinterpret_cast<const uint8_t *>(combine->payload)[i];
}

// The source read through the inner swizzle and then the outer lanes, typed `type` (its count the lanes used): the
// source itself when that reads it whole in place, else a new swizzle of it (not simplified); `node` when the
// target would not take the composed swizzle.
lir_node *swizzleComposed(lir_context *context, lir_node *node, lir_swizzle outer, const lir_node *inner, lir_type type,
                          lir_node *source) {
  uint32_t count = lir_type_count(type);
  lir_swizzle composed = lir_swizzle_compose(outer, lir_swizzle_copy(inner->payload));
  for (uint32_t i = count; i < 16; ++i)
    composed.lane[i] = -1;
  if (!lir_rule_swizzle_allowed(context, composed, type, lir_type_count(source->type)))
    return node;
  if (source->type == type && lir_swizzle_is_exact_prefix(composed, count))
    return source;
  uint32_t words[4];
  lir_swizzle_to_words(composed, words);
  return lir_build_swizzle(context, node->block, type, words, source);
}

// Whether the node's only use is a node of the opcode.
bool onlyUseIs(const lir_node *node, lir_opcode opcode) {
  if (lir_node_num_uses(node) != 1)
    return false;
  const lir_node *use = lir_node_get_use(node, 0);
  return use && use->opcode == opcode;
}

bool isConversionOpcode(lir_opcode op) { return op >= LIR_OP_FLOAT_WIDEN && op <= LIR_OP_ZERO_EXTEND; }

// A narrowing of booleans (r of p) read back with every wide lane's halves side by side is the wide booleans' bits.
bool replicatesNarrowedBooleans(const lir_node *node, lir_swizzle lanes, const lir_node *r) {
  lir_node *p = operand(r, 0);
  if (!p || !lir_is_lane_mask(p))
    return false;
  uint32_t b = lir_type_count(node->type);
  uint32_t bits = lir_width_class_bytes(lir_type_width_class(node->type));
  uint32_t wideBits = lir_width_class_bytes(lir_type_width_class(p->type));
  if (bits == 0 || wideBits <= bits || b * bits != lir_type_count(p->type) * wideBits)
    return false;
  uint32_t ratio = wideBits / bits;
  for (uint32_t i = 0; i < b; ++i)
    if (lanes.lane[i] != static_cast<int>(i / ratio))
      return false;
  return true;
}

// One round of the swizzle rule: N itself, a replacement, or null.
lir_node *swizzleStep(lir_context *context, lir_node *node) {
  lir_node *r = operand(node, 0);
  if (!r)
    return node;
  lir_type type = node->type;
  uint32_t b = lir_type_count(type);
  lir_swizzle lanes = lir_swizzle_copy(node->payload);
  if (lir_type_count(r->type) == b && r->type == type && lir_swizzle_is_exact_prefix(lanes, b))
    return r;
  if (r->opcode == LIR_OP_SWIZZLE) {
    lir_node *s = operand(r, 0);
    return s ? swizzleComposed(context, node, lanes, r, type, s) : node;
  }
  lir_node *p = operand(r, 0);
  bool overSwizzle = p && p->opcode == LIR_OP_SWIZZLE;
  // A conversion of a swizzle converts fewer lanes once the swizzle moves below it; not when the only use is
  // another such conversion, which takes the swizzle further down itself.
  if (overSwizzle && isConversionOpcode(r->opcode) && !onlyUseIs(node, r->opcode)) {
    if (lir_type_is_wide(lir_type_with_count(p->type, b)) || b >= lir_type_count(p->type))
      return node;
    return lir_swizzle_through_op(context, node, r, p);
  }
  if (overSwizzle && r->opcode == LIR_OP_COPY)
    return lir_swizzle_through_op(context, node, r, p);
  if (lir_swizzle_count_used(lanes) == 0 || r->opcode == LIR_OP_UNDEF)
    return lir_build_node(context, node->block, LIR_OP_UNDEF, type);
  if (!swizzlesLegal(context) && p && p->opcode == LIR_OP_VECTOR_COMBINE &&
      (isConversionOpcode(r->opcode) ||
       (r->opcode == LIR_OP_COPY && lir_type_count(r->type) == lir_type_count(p->type))) &&
      !lir_type_count_exceeds(p->type, b) && !lir_type_count_exceeds(r->type, b))
    return lir_swizzle_of_combine(context, node, p, lir_type_with_count(p->type, b), r);
  if (r->opcode == LIR_OP_VECTOR_COMBINE)
    return lir_swizzle_of_combine(context, node, r, type, nullptr);
  if (r->opcode == LIR_OP_BOOL_NARROW && replicatesNarrowedBooleans(node, lanes, r))
    return lir_build_unary(context, node->block, LIR_OP_COPY, type, operand(r, 0));
  return node;
}

} // namespace

lir_node *lir_reapply_unary(lir_context *context, const lir_node *like, lir_node *value, uint32_t count) {
  lir_type type = lir_type_with_count(like->type, count);
  if (value->type == type)
    return value;
  switch (like->opcode) {
  case LIR_OP_BOOL_TO_FLOAT:
  case LIR_OP_FLOAT_TO_BOOL:
  case LIR_OP_FLOAT_TO_SINT:
  case LIR_OP_FLOAT_TO_UINT:
  case LIR_OP_FLOAT_NARROW:
  case LIR_OP_SINT_TO_FLOAT:
  case LIR_OP_UINT_TO_FLOAT:
    return lir_simplified(context,
                          lir_build_unary_imm(context, value->block, like->opcode, type, like->payload[0], value));
  default:
    return lir_simplified(context, lir_build_unary(context, value->block, like->opcode, type, value));
  }
}

lir_node *lir_swizzle_through_op(lir_context *context, lir_node *node, lir_node *op, lir_node *swizzle) {
  lir_node *source = operand(swizzle, 0);
  if (!source)
    return node;
  uint32_t b = lir_type_count(node->type);
  lir_swizzle lanes = lir_swizzle_copy(node->payload);
  for (uint32_t i = b; i < 16; ++i)
    lanes.lane[i] = -1;
  uint32_t count = b;
  uint32_t outerClass = lir_type_width_class(op->type), innerClass = lir_type_width_class(swizzle->type);
  if (op->opcode == LIR_OP_COPY &&
      (lir_type_get_kind(source->type) == lir_kind_ptr || lir_type_get_kind(op->type) == lir_kind_ptr))
    return node;
  if (op->opcode == LIR_OP_COPY && outerClass != innerClass) {
    // The lanes in the swizzle's components: exact only when whole inner components are read in place.
    uint32_t outerBytes = lir_width_class_bytes(outerClass), innerBytes = lir_width_class_bytes(innerClass);
    if (outerClass > 3 || innerClass > 3 || (b * outerBytes) % innerBytes)
      return node;
    count = b * outerBytes / innerBytes;
    lir_swizzle resized = lir_swizzle_resize(lanes, outerClass, innerClass);
    lir_swizzle back = lir_swizzle_resize(resized, innerClass, outerClass);
    for (uint32_t i = 0; i < b; ++i)
      if (lanes.lane[i] >= 0 && back.lane[i] != lanes.lane[i])
        return node;
    lanes = resized;
    for (uint32_t i = count; i < 16; ++i)
      lanes.lane[i] = -1;
  }
  if (count == 0 || count > 16)
    return node;
  lir_type innerType = lir_type_with_count(source->type, count);
  if (op->opcode == LIR_OP_COPY && lir_type_is_wide(innerType))
    return node;
  lir_node *inner = swizzleComposed(context, node, lanes, swizzle, innerType, source);
  if (inner == node)
    return node;
  if (!(inner = lir_simplified(context, inner)))
    return nullptr;
  if (op->opcode == LIR_OP_COPY)
    return lir_simplified(context, lir_build_unary(context, node->block, LIR_OP_COPY, node->type, inner));
  return lir_reapply_unary(context, op, inner, b);
}

lir_node *lir_swizzle_of_combine(lir_context *context, lir_node *node, lir_node *combine, lir_type type,
                                 const lir_node *op) {
  lir_swizzle lanes = lir_swizzle_copy(node->payload);
  uint32_t b = lir_type_count(node->type), k = lir_node_num_operands(combine);
  lir_node *source = nullptr;
  bool oneSource = true;
  for (uint32_t i = 0; i < b && oneSource; ++i) {
    if (lanes.lane[i] < 0)
      continue;
    uint32_t from = selectorOf(combine, static_cast<uint32_t>(lanes.lane[i]));
    lir_node *f = from < k ? operand(combine, from) : nullptr;
    oneSource = f && (!source || f == source);
    source = f;
  }
  bool constantSource = oneSource && source &&
                        (source->opcode == LIR_OP_UNDEF || source->opcode == LIR_OP_CONSTANT) &&
                        lir_type_get_kind(source->type) == lir_type_get_kind(type) &&
                        lir_type_width_class(source->type) == lir_type_width_class(type) &&
                        lir_rule_swizzle_allowed(context, lanes, type, lir_type_count(source->type));
  // Lane j of the combine is component j of its source: the swizzle reads the source with the same lanes.
  for (uint32_t i = 0; i < b && constantSource; ++i)
    constantSource = lanes.lane[i] < 0 || static_cast<uint32_t>(lanes.lane[i]) < lir_type_count(source->type);
  if (constantSource) {
    lir_node *swizzled = lir_build_swizzle_lanes(context, node->block, type, lanes, source);
    return swizzled && op ? lir_reapply_unary(context, op, swizzled, b) : swizzled;
  }
  if (!op && !swizzlesLegal(context) && combine->type == node->type && lir_swizzle_is_identity(lanes))
    return combine;
  return node;
}

lir_node *lir_rule_swizzle(lir_context *context, lir_node *node) {
  for (uint32_t round = 0;; ++round) {
    lir_node *result = swizzleStep(context, node);
    if (!result || result == node)
      return result;
    // While swizzles must stay legal a new swizzle goes round again, so that it is not folded into another shape
    // first; otherwise the result is simplified as any other.
    if (!swizzlesLegal(context) || result->opcode != LIR_OP_SWIZZLE || round >= 16)
      return lir_simplified(context, result);
    node = result;
  }
}

lir_node *lir_rule_vector_combine(lir_context *context, lir_node *node) {
  if (lir_type_node_is_wide(node))
    return node;
  uint32_t n = lir_type_count(node->type), k = lir_node_num_operands(node);
  if (n > 16 || k > 16)
    return node;
  int newIndex[16];
  for (int &index : newIndex)
    index = -1;
  lir_node *used[16];
  uint32_t m = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t from = selectorOf(node, i);
    if (from >= k || !operand(node, from))
      return from >= k ? node : nullptr;
    if (newIndex[from] < 0)
      newIndex[from] = 0;
  }
  for (uint32_t s = 0; s < k; ++s)
    if (newIndex[s] >= 0) {
      newIndex[s] = static_cast<int>(m);
      used[m++] = operand(node, s);
    }
  bool oneNode = true;
  for (uint32_t s = 1; s < m; ++s)
    oneNode = oneNode && used[s] == used[0];
  if (oneNode && used[0]->type == node->type)
    return used[0];
  if (!swizzlesLegal(context)) {
    lir_node *regrouped = lir_combine_regroup(context, node, false);
    if (regrouped != node)
      return regrouped;
  }
  bool inPlace = m == k;
  for (uint32_t s = 0; s < k && inPlace; ++s)
    inPlace = newIndex[s] == static_cast<int>(s);
  if (inPlace)
    return node;
  uint32_t selector[4] = {0, 0, 0, 0};
  for (uint32_t i = 0; i < n; ++i)
    selector[i / 4] |= static_cast<uint32_t>(newIndex[selectorOf(node, i)]) << (8 * (i % 4));
  return lir_build_vector_combine(context, node->block, node->type, selector, m, used);
}

namespace {

// The load read as the reinterpretation's type: the same bytes loaded in that type, in the load's place of the
// memory order. A load with other uses is loaded twice only from read-only memory.
lir_node *loadAsType(lir_context *context, lir_node *node, lir_node *load) {
  static const uint32_t kByteCounts[] = {1, 2, 3, 4, 8, 16};
  uint32_t n = lir_type_count(node->type);
  if (lir_type_width_class(node->type) == lir_width_8 &&
      std::find(std::begin(kByteCounts), std::end(kByteCounts), n) == std::end(kByteCounts))
    return node;
  lir_node *address = operand(load, 0);
  if (!address || (lir_node_num_uses(load) > 1 && lir_type_address_space(address->type) != 9))
    return node;
  lir_node *retyped;
  if (load->opcode == LIR_OP_UNIFORM_LOAD) {
    lir_node *second = operand(load, 1);
    if (!second)
      return node;
    retyped = lir_build_binary(context, load->block, load->opcode, node->type, address, second);
  } else {
    retyped = lir_build_unary_imm(context, load->block, load->opcode, node->type, load->payload[0], address);
  }
  if (!retyped || ((load->flags & LIR_NODE_ORDERED) && !lir_node_copy_ordering(load, retyped)))
    return nullptr;
  return lir_simplified(context, retyped);
}

} // namespace

lir_node *lir_rule_reinterpret(lir_context *context, lir_node *node) {
  if (context->module && context->module->in_builder)
    return node;
  lir_node *x = operand(node, 0);
  if (!x)
    return nullptr;
  if (x->type == node->type)
    return x;
  if (x->opcode == LIR_OP_COPY && operand(x, 0))
    return lir_simplified(context, lir_build_unary(context, node->block, LIR_OP_COPY, node->type, operand(x, 0)));
  if (x->opcode == LIR_OP_LOAD || x->opcode == LIR_OP_UNIFORM_LOAD || x->opcode == LIR_OP_LOAD_VOLATILE)
    return loadAsType(context, node, x);
  // (v and the sign-clearing mask) read as a float is the absolute value of v.
  uint32_t width = lir_type_width_class(node->type), n = lir_type_count(node->type);
  if (lir_type_get_kind(node->type) != lir_kind_float || x->opcode != LIR_OP_AND || width < lir_width_16 ||
      width > lir_width_64)
    return node;
  lir_node *k = operand(x, 1), *v = operand(x, 0);
  if (!lir_is_const(k)) {
    k = operand(x, 0);
    v = operand(x, 1);
  }
  uint32_t bits = 8 * lir_width_class_bytes(width);
  if (!v || !lir_is_const(k) || lir_type_get_kind(x->type) != lir_kind_int || lir_type_count(v->type) != n ||
      lir_type_width_class(k->type) != width || !lir_const_all_equal_u(k, (uint64_t{1} << (bits - 1)) - 1))
    return node;
  lir_node *s = v;
  if (v->opcode == LIR_OP_COPY && operand(v, 0) && lir_type_get_kind(operand(v, 0)->type) == lir_kind_float)
    s = operand(v, 0);
  if (lir_type_get_kind(s->type) != lir_kind_float || s->type != node->type) {
    s = lir_simplified(context, lir_build_unary(context, node->block, LIR_OP_COPY, node->type, s));
    if (!s)
      return nullptr;
  }
  return lir_simplified(context, lir_build_unary(context, node->block, LIR_OP_FABS, node->type, s));
}

lir_node *lir_rule_insert_element(lir_context *context, lir_node *node) {
  lir_node *index = operand(node, 0), *value = operand(node, 1), *vec = operand(node, 2);
  if (!index || !value || !vec)
    return node;
  if (!lir_is_const(index) || vec->type != node->type)
    return node;
  uint64_t k = lir_const_get_u64(index, 0);
  uint32_t n = lir_type_count(vec->type);
  if (k >= n)
    return vec;
  if (n > 16)
    return node;
  lir_swizzle place = lir_swizzle_undef();
  place.lane[k] = 0;
  if (!lir_rule_swizzle_allowed(context, place, vec->type, lir_type_count(value->type)))
    return node;
  lir_node *placed = lir_build_swizzle_lanes(context, node->block, vec->type, place, value);
  if (!placed)
    return nullptr;
  uint32_t selector[4] = {0, 0, 0, 0};
  selector[k / 4] = 1u << (8 * (k % 4));
  lir_node *sources[2] = {vec, placed};
  return lir_simplified(context, lir_build_vector_combine(context, node->block, vec->type, selector, 2, sources));
}

lir_node *lir_rule_const_load(lir_context *context, lir_node *node) {
  lir_node *address = operand(node, 0);
  if (!address)
    return nullptr;
  if (lir_type_get_kind(address->type) != lir_kind_ptr || lir_type_address_space(address->type) != 8)
    return node;
  lir_node *symbolRef = address;
  uint64_t offset = 0;
  if (address->opcode == LIR_OP_IADD && lir_is_const(operand(address, 1))) {
    symbolRef = operand(address, 0);
    offset = lir_const_get_u64(operand(address, 1), 0);
  }
  if (!symbolRef || symbolRef->opcode != LIR_OP_SYMBOL_ADDRESS || !symbolRef->payload_ptr)
    return node;
  const lir_symbol *symbol = static_cast<const lir_symbol *>(symbolRef->payload_ptr);
  uint32_t size = lir_type_byte_size(node->type);
  if (size == 0 || size > 16)
    return node;
  // The initial data are the symbol's words up to the terminating zero; bytes outside them read as zero, whatever
  // the offset (a negative one wraps to a large offset).
  uint64_t dataBytes = 0;
  while (symbol->values && symbol->values[dataBytes / 4])
    dataBytes += 4;
  uint8_t bytes[16];
  for (uint32_t i = 0; i < size; ++i) {
    uint64_t at = offset + i;
    bytes[i] = at >= offset && at < dataBytes ? static_cast<uint8_t>(symbol->values[at / 4] >> (8 * (at % 4))) : 0;
  }
  lir_node *constant = lir_build_const_bytes(context, node->block, lir_type_make(lir_kind_int, lir_width_8, size),
                                             size, bytes);
  return constant ? lir_simplified(context, lir_build_unary(context, node->block, LIR_OP_COPY, node->type, constant))
                  : nullptr;
}

lir_node *lir_rule_op207(lir_context *context, lir_node *node) {
  lir_node *a = operand(node, 0);
  lir_node *w = a && a->opcode == LIR_OP_SWIZZLE ? operand(a, 0) : nullptr;
  if (!w || w->opcode != LIR_OP_VARYING_LOAD || node->type != a->type ||
      !lir_type_same_element(node->type, w->type) || lir_type_count(w->type) < lir_type_count(a->type) ||
      lir_node_num_uses(w) != 1 || lir_node_num_uses(a) != 1)
    return node;
  lir_swizzle lanes = lir_swizzle_copy(a->payload);
  if (!lir_swizzle_is_identity(lanes))
    return node;
  // The operation runs on the loaded vector itself, and the swizzle reads its result.
  lir_node *whole = lir_simplified(context, lir_build_unary(context, node->block, node->opcode, w->type, w));
  return whole ? lir_build_swizzle_lanes(context, node->block, node->type, lanes, whole) : nullptr;
}

lir_node *lir_rule_op260(lir_context *context, lir_node *node) {
  lir_node *address = operand(node, 0), *value = operand(node, 1);
  lir_node *w = value && value->opcode == LIR_OP_COPY ? operand(value, 0) : nullptr;
  if (!address || !w)
    return node;
  uint32_t width = lir_type_width_class(w->type), n = lir_type_count(w->type);
  if ((width == lir_width_16 && (n == 5 || n == 7)) || (width == lir_width_8 && (n & (n - 1)) != 0))
    return node;
  // The bytes of the reinterpretation are w's: the store writes w itself, in the old store's place of the order.
  lir_node *store = lir_build_binary_imm(context, node->block, LIR_OP_STORE, w->type, node->payload[0], address, w);
  if (!store)
    return nullptr;
  if (node->flags & LIR_NODE_ORDERED) {
    if (!lir_node_copy_ordering(node, store))
      return nullptr;
    // The old store loses its ordering and becomes dead; the drain of dead nodes removes it.
    lir_node_kill(node);
  }
  return store;
}
