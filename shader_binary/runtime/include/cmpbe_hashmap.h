/* Hash map of the compiler library with caller-supplied hashing and key equality.
 *
 * The same open-addressing table as the dictionary (cmpbe_dict.h): linear probing, tombstones keyed by
 * cmpbe_dict_dummy_key, doubling when 8 x fill reaches 5 x slots, slot arrays from a pool. A slot matches a key
 * when the stored hash equals the key's hash and the equality callback, called with the key and the stored key,
 * returns non-zero; there is no pointer shortcut. Keys are never null (a null key marks an empty slot). */
#ifndef CMPBE_HASHMAP_H
#define CMPBE_HASHMAP_H

#include <stdint.h>

#include "cmpbe_mempool.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*cmpbe_hashmap_equal_fn)(const void *key, const void *stored_key);
typedef uint32_t (*cmpbe_hashmap_hash_fn)(const void *key);

typedef struct cmpbe_hashmap_slot {
  uint32_t hash;
  const void *key; /* null: empty slot; cmpbe_dict_dummy_key: tombstone */
  void *value;
} cmpbe_hashmap_slot;

typedef struct cmpbe_hashmap {
  uint32_t fill; /* non-empty slots */
  uint32_t live; /* live entries */
  uint32_t mask; /* slot count minus one */
  cmpbe_hashmap_slot *slots;
  cmpbe_hashmap_equal_fn equal;
  cmpbe_hashmap_hash_fn hash;
  cmpbe_mempool *pool;
} cmpbe_hashmap;

/* Allocates slot_count zeroed slots (a power of two; other counts are rounded up to one). 1, or 0 when the pool
 * fails. */
int cmpbe_hashmap_init(cmpbe_hashmap *map, cmpbe_mempool *pool, cmpbe_hashmap_equal_fn equal,
                       cmpbe_hashmap_hash_fn hash, uint32_t slot_count);
void *cmpbe_hashmap_lookup(const cmpbe_hashmap *map, const void *key);
int cmpbe_hashmap_contains(const cmpbe_hashmap *map, const void *key);
/* Inserts or replaces. 1, or 0 when growing failed (the entry is stored anyway) or the key is null. */
int cmpbe_hashmap_insert(cmpbe_hashmap *map, const void *key, void *value);
/* 1 when removed, 0 when absent. */
int cmpbe_hashmap_remove(cmpbe_hashmap *map, const void *key);
/* Zeroes the slots; fill and live become 0. */
void cmpbe_hashmap_clear(cmpbe_hashmap *map);
uint32_t cmpbe_hashmap_size(const cmpbe_hashmap *map);

#ifdef __cplusplus
}
#endif

#endif /* CMPBE_HASHMAP_H */
