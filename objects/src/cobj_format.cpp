// Queries, normalisation, comparison, support checks and pixel layouts of surface formats.
#include "cobjp_format.h"

#include <cstring>

namespace {

// Word-0 bits that normalisation keeps: sRGB, the carried bit 22, the ordering, the
// depth/stencil marker and the ZFBC or ASTC bits.
const uint32_t normalize_keep_mask = 0xffc00000u | COBJ_FORMAT_W0_SRGB;

// Each channel takes three bits, red lowest. 0-3 name a component, 4 is constant 0, 5 is constant
// 1, and 6 and 7 are invalid. For example 0x688 yields 0, 1, 2, 3 for channels 0 to 3.
uint32_t selector(uint32_t swizzle, uint32_t channel)
{
    return (swizzle >> (3 * channel)) & 7;
}

// In a legacy generic format, bits 12-19 of word 0 hold three fields instead of a format number:
// component size in bits 12-14, component count minus one in bits 15-16 and usage in bits 17-19.
// These helpers mean nothing for other formats.
uint32_t generic_size(const cobj_surface_format *f) { return (f->word[0] >> 12) & 7; }
uint32_t generic_count(const cobj_surface_format *f) { return ((f->word[0] >> 15) & 3) + 1; }
uint32_t generic_usage(const cobj_surface_format *f) { return (f->word[0] >> 17) & 7; }

bool has_depth_marker(const cobj_surface_format *f)
{
    return (f->word[0] & COBJ_FORMAT_W0_DEPTH_STENCIL_MARKER) != 0;
}

void set_code(cobj_surface_format *f, uint32_t code)
{
    f->word[0] = (f->word[0] & ~COBJ_FORMAT_W0_CODE_MASK) | code << COBJ_FORMAT_W0_CODE_SHIFT;
}

void set_encoding(cobj_surface_format *f, uint32_t encoding)
{
    f->word[1] = (f->word[1] & ~COBJ_FORMAT_W1_ENCODING_MASK) | encoding << COBJ_FORMAT_W1_ENCODING_SHIFT;
}

// Reads a legacy swizzle through a map from legacy component to the component of a new layout.
// False when a selector is invalid (6 or 7).
bool remap_swizzle(uint32_t swizzle, uint32_t legacy_components, const uint8_t map[4], uint32_t sources[4])
{
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t s = selector(swizzle, c);
        if (s > 5)
            return false;
        // Constants 4 and 5 pass through. A selector of a component the legacy format does not
        // have reads constant 0: with one legacy component, selector 2 becomes 4.
        sources[c] = s >= 4 ? s : (s < legacy_components ? map[s] : 4);
    }
    return true;
}

const uint8_t identity_map[4] = {0, 1, 2, 3};
// The maps are indexed by legacy component. Here component 0 stays in place and component 1 is
// found at component 3, where the two-component luminance-alpha codes keep alpha.
const uint8_t luminance_first_map[4] = {0, 3, 2, 3};  // legacy L, A -> components 0 and 3
const uint8_t alpha_first_map[4] = {3, 0, 2, 3};      // legacy A, L of a reversed layout
const uint8_t stencil_map[4] = {1, 1, 2, 3};          // the stencil of GPU_FORMAT_S8 is component 1

// The order under which the current code reads what the legacy swizzle selected.
bool try_layout(uint32_t swizzle, uint32_t legacy_components, const uint8_t map[4], uint32_t code,
                uint32_t candidates, uint32_t *out_code, uint32_t *out_order)
{
    // out_code is written only on success, so a caller can try several layouts in turn and still
    // hold its earlier code after a miss. out_order is cleared first, which gives it a value even
    // when the swizzle is invalid.
    uint32_t sources[4];
    *out_order = 0;
    if (!remap_swizzle(swizzle, legacy_components, map, sources))
        return false;
    const uint32_t present = cobjp_current_code_present_components(code);
    if (!cobjp_match_rgb_order(cobjp_rgb_source_key(sources, present), present, candidates, out_order))
        return false;
    *out_code = code;
    return true;
}

// The new code and YUV fields of a legacy encoding-0 YUV code 32-51.
struct legacy_v1_yuv_entry {
    uint8_t code;
    uint8_t zfbc_code;
    uint8_t siting;
    bool chroma_first; // handed to the swizzle-to-YUV-order mapping
};

// Indexed by code - 32. Code 33, for instance, becomes 35 with siting 1 and swapped chroma, or 36
// when the format is ZFBC.
const legacy_v1_yuv_entry legacy_v1_yuv[20] = {
    {34, 36, 1, false}, {35, 36, 1, true},  {34, 36, 0, false}, {35, 36, 0, true},
    {34, 36, 7, false}, {35, 36, 7, true},  {38, 38, 3, false}, {39, 38, 3, false},
    {38, 38, 0, false}, {39, 38, 0, false}, {38, 38, 1, false}, {39, 38, 1, false},
    {38, 38, 4, false}, {39, 38, 4, false}, {38, 38, 5, false}, {39, 38, 5, false},
    {36, 36, 1, false}, {37, 36, 1, false}, {36, 36, 0, false}, {37, 36, 0, false},
};

// New codes of the encoding-1 YUV rows 32-55: {without ZFBC, with ZFBC}; rows that are not YUV
// never reach this table.
const uint8_t legacy_v2_yuv_codes[24][2] = {
    {32, 0},  {33, 0},  {34, 36}, {35, 36}, {36, 36}, {37, 36}, {38, 38}, {39, 38},
    {40, 0},  {41, 0},  {42, 47}, {43, 0},  {44, 0},  {45, 0},  {46, 0},  {47, 0},
    {48, 0},  {49, 0},  {50, 46}, {51, 0},  {53, 46}, {53, 0},  {55, 47}, {55, 0},
};
static_assert(sizeof(legacy_v2_yuv_codes) / sizeof(legacy_v2_yuv_codes[0]) == 24, "codes 32-55");

// Encoding-1 YUV formats already carry their YUV fields in the low bits, so those are copied, not
// derived. Under ZFBC the lowest four bits are dropped and the code comes from the second column:
// code 52 becomes 53, or 46 with ZFBC.
void normalize_legacy_v2_yuv(cobj_surface_format *f, uint32_t code)
{
    const uint32_t w0 = f->word[0];
    const bool zfbc = cobjp_format_is_zfbc(f);
    const uint32_t new_code = legacy_v2_yuv_codes[code - 32][zfbc ? 1 : 0];
    const uint32_t channels = w0 & (zfbc ? 0xff0u : 0xfffu);
    f->word[0] = (w0 & (normalize_keep_mask | COBJ_FORMAT_W0_COMPLETENESS_FLAG)) |
                 new_code << COBJ_FORMAT_W0_CODE_SHIFT | channels;
}

// Encoding-0 YUV formats describe themselves through a swizzle and two flags in word 1, so order,
// siting, mode and range are rebuilt here as word-0 fields. The code must be 32-51, the extent of
// legacy_v1_yuv.
void normalize_legacy_v1_yuv(cobj_surface_format *f, uint32_t code)
{
    const uint32_t w0 = f->word[0];
    const uint32_t w1 = f->word[1];
    const legacy_v1_yuv_entry &entry = legacy_v1_yuv[code - 32];
    const bool zfbc = cobjp_format_is_zfbc(f);
    uint32_t order = 0;
    // A swizzle that is no permutation of Y, U and V falls back to order 0, as does every ZFBC
    // format, whose swizzle is not looked at.
    if (!zfbc && !cobjp_swizzle_to_yuv_order(w0 & COBJ_FORMAT_W0_CHANNELS_MASK, entry.chroma_first, &order))
        order = 0;
    uint32_t mode = GPU_YUV_CONVERSION_MODE_BT601;
    // The BT.709 flag wins over sRGB; the sRGB variant of BT.601 is chosen only when that flag is
    // clear.
    if (w1 & COBJ_FORMAT_W1_LEGACY_YUV_BT709)
        mode = GPU_YUV_CONVERSION_MODE_BT709;
    else if (w0 & COBJ_FORMAT_W0_SRGB)
        mode = GPU_YUV_CONVERSION_MODE_BT601_SRGB;
    const uint32_t range = (w1 & COBJ_FORMAT_W1_LEGACY_YUV_FULL_RANGE) ? COBJ_FORMAT_W0_YUV_RANGE_FULL : 0;
    f->word[0] = (w0 & normalize_keep_mask) | (zfbc ? entry.zfbc_code : entry.code) << COBJ_FORMAT_W0_CODE_SHIFT |
                 uint32_t{entry.siting} << COBJ_FORMAT_W0_YUV_SITING_SHIFT | mode << COBJ_FORMAT_W0_YUV_MODE_SHIFT |
                 range | order;
}

// Indexed by the multisample field of word 1, as {x, y}: value 3 means 4 by 2 samples. Value 7
// yields 0 by 0, so callers must not divide by the result unchecked.
const uint8_t multisample_layouts[8][2] = {{1, 1}, {2, 2}, {4, 1}, {4, 2}, {4, 4}, {8, 1}, {16, 1}, {0, 0}};

unsigned floor_log2(uint32_t v)
{
    // __builtin_clz is undefined for 0, hence the separate case. 24 gives 4, as 31 minus 27
    // leading zeros.
    return v == 0 ? 0 : 31 - static_cast<unsigned>(__builtin_clz(v));
}

// Rewrites the code of a format and, for legacy encodings, turns its swizzle into an RGB order
// of the current encoding. False (format unchanged) when the swizzle has no order.
bool rewrite_to_current(cobj_surface_format *f, uint32_t new_code)
{
    const uint32_t encoding = cobjp_format_encoding(f);
    if (encoding == COBJ_FORMAT_ENCODING_CURRENT) {
        // A current format already holds an RGB order, which stays as it is under the new code.
        set_code(f, new_code);
        return true;
    }
    uint32_t order;
    // The order is worked out before any word is touched, so a failure leaves the format as it
    // was.
    if (!cobjp_swizzle_to_rgb_order(f->word[0] & COBJ_FORMAT_W0_CHANNELS_MASK, new_code, &order))
        return false;
    // The mask keeps bits 20-31 and clears the old code and swizzle beneath them. The encoding
    // must change along with them, because it decides whether the low bits are read as a swizzle
    // or as an order.
    f->word[0] = (f->word[0] & 0xfff00000u) | new_code << COBJ_FORMAT_W0_CODE_SHIFT | order;
    set_encoding(f, COBJ_FORMAT_ENCODING_CURRENT);
    return true;
}

} // namespace

// Maps a format to its row in the shared tables. The same code means different things under
// different encodings, so the encoding is tested first: only legacy encodings treat codes 96-223
// as generic fields.
uint32_t cobjp_format_row_index(const cobj_surface_format *f)
{
    const uint32_t code = cobjp_format_code(f);
    const uint32_t encoding = cobjp_format_encoding(f);
    if (encoding == COBJ_FORMAT_ENCODING_CURRENT)
        return COBJP_FORMAT_ROW_CURRENT + code;
    if (code >= 96 && code <= 223)
        return COBJP_FORMAT_ROW_INVALID; // legacy generic: the fields describe the format
    if (code >= 224)
        return COBJP_FORMAT_ROW_LEGACY_HIGH + (code - 224);
    // Encoding-0 YUV codes share the low legacy block with the RGB codes. The other legacy YUV
    // codes have a block of their own for 32-55, so code 52 lands at offset 20; YUV codes above 55
    // have no row.
    if (cobjp_format_code_is_yuv(code) && encoding != COBJ_FORMAT_ENCODING_LEGACY_V1)
        return code <= 55 ? COBJP_FORMAT_ROW_LEGACY_YUV + (code - 32) : COBJP_FORMAT_ROW_INVALID;
    return COBJP_FORMAT_ROW_LEGACY_LOW + code;
}

const cobjp_format_desc *cobjp_format_get_row(const cobj_surface_format *f)
{
    return &cobjp_format_table.row[cobjp_format_row_index(f)];
}

// Generic formats have no table row, so their description is built from the code's fields. Callers
// get a copy in both cases and need not tell the two apart.
void cobjp_format_get_desc(const cobj_surface_format *f, cobjp_format_desc *desc)
{
    if (cobjp_format_is_legacy_generic(f))
        *desc = cobjp_format_generic_row(cobjp_format_code(f));
    else
        *desc = *cobjp_format_get_row(f);
}

// Treats the legacy components as already in the layout of the given current code and looks for an
// order that reads the same sources. The order is set even on failure, which
// cobj_surface_format_normalize relies on because it ignores the result.
bool cobjp_swizzle_to_rgb_order(uint32_t swizzle, uint32_t code, uint32_t *order)
{
    uint32_t unused_code;
    *order = 0;
    return try_layout(swizzle, 4, identity_map, code, COBJP_RGB_ORDER_ALL, &unused_code, order);
}

bool cobjp_swizzle_to_yuv_order(uint32_t swizzle, bool chroma_first, uint32_t *order)
{
    // Red, green and blue select the stored positions of Y, U and V.
    uint32_t y = selector(swizzle, 0), u = selector(swizzle, 1), v = selector(swizzle, 2);
    const uint32_t a = selector(swizzle, 3);
    *order = 0;
    // Y, U and V must be a permutation of positions 0-2, and alpha must be component 3 or a
    // constant. On failure the order stays 0.
    if (y > 2 || u > 2 || v > 2 || y == u || y == v || u == v || a < 3 || a > 5)
        return false;
    // With chroma first, the second and third positions trade meaning: swizzle 0, 1, 2 then has U
    // at position 2 and yields YVUA instead of YUVA.
    if (chroma_first) {
        const uint32_t t = u;
        u = v;
        v = t;
    }
    // Index: stored position of Y x 3 + position of U; the orders name the stored sequence.
    static const uint8_t orders_by_position[9] = {
        0xff, GPU_YUV_COMPONENT_ORDER_YUVA, GPU_YUV_COMPONENT_ORDER_YVUA,
        GPU_YUV_COMPONENT_ORDER_UYVA, 0xff, GPU_YUV_COMPONENT_ORDER_VYUA,
        GPU_YUV_COMPONENT_ORDER_UVYA, GPU_YUV_COMPONENT_ORDER_VUYA, 0xff,
    };
    *order = orders_by_position[y * 3 + u];
    return true;
}

// Turns a generic field set into a current code and an RGB order. Special layouts (depth, stencil,
// luminance-alpha, alpha only) are tried before the plain code. Both outputs are given values
// before the first return, so they are usable after a false result too.
bool cobjp_generic_to_format_code(const cobj_surface_format *f, uint32_t *code, uint32_t *order)
{
    const uint32_t size = generic_size(f);
    const uint32_t count = generic_count(f);
    const uint32_t usage = generic_usage(f);
    const uint32_t swizzle = f->word[0] & COBJ_FORMAT_W0_CHANNELS_MASK;
    const bool marker = has_depth_marker(f);
    *code = cobjp_format_code(f);
    *order = 0;

    // Size 7 marks floating point, where usage 5, 6 or 7 picks the base code and each further
    // component adds 8. Usage 5 with three components gives GPU_FORMAT_R32_FLOAT + 16.
    if (size == 7) {
        static const uint8_t float_base[3] = {GPU_FORMAT_R32_FLOAT, GPU_FORMAT_R16_FLOAT, GPU_FORMAT_R32_FLOAT_RTZ};
        if (usage < 5)
            return false;
        *code = float_base[usage - 5] + 8 * (count - 1);
        // A depth-marked format is decided here for good: if its swizzle has no D32 order the call
        // fails and does not fall back to the plain float code. The D16 and S8 cases below behave
        // the same way.
        if (marker && count == 1 && usage == 5)
            return try_layout(swizzle, 1, identity_map, GPU_FORMAT_D32, COBJP_RGB_ORDER_ALL, code, order);
    } else {
        if (usage < 3 || usage > 6)
            return false;
        if (marker && count == 1 && size == 4 && usage == 5)
            return try_layout(swizzle, 1, identity_map, GPU_FORMAT_D16, COBJP_RGB_ORDER_ALL, code, order);
        if (marker && count == 1 && size == 3 && usage == 4)
            return try_layout(swizzle, 1, stencil_map, GPU_FORMAT_S8, COBJP_RGB_ORDER_ALL, code, order);
        if (usage == 5 && count == 2 && (size == 2 || size == 3)) {
            const uint32_t first = size == 2 ? GPU_FORMAT_R4A4_UNORM : GPU_FORMAT_R8A8_UNORM;
            const uint32_t reversed = size == 2 ? GPU_FORMAT_A4R4_UNORM : GPU_FORMAT_A8R8_UNORM;
            // Alpha in the second component is tried first, then the reversed layout with alpha in
            // the first. A swizzle that fits neither, such as one reading both as red and green,
            // goes on to the plain code below.
            if (try_layout(swizzle, 2, luminance_first_map, first, COBJP_RGB_ORDER_LUMINANCE_ALPHA, code, order) ||
                try_layout(swizzle, 2, alpha_first_map, reversed, COBJP_RGB_ORDER_LUMINANCE_ALPHA, code, order))
                return true;
        }
        // The single legacy component is looked up as component 3, so only a swizzle that uses it
        // as alpha alone can match; others continue as a one-component colour format.
        if (usage == 5 && count == 1 && size == 3 &&
            try_layout(swizzle, 1, alpha_first_map, GPU_FORMAT_A8_UNORM, COBJP_RGB_ORDER_ALPHA_ONLY, code, order))
            return true;
    }
    // The computed code may name no real format, so its row in the current block must be valid
    // before a swizzle is matched against it.
    const cobjp_format_desc &row = cobjp_format_table.row[COBJP_FORMAT_ROW_CURRENT + *code];
    if (!(row.flags & COBJP_FORMAT_VALID))
        return false;
    return try_layout(swizzle, count, identity_map, *code, COBJP_RGB_ORDER_ALL, code, order);
}

// Components beyond the format's own yield COBJP_COMPONENT_NONE, which
// cobj_surface_format_get_pixel_info turns into constant 0.
uint32_t cobjp_surface_format_component_type(const cobj_surface_format *f, uint32_t component)
{
    if (cobjp_format_is_legacy_generic(f)) {
        if (component >= generic_count(f))
            return COBJP_COMPONENT_NONE;
        // Usages 3-6 become types 0-3, so the numbering of the component types has to stay in step
        // with the usage field.
        return generic_size(f) == 7 ? COBJP_COMPONENT_FLOAT : generic_usage(f) - 3;
    }
    if (component >= 4)
        return COBJP_COMPONENT_NONE;
    return cobjp_row_component_types.type[cobjp_format_row_index(f)][component];
}

bool cobjp_surface_format_get_info_bit5(const cobj_surface_format *f)
{
    return cobj_surface_format_is_planar(f);
}

// Rewrites a legacy format in place to the current encoding, so that equal formats end up with
// equal words. It reports no failure: a swizzle that has no matching order still produces a
// result, so support must be checked separately with cobj_surface_format_is_supported.
extern "C" void cobj_surface_format_normalize(cobj_surface_format *f)
{
    const uint32_t encoding = cobjp_format_encoding(f);
    if (encoding > COBJ_FORMAT_ENCODING_LEGACY_V2)
        return;
    const uint32_t code = cobjp_format_code(f);
    const uint32_t keep = f->word[0] & normalize_keep_mask;
    if (cobjp_format_is_legacy_generic(f)) {
        uint32_t new_code, order;
        cobjp_generic_to_format_code(f, &new_code, &order);
        f->word[0] = keep | new_code << COBJ_FORMAT_W0_CODE_SHIFT | order;
    } else {
        // The row depends on the legacy encoding and code, so it is fetched before word 0 is
        // rewritten, and the encoding field is switched last.
        const cobjp_format_desc *row = cobjp_format_get_row(f);
        const bool yuv = (row->flags & COBJP_FORMAT_YUV) != 0;
        if (yuv && encoding == COBJ_FORMAT_ENCODING_LEGACY_V2) {
            normalize_legacy_v2_yuv(f, code);
        } else if (yuv) {
            normalize_legacy_v1_yuv(f, code);
        } else {
            uint32_t order;
            cobjp_swizzle_to_rgb_order(f->word[0] & COBJ_FORMAT_W0_CHANNELS_MASK, code, &order);
            f->word[0] = keep | code << COBJ_FORMAT_W0_CODE_SHIFT | order;
        }
    }
    set_encoding(f, COBJ_FORMAT_ENCODING_CURRENT);
}

// Normalises copies, so the arguments stay untouched and a legacy format can equal a current one.
// All bits of both words count, including ordering and sRGB.
extern "C" bool cobj_surface_format_compare(const cobj_surface_format *a, const cobj_surface_format *b)
{
    cobj_surface_format na = *a, nb = *b;
    cobj_surface_format_normalize(&na);
    cobj_surface_format_normalize(&nb);
    return na.word[0] == nb.word[0] && na.word[1] == nb.word[1];
}

extern "C" bool cobj_surface_format_compare_ignoring_texel_ordering(const cobj_surface_format *a,
                                                                     const cobj_surface_format *b)
{
    cobj_surface_format na = *a, nb = *b;
    cobj_surface_format_normalize(&na);
    cobj_surface_format_normalize(&nb);
    // Both sides receive the same ordering after normalisation, so that field can no longer decide
    // the result; which value is used does not matter.
    const uint32_t forced = GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED << COBJ_FORMAT_W0_ORDERING_SHIFT;
    na.word[0] = (na.word[0] & ~COBJ_FORMAT_W0_ORDERING_MASK) | forced;
    nb.word[0] = (nb.word[0] & ~COBJ_FORMAT_W0_ORDERING_MASK) | forced;
    return na.word[0] == nb.word[0] && na.word[1] == nb.word[1];
}

extern "C" bool cobj_surface_format_compare_ignoring_swizzle(const cobj_surface_format *a, const cobj_surface_format *b)
{
    // Both sides are normalised first, so that legacy and current forms of one format compare
    // equal; for current formats this is the same as comparing the words as passed.
    const uint32_t all_zero = 0x924u; // four selectors of constant 0
    cobj_surface_format na = *a, nb = *b;
    cobj_surface_format_normalize(&na);
    cobj_surface_format_normalize(&nb);
    // The whole channel field is replaced on both sides. In a YUV format these low bits hold YUV
    // fields, so differences there are ignored as well.
    na.word[0] = (na.word[0] & ~COBJ_FORMAT_W0_CHANNELS_MASK) | all_zero;
    nb.word[0] = (nb.word[0] & ~COBJ_FORMAT_W0_CHANNELS_MASK) | all_zero;
    return na.word[0] == nb.word[0] && na.word[1] == nb.word[1];
}

namespace {

// Any other ordering makes a format unsupported, whatever its code.
bool ordering_has_plane0(uint32_t ordering)
{
    return ordering == GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED || ordering == GPU_TEXEL_ORDERING_LINEAR ||
           ordering == GPU_TEXEL_ORDERING_ZFBC;
}

bool generic_is_supported(const cobj_surface_format *f)
{
    const uint32_t size = generic_size(f);
    const uint32_t count = generic_count(f);
    const uint32_t usage = generic_usage(f);
    // The valid usages depend on the size: 5-7 for floating point, 3-6 otherwise.
    if (size == 7 ? usage < 5 : (usage < 3 || usage > 6))
        return false;
    // 1-bit and 64-bit components never; 2-bit ones need four components, 4-bit ones two or four.
    if (size == 0 || size == 6 || (size == 1 && count != 4) || (size == 2 && count != 2 && count != 4))
        return false;
    uint32_t code, order;
    if (!cobjp_generic_to_format_code(f, &code, &order))
        return false;
    if (!cobjp_format_is_zfbc(f))
        return true;
    // ZFBC is accepted for 8-bit components, for four 4-bit components and for the D16 and D32
    // depth forms. A 16-bit single-component format without the depth marker is therefore refused
    // under ZFBC, though supported otherwise.
    const bool depth = has_depth_marker(f) && count == 1 && usage == 5 && (size == 4 || size == 7);
    return size == 3 || (size == 2 && count == 4) || depth;
}

// Checks the YUV fields in the low bits of word 0 against each other and against the row. It does
// not apply to encoding-0 formats, whose low bits are a swizzle.
bool yuv_fields_are_supported(const cobj_surface_format *f, const cobjp_format_desc *row)
{
    const uint32_t w0 = f->word[0];
    const uint32_t code = cobjp_format_code(f);
    const uint32_t order = w0 & COBJ_FORMAT_W0_YUV_ORDER_MASK;
    const bool swap = (w0 & COBJ_FORMAT_W0_YUV_SWAP) != 0;
    const uint32_t siting = (w0 & COBJ_FORMAT_W0_YUV_SITING_MASK) >> COBJ_FORMAT_W0_YUV_SITING_SHIFT;
    const uint32_t mode = (w0 & COBJ_FORMAT_W0_YUV_MODE_MASK) >> COBJ_FORMAT_W0_YUV_MODE_SHIFT;

    if (order > GPU_YUV_COMPONENT_ORDER_VYUA)
        return false;
    if (swap && (code == GPU_FORMAT_Y8U8V8 || code == GPU_FORMAT_Y16U16V16))
        return false;
    // Siting depends on the chroma subsampling. Formats with several planes take it from plane 1,
    // where the chroma lies; the others use the clump size of the row itself.
    uint32_t chroma_width = row->clump_width, chroma_height = row->clump_height;
    if (row->num_planes > 1) {
        if (const cobjp_plane_desc *chroma = cobjp_surface_format_get_plane_desc(f, 1)) {
            chroma_width = chroma->clump_width;
            chroma_height = chroma->clump_height;
        }
    }
    // With a clump width of 1 only co-sited chroma is accepted. With height 1, centring in Y and
    // replication are allowed too, while a 2 by 2 clump puts no limit on siting.
    if (siting != GPU_YUV_CHROMA_SITING_CO_SITED && chroma_width == 1)
        return false;
    if (chroma_height == 1 && siting != GPU_YUV_CHROMA_SITING_CO_SITED && siting != GPU_YUV_CHROMA_SITING_CENTER_Y &&
        siting != GPU_YUV_CHROMA_SITING_REPLICATED)
        return false;
    // The sRGB variant of BT.601 is valid only with the sRGB bit set, the same pairing
    // normalize_legacy_v1_yuv produces.
    if (mode != GPU_YUV_CONVERSION_MODE_NONE && mode != GPU_YUV_CONVERSION_MODE_BT601 &&
        mode != GPU_YUV_CONVERSION_MODE_BT709 && mode != GPU_YUV_CONVERSION_MODE_BT2020 &&
        !(mode == GPU_YUV_CONVERSION_MODE_BT601_SRGB && (w0 & COBJ_FORMAT_W0_SRGB)))
        return false;
    // With chroma in planes of its own, only the two orders up to YVUA remain, which differ in the
    // sequence of U and V, and swapping is not allowed.
    if (row->num_planes > 1 && (swap || order > GPU_YUV_COMPONENT_ORDER_YVUA))
        return false;
    return true;
}

} // namespace

extern "C" bool cobj_surface_format_is_supported(const cobj_surface_format *f)
{
    const uint32_t encoding = cobjp_format_encoding(f);
    if (!ordering_has_plane0(cobjp_format_ordering(f)) || encoding > COBJ_FORMAT_ENCODING_CURRENT)
        return false;
    // Generic formats must branch off before the row lookup, as their codes have no row of their
    // own.
    if (cobjp_format_is_legacy_generic(f))
        return generic_is_supported(f);

    const cobjp_format_desc *row = cobjp_format_get_row(f);
    if (!(row->flags & COBJP_FORMAT_VALID))
        return false;
    const uint32_t swizzle = f->word[0] & COBJ_FORMAT_W0_CHANNELS_MASK;
    uint32_t order;
    if (row->flags & COBJP_FORMAT_YUV) {
        if (encoding == COBJ_FORMAT_ENCODING_LEGACY_V1) {
            // Only the validity of the swizzle matters here, so passing false for chroma_first
            // makes no difference. Encoding-0 formats with more than one plane are refused.
            if (!cobjp_swizzle_to_yuv_order(swizzle, false, &order) || row->num_planes > 1)
                return false;
        } else if (!yuv_fields_are_supported(f, row)) {
            return false;
        }
    } else if (encoding != COBJ_FORMAT_ENCODING_CURRENT) {
        if (!cobjp_swizzle_to_rgb_order(swizzle, cobjp_format_code(f), &order))
            return false;
    }
    // ZFBC is tested last because it narrows an otherwise valid format: the row must also be
    // marked as capable of it.
    if (cobjp_format_is_zfbc(f))
        return (row->flags & COBJP_FORMAT_ZFBC_CAPABLE) != 0;
    return true;
}

// ZFBC counts as compressed for every format, generic ones included; otherwise only
// block-compressed rows do.
extern "C" bool cobj_surface_format_is_compressed(const cobj_surface_format *f)
{
    if (cobjp_format_is_zfbc(f))
        return true;
    return !cobjp_format_is_legacy_generic(f) && (cobjp_format_get_row(f)->flags & COBJP_FORMAT_BLOCK_COMPRESSED);
}

extern "C" bool cobj_surface_format_is_astc(const cobj_surface_format *f)
{
    return !cobjp_format_is_legacy_generic(f) &&
           (cobjp_format_get_row(f)->flags & (COBJP_FORMAT_ASTC_2D | COBJP_FORMAT_ASTC_3D));
}

extern "C" bool cobj_surface_format_is_constant(const cobj_surface_format *f)
{
    return cobjp_format_code(f) == GPU_FORMAT_CONSTANT;
}

// True for any format whose row is flagged as YUV, whatever its number of planes. Use
// cobj_surface_format_get_num_planes for the actual count.
extern "C" bool cobj_surface_format_is_planar(const cobj_surface_format *f)
{
    return !cobjp_format_is_legacy_generic(f) && (cobjp_format_get_row(f)->flags & COBJP_FORMAT_YUV);
}

// ZFBC always reports two planes, so it is tested before the row, which describes only the
// uncompressed layout.
extern "C" uint32_t cobj_surface_format_get_num_planes(const cobj_surface_format *f)
{
    if (cobjp_format_is_zfbc(f))
        return 2;
    if (cobjp_format_is_legacy_generic(f))
        return 1;
    return cobjp_format_get_row(f)->num_planes;
}

extern "C" uint32_t cobj_surface_format_get_num_components(const cobj_surface_format *f)
{
    if (cobjp_format_is_legacy_generic(f))
        return generic_count(f);
    return cobjp_format_get_row(f)->num_components;
}

extern "C" uint32_t cobj_surface_format_get_multisampling_layout_x(const cobj_surface_format *f)
{
    return multisample_layouts[(f->word[1] & COBJ_FORMAT_W1_MULTISAMPLE_MASK) >> COBJ_FORMAT_W1_MULTISAMPLE_SHIFT][0];
}

extern "C" uint32_t cobj_surface_format_get_multisampling_layout_y(const cobj_surface_format *f)
{
    return multisample_layouts[(f->word[1] & COBJ_FORMAT_W1_MULTISAMPLE_MASK) >> COBJ_FORMAT_W1_MULTISAMPLE_SHIFT][1];
}

// Answers only for encoding-0 YUV formats that read Y from component 0 and alpha from none of the
// first three. *swap is written only on success: green 1 and blue 2 mean no swap, green 2 and blue
// 1 mean swap.
extern "C" drv_status cobj_surface_format_needs_yuv_red_blue_swap(const cobj_surface_format *f, bool *swap)
{
    if (cobjp_format_encoding(f) != COBJ_FORMAT_ENCODING_LEGACY_V1 || !cobj_surface_format_is_planar(f))
        return DRV_STATUS_FAILED;
    const uint32_t swizzle = f->word[0] & COBJ_FORMAT_W0_CHANNELS_MASK;
    if (selector(swizzle, 0) != 0 || selector(swizzle, 3) < 3)
        return DRV_STATUS_FAILED;
    const uint32_t green = selector(swizzle, 1), blue = selector(swizzle, 2);
    if (green == 1 && blue == 2) {
        *swap = false;
        return DRV_STATUS_OK;
    }
    if (green == 2 && blue == 1) {
        *swap = true;
        return DRV_STATUS_OK;
    }
    return DRV_STATUS_FAILED;
}

extern "C" drv_status cobj_surface_format_get_yuv_coeffs(const cobj_surface_format *f,
                                                         cobj_surface_format_yuv_coeffs *coeffs)
{
    bool swap = false;
    const drv_status status = cobj_surface_format_needs_yuv_red_blue_swap(f, &swap);
    if (status != DRV_STATUS_OK)
        return status;
    const uint32_t full = (f->word[1] & COBJ_FORMAT_W1_LEGACY_YUV_FULL_RANGE) ? 1 : 0;
    const uint32_t bt709 = (f->word[1] & COBJ_FORMAT_W1_LEGACY_YUV_BT709) ? 1 : 0;
    *coeffs = cobjp_yuv_coeff_records[full * 4 + (swap ? 2 : 0) + bt709];
    return DRV_STATUS_OK;
}

// Gives for each of red, green, blue and alpha the component it reads, or 4 for constant 0 and 5
// for constant 1. Unlike remap_swizzle it accepts the invalid selectors 6 and 7 and treats them as
// constant 0.
void cobjp_surface_format_map_components(const cobj_surface_format *f, uint32_t sources[4])
{
    const uint32_t encoding = cobjp_format_encoding(f);
    const uint32_t code = cobjp_format_code(f);
    const uint32_t channels = f->word[0] & COBJ_FORMAT_W0_CHANNELS_MASK;
    const bool yuv = cobj_surface_format_is_planar(f);
    // Legacy formats select through their swizzle, except the encoding-1 YUV codes, whose low bits
    // are YUV fields; current YUV formats and GPU_FORMAT_SNAP4_V read components 0-3 in turn.
    const bool swizzled = encoding != COBJ_FORMAT_ENCODING_CURRENT && !(yuv && encoding != COBJ_FORMAT_ENCODING_LEGACY_V1);
    for (uint32_t c = 0; c < 4; ++c) {
        if (swizzled)
            sources[c] = selector(channels, c) > 5 ? 4 : selector(channels, c);
        else if (yuv || code == GPU_FORMAT_SNAP4_V)
            sources[c] = c;
        else
            sources[c] = cobjp_rgb_order_indices(channels & COBJ_FORMAT_W0_RGB_ORDER_MASK)[c];
    }
}

// Describes where each channel lies in memory as a word index, a shift and a width. The memset
// matters: channels that are constant, and those of compressed formats, get only a type and leave
// the remaining fields at 0.
extern "C" void cobj_surface_format_get_pixel_info(const cobj_surface_format *f, cobj_surface_format_pixel_info *info)
{
    std::memset(info, 0, sizeof *info);
    cobjp_format_desc desc;
    cobjp_format_get_desc(f, &desc);
    const uint32_t count = desc.num_components;
    const bool compressed = cobj_surface_format_is_compressed(f);
    const bool constant = cobj_surface_format_is_constant(f);

    // Components lie from bit 0 upward in component order.
    uint32_t offset[4] = {0};
    // Fraction bits take up space as well, so they count towards the offset. Components of 5, 6
    // and 5 bits start at 0, 5 and 11.
    for (uint32_t c = 1; c < 4; ++c)
        offset[c] = offset[c - 1] + desc.component[c - 1].bits + desc.component[c - 1].fraction_bits;

    if ((desc.flags & COBJP_FORMAT_VALID) && !compressed && !constant) {
        // Aligned components get one word each, sized by the first component. Other formats use a
        // single word up to 32 bits per clump and 32-bit words beyond that, so 64 bits make two
        // words.
        if (desc.flags & COBJP_FORMAT_COMPONENT_ALIGNED) {
            info->num_words = static_cast<uint8_t>(count);
            info->word_width_log2 = static_cast<uint8_t>(
                floor_log2(desc.component[0].bits + desc.component[0].fraction_bits));
        } else if (desc.clump_bits <= 32) {
            info->num_words = 1;
            info->word_width_log2 = static_cast<uint8_t>(floor_log2(desc.clump_bits));
        } else {
            info->num_words = static_cast<uint8_t>(desc.clump_bits / 32);
            info->word_width_log2 = 5;
        }
    }
    // Splits a bit offset into word and shift: with 32-bit words the mask is 31, and offset 40
    // becomes word 1, shift 8. When no words were set the width is 0 and so is the mask.
    const uint32_t word_mask = (1u << info->word_width_log2) - 1;

    uint32_t sources[4];
    cobjp_surface_format_map_components(f, sources);

    for (uint32_t c = 0; c < 4; ++c) {
        cobj_surface_format_channel_info &channel = info->channel[c];
        const uint32_t source = sources[c];
        // Constant 1 has to be tested before the range check, which would otherwise turn source 5
        // into constant 0.
        if (source == 5) {
            channel.type = COBJP_COMPONENT_CONSTANT_1;
            continue;
        }
        if (source >= count || source == 4) {
            channel.type = COBJP_COMPONENT_CONSTANT_0;
            continue;
        }
        // Reversed rows store the components in the opposite sequence: with four of them, source 0
        // is stored component 3. Type, width and offset below must all use this stored index.
        const uint32_t component = (desc.flags & COBJP_FORMAT_REVERSED) ? count - 1 - source : source;
        const uint32_t type = cobjp_surface_format_component_type(f, component);
        if (type == COBJP_COMPONENT_NONE) {
            channel.type = COBJP_COMPONENT_CONSTANT_0;
            continue;
        }
        channel.type = type;
        // Compressed texels have no fixed bit position per channel, so only the type is reported.
        if (compressed)
            continue;
        channel.width = static_cast<uint8_t>(desc.component[component].bits + desc.component[component].fraction_bits);
        channel.fraction_bits = desc.component[component].fraction_bits;
        channel.word = static_cast<uint8_t>(offset[component] >> info->word_width_log2);
        channel.shift = static_cast<uint8_t>(offset[component] & word_mask);
    }
}

// Replaces a combined depth-stencil format by the one that exposes just its depth. Generic codes
// are packed fields, not format numbers, so they are turned away before the switch. On failure the
// format is unchanged.
extern "C" drv_status cobj_surface_format_regularize_depth(cobj_surface_format *f)
{
    if (cobjp_format_is_legacy_generic(f) || cobjp_format_encoding(f) > COBJ_FORMAT_ENCODING_CURRENT)
        return DRV_STATUS_FAILED;
    switch (cobjp_format_code(f)) {
    case GPU_FORMAT_D32S8X24_FLOAT:
        return rewrite_to_current(f, GPU_FORMAT_D32X32) ? DRV_STATUS_OK : DRV_STATUS_FAILED;
    case GPU_FORMAT_X24S8D32_FLOAT:
        return rewrite_to_current(f, GPU_FORMAT_X32D32) ? DRV_STATUS_OK : DRV_STATUS_FAILED;
    default:
        return DRV_STATUS_FAILED;
    }
}

// The stencil counterpart of cobj_surface_format_regularize_depth, for the two 24-bit depth
// formats; the position of the stencil within the texel decides which code replaces the old one.
extern "C" drv_status cobj_surface_format_regularize_stencil(cobj_surface_format *f)
{
    if (cobjp_format_is_legacy_generic(f) || cobjp_format_encoding(f) > COBJ_FORMAT_ENCODING_CURRENT)
        return DRV_STATUS_FAILED;
    switch (cobjp_format_code(f)) {
    case GPU_FORMAT_D24S8_UNORM:
        return rewrite_to_current(f, GPU_FORMAT_X24S8) ? DRV_STATUS_OK : DRV_STATUS_FAILED;
    case GPU_FORMAT_S8D24_UNORM:
        return rewrite_to_current(f, GPU_FORMAT_S8X24) ? DRV_STATUS_OK : DRV_STATUS_FAILED;
    default:
        return DRV_STATUS_FAILED;
    }
}

// Reinterprets a 24-bit depth-stencil texel as four 8-bit components. The old swizzle or order is
// discarded and a fixed one set, chosen by which end of the texel holds the stencil.
extern "C" drv_status cobj_surface_format_regularize_depth24_readback(cobj_surface_format *f)
{
    if (cobjp_format_is_legacy_generic(f) || cobjp_format_encoding(f) > COBJ_FORMAT_ENCODING_CURRENT)
        return DRV_STATUS_FAILED;
    uint32_t order;
    switch (cobjp_format_code(f)) {
    case GPU_FORMAT_D24S8_UNORM:
        order = GPU_RGB_COMPONENT_ORDER_RGBA;
        break;
    case GPU_FORMAT_S8D24_UNORM:
        order = GPU_RGB_COMPONENT_ORDER_ARGB;
        break;
    default:
        return DRV_STATUS_FAILED;
    }
    f->word[0] = (f->word[0] & 0xfff00000u) | uint32_t{GPU_FORMAT_R8G8B8A8_UNORM} << COBJ_FORMAT_W0_CODE_SHIFT | order;
    set_encoding(f, COBJ_FORMAT_ENCODING_CURRENT);
    return DRV_STATUS_OK;
}

// Re-labels a fractional RGB format as a full-range YUV one, with red, green and blue taking the
// places of Y, U and V. Unlike the other rewrites it leaves the format in encoding LEGACY_V2, not
// the current one.
extern "C" drv_status cobj_surface_format_fractional_rgb_as_yuv(cobj_surface_format *f)
{
    const uint32_t encoding = cobjp_format_encoding(f);
    if (encoding > COBJ_FORMAT_ENCODING_CURRENT)
        return DRV_STATUS_FAILED;
    uint32_t new_code;
    switch (cobjp_format_code(f)) {
    case GPU_FORMAT_R5G5B5A1_AU:
    case GPU_FORMAT_R5G5B5A1_PU:
    case GPU_FORMAT_R5G6B5_AU:
    case GPU_FORMAT_R5G6B5_PU:
    case GPU_FORMAT_R8G8B8A2_AU:
    case GPU_FORMAT_R8G8B8A2_PU:
        new_code = GPU_FORMAT_Y10U10V10A2;
        break;
    case GPU_FORMAT_R4G4B4A4_AU:
    case GPU_FORMAT_R4G4B4A4_PU:
        new_code = GPU_FORMAT_Y8U8V8A8;
        break;
    default:
        return DRV_STATUS_FAILED;
    }
    uint32_t order;
    if (encoding == COBJ_FORMAT_ENCODING_CURRENT) {
        // Orders with a constant 1 in place of alpha share the result of their alpha counterpart.
        // BGRA becomes VUYA, since blue stands for V and red for Y; orders not listed are refused.
        switch (f->word[0] & COBJ_FORMAT_W0_RGB_ORDER_MASK) {
        case GPU_RGB_COMPONENT_ORDER_RGBA:
        case GPU_RGB_COMPONENT_ORDER_RGB1:
            order = GPU_YUV_COMPONENT_ORDER_YUVA;
            break;
        case GPU_RGB_COMPONENT_ORDER_GRBA:
        case GPU_RGB_COMPONENT_ORDER_GRB1:
            order = GPU_YUV_COMPONENT_ORDER_UYVA;
            break;
        case GPU_RGB_COMPONENT_ORDER_BGRA:
        case GPU_RGB_COMPONENT_ORDER_BGR1:
            order = GPU_YUV_COMPONENT_ORDER_VUYA;
            break;
        default:
            return DRV_STATUS_FAILED;
        }
    } else if (!cobjp_swizzle_to_yuv_order(f->word[0] & COBJ_FORMAT_W0_CHANNELS_MASK, false, &order)) {
        return DRV_STATUS_FAILED;
    }
    // The sRGB bit is cleared together with the code and channel bits, so it does not carry over
    // to the YUV format. By now nothing can fail, so the words are never left half written.
    const uint32_t cleared = COBJ_FORMAT_W0_CHANNELS_MASK | COBJ_FORMAT_W0_CODE_MASK | COBJ_FORMAT_W0_SRGB;
    f->word[0] = (f->word[0] & ~cleared) | new_code << COBJ_FORMAT_W0_CODE_SHIFT | COBJ_FORMAT_W0_YUV_RANGE_FULL | order;
    set_encoding(f, COBJ_FORMAT_ENCODING_LEGACY_V2);
    return DRV_STATUS_OK;
}

// Callers pick a rewrite by position, so entries must keep their places. Each one returns
// DRV_STATUS_FAILED and leaves the format alone when it does not apply.
const cobjp_surface_format_rewrite_fn cobjp_surface_format_rewrites[COBJP_SURFACE_FORMAT_REWRITE_COUNT] = {
    cobj_surface_format_regularize_depth,
    cobj_surface_format_regularize_stencil,
    cobj_surface_format_regularize_depth24_readback,
    cobj_surface_format_fractional_rgb_as_yuv,
};
