// The vector-combine passes. transform_vector_combine turns a combine of scalar operations of one kind into one
// vector operation on combines of their operands, until nothing changes, and then runs split_vector_combine.
// split_vector_combine splits a combine whose lanes separate groups of users read into one smaller combine per
// group, and merges swizzles.
#include <string.h>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_opt_passes.h"
#include "lir_pass_internal.h"
#include "lir_simplify.h"

namespace {

using lir_pass::PoolVec;

// Recursion of the vectoriser into the combines of sources it builds.
constexpr uint32_t kMaxDepth = 8;
// Reaching this bound is not a failure: the pass goes on to the split with whatever the last sweep
// left.
constexpr uint32_t kMaxSweeps = 32;

// Used on swizzles and on combines, whose selectors share this form but differ in meaning. In a
// swizzle, lane i holds the source lane to read. In a combine it holds the number of the operand
// whose own lane i is taken. A negative entry means an undefined lane.
lir_swizzle lanesOf(const lir_node *node) {
  lir_swizzle s;
  memcpy(s.lane, node->payload, sizeof s.lane);
  return s;
}

// Clamped to 16 because the selectors and the fixed arrays indexed by it have 16 entries.
uint32_t countOf(const lir_node *n) {
  uint32_t c = lir_type_count(n->type);
  return c > 16 ? 16 : c;
}

bool isBinaryKind(lir_opcode op) {
  return op == LIR_OP_IADD || op == LIR_OP_FADD || op == LIR_OP_FMUL || op == LIR_OP_ISUB;
}
bool isUnaryKind(lir_opcode op) { return op == LIR_OP_FNEG || op == LIR_OP_FABS; }

lir_node *simplified(lir_context *ctx, lir_node *n) { return n ? lir_simplify_node(ctx, n) : nullptr; }

lir_node *swizzleOf(lir_context *ctx, lir_block *block, lir_type type, lir_swizzle lanes, lir_node *value) {
  uint32_t words[4];
  lir_swizzle_to_words(lanes, words);
  return lir_build_swizzle(ctx, block, type, words, value);
}

// Looks through one swizzle only, and gives back the node itself when the swizzle has no operand.
lir_node *through(lir_node *n) {
  return n->opcode == LIR_OP_SWIZZLE && lir_node_get_operand(n, 0) ? lir_node_get_operand(n, 0) : n;
}

// Looks through up to two nested swizzles before testing for a uniform load or a load from address
// space 9.
bool readsUniformMemory(const lir_node *n) {
  n = through(through(const_cast<lir_node *>(n)));
  if (n->opcode == LIR_OP_UNIFORM_LOAD)
    return true;
  if (n->opcode != LIR_OP_LOAD)
    return false;
  lir_node *address = lir_node_get_operand(n, 0);
  return address && lir_type_address_space(address->type) == 9;
}

// The last recognised operation wins, so operands FNEG, FADD give FADD and FADD, FNEG give FNEG.
// LIR_OPCODE_COUNT means that none was found. This only proposes a kind; vectorise still checks
// each operand against it.
lir_opcode chooseKind(lir_node *n, bool *binary) {
  lir_opcode kind = 0;
  bool chosen = false;
  *binary = false;
  for (uint32_t j = 0, k = lir_node_num_operands(n); j < k; ++j) {
    lir_node *o = lir_node_get_operand(n, j);
    if (!o)
      continue;
    lir_opcode op = through(o)->opcode;
    if (isBinaryKind(op)) {
      kind = op;
      chosen = *binary = true;
    } else if (isUnaryKind(op)) {
      kind = op;
      chosen = true;
      *binary = false;
    } else if (chosen && !*binary) {
      // Once a unary kind is held, an operand of no known kind ends the scan: FNEG, load, FADD
      // stays FNEG. With a binary kind held, the scan runs on.
      break;
    }
  }
  return chosen ? kind : LIR_OPCODE_COUNT;
}

lir_node *vectorise(lir_context *ctx, lir_node *n, uint32_t depth);

// The combine of the lane sources with n's type and selector, vectorised once more and simplified.
lir_node *combineOf(lir_context *ctx, lir_node *n, lir_node *const *sources, uint32_t k, uint32_t depth) {
  // Reusing n's selector is right because source j stands exactly where operand j stood.
  lir_node *c = lir_build_vector_combine(ctx, n->block, n->type, n->payload, k, sources);
  if (!c)
    return nullptr;
  lir_pass::placeBefore(n, c);
  lir_node *v = vectorise(ctx, c, depth + 1);
  if (!v)
    return nullptr;
  if (v != c)
    lir_node_replace_uses(c, v);
  return simplified(ctx, v);
}

// Returns n itself when nothing applies, nullptr when building a node fails, and otherwise a
// replacement. The caller must redirect n's uses to that replacement. The operand loop fills first
// and second with the sources of each lane's operation, and vectorised records which operands were
// really taken apart.
lir_node *vectorise(lir_context *ctx, lir_node *n, uint32_t depth) {
  uint32_t k = lir_node_num_operands(n), count = countOf(n);
  if (n->opcode != LIR_OP_VECTOR_COMBINE || k < 2 || k > 16 || depth > kMaxDepth)
    return n;
  bool binary;
  lir_opcode kind = chooseKind(n, &binary);
  if (kind == LIR_OPCODE_COUNT)
    return n;
  bool vertex = lir_context_is_stage_one(ctx) != 0;
  lir_node *first[16], *second[16];
  bool vectorised[16] = {};
  uint32_t taken = 0;
  lir_node *undef = nullptr;
  // Built on first need and shared by both source arrays, so a placeholder lane never makes the
  // two operand lists look different.
  auto undefined = [&]() {
    if (!undef)
      undef = lir_pass::placeBefore(n, lir_build_node(ctx, n->block, LIR_OP_UNDEF, n->type));
    return undef;
  };
  for (uint32_t j = 0; j < k; ++j) {
    lir_node *o = lir_node_get_operand(n, j);
    if (!o)
      return n;
    lir_node *r = o;
    bool swizzled = false;
    if (o->opcode == LIR_OP_SWIZZLE) {
      // With a second reader the swizzle would stay alive beside the new vector operation, so the
      // combine is left alone.
      if (lir_node_num_uses(o) > 1)
        return n;
      r = lir_node_get_operand(o, 0);
      swizzled = true;
      if (!r)
        return n;
    }
    // Moves the operand's swizzle from the operation's result onto its inputs: a swizzle of a + b
    // becomes the sum of the swizzled a and the swizzled b, with the same lanes and lane count.
    auto source = [&](lir_node *v) -> lir_node * {
      if (!swizzled)
        return v;
      return lir_pass::placeBefore(n, swizzleOf(ctx, n->block, lir_type_with_count(v->type, countOf(o)), lanesOf(o), v));
    };
    // Only an operation with this single use is absorbed, since another reader would still need
    // the scalar result.
    if (r->opcode == kind && lir_node_num_uses(r) == 1) {
      if (lir_type_count(r->type) != 1)
        return n;
      lir_node *a = lir_node_get_operand(r, 0), *b = binary ? lir_node_get_operand(r, 1) : nullptr;
      if (!a || (binary && !b))
        return n;
      // For stage one, a single source read from uniform memory gives up the whole combine, not
      // just this lane.
      if (vertex && (readsUniformMemory(a) || (b && readsUniformMemory(b))))
        return n;
      first[j] = source(a);
      second[j] = binary ? source(b) : nullptr;
      if (!first[j] || (binary && !second[j]))
        return nullptr;
      vectorised[j] = true;
      ++taken;
      continue;
    }
    if (kind == LIR_OP_FNEG && r->opcode == LIR_OP_CONSTANT)
      return n;
    // A lane without a negation still joins: its value goes in unchanged and is later multiplied
    // by 1.0. vectorised[j] stays false to mark that. second[j] stays unset, which holds because
    // the FNEG path never reads it.
    if (kind == LIR_OP_FNEG && lir_node_num_uses(r) == 1) {
      first[j] = source(r);
      if (!first[j])
        return nullptr;
      continue;
    }
    // The lane takes part in the vector operation only as an undefined placeholder. Its real
    // operand is put back by the final combine, which is why vectorised[j] must stay false here.
    if (r->opcode == LIR_OP_UNDEF || (kind != LIR_OP_FNEG && r->opcode == LIR_OP_CONSTANT)) {
      first[j] = second[j] = undefined();
      if (!first[j])
        return nullptr;
      continue;
    }
    return n;
  }
  if (kind == LIR_OP_FNEG) {
    if (!taken || lir_type_get_kind(n->type) != lir_kind_float)
      return n;
    // Negation becomes one multiply by a constant vector of signs. A combine of -x and y with
    // selector 0, 1 turns into the combine of x and y times (-1.0, 1.0).
    lir_node *a = combineOf(ctx, n, first, k, depth);
    if (!a)
      return nullptr;
    lir_swizzle sel = lanesOf(n);
    uint32_t width = lir_type_width_class(n->type);
    lir_node *plus = lir_build_const_float(ctx, n->block, count, width, 1.0);
    lir_node *minus = lir_build_const_float(ctx, n->block, count, width, -1.0);
    lir_node *signs[2] = {plus, minus};
    lir_swizzle pick = lir_swizzle_undef();
    // Operand 0 of the sign combine is 1.0 and operand 1 is -1.0, so a true flag picks the minus
    // sign. Undefined lanes get index 0, which also keeps the index into vectorised in range.
    for (uint32_t i = 0; i < count; ++i)
      pick.lane[i] = int8_t(sel.lane[i] >= 0 && sel.lane[i] < 16 && vectorised[sel.lane[i]]);
    uint32_t words[4];
    lir_swizzle_to_words(pick, words);
    lir_node *s = plus && minus ? lir_build_vector_combine(ctx, n->block, n->type, words, 2, signs) : nullptr;
    s = simplified(ctx, lir_pass::placeBefore(n, s));
    lir_node *r = s ? lir_build_binary(ctx, n->block, LIR_OP_FMUL, n->type, a, s) : nullptr;
    return simplified(ctx, lir_pass::placeBefore(n, r));
  }
  // A single scalar operation leaves nothing to merge. Swizzles or an undef placed by the loop
  // have no readers then, and the dead-node removal after the sweep can take them.
  if (taken < 2)
    return n;
  // Stage one accepts a multiply only when the operations are as many as the result's lanes: three
  // products and a constant in a four-lane combine stay as they are.
  if (vertex && kind == LIR_OP_FMUL && taken != count)
    return n;
  lir_node *a = combineOf(ctx, n, first, k, depth);
  if (!a)
    return nullptr;
  lir_node *v;
  if (binary) {
    bool same = true;
    // When both inputs match in each operand, as in a combine of x * x and y * y, one combine
    // serves as both inputs.
    for (uint32_t j = 0; j < k; ++j)
      same = same && second[j] == first[j];
    lir_node *b = same ? a : combineOf(ctx, n, second, k, depth);
    if (!b)
      return nullptr;
    v = lir_build_binary(ctx, n->block, kind, n->type, a, b);
  } else {
    v = lir_build_unary(ctx, n->block, kind, n->type, a);
  }
  v = simplified(ctx, lir_pass::placeBefore(n, v));
  if (!v)
    return nullptr;
  lir_node *parts[16];
  // Example: for a + b, 7 and c + d, v is the sum of (a, undef, c) and (b, undef, d), and the
  // parts are v, 7, v. The old selector still fits because v keeps each result in its lane.
  for (uint32_t j = 0; j < k; ++j)
    parts[j] = vectorised[j] ? v : lir_node_get_operand(n, j);
  lir_node *r = lir_build_vector_combine(ctx, n->block, n->type, n->payload, k, parts);
  return simplified(ctx, lir_pass::placeBefore(n, r));
}

// ---- split ----

uint32_t swizzleMask(const lir_node *s, uint32_t count) {
  lir_swizzle lanes = lanesOf(s);
  uint32_t mask = 0;
  // Sets one bit for each source lane read: lanes 2, 0, 2 give binary 101. Undefined lanes and
  // lanes beyond count add nothing, so the mask can be zero.
  for (uint32_t i = 0; i < countOf(s); ++i)
    if (lanes.lane[i] >= 0 && uint32_t(lanes.lane[i]) < count)
      mask |= 1u << lanes.lane[i];
  return mask;
}

// A zero mask marks a user that reads no defined lane; it joins no group and is not rewritten.
struct UserRead {
  lir_node *user;
  uint32_t mask;
};

// A closed range of opcode numbers, so it depends on how the opcode list is ordered.
bool isConversion(lir_opcode op) { return op >= 42 && op <= 61; }

// The users of the combine and the lanes each reads; false when a user is neither a swizzle nor a conversion read
// only by swizzles.
bool collectReads(lir_node *n, PoolVec<UserRead> &reads, bool *ok) {
  *ok = true;
  // The return value reports only a failed push. A user that rules out the split is reported
  // through ok, with true returned, so the caller has to test both.
  uint32_t count = countOf(n);
  for (lir_edge *e = n->graph.lists[LIR_EDGE_DATA][1]; e; e = e->next[1]) {
    lir_node *u = reinterpret_cast<lir_node *>(e->ends[1]);
    if (reinterpret_cast<lir_node_edge *>(e)->phi_input) {
      *ok = false;
      return true;
    }
    uint32_t mask = 0;
    if (u->opcode == LIR_OP_SWIZZLE) {
      mask = swizzleMask(u, count);
    } else if (isConversion(u->opcode) && lir_type_count(u->type) == lir_type_count(n->type) &&
               lir_pass::hasUses(u)) {
      // The conversion has as many lanes as the combine and keeps their places, so it needs just
      // the lanes that its own swizzles read.
      for (lir_edge *f = u->graph.lists[LIR_EDGE_DATA][1]; f; f = f->next[1]) {
        lir_node *s = reinterpret_cast<lir_node *>(f->ends[1]);
        if (s->opcode != LIR_OP_SWIZZLE || reinterpret_cast<lir_node_edge *>(f)->phi_input) {
          *ok = false;
          return true;
        }
        mask |= swizzleMask(s, count);
      }
    } else {
      *ok = false;
      return true;
    }
    if (!reads.push({u, mask}))
      return false;
  }
  return true;
}

// The group's value: a combine of only its lanes, put back at their places in the combine's type.
lir_node *groupValue(lir_context *ctx, lir_node *n, uint32_t group) {
  uint32_t g = uint32_t(__builtin_popcount(group));
  int lanes[16];
  lir_swizzle back = lir_swizzle_undef();
  // lanes lists the group's lanes in rising order, and back is the inverse. Group binary 1010
  // gives lanes 1, 3, while back sends lane 1 to 0 and lane 3 to 1.
  for (uint32_t i = 0, t = 0; i < 16; ++i)
    if (group >> i & 1u) {
      lanes[t] = int(i);
      back.lane[i] = int8_t(t++);
    }
  lir_swizzle sel = lanesOf(n);
  lir_type narrow = lir_type_with_count(n->type, g);
  uint32_t k = lir_node_num_operands(n);
  lir_node *pieces[16];
  int index[16];
  uint32_t used = 0;
  // index maps an operand to its piece, with -1 until the first lane needs it, so an operand
  // feeding several lanes yields one piece.
  for (uint32_t j = 0; j < k && j < 16; ++j)
    index[j] = -1;
  lir_swizzle newSel = lir_swizzle_undef();
  for (uint32_t t = 0; t < g; ++t) {
    int j = sel.lane[lanes[t]];
    // Returning n means that this group cannot be narrowed; splitCombine then leaves the group's
    // users on the old combine.
    if (j < 0 || uint32_t(j) >= k || j >= 16)
      return n;
    if (index[j] < 0) {
      lir_node *o = lir_node_get_operand(n, uint32_t(j));
      if (!o)
        return n;
      lir_swizzle take = lir_swizzle_undef();
      // Collects all the group's lanes that come from operand j, each at its packed position q, so
      // the later selector only has to choose a piece.
      for (uint32_t q = 0; q < g; ++q)
        if (sel.lane[lanes[q]] == j)
          take.lane[q] = int8_t(lanes[q]);
      lir_node *source = o;
      if (o->opcode == LIR_OP_SWIZZLE && lir_node_get_operand(o, 0)) {
        // Merges the operand's own swizzle into the new one, so the piece reads the underlying
        // value directly.
        take = lir_swizzle_compose(take, lanesOf(o));
        source = lir_node_get_operand(o, 0);
      }
      lir_node *piece = lir_pass::placeBefore(n, swizzleOf(ctx, n->block, lir_type_with_count(source->type, g), take,
                                                           source));
      piece = simplified(ctx, piece);
      if (!piece)
        return nullptr;
      index[j] = int(used);
      pieces[used++] = piece;
    }
    newSel.lane[t] = int8_t(index[j]);
  }
  uint32_t words[4];
  lir_swizzle_to_words(newSel, words);
  // A lone piece already has its g lanes in packed order and needs no combine.
  lir_node *c = used == 1 ? pieces[0] : lir_build_vector_combine(ctx, n->block, narrow, words, used, pieces);
  c = simplified(ctx, lir_pass::placeBefore(n, c));
  if (!c)
    return nullptr;
  // Widening back to n's type keeps the old lane numbers, so the users' selectors stay valid.
  // Lanes outside the group become undefined, which is harmless as the group's users do not read
  // them.
  return simplified(ctx, lir_pass::placeBefore(n, swizzleOf(ctx, n->block, n->type, back, c)));
}

lir_node *rebuildSwizzle(lir_context *ctx, lir_node *s, lir_node *value) {
  lir_node *fresh = swizzleOf(ctx, s->block, s->type, lanesOf(s), value);
  return simplified(ctx, lir_pass::placeBefore(s, fresh));
}

bool splitCombine(lir_context *ctx, cmpbe_mempool *pool, lir_node *n) {
  PoolVec<UserRead> reads(pool);
  bool ok;
  if (!collectReads(n, reads, &ok))
    return false;
  if (!ok || reads.empty())
    return true;
  uint32_t groups[16];
  uint32_t groupCount = 0;
  for (const UserRead &r : reads) {
    if (!r.mask)
      continue;
    int joined = -1;
    // Keeps the nonzero groups disjoint. With groups 0011 and 1100, a mask of 0110 first grows the
    // first group to 0111, then absorbs the second to give 1111 and leaves its slot zero.
    for (uint32_t gi = 0; gi < groupCount; ++gi) {
      if (!(groups[gi] & r.mask))
        continue;
      if (joined < 0) {
        groups[gi] |= r.mask;
        joined = int(gi);
      } else {
        groups[joined] |= groups[gi];
        groups[gi] = 0;
      }
    }
    if (joined < 0 && groupCount < 16)
      groups[groupCount++] = r.mask;
    else if (joined < 0)
      return true;
  }
  uint32_t full = countOf(n) >= 16 ? 0xffffu : (1u << countOf(n)) - 1;
  uint32_t live = 0, real = 0;
  for (uint32_t gi = 0; gi < groupCount; ++gi) {
    live |= groups[gi];
    real += groups[gi] != 0;
  }
  // One group over all lanes would only rebuild the same combine. One group over part of them is
  // still worth doing: a four-lane combine read in lanes 0 and 1 shrinks to two lanes.
  if (real == 0 || (real == 1 && live == full))
    return true;
  lir_node *values[16];
  for (uint32_t gi = 0; gi < groupCount; ++gi) {
    values[gi] = groups[gi] ? groupValue(ctx, n, groups[gi]) : nullptr;
    if (groups[gi] && !values[gi])
      return false;
  }
  for (const UserRead &r : reads) {
    // A nonzero mask lies wholly within one group, so at most one value matches.
    lir_node *value = nullptr;
    for (uint32_t gi = 0; gi < groupCount && r.mask; ++gi)
      if (groups[gi] & r.mask)
        value = values[gi];
    if (!value || value == n)
      continue;
    lir_node *u = r.user;
    if (u->opcode == LIR_OP_SWIZZLE) {
      lir_node *fresh = rebuildSwizzle(ctx, u, value);
      if (!fresh)
        return false;
      lir_node_replace_uses(u, fresh);
      continue;
    }
    lir_node *conv = lir_build_unary(ctx, u->block, u->opcode, u->type, value);
    if (!conv)
      return false;
    // The builder is given only opcode, type and operand, so the payload has to be copied, and
    // before the simplifier looks at the node.
    memcpy(conv->payload, u->payload, sizeof conv->payload);
    conv = simplified(ctx, lir_pass::placeBefore(u, conv));
    if (!conv)
      return false;
    lir_node_replace_uses(u, conv);
  }
  return true;
}

bool splitFunction(lir_pass_state *state) {
  lir_context *ctx = state->context;
  cmpbe_mempool *pool = state->scratch_pool;
  // False stands for a failure; a node with nothing to do returns true.
  auto onNode = [ctx, pool](lir_node *n) {
    if (n->opcode == LIR_OP_SWIZZLE && lir_pass::hasUses(n)) {
      lir_node *r = lir_rewrite_node(ctx, n);
      if (!r)
        return false;
      if (r != n) {
        lir_pass::placeBefore(n, r);
        lir_node_replace_uses(n, r);
      }
      return true;
    }
    return n->opcode != LIR_OP_VECTOR_COMBINE || !lir_pass::hasUses(n) || splitCombine(ctx, pool, n);
  };
  return lir_pass::eachSnapshotNode(pool, state->function, lir_pass::BlockOrder::ReversePostorder, onNode) &&
         lir_function_remove_dead(state->function) != 0;
}

} // namespace

int lir_split_vector_combine(lir_pass_state *state) { return splitFunction(state) ? 1 : 0; }

int lir_transform_vector_combine(lir_pass_state *state) {
  lir_context *ctx = state->context;
  lir_function *fn = state->function;
  // Each sweep vectorises combines the one before built; a bound keeps rules that rebuild combines from looping.
  for (uint32_t sweep = 0, changed = 1; changed && sweep < kMaxSweeps; ++sweep) {
    changed = 0;
    auto onNode = [ctx, &changed](lir_node *n) {
      if (n->opcode != LIR_OP_VECTOR_COMBINE || !lir_pass::hasUses(n))
        return true;
      lir_node *r = vectorise(ctx, n, 0);
      if (r && r != n) {
        lir_node_replace_uses(n, r);
        changed = 1;
      }
      return r != nullptr;
    };
    // Dead nodes go after each sweep because vectorise counts uses: a leftover reader would make a
    // scalar operation look shared and block the next sweep.
    if (!lir_pass::eachSnapshotNode(state->scratch_pool, fn, lir_pass::BlockOrder::ReversePostorder, onNode) ||
        !lir_function_remove_dead(fn))
      return 0;
  }
  return lir_split_vector_combine(state);
}
