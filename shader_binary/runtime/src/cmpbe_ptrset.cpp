/* Pointer set over the driver's insertion-ordered pointer map, allocating from a pool. */
#include "cmpbe_ptrset.h"

extern "C" {

// Keeps a set of pointers by storing each member as both key and value of a pointer map whose
// memory comes from the pool. Null is never a member, which lets the iterators use a null result
// as their end mark and the bulk operations loop until they see it. Those operations, the subset
// test and equality are all built from iteration plus the single-member calls.
void cmpbe_ptrset_init(cmpbe_ptrset *set, cmpbe_mempool *pool) {
  cutils_ptr_map_init(&set->map, pool, cmpbe_mempool_alloc_cb, nullptr);
}

// Returns null when the pool cannot supply the set. The set is already initialised on success.
cmpbe_ptrset *cmpbe_ptrset_new(cmpbe_mempool *pool) {
  cmpbe_ptrset *set = (cmpbe_ptrset *)cmpbe_mempool_alloc(pool, sizeof *set);
  if (set != nullptr)
    cmpbe_ptrset_init(set, pool);
  return set;
}

void cmpbe_ptrset_clear(cmpbe_ptrset *set) { cutils_ptr_map_clear(&set->map); }

int cmpbe_ptrset_contains(const cmpbe_ptrset *set, const void *member) {
  return cutils_ptr_map_contains(&set->map, member);
}

int cmpbe_ptrset_insert(cmpbe_ptrset *set, const void *member) {
  /* Iteration ends at a null key, so null would hide every later member. */
  if (member == nullptr)
    return 0;
  return cutils_ptr_map_insert(&set->map, member, (void *)member) == DRV_STATUS_OK;
}

// Returns 1 only when the map reports a successful removal.
int cmpbe_ptrset_remove(cmpbe_ptrset *set, const void *member) {
  return cutils_ptr_map_remove(&set->map, member, nullptr) == DRV_STATUS_OK;
}

uint32_t cmpbe_ptrset_size(const cmpbe_ptrset *set) { return set->map.count; }

void cmpbe_ptrset_iter_init(cmpbe_ptrset_iter *iter, const cmpbe_ptrset *set) {
  cutils_ptr_map_iter_init(&iter->map_iter, &set->map);
}

void *cmpbe_ptrset_iter_next(cmpbe_ptrset_iter *iter) {
  const void *key = nullptr;
  if (cutils_ptr_map_iter_next(&iter->map_iter, &key, nullptr) != DRV_STATUS_OK)
    return nullptr;
  return (void *)key;
}

// Pairs with cmpbe_ptrset_iter_next_reverse, as the forward initialiser does with
// cmpbe_ptrset_iter_next.
void cmpbe_ptrset_iter_init_reverse(cmpbe_ptrset_iter *iter, const cmpbe_ptrset *set) {
  cutils_ptr_map_iter_init_reverse(&iter->map_iter, &set->map);
}

void *cmpbe_ptrset_iter_next_reverse(cmpbe_ptrset_iter *iter) {
  const void *key = nullptr;
  if (cutils_ptr_map_iter_next_reverse(&iter->map_iter, &key, nullptr) != DRV_STATUS_OK)
    return nullptr;
  return (void *)key;
}

int cmpbe_ptrset_add_all(cmpbe_ptrset *set, const cmpbe_ptrset *other) {
  // A set already contains itself, and returning here avoids inserting into the map being
  // iterated.
  if (set == other)
    return 1;
  cmpbe_ptrset_iter iter;
  cmpbe_ptrset_iter_init(&iter, other);
  // Stops at the first failed insert; members added before it stay in the set.
  for (void *member = cmpbe_ptrset_iter_next(&iter); member != nullptr; member = cmpbe_ptrset_iter_next(&iter))
    if (!cmpbe_ptrset_insert(set, member))
      return 0;
  return 1;
}

int cmpbe_ptrset_remove_all(cmpbe_ptrset *set, const cmpbe_ptrset *other) {
  /* Removing from the set being iterated would unlink the iterator's position. */
  if (set == other) {
    cmpbe_ptrset_clear(set);
    return 1;
  }
  cmpbe_ptrset_iter iter;
  cmpbe_ptrset_iter_init(&iter, other);
  // The result is ignored because a member of other need not be present in the set.
  for (void *member = cmpbe_ptrset_iter_next(&iter); member != nullptr; member = cmpbe_ptrset_iter_next(&iter))
    cmpbe_ptrset_remove(set, member);
  return 1;
}

// Stops at the first member of a that b lacks; an empty a is a subset of every set.
int cmpbe_ptrset_is_subset(const cmpbe_ptrset *a, const cmpbe_ptrset *b) {
  cmpbe_ptrset_iter iter;
  cmpbe_ptrset_iter_init(&iter, a);
  for (void *member = cmpbe_ptrset_iter_next(&iter); member != nullptr; member = cmpbe_ptrset_iter_next(&iter))
    if (!cmpbe_ptrset_contains(b, member))
      return 0;
  return 1;
}

// Tests both directions, so insertion order does not matter. With a = {p} and b = {p, q} the first
// test passes and the second fails on q.
int cmpbe_ptrset_equal(const cmpbe_ptrset *a, const cmpbe_ptrset *b) {
  return cmpbe_ptrset_is_subset(a, b) && cmpbe_ptrset_is_subset(b, a);
}

} // extern "C"
