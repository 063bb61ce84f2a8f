// The pass transform_for_multiview: a vertex shader computes its results for every view in one run. Everything
// that depends on the view index (through values, through memory it stores, through branches) is found; the
// function is wrapped in a loop over the views; outputs that depend on the view become arrays indexed by it, and
// the writes of the other outputs move after the loop.
#include <string.h>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_metadata.h"
#include "lir_opt_passes.h"
#include "lir_pass_internal.h"

namespace {

using lir_pass::PoolVec;

constexpr uint32_t kSsbo = 1;
constexpr uint32_t kViewId = 22;
constexpr uint32_t kPosition = 64, kXfbPosition = 70, kPerVertex = 74;
constexpr lir_type kIndex16 = 0x10102u, kBool16 = 0x10101u, kIndex32 = 0x10202u;
constexpr const char *kViewDependent = "gles.is_view_dependent";
// Address chains are short; a bound keeps a malformed cycle from looping.
constexpr uint32_t kMaxChain = 4096;

lir_node *asNode(lir_graph_node *g) { return reinterpret_cast<lir_node *>(g); }

bool isOutputWrite(const lir_node *n) {
  if (n->opcode != LIR_OP_ATTRIBUTE_STORE && n->opcode != LIR_OP_ATTRIBUTE_STORE_S &&
      n->opcode != LIR_OP_ATTRIBUTE_STORE_U)
    return false;
  lir_node *a = lir_node_get_operand(n, 0);
  return a && lir_type_address_space(a->type) == 1;
}

lir_node *baseOf(lir_node *address) {
  for (uint32_t k = 0; address && address->opcode == LIR_OP_IADD && k < kMaxChain; ++k)
    address = lir_node_get_operand(address, 0);
  return address;
}

lir_symbol *symbolOf(const lir_node *n) {
  return n && (n->opcode == LIR_OP_SYMBOL_ADDRESS || n->opcode == LIR_OP_BUFFER_REF)
             ? static_cast<lir_symbol *>(n->payload_ptr)
             : nullptr;
}

bool isBuiltinRead(const lir_node *n, uint32_t code) {
  if (n->opcode != LIR_OP_UNIFORM_LOAD)
    return false;
  lir_node *ref = lir_node_get_operand(n, 0);
  lir_symbol *s = ref && ref->opcode == LIR_OP_BUFFER_REF ? symbolOf(ref) : nullptr;
  return s && s->builtin_index == code;
}

struct Multiview {
  lir_context *context;
  lir_function *fn;
  cmpbe_mempool *pool;
  bool onlyMarkPosition;
  uint64_t views;
  lir_mark mark;
  PoolVec<lir_node *> work;
  uint32_t next = 0;
  PoolVec<lir_node *> viewReads;
  PoolVec<lir_node *> bases;
  PoolVec<lir_node *> writes;
  PoolVec<lir_node *> bufferAddresses;
  bool bufferAddressesListed = false;
  PoolVec<lir_symbol *> arrays; // symbols already made arrays of the views
  Multiview(lir_context *c, lir_function *f, cmpbe_mempool *p)
      : context(c), fn(f), pool(p), work(p), viewReads(p), bases(p), writes(p), bufferAddresses(p), arrays(p) {}

  bool add(lir_node *n) {
    if (!n || lir_graph_node_is_marked(&n->graph, mark))
      return true;
    lir_graph_node_set_mark(&n->graph, mark);
    return work.push(n);
  }
};

bool markOutput(Multiview &mv, lir_node *write) {
  lir_node *base = baseOf(lir_node_get_operand(write, 0));
  lir_symbol *s = symbolOf(base);
  if (!s)
    return true;
  bool known = false;
  for (lir_node *b : mv.bases)
    known = known || b == base;
  if (!known && !mv.bases.push(base))
    return false;
  uint32_t code = s->builtin_index;
  if ((!mv.onlyMarkPosition || code == kPosition || code == kXfbPosition || code == kPerVertex) && s->metadata &&
      !lir_metadata_set_ptr(s->metadata, kViewDependent, reinterpret_cast<void *>(uintptr_t(1))))
    return false;
  return true;
}

bool listBufferAddresses(Multiview &mv) {
  if (mv.bufferAddressesListed)
    return true;
  mv.bufferAddressesListed = true;
  for (lir_block *b = lir_pass::firstBlock(mv.fn); b; b = lir_pass::nextBlock(b))
    for (lir_node *n = b->first; n; n = n->next)
      if (n->opcode == LIR_OP_SYMBOL_ADDRESS && lir_type_address_space(n->type) == 10 && !mv.bufferAddresses.push(n))
        return false;
  return true;
}

// A store makes what it writes view-dependent: a private base, or every address of the buffer block it writes.
bool markStore(Multiview &mv, lir_node *store) {
  lir_node *address = lir_node_get_operand(store, 0);
  if (!address)
    return true;
  uint32_t space = lir_type_address_space(address->type);
  if (space == 5)
    return mv.add(baseOf(address));
  if (space != 7)
    return true;
  lir_node *read = baseOf(address);
  if (!read || !isBuiltinRead(read, kSsbo))
    return true;
  lir_node *at = lir_node_get_operand(read, 1);
  for (uint32_t k = 0; at && !(at->opcode == LIR_OP_SYMBOL_ADDRESS && lir_type_address_space(at->type) == 10) &&
                       k < kMaxChain;
       ++k)
    at = lir_node_num_operands(at) ? lir_node_get_operand(at, 0) : nullptr;
  lir_symbol *block = at ? symbolOf(at) : nullptr;
  if (!block || !listBufferAddresses(mv))
    return block ? false : true;
  for (lir_node *n : mv.bufferAddresses)
    if (symbolOf(n) == block && !mv.add(n))
      return false;
  return true;
}

// The blocks a view-dependent branch controls, up to its immediate post-dominator: their phis depend on the view,
// and so does what they store.
bool markRegion(Multiview &mv, lir_block *branch) {
  lir_graph *cfg = mv.fn->cfg->blocks;
  lir_mark visited = lir_graph_new_mark(cfg);
  if (visited == LIR_MARK_NONE)
    return false;
  lir_block *stop = lir_block_ipostdom(branch);
  PoolVec<lir_block *> stack(mv.pool);
  bool ok = true;
  auto pushSuccessors = [&](lir_block *b) {
    for (lir_edge *e = b->graph.lists[0][1]; e && ok; e = e->next[1]) {
      lir_block *s = reinterpret_cast<lir_block *>(e->ends[1]);
      if (lir_graph_node_is_marked(&s->graph, visited))
        continue;
      lir_graph_node_set_mark(&s->graph, visited);
      ok = stack.push(s);
    }
  };
  pushSuccessors(branch);
  while (ok && stack.count) {
    lir_block *b = stack[--stack.count];
    for (lir_list_cell *c = b->phi_list; c && ok; c = c->next)
      ok = mv.add(static_cast<lir_node *>(c->item));
    if (b == stop)
      continue;
    for (lir_node *n = b->first; n && ok; n = n->next)
      if (n->opcode == LIR_OP_STORE)
        ok = markStore(mv, n);
    pushSuccessors(b);
  }
  lir_graph_release_mark(cfg, visited);
  return ok;
}

bool propagate(Multiview &mv) {
  while (mv.next < mv.work.count) {
    lir_node *x = mv.work[mv.next++];
    if (isOutputWrite(x) && !markOutput(mv, x))
      return false;
    if (x->opcode == LIR_OP_STORE && !markStore(mv, x))
      return false;
    for (lir_edge *e = x->graph.lists[LIR_EDGE_DATA][1]; e; e = e->next[1]) {
      lir_node *u = asNode(e->ends[1]);
      if (u->opcode == LIR_OP_CONTROL) {
        // The branch this value decides: the blocks it controls.
        if (u->block && lir_block_control_node(u->block) == x && u->block->terminator == LIR_TERM_BRANCH &&
            !markRegion(mv, u->block))
          return false;
        continue;
      }
      if (!mv.add(u))
        return false;
    }
  }
  return true;
}

lir_node *const16(lir_context *ctx, lir_block *b, uint32_t value) {
  uint16_t v = uint16_t(value);
  return lir_build_const_u16(ctx, b, kIndex16, 1, &v);
}

// The loop over the views around the whole function; the view index phi, or null on failure.
lir_node *wrapInViewLoop(Multiview &mv) {
  lir_context *ctx = mv.context;
  lir_cfg *cfg = mv.fn->cfg;
  lir_block *entry = cfg->entry, *exit = cfg->exit;
  if (!entry || !exit)
    return nullptr;
  lir_node *returned = lir_block_control_node(exit);
  lir_block *head = lir_block_new(ctx, mv.fn), *tail = lir_block_new(ctx, mv.fn);
  if (!head || !tail)
    return nullptr;
  lir_node *v = lir_build_phi_typed(ctx, entry, kIndex16);
  lir_node *zero = v ? const16(ctx, head, 0) : nullptr;
  lir_node *one = zero ? const16(ctx, head, 1) : nullptr;
  lir_node *count = one ? const16(ctx, head, uint32_t(mv.views)) : nullptr;
  lir_node *next = count ? lir_build_binary(ctx, exit, LIR_OP_IADD, kIndex16, v, one) : nullptr;
  lir_node *more = next ? lir_build_binary_imm2(ctx, exit, LIR_OP_ICMP, kBool16, 9, next, count) : nullptr;
  if (!more)
    return nullptr;
  if (!lir_block_set_terminator(ctx, head, LIR_TERM_BRANCH, nullptr, entry, nullptr) ||
      !lir_block_set_terminator(ctx, exit, LIR_TERM_BRANCH, more, entry, tail) ||
      !lir_block_set_terminator(ctx, tail, LIR_TERM_EXIT, returned, nullptr, nullptr))
    return nullptr;
  cfg->entry = head;
  cfg->exit = tail;
  if (!lir_phi_add_incoming(ctx, entry, v, zero, head) || !lir_phi_add_incoming(ctx, entry, v, next, exit))
    return nullptr;
  return v;
}

// The output becomes an array of the views, every address of it indexed by the view.
bool makeArray(Multiview &mv, lir_node *base, lir_node *v) {
  lir_context *ctx = mv.context;
  lir_symbol *s = symbolOf(base);
  if (!s || !lir_pass::hasUses(base))
    return true;
  uint64_t size;
  if (__builtin_mul_overflow(s->size, mv.views, &size))
    return false;
  lir_block *b = base->block;
  lir_node *index = lir_build_unary(ctx, b, LIR_OP_ZERO_EXTEND, kIndex32, v);
  if (index && s->size >= 2) {
    uint32_t stride = s->size > 0xffffffffu ? 0xffffffffu : uint32_t(s->size);
    lir_node *c = lir_build_const_u32(ctx, b, kIndex32, 1, &stride);
    index = c ? lir_build_binary(ctx, b, LIR_OP_IMUL, kIndex32, index, c) : nullptr;
  }
  lir_node *copy = index ? lir_node_clone(ctx, base) : nullptr;
  lir_node *at = copy ? lir_build_binary(ctx, b, LIR_OP_IADD, base->type, copy, index) : nullptr;
  if (!at)
    return false;
  lir_node_replace_uses(base, at);
  for (uint32_t i = 0; i < mv.arrays.count; ++i)
    if (mv.arrays[i] == s)
      return true;
  if (!mv.arrays.push(s))
    return false;
  auto *type = static_cast<lir_symbol_type *>(lir_context_alloc(ctx, sizeof(lir_symbol_type)));
  if (!type)
    return false;
  memset(type, 0, sizeof *type);
  type->shape = 1;
  type->element = s->type ? s->type->element : nullptr;
  type->array_count = mv.views > 0xffffffffu ? 0xffffffffu : uint32_t(mv.views);
  type->array_element = s->type;
  s->type = type;
  s->size = size;
  return true;
}

// The write of a view-independent output happens once, after the loop. Writes whose block does not dominate the
// old exit (a write on one path only) stay where they are: their values do not reach the new exit.
bool moveWrite(Multiview &mv, lir_node *w, lir_block *oldExit, lir_block *tail) {
  lir_symbol *s = symbolOf(baseOf(lir_node_get_operand(w, 0)));
  if (s && s->metadata && lir_metadata_get_ptr(s->metadata, kViewDependent))
    return true;
  if (!lir_block_dominates(w->block, oldExit))
    return true;
  lir_node *a = lir_node_get_operand(w, 0), *value = lir_node_get_operand(w, 1);
  if (!a || !value)
    return true;
  lir_node *moved = lir_build_binary(mv.context, tail, w->opcode, w->type, a, value);
  if (!moved)
    return false;
  memcpy(moved->payload, w->payload, sizeof moved->payload);
  lir_node_pin_at_block_end(moved, tail);
  return lir_pass::deleteOrdered(w);
}

} // namespace

int lir_transform_for_multiview(lir_pass_state *state) {
  lir_context *ctx = state->context;
  lir_function *fn = state->function;
  const lir_metadata *md = fn->module ? fn->module->metadata : nullptr;
  uint64_t views = md ? lir_metadata_get_int(md, "gles.vert.num_views") : 0;
  // Below one view there is nothing to run; the view index and its counter are 16 bits wide.
  if (views < 1 || views > 0xffff)
    return 1;
  lir_pass::NoSimplify hold(ctx);
  Multiview mv(ctx, fn, state->scratch_pool);
  mv.onlyMarkPosition = md && lir_metadata_get_ptr(md, "gles.vert.multiview.only_mark_gl_Position");
  mv.views = views;
  if (!lir_function_compute_dominators(ctx->pool, fn))
    return 0;
  mv.mark = lir_graph_new_mark(fn->nodes);
  if (mv.mark == LIR_MARK_NONE)
    return 0;
  bool ok = true;
  for (lir_block *b = lir_pass::firstBlock(fn); b && ok; b = lir_pass::nextBlock(b))
    for (lir_node *n = b->first; n && ok; n = n->next) {
      if (isOutputWrite(n))
        ok = mv.writes.push(n);
      else if (isBuiltinRead(n, kViewId))
        ok = mv.add(n) && mv.viewReads.push(n);
    }
  ok = ok && lir_function_compute_dom_frontiers(ctx->pool, fn, 1) && propagate(mv);
  lir_graph_release_mark(fn->nodes, mv.mark);
  if (!ok)
    return 0;
  lir_block *oldExit = fn->cfg->exit;
  lir_node *v = wrapInViewLoop(mv);
  if (!v)
    return 0;
  for (lir_node *read : mv.viewReads) {
    lir_node *value = v;
    if (read->type != v->type) {
      value = lir_pass::placeBefore(read, lir_build_unary(ctx, read->block, LIR_OP_ZERO_EXTEND, read->type, v));
      if (!value)
        return 0;
    }
    lir_node_replace_uses(read, value);
  }
  for (lir_node *base : mv.bases)
    if (!makeArray(mv, base, v))
      return 0;
  for (lir_node *w : mv.writes)
    if (w->block && !moveWrite(mv, w, oldExit, fn->cfg->exit))
      return 0;
  return 1;
}
