// The passes remove_dead_code and remove_undefs. remove_dead_code finds the lanes of every node that something
// needs (live-lane masks in flag bits 1..16), deletes the stores to private allocations nothing reads back, and
// rebuilds vector operations, swizzles and combines so that they compute their live lanes only. remove_undefs deletes
// writes of undefined values.
#include <string.h>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_opcode.h"
#include "lir_opt_passes.h"
#include "lir_pass_internal.h"
#include "lir_simplify.h"
#include "lir_swizzle_legal.h"

namespace {

using lir_pass::PoolVec;

// Narrowing rounds after the first; each needs a change of the one before.
constexpr uint32_t kMaxRounds = 16;

// Works because the graph node is taken as the start of lir_node, so the end pointers of data
// edges can be read as nodes.
lir_node *asNode(lir_graph_node *g) { return reinterpret_cast<lir_node *>(g); }

// Capped at 16, the number of lanes a live mask and a swizzle can describe. Loops over countOf
// lanes therefore stay inside both.
uint32_t countOf(const lir_node *n) {
  uint32_t c = lir_type_count(n->type);
  return c > 16 ? 16 : c;
}

bool isPinned(const lir_node *n) { return (n->flags & LIR_NODE_ORDERED) != 0; }

// count is the number of array elements, not of pairs: elements i and i + 1 are the inclusive ends
// of one range, so a single opcode is listed as the same number twice.
bool inList(lir_opcode op, const uint16_t *ranges, size_t count) {
  for (size_t i = 0; i < count; i += 2)
    if (op >= ranges[i] && op <= ranges[i + 1])
      return true;
  return false;
}
// The table has to be the array itself, as sizeof on a pointer would give a wrong element count.
#define LIR_IN(op, table) inList(op, table, sizeof(table) / sizeof(table[0]))

// Demand rows, as inclusive ranges.
const uint16_t kNoDemand[] = {33, 33, 62, 63, 65, 69, 72, 76, 219, 219, 309, 309, 312, 316, 324, 328, 330, 330};
const uint16_t kFullDemand[] = {14,  15,  17,  22,  24,  27,  29,  32,  34,  40,  153, 156, 168, 169, 174, 174,
                                183, 184, 186, 187, 191, 191, 193, 194, 197, 199, 201, 215, 221, 237, 240, 243,
                                245, 246, 248, 248, 250, 251, 254, 261, 264, 274, 279, 283, 285, 285, 287, 288,
                                294, 294, 296, 296, 298, 300, 310, 311, 317, 321, 323, 323, 329, 329, 331, 331};
const uint16_t kFirstTwoFull[] = {218, 218, 238, 238, 244, 244, 252, 252, 262, 262};
// Operand 0 of these is needed whole as soon as one lane of the node is live; operandDemand asks
// the later operands for the node's live lanes alone.
const uint16_t kAddressFull[] = {220, 220, 239, 239, 249, 249, 253, 253, 263, 263, 290, 293};
const uint16_t kNoLanes[] = {216, 217, 305, 308};
// Roots among the pinned nodes: read-only accesses are none, these opcodes always are.
const uint16_t kReadOnly[] = {220, 221, 239, 240, 244, 244, 249, 249, 253, 254, 263, 264, 268, 268};
// Tested before the other rules in isRoot, so these seed liveness whatever lir_opcode_is_memory
// says of them.
const uint16_t kRootOpcodes[] = {34, 36, 38, 40, 64, 64, 317, 318, 329, 329, 331, 331};
// Lane-wise operations: never, and only below five components.
const uint16_t kNeverLanewise[] = {14,  15,  17,  22,  24,  27,  29,  41,  62,  77,  89,  89,  112, 112, 153, 156,
                                   161, 161, 168, 169, 174, 174, 183, 184, 186, 187, 191, 191};
// For these lir_is_lanewise_op looks at the component count of the type: four components can be
// narrowed, five or more are left alone.
const uint16_t kSmallLanewise[] = {78,  88,  90,  107, 117, 119, 123, 127, 131, 131, 135, 137, 143, 147, 152, 152,
                                   164, 164, 167, 167, 171, 171, 179, 179, 181, 181, 188, 190};

// Three lanes give 0b111. A count of 0 is treated as one lane, so that such a node can still be
// marked live, and 16 lanes take the constant.
uint32_t fullMask(const lir_node *n) {
  uint32_t c = countOf(n);
  return c ? (c >= 16 ? 0xffffu : (1u << c) - 1) : 1u;
}

// A lane mask carried from one width class to another: towards wider lanes a lane is live when either half is,
// towards narrower ones a lane makes both halves live.
uint32_t resizeMask(uint32_t mask, uint32_t from, uint32_t to) {
  // One step per width class. With lanes doubling in width, mask 0b0110 has one live half in each
  // of its two pairs and becomes 0b11.
  while (from < to) {
    uint32_t out = 0;
    for (uint32_t k = 0; k < 8; ++k)
      if (mask >> (2 * k) & 3u)
        out |= 1u << k;
    mask = out;
    ++from;
  }
  // The reverse step: 0b10 becomes 0b1100. Eight lanes are enough here, since lane 8 and above
  // would land past the 16 bits that a mask holds.
  while (from > to) {
    uint32_t out = 0;
    for (uint32_t k = 0; k < 8; ++k)
      if (mask >> k & 1u)
        out |= 3u << (2 * k);
    mask = out & 0xffffu;
    --from;
  }
  return mask;
}

// Copied out of the payload, so changing the result leaves the node as it was; a caller that wants
// the new pattern kept writes it back. Negative entries are unused lanes.
lir_swizzle lanesOf(const lir_node *node) {
  lir_swizzle s;
  memcpy(s.lane, node->payload, sizeof s.lane);
  return s;
}

// Nodes in the exclusion set seed nothing. removeDeadStores uses this to ask which reads would
// stay live if the stores to one allocation did not count.
bool isRoot(const lir_node *n, const cmpbe_ptrset *exclusion) {
  if (exclusion && cmpbe_ptrset_contains(exclusion, n))
    return false;
  lir_opcode op = n->opcode;
  if (LIR_IN(op, kRootOpcodes))
    return true;
  // These are left out ahead of the memory test: they become live through their users and not by
  // themselves.
  if (op == 323 || (op >= 290 && op <= 293))
    return false;
  return lir_opcode_is_memory(op) && !LIR_IN(op, kReadOnly);
}

// The roots of a block that the reset starts from: its control node, its end list and its pinned nodes.
template <typename Fn> bool eachRoot(lir_block *b, Fn fn) {
  // Goes wider than isRoot, since every pinned node is passed on, root or not: the reset has to
  // clear the masks of those too. A node may be passed more than once, so fn has to cope with
  // repeats. A false from fn ends the walk.
  lir_node *control = lir_block_control_node(b);
  if (control && !fn(control))
    return false;
  for (lir_list_cell *c = b->end_list; c; c = c->next)
    if (c->item && !fn(static_cast<lir_node *>(c->item)))
      return false;
  for (lir_node *n = b->first; n; n = n->next)
    if (isPinned(n) && !fn(n))
      return false;
  return true;
}

// The masks themselves live on the nodes; the work list just names nodes whose mask grew and whose
// operands have to hear of it. Masks gain bits and lose none during propagation, so it ends even
// when phis form loops.
struct Liveness {
  lir_context *context;
  cmpbe_mempool *pool;
  PoolVec<lir_node *> work;
  Liveness(lir_context *c, cmpbe_mempool *p) : context(c), pool(p), work(p) {}
};

// Adds lanes to a node; queued for propagation when it gained any.
bool demand(Liveness &lv, lir_node *operand, uint32_t mask) {
  if (!operand)
    return true;
  // Lanes the operand does not have are dropped first. With 0b0011 already live, a request for
  // 0b0110 adds 0b0100, stores 0b0111 and queues the operand; a repeat of the request adds nothing
  // and queues nothing.
  mask &= fullMask(operand);
  uint32_t have = lir_node_live_lanes(operand);
  if ((mask & ~have) == 0)
    return true;
  lir_node_set_live_lanes(operand, have | mask);
  return lv.work.push(operand);
}

// Maps live result lanes back to source lanes: with pattern {2, 0} and live mask 0b01, the operand
// has to supply 0b100. Unused lanes ask for nothing.
uint32_t swizzleDemand(const lir_node *n, uint32_t live) {
  lir_swizzle s = lanesOf(n);
  uint32_t out = 0;
  for (uint32_t i = 0; i < countOf(n); ++i)
    if ((live >> i & 1u) && s.lane[i] >= 0 && s.lane[i] < 16)
      out |= 1u << s.lane[i];
  return out;
}

// The lanes operand `slot` must supply when the node needs `live`.
uint32_t operandDemand(const lir_node *n, const lir_node *operand, uint32_t slot, uint32_t live) {
  // The order of the tests matters: the opcode tables come first and the switch sees what they
  // leave. The default row suits lane-wise operations, where lane i of the result reads lane i of
  // each operand.
  lir_opcode op = n->opcode;
  if (LIR_IN(op, kNoDemand) || LIR_IN(op, kNoLanes))
    return 0;
  if (LIR_IN(op, kFullDemand) || op == LIR_OP_CALL)
    return fullMask(operand);
  // Only the first two operands are named; the others keep every lane, so that nothing they supply is lost.
  if (LIR_IN(op, kFirstTwoFull))
    return fullMask(operand);
  if (LIR_IN(op, kAddressFull))
    return slot == 0 ? fullMask(operand) : live;
  if (op >= 42 && op <= 61)
    return live;
  switch (op) {
  case LIR_OP_FACEFORWARD:
    return slot == 0 ? live : fullMask(operand);
  case LIR_OP_CROSS:
    // A component of a cross product reads the other two of both vectors, hence the shifts both
    // ways. Live 0b001 gives 0b110, and live 0b010 gives 0b101 after the cut to three lanes.
    return slot < 2 ? ((live << 2) | (live << 1) | (live >> 1) | (live >> 2)) & 7u : fullMask(operand);
  case LIR_OP_COPY:
    // The live mask counts lanes of the result's width, while the operand may split the same bits
    // differently, so the mask is carried over to the operand's width class.
    return resizeMask(live, lir_type_width_class(n->type), lir_type_width_class(operand->type));
  case LIR_OP_SWIZZLE:
    return swizzleDemand(n, live);
  // The selector names an operand, not a lane: result lane i is lane i of the chosen operand. With
  // selectors {0, 1, 0} and live mask 0b101, operand 0 must supply 0b101 and operand 1 nothing.
  case LIR_OP_VECTOR_COMBINE: {
    lir_swizzle s = lanesOf(n);
    uint32_t out = 0;
    for (uint32_t i = 0; i < countOf(n); ++i)
      if ((live >> i & 1u) && s.lane[i] == int(slot))
        out |= 1u << i;
    return out;
  }
  default:
    // A single-component operand is shared by all lanes of the node, so one live lane anywhere
    // needs its lane 0.
    return countOf(operand) > 1 ? live : 1u;
  }
}

bool propagateFrom(Liveness &lv, lir_node *n) {
  uint32_t live = lir_node_live_lanes(n);
  if (!live)
    return true;
  if (LIR_IN(n->opcode, kNoDemand))
    return true;
  for (lir_edge *e = n->graph.lists[LIR_EDGE_DATA][0]; e; e = e->next[0]) {
    lir_node_edge *edge = reinterpret_cast<lir_node_edge *>(e);
    lir_node *operand = asNode(e->ends[0]);
    // A phi hands its own mask unchanged to each incoming value, since it selects a whole value
    // per predecessor. Edges flagged phi_input are treated alike.
    uint32_t mask = n->opcode == LIR_OP_PHI || edge->phi_input ? live : operandDemand(n, operand, edge->slot, live);
    if (!demand(lv, operand, mask))
      return false;
  }
  return true;
}

// Takes the latest entry first. The order affects just the amount of work: masks only grow, so the
// final masks are the same for any order.
bool drain(Liveness &lv) {
  while (lv.work.count) {
    lir_node *n = lv.work[--lv.work.count];
    if (!propagateFrom(lv, n))
      return false;
  }
  return true;
}

// Queues the node without asking demand: callers have already set its mask with
// lir_node_set_live_lanes, and demand would see no gain and stop there.
bool propagate(Liveness &lv, lir_node *n) { return lv.work.push(n) && drain(lv); }

// ---- dead stores to allocations ----

struct Accesses {
  // Sets, because one access can be reached along several address sums. Once escapes is true the
  // walk stops early and the sets may be incomplete, so callers look at escapes before they rely
  // on them.
  cmpbe_ptrset reads, writes;
  bool escapes = false;
};

bool collect(lir_node *address, Accesses &acc, PoolVec<lir_node *> &pending) {
  if (!pending.push(address))
    return false;
  while (pending.count && !acc.escapes) {
    lir_node *a = pending[--pending.count];
    for (lir_edge *e = a->graph.lists[LIR_EDGE_DATA][1]; e; e = e->next[1]) {
      lir_node_edge *edge = reinterpret_cast<lir_node_edge *>(e);
      lir_node *user = asNode(e->ends[1]);
      // An address that flows into a phi may be merged with other addresses there, so the accesses
      // behind it can no longer be tied to this allocation alone.
      if (edge->phi_input) {
        acc.escapes = true;
      } else if (user->opcode == LIR_OP_IADD) {
        if (!pending.push(user))
          return false;
      } else if (user->opcode == LIR_OP_LOAD) {
        if (!cmpbe_ptrset_insert(&acc.reads, user))
          return false;
      } else if (user->opcode == LIR_OP_STORE && edge->slot == 0) {
        if (!cmpbe_ptrset_insert(&acc.writes, user))
          return false;
      } else {
        acc.escapes = true;
      }
    }
  }
  return true;
}

bool anyLive(const cmpbe_ptrset *set) {
  cmpbe_ptrset_iter it;
  cmpbe_ptrset_iter_init(&it, set);
  while (void *item = cmpbe_ptrset_iter_next(&it))
    if (lir_node_live_lanes(static_cast<lir_node *>(item)))
      return true;
  return false;
}

bool removeDeadStores(lir_pass_state *state) {
  lir_function *fn = state->function;
  if (!fn->locals || !cmpbe_ptrset_size(fn->locals))
    return true;
  // Listed before the loop, so that deleting nodes below does not happen in the middle of a walk
  // over the function's own set.
  PoolVec<lir_node *> locals(state->scratch_pool);
  cmpbe_ptrset_iter it;
  cmpbe_ptrset_iter_init(&it, fn->locals);
  while (void *item = cmpbe_ptrset_iter_next(&it))
    if (!locals.push(static_cast<lir_node *>(item)))
      return false;
  for (lir_node *local : locals) {
    if (local->opcode != LIR_OP_ALLOCA || !local->block)
      continue;
    Accesses acc;
    cmpbe_ptrset_init(&acc.reads, state->scratch_pool);
    cmpbe_ptrset_init(&acc.writes, state->scratch_pool);
    PoolVec<lir_node *> pending(state->scratch_pool);
    if (!collect(local, acc, pending))
      return false;
    if (acc.escapes || !cmpbe_ptrset_size(&acc.writes))
      continue;
    // Liveness is computed afresh for each allocation with its own stores left out as roots. Take
    // a counter that is loaded, increased and stored back: the load is needed by that store alone,
    // stays without live lanes here, and the stores can go. Stores deleted for earlier allocations
    // are already out of the picture.
    if (!lir_live_lanes_reset(state->context, fn, state->scratch_pool) ||
        !lir_live_lanes_seed(state->context, fn, state->scratch_pool, &acc.writes))
      return false;
    if (anyLive(&acc.reads))
      continue;
    // Copied into a list first, because deleteOrdered changes the graph while the stores are being
    // visited.
    PoolVec<lir_node *> writes(state->scratch_pool);
    cmpbe_ptrset_iter_init(&it, &acc.writes);
    while (void *item = cmpbe_ptrset_iter_next(&it))
      if (!writes.push(static_cast<lir_node *>(item)))
        return false;
    for (lir_node *w : writes)
      if (!lir_pass::deleteOrdered(w))
        return false;
  }
  return true;
}

// ---- narrowing ----

struct Narrowing {
  // State of one round. A node carrying mark has been met, and its value word then holds the node
  // that replaces it, or null while its operands are still being worked on. changed asks for
  // another round.
  lir_context *context;
  cmpbe_mempool *pool;
  lir_mark mark;
  bool changed = false;
  Liveness *lv;
};

bool swizzlesLegal(const lir_context *ctx) { return lir_context_has_option(ctx, LIR_OPT_SWIZZLES_LEGAL) != 0; }

bool memoised(const Narrowing &nw, const lir_node *n) { return lir_graph_node_is_marked(&n->graph, nw.mark); }
// An unmet node and one still in progress both answer with themselves, so a caller gets a usable
// node even inside a phi loop.
lir_node *memoOf(const Narrowing &nw, lir_node *n) {
  return memoised(nw, n) && n->value ? static_cast<lir_node *>(n->value) : n;
}
void setMemo(Narrowing &nw, lir_node *n, lir_node *result) {
  lir_graph_node_set_mark(&n->graph, nw.mark);
  n->value = result;
}

lir_node *buildSwizzle(lir_context *ctx, lir_block *block, lir_type type, lir_swizzle lanes, lir_node *value) {
  uint32_t words[4];
  lir_swizzle_to_words(lanes, words);
  return lir_build_swizzle(ctx, block, type, words, value);
}

// A node of n's opcode and payload over the operands, typed `type`; not simplified.
lir_node *rebuild(lir_context *ctx, const lir_node *n, lir_type type, lir_node *const *operands, uint32_t count) {
  // Fresh nodes get no live lanes here; the caller marks the swizzle it puts over them and
  // propagates from there. payload_ptr is shared with n, not duplicated.
  lir_node *fresh = lir_build_node(ctx, n->block, n->opcode, type);
  if (!fresh)
    return nullptr;
  for (uint32_t i = 0; i < count; ++i)
    if (!lir_node_set_operand(fresh, i, operands[i]))
      return nullptr;
  memcpy(fresh->payload, n->payload, sizeof fresh->payload);
  fresh->payload_ptr = n->payload_ptr;
  return fresh;
}

bool narrowLanes(Narrowing &nw, lir_node *n, lir_node **result) {
  *result = n;
  uint32_t count = countOf(n), live = lir_node_live_lanes(n);
  bool phi = n->opcode == LIR_OP_PHI;
  if (count < 2 || isPinned(n) || (!phi && !lir_is_lanewise_op(n)))
    return true;
  uint32_t j = uint32_t(__builtin_popcount(live));
  // With no live lane there is nothing to compute, and the node is left to the removal of dead
  // nodes; with all lanes live there is nothing to save.
  if (j == 0 || j >= count)
    return true;
  lir_swizzle pack = lir_swizzle_undef(), unpack = lir_swizzle_undef();
  // pack gathers the live lanes at the front and unpack puts them back. Four lanes with live mask
  // 0b1010 give j = 2, pack {1, 3} and unpack {unused, 0, unused, 1}.
  for (uint32_t i = 0, k = 0; i < count; ++i)
    if (live >> i & 1u) {
      pack.lane[k] = int8_t(i);
      unpack.lane[i] = int8_t(k);
      ++k;
    }
  lir_type narrowType = lir_type_with_count(n->type, j);
  bool legal = lir_swizzle_is_legal(unpack, n->type, j) != 0;
  uint32_t operands = phi ? 0 : lir_node_num_operands(n);
  // Matches the size of the values array below.
  if (operands > 8)
    return true;
  for (lir_edge *e = n->graph.lists[LIR_EDGE_DATA][0]; e && legal; e = e->next[0]) {
    lir_node *v = asNode(e->ends[0]);
    if (countOf(v) > 1)
      legal = lir_swizzle_is_legal(pack, lir_type_with_count(v->type, j), countOf(v)) != 0;
  }
  // Where patterns must be legal, one illegal swizzle stops the rewrite. Elsewhere it is still
  // accepted if at least half the lanes go: two live lanes of four pass, three of four do not, as
  // the extra swizzles would outweigh the gain.
  if (!legal && (swizzlesLegal(nw.context) || j > count / 2))
    return true;
  lir_context *ctx = nw.context;
  lir_node *fresh;
  if (phi) {
    fresh = lir_build_phi_typed(ctx, n->block, narrowType);
    if (!fresh)
      return false;
    for (lir_edge *e = n->graph.lists[LIR_EDGE_DATA][0]; e; e = e->next[0]) {
      lir_node_edge *edge = reinterpret_cast<lir_node_edge *>(e);
      if (!edge->phi_input || !edge->cfg_edge)
        continue;
      lir_block *pred = reinterpret_cast<lir_block *>(edge->cfg_edge->ends[0]);
      lir_node *v = asNode(e->ends[0]);
      // The packing swizzle goes into the predecessor, because an incoming value has to be ready
      // at the end of that block, before control reaches the phi.
      lir_node *packed = buildSwizzle(ctx, pred, lir_type_with_count(v->type, j), pack, v);
      if (!packed || !lir_phi_add_incoming_edge(n->block->function, packed, fresh, edge->cfg_edge))
        return false;
    }
  } else {
    lir_node *values[8];
    for (uint32_t i = 0; i < operands; ++i) {
      lir_node *v = lir_node_get_operand(n, i);
      if (!v)
        return true;
      values[i] = v;
      if (countOf(v) > 1) {
        values[i] = buildSwizzle(ctx, n->block, lir_type_with_count(v->type, j), pack, v);
        if (!values[i])
          return false;
      }
    }
    fresh = rebuild(ctx, n, narrowType, values, operands);
    if (!fresh)
      return false;
  }
  lir_node *back = buildSwizzle(ctx, n->block, n->type, unpack, fresh);
  if (!back)
    return false;
  nw.changed = true;
  lir_node_set_live_lanes(back, live);
  // The narrow node reads n's operands and not n, so moving n's users to back makes no cycle
  // through fresh. In a phi loop the packed inputs that read n now read back. The mask is set
  // first, since propagate starts from it and gives the new nodes their live lanes.
  lir_node_replace_uses(n, back);
  if (!propagate(*nw.lv, back))
    return false;
  *result = back;
  return true;
}

lir_node *undefLike(lir_context *ctx, const lir_node *n) { return lir_build_node(ctx, n->block, LIR_OP_UNDEF, n->type); }

// A vector combine whose dead lanes read one zero constant instead of operands nothing else needs.
}

lir_node *lir_combine_zero_dead_lanes(lir_context *ctx, lir_node *n) {
  uint32_t operands = lir_node_num_operands(n), count = countOf(n), live = lir_node_live_lanes(n);
  if (operands > 16)
    return n;
  lir_swizzle sel = lanesOf(n);
  // Bit s is set when operand s supplies at least one live lane. b becomes the first slot that
  // supplies none, or one past the last slot when every operand is needed.
  uint32_t feeds = 0;
  for (uint32_t i = 0; i < count; ++i)
    if ((live >> i & 1u) && sel.lane[i] >= 0 && sel.lane[i] < 16)
      feeds |= 1u << sel.lane[i];
  uint32_t b = operands;
  for (uint32_t s = 0; s < operands; ++s)
    if (!(feeds >> s & 1u)) {
      b = s;
      break;
    }
  uint32_t redirected = 0;
  bool bytes = lir_type_width_class(n->type) == lir_width_8;
  for (uint32_t i = 0; i < count; ++i) {
    // Byte lanes are kept in pairs: with four of them and live mask 0b0001, lane 1 stays because
    // its neighbour is live, and lanes 2 and 3 are redirected.
    bool isLive = (live >> i & 1u) || (bytes && (live >> (i ^ 1u) & 1u));
    if (!isLive)
      redirected |= 1u << i;
  }
  if (!redirected)
    return n;
  lir_node *zero = lir_build_const_zero_like(ctx, n->block, n);
  if (!zero)
    return nullptr;
  // The zero has to stand ahead of n, which is about to read it. Its live mask is set by hand, as
  // no propagation runs from here.
  lir_node_move_before(n, zero);
  lir_node_set_live_lanes(zero, redirected);
  // For two operands, selectors {0, 1} and live mask 0b01, b is 1: lane 1 selects slot 1, and slot
  // 1 is then replaced by the zero. If every operand supplies a live lane, the zero is added in a
  // new last slot. n is changed in place and returned.
  for (uint32_t i = 0; i < count; ++i)
    if (redirected >> i & 1u)
      reinterpret_cast<int8_t *>(n->payload)[i] = int8_t(b);
  for (uint32_t s = 0; s < operands; ++s)
    if (!(feeds >> s & 1u))
      lir_node_replace_operand(n, s, zero);
  if (b == operands && !lir_node_set_operand(n, b, zero))
    return nullptr;
  return n;
}

namespace {

bool shuffleCombine(Narrowing &nw, lir_node *n, lir_node **result) {
  *result = n;
  lir_context *ctx = nw.context;
  uint32_t operands = lir_node_num_operands(n), count = countOf(n), live = lir_node_live_lanes(n) & fullMask(n);
  if (operands > 16 || operands == 0)
    return true;
  lir_swizzle sel = lanesOf(n);
  uint32_t feeds = 0;
  for (uint32_t i = 0; i < count; ++i)
    if ((live >> i & 1u) && sel.lane[i] >= 0 && uint32_t(sel.lane[i]) < operands)
      feeds |= 1u << sel.lane[i];
  uint32_t kept = uint32_t(__builtin_popcount(feeds));
  if (kept == operands && live == fullMask(n))
    return true;
  // No operand supplies a live lane, so the whole result may be undefined.
  if (kept == 0) {
    *result = undefLike(ctx, n);
    nw.changed = true;
    return *result != nullptr;
  }
  if (kept == 1) {
    lir_node *only = lir_node_get_operand(n, uint32_t(__builtin_ctz(feeds)));
    // Lane i of a combine comes from lane i of its operand, so a sole remaining operand of the
    // same type can stand in for the combine directly. Another type would not suit the users.
    if (!only || only->type != n->type)
      return true;
    nw.changed = true;
    if (swizzlesLegal(ctx)) {
      *result = only;
      return true;
    }
    lir_swizzle lanes = lir_swizzle_undef();
    for (uint32_t i = 0; i < count; ++i)
      if (live >> i & 1u)
        lanes.lane[i] = int8_t(i);
    *result = buildSwizzle(ctx, n->block, n->type, lanes, only);
    if (!*result)
      return false;
    lir_node_set_live_lanes(*result, live);
    return propagate(*nw.lv, *result);
  }
  // Each kept operand swizzled down to the lanes it supplies, combined over the live lanes only, then put back.
  uint32_t j = uint32_t(__builtin_popcount(live));
  // Example with selectors {0, 1, 1, 0} and live mask 0b1101: position is {0, 2, 3} and place is
  // {0, unused, 1, 2}. Operand 0 is cut to {0, unused, 3}, operand 1 to {unused, 2, unused}, and
  // the narrow combine selects {0, 1, 0}.
  int position[16];
  lir_swizzle place = lir_swizzle_undef();
  for (uint32_t i = 0, k = 0; i < count; ++i)
    if (live >> i & 1u) {
      position[k] = int(i);
      place.lane[i] = int8_t(k++);
    }
  lir_type narrowType = lir_type_with_count(n->type, j);
  lir_swizzle parts[16];
  lir_swizzle selectors = lir_swizzle_undef();
  // Renumbers the operands that remain: index maps an old slot to its place among the kept ones,
  // since the new combine has no gaps in its operand list.
  int index[16];
  uint32_t used = 0;
  lir_node *sources[16];
  for (uint32_t s = 0; s < operands; ++s) {
    index[s] = -1;
    if (feeds >> s & 1u) {
      index[s] = int(used);
      sources[used] = lir_node_get_operand(n, s);
      parts[used] = lir_swizzle_undef();
      ++used;
    }
  }
  for (uint32_t k = 0; k < j; ++k) {
    int s = sel.lane[position[k]];
    parts[index[s]].lane[k] = int8_t(position[k]);
    selectors.lane[k] = int8_t(index[s]);
  }
  // All patterns are checked before the first node is built. If one is illegal, the dead lanes
  // read zero instead, which needs no new swizzle; n stays the same node and no further round is
  // requested for it.
  if (swizzlesLegal(ctx)) {
    bool legal = lir_swizzle_is_legal(place, n->type, j) != 0;
    for (uint32_t t = 0; t < used && legal; ++t)
      legal = sources[t] && lir_swizzle_is_legal(parts[t], narrowType, countOf(sources[t]));
    if (!legal) {
      *result = lir_combine_zero_dead_lanes(ctx, n);
      return *result != nullptr;
    }
  }
  lir_node *pieces[16];
  for (uint32_t t = 0; t < used; ++t) {
    if (!sources[t])
      return true;
    pieces[t] = buildSwizzle(ctx, n->block, narrowType, parts[t], sources[t]);
    if (!pieces[t])
      return false;
  }
  uint32_t words[4];
  lir_swizzle_to_words(selectors, words);
  lir_node *joined = lir_build_vector_combine(ctx, n->block, narrowType, words, used, pieces);
  lir_node *back = joined ? buildSwizzle(ctx, n->block, n->type, place, joined) : nullptr;
  if (!back)
    return false;
  nw.changed = true;
  lir_node_set_live_lanes(back, live);
  *result = back;
  return propagate(*nw.lv, back);
}

bool shuffle(Narrowing &nw, lir_node *n, lir_node **result) {
  *result = n;
  if (n->opcode == LIR_OP_SWIZZLE) {
    uint32_t live = lir_node_live_lanes(n);
    // Under this option a pattern is not edited lane by lane, since the edited one might not be
    // legal. A swizzle without live lanes can still become undefined.
    if (swizzlesLegal(nw.context)) {
      if (live)
        return true;
      *result = undefLike(nw.context, n);
      nw.changed = true;
      return *result != nullptr;
    }
    lir_swizzle lanes = lanesOf(n);
    // Pattern {3, 1, 2} with live mask 0b101 becomes {3, unused, 2}, in the node itself. A pattern
    // that would end up entirely unused is not written back.
    for (uint32_t i = 0; i < countOf(n); ++i)
      if (!(live >> i & 1u))
        lanes.lane[i] = -1;
    if (lir_swizzle_all_unused(lanes))
      return true;
    memcpy(n->payload, lanes.lane, sizeof lanes.lane);
    return true;
  }
  if (n->opcode == LIR_OP_VECTOR_COMBINE)
    return shuffleCombine(nw, n, result);
  return true;
}

// The swizzle rule on a swizzle while swizzles must stay legal; an all-unused answer over another swizzle reads
// that swizzle in a legal pattern of its own.
bool rewriteSwizzle(Narrowing &nw, lir_node *n, lir_node **result) {
  *result = n;
  if (n->opcode != LIR_OP_SWIZZLE || !swizzlesLegal(nw.context))
    return true;
  lir_node *r = lir_rewrite_node(nw.context, n);
  if (!r)
    return false;
  lir_node *s = r->opcode == LIR_OP_SWIZZLE ? lir_node_get_operand(r, 0) : nullptr;
  if (s && lir_swizzle_all_unused(lanesOf(r)) && s->opcode == LIR_OP_SWIZZLE) {
    lir_node *inner = lir_node_get_operand(s, 0);
    uint32_t m = countOf(r) > countOf(s) ? countOf(r) : countOf(s);
    lir_swizzle lanes = lir_swizzle_undef();
    // Alternates the first two lanes: for m = 4 the pattern is {0, 1, 0, 1}, or all zeros when the
    // inner value has a single lane.
    for (uint32_t i = 0; i < m; ++i)
      lanes.lane[i] = int8_t(inner && countOf(inner) == 1 ? 0 : i % 2);
    r = buildSwizzle(nw.context, n->block, lir_type_with_count(r->type, m), lanes, s);
    if (!r)
      return false;
  }
  // The users of n expect its type, so an answer of another type is dropped and n stays.
  if (r != n && r->type == n->type) {
    lir_node_replace_uses(n, r);
    nw.changed = true;
    *result = r;
  }
  return true;
}

// An interpolated read (238, 252, 262) whose live lanes end below its last 32-bit unit reads only up to its highest
// live lane (16-bit lanes in pairs) and is swizzled back to its type. Ordered reads keep their width.
bool shortenRead(Narrowing &nw, lir_node *n, lir_node **result) {
  *result = n;
  if ((n->opcode != LIR_OP_VARYING_LOAD && n->opcode != LIR_OP_VARYING_LOAD_S && n->opcode != LIR_OP_VARYING_LOAD_U) ||
      isPinned(n))
    return true;
  uint32_t width = lir_type_width_class(n->type), live = lir_node_live_lanes(n) & fullMask(n);
  if (!live || width > lir_width_32)
    return true;
  // Compared in 32-bit units: for four 16-bit lanes, live 0b0001 lies in unit 0 while the full
  // read reaches unit 1, so it is shortened. Live 0b0100 already lies in unit 1 and is left as it
  // is.
  uint32_t liveUnits = lir_lane_mask_resize(live, width, lir_width_32);
  uint32_t fullUnits = lir_lane_mask_resize(fullMask(n), width, lir_width_32);
  if (31 - __builtin_clz(liveUnits) >= 31 - __builtin_clz(fullUnits))
    return true;
  // One past the highest live lane; dead lanes below it are still read. Four 32-bit lanes with
  // live mask 0b0100 give f = 3. A single 16-bit lane is rounded up to two.
  uint32_t f = 32 - uint32_t(__builtin_clz(live));
  if (width == lir_width_16)
    f = (f + 1) & ~1u;
  lir_node *shorter = lir_node_clone(nw.context, n);
  if (!shorter)
    return false;
  shorter->type = lir_type_with_count(n->type, f);
  lir_swizzle lanes = lir_swizzle_undef();
  for (uint32_t i = 0; i < f; ++i)
    lanes.lane[i] = int8_t(i);
  lir_node *back = buildSwizzle(nw.context, n->block, n->type, lanes, shorter);
  if (!back)
    return false;
  lir_node_set_live_lanes(back, live);
  nw.changed = true;
  *result = back;
  return propagate(*nw.lv, back);
}

// Narrows one node after its operands (an explicit stack instead of recursion: chains may be long).
bool narrowOne(Narrowing &nw, lir_node *n, lir_node **out) {
  lir_node *r = n;
  // The rewrites are tried in turn, and the first that returns another node ends the attempts on n
  // for this round. What the others could still gain is left to a later round.
  if (!rewriteSwizzle(nw, n, &r))
    return false;
  if (r == n && !narrowLanes(nw, n, &r))
    return false;
  if (r == n && !shortenRead(nw, n, &r))
    return false;
  lir_node *s = r;
  if (r == n && !shuffle(nw, n, &s))
    return false;
  // When both nodes are ordered, the replacement is left to narrowRound, which also takes n out of
  // the order. The masks are joined because s may be an existing node with live lanes of its own.
  if (s != n && !(isPinned(n) && isPinned(s))) {
    lir_node_replace_uses(n, s);
    lir_node_set_live_lanes(s, lir_node_live_lanes(s) | (lir_node_live_lanes(n) & fullMask(s)));
  }
  setMemo(nw, n, s);
  // The result is its own memo, so a later walk in the same round does not narrow it again.
  if (s != n)
    setMemo(nw, s, s);
  *out = s;
  return true;
}

bool narrowTree(Narrowing &nw, lir_node *root, lir_node **out) {
  *out = memoOf(nw, root);
  if (memoised(nw, root))
    return true;
  // Entries: the node and whether its operands are queued already. A node being visited is marked with a null
  // memo, so that a loop through a phi ends there.
  struct Entry {
    lir_node *node;
    bool expanded;
  };
  PoolVec<Entry> stack(nw.pool);
  if (!stack.push({root, false}))
    return false;
  // Marked when pushed and not when popped, so a node shared by several users enters the stack
  // once.
  setMemo(nw, root, nullptr);
  while (stack.count) {
    Entry &top = stack[stack.count - 1];
    lir_node *n = top.node;
    if (!top.expanded) {
      // Set before the pushes below, which may move the entries that top refers to; n was copied
      // out for the same reason. The second visit then finds the operands finished, except those
      // on a loop.
      top.expanded = true;
      for (lir_edge *e = n->graph.lists[LIR_EDGE_DATA][0]; e; e = e->next[0]) {
        lir_node *v = asNode(e->ends[0]);
        if (memoised(nw, v))
          continue;
        setMemo(nw, v, nullptr);
        if (!stack.push({v, false}))
          return false;
      }
      continue;
    }
    --stack.count;
    lir_node *r;
    if (!narrowOne(nw, n, &r))
      return false;
  }
  *out = memoOf(nw, root);
  return true;
}

bool narrowRound(lir_pass_state *state, Narrowing &nw) {
  lir_function *fn = state->function;
  lir_block_iter blocks;
  if (!lir_block_iter_init_postorder(state->scratch_pool, fn, &blocks))
    return false;
  while (lir_block *b = lir_block_iter_next(&blocks)) {
    lir_node *r;
    if (lir_node *control = lir_block_control_node(b))
      if (!narrowTree(nw, control, &r))
        return false;
    for (lir_list_cell *c = b->end_list; c; c = c->next)
      if (c->item) {
        if (!narrowTree(nw, static_cast<lir_node *>(c->item), &r))
          return false;
        // The end list names its nodes by pointer, so the replacement is stored back into the
        // cell.
        c->item = r;
      }
    for (lir_list_cell *c = b->phi_list; c; c = c->next) {
      lir_node *phi = static_cast<lir_node *>(c->item);
      if (phi && phi->block && !lir_node_live_lanes(phi) && lir_pass::hasUses(phi)) {
        // Nothing needs any lane of it: its users read an undefined value, and the drain takes it.
        lir_node *u = undefLike(nw.context, phi);
        if (!u)
          return false;
        lir_node_replace_uses(phi, u);
        nw.changed = true;
      }
    }
    // A snapshot, because narrowing adds nodes to the block and deletes others while this loop
    // runs. The block test skips entries that have left b since. Unpinned nodes are passed over
    // here and reached as operands.
    lir_node_iter nodes;
    if (!lir_node_iter_init_snapshot(state->scratch_pool, b, &nodes))
      return false;
    while (lir_node *n = lir_node_iter_next(&nodes)) {
      if (n->block != b || !isPinned(n))
        continue;
      if (!lir_node_live_lanes(n)) {
        // Being dead is not enough for an ordered node: it must also be speculatable, of a
        // removable opcode and without users. Otherwise it stays as it is.
        if (lir_is_speculatable(n) && lir_opcode_is_removable_ordered(n->opcode) && !lir_pass::hasUses(n)) {
          if (!lir_pass::deleteOrdered(n))
            return false;
          nw.changed = true;
        }
        continue;
      }
      if (!narrowTree(nw, n, &r))
        return false;
      // Completes the case narrowOne leaves open: the users move to the new ordered node first,
      // then n is deleted, so the access does not happen twice.
      if (r != n && isPinned(r)) {
        lir_node_replace_uses(n, r);
        if (!lir_pass::deleteOrdered(n))
          return false;
      }
    }
  }
  return true;
}

} // namespace

// The mask sits one bit up: live lanes 0b101 are stored as flag bits 0b1010. Setting a mask
// replaces the old one and keeps the other flags.
uint32_t lir_node_live_lanes(const lir_node *node) { return (node->flags & LIR_NODE_ATTRIBUTE_BITS) >> 1; }
void lir_node_set_live_lanes(lir_node *node, uint32_t mask) {
  node->flags = (node->flags & ~LIR_NODE_ATTRIBUTE_BITS) | ((mask & 0xffffu) << 1);
}

int lir_is_lanewise_op(const lir_node *node) {
  lir_opcode op = node->opcode;
  if (op > 192 || LIR_IN(op, kNeverLanewise))
    return 0;
  if (LIR_IN(op, kSmallLanewise))
    return lir_type_count(node->type) < 5;
  return 1;
}

// Clears the masks of all nodes reachable from the roots and counts them in reachable_nodes. Nodes
// out of reach keep their old masks. It has to run before lir_live_lanes_seed, which adds to
// whatever masks it finds.
int lir_live_lanes_reset(lir_context *, lir_function *function, cmpbe_mempool *pool) {
  lir_mark mark = lir_graph_new_mark(function->nodes);
  if (mark == LIR_MARK_NONE)
    return 0;
  PoolVec<lir_node *> stack(pool);
  uint32_t reached = 0;
  auto visit = [&](lir_node *n) {
    if (lir_graph_node_is_marked(&n->graph, mark))
      return true;
    lir_graph_node_set_mark(&n->graph, mark);
    lir_node_set_live_lanes(n, 0);
    ++reached;
    return stack.push(n);
  };
  bool ok = true;
  for (lir_block *b = lir_pass::firstBlock(function); b && ok; b = lir_pass::nextBlock(b))
    ok = eachRoot(b, visit);
  while (ok && stack.count) {
    lir_node *n = stack[--stack.count];
    for (lir_edge *e = n->graph.lists[LIR_EDGE_DATA][0]; e && ok; e = e->next[0])
      ok = visit(asNode(e->ends[0]));
  }
  lir_graph_release_mark(function->nodes, mark);
  function->reachable_nodes = reached;
  return ok ? 1 : 0;
}

int lir_live_lanes_seed(lir_context *context, lir_function *function, cmpbe_mempool *pool,
                        const cmpbe_ptrset *exclusion) {
  Liveness lv(context, pool);
  lir_block_iter blocks;
  if (!lir_block_iter_init_postorder_fwd(pool, function, &blocks))
    return 0;
  while (lir_block *b = lir_block_iter_next(&blocks)) {
    lir_node *control = lir_block_control_node(b);
    if (control && !demand(lv, control, fullMask(control)))
      return 0;
    for (lir_list_cell *c = b->end_list; c; c = c->next)
      if (c->item && !demand(lv, static_cast<lir_node *>(c->item), fullMask(static_cast<lir_node *>(c->item))))
        return 0;
    for (lir_node *n = b->first; n; n = n->next)
      if (isPinned(n) && isRoot(n, exclusion) && !demand(lv, n, fullMask(n)))
        return 0;
    // Drained block by block, which keeps the list short; demands on nodes of other blocks are
    // followed at once.
    if (!drain(lv))
      return 0;
  }
  return 1;
}

// The caller sets the node's own mask beforehand; with a mask of 0 nothing is passed on.
int lir_live_lanes_propagate(lir_context *context, cmpbe_mempool *pool, lir_node *node) {
  Liveness lv(context, pool);
  return propagate(lv, node) ? 1 : 0;
}

// Returns -1 on failure, 0 when the address escapes and 1 when all accesses were found. The
// findings are added to the caller's sets, and with 0 they may be partial.
int lir_alloca_collect_accesses(lir_node *alloca, cmpbe_ptrset *reads, cmpbe_ptrset *writes, cmpbe_mempool *pool) {
  Accesses acc;
  cmpbe_ptrset_init(&acc.reads, pool);
  cmpbe_ptrset_init(&acc.writes, pool);
  PoolVec<lir_node *> pending(pool);
  if (!collect(alloca, acc, pending))
    return -1;
  if (!cmpbe_ptrset_add_all(reads, &acc.reads) || !cmpbe_ptrset_add_all(writes, &acc.writes))
    return -1;
  return acc.escapes ? 0 : 1;
}

lir_node *lir_narrow_shuffle_node(lir_context *context, cmpbe_mempool *pool, lir_node *node) {
  Liveness lv(context, pool);
  // Mark 0 is a placeholder: shuffle and what it calls do not use the memo, so no mark has to be
  // taken. The node's live lanes must be set already.
  Narrowing nw{context, pool, 0, false, &lv};
  lir_node *r;
  return shuffle(nw, node, &r) ? r : nullptr;
}

int lir_remove_dead_code_rounds(lir_pass_state *state, uint32_t *rounds) {
  lir_context *ctx = state->context;
  lir_function *fn = state->function;
  lir_pass::NoSimplify hold(ctx);
  if (rounds)
    *rounds = 0;
  // Comes before the rounds, so that values needed just by the deleted stores are without demand
  // when the first round computes liveness.
  if (!removeDeadStores(state))
    return 0;
  for (uint32_t round = 0; round <= kMaxRounds; ++round) {
    // Each round starts from fresh masks, since the nodes replaced in the round before may have
    // been the last to need some lanes. With the bound above, at most 17 rounds run.
    if (!lir_live_lanes_reset(ctx, fn, state->scratch_pool) ||
        !lir_live_lanes_seed(ctx, fn, state->scratch_pool, nullptr))
      return 0;
    Liveness lv(ctx, state->scratch_pool);
    Narrowing nw{ctx, state->scratch_pool, lir_graph_new_mark(fn->nodes), false, &lv};
    if (nw.mark == LIR_MARK_NONE)
      return 0;
    bool ok = narrowRound(state, nw);
    // The memo words are the interpreter's value words: cleared, so that no run reads a node as a value.
    for (lir_graph_node *g = fn->nodes->node_list; g; g = g->next)
      if (lir_graph_node_is_marked(g, nw.mark))
        asNode(g)->value = nullptr;
    // The memo is cleared and the mark given back even when the round failed, and before dead
    // nodes are removed.
    lir_graph_release_mark(fn->nodes, nw.mark);
    if (rounds)
      ++*rounds;
    if (!ok || !lir_function_remove_dead(fn))
      return 0;
    // Without the legal-swizzle option one round is all that runs, whatever it changed.
    if (!nw.changed || !swizzlesLegal(ctx))
      break;
  }
  return 1;
}

int lir_remove_dead_code(lir_pass_state *state) { return lir_remove_dead_code_rounds(state, nullptr); }

int lir_remove_undefs(lir_pass_state *state) {
  auto undef = [](const lir_node *n, uint32_t slot) {
    lir_node *v = lir_node_get_operand(n, slot);
    return v && v->opcode == LIR_OP_UNDEF;
  };
  auto onNode = [&undef](lir_node *n) {
    lir_opcode op = n->opcode;
    // The slot that holds the written value depends on the opcode, so each group is tested at its
    // own slot. An undefined value in another slot, such as the address, does not count.
    bool writesUndef = ((op == 255 || op == 241 || op == 265) && undef(n, 1)) ||
                       ((op == 256 || op == 242 || op == 266) && undef(n, 2)) || (op == 318 && undef(n, 0));
    // Other nodes report success untouched; for a write of an undefined value, the result of the
    // deletion decides whether the walk goes on.
    return !writesUndef || lir_pass::deleteOrdered(n);
  };
  return lir_pass::eachSnapshotNode(state->scratch_pool, state->function, lir_pass::BlockOrder::Postorder, onNode)
             ? 1
             : 0;
}
