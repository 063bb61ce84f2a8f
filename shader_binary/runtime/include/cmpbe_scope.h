/* Nested name scopes of the compiler library.
 *
 * A scope maps names (counted strings, identity keys included; see cmpbe_dict.h) to values and remembers, for
 * each name, its ordinal: how many distinct names the scope held when the name was first defined there. Lookup
 * walks outwards through the parents and returns the first non-null value, so a name defined with a null value
 * is invisible and the search goes on in the enclosing scope. */
#ifndef CMPBE_SCOPE_H
#define CMPBE_SCOPE_H

#include <stdint.h>

#include "cmpbe_dict.h"
#include "cmpbe_mempool.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cmpbe_scope {
  struct cmpbe_scope *parent; /* null for the outermost scope */
  cmpbe_dict names;           /* name -> value */
  cmpbe_dict order;           /* name -> ordinal, stored as a pointer-sized number */
  cmpbe_mempool *pool;
} cmpbe_scope;

/* Both dictionaries set up, no parent. 1, or 0 when the scope is null or a dictionary cannot be set up. */
int cmpbe_scope_init(cmpbe_scope *scope, cmpbe_mempool *pool);
/* A new scope from the same pool whose parent is the given scope; null on failure. */
cmpbe_scope *cmpbe_scope_new_child(cmpbe_scope *scope);
/* The parent; null for a null scope. */
cmpbe_scope *cmpbe_scope_parent(const cmpbe_scope *scope);

/* Gives the name the next ordinal when the scope has none for it yet, then stores the value (replacing an earlier
 * one). 0 for a null scope or when storing the ordinal failed; else the result of storing the value (1, or 0
 * when the dictionary had to grow and could not). */
int cmpbe_scope_define(cmpbe_scope *scope, const char *name, int32_t name_len, void *value);
/* The first non-null value of the name from this scope outwards; null when none. */
void *cmpbe_scope_lookup(const cmpbe_scope *scope, const char *name, int32_t name_len);
/* The value in this scope only; null when absent or for a null scope. */
void *cmpbe_scope_lookup_local(const cmpbe_scope *scope, const char *name, int32_t name_len);
/* The number of distinct names defined in the scope before this one; 0 also for a name the scope lacks. */
uint32_t cmpbe_scope_ordinal(const cmpbe_scope *scope, const char *name, int32_t name_len);

/* Iterates the scope's names dictionary in slot order. */
void cmpbe_scope_iter_init(cmpbe_dict_iter *iter, const cmpbe_scope *scope);
/* The next entry's value; null at the end. */
void *cmpbe_scope_iter_next_value(cmpbe_dict_iter *iter);

#ifdef __cplusplus
}
#endif

#endif /* CMPBE_SCOPE_H */
