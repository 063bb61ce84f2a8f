// Target-variant sets.
#include "lir_variant.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// The first key holds the flags a function already carries, as an integer. The second holds text
// such as "$0x1$0x5", one flag combination per entry.
const char kCurrent[] = "current_variant_flags";
const char kTargets[] = "target_variants_flags";

// Cells go on the front, so copying a list through this function reverses it. lir_variant_set_init
// and lir_variant_set_apply rely on two such reversals to get module order back.
bool pushFunction(lir_context *context, lir_list_cell **list, lir_function *function) {
  auto *cell = static_cast<lir_list_cell *>(cmpbe_mempool_alloc(context->pool, sizeof(lir_list_cell)));
  if (!cell)
    return false;
  cell->item = function;
  cell->next = *list;
  *list = cell;
  return true;
}

} // namespace

// Reads "$0x1$0x6" as 1 and 6; base 0 accepts decimal as well. Parsing ends at max entries or at
// the first thing that is not '$' and a number, keeping what was read before. Null text gives 0.
uint32_t lir_variant_parse_targets(const char *text, uint64_t *entries, uint32_t max) {
  uint32_t n = 0;
  const char *p = text;
  while (p && *p == '$' && n < max) {
    char *end = nullptr;
    uint64_t value = strtoull(p + 1, &end, 0);
    if (end == p + 1)
      break;
    entries[n++] = value;
    p = end;
  }
  return n;
}

// One shared bit between an entry and flag is enough here, while lir_function_split_variant asks
// for an entry to hold flag in full. A function that already carries a bit of flag is turned down
// first.
int lir_function_wants_variant(const lir_function *function, uint32_t flag) {
  if (lir_metadata_get_int(function->metadata, kCurrent) & flag)
    return 0;
  const char *targets = lir_metadata_get_string(function->metadata, kTargets);
  if (!targets || targets[0] != '$')
    return 0;
  uint64_t entries[LIR_VARIANT_MAX_ENTRIES];
  uint32_t n = lir_variant_parse_targets(targets, entries, LIR_VARIANT_MAX_ENTRIES);
  for (uint32_t i = 0; i < n; ++i)
    if (entries[i] & flag)
      return 1;
  return 0;
}

int lir_function_set_target_variants(lir_function *function, uint32_t count, const uint64_t *flags) {
  // At most 64 entries of at most 11 characters: within the 1023 characters the text may hold.
  char text[1024];
  size_t used = 0;
  text[0] = '\0';
  for (uint32_t i = 0; i < count && i < LIR_VARIANT_MAX_ENTRIES; ++i) {
    // Entries are written as 32 bits, so higher flag bits are not kept.
    int written = snprintf(text + used, sizeof text - used, "$0x%x", static_cast<uint32_t>(flags[i]));
    if (written < 0 || static_cast<size_t>(written) >= sizeof text - used)
      break;
    used += static_cast<size_t>(written);
  }
  return lir_metadata_set_string(function->metadata, kTargets, text);
}

// Returns 1 with *variant null when no clone is needed, 1 with a clone after a split, and 0 on
// failure. With entries 0x1 and 0x5, flag 0x4 and no current flags, the clone takes 0x5 and the
// function keeps 0x1.
int lir_function_split_variant(lir_context *context, lir_function *function, lir_function **variant, uint32_t flag) {
  *variant = nullptr;
  uint64_t current = lir_metadata_get_int(function->metadata, kCurrent);
  uint64_t entries[LIR_VARIANT_MAX_ENTRIES];
  uint32_t n = lir_variant_parse_targets(lir_metadata_get_string(function->metadata, kTargets), entries,
                                         LIR_VARIANT_MAX_ENTRIES);
  if (n == 0)
    return 1;
  uint64_t matching[LIR_VARIANT_MAX_ENTRIES], rest[LIR_VARIANT_MAX_ENTRIES];
  uint32_t m = 0, r = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // True if the entry contains both the current flags and flag. With current 0x1 and flag 0x4,
    // 0x5 matches but 0x4 does not, as it lacks 0x1.
    if ((entries[i] | current | flag) == entries[i])
      matching[m++] = entries[i];
    else
      rest[r++] = entries[i];
  }
  // No entry asks for the function without the flag, so it can serve as the variant itself and its
  // targets stay as they are.
  if (r == 0)
    return 1;
  char name[128];
  snprintf(name, sizeof name, "%s_0x%x", function->name, flag);
  lir_function *clone = lir_function_clone(context, name, function);
  if (!clone || !lir_function_compute_dominators(context->pool, clone))
    return 0;
  if (!lir_function_set_target_variants(function, r, rest))
    return 0;
  if (m && !lir_function_set_target_variants(clone, m, matching))
    return 0;
  *variant = clone;
  return 1;
}

int lir_variant_set_init(lir_variant_set *set, lir_context *context, uint32_t flag) {
  memset(set, 0, sizeof(*set));
  set->context = context;
  set->flag = flag;
  lir_module *module = context->module;
  for (lir_list_cell *cell = module->function_list; cell; cell = cell->next) {
    auto *function = static_cast<lir_function *>(cell->item);
    if (!lir_function_wants_variant(function, flag)) {
      if (!pushFunction(context, &set->others, function))
        return 0;
      continue;
    }
    auto *entry = static_cast<lir_variant_entry *>(cmpbe_mempool_alloc(context->pool, sizeof(lir_variant_entry)));
    if (!entry)
      return 0;
    // Must be read before the split below rewrites the base's targets; lir_variant_set_apply puts
    // it back if the clone is dropped.
    entry->saved_targets = lir_metadata_get_string(function->metadata, kTargets);
    entry->base = function;
    entry->next = set->entries;
    set->entries = entry;
  }
  module->function_list = nullptr;
  for (lir_variant_entry *entry = set->entries; entry; entry = entry->next) {
    lir_function *clone = nullptr;
    if (!lir_function_split_variant(context, entry->base, &clone, flag))
      return 0;
    // No clone means the base doubles as the variant, which lir_variant_set_apply recognises by
    // the two pointers being equal.
    entry->variant = clone ? clone : entry->base;
  }
  // The clones registered themselves; the list becomes the variant functions, in module order.
  module->function_list = nullptr;
  // The entries stand in reverse order, and pushing each on the front turns them round again.
  for (lir_variant_entry *entry = set->entries; entry; entry = entry->next)
    if (!pushFunction(context, &module->function_list, entry->variant))
      return 0;
  return 1;
}

void lir_variant_set_mark(lir_variant_set *set, const lir_function *variant) {
  for (lir_variant_entry *entry = set->entries; entry; entry = entry->next)
    if (entry->variant == variant)
      entry->keep = 1;
}

void lir_variant_set_mark_all(lir_variant_set *set) {
  for (lir_variant_entry *entry = set->entries; entry; entry = entry->next)
    entry->keep = 1;
}

// Ends what lir_variant_set_init began, after the marking calls. Functions known to the set are
// taken off the module list and put back with the kept clones, while functions added in the
// meantime stay on it, behind the rest.
int lir_variant_set_apply(lir_variant_set *set) {
  lir_context *context = set->context;
  lir_module *module = context->module;
  auto ours = [&](const void *function) {
    for (lir_variant_entry *entry = set->entries; entry; entry = entry->next)
      if (entry->base == function || entry->variant == function)
        return true;
    for (lir_list_cell *cell = set->others; cell; cell = cell->next)
      if (cell->item == function)
        return true;
    return false;
  };
  // link moves on only when a cell stays; after an unlink it already points at the next cell to
  // test.
  for (lir_list_cell **link = &module->function_list; *link;) {
    if (ours((*link)->item))
      *link = (*link)->next;
    else
      link = &(*link)->next;
  }
  for (lir_variant_entry *entry = set->entries; entry; entry = entry->next) {
    if (!pushFunction(context, &module->function_list, entry->base))
      return 0;
    lir_function *clone = entry->variant != entry->base ? entry->variant : nullptr;
    if (clone) {
      if (entry->keep) {
        uint64_t current = lir_metadata_get_int(clone->metadata, kCurrent);
        // Recording the flag makes lir_function_wants_variant refuse this function for the same
        // flag later, so it is not split again.
        if (!lir_metadata_set_int(clone->metadata, kCurrent, current | set->flag) ||
            !pushFunction(context, &module->function_list, clone))
          return 0;
      } else {
        // The clone took some of the target entries with it, so the base gets its full text back
        // once the clone is emptied and left off the list.
        lir_function_delete_nodes(clone);
        if (entry->saved_targets && !lir_metadata_set_string(entry->base->metadata, kTargets, entry->saved_targets))
          return 0;
      }
    } else if (entry->keep) {
      uint64_t current = lir_metadata_get_int(entry->base->metadata, kCurrent);
      if (!lir_metadata_set_int(entry->base->metadata, kCurrent, current | set->flag))
        return 0;
    }
  }
  // These are pushed last and so come out ahead of the split functions, in their module order.
  for (lir_list_cell *cell = set->others; cell; cell = cell->next)
    if (!pushFunction(context, &module->function_list, static_cast<lir_function *>(cell->item)))
      return 0;
  return 1;
}
