// Bit-exact conversions between 32-bit floats and the GPU's half, 5.6 and 5.5 float formats.
#include "gpu_float.h"

namespace {

const uint32_t f32_exponent_mask = 0x7f800000u;
const uint32_t f32_mantissa_mask = 0x007fffffu;
const uint32_t f32_sign_mask = 0x80000000u;
const uint32_t f32_quiet_nan = 0x7fc00000u;

// One unsigned small float layout: 5-bit exponent of bias 15 above a mantissa of some width.
struct small_float_layout {
    unsigned mantissa_bits;
};

const small_float_layout half_layout = {10};
const small_float_layout uf11_layout = {6};
const small_float_layout uf10_layout = {5};

// Widens the unsigned part (exponent and mantissa) of a small float; the caller adds the sign.
uint32_t widen_magnitude(uint32_t bits, small_float_layout layout)
{
    const unsigned mbits = layout.mantissa_bits;
    const uint32_t mantissa = bits & ((1u << mbits) - 1);
    const uint32_t exponent = (bits >> mbits) & 0x1f;

    if (exponent == 0) {
        if (mantissa == 0)
            return 0;
        // Denormal: normalise so that the leading one becomes the implicit bit of the result.
        // A mantissa of width w at exponent 0 is worth m x 2^(-14-w), hence the exponent
        // (127 - 14 - w) + (31 - clz) = (144 - w) - clz.
        const unsigned lz = static_cast<unsigned>(__builtin_clz(mantissa));
        const uint32_t f32_exponent = (144 - mbits) - lz;
        const uint32_t f32_mantissa = (mantissa << (lz - 8)) & f32_mantissa_mask;
        return (f32_exponent << 23) | f32_mantissa;
    }
    if (exponent == 31)
        return mantissa == 0 ? f32_exponent_mask : f32_quiet_nan;
    return ((exponent + 112) << 23) | (mantissa << (23 - mbits));
}

// Narrows a non-negative, finite, normal-or-larger 32-bit magnitude (exponent field e >= 1) into an
// unsigned small float, rounding half away from zero and saturating at the largest finite value.
uint32_t narrow_magnitude(uint32_t e, uint32_t m, small_float_layout layout)
{
    const unsigned mbits = layout.mantissa_bits;
    const unsigned dropped = 23 - mbits;
    const uint32_t largest_finite = (30u << mbits) | ((1u << mbits) - 1);

    if (e > 142)
        return largest_finite;
    if (e >= 113) {
        // The rounding carry may run into the exponent; that is the right answer except past 30.
        const uint32_t result = ((e - 112) << mbits) + ((m + (1u << (dropped - 1))) >> dropped);
        return result > largest_finite ? largest_finite : result;
    }
    // Denormal result: the value in units of the smallest denormal 2^(-14-mbits) is
    // (m | 2^23) x 2^(e - 127 + 14 + mbits - 23). Values below half a unit round to zero.
    const unsigned shift = (126 - e) + (10 - mbits);
    if (shift > 24)
        return 0;
    // A result that rounds up to 1 << mbits is the smallest normal, which the encoding already is.
    return ((m | 0x800000u) + (1u << (shift - 1))) >> shift;
}

uint32_t narrow_unsigned(uint32_t value, small_float_layout layout, uint32_t nan_bits, uint32_t infinity_bits)
{
    const uint32_t e = (value & f32_exponent_mask) >> 23;
    const uint32_t m = value & f32_mantissa_mask;

    if (e == 255 && m != 0)
        return nan_bits;
    if (value & f32_sign_mask)
        return 0;
    if (e == 255)
        return infinity_bits;
    if (e == 0)
        return 0;
    return narrow_magnitude(e, m, layout);
}

} // namespace

extern "C" bool gpu_float1_8_23_is_nan(const uint32_t *value)
{
    return (*value & f32_exponent_mask) == f32_exponent_mask && (*value & f32_mantissa_mask) != 0;
}

extern "C" bool gpu_float1_5_10_is_nan(const uint16_t *value)
{
    return (*value & 0x7c00) == 0x7c00 && (*value & 0x03ff) != 0;
}

extern "C" bool gpu_float5_6_is_nan(const uint16_t *value)
{
    return (*value & 0x7c0) == 0x7c0 && (*value & 0x03f) != 0;
}

extern "C" bool gpu_float5_5_is_nan(const uint16_t *value)
{
    return (*value & 0x3e0) == 0x3e0 && (*value & 0x01f) != 0;
}

extern "C" uint32_t gpu_float1_5_10_to_1_8_23(const uint16_t *value)
{
    const uint32_t sign = static_cast<uint32_t>(*value & 0x8000) << 16;
    return sign | widen_magnitude(*value & 0x7fffu, half_layout);
}

extern "C" uint32_t gpu_float5_6_to_1_8_23(const uint16_t *value)
{
    return widen_magnitude(*value & 0x7ffu, uf11_layout);
}

extern "C" uint32_t gpu_float5_5_to_1_8_23(const uint16_t *value)
{
    return widen_magnitude(*value & 0x3ffu, uf10_layout);
}

extern "C" uint16_t gpu_float1_8_23_to_1_5_10(const uint32_t *value)
{
    const uint16_t sign = static_cast<uint16_t>((*value & f32_sign_mask) >> 16);
    const uint32_t e = (*value & f32_exponent_mask) >> 23;
    const uint32_t m = *value & f32_mantissa_mask;

    if (e == 255)
        return sign | (m != 0 ? 0x7e00 : 0x7c00);
    if (e == 0)
        return sign;
    return sign | static_cast<uint16_t>(narrow_magnitude(e, m, half_layout));
}

extern "C" uint16_t gpu_float1_8_23_to_5_6(const uint32_t *value)
{
    return static_cast<uint16_t>(narrow_unsigned(*value, uf11_layout, 0x7e0, 0x7c0));
}

extern "C" uint16_t gpu_float1_8_23_to_5_5(const uint32_t *value)
{
    return static_cast<uint16_t>(narrow_unsigned(*value, uf10_layout, 0x3f0, 0x3e0));
}
