/*
 * Reading and writing the raw channels of one pixel: 1 to 4 little-endian storage words of 8, 16 or 32 bits, each
 * channel (word >> shift) & mask. Shared by the pixel ranges and the converter's loops.
 */
#ifndef COBJP_PIXEL_CODEC_H
#define COBJP_PIXEL_CODEC_H

#include "cobj_pixel.h"

#include <cstdint>
#include <cstring>

/* Turns the bytes of one pixel into four raw channel values and back. cobjp_pixel_codec_init
   derives the layout once from a pixel range; decode and encode then only read it. Both split on
   pixel size: up to 8 bytes go through a packed 64-bit value and the bit offsets, larger pixels
   through an array of words addressed by word and shift. The multi-byte copies match the byte
   loops beside them only on a little-endian host, which the assertion enforces. */
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "storage words are loaded and stored in host order");

/* Little-endian words make a pixel one little-endian bit string: a channel lies at bit word x word bits + shift.
 * Pixels of up to 8 bytes are read and written as one 64-bit value; wider ones word by word. */
struct cobjp_pixel_codec {
    uint32_t num_words;
    uint32_t word_bytes;
    uint32_t pixel_bytes;
    uint8_t word[4];
    uint8_t shift[4];
    uint8_t offset[4];   /* bit offset of each channel within the pixel */
    uint32_t mask[4];
};

inline void cobjp_pixel_codec_init(cobjp_pixel_codec *codec, const cobj_pixel_range *range)
{
    codec->num_words = range->info.num_words;
    /* The width must be at least 8 bits or the division yields 0. A log2 of 4 gives 16 / 8 = 2
       bytes. */
    codec->word_bytes = (1u << range->info.word_width_log2) / 8;
    codec->pixel_bytes = codec->num_words * codec->word_bytes;
    for (uint32_t c = 0; c < 4; ++c) {
        codec->word[c] = range->info.channel[c].word;
        codec->shift[c] = range->info.channel[c].shift;
        /* With 16-bit words, a channel in word 1 at shift 4 gets 1 * 2 * 8 + 4 = 20. Word 3 of 32
           bits at shift 31 gives 127, so the result fits a byte. */
        codec->offset[c] = static_cast<uint8_t>(codec->word[c] * codec->word_bytes * 8 + codec->shift[c]);
        codec->mask[c] = range->mask[c];
    }
}

inline uint64_t cobjp_pixel_load_packed(const uint8_t *p, uint32_t bytes)
{
    uint64_t v = 0;
    switch (bytes) {
    case 1: return p[0];
    case 2: { uint16_t w; std::memcpy(&w, p, 2); return w; }
    case 3: { uint16_t w; std::memcpy(&w, p, 2); return w | static_cast<uint64_t>(p[2]) << 16; }
    case 4: { uint32_t w; std::memcpy(&w, p, 4); return w; }
    case 8: std::memcpy(&v, p, 8); return v;
    /* One to four words of 1, 2 or 4 bytes leave only size 6 for this loop. Going byte by byte
       keeps the read inside the pixel, where an 8-byte copy would run past it. */
    default:
        for (uint32_t i = 0; i < bytes; ++i)
            v |= static_cast<uint64_t>(p[i]) << (8 * i);
        return v;
    }
}

inline void cobjp_pixel_store_packed(uint8_t *p, uint64_t v, uint32_t bytes)
{
    switch (bytes) {
    case 1: p[0] = static_cast<uint8_t>(v); return;
    case 2: { const uint16_t w = static_cast<uint16_t>(v); std::memcpy(p, &w, 2); return; }
    /* The third byte is stored alone because a 4-byte store would overwrite the first byte of the
       next pixel. */
    case 3: { const uint16_t w = static_cast<uint16_t>(v); std::memcpy(p, &w, 2); p[2] = static_cast<uint8_t>(v >> 16); return; }
    case 4: { const uint32_t w = static_cast<uint32_t>(v); std::memcpy(p, &w, 4); return; }
    case 8: std::memcpy(p, &v, 8); return;
    default:
        for (uint32_t i = 0; i < bytes; ++i)
            p[i] = static_cast<uint8_t>(v >> (8 * i));
        return;
    }
}

inline void cobjp_pixel_load_words(const cobjp_pixel_codec *codec, const uint8_t *p, uint32_t words[4])
{
    /* Words past num_words stay 0, so a channel that names one decodes to 0. */
    words[0] = words[1] = words[2] = words[3] = 0;
    switch (codec->word_bytes) {
    case 1:
        for (uint32_t i = 0; i < codec->num_words; ++i)
            words[i] = p[i];
        break;
    case 2:
        for (uint32_t i = 0; i < codec->num_words; ++i) {
            uint16_t w;
            std::memcpy(&w, p + 2 * i, 2);
            words[i] = w;
        }
        break;
    default:
        std::memcpy(words, p, 4 * codec->num_words);
        break;
    }
}

inline void cobjp_pixel_store_words(const cobjp_pixel_codec *codec, uint8_t *p, const uint32_t words[4])
{
    switch (codec->word_bytes) {
    case 1:
        for (uint32_t i = 0; i < codec->num_words; ++i)
            p[i] = static_cast<uint8_t>(words[i]);
        break;
    case 2:
        for (uint32_t i = 0; i < codec->num_words; ++i) {
            const uint16_t w = static_cast<uint16_t>(words[i]);
            std::memcpy(p + 2 * i, &w, 2);
        }
        break;
    default:
        std::memcpy(p, words, 4 * codec->num_words);
        break;
    }
}

inline void cobjp_pixel_decode(const cobjp_pixel_codec *codec, const uint8_t *p, uint32_t channels[4])
{
    if (codec->pixel_bytes <= 8) {
        const uint64_t v = cobjp_pixel_load_packed(p, codec->pixel_bytes);
        /* The shift is undefined from 64 up, so each offset must be lower, even for a channel
           whose mask is 0. */
        for (uint32_t c = 0; c < 4; ++c)
            channels[c] = static_cast<uint32_t>(v >> codec->offset[c]) & codec->mask[c];
        return;
    }
    uint32_t words[4];
    cobjp_pixel_load_words(codec, p, words);
    for (uint32_t c = 0; c < 4; ++c)
        channels[c] = (words[codec->word[c]] >> codec->shift[c]) & codec->mask[c];
}

inline void cobjp_pixel_encode(const cobjp_pixel_codec *codec, uint8_t *p, const uint32_t channels[4])
{
    if (codec->pixel_bytes <= 8) {
        /* Masking first keeps an oversized channel value out of its neighbours, and bits that
           belong to no channel are written as 0. With masks 0x1f, 0x3f, 0x1f, 0 at offsets 0, 5,
           11, 0, the channels 1, 2, 3, 9 give 1 | 64 | 6144 = 0x1841. */
        uint64_t v = 0;
        for (uint32_t c = 0; c < 4; ++c)
            v |= static_cast<uint64_t>(channels[c] & codec->mask[c]) << codec->offset[c];
        cobjp_pixel_store_packed(p, v, codec->pixel_bytes);
        return;
    }
    /* Must start at zero, since channels that share a word are ORed into it one after another. */
    uint32_t words[4] = {0, 0, 0, 0};
    for (uint32_t c = 0; c < 4; ++c)
        words[codec->word[c]] |= (channels[c] & codec->mask[c]) << codec->shift[c];
    cobjp_pixel_store_words(codec, p, words);
}

#endif
