/* Nested name scopes: a value dictionary and an ordinal dictionary per level, lookup through the parents. */
#include "cmpbe_scope.h"

extern "C" {

// Resolves names through a chain of scopes linked by parent pointers. Each scope holds one
// dictionary for values and another for the position at which a name was first defined, both fed
// by define. Lookup walks from the given scope outwards, so an inner definition hides an outer
// one. Children share the pool of their parent and point to it, so the parent must remain valid
// while they are used.
int cmpbe_scope_init(cmpbe_scope *scope, cmpbe_mempool *pool) {
  if (scope == nullptr)
    return 0;
  scope->parent = nullptr;
  scope->pool = pool;
  return cmpbe_dict_init(&scope->names, pool) && cmpbe_dict_init(&scope->order, pool);
}

cmpbe_scope *cmpbe_scope_new_child(cmpbe_scope *scope) {
  cmpbe_scope *child = (cmpbe_scope *)cmpbe_mempool_alloc(scope->pool, sizeof *child);
  if (child == nullptr || !cmpbe_scope_init(child, scope->pool))
    return nullptr;
  // Set after cmpbe_scope_init, which resets parent to null.
  child->parent = scope;
  return child;
}

cmpbe_scope *cmpbe_scope_parent(const cmpbe_scope *scope) { return scope != nullptr ? scope->parent : nullptr; }

int cmpbe_scope_define(cmpbe_scope *scope, const char *name, int32_t name_len, void *value) {
  if (scope == nullptr)
    return 0;
  // Only a first definition takes an ordinal, the number of names before it: defining x, y, x
  // gives x 0 and y 1, with the newer value for x.
  if (!cmpbe_dict_contains(&scope->order, name, name_len)) {
    uintptr_t ordinal = cmpbe_dict_size(&scope->order);
    if (!cmpbe_dict_insert(&scope->order, name, name_len, (void *)ordinal))
      return 0;
  }
  return cmpbe_dict_insert(&scope->names, name, name_len, value);
}

void *cmpbe_scope_lookup(const cmpbe_scope *scope, const char *name, int32_t name_len) {
  for (; scope != nullptr; scope = scope->parent) {
    void *value = cmpbe_dict_lookup(&scope->names, name, name_len);
    // A null value counts as not found, so a name defined as null does not hide an outer
    // definition.
    if (value != nullptr)
      return value;
  }
  return nullptr;
}

void *cmpbe_scope_lookup_local(const cmpbe_scope *scope, const char *name, int32_t name_len) {
  return scope != nullptr ? cmpbe_dict_lookup(&scope->names, name, name_len) : nullptr;
}

// Ordinals are local to this scope, and parents are not searched. The first name gets 0, which is
// also what a null lookup result converts to.
uint32_t cmpbe_scope_ordinal(const cmpbe_scope *scope, const char *name, int32_t name_len) {
  return (uint32_t)(uintptr_t)cmpbe_dict_lookup(&scope->order, name, name_len);
}

void cmpbe_scope_iter_init(cmpbe_dict_iter *iter, const cmpbe_scope *scope) {
  cmpbe_dict_iter_init(iter, &scope->names);
}

void *cmpbe_scope_iter_next_value(cmpbe_dict_iter *iter) {
  void *value;
  cmpbe_dict_iter_next(iter, &value);
  return value;
}

} // extern "C"
