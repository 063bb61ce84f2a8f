/* Hash map with caller-supplied hashing and equality, on the dictionary's open-addressing core. */
#include "cmpbe_hashmap.h"

#include "cmpbep_table.h"

namespace {

// Maps pointer keys to pointer values, with hashing and equality supplied by the caller at init.
// Lookup, insert and remove hash the key once and share one probe, which uses this struct to ask
// the caller's function whether a slot's key is equal. Keys that compare equal must therefore hash
// alike. The map stores key pointers without copying, so a key must stay valid and unchanged while
// it is in the map.
struct cmpbep_hashmap_match {
  const cmpbe_hashmap *map;
  const void *key;
  bool operator()(const cmpbe_hashmap_slot &slot) const { return map->equal(key, slot.key) != 0; }
};

cmpbep_probe_result<cmpbe_hashmap_slot> cmpbep_hashmap_probe(const cmpbe_hashmap *map, const void *key,
                                                             uint32_t hash) {
  return cmpbep_probe(map->slots, map->mask, hash, cmpbep_hashmap_match{map, key});
}

// Rounds up, so 20 gives 32, and 0 gives 1. A count above 2^31 needs 2^32 slots, which a 32-bit
// variable could not hold; the loop would never end.
uint64_t cmpbep_power_of_two_at_least(uint32_t count) {
  uint64_t slots = 1;
  while (slots < count)
    slots *= 2;
  return slots;
}

} // namespace

extern "C" {

int cmpbe_hashmap_init(cmpbe_hashmap *map, cmpbe_mempool *pool, cmpbe_hashmap_equal_fn equal,
                       cmpbe_hashmap_hash_fn hash, uint32_t slot_count) {
  uint64_t slots = cmpbep_power_of_two_at_least(slot_count);
  map->fill = 0;
  map->live = 0;
  map->mask = (uint32_t)(slots - 1);
  map->equal = equal;
  map->hash = hash;
  map->pool = pool;
  map->slots = cmpbep_slots_new<cmpbe_hashmap_slot>(pool, slots);
  return map->slots != nullptr;
}

// Null means either an absent key or a stored null value; cmpbe_hashmap_contains separates the
// two.
void *cmpbe_hashmap_lookup(const cmpbe_hashmap *map, const void *key) {
  cmpbe_hashmap_slot *slot = cmpbep_hashmap_probe(map, key, map->hash(key)).found;
  return slot != nullptr ? slot->value : nullptr;
}

int cmpbe_hashmap_contains(const cmpbe_hashmap *map, const void *key) {
  return cmpbep_hashmap_probe(map, key, map->hash(key)).found != nullptr;
}

int cmpbe_hashmap_insert(cmpbe_hashmap *map, const void *key, void *value) {
  if (key == nullptr)
    return 0; /* would read as an empty slot */
  uint32_t hash = map->hash(key);
  auto probe = cmpbep_hashmap_probe(map, key, hash);
  cmpbe_hashmap_slot *slot = probe.found;
  if (slot == nullptr) {
    slot = probe.free_slot;
    if (slot == nullptr)
      return 0; /* every slot is live: only possible after growth failed */
    // A reused tombstone is already part of fill.
    if (cmpbep_slot_is_empty(*slot))
      ++map->fill;
    ++map->live;
  }
  slot->hash = hash;
  slot->key = key;
  slot->value = value;
  // A 0 here reports failed growth, with the entry itself already in the table.
  return cmpbep_table_grow_if_needed(map);
}

int cmpbe_hashmap_remove(cmpbe_hashmap *map, const void *key) {
  cmpbe_hashmap_slot *slot = cmpbep_hashmap_probe(map, key, map->hash(key)).found;
  if (slot == nullptr)
    return 0;
  // Leaves a tombstone so that probes continue past this slot; live drops but fill does not.
  slot->hash = 0;
  slot->key = cmpbe_dict_dummy_key;
  slot->value = nullptr;
  --map->live;
  return 1;
}

void cmpbe_hashmap_clear(cmpbe_hashmap *map) {
  // Empties tombstones too, which is why fill can return to 0. The slots are kept at their present
  // number.
  for (uint64_t i = 0; i <= map->mask; ++i)
    map->slots[i] = cmpbe_hashmap_slot{};
  map->fill = 0;
  map->live = 0;
}

uint32_t cmpbe_hashmap_size(const cmpbe_hashmap *map) { return map->live; }

} // extern "C"
