// The pass normalize_before_llvm: every node folded and put into a form the translation into LLVM IR takes
// directly. Undefined values become constants, referenced symbols are marked, all/any comparisons, dynamic inserts
// and dot products are expanded, pass-through nodes are bypassed and a blend's colour is narrowed to 16 bits where
// that is exact.
#include <string.h>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_fold.h"
#include "lir_opt_passes.h"
#include "lir_pass_internal.h"
#include "lir_simplify.h"
#include "lir_surgery.h"

namespace {

// Missing shader description or options count as signed zeros not being kept, so expandDot then
// leaves out its leading +0.
bool signedZeros(const lir_context *ctx) {
  const lir_shader_desc *desc = ctx->shader_desc;
  return desc && desc->options && desc->options->signed_zeros;
}

// A null value comes straight back as null, so the helpers can be chained and a failed step is
// checked once, at the end of the chain.
lir_node *swizzle(lir_context *ctx, lir_node *anchor, lir_type type, lir_swizzle lanes, lir_node *value) {
  if (!value)
    return nullptr;
  uint32_t words[4];
  lir_swizzle_to_words(lanes, words);
  return lir_pass::placeBefore(anchor, lir_build_swizzle(ctx, anchor->block, type, words, value));
}

lir_node *lane(lir_context *ctx, lir_node *anchor, lir_node *value, uint32_t i) {
  return value ? swizzle(ctx, anchor, lir_type_with_count(value->type, 1), lir_swizzle_single(i), value) : nullptr;
}

// Only the lanes the type has are set to source lane 0; the others stay undefined. A four-lane
// type gives 0, 0, 0, 0 and leaves the remaining entries alone.
lir_node *replicate(lir_context *ctx, lir_node *anchor, lir_type type, lir_node *value) {
  lir_swizzle lanes = lir_swizzle_undef();
  for (uint32_t i = 0; i < lir_type_count(type) && i < 16; ++i)
    lanes.lane[i] = 0;
  return swizzle(ctx, anchor, type, lanes, value);
}

lir_node *place(lir_node *anchor, lir_node *node) { return lir_pass::placeBefore(anchor, node); }

// An all/any comparison as one scalar comparison per lane joined by and/or, repeated in every lane.
lir_node *expandReduction(lir_context *ctx, lir_node *m) {
  lir_node *a = lir_node_get_operand(m, 0), *b = lir_node_get_operand(m, 1);
  if (!a || !b)
    return m;
  // normalize sends just the six all/any opcodes here, so whatever is neither IEQ nor FCMP must be
  // one of the ICMP pair.
  lir_opcode laneOp = m->opcode == LIR_OP_IEQ_ALL || m->opcode == LIR_OP_IEQ_ANY   ? LIR_OP_IEQ
                      : m->opcode == LIR_OP_FCMP_ALL || m->opcode == LIR_OP_FCMP_ANY ? LIR_OP_FCMP
                                                                                      : LIR_OP_ICMP;
  bool all = m->opcode == LIR_OP_IEQ_ALL || m->opcode == LIR_OP_FCMP_ALL || m->opcode == LIR_OP_ICMP_ALL;
  lir_type scalar = lir_type_with_count(m->type, 1);
  // The operands decide how many lanes are compared; the lane count of the result matters only to
  // the final replicate.
  uint32_t c = lir_type_count(a->type);
  lir_node *joined = nullptr;
  for (uint32_t i = 0; i < c && i < 16; ++i) {
    lir_node *x = lane(ctx, m, a, i), *y = lane(ctx, m, b, i);
    // The immediate in payload[0] goes along to each lane, so the scalar comparisons test the same
    // condition as the reduction did.
    lir_node *cmp = x && y ? place(m, lir_build_binary_imm2(ctx, m->block, laneOp, scalar, m->payload[0], x, y))
                           : nullptr;
    if (!cmp)
      return nullptr;
    // The chain grows from the left: three lanes give (c0 op c1) op c2, and a single lane needs no
    // join at all.
    joined = !joined ? cmp
                     : place(m, lir_build_binary(ctx, m->block, all ? LIR_OP_AND : LIR_OP_OR, scalar, joined, cmp));
    if (!joined)
      return nullptr;
  }
  // With no lanes to compare nothing was built, and the node stays as it is.
  return joined ? replicate(ctx, m, m->type, joined) : m;
}

// A constant vector 0, 1, ... c-1 in integers of the given width; four lanes give 0, 1, 2, 3. The
// buffers hold 16 elements, so the caller must keep c at 16 or below, as expandInsert does before
// calling.
lir_node *laneNumbers(lir_context *ctx, lir_node *anchor, uint32_t width, uint32_t c) {
  lir_type t = lir_type_make(lir_kind_int, width, c);
  switch (width) {
  case lir_width_8: {
    uint8_t v[16];
    for (uint32_t i = 0; i < c; ++i)
      v[i] = uint8_t(i);
    return place(anchor, lir_build_const_bytes(ctx, anchor->block, t, c, v));
  }
  case lir_width_16: {
    uint16_t v[16];
    for (uint32_t i = 0; i < c; ++i)
      v[i] = uint16_t(i);
    return place(anchor, lir_build_const_u16(ctx, anchor->block, t, c, v));
  }
  case lir_width_32: {
    uint32_t v[16];
    for (uint32_t i = 0; i < c; ++i)
      v[i] = i;
    return place(anchor, lir_build_const_u32(ctx, anchor->block, t, c, v));
  }
  // Any width other than 8, 16 or 32 bits is built from 64-bit elements.
  default: {
    uint64_t v[16];
    for (uint32_t i = 0; i < c; ++i)
      v[i] = i;
    return place(anchor, lir_build_const_u64(ctx, anchor->block, t, c, v));
  }
  }
}

// An insert at a run-time lane: the lane numbers compared with the index select the inserted value.
lir_node *expandInsert(lir_context *ctx, lir_node *m) {
  // The simplifier gets the first try. If it turns the insert into something else, or fails with
  // null, that result is final and no expansion is needed.
  lir_node *s = lir_simplify_node(ctx, m);
  if (!s || s->opcode != LIR_OP_INSERT_DYNAMIC)
    return s;
  m = s;
  lir_node *index = lir_node_get_operand(m, 0), *value = lir_node_get_operand(m, 1);
  lir_node *vector = lir_node_get_operand(m, 2);
  // These limits protect laneNumbers' fixed buffers and keep to element widths of 64 bits or less;
  // an insert outside them is returned unchanged.
  uint32_t c = lir_type_count(m->type), w = lir_type_width_class(m->type);
  if (!index || !value || !vector || c == 0 || c > 16 || w > lir_width_64)
    return m;
  uint32_t iw = lir_type_width_class(index->type);
  // The comparison runs at the index's own width. For index 2 in four lanes, 2, 2, 2, 2 against 0,
  // 1, 2, 3 matches in lane 2 only. An index beyond the last lane matches nowhere, so the select
  // yields the old vector unchanged.
  lir_node *wide = place(m, lir_build_splat(ctx, index, c));
  lir_node *numbers = wide ? laneNumbers(ctx, m, iw, c) : nullptr;
  lir_node *cmp = numbers ? place(m, lir_build_binary_imm2(ctx, m->block, LIR_OP_ICMP,
                                                           lir_type_make(lir_kind_bool, iw, c), 0, wide, numbers))
                          : nullptr;
  // The mask at the lanes' width.
  if (cmp && iw != w)
    cmp = place(m, lir_build_unary(ctx, m->block, iw < w ? LIR_OP_BOOL_WIDEN : LIR_OP_BOOL_NARROW,
                                   lir_type_make(lir_kind_bool, w, c), cmp));
  // The inserted value has to be present in each lane, because the mask decides only at run time
  // which one is taken.
  lir_node *spread = cmp ? replicate(ctx, m, m->type, value) : nullptr;
  // The condition is the last operand of the select: lanes where the mask is set take the inserted
  // value, the rest keep the old vector.
  return spread ? place(m, lir_build_ternary(ctx, m->block, LIR_OP_SELECT, m->type, spread, vector, cmp)) : nullptr;
}

// A dot product as a multiply and adds. The folder and the GPU start the sum at +0: with signed zeros kept the
// expansion does too, so that products that are all -0 still give +0.
lir_node *expandDot(lir_context *ctx, lir_node *m) {
  lir_node *a = lir_node_get_operand(m, 0), *b = lir_node_get_operand(m, 1);
  if (!a || !b)
    return m;
  uint32_t c = lir_type_count(a->type);
  lir_node *p = place(m, lir_build_binary(ctx, m->block, LIR_OP_FMUL, a->type, a, b));
  lir_node *r = p ? lane(ctx, m, p, 0) : nullptr;
  if (r && signedZeros(ctx)) {
    lir_node *zero = place(m, lir_build_const_float(ctx, m->block, 1, lir_type_width_class(m->type), 0.0));
    r = zero ? place(m, lir_build_binary(ctx, m->block, LIR_OP_FADD, m->type, zero, r)) : nullptr;
  }
  // The sum runs strictly from lane 0 upwards, (p0 + p1) + p2 for three lanes. Floating-point
  // addition is not associative, so another order could round differently.
  for (uint32_t i = 1; r && i < c && i < 16; ++i) {
    lir_node *term = lane(ctx, m, p, i);
    r = term ? place(m, lir_build_binary(ctx, m->block, LIR_OP_FADD, m->type, r, term)) : nullptr;
  }
  return r;
}

// A pointer in address space 7 becomes a 64-bit integer with only bit 63 set, not zero; every
// other undefined value becomes a zero modelled on the node.
lir_node *undefConstant(lir_context *ctx, lir_node *m) {
  if (lir_type_get_kind(m->type) == lir_kind_ptr && lir_type_address_space(m->type) == 7) {
    uint64_t bit63 = uint64_t(1) << 63;
    return place(m, lir_build_const_u64(ctx, m->block, lir_type_make(lir_kind_int, lir_width_64, 1), 1, &bit63));
  }
  return place(m, lir_build_const_zero_like(ctx, m->block, m));
}

// The 16-bit value a blend's 32-bit colour holds exactly; null when there is none, or on failure (*failed).
lir_node *narrowColour(lir_context *ctx, lir_node *m, lir_node *x, bool *failed) {
  lir_node *in = lir_node_get_operand(x, 0);
  switch (x->opcode) {
  // The source of a widening already holds the same value, so it is used directly and nothing is
  // built.
  case LIR_OP_FLOAT_WIDEN:
    return in;
  case LIR_OP_SIGN_EXTEND:
  case LIR_OP_ZERO_EXTEND:
    // A 16-bit source can be used as it stands. A narrower one, such as 8 bits extended to 32,
    // gets the same kind of extension again, but only as far as 16 bits.
    if (in && lir_type_width_class(in->type) == lir_width_16)
      return in;
    if (in && lir_type_width_class(x->type) == lir_width_32) {
      // Here a null result means the build failed, which the caller must tell apart from a colour
      // that simply cannot be narrowed.
      lir_node *v = place(m, lir_build_unary(ctx, m->block, x->opcode, lir_type_with_width(x->type, lir_width_16), in));
      *failed = !v;
      return v;
    }
    return nullptr;
  case LIR_OP_CONSTANT: {
    if (lir_type_width_class(x->type) != lir_width_32)
      return nullptr;
    uint32_t n = lir_type_count(x->type) < 4 ? lir_type_count(x->type) : 4;
    lir_type half = lir_type_with_width(x->type, lir_width_16);
    if (lir_type_get_kind(x->type) == lir_kind_float) {
      // Exactness is tested by a round trip: narrow, widen again, compare with the original. 0.5
      // comes back unchanged and passes; 0.1 comes back as about 0.09998 and is refused.
      lir_node *v = place(m, lir_build_unary_imm2(ctx, m->block, LIR_OP_FLOAT_NARROW, half, 2, x));
      v = v ? lir_fold_node(ctx, v) : nullptr;
      lir_node *back = v ? place(m, lir_build_unary(ctx, m->block, LIR_OP_FLOAT_WIDEN, x->type, v)) : nullptr;
      back = back ? lir_fold_node(ctx, back) : nullptr;
      if (!back) {
        *failed = true;
        return nullptr;
      }
      // Lanes can be read only from constants. If folding left either node unfolded, the colour
      // stays at 32 bits, and this is not a failure.
      if (back->opcode != LIR_OP_CONSTANT || v->opcode != LIR_OP_CONSTANT)
        return nullptr;
      for (uint32_t i = 0; i < n; ++i) {
        double a = lir_const_get_f64(back, i), b = lir_const_get_f64(x, i);
        // A NaN never equals itself, so two NaNs are accepted as a match explicitly.
        if (!(a == b) && !(a != a && b != b))
          return nullptr;
        if (memcmp(&a, &b, sizeof a) != 0 && a == b && a == 0.0)
          return nullptr; // -0 and +0
      }
      return v;
    }
    // Only 0 to 32767 pass. 32768 has bit 15 set and is refused, as are negative values; with bit
    // 15 clear, the 16-bit value reads the same whether signed or unsigned.
    for (uint32_t i = 0; i < n; ++i)
      if (lir_const_get_u64(x, i) & 0xffff8000u)
        return nullptr;
    lir_node *v = place(m, lir_build_unary(ctx, m->block, LIR_OP_TRUNCATE, half, x));
    v = v ? lir_fold_node(ctx, v) : nullptr;
    *failed = !v;
    return v;
  }
  default:
    return nullptr;
  }
}

// The ordering has to be copied while the old node still exists, so deletion comes last. Uses of
// the old node are not redirected here; both callers pass replacements built with type 0.
bool replaceOrdered(lir_node *old, lir_node *fresh) {
  lir_node_pin_at_block_end(fresh, old->block);
  lir_node_move_before(old, fresh);
  if (!lir_pass::copyOrdering(old, fresh))
    return false;
  lir_pass::deleteNode(old);
  return true;
}

// The blend of a colour that is exact at 16 bits blends the 16-bit value; an alpha test right before it of a
// blend whose operand 1 is 0 tests component 3 of that value.
lir_node *narrowBlend(lir_context *ctx, lir_node *m, bool *failed) {
  lir_node *x = lir_node_get_operand(m, 0), *mode = lir_node_get_operand(m, 1);
  if (!x || !mode)
    return m;
  // Returning the blend itself covers both outcomes; *failed tells normalize whether it was an
  // error or just a colour that stays at 32 bits.
  lir_node *v = narrowColour(ctx, m, x, failed);
  if (!v || *failed)
    return m;
  // The walk goes over the nodes ordered before the blend and ends at opcode 331 or at the first
  // alpha test, whether or not that test could be rewritten. Replacing the test deletes p, so the
  // loop must not step on from its edge afterwards.
  for (lir_edge *e = m->graph.lists[LIR_EDGE_ORDER][0]; e; e = e->next[0]) {
    lir_node *p = reinterpret_cast<lir_node *>(e->ends[0]);
    if (p->opcode == 331)
      break;
    if (p->opcode != LIR_OP_ALPHA_TEST)
      continue;
    lir_node *p0 = lir_node_get_operand(p, 0), *p1 = lir_node_get_operand(p, 1);
    if (p0 && p1 && mode->opcode == LIR_OP_CONSTANT && lir_const_is_zero(mode) &&
        lir_type_get_kind(v->type) == lir_kind_float) {
      // The new operand keeps the kind of the old one but becomes a single 16-bit component.
      lir_type t = lir_type_make(lir_type_get_kind(p1->type), lir_width_16, 1);
      lir_node *alpha = swizzle(ctx, p, t, lir_swizzle_single(3), v);
      alpha = alpha ? lir_fold_node(ctx, alpha) : nullptr;
      lir_node *test = alpha ? lir_build_binary(ctx, p->block, LIR_OP_ALPHA_TEST, 0, p0, alpha) : nullptr;
      if (!test || !replaceOrdered(p, test)) {
        *failed = true;
        return m;
      }
    }
    break;
  }
  // The blend is replaced after the alpha test, so the ordering copied from m already reflects the
  // new test.
  lir_node *r = lir_build_binary(ctx, m->block, LIR_OP_BLEND, 0, v, mode);
  if (!r || !replaceOrdered(m, r)) {
    *failed = true;
    return m;
  }
  return r;
}

// The node in its normal form; null on failure. *deleted is set when the node itself is gone.
lir_node *normalize(lir_context *ctx, lir_node *m, bool *deleted) {
  switch (m->opcode) {
  case LIR_OP_DEGREES:
  case LIR_OP_MIX:
  case LIR_OP_RADIANS:
  case LIR_OP_SMOOTHSTEP:
  case LIR_OP_STEP:
  case LIR_OP_CROSS:
  case LIR_OP_FACEFORWARD:
  case LIR_OP_REFLECT:
  case LIR_OP_REFRACT:
    return lir_simplify_node(ctx, m);
  case LIR_OP_UNDEF:
    // An undefined node of kind none carries no value that a constant could stand in for.
    return lir_type_get_kind(m->type) == lir_kind_none ? m : undefConstant(ctx, m);
  case LIR_OP_SYMBOL_ADDRESS:
  case LIR_OP_BUFFER_REF:
    // The mark goes on the symbol, which other nodes may share; the address node itself does not
    // change.
    if (m->payload_ptr)
      static_cast<lir_symbol *>(m->payload_ptr)->flags |= LIR_SYMBOL_REFERENCED;
    return m;
  case LIR_OP_IEQ_ALL:
  case LIR_OP_IEQ_ANY:
  case LIR_OP_FCMP_ALL:
  case LIR_OP_FCMP_ANY:
  case LIR_OP_ICMP_ALL:
  case LIR_OP_ICMP_ANY:
    return expandReduction(ctx, m);
  case LIR_OP_INSERT_DYNAMIC:
    return expandInsert(ctx, m);
  case LIR_OP_DOT:
    return expandDot(ctx, m);
  case LIR_OP_POSITION_OUTPUT:
    // While multiview is enabled the node must survive; otherwise it is bypassed like a sampler
    // transform.
    if (!lir_multiview_is_disabled(ctx))
      return m;
    /* fall through */
  case LIR_OP_SAMPLER_TRANSFORM:
    // Users are sent to the operand only when it is the sole one; with any other operand count the
    // node stays.
    if (lir_node_num_operands(m) == 1 && lir_node_get_operand(m, 0))
      return lir_node_get_operand(m, 0);
    return m;
  // A changed result means narrowBlend has already deleted m, so the caller must not touch it
  // again.
  case LIR_OP_BLEND: {
    bool failed = false;
    lir_node *r = narrowBlend(ctx, m, &failed);
    *deleted = r != m;
    return failed ? nullptr : r;
  }
  default:
    return m;
  }
}

} // namespace

int lir_normalize_before_llvm(lir_pass_state *state) {
  lir_context *ctx = state->context;
  lir_function *fn = state->function;
  lir_pass::NoSimplify hold(ctx);
  // Folding comes first, so normalize sees the folded node. A null from either step returns false
  // and makes the whole pass return 0.
  auto onNode = [ctx](lir_node *n) {
    lir_node *m = lir_fold_node(ctx, n);
    bool deleted = false;
    lir_node *r = m ? normalize(ctx, m, &deleted) : nullptr;
    if (!r)
      return false;
    // A deleted blend is skipped because its replacement is already in place. In the other cases
    // the old node merely loses its users and is left to dead-node removal.
    if (!deleted && r != n)
      lir_node_replace_uses(n, r);
    return true;
  };
  // Reverse postorder reaches a block after the blocks that dominate it, so operands defined there
  // have been through onNode before their users.
  return lir_pass::eachSnapshotNode(state->scratch_pool, fn, lir_pass::BlockOrder::ReversePostorder, onNode,
                                    [fn](lir_block *) { return lir_function_remove_dead(fn) != 0; })
             ? 1
             : 0;
}
