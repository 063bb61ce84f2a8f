/* Indexed binary max-heap of the compiler library: pointers with a priority, with removal of any member.
 *
 * Each member occurs at most once; an index map (cutils_ptr_map on the heap's pool) keeps every member's item
 * index so that a member can be found and removed or re-prioritised. Equal priorities never swap, and between two
 * children of equal priority sift-down takes the left one. A heap whose insertion or removal returned 0 has an
 * inconsistent index map and must be discarded with its pool. */
#ifndef CMPBE_HEAP_H
#define CMPBE_HEAP_H

#include <stdint.h>

#include "cmpbe_mempool.h"
#include "cutils_map.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cmpbe_heap_item {
  int32_t priority;
  void *member;
} cmpbe_heap_item;

typedef struct cmpbe_heap {
  cmpbe_mempool *pool;
  int32_t count;
  int32_t capacity; /* 10 at creation, doubled when full */
  cmpbe_heap_item *items;
  cutils_ptr_map index_map; /* member -> item index */
} cmpbe_heap;

#define CMPBE_HEAP_INITIAL_CAPACITY 10

/* Empty heap with room for 10 items from the pool; 1, or 0 when the items cannot be allocated. */
int cmpbe_heap_init(cmpbe_heap *heap, cmpbe_mempool *pool);
/* Adds the member with the priority; a member already present is first removed, so inserting again changes its
 * priority. 1, or 0 on a pool failure. */
int cmpbe_heap_insert(cmpbe_heap *heap, int32_t priority, void *member);
/* Removes the item at index (below count) and returns its member; null when the index map failed. */
void *cmpbe_heap_remove_at(cmpbe_heap *heap, int32_t index);
/* The member with the greatest priority, removed. The heap must not be empty. */
void *cmpbe_heap_pop(cmpbe_heap *heap);
/* The member with the greatest priority, left in place. The heap must not be empty. */
void *cmpbe_heap_peek(const cmpbe_heap *heap);
int32_t cmpbe_heap_count(const cmpbe_heap *heap);

#ifdef __cplusplus
}
#endif

#endif /* CMPBE_HEAP_H */
