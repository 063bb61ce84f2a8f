/*
 * Intrusive doubly linked list. Items embed a cutils_dlist_item; the list owns nothing and never
 * allocates. An item that is in no list has both links NULL.
 */
#ifndef CUTILS_DLIST_H
#define CUTILS_DLIST_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cutils_dlist_item {
  struct cutils_dlist_item *next; /* towards the tail */
  struct cutils_dlist_item *prev; /* towards the head */
} cutils_dlist_item;

typedef struct cutils_dlist {
  cutils_dlist_item *head;
  cutils_dlist_item *tail;
} cutils_dlist;

/* The record of the given type whose member is the item. */
#define CUTILS_DLIST_CONTAINER(item, type, member)                                                 \
  ((type *)((char *)(item) - offsetof(type, member)))

void cutilsp_dlist_push_front(cutils_dlist *list, cutils_dlist_item *item);
void cutilsp_dlist_push_back(cutils_dlist *list, cutils_dlist_item *item);
void cutilsp_dlist_insert_before(cutils_dlist *list, cutils_dlist_item *item,
                                 cutils_dlist_item *reference);
void cutilsp_dlist_insert_after(cutils_dlist *list, cutils_dlist_item *item,
                                cutils_dlist_item *reference);
void cutilsp_dlist_remove_item(cutils_dlist *list, cutils_dlist_item *item);
/* The item's neighbour, read before the item is removed. */
cutils_dlist_item *cutilsp_dlist_remove_and_return_next(cutils_dlist *list, cutils_dlist_item *item);
cutils_dlist_item *cutilsp_dlist_remove_and_return_prev(cutils_dlist *list, cutils_dlist_item *item);
/* Remove and return the first (last) item; NULL for an empty list. */
cutils_dlist_item *cutilsp_dlist_pop_front(cutils_dlist *list);
cutils_dlist_item *cutilsp_dlist_pop_back(cutils_dlist *list);
/* 1 when the item is reached from the head along the next links, else 0. */
int cutilsp_dlist_member_of(const cutils_dlist *list, const cutils_dlist_item *item);

#ifdef __cplusplus
}
#endif

#endif /* CUTILS_DLIST_H */
