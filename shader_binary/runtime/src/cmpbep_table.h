/* Open-addressing core shared by the dictionary and the hash map.
 *
 * Both tables have the members fill, live, mask, slots and pool, and slots with hash, key and value, where a null
 * key marks an empty slot and the address of cmpbe_dict_dummy_key a tombstone. They differ only in how a slot is
 * matched against a key, which the caller passes as a function object. */
#ifndef CMPBEP_TABLE_H
#define CMPBEP_TABLE_H

#include <stdint.h>

#include <type_traits>

#include "cmpbe_dict.h"
#include "cmpbe_mempool.h"

template <typename Slot> struct cmpbep_probe_result {
  Slot *found;     /* the slot holding the key, or null */
  Slot *free_slot; /* when absent: the first tombstone passed, else the empty slot that ended the probe */
};

template <typename Slot> inline bool cmpbep_slot_is_empty(const Slot &slot) { return slot.key == nullptr; }

template <typename Slot> inline bool cmpbep_slot_is_tombstone(const Slot &slot) {
  return (const void *)slot.key == (const void *)cmpbe_dict_dummy_key;
}

/* Probes from the home slot one slot at a time. The walk is bounded by the slot count: after a failed growth a
 * table may have no empty slot left, and then neither lookups nor inserts may loop forever. */
template <typename Slot, typename Match>
cmpbep_probe_result<Slot> cmpbep_probe(Slot *slots, uint32_t mask, uint32_t hash, Match match) {
  cmpbep_probe_result<Slot> result = {nullptr, nullptr};
  Slot *tombstone = nullptr;
  uint32_t index = hash & mask;
  for (uint64_t step = 0; step <= mask; ++step, index = (index + 1) & mask) {
    Slot *slot = &slots[index];
    if (cmpbep_slot_is_empty(*slot)) {
      result.free_slot = tombstone != nullptr ? tombstone : slot;
      return result;
    }
    if (cmpbep_slot_is_tombstone(*slot)) {
      if (tombstone == nullptr)
        tombstone = slot;
      continue;
    }
    if (slot->hash == hash && match(*slot)) {
      result.found = slot;
      return result;
    }
  }
  result.free_slot = tombstone;
  return result;
}

/* Zeroed slot array for `count` slots from the pool, or null. */
template <typename Slot> Slot *cmpbep_slots_new(cmpbe_mempool *pool, uint64_t count) {
  if (count > SIZE_MAX / sizeof(Slot))
    return nullptr;
  return (Slot *)cmpbe_mempool_alloc(pool, (size_t)count * sizeof(Slot));
}

/* Doubles the slot array when 8 x fill has reached 5 x slots and re-enters every live slot, in old slot order,
 * with its stored hash. Keys are distinct, so each goes to the first empty slot of its probe. 1 when no growth
 * was needed or it succeeded; 0 when the pool failed, leaving the old array in use. */
template <typename Table> int cmpbep_table_grow_if_needed(Table *table) {
  using Slot = typename std::remove_pointer<decltype(table->slots)>::type;
  uint64_t count = (uint64_t)table->mask + 1;
  if ((uint64_t)table->fill * 8 < count * 5)
    return 1;
  uint64_t new_count = count * 2;
  if (new_count > (uint64_t)UINT32_MAX + 1)
    return 0;
  Slot *new_slots = cmpbep_slots_new<Slot>(table->pool, new_count);
  if (new_slots == nullptr)
    return 0;
  uint32_t new_mask = (uint32_t)(new_count - 1);
  uint32_t entries = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const Slot &old = table->slots[i];
    if (cmpbep_slot_is_empty(old) || cmpbep_slot_is_tombstone(old))
      continue;
    uint32_t index = old.hash & new_mask;
    while (!cmpbep_slot_is_empty(new_slots[index]))
      index = (index + 1) & new_mask;
    new_slots[index] = old;
    ++entries;
  }
  table->slots = new_slots;
  table->mask = new_mask;
  table->fill = entries;
  table->live = entries;
  return 1;
}

#endif /* CMPBEP_TABLE_H */
