/* Intrusive doubly linked list. */
#include "cutils_dlist.h"

// Keeps a doubly linked list through next and prev pointers stored in the items themselves, so no
// operation allocates. The first item has a NULL prev and the last a NULL next; where a neighbour
// is missing, the list's head or tail is updated in its place. Inserting and removing do not check
// membership: an item to insert must be unlinked, and an item to remove or a reference must be in
// the list passed.
extern "C" void cutilsp_dlist_push_front(cutils_dlist *list, cutils_dlist_item *item) {
  item->prev = NULL;
  item->next = list->head;
  if (list->head)
    list->head->prev = item;
  else
    list->tail = item;
  list->head = item;
}

extern "C" void cutilsp_dlist_push_back(cutils_dlist *list, cutils_dlist_item *item) {
  item->next = NULL;
  item->prev = list->tail;
  if (list->tail)
    list->tail->next = item;
  else
    list->head = item;
  list->tail = item;
}

extern "C" void cutilsp_dlist_insert_before(cutils_dlist *list, cutils_dlist_item *item,
                                            cutils_dlist_item *reference) {
  item->next = reference;
  // Must be read before reference->prev is redirected to the item below.
  item->prev = reference->prev;
  if (reference->prev)
    reference->prev->next = item;
  else
    list->head = item;
  reference->prev = item;
}

extern "C" void cutilsp_dlist_insert_after(cutils_dlist *list, cutils_dlist_item *item,
                                           cutils_dlist_item *reference) {
  item->prev = reference;
  item->next = reference->next;
  if (reference->next)
    reference->next->prev = item;
  else
    list->tail = item;
  reference->next = item;
}

// Removing the sole item takes both else branches and leaves head and tail NULL.
extern "C" void cutilsp_dlist_remove_item(cutils_dlist *list, cutils_dlist_item *item) {
  if (item->prev)
    item->prev->next = item->next;
  else
    list->head = item->next;
  if (item->next)
    item->next->prev = item->prev;
  else
    list->tail = item->prev;
  // Cleared links keep a removed item from leading back into the list, but callers walking it must
  // fetch the neighbour first.
  item->next = NULL;
  item->prev = NULL;
}

extern "C" cutils_dlist_item *cutilsp_dlist_remove_and_return_next(cutils_dlist *list,
                                                                   cutils_dlist_item *item) {
  // Saved before the removal, which sets item->next to NULL.
  cutils_dlist_item *next = item->next;
  cutilsp_dlist_remove_item(list, item);
  return next;
}

extern "C" cutils_dlist_item *cutilsp_dlist_remove_and_return_prev(cutils_dlist *list,
                                                                   cutils_dlist_item *item) {
  cutils_dlist_item *prev = item->prev;
  cutilsp_dlist_remove_item(list, item);
  return prev;
}

extern "C" cutils_dlist_item *cutilsp_dlist_pop_front(cutils_dlist *list) {
  cutils_dlist_item *item = list->head;
  if (item)
    cutilsp_dlist_remove_item(list, item);
  return item;
}

extern "C" cutils_dlist_item *cutilsp_dlist_pop_back(cutils_dlist *list) {
  cutils_dlist_item *item = list->tail;
  if (item)
    cutilsp_dlist_remove_item(list, item);
  return item;
}

// Walks from the head comparing addresses, so the cost grows with the list's length.
extern "C" int cutilsp_dlist_member_of(const cutils_dlist *list, const cutils_dlist_item *item) {
  for (const cutils_dlist_item *p = list->head; p; p = p->next)
    if (p == item)
      return 1;
  return 0;
}
