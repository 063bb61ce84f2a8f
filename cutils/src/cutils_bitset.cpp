/* Bit sets over 32-bit words. */
#include "cutils_bitset.h"

// Fills, searches and counts bits in one 32-bit word or in an array of words, where bit n is bit n
// % 32 of word n / 32. A search masks off the bits on the wrong side of the position, then takes
// the lowest or highest bit left, moving to the neighbouring word while the current one is zero.
// It returns -1 when nothing is left, so passing each result back in walks the set.
static int32_t lowest(uint32_t word) { return word ? __builtin_ctz(word) : -1; }
static int32_t highest(uint32_t word) { return word ? 31 - __builtin_clz(word) : -1; }

/* Bits first .. first + count - 1 of one word, shifts of 32 or more giving nothing. */
static uint32_t range_bits(int64_t first, int64_t count) {
  // Both first and count are relative to this word: bits 28 to 35 reach word 0 as first 28
  // (0xF0000000) and word 1 as first -4 (0x0000000F).
  if (count <= 0 || first >= 32 || first + count <= 0)
    return 0;
  int64_t lo = first < 0 ? 0 : first;
  int64_t hi = first + count > 32 ? 32 : first + count;
  // Shifting a 32-bit value by 32 is undefined, so a range ending at the top of the word takes the
  // full mask.
  uint32_t below_hi = hi >= 32 ? UINT32_MAX : (UINT32_C(1) << hi) - 1;
  return below_hi & ~((UINT32_C(1) << lo) - 1);
}

extern "C" void cutils_bitsetp_init_range_single(uint32_t *word, int32_t first, int32_t count) {
  if (count > 31)
    *word = UINT32_MAX;
  else if (count <= 0 || first < 0 || first >= 32)
    *word = 0;
  else
    *word = ((UINT32_C(1) << count) - 1) << first;
}

extern "C" int32_t cutils_bitsetp_first_single(uint32_t word) { return lowest(word); }

extern "C" int32_t cutils_bitsetp_next_single(uint32_t word, int32_t position) {
  // From 31 on no higher bit exists, and the shift below would reach 32.
  if (position >= 31)
    return -1;
  if (position < -1)
    position = -1;
  return lowest(word & (UINT32_MAX << (position + 1)));
}

extern "C" void cutils_bitsetp_init_range_multi(uint32_t *words, int32_t first, int32_t count,
                                                uint32_t word_count) {
  for (uint32_t i = 0; i < word_count; ++i)
    words[i] = range_bits((int64_t)first - 32 * (int64_t)i, count);
}

extern "C" int32_t cutils_bitsetp_first_multi(const uint32_t *words, uint32_t word_count) {
  return cutils_bitsetp_next_multi(words, -1, word_count);
}

extern "C" int32_t cutils_bitsetp_next_multi(const uint32_t *words, int32_t position,
                                             uint32_t word_count) {
  if (position < -1)
    position = -1;
  // Widened to 64 bits so that position INT32_MAX does not overflow.
  int64_t start = (int64_t)position + 1;
  uint32_t i = (uint32_t)(start / 32);
  if (i >= word_count)
    return -1;
  uint32_t word = words[i] & (UINT32_MAX << (start % 32));
  for (;;) {
    if (word)
      return (int32_t)(32 * i) + lowest(word);
    if (++i >= word_count)
      return -1;
    word = words[i];
  }
}

extern "C" int32_t cutils_bitsetp_last_multi(const uint32_t *words, uint32_t word_count) {
  for (uint32_t i = word_count; i-- > 0;)
    if (words[i])
      return (int32_t)(32 * i) + highest(words[i]);
  return -1;
}

extern "C" int32_t cutils_bitsetp_prev_multi(const uint32_t *words, int32_t position) {
  // No word count is passed: the word holding bit position - 1 must exist.
  if (position <= 0)
    return -1;
  int32_t last = position - 1;
  int32_t i = last / 32;
  uint32_t bit = (uint32_t)last % 32;
  uint32_t word = words[i] & (bit == 31 ? UINT32_MAX : (UINT32_C(1) << (bit + 1)) - 1);
  for (;;) {
    if (word)
      return 32 * i + highest(word);
    if (--i < 0)
      return -1;
    word = words[i];
  }
}

extern "C" int32_t cutils_bitsetp_count_multi(const uint32_t *words, uint32_t word_count) {
  int32_t n = 0;
  for (uint32_t i = 0; i < word_count; ++i)
    n += __builtin_popcount(words[i]);
  return n;
}
