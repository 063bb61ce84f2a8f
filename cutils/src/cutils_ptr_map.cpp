/*
 * cutils_ptr_map: one entry inline, then open addressing with a multiplicative home hash and an odd
 * step over a power-of-two table; tombstones keep their key, and insertion order is kept by index
 * links.
 */
#include <string.h>

#include "cutils_map.h"

// Maps pointer keys to pointer values and remembers their insertion order. The first entry lives
// in the map itself; a second distinct key moves both into an allocated table, and the map then
// stays in table mode even when emptied. Lookup, removal and table insertion share one probe,
// which relies on growth to keep at least half of the slots empty. Iterators hold a slot index, so
// an insertion that switches to a new table makes a running iterator's position meaningless. Init
// must come before the other calls.
static const uint32_t kFirstTableLog2 = 5;

// Takes the top log2_slots bits of the 32-bit product: key 1 in a 32-slot table gives 0x9e406cb5
// >> 27 = 19. log2_slots must not be 0, since a shift by 32 is undefined.
static uint32_t home_hash(const void *key, uint32_t log2_slots) {
  return ((uint32_t)(uintptr_t)key * 0x9e406cb5u) >> (32 - log2_slots);
}

/* Slot that holds the key (in any state), else the slot an insert would use: the first tombstone
 * met, or the empty slot that ends the probe. Each slot is compared before its state is looked at;
 * an empty slot reads as key NULL with hash 0, which is the NULL key's own home hash, so a probe for
 * NULL ends at the first empty slot as a match. */
static uint32_t probe(const cutils_ptr_map *map, const void *key) {
  const cutils_ptr_map_slot *table = map->slots;
  const uint32_t mask = map->mask;
  const uint32_t home = home_hash(key, map->log2_slots);
  uint32_t i = home;
  if (table[i].key == key || table[i].state == CUTILS_PTR_MAP_SLOT_EMPTY)
    return i;

  uint32_t step = (uint32_t)((uintptr_t)key >> 6) & mask;
  // An odd step shares no factor with the power-of-two size, so the probe reaches every slot
  // before repeating. With mask 31, key 0x1000 gives 0x40 & 31 = 0, which becomes 1.
  if ((step & 1) == 0)
    step = (step + 1) & mask;
  // Held in 64 bits so that -1 stays distinct from every 32-bit slot index.
  int64_t first_tombstone = table[i].state == CUTILS_PTR_MAP_SLOT_TOMBSTONE ? (int64_t)i : -1;
  // Ends only at a match or an empty slot, so the table must never fill up with live entries and
  // tombstones.
  for (;;) {
    i = (i + step) & mask;
    const cutils_ptr_map_slot *slot = &table[i];
    if (slot->key == key && slot->hash == home)
      return i;
    if (slot->state == CUTILS_PTR_MAP_SLOT_EMPTY)
      return first_tombstone >= 0 ? (uint32_t)first_tombstone : i;
    if (slot->state == CUTILS_PTR_MAP_SLOT_TOMBSTONE && first_tombstone < 0)
      first_tombstone = i;
  }
}

// Turns the given block into an empty table and installs it. The previous table is neither read
// nor released, so a caller that still needs it must save slots and head first.
static void reset_table(cutils_ptr_map *map, cutils_ptr_map_slot *slots, uint32_t log2_slots) {
  memset(slots, 0, sizeof(*slots) << log2_slots);
  map->slots = slots;
  map->log2_slots = log2_slots;
  map->mask = (UINT32_C(1) << log2_slots) - 1;
  map->used = 0;
  map->count = 0;
  map->head = -1;
  map->tail = -1;
}

static void insert_into_table(cutils_ptr_map *map, const void *key, void *value) {
  const uint32_t index = probe(map, key);
  cutils_ptr_map_slot *slot = &map->slots[index];
  // used counts live slots plus tombstones. Reusing a tombstone leaves it alone, because that slot
  // was counted when it was first taken.
  if (slot->state == CUTILS_PTR_MAP_SLOT_EMPTY)
    ++map->used;
  // A new or revived key joins the tail of the order; a key that is already live keeps its place
  // and only gets the new value.
  if (slot->state != CUTILS_PTR_MAP_SLOT_LIVE) {
    ++map->count;
    slot->next = -1;
    slot->prev = map->tail;
    if (map->tail >= 0)
      map->slots[map->tail].next = (int32_t)index;
    else
      map->head = (int32_t)index;
    map->tail = (int32_t)index;
    slot->state = CUTILS_PTR_MAP_SLOT_LIVE;
  }
  slot->key = key;
  slot->hash = home_hash(key, map->log2_slots);
  slot->value = value;
}

static cutils_ptr_map_slot *alloc_table(cutils_ptr_map *map, uint32_t log2_slots) {
  return (cutils_ptr_map_slot *)map->alloc(map->alloc_user_data,
                                           sizeof(cutils_ptr_map_slot) << log2_slots);
}

extern "C" void cutils_ptr_map_init(cutils_ptr_map *map, void *user_data, cutils_alloc_fn alloc,
                                    cutils_release_fn release) {
  memset(map, 0, sizeof(*map));
  map->alloc_user_data = user_data;
  map->alloc = alloc;
  map->release = release;
  map->is_inline = 1;
  map->head = -1;
  map->tail = -1;
}

// Releases the table only; keys and values stay the caller's concern. An inline map has nothing to
// release.
extern "C" void cutils_ptr_map_term(cutils_ptr_map *map) {
  if (!map->is_inline && map->release)
    map->release(map->slots);
  map->slots = NULL;
}

extern "C" drv_status cutils_ptr_map_insert(cutils_ptr_map *map, const void *key, void *value) {
  if (map->is_inline) {
    if (map->count == 0) {
      map->inline_key = key;
      map->inline_value = value;
      map->count = 1;
      return DRV_STATUS_OK;
    }
    if (map->inline_key == key) {
      map->inline_value = value;
      return DRV_STATUS_OK;
    }
    // The table is obtained before any field changes, so a failed allocation leaves the inline
    // entry usable.
    cutils_ptr_map_slot *table = alloc_table(map, kFirstTableLog2);
    if (table == NULL)
      return DRV_STATUS_OUT_OF_HOST_MEMORY;
    const void *old_key = map->inline_key;
    void *old_value = map->inline_value;
    map->is_inline = 0;
    reset_table(map, table, kFirstTableLog2);
    insert_into_table(map, old_key, old_value);
    insert_into_table(map, key, value);
    return DRV_STATUS_OK;
  }

  // Grows at half load, tombstones included: a 32-slot table with 16 used slots doubles to 64
  // before the next insertion. The test precedes the probe, so even replacing an existing value
  // can trigger it.
  if (2ull * map->used >= (uint64_t)map->mask + 1) {
    cutils_ptr_map_slot *table = alloc_table(map, map->log2_slots + 1);
    if (table == NULL)
      return DRV_STATUS_OUT_OF_HOST_MEMORY;
    cutils_ptr_map_slot *old = map->slots;
    int32_t old_head = map->head;
    reset_table(map, table, map->log2_slots + 1);
    // Follows the old links, which stay intact because only the new table is written. This keeps
    // the order and leaves the tombstones behind, so used again equals count.
    for (int32_t i = old_head; i >= 0; i = old[i].next)
      insert_into_table(map, old[i].key, old[i].value);
    if (map->release)
      map->release(old);
  }
  insert_into_table(map, key, value);
  return DRV_STATUS_OK;
}

/* The live slot of the key, or NULL; inline mode has no slots. */
static cutils_ptr_map_slot *find_live(const cutils_ptr_map *map, const void *key) {
  // The probe may return a tombstone that still carries this key, or an empty slot that matches
  // NULL, so the state decides whether the entry exists.
  cutils_ptr_map_slot *slot = &map->slots[probe(map, key)];
  return slot->state == CUTILS_PTR_MAP_SLOT_LIVE && slot->key == key ? slot : NULL;
}

// Sets the output to NULL on a miss, so the status is what tells a missing key from a stored NULL
// value.
extern "C" drv_status cutils_ptr_map_get(const cutils_ptr_map *map, const void *key, void **value) {
  *value = NULL;
  if (map->is_inline) {
    if (map->count == 0 || map->inline_key != key)
      return DRV_STATUS_FAILED;
    *value = map->inline_value;
    return DRV_STATUS_OK;
  }
  const cutils_ptr_map_slot *slot = find_live(map, key);
  if (slot == NULL)
    return DRV_STATUS_FAILED;
  *value = slot->value;
  return DRV_STATUS_OK;
}

extern "C" bool cutils_ptr_map_contains(const cutils_ptr_map *map, const void *key) {
  if (map->is_inline)
    return map->count != 0 && map->inline_key == key;
  return find_live(map, key) != NULL;
}

extern "C" drv_status cutils_ptr_map_remove(cutils_ptr_map *map, const void *key,
                                            void **old_value) {
  if (old_value)
    *old_value = NULL;
  if (map->is_inline) {
    if (map->count != 1 || map->inline_key != key)
      return DRV_STATUS_FAILED;
    if (old_value)
      *old_value = map->inline_value;
    map->count = 0;
    return DRV_STATUS_OK;
  }
  cutils_ptr_map_slot *slot = find_live(map, key);
  if (slot == NULL)
    return DRV_STATUS_FAILED;
  if (slot->prev >= 0)
    map->slots[slot->prev].next = slot->next;
  else
    map->head = slot->next;
  if (slot->next >= 0)
    map->slots[slot->next].prev = slot->prev;
  else
    map->tail = slot->prev;
  if (old_value)
    *old_value = slot->value;
  // key and hash stay in place so that inserting the same key again finds this slot. The state
  // must not go back to empty, or probes for keys placed further along would stop here too early.
  slot->value = NULL;
  slot->next = -1;
  slot->prev = -1;
  slot->state = CUTILS_PTR_MAP_SLOT_TOMBSTONE;
  --map->count;
  return DRV_STATUS_OK;
}

// Keeps a grown table at its size and drops its tombstones along with the entries.
extern "C" void cutils_ptr_map_clear(cutils_ptr_map *map) {
  map->count = 0;
  if (!map->is_inline)
    reset_table(map, map->slots, map->log2_slots);
}

extern "C" void cutils_ptr_map_iter_init(cutils_ptr_map_iter *iter, const cutils_ptr_map *map) {
  iter->map = map;
  // Inline mode uses the count as the position: 1 means the entry is still to come, 0 means done.
  // Table mode holds a slot index, with -1 as the end.
  iter->position = map->is_inline ? map->count : map->head;
}

extern "C" void cutils_ptr_map_iter_init_reverse(cutils_ptr_map_iter *iter,
                                                 const cutils_ptr_map *map) {
  iter->map = map;
  iter->position = map->is_inline ? map->count : map->tail;
}

// At the end it returns a failure status, sets the value to NULL and leaves the key output
// untouched.
static drv_status iter_step(cutils_ptr_map_iter *iter, const void **key, void **value,
                            bool reverse) {
  const cutils_ptr_map *map = iter->map;
  if (map->is_inline) {
    if (iter->position <= 0) {
      if (value)
        *value = NULL;
      return DRV_STATUS_FAILED;
    }
    iter->position = 0;
    if (key)
      *key = map->inline_key;
    if (value)
      *value = map->inline_value;
    return DRV_STATUS_OK;
  }
  if (iter->position < 0) {
    if (value)
      *value = NULL;
    return DRV_STATUS_FAILED;
  }
  const cutils_ptr_map_slot *slot = &map->slots[iter->position];
  if (key)
    *key = slot->key;
  if (value)
    *value = slot->value;
  // Moves on before returning, so the caller may remove the entry it has just been given and
  // continue.
  iter->position = reverse ? slot->prev : slot->next;
  return DRV_STATUS_OK;
}

extern "C" drv_status cutils_ptr_map_iter_next(cutils_ptr_map_iter *iter, const void **key,
                                               void **value) {
  return iter_step(iter, key, value, false);
}

extern "C" drv_status cutils_ptr_map_iter_next_reverse(cutils_ptr_map_iter *iter, const void **key,
                                                       void **value) {
  return iter_step(iter, key, value, true);
}
