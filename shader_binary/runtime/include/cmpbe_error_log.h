/* The shader compiler's diagnostics log.
 *
 * Every message starts with "<string>:<line>: <code>: ", where string and line come from a character position in
 * the joined shader sources (line directives honoured) and the code from the diagnostic kind. The log counts
 * errors, internal errors and warnings; it allocates from a pool and frees nothing. Once an allocation fails the
 * log is out of memory for good: later messages are counted but not written, and the text ends with an
 * out-of-memory line. */
#ifndef CMPBE_ERROR_LOG_H
#define CMPBE_ERROR_LOG_H

#include <stdint.h>

#include "cmpbe_list.h"
#include "cmpbe_mempool.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Diagnostic kinds 0 to 108; cmpbe_diag_kind_name gives each kind's code. */
typedef uint32_t cmpbe_diag_kind;
#define CMPBE_DIAG_KIND_WARNING 1u
#define CMPBE_DIAG_KIND_OUT_OF_MEMORY 89u  /* F0001 */
#define CMPBE_DIAG_KIND_INTERNAL_ERROR 90u /* F0002: the message gets a note on where to report it */
#define CMPBE_DIAG_KIND_COUNT 109u

/* A line directive: from its position on, the source counts as the given string and line. */
typedef struct cmpbe_line_directive {
  cmpbe_list_node node;
  uint32_t position;
  uint32_t string_number;
  uint32_t line;
} cmpbe_line_directive;

typedef struct cmpbe_error_log {
  cmpbe_mempool *pool;
  char *text;
  uint32_t length;   /* bytes of text, NUL-terminated after them */
  uint32_t capacity; /* 128 at first, doubled on demand */
  uint32_t internal_errors;
  uint32_t errors;
  uint32_t warnings;
  uint32_t out_of_memory;
  cmpbe_line_directive *line_directives; /* in the order added */
  char *source;                          /* all source strings, joined */
  uint32_t source_length;
  uint32_t *string_lengths;
  uint32_t string_count;
} cmpbe_error_log;

/* A syntax node or token that a message is about: its source position is its sixth member. */
typedef struct cmpbe_diag_item {
  const void *reserved[5];
  uint32_t position;
} cmpbe_diag_item;

/* 1, or 0 when an allocation failed (the log is then unusable). */
int cmpbe_error_log_init(cmpbe_error_log *log, cmpbe_mempool *pool, const char *const *sources,
                         const uint32_t *lengths, uint32_t count);
/* The string and line of a position; either output may be NULL. */
void cmpbe_error_log_position(const cmpbe_error_log *log, uint32_t position, int32_t *string_out, int32_t *line_out);
/* From position on, the string number and line become *string_number and *line where those are not NULL (else the
 * values the position has). Directives are added in increasing position order. 1, or 0 when out of memory. */
int cmpbe_error_log_add_line_directive(cmpbe_error_log *log, uint32_t position, const int32_t *string_number,
                                       const int32_t *line);

/* Count and write one message; 1, or 0 once the log is out of memory. A NULL log is accepted by the first two
 * (1, nothing happens). Kind 90 counts as an internal error through cmpbe_error_log_error, as an error through
 * cmpbe_error_log_error_at. */
int cmpbe_error_log_error(cmpbe_error_log *log, cmpbe_diag_kind kind, uint32_t position, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
int cmpbe_error_log_warning(cmpbe_error_log *log, cmpbe_diag_kind kind, uint32_t position, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
int cmpbe_error_log_error_at(cmpbe_error_log *log, cmpbe_diag_kind kind, const cmpbe_diag_item *item,
                             const char *format, ...) __attribute__((format(printf, 4, 5)));
int cmpbe_error_log_warning_at(cmpbe_error_log *log, cmpbe_diag_kind kind, const cmpbe_diag_item *item,
                               const char *format, ...) __attribute__((format(printf, 4, 5)));

void cmpbe_error_log_set_out_of_memory(cmpbe_error_log *log);
/* internal errors + errors + 1 when out of memory. */
uint32_t cmpbe_error_log_error_count(const cmpbe_error_log *log);
uint32_t cmpbe_error_log_warning_count(const cmpbe_error_log *log);
/* The buffer size cmpbe_error_log_get_text needs for the whole text: length + 1, or + 28 when out of memory. */
uint32_t cmpbe_error_log_text_size(const cmpbe_error_log *log);
/* Copies as much of the text as fits and NUL-terminates it; when out of memory the line "0:1: F0001: Out of
 * memory.\n" follows as far as it fits. Returns the bytes of text copied, that line not counted. buffer_size >= 1. */
uint32_t cmpbe_error_log_get_text(const cmpbe_error_log *log, char *buffer, uint32_t buffer_size);

const char *cmpbe_diag_kind_name(cmpbe_diag_kind kind);

#ifdef __cplusplus
}
#endif

#endif /* CMPBE_ERROR_LOG_H */
