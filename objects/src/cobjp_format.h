/*
 * Private side of the surface formats: the format-information table, the plane descriptors, the
 * token texts and the helpers that the pixel, layout and image code of the object model share.
 */
#ifndef COBJP_FORMAT_H
#define COBJP_FORMAT_H

#include "cobj_format.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Component data types of the format-information rows and of the pixel layout. */
enum cobjp_component_type {
    COBJP_COMPONENT_SNORM = 0,
    COBJP_COMPONENT_UINT = 1,
    COBJP_COMPONENT_UNORM = 2,
    COBJP_COMPONENT_SINT = 3,
    COBJP_COMPONENT_FIXED16_16 = 5,
    COBJP_COMPONENT_FLOAT = 6,
    COBJP_COMPONENT_SHARED_EXPONENT = 7,
    COBJP_COMPONENT_CONSTANT_0 = 8,
    COBJP_COMPONENT_CONSTANT_1 = 9,
    COBJP_COMPONENT_AU_FRACTION = 10,
    COBJP_COMPONENT_PU_FRACTION = 11,
    COBJP_COMPONENT_NONE = 12,
};

/* Flags of a format-information row. */
enum {
    COBJP_FORMAT_VALID = 1u << 0,
    COBJP_FORMAT_REVERSED = 1u << 1,        /* the pixel layout counts components from the top */
    COBJP_FORMAT_BLOCK_COMPRESSED = 1u << 2,
    COBJP_FORMAT_ASTC_2D = 1u << 3,
    COBJP_FORMAT_ASTC_3D = 1u << 4,
    COBJP_FORMAT_YUV = 1u << 5,
    COBJP_FORMAT_CONSTANT_COLOUR = 1u << 6,
    COBJP_FORMAT_COMPONENT_ALIGNED = 1u << 7,
    COBJP_FORMAT_ZFBC_CAPABLE = 1u << 8,
    COBJP_FORMAT_ASTC_LDR = 1u << 9,
    COBJP_FORMAT_ASTC_HDR = 1u << 10,
};

typedef struct cobjp_format_component {
    uint8_t bits;
    uint8_t fraction_bits; /* extra bits below the width; the stored width is their sum */
} cobjp_format_component;

/* One row of the format-information table. */
typedef struct cobjp_format_desc {
    uint16_t flags;
    uint8_t num_planes;
    uint8_t num_components;
    cobjp_format_component component[4];
    uint32_t component_type;  /* cobjp_component_type shared by the components */
    uint8_t read_chunk_width; /* unit of CPU read-back, in pixels */
    uint8_t read_chunk_height;
    uint8_t chunk_width;      /* subsampling unit; 4x4 for block-compressed formats */
    uint8_t chunk_height;
    uint16_t zfbc_block_bits; /* bits of an uncompressed 4x4 ZFBC sub-block; 0 without ZFBC */
    uint8_t clump_width;      /* smallest addressable pixel group of plane 0 */
    uint8_t clump_height;
    uint16_t clump_bits;
    uint8_t padding[2];
} cobjp_format_desc;

static_assert(sizeof(cobjp_format_desc) == 28, "format-information rows are 28 bytes");

/* Rows of the table: the invalid row, 256 rows of the current encoding by code, 24 rows of the
 * encoding-1 YUV codes 32-55, 96 legacy rows of codes 0-95 and 32 legacy rows of codes 224-255. */
enum {
    COBJP_FORMAT_ROW_INVALID = 0,
    COBJP_FORMAT_ROW_CURRENT = 1,
    COBJP_FORMAT_ROW_LEGACY_YUV = 257,
    COBJP_FORMAT_ROW_LEGACY_LOW = 281,
    COBJP_FORMAT_ROW_LEGACY_HIGH = 377,
    COBJP_FORMAT_TABLE_ROWS = 409,
};

typedef struct cobjp_format_rows {
    cobjp_format_desc row[COBJP_FORMAT_TABLE_ROWS];
} cobjp_format_rows;

extern const cobjp_format_rows cobjp_format_table;

/* Clump of planes 1-3 of a multi-plane format, in luma pixels. */
typedef struct cobjp_plane_desc {
    uint8_t clump_width;
    uint8_t clump_height;
    uint16_t clump_bits;
} cobjp_plane_desc;

/* Field accessors. */
static inline uint32_t cobjp_format_code(const cobj_surface_format *f)
{
    return (f->word[0] & COBJ_FORMAT_W0_CODE_MASK) >> COBJ_FORMAT_W0_CODE_SHIFT;
}

static inline uint32_t cobjp_format_encoding(const cobj_surface_format *f)
{
    return (f->word[1] & COBJ_FORMAT_W1_ENCODING_MASK) >> COBJ_FORMAT_W1_ENCODING_SHIFT;
}

static inline uint32_t cobjp_format_ordering(const cobj_surface_format *f)
{
    return (f->word[0] & COBJ_FORMAT_W0_ORDERING_MASK) >> COBJ_FORMAT_W0_ORDERING_SHIFT;
}

static inline bool cobjp_format_is_zfbc(const cobj_surface_format *f)
{
    return cobjp_format_ordering(f) == GPU_TEXEL_ORDERING_ZFBC;
}

static inline bool cobjp_format_code_is_yuv(uint32_t code)
{
    return code >= 32 && code <= 63;
}

/* True for the generic fields of encodings other than 2 (codes 96-223), which have no row. */
static inline bool cobjp_format_is_legacy_generic(const cobj_surface_format *f)
{
    const uint32_t code = cobjp_format_code(f);
    return cobjp_format_encoding(f) != COBJ_FORMAT_ENCODING_CURRENT && code >= 96 && code <= 223;
}

/* Index of the row that describes the format; the invalid row for the legacy generic encoding. */
uint32_t cobjp_format_row_index(const cobj_surface_format *f);

/* The row of the format, or for the legacy generic encoding a row built from its fields. */
void cobjp_format_get_desc(const cobj_surface_format *f, cobjp_format_desc *desc);
/* Pointer to the row of a format that is not legacy generic. */
const cobjp_format_desc *cobjp_format_get_row(const cobj_surface_format *f);

/* The row that the rule of the codes 96-223 gives for a code (also the description of the legacy
 * generic fields, whose bits 12-19 read as the same code). */
cobjp_format_desc cobjp_format_generic_row(uint32_t code);

/* Descriptor of plane 1-3 of a multi-plane format; NULL when the encoding has none for it. */
const cobjp_plane_desc *cobjp_surface_format_get_plane_desc(const cobj_surface_format *f, uint32_t plane);

/* Token texts; NULL (or "" where noted) when the value has none. */
const char *cobjp_format_code_token(uint32_t code);
const char *cobjp_rgb_order_token(uint32_t order);
const char *cobjp_texel_ordering_token(uint32_t ordering);
const char *cobjp_yuv_order_token(uint32_t order);
const char *cobjp_yuv_mode_token(uint32_t mode);
const char *cobjp_yuv_siting_token(uint32_t siting);

/* Four stored-component indices (red, green, blue, alpha) of an RGB component order; 4 means
 * constant 0 and 5 constant 1. */
const uint8_t *cobjp_rgb_order_indices(uint32_t order);

/* The RGB order under which the current-encoding code reads what a legacy swizzle selects (a
 * selector of a component without a value reads constant 0). False, with order 0, when none. */
bool cobjp_swizzle_to_rgb_order(uint32_t swizzle, uint32_t code, uint32_t *order);

/* The YUV component order that a legacy swizzle of red = Y, green = U, blue = V selects;
 * chroma_first marks the legacy layouts that name V before U. False when the swizzle is no order. */
bool cobjp_swizzle_to_yuv_order(uint32_t swizzle, bool chroma_first, uint32_t *order);

/* Current code and RGB order of a legacy generic format; false when it has no current form. */
bool cobjp_generic_to_format_code(const cobj_surface_format *f, uint32_t *code, uint32_t *order);

/* Data type of each stored component of each row (none beyond the component count). */
typedef struct cobjp_component_types {
    uint8_t type[COBJP_FORMAT_TABLE_ROWS][4];
} cobjp_component_types;

extern const cobjp_component_types cobjp_row_component_types;

/* Bit c set when stored component c of the current-encoding code holds a value. */
uint32_t cobjp_current_code_present_components(uint32_t code);

/* What a channel mapping reads: four 3-bit sources (0-3 stored component, 4 constant 0,
 * 5 constant 1), with selectors of components outside present reading constant 0. */
#ifdef __cplusplus
constexpr
#endif
static inline uint32_t cobjp_rgb_source_key(const uint32_t sources[4], uint32_t present)
{
    uint32_t key = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t s = sources[c] < 4 && !(present & (1u << sources[c])) ? 4 : sources[c];
        key |= s << (3 * c);
    }
    return key;
}

/* The candidate RGB orders a legacy swizzle can become, tried in this order: the twelve
 * permutations, then intensity, luma, luma-alpha, alpha, black and zero. */
enum {
    COBJP_RGB_ORDER_CANDIDATES = 18,
    COBJP_RGB_ORDER_ALL = (1u << 18) - 1,
    COBJP_RGB_ORDER_LUMINANCE_ALPHA = 0xfu << 12, /* intensity, luma, luma-alpha, alpha */
    COBJP_RGB_ORDER_ALPHA_ONLY = 1u << 15,
};

/* The first allowed candidate order that reads what sources_key reads, for the components in
 * present. False, with order 0, when none does. */
bool cobjp_match_rgb_order(uint32_t sources_key, uint32_t present, uint32_t candidates, uint32_t *order);

/* Data type of stored component i of the format. */
uint32_t cobjp_surface_format_component_type(const cobj_surface_format *f, uint32_t component);

bool cobjp_surface_format_get_info_bit5(const cobj_surface_format *f);

/* The source of each output channel (red, green, blue, alpha) before the row's component
 * reversal: 0-3 a stored component, 4 constant 0, 5 constant 1. */
void cobjp_surface_format_map_components(const cobj_surface_format *f, uint32_t sources[4]);

/* The YUV conversion coefficient records, by full range x 4 + swap x 2 + BT.709. */
extern const cobj_surface_format_yuv_coeffs cobjp_yuv_coeff_records[8];

/* The rewriting functions that image completeness tries, in order. */
typedef drv_status (*cobjp_surface_format_rewrite_fn)(cobj_surface_format *format);
enum { COBJP_SURFACE_FORMAT_REWRITE_COUNT = 4 };
extern const cobjp_surface_format_rewrite_fn cobjp_surface_format_rewrites[COBJP_SURFACE_FORMAT_REWRITE_COUNT];

#ifdef __cplusplus
}
#endif

#endif /* COBJP_FORMAT_H */
