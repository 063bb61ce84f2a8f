// LIR metadata: a cmpbe_dict from pool-copied keys to pool entries.
#include "lir_metadata.h"

#include <string.h>

#include "cutils_cstr.h"

namespace {

// Keys are NUL-terminated texts; a dictionary key needs its length.
int32_t keyLength(const char *key) {
  size_t len = strlen(key);
  // A longer text counts by its first INT32_MAX bytes only.
  return len > INT32_MAX ? INT32_MAX : static_cast<int32_t>(len);
}

const lir_metadata_entry *lookup(const lir_metadata *store, const char *key) {
  if (!store || !key)
    return nullptr;
  return static_cast<const lir_metadata_entry *>(cmpbe_dict_lookup(&store->dict, key, keyLength(key)));
}

// Comparing one byte more than the known text takes in its terminator, so only an exact match
// counts: "srt_index2" differs from "srt_index" at the tenth byte.
bool keyIs(const char *key, const char *known) { return cutils_cstr_strncmp(key, known, strlen(known) + 1) == 0; }

// A fresh entry under a pool copy of the key; null when the pool or the insertion fails.
lir_metadata_entry *insert(lir_metadata *store, const char *key, uint32_t kind, uint64_t value) {
  if (!store || !key)
    return nullptr;
  int32_t len = keyLength(key);
  // The extra byte is the terminator. Only len bytes are copied in, so its zero has to come from
  // the pool's memory.
  char *copy = static_cast<char *>(cmpbe_mempool_alloc(store->pool, static_cast<size_t>(len) + 1));
  if (!copy)
    return nullptr;
  memcpy(copy, key, static_cast<size_t>(len));
  auto *entry = static_cast<lir_metadata_entry *>(cmpbe_mempool_alloc(store->pool, sizeof(lir_metadata_entry)));
  if (!entry)
    return nullptr;
  entry->key = copy;
  entry->kind = kind;
  entry->value = value;
  if (!cmpbe_dict_insert(&store->dict, copy, len, entry))
    return nullptr;
  return entry;
}

const char hexDigits[] = "0123456789abcdef";

// Takes lower-case digits only, the form lir_metadata_set_hex writes; an upper-case digit gives -1
// and ends a decode.
int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

// The blob text under the key: a string entry that begins with "$"; null otherwise.
const char *blob(const lir_metadata *store, const char *key) {
  const lir_metadata_entry *entry = lookup(store, key);
  if (!entry || entry->kind != lir_metadata_string)
    return nullptr;
  const char *text = reinterpret_cast<const char *>(static_cast<uintptr_t>(entry->value));
  return text && text[0] == '$' ? text : nullptr;
}

} // namespace

lir_metadata *lir_metadata_new(cmpbe_mempool *pool) {
  auto *store = static_cast<lir_metadata *>(cmpbe_mempool_alloc(pool, sizeof(lir_metadata)));
  if (!store || !cmpbe_dict_init(&store->dict, pool))
    return nullptr;
  store->pool = pool;
  return store;
}

// Keys are copied into the new pool, but values are carried over as numbers. A pointer or string
// entry therefore still refers to the source's memory, which must outlive the clone.
lir_metadata *lir_metadata_clone(cmpbe_mempool *pool, const lir_metadata *source) {
  lir_metadata *store = lir_metadata_new(pool);
  if (!store)
    return nullptr;
  cmpbe_dict_iter iter;
  cmpbe_dict_iter_init(&iter, &source->dict);
  for (;;) {
    void *value = nullptr;
    cmpbe_string key = cmpbe_dict_iter_next(&iter, &value);
    if (!key.ptr)
      break;
    const auto *entry = static_cast<const lir_metadata_entry *>(value);
    if (!insert(store, entry->key, entry->kind, entry->value))
      return nullptr;
  }
  return store;
}

// The kind is not checked, so an integer entry comes back as a pointer with that value. An absent
// key and a stored null look the same.
void *lir_metadata_get_ptr(const lir_metadata *store, const char *key) {
  const lir_metadata_entry *entry = lookup(store, key);
  return entry ? reinterpret_cast<void *>(static_cast<uintptr_t>(entry->value)) : nullptr;
}

const char *lir_metadata_get_string(const lir_metadata *store, const char *key) {
  return static_cast<const char *>(lir_metadata_get_ptr(store, key));
}

// The value an absent integer key reads as. lir_metadata_set_int relies on the same answer to
// leave out entries that would change nothing.
uint64_t lir_metadata_default_int(const char *key) {
  if (!key)
    return 0;
  if (keyIs(key, "gles.location") || keyIs(key, "gles.binding"))
    return 0xffff;
  if (keyIs(key, "current_variant_flags") || keyIs(key, "srt_index"))
    return ~uint64_t(0);
  return 0;
}

uint64_t lir_metadata_get_int(const lir_metadata *store, const char *key) {
  const lir_metadata_entry *entry = lookup(store, key);
  return entry ? entry->value : lir_metadata_default_int(key);
}

// Storing null under an absent key succeeds without an entry, since reading it gives null anyway.
// If the key exists, the null has to be stored to hide the old value.
int lir_metadata_set_ptr(lir_metadata *store, const char *key, const void *value) {
  if (!value && store && key && !lookup(store, key))
    return 1;
  return insert(store, key, lir_metadata_pointer, reinterpret_cast<uintptr_t>(value)) != nullptr;
}

int lir_metadata_set_int(lir_metadata *store, const char *key, uint64_t value) {
  // For "srt_index" the default is all ones, so setting that on a fresh store adds nothing, while
  // setting 0 makes an entry. Once an entry exists, the default is written too.
  if (store && key && value == lir_metadata_default_int(key) && !lookup(store, key))
    return 1;
  return insert(store, key, lir_metadata_integer, value) != nullptr;
}

int lir_metadata_set_string(lir_metadata *store, const char *key, const char *value) {
  if (!store || !value)
    return 0;
  size_t len = strlen(value);
  char *copy = static_cast<char *>(cmpbe_mempool_alloc(store->pool, len + 1));
  if (!copy)
    return 0;
  memcpy(copy, value, len);
  return insert(store, key, lir_metadata_string, reinterpret_cast<uintptr_t>(copy)) != nullptr;
}

// Writes "$", two digits a byte and a terminator: the bytes 1f a0 become "$1fa0" in 2 * 2 + 2 = 6
// bytes. The bound on count keeps that size from wrapping. Zero bytes give "$", whose size reads
// as 0 just like an absent key.
int lir_metadata_set_hex(lir_metadata *store, const char *key, const uint8_t *bytes, size_t count) {
  if (!store || (count && !bytes) || count > (SIZE_MAX - 2) / 2)
    return 0;
  char *text = static_cast<char *>(cmpbe_mempool_alloc(store->pool, 2 * count + 2));
  if (!text)
    return 0;
  text[0] = '$';
  for (size_t i = 0; i < count; ++i) {
    text[1 + 2 * i] = hexDigits[bytes[i] >> 4];
    text[2 + 2 * i] = hexDigits[bytes[i] & 15];
  }
  return insert(store, key, lir_metadata_string, reinterpret_cast<uintptr_t>(text)) != nullptr;
}

// Halves the text length after the "$" without looking at the digits, so it is an upper limit for
// what lir_metadata_get_hex delivers.
size_t lir_metadata_hex_size(const lir_metadata *store, const char *key) {
  const char *text = blob(store, key);
  return text ? (strlen(text) - 1) / 2 : 0;
}

size_t lir_metadata_get_hex(const lir_metadata *store, const char *key, uint8_t *buffer, size_t count) {
  const char *text = blob(store, key);
  if (!text || !buffer)
    return 0;
  size_t done = 0;
  // Stops at the buffer's end or at the first pair that is not two digits. "$1fa" gives one byte,
  // 1f: the second pair is a digit and the terminator.
  for (const char *p = text + 1; done < count; p += 2, ++done) {
    int high = hexValue(p[0]);
    int low = high < 0 ? -1 : hexValue(p[1]); // p[1] is the NUL at worst: p[0] was a digit
    if (low < 0)
      break;
    buffer[done] = static_cast<uint8_t>(high << 4 | low);
  }
  return done;
}
