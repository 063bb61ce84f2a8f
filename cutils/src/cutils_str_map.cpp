/*
 * cutils_str_map: open addressing with double hashing over a power-of-two table, FNV-1a hashes of
 * counted keys, tombstones for removed entries, and insertion order kept by index links.
 */
#include <string.h>

#include "cutils_cstr.h"
#include "cutils_map.h"

/* Tombstones point at this text; it is recognised by address, never by content. */
static const char kTombstoneKey[] = "<dummy>";
// Must match the text above, because a lookup whose hash is 0 compares its key with the
// tombstone's text over this length.
static const uint32_t kTombstoneLen = 7;

// The key pointer doubles as the slot state: NULL is empty, the tombstone address is removed,
// anything else is live. A caller's key that merely reads the same has another address and stays
// live.
static bool is_live(const cutils_str_map_slot *slot) {
  return slot->key != NULL && slot->key != kTombstoneKey;
}

static void release_block(const cutils_str_map *map, void *block) {
  if (map->release)
    map->release(block);
}

// Zeroed slots have a NULL key and so count as empty. Neither the former table nor any owned key
// is released here; callers deal with those first.
static void reset_table(cutils_str_map *map, cutils_str_map_slot *slots, uint32_t mask) {
  memset(slots, 0, sizeof(*slots) * ((size_t)mask + 1));
  map->slots = slots;
  map->mask = mask;
  map->used = 0;
  map->count = 0;
  map->head = -1;
  map->tail = -1;
}

static void link_at_tail(cutils_str_map *map, uint32_t index) {
  cutils_str_map_slot *slot = &map->slots[index];
  slot->next = -1;
  slot->prev = map->tail;
  if (map->tail >= 0)
    map->slots[map->tail].next = (int32_t)index;
  else
    map->head = (int32_t)index;
  map->tail = (int32_t)index;
}

// The view borrows the caller's string, and its length is measured with the maximum key length as
// the limit.
static cutils_str_view bounded_view(const char *key) {
  cutils_str_view view;
  cutils_str_view_from_cstr(key, &view);
  return view;
}

// Works from the last byte to the first, so "ab" takes in 'b' before 'a'. An empty key yields the
// start value. The cast keeps bytes from 0x80 up from being sign-extended, and the multiplication
// wraps at 32 bits.
extern "C" uint32_t cutils_str_map_hash(cutils_str_view key) {
  uint32_t hash = 0x811c9dc5u;
  for (uint32_t i = key.len; i-- > 0;)
    hash = (hash ^ (unsigned char)key.ptr[i]) * 16777619u;
  return hash;
}

// Text is compared only when the hashes agree and the pointers differ. The slot must not be empty,
// since its NULL key would reach the comparison.
static bool slot_matches(const cutils_str_map_slot *slot, cutils_str_view key, uint32_t hash) {
  return slot->hash == hash &&
         (slot->key == key.ptr ||
          cutils_str_compare_counted(slot->key, slot->key_len, key.ptr, key.len) == 0);
}

// Returns the slot that holds the key, else the first tombstone met, else the empty slot that
// ended the search. Callers must check which kind they got.
extern "C" uint32_t cutils_str_map_probe(uint32_t mask, const cutils_str_map_slot *table,
                                         cutils_str_view key, uint32_t hash) {
  uint32_t i = hash & mask;
  const cutils_str_map_slot *slot = &table[i];
  if (slot->key == NULL || slot_matches(slot, key, hash))
    return i;

  /* An odd step visits every slot of a power-of-two table. */
  uint32_t step = (hash >> 6) & mask;
  // With hash 0x1234 and mask 15, the home is slot 4 and the step is 0x48 & 15 = 8, made odd as 9,
  // so the next slots are 13 and 6.
  if ((step & 1) == 0)
    step = (step + 1) & mask;
  int64_t first_tombstone = slot->key == kTombstoneKey ? (int64_t)i : -1;
  // A tombstone is remembered but does not end the search, as the key may sit further on; only a
  // match or an empty slot does.
  for (;;) {
    i = (i + step) & mask;
    slot = &table[i];
    if (slot->key == NULL)
      return first_tombstone >= 0 ? (uint32_t)first_tombstone : i;
    if (slot_matches(slot, key, hash))
      return i;
    if (slot->key == kTombstoneKey && first_tombstone < 0)
      first_tombstone = i;
  }
}

// slots points into the map object itself at first, so a plain copy of the struct would still
// refer to the original's slots.
extern "C" void cutils_str_map_init(cutils_str_map *map, void *user_data, cutils_alloc_fn alloc,
                                    cutils_release_fn release) {
  map->alloc_user_data = user_data;
  map->alloc = alloc;
  map->release = release;
  reset_table(map, map->inline_slots, CUTILS_STR_MAP_INLINE_SLOTS - 1);
}

// Clearing owned_key keeps a second call from releasing a copy twice. The entries stay linked and
// their key pointers are not reset, so the map needs clear or term before it is searched again.
extern "C" void cutils_str_map_free_keys(cutils_str_map *map) {
  for (int32_t i = map->head; i >= 0; i = map->slots[i].next) {
    cutils_str_map_slot *slot = &map->slots[i];
    if (slot->owned_key) {
      release_block(map, slot->owned_key);
      slot->owned_key = NULL;
    }
  }
}

extern "C" void cutils_str_map_term(cutils_str_map *map) {
  // Must run before the table is released, because the owned keys are found through its links.
  cutils_str_map_free_keys(map);
  if (map->slots != map->inline_slots)
    release_block(map, map->slots);
  map->slots = map->inline_slots;
  map->mask = CUTILS_STR_MAP_INLINE_SLOTS - 1;
}

extern "C" void cutils_str_map_clear(cutils_str_map *map) {
  cutils_str_map_free_keys(map);
  // Comes after the keys are released, since it wipes the links that lead to them. A grown table
  // keeps its size.
  reset_table(map, map->slots, map->mask);
}

/* Doubles the table and re-inserts the live entries in their order, dropping the tombstones. */
static drv_status grow(cutils_str_map *map) {
  const uint32_t old_slots = map->mask + 1;
  // Wraps to 0 when the table already has 2^31 slots, which the next test catches.
  const uint32_t new_slots = old_slots * 2;
  if (new_slots == 0)
    return DRV_STATUS_OK; /* cannot double any further: keep probing the full-size table */
  cutils_str_map_slot *table = (cutils_str_map_slot *)map->alloc(
      map->alloc_user_data, sizeof(cutils_str_map_slot) * (size_t)new_slots);
  if (table == NULL)
    return DRV_STATUS_OUT_OF_HOST_MEMORY;

  cutils_str_map_slot *old = map->slots;
  int32_t old_head = map->head;
  reset_table(map, table, new_slots - 1);
  for (int32_t i = old_head; i >= 0; i = old[i].next) {
    const cutils_str_map_slot *from = &old[i];
    cutils_str_view key = {from->key, from->key_len};
    // The stored hash is reused, so no key text is hashed again. The live keys are distinct and
    // the new table has no tombstones, so the probe ends at an empty slot.
    uint32_t index = cutils_str_map_probe(map->mask, table, key, from->hash);
    cutils_str_map_slot *to = &table[index];
    to->hash = from->hash;
    to->key = from->key;
    to->key_len = from->key_len;
    to->value = from->value;
    // Ownership of a copied key moves with the entry; the text itself is not copied again.
    to->owned_key = from->owned_key;
    ++map->used;
    ++map->count;
    link_at_tail(map, index);
  }
  // The inline slots are part of the map and were never allocated.
  if (old != map->inline_slots)
    release_block(map, old);
  return DRV_STATUS_OK;
}

extern "C" drv_status cutils_str_map_insert(cutils_str_map *map, const char *key, void *value,
                                            bool copy_key) {
  // Grows at five eighths load, tombstones included: with 16 slots, 10 used gives 80 >= 80 and the
  // table doubles. This must precede the probe, because growing changes every index.
  if (8ull * map->used >= 5ull * ((uint64_t)map->mask + 1)) {
    drv_status status = grow(map);
    if (status != DRV_STATUS_OK)
      return status;
  }

  cutils_str_view view = bounded_view(key);
  char *owned = NULL;
  if (copy_key) {
    if (view.len >= CUTILS_STR_MAP_MAX_KEY_LEN)
      return DRV_STATUS_FAILED;
    owned = (char *)map->alloc(map->alloc_user_data, view.len);
    if (owned == NULL)
      return DRV_STATUS_OUT_OF_HOST_MEMORY;
    cutils_cstr_strncpy(owned, view.len, key, view.len);
    view.ptr = owned;
  }

  const uint32_t hash = cutils_str_map_hash(view);
  const uint32_t index = cutils_str_map_probe(map->mask, map->slots, view, hash);
  cutils_str_map_slot *slot = &map->slots[index];
  // Replacing a live entry keeps its place in the order. Its old key copy is released here, and
  // slot->key is overwritten below so that it does not keep pointing at it.
  if (is_live(slot)) {
    if (slot->owned_key) {
      release_block(map, slot->owned_key);
      slot->owned_key = NULL;
    }
  } else {
    // A reused tombstone is already part of used; only a fresh slot adds to it.
    if (slot->key == NULL)
      ++map->used;
    ++map->count;
    link_at_tail(map, index);
  }
  slot->key = view.ptr;
  slot->key_len = view.len;
  slot->hash = hash;
  slot->value = value;
  slot->owned_key = owned;
  return DRV_STATUS_OK;
}

// The probe also returns empty slots and tombstones as insertion points, so those are filtered out
// and become NULL.
static const cutils_str_map_slot *find_live(const cutils_str_map *map, const char *key) {
  cutils_str_view view = bounded_view(key);
  const cutils_str_map_slot *slot =
      &map->slots[cutils_str_map_probe(map->mask, map->slots, view, cutils_str_map_hash(view))];
  return is_live(slot) ? slot : NULL;
}

extern "C" drv_status cutils_str_map_get(const cutils_str_map *map, const char *key, void **value) {
  const cutils_str_map_slot *slot = find_live(map, key);
  *value = slot ? slot->value : NULL;
  return slot ? DRV_STATUS_OK : DRV_STATUS_FAILED;
}

extern "C" bool cutils_str_map_contains(const cutils_str_map *map, const char *key) {
  return find_live(map, key) != NULL;
}

extern "C" drv_status cutils_str_map_remove(cutils_str_map *map, const char *key,
                                            void **old_value) {
  const cutils_str_map_slot *found = find_live(map, key);
  if (found == NULL) {
    if (old_value)
      *old_value = NULL;
    return DRV_STATUS_FAILED;
  }
  // The index turns the const result of the lookup into a writable slot of the same table.
  cutils_str_map_slot *slot = &map->slots[found - map->slots];
  if (slot->prev >= 0)
    map->slots[slot->prev].next = slot->next;
  else
    map->head = slot->next;
  if (slot->next >= 0)
    map->slots[slot->next].prev = slot->prev;
  else
    map->tail = slot->prev;
  if (slot->owned_key)
    release_block(map, slot->owned_key);
  if (old_value)
    *old_value = slot->value;

  // The key must not become NULL, or probes for entries beyond this slot would stop here. used is
  // left as it is, so removed entries still push the table towards growth, which drops them.
  slot->key = kTombstoneKey;
  slot->key_len = kTombstoneLen;
  slot->hash = 0;
  slot->value = NULL;
  slot->next = -1;
  slot->prev = -1;
  slot->owned_key = NULL;
  --map->count;
  return DRV_STATUS_OK;
}

extern "C" uint32_t cutils_str_map_count(const cutils_str_map *map) { return map->count; }

extern "C" void cutils_str_map_iter_init(cutils_str_map_iter *iter, const cutils_str_map *map) {
  iter->map = map;
  iter->index = map->head;
}

extern "C" void cutils_str_map_iter_init_reverse(cutils_str_map_iter *iter,
                                                 const cutils_str_map *map) {
  iter->map = map;
  iter->index = map->tail;
}

// The end is a view with a NULL pointer. A length of 0 alone does not mean the end, because an
// empty string is a valid key.
static cutils_str_view iter_step(cutils_str_map_iter *iter, void **value, bool reverse) {
  if (iter->index < 0) {
    if (value)
      *value = NULL;
    return cutils_str_view{NULL, 0};
  }
  const cutils_str_map_slot *slot = &iter->map->slots[iter->index];
  if (value)
    *value = slot->value;
  // Advancing before the return lets the caller remove the entry just returned. An insertion that
  // grows the table moves entries to other indexes, so the iteration must then be started again.
  iter->index = reverse ? slot->prev : slot->next;
  return cutils_str_view{slot->key, slot->key_len};
}

extern "C" cutils_str_view cutils_str_map_iter_next(cutils_str_map_iter *iter, void **value) {
  return iter_step(iter, value, false);
}

extern "C" cutils_str_view cutils_str_map_iter_next_reverse(cutils_str_map_iter *iter,
                                                            void **value) {
  return iter_step(iter, value, true);
}

extern "C" void cutils_str_view_from_cstr(const char *string, cutils_str_view *view) {
  view->ptr = string;
  view->len = (uint32_t)cutils_cstr_len(string, CUTILS_STR_MAP_MAX_KEY_LEN);
}

// Orders by the common prefix first, then by length: "ab" against "abc" agrees on 2 bytes and
// gives -1.
extern "C" int cutils_str_compare_counted(const char *a, uint32_t a_len, const char *b,
                                          uint32_t b_len) {
  if (a_len == b_len && a == b)
    return 0;
  int order = memcmp(a, b, a_len < b_len ? a_len : b_len);
  if (order != 0)
    return order;
  return a_len < b_len ? -1 : a_len > b_len ? 1 : 0;
}

// Returns 0 when a starts with b and nonzero otherwise. The length test keeps memcmp from reading
// past the end of a.
extern "C" int cutils_str_has_prefix_counted(const char *a, uint32_t a_len, const char *b,
                                             uint32_t b_len) {
  if (a_len < b_len)
    return -1;
  return memcmp(a, b, b_len);
}
