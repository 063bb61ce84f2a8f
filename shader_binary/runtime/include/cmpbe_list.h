/* Singly linked lists of the compiler library.
 *
 * A list node is any record whose first word is the pointer to the next node; a list is the pointer to its first
 * node (null when empty). Functions that may change the first node take a link slot: the address of the word that
 * holds the list, which is the list variable itself or the first word of the preceding node. Nodes and slots are
 * passed as untyped pointers so that any record type with a leading next pointer can be linked. */
#ifndef CMPBE_LIST_H
#define CMPBE_LIST_H

#include <stddef.h>
#include <stdint.h>

#include "cmpbe_mempool.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The shape every node begins with. */
typedef struct cmpbe_list_node {
  struct cmpbe_list_node *next;
} cmpbe_list_node;

/* Greater than 0 when node a must come after node b. */
typedef int (*cmpbe_list_compare_fn)(const void *a, const void *b);
/* Non-zero when the node is to be removed. */
typedef int (*cmpbe_list_predicate_fn)(void *node);

/* A zeroed node of node_size bytes (its next link null), or null when the pool fails. */
void *cmpbe_list_node_new(cmpbe_mempool *pool, size_t node_size);

/* The node becomes the first node. */
void cmpbe_list_push_front(void *link_slot, void *node);

/* Links the node after the last node (into the slot itself when the list is empty). The node's own link is not
 * touched, so it must be null. */
void cmpbe_list_append(void *link_slot, void *node);

/* Unlinks the first node; nothing on an empty list. Read the node before: it is not returned. */
void cmpbe_list_pop_front(void *link_slot);

uint32_t cmpbe_list_length(const void *first);

/* Reverses the links in place and returns the new first node (null for an empty list). */
void *cmpbe_list_reverse(void *first);

/* The link slot that points at the node: the given slot or the first word of the preceding node; null when the
 * node is not in the list. For a null node, the last link of the list (where an append would go). */
void *cmpbe_list_find_link(void *link_slot, const void *node);

/* Unlinks every node for which the predicate returns non-zero, keeping the order of the rest. */
void cmpbe_list_remove_if(void *link_slot, cmpbe_list_predicate_fn predicate);

/* Stable merge sort; returns the new first node. Allocates nothing; recursion depth is log2 of the length. */
void *cmpbe_list_sort(void *first, cmpbe_list_compare_fn compare);

#ifdef __cplusplus
}
#endif

#endif /* CMPBE_LIST_H */
