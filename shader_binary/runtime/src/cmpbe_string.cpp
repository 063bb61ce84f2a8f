/* Counted strings: comparison and pool-allocated copies. */
#include "cmpbe_string.h"

#include <string.h>

extern "C" {

// Compares counted strings and builds pool-backed copies of them. Lengths are signed, and a
// negative one counts as zero when comparing whole strings, duplicating, copying at a fixed length
// or concatenating. Copies are never freed here, and those that stop early rely on the pool's
// memory being zeroed. Allocation failure comes back as a null pointer, an empty result or 0,
// depending on the return type.
int cmpbe_string_compare(const char *a, int32_t a_len, const char *b, int32_t b_len) {
  if (a_len == b_len && a == b)
    return 0;
  size_t la = a_len > 0 ? (size_t)a_len : 0;
  size_t lb = b_len > 0 ? (size_t)b_len : 0;
  size_t common = la < lb ? la : lb;
  for (size_t i = 0; i < common; ++i) {
    // Unsigned bytes make 0x80 and above sort after ASCII, whether or not plain char is signed.
    unsigned char ca = (unsigned char)a[i];
    unsigned char cb = (unsigned char)b[i];
    if (ca != cb)
      return ca < cb ? -1 : 1;
  }
  if (la == lb)
    return 0;
  // The shorter string sorts first when it is a prefix of the longer: "ab" against "abc" gives -1.
  return la < lb ? -1 : 1;
}

int cmpbe_string_compare_prefix(cmpbe_string s, const char *p, int32_t n) {
  // Rejecting a shorter string first keeps memcmp within s.len bytes.
  if (s.len < 0 || s.len < n)
    return -1;
  if (n <= 0)
    return 0;
  return memcmp(s.ptr, p, (size_t)n);
}

const char *cmpbe_string_dup(cmpbe_mempool *pool, const char *src, int32_t n) {
  size_t count = n > 0 ? (size_t)n : 0;
  char *copy = (char *)cmpbe_mempool_alloc(pool, count + 1);
  if (copy == nullptr)
    return nullptr;
  if (src == nullptr)
    return "<null>";
  /* The pool hands out zeroed memory, so stopping at a NUL of the source leaves the rest zero. */
  for (size_t i = 0; i < count && src[i] != '\0'; ++i)
    copy[i] = src[i];
  return copy;
}

cmpbe_string cmpbe_string_copy(cmpbe_mempool *pool, const char *text) {
  size_t len = strlen(text);
  cmpbe_string result = {nullptr, 0};
  if (len > INT32_MAX)
    return result;
  // No terminator is reserved, so readers must go by len.
  char *copy = (char *)cmpbe_mempool_alloc(pool, len);
  if (copy == nullptr)
    return result;
  memcpy(copy, text, len);
  result.ptr = copy;
  result.len = (int32_t)len;
  return result;
}

cmpbe_string cmpbe_string_copy_fixed(cmpbe_mempool *pool, const char *text, int32_t n) {
  size_t count = n > 0 ? (size_t)n : 0;
  cmpbe_string result = {nullptr, 0};
  char *copy = (char *)cmpbe_mempool_alloc(pool, count);
  if (copy == nullptr)
    return result;
  /* strncpy semantics: at most n bytes, NUL-padded (the pool's memory is already zero). */
  for (size_t i = 0; i < count && text[i] != '\0'; ++i)
    copy[i] = text[i];
  result.ptr = copy;
  // The length is n even when the text ends sooner: "ab" with n = 4 gives len 4, the last two
  // bytes zero.
  result.len = (int32_t)count;
  return result;
}

cmpbe_string cmpbe_string_from_cstr(const char *text) {
  cmpbe_string result = {text, (int32_t)strlen(text)};
  return result;
}

int cmpbe_string_concat(cmpbe_mempool *pool, const char *ptr, int32_t n, const char *prefix, cmpbe_string *out) {
  size_t prefix_len = strlen(prefix);
  size_t count = n > 0 ? (size_t)n : 0;
  if (prefix_len + count > INT32_MAX)
    return 0;
  // The extra byte is a terminator that out->len leaves out.
  char *text = (char *)cmpbe_mempool_alloc(pool, prefix_len + count + 1);
  if (text == nullptr)
    return 0;
  memcpy(text, prefix, prefix_len);
  if (count != 0)
    memcpy(text + prefix_len, ptr, count);
  out->ptr = text;
  out->len = (int32_t)(prefix_len + count);
  return 1;
}

} // extern "C"
