// The paged string buffer.

#include "cmpbe_strbuf.h"

#include "cutils_cstr.h"

#include <cstring>

namespace {

// A page's text may fill its data up to this many bytes, keeping room for the NUL.
const uint32_t kPageFill = 2046;

// The text lies directly behind the page header, in the same allocation.
char *pageData(cmpbe_strbuf_page *page) { return reinterpret_cast<char *>(page + 1); }

// Copies the text whole into the last page or into a new one; a piece is never split across pages.
// Returns 0 if the pool fails, leaving the buffer unchanged.
int appendBytes(cmpbe_strbuf *buffer, const char *text, uint32_t length) {
  cmpbe_strbuf_page *page = buffer->last;
  // Added in 64 bits so that a large length cannot wrap and appear to fit.
  if (!page || (uint64_t)page->used + length > kPageFill) {
    // Long text gets a page of its own size, plus one byte for the NUL.
    uint64_t data = length < CMPBE_STRBUF_PAGE_DATA ? CMPBE_STRBUF_PAGE_DATA : (uint64_t)length + 1;
    page = static_cast<cmpbe_strbuf_page *>(cmpbe_mempool_alloc(buffer->pool, sizeof(cmpbe_strbuf_page) + data));
    if (!page)
      return 0;
    page->next = nullptr;
    page->used = 0;
    if (buffer->last)
      buffer->last->next = page;
    else
      buffer->first = page;
    buffer->last = page;
  }
  std::memcpy(pageData(page) + page->used, text, length);
  page->used += length;
  // The NUL is not counted in used, so the next append to this page overwrites it.
  pageData(page)[page->used] = '\0';
  return 1;
}

} // namespace

extern "C" {

cmpbe_strbuf *cmpbe_strbuf_new(cmpbe_mempool *pool) {
  auto *buffer = static_cast<cmpbe_strbuf *>(cmpbe_mempool_alloc(pool, sizeof(cmpbe_strbuf)));
  if (buffer) {
    buffer->pool = pool;
    buffer->first = buffer->last = nullptr;
  }
  return buffer;
}

// Only forgets the pages; their memory stays with the pool, and the next append starts a new page.
void cmpbe_strbuf_reset(cmpbe_strbuf *buffer) { buffer->first = buffer->last = nullptr; }

int cmpbe_strbuf_append(cmpbe_strbuf *buffer, const char *string) {
  if (!string)
    string = "(null)";
  size_t length = std::strlen(string);
  return length < UINT32_MAX ? appendBytes(buffer, string, (uint32_t)length) : 0;
}

int cmpbe_strbuf_append_string(cmpbe_strbuf *buffer, const cmpbe_string *string) {
  if (!string || !string->ptr)
    return cmpbe_strbuf_append(buffer, nullptr);
  // A negative length counts as zero. Even an empty append creates the first page, after which
  // flattening gives an empty string instead of null.
  return appendBytes(buffer, string->ptr, string->len > 0 ? (uint32_t)string->len : 0);
}

int cmpbe_strbuf_append_int(cmpbe_strbuf *buffer, int32_t value) {
  // Sixteen bytes suffice: the longest value, -2147483648, takes 11 characters and the NUL.
  char text[16];
  int32_t length = cutils_cstr_snprintf(text, sizeof text, "%d", value);
  return appendBytes(buffer, text, (uint32_t)length);
}

int cmpbe_strbuf_append_uint(cmpbe_strbuf *buffer, uint32_t value) {
  char text[16];
  int32_t length = cutils_cstr_snprintf(text, sizeof text, "%u", value);
  return appendBytes(buffer, text, (uint32_t)length);
}

// Writes the bit pattern in hexadecimal, which loses no precision: 1.0f becomes 0x3f800000 and
// 0.0f becomes 0x0, without padding.
int cmpbe_strbuf_append_float_bits(cmpbe_strbuf *buffer, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  char text[16];
  int32_t length = cutils_cstr_snprintf(text, sizeof text, "0x%x", bits);
  return appendBytes(buffer, text, (uint32_t)length);
}

// Sums the page lengths first, then copies the pages in order into one allocation. The result is
// independent of the buffer and may come from a different pool. Null means either no pages or a
// failed allocation.
char *cmpbe_strbuf_flatten(const cmpbe_strbuf *buffer, cmpbe_mempool *pool) {
  if (!buffer || !buffer->first)
    return nullptr;
  uint64_t total = 0;
  for (cmpbe_strbuf_page *page = buffer->first; page; page = page->next)
    total += page->used;
  auto *text = static_cast<char *>(cmpbe_mempool_alloc(pool, total + 1));
  if (!text)
    return nullptr;
  char *at = text;
  for (cmpbe_strbuf_page *page = buffer->first; page; page = page->next) {
    std::memcpy(at, pageData(page), page->used);
    at += page->used;
  }
  *at = '\0';
  return text;
}

} // extern "C"
