/*
 * The pixel converter: moves a region from one pixel array to another, through the fixed kernels when they
 * apply, by plain byte copies when the formats agree, and otherwise through a general conversion that reads four
 * raw channels per pixel, converts each by the pair of channel types and writes them again.
 */
#include "cobjp_pixel.h"
#include "cobjp_pixel_codec.h"

#include "cobj_layout.h"
#include "cobjp_format.h"
#include "gpu_float.h"

#include <cmath>
#include <cstring>

namespace {

using u128 = unsigned __int128;

/* Every conversion kind, for the switches that turn a kind into its specialised code. */
#define COBJP_CONVERSION_KINDS(X)                                                                                  \
    X(COBJP_CONVERT_COPY)                                                                                          \
    X(COBJP_CONVERT_ZERO)                                                                                          \
    X(COBJP_CONVERT_ONE)                                                                                           \
    X(COBJP_CONVERT_UINT_CLAMP)                                                                                    \
    X(COBJP_CONVERT_SINT_SATURATE)                                                                                 \
    X(COBJP_CONVERT_SNORM_RESCALE)                                                                                 \
    X(COBJP_CONVERT_RESCALE)                                                                                       \
    X(COBJP_CONVERT_AU_RESCALE)                                                                                    \
    X(COBJP_CONVERT_NORM_TO_FLOAT)                                                                                 \
    X(COBJP_CONVERT_FLOAT_TO_NORM)                                                                                 \
    X(COBJP_CONVERT_FLOAT_TO_FLOAT)

// Shifting a 32-bit one by 32 is undefined, so full width is handled apart. Width 0 gives an empty
// mask.
uint32_t width_mask(uint32_t width)
{
    return width >= 32 ? 0xffffffffu : (1u << width) - 1;
}

// Number of bits needed to write the value: 255 gives 8 and 256 gives 9. Zero is separate because
// __builtin_clzll is undefined for it.
uint32_t bit_length(uint64_t v)
{
    return v == 0 ? 0 : 64 - static_cast<uint32_t>(__builtin_clzll(v));
}

// These are the widths that widen_float and narrow_float handle. Those two pass other widths
// through as 32-bit floats, so cobjp_channel_conversion_init has to refuse them first.
bool is_float_width(uint32_t width)
{
    return width == 10 || width == 11 || width == 16 || width == 32;
}

/* The largest value of a normalised channel: unorm 2^w - 1, snorm 2^(w-1) - 1, AU 2^w - 2^f. 0 for the others. */
uint32_t normalised_max(const cobj_surface_format_channel_info &c)
{
    switch (c.type) {
    case COBJP_COMPONENT_UNORM:
        return width_mask(c.width);
    case COBJP_COMPONENT_SNORM:
        // A signed channel of one bit has no positive value, so it has no maximum and is reported
        // as 0.
        return c.width >= 2 ? width_mask(c.width - 1) : 0;
    case COBJP_COMPONENT_AU_FRACTION:
        // With 16 bits of which 8 are fraction, one is 65535 - 255 = 65280, so raw values up to
        // 65535 reach past one. The test rejects a fraction that fills the channel.
        return c.fraction_bits < c.width ? width_mask(c.width) - width_mask(c.fraction_bits) : 0;
    default:
        return 0;
    }
}

/* The value that means one in a destination channel; false for types without one. */
bool one_of(const cobj_surface_format_channel_info &c, uint32_t *one)
{
    switch (c.type) {
    case COBJP_COMPONENT_UNORM:
    case COBJP_COMPONENT_SNORM:
        *one = normalised_max(c);
        return *one != 0;
    case COBJP_COMPONENT_UINT:
    case COBJP_COMPONENT_SINT:
        *one = 1;
        return true;
    case COBJP_COMPONENT_AU_FRACTION:
    case COBJP_COMPONENT_PU_FRACTION:
        *one = c.fraction_bits < c.width ? width_mask(c.width) - width_mask(c.fraction_bits) : 0;
        return *one != 0;
    case COBJP_COMPONENT_FLOAT:
        // Bit patterns of 1.0. The 10- and 11-bit floats have a 5-bit exponent biased by 15 above
        // 5 or 6 mantissa bits: 15 << 5 = 480 and 15 << 6 = 960.
        switch (c.width) {
        case 10: *one = 480; return true;
        case 11: *one = 960; return true;
        case 16: *one = 0x3c00; return true;
        case 32: *one = 0x3f800000; return true;
        default: return false;
        }
    default:
        return false;
    }
}

// Copying the bytes keeps the exact pattern, NaN payloads included, without reading a float
// through an integer pointer, which the aliasing rules forbid.
uint32_t float_to_bits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

float bits_to_float(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The narrow formats all fit the 16-bit temporary whose address the helpers take. A 32-bit value
// leaves by the default case and must not be read from that temporary, which holds only its low
// half.
uint32_t widen_float(uint32_t value, uint32_t width)
{
    uint16_t small = static_cast<uint16_t>(value);
    switch (width) {
    case 10: return gpu_float5_5_to_1_8_23(&small);
    case 11: return gpu_float5_6_to_1_8_23(&small);
    case 16: return gpu_float1_5_10_to_1_8_23(&small);
    default: return value;
    }
}

uint32_t narrow_float(uint32_t bits, uint32_t width)
{
    switch (width) {
    case 10: return gpu_float1_8_23_to_5_5(&bits);
    case 11: return gpu_float1_8_23_to_5_6(&bits);
    case 16: return gpu_float1_8_23_to_1_5_10(&bits);
    default: return bits;
    }
}

/* floor(x * D / S), or for the AU rule floor(x * D / S + 1/2) clamped to D, as (x * m (+ 2^(k-1))) >> k with the
 * multiplier and shift of set_rescale, exact for every x <= S; larger x (AU sources) only clamp. */
/* How wide a rescale's product gets, for loops specialised to the narrowest: within 32 bits, within 64 bits, or
 * possibly wider. */
enum product_width : uint32_t { kProduct32 = 0, kProduct64, kProduct128 };

// The values rise with the width of the product, so run_shared can compare them directly to find
// the widest.
product_width product_width_of(const cobjp_channel_conversion &c)
{
    if (c.wide_product)
        return kProduct128;
    return c.narrow_product ? kProduct32 : kProduct64;
}

// The Product argument is a promise by the caller that every product fits that width. The default
// keeps the run-time test of wide_product and so works for each conversion that set_rescale
// builds.
template <bool Round, uint32_t Product = kProduct128>
inline uint32_t rescale(const cobjp_channel_conversion &c, uint32_t x)
{
    uint64_t r;
    if (Product == kProduct32) {
        // Unsigned 32-bit arithmetic is enough because set_rescale checked the largest raw source
        // value with its rounding half. For 16 to 8 bits, 65535 * 65281 = 4278190335, still below
        // 2^32, and shifting by 24 gives 255. The shift is at least 1, so shift - 1 is valid.
        const uint32_t m = static_cast<uint32_t>(c.multiplier);
        r = (x * m + (Round ? 1u << (c.shift - 1) : 0u)) >> c.shift;
    } else if (Product == kProduct64 || !c.wide_product) {
        const uint64_t m = static_cast<uint64_t>(c.multiplier);
        r = (x * m + (Round ? 1ull << (c.shift - 1) : 0)) >> c.shift;
    } else {
        r = static_cast<uint64_t>((x * c.multiplier + (Round ? static_cast<u128>(1) << (c.shift - 1) : 0)) >> c.shift);
    }
    /* Only the AU rule can exceed the maximum: its sources reach past their one. */
    if (Round && r > c.destination_max)
        return c.destination_max;
    return static_cast<uint32_t>(r);
}

// Moves the channel's sign bit up to bit 31 and lets the signed right shift copy it down again:
// 0xff at width 8 becomes -1. The width must lie in 1 to 32, since 0 would shift by 32.
inline int32_t sign_extend(uint32_t x, uint32_t width)
{
    const uint32_t unused = 32 - width;
    return static_cast<int32_t>(x << unused) >> unused;
}

// Kind is known at compile time, so the switch folds to a single case and the loops around it
// carry no branch on the kind. Input and output are raw channel bits; signed values are held in
// the low bits of the channel's width.
template <uint32_t Kind, uint32_t Product = kProduct128>
inline uint32_t convert_as(const cobjp_channel_conversion &c, uint32_t x)
{
    switch (Kind) {
    case COBJP_CONVERT_COPY:
        return x;
    case COBJP_CONVERT_ZERO:
        return 0;
    case COBJP_CONVERT_ONE:
        return c.value;
    case COBJP_CONVERT_UINT_CLAMP:
        return x > c.destination_max ? c.destination_max : x;
    case COBJP_CONVERT_SINT_SATURATE: {
        const int64_t v = sign_extend(x, c.source_width);
        // From 16 to 8 bits the limits are 127 and -128, so 300 becomes 127 and -300 becomes -128,
        // stored as 0x80. The mask removes the sign bits above the destination width.
        const int64_t hi = static_cast<int64_t>(width_mask(c.destination_width - 1));
        const int64_t lo = -hi - 1;
        return static_cast<uint32_t>(v > hi ? hi : v < lo ? lo : v) & width_mask(c.destination_width);
    }
    case COBJP_CONVERT_SNORM_RESCALE: {
        const int32_t v = sign_extend(x, c.source_width);
        // Magnitude and sign are handled apart, which truncates toward zero on both sides. The
        // lowest code has no positive partner, so it is clamped: at width 8, -128 and -127 both
        // have magnitude 127 and mean -1. Negating in 64 bits keeps the lowest 32-bit value from
        // overflowing.
        const uint32_t magnitude = v < 0 ? (static_cast<uint32_t>(-static_cast<int64_t>(v)) > c.source_max
                                                ? c.source_max
                                                : static_cast<uint32_t>(-static_cast<int64_t>(v)))
                                         : static_cast<uint32_t>(v);
        const uint32_t scaled = rescale<false, Product>(c, magnitude);
        return (v < 0 ? 0u - scaled : scaled) & width_mask(c.destination_width);
    }
    case COBJP_CONVERT_RESCALE:
        return rescale<false, Product>(c, x);
    case COBJP_CONVERT_AU_RESCALE:
        return rescale<true, Product>(c, x);
    case COBJP_CONVERT_NORM_TO_FLOAT: {
        // Dividing in double keeps a 32-bit numerator exact before the one rounding to float. AU
        // sources past their one give results above 1.0, which are not clamped here.
        const float f = static_cast<float>(static_cast<double>(x) / static_cast<double>(c.source_max));
        return narrow_float(float_to_bits(f), c.destination_width);
    }
    case COBJP_CONVERT_FLOAT_TO_NORM: {
        const float f = bits_to_float(widen_float(x, c.source_width));
        // NaN is caught first because it would pass through both comparisons below and end in a
        // cast to an integer, which is undefined.
        if (std::isnan(f))
            return 0;
        const double v = f < 0.0f ? 0.0 : f > 1.0f ? 1.0 : static_cast<double>(f);
        // Rounds to nearest: 0.5 into 8 bits is floor(127.5 + 0.5) = 128. The comparison after it
        // holds the result at the maximum.
        const double r = std::floor(v * c.destination_max + 0.5);
        return r >= c.destination_max ? c.destination_max : static_cast<uint32_t>(r);
    }
    case COBJP_CONVERT_FLOAT_TO_FLOAT: {
        uint32_t bits = widen_float(x, c.source_width);
        // Set for the depth channel, whose values must stay within 0 to 1. NaN fails both
        // comparisons and keeps its pattern.
        if (c.clamp_unit) {
            const float f = bits_to_float(bits);
            if (f < 0.0f)
                bits = 0;
            else if (f > 1.0f)
                bits = 0x3f800000u;
        }
        return narrow_float(bits, c.destination_width);
    }
    default:
        return x;
    }
}

// Picks the specialised code at run time for each value. It serves single values and pixels whose
// channels need different kinds, where one compiled loop per kind does not fit.
uint32_t convert_any(const cobjp_channel_conversion &c, uint32_t x)
{
    switch (c.kind) {
#define KIND(k)                                                                                                    \
    case k:                                                                                                        \
        return convert_as<k>(c, x);
        COBJP_CONVERSION_KINDS(KIND)
#undef KIND
    default:
        return x;
    }
}

/* The multiplier ceil(2^k x D / S) exceeds the true ratio by e < 1 per 2^k. floor(x * m / 2^k) equals
 * floor(x * D / S) for every x <= S when x * e / 2^k < 1 / S (the fraction of x * D / S is a multiple of 1 / S, at
 * most 1 - 1 / S), that is when e * S^2 < 2^k; the rounded form needs 2 e S^2 < 2^k (fractions in steps of
 * 1 / 2S). k = 2 * bitlen(S) + 1 always qualifies; the smallest qualifying k is taken, which keeps most products
 * within 32 bits (RGBA16 to RGBA8: k = 24, m = 65281). e * S = m * S - 2^k * D is an integer, so the test is exact. */
void set_rescale(cobjp_channel_conversion *c, uint32_t kind, uint32_t source_max, uint32_t destination_max,
                 uint32_t source_width)
{
    c->kind = kind;
    c->source_max = source_max;
    c->destination_max = destination_max;
    const bool round = kind == COBJP_CONVERT_AU_RESCALE;
    const uint32_t limit = 2 * bit_length(source_max) + 1;
    // The search ends by the limit at the latest. A whole ratio stops at once: from 255 to 65535
    // the factor is 257, so k = 1 gives m = 514 with no excess, and 255 * 514 >> 1 = 65535.
    for (uint32_t k = 1;; ++k) {
        const u128 scaled = static_cast<u128>(destination_max) << k;
        // Adding source_max - 1 before dividing rounds the multiplier up. source_max must not be
        // 0; cobjp_channel_conversion_init returns a failure for such channels before it calls
        // this.
        const u128 m = (scaled + source_max - 1) / source_max;
        const u128 excess_times_s = m * source_max - scaled;
        if (k == limit || excess_times_s * source_max * (round ? 2 : 1) < static_cast<u128>(1) << k) {
            c->shift = k;
            c->multiplier = m;
            break;
        }
    }
    /* The product plus the rounding half, for the largest raw value 2^w - 1 of the source. */
    const u128 top = static_cast<u128>(width_mask(source_width)) * c->multiplier +
                     (round ? static_cast<u128>(1) << (c->shift - 1) : 0);
    const uint32_t multiplier_bits =
        c->multiplier >> 64 != 0 ? 128 : bit_length(static_cast<uint64_t>(c->multiplier));
    // A bound from bit counts, with one bit more for the rounding half. It may call a product wide
    // that would just fit, which costs time but not correctness.
    c->wide_product = source_width + multiplier_bits + 1 > 64;
    // This test uses the real largest product because the bit count is too coarse: 16 to 8 bits
    // counts 16 + 16 + 1 = 33 bits although 4278190335 fits in 32.
    c->narrow_product = top >> 32 == 0;
}

/* Everything the loops need of one side. */
struct side {
    cobj_pixel_range range;
    cobjp_pixel_codec codec;
    uint32_t bytes;
};

/* Linear rows of pixels of up to 8 bytes go in batches through channel planes: unpack each channel of the batch,
 * convert each plane with its conversion held in registers, pack the planes again. Each pass is a plain loop over
 * one pixel size, which the compiler can vectorise. */
constexpr uint32_t kBatch = 64;

// Bytes is the pixel size when known at compile time, and 0 means that it is passed in the bytes
// argument. The step is signed and may differ from the pixel size, in which case the second loop
// is used.
template <uint32_t Bytes>
inline void unpack_channel(const uint8_t *sp, intptr_t step, uint32_t n, uint32_t offset, uint32_t mask,
                           uint32_t *plane, uint32_t bytes = Bytes)
{
    if (Bytes != 0 && step == static_cast<intptr_t>(Bytes)) {
        /* Packed pixels: a constant stride the compiler can vectorise. */
        for (uint32_t i = 0; i < n; ++i)
            plane[i] = static_cast<uint32_t>(cobjp_pixel_load_packed(sp + i * Bytes, Bytes) >> offset) & mask;
        return;
    }
    for (uint32_t i = 0; i < n; ++i)
        plane[i] = static_cast<uint32_t>(cobjp_pixel_load_packed(sp + static_cast<intptr_t>(i) * step, bytes) >> offset) &
                   mask;
}

inline void unpack_batch(const cobjp_pixel_codec &codec, const uint8_t *sp, intptr_t step, uint32_t n,
                         uint32_t (&planes)[4][kBatch])
{
    // Each channel makes its own pass over the batch, so offset and mask are constant within a
    // loop. The offset counts from bit 0 of the whole loaded pixel, not of a word.
    for (uint32_t c = 0; c < 4; ++c) {
        switch (codec.pixel_bytes) {
        case 1: unpack_channel<1>(sp, step, n, codec.offset[c], codec.mask[c], planes[c]); break;
        case 2: unpack_channel<2>(sp, step, n, codec.offset[c], codec.mask[c], planes[c]); break;
        case 4: unpack_channel<4>(sp, step, n, codec.offset[c], codec.mask[c], planes[c]); break;
        case 8: unpack_channel<8>(sp, step, n, codec.offset[c], codec.mask[c], planes[c]); break;
        default: unpack_channel<0>(sp, step, n, codec.offset[c], codec.mask[c], planes[c], codec.pixel_bytes); break;
        }
    }
}

// Builds each pixel from all four planes and stores it whole, so bits that belong to no channel
// are written as 0. Masking before the shift keeps a value that is too large out of its
// neighbours.
template <uint32_t Bytes>
inline void pack_batch_as(const cobjp_pixel_codec &codec, uint8_t *dp, intptr_t step, uint32_t n,
                          const uint32_t (&planes)[4][kBatch], uint32_t bytes)
{
    // Held in locals because a store through a byte pointer may alias the codec, and the compiler
    // would otherwise have to load these fields again for each pixel.
    const uint32_t o0 = codec.offset[0], o1 = codec.offset[1], o2 = codec.offset[2], o3 = codec.offset[3];
    const uint32_t m0 = codec.mask[0], m1 = codec.mask[1], m2 = codec.mask[2], m3 = codec.mask[3];
    auto pixel = [&](uint32_t i) {
        return static_cast<uint64_t>(planes[0][i] & m0) << o0 | static_cast<uint64_t>(planes[1][i] & m1) << o1 |
               static_cast<uint64_t>(planes[2][i] & m2) << o2 | static_cast<uint64_t>(planes[3][i] & m3) << o3;
    };
    if (Bytes != 0 && step == static_cast<intptr_t>(Bytes)) {
        for (uint32_t i = 0; i < n; ++i)
            cobjp_pixel_store_packed(dp + i * Bytes, pixel(i), Bytes);
        return;
    }
    for (uint32_t i = 0; i < n; ++i)
        cobjp_pixel_store_packed(dp + static_cast<intptr_t>(i) * step, pixel(i), Bytes ? Bytes : bytes);
}

// Sizes other than 1, 2, 4 and 8 bytes, such as 3 or 6, take the run-time size. Pixels above 8
// bytes must not come here, as a pixel is put together in 64 bits.
inline void pack_batch(const cobjp_pixel_codec &codec, uint8_t *dp, intptr_t step, uint32_t n,
                       const uint32_t (&planes)[4][kBatch])
{
    switch (codec.pixel_bytes) {
    case 1: pack_batch_as<1>(codec, dp, step, n, planes, 1); break;
    case 2: pack_batch_as<2>(codec, dp, step, n, planes, 2); break;
    case 4: pack_batch_as<4>(codec, dp, step, n, planes, 4); break;
    case 8: pack_batch_as<8>(codec, dp, step, n, planes, 8); break;
    default: pack_batch_as<0>(codec, dp, step, n, planes, codec.pixel_bytes); break;
    }
}

// Runs unpack, convert and pack over at most kBatch pixels at a time, so the planes stay small
// enough for the stack. The convert callback gets the same array as input and output and must read
// each element before writing it.
template <typename Convert>
inline void convert_packed_row(const cobjp_pixel_codec &source, const cobjp_pixel_codec &destination, uint8_t *dp,
                               intptr_t dst_step, const uint8_t *sp, intptr_t src_step, uint32_t width,
                               bool source_constant, const Convert &convert)
{
    uint32_t planes[4][kBatch];
    // A constant source has no pixels to read, so its planes are given a defined value before
    // conversion.
    if (source_constant)
        std::memset(planes, 0, sizeof planes);
    for (uint32_t done = 0; done < width; done += kBatch) {
        // The last batch takes what is left: a width of 150 runs as 64, 64 and 22 pixels.
        const uint32_t n = width - done < kBatch ? width - done : kBatch;
        if (!source_constant)
            unpack_batch(source, sp + static_cast<intptr_t>(done) * src_step, src_step, n, planes);
        for (uint32_t c = 0; c < 4; ++c)
            convert(c, planes[c], n, planes[c]);
        pack_batch(destination, dp + static_cast<intptr_t>(done) * dst_step, dst_step, n, planes);
    }
}

/* Per pixel: read, convert every channel, write; the destination drives the walk (a constant source never
 * moves). Linear walks on both sides go row by row. */
template <typename Convert>
void convert_loop(side &src, side &dst, const Convert &convert)
{
    cobj_clump_range &d = dst.range.clumps;
    cobj_clump_range &s = src.range.clumps;
    const bool source_constant = src.range.constant;
    uint32_t in[4] = {0, 0, 0, 0}, out[4];
    // A null address marks a range with nothing left, and it is also how the row walk below ends.
    // The loop at the bottom handles a pixel before it tests, so an empty range has to leave here.
    if (d.address == nullptr)
        return;
    if (!d.interleaved && (source_constant || !s.interleaved)) {
        const uint32_t width = d.end_x - d.first_x;
        // Batches hold a pixel in one 64-bit value, so both sides must be at most 8 bytes; a
        // constant source has no pixel size to respect. Larger pixels are decoded one by one.
        const bool packed = dst.codec.pixel_bytes <= 8 && (source_constant || src.codec.pixel_bytes <= 8);
        while (d.address != nullptr) {
            uint8_t *dp = d.address;
            const uint8_t *sp = source_constant ? nullptr : s.address;
            if (packed) {
                convert_packed_row(src.codec, dst.codec, dp, d.block_step, sp, source_constant ? 0 : s.block_step,
                                   width, source_constant, convert);
            } else {
                for (uint32_t i = 0; i < width; ++i) {
                    if (!source_constant) {
                        cobjp_pixel_decode(&src.codec, sp, in);
                        sp += s.block_step;
                    }
                    for (uint32_t c = 0; c < 4; ++c)
                        convert(c, &in[c], 1, &out[c]);
                    cobjp_pixel_encode(&dst.codec, dp, out);
                    dp += d.block_step;
                }
            }
            // Both sides step one row together. Only the destination is tested for the end, which
            // relies on the two ranges covering regions of equal size.
            cobjp_clump_range_advance_row_linear(&d);
            if (!source_constant)
                cobjp_clump_range_advance_row_linear(&s);
        }
        return;
    }
    // Used when at least one side is interleaved: each range finds its next pixel by its own
    // ordering, so the two layouts may differ. The source moves first because advancing the
    // destination is the loop's test.
    do {
        if (!source_constant)
            cobjp_pixel_decode(&src.codec, s.address, in);
        for (uint32_t c = 0; c < 4; ++c)
            convert(c, &in[c], 1, &out[c]);
        cobjp_pixel_encode(&dst.codec, d.address, out);
        if (!source_constant)
            cobjp_clump_range_next(&s);
    } while (cobjp_clump_range_next(&d));
}

/* One channel of a batch; the conversion is copied so that its fields stay in registers across the loop. */
template <uint32_t Kind, uint32_t Product>
inline void convert_plane(const cobjp_channel_conversion &conversion, const uint32_t *in, uint32_t n, uint32_t *out)
{
    const cobjp_channel_conversion c = conversion;
    for (uint32_t i = 0; i < n; ++i)
        out[i] = convert_as<Kind, Product>(c, in[i]);
}

/* The loop for one conversion shared by the four channels, specialised to the widest rescale product among
 * them: products that fit 64 bits skip the 128-bit path, products that fit 32 bits are computed in 32 bits,
 * which vectorises well. */
template <uint32_t Kind>
void run_shared(side &src, side &dst, const cobjp_channel_conversion (&conv)[4])
{
    const cobjp_channel_conversion local[4] = {conv[0], conv[1], conv[2], conv[3]};
    uint32_t product = kProduct32;
    // Channels may differ in width, so the widest product decides for all four. Kinds without a
    // rescale leave both width flags clear and take the 64-bit case, where Product has no effect
    // on them.
    for (const cobjp_channel_conversion &c : local)
        product = product_width_of(c) > product ? product_width_of(c) : product;
    switch (product) {
    case kProduct32:
        convert_loop(src, dst, [&local](uint32_t c, const uint32_t *in, uint32_t n, uint32_t *out) {
            convert_plane<Kind, kProduct32>(local[c], in, n, out);
        });
        break;
    case kProduct64:
        convert_loop(src, dst, [&local](uint32_t c, const uint32_t *in, uint32_t n, uint32_t *out) {
            convert_plane<Kind, kProduct64>(local[c], in, n, out);
        });
        break;
    default:
        convert_loop(src, dst, [&local](uint32_t c, const uint32_t *in, uint32_t n, uint32_t *out) {
            convert_plane<Kind, kProduct128>(local[c], in, n, out);
        });
        break;
    }
}

/* The four channels are the four storage words of each pixel, in order and filling them, on both sides. */
bool channels_are_words(const cobjp_pixel_codec &codec)
{
    // Channels in another order, such as swapped red and blue, fail the word test and go through
    // the general loop. The mask must fill the word, so that a word is exactly one channel value.
    if (codec.num_words != 4 || codec.word_bytes > 2)
        return false;
    for (uint32_t c = 0; c < 4; ++c)
        if (codec.word[c] != c || codec.shift[c] != 0 || codec.mask[c] != width_mask(8 * codec.word_bytes))
            return false;
    return true;
}

// The value and clamp_unit fields are not compared: its caller has already settled on a rescale
// kind, which reads neither.
bool same_conversion(const cobjp_channel_conversion &a, const cobjp_channel_conversion &b)
{
    return a.kind == b.kind && a.source_width == b.source_width && a.destination_width == b.destination_width &&
           a.source_max == b.source_max && a.destination_max == b.destination_max && a.shift == b.shift &&
           a.multiplier == b.multiplier && a.wide_product == b.wide_product && a.narrow_product == b.narrow_product;
}

/* Linear rows of packed pixels whose channels are their 8- or 16-bit words, with one rescale for all four: each
 * row is one run of channel values, converted value by value in a loop the compiler vectorises. */
template <typename S, typename D, uint32_t Kind>
void rescale_word_rows(side &src, side &dst, const cobjp_channel_conversion &conversion)
{
    const cobjp_channel_conversion c = conversion;
    cobj_clump_range &d = dst.range.clumps, &s = src.range.clumps;
    // Counts channel values, not pixels: a row of 100 pixels is one run of 400 values.
    const size_t n = static_cast<size_t>(d.end_x - d.first_x) * 4;
    while (d.address != nullptr) {
        const uint8_t *sp = s.address;
        uint8_t *dp = d.address;
        for (size_t i = 0; i < n; ++i) {
            S x;
            // The rows may start at an address not aligned for 16-bit access, so values are moved
            // by memcpy, which compilers turn into plain loads and stores.
            std::memcpy(&x, sp + i * sizeof(S), sizeof(S));
            // The 32-bit product is fixed here, which is correct only because
            // try_rescale_word_rows has checked narrow_product.
            const D y = static_cast<D>(convert_as<Kind, kProduct32>(c, x));
            std::memcpy(dp + i * sizeof(D), &y, sizeof(D));
        }
        cobjp_clump_range_advance_row_linear(&d);
        cobjp_clump_range_advance_row_linear(&s);
    }
}

template <typename S, typename D>
void rescale_word_rows_of(side &src, side &dst, const cobjp_channel_conversion &conversion)
{
    // Turns the run-time kind into a template argument once, outside the loops. Kinds other than
    // the two rescales must not reach this, as they would be run as a plain rescale.
    if (conversion.kind == COBJP_CONVERT_AU_RESCALE)
        rescale_word_rows<S, D, COBJP_CONVERT_AU_RESCALE>(src, dst, conversion);
    else
        rescale_word_rows<S, D, COBJP_CONVERT_RESCALE>(src, dst, conversion);
}

/* Runs the conversion as word rows when it can: both sides linear and packed, channels that are their words, and
 * one rescale whose products fit 32 bits. */
bool try_rescale_word_rows(side &src, side &dst, const cobjp_channel_conversion (&conv)[4])
{
    const cobj_clump_range &s = src.range.clumps, &d = dst.range.clumps;
    // A step equal to the pixel size means no gaps between pixels, so a row can be read as one run
    // of words. Returning false leaves both ranges untouched and the caller goes on to the general
    // loops.
    if (src.range.constant || s.interleaved || d.interleaved || !channels_are_words(src.codec) ||
        !channels_are_words(dst.codec) || s.block_step != src.codec.pixel_bytes ||
        d.block_step != dst.codec.pixel_bytes)
        return false;
    const uint32_t kind = conv[0].kind;
    if ((kind != COBJP_CONVERT_RESCALE && kind != COBJP_CONVERT_AU_RESCALE) || !conv[0].narrow_product)
        return false;
    for (uint32_t c = 1; c < 4; ++c)
        if (!same_conversion(conv[c], conv[0]))
            return false;
    // Packs both word sizes into one key, with the source counted in fours: 16-bit to 8-bit words
    // is 2 * 4 + 1 = 9.
    switch (src.codec.word_bytes * 4 + dst.codec.word_bytes) {
    case 1 * 4 + 1: rescale_word_rows_of<uint8_t, uint8_t>(src, dst, conv[0]); return true;
    case 1 * 4 + 2: rescale_word_rows_of<uint8_t, uint16_t>(src, dst, conv[0]); return true;
    case 2 * 4 + 1: rescale_word_rows_of<uint16_t, uint8_t>(src, dst, conv[0]); return true;
    case 2 * 4 + 2: rescale_word_rows_of<uint16_t, uint16_t>(src, dst, conv[0]); return true;
    default: return false;
    }
}

bool has_depth_marker(const cobj_surface_format *f)
{
    return (f->word[0] & COBJ_FORMAT_W0_DEPTH_STENCIL_MARKER) != 0;
}

bool region_is_empty(const cobj_pixel_region *r)
{
    return r->size.width == 0 || r->size.height == 0 || r->size.depth == 0;
}

} // namespace

// Chooses the rule for one channel from its types, widths and fraction bits. The order of the
// tests matters: constants come first because they have no storage bits, then the width check,
// then the plain copy, and only then the rules by source type. A pair without a rule returns
// DRV_STATUS_FAILED.
extern "C" drv_status cobjp_channel_conversion_init(cobjp_channel_conversion *c,
                                                    const cobj_surface_format_channel_info *s,
                                                    const cobj_surface_format_channel_info *d, bool depth_channel)
{
    // Clears the fields that the chosen kind does not set, such as the product width flags and
    // clamp_unit, which the loops read or test later.
    std::memset(c, 0, sizeof *c);
    const uint32_t u = s->type, m = d->type;
    c->source_width = s->width;
    c->destination_width = d->width;
    c->kind = COBJP_CONVERT_COPY;
    // A constant destination channel stores nothing, so every source type is accepted and the
    // conversion does not matter.
    if (m == COBJP_COMPONENT_CONSTANT_0 || m == COBJP_COMPONENT_CONSTANT_1)
        return DRV_STATUS_OK;
    if (u == COBJP_COMPONENT_CONSTANT_0) {
        c->kind = COBJP_CONVERT_ZERO;
        return DRV_STATUS_OK;
    }
    if (u == COBJP_COMPONENT_CONSTANT_1) {
        c->kind = COBJP_CONVERT_ONE;
        // What one means depends on the destination: 255 for 8-bit unorm, 1 for an integer, 0x3c00
        // for a 16-bit float. Types without a one make the conversion fail.
        return one_of(*d, &c->value) ? DRV_STATUS_OK : DRV_STATUS_FAILED;
    }
    /* A channel without storage bits (the shared-exponent formats) has nothing to convert from or into. */
    if (s->width == 0 || d->width == 0 || s->width > 32 || d->width > 32)
        return DRV_STATUS_FAILED;
    // A float depth channel is kept from the plain copy even at equal widths, because its values
    // still have to be clamped to 0 to 1.
    const bool depth_float = depth_channel && m == COBJP_COMPONENT_FLOAT;
    // Equal types and widths copy the raw bits, so NaN patterns and the lowest signed code survive
    // unchanged. Differing fraction bits move the position of one and need a rescale.
    if (u == m && s->width == d->width && s->fraction_bits == d->fraction_bits && !depth_float)
        return DRV_STATUS_OK;

    const uint32_t smax = normalised_max(*s), dmax = normalised_max(*d);
    switch (u) {
    case COBJP_COMPONENT_UINT:
        if (m != COBJP_COMPONENT_UINT)
            return DRV_STATUS_FAILED;
        c->kind = COBJP_CONVERT_UINT_CLAMP;
        c->destination_max = width_mask(d->width);
        return DRV_STATUS_OK;
    case COBJP_COMPONENT_SINT:
        if (m != COBJP_COMPONENT_SINT)
            return DRV_STATUS_FAILED;
        c->kind = COBJP_CONVERT_SINT_SATURATE;
        return DRV_STATUS_OK;
    case COBJP_COMPONENT_SNORM:
        if (m != COBJP_COMPONENT_SNORM || smax == 0 || dmax == 0)
            return DRV_STATUS_FAILED;
        set_rescale(c, COBJP_CONVERT_SNORM_RESCALE, smax, dmax, s->width);
        return DRV_STATUS_OK;
    case COBJP_COMPONENT_UNORM:
    case COBJP_COMPONENT_AU_FRACTION:
        if (smax == 0)
            return DRV_STATUS_FAILED;
        if (m == COBJP_COMPONENT_FLOAT) {
            if (!is_float_width(d->width))
                return DRV_STATUS_FAILED;
            c->kind = COBJP_CONVERT_NORM_TO_FLOAT;
            c->source_max = smax;
            return DRV_STATUS_OK;
        }
        // An unsigned source fills only the positive half of a signed destination: 255 in 8 bits
        // becomes 127. A signed source, by contrast, can go only to a signed normalised channel.
        if ((m != COBJP_COMPONENT_UNORM && m != COBJP_COMPONENT_SNORM && m != COBJP_COMPONENT_AU_FRACTION) ||
            dmax == 0)
            return DRV_STATUS_FAILED;
        // AU sources round to nearest and are clamped to the destination's maximum, since they can
        // lie above one. Unorm sources truncate.
        set_rescale(c, u == COBJP_COMPONENT_AU_FRACTION ? COBJP_CONVERT_AU_RESCALE : COBJP_CONVERT_RESCALE, smax,
                    dmax, s->width);
        return DRV_STATUS_OK;
    case COBJP_COMPONENT_FLOAT:
        if (!is_float_width(s->width))
            return DRV_STATUS_FAILED;
        if (m == COBJP_COMPONENT_FLOAT) {
            if (!is_float_width(d->width))
                return DRV_STATUS_FAILED;
            c->kind = COBJP_CONVERT_FLOAT_TO_FLOAT;
            c->clamp_unit = depth_channel;
            return DRV_STATUS_OK;
        }
        // There is no rule from float to a signed normalised or an integer channel, so those pairs
        // fail.
        if ((m != COBJP_COMPONENT_UNORM && m != COBJP_COMPONENT_AU_FRACTION) || dmax == 0)
            return DRV_STATUS_FAILED;
        c->kind = COBJP_CONVERT_FLOAT_TO_NORM;
        c->destination_max = dmax;
        return DRV_STATUS_OK;
    default:
        return DRV_STATUS_FAILED;
    }
}

extern "C" uint32_t cobjp_channel_convert(const cobjp_channel_conversion *conversion, uint32_t value)
{
    return convert_any(*conversion, value);
}

extern "C" drv_status cobjp_convert_pixels_by_copy(const cobj_pixel_array *dst, const cobj_pixel_position *dst_origin,
                                                   const cobj_pixel_array *src, const cobj_pixel_region *region)
{
    const cobj_surface_format *sf = &src->format, *df = &dst->format;
    // Equal formats are not enough when the depth marker is set, because a byte copy would skip
    // the clamp of the depth channel. Texel ordering may differ; the clump walk at the end deals
    // with that.
    if (has_depth_marker(sf) || has_depth_marker(df) || !cobj_surface_format_compare_ignoring_texel_ordering(sf, df))
        return DRV_STATUS_FAILED;
    if (region_is_empty(region))
        return DRV_STATUS_OK;
    const uint32_t bits = cobj_surface_format_get_bits_per_clump(sf, 0);
    cobj_dimensions clump;
    cobj_surface_format_get_clump_dimensions(sf, 0, &clump);
    const cobj_pixel_position &o = region->origin;
    const cobj_dimensions &s = region->size;
    // The row copy moves whole clumps, so origins and size must be multiples of the clump in each
    // direction: for 4x4 clumps x = 8 qualifies and x = 6 does not. Zero clump dimensions are
    // tested first so that the remainders never divide by zero.
    const bool whole_clumps = clump.width != 0 && clump.height != 0 && clump.depth != 0 && o.x % clump.width == 0 &&
                              o.y % clump.height == 0 && o.z % clump.depth == 0 && s.width % clump.width == 0 &&
                              s.height % clump.height == 0 && s.depth % clump.depth == 0 &&
                              dst_origin->x % clump.width == 0 && dst_origin->y % clump.height == 0 &&
                              dst_origin->z % clump.depth == 0;
    const bool linear = cobjp_format_ordering(sf) == GPU_TEXEL_ORDERING_LINEAR &&
                        cobjp_format_ordering(df) == GPU_TEXEL_ORDERING_LINEAR;
    // Rows can be copied in one piece only if clumps are whole bytes and lie side by side, which
    // the bits_per_block tests ensure. The row stride counts bits, so it must be a multiple of 8.
    // Sums are formed in 64 bits so that the comparison with 2^31 cannot wrap.
    if (linear && whole_clumps && bits != 0 && bits % 8 == 0 && src->bits_per_block == static_cast<int64_t>(bits) &&
        dst->bits_per_block == static_cast<int64_t>(bits) && src->row_stride % 8 == 0 && dst->row_stride % 8 == 0 &&
        static_cast<uint64_t>(o.x) + s.width <= (1ull << 31) && static_cast<uint64_t>(o.y) + s.height <= (1ull << 31) &&
        static_cast<uint64_t>(o.z) + s.depth <= (1ull << 31) &&
        static_cast<uint64_t>(dst_origin->x) + s.width <= (1ull << 31) &&
        static_cast<uint64_t>(dst_origin->y) + s.height <= (1ull << 31) &&
        static_cast<uint64_t>(dst_origin->z) + s.depth <= (1ull << 31)) {
        const size_t row_bytes = static_cast<size_t>(s.width / clump.width) * (bits / 8);
        const intptr_t bytes = bits / 8;
        for (uint32_t z = 0; z < s.depth / clump.depth; ++z) {
            for (uint32_t y = 0; y < s.height / clump.height; ++y) {
                // Positions are counted in clumps and the sums are signed, so negative strides
                // work. The row stride is divided by 8 to get bytes, while the slice stride is
                // used as bytes already.
                const intptr_t so = static_cast<intptr_t>(o.x / clump.width) * bytes +
                                    static_cast<intptr_t>(o.y / clump.height + y) * (src->row_stride / 8) +
                                    static_cast<intptr_t>(o.z / clump.depth + z) * src->slice_stride;
                const intptr_t d0 = static_cast<intptr_t>(dst_origin->x / clump.width) * bytes +
                                    static_cast<intptr_t>(dst_origin->y / clump.height + y) * (dst->row_stride / 8) +
                                    static_cast<intptr_t>(dst_origin->z / clump.depth + z) * dst->slice_stride;
                // The rows must not overlap, as memcpy gives no guarantee for overlapping source
                // and destination.
                std::memcpy(reinterpret_cast<void *>(reinterpret_cast<intptr_t>(dst->address) + d0),
                            reinterpret_cast<const void *>(reinterpret_cast<intptr_t>(src->address) + so), row_bytes);
            }
        }
        return DRV_STATUS_OK;
    }

    // The slower way for interleaved layouts and the other cases refused above: each side walks
    // the region by its own ordering and one clump is copied at a time.
    cobj_clump_range sr, dr;
    const cobj_pixel_region dst_region = {*dst_origin, region->size};
    drv_status status = cobjp_clump_range_init_from_array(&sr, src, region);
    if (status == DRV_STATUS_OK)
        status = cobjp_clump_range_init_from_array(&dr, dst, &dst_region);
    if (status != DRV_STATUS_OK)
        return status;
    if (dr.address == nullptr)
        return DRV_STATUS_OK;
    // The source's clump size serves both sides, because the formats were found equal apart from
    // their ordering.
    const size_t n = sr.bytes_per_clump;
    do {
        std::memcpy(dr.address, sr.address, n);
        cobjp_clump_range_next(&sr);
    } while (cobjp_clump_range_next(&dr));
    return DRV_STATUS_OK;
}

extern "C" drv_status cobjp_convert_pixels_general(const cobj_pixel_array *dst, const cobj_pixel_position *dst_origin,
                                                   const cobj_pixel_array *src, const cobj_pixel_region *region)
{
    side s, d;
    const cobj_pixel_region dst_region = {*dst_origin, region->size};
    drv_status status = cobj_pixel_range_init_from_array(&s.range, src, region);
    if (status != DRV_STATUS_OK)
        return status;
    status = cobj_pixel_range_init_from_array(&d.range, dst, &dst_region);
    if (status != DRV_STATUS_OK)
        return status;
    // A destination made up of constants stores no bits, so there is nothing to write and the call
    // succeeds.
    if (d.range.constant)
        return DRV_STATUS_OK;

    // Only the destination's marker matters here, and only channel 0 is treated as depth.
    const bool depth = has_depth_marker(&dst->format);
    cobjp_channel_conversion conv[4];
    // All four rules are settled before a pixel is written, so an unsupported pair of channels
    // fails with the destination unchanged.
    for (uint32_t c = 0; c < 4; ++c) {
        status = cobjp_channel_conversion_init(&conv[c], &s.range.info.channel[c], &d.range.info.channel[c],
                                               depth && c == 0);
        if (status != DRV_STATUS_OK)
            return status;
    }
    cobjp_pixel_codec_init(&s.codec, &s.range);
    cobjp_pixel_codec_init(&d.codec, &d.range);

    const uint32_t kind = conv[0].kind;
    // Sharing the kind is enough for a specialised loop; widths and factors may still differ by
    // channel. Colour channels that are rescaled beside an alpha that is copied have two kinds and
    // take the per-value switch.
    const bool shared = conv[1].kind == kind && conv[2].kind == kind && conv[3].kind == kind;
    if (!shared) {
        const cobjp_channel_conversion local[4] = {conv[0], conv[1], conv[2], conv[3]};
        convert_loop(s, d, [&local](uint32_t c, const uint32_t *in, uint32_t n, uint32_t *out) {
            for (uint32_t i = 0; i < n; ++i)
                out[i] = convert_any(local[c], in[i]);
        });
        return DRV_STATUS_OK;
    }
    // Tried before the specialised loops because it does all its work in one pass without planes.
    // It writes nothing when it returns false.
    if (try_rescale_word_rows(s, d, conv))
        return DRV_STATUS_OK;
    switch (kind) {
#define KIND(k)                                                                                                    \
    case k:                                                                                                        \
        run_shared<k>(s, d, conv);                                                                                 \
        break;
        COBJP_CONVERSION_KINDS(KIND)
#undef KIND
    default:
        break;
    }
    return DRV_STATUS_OK;
}

extern "C" drv_status cobjp_convert_pixels(const cobj_pixel_array *dst, const cobj_pixel_position *dst_origin,
                                           const cobj_pixel_array *src, const cobj_pixel_region *region)
{
    return cobjp_convert_pixels_reporting(dst, dst_origin, src, region, nullptr);
}

// Checks the request, then tries the ways from fastest to most general: fixed kernels, byte copy,
// per-channel conversion. The stage names the way that did the work and is NONE when none was
// needed or the request failed. A null stage is allowed.
extern "C" drv_status cobjp_convert_pixels_reporting(const cobj_pixel_array *dst,
                                                     const cobj_pixel_position *dst_origin,
                                                     const cobj_pixel_array *src, const cobj_pixel_region *region,
                                                     uint32_t *stage)
{
    uint32_t unused;
    if (!stage)
        stage = &unused;
    *stage = COBJP_CONVERT_STAGE_NONE;
    const cobj_surface_format *sf = &src->format, *df = &dst->format;
    if (cobj_surface_format_get_num_planes(sf) > 1 || cobj_surface_format_get_num_planes(df) > 1)
        return COBJ_PIXEL_STATUS_MULTIPLE_PLANES;
    if (cobj_surface_format_get_multisampling_layout_x(sf) != cobj_surface_format_get_multisampling_layout_x(df) ||
        cobj_surface_format_get_multisampling_layout_y(sf) != cobj_surface_format_get_multisampling_layout_y(df))
        return COBJ_PIXEL_STATUS_MULTISAMPLE_DIFFERS;
    // Comes before the sRGB test, so a destination without stored bits succeeds whatever the
    // source's sRGB bit is.
    if (cobj_surface_format_is_constant(df))
        return DRV_STATUS_OK;
    // None of the channel conversions in this path applies the sRGB curve, so formats that
    // disagree on it are refused instead of having their raw values copied across.
    if (((sf->word[0] ^ df->word[0]) & COBJ_FORMAT_W0_SRGB) != 0)
        return COBJ_PIXEL_STATUS_SRGB_DIFFERS;
    if (region_is_empty(region))
        return DRV_STATUS_OK;

    const bool depth = has_depth_marker(sf) || has_depth_marker(df);
    // A depth marker on either side bypasses the kernels and the byte copy, which leaves the
    // general path to apply the depth clamp.
    if (!depth) {
        *stage = COBJP_CONVERT_STAGE_FAST;
        // A failure here is not an error: it sends the same region on to the next way. The stage
        // is set before each attempt, so it is already right when the attempt succeeds.
        if (cobjp_convert_pixels_with_vexa(dst, dst_origin, src, region) == DRV_STATUS_OK)
            return DRV_STATUS_OK;
        *stage = COBJP_CONVERT_STAGE_COPY;
        if (cobj_surface_format_compare_ignoring_texel_ordering(sf, df) &&
            cobjp_convert_pixels_by_copy(dst, dst_origin, src, region) == DRV_STATUS_OK)
            return DRV_STATUS_OK;
    }
    *stage = COBJP_CONVERT_STAGE_NONE;
    // Compressed clumps can only be moved whole, and the general path reads single pixels.
    // Reaching this point means that no whole-clump way accepted the region.
    if (cobj_surface_format_is_compressed(sf) || cobj_surface_format_is_compressed(df))
        return COBJ_PIXEL_STATUS_NOT_WHOLE_CLUMPS;
    *stage = COBJP_CONVERT_STAGE_GENERAL;
    // The last resort decides the result. On failure the stage goes back to NONE, so it never
    // names a way that did not finish.
    const drv_status status = cobjp_convert_pixels_general(dst, dst_origin, src, region);
    if (status != DRV_STATUS_OK)
        *stage = COBJP_CONVERT_STAGE_NONE;
    return status;
}
