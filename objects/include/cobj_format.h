/*
 * Surface formats: the packed two-word description of a GPU pixel format that every surface, image
 * and buffer view carries, and the stateless queries on it.
 *
 * Word 0 holds the channel mapping (bits 0-11: a legacy swizzle, a current RGB component order in
 * bits 0-7, or the YUV fields), the format code (bits 12-19), sRGB (bit 20), a flag kept for image
 * completeness (bit 21), a carried bit (22), the texel ordering (bits 23-26), the legacy
 * depth/stencil marker (bit 27) and the ZFBC or ASTC bits (28-31). Word 1 holds ASTC/ZFBC extras
 * (bits 0-1), the legacy YUV range and matrix (bits 2-3), the multisample layout (bits 5-7) and the
 * encoding version (bits 8-11: 0 and 1 legacy, 2 current).
 *
 * All functions are pure: they read the format words and constant tables and write only their
 * outputs (the normalise and rewrite functions rewrite the format passed to them).
 */
#ifndef COBJ_FORMAT_H
#define COBJ_FORMAT_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "drv_status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cobj_surface_format {
    uint32_t word[2];
} cobj_surface_format;

/* Format codes of the current encoding (word 0 bits 12-19). */
enum cobj_surface_format_code {
#define COBJ_FORMAT_CODE(code, token) token = code,
#include "cobj_format_codes.def"
#undef COBJ_FORMAT_CODE
};

/* RGB component orders of the current encoding (word 0 bits 0-7 outside the YUV codes 32-63). */
enum cobj_rgb_component_order {
    GPU_RGB_COMPONENT_ORDER_RGBA = 0,
    GPU_RGB_COMPONENT_ORDER_GRBA = 2,
    GPU_RGB_COMPONENT_ORDER_BGRA = 4,
    GPU_RGB_COMPONENT_ORDER_ARGB = 8,
    GPU_RGB_COMPONENT_ORDER_AGRB = 10,
    GPU_RGB_COMPONENT_ORDER_ABGR = 12,
    GPU_RGB_COMPONENT_ORDER_RGB1 = 16,
    GPU_RGB_COMPONENT_ORDER_GRB1 = 18,
    GPU_RGB_COMPONENT_ORDER_BGR1 = 20,
    GPU_RGB_COMPONENT_ORDER_1RGB = 24,
    GPU_RGB_COMPONENT_ORDER_1GRB = 26,
    GPU_RGB_COMPONENT_ORDER_1BGR = 28,
    GPU_RGB_COMPONENT_ORDER_INTENSITY = 226,
    GPU_RGB_COMPONENT_ORDER_LUMA = 227,
    GPU_RGB_COMPONENT_ORDER_LUMA_ALPHA = 228,
    GPU_RGB_COMPONENT_ORDER_ALPHA = 229,
    GPU_RGB_COMPONENT_ORDER_BLACK = 230,
    GPU_RGB_COMPONENT_ORDER_ZERO = 231,
    GPU_RGB_COMPONENT_ORDER_SNAP4_V9 = 232,
    GPU_RGB_COMPONENT_ORDER_SNAP4_V16 = 239,
    GPU_RGB_COMPONENT_ORDER_R000 = 240,
    GPU_RGB_COMPONENT_ORDER_RBGA = 242,
};

/* Texel orderings (word 0 bits 23-26). */
enum cobj_texel_ordering {
    GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED = 1,
    GPU_TEXEL_ORDERING_LINEAR = 2,
    GPU_TEXEL_ORDERING_STANDARD_SWIZZLE_2D = 4,
    GPU_TEXEL_ORDERING_STANDARD_SWIZZLE_3D = 5,
    GPU_TEXEL_ORDERING_CUSTOMER2 = 6,
    GPU_TEXEL_ORDERING_CUSTOMER = 7,
    GPU_TEXEL_ORDERING_ZFBC = 12,
};

/* YUV fields of the YUV codes 32-63 in encodings 1 and 2 (word 0 bits 0-11). */
enum cobj_yuv_component_order {
    GPU_YUV_COMPONENT_ORDER_YUVA = 0,
    GPU_YUV_COMPONENT_ORDER_YVUA = 1,
    GPU_YUV_COMPONENT_ORDER_UYVA = 2,
    GPU_YUV_COMPONENT_ORDER_UVYA = 3,
    GPU_YUV_COMPONENT_ORDER_VUYA = 4,
    GPU_YUV_COMPONENT_ORDER_VYUA = 5,
};

enum cobj_yuv_conversion_mode {
    GPU_YUV_CONVERSION_MODE_NONE = 0,
    GPU_YUV_CONVERSION_MODE_BT601 = 3,
    GPU_YUV_CONVERSION_MODE_BT709 = 4,
    GPU_YUV_CONVERSION_MODE_BT2020 = 6,
    GPU_YUV_CONVERSION_MODE_BT601_SRGB = 10,
    GPU_YUV_CONVERSION_MODE_BT601_709 = 11,
    GPU_YUV_CONVERSION_MODE_BT709_709 = 12,
    GPU_YUV_CONVERSION_MODE_BT2020_709 = 14,
};

enum cobj_yuv_chroma_siting {
    GPU_YUV_CHROMA_SITING_CO_SITED = 0,
    GPU_YUV_CHROMA_SITING_CENTER_Y = 1,
    GPU_YUV_CHROMA_SITING_CENTER_X = 2,
    GPU_YUV_CHROMA_SITING_CENTER = 3,
    GPU_YUV_CHROMA_SITING_ONE_QUARTER = 4,
    GPU_YUV_CHROMA_SITING_THREE_QUARTERS = 5,
    GPU_YUV_CHROMA_SITING_REPLICATED = 7,
};

/* Word 0 and word 1 fields. */
#define COBJ_FORMAT_W0_CHANNELS_MASK 0x00000fffu
#define COBJ_FORMAT_W0_RGB_ORDER_MASK 0x000000ffu
#define COBJ_FORMAT_W0_YUV_ORDER_MASK 0x00000007u
#define COBJ_FORMAT_W0_YUV_SWAP (1u << 3)
#define COBJ_FORMAT_W0_YUV_RANGE_FULL (1u << 4)
#define COBJ_FORMAT_W0_YUV_MODE_SHIFT 5
#define COBJ_FORMAT_W0_YUV_MODE_MASK (0xfu << 5)
#define COBJ_FORMAT_W0_YUV_SITING_SHIFT 9
#define COBJ_FORMAT_W0_YUV_SITING_MASK (0x7u << 9)
#define COBJ_FORMAT_W0_CODE_SHIFT 12
#define COBJ_FORMAT_W0_CODE_MASK (0xffu << 12)
#define COBJ_FORMAT_W0_SRGB (1u << 20)
#define COBJ_FORMAT_W0_COMPLETENESS_FLAG (1u << 21)
#define COBJ_FORMAT_W0_ORDERING_SHIFT 23
#define COBJ_FORMAT_W0_ORDERING_MASK (0xfu << 23)
#define COBJ_FORMAT_W0_DEPTH_STENCIL_MARKER (1u << 27)
#define COBJ_FORMAT_W0_ZFBC_SPARSE (1u << 28)
#define COBJ_FORMAT_W0_ZFBC_YUV_TRANSFORM (1u << 29)
#define COBJ_FORMAT_W0_ZFBC_SPLIT_BLOCK (1u << 30)
#define COBJ_FORMAT_W0_ZFBC_WIDE_BLOCK (1u << 31)
#define COBJ_FORMAT_W1_ZFBC_TILED_HEADERS (1u << 0)
#define COBJ_FORMAT_W1_LEGACY_YUV_FULL_RANGE (1u << 2)
#define COBJ_FORMAT_W1_LEGACY_YUV_BT709 (1u << 3)
#define COBJ_FORMAT_W1_MULTISAMPLE_SHIFT 5
#define COBJ_FORMAT_W1_MULTISAMPLE_MASK (0x7u << 5)
#define COBJ_FORMAT_W1_ENCODING_SHIFT 8
#define COBJ_FORMAT_W1_ENCODING_MASK (0xfu << 8)

/* Encoding versions (word 1 bits 8-11). */
#define COBJ_FORMAT_ENCODING_LEGACY_V1 0u
#define COBJ_FORMAT_ENCODING_LEGACY_V2 1u
#define COBJ_FORMAT_ENCODING_CURRENT 2u

/* How one output channel (red, green, blue, alpha) is stored in a pixel. */
typedef struct cobj_surface_format_channel_info {
    uint8_t word;          /* index of the storage word */
    uint8_t shift;         /* bit shift within that word */
    uint8_t width;         /* width in bits, fraction bits included */
    uint8_t fraction_bits;
    uint32_t type;         /* component data type: 0 snorm, 1 uint, 2 unorm, 3 sint, 5 fixed 16.16,
                              6 float, 7 shared exponent, 8 constant 0, 9 constant 1, 10 AU, 11 PU */
} cobj_surface_format_channel_info;

typedef struct cobj_surface_format_pixel_info {
    uint8_t num_words;        /* storage words of one pixel; 0 for compressed, constant and ZFBC */
    uint8_t word_width_log2;  /* 3 bytes, 4 16-bit words, 5 32-bit words */
    cobj_surface_format_channel_info channel[4];
} cobj_surface_format_pixel_info;

/* Conversion coefficients of a legacy YUV format: luma weights of red, green and blue and the
 * blue-difference scale in the bytes of word 0, the red-difference scale in word 1 (units of 1/256),
 * and three words passed through as stored. */
typedef struct cobj_surface_format_yuv_coeffs {
    uint32_t word[5];
} cobj_surface_format_yuv_coeffs;

/* Writes the description of the format (always terminated when size is not 0) and returns the
 * length the whole text needs, like snprintf. */
size_t cobj_surface_format_to_string(const cobj_surface_format *format, char *buffer, size_t size);

/* Rewrites a legacy-encoded format (encodings 0 and 1) into the current encoding. */
void cobj_surface_format_normalize(cobj_surface_format *format);

/* Equality of the normalised formats, optionally with the texel ordering or the channel mapping
 * forced equal. */
bool cobj_surface_format_compare(const cobj_surface_format *a, const cobj_surface_format *b);
bool cobj_surface_format_compare_ignoring_texel_ordering(const cobj_surface_format *a, const cobj_surface_format *b);
bool cobj_surface_format_compare_ignoring_swizzle(const cobj_surface_format *a, const cobj_surface_format *b);

/* True when the object model can store surfaces of the format. */
bool cobj_surface_format_is_supported(const cobj_surface_format *format);

bool cobj_surface_format_is_compressed(const cobj_surface_format *format);
bool cobj_surface_format_is_astc(const cobj_surface_format *format);
bool cobj_surface_format_is_constant(const cobj_surface_format *format);
/* True for the YUV formats. */
bool cobj_surface_format_is_planar(const cobj_surface_format *format);

uint32_t cobj_surface_format_get_num_planes(const cobj_surface_format *format);
uint32_t cobj_surface_format_get_num_components(const cobj_surface_format *format);
uint32_t cobj_surface_format_get_multisampling_layout_x(const cobj_surface_format *format);
uint32_t cobj_surface_format_get_multisampling_layout_y(const cobj_surface_format *format);

/* Whether a legacy (encoding 0) YUV format exchanges red and blue; 3 for every other format. */
drv_status cobj_surface_format_needs_yuv_red_blue_swap(const cobj_surface_format *format, bool *swap);
drv_status cobj_surface_format_get_yuv_coeffs(const cobj_surface_format *format, cobj_surface_format_yuv_coeffs *coeffs);

void cobj_surface_format_get_pixel_info(const cobj_surface_format *format, cobj_surface_format_pixel_info *info);

/* Rewrites of depth/stencil and fractional formats; 0, or 3 (format unchanged) for formats they do
 * not handle. */
drv_status cobj_surface_format_regularize_depth(cobj_surface_format *format);
drv_status cobj_surface_format_regularize_stencil(cobj_surface_format *format);
drv_status cobj_surface_format_regularize_depth24_readback(cobj_surface_format *format);
drv_status cobj_surface_format_fractional_rgb_as_yuv(cobj_surface_format *format);

#ifdef __cplusplus
}
#endif

#endif /* COBJ_FORMAT_H */
