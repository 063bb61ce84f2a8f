/* Indexed binary max-heap. */
#include "cmpbe_heap.h"

#include <string.h>

namespace {

/* Records in the index map that `index` holds its member; false when the map could not allocate. */
bool cmpbep_heap_record(cmpbe_heap *heap, int32_t index) {
  return cutils_ptr_map_insert(&heap->index_map, heap->items[index].member, (void *)(intptr_t)index) ==
         DRV_STATUS_OK;
}

// Exchanges two slots and records both members' new indices. The map has to follow each move
// because cmpbe_heap_insert uses it to find a member's slot. False means at least one index was
// not recorded.
bool cmpbep_heap_swap(cmpbe_heap *heap, int32_t i, int32_t j) {
  cmpbe_heap_item item = heap->items[i];
  heap->items[i] = heap->items[j];
  heap->items[j] = item;
  return cmpbep_heap_record(heap, i) && cmpbep_heap_record(heap, j);
}

// Ties stop the climb, so an entry never passes a parent of equal priority. An entry at index 5 is
// compared with index 2, then with index 0.
bool cmpbep_heap_sift_up(cmpbe_heap *heap, int32_t index) {
  while (index > 0) {
    int32_t parent = (index - 1) / 2;
    if (heap->items[parent].priority >= heap->items[index].priority)
      break;
    if (!cmpbep_heap_swap(heap, parent, index))
      return false;
    index = parent;
  }
  return true;
}

bool cmpbep_heap_sift_down(cmpbe_heap *heap, int32_t index) {
  for (;;) {
    // Computed in 64 bits because doubling a large 32-bit index could overflow before the bounds
    // test.
    int64_t left = 2 * (int64_t)index + 1;
    if (left >= heap->count)
      return true;
    int32_t child = (int32_t)left;
    // The larger child is the one to raise, since it must not end up below its sibling; equal
    // children favour the left one.
    if (left + 1 < heap->count && heap->items[left + 1].priority > heap->items[left].priority)
      child = (int32_t)left + 1;
    if (heap->items[index].priority >= heap->items[child].priority)
      return true;
    if (!cmpbep_heap_swap(heap, index, child))
      return false;
    index = child;
  }
}

bool cmpbep_heap_grow(cmpbe_heap *heap) {
  // Refuses before the doubling below can overflow int32_t.
  if (heap->capacity > INT32_MAX / 2)
    return false;
  int32_t capacity = heap->capacity * 2;
  cmpbe_heap_item *items = (cmpbe_heap_item *)cmpbe_mempool_alloc(heap->pool, (size_t)capacity * sizeof *items);
  if (items == nullptr)
    return false;
  memcpy(items, heap->items, (size_t)heap->count * sizeof *items);
  heap->items = items; /* the old array stays in the pool */
  heap->capacity = capacity;
  return true;
}

} // namespace

extern "C" {

// The pool pointer is kept for the map and for later growth, so the pool must outlive the heap.
int cmpbe_heap_init(cmpbe_heap *heap, cmpbe_mempool *pool) {
  heap->pool = pool;
  heap->count = 0;
  heap->capacity = CMPBE_HEAP_INITIAL_CAPACITY;
  cutils_ptr_map_init(&heap->index_map, pool, cmpbe_mempool_alloc_cb, nullptr);
  heap->items = (cmpbe_heap_item *)cmpbe_mempool_alloc(pool, CMPBE_HEAP_INITIAL_CAPACITY * sizeof *heap->items);
  return heap->items != nullptr;
}

int cmpbe_heap_insert(cmpbe_heap *heap, int32_t priority, void *member) {
  void *present;
  // A member occurs at most once: inserting it again drops the old entry first, which makes this
  // also the way to change a priority.
  if (cutils_ptr_map_get(&heap->index_map, member, &present) == DRV_STATUS_OK &&
      cmpbe_heap_remove_at(heap, (int32_t)(intptr_t)present) == nullptr)
    return 0;
  if (heap->count == heap->capacity && !cmpbep_heap_grow(heap))
    return 0;
  int32_t index = heap->count;
  heap->items[index].priority = priority;
  heap->items[index].member = member;
  // Sifting up reads only ancestors, so it can run before the new entry is counted; on failure
  // count stays as it was.
  if (!cmpbep_heap_record(heap, index) || !cmpbep_heap_sift_up(heap, index))
    return 0;
  ++heap->count;
  return 1;
}

// The index must lie in 0 to count - 1, as nothing here checks it. The last entry fills the gap,
// its index is recorded, and the removed member then leaves the map. A null result signals
// failure.
void *cmpbe_heap_remove_at(cmpbe_heap *heap, int32_t index) {
  void *member = heap->items[index].member;
  int32_t last = --heap->count;
  if (index != last) {
    heap->items[index] = heap->items[last];
    if (!cmpbep_heap_record(heap, index) || !cmpbep_heap_sift_down(heap, index))
      return nullptr;
  }
  if (cutils_ptr_map_remove(&heap->index_map, member, nullptr) != DRV_STATUS_OK)
    return nullptr;
  return member;
}

void *cmpbe_heap_pop(cmpbe_heap *heap) { return cmpbe_heap_remove_at(heap, 0); }

// Needs a non-empty heap; callers can test cmpbe_heap_count first.
void *cmpbe_heap_peek(const cmpbe_heap *heap) { return heap->items[0].member; }

int32_t cmpbe_heap_count(const cmpbe_heap *heap) { return heap->count; }

} // extern "C"
