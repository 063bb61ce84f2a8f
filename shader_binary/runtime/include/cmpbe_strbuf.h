/* An append-only string buffer of 2-KiB pages from a pool; flattened into one string at the end. */
#ifndef CMPBE_STRBUF_H
#define CMPBE_STRBUF_H

#include <stdint.h>

#include "cmpbe_mempool.h"
#include "cmpbe_string.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CMPBE_STRBUF_PAGE_DATA 2048u

/* A page: this header, then its data bytes (2048, or a long text's length + 1), NUL-terminated at used. */
typedef struct cmpbe_strbuf_page {
  struct cmpbe_strbuf_page *next;
  uint32_t used;
} cmpbe_strbuf_page;

typedef struct cmpbe_strbuf {
  cmpbe_mempool *pool;
  cmpbe_strbuf_page *first;
  cmpbe_strbuf_page *last;
} cmpbe_strbuf;

/* A buffer without pages; NULL when the pool fails. */
cmpbe_strbuf *cmpbe_strbuf_new(cmpbe_mempool *pool);
/* Forgets every page. */
void cmpbe_strbuf_reset(cmpbe_strbuf *buffer);
/* Appends; "(null)" for a NULL string. 1, or 0 (buffer unchanged) when a page cannot be allocated. */
int cmpbe_strbuf_append(cmpbe_strbuf *buffer, const char *string);
int cmpbe_strbuf_append_string(cmpbe_strbuf *buffer, const cmpbe_string *string);
int cmpbe_strbuf_append_int(cmpbe_strbuf *buffer, int32_t value);
int cmpbe_strbuf_append_uint(cmpbe_strbuf *buffer, uint32_t value);
/* The bit pattern of a float, "0x%x". */
int cmpbe_strbuf_append_float_bits(cmpbe_strbuf *buffer, float value);
/* All pages as one NUL-terminated string from pool; NULL for a NULL buffer, no pages or no memory. */
char *cmpbe_strbuf_flatten(const cmpbe_strbuf *buffer, cmpbe_mempool *pool);

#ifdef __cplusplus
}
#endif

#endif /* CMPBE_STRBUF_H */
