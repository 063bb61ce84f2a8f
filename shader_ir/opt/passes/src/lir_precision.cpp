// The precision passes: optimize_precision fetches at the width their only consumer narrows to; varying_precision
// computes texture coordinates from interpolated inputs in 32-bit float, reading the inputs at 32 bits.
#include <string.h>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_opt_passes.h"
#include "lir_pass_internal.h"

namespace {

using lir_pass::PoolVec;

// Coordinates are small expressions; deeper ones are left as they are.
constexpr uint32_t kMaxPromotionDepth = 64;

// Counts data edges, not distinct users: a user reading n through two slots gives null, just as no
// user at all does.
lir_node *onlyUser(const lir_node *n) {
  lir_edge *e = n->graph.lists[LIR_EDGE_DATA][1];
  return e && !e->next[1] ? reinterpret_cast<lir_node *>(e->ends[1]) : nullptr;
}

// The fetch rebuilt at another width, in r's place of the memory order.
lir_node *refetch(lir_context *ctx, lir_node *r, lir_type type) {
  lir_node *fresh;
  if (r->opcode == LIR_OP_ATTRIBUTE_LOAD) {
    fresh = lir_build_unary(ctx, r->block, r->opcode, type, lir_node_get_operand(r, 0));
  } else {
    // Word 4 is held back from the builder as zero and written to the finished node instead; words
    // 6 and 7 stay zero.
    static const uint32_t kKept[] = {0, 1, 2, 3, 5};
    uint32_t words[8] = {};
    for (uint32_t w : kKept)
      words[w] = r->payload[w];
    lir_node *values[5];
    for (uint32_t i = 0; i < 5; ++i)
      values[i] = lir_node_get_operand(r, i);
    fresh = lir_build_access213(ctx, r->block, type, words, values);
    if (fresh)
      fresh->payload[4] = r->payload[4];
  }
  if (!fresh)
    return nullptr;
  // An ordered fetch must stand where r stood and take over r's ordering edges in both directions,
  // so that r can later go without losing any order between its neighbours. An unordered one only
  // has to come before r in the block.
  if (r->flags & LIR_NODE_ORDERED) {
    lir_node_pin_at_block_end(fresh, r->block);
    lir_node_move_before(r, fresh);
    if (!lir_pass::copyOrdering(r, fresh))
      return nullptr;
  } else {
    lir_pass::placeBefore(r, fresh);
  }
  return fresh;
}

// Matches fetch, narrowing or fetch, swizzle, narrowing, with one user at each step. True also
// means that the shape did not match and nothing changed; false means that a build failed.
bool narrowFetch(lir_context *ctx, lir_node *r) {
  lir_node *s = onlyUser(r), *swizzle = nullptr;
  if (!s)
    return true;
  if (s->opcode == LIR_OP_SWIZZLE) {
    // The swizzle needs a single user too, since another one would still want the wide components.
    lir_node *next = onlyUser(s);
    if (!next)
      return true;
    swizzle = s;
    s = next;
  }
  if (s->opcode != LIR_OP_FLOAT_NARROW && s->opcode != LIR_OP_TRUNCATE)
    return true;
  uint32_t width = lir_type_width_class(s->type);
  // An 8-bit result is fetched at 16 bits and truncated at the end: a 32-bit fetch truncated to 8
  // bits becomes a 16-bit fetch with a TRUNCATE to s->type.
  bool finalNarrowing = width == lir_width_8;
  if (finalNarrowing)
    width = lir_width_16;
  lir_node *v = refetch(ctx, r, lir_type_with_width(r->type, width));
  if (v && swizzle) {
    uint32_t words[4];
    memcpy(words, swizzle->payload, sizeof words);
    v = lir_pass::placeBefore(s, lir_build_swizzle(ctx, s->block, lir_type_with_width(swizzle->type, width), words, v));
  }
  if (v && finalNarrowing)
    v = lir_pass::placeBefore(s, lir_build_unary(ctx, s->block, LIR_OP_TRUNCATE, s->type, v));
  if (!v)
    return false;
  // Users move to v first, then the old chain goes from consumer to producer, so each node has
  // lost its users by the time it is deleted.
  lir_node_replace_uses(s, v);
  lir_pass::deleteNode(s);
  if (swizzle)
    lir_pass::deleteNode(swizzle);
  // An ordered r needs no bridging here because refetch has already copied its ordering edges.
  lir_pass::deleteNode(r);
  return true;
}

struct Promotion {
  lir_context *context;
  // A node carrying this mark has been visited, and its scratch field then holds the result;
  // without the mark, scratch means nothing.
  lir_mark mark;
  PoolVec<lir_node *> reads;  // narrow input reads with a 32-bit copy
  PoolVec<lir_node *> copies; // their copies, in the same order
  // Tells a failed build from a node left alone, since the promote functions return the node
  // itself in both cases. It has to be tested after each call.
  bool failed = false;
};

lir_type f32Of(const lir_node *n) { return lir_type_make(lir_kind_float, lir_width_32, lir_type_count(n->type)); }

bool isPromotedFloatOp(lir_opcode op) {
  switch (op) {
  case LIR_OP_FADD:
  case LIR_OP_FMUL:
  case LIR_OP_FNEG:
  case LIR_OP_FRECIP:
  case LIR_OP_SWIZZLE:
  case LIR_OP_VECTOR_COMBINE:
  case LIR_OP_COS:
  case LIR_OP_SIN:
  case LIR_OP_TAN:
  case LIR_OP_FMOD:
  case LIR_OP_PROJECTIVE_DIVIDE_2:
  case LIR_OP_PROJECTIVE_DIVIDE_3:
    return true;
  default:
    return false;
  }
}

lir_node *widenTo32(Promotion &pr, lir_node *anchor, lir_node *v) {
  lir_node *w = lir_build_unary(pr.context, anchor->block, LIR_OP_FLOAT_WIDEN, f32Of(v), v);
  if (!w)
    pr.failed = true;
  return lir_pass::placeBefore(anchor, w);
}

lir_node *promote(Promotion &pr, lir_node *n, bool underWidening, uint32_t depth);

// Gives each narrow read one 32-bit clone shared by the coordinates that need it. The read itself
// keeps its type for its other users until lir_varying_precision joins the two again.
lir_node *readCopy(Promotion &pr, lir_node *read) {
  for (uint32_t i = 0; i < pr.reads.count; ++i)
    if (pr.reads[i] == read)
      return pr.copies[i];
  lir_node *copy = lir_node_clone(pr.context, read);
  if (!copy || !pr.reads.push(read) || !pr.copies.push(copy)) {
    pr.failed = true;
    return read;
  }
  copy->type = f32Of(read);
  return copy;
}

// Promotes the operands first and clones n at 32 bits only if one of them changed. The original n
// stays as it is for users that are not part of a coordinate.
lir_node *promoteOp(Promotion &pr, lir_node *n, uint32_t depth) {
  if (lir_type_width_class(n->type) > lir_width_32)
    return n;
  uint32_t k = lir_node_num_operands(n);
  // Bounded by the size of the promoted array below.
  if (k > 16)
    return n;
  lir_node *promoted[16];
  bool otherChanged = false;
  for (uint32_t i = 0; i < k; ++i) {
    lir_node *o = lir_node_get_operand(n, i);
    promoted[i] = o ? promote(pr, o, false, depth + 1) : nullptr;
    if (pr.failed)
      return n;
    if (promoted[i] == o)
      continue;
    // The widening's input came back at the widening's own type, so the widening is bypassed for
    // its users and does not by itself call for a clone of n.
    if (o->opcode == LIR_OP_FLOAT_WIDEN && promoted[i]->type == o->type) {
      lir_node_replace_uses(o, promoted[i]);
      promoted[i] = o; // the operand now reads the promoted value itself
      continue;
    }
    otherChanged = true;
  }
  if (!otherChanged)
    return n;
  lir_node *clone = lir_node_clone(pr.context, n);
  if (!clone) {
    pr.failed = true;
    return n;
  }
  clone->type = f32Of(n);
  for (uint32_t i = 0; i < k; ++i) {
    lir_node *o = lir_node_get_operand(n, i);
    lir_node *v = promoted[i] != o ? promoted[i] : lir_node_get_operand(clone, i);
    // The clone works at 32 bits, so float operands that were not promoted are widened to match.
    // For a 16-bit FMUL of an input read and a constant, the clone gets the 32-bit read and a
    // FLOAT_WIDEN of the constant. Operands that are not float keep their type.
    if (v && promoted[i] == o && lir_type_width_class(v->type) != lir_width_32 &&
        lir_type_get_kind(v->type) == lir_kind_float)
      v = widenTo32(pr, clone, v);
    if (pr.failed)
      return n;
    if (v && v != lir_node_get_operand(clone, i))
      lir_node_replace_operand(clone, i, v);
  }
  return clone;
}

lir_node *promoteUncached(Promotion &pr, lir_node *n, bool underWidening, uint32_t depth) {
  // The coordinate itself has depth 0, so operands up to 64 levels below it are still examined.
  if (depth > kMaxPromotionDepth)
    return n;
  if (isPromotedFloatOp(n->opcode))
    return promoteOp(pr, n, depth);
  lir_node *o = lir_node_num_operands(n) ? lir_node_get_operand(n, 0) : nullptr;
  switch (n->opcode) {
  case LIR_OP_COPY:
    // Returning the promoted read drops the copy from the coordinate, even if the read was 32 bits
    // wide already.
    return o && o->opcode == LIR_OP_VARYING_LOAD ? promote(pr, o, false, depth + 1) : n;
  case LIR_OP_FLOAT_WIDEN: {
    lir_node *p = o ? promote(pr, o, true, depth + 1) : o;
    // The widening disappears only if its input now has exactly its type; a widening to 64 bits
    // over a 32-bit copy stays.
    return p && p != o && p->type == n->type ? p : n;
  }
  case LIR_OP_FLOAT_NARROW:
    // Skips the narrowing: a 32-bit value narrowed to 16 bits for use as a coordinate is used at
    // 32 bits directly.
    return o ? promote(pr, o, false, depth + 1) : n;
  case LIR_OP_TEXTURE_213:
  case LIR_OP_ADDRESSED_ACCESS_296:
    // Under a FLOAT_WIDEN the narrow result is left alone, as that node already brings it to 32
    // bits.
    if (lir_type_width_class(n->type) == lir_width_32 || underWidening ||
        lir_type_get_kind(n->type) != lir_kind_float)
      return n;
    return widenTo32(pr, n, n);
  case LIR_OP_VARYING_LOAD:
    if (lir_type_width_class(n->type) == lir_width_32 || lir_type_get_kind(n->type) != lir_kind_float)
      return n;
    return readCopy(pr, n);
  default:
    return n;
  }
}

// Remembers results for the whole pass, so a subexpression shared by several coordinates is
// promoted once. Scratch is zeroed before descending: a node met again during its own walk answers
// with itself.
lir_node *promote(Promotion &pr, lir_node *n, bool underWidening, uint32_t depth) {
  if (lir_graph_node_is_marked(&n->graph, pr.mark))
    return n->scratch ? reinterpret_cast<lir_node *>(n->scratch) : n;
  lir_graph_node_set_mark(&n->graph, pr.mark);
  n->scratch = 0;
  lir_node *p = promoteUncached(pr, n, underWidening, depth);
  n->scratch = reinterpret_cast<uintptr_t>(p);
  return p;
}

bool isCoordinateAccess(lir_opcode op) {
  return op == LIR_OP_DERIVATIVE || op == LIR_OP_TEXTURE_211 || op == LIR_OP_TEXTURE_213 ||
         op == LIR_OP_TEXTURE_214 || op == LIR_OP_ADDRESSED_ACCESS_296;
}

// A derivative whose coordinate became wider is computed at 32 bits and narrowed back.
bool rebuildDerivative(lir_context *ctx, lir_node *s, lir_node *p) {
  lir_node *values[1] = {p};
  lir_node *wide = lir_build_access210(ctx, s->block, lir_type_with_width(s->type, lir_width_32), s->payload, values);
  if (!wide)
    return false;
  lir_node_pin_at_block_end(wide, s->block);
  lir_node_move_before(s, wide);
  if (!lir_pass::copyOrdering(s, wide))
    return false;
  lir_node *back = lir_build_unary_imm2(ctx, s->block, LIR_OP_FLOAT_NARROW, s->type, 3, wide);
  if (!back)
    return false;
  lir_node_replace_uses(s, back);
  return lir_pass::deleteOrdered(s);
}

} // namespace

int lir_optimize_precision(lir_pass_state *state) {
  lir_context *ctx = state->context;
  // Refetch writes payload[4] into the node it gets back, so the builder must return a new node
  // rather than an existing one.
  lir_pass::NoSimplify hold(ctx);
  auto onNode = [ctx](lir_node *r) {
    bool fetch = (r->opcode == LIR_OP_TEXTURE_213 || r->opcode == LIR_OP_ATTRIBUTE_LOAD) &&
                 lir_type_width_class(r->type) == lir_width_32;
    return !fetch || narrowFetch(ctx, r);
  };
  // The walk needs a snapshot because narrowFetch deletes the fetch being visited and nodes after
  // it.
  return lir_pass::eachSnapshotNode(state->scratch_pool, state->function, lir_pass::BlockOrder::List, onNode) ? 1 : 0;
}

// Works in two steps: coordinates are rewritten block by block, then the remaining users of the
// narrow reads are moved to the 32-bit copies. Returns 1 even if nothing changed, 0 on failure.
int lir_varying_precision(lir_pass_state *state) {
  lir_context *ctx = state->context;
  lir_function *fn = state->function;
  lir_pass::NoSimplify hold(ctx);
  Promotion pr{ctx, lir_graph_new_mark(fn->nodes), PoolVec<lir_node *>(state->scratch_pool),
               PoolVec<lir_node *>(state->scratch_pool)};
  if (pr.mark == LIR_MARK_NONE)
    return 0;
  bool ok = true;
  for (lir_block *b = lir_pass::firstBlock(fn); b && ok; b = lir_pass::nextBlock(b)) {
    lir_node_iter nodes;
    if (!lir_node_iter_init_snapshot(state->scratch_pool, b, &nodes)) {
      ok = false;
      break;
    }
    while (ok) {
      lir_node *s = lir_node_iter_next(&nodes);
      if (!s)
        break;
      // Nodes deleted or moved since the snapshot no longer belong to b and are passed over.
      if (s->block != b || !isCoordinateAccess(s->opcode))
        continue;
      // The coordinate is operand 0 of a derivative and operand 2 of the other accesses.
      uint32_t slot = s->opcode == LIR_OP_DERIVATIVE ? 0 : 2;
      lir_node *c = lir_node_get_operand(s, slot);
      if (!c)
        continue;
      lir_node *p = promote(pr, c, false, 0);
      if (pr.failed) {
        ok = false;
        break;
      }
      if (p == c)
        continue;
      // A derivative's type follows its coordinate's width, so a new width means a new node. The
      // other accesses keep their result type and just take the wider operand.
      if (s->opcode == LIR_OP_DERIVATIVE && lir_type_width_class(p->type) != lir_type_width_class(c->type))
        ok = rebuildDerivative(ctx, s, p);
      else
        lir_node_replace_operand(s, slot, p);
    }
  }
  lir_graph_release_mark(fn->nodes, pr.mark);
  // The narrow reads' other users read the 32-bit copy narrowed back.
  for (uint32_t i = 0; ok && i < pr.reads.count; ++i) {
    lir_node *read = pr.reads[i];
    // A read whose users all moved to the copy needs no narrowing.
    if (!lir_pass::hasUses(read))
      continue;
    lir_node *back = lir_build_unary_imm2(ctx, pr.copies[i]->block, LIR_OP_FLOAT_NARROW, read->type, 3, pr.copies[i]);
    if (!back)
      return 0;
    lir_node_replace_uses(read, back);
  }
  // Promote left node pointers in scratch; they are cleared because they would go stale as nodes
  // are deleted.
  for (lir_graph_node *g = fn->nodes->node_list; g; g = g->next)
    reinterpret_cast<lir_node *>(g)->scratch = 0;
  return ok ? 1 : 0;
}
