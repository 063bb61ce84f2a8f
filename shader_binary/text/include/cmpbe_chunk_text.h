/* QVB2 container text form: a chunk tree as lines of text, and such text read back into a tree.
 *
 * Every line is a path, one space and a payload, ended by a line feed. A path is the root name followed by the
 * names of the enclosing blocks and, on a field line, the field's name, each beginning with "." and written
 * without separators (".qvb2.vehw.core"). A block is a start line ("<path> start"), its own lines and a stop line
 * ("<path> stop"). Fields are written in the order of the binary format, from the same field table
 * (cmpbe_chunk_table.h): numbers in decimal, enumerations by name, flag sets as bounded decimals, strings as their
 * raw bytes on one line, binary blobs as a size and a reference number whose bytes go through a callback.
 *
 * The reader takes its tokens from an assembly lexer over the text (cmpbe_chunk_text_lexer). Only strings that
 * lex as one identifier read back.
 *
 * Status codes: 0 success, 2 a memory request failed, 3 the text or tree is malformed or a value is out of range.
 * The error callback receives every failure's status and message before the failing return. */
#ifndef CMPBE_CHUNK_TEXT_H
#define CMPBE_CHUNK_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include "cmpbe_chunk.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The first reference number a blob gets in a process; each blob written takes the next one. */
#define CMPBE_CHUNK_TEXT_FIRST_BLOB_REFERENCE 231u

typedef struct cmpbe_chunk_text cmpbe_chunk_text;
typedef struct cmpbe_chunk_text_lexer cmpbe_chunk_text_lexer;

typedef void *(*cmpbe_chunk_text_alloc_fn)(void *user_data, size_t size);
typedef void (*cmpbe_chunk_text_error_fn)(cmpbe_chunk_text *state, int status, const char *message);
/* Receives every piece of output text, in order. */
typedef void (*cmpbe_chunk_text_write_fn)(const char *text, uint32_t size);
/* Receives the bytes of a blob the writer emits, with the reference number the text holds for them. */
typedef void (*cmpbe_chunk_text_write_blob_fn)(const uint8_t *data, uint32_t size, uint32_t reference);
/* Supplies the bytes of a blob the reader met: blob is the blob record (its size already set, data NULL), data
 * its data member to set. 0 on success; 2 or 3 makes the read fail with that status. */
typedef int (*cmpbe_chunk_text_read_blob_fn)(uint8_t **data, void *blob, uint32_t reference);

/* The state of one text write or read. The caller fills the callbacks it needs, sets prefix to NULL and
 * prefix_len and depth to 0. */
struct cmpbe_chunk_text {
  cmpbe_chunk_text_alloc_fn alloc; /* reader: every record, array and string of the tree */
  cmpbe_chunk_text_error_fn error;
  void *user_data;                 /* passed to alloc */
  cmpbe_chunk_text_lexer *lexer;   /* reader: its current token is the one examined */
  cmpbe_chunk_text_write_fn write_text;
  cmpbe_chunk_text_write_blob_fn write_blob;
  cmpbe_chunk_text_read_blob_fn read_blob;
  char *prefix;                    /* the current name path, from malloc; NULL when empty */
  uint32_t prefix_len;
  uint32_t depth;                  /* TYPE blocks open around the current line */
};

/* ---- Whole trees ------------------------------------------------------------------------------------------- */

/* Writes the tree under the root name (".qvb2"); a NULL root writes nothing and returns 0. Output written before a
 * failure stays written. */
int cmpbe_chunk_text_write_QVB2(cmpbe_chunk_text *state, const cmpbe_chunk_QVB2 *root, const char *root_name);

/* Reads a tree written under root_name from the lexer's current token on. *root receives the root as soon as it
 * is allocated; after a failure the partial tree belongs to the owner of the allocator. */
int cmpbe_chunk_text_read_QVB2(cmpbe_chunk_text *state, cmpbe_chunk_QVB2 **root, const char *root_name);

/* ---- Lexer ---------------------------------------------------------------------------------------------------- */

/* A lexer over a private copy of size bytes of text, positioned at its first token; NULL when out of memory. */
cmpbe_chunk_text_lexer *cmpbe_chunk_text_lexer_create(const char *text, size_t size);
void cmpbe_chunk_text_lexer_destroy(cmpbe_chunk_text_lexer *lexer);
/* Offset of the current token from the start of the text. */
size_t cmpbe_chunk_text_lexer_offset(const cmpbe_chunk_text_lexer *lexer);

/* ---- Name path ------------------------------------------------------------------------------------------------ */

/* Appends name to the path: 0, or 2 with "unable to allocate memory for header names". */
int cmpbe_chunk_text_push_name(cmpbe_chunk_text *state, const char *name);
/* Cuts length characters from the end (the whole path, freed, when that many or more): 0, or 3 with "trying to
 * remove an unassigned memory" when the path is empty. */
int cmpbe_chunk_text_pop_name(cmpbe_chunk_text *state, uint32_t length);

/* ---- Writer primitives ---------------------------------------------------------------------------------------- */

/* Push name, "<path> start". */
int cmpbe_chunk_text_begin_block(cmpbe_chunk_text *state, const char *name);
/* "<path> stop", pop name. */
int cmpbe_chunk_text_end_block(cmpbe_chunk_text *state, const char *name);
/* "<path><name> " (push, write, pop). */
int cmpbe_chunk_text_field_head(cmpbe_chunk_text *state, const char *name);
/* value with "%u". */
void cmpbe_chunk_text_write_u32(cmpbe_chunk_text *state, uint32_t value);
/* "<path> " */
void cmpbe_text_write_path(cmpbe_chunk_text *state);

/* One block under name per call; NULL writes nothing and returns 0. */
int cmpbe_chunk_text_write_STRI(cmpbe_chunk_text *state, const cmpbe_chunk_STRI *record, const char *name);
int cmpbe_chunk_text_write_UBUF(cmpbe_chunk_text *state, const cmpbe_chunk_UBUF *record, const char *name);
int cmpbe_chunk_text_write_RLOC(cmpbe_chunk_text *state, const cmpbe_chunk_RLOC *record, const char *name);
int cmpbe_text_write_RELO(cmpbe_chunk_text *state, const cmpbe_chunk_RELO *record, const char *name);
int cmpbe_text_write_MTES(cmpbe_chunk_text *state, const cmpbe_chunk_MTES *record, const char *name);
int cmpbe_chunk_text_write_TPGE(cmpbe_chunk_text *state, const cmpbe_chunk_TPGE *record, const char *name);
int cmpbe_chunk_text_write_TYPE(cmpbe_chunk_text *state, const cmpbe_chunk_TYPE *record, const char *name);
int cmpbe_chunk_text_write_TPSE(cmpbe_chunk_text *state, const cmpbe_chunk_TPSE *record, const char *name);
int cmpbe_chunk_text_write_SSYM(cmpbe_chunk_text *state, const cmpbe_chunk_SSYM *record, const char *name);
int cmpbe_chunk_text_write_EBIN(cmpbe_chunk_text *state, const cmpbe_chunk_EBIN *record, const char *name);
int cmpbe_chunk_text_write_CMMN(cmpbe_chunk_text *state, const cmpbe_chunk_CMMN *record, const char *name);
int cmpbe_chunk_text_write_CFRA(cmpbe_chunk_text *state, const cmpbe_chunk_CFRA *record, const char *name);

/* ---- Reader primitives ---------------------------------------------------------------------------------------- */

/* The current token is the identifier "start" (or "stop"): 0 and the token is consumed; else 3, no message. */
int cmpbe_chunk_text_expect_start(cmpbe_chunk_text *state);
int cmpbe_chunk_text_expect_stop(cmpbe_chunk_text *state);
/* 1 when the current token is an identifier equal to the whole path. */
int cmpbe_chunk_text_name_matches(const cmpbe_chunk_text *state);

/* The value line of a string block whose start line the caller has read (path pushed): "<path> <identifier>",
 * "<path>" alone (empty string) or "<path> )" (no string). */
int cmpbe_text_read_STRI(cmpbe_chunk_text *state, cmpbe_chunk_STRI *record);

/* The lines of a block between its start and stop lines; the caller has pushed the block's name and read the start
 * line, and reads the stop line. */
int cmpbe_text_read_UBUF(cmpbe_chunk_text *state, cmpbe_chunk_UBUF *record);
int cmpbe_text_read_TPGE(cmpbe_chunk_text *state, cmpbe_chunk_TPGE *record);
int cmpbe_text_read_FSHA(cmpbe_chunk_text *state, cmpbe_chunk_FSHA *record);
int cmpbe_text_read_SVTX(cmpbe_chunk_text *state, cmpbe_chunk_SVTX *record);
int cmpbe_text_read_MTES(cmpbe_chunk_text *state, cmpbe_chunk_MTES *record);
int cmpbe_text_read_EBIN(cmpbe_chunk_text *state, cmpbe_chunk_EBIN *record);
int cmpbe_text_read_TYPE(cmpbe_chunk_text *state, cmpbe_chunk_TYPE *record);
int cmpbe_text_read_SSYM(cmpbe_chunk_text *state, cmpbe_chunk_SSYM *record);
int cmpbe_text_read_CBLE(cmpbe_chunk_text *state, cmpbe_chunk_CBLE *record);
int cmpbe_text_read_CMMN(cmpbe_chunk_text *state, cmpbe_chunk_CMMN *record);
int cmpbe_text_read_CCOM(cmpbe_chunk_text *state, cmpbe_chunk_CCOM *record);
int cmpbe_text_read_CGEO(cmpbe_chunk_text *state, cmpbe_chunk_CGEO *record);
int cmpbe_text_read_CFRA(cmpbe_chunk_text *state, cmpbe_chunk_CFRA *record);

/* A whole element block, start and stop lines included, under the element name the caller has pushed. */
int cmpbe_text_read_RELO(cmpbe_chunk_text *state, cmpbe_chunk_RELO *record);
int cmpbe_text_read_RLOC(cmpbe_chunk_text *state, cmpbe_chunk_RLOC *record);
int cmpbe_text_read_TPSE(cmpbe_chunk_text *state, cmpbe_chunk_TPSE *record);

#ifdef __cplusplus
}
#endif

#endif /* CMPBE_CHUNK_TEXT_H */
