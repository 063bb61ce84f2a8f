/* SHA-1 as FIPS 180-4 defines it. */
#include "cutils_sha1.h"

#include <string.h>

// Computes a SHA-1 digest over input that arrives in pieces of any size. Init sets the starting
// state, update feeds whole blocks to the transform and keeps the remainder in the context, and
// final pads, runs the last block or blocks and writes the digest. The byte count in length also
// tells, modulo the block size, how much of the buffer is filled. Final does not reset the
// context, so a new message needs init again.
static uint32_t rotl(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

extern "C" void cutils_sha1_init(cutils_sha1_context *context) {
  context->state[0] = 0x67452301u;
  context->state[1] = 0xefcdab89u;
  context->state[2] = 0x98badcfeu;
  context->state[3] = 0x10325476u;
  context->state[4] = 0xc3d2e1f0u;
  context->length = 0;
}

// Mixes one block into the state without touching length or the buffer, so update can pass caller
// memory directly.
extern "C" void cutils_sha1_transform(cutils_sha1_context *context,
                                      const uint8_t block[CUTILS_SHA1_BLOCK_SIZE]) {
  uint32_t *w = context->schedule;
  // Bytes are assembled high byte first, which makes the result independent of the host's byte
  // order.
  for (int t = 0; t < 16; ++t)
    w[t] = (uint32_t)block[4 * t] << 24 | (uint32_t)block[4 * t + 1] << 16 |
           (uint32_t)block[4 * t + 2] << 8 | block[4 * t + 3];
  for (int t = 16; t < 80; ++t)
    w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

  uint32_t a = context->state[0], b = context->state[1], c = context->state[2];
  uint32_t d = context->state[3], e = context->state[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5a827999u;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ed9eba1u;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8f1bbcdcu;
    } else {
      f = b ^ c ^ d;
      k = 0xca62c1d6u;
    }
    uint32_t temp = rotl(a, 5) + f + e + k + w[t];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = temp;
  }
  // The block's result is added to the previous state, not stored over it, which chains the blocks
  // together.
  context->state[0] += a;
  context->state[1] += b;
  context->state[2] += c;
  context->state[3] += d;
  context->state[4] += e;
}

extern "C" void cutils_sha1_update(cutils_sha1_context *context, const void *data, size_t length) {
  const uint8_t *bytes = (const uint8_t *)data;
  size_t filled = (size_t)(context->length % CUTILS_SHA1_BLOCK_SIZE);
  context->length += length;
  if (filled) {
    size_t take = CUTILS_SHA1_BLOCK_SIZE - filled;
    // Still not a full block: the bytes are only buffered and the transform waits.
    if (length < take) {
      memcpy(context->block + filled, bytes, length);
      return;
    }
    memcpy(context->block + filled, bytes, take);
    cutils_sha1_transform(context, context->block);
    bytes += take;
    length -= take;
  }
  for (; length >= CUTILS_SHA1_BLOCK_SIZE; bytes += CUTILS_SHA1_BLOCK_SIZE,
                                           length -= CUTILS_SHA1_BLOCK_SIZE)
    cutils_sha1_transform(context, bytes);
  memcpy(context->block, bytes, length);
}

extern "C" void cutils_sha1_final(cutils_sha1_context *context,
                                  uint8_t digest[CUTILS_SHA1_DIGEST_SIZE]) {
  // Taken before padding, since the padding must not count towards the message length.
  const uint64_t bit_length = context->length * 8;
  size_t filled = (size_t)(context->length % CUTILS_SHA1_BLOCK_SIZE);
  context->block[filled++] = 0x80;
  // The length needs the last 8 bytes. A 55-byte tail plus the 0x80 marker makes 56 and fits; a
  // 56-byte tail makes 57 and needs a second block.
  if (filled > CUTILS_SHA1_BLOCK_SIZE - 8) {
    /* No room for the length: it spills into one more block. */
    memset(context->block + filled, 0, CUTILS_SHA1_BLOCK_SIZE - filled);
    cutils_sha1_transform(context, context->block);
    filled = 0;
  }
  memset(context->block + filled, 0, CUTILS_SHA1_BLOCK_SIZE - 8 - filled);
  // Stores the length with its lowest byte last: a 3-byte message has 24 bits, so the block ends
  // in 0x18.
  for (int i = 0; i < 8; ++i)
    context->block[CUTILS_SHA1_BLOCK_SIZE - 1 - i] = (uint8_t)(bit_length >> (8 * i));
  cutils_sha1_transform(context, context->block);
  for (int i = 0; i < 5; ++i) {
    digest[4 * i] = (uint8_t)(context->state[i] >> 24);
    digest[4 * i + 1] = (uint8_t)(context->state[i] >> 16);
    digest[4 * i + 2] = (uint8_t)(context->state[i] >> 8);
    digest[4 * i + 3] = (uint8_t)context->state[i];
  }
}
