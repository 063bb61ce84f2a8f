// The compilation context and its module.
#include "lir_ir.h"

lir_context *lir_context_new(cmpbe_mempool *pool, lir_shader_desc *desc) {
  auto *context = static_cast<lir_context *>(cmpbe_mempool_alloc(pool, sizeof(lir_context)));
  auto *module = static_cast<lir_module *>(cmpbe_mempool_alloc(pool, sizeof(lir_module)));
  if (!context || !module)
    return nullptr;
  context->pool = pool;
  context->module = module;
  context->shader_desc = desc;
  context->stage = desc ? desc->stage : 0;
  context->interp_mark = LIR_MARK_NONE; /* no interpretation running */
  module->context = context;
  // Like a graph's own counters: the first id taken is 2.
  module->node_ids = 1;
  module->block_ids = 1;
  module->shader_desc = desc;
  // Functions are records of their own size in a graph whose edges are calls.
  module->functions = lir_graph_new(pool, nullptr, nullptr, sizeof(lir_graph_node), sizeof(lir_edge), 1);
  module->metadata = lir_metadata_new(pool);
  if (!module->functions || !module->metadata)
    return nullptr;
  cutils_ptr_map_init(&module->last_side_effect, pool, cmpbe_mempool_alloc_cb, nullptr);
  return context;
}

void lir_context_release(lir_context *context) {
  if (!context)
    return;
  // LLVM objects are not pool memory: their deleter needs the context, so it runs first.
  if (context->release_llvm)
    context->release_llvm(context);
  // The context lives in its pool: read what the callback needs before the pool goes.
  void (*release)(void *) = context->release;
  void *owner = context->owner;
  cmpbe_mempool_term(context->pool);
  if (release)
    release(owner);
}

int lir_context_has_option(const lir_context *context, uint32_t mask) { return (context->option_mask & mask) != 0; }

void lir_context_set_option(lir_context *context, uint32_t mask, int on) {
  if (on)
    context->option_mask |= mask;
  else
    context->option_mask &= ~mask;
}

int lir_context_is_stage_one(const lir_context *context) { return context->stage == LIR_STAGE_VERTEX; }
int lir_context_is_mode_one(const lir_context *context) { return context->mode == 1; }
void lir_context_set_mode(lir_context *context, uint32_t mode) { context->mode = mode; }
void *lir_context_alloc(lir_context *context, size_t size) { return cmpbe_mempool_alloc(context->pool, size); }
