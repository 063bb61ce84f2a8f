/* String-keyed dictionary: open addressing with linear probing, tombstones and doubling at a load of 5/8. */
#include "cmpbe_dict.h"

#include "cmpbep_table.h"

namespace {

/* A slot holds the key when the hashes agree and either the pointers are the same or both keys are counted
 * strings with the same bytes. Identity keys (negative length) thus match only through their own pointer. */
struct cmpbep_dict_match {
  const char *key;
  int32_t key_len;
  bool operator()(const cmpbe_dict_slot &slot) const {
    // The same pointer matches without looking at the bytes, which is the only way an identity key
    // can match.
    if (slot.key == key)
      return true;
    return slot.key_len >= 0 && key_len >= 0 && cmpbe_string_compare(slot.key, slot.key_len, key, key_len) == 0;
  }
};

cmpbep_probe_result<cmpbe_dict_slot> cmpbep_dict_probe(const cmpbe_dict *dict, const char *key, int32_t key_len,
                                                       uint32_t hash) {
  return cmpbep_probe(dict->slots, dict->mask, hash, cmpbep_dict_match{key, key_len});
}

} // namespace

extern "C" {

// Removed slots point at this array, in the hash map as well, so its address serves as the marker.
const char cmpbe_dict_dummy_key[] = "<dummy>";

// Wraps modulo 2^32; the one-byte key "A" gives 1337 * 5 + 65 = 6750. A negative length skips the
// loop, so identity keys all hash to 1337, as the empty string does, and share one probe sequence.
uint32_t cmpbe_dict_hash(const char *key, int32_t key_len) {
  uint32_t hash = 1337;
  for (int32_t i = 0; i < key_len; ++i)
    hash = hash * 5 + (unsigned char)key[i];
  return hash;
}

int cmpbe_dict_init(cmpbe_dict *dict, cmpbe_mempool *pool) {
  dict->fill = 0;
  dict->live = 0;
  // The slot count is a power of two, so mask can reduce a hash to a slot index.
  dict->mask = CMPBE_DICT_INITIAL_SLOTS - 1;
  dict->pool = pool;
  dict->slots = cmpbep_slots_new<cmpbe_dict_slot>(pool, CMPBE_DICT_INITIAL_SLOTS);
  return dict->slots != nullptr;
}

cmpbe_dict *cmpbe_dict_new(cmpbe_mempool *pool) {
  cmpbe_dict *dict = (cmpbe_dict *)cmpbe_mempool_alloc(pool, sizeof *dict);
  if (dict == nullptr || !cmpbe_dict_init(dict, pool))
    return nullptr;
  return dict;
}

// A key stored with a null value looks the same as an absent one; cmpbe_dict_contains tells them
// apart.
void *cmpbe_dict_lookup(const cmpbe_dict *dict, const char *key, int32_t key_len) {
  auto probe = cmpbep_dict_probe(dict, key, key_len, cmpbe_dict_hash(key, key_len));
  return probe.found != nullptr ? probe.found->value : nullptr;
}

int cmpbe_dict_contains(const cmpbe_dict *dict, const char *key, int32_t key_len) {
  return cmpbep_dict_probe(dict, key, key_len, cmpbe_dict_hash(key, key_len)).found != nullptr;
}

int cmpbe_dict_insert(cmpbe_dict *dict, const char *key, int32_t key_len, void *value) {
  uint32_t hash = cmpbe_dict_hash(key, key_len);
  auto probe = cmpbep_dict_probe(dict, key, key_len, hash);
  cmpbe_dict_slot *slot = probe.found;
  if (slot == nullptr) {
    slot = probe.free_slot;
    if (slot == nullptr)
      return 0; /* every slot is live: only possible after growth failed */
    // fill counts live slots plus tombstones, so taking over a tombstone raises live alone.
    if (cmpbep_slot_is_empty(*slot))
      ++dict->fill;
    ++dict->live;
  }
  slot->hash = hash;
  // The key bytes are not copied and must outlive the entry. Storing an existing key again also
  // replaces the saved pointer with the new one.
  slot->key = key;
  slot->key_len = key_len;
  slot->value = value;
  // The entry is already stored at this point, so a 0 from here means that the table could not
  // grow, not that the value was lost.
  return cmpbep_table_grow_if_needed(dict);
}

int cmpbe_dict_remove(cmpbe_dict *dict, const char *key, int32_t key_len) {
  cmpbe_dict_slot *slot = cmpbep_dict_probe(dict, key, key_len, cmpbe_dict_hash(key, key_len)).found;
  if (slot == nullptr)
    return 0;
  // The slot becomes a tombstone rather than empty, because an empty slot would end the probe for
  // keys placed beyond it. fill therefore stays as it is.
  slot->hash = 0;
  slot->key = cmpbe_dict_dummy_key;
  slot->key_len = 7;
  slot->value = nullptr;
  --dict->live;
  return 1;
}

int cmpbe_dict_clear(cmpbe_dict *dict) {
  // The 64-bit counter lets the loop end even if mask is the largest 32-bit value. The table keeps
  // its grown size.
  for (uint64_t i = 0; i <= dict->mask; ++i)
    dict->slots[i] = cmpbe_dict_slot{};
  dict->fill = 0;
  dict->live = 0;
  return 1;
}

uint32_t cmpbe_dict_size(const cmpbe_dict *dict) { return dict->live; }

void cmpbe_dict_iter_init(cmpbe_dict_iter *iter, const cmpbe_dict *dict) {
  iter->dict = dict;
  iter->index = 0;
}

// The end is marked by a null key pointer, not by a null value, which a live entry may hold.
// Removing entries between calls is harmless to the walk, as slots stay in place, but an insert
// that grows the table can rearrange them.
cmpbe_string cmpbe_dict_iter_next(cmpbe_dict_iter *iter, void **value) {
  const cmpbe_dict *dict = iter->dict;
  while ((uint64_t)iter->index <= dict->mask) {
    const cmpbe_dict_slot &slot = dict->slots[iter->index++];
    if (cmpbep_slot_is_empty(slot) || cmpbep_slot_is_tombstone(slot))
      continue;
    if (value != nullptr)
      *value = slot.value;
    return cmpbe_string{slot.key, slot.key_len};
  }
  if (value != nullptr)
    *value = nullptr;
  return cmpbe_string{nullptr, 0};
}

} // extern "C"
