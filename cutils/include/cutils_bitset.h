/*
 * Sets of small integers packed into 32-bit words: bit i lives in word i / 32 at bit i % 32 (least
 * significant first). A "single" set is one word passed by value; a "multi" set is an array of
 * words whose count is passed to each call. Positions are signed; -1 means "none".
 */
#ifndef CUTILS_BITSET_H
#define CUTILS_BITSET_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* All ones when count > 31, else count bits from first (none when first is 32 or more). */
void cutils_bitsetp_init_range_single(uint32_t *word, int32_t first, int32_t count);
int32_t cutils_bitsetp_first_single(uint32_t word);
/* Lowest set bit above position; position -1 gives the lowest set bit. */
int32_t cutils_bitsetp_next_single(uint32_t word, int32_t position);

/* Exactly bits first .. first + count - 1 set, every other bit of the word_count words clear. */
void cutils_bitsetp_init_range_multi(uint32_t *words, int32_t first, int32_t count,
                                     uint32_t word_count);
int32_t cutils_bitsetp_first_multi(const uint32_t *words, uint32_t word_count);
/* Lowest set bit above position (-1 gives the first one). */
int32_t cutils_bitsetp_next_multi(const uint32_t *words, int32_t position, uint32_t word_count);
int32_t cutils_bitsetp_last_multi(const uint32_t *words, uint32_t word_count);
/* Highest set bit below position; the words up to position must exist. */
int32_t cutils_bitsetp_prev_multi(const uint32_t *words, int32_t position);
int32_t cutils_bitsetp_count_multi(const uint32_t *words, uint32_t word_count);

#ifdef __cplusplus
}
#endif

#endif /* CUTILS_BITSET_H */
