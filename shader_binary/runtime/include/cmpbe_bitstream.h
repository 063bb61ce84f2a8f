/* An append-only stream of bits in 32-bit words from a pool, each word filled from bit 0 upward; with read-back
 * and patching of bits already written. */
#ifndef CMPBE_BITSTREAM_H
#define CMPBE_BITSTREAM_H

#include <stdint.h>

#include "cmpbe_mempool.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cmpbe_bitstream {
  cmpbe_mempool *pool;
  uint32_t word_index; /* the word being filled */
  uint32_t bit_offset; /* 0 to 31 */
  uint32_t capacity;   /* words; 32 at first, doubled on demand */
  uint32_t *words;
} cmpbe_bitstream;

/* 1, or 0 when the pool fails. */
int cmpbe_bitstream_init(cmpbe_bitstream *stream, cmpbe_mempool *pool);
/* Appends the low n bits (1 to 32) of value; 1, or 0 when the words cannot grow. */
int cmpbe_bitstream_write(cmpbe_bitstream *stream, uint32_t n, uint32_t value);
int cmpbe_bitstream_write_u8(cmpbe_bitstream *stream, uint32_t value);
int cmpbe_bitstream_write_u16(cmpbe_bitstream *stream, uint32_t value);
int cmpbe_bitstream_write_u32(cmpbe_bitstream *stream, uint32_t value);
/* Overwrites n bits (1 to 32) written before, at a word and bit, continuing into the next word. */
void cmpbe_bitstream_patch(cmpbe_bitstream *stream, uint32_t word_index, uint32_t bit_offset, uint32_t n,
                           uint32_t value);
/* n bits (1 to 32) from one word, starting at bit_offset. */
uint32_t cmpbe_bitstream_peek(const cmpbe_bitstream *stream, uint32_t word_index, uint32_t bit_offset, uint32_t n);
uint32_t cmpbe_bitstream_word_index(const cmpbe_bitstream *stream);
uint32_t cmpbe_bitstream_bit_offset(const cmpbe_bitstream *stream);
uint32_t *cmpbe_bitstream_words(const cmpbe_bitstream *stream);
/* Whole bytes written: word index * 4 + bit offset / 8. */
uint32_t cmpbe_bitstream_size(const cmpbe_bitstream *stream);
/* Rewrites each word as four bytes, least significant first. */
void cmpbe_words_to_le(uint32_t *words, uint32_t count);
/* cmpbe_words_to_le of the completed words (not the one being filled). */
void cmpbe_bitstream_to_le(cmpbe_bitstream *stream);

#ifdef __cplusplus
}
#endif

#endif /* CMPBE_BITSTREAM_H */
