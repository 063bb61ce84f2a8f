// The bit stream. Masks and shifts are computed in 64 bits, so that writing all 32 bits shifts nothing by 32.

#include "cmpbe_bitstream.h"

#include <cstring>

namespace {

// Packs fields of up to 32 bits, lowest bit first, into a growing array of 32-bit words taken from
// a pool. The write cursor is word_index plus bit_offset, and bit_offset stays between 0 and 31.
// The current word is already allocated and cleared, because init and write zero a word before the
// cursor enters it. Patch and peek take explicit positions and leave the cursor alone.
const uint32_t kInitialWords = 32;

uint64_t mask(uint32_t n) { return (1ull << n) - 1; }

// Places the low n bits of value at bit b of word; the other bits stay.
void place(uint32_t &word, uint32_t b, uint32_t n, uint64_t value) {
  uint64_t m = mask(n) << b;
  word = (uint32_t)(((uint64_t)word & ~m) | ((value << b) & m));
}

} // namespace

extern "C" {

int cmpbe_bitstream_init(cmpbe_bitstream *stream, cmpbe_mempool *pool) {
  stream->pool = pool;
  stream->word_index = 0;
  stream->bit_offset = 0;
  stream->capacity = kInitialWords;
  stream->words = static_cast<uint32_t *>(cmpbe_mempool_alloc(pool, kInitialWords * sizeof(uint32_t)));
  if (!stream->words)
    return 0;
  stream->words[0] = 0;
  return 1;
}

// Returns 0 only when growth fails, before any field or word has changed. Bits of value above the
// low n are dropped.
int cmpbe_bitstream_write(cmpbe_bitstream *stream, uint32_t n, uint32_t value) {
  uint32_t b = stream->bit_offset;
  uint64_t bits = value & mask(n);
  if (b + n < 32) {
    place(stream->words[stream->word_index], b, n, bits);
    stream->bit_offset = b + n;
    return 1;
  }
  // A field that reaches bit 32 needs the next word even when it ends exactly there, since the
  // cursor moves into that word.
  if (stream->word_index + 1 >= stream->capacity) {
    uint64_t capacity = (uint64_t)stream->capacity * 2;
    auto *words = capacity <= UINT32_MAX / sizeof(uint32_t)
                      ? static_cast<uint32_t *>(cmpbe_mempool_alloc(stream->pool, capacity * sizeof(uint32_t)))
                      : nullptr;
    if (!words)
      return 0;
    std::memcpy(words, stream->words, stream->capacity * sizeof(uint32_t));
    // The array has moved, so a pointer obtained earlier from cmpbe_bitstream_words no longer sees
    // later writes.
    stream->words = words;
    stream->capacity = (uint32_t)capacity;
  }
  // With b = 28 and n = 8, low is 4: four bits fill this word, four open the next, and bit_offset
  // becomes 28 + 8 - 32 = 4.
  uint32_t low = 32 - b; // bits that still fit in the current word
  stream->words[stream->word_index + 1] = 0;
  place(stream->words[stream->word_index], b, low, bits);
  if (n > low)
    place(stream->words[stream->word_index + 1], 0, n - low, bits >> low);
  stream->word_index += 1;
  stream->bit_offset = b + n - 32;
  return 1;
}

int cmpbe_bitstream_write_u8(cmpbe_bitstream *stream, uint32_t value) { return cmpbe_bitstream_write(stream, 8, value); }
int cmpbe_bitstream_write_u16(cmpbe_bitstream *stream, uint32_t value) {
  return cmpbe_bitstream_write(stream, 16, value);
}
int cmpbe_bitstream_write_u32(cmpbe_bitstream *stream, uint32_t value) {
  return cmpbe_bitstream_write(stream, 32, value);
}

// Overwrites bits in place, across a word boundary if need be. The words touched must already
// exist, as nothing is allocated or checked here.
void cmpbe_bitstream_patch(cmpbe_bitstream *stream, uint32_t word_index, uint32_t bit_offset, uint32_t n,
                           uint32_t value) {
  uint64_t bits = value & mask(n);
  uint32_t low = 32 - bit_offset;
  if (n <= low) {
    place(stream->words[word_index], bit_offset, n, bits);
    return;
  }
  place(stream->words[word_index], bit_offset, low, bits);
  place(stream->words[word_index + 1], 0, n - low, bits >> low);
}

// Reads a single word, so bit_offset + n must not exceed 32.
uint32_t cmpbe_bitstream_peek(const cmpbe_bitstream *stream, uint32_t word_index, uint32_t bit_offset, uint32_t n) {
  return (uint32_t)(((uint64_t)stream->words[word_index] >> bit_offset) & mask(n));
}

uint32_t cmpbe_bitstream_word_index(const cmpbe_bitstream *stream) { return stream->word_index; }
uint32_t cmpbe_bitstream_bit_offset(const cmpbe_bitstream *stream) { return stream->bit_offset; }
uint32_t *cmpbe_bitstream_words(const cmpbe_bitstream *stream) { return stream->words; }
// Counts whole bytes only: word_index 2 and bit_offset 20 give 8 + 2 = 10, leaving out the last 4
// bits.
uint32_t cmpbe_bitstream_size(const cmpbe_bitstream *stream) {
  return stream->word_index * 4 + stream->bit_offset / 8;
}

// Writes each word back lowest byte first, which changes nothing on a little-endian host.
void cmpbe_words_to_le(uint32_t *words, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t word = words[i];
    uint8_t bytes[4] = {(uint8_t)word, (uint8_t)(word >> 8), (uint8_t)(word >> 16), (uint8_t)(word >> 24)};
    std::memcpy(&words[i], bytes, 4);
  }
}

void cmpbe_bitstream_to_le(cmpbe_bitstream *stream) { cmpbe_words_to_le(stream->words, stream->word_index); }

} // extern "C"
