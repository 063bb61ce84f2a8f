/* LIR metadata: the small string-keyed property store hung on every symbol, function and module.
 *
 * An entry holds a pointer, a string or a 64-bit integer under a key; keys and string values are copied into the
 * store's pool. The store knows four keys with integer defaults and nothing else of its users' vocabulary:
 * "gles.location" and "gles.binding" 0xffff, "current_variant_flags" and "srt_index" all ones, any other key 0.
 * Setting a key's default (null for pointers) under an absent key stores nothing. The getters do not check the
 * kind: an integer read of a pointer entry gives the pointer's value.
 *
 * Byte blobs are string entries: "$" followed by two lowercase hexadecimal digits per byte, high nibble first. */
#ifndef LIR_METADATA_H
#define LIR_METADATA_H

#include <stddef.h>
#include <stdint.h>

#include "cmpbe_dict.h"
#include "cmpbe_mempool.h"

enum lir_metadata_kind : uint32_t {
  lir_metadata_pointer = 0, /* also a flag: any non-null value means "set" */
  lir_metadata_string = 1,
  lir_metadata_integer = 2,
};

typedef struct lir_metadata_entry {
  const char *key; /* pool copy */
  uint32_t kind;   /* lir_metadata_kind */
  uint64_t value;  /* the integer, or the pointer's value */
} lir_metadata_entry;

typedef struct lir_metadata {
  cmpbe_mempool *pool;
  cmpbe_dict dict; /* key -> lir_metadata_entry */
} lir_metadata;

/* An empty store, or null when the pool fails. */
lir_metadata *lir_metadata_new(cmpbe_mempool *pool);
/* A store with a copy of every entry of source (string values shared, not copied); null when the pool fails. */
lir_metadata *lir_metadata_clone(cmpbe_mempool *pool, const lir_metadata *source);

/* The entry's value as a pointer; null when absent. */
void *lir_metadata_get_ptr(const lir_metadata *store, const char *key);
const char *lir_metadata_get_string(const lir_metadata *store, const char *key);
/* The entry's value; the key's default when absent. */
uint64_t lir_metadata_get_int(const lir_metadata *store, const char *key);
/* The integer an absent key reads as. */
uint64_t lir_metadata_default_int(const char *key);

/* Each setter replaces a present entry; 1, or 0 when the pool fails (what was already inserted stays). */
int lir_metadata_set_ptr(lir_metadata *store, const char *key, const void *value);
int lir_metadata_set_int(lir_metadata *store, const char *key, uint64_t value);
int lir_metadata_set_string(lir_metadata *store, const char *key, const char *value);
/* Stores count bytes as a "$" blob. */
int lir_metadata_set_hex(lir_metadata *store, const char *key, const uint8_t *bytes, size_t count);
/* Bytes of the blob under the key; 0 when absent or not a "$" string. */
size_t lir_metadata_hex_size(const lir_metadata *store, const char *key);
/* Decodes at most count bytes of the blob, never more than it stores, into buffer; answers how many were decoded
 * (decoding also stops at a character that is not a lowercase hexadecimal digit). */
size_t lir_metadata_get_hex(const lir_metadata *store, const char *key, uint8_t *buffer, size_t count);

#endif /* LIR_METADATA_H */
