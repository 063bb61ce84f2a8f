/*
 * Open-addressing hash maps of the driver: cutils_str_map (counted-string keys) and cutils_ptr_map
 * (pointer keys), both with pointer values.
 *
 * Both maps iterate in insertion order (oldest first) or newest first, independent of hashing,
 * through index links kept in the slots. Neither allocates on its own: the owner supplies an
 * allocation callback with its user data and an optional release callback. Small maps cost nothing:
 * the string map starts with 32 slots inside its record, the pointer map keeps one entry inline.
 *
 * No locking: each owner serialises its own map. Inserting while iterating is not allowed (the table
 * may be replaced under the iterator). A map record holds pointers into itself and must not be
 * copied or moved between init and term.
 */
#ifndef CUTILS_MAP_H
#define CUTILS_MAP_H

#include <stdbool.h>
#include <stdint.h>

#include "cutils_alloc.h"
#include "drv_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Counted string; need not be NUL-terminated. */
typedef struct cutils_str_view {
  const char *ptr;
  uint32_t len;
} cutils_str_view;

/* Lookups measure NUL-terminated keys up to this many characters; longer keys are cut there. */
#define CUTILS_STR_MAP_MAX_KEY_LEN 1024u
#define CUTILS_STR_MAP_INLINE_SLOTS 32u

/* A slot is empty when key is NULL, a tombstone when key is the map's own "<dummy>" marker. */
typedef struct cutils_str_map_slot {
  uint32_t hash;
  const char *key;
  uint32_t key_len;
  void *value;
  int32_t next;    /* towards newer entries, -1 at the end */
  int32_t prev;    /* towards older entries, -1 at the end */
  char *owned_key; /* the map's copy of the key (== key), or NULL */
} cutils_str_map_slot;

typedef struct cutils_str_map {
  uint32_t used;  /* live entries plus tombstones */
  uint32_t count; /* live entries */
  cutils_str_map_slot inline_slots[CUTILS_STR_MAP_INLINE_SLOTS];
  uint32_t mask; /* slot count - 1 */
  cutils_str_map_slot *slots;
  int32_t head; /* oldest live entry, -1 when none */
  int32_t tail; /* newest live entry, -1 when none */
  void *alloc_user_data;
  cutils_alloc_fn alloc;
  cutils_release_fn release;
} cutils_str_map;

typedef struct cutils_str_map_iter {
  const cutils_str_map *map;
  int32_t index; /* -1 at the end */
} cutils_str_map_iter;

void cutils_str_map_init(cutils_str_map *map, void *user_data, cutils_alloc_fn alloc,
                         cutils_release_fn release);
void cutils_str_map_term(cutils_str_map *map);
/* Empties the map; the current table keeps its size. */
void cutils_str_map_clear(cutils_str_map *map);
/*
 * Inserts the key or replaces the value of a present key (which keeps its place in the order).
 * With copy_key the map keeps its own unterminated copy of the key (keys of 1024 characters or more
 * are refused with DRV_STATUS_FAILED); without it the caller's string must outlive the entry.
 * DRV_STATUS_OUT_OF_HOST_MEMORY when the table or the key copy cannot be allocated.
 */
drv_status cutils_str_map_insert(cutils_str_map *map, const char *key, void *value, bool copy_key);
/* value must not be NULL; it receives NULL when the key is absent (DRV_STATUS_FAILED). */
drv_status cutils_str_map_get(const cutils_str_map *map, const char *key, void **value);
bool cutils_str_map_contains(const cutils_str_map *map, const char *key);
/* old_value may be NULL; it receives NULL when the key is absent (DRV_STATUS_FAILED). */
drv_status cutils_str_map_remove(cutils_str_map *map, const char *key, void **old_value);
uint32_t cutils_str_map_count(const cutils_str_map *map);

/* Oldest first; next returns {NULL, 0} and writes NULL at the end. value may be NULL. */
void cutils_str_map_iter_init(cutils_str_map_iter *iter, const cutils_str_map *map);
cutils_str_view cutils_str_map_iter_next(cutils_str_map_iter *iter, void **value);
/* Newest first. */
void cutils_str_map_iter_init_reverse(cutils_str_map_iter *iter, const cutils_str_map *map);
cutils_str_view cutils_str_map_iter_next_reverse(cutils_str_map_iter *iter, void **value);

/* Internal steps of the string map, exposed for the tests. */
uint32_t cutils_str_map_hash(cutils_str_view key);
uint32_t cutils_str_map_probe(uint32_t mask, const cutils_str_map_slot *table, cutils_str_view key,
                              uint32_t hash);
void cutils_str_map_free_keys(cutils_str_map *map);

/* Slot states of cutils_ptr_map. A tombstone keeps its key and hash. */
enum {
  CUTILS_PTR_MAP_SLOT_EMPTY = 0,
  CUTILS_PTR_MAP_SLOT_LIVE = 1,
  CUTILS_PTR_MAP_SLOT_TOMBSTONE = 2,
};

typedef struct cutils_ptr_map_slot {
  uint64_t hash; /* the 32-bit home slot index */
  const void *key;
  void *value;
  int32_t next;
  int32_t prev;
  uint32_t state;
} cutils_ptr_map_slot;

typedef struct cutils_ptr_map {
  void *alloc_user_data;
  uint16_t count;    /* live entries */
  uint8_t is_inline; /* at most one entry, kept inline, no table */
  cutils_alloc_fn alloc;
  cutils_release_fn release;
  union {
    const void *inline_key; /* inline mode */
    uint32_t used;          /* table mode: live entries plus tombstones */
  };
  union {
    void *inline_value; /* inline mode */
    uint32_t mask;      /* table mode: slot count - 1 */
  };
  uint32_t log2_slots;
  cutils_ptr_map_slot *slots;
  int32_t head;
  int32_t tail;
} cutils_ptr_map;

typedef struct cutils_ptr_map_iter {
  const cutils_ptr_map *map;
  /* Table mode: current slot index, -1 at the end. Inline mode: entries still to return. */
  int32_t position;
} cutils_ptr_map_iter;

void cutils_ptr_map_init(cutils_ptr_map *map, void *user_data, cutils_alloc_fn alloc,
                         cutils_release_fn release);
void cutils_ptr_map_term(cutils_ptr_map *map);
/* Any pointer, NULL included, is a valid key. */
drv_status cutils_ptr_map_insert(cutils_ptr_map *map, const void *key, void *value);
/* value must not be NULL; it receives NULL when the key is absent (DRV_STATUS_FAILED). */
drv_status cutils_ptr_map_get(const cutils_ptr_map *map, const void *key, void **value);
bool cutils_ptr_map_contains(const cutils_ptr_map *map, const void *key);
drv_status cutils_ptr_map_remove(cutils_ptr_map *map, const void *key, void **old_value);
/* Empties the map; a table, once allocated, stays. */
void cutils_ptr_map_clear(cutils_ptr_map *map);

/* next returns DRV_STATUS_FAILED at the end (value, when asked for, becomes NULL; key untouched). */
void cutils_ptr_map_iter_init(cutils_ptr_map_iter *iter, const cutils_ptr_map *map);
drv_status cutils_ptr_map_iter_next(cutils_ptr_map_iter *iter, const void **key, void **value);
void cutils_ptr_map_iter_init_reverse(cutils_ptr_map_iter *iter, const cutils_ptr_map *map);
drv_status cutils_ptr_map_iter_next_reverse(cutils_ptr_map_iter *iter, const void **key,
                                            void **value);

/* {string, length bounded at 1024}. */
void cutils_str_view_from_cstr(const char *string, cutils_str_view *view);
/* 0 when equal; otherwise the memcmp order, the shorter string first on a common prefix. */
int cutils_str_compare_counted(const char *a, uint32_t a_len, const char *b, uint32_t b_len);
/* -1 when a is shorter than b, else memcmp of b's length (0 when a begins with b). */
int cutils_str_has_prefix_counted(const char *a, uint32_t a_len, const char *b, uint32_t b_len);

#ifdef __cplusplus
}
#endif

#endif /* CUTILS_MAP_H */
