/*
 * Reading and writing the raw channels of one pixel: 1 to 4 little-endian storage words of 8, 16 or 32 bits, each
 * channel (word >> shift) & mask. Shared by the pixel ranges and the converter's loops.
 */
#ifndef COBJP_PIXEL_CODEC_H
#define COBJP_PIXEL_CODEC_H

#include "cobj_pixel.h"

#include <cstdint>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "storage words are loaded and stored in host order");

struct cobjp_pixel_codec {
    uint32_t num_words;
    uint32_t word_bytes;
    uint8_t word[4];
    uint8_t shift[4];
    uint32_t mask[4];
};

inline void cobjp_pixel_codec_init(cobjp_pixel_codec *codec, const cobj_pixel_range *range)
{
    codec->num_words = range->info.num_words;
    codec->word_bytes = (1u << range->info.word_width_log2) / 8;
    for (uint32_t c = 0; c < 4; ++c) {
        codec->word[c] = range->info.channel[c].word;
        codec->shift[c] = range->info.channel[c].shift;
        codec->mask[c] = range->mask[c];
    }
}

inline void cobjp_pixel_load_words(const cobjp_pixel_codec *codec, const uint8_t *p, uint32_t words[4])
{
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
    uint32_t words[4];
    cobjp_pixel_load_words(codec, p, words);
    for (uint32_t c = 0; c < 4; ++c)
        channels[c] = (words[codec->word[c]] >> codec->shift[c]) & codec->mask[c];
}

inline void cobjp_pixel_encode(const cobjp_pixel_codec *codec, uint8_t *p, const uint32_t channels[4])
{
    uint32_t words[4] = {0, 0, 0, 0};
    for (uint32_t c = 0; c < 4; ++c)
        words[codec->word[c]] |= (channels[c] & codec->mask[c]) << codec->shift[c];
    cobjp_pixel_store_words(codec, p, words);
}

#endif
