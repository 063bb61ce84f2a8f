/*
 * A YAML writer for GPU data structures, for debugging builds and tools.
 *
 * An emitter writes one or more YAML documents: named scalar fields, nested objects whose type name
 * carries an anchor naming their address, arrays and raw byte blocks. A line at nesting depth d starts
 * with 2 x d spaces, then "-" inside an array or the key and ":" otherwise; a scalar follows after one
 * space. Text is gathered in the emitter's buffer and written with one fwrite when the buffer is full;
 * a piece longer than the buffer is written directly.
 *
 * Every writer returns 0, or 3 when a write failed, the nesting limit was reached, the emitter has no
 * stream or an argument is missing. A failed write empties the buffer. Texts and keys are written as
 * given: a dump is valid YAML only when they are plain.
 */
#ifndef GPU_DUMP_H
#define GPU_DUMP_H

#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GPU_DUMP_BUFFER_SIZE 124

/* Deepest nesting level; a start that would go beyond it is refused. */
#define GPU_DUMP_MAX_DEPTH 63

typedef struct gpu_dump_emitter {
    FILE **stream;         /* the FILE pointer in use: the emitter's own cell for files, a process-wide one
                            * for standard output; NULL when the emitter has no stream */
    uint64_t array_levels; /* bit d set when nesting level d is an array */
    int32_t depth;         /* nesting depth; -1 outside any document content */
    uint32_t buffer_length;
    char buffer[GPU_DUMP_BUFFER_SIZE];
} gpu_dump_emitter;

/* Opens `file_name` for binary writing in the current directory (plain names only). 0, or 3 when the
 * name is refused or the file cannot be opened; the emitter then has no stream. */
int gpu_dump_emitter_init(gpu_dump_emitter *emitter, const char *file_name);
/* The same state writing to standard output. */
int gpu_dump_emitter_init_stdout(gpu_dump_emitter *emitter);
/* Writes out the buffer and closes the file unless it is standard output; the emitter is left without a
 * stream, so a second call (or one after a failed init) does nothing. 0, or 3 when a write or the close
 * failed. */
int gpu_dump_emitter_term(gpu_dump_emitter *emitter);

/* "---"; and "...", which also ends the content: depth -1, no array levels. */
int gpu_dump_start_document(gpu_dump_emitter *emitter);
int gpu_dump_end_document(gpu_dump_emitter *emitter);

int gpu_dump_s32(gpu_dump_emitter *emitter, const char *key, int32_t value);
int gpu_dump_u32(gpu_dump_emitter *emitter, const char *key, uint32_t value);
int gpu_dump_s64(gpu_dump_emitter *emitter, const char *key, int64_t value);
int gpu_dump_u64(gpu_dump_emitter *emitter, const char *key, uint64_t value);
int gpu_dump_f64(gpu_dump_emitter *emitter, const char *key, double value);
/* Hexadecimal with 2, 4, 8 or 16 digits for widths up to 8, 16, 32 and beyond. */
int gpu_dump_bitset(gpu_dump_emitter *emitter, const char *key, uint64_t value, uint32_t width_bits);
/* "TRUE" or "FALSE". */
int gpu_dump_bool(gpu_dump_emitter *emitter, const char *key, bool value);
int gpu_dump_address(gpu_dump_emitter *emitter, const char *key, const void *address);
/* An alias "*<address>" of an object dumped with that address, or "NULL". */
int gpu_dump_reference_ptr(gpu_dump_emitter *emitter, const char *key, const void *address);
/* The text up to its terminator or `max_length` characters, whichever comes first. */
int gpu_dump_str(gpu_dump_emitter *emitter, const char *key, const char *text, uint32_t max_length);
/* A literal block: lines of up to 16 bytes as two lower-case hex digits separated by spaces. */
int gpu_dump_raw_data(gpu_dump_emitter *emitter, const char *key, const void *bytes, uint32_t length);

/* The key, then the type name one level deeper with the anchor "&<address>" when an address is given;
 * the fields follow two levels deeper. Refused at depth 62 and deeper. */
int gpu_dump_start_object(gpu_dump_emitter *emitter, const char *key, const char *type_name,
                          const void *address);
int gpu_dump_end_object(gpu_dump_emitter *emitter);
/* The key; the elements follow one level deeper, each starting with "-". Refused at depth 63. */
int gpu_dump_start_array(gpu_dump_emitter *emitter, const char *key);
int gpu_dump_end_array(gpu_dump_emitter *emitter);

#ifdef __cplusplus
}
#endif

#endif /* GPU_DUMP_H */
