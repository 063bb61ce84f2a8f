/* A QVB2 container as C++ source that defines the same chunk tree as initialised data.
 *
 * One definition per chunk record, array and byte string, children before their parents, and last the root
 * object QVB2 of type cmpbe_chunk_QVB2. Objects are named by a prefix and the full address of their record in
 * lower-case hexadecimal: <TAG>_ for a record, a_ for an array of records, d_ for an array of numbers, b_ for the
 * bytes of a string or blob. The text uses designated initialisers and initialises records from other records, so
 * it compiles as C++20 against cmpbe_chunk.h and the five typedefs u8, u16, u32, s32 and b8
 * (cmpbe_chunk_export_c_types.h). */
#ifndef CMPBE_CHUNK_EXPORT_C_H
#define CMPBE_CHUNK_EXPORT_C_H

#include <stddef.h>
#include <stdint.h>

#include "cmpbe_chunk.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Where the export takes the memory of its work and of the returned text. */
typedef struct cmpbe_export_c_allocator {
  void *(*alloc)(size_t size);
  void (*free)(void *block);
} cmpbe_export_c_allocator;

/* The binary container to export: the fifth member is its address, the sixth its size in bytes. */
typedef struct cmpbe_export_c_input {
  const void *unused[4];
  const uint8_t *data;
  uint32_t size;
} cmpbe_export_c_input;

/* Reads the container (through the validating binary reader) and prints it. 0 with *output set to the
 * NUL-terminated text, which the caller releases with allocator->free; 2 on any failure (an unreadable container,
 * memory), with *output NULL. */
int cmpbe_export_c_source(const cmpbe_export_c_allocator *allocator, const cmpbe_export_c_input *input,
                          char **output);

/* Appends one formatted text (at most 1023 characters; longer texts are cut) to the writer's buffer, growing it
 * fourfold as often as needed first so that 1024 bytes are free, and keeps the buffer NUL-terminated. 0, or 2 with
 * "Could not expand memory buffer" when the buffer cannot grow. */
int cmpbe_chunk_writer_printf(cmpbe_chunk_writer *writer, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

/* Each prints one record with everything it holds; 0, or the first failing append's status. */
int cmpbe_export_c_QVB2(cmpbe_chunk_writer *writer, const cmpbe_chunk_QVB2 *record);
int cmpbe_export_c_CMMN(cmpbe_chunk_writer *writer, const cmpbe_chunk_CMMN *record);
int cmpbe_export_c_SSYM(cmpbe_chunk_writer *writer, const cmpbe_chunk_SSYM *record);
int cmpbe_export_c_EBIN(cmpbe_chunk_writer *writer, const cmpbe_chunk_EBIN *record);
int cmpbe_export_c_TYPE(cmpbe_chunk_writer *writer, const cmpbe_chunk_TYPE *record);
int cmpbe_export_c_STRI(cmpbe_chunk_writer *writer, const cmpbe_chunk_STRI *record);
int cmpbe_export_c_UBUF(cmpbe_chunk_writer *writer, const cmpbe_chunk_UBUF *record);
int cmpbe_export_c_TPGE(cmpbe_chunk_writer *writer, const cmpbe_chunk_TPGE *record);
int cmpbe_export_c_TPMA(cmpbe_chunk_writer *writer, const cmpbe_chunk_TPMA *record);
int cmpbe_export_c_TPQU(cmpbe_chunk_writer *writer, const cmpbe_chunk_TPQU *record);
int cmpbe_export_c_TPPR(cmpbe_chunk_writer *writer, const cmpbe_chunk_TPPR *record);
int cmpbe_export_c_TPPW(cmpbe_chunk_writer *writer, const cmpbe_chunk_TPPW *record);
int cmpbe_export_c_TPSA(cmpbe_chunk_writer *writer, const cmpbe_chunk_TPSA *record);
int cmpbe_export_c_MTES(cmpbe_chunk_writer *writer, const cmpbe_chunk_MTES *record);
int cmpbe_export_c_TPST(cmpbe_chunk_writer *writer, const cmpbe_chunk_TPST *record);
int cmpbe_export_c_TPPO(cmpbe_chunk_writer *writer, const cmpbe_chunk_TPPO *record);

#ifdef __cplusplus
}
#endif

#endif /* CMPBE_CHUNK_EXPORT_C_H */
