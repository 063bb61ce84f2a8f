/* Singly linked lists: linking, searching and a stable merge sort. */
#include "cmpbe_list.h"

#include <string.h>

namespace {

/* A node's record type is the caller's; its first word is read and written as a pointer through memcpy so that
 * any record with a leading next pointer can be linked without breaking type-based aliasing. */
void *cmpbep_load_link(const void *slot) {
  void *next;
  memcpy(&next, slot, sizeof next);
  return next;
}

void cmpbep_store_link(void *slot, const void *node) { memcpy(slot, &node, sizeof node); }

/* Sorts the run of `count` nodes that starts at `first` (count >= 1); *rest receives the node after the run. */
void *cmpbep_sort_run(void *first, uint32_t count, cmpbe_list_compare_fn compare, void **rest) {
  if (count == 1) {
    *rest = cmpbep_load_link(first);
    cmpbep_store_link(first, nullptr);
    return first;
  }
  if (count == 2) {
    void *second = cmpbep_load_link(first);
    *rest = cmpbep_load_link(second);
    if (compare(first, second) > 0) {
      cmpbep_store_link(second, first);
      cmpbep_store_link(first, nullptr);
      return second;
    }
    cmpbep_store_link(second, nullptr);
    return first;
  }

  uint32_t first_count = count - count / 2;
  void *second_start;
  void *a = cmpbep_sort_run(first, first_count, compare, &second_start);
  void *b = cmpbep_sort_run(second_start, count / 2, compare, rest);

  /* Merge; a tie takes the node of the first run, which keeps the sort stable. */
  void *head = nullptr;
  void *tail_slot = &head;
  while (a != nullptr && b != nullptr) {
    void **take = compare(a, b) > 0 ? &b : &a;
    void *node = *take;
    *take = cmpbep_load_link(node);
    cmpbep_store_link(tail_slot, node);
    tail_slot = node;
  }
  cmpbep_store_link(tail_slot, a != nullptr ? a : b);
  return head;
}

} // namespace

extern "C" {

void *cmpbe_list_node_new(cmpbe_mempool *pool, size_t node_size) {
  if (node_size < sizeof(void *))
    node_size = sizeof(void *);
  return cmpbe_mempool_alloc(pool, node_size);
}

void cmpbe_list_push_front(void *link_slot, void *node) {
  cmpbep_store_link(node, cmpbep_load_link(link_slot));
  cmpbep_store_link(link_slot, node);
}

void cmpbe_list_append(void *link_slot, void *node) {
  cmpbep_store_link(cmpbe_list_find_link(link_slot, nullptr), node);
}

void cmpbe_list_pop_front(void *link_slot) {
  void *first = cmpbep_load_link(link_slot);
  if (first != nullptr)
    cmpbep_store_link(link_slot, cmpbep_load_link(first));
}

uint32_t cmpbe_list_length(const void *first) {
  uint32_t count = 0;
  for (const void *node = first; node != nullptr; node = cmpbep_load_link(node))
    ++count;
  return count;
}

void *cmpbe_list_reverse(void *first) {
  void *reversed = nullptr;
  while (first != nullptr) {
    void *next = cmpbep_load_link(first);
    cmpbep_store_link(first, reversed);
    reversed = first;
    first = next;
  }
  return reversed;
}

void *cmpbe_list_find_link(void *link_slot, const void *node) {
  void *slot = link_slot;
  for (;;) {
    void *current = cmpbep_load_link(slot);
    if (current == node)
      return slot;
    if (current == nullptr)
      return nullptr;
    slot = current;
  }
}

void cmpbe_list_remove_if(void *link_slot, cmpbe_list_predicate_fn predicate) {
  void *slot = link_slot;
  for (void *node = cmpbep_load_link(slot); node != nullptr; node = cmpbep_load_link(slot)) {
    if (predicate(node))
      cmpbep_store_link(slot, cmpbep_load_link(node));
    else
      slot = node;
  }
}

void *cmpbe_list_sort(void *first, cmpbe_list_compare_fn compare) {
  uint32_t count = cmpbe_list_length(first);
  if (count == 0)
    return nullptr;
  void *rest;
  return cmpbep_sort_run(first, count, compare, &rest);
}

} // extern "C"
