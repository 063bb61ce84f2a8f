/* String-keyed dictionary of the compiler library: an open-addressing hash table from counted strings to pointers,
 * allocated from a pool.
 *
 * The dictionary stores the caller's key pointer and never copies key bytes, so keys must stay valid as long as
 * the dictionary is used. A key with a negative length is an identity key: it is compared by its pointer alone and
 * never read. The slot count is a power of two (32 at creation) and doubles when 8 x fill reaches 5 x slots. */
#ifndef CMPBE_DICT_H
#define CMPBE_DICT_H

#include <stdint.h>

#include "cmpbe_mempool.h"
#include "cmpbe_string.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cmpbe_dict_slot {
  uint32_t hash;
  const char *key; /* null: empty slot; the address of the static text "<dummy>": tombstone */
  int32_t key_len;
  void *value;
} cmpbe_dict_slot;

typedef struct cmpbe_dict {
  uint32_t fill; /* non-empty slots: live entries plus tombstones */
  uint32_t live; /* live entries */
  uint32_t mask; /* slot count minus one */
  cmpbe_dict_slot *slots;
  cmpbe_mempool *pool;
} cmpbe_dict;

typedef struct cmpbe_dict_iter {
  const cmpbe_dict *dict;
  uint32_t index; /* next slot to look at */
} cmpbe_dict_iter;

#define CMPBE_DICT_INITIAL_SLOTS 32u

/* The key of every tombstone of the dictionary and of the hash map (recognised by address, never by text). */
extern const char cmpbe_dict_dummy_key[];

/* The dictionary hash: 1337, then h = h * 5 + byte for each key byte; 1337 for empty and identity keys. */
uint32_t cmpbe_dict_hash(const char *key, int32_t key_len);

/* Sets up an empty dictionary with 32 zeroed slots from the pool; 1, or 0 when the pool fails. */
int cmpbe_dict_init(cmpbe_dict *dict, cmpbe_mempool *pool);
/* The record and its slots from the pool; null when either allocation fails. */
cmpbe_dict *cmpbe_dict_new(cmpbe_mempool *pool);

void *cmpbe_dict_lookup(const cmpbe_dict *dict, const char *key, int32_t key_len);
int cmpbe_dict_contains(const cmpbe_dict *dict, const char *key, int32_t key_len);
/* Inserts or replaces. 1, or 0 when the table had to grow and the pool failed: the entry is stored anyway and
 * the dictionary stays usable at its old size. */
int cmpbe_dict_insert(cmpbe_dict *dict, const char *key, int32_t key_len, void *value);
/* 1 when the key was present and is now removed, 0 when absent. */
int cmpbe_dict_remove(cmpbe_dict *dict, const char *key, int32_t key_len);
/* Empties the table, keeping its slot count; returns 1. */
int cmpbe_dict_clear(cmpbe_dict *dict);
uint32_t cmpbe_dict_size(const cmpbe_dict *dict);

void cmpbe_dict_iter_init(cmpbe_dict_iter *iter, const cmpbe_dict *dict);
/* The next live entry in slot order: its key as stored and, through the optional value pointer, its value. At the
 * end a string {null, 0} and a null value. The order changes when the table grows. */
cmpbe_string cmpbe_dict_iter_next(cmpbe_dict_iter *iter, void **value);

#ifdef __cplusplus
}
#endif

#endif /* CMPBE_DICT_H */
