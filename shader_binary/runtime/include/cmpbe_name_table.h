/* Stable generated names for pointers: a prefix and a counter ("t001", "t002", ...), from a pool. */
#ifndef CMPBE_NAME_TABLE_H
#define CMPBE_NAME_TABLE_H

#include <stdint.h>

#include "cmpbe_mempool.h"
#include "cutils_map.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cmpbe_name_table {
  cmpbe_mempool *pool;
  cutils_ptr_map names; /* pointer to name, allocated from the pool */
  uint32_t counter;     /* the number of the next generated name, from 1 */
  const char *prefix;   /* owned by the caller */
} cmpbe_name_table;

/* 1. */
int cmpbe_name_table_init(cmpbe_name_table *table, cmpbe_mempool *pool, const char *prefix);
/* The stored name, or NULL. */
const char *cmpbe_name_table_lookup(const cmpbe_name_table *table, const void *pointer);
/* Stores or replaces a name (kept by pointer); 1, or 0 when the map cannot grow. */
int cmpbe_name_table_set(cmpbe_name_table *table, const void *pointer, const char *name);
/* The stored name, or a new one: the prefix and the counter as "%03d"; NULL when out of memory. */
const char *cmpbe_name_table_get(cmpbe_name_table *table, const void *pointer);

#ifdef __cplusplus
}
#endif

#endif /* CMPBE_NAME_TABLE_H */
