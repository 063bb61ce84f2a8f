/* LIR passes: the descriptor of a registered pass, a pipeline entry and the state a pipeline hands every pass run.
 *
 * A pipeline is an array of lir_pass_entry records ended by one whose pass is null; lir_run_pass_list walks it and
 * lir_run_pass runs one pass with the book-keeping every pass relies on: a scratch pool that lives for the run,
 * dominance frontiers marked invalid before it, dead nodes drained and dominators recomputed after it, and the
 * target-variant sets of a variant pass. Pipelines are built by pass name (lir_pass_find). */
#ifndef LIR_PASS_H
#define LIR_PASS_H

#include <stdint.h>

#include "lir_ir.h"

struct lir_pass_state;

/* A pass: its name, whether it runs once per function (1) or once for the module (0), its run function (nonzero
 * on success, 0 on failure, as a rule an exhausted pool) and the one target-variant flag whose variant it makes
 * (0 for an ordinary pass). */
typedef struct lir_pass_descriptor {
  const char *name;
  int per_function;
  int (*run)(struct lir_pass_state *state);
  uint32_t variant_flag;
} lir_pass_descriptor;

/* One step of a pipeline: the pass (null ends the list), an optional gate (0 skips the pass) and the lowest
 * optimisation level the pass runs at. */
typedef struct lir_pass_entry {
  const lir_pass_descriptor *pass;
  int (*gate)(struct lir_pass_state *state, const lir_pass_descriptor *pass, uint32_t min_level);
  uint32_t min_level;
} lir_pass_entry;

/* The state of one pipeline; its creator sets context and module. */
typedef struct lir_pass_state {
  void *reserved0;                /* free for the pipeline's creator */
  lir_context *context;
  uint32_t passes_run;            /* one per completed pass and per entry its gate declined */
  cmpbe_mempool *scratch_pool;    /* lives for one pass run; null between runs */
  lir_module *module;
  lir_function *function;         /* the function a per-function pass works on; null while a module pass runs */
  void *reserved6;                /* free for the pipeline's creator */
  uint32_t changed;               /* cleared before each run function; a variant pass sets it when it changed */
} lir_pass_state;

/* Runs one pass with its book-keeping; 1 on success, 0 on failure (the module is left as the failing step left
 * it). */
int lir_run_pass(lir_pass_state *state, const lir_pass_descriptor *pass);
/* Runs the entries in order until the one whose pass is null: entries above the context's optimisation level are
 * skipped uncounted, those their gate declines are counted and skipped. 1 when every run succeeded, 0 at the first
 * failure. */
int lir_run_pass_list(lir_pass_state *state, const lir_pass_entry *entries);

/* The registered pass of that name, or null. */
const lir_pass_descriptor *lir_pass_find(const char *name);
/* Registers a pass defined outside the pass library (the translation into LLVM IR) so that lir_pass_find finds
 * it; registering the same descriptor again does nothing. 1, or 0 when the name is taken by another descriptor
 * or the registry is full. Safe to call from several threads. */
int lir_pass_register(const lir_pass_descriptor *pass);

/* The short name of the context's shader stage: "vert", "frag", "blend", "tesc", "tese", "geom", else "comp". */
const char *lir_stage_name(const lir_context *context);
/* An empty run function: counts a pass and answers 1. */
int lir_pass_noop_count(lir_pass_state *state);

#endif /* LIR_PASS_H */
