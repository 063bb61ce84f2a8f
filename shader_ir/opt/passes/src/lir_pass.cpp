// The pass registry and the pass driver.
#include "lir_pass.h"

#include <string.h>

#include <mutex>

#include "lir_dep.h"
#include "lir_opt_passes.h"
#include "lir_simplify.h"
#include "lir_variant.h"

namespace {

// The registered passes: one array in this order, then the separate records.
const lir_pass_descriptor kPasses[] = {
    {"control_dep_calc", 1, lir_control_dep_calc, 0},
    {"cse_nodes", 1, lir_cse_nodes, 0},
    {"find_best_block", 1, lir_find_best_block, 0},
    {"legalize_swizzle", 1, lir_legalize_swizzle, 0},
    {"ls_merge", 1, lir_ls_merge, 0},
    {"mem2reg", 1, lir_mem2reg, 0},
    {"no_index_buffer_variant", 1, lir_no_index_buffer_variant, 0x400},
    {"optimize_basic_block_joins", 1, lir_optimize_basic_block_joins, 0},
    {"optimize_basic_block_sequences", 1, lir_optimize_basic_block_sequences, 0},
    {"optimize_memcpy", 1, lir_optimize_memcpy, 0},
    {"optimize_precision", 1, lir_optimize_precision, 0},
    {"remove_dead_code", 1, lir_remove_dead_code, 0},
    {"remove_undefs", 1, lir_remove_undefs, 0},
    {"rewrite_sampler_transform_variant", 1, lir_rewrite_sampler_transform_variant, 0x40},
    {"rewrite_tex_ops", 1, lir_rewrite_tex_ops, 0},
    {"simplify_nodes", 1, simplify_nodes, 0},
    {"split_blocks", 1, lir_split_blocks, 0},
    {"tls2alloca", 1, lir_tls2alloca, 0},
    {"tls_load_store_split", 1, lir_tls_load_store_split, 0},
    {"transform_for_multiview", 1, lir_transform_for_multiview, 0},
    {"transform_vector_combine", 1, lir_transform_vector_combine, 0},
    {"split_vector_combine", 1, lir_split_vector_combine, 0},
    {"va_args", 0, lir_va_args, 0},
    {"varying_precision", 1, lir_varying_precision, 0},
    {"workgroup2alloca", 1, lir_workgroup2alloca, 0},
};
// The 0 after the name makes this pass run once for the whole module instead of once per function.
const lir_pass_descriptor kGlesAddrAlloc = {"gles_addr_alloc", 0, lir_gles_addr_alloc, 0};
// A nonzero last field makes runWithScratch collect the functions the pass changed and apply
// variants for them.
const lir_pass_descriptor kFastExternalSamplerTransformVariant = {"fast_external_sampler_transform_variant", 1,
                                                                  lir_fast_external_sampler_transform_variant, 0x2000};
// Lookup uses the string, so this pass is found as normalize_before_llvm and not under the
// constant's name.
const lir_pass_descriptor kNormalizeBeforeTranslation = {"normalize_before_llvm", 1, lir_normalize_before_llvm, 0};
const lir_pass_descriptor kPerFragmentInterpolationVariant = {"per_fragment_interpolation_variant", 1,
                                                              lir_per_fragment_interpolation_variant, 0x800};
// findBuiltIn sees a separate record only through this list, so a new one has to be added here
// too.
const lir_pass_descriptor *const kSeparate[] = {&kGlesAddrAlloc, &kFastExternalSamplerTransformVariant,
                                                &kNormalizeBeforeTranslation, &kPerFragmentInterpolationVariant};

// Passes registered from outside the pass library.
constexpr size_t kMaxRegistered = 8;
// Guards registered and registeredCount. The built-in tables are constant and are searched without
// it.
std::mutex registryLock;
// Only pointers are kept, so a registered descriptor and its name must stay valid for as long as
// lookups can happen.
const lir_pass_descriptor *registered[kMaxRegistered];
size_t registeredCount;

const lir_pass_descriptor *findBuiltIn(const char *name) {
  for (const lir_pass_descriptor &pass : kPasses)
    if (strcmp(pass.name, name) == 0)
      return &pass;
  for (const lir_pass_descriptor *pass : kSeparate)
    if (strcmp(pass->name, name) == 0)
      return pass;
  return nullptr;
}

// The caller must hold registryLock.
const lir_pass_descriptor *findRegistered(const char *name) {
  for (size_t i = 0; i < registeredCount; ++i)
    if (strcmp(registered[i]->name, name) == 0)
      return registered[i];
  return nullptr;
}

// Stops at the first function for which fn returns false; an empty list gives true. The next cell
// is read after fn returns, so fn must not free the current one.
template <typename Fn> bool eachFunction(lir_module *module, Fn fn) {
  for (lir_list_cell *cell = module->function_list; cell; cell = cell->next)
    if (!fn(static_cast<lir_function *>(cell->item)))
      return false;
  return true;
}

// The body of one pass run, between the scratch pool's creation and its release.
int runWithScratch(lir_pass_state *state, const lir_pass_descriptor *pass) {
  lir_module *module = state->module;
  // Frontiers from before this pass may no longer fit the graph, so a pass that needs them has to
  // compute them again.
  eachFunction(module, [](lir_function *f) {
    lir_function_invalidate_dom_frontiers(f);
    return true;
  });
  // Stays uninitialised when the pass has no variant flag, which is why each later use repeats
  // that test.
  lir_variant_set variants;
  if (pass->variant_flag && !lir_variant_set_init(&variants, state->context, pass->variant_flag))
    return 0;
  if (pass->per_function) {
    bool ok = eachFunction(module, [&](lir_function *f) {
      // Reset for each function, so a change in one does not mark the next for a variant.
      state->changed = 0;
      state->function = f;
      if (!pass->run(state) || !lir_function_remove_dead(f))
        return false;
      if (pass->variant_flag && state->changed)
        lir_variant_set_mark(&variants, f);
      return true;
    });
    // Cleared before the failure check, so that no stale function is left behind on either path.
    state->function = nullptr;
    if (!ok)
      return 0;
  } else {
    state->changed = 0;
    if (!pass->run(state))
      return 0;
    // A module-wide run reports one flag for everything, so there is no telling which functions
    // changed and all are marked.
    if (pass->variant_flag && state->changed)
      lir_variant_set_mark_all(&variants);
    if (!eachFunction(module, [](lir_function *f) { return lir_function_remove_dead(f) != 0; }))
      return 0;
  }
  // Variants are applied before the dominators are computed, so the dominators describe the
  // functions as they stand afterwards.
  if (pass->variant_flag && !lir_variant_set_apply(&variants))
    return 0;
  // Dominators outlive the pass, so they come from the context's pool; the scratch pool is
  // released as soon as this function returns.
  cmpbe_mempool *pool = state->context->pool;
  return eachFunction(module, [pool](lir_function *f) { return lir_function_compute_dominators(pool, f) != 0; });
}

} // namespace

int lir_run_pass(lir_pass_state *state, const lir_pass_descriptor *pass) {
  state->function = nullptr;
  cmpbe_mempool scratch;
  if (!cmpbe_mempool_init(&scratch, 0, cmpbe_mempool_get_allocator(state->context->pool))) {
    // The pool is terminated even when its initialisation failed.
    cmpbe_mempool_term(&scratch);
    return 0;
  }
  state->scratch_pool = &scratch;
  int ok = runWithScratch(state, pass);
  // The pool lives on this stack frame, so the state must not keep pointing to it.
  state->scratch_pool = nullptr;
  cmpbe_mempool_term(&scratch);
  if (ok)
    ++state->passes_run;
  return ok;
}

// The list ends at the first entry without a pass. Passes run in list order and the first failure
// stops the rest.
int lir_run_pass_list(lir_pass_state *state, const lir_pass_entry *entries) {
  const lir_shader_desc *desc = state->context->shader_desc;
  // Without options the level is 0, so only entries with a minimum level of 0 can run.
  uint32_t level = desc && desc->options ? desc->options->opt_level : 0;
  for (const lir_pass_entry *entry = entries; entry->pass; ++entry) {
    if (entry->min_level > level)
      continue;
    // An entry its gate turns down still counts in passes_run, whereas one skipped for its level
    // does not.
    if (entry->gate && !entry->gate(state, entry->pass, entry->min_level)) {
      ++state->passes_run;
      continue;
    }
    if (!lir_run_pass(state, entry->pass))
      return 0;
  }
  return 1;
}

// Built-in passes come first and need no lock; registered ones are searched only when no built-in
// has the name.
const lir_pass_descriptor *lir_pass_find(const char *name) {
  if (!name)
    return nullptr;
  if (const lir_pass_descriptor *pass = findBuiltIn(name))
    return pass;
  std::lock_guard<std::mutex> hold(registryLock);
  return findRegistered(name);
}

int lir_pass_register(const lir_pass_descriptor *pass) {
  if (!pass || !pass->name || findBuiltIn(pass->name))
    return 0;
  // Search and append share one lock, so two threads cannot both add the same name.
  std::lock_guard<std::mutex> hold(registryLock);
  // Registering the same descriptor again succeeds without a second entry; a different descriptor
  // under a known name is refused.
  if (const lir_pass_descriptor *known = findRegistered(pass->name))
    return known == pass;
  // With eight slots, a ninth distinct pass gets 0.
  if (registeredCount == kMaxRegistered)
    return 0;
  registered[registeredCount++] = pass;
  return 1;
}

const char *lir_stage_name(const lir_context *context) {
  switch (context->stage) {
  case LIR_STAGE_VERTEX:
    return "vert";
  case LIR_STAGE_FRAGMENT:
    return "frag";
  case LIR_STAGE_BLEND:
    return "blend";
  case LIR_STAGE_TESS_CONTROL:
    return "tesc";
  case LIR_STAGE_TESS_EVALUATION:
    return "tese";
  case LIR_STAGE_GEOMETRY:
    return "geom";
  // Any stage not listed above is named as compute.
  default:
    return "comp";
  }
}

// Advances the count without touching the module.
int lir_pass_noop_count(lir_pass_state *state) {
  ++state->passes_run;
  return 1;
}
