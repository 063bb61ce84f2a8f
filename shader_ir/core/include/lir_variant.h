/* Target-variant sets: splitting functions into a base and a clone per variant flag around a pass run, and
 * merging the clones the pass changed back into the module.
 *
 * A function's metadata says which flags it embodies ("current_variant_flags", all ones when absent: such a
 * function never takes part) and which flag combinations are wanted ("target_variants_flags", entries "$0x%x"
 * concatenated, at most 64 read). */
#ifndef LIR_VARIANT_H
#define LIR_VARIANT_H

#include "lir_ir.h"

#define LIR_VARIANT_MAX_ENTRIES 64u

typedef struct lir_variant_entry {
  struct lir_variant_entry *next;
  const char *saved_targets; /* target_variants_flags at split time */
  lir_function *base;
  lir_function *variant; /* the clone, or the base when no clone was made */
  uint32_t keep;
} lir_variant_entry;

typedef struct lir_variant_set {
  lir_context *context;
  uint32_t flag;
  lir_variant_entry *entries;
  lir_list_cell *others;
} lir_variant_set;

/* The entries of a target_variants_flags text, at most max; answers how many were read. */
uint32_t lir_variant_parse_targets(const char *text, uint64_t *entries, uint32_t max);
int lir_function_wants_variant(const lir_function *function, uint32_t flag);
int lir_function_split_variant(lir_context *context, lir_function *function, lir_function **variant, uint32_t flag);
int lir_function_set_target_variants(lir_function *function, uint32_t count, const uint64_t *flags);
int lir_variant_set_init(lir_variant_set *set, lir_context *context, uint32_t flag);
void lir_variant_set_mark(lir_variant_set *set, const lir_function *variant);
void lir_variant_set_mark_all(lir_variant_set *set);
int lir_variant_set_apply(lir_variant_set *set);

#endif /* LIR_VARIANT_H */
