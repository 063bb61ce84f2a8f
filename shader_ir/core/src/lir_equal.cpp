// Structural equality and hashing of nodes, components and phis.
#include "lir_equal.h"

#include <string.h>

#include "lir_const.h"
#include "lir_internal.h"
#include "lir_opcode.h"

namespace {

bool isSymbolRef(lir_opcode op) {
  return op == LIR_OP_SYMBOL_ADDRESS || op == LIR_OP_BUFFER_REF || op == LIR_OP_UNIFORM_BUFFER_OFFSET;
}
bool isBarrier(lir_opcode op) { return op == LIR_OP_BARRIER || op == LIR_OP_FENCE; }

const lir_node *operandOf(const lir_node *node, uint32_t slot) { return lir_node_get_operand(node, slot); }

lir_type operandType(const lir_node *node) {
  const lir_node *operand = operandOf(node, 0);
  return operand ? operand->type : 0;
}

// Equality through a map of nodes to their images; only nodes carrying the mark can be keys (every node when it
// is LIR_MARK_NONE).
struct EqualMap {
  const cutils_ptr_map *map;
  lir_mark mark;
};

// Falls back to the node itself when there is no map, no entry, a null image or a missing mark.
// The image is not looked up again, so chains of replacements are not followed.
const lir_node *mapped(const EqualMap &m, const lir_node *node) {
  void *image = nullptr;
  if (m.map && node && (m.mark == LIR_MARK_NONE || lir_graph_node_is_marked(&node->graph, m.mark)) &&
      cutils_ptr_map_get(m.map, node, &image) == DRV_STATUS_OK && image)
    return static_cast<const lir_node *>(image);
  return node;
}

// Every ordering predecessor of a, other than a and b, is one of b's.
bool orderPredsWithin(const lir_node *a, const lir_node *b) {
  for (const lir_edge *e = a->graph.lists[LIR_EDGE_ORDER][0]; e; e = e->next[0]) {
    const auto *pred = reinterpret_cast<const lir_node *>(e->ends[0]);
    // a and b are left out because an ordering edge between the two would otherwise make the sets
    // differ: if b follows a, a is in b's list but not in its own.
    if (pred != a && pred != b && !lirp_has_order_edge(pred, b))
      return false;
  }
  return true;
}

// Sums the bytes from a start of 1, so a null name gives 1 and "ab" gives 1 + 97 + 98 = 196. The
// result is kept from being 0 because addHash reads 0 as no hash.
uint32_t nameHash(const char *name) {
  uint32_t h = 1;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); p && *p; ++p)
    h += *p;
  return h ? h : 1;
}

int8_t laneByte(const lir_node *node, uint32_t lane) {
  return static_cast<int8_t>(reinterpret_cast<const uint8_t *>(node->payload)[lane]);
}

// The payload and opcode rules of structural equality; *operands tells whether the operands are compared next.
bool payloadEqual(const lir_node *a, const lir_node *b, bool *operands) {
  *operands = true;
  // Only a's opcode is looked at, so both nodes must already be known to share it; equalDepth
  // checks that first.
  lir_opcode op = a->opcode;
  if (lir_is_compare_op(a) || isBarrier(op))
    return a->payload[0] == b->payload[0];
  if (isSymbolRef(op))
    return a->payload_ptr == b->payload_ptr && a->payload[0] == b->payload[0];
  if (op == LIR_OP_COPY)
    return operandType(a) == operandType(b);
  if (lir_is_conversion_op(a))
    return a->payload[0] == b->payload[0] && operandType(a) == operandType(b);
  if (op == LIR_OP_CALL)
    return a->payload_ptr == b->payload_ptr;
  if (op == LIR_OP_PARAMETER || op == LIR_OP_RESERVED_67 || op == LIR_OP_LOAD)
    return a->payload[0] == b->payload[0];
  if (op == LIR_OP_CONSTANT) {
    *operands = false;
    return lir_const_equal(a, b);
  }
  // Two different phis or allocas are not equal here; a node compared with itself has been
  // accepted by equalDepth before this point. lir_phi_equal does compare the inputs of phis.
  if (op == LIR_OP_PHI || op == LIR_OP_ALLOCA) {
    *operands = false;
    return false;
  }
  if (op == LIR_OP_SWIZZLE || op == LIR_OP_VECTOR_COMBINE) {
    uint32_t n = lir_type_count(a->type);
    return memcmp(a->payload, b->payload, n < 16 ? n : 16) == 0;
  }
  if (lir_is_addressed_access(a))
    return lir_access_payload_equal(a, b);
  return true;
}

} // namespace

// Covers type, atomicity and memory order only; opcode, payload and operands are left to the
// callers.
int lir_node_can_merge(const lir_node *a, const lir_node *b) {
  if (a->type != b->type || lir_is_atomic_rmw(a) || lir_is_atomic_rmw(b))
    return 0;
  if (lir_is_addressed_access(a) || lir_is_memory_op(a)) {
    bool orderedA = a->flags & LIR_NODE_ORDERED, orderedB = b->flags & LIR_NODE_ORDERED;
    // Checked both ways, so apart from the pair itself the ordering predecessors must be the same.
    // If a follows s1 and b follows s1 and s2, the first test passes and the second fails on s2.
    if (orderedA != orderedB || !orderPredsWithin(a, b) || !orderPredsWithin(b, a))
      return 0;
    if (orderedA && a->block != b->block)
      return 0;
  }
  return 1;
}

// Bit w of the opcode's mask selects payload[w]: 0x37 is binary 00110111, which gives words 0, 1,
// 2, 4 and 5. Word 3 is in no mask, so nodes differing only there are equal. An opcode without a
// mask gives 0 even for identical payloads.
int lir_access_payload_equal(const lir_node *a, const lir_node *b) {
  uint32_t words;
  switch (a->opcode) {
  case LIR_OP_DERIVATIVE:
    words = 0x37; // 0, 1, 2, 4, 5
    break;
  case LIR_OP_TEXTURE_211:
  case LIR_OP_TEXTURE_212:
    words = 0x77; // 0, 1, 2, 4, 5, 6
    break;
  case LIR_OP_TEXTURE_213:
  case LIR_OP_TEXTURE_215:
  case LIR_OP_ADDRESSED_ACCESS_296:
    words = 0x37;
    break;
  case LIR_OP_TEXTURE_214:
    words = 0xf7; // 0, 1, 2, 4, 5, 6, 7
    break;
  default:
    return 0;
  }
  if (a->opcode != b->opcode)
    return 0;
  for (int w = 0; w < 8; ++w)
    if ((words >> w & 1u) && a->payload[w] != b->payload[w])
      return 0;
  return 1;
}

namespace {

// Compares two trees top down, operands one level deeper each time. The depth test comes before
// the identity test, so even a shared operand beyond the limit counts as unequal: at depth 0 with
// limit 0, two unary nodes over the same x fail at depth 1.
int equalDepth(const lir_node *a, const lir_node *b, uint32_t depth, uint32_t limit, const EqualMap &map) {
  if (depth > limit || !a || !b || a->opcode != b->opcode)
    return 0;
  if (a == b)
    return 1;
  if (!lir_node_can_merge(a, b))
    return 0;
  bool operands;
  if (!payloadEqual(a, b, &operands))
    return 0;
  if (!operands)
    return 1;
  uint32_t count = lir_node_num_operands(a);
  if (count != lir_node_num_operands(b))
    return 0;
  bool equal = true;
  for (uint32_t slot = 0; slot < count && equal; ++slot) {
    const lir_node *x = mapped(map, operandOf(a, slot)), *y = mapped(map, operandOf(b, slot));
    equal = x && y && equalDepth(x, y, depth + 1, limit, map);
  }
  if (equal)
    return 1;
  // The swapped order is tested by pointer after mapping, not by structure: x + y matches y + x
  // for the very same x and y, but not when one of them is merely an equal twin.
  if (count == 2 && lir_opcode_is_commutative(a->opcode))
    return mapped(map, operandOf(a, 0)) == mapped(map, operandOf(b, 1)) &&
           mapped(map, operandOf(a, 1)) == mapped(map, operandOf(b, 0));
  return 0;
}

} // namespace

int lir_node_equal_depth(const lir_node *a, const lir_node *b, uint32_t depth, uint32_t limit,
                         const cutils_ptr_map *map) {
  return equalDepth(a, b, depth, limit, {map, LIR_MARK_NONE});
}

int lir_node_equal_depth_marked(const lir_node *a, const lir_node *b, uint32_t depth, uint32_t limit,
                                const cutils_ptr_map *map, lir_mark mark) {
  return equalDepth(a, b, depth, limit, {map, mark});
}

int lir_node_equal(const lir_node *a, const lir_node *b, uint32_t limit) {
  return lir_node_equal_depth(a, b, 0, limit, nullptr);
}

// Two nulls match and a null never matches a node, which lets lir_component_equal_depth pass in
// the conversions of both traces unchecked.
int lir_node_same_swizzle_source(const lir_node *a, const lir_node *b) {
  if (!a || !b)
    return !a && !b;
  const lir_node *x = operandOf(a, 0), *y = operandOf(b, 0);
  if (!x || !y || a->opcode != b->opcode)
    return 0;
  if (a->opcode == LIR_OP_COPY)
    return a->type == b->type && x->type == y->type;
  return a->payload[0] == b->payload[0] && lir_type_same_element(a->type, b->type) &&
         lir_type_same_element(x->type, y->type);
}

// Walks both input lists in step, so the inputs must come in the same order and from the same
// predecessor blocks; the same inputs listed differently are unequal. The phis' own types and
// blocks are not compared.
int lir_phi_equal(const lir_node *a, const lir_node *b) {
  const lir_edge *x = a->graph.lists[LIR_EDGE_DATA][0], *y = b->graph.lists[LIR_EDGE_DATA][0];
  for (; x && y; x = x->next[0], y = y->next[0]) {
    const auto *ex = reinterpret_cast<const lir_node_edge *>(x), *ey = reinterpret_cast<const lir_node_edge *>(y);
    if (!ex->cfg_edge || !ey->cfg_edge || ex->cfg_edge->ends[0] != ey->cfg_edge->ends[0])
      return 0;
    const auto *vx = reinterpret_cast<const lir_node *>(x->ends[0]), *vy = reinterpret_cast<const lir_node *>(y->ends[0]);
    // Starting at depth 1 with limit 2 compares the values and their direct operands, nothing
    // deeper.
    if (vx != vy && !lir_node_equal_depth(vx, vy, 1, 2, nullptr))
      return 0;
  }
  return !x && !y;
}

uint32_t lir_node_payload_hash(const lir_node *node) {
  lir_opcode op = node->opcode;
  if (isSymbolRef(op)) {
    const auto *symbol = static_cast<const lir_symbol *>(node->payload_ptr);
    return nameHash(symbol ? symbol->name : nullptr);
  }
  if (op == LIR_OP_CONSTANT && node->payload_ptr) {
    uint32_t h = 0;
    // Adds the low 32 bits of each lane, so (1, 2) and (2, 1) both give 3. A sum of 0 is turned
    // into 1, since 0 stands for no hash.
    for (uint32_t i = 0; i < lir_type_count(node->type); ++i)
      h += static_cast<uint32_t>(lir_const_get_u64(node, i));
    return h ? h : 1;
  }
  if (op == LIR_OP_UNDEF || op == LIR_OP_ALLOCA)
    return 789;
  return 0;
}

namespace {

// The part of a node's hash its operands do not give; *operands tells whether the operands' hashes are added.
uint32_t ownHash(const lir_node *node, bool *operands) {
  lir_opcode op = node->opcode;
  // The access words summed below are among those lir_access_payload_equal compares, so equal
  // access payloads hash alike. The reverse does not hold: word 4 of LIR_OP_TEXTURE_213 is
  // compared but not hashed.
  const uint32_t *w = node->payload;
  uint32_t h = node->type ? op + node->type + 1 : 0;
  *operands = op != LIR_OP_PHI;
  if (lir_is_conversion_op(node))
    h += 7 * w[0];
  else if (isSymbolRef(op) || op == LIR_OP_CONSTANT || op == LIR_OP_PHI || op == LIR_OP_ALLOCA)
    h += lir_node_payload_hash(node);
  else if (op == LIR_OP_SWIZZLE) {
    // Lane i adds i * (byte + 1) modulo 2^32, so lane 0 adds nothing; the bytes 0, 1, 2, 3 give 0
    // + 2 + 6 + 12 = 20.
    for (uint32_t i = 0; i < lir_type_count(node->type) && i < 16; ++i)
      h += i + i * static_cast<uint32_t>(static_cast<int32_t>(laneByte(node, i)));
  } else if (op == LIR_OP_VECTOR_COMBINE) {
    for (uint32_t i = 0; i < lir_type_count(node->type) && i < 16; ++i)
      h += i * static_cast<uint32_t>(static_cast<int32_t>(laneByte(node, i)));
  } else if (op == LIR_OP_DERIVATIVE)
    h += 7 * w[5] + 5 * w[4] + 3 * w[2] + 2 * w[1] + w[0];
  else if (op == LIR_OP_TEXTURE_211 || op == LIR_OP_TEXTURE_212)
    h += 7 * w[6] + 5 * w[5] + 3 * w[2] + 2 * w[1] + w[0];
  else if (op == LIR_OP_TEXTURE_213 || op == LIR_OP_TEXTURE_215 || op == LIR_OP_ADDRESSED_ACCESS_296)
    h += 5 * w[5] + 3 * w[2] + 2 * w[1] + w[0];
  else if (op == LIR_OP_TEXTURE_214)
    h += 9 * w[6] + 11 * w[7] + 5 * w[5] + 3 * w[2] + 2 * w[1] + w[0];
  else if (isBarrier(op))
    h += w[0] + 1;
  else if (op == LIR_OP_LOAD)
    h += w[0];
  return h;
}

// The operands by slot from one walk over the incoming edges (a slot without one is null), for slots 0 to the
// number of incoming data edges; a node of more operands than kBySlot looks each slot up.
constexpr uint32_t kBySlot = 8;
struct OperandSlots {
  const lir_node *bySlot[kBySlot] = {};
  uint32_t count = 0;
  const lir_node *node;
  explicit OperandSlots(const lir_node *n) : node(n) {
    for (const lir_edge *edge = n->graph.lists[LIR_EDGE_DATA][0]; edge; edge = edge->next[0]) {
      const lir_node_edge *data = reinterpret_cast<const lir_node_edge *>(edge);
      if (++count <= kBySlot && !data->phi_input && data->slot < kBySlot)
        bySlot[data->slot] = reinterpret_cast<const lir_node *>(edge->ends[0]);
    }
  }
  const lir_node *operator[](uint32_t slot) const { return count <= kBySlot ? bySlot[slot] : operandOf(node, slot); }
};

// Adds an operand's hash; 0 on either side makes the sum 0.
uint32_t addHash(uint32_t h, uint32_t e) { return h && e ? h + e : 0; }

// Each operand past the limit adds 17, so nodes that differ only deeper hash alike: with limit 0,
// a nonzero own hash and two operands give that hash plus 34. An empty slot makes the result 0.
uint32_t hashDepth(const lir_node *node, uint32_t depth, uint32_t limit) {
  if (depth > limit)
    return 17;
  bool operands;
  uint32_t h = ownHash(node, &operands);
  // A phi ends the descent; following its inputs could lead round a loop.
  if (!operands)
    return h;
  // The operands taken in slot order.
  OperandSlots slots(node);
  // Plain addition makes the operand order irrelevant, so x + y and y + x hash alike, in step with
  // the swapped test in equalDepth.
  for (uint32_t slot = 0; slot < slots.count; ++slot) {
    const lir_node *operand = slots[slot];
    h = addHash(h, operand ? hashDepth(operand, depth + 1, limit) : 0);
  }
  return h;
}

// A node's hashes in a cache: hash[r] at remaining depth r, for r below `levels`.
struct CachedHashes {
  uint32_t levels;
  uint32_t hash[LIR_HASH_CACHE_MAX_LIMIT + 1];
};

// The node's hashes at remaining depths 0 to `remaining` (at most the cache's limit), from its operands' at one
// less, so the recursion goes no deeper than the limit; null when the pool is exhausted.
const CachedHashes *cachedHashes(lir_node *node, uint32_t remaining, lir_hash_cache *cache) {
  // scratch is read as a record only under the cache's mark; without it the word may hold
  // anything. While the mark is in use, nothing else may write the scratch of these nodes.
  CachedHashes *record = lir_graph_node_is_marked(&node->graph, cache->mark)
                             ? reinterpret_cast<CachedHashes *>(node->scratch)
                             : nullptr;
  // levels counts the valid entries: 3 covers remaining depths 0 to 2, and a request for 3
  // recomputes the whole record in place.
  if (record && record->levels > remaining)
    return record;
  if (!record) {
    record = static_cast<CachedHashes *>(cmpbe_mempool_alloc(cache->pool, sizeof(CachedHashes)));
    if (!record)
      return nullptr;
    node->scratch = reinterpret_cast<uintptr_t>(record);
    lir_graph_node_set_mark(&node->graph, cache->mark);
  }
  // Not valid again until complete: an exhausted pool may stop the recursion half-way.
  record->levels = 0;
  bool operands;
  uint32_t own = ownHash(node, &operands);
  for (uint32_t r = 0; r <= remaining; ++r)
    record->hash[r] = own;
  if (operands) {
    OperandSlots slots(node);
    for (uint32_t slot = 0; slot < slots.count; ++slot) {
      auto *operand = const_cast<lir_node *>(slots[slot]);
      if (!operand) {
        for (uint32_t r = 0; r <= remaining; ++r)
          record->hash[r] = 0;
        continue;
      }
      // Past the limit an operand counts 17.
      record->hash[0] = addHash(record->hash[0], 17);
      if (!remaining)
        continue;
      const CachedHashes *below = cachedHashes(operand, remaining - 1, cache);
      if (!below)
        return nullptr;
      // An operand is one level down, so hash[r] takes its hash[r - 1]. With own hash 10 and one
      // leaf operand of own hash 5, hash[0] is 10 + 17 = 27 and hash[1] is 10 + 5 = 15, as
      // hashDepth would give.
      for (uint32_t r = 1; r <= remaining; ++r)
        record->hash[r] = addHash(record->hash[r], below->hash[r - 1]);
    }
  }
  record->levels = remaining + 1;
  return record;
}

} // namespace

uint32_t lir_node_hash_depth(const lir_node *node, uint32_t depth, uint32_t limit) {
  return hashDepth(node, depth, limit);
}

// Gives the same value as lir_node_hash for the cache's limit. A limit too large for the record, a
// mark of LIR_MARK_NONE or an exhausted pool leads to the plain recursion, which costs time but
// does not change the result.
uint32_t lir_node_hash_cached(lir_node *node, lir_hash_cache *cache) {
  const CachedHashes *record = cache->limit <= LIR_HASH_CACHE_MAX_LIMIT && cache->mark != LIR_MARK_NONE
                                   ? cachedHashes(node, cache->limit, cache)
                                   : nullptr;
  return record ? record->hash[cache->limit] : hashDepth(node, 0, cache->limit);
}

uint32_t lir_node_hash(const lir_node *node, uint32_t limit) { return lir_node_hash_depth(node, 0, limit); }

// Hashes one lane through the node that lir_trace_component finds for it; the tracing rewrites
// component through its address. A result of 0 means no hash.
uint32_t lir_component_hash(lir_node *node, int component, uint32_t depth, uint32_t limit) {
  if (depth > limit)
    return 17;
  lir_node *conversion = nullptr;
  lir_node *traced = lir_trace_component(node, &component, &conversion, 0);
  if (!traced || traced->opcode == LIR_OP_UNDEF)
    return 789;
  lir_opcode op = traced->opcode;
  if (lir_is_atomic_rmw(traced))
    return 0;
  uint32_t h = traced->type;
  if (conversion) {
    uint32_t k = operandType(conversion) + conversion->opcode + (conversion->opcode != LIR_OP_COPY ? conversion->payload[0] : 0);
    h = h && k ? h + k : 0;
  }
  uint32_t f = 0;
  bool haveF = false;
  if (lir_is_conversion_op(traced) || op == LIR_OP_COPY) {
    if (op != LIR_OP_COPY)
      h += operandType(traced) + op + traced->payload[0];
    lir_node *operand = lir_node_get_operand(traced, 0);
    f = operand ? lir_component_hash(operand, component, depth + 1, limit) : 0;
    haveF = true;
  } else if (isSymbolRef(op) || op == LIR_OP_ALLOCA) {
    h += lir_node_payload_hash(traced);
  } else if (op == LIR_OP_CALL) {
    const auto *callee = static_cast<const lir_function *>(traced->payload_ptr);
    h += nameHash(callee ? callee->name : nullptr);
  } else if (op == LIR_OP_CONSTANT) {
    if (static_cast<uint32_t>(component) >= lir_type_count(traced->type) || !traced->payload_ptr)
      return 0;
    uint32_t v = h + static_cast<uint32_t>(lir_const_get_u64(traced, static_cast<uint32_t>(component)));
    return v ? v : 1;
  } else if (op == LIR_OP_SWIZZLE || op == LIR_OP_VECTOR_COMBINE) {
    return h;
  } else if (isBarrier(op)) {
    // For 0xffffffff, payload[0] + 1 would wrap to 0; such a barrier gets no hash.
    return traced->payload[0] == 0xffffffffu ? 0 : h + op + traced->payload[0] + 1;
  } else {
    if (lir_is_compare_op(traced))
      h += operandType(traced) + op + traced->payload[0];
    h += op;
    if (op == LIR_OP_PHI)
      return h;
    for (uint32_t slot = 0, count = lir_node_num_operands(traced); slot < count; ++slot) {
      lir_node *operand = lir_node_get_operand(traced, slot);
      uint32_t e = operand ? lir_component_hash(operand, 0, depth + 1, limit) : 0;
      // Doubling makes the slot order count: from h = 10, operand hashes 3 then 5 give 23 and 51,
      // while 5 then 3 give 25 and 53. An operand hash of 0 is skipped here and does not clear h
      // as addHash would.
      if (h && e)
        h = h + h + e;
    }
  }
  if (haveF)
    h = h && f ? h + f : 0;
  return h;
}

// Traces both lanes to the nodes that supply them and compares there, so the source counts, not
// the node passed in.
int lir_component_equal_depth(lir_node *a, int ca, lir_node *b, int cb, uint32_t depth, uint32_t limit) {
  if (a == b && ca == cb)
    return 1;
  if (depth > limit)
    return 0;
  lir_node *convA = nullptr, *convB = nullptr;
  lir_node *ta = lir_trace_component(a, &ca, &convA, 0);
  lir_node *tb = lir_trace_component(b, &cb, &convB, 0);
  if (!ta || !tb)
    return !ta && !tb;
  if (!lir_node_same_swizzle_source(convA, convB))
    return 0;
  if (ta == tb && ca == cb)
    return 1;
  if (ta->opcode != tb->opcode || !lir_node_can_merge(ta, tb))
    return 0;
  // Constants are compared by lane value, so the lanes may differ: lane 0 of (7, 9) equals lane 1
  // of (3, 7). A lane outside the type is unequal here.
  if (ta->opcode == LIR_OP_CONSTANT) {
    uint32_t n = lir_type_count(ta->type);
    return static_cast<uint32_t>(ca) < n && static_cast<uint32_t>(cb) < n &&
           lir_const_get_u64(ta, static_cast<uint32_t>(ca)) == lir_const_get_u64(tb, static_cast<uint32_t>(cb));
  }
  // Different nodes: the same component of structurally equal nodes.
  return ca == cb && lir_node_equal_depth(ta, tb, depth, limit, nullptr);
}

int lir_component_equal(lir_node *a, int ca, lir_node *b, int cb, uint32_t limit) {
  return lir_component_equal_depth(a, ca, b, cb, 0, limit);
}

// Fills one hash per lane, so hashes needs room for lir_type_count(node->type) entries. A lane
// gets 0 if an operand is empty or has no hash for it, and also when the node has no operands.
void lir_node_component_scan(lir_node *node, uint32_t *hashes, uint32_t limit) {
  uint32_t count = lir_node_num_operands(node);
  for (uint32_t i = 0; i < lir_type_count(node->type); ++i) {
    uint32_t sum = 0;
    bool zero = false;
    for (uint32_t slot = 0; slot < count && !zero; ++slot) {
      lir_node *operand = lir_node_get_operand(node, slot);
      // A one-lane operand serves each lane of the result, so its component is 0 rather than i,
      // which would be out of range from lane 1 on.
      int component = operand && lir_type_count(operand->type) == 1 ? 0 : static_cast<int>(i);
      uint32_t h = operand ? lir_component_hash(operand, component, 1, limit) : 0;
      zero = h == 0;
      sum += h;
    }
    hashes[i] = zero ? 0 : sum;
  }
}
