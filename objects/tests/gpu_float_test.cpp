// Small-float conversions against the host's IEEE half conversion and an independent nearest-value
// search; ASTC block-size codes.
#include "gpu_astc.h"
#include "gpu_float.h"

#include <gtest/gtest.h>

#include <cpuid.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>
#include <vector>

namespace {

// Comparing bit patterns tells -0 from +0 and checks NaN encodings, neither of which a float
// comparison can do; memcpy reads them without breaking aliasing rules.
uint32_t bits_of(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

float float_of(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// F16C is reported in ECX of CPUID leaf 1. When the leaf is unavailable `__get_cpuid` returns 0
// and the `&&` stops before the unset `ecx` is read.
bool host_has_f16c()
{
    unsigned eax, ebx, ecx, edx;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C) != 0;
}

// The target attribute enables F16C for this function alone, so the rest of the file needs no
// special build flag. Call it only after `host_has_f16c()` returns true; elsewhere the instruction
// would fault.
__attribute__((target("f16c"))) uint32_t host_half_to_float(uint16_t h)
{
    return bits_of(_cvtsh_ss(h));
}

// An unsigned small-float format, described by its widening and narrowing functions.
struct format_case {
    const char *name;
    unsigned total_bits;     // bits of the encoding without a sign
    unsigned mantissa_bits;
    uint32_t (*widen)(const uint16_t *);
    uint16_t (*narrow)(const uint32_t *);
};

uint32_t widen_half(const uint16_t *v) { return gpu_float1_5_10_to_1_8_23(v); }
uint16_t narrow_half(const uint32_t *v) { return gpu_float1_8_23_to_1_5_10(v); }

// Each total is 5 exponent bits plus the mantissa. The half's sign bit is left out, and the sweep
// test relies on 15 to recognise the one format that has a sign.
const format_case formats[] = {
    {"1.5.10", 15, 10, widen_half, narrow_half},
    {"5.6", 11, 6, gpu_float5_6_to_1_8_23, gpu_float1_8_23_to_5_6},
    {"5.5", 10, 5, gpu_float5_5_to_1_8_23, gpu_float1_8_23_to_5_5},
};

// Value of a non-negative small-float encoding, computed from its definition.
double reference_value(uint32_t bits, unsigned mantissa_bits)
{
    const uint32_t m = bits & ((1u << mantissa_bits) - 1);
    const uint32_t e = bits >> mantissa_bits;
    // Exponent 0 has no implicit leading one and shares the scale of exponent 1, so 5.6 encoding 1
    // is 2^-14 / 64 = 2^-20.
    if (e == 0)
        return std::ldexp(static_cast<double>(m), -14 - static_cast<int>(mantissa_bits));
    if (e == 31)
        return m == 0 ? HUGE_VAL : NAN;
    // With 6 mantissa bits, 0x3c0 splits into e = 15 and m = 0, giving 64 * 2^(15 - 15 - 6) = 1.
    return std::ldexp(static_cast<double>((1u << mantissa_bits) | m), static_cast<int>(e) - 15 - static_cast<int>(mantissa_bits));
}

// Nearest finite encoding of a non-negative finite value, ties away from zero, saturating.
uint32_t reference_narrow(double x, unsigned mantissa_bits)
{
    const uint32_t largest = (30u << mantissa_bits) | ((1u << mantissa_bits) - 1);
    // Encodings taken as integers rise with their values, which lets the search bisect on the bits
    // themselves.
    uint32_t lo = 0, hi = largest;
    // Returning here does the saturating and also establishes x < value(hi), which the loop needs
    // from the start.
    if (x >= reference_value(largest, mantissa_bits))
        return largest;
    while (hi - lo > 1) { // invariant: value(lo) <= x < value(hi)
        const uint32_t mid = lo + (hi - lo) / 2;
        if (reference_value(mid, mantissa_bits) <= x)
            lo = mid;
        else
            hi = mid;
    }
    // lo and hi are now adjacent encodings and their midpoint is exact in double, so `>=` sends a
    // tie upward. For x = 2^-21 and 6 mantissa bits, lo = 0, hi = 1 and the midpoint is 2^-21, so
    // the result is 1.
    const double midpoint = (reference_value(lo, mantissa_bits) + reference_value(hi, mantissa_bits)) / 2;
    return x >= midpoint ? hi : lo;
}

TEST(GpuFloatWidening, EveryHalfValueMatchesTheHostConversion)
{
    if (!host_has_f16c())
        GTEST_SKIP() << "the host has no F16C conversion";
    // The counter is wider than 16 bits because a uint16_t would wrap after 0xffff and the loop
    // would not end.
    for (uint32_t h = 0; h <= 0xffff; ++h) {
        const uint16_t half = static_cast<uint16_t>(h);
        const uint32_t ours = gpu_float1_5_10_to_1_8_23(&half);
        const uint32_t host = host_half_to_float(half);
        if (gpu_float1_5_10_is_nan(&half)) {
            // NaNs widen to the quiet NaN with the sign only; the host keeps the payload.
            ASSERT_TRUE(gpu_float1_8_23_is_nan(&host)) << std::hex << h;
            ASSERT_EQ(ours, (host & 0x80000000u) | 0x7fc00000u) << std::hex << h;
        } else {
            ASSERT_EQ(ours, host) << std::hex << h;
        }
    }
}

TEST(GpuFloatWidening, UnsignedFormatsMatchTheirDefinition)
{
    for (const format_case &f : formats) {
        SCOPED_TRACE(f.name);
        for (uint32_t v = 0; v < (1u << f.total_bits); ++v) {
            const uint16_t small = static_cast<uint16_t>(v);
            const uint32_t ours = f.widen(&small);
            const double expected = reference_value(v, f.mantissa_bits);
            // A NaN compares unequal to itself, so this case checks the exact quiet-NaN bits
            // instead of the value. Infinity does compare equal and takes the other branch.
            if (std::isnan(expected))
                ASSERT_EQ(ours, 0x7fc00000u) << std::hex << v;
            else
                ASSERT_EQ(static_cast<double>(float_of(ours)), expected) << std::hex << v;
        }
    }
}

TEST(GpuFloatNarrowing, EveryFiniteValueRoundTripsAndMidpointsRoundAway)
{
    for (const format_case &f : formats) {
        SCOPED_TRACE(f.name);
        const uint32_t largest = (30u << f.mantissa_bits) | ((1u << f.mantissa_bits) - 1);
        for (uint32_t v = 0; v <= largest; ++v) {
            const uint16_t small = static_cast<uint16_t>(v);
            const uint32_t wide = f.widen(&small);
            ASSERT_EQ(f.narrow(&wide), v) << std::hex << v;
            // The encoding after the largest finite one is infinity, so it has no midpoint. Zero's
            // upper midpoint appears in the special-value table as 2^-25, 2^-21 and 2^-20.
            if (v == largest || v == 0)
                continue;
            // The exact midpoint to the next value rounds up; one float below it rounds down.
            const uint16_t next_small = static_cast<uint16_t>(v + 1);
            const uint32_t next = f.widen(&next_small);
            const float midpoint = (float_of(wide) + float_of(next)) / 2;
            // Repeating the sum in double proves the float midpoint was not itself rounded;
            // otherwise the tie checks below would not be testing ties.
            ASSERT_EQ(static_cast<double>(midpoint), (static_cast<double>(float_of(wide)) + float_of(next)) / 2);
            const uint32_t at = bits_of(midpoint);
            // For a positive non-zero float, subtracting one from the bits gives the next lower
            // float, even across a power of two, where the borrow moves into the exponent.
            const uint32_t below = at - 1;
            ASSERT_EQ(f.narrow(&at), v + 1) << std::hex << v;
            ASSERT_EQ(f.narrow(&below), v) << std::hex << v;
        }
    }
}

TEST(GpuFloatNarrowing, SweepOfFloatsMatchesNearestValueSearch)
{
    // Every 2^-k step through the float encodings, plus the neighbourhood of each exponent.
    std::vector<uint32_t> inputs;
    // The step is odd, so the low mantissa bits vary between inputs. The bound leaves out infinity
    // and NaN, which the reference search does not handle.
    for (uint64_t u = 0; u < 0x7f800000u; u += 40009)
        inputs.push_back(static_cast<uint32_t>(u));
    // For results in the normal range, 0x1000, 0x10000 and 0x20000 are exact ties for 10, 6 and 5
    // mantissa bits, and 0xfff falls just under the first. 0x7ff000 is a half tie whose rounding
    // carries into the exponent.
    for (uint32_t e = 1; e < 255; ++e)
        for (uint32_t m : {0u, 1u, 0x1000u, 0xfffu, 0x10000u, 0x20000u, 0x7ff000u, 0x7fffffu})
            inputs.push_back(e << 23 | m);
    for (const format_case &f : formats) {
        SCOPED_TRACE(f.name);
        for (uint32_t in : inputs) {
            const double x = float_of(in);
            // Float denormals narrow to zero by rule; they are far below every small denormal anyway.
            const uint32_t expected = (in >> 23) == 0 ? 0 : reference_narrow(x, f.mantissa_bits);
            ASSERT_EQ(f.narrow(&in), expected) << std::hex << in;
            if (f.total_bits == 15) {
                // The sign survives even when the magnitude rounds to zero, so a tiny negative
                // input gives 0x8000.
                const uint32_t negative = in | 0x80000000u;
                ASSERT_EQ(f.narrow(&negative), expected | 0x8000u) << std::hex << in;
            } else {
                const uint32_t negative = in | 0x80000000u;
                // The unsigned formats clamp negative input to zero, whatever its magnitude.
                ASSERT_EQ(f.narrow(&negative), 0u) << std::hex << in;
            }
        }
    }
}

struct narrowing_case {
    float input;
    uint16_t half, uf11, uf10;
};

TEST(GpuFloatNarrowing, SpecialValues)
{
    // 65504 is exact only as a half; the largest 5.6 and 5.5 values are 65024 and 64512, so both
    // saturate. 0x1.ffep-15 is 2^-26 short of 2^-14, under half a denormal step in each format, so
    // rounding carries it into the smallest normal.
    const narrowing_case cases[] = {
        {65504.0f, 0x7bff, 0x7bf, 0x3df},
        {70000.0f, 0x7bff, 0x7bf, 0x3df}, // saturates, never infinity
        {1e30f, 0x7bff, 0x7bf, 0x3df},
        {HUGE_VALF, 0x7c00, 0x7c0, 0x3e0},
        {-HUGE_VALF, 0xfc00, 0, 0},
        {1.0f, 0x3c00, 0x3c0, 0x1e0},
        {-1.0f, 0xbc00, 0, 0},
        {-0.0f, 0x8000, 0, 0},
        {0x1p-25f, 0x0001, 0, 0},         // half a half-denormal rounds away from zero
        {0x1p-26f, 0x0000, 0, 0},
        {0x1p-21f, 0x0008, 0x001, 0},     // half the smallest 5.6 denormal
        {0x1p-20f, 0x0010, 0x001, 0x001}, // half the smallest 5.5 denormal
        {0x1p-14f, 0x0400, 0x040, 0x020}, // smallest normal
        {0x1.ffep-15f, 0x0400, 0x040, 0x020},
        {1e-40f, 0x0000, 0, 0},           // float denormal
    };
    for (const narrowing_case &c : cases) {
        const uint32_t in = bits_of(c.input);
        EXPECT_EQ(gpu_float1_8_23_to_1_5_10(&in), c.half) << c.input;
        EXPECT_EQ(gpu_float1_8_23_to_5_6(&in), c.uf11) << c.input;
        EXPECT_EQ(gpu_float1_8_23_to_5_5(&in), c.uf10) << c.input;
    }
    // Quiet and signalling NaNs of both signs lose their payload and keep only the top mantissa
    // bit. The half also moves the sign from bit 31 to bit 15, so 0xff800001 becomes 0xfe00.
    for (uint32_t nan : {0x7fc00000u, 0x7f800001u, 0xffc00000u, 0xff800001u}) {
        EXPECT_EQ(gpu_float1_8_23_to_1_5_10(&nan), (nan >> 16 & 0x8000) | 0x7e00);
        EXPECT_EQ(gpu_float1_8_23_to_5_6(&nan), 0x7e0);
        EXPECT_EQ(gpu_float1_8_23_to_5_5(&nan), 0x3f0);
    }
}

TEST(GpuFloatWidening, SpecialValues)
{
    // These fixed values still cover negative halves when the exhaustive comparison is skipped for
    // lack of F16C.
    const struct {
        uint16_t half;
        uint32_t expected;
    } halves[] = {
        {0x0001, 0x33800000}, // 2^-24
        {0x8001, 0xb3800000},
        {0x7c01, 0x7fc00000},
        {0xfe00, 0xffc00000},
        {0x7c00, 0x7f800000},
        {0xfc00, 0xff800000},
        {0x8000, 0x80000000},
        {0x7bff, 0x477fe000}, // 65504
    };
    for (const auto &c : halves)
        EXPECT_EQ(gpu_float1_5_10_to_1_8_23(&c.half), c.expected) << std::hex << c.half;

    const uint16_t uf11_nan = 0x7c1, uf11_inf = 0x7c0, uf11_tiny = 0x001;
    EXPECT_EQ(gpu_float5_6_to_1_8_23(&uf11_nan), 0x7fc00000u);
    EXPECT_EQ(gpu_float5_6_to_1_8_23(&uf11_inf), 0x7f800000u);
    EXPECT_EQ(gpu_float5_6_to_1_8_23(&uf11_tiny), bits_of(0x1p-20f));
    const uint16_t uf10_nan = 0x3e1, uf10_inf = 0x3e0, uf10_tiny = 0x001;
    EXPECT_EQ(gpu_float5_5_to_1_8_23(&uf10_nan), 0x7fc00000u);
    EXPECT_EQ(gpu_float5_5_to_1_8_23(&uf10_inf), 0x7f800000u);
    EXPECT_EQ(gpu_float5_5_to_1_8_23(&uf10_tiny), bits_of(0x1p-19f));
}

TEST(GpuFloatNan, TestsExponentAllOnesWithNonZeroMantissa)
{
    // Each row puts the same kind of value in all four formats. Infinity sits one encoding below
    // the smallest NaN, which pins the boundary from both sides.
    const struct {
        uint32_t f32;
        uint16_t half, uf11, uf10;
        bool nan;
    } cases[] = {
        {0x7f800001, 0x7c01, 0x7c1, 0x3e1, true},
        {0xffffffff, 0xffff, 0x7ff, 0x3ff, true},
        {0x7f800000, 0x7c00, 0x7c0, 0x3e0, false},
        {0x7f7fffff, 0x7bff, 0x7bf, 0x3df, false},
        {0x00000001, 0x0001, 0x001, 0x001, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(gpu_float1_8_23_is_nan(&c.f32), c.nan) << std::hex << c.f32;
        EXPECT_EQ(gpu_float1_5_10_is_nan(&c.half), c.nan) << std::hex << c.half;
        EXPECT_EQ(gpu_float5_6_is_nan(&c.uf11), c.nan) << std::hex << c.uf11;
        EXPECT_EQ(gpu_float5_5_is_nan(&c.uf10), c.nan) << std::hex << c.uf10;
    }
}

TEST(GpuAstc, BlockSizeCodes)
{
    // The index is the code and the entry its block dimension, with 0 for codes that have none.
    const uint32_t sizes_2d[] = {4, 5, 6, 0, 8, 0, 10, 12, 0, 0};
    for (uint32_t code = 0; code < 10; ++code)
        EXPECT_EQ(gpu_astc_2d_dimension_to_u32(code), sizes_2d[code]) << code;
    const uint32_t sizes_3d[] = {4, 5, 6, 3, 0, 0};
    for (uint32_t code = 0; code < 6; ++code)
        EXPECT_EQ(gpu_astc_3d_dimension_to_u32(code), sizes_3d[code]) << code;
    // High bits must not be masked off: 0x80000000 cut to its low bits would be code 0 and return
    // 4.
    EXPECT_EQ(gpu_astc_2d_dimension_to_u32(0xffffffffu), 0u);
    EXPECT_EQ(gpu_astc_3d_dimension_to_u32(0x80000000u), 0u);
}

} // namespace
