/* Counted strings of the compiler library: a pointer and a length, not necessarily NUL-terminated. Copies come
 * from a pool (cmpbe_mempool.h); functions that return NUL-terminated text say so. */
#ifndef CMPBE_STRING_H
#define CMPBE_STRING_H

#include <stdint.h>

#include "cmpbe_mempool.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cmpbe_string {
  const char *ptr;
  int32_t len; /* a negative length marks an identity key of a dictionary (compared by pointer, never read) */
} cmpbe_string;

/* -1, 0 or 1: lexicographic order of the bytes as unsigned values, a proper prefix first. A non-positive length
 * counts as the empty string. */
int cmpbe_string_compare(const char *a, int32_t a_len, const char *b, int32_t b_len);

/* -1 when s is negative or shorter than n, else memcmp of the first n bytes of s with p (0 when s begins with p). */
int cmpbe_string_compare_prefix(cmpbe_string s, const char *p, int32_t n);

/* NUL-terminated copy of n bytes (copying stops early at a NUL of the source; the rest stays zero). Null when the
 * pool fails; when the source is null and the allocation succeeded, the static text "<null>". */
const char *cmpbe_string_dup(cmpbe_mempool *pool, const char *src, int32_t n);

/* A copy of the text's bytes (no terminating NUL counted or added); {null, 0} when the pool fails. */
cmpbe_string cmpbe_string_copy(cmpbe_mempool *pool, const char *text);

/* A string of length n over an n-byte copy of at most n bytes of the text, NUL-padded when the text is shorter;
 * {null, 0} when the pool fails. */
cmpbe_string cmpbe_string_copy_fixed(cmpbe_mempool *pool, const char *text, int32_t n);

/* A string over the text itself (no copy), its length by strlen. */
cmpbe_string cmpbe_string_from_cstr(const char *text);

/* Writes prefix followed by the n bytes at ptr, NUL-terminated, into *out with length strlen(prefix) + n. 1, or 0
 * when the pool fails (then *out is untouched). */
int cmpbe_string_concat(cmpbe_mempool *pool, const char *ptr, int32_t n, const char *prefix, cmpbe_string *out);

#ifdef __cplusplus
}
#endif

#endif /* CMPBE_STRING_H */
