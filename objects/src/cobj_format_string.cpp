// The text form of a surface format.
#include "cobjp_format.h"

#include "cutils_cstr.h"

#include <cstdarg>

namespace {

// A bounded output cursor: appends while there is room, and counts what the whole text needs.
struct string_cursor {
    // Next byte to write. After an append it rests on the terminating byte, so the next append
    // overwrites that byte and the pieces join up.
    char *position;
    // Bytes left from position onwards, the terminating byte included. It is 0 only when the
    // caller passed a size of 0, because an append never takes it below 1.
    size_t space;
    // Length of the full text without its terminating byte. It keeps growing after the buffer is
    // full.
    size_t needed;
};

__attribute__((format(printf, 2, 3))) void cobjp_string_append(string_cursor *cursor, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int32_t length = cutils_cstr_vsnprintf(cursor->position, cursor->space, format, args);
    va_end(args);
    // A failed conversion leaves the cursor unchanged, so later pieces still follow the earlier
    // text.
    if (length < 0)
        return;
    cursor->needed += static_cast<size_t>(length);
    // The length is already counted, and space - 1 below would wrap around for 0.
    if (cursor->space == 0)
        return;
    // When the text does not fit, stay on the terminating byte with one byte of space.
    const size_t advance = static_cast<size_t>(length) < cursor->space ? static_cast<size_t>(length) : cursor->space - 1;
    // With 8 bytes of space and 10 characters, advance is 7 and space becomes 1; later appends
    // then advance by 0 whatever their length.
    cursor->position += advance;
    cursor->space -= advance;
}

// The token lookups return nullptr for values without a name, which %s must not receive. The
// separators around an empty token still appear.
const char *or_empty(const char *token)
{
    return token != nullptr ? token : "";
}

// Every branch ends its text with a comma, so append_format can follow directly. A YUV code of the
// LEGACY_V1 encoding falls through to the swizzle branch.
void append_channels(string_cursor *out, const cobj_surface_format *f)
{
    const uint32_t w0 = f->word[0];
    const uint32_t encoding = cobjp_format_encoding(f);
    if (cobjp_format_code_is_yuv(cobjp_format_code(f)) && encoding != COBJ_FORMAT_ENCODING_LEGACY_V1) {
        cobjp_string_append(out, "%s,%s,%s,%s,%s,", or_empty(cobjp_yuv_order_token(w0 & COBJ_FORMAT_W0_YUV_ORDER_MASK)),
                            (w0 & COBJ_FORMAT_W0_YUV_SWAP) ? "GPU_YUV_COMPONENT_SWAP_SWAP" : "GPU_YUV_COMPONENT_SWAP_NO_SWAP",
                            or_empty(cobjp_yuv_mode_token((w0 & COBJ_FORMAT_W0_YUV_MODE_MASK) >> COBJ_FORMAT_W0_YUV_MODE_SHIFT)),
                            or_empty(cobjp_yuv_siting_token((w0 & COBJ_FORMAT_W0_YUV_SITING_MASK) >> COBJ_FORMAT_W0_YUV_SITING_SHIFT)),
                            (w0 & COBJ_FORMAT_W0_YUV_RANGE_FULL) ? "GPU_YUV_VALUE_RANGE_FULL" : "GPU_YUV_VALUE_RANGE_NARROW");
    } else if (encoding >= COBJ_FORMAT_ENCODING_CURRENT) {
        cobjp_string_append(out, "%s,", or_empty(cobjp_rgb_order_token(w0 & COBJ_FORMAT_W0_RGB_ORDER_MASK)));
    } else {
        static const char *const selectors[8] = {"in[0]", "in[1]", "in[2]", "in[3]", "0", "1", "?", "?"};
        // Four 3-bit selectors sit in bits 0 to 11, lowest first: 0x688 prints as
        // in[0],in[1],in[2],in[3].
        cobjp_string_append(out, "swizzle {%s,%s,%s,%s},", selectors[w0 & 7], selectors[(w0 >> 3) & 7],
                            selectors[(w0 >> 6) & 7], selectors[(w0 >> 9) & 7]);
    }
}

void append_format(string_cursor *out, const cobj_surface_format *f)
{
    static const char *const integer_usages[8] = {
        "", "", "", "GPU_INTEGER_USAGE_SZNORM", "GPU_INTEGER_USAGE_UINT", "GPU_INTEGER_USAGE_UNORM", "GPU_INTEGER_USAGE_SINT", "",
    };
    static const char *const float_usages[8] = {
        "", "", "", "", "", "GPU_FLOAT_USAGE_FP32", "GPU_FLOAT_USAGE_FP16", "GPU_FLOAT_USAGE_FP32_RTZ",
    };
    const uint32_t code = cobjp_format_code(f);
    const uint32_t encoding = cobjp_format_encoding(f);
    // Tested first, because code 0 would otherwise be printed through a token or as
    // OLD_RGB_FORMAT_0.
    if (code == 0) {
        cobjp_string_append(out, "zero");
    } else if (cobjp_format_code_is_yuv(code) && encoding == COBJ_FORMAT_ENCODING_LEGACY_V2) {
        cobjp_string_append(out, "OLD_YUV_FORMAT_V2_%u", code);
    } else if (cobjp_format_code_is_yuv(code) && encoding == COBJ_FORMAT_ENCODING_LEGACY_V1) {
        cobjp_string_append(out, "OLD_YUV_FORMAT_V1_%u", code);
    } else if (encoding >= COBJ_FORMAT_ENCODING_CURRENT) {
        cobjp_string_append(out, "%s", or_empty(cobjp_format_code_token(code)));
    } else if (code < 96 || code >= 224) {
        cobjp_string_append(out, "OLD_RGB_FORMAT_%u", code);
    } else {
        // Only codes 96 to 223 get here, so usage is 3 to 6. Code 187 splits into size 3, count 4
        // and usage 5, printed as "4 components,GPU_INTEGER_USAGE_UNORM,8 bits".
        const uint32_t size = code & 7;
        const uint32_t count = ((code >> 3) & 3) + 1;
        const uint32_t usage = (code >> 5) & 7;
        cobjp_string_append(out, "%u component%s,", count, count > 1 ? "s" : "");
        if (size != 7)
            cobjp_string_append(out, "%s,%u bit%s", integer_usages[usage], 1u << size, size != 0 ? "s" : "");
        else
            cobjp_string_append(out, "%s", float_usages[usage]);
    }
}

} // namespace

// Returns the full length without the terminating byte, so a result of size or more means the text
// was cut. A size of 0 only measures. The pieces must be appended in this order, since each relies
// on the commas of its neighbours.
extern "C" size_t cobj_surface_format_to_string(const cobj_surface_format *f, char *buffer, size_t size)
{
    string_cursor out = {buffer, size, 0};
    const uint32_t w0 = f->word[0];
    append_channels(&out, f);
    append_format(&out, f);
    // Used only to choose between "sample" and "samples"; the printed counts come from the two
    // getters.
    const uint32_t layout = (f->word[1] & COBJ_FORMAT_W1_MULTISAMPLE_MASK) >> COBJ_FORMAT_W1_MULTISAMPLE_SHIFT;
    cobjp_string_append(&out, ",%s,%ux%u sample%s,%s", (w0 & COBJ_FORMAT_W0_SRGB) ? "GPU_SRGB_ENABLE_SRGB" : "GPU_SRGB_ENABLE_LINEAR",
                        cobj_surface_format_get_multisampling_layout_x(f), cobj_surface_format_get_multisampling_layout_y(f),
                        layout != 0 ? "s" : "", or_empty(cobjp_texel_ordering_token(cobjp_format_ordering(f))));
    if (cobjp_format_is_zfbc(f))
        cobjp_string_append(&out, "%s%s%s%s", (w0 & COBJ_FORMAT_W0_ZFBC_SPARSE) ? ",sparse" : "",
                            (w0 & COBJ_FORMAT_W0_ZFBC_YUV_TRANSFORM) ? ",YUV transform" : "",
                            (w0 & COBJ_FORMAT_W0_ZFBC_SPLIT_BLOCK) ? ",split block" : "",
                            (w0 & COBJ_FORMAT_W0_ZFBC_WIDE_BLOCK) ? ",wide block" : "");
    return out.needed;
}
