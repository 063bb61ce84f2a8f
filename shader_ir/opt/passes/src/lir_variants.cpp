// The variant passes: each specialises the variant copy of a function and sets the state's changed word when it did,
// so that the driver keeps the copy; a pass that finds nothing to specialise leaves it at 0 and the copy goes.
#include <string.h>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_gpu.h"
#include "lir_metadata.h"
#include "lir_opcode.h"
#include "lir_opt_passes.h"
#include "lir_pass_internal.h"
#include "lir_swizzle_legal.h"
#include "lir_symbol.h"

namespace {

constexpr uint32_t kIndexBuffer = 62;   // gl_vesk_IndexBuffer
constexpr uint32_t kNonRmuBuffer = 8;   // gl_vesk_non_rmu_buffer
constexpr uint32_t kColorSpaceCoeff = 6; // gl_vesk_ColorSpaceCoeff
constexpr uint64_t kPerSample = 0x40;    // the mode word's per-sample evaluation bit
constexpr uint32_t kFastFeature = LIR_GPU_FEATURE_PER_SAMPLE_INTERPOLATION;
constexpr uint64_t kWeightLimit = 80;
constexpr lir_type kHalf4 = 0x40104u;

const lir_symbol *symbolOf(const lir_node *n, lir_opcode op) {
  // The opcode is tested before the cast, because what the payload points to depends on it.
  return n && n->opcode == op ? static_cast<const lir_symbol *>(n->payload_ptr) : nullptr;
}

bool isBuiltin(const lir_node *n, lir_opcode op, uint32_t index) {
  const lir_symbol *s = symbolOf(n, op);
  return s && s->builtin_index == index;
}

bool constantIs(const lir_node *n, uint64_t value) {
  // Compares component 0 only.
  return n && n->opcode == LIR_OP_CONSTANT && n->payload_ptr && lir_const_get_u64(n, 0) == value;
}

// The mode word of an interpolated read, when it is a constant.
bool modeWord(const lir_node *read, uint64_t *mode) {
  // On false, mode is left unwritten, so callers may read it only after a true result.
  lir_node *c = lir_node_get_operand(read, 1);
  if (!c || c->opcode != LIR_OP_CONSTANT || !c->payload_ptr)
    return false;
  *mode = lir_const_get_u64(c, 0);
  return true;
}

bool perSampleRead(const lir_node *n) {
  uint64_t mode;
  return n->opcode == LIR_OP_VARYING_LOAD && modeWord(n, &mode) && (mode & kPerSample);
}

// A texture operation of kind 2 whose coordinate is, through single-use swizzles of an identity prefix and
// widenings or narrowings of floats, a per-sample read of one use.
bool sampleChain(const lir_node *n) {
  // Decides two things: whether the texture operation counts as a chain in the weight, and whether
  // the per-fragment variant is made without asking for the GPU feature.
  if (n->opcode != LIR_OP_TEXTURE_213 || n->payload[2] != 2)
    return false;
  lir_node *c = lir_node_get_operand(n, 2);
  // The step limit bounds the walk; a longer chain counts as no match.
  for (uint32_t steps = 0; c && steps < 4096; ++steps) {
    if (c->opcode == LIR_OP_VARYING_LOAD)
      return perSampleRead(c) && lir_node_num_uses(c) == 1;
    lir_swizzle lanes;
    // Copied for every opcode but looked at only for a swizzle, where the payload holds the lanes.
    memcpy(lanes.lane, c->payload, sizeof lanes.lane);
    // One use at each step means the read serves this texture operation alone, so changing how it
    // is evaluated reaches no other user.
    bool step = lir_node_num_uses(c) == 1 &&
                ((c->opcode == LIR_OP_SWIZZLE && lir_swizzle_is_identity_prefix(lanes, 2)) ||
                 c->opcode == LIR_OP_FLOAT_WIDEN || c->opcode == LIR_OP_FLOAT_NARROW);
    if (!step)
      return false;
    c = lir_node_get_operand(c, 0);
  }
  return false;
}

template <typename Fn> void eachNode(lir_function *fn, Fn f) {
  // Walks the live list and reads n->next after the callback, so f may inspect nodes but not
  // unlink them. The passes that edit use eachSnapshotNode.
  for (lir_block *b = lir_pass::firstBlock(fn); b; b = lir_pass::nextBlock(b))
    for (lir_node *n = b->first; n; n = n->next)
      f(n);
}

const lir_metadata *moduleMetadata(const lir_pass_state *state) {
  return state->function->module ? state->function->module->metadata : nullptr;
}

// Only the presence of the key counts, not what it holds; no metadata means no key.
bool hasKey(const lir_metadata *md, const char *key) { return md && lir_metadata_get_ptr(md, key) != nullptr; }

} // namespace

int lir_rewrite_sampler_transform_variant(lir_pass_state *state) {
  auto onNode = [state](lir_node *n) {
    if (n->opcode != LIR_OP_SAMPLER_TRANSFORM)
      return true;
    lir_node *input = lir_node_get_operand(n, 0);
    if (!input)
      return false;
    // The transform is bypassed by handing its first operand to its users; the node itself stays
    // behind without uses.
    lir_node_replace_uses(n, input);
    state->changed = 1;
    return true;
  };
  return lir_pass::eachSnapshotNode(state->scratch_pool, state->function, lir_pass::BlockOrder::List, onNode) ? 1 : 0;
}

int lir_no_index_buffer_variant(lir_pass_state *state) {
  lir_context *ctx = state->context;
  auto onNode = [state, ctx](lir_node *q) {
    // Fetched before the opcode is known, so either may be null; the helpers below accept that,
    // and o is tested where it is used directly.
    lir_node *a = lir_node_get_operand(q, 0), *o = lir_node_get_operand(q, 1);
    // The result of this operation on the index buffer's address becomes its second operand.
    if (q->opcode == 264 && isBuiltin(a, LIR_OP_SYMBOL_ADDRESS, kIndexBuffer) && o) {
      lir_node_replace_uses(q, o);
      state->changed = 1;
    } else if (q->opcode == LIR_OP_UNIFORM_LOAD && isBuiltin(a, LIR_OP_BUFFER_REF, kNonRmuBuffer) &&
               constantIs(o, 24)) {
      // The load at offset 24 becomes an integer zero of the same component count and width, so
      // users see a value of matching shape.
      lir_node *zero =
          lir_build_const_int(ctx, q->block, 0, 0, lir_type_count(q->type), lir_type_width_class(q->type));
      if (!zero)
        return false;
      lir_pass::placeBefore(q, zero);
      lir_node_replace_uses(q, zero);
      state->changed = 1;
    }
    return true;
  };
  return lir_pass::eachSnapshotNode(state->scratch_pool, state->function, lir_pass::BlockOrder::List, onNode) ? 1 : 0;
}

int lir_per_fragment_interpolation_weight(lir_function *fn, uint64_t *weight, uint64_t *perSampleReads) {
  // Each node falls in the first class that fits: per-sample reads j, texture operations on such
  // reads i, other memory accesses a, everything else o. The order keeps reads and chains from
  // being charged as memory accesses.
  uint64_t j = 0, i = 0, a = 0, o = 0;
  eachNode(fn, [&](lir_node *n) {
    if (perSampleRead(n))
      ++j;
    else if (sampleChain(n))
      ++i;
    else if (lir_loads_memory(n) || lir_stores_memory(n) || lir_is_addressed_access(n))
      ++a;
    else
      ++o;
  });
  // The first two reads and the first two chains are free. With o = 30, a = 4, j = 5 and i = 1 the
  // weight is 30 + 5 * (4 + 3 + 0) = 65, which is within kWeightLimit.
  auto over2 = [](uint64_t v) { return v > 2 ? v - 2 : 0; };
  *weight = o + 5 * (a + over2(j) + over2(i));
  *perSampleReads = j;
  return 1;
}

int lir_per_fragment_interpolation_variant(lir_pass_state *state) {
  lir_function *fn = state->function;
  // Returning 1 with changed untouched means success with nothing specialised.
  if (hasKey(moduleMetadata(state), "gles.per_sample_shading"))
    return 1;
  bool direct = false;
  eachNode(fn, [&](lir_node *n) { direct = direct || sampleChain(n); });
  // A direct chain is reason enough for the variant. Without one, the GPU must have the feature,
  // and the function must contain a per-sample read and weigh at most 80.
  if (!direct) {
    const lir_shader_desc *desc = state->context->shader_desc;
    if (!desc || !desc->options || !lir_gpu_has_feature(desc->options->gpu_id, kFastFeature))
      return 1;
    uint64_t w, j;
    lir_per_fragment_interpolation_weight(fn, &w, &j);
    if (j == 0 || w > kWeightLimit)
      return 1;
  }
  lir_context *ctx = state->context;
  auto onNode = [ctx](lir_node *n) {
    if (!perSampleRead(n))
      return true;
    // Only this read's mode operand changes: another user of the same constant keeps its value.
    lir_node *c = lir_node_get_operand(n, 1);
    // perSampleRead has already shown that c is a constant with the bit set. Clearing it turns
    // 0x43 into 0x03 and keeps the other mode bits.
    uint64_t mode = lir_const_get_u64(c, 0) & ~kPerSample;
    // The builder takes the 64-bit value as its low and high 32-bit halves.
    lir_node *word = lir_build_const_int(ctx, c->block, uint32_t(mode), uint32_t(mode >> 32), 1, lir_width_32);
    if (!word)
      return false;
    lir_node_replace_operand(n, 1, word);
    return true;
  };
  // Mode constants that lost their last user go here, and changed is set only once both steps have
  // succeeded.
  if (!lir_pass::eachSnapshotNode(state->scratch_pool, fn, lir_pass::BlockOrder::List, onNode) ||
      !lir_function_remove_dead(fn))
    return 0;
  state->changed = 1;
  return 1;
}

int lir_fast_external_sampler_transform_variant(lir_pass_state *state) {
  static const char *const kOff[] = {"buffer_usage.depth_write", "buffer_usage.depth_read",
                                     "buffer_usage.stencil_write", "buffer_usage.stencil_read", "coverage_modified"};
  const lir_metadata *md = moduleMetadata(state);
  // Any one of these keys rules the variant out, before the function is looked at.
  for (const char *key : kOff)
    if (hasKey(md, key))
      return 1;
  lir_node *t = nullptr, *p = nullptr, *blend = nullptr;
  bool giveUp = false;
  eachNode(state->function, [&](lir_node *n) {
    // eachNode cannot be stopped early, so the rest of the walk does nothing.
    if (giveUp)
      return;
    lir_node **slot = n->opcode == LIR_OP_SAMPLER_TRANSFORM ? &t
                      : n->opcode == LIR_OP_ALPHA_TEST      ? &p
                      : n->opcode == LIR_OP_BLEND           ? &blend
                                                            : nullptr;
    // The pattern needs exactly one transform, one alpha test and one blend. A second of any kind,
    // an atomic operation or opcode 36 ends the search.
    if (lir_is_atomic_op(n) || n->opcode == 36 || (slot && *slot))
      giveUp = true;
    else if (slot)
      *slot = n;
  });
  if (giveUp || !t || !p || !blend)
    return 1;
  state->changed = 0;
  uint32_t uses = lir_node_num_uses(t);
  if (t->type != kHalf4 || uses > 2)
    return 1;
  lir_node *x = lir_node_get_operand(blend, 0), *y = lir_node_get_operand(p, 1);
  if (!x || !y)
    return 1;
  auto swizzleOfOneUse = [](lir_node *s, lir_node *of) {
    return s->opcode == LIR_OP_SWIZZLE && lir_node_num_uses(s) == 1 && lir_node_get_operand(s, 0) == of;
  };
  // Three shapes are accepted: the transform feeds only the blend and the test's operand 1 is a
  // zero constant; it feeds the blend and a swizzle read for the test; or it is widened or
  // narrowed once, and that result feeds both. The use counts show that nothing else reads the
  // colour.
  bool applies =
      (x == t && uses == 1 && y->opcode == LIR_OP_CONSTANT && lir_const_is_zero_value(state->context, y)) ||
      (x == t && uses == 2 && swizzleOfOneUse(y, t)) ||
      ((x->opcode == LIR_OP_FLOAT_WIDEN || x->opcode == LIR_OP_FLOAT_NARROW) && lir_node_num_uses(x) == 2 &&
       lir_node_get_operand(x, 0) == t && uses == 1 && swizzleOfOneUse(y, x));
  if (!applies)
    return 1;
  lir_node *input = lir_node_get_operand(t, 0);
  // Tested before the first edit: up to here every return leaves the function as it was.
  if (!input)
    return 0;
  // The alpha test goes; what was ordered before it stays before what was ordered after it.
  if (!lir_pass::deleteOrdered(p))
    return 0;
  lir_context *ctx = state->context;
  // The new transform keeps the input and type of the old one but takes its second operand from
  // this builtin uniform.
  lir_symbol *coeff = lir_module_get_builtin_uniform(ctx, kColorSpaceCoeff);
  lir_node *ref = coeff ? lir_build_symbol_ref69(ctx, t->block, 0x10202u, coeff) : nullptr;
  lir_node *fresh = ref ? lir_build_binary(ctx, t->block, LIR_OP_SAMPLER_TRANSFORM, t->type, input, ref) : nullptr;
  if (!fresh)
    return 0;
  lir_node_replace_uses(t, fresh);
  state->changed = 1;
  return 1;
}

lir_node *lir_variant_build_node(lir_context *context, lir_block *block, lir_opcode opcode, lir_type type,
                                 uint32_t word, lir_node *a, lir_node *b, cmpbe_ptrset *set) {
  // Only a uniform load takes b, and it ignores word; other opcodes take word and a, and ignore b.
  lir_node *n = opcode == LIR_OP_UNIFORM_LOAD ? lir_build_binary(context, block, opcode, type, a, b)
                                              : lir_build_unary_imm(context, block, opcode, type, word, a);
  // With a set given, the node counts as built only once it is recorded there. A failed insert
  // returns null even though the node exists in the block.
  if (n && set && !cmpbe_ptrset_insert(set, n))
    return nullptr;
  return n;
}

lir_node *lir_variant_build_binary_imm(lir_context *context, lir_block *block, lir_opcode opcode, lir_type type,
                                       uint32_t word, lir_node *a, lir_node *b, cmpbe_ptrset *set) {
  lir_node *n = lir_build_binary_imm(context, block, opcode, type, word, a, b);
  // As in lir_variant_build_node, null can mean a failed insert as well as a failed build; here
  // word and both operands are used for every opcode.
  if (n && set && !cmpbe_ptrset_insert(set, n))
    return nullptr;
  return n;
}
