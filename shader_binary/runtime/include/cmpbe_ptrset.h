/* Pointer set of the compiler library: a cutils_ptr_map on a pool, each member stored as key and value.
 *
 * Iteration follows insertion order (or its reverse). Null is never a member: iteration ends at the first null
 * it meets. Tables come from the pool and are never freed individually. */
#ifndef CMPBE_PTRSET_H
#define CMPBE_PTRSET_H

#include <stdint.h>

#include "cmpbe_mempool.h"
#include "cutils_map.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cmpbe_ptrset {
  cutils_ptr_map map;
} cmpbe_ptrset;

typedef struct cmpbe_ptrset_iter {
  cutils_ptr_map_iter map_iter;
} cmpbe_ptrset_iter;

/* Sets up an empty set in place. The record must not be moved afterwards. */
void cmpbe_ptrset_init(cmpbe_ptrset *set, cmpbe_mempool *pool);
/* A set record from the pool, set up; null when the pool fails. */
cmpbe_ptrset *cmpbe_ptrset_new(cmpbe_mempool *pool);
void cmpbe_ptrset_clear(cmpbe_ptrset *set);
int cmpbe_ptrset_contains(const cmpbe_ptrset *set, const void *member);
/* 1, or 0 when the map failed to allocate (or the pointer is null). */
int cmpbe_ptrset_insert(cmpbe_ptrset *set, const void *member);
/* 1 when removed, 0 when not a member. */
int cmpbe_ptrset_remove(cmpbe_ptrset *set, const void *member);
uint32_t cmpbe_ptrset_size(const cmpbe_ptrset *set);

/* Members in insertion order; next returns null after the last. */
void cmpbe_ptrset_iter_init(cmpbe_ptrset_iter *iter, const cmpbe_ptrset *set);
void *cmpbe_ptrset_iter_next(cmpbe_ptrset_iter *iter);
/* Members newest first. */
void cmpbe_ptrset_iter_init_reverse(cmpbe_ptrset_iter *iter, const cmpbe_ptrset *set);
void *cmpbe_ptrset_iter_next_reverse(cmpbe_ptrset_iter *iter);

/* Inserts every member of other, in its order; 1, or 0 at the first failed insert. */
int cmpbe_ptrset_add_all(cmpbe_ptrset *set, const cmpbe_ptrset *other);
/* Removes every member of other; returns 1. */
int cmpbe_ptrset_remove_all(cmpbe_ptrset *set, const cmpbe_ptrset *other);
/* 1 when every member of a is in b. */
int cmpbe_ptrset_is_subset(const cmpbe_ptrset *a, const cmpbe_ptrset *b);
/* 1 when each set is a subset of the other. */
int cmpbe_ptrset_equal(const cmpbe_ptrset *a, const cmpbe_ptrset *b);

#ifdef __cplusplus
}
#endif

#endif /* CMPBE_PTRSET_H */
