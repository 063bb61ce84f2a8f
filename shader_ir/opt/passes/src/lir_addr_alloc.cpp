// The pass gles_addr_alloc: buffer blocks the shader uses are numbered and their addresses become the numbers,
// samplers and images are counted to size the driver's built-in uniform arrays, and then every symbol class is laid
// out and every symbol gets its location.
#include "lir_addr.h"
#include "lir_build.h"
#include "lir_const.h"
#include "lir_opt_passes.h"
#include "lir_pass_internal.h"
#include "lir_surgery.h"
#include "lir_symbol.h"

namespace {

// Set on a buffer block once it has a number and on a sampler once its size is in the totals, so
// further address nodes of the same symbol add nothing.
constexpr uint8_t kCounted = LIR_SYMBOL_STORAGE_BUFFER;
constexpr uint32_t kNonRmuBuffer = 8;      // gl_vesk_non_rmu_buffer
constexpr uint32_t kFragCoordOffset = 9;   // gl_vesk_FragCoordOffset
constexpr uint32_t kViewportTransform = 23; // gl_vesk_ViewportTransform
constexpr uint32_t kSlotLimit = 1024;

struct Totals {
  uint64_t buffers = 0;
  uint64_t samplers = 0;
  bool images = false;
};

// An array takes one number per element, everything else takes one.
uint64_t elementCount(const lir_symbol *s) {
  return s->type && s->type->shape == 1 ? s->type->array_count : 1;
}

// Saturates, so a total beyond 32 bits cannot wrap round to a small count.
uint32_t clamp32(uint64_t v) { return v > 0xffffffffu ? 0xffffffffu : uint32_t(v); }

bool numberNode(lir_context *ctx, lir_node *n, Totals &totals) {
  if (n->opcode != LIR_OP_SYMBOL_ADDRESS || !n->payload_ptr)
    return true;
  lir_symbol *s = static_cast<lir_symbol *>(n->payload_ptr);
  switch (lir_type_address_space(n->type)) {
  case 10: {
    // The first address node met numbers the block, and later ones reuse that number. If an array
    // of 3 blocks comes first it gets 0, and the next block gets 3.
    if (lir_symbol_location64(s) == LIR_ADDR_UNPLACED) {
      s->location = clamp32(totals.buffers);
      s->binding = 0;
      totals.buffers += elementCount(s);
      s->flags |= kCounted;
    }
    // The constant has the width of the address it replaces and sits in front of the old node, so
    // it is defined ahead of the uses it takes over.
    lir_node *c = lir_build_const_int(ctx, n->block, s->location, s->binding, 1, lir_type_width_class(n->type));
    if (!c)
      return false;
    lir_pass::placeBefore(n, c);
    lir_node_replace_uses(n, c);
    return true;
  }
  case 4:
    if (!(s->flags & kCounted)) {
      s->flags |= kCounted;
      totals.samplers += s->size;
    }
    return true;
  case 3:
    // Images are only noted as present; their number does not matter to the array sizes.
    totals.images = true;
    return true;
  default:
    return true;
  }
}

// Walks a snapshot because numberNode inserts constants into the blocks being visited.
bool numberFunction(lir_pass_state *state, lir_function *fn, Totals &totals) {
  lir_context *ctx = state->context;
  return lir_pass::eachSnapshotNode(state->scratch_pool, fn, lir_pass::BlockOrder::ReversePostorder,
                                    [ctx, &totals](lir_node *n) { return numberNode(ctx, n, totals); });
}

} // namespace

int lir_gles_addr_alloc(lir_pass_state *state) {
  lir_context *ctx = state->context;
  lir_module *module = state->module;
  lir_pass::NoSimplify hold(ctx);
  if (ctx->stage == LIR_STAGE_VERTEX && !lir_module_get_builtin_uniform(ctx, kNonRmuBuffer))
    return 0;
  Totals totals;
  // One Totals serves all functions, so a block used in several of them keeps a single number
  // across the module.
  for (lir_list_cell *c = module->function_list; c; c = c->next)
    if (!numberFunction(state, static_cast<lir_function *>(c->item), totals))
      return 0;
  // Needs the final totals, hence after the walk over every function. The sampler total sizes two
  // arrays, while images give a fixed 8 or 0.
  if (!lir_grow_builtin_uniform_arrays(ctx, clamp32(totals.buffers), clamp32(totals.samplers),
                                       clamp32(totals.samplers), totals.images ? 8 : 0))
    return 0;
  lir_addr_state addr{};
  if (!lir_addr_collect_symbols(&addr, ctx))
    return 0;
  const lir_shader_desc *desc = ctx->shader_desc;
  int layout = desc && desc->options && desc->options->uniform_layout;
  uint32_t stageUniform = ctx->stage == LIR_STAGE_VERTEX                                    ? kViewportTransform
                          : ctx->stage == LIR_STAGE_FRAGMENT && lir_context_is_mode_one(ctx) ? kFragCoordOffset
                                                                                             : 0;
  if (stageUniform) {
    // The uniform must exist even without a uniform layout, but it joins the collected symbols
    // only with one.
    lir_symbol *s = lir_module_get_builtin_uniform(ctx, stageUniform);
    if (!s || (layout && !lir_addr_add_symbol(&addr, s)))
      return 0;
  }
  lir_addr_layout_class(0, &addr.classes[0], nullptr);
  lir_addr_layout_class(0, &addr.classes[1], nullptr);
  return lir_addr_assign_locations(&addr, layout, 0, layout);
}

// Appends count ranges, each one step further in offset and position. With a step of 16, offset
// 32, position 0 and count 3, the offsets are 32, 48, 64 and the positions 0, 16, 32. Returns 0
// only when the pool fails, and ranges linked before that stay in the list.
int lir_addr_append_slots(cmpbe_mempool *pool, lir_symbol_range **list, uint32_t offset, uint32_t count,
                          uint32_t components, uint32_t width_class, uint32_t position) {
  uint64_t step = uint64_t(components) * lir_width_class_bytes(width_class);
  // A request ending past the limit appends nothing yet still answers 1; one ending exactly at
  // 1024 fits.
  if (uint64_t(position) + uint64_t(count) * step > kSlotLimit)
    return 1;
  // Holding the address of the last link lets an empty list need no special case.
  lir_symbol_range **tail = list;
  while (*tail)
    tail = &(*tail)->next;
  for (uint32_t i = 0; i < count; ++i) {
    auto *r = static_cast<lir_symbol_range *>(cmpbe_mempool_alloc(pool, sizeof(lir_symbol_range)));
    if (!r)
      return 0;
    *r = lir_symbol_range{nullptr, width_class, offset, components, position};
    *tail = r;
    tail = &r->next;
    offset += uint32_t(step);
    position += uint32_t(step);
  }
  return 1;
}
